#pragma once
// The few values of the viewer that several threads need without holding the main window: the
// script engine posts to the main window, finds the program folder, names the device and reads
// the latest picture. One record per process, created at its first use.
//
// The main window and the pad code are written once by the UI thread during start-up, before the
// script or the stream connection can run, and only read afterwards. The frame is the one value
// that changes while other threads read it: every access holds the frame lock, and readers get
// copies, never the stored picture.

#include <memory>
#include <mutex>
#include <string>

#include "platform/ocula/cmat.h"
#include "platform/win/types.h"

class GlobalContext {
public:
    static GlobalContext& Instance();

    GlobalContext(const GlobalContext&) = delete;
    GlobalContext& operator=(const GlobalContext&) = delete;

    // A copy of the latest painted picture that the caller owns, or null before the first paint.
    // Any thread.
    std::unique_ptr<ocula::CMat> CopyFrame();
    // The video surface's paint hands over each painted picture; the context owns it from then on.
    void ReplaceFrame(std::unique_ptr<ocula::CMat> frame);

    win::HWND mainWindow = nullptr;  // the player window; written once by its constructor
    std::string programFolder;       // folder of the running program, ending with '/'
    std::string padCode;             // the device's pad code from the command line

private:
    GlobalContext();
    ~GlobalContext() = default;

    std::mutex frameLock_;
    std::unique_ptr<ocula::CMat> frame_;  // 24-bit, as last drawn (turned as drawn)
};

// The main window as the stream engine knows it: null until start-up stores the window there, before
// it asks for the stream connection. The stream client and the video decoder post to it.
win::HWND& GetMainWindow();
