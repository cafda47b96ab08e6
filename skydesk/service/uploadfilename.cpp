/*
 * Cuts the file name from a path and accepts it only when its length and every one of its
 * characters pass the rule below.
 */
#include "skydesk/service/uploadfilename.h"

#include <cwchar>

namespace {

constexpr size_t kMaxNameLength = 50;

bool IsNameCharacter(wchar_t c) {
    if ((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z')) return true;
    // wcschr also finds the terminating zero, so a zero character would match without the second
    // test.
    if (std::wcschr(L"()[]@_.-", c) != nullptr && c != L'\0') return true;
    return (c >= 0x4E00 && c <= 0x9FA5) || (c >= 0xF900 && c <= 0xFA2D);
}

}  // namespace

bool IsUploadFileName(const std::wstring& path) {
    // Either separator counts: "a/b\\c.txt" gives "c.txt", and a path ending in a separator gives
    // an empty name, which is refused.
    const size_t cut = path.find_last_of(L"/\\");
    const std::wstring name = cut == std::wstring::npos ? path : path.substr(cut + 1);
    if (name.empty() || name.size() > kMaxNameLength) return false;
    for (wchar_t c : name)
        if (!IsNameCharacter(c)) return false;
    return true;
}
