#pragma once
// CPlayerUI: Player's one window. It reads the command line, owns the stream client of the
// device, shows the device's picture in its skin "MainUI.xml" and ends the process's message loop
// when it goes. Other threads reach it only through posted messages.

#include <memory>
#include <string>
#include <vector>

#include "platform/dui/windowimplbase.h"
#include "player/overlayregistry.h"
#include "player/playerargs.h"

class CPlayerClient;
class CVideoControlUI;

class CPlayerUI : public dui::WindowImplBase {
public:
    // Creates the window, takes the arguments (after the program path, OEM code page) and, when
    // they are good, connects to the device and shows the window. Bad arguments: a box, then the
    // window closes by itself.
    explicit CPlayerUI(std::vector<std::string> arguments);
    ~CPlayerUI() override;

    const PlayerArgs& Args() const { return args_; }
    // Sends a key press and its release to the device, when a client exists.
    void SendKey(int key);

    // The key-mapping overlays of the window.
    COverlayRegistry& Overlays() { return overlays_; }
    // Keeps the overlay layer over the picture and the overlays at their places.
    void RepositionOverlays() { overlays_.Reposition(); }

    // The windowed size: landscape 1,280 x 780; portrait 720 x 1,340 when the work area (whose
    // bottom edge is given) is that high, else as high as the work area with the same shape.
    static dui::SIZE WindowSizeFor(bool landscape, int workAreaBottom);

protected:
    std::wstring GetWindowClassName() const override { return L"DarAzuruz"; }
    std::wstring GetSkinFolder() override { return L""; }
    std::wstring GetSkinFile() override { return L"MainUI.xml"; }

    void Notify(dui::TNotifyUI& msg) override;
    dui::LRESULT HandleCustomMessage(unsigned uMsg, dui::WPARAM wParam, dui::LPARAM lParam,
                                     bool& bHandled) override;
    dui::LRESULT OnDestroy(unsigned uMsg, dui::WPARAM wParam, dui::LPARAM lParam, bool& bHandled) override;
    void OnFinalMessage(dui::HWND hWnd) override;

private:
    bool ParseCommandLine(const std::vector<std::string>& arguments);
    void ApplyWindowSize();
    void OnVideoFrame(dui::WPARAM wParam);
    // Stops the stream and frees the pictures the decoder posted and the window never took.
    void DeleteClient();

    PlayerArgs args_;
    std::unique_ptr<CPlayerClient> client_;
    CVideoControlUI* video_ = nullptr;
    dui::CControlUI* loading_ = nullptr;
    COverlayRegistry overlays_;
};
