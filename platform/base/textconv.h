#pragma once
// Text between the three forms the programs handle: wide text (std::wstring, 32-bit wchar_t
// holding Unicode code points), UTF-8 (our own programs, paths, the service's escapes) and code
// page 936 (the "ANSI" and "OEM" code page of the machines the programs were made for: settings,
// most request bodies, Player's command-line arguments).
//
// Every function converts the whole view it is given, embedded NULs included; a caller that wants
// the C-string rule ("ends at the first NUL") passes a view that ends there. All are thread-safe
// and never touch the process locale (code page 936 goes through iconv's "CP936" directly).

#include <string>
#include <string_view>

namespace platform {

// What to do with a wide character that the target code page cannot represent.
enum class Unmappable {
    Empty,     // the whole result is empty (WStringToString's rule)
    Question,  // each such character becomes '?' (the code page's default character)
};

std::wstring Utf8ToWide(std::string_view utf8);
// Characters that are no Unicode scalar value (surrogates, > U+10FFFF) become U+FFFD.
std::string WideToUtf8(std::wstring_view wide);

std::wstring Cp936ToWide(std::string_view cp936);
std::string WideToCp936(std::wstring_view wide, Unmappable mode);

// True when the bytes are well-formed UTF-8: no stray continuation or truncated sequence, no
// overlong form, no surrogate, nothing above U+10FFFF. Plain ASCII is valid.
bool IsValidUtf8(std::string_view bytes);

// Through wide text; unmappable characters follow mode.
std::string Utf8ToCp936(std::string_view utf8, Unmappable mode);
std::string Cp936ToUtf8(std::string_view cp936);

// Bytes that form no character in the source encoding decode to U+FFFD; no input is ever dropped
// silently, so a damaged text stays visibly damaged instead of shrinking.
inline constexpr wchar_t kReplacementChar = 0xFFFD;

}  // namespace platform
