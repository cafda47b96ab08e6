/*
 * Builds one device tile from toolkit controls: SetRect and LayoutButtons place the caption, the
 * picture rectangle and the bar buttons, and MakeMaster swaps in the larger bar. Each draw pulls
 * the stream's newest picture into the background texture before drawing it. Mouse messages become
 * single-pointer touches in that picture's pixels, and the master also hands each one to the group
 * callback.
 */
#include "tilewall/dxplay.h"

#include <algorithm>
#include <cstring>

#include "platform/base/textconv.h"
#include "platform/gfx/geometry.h"
#include "platform/gui/input.h"
#include "platform/win/messages.h"
#include "tilewall/application.h"
#include "tilewall/dxfontmanage.h"
#include "tilewall/dxuibase.h"
#include "tilewall/resources.h"

namespace {

// COLORREF is 0x00BBGGRR, so this is white; the caption and the status text share this face and
// size, so both get one cached font.
constexpr win::COLORREF kWhite = 0x00FFFFFF;
constexpr const wchar_t* kTextFace = L"微软雅黑";
constexpr int kTextPoints = 10;

// Icon sizes and their place in the bar: master (36-pixel bar) and small tile (18-pixel bar).
struct BarLayout {
    int taskWidth, homeWidth, backWidth, height, top;
    int taskImage, homeImage, backImage;
};
// A master tile 200 wide at x 0: the icons take 86, gap = 114 / 4 = 28, so task spans 28-58, home
// 86-114 and back 142-170, and rounding leaves 30 on the right.
constexpr BarLayout kMasterBar{30, 28, 28, 15, 8, IMAGE_MASTER_TASK, IMAGE_MASTER_HOME, IMAGE_MASTER_BACK};
constexpr BarLayout kSmallBar{17, 15, 15, 8, 5, IMAGE_SMALL_TASK, IMAGE_SMALL_HOME, IMAGE_SMALL_BACK};

}  // namespace

CDxPlay::CDxPlay(CDxuiBase* window)
    : CControlUI(window),
      task_(window),
      home_(window),
      back_(window),
      caption_(window),
      frame_(window),
      client_(GroupClientOptions(&GroupSink())) {
    videoRect_ = win::RECT{0, 0, 0, 0};
}

CDxPlay::~CDxPlay() {
    // Only the capture taken at the press is given back here; no up reaches the device.
    if (gesture_ && owner_) win::ReleaseCapture();
}

void CDxPlay::SetRect(int x, int y, int width, int height) {
    CControlUI::SetRect(win::RECT{x, y, x + width, y + height});
    LayoutButtons();
    task_.SetName(L"task");
    home_.SetName(L"home");
    back_.SetName(L"back");
    caption_.SetTextColor(kWhite);
    caption_.SetFont(CDxFontManage::Instance().GetFont(owner_, kTextFace, kTextPoints));
    // Uses the current bar height, so a master placed again keeps its 36-pixel bar; a 200-high
    // small tile at y 0 shows video on rows 18-182.
    videoRect_ = win::RECT{rect_.left, rect_.top + kCaptionHeight, rect_.right, rect_.bottom - barHeight_};
    frame_.Load(TilewallModule(), IMAGE_TILE_FRAME);
}

void CDxPlay::LayoutButtons() {
    const int left = rect_.left, right = rect_.right;
    caption_.SetRect(win::RECT{left, rect_.top, right, rect_.top + kCaptionHeight});
    const BarLayout& bar = master_ ? kMasterBar : kSmallBar;
    const int barTop = rect_.bottom - barHeight_;
    const int top = barTop + bar.top, bottom = top + bar.height;
    // Equal gaps before, between and after the three icons.
    const int gap = (right - left - (bar.taskWidth + bar.homeWidth + bar.backWidth)) / 4;
    const int taskLeft = left + gap;
    const int homeLeft = taskLeft + bar.taskWidth + gap;
    const int backLeft = homeLeft + bar.homeWidth + gap;
    task_.SetRect(win::RECT{taskLeft, top, taskLeft + bar.taskWidth, bottom});
    home_.SetRect(win::RECT{homeLeft, top, homeLeft + bar.homeWidth, bottom});
    back_.SetRect(win::RECT{backLeft, top, backLeft + bar.backWidth, bottom});
    task_.Background().Load(TilewallModule(), bar.taskImage);
    home_.Background().Load(TilewallModule(), bar.homeImage);
    back_.Background().Load(TilewallModule(), bar.backImage);
}

void CDxPlay::MakeMaster(GroupTouchCallback groupTouch) {
    master_ = true;
    barHeight_ = kMasterBarHeight;
    // Only the bottom moves: a 200-high tile at y 0 goes from 182 to 164.
    videoRect_.bottom = rect_.bottom - barHeight_;
    LayoutButtons();
    client_.SetMaster(true);
    groupTouch_ = std::move(groupTouch);
}

void CDxPlay::BindDevice(const std::string& sessionId, const std::string& userId, const std::string& padCode,
                         const std::string& host, int port, const std::string& name) {
    client_.padCode = padCode;
    client_.userId = userId;
    client_.sessionId = sessionId;
    client_.appName.clear();
    client_.state = 0;
    client_.directMode = false;
    client_.streamFlag = false;
    client_.SetVideoEnabled(IsVisible());
    // A port outside the TCP range must not wrap onto another service's port: port 0 fails.
    client_.Connect(host, port > 0 && port <= 0xFFFF ? uint16_t(port) : 0);
    caption_.SetText(platform::Utf8ToWide(name));
}

void CDxPlay::Show(bool shown) {
    SetVisible(shown);
    task_.SetVisible(shown);
    home_.SetVisible(shown);
    back_.SetVisible(shown);
    caption_.SetVisible(shown);
    client_.SetVideoEnabled(shown);
}

void CDxPlay::SetStatus(const std::wstring& text) {
    SetText(text);
    SetTextColor(kWhite);
    SetFont(CDxFontManage::Instance().GetFont(owner_, kTextFace, kTextPoints));
}

void CDxPlay::ShowPlaceholder() {
    // Shares background_ with the pictures: Load drops the last picture's texture, and
    // TakeNewestFrame makes a new one whenever the size differs from the placeholder's.
    background_.Load(TilewallModule(), IMAGE_PLACEHOLDER);
}

void CDxPlay::DrawBackground() {
    // The frame image fills the whole tile, and the picture is stretched over it into videoRect_.
    TakeNewestFrame();
    frame_.Draw(rect_);
    background_.Draw(videoRect_);
}

void CDxPlay::TakeNewestFrame() {
    VideoFrame frame = client_.TakeFrame();
    if (!frame || !frame->data || frame->width <= 0 || frame->height <= 0) return;
    const int width = frame->width, height = frame->height;
    // Four bytes per pixel: a 720x1280 picture has 2880-byte rows and needs 3,686,400 bytes.
    const size_t row = size_t(width) * 4;
    // The record's size is what its buffer holds; rows beyond it are not there to copy.
    if (frame->size < 0 || size_t(frame->size) < row * size_t(height)) return;
    if (!owner_ || !owner_->Device()) return;
    if (!background_.Texture() || background_.Width() != width || background_.Height() != height) {
        d3d::ComPtr<d3d::IDirect3DTexture9> made;
        // A mip level count of 0 asks for a full chain, but only level 0 is written;
        // DxTexture::Draw turns mip filtering off, so only that level is sampled.
        const d3d::HRESULT hr =
            d3d::D3DXCreateTexture(owner_->Device(), win::UINT(width), win::UINT(height), 0, 0,
                                   d3d::D3DFMT_A8R8G8B8, d3d::D3DPOOL_MANAGED, made.ReleaseAndGetAddressOf());
        // Without a texture of the picture's size there is nowhere to write it: the picture is
        // dropped (freed with `frame`) and the tile keeps what it showed.
        if (d3d::FAILED(hr) || !made) return;
        background_.Assign(std::move(made), width, height);
    }
    d3d::D3DLOCKED_RECT locked;
    if (d3d::FAILED(background_.Texture()->LockRect(0, &locked, nullptr, 0)) || !locked.pBits) return;
    // The texture's rows are Pitch bytes apart and may be padded, so each row is copied on its
    // own, never more than one picture row.
    const size_t copy = std::min(row, size_t(std::max(locked.Pitch, 0)));
    for (int y = 0; y < height; ++y) {
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch),
                    frame->data + size_t(y) * row, copy);
    }
    background_.Texture()->UnlockRect(0);
    // Recorded only after a copy, so touches wait for the first picture that reached the texture.
    pictureWidth_ = width;
    pictureHeight_ = height;
}

void CDxPlay::ToPicture(win::POINT point, int* x, int* y) const {
    const int left = videoRect_.left, top = videoRect_.top;
    // Scales linearly: with videoRect_ 200 wide from x 10 and a 720-wide picture, a click at x 110
    // maps to 100 / 200 * 720 = 360; max(1, ...) keeps an empty rectangle from dividing by zero.
    const int width = std::max(1, videoRect_.right - left), height = std::max(1, videoRect_.bottom - top);
    const int px = int(float(point.x - left) / float(width) * float(pictureWidth_));
    const int py = int(float(point.y - top) / float(height) * float(pictureHeight_));
    // A gesture that leaves the picture goes on along its edge.
    *x = std::clamp(px, 0, pictureWidth_ - 1);
    *y = std::clamp(py, 0, pictureHeight_ - 1);
}

void CDxPlay::Touch(int action, int x, int y) {
    const int xs[1] = {x}, ys[1] = {y}, auxs[1] = {0};
    client_.ControlTouch(1, action, xs, ys, auxs);
    if (master_ && groupTouch_) groupTouch_(1, action, xs, ys, auxs);
}

void CDxPlay::SendKey(int key) {
    client_.ControlKey(key, true);
    client_.ControlKey(key, false);
}

void CDxPlay::EndGesture() {
    if (!gesture_) return;
    gesture_ = false;
    // The up carries -1, -1 as its point; the capture is given back only if this window still
    // holds it.
    Touch(TOUCH_UP, -1, -1);
    if (owner_ && win::GetCapture() == owner_->GetHWND()) win::ReleaseCapture();
}

int CDxPlay::HandleMessage(win::UINT message, win::WPARAM, win::LPARAM lParam) {
    if (message != win::WM_MOUSEMOVE && message != win::WM_LBUTTONDOWN && message != win::WM_LBUTTONUP)
        return 1;
    const win::POINT point{win::GET_X_LPARAM(lParam), win::GET_Y_LPARAM(lParam)};
    const bool inVideo = win::PtInRect(videoRect_, point);
    int x = 0, y = 0;
    switch (message) {
        case win::WM_LBUTTONDOWN:
            // A press off the picture returns 1, so the bar buttons and the other controls can
            // take it.
            if (!inVideo) return 1;
            // Before the first picture there is no size to place a touch in.
            if (pictureWidth_ <= 0 || pictureHeight_ <= 0) return 0;
            // A press while a gesture is still open first sends that gesture's up, so the device
            // never gets two downs in a row.
            EndGesture();
            gesture_ = true;
            ToPicture(point, &x, &y);
            Touch(TOUCH_DOWN, x, y);
            // The capture after the touch: taking it waits for the display server's answer, which
            // a busy display gives late, and the devices need not wait for it.
            if (owner_) win::SetCapture(owner_->GetHWND());
            return 0;
        case win::WM_MOUSEMOVE:
            if (!gesture_) return inVideo ? 0 : 1;
            ToPicture(point, &x, &y);
            Touch(TOUCH_MOVE, x, y);
            return 0;
        default:  // WM_LBUTTONUP
            if (!gesture_) return inVideo ? 0 : 1;
            EndGesture();
            return 0;
    }
}
