#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <numbers>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/audio/waveout.h"
#include "stream/audiodecode.h"
#include "tests/peers/media/aacsource.h"
#include "tests/support/waitfor.h"

namespace {

using peers::AacConfig;
using peers::AacSource;

// The two silent buffers a player starts the device with, before any sound.
constexpr size_t kStartSilence = 2 * CAudioPlayer::kBufferBytes;
// FAAD2 gives no samples for the first frame of a stream (its decoder delay), so the frames that
// make blocks are one fewer than those sent.
constexpr int kSilentFirstFrames = 1;

// Everything the wave-out device played in this process, in order.
class Played {
public:
    Played() {
        win::SetWaveOutTap([this](const win::WAVEFORMATEX& format, const uint8_t* pcm, size_t bytes) {
            std::lock_guard lock(mutex_);
            format_ = format;
            bytes_.insert(bytes_.end(), pcm, pcm + bytes);
            changed_.notify_all();
        });
    }
    ~Played() { win::SetWaveOutTap(nullptr); }

    // Waits until `count` bytes have played; false after a generous safety limit.
    bool WaitBytes(size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return bytes_.size() >= count; });
    }
    std::vector<uint8_t> Bytes() {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    win::WAVEFORMATEX Format() {
        std::lock_guard lock(mutex_);
        return format_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    win::WAVEFORMATEX format_;
    std::vector<uint8_t> bytes_;
};

// One channel of interleaved 16-bit PCM, as numbers.
std::vector<double> Channel(const uint8_t* pcm, size_t bytes, int channels, int channel) {
    std::vector<double> out;
    const size_t frames = bytes / (2 * channels);
    out.reserve(frames);
    for (size_t i = 0; i < frames; ++i) {
        int16_t v;
        std::memcpy(&v, pcm + (i * channels + channel) * 2, 2);
        out.push_back(v / 32768.0);
    }
    return out;
}

// Power of one frequency in the samples (Goertzel), normalised by the length.
double Goertzel(const std::vector<double>& x, double frequency, int rate) {
    const double w = 2 * std::numbers::pi * frequency / rate;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (double v : x) {
        const double s = v + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return power / (x.size() * x.size());
}

// Decodes one frame the way a device's stream brings it: only once the player has room for the
// block it may complete, so that no waiting block gives way and every one plays.
void DecodeInPace(CAudioDecode& decoder, const std::vector<uint8_t>& body) {
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return decoder.Player().QueuedBlocks() < CAudioPlayer::kMaxQueuedBlocks; }));
    decoder.Decode(body.data(), body.size());
}

double Rms(const std::vector<double>& x) {
    double sum = 0;
    for (double v : x) sum += v * v;
    return std::sqrt(sum / x.size());
}

struct ToneCase {
    int channels;
    int rate;
    double tone;
    // What FAAD2 puts out: a mono stream comes out as two equal channels (it reserves room for
    // parametric stereo), and the device is opened for what comes out.
    int outputChannels;
};

class AudioToneTest : public ::testing::TestWithParam<ToneCase> {};

TEST_P(AudioToneTest, TonePlaysWithTheStreamsRateChannelsLengthAndPitch) {
    const ToneCase& tc = GetParam();
    constexpr int kFrames = 24 + kSilentFirstFrames;  // 12 blocks; the last one stays in reserve
    Played played;
    AacConfig config;
    config.channels = tc.channels;
    config.sampleRate = tc.rate;
    config.toneHz = {tc.tone};
    AacSource source(config);
    ASSERT_TRUE(source.IsOpen()) << source.Error();
    const size_t blockBytes = 2 * AacSource::kSamplesPerFrame * tc.outputChannels * 2;
    const size_t expected = kStartSilence + 11 * blockBytes;
    {
        CAudioDecode decoder;
        for (int i = 0; i < kFrames; ++i) DecodeInPace(decoder, source.NextBody());
        ASSERT_TRUE(played.WaitBytes(expected)) << played.Bytes().size() << " of " << expected;
        // Nothing more plays: the last block waits for one behind it.
        EXPECT_EQ(1u, decoder.Player().QueuedBlocks());
        EXPECT_EQ(0u, decoder.Player().DroppedBlocks());
        decoder.Stop();
    }
    EXPECT_EQ(0, win::OpenWaveOutDevices());

    const win::WAVEFORMATEX format = played.Format();
    EXPECT_EQ(tc.outputChannels, format.nChannels);
    EXPECT_EQ(static_cast<uint32_t>(tc.rate), format.nSamplesPerSec);
    EXPECT_EQ(tc.outputChannels * 2, format.nBlockAlign);
    EXPECT_EQ(static_cast<uint32_t>(tc.rate * tc.outputChannels * 2), format.nAvgBytesPerSec);
    EXPECT_EQ(16, format.wBitsPerSample);

    const auto bytes = played.Bytes();
    ASSERT_EQ(expected, bytes.size());
    for (size_t i = 0; i < kStartSilence; ++i) ASSERT_EQ(0, bytes[i]) << i;
    // Past the encoder's start-up frames the tone is steady in every channel.
    const size_t skip = kStartSilence + blockBytes;
    for (int ch = 0; ch < tc.outputChannels; ++ch) {
        const auto x = Channel(bytes.data() + skip, bytes.size() - skip, tc.outputChannels, ch);
        const double atTone = Goertzel(x, tc.tone, tc.rate);
        for (double other : {tc.tone * 0.8, tc.tone * 1.25, tc.tone * 2}) {
            EXPECT_GT(atTone, 100 * Goertzel(x, other, tc.rate)) << "channel " << ch << " at " << other;
        }
        // A sine of 0.4 of full scale.
        EXPECT_NEAR(0.4 / std::sqrt(2), Rms(x), 0.05) << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, AudioToneTest,
                         ::testing::Values(ToneCase{2, 44100, 1000.0, 2}, ToneCase{1, 48000, 440.0, 2}));

TEST(AudioDecode, SixChannelsPlayWholeEachOnItsOwnSpeaker) {
    constexpr int kFrames = 12 + kSilentFirstFrames;  // 6 blocks, 5 played
    // One tone per speaker of the source. The device's 5.1 order is the source's: front left,
    // front right, centre, low frequency, surround left, surround right.
    struct Speaker {
        const char* name;
        double tone;
        int outputChannel;
    };
    const Speaker speakers[] = {
        {"front left", 400, 0},   {"front right", 600, 1},    {"centre", 800, 2},
        {"low frequency", 80, 3}, {"surround left", 1000, 4}, {"surround right", 1200, 5},
    };
    std::vector<double> tones;
    for (const Speaker& s : speakers) tones.push_back(s.tone);
    Played played;
    AacConfig config;
    config.channels = 6;
    config.sampleRate = 48000;
    config.toneHz = tones;
    AacSource source(config);
    ASSERT_TRUE(source.IsOpen()) << source.Error();
    const size_t blockBytes = 2 * AacSource::kSamplesPerFrame * 6 * 2;  // 24,576: three buffers' worth
    const size_t expected = kStartSilence + 5 * blockBytes;
    {
        CAudioDecode decoder;
        for (int i = 0; i < kFrames; ++i) DecodeInPace(decoder, source.NextBody());
        ASSERT_TRUE(played.WaitBytes(expected)) << played.Bytes().size() << " of " << expected;
        EXPECT_EQ(0u, decoder.Player().DroppedBlocks());
    }
    const auto bytes = played.Bytes();
    ASSERT_EQ(expected, bytes.size());
    EXPECT_EQ(6, played.Format().nChannels);
    // Each speaker's tone is on its own output channel, far above every other tone there.
    const size_t skip = kStartSilence + blockBytes;
    for (const Speaker& speaker : speakers) {
        SCOPED_TRACE(speaker.name);
        const auto x = Channel(bytes.data() + skip, bytes.size() - skip, 6, speaker.outputChannel);
        const double own = Goertzel(x, speaker.tone, 48000);
        for (double other : tones) {
            if (other == speaker.tone) continue;
            EXPECT_GT(own, 50 * Goertzel(x, other, 48000)) << "tone " << other;
        }
    }
}

TEST(AudioDecode, CorruptFrameMidStreamIsSkippedAndThePairingHolds) {
    constexpr int kFrames = 21 + kSilentFirstFrames;  // one of them corrupt: 20 decoded, 10 blocks
    Played played;
    AacSource source(AacConfig{});
    ASSERT_TRUE(source.IsOpen()) << source.Error();
    const size_t blockBytes = 2 * 1024 * 2 * 2;
    const size_t expected = kStartSilence + 9 * blockBytes;
    {
        CAudioDecode decoder;
        for (int i = 0; i < kFrames; ++i) {
            auto body = source.NextBody();
            if (i == 9) {
                // Sync word kept, the rest of the frame noise.
                for (size_t k = 8; k < body.size(); ++k) body[k] = static_cast<uint8_t>(k * 97 + 13);
                body[4] = 0x00;  // and a length that does not match the data
            }
            DecodeInPace(decoder, body);
        }
        ASSERT_TRUE(played.WaitBytes(expected)) << played.Bytes().size() << " of " << expected;
        EXPECT_EQ(1u, decoder.Player().QueuedBlocks());
        EXPECT_EQ(0u, decoder.Player().DroppedBlocks());
    }
    const auto bytes = played.Bytes();
    ASSERT_EQ(expected, bytes.size());
    const auto x =
        Channel(bytes.data() + kStartSilence + blockBytes, bytes.size() - kStartSilence - blockBytes, 2, 0);
    EXPECT_GT(Goertzel(x, 1000, 44100), 20 * Goertzel(x, 1500, 44100));
}

TEST(AudioDecode, FrameThatCannotStartTheDecoderIsRetriedWithTheNext) {
    Played played;
    AacConfig config;
    config.channels = 1;
    config.sampleRate = 48000;
    AacSource source(config);
    ASSERT_TRUE(source.IsOpen()) << source.Error();
    CAudioDecode decoder;
    // An ADTS header naming sampling index 15, which does not exist.
    auto bad = source.NextBody();
    bad[3] = static_cast<uint8_t>((bad[3] & ~0x3C) | (15 << 2));
    decoder.Decode(bad.data(), bad.size());
    EXPECT_FALSE(decoder.Initialized());
    for (int i = 0; i < 8; ++i) {
        const auto body = source.NextBody();
        decoder.Decode(body.data(), body.size());
    }
    EXPECT_TRUE(decoder.Initialized());
    ASSERT_TRUE(played.WaitBytes(kStartSilence + 2 * 8192));
    EXPECT_EQ(48000u, played.Format().nSamplesPerSec);
    EXPECT_EQ(2, played.Format().nChannels);
}

TEST(AudioDecode, StopRightAfterTheFirstFrameLeavesNoDeviceOpen) {
    AacSource source(AacConfig{});
    ASSERT_TRUE(source.IsOpen()) << source.Error();
    for (int round = 0; round < 20; ++round) {
        CAudioDecode decoder;
        const auto body = source.NextBody();
        decoder.Decode(body.data(), body.size());
        EXPECT_TRUE(decoder.Initialized());
        decoder.Stop();
        decoder.Stop();
        // Frames after Stop are ignored.
        const auto next = source.NextBody();
        decoder.Decode(next.data(), next.size());
        EXPECT_EQ(0u, decoder.Player().QueuedBlocks());
    }
    // Every player joined its thread, which closed any device its open had reached.
    EXPECT_EQ(0, win::OpenWaveOutDevices());
}

TEST(AudioQueue, BlocksBeyondTheBoundDropTheOldestAndTheNewestPlay) {
    // Nothing plays yet (as with a device that could not be opened): blocks only arrive.
    Played played;
    CAudioPlayer player;
    constexpr size_t kSent = CAudioPlayer::kMaxQueuedBlocks + 36;
    for (size_t i = 0; i < kSent; ++i)
        player.Queue(std::vector<uint8_t>(CAudioPlayer::kBufferBytes, uint8_t(i)));
    EXPECT_EQ(CAudioPlayer::kMaxQueuedBlocks, player.QueuedBlocks());
    EXPECT_EQ(36u, player.DroppedBlocks());
    // The device opens: the oldest block kept plays first, then the next.
    player.Open();
    ASSERT_TRUE(played.WaitBytes(kStartSilence + 2 * CAudioPlayer::kBufferBytes));
    const std::vector<uint8_t> bytes = played.Bytes();
    EXPECT_EQ(36, bytes[kStartSilence]);
    EXPECT_EQ(36, bytes[kStartSilence + CAudioPlayer::kBufferBytes - 1]);
    EXPECT_EQ(37, bytes[kStartSilence + CAudioPlayer::kBufferBytes]);
}

TEST(AudioDecode, OtherKindsAreIgnoredAndAnUnusedPlayerEndsAtOnce) {
    AacSource source(AacConfig{});
    CAudioDecode decoder;
    auto body = source.NextBody();
    body[0] = 0;
    decoder.Decode(body.data(), body.size());
    decoder.Decode(body.data(), 0);
    EXPECT_FALSE(decoder.Initialized());
    EXPECT_FALSE(decoder.Player().DeviceOpen());
}

// Frames that FAAD2 cannot start from, many times over before the stream's first good frame: each
// try starts on a decoder of its own, so nothing of a failed start stays behind (the leak check
// runs at once), and the good frame still sets the format.
TEST(AudioDecode, FailedStartsLeaveNothingBehind) {
    struct Case {
        const char* what;
        void (*spoil)(std::vector<uint8_t>& body);
    } const cases[] = {
        {"no sampling rate", [](std::vector<uint8_t>& b) { b[3] = uint8_t((b[3] & ~0x3C) | (15 << 2)); }},
        {"no channel configuration",
         [](std::vector<uint8_t>& b) {
             b[3] = uint8_t(b[3] & ~0x01);
             b[4] = uint8_t(b[4] & ~0xC0);
         }},
    };
    constexpr int kTries = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AacConfig config;
        config.channels = 2;
        config.sampleRate = 32000;
        AacSource source(config);
        ASSERT_TRUE(source.IsOpen()) << source.Error();
        CAudioDecode decoder;
        auto bad = source.NextBody();
        c.spoil(bad);
        for (int i = 0; i < kTries; ++i) decoder.Decode(bad.data(), bad.size());
        EXPECT_FALSE(decoder.Initialized());
        const auto good = source.NextBody();
        decoder.Decode(good.data(), good.size());
        EXPECT_TRUE(decoder.Initialized());
        EXPECT_EQ(32000, decoder.Player().Format().nSamplesPerSec);
        decoder.Stop();
    }
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

}  // namespace
