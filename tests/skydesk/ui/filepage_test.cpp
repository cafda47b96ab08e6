// The cloud disk page, driven as a user drives it, against the local test service: the quota,
// the name rule, uploads with their rows, the device picker, deletes and pushes, and quitting
// while an upload runs.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "platform/dui/paintmanager.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/testhooks.h"
#include "platform/win/message.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/uploadfilename.h"
#include "skydesk/ui/windowmessages.h"
#include "tests/peers/service/devicecalls.h"
#include "tests/peers/service/filecalls.h"
#include "tests/peers/service/jsontext.h"
#include "tests/skydesk/ui/apppagesupport.h"
#include "tests/skydesk/ui/mainwndfixture.h"

namespace skydesktest {
namespace {

constexpr long long kMegabyte = 1024 * 1024;

class FilePage : public SignedInPages {
protected:
    // Signs in with these files on the cloud disk and these devices, shows the page with the list
    // the sign-in fetched.
    void OpenPage(std::vector<testservice::CloudFileRecord> files, int devices = 0) {
        service.cloudDisk().set(kUserName, files);
        SignInWithDevices(devices);
        if (HasFatalFailure()) return;
        ASSERT_EQ(Window().m_pListOfFile->GetCount(), static_cast<int>(files.size()));
        ASSERT_TRUE(Click(L"OptOfFileTab"));
        Window().BuildFileDeviceRows();
    }

    std::string MakeFile(const std::string& name, size_t bytes = 1000) {
        const std::string path = home.path() + "files/" + name;
        std::filesystem::create_directories(home.path() + "files");
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'f');
        return path;
    }

    void ChooseFile(const std::string& path) {
        win::hooks::QueueAnswer(win::hooks::Kind::OpenFile, {0, Utf8ToWString(path)});
    }

    dui::CControlUI* RowControl(dui::CListUI* list, int row, const wchar_t* name) {
        dui::CControlUI* element = list->GetItemAt(row);
        return element == nullptr ? nullptr : PM().FindSubControlByName(element, name);
    }

    // Holds every upload the service takes (on the upload port) until the gate opens.
    std::shared_ptr<CallGate> HoldUploads() {
        auto gate = std::make_shared<CallGate>();
        service.route("/api/qvt/front_device_file_upload", true, [gate](const testservice::Call&) {
            gate->Wait();
            return testservice::JsonReply(testservice::Envelope(true, "上传成功"));
        });
        return gate;
    }
};

TEST_F(FilePage, QuotaLabelBarAndTheUploadItAllows) {
    const std::string file = MakeFile("next.bin");
    struct Case {
        const char* what;
        std::vector<testservice::CloudFileRecord> files;
        const wchar_t* label;
        int bar;
        bool refused;
    } cases[] = {
        {"300 MB and 250 MB",
         {{"a.apk", 300 * kMegabyte, 1578390303}, {"b.apk", 250 * kMegabyte, 1578390303}},
         L"550M/500M",
         100,
         true},
        {"499 MB", {{"big.iso", 499 * kMegabyte, 1578390303}}, L"499M/500M", 99, false},
        {"no file", {}, L"0M/500M", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CloseWindow();
        OpenPage(c.files);
        EXPECT_EQ(Text(L"LabOfAllFileSize"), c.label);
        EXPECT_EQ(Window().m_pProOfAllFileSize->GetValue(), c.bar);
        EXPECT_EQ(Window().m_pTabOfFileList->GetCurSel(), c.files.empty() ? 1 : 0);
        EXPECT_TRUE(Window().m_pOptOfMyFiles->IsSelected());
        TakeShown();
        service.clearRequests();
        if (c.refused) {
            AnswerBox(win::IDOK);
            ASSERT_TRUE(Click(L"BtnOfUploadFileTest"));
            auto box = WaitForBox(L"云空间不足，请删除部分文件重试！");
            ASSERT_TRUE(box.has_value());
            EXPECT_EQ(box->title, L"提示");
            for (const auto& shown : TakeShown()) EXPECT_NE(shown.kind, win::hooks::Kind::OpenFile);
            continue;
        }
        // Any size goes while the listed files are under the quota.
        ChooseFile(file);
        ASSERT_TRUE(Click(L"BtnOfUploadFileTest"));
        ASSERT_TRUE(
            PumpUntil([&] { return service.requestsTo("/api/qvt/front_device_file_upload").size() == 1; }));
        ASSERT_TRUE(PumpUntil(
            [&] { return Window().m_pListOfFileUpload->GetCount() == 0 && Window().m_nWaitDepth == 0; }));
    }
}

// The list read again while the user starts an upload: the quota is tested on the list shown,
// which stays until the new one has come.
TEST_F(FilePage, AnUploadDuringARefreshOfTheListStillMeetsTheQuota) {
    constexpr const char* kFileList = "/api/qvt/front_user_file_list";
    OpenPage({{"a.apk", 300 * kMegabyte, 1578390303}, {"b.apk", 250 * kMegabyte, 1578390303}});
    std::promise<void> release;
    service.injectFailure(testservice::Failure::Hold(release.get_future().share(), kFileList));
    const size_t lists = service.requestsTo(kFileList).size();
    ASSERT_TRUE(Click(L"BtnOfFileRefresh"));
    ASSERT_TRUE(PumpUntil([&] { return service.requestsTo(kFileList).size() == lists + 1; }));

    TakeShown();
    AnswerBox(win::IDOK);
    ASSERT_TRUE(Click(L"BtnOfUploadFileTest"));
    ASSERT_TRUE(WaitForBox(L"云空间不足，请删除部分文件重试！").has_value());
    for (const auto& shown : TakeShown()) EXPECT_NE(shown.kind, win::hooks::Kind::OpenFile);

    release.set_value();
    ASSERT_TRUE(PumpUntil([&] { return !Window().JobsRunning() && Window().m_nWaitDepth == 0; }));
    EXPECT_EQ(Text(L"LabOfAllFileSize"), L"550M/500M");
    EXPECT_TRUE(service.requestsTo("/api/qvt/front_device_file_upload").empty());
}

TEST_F(FilePage, TheNameRuleDecidesBeforeAnythingIsSent) {
    OpenPage({});
    auto gate = HoldUploads();
    const std::string fifty(46, 'n');
    struct Case {
        std::string name;
        bool taken;
    } cases[] = {
        {"a b.txt", false},          {"a+b.txt", false}, {fifty + "x.txt", false},  // 51 characters
        {fifty + ".txt", true},                                                     // 50
        {"名字(1)[2]@_-.apk", true}, {"豈.txt", true},
    };
    int rows = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = MakeFile(c.name);
        TakeShown();
        ChooseFile(path);
        if (!c.taken) AnswerBox(win::IDOK);
        ASSERT_TRUE(Click(L"BtnOfUploadFileTest"));
        if (!c.taken) {
            auto box = WaitForBox(kTextBadUploadFileName);
            ASSERT_TRUE(box.has_value());
            EXPECT_EQ(box->title, L"提示");
            EXPECT_EQ(Window().m_pListOfFileUpload->GetCount(), rows);
            continue;
        }
        ++rows;
        ASSERT_EQ(Window().m_pListOfFileUpload->GetCount(), rows);
        EXPECT_EQ(Window().m_pListOfFileUpload->GetItemAt(rows - 1)->GetUserData(), Utf8ToWString(path));
        EXPECT_EQ(RowControl(Window().m_pListOfFileUpload, rows - 1, L"LabOfFileUploadElmName")->GetText(),
                  Utf8ToWString(c.name));
    }
    EXPECT_EQ(Window().m_pTabOfFileList->GetCurSel(), 2);
    EXPECT_TRUE(Window().m_pOptOfFilesUpload->IsSelected());
    gate->Release();
    ASSERT_TRUE(PumpUntil(
        [&] { return Window().m_pListOfFileUpload->GetCount() == 0 && Window().m_nWaitDepth == 0; }));
    EXPECT_EQ(service.requestsTo("/api/qvt/front_device_file_upload").size(), 3u);
}

TEST_F(FilePage, TheSameFileTwiceWaitsAnotherFileGetsARowOfItsOwn) {
    OpenPage({{"old.txt", 2048, 1578390303}});
    auto gate = HoldUploads();
    const std::string first = MakeFile("first.bin", 300000);
    const std::string second = MakeFile("second.bin", 1000);
    ChooseFile(first);
    ASSERT_TRUE(Click(L"BtnOfUploadFileTest"));
    ASSERT_TRUE(PumpUntil([&] { return gate->Arrived() == 1; }));
    // The whole file went out; the service has not answered yet.
    ASSERT_TRUE(PumpUntil([&] {
        return Window().m_pListOfFileUpload->GetCount() == 1 &&
               RowControl(Window().m_pListOfFileUpload, 0, L"LabOfFileUploadProcess")->GetText() ==
                   L"正在处理文件...";
    }));
    auto* bar = static_cast<dui::CProgressUI*>(
        RowControl(Window().m_pListOfFileUpload, 0, L"ProOfFileUpload")->GetInterface(L"Progress"));
    EXPECT_EQ(bar->GetValue(), 100);

    AnswerBox(win::IDOK);
    ChooseFile(first);
    ASSERT_TRUE(Click(L"BtnOfUploadFileTest"));
    ASSERT_TRUE(WaitForBox(L"请等待文件传输完成！").has_value());
    EXPECT_EQ(Window().m_pListOfFileUpload->GetCount(), 1);

    ChooseFile(second);
    ASSERT_TRUE(Click(L"BtnOfUploadFileTest"));
    ASSERT_TRUE(PumpUntil([&] { return gate->Arrived() == 2; }));
    EXPECT_EQ(Window().m_pListOfFileUpload->GetCount(), 2);

    // Both end: their rows go, the list is fetched again and the page shows it.
    service.cloudDisk().set(
        kUserName,
        {{"old.txt", 2048, 1578390303}, {"first.bin", 300000, 1578390400}, {"second.bin", 1000, 1578390500}});
    gate->Release();
    ASSERT_TRUE(PumpUntil([&] {
        return Window().m_pListOfFileUpload->GetCount() == 0 && Window().m_pListOfFile->GetCount() == 3 &&
               Window().m_nWaitDepth == 0;
    }));
    EXPECT_TRUE(Window().m_pOptOfMyFiles->IsSelected());
    EXPECT_EQ(Window().m_pTabOfFileList->GetCurSel(), 0);
    auto uploads = service.requestsTo("/api/qvt/front_device_file_upload");
    ASSERT_EQ(uploads.size(), 2u);
    for (const auto& upload : uploads) {
        EXPECT_EQ(upload.listenerPort, service.uploadPort());
        for (const auto& part : upload.parts) {
            if (part.name == "id") {
                EXPECT_EQ(part.content, "");
            } else if (part.name == "is_app") {
                EXPECT_EQ(part.content, "0");
            }
        }
    }

    // A late report for a row that is gone changes nothing.
    dui::CControlUI* gone = nullptr;
    {
        ChooseFile(second);
        auto again = HoldUploads();
        ASSERT_TRUE(Click(L"BtnOfUploadFileTest"));
        ASSERT_EQ(Window().m_pListOfFileUpload->GetCount(), 1);
        gone = Window().m_pListOfFileUpload->GetItemAt(0);
        again->Release();
        ASSERT_TRUE(PumpUntil(
            [&] { return Window().m_pListOfFileUpload->GetCount() == 0 && Window().m_nWaitDepth == 0; }));
    }
    win::SendMessage(Hwnd(), WM_API_CLOUD_UPLOAD_PROGRESS, reinterpret_cast<win::WPARAM>(gone), 50);
    win::SendMessage(Hwnd(), WM_API_CLOUD_UPLOAD_PROGRESS, reinterpret_cast<win::WPARAM>(gone),
                     kUploadRowDone);
    EXPECT_EQ(Window().m_pListOfFileUpload->GetCount(), 0);
}

TEST_F(FilePage, SelectAllDevicesTicksEveryDeviceAndCountsThem) {
    OpenPage({}, 5);
    EXPECT_EQ(Text(L"LabOfDevSelCount"), L"0/5");
    ASSERT_EQ(Window().m_pListOfSelectedDeviceFile->GetCount(), 5);
    EXPECT_EQ(RowControl(Window().m_pListOfSelectedDeviceFile, 1, L"LabOfFileDeviceName")->GetToolTip(),
              L"标准_12_10.0.0.1_PAD2");
    ASSERT_TRUE(Click(L"CboxOfFileSelAllDevices"));
    EXPECT_EQ(Text(L"LabOfDevSelCount"), L"5/5");
    for (const DeviceInfo& device : Manager().m_vecDevices) EXPECT_TRUE(device.m_bSelected);
    ASSERT_TRUE(
        ClickMiddle(Hwnd(), RowControl(Window().m_pListOfSelectedDeviceFile, 3, L"CBoxOfFileDevElm")));
    EXPECT_EQ(Text(L"LabOfDevSelCount"), L"4/5");
    EXPECT_FALSE(Manager().m_vecDevices[3].m_bSelected);
    // The header box is still ticked: a press unticks every device.
    ASSERT_TRUE(Click(L"CboxOfFileSelAllDevices"));
    EXPECT_EQ(Text(L"LabOfDevSelCount"), L"0/5");
    for (const DeviceInfo& device : Manager().m_vecDevices) EXPECT_FALSE(device.m_bSelected);
}

// A second press of "推送" while the push is on its way pushes nothing again: one request, one
// box, and the wait cursor ends.
TEST_F(FilePage, ASecondPressDuringASlowPushSendsNoSecondPush) {
    OpenPage({{"a.apk", 1536, 1578390303}}, 1);
    ASSERT_TRUE(Click(L"CboxOfFileSelALL"));
    ASSERT_TRUE(
        ClickMiddle(Hwnd(), RowControl(Window().m_pListOfSelectedDeviceFile, 0, L"CBoxOfFileDevElm")));
    constexpr const char* kPush = "/api/qvt/front_device_file_push";
    service.clearRequests();
    TakeShown();
    std::promise<void> release;
    service.injectFailure(testservice::Failure::Hold(release.get_future().share(), kPush));
    AnswerBox(win::IDOK);
    AnswerBox(win::IDOK);
    ASSERT_TRUE(Click(L"BtnOfPushFile"));
    ASSERT_TRUE(PumpUntil([&] { return service.requestsTo(kPush).size() == 1; }));
    ASSERT_TRUE(Click(L"BtnOfPushFile"));
    release.set_value();
    ASSERT_TRUE(WaitForBox(L"文件推送命令已成功发出，请在云手机/sdcard/file目录中查看文件！").has_value());
    ASSERT_TRUE(PumpUntil([&] { return Window().m_nWaitDepth == 0; }));
    EXPECT_EQ(service.requestsTo(kPush).size(), 1u);
    for (const auto& shown : TakeShown())
        ADD_FAILURE() << "also shown: " << testing::PrintToString(shown.text);
}

TEST_F(FilePage, FilesAreTickedDeletedAndPushed) {
    OpenPage({{"a.apk", 1536, 1578390303}, {"b.apk", 1023, 1578390303}, {"c.txt", 4096, 1578390303}}, 2);
    ASSERT_EQ(Window().m_pListOfFile->GetCount(), 3);
    EXPECT_EQ(RowControl(Window().m_pListOfFile, 0, L"LabOfFileElmName")->GetText(), L"a.apk");
    EXPECT_EQ(RowControl(Window().m_pListOfFile, 0, L"LabOfFileElmSize")->GetText(), L"1KB");
    EXPECT_EQ(RowControl(Window().m_pListOfFile, 1, L"LabOfFileElmSize")->GetText(), L"0KB");
    EXPECT_FALSE(RowControl(Window().m_pListOfFile, 0, L"LabOfFileElmTime")->GetText().empty());

    // Select all ticks every row and its record; a press on a row toggles it.
    ASSERT_TRUE(Click(L"CboxOfFileSelALL"));
    for (const CloudFile& file : Manager().cloudFileList) EXPECT_TRUE(file.m_bSelected);
    ASSERT_TRUE(ClickMiddle(Hwnd(), RowControl(Window().m_pListOfFile, 1, L"LabOfFileElmSize")));
    EXPECT_FALSE(Manager().cloudFileList[1].m_bSelected);

    // Push the ticked files (a, c) to the ticked devices: as files, then as APKs.
    ASSERT_TRUE(
        ClickMiddle(Hwnd(), RowControl(Window().m_pListOfSelectedDeviceFile, 0, L"CBoxOfFileDevElm")));
    ASSERT_TRUE(
        ClickMiddle(Hwnd(), RowControl(Window().m_pListOfSelectedDeviceFile, 1, L"CBoxOfFileDevElm")));
    struct Push {
        const wchar_t* button;
        const char* isApp;
        const wchar_t* box;
    } pushes[] = {
        {L"BtnOfPushFile", "0", L"文件推送命令已成功发出，请在云手机/sdcard/file目录中查看文件！"},
        {L"BtnOfInstallAPK", "1", L"安装命令已成功发出，请在云手机中查看安装进度！"},
    };
    for (const Push& push : pushes) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(push.button)));
        service.clearRequests();
        AnswerBox(win::IDOK);
        ASSERT_TRUE(Click(push.button));
        auto box = WaitForBox(push.box);
        ASSERT_TRUE(box.has_value());
        EXPECT_EQ(box->title, L"提示");
        auto sent = service.requestsTo("/api/qvt/front_device_file_push");
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].body, std::string("id=11%2C12&filename=a.apk&is_app=") + push.isApp);
        EXPECT_EQ(sent[1].body, std::string("id=11%2C12&filename=c.txt&is_app=") + push.isApp);
        EXPECT_EQ(Window().m_nWaitDepth, 0);
    }

    // A push that one file does not reach says so once, at the end.
    service.cloudDisk().refusePush("c.txt", "设备离线");
    TakeShown();
    AnswerBox(win::IDOK);
    ASSERT_TRUE(Click(L"BtnOfPushFile"));
    auto refused = WaitForBox(std::wstring(kTextPushFailedFiles) + L"c.txt（设备离线）");
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->title, L"错误");
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    for (const auto& shown : TakeShown())
        ADD_FAILURE() << "also shown: " << testing::PrintToString(shown.text);

    // The row's own delete button sends its one name; the bottom one the ticked rows.
    dui::CControlUI* row = Window().m_pListOfFile->GetItemAt(2);
    ASSERT_TRUE(HoverOn(Hwnd(), row));
    dui::CControlUI* del = PM().FindSubControlByName(row, L"BtnOfDelFileListElement");
    EXPECT_TRUE(del->IsVisible());
    service.clearRequests();
    service.cloudDisk().set(kUserName, {{"a.apk", 1536, 1578390303}, {"b.apk", 1023, 1578390303}});
    ASSERT_TRUE(ClickMiddle(Hwnd(), del));
    ASSERT_TRUE(
        PumpUntil([&] { return Window().m_pListOfFile->GetCount() == 2 && Window().m_nWaitDepth == 0; }));
    ASSERT_EQ(service.requestsTo("/api/qvt/front_user_file_del").size(), 1u);
    EXPECT_EQ(service.requestsTo("/api/qvt/front_user_file_del")[0].body, "files=c.txt");

    ASSERT_TRUE(ClickMiddle(Hwnd(), RowControl(Window().m_pListOfFile, 0, L"CboxOfFileElm")));
    ASSERT_TRUE(ClickMiddle(Hwnd(), RowControl(Window().m_pListOfFile, 1, L"CboxOfFileElm")));
    service.clearRequests();
    service.cloudDisk().set(kUserName, {});
    ASSERT_TRUE(Click(L"BtnOfDelFile"));
    ASSERT_TRUE(
        PumpUntil([&] { return Window().m_pListOfFile->GetCount() == 0 && Window().m_nWaitDepth == 0; }));
    EXPECT_EQ(service.requestsTo("/api/qvt/front_user_file_del")[0].body, "files=a.apk%2Cb.apk%2C");
    EXPECT_EQ(Window().m_pTabOfFileList->GetCurSel(), 1);
    EXPECT_EQ(Text(L"LabOfAllFileSize"), L"0M/500M");
}

// Failures of the cloud disk jobs other than the ended session say what went wrong.
TEST_F(FilePage, FailuresAreShownAndTheEndedSessionAsksToSignInAgain) {
    OpenPage({{"a.apk", 1536, 1578390303}, {"x,y.txt", 10, 1578390303}}, 1);
    struct Case {
        const char* what;
        std::function<void()> act;
        std::wstring box;
        int page;
    } cases[] = {
        {"the list refused",
         [&] {
             service.injectFailure(testservice::Failure::Status(500, "x", "/api/qvt/front_user_file_list"));
             ASSERT_TRUE(Click(L"BtnOfFileRefresh"));
         },
         kTextRequestFailed, 1},
        {"a name with a comma",
         [&] {
             ASSERT_TRUE(Click(L"BtnOfFileRefresh"));
             ASSERT_TRUE(PumpUntil(
                 [&] { return Window().m_pListOfFile->GetCount() == 2 && Window().m_nWaitDepth == 0; }));
             dui::CControlUI* row = Window().m_pListOfFile->GetItemAt(1);
             ASSERT_TRUE(HoverOn(Hwnd(), row));
             ASSERT_TRUE(ClickMiddle(Hwnd(), PM().FindSubControlByName(row, L"BtnOfDelFileListElement")));
         },
         std::wstring(kTextNameHasComma) + L"x,y.txt", 1},
        {"the session ended",
         [&] {
             service.expireSessions();
             ASSERT_TRUE(Click(L"BtnOfFileRefresh"));
         },
         L"请重新登陆！", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TakeShown();
        AnswerBox(win::IDOK);
        c.act();
        auto box = WaitForBox(c.box);
        ASSERT_TRUE(box.has_value());
        EXPECT_EQ(box->title, L"错误");
        EXPECT_EQ(Window().m_pTabOfMainWnd->GetCurSel(), c.page);
        EXPECT_TRUE(PumpUntil([&] { return Window().m_nWaitDepth == 0; }));
    }
}

// One user's cloud disk is not shown to the next: the sign-out empties the list and its rows, so a
// second user whose list does not come sees none of the first user's files, and uploads against
// an empty disk, not against the first user's quota.
TEST_F(FilePage, TheNextUserSeesNoneOfTheLastUsersFiles) {
    OpenPage({{"plans-2027.apk", 499 * kMegabyte, 1578390303}});
    EXPECT_EQ(Text(L"LabOfAllFileSize"), L"499M/500M");
    Window().Logout();
    ASSERT_FALSE(Window().SignedIn());
    EXPECT_EQ(Window().m_pListOfFile->GetCount(), 0);
    EXPECT_TRUE(Window().CloudFiles().empty());

    service.addUser("other", "other1234");
    service.injectFailure(testservice::Failure::Status(500, "x", "/api/qvt/front_user_file_list"));
    AnswerBox(win::IDOK);
    ASSERT_TRUE(SignIn("other", "other1234"));
    ASSERT_TRUE(WaitForFirstLoads());
    ASSERT_EQ(service.requestsTo("/api/qvt/front_user_file_list").size(), 2u);
    EXPECT_EQ(Window().m_pListOfFile->GetCount(), 0);
    EXPECT_TRUE(Window().CloudFiles().empty());
    EXPECT_EQ(Text(L"LabOfAllFileSize"), L"0M/500M");
}

// An upload still running when its user signs out belongs to that user: its row leaves the upload
// list with the sign-out, and when it ends (the service, whose session it was, refuses it) the
// next user is neither told to sign in again nor sent back to the sign-in page, and sees no row.
TEST_F(FilePage, AnUploadRunningAtSignOutEndsWithoutTouchingTheNextUser) {
    constexpr const char* kUpload = "/api/qvt/front_device_file_upload";
    OpenPage({});
    std::promise<void> release;
    service.injectFailure(
        testservice::Failure::Hold(release.get_future().share(), kUpload, std::chrono::minutes(5)));
    ChooseFile(MakeFile("holiday.bin", 200000));
    ASSERT_TRUE(Click(L"BtnOfUploadFileTest"));
    // The whole file went out; the service holds its answer.
    ASSERT_TRUE(PumpUntil([&] {
        return service.requestsTo(kUpload).size() == 1 && Window().m_pListOfFileUpload->GetCount() == 1 &&
               RowControl(Window().m_pListOfFileUpload, 0, L"LabOfFileUploadProcess")->GetText() ==
                   L"正在处理文件...";
    }));

    Window().Logout();
    ASSERT_FALSE(Window().SignedIn());
    EXPECT_EQ(Window().m_pListOfFileUpload->GetCount(), 0);

    // The next user signs in; the upload still runs, so the loads are waited for by what they
    // fetch, not by the jobs that run.
    service.addUser("other", "other1234");
    const size_t lists = service.requestsTo("/api/qvt/front_user_file_list").size();
    ASSERT_TRUE(SignIn("other", "other1234"));
    ASSERT_TRUE(PumpUntil([&] {
        return service.requestsTo("/api/qvt/front_user_file_list").size() == lists + 1 &&
               Window().m_nWaitDepth == 0;
    }));
    TakeShown();
    // Answers a box, should one come, so that the test goes on to say what it was.
    AnswerBox(win::IDOK);
    release.set_value();
    ASSERT_TRUE(WaitForJobs());

    // The upload carried the ended session and was refused; none of it reached the next user.
    EXPECT_TRUE(service.cloudDisk().of("other").empty());
    for (const auto& shown : TakeShown()) {
        if (shown.kind == win::hooks::Kind::MessageBox) ADD_FAILURE() << "box: " << WStringToUtf8(shown.text);
    }
    ASSERT_EQ(Window().m_pTabOfMainWnd->GetCurSel(), kPageMain);
    EXPECT_TRUE(Click(L"OptOfFileTab"));
    EXPECT_TRUE(Click(L"OptOfFilesUpload"));
    EXPECT_EQ(Window().m_pListOfFileUpload->GetCount(), 0);
}

// Quitting while an upload row is listed asks the second question; Cancel keeps it all running.
TEST_F(FilePage, QuittingWithAnUploadRunningAsksTheSecondQuestion) {
    OpenPage({});
    SaveScreenshot("skydesk-cloud-disk");
    auto gate = HoldUploads();
    ChooseFile(MakeFile("long.bin", 100000));
    ASSERT_TRUE(Click(L"BtnOfUploadFileTest"));
    ASSERT_TRUE(PumpUntil([&] { return gate->Arrived() == 1; }));
    TakeShown();
    AnswerBox(win::IDOK);
    AnswerBox(win::IDCANCEL);
    win::PostMessage(Hwnd(), win::WM_CLOSE, kCloseAfterAsking, 0);
    ASSERT_TRUE(WaitForBox(L"要退出么？").has_value());
    auto second = WaitForBox(L"还有文件正在传输，确认退出？");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->title, L"提示");
    EXPECT_TRUE(WindowAlive());
    EXPECT_TRUE(Window().SignedIn());
    EXPECT_EQ(Window().m_pListOfFileUpload->GetCount(), 1);
    gate->Release();
    ASSERT_TRUE(PumpUntil(
        [&] { return Window().m_pListOfFileUpload->GetCount() == 0 && Window().m_nWaitDepth == 0; }));
    // With no row left, only the first question comes.
    TakeShown();
    AnswerBox(win::IDCANCEL);
    win::PostMessage(Hwnd(), win::WM_CLOSE, kCloseAfterAsking, 0);
    ASSERT_TRUE(WaitForBox(L"要退出么？").has_value());
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(TakeShown().empty());
    EXPECT_TRUE(WindowAlive());
}

}  // namespace
}  // namespace skydesktest
