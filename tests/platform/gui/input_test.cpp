/*
 * Checks that Qt keyboard and mouse events injected into a window arrive as the right messages,
 * with the right wParam and lParam bits and key-table state. It also covers capture, cursor shape
 * and clipping, input taken into a full queue, and the drag loop ending. The Input fixture creates
 * a recording window and waits until its Qt widget is visible. It then clears the log, so each
 * test counts only the input it injects. Received pumps until enough input messages arrive or the
 * pump's limit passes, so a missing message fails an expectation instead of hanging.
 */
#include <gtest/gtest.h>

#include <QCursor>
#include <QWidget>
#include <atomic>
#include <thread>

#include "guitest.h"
#include "platform/gui/cursor.h"
#include "platform/gui/dragloop.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "platform/gui/testhooks.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "platform/win/messagewait.h"
#include "tests/support/displaytool.h"
#include "tests/support/waitfor.h"

namespace {

using namespace win;
using guitest::Seen;
using testgui::PumpUntil;

// Keysyms passed to InjectKey to say which side's key went down. The Shift test shows kXkShiftL
// setting VK_LSHIFT and leaving VK_RSHIFT up.
constexpr uint32_t kXkShiftL = 0xFFE1, kXkControlR = 0xFFE4, kXkAltL = 0xFFE9;

// Inclusive ranges of keyboard and mouse messages; everything else the recorder logs is filtered
// out before comparing.
bool IsInput(UINT m) {
    return (m >= WM_KEYDOWN && m <= WM_SYSCHAR) || (m >= WM_MOUSEMOVE && m <= WM_MOUSEHWHEEL);
}

// Injects through the window's Qt window and returns the input messages the window received.
class Input : public ::testing::Test {
protected:
    void SetUp() override {
        // The pointer stays off the window, so only injected input reaches it.
        QCursor::setPos(1900, 1060);
        hwnd_ = guitest::CreateRecordingWindow(L"input", 100, 100, 200, 150);
        ShowWindow(hwnd_, SW_SHOW);
        // Injection goes through the window's widget, so it must exist and be shown before any
        // test injects.
        ASSERT_TRUE(PumpUntil([&] { return hooks::WidgetOf(hwnd_) && hooks::WidgetOf(hwnd_)->isVisible(); }));
        guitest::SeenBy(hwnd_).clear();
    }
    void TearDown() override { DestroyWindow(hwnd_); }

    // Returns whatever has arrived once the pump gives up, so a short vector makes the caller's
    // comparison fail.
    std::vector<Seen> Received(size_t count) {
        PumpUntil([&] { return Inputs().size() >= count; });
        return Inputs();
    }
    std::vector<Seen> Inputs() {
        std::vector<Seen> out;
        for (const auto& s : guitest::SeenBy(hwnd_))
            if (IsInput(s.msg)) out.push_back(s);
        return out;
    }
    // A keysym of 0 is for keys without a left or right side.
    void Key(bool down, int qtKey, Qt::KeyboardModifiers mods, const char* text, uint32_t keysym = 0) {
        hooks::InjectKey(hwnd_, down, qtKey, mods, QString::fromUtf8(text), keysym);
    }
    HWND hwnd_ = nullptr;
};

// Drops lParam so expected sequences can be written as message and wParam pairs.
struct Msg {
    UINT msg;
    WPARAM wParam;
};

std::vector<Msg> Simple(const std::vector<Seen>& seen) {
    std::vector<Msg> out;
    for (const auto& s : seen) out.push_back({s.msg, s.wParam});
    return out;
}

bool operator==(const Msg& a, const Msg& b) {
    return a.msg == b.msg && a.wParam == b.wParam;
}
// Prints in hex so a failure shows message numbers as the headers define them.
std::ostream& operator<<(std::ostream& o, const Msg& m) {
    return o << std::hex << m.msg << ":" << m.wParam;
}

TEST_F(Input, KeysBecomeVirtualKeyMessagesWithCharacters) {
    Key(true, Qt::Key_A, Qt::NoModifier, "a");
    Key(false, Qt::Key_A, Qt::NoModifier, "a");
    // One press and release with text "a" gives three messages: the virtual key is the uppercase
    // 'A', and only WM_CHAR carries the typed 'a'.
    EXPECT_EQ(Simple(Received(3)), (std::vector<Msg>{{WM_KEYDOWN, 'A'}, {WM_CHAR, 'a'}, {WM_KEYUP, 'A'}}));
    // Indices 0 and 2 are the down and up messages; bit 31 of lParam is the transition flag.
    std::vector<Seen> seen = Inputs();
    EXPECT_EQ(uint32_t(seen[0].lParam) >> 31, 0u);  // pressed
    EXPECT_EQ(uint32_t(seen[2].lParam) >> 31, 1u);  // released
}

// Shift with '=' typed as '+' gives the key's VK_OEM_PLUS, not a code for '+'. Shift sets the
// generic entry and the left-sided one only.
TEST_F(Input, ShiftEqualsGivesOemPlusWithTheSidedAndGenericShift) {
    Key(true, Qt::Key_Shift, Qt::ShiftModifier, "", kXkShiftL);
    Key(true, Qt::Key_Plus, Qt::ShiftModifier, "+");
    auto seen = Simple(Received(3));
    EXPECT_EQ(seen, (std::vector<Msg>{{WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, VK_OEM_PLUS}, {WM_CHAR, '+'}}));
    // A negative key state means the high bit is set, that is, the key is down.
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    EXPECT_LT(GetKeyState(VK_LSHIFT), 0);
    EXPECT_GE(GetKeyState(VK_RSHIFT), 0);
    // The table reads the same from any thread, as the key-poll thread reads it.
    short fromWorker = 0;
    std::thread([&] { fromWorker = GetAsyncKeyState(VK_SHIFT); }).join();
    EXPECT_LT(fromWorker, 0);
    Key(false, Qt::Key_Plus, Qt::ShiftModifier, "+");
    Key(false, Qt::Key_Shift, Qt::NoModifier, "", kXkShiftL);
    // Five inputs in all: the three above plus the two key-ups. Both keys must then read as up.
    Received(5);
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    EXPECT_GE(GetKeyState(VK_OEM_PLUS), 0);
}

TEST_F(Input, ControlLettersGiveControlCharactersAndAltGivesSystemKeys) {
    Key(true, Qt::Key_Control, Qt::ControlModifier, "", kXkControlR);
    // The text "\x16" is the control character 22 that Ctrl+V produces, which is expected as
    // WM_CHAR 22.
    Key(true, Qt::Key_V, Qt::ControlModifier, "\x16");
    Key(false, Qt::Key_V, Qt::ControlModifier, "\x16");
    Key(false, Qt::Key_Control, Qt::NoModifier, "", kXkControlR);
    auto seen = Simple(Received(5));
    EXPECT_EQ(seen, (std::vector<Msg>{{WM_KEYDOWN, VK_CONTROL},
                                      {WM_KEYDOWN, 'V'},
                                      {WM_CHAR, 22},
                                      {WM_KEYUP, 'V'},
                                      {WM_KEYUP, VK_CONTROL}}));
    // Cleared so the next Received(5) counts only the Alt sequence.
    guitest::SeenBy(hwnd_).clear();

    Key(true, Qt::Key_Alt, Qt::AltModifier, "", kXkAltL);
    Key(true, Qt::Key_F, Qt::AltModifier, "f");
    Key(false, Qt::Key_F, Qt::AltModifier, "f");
    Key(false, Qt::Key_Alt, Qt::NoModifier, "", kXkAltL);
    seen = Simple(Received(5));
    EXPECT_EQ(seen, (std::vector<Msg>{{WM_SYSKEYDOWN, VK_MENU},
                                      {WM_SYSKEYDOWN, 'F'},
                                      {WM_SYSCHAR, 'f'},
                                      {WM_SYSKEYUP, 'F'},
                                      {WM_SYSKEYUP, VK_MENU}}));
    // Index 1 is the WM_SYSKEYDOWN for 'F'; bit 29 of lParam is its context flag.
    EXPECT_EQ(uint32_t(Inputs()[1].lParam) & (1u << 29), 1u << 29);  // Alt held
}

// Keypad keys map to numpad codes. Shifted symbols map to the key that types them, for example
// Exclam to '1' and Underscore to VK_OEM_MINUS. A keysym picks the sided code, sided is 0 for keys
// without sides, and an unknown key gives 0.
TEST(Keys, QtKeysMapToTheVirtualKeysOfTheKeyTable) {
    struct Case {
        int qtKey;
        bool keypad;
        uint32_t keysym;
        int vk;
        int sided;
    } cases[] = {
        {Qt::Key_0, false, 0, '0', 0},
        {Qt::Key_9, false, 0, '9', 0},
        {Qt::Key_Exclam, false, 0, '1', 0},
        {Qt::Key_5, true, 0, VK_NUMPAD0 + 5, 0},
        {Qt::Key_Plus, true, 0, VK_ADD, 0},
        {Qt::Key_Minus, true, 0, VK_SUBTRACT, 0},
        {Qt::Key_Slash, true, 0, VK_DIVIDE, 0},
        {Qt::Key_Z, false, 0, 'Z', 0},
        {Qt::Key_Backspace, false, 0, VK_BACK, 0},
        {Qt::Key_Tab, false, 0, VK_TAB, 0},
        {Qt::Key_Return, false, 0, VK_RETURN, 0},
        {Qt::Key_CapsLock, false, 0, VK_CAPITAL, 0},
        {Qt::Key_Space, false, 0, VK_SPACE, 0},
        {Qt::Key_Left, false, 0, VK_LEFT, 0},
        {Qt::Key_Down, false, 0, VK_DOWN, 0},
        {Qt::Key_F5, false, 0, VK_F1 + 4, 0},
        {Qt::Key_F12, false, 0, VK_F1 + 11, 0},
        {Qt::Key_Semicolon, false, 0, VK_OEM_1, 0},
        {Qt::Key_Equal, false, 0, VK_OEM_PLUS, 0},
        {Qt::Key_Comma, false, 0, VK_OEM_COMMA, 0},
        {Qt::Key_Underscore, false, 0, VK_OEM_MINUS, 0},
        {Qt::Key_Period, false, 0, VK_OEM_PERIOD, 0},
        {Qt::Key_Question, false, 0, VK_OEM_2, 0},
        {Qt::Key_QuoteLeft, false, 0, VK_OEM_3, 0},
        {Qt::Key_BracketLeft, false, 0, VK_OEM_4, 0},
        {Qt::Key_Backslash, false, 0, VK_OEM_5, 0},
        {Qt::Key_BraceRight, false, 0, VK_OEM_6, 0},
        {Qt::Key_Apostrophe, false, 0, VK_OEM_7, 0},
        {Qt::Key_Shift, false, 0xFFE2, VK_SHIFT, VK_RSHIFT},
        {Qt::Key_Control, false, 0xFFE3, VK_CONTROL, VK_LCONTROL},
        {Qt::Key_Alt, false, 0xFFEA, VK_MENU, VK_RMENU},
        {Qt::Key_Escape, false, 0, VK_ESCAPE, 0},
        {Qt::Key_unknown, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Starting at -1 makes a case fail when the function leaves sided unwritten.
        int sided = -1;
        EXPECT_EQ(VirtualKeyFromQt(c.qtKey, c.keypad, c.keysym, &sided), c.vk) << std::hex << c.qtKey;
        EXPECT_EQ(sided, c.sided) << std::hex << c.qtKey;
    }
}

// Positions are client coordinates, and wParam's low word holds the buttons and modifiers down
// after the event. A release therefore reports 0, and the move with Control held reports
// MK_CONTROL.
TEST_F(Input, MouseBecomesClientCoordinateMessages) {
    hooks::InjectMouse(hwnd_, QEvent::MouseMove, {10, 20}, Qt::NoButton, Qt::NoButton);
    hooks::InjectMouse(hwnd_, QEvent::MouseButtonPress, {11, 21}, Qt::LeftButton, Qt::LeftButton);
    hooks::InjectMouse(hwnd_, QEvent::MouseMove, {12, 22}, Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    hooks::InjectMouse(hwnd_, QEvent::MouseButtonRelease, {13, 23}, Qt::LeftButton, Qt::NoButton);
    hooks::InjectMouse(hwnd_, QEvent::MouseButtonPress, {14, 24}, Qt::RightButton, Qt::RightButton);
    hooks::InjectMouse(hwnd_, QEvent::MouseButtonRelease, {15, 25}, Qt::RightButton, Qt::NoButton);
    hooks::InjectMouse(hwnd_, QEvent::MouseButtonDblClick, {16, 26}, Qt::LeftButton, Qt::LeftButton);
    hooks::InjectWheel(hwnd_, {17, 27}, -120);
    auto seen = Received(8);
    ASSERT_EQ(seen.size(), 8u);
    struct Want {
        UINT msg;
        WPARAM keys;
        int x, y;
    } want[] = {
        {WM_MOUSEMOVE, 0, 10, 20},
        {WM_LBUTTONDOWN, MK_LBUTTON, 11, 21},
        {WM_MOUSEMOVE, MK_LBUTTON | MK_CONTROL, 12, 22},
        {WM_LBUTTONUP, 0, 13, 23},
        {WM_RBUTTONDOWN, MK_RBUTTON, 14, 24},
        {WM_RBUTTONUP, 0, 15, 25},
        {WM_LBUTTONDBLCLK, MK_LBUTTON, 16, 26},
        {WM_MOUSEWHEEL, 0, 100 + 17, 100 + 27},  // the wheel carries screen coordinates
    };
    // The low 16 bits of wParam are compared because the wheel message keeps its delta in the high
    // word. The popup sits at (100,100), so the wheel's client point (17,27) reads as (117,127).
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(seen[i].msg, want[i].msg) << i;
        EXPECT_EQ(seen[i].wParam & 0xFFFF, want[i].keys) << i;
        EXPECT_EQ(GET_X_LPARAM(seen[i].lParam), want[i].x) << i;
        EXPECT_EQ(GET_Y_LPARAM(seen[i].lParam), want[i].y) << i;
    }
    // The short cast recovers the sign of the wheel delta.
    EXPECT_EQ(short(HIWORD(seen[7].wParam)), -120);
}

// A queue kept full by posts from elsewhere (a device reporting without pause, another process)
// still takes the user's input, and a paced loop finds it ahead of that backlog, which stays as it
// was. Refused with the posts, a click was lost; behind them, it waited for every one.
TEST_F(Input, InputIsTakenIntoAFullQueueAndFoundAheadOfThePosts) {
    constexpr UINT kReport = WM_USER + 7;
    size_t posted = 0;
    while (PostMessage(hwnd_, kReport, posted, 0)) ++posted;
    ASSERT_GT(posted, 0u);
    hooks::InjectMouse(hwnd_, QEvent::MouseButtonPress, {11, 21}, Qt::LeftButton, Qt::LeftButton);
    hooks::InjectMouse(hwnd_, QEvent::MouseButtonRelease, {13, 23}, Qt::LeftButton, Qt::NoButton);
    std::vector<Msg> found;
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kWaitLimit;
    // Runs until both button messages are found or the shared wait limit passes. TakeDisplayInput
    // brings pending display input into the queue, and PeekInputMessage takes only input messages.
    while (found.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        TakeDisplayInput();
        MSG msg;
        while (PeekInputMessage(&msg)) {
            EXPECT_EQ(msg.hwnd, hwnd_);
            found.push_back({msg.message, msg.wParam & 0xFFFF});
        }
    }
    EXPECT_EQ(found, (std::vector<Msg>{{WM_LBUTTONDOWN, MK_LBUTTON}, {WM_LBUTTONUP, 0}}));
    size_t left = 0;
    MSG msg;
    // The posts must all still be there, in order: wParam runs 0 to posted-1 with none lost or
    // reordered.
    while (PeekMessage(&msg, hwnd_, kReport, kReport, PM_REMOVE)) {
        ASSERT_EQ(msg.wParam, left);
        ++left;
    }
    EXPECT_EQ(left, posted);
}

TEST_F(Input, CaptureCursorShapesAndConfinement) {
    // SetCapture returns the previous capture window, which is none at the start.
    EXPECT_EQ(SetCapture(hwnd_), nullptr);
    EXPECT_EQ(GetCapture(), hwnd_);
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), nullptr);
    bool changed = false;
    // WM_CAPTURECHANGED from the release is only seen once the queue is pumped.
    PumpUntil([&] {
        for (const auto& s : guitest::SeenBy(hwnd_))
            if (s.msg == WM_CAPTURECHANGED) changed = true;
        return changed;
    });
    EXPECT_TRUE(changed);

    HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
    HCURSOR wait = LoadCursor(nullptr, IDC_WAIT);
    ASSERT_NE(wait, nullptr);
    // An id that is not a system cursor gives no cursor.
    EXPECT_EQ(LoadCursor(nullptr, 12345), nullptr);
    // SetCursor returns the previous cursor, the arrow at the start.
    EXPECT_EQ(SetCursor(wait), arrow);
    ASSERT_TRUE(PumpUntil([&] { return hooks::WidgetOf(hwnd_)->cursor().shape() == Qt::WaitCursor; }));
    EXPECT_EQ(SetCursor(arrow), wait);
    // ShowCursor returns the new display count: 0 to -1 hides the cursor (blank shape), and back
    // to 0 shows the arrow.
    EXPECT_EQ(ShowCursor(false), -1);
    ASSERT_TRUE(PumpUntil([&] { return hooks::WidgetOf(hwnd_)->cursor().shape() == Qt::BlankCursor; }));
    EXPECT_EQ(ShowCursor(true), 0);
    ASSERT_TRUE(PumpUntil([&] { return hooks::WidgetOf(hwnd_)->cursor().shape() == Qt::ArrowCursor; }));

    RECT clip{120, 120, 180, 160};
    ClipCursor(&clip);
    // The clip rectangle's right and bottom edges are exclusive, so (400,10) is clamped to
    // (179,120): x to 180-1 and y up to the top edge 120.
    SetCursorPos(400, 10);
    POINT p;
    ASSERT_TRUE(PumpUntil([&] { return QCursor::pos() == QPoint(179, 120); }));
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p.x, 179);
    EXPECT_EQ(p.y, 120);
    RECT got;
    EXPECT_TRUE(GetClipCursor(&got));
    ClipCursor(nullptr);
    // With the clip removed, GetClipCursor reports that none is in effect.
    EXPECT_FALSE(GetClipCursor(&got));
}

// A drag out of the tool bar: the picture follows the pointer until the left button goes up,
// also outside the window and while another window of the thread closes; the button is up in
// the key table afterwards. When the window loses the mouse meanwhile (a box came up over it, a
// handler released it), the release may come to no window of the process, so the drag ends
// there, dropping nothing, instead of waiting for a release it would never see. Real pointer
// moves and buttons through the display.
TEST_F(Input, ADragEndsAtTheReleaseOrWhenItsWindowLosesTheMouse) {
    // Runs once with a release outside the window and once with capture lost before the release.
    for (const bool loseCapture : {false, true}) {
        SCOPED_TRACE(loseCapture ? "capture lost during the drag" : "released outside the window");
        guitest::SeenBy(hwnd_).clear();
        HWND other = guitest::CreateRecordingWindow(L"other", 500, 100, 100, 100);
        ShowWindow(other, SW_SHOW);
        // A real press at (150,150) on screen lands inside the window, which spans 100 to 300 by
        // 100 to 250.
        ASSERT_TRUE(testgui::RunDisplayTool({"xdotool", "mousemove", "150", "150", "mousedown", "1"}));
        ASSERT_TRUE(PumpUntil([&] {
            for (const auto& s : guitest::SeenBy(hwnd_))
                if (s.msg == WM_LBUTTONDOWN) return true;
            return false;
        }));
        SetCapture(hwnd_);
        std::atomic<bool> ended{false}, forced{false};
        // Plays the user while the main thread sits in the blocking drag loop. Closing the other
        // window checks that the loop still dispatches other windows' messages.
        std::thread user([&] {
            PostMessage(other, WM_CLOSE, 0, 0);
            testgui::RunDisplayTool({"xdotool", "mousemove", "700", "500"});
            if (loseCapture) ReleaseCapture();
            testgui::RunDisplayTool({"xdotool", "mouseup", "1"});
            // A drag still running here waited for a release it never got: end it for the case.
            if (!testsupport::WaitFor([&] { return ended.load(); })) {
                forced = true;
                PostMessage(hwnd_, WM_LBUTTONUP, 0, 0);
            }
        });
        POINT at{-1, -1};
        // Returns whether something was dropped and writes the drop point into at.
        const bool dropped = DoDragLoop(hwnd_, platform::Bitmap(20, 20), &at);
        // Set once the loop returns, so the helper thread's wait ends early and it posts no forced
        // release.
        ended = true;
        user.join();
        EXPECT_FALSE(forced.load()) << "the drag outlived the release";
        // The other window is gone only if the loop dispatched its WM_CLOSE.
        EXPECT_FALSE(IsWindow(other));
        if (loseCapture) {
            EXPECT_FALSE(dropped);
        } else {
            EXPECT_TRUE(dropped);
            // The release at screen (700,500), minus the window origin (100,100), gives client
            // (600,400).
            EXPECT_EQ(at.x, 600);
            EXPECT_EQ(at.y, 400);
            EXPECT_GE(GetKeyState(VK_LBUTTON), 0);
        }
        // Capture is released here in case the loop left it, so the next run starts clean.
        ReleaseCapture();
    }
}

}  // namespace
