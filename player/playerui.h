#pragma once
// CPlayerUI: Player's one window. It reads the command line, owns the stream client of the
// device and the quality popup, shows the device's picture in its skin "MainUI.xml" with a title
// bar and a tool bar, and ends the process's message loop when it goes. Other threads reach it
// only through messages.
//
// Teardown is one sequence whichever way the window ends (the close button, WM_CLOSE from the
// launcher, a lost stream, a rejected command line, or the exit thumbnail ending the loop): the
// script stops, the popup goes, the client is deleted, the connector stops. Only a destroyed
// window tells its launcher.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/dui/windowimplbase.h"
#include "platform/gfx/bitmap.h"
#include "player/overlayregistry.h"
#include "player/playerargs.h"
#include "player/playerwindow.h"

class CPlayerClient;
class CPostedSink;
class CSetqualityUI;
class CVideoControlUI;

class CPlayerUI : public dui::WindowImplBase, public IPlayerWindow {
public:
    // Creates the window, takes the arguments (after the program path, OEM code page) and, when
    // they are good, connects to the device and shows the window. Bad arguments: a box, then the
    // window closes by itself.
    explicit CPlayerUI(std::vector<std::string> arguments);
    ~CPlayerUI() override;

    const PlayerArgs& Args() const { return args_; }
    CSetqualityUI* QualityPopup() const { return popup_; }

    // What the parts inside the window need from it.
    win::HWND Handle() const override { return GetHWND(); }
    dui::CPaintManagerUI& Controls() override { return m_pm; }
    COverlayRegistry& Overlays() override { return overlays_; }
    void RepositionOverlays() override { overlays_.Reposition(); }
    void SendKey(int key) override;
    void ApplyQuality(int level, bool send) override;
    platform::Bitmap RenderDragImage(dui::SIZE size, const std::wstring& image) override;
    bool StartOverlayDrag(const platform::Bitmap& picture, dui::POINT* releasedAt) override;

    // Windowed size for the orientation, or in full screen only the picture's rectangle.
    void ApplyWindowSize();
    // Applies the full-screen flag of the viewer state.
    void SetFullScreen();
    // The key-edit tool bar spans the client area.
    void FitEditToolbar();

    // The windowed size: landscape 1,280 x 780; portrait 720 x 1,340 when the work area (whose
    // bottom edge is given) is that high, else as high as the work area with the same shape.
    static dui::SIZE WindowSizeFor(bool landscape, int workAreaBottom);

protected:
    std::wstring GetWindowClassName() const override { return L"DarAzuruz"; }
    std::wstring GetSkinFolder() override { return L""; }
    std::wstring GetSkinFile() override { return L"MainUI.xml"; }

    void Notify(dui::TNotifyUI& msg) override;
    dui::LRESULT HandleMessage(unsigned uMsg, dui::WPARAM wParam, dui::LPARAM lParam) override;
    void OnFinalMessage(dui::HWND hWnd) override;

private:
    bool ParseCommandLine(const std::vector<std::string>& arguments);
    // Asks the device for the quality level; false when nothing could be sent.
    static bool SendQuality(CPlayerClient& client, int level);
    void OnClick(const std::wstring& name);
    void OnClientClose(int code);
    void OnVideoFrame(dui::WPARAM wParam);
    void OnScriptTouch(dui::WPARAM action, dui::LPARAM point);
    void OnPaste();
    void OnCaptureDone(dui::WPARAM failed, dui::LPARAM text);
    void OnFullScreenMouseMove(int y);
    void ShowConnectMenu();
    void StartDirectCommand(unsigned command);
    void StartDirectCapture();
    void ToggleDebug();
    void ToggleScript();
    void SetButtonImage(const wchar_t* name, const wchar_t* image);
    // Keeps the bars' skin layout, once, before full screen changes it.
    void SaveWindowedBars();
    // Everything the window owns that runs, in order: the script, the popup, the client, then
    // (after telling the launcher, when asked to) the connector. Once only.
    void Teardown(bool tellLauncher);
    // Stops the stream and frees the pictures the decoder posted and the window never took.
    void DeleteClient();

    class WaitCursor;

    // The window's icon (the program's), from the skin.
    static constexpr const wchar_t* kProgramIcon = L"icon.png";
    void SetProgramIcon();

    PlayerArgs args_;
    std::unique_ptr<CPostedSink> sink_;  // outlives the client that reports to it
    std::unique_ptr<CPlayerClient> client_;
    CSetqualityUI* popup_ = nullptr;  // a window of its own; deletes itself when destroyed
    CVideoControlUI* video_ = nullptr;
    dui::CControlUI* loading_ = nullptr;
    dui::CControlUI* topTools_ = nullptr;
    dui::CControlUI* topTools2_ = nullptr;
    dui::CControlUI* bottomTools_ = nullptr;
    dui::CControlUI* editToolbar_ = nullptr;
    dui::CControlUI* overlayLayer_ = nullptr;
    // The bars' own widths and place from the skin, put back when full screen ends.
    struct BarLayout {
        int bottomWidth = 0;
        int top2Width = 0;
        dui::SIZE top2XY{};
        bool saved = false;
    };
    BarLayout windowedBars_;
    unsigned swallowRelease_ = 0;  // the release of a press that only closed the popup
    // The user's quality level that could not be sent yet (the connection was still being set
    // up), or -1: the stream's start request takes it along. Written on the UI thread, taken on
    // the loop thread.
    std::atomic<int> pendingQuality_{-1};
    // Set while a direct-connect screenshot runs, until its WM_CAPTURE_DONE.
    std::unique_ptr<WaitCursor> waitCursor_;
    bool tornDown_ = false;
    COverlayRegistry overlays_;
};
