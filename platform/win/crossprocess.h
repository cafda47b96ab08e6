#pragma once
// Windows between processes. Each process that owns top-level windows binds a Unix datagram
// socket "skywin-<pid>" in the user's runtime folder (mode 0700) and answers on it:
//   - the listing of its top-level windows (handle, owner thread, class, title, visible, parent);
//   - PostMessage and SendMessage to one of its windows (only wParam and lParam travel);
//   - request kinds that other libraries register (platform/gui: "save this window's picture").
// EnumWindows, IsWindow, IsWindowVisible, GetWindowThreadProcessId, GetWindowText and
// GetClassName read other processes' listings; a process whose socket no longer answers is dead,
// and its listing and socket file are dropped (with the sockets that ended processes were
// waiting for answers on).
//
// Datagram layout (little-endian): magic "SKW1" | kind u32 | sequence u32 | payload. A reply has
// the request's kind with bit 31 set and the request's sequence. Requests come only from the same
// user: the folder is private and each datagram's sender credentials are checked.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/types.h"

namespace win {

// The kinds the layer itself uses; other libraries take kinds from kFirstUserRequestKind up.
enum RequestKind : uint32_t {
    kRequestList = 1,
    kRequestPost = 2,
    kRequestSend = 3,
    kFirstUserRequestKind = 0x100,
};

struct WindowListing {
    HWND hwnd = nullptr;
    DWORD threadId = 0;
    bool visible = false;
    HWND parent = nullptr;  // parent or owner (what GetParent gives)
    std::wstring className;
    std::wstring title;
};

// Handles one request kind of this process; runs on the process's socket thread, so a handler
// that must touch a window marshals to its thread (SendMessage to it). The returned bytes are the
// reply. A kind registered again replaces the handler.
using RequestHandler = std::function<std::string(std::string_view payload)>;
void RegisterRequestHandler(uint32_t kind, RequestHandler handler);

// Binds this process's socket (if not yet bound) and starts answering. Creating a top-level window
// does this by itself. False when the runtime folder or socket cannot be had.
bool StartWindowService();

// Sends a request to another process and waits for its reply for at most timeoutMs of real time
// (-1: as long as the process lives). Nothing when it does not answer.
std::optional<std::string> RemoteRequest(DWORD processId, uint32_t kind, std::string_view payload,
                                         int timeoutMs = -1);

// Listings of this process and of every live process of the user.
std::vector<WindowListing> ListWindows();
// One process's listing (this one included); nothing when it does not answer.
std::optional<std::vector<WindowListing>> ListWindowsOf(DWORD processId);

}  // namespace win
