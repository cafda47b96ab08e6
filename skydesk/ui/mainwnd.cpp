// The frame of the main window: creation, the lookup of the named controls, "windowinit", the
// remembered sign-in, closing and hiding, the sign-out, the tray icon and the routing of the
// toolkit's notifications to the pages.

#include "skydesk/ui/mainwnd.h"

#include <algorithm>
#include <exception>

#include "platform/base/clock.h"
#include "platform/base/folders.h"
#include "platform/base/profile.h"
#include "platform/dui/text.h"
#include "platform/gfx/imagecodec.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/shellopen.h"
#include "platform/win/message.h"
#include "platform/win/thread.h"
#include "platform/win/window.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/cookiejar.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/settings.h"
#include "skydesk/ui/rememberedlogin.h"
#include "skydesk/ui/skydeskpaths.h"
#include "skydesk/ui/windowmessages.h"

namespace {

// How long the end of the program waits for the jobs still running. A transfer ends within its
// time-out once the window is gone, so this is generous.
constexpr int64_t kJobsAtExitMs = 15000;

// The version the sign-in page and the menu column show. It is the product's name for this
// release, not the build's number (which the update check sends).
constexpr const wchar_t* kVersionText = L"V1.0.2.3";

// The shadow the window gets once its skin is built.
constexpr int kShadowSize = 6;
constexpr unsigned kShadowDarkness = 50;

// The tray icon: one icon, id 0, with a welcome balloon of one second.
constexpr win::UINT kTrayIconId = 0;
constexpr win::UINT kTrayBalloonMs = 1000;
constexpr const wchar_t* kTrayIconImage = L"img/logo.png";

// Looks up a named control of the kind the frame uses it as; null when it is missing or of
// another kind (a page skin that made it another control would otherwise be misread).
template <typename T>
bool FindNamed(dui::CPaintManagerUI& pm, T*& out, const wchar_t* name, const wchar_t* kind) {
    out = CMainWnd::ControlAs<T>(pm.FindControl(name), kind);
    if (out == nullptr) DebugLogW(L"FindControls: %ls missing\n", name);
    return out != nullptr;
}

}  // namespace

CMainWnd::CMainWnd() = default;

CMainWnd::~CMainWnd() = default;

std::string CMainWnd::DataFolder() {
    return SkydeskPaths::DataFolder();
}

void CMainWnd::InitWindow() {
    // Dropped files stay refused until the device page switches dropping on; this platform has no
    // elevated message filter to open for them.
    m_bControlsFound = FindControls();
    if (!m_bControlsFound) {
        win::MessageBox(m_hWnd, L"初始化界面控件句柄失败！", L"初始化错误", win::MB_OK);
        win::PostQuitMessage(0);
        return;
    }
    m_shadow.Create(m_hWnd);
    m_shadow.SetSize(kShadowSize);
    m_shadow.SetPosition(0, 0);
    m_shadow.SetDarkness(kShadowDarkness);
}

bool CMainWnd::FindControls() {
    dui::CPaintManagerUI& pm = m_pm;
    bool ok = true;
    auto find = [&](auto*& out, const wchar_t* name, const wchar_t* kind) {
        ok &= FindNamed(pm, out, name, kind);
    };
    // MainWnd.xml
    find(m_pTabOfMainWnd, L"TabOfMainWnd", L"TabLayout");
    find(m_pLabOfUpdate, L"LabOfUpdate", L"Label");
    find(m_pBtnOfSetting, L"BtnOfSetting", L"Button");
    // SignTab.xml
    find(m_pTabOfSign, L"TabOfSign", L"TabLayout");
    find(m_pEditOfLoginName, L"EditOfLoginName", L"Edit");
    find(m_pEditOfLoginPwd, L"EditOfLoginPwd", L"Edit");
    find(m_pHLayoutOfCaptcha, L"HLayoutOfCaptcha", L"HorizontalLayout");
    find(m_pEditOfSigninCaptcha, L"EditOfSigninCaptcha", L"Edit");
    find(m_pBtnOfSigninCaptcha, L"BtnOfSigninCaptcha", L"Button");
    find(m_pCBoxOfRememberPwd, L"CBoxOfRememberPwd", L"Option");
    find(m_pCBoxOfAutoLogin, L"CBoxOfAutoLogin", L"Option");
    find(m_pBtnOfLogin, L"BtnOfLogin", L"Button");
    find(m_pLabOfSignupNotify, L"LabOfSignupNotify", L"Label");
    find(m_pCtrlOfSignupName, L"CtrlOfSignupName", L"Control");
    find(m_pCtrlOfSignupPwd, L"CtrlOfSignupPwd", L"Control");
    find(m_pCtrlOfSignupRePwd, L"CtrlOfSignupRePwd", L"Control");
    find(m_pCtrlOfPicCaptcha, L"CtrlOfPicCaptcha", L"Control");
    find(m_pCtrlOfPhoneNum, L"CtrlOfPhoneNum", L"Control");
    find(m_pCtrlOfSmsCaptcha, L"CtrlOfSmsCaptcha", L"Control");
    find(m_pEditOfSignupName, L"EditOfSignupName", L"Edit");
    find(m_pEditOfSignupPwd, L"EditOfSignupPwd", L"Edit");
    find(m_pEditOfSignupRePwd, L"EditOfSignupRePwd", L"Edit");
    find(m_pEditOfPicCaptcha, L"EditOfPicCaptcha", L"Edit");
    find(m_pBtnOfPicCaptcha, L"BtnOfPicCaptcha", L"Button");
    find(m_pEditOfPhoneNum, L"EditOfPhoneNum", L"RichEdit");
    find(m_pEditOfSmsCaptcha, L"EditOfSmsCaptcha", L"RichEdit");
    find(m_pBtnOfSmsCaptcha, L"BtnOfSmsCaptcha", L"Button");
    find(m_pEditOfInvitation, L"EditOfInvitation", L"Edit");
    find(m_pCBoxOfAgree, L"CBoxOfAgree", L"Option");
    find(m_pBtnOfSignup, L"BtnOfSignup", L"Button");
    // MainTab.xml
    find(m_pOptOfNotify, L"OptOfNotify", L"Option");
    find(m_pOptOfSetting, L"OptOfSetting", L"Option");
    find(m_pOptOfAppTab, L"OptOfAppTab", L"Option");
    find(m_pConOfUserICON, L"ConOfUserICON", L"Control");
    find(m_pLabOfUserNameInMainTab, L"LabOfUserNameInMainTab", L"Label");
    find(m_pLabOfBalanceInMainTab, L"LabOfBalanceInMainTab", L"Label");
    find(m_pOptOfDevice, L"OptOfDevice", L"Option");
    find(m_pOptOfCharge, L"OptOfCharge", L"Option");
    find(m_pOptOfBuy, L"OptOfBuy", L"Option");
    find(m_pTabOfMain, L"TabOfMain", L"TabLayout");
    find(m_pTabOfNotify, L"TabOfNotify", L"TabLayout");
    find(m_pOptOfUserNotify, L"OptOfUserNotify", L"Option");
    find(m_pOptOfSysNotify, L"OptOfSysNotify", L"Option");
    find(m_pOptOfActNotify, L"OptOfActNotify", L"Option");
    find(m_pListOfNotify, L"ListOfNotify", L"List");
    find(m_pListOfDeviceGroupSel, L"ListOfDeviceGroupSel", L"List");
    // AccountTab.xml
    find(m_pEditOfNickName, L"EditOfNickName", L"Edit");
    find(m_pBtnOfFileSel, L"BtnOfFileSel", L"Button");
    find(m_pLabOfBalance, L"LabOfBalance", L"Label");
    find(m_pEditOfOldPwd, L"EditOfOldPwd", L"Edit");
    find(m_pEditOfNewPwd, L"EditOfNewPwd", L"Edit");
    find(m_pEditOfVerifyPwd, L"EditOfVerifyPwd", L"Edit");
    find(m_pBtnOfChangePwd, L"BtnOfChangePwd", L"Button");
    // SettingTab.xml
    find(m_pCBoxOfOnStartUp, L"CBoxOfOnStartUp", L"Option");
    find(m_pCBoxOfAutologin, L"CBoxOfAutologin", L"Option");
    find(m_pCBoxOfMinToTray, L"CBoxOfMinToTray", L"Option");
    find(m_pCBoxOfCheckStatus, L"CBoxOfCheckStatus", L"Option");
    // DeviceTab.xml
    find(m_pHorLayoutOfSearch, L"HorLayoutOfSearch", L"HorizontalLayout");
    find(m_pOptOfAllDevice, L"OptOfAllDevice", L"Option");
    find(m_pOptOfDeviceSearch, L"OptOfDeviceSearch", L"Option");
    find(m_pOptOfExtDevice, L"OptOfExtDevice", L"Option");
    find(m_pOptOfOfflineDevice, L"OptOfOfflineDevice", L"Option");
    find(m_pTabOfDevice, L"TabOfDevice", L"TabLayout");
    find(m_pTabOfDeviceShown, L"TabOfDeviceShown", L"TabLayout");
    find(m_pProOfUpdata, L"ProOfUpdata", L"Progress");
    find(m_pCBoxOfBatOpt, L"CBoxOfBatOpt", L"Option");
    find(m_pHLayOfBatOpt, L"HLayOfBatOpt", L"HorizontalLayout");
    find(m_pCBoxOfSelAll, L"CBoxOfSelAll", L"Option");
    find(m_pListOfDeviceGroup, L"ListOfDeviceGroup", L"List");
    find(m_pBtnOfRefreshDeviceList, L"BtnOfRefreshDeviceList", L"Button");
    find(m_pBtnOfAllDisplay, L"BtnOfAllDisplay", L"Button");
    find(m_pTreeViewOfDevice, L"TreeViewOfDevice", L"TreeView");
    find(m_pTreeRootNodeOfDevice, L"TreeRootNodeOfDevice", L"TreeNode");
    find(m_pProOfBatUpload, L"ProOfBatUpload", L"Progress");
    find(m_pEditOfSearch, L"EditOfSearch", L"RichEdit");
    find(m_pBtnOfAddGroup, L"BtnOfAddGroup", L"Button");
    find(m_pTileOfDevice, L"TileOfDevice", L"TileLayout");
    // BuyTab.xml
    find(m_pEditOfInvitationCode, L"EditOfInvitationCode", L"Edit");
    find(m_pTabOfBuy, L"TabOfBuy", L"TabLayout");
    find(m_pTabOfGoods, L"TabOfGoods", L"TabLayout");
    find(m_pLabOfBalanceCharge, L"LabOfBalanceCharge", L"Label");
    find(m_pTileOfCharge, L"TileOfCharge", L"TileLayout");
    find(m_pTileOfMembership, L"TileOfMembership", L"TileLayout");
    find(m_pTileOfPrice, L"TileOfPrice", L"TileLayout");
    find(m_pTileOfCoupon, L"TileOfCoupon", L"TileLayout");
    find(m_pTileOfDeviceCharge, L"TileOfDeviceCharge", L"TileLayout");
    find(m_pTileOfDevicePrice, L"TileOfDevicePrice", L"TileLayout");
    find(m_pTileOfDeviceCoupon, L"TileOfDeviceCoupon", L"TileLayout");
    find(m_pEditOfBuyCount, L"EditOfBuyCount", L"RichEdit");
    find(m_pLabOfPayment, L"LabOfPayment", L"Label");
    find(m_pBtnOfPay, L"BtnOfPay", L"Button");
    find(m_pCtrlOfQRCode, L"CtrlOfQRCode", L"Control");
    find(m_pTabOfRcord, L"TabOfRcord", L"TabLayout");
    find(m_pListOfOrder, L"ListOfOrder", L"List");
    // AppTab.xml
    find(m_pOptOfHot, L"OptOfHot", L"Option");
    find(m_pOptOfSearch, L"OptOfSearch", L"Option");
    find(m_pProOfAppRefresh, L"ProOfAppRefresh", L"Progress");
    find(m_pTabOfAppList, L"TabOfAppList", L"TabLayout");
    find(m_pTabOfSubTypeAppList, L"TabOfSubTypeAppList", L"TabLayout");
    find(m_pTileOfGame, L"TileOfGame", L"TileLayout");
    find(m_pTileOfLetterTag, L"TileOfLetterTag", L"TileLayout");
    find(m_pListOfGameTile, L"ListOfGameTile", L"List");
    find(m_pListOfSelectedDevice, L"ListOfSelectedDevice", L"List");
    find(m_pListOfSelectedApp, L"ListOfSelectedApp", L"List");
    find(m_pProOfUploadLocalApp, L"ProOfUploadLocalApp", L"Progress");
    find(m_pHorLayoutOfAppSearch, L"HorLayoutOfAppSearch", L"HorizontalLayout");
    find(m_pEditOfAppSearch, L"EditOfAppSearch", L"RichEdit");
    find(m_pBtnOfAppRefresh, L"BtnOfAppRefresh", L"Button");
    find(m_pBtnOfDelLocalApp, L"BtnOfDelLocalApp", L"Button");
    // DownLoadTab.xml
    find(m_pProOfDownload, L"ProOfDownload", L"Progress");
    find(m_pLabOfDownload, L"LabOfDownload", L"Label");
    // FileTab.xml
    find(m_pListOfFile, L"ListOfFile", L"List");
    find(m_pProOfAllFileSize, L"ProOfAllFileSize", L"Progress");
    find(m_pLabOfAllFileSize, L"LabOfAllFileSize", L"Label");
    find(m_pListOfSelectedDeviceFile, L"ListOfSelectedDeviceFile", L"List");
    find(m_pTabOfFileList, L"TabOfFileList", L"TabLayout");
    find(m_pProOfUploadLocalFile, L"ProOfUploadLocalFile", L"Progress");
    find(m_pLabOfDevSelCount, L"LabOfDevSelCount", L"Label");
    find(m_pListOfFileUpload, L"ListOfFileUpload", L"List");
    find(m_pOptOfMyFiles, L"OptOfMyFiles", L"Option");
    find(m_pOptOfFilesUpload, L"OptOfFilesUpload", L"Option");
    if (!ok) return false;

    // These report every change of their text.
    for (dui::CRichEditUI* edit :
         {m_pEditOfPhoneNum, m_pEditOfSmsCaptcha, m_pEditOfSearch, m_pEditOfBuyCount, m_pEditOfAppSearch}) {
        edit->SetEventMask(edit->GetEventMask() | dui::ENM_CHANGE);
    }
    for (const wchar_t* name : {L"TextOfSignVer", L"TextOfMainVer"}) {
        if (dui::CControlUI* text = m_pm.FindControl(name)) text->SetText(kVersionText);
    }
    return true;
}

std::unique_ptr<CClientManager> CMainWnd::NewClientManager() {
    return std::make_unique<CClientManager>(m_hWnd);
}

void CMainWnd::OnWindowInit() {
    // A window whose skin lacks a control is on its way out: nothing is started for it.
    if (m_pClientManager || !m_bControlsFound) return;
    // No exception leaves the window's thread: a manager that cannot be made ends the program
    // with its box, as a skin without its controls does.
    try {
        m_pClientManager = NewClientManager();
    } catch (const std::exception& error) {
        DebugLogA("CClientManager: %s\n", error.what());
    }
    if (!m_pClientManager) {
        win::MessageBox(m_hWnd, L"创建客户端管理器失败！", L"初始化错误", win::MB_OK);
        win::PostQuitMessage(0);
        return;
    }
    // No session has read the groups yet.
    ShowGroupsChangeable();
    // The start-up job resets the user record and then puts the remembered sign-in into the boxes:
    // a sign-in before it is done would have its state reset under it, and what the user typed
    // would be replaced.
    SetStartupRunning(true);
    BeginWait();
    if (!StartJob(&CClientManager::StartupWorker)) {
        EndWait();
        SetStartupRunning(false);
    }
    m_pBtnOfLogin->SetFocus();
}

void CMainWnd::RestoreRememberedLogin() {
    const std::string config = SkydeskPaths::ConfigFile();
    if (platform::GetPrivateProfileInt("Login", "remember_pwd", 0, config) == 0) return;
    // The name is read as the original reads it: at most 259 bytes.
    std::string name = platform::GetPrivateProfileString("Login", "name", "", config);
    if (name.size() > 259) name.resize(259);
    std::optional<std::wstring> password =
        UnprotectPassword(platform::GetPrivateProfileString("Login", "pwd", "", config));
    UserInfo& user = m_pClientManager->m_userInfo;
    user.m_sLoginName = AnsiToWString(name);
    user.m_sPassword = password.value_or(L"");
    m_pEditOfLoginName->SetText(user.m_sLoginName);
    m_pEditOfLoginPwd->SetText(user.m_sPassword);
    m_pCBoxOfRememberPwd->Selected(true);
    if (platform::GetPrivateProfileInt("Login", "auto_login", 0, config) != 0) Login();
}

dui::LRESULT CMainWnd::OnClose(unsigned, dui::WPARAM wParam, dui::LPARAM, bool& bHandled) {
    // bHandled = false lets the window close; true keeps it.
    bHandled = false;
    if (m_pTabOfMainWnd == nullptr || (m_pTabOfMainWnd->GetCurSel() == kPageSignIn && !m_bLogin)) return 0;
    const std::string config = SkydeskPaths::ConfigFile();
    // Hidden only to a tray icon that exists: without it the window could never be brought back.
    if (wParam != kCloseAfterAsking && wParam != kCloseWithoutAsking && m_bTrayIcon &&
        platform::GetPrivateProfileInt("Login", "hide_inwin", 1, config) != 0) {
        win::ShowWindow(m_hWnd, win::SW_HIDE);
        bHandled = true;
        return 0;
    }
    const win::UINT question = win::MB_OKCANCEL | win::MB_ICONWARNING;
    if (wParam != kCloseWithoutAsking &&
        win::MessageBox(m_hWnd, L"要退出么？", L"提示", question) != win::IDOK) {
        bHandled = true;
        return 0;
    }
    if (m_pListOfFileUpload->GetCount() > 0 &&
        win::MessageBox(m_hWnd, L"还有文件正在传输，确认退出？", L"提示", question) != win::IDOK) {
        bHandled = true;
        return 0;
    }
    Logout();
    return 0;
}

void CMainWnd::Logout() {
    CClientManager* manager = m_pClientManager.get();
    if (manager == nullptr) return;
    // Viewers are asked to close with a posted WM_CLOSE: a viewer that does not answer must not
    // hold this window up.
    for (win::HWND viewer : manager->OpenViewers()) win::PostMessage(viewer, win::WM_CLOSE, 0, 0);
    if (win::HWND wall = manager->m_hTilewall.exchange(nullptr)) win::PostMessage(wall, win::WM_CLOSE, 0, 0);

    if (dui::CControlUI* root = m_pm.GetRoot()) m_pm.KillTimer(root, kTimerPollMessages);
    // A payment still asked about is the ended session's: the next user's session must not ask.
    StopOrderQueries();

    // Jobs still running report while the waits below serve them; the dispatch drops what they
    // report about the session being ended (HandleCustomMessage).
    m_bSigningOut = true;
    if (manager->m_userInfo.m_nLoginState != kLoginStateSignedOut) {
        BeginWait();
        win::ThreadHandle job = StartMemberThread(manager, &CClientManager::UserLogout, 0);
        TrackJob(job);
        // The job reports with SendMessage: the wait serves it, and every other job's report.
        if (job.Valid()) win::MsgWaitForThread(job, win::INFINITE);
        EndWait();
    }

    RemoveTrayIcon();
    // No request of the ended session writes the file back, even when the sign-out was not sent.
    CookieJar::EndSession(SkydeskPaths::CookieFile());

    // adb may take its time to stop; the window does not wait for it.
    CClientManager::StartAdbKillServer();

    m_bLogin = false;
    if (m_pTabOfMainWnd) m_pTabOfMainWnd->SelectItem(kPageSignIn);

    // The lists are emptied by a job that waits for the jobs of each list started before it; the
    // wait serves their reports.
    win::ThreadHandle clear = StartMemberThread(manager, &CClientManager::ClearLists, 0);
    TrackJob(clear);
    if (clear.Valid()) win::MsgWaitForThread(clear, win::INFINITE);
    m_bSigningOut = false;
    // A sign-in whose result the sign-out dropped has ended with it.
    if (m_bLoginRunning) SetLoginRunning(false);
    if (m_bSignupRunning) SetSignupRunning(false);
    // So has an install or a push whose result it dropped, and an order or a question about a
    // payment: the next user's pay buttons are on and their payments are asked about.
    m_bInstallRunning = false;
    m_bPushRunning = false;
    if (m_bOrderRunning) {
        m_bOrderRunning = false;
        SetPayButtonsEnabled(true);
    }
    m_bOrderQueryRunning = false;
    ResetDevicePage();
    // The next user sees no name, points or picture of this one, and sends no picture it chose.
    ResetAccountPage();
    // Nor their records, devices to renew, points or payment code on the buy page, which the next
    // user sees before their own device list takes them to the device page, or when it fails.
    ResetBuyPage();
    // The notices' rows and red dots go with the emptied lists, even when the next user's first
    // poll fails.
    BuildNotifyList(NoticesOfTab(m_nNotifyTab));
    // The cloud disk's rows and quota go with the emptied list: the next user sees none of them,
    // even when their own list does not come; so do the rows of its uploads still running.
    BuildFileRows();
    LeaveUploadRows();
    // The waits of the results dropped above end with the session.
    EndAllWaits();
}

void CMainWnd::Notify(dui::TNotifyUI& msg) {
    dui::CControlUI* sender = msg.pSender;
    const std::wstring noName;
    const std::wstring& name = sender ? sender->GetName() : noName;
    const std::wstring& userData = sender ? sender->GetUserData() : noName;
    DebugLogW(L"%ls-%llu-%ls:%ls\n", userData.c_str(),
              static_cast<unsigned long long>(sender ? sender->GetTag() : 0), name.c_str(),
              msg.sType.c_str());

    if (msg.sType == dui::DUI_MSGTYPE_WINDOWINIT) {
        OnWindowInit();
        return;
    }
    using Handler = void (CMainWnd::*)(dui::TNotifyUI&, const std::wstring&, const std::wstring&, bool&);
    static const std::pair<const wchar_t*, Handler> kPages[] = {
        {L"SignTab", &CMainWnd::OnSignTabNotify}, {L"AccountTab", &CMainWnd::OnAccountTabNotify},
        {L"MainTab", &CMainWnd::OnMainTabNotify}, {L"DeviceTab", &CMainWnd::OnDeviceTabNotify},
        {L"BuyTab", &CMainWnd::OnBuyTabNotify},   {L"SettingTab", &CMainWnd::OnSettingTabNotify},
        {L"AppTab", &CMainWnd::OnAppTabNotify},   {L"FileTab", &CMainWnd::OnFileTabNotify},
    };
    // The handlers need the manager; before "windowinit" made it there is nothing to handle.
    if (m_pClientManager) {
        for (const auto& [page, handler] : kPages) {
            if (userData != page) continue;
            bool handled = false;
            (this->*handler)(msg, msg.sType, name, handled);
            if (handled) return;
            break;
        }
    }
    if (msg.sType == dui::DUI_MSGTYPE_CLICK && name == L"BtnOfHelp") {
        win::ShellExecute(m_hWnd, L"open", Utf8ToWString(ServiceBaseUrl()) + L"/help.html");
        return;
    }
    if (msg.sType == dui::DUI_MSGTYPE_TIMER && msg.wParam == kTimerPollMessages && m_pClientManager)
        PollMessages();
    if (msg.sType == dui::DUI_MSGTYPE_LINK && sender != nullptr) {
        if (auto* text = ControlAs<dui::CTextUI>(sender, L"Text")) {
            if (const std::wstring* link = text->GetLinkContent(0)) {
                // The link goes to the system's opener as the original hands it over: in code page
                // 936, which only web addresses survive.
                win::ShellExecute(m_hWnd, L"open", AnsiToWString(WStringToString(*link)));
            }
        }
        return;
    }
    dui::WindowImplBase::Notify(msg);
}

bool CMainWnd::StartJob(MemberOperation operation, intptr_t argument, JobList list) {
    if (!m_pClientManager) return false;
    win::ThreadHandle job = StartMemberThread(m_pClientManager.get(), operation, argument, list);
    TrackJob(job);
    return job.Valid();
}

void CMainWnd::TrackJob(const win::ThreadHandle& job) {
    if (!job.Valid()) return;
    std::erase_if(m_jobs, [](const win::ThreadHandle& old) {
        return win::WaitForThread(old, 0) == win::WAIT_OBJECT_0;
    });
    m_jobs.push_back(job);
}

bool CMainWnd::JobsRunning() {
    std::erase_if(m_jobs, [](const win::ThreadHandle& job) {
        return win::WaitForThread(job, 0) == win::WAIT_OBJECT_0;
    });
    return !m_jobs.empty();
}

void CMainWnd::FinishJobs() {
    const int64_t deadline = platform::SteadyMs() + kJobsAtExitMs;
    bool running = false;
    for (const win::ThreadHandle& job : m_jobs) {
        const int64_t left = std::max<int64_t>(0, deadline - platform::SteadyMs());
        running |= win::WaitForThread(job, static_cast<win::DWORD>(left)) != win::WAIT_OBJECT_0;
    }
    m_jobs.clear();
    if (running) {
        DebugLogA("FinishJobs: a job still runs; the client manager stays until the process ends\n");
        [[maybe_unused]] CClientManager* kept = m_pClientManager.release();
        return;
    }
    m_pClientManager.reset();
}

void CMainWnd::BeginWait() {
    // The window's own busy cursor: the mouse moving over the controls does not take it away.
    if (m_nWaitDepth++ == 0) m_pm.SetBusyCursor(true);
}

void CMainWnd::EndWait() {
    if (m_nWaitDepth == 0) return;
    if (--m_nWaitDepth == 0) m_pm.SetBusyCursor(false);
}

void CMainWnd::EndAllWaits() {
    if (m_nWaitDepth == 0) return;
    m_nWaitDepth = 1;
    EndWait();
}

void CMainWnd::ErrorBox(const std::wstring& text) {
    win::MessageBox(m_hWnd, text, L"错误", win::MB_OK);
}

void CMainWnd::SessionRule(const wchar_t* text) {
    const std::wstring message = text ? text : L"";
    if (message == L"-1000") {
        // A job of a session the user has signed out of, refused after the sign-out: the user is on
        // the sign-in page already and is asked nothing.
        if (!m_bLogin) return;
        // Nor is the user who has signed in again since the job started: their session goes on.
        if (m_pClientManager && m_pClientManager->RefusesALeftSession(text)) return;
        TellSessionEnded();
        if (m_pTabOfMainWnd) m_pTabOfMainWnd->SelectItem(kPageSignIn);
        return;
    }
    ErrorBox(message);
}

void CMainWnd::TellSessionEnded() {
    // Every job running when the session ended is refused the same way, and its result comes in
    // while the first box is up: the user is asked to sign in again once per session.
    if (m_bSessionEndTold || !m_bLogin) return;
    m_bSessionEndTold = true;
    win::MessageBox(m_hWnd, kTextSignInAgain, L"错误", win::MB_OK);
}

void CMainWnd::AddTrayIcon() {
    if (m_bTrayIcon) return;
    m_nid = win::NOTIFYICONDATA{};
    m_nid.hWnd = m_hWnd;
    m_nid.uID = kTrayIconId;
    m_nid.uFlags = win::NIF_MESSAGE | win::NIF_ICON | win::NIF_TIP | win::NIF_INFO;
    m_nid.uCallbackMessage = WM_TRAY_NOTIFY;
    std::vector<unsigned char> bytes;
    if (dui::CPaintManagerUI::LoadResourceFile(kTrayIconImage, bytes)) {
        m_nid.hIcon = platform::DecodeImage(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
    }
    m_nid.szTip = kWindowTitle;
    m_nid.szInfo = L"欢迎使用！";
    m_nid.szInfoTitle = L"提示";
    m_nid.dwInfoFlags = win::NIIF_INFO;
    m_nid.uTimeout = kTrayBalloonMs;
    m_bTrayIcon = win::Shell_NotifyIcon(win::NIM_ADD, &m_nid);
}

void CMainWnd::RemoveTrayIcon() {
    if (!m_bTrayIcon) return;
    win::Shell_NotifyIcon(win::NIM_DELETE, &m_nid);
    m_bTrayIcon = false;
}
