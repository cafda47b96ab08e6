#pragma once
// The wave-out device as the programs use it: open the default device with a PCM format, prepare
// and write buffers (headers) that play in order, hear back on a thread's message queue when each
// one is done, reset, close. Built on SDL2's audio subsystem alone (no SDL video); SDL's own
// audio thread pulls the written buffers.
//
// A device whose written buffers have all played rests after a short while: SDL's audio thread
// sleeps until the next buffer is written, which then plays from its first sample.
//
// Notifications go to the thread given to waveOutOpen with CALLBACK_THREAD, as posted thread
// messages: MM_WOM_OPEN once open, MM_WOM_DONE (wParam the device, lParam the WAVEHDR*) when a
// buffer has played or was returned by waveOutReset, MM_WOM_CLOSE after waveOutClose.
//
// Tests run with SDL_AUDIODRIVER=dummy (or disk); SetWaveOutTap shows them what was played.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/win/messages.h"
#include "platform/win/types.h"

namespace win {

struct HWAVEOUT__;
using HWAVEOUT = HWAVEOUT__*;
using MMRESULT = UINT;

inline constexpr UINT WAVE_MAPPER = 0xFFFFFFFF;
inline constexpr uint16_t WAVE_FORMAT_PCM = 1;
inline constexpr DWORD CALLBACK_NULL = 0x00000000;
inline constexpr DWORD CALLBACK_THREAD = 0x00020000;

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;

inline constexpr DWORD WHDR_DONE = 0x00000001;
inline constexpr DWORD WHDR_PREPARED = 0x00000002;
inline constexpr DWORD WHDR_INQUEUE = 0x00000010;

struct WAVEFORMATEX {
    uint16_t wFormatTag = WAVE_FORMAT_PCM;
    uint16_t nChannels = 0;
    DWORD nSamplesPerSec = 0;
    DWORD nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;
};

struct WAVEHDR {
    char* lpData = nullptr;
    DWORD dwBufferLength = 0;
    DWORD dwBytesRecorded = 0;
    uintptr_t dwUser = 0;
    DWORD dwFlags = 0;
    DWORD dwLoops = 0;
    WAVEHDR* lpNext = nullptr;
    uintptr_t reserved = 0;
};

// Only 16-bit PCM with 1 to 8 channels is accepted (WAVERR_BADFORMAT otherwise). `callback` is the
// thread id for CALLBACK_THREAD. The device is `deviceId` WAVE_MAPPER (the default output).
MMRESULT waveOutOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, uintptr_t callback,
                     uintptr_t instance, DWORD flags);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size);
// WAVERR_STILLPLAYING while the header is queued.
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size);
// Queues a prepared header; it plays after those written before it.
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT size);
// Stops at once and returns every queued header as done.
MMRESULT waveOutReset(HWAVEOUT device);
// WAVERR_STILLPLAYING while headers are queued; the handle is invalid afterwards.
MMRESULT waveOutClose(HWAVEOUT device);

// --- Test hooks ----------------------------------------------------------------------------------
// Called on SDL's audio thread with each piece of PCM as the device plays it (null: off).
void SetWaveOutTap(std::function<void(const WAVEFORMATEX& format, const uint8_t* pcm, size_t bytes)> tap);
// Devices open in the process now.
int OpenWaveOutDevices();
// The device ran out of written buffers a while ago and rests: SDL's audio thread waits for the
// next waveOutWrite instead of playing silence.
bool IsWaveOutResting(HWAVEOUT device);

}  // namespace win
