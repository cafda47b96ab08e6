#pragma once
// Result messages of the service jobs to the main window (WM_USER + n) with their outcome codes,
// and the texts the jobs report when a request fails. The window's dispatch indexes them all.

#include "platform/win/messages.h"

// Start-up: the update check, the catalogue and the user record.
inline constexpr win::UINT WM_API_STARTUP = win::WM_USER + 10;  // 1034
inline constexpr win::WPARAM kStartupDone = 1035;
inline constexpr win::WPARAM kStartupDatabaseFailed = 1036;
inline constexpr win::WPARAM kStartupUpToDate = 1044;
inline constexpr win::WPARAM kStartupUpdateFound = 1045;
inline constexpr win::WPARAM kStartupUpdateProgress = 1046;
inline constexpr win::WPARAM kStartupInstallerStarted = 1047;
inline constexpr win::WPARAM kStartupUpdateFailed = 1048;

// A request that could not be set up (no client object, no handle).
inline constexpr const wchar_t* kTextRequestInitFailed = L"请求初始化错误，请检查网络连接或尝试重启软件。";
// A transfer that failed, or a refusal without a message.
inline constexpr const wchar_t* kTextRequestFailed = L"请求错误，请检查网络连接或尝试重启软件。";
// What the window shows instead of the expired-session code "-1000".
inline constexpr const wchar_t* kTextSignInAgain = L"请重新登陆！";

// --- Sign-up, user profile --------------------------------------------------------------------
// Sign-up: the two uniqueness checks, the SMS code, the registration.
inline constexpr win::UINT WM_API_REGISTER = win::WM_USER + 90;       // 1114
inline constexpr win::UINT WM_API_NAME_CHECKED = win::WM_USER + 91;   // 1115
inline constexpr win::UINT WM_API_PHONE_CHECKED = win::WM_USER + 92;  // 1116
inline constexpr win::UINT WM_API_SMS_SENT = win::WM_USER + 94;       // 1118
inline constexpr win::WPARAM kRegisterDone = 1119;
inline constexpr win::WPARAM kRegisterFailed = 1120;
// User profile: reading it, the avatar picture, saving nickname and avatar, the password.
inline constexpr win::UINT WM_API_USER_INFO = win::WM_USER + 120;  // 1144
inline constexpr win::WPARAM kUserInfoRead = 1145;
inline constexpr win::WPARAM kUserInfoFailed = 1146;
inline constexpr win::WPARAM kAvatarWritten = 1158;
inline constexpr win::WPARAM kAvatarFailed = 1159;
inline constexpr win::UINT WM_API_USER_UPDATED = win::WM_USER + 140;  // 1164
inline constexpr win::WPARAM kUserInfoSaved = 1165;
inline constexpr win::WPARAM kUserUpdateFailed = 1166;
inline constexpr win::WPARAM kPasswordChanged = 1168;
// The chosen avatar file could not be read: nothing was sent.
inline constexpr const wchar_t* kTextAvatarUnreadable = L"头像文件读取失败，请重新选择！";
// --- end of sign-up, user profile -------------------------------------------------------------

// --- Session, device list and viewers -----------------------------------------------------------
// Picture captcha from the service: saved, or failed with the failure text.
inline constexpr win::UINT WM_API_CAPTCHA = win::WM_USER + 60;  // 1084
inline constexpr win::WPARAM kCaptchaSaved = 1085;
inline constexpr win::WPARAM kCaptchaFailed = 1086;
// Sign-in (also with agent credentials): the code is always 0; the window reads the login state.
inline constexpr win::UINT WM_API_LOGIN = win::WM_USER + 80;  // 1104
// Sign-out: the code is always 0; the text is shown only when the state is not 2 afterwards.
inline constexpr win::UINT WM_API_LOGOUT = win::WM_USER + 100;  // 1124
// The device list: page progress (posted, percentage in lParam), then ready or failed (sent, text).
inline constexpr win::UINT WM_API_DEVICES = win::WM_USER + 110;  // 1134
inline constexpr win::WPARAM kDevicesProgress = 1135;
inline constexpr win::WPARAM kDevicesReady = 1136;
inline constexpr win::WPARAM kDevicesFailed = 1137;
// Viewer launches: lParam is the device index (or the argument of a multi-device launch, -1 for
// the end of Tilewall).
inline constexpr win::UINT WM_API_PLAY = win::WM_USER + 150;  // 1174
inline constexpr win::WPARAM kPlayEnded = 1175;
inline constexpr win::WPARAM kPlayFailed = 1176;
inline constexpr win::WPARAM kPlaySignInExpired = 1177;
inline constexpr win::WPARAM kPlayStarting = 1180;

inline constexpr const wchar_t* kTextDeviceListUnparsed = L"错误：Parser Json Failed!";
inline constexpr const wchar_t* kTextUnknownError = L"未知错误！";

// --- App catalogue --------------------------------------------------------------------------------
inline constexpr win::UINT WM_API_APPS = win::WM_USER + 230;          // 1254
inline constexpr win::WPARAM kAppsListed = 1256;                      // appList refilled
inline constexpr win::WPARAM kAppTagsListed = 1257;                   // lParam: the main category id
inline constexpr win::WPARAM kAppsNone = 1258;                        // an empty list
inline constexpr win::WPARAM kAppsSynced = 1259;                      // posted when the sync ended
inline constexpr win::UINT WM_API_INSTALL_LIST = win::WM_USER + 270;  // 1294
inline constexpr win::WPARAM kInstallListed = 1295;
inline constexpr const wchar_t* kTextNoApps = L"没有找到该类型的应用！";
// --- end of app catalogue -------------------------------------------------------------------------
