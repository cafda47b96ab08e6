#pragma once
// Open and save file dialogs, modal for the calling thread like message boxes.

#include <string>
#include <vector>

#include "platform/win/types.h"

class QFileDialog;
class QString;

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

namespace detail {
// As a user who types `path` into an open dialog's name field and presses its Open or Save: the
// dialog checks the choice before it takes it. True when the dialog took it and closed. (Choosing
// by QFileDialog::selectFile leaves the name field as it is once the field has the focus, and the
// dialog then takes the old name or nothing.) GUI thread only.
bool TypeIntoFileDialog(QFileDialog* dialog, const QString& path);
}  // namespace detail

}  // namespace win
