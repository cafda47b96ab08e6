#pragma once
// The display side of a process: Qt's application object on the thread that runs main (the GUI
// thread), made one loop with that thread's message queue. A message queued for the GUI thread
// wakes Qt's event loop, and GetMessage on the GUI thread runs Qt's events while it waits, so
// windows, boxes and menus stay alive in every message loop and modal loop of the programs.
//
// Qt's own texts (box buttons, the file chooser) are in the system's language where Qt has them
// (qttranslations.h).
//
// Top-level windows created by any thread get a Qt window, made and driven on the GUI thread on
// the owner thread's behalf; nothing ever waits for the GUI thread from a window call, so a GUI
// thread that waits in SendMessage for another thread cannot deadlock with it.
//
//     int main(int argc, char** argv) {
//         win::GuiApplication gui(argc, argv);
//         ... CreateWindowEx, ShowWindow, GetMessage / DispatchMessage loop ...
//     }

#include <functional>
#include <memory>

#include "platform/win/types.h"

class QApplication;

namespace win {

class WindowSurface;

class GuiApplication {
public:
    // argc must live as long as the application (Qt keeps a reference to it).
    GuiApplication(int& argc, char** argv);
    ~GuiApplication();
    GuiApplication(const GuiApplication&) = delete;
    GuiApplication& operator=(const GuiApplication&) = delete;

    static bool Exists();
    static bool OnGuiThread();
    static DWORD GuiThreadId();
};

namespace detail {
// Runs `work` on the GUI thread: at once when called there, else queued (in call order).
// Dropped when the application is gone.
void RunOnGui(std::function<void()> work);
// Always queued, also on the GUI thread: for work that must not run inside the current Qt call
// (deleting the object whose signal is being emitted).
void QueueOnGui(std::function<void()> work);
// Runs `work` on the GUI thread and waits for it. Never call it from a thread the GUI thread may
// be waiting for.
void RunOnGuiAndWait(const std::function<void()>& work);
// Drops the Qt objects of the tray and of open boxes and menus (GUI thread, at shutdown).
void ShutdownGuiParts();
// Calls `visit` for every window with a display side (GUI thread).
void ForEachSurface(const std::function<void(WindowSurface&)>& visit);
}  // namespace detail

}  // namespace win
