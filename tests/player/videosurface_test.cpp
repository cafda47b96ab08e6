// The video surface of the real Player window against the simulated device: the picture's turn,
// mouse input arriving as touches at the mapped device points, keys arriving as Linux key codes,
// the picture handed to the script engine, screenshots and the exit thumbnail.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/base/folders.h"
#include "platform/dui/uitesthooks.h"
#include "platform/gfx/imagecodec.h"
#include "player/playermessages.h"
#include "player/script.h"
#include "surfacefixture.h"
#include "tests/support/displaytool.h"

namespace {

using namespace surfacetest;
namespace fs = std::filesystem;

// The turn of the picture decides how window points map to device points: the corner of the drawn
// picture is the device's corner that the turn brought there.
TEST(VideoSurface, PictureTurnDecidesTheDeviceCorner) {
    struct Case {
        const char* what;
        int width, height, orientation;
        int rotation;
        std::pair<int, int> topLeft;  // device point of the drawn picture's top-left corner
    } cases[] = {
        {"portrait frame, portrait window", 180, 320, kOrientationPortrait, 0, {0, 0}},
        {"landscape frame turned into a portrait window", 320, 180, kOrientationPortrait, 270, {0, 180}},
        {"portrait frame turned into a landscape window", 180, 320, kOrientationLandscape, 90, {180, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerSession s(c.width, c.height, c.orientation);
        ASSERT_TRUE(s.WaitPainted());
        EXPECT_EQ(s.video->Rotation(), c.rotation);
        const dui::RECT r = s.video->GetVideoRect();
        const dui::POINT corner = s.video->MapToDevice(r.left, r.top);
        EXPECT_EQ(std::make_pair(corner.x, corner.y), c.topLeft);
        // The opposite corner is the opposite device corner.
        const dui::POINT far = s.video->MapToDevice(r.right, r.bottom);
        EXPECT_EQ(std::make_pair(far.x, far.y),
                  std::make_pair(c.width - c.topLeft.first, c.height - c.topLeft.second));
        // The picture handed to the script engine is the picture as drawn, turned.
        auto frame = GlobalContext::Instance().CopyFrame();
        ASSERT_NE(frame, nullptr);
        const bool landscape = c.orientation == kOrientationLandscape;
        EXPECT_EQ(frame->Width(), landscape ? std::max(c.width, c.height) : std::min(c.width, c.height));
        EXPECT_EQ(frame->Height(), landscape ? std::min(c.width, c.height) : std::max(c.width, c.height));
    }
}

// In full screen the picture is as high as the screen and centred on it (portrait), or fills it
// (landscape); touches then map through that rectangle. So it is too when the window went full
// screen before the device's first picture came.
TEST(VideoSurface, FullScreenPictureIsAsHighAsTheScreenAndCentred) {
    win::hooks::SetScreen(dui::RECT{0, 0, 1920, 1080}, dui::RECT{0, 0, 1920, 1040});
    struct Case {
        int width, height, orientation;
        bool beforeFirstPicture;
        dui::RECT rect;
    } cases[] = {
        // 1080 / 320 = 3.375: 180 wide pictures become 607.5 wide, from 960 - 303.75.
        {180, 320, kOrientationPortrait, false, {656, 0, 1263, 1080}},
        {320, 180, kOrientationPortrait, false, {656, 0, 1263, 1080}},
        {180, 320, kOrientationLandscape, false, {0, 0, 1920, 1080}},
        {180, 320, kOrientationPortrait, true, {656, 0, 1263, 1080}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width * 100 + c.orientation * 10 + c.beforeFirstPicture);
        PlayerSession s(c.width, c.height, c.orientation);
        if (c.beforeFirstPicture) {
            // The user's maximise while the loading animation still shows.
            ASSERT_FALSE(s.video->HasFrame());
            ASSERT_TRUE(dui::hooks::ClickControl(s.hwnd, L"maxbtn"));
        }
        ASSERT_TRUE(s.WaitPainted());
        if (!c.beforeFirstPicture) {
            Viewer().fullScreen = true;
            s.video->ComputeFullScreenRect();
        }
        EXPECT_EQ(s.video->GetVideoRect(), c.rect);
        if (c.beforeFirstPicture) {
            // The screen beside the picture shows the window's own colour of the skin.
            const platform::Bitmap screen = win::hooks::WindowPicture(s.hwnd);
            EXPECT_EQ(screen.PixelAt(c.rect.left / 2, 540), 0xFF202020u);
        }
        const dui::POINT corner = s.video->MapToDevice(c.rect.left, c.rect.top);
        EXPECT_EQ(corner.x, s.video->Rotation() == 90 ? c.width : 0);
        EXPECT_EQ(corner.y, s.video->Rotation() == 270 ? c.height : 0);
        Viewer().fullScreen = false;
    }
    win::hooks::ResetScreen();
}

// A press, a move and a release on the picture arrive as one down, moves and one up of the mouse
// pointer at the mapped device points; the other pointers stay idle.
TEST(VideoSurface, MouseArrivesAsTouchesAtTheMappedDevicePoint) {
    PlayerSession s(320, 180, kOrientationPortrait);
    ASSERT_TRUE(s.WaitPainted());
    const dui::RECT r = s.video->GetVideoRect();
    const dui::POINT at{r.left + dui::RectWidth(r) / 4, r.top + dui::RectHeight(r) / 4};
    const dui::POINT to{at.x + 40, at.y + 60};
    s.Mouse(QEvent::MouseButtonPress, at);
    s.Mouse(QEvent::MouseMove, to);
    s.Mouse(QEvent::MouseButtonRelease, to);
    ASSERT_TRUE(s.WaitServer([](const devserver::Record& rec) {
        auto t = Touches(rec);
        return !t.empty() && t.back().action == TOUCH_UP;
    }));
    const std::vector<Touch> touches = Touches(s.server->Snapshot());
    ASSERT_GE(touches.size(), 2u);
    const dui::POINT down = s.video->MapToDevice(at.x, at.y);
    const dui::POINT moved = s.video->MapToDevice(to.x, to.y);
    // A quarter into a landscape frame turned into the window: x from the picture's height, y
    // counted back from the device's bottom.
    EXPECT_NEAR(down.x, 320 / 4, 2);
    EXPECT_NEAR(down.y, 180 - 180 / 4, 2);
    const std::pair<int, int> idle{-1, -1};
    EXPECT_EQ(touches.front().action, TOUCH_DOWN);
    EXPECT_EQ(touches.front().points, (std::vector<std::pair<int, int>>{{down.x, down.y}, idle, idle}));
    for (size_t i = 1; i + 1 < touches.size(); ++i) {
        EXPECT_EQ(touches[i].action, TOUCH_MOVE);
        EXPECT_EQ(touches[i].points, (std::vector<std::pair<int, int>>{{moved.x, moved.y}, idle, idle}));
    }
    EXPECT_EQ(touches.back().points, (std::vector<std::pair<int, int>>(3, idle)));
}

// The orientation button turns the picture at once, also while the device's screen stands still
// (nothing new is streamed) and in full screen: the screen shows the turned picture and a click
// lands on the device point under it, not where the picture was before the turn.
TEST(VideoSurface, TurningTheWindowOverAStillPictureTurnsThePictureAndItsTouches) {
    win::hooks::SetScreen(dui::RECT{0, 0, 1920, 1080}, dui::RECT{0, 0, 1920, 1040});
    // A point of the full screen left of the portrait picture: the landscape picture covers it.
    const dui::POINT probe{400, 540};
    constexpr platform::ARGB kBackground = 0xFF202020;  // the window's own colour in the skin
    struct Case {
        const char* what;
        int width, height, orientation;
        bool fullScreen;
        int rotation;                 // after the turn
        std::pair<int, int> quarter;  // device point under the picture's point a quarter in
    } cases[] = {
        {"windowed, portrait to landscape", 180, 320, kOrientationPortrait, false, 90, {135, 80}},
        {"full screen, portrait to landscape", 180, 320, kOrientationPortrait, true, 90, {135, 80}},
        {"full screen, landscape to portrait", 320, 180, kOrientationLandscape, true, 270, {80, 135}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerSession s(c.width, c.height, c.orientation);
        ASSERT_TRUE(s.WaitPainted());
        if (c.fullScreen) {
            ASSERT_TRUE(dui::hooks::ClickControl(s.hwnd, L"maxbtn"));
        }
        s.server->Stall(true);
        Settle();  // every picture on its way has been painted; from now on nothing redraws
        const platform::ARGB before = win::hooks::WindowPicture(s.hwnd).PixelAt(probe.x, probe.y);
        // The user's click on the button; in full screen the mouse first reveals the bottom bar
        // at the screen's lower edge. What the moves change on the screen is drawn before the click.
        if (c.fullScreen) {
            s.Mouse(QEvent::MouseMove, dui::POINT{960, 1079});
            Settle();
        }
        const dui::CControlUI* button = dui::hooks::FindControl(s.hwnd, L"screenstatu");
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->IsVisible());
        const dui::RECT b = button->GetPos();
        const dui::POINT onButton{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
        s.Mouse(QEvent::MouseMove, onButton);
        Settle();
        s.Mouse(QEvent::MouseButtonPress, onButton);
        s.Mouse(QEvent::MouseButtonRelease, onButton);
        // The window is drawn again for the new orientation (windowed: once it has its new size).
        EXPECT_TRUE(PumpUntil([&] { return s.video->Rotation() == c.rotation; }));
        auto drawn = GlobalContext::Instance().CopyFrame();
        ASSERT_NE(drawn, nullptr);
        EXPECT_EQ(drawn->Width() > drawn->Height(), c.rotation == 90) << "the picture as drawn is turned";
        if (c.fullScreen) {
            const platform::ARGB after = win::hooks::WindowPicture(s.hwnd).PixelAt(probe.x, probe.y);
            // Turned to landscape the picture covers the probe; turned to portrait it leaves it.
            EXPECT_NE(after, before);
            EXPECT_EQ(after == kBackground, c.rotation == 270);
        }
        const dui::RECT r = s.video->GetVideoRect();
        const dui::POINT at{r.left + dui::RectWidth(r) / 4, r.top + dui::RectHeight(r) / 4};
        s.Mouse(QEvent::MouseButtonPress, at);
        s.Mouse(QEvent::MouseButtonRelease, at);
        Drain();  // the click is sent before the device sends anything again
        s.server->Stall(false);
        ASSERT_TRUE(s.WaitServer([](const devserver::Record& rec) {
            auto t = Touches(rec);
            return !t.empty() && t.back().action == TOUCH_UP;
        }));
        const std::vector<Touch> touches = Touches(s.server->Snapshot());
        ASSERT_EQ(touches.size(), 2u);
        EXPECT_EQ(touches[0].action, TOUCH_DOWN);
        ASSERT_FALSE(touches[0].points.empty());
        EXPECT_NEAR(touches[0].points[0].first, c.quarter.first, 2);
        EXPECT_NEAR(touches[0].points[0].second, c.quarter.second, 2);
    }
    win::hooks::ResetScreen();
}

// A device whose screen turns when asked: from the next picture on, its pictures are as high as
// they were wide. Real pictures; the turn is taken on the server's thread, with the next picture.
class TurningDevice : public devserver::IMediaSource {
public:
    TurningDevice(int width, int height) : width_(width), height_(height) {
        peers::H264Config picture;
        picture.width = width;
        picture.height = height;
        real_ = devserver::MakeRealSource(picture, std::nullopt);
    }
    std::vector<devserver::Body> NextVideo(bool keyFrame) override {
        if (turn_.exchange(false)) {
            std::swap(width_, height_);
            real_->SetSize(width_, height_);
        }
        return real_->NextVideo(keyFrame);
    }
    std::vector<devserver::Body> NextAudio() override { return real_->NextAudio(); }
    void Turn() { turn_ = true; }

private:
    int width_, height_;
    std::unique_ptr<devserver::IMediaSource> real_;
    std::atomic<bool> turn_{false};
};

// The device turns its screen under a finger held on the picture: the picture is drawn turned at
// once, the finger's moves and the next click land on the device points under the mouse as the
// picture now lies, and the held finger is lifted.
TEST(VideoSurface, TheDevicesTurnTurnsThePictureAndTheTouches) {
    auto owned = std::make_unique<TurningDevice>(180, 320);
    TurningDevice* device = owned.get();
    PlayerSession s(180, 320, kOrientationPortrait, "thumb", std::move(owned));
    ASSERT_TRUE(s.WaitPainted());
    ASSERT_EQ(s.video->Rotation(), 0);
    const dui::RECT r = s.video->GetVideoRect();
    const dui::POINT at{r.left + dui::RectWidth(r) / 4, r.top + dui::RectHeight(r) / 4};
    s.Mouse(QEvent::MouseButtonPress, at);
    ASSERT_TRUE(s.WaitServer([](const devserver::Record& rec) { return !Touches(rec).empty(); }));
    device->Turn();
    // A landscape picture in the portrait window: turned a quarter.
    ASSERT_TRUE(PumpUntil([&] { return s.video->FrameWidth() == 320 && s.video->Rotation() == 270; }));
    auto drawn = GlobalContext::Instance().CopyFrame();
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->Width(), 180);
    EXPECT_EQ(drawn->Height(), 320);
    EXPECT_EQ(s.video->GetVideoRect(), r) << "the window keeps its place for the picture";
    s.Mouse(QEvent::MouseMove, dui::POINT{at.x, at.y + 1});
    s.Mouse(QEvent::MouseButtonRelease, dui::POINT{at.x, at.y + 1});
    s.Mouse(QEvent::MouseButtonPress, at);
    s.Mouse(QEvent::MouseButtonRelease, at);
    ASSERT_TRUE(s.WaitServer([](const devserver::Record& rec) {
        auto t = Touches(rec);
        return t.size() >= 5 && t.back().action == TOUCH_UP;
    }));
    const std::vector<Touch> touches = Touches(s.server->Snapshot());
    ASSERT_EQ(touches.size(), 5u);
    const std::vector<int> actions = {touches[0].action, touches[1].action, touches[2].action,
                                      touches[3].action, touches[4].action};
    EXPECT_EQ(actions, (std::vector<int>{TOUCH_DOWN, TOUCH_MOVE, TOUCH_UP, TOUCH_DOWN, TOUCH_UP}));
    // Before the turn a quarter into the picture was a quarter into the device's screen; after it
    // the point is a quarter into the device's height and three quarters down its width.
    EXPECT_NEAR(touches[0].points[0].first, 45, 2);
    EXPECT_NEAR(touches[0].points[0].second, 80, 2);
    EXPECT_NEAR(touches[1].points[0].first, 80, 2);
    EXPECT_NEAR(touches[1].points[0].second, 135, 2);
    EXPECT_EQ(touches[2].points[0], std::make_pair(-1, -1));
    EXPECT_NEAR(touches[3].points[0].first, 80, 2);
    EXPECT_NEAR(touches[3].points[0].second, 135, 2);
}

// A script's touch goes through the window: a press lands at the device point under its picture
// point, and a lift ends that press whatever point the script gave it, one off the picture too,
// so that no finger is left down on the device.
TEST(VideoSurface, AScriptsLiftEndsItsPressWhereverItPoints) {
    PlayerSession s(180, 320);
    ASSERT_TRUE(s.WaitPainted());
    auto packed = [](int x, int y) { return win::LPARAM((uint32_t(y) << 16) | (uint32_t(x) & 0xFFFF)); };
    struct Case {
        const char* what;
        int x, y;  // the lift's picture point, as the script wrote it
    } cases[] = {
        {"on the press", 90, 160},
        {"beyond the picture's corner", 1000, 2000},
        {"negative, as touch(1, -1, -1)", -1, -1},
    };
    size_t touchesSeen = 0, keysSeen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        win::PostMessage(s.hwnd, WM_SCRIPT_TOUCH, TOUCH_DOWN, packed(90, 160));
        win::PostMessage(s.hwnd, WM_SCRIPT_TOUCH, TOUCH_UP, packed(c.x, c.y));
        // A key after the touches (home): what came before it is what the case sent.
        win::PostMessage(s.hwnd, WM_SCRIPT_KEY, 0, 0);
        ASSERT_TRUE(
            s.WaitServer([&](const devserver::Record& rec) { return Keys(rec).size() >= keysSeen + 2; }));
        const devserver::Record record = s.server->Snapshot();
        keysSeen = Keys(record).size();
        const std::vector<Touch> touches = Touches(record);
        const std::vector<Touch> sent(touches.begin() + long(touchesSeen), touches.end());
        touchesSeen = touches.size();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].action, TOUCH_DOWN);
        ASSERT_EQ(sent[0].points.size(), 1u);
        // Unturned portrait picture: the picture point is the device point, within the jitter.
        EXPECT_NEAR(sent[0].points[0].first, 90, 4);
        EXPECT_NEAR(sent[0].points[0].second, 160, 4);
        EXPECT_EQ(sent[1].action, TOUCH_UP);
        EXPECT_EQ(sent[1].points, (std::vector<std::pair<int, int>>{{-1, -1}}));
    }
}

// A script's taps on the picture's edges and corners all land: the two pixels of jitter a tap is
// given never take it off the picture, where it would be dropped.
TEST(VideoSurface, AScriptsTapsOnThePicturesEdgesAllLand) {
    PlayerSession s(180, 320);
    ASSERT_TRUE(s.WaitPainted());
    const int W = s.video->FrameWidth(), H = s.video->FrameHeight();  // unturned: the picture's size
    struct Case {
        const char* what;
        int x, y;
    } cases[] = {
        {"left edge", 0, H / 2},
        {"top-left corner", 0, 0},
        {"bottom-right corner", W - 1, H - 1},
    };
    constexpr int kTaps = 20;
    size_t touchesSeen = 0, keysSeen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < kTaps; ++i)
            win::PostMessage(s.hwnd, WM_SCRIPT_TOUCH, 3, win::LPARAM((uint32_t(c.y) << 16) | uint32_t(c.x)));
        win::PostMessage(s.hwnd, WM_SCRIPT_KEY, 0, 0);  // home, after the taps
        ASSERT_TRUE(
            s.WaitServer([&](const devserver::Record& rec) { return Keys(rec).size() >= keysSeen + 2; }));
        const devserver::Record record = s.server->Snapshot();
        keysSeen = Keys(record).size();
        const std::vector<Touch> touches = Touches(record);
        int downs = 0;
        for (size_t i = touchesSeen; i < touches.size(); ++i) {
            if (touches[i].action != TOUCH_DOWN) continue;
            ++downs;
            ASSERT_EQ(touches[i].points.size(), 1u);
            // Within the jitter, and the pixel that mapping to the window and back may take off.
            const auto [x, y] = touches[i].points[0];
            EXPECT_TRUE(x >= 0 && x < W && std::abs(x - c.x) <= 3) << x;
            EXPECT_TRUE(y >= 0 && y < H && std::abs(y - c.y) <= 3) << y;
        }
        touchesSeen = touches.size();
        EXPECT_EQ(downs, kTaps);
    }
}

// A folder of its own holding "script.lua", standing in for the program folder while it lives.
class ScriptFolder {
public:
    ScriptFolder() : old_(GlobalContext::Instance().programFolder) {
        std::string pattern = (fs::temp_directory_path() / "surface-script.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
        folder_ = pattern + "/";
        GlobalContext::Instance().programFolder = folder_;
    }
    ~ScriptFolder() {
        CScript::Instance().Stop();
        GlobalContext::Instance().programFolder = old_;
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    void Write(const std::string& script) const {
        std::ofstream out(folder_ + "script.lua", std::ios::binary | std::ios::trunc);
        out << script;
    }
    std::string Log() const {
        std::ifstream in(folder_ + "lua_script.log", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string old_;
    std::string folder_;
};

// Stopping the script with the "run" button lifts the finger its touches left down on the device,
// whether the window had sent those touches before the stop, still held them in its queue, or the
// script had filled that queue; a script that lifted its finger itself gets no second lift.
TEST(VideoSurface, StoppingTheScriptLiftsTheFingerItLeftDown) {
    PlayerSession s(180, 320);
    ASSERT_TRUE(s.WaitPainted());
    ScriptFolder folder;
    enum class AtTheStop { Sent, Queued, QueueFull };
    struct Case {
        const char* what;
        const char* touches;
        AtTheStop at;              // where the script's touches are when the stop comes
        std::vector<int> actions;  // what reaches the device, the stop's lift included; empty: any
    } cases[] = {
        {"a press", "touch(0, 90, 160)", AtTheStop::Sent, {TOUCH_DOWN, TOUCH_UP}},
        {"a press that moved",
         "touch(0, 90, 160) touch(2, 100, 170)",
         AtTheStop::Sent,
         {TOUCH_DOWN, TOUCH_MOVE, TOUCH_UP}},
        {"a press the script lifted",
         "touch(0, 90, 160) touch(1, 90, 160)",
         AtTheStop::Sent,
         {TOUCH_DOWN, TOUCH_UP}},
        {"a press still queued", "touch(0, 90, 160)", AtTheStop::Queued, {TOUCH_DOWN, TOUCH_UP}},
        {"a lifted press still queued",
         "touch(0, 90, 160) touch(1, 0, 0)",
         AtTheStop::Queued,
         {TOUCH_DOWN, TOUCH_UP}},
        {"a press, then moves that fill the queue", "touch(0, 90, 160)", AtTheStop::QueueFull, {}},
    };
    const auto posts = [&](const std::string& log) {
        size_t n = 0;
        for (size_t at = log.find("posted"); at != std::string::npos; at = log.find("posted", at + 1)) ++n;
        return n;
    };
    size_t touchesSeen = 0, keysSeen = 0, runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The script's home key after its touches tells when the window has sent them.
        std::string script = std::string(c.touches) + " keyevent(0) logd('posted')";
        if (c.at == AtTheStop::QueueFull) script += " for i = 1, 20000 do touch(2, 90, 160) end";
        folder.Write(script + " function main() end\n");
        ASSERT_TRUE(dui::hooks::ClickControl(s.hwnd, L"run"));
        ASSERT_TRUE(CScript::Instance().IsRunning());
        ++runs;
        if (c.at == AtTheStop::Queued) {
            // The window takes no message until the stop: the script's posts wait in its queue.
            bool posted = false;
            for (int i = 0; i < 2000 && !(posted = posts(folder.Log()) == runs); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_TRUE(posted) << folder.Log();
        } else {
            ASSERT_TRUE(
                s.WaitServer([&](const devserver::Record& rec) { return Keys(rec).size() >= keysSeen + 2; }));
        }
        if (c.at == AtTheStop::QueueFull) {
            // The window takes no message until the stop: the script's moves stay a few dozen ahead
            // of it, and the rest of its queue fills up behind them.
            size_t room = 0;
            while (room <= win::kMaxPostedMessages && win::PostMessage(s.hwnd, win::WM_NULL, 0, 0)) ++room;
            ASSERT_LT(room, win::kMaxPostedMessages);
        }
        ASSERT_TRUE(dui::hooks::ClickControl(s.hwnd, L"run"));
        ASSERT_FALSE(CScript::Instance().IsRunning());
        keysSeen += 2;
        // A home key of the test's own after the stop: what came before it is what the case sent.
        ASSERT_TRUE(PumpUntil([&] { return win::PostMessage(s.hwnd, WM_SCRIPT_KEY, 0, 0); }));
        ASSERT_TRUE(
            s.WaitServer([&](const devserver::Record& rec) { return Keys(rec).size() >= keysSeen + 2; }));
        keysSeen += 2;
        const std::vector<Touch> touches = Touches(s.server->Snapshot());
        std::vector<int> actions;
        for (size_t i = touchesSeen; i < touches.size(); ++i) actions.push_back(touches[i].action);
        touchesSeen = touches.size();
        if (!c.actions.empty()) {
            EXPECT_EQ(actions, c.actions);
        }
        ASSERT_FALSE(actions.empty());
        EXPECT_EQ(actions.front(), TOUCH_DOWN);
        EXPECT_EQ(std::count(actions.begin(), actions.end(), TOUCH_UP), 1);
        EXPECT_EQ(actions.back(), TOUCH_UP);
        EXPECT_EQ(touches.back().points, (std::vector<std::pair<int, int>>{{-1, -1}}));
    }
}

// A script that taps without a pause is stopped by a click on its button through the display: the
// window still takes the user's input while the script keeps posting, and once the stop is handled
// the device gets no more than the few taps the script had posted ahead of it, and the lift.
TEST(VideoSurface, AScriptTappingWithoutPauseIsStoppedByAClickOnItsButton) {
    PlayerSession s(180, 320);
    ASSERT_TRUE(s.WaitPainted());
    ScriptFolder folder;
    folder.Write("function main() while true do touch(3, 90, 160) end end\n");
    ASSERT_TRUE(dui::hooks::ClickControl(s.hwnd, L"run"));
    ASSERT_TRUE(CScript::Instance().IsRunning());
    // The taps go on for a while before the user clicks.
    ASSERT_TRUE(s.WaitServer([](const devserver::Record& rec) { return Touches(rec).size() >= 200; }));
    dui::CControlUI* run = s.window->GetPaintManager().FindControl(L"run");
    ASSERT_NE(run, nullptr);
    const win::RECT pos = run->GetPos();
    win::POINT target{(pos.left + pos.right) / 2, (pos.top + pos.bottom) / 2};
    win::ClientToScreen(s.hwnd, &target);
    std::atomic<bool> clicked{false};
    std::thread user([&] {
        EXPECT_TRUE(testgui::RunDisplayTool(
            {"xdotool", "mousemove", "--sync", std::to_string(target.x), std::to_string(target.y)}));
        EXPECT_TRUE(testgui::RunDisplayTool({"xdotool", "mousedown", "1", "mouseup", "1"}));
        clicked = true;
    });
    // As soon as the stop is handled, a key of the test's own goes to the device: the touches the
    // device gets after it are what the window sent after the stop.
    constexpr int kMarkKey = 158;  // back; the script's home key below is another
    const size_t keys = Keys(s.server->Snapshot()).size();
    const bool stopped = PumpUntil([&] {
        if (CScript::Instance().IsRunning()) return false;
        s.window->SendKey(kMarkKey);
        return true;
    });
    user.join();
    if (!stopped) dui::hooks::ClickControl(s.hwnd, L"run");
    ASSERT_TRUE(stopped) << "the click on the script's button was not handled while the script tapped";
    // A second key after everything queued: once it is in, the device has all the stop let through.
    ASSERT_TRUE(PumpUntil([&] { return win::PostMessage(s.hwnd, WM_SCRIPT_KEY, 0, 0); }));
    ASSERT_TRUE(s.WaitServer([&](const devserver::Record& rec) { return Keys(rec).size() >= keys + 4; }));
    const devserver::Record record = s.server->Snapshot();
    bool marked = false;
    size_t afterStop = 0;
    for (const devserver::Frame& f : record.frames) {
        if (f.type != proto::kTypeInput) continue;
        if (f.subtype == proto::kKeyEvent && Root<proto::KeyEvent>(f)->key() == kMarkKey) marked = true;
        if (marked && f.subtype == proto::kTouchEvent) ++afterStop;
    }
    ASSERT_TRUE(marked);
    // Each tap is a press and a lift: the taps the script had posted ahead of the window (32), and at
    // most a lift of the stop's own.
    EXPECT_LE(afterStop, size_t{2 * 32 + 1});
    const std::vector<Touch> touches = Touches(record);
    ASSERT_FALSE(touches.empty());
    EXPECT_EQ(touches.back().action, TOUCH_UP);
}

// Keys pressed on the surface reach the device as a press and a release of the Linux key code.
TEST(VideoSurface, KeysArriveAsLinuxKeyCodes) {
    PlayerSession s(180, 320);
    ASSERT_TRUE(s.WaitPainted());
    s.video->SetFocus();
    struct Case {
        const char* what;
        int qtKey;
        Qt::KeyboardModifiers mods;
        QString text;
        std::vector<int> modifiers;  // Qt keys held around the key
        int expected;                // 0: nothing may arrive
    } cases[] = {
        {"=", Qt::Key_Equal, Qt::NoModifier, "=", {}, 13},
        {"Shift and =", Qt::Key_Plus, Qt::ShiftModifier, "+", {Qt::Key_Shift}, 78},
        {"A", Qt::Key_A, Qt::NoModifier, "a", {}, 30},
        {"numpad 5", Qt::Key_5, Qt::KeypadModifier, "5", {}, 6},
        {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, "\x03", {Qt::Key_Control}, 0},
        {"Ctrl+V", Qt::Key_V, Qt::ControlModifier, "\x16", {Qt::Key_Control}, 0},
        {"Ctrl+X", Qt::Key_X, Qt::ControlModifier, "\x18", {Qt::Key_Control}, 45},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, "\x1b", {}, 0},
        {"left arrow", Qt::Key_Left, Qt::NoModifier, "", {}, 105},
    };
    size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int m : c.modifiers) s.Key(true, m, c.mods);
        s.Key(true, c.qtKey, c.mods, c.text);
        s.Key(false, c.qtKey, c.mods, c.text);
        // The modifiers go up only once the key's messages were handled: the key state is read
        // when they are.
        Drain();
        for (int m : c.modifiers) s.Key(false, m, Qt::NoModifier);
        // A marker key after each case: what came before it is what the case sent.
        s.Key(true, Qt::Key_Tab, Qt::NoModifier, "\t");
        s.Key(false, Qt::Key_Tab, Qt::NoModifier, "\t");
        ASSERT_TRUE(s.WaitServer([&](const devserver::Record& rec) {
            auto k = Keys(rec);
            return k.size() >= seen + 2 && k.back() == (Key{15, 0});
        }));
        std::vector<Key> keys = Keys(s.server->Snapshot());
        std::vector<Key> sent(keys.begin() + long(seen), keys.end() - 2);
        seen = keys.size();
        if (c.expected == 0)
            EXPECT_TRUE(sent.empty());
        else
            EXPECT_EQ(sent, (std::vector<Key>{{c.expected, 1}, {c.expected, 0}}));
    }
}

class DataFolder {
public:
    // A folder of its own per case: cases of this suite run side by side.
    DataFolder() : root_(UniqueFolder() / "surface_data") {
        fs::create_directories(root_ / "Skydesk" / "Cache");
        const char* old = std::getenv("XDG_DATA_HOME");
        if (old) old_ = old;
        setenv("XDG_DATA_HOME", root_.c_str(), 1);
    }
    ~DataFolder() {
        if (old_.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", old_.c_str(), 1);
        std::error_code ignored;
        fs::remove_all(root_.parent_path(), ignored);
    }
    fs::path Cache() const { return root_ / "Skydesk" / "Cache"; }
    // Every file under the data folder and its parent, wherever a name could have led.
    std::vector<fs::path> AllFiles() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::recursive_directory_iterator(root_.parent_path() / "surface_data"))
            if (e.is_regular_file()) out.push_back(e.path());
        return out;
    }

private:
    static fs::path UniqueFolder() {
        std::string pattern = (fs::temp_directory_path() / "surface.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
        return pattern;
    }

    fs::path root_;
    std::string old_;
};

// The exit thumbnail is the picture just drawn, as a JPEG named after the device in Skydesk's
// "Cache/"; then the window closes the orderly way and the loop ends.
TEST(VideoSurface, ThumbnailIsWrittenToTheCacheThenTheLoopEnds) {
    DataFolder data;
    PlayerSession s(320, 180, kOrientationPortrait, "dev-42_a.b");
    ASSERT_TRUE(s.WaitPainted());
    bool quit = false;
    s.video->RequestThumbnail("dev-42_a.b");
    ASSERT_TRUE(PumpUntil([&] { return quit; }, &quit));
    EXPECT_FALSE(win::IsWindow(s.hwnd));
    const fs::path file = data.Cache() / "dev-42_a.b.jpeg";
    ASSERT_TRUE(fs::exists(file));
    platform::Bitmap jpeg = platform::LoadImageFile(file.string());
    ASSERT_FALSE(jpeg.IsNull());
    EXPECT_EQ(jpeg.Width(), 180);  // turned as drawn
    EXPECT_EQ(jpeg.Height(), 320);
}

// A thumbnail name that is not a plain file name writes nothing anywhere; the window still closes.
TEST(VideoSurface, ThumbnailNameThatIsNotAPlainFileNameWritesNothing) {
    for (const char* name : {"../escaped", "sub/name", ".."}) {
        SCOPED_TRACE(name);
        DataFolder data;
        PlayerSession s(180, 320, kOrientationPortrait, name);
        ASSERT_TRUE(s.WaitPainted());
        bool quit = false;
        s.video->RequestThumbnail(name);
        ASSERT_TRUE(PumpUntil([&] { return quit; }, &quit));
        EXPECT_FALSE(win::IsWindow(s.hwnd));
        EXPECT_TRUE(data.AllFiles().empty());
        EXPECT_FALSE(fs::exists(fs::current_path() / "escaped.jpeg"));
    }
}

// A screenshot creates "capture/" when it is missing and says it was saved only once the file is
// there; the debug mode saves each drawn rectangle as a file of its own.
// The captures go to "capture/" beside the program; each case points the program's folder at a
// folder of its own, as cases of this suite run side by side.
class ProgramFolderOfItsOwn {
public:
    ProgramFolderOfItsOwn() : old_(GlobalContext::Instance().programFolder) {
        std::string pattern = (fs::temp_directory_path() / "surfaceprogram.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
        folder_ = pattern;
        GlobalContext::Instance().programFolder = folder_.string() + "/";
    }
    ~ProgramFolderOfItsOwn() {
        GlobalContext::Instance().programFolder = old_;
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

private:
    std::string old_;
    fs::path folder_;
};

// The device's screen stands still (nothing new is streamed): the 截 button still writes its
// file and says so, without waiting for a picture that may never come.
TEST(VideoSurface, CaptureOnAStillPictureWritesItsFile) {
    ProgramFolderOfItsOwn program;
    const fs::path capture = fs::path(GlobalContext::Instance().programFolder) / "capture";
    fs::remove_all(capture);
    PlayerSession s(180, 320);
    ASSERT_TRUE(s.WaitPainted());
    std::vector<std::wstring> tips;
    s.video->SetTipSink([&](const std::wstring& text, int) { tips.push_back(text); });
    s.server->Stall(true);
    Settle();  // every picture on its way has been painted; from now on nothing redraws
    ASSERT_TRUE(dui::hooks::ClickControl(s.hwnd, L"capture"));
    ASSERT_TRUE(PumpUntil([&] { return !tips.empty(); }));
    EXPECT_EQ(tips, std::vector<std::wstring>{L"截图已保存."});
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(capture)) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
    s.server->Stall(false);
}

TEST(VideoSurface, ScreenshotsAreSavedUnderCapture) {
    ProgramFolderOfItsOwn program;
    const fs::path capture = fs::path(GlobalContext::Instance().programFolder) / "capture";
    fs::remove_all(capture);
    PlayerSession s(180, 320);
    ASSERT_TRUE(s.WaitPainted());
    std::vector<std::wstring> tips;
    s.video->SetTipSink([&](const std::wstring& text, int seconds) {
        EXPECT_EQ(seconds, 2);
        tips.push_back(text);
    });
    s.video->RequestScreenshot();
    ASSERT_TRUE(PumpUntil([&] { return !tips.empty(); }));
    EXPECT_EQ(tips, std::vector<std::wstring>{L"截图已保存."});
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(capture)) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    platform::Bitmap whole = platform::LoadImageFile(files[0].string());
    EXPECT_EQ(whole.Width(), 180);
    EXPECT_EQ(whole.Height(), 320);

    // Debug mode: two rectangles drawn with the mouse, two files of their sizes.
    fs::remove_all(capture);
    tips.clear();
    Viewer().debugMode = true;
    const dui::RECT r = s.video->GetVideoRect();
    const dui::POINT a{r.left + 10, r.top + 10}, b{r.left + 60, r.top + 40};
    const dui::POINT c{r.left + 100, r.top + 100}, d{r.left + 130, r.top + 200};
    for (auto [from, to] : {std::pair{a, b}, std::pair{c, d}}) {
        s.Mouse(QEvent::MouseButtonPress, from);
        s.Mouse(QEvent::MouseMove, to);
        s.Mouse(QEvent::MouseButtonRelease, to);
    }
    Drain();
    s.video->RequestScreenshot();
    ASSERT_TRUE(PumpUntil([&] { return !tips.empty(); }));
    EXPECT_EQ(tips, std::vector<std::wstring>{L"截图已保存."});
    std::vector<std::pair<int, int>> sizes;
    for (const auto& e : fs::directory_iterator(capture)) {
        platform::Bitmap part = platform::LoadImageFile(e.path().string());
        sizes.emplace_back(part.Width(), part.Height());
    }
    std::sort(sizes.begin(), sizes.end());
    const dui::RECT p1 = s.video->ToPictureRect(dui::RECT{a.x, a.y, b.x, b.y});
    const dui::RECT p2 = s.video->ToPictureRect(dui::RECT{c.x, c.y, d.x, d.y});
    std::vector<std::pair<int, int>> want = {{dui::RectWidth(p1), dui::RectHeight(p1)},
                                             {dui::RectWidth(p2), dui::RectHeight(p2)}};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(sizes, want);
    // No touch was sent while the rectangles were drawn.
    EXPECT_TRUE(Touches(s.server->Snapshot()).empty());
}

}  // namespace
