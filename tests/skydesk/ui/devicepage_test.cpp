// The device page and its group editor, driven as a user drives them: the real main window on
// the display, signed in to the local HTTPS test service, with stand-in viewers (small programs
// with a listed window) where a device is played, and the real Player and Tilewall against
// simulated device servers where the flow is what the viewer does.

#include <gtest/gtest.h>
#include <signal.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devserver.h"
#include "platform/base/clock.h"
#include "platform/base/profile.h"
#include "platform/dui/list.h"
#include "platform/dui/option.h"
#include "platform/gfx/imagecodec.h"
#include "platform/gui/filedialog.h"
#include "platform/gui/guiapplication.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/paint.h"
#include "platform/gui/testhooks.h"
#include "platform/win/message.h"
#include "platform/win/window.h"
#include "realsource.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/helpers.h"
#include "skydesk/ui/windowmessages.h"
#include "tests/peers/service/devicecalls.h"
#include "tests/peers/service/formfields.h"
#include "tests/peers/service/shopcalls.h"
#include "tests/skydesk/ui/mainwndfixture.h"
#include "tests/support/modaluser.h"
#include "tests/support/waitfor.h"

namespace {

using testservice::DeviceRecord;

constexpr const char* kListPath = "/api/qvt/front_device_list";
constexpr const char* kGroupsSetPath = "/api/qvt/front_device_groups_set";
constexpr const char* kDeviceSetPath = "/api/qvt/front_device_set";

DeviceRecord Device(const std::string& id, const std::string& name, const std::string& group = "0") {
    DeviceRecord d;
    d.id = id;
    d.name = name;
    d.sn = "PAD" + id;
    d.groupId = group;
    d.playPort = "5000";  // a stream port; no stream server is reached by the stand-in viewers
    return d;
}

platform::ARGB Colour(int r, int g, int b) {
    return 0xFF000000u | (static_cast<platform::ARGB>(r) << 16) | (static_cast<platform::ARGB>(g) << 8) |
           static_cast<platform::ARGB>(b);
}

// A JPEG file of one colour.
void WritePicture(const std::string& path, platform::ARGB colour) {
    platform::Bitmap picture(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) picture.SetPixel(x, y, colour);
    ASSERT_TRUE(platform::SaveImageFile(picture, path, 95));
}

bool Near(platform::ARGB a, platform::ARGB b) {
    for (int shift : {0, 8, 16}) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > 24 || d < -24) return false;
    }
    return true;
}

// The mean colour of the block of a tenth of `area`'s size around the point at fractions `at` of it.
platform::ARGB MeanColour(const platform::Bitmap& picture, std::pair<double, double> at, win::RECT area) {
    const int w = area.right - area.left, h = area.bottom - area.top;
    const int bw = std::max(1, w / 10), bh = std::max(1, h / 10);
    const int left = std::clamp(area.left + int(at.first * w) - bw / 2, area.left, area.right - bw);
    const int top = std::clamp(area.top + int(at.second * h) - bh / 2, area.top, area.bottom - bh);
    long sum[3] = {0, 0, 0};
    for (int y = top; y < top + bh; ++y)
        for (int x = left; x < left + bw; ++x)
            for (int c = 0; c < 3; ++c) sum[c] += (picture.PixelAt(x, y) >> (16 - 8 * c)) & 0xFF;
    const long n = long(bw) * bh;
    return Colour(int(sum[0] / n), int(sum[1] / n), int(sum[2] / n));
}

class DevicePage : public skydesktest::MainWndFixture {
protected:
    void SetUp() override {
        MainWndFixture::SetUp();
        std::filesystem::create_directories(records.path());
    }

    void TearDown() override {
        platform::ReleaseClock();
        // Jobs that show a box at their end are served until they are done, so that the window
        // closes with no job left.
        if (WindowAlive()) {
            PumpUntil([&] {
                return std::all_of(Window().m_jobs.begin(), Window().m_jobs.end(),
                                   [](const win::ThreadHandle& job) {
                                       return win::WaitForThread(job, 0) == win::WAIT_OBJECT_0;
                                   });
            });
        }
        CloseWindow();
        MainWndFixture::TearDown();
    }

    // The user's devices and groups at the service, the window open and signed in, and the
    // device page showing the list it read.
    bool Open(const std::vector<DeviceRecord>& devices, const std::string& groups = "{}",
              int checkStatus = 0) {
        service.devices().set(kUserName, devices);
        service.devices().setGroups(kUserName, groups);
        if (!OpenWindow()) return false;
        Manager().m_sViewerFolder = FAKE_VIEWER_FOLDER;
        SetCheckStatus(checkStatus);
        if (!SignInToDevicePage()) return false;
        // The sign-in reads the groups, which refreshes the list.
        return PumpUntil([&] { return !service.requestsTo(kListPath).empty() && PageIdle(); }) &&
               Manager().m_vecDevices.size() == devices.size();
    }

    // Signs in through the sign-in page; where that page does not sign in, the session is made
    // by the manager's own sign-in job and the groups are read as a sign-in reads them.
    bool SignInToDevicePage() {
        if (!Type(L"EditOfLoginName", Utf8ToWString(kUserName)) ||
            !Type(L"EditOfLoginPwd", Utf8ToWString(kPassword)) || !Click(L"BtnOfLogin"))
            return false;
        const char* loginPath = "/api/qvt/front_user_login";
        if (PumpUntil([&] { return !service.requestsTo(loginPath).empty(); }, std::chrono::seconds(3)))
            return PumpUntil(
                [&] { return Window().SignedIn() && Window().m_pTabOfMainWnd->GetCurSel() == 1; });
        Manager().m_userInfo.m_sLoginName = Utf8ToWString(kUserName);
        Manager().m_userInfo.m_sPassword = Utf8ToWString(kPassword);
        if (!Window().StartJob(&CClientManager::UserLogin)) return false;
        if (!PumpUntil([&] { return Window().SignedIn(); })) return false;
        Window().m_pTabOfMainWnd->SelectItem(1);
        Window().m_pTabOfMain->SelectItem(2);
        return Window().StartJob(&CClientManager::GetDeviceGroups, 0, JobList::Groups);
    }

    bool PageIdle() { return !Window().m_bListRefreshing && Window().m_pTabOfDeviceShown->GetCurSel() != 0; }

    void SetCheckStatus(int on) {
        platform::WritePrivateProfileString("User", "check_status", on ? "1" : "0", ConfigFile());
    }

    // Refreshes through the page's button and waits for the rows.
    bool Refresh() {
        const size_t before = service.requestsTo(kListPath).size();
        if (!Click(L"BtnOfRefreshDeviceList")) return false;
        return PumpUntil([&] { return service.requestsTo(kListPath).size() > before && PageIdle(); });
    }

    std::vector<dui::CControlUI*> Rows() {
        std::vector<dui::CControlUI*> rows;
        for (int i = 0; i < Window().m_pTileOfDevice->GetCount(); ++i)
            rows.push_back(Window().m_pTileOfDevice->GetItemAt(i));
        return rows;
    }

    // The names the rows show, in order.
    std::vector<std::wstring> Names() {
        std::vector<std::wstring> names;
        for (dui::CControlUI* row : Rows()) names.push_back(Part(row, L"EditOfDeviceName")->GetText());
        return names;
    }

    dui::CControlUI* Part(dui::CControlUI* row, const wchar_t* name) {
        return row ? Window().GetPaintManager().FindSubControlByName(row, name) : nullptr;
    }

    dui::CControlUI* RowOf(const std::wstring& name) {
        for (dui::CControlUI* row : Rows())
            if (Part(row, L"EditOfDeviceName")->GetText() == name) return row;
        return nullptr;
    }

    // A refresh whose reply the service holds until `gate` opens; it will bring `next`. Meanwhile
    // a search for `search` shows rows of the list shown: the row named `name`, or null.
    dui::CControlUI* RefreshHeldThenFind(const std::vector<DeviceRecord>& next, std::promise<void>& gate,
                                         const std::wstring& search, const std::wstring& name) {
        service.devices().set(kUserName, next);
        service.injectFailure(testservice::Failure::Hold(gate.get_future().share(), kListPath));
        const size_t listsBefore = service.requestsTo(kListPath).size();
        if (!Click(L"BtnOfRefreshDeviceList") ||
            !PumpUntil([&] { return service.requestsTo(kListPath).size() == listsBefore + 1; }) ||
            !Type(L"EditOfSearch", search))
            return nullptr;
        return RowOf(name);
    }

    // The user at an open popup menu, on a thread of its own: lets the held list read through,
    // waits until the list holds `devices` rows (`readWhileShown` tells whether it came while the
    // menu was shown), then triggers the entries `chosen` picks and closes the menu.
    testgui::ModalUser ChooseOnceTheListLands(std::promise<void>& gate, size_t devices,
                                              std::atomic<bool>& readWhileShown,
                                              std::function<bool(QAction*)> chosen) {
        return testgui::ModalUser([this, &gate, devices, &readWhileShown, chosen](testgui::ModalUser& self) {
            EXPECT_TRUE(win::hooks::WaitShown(1));
            gate.set_value();
            readWhileShown = testsupport::WaitFor([&] { return DeviceCount() == devices; });
            EXPECT_TRUE(self.Answer([chosen](QWidget* open) {
                auto* menu = qobject_cast<QMenu*>(open);
                if (menu == nullptr) return false;
                for (QAction* action : menu->actions())
                    if (chosen(action)) action->trigger();
                menu->hide();
                return true;
            })) << "the menu was never open";
        });
    }

    template <class T>
    T* PartAs(dui::CControlUI* row, const wchar_t* name, const wchar_t* kind) {
        return CMainWnd::ControlAs<T>(Part(row, name), kind);
    }

    // The mouse pressed and released on the middle of the control, as the window gets it.
    bool ClickOn(dui::CControlUI* control, bool right = false) {
        return skydesktest::ClickMiddle(Hwnd(), control, right);
    }

    bool DotOn(dui::COptionUI* option) { return !option->GetForeImage().empty(); }

    // The indexes of the devices whose records are checked.
    std::vector<int> CheckedDevices() {
        auto lock = Manager().LockDevices();
        std::vector<int> out;
        for (size_t i = 0; i < Manager().m_vecDevices.size(); ++i)
            if (Manager().m_vecDevices[i].m_bSelected) out.push_back(static_cast<int>(i));
        return out;
    }

    // A copy of a device's record. The job that starts a viewer writes it under the list's lock
    // once the viewer's window shows, so it is read under that lock while the job may run.
    DeviceInfo Record(size_t index) {
        auto lock = Manager().LockDevices();
        return Manager().m_vecDevices[index];
    }

    // What the window shows in the middle of the top-left corner of a row's picture area.
    platform::ARGB PictureColour(dui::CControlUI* row) {
        Window().GetPaintManager().UpdateLayout();
        const auto& rc = Part(row, L"HLayoutOfCtrl")->GetPos();
        return Window().GetPaintManager().Snapshot().PixelAt(rc.left + 12, rc.top + 12);
    }

    // The whole window drawn afresh, then saved for the README.
    bool SaveWholeWindow(const std::string& name) {
        win::InvalidateRect(Hwnd(), nullptr, false);
        return SaveScreenshot(name);
    }

    std::vector<std::string> ViewerRecords(const std::string& program) {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(records.path()))
            if (entry.path().filename().string().rfind(program + "-", 0) == 0 &&
                entry.path().extension() == ".txt")
                out.push_back(testsupport::ReadAll(entry.path().string()));
        return out;
    }

    std::vector<std::wstring> BoxTexts() {
        std::vector<std::wstring> texts;
        for (const auto& shown : TakeShown())
            if (shown.kind == win::hooks::Kind::MessageBox) texts.push_back(shown.text);
        return texts;
    }

    testsupport::TempFolder records;
    testsupport::ScopedEnv recordsEnv{"FAKE_VIEWER_RECORDS", records.path()};
    testsupport::ScopedEnv pictureEnv{"FAKE_VIEWER_PICTURE", records.path() + "thumbnail.jpeg"};
};

// --- Filters -----------------------------------------------------------------------------------

TEST_F(DevicePage, FiltersShowTheirRowsRedDotsAndTheEmptyPage) {
    DeviceRecord alpha = Device("11", "Alpha", "1");
    DeviceRecord bravo = Device("12", "bravo", "2");
    bravo.online = "0";
    DeviceRecord charlie = Device("13", "查理", "1");
    charlie.timeLeft = "0";
    DeviceRecord delta = Device("14", "Delta 中文");
    ASSERT_TRUE(Open({alpha, bravo, charlie, delta}, R"({"1":"工作","2":"游戏"})"));

    enum class Action { All, Group1, Group2, Expired, Offline };
    struct Case {
        int checkStatus;
        Action action;
        std::vector<std::wstring> rows;
        bool expiredDot, offlineDot;
    };
    const std::vector<Case> cases = {
        {0, Action::All, {L"Alpha", L"bravo", L"Delta 中文"}, true, false},
        {1, Action::All, {L"Alpha", L"Delta 中文"}, true, true},
        {1, Action::Group1, {L"Alpha"}, true, true},
        {0, Action::Group2, {L"bravo"}, true, false},
        {1, Action::Group2, {}, true, true},
        {0, Action::Expired, {L"查理"}, true, false},
        {1, Action::Offline, {L"bravo"}, true, false},
        {0, Action::Offline, {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "check_status " << c.checkStatus << " action " << static_cast<int>(c.action));
        SetCheckStatus(c.checkStatus);
        // Each filter is reached from another one, as a user goes from one to the next, so that
        // every case builds its rows anew.
        ASSERT_TRUE(Click(L"OptOfExtDevice"));
        ASSERT_TRUE(Click(L"OptOfAllDevice"));
        switch (c.action) {
            case Action::All:
                ASSERT_TRUE(ChooseGroup(0));
                break;
            case Action::Group1:
                ASSERT_TRUE(ChooseGroup(1));
                break;
            case Action::Group2:
                ASSERT_TRUE(ChooseGroup(2));
                break;
            case Action::Expired:
                ASSERT_TRUE(Click(L"OptOfExtDevice"));
                break;
            case Action::Offline:
                ASSERT_TRUE(Click(L"OptOfOfflineDevice"));
                break;
        }
        EXPECT_EQ(Names(), c.rows);
        EXPECT_EQ(Window().m_pTabOfDeviceShown->GetCurSel(), c.rows.empty() ? 2 : 1);
        if (c.action != Action::Expired && c.action != Action::Offline) {
            EXPECT_EQ(DotOn(Window().m_pOptOfExtDevice), c.expiredDot);
            EXPECT_EQ(DotOn(Window().m_pOptOfOfflineDevice), c.offlineDot);
            EXPECT_TRUE(Window().m_pListOfDeviceGroupSel->IsVisible());
        } else {
            EXPECT_FALSE(Window().m_pListOfDeviceGroupSel->IsVisible());
        }
    }
    // The group chosen names the filter.
    ASSERT_TRUE(Click(L"OptOfAllDevice"));
    ASSERT_TRUE(ChooseGroup(2));
    EXPECT_EQ(Window().m_pOptOfAllDevice->GetText(), L"游戏");
    ASSERT_TRUE(ChooseGroup(0));
    EXPECT_EQ(Window().m_pOptOfAllDevice->GetText(), L"我的设备");

    // Rows that cannot be played say why, and their picture area takes no clicks.
    SetCheckStatus(1);
    ASSERT_TRUE(Click(L"OptOfOfflineDevice"));
    dui::CControlUI* offline = RowOf(L"bravo");
    ASSERT_NE(offline, nullptr);
    EXPECT_FALSE(Part(offline, L"CBoxOfCtrl")->IsEnabled());
    EXPECT_EQ(Part(offline, L"LabOfCtrl")->GetText(), L"设备12离线，请联系客服");
    ASSERT_TRUE(Click(L"OptOfExtDevice"));
    dui::CControlUI* expired = RowOf(L"查理");
    ASSERT_NE(expired, nullptr);
    EXPECT_EQ(Part(expired, L"LabOfCtrl")->GetText(), L"设备13到期，请充值");
    EXPECT_FALSE(PartAs<dui::CContainerUI>(expired, L"VerOfDeviceCtrl", L"Container")->IsMouseChildEnabled());
}

TEST_F(DevicePage, SearchFoldsAsciiLettersOnlyAndIgnoresGroupsStateAndTime) {
    DeviceRecord upper = Device("21", "GAME Box", "3");
    upper.online = "0";
    DeviceRecord lower = Device("22", "game room");
    lower.timeLeft = "0";
    DeviceRecord cjk = Device("23", "游戏机");
    DeviceRecord wide = Device("24", "ＧＡＭＥ");  // full-width letters are not folded
    ASSERT_TRUE(Open({upper, lower, cjk, wide}, R"({"3":"三"})", 1));
    struct Case {
        std::wstring text;
        std::vector<std::wstring> rows;
    };
    const std::vector<Case> cases = {
        {L"game", {L"GAME Box", L"game room"}},
        {L"GaMe R", {L"game room"}},
        {L"游戏", {L"游戏机"}},
        {L"戏机", {L"游戏机"}},
        {L"ｇａｍｅ", {}},
        {L"ＧＡＭＥ", {L"ＧＡＭＥ"}},
        {L"", {L"GAME Box", L"game room", L"游戏机", L"ＧＡＭＥ"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WStringToUtf8(c.text));
        ASSERT_TRUE(Type(L"EditOfSearch", c.text));
        EXPECT_EQ(Names(), c.rows);
        EXPECT_EQ(Window().m_pTabOfDeviceShown->GetCurSel(), c.rows.empty() ? 2 : 1);
        EXPECT_TRUE(Window().m_pOptOfDeviceSearch->IsSelected());
        EXPECT_FALSE(Window().m_pOptOfAllDevice->IsSelected());
    }
}

// A name from the service is shown as it is, never read as markup.
TEST_F(DevicePage, MarkupInNamesIsShownAsText) {
    DeviceRecord odd = Device("31", "<x 900>A{c #F00}");
    odd.planType = "<b>{f 1}";
    ASSERT_TRUE(Open({odd}, R"({"0":"<i>{g}"})"));
    dui::CControlUI* row = RowOf(L"<x 900>A{c #F00}");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(Part(row, L"BtnOfChangeGroup")->GetText(), L"<i>{g}");
    // The time-left button carries markup of its own; the plan type inside it is escaped.
    EXPECT_EQ(Part(row, L"BtnOfDeviceTimeLeft")->GetText(), L"<f 11><<b>{{f 1} </f>可用1天1时");
    ASSERT_TRUE(SaveWholeWindow("devicepage_markup"));
}

// --- Viewers ------------------------------------------------------------------------------------

TEST_F(DevicePage, PlayBoxOpensPlayerAndClosesItAndTheRowShowsTheThumbnailItSaved) {
    WritePicture(records.path() + "thumbnail.jpeg", Colour(200, 40, 40));
    ASSERT_TRUE(Open({Device("41", "One"), Device("42", "Two")}));
    dui::CControlUI* row = RowOf(L"One");
    auto* play = PartAs<dui::COptionUI>(row, L"CBoxOfCtrl", L"Option");
    ASSERT_NE(play, nullptr);
    ASSERT_TRUE(ClickOn(play));
    DeviceInfo& device = Manager().m_vecDevices[0];
    ASSERT_TRUE(PumpUntil([&] { return Record(0).m_bViewerOpen; }));
    EXPECT_NE(device.m_hViewer, nullptr);
    EXPECT_TRUE(play->IsSelected());
    ASSERT_TRUE(PumpUntil([&] { return ViewerRecords("Player").size() == 1; }));
    EXPECT_NE(ViewerRecords("Player")[0].find("arg:PAD41\n"), std::string::npos);

    // While it is open the list is not refreshed.
    const size_t lists = service.requestsTo(kListPath).size();
    AnswerBox(win::IDOK);
    ASSERT_TRUE(Click(L"BtnOfRefreshDeviceList"));
    ASSERT_TRUE(WaitForBox(L"请先关闭所有设备连接，再刷新设备列表！"));
    EXPECT_EQ(service.requestsTo(kListPath).size(), lists);

    // Unchecked: the viewer is told to close; it saves its last picture and ends.
    ASSERT_TRUE(ClickOn(play));
    ASSERT_TRUE(PumpUntil([&] { return !device.m_bViewerOpen && Window().m_playLaunches.empty(); }));
    EXPECT_EQ(device.m_hViewer, nullptr);
    EXPECT_FALSE(play->IsSelected());
    EXPECT_TRUE(Near(PictureColour(row), Colour(200, 40, 40)));

    // A viewer the user closes himself ends the same way, and the box follows.
    WritePicture(records.path() + "thumbnail.jpeg", Colour(40, 40, 200));
    ASSERT_TRUE(ClickOn(play));
    ASSERT_TRUE(PumpUntil([&] { return Record(0).m_bViewerOpen; }));
    win::PostMessage(device.m_hViewer, win::WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !device.m_bViewerOpen && Window().m_playLaunches.empty(); }));
    EXPECT_EQ(device.m_hViewer, nullptr);
    EXPECT_FALSE(play->IsSelected());
    EXPECT_TRUE(Near(PictureColour(row), Colour(40, 40, 200)));
    EXPECT_TRUE(Refresh());
}

TEST_F(DevicePage, AFailedLaunchUnchecksTheBoxAndSaysSo) {
    ASSERT_TRUE(Open({Device("45", "One")}));
    auto* play = PartAs<dui::COptionUI>(RowOf(L"One"), L"CBoxOfCtrl", L"Option");
    service.injectFailure(testservice::Failure::Status(500, "down", "/api/qvt/front_device_play_url"));
    AnswerBox(win::IDOK);
    ASSERT_TRUE(ClickOn(play));
    ASSERT_TRUE(WaitForBox(L"未知错误！"));
    ASSERT_TRUE(PumpUntil([&] { return Window().m_playLaunches.empty() && !play->IsSelected(); }));
    EXPECT_EQ(Window().m_nWaitDepth, 0);
    service.expireSessions();
    AnswerBox(win::IDOK);
    ASSERT_TRUE(ClickOn(play));
    ASSERT_TRUE(WaitForBox(L"请重新登陆！"));
    ASSERT_TRUE(PumpUntil([&] { return Window().m_playLaunches.empty() && !play->IsSelected(); }));
    EXPECT_TRUE(ViewerRecords("Player").empty());
}

TEST_F(DevicePage, BatchModeSwitchesEveryRowAndClosesTheViewers) {
    ASSERT_TRUE(Open({Device("51", "One"), Device("52", "Two"), Device("53", "Three")}));
    // A Player open before batch mode is closed by entering it.
    auto* firstPlay = PartAs<dui::COptionUI>(RowOf(L"One"), L"CBoxOfCtrl", L"Option");
    ASSERT_TRUE(ClickOn(firstPlay));
    ASSERT_TRUE(PumpUntil([&] { return Record(0).m_bViewerOpen; }));

    ASSERT_TRUE(Click(L"CBoxOfBatOpt"));
    ASSERT_TRUE(PumpUntil([&] { return !Record(0).m_bViewerOpen; }));
    EXPECT_TRUE(Window().m_pHLayOfBatOpt->IsVisible());
    EXPECT_TRUE(Window().m_pBtnOfAllDisplay->IsEnabled());
    EXPECT_TRUE(Window().m_pCBoxOfSelAll->IsVisible());
    for (dui::CControlUI* row : Rows()) {
        EXPECT_TRUE(Part(row, L"CBoxOfDevicd")->IsVisible());
        EXPECT_FALSE(Part(row, L"HorOfDeviceCtrl")->IsVisible());
        EXPECT_FALSE(Part(row, L"BtnOfDeviceTimeLeft")->IsEnabled());
        EXPECT_TRUE(PartAs<dui::CButtonUI>(row, L"CBoxOfCtrl", L"Button")->GetNormalImage().empty());
        EXPECT_FALSE(Part(row, L"CBoxOfCtrl")->IsMouseEnabled());
    }
    // Checking a row lets its play box take the mouse; "全选" checks every row.
    ASSERT_TRUE(ClickOn(Part(RowOf(L"Two"), L"CBoxOfDevicd")));
    EXPECT_TRUE(Manager().m_vecDevices[1].m_bSelected);
    EXPECT_TRUE(Part(RowOf(L"Two"), L"CBoxOfCtrl")->IsMouseEnabled());
    EXPECT_FALSE(Part(RowOf(L"One"), L"CBoxOfCtrl")->IsMouseEnabled());
    // With one device checked its play box opens Player.
    ASSERT_TRUE(ClickOn(Part(RowOf(L"Two"), L"CBoxOfCtrl")));
    ASSERT_TRUE(PumpUntil([&] { return Record(1).m_bViewerOpen; }));
    ASSERT_TRUE(ClickOn(Part(RowOf(L"Two"), L"CBoxOfCtrl")));
    ASSERT_TRUE(PumpUntil([&] { return !Record(1).m_bViewerOpen && Window().m_playLaunches.empty(); }));

    ASSERT_TRUE(Click(L"CBoxOfSelAll"));
    for (const DeviceInfo& d : Manager().m_vecDevices) EXPECT_TRUE(d.m_bSelected);
    for (dui::CControlUI* row : Rows()) EXPECT_TRUE(Part(row, L"CBoxOfCtrl")->IsMouseEnabled());

    ASSERT_TRUE(Click(L"CBoxOfBatOpt"));
    EXPECT_FALSE(Window().m_pHLayOfBatOpt->IsVisible());
    EXPECT_FALSE(Window().m_pBtnOfAllDisplay->IsEnabled());
    EXPECT_FALSE(Window().m_pCBoxOfSelAll->IsVisible());
    for (dui::CControlUI* row : Rows()) {
        EXPECT_FALSE(Part(row, L"CBoxOfDevicd")->IsVisible());
        EXPECT_TRUE(Part(row, L"HorOfDeviceCtrl")->IsVisible());
        EXPECT_TRUE(Part(row, L"BtnOfDeviceTimeLeft")->IsEnabled());
        EXPECT_FALSE(PartAs<dui::CButtonUI>(row, L"CBoxOfCtrl", L"Button")->GetNormalImage().empty());
        EXPECT_TRUE(Part(row, L"CBoxOfCtrl")->IsMouseEnabled());
    }
}

// The list read again brings records that nobody has checked yet: "全选" shows that, so that one
// click on it checks every row again.
TEST_F(DevicePage, SelectAllAfterARefreshChecksEveryRowWithOneClick) {
    ASSERT_TRUE(Open({Device("56", "One"), Device("57", "Two")}));
    ASSERT_TRUE(Click(L"CBoxOfBatOpt"));
    ASSERT_TRUE(Click(L"CBoxOfSelAll"));
    ASSERT_EQ(CheckedDevices(), (std::vector<int>{0, 1}));

    ASSERT_TRUE(Refresh());
    EXPECT_TRUE(CheckedDevices().empty());
    EXPECT_FALSE(Window().m_pCBoxOfSelAll->IsSelected());
    for (dui::CControlUI* row : Rows())
        EXPECT_FALSE(PartAs<dui::COptionUI>(row, L"CBoxOfDevicd", L"Option")->IsSelected());

    ASSERT_TRUE(Click(L"CBoxOfSelAll"));
    EXPECT_EQ(CheckedDevices(), (std::vector<int>{0, 1}));
    for (dui::CControlUI* row : Rows()) {
        EXPECT_TRUE(PartAs<dui::COptionUI>(row, L"CBoxOfDevicd", L"Option")->IsSelected());
        EXPECT_TRUE(Part(row, L"CBoxOfCtrl")->IsMouseEnabled());
    }
}

TEST_F(DevicePage, SeveralCheckedDevicesOpenTilewallWithTheClickedOneFirst) {
    ASSERT_TRUE(Open({Device("61", "One"), Device("62", "Two"), Device("63", "Three")}));
    ASSERT_TRUE(Click(L"CBoxOfBatOpt"));
    for (const wchar_t* name : {L"One", L"Two", L"Three"})
        ASSERT_TRUE(ClickOn(Part(RowOf(name), L"CBoxOfDevicd")));
    ASSERT_TRUE(ClickOn(Part(RowOf(L"Two"), L"CBoxOfCtrl")));
    ASSERT_TRUE(PumpUntil([&] { return Manager().m_hTilewall.load() != nullptr; }));
    ASSERT_TRUE(PumpUntil([&] { return ViewerRecords("Tilewall").size() == 1; }));
    const std::string feed = ViewerRecords("Tilewall")[0];
    const size_t two = feed.find("\"PadID\":\"62\"");
    const size_t one = feed.find("\"PadID\":\"61\"");
    const size_t three = feed.find("\"PadID\":\"63\"");
    ASSERT_NE(two, std::string::npos) << feed;
    EXPECT_LT(two, one);
    EXPECT_LT(one, three);
    EXPECT_TRUE(ViewerRecords("Player").empty());
    EXPECT_EQ(Window().m_nWaitDepth, 0);

    // A refresh while only the group viewer runs is allowed.
    EXPECT_TRUE(Refresh());
    // While it runs, "设备群控" asks nothing more.
    const size_t plays = service.requestsTo("/api/qvt/front_device_play_url").size();
    ASSERT_TRUE(Click(L"BtnOfAllDisplay"));
    EXPECT_FALSE(Window().m_bGroupLaunchPending);
    EXPECT_EQ(Window().m_nWaitDepth, 0);
    EXPECT_EQ(service.requestsTo("/api/qvt/front_device_play_url").size(), plays);

    // Leaving batch mode closes it; its end unchecks every play box.
    ASSERT_TRUE(Click(L"CBoxOfBatOpt"));
    ASSERT_TRUE(PumpUntil([&] { return !Manager().TilewallBusy(); }));
    for (dui::CControlUI* row : Rows())
        EXPECT_FALSE(PartAs<dui::COptionUI>(row, L"CBoxOfCtrl", L"Option")->IsSelected());
}

// A device bought with points while a Player runs: the list is not read under the viewer (its
// launch knows its device by index) and nothing is said in a box the user did not ask for; once
// the viewer has ended, the list is read and the new device is shown.
TEST_F(DevicePage, ADeviceBoughtWithPointsWhileAViewerRunsIsShownOnceItEnds) {
    service.shop().setLedger(true);
    service.setBalance(kUserName, "500.00");
    ASSERT_TRUE(Open({Device("44", "One")}));
    ASSERT_TRUE(WaitForJobs());
    auto* play = PartAs<dui::COptionUI>(RowOf(L"One"), L"CBoxOfCtrl", L"Option");
    ASSERT_TRUE(ClickOn(play));
    ASSERT_TRUE(PumpUntil([&] { return Record(0).m_bViewerOpen; }));
    const size_t lists = service.requestsTo(kListPath).size();

    ASSERT_TRUE(Click(L"OptOfBuy"));
    ASSERT_TRUE(PumpUntil([&] {
        return Window().m_pTileOfMembership->GetCount() > 0 && Window().m_pTileOfPrice->GetCount() > 0;
    }));
    TakeShown();
    AnswerBox(win::IDOK);  // a box would be recorded, not left waiting
    ASSERT_TRUE(Click(L"BtnOfPay"));
    // The order's result has been handled (the running viewer's launch job lives on with it).
    ASSERT_TRUE(PumpUntil([&] {
        return service.shop().orders().size() == 1 && !Window().m_bOrderRunning && Window().m_nWaitDepth == 0;
    }));
    EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{});
    EXPECT_EQ(service.requestsTo(kListPath).size(), lists);
    EXPECT_EQ(service.devices().of(kUserName).size(), 2u);

    // Back on the device page (its rows built again), the viewer is closed: once it has ended the
    // list is read, and the device bought has its row.
    ASSERT_TRUE(Click(L"OptOfDevice"));
    ASSERT_TRUE(PumpUntil([&] { return Window().m_pTabOfMain->GetCurSel() == 2; }));
    EXPECT_EQ(Window().m_pTileOfDevice->GetCount(), 1);
    play = PartAs<dui::COptionUI>(RowOf(L"One"), L"CBoxOfCtrl", L"Option");
    ASSERT_TRUE(ClickOn(play));
    ASSERT_TRUE(PumpUntil(
        [&] { return service.requestsTo(kListPath).size() > lists && PageIdle() && DeviceCount() == 2; }));
    EXPECT_EQ(Window().m_pTileOfDevice->GetCount(), 2);
    EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{});
}

// A right click on the play box opens the ADB menu for that device; its direct connect checks
// the account's right first. The move-to-group popup of a row leaves out the row's own group.
TEST_F(DevicePage, RowMenusActOnTheirOwnDevice) {
    ASSERT_TRUE(Open({Device("47", "One", "1"), Device("48", "Two", "2")}, R"({"1":"工作","2":"游戏"})"));
    Manager().m_userInfo.m_bAdbAllowed = false;
    TakeShown();
    AnswerMenu(kCmdAdbConnect);
    AnswerBox(win::IDOK);
    ASSERT_TRUE(ClickOn(Part(RowOf(L"Two"), L"CBoxOfCtrl"), true));
    ASSERT_TRUE(WaitForBox(L"请联系客服开通该设备直连功能。"));
    EXPECT_EQ(Window().m_nAdbDevice, 1);
    EXPECT_EQ(Manager().m_vecDevices[1].m_sAdbPort, L"0");
    EXPECT_EQ(Manager().m_vecDevices[0].m_sAdbPort, L"5555");

    AnswerMenu(kCmdMoveToGroupFirst + 1);
    AnswerBox(win::IDOK);
    ASSERT_TRUE(ClickOn(Part(RowOf(L"One"), L"BtnOfChangeGroup")));
    ASSERT_TRUE(WaitForBox(L"保存设备分组成功！"));
    EXPECT_EQ(service.devices().of(kUserName)[0].groupId, "2");
    EXPECT_EQ(Manager().m_vecDevices[0].m_sGroupId, L"2");
}

// The list may be read again while the row's group menu is open (a refresh under way when the
// search showed the rows): the chosen group goes to the device whose menu it was.
TEST_F(DevicePage, AMoveChosenAfterTheListWasReadAgainMovesItsOwnDevice) {
    ASSERT_TRUE(
        Open({Device("61", "Target", "1"), Device("62", "Other", "1")}, R"({"1":"工作","2":"游戏"})"));
    std::promise<void> listGate;
    dui::CControlUI* row = RefreshHeldThenFind(
        {Device("63", "Newcomer", "1"), Device("62", "Other", "1"), Device("61", "Target", "1")}, listGate,
        L"Target", L"Target");
    ASSERT_NE(row, nullptr);
    TakeShown();

    // The list comes in while the user looks at the menu; then he chooses the second group.
    std::atomic<bool> readWhileShown{false};
    testgui::ModalUser user = ChooseOnceTheListLands(listGate, 3, readWhileShown, [](QAction* action) {
        return action->data().toInt() == static_cast<int>(kCmdMoveToGroupFirst + 1);
    });
    AnswerBox(win::IDOK);  // the job's box
    const bool clicked = ClickOn(Part(row, L"BtnOfChangeGroup"));
    user.Join();
    ASSERT_TRUE(clicked);
    ASSERT_TRUE(readWhileShown);
    ASSERT_TRUE(WaitForBox(L"保存设备分组成功！"));
    const auto stored = service.devices().of(kUserName);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].groupId, "1");
    EXPECT_EQ(stored[2].groupId, "2");
    EXPECT_EQ(Record(0).m_sGroupId, L"1");
    EXPECT_EQ(Record(2).m_sGroupId, L"2");
    EXPECT_EQ(Part(RowOf(L"Target"), L"BtnOfChangeGroup")->GetText(), L"游戏");
}

// The same for the row's adb menu: the connection asks the service about the menu's device.
TEST_F(DevicePage, AnAdbConnectChosenAfterTheListWasReadAgainAsksForItsOwnDevice) {
    const char* playUrlPath = "/api/qvt/front_device_play_url";
    ASSERT_TRUE(Open({Device("61", "Target"), Device("62", "Other")}));
    // The address is refused, so no adb runs.
    service.injectFailure(testservice::Failure::Status(500, "down", playUrlPath));
    std::promise<void> listGate;
    dui::CControlUI* row =
        RefreshHeldThenFind({Device("63", "Newcomer"), Device("62", "Other"), Device("61", "Target")},
                            listGate, L"Target", L"Target");
    ASSERT_NE(row, nullptr);
    TakeShown();

    std::atomic<bool> readWhileShown{false};
    testgui::ModalUser user = ChooseOnceTheListLands(listGate, 3, readWhileShown, [](QAction* action) {
        return action->data().toInt() == static_cast<int>(kCmdAdbConnect);
    });
    AnswerBox(win::IDOK);  // the job's box
    const bool clicked = ClickOn(Part(row, L"CBoxOfCtrl"), true);
    user.Join();
    ASSERT_TRUE(clicked);
    ASSERT_TRUE(readWhileShown);
    ASSERT_TRUE(PumpUntil([&] { return service.requestsTo(playUrlPath).size() == 1; }));
    EXPECT_EQ(testservice::FormValue(testservice::ParseForm(service.requestsTo(playUrlPath)[0].body), "id"),
              "61");
}

// --- The real viewers ---------------------------------------------------------------------------

// Player and Tilewall themselves, from the build's program folder, against simulated device
// servers: the flows whose end is what the viewer does (its window, its close, the thumbnail it
// saves, the devices it reads from the "wallfeed" block).
class DevicePageWithViewers : public DevicePage {
protected:
    // A device server for one pad code; it takes the session the service gave the window.
    std::unique_ptr<devserver::DevServer> Server(const std::string& padCode) {
        devserver::Options options;
        options.padCode = padCode;
        options.anySession = true;
        return std::make_unique<devserver::DevServer>(options, devserver::MakeRealSource({}, {}));
    }

    static DeviceRecord Served(const std::string& id, const std::string& name,
                               const devserver::DevServer& server) {
        DeviceRecord d = Device(id, name);
        d.playPort = std::to_string(server.Port());
        return d;
    }

    bool OpenWithViewers(const std::vector<DeviceRecord>& devices) {
        if (!Open(devices)) return false;
        Manager().m_sViewerFolder = VIEWER_FOLDER;
        return true;
    }

    // A viewer under the sanitizers on a loaded machine takes a while to come up and to end.
    static constexpr std::chrono::seconds kViewerLimit{120};

    // The viewers answer their own boxes and record them, and give their window's picture.
    testsupport::ScopedEnv viewerHooks{"SKY_TEST_HOOKS", "1"};
    testsupport::ScopedEnv viewerAnswers{"SKY_TEST_BOX_ANSWERS", "1,1,1"};
    std::string viewerShown = records.path() + "viewer-shown.txt";
    testsupport::ScopedEnv viewerShownEnv{"SKY_TEST_SHOWN_FILE", viewerShown};
};

TEST_F(DevicePageWithViewers, PlayOpensPlayerUncheckClosesItAndTheRowShowsTheThumbnailItSaved) {
    std::unique_ptr<devserver::DevServer> server = Server("PAD91");
    ASSERT_TRUE(OpenWithViewers({Served("91", "Ninety-one", *server)}));
    const std::string thumbnail = home.path() + "data/Skydesk/Cache/91.jpeg";
    ASSERT_FALSE(std::filesystem::exists(thumbnail));
    dui::CControlUI* row = RowOf(L"Ninety-one");
    auto* play = PartAs<dui::COptionUI>(row, L"CBoxOfCtrl", L"Option");
    ASSERT_NE(play, nullptr);
    DeviceInfo& device = Manager().m_vecDevices[0];
    // Checked: Player opens, its window is registered once Player lists it, and the device is
    // shown (its server took the login and streams).
    auto opens = [&] {
        const int sent = server->Snapshot().videoSent;
        EXPECT_TRUE(ClickOn(play));
        EXPECT_TRUE(PumpUntil(
            [&] {
                const DeviceInfo record = Record(0);
                return record.m_bViewerOpen && record.m_hViewer != nullptr;
            },
            kViewerLimit));
        EXPECT_TRUE(play->IsSelected());
        EXPECT_TRUE(
            PumpUntil([&] { return win::GetWindowText(device.m_hViewer) == L"Ninety-one"; }, kViewerLimit));
        EXPECT_TRUE(PumpUntil(
            [&] {
                const devserver::Record r = server->Snapshot();
                return r.loginValid && r.videoSent > sent + 10;
            },
            kViewerLimit));
        return device.m_hViewer;
    };
    auto ends = [&](win::HWND viewer) {
        EXPECT_TRUE(PumpUntil([&] { return !device.m_bViewerOpen && Window().m_playLaunches.empty(); },
                              kViewerLimit));
        EXPECT_EQ(device.m_hViewer, nullptr);
        EXPECT_FALSE(play->IsSelected());
        EXPECT_FALSE(win::IsWindow(viewer));
    };

    // Unchecked: Player is told to close and ends.
    win::HWND viewer = opens();
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(ClickOn(play));
    ends(viewer);

    // Ended from outside (asked to end, Player ends as its close button ends it): it saves the
    // picture it shows and ends, and the row shows that picture.
    viewer = opens();
    ASSERT_NE(viewer, nullptr);
    // It shows the device's picture first (only a picture shown is saved).
    const std::string shotPath = records.path() + "player.png";
    ASSERT_TRUE(PumpUntil(
        [&] {
            if (!win::hooks::SaveWindowPicture(viewer, shotPath)) return false;
            const platform::Bitmap shot = platform::LoadImageFile(shotPath);
            if (shot.IsNull()) return false;
            int lit = 0, probes = 0;
            for (int y = shot.Height() / 4; y < shot.Height() * 3 / 4; y += 16)
                for (int x = 8; x < shot.Width() - 8; x += 16, ++probes)
                    if (!Near(shot.PixelAt(x, y), Colour(0x20, 0x20, 0x20))) ++lit;
            return probes > 0 && lit * 2 > probes;
        },
        kViewerLimit));
    ASSERT_EQ(::kill(static_cast<pid_t>(win::ProcessOfHandle(viewer)), SIGTERM), 0);
    ends(viewer);
    ASSERT_TRUE(std::filesystem::exists(thumbnail));
    const platform::Bitmap saved = platform::LoadImageFile(thumbnail);
    ASSERT_FALSE(saved.IsNull());
    Window().GetPaintManager().UpdateLayout();
    const win::RECT area = Part(row, L"HLayoutOfCtrl")->GetPos();
    const platform::Bitmap shown = Window().GetPaintManager().Snapshot();
    int matching = 0;
    // Blocks away from the play box in the middle: the picture is stretched over the whole area.
    // Each block's mean colour is compared, since the moving numbers put sharp edges anywhere and a
    // single pixel beside an edge differs by how the stretch rounds.
    for (const auto& [fx, fy] :
         {std::pair{0.1, 0.1}, {0.9, 0.1}, {0.1, 0.9}, {0.9, 0.9}, {0.5, 0.05}, {0.5, 0.95}}) {
        const platform::ARGB want = MeanColour(saved, {fx, fy}, {0, 0, saved.Width(), saved.Height()});
        if (Near(MeanColour(shown, {fx, fy}, area), want)) ++matching;
    }
    EXPECT_EQ(matching, 6) << "blocks whose mean colour matches the saved picture";
    EXPECT_EQ(testsupport::ReadAll(viewerShown), "");
    EXPECT_TRUE(Refresh());
}

TEST_F(DevicePageWithViewers, SeveralCheckedDevicesOpenTilewallWhichReadsThemFromTheWallfeed) {
    std::unique_ptr<devserver::DevServer> first = Server("PAD92");
    std::unique_ptr<devserver::DevServer> second = Server("PAD93");
    ASSERT_TRUE(OpenWithViewers({Served("92", "One", *first), Served("93", "Two", *second)}));
    ASSERT_TRUE(Click(L"CBoxOfBatOpt"));
    for (const wchar_t* name : {L"One", L"Two"}) ASSERT_TRUE(ClickOn(Part(RowOf(name), L"CBoxOfDevicd")));
    ASSERT_TRUE(ClickOn(Part(RowOf(L"Two"), L"CBoxOfCtrl")));
    ASSERT_TRUE(PumpUntil([&] { return Manager().m_hTilewall.load() != nullptr; }, kViewerLimit));
    // Every device of the block reaches its server: Tilewall read them all from the block.
    for (devserver::DevServer* server : {first.get(), second.get()})
        EXPECT_TRUE(PumpUntil([&] { return server->Snapshot().loginValid; }, kViewerLimit));
    EXPECT_EQ(Window().m_nWaitDepth, 0);

    // Leaving batch mode closes it; its end unchecks every play box.
    ASSERT_TRUE(Click(L"CBoxOfBatOpt"));
    ASSERT_TRUE(PumpUntil([&] { return !Manager().TilewallBusy() && Window().m_playLaunches.empty(); },
                          kViewerLimit));
    for (dui::CControlUI* row : Rows())
        EXPECT_FALSE(PartAs<dui::COptionUI>(row, L"CBoxOfCtrl", L"Option")->IsSelected());
    EXPECT_EQ(testsupport::ReadAll(viewerShown), "");
}

// --- A long list --------------------------------------------------------------------------------

// The rows in view are built with the list, the others as they scroll into view; a row built late
// shows its device and the page's state (batch mode, every device checked before it was built)
// and takes the clicks of its device.
TEST_F(DevicePage, ALongListBuildsTheRowsInViewFirstAndTheRestAsTheyScrollIn) {
    constexpr int kDevices = 75;
    std::vector<DeviceRecord> devices;
    for (int i = 0; i < kDevices; ++i)
        devices.push_back(Device(std::to_string(700 + i), "Row " + std::to_string(i)));
    ASSERT_TRUE(Open(devices));
    dui::CContainerUI* grid = Window().m_pTileOfDevice;
    ASSERT_EQ(grid->GetCount(), kDevices);
    auto built = [&](int i) { return Part(grid->GetItemAt(i), L"EditOfDeviceName") != nullptr; };
    ASSERT_TRUE(built(0));
    EXPECT_EQ(Part(grid->GetItemAt(0), L"EditOfDeviceName")->GetText(), L"Row 0");
    EXPECT_FALSE(built(kDevices - 1));

    ASSERT_TRUE(Click(L"CBoxOfBatOpt"));
    ASSERT_TRUE(Click(L"CBoxOfSelAll"));
    for (const DeviceInfo& d : Manager().m_vecDevices) EXPECT_TRUE(d.m_bSelected);

    grid->SetScrollPos(grid->GetScrollRange());
    win::InvalidateRect(Hwnd(), nullptr, false);
    ASSERT_TRUE(PumpUntil([&] { return built(kDevices - 1); }));
    dui::CControlUI* last = grid->GetItemAt(kDevices - 1);
    EXPECT_EQ(Part(last, L"EditOfDeviceName")->GetText(), L"Row 74");
    // The row fills its place in the grid, inside the visible part of the grid.
    EXPECT_EQ(Part(last, L"TabOfDeviceElement")->GetPos(), last->GetPos());
    EXPECT_LE(last->GetPos().bottom, grid->GetPos().bottom);
    EXPECT_TRUE(PartAs<dui::COptionUI>(last, L"CBoxOfDevicd", L"Option")->IsSelected());
    EXPECT_TRUE(Part(last, L"CBoxOfDevicd")->IsVisible());
    EXPECT_FALSE(Part(last, L"HorOfDeviceCtrl")->IsVisible());
    EXPECT_TRUE(Part(last, L"CBoxOfCtrl")->IsMouseEnabled());

    ASSERT_TRUE(ClickOn(Part(last, L"CBoxOfDevicd")));
    EXPECT_FALSE(Manager().m_vecDevices[kDevices - 1].m_bSelected);
    EXPECT_TRUE(Manager().m_vecDevices[kDevices - 2].m_bSelected);
    EXPECT_FALSE(Part(last, L"CBoxOfCtrl")->IsMouseEnabled());
}

// "全选" on a list longer than the rows built with it, then "移动到 <group>": every checked
// device is moved to the group chosen, those whose rows were not built yet too, in one request
// that names that group; the next read of the list has them all there.
TEST_F(DevicePage, ABatchMoveOfALongListMovesEveryCheckedDeviceToTheChosenGroup) {
    constexpr int kDevices = 60;
    std::vector<DeviceRecord> devices;
    for (int i = 0; i < kDevices; ++i)
        devices.push_back(Device(std::to_string(800 + i), "Row " + std::to_string(i), "2"));
    ASSERT_TRUE(Open(devices, R"({"1":"工作","2":"游戏"})"));
    // Some rows wait to be built as they scroll in.
    dui::CContainerUI* grid = Window().m_pTileOfDevice;
    ASSERT_EQ(grid->GetCount(), kDevices);
    ASSERT_EQ(Part(grid->GetItemAt(kDevices - 1), L"EditOfDeviceName"), nullptr);

    ASSERT_TRUE(Click(L"CBoxOfBatOpt"));
    ASSERT_TRUE(Click(L"CBoxOfSelAll"));
    service.clearRequests();
    TakeShown();
    AnswerMenu(kCmdMoveToGroupFirst + 0);
    AnswerBox(win::IDOK);
    ASSERT_TRUE(Click(L"BtnOfMove"));
    ASSERT_TRUE(WaitForBox(L"保存设备分组成功！"));

    std::string ids;
    for (const DeviceRecord& d : devices) ids += d.id + ",";
    const auto sets = service.requestsTo(kDeviceSetPath);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(testservice::ParseForm(sets[0].body),
              (testservice::FormFields{{"id", ids}, {"name", ""}, {"group_id", "1"}}));

    ASSERT_TRUE(Click(L"CBoxOfBatOpt"));
    ASSERT_TRUE(Refresh());
    ASSERT_EQ(DeviceCount(), static_cast<size_t>(kDevices));
    for (int i = 0; i < kDevices; ++i) EXPECT_EQ(Record(i).m_sGroupId, L"1") << i;
}

// A read of the list that fails keeps the devices shown, takes the updating page down and says
// why; an ended session asks to sign in again.
TEST_F(DevicePage, AFailedReadKeepsTheDevicesShownAndSaysWhy) {
    ASSERT_TRUE(Open({Device("31", "One"), Device("32", "Two"), Device("33", "Three")}));
    struct Case {
        const char* what;
        std::function<void()> fail;
        std::wstring box;
    } cases[] = {
        {"transfer failed",
         [&] { service.injectFailure(testservice::Failure::Status(502, "bad gateway", kListPath)); },
         kTextRequestFailed},
        {"refused", [&] { service.devices().refusePage(1, "服务繁忙"); }, L"服务繁忙"},
        {"session ended", [&] { service.expireSessions(); }, L"请重新登陆！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.fail();
        TakeShown();
        AnswerBox(win::IDOK);
        ASSERT_TRUE(Click(L"BtnOfRefreshDeviceList"));
        ASSERT_TRUE(WaitForBox(c.box).has_value());
        ASSERT_TRUE(PumpUntil([&] { return !Window().m_bListRefreshing; }));
        EXPECT_EQ(Window().m_pTabOfDeviceShown->GetCurSel(), 1);
        EXPECT_EQ(Names(), (std::vector<std::wstring>{L"One", L"Two", L"Three"}));
        EXPECT_EQ(DeviceCount(), 3u);
        EXPECT_TRUE(Window().m_pBtnOfRefreshDeviceList->IsEnabled());
        EXPECT_EQ(Window().m_nWaitDepth, 0);
    }
}

// Leaving the device page while its list is read and coming back shows the list being read, not
// a page without devices.
TEST_F(DevicePage, ComingBackWhileTheListIsReadShowsItUpdating) {
    ASSERT_TRUE(Open({}));
    ASSERT_EQ(Window().m_pTabOfDeviceShown->GetCurSel(), 2);
    service.devices().set(kUserName, {Device("21", "One"), Device("22", "Two")});
    std::promise<void> release;
    service.injectFailure(testservice::Failure::Hold(release.get_future().share(), kListPath));
    const size_t lists = service.requestsTo(kListPath).size();
    ASSERT_TRUE(Click(L"BtnOfRefreshDeviceList"));
    ASSERT_TRUE(PumpUntil([&] { return service.requestsTo(kListPath).size() == lists + 1; }));

    ASSERT_TRUE(Click(L"OptOfAccount"));
    ASSERT_TRUE(PumpUntil([&] { return Window().m_pTabOfMain->GetCurSel() == 0; }));
    ASSERT_TRUE(Click(L"OptOfDevice"));
    ASSERT_TRUE(PumpUntil([&] { return Window().m_pTabOfMain->GetCurSel() == 2; }));
    EXPECT_EQ(Window().m_pTabOfDeviceShown->GetCurSel(), 0);
    EXPECT_EQ(Window().m_pTileOfDevice->GetCount(), 0);

    release.set_value();
    ASSERT_TRUE(PumpUntil([&] { return PageIdle(); }));
    EXPECT_EQ(Window().m_pTabOfDeviceShown->GetCurSel(), 1);
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"One", L"Two"}));
}

// --- Rename, renewal ---------------------------------------------------------------------------

TEST_F(DevicePage, RenameSavesOnlyAConfirmedChange) {
    ASSERT_TRUE(Open({Device("71", "Old name")}));
    dui::CControlUI* row = RowOf(L"Old name");
    auto* edit = Part(row, L"EditOfDeviceName");
    auto* toggle = PartAs<dui::COptionUI>(row, L"CBoxOfModifyDeviceName", L"Option");
    auto rename = [&](const std::wstring& text, int answer) {
        AnswerBox(answer);
        EXPECT_TRUE(ClickOn(toggle));
        EXPECT_TRUE(edit->IsEnabled());
        EXPECT_TRUE(edit->IsFocused());
        EXPECT_EQ(edit->GetText(), L"");
        edit->SetText(text);
        EXPECT_TRUE(Click(L"EditOfSearch"));  // the focus moves on
        EXPECT_FALSE(edit->IsEnabled());
        EXPECT_FALSE(toggle->IsSelected());
    };
    rename(L"New name", win::IDCANCEL);
    EXPECT_EQ(edit->GetText(), L"Old name");
    rename(L"Old name", win::IDOK);
    EXPECT_EQ(edit->GetText(), L"Old name");
    // Left empty: the old name, no question.
    ASSERT_TRUE(ClickOn(toggle));
    ASSERT_TRUE(Click(L"EditOfSearch"));
    EXPECT_EQ(edit->GetText(), L"Old name");
    EXPECT_TRUE(service.requestsTo(kDeviceSetPath).empty());
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{L"要保存么？", L"要保存么？"}));

    AnswerBox(win::IDOK);  // the job's box
    rename(L"新 <名>", win::IDOK);
    ASSERT_TRUE(WaitForBox(L"保存设备名称成功！"));
    const auto sets = service.requestsTo(kDeviceSetPath);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(testservice::FormValue(testservice::ParseForm(sets[0].body), "name"), "新 <名>");
    EXPECT_EQ(Manager().m_vecDevices[0].m_sDeviceName, L"新 <名>");
    EXPECT_EQ(service.devices().of(kUserName)[0].name, "新 <名>");
}

// The list may be read again while the rename's question is open (here a read that was under way
// when the search showed the rows): the confirmed name goes to the device the row was for, at
// its place in the new list.
TEST_F(DevicePage, ARenameConfirmedAfterTheListWasReadAgainNamesItsOwnDevice) {
    ASSERT_TRUE(Open({Device("71", "Old name"), Device("72", "Other")}));
    std::promise<void> listGate;
    dui::CControlUI* row =
        RefreshHeldThenFind({Device("73", "Newcomer"), Device("72", "Other"), Device("71", "Old name")},
                            listGate, L"Old", L"Old name");
    ASSERT_NE(row, nullptr);
    auto* edit = Part(row, L"EditOfDeviceName");
    ASSERT_TRUE(ClickOn(PartAs<dui::COptionUI>(row, L"CBoxOfModifyDeviceName", L"Option")));
    edit->SetText(L"Renamed");
    TakeShown();

    // The user reads the question while the list's reply comes in, then confirms; the job's own
    // box after the save is answered too.
    std::atomic<bool> readWhileAsked{false};
    testgui::ModalUser user([&](testgui::ModalUser& self) {
        EXPECT_TRUE(win::hooks::WaitShown(1));
        listGate.set_value();
        readWhileAsked = testsupport::WaitFor([&] { return DeviceCount() == 3; });
        AnswerBox(win::IDOK);
        EXPECT_TRUE(
            self.Answer([](QWidget* open) { return testgui::PressBoxButton(open, QMessageBox::Ok); }));
    });
    const bool asked = Click(L"EditOfSearch");  // the focus moves on
    user.Join();
    ASSERT_TRUE(asked);
    ASSERT_TRUE(readWhileAsked);
    ASSERT_TRUE(WaitForBox(L"保存设备名称成功！"));

    const auto sets = service.requestsTo(kDeviceSetPath);
    ASSERT_EQ(sets.size(), 1u);
    const auto form = testservice::ParseForm(sets[0].body);
    EXPECT_EQ(testservice::FormValue(form, "id"), "71");
    EXPECT_EQ(testservice::FormValue(form, "name"), "Renamed");
    EXPECT_EQ(Record(2).m_sDeviceName, L"Renamed");
    EXPECT_EQ(Record(0).m_sDeviceName, L"Newcomer");
    const auto stored = service.devices().of(kUserName);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].name, "Newcomer");
    EXPECT_EQ(stored[2].name, "Renamed");
}

TEST_F(DevicePage, RenewalOfMixedPlanTypesIsRefused) {
    DeviceRecord a = Device("81", "A"), b = Device("82", "B"), c = Device("83", "C");
    a.planType = "标准";
    b.planType = "高级";
    c.planType = "标准";
    ASSERT_TRUE(Open({a, b, c}));
    ASSERT_TRUE(Click(L"CBoxOfBatOpt"));
    ASSERT_TRUE(ClickOn(Part(RowOf(L"A"), L"CBoxOfDevicd")));
    ASSERT_TRUE(ClickOn(Part(RowOf(L"B"), L"CBoxOfDevicd")));
    AnswerBox(win::IDOK);
    ASSERT_TRUE(Click(L"BtnOfChargeInBat"));
    auto box = WaitForBox(L"批量续费的必须为同类型设备！");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title, L"错误");
    EXPECT_FALSE(Window().m_pOptOfBuy->IsSelected());
    // One plan type: the buy page's renewal.
    ASSERT_TRUE(ClickOn(Part(RowOf(L"B"), L"CBoxOfDevicd")));
    ASSERT_TRUE(ClickOn(Part(RowOf(L"C"), L"CBoxOfDevicd")));
    ASSERT_TRUE(Click(L"BtnOfChargeInBat"));
    EXPECT_TRUE(Window().m_pOptOfBuy->IsSelected());
    EXPECT_EQ(Window().m_pTabOfGoods->GetCurSel(), 2);
}

// --- Reboot and reset --------------------------------------------------------------------------

TEST_F(DevicePage, RebootAndResetShowTheBusyPageUntilTheDeviceRunsAgain) {
    ASSERT_TRUE(Open({Device("91", "One"), Device("92", "Two")}));
    service.devices().setRestartQueries(1);
    platform::DriveClock();
    struct Case {
        const wchar_t* button;
        const wchar_t* question;
        int64_t step;
    };
    for (const Case& c :
         {Case{L"BtnOfReboot", L"重启设备需要大概2~3分钟，确定重启？", 10000},
          Case{L"BtnOfRecover", L"重启设备需要大概5分钟重置设备将会清除所有用户数据，确定重置？", 5000}}) {
        SCOPED_TRACE(WStringToUtf8(c.button));
        dui::CControlUI* row = RowOf(L"One");
        auto* detail = PartAs<dui::CTabLayoutUI>(row, L"TabOfDeviceDetail", L"TabLayout");
        AnswerBox(win::IDOK);
        ASSERT_TRUE(ClickOn(Part(row, c.button)));
        ASSERT_TRUE(WaitForBox(c.question));
        EXPECT_EQ(detail->GetCurSel(), 2);
        EXPECT_TRUE(Manager().m_vecDevices[0].m_bBusy);
        // A refresh now would give the job's index to another device.
        const size_t lists = service.requestsTo(kListPath).size();
        AnswerBox(win::IDOK);
        ASSERT_TRUE(Click(L"BtnOfRefreshDeviceList"));
        ASSERT_TRUE(WaitForBox(L"设备操作尚未完成，请稍后再刷新设备列表！"));
        EXPECT_EQ(service.requestsTo(kListPath).size(), lists);
        // The job polls on the driven clock until the device runs again.
        for (int i = 0; i < 20 && Manager().m_vecDevices[0].m_bBusy; ++i) {
            PumpUntil([] { return platform::ClockSleepers() > 0; }, std::chrono::seconds(5));
            platform::AdvanceClock(c.step);
            PumpUntil([&] { return !Manager().m_vecDevices[0].m_bBusy; }, std::chrono::milliseconds(200));
        }
        EXPECT_FALSE(Manager().m_vecDevices[0].m_bBusy);
        EXPECT_EQ(detail->GetCurSel(), 0);
    }
    platform::ReleaseClock();
    // A refused command names the device.
    service.devices().set(kUserName, {Device("92", "Two")});
    AnswerBox(win::IDOK);
    AnswerBox(win::IDOK);
    ASSERT_TRUE(ClickOn(Part(RowOf(L"One"), L"BtnOfReboot")));
    auto failed = WaitForBox(L"91 重启失败！");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->title, L"错误");
    EXPECT_EQ(PartAs<dui::CTabLayoutUI>(RowOf(L"One"), L"TabOfDeviceDetail", L"TabLayout")->GetCurSel(), 0);
    EXPECT_TRUE(Refresh());
}

// The list may be read again while the question is open (a refresh under way when the search
// showed the rows): the reboot or reset goes to the device whose button was clicked.
TEST_F(DevicePage, ARebootOrResetConfirmedAfterTheListWasReadAgainGoesToItsOwnDevice) {
    ASSERT_TRUE(Open({Device("71", "Target"), Device("72", "Other")}));
    platform::DriveClock();
    struct Case {
        const wchar_t* button;
        const char* path;
        std::vector<DeviceRecord> nextList;  // Target moves to another place
    };
    for (const Case& c : {Case{L"BtnOfReboot",
                               "/api/qvt/front_device_reboot",
                               {Device("73", "Newcomer"), Device("72", "Other"), Device("71", "Target")}},
                          Case{L"BtnOfRecover",
                               "/api/qvt/front_device_reset",
                               {Device("71", "Target"), Device("73", "Newcomer"), Device("72", "Other")}}}) {
        SCOPED_TRACE(WStringToUtf8(c.button));
        std::promise<void> listGate;
        dui::CControlUI* row = RefreshHeldThenFind(c.nextList, listGate, L"Target", L"Target");
        ASSERT_NE(row, nullptr);
        TakeShown();

        std::atomic<bool> readWhileAsked{false};
        testgui::ModalUser user([&](testgui::ModalUser& self) {
            EXPECT_TRUE(win::hooks::WaitShown(1));
            listGate.set_value();
            readWhileAsked = testsupport::WaitFor([&] { return DeviceCount() == 3; });
            EXPECT_TRUE(
                self.Answer([](QWidget* open) { return testgui::PressBoxButton(open, QMessageBox::Ok); }));
        });
        const bool clicked = ClickOn(Part(row, c.button));
        user.Join();
        ASSERT_TRUE(clicked);
        ASSERT_TRUE(readWhileAsked);
        ASSERT_TRUE(PumpUntil([&] { return service.requestsTo(c.path).size() == 1; }));
        EXPECT_EQ(testservice::FormValue(testservice::ParseForm(service.requestsTo(c.path)[0].body), "id"),
                  "71");
        EXPECT_EQ(
            PartAs<dui::CTabLayoutUI>(RowOf(L"Target"), L"TabOfDeviceDetail", L"TabLayout")->GetCurSel(), 2);
        // The job polls on the driven clock until the device runs again.
        auto busy = [&] {
            auto lock = Manager().LockDevices();
            return std::any_of(Manager().m_vecDevices.begin(), Manager().m_vecDevices.end(),
                               [](const DeviceInfo& d) { return d.m_bBusy; });
        };
        for (int i = 0; i < 20 && busy(); ++i) {
            PumpUntil([] { return platform::ClockSleepers() > 0; }, std::chrono::seconds(5));
            platform::AdvanceClock(10000);
            PumpUntil([&] { return !busy(); }, std::chrono::milliseconds(200));
        }
        ASSERT_FALSE(busy());
        ASSERT_TRUE(Click(L"OptOfAllDevice"));
    }
    platform::ReleaseClock();
}

// Rows shown while the list is read (a search during a refresh) belong to the list being
// replaced: a job started from one would report its index into the new list, where another device
// may have it. Such an action waits for the list: nothing reaches the service and the row is left
// as it was, so that once the list is read the user can act on the device's new row.
TEST_F(DevicePage, ARowShownWhileTheListIsReadStartsNoDeviceJob) {
    testsupport::ScopedEnv uploadPort("SKYDESK_UPLOAD_PORT", std::to_string(service.uploadPort()));
    std::vector<DeviceRecord> listed{Device("71", "Target"), Device("72", "Other")};
    ASSERT_TRUE(Open(listed));
    // A job that did start would poll on this clock, not on the test's time.
    platform::DriveClock();
    const std::string file = records.path() + "file.txt";
    testsupport::WriteAll(file, "x");
    struct Case {
        const char* what;
        const wchar_t* button;
        const char* path;
        int confirmations;  // boxes the action asks before it starts its job
    };
    for (const Case& c : {Case{"reboot", L"BtnOfReboot", "/api/qvt/front_device_reboot", 1},
                          Case{"reset", L"BtnOfRecover", "/api/qvt/front_device_reset", 1},
                          Case{"play", L"CBoxOfCtrl", "/api/qvt/front_device_play_url", 0},
                          Case{"screenshot", L"BtnOfScreenshot", "/api/qvt/front_device_capture", 0},
                          Case{"upload", L"BtnOfUploadFile", "/api/qvt/front_device_file_upload", 0}}) {
        SCOPED_TRACE(c.what);
        // The next list holds the target at the other place.
        std::reverse(listed.begin(), listed.end());
        std::promise<void> listGate;
        dui::CControlUI* row = RefreshHeldThenFind(listed, listGate, L"Target", L"Target");
        ASSERT_NE(row, nullptr);
        TakeShown();
        for (int i = 0; i < c.confirmations; ++i) AnswerBox(win::IDOK);
        AnswerBox(win::IDOK);
        if (std::string(c.what) == "upload")
            win::hooks::QueueAnswer(win::hooks::Kind::OpenFile, {0, Utf8ToWString(file)});
        ASSERT_TRUE(ClickOn(Part(row, c.button)));
        EXPECT_TRUE(WaitForBox(L"正在更新设备列表，请稍后再操作设备！"));

        listGate.set_value();
        ASSERT_TRUE(
            PumpUntil([&] { return PageIdle() && DeviceCount() == 2 && RowOf(L"Target") != nullptr; }));
        EXPECT_TRUE(service.requestsTo(c.path).empty());
        dui::CControlUI* now = RowOf(L"Target");
        EXPECT_EQ(PartAs<dui::CTabLayoutUI>(now, L"TabOfDeviceDetail", L"TabLayout")->GetCurSel(), 0);
        EXPECT_FALSE(PartAs<dui::COptionUI>(now, L"CBoxOfCtrl", L"Option")->IsSelected());
        EXPECT_TRUE(Part(now, L"BtnOfScreenshot")->IsEnabled());
        EXPECT_FALSE(Part(now, L"ProOfUpload")->IsVisible());
        EXPECT_TRUE(Window().m_playLaunches.empty());
        EXPECT_TRUE(Window().m_screenshotJobs.empty());
        EXPECT_FALSE(Window().DeviceJobsInFlight());
        ASSERT_TRUE(Click(L"OptOfAllDevice"));
    }
    platform::ReleaseClock();
}

// --- Uploads -----------------------------------------------------------------------------------

// The list may be read again while the file dialog is open (a refresh under way when the search
// showed the rows): the file goes to the device whose button was clicked.
TEST_F(DevicePage, AFileChosenAfterTheListWasReadAgainGoesToItsOwnDevice) {
    testsupport::ScopedEnv uploadPort("SKYDESK_UPLOAD_PORT", std::to_string(service.uploadPort()));
    ASSERT_TRUE(Open({Device("141", "Target"), Device("142", "Other")}));
    const std::string file = records.path() + "file.txt";
    testsupport::WriteAll(file, "x");
    std::promise<void> listGate;
    dui::CControlUI* row =
        RefreshHeldThenFind({Device("143", "Newcomer"), Device("142", "Other"), Device("141", "Target")},
                            listGate, L"Target", L"Target");
    ASSERT_NE(row, nullptr);
    TakeShown();

    std::atomic<bool> readWhileChoosing{false};
    testgui::ModalUser user([&](testgui::ModalUser& self) {
        EXPECT_TRUE(win::hooks::WaitShown(1));
        listGate.set_value();
        readWhileChoosing = testsupport::WaitFor([&] { return DeviceCount() == 3; });
        // The dialog is counted as shown before it is the application's modal widget: looked for
        // again until it is and has taken the file.
        EXPECT_TRUE(self.Answer([file](QWidget* open) {
            auto* dialog = qobject_cast<QFileDialog*>(open);
            return dialog != nullptr && win::detail::TypeIntoFileDialog(dialog, QString::fromStdString(file));
        })) << "the file dialog never took the file";
    });
    const bool clicked = ClickOn(Part(row, L"BtnOfUploadFile"));
    user.Join();
    ASSERT_TRUE(clicked);
    ASSERT_TRUE(readWhileChoosing);
    const char* uploadPath = "/api/qvt/front_device_file_upload";
    ASSERT_TRUE(PumpUntil([&] { return service.requestsTo(uploadPath).size() == 1; }));
    ASSERT_TRUE(PumpUntil([&] {
        auto lock = Manager().LockDevices();
        return std::none_of(Manager().m_vecDevices.begin(), Manager().m_vecDevices.end(),
                            [](const DeviceInfo& d) { return d.m_bUploading; });
    }));
    const auto uploads = service.requestsTo(uploadPath);
    ASSERT_EQ(uploads[0].parts.size(), 4u);
    EXPECT_EQ(uploads[0].parts[2].content, "141");
}

TEST_F(DevicePage, UploadsFollowTheNameRuleAndNeedACheckedDevice) {
    testsupport::ScopedEnv uploadPort("SKYDESK_UPLOAD_PORT", std::to_string(service.uploadPort()));
    ASSERT_TRUE(Open({Device("141", "One"), Device("142", "Two")}));
    const std::string good = records.path() + "文件(1).txt";
    const std::string bad = records.path() + "bad name+.txt";
    testsupport::WriteAll(good, std::string(200000, 'x'));
    testsupport::WriteAll(bad, "x");
    const char* uploadPath = "/api/qvt/front_device_file_upload";
    dui::CControlUI* row = RowOf(L"One");

    // A name the service would refuse is refused before anything is sent.
    win::hooks::QueueAnswer(win::hooks::Kind::OpenFile, {0, Utf8ToWString(bad)});
    AnswerBox(win::IDOK);
    ASSERT_TRUE(ClickOn(Part(row, L"BtnOfUploadFile")));
    auto refused = WaitForBox(L"文件名只能包含数字、字母、中文、下划线组合，长度1~50个字符！");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->title, L"提示");
    EXPECT_FALSE(Part(row, L"ProOfUpload")->IsVisible());

    // A good one: the row shows its progress until the upload ends.
    win::hooks::QueueAnswer(win::hooks::Kind::OpenFile, {0, Utf8ToWString(good)});
    ASSERT_TRUE(ClickOn(Part(row, L"BtnOfUploadFile")));
    EXPECT_TRUE(Part(row, L"ProOfUpload")->IsVisible());
    EXPECT_TRUE(Manager().m_vecDevices[0].m_bUploading);
    ASSERT_TRUE(PumpUntil([&] { return !Manager().m_vecDevices[0].m_bUploading; }));
    EXPECT_FALSE(Part(row, L"ProOfUpload")->IsVisible());
    auto uploads = service.requestsTo(uploadPath);
    ASSERT_EQ(uploads.size(), 1u);
    ASSERT_EQ(uploads[0].parts.size(), 4u);
    EXPECT_EQ(uploads[0].parts[1].content, "文件(1).txt");
    EXPECT_EQ(uploads[0].parts[2].content, "141");

    // The batch upload asks for a checked device before it asks for a file.
    ASSERT_TRUE(Click(L"CBoxOfBatOpt"));
    TakeShown();
    AnswerBox(win::IDOK);
    ASSERT_TRUE(Click(L"BtnOfBatUploadFile"));
    const auto asked = TakeShown();
    ASSERT_EQ(asked.size(), 1u) << "a box, and no file dialog";
    EXPECT_EQ(asked[0].kind, win::hooks::Kind::MessageBox);
    EXPECT_EQ(asked[0].text, L"请至少选中1个设备！");
    ASSERT_TRUE(ClickOn(Part(RowOf(L"Two"), L"CBoxOfDevicd")));
    win::hooks::QueueAnswer(win::hooks::Kind::OpenFile, {0, Utf8ToWString(bad)});
    ASSERT_TRUE(Click(L"BtnOfBatUploadFile"));
    ASSERT_TRUE(PumpUntil([&] { return service.requestsTo(uploadPath).size() == 2; }));
    uploads = service.requestsTo(uploadPath);
    ASSERT_EQ(uploads[1].parts.size(), 4u);
    EXPECT_EQ(uploads[1].parts[2].content, "142,");
}

// --- Screenshots -------------------------------------------------------------------------------

TEST_F(DevicePage, ScreenshotButtonSpinsUntilTheCaptureIsShown) {
    DeviceRecord one = Device("95", "One");
    WritePicture(records.path() + "capture.jpeg", Colour(30, 180, 60));
    one.screenshot = testsupport::ReadAll(records.path() + "capture.jpeg");
    ASSERT_TRUE(Open({one}));
    dui::CControlUI* row = RowOf(L"One");
    auto* button = PartAs<dui::CButtonUI>(row, L"BtnOfScreenshot", L"Button");
    service.injectFailure(
        testservice::Failure::Delay(std::chrono::milliseconds(600), "/api/qvt/front_device_capture"));
    ASSERT_TRUE(ClickOn(button));
    EXPECT_FALSE(button->IsEnabled());
    const std::wstring first = button->GetDisabledImage();
    ASSERT_TRUE(PumpUntil([&] { return button->GetDisabledImage() != first; }));
    EXPECT_NE(button->GetDisabledImage().find(L"img/sinchronize/sinchronize_25_white_"), std::wstring::npos);
    ASSERT_TRUE(PumpUntil([&] { return button->IsEnabled(); }));
    EXPECT_TRUE(Near(PictureColour(row), Colour(30, 180, 60)));
    EXPECT_TRUE(Window().m_screenshotJobs.empty());
}

// --- Groups ------------------------------------------------------------------------------------

class GroupEditor : public DevicePage {
protected:
    bool OpenEditor() { return Click(L"BtnOfEditDeviceGroup") && Window().m_pTabOfDevice->GetCurSel() == 1; }
    dui::CControlUI* EditorRow(int i) { return Window().m_pListOfDeviceGroup->GetItemAt(i); }
    std::string LastSave() {
        const auto saves = service.requestsTo(kGroupsSetPath);
        return saves.empty()
                   ? std::string()
                   : testservice::FormValue(testservice::ParseForm(saves.back().body), "groups").value_or("");
    }
    size_t Saves() { return service.requestsTo(kGroupsSetPath).size(); }
    bool WaitSaves(size_t n) {
        return PumpUntil([&] { return Saves() >= n; });
    }
    // Every job the window started has ended, its report served.
    bool JobsDone() {
        return PumpUntil([&] {
            return std::all_of(Window().m_jobs.begin(), Window().m_jobs.end(),
                               [](const win::ThreadHandle& job) {
                                   return win::WaitForThread(job, 0) == win::WAIT_OBJECT_0;
                               });
        });
    }
    // Both add buttons, the one over the list and the list's last row, are on or both are off;
    // nullopt when they differ or are missing.
    std::optional<bool> AddOn() {
        const int rows = Window().m_pListOfDeviceGroup->GetCount();
        dui::CControlUI* rowButton = rows > 0 ? Part(EditorRow(rows - 1), L"BtnOfAddGroup") : nullptr;
        if (rowButton == nullptr || rowButton->IsEnabled() != Window().m_pBtnOfAddGroup->IsEnabled())
            return std::nullopt;
        return rowButton->IsEnabled();
    }
    // Presses both add buttons.
    bool PressBothAdds() {
        if (!Click(L"BtnOfAddGroup")) return false;
        const int rows = Window().m_pListOfDeviceGroup->GetCount();
        return rows > 0 && ClickOn(Part(EditorRow(rows - 1), L"BtnOfAddGroup"));
    }
};

TEST_F(GroupEditor, AddsTakeTheSmallestFreeIdAndDeletedGroupsLoseTheirDevices) {
    ASSERT_TRUE(Open({Device("101", "In one", "7"), Device("102", "Loose")}));
    ASSERT_TRUE(OpenEditor());
    EXPECT_EQ(Window().m_pListOfDeviceGroup->GetCount(), 1);  // only the add row
    ASSERT_TRUE(Click(L"BtnOfAddGroup"));
    ASSERT_TRUE(Click(L"BtnOfAddGroup"));
    ASSERT_TRUE(WaitSaves(2));
    EXPECT_EQ(LastSave(), R"({"1":"新分组1","2":"新分组2"})");
    ASSERT_EQ(Window().m_pListOfDeviceGroup->GetCount(), 3);
    EXPECT_EQ(Part(EditorRow(0), L"LabOfGroupIndex")->GetText(), L"分组1");
    EXPECT_EQ(Part(EditorRow(1), L"EditOfGroupName")->GetText(), L"新分组2");
    EXPECT_EQ(PartAs<dui::CTabLayoutUI>(EditorRow(2), L"TabOfDeviceGroup", L"TabLayout")->GetCurSel(), 1);

    // The row's own add button adds as well.
    ASSERT_TRUE(ClickOn(Part(EditorRow(2), L"BtnOfAddGroup")));
    ASSERT_TRUE(WaitSaves(3));
    EXPECT_EQ(LastSave(), R"({"1":"新分组1","2":"新分组2","3":"新分组3"})");

    ASSERT_TRUE(ClickOn(Part(EditorRow(0), L"BtnOfDelGroup")));
    ASSERT_TRUE(WaitSaves(4));
    EXPECT_EQ(LastSave(), R"({"2":"新分组2","3":"新分组3"})");
    ASSERT_TRUE(Click(L"BtnOfAddGroup"));
    ASSERT_TRUE(WaitSaves(5));
    EXPECT_EQ(LastSave(), R"({"2":"新分组2","3":"新分组3","1":"新分组1"})");
    EXPECT_TRUE(service.requestsTo(kDeviceSetPath).empty());
}

TEST_F(GroupEditor, DeletingAGroupMovesItsDevicesToNoGroupInOneRequest) {
    ASSERT_TRUE(Open({Device("111", "A", "1"), Device("112", "B", "2"), Device("113", "C", "1")},
                     R"({"1":"工作","2":"游戏"})"));
    EXPECT_EQ(Part(RowOf(L"A"), L"BtnOfChangeGroup")->GetText(), L"工作");
    ASSERT_TRUE(OpenEditor());
    AnswerBox(win::IDOK);
    ASSERT_TRUE(ClickOn(Part(EditorRow(0), L"BtnOfDelGroup")));
    ASSERT_TRUE(WaitForBox(L"保存设备分组成功！"));
    ASSERT_TRUE(WaitSaves(1));
    EXPECT_EQ(LastSave(), R"({"2":"游戏"})");
    const auto sets = service.requestsTo(kDeviceSetPath);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].body, "&id=111%2C113%2C&name=&group_id=");

    // A new group may take the freed id: it takes in no device.
    ASSERT_TRUE(Click(L"BtnOfAddGroup"));
    ASSERT_TRUE(WaitSaves(2));
    EXPECT_EQ(LastSave(), R"({"2":"游戏","1":"新分组1"})");
    ASSERT_TRUE(Click(L"BtnOfDeviceTab"));
    EXPECT_EQ(Window().m_pTabOfDevice->GetCurSel(), 0);
    EXPECT_EQ(Part(RowOf(L"A"), L"BtnOfChangeGroup")->GetText(), L"未分组设备");
    EXPECT_EQ(Part(RowOf(L"B"), L"BtnOfChangeGroup")->GetText(), L"游戏");
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(Part(RowOf(L"C"), L"BtnOfChangeGroup")->GetText(), L"未分组设备");
}

TEST_F(GroupEditor, RenamesAreUniqueAndMovesAtTheEndsStillSave) {
    ASSERT_TRUE(Open({Device("121", "A", "1")}, R"({"1":"工作","2":"游戏","3":"家"})"));
    ASSERT_TRUE(OpenEditor());
    auto nameEdit = [&](int i) { return Part(EditorRow(i), L"EditOfGroupName"); };
    // A closing box gives the focus back to the edit the user was in; he types on there.
    auto rename = [&](int i, const std::wstring& text, int answer) {
        AnswerBox(answer);
        if (!nameEdit(i)->IsFocused()) {
            nameEdit(i)->SetFocus();
            EXPECT_EQ(nameEdit(i)->GetText(), L"");
        }
        nameEdit(i)->SetText(text);
        Window().GetPaintManager().SetFocus(nullptr);
    };
    // Left without typing: the name comes back, nothing is asked.
    nameEdit(0)->SetFocus();
    Window().GetPaintManager().SetFocus(nullptr);
    EXPECT_EQ(nameEdit(0)->GetText(), L"工作");
    rename(0, L"办公", win::IDCANCEL);
    EXPECT_EQ(nameEdit(0)->GetText(), L"工作");
    AnswerBox(win::IDOK);
    rename(0, L"游戏", win::IDOK);
    EXPECT_EQ(nameEdit(0)->GetText(), L"");
    AnswerBox(win::IDOK);
    rename(0, L"工作", win::IDOK);  // its own current name is taken as well
    EXPECT_EQ(Saves(), 0u);
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{L"要保存么？", L"要保存么？", L"分组名必须唯一",
                                                     L"要保存么？", L"分组名必须唯一"}));
    rename(0, L"办公", win::IDOK);
    ASSERT_TRUE(WaitSaves(1));
    EXPECT_EQ(LastSave(), R"({"1":"办公","2":"游戏","3":"家"})");
    EXPECT_EQ(Manager().m_vecDevices[0].m_sGroupName, L"办公");

    Window().m_nCurGroup = 2;
    ASSERT_TRUE(ClickOn(Part(EditorRow(0), L"BtnOfMoveUp")));
    ASSERT_TRUE(WaitSaves(2));
    EXPECT_EQ(LastSave(), R"({"1":"办公","2":"游戏","3":"家"})");
    ASSERT_TRUE(ClickOn(Part(EditorRow(2), L"BtnOfMoveDown")));
    ASSERT_TRUE(WaitSaves(3));
    EXPECT_EQ(LastSave(), R"({"1":"办公","2":"游戏","3":"家"})");
    ASSERT_TRUE(ClickOn(Part(EditorRow(0), L"BtnOfMoveDown")));
    ASSERT_TRUE(WaitSaves(4));
    EXPECT_EQ(LastSave(), R"({"2":"游戏","1":"办公","3":"家"})");
    // Reordering keeps the group entry shown, which now names the group at that place.
    EXPECT_EQ(Window().m_nCurGroup, 2);
    ASSERT_TRUE(Click(L"BtnOfDeviceTab"));
    EXPECT_EQ(Window().m_pOptOfAllDevice->GetText(), L"办公");
    EXPECT_EQ(Names(), std::vector<std::wstring>{L"A"});
}

// A list read the user started may come in while the rename's question is open, and take the page
// back to the devices: the confirmed name goes to the group the row was for, and the page shows it.
TEST_F(GroupEditor, ARenameConfirmedWhileTheListIsReadAgainNamesItsOwnGroupAndThePageShowsIt) {
    ASSERT_TRUE(Open({Device("141", "A", "1")}, R"({"5":"家","1":"新分组1"})"));
    // The user refreshes the list, which the service holds, and renames the second group meanwhile.
    std::promise<void> listGate;
    service.injectFailure(testservice::Failure::Hold(listGate.get_future().share(), kListPath));
    const size_t listsBefore = service.requestsTo(kListPath).size();
    ASSERT_TRUE(Click(L"BtnOfRefreshDeviceList"));
    ASSERT_TRUE(PumpUntil([&] { return service.requestsTo(kListPath).size() == listsBefore + 1; }));
    ASSERT_TRUE(OpenEditor());
    auto* edit = Part(EditorRow(1), L"EditOfGroupName");
    ASSERT_NE(edit, nullptr);
    edit->SetFocus();
    edit->SetText(L"办公");
    TakeShown();

    // The list comes in while the user reads the question and is shown; then he confirms.
    std::atomic<bool> readWhileAsked{false};
    // The page is looked at on the GUI thread, in the box's loop: never waited for from the user's
    // thread, as the GUI thread waits for that thread when no box came.
    testgui::ModalUser user([&](testgui::ModalUser& self) {
        EXPECT_TRUE(win::hooks::WaitShown(1));
        listGate.set_value();
        readWhileAsked = self.Answer([&](QWidget* open) {
            const bool shown = !Window().m_bListRefreshing && Window().m_pTabOfDevice->GetCurSel() == 0;
            return shown && testgui::PressBoxButton(open, QMessageBox::Ok);
        });
    });
    Window().GetPaintManager().SetFocus(nullptr);  // the focus moves on
    user.Join();
    ASSERT_TRUE(readWhileAsked);
    EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{L"要保存么？"});
    ASSERT_TRUE(WaitSaves(1));
    EXPECT_EQ(LastSave(), R"({"5":"家","1":"办公"})");
    ASSERT_TRUE(JobsDone());
    EXPECT_EQ(service.devices().groups(kUserName), LastSave());
    // The page shows the devices again, under the names as they are now.
    EXPECT_EQ(Window().m_pTabOfDevice->GetCurSel(), 0);
    std::vector<std::wstring> entries;
    for (int i = 0; i < Window().m_pListOfDeviceGroupSel->GetCount(); ++i)
        entries.push_back(Window().m_pListOfDeviceGroupSel->GetItemAt(i)->GetText());
    EXPECT_EQ(entries, (std::vector<std::wstring>{L"我的设备", L"家", L"办公"}));
    EXPECT_EQ(Part(RowOf(L"A"), L"BtnOfChangeGroup")->GetText(), L"办公");
}

// The window may give the focus back to the name while the rename's question is open (its editor
// shown again by a layout takes the focus it had), which empties the name: the name confirmed is
// the one asked about.
TEST_F(GroupEditor, TheNameConfirmedIsTheOneAskedAboutThoughTheFocusCameBackMeanwhile) {
    ASSERT_TRUE(Open({Device("161", "A", "1")}, R"({"1":"工作","2":"游戏"})"));
    ASSERT_TRUE(OpenEditor());
    auto* edit = Part(EditorRow(0), L"EditOfGroupName");
    ASSERT_NE(edit, nullptr);
    edit->SetFocus();
    edit->SetText(L"办公");
    TakeShown();

    std::atomic<bool> emptied{false};
    testgui::ModalUser user([&](testgui::ModalUser& self) {
        EXPECT_TRUE(win::hooks::WaitShown(1));
        EXPECT_TRUE(self.Answer([&](QWidget* open) {
            edit->SetFocus();
            emptied = edit->GetText().empty();
            return testgui::PressBoxButton(open, QMessageBox::Ok);
        }));
    });
    Window().GetPaintManager().SetFocus(nullptr);  // the focus moves on
    user.Join();
    ASSERT_TRUE(emptied);
    ASSERT_TRUE(WaitSaves(1));
    EXPECT_EQ(LastSave(), R"({"1":"办公","2":"游戏"})");
    // The focus leaves the emptied name: it shows the new name, and nothing more is asked.
    Window().GetPaintManager().SetFocus(nullptr);
    EXPECT_EQ(edit->GetText(), L"办公");
    EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{L"要保存么？"});
    ASSERT_TRUE(Click(L"BtnOfDeviceTab"));
    EXPECT_EQ(Part(RowOf(L"A"), L"BtnOfChangeGroup")->GetText(), L"办公");
}

// The same for the row's group menu, whose groups stand at other places than their ids say: the
// entry chosen while the list was read again moves the menu's device to the group it named.
TEST_F(GroupEditor, AMoveChosenWhileTheListIsReadAgainGoesToTheGroupItNamed) {
    ASSERT_TRUE(Open({Device("151", "A"), Device("152", "B")}, R"({"5":"家","7":"工作","2":"游戏"})"));
    std::promise<void> listGate;
    dui::CControlUI* row = RefreshHeldThenFind({Device("153", "C"), Device("152", "B"), Device("151", "A")},
                                               listGate, L"A", L"A");
    ASSERT_NE(row, nullptr);
    TakeShown();

    // The list comes in while the user looks at the menu; then he chooses "移动到 工作".
    std::atomic<bool> readWhileShown{false};
    std::atomic<bool> entryFound{false};
    testgui::ModalUser user = ChooseOnceTheListLands(listGate, 3, readWhileShown, [&](QAction* action) {
        const bool named = action->text() == QString::fromStdWString(L"移动到 工作");
        if (named) entryFound = true;
        return named;
    });
    AnswerBox(win::IDOK);  // the job's box
    const bool clicked = ClickOn(Part(row, L"BtnOfChangeGroup"));
    user.Join();
    ASSERT_TRUE(clicked);
    ASSERT_TRUE(readWhileShown);
    ASSERT_TRUE(entryFound);
    ASSERT_TRUE(WaitForBox(L"保存设备分组成功！"));
    const auto stored = service.devices().of(kUserName);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].groupId, "0");
    EXPECT_EQ(stored[2].groupId, "7");
    EXPECT_EQ(Record(2).m_sGroupId, L"7");
    EXPECT_EQ(Part(RowOf(L"A"), L"BtnOfChangeGroup")->GetText(), L"工作");
}

TEST_F(GroupEditor, TheGroupShownIsKeptInRangeWhenGroupsLoadAndResetAtSignOut) {
    ASSERT_TRUE(Open({Device("131", "A", "3"), Device("132", "B")}, R"({"1":"x","2":"y","3":"z"})"));
    ASSERT_TRUE(Click(L"OptOfAllDevice"));
    ASSERT_TRUE(ChooseGroup(3));
    EXPECT_EQ(Window().m_nCurGroup, 3);
    EXPECT_EQ(Names(), std::vector<std::wstring>{L"A"});
    // The groups are read again with one group left: the page falls back to all devices.
    service.devices().setGroups(kUserName, R"({"1":"x"})");
    Window().StartJob(&CClientManager::GetDeviceGroups, 0, JobList::Groups);
    const size_t lists = service.requestsTo(kListPath).size();
    ASSERT_TRUE(PumpUntil([&] { return service.requestsTo(kListPath).size() > lists && PageIdle(); }));
    EXPECT_EQ(Window().m_nCurGroup, 0);
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"A", L"B"}));
    EXPECT_EQ(Window().m_pListOfDeviceGroupSel->GetCount(), 2);

    ASSERT_TRUE(ChooseGroup(1));
    EXPECT_EQ(Window().m_nCurGroup, 1);
    Window().Logout();
    EXPECT_EQ(Window().m_nCurGroup, 0);
    EXPECT_EQ(Window().m_pTileOfDevice->GetCount(), 0);
}

// The service replaces the user's groups with each save. Until the sign-in's read of the groups has
// come, the editor has none of them: an add then would save the new group alone and the service
// would drop the others, so nothing can be added until the read has come.
TEST_F(GroupEditor, NothingIsAddedWhileTheGroupsAreReadAndThenAnAddKeepsTheUsersGroups) {
    const char* groupsGetPath = "/api/qvt/front_device_groups_get";
    const std::string theirs = R"({"5":"家","6":"工作"})";
    service.devices().set(kUserName, {Device("171", "A", "5")});
    service.devices().setGroups(kUserName, theirs);
    std::promise<void> groupsGate;
    service.injectFailure(testservice::Failure::Hold(groupsGate.get_future().share(), groupsGetPath));
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(SignInToDevicePage());
    ASSERT_TRUE(PumpUntil([&] { return service.requestsTo(groupsGetPath).size() == 1; }));
    ASSERT_TRUE(OpenEditor());
    ASSERT_EQ(Window().m_pListOfDeviceGroup->GetCount(), 1);
    EXPECT_EQ(AddOn(), std::optional<bool>(false));
    ASSERT_TRUE(PressBothAdds());
    EXPECT_EQ(Window().m_pListOfDeviceGroup->GetCount(), 1);

    const size_t lists = service.requestsTo(kListPath).size();
    groupsGate.set_value();
    ASSERT_TRUE(PumpUntil([&] { return service.requestsTo(kListPath).size() > lists && PageIdle(); }));
    ASSERT_TRUE(JobsDone());
    EXPECT_EQ(Saves(), 0u);
    EXPECT_EQ(service.devices().groups(kUserName), theirs);
    EXPECT_EQ(Part(RowOf(L"A"), L"BtnOfChangeGroup")->GetText(), L"家");

    // Read: an add saves the user's groups with the new one, and the add stays on after the save.
    ASSERT_TRUE(OpenEditor());
    ASSERT_EQ(Window().m_pListOfDeviceGroup->GetCount(), 3);
    EXPECT_EQ(AddOn(), std::optional<bool>(true));
    ASSERT_TRUE(Click(L"BtnOfAddGroup"));
    ASSERT_TRUE(WaitSaves(1));
    EXPECT_EQ(LastSave(), R"({"5":"家","6":"工作","1":"新分组1"})");
    ASSERT_TRUE(JobsDone());
    EXPECT_EQ(service.devices().groups(kUserName), LastSave());
    EXPECT_EQ(AddOn(), std::optional<bool>(true));
}

// A read of the groups that failed leaves the editor without them for the rest of the session:
// nothing can be added, and the groups at the service stay as they are.
TEST_F(GroupEditor, AfterAFailedReadOfTheGroupsNothingCanBeAdded) {
    const std::string theirs = R"({"5":"家","6":"工作"})";
    service.injectFailure(testservice::Failure::Status(500, "down", "/api/qvt/front_device_groups_get"));
    ASSERT_TRUE(Open({Device("181", "A", "5")}, theirs));
    ASSERT_TRUE(OpenEditor());
    ASSERT_EQ(Window().m_pListOfDeviceGroup->GetCount(), 1);
    EXPECT_EQ(AddOn(), std::optional<bool>(false));
    ASSERT_TRUE(PressBothAdds());
    // A list read later changes nothing of that.
    ASSERT_TRUE(Click(L"BtnOfDeviceTab"));
    ASSERT_TRUE(Refresh());
    ASSERT_TRUE(OpenEditor());
    ASSERT_EQ(Window().m_pListOfDeviceGroup->GetCount(), 1);
    EXPECT_EQ(AddOn(), std::optional<bool>(false));
    ASSERT_TRUE(PressBothAdds());
    ASSERT_TRUE(JobsDone());
    EXPECT_EQ(Saves(), 0u);
    EXPECT_EQ(service.devices().groups(kUserName), theirs);
}

// A sign-out with the editor open leaves the device page as a sign-in finds it: the devices shown,
// and the editor without a row of the ended session's groups, which would otherwise stand for the
// next session's groups by their places. Until the next session's groups are read, none is added.
TEST_F(GroupEditor, ASignOutWithTheEditorOpenLeavesNoneOfItsGroups) {
    const char* groupsGetPath = "/api/qvt/front_device_groups_get";
    ASSERT_TRUE(Open({Device("191", "A", "1")}, R"({"1":"工作","2":"游戏"})"));
    ASSERT_TRUE(OpenEditor());
    ASSERT_EQ(Window().m_pListOfDeviceGroup->GetCount(), 3);
    Window().Logout();
    EXPECT_EQ(Window().m_pTabOfDevice->GetCurSel(), 0);
    EXPECT_EQ(Window().m_pListOfDeviceGroup->GetCount(), 0);
    EXPECT_FALSE(Window().m_pBtnOfAddGroup->IsEnabled());

    // The next session's groups are read while the user looks.
    service.devices().setGroups(kUserName, R"({"5":"家"})");
    std::promise<void> groupsGate;
    service.injectFailure(testservice::Failure::Hold(groupsGate.get_future().share(), groupsGetPath));
    ASSERT_TRUE(SignInToDevicePage());
    ASSERT_TRUE(PumpUntil([&] { return service.requestsTo(groupsGetPath).size() == 2; }));
    Window().m_pTabOfMain->SelectItem(2);
    EXPECT_EQ(Window().m_pTabOfDevice->GetCurSel(), 0);
    EXPECT_EQ(Window().m_pListOfDeviceGroup->GetCount(), 0);
    ASSERT_TRUE(OpenEditor());
    ASSERT_EQ(Window().m_pListOfDeviceGroup->GetCount(), 1);
    EXPECT_EQ(AddOn(), std::optional<bool>(false));

    const size_t lists = service.requestsTo(kListPath).size();
    groupsGate.set_value();
    ASSERT_TRUE(PumpUntil([&] { return service.requestsTo(kListPath).size() > lists && PageIdle(); }));
    ASSERT_TRUE(OpenEditor());
    ASSERT_EQ(Window().m_pListOfDeviceGroup->GetCount(), 2);
    EXPECT_EQ(Part(EditorRow(0), L"EditOfGroupName")->GetText(), L"家");
    EXPECT_EQ(AddOn(), std::optional<bool>(true));
    ASSERT_TRUE(JobsDone());
    EXPECT_EQ(Saves(), 0u);
}

// A change of the groups that the service answers only after the user signed out and in again
// belongs to the ended session: its refusal neither sends the new session back to the sign-in page
// nor shows a box.
TEST_F(GroupEditor, AChangeAnsweredAfterTheNextSignInLeavesTheNewSessionAlone) {
    const char* groupsGetPath = "/api/qvt/front_device_groups_get";
    struct Case {
        const char* name;
        const char* held;  // the request the service answers late
        bool add;          // an add saves the groups; a delete also moves its devices out
    };
    const Case cases[] = {{"save of the groups", kGroupsSetPath, true},
                          {"move out of a deleted group", kDeviceSetPath, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Open({Device("201", "A", "1")}, R"({"1":"工作"})"));
        ASSERT_TRUE(OpenEditor());
        std::promise<void> release;
        service.injectFailure(testservice::Failure::Hold(release.get_future().share(), c.held));
        const size_t before = service.requestsTo(c.held).size();
        ASSERT_TRUE(c.add ? Click(L"BtnOfAddGroup") : ClickOn(Part(EditorRow(0), L"BtnOfDelGroup")));
        ASSERT_TRUE(PumpUntil([&] { return service.requestsTo(c.held).size() == before + 1; }));
        Window().Logout();
        ASSERT_FALSE(Window().SignedIn());

        const size_t reads = service.requestsTo(groupsGetPath).size();
        const size_t lists = service.requestsTo(kListPath).size();
        ASSERT_TRUE(SignInToDevicePage());
        ASSERT_TRUE(PumpUntil([&] {
            return service.requestsTo(groupsGetPath).size() > reads &&
                   service.requestsTo(kListPath).size() > lists && PageIdle();
        }));
        TakeShown();
        AnswerBox(win::IDOK);  // a box shown by mistake is recorded, not left waiting
        release.set_value();
        ASSERT_TRUE(WaitForJobs());
        EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{});
        EXPECT_TRUE(Window().SignedIn());
        EXPECT_EQ(Window().m_pTabOfMainWnd->GetCurSel(), 1);
        CloseWindow();
        service.clearFailures();
        service.clearRequests();  // the next case's sign-in waits for its own list read
    }
}

// The sign-in's read of the groups lands while a viewer runs (the list is then not read under it):
// an editor opened before it shows the groups read, not only its add row.
TEST_F(GroupEditor, AnEditorOpenWhenTheGroupsLandUnderAViewerShowsThem) {
    const char* groupsGetPath = "/api/qvt/front_device_groups_get";
    service.devices().set(kUserName, {Device("181", "A", "5")});
    service.devices().setGroups(kUserName, R"({"5":"家","6":"工作"})");
    std::promise<void> groupsGate;
    service.injectFailure(testservice::Failure::Hold(groupsGate.get_future().share(), groupsGetPath));
    ASSERT_TRUE(OpenWindow());
    Manager().m_sViewerFolder = FAKE_VIEWER_FOLDER;
    SetCheckStatus(0);
    ASSERT_TRUE(SignInToDevicePage());
    ASSERT_TRUE(PumpUntil([&] { return service.requestsTo(groupsGetPath).size() == 1; }));
    Window().m_pTabOfMain->SelectItem(2);
    ASSERT_TRUE(Click(L"BtnOfRefreshDeviceList"));
    ASSERT_TRUE(PumpUntil([&] { return PageIdle() && RowOf(L"A") != nullptr; }));
    ASSERT_TRUE(ClickOn(PartAs<dui::COptionUI>(RowOf(L"A"), L"CBoxOfCtrl", L"Option")));
    ASSERT_TRUE(PumpUntil([&] { return Record(0).m_bViewerOpen; }));
    ASSERT_TRUE(OpenEditor());
    ASSERT_EQ(Window().m_pListOfDeviceGroup->GetCount(), 1);

    groupsGate.set_value();
    ASSERT_TRUE(PumpUntil([&] { return AddOn() == std::optional<bool>(true); }));
    EXPECT_EQ(Window().m_pTabOfDevice->GetCurSel(), kDeviceTabGroups);
    ASSERT_EQ(Window().m_pListOfDeviceGroup->GetCount(), 3);
    EXPECT_EQ(Part(EditorRow(0), L"EditOfGroupName")->GetText(), L"家");
    EXPECT_EQ(Part(EditorRow(1), L"EditOfGroupName")->GetText(), L"工作");
    // Back at the list, the viewer is closed; once it has ended, the list is read.
    ASSERT_TRUE(Click(L"BtnOfDeviceTab"));
    const size_t lists = service.requestsTo(kListPath).size();
    ASSERT_TRUE(ClickOn(PartAs<dui::COptionUI>(RowOf(L"A"), L"CBoxOfCtrl", L"Option")));
    ASSERT_TRUE(PumpUntil([&] { return service.requestsTo(kListPath).size() > lists && PageIdle(); }));
}

// The list is read on the devices' job list: a refresh waits for another job of that list.
TEST_F(DevicePage, TheListIsReadOnTheDevicesJobList) {
    ASSERT_TRUE(Open({Device("151", "One")}));
    const size_t lists = service.requestsTo(kListPath).size();
    {
        std::unique_lock gate(Manager().ListGate(JobList::Devices));
        ASSERT_TRUE(Click(L"BtnOfRefreshDeviceList"));
        ASSERT_TRUE(PumpUntil([&] { return Manager().JobsWaiting(JobList::Devices) == 1; }));
        EXPECT_FALSE(Window().m_pBtnOfRefreshDeviceList->IsEnabled());
        EXPECT_EQ(Window().m_pTabOfDeviceShown->GetCurSel(), 0);
        EXPECT_EQ(service.requestsTo(kListPath).size(), lists);
    }
    ASSERT_TRUE(PumpUntil([&] { return service.requestsTo(kListPath).size() > lists && PageIdle(); }));
    EXPECT_TRUE(Window().m_pBtnOfRefreshDeviceList->IsEnabled());
    EXPECT_EQ(Names(), std::vector<std::wstring>{L"One"});
}

// --- The page as a user sees it ----------------------------------------------------------------

TEST_F(DevicePage, TwelveDevicesAfterARefreshWithTheirPictures) {
    std::vector<DeviceRecord> devices;
    const char* names[] = {"工作机", "游戏一号", "游戏二号", "Office", "测试 A", "测试 B",
                           "直播间", "备用机",   "Studio",   "客服",   "挂机 1", "挂机 2"};
    for (int i = 0; i < 12; ++i) {
        DeviceRecord d = Device(std::to_string(201 + i), names[i], i < 4 ? "1" : (i < 8 ? "2" : "0"));
        d.timeLeft = std::to_string(3600 * (i + 1) * 7);
        d.planType = i % 3 == 0 ? "高级" : "标准";
        devices.push_back(d);
    }
    service.devices().set(kUserName, devices);
    // Pictures the cache already holds (as a closing Player leaves them).
    std::filesystem::create_directories(DataFolder() + "Cache");
    for (int i = 0; i < 12; ++i)
        WritePicture(DataFolder() + "Cache/" + std::to_string(201 + i) + ".jpeg",
                     Colour(40 + 15 * i, 90 + 10 * (i % 4), 200 - 12 * i));
    ASSERT_TRUE(Open(devices, R"({"1":"办公","2":"游戏"})"));
    ASSERT_TRUE(Refresh());
    ASSERT_EQ(Rows().size(), 12u);
    EXPECT_TRUE(Near(PictureColour(Rows()[0]), Colour(40, 90, 200)));
    EXPECT_TRUE(Near(PictureColour(Rows()[1]), Colour(55, 100, 188)));
    EXPECT_EQ(Part(Rows()[0], L"BtnOfChangeGroup")->GetText(), L"办公");
    EXPECT_EQ(Part(Rows()[11], L"BtnOfChangeGroup")->GetText(), L"未分组设备");
    ASSERT_TRUE(SaveWholeWindow("devicepage"));
}

}  // namespace
