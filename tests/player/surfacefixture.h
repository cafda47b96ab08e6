#pragma once
// The real main window of Player in this process, on the display, connected to the simulated
// device server: the surface suites drive it with input injected as the window system delivers
// it and read what reached the device.

#include <flatbuffers/flatbuffers.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devserver.h"
#include "platform/dui/controlfactory.h"
#include "platform/dui/paintmanager.h"
#include "platform/gui/guiapplication.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "platform/gui/testhooks.h"
#include "platform/win/message.h"
#include "platform/win/window.h"
#include "player/globalcontext.h"
#include "player/overlaycontrols.h"
#include "player/playerui.h"
#include "player/videocontrol.h"
#include "player/viewerstate.h"
#include "player_archive.h"
#include "realsource.h"
#include "stream/playerclient.h"
#include "stream/protocol.h"
#include "stream/protocol_generated.h"
#include "tests/support/guipump.h"

namespace surfacetest {

// One display for every suite file of the binary (an inline variable is made once).
[[maybe_unused]] inline ::testing::Environment* const kGuiEnvironment =
    ::testing::AddGlobalTestEnvironment(new testgui::GuiEnvironment("test_surface", [] {
        dui::CPaintManagerUI::SetResourceZip(playerArchive());
        dui::CControlFactory::GetInstance()->RegistControl(CVideoControlUI::kClassName,
                                                           [] { return new CVideoControlUI; });
        RegisterOverlayControls();
    }));

// Serves this thread's messages and the display's events until done() holds or ~20 s of real
// time went by. WM_QUIT is remembered, not passed on.
inline bool PumpUntil(const std::function<bool()>& done, bool* quitSeen = nullptr, int seconds = 20) {
    testgui::PumpOptions options;
    options.onQuit = [quitSeen](int) {
        if (quitSeen) *quitSeen = true;
    };
    return testgui::PumpUntil(done, std::chrono::seconds(seconds), options);
}

// Lets the queue run for a moment: what is already queued gets handled.
inline void Settle() {
    int rounds = 0;
    PumpUntil([&] { return ++rounds > 20; });
}

// Handles everything queued for this thread so far (input the display has turned into messages
// included), then returns.
inline void Drain() {
    constexpr win::UINT kMarker = 0x8000 + 0x3A1;  // WM_APP + n: a thread message of the test
    QCoreApplication::processEvents();
    win::PostThreadMessage(win::GetCurrentThreadId(), kMarker, 0, 0);
    for (;;) {
        win::MSG m;
        if (win::GetMessage(&m, nullptr, 0, 0) == 0) continue;
        if (m.message == kMarker && m.hwnd == nullptr) return;
        win::DispatchMessage(&m);
    }
}

template <class T>
const T* Root(const devserver::Frame& frame) {
    return flatbuffers::GetRoot<T>(frame.body.data());
}

struct Touch {
    int action = -1;
    std::vector<std::pair<int, int>> points;
};

inline std::vector<Touch> Touches(const devserver::Record& record) {
    std::vector<Touch> out;
    for (const auto& f : record.frames) {
        if (f.type != proto::kTypeInput || f.subtype != proto::kTouchEvent) continue;
        const auto* e = Root<proto::TouchEvent>(f);
        Touch t;
        t.action = e->action();
        if (e->points())
            for (const auto* p : *e->points()) t.points.emplace_back(p->x(), p->y());
        out.push_back(t);
    }
    return out;
}

struct Key {
    int key;
    int down;
    bool operator==(const Key&) const = default;
};

inline std::vector<Key> Keys(const devserver::Record& record) {
    std::vector<Key> out;
    for (const auto& f : record.frames) {
        if (f.type != proto::kTypeInput || f.subtype != proto::kKeyEvent) continue;
        const auto* e = Root<proto::KeyEvent>(f);
        out.push_back(Key{e->key(), e->down()});
    }
    return out;
}

// One Player window against one simulated device sending pictures of the given size.
class PlayerSession {
public:
    // `source`, when given, streams instead of a real source of pictures of the given size.
    PlayerSession(int frameWidth, int frameHeight, int orientation = kOrientationPortrait,
                  const std::string& thumbnail = "thumb",
                  std::unique_ptr<devserver::IMediaSource> source = nullptr) {
        Viewer() = ViewerState{};
        // The picture of an earlier window must not count as this one's first paint.
        GlobalContext::Instance().ReplaceFrame(nullptr);
        peers::H264Config picture;
        picture.width = frameWidth;
        picture.height = frameHeight;
        // Small pictures, few of them: the suite runs under the sanitizers on a busy machine, and
        // input must not queue behind pictures.
        devserver::Options options;
        options.videoIntervalMs = 100;
        server = std::make_unique<devserver::DevServer>(
            options, source ? std::move(source) : devserver::MakeRealSource(picture, std::nullopt));
        const std::vector<std::string> args = {"PAD001",    "127.0.0.1", std::to_string(server->Port()),
                                               "session-1", "user-1",    "1",
                                               "0",         "not",       "0",
                                               "Title",     thumbnail,   "0"};
        window = std::make_unique<CPlayerUI>(args);
        // The window starts in portrait; a landscape session is turned as the orientation
        // button turns it.
        if (orientation != kOrientationPortrait) {
            Viewer().orientation = orientation;
            window->ApplyWindowSize();
        }
        hwnd = window->GetHWND();
        video = static_cast<CVideoControlUI*>(window->GetPaintManager().FindControl(L"video"));
    }
    ~PlayerSession() {
        if (win::IsWindow(hwnd)) win::DestroyWindow(hwnd);
        Settle();
        window.reset();
        server.reset();
        Viewer() = ViewerState{};
    }

    // Until a picture of the device has been painted.
    bool WaitPainted() {
        return video && PumpUntil([&] { return video->HasFrame() && GlobalContext::Instance().CopyFrame(); });
    }
    // Until the window is the foreground window (asked again now and then: a request made before
    // the display has mapped the window is lost).
    bool WaitForeground() {
        // Asked again every quarter second: a request the display dropped while busy is repeated.
        auto next = std::chrono::steady_clock::now();
        return PumpUntil([&] {
            if (std::chrono::steady_clock::now() >= next) {
                win::SetForegroundWindow(hwnd);
                next = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
            }
            return win::GetForegroundWindow() == hwnd;
        });
    }
    // Until the server has seen a record that satisfies `done`, serving the window meanwhile.
    bool WaitServer(const std::function<bool(const devserver::Record&)>& done) {
        return PumpUntil([&] { return done(server->Snapshot()); });
    }

    void Mouse(QEvent::Type type, dui::POINT p, Qt::MouseButton button = Qt::LeftButton) {
        Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        if (type == QEvent::MouseMove) held = leftHeld_ ? Qt::LeftButton : Qt::NoButton;
        if (type == QEvent::MouseButtonPress && button == Qt::LeftButton) leftHeld_ = true;
        if (type == QEvent::MouseButtonRelease && button == Qt::LeftButton) leftHeld_ = false;
        win::hooks::InjectMouse(hwnd, type, p, type == QEvent::MouseMove ? Qt::NoButton : button, held);
    }
    void Key(bool down, int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {},
             uint32_t native = 0) {
        win::hooks::InjectKey(hwnd, down, qtKey, mods, text, native);
    }

    std::unique_ptr<devserver::DevServer> server;
    std::unique_ptr<CPlayerUI> window;
    win::HWND hwnd = nullptr;
    CVideoControlUI* video = nullptr;

private:
    bool leftHeld_ = false;
};

}  // namespace surfacetest
