#pragma once
// Player's own window messages and timers. The stream engine's messages (11114 to 11119) are
// declared next to the code that posts them (stream/decode.h, the stream client's window sink).

#include "platform/win/types.h"

// Posted to the launcher window when the main window has gone: wParam the process id.
inline constexpr win::UINT WM_PLAYER_EXITED = 11112;
// From the script thread: lParam 0 home, 1 back, 2 task switch.
inline constexpr win::UINT WM_SCRIPT_KEY = 11102;
// From the script thread: wParam the action, lParam x (low 16 bits) and y (high 16 bits).
inline constexpr win::UINT WM_SCRIPT_TOUCH = 11113;
// Posted by the window to itself when it stops the script, behind every touch the script posted:
// lifts the finger the script's touches left down.
inline constexpr win::UINT WM_SCRIPT_STOPPED = 11131;
// Sent by the direct-connect screenshot thread when it is done.
inline constexpr win::UINT WM_CAPTURE_DONE = 11117;
// Posted when the process is asked to end (SIGTERM, SIGINT): closes as the close button does.
inline constexpr win::UINT WM_END_REQUESTED = 11130;

// Root control timer that keeps an idle device awake.
inline constexpr unsigned TIMER_KEEP_ALIVE = 1000;
inline constexpr unsigned kKeepAlivePeriodMs = 60000;
