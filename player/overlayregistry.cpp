/*
 * Keeps the registry of key-mapping overlays and drives the key-edit tool bar. A press on a tool
 * bar button reaches OnNotify, which runs CreateByDrag. That creates the overlay, which adds
 * itself hidden to the layer, runs the window's drag loop, and passes the release point to
 * DropOverlay, which files the overlay and places it on the picture. Reposition, BindKey, Remove
 * and Clear change what the key-poll thread reads, so the move pointer, the click list and
 * committed points change only under OverlayLock(). Destruction through the layer comes after the
 * lock is let go.
 */
#include "player/overlayregistry.h"

#include <algorithm>

#include "platform/dui/paintmanager.h"
#include "platform/gfx/bitmap.h"
#include "platform/gui/input.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "player/overlaycontrols.h"
#include "player/overlays.h"
#include "player/playerwindow.h"
#include "player/videocontrol.h"

// A function-local static, built once on the first call from any thread, so every caller shares
// the one mutex.
std::mutex& OverlayLock() {
    static std::mutex lock;
    return lock;
}

COverlayRegistry::~COverlayRegistry() {
    if (video_) video_->StopPolling();
}

void COverlayRegistry::Attach(IPlayerWindow* owner, CVideoControlUI* video, dui::CContainerUI* layer) {
    owner_ = owner;
    video_ = video;
    layer_ = layer;
}

// Does nothing until Attach gave a layer and a video control. Each overlay goes to its stored
// fraction of the picture: RelX 0.25 on a 1,280-wide picture gives x 320. MoveInLayer only stages
// points, so none reach the poll thread before the single commit below.
void COverlayRegistry::Reposition() {
    if (layer_ == nullptr || video_ == nullptr) return;
    const dui::RECT r = video_->GetVideoRect();
    const int W = dui::RectWidth(r), H = dui::RectHeight(r);
    layer_->SetFixedXY(dui::SIZE{r.left, r.top});
    layer_->SetFixedWidth(W);
    layer_->SetFixedHeight(H);
    layer_->SetPos(r);
    std::vector<COverlayBase*> placed;
    auto place = [&](COverlayBase* overlay) {
        overlay->MoveInLayer(int(overlay->RelX() * W), int(overlay->RelY() * H));
        placed.push_back(overlay);
    };
    if (move) {
        // Scaled before it is placed, because the joystick's staged points come from its current
        // width and height.
        move->ScaleToLayer(W, H);
        place(move);
    }
    if (shoot) place(shoot);
    if (sight) place(sight);
    // The click list changes only on this thread: reading it here needs no lock.
    for (CClickControl* click : clicks) place(click);
    {
        // Every point of the new layout reaches the key-poll thread at once.
        std::lock_guard<std::mutex> lock(OverlayLock());
        for (COverlayBase* overlay : placed) overlay->CommitPoints();
    }
    layer_->NeedUpdate();
}

dui::CControlUI* COverlayRegistry::Toolbar() const {
    return owner_ ? owner_->Controls().FindControl(L"btn_edit_toolbar") : nullptr;
}

void COverlayRegistry::ShowToolbar(bool show) {
    dui::CControlUI* toolbar = Toolbar();
    if (toolbar == nullptr) return;
    toolbar->SetVisible(show);
    if (show) toolbar->SetFixedWidth(owner_->Controls().GetClientSize().cx);
}

// Removing an overlay from the layer destroys it. One not in the layer, for example one built
// while no layer was attached, is deleted here instead. Either way the pointer is dead afterwards.
void COverlayRegistry::RemoveFromLayer(COverlayBase* overlay) {
    if (overlay == nullptr) return;
    if (layer_ && layer_->GetItemIndex(overlay) >= 0) {
        layer_->Remove(overlay);
        layer_->Invalidate();
    } else {
        delete overlay;
    }
}

void COverlayRegistry::CreateByDrag(int kind) {
    // dragging_ stops a second press from starting a drag while one runs. Reposition first, so the
    // layer's fixed size, which ScaleToLayer reads for a new joystick, is the picture's.
    if (owner_ == nullptr || layer_ == nullptr || dragging_) return;
    Reposition();
    COverlayBase* replaced = nullptr;
    // Move, shoot and sight exist once each, so a new one replaces the old before the drag. Only
    // move is cleared under the lock, since the poll thread reads it. Click overlays are never
    // replaced.
    if (kind == kOverlayMove && move) {
        std::lock_guard<std::mutex> lock(OverlayLock());
        replaced = move;
        move = nullptr;
    } else if (kind == kOverlayShoot && shoot) {
        replaced = shoot;
        shoot = nullptr;
    } else if (kind == kOverlaySight && sight) {
        replaced = sight;
        sight = nullptr;
    }
    RemoveFromLayer(replaced);

    const win::HWND window = owner_->Handle();
    win::SetCapture(window);
    dragging_ = true;
    COverlayBase* overlay = nullptr;
    switch (kind) {
        case kOverlayMove: {
            auto* created = new CMoveControl(owner_);
            created->ScaleToLayer(layer_->GetFixedWidth(), layer_->GetFixedHeight());
            overlay = created;
            break;
        }
        case kOverlayClick:
            overlay = new CClickControl(owner_);
            break;
        case kOverlayShoot:
            overlay = new CShootControl(owner_);
            break;
        case kOverlaySight:
            overlay = new CSightControl(owner_);
            break;
        default:
            win::ReleaseCapture();
            dragging_ = false;
            return;
    }
    // The overlay is only pending: it sits hidden in the layer and in no registry list, so the
    // poll thread cannot see it yet.
    pending_ = overlay;
    pendingKind_ = kind;

    dui::POINT released;
    const platform::Bitmap picture = owner_->RenderDragImage(overlay->DropSize(), overlay->DragImageFile());
    const bool ended = owner_->StartOverlayDrag(picture, &released);
    if (ended) {
        DropOverlay(released);
        // The loop took the release; the window still gets it, so that the press it saw on the
        // tool bar button ends as every press does.
        win::PostMessage(window, win::WM_LBUTTONUP, 0,
                         win::MAKELPARAM(unsigned(released.x) & 0xFFFF, unsigned(released.y) & 0xFFFF));
    } else {
        // (-1, -1) lies off any picture whose rect starts at or past the client origin, so
        // DropOverlay removes the overlay.
        DropOverlay(dui::POINT{-1, -1});
    }
}

// pending_ is taken first, so a second call finds nothing. The overlay's top-left is the point
// less half its drop size, relative to the picture and never left of or above it. With r.left 100,
// size.cx 80 and x 300 it lands at 160. With x 120, 80 is not past 100, so x is 0.
void COverlayRegistry::DropOverlay(dui::POINT client) {
    win::ReleaseCapture();
    dragging_ = false;
    COverlayBase* overlay = pending_;
    pending_ = nullptr;
    if (overlay == nullptr) return;
    if (video_ == nullptr) {
        RemoveFromLayer(overlay);
        return;
    }
    const dui::RECT r = video_->GetVideoRect();
    if (!dui::PtInRect(r, client)) {
        RemoveFromLayer(overlay);
        return;
    }
    const dui::SIZE size = overlay->DropSize();
    const int x = client.x - size.cx / 2 > r.left ? client.x - size.cx / 2 - r.left : 0;
    const int y = client.y - size.cy / 2 > r.top ? client.y - size.cy / 2 - r.top : 0;
    switch (pendingKind_) {
        case kOverlayClick: {
            // Click and move are filed under the lock because the poll thread walks them.
            std::lock_guard<std::mutex> lock(OverlayLock());
            clicks.push_back(static_cast<CClickControl*>(overlay));
            break;
        }
        case kOverlayMove: {
            std::lock_guard<std::mutex> lock(OverlayLock());
            move = static_cast<CMoveControl*>(overlay);
            break;
        }
        case kOverlayShoot:
            shoot = static_cast<CShootControl*>(overlay);
            break;
        case kOverlaySight:
            sight = static_cast<CSightControl*>(overlay);
            break;
        default:
            break;
    }
    // SetFixedXY records the relative place for Reposition and commits the points, after the
    // overlay was filed.
    overlay->SetFloat(true);
    overlay->SetFixedXY(dui::SIZE{x, y});
    overlay->SetVisible(true);
    layer_->NeedUpdate();
    layer_->Invalidate();
    // The new click overlay's key box takes the focus, so the next key released there binds it.
    if (pendingKind_ == kOverlayClick) {
        if (CKeyCRichEditUI* box = static_cast<CClickControl*>(overlay)->Box()) box->SetFocus();
    }
}

void COverlayRegistry::SetMappingActive(bool on) {
    mappingActive = on;
    if (video_) video_->SetPolling(on);
    if (owner_ == nullptr) return;
    if (auto* button = dynamic_cast<dui::CButtonUI*>(owner_->Controls().FindControl(L"button_edit_on")))
        button->SetNormalImage(on ? L"file='key_on.png'" : L"file='key_off.png'");
}

std::vector<COverlayBase*> COverlayRegistry::AllOverlays() {
    std::vector<COverlayBase*> all;
    {
        std::lock_guard<std::mutex> lock(OverlayLock());
        all.assign(clicks.begin(), clicks.end());
        if (move) all.push_back(move);
    }
    if (shoot) all.push_back(shoot);
    if (sight) all.push_back(sight);
    return all;
}

void COverlayRegistry::ShowOverlays(bool show) {
    for (COverlayBase* overlay : AllOverlays()) overlay->SetVisible(show);
}

void COverlayRegistry::SetOverlaysEditable(bool on) {
    for (COverlayBase* overlay : AllOverlays()) overlay->SetEnabled(on);
}

// Pointers are cleared under the lock before RemoveAll destroys the controls, so the poll thread
// never reads a destroyed overlay.
void COverlayRegistry::Clear() {
    {
        std::lock_guard<std::mutex> lock(OverlayLock());
        move = nullptr;
        clicks.clear();
    }
    shoot = nullptr;
    sight = nullptr;
    if (layer_) layer_->RemoveAll();
    SetMappingActive(false);
}

// Only an overlay the registry still holds is removed. A pointer that no longer matches, or an
// unknown kind, returns with nothing done.
void COverlayRegistry::Remove(COverlayBase* overlay) {
    if (overlay == nullptr) return;
    switch (overlay->Kind()) {
        case kOverlayMove: {
            std::lock_guard<std::mutex> lock(OverlayLock());
            if (move != overlay) return;
            move = nullptr;
            break;
        }
        case kOverlayShoot:
            if (shoot != overlay) return;
            shoot = nullptr;
            break;
        case kOverlaySight:
            if (sight != overlay) return;
            sight = nullptr;
            break;
        case kOverlayClick: {
            std::lock_guard<std::mutex> lock(OverlayLock());
            auto it = std::find(clicks.begin(), clicks.end(), overlay);
            if (it == clicks.end()) return;
            clicks.erase(it);
            break;
        }
        default:
            return;
    }
    RemoveFromLayer(overlay);
}

// Mapping comes on only when an overlay exists, and the overlays are then shown locked against
// edits.
void COverlayRegistry::LeaveKeyEdit() {
    ShowToolbar(false);
    keyEditMode = false;
    if (!HasAnyOverlay()) {
        SetMappingActive(false);
    } else {
        SetMappingActive(true);
        ShowOverlays(true);
        SetOverlaysEditable(false);
    }
}

bool COverlayRegistry::OnNotify(dui::TNotifyUI& msg) {
    if (msg.pSender == nullptr || owner_ == nullptr) return false;
    const std::wstring& name = msg.pSender->GetName();
    // The PushButton controls report BUTTONDOWN on the press, so the drag starts at once. The
    // comma operator runs CreateByDrag and then returns true.
    if (msg.sType == L"BUTTONDOWN") {
        if (name == L"button_move_wnd") return CreateByDrag(kOverlayMove), true;
        if (name == L"button_click") return CreateByDrag(kOverlayClick), true;
        if (name == L"button_shoot") return CreateByDrag(kOverlayShoot), true;
        if (name == L"button_sight") return CreateByDrag(kOverlaySight), true;
        return false;
    }
    if (msg.sType != dui::DUI_MSGTYPE_CLICK) return false;
    if (name == L"button_btn_edit") {
        dui::CControlUI* toolbar = Toolbar();
        if (toolbar && toolbar->IsVisible()) {
            LeaveKeyEdit();
        } else {
            ShowToolbar(true);
            keyEditMode = true;
            SetMappingActive(false);
            ShowOverlays(true);
            SetOverlaysEditable(true);
        }
        return true;
    }
    if (name == L"toolbar_close") {
        LeaveKeyEdit();
        if (video_) video_->SetFocus();
        return true;
    }
    if (name == L"button_clear") {
        Clear();
        return true;
    }
    if (name == L"button_edit_on") {
        // In edit mode or with no overlays, this only turns mapping off. Otherwise it toggles
        // mapping and hides or shows the overlays with it.
        if (keyEditMode.load() || !HasAnyOverlay()) {
            SetMappingActive(false);
        } else if (mappingActive.load()) {
            SetMappingActive(false);
            ShowOverlays(false);
        } else {
            SetMappingActive(true);
            ShowOverlays(true);
        }
        return true;
    }
    if (name == L"ctrl_close") {
        if (auto* button = dynamic_cast<CCloseButtonUI*>(msg.pSender)) Remove(button->Overlay());
        return true;
    }
    return false;
}

std::vector<CClickControl*> COverlayRegistry::TakeClicksWithKeyLocked(int vk, const CClickControl* keep) {
    std::vector<CClickControl*> gone;
    for (auto it = clicks.begin(); it != clicks.end();) {
        if (*it != keep && (*it)->key == vk) {
            gone.push_back(*it);
            it = clicks.erase(it);
        } else {
            ++it;
        }
    }
    return gone;
}

// A click box's key leaves the other click overlays holding it, which go, and takes the whole
// joystick away when any slot holds it. A joystick box's key also leaves its other slots: with W
// on up, binding W on left sets up to -1, blanks up's box and gives left W.
void COverlayRegistry::BindKey(CKeyCRichEditUI* box, int vk, const std::wstring& name) {
    COverlayBase* overlay = box->Overlay();
    if (overlay == nullptr) return;
    COverlayBase* removedMove = nullptr;
    std::vector<CClickControl*> gone;
    {
        std::lock_guard<std::mutex> lock(OverlayLock());
        if (box->Index() == CKeyCRichEditUI::kClickIndex) {
            auto* click = static_cast<CClickControl*>(overlay);
            gone = TakeClicksWithKeyLocked(vk, click);
            if (move && std::any_of(std::begin(move->keySlots), std::end(move->keySlots),
                                    [vk](const MoveKeySlot& s) { return s.vk == vk; })) {
                removedMove = move;
                move = nullptr;
            }
            click->key = vk;
        } else {
            auto* joystick = static_cast<CMoveControl*>(overlay);
            gone = TakeClicksWithKeyLocked(vk, nullptr);
            const int slot = CMoveControl::SlotOfBoxIndex(box->Index());
            for (int i = 0; i < 4; ++i) {
                if (i != slot && joystick->keySlots[i].vk == vk) {
                    joystick->keySlots[i].vk = -1;
                    if (CKeyCRichEditUI* other = joystick->Box(i)) other->SetText(L"");
                }
            }
            joystick->keySlots[slot].vk = vk;
        }
    }
    // Controls leave the layer outside the lock: leaving may move the focus, whose handlers lock.
    for (CClickControl* click : gone) RemoveFromLayer(click);
    RemoveFromLayer(removedMove);
    box->SetText(name);
}

// Does nothing when the overlay is already out of the list, for example removed by a bind.
void COverlayRegistry::DropUnboundClick(CClickControl* click) {
    {
        std::lock_guard<std::mutex> lock(OverlayLock());
        auto it = std::find(clicks.begin(), clicks.end(), click);
        if (it == clicks.end()) return;
        clicks.erase(it);
    }
    RemoveFromLayer(click);
}

void COverlayRegistry::DropClicksBoundTo(int vk) {
    std::vector<CClickControl*> gone;
    {
        std::lock_guard<std::mutex> lock(OverlayLock());
        gone = TakeClicksWithKeyLocked(vk, nullptr);
    }
    for (CClickControl* click : gone) RemoveFromLayer(click);
}
