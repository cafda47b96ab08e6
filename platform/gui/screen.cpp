/*
 * Keeps one copy of the primary screen's size and work area in this process, behind a mutex, so
 * the metric queries can run on any thread without calling Qt. InitScreenMetrics reads the primary
 * screen once and reads it again on its geometry signals. SetScreenMetrics with pinned set
 * installs test values, which ReadPrimary then leaves untouched until a call unpins them. Until a
 * screen has been read, the values are a 1920×1080 default.
 */
#include "platform/gui/screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>
#include <mutex>

namespace win {

namespace {

std::mutex g_mutex;
RECT g_screen{0, 0, 1920, 1080};
RECT g_work{0, 0, 1920, 1080};
bool g_pinned = false;  // set by a test: the real screen no longer counts

// A RECT's right and bottom are left plus width and top plus height. For example,
// QRect(10,20,100,50) becomes {10,20,110,70}.
RECT ToRect(const QRect& r) {
    return RECT{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

void ReadPrimary() {
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return;
    std::lock_guard lock(g_mutex);
    // The pin is checked under the same lock, so a screen signal that comes while a test pins
    // values cannot overwrite them.
    if (g_pinned) return;
    g_screen = ToRect(s->geometry());
    g_work = ToRect(s->availableGeometry());
}

}  // namespace

int GetSystemMetrics(int index) {
    std::lock_guard lock(g_mutex);
    switch (index) {
        case SM_CXSCREEN:
        case SM_CXVIRTUALSCREEN:
            return g_screen.right - g_screen.left;
        case SM_CYSCREEN:
        case SM_CYVIRTUALSCREEN:
            return g_screen.bottom - g_screen.top;
        // The "full screen" metrics report the work area, not the whole screen.
        case SM_CXFULLSCREEN:
            return g_work.right - g_work.left;
        case SM_CYFULLSCREEN:
            return g_work.bottom - g_work.top;
        default:
            return 0;
    }
}

bool SystemParametersInfo(UINT action, UINT, void* out, UINT) {
    if (action != SPI_GETWORKAREA || !out) return false;
    std::lock_guard lock(g_mutex);
    *static_cast<RECT*>(out) = g_work;
    return true;
}

int GetDeviceCaps(const void*, int index) {
    // The answer is 96 whatever the dc is.
    return (index == LOGPIXELSX || index == LOGPIXELSY) ? 96 : 0;
}

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    // The product is taken in 64 bits, so that int times int cannot overflow before the division.
    long long p = static_cast<long long>(number) * numerator;
    long long d = denominator;
    // The sign moves to the numerator, so the rounding below always divides by a positive d.
    if (d < 0) {
        p = -p;
        d = -d;
    }
    // Rounds half away from zero. MulDiv(5,1,2) gives (5+1)/2 = 3, and MulDiv(-5,1,2) gives -3.
    // MulDiv(12,96,72) gives 1152/72 = 16 exactly.
    long long q = p >= 0 ? (p + d / 2) / d : -((-p + d / 2) / d);
    return static_cast<int>(q);
}

namespace detail {

void InitScreenMetrics() {
    ReadPrimary();
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        QObject::connect(s, &QScreen::geometryChanged, [] { ReadPrimary(); });
        QObject::connect(s, &QScreen::availableGeometryChanged, [] { ReadPrimary(); });
    }
}

void SetScreenMetrics(const RECT& screen, const RECT& workArea, bool pinned) {
    {
        std::lock_guard lock(g_mutex);
        g_pinned = pinned;
        if (pinned) {
            g_screen = screen;
            g_work = workArea;
        }
    }
    // Unpinning reads the real screen again at once, but only when a Qt application exists;
    // otherwise the pinned values stay until the next screen signal.
    if (!pinned && QGuiApplication::instance()) ReadPrimary();
}

}  // namespace detail

}  // namespace win
