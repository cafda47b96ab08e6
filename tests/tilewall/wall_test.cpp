// The group window in this process against simulated device servers: layout, paging, group
// control, keep-alive, status texts and the end of the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devserver.h"
#include "platform/base/clock.h"
#include "platform/gui/guiapplication.h"
#include "platform/gui/input.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/testhooks.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "platform/win/thread.h"
#include "platform/win/window.h"
#include "realsource.h"
#include "stream/protocol.h"
#include "stream/protocol_generated.h"
#include "stream/tcpconnect.h"
#include "stream/windowsink.h"
#include "tests/support/drivenclock.h"
#include "tests/support/guipump.h"
#include "tests/support/modaluser.h"
#include "tests/support/waitfor.h"
#include "tilewall/application.h"
#include "tilewall/fanout.h"

namespace {

using win::LPARAM;
using win::UINT;
using win::WPARAM;

[[maybe_unused]] ::testing::Environment* const kEnv =
    ::testing::AddGlobalTestEnvironment(new testgui::GuiEnvironment("test_wall"));

// How long a wait serves the wall before it gives up: its devices' streams start on a loaded
// machine within it.
constexpr std::chrono::milliseconds kWallWait = testsupport::kWaitLimit;

LPARAM At(int x, int y) {
    return win::MAKELPARAM(unsigned(x), unsigned(y));
}

struct Touch {
    int action, x, y;
    bool operator==(const Touch&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Touch& t) {
    return out << "{" << t.action << " " << t.x << "," << t.y << "}";
}

std::vector<Touch> TouchesOf(const devserver::Record& record) {
    std::vector<Touch> out;
    for (const auto& f : record.frames) {
        if (f.type != proto::kTypeInput || f.subtype != proto::kTouchEvent) continue;
        const auto* event = flatbuffers::GetRoot<proto::TouchEvent>(f.body.data());
        const auto* points = event->points();
        if (!points || points->size() != 1) {
            out.push_back({-100, 0, 0});
            continue;
        }
        out.push_back({event->action(), points->Get(0)->x(), points->Get(0)->y()});
    }
    return out;
}

// A decoded picture as the decoder leaves it for a tile: `size` is what the record claims its
// buffer holds (the buffer's real size when negative).
VideoFrame NewFrame(int width, int height, uint8_t fill, int size = -1) {
    VideoFrame f = VIDEO_DATA::Allocate(width, height);
    std::memset(f->data, fill, size_t(f->size));
    if (size >= 0) f->size = size;
    return f;
}

// The videoOn of every StartStream, in order.
std::vector<int> StartStreamsOf(const devserver::Record& record) {
    std::vector<int> out;
    for (const auto& f : record.frames) {
        if (f.type != proto::kTypeControl || f.subtype != proto::kStartStream) continue;
        out.push_back(flatbuffers::GetRoot<proto::StartStream>(f.body.data())->videoOn());
    }
    return out;
}

int CountOf(const std::vector<int>& keys, int value) {
    return int(std::count(keys.begin(), keys.end(), value));
}

// Device servers and the wall over them; the connector runs for the test's length.
class Wall {
public:
    // Device i streams real pictures when `real(i)`; the others only log in.
    Wall(int count, const std::function<bool(int)>& real, const std::string& keep = "0") {
        CTcpConnect::Instance().SetGroupLogs(true);
        CTcpConnect::Instance().Init();
        for (int i = 0; i < count; ++i) {
            devserver::Options options;
            options.padCode = "PAD" + std::to_string(i);
            std::unique_ptr<devserver::IMediaSource> source;
            if (real(i)) {
                peers::H264Config video;
                video.width = 576;
                video.height = 1024;
                source = devserver::MakeRealSource(video, std::nullopt);
                options.videoIntervalMs = 50;
            } else {
                options.autoStream = false;
            }
            servers.push_back(std::make_unique<devserver::DevServer>(options, std::move(source)));
            WallfeedEntry entry;
            entry.SessionID = options.sessionId;
            entry.UserID = options.userId;
            entry.PadCode = options.padCode;
            entry.Ip = "127.0.0.1";
            entry.Port = servers.back()->Port();
            entry.PadName = "设备 " + std::to_string(i);
            entry.Keep = keep;
            devices.push_back(entry);
        }
    }
    ~Wall() {
        app.reset();
        CTcpConnect::Instance().Stop();
    }
    template <class App = CApplication>
    App& Open() {
        auto made = std::make_unique<App>(devices);
        App& ref = *made;
        app = std::move(made);
        return ref;
    }

    // What a wait serves besides the window's sent reports and timers: drawing, which takes the
    // tiles' pictures, at the window's own pace so that the queue empties and timers get their
    // turn; and the window's quit, remembered.
    testgui::PumpOptions Serving() {
        testgui::PumpOptions options;
        options.onQuit = [this](int) { quit = true; };
        options.afterMessage = [this, lastRender = std::chrono::steady_clock::time_point{}]() mutable {
            if (app && std::chrono::steady_clock::now() - lastRender > std::chrono::milliseconds(50)) {
                app->Render();
                lastRender = std::chrono::steady_clock::now();
            }
        };
        return options;
    }
    bool AllLoggedIn() {
        for (auto& s : servers)
            if (!s->Snapshot().loginValid) return false;
        return true;
    }
    // Every device's stream is up (each client asked for what it shows).
    bool AllReady() {
        if (!app || !app->MasterTile().Client().IsReady()) return false;
        for (const auto& t : app->SmallTiles())
            if (!t->Client().IsReady()) return false;
        return true;
    }
    void Click(int x, int y) {
        app->HandleMessage(win::WM_LBUTTONDOWN, 0, At(x, y));
        app->HandleMessage(win::WM_LBUTTONUP, 0, At(x, y));
    }
    void ClickCentre(CControlUI& control) {
        const win::RECT r = control.GetRect();
        Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // Every device got the master's home key `times` times: a point after everything sent before.
    bool SyncByHome(int times) {
        ClickCentre(app->MasterTile().HomeButton());
        return testgui::PumpUntil(
            [&] {
                for (auto& s : servers)
                    if (CountOf(s->Snapshot().Keys(), KEY_HOME * 10) < times) return false;
                return true;
            },
            kWallWait, Serving());
    }

    std::vector<std::unique_ptr<devserver::DevServer>> servers;
    std::vector<WallfeedEntry> devices;
    std::unique_ptr<CApplication> app;
    bool quit = false;
};

bool Never(int) {
    return false;
}
bool MasterOnly(int i) {
    return i == 0;
}

TEST(Layout, MasterSmallTilesAndWindowButtons) {
    Wall wall(2, Never);
    CApplication& app = wall.Open();
    ASSERT_TRUE(app.GetHWND());
    EXPECT_EQ(MainWindowHandle(), app.GetHWND());
    EXPECT_EQ(win::GetWindowText(app.GetHWND()), L"设备群控");

    struct Box {
        const char* what;
        CControlUI* control;
        win::RECT rect;
    };
    CDxPlay& master = app.MasterTile();
    ASSERT_EQ(app.SmallTiles().size(), 1u);
    CDxPlay& small = *app.SmallTiles()[0];
    const Box boxes[] = {
        {"master", &master, {20, 75, 308, 608}},
        {"master caption", &master.Caption(), {20, 75, 308, 93}},
        {"master task", &master.TaskButton(), {70, 580, 100, 595}},
        {"master home", &master.HomeButton(), {150, 580, 178, 595}},
        {"master back", &master.BackButton(), {228, 580, 256, 595}},
        {"small", &small, {328, 75, 478, 325}},
        {"small task", &small.TaskButton(), {353, 312, 370, 320}},
        {"small home", &small.HomeButton(), {395, 312, 410, 320}},
        {"small back", &small.BackButton(), {435, 312, 450, 320}},
        {"min", &app.MinButton(), {936, 0, 968, 30}},
        {"close", &app.CloseButton(), {968, 0, 1000, 30}},
        {"prev", &app.PrevButton(), {462, 600, 542, 630}},
        {"num", &app.PageLabel(), {559, 600, 641, 624}},
        {"next", &app.NextButton(), {656, 600, 736, 630}},
    };
    for (const Box& b : boxes) EXPECT_EQ(b.control->GetRect(), b.rect) << b.what;
    EXPECT_EQ(master.VideoRect(), (win::RECT{20, 93, 308, 572}));
    EXPECT_EQ(small.VideoRect(), (win::RECT{328, 93, 478, 307}));
    EXPECT_EQ(master.BarHeight(), 36);
    EXPECT_TRUE(master.Client().IsMaster());
    EXPECT_FALSE(small.Client().IsMaster());
    EXPECT_EQ(master.Caption().GetText(), L"设备 0");
    EXPECT_EQ(small.Caption().GetText(), L"设备 1");
    EXPECT_EQ(small.TaskButton().GetName(), L"task");
    EXPECT_EQ(small.TaskButton().GetIndex(), 0);
    EXPECT_EQ(master.HomeButton().GetIndex(), -1);
    EXPECT_EQ(app.PageLabel().GetText(), L"1/1");
    EXPECT_EQ(app.PrevButton().GetText(), L"上一页");
    EXPECT_EQ(app.NextButton().GetText(), L"下一页");
    // Small tiles fill four columns, two rows.
    EXPECT_EQ(CApplication::SmallTileRect(3), (win::RECT{808, 75, 958, 325}));
    EXPECT_EQ(CApplication::SmallTileRect(4), (win::RECT{328, 335, 478, 585}));
}

TEST(Paging, PageLabelsAndWhichDevicesGetVideo) {
    struct Case {
        int devices;
        int pages;
    };
    for (const Case c : {Case{2, 1}, Case{9, 1}, Case{10, 2}}) {
        SCOPED_TRACE(c.devices);
        Wall wall(c.devices, Never);
        CApplication& app = wall.Open();
        ASSERT_TRUE(testgui::PumpUntil([&] { return wall.AllReady(); }, kWallWait, wall.Serving()));
        EXPECT_EQ(app.PageCount(), c.pages);
        EXPECT_EQ(app.PageLabel().GetText(), L"1/" + std::to_wstring(c.pages));
        const size_t smallCount = size_t(c.devices - 1);
        ASSERT_EQ(app.SmallTiles().size(), smallCount);
        for (size_t i = 0; i < smallCount; ++i) EXPECT_EQ(app.SmallTiles()[i]->IsVisible(), i < 8) << i;

        ASSERT_TRUE(wall.SyncByHome(1));
        // At login: video for the master and the first page, none for tiles beyond it.
        for (int d = 0; d < c.devices; ++d)
            EXPECT_EQ(StartStreamsOf(wall.servers[size_t(d)]->Snapshot()),
                      (d <= 8 ? std::vector<int>{1} : std::vector<int>{}))
                << "device " << d;

        wall.ClickCentre(app.NextButton());
        ASSERT_TRUE(wall.SyncByHome(2));
        if (c.pages == 1) {
            EXPECT_EQ(app.CurrentPage(), 1);
            for (auto& s : wall.servers) EXPECT_EQ(StartStreamsOf(s->Snapshot()), std::vector<int>{1});
            continue;
        }
        EXPECT_EQ(app.CurrentPage(), 2);
        EXPECT_EQ(app.PageLabel().GetText(), L"2/2");
        CDxPlay& ninth = *app.SmallTiles()[8];
        EXPECT_TRUE(ninth.IsVisible());
        EXPECT_EQ(ninth.GetRect(), (win::RECT{328, 75, 478, 325}));
        ninth.Client().OnVideoFrame(NewFrame(40, 60, 0x50));
        app.Render();
        ASSERT_EQ(ninth.Background().Width(), 40);
        for (size_t i = 0; i < 8; ++i) {
            EXPECT_FALSE(app.SmallTiles()[i]->IsVisible());
            EXPECT_EQ(app.SmallTiles()[i]->Background().Width(), 150) << "placeholder on tile " << i;
        }
        EXPECT_EQ(StartStreamsOf(wall.servers[0]->Snapshot()), std::vector<int>{1});
        for (int d = 1; d <= 8; ++d)
            EXPECT_EQ(StartStreamsOf(wall.servers[size_t(d)]->Snapshot()), (std::vector<int>{1, 0}));
        const devserver::Record shown = wall.servers[9]->Snapshot();
        EXPECT_EQ(StartStreamsOf(shown), std::vector<int>{1});
        // Shown again: the resolution and the small tile's bitrate follow the StartStream.
        const auto* resolution = shown.Last(proto::kTypeControl, proto::kSetVideoResolution);
        const auto* quality = shown.Last(proto::kTypeControl, proto::kSetVideoQuality);
        ASSERT_TRUE(resolution && quality);
        EXPECT_EQ(flatbuffers::GetRoot<proto::SetVideoResolution>(resolution->body.data())->width(), 576);
        EXPECT_EQ(flatbuffers::GetRoot<proto::SetVideoResolution>(resolution->body.data())->height(), 1024);
        EXPECT_EQ(flatbuffers::GetRoot<proto::SetVideoQuality>(quality->body.data())->bitrate(), 256);

        wall.ClickCentre(app.PrevButton());
        ASSERT_TRUE(wall.SyncByHome(3));
        EXPECT_EQ(app.PageLabel().GetText(), L"1/2");
        EXPECT_FALSE(ninth.IsVisible());
        EXPECT_EQ(ninth.Background().Width(), 40) << "a tile hidden by \"prev\" keeps its last picture";
        for (int d = 1; d <= 8; ++d)
            EXPECT_EQ(StartStreamsOf(wall.servers[size_t(d)]->Snapshot()), (std::vector<int>{1, 0, 1}));
        EXPECT_EQ(StartStreamsOf(wall.servers[9]->Snapshot()), (std::vector<int>{1, 0}));
        wall.ClickCentre(app.PrevButton());  // already on the first page
        EXPECT_EQ(app.CurrentPage(), 1);
    }
}

// Waits for the master's first picture of the requested size.
bool MasterShowsPicture(Wall& wall) {
    return testgui::PumpUntil(
        [&] {
            return wall.AllReady() && wall.app->MasterTile().PictureWidth() == 576 &&
                   wall.app->MasterTile().PictureHeight() == 1024;
        },
        kWallWait, wall.Serving());
}

TEST(GroupControl, MasterClickReachesEveryDeviceAndSmallKeysOnlyTheirOwn) {
    Wall wall(10, MasterOnly);
    CApplication& app = wall.Open();
    ASSERT_TRUE(MasterShowsPicture(wall));

    wall.Click(164, 332);
    const std::vector<Touch> click{{TOUCH_DOWN, 288, 510}, {TOUCH_UP, -1, -1}};
    // Every device, the ninth small one on the hidden page included.
    ASSERT_TRUE(testgui::PumpUntil(
        [&] {
            for (auto& s : wall.servers)
                if (TouchesOf(s->Snapshot()).size() < 2) return false;
            return true;
        },
        kWallWait, wall.Serving()));
    for (size_t d = 0; d < wall.servers.size(); ++d)
        EXPECT_EQ(TouchesOf(wall.servers[d]->Snapshot()), click) << "device " << d;

    // A small tile's home key goes to its own device only; the master's to all.
    wall.ClickCentre(app.SmallTiles()[2]->HomeButton());
    ASSERT_TRUE(wall.SyncByHome(1));
    for (size_t d = 0; d < wall.servers.size(); ++d) {
        const std::vector<int> keys = wall.servers[d]->Snapshot().Keys();
        const std::vector<int> once{KEY_HOME * 10 + 1, KEY_HOME * 10};
        const std::vector<int> twice{KEY_HOME * 10 + 1, KEY_HOME * 10, KEY_HOME * 10 + 1, KEY_HOME * 10};
        EXPECT_EQ(keys, d == 3 ? twice : once) << "device " << d;
    }
    wall.ClickCentre(app.MasterTile().TaskButton());
    wall.ClickCentre(app.MasterTile().BackButton());
    ASSERT_TRUE(wall.SyncByHome(2));
    for (auto& s : wall.servers) {
        const std::vector<int> keys = s->Snapshot().Keys();
        EXPECT_EQ(CountOf(keys, KEY_TASK * 10 + 1), 1);
        EXPECT_EQ(CountOf(keys, KEY_BACK * 10), 1);
    }
}

TEST(GroupControl, AGestureOwnsTheMouseUntilItsRelease) {
    Wall wall(3, MasterOnly);
    CApplication& app = wall.Open();
    ASSERT_TRUE(MasterShowsPicture(wall));
    CDxPlay& master = app.MasterTile();

    struct Step {
        UINT message;
        int x, y;
    };
    const UINT down = win::WM_LBUTTONDOWN, up = win::WM_LBUTTONUP, move = win::WM_MOUSEMOVE;
    // Moves before the press are no touches; the last pixel row and column of the picture
    // rectangle are the picture's last; outside it the gesture runs along the edge; the release
    // over the close button ends the gesture and closes nothing.
    const Step steps[] = {{move, 100, 200}, {down, 307, 571}, {move, 308, 572},
                          {move, 400, 700}, {move, 0, 0},     {move, 164, 332},
                          {up, 984, 15},    {move, 120, 300}, {up, 120, 300}};
    for (const Step& s : steps) app.HandleMessage(s.message, 0, At(s.x, s.y));
    const std::vector<Touch> want{{TOUCH_DOWN, 574, 1021}, {TOUCH_MOVE, 575, 1023}, {TOUCH_MOVE, 575, 1023},
                                  {TOUCH_MOVE, 0, 0},      {TOUCH_MOVE, 288, 510},  {TOUCH_UP, -1, -1}};
    ASSERT_TRUE(testgui::PumpUntil(
        [&] {
            for (auto& s : wall.servers)
                if (TouchesOf(s->Snapshot()).size() < want.size()) return false;
            return true;
        },
        kWallWait, wall.Serving()));
    ASSERT_TRUE(wall.SyncByHome(1));
    for (size_t d = 0; d < wall.servers.size(); ++d)
        EXPECT_EQ(TouchesOf(wall.servers[d]->Snapshot()), want) << "device " << d;
    EXPECT_FALSE(master.InGesture());
    EXPECT_EQ(app.SmallTiles().size(), 2u) << "the release over close closed the window";
    EXPECT_FALSE(wall.quit);

    // A press that began elsewhere gives no close either; one on the button does.
    wall.app->HandleMessage(down, 0, At(500, 10));
    wall.app->HandleMessage(up, 0, At(984, 15));
    EXPECT_EQ(app.SmallTiles().size(), 2u);
    wall.Click(984, 15);
    EXPECT_TRUE(app.SmallTiles().empty());
}

// Serves the window's queued capture notices: the platform posts them, so they come after the
// messages handled before them.
bool ServeCaptureNotices(Wall& wall) {
    return testgui::PumpUntil(
        [&] {
            win::MSG msg;
            return !win::PeekMessage(&msg, wall.app->GetHWND(), win::WM_CAPTURECHANGED,
                                     win::WM_CAPTURECHANGED, win::PM_NOREMOVE);
        },
        kWallWait, wall.Serving());
}

// A press that comes before the notice of the mouse's last loss or release is handled: a second
// press quickly after a release (a double tap, a drag begun again) has taken the mouse back, and
// the late notice must not end its gesture, or its moves and its own release never reach the
// devices. A gesture whose mouse was taken from the window and whose release went elsewhere is
// lifted by the next press, on whichever tile it comes.
TEST(GroupControl, APressBeforeTheLateCaptureNoticeStartsAFreshGesture) {
    Wall wall(3, Never);
    CApplication& app = wall.Open();
    ASSERT_TRUE(testgui::PumpUntil([&] { return wall.AllReady(); }, kWallWait, wall.Serving()));
    app.MasterTile().Client().OnVideoFrame(NewFrame(576, 1024, 0x40));
    app.SmallTiles()[0]->Client().OnVideoFrame(NewFrame(576, 1024, 0x40));
    app.Render();

    CDxPlay* const master = &app.MasterTile();
    CDxPlay* const small = app.SmallTiles()[0].get();
    // The devices a tile's touches reach.
    auto reached = [&](const CDxPlay* tile) {
        return tile == master ? std::vector<size_t>{0, 1, 2} : std::vector<size_t>{1};
    };
    auto pixel = [](const CDxPlay* tile, int x, int y) {
        const win::RECT v = tile->VideoRect();
        return Touch{TOUCH_MOVE, int(float(x - v.left) / float(v.right - v.left) * 576.f),
                     int(float(y - v.top) / float(v.bottom - v.top) * 1024.f)};
    };
    enum class FirstEnds { Released, MouseTaken };
    struct Case {
        const char* name;
        CDxPlay* first;
        int firstX, firstY;
        FirstEnds ends;
        CDxPlay* second;
        int pressX, pressY, moveX, moveY;
    };
    const Case cases[] = {
        {"master twice", master, 164, 332, FirstEnds::Released, master, 164, 332, 100, 200},
        {"small tile twice", small, 403, 200, FirstEnds::Released, small, 403, 200, 353, 150},
        {"master lost, then small tile", master, 164, 332, FirstEnds::MouseTaken, small, 403, 200, 353, 150},
        {"small tile lost, then master", small, 403, 200, FirstEnds::MouseTaken, master, 164, 332, 100, 200},
    };
    std::vector<std::vector<Touch>> want(wall.servers.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.HandleMessage(win::WM_LBUTTONDOWN, 0, At(c.firstX, c.firstY));
        if (c.ends == FirstEnds::Released)
            app.HandleMessage(win::WM_LBUTTONUP, 0, At(c.firstX, c.firstY));
        else
            win::ReleaseCapture();
        // The notice is queued; the next press comes first.
        app.HandleMessage(win::WM_LBUTTONDOWN, 0, At(c.pressX, c.pressY));
        ASSERT_TRUE(ServeCaptureNotices(wall));
        EXPECT_TRUE(c.second->InGesture());
        if (c.first != c.second) {
            EXPECT_FALSE(c.first->InGesture());
        }
        EXPECT_EQ(win::GetCapture(), app.GetHWND());
        app.HandleMessage(win::WM_MOUSEMOVE, 0, At(c.moveX, c.moveY));
        app.HandleMessage(win::WM_LBUTTONUP, 0, At(c.moveX, c.moveY));
        ASSERT_TRUE(ServeCaptureNotices(wall));
        EXPECT_FALSE(master->InGesture());
        EXPECT_FALSE(small->InGesture());
        EXPECT_EQ(win::GetCapture(), nullptr);

        const Touch firstAt = pixel(c.first, c.firstX, c.firstY),
                    pressAt = pixel(c.second, c.pressX, c.pressY);
        for (size_t d : reached(c.first)) {
            want[d].push_back({TOUCH_DOWN, firstAt.x, firstAt.y});
            want[d].push_back({TOUCH_UP, -1, -1});
        }
        for (size_t d : reached(c.second)) {
            want[d].push_back({TOUCH_DOWN, pressAt.x, pressAt.y});
            want[d].push_back(pixel(c.second, c.moveX, c.moveY));
            want[d].push_back({TOUCH_UP, -1, -1});
        }
    }
    ASSERT_TRUE(wall.SyncByHome(1));
    for (size_t d = 0; d < wall.servers.size(); ++d)
        EXPECT_EQ(TouchesOf(wall.servers[d]->Snapshot()), want[d]) << "device " << d;
}

// With more small tiles than one thread writes alone, the master's touches and bar keys are
// shared between threads; every device still gets every touch of quick gestures, in order, each
// press before its release, and a key after the touches before it.
TEST(GroupControl, ManyDevicesGetEveryTouchInOrder) {
    Wall wall(int(CFanOut::kShareFrom) + 4, MasterOnly);
    CApplication& app = wall.Open();
    ASSERT_TRUE(MasterShowsPicture(wall));

    // The master's picture spans (20, 93) to (308, 572) of the window.
    auto pixel = [](int x, int y) {
        return std::pair<int, int>{int(float(x - 20) / 288.f * 576.f), int(float(y - 93) / 479.f * 1024.f)};
    };
    std::vector<Touch> want;
    for (int gesture = 0; gesture < 3; ++gesture) {
        for (int step = 0; step <= 20; ++step) {
            const int x = 100 + gesture + step, y = 200 + step;
            app.HandleMessage(step == 0 ? win::WM_LBUTTONDOWN : win::WM_MOUSEMOVE, 0, At(x, y));
            const auto [px, py] = pixel(x, y);
            want.push_back({step == 0 ? TOUCH_DOWN : TOUCH_MOVE, px, py});
        }
        app.HandleMessage(win::WM_LBUTTONUP, 0, At(150, 250));
        want.push_back({TOUCH_UP, -1, -1});
    }
    ASSERT_TRUE(wall.SyncByHome(1));
    for (size_t d = 0; d < wall.servers.size(); ++d) {
        const devserver::Record record = wall.servers[d]->Snapshot();
        EXPECT_EQ(TouchesOf(record), want) << "device " << d;
        // The home key's press and release came after every touch.
        size_t lastTouch = 0, firstKey = record.frames.size();
        for (size_t f = 0; f < record.frames.size(); ++f) {
            if (record.frames[f].type != proto::kTypeInput) continue;
            if (record.frames[f].subtype == proto::kTouchEvent) lastTouch = f;
            if (record.frames[f].subtype == proto::kKeyEvent) firstKey = std::min(firstKey, f);
        }
        EXPECT_LT(lastTouch, firstKey) << "device " << d;
        EXPECT_EQ(record.Keys(), (std::vector<int>{KEY_HOME * 10 + 1, KEY_HOME * 10})) << "device " << d;
    }
}

// A small tile's gesture goes to its own device only, holds the mouse, and ends with its up when
// the window loses the mouse; after a failure its touches stay in the device's picture pixels,
// not the placeholder's. Keys typed on the window reach no device.
TEST(GroupControl, ASmallTileGestureLostCaptureThePlaceholderAndTheKeyboard) {
    Wall wall(3, Never);
    CApplication& app = wall.Open();
    ASSERT_TRUE(testgui::PumpUntil([&] { return wall.AllReady(); }, kWallWait, wall.Serving()));
    CDxPlay& tile = *app.SmallTiles()[0];
    tile.Client().OnVideoFrame(NewFrame(300, 428, 0x40));
    app.Render();
    ASSERT_EQ(tile.PictureWidth(), 300);

    app.HandleMessage(win::WM_LBUTTONDOWN, 0, At(328, 93));
    EXPECT_TRUE(tile.InGesture());
    EXPECT_EQ(win::GetCapture(), app.GetHWND());
    // The mouse is taken from the window, which hears of it from the posted notice.
    win::ReleaseCapture();
    ASSERT_TRUE(ServeCaptureNotices(wall));
    EXPECT_FALSE(tile.InGesture());
    EXPECT_EQ(win::GetCapture(), nullptr);
    app.HandleMessage(win::WM_MOUSEMOVE, 0, At(400, 200));  // the gesture is over: no touch
    app.HandleMessage(win::WM_LBUTTONUP, 0, At(400, 200));

    tile.ShowPlaceholder();
    ASSERT_EQ(tile.Background().Width(), 150);
    app.Render();
    // The last pixel of the picture rectangle (half-open: (478, 307) is outside it).
    wall.Click(477, 306);
    wall.Click(478, 307);

    for (UINT message : {UINT(win::WM_KEYDOWN), UINT(win::WM_CHAR), UINT(win::WM_KEYUP)})
        app.HandleMessage(message, 'A', 0);
    ASSERT_TRUE(wall.SyncByHome(1));
    const std::vector<Touch> own{
        {TOUCH_DOWN, 0, 0}, {TOUCH_UP, -1, -1}, {TOUCH_DOWN, 298, 426}, {TOUCH_UP, -1, -1}};
    for (size_t d = 0; d < wall.servers.size(); ++d) {
        const devserver::Record record = wall.servers[d]->Snapshot();
        EXPECT_EQ(TouchesOf(record), d == 1 ? own : std::vector<Touch>{}) << "device " << d;
        EXPECT_EQ(record.Keys(), (std::vector<int>{KEY_HOME * 10 + 1, KEY_HOME * 10})) << "device " << d;
    }
}

TEST(GroupControl, NoTouchBeforeTheFirstPicture) {
    Wall wall(2, Never);
    CApplication& app = wall.Open();
    ASSERT_TRUE(testgui::PumpUntil([&] { return wall.AllReady(); }, kWallWait, wall.Serving()));
    ASSERT_EQ(app.MasterTile().PictureWidth(), 0);
    wall.Click(164, 332);  // master picture
    wall.Click(400, 200);  // small tile's picture
    ASSERT_TRUE(wall.SyncByHome(1));
    for (auto& s : wall.servers) EXPECT_TRUE(TouchesOf(s->Snapshot()).empty());
}

using testsupport::DrivenClock;

TEST(KeepAlive, EveryTenSecondsOnlyWhenTheMasterEntrySaysSo) {
    for (const std::string keep : {"1", "0", ""}) {
        SCOPED_TRACE("Keep \"" + keep + "\"");
        DrivenClock clock;
        Wall wall(3, Never, keep);
        wall.Open();
        ASSERT_TRUE(testgui::PumpUntil([&] { return wall.AllReady(); }, kWallWait, wall.Serving()));
        const int ticks = keep == "1" ? 2 : 0;
        for (int period = 0; period < 2; ++period) {
            platform::AdvanceClock(9999);
            testgui::PumpUntil([] { return false; }, std::chrono::milliseconds(100), wall.Serving());
            platform::AdvanceClock(1);
            if (keep == "1") {
                ASSERT_TRUE(testgui::PumpUntil(
                    [&] {
                        for (auto& s : wall.servers)
                            if (CountOf(s->Snapshot().Keys(), KEY_KEEPALIVE * 10) < period + 1) return false;
                        return true;
                    },
                    kWallWait, wall.Serving()));
            } else {
                testgui::PumpUntil([] { return false; }, std::chrono::milliseconds(100), wall.Serving());
            }
        }
        ASSERT_TRUE(wall.SyncByHome(1));
        for (auto& s : wall.servers) {
            const std::vector<int> keys = s->Snapshot().Keys();
            EXPECT_EQ(CountOf(keys, KEY_KEEPALIVE * 10 + 1), ticks);
            EXPECT_EQ(CountOf(keys, KEY_KEEPALIVE * 10), ticks);
        }
    }
}

// Records each tile's status as the window left it after every report.
class RecordingApp : public CApplication {
public:
    using CApplication::CApplication;
    struct Report {
        UINT message;
        int tile;
        std::wstring status;
        int background;  // width of the picture's texture
    };
    int PreHandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        const int result = CApplication::PreHandleMessage(message, wParam, lParam);
        if (message >= WM_DEVICE_ERROR && message <= WM_DEVICE_RECONNECT_FAILED) {
            for (size_t i = 0; i < SmallTiles().size(); ++i) {
                CDxPlay& tile = *SmallTiles()[i];
                if (reinterpret_cast<WPARAM>(&tile.Client()) == wParam)
                    reports.push_back({message, int(i), tile.GetText(), tile.Background().Width()});
            }
        }
        return result;
    }
    std::vector<Report> reports;
};

TEST(Status, ASmallDeviceDropsReconnectsAndShowsPicturesAgain) {
    Wall wall(3, [](int i) { return i != 2; });
    RecordingApp& app = wall.Open<RecordingApp>();
    CDxPlay& tile = *app.SmallTiles()[0];
    // A client is ready as soon as its login is answered, maybe before the window has taken the
    // report of its connection: that report must not be counted among those of the drop below.
    auto connectionReported = [&] {
        for (const auto& r : app.reports)
            if (r.tile == 0 && r.message == WM_DEVICE_CONNECTED) return true;
        return false;
    };
    ASSERT_TRUE(testgui::PumpUntil(
        [&] { return wall.AllReady() && tile.PictureWidth() == 576 && connectionReported(); }, kWallWait,
        wall.Serving()));
    app.reports.clear();

    wall.servers[1]->Drop();
    ASSERT_TRUE(testgui::PumpUntil([&] { return app.reports.size() >= 3; }, kWallWait, wall.Serving()));
    ASSERT_EQ(app.reports.size(), 3u);
    EXPECT_EQ(app.reports[0].message, WM_DEVICE_ERROR);
    EXPECT_EQ(app.reports[0].status, L"连接中断");
    EXPECT_EQ(app.reports[0].background, 150) << "placeholder";
    EXPECT_EQ(app.reports[1].message, WM_DEVICE_RECONNECTING);
    EXPECT_EQ(app.reports[1].status, L"设备重连...");
    EXPECT_EQ(app.reports[2].message, WM_DEVICE_CONNECTED);
    EXPECT_EQ(app.reports[2].status, L"");
    // The first new picture takes the placeholder's place.
    ASSERT_TRUE(
        testgui::PumpUntil([&] { return tile.Background().Width() == 576; }, kWallWait, wall.Serving()));
    EXPECT_EQ(wall.servers[1]->Snapshot().connections, 2);

    // A device that does not exist: its text and the placeholder, and no reconnect.
    CDxPlay& other = *app.SmallTiles()[1];
    wall.servers[2]->Kick(0x30009);
    ASSERT_TRUE(testgui::PumpUntil([&] { return other.Client().IsClosed() && !other.GetText().empty(); },
                                   kWallWait, wall.Serving()));
    EXPECT_EQ(other.GetText(), L"设备不存在");
    EXPECT_EQ(other.Background().Width(), 150);
    EXPECT_EQ(other.Client().ReconnectTriesLeft(), 10);
    EXPECT_EQ(wall.servers[2]->Snapshot().connections, 1);
}

// A picture the decoder handed on just before the device failed, not yet drawn, and one that comes
// out of the packet the decoder had in hand as the stream stopped: neither may take the
// placeholder's place, or the tile of a failed device would look live.
TEST(Status, APictureFromBeforeAFailureDoesNotReplaceThePlaceholder) {
    Wall wall(2, Never);
    CApplication& app = wall.Open();
    CDxPlay& tile = *app.SmallTiles()[0];
    ASSERT_TRUE(testgui::PumpUntil([&] { return wall.AllReady(); }, kWallWait, wall.Serving()));
    tile.Client().OnVideoFrame(NewFrame(40, 60, 0x50));
    app.Render();
    ASSERT_EQ(tile.Background().Width(), 40);

    tile.Client().OnVideoFrame(NewFrame(40, 60, 0x60));
    // Not drawing while the failure arrives: the picture is still waiting when it is reported.
    wall.servers[1]->Kick(0x30009);
    ASSERT_TRUE(
        testgui::PumpUntil([&] { return tile.Client().IsClosed() && !tile.GetText().empty(); }, kWallWait));
    EXPECT_EQ(tile.GetText(), L"设备不存在");
    app.Render();
    EXPECT_EQ(tile.Background().Width(), 150) << "placeholder after the waiting picture";

    tile.Client().OnVideoFrame(NewFrame(40, 60, 0x70));
    app.Render();
    EXPECT_EQ(tile.Background().Width(), 150) << "placeholder after a late picture";
}

TEST(Status, TheEleventhDropOfASmallDeviceIsItsLast) {
    // The waits before the tries pass on the test clock.
    DrivenClock clock;
    Wall wall(2, Never);
    RecordingApp& app = wall.Open<RecordingApp>();
    CDxPlay& tile = *app.SmallTiles()[0];
    ASSERT_TRUE(testgui::PumpUntil([&] { return wall.AllReady(); }, kWallWait, wall.Serving()));
    for (int drop = 1; drop <= 10; ++drop) {
        wall.servers[1]->Drop();
        ASSERT_TRUE(testgui::PumpUntil([&] { return tile.Client().ReconnectTriesLeft() == 10 - drop; },
                                       kWallWait, wall.Serving()))
            << drop;
        // No picture came on these connections, so each wait is twice the last, up to 10 s.
        platform::AdvanceClock(std::min(1000 << (drop - 1), 10000));
        ASSERT_TRUE(testgui::PumpUntil(
            [&] {
                return wall.servers[1]->Snapshot().connections == drop + 1 && tile.Client().IsReady() &&
                       tile.GetText().empty();
            },
            kWallWait, wall.Serving()))
            << drop;
    }
    EXPECT_EQ(tile.Client().ReconnectTriesLeft(), 0);
    wall.servers[1]->Drop();
    ASSERT_TRUE(testgui::PumpUntil([&] { return tile.GetText() == L"10次重连失败，请联系客服"; }, kWallWait,
                                   wall.Serving()));
    EXPECT_EQ(tile.Background().Width(), 150);
    ASSERT_FALSE(app.reports.empty());
    EXPECT_EQ(app.reports.back().message, WM_DEVICE_RECONNECT_FAILED);
}

// The master's connection is dropped: the wall shows its failure box, `whileShown` runs on a thread
// of its own while the box is open, then the user closes the box. True when the wall then ended.
bool FailMasterAndCloseTheBox(Wall& wall, const std::function<void()>& whileShown) {
    testgui::ModalUser user([&](testgui::ModalUser& self) {
        if (!win::hooks::WaitShown(1)) return self.GiveUp();
        whileShown();
        // Through the application's own hand-over, which orders it after everything this
        // thread did.
        EXPECT_TRUE(self.Answer(testgui::CloseUnanswered));
    });
    wall.servers[0]->Drop();
    const bool ended =
        testgui::PumpUntil([&] { return wall.quit; }, std::chrono::seconds(30), wall.Serving());
    user.Join();
    return ended;
}

TEST(MasterFailure, TheBoxHoldsNoOtherDeviceAndClosingItEndsTheWall) {
    Wall wall(3, Never);
    CApplication& app = wall.Open();
    ASSERT_TRUE(testgui::PumpUntil([&] { return wall.AllReady(); }, kWallWait, wall.Serving()));
    win::hooks::Enable(true);
    win::hooks::TakeShown();

    // While the box is open, a small device that drops is reconnected; then the user closes it.
    std::atomic<bool> reconnectedWhileOpen{false};
    EXPECT_TRUE(FailMasterAndCloseTheBox(wall, [&] {
        wall.servers[1]->Drop();
        reconnectedWhileOpen = wall.servers[1]->WaitFor(
            [](const devserver::Record& r) { return r.connections == 2 && r.loginValid; });
    }));
    EXPECT_TRUE(reconnectedWhileOpen.load());
    const auto shown = win::hooks::TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, L"提示");
    EXPECT_EQ(shown[0].text, L"连接中断");
    EXPECT_EQ(shown[0].owner, app.GetHWND());
    EXPECT_TRUE(app.SmallTiles().empty());
    // The small devices' connections were ended with their tiles (the first of device 1 by its
    // server).
    for (size_t d = 1; d < wall.servers.size(); ++d)
        EXPECT_TRUE(wall.servers[d]->WaitFor([](const devserver::Record& r) {
            return r.closedConnections == 1;
        })) << d;
}

// The master fails while the user holds a press on its picture: the other devices' finger is
// lifted before the box comes, not held down for as long as the box is open, and the wall ends
// when it is closed.
TEST(MasterFailure, APressHeldOnTheMasterIsLiftedBeforeTheBox) {
    Wall wall(3, MasterOnly);
    CApplication& app = wall.Open();
    ASSERT_TRUE(MasterShowsPicture(wall));
    win::hooks::Enable(true);
    win::hooks::TakeShown();
    app.HandleMessage(win::WM_LBUTTONDOWN, 0, At(164, 332));
    ASSERT_TRUE(app.MasterTile().InGesture());

    const std::vector<Touch> pressAndLift{{TOUCH_DOWN, 288, 510}, {TOUCH_UP, -1, -1}};
    std::vector<std::vector<Touch>> whileOpen(wall.servers.size());
    EXPECT_TRUE(FailMasterAndCloseTheBox(wall, [&] {
        for (size_t d = 1; d < wall.servers.size(); ++d) {
            wall.servers[d]->WaitFor([&](const devserver::Record& r) { return TouchesOf(r).size() >= 2; });
            whileOpen[d] = TouchesOf(wall.servers[d]->Snapshot());
        }
    }));
    ASSERT_EQ(win::hooks::TakeShown().size(), 1u);
    for (size_t d = 1; d < wall.servers.size(); ++d) EXPECT_EQ(whileOpen[d], pressAndLift) << "device " << d;
    EXPECT_FALSE(app.MasterTile().InGesture());
}

// The master fails just as the wall is told to close: the report is taken, then the close, before
// the box would come. The wall ends as asked, without a box that nobody is left to read.
TEST(Close, AMasterFailureReportedAsTheWallClosesShowsNoBox) {
    Wall wall(2, Never);
    CApplication& app = wall.Open();
    ASSERT_TRUE(testgui::PumpUntil([&] { return wall.AllReady(); }, kWallWait, wall.Serving()));
    win::hooks::Enable(true);
    win::hooks::TakeShown();
    win::hooks::QueueAnswer(win::hooks::Kind::MessageBox, {win::IDOK, L""});
    win::PostMessage(app.GetHWND(), WM_DEVICE_ERROR, reinterpret_cast<WPARAM>(&app.MasterTile().Client()),
                     DeviceStatusParam(true, 4));
    win::PostMessage(app.GetHWND(), win::WM_CLOSE, 0, 0);
    ASSERT_TRUE(testgui::PumpUntil([&] { return wall.quit; }, kWallWait, wall.Serving()));
    EXPECT_TRUE(win::hooks::TakeShown().empty());
    EXPECT_TRUE(app.SmallTiles().empty());
}

TEST(Close, WmCloseEndsEveryDeviceLikeTheCloseButton) {
    Wall wall(4, Never);
    CApplication& app = wall.Open();
    ASSERT_TRUE(testgui::PumpUntil([&] { return wall.AllReady(); }, kWallWait, wall.Serving()));
    win::PostMessage(app.GetHWND(), win::WM_CLOSE, 0, 0);
    ASSERT_TRUE(testgui::PumpUntil([&] { return wall.quit; }, kWallWait, wall.Serving()));
    EXPECT_TRUE(app.SmallTiles().empty());
    EXPECT_TRUE(win::IsWindow(app.GetHWND())) << "the window stays until the wall is destroyed";
    for (size_t d = 1; d < wall.servers.size(); ++d)
        EXPECT_TRUE(
            wall.servers[d]->WaitFor([](const devserver::Record& r) { return r.closedConnections == 1; }));
}

TEST(Close, TilesWhoseReconnectsAreUnderwayAreDeletedSafely) {
    // One small device's server drops it, one small device's server is gone, so that its
    // reconnects follow one another: the wall closes while they are queued and connecting.
    Wall wall(4, Never);
    CApplication& app = wall.Open();
    ASSERT_TRUE(testgui::PumpUntil([&] { return wall.AllReady(); }, kWallWait, wall.Serving()));
    wall.servers[1]->Drop();
    wall.servers[2].reset();
    ASSERT_TRUE(testgui::PumpUntil([&] { return app.SmallTiles()[1]->Client().ReconnectTriesLeft() < 10; },
                                   kWallWait, wall.Serving()));
    wall.Click(984, 15);
    EXPECT_TRUE(app.SmallTiles().empty());
    ASSERT_TRUE(testgui::PumpUntil([&] { return wall.quit; }, kWallWait, wall.Serving()));
    EXPECT_TRUE(
        wall.servers[3]->WaitFor([](const devserver::Record& r) { return r.closedConnections == 1; }));
}

TEST(Picture, AFrameIsCopiedOnceAndAFrameWithoutTextureIsDropped) {
    Wall wall(2, Never);
    CApplication& app = wall.Open();
    CDxPlay& tile = *app.SmallTiles()[0];
    auto first = [&] { return tile.Background().Texture()->Pixels().PixelAt(0, 0) & 0xFFFFFF; };

    // Two pictures before a draw: the newer is shown, the older freed.
    tile.Client().OnVideoFrame(NewFrame(4, 4, 0x11));
    tile.Client().OnVideoFrame(NewFrame(4, 4, 0x22));
    app.Render();
    ASSERT_TRUE(tile.Background().Texture());
    const d3d::IDirect3DTexture9* texture = tile.Background().Texture();
    EXPECT_EQ(first(), 0x222222u);
    EXPECT_EQ(tile.PictureWidth(), 4);

    // Same size: the texture is reused.
    tile.Client().OnVideoFrame(NewFrame(4, 4, 0x33));
    app.Render();
    EXPECT_EQ(tile.Background().Texture(), texture);
    EXPECT_EQ(first(), 0x333333u);

    // A size no texture can have: nothing is written, the tile keeps its picture.
    tile.Client().OnVideoFrame(NewFrame(9000, 2, 0x44));
    app.Render();
    EXPECT_EQ(tile.Background().Texture(), texture);
    EXPECT_EQ(tile.Background().Width(), 4);
    EXPECT_EQ(first(), 0x333333u);
    EXPECT_EQ(tile.PictureWidth(), 4);

    // A record whose buffer is shorter than its size claims is not read past its end.
    tile.Client().OnVideoFrame(NewFrame(4, 4, 0x55, 8));
    app.Render();
    EXPECT_EQ(first(), 0x333333u);

    // A new size (the device turned) makes a new texture.
    tile.Client().OnVideoFrame(NewFrame(8, 2, 0x66));
    app.Render();
    EXPECT_EQ(tile.Background().Width(), 8);
    EXPECT_EQ(tile.Background().Height(), 2);
    EXPECT_EQ(first(), 0x666666u);
}

}  // namespace
