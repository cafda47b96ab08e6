/*
 * Converts attribute strings from skins into integers, rectangles, sizes, colours, flags and
 * key/value lists, never failing. Bad input reads as zero or is skipped. ParseInt is the base:
 * ParseInts splits on commas and calls it for each piece, and ParseRect and ParseSize pad or cut
 * that list to four or two values. ParseBool uses EqualsNoCase. The UTF-8 helpers hand off to the
 * base text conversion.
 */
#include "platform/dui/uiparse.h"

#include <algorithm>
#include <cwctype>

#include "platform/base/textconv.h"

namespace dui {

using namespace std::string_view_literals;

RECT UnionRect(const RECT& a, const RECT& b) {
    // An empty rectangle adds nothing, so it never drags the union toward the origin.
    if (IsRectEmpty(a)) return b;
    if (IsRectEmpty(b)) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

int ParseInt(std::wstring_view text) {
    size_t i = 0;
    while (i < text.size() && std::iswspace(text[i])) ++i;
    bool negative = false;
    // A leading '+' or '-' is taken once; a second sign ends the number at 0.
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
    long long value = 0;
    while (i < text.size() && text[i] >= L'0' && text[i] <= L'9') {
        value = value * 10 + (text[i++] - L'0');
        // The value is capped at each digit, so long digit runs cannot overflow. A negative cap
        // gives -2147483647.
        if (value > 0x7fffffffLL) value = 0x7fffffffLL;
    }
    return static_cast<int>(negative ? -value : value);
}

std::vector<int> ParseInts(std::wstring_view text) {
    std::vector<int> out;
    size_t start = 0;
    // The test uses <= so that a trailing comma still yields a last piece. For example, "1,,3,"
    // reads as {1, 0, 3, 0}.
    while (start <= text.size()) {
        size_t comma = text.find(L',', start);
        if (comma == std::wstring_view::npos) comma = text.size();
        out.push_back(ParseInt(text.substr(start, comma - start)));
        start = comma + 1;
    }
    return out;
}

RECT ParseRect(std::wstring_view text) {
    std::vector<int> v = ParseInts(text);
    // Missing values become 0 and extra ones are dropped. For example, "5,6" reads as {5, 6, 0,
    // 0}.
    v.resize(4, 0);
    return {v[0], v[1], v[2], v[3]};
}

SIZE ParseSize(std::wstring_view text) {
    std::vector<int> v = ParseInts(text);
    v.resize(2, 0);
    return {v[0], v[1]};
}

DWORD ParseColor(std::wstring_view text) {
    while (!text.empty() && std::iswspace(text.front())) text.remove_prefix(1);
    if (!text.empty() && text.front() == L'#') {
        text.remove_prefix(1);
    } else if (text.size() >= 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
        text.remove_prefix(2);
    }
    DWORD value = 0;
    size_t digits = 0;
    // Reading stops at the first character that is not a hex digit.
    for (wchar_t c : text) {
        int d;
        if (c >= L'0' && c <= L'9')
            d = c - L'0';
        else if (c >= L'a' && c <= L'f')
            d = c - L'a' + 10;
        else if (c >= L'A' && c <= L'F')
            d = c - L'A' + 10;
        else
            break;
        value = (value << 4) | static_cast<DWORD>(d);
        ++digits;
    }
    // Six or fewer digits get full alpha: "#FF0000" becomes 0xFFFF0000. Eight digits keep their
    // own alpha: "#80FF0000" stays 0x80FF0000.
    if (digits <= 6) value |= 0xFF000000u;
    return value;
}

bool ParseBool(std::wstring_view text) {
    // Only "true" in any case, or "1", is true; "yes" and "on" read as false.
    return EqualsNoCase(text, L"true") || text == L"1"sv;
}

std::vector<std::pair<std::wstring, std::wstring>> ParseAttributeList(std::wstring_view text) {
    std::vector<std::pair<std::wstring, std::wstring>> out;
    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < text.size() && std::iswspace(text[i])) ++i;
    };
    while (true) {
        skipBlanks();
        // Stops once only blanks remain.
        if (i >= text.size()) break;
        size_t keyStart = i;
        while (i < text.size() && text[i] != L'=' && !std::iswspace(text[i])) ++i;
        std::wstring key(text.substr(keyStart, i - keyStart));
        skipBlanks();
        // A word with no '=' after it becomes a key with an empty value.
        if (i >= text.size() || text[i] != L'=') {
            if (!key.empty()) out.emplace_back(std::move(key), std::wstring());
            continue;
        }
        ++i;
        skipBlanks();
        std::wstring value;
        // A quoted value may hold blanks and runs to the same quote. An unclosed quote runs to the
        // end of the text.
        if (i < text.size() && (text[i] == L'\'' || text[i] == L'"')) {
            wchar_t quote = text[i++];
            size_t end = text.find(quote, i);
            if (end == std::wstring_view::npos) end = text.size();
            value.assign(text.substr(i, end - i));
            // Skips the closing quote when there is one. For example, "file='a b.png'
            // dest='0,0,8,8'" gives two pairs.
            i = end < text.size() ? end + 1 : end;
        } else {
            size_t start = i;
            while (i < text.size() && !std::iswspace(text[i])) ++i;
            value.assign(text.substr(start, i - start));
        }
        out.emplace_back(std::move(key), std::move(value));
    }
    return out;
}

std::wstring FromUtf8(std::string_view utf8) {
    return platform::Utf8ToWide(utf8);
}
std::string ToUtf8(std::wstring_view wide) {
    return platform::WideToUtf8(wide);
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
    // Different lengths can never match, so characters are compared only for equal lengths.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    }
    return true;
}

}  // namespace dui
