// The key-mapping overlays of the real Player window against the simulated device: placing them by
// dragging from the key-edit tool bar, binding keys in their boxes, the conflicts between bindings,
// and the touches the key-poll thread sends for held keys.

#include <QApplication>

#include "platform/base/clock.h"
#include "platform/dui/uitesthooks.h"
#include "platform/gui/cursor.h"
#include "player/overlaycontrols.h"
#include "player/overlayregistry.h"
#include "player/overlays.h"
#include "surfacefixture.h"

namespace {

using namespace surfacetest;

dui::POINT Centre(const dui::RECT& r) {
    return dui::POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

class OverlaySession : public PlayerSession {
public:
    OverlaySession() : PlayerSession(180, 320) {
        EXPECT_TRUE(WaitPainted());
        overlays = &window->Overlays();
    }

    dui::CControlUI* Find(const wchar_t* name) { return window->GetPaintManager().FindControl(name); }

    // Opens the key-edit tool bar.
    void EditKeys() {
        ASSERT_TRUE(dui::hooks::ClickControl(hwnd, L"button_btn_edit"));
        Drain();
        ASSERT_TRUE(overlays->keyEditMode.load());
    }
    // Closes it: the overlays map keys from now on.
    void CloseToolbar() {
        ASSERT_TRUE(dui::hooks::ClickControl(hwnd, L"toolbar_close"));
        Drain();
    }

    // Presses on a tool bar button, moves and releases at `to`: the drag loop runs on the press and
    // takes the move and the release.
    void DragFrom(const wchar_t* button, dui::POINT to) {
        dui::CControlUI* source = Find(button);
        ASSERT_NE(source, nullptr);
        // The tool bar may have just been shown: the window lays it out on its next paint.
        ASSERT_TRUE(PumpUntil([&] { return !dui::IsRectEmpty(source->GetPos()); }));
        const dui::POINT from = Centre(source->GetPos());
        Mouse(QEvent::MouseButtonPress, from);
        Mouse(QEvent::MouseMove, dui::POINT{(from.x + to.x) / 2, (from.y + to.y) / 2});
        Mouse(QEvent::MouseMove, to);
        Mouse(QEvent::MouseButtonRelease, to);
        Drain();
        Drain();
    }

    // A key released in a key box, as the box's editor reports it.
    static void ReleaseKeyIn(CKeyCRichEditUI* box, int vk) {
        bool handled = false;
        box->MessageHandler(win::WM_KEYDOWN, dui::WPARAM(vk), 0, handled);
        EXPECT_TRUE(handled);
        box->MessageHandler(win::WM_KEYUP, dui::WPARAM(vk), 0, handled);
        EXPECT_TRUE(handled);
    }

    size_t ClickCount() {
        std::lock_guard<std::mutex> lock(OverlayLock());
        return overlays->clicks.size();
    }

    COverlayRegistry* overlays = nullptr;
};

// A drop on the picture places the overlay centred on the pointer and it keeps its relative place
// when the picture is resized; a drop over the tool bar, outside the picture, discards it.
TEST(KeyOverlays, DropOnThePicturePlacesTheOverlayAndItFollowsResizes) {
    OverlaySession s;
    s.EditKeys();
    const dui::RECT r = s.video->GetVideoRect();
    const dui::POINT target{r.left + dui::RectWidth(r) / 2, r.top + dui::RectHeight(r) / 3};
    s.DragFrom(L"button_shoot", target);
    ASSERT_NE(s.overlays->shoot, nullptr);
    CShootControl* shoot = s.overlays->shoot;
    EXPECT_TRUE(shoot->IsVisible());
    const dui::SIZE size = shoot->PartDesignSize();
    EXPECT_EQ(shoot->GetFixedXY(),
              (dui::SIZE{target.x - size.cx / 2 - r.left, target.y - size.cy / 2 - r.top}));
    // Its point is the middle of its picture, on the device.
    const dui::POINT expected = s.video->MapToDevice(target.x - size.cx / 2 + size.cx / 2 - 0,
                                                     target.y - size.cy / 2 + size.cy / 2 - 0);
    EXPECT_NEAR(shoot->touchPoint.x, expected.x, 1);
    EXPECT_NEAR(shoot->touchPoint.y, expected.y, 1);

    // The picture grows: the overlay stays at the same share of it.
    const float relX = shoot->RelX(), relY = shoot->RelY();
    win::RECT window;
    win::GetWindowRect(s.hwnd, &window);
    win::SetWindowPos(s.hwnd, nullptr, 0, 0, dui::RectWidth(window) - 100, dui::RectHeight(window) - 200,
                      win::SWP_NOMOVE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
    ASSERT_TRUE(PumpUntil([&] { return !(s.video->GetVideoRect() == r) && shoot->GetFixedXY().cx != 0; }));
    ASSERT_TRUE(PumpUntil([&] {
        const dui::RECT now = s.video->GetVideoRect();
        const dui::CContainerUI* layer = s.overlays->Layer();
        return layer->GetFixedWidth() == dui::RectWidth(now) &&
               layer->GetFixedHeight() == dui::RectHeight(now);
    }));
    const dui::RECT now = s.video->GetVideoRect();
    EXPECT_NEAR(shoot->GetFixedXY().cx, relX * dui::RectWidth(now), 1.0);
    EXPECT_NEAR(shoot->GetFixedXY().cy, relY * dui::RectHeight(now), 1.0);
    EXPECT_FLOAT_EQ(shoot->RelX(), relX);
    EXPECT_FLOAT_EQ(shoot->RelY(), relY);

    // Dropped on the tool bar, above the picture: nothing is placed.
    const int before = s.overlays->Layer()->GetCount();
    s.DragFrom(L"button_click", dui::POINT{now.left + 40, now.top - 10});
    EXPECT_EQ(s.ClickCount(), 0u);
    EXPECT_EQ(s.overlays->Pending(), nullptr);
    Drain();
    EXPECT_EQ(s.overlays->Layer()->GetCount(), before);
}

// The key a box binds is the key released in it, by name; keys without a name bind nothing.
TEST(KeyOverlays, KeyBoxBindsTheReleasedKeyByName) {
    OverlaySession s;
    s.EditKeys();
    const dui::RECT r = s.video->GetVideoRect();
    s.DragFrom(L"button_click", Centre(r));
    ASSERT_EQ(s.ClickCount(), 1u);
    CClickControl* click = s.overlays->clicks.front();
    CKeyCRichEditUI* box = click->Box();
    ASSERT_NE(box, nullptr);
    struct Case {
        int vk;
        const wchar_t* shown;  // null: the key binds nothing and the box keeps what it showed
    } cases[] = {
        {0x74, L"F5"},   {0x1B, nullptr},  {'Q', L"Q"},     {'7', L"7"},      {0x25, L"Left"},
        {0x26, L"Up"},   {0x27, L"Right"}, {0x28, L"Down"}, {0x20, L"Space"}, {0x10, L"Shift"},
        {0x11, L"Ctrl"}, {0x7B, L"F12"},   {0x0D, nullptr}, {0xBB, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vk);
        const std::wstring before = box->GetText();
        const int keyBefore = click->key;
        OverlaySession::ReleaseKeyIn(box, c.vk);
        if (c.shown) {
            EXPECT_EQ(box->GetText(), c.shown);
            EXPECT_EQ(click->key, c.vk);
        } else {
            EXPECT_EQ(box->GetText(), before);
            EXPECT_EQ(click->key, keyBefore);
        }
    }
}

// A key is bound to one place at most: one click overlay or one direction of the joystick.
TEST(KeyOverlays, BindingAKeyTakesItFromEveryOtherPlace) {
    OverlaySession s;
    s.EditKeys();
    const dui::RECT r = s.video->GetVideoRect();
    auto addClick = [&](int x, int y, int vk) {
        const size_t before = s.ClickCount();
        s.DragFrom(L"button_click", dui::POINT{r.left + x, r.top + y});
        EXPECT_EQ(s.ClickCount(), before + 1);
        if (s.ClickCount() != before + 1) return static_cast<CClickControl*>(nullptr);
        CClickControl* click = s.overlays->clicks.back();
        OverlaySession::ReleaseKeyIn(click->Box(), vk);
        return click;
    };
    CClickControl* w = addClick(20, 20, 'W');
    addClick(60, 20, 'J');
    CClickControl* k = addClick(100, 20, 'K');
    // A second click overlay bound to K takes K from the first.
    CClickControl* k2 = addClick(140, 20, 'K');
    std::vector<CClickControl*> list = s.overlays->clicks;
    EXPECT_EQ(std::count(list.begin(), list.end(), k), 0);
    EXPECT_EQ(std::count(list.begin(), list.end(), k2), 1);

    // A new joystick takes W, S, A and D: the click overlay on W goes.
    s.DragFrom(L"button_move_wnd", Centre(r));
    ASSERT_NE(s.overlays->move, nullptr);
    list = s.overlays->clicks;
    EXPECT_EQ(std::count(list.begin(), list.end(), w), 0);
    EXPECT_EQ(list.size(), 2u);
    CMoveControl* move = s.overlays->move;
    EXPECT_EQ(move->keySlots[CMoveControl::kUp].vk, 'W');
    EXPECT_EQ(move->keySlots[CMoveControl::kDown].vk, 'S');
    EXPECT_EQ(move->keySlots[CMoveControl::kLeft].vk, 'A');
    EXPECT_EQ(move->keySlots[CMoveControl::kRight].vk, 'D');
    // The box named "upkey" is up, "leftkey" down, "rightkey" left, "downkey" right.
    EXPECT_EQ(move->Box(CMoveControl::kUp)->GetName(), L"upkey");
    EXPECT_EQ(move->Box(CMoveControl::kDown)->GetName(), L"leftkey");
    EXPECT_EQ(move->Box(CMoveControl::kLeft)->GetName(), L"rightkey");
    EXPECT_EQ(move->Box(CMoveControl::kRight)->GetName(), L"downkey");
    EXPECT_EQ(move->Box(CMoveControl::kUp)->GetText(), L"W");

    // Binding J to the joystick's up: the click overlay on J goes, W leaves the joystick.
    OverlaySession::ReleaseKeyIn(move->Box(CMoveControl::kUp), 'J');
    EXPECT_EQ(s.ClickCount(), 1u);
    EXPECT_EQ(move->keySlots[CMoveControl::kUp].vk, 'J');
    // Binding S to its right clears S from down.
    OverlaySession::ReleaseKeyIn(move->Box(CMoveControl::kRight), 'S');
    EXPECT_EQ(move->keySlots[CMoveControl::kRight].vk, 'S');
    EXPECT_EQ(move->keySlots[CMoveControl::kDown].vk, -1);
    EXPECT_EQ(move->Box(CMoveControl::kDown)->GetText(), L"");

    // Binding A (the joystick's left) to a click overlay removes the whole joystick.
    addClick(180, 60, 'A');
    EXPECT_EQ(s.overlays->move, nullptr);

    // A click overlay left without a key goes when its box loses the focus.
    const size_t before = s.ClickCount();
    s.DragFrom(L"button_click", dui::POINT{r.left + 200, r.top + 100});
    EXPECT_EQ(s.ClickCount(), before + 1);
    s.video->SetFocus();
    Drain();
    EXPECT_EQ(s.ClickCount(), before);
}

// Held keys become touches on the poll thread's ticks (on the driven clock): the joystick finger
// goes down at the centre and moves towards the held direction; opposite keys cancel; a held click
// key touches its point on every tick, then lifts once.
TEST(KeyOverlays, HeldKeysBecomeTouchesOnEveryPollTick) {
    OverlaySession s;
    s.EditKeys();
    const dui::RECT r = s.video->GetVideoRect();
    s.DragFrom(L"button_move_wnd", Centre(r));
    ASSERT_NE(s.overlays->move, nullptr);
    s.DragFrom(L"button_click", dui::POINT{r.left + 30, r.top + 30});
    ASSERT_EQ(s.ClickCount(), 1u);
    CClickControl* click = s.overlays->clicks.front();
    OverlaySession::ReleaseKeyIn(click->Box(), 'K');
    s.CloseToolbar();
    ASSERT_TRUE(s.overlays->mappingActive.load());
    ASSERT_FALSE(s.overlays->keyEditMode.load());
    ASSERT_TRUE(s.WaitForeground());

    CMoveControl* move = s.overlays->move;
    const dui::POINT C = move->center;
    const dui::POINT U = move->keySlots[CMoveControl::kUp].target;
    const dui::POINT centre = s.video->MapToDevice(C.x, C.y);
    const dui::POINT clickPoint = click->touchPoint;

    platform::DriveClock();
    auto tick = [&] {
        const uint64_t steps = s.video->PollSteps();
        // Advance only once the poll thread sleeps: the step then runs on this advance.
        PumpUntil([] { return platform::ClockSleepers() > 0; });
        platform::AdvanceClock(15);
        ASSERT_TRUE(PumpUntil([&] { return s.video->PollSteps() > steps; }));
    };
    auto touches = [&] { return Touches(s.server->Snapshot()); };

    // W held: down at the centre, then moves up the line to the up target.
    s.Key(true, Qt::Key_W, Qt::NoModifier, "w");
    Drain();
    for (int i = 0; i < 8; ++i) tick();
    ASSERT_TRUE(s.WaitServer([](const devserver::Record& rec) { return Touches(rec).size() >= 2; }));
    std::vector<Touch> got = touches();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0].action, TOUCH_DOWN);
    ASSERT_EQ(got[0].points.size(), 4u);  // mouse, joystick, aim, one click overlay
    EXPECT_EQ(got[0].points[1], std::make_pair(centre.x, centre.y));
    EXPECT_EQ(got[0].points[0], std::make_pair(-1, -1));
    EXPECT_EQ(got[0].points[3], std::make_pair(-1, -1));
    const int step = (C.y - U.y) / 5;
    const dui::POINT top = s.video->MapToDevice(U.x, U.y - step);
    int lastY = centre.y;
    for (size_t i = 1; i < got.size(); ++i) {
        EXPECT_EQ(got[i].action, TOUCH_MOVE);
        // On the vertical line through the centre, going up, never past one step beyond the target.
        EXPECT_EQ(got[i].points[1].first, centre.x);
        EXPECT_LE(got[i].points[1].second, lastY);
        EXPECT_GE(got[i].points[1].second, std::min(top.y, centre.y) - 1);
        lastY = got[i].points[1].second;
    }
    s.Key(false, Qt::Key_W, Qt::NoModifier, "w");
    Drain();
    tick();
    ASSERT_TRUE(
        s.WaitServer([](const devserver::Record& rec) { return Touches(rec).back().action == TOUCH_UP; }));
    EXPECT_EQ(touches().back().points[1], std::make_pair(-1, -1));

    // W and S together: nothing.
    size_t count = touches().size();
    s.Key(true, Qt::Key_W, Qt::NoModifier, "w");
    s.Key(true, Qt::Key_S, Qt::NoModifier, "s");
    Drain();
    for (int i = 0; i < 3; ++i) tick();
    s.Key(false, Qt::Key_W, Qt::NoModifier, "w");
    s.Key(false, Qt::Key_S, Qt::NoModifier, "s");
    Drain();
    tick();
    Drain();
    EXPECT_EQ(touches().size(), count);

    // K held: a down with the click point on every tick, then one up.
    s.Key(true, Qt::Key_K, Qt::NoModifier, "k");
    Drain();
    for (int i = 0; i < 3; ++i) tick();
    s.Key(false, Qt::Key_K, Qt::NoModifier, "k");
    Drain();
    tick();
    tick();
    ASSERT_TRUE(s.WaitServer([&](const devserver::Record& rec) { return Touches(rec).size() >= count + 4; }));
    got = touches();
    ASSERT_EQ(got.size(), count + 4);
    for (size_t i = count; i < count + 3; ++i) {
        EXPECT_EQ(got[i].action, TOUCH_DOWN);
        EXPECT_EQ(got[i].points[3], std::make_pair(clickPoint.x, clickPoint.y));
    }
    EXPECT_EQ(got[count + 3].action, TOUCH_UP);
    EXPECT_EQ(got[count + 3].points[3], std::make_pair(-1, -1));

    // In key-edit mode held keys do nothing.
    count = got.size();
    s.EditKeys();
    s.Key(true, Qt::Key_K, Qt::NoModifier, "k");
    Drain();
    for (int i = 0; i < 3; ++i) tick();
    s.Key(false, Qt::Key_K, Qt::NoModifier, "k");
    Drain();
    EXPECT_EQ(touches().size(), count);
    platform::ReleaseClock();
}

// The UI thread rewrites every overlay point (the picture resized, keys re-bound, overlays added and
// removed) while the poll thread builds touches from them with keys held; `./run tsan` runs this
// under ThreadSanitizer.
TEST(KeyOverlays, PollThreadAndUiThreadShareThePointsSafely) {
    OverlaySession s;
    s.EditKeys();
    const dui::RECT r = s.video->GetVideoRect();
    s.DragFrom(L"button_move_wnd", Centre(r));
    s.DragFrom(L"button_click", dui::POINT{r.left + 30, r.top + 30});
    ASSERT_NE(s.overlays->move, nullptr);
    ASSERT_EQ(s.ClickCount(), 1u);
    OverlaySession::ReleaseKeyIn(s.overlays->clicks.front()->Box(), 'K');
    s.CloseToolbar();
    ASSERT_TRUE(s.WaitForeground());
    s.Key(true, Qt::Key_W, Qt::NoModifier, "w");
    s.Key(true, Qt::Key_K, Qt::NoModifier, "k");
    Drain();
    const uint64_t start = s.video->PollSteps();
    for (int round = 0; round < 40; ++round) {
        s.overlays->Reposition();
        if (CMoveControl* move = s.overlays->move) {
            move->MoveInLayer(round % 30, (round * 7) % 30);
            move->ScaleToLayer(300 + round, 200 + round);
        }
        CClickControl* click = s.overlays->clicks.empty() ? nullptr : s.overlays->clicks.front();
        if (click) click->MoveInLayer(10 + round % 20, 10 + round % 15);
        Settle();
    }
    EXPECT_GT(s.video->PollSteps(), start);
    s.Key(false, Qt::Key_W, Qt::NoModifier, "w");
    s.Key(false, Qt::Key_K, Qt::NoModifier, "k");
    Drain();
    EXPECT_GT(Touches(s.server->Snapshot()).size(), 0u);
}

// With a sight on the picture and the key map on, the right button takes the mouse for aiming: the
// cursor is hidden and held on the picture, the aim finger goes down in the middle, a left press
// fires at the shoot point wherever the cursor is; the right button again gives the mouse back.
TEST(KeyOverlays, MouseLookAimsWithTheSightAndFiresAtTheShootPoint) {
    OverlaySession s;
    s.EditKeys();
    const dui::RECT r = s.video->GetVideoRect();
    s.DragFrom(L"button_sight", dui::POINT{r.left + 40, r.top + 60});
    s.DragFrom(L"button_shoot", dui::POINT{r.left + 100, r.top + 200});
    ASSERT_NE(s.overlays->sight, nullptr);
    ASSERT_NE(s.overlays->shoot, nullptr);
    const dui::POINT shootPoint = s.overlays->shoot->touchPoint;
    s.CloseToolbar();
    ASSERT_TRUE(s.overlays->mappingActive.load());

    const std::pair<int, int> idle{-1, -1};
    const dui::POINT inside{r.left + 50, r.top + 120};
    s.Mouse(QEvent::MouseButtonPress, inside, Qt::RightButton);
    s.Mouse(QEvent::MouseButtonRelease, inside, Qt::RightButton);
    Drain();
    ASSERT_TRUE(s.WaitServer([](const devserver::Record& rec) { return Touches(rec).size() >= 2; }));
    dui::RECT aim = r;
    win::InflateRect(aim, -10, -10);
    const dui::POINT c{aim.left + 10 + dui::RectWidth(aim) / 2, aim.top + dui::RectHeight(aim) / 2};
    const dui::POINT aimDevice = s.video->MapToDevice(c.x, c.y);
    std::vector<Touch> got = Touches(s.server->Snapshot());
    EXPECT_EQ(got[0].action, TOUCH_UP);
    EXPECT_EQ(got[0].points, (std::vector<std::pair<int, int>>(3, idle)));
    EXPECT_EQ(got[1].action, TOUCH_DOWN);
    EXPECT_EQ(got[1].points, (std::vector<std::pair<int, int>>{idle, idle, {aimDevice.x, aimDevice.y}}));
    win::RECT clip;
    ASSERT_TRUE(win::GetClipCursor(&clip));
    win::POINT topLeft{aim.left, aim.top};
    win::ClientToScreen(s.hwnd, &topLeft);
    EXPECT_EQ(clip.left, topLeft.x);
    EXPECT_EQ(clip.top, topLeft.y);
    EXPECT_EQ(dui::RectWidth(clip), dui::RectWidth(aim));
    EXPECT_TRUE(win::detail::CursorHidden());

    // A left press anywhere fires at the shoot point, with the aim finger still down.
    s.Mouse(QEvent::MouseButtonPress, dui::POINT{r.left + 20, r.top + 20});
    s.Mouse(QEvent::MouseButtonRelease, dui::POINT{r.left + 20, r.top + 20});
    Drain();
    ASSERT_TRUE(s.WaitServer([&](const devserver::Record& rec) {
        for (const Touch& t : Touches(rec))
            if (t.action == TOUCH_DOWN && t.points[0] == std::make_pair(shootPoint.x, shootPoint.y))
                return true;
        return false;
    }));

    // The right button again: the cursor is free, shown and unconfined, the aim finger lifted.
    const size_t before = Touches(s.server->Snapshot()).size();
    s.Mouse(QEvent::MouseButtonPress, inside, Qt::RightButton);
    s.Mouse(QEvent::MouseButtonRelease, inside, Qt::RightButton);
    Drain();
    ASSERT_TRUE(s.WaitServer([&](const devserver::Record& rec) { return Touches(rec).size() > before; }));
    got = Touches(s.server->Snapshot());
    EXPECT_EQ(got.back().action, TOUCH_UP);
    EXPECT_EQ(got.back().points[2], idle);
    EXPECT_FALSE(win::GetClipCursor(&clip));
    EXPECT_FALSE(win::detail::CursorHidden());
}

}  // namespace
