#pragma once
// Device direct connect: attaches the device's debug bridge port to the local adb and takes a
// screenshot through it. Every command is a thread of its own that the main window starts and
// forgets; the screenshot thread alone reports back, with WM_CAPTURE_DONE sent to the window.

#include <memory>
#include <string>

#include "platform/win/types.h"

// What a connect or screenshot thread needs; the thread owns it.
struct AdbTaskArgs {
    win::HWND window = nullptr;  // Player's main window
    std::string host;            // the stream host of the command line (OEM code page)
    std::string adbPort;         // "0": direct connect is not enabled for the device
};

// The commands of the "connect" button's menu.
inline constexpr unsigned ID_ADB_CONNECT = 40001;
inline constexpr unsigned ID_ADB_DISCONNECT = 40002;
inline constexpr unsigned ID_ADB_DEVICES = 40003;
inline constexpr unsigned ID_ADB_KILL_SERVER = 40004;

// Thread bodies.
void AdbConnect(std::unique_ptr<AdbTaskArgs> args);
void AdbDisconnect();
void AdbDevices();
void AdbKillServer();
// Ends by sending WM_CAPTURE_DONE to args->window, whatever happened.
void AdbScreenshot(std::unique_ptr<AdbTaskArgs> args);
