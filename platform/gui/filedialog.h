#pragma once
// Open and save file dialogs, modal for the calling thread like message boxes.

#include <string>
#include <vector>

#include "platform/win/types.h"

namespace win {

inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

struct FileFilter {
    std::wstring description;  // "All files (*.*)"
    std::wstring patterns;     // "*.*", or several joined by ';': "*.png;*.jpg"
};

struct OPENFILENAME {
    HWND hwndOwner = nullptr;
    std::vector<FileFilter> filters;
    std::wstring title;
    std::wstring initialDir;
    std::wstring file;  // in: the suggested name; out: the chosen full path
    DWORD flags = 0;
};

// True with ofn->file set when the user chose a file; false when cancelled.
bool GetOpenFileName(OPENFILENAME* ofn);
bool GetSaveFileName(OPENFILENAME* ofn);

}  // namespace win
