// The demo walked through as a newcomer walks it on the first day: the local service with the
// demo's seed and twelve simulated devices, the main window on the display, and the real Player
// and Tilewall it starts. Every step goes through the window's controls; each ends in what the
// service or the devices received and what the screen shows, and no step may show a box it does
// not expect. The screen shots it saves are the README's walk-through.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devserver.h"
#include "platform/dui/option.h"
#include "platform/dui/paintmanager.h"
#include "platform/dui/tablayout.h"
#include "platform/gfx/imagecodec.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/testhooks.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"
#include "realsource.h"
#include "skydesk/service/helpers.h"
#include "stream/protocol.h"
#include "stream/protocol_generated.h"
#include "tests/peers/service/demoseed.h"
#include "tests/peers/service/devicecalls.h"
#include "tests/peers/service/filecalls.h"
#include "tests/skydesk/ui/mainwndfixture.h"
#include "tests/support/drivenclock.h"
#include "tests/support/shownpicture.h"

namespace {

namespace fs = std::filesystem;
using testservice::kDemoDevices;

// How long one step may take on a loaded two-core machine with sanitizers: a viewer's start, its
// first pictures, the catalogue's twelve icons.
constexpr auto kStepLimit = std::chrono::seconds(90);
// A reboot waits ten seconds before each question and twenty after the device runs again; the
// walk drives the program's clock through those waits a poll at a time, at most this many.
constexpr int64_t kRebootPollMs = 10000;
constexpr int kRebootPolls = 20;
// How often a viewer's window is looked at while its picture is awaited.
constexpr auto kLookInterval = std::chrono::milliseconds(200);

// The device's picture as the simulated devices draw it, and how it is read back from a viewer:
// Player takes the device's own size, Tilewall asks every device for a smaller one.
constexpr testgui::PictureCheck kPlayerPicture{720, 1280, 8, 9, 6, 24};
constexpr testgui::PictureCheck kTilePicture{576, 1024, 16, 23, 12, 32};

// Where Tilewall shows the master's picture and the first three small tiles' (client points).
constexpr win::RECT kWallTiles[] = {
    {20, 93, 308, 572}, {328, 93, 478, 307}, {488, 93, 638, 307}, {648, 93, 798, 307}};
// A point on the master's picture; group control repeats a touch there on every device.
constexpr int kMasterTouchX = 164, kMasterTouchY = 332;

std::string ShotPath(const std::string& name) {
    return std::string(SKY_SOURCE_DIR) + "/docs/screenshots/" + name + ".png";
}

// A process has ended: gone, or a zombie nobody has reaped yet.
bool Ended(win::DWORD pid) {
    if (pid == 0) return true;
    if (kill(static_cast<pid_t>(pid), 0) != 0) return true;
    const std::string stat = testsupport::ReadAll("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close == std::string::npos || (close + 2 < stat.size() && stat[close + 2] == 'Z');
}

class DemoWalk : public skydesktest::MainWndFixture {
protected:
    DemoWalk() {
        for (int i = 0; i < kDemoDevices; ++i) {
            devserver::Options options;
            options.padCode = testservice::DemoPadCode(i);
            options.anySession = true;
            devices.push_back(std::make_unique<devserver::DevServer>(options, devserver::MakeRealSource()));
            ports.push_back(devices.back()->Port());
        }
        seeded = testservice::SeedDemo(service, ports, DEMO_ICON_FOLDER);
    }

    void SetUp() override {
        MainWndFixture::SetUp();
        ASSERT_TRUE(seeded);
        for (int port : ports) ASSERT_NE(port, 0);
    }

    void TearDown() override {
        CloseWindow();
        MainWndFixture::TearDown();
    }

    dui::CPaintManagerUI& PM() { return Window().GetPaintManager(); }

    // --- Boxes ------------------------------------------------------------------------------

    // Serves the window until a box with this text was shown; it stays in the step's record.
    bool WaitForBoxShown(const std::wstring& text, std::chrono::milliseconds limit = kStepLimit) {
        return PumpUntil(
            [&] {
                for (auto& shown : TakeShown()) stepShown.push_back(std::move(shown));
                for (const auto& shown : stepShown)
                    if (shown.kind == win::hooks::Kind::MessageBox && shown.text == text) return true;
                return false;
            },
            limit);
    }

    // Ends a step: the boxes, dialogs and menus it showed are exactly these texts (a file dialog's
    // text is its filter list, so it is named "open" here).
    void EndStep(const char* step, const std::vector<std::wstring>& expected) {
        for (auto& shown : TakeShown()) stepShown.push_back(std::move(shown));
        std::vector<std::wstring> texts;
        for (const auto& shown : stepShown)
            texts.push_back(shown.kind == win::hooks::Kind::OpenFile ? L"open" : shown.text);
        EXPECT_EQ(texts, expected) << "the step \"" << step << "\" showed other boxes";
        stepShown.clear();
    }

    // --- The device page ---------------------------------------------------------------------

    std::vector<dui::CControlUI*> Rows() {
        std::vector<dui::CControlUI*> rows;
        for (int i = 0; i < Window().m_pTileOfDevice->GetCount(); ++i)
            rows.push_back(Window().m_pTileOfDevice->GetItemAt(i));
        return rows;
    }

    dui::CControlUI* Part(dui::CControlUI* row, const wchar_t* name) {
        return row ? PM().FindSubControlByName(row, name) : nullptr;
    }

    // The row of the device with this index in the manager's list.
    dui::CControlUI* RowOfDevice(size_t index) {
        for (dui::CControlUI* row : Rows())
            if (Part(row, L"CBoxOfCtrl") && Part(row, L"CBoxOfCtrl")->GetTag() == index) return row;
        return nullptr;
    }

    // The mouse pressed and released on the middle of the control, as the window gets it.
    bool ClickOn(dui::CControlUI* control) { return skydesktest::ClickMiddle(Hwnd(), control); }

    bool DevicePageIdle() {
        return !Window().m_bListRefreshing && Window().m_pTabOfDeviceShown->GetCurSel() != 0 &&
               Manager().JobsWaiting(JobList::Devices) == 0 && Window().m_nWaitDepth == 0;
    }

    // A copy of the device's record, taken under the list's lock: the jobs rewrite the list and
    // the launch jobs write a viewer's state into it meanwhile. Empty when the list holds none.
    DeviceInfo Device(size_t index) {
        return Manager().DeviceCopy(static_cast<intptr_t>(index)).value_or(DeviceInfo{});
    }

    // --- Viewers -----------------------------------------------------------------------------

    // Serves the window until what a device received satisfies the predicate.
    bool DeviceReaches(size_t index, const std::function<bool(const devserver::Record&)>& done,
                       std::chrono::milliseconds limit) {
        return PumpUntil([&] { return done(devices[index]->Snapshot()); }, limit);
    }

    // Looks at a viewer's window until every area shows the device's picture as the device
    // drew it, with a frame after the first; saves that picture as the README's screen shot.
    bool ViewerShowsDevices(win::HWND viewer, const std::vector<win::RECT>& areas,
                            const testgui::PictureCheck& check, int minimumRows, const std::string& shot) {
        const std::string path = home.path() + "viewer.png";
        std::vector<testgui::ShownPicture> read(areas.size());
        // The window is served between looks: a viewer may wait for it.
        auto next = std::chrono::steady_clock::now();
        const bool shown = PumpUntil(
            [&] {
                if (std::chrono::steady_clock::now() < next) return false;
                next = std::chrono::steady_clock::now() + kLookInterval;
                platform::Bitmap picture;
                if (win::hooks::SaveWindowPicture(viewer, path)) picture = platform::LoadImageFile(path);
                if (picture.IsNull()) return false;
                bool all = true;
                for (size_t i = 0; i < areas.size(); ++i) {
                    win::RECT area = areas[i];
                    // An empty right or bottom edge stands for the window's own less the margin
                    // on the other side: Player's video fills it between its tool strips.
                    if (area.bottom == 0) area.bottom = picture.Height() - area.top;
                    if (area.right == 0) area.right = picture.Width() - area.left;
                    read[i] = testgui::ReadShownPicture(picture, area, check);
                    all = all && read[i].checked >= minimumRows && read[i].wrong == 0 && read[i].frame > 0;
                }
                if (all) fs::copy_file(path, ShotPath(shot), fs::copy_options::overwrite_existing);
                return all;
            },
            kStepLimit);
        for (size_t i = 0; i < areas.size(); ++i)
            EXPECT_TRUE(read[i].checked >= minimumRows && read[i].wrong == 0)
                << "area " << i << ": frame " << read[i].frame << ", " << read[i].wrong << " of "
                << read[i].checked << " rows wrong";
        return shown;
    }

    std::vector<std::unique_ptr<devserver::DevServer>> devices;
    std::vector<int> ports;
    bool seeded = false;
    std::vector<win::hooks::Shown> stepShown;
    // The viewers run with the hooks on (their pictures are read from here) and write down every
    // box they show.
    testsupport::ScopedEnv viewerHooks{"SKY_TEST_HOOKS", "1"};
    testsupport::ScopedEnv viewerShown{"SKY_TEST_SHOWN_FILE", home.path() + "viewers-shown.txt"};
};

TEST_F(DemoWalk, ANewcomersFirstHour) {
    const std::string kUploadPath = "/api/qvt/front_device_file_upload";

    // --- Signing in with the name and password the demo prints ---------------------------------
    ASSERT_TRUE(OpenWindow());
    Manager().m_sViewerFolder = VIEWER_FOLDER;
    ASSERT_TRUE(Type(L"EditOfLoginName", Utf8ToWString(testservice::kDemoAccount.name)));
    ASSERT_TRUE(Type(L"EditOfLoginPwd", Utf8ToWString(testservice::kDemoAccount.password)));
    EXPECT_TRUE(SaveScreenshot("demo-signin"));
    ASSERT_TRUE(Click(L"BtnOfLogin"));
    ASSERT_TRUE(PumpUntil([&] { return Window().SignedIn() && Window().m_pTabOfMainWnd->GetCurSel() == 1; },
                          kStepLimit));
    // The sign-in reads the groups, which lists the devices; the app market's catalogue follows.
    ASSERT_TRUE(PumpUntil(
        [&] {
            return DeviceCount() == static_cast<size_t>(kDemoDevices) &&
                   Window().m_pTileOfDevice->GetCount() == kDemoDevices && DevicePageIdle();
        },
        kStepLimit));
    {
        auto lock = Manager().LockGroups();
        EXPECT_EQ(Manager().m_vecGroups.size(), 3u);
    }
    EXPECT_TRUE(SaveScreenshot("demo-devices"));
    EndStep("sign in", {});

    // --- Playing one device in Player ------------------------------------------------------------
    auto* play = static_cast<dui::COptionUI*>(Part(RowOfDevice(0), L"CBoxOfCtrl")->GetInterface(L"Option"));
    ASSERT_NE(play, nullptr);
    ASSERT_TRUE(ClickOn(play));
    // The manager's list is read anew by every refresh: the device is looked up each time.
    auto first = [&] { return Device(0); };
    ASSERT_TRUE(PumpUntil([&] { return first().m_bViewerOpen && first().m_hViewer != nullptr; }, kStepLimit));
    const win::HWND player = first().m_hViewer;
    win::DWORD playerPid = 0;
    win::GetWindowThreadProcessId(player, &playerPid);
    EXPECT_NE(playerPid, 0u);
    ASSERT_TRUE(DeviceReaches(
        0, [](const devserver::Record& r) { return r.loginValid && r.videoSent > 10; }, kStepLimit));
    // Its picture and its sound arrive: the window shows the device's numbered picture.
    EXPECT_TRUE(ViewerShowsDevices(player, {{0, 30, 0, 0}}, kPlayerPicture, 40, "demo-player"));
    EXPECT_GT(devices[0]->Snapshot().audioSent, 0);
    // Closing it from its box on the device page.
    ASSERT_TRUE(ClickOn(play));
    ASSERT_TRUE(
        PumpUntil([&] { return !first().m_bViewerOpen && Window().m_playLaunches.empty(); }, kStepLimit));
    EXPECT_TRUE(PumpUntil([&] { return Ended(playerPid); }, kStepLimit)) << "Player runs on";
    EndStep("play one device", {});

    // --- Several devices in Tilewall: the first group, under group control -----------------------
    // The group "办公" chosen in the device filter, batch mode, every row ticked, "设备群控".
    ASSERT_TRUE(Click(L"OptOfAllDevice"));
    ASSERT_TRUE(ChooseGroup(1));
    EXPECT_EQ(Window().m_pOptOfAllDevice->GetText(), L"办公");
    std::vector<size_t> group;
    for (size_t i = 0; i < DeviceCount(); ++i)
        if (Device(i).m_sGroupId == L"1") group.push_back(i);
    ASSERT_EQ(group.size(), 4u);
    ASSERT_EQ(Window().m_pTileOfDevice->GetCount(), 4);
    ASSERT_TRUE(Click(L"CBoxOfBatOpt"));
    ASSERT_TRUE(Click(L"CBoxOfSelAll"));
    for (size_t index : group) EXPECT_TRUE(Device(index).m_bSelected) << "device " << index;
    ASSERT_TRUE(Click(L"BtnOfAllDisplay"));
    ASSERT_TRUE(PumpUntil([&] { return Manager().m_hTilewall.load() != nullptr; }, kStepLimit));
    const win::HWND wall = Manager().m_hTilewall.load();
    win::DWORD wallPid = 0;
    win::GetWindowThreadProcessId(wall, &wallPid);
    EXPECT_NE(wallPid, 0u);
    EXPECT_EQ(win::GetWindowText(wall), L"设备群控");
    for (size_t index : group)
        ASSERT_TRUE(DeviceReaches(
            index, [](const devserver::Record& r) { return r.loginValid && r.videoSent > 10; }, kStepLimit))
            << "device " << index;
    EXPECT_TRUE(ViewerShowsDevices(wall, {std::begin(kWallTiles), std::end(kWallTiles)}, kTilePicture, 10,
                                   "demo-tilewall"));
    // A touch on the master reaches every device of the wall.
    win::PostMessage(wall, win::WM_LBUTTONDOWN, win::MK_LBUTTON,
                     win::MAKELPARAM(kMasterTouchX, kMasterTouchY));
    win::PostMessage(wall, win::WM_LBUTTONUP, 0, win::MAKELPARAM(kMasterTouchX, kMasterTouchY));
    for (size_t index : group) {
        EXPECT_TRUE(DeviceReaches(
            index, [](const devserver::Record& r) { return r.Touches().size() >= 2; }, kStepLimit))
            << "device " << index << " was not touched";
        const auto touches = devices[index]->Snapshot().Touches();
        ASSERT_GE(touches.size(), 2u);
        EXPECT_EQ(touches[0][0], 0) << "device " << index << ": a press first";
        EXPECT_EQ(touches[1][0], 1) << "device " << index << ": then the release";
    }
    for (size_t i = 0; i < devices.size(); ++i) {
        if (std::find(group.begin(), group.end(), i) != group.end() || i == 0) continue;
        EXPECT_EQ(devices[i]->Snapshot().connections, 0) << "device " << i << " was not on the wall";
    }
    // Leaving batch mode closes the wall; the rows' own buttons come back.
    ASSERT_TRUE(Click(L"CBoxOfBatOpt"));
    ASSERT_TRUE(PumpUntil([&] { return !Manager().TilewallBusy(); }, kStepLimit));
    EXPECT_TRUE(PumpUntil([&] { return Ended(wallPid); }, kStepLimit)) << "Tilewall runs on";
    ASSERT_TRUE(Click(L"OptOfAllDevice"));
    ASSERT_TRUE(ChooseGroup(0));
    ASSERT_EQ(Window().m_pTileOfDevice->GetCount(), kDemoDevices);
    EndStep("play a group in Tilewall", {});

    // --- Rebooting one device --------------------------------------------------------------------
    // The restart's waits run on the program's clock, which the walk drives through them.
    const size_t rebooted = 1;
    {
        testsupport::DrivenClock clock;
        dui::CControlUI* rebootRow = RowOfDevice(rebooted);
        auto* detail = static_cast<dui::CTabLayoutUI*>(
            Part(rebootRow, L"TabOfDeviceDetail")->GetInterface(L"TabLayout"));
        ASSERT_NE(detail, nullptr);
        AnswerBox(win::IDOK);
        ASSERT_TRUE(ClickOn(Part(rebootRow, L"BtnOfReboot")));
        ASSERT_TRUE(WaitForBoxShown(L"重启设备需要大概2~3分钟，确定重启？"));
        EXPECT_EQ(detail->GetCurSel(), 2) << "the row shows that the device restarts";
        EXPECT_TRUE(Device(rebooted).m_bBusy);
        EXPECT_TRUE(SaveScreenshot("demo-reboot"));
        ASSERT_TRUE(PumpUntil([&] { return !service.requestsTo("/api/qvt/front_device_reboot").empty(); },
                              kStepLimit));
        EXPECT_EQ(service.requestsTo("/api/qvt/front_device_reboot")[0].body,
                  "id=" + WStringToUtf8(Device(rebooted).m_sDeviceId));
        // The job asks until the device runs again and lets it settle: a poll's wait at a time,
        // each once the job sleeps.
        for (int poll = 0; poll < kRebootPolls && Device(rebooted).m_bBusy; ++poll) {
            ASSERT_TRUE(PumpUntil([&] { return platform::ClockSleepers() > 0 || !Device(rebooted).m_bBusy; },
                                  kStepLimit));
            platform::AdvanceClock(kRebootPollMs);
            PumpUntil([&] { return !Device(rebooted).m_bBusy; }, kLookInterval);
        }
        EXPECT_FALSE(Device(rebooted).m_bBusy);
        EXPECT_EQ(detail->GetCurSel(), 0) << "the row runs again";
    }
    EndStep("reboot", {L"重启设备需要大概2~3分钟，确定重启？"});

    // --- Installing an app on one device ---------------------------------------------------------
    // A row's install button opens the market for that device; "刷新" fetches the catalogue with
    // its icons.
    ASSERT_TRUE(ClickOn(Part(RowOfDevice(2), L"BtnOfDeviceInstall")));
    auto marketIdle = [&] {
        return Manager().JobsWaiting(JobList::AppCatalogue) == 0 &&
               Window().m_pBtnOfAppRefresh->IsEnabled() && Window().m_nWaitDepth == 0;
    };
    ASSERT_TRUE(PumpUntil(marketIdle, kStepLimit));
    EXPECT_EQ(Window().m_pListOfSelectedDevice->GetCount(), 1);
    ASSERT_TRUE(Click(L"BtnOfAppRefresh"));
    ASSERT_TRUE(PumpUntil(
        [&] {
            return marketIdle() &&
                   Window().m_pTileOfGame->GetCount() == static_cast<int>(std::size(testservice::kDemoApps));
        },
        kStepLimit))
        << "tiles " << Window().m_pTileOfGame->GetCount() << ", catalogue jobs "
        << Manager().JobsWaiting(JobList::AppCatalogue) << ", waits " << Window().m_nWaitDepth << ", page "
        << Window().m_pTabOfMain->GetCurSel();
    // The market redraws its tiles as the install list changes: the tile is looked up each time.
    auto tile = [&](const std::wstring& name) -> dui::COptionUI* {
        for (dui::CControlUI* box : PM().FindSubControlsByClass(Window().m_pTabOfAppList, L"CheckBoxUI")) {
            if (box->GetName() == L"CBoxOfGame" && box->IsVisible() && box->GetText() == name)
                return static_cast<dui::COptionUI*>(box->GetInterface(L"Option"));
        }
        return nullptr;
    };
    ASSERT_NE(tile(L"计算器"), nullptr);
    const std::string appId = std::to_string(tile(L"计算器")->GetTag());
    EXPECT_TRUE(fs::exists(DataFolder() + "Icon/" + appId + ".png")) << "the icons arrived";
    ASSERT_TRUE(ClickOn(tile(L"计算器")));
    ASSERT_TRUE(PumpUntil(
        [&] {
            return Window().m_nWaitDepth == 0 && Manager().JobsWaiting(JobList::AppCatalogue) == 0 &&
                   Manager().JobsWaiting(JobList::InstallList) == 0 && tile(L"计算器") &&
                   tile(L"计算器")->IsSelected() && Window().m_pListOfSelectedApp->GetCount() == 1;
        },
        kStepLimit));
    EXPECT_TRUE(SaveScreenshot("demo-app-market"));
    AnswerBox(win::IDOK);
    ASSERT_TRUE(Click(L"BtnOfConfirmInstall"));
    ASSERT_TRUE(WaitForBoxShown(L"正在安装应用，请耐心等候安装完成！"));
    const auto installs = service.requestsTo("/api/qvt/front_app_install");
    ASSERT_EQ(installs.size(), 1u);
    EXPECT_EQ(installs[0].body, "id=" + WStringToUtf8(Device(2).m_sDeviceId) + "%2C&app_id=" + appId + "%2C");
    EndStep("install an app", {L"正在安装应用，请耐心等候安装完成！"});

    // --- Uploading a file to the cloud disk ------------------------------------------------------
    const std::string upload = home.path() + "files/旅行照片.jpg";
    fs::create_directories(home.path() + "files");
    // Two megabytes: enough to move the space used shown in whole megabytes.
    constexpr size_t kUploadBytes = 2 * 1024 * 1024;
    testsupport::WriteAll(upload, std::string(kUploadBytes, 'j'));
    ASSERT_TRUE(Click(L"OptOfFileTab"));
    ASSERT_TRUE(PumpUntil(
        [&] { return Window().m_pListOfFile->GetCount() == 3 && Window().m_nWaitDepth == 0; }, kStepLimit));
    win::hooks::QueueAnswer(win::hooks::Kind::OpenFile, {0, Utf8ToWString(upload)});
    ASSERT_TRUE(Click(L"BtnOfUploadFileTest"));
    ASSERT_TRUE(PumpUntil([&] { return service.requestsTo(kUploadPath).size() == 1; }, kStepLimit));
    ASSERT_TRUE(
        PumpUntil([&] { return Window().m_pListOfFileUpload->GetCount() == 0 && Window().m_nWaitDepth == 0; },
                  kStepLimit));
    const auto uploads = service.requestsTo(kUploadPath);
    bool named = false;
    bool whole = false;
    for (const auto& part : uploads[0].parts) {
        named = named || part.content == "旅行照片.jpg";
        whole = whole || part.content.size() == kUploadBytes;
    }
    EXPECT_TRUE(named) << "the service was not told the file's name";
    EXPECT_TRUE(whole) << "the file did not arrive whole";
    // The cloud disk holds it now: the list read after the upload shows it beside the three
    // files it had, and the space used counts it (123 MB before).
    bool onDisk = false;
    for (const auto& file : service.cloudDisk().of(testservice::kDemoAccount.name))
        onDisk = onDisk || (file.name == "旅行照片.jpg" && file.size == static_cast<long long>(kUploadBytes));
    EXPECT_TRUE(onDisk) << "the service did not keep the file";
    ASSERT_TRUE(Click(L"OptOfMyFiles"));
    ASSERT_TRUE(PumpUntil(
        [&] { return Window().m_pListOfFile->GetCount() == 4 && Window().m_nWaitDepth == 0; }, kStepLimit));
    bool listed = false;
    for (int row = 0; row < Window().m_pListOfFile->GetCount(); ++row) {
        dui::CControlUI* element = Window().m_pListOfFile->GetItemAt(row);
        dui::CControlUI* name = Part(element, L"LabOfFileElmName");
        dui::CControlUI* size = Part(element, L"LabOfFileElmSize");
        if (name != nullptr && size != nullptr && name->GetText() == L"旅行照片.jpg")
            listed = size->GetText() == L"2048KB";
    }
    EXPECT_TRUE(listed) << "the uploaded file is not listed with its size";
    EXPECT_EQ(Text(L"LabOfAllFileSize"), L"125M/500M");
    EXPECT_TRUE(SaveScreenshot("demo-cloud-disk"));
    EndStep("upload a file", {L"open"});

    // --- Buying a renewal of one device with points ----------------------------------------------
    // Back on the device page, which builds its rows anew as it shows.
    ASSERT_TRUE(Click(L"OptOfDevice"));
    const size_t renewed = 3;
    const std::string renewedId = WStringToUtf8(Device(renewed).m_sDeviceId);
    auto timeLeft = [&] {
        for (const auto& d : service.devices().of(testservice::kDemoAccount.name))
            if (d.id == renewedId) return std::atoll(d.timeLeft.c_str());
        return 0LL;
    };
    const long long before = timeLeft();
    ASSERT_TRUE(ClickOn(Part(RowOfDevice(renewed), L"BtnOfDeviceTimeLeft")));
    ASSERT_TRUE(PumpUntil(
        [&] { return Window().m_nWaitDepth == 0 && Window().m_pTabOfMain->GetCurSel() == 3; }, kStepLimit));
    EXPECT_TRUE(SaveScreenshot("demo-renewal"));
    const std::string balanceBefore = service.balance(testservice::kDemoAccount.name);
    const size_t lists = service.requestsTo("/api/qvt/front_device_list").size();
    ASSERT_TRUE(Click(L"BtnOfPay"));
    ASSERT_TRUE(PumpUntil([&] { return timeLeft() > before; }, kStepLimit))
        << "the renewal was not delivered";
    EXPECT_NE(service.balance(testservice::kDemoAccount.name), balanceBefore) << "the points were not spent";
    // The device page lists the renewed time.
    ASSERT_TRUE(PumpUntil(
        [&] { return service.requestsTo("/api/qvt/front_device_list").size() > lists && DevicePageIdle(); },
        kStepLimit));
    EndStep("buy a renewal", {});

    // --- Closing Skydesk with a viewer open: everything it started ends --------------------------
    // The list was read again after the payment: the row is new.
    ASSERT_TRUE(ClickOn(Part(RowOfDevice(0), L"CBoxOfCtrl")));
    ASSERT_TRUE(PumpUntil([&] { return first().m_bViewerOpen && first().m_hViewer != nullptr; }, kStepLimit));
    win::DWORD lastPlayerPid = 0;
    win::GetWindowThreadProcessId(first().m_hViewer, &lastPlayerPid);
    AnswerBox(win::IDOK);
    ASSERT_TRUE(Click(L"closebtn"));
    ASSERT_TRUE(PumpUntil([&] { return !WindowAlive(); }, kStepLimit)) << "Skydesk did not close";
    EndStep("close Skydesk", {L"要退出么？"});
    EXPECT_TRUE(PumpUntil([&] { return Ended(lastPlayerPid); }, kStepLimit)) << "Player runs on";
    EXPECT_FALSE(service.requestsTo("/api/qvt/front_user_logout").empty()) << "the session was not ended";
    EXPECT_EQ(testsupport::ReadAll(home.path() + "viewers-shown.txt"), "") << "a viewer showed a box";
}

}  // namespace
