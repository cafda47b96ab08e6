#include "player/adbdirect.h"

#include "platform/win/message.h"
#include "player/playermessages.h"

// The adb commands themselves are run from here.
void AdbConnect(std::unique_ptr<AdbTaskArgs>) {}

void AdbDisconnect() {}

void AdbDevices() {}

void AdbKillServer() {}

void AdbScreenshot(std::unique_ptr<AdbTaskArgs> args) {
    win::SendMessage(args->window, WM_CAPTURE_DONE, 0, 0);
}
