/*
 * Manages a per-user autostart desktop entry. The name is checked to be one plain file name and
 * joined to the XDG autostart folder. The entry is written to a temporary file and then renamed
 * over the target. The program path is quoted for the Exec key and escaped as a desktop-entry
 * value. Turning the entry off removes the file.
 */
#include "platform/gui/autostart.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace win {

namespace {

namespace fs = std::filesystem;

// The name must work as one file name: not "." or "..", no separators or control characters, and
// at most 200 bytes.
bool PlainName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 200) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    return true;
}

fs::path AutostartFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute XDG_CONFIG_HOME is used; a relative or empty one falls back to
    // HOME/.config.
    if (config && *config == '/') return fs::path(config) / "autostart";
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') return {};
    return fs::path(home) / ".config" / "autostart";
}

// A value of a desktop entry may not hold a line break or control characters unescaped.
std::string EscapeValue(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

// Characters that are special inside double quotes get a backslash and '%' is doubled. The quoted
// string is then escaped again as a value, so one backslash in the path ends up as four in the
// file.
std::string QuoteExecArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';  // field codes start with '%'
        quoted += c;
    }
    quoted += '"';
    return EscapeValue(quoted);
}

std::string AutostartEntryPath(const std::string& name) {
    if (!PlainName(name)) return {};
    fs::path folder = AutostartFolder();
    if (folder.empty()) return {};
    return (folder / (name + ".desktop")).string();
}

bool AutostartEntryExists(const std::string& name) {
    std::string path = AutostartEntryPath(name);
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

bool SetAutostartEntry(const std::string& name, const std::string& programPath, bool on) {
    const std::string path = AutostartEntryPath(name);
    if (path.empty()) return false;
    std::error_code ec;
    if (!on) {
        fs::remove(path, ec);
        // std::filesystem::remove reports no error for a missing file, so turning off succeeds
        // whether or not the entry existed.
        return !ec;
    }
    if (programPath.empty() || programPath.front() != '/') return false;
    for (unsigned char c : programPath)
        if (c < 0x20) return false;  // no line can hold it faithfully
    fs::create_directories(fs::path(path).parent_path(), ec);
    if (ec) return false;
    // The process id in the temporary name keeps two running copies from writing the same
    // temporary file.
    const std::string temp = path + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << "[Desktop Entry]\n"
            << "Type=Application\n"
            << "Name=" << EscapeValue(name) << "\n"
            << "Exec=" << QuoteExecArgument(programPath) << "\n"
            << "X-GNOME-Autostart-enabled=true\n";
        out.flush();
        if (!out) {
            out.close();
            fs::remove(temp, ec);
            return false;
        }
    }
    // The entry is replaced whole or not at all.
    fs::rename(temp, path, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return false;
    }
    return true;
}

}  // namespace win
