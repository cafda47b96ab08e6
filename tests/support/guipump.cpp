/*
 * Gives GUI suites the application for the whole run and two bounded waits. GuiEnvironment creates
 * the application in SetUp and installs an event filter that arms a single-shot timer on each
 * dialog or menu shown; when that timer fires on a window still visible, the case fails and the
 * window is closed. PumpUntil and ServeModalUntil each start a ticker thread that posts WM_NULL to
 * the calling thread. That wakes the loop, so done() and the deadline are checked even when no
 * message comes. The ticker is stopped and joined before returning, because it captures locals by
 * reference.
 */
#include "tests/support/guipump.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <thread>

#include "platform/gui/guiapplication.h"
#include "platform/win/message.h"
#include "platform/win/types.h"

namespace testgui {

namespace {

// Atomic, so the limit can be set from any thread; it is read when a timer starts, so a change
// affects only windows shown afterwards.
std::atomic<std::chrono::milliseconds::rep> g_unansweredLimit{kUnansweredBoxLimit.count()};

// Watches every box, dialog and menu shown on the GUI thread: a timer of its own, which goes with
// it, fires when it is still open at the limit. Nothing runs while none is open.
class UnansweredBoxGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter always returns false, so every Show event still reaches its widget. It acts
        // only for a top-level QDialog (a QMessageBox is one) or QMenu.
        if (event->type() != QEvent::Show) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr || !widget->isWindow() ||
            (qobject_cast<QDialog*>(widget) == nullptr && qobject_cast<QMenu*>(widget) == nullptr))
            return false;
        // The timer is a child of the widget, and the widget is the connection's context, so
        // destroying the widget also removes the timer before it can fire. Each show arms a new
        // timer.
        auto* timer = new QTimer(widget);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, widget, [widget, timer] {
            timer->deleteLater();
            // Hidden by then means it was answered: no failure.
            if (!widget->isVisible()) return;
            QString text = widget->windowTitle();
            if (auto* box = qobject_cast<QMessageBox*>(widget)) text += QStringLiteral(": ") + box->text();
            ADD_FAILURE() << "a box, dialog or menu was left open, and is closed unanswered: "
                          << text.toStdString();
            if (auto* dialog = qobject_cast<QDialog*>(widget)) {
                // reject makes the dialog's own loop return, so the call that showed it comes
                // back.
                dialog->reject();
            } else {
                widget->close();
            }
        });
        timer->start(std::chrono::milliseconds(g_unansweredLimit.load()));
        return false;
    }
};

}  // namespace

std::chrono::milliseconds SetUnansweredBoxLimit(std::chrono::milliseconds limit) {
    return std::chrono::milliseconds(g_unansweredLimit.exchange(limit.count()));
}

GuiEnvironment::GuiEnvironment(std::string programName, std::function<void()> afterStart,
                               std::function<void()> beforeEnd)
    : name_(std::move(programName)), afterStart_(std::move(afterStart)), beforeEnd_(std::move(beforeEnd)) {
    // argv_[0] points into name_, which must live and stay unchanged as long as the application;
    // argv_[1] stays null to end the list, with argc_ at 1.
    argv_[0] = name_.data();
}

GuiEnvironment::~GuiEnvironment() = default;

void GuiEnvironment::SetUp() {
    app_ = std::make_unique<win::GuiApplication>(argc_, argv_);
    // The guard is a child of qApp and goes with it when app_ is reset.
    qApp->installEventFilter(new UnansweredBoxGuard(qApp));
    if (afterStart_) afterStart_();
}

void GuiEnvironment::TearDown() {
    // beforeEnd runs before the reset, while the application still exists.
    if (beforeEnd_) beforeEnd_();
    app_.reset();
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return PumpUntil(done, limit, PumpOptions{});
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
               const PumpOptions& options) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + limit;
    // A ticker on real time wakes the loop now and then, so the condition and the deadline are
    // looked at even when no message comes.
    const win::DWORD self = win::GetCurrentThreadId();
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
        while (!stop) {
            // The ticker sleeps first, so its first WM_NULL comes 20 ms after the wait starts.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            win::PostThreadMessage(self, win::WM_NULL, 0, 0);
        }
    });
    // A condition that already holds returns at once, without taking a message.
    bool ok = done();
    while (!ok && clock::now() < deadline) {
        win::MSG m;
        // GetMessage returns 0 for WM_QUIT. Without onQuit, the quit is posted again with its exit
        // code so the caller's own loop still sees it, and the wait ends; with onQuit, the wait
        // goes on.
        if (win::GetMessage(&m, nullptr, 0, 0) == 0) {
            if (!options.onQuit) {
                win::PostQuitMessage(static_cast<int>(m.wParam));
                break;
            }
            options.onQuit(static_cast<int>(m.wParam));
        } else {
            win::DispatchMessage(&m);
        }
        if (options.afterMessage) options.afterMessage();
        ok = done();
    }
    // The ticker must be joined before the locals it references go away.
    stop = true;
    ticker.join();
    return ok;
}

bool ServeModalUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const win::DWORD self = win::GetCurrentThreadId();
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
        while (!stop) {
            // This ticker posts before it sleeps, so the first WM_NULL comes at once and then one
            // every 5 ms.
            win::PostThreadMessage(self, win::WM_NULL, 0, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The loop ends at done() or once the deadline has passed; done() is checked again afterwards,
    // so a condition that holds by then still counts.
    win::RunModalLoop([&] { return done() || std::chrono::steady_clock::now() > deadline; });
    stop = true;
    ticker.join();
    return done();
}

}  // namespace testgui
