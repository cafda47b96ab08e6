// A process without a working sound device: the device cannot be opened, and the decoded sound
// must not pile up. This suite runs in a process of its own, because the audio output is started
// once per process and the driver is chosen then.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/audio/waveout.h"
#include "stream/audiodecode.h"
#include "tests/peers/media/aacsource.h"

namespace {

TEST(AudioWithoutDevice, DecodedSoundStaysBoundedWhenTheDeviceCannotOpen) {
    // No audio driver of this name exists: every open fails, as on a machine without sound.
    ASSERT_EQ(0, setenv("SDL_AUDIODRIVER", "no-such-driver", 1));
    peers::AacSource source(peers::AacConfig{});
    ASSERT_TRUE(source.IsOpen()) << source.Error();
    CAudioDecode decoder;
    // A minute of sound: 44,100 samples a second in frames of 1,024.
    constexpr int kFrames = 60 * 44100 / peers::AacSource::kSamplesPerFrame;
    for (int i = 0; i < kFrames; ++i) {
        const auto body = source.NextBody();
        decoder.Decode(body.data(), body.size());
    }
    EXPECT_TRUE(decoder.Initialized());
    EXPECT_FALSE(decoder.Player().DeviceOpen());
    EXPECT_EQ(0, win::OpenWaveOutDevices());
    EXPECT_EQ(CAudioPlayer::kMaxQueuedBlocks, decoder.Player().QueuedBlocks());
    EXPECT_EQ(static_cast<uint64_t>((kFrames - 1) / 2) - CAudioPlayer::kMaxQueuedBlocks,
              decoder.Player().DroppedBlocks());
}

}  // namespace
