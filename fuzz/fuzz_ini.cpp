// The INI reader and writer behind the programs' "config.ini": any file text, read with any
// section and key, then a key written and read back. The input's first line names the section,
// its second line the key, the rest is the file.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/base/folders.h"
#include "platform/base/profile.h"
#include "platform/base/textconv.h"

namespace {

std::string FilePath() {
    static const std::string path = "/dev/shm/fuzz_ini-" + std::to_string(getpid()) + ".ini";
    return path;
}

std::string_view NextLine(std::string_view& rest) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return line;
}

// A name the writer keeps as it is: no blanks around it, nothing that ends a name or a line.
bool Plain(std::string_view text) {
    if (text.empty() || text.size() > 64) return false;
    for (char c : text) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string section(NextLine(rest));
    const std::string key(NextLine(rest));
    const std::string& file = FilePath();
    if (!platform::WriteFileAtomic(file, rest)) std::abort();

    // Reading: the names from the input, and the settings the programs keep.
    platform::GetPrivateProfileString(section.c_str(), key.c_str(), "default", file);
    platform::GetPrivateProfileInt(section.c_str(), key.c_str(), -1, file);
    platform::GetPrivateProfileString("Login", "name", "", file);
    platform::GetPrivateProfileInt("Login", "auto_login", 0, file);
    platform::GetPrivateProfileString(platform::Utf8ToWide(section).c_str(),
                                      platform::Utf8ToWide(key).c_str(), L"", platform::Utf8ToWide(file));

    // Writing: a plain key and value always read back as written, whatever the file held.
    const std::string writtenSection = Plain(section) ? section : "Fuzz";
    const std::string writtenKey = Plain(key) ? key : "value";
    if (!platform::WritePrivateProfileString(writtenSection.c_str(), writtenKey.c_str(), "written", file))
        std::abort();
    if (platform::GetPrivateProfileString(writtenSection.c_str(), writtenKey.c_str(), "", file) != "written")
        std::abort();
    // Deleting the key, then the whole section.
    platform::WritePrivateProfileString(writtenSection.c_str(), writtenKey.c_str(), nullptr, file);
    platform::WritePrivateProfileString(writtenSection.c_str(), nullptr, nullptr, file);
    return 0;
}
