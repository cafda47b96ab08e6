// The key-mapping overlays of the real Player window against the simulated device: placing them by
// dragging from the key-edit tool bar, binding keys in their boxes, the conflicts between bindings,
// and the touches the key-poll thread sends for held keys.
//
// Keys reach the window as the display delivers them: to the editor of the key box that has the
// keyboard focus, else to the window. The key-poll thread runs on the driven clock, one step per
// advance, except in the stress case, which lets it run on real time against the UI thread.

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>
#include <cstring>
#include <set>
#include <thread>

#include "platform/base/clock.h"
#include "platform/dui/uitesthooks.h"
#include "platform/gui/cursor.h"
#include "platform/gui/paint.h"
#include "player/overlaycontrols.h"
#include "player/overlayregistry.h"
#include "player/overlays.h"
#include "surfacefixture.h"

namespace {

using namespace surfacetest;
using Point = std::pair<int, int>;

const Point kIdle{-1, -1};

dui::POINT Centre(const dui::RECT& r) {
    return dui::POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

Point P(dui::POINT p) {
    return Point{p.x, p.y};
}

// A key of the keyboard: its Qt key, the text it types and its virtual key.
struct KeyInfo {
    int qt;
    const char* text;
};

class OverlaySession : public PlayerSession {
public:
    OverlaySession() : PlayerSession(180, 320) {
        EXPECT_TRUE(WaitPainted());
        overlays = &window->Overlays();
    }
    ~OverlaySession() {
        if (platform::IsClockDriven()) platform::ReleaseClock();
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
        ASSERT_FALSE(overlays->keyEditMode.load());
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
    // A click overlay dropped at `at`; null when it was not placed.
    CClickControl* AddClick(dui::POINT at) {
        const size_t before = ClickCount();
        DragFrom(L"button_click", at);
        if (ClickCount() != before + 1) return nullptr;
        CClickControl* click = overlays->clicks.back();
        // The user sees the box before typing into it: its editor shows on the next paint, with the
        // keyboard focus the drop gave the box.
        EXPECT_TRUE(PumpUntil([&] { return EditorHasTheKeyboard(click->Box()); }));
        return click;
    }

    // The box holds the window's focus and its editor, shown over it, the keyboard's.
    bool EditorHasTheKeyboard(CKeyCRichEditUI* box) {
        if (box == nullptr || !box->IsFocused() || dui::IsRectEmpty(box->GetPos())) return false;
        auto* line = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (line == nullptr || !line->isVisible()) return false;
        const dui::RECT r = box->GetPos();
        return line->x() >= r.left && line->x() < r.right && line->y() >= r.top && line->y() < r.bottom;
    }
    // A key as the display delivers it: to the focused editor of the window, else to the window.
    void TypeKey(bool down, KeyInfo key) {
        QWidget* widget = win::hooks::WidgetOf(hwnd);
        ASSERT_NE(widget, nullptr);
        QWidget* target = widget->focusWidget() ? widget->focusWidget() : widget;
        QKeyEvent e(down ? QEvent::KeyPress : QEvent::KeyRelease, key.qt, Qt::NoModifier, QString(key.text));
        QCoreApplication::sendEvent(target, &e);
        Drain();
    }
    void PressAndRelease(KeyInfo key) {
        TypeKey(true, key);
        TypeKey(false, key);
    }
    // Clicks a key box (it takes the focus), then presses and releases the key in it.
    void BindIn(CKeyCRichEditUI* box, KeyInfo key) {
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return !dui::IsRectEmpty(box->GetPos()); }));
        Mouse(QEvent::MouseButtonPress, Centre(box->GetPos()));
        Mouse(QEvent::MouseButtonRelease, Centre(box->GetPos()));
        Drain();
        ASSERT_TRUE(PumpUntil([&] { return EditorHasTheKeyboard(box); }));
        PressAndRelease(key);
    }

    size_t ClickCount() {
        std::lock_guard<std::mutex> lock(OverlayLock());
        return overlays->clicks.size();
    }
    bool HasClick(const CClickControl* click) {
        std::lock_guard<std::mutex> lock(OverlayLock());
        return std::find(overlays->clicks.begin(), overlays->clicks.end(), click) != overlays->clicks.end();
    }

    // One step of the key-poll thread on the driven clock. With pump false the UI thread does
    // nothing meanwhile: the step sees the window exactly as the test left it. While no overlay
    // maps keys the thread is parked and the period passes without a step.
    void Tick(int ms = 15, bool pump = true) {
        auto until = [&](const std::function<bool()>& done) {
            if (pump) return PumpUntil(done);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
            return done();
        };
        // Advance only once the poll thread sleeps: the step then runs on this advance.
        ASSERT_TRUE(until([&] { return platform::ClockSleepers() > 0 || video->PollParked(); }));
        if (video->PollParked()) {
            platform::AdvanceClock(ms);
            return;
        }
        const uint64_t steps = video->PollSteps();
        platform::AdvanceClock(ms);
        ASSERT_TRUE(until([&] { return video->PollSteps() > steps; }));
    }

    std::vector<Touch> AllTouches() { return Touches(server->Snapshot()); }
    // Every touch the server has received after the first `from`, once `count` of them arrived.
    std::vector<Touch> TouchesAfter(size_t from, size_t count) {
        EXPECT_TRUE(
            WaitServer([&](const devserver::Record& rec) { return Touches(rec).size() >= from + count; }));
        std::vector<Touch> all = AllTouches();
        if (all.size() < from) return {};
        return std::vector<Touch>(all.begin() + long(from), all.end());
    }
    // Every touch the server has received after the first `from`, once the last is a lift.
    std::vector<Touch> UntilLifted(size_t from) {
        EXPECT_TRUE(WaitServer([&](const devserver::Record& rec) {
            const std::vector<Touch> all = Touches(rec);
            return all.size() > from && all.back().action == TOUCH_UP;
        }));
        std::vector<Touch> all = AllTouches();
        if (all.size() < from) return {};
        return std::vector<Touch>(all.begin() + long(from), all.end());
    }
    // Lets a few poll steps pass with what is held, then tells whether anything was sent.
    bool SendsNothingFor(int ticks) {
        const size_t before = AllTouches().size();
        for (int i = 0; i < ticks; ++i) Tick();
        Settle();
        return AllTouches().size() == before;
    }

    COverlayRegistry* overlays = nullptr;
};

const KeyInfo kW{Qt::Key_W, "w"}, kS{Qt::Key_S, "s"}, kA{Qt::Key_A, "a"}, kD{Qt::Key_D, "d"};
const KeyInfo kJ{Qt::Key_J, "j"}, kK{Qt::Key_K, "k"};

// The user's usual set-up: key-edit mode, a joystick pad dragged to the picture's centre when
// asked, a click box at the picture's top-left bound to K, the tool bar closed: the overlays map
// keys. Null when a step did not take.
CClickControl* MapClickToK(OverlaySession& s, bool joystick = false) {
    s.EditKeys();
    const dui::RECT r = s.video->GetVideoRect();
    if (joystick) {
        s.DragFrom(L"button_move_wnd", Centre(r));
        if (s.overlays->move == nullptr) return nullptr;
    }
    CClickControl* click = s.AddClick(dui::POINT{r.left + 30, r.top + 30});
    if (click == nullptr) return nullptr;
    s.PressAndRelease(kK);
    s.CloseToolbar();
    return click->key == 'K' && s.overlays->mappingActive.load() ? click : nullptr;
}

// A drop on the picture places the overlay centred on the pointer and it keeps its relative place
// when the picture is resized.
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
    const dui::POINT middle{target.x - size.cx / 2 + size.cx / 2, target.y - size.cy / 2 + size.cy / 2};
    EXPECT_EQ(P(shoot->touchPoint), P(s.video->MapToDevice(middle.x, middle.y)));

    // The joystick is scaled to the picture from its 1,280 x 720 design and centred on the drop.
    const dui::POINT joystickAt{r.left + dui::RectWidth(r) / 2, r.top + dui::RectHeight(r) * 2 / 3};
    s.DragFrom(L"button_move_wnd", joystickAt);
    ASSERT_NE(s.overlays->move, nullptr);
    CMoveControl* move = s.overlays->move;
    const int w = int(158 * (float(dui::RectWidth(r)) / 1280.0f));
    const int h = int(158 * (float(dui::RectHeight(r)) / 720.0f));
    EXPECT_EQ(move->GetFixedWidth(), w);
    EXPECT_EQ(move->GetFixedHeight(), h);
    EXPECT_EQ(move->GetFixedXY(), (dui::SIZE{joystickAt.x - w / 2 - r.left, joystickAt.y - h / 2 - r.top}));

    // The picture shrinks: the overlays stay at the same share of it, their points follow.
    const float relX = shoot->RelX(), relY = shoot->RelY();
    win::RECT window;
    win::GetWindowRect(s.hwnd, &window);
    win::SetWindowPos(s.hwnd, nullptr, 0, 0, dui::RectWidth(window) - 100, dui::RectHeight(window) - 200,
                      win::SWP_NOMOVE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
    ASSERT_TRUE(PumpUntil([&] {
        const dui::RECT now = s.video->GetVideoRect();
        const dui::CContainerUI* layer = s.overlays->Layer();
        return !(now == r) && layer->GetFixedWidth() == dui::RectWidth(now) &&
               layer->GetFixedHeight() == dui::RectHeight(now);
    }));
    const dui::RECT now = s.video->GetVideoRect();
    EXPECT_EQ(shoot->GetFixedXY(),
              (dui::SIZE{int(relX * dui::RectWidth(now)), int(relY * dui::RectHeight(now))}));
    EXPECT_FLOAT_EQ(shoot->RelX(), relX);
    EXPECT_FLOAT_EQ(shoot->RelY(), relY);
    const dui::SIZE xy = shoot->GetFixedXY();
    EXPECT_EQ(P(shoot->touchPoint), P(s.video->CurrentMapping().Map(now.left + xy.cx + size.cx / 2,
                                                                    now.top + xy.cy + size.cy / 2)));
    EXPECT_EQ(move->GetFixedWidth(), int(158 * (float(dui::RectWidth(now)) / 1280.0f)));
    std::lock_guard<std::mutex> lock(OverlayLock());
    EXPECT_EQ(P(move->center), P(dui::POINT{now.left + move->GetFixedXY().cx + move->GetFixedWidth() / 2,
                                            now.top + move->GetFixedXY().cy + move->GetFixedHeight() / 2}));
    EXPECT_EQ(move->mapping, s.video->CurrentMapping());
}

// An overlay dropped anywhere off the picture is discarded without a trace.
TEST(KeyOverlays, DropOffThePictureDiscardsTheOverlay) {
    OverlaySession s;
    s.EditKeys();
    const dui::RECT r = s.video->GetVideoRect();
    win::RECT client;
    win::GetClientRect(s.hwnd, &client);
    struct Case {
        const char* what;
        const wchar_t* button;
        dui::POINT at;
    } cases[] = {
        {"a click overlay over the key-edit tool bar", L"button_click", {r.left + 40, 10}},
        {"a joystick just above the picture", L"button_move_wnd", {r.left + 60, r.top - 1}},
        {"a shoot point on the bottom tool bar", L"button_shoot", {r.left + 40, r.bottom + 10}},
        {"a sight outside the window", L"button_sight", {client.right + 50, r.top + 40}},
    };
    const int layerCount = s.overlays->Layer()->GetCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.DragFrom(c.button, c.at);
        EXPECT_EQ(s.overlays->Pending(), nullptr);
        EXPECT_FALSE(s.overlays->HasAnyOverlay());
        EXPECT_EQ(s.overlays->Layer()->GetCount(), layerCount);
    }
}

// The key a box binds is the key released in it, by name; keys without a name bind nothing and
// typing never edits the box.
TEST(KeyOverlays, KeyBoxBindsTheReleasedKeyByName) {
    OverlaySession s;
    ASSERT_TRUE(s.WaitForeground());
    s.EditKeys();
    CClickControl* click = s.AddClick(Centre(s.video->GetVideoRect()));
    ASSERT_NE(click, nullptr);
    CKeyCRichEditUI* box = click->Box();
    ASSERT_NE(box, nullptr);
    // The dropped overlay's box has the focus: the next key is its key.
    EXPECT_TRUE(s.EditorHasTheKeyboard(box));
    struct Case {
        KeyInfo key;
        int vk;
        const wchar_t* shown;  // null: the key binds nothing and the box keeps what it showed
    } cases[] = {
        {{Qt::Key_F5, ""}, 0x74, L"F5"},        {{Qt::Key_Escape, "\x1b"}, 0x1B, nullptr},
        {{Qt::Key_Left, ""}, 0x25, L"Left"},    {{Qt::Key_Up, ""}, 0x26, L"Up"},
        {{Qt::Key_Right, ""}, 0x27, L"Right"},  {{Qt::Key_Down, ""}, 0x28, L"Down"},
        {{Qt::Key_Space, " "}, 0x20, L"Space"}, {{Qt::Key_Shift, ""}, 0x10, L"Shift"},
        {{Qt::Key_Control, ""}, 0x11, L"Ctrl"}, {{Qt::Key_F1, ""}, 0x70, L"F1"},
        {{Qt::Key_F12, ""}, 0x7B, L"F12"},      {{Qt::Key_Return, "\r"}, 0x0D, nullptr},
        {{Qt::Key_Equal, "="}, 0xBB, nullptr},  {{Qt::Key_Tab, "\t"}, 0x09, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vk);
        const std::wstring before = box->GetText();
        const int keyBefore = click->key;
        s.PressAndRelease(c.key);
        EXPECT_EQ(box->GetText(), c.shown ? std::wstring(c.shown) : before);
        EXPECT_EQ(click->key, c.shown ? c.vk : keyBefore);
    }
    // Every letter and digit, as itself.
    static const char* const kLetters = "abcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < 26; ++i) {
        const char text[2] = {kLetters[i], 0};
        s.PressAndRelease(KeyInfo{Qt::Key_A + i, text});
        EXPECT_EQ(box->GetText(), std::wstring(1, wchar_t('A' + i)));
        EXPECT_EQ(click->key, 'A' + i);
    }
    for (int i = 0; i < 10; ++i) {
        const char text[2] = {char('0' + i), 0};
        s.PressAndRelease(KeyInfo{Qt::Key_0 + i, text});
        EXPECT_EQ(box->GetText(), std::wstring(1, wchar_t('0' + i)));
        EXPECT_EQ(click->key, '0' + i);
    }
    // Nothing of it reached the device as keys.
    EXPECT_TRUE(Keys(s.server->Snapshot()).empty());
}

// A key is bound to one place at most: one click overlay or one direction of the joystick.
TEST(KeyOverlays, BindingAKeyTakesItFromEveryOtherPlace) {
    OverlaySession s;
    ASSERT_TRUE(s.WaitForeground());
    s.EditKeys();
    const dui::RECT r = s.video->GetVideoRect();
    auto addClick = [&](int x, int y, KeyInfo key) {
        CClickControl* click = s.AddClick(dui::POINT{r.left + x, r.top + y});
        EXPECT_NE(click, nullptr);
        if (click) s.PressAndRelease(key);
        return click;
    };
    CClickControl* w = addClick(20, 20, kW);
    CClickControl* j = addClick(60, 20, kJ);
    CClickControl* k = addClick(100, 20, kK);
    ASSERT_TRUE(w && j && k);
    EXPECT_EQ(w->key, 'W');
    // A second click overlay bound to K takes K from the first.
    CClickControl* k2 = addClick(140, 20, kK);
    EXPECT_FALSE(s.HasClick(k));
    EXPECT_TRUE(s.HasClick(k2));

    // A new joystick takes W, S, A and D: the click overlay on W goes.
    s.DragFrom(L"button_move_wnd", Centre(r));
    ASSERT_NE(s.overlays->move, nullptr);
    EXPECT_FALSE(s.HasClick(w));
    EXPECT_EQ(s.ClickCount(), 2u);
    CMoveControl* move = s.overlays->move;
    const int defaults[4] = {'W', 'S', 'A', 'D'};
    const wchar_t* texts[4] = {L"W", L"S", L"A", L"D"};
    // The box named "upkey" is up, "leftkey" down, "rightkey" left, "downkey" right.
    const wchar_t* names[4] = {L"upkey", L"leftkey", L"rightkey", L"downkey"};
    for (int slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(move->keySlots[slot].vk, defaults[slot]);
        ASSERT_NE(move->Box(slot), nullptr);
        EXPECT_EQ(move->Box(slot)->GetName(), names[slot]);
        EXPECT_EQ(move->Box(slot)->GetText(), texts[slot]);
    }

    // Binding J to the joystick's up: the click overlay on J goes, W leaves the joystick.
    s.BindIn(move->Box(CMoveControl::kUp), kJ);
    EXPECT_FALSE(s.HasClick(j));
    EXPECT_EQ(move->keySlots[CMoveControl::kUp].vk, 'J');
    EXPECT_EQ(move->Box(CMoveControl::kUp)->GetText(), L"J");
    // Binding S to its right clears S from down.
    s.BindIn(move->Box(CMoveControl::kRight), kS);
    EXPECT_EQ(move->keySlots[CMoveControl::kRight].vk, 'S');
    EXPECT_EQ(move->keySlots[CMoveControl::kDown].vk, -1);
    EXPECT_EQ(move->Box(CMoveControl::kDown)->GetText(), L"");

    // Binding A (the joystick's left) to a click overlay removes the whole joystick.
    CClickControl* a = addClick(180, 60, kA);
    EXPECT_EQ(s.overlays->move, nullptr);
    EXPECT_TRUE(s.HasClick(a));

    // A click overlay left without a key goes when the user clicks elsewhere.
    const size_t before = s.ClickCount();
    CClickControl* unbound = s.AddClick(dui::POINT{r.left + 100, r.top + 150});
    ASSERT_NE(unbound, nullptr);
    s.Mouse(QEvent::MouseButtonPress, dui::POINT{r.left + 20, r.bottom - 20});
    s.Mouse(QEvent::MouseButtonRelease, dui::POINT{r.left + 20, r.bottom - 20});
    Drain();
    EXPECT_EQ(s.ClickCount(), before);
    EXPECT_FALSE(s.HasClick(unbound));
}

// The tool bar's buttons: a close button removes its overlay, "button_clear" removes them all;
// leaving key-edit mode switches the mapping on only when there is something to map, and
// "button_edit_on" toggles it outside key-edit mode only.
TEST(KeyOverlays, ToolbarAndCloseButtonsDriveTheModes) {
    OverlaySession s;
    auto image = [&] {
        auto* button = dynamic_cast<dui::CButtonUI*>(s.Find(L"button_edit_on"));
        return button ? button->GetNormalImage() : std::wstring();
    };
    // Nothing to map: closing the tool bar leaves the mapping off.
    s.EditKeys();
    s.CloseToolbar();
    EXPECT_FALSE(s.overlays->mappingActive.load());

    s.EditKeys();
    const dui::RECT r = s.video->GetVideoRect();
    s.DragFrom(L"button_sight", dui::POINT{r.left + 60, r.top + 60});
    s.DragFrom(L"button_shoot", dui::POINT{r.left + 100, r.top + 160});
    ASSERT_NE(s.overlays->sight, nullptr);
    ASSERT_NE(s.overlays->shoot, nullptr);
    EXPECT_TRUE(s.overlays->sight->IsEnabled());
    // In key-edit mode "button_edit_on" keeps the mapping off.
    ASSERT_TRUE(dui::hooks::ClickControl(s.hwnd, L"button_edit_on"));
    Drain();
    EXPECT_FALSE(s.overlays->mappingActive.load());

    // Leaving key-edit mode by "button_btn_edit": mapping on, overlays shown but disabled.
    ASSERT_TRUE(dui::hooks::ClickControl(s.hwnd, L"button_btn_edit"));
    Drain();
    EXPECT_FALSE(s.overlays->keyEditMode.load());
    EXPECT_TRUE(s.overlays->mappingActive.load());
    EXPECT_EQ(image(), L"file='key_on.png'");
    EXPECT_FALSE(s.overlays->sight->IsEnabled());
    EXPECT_TRUE(s.overlays->sight->IsVisible());
    // "button_edit_on" toggles the mapping and hides or shows the overlays.
    ASSERT_TRUE(dui::hooks::ClickControl(s.hwnd, L"button_edit_on"));
    Drain();
    EXPECT_FALSE(s.overlays->mappingActive.load());
    EXPECT_EQ(image(), L"file='key_off.png'");
    EXPECT_FALSE(s.overlays->sight->IsVisible());
    ASSERT_TRUE(dui::hooks::ClickControl(s.hwnd, L"button_edit_on"));
    Drain();
    EXPECT_TRUE(s.overlays->mappingActive.load());
    EXPECT_TRUE(s.overlays->shoot->IsVisible());

    // Back in key-edit mode: the sight's close button removes the sight only.
    s.EditKeys();
    EXPECT_FALSE(s.overlays->mappingActive.load());
    EXPECT_TRUE(s.overlays->sight->IsEnabled());
    CSightControl* sight = s.overlays->sight;
    dui::CControlUI* close = sight->FindSubControl(L"ctrl_close");
    ASSERT_NE(close, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return !dui::IsRectEmpty(close->GetPos()); }));
    s.Mouse(QEvent::MouseButtonPress, Centre(close->GetPos()));
    s.Mouse(QEvent::MouseButtonRelease, Centre(close->GetPos()));
    Drain();
    EXPECT_EQ(s.overlays->sight, nullptr);
    EXPECT_NE(s.overlays->shoot, nullptr);
    // "button_clear" removes everything and switches the mapping off.
    s.DragFrom(L"button_click", dui::POINT{r.left + 30, r.top + 30});
    s.PressAndRelease(kK);
    ASSERT_EQ(s.ClickCount(), 1u);
    ASSERT_TRUE(dui::hooks::ClickControl(s.hwnd, L"button_clear"));
    Drain();
    EXPECT_FALSE(s.overlays->HasAnyOverlay());
    EXPECT_EQ(s.overlays->Layer()->GetCount(), 0);
    EXPECT_FALSE(s.overlays->mappingActive.load());
}

// In key-edit mode a placed joystick, shoot point or sight follows the mouse (never past the
// picture's top or left edge) and its points with it; a click overlay stays where it was dropped.
TEST(KeyOverlays, PlacedOverlaysMoveWithTheMouseInKeyEditMode) {
    OverlaySession s;
    s.EditKeys();
    const dui::RECT r = s.video->GetVideoRect();
    s.DragFrom(L"button_shoot", dui::POINT{r.left + 100, r.top + 100});
    CShootControl* shoot = s.overlays->shoot;
    ASSERT_NE(shoot, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return !dui::IsRectEmpty(shoot->Part()->GetPos()); }));
    const dui::SIZE before = shoot->GetFixedXY();
    const dui::POINT grab = Centre(shoot->Part()->GetPos());
    s.Mouse(QEvent::MouseButtonPress, grab);
    s.Mouse(QEvent::MouseMove, dui::POINT{grab.x + 30, grab.y + 40});
    Drain();
    EXPECT_EQ(shoot->GetFixedXY(), (dui::SIZE{before.cx + 30, before.cy + 40}));
    // Past the left edge: x stays, y still follows.
    s.Mouse(QEvent::MouseMove, dui::POINT{grab.x - 500, grab.y + 50});
    s.Mouse(QEvent::MouseButtonRelease, dui::POINT{grab.x - 500, grab.y + 50});
    Drain();
    const dui::SIZE moved = shoot->GetFixedXY();
    EXPECT_EQ(moved, (dui::SIZE{before.cx + 30, before.cy + 50}));
    const dui::SIZE part = shoot->PartDesignSize();
    EXPECT_EQ(P(shoot->touchPoint),
              P(s.video->MapToDevice(r.left + moved.cx + part.cx / 2, r.top + moved.cy + part.cy / 2)));
    EXPECT_FLOAT_EQ(shoot->RelX(), float(moved.cx) / float(dui::RectWidth(r)));
    // The button is up: moving on does not drag it.
    s.Mouse(QEvent::MouseMove, dui::POINT{grab.x, grab.y});
    Drain();
    EXPECT_EQ(shoot->GetFixedXY(), moved);

    // A click overlay stays.
    CClickControl* click = s.AddClick(dui::POINT{r.left + 50, r.top + 250});
    ASSERT_NE(click, nullptr);
    s.PressAndRelease(kK);
    const dui::SIZE clickAt = click->GetFixedXY();
    ASSERT_TRUE(PumpUntil([&] { return !dui::IsRectEmpty(click->GetPos()); }));
    const dui::RECT clickRect = click->GetPos();
    const dui::POINT edge{clickRect.right - 4,
                          clickRect.bottom - 4};  // beside its key box, below its close button
    s.Mouse(QEvent::MouseButtonPress, edge);
    s.Mouse(QEvent::MouseMove, dui::POINT{edge.x + 40, edge.y + 40});
    s.Mouse(QEvent::MouseButtonRelease, dui::POINT{edge.x + 40, edge.y + 40});
    Drain();
    EXPECT_EQ(click->GetFixedXY(), clickAt);
}

// However far the mouse drags them, the movable overlays stay whole on the picture, and so their
// device points stay on the device's screen.
TEST(KeyOverlays, DraggedOverlaysStayOnThePicture) {
    struct Case {
        const wchar_t* button;
        COverlayBase* (*of)(COverlayRegistry&);
    };
    const Case cases[] = {
        {L"button_shoot", [](COverlayRegistry& o) -> COverlayBase* { return o.shoot; }},
        {L"button_move_wnd", [](COverlayRegistry& o) -> COverlayBase* { return o.move; }},
        {L"button_sight", [](COverlayRegistry& o) -> COverlayBase* { return o.sight; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.button)));
        OverlaySession s;
        s.EditKeys();
        const dui::RECT r = s.video->GetVideoRect();
        s.DragFrom(c.button, Centre(r));
        COverlayBase* overlay = c.of(*s.overlays);
        ASSERT_NE(overlay, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return !dui::IsRectEmpty(overlay->Part()->GetPos()); }));
        for (const dui::POINT away :
             {dui::POINT{2000, 2000}, dui::POINT{-2000, -2000}, dui::POINT{2000, -2000}}) {
            const dui::POINT grab = Centre(overlay->Part()->GetPos());
            s.Mouse(QEvent::MouseButtonPress, grab);
            for (int step = 1; step <= 4; ++step)
                s.Mouse(QEvent::MouseMove,
                        dui::POINT{grab.x + away.x * step / 4, grab.y + away.y * step / 4});
            s.Mouse(QEvent::MouseButtonRelease, dui::POINT{grab.x + away.x, grab.y + away.y});
            Drain();
            ASSERT_TRUE(PumpUntil([&] {
                const dui::RECT o = overlay->GetPos();
                return o.left == r.left + overlay->GetFixedXY().cx &&
                       o.top == r.top + overlay->GetFixedXY().cy;
            }));
            const dui::RECT o = overlay->GetPos();
            EXPECT_GE(o.left, r.left);
            EXPECT_GE(o.top, r.top);
            EXPECT_LE(o.right, r.right);
            EXPECT_LE(o.bottom, r.bottom);
        }
        if (s.overlays->shoot) {
            const dui::POINT p = s.overlays->shoot->touchPoint;
            EXPECT_TRUE(p.x >= 0 && p.x < 180 && p.y >= 0 && p.y < 320) << p.x << "," << p.y;
        }
    }
}

// Held keys become touches on the poll thread's ticks: the joystick finger goes down at the centre
// and moves a fifth of the way to the held direction's target per tick, stopping at the first step
// that reaches it (the client thins moves closer than 20 ms, so not every step arrives, but every
// one that does lies on that path); opposite keys cancel; a held click key touches its point on
// every tick, then lifts once.
TEST(KeyOverlays, HeldKeysBecomeTouchesOnEveryPollTick) {
    OverlaySession s;
    ASSERT_TRUE(s.WaitForeground());
    CClickControl* click = MapClickToK(s, true);
    ASSERT_NE(click, nullptr);

    CMoveControl* move = s.overlays->move;
    const dui::POINT C = move->center;
    const dui::POINT U = move->keySlots[CMoveControl::kUp].target;
    const dui::POINT L = move->keySlots[CMoveControl::kLeft].target;
    const DeviceMapping map = move->mapping;
    const dui::POINT clickPoint = click->touchPoint;
    const int up = (C.y - U.y) / 5, left = (C.x - L.x) / 5;
    ASSERT_GT(up, 0);
    ASSERT_GT(left, 0);
    platform::DriveClock();

    // W held: a down at the centre, then moves straight up; the finger stops at the first step
    // at or past the up target.
    std::vector<Point> path;
    for (dui::POINT J = C; path.empty() || path.back() != P(map.Map(J.x, J.y)); J.y -= J.y > U.y ? up : 0)
        path.push_back(P(map.Map(J.x, J.y)));
    ASSERT_GE(path.size(), 6u);
    size_t from = s.AllTouches().size();
    s.TypeKey(true, kW);
    for (size_t i = 0; i < path.size() + 3; ++i) s.Tick();
    s.TypeKey(false, kW);
    s.Tick();
    std::vector<Touch> got = s.UntilLifted(from);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got.front().action, TOUCH_DOWN);
    // Mouse, joystick, aim and the click overlay; only the joystick's finger is down.
    EXPECT_EQ(got.front().points, (std::vector<Point>{kIdle, path.front(), kIdle, kIdle}));
    size_t along = 0;
    for (size_t i = 1; i + 1 < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].action, TOUCH_MOVE);
        auto at = std::find(path.begin() + long(along), path.end(), got[i].points[1]);
        ASSERT_NE(at, path.end()) << "off the path: " << got[i].points[1].first << ","
                                  << got[i].points[1].second;
        along = size_t(at - path.begin());
    }
    // It rests at the stop, sent again on every tick, until W goes up.
    EXPECT_EQ(got[got.size() - 2].points[1], path.back());
    EXPECT_EQ(got.back().action, TOUCH_UP);
    EXPECT_EQ(got.back().points, (std::vector<Point>(4, kIdle)));

    // W and S together: nothing. Releasing S alone starts the joystick towards W.
    from = s.AllTouches().size();
    s.TypeKey(true, kW);
    s.TypeKey(true, kS);
    EXPECT_TRUE(s.SendsNothingFor(3));
    s.TypeKey(false, kS);
    s.Tick();
    s.TypeKey(false, kW);
    s.Tick();
    got = s.UntilLifted(from);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].action, TOUCH_DOWN);
    EXPECT_EQ(got[0].points[1], path.front());

    // W and A together: up and left at once, each direction sending its own event per tick.
    std::vector<Point> diagonal;  // the finger after the n-th tick's up step and its left step
    {
        dui::POINT J = C;
        for (int n = 0; n < 10; ++n) {
            if (n > 0 && J.y > U.y) J.y -= up;
            diagonal.push_back(P(map.Map(J.x, J.y)));
            if (J.x > L.x) J.x -= left;
            diagonal.push_back(P(map.Map(J.x, J.y)));
        }
    }
    from = s.AllTouches().size();
    s.TypeKey(true, kW);
    s.TypeKey(true, kA);
    for (int i = 0; i < 4; ++i) s.Tick();
    s.TypeKey(false, kW);
    s.TypeKey(false, kA);
    s.Tick();
    got = s.UntilLifted(from);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got.front().action, TOUCH_DOWN);
    EXPECT_EQ(got.front().points[1], diagonal.front());
    along = 0;
    for (size_t i = 1; i + 1 < got.size(); ++i) {
        SCOPED_TRACE(i);
        auto at = std::find(diagonal.begin() + long(along), diagonal.end(), got[i].points[1]);
        ASSERT_NE(at, diagonal.end())
            << "off the diagonal: " << got[i].points[1].first << "," << got[i].points[1].second;
        along = size_t(at - diagonal.begin());
    }
    // Both coordinates moved.
    EXPECT_LT(got[got.size() - 2].points[1].first, diagonal.front().first);
    EXPECT_LT(got[got.size() - 2].points[1].second, diagonal.front().second);
    EXPECT_EQ(got.back().action, TOUCH_UP);

    // K held: a down with the click point on every tick, then one up.
    from = s.AllTouches().size();
    s.TypeKey(true, kK);
    for (int i = 0; i < 3; ++i) s.Tick();
    s.TypeKey(false, kK);
    s.Tick();
    // The lift is on its way to the device: counted once it arrived, nothing may follow it.
    got = s.TouchesAfter(from, 4);
    EXPECT_TRUE(s.SendsNothingFor(2));
    ASSERT_EQ(got.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got[size_t(i)].action, TOUCH_DOWN);
        EXPECT_EQ(got[size_t(i)].points, (std::vector<Point>{kIdle, kIdle, kIdle, P(clickPoint)}));
    }
    EXPECT_EQ(got[3].action, TOUCH_UP);
    EXPECT_EQ(got[3].points, (std::vector<Point>(4, kIdle)));
}

// Held keys do nothing while the window is not in the foreground, nor in key-edit mode, nor with
// the mapping switched off; and while the overlays map keys, keys are not sent as keys.
TEST(KeyOverlays, HeldKeysDoNothingOutsideTheMapping) {
    OverlaySession s;
    ASSERT_TRUE(s.WaitForeground());
    CClickControl* click = MapClickToK(s);
    ASSERT_NE(click, nullptr);
    const dui::RECT r = s.video->GetVideoRect();
    platform::DriveClock();

    // Another window in the foreground.
    {
        QWidget other;
        other.setGeometry(r.right + 50, 50, 100, 100);
        other.show();
        ASSERT_TRUE(PumpUntil([&] {
            other.activateWindow();
            return win::GetForegroundWindow() != s.hwnd;
        }));
        s.TypeKey(true, kK);
        EXPECT_TRUE(s.SendsNothingFor(3));
        s.TypeKey(false, kK);
    }
    ASSERT_TRUE(s.WaitForeground());

    // Key-edit mode.
    s.EditKeys();
    s.TypeKey(true, kK);
    EXPECT_TRUE(s.SendsNothingFor(3));
    s.TypeKey(false, kK);
    s.CloseToolbar();

    // Mapping switched off with "button_edit_on"; the picture takes the keys again once clicked.
    ASSERT_TRUE(dui::hooks::ClickControl(s.hwnd, L"button_edit_on"));
    Drain();
    ASSERT_FALSE(s.overlays->mappingActive.load());
    const size_t beforeClick = s.AllTouches().size();
    s.Mouse(QEvent::MouseButtonPress, dui::POINT{r.left + 100, r.bottom - 40});
    s.Mouse(QEvent::MouseButtonRelease, dui::POINT{r.left + 100, r.bottom - 40});
    Drain();
    ASSERT_TRUE(s.video->IsFocused());
    s.UntilLifted(beforeClick);
    s.TypeKey(true, kK);
    EXPECT_TRUE(s.SendsNothingFor(3));
    s.TypeKey(false, kK);
    // Off, keys go to the device as keys again.
    ASSERT_TRUE(s.WaitServer([](const devserver::Record& rec) { return Keys(rec).size() >= 2; }));
    EXPECT_EQ(Keys(s.server->Snapshot()), (std::vector<Key>{{37, 1}, {37, 0}}));

    // On again: K taps.
    ASSERT_TRUE(dui::hooks::ClickControl(s.hwnd, L"button_edit_on"));
    Drain();
    ASSERT_TRUE(s.overlays->mappingActive.load());
    const size_t from = s.AllTouches().size();
    s.TypeKey(true, kK);
    s.Tick();
    s.TypeKey(false, kK);
    s.Tick();
    const std::vector<Touch> got = s.TouchesAfter(from, 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].points[3], P(click->touchPoint));
    // Keys pressed while mapping were not sent as keys.
    EXPECT_EQ(Keys(s.server->Snapshot()).size(), 2u);
}

// A finger the overlays hold is lifted as soon as the keys stop being theirs (mapping switched
// off, or the window loses the foreground) while the key is still down: the device never keeps a
// touch the user has ended, and the next mouse touch carries no stuck finger.
// One case: the finger of a held key (W on the joystick, else K on a click overlay) is lifted
// when the mapping stops (another window takes the foreground, else "button_edit_on").
void ExpectHeldFingerLifted(bool joystick, bool byFocus) {
    struct Case {
        bool joystick;
        bool byFocus;
    };
    const Case cases[] = {{joystick, byFocus}};
    for (const Case& c : cases) {
        OverlaySession s;
        ASSERT_TRUE(s.WaitForeground());
        CClickControl* click = MapClickToK(s, true);
        ASSERT_NE(click, nullptr);
        const dui::RECT r = s.video->GetVideoRect();
        platform::DriveClock();

        const KeyInfo key = c.joystick ? kW : kK;
        const size_t finger = c.joystick ? 1 : 3;
        size_t from = s.AllTouches().size();
        s.TypeKey(true, key);
        s.Tick();
        std::vector<Touch> got = s.TouchesAfter(from, 1);
        ASSERT_FALSE(got.empty());
        ASSERT_EQ(got.front().action, TOUCH_DOWN);
        ASSERT_NE(got.front().points[finger], kIdle);

        from = s.AllTouches().size();
        QWidget other;
        if (c.byFocus) {
            other.setGeometry(r.right + 50, 50, 100, 100);
            other.show();
            ASSERT_TRUE(PumpUntil([&] {
                other.activateWindow();
                return win::GetForegroundWindow() != s.hwnd;
            }));
        } else {
            ASSERT_TRUE(dui::hooks::ClickControl(s.hwnd, L"button_edit_on"));
            Drain();
            ASSERT_FALSE(s.overlays->mappingActive.load());
        }
        // The key is still down: the next poll step lifts the finger, once.
        s.Tick();
        got = s.UntilLifted(from);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back().action, TOUCH_UP);
        EXPECT_EQ(got.back().points, (std::vector<Point>(4, kIdle)));
        EXPECT_TRUE(s.SendsNothingFor(2));
        s.TypeKey(false, key);
        if (c.byFocus) {
            other.hide();
            ASSERT_TRUE(s.WaitForeground());
        }
    }
}

// The key-poll thread takes steps only while the overlays map keys: a viewer without overlays, in
// key-edit mode or with the mapping switched off is not woken every period.
TEST(KeyOverlays, ThePollThreadStepsOnlyWhileTheOverlaysMapKeys) {
    OverlaySession s;
    ASSERT_TRUE(s.WaitForeground());
    platform::DriveClock();
    auto stepsOverPeriods = [&](int periods) {
        const uint64_t before = s.video->PollSteps();
        for (int i = 0; i < periods; ++i) {
            platform::AdvanceClock(15);
            Drain();
        }
        return s.video->PollSteps() - before;
    };
    // No overlay yet.
    ASSERT_TRUE(PumpUntil([&] { return s.video->PollParked(); }));
    EXPECT_EQ(stepsOverPeriods(5), 0u);
    // Key edit shows the overlays but maps no keys.
    s.EditKeys();
    const dui::RECT r = s.video->GetVideoRect();
    s.DragFrom(L"button_move_wnd", Centre(r));
    ASSERT_NE(s.overlays->move, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return s.video->PollParked(); }));
    EXPECT_EQ(stepsOverPeriods(5), 0u);
    // Mapping: a step every period.
    s.CloseToolbar();
    ASSERT_TRUE(s.overlays->mappingActive.load());
    EXPECT_FALSE(s.video->PollParked());
    for (int i = 0; i < 3; ++i) s.Tick();
    // Switched off: one more step, then parked again.
    ASSERT_TRUE(dui::hooks::ClickControl(s.hwnd, L"button_edit_on"));
    Drain();
    ASSERT_FALSE(s.overlays->mappingActive.load());
    ASSERT_TRUE(PumpUntil([&] {
        if (platform::ClockSleepers() > 0) platform::AdvanceClock(15);
        return s.video->PollParked();
    }));
    EXPECT_EQ(stepsOverPeriods(5), 0u);
}

TEST(KeyOverlays, HeldFingersAreLiftedWhenTheMappingIsSwitchedOff) {
    for (const bool joystick : {false, true}) {
        SCOPED_TRACE(joystick ? "joystick" : "click key");
        ExpectHeldFingerLifted(joystick, false);
    }
}

// Each case in a process of its own: the other window keeps the display's focus state.
TEST(KeyOverlays, AHeldClickFingerIsLiftedWhenTheWindowLosesTheForeground) {
    ExpectHeldFingerLifted(false, true);
}

TEST(KeyOverlays, AHeldJoystickFingerIsLiftedWhenTheWindowLosesTheForeground) {
    ExpectHeldFingerLifted(true, true);
}

// The mapping is switched off while the poll thread is in a step that found it on: whatever that
// step presses is lifted before the thread rests, or the finger stays down on the device for as
// long as the overlays are off. The step is held at the overlay lock, after it has looked at the
// mapping, until the window has switched the mapping off.
TEST(KeyOverlays, AFingerPressedAsTheMappingGoesOffIsLiftedBeforeThePollThreadRests) {
    constexpr int kMarkerKey = 172;  // the home key
    OverlaySession s;
    ASSERT_TRUE(s.WaitForeground());
    CClickControl* click = MapClickToK(s);
    ASSERT_NE(click, nullptr);
    platform::DriveClock();
    s.TypeKey(true, kK);
    s.Tick();
    ASSERT_TRUE(PumpUntil([&] { return platform::ClockSleepers() > 0; }));

    // Spins without serving the window: the window's handlers may wait for the lock held here.
    auto spinUntil = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        return done();
    };
    std::atomic<bool> held{false};
    std::thread holder([&] {
        std::lock_guard<std::mutex> lock(OverlayLock());
        held = true;
        spinUntil([&] { return !s.overlays->mappingActive.load(); });
    });
    ASSERT_TRUE(spinUntil([&] { return held.load(); }));
    // The step wakes, finds the mapping on and waits for the lock.
    platform::AdvanceClock(15);
    ASSERT_TRUE(spinUntil([] { return platform::ClockSleepers() == 0; }));
    ASSERT_TRUE(dui::hooks::ClickControl(s.hwnd, L"button_edit_on"));
    holder.join();
    ASSERT_FALSE(s.overlays->mappingActive.load());
    ASSERT_TRUE(PumpUntil([&] {
        if (platform::ClockSleepers() > 0) platform::AdvanceClock(15);
        return s.video->PollParked();
    }));

    // A key sent now reaches the device after every touch the steps sent.
    const size_t keys = Keys(s.server->Snapshot()).size();
    s.window->SendKey(kMarkerKey);
    ASSERT_TRUE(s.WaitServer([&](const devserver::Record& rec) { return Keys(rec).size() > keys; }));
    const std::vector<Touch> got = s.AllTouches();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().action, TOUCH_UP);
    EXPECT_EQ(got.back().points, (std::vector<Point>(4, kIdle)));
    s.TypeKey(false, kK);
}

// The device turns: its frames come wider than high and the picture is turned into the portrait
// window, in the same rectangle. The click overlays' device points turn with it on that paint.
TEST(KeyOverlays, ATurnedPictureTakesTheOverlayPointsAlong) {
    OverlaySession s;
    ASSERT_TRUE(s.WaitForeground());
    s.EditKeys();
    const dui::RECT r = s.video->GetVideoRect();
    CClickControl* click = s.AddClick(dui::POINT{r.left + 60, r.top + 100});
    ASSERT_NE(click, nullptr);
    s.PressAndRelease(kK);
    s.CloseToolbar();
    ASSERT_EQ(s.video->Rotation(), 0);
    const Point upright = P(click->touchPoint);

    // A turned frame, handed over and painted as the window does with every frame.
    VideoFrame turned = VIDEO_DATA::Allocate(320, 180);
    std::memset(turned->data, 0x40, size_t(turned->size));
    s.video->SetFrame(std::move(turned));
    win::InvalidateRect(s.hwnd, &r, false);
    win::UpdateWindow(s.hwnd);
    ASSERT_EQ(s.video->Rotation(), 270);
    // Right after that paint: the point is the box's middle through the turned picture.
    EXPECT_EQ(s.video->GetVideoRect(), r);
    const dui::SIZE xy = click->GetFixedXY();
    const dui::SIZE box = click->PartDesignSize();
    const Point expected =
        P(s.video->CurrentMapping().Map(r.left + xy.cx + box.cx / 2, r.top + xy.cy + box.cy / 2));
    EXPECT_EQ(P(click->touchPoint), expected);
    EXPECT_NE(expected, upright);
}

// The fault this pins: the drawing rectangle moves on the layout, before the paint has placed the
// overlays again. A poll step in between must map the joystick's points through the rectangle they
// were computed for, not through the new one: the finger stays where it was.
TEST(KeyOverlays, TheJoystickMapsThroughTheRectangleItsPointsWereComputedFor) {
    OverlaySession s;
    ASSERT_TRUE(s.WaitForeground());
    s.EditKeys();
    const dui::RECT r = s.video->GetVideoRect();
    s.DragFrom(L"button_move_wnd", Centre(r));
    ASSERT_NE(s.overlays->move, nullptr);
    s.CloseToolbar();
    platform::DriveClock();
    // The poll thread woke on the toolbar's closing into a sleep of real time; whether that step
    // came before or after the key below would change what the steps send. One step on the driven
    // clock, with no key held yet, puts it on the driven clock first.
    s.Tick(20);

    // W held until the finger rests at its stop (20 ms apart: every move arrives).
    s.TypeKey(true, kW);
    for (int i = 0; i < 9; ++i) s.Tick(20);
    // The press's touch on the first step and a move on each of the eight after it: all of them
    // must be in before the count is taken.
    ASSERT_TRUE(s.WaitServer([](const devserver::Record& rec) { return Touches(rec).size() >= 9; }));
    const Point resting = s.AllTouches().back().points[1];
    const size_t before = s.AllTouches().size();

    // The layout gives the picture a new place; no paint yet. A layout still waiting for the next
    // paint (the tool bar's closing) would put the picture back at its old place before the
    // overlays saw the new one: the window lays it out first.
    ASSERT_TRUE(PumpUntil([&] { return !s.window->GetPaintManager().IsUpdateNeeded(); }));
    const dui::RECT moved{r.left + 100, r.top + 200, r.right, r.bottom};
    s.video->SetPos(moved);
    s.Tick(20, false);
    std::vector<Touch> got = s.TouchesAfter(before, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].action, TOUCH_MOVE);
    EXPECT_EQ(got[0].points[1], resting);

    // The paint places the overlays for the new rectangle: the finger goes on from there.
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard<std::mutex> lock(OverlayLock());
        return s.overlays->move && s.overlays->move->mapping.rect == moved;
    }));
    dui::POINT U;
    DeviceMapping now;
    {
        std::lock_guard<std::mutex> lock(OverlayLock());
        U = s.overlays->move->keySlots[CMoveControl::kUp].target;
        now = s.overlays->move->mapping;
    }
    s.Tick(20);
    got = s.TouchesAfter(before + 1, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].points[1].first, now.Map(U.x, U.y).x);
    s.TypeKey(false, kW);
    s.Tick(20);
}

std::string Text(const dui::RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) +
           "x" + std::to_string(r.bottom - r.top);
}

// Where the window, its widget, the picture and the joystick's mapping are: what a failed wait for
// the overlays' new place shows.
std::string Places(OverlaySession& s, const DeviceMapping& before) {
    win::RECT window{};
    win::GetWindowRect(s.hwnd, &window);
    const QWidget* widget = win::hooks::WidgetOf(s.hwnd);
    const QRect shown = widget ? widget->geometry() : QRect();
    std::lock_guard<std::mutex> lock(OverlayLock());
    return "window " + Text(dui::RECT{window.left, window.top, window.right, window.bottom}) + ", widget " +
           Text(dui::RECT{shown.left(), shown.top(), shown.right() + 1, shown.bottom() + 1}) + ", picture " +
           Text(s.video->GetVideoRect()) + ", mapping " +
           (s.overlays->move ? Text(s.overlays->move->mapping.rect) : std::string("none")) + ", before " +
           Text(before.rect) + ", layout pending " +
           (s.window->GetPaintManager().IsUpdateNeeded() ? "yes" : "no");
}

// W held while the window is maximised and restored: once the overlays are placed for the new
// picture, the finger goes on along the joystick's new vertical and rests at its new up stop, on
// the pad, not at the window point where it rested on the old picture.
TEST(KeyOverlays, AHeldJoystickStaysOnItsPadWhenThePictureIsResized) {
    win::hooks::SetScreen(dui::RECT{0, 0, 1920, 1080}, dui::RECT{0, 0, 1920, 1040});
    OverlaySession s;
    ASSERT_TRUE(s.WaitForeground());
    s.EditKeys();
    s.DragFrom(L"button_move_wnd", Centre(s.video->GetVideoRect()));
    ASSERT_NE(s.overlays->move, nullptr);
    s.CloseToolbar();
    platform::DriveClock();
    s.Tick(20);  // onto the driven clock before the key goes down
    // Every step with W held sends one touch, 20 ms apart: none is dropped.
    const size_t unheld = s.AllTouches().size();
    size_t steps = 0;
    s.TypeKey(true, kW);
    for (const wchar_t* button : {L"maxbtn", L"restorebtn"}) {
        SCOPED_TRACE(button);
        for (int i = 0; i < 9; ++i, ++steps) s.Tick(20);
        // What the steps on the old picture sent is in before the picture changes.
        ASSERT_TRUE(s.WaitServer(
            [&](const devserver::Record& rec) { return Touches(rec).size() >= unheld + steps; }));
        DeviceMapping before;
        {
            std::lock_guard<std::mutex> lock(OverlayLock());
            before = s.overlays->move->mapping;
        }
        ASSERT_TRUE(dui::hooks::ClickControl(s.hwnd, button));
        // Until the paint has placed the overlays for the new picture.
        ASSERT_TRUE(PumpUntil([&] {
            std::lock_guard<std::mutex> lock(OverlayLock());
            return s.overlays->move && !(s.overlays->move->mapping == before) &&
                   s.overlays->move->mapping.rect == s.video->GetVideoRect();
        })) << Places(s, before);
        dui::POINT C, U;
        DeviceMapping now;
        {
            std::lock_guard<std::mutex> lock(OverlayLock());
            C = s.overlays->move->center;
            U = s.overlays->move->keySlots[CMoveControl::kUp].target;
            now = s.overlays->move->mapping;
        }
        const int up = (C.y - U.y) / 5;
        ASSERT_GT(up, 0);
        const size_t from = s.AllTouches().size();
        for (int i = 0; i < 9; ++i, ++steps) s.Tick(20);
        const std::vector<Touch> got = s.TouchesAfter(from, 9);
        ASSERT_GE(got.size(), 9u);
        // On the pad's vertical between its centre and one step beyond the up target all along,
        // and at rest at most one step beyond the target (a pixel more for the rounding).
        std::set<Point> pad, stop;
        for (int y = U.y - up - 1; y <= C.y; ++y) pad.insert(P(now.Map(U.x, y)));
        for (int y = U.y - up - 1; y <= U.y; ++y) stop.insert(P(now.Map(U.x, y)));
        for (const Touch& t : got) {
            EXPECT_EQ(t.action, TOUCH_MOVE);
            EXPECT_TRUE(pad.count(t.points[1]))
                << t.points[1].first << "," << t.points[1].second << " is off the pad";
        }
        EXPECT_TRUE(stop.count(got.back().points[1]))
            << got.back().points[1].first << "," << got.back().points[1].second << " is not at the stop "
            << P(now.Map(U.x, U.y)).first << "," << P(now.Map(U.x, U.y)).second;
    }
    s.TypeKey(false, kW);
    s.Tick(20);
    win::hooks::ResetScreen();
}

// The UI thread rewrites every overlay point (the window resized, overlays dragged) while the poll
// thread builds touches from them with keys held, on real time. Every touch carries points of one
// consistent layout: the click point is one the click overlay had, the joystick's finger is on the
// vertical through its centre mapped with the rectangle of the same layout. `./run tsan` runs this
// under ThreadSanitizer.
TEST(KeyOverlays, PollThreadAndUiThreadShareThePointsSafely) {
    OverlaySession s;
    ASSERT_TRUE(s.WaitForeground());
    CClickControl* click = MapClickToK(s, true);
    ASSERT_NE(click, nullptr);
    CMoveControl* move = s.overlays->move;

    // What the points were at some moment; they change only on this thread.
    std::set<Point> clickPoints;
    std::set<int> fingerXs;
    auto note = [&] {
        clickPoints.insert(P(click->touchPoint));
        fingerXs.insert(move->mapping.Map(move->keySlots[CMoveControl::kUp].target.x, 0).x);
    };
    note();
    s.TypeKey(true, kW);
    s.TypeKey(true, kK);
    win::RECT window;
    win::GetWindowRect(s.hwnd, &window);
    for (int round = 0; round < 24; ++round) {
        const uint64_t steps = s.video->PollSteps();
        if (round % 3 == 0) {
            const int shrink = (round / 3) % 2 == 0 ? 60 : 0;
            win::SetWindowPos(s.hwnd, nullptr, 0, 0, dui::RectWidth(window) - shrink,
                              dui::RectHeight(window) - 2 * shrink,
                              win::SWP_NOMOVE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
        } else {
            move->SetFixedXY(dui::SIZE{10 + round * 3, 20 + round * 2});
            note();
            click->SetFixedXY(dui::SIZE{5 + round * 2, 40 + round});
        }
        note();
        // The poll thread gets its turn while this thread serves the window.
        ASSERT_TRUE(PumpUntil([&] {
            note();
            return s.video->PollSteps() > steps + 1;
        }));
        note();
    }
    s.TypeKey(false, kW);
    s.TypeKey(false, kK);
    ASSERT_TRUE(PumpUntil([&] {
        const std::vector<Touch> all = s.AllTouches();
        return !all.empty() && all.back().points.size() == 4 && all.back().points[1] == kIdle &&
               all.back().points[3] == kIdle;
    }));
    const std::vector<Touch> got = s.AllTouches();
    ASSERT_GT(got.size(), 10u);
    for (const Touch& t : got) {
        ASSERT_EQ(t.points.size(), 4u);
        if (t.points[3] != kIdle) {
            EXPECT_TRUE(clickPoints.count(t.points[3])) << t.points[3].first << "," << t.points[3].second;
        }
        if (t.points[1] != kIdle) {
            EXPECT_TRUE(fingerXs.count(t.points[1].first)) << t.points[1].first;
        }
    }
}

// With a sight on the picture and the key map on, the right button takes the mouse for aiming: the
// cursor is captured, hidden and held on the picture, the aim finger goes down in the middle; at
// the picture's edge the finger lifts and the cursor jumps back to the middle line; a left press
// fires at the shoot point wherever the cursor is; the right button again gives the mouse back.
TEST(KeyOverlays, MouseLookAimsWithTheSightAndFiresAtTheShootPoint) {
    OverlaySession s;
    const dui::RECT r = s.video->GetVideoRect();
    dui::RECT aim = r;
    win::InflateRect(aim, -10, -10);
    const dui::POINT c{aim.left + 10 + dui::RectWidth(aim) / 2, aim.top + dui::RectHeight(aim) / 2};
    // The pointer rests where mouse-look will put it, long before: putting it there then moves
    // nothing, and no late move of the display's own pointer mixes with the moves of the test.
    win::POINT cOnScreen = c;
    win::ClientToScreen(s.hwnd, &cOnScreen);
    win::SetCursorPos(cOnScreen.x, cOnScreen.y);
    ASSERT_TRUE(PumpUntil([&] {
        win::POINT at;
        win::GetCursorPos(&at);
        return at.x == cOnScreen.x && at.y == cOnScreen.y;
    }));
    s.EditKeys();
    s.DragFrom(L"button_sight", dui::POINT{r.left + 40, r.top + 60});
    s.DragFrom(L"button_shoot", dui::POINT{r.left + 100, r.top + 200});
    ASSERT_NE(s.overlays->sight, nullptr);
    ASSERT_NE(s.overlays->shoot, nullptr);
    const dui::POINT shootPoint = s.overlays->shoot->touchPoint;
    s.CloseToolbar();
    ASSERT_TRUE(s.overlays->mappingActive.load());

    const dui::POINT inside{r.left + 50, r.top + 120};
    s.Mouse(QEvent::MouseButtonPress, inside, Qt::RightButton);
    s.Mouse(QEvent::MouseButtonRelease, inside, Qt::RightButton);
    Drain();
    std::vector<Touch> got = s.TouchesAfter(0, 2);
    ASSERT_GE(got.size(), 2u);
    const dui::POINT aimDevice = s.video->MapToDevice(c.x, c.y);
    EXPECT_EQ(got[0].action, TOUCH_UP);
    EXPECT_EQ(got[0].points, (std::vector<Point>(3, kIdle)));
    EXPECT_EQ(got[1].action, TOUCH_DOWN);
    EXPECT_EQ(got[1].points, (std::vector<Point>{kIdle, kIdle, P(aimDevice)}));
    EXPECT_EQ(win::GetCapture(), s.hwnd);
    EXPECT_TRUE(win::detail::CursorHidden());
    win::RECT clip;
    ASSERT_TRUE(win::GetClipCursor(&clip));
    win::POINT topLeft{aim.left, aim.top};
    win::ClientToScreen(s.hwnd, &topLeft);
    EXPECT_EQ(clip.left, topLeft.x);
    EXPECT_EQ(clip.top, topLeft.y);
    EXPECT_EQ(dui::RectWidth(clip), dui::RectWidth(aim));
    EXPECT_EQ(dui::RectHeight(clip), dui::RectHeight(aim));

    // A move inside: the aim finger moves, by the step and a third of it more. (The pointer's own
    // jump to the middle may come first, as a move that goes nowhere.)
    dui::RECT r13 = r;
    win::InflateRect(r13, -13, -13);
    const dui::POINT step{c.x + 6, c.y + 9};
    s.Mouse(QEvent::MouseMove, step);
    Drain();
    const dui::POINT stepDevice = s.video->MapToDevice(step.x, step.y);
    const Point stepped{stepDevice.x + (stepDevice.x - aimDevice.x) / 3,
                        stepDevice.y + (stepDevice.y - aimDevice.y) / 3};
    ASSERT_TRUE(s.WaitServer([&](const devserver::Record& rec) {
        const std::vector<Touch> all = Touches(rec);
        return all.size() > 2 && all.back().points[2] == stepped;
    }));
    got = s.AllTouches();
    for (size_t i = 2; i < got.size(); ++i) {
        EXPECT_EQ(got[i].action, TOUCH_MOVE);
        EXPECT_TRUE(got[i].points[2] == stepped || got[i].points[2] == P(aimDevice));
    }

    // At the right edge: the finger lifts, the cursor jumps to the middle line; the next move
    // (the jump's own, or the user's) puts the finger down there.
    size_t from = got.size();
    const dui::POINT edge{r13.right + 2, r.top + dui::RectHeight(r) / 3};
    s.Mouse(QEvent::MouseMove, edge);
    Drain();
    got = s.TouchesAfter(from, 1);
    ASSERT_GE(got.size(), 1u);
    EXPECT_EQ(got[0].action, TOUCH_UP);
    EXPECT_EQ(got[0].points[2], kIdle);
    const dui::POINT middle{r13.left + dui::RectWidth(r13) / 2 + 10, edge.y};
    win::POINT middleOnScreen = middle;
    win::ClientToScreen(s.hwnd, &middleOnScreen);
    EXPECT_TRUE(PumpUntil([&] {
        win::POINT at;
        win::GetCursorPos(&at);
        return at.x == middleOnScreen.x && at.y == middleOnScreen.y;
    }));
    s.Mouse(QEvent::MouseMove, middle);
    Drain();
    got = s.TouchesAfter(from + 1, 1);
    ASSERT_GE(got.size(), 1u);
    EXPECT_EQ(got[0].action, TOUCH_DOWN);
    EXPECT_EQ(got[0].points[2], P(s.video->MapToDevice(middle.x, middle.y)));

    // A left press anywhere fires at the shoot point, with the aim finger still down where it is.
    from = s.AllTouches().size();
    s.Mouse(QEvent::MouseButtonPress, dui::POINT{r.left + 20, r.top + 20});
    s.Mouse(QEvent::MouseButtonRelease, dui::POINT{r.left + 20, r.top + 20});
    Drain();
    // The pointer's jump may still bring a move of the aim before the press: look for the press.
    got = s.UntilLifted(from);
    auto fired = std::find_if(got.begin(), got.end(), [&](const Touch& t) {
        return t.action == TOUCH_DOWN && t.points[0] == P(shootPoint);
    });
    ASSERT_NE(fired, got.end());
    ASSERT_EQ(got.end() - fired, 2);
    const Point aimHeld = fired->points[2];
    EXPECT_NE(aimHeld, kIdle);
    EXPECT_EQ(fired->points, (std::vector<Point>{P(shootPoint), kIdle, aimHeld}));
    EXPECT_EQ(fired[1].action, TOUCH_UP);
    EXPECT_EQ(fired[1].points, (std::vector<Point>{kIdle, kIdle, aimHeld}));

    // The right button again: the cursor is free, shown and unconfined, the aim finger lifted.
    from = s.AllTouches().size();
    s.Mouse(QEvent::MouseButtonPress, inside, Qt::RightButton);
    s.Mouse(QEvent::MouseButtonRelease, inside, Qt::RightButton);
    Drain();
    got = s.TouchesAfter(from, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].action, TOUCH_UP);
    EXPECT_EQ(got[0].points, (std::vector<Point>(3, kIdle)));
    EXPECT_FALSE(win::GetClipCursor(&clip));
    EXPECT_FALSE(win::detail::CursorHidden());
    EXPECT_NE(win::GetCapture(), s.hwnd);
}

}  // namespace
