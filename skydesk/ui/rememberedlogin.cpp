/*
 * Turns a password into one line of text that only the current user can turn back into the
 * password, and does the reverse. ProtectPassword encodes the password as UTF-16LE bytes, protects
 * them with platform::Protect and Base64-encodes the blob with the line breaks taken out.
 * UnprotectPassword decodes the Base64, unprotects the bytes and reads them back as UTF-16LE.
 */
#include "skydesk/ui/rememberedlogin.h"

#include <cstdint>

#include "platform/base/protect.h"
#include "skydesk/service/base64.h"
#include "skydesk/service/helpers.h"

namespace {

// Two bytes per 16-bit unit, low byte first. A character at or above 0x10000 is split into a
// surrogate pair, so 0x1F600 becomes 0xD83D then 0xDE00.
std::string ToUtf16Le(const std::wstring& text) {
    std::string bytes;
    auto put = [&bytes](uint32_t unit) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
    };
    for (wchar_t c : text) {
        auto cp = static_cast<uint32_t>(c);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
    }
    return bytes;
}

std::optional<std::wstring> FromUtf16Le(const std::string& bytes) {
    // An odd byte count cannot be whole 16-bit units.
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::wstring text;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        uint32_t unit =
            static_cast<uint8_t>(bytes[i]) | (static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8);
        // A high surrogate followed by a low one joins back into one character; the second unit is
        // skipped by the extra step.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
            uint32_t low = static_cast<uint8_t>(bytes[i + 2]) |
                           (static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 3])) << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                text.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
                i += 2;
                continue;
            }
        }
        // A surrogate left unpaired makes the whole text fail, not just that character.
        if (unit >= 0xD800 && unit < 0xE000) return std::nullopt;
        text.push_back(static_cast<wchar_t>(unit));
    }
    return text;
}

}  // namespace

std::string ProtectPassword(const std::wstring& password) {
    if (password.empty()) return std::string();
    std::optional<std::string> blob = platform::Protect(ToUtf16Le(password));
    // A failed protection stores an empty value, which reads back as no password.
    if (!blob) return std::string();
    std::string line;
    for (char c : Base64EncodeLines(*blob)) {
        if (c != '\r' && c != '\n') line.push_back(c);
    }
    return line;
}

std::optional<std::wstring> UnprotectPassword(const std::string& text) {
    if (text.empty()) return std::wstring();
    std::optional<std::string> bytes = platform::Unprotect(Base64Decode(text));
    if (!bytes) return std::nullopt;
    return FromUtf16Le(*bytes);
}
