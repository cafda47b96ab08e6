#pragma once
// CGifAnimUI: an animated picture (its "bkimage" is a GIF of the skin or the file system). It
// plays by itself with each frame's own delay; setting another file switches the animation.

#include <vector>

#include "platform/dui/control.h"
#include "platform/dui/uiimage.h"

namespace dui {

class CGifAnimUI : public CControlUI {
public:
    CGifAnimUI();
    ~CGifAnimUI() override;
    std::wstring GetClass() const override;
    void* GetInterface(std::wstring_view name) override;

    void SetBkImage(std::wstring_view image) override;
    void SetAutoPlay(bool bAutoPlay = true) { m_bAutoPlay = bAutoPlay; }
    bool IsAutoPlay() const { return m_bAutoPlay; }
    void PlayGif();
    void PauseGif();
    void StopGif();
    int GetFrameCount() const { return static_cast<int>(m_frames.size()); }
    int GetCurrentFrame() const { return m_nFramePosition; }
    bool IsPlaying() const { return m_bIsPlaying; }

    void DoInit() override;
    void SetVisible(bool bVisible = true) override;
    void SetAttribute(std::wstring_view name, std::wstring_view value) override;
    void DoEvent(TEventUI& event) override;
    void PaintBkImage(CCanvas& canvas) override;

    static constexpr unsigned kFrameTimerId = 100;

private:
    void LoadFrames();
    void ScheduleNext();

    std::vector<platform::ImageFrame> m_frames;
    int m_nFramePosition = 0;
    bool m_bAutoPlay = true;
    bool m_bIsPlaying = false;
    bool m_bLoaded = false;
};

}  // namespace dui
