// The window's messages that the toolkit does not handle itself: menu commands, the tray icon and
// the result messages of the client manager's jobs, each handed to the page that shows it.
//
// A job waits in SendMessage while its message is handled, so the manager's records can be read
// here; the lParam text lives on the job's stack and is read during the call only. A result can
// arrive after the sign-out emptied the lists or after a refresh replaced them: every device index
// and every list row a message names is checked before it is used, and a stale one is dropped.

#include <string>

#include "platform/dui/list.h"
#include "platform/gui/messagebox.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/apiresult.h"
#include "skydesk/service/helpers.h"
#include "skydesk/ui/mainwnd.h"
#include "skydesk/ui/windowmessages.h"

namespace {

const wchar_t* TextOf(dui::LPARAM lParam) {
    const auto* text = reinterpret_cast<const wchar_t*>(lParam);
    return text != nullptr ? text : L"";
}

// The app catalogue sync's progress.
constexpr dui::WPARAM kAppsSyncProgress = 1255;
// The kinds of app list whose results are icon tiles (mine, hot, search); the others (apps,
// games) are grouped tiles under tags.
bool IconKind(int kind) {
    return kind == 0 || kind == 1 || kind == 4;
}
constexpr int kAppKindSearch = 4;
// The empty app list's own text, when the catalogue was read.
constexpr const wchar_t* kTextNoAppsFound = L"没有找到相关应用";

// The sign-out ends the session and empties its lists while it serves the reports of the jobs
// still running. What those report belongs to the session being ended: it is dropped, rather than
// shown as a page or a box the user can no longer act on. The sign-out's own result goes through,
// and so do the start-up job's (an update belongs to the program, not to the session), the menus
// and the tray icon.
bool BelongsToTheSession(unsigned uMsg) {
    switch (uMsg) {
        case win::WM_COMMAND:
        case win::WM_DROPFILES:
        case WM_TRAY_NOTIFY:
        case WM_API_STARTUP:
        case WM_API_LOGOUT:
            return false;
        default:
            return true;
    }
}

// The results after which a device job that reports by index may have ended.
bool EndsADeviceJob(unsigned uMsg) {
    return uMsg == WM_API_PLAY || uMsg == WM_API_REBOOT || uMsg == WM_API_DEVICE_UPLOAD ||
           uMsg == WM_API_DEVICES;
}

constexpr const wchar_t* kImageOk = L"img/ok_15.png";
constexpr const wchar_t* kImageError = L"img/error_15.png";

}  // namespace

void CMainWnd::OnDownloadProgress(int percent) {
    m_pProOfDownload->SetValue(percent);
    m_pLabOfDownload->SetText(L"已完成更新 " + std::to_wstring(percent) + L"% ...");
}

void CMainWnd::OnStartupResult(dui::WPARAM code, const wchar_t* text) {
    switch (code) {
        case kStartupDone:
            m_bStartupDone = true;
            RestoreRememberedLogin();
            break;
        case kStartupUpToDate:
            break;
        case kStartupDatabaseFailed:
        case kStartupInstallerStarted:
            win::PostQuitMessage(0);
            break;
        case kStartupUpdateFound:
            m_pTabOfMainWnd->SelectItem(kPageDownload);
            break;
        case kStartupUpdateFailed:
            ErrorBox(text);
            m_pTabOfMainWnd->SelectItem(kPageSignIn);
            break;
        default:
            ErrorBox(text);
            break;
    }
}

void CMainWnd::OnCloudUploadProgress(dui::CControlUI* row, dui::LPARAM percent) {
    // The row is a control of ListOfFileUpload the job was given; it is used only while the list
    // still holds it.
    if (row == nullptr || m_pListOfFileUpload->GetItemIndex(row) < 0) return;
    if (percent == kUploadRowDone) {
        m_pListOfFileUpload->Remove(row);
        return;
    }
    if (auto* bar =
            ControlAs<dui::CProgressUI>(m_pm.FindSubControlByName(row, L"ProOfFileUpload"), L"Progress"))
        bar->SetValue(static_cast<int>(percent));
    if (dui::CControlUI* label = m_pm.FindSubControlByName(row, L"LabOfFileUploadProcess")) {
        label->SetText(percent == 100 ? std::wstring(L"正在处理文件...")
                                      : L"已上传：" + std::to_wstring(percent) + L"%");
    }
}

void CMainWnd::OnAppsResult(dui::WPARAM code, dui::LPARAM lParam) {
    switch (code) {
        case kAppsSyncProgress:
            m_pProOfAppRefresh->SetValue(static_cast<int>(lParam));
            break;
        case kAppsListed:
            m_pProOfAppRefresh->SetValue(0);
            if (IconKind(appKind)) {
                BuildAppIcons();
            } else {
                BuildAppTiles();
            }
            break;
        case kAppTagsListed:
            BuildAppTags(static_cast<int>(lParam));
            break;
        case kAppsNone: {
            // An empty list says that nothing matched, unless the catalogue could not be read.
            const std::wstring said =
                m_sAppListFailure.empty() ? std::wstring(kTextNoAppsFound) : m_sAppListFailure;
            if (IconKind(appKind)) {
                if (dui::CControlUI* empty = m_pTabOfAppList->GetItemAt(2)) empty->SetText(said);
                m_pTabOfAppList->SelectItem(2);
                if (appKind == kAppKindSearch) m_pEditOfAppSearch->SetFocus();
            } else {
                if (dui::CControlUI* empty = m_pTabOfSubTypeAppList->GetItemAt(1)) empty->SetText(said);
                m_pTabOfSubTypeAppList->SelectItem(1);
            }
            break;
        }
        case kAppsSyncFailed: {
            const std::wstring message = TextOf(lParam);
            const bool ended = message == AnsiToWString(kSessionExpired);
            m_sAppListFailure = ended ? std::wstring(kTextSignInAgain) : message;
            if (ended) SessionRule(message.c_str());
            break;
        }
        case kAppsSynced:
            m_pm.KillTimer(m_pBtnOfAppRefresh, kTimerAppSpinner);
            m_pBtnOfAppRefresh->SetEnabled(true);
            StartJob(&CClientManager::RequeryApps, 0, JobList::AppCatalogue);
            break;
        default:
            break;
    }
}

void CMainWnd::OnFilesResult(dui::WPARAM code, const wchar_t* text) {
    switch (code) {
        case kFilesListed:
            BuildFileRows();
            break;
        case kFilesDeleted:
            RequestFileList();
            break;
        case kApkPushSent:
            win::MessageBox(m_hWnd, L"安装命令已成功发出，请在云手机中查看安装进度！", L"提示", win::MB_OK);
            break;
        case kFilePushSent:
            win::MessageBox(m_hWnd, L"文件推送命令已成功发出，请在云手机/sdcard/file目录中查看文件！",
                            L"提示", win::MB_OK);
            break;
        case kFilesListFailed:
        case kFilesDeleteFailed:
        case kApkPushFailed:
        case kFilePushFailed:
            // A push with no file ticked fails with an empty text and shows nothing; any other
            // failure says what went wrong.
            if (text[0] != L'\0') SessionRule(text);
            break;
        default:
            break;
    }
}

dui::LRESULT CMainWnd::HandleCustomMessage(unsigned uMsg, dui::WPARAM wParam, dui::LPARAM lParam,
                                           bool& bHandled) {
    bHandled = false;
    CClientManager* manager = m_pClientManager.get();
    // Results only come from the manager's jobs; before it exists nothing is theirs.
    if (manager == nullptr && uMsg != win::WM_COMMAND) return 0;
    if (m_bSigningOut && BelongsToTheSession(uMsg)) return 0;
    const wchar_t* text = TextOf(lParam);
    switch (uMsg) {
        case win::WM_COMMAND:
            OnCommand(static_cast<unsigned>(wParam & 0xFFFF));
            break;
        case win::WM_DROPFILES:
            break;
        case WM_API_STARTUP:
            // Progress comes many times during the download; the cursor ends at the first message.
            EndWait();
            if (wParam == kStartupUpdateProgress) {
                OnDownloadProgress(static_cast<int>(lParam));
            } else {
                OnStartupResult(wParam, text);
            }
            break;
        case WM_TRAY_NOTIFY:
            if (lParam == win::WM_LBUTTONUP || lParam == win::WM_LBUTTONDBLCLK) {
                win::ShowWindow(m_hWnd, win::SW_SHOW);
            } else if (lParam == win::WM_RBUTTONUP) {
                ShowSettingsMenu();
            }
            break;
        case WM_API_CAPTCHA:
            EndWait();
            if (wParam == kCaptchaSaved) {
                m_pBtnOfSigninCaptcha->SetBkImage(Utf8ToWString(DataFolder()) +
                                                  manager->m_userInfo.m_sCaptchaStem + L".png");
            } else {
                ErrorBox(text);
            }
            break;
        case WM_API_LOGIN_READY:
            EndWait();
            if (wParam == kLoginReady) {
                Login();
            } else {
                ErrorBox(text);
            }
            break;
        case WM_API_LOGIN:
            OnLoginResult(text);
            break;
        case WM_API_SESSION_ENDED:
            SessionRule(text);
            break;
        case WM_API_AGENT_LOGIN:
            if (wParam == kAgentLoginReady) {
                StartJob(&CClientManager::AgentUserLogin);
            } else {
                EndWait();
                ErrorBox(text);
            }
            break;
        case WM_API_REGISTER:
            EndWait();
            if (wParam == kRegisterDone) {
                m_pEditOfLoginName->SetText(manager->m_signup.m_sName);
                m_pEditOfLoginPwd->SetText(manager->m_signup.m_sPassword);
                Login();
            } else {
                ErrorBox(text);
            }
            break;
        case WM_API_NAME_CHECKED:
            EndWait();
            if (manager->m_signup.m_bNameOk) {
                m_pCtrlOfSignupName->SetBkImage(kImageOk);
            } else {
                m_pLabOfSignupNotify->SetText(text);
                m_pCtrlOfSignupName->SetBkImage(kImageError);
            }
            m_pEditOfSignupName->SetEnabled(true);
            bHandled = true;
            break;
        case WM_API_PHONE_CHECKED:
            EndWait();
            if (manager->m_signup.m_bPhoneOk) {
                m_pLabOfSignupNotify->SetText(L"");
                m_pCtrlOfPhoneNum->SetBkImage(kImageOk);
                m_pBtnOfSmsCaptcha->SetEnabled(true);
            } else {
                m_pLabOfSignupNotify->SetText(text);
                m_pCtrlOfPhoneNum->SetBkImage(kImageError);
                m_pBtnOfSmsCaptcha->SetEnabled(false);
            }
            m_pEditOfPhoneNum->SetEnabled(true);
            break;
        case WM_API_SMS_CHECKED:
            EndWait();
            m_pLabOfSignupNotify->SetText(text);
            m_pEditOfSmsCaptcha->SetEnabled(true);
            if (manager->m_signup.m_bSmsOk) {
                m_pCtrlOfSmsCaptcha->SetBkImage(kImageOk);
                m_pEditOfSmsCaptcha->SetEnabled(false);
                m_pm.KillTimer(m_pBtnOfSmsCaptcha);
                m_pBtnOfSmsCaptcha->SetEnabled(true);
                m_pBtnOfSmsCaptcha->SetText(L"获取验证码");
                m_pBtnOfSmsCaptcha->SetFocus();
                m_pEditOfPhoneNum->SetEnabled(true);
            } else {
                m_pCtrlOfSmsCaptcha->SetBkImage(kImageError);
            }
            break;
        case WM_API_SMS_SENT:
            EndWait();
            m_pLabOfSignupNotify->SetText(text);
            m_pBtnOfSmsCaptcha->SetText(std::to_wstring(kSmsCountdownSeconds) + L"秒后重新获取");
            manager->m_signup.m_nCountdown = kSmsCountdownSeconds;
            m_pm.SetTimer(m_pBtnOfSmsCaptcha, kTimerSmsCountdown, kSmsCountdownMs);
            m_pEditOfSmsCaptcha->SetEnabled(true);
            break;
        case WM_API_LOGOUT:
            EndWait();
            if (manager->m_userInfo.m_nLoginState != 2) ErrorBox(text);
            break;
        case WM_API_DEVICES:
            // The screenshot results are posted with a device index the list may no longer hold.
            if ((wParam == kScreenshotSaved || wParam == kScreenshotFailed) && !manager->HasDevice(lParam)) {
                break;
            }
            OnDevicesResult(wParam, lParam);
            break;
        case WM_API_GROUPS_SAVED:
            EndWait();
            m_pBtnOfAddGroup->SetEnabled(true);
            if (wParam == kGroupsSaveFailed) SessionRule(text);
            break;
        case WM_API_USER_INFO:
            OnUserInfoResult(wParam, text);
            break;
        case WM_API_USER_UPDATED:
            if (wParam == kUserInfoSaved) {
                RequestUserInfo();
            } else if (wParam == kUserUpdateFailed) {
                SessionRule(text);
            } else if (wParam == kPasswordChanged) {
                OnPasswordChanged();
                m_pTabOfMainWnd->SelectItem(kPageSignIn);
                m_pEditOfLoginPwd->SetText(L"");
            } else if (wParam != kPasswordChanged + 1) {
                ErrorBox(text);
            }
            break;
        case WM_API_PLAY:
            // A launch names its device by index (or -1 for the multi-device launch).
            if (lParam >= 0 && !manager->HasDevice(lParam)) break;
            OnPlayResult(wParam, lParam);
            break;
        case WM_API_REBOOT:
            if (!manager->HasDevice(lParam)) break;
            OnRebootResult(wParam, lParam);
            break;
        case WM_API_DEVICE_UPLOAD:
            // The job says which kind of upload it reports: the progress of the selected devices,
            // their end (lParam -1), or the end of one device's upload (lParam its index).
            if (wParam == kBatchUploadProgress) {
                m_pProOfBatUpload->SetValue(static_cast<int>(lParam));
            } else if (lParam == kSelectedDevicesUpload) {
                if (wParam == kUploadDone) m_pProOfBatUpload->SetValue(0);
            } else if (manager->EditDevice(lParam, [](DeviceInfo& device) { device.m_bUploading = false; })) {
                if (dui::CControlUI* bar = DeviceRowControl(static_cast<int>(lParam), L"ProOfUpload"))
                    bar->SetVisible(false);
            }
            break;
        case WM_API_DEVICE_UPLOAD_PROGRESS:
            if (auto* bar = ControlAs<dui::CProgressUI>(
                    DeviceRowControl(static_cast<int>(wParam), L"ProOfUpload"), L"Progress"))
                bar->SetValue(static_cast<int>(lParam));
            break;
        case WM_API_CLOUD_UPLOAD:
            if (wParam == kCloudUploadDone) RequestFileList();
            break;
        case WM_API_CLOUD_UPLOAD_PROGRESS:
            OnCloudUploadProgress(reinterpret_cast<dui::CControlUI*>(wParam), lParam);
            break;
        case WM_API_RECHARGE_ARGS:
            EndWait();
            if (wParam == kRechargeArgsRead) {
                BuildChargeRows();
            } else if (wParam == kRechargeArgsFailed) {
                SessionRule(text);
            }
            break;
        case WM_API_BUY_LIST:
            if (wParam == kBuyListRead) {
                BuildMemberRows();
            } else if (wParam == kBuyListFailed) {
                SessionRule(text);
            }
            break;
        case WM_API_COUPONS:
            EndWait();
            if (wParam == kCouponsRead) {
                BuildCouponRows();
            } else if (wParam == kCouponsFailed) {
                SessionRule(text);
            }
            break;
        case WM_API_RECORDS:
            EndWait();
            if (wParam == kRecordsRead) {
                if (!m_pOptOfCharge->IsSelected()) m_pOptOfCharge->Selected(true);
                m_pTabOfBuy->SelectItem(2);
                BuildRecordRows();
            } else if (wParam == kRecordsFailed) {
                SessionRule(text);
            }
            break;
        case WM_API_ORDER:
            OnOrderResult(wParam, text);
            break;
        case WM_API_MESSAGES:
            OnMessagesResult(wParam, text);
            break;
        case WM_API_APPS:
            OnAppsResult(wParam, lParam);
            break;
        case WM_API_INSTALL:
            EndWait();
            if (wParam == kInstallSent) {
                win::MessageBox(m_hWnd, L"正在安装应用，请耐心等候安装完成！", L"提示", win::MB_OK);
            } else if (wParam == kInstallFailed) {
                SessionRule(text);
            }
            break;
        case WM_API_APK_UPLOAD:
            if (wParam == kApkUploadProgress) {
                m_pProOfUploadLocalApp->SetValue(static_cast<int>(lParam));
            } else if (wParam == kApkUploaded) {
                m_pProOfUploadLocalApp->SetValue(0);
                win::MessageBox(m_hWnd, L"上传成功，请稍后刷新应用列表！", L"提示", win::MB_OK);
            } else if (wParam == kApkUploadFailed) {
                win::MessageBox(m_hWnd, L"上传失败，请稍侯重试！", L"错误", win::MB_OK);
            }
            break;
        case WM_API_INSTALL_LIST:
            EndWait();
            if (wParam == kInstallListed) BuildInstallList();
            break;
        case WM_API_FILES:
            EndWait();
            OnFilesResult(wParam, text);
            break;
        default:
            break;
    }
    // A read of the device list put off while viewers ran is made once the last device job ended.
    if (m_bDeviceListStale && EndsADeviceJob(uMsg) && DeviceListCanRefresh()) RefreshDeviceList();
    return 0;
}
