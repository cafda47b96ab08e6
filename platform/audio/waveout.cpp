#include "platform/audio/waveout.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/base/debugoutput.h"
#include "platform/win/message.h"

struct win::HWAVEOUT__ {
    SDL_AudioDeviceID sdl = 0;
    WAVEFORMATEX format;
    DWORD thread = 0;  // 0: no notifications
    std::mutex mutex;
    std::condition_variable written;  // a header was written, or the device is closing
    std::deque<WAVEHDR*> queue;       // written and not yet done, in playing order
    size_t offset = 0;                // bytes of queue.front() already played
    int dryCallbacks = 0;             // callbacks in a row that found nothing to play
    bool idle = false;                // SDL's thread waits in Fill for the next header
    bool closing = false;             // waveOutClose has begun: Fill never waits again
};

namespace win {

namespace {

using Tap = std::function<void(const WAVEFORMATEX&, const uint8_t*, size_t)>;

// Lock rule: no lock of ours is held while calling into SDL. SDL calls Fill on its audio thread
// while holding its own device lock, and Fill takes the device's mutex; SDL_PauseAudioDevice and
// SDL_CloseAudioDevice take SDL's lock, so holding any lock of ours across them could deadlock
// against a running Fill.

// Guards the set of live devices (so a stale handle is refused instead of followed).
std::mutex& GlobalMutex() {
    static std::mutex mutex;
    return mutex;
}
std::set<HWAVEOUT>& LiveDevices() {
    static std::set<HWAVEOUT> devices;
    return devices;
}
// Read by Fill without a lock.
std::atomic<std::shared_ptr<Tap>>& CurrentTap() {
    static std::atomic<std::shared_ptr<Tap>> tap;
    return tap;
}

// SDL's audio subsystem is started once for the life of the process (SDL leaves a little behind
// on every stop); SDL_InitSubSystem is not thread-safe, so the first open does it exactly once.
bool StartAudio() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        // SDL would otherwise catch SIGINT and SIGTERM for an SDL event queue nobody reads, and
        // the program would no longer end on them.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            platform::OutputDebugString(std::string("SDL audio: ") + SDL_GetError() + "\n");
            return;
        }
        started = true;
    });
    return started;
}

// Frames per SDL callback: about 21 ms at 48 kHz, a small part of the two buffers a player keeps.
constexpr Uint16 kCallbackFrames = 1024;
// Silent callbacks in a row (about 85 ms at 48 kHz) before the device rests: SDL's thread then
// waits in Fill for the next header instead of waking some 47 times a second to play silence.
// Pausing an SDL device would not do: its thread goes on waking to fill silence. A short gap
// between two blocks stays on the running device; a written header wakes a resting one at once,
// so the sound after a rest starts with its first sample.
constexpr int kDryCallbacksBeforeRest = 4;

bool IsLive(HWAVEOUT device) {
    std::lock_guard lock(GlobalMutex());
    return LiveDevices().count(device) != 0;
}

void Notify(HWAVEOUT device, UINT message, LPARAM lParam) {
    if (device->thread) PostThreadMessage(device->thread, message, reinterpret_cast<WPARAM>(device), lParam);
}

// SDL's audio thread: copies the written buffers into SDL's stream in order, silence after them.
void Fill(void* user, Uint8* stream, int length) {
    auto* device = static_cast<HWAVEOUT>(user);
    const std::shared_ptr<Tap> tap = CurrentTap().load();
    const size_t wanted = static_cast<size_t>(length);
    size_t filled = 0;
    std::vector<WAVEHDR*> done;
    {
        std::unique_lock lock(device->mutex);
        if (!device->queue.empty()) {
            device->dryCallbacks = 0;
        } else if (++device->dryCallbacks > kDryCallbacksBeforeRest && !device->closing) {
            device->idle = true;
            device->written.wait(lock, [&] { return !device->queue.empty() || device->closing; });
            device->idle = false;
            device->dryCallbacks = 0;
        }
        while (!device->queue.empty() && filled < wanted) {
            WAVEHDR* header = device->queue.front();
            const size_t left = header->dwBufferLength - device->offset;
            const size_t take = std::min(left, wanted - filled);
            if (take) {
                const auto* from = reinterpret_cast<const uint8_t*>(header->lpData) + device->offset;
                std::memcpy(stream + filled, from, take);
                if (tap) (*tap)(device->format, from, take);
            }
            device->offset += take;
            filled += take;
            if (device->offset >= header->dwBufferLength) {
                header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
                device->queue.pop_front();
                device->offset = 0;
                done.push_back(header);
            }
        }
    }
    if (filled < wanted) std::memset(stream + filled, 0, wanted - filled);
    for (WAVEHDR* header : done) Notify(device, MM_WOM_DONE, reinterpret_cast<LPARAM>(header));
}

}  // namespace

MMRESULT waveOutOpen(HWAVEOUT* out, UINT deviceId, const WAVEFORMATEX* format, uintptr_t callback,
                     uintptr_t /*instance*/, DWORD flags) {
    if (!out || !format) return MMSYSERR_INVALPARAM;
    if (deviceId != WAVE_MAPPER && deviceId != 0) return MMSYSERR_BADDEVICEID;
    if (flags != CALLBACK_THREAD && flags != CALLBACK_NULL) return MMSYSERR_INVALFLAG;
    if (format->wFormatTag != WAVE_FORMAT_PCM || format->wBitsPerSample != 16 || format->nChannels < 1 ||
        format->nChannels > 8 || format->nSamplesPerSec < 1000 || format->nSamplesPerSec > 384000 ||
        format->nBlockAlign != format->nChannels * 2) {
        return WAVERR_BADFORMAT;
    }
    auto device = std::make_unique<HWAVEOUT__>();
    device->format = *format;
    device->thread = flags == CALLBACK_THREAD ? static_cast<DWORD>(callback) : 0;

    if (!StartAudio()) return MMSYSERR_NODRIVER;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(format->nSamplesPerSec);
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(format->nChannels);
    want.samples = kCallbackFrames;
    want.callback = Fill;
    want.userdata = device.get();
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware takes.
    device->sdl = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device->sdl == 0) {
        platform::OutputDebugString(std::string("SDL audio: ") + SDL_GetError() + "\n");
        return MMSYSERR_ERROR;
    }
    HWAVEOUT handle = device.release();
    {
        std::lock_guard lock(GlobalMutex());
        LiveDevices().insert(handle);
    }
    *out = handle;
    SDL_PauseAudioDevice(handle->sdl, 0);
    Notify(handle, MM_WOM_OPEN, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size) {
    if (!IsLive(device)) return MMSYSERR_INVALHANDLE;
    if (!header || size < sizeof(WAVEHDR) || (!header->lpData && header->dwBufferLength))
        return MMSYSERR_INVALPARAM;
    std::lock_guard lock(device->mutex);
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size) {
    if (!IsLive(device)) return MMSYSERR_INVALHANDLE;
    if (!header || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    std::lock_guard lock(device->mutex);
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT size) {
    if (!IsLive(device)) return MMSYSERR_INVALHANDLE;
    if (!header || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    std::lock_guard lock(device->mutex);
    if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    device->queue.push_back(header);
    device->written.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT device) {
    if (!IsLive(device)) return MMSYSERR_INVALHANDLE;
    std::deque<WAVEHDR*> returned;
    {
        std::lock_guard lock(device->mutex);
        returned.swap(device->queue);
        device->offset = 0;
        for (WAVEHDR* header : returned) header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    }
    for (WAVEHDR* header : returned) Notify(device, MM_WOM_DONE, reinterpret_cast<LPARAM>(header));
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT device) {
    {
        std::lock_guard lock(GlobalMutex());
        if (!LiveDevices().count(device)) return MMSYSERR_INVALHANDLE;
        std::lock_guard deviceLock(device->mutex);
        if (!device->queue.empty()) return WAVERR_STILLPLAYING;
        LiveDevices().erase(device);
        device->closing = true;
        device->written.notify_all();
    }
    // Waits for a running callback to finish (a resting one has just been woken); none runs
    // afterwards.
    SDL_CloseAudioDevice(device->sdl);
    Notify(device, MM_WOM_CLOSE, 0);
    delete device;
    return MMSYSERR_NOERROR;
}

void SetWaveOutTap(std::function<void(const WAVEFORMATEX&, const uint8_t*, size_t)> tap) {
    CurrentTap().store(tap ? std::make_shared<Tap>(std::move(tap)) : nullptr);
}

bool IsWaveOutResting(HWAVEOUT device) {
    if (!IsLive(device)) return false;
    std::lock_guard lock(device->mutex);
    return device->idle;
}

int OpenWaveOutDevices() {
    std::lock_guard lock(GlobalMutex());
    return static_cast<int>(LiveDevices().size());
}

}  // namespace win
