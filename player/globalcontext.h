#pragma once
// The few values of the viewer that several threads need without holding the main window: the
// script engine posts to the main window, finds the program folder, names the device and reads
// the latest picture. One record per process, created at its first use.
//
// The main window and the pad code are written once by the UI thread during start-up, before the
// script or the stream connection can run, and only read afterwards. The frame is the one value
// that changes while other threads read it: the stored picture is the decoder's record as the video
// surface painted it, shared and never written; the lock guards only which record is stored, and
// the 24-bit copy a reader gets is made on the reader's thread, when it asks.

#include <memory>
#include <mutex>
#include <string>

#include "platform/ocula/cmat.h"
#include "platform/win/types.h"
#include "stream/decode.h"

class GlobalContext {
public:
    static GlobalContext& Instance();

    GlobalContext(const GlobalContext&) = delete;
    GlobalContext& operator=(const GlobalContext&) = delete;

    // A 24-bit copy of the latest painted picture, turned as it was drawn, that the caller owns;
    // null before the first paint. Any thread; the copy is made on the calling thread.
    std::unique_ptr<ocula::CMat> CopyFrame();
    // The video surface's paint hands over each painted picture (BGRA, as decoded) with the
    // quarter turn it was drawn with: 0, 90 (turned a quarter anticlockwise) or 270 (clockwise).
    // Null forgets the picture.
    void ReplaceFrame(std::shared_ptr<const VIDEO_DATA> picture, int rotation = 0);

    win::HWND mainWindow = nullptr;  // the player window; written once by its constructor
    std::string programFolder;       // folder of the running program, ending with '/'
    std::string padCode;             // the device's pad code from the command line

private:
    GlobalContext();
    ~GlobalContext() = default;

    std::mutex frameLock_;
    std::shared_ptr<const VIDEO_DATA> frame_;  // as decoded; shared with the video surface
    int rotation_ = 0;                         // the turn it was drawn with
};

// The main window as the stream engine knows it: the one handle GlobalContext keeps, null until
// start-up stores the window there, before it asks for the stream connection. The stream client
// and the video decoder post to it.
win::HWND& GetMainWindow();
