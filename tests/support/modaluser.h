#pragma once
// The user at a box, dialog or menu, on a thread of his own, while the GUI thread waits in the call
// that showed it (a click that asks, a focus that moves on). Whatever becomes of his answer, the
// call comes back: once an answer gave up, every box, dialog or menu then open is closed unanswered
// until the GUI thread is back, so that a fault fails the test at its checks instead of leaving the
// GUI thread in the box's loop for good (and the test's join behind it).
//
//     testgui::ModalUser user([&](testgui::ModalUser& self) {
//         EXPECT_TRUE(self.Answer([](QWidget* open) { return PressOk(open); }));
//     });
//     const bool clicked = ClickOn(button);  // shows the box
//     user.Join();
//
// Thread rules: the body runs on the user's thread and must not wait for the GUI thread (the GUI
// thread may be waiting for it, in Join); Answer's looks are queued to the GUI thread one at a time
// and never waited for. Join is called on the GUI thread once the call returned; after it no look
// of this user runs, so a look may use what the test's frame holds.

#include <QMessageBox>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "tests/support/waitfor.h"

namespace testgui {

class ModalUser {
public:
    explicit ModalUser(std::function<void(ModalUser&)> body);
    ~ModalUser();  // joins when the test did not (an assertion that returned early)
    ModalUser(const ModalUser&) = delete;
    ModalUser& operator=(const ModalUser&) = delete;

    // User's thread: runs act on the GUI thread with what is open there (the popup menu, else the
    // modal box or dialog) until act says it answered, or `limit` went by (false: given up).
    bool Answer(std::function<bool(QWidget* open)> act,
                std::chrono::milliseconds limit = testsupport::kWaitLimit);

    // User's thread: he gives up without answering (a wait of his failed). Whatever is open then is
    // closed, as after an answer that gave up.
    void GiveUp() { gaveUp_ = true; }

    // GUI thread, once the call that showed the box returned: the user stops and is joined.
    void Join();

private:
    void Run(const std::function<void(ModalUser&)>& body);

    std::shared_ptr<std::atomic<bool>> back_ = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> gaveUp_{false};
    std::thread thread_;  // last: started once the rest is there
};

// What a user does with what is open on the GUI thread: presses the box's button, or closes the
// box, dialog or menu unanswered. True when there was something of that kind to act on.
bool PressBoxButton(QWidget* open, QMessageBox::StandardButton which);
bool CloseUnanswered(QWidget* open);

}  // namespace testgui
