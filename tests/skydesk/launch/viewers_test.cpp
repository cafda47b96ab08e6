// The real viewers started by the service layer: Player for one device, reaching the simulated
// device server with the session it was given in its environment and showing the device's
// picture; Tilewall for several devices, reading them from the "wallfeed" block. Each launch job
// learns when its viewer has ended.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "devserver.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/imagecodec.h"
#include "platform/gui/guiapplication.h"
#include "platform/gui/testhooks.h"
#include "platform/win/filemapping.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"
#include "realsource.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/clientmanager.h"
#include "skydesk/service/memberthread.h"
#include "skydesk/service/viewerlaunch.h"
#include "tests/peers/media/testpicture.h"
#include "tests/peers/service/devicecalls.h"
#include "tests/peers/service/testservice.h"
#include "tests/skydesk/service/resultwindow.h"
#include "tests/skydesk/service/testsupport.h"
#include "tests/support/guipump.h"
#include "tests/support/waitfor.h"

namespace {

using testsupport::Result;
using testsupport::ScopedEnv;

[[maybe_unused]] ::testing::Environment* const kGui =
    ::testing::AddGlobalTestEnvironment(new testgui::GuiEnvironment("test_skydesk_launch"));

// A viewer under load takes seconds to come up: waits for what it does, failing (not hanging)
// only when it never happens.
bool Eventually(const std::function<bool()>& done) {
    return testsupport::WaitFor(done, std::chrono::seconds(60));
}

std::vector<std::pair<win::WPARAM, win::LPARAM>> Plays(const std::vector<Result>& results) {
    std::vector<std::pair<win::WPARAM, win::LPARAM>> out;
    for (const Result& r : results)
        if (r.message == WM_API_PLAY) out.emplace_back(r.code, r.value);
    return out;
}

// The simulated device's numbered picture in the window: the frame number read from its strip
// and its colour bands down the middle, checked row by row.
bool ShowsTheDevicePicture(const platform::Bitmap& shot) {
    const win::RECT video{0, 30, shot.Width(), shot.Height() - 30};
    const int w = video.right - video.left, h = video.bottom - video.top;
    if (w <= 0 || h <= 0) return false;
    peers::TestPicture picture(720, 1280);
    const double sy = h / 1280.0, sx = w / 720.0;
    const int cell = 720 / peers::TestPicture::kNumberBits;
    int number = 0;
    for (int bit = 0; bit < peers::TestPicture::kNumberBits; ++bit) {
        platform::ARGB p =
            shot.PixelAt(video.left + int((bit * cell + cell / 2) * sx), video.top + int(cell / 2 * sy));
        number = (number << 1) | (((p >> 8) & 255) > 128 ? 1 : 0);
    }
    int checked = 0;
    for (int row = cell + 8; row < 1280; row += 9) {
        peers::Rgb above = picture.Pixel(number, 360, std::max(cell, row - 6));
        peers::Rgb below = picture.Pixel(number, 360, std::min(1279, row + 6));
        peers::Rgb want = picture.Pixel(number, 360, row);
        if (above.r != below.r || above.g != below.g || above.b != below.b) continue;
        platform::ARGB p = shot.PixelAt(video.left + w / 2, video.top + int(row * sy));
        int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
        if (std::abs(r - want.r) > 24 || std::abs(g - want.g) > 24 || std::abs(b - want.b) > 24) return false;
        ++checked;
    }
    return number > 0 && checked > 40;
}

class Viewers : public ::testing::Test {
protected:
    void SetUp() override {
        service.addUser("demo", "demo1234");
        ASSERT_TRUE(service.start());
        url.emplace("SKYDESK_SERVICE_URL", service.baseUrl());
        manager.m_sViewerFolder = VIEWER_FOLDER;
        manager.m_userInfo.m_sId = "user-1";
        manager.m_userInfo.m_sLoginName = L"demo";
        manager.m_userInfo.m_sPassword = L"demo1234";
        Run(&CClientManager::UserLogin);
        ASSERT_EQ(manager.m_userInfo.m_nLoginState, 1);
        ASSERT_EQ(service.sessions().size(), 1u);
        session = service.sessions()[0];
    }

    void Run(MemberOperation operation, intptr_t argument = 0) {
        win::WaitForThread(StartMemberThread(&manager, operation, argument), win::INFINITE);
    }

    // A device server that takes only this session's login for its pad code.
    std::unique_ptr<devserver::DevServer> Server(const std::string& padCode) {
        devserver::Options options;
        options.sessionId = session;
        options.userId = "user-1";
        options.padCode = padCode;
        return std::make_unique<devserver::DevServer>(options, devserver::MakeRealSource({}, {}));
    }

    testservice::DeviceRecord Device(const std::string& id, const devserver::DevServer& server) {
        testservice::DeviceRecord d;
        d.id = id;
        d.name = "设备 " + id;
        d.sn = "PAD" + id;
        d.playPort = std::to_string(server.Port());
        return d;
    }

    testsupport::TempFolder data;
    ScopedEnv xdg{"XDG_DATA_HOME", data.path()};
    ScopedEnv ca{"SKYDESK_CA_BUNDLE", SKY_TEST_CERT_DIR "/ca.pem"};
    // The viewers answer their boxes and record them, and give their window's picture.
    ScopedEnv hooks{"SKY_TEST_HOOKS", "1"};
    ScopedEnv answers{"SKY_TEST_BOX_ANSWERS", "1,1,1"};
    std::string shownFile = data.path() + "shown.txt";
    ScopedEnv shown{"SKY_TEST_SHOWN_FILE", shownFile};
    testservice::TestService service;
    std::optional<ScopedEnv> url;
    testsupport::ResultWindow window;
    CClientManager manager{window.hwnd()};
    std::string session;
};

TEST_F(Viewers, PlayerShowsTheDeviceWithTheSessionFromItsEnvironment) {
    std::unique_ptr<devserver::DevServer> server = Server("PAD1");
    ASSERT_NE(server->Port(), 0);
    service.devices().set("demo", {Device("1", *server)});
    Run(&CClientManager::GetDeviceList);
    ASSERT_EQ(manager.m_vecDevices.size(), 1u);

    win::ThreadHandle job = StartMemberThread(&manager, &CClientManager::PlayDevice, 0);
    // The job writes the viewer's state into the record under the list's lock.
    std::optional<DeviceInfo> played;
    ASSERT_TRUE(Eventually([&] {
        played = manager.DeviceCopy(0);
        return played && played->m_bViewerOpen;
    }));
    const win::HWND viewer = played->m_hViewer;
    ASSERT_NE(viewer, nullptr);
    // The login the device server accepts carries the session the service gave at sign-in.
    ASSERT_TRUE(server->WaitFor([](const devserver::Record& r) { return r.loginValid && r.videoSent > 10; },
                                std::chrono::seconds(60)));
    const std::string shotPath = data.path() + "player.png";
    EXPECT_TRUE(Eventually([&] {
        if (!win::hooks::SaveWindowPicture(viewer, shotPath)) return false;
        platform::Bitmap shot = platform::LoadImageFile(shotPath);
        return !shot.IsNull() && ShowsTheDevicePicture(shot);
    }));
    EXPECT_EQ(win::GetWindowText(viewer), L"设备 1");

    // Closed the way the device page closes it; the job learns the end.
    win::PostMessage(viewer, win::WM_CLOSE, 0, 0);
    win::WaitForThread(job, win::INFINITE);
    EXPECT_EQ(Plays(window.results()),
              (std::vector<std::pair<win::WPARAM, win::LPARAM>>{{kPlayStarting, 0}, {kPlayEnded, 0}}));
    EXPECT_EQ(testsupport::ReadAll(shownFile), "");
}

TEST_F(Viewers, TilewallReadsTheDevicesFromTheBlockWhichIsClearedAfterIt) {
    std::unique_ptr<devserver::DevServer> first = Server("PAD1");
    std::unique_ptr<devserver::DevServer> second = Server("PAD2");
    service.devices().set("demo", {Device("1", *first), Device("2", *second)});
    Run(&CClientManager::GetDeviceList);
    ASSERT_EQ(manager.m_vecDevices.size(), 2u);
    for (DeviceInfo& device : manager.m_vecDevices) device.m_bSelected = true;

    win::ThreadHandle job = StartMemberThread(&manager, &CClientManager::PlayDevices, 1);
    ASSERT_TRUE(window.WaitFor(WM_API_PLAY, kPlayStarting));
    {
        auto held = win::OpenFileMapping(win::FILE_MAP_READ, kWallfeedName);
        ASSERT_NE(held, nullptr);
        struct stat st {};
        ASSERT_EQ(fstat(held->Fd(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // Every device of the block logs in with the session, user and pad code it was written with.
    for (devserver::DevServer* server : {first.get(), second.get()})
        EXPECT_TRUE(server->WaitFor([](const devserver::Record& r) { return r.loginValid; },
                                    std::chrono::seconds(60)));
    // Closed once, as sign-out closes it. The group window takes at most two messages a frame and
    // its quit only after every posted message: a close posted again and again would keep it
    // from ever ending.
    ASSERT_TRUE(Eventually([&] { return manager.m_hTilewall.load() != nullptr; }));
    win::PostMessage(manager.m_hTilewall.load(), win::WM_CLOSE, 0, 0);
    ASSERT_EQ(win::WaitForThread(job, 60000), win::WAIT_OBJECT_0);
    EXPECT_EQ(Plays(window.results()),
              (std::vector<std::pair<win::WPARAM, win::LPARAM>>{{kPlayStarting, 1}, {kPlayEnded, -1}}));
    EXPECT_EQ(manager.m_hTilewall.load(), nullptr);
    // It read a list it could parse: no box of its reader was shown.
    EXPECT_EQ(testsupport::ReadAll(shownFile), "");

    auto mapping = win::OpenFileMapping(win::FILE_MAP_READ, kWallfeedName);
    ASSERT_NE(mapping, nullptr);
    win::MappedView view = win::MapViewOfFile(*mapping, win::FILE_MAP_READ);
    ASSERT_NE(view.Data(), nullptr);
    const auto* bytes = static_cast<const unsigned char*>(view.Data());
    EXPECT_TRUE(std::all_of(bytes, bytes + view.Size(), [](unsigned char b) { return b == 0; }));
}

}  // namespace
