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
