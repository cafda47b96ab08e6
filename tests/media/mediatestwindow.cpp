/*
 * Stands in for the player's main window in decoder tests. Post, handed to the decoder through
 * Options, records every message and each picture's frame number, and queues accepted picture
 * records for a worker thread started in the constructor. Run frees the queued records whenever
 * the window is not stalled. The destructor sets quit and clears the stall, so that thread frees
 * whatever is left before it is joined. One mutex guards all state, and its condition variable
 * wakes both the worker and the Wait methods.
 */
#include "tests/media/mediatestwindow.h"

#include <chrono>

#include "tests/peers/media/testpicture.h"

namespace mediatest {

namespace {
// Only a safety net against a hung decoder; a healthy run never comes near it, also under
// ThreadSanitizer on a loaded machine.
constexpr auto kSafetyLimit = std::chrono::seconds(60);
}  // namespace

// The window takes the record, and with it the picture, which goes at once.
static void FreeFrame(VIDEO_DATA* frame) {
    TakeVideoFrame(reinterpret_cast<uintptr_t>(frame));
}

FrameWindow::FrameWindow() : thread_(&FrameWindow::Run, this) {}

FrameWindow::~FrameWindow() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        // Clearing the stall lets a stalled window's held records reach Run, which returns only
        // once frames_ is empty, so nothing queued is left unfreed.
        stalled_ = false;
    }
    changed_.notify_all();
    thread_.join();
}

void FrameWindow::Run() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return quit_ || (!stalled_ && !frames_.empty()); });
        std::vector<VIDEO_DATA*> frames;
        frames.swap(frames_);
        // Freed without the lock: a freed record may let the decoder post its waiting picture.
        lock.unlock();
        for (VIDEO_DATA* frame : frames) FreeFrame(frame);
        lock.lock();
        // Records posted while the lock was dropped keep the loop going, even after quit.
        if (quit_ && frames_.empty()) return;
    }
}

void FrameWindow::SetInspector(std::function<void(const VIDEO_DATA&)> inspect) {
    std::lock_guard lock(mutex_);
    inspect_ = std::move(inspect);
}

void FrameWindow::SetStalled(bool stalled) {
    {
        std::lock_guard lock(mutex_);
        stalled_ = stalled;
    }
    changed_.notify_all();
}

VideoDecodeOptions FrameWindow::Options() {
    VideoDecodeOptions options;
    // The lambda captures this, so the options must not outlive the window.
    options.post = [this](uint32_t message, uintptr_t wParam, intptr_t lParam) {
        return Post(message, wParam, lParam);
    };
    return options;
}

void FrameWindow::SetAccept(bool accept) {
    std::lock_guard lock(mutex_);
    accept_ = accept;
}

bool FrameWindow::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    std::lock_guard lock(mutex_);
    ++postCalls_;
    if (message == WM_VIDEO_FRAME) {
        auto* frame = reinterpret_cast<VIDEO_DATA*>(wParam);
        // The number is read before the accept check, so a refused picture still appears in
        // Numbers and wakes WaitNumber.
        numbers_.push_back(peers::TestPicture::ReadNumber(frame->data, frame->width, frame->height));
        if (inspect_) inspect_(*frame);
        if (!accept_) {
            changed_.notify_all();
            return false;
        }
        frames_.push_back(frame);
    } else if (!accept_) {
        return false;
    }
    messages_.push_back({message, wParam, lParam});
    changed_.notify_all();
    return true;
}

bool FrameWindow::WaitFrames(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kSafetyLimit, [&] { return numbers_.size() >= count; });
}

bool FrameWindow::WaitNumber(int number) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kSafetyLimit, [&] {
        for (int n : numbers_) {
            if (n == number) return true;
        }
        return false;
    });
}

std::vector<int> FrameWindow::Numbers() {
    std::lock_guard lock(mutex_);
    return numbers_;
}

std::vector<Posted> FrameWindow::Messages() {
    std::lock_guard lock(mutex_);
    return messages_;
}

size_t FrameWindow::FramesHeld() {
    std::lock_guard lock(mutex_);
    return frames_.size();
}

size_t FrameWindow::PostCalls() {
    std::lock_guard lock(mutex_);
    return postCalls_;
}

}  // namespace mediatest
