/*
 * Connects a window's messages to a frameless Qt widget. NativeWidget turns Qt input, focus,
 * geometry and close events into posted window messages. WindowSurface takes the window layer's
 * show, text, bounds and destroy notices and passes them to the widget through RunOnGui lambdas,
 * each holding a shared_ptr to the surface. Painting runs on the owner thread: BeginPaint hands
 * out a canvas over backing_, clipped to the dirty area, and EndPaint swaps backing_ with shown_
 * and asks the widget to repaint the changed rectangle, which paintEvent reads under the mutex.
 * Layered windows skip this path, because SetLayeredPicture replaces shown_ directly and EndPaint
 * then publishes nothing.
 */
#include "platform/gui/windowsurface.h"

#include <QChildEvent>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstring>

#include "platform/gui/cursor.h"
#include "platform/gui/guiapplication.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "platform/win/messagewait.h"

namespace win {

namespace {

// Packs two signed coordinates into the low and high 16-bit halves. The mask keeps a negative
// value as its 16-bit two's complement, so -1 becomes 0xFFFF, and a reader that sign-extends each
// half gets -1 back.
LPARAM PointParam(int x, int y) {
    return MAKELPARAM(unsigned(x) & 0xFFFF, unsigned(y) & 0xFFFF);
}

// Builds the MK_ flag word of mouse messages from Qt's button and modifier state. Alt has no MK_
// flag and is left out.
WPARAM MouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    WPARAM w = 0;
    if (buttons & Qt::LeftButton) w |= MK_LBUTTON;
    if (buttons & Qt::RightButton) w |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) w |= MK_MBUTTON;
    if (mods & Qt::ShiftModifier) w |= MK_SHIFT;
    if (mods & Qt::ControlModifier) w |= MK_CONTROL;
    return w;
}

// Maps the cursor id kept by the cursor module to a Qt shape. Any id not listed falls back to the
// arrow.
Qt::CursorShape ShapeOf(int id) {
    switch (id) {
        case IDC_IBEAM:
            return Qt::IBeamCursor;
        case IDC_WAIT:
            return Qt::WaitCursor;
        case IDC_CROSS:
            return Qt::CrossCursor;
        case IDC_SIZENWSE:
            return Qt::SizeFDiagCursor;
        case IDC_SIZENESW:
            return Qt::SizeBDiagCursor;
        case IDC_SIZEWE:
            return Qt::SizeHorCursor;
        case IDC_SIZENS:
            return Qt::SizeVerCursor;
        case IDC_SIZEALL:
            return Qt::SizeAllCursor;
        case IDC_NO:
            return Qt::ForbiddenCursor;
        case IDC_HAND:
            return Qt::PointingHandCursor;
        case IDC_APPSTARTING:
            return Qt::BusyCursor;
        default:
            return Qt::ArrowCursor;
    }
}

// Bounding box of two rectangles, where an empty one does not count: {0,0,0,0} with {5,5,10,10}
// gives {5,5,10,10}, not {0,0,10,10}.
RECT Union(const RECT& a, const RECT& b) {
    if (IsRectEmpty(a)) return b;
    if (IsRectEmpty(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// Copies the area from one picture into another of the same size and format.
void CopyArea(const QImage& from, QImage& to, const RECT& area) {
    // Copying raw rows only works when both pictures share size and a 32-bit format, 4 bytes per
    // pixel; otherwise nothing is copied.
    if (from.size() != to.size() || from.format() != to.format() || from.depth() != 32) return;
    RECT clipped;
    // The area is clipped to the picture first, so a rectangle that reaches past the edge copies
    // only its inside part, and one wholly outside copies nothing.
    if (!IntersectRect(clipped, area, RECT{0, 0, from.width(), from.height()})) return;
    // For example, a clipped width of 100 pixels copies 400 bytes per row, starting 4*left bytes
    // into each scan line.
    const size_t bytes = size_t(RectWidth(clipped)) * 4;
    for (int y = clipped.top; y < clipped.bottom; ++y)
        std::memcpy(to.scanLine(y) + size_t(clipped.left) * 4,
                    from.constScanLine(y) + size_t(clipped.left) * 4, bytes);
}

}  // namespace

// The Qt window of one of our windows. It shows the surface's picture and turns input into the
// window's messages, posted to its owner thread's queue in the order they happened.
class NativeWidget : public QWidget {
public:
    explicit NativeWidget(WindowSurface* surface, Qt::WindowFlags flags)
        : QWidget(nullptr, flags), s_(surface) {
        // These two attributes make paintEvent cover every pixel itself, without Qt erasing first.
        // Mouse tracking delivers moves with no button held, as WM_MOUSEMOVE needs, and
        // StrongFocus lets the window take keyboard focus.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        ApplyCursor();
    }

    // Follows the cursor state kept in detail: a hidden cursor becomes Qt's blank cursor,
    // otherwise the shape mapped from the current id.
    void ApplyCursor() {
        setCursor(detail::CursorHidden() ? Qt::BlankCursor : ShapeOf(detail::CursorShapeId()));
    }

    // Geometry changes we make ourselves are not news for the window.
    void SetGeometryQuietly(const QRect& r) {
        // While setGeometry runs, quiet_ stops moveEvent and resizeEvent from calling Report. The
        // flag is reset right after, so later moves by the user or the window manager are reported
        // again.
        quiet_ = true;
        setGeometry(r);
        quiet_ = false;
    }

protected:
    // Only the area asked for: a video window repaints its picture's rectangle thirty times a
    // second, and the rest of the window is unchanged.
    void paintEvent(QPaintEvent* e) override {
        // ShownImage copies the QImage handle under the mutex. Because QImage shares its data, the
        // painter below draws the picture as it was at this moment, even if EndPaint swaps in a
        // new one meanwhile.
        const QImage image = s_->ShownImage();
        const QRect area = e->rect();
        QPainter p(this);
        // Source mode writes the pixels as they are, alpha included, instead of blending them onto
        // what is already there.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        const QRect picture = area & image.rect();
        if (!picture.isEmpty()) p.drawImage(picture.topLeft(), image, picture);
        // Any requested area beyond the picture, for example when the widget is larger than the
        // last painted image, is filled black. With the opaque-paint attributes nothing else would
        // clear it.
        const QRegion rest = QRegion(area) - QRegion(picture);
        for (const QRect& r : rest) p.fillRect(r, Qt::black);
    }

    // Counted for pictures asked off the GUI thread: a window without children (editors) needs
    // no trip to the GUI thread to draw them.
    void childEvent(QChildEvent* e) override {
        // childCount_ is atomic so that HasChildren can read it from any thread. Child events of
        // other kinds pass through uncounted.
        if (e->added())
            ++s_->childCount_;
        else if (e->removed())
            --s_->childCount_;
        QWidget::childEvent(e);
    }

    void closeEvent(QCloseEvent* e) override {
        // The window decides: the close request becomes the system command that ends in WM_CLOSE.
        e->ignore();
        // SC_CLOSE reaches DefaultProc, which returns false for it and so leaves it to the window
        // layer. The ignored event keeps the widget open until OnDestroy deletes it.
        s_->Post(WM_SYSCOMMAND, SC_CLOSE, 0);
    }

    // Reports only moves and sizes not caused by SetGeometryQuietly. Report reads the whole
    // geometry, so one path serves both events.
    void moveEvent(QMoveEvent*) override {
        if (!quiet_) Report();
    }
    void resizeEvent(QResizeEvent*) override {
        if (!quiet_) Report();
    }

    void changeEvent(QEvent* e) override {
        // Activation is noted in detail first, then WM_ACTIVATE and the focus message are posted
        // in that order, so the window sees activation before focus.
        if (e->type() == QEvent::ActivationChange) {
            bool active = isActiveWindow();
            detail::NoteActive(s_->hwnd_, active);
            s_->Post(WM_ACTIVATE, active ? WA_ACTIVE : WA_INACTIVE, 0);
            s_->Post(active ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0);
        }
        QWidget::changeEvent(e);
    }

    void mouseMoveEvent(QMouseEvent* e) override {
        QPoint g = e->globalPosition().toPoint();
        int gx = g.x(), gy = g.y();
        // If ClampToClip adjusts the point and returns true, the system cursor is moved to the
        // adjusted point, and that point is what gets recorded and posted.
        if (detail::ClampToClip(gx, gy)) {
            QCursor::setPos(gx, gy);
            g = QPoint(gx, gy);
        }
        detail::NoteCursorPos(g.x(), g.y());
        // Client coordinates come from the possibly adjusted screen point rather than
        // e->position(), so the clamp also applies to the posted message.
        QPoint p = mapFromGlobal(g);
        s_->Post(WM_MOUSEMOVE, MouseKeys(e->buttons(), e->modifiers()), PointParam(p.x(), p.y()));
    }
    void mousePressEvent(QMouseEvent* e) override { Button(e, true, false); }
    void mouseReleaseEvent(QMouseEvent* e) override { Button(e, false, false); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { Button(e, true, true); }

    void wheelEvent(QWheelEvent* e) override {
        // As on the other platform, the wheel message carries screen coordinates.
        QPoint g = e->globalPosition().toPoint();
        int delta = e->angleDelta().y();
        // The wheel delta goes into the high word as 16-bit two's complement, above the MK_ flags
        // in the low word. For example, -120 is stored as 0xFF88.
        WPARAM w = MouseKeys(e->buttons(), e->modifiers()) | (WPARAM(std::uint16_t(short(delta))) << 16);
        s_->Post(WM_MOUSEWHEEL, w, PointParam(g.x(), g.y()));
    }

    void leaveEvent(QEvent*) override {
        // Posts WM_MOUSELEAVE only when TakeLeaveTracking reports that tracking was requested for
        // this window.
        if (detail::TakeLeaveTracking(s_->hwnd_)) s_->Post(WM_MOUSELEAVE, 0, 0);
    }

    void keyPressEvent(QKeyEvent* e) override { Key(e, true); }
    void keyReleaseEvent(QKeyEvent* e) override { Key(e, false); }

private:
    // Qt's geometry() excludes the frame, which matches the window rectangle here.
    // WidgetGeometryChanged turns it into WM_MOVE and WM_SIZE.
    void Report() {
        QRect r = geometry();
        s_->WidgetGeometryChanged(r.x(), r.y(), r.width(), r.height());
    }

    // Maps one Qt button change to the matching message. The button's up or down state goes to
    // SetKeyDown before posting. Buttons other than left, right and middle are dropped, and a
    // double click counts as a press.
    void Button(QMouseEvent* e, bool down, bool twice) {
        int vk = 0;
        UINT msg = 0;
        switch (e->button()) {
            case Qt::LeftButton:
                vk = VK_LBUTTON;
                msg = twice ? WM_LBUTTONDBLCLK : down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
                break;
            case Qt::RightButton:
                vk = VK_RBUTTON;
                msg = twice ? WM_RBUTTONDBLCLK : down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
                break;
            case Qt::MiddleButton:
                vk = VK_MBUTTON;
                msg = twice ? WM_MBUTTONDBLCLK : down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
                break;
            default:
                return;
        }
        detail::SetKeyDown(vk, down);
        QPoint g = e->globalPosition().toPoint();
        detail::NoteCursorPos(g.x(), g.y());
        QPoint p = mapFromGlobal(g);
        s_->Post(msg, MouseKeys(e->buttons(), e->modifiers()), PointParam(p.x(), p.y()));
    }

    // Builds the keyboard lParam in the usual layout: repeat count 1 in bits 0-15, scan code in
    // bits 16-23, bit 29 when Alt is held, bit 30 when the key was already down, and bit 31 on
    // release.
    void Key(QKeyEvent* e, bool down) {
        int sided = 0;
        const bool keypad = e->modifiers() & Qt::KeypadModifier;
        const int vk = VirtualKeyFromQt(e->key(), keypad, e->nativeVirtualKey(), &sided);
        const bool repeat = e->isAutoRepeat();
        // When VirtualKeyFromQt fills in sided, that code is recorded instead of vk, while the
        // message below still carries vk.
        if (vk) detail::SetKeyDown(sided ? sided : vk, down);
        // Alt and Ctrl are read only after this key's own state has been recorded.
        const bool alt = GetKeyState(VK_MENU) < 0;
        const bool ctrl = GetKeyState(VK_CONTROL) < 0;
        // Alt combinations, Alt itself and F10 are system keys on the other platform.
        const bool sys = (alt && !ctrl) || vk == VK_MENU || vk == VK_F1 + 9;
        // Native scan codes below 8 give 0; others lose 8 and keep the low byte, so native 38
        // gives 30.
        const unsigned scan = e->nativeScanCode() >= 8 ? (e->nativeScanCode() - 8) & 0xFF : 0;
        std::uint32_t lp = 1u | (scan << 16);
        if (alt) lp |= 1u << 29;
        if (down && repeat) lp |= 1u << 30;
        if (!down) lp |= (1u << 30) | (1u << 31);
        // Passing through int32 makes bit 31 the sign bit, so a release lParam comes out negative
        // where LPARAM is wider than 32 bits.
        const LPARAM lParam = LPARAM(std::int32_t(lp));
        if (vk)
            s_->Post(down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP), WPARAM(vk),
                     lParam);
        // Releases produce no character messages.
        if (!down) return;
        // The characters a translated key gives: Ctrl with a letter gives the control
        // character (Ctrl+V is 22), other keys their text.
        if (ctrl && !alt && vk >= 'A' && vk <= 'Z') {
            s_->Post(WM_CHAR, WPARAM(vk - 'A' + 1), lParam);
            return;
        }
        // Each UCS-4 code point of the key's text becomes its own message: a key that yields
        // several characters posts several, and empty text posts none.
        for (char32_t c : e->text().toUcs4()) {
            if (c == 0x7F && vk == VK_DELETE) continue;  // the other platform gives no character for Delete
            s_->Post(sys ? WM_SYSCHAR : WM_CHAR, WPARAM(c), lParam);
        }
    }

    // Not owned by the widget; the surface deletes the widget in DestroyWidget.
    WindowSurface* s_;
    bool quiet_ = false;
};

// bounds_ starts from the creation rectangle: x and y, plus cx and cy for the far edges. The
// widget itself is made later, by CreateWidget.
WindowSurface::WindowSurface(HWND hwnd, const CREATESTRUCT& cs)
    : hwnd_(hwnd), style_(cs.style), exStyle_(cs.dwExStyle) {
    bounds_ = RECT{cs.x, cs.y, cs.x + cs.cx, cs.y + cs.cy};
}

WindowSurface::~WindowSurface() = default;

// Null both when the window has no extension and when its extension is some other type, because
// dynamic_pointer_cast returns an empty pointer when the cast fails.
std::shared_ptr<WindowSurface> WindowSurface::Of(HWND hwnd) {
    return std::dynamic_pointer_cast<WindowSurface>(GetWindowExtension(hwnd));
}

void WindowSurface::Post(UINT msg, WPARAM wParam, LPARAM lParam) const {
    PostDisplayMessage(hwnd_, msg, wParam, lParam);
}

// Makes the widget at most once, and not after OnDestroy has set destroyed_. widget_ needs no lock
// because only the GUI thread touches it. The extended style picks the Qt flags: tool window,
// topmost, input-transparent and non-activating each map to a Qt counterpart.
void WindowSurface::CreateWidget() {
    if (widget_) return;
    {
        std::lock_guard lock(mutex_);
        if (destroyed_) return;
    }
    Qt::WindowFlags flags = Qt::FramelessWindowHint;
    flags |= (exStyle_ & WS_EX_TOOLWINDOW) ? Qt::Tool : Qt::Window;
    if (exStyle_ & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
    if (exStyle_ & WS_EX_TRANSPARENT) flags |= Qt::WindowTransparentForInput;
    if (exStyle_ & WS_EX_NOACTIVATE) flags |= Qt::WindowDoesNotAcceptFocus;
    widget_ = new NativeWidget(this, flags);
    RECT b = Bounds();
    // Width and height are at least 1, so a zero-size window still gets a valid Qt geometry.
    // Placing it quietly keeps this first placement from coming back as WM_MOVE or WM_SIZE.
    widget_->SetGeometryQuietly(QRect(b.left, b.top, std::max(1, RectWidth(b)), std::max(1, RectHeight(b))));
    widget_->setWindowTitle(QString::fromStdWString(GetWindowText(hwnd_)));
    if (exStyle_ & WS_EX_TRANSPARENT) widget_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void WindowSurface::DestroyWidget() {
    // Deleting a null widget_ does nothing, so a second call has no effect.
    delete widget_;
    widget_ = nullptr;
}

QWidget* WindowSurface::Widget() const {
    return widget_;
}

void WindowSurface::ApplyCursor() {
    if (widget_) widget_->ApplyCursor();
}

// Returns true with *result set for the messages handled here, and false to let the window layer's
// own default run. A WM_PAINT that gets here opens and closes an empty paint, which clears the
// dirty mark and validates the window.
bool WindowSurface::DefaultProc(HWND, UINT msg, WPARAM wParam, LPARAM, LRESULT* result) {
    switch (msg) {
        case WM_PAINT: {
            RECT r;
            if (BeginPaint(&r)) EndPaint();
            *result = 0;
            return true;
        }
        // Returning 1 tells the sender that the background counts as erased; nothing is drawn.
        case WM_ERASEBKGND:
            *result = 1;
            return true;
        // Every point counts as client area, so no caption or border hit codes come from here.
        case WM_NCHITTEST:
            *result = HTCLIENT;
            return true;
        case WM_SYSCOMMAND: {
            // The low four bits of a system command carry extra data, such as the edge code of
            // SC_SIZE, so they are masked off before comparing.
            const WPARAM cmd = wParam & 0xFFF0;
            // self keeps the surface alive inside the queued lambdas, even if the window is
            // destroyed before they run.
            auto self = shared_from_this();
            if (cmd == SC_MINIMIZE || cmd == SC_MAXIMIZE || cmd == SC_RESTORE) {
                ShowWindow(hwnd_, cmd == SC_MINIMIZE   ? SW_MINIMIZE
                                  : cmd == SC_MAXIMIZE ? SW_MAXIMIZE
                                                       : SW_RESTORE);
                *result = 0;
                return true;
            }
            if (cmd == SC_MOVE) {
                // SC_MOVE | HTCAPTION: the user drags the window by its caption.
                detail::RunOnGui([self] {
                    // Without a windowHandle, because the widget is gone or was never made native,
                    // the drag does not start.
                    if (self->widget_ && self->widget_->windowHandle())
                        self->widget_->windowHandle()->startSystemMove();
                });
                *result = 0;
                return true;
            }
            if (cmd == SC_SIZE) {
                // Indexed by the edge code in the low four bits: 1 left, 2 right, 3 top, 4
                // top-left, 5 top-right, 6 bottom, 7 bottom-left, 8 bottom-right. So SC_SIZE | 8
                // resizes from the bottom-right corner. Codes 0 and 9-15 start nothing but are
                // still reported as handled.
                static const Qt::Edges kEdges[] = {
                    {},
                    Qt::LeftEdge,
                    Qt::RightEdge,
                    Qt::TopEdge,
                    Qt::TopEdge | Qt::LeftEdge,
                    Qt::TopEdge | Qt::RightEdge,
                    Qt::BottomEdge,
                    Qt::BottomEdge | Qt::LeftEdge,
                    Qt::BottomEdge | Qt::RightEdge,
                };
                const WPARAM edge = wParam & 0xF;
                if (edge >= 1 && edge <= 8) {
                    Qt::Edges edges = kEdges[edge];
                    detail::RunOnGui([self, edges] {
                        if (self->widget_ && self->widget_->windowHandle())
                            self->widget_->windowHandle()->startSystemResize(edges);
                    });
                }
                *result = 0;
                return true;
            }
            return false;  // SC_CLOSE and the rest: the window layer's own handling
        }
        default:
            return false;
    }
}

// Only the first show that is not SW_HIDE sends WM_SIZE and marks the whole client area dirty.
// sizeSent_ is tested and set under the mutex, so a repeated show does not send it again. Every
// call, the first included, then queues ApplyShow for the GUI thread.
void WindowSurface::OnShow(HWND, int showCommand) {
    bool firstShow = false;
    RECT b;
    {
        std::lock_guard lock(mutex_);
        if (showCommand != SW_HIDE && !sizeSent_) {
            sizeSent_ = true;
            firstShow = true;
        }
        b = bounds_;
        // dirty_ is replaced rather than merged, so for a 640x480 window the first paint covers
        // 0,0-640,480.
        if (firstShow) dirty_ = RECT{0, 0, RectWidth(b), RectHeight(b)};
    }
    if (firstShow) {
        // Windows learn their size before they first show, as layouts are made on WM_SIZE.
        SendMessage(hwnd_, WM_SIZE, SIZE_RESTORED, PointParam(RectWidth(b), RectHeight(b)));
        // A layered window shows the pictures it hands over, it is not asked to paint.
        if (!(exStyle_ & WS_EX_LAYERED)) InvalidateWindow(hwnd_);
    }
    auto self = shared_from_this();
    detail::RunOnGui([self, showCommand] { self->ApplyShow(showCommand); });
}

// Maps show commands to Qt calls. Any command not listed shows the widget and, unless
// WS_EX_NOACTIVATE is set, raises and activates it.
void WindowSurface::ApplyShow(int cmd) {
    if (!widget_) return;
    switch (cmd) {
        case SW_HIDE:
            widget_->hide();
            break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
            widget_->showMinimized();
            break;
        case SW_SHOWMAXIMIZED:
            widget_->showMaximized();
            break;
        case SW_RESTORE:
            widget_->showNormal();
            break;
        case SW_SHOWNA:
        case SW_SHOWNOACTIVATE:
            // WA_ShowWithoutActivating is set only for this one show and cleared afterwards, so
            // later shows activate again.
            widget_->setAttribute(Qt::WA_ShowWithoutActivating, true);
            widget_->show();
            widget_->setAttribute(Qt::WA_ShowWithoutActivating, false);
            break;
        default:
            widget_->show();
            if (!(exStyle_ & WS_EX_NOACTIVATE)) {
                widget_->raise();
                widget_->activateWindow();
            }
            break;
    }
}

// The title is converted on the calling thread, and the QString travels in the lambda, so text
// need not outlive the call.
void WindowSurface::OnTextChanged(HWND, const std::wstring& text) {
    auto self = shared_from_this();
    QString title = QString::fromStdWString(text);
    detail::RunOnGui([self, title] {
        if (self->widget_) self->widget_->setWindowTitle(title);
    });
}

// Bounds set by the program: the widget follows quietly on the GUI thread, while WM_MOVE and
// WM_SIZE are sent from this thread only when their part changed. Moving 0,0-100,100 to
// 10,0-110,100 sends WM_MOVE alone. A resize also invalidates the whole client area.
void WindowSurface::OnBoundsChanged(HWND, const RECT& bounds, UINT) {
    RECT old;
    {
        std::lock_guard lock(mutex_);
        old = bounds_;
        bounds_ = bounds;
    }
    auto self = shared_from_this();
    QRect r(bounds.left, bounds.top, std::max(1, RectWidth(bounds)), std::max(1, RectHeight(bounds)));
    detail::RunOnGui([self, r] {
        if (self->widget_) self->widget_->SetGeometryQuietly(r);
    });
    const bool resized = RectWidth(old) != RectWidth(bounds) || RectHeight(old) != RectHeight(bounds);
    const bool moved = old.left != bounds.left || old.top != bounds.top;
    if (moved) SendMessage(hwnd_, WM_MOVE, 0, PointParam(bounds.left, bounds.top));
    if (resized) {
        SendMessage(hwnd_, WM_SIZE, SIZE_RESTORED, PointParam(RectWidth(bounds), RectHeight(bounds)));
        Invalidate(nullptr);
    }
}

// The reverse of OnBoundsChanged: the user or the window manager moved the widget. The new
// rectangle is stored and handed to NoteWindowBounds, and the messages are posted rather than
// sent. The method returns early after OnDestroy or when nothing changed.
void WindowSurface::WidgetGeometryChanged(int x, int y, int width, int height) {
    RECT now{x, y, x + width, y + height};
    RECT old;
    {
        std::lock_guard lock(mutex_);
        if (destroyed_) return;
        old = bounds_;
        bounds_ = now;
    }
    if (old == now) return;
    NoteWindowBounds(hwnd_, now);
    if (old.left != now.left || old.top != now.top) Post(WM_MOVE, 0, PointParam(x, y));
    if (RectWidth(old) != width || RectHeight(old) != height) {
        Post(WM_SIZE, SIZE_RESTORED, PointParam(width, height));
        Invalidate(nullptr);
    }
}

// destroyed_ is set first, so CreateWidget and WidgetGeometryChanged stop acting. The widget is
// deleted on the GUI thread, and the lambda's shared_ptr keeps the surface alive until then.
void WindowSurface::OnDestroy(HWND) {
    {
        std::lock_guard lock(mutex_);
        destroyed_ = true;
    }
    detail::ForgetWindow(hwnd_);
    auto self = shared_from_this();
    detail::RunOnGui([self] { self->DestroyWidget(); });
}

// Takes and clears the dirty area under the mutex, then works on backing_ without the lock, since
// only the owner thread touches it. front is the last shown picture, used only to bring backing_
// up to date. For a layered window front stays null and CopyArea copies nothing.
platform::Canvas* WindowSurface::BeginPaint(RECT* paintRect) {
    RECT b, dirty;
    QImage front;
    {
        std::lock_guard lock(mutex_);
        b = bounds_;
        dirty = dirty_;
        dirty_ = RECT{};
        if (!layeredPicture_) front = shown_;
    }
    ValidateWindow(hwnd_);
    const int w = std::max(1, RectWidth(b)), h = std::max(1, RectHeight(b));
    RECT client{0, 0, w, h};
    // Clips the dirty area to the client rectangle, so a dirty area of 90,90-200,200 in a 100x100
    // window becomes 90,90-100,100.
    IntersectRect(dirty, dirty, client);
    // The backing lacks what the last paint drew into the other picture, unless this paint draws
    // it all again: a video picture repaints the same rectangle every time, and copies nothing.
    RECT redrawn;
    const bool backingSized = backing_.Width() == w && backing_.Height() == h;
    // Suppose behind_ is 10,10-50,50. A paint of 0,0-100,100 contains all of it, so nothing is
    // copied. A paint of 0,0-20,20 does not, so the 40x40 area is first copied from front.
    if (!IsRectEmpty(behind_) &&
        !(backingSized && IntersectRect(redrawn, behind_, dirty) && redrawn == behind_))
        CopyArea(front, backing_.Image(), behind_);
    behind_ = RECT{};
    // On a new size, backing_ becomes a fresh bitmap cleared to 0xFF000000, with the old backing
    // drawn over it using nearest interpolation, and the whole client area becomes the paint area.
    if (!backingSized) {
        platform::Bitmap resized(w, h);
        platform::Canvas c(resized);
        c.Clear(0xFF000000);
        if (!backing_.IsNull())
            c.DrawBitmap(backing_, RECT{0, 0, backing_.Width(), backing_.Height()}, nullptr, 255,
                         platform::Interpolation::Nearest);
        backing_ = resized;
        dirty = client;
    }
    // painting_ keeps the area for EndPaint. The canvas clip keeps drawing inside that area, so
    // pixels outside it keep what backing_ already held.
    painting_ = dirty;
    if (paintRect) *paintRect = dirty;
    canvas_ = std::make_unique<platform::Canvas>(backing_);
    canvas_->IntersectClip(dirty);
    return canvas_.get();
}

void WindowSurface::EndPaint() {
    // The canvas is destroyed before backing_ is read or swapped.
    canvas_.reset();
    const RECT area = painting_;
    painting_ = RECT{};
    QRect changed(area.left, area.top, RectWidth(area), RectHeight(area));
    {
        std::lock_guard lock(mutex_);
        // A layered window's shown_ came from SetLayeredPicture and is left alone; the painted
        // backing simply stays where it is.
        if (layeredPicture_) return;
        QImage& backing = backing_.Image();
        // When size or format differ, as on the first paint or after a resize, shown_ becomes a
        // full copy and the whole picture is reported as changed.
        if (shown_.size() != backing.size() || shown_.format() != backing.format()) {
            shown_ = backing.copy();
            changed = shown_.rect();
        } else if (!changed.isEmpty()) {
            // The painted picture is shown as it is and the shown one becomes the next backing, which
            // then lacks only this paint's area. A picture the widget still draws from is not painted
            // over: the next paint's painter takes a copy of it first.
            std::swap(shown_, backing);
            behind_ = area;
        }
    }
    // An empty paint area with matching pictures publishes nothing. Otherwise update(changed) asks
    // Qt for a paintEvent covering only that rectangle.
    if (changed.isEmpty()) return;
    auto self = shared_from_this();
    detail::RunOnGui([self, changed] {
        if (self->widget_) self->widget_->update(changed);
    });
}

// Null means the whole client area. The area is merged into dirty_ as a bounding box, so 0,0-10,10
// and 50,50-60,60 give 0,0-60,60.
void WindowSurface::Invalidate(const RECT* rect) {
    {
        std::lock_guard lock(mutex_);
        RECT all{0, 0, RectWidth(bounds_), RectHeight(bounds_)};
        dirty_ = Union(dirty_, rect ? *rect : all);
    }
    InvalidateWindow(hwnd_);
}

bool WindowSurface::HasDirty() const {
    std::lock_guard lock(mutex_);
    return !IsRectEmpty(dirty_);
}

void WindowSurface::SetLayeredPicture(const platform::Bitmap& picture, const POINT* position,
                                      std::uint8_t alpha) {
    // Premultiplied ARGB32 gives paintEvent one fixed format. The picture replaces shown_
    // directly, and layeredPicture_ makes EndPaint and BeginPaint leave shown_ alone from then on.
    QImage image = picture.Image().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    RECT b;
    {
        std::lock_guard lock(mutex_);
        shown_ = image;
        opacity_ = alpha;
        layeredPicture_ = true;
        b = bounds_;
    }
    // The new rectangle starts at position when one is given, else at the current corner, and
    // takes the picture's size. A 200x50 picture at (30,40) gives 30,40-230,90, while a null
    // picture keeps the current size.
    RECT want = b;
    if (position)
        want = RECT{position->x, position->y, position->x + RectWidth(b), position->y + RectHeight(b)};
    if (!image.isNull()) {
        want.right = want.left + image.width();
        want.bottom = want.top + image.height();
    }
    // bounds_ changes here without WM_MOVE or WM_SIZE; only NoteWindowBounds hears of it.
    if (!(want == b)) {
        NoteWindowBounds(hwnd_, want);
        std::lock_guard lock(mutex_);
        bounds_ = want;
    }
    auto self = shared_from_this();
    QRect r(want.left, want.top, std::max(1, RectWidth(want)), std::max(1, RectHeight(want)));
    // 255 maps to 1.0 and 128 to about 0.5.
    double opacity = alpha / 255.0;
    detail::RunOnGui([self, r, opacity] {
        if (!self->widget_) return;
        self->widget_->SetGeometryQuietly(r);
        self->widget_->setWindowOpacity(opacity);
        self->widget_->update();
    });
}

// Stored for Opacity() and applied to the widget as a fraction from 0 to 1.
void WindowSurface::SetOpacity(std::uint8_t alpha) {
    {
        std::lock_guard lock(mutex_);
        opacity_ = alpha;
    }
    auto self = shared_from_this();
    double opacity = alpha / 255.0;
    detail::RunOnGui([self, opacity] {
        if (self->widget_) self->widget_->setWindowOpacity(opacity);
    });
}

std::uint8_t WindowSurface::Opacity() const {
    std::lock_guard lock(mutex_);
    return opacity_;
}

// A null shape clears the mask. The region is copied, so the caller's region need not outlive the
// call.
void WindowSurface::SetShape(const QRegion* shape) {
    std::optional<QRegion> s;
    if (shape) s = *shape;
    {
        std::lock_guard lock(mutex_);
        shape_ = s;
    }
    auto self = shared_from_this();
    detail::RunOnGui([self, s] {
        if (!self->widget_) return;
        if (s) {
            self->widget_->setMask(*s);
        } else {
            self->widget_->clearMask();
        }
    });
}

std::optional<QRegion> WindowSurface::Shape() const {
    std::lock_guard lock(mutex_);
    return shape_;
}

void WindowSurface::SetIcon(const platform::Bitmap& icon) {
    // The QImage travels in the lambda, and the icon is built from it on the GUI thread.
    QImage image = icon.Image();
    auto self = shared_from_this();
    detail::RunOnGui([self, image] {
        if (self->widget_) self->widget_->setWindowIcon(QIcon(QPixmap::fromImage(image)));
    });
}

// Built from shown_ under the lock; for a layered window this is the picture last handed over.
platform::Bitmap WindowSurface::Picture() const {
    std::lock_guard lock(mutex_);
    return platform::Bitmap(shown_);
}

// Returns a QImage sharing shown_'s data. A later EndPaint swap replaces shown_ without changing
// the picture returned here.
QImage WindowSurface::ShownImage() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

RECT WindowSurface::Bounds() const {
    std::lock_guard lock(mutex_);
    return bounds_;
}

}  // namespace win
