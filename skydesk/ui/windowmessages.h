#pragma once
// The main window's own message numbers, close codes, menu commands, timers and pages. The result
// messages of the service jobs are in skydesk/service/apimessages.h; the ones here are handled by
// the window but sent by no job of the service layer (the tray's callback, and the results of a
// prepared sign-in, the agent sign-in, the SMS-code check and the coupon list, a quiet profile
// update and the catalogue sync's progress, which no job sends yet), so they live with the window.

#include "platform/win/messages.h"
#include "skydesk/service/orderinfo.h"

// The tray icon's callback: lParam is the mouse message on the icon.
inline constexpr win::UINT WM_TRAY_NOTIFY = win::WM_USER + 40;  // 1064

// The wParam of WM_CLOSE: quit after asking, quit without the first question. Any other code (the
// caption's close button) may hide the window to the tray instead.
inline constexpr win::WPARAM kCloseAfterAsking = 1065;
inline constexpr win::WPARAM kCloseWithoutAsking = 1066;

// A prepared sign-in: 1095 signs in with the sign-in boxes.
inline constexpr win::UINT WM_API_LOGIN_READY = win::WM_USER + 70;  // 1094
inline constexpr win::WPARAM kLoginReady = 1095;
// The agent sign-in: 1108 starts CClientManager::AgentUserLogin.
inline constexpr win::UINT WM_API_AGENT_LOGIN = win::WM_USER + 83;  // 1107
inline constexpr win::WPARAM kAgentLoginReady = 1108;
// The SMS code checked: the verdict is the manager's m_signup flag, the text is shown as it is.
inline constexpr win::UINT WM_API_SMS_CHECKED = win::WM_USER + 93;  // 1117
// The coupon list of the buy page.
inline constexpr win::UINT WM_API_COUPONS = win::WM_USER + 190;  // 1214
inline constexpr win::WPARAM kCouponsRead = 1215;
inline constexpr win::WPARAM kCouponsFailed = 1216;
// A code of WM_API_USER_UPDATED that shows nothing: the window passes it over rather than
// boxing it as a failure it does not know.
inline constexpr win::WPARAM kUserUpdateSilent = 1169;
// The app catalogue sync's progress (lParam the percentage) on WM_API_APPS.
inline constexpr win::WPARAM kAppsSyncProgress = 1255;

// The settings menu (its button and the tray's right button) and the ADB menu of a device row.
inline constexpr win::UINT kCmdAutoStart = 40002;      // "开机启动"
inline constexpr win::UINT kCmdAutoLogin = 40003;      // "自动登录"
inline constexpr win::UINT kCmdHideToTray = 40004;     // "隐藏到任务栏"
inline constexpr win::UINT kCmdQuit = 40005;           // "退出"
inline constexpr win::UINT kCmdAdbList = 40006;        // "查看已直连设备"
inline constexpr win::UINT kCmdAdbConnect = 40007;     // "设备直连"
inline constexpr win::UINT kCmdAdbKillServer = 40008;  // "停止直连服务"
inline constexpr win::UINT kCmdAdbDisconnect = 40009;  // "断开设备直连"
// The move-to-group popup: this id + the group's index in the manager's group list.
inline constexpr win::UINT kCmdMoveToGroupFirst = 1025;

// Timers of the frame (toolkit timers, delivered as "timer" notifications).
// Root control: the message poll while signed in.
inline constexpr win::UINT kTimerPollMessages = 1000;
inline constexpr win::UINT kPollMessagesMs = 300000;
// BtnOfSmsCaptcha: the sign-up page's countdown of the SMS code.
inline constexpr win::UINT kTimerSmsCountdown = 84652;
inline constexpr win::UINT kSmsCountdownMs = 1000;
inline constexpr int kSmsCountdownSeconds = 120;
// BtnOfAppRefresh: the app market's spinner.
inline constexpr win::UINT kTimerAppSpinner = 3173;
inline constexpr win::UINT kSpinnerFrameMs = 30;

// The pages of the tab layouts that more than one page selects.
// TabOfMainWnd.
inline constexpr int kPageSignIn = 0;
inline constexpr int kPageMain = 1;
inline constexpr int kPageDownload = 2;
// TabOfMain, chosen by the main page's menu column.
inline constexpr int kMainPageAccount = 0;
inline constexpr int kMainPageSettings = 1;
inline constexpr int kMainPageDevices = 2;
inline constexpr int kMainPageBuy = 3;
inline constexpr int kMainPageNotices = 4;
inline constexpr int kMainPageApps = 5;
inline constexpr int kMainPageFiles = 6;
// TabOfDevice: the device rows, the group editor.
inline constexpr int kDeviceTabList = 0;
inline constexpr int kDeviceTabGroups = 1;
// TabOfBuy: the goods, the QR code of a scan payment, the records.
inline constexpr int kBuyGoods = 0;
inline constexpr int kBuyQrCode = 1;
inline constexpr int kBuyRecords = 2;
// TabOfGoods: its pages are also the kinds of order (OrderInfo::m_nKind) their pay buttons place.
inline constexpr int kGoodsNewDevices = kOrderNewDevices;
inline constexpr int kGoodsRecharge = kOrderRecharge;
inline constexpr int kGoodsRenewal = kOrderRenewal;
