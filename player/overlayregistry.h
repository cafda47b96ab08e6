#pragma once
// The key-mapping overlays a window holds, and the state of the key map. The main window owns one
// registry; the layer "e" owns the overlay controls themselves (removing one from the layer
// destroys it), the registry only points to them.
//
// The key-poll thread reads the move overlay and the click list (their keys and points) while the
// UI thread places, re-keys and removes them. Every change of the click list, of the move
// overlay pointer and of any overlay point happens under OverlayLock() (then the surface lock),
// and the poll step holds OverlayLock() while it reads, so a touch is never built from
// half-updated points and no overlay is destroyed under the poll thread.

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/dui/container.h"
#include "platform/dui/uievents.h"

class CMoveControl;
class CClickControl;
class CShootControl;
class CSightControl;
class IPlayerWindow;
class CVideoControlUI;
class COverlayBase;
class CKeyCRichEditUI;

// The process-wide overlay lock. Taken before the surface lock.
std::mutex& OverlayLock();

// Kinds of overlays, as the close buttons and the pending drag name them.
enum OverlayKind : int { kOverlayClick = 4, kOverlayMove = 5, kOverlayShoot = 6, kOverlaySight = 7 };

class COverlayRegistry {
public:
    COverlayRegistry() = default;
    // Stops the surface's key-poll thread, which reads this registry.
    ~COverlayRegistry();
    COverlayRegistry(const COverlayRegistry&) = delete;
    COverlayRegistry& operator=(const COverlayRegistry&) = delete;

    // Read by the key-poll thread.
    std::atomic<bool> mappingActive{false};
    std::atomic<bool> keyEditMode{false};
    // Under OverlayLock().
    CMoveControl* move = nullptr;
    std::vector<CClickControl*> clicks;
    // UI thread only.
    CShootControl* shoot = nullptr;
    CSightControl* sight = nullptr;

    bool HasAnyOverlay() const { return move || shoot || sight || !clicks.empty(); }

    // The window, its video surface and its overlay layer "e" (looked up once the skin is built).
    void Attach(IPlayerWindow* owner, CVideoControlUI* video, dui::CContainerUI* layer);
    dui::CContainerUI* Layer() const { return layer_; }
    CVideoControlUI* Video() const { return video_; }

    // Keeps the layer exactly over the picture and every overlay at its relative place.
    void Reposition();

    // The press on a key-edit tool bar button: a new overlay of the kind follows the pointer until
    // the button is released, and is placed there when that is on the picture.
    void CreateByDrag(int kind);
    // Places the dragged overlay at a client point on the picture, or discards it.
    void DropOverlay(dui::POINT client);
    // Click notifications of the key-edit tool bar and of the overlays' close buttons; true when
    // the notification was one of them.
    bool OnNotify(dui::TNotifyUI& msg);

    void SetMappingActive(bool on);
    void ShowOverlays(bool show);
    void SetOverlaysEditable(bool on);
    // Forgets and removes every overlay; mapping off.
    void Clear();
    // Removes one overlay (its close button).
    void Remove(COverlayBase* overlay);

    // A key released in a key box: binds it there and unbinds it everywhere else.
    void BindKey(CKeyCRichEditUI* box, int vk, const std::wstring& name);
    // Removes every click overlay bound to the key (a new joystick takes W, S, A and D).
    void DropClicksBoundTo(int vk);
    // A click overlay whose box lost the focus without a key goes.
    void DropUnboundClick(CClickControl* click);

    // The overlay being dragged from the tool bar, not yet placed.
    COverlayBase* Pending() const { return pending_; }

private:
    // Every overlay placed: the click and move overlays as the overlay lock holds them, then the
    // shoot and sight overlays.
    std::vector<COverlayBase*> AllOverlays();
    // Takes out of the click list every click overlay bound to vk except `keep`, for the caller to
    // remove from the layer once it has let the lock go. The caller holds OverlayLock().
    std::vector<CClickControl*> TakeClicksWithKeyLocked(int vk, const CClickControl* keep);
    void RemoveFromLayer(COverlayBase* overlay);
    void LeaveKeyEdit();
    void ShowToolbar(bool show);
    dui::CControlUI* Toolbar() const;

    IPlayerWindow* owner_ = nullptr;
    CVideoControlUI* video_ = nullptr;
    dui::CContainerUI* layer_ = nullptr;
    COverlayBase* pending_ = nullptr;
    int pendingKind_ = 0;
    bool dragging_ = false;
};
