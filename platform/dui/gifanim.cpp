/*
 * Plays an animated image as a control's background: the frames decoded from the file named by
 * bkimage are cycled on a per-control timer of the manager, each shown for its own delay. Frames
 * load on DoInit, on SetBkImage once a manager exists, or at the first paint, and m_bLoaded keeps
 * a failed load from being retried. Playing needs at least two frames, and each tick of the timer
 * advances one frame.
 */
#include "platform/dui/gifanim.h"

#include "platform/dui/paintmanager.h"
#include "platform/dui/renderengine.h"
#include "platform/dui/uiparse.h"
#include "platform/gfx/canvas.h"

namespace dui {

using namespace std::string_view_literals;

namespace {
// Frames that name no delay (or an impossibly short one) show for this long, as browsers do.
constexpr int kDefaultFrameDelayMs = 100;
}  // namespace

CGifAnimUI::CGifAnimUI() = default;

CGifAnimUI::~CGifAnimUI() {
    if (m_pManager != nullptr) m_pManager->KillTimer(this, kFrameTimerId);
}

std::wstring CGifAnimUI::GetClass() const {
    return L"GifAnimUI";
}

void* CGifAnimUI::GetInterface(std::wstring_view name) {
    if (name == L"GifAnim"sv) return this;
    return CControlUI::GetInterface(name);
}

void CGifAnimUI::LoadFrames() {
    m_frames.clear();
    m_nFramePosition = 0;
    // Marked loaded before the attempt, so a missing file or a failed decode leaves no frames and
    // is not retried at every paint.
    m_bLoaded = true;
    std::vector<unsigned char> bytes;
    std::wstring file = ParseImageString(m_sBkImage).sFile;
    if (file.empty() || !CPaintManagerUI::LoadResourceFile(file, bytes)) return;
    m_frames = platform::DecodeImageFrames(bytes);
}

void CGifAnimUI::SetBkImage(std::wstring_view image) {
    if (m_sBkImage == image) return;
    // A running animation is stopped at frame 0 and restarts on the new file if it was playing or
    // autoplay is on; without a manager, loading waits for DoInit or the first paint.
    bool playing = m_bIsPlaying;
    StopGif();
    m_sBkImage = image;
    m_bLoaded = false;
    if (m_pManager != nullptr) {
        LoadFrames();
        if (playing || m_bAutoPlay) PlayGif();
    }
    Invalidate();
}

void CGifAnimUI::DoInit() {
    if (!m_bLoaded) LoadFrames();
    if (m_bAutoPlay) PlayGif();
}

void CGifAnimUI::SetVisible(bool bVisible) {
    CControlUI::SetVisible(bVisible);
    // Showing restarts only with autoplay; hiding pauses and keeps the current frame.
    if (bVisible && m_bAutoPlay)
        PlayGif();
    else if (!bVisible)
        PauseGif();
}

void CGifAnimUI::ScheduleNext() {
    if (m_pManager == nullptr || m_frames.size() < 2) return;
    int delay = m_frames[static_cast<size_t>(m_nFramePosition)].delayMs;
    // Delays under 20 ms become 100: a frame naming 0 or 10 ms shows for 100 ms, one naming 20 ms
    // for 20.
    if (delay < 20) delay = kDefaultFrameDelayMs;
    m_pManager->SetTimer(this, kFrameTimerId, static_cast<unsigned>(delay));
}

void CGifAnimUI::PlayGif() {
    // A single frame, or none, never plays.
    if (m_bIsPlaying || m_frames.size() < 2) return;
    m_bIsPlaying = true;
    ScheduleNext();
}

void CGifAnimUI::PauseGif() {
    if (!m_bIsPlaying) return;
    m_bIsPlaying = false;
    if (m_pManager != nullptr) m_pManager->KillTimer(this, kFrameTimerId);
}

void CGifAnimUI::StopGif() {
    PauseGif();
    m_nFramePosition = 0;
    Invalidate();
}

void CGifAnimUI::SetAttribute(std::wstring_view name, std::wstring_view value) {
    if (name == L"bkimage"sv)
        SetBkImage(value);
    else if (name == L"autoplay"sv)
        SetAutoPlay(ParseBool(value));
    else
        CControlUI::SetAttribute(name, value);
}

void CGifAnimUI::DoEvent(TEventUI& event) {
    // Its own frame timer is no "timer" notification of the window.
    if (event.Type == UIEVENT_TIMER && event.wParam == kFrameTimerId) {
        // Ticks after a pause or with no frames are dropped; the frame wraps, so with 3 frames
        // frame 2 is followed by 0, and the next tick is scheduled with that frame's delay.
        if (!m_bIsPlaying || m_frames.empty()) return;
        m_nFramePosition = (m_nFramePosition + 1) % static_cast<int>(m_frames.size());
        Invalidate();
        ScheduleNext();
        return;
    }
    CControlUI::DoEvent(event);
}

void CGifAnimUI::PaintBkImage(CCanvas& canvas) {
    if (!m_bLoaded) LoadFrames();
    if (m_frames.empty()) return;
    const UiBitmap& frame = m_frames[static_cast<size_t>(m_nFramePosition)].image;
    // As with any background image, "dest" places the picture inside the control (from its top
    // left corner); without it the picture fills the control.
    const TDrawInfo info = ParseImageString(m_sBkImage);
    // With a control at left 10, top 20 and dest 0,0,32,32 the frame is drawn at 10,20,42,52,
    // clipped to the control so that a larger dest does not spill out.
    if (!info.bDest) {
        canvas.DrawBitmap(frame, m_rcItem);
        return;
    }
    const RECT dest{m_rcItem.left + info.rcDest.left, m_rcItem.top + info.rcDest.top,
                    m_rcItem.left + info.rcDest.right, m_rcItem.top + info.rcDest.bottom};
    CRenderClip clip(canvas, m_rcItem);
    canvas.DrawBitmap(frame, dest);
}

}  // namespace dui
