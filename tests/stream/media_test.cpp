// The whole media road: a simulated device encodes numbered pictures with libx264, the client
// reads them off the connection and feeds Player's decoder, whose pictures reach the "window";
// its AAC sound reaches the wave-out device.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "platform/audio/waveout.h"
#include "realsource.h"
#include "stream/playermedia.h"
#include "streamfixture.h"
#include "tests/peers/media/h264source.h"
#include "tests/peers/media/testpicture.h"
#include "tests/support/waitfor.h"

namespace {

using namespace streamtest;

// What Player's main window receives from the decoder thread.
class WindowRecorder {
public:
    bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (message == WM_VIDEO_SIZE) {
            sizes_.push_back({static_cast<int>(wParam), static_cast<int>(lParam)});
        } else if (message == WM_VIDEO_FRAME) {
            VideoFrame frame = TakeVideoFrame(wParam);
            numbers_.push_back(peers::TestPicture::ReadNumber(frame->data, frame->width, frame->height));
            recordSizes_.push_back(frame->size);
        }
        cv_.notify_all();
        return true;
    }
    bool WaitFrames(size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, testsupport::kWaitLimit, [&] { return numbers_.size() >= n; });
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::pair<int, int>> sizes_;
    std::vector<int> numbers_;
    std::vector<int> recordSizes_;
};

class StreamMedia : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(CTcpConnect::Instance().Init()); }
    static void TearDownTestSuite() { CTcpConnect::Instance().Stop(); }
};

TEST_F(StreamMedia, NumberedPicturesFromTheDeviceReachTheWindowInOrder) {
    struct Case {
        int width;
        int height;
        peers::H264Profile profile;
    };
    for (const Case& c :
         {Case{720, 1280, peers::H264Profile::Baseline}, Case{576, 1024, peers::H264Profile::High}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        peers::H264Config video;
        video.width = c.width;
        video.height = c.height;
        video.profile = c.profile;
        devserver::Options options;
        options.videoIntervalMs = 10;
        devserver::DevServer server(options, devserver::MakeRealSource(video, std::nullopt));
        WindowRecorder window;
        VideoDecodeOptions decode;
        decode.post = [&](uint32_t m, uintptr_t w, intptr_t l) { return window.Post(m, w, l); };
        RecordingSink sink;
        StreamClientOptions clientOptions;
        clientOptions.sink = &sink;
        clientOptions.media = std::make_unique<CPlayerMedia>(decode);
        auto client = std::make_unique<CPlayerClient>(std::move(clientOptions));
        client->host = "127.0.0.1";
        client->port = server.Port();
        client->userId = "user-1";
        client->sessionId = "session-1";
        client->padCode = "PAD001";
        client->streamFlag = true;
        ASSERT_TRUE(CTcpConnect::Instance().Connect(client.get()));
        ASSERT_TRUE(window.WaitFrames(6));
        client.reset();  // stops the decoder while pictures still stream
        std::lock_guard<std::mutex> lock(window.mutex_);
        ASSERT_FALSE(window.sizes_.empty());
        EXPECT_EQ(window.sizes_[0], std::make_pair(c.width, c.height));
        for (int size : window.recordSizes_) EXPECT_EQ(size, c.width * c.height * 4);
        // Pictures may be skipped while the window lags, never reordered; the first is picture 0.
        EXPECT_EQ(window.numbers_[0], 0);
        for (size_t i = 1; i < window.numbers_.size(); ++i)
            EXPECT_GT(window.numbers_[i], window.numbers_[i - 1]);
        EXPECT_TRUE(sink.CloseCodes().empty());
    }
}

// A key frame that carries its own parameter sets in its block: the size they announce is held
// to the range a separate SPS is held to. A picture of a size beyond it never reaches the window,
// and the stream goes on at the device's next key frame.
TEST_F(StreamMedia, AKeyFrameWhoseOwnSpsIsTooLargeIsDropped) {
    struct Case {
        int width;
        int height;
        bool shown;
    };
    for (const Case& c : {Case{4160, 16, false}, Case{16, 4160, false}, Case{96, 48, true}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        devserver::Options options;
        options.autoStream = false;
        devserver::DevServer server(options);
        std::mutex mutex;
        std::vector<std::pair<int, int>> pictures;
        VideoDecodeOptions decode;
        decode.post = [&](uint32_t message, uintptr_t wParam, intptr_t) {
            if (message == WM_VIDEO_FRAME) {
                VideoFrame frame = TakeVideoFrame(wParam);
                std::lock_guard<std::mutex> lock(mutex);
                pictures.push_back({frame->width, frame->height});
            }
            return true;
        };
        decode.playerLog = false;
        RecordingSink sink;
        ClientSetup setup;
        setup.streamFlag = false;  // the case sends every picture itself
        setup.adjust = [&](StreamClientOptions& clientOptions) {
            clientOptions.media = std::make_unique<CPlayerMedia>(decode);
        };
        auto client = MakeClient(server, sink, nullptr, setup);
        ASSERT_TRUE(CTcpConnect::Instance().Connect(client.get()));
        ASSERT_TRUE(testsupport::WaitFor([&] { return client->IsReady(); }));

        peers::H264Config small;
        small.width = 64;
        small.height = 64;
        peers::H264Config odd = small;
        odd.width = c.width;
        odd.height = c.height;
        peers::H264Source before(small), inlined(odd), after(small);
        ASSERT_TRUE(inlined.IsOpen()) << inlined.Error();
        for (const auto& unit : before.NextFrame())
            server.SendFrame(proto::kTypeMedia, proto::kVideoPacket, unit.Body());
        // SPS, PPS and key frame in one block, as a key frame.
        std::vector<uint8_t> block{proto::kVideoKey};
        for (const auto& unit : inlined.NextFrame())
            block.insert(block.end(), unit.data.begin(), unit.data.end());
        server.SendFrame(proto::kTypeMedia, proto::kVideoPacket, block);
        for (const auto& unit : after.NextFrame())
            server.SendFrame(proto::kTypeMedia, proto::kVideoPacket, unit.Body());

        const std::vector<std::pair<int, int>> expected =
            c.shown ? std::vector<std::pair<int, int>>{{64, 64}, {c.width, c.height}, {64, 64}}
                    : std::vector<std::pair<int, int>>{{64, 64}, {64, 64}};
        ASSERT_TRUE(testsupport::WaitFor([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return pictures.size() >= 2 && pictures.back() == std::make_pair(64, 64);
        }));
        client.reset();
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(pictures, expected);
    }
}

TEST_F(StreamMedia, SoundThatOutpacesTheDeviceWaitsNoLongerThanAMoment) {
    // The phone's sound runs ahead of the sound card: its pictures, and the sound that covers
    // them, come every 20 ms instead of every 33 ms, so 1.65 s of sound arrive each second, as
    // when the phone's clock runs ahead of the card's or a stall's sound arrives all at once,
    // only faster. The card plays at its own pace; what waits for it must stay a moment's worth,
    // or the sound falls further behind the picture the longer the stream plays.
    peers::H264Config video;
    video.width = 176;
    video.height = 320;
    peers::AacConfig sound;  // stereo, 44,100 samples a second
    devserver::Options options;
    options.videoIntervalMs = 20;
    devserver::DevServer server(options, devserver::MakeRealSource(video, sound));
    std::atomic<size_t> playedBytes{0};
    struct TapOff {
        ~TapOff() { win::SetWaveOutTap(nullptr); }
    } tapOff;
    win::SetWaveOutTap([&](const win::WAVEFORMATEX&, const uint8_t*, size_t bytes) { playedBytes += bytes; });
    VideoDecodeOptions decode;
    decode.post = [](uint32_t message, uintptr_t wParam, intptr_t) {
        if (message == WM_VIDEO_FRAME) TakeVideoFrame(wParam);
        return true;
    };
    RecordingSink sink;
    auto media = std::make_unique<CPlayerMedia>(decode);
    CAudioPlayer& player = media->Audio().Player();
    ClientSetup setup;
    setup.adjust = [&](StreamClientOptions& clientOptions) { clientOptions.media = std::move(media); };
    auto client = MakeClient(server, sink, nullptr, setup);
    ASSERT_TRUE(CTcpConnect::Instance().Connect(client.get()));

    // Two seconds of sound played: without a bound, some 25 blocks (over a second) would wait.
    constexpr size_t kBytesPerSecond = 44100 * 2 * 2;
    constexpr double kBlockSeconds = 2.0 * peers::AacSource::kSamplesPerFrame / 44100;
    size_t mostWaiting = 0;
    const bool played = testsupport::WaitFor([&] {
        mostWaiting = std::max(mostWaiting, player.QueuedBlocks());
        return playedBytes.load() >= 2 * kBytesPerSecond;
    });
    const uint64_t dropped = player.DroppedBlocks();
    const int sent = server.Snapshot().audioSent;
    client.reset();

    ASSERT_TRUE(played) << playedBytes.load() << " bytes played";
    // The reserve block, the one on its way to the device and a little jitter: under 0.2 s.
    EXPECT_LE(mostWaiting * kBlockSeconds, 0.2) << mostWaiting << " blocks waited at once";
    // What the card had no time for gave way.
    EXPECT_GT(dropped, 0u) << sent << " frames sent";
    EXPECT_TRUE(sink.CloseCodes().empty());
}

}  // namespace
