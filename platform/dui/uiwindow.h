#pragma once
// The window and message layer the toolkit sits on (platform/win), named once for the toolkit.

#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "platform/win/types.h"
#include "platform/win/window.h"

namespace dui {

using win::HWND;
using WinMsg = win::MSG;

}  // namespace dui
