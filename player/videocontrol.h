#pragma once
// CVideoControlUI: the control "video" of the main window. It keeps the newest decoded frame,
// paints it turned a quarter when the device's picture and the window's orientation differ, hands
// every painted picture to GlobalContext for the script engine, and turns mouse and keyboard into
// the device's input: multi-pointer touches (mouse, joystick, aim, one slot per click overlay) and
// Linux key codes. It also serves the coordinate debug mode, screenshots and the exit thumbnail,
// and runs the key-poll thread that plays the key-mapping overlays.
//
// Threads: everything runs on the UI thread except PollKeys, which the key-poll thread calls every
// 15 ms while the overlays map keys (it is parked otherwise). Both send touches; each touch event is built
// and sent under the surface lock, so that it carries one consistent set of slots. The poll thread never
// reads what the UI thread lays out: it maps the joystick through the mapping its points were computed for,
// which the UI thread writes with the points under the overlay lock. Lock order: the overlay lock
// (player/overlays.h), then the surface lock.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dui/horizontallayout.h"
#include "platform/gfx/stretcher.h"
#include "player/devicemapping.h"
#include "stream/decode.h"

class CMoveControl;
class CPlayerClient;
class IPlayerWindow;

// One pointer of a touch event. Idle pointers are (-1, -1).
struct TouchSlot {
    int32_t x = -1;
    int32_t y = -1;
    int state = 1;  // TOUCH_TYPE: 0 down, 1 up, 2 move
};

class CVideoControlUI : public dui::CHorizontalLayoutUI {
public:
    static constexpr wchar_t kClassName[] = L"CVideoControlUI";
    // Screen windowed layout: the picture begins below the 30-pixel title bar.
    static constexpr int kTitleBarHeight = 30;

    CVideoControlUI();
    ~CVideoControlUI() override;

    std::wstring GetClass() const override { return L"VideoControl"; }
    void* GetInterface(std::wstring_view name) override;

    // --- Links to the window ------------------------------------------------------------------
    // The main window; nothing happens before it is set.
    void SetOwner(IPlayerWindow* owner);
    // The stream client that touches and keys go to, or null. The window clears it before it
    // deletes the client: the key-poll thread sends through it, so it changes only under the
    // surface lock.
    void SetClient(CPlayerClient* client);
    // How the surface shows a short message over the window (the main window's toast).
    void SetTipSink(std::function<void(const std::wstring& text, int seconds)> sink);

    // --- The frame ------------------------------------------------------------------------------
    // Takes the decoder's picture over as it is (no copy); it is shown until the next one. A record
    // without pixels, or smaller than its sides say, is dropped.
    void SetFrame(VideoFrame frame);
    bool HasFrame() const { return width_ > 0 && height_ > 0; }
    int FrameWidth() const { return width_; }
    int FrameHeight() const { return height_; }
    // The turn the last paint gave the frame: 0, 90 (landscape window, portrait frame) or 270.
    int Rotation() const { return rotation_.load(); }

    // --- Requests served by the next paint ------------------------------------------------------
    // Save the picture (or, in debug mode, each capture rectangle) under "capture/".
    void RequestScreenshot();
    // Write the exit thumbnail under `name` into Skydesk's "Cache/", then close the window.
    void RequestThumbnail(const std::string& name);
    // Drops the debug rectangles (full screen, orientation or debug mode changed).
    void ClearDebugRects();

    // --- Geometry -------------------------------------------------------------------------------
    // Where the picture is drawn, in window coordinates: the full-screen rectangle while full
    // screen, else the control's place.
    dui::RECT GetVideoRect() const;
    // Recomputes the full-screen rectangle for the screen and the frame (picture as high as the
    // screen, centred), then moves the overlays.
    void ComputeFullScreenRect();
    // Window point -> device point through the last published drawing rectangle and rotation.
    // Any thread. Not clamped: points outside the rectangle map outside the device.
    dui::POINT MapToDevice(int x, int y) const;
    // The mapping as it stands now on the UI thread: the rectangle of GetVideoRect, the frame's
    // size and the last paint's turn. The overlays compute their points with it (UI thread).
    DeviceMapping CurrentMapping() const;
    // Window point -> picture point (the picture as displayed); (-1, -1) outside the picture.
    dui::POINT ToPicturePoint(dui::POINT point) const;
    dui::RECT ToPictureRect(const dui::RECT& rect) const;
    // Picture point -> window point; (-1, -1) when it falls outside the picture.
    dui::POINT FromPicturePoint(dui::POINT point) const;

    // --- Input ----------------------------------------------------------------------------------
    // Sends the whole pointer set as one touch event with the action.
    void SendTouches(int action);
    // One touch of the script, in picture coordinates.
    void ScriptTouch(int action, int px, int py);
    // Lifts the finger the script's touches left down, if they left one (the script has stopped).
    void LiftScriptFinger();
    // Key input (UIEVENT_KEYDOWN / UIEVENT_KEYUP, virtual key).
    void OnKey(int type, int vk);
    // The Linux input key code of a virtual key, 0 when it has none.
    static int VkToLinuxKey(int vk);

    // One step of the key-mapping overlays (key-poll thread). True when the step found the keys
    // mapped: it may have pressed fingers, which only a step that finds them unmapped lifts.
    bool PollKeys();
    // The overlays map keys (true) or not: the key-poll thread steps every period only while they
    // do, and is parked otherwise (after one more step, which lifts the fingers keys held).
    void SetPolling(bool on);
    // The key-poll thread waits for the mapping, taking no steps.
    bool PollParked() const;
    // Ends and joins the key-poll thread. The window calls it before what the thread reads (the
    // window's overlay registry) goes; the destructor does it otherwise.
    void StopPolling();
    // Poll steps done so far (tests wait for a step to finish).
    uint64_t PollSteps() const { return pollSteps_.load(); }

    void DoEvent(dui::TEventUI& event) override;
    void DoPaint(dui::CCanvas& canvas, const dui::RECT& rcPaint) override;
    // With a frame and outside full screen, a paint stretches the frame over the whole rectangle.
    bool IsOpaque() const override;
    void SetPos(dui::RECT rc, bool bNeedInvalidate = true) override;

private:
    IPlayerWindow* Owner() const { return owner_.load(); }
    void PublishMapping();
    // Builds and sends the touch event; the caller holds the overlay lock, then the surface lock.
    void SendTouchesLocked(int action);
    void SetSlotAndSend(TouchSlot& slot, dui::POINT point, int state, int action);
    void IdleSlotAndSend(TouchSlot& slot);
    bool MouseLookActive() const;
    void ToggleMouseLook();
    void AimStep(dui::POINT point);
    void OnDebugMouseMove(dui::POINT point);
    void PollJoystick();
    // When the overlays were placed again since the joystick's point last moved, carries the point
    // to the same place on the pad as it lies now.
    void CarryJoystickPoint(const CMoveControl& move);
    void PollClicks();
    // With the overlay and surface locks held: lifts the joystick and click fingers still down.
    void LiftOverlayFingersLocked();
    bool OwnerReady() const;
    void ShowTip(const std::wstring& text);
    // Saves the picture (or part) as "<program folder>capture/<number>.png"; false when it failed.
    bool SaveCapture(const struct CaptureSource& source, const dui::RECT* part, int64_t number);
    void WriteThumbnail(const struct CaptureSource& source);

    // Set once after construction, while the key-poll thread already runs.
    std::atomic<IPlayerWindow*> owner_{nullptr};
    std::atomic<win::HWND> window_{};  // the owner's window, for the poll thread's foreground test
    std::function<void(const std::wstring&, int)> tipSink_;

    // Shared with GlobalContext once painted, so that a script's copy is made from it on the
    // script's thread; never written after decoding.
    std::shared_ptr<const VIDEO_DATA> frame_;
    int width_ = 0;
    int height_ = 0;
    std::atomic<int> rotation_{0};
    // Turns and stretches the frame onto the window at every paint; keeps its tables between paints.
    platform::Stretcher stretcher_;
    dui::RECT fullScreenRect_;
    bool leftDown_ = false;

    // Guarded by the surface lock. Recursive because the touch paths that hold it (AimStep,
    // ScriptTouch) map their points through MapToDevice, which takes it too for callers that do not.
    mutable std::recursive_mutex surfaceLock_;
    CPlayerClient* client_ = nullptr;
    DeviceMapping mapping_;
    TouchSlot mouseSlot_;
    TouchSlot joystickSlot_;
    dui::POINT joystickPoint_;
    // The joystick's centre and targets (up, down, left, right) the point was last moved on: when
    // the overlays are placed again for a resized picture under a held finger, the point is carried
    // to the same place on the new pad.
    dui::POINT joystickCentre_;
    dui::POINT joystickTargets_[4];
    TouchSlot aimSlot_;
    // The script's last touch sent was a press or a move, and no lift has followed it.
    bool scriptFingerDown_ = false;

    bool cursorFree_ = true;
    bool screenshotRequested_ = false;
    bool thumbnailRequested_ = false;
    std::string thumbnailName_;
    dui::POINT debugAnchor_;
    std::wstring readOut_;
    dui::POINT readOutPoint_;
    std::vector<dui::RECT> debugRects_;
    // The mapping the overlays were last placed for (UI thread).
    DeviceMapping placedMapping_;
    bool drewOnce_ = false;

    std::atomic<bool> pollRunning_{true};
    std::atomic<uint64_t> pollSteps_{0};
    mutable std::mutex pollMutex_;
    std::condition_variable pollWake_;
    bool pollWanted_ = false;  // under pollMutex_
    bool pollParked_ = false;  // under pollMutex_
    std::thread pollThread_;
};
