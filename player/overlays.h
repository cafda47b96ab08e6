#pragma once
// The key-mapping overlays laid over the device picture: a four-key joystick (CMoveControl), any
// number of single-key taps (CClickControl), a fire point (CShootControl) and an aim marker
// (CSightControl). Each is a floating child of the overlay layer "e", positioned in the layer's
// coordinates and remembering its place relative to the layer's size, so that it keeps its place
// on the picture when the picture is resized.
//
// Points the key-poll thread reads (joystick centre and targets, click and shoot points) change
// only under OverlayLock() and then the surface lock.

#include "platform/dui/horizontallayout.h"
#include "player/devicemapping.h"

// One direction of the joystick: its key (virtual key, -1 = none) and the point the finger moves
// to, in window coordinates.
struct MoveKeySlot {
    int vk = -1;
    dui::POINT target;
};

class CMoveControl;
class CClickControl;
class CShootControl;

class IPlayerWindow;
class CKeyCRichEditUI;
class CCloseButtonUI;

// What every overlay keeps: its window, its "bkver" layout and close button, the design sizes read
// from its skin, its place relative to the layer, and (move, shoot, sight) the drag of a placed
// overlay in key-edit mode.
class COverlayBase : public dui::CHorizontalLayoutUI {
public:
    COverlayBase(IPlayerWindow* owner, int kind, const wchar_t* skin);
    int Kind() const { return kind_; }
    IPlayerWindow* Owner() const { return owner_; }
    bool Loaded() const { return bkver_ != nullptr; }
    dui::CContainerUI* Bkver() const { return bkver_; }
    dui::SIZE BkverDesignSize() const { return bkverSize_; }
    // The picture or key box in the middle of a small overlay, and its design size.
    dui::CControlUI* Part() const { return part_; }
    dui::SIZE PartDesignSize() const { return partSize_; }
    // Relative place in the layer (x / layer width, y / layer height).
    float RelX() const { return relX_; }
    float RelY() const { return relY_; }

    // Stores the relative place, moves the overlay, then recomputes its points.
    void SetFixedXY(dui::SIZE xy) override;
    // Moves the overlay in the layer keeping its relative place (the layer was resized) and
    // computes its new points without handing them to the key-poll thread yet: the caller commits
    // every overlay's points at once (CommitPoints, under OverlayLock()).
    void MoveInLayer(int x, int y);
    // The image that follows the pointer while the overlay is dragged from the tool bar, drawn at
    // DropSize, the size by which a drop centres it.
    const std::wstring& DragImageFile() const { return partImage_; }
    virtual dui::SIZE DropSize() const { return partSize_; }
    // Disabled overlays show their disabled pictures and let the mouse through to the picture.
    void SetEnabled(bool bEnable = true) override;
    void DoEvent(dui::TEventUI& event) override;
    // The overlay's points from its place (window coordinates or device coordinates), handed to
    // the key-poll thread at once.
    void UpdatePoints();
    // Computes the points from the overlay's place into a staged copy (UI thread, no lock).
    virtual void StagePoints() {}
    // Makes the staged points the ones the key-poll thread reads. The caller holds OverlayLock().
    virtual void CommitPoints() {}

protected:
    // Lays the parts out again after a drag moved the overlay.
    virtual void AfterDrag() {}
    // Pictures for the enabled and the disabled look.
    virtual void ApplyLook(bool enabled);
    dui::POINT LayerOrigin() const;
    dui::SIZE LayerSize() const;
    // The centre of a part of the overlay placed at (x, y) in the layer, in window coordinates.
    dui::POINT PartCentre(dui::SIZE part) const;
    // The centre of the part on the device, as the video surface maps it now; (-1, -1) without a
    // video surface.
    dui::POINT PartCentreOnDevice() const;
    // Images drawn on the part (the skin's) and for the disabled look.
    std::wstring partImage_;
    std::wstring partDisabledImage_;

    IPlayerWindow* owner_;
    int kind_;
    dui::CContainerUI* bkver_ = nullptr;
    dui::CControlUI* part_ = nullptr;
    CCloseButtonUI* close_ = nullptr;
    dui::SIZE bkverSize_;
    dui::SIZE partSize_;
    dui::SIZE closeSize_;
    float relX_ = 0;
    float relY_ = 0;
    bool dragging_ = false;
    dui::POINT lastCursor_;
};

// The four-key joystick. Slots in the order up, down, left, right; the skin's boxes are named
// "upkey" (index 3, up), "leftkey" (2, down), "rightkey" (0, left), "downkey" (1, right).
class CMoveControl : public COverlayBase {
public:
    enum Slot { kUp = 0, kDown = 1, kLeft = 2, kRight = 3 };
    explicit CMoveControl(IPlayerWindow* owner);
    // The slot a key box of the given index sets.
    static int SlotOfBoxIndex(int index);
    // Scales the overlay from its 1,280 x 720 design to a layer of W x H; the key boxes keep
    // their size.
    void ScaleToLayer(int layerWidth, int layerHeight);
    // The centre and the four targets from the overlay's place and size.
    void UpdateKeyPoints() { UpdatePoints(); }
    void StagePoints() override;
    void CommitPoints() override;
    CKeyCRichEditUI* Box(int slot) const { return boxes_[slot]; }
    // "bkver" as scaled to the picture: the drag picture and the drop centre on it.
    dui::SIZE DropSize() const override;

    // Under OverlayLock(): read by the key-poll thread. The points are window points; `mapping`
    // is the one they were computed for, written with them, which the joystick maps through.
    dui::POINT center;
    MoveKeySlot keySlots[4];
    DeviceMapping mapping;

protected:
    void AfterDrag() override;
    void ApplyLook(bool enabled) override;

private:
    void LayoutBoxes(int w, int h);
    CKeyCRichEditUI* boxes_[4] = {};
    struct Points {
        dui::POINT center;
        dui::POINT targets[4];
        DeviceMapping mapping;
    } staged_;
};

class CClickControl : public COverlayBase {
public:
    explicit CClickControl(IPlayerWindow* owner);
    // The touch point: the middle of the key box, on the device.
    void UpdateTouchPoint() { UpdatePoints(); }
    void StagePoints() override;
    void CommitPoints() override { touchPoint = staged_; }
    CKeyCRichEditUI* Box() const;

    // Under OverlayLock(): read by the key-poll thread.
    int key = 0;                    // virtual key, 0 = none yet
    dui::POINT touchPoint{-1, -1};  // device coordinates
    bool released = true;

private:
    dui::POINT staged_{-1, -1};
};

class CShootControl : public COverlayBase {
public:
    explicit CShootControl(IPlayerWindow* owner);
    // The fire point: the middle of the "shoot" picture, on the device.
    void UpdateTouchPoint() { UpdatePoints(); }
    void StagePoints() override;
    void CommitPoints() override { touchPoint = staged_; }
    // Under OverlayLock(): read by the mouse handling of the surface.
    dui::POINT touchPoint{-1, -1};  // device coordinates

private:
    dui::POINT staged_{-1, -1};
};

class CSightControl : public COverlayBase {
public:
    explicit CSightControl(IPlayerWindow* owner);
};
