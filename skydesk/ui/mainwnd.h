#pragma once
// CMainWnd: the one window of Skydesk. A skinned window whose pages (sign-in, the main page with
// its seven tabs, the update download) are pages of one tab layout, TabOfMainWnd.
//
// Files: the frame (creation, control lookup, closing, sign-out, notification routing) is
// mainwnd.cpp; the menus and their commands mainmenus.cpp; the entry of the result messages of
// the client manager's jobs, with the frame's own (start-up, tray, sign-out), resultdispatch.cpp.
// Each page keeps its handlers in a file of its own, named in its section below: its
// notifications and the results of its jobs side by side. It adds its own members and methods to
// its section only.
//
// Threads: everything here runs on the window's thread. A job reports with SendMessage, so while
// a handler of HandleCustomMessage runs, the job that sent the message waits and the manager's
// records it wrote can be read. A text in a result message's lParam is valid during the call only.
// Every device index that arrives in a message or a control's tag is checked against the
// manager's device list (CClientManager::DeviceAt) before it is used: the list may have been
// emptied or refilled since the job took it.
//
// Jobs are started with StartJob on the JobList their declaration in clientmanager.h names; a job
// that fills a list started on any other list would overlap its neighbours.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/dui/button.h"
#include "platform/dui/container.h"
#include "platform/dui/control.h"
#include "platform/dui/dialogbuilder.h"
#include "platform/dui/edit.h"
#include "platform/dui/horizontallayout.h"
#include "platform/dui/label.h"
#include "platform/dui/list.h"
#include "platform/dui/option.h"
#include "platform/dui/progress.h"
#include "platform/dui/tablayout.h"
#include "platform/dui/tilelayout.h"
#include "platform/dui/treeview.h"
#include "platform/dui/windowimplbase.h"
#include "platform/dui/wndshadow.h"
#include "platform/gui/tray.h"
#include "skydesk/service/clientmanager.h"
#include "skydesk/service/memberthread.h"
#include "skydesk/service/notifyinfo.h"

class CMainWnd : public dui::WindowImplBase {
public:
    CMainWnd();
    ~CMainWnd() override;

    // The window class, and the skin: "MainWnd.xml" from the compiled-in archive registered as
    // resource kSkinResourceId.
    static constexpr int kSkinResourceId = 105;
    static constexpr const wchar_t* kWindowTitle = L"Talvena云手机";

    // Null before "windowinit" and when the manager could not be made.
    CClientManager* Manager() const { return m_pClientManager.get(); }
    bool SignedIn() const { return m_bLogin; }
    // True once the start-up job has reported that it is done (the user record is reset).
    bool StartupDone() const { return m_bStartupDone; }
    // True while the tray icon exists (the desktop may have no tray at all).
    bool TrayIconShown() const { return m_bTrayIcon; }

protected:
    std::wstring GetWindowClassName() const override { return L"CMainWnd"; }
    void InitWindow() override;
    std::wstring GetSkinFolder() override { return L""; }
    std::wstring GetSkinFile() override { return L"MainWnd.xml"; }
    dui::UILIB_RESOURCETYPE GetResourceType() const override { return dui::UILIB_ZIPRESOURCE; }
    int GetResourceID() const override { return kSkinResourceId; }
    dui::LRESULT OnClose(unsigned uMsg, dui::WPARAM wParam, dui::LPARAM lParam, bool& bHandled) override;
    dui::LRESULT HandleCustomMessage(unsigned uMsg, dui::WPARAM wParam, dui::LPARAM lParam,
                                     bool& bHandled) override;
    // Makes the client manager for the window at "windowinit"; a failure (a throw, or none made)
    // ends the program with its box.
    virtual std::unique_ptr<CClientManager> NewClientManager();

public:
    void Notify(dui::TNotifyUI& msg) override;

    // ===== Frame — mainwnd.cpp, mainmenus.cpp, resultdispatch.cpp ================================
    // Looks up every named control of the skins; false when one is missing or of another kind.
    bool FindControls();
    void OnWindowInit();
    // After the start-up job reported that the user record is reset: the remembered sign-in.
    void RestoreRememberedLogin();
    // The sign-out: viewers closed, session ended, tray icon removed, lists emptied, sign-in page.
    void Logout();
    void ShowSettingsMenu();
    void ShowAdbMenu();
    // index: the device the popup is for, -1 for every checked device.
    void ShowMoveToGroupMenu(int index);
    void OnCommand(unsigned id);
    // The permission check of direct connect, then the connect job (device index).
    void StartAdbConnect(int index);

    // Helpers the pages share.
    // Starts a job of the manager on a thread of its own; false when it could not be started. The
    // window keeps its handle, so that the manager outlives it (FinishJobs).
    bool StartJob(MemberOperation operation, intptr_t argument = 0, JobList list = JobList::None);
    // For jobs the manager starts itself (StartAdbConnect, StartSaveDeviceGroups).
    void TrackJob(const win::ThreadHandle& job);
    // Once the window is gone: waits a bounded time for the jobs still running (their reports to
    // the destroyed window return at once) and frees the manager only when none is left; a job
    // that still runs (a viewer launch lives as long as its viewer) keeps it until the process ends.
    void FinishJobs();
    // True while a job the window started has not ended.
    bool JobsRunning();
    // The window-wide busy cursor while a job the user waits for runs.
    void BeginWait();
    void EndWait();
    void EndAllWaits();
    // The text a result message carries in its lParam; a null text counts as empty.
    static const wchar_t* ResultText(dui::LPARAM lParam) {
        const auto* text = reinterpret_cast<const wchar_t*>(lParam);
        return text != nullptr ? text : L"";
    }
    // The manager's login state (UserInfo::m_nLoginState) as the sign-in and sign-out jobs leave it.
    static constexpr int32_t kLoginStateSignedIn = 1;
    static constexpr int32_t kLoginStateSignedOut = 2;
    // A box on this window: the text, title "错误", OK.
    void ErrorBox(const std::wstring& text);
    // The expired session "-1000" asks the user to sign in again and shows the sign-in page; any
    // other text is shown in the error box. A null text counts as empty.
    void SessionRule(const wchar_t* text);
    // The box "请重新登陆！", shown once per ended session: not again until a sign-in succeeds.
    // Neither is shown once the user has signed out: a job of the left session refused late has
    // nothing to ask of a user who is on the sign-in page already.
    void TellSessionEnded();
    // Adds the tray icon (once, when the user signs in) and removes it.
    void AddTrayIcon();
    void RemoveTrayIcon();
    // The data folder (with its trailing "/") and the cookie file.
    static std::string DataFolder();

private:
    // The start-up job's results: the update's download, then the outcome (resultdispatch.cpp).
    void OnDownloadProgress(int percent);
    void OnStartupResult(dui::WPARAM code, const wchar_t* text);

public:
    // The control as the class of the kind asked for (COptionUI for "Option", CProgressUI for
    // "Progress" …), or null when the control is null or of another kind: a skin that made a named
    // control another kind of control is not misread. Every page casts controls through this.
    template <class T>
    static T* ControlAs(dui::CControlUI* control, const wchar_t* kind) {
        return control == nullptr ? nullptr : static_cast<T*>(control->GetInterface(kind));
    }
    // A named control of device `index`'s row in TileOfDevice (built now if it was not yet); null
    // when the device has no row.
    dui::CControlUI* DeviceRowControl(int index, const wchar_t* name);

public:
    // --- Frame state ---
    dui::CWndShadow m_shadow;
    std::unique_ptr<CClientManager> m_pClientManager;
    win::NOTIFYICONDATA m_nid;
    bool m_bLogin = false;
    // The name the window's session was signed in with: a sign-in after the session ended under
    // another name does not take the ended session's lists over.
    std::wstring m_sSessionName;
    bool m_bTrayIcon = false;
    bool m_bStartupDone = false;
    bool m_bControlsFound = false;
    // Inside Logout's waits: the results of the session's jobs are dropped.
    bool m_bSigningOut = false;
    // The user has been asked to sign in again since the last sign-in (TellSessionEnded).
    bool m_bSessionEndTold = false;
    // The notification sub-tab shown (kNoticeTab…).
    int m_nNotifyTab = kNoticeTabUser;
    // The device the move-to-group popup was opened for; -1: every checked device.
    int m_nMenuDevice = -1;
    // Its id: the list may be read again while the popup is open.
    std::wstring m_sMenuDeviceId;
    // The ids of the groups the move-to-group popup offered, in the order of its entries.
    std::vector<std::string> m_menuGroupIds;
    // The device group shown; 0: all devices, k: group k - 1 of the manager's groups.
    int m_nCurGroup = 0;
    // The avatar file chosen on the account page.
    std::wstring m_sAvatarPath;
    // The device the ADB menu was opened for.
    int m_nAdbDevice = -1;
    // Its id: the list may be read again while the menu is open.
    std::wstring m_sAdbDeviceId;
    // The kind of app list shown (the app market page's kinds).
    int appKind = 0;
    // Jobs started and not yet seen ended.
    std::vector<win::ThreadHandle> m_jobs;
    // The wait cursor's depth: it ends when every BeginWait has had its EndWait.
    int m_nWaitDepth = 0;

    // --- Named controls, looked up once by FindControls ---
    // MainWnd.xml
    dui::CTabLayoutUI* m_pTabOfMainWnd = nullptr;
    dui::CLabelUI* m_pLabOfUpdate = nullptr;
    dui::CButtonUI* m_pBtnOfSetting = nullptr;
    // SignTab.xml
    dui::CTabLayoutUI* m_pTabOfSign = nullptr;
    dui::CEditUI* m_pEditOfLoginName = nullptr;
    dui::CEditUI* m_pEditOfLoginPwd = nullptr;
    dui::CHorizontalLayoutUI* m_pHLayoutOfCaptcha = nullptr;
    dui::CEditUI* m_pEditOfSigninCaptcha = nullptr;
    dui::CButtonUI* m_pBtnOfSigninCaptcha = nullptr;
    dui::COptionUI* m_pCBoxOfRememberPwd = nullptr;
    dui::COptionUI* m_pCBoxOfAutoLogin = nullptr;
    dui::CButtonUI* m_pBtnOfLogin = nullptr;
    dui::CLabelUI* m_pLabOfSignupNotify = nullptr;
    dui::CControlUI* m_pCtrlOfSignupName = nullptr;
    dui::CControlUI* m_pCtrlOfSignupPwd = nullptr;
    dui::CControlUI* m_pCtrlOfSignupRePwd = nullptr;
    dui::CControlUI* m_pCtrlOfPicCaptcha = nullptr;
    dui::CControlUI* m_pCtrlOfPhoneNum = nullptr;
    dui::CControlUI* m_pCtrlOfSmsCaptcha = nullptr;
    dui::CEditUI* m_pEditOfSignupName = nullptr;
    dui::CEditUI* m_pEditOfSignupPwd = nullptr;
    dui::CEditUI* m_pEditOfSignupRePwd = nullptr;
    dui::CEditUI* m_pEditOfPicCaptcha = nullptr;
    dui::CButtonUI* m_pBtnOfPicCaptcha = nullptr;
    dui::CRichEditUI* m_pEditOfPhoneNum = nullptr;
    dui::CRichEditUI* m_pEditOfSmsCaptcha = nullptr;
    dui::CButtonUI* m_pBtnOfSmsCaptcha = nullptr;
    dui::CEditUI* m_pEditOfInvitation = nullptr;
    dui::COptionUI* m_pCBoxOfAgree = nullptr;
    dui::CButtonUI* m_pBtnOfSignup = nullptr;
    // MainTab.xml
    dui::COptionUI* m_pOptOfNotify = nullptr;
    dui::COptionUI* m_pOptOfSetting = nullptr;
    dui::COptionUI* m_pOptOfAppTab = nullptr;
    dui::CControlUI* m_pConOfUserICON = nullptr;
    dui::CLabelUI* m_pLabOfUserNameInMainTab = nullptr;
    dui::CLabelUI* m_pLabOfBalanceInMainTab = nullptr;
    dui::COptionUI* m_pOptOfDevice = nullptr;
    dui::COptionUI* m_pOptOfCharge = nullptr;
    dui::COptionUI* m_pOptOfBuy = nullptr;
    dui::CTabLayoutUI* m_pTabOfMain = nullptr;
    dui::CTabLayoutUI* m_pTabOfNotify = nullptr;
    dui::COptionUI* m_pOptOfUserNotify = nullptr;
    dui::COptionUI* m_pOptOfSysNotify = nullptr;
    dui::COptionUI* m_pOptOfActNotify = nullptr;
    dui::CListUI* m_pListOfNotify = nullptr;
    dui::CListUI* m_pListOfDeviceGroupSel = nullptr;
    // AccountTab.xml
    dui::CEditUI* m_pEditOfNickName = nullptr;
    dui::CButtonUI* m_pBtnOfFileSel = nullptr;
    dui::CLabelUI* m_pLabOfBalance = nullptr;
    dui::CEditUI* m_pEditOfOldPwd = nullptr;
    dui::CEditUI* m_pEditOfNewPwd = nullptr;
    dui::CEditUI* m_pEditOfVerifyPwd = nullptr;
    dui::CButtonUI* m_pBtnOfChangePwd = nullptr;
    // SettingTab.xml
    dui::COptionUI* m_pCBoxOfOnStartUp = nullptr;
    dui::COptionUI* m_pCBoxOfAutologin = nullptr;
    dui::COptionUI* m_pCBoxOfMinToTray = nullptr;
    dui::COptionUI* m_pCBoxOfCheckStatus = nullptr;
    // DeviceTab.xml
    dui::CHorizontalLayoutUI* m_pHorLayoutOfSearch = nullptr;
    dui::COptionUI* m_pOptOfAllDevice = nullptr;
    dui::COptionUI* m_pOptOfDeviceSearch = nullptr;
    dui::COptionUI* m_pOptOfExtDevice = nullptr;
    dui::COptionUI* m_pOptOfOfflineDevice = nullptr;
    dui::CTabLayoutUI* m_pTabOfDevice = nullptr;
    dui::CTabLayoutUI* m_pTabOfDeviceShown = nullptr;
    dui::CProgressUI* m_pProOfUpdata = nullptr;
    dui::COptionUI* m_pCBoxOfBatOpt = nullptr;
    dui::CHorizontalLayoutUI* m_pHLayOfBatOpt = nullptr;
    dui::COptionUI* m_pCBoxOfSelAll = nullptr;
    dui::CListUI* m_pListOfDeviceGroup = nullptr;
    dui::CButtonUI* m_pBtnOfRefreshDeviceList = nullptr;
    dui::CButtonUI* m_pBtnOfAllDisplay = nullptr;
    dui::CTreeViewUI* m_pTreeViewOfDevice = nullptr;
    dui::CTreeNodeUI* m_pTreeRootNodeOfDevice = nullptr;
    dui::CProgressUI* m_pProOfBatUpload = nullptr;
    dui::CRichEditUI* m_pEditOfSearch = nullptr;
    dui::CButtonUI* m_pBtnOfAddGroup = nullptr;
    dui::CTileLayoutUI* m_pTileOfDevice = nullptr;
    // BuyTab.xml
    dui::CEditUI* m_pEditOfInvitationCode = nullptr;
    dui::CTabLayoutUI* m_pTabOfBuy = nullptr;
    dui::CTabLayoutUI* m_pTabOfGoods = nullptr;
    dui::CLabelUI* m_pLabOfBalanceCharge = nullptr;
    dui::CTileLayoutUI* m_pTileOfCharge = nullptr;
    dui::CTileLayoutUI* m_pTileOfMembership = nullptr;
    dui::CTileLayoutUI* m_pTileOfPrice = nullptr;
    dui::CTileLayoutUI* m_pTileOfCoupon = nullptr;
    dui::CTileLayoutUI* m_pTileOfDeviceCharge = nullptr;
    dui::CTileLayoutUI* m_pTileOfDevicePrice = nullptr;
    dui::CTileLayoutUI* m_pTileOfDeviceCoupon = nullptr;
    dui::CRichEditUI* m_pEditOfBuyCount = nullptr;
    dui::CLabelUI* m_pLabOfPayment = nullptr;
    dui::CButtonUI* m_pBtnOfPay = nullptr;
    dui::CControlUI* m_pCtrlOfQRCode = nullptr;
    dui::CTabLayoutUI* m_pTabOfRcord = nullptr;
    dui::CListUI* m_pListOfOrder = nullptr;
    // AppTab.xml
    dui::COptionUI* m_pOptOfHot = nullptr;
    dui::COptionUI* m_pOptOfSearch = nullptr;
    dui::CProgressUI* m_pProOfAppRefresh = nullptr;
    dui::CTabLayoutUI* m_pTabOfAppList = nullptr;
    dui::CTabLayoutUI* m_pTabOfSubTypeAppList = nullptr;
    dui::CTileLayoutUI* m_pTileOfGame = nullptr;
    dui::CTileLayoutUI* m_pTileOfLetterTag = nullptr;
    dui::CListUI* m_pListOfGameTile = nullptr;
    dui::CListUI* m_pListOfSelectedDevice = nullptr;
    dui::CListUI* m_pListOfSelectedApp = nullptr;
    dui::CProgressUI* m_pProOfUploadLocalApp = nullptr;
    dui::CHorizontalLayoutUI* m_pHorLayoutOfAppSearch = nullptr;
    dui::CRichEditUI* m_pEditOfAppSearch = nullptr;
    dui::CButtonUI* m_pBtnOfAppRefresh = nullptr;
    dui::CButtonUI* m_pBtnOfDelLocalApp = nullptr;
    // DownLoadTab.xml
    dui::CProgressUI* m_pProOfDownload = nullptr;
    dui::CLabelUI* m_pLabOfDownload = nullptr;
    // FileTab.xml
    dui::CListUI* m_pListOfFile = nullptr;
    dui::CProgressUI* m_pProOfAllFileSize = nullptr;
    dui::CLabelUI* m_pLabOfAllFileSize = nullptr;
    dui::CListUI* m_pListOfSelectedDeviceFile = nullptr;
    dui::CTabLayoutUI* m_pTabOfFileList = nullptr;
    dui::CProgressUI* m_pProOfUploadLocalFile = nullptr;
    dui::CLabelUI* m_pLabOfDevSelCount = nullptr;
    dui::CListUI* m_pListOfFileUpload = nullptr;
    dui::COptionUI* m_pOptOfMyFiles = nullptr;
    dui::COptionUI* m_pOptOfFilesUpload = nullptr;

    // Page handlers called by Notify with the notification, its type and its sender's name; a
    // handler sets `handled` when it consumed the notification. HandleCustomMessage hands the
    // result messages of each page's jobs to that page's result handler, named in its section.

    // ===== Sign-in page — signpage.cpp ===========================================================
    void OnSignTabNotify(dui::TNotifyUI& msg, const std::wstring& type, const std::wstring& name,
                         bool& handled);
    // Signs in with the two sign-in boxes; nothing while a sign-in runs ("登录" is off meanwhile),
    // nor before the start-up job is done (the boxes and "登录" are off until then).
    void Login();
    void SetLoginRunning(bool running);
    bool m_bLoginRunning = false;
    // The start-up job runs: the two sign-in boxes and "登录" are off until it reports that it is
    // done (or could not be started).
    void SetStartupRunning(bool running);
    bool m_bStartupRunning = false;
    // The results of the sign-in jobs: WM_API_CAPTCHA, WM_API_LOGIN_READY, WM_API_LOGIN and
    // WM_API_AGENT_LOGIN.
    void OnSignInPageResults(unsigned uMsg, dui::WPARAM code, dui::LPARAM lParam);
    // WM_API_LOGIN; the outcome is the manager's login state.
    void OnLoginResult(const wchar_t* text);
    // The remembered sign-in of "config.ini": the name and the protected password, or nothing.
    void RememberLogin(const std::wstring& name, const std::wstring& password);
    void ForgetLogin();
    // ===== end of sign-in page ===================================================================

    // ===== Sign-up page — signuppage.cpp =========================================================
    // The sign-up form's notifications (from OnSignTabNotify); true when one was handled.
    bool OnSignupNotify(dui::TNotifyUI& msg, const std::wstring& type, const std::wstring& name);
    // The checks of the form's boxes as the user leaves them (the phone number also as it is typed).
    void CheckSignupName();
    void CheckSignupPwd();
    void CheckPicCaptcha();
    void CheckPhoneNum(const std::wstring& phone);
    // Registers the filled form; nothing while a registration runs ("注册" is off meanwhile).
    void Signup();
    void SetSignupRunning(bool running);
    bool m_bSignupRunning = false;
    // A new local captcha on BtnOfPicCaptcha.
    void ShowPicCaptcha();
    // One second of the SMS code's countdown (timer kTimerSmsCountdown of BtnOfSmsCaptcha).
    void OnSmsCountdownTick();
    // The sign-up record emptied for a new visit of the form (all but the invitation code and
    // the countdown), except the values of a check or an SMS code still running.
    void ResetSignupRecord();
    // The form after a registration: its boxes, verdicts and record emptied, its countdown ended.
    void ClearSignupForm();
    // The results of the sign-up jobs: WM_API_REGISTER, the name, phone and SMS-code checks
    // (WM_API_NAME_CHECKED, WM_API_PHONE_CHECKED, WM_API_SMS_CHECKED) and WM_API_SMS_SENT. True
    // when the message counts as handled, which only the name check's does.
    bool OnSignupPageResults(unsigned uMsg, dui::WPARAM code, dui::LPARAM lParam);
    // ===== end of sign-up page ===================================================================

    // ===== Account page — accountpage.cpp ========================================================
    void OnAccountTabNotify(dui::TNotifyUI& msg, const std::wstring& type, const std::wstring& name,
                            bool& handled);
    // Starts GetUserInfo (no wait cursor).
    void RequestUserInfo();
    // The results of the profile jobs: WM_API_USER_INFO and WM_API_USER_UPDATED.
    void OnAccountPageResults(unsigned uMsg, dui::WPARAM code, dui::LPARAM lParam);
    // WM_API_USER_INFO.
    void OnUserInfoResult(dui::WPARAM code, const wchar_t* text);
    // Fills the page, the menu column and the buy page's invitation code from the user record.
    void ShowUserInfo();
    // Sends the password change; nothing while one runs ("修改" is off meanwhile).
    void SubmitPasswordChange();
    void SetPasswordChangeRunning(bool running);
    bool m_bPasswordChangeRunning = false;
    // The password change and the nickname saves both fail with kUserUpdateFailed: a failure is
    // the password change's only when no save is on its way. Otherwise "修改" waits for the
    // password change's job to end (timer kTimerPasswordChangeEnd of BtnOfChangePwd).
    win::ThreadHandle m_passwordChangeJob;
    std::vector<win::ThreadHandle> m_nicknameSaveJobs;
    void OnPasswordChangeMaybeFailed();
    // WM_API_USER_UPDATED kPasswordChanged: the remembered sign-in of this user takes the new
    // password.
    void OnPasswordChanged();
    // The page as it is before a sign-in: no picture chosen, the default avatar, no name, no
    // points, no typed password.
    void ResetAccountPage();
    // ===== end of account page ===================================================================

    // ===== Main menu and settings page — menupage.cpp ============================================
    void OnMainTabNotify(dui::TNotifyUI& msg, const std::wstring& type, const std::wstring& name,
                         bool& handled);
    void OnSettingTabNotify(dui::TNotifyUI& msg, const std::wstring& type, const std::wstring& name,
                            bool& handled);
    // A menu option was selected: what its page loads, then the page.
    void OnMenuSelected(const std::wstring& option, int page);
    // ===== end of main menu and settings page ====================================================

    // ===== Device page — devicepage.cpp ==========================================================
    void OnDeviceTabNotify(dui::TNotifyUI& msg, const std::wstring& type, const std::wstring& name,
                           bool& handled);
    // The results of the device jobs: WM_API_DEVICES, WM_API_PLAY, WM_API_REBOOT and the uploads
    // to devices (WM_API_DEVICE_UPLOAD, WM_API_DEVICE_UPLOAD_PROGRESS). A result that names a device
    // the list no longer holds is dropped; a read of the list put off meanwhile is made once the
    // last device job has ended.
    void OnDevicePageResults(unsigned uMsg, dui::WPARAM code, dui::LPARAM lParam);
    // WM_API_DEVICES, WM_API_PLAY and WM_API_REBOOT (lParam as the job sent it).
    void OnDevicesResult(dui::WPARAM code, dui::LPARAM lParam);
    void OnPlayResult(dui::WPARAM code, dui::LPARAM lParam);
    void OnRebootResult(dui::WPARAM code, dui::LPARAM lParam);
    // Shows the rows of a group entry: 0 all devices, k group k - 1.
    void ShowGroupDevices(int entry);
    // Reads the device list again, unless a viewer is open or a device job that reports by index
    // is under way (the new list would give its index to another device): the box says why.
    void RefreshDeviceList();
    // No viewer is open, no device job reports by index and no read of the list runs.
    bool DeviceListCanRefresh() const;
    // Where a device index comes from: a row's tag, or a look-up in the manager's list just now.
    enum class IndexFrom { Row, List };
    // While the list being read has not replaced the list the index came from: tells the user to
    // wait for it and answers true (the caller starts no job with the index).
    bool RefuseWhileListRead(IndexFrom from);
    // A read the user did not ask for: made now when the list can be read, otherwise the list is
    // marked stale and read once the last viewer or device job has ended. Shows no box.
    void RefreshDeviceListWhenFree();
    // The main menu's group list, then the rows of the group entry shown.
    void BuildGroupList();
    // The rows of the devices whose name holds the text (ASCII letters in either case).
    void SearchDevices(const std::wstring& text);
    void ShowOfflineDevices();
    void ShowExpiredDevices();
    // Builds the row of device `index` at the end of the grid, its `position`-th row; a row past
    // those in view gets its place now and is built when it scrolls into view (devicerowslot.h).
    // False when the list holds no such device or the grid took no row.
    bool BuildDeviceRows(int index, int position);
    void RenameDevice(int index);
    // Player for one device; Tilewall for the checked devices (the device first; -1: list order).
    void OpenDevice(int index);
    void OpenDevices(int index);
    // The device's row is busy until the job reports the device running again.
    void StartReboot(int index);
    void StartReset(int index);
    // A file to one device (name checked first) or to every checked device.
    void UploadToDevice(int index);
    void UploadToSelectedDevices();
    // The page as it is before a sign-in: group 0, no rows, no job waited for.
    void ResetDevicePage();
    // True while a job that will report a device index runs: a launch from its click to its end,
    // a group launch until it starts, a reboot or reset, an upload, a screenshot.
    bool DeviceJobsInFlight() const;

private:
    dui::CControlUI* DeviceRow(int index);
    dui::CControlUI* RowPart(dui::CControlUI* row, const wchar_t* name);
    // A copy of the record of the device a row's control is tagged with.
    std::optional<DeviceInfo> DeviceOfSender(const dui::CControlUI* sender) const;
    bool BatchMode() const;
    void ShowSelectedFilter();
    void ShowRows(const std::function<bool(const DeviceInfo&)>& shown);
    void ClearDeviceRows();
    // Sets the device's row under the list's lock; false when the list holds no such device.
    bool SetDeviceRow(int index, int row);
    // How many rows a list builds at once: those the grid shows at its size and a little more.
    int RowsInView() const;
    // A row made from the template, not yet placed; null when the template cannot be built.
    dui::CControlUI* NewDeviceRow();
    // The row's texts, tags and state from the device's record.
    void FillDeviceRow(int index, dui::CControlUI* row);
    static void SetFilterDot(dui::COptionUI* option, bool on);
    std::wstring GroupNameOf(const DeviceInfo& device) const;
    // How many groups the list holds now, read under the groups' lock.
    int GroupCount() const;
    void ReloadRowPicture(int index);
    void ShowRowDetail(int index, int page);
    void SwitchBatchMode(bool on);
    void SelectAllRows(bool on);
    bool SelectOnly(int index);
    // The indexes of the checked devices, in list order, read under the list's lock.
    std::vector<int> SelectedDeviceIndexes() const;
    void ShowBuyPage(int goodsPage);
    void RenewSelectedDevices();
    void OnPlayBoxChanged(dui::COptionUI* box);
    void UnselectPlayBox(int index);
    void EndPlayWait(intptr_t argument);
    void BeginDeviceRename(dui::CControlUI* toggle);
    void EndDeviceRename(dui::CControlUI* edit);
    void StartScreenshot(int index, dui::CControlUI* button);
    static void StepSpinner(dui::CControlUI* button);
    void StartRestart(int index, MemberOperation job);
    // Marks the device busy or not under the list's lock; false when the list holds no such device.
    bool SetDeviceBusy(int index, bool busy);

public:
    // The list job runs (its wait cursor is on).
    bool m_bListRefreshing = false;
    // The manager's m_nDeviceListsRead when the list job started.
    uint64_t m_nDeviceListsAtRefresh = 0;
    // The groups were read while viewers ran: the list is read again once they have ended.
    bool m_bDeviceListStale = false;
    // Set when the group list's selection has shown the rows.
    bool m_bGroupSelShown = false;
    // check_status as the rows being built read it.
    bool m_bRowCheckStatus = false;
    // Player launches from the click to their end, by device index; the wait cursors the launches
    // hold, by the lParam their result carries.
    std::set<int> m_playLaunches;
    std::map<intptr_t, int> m_playWaits;
    // A Tilewall launch between its click and its start (or failure), and its argument.
    bool m_bGroupLaunchPending = false;
    intptr_t m_nGroupLaunchArgument = -1;
    // Devices whose screenshot job runs.
    std::set<int> m_screenshotJobs;
    // Builds the device rows: the row template is read and parsed once, each row built from it.
    dui::CDialogBuilder m_deviceRowBuilder;
    // Of the list shown last, how many rows were built with it (RowsInView).
    int m_nRowsBuiltAtOnce = 0;
    // ===== end of device page ====================================================================

    // ===== Group editor — groupeditor.cpp ========================================================
    // The editor's notifications; false for any other.
    bool OnGroupEditorNotify(dui::TNotifyUI& msg, const std::wstring& type, const std::wstring& name);
    // The editor's rows from the manager's groups, and the row that adds one.
    void BuildGroupEditor();
    void AddGroup();
    // Renames group `index` to `typed`, the name the user confirmed; a name another group has is
    // refused in a box and `edit`, the row's name, is emptied.
    bool RenameGroup(int index, const std::wstring& typed, dui::CControlUI* edit);
    void DeleteGroup(int index);
    // Saves the groups as they are now (saves run in the order they were started).
    void SaveGroups();
    // WM_API_GROUPS_SAVED.
    void OnGroupsSaved(dui::WPARAM code, const wchar_t* text);
    // The groups may be changed once the session has read them from the service: each save
    // replaces the service's groups with the editor's, so before that read (or after it failed) a
    // change would take the user's groups away. Both add buttons follow it, and an editor opened
    // before the read shows the groups read.
    bool GroupsReadThisSession() const;
    void ShowGroupsChangeable();

private:
    void EndGroupRename(dui::CControlUI* edit, int index);

public:
    // ===== end of group editor ===================================================================

    // ===== Buy page — buypage.cpp ================================================================
    void OnBuyTabNotify(dui::TNotifyUI& msg, const std::wstring& type, const std::wstring& name,
                        bool& handled);
    // Starts GetBuyList (no wait cursor): the plans on sale.
    void RequestBuyList();
    // The plan of the plan row shown as chosen (its index in m_vecPlansShown); 0 when none is.
    int ChosenPlanRow();
    // The results of the shop jobs: WM_API_RECHARGE_ARGS, WM_API_BUY_LIST, WM_API_COUPONS,
    // WM_API_RECORDS and WM_API_ORDER.
    void OnBuyPageResults(unsigned uMsg, dui::WPARAM code, dui::LPARAM lParam);
    // The goods rows from the manager's lists (kRechargeArgsRead, kBuyListRead, kCouponsRead).
    void BuildChargeRows();
    void BuildMemberRows();
    void BuildCouponRows();
    // The price rows of plan `plan` of m_vecPlansShown.
    void BuildPriceRows(int plan);
    // The renewal rows: the checked devices of the device list (the argument is not used: the
    // checked flags decide), their plan and its prices.
    void BuildRenewRows(int index);
    // The records list from m_vecOrders (kRecordsRead).
    void BuildRecordRows();
    // The total of the goods shown, in LabOfPayment (and the quantity in EditOfBuyCount).
    void UpdateTotal();
    // Places the order of the goods page shown, paid the given way (kFeeBy…). Nothing while an
    // order runs: the pay buttons stay disabled until its result.
    void StartPay(int32_t feeType);
    // Asks once for the state of the order (no wait cursor); never two questions at a time.
    void StartOrderQuery();
    // WM_API_ORDER.
    void OnOrderResult(dui::WPARAM code, const wchar_t* text);
    // The points records and the payment orders: wait cursor until WM_API_RECORDS.
    void RequestPointRecords();
    void RequestOrderRecords();
    // The sign-out: nothing of the ended session's user stays on the buy page (records, the devices
    // to renew, the points shown, the payment code), and the page is back on its goods.
    void ResetBuyPage();

    // The goods page the user is on (kGoods…, windowmessages.h); decides the total's form.
    int m_nGoodsPage = 0;
    // The chosen plan (index in m_vecPlansShown) or offer (index in m_vecOffersShown).
    int m_nChosenOffer = 0;
    // The offers with their minimum and the plans the goods rows were built from: the page's own
    // copies of the manager's lists, taken on kRechargeArgsRead and kBuyListRead while the job that
    // read them waits.
    // A later load empties and refills the manager's lists on its thread while the user may still
    // choose from the rows shown.
    std::vector<RechargeOption> m_vecOffersShown;
    int32_t m_nRechargeMinShown = 0;
    std::vector<RechargeOption> m_vecPlansShown;
    // The coupon boxes of TileOfCoupon, in row order.
    std::vector<dui::COptionUI*> m_vecCouponBoxes;
    // The custom amount's entry, made with the offer rows; null before.
    dui::CEditUI* m_pEditOfDefCharge = nullptr;
    // A scan or web payment is not asked about once and forgotten: while its QR page or its web
    // payment is open, the order's state is asked again every kOrderQueryMs until it is paid,
    // fails, or the user leaves the page. The timer runs on TabOfBuy.
    enum class OrderWatch { None, QrCode, WebPage };
    static constexpr win::UINT kTimerOrderQuery = 1236;
    static constexpr win::UINT kOrderQueryMs = 5000;
    OrderWatch m_orderWatch = OrderWatch::None;
    bool m_bOrderRunning = false;       // CreateOrder started, its result not yet here
    bool m_bOrderQueryRunning = false;  // QueryOrder started, its result not yet here
    bool m_bUpdatingTotal = false;      // UpdateTotal writes the quantity, which comes back

private:
    dui::CControlUI* AddBuyRow(dui::CContainerUI* tile, const wchar_t* skinFile);
    void FitTileHeight(dui::CTileLayoutUI* tile);
    void FillPriceRows(dui::CTileLayoutUI* tile, const wchar_t* skinFile, const wchar_t* optionName,
                       size_t plan);
    double CustomUnitPrice(int64_t amount) const;
    void OnCustomAmountChanged();
    void OnQuantityChanged();
    void OnCustomAmountLeft();
    void OnChargeOfferChosen(dui::CControlUI* row);
    void OnCustomChargeChosen();
    void OnPlanChosen(dui::CControlUI* row);
    void OnPriceChosen(dui::CControlUI* row);
    // The new devices' page shown again: the order's plan, days and price as its rows show them.
    void ChooseShownPlanAndPrice();
    void OnCouponChosen(dui::COptionUI* box);
    void OnRenewDeviceChanged(dui::COptionUI* box);
    void SetPayButtonsEnabled(bool enabled);
    void WatchOrder(OrderWatch watch);
    void StopOrderQueries();
    bool OrderPageOpen() const;
    void OnOrderQueryTimer();

public:
    // ===== end of buy page =======================================================================

    // ===== Notices page — notifypage.cpp =========================================================
    // Starts the refresh of the three message lists (no job list: a refresh started while one
    // runs is skipped).
    void PollMessages();
    // Draws the unread dots and fills ListOfNotify with one of the manager's message lists.
    void BuildNotifyList(const std::vector<NotifyInfo>& list);
    // WM_API_MESSAGES.
    void OnMessagesResult(dui::WPARAM code, const wchar_t* text);
    // The sub-tabs of the page: the notices (messages of type 2), the system messages (type 1),
    // the activity news (type 3).
    static constexpr int kNoticeTabUser = 0;
    static constexpr int kNoticeTabSystem = 1;
    static constexpr int kNoticeTabActivity = 2;
    // The message list of a sub-tab; a copy, taken under the lists' lock.
    std::vector<NotifyInfo> NoticesOfTab(int tab) const;
    // ===== end of notices page ===================================================================

    // ===== App market page — apppage.cpp =========================================================
    void OnAppTabNotify(dui::TNotifyUI& msg, const std::wstring& type, const std::wstring& name,
                        bool& handled);
    // The list of kinds mine, hot and search, and the grouped tiles of apps and games.
    void BuildAppIcons();
    void BuildAppTiles();
    // The tags of a main category.
    void BuildAppTags(int mainCategory);
    // The right-hand column: the selected devices and the apps of the install list.
    void BuildInstallList();
    // The results of the catalogue, install and APK upload jobs: WM_API_APPS, WM_API_INSTALL,
    // WM_API_APK_UPLOAD and WM_API_INSTALL_LIST.
    void OnAppPageResults(unsigned uMsg, dui::WPARAM code, dui::LPARAM lParam);
    // InstallApps started, its result not yet here: a second "确认安装" meanwhile sends nothing.
    bool m_bInstallRunning = false;
    // Starts the catalogue sync, the refresh button disabled and turning until the sync's end, so
    // that one sync runs at a time. The first sign-in of the window calls it once.
    void RefreshApps();
    // Selects the hot apps and loads their list, also when the option is still selected from an
    // earlier session (selecting it again would load nothing). The sign-in calls it.
    void ShowHotApps();
    // Why the last sync could not read the app list; empty when it could. An empty list shows it
    // in place of "没有找到相关应用".
    std::wstring m_sAppListFailure;
    // Catalogue syncs started and not yet ended. The refresh stays off while any runs: a sync
    // started beside another stamps its rows anew, and the one that ends last deletes the
    // other's. A sign-out does not wait for a sync, so the next session's may start beside it.
    int m_nAppSyncsRunning = 0;
    // The sub-categories of a main category (1 apps, 112 games): the tag bar.
    void LoadAppCategory(intptr_t mainCategory);
    // The query of appKind: with a category id for the kinds apps and games, with the text for a
    // search; nothing for another kind.
    void LoadAppList(intptr_t category = 0, const std::wstring* searchText = nullptr);
    // Puts the app into the install list (ticked) or takes it out, with the wait cursor.
    void ToggleInstallListApp(int32_t appId, bool ticked);
    // The upload button: an APK from the computer for the selected devices.
    void UploadLocalApp();
    // A row, tile or tag made from its skin template (the pages' "…Element.xml"); null when the
    // skin lacks it.
    dui::CControlUI* MakeRow(const wchar_t* templateFile);
    // The icon file of an app in the data folder; it exists only once the sync has fetched it.
    static std::wstring AppIconPath(int32_t appId);
    // The links to the service's web site under the app market and the cloud disk.
    void ShowSiteLinks();

private:
    void ShowAppKind(int kind, int listPage, bool showDelete);
    void OnAppsResult(dui::WPARAM code, dui::LPARAM lParam);
    dui::CControlUI* MakeAppTile(const AppInfo& app);
    // Writes an app into a tile of "GameIconElement.xml" that is in no window (its tick changes
    // without a notification); false when the tile lacks a part.
    bool FillAppTile(dui::CControlUI* tile, const AppInfo& app);
    // A tile of the icon list that holds nothing of the mouse or the keyboard: not hot, pushed,
    // captured, focused or under the mouse. Only such a tile is filled anew for another list.
    bool QuietAppTile(dui::CControlUI* tile) const;

public:
    // ===== end of app market page ================================================================

    // ===== Cloud disk page — filepage.cpp ========================================================
    void OnFileTabNotify(dui::TNotifyUI& msg, const std::wstring& type, const std::wstring& name,
                         bool& handled);
    // Shows the wait cursor and starts the cloud file list.
    void RequestFileList();
    // The file rows, the page that shows them, and the space used of the 500 MB.
    void BuildFileRows();
    // The device picker: a row per device, ticked as the device is selected; then the count.
    void BuildFileDeviceRows();
    void UpdateDeviceSelCount();
    // The upload button: quota, the file, the same file still uploading, the name rule, then a
    // row in the upload list and its job.
    void UploadToCloudWithRow();
    // Deletes one file by its name, or the ticked files (an empty name); no question first.
    void DeleteFiles(const std::wstring& name);
    // A copy of the manager's cloud files, taken under their lock.
    std::vector<CloudFile> CloudFiles() const;
    // The results of the cloud disk's jobs: the uploads (WM_API_CLOUD_UPLOAD,
    // WM_API_CLOUD_UPLOAD_PROGRESS) and WM_API_FILES.
    void OnFilePageResults(unsigned uMsg, dui::WPARAM code, dui::LPARAM lParam);
    // PushFileToDevices started, its result not yet here: a second push meanwhile sends nothing.
    bool m_bPushRunning = false;
    // At sign-out: the rows of the uploads still running leave the upload list, which the next
    // user sees; each is kept until its job reports its end, since the job names its row.
    void LeaveUploadRows();

private:
    void OnCloudUploadProgress(dui::CControlUI* row, dui::LPARAM percent);
    // Rows of uploads of an ended session, out of ListOfFileUpload, whose jobs still run.
    std::vector<std::unique_ptr<dui::CControlUI>> m_leftUploadRows;
    void OnFilesResult(dui::WPARAM code, const wchar_t* text);

public:
    // ===== end of cloud disk page ================================================================
};
