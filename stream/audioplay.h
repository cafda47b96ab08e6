#pragma once
// Plays the device's sound: a thread of its own runs a message loop, opens the default wave-out
// device with the stream's format when told to, and keeps two device buffers filled from a queue
// of PCM blocks. It takes a block only while another one waits behind it, so one block is always
// in reserve against the network's jitter.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/audio/waveout.h"
#include "platform/win/thread.h"

// Thread messages to the audio thread, no parameters.
constexpr win::UINT WM_AUDIO_OPEN = 11110;   // open the device with the format set before
constexpr win::UINT WM_AUDIO_CLOSE = 11111;  // reset and close the device

class CAudioPlayer {
public:
    // Default format until the stream's first frame: 2 channels, 44,100 Hz, 16 bits.
    CAudioPlayer();
    // Closes the device if it is open and ends the audio thread; queued blocks are freed.
    ~CAudioPlayer();
    CAudioPlayer(const CAudioPlayer&) = delete;
    CAudioPlayer& operator=(const CAudioPlayer&) = delete;

    // Loop thread, before Open: the format of the stream.
    void SetFormat(int channels, int samplesPerSecond);
    win::WAVEFORMATEX Format() const;
    // Asks the audio thread to open the device with the format.
    void Open();
    // Stops feeding at once and asks the audio thread to close the device. Safe whether or not the
    // device is open or its open is still on its way; the close follows the open in the queue.
    void Close();
    // Loop thread: one PCM block to play; the player owns it from now on.
    void Queue(std::vector<uint8_t> block);

    bool DeviceOpen() const { return deviceOpen_.load(); }
    size_t QueuedBlocks();
    win::DWORD ThreadId() const { return thread_.Id(); }

    // Each device buffer holds at least this many bytes: two stereo AAC frames.
    static constexpr size_t kBufferBytes = 8192;
    // Blocks that may wait for the device: under 0.2 s of sound, the reserve and a little jitter.
    // The device plays at its own clock, which runs a little slower than the phone's, and a
    // network stall's sound arrives all at once after it: whatever waits beyond this would stay
    // behind the picture for the rest of the stream, and without a working device nothing takes
    // the blocks at all. The oldest block gives way, as the newest sound is the one worth playing.
    static constexpr size_t kMaxQueuedBlocks = 4;
    // Blocks dropped because the queue was full.
    uint64_t DroppedBlocks();

private:
    struct Buffer {
        win::WAVEHDR header;
        std::vector<uint8_t> bytes;
    };

    static win::WAVEFORMATEX DefaultFormat() {
        win::WAVEFORMATEX format;
        format.wFormatTag = win::WAVE_FORMAT_PCM;
        format.nChannels = 2;
        format.nSamplesPerSec = 44100;
        format.nAvgBytesPerSec = 176400;
        format.nBlockAlign = 4;
        format.wBitsPerSample = 16;
        return format;
    }
    void Run();
    void OnThreadMessage(win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
    void OpenDevice();
    void CloseDevice();
    void Refill(win::WAVEHDR* header);
    void FreeBuffers();

    mutable std::mutex formatMutex_;
    win::WAVEFORMATEX format_ = DefaultFormat();
    win::HWAVEOUT device_ = nullptr;  // audio thread only
    Buffer buffers_[2];               // audio thread only
    std::mutex queueMutex_;
    std::condition_variable queued_;  // a block arrived, or the player is closing
    std::deque<std::vector<uint8_t>> queue_;
    uint64_t dropped_ = 0;  // guarded by queueMutex_
    std::atomic<bool> closing_{false};
    std::atomic<bool> deviceOpen_{false};
    std::atomic<bool> deviceClosed_{true};
    win::JoinableThread thread_;  // last: started once everything it uses exists
};
