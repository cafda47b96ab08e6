#pragma once
// Everything of the window and message layer in one include, for program code that reads like
// its design: `using namespace win;` then PostMessage, SendMessage, SetTimer, CreateProcess, ...

#include "platform/win/commandline.h"
#include "platform/win/crossprocess.h"
#include "platform/win/filemapping.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "platform/win/namedmutex.h"
#include "platform/win/process.h"
#include "platform/win/thread.h"
#include "platform/win/types.h"
#include "platform/win/window.h"
