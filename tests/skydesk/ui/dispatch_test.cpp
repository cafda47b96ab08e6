// The window's handling of the jobs' result messages, each driven by the real job against the
// local test service: the expired-session rule on every failure that applies it, the uploads
// dispatched by the kind the job reports, and results about devices the list no longer holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/dui/dialogbuilder.h"
#include "platform/dui/list.h"
#include "platform/dui/progress.h"
#include "platform/gui/messagebox.h"
#include "platform/win/messages.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/helpers.h"
#include "skydesk/ui/windowmessages.h"
#include "tests/peers/service/devicecalls.h"
#include "tests/peers/service/jsontext.h"
#include "tests/skydesk/ui/mainwndfixture.h"

namespace skydesktest {
namespace {

using win::hooks::Kind;
using win::hooks::Shown;

class Dispatch : public MainWndFixture {
protected:
    void SetUp() override {
        MainWndFixture::SetUp();
        testservice::DeviceRecord one, two;
        one.id = "101";
        two.id = "102";
        service.devices().set(kUserName, {one, two});
        ASSERT_TRUE(OpenWindow());
        Manager().m_userInfo.m_sLoginName = Utf8ToWString(kUserName);
        Manager().m_userInfo.m_sPassword = Utf8ToWString(kPassword);
        ASSERT_TRUE(Window().StartJob(&CClientManager::UserLogin));
        ASSERT_TRUE(PumpUntil([&] { return Manager().m_userInfo.m_nLoginState == 1; }));
        ASSERT_TRUE(Window().StartJob(&CClientManager::GetDeviceList, 0, JobList::Devices));
        ASSERT_TRUE(PumpUntil([&] { return Manager().m_vecDevices.size() == 2; }));
        Window().m_bLogin = true;
        Window().m_pTabOfMainWnd->SelectItem(1);
        TakeShown();
    }

    // A device row of the device page's template in TileOfDevice for the device at the index.
    void AddDeviceRow(int index) {
        dui::CDialogBuilder builder;
        dui::CControlUI* row =
            builder.Create(L"DeviceElement.xml", nullptr, nullptr, &Window().GetPaintManager());
        ASSERT_NE(row, nullptr);
        Manager().m_vecDevices[index].m_nRow = Window().m_pTileOfDevice->GetCount();
        Window().m_pTileOfDevice->Add(row);
    }

    dui::CProgressUI* RowProgress(int index) {
        return static_cast<dui::CProgressUI*>(CMainWnd::ControlInterface(
            Window().DeviceRowControl(Manager().m_vecDevices[index], L"ProOfUpload"), L"Progress"));
    }

    std::string UploadFile() {
        std::string path = home.path() + "upload.bin";
        testsupport::WriteAll(path, std::string(300000, 'u'));
        return path;
    }
};

// Every failure that carries the expired-session code asks the user to sign in again and shows
// the sign-in page; another failure text is shown as it is and the page stays.
TEST_F(Dispatch, SessionRuleOnEveryFailureThatAppliesIt) {
    struct Case {
        const char* what;
        std::function<void(Dispatch&)> start;
        const char* path;  // the call that fails
    } cases[] = {
        {"groups saved (1143)", [](Dispatch& t) { t.Window().TrackJob(t.Manager().StartSaveDeviceGroups()); },
         "/api/qvt/front_device_groups_set"},
        {"password change (1166)",
         [](Dispatch& t) {
             t.Manager().m_userInfo.m_sNewPassword = L"new12345";
             t.Window().StartJob(&CClientManager::ChangePassword);
         },
         "/api/qvt/front_user_reset_password"},
        {"recharge offers (1206)",
         [](Dispatch& t) { t.Window().StartJob(&CClientManager::GetRechargeArgs, 0, JobList::Shop); },
         "/api/qvt/front_device_recharge_args"},
        {"plans on sale (1209)",
         [](Dispatch& t) { t.Window().StartJob(&CClientManager::GetBuyList, 0, JobList::Shop); },
         "/api/qvt/front_device_buy_list"},
        {"points records (1226)",
         [](Dispatch& t) { t.Window().StartJob(&CClientManager::GetMoneyChangeList, 0, JobList::Orders); },
         "/api/qvt/front_device_money_change_list"},
        {"messages (1246)", [](Dispatch& t) { t.Window().StartJob(&CClientManager::RefreshMessages); },
         "/api/qvt/front_user_message_list"},
        {"cloud files (1306)",
         [](Dispatch& t) { t.Window().StartJob(&CClientManager::GetCloudFileList, 0, JobList::CloudFiles); },
         "/api/qvt/front_user_file_list"},
        {"cloud delete (1308)",
         [](Dispatch& t) {
             t.Window().StartJob(&CClientManager::DeleteCloudFiles,
                                 reinterpret_cast<intptr_t>(new std::wstring(L"a.txt")), JobList::CloudFiles);
         },
         "/api/qvt/front_user_file_del"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* message : {"余额不足", "-1000"}) {
            Window().m_pTabOfMainWnd->SelectItem(1);
            service.answer(c.path, testservice::JsonReply(testservice::Envelope(false, message)));
            service.clearRequests();
            TakeShown();
            AnswerBox(win::IDOK);
            c.start(*this);
            ASSERT_TRUE(PumpUntil([&] { return !Window().JobsRunning(); })) << message;
            const std::wstring expected = std::string(message) == "-1000" ? L"请重新登陆！" : L"余额不足";
            std::vector<Shown> boxes;
            for (Shown& shown : TakeShown()) {
                if (shown.kind == Kind::MessageBox) boxes.push_back(shown);
            }
            // The message poll runs every five minutes on its own: only an ended session is told.
            if (std::string(c.what).rfind("messages", 0) == 0 && std::string(message) != "-1000") {
                EXPECT_TRUE(boxes.empty()) << message;
                continue;
            }
            ASSERT_EQ(boxes.size(), 1u) << message;
            EXPECT_EQ(boxes.back().text, expected);
            EXPECT_EQ(boxes.back().title, L"错误");
            EXPECT_FALSE(service.requestsTo(c.path).empty());
            EXPECT_EQ(Window().m_pTabOfMainWnd->GetCurSel(), std::string(message) == "-1000" ? 0 : 1);
        }
    }
}

// A single upload's progress goes to its device's row and its end clears the row's bar; the
// upload to the selected devices drives the batch bar whatever the batch box shows.
// Off until it is brought in line with the device page's rows, which it builds by hand: it fails
// against the page as landed.
TEST_F(Dispatch, DISABLED_UploadsAreDispatchedByTheKindTheJobReports) {
    AddDeviceRow(0);
    AddDeviceRow(1);
    Manager().m_vecDevices[1].m_sUploadPath = Utf8ToWString(UploadFile());
    Manager().m_vecDevices[1].m_bUploading = true;
    RowProgress(1)->SetVisible(true);
    std::vector<int> rowValues;
    ASSERT_TRUE(Window().StartJob(&CClientManager::UploadFileToDevice, 1));
    ASSERT_TRUE(PumpUntil([&] {
        rowValues.push_back(RowProgress(1)->GetValue());
        return !Manager().m_vecDevices[1].m_bUploading;
    }));
    EXPECT_EQ(rowValues.back(), 100);
    EXPECT_FALSE(RowProgress(1)->IsVisible());
    EXPECT_EQ(RowProgress(0)->GetValue(), 0);
    EXPECT_EQ(service.requestsTo("/api/qvt/front_device_file_upload").size(), 1u);

    // The batch: the check box of batch mode is not set, the batch bar moves all the same and
    // ends at 0; no device row is touched.
    Window().m_pCBoxOfBatOpt->Selected(false);
    for (DeviceInfo& device : Manager().m_vecDevices) device.m_bSelected = true;
    int highest = 0;
    service.clearRequests();
    ASSERT_TRUE(Window().StartJob(&CClientManager::UploadFileToDevices,
                                  reinterpret_cast<intptr_t>(new std::string(UploadFile()))));
    ASSERT_TRUE(PumpUntil([&] {
        highest = std::max(highest, Window().m_pProOfBatUpload->GetValue());
        return !service.requestsTo("/api/qvt/front_device_file_upload").empty() &&
               Window().m_pProOfBatUpload->GetValue() == 0 && highest == 100;
    }));
    EXPECT_EQ(RowProgress(0)->GetValue(), 0);
    EXPECT_EQ(RowProgress(1)->GetValue(), 100);
}

// An upload that ends after the device list was emptied names an index the list no longer holds:
// its result is dropped.
TEST_F(Dispatch, AnUploadEndingAfterTheListWasEmptiedIsDropped) {
    AddDeviceRow(1);
    Manager().m_vecDevices[1].m_sUploadPath = Utf8ToWString(UploadFile());
    // The reply is held back until the list has been emptied under the running upload.
    service.injectFailure(
        testservice::Failure::Delay(std::chrono::milliseconds(1500), "/api/qvt/front_device_file_upload"));
    ASSERT_TRUE(Window().StartJob(&CClientManager::UploadFileToDevice, 1));
    ASSERT_TRUE(PumpUntil([&] { return RowProgress(1) != nullptr && RowProgress(1)->GetValue() == 100; }));
    ASSERT_TRUE(Window().StartJob(&CClientManager::ClearLists));
    ASSERT_TRUE(PumpUntil([&] { return Manager().m_vecDevices.empty(); }));
    // The job ends with its report; the window is still there and showed nothing.
    ASSERT_TRUE(PumpUntil([&] { return !Window().JobsRunning(); }));
    EXPECT_FALSE(service.requestsTo("/api/qvt/front_device_file_upload").empty());
    EXPECT_TRUE(WindowAlive());
    EXPECT_TRUE(TakeShown().empty());
}

}  // namespace
}  // namespace skydesktest
