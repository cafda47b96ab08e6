/*
 * Builds the key-mapping overlays and turns their place on the picture into touch points. Each
 * overlay adds itself hidden to the registry's layer, loads its skin and keeps its place as a
 * fraction of the layer. StagePoints computes points from the current place and video mapping
 * without the lock. CommitPoints copies them, under OverlayLock(), into the fields the key-poll
 * thread reads. The joystick scales its skin from a 1,280 x 720 design and keeps four key boxes on
 * its edges. Click and shoot overlays stage the device point of one part's centre.
 */
#include "player/overlays.h"

#include <mutex>

#include "platform/dui/dialogbuilder.h"
#include "platform/dui/label.h"
#include "platform/dui/paintmanager.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "player/overlaycontrols.h"
#include "player/overlayregistry.h"
#include "player/playerwindow.h"
#include "player/videocontrol.h"
#include "stream/log.h"

namespace {

// The joystick is drawn for a 1,280 x 720 picture and scales with the picture.
constexpr float kDesignWidth = 1280.0f;
constexpr float kDesignHeight = 720.0f;

// FileAttr(L"keybk.png") gives file='keybk.png', the form SetBkImage takes here.
std::wstring FileAttr(const std::wstring& file) {
    return L"file='" + file + L"'";
}

}  // namespace

// --- COverlayBase ----------------------------------------------------------------------------

COverlayBase::COverlayBase(IPlayerWindow* owner, int kind, const wchar_t* skin) : owner_(owner), kind_(kind) {
    // Once added, the layer owns the overlay. A skin that fails to build returns before any part
    // is looked up or any size set.
    SetFloat(true);
    SetVisible(false);
    if (dui::CContainerUI* layer = owner->Overlays().Layer()) layer->Add(this);
    dui::CDialogBuilder builder;
    dui::CControlUI* root = builder.Create(skin, nullptr, nullptr, &owner->Controls(), nullptr);
    if (root == nullptr) {
        LOG_ERROR("overlay skin not built: %ls", builder.GetLastErrorMessage().c_str());
        return;
    }
    Add(root);
    bkver_ = dynamic_cast<dui::CContainerUI*>(FindSubControl(L"bkver"));
    close_ = dynamic_cast<CCloseButtonUI*>(FindSubControl(L"ctrl_close"));
    // Kept as the design size: ScaleToLayer always scales from it, so repeated scaling does not
    // drift.
    if (bkver_) bkverSize_ = dui::SIZE{bkver_->GetFixedWidth(), bkver_->GetFixedHeight()};
    if (close_) {
        closeSize_ = dui::SIZE{close_->GetFixedWidth(), close_->GetFixedHeight()};
        close_->SetOverlay(this, kind);
    }
    SetFixedWidth(bkverSize_.cx);
    SetFixedHeight(bkverSize_.cy);
}

dui::SIZE COverlayBase::LayerSize() const {
    dui::CContainerUI* layer = owner_->Overlays().Layer();
    if (layer == nullptr) return dui::SIZE{};
    return dui::SIZE{layer->GetFixedWidth(), layer->GetFixedHeight()};
}

dui::POINT COverlayBase::LayerOrigin() const {
    CVideoControlUI* video = owner_->Overlays().Video();
    if (video == nullptr) return dui::POINT{};
    const dui::RECT r = video->GetVideoRect();
    return dui::POINT{r.left, r.top};
}

// The centre of a part of size `part` measured from the overlay's top-left, in client coordinates.
// xy (200, 100), part 60 x 60 and picture origin (40, 20) give (270, 150).
dui::POINT COverlayBase::PartCentre(dui::SIZE part) const {
    const dui::SIZE xy = GetFixedXY();
    const dui::POINT o = LayerOrigin();
    return dui::POINT{int(xy.cx + part.cx * 0.5) + o.x, int(xy.cy + part.cy * 0.5) + o.y};
}

dui::POINT COverlayBase::PartCentreOnDevice() const {
    const dui::POINT centre = PartCentre(partSize_);
    CVideoControlUI* video = owner_->Overlays().Video();
    return video ? video->CurrentMapping().Map(centre) : dui::POINT{-1, -1};
}

// Stores the place as a fraction of the layer, which Reposition multiplies back. x 320 in a
// 1,280-wide layer is 0.25, and a zero-width layer gives 0.
void COverlayBase::SetFixedXY(dui::SIZE xy) {
    const dui::SIZE layer = LayerSize();
    relX_ = layer.cx > 0 ? float(xy.cx) / float(layer.cx) : 0.0f;
    relY_ = layer.cy > 0 ? float(xy.cy) / float(layer.cy) : 0.0f;
    CHorizontalLayoutUI::SetFixedXY(xy);
    NeedParentUpdate();
    UpdatePoints();
}

// Keeps the stored fraction and only stages points; Reposition commits them under the lock.
void COverlayBase::MoveInLayer(int x, int y) {
    CHorizontalLayoutUI::SetFixedXY(dui::SIZE{x, y});
    NeedParentUpdate();
    StagePoints();
}

void COverlayBase::UpdatePoints() {
    StagePoints();
    std::lock_guard<std::mutex> lock(OverlayLock());
    CommitPoints();
}

void COverlayBase::ApplyLook(bool enabled) {
    if (part_ && !partImage_.empty()) part_->SetBkImage(FileAttr(enabled ? partImage_ : partDisabledImage_));
}

// A locked overlay hides its close button and takes no mouse input for itself or its children, so
// it can be neither moved nor closed.
void COverlayBase::SetEnabled(bool bEnable) {
    if (close_) close_->SetVisible(bEnable);
    SetAttribute(L"mouse", bEnable ? L"true" : L"false");
    SetAttribute(L"mousechild", bEnable ? L"true" : L"false");
    ApplyLook(bEnable);
    CHorizontalLayoutUI::SetEnabled(bEnable);
    Invalidate();
}

void COverlayBase::DoEvent(dui::TEventUI& event) {
    // Click overlays stay where they were dropped; the others move while they can be edited.
    if (kind_ == kOverlayClick || !IsEnabled()) return CHorizontalLayoutUI::DoEvent(event);
    switch (event.Type) {
        // The press captures the mouse so moves and the release still arrive off the overlay, and
        // it goes no further.
        case dui::UIEVENT_BUTTONDOWN:
            win::SetCapture(owner_->Handle());
            lastCursor_ = event.ptMouse;
            dragging_ = true;
            return;
        case dui::UIEVENT_MOUSEMOVE:
            if (!dragging_) break;
            {
                const dui::SIZE xy = GetFixedXY();
                int x = xy.cx + event.ptMouse.x - lastCursor_.x;
                int y = xy.cy + event.ptMouse.y - lastCursor_.y;
                // An axis that would take the overlay further past an edge of the layer (the
                // picture) stays: off the picture it could no longer be seen or grabbed, and its
                // touch would land outside the device's screen. Moves back inside always follow.
                const dui::SIZE layer = LayerSize();
                const bool pastRight = layer.cx > 0 && x + GetFixedWidth() > layer.cx;
                const bool pastBottom = layer.cy > 0 && y + GetFixedHeight() > layer.cy;
                // An axis keeps its old value only when the new one is out of range and the move
                // went further out. Layer 1,280, overlay 200 at x 1,050: +50 gives 1,100, past the
                // right, so x stays. From 1,100, -30 gives 1,070 and is taken.
                if ((x < 0 || pastRight) && (x < xy.cx ? x < 0 : pastRight)) x = xy.cx;
                if ((y < 0 || pastBottom) && (y < xy.cy ? y < 0 : pastBottom)) y = xy.cy;
                // The joystick lays its boxes out again before its place and points change.
                AfterDrag();
                SetFixedXY(dui::SIZE{x, y});
                if (dui::CContainerUI* layer = owner_->Overlays().Layer()) layer->Invalidate();
                lastCursor_ = event.ptMouse;
            }
            return;
        case dui::UIEVENT_BUTTONUP:
            if (!dragging_) break;
            win::ReleaseCapture();
            dragging_ = false;
            return;
        default:
            break;
    }
    CHorizontalLayoutUI::DoEvent(event);
}

// --- CMoveControl ----------------------------------------------------------------------------

namespace {
// Box names by their index; the names do not follow the places, the indexes do.
const wchar_t* const kBoxNames[4] = {L"rightkey", L"downkey", L"leftkey", L"upkey"};
}  // namespace

// Any other index gives the up slot.
int CMoveControl::SlotOfBoxIndex(int index) {
    switch (index) {
        case 3:
            return kUp;
        case 2:
            return kDown;
        case 0:
            return kLeft;
        case 1:
            return kRight;
        default:
            return kUp;
    }
}

CMoveControl::CMoveControl(IPlayerWindow* owner) : COverlayBase(owner, kOverlayMove, L"MoveControl.xml") {
    partImage_ = L"movebk_over.png";
    partDisabledImage_ = L"movebk.png";
    part_ = bkver_;
    if (bkver_) partSize_ = bkverSize_;
    const int defaults[4] = {'W', 'S', 'A', 'D'};
    const wchar_t* texts[4] = {L"W", L"S", L"A", L"D"};
    for (int index = 0; index < 4; ++index) {
        auto* box = dynamic_cast<CKeyCRichEditUI*>(FindSubControl(kBoxNames[index]));
        const int slot = SlotOfBoxIndex(index);
        // Boxes and texts are indexed by slot, so each box shows its own slot's default key.
        boxes_[slot] = box;
        if (box) {
            box->SetOverlay(this, index);
            box->SetText(texts[slot]);
        }
    }
    {
        std::lock_guard<std::mutex> lock(OverlayLock());
        for (int slot = 0; slot < 4; ++slot) keySlots[slot].vk = defaults[slot];
    }
    // A new joystick takes its default keys from any click overlay that holds them.
    for (int vk : defaults) owner->Overlays().DropClicksBoundTo(vk);
}

// Up and down boxes are centred on the top and bottom edges, left and right on the sides: w 200
// and a 40-wide box give x 80.
void CMoveControl::LayoutBoxes(int w, int h) {
    for (int slot = 0; slot < 4; ++slot) {
        CKeyCRichEditUI* box = boxes_[slot];
        if (box == nullptr) continue;
        const int bw = box->GetFixedWidth(), bh = box->GetFixedHeight();
        const int midX = int(w * 0.5 - bw * 0.5), midY = int(h * 0.5 - bh * 0.5);
        dui::SIZE at;
        switch (slot) {
            case kUp:
                at = {midX, 0};
                break;
            case kDown:
                at = {midX, h - bh};
                break;
            case kLeft:
                at = {0, midY};
                break;
            default:
                at = {w - bw, midY};
                break;
        }
        box->SetFixedXY(at);
    }
    if (bkver_) bkver_->NeedUpdate();
}

// Width scales by layer width over 1,280 and height by layer height over 720: a 300-wide skin on a
// 640-wide layer becomes 150.
void CMoveControl::ScaleToLayer(int layerWidth, int layerHeight) {
    const int w = int(float(bkverSize_.cx) * (float(layerWidth) / kDesignWidth));
    const int h = int(float(bkverSize_.cy) * (float(layerHeight) / kDesignHeight));
    SetFixedWidth(w);
    SetFixedHeight(h);
    if (bkver_) {
        bkver_->SetFixedWidth(w);
        bkver_->SetFixedHeight(h);
    }
    LayoutBoxes(w, h);
    if (close_) {
        close_->SetFixedWidth(int(float(closeSize_.cx) * (float(layerWidth) / kDesignWidth)));
        close_->SetFixedHeight(int(float(closeSize_.cy) * (float(layerHeight) / kDesignHeight)));
    }
    NeedParentUpdate();
}

void CMoveControl::AfterDrag() {
    LayoutBoxes(GetFixedWidth(), GetFixedHeight());
}

// Points are in client coordinates: the centre and the four edge midpoints. x 100, y 50, w and h
// 200, origin (10, 20) give centre (210, 170), up (210, 70), down (210, 270), left (110, 170) and
// right (310, 170). The mapping is staged with them.
void CMoveControl::StagePoints() {
    const dui::SIZE xy = GetFixedXY();
    const int x = xy.cx, y = xy.cy, w = GetFixedWidth(), h = GetFixedHeight();
    const dui::POINT o = LayerOrigin();
    const int cx = int(x + w * 0.5), cy = int(y + h * 0.5);
    CVideoControlUI* video = owner_->Overlays().Video();
    staged_.mapping = video ? video->CurrentMapping() : DeviceMapping{};
    staged_.center = dui::POINT{cx + o.x, cy + o.y};
    staged_.targets[kUp] = dui::POINT{cx + o.x, y + o.y};
    staged_.targets[kDown] = dui::POINT{cx + o.x, y + h + o.y};
    staged_.targets[kLeft] = dui::POINT{x + o.x, cy + o.y};
    staged_.targets[kRight] = dui::POINT{x + w + o.x, cy + o.y};
}

// Runs with OverlayLock() held, so the poll thread sees the centre, targets and mapping of one
// layout together.
void CMoveControl::CommitPoints() {
    center = staged_.center;
    for (int slot = 0; slot < 4; ++slot) keySlots[slot].target = staged_.targets[slot];
    mapping = staged_.mapping;
}

// The scaled size, so the drag picture and drop offset match the joystick as drawn.
dui::SIZE CMoveControl::DropSize() const {
    return bkver_ ? dui::SIZE{bkver_->GetFixedWidth(), bkver_->GetFixedHeight()} : bkverSize_;
}

void CMoveControl::ApplyLook(bool enabled) {
    if (bkver_) bkver_->SetBkImage(FileAttr(enabled ? L"movebk_over.png" : L"movebk.png"));
    for (CKeyCRichEditUI* box : boxes_)
        if (box) box->SetBkImage(FileAttr(enabled ? L"keybk_over.png" : L"keybk.png"));
}

// --- CClickControl ---------------------------------------------------------------------------

CClickControl::CClickControl(IPlayerWindow* owner) : COverlayBase(owner, kOverlayClick, L"ClickControl.xml") {
    // The part is the key box; Box() returns null when that part is not a key box.
    part_ = FindSubControl(L"keyValue");
    partImage_ = L"keybk_over.png";
    partDisabledImage_ = L"keybk.png";
    if (part_) partSize_ = dui::SIZE{part_->GetFixedWidth(), part_->GetFixedHeight()};
    if (CKeyCRichEditUI* box = Box()) box->SetOverlay(this, CKeyCRichEditUI::kClickIndex);
}

CKeyCRichEditUI* CClickControl::Box() const {
    return dynamic_cast<CKeyCRichEditUI*>(part_);
}

void CClickControl::StagePoints() {
    staged_ = PartCentreOnDevice();
}

// --- CShootControl, CSightControl ------------------------------------------------------------

CShootControl::CShootControl(IPlayerWindow* owner) : COverlayBase(owner, kOverlayShoot, L"ShootControl.xml") {
    part_ = FindSubControl(L"shoot");
    partImage_ = L"shoot_over.png";
    partDisabledImage_ = L"shoot.png";
    if (part_) partSize_ = dui::SIZE{part_->GetFixedWidth(), part_->GetFixedHeight()};
}

void CShootControl::StagePoints() {
    staged_ = PartCentreOnDevice();
}

CSightControl::CSightControl(IPlayerWindow* owner) : COverlayBase(owner, kOverlaySight, L"SightControl.xml") {
    part_ = FindSubControl(L"Sight");
    partImage_ = L"sight_over.png";
    partDisabledImage_ = L"sight.png";
    if (part_) partSize_ = dui::SIZE{part_->GetFixedWidth(), part_->GetFixedHeight()};
}
