/*
 * Tests the emulated waveOut device: which formats and flags an open refuses, the prepare, write
 * and unprepare rules for headers, byte-exact playback order seen through the tap, and the open,
 * done and close notices posted to the test thread's queue. Played installs the tap for its
 * lifetime and guards what it collects with a mutex, because playback runs on the device's own
 * thread. Each test opens with CALLBACK_THREAD on the current thread, which is why SetUp creates
 * that thread's queue first and NextNotice blocks on GetMessage. OpenWaveOutDevices confirms that
 * refused opens and closes leave no device counted.
 */
#include "platform/audio/waveout.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/win/message.h"
#include "tests/support/waitfor.h"

namespace {

using namespace win;

// What the device played, as the tap saw it.
class Played {
public:
    Played() {
        // Each call appends the PCM span, so bytes_ ends as every buffer in play order; format_ is
        // overwritten each time and holds the last format seen.
        SetWaveOutTap([this](const WAVEFORMATEX& format, const uint8_t* pcm, size_t bytes) {
            std::lock_guard lock(mutex_);
            format_ = format;
            bytes_.insert(bytes_.end(), pcm, pcm + bytes);
        });
    }
    // Removing the tap before the members are destroyed keeps a late call from the device thread
    // from writing into a dead object.
    ~Played() { SetWaveOutTap(nullptr); }
    std::vector<uint8_t> Bytes() {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    WAVEFORMATEX Format() {
        std::lock_guard lock(mutex_);
        return format_;
    }

private:
    std::mutex mutex_;
    WAVEFORMATEX format_;
    std::vector<uint8_t> bytes_;
};

// For example, 2 channels at 44100 Hz gives a block align of 4 and 176,400 bytes a second.
WAVEFORMATEX Pcm16(int channels, int rate) {
    WAVEFORMATEX f;
    f.nChannels = static_cast<uint16_t>(channels);
    f.nSamplesPerSec = static_cast<DWORD>(rate);
    f.nBlockAlign = static_cast<uint16_t>(channels * 2);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    f.wBitsPerSample = 16;
    return f;
}

// An unprepared header for the bytes.
WAVEHDR HeaderOf(std::vector<uint8_t>& bytes) {
    // Zeroed so dwFlags starts without any flag; a write before waveOutPrepareHeader is then
    // refused with WAVERR_UNPREPARED.
    WAVEHDR header{};
    header.lpData = reinterpret_cast<char*>(bytes.data());
    header.dwBufferLength = static_cast<DWORD>(bytes.size());
    return header;
}

// The device's notices come to this thread: give it its queue first, as a thread does before it
// names itself as the callback target.
class WaveOut : public ::testing::Test {
protected:
    void SetUp() override {
        MSG msg;
        // PM_NOREMOVE leaves the queue untouched, but the call makes Windows create this thread's
        // queue, so notices posted to its thread id are not lost.
        PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
    }
};

// The next device notice on this thread's queue.
MSG NextNotice() {
    MSG msg;
    // GetMessage blocks until a notice arrives; 0 (WM_QUIT) or -1 (error) would fail the check.
    EXPECT_EQ(1, GetMessage(&msg, nullptr, 0, 0));
    return msg;
}

TEST_F(WaveOut, FormatsThatAreNotSixteenBitPcmAreRefused) {
    HWAVEOUT device = nullptr;
    WAVEFORMATEX eight = Pcm16(2, 44100);
    eight.wBitsPerSample = 8;
    WAVEFORMATEX badAlign = Pcm16(2, 44100);
    badAlign.nBlockAlign = 2;
    WAVEFORMATEX float32 = Pcm16(2, 44100);
    float32.wFormatTag = 3;
    // Refused in turn: 8-bit samples, a block align of 2 where two 16-bit channels need 4, format
    // tag 3, zero channels, nine channels, and a zero rate.
    for (const WAVEFORMATEX& f : {eight, badAlign, float32, Pcm16(0, 44100), Pcm16(9, 44100), Pcm16(2, 0)}) {
        EXPECT_EQ(WAVERR_BADFORMAT, waveOutOpen(&device, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL));
    }
    const WAVEFORMATEX good = Pcm16(2, 44100);
    // A good format with an unknown flag value is refused too, and none of these refused opens
    // leaves a device counted open.
    EXPECT_EQ(MMSYSERR_INVALFLAG, waveOutOpen(&device, WAVE_MAPPER, &good, 0, 0, 0x00050000));
    EXPECT_EQ(0, OpenWaveOutDevices());
}

TEST_F(WaveOut, BuffersPlayInOrderAndComeBackAsDoneNotices) {
    Played played;
    const WAVEFORMATEX format = Pcm16(1, 48000);
    HWAVEOUT device = nullptr;
    ASSERT_EQ(MMSYSERR_NOERROR,
              waveOutOpen(&device, WAVE_MAPPER, &format, GetCurrentThreadId(), 0, CALLBACK_THREAD));
    EXPECT_EQ(1, OpenWaveOutDevices());
    const MSG open = NextNotice();
    EXPECT_EQ(MM_WOM_OPEN, open.message);
    EXPECT_EQ(reinterpret_cast<WPARAM>(device), open.wParam);

    // Two buffers of distinct ramps, 2,000 bytes each (about 21 ms at 48 kHz mono).
    std::vector<uint8_t> a(2000), b(2000);
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<uint8_t>(i);
        // The second ramp repeats every 251 bytes, unlike the first's 256, so swapped or mixed
        // buffers show up in the byte compare.
        b[i] = static_cast<uint8_t>(255 - i % 251);
    }
    WAVEHDR ha = HeaderOf(a), hb = HeaderOf(b);
    EXPECT_EQ(WAVERR_UNPREPARED, waveOutWrite(device, &ha, sizeof ha));
    ASSERT_EQ(MMSYSERR_NOERROR, waveOutPrepareHeader(device, &ha, sizeof ha));
    ASSERT_EQ(MMSYSERR_NOERROR, waveOutPrepareHeader(device, &hb, sizeof hb));
    ASSERT_EQ(MMSYSERR_NOERROR, waveOutWrite(device, &ha, sizeof ha));
    ASSERT_EQ(MMSYSERR_NOERROR, waveOutWrite(device, &hb, sizeof hb));
    // hb is already queued, so writing it a second time is refused.
    EXPECT_EQ(WAVERR_STILLPLAYING, waveOutWrite(device, &hb, sizeof hb));

    const MSG first = NextNotice();
    const MSG second = NextNotice();
    EXPECT_EQ(MM_WOM_DONE, first.message);
    EXPECT_EQ(reinterpret_cast<LPARAM>(&ha), first.lParam);
    EXPECT_EQ(MM_WOM_DONE, second.message);
    EXPECT_EQ(reinterpret_cast<LPARAM>(&hb), second.lParam);
    // A returned header is marked done and no longer in queue, which is what lets it be unprepared
    // below.
    EXPECT_TRUE(ha.dwFlags & WHDR_DONE);
    EXPECT_FALSE(ha.dwFlags & WHDR_INQUEUE);

    std::vector<uint8_t> expected(a);
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(expected, played.Bytes());
    EXPECT_EQ(48000u, played.Format().nSamplesPerSec);
    EXPECT_EQ(1, played.Format().nChannels);

    EXPECT_EQ(MMSYSERR_NOERROR, waveOutUnprepareHeader(device, &ha, sizeof ha));
    EXPECT_EQ(MMSYSERR_NOERROR, waveOutUnprepareHeader(device, &hb, sizeof hb));
    ASSERT_EQ(MMSYSERR_NOERROR, waveOutClose(device));
    EXPECT_EQ(MM_WOM_CLOSE, NextNotice().message);
    EXPECT_EQ(0, OpenWaveOutDevices());
    // After close the handle is stale: calls on it fail with MMSYSERR_INVALHANDLE.
    EXPECT_EQ(MMSYSERR_INVALHANDLE, waveOutWrite(device, &ha, sizeof ha));
    EXPECT_EQ(MMSYSERR_INVALHANDLE, waveOutClose(device));
}

TEST_F(WaveOut, ResetReturnsQueuedBuffersAndCloseWaitsForIt) {
    const WAVEFORMATEX format = Pcm16(2, 44100);
    HWAVEOUT device = nullptr;
    ASSERT_EQ(MMSYSERR_NOERROR,
              waveOutOpen(&device, WAVE_MAPPER, &format, GetCurrentThreadId(), 0, CALLBACK_THREAD));
    EXPECT_EQ(MM_WOM_OPEN, NextNotice().message);
    // Five seconds of sound each: still queued when the reset comes.
    std::vector<uint8_t> longBuffer(44100 * 4 * 5);
    WAVEHDR h1{}, h2{};
    for (WAVEHDR* h : {&h1, &h2}) {
        h->lpData = reinterpret_cast<char*>(longBuffer.data());
        h->dwBufferLength = static_cast<DWORD>(longBuffer.size());
        ASSERT_EQ(MMSYSERR_NOERROR, waveOutPrepareHeader(device, h, sizeof *h));
        ASSERT_EQ(MMSYSERR_NOERROR, waveOutWrite(device, h, sizeof *h));
    }
    // With buffers still queued, neither unprepare nor close is allowed.
    EXPECT_EQ(WAVERR_STILLPLAYING, waveOutUnprepareHeader(device, &h2, sizeof h2));
    EXPECT_EQ(WAVERR_STILLPLAYING, waveOutClose(device));
    // The reset hands both buffers back as done notices, in the order they were written.
    ASSERT_EQ(MMSYSERR_NOERROR, waveOutReset(device));
    EXPECT_EQ(reinterpret_cast<LPARAM>(&h1), NextNotice().lParam);
    EXPECT_EQ(reinterpret_cast<LPARAM>(&h2), NextNotice().lParam);
    EXPECT_EQ(MMSYSERR_NOERROR, waveOutUnprepareHeader(device, &h2, sizeof h2));
    EXPECT_EQ(MMSYSERR_NOERROR, waveOutClose(device));
    EXPECT_EQ(MM_WOM_CLOSE, NextNotice().message);
}

TEST_F(WaveOut, ADeviceThatRanDryRestsAndPlaysTheNextBufferWhole) {
    Played played;
    const WAVEFORMATEX format = Pcm16(1, 48000);
    HWAVEOUT device = nullptr;
    ASSERT_EQ(MMSYSERR_NOERROR,
              waveOutOpen(&device, WAVE_MAPPER, &format, GetCurrentThreadId(), 0, CALLBACK_THREAD));
    EXPECT_EQ(MM_WOM_OPEN, NextNotice().message);
    // A ramp, then after a rest a longer one of other values (100 ms at 48 kHz mono).
    std::vector<uint8_t> a(2000), b(9600);
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i);
    // A period of 253 makes b differ from a, so the compare can tell the buffers apart.
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(255 - i % 253);
    WAVEHDR ha = HeaderOf(a), hb = HeaderOf(b);
    ASSERT_EQ(MMSYSERR_NOERROR, waveOutPrepareHeader(device, &ha, sizeof ha));
    ASSERT_EQ(MMSYSERR_NOERROR, waveOutPrepareHeader(device, &hb, sizeof hb));

    ASSERT_EQ(MMSYSERR_NOERROR, waveOutWrite(device, &ha, sizeof ha));
    EXPECT_EQ(reinterpret_cast<LPARAM>(&ha), NextNotice().lParam);
    // Nothing more to play: the device's thread stops waking for silence.
    EXPECT_TRUE(testsupport::WaitFor([&] { return IsWaveOutResting(device); }));

    // Writing to a resting device must wake it and play b from its first byte.
    ASSERT_EQ(MMSYSERR_NOERROR, waveOutWrite(device, &hb, sizeof hb));
    EXPECT_EQ(reinterpret_cast<LPARAM>(&hb), NextNotice().lParam);
    // Every sample of both, in order: nothing of the sound after the rest was lost.
    std::vector<uint8_t> expected(a);
    expected.insert(expected.end(), b.begin(), b.end());
    // Had waking from the rest dropped or skipped the start of b, this compare would fail.
    EXPECT_EQ(expected, played.Bytes());

    // A resting device closes at once.
    EXPECT_TRUE(testsupport::WaitFor([&] { return IsWaveOutResting(device); }));
    EXPECT_EQ(MMSYSERR_NOERROR, waveOutUnprepareHeader(device, &ha, sizeof ha));
    EXPECT_EQ(MMSYSERR_NOERROR, waveOutUnprepareHeader(device, &hb, sizeof hb));
    ASSERT_EQ(MMSYSERR_NOERROR, waveOutClose(device));
    EXPECT_EQ(MM_WOM_CLOSE, NextNotice().message);
    EXPECT_EQ(0, OpenWaveOutDevices());
}

}  // namespace
