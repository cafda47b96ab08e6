#pragma once
// Starting the viewers. Player gets its device on its command line (each argument exactly as
// written, as the original platform's quoting rules give it back) and the session id in its
// environment: any local user can read a command line. Tilewall gets its devices from the
// "wallfeed" block, a JSON array in UTF-8 (both ends are ours).

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/playerlaunch.h"
#include "platform/win/types.h"
#include "skydesk/service/deviceinfo.h"
#include "skydesk/service/userinfo.h"

inline constexpr char kWallfeedName[] = "wallfeed";
inline constexpr size_t kWallfeedSize = 1048576;
inline constexpr char kPlayerProgram[] = "Player";
inline constexpr char kTilewallProgram[] = "Tilewall";

// The record that FindProcessWindowProc fills: the window found (null: none yet) and the process
// whose window is sought.
struct WindowSearch {
    win::HWND window = nullptr;
    win::DWORD processId = 0;
};
// EnumWindows callback: stops at the first visible top-level window (no parent or owner) of the
// process; `search` is a WindowSearch*.
win::BOOL FindProcessWindowProc(win::HWND hwnd, win::LPARAM search);

// Player's thirteen arguments for a device (common/playerlaunch.h). `sessionArgument` is what the
// session argument says: kSessionFromEnvironment when the id travels in the environment.
std::vector<std::wstring> PlayerArguments(const DeviceInfo& device, const UserInfo& user,
                                          const std::wstring& sessionArgument);

// The stream port of a play address as a number: decimal digits only, 1 to 65535.
std::optional<int> StreamPort(const std::wstring& text);

// The "wallfeed" list text (UTF-8) for the devices, the first being the master. Nothing when a
// device's port is not a stream port.
std::optional<std::string> WallfeedText(const std::vector<DeviceInfo>& devices, const std::wstring& sessionId,
                                        const std::wstring& userId, bool keep);
