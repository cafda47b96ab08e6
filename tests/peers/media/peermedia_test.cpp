/*
 * Checks the test media sources against libavcodec itself. H.264 units from H264Source are decoded
 * by a reference decoder and compared with the drawn TestPicture, and AAC frames from AacSource
 * are checked field by field in their ADTS headers. The H.264 test runs once per profile and
 * concatenates each picture's units into one Decode call, so the parameter sets and the frame
 * reach the decoder together. Smaller tests cover a forced key frame and SplitAnnexB with mixed 3-
 * and 4-byte start codes.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/peers/media/aacsource.h"
#include "tests/peers/media/h264source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace peers {
namespace {

// Decodes Annex-B bytes with libavcodec straight, to check what the source sends without the
// project's own decoder in the way.
class ReferenceDecoder {
public:
    // The decoder is opened with default options; frame_ and packet_ are reused by every Decode
    // call and freed in reverse order in the destructor.
    ReferenceDecoder() {
        context_ = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
        avcodec_open2(context_, nullptr, nullptr);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
    }
    ~ReferenceDecoder() {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&context_);
    }
    // Returns the BGRA picture, or an empty vector when no picture came out.
    std::vector<uint8_t> Decode(const std::vector<uint8_t>& annexB) {
        // The copy gets AV_INPUT_BUFFER_PADDING_SIZE zero bytes after the data, as libavcodec
        // requires of its input, while size stays the real length so the padding is not decoded.
        std::vector<uint8_t> padded(annexB);
        padded.resize(annexB.size() + AV_INPUT_BUFFER_PADDING_SIZE);
        packet_->data = padded.data();
        packet_->size = static_cast<int>(annexB.size());
        if (avcodec_send_packet(context_, packet_) < 0) return {};
        // One send and one receive: with no B-frames and no look-ahead the picture just sent is
        // expected out at once, and a frame held back makes this call return empty.
        if (avcodec_receive_frame(context_, frame_) < 0) return {};
        const int w = frame_->width, h = frame_->height;
        std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
        // The frame's own pixel format is converted to BGRA at the same size, so the result lines
        // up byte for byte with TestPicture::DrawBgra; the context is made and freed per call, so
        // each picture's format and size are taken fresh.
        SwsContext* sws = sws_getContext(w, h, static_cast<AVPixelFormat>(frame_->format), w, h,
                                         AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        uint8_t* dst[4] = {out.data()};
        int stride[4] = {w * 4};
        sws_scale(sws, frame_->data, frame_->linesize, 0, h, dst, stride);
        sws_freeContext(sws);
        // width_ and height_ are set only when a picture came out, so after a failed call they
        // still hold the previous picture's size.
        width_ = w;
        height_ = h;
        return out;
    }
    int width_ = 0, height_ = 0;

private:
    AVCodecContext* context_;
    AVFrame* frame_;
    AVPacket* packet_;
};

// Mean absolute difference over the colour channels.
double MeanError(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Steps four bytes per pixel and skips alpha, comparing only the common length; when nothing
    // is compared the result is 1e9, so an empty decode never passes a threshold.
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i += 4) {
        for (int c = 0; c < 3; ++c) sum += std::abs(a[i + c] - b[i + c]);
        n += 3;
    }
    return n ? sum / n : 1e9;
}

// profileIdc is the byte expected right after the SPS NAL header, that is data[5] behind the
// 4-byte start code.
struct ProfileCase {
    H264Profile profile;
    int profileIdc;
    int width, height;
};

class H264SourceTest : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(H264SourceTest, SendsParameterSetsThenFramesThatDecodeToThePicture) {
    const ProfileCase& pc = GetParam();
    H264Config config;
    config.width = pc.width;
    config.height = pc.height;
    config.profile = pc.profile;
    // With keyInterval 5 over seven pictures, pictures 0 and 5 are key frames, so the loop sees
    // two SPS/PPS/IDR groups.
    config.keyInterval = 5;
    H264Source source(config);
    ASSERT_TRUE(source.IsOpen()) << source.Error();

    ReferenceDecoder decoder;
    std::vector<uint8_t> pending;
    for (int index = 0; index < 7; ++index) {
        const auto units = source.NextFrame();
        std::vector<int> kinds;
        for (const auto& u : units) {
            kinds.push_back(u.kind);
            // A unit needs at least the start code and one byte after it; the first four bytes
            // must be 00 00 00 01.
            ASSERT_GE(u.data.size(), 5u);
            EXPECT_EQ(0, u.data[0] | u.data[1] | u.data[2]);
            EXPECT_EQ(1, u.data[3]);
            EXPECT_EQ(index, u.picture);
            EXPECT_EQ(u.kind, u.Body()[0]);
            pending.insert(pending.end(), u.data.begin(), u.data.end());
        }
        if (index % 5 == 0) {
            ASSERT_EQ((std::vector<int>{0, 1, 2}), kinds) << "picture " << index;
            EXPECT_EQ(pc.profileIdc, units[0].data[5]);
        } else {
            ASSERT_EQ((std::vector<int>{3}), kinds) << "picture " << index;
        }
        // All units of one picture go to the decoder as one packet; clearing afterwards keeps the
        // next packet to that picture's units.
        const auto bgra = decoder.Decode(pending);
        pending.clear();
        ASSERT_FALSE(bgra.empty()) << "picture " << index;
        EXPECT_EQ(pc.width, decoder.width_);
        EXPECT_EQ(pc.height, decoder.height_);
        // The flat bands must come back within 4 levels on average, and the number strip read from
        // the decoded picture must equal the index.
        EXPECT_LT(MeanError(bgra, source.Picture().DrawBgra(index)), 4.0) << "picture " << index;
        EXPECT_EQ(index, TestPicture::ReadNumber(bgra.data(), pc.width, pc.height));
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, H264SourceTest,
                         ::testing::Values(ProfileCase{H264Profile::Baseline, 66, 720, 1280},
                                           ProfileCase{H264Profile::Main, 77, 576, 1024},
                                           ProfileCase{H264Profile::High, 100, 720, 1280}));

// The default keyInterval is 60, so the fourth picture would be a plain frame; the request turns
// it into SPS, PPS and IDR, and the fifth must be a plain frame again.
TEST(H264Source, KeyFrameOnRequest) {
    H264Config config;
    config.width = 176;
    config.height = 320;
    H264Source source(config);
    ASSERT_TRUE(source.IsOpen()) << source.Error();
    source.Frames(3);
    source.RequestKeyFrame();
    const auto units = source.NextFrame();
    ASSERT_EQ(3u, units.size());
    EXPECT_EQ(0, units[0].kind);
    EXPECT_EQ(1, units[1].kind);
    EXPECT_EQ(2, units[2].kind);
    EXPECT_EQ(3, source.NextFrame().at(0).kind);
}

TEST(SplitAnnexB, ThreeAndFourByteStartCodes) {
    // The second unit ends at a 4-byte start code, so its trailing zero must not be kept in that
    // unit's data.
    const std::vector<uint8_t> bytes = {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65};
    const auto units = SplitAnnexB(bytes.data(), bytes.size());
    ASSERT_EQ(3u, units.size());
    EXPECT_EQ((std::vector<uint8_t>{0x67, 1, 2}), units[0]);
    EXPECT_EQ((std::vector<uint8_t>{0x68, 3}), units[1]);
    EXPECT_EQ((std::vector<uint8_t>{0x65}), units[2]);
}

struct AdtsCase {
    int channels;
    int rate;
    int rateIndex;
};

class AacSourceTest : public ::testing::TestWithParam<AdtsCase> {};

// ADTS fields checked: 0xFF 0xF1 is the syncword with MPEG-4 and no CRC; the top two bits of byte
// 2 are the object type minus one (1 is AAC-LC); bits 5..2 are the rate index; the channel
// configuration spans bit 0 of byte 2 and the top bits of byte 3; the 13-bit length, which
// includes the header, spans bytes 3 to 5.
TEST_P(AacSourceTest, FramesCarryAnAdtsHeaderThatMatchesTheStream) {
    const AdtsCase& ac = GetParam();
    AacConfig config;
    config.channels = ac.channels;
    config.sampleRate = ac.rate;
    AacSource source(config);
    ASSERT_TRUE(source.IsOpen()) << source.Error();
    for (int i = 0; i < 5; ++i) {
        const auto frame = source.NextFrame();
        ASSERT_GT(frame.size(), 7u);
        EXPECT_EQ(0xFF, frame[0]);
        EXPECT_EQ(0xF1, frame[1]);
        EXPECT_EQ(1, frame[2] >> 6) << "AAC-LC";
        EXPECT_EQ(ac.rateIndex, (frame[2] >> 2) & 0xF);
        EXPECT_EQ(ac.channels, ((frame[2] & 1) << 2) | (frame[3] >> 6));
        const size_t length = ((frame[3] & 3u) << 11) | (frame[4] << 3) | (frame[5] >> 5);
        EXPECT_EQ(frame.size(), length);
    }
    EXPECT_EQ(1, source.NextBody()[0]);
}

// In the ADTS table index 4 is 44100 Hz and 3 is 48000 Hz; six channels (binary 110) set the
// channel bit that lies in byte 2.
INSTANTIATE_TEST_SUITE_P(Layouts, AacSourceTest,
                         ::testing::Values(AdtsCase{2, 44100, 4}, AdtsCase{1, 48000, 3},
                                           AdtsCase{6, 48000, 3}));

}  // namespace
}  // namespace peers
