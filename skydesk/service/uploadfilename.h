#pragma once
// The names a file may have to be sent to a device or to the cloud disk: the service stores the
// file under its name, and accepts only these.

#include <string>

// What the pages show when a chosen file's name breaks the rule.
inline constexpr const wchar_t* kTextBadUploadFileName =
    L"文件名只能包含数字、字母、中文、下划线组合，长度1~50个字符！";

// True when the file name of `path` (the part after the last "/" or "\") has 1 to 50 characters,
// each an ASCII letter or digit, one of ( ) [ ] @ _ . -, a CJK unified ideograph (U+4E00 to
// U+9FA5) or a CJK compatibility ideograph (U+F900 to U+FA2D).
bool IsUploadFileName(const std::wstring& path);
