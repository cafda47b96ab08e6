// The user at a box or menu on a thread of his own: the GUI thread's call comes back whether he
// answers or gives up, so that a test with a fault fails instead of waiting on the box for good.

#include "tests/support/modaluser.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <chrono>
#include <functional>

#include "platform/gui/menu.h"
#include "platform/gui/messagebox.h"
#include "platform/win/messages.h"
#include "tests/support/guipump.h"

namespace {

// The GUI application is the suite's own (displaytool_test.cpp).

// How long a user who never finds his answer looks before he gives up (he gives up in every case
// that uses it; nothing is asserted of the time).
constexpr auto kGivesUp = std::chrono::milliseconds(300);

TEST(ModalUser, TheGuiThreadComesBackWhetherTheUserAnswersOrGivesUp) {
    const win::HMENU menu = win::CreatePopupMenu();
    win::AppendMenu(menu, win::MF_STRING, 40001, L"刷新");
    auto box = [] { return win::MessageBox(nullptr, L"要保存么？", L"提示", win::MB_OKCANCEL); };
    auto never = [](QWidget*) { return false; };
    const struct {
        const char* what;
        std::function<int()> show;
        std::function<bool(QWidget*)> act;
        bool answered;
        int result;
    } cases[] = {
        {"box answered", box, [](QWidget* open) { return testgui::PressBoxButton(open, QMessageBox::Ok); },
         true, win::IDOK},
        {"box never answered", box, never, false, win::IDCANCEL},
        // Closing the first shows the second: both are closed before the call comes back.
        {"box after box never answered",
         [box] {
             const int first = box();
             return first == win::IDCANCEL ? box() : -1;
         },
         never, false, win::IDCANCEL},
        {"menu never answered",
         [menu] { return win::TrackPopupMenu(menu, win::TPM_RETURNCMD, 300, 300, 0, nullptr, nullptr); },
         never, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<bool> answered{!c.answered};
        testgui::ModalUser user([&](testgui::ModalUser& self) {
            answered = self.Answer(c.act, c.answered ? testsupport::kWaitLimit : kGivesUp);
        });
        const int result = c.show();
        user.Join();
        EXPECT_EQ(answered.load(), c.answered);
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(testgui::PumpUntil([] {
            return QApplication::activeModalWidget() == nullptr &&
                   QApplication::activePopupWidget() == nullptr;
        }));
    }
    win::DestroyMenu(menu);
}

// A box or menu that nobody answers at all fails its case and is closed, instead of holding the
// GUI thread until ctest ends the suite.
TEST(UnansweredBox, FailsTheCaseAndIsClosed) {
    static const win::HMENU menu = win::CreatePopupMenu();
    win::AppendMenu(menu, win::MF_STRING, 40001, L"刷新");
    const struct {
        const char* what;
        std::function<int()> show;
        int result;
    } cases[] = {
        {"box", [] { return win::MessageBox(nullptr, L"无人回答", L"提示", win::MB_OKCANCEL); },
         win::IDCANCEL},
        {"menu", [] { return win::TrackPopupMenu(menu, win::TPM_RETURNCMD, 300, 300, 0, nullptr, nullptr); },
         0},
    };
    // The guard's limit is cut short here; nothing is asserted of the time.
    const auto before = testgui::SetUnansweredBoxLimit(kGivesUp);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        static std::function<int()> show;
        static int result;
        show = c.show;
        result = -1;
        EXPECT_NONFATAL_FAILURE(result = show(), "is closed unanswered");
        EXPECT_EQ(result, c.result);
    }
    testgui::SetUnansweredBoxLimit(before);
    win::DestroyMenu(menu);
}

}  // namespace
