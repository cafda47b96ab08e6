#pragma once
// What the decoders hand on, collected the way Player's main window receives it: posted
// messages in order, with the VIDEO_DATA records the window then owns and frees.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "stream/decode.h"

namespace mediatest {

struct Posted {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

// Like the window's own thread, a thread of this class takes each posted record and frees it,
// unless the window is stalled; then the records pile up until it is released again.
class FrameWindow {
public:
    FrameWindow();
    ~FrameWindow();

    // The decoder's poster; `accept` false makes every post fail, as for a window that is gone.
    VideoDecodeOptions Options();
    void SetAccept(bool accept);
    void SetStalled(bool stalled);
    // Looks at each picture as it is posted, before the window's thread frees it.
    void SetInspector(std::function<void(const VIDEO_DATA&)> inspect);

    // Waits (up to a generous safety limit) until `count` pictures have arrived; false on time-out.
    bool WaitFrames(size_t count);
    // Waits until a picture with frame number `number` has arrived.
    bool WaitNumber(int number);

    // Frame numbers of the pictures received so far, read from their number strip.
    std::vector<int> Numbers();
    std::vector<Posted> Messages();
    // Records posted and not yet freed (only a stalled window holds any).
    size_t FramesHeld();
    size_t PostCalls();

private:
    bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam);
    void Run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Posted> messages_;
    std::vector<VIDEO_DATA*> frames_;
    std::vector<int> numbers_;
    size_t postCalls_ = 0;
    std::function<void(const VIDEO_DATA&)> inspect_;
    bool accept_ = true;
    bool stalled_ = false;
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace mediatest
