/*
 * Reads and writes INI-style settings files by loading the whole file on every call, splitting it
 * into lines, finding a section and then a key by case-blind name match, and, for writes, editing
 * the line list and writing the whole file back atomically. Lookups and writes share Split,
 * FindSection and KeyName, so both see the same section bounds and key lines. Every public call
 * holds one process-wide mutex around its read or read-modify-write. The wide overloads convert
 * their arguments to code page 936 and forward to the narrow ones.
 */
#include "platform/base/profile.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/base/folders.h"
#include "platform/base/textconv.h"

namespace platform {

namespace {

// The mutex is a function-local static, so it is built on first use whatever the order of static
// initialisation.
std::mutex& ProfileMutex() {
    static std::mutex mutex;
    return mutex;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Only ASCII letters are folded, so code page 936 bytes compare exactly; "Config" and "CONFIG"
// match, and names of different lengths never do.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The file as lines (without their line ends) plus the line end it uses.
struct Lines {
    std::vector<std::string> lines;
    std::string eol = "\n";
};

// A "\r\n" anywhere in the text makes every rewritten line end with "\r\n". A final line without a
// line end is still kept, and no empty line is added after the last line end: "a\n\nb" gives "a",
// "", "b".
Lines Split(const std::string& text) {
    Lines out;
    size_t start = 0;
    if (text.find("\r\n") != std::string::npos) out.eol = "\r\n";
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.lines.push_back(std::move(line));
        start = end + 1;
    }
    return out;
}

std::optional<std::string_view> SectionName(std::string_view line) {
    std::string_view t = Trim(line);
    // t.size() < 2 rejects a lone "[". The name runs to the first ']' and is trimmed, so "[ Main ]
    // extra" names "Main".
    if (t.size() < 2 || t.front() != '[') return std::nullopt;
    size_t close = t.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return Trim(t.substr(1, close - 1));
}

// Key name of a "key=value" line, or nothing for comments and lines without '='.
std::optional<std::string_view> KeyName(std::string_view line) {
    std::string_view t = Trim(line);
    // A line counts as a comment only when its first non-blank character is ';'.
    if (t.empty() || t.front() == ';') return std::nullopt;
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return Trim(t.substr(0, eq));
}

// This is only called on lines KeyName accepted, so find('=') always finds one here. One pair of
// matching quotes is removed after trimming: `name = "a b" ` yields a b, while a lone or
// mismatched quote stays.
std::string ValueOf(std::string_view line) {
    std::string_view v = Trim(line.substr(line.find('=') + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

// [begin, end) of the section's lines after its header; begin = npos when absent.
std::pair<size_t, size_t> FindSection(const std::vector<std::string>& lines, std::string_view section) {
    // Only the first section with the name counts: once begin is set, the next header of any name
    // ends it. For lines "[a]", "x=1", "[b]" and section "a", begin becomes 1 and the scan returns
    // {1, 2}. A section that runs to the end of the file gets end = lines.size().
    size_t begin = std::string::npos;
    for (size_t i = 0; i < lines.size(); ++i) {
        auto name = SectionName(lines[i]);
        if (!name) continue;
        if (begin != std::string::npos) return {begin, i};
        if (SameName(*name, section)) begin = i + 1;
    }
    return {begin, lines.size()};
}

// A null section or key, a missing or unreadable file, a missing section and a missing key all
// give nullopt, which the callers turn into their default. The first matching key in the section
// wins.
std::optional<std::string> Lookup(const char* section, const char* key, const std::string& file) {
    if (!section || !key) return std::nullopt;
    std::string text;
    if (!ReadFile(file, text)) return std::nullopt;
    Lines l = Split(text);
    auto [begin, end] = FindSection(l.lines, Trim(section));
    if (begin == std::string::npos) return std::nullopt;
    for (size_t i = begin; i < end; ++i) {
        auto name = KeyName(l.lines[i]);
        if (name && SameName(*name, Trim(key))) return ValueOf(l.lines[i]);
    }
    return std::nullopt;
}

// Reads an optional sign and then digits, stopping at the first other character, so "12abc" gives
// 12 and "abc" gives 0; ValueOf has already trimmed leading blanks. The magnitude stops at
// 0xFFFFFFFF and the result keeps the low 32 bits: "-5" gives -5, and "4294967297" saturates to
// 4294967295, which reads as -1.
int ParseLeadingInt(std::string_view v) {
    size_t i = 0;
    bool negative = false;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
    long long n = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
        n = n * 10 + (v[i] - '0');
        if (n > 0xFFFFFFFFLL) n = 0xFFFFFFFFLL;  // saturate; the result wraps to 32 bits like the original
    }
    return static_cast<int>(static_cast<unsigned>(negative ? -n : n));
}

std::string Narrow(const wchar_t* w) {
    return WideToCp936(w, Unmappable::Question);
}

}  // namespace

std::string GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                    const std::string& file) {
    std::lock_guard lock(ProfileMutex());
    if (auto value = Lookup(section, key, file)) return *value;
    // The default loses its trailing blanks but keeps its leading ones; a null default gives an
    // empty text.
    std::string_view def = defaultValue ? defaultValue : "";
    while (!def.empty() && IsBlank(def.back())) def.remove_suffix(1);
    return std::string(def);
}

int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const std::string& file) {
    std::lock_guard lock(ProfileMutex());
    auto value = Lookup(section, key, file);
    // A key that is present but empty parses as 0, not as the default.
    return value ? ParseLeadingInt(*value) : defaultValue;
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const std::string& file) {
    // A null section fails at once. A null key deletes the section and a null value deletes the
    // key; both succeed when there is nothing to delete.
    if (!section) return false;
    std::lock_guard lock(ProfileMutex());
    std::string text;
    if (!ReadFile(file, text)) {
        // Only a missing file is made anew. One that is there but cannot be read (no permission, a
        // read error, a folder) keeps all it holds: the write fails rather than leave the one key.
        if (errno != ENOENT) return false;
        if (!key || !value) return true;  // nothing to delete
    }
    Lines l = Split(text);
    std::string_view sec = Trim(section);
    auto [begin, end] = FindSection(l.lines, sec);
    if (!key) {
        if (begin == std::string::npos) return true;
        // begin - 1 is the section's header line, so the header and every line up to the next
        // header go, including blank lines before the next section.
        l.lines.erase(l.lines.begin() + static_cast<long>(begin - 1),
                      l.lines.begin() + static_cast<long>(end));
    } else {
        std::string_view k = Trim(key);
        size_t at = std::string::npos;
        if (begin != std::string::npos) {
            for (size_t i = begin; i < end; ++i) {
                auto name = KeyName(l.lines[i]);
                if (name && SameName(*name, k)) {
                    at = i;
                    break;
                }
            }
        }
        if (!value) {
            if (at == std::string::npos) return true;
            l.lines.erase(l.lines.begin() + static_cast<long>(at));
        } else {
            // The key is written trimmed but the value exactly as given, with no quotes added, so
            // a value with leading blanks reads back trimmed.
            std::string line = std::string(k) + "=" + value;
            if (at != std::string::npos) {
                l.lines[at] = line;
            } else if (begin != std::string::npos) {
                // After the section's last non-blank line, so blank separators stay between sections.
                size_t insert = end;
                while (insert > begin && Trim(l.lines[insert - 1]).empty()) --insert;
                // For lines "[a]", "x=1", "", "[b]", begin is 1 and end is 3; insert steps back
                // from 3 to 2, so "y=2" goes at index 2, before the blank line.
                l.lines.insert(l.lines.begin() + static_cast<long>(insert), line);
            } else {
                // A new section goes at the very end of the file, with no blank line before its
                // header.
                std::string header(1, '[');
                header.append(sec);
                header += ']';
                l.lines.push_back(std::move(header));
                l.lines.push_back(line);
            }
        }
    }
    // Every line, the last included, gets the file's line end, so the written file always ends
    // with one.
    std::string out;
    for (const auto& line : l.lines) {
        out += line;
        out += l.eol;
    }
    // The whole file is rewritten even when one key changes; readers in other processes see either
    // the old file or the new one.
    return WriteFileAtomic(file, out);
}

std::wstring GetPrivateProfileString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                                     const std::wstring& file) {
    // A null pointer stays null when passed on, so the narrow function's rules for null still
    // hold. The file name is converted to UTF-8, not to code page 936.
    std::string s = section ? Narrow(section) : std::string(), k = key ? Narrow(key) : std::string();
    std::string d = defaultValue ? Narrow(defaultValue) : std::string();
    return Cp936ToWide(GetPrivateProfileString(section ? s.c_str() : nullptr, key ? k.c_str() : nullptr,
                                               d.c_str(), WideToUtf8(file)));
}

int GetPrivateProfileInt(const wchar_t* section, const wchar_t* key, int defaultValue,
                         const std::wstring& file) {
    std::string s = section ? Narrow(section) : std::string(), k = key ? Narrow(key) : std::string();
    return GetPrivateProfileInt(section ? s.c_str() : nullptr, key ? k.c_str() : nullptr, defaultValue,
                                WideToUtf8(file));
}

bool WritePrivateProfileString(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                               const std::wstring& file) {
    std::string s = section ? Narrow(section) : std::string(), k = key ? Narrow(key) : std::string();
    std::string v = value ? Narrow(value) : std::string();
    return WritePrivateProfileString(section ? s.c_str() : nullptr, key ? k.c_str() : nullptr,
                                     value ? v.c_str() : nullptr, WideToUtf8(file));
}

}  // namespace platform
