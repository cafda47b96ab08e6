#pragma once
// Skydesk's free helpers: trace output, number, date and remaining-time texts, the version
// number and files. They keep no state.

#include <cstdint>
#include <string>

#include "platform/win/types.h"

// Trace output to the debugger output only. Lines hold no password, cookie or picture data.
void DebugLogA(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DebugLogW(const wchar_t* format, ...);
// The trace line "<name>: <reply>" of a service reply in UTF-8, exactly as
// DebugLogW(L"%s: %ls\n", name, Utf8ToWString(reply)) writes it: up to a NUL, bad bytes as
// U+FFFD, cut at the trace buffer's size.
void DebugLogReply(const std::string& name, const std::string& reply);

// Text forms: wide (the window), UTF-8 (the service, file paths), the ANSI code page 936
// (settings and most request bodies).
wchar_t* AnsiToWideAlloc(const char* ansi);  // free with delete[]
std::wstring AnsiToWString(const std::string& ansi);
std::wstring Utf8ToWString(const std::string& utf8);
// Code page 936; a text with a character the code page lacks gives an empty result.
std::string WStringToString(const std::wstring& wide);
// Through wide text, ending at the first NUL; characters the code page lacks become "?".
std::string Utf8ToAnsi(const std::string& utf8);
std::string AnsiToUtf8(const std::string& ansi);
// Straight from wide text, so no character is lost to the code page on the way.
std::string WStringToUtf8(const std::wstring& wide);

std::wstring IntToWString(int32_t value);
std::wstring Int64ToWString(int64_t value);
std::string IntToString(int32_t value);
std::string Int64ToString(int64_t value);
// A leading decimal number after optional white space; 0 when there is none.
int32_t WStringToInt(const std::wstring& text);
int64_t WStringToInt64(const std::wstring& text);
// The same for narrow text; a number beyond 32 bits gives the nearest 32-bit value.
int32_t StringToInt(const std::string& text);
double WStringToDouble(const std::wstring& text);
// 15 significant digits, cut after the second decimal (prices and totals).
std::wstring DoubleToWString(double value);

// Local time texts.
std::wstring TimeToSlashDateTimeW(int64_t time);  // 2020/01/07 09:05:03
std::wstring TimeToDateW(int64_t time);           // 2019-7-5
std::string TimeToDateTime(int64_t time);         // 2019-7-5 9:05:03
// Rental time left: 可用3天5时, 可用5时, 即将过期, 已过期.
std::wstring RemainingTimeText(int64_t milliseconds);

// The version number: the four parts of the product version written one after another and read
// as one number (1.0.2.3 gives 1023); the parts are appended to `parts` each followed by a space.
int GetVersionNumber(std::wstring& parts);

// The folder of the running program, with its trailing "/".
std::wstring GetExeFolder();
// Starts the running program at sign-in to the desktop (on) or stops doing so (off): the user's
// autostart entry "<name>.desktop". False when the entry cannot be written; removing an entry
// that is not there is true.
bool SetAutoStart(const std::string& name, bool on);
// The open-file dialog owned by `owner` (title "请选择游戏启动程序" when empty, every file shown,
// the file must exist); the chosen full path, or empty when cancelled.
std::wstring BrowseForFile(const std::wstring& title, win::HWND owner);
// True when the path names something that exists and is not a folder.
bool FileExists(const std::wstring& path);
// Size of a file, -1 when it cannot be opened.
int32_t GetFileSize32(const std::string& path);
