#include "tests/support/modaluser.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMenu>

#include "platform/gui/guiapplication.h"

namespace testgui {

namespace {

enum LookState { kIdle, kLooking, kDone };

// One answer's looks at the GUI thread. `live` ends with the answer: a look still queued then
// does nothing, so that it never runs after the test's frame is gone.
struct Look {
    std::atomic<int> state{kIdle};
    std::atomic<bool> live{true};
    std::function<bool(QWidget*)> act;
};

// GUI thread: what a user would act on, the popup menu first (it lies over any box).
QWidget* OpenOnGui() {
    if (QWidget* popup = QApplication::activePopupWidget()) return popup;
    return QApplication::activeModalWidget();
}

// Queues one look unless one is under way; none is waited for. True once a look acted.
bool LookOnce(const std::shared_ptr<Look>& look, const std::shared_ptr<std::atomic<bool>>& back) {
    int idle = kIdle;
    if (look->state.compare_exchange_strong(idle, kLooking)) {
        win::detail::RunOnGui([look, back] {
            QWidget* open = look->live && !*back ? OpenOnGui() : nullptr;
            look->state = open != nullptr && look->act(open) ? kDone : kIdle;
        });
    }
    return look->state == kDone;
}

}  // namespace

ModalUser::ModalUser(std::function<void(ModalUser&)> body) {
    thread_ = std::thread([this, body = std::move(body)] { Run(body); });
}

ModalUser::~ModalUser() {
    Join();
}

void ModalUser::Run(const std::function<void(ModalUser&)>& body) {
    body(*this);
    if (!gaveUp_) return;
    // The user gave up: whatever is open is closed until the GUI thread's call came back. Bounded
    // too, for a GUI thread held by something no box explains.
    auto look = std::make_shared<Look>();
    look->act = CloseUnanswered;
    testsupport::WaitFor([&] {
        // One closed: looked again, as closing it may show the next.
        if (LookOnce(look, back_)) look->state = kIdle;
        return back_->load();
    });
    look->live = false;
}

bool ModalUser::Answer(std::function<bool(QWidget* open)> act, std::chrono::milliseconds limit) {
    auto look = std::make_shared<Look>();
    look->act = std::move(act);
    const bool answered = testsupport::WaitFor([&] { return LookOnce(look, back_); }, limit);
    look->live = false;
    if (!answered) gaveUp_ = true;
    return answered;
}

void ModalUser::Join() {
    *back_ = true;
    if (thread_.joinable()) thread_.join();
}

bool PressBoxButton(QWidget* open, QMessageBox::StandardButton which) {
    auto* box = qobject_cast<QMessageBox*>(open);
    QAbstractButton* button = box != nullptr ? box->button(which) : nullptr;
    if (button == nullptr) return false;
    button->click();
    return true;
}

bool CloseUnanswered(QWidget* open) {
    if (open == nullptr) return false;
    if (auto* dialog = qobject_cast<QDialog*>(open)) {
        dialog->reject();
    } else {
        open->close();
    }
    return true;
}

}  // namespace testgui
