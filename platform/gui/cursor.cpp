/*
 * Keeps one cursor state for the whole process: the shape id, a show counter and the last known
 * position in atomics, and the clip rectangle under a mutex. Setters change that state and repaint
 * every window surface on the GUI thread only when what is shown changes. A cursor handle is just
 * the shape id cast to a pointer, so nothing is loaded or freed.
 */
#include "platform/gui/cursor.h"

#include <QCursor>
#include <atomic>
#include <mutex>
#include <optional>

#include "platform/gui/guiapplication.h"
#include "platform/gui/windowsurface.h"

namespace win {

namespace {

std::atomic<int> g_shape{IDC_ARROW};
std::atomic<int> g_showCount{0};
std::atomic<long long> g_pos{0};  // x in the high, y in the low 32 bits
std::mutex g_clipMutex;
std::optional<RECT> g_clip;

bool Known(int id) {
    switch (id) {
        case IDC_ARROW:
        case IDC_IBEAM:
        case IDC_WAIT:
        case IDC_CROSS:
        case IDC_SIZENWSE:
        case IDC_SIZENESW:
        case IDC_SIZEWE:
        case IDC_SIZENS:
        case IDC_SIZEALL:
        case IDC_NO:
        case IDC_HAND:
        case IDC_APPSTARTING:
            return true;
        default:
            return false;
    }
}

HCURSOR Handle(int id) {
    return reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(id));
}

// Every window of the process shows the same cursor, as the other platform's one pointer does.
void ApplyToWindows() {
    detail::RunOnGui([] { detail::ForEachSurface([](WindowSurface& s) { s.ApplyCursor(); }); });
}

}  // namespace

HCURSOR LoadCursor(void*, int id) {
    return Known(id) ? Handle(id) : nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
    int id = static_cast<int>(reinterpret_cast<uintptr_t>(cursor));
    // A null or unknown handle is stored as the arrow, so the stored shape is always one that
    // Known accepts.
    if (!cursor || !Known(id)) id = IDC_ARROW;
    int before = g_shape.exchange(id);
    if (before != id) ApplyToWindows();
    return Handle(before);
}

HCURSOR GetCursor() {
    return Handle(g_shape.load());
}

int ShowCursor(bool show) {
    int count = show ? ++g_showCount : --g_showCount;
    // Windows repaint only when the count crosses the visibility boundary. Two hides from 0 reach
    // -2, and only the first of them repaints.
    if ((show && count == 0) || (!show && count == -1)) ApplyToWindows();
    return count;
}

bool SetCursorPos(int x, int y) {
    detail::ClampToClip(x, y);
    detail::NoteCursorPos(x, y);
    if (!GuiApplication::Exists()) return false;
    detail::RunOnGui([x, y] { QCursor::setPos(x, y); });
    return true;
}

bool GetCursorPos(POINT* point) {
    if (!point) return false;
    // Only the GUI thread asks Qt for the live position. Other threads get the last noted one,
    // from SetCursorPos or an earlier call on the GUI thread.
    if (GuiApplication::OnGuiThread()) {
        QPoint p = QCursor::pos();
        detail::NoteCursorPos(p.x(), p.y());
    }
    long long v = g_pos.load();
    point->x = static_cast<int>(v >> 32);
    point->y = static_cast<int>(static_cast<int32_t>(v & 0xFFFFFFFF));
    return true;
}

bool ClipCursor(const RECT* rect) {
    std::lock_guard lock(g_clipMutex);
    // An empty or inverted rectangle clears the clip, just as null does, so a stored clip always
    // has right > left and bottom > top.
    if (rect && rect->right > rect->left && rect->bottom > rect->top) {
        g_clip = *rect;
    } else {
        g_clip.reset();
    }
    return true;
}

bool GetClipCursor(RECT* rect) {
    if (!rect) return false;
    std::lock_guard lock(g_clipMutex);
    if (g_clip) {
        *rect = *g_clip;
    } else {
        *rect = RECT{0, 0, 0, 0};
    }
    return g_clip.has_value();
}

namespace detail {

int CursorShapeId() {
    return g_shape.load();
}
bool CursorHidden() {
    return g_showCount.load() < 0;
}

void NoteCursorPos(int x, int y) {
    // y goes through uint32_t so that a negative y does not sign-extend over x: (3, -1) packs to
    // 0x00000003FFFFFFFF.
    g_pos.store((static_cast<long long>(x) << 32) | static_cast<uint32_t>(y));
}

bool ClampToClip(int& x, int& y) {
    std::lock_guard lock(g_clipMutex);
    if (!g_clip) return false;
    // Right and bottom are exclusive. With a clip of (0,0)-(100,50), the point (150,-5) clamps to
    // (99,0).
    int cx = std::clamp(x, g_clip->left, g_clip->right - 1);
    int cy = std::clamp(y, g_clip->top, g_clip->bottom - 1);
    bool moved = cx != x || cy != y;
    x = cx;
    y = cy;
    return moved;
}

}  // namespace detail

}  // namespace win
