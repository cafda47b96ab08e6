#pragma once
// Hooks for tests, off unless a test turns them on (or the process starts with SKY_TEST_HOOKS=1).
// With them on: boxes, file dialogs and menus take answers queued by the test (the real Qt box
// is shown and then answered) and every one shown is recorded with its texts; tray and shell-open
// calls are recorded (shell opens are not carried out); other processes may ask this one for a
// window's picture. The programs never depend on them.

#include <QEvent>
#include <QString>
#include <Qt>
#include <chrono>
#include <string>
#include <vector>

#include "platform/gfx/bitmap.h"
#include "platform/win/types.h"

class QWidget;

namespace win::hooks {

void Enable(bool on);
bool Enabled();

// For a program under test in a process of its own, whose first box may come before a test can
// reach it: with the hooks on, SKY_TEST_BOX_ANSWERS ("1,2": button ids) queues box answers at
// start, and SKY_TEST_SHOWN_FILE (an absolute path) gets one line per box, dialog or menu shown:
// kind ("box", "open", "save", "menu"), title and text, separated by tabs, UTF-8, with tabs,
// newlines and backslashes in the texts written as \t, \n and \\. Called by GuiApplication.
void LoadEnvironmentScript();

enum class Kind { MessageBox, OpenFile, SaveFile, Menu };

// What a box, dialog or menu showed.
struct Shown {
    Kind kind = Kind::MessageBox;
    HWND owner = nullptr;
    std::wstring title;
    std::wstring text;  // box text; for dialogs the filter list
    UINT flags = 0;     // box type, dialog flags or menu flags
    // Menu items: "text|id|checked|grayed"; "-" for a separator. Boxes and dialogs: the texts of
    // their buttons as shown (boxes: OK, Yes, No, Cancel, those it has).
    std::vector<std::wstring> items;
    POINT position;  // menus: where it was asked for
};

// The answer to the next box, dialog or menu of that kind: a box button id (IDOK…), a menu
// command id (0: dismissed), or a dialog path (empty: cancelled).
struct Answer {
    int id = 0;
    std::wstring path;
};
void QueueAnswer(Kind kind, Answer answer);
std::vector<Shown> TakeShown();
// Waits (serving nothing) until `count` items were shown in total since the last TakeShown, or
// `limit` passed; for tests that answer from another thread. The default is long enough for a
// loaded machine running sanitized builds.
bool WaitShown(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30));

struct TrayCall {
    DWORD message = 0;  // NIM_ADD, NIM_MODIFY, NIM_DELETE
    UINT id = 0;
    std::wstring tip, info, infoTitle;
    DWORD infoFlags = 0;
    bool accepted = false;  // false when no tray exists
};
std::vector<TrayCall> TakeTrayCalls();
// What the program hears when the user clicks its tray icon (mouseMessage: WM_LBUTTONUP…).
void ClickTray(HWND hwnd, UINT id, UINT mouseMessage);

std::vector<std::wstring> TakeShellOpens();

// Screen size and work area as the program sees them, until ResetScreen.
void SetScreen(const RECT& screen, const RECT& workArea);
void ResetScreen();

// What a window shows now (this process), with the child editors that lie over it drawn in, and
// the constant opacity of a layered one (0..255). Asked off the GUI thread, the editors are drawn
// by the GUI thread; one that does not answer within 2 s leaves them out.
platform::Bitmap WindowPicture(HWND hwnd);
int WindowOpacity(HWND hwnd);
// Saves a window's picture as PNG, asking the owning process when it is another one (that
// process must have its hooks on). The path must be absolute and end in ".png".
bool SaveWindowPicture(HWND hwnd, const std::string& path);

// The Qt window of one of our windows (GUI thread only), for tests that drive Qt directly.
QWidget* WidgetOf(HWND hwnd);
// Input as the window system delivers it, through the window's Qt window (any thread; queued to
// the GUI thread). Points are in client coordinates.
void InjectKey(HWND hwnd, bool down, int qtKey, Qt::KeyboardModifiers mods, const QString& text,
               std::uint32_t nativeVirtualKey = 0, bool autoRepeat = false);
void InjectMouse(HWND hwnd, QEvent::Type type, POINT client, Qt::MouseButton button, Qt::MouseButtons buttons,
                 Qt::KeyboardModifiers mods = Qt::NoModifier);
void InjectWheel(HWND hwnd, POINT client, int delta);

namespace detail {
void RecordShown(const Shown& shown);
bool TakeAnswer(Kind kind, Answer& answer);
void RecordTray(const TrayCall& call);
void RecordShellOpen(const std::wstring& address);
}  // namespace detail

}  // namespace win::hooks
