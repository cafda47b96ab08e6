#include "platform/gui/dragloop.h"

#include <QLabel>
#include <QPixmap>
#include <memory>

#include "platform/gui/guiapplication.h"
#include "platform/gui/input.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"

namespace win {

namespace {

// The picture under the pointer: a top-level window that never takes the mouse or the focus.
class DragImage {
public:
    explicit DragImage(const platform::Bitmap& image) {
        if (image.IsNull()) return;
        const QImage picture = image.Image();
        half_ = POINT{picture.width() / 2, picture.height() / 2};
        detail::RunOnGuiAndWait([&] {
            label_ = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                             Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
            label_->setAttribute(Qt::WA_TranslucentBackground);
            label_->setAttribute(Qt::WA_ShowWithoutActivating);
            label_->setAttribute(Qt::WA_TransparentForMouseEvents);
            label_->setPixmap(QPixmap::fromImage(picture));
            label_->resize(picture.size());
        });
    }
    ~DragImage() {
        QLabel* label = label_;
        if (label) detail::RunOnGuiAndWait([label] { delete label; });
    }
    // Centres the picture on a point of the screen.
    void MoveTo(POINT screen) {
        QLabel* label = label_;
        if (!label) return;
        const int x = screen.x - half_.x, y = screen.y - half_.y;
        detail::RunOnGui([label, x, y] {
            label->move(x, y);
            if (!label->isVisible()) label->show();
        });
    }

private:
    QLabel* label_ = nullptr;
    POINT half_;
};

POINT ClientPoint(LPARAM lParam) {
    return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

}  // namespace

bool DoDragLoop(HWND hwnd, const platform::Bitmap& image, POINT* releasedAt) {
    if (!IsWindow(hwnd)) return false;
    DragImage picture(image);
    for (;;) {
        MSG msg;
        if (GetMessage(&msg, nullptr, 0, 0) == 0) {
            PostQuitMessage(int(msg.wParam));
            return false;
        }
        if (msg.hwnd == hwnd && msg.message == WM_MOUSEMOVE) {
            POINT screen = ClientPoint(msg.lParam);
            ClientToScreen(hwnd, &screen);
            picture.MoveTo(screen);
            continue;
        }
        if (msg.hwnd == hwnd && msg.message == WM_LBUTTONUP) {
            if (releasedAt) *releasedAt = ClientPoint(msg.lParam);
            return true;
        }
        // Without the capture the release may come to no window of the process (the pointer is
        // over another program), and the drag would wait for it for good: it ends here instead.
        if (msg.hwnd == hwnd && msg.message == WM_CAPTURECHANGED && GetCapture() != hwnd) {
            DispatchMessage(&msg);
            return false;
        }
        DispatchMessage(&msg);
        if (!IsWindow(hwnd)) return false;
    }
}

}  // namespace win
