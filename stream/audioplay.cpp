/*
 * Plays PCM blocks on one audio thread of its own. Open and Close only post thread messages to
 * that thread, and the device is opened with CALLBACK_THREAD, so its done and close notices arrive
 * in the same message loop as the player's own messages. Queue runs on the caller's thread: it
 * appends blocks under queueMutex_ and wakes Refill, which waits inside a done notice until two
 * blocks wait and then refills the finished buffer. closing_ and deviceOpen_ are shared between
 * the threads, while device_ and buffers_ stay on the audio thread.
 */
#include "stream/audioplay.h"

#include <cstring>

#include "platform/win/message.h"
#include "stream/log.h"

using namespace win;

CAudioPlayer::CAudioPlayer() : thread_([this] { Run(); }) {}

CAudioPlayer::~CAudioPlayer() {
    // Close comes first because it clears deviceOpen_ and wakes a Refill blocked in queued_.wait;
    // without that, the audio thread would never get back to GetMessage to see WM_QUIT, and the
    // join would never return.
    Close();
    if (thread_.Joinable()) {
        // WM_QUIT makes GetMessage return 0, so Run leaves its loop, closes the device and frees
        // the buffers before the join returns.
        PostThreadMessage(thread_.Id(), WM_QUIT, 0, 0);
        LOG_INFO("join audio thread");
        thread_.Join();
    }
    LOG_INFO("~CAudioPlayer()");
}

void CAudioPlayer::SetFormat(int channels, int samplesPerSecond) {
    std::lock_guard lock(formatMutex_);
    format_.nChannels = static_cast<uint16_t>(channels);
    format_.nSamplesPerSec = static_cast<DWORD>(samplesPerSecond);
    // 16-bit samples take two bytes per channel: 2 channels give a block align of 4, or 176,400
    // bytes per second at 44,100 Hz, and 6 channels give 12. wFormatTag is never touched here, so
    // it stays PCM from DefaultFormat.
    format_.nBlockAlign = static_cast<uint16_t>(channels * 16 / 8);
    format_.nAvgBytesPerSec = format_.nSamplesPerSec * format_.nBlockAlign;
    format_.wBitsPerSample = 16;
}

WAVEFORMATEX CAudioPlayer::Format() const {
    std::lock_guard lock(formatMutex_);
    return format_;
}

void CAudioPlayer::Open() {
    // Only posts the message; OpenDevice runs later on the audio thread, so a Close posted after
    // this is handled after the open.
    if (!PostThreadMessage(thread_.Id(), WM_AUDIO_OPEN, 0, 0)) LOG_ERROR("post audio open failed.");
}

void CAudioPlayer::Close() {
    {
        std::lock_guard lock(queueMutex_);
        // Both flags are set under the mutex so Refill cannot test its wait predicate, miss the
        // change and then sleep. Nothing here clears closing_, so an Open after Close leaves the
        // device shut.
        closing_ = true;
        deviceOpen_ = false;
    }
    // A done-callback waiting for blocks gives up, and the thread reaches the close message.
    queued_.notify_all();
    if (thread_.Joinable()) PostThreadMessage(thread_.Id(), WM_AUDIO_CLOSE, 0, 0);
}

namespace {
// Drops are logged on the first and then every this many (a minute and a half of sound).
constexpr uint64_t kDropLogEvery = 1000;
}  // namespace

void CAudioPlayer::Queue(std::vector<uint8_t> block) {
    uint64_t dropped = 0;
    {
        std::lock_guard lock(queueMutex_);
        // With kMaxQueuedBlocks at 4, a fifth block first pops the oldest, so at most four ever
        // wait.
        if (queue_.size() >= kMaxQueuedBlocks) {
            queue_.pop_front();
            dropped = ++dropped_;
        }
        queue_.push_back(std::move(block));
    }
    queued_.notify_all();
    // dropped stays 0 when nothing was dropped, so the `dropped &&` guard keeps 0 % 1000 from
    // logging; the 1st, 1000th and 2000th drops are logged.
    if (dropped == 1 || (dropped && dropped % kDropLogEvery == 0)) {
        LOG_INFO("audio queue full, oldest blocks dropped: %llu", static_cast<unsigned long long>(dropped));
    }
}

uint64_t CAudioPlayer::DroppedBlocks() {
    std::lock_guard lock(queueMutex_);
    return dropped_;
}

size_t CAudioPlayer::QueuedBlocks() {
    std::lock_guard lock(queueMutex_);
    return queue_.size();
}

void CAudioPlayer::Run() {
    MSG msg;
    // GetMessage returns -1 on error, and the > 0 test ends the loop then too.
    while (GetMessage(&msg, nullptr, 0, 0) > 0 && msg.message != WM_QUIT) {
        OnThreadMessage(msg.message, msg.wParam, msg.lParam);
    }
    // The loop may end before the device's close notice arrives: nothing is left behind.
    CloseDevice();
    FreeBuffers();
}

void CAudioPlayer::OnThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_AUDIO_OPEN:
            OpenDevice();
            break;
        case WM_AUDIO_CLOSE:
            CloseDevice();
            break;
        case MM_WOM_CLOSE:
            // Buffer memory is released only after the device reports itself closed.
            deviceClosed_ = true;
            FreeBuffers();
            break;
        case MM_WOM_DONE:
            // Done notices from a closed device or from another handle are ignored, so a finished
            // header is not written again.
            if (!deviceOpen_ || reinterpret_cast<HWAVEOUT>(wParam) != device_) break;
            Refill(reinterpret_cast<WAVEHDR*>(lParam));
            break;
        default:
            break;
    }
}

void CAudioPlayer::OpenDevice() {
    // A close that was asked for before this open came through wins: the device stays shut.
    if (device_ || closing_) return;
    const WAVEFORMATEX format = Format();
    const MMRESULT result = waveOutOpen(&device_, WAVE_MAPPER, &format, thread_.Id(),
                                        reinterpret_cast<uintptr_t>(this), CALLBACK_THREAD);
    if (result != MMSYSERR_NOERROR) {
        LOG_ERROR("open sound device failure! ret:%d", static_cast<int>(result));
        // Cleared so a later open message can try again and CloseDevice skips the device.
        device_ = nullptr;
        return;
    }
    deviceClosed_ = false;
    {
        std::lock_guard lock(queueMutex_);
        // A Close that ran after the closing_ test above leaves deviceOpen_ false, so Refill never
        // feeds this device; the close message it posted then shuts the device.
        deviceOpen_ = !closing_;
    }
    // Two silent buffers start the device's done notices, which then pull the blocks.
    for (Buffer& buffer : buffers_) {
        // 8192 zero bytes is about 46 ms of silence at 44,100 Hz stereo (4 bytes per frame).
        buffer.bytes.assign(kBufferBytes, 0);
        buffer.header = WAVEHDR{};
        buffer.header.lpData = reinterpret_cast<char*>(buffer.bytes.data());
        buffer.header.dwBufferLength = kBufferBytes;
        waveOutPrepareHeader(device_, &buffer.header, sizeof(WAVEHDR));
        waveOutWrite(device_, &buffer.header, sizeof(WAVEHDR));
    }
}

void CAudioPlayer::CloseDevice() {
    // Cleared before the reset, so the done notices produced by waveOutReset are dropped by
    // OnThreadMessage.
    deviceOpen_ = false;
    if (!device_) return;
    // The reset hands every written buffer back as done, which must happen before the headers are
    // unprepared.
    waveOutReset(device_);
    for (Buffer& buffer : buffers_) waveOutUnprepareHeader(device_, &buffer.header, sizeof(WAVEHDR));
    const MMRESULT result = waveOutClose(device_);
    if (result != MMSYSERR_NOERROR) LOG_ERROR("close sound device failure! ret:%d", static_cast<int>(result));
    device_ = nullptr;
}

void CAudioPlayer::Refill(WAVEHDR* header) {
    Buffer* buffer = nullptr;
    for (Buffer& b : buffers_) {
        if (&b.header == header) buffer = &b;
    }
    // A header that matches neither buffer is left alone.
    if (!buffer) return;
    std::vector<uint8_t> block;
    {
        // One block stays in reserve: take the first only while another waits behind it.
        std::unique_lock lock(queueMutex_);
        // With one block queued this keeps waiting; when a second block arrives it takes the first
        // and leaves the second in reserve.
        queued_.wait(lock, [this] { return !deviceOpen_ || queue_.size() >= 2; });
        // On close it returns without writing, so the buffer stays with the device until the
        // reset.
        if (!deviceOpen_) return;
        block = std::move(queue_.front());
        queue_.pop_front();
    }
    // The header must be unprepared before its pointer and length change, and then prepared again.
    waveOutUnprepareHeader(device_, header, sizeof(WAVEHDR));
    // Six channels make blocks larger than the usual buffer; the buffer grows to hold them whole.
    if (block.size() > buffer->bytes.size()) buffer->bytes.resize(block.size());
    std::memcpy(buffer->bytes.data(), block.data(), block.size());
    // The data pointer is set again because resize may have moved the storage.
    header->lpData = reinterpret_cast<char*>(buffer->bytes.data());
    header->dwBufferLength = static_cast<DWORD>(block.size());
    waveOutPrepareHeader(device_, header, sizeof(WAVEHDR));
    waveOutWrite(device_, header, sizeof(WAVEHDR));
}

void CAudioPlayer::FreeBuffers() {
    for (Buffer& buffer : buffers_) {
        buffer.header = WAVEHDR{};
        // Swapping with an empty vector releases the capacity, which clear would keep.
        std::vector<uint8_t>().swap(buffer.bytes);
    }
    std::lock_guard lock(queueMutex_);
    queue_.clear();
}
