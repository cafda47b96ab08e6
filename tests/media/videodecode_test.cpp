#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include "platform/base/clock.h"
#include "stream/decode.h"
#include "stream/framepool.h"
#include "stream/log.h"
#include "tests/media/mediatestwindow.h"
#include "tests/peers/media/h264source.h"
#include "tests/support/waitfor.h"

namespace {

using mediatest::FrameWindow;
using peers::H264Config;
using peers::H264Profile;
using peers::H264Source;
using peers::TestPicture;
using peers::VideoUnit;

constexpr int kSmallWidth = 176;
constexpr int kSmallHeight = 320;

// A short stream cut into its units: key frame every three pictures (0, 3, 6, 9), so each key
// frame comes as SPS, PPS, IDR.
class Stream {
public:
    explicit Stream(int pictures, int width = kSmallWidth, int height = kSmallHeight,
                    H264Profile profile = H264Profile::Baseline) {
        H264Config config;
        config.width = width;
        config.height = height;
        config.keyInterval = 3;
        config.profile = profile;
        H264Source source(config);
        EXPECT_TRUE(source.IsOpen()) << source.Error();
        for (VideoUnit& unit : source.Frames(pictures)) {
            units_[{unit.picture, unit.kind}] = std::move(unit);
        }
    }
    // The body of picture `picture`'s unit of `kind` (0 SPS, 1 PPS, 2 IDR, 3 other).
    std::vector<uint8_t> Body(int64_t picture, uint8_t kind, bool startCode = true) const {
        const VideoUnit& unit = units_.at({picture, kind});
        return startCode ? unit.Body() : unit.BodyWithoutStartCode();
    }
    // Frame body of a picture, whichever kind it is.
    std::vector<uint8_t> Frame(int64_t picture, bool startCode = true) const {
        const uint8_t kind = units_.count({picture, 2}) ? 2 : 3;
        return Body(picture, kind, startCode);
    }

private:
    std::map<std::pair<int64_t, uint8_t>, VideoUnit> units_;
};

// Mean absolute colour difference between a decoded picture and the drawn one.
double MeanError(const uint8_t* bgra, const std::vector<uint8_t>& expected) {
    double sum = 0;
    for (size_t i = 0; i < expected.size(); i += 4) {
        for (int c = 0; c < 3; ++c) sum += std::abs(bgra[i + c] - expected[i + c]);
    }
    return sum / (expected.size() / 4 * 3);
}

// --- Ordering: which pictures come out of which packet sequences -----------------------------------

// A window that is late to take its records makes the decoder's gate drop older pictures for the
// newest one, and count them. So what the window got is the expected pictures in order, short by
// exactly the count the gate reports, and it always ends with the newest picture.
void ExpectShownInOrder(const std::vector<int>& expected, const std::vector<int>& shown, uint64_t dropped) {
    ASSERT_FALSE(expected.empty());
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(expected.back(), shown.back()) << "the newest picture is never dropped";
    size_t next = 0;
    for (int number : shown) {
        while (next < expected.size() && expected[next] != number) ++next;
        ASSERT_LT(next, expected.size()) << "picture " << number << " unexpected or out of order";
        ++next;
    }
    EXPECT_EQ(expected.size(), shown.size() + dropped) << "a picture went missing that the gate did not drop";
}

// One step of a case: a unit of a picture, or something made up.
enum class Step { Sps, Pps, Idr, Frame, CutIdr, BadKind, LongSps, ShortSps, HugeSps, HugeFrame, Empty };

struct Token {
    Step step;
    int picture;
};

// In a case's pictures: any pictures at all may come out here (the decoder conceals a broken
// frame as it can; what it shows until the next key frame is not a contract).
constexpr int kAnyPictures = -2;

struct OrderCase {
    const char* name;
    std::vector<Token> tokens;
    std::vector<int> pictures;  // frame numbers that must come out, in order
};

std::vector<uint8_t> Make(const Stream& s, Token t, bool startCode) {
    switch (t.step) {
        case Step::Sps:
            return s.Body(t.picture, 0);
        case Step::Pps:
            return s.Body(t.picture, 1);
        case Step::Idr:
            return s.Body(t.picture, 2, startCode);
        case Step::Frame:
            return s.Frame(t.picture, startCode);
        case Step::CutIdr: {
            auto body = s.Body(t.picture, 2, true);
            body.resize(8);  // a key frame cut short
            return body;
        }
        case Step::BadKind: {
            auto body = s.Frame(t.picture, startCode);
            body[0] = 9;
            return body;
        }
        case Step::LongSps: {
            // 101 bytes of SPS: longer than any buffer of parameter sets.
            auto body = s.Body(t.picture, 0);
            body.resize(102, 0);
            return body;
        }
        case Step::ShortSps:
            return {0, 0, 0, 0, 1, 0x67, 66};  // header and profile, nothing more
        case Step::HugeSps: {
            // A readable SPS whose picture would be 65,536 macroblocks wide.
            return {0, 0, 0, 0, 1, 0x67, 66, 0, 30, 0xF4, 0, 0, 0, 0, 0x40, 0x01, 0x84};
        }
        case Step::HugeFrame: {
            // More bytes than a 176 x 320 packet buffer holds (176 * 320 * 4).
            std::vector<uint8_t> body = s.Frame(t.picture, true);
            body.resize(kSmallWidth * kSmallHeight * 4 + 16, 0x55);
            return body;
        }
        case Step::Empty:
            return {};
    }
    return {};
}

class VideoOrderTest : public ::testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite() { stream_ = new Stream(12); }
    static void TearDownTestSuite() { delete stream_; }
    static Stream* stream_;
};
Stream* VideoOrderTest::stream_ = nullptr;

constexpr Token Sps(int p) {
    return {Step::Sps, p};
}
constexpr Token Pps(int p) {
    return {Step::Pps, p};
}
constexpr Token Idr(int p) {
    return {Step::Idr, p};
}
constexpr Token F(int p) {
    return {Step::Frame, p};
}

const OrderCase kOrderCases[] = {
    {"everything in order",
     {Sps(0), Pps(0), Idr(0), F(1), F(2), Sps(3), Pps(3), Idr(3), F(4)},
     {0, 1, 2, 3, 4}},
    {"key frame before any SPS is dropped", {Idr(0), F(1), Sps(3), Pps(3), Idr(3), F(4)}, {3, 4}},
    {"frames between SPS and key frame are dropped",
     {Sps(0), Pps(0), Idr(0), F(1), Sps(3), Pps(3), F(2), Idr(3), F(4)},
     {0, 1, 3, 4}},
    {"key frame gets the stored SPS and PPS in front", {Sps(0), Pps(0), F(1), Idr(3), F(4)}, {3, 4}},
    // A key frame that gives no picture yet is no failure (the decoder may hold it for reordering
    // or wait for its other slices): decoding goes on, and the next key frame is whole.
    {"cut key frame does not stop the stream",
     {Sps(0),
      Pps(0),
      Idr(0),
      F(1),
      F(2),
      Sps(3),
      Pps(3),
      {Step::CutIdr, 3},
      F(4),
      F(5),
      Sps(6),
      Pps(6),
      Idr(6),
      F(7)},
     {0, 1, 2, kAnyPictures, 6, 7}},
    {"unknown kind is ignored", {Sps(0), Pps(0), Idr(0), {Step::BadKind, 1}, F(2)}, {0, 2}},
    {"empty block is ignored", {Sps(0), Pps(0), Idr(0), {Step::Empty, 0}, F(1)}, {0, 1}},
    {"SPS longer than its buffer is dropped",
     {Sps(0), Pps(0), Idr(0), {Step::LongSps, 0}, F(1), F(2)},
     {0, 1, 2}},
    {"SPS too short to parse is dropped",
     {Sps(0), Pps(0), Idr(0), {Step::ShortSps, 0}, F(1), F(2)},
     {0, 1, 2}},
    {"SPS of an absurd size is dropped", {Sps(0), Pps(0), Idr(0), {Step::HugeSps, 0}, F(1), F(2)}, {0, 1, 2}},
    {"packet larger than the buffer is dropped and waits for a key frame",
     {Sps(0), Pps(0), Idr(0), F(1), {Step::HugeFrame, 2}, F(2), Idr(3), F(4)},
     {0, 1, 3, 4}},
};

TEST_P(VideoOrderTest, PicturesThatComeOut) {
    const bool startCodes = GetParam();
    constexpr int kSentinel = 9;
    for (const OrderCase& c : kOrderCases) {
        SCOPED_TRACE(c.name);
        FrameWindow window;
        CVideoDecode decoder(window.Options());
        ASSERT_TRUE(decoder.IsRunning());
        for (const Token& t : c.tokens) decoder.Push(Make(*stream_, t, startCodes));
        // A fresh key frame behind the case: once it is out, everything before it was handled.
        decoder.Push(stream_->Body(kSentinel, 0));
        decoder.Push(stream_->Body(kSentinel, 1));
        decoder.Push(stream_->Body(kSentinel, 2, startCodes));
        ASSERT_TRUE(window.WaitNumber(kSentinel));
        std::vector<int> expected = c.pictures;
        expected.push_back(kSentinel);
        const std::vector<int> got = window.Numbers();
        const auto any = std::find(expected.begin(), expected.end(), kAnyPictures);
        if (any == expected.end()) {
            // Nothing follows the sentinel, so every drop is counted by now.
            ExpectShownInOrder(expected, got, decoder.DroppedFrames());
        } else {
            // What comes out before the next key frame is not a contract; from there on every
            // picture comes, unless the gate dropped it for a late window.
            EXPECT_EQ(kSentinel, got.back());
            size_t missing = 0;
            auto from = got.begin();
            for (auto it = any + 1; it != expected.end(); ++it) {
                const auto found = std::find(from, got.end(), *it);
                if (found == got.end()) {
                    ++missing;
                } else {
                    from = found + 1;
                }
            }
            EXPECT_LE(missing, decoder.DroppedFrames()) << ::testing::PrintToString(got);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(StartCodes, VideoOrderTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "WithStartCode" : "WithoutStartCode"; });

// --- Pictures: pixels, sizes and messages ---------------------------------------------------------

struct PictureCase {
    H264Profile profile;
    int width, height;        // of the picture
    int spsWidth, spsHeight;  // what WM_VIDEO_SIZE announces (whole macroblocks)
};

class VideoPictureTest : public ::testing::TestWithParam<PictureCase> {};

TEST_P(VideoPictureTest, DecodedPixelsMatchThePictureSent) {
    const PictureCase& pc = GetParam();
    constexpr int kPictures = 5;
    Stream stream(kPictures, pc.width, pc.height, pc.profile);
    const TestPicture picture(pc.width, pc.height);
    std::vector<int> checked;
    FrameWindow window;
    window.SetInspector([&](const VIDEO_DATA& frame) {
        const int number = TestPicture::ReadNumber(frame.data, frame.width, frame.height);
        checked.push_back(number);
        EXPECT_EQ(pc.width, frame.width);
        EXPECT_EQ(pc.height, frame.height);
        EXPECT_EQ(pc.width * pc.height * 4, frame.size);
        EXPECT_LT(MeanError(frame.data, picture.DrawBgra(number)), 4.0) << "picture " << number;
        // Ten spare rows follow the picture, as the window's copy expects.
        frame.data[static_cast<size_t>(pc.width) * 4 * (pc.height + 10) - 1] = 0;
    });
    CVideoDecode decoder(window.Options());
    for (int i = 0; i < kPictures; ++i) {
        if (i % 3 == 0) {
            decoder.Push(stream.Body(i, 0));
            decoder.Push(stream.Body(i, 1));
        }
        decoder.Push(stream.Frame(i));
    }
    ASSERT_TRUE(window.WaitNumber(kPictures - 1));
    decoder.Stop();
    ExpectShownInOrder({0, 1, 2, 3, 4}, checked, decoder.DroppedFrames());
    const auto messages = window.Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(WM_VIDEO_SIZE, messages[0].message);
    EXPECT_EQ(static_cast<uintptr_t>(pc.spsWidth), messages[0].wParam);
    EXPECT_EQ(pc.spsHeight, messages[0].lParam);
    int sizes = 0;
    for (const auto& m : messages) sizes += m.message == WM_VIDEO_SIZE;
    EXPECT_EQ(2, sizes) << "one per SPS";
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, VideoPictureTest,
    ::testing::Values(PictureCase{H264Profile::Baseline, 720, 1280, 720, 1280},
                      PictureCase{H264Profile::High, 720, 1280, 720, 1280},
                      PictureCase{H264Profile::Main, 576, 1024, 576, 1024},
                      // Cropped: 630 rows are coded as 640. The picture keeps its own size.
                      PictureCase{H264Profile::High, 360, 630, 368, 640}));

// --- Stream shapes: B-frames, slices, scaling lists ------------------------------------------------

// Every unit of `pictures` pictures of a stream of this shape, in sending order.
std::vector<VideoUnit> Units(const H264Config& config, int pictures) {
    H264Source source(config);
    EXPECT_TRUE(source.IsOpen()) << source.Error();
    return source.Frames(pictures);
}

// A small stream of `slices` slices per picture, each slice in a packet of its own when `apart`.
H264Config SlicedConfig(int slices, bool apart) {
    H264Config config;
    config.width = kSmallWidth;
    config.height = kSmallHeight;
    config.slices = slices;
    config.slicesApart = apart;
    return config;
}

TEST(VideoShapes, KeyFrameHeldForReorderingShowsWithinAFewFrames) {
    // B-frames: the decoder gives nothing for the key frame until the frames behind it arrive.
    H264Config config;
    config.width = kSmallWidth;
    config.height = kSmallHeight;
    config.keyInterval = 250;  // no second key frame to rescue a dropped group
    config.bFrames = 2;
    config.profile = H264Profile::Main;
    constexpr int kPictures = 8;
    const std::vector<VideoUnit> units = Units(config, kPictures);
    ASSERT_EQ(2, units.at(2).kind) << "SPS, PPS, then the key frame";

    FrameWindow window;
    CVideoDecode decoder(window.Options());
    for (const VideoUnit& unit : units) decoder.Push(unit.Body());
    ASSERT_TRUE(window.WaitNumber(0)) << "the key frame's picture never came";
    // Every sent frame is within a few frames of the key frame; every picture that came out
    // is one of them, the key frame's first.
    const std::vector<int> shown = window.Numbers();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(0, shown.front());
    for (const int n : shown) EXPECT_LT(n, kPictures);
}

TEST(VideoShapes, SlicesTogetherOrApartGiveWholePictures) {
    struct SliceCase {
        const char* name;
        int slices;
        bool apart;
        H264Profile profile;
    };
    const SliceCase cases[] = {
        {"one slice", 1, false, H264Profile::Baseline},
        {"four slices in one packet", 4, false, H264Profile::Baseline},
        {"four slices, a packet each", 4, true, H264Profile::Baseline},
        {"three slices, a packet each, high profile", 3, true, H264Profile::High},
    };
    constexpr int kPictures = 7;
    const TestPicture picture(kSmallWidth, kSmallHeight);
    for (const SliceCase& c : cases) {
        SCOPED_TRACE(c.name);
        H264Config config = SlicedConfig(c.slices, c.apart);
        config.keyInterval = 3;
        config.profile = c.profile;
        const std::vector<VideoUnit> units = Units(config, kPictures);
        size_t frameUnits = 0;
        for (const VideoUnit& u : units) frameUnits += u.kind >= 2;
        EXPECT_EQ(static_cast<size_t>(kPictures * (c.apart ? c.slices : 1)), frameUnits);

        FrameWindow window;
        std::vector<double> errors;
        window.SetInspector([&](const VIDEO_DATA& frame) {
            const int number = TestPicture::ReadNumber(frame.data, frame.width, frame.height);
            errors.push_back(
                number >= 0 && number < kPictures ? MeanError(frame.data, picture.DrawBgra(number)) : 255.0);
        });
        CVideoDecode decoder(window.Options());
        for (const VideoUnit& u : units) decoder.Push(u.Body());
        // Nothing follows the last picture: it comes out all the same.
        ASSERT_TRUE(window.WaitNumber(kPictures - 1));
        decoder.Stop();
        EXPECT_EQ(static_cast<uint64_t>(kPictures), decoder.PicturesDecoded())
            << "one picture per picture sent";
        std::vector<int> expected(kPictures);
        for (int i = 0; i < kPictures; ++i) expected[i] = i;
        ExpectShownInOrder(expected, window.Numbers(), decoder.DroppedFrames());
        for (size_t i = 0; i < errors.size(); ++i) EXPECT_LT(errors[i], 4.0) << "picture " << i;
    }
}

// A device whose screen turns or whose stream is restarted at another size: from the new SPS on,
// every picture comes out whole at the new size, with the new size announced, in either decoder
// shape.
TEST(VideoShapes, PictureSizeChangingMidStreamIsFollowed) {
    struct Shape {
        int width, height;
        int slices;
        bool apart;
    };
    struct SizeCase {
        const char* name;
        Shape before, after;
    };
    const SizeCase cases[] = {
        {"portrait, then landscape", {176, 320, 1, false}, {320, 176, 1, false}},
        {"small, then large", {176, 320, 1, false}, {720, 1280, 1, false}},
        {"large, then small", {720, 1280, 1, false}, {176, 320, 1, false}},
        {"slices apart, then landscape in other slices", {176, 320, 4, true}, {320, 176, 2, true}},
    };
    constexpr int kPictures = 6;
    for (const SizeCase& c : cases) {
        for (const bool group : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (group ? ", tile decoder" : ", window decoder"));
            auto units = [](const Shape& shape) {
                H264Config config = SlicedConfig(shape.slices, shape.apart);
                config.width = shape.width;
                config.height = shape.height;
                config.keyInterval = 3;
                return Units(config, kPictures);
            };
            const std::vector<VideoUnit> before = units(c.before);
            const std::vector<VideoUnit> after = units(c.after);
            const TestPicture picture(c.after.width, c.after.height);

            std::mutex mutex;
            std::condition_variable changed;
            std::vector<int> newNumbers;  // pictures at the new size, by number
            std::vector<std::string> problems;
            auto inspect = [&](const VIDEO_DATA& frame) {
                std::lock_guard lock(mutex);
                if (frame.width == c.before.width && frame.height == c.before.height && newNumbers.empty())
                    return;
                const int number = TestPicture::ReadNumber(frame.data, frame.width, frame.height);
                if (frame.width != c.after.width || frame.height != c.after.height) {
                    problems.push_back("picture " + std::to_string(number) + " at " +
                                       std::to_string(frame.width) + " x " + std::to_string(frame.height));
                } else if (number < 0 || number >= kPictures ||
                           MeanError(frame.data, picture.DrawBgra(number)) >= 4.0) {
                    problems.push_back("picture " + std::to_string(number) + " damaged");
                } else {
                    newNumbers.push_back(number);
                }
                changed.notify_all();
            };
            auto lastCame = [&] {
                std::unique_lock lock(mutex);
                return changed.wait_for(lock, testsupport::kWaitLimit, [&] {
                    return !newNumbers.empty() && newNumbers.back() == kPictures - 1;
                });
            };
            if (group) {
                VideoDecodeOptions options =
                    GroupVideoOptions([&](VideoFrame frame) { inspect(*frame); }, [](uint8_t) {});
                options.throttleMasterMs = options.throttleSmallMs = 0;
                CVideoDecode decoder(std::move(options));
                decoder.SetVideoOn(true);
                for (const VideoUnit& u : before) decoder.Push(u.Body());
                for (const VideoUnit& u : after) decoder.Push(u.Body());
                ASSERT_TRUE(lastCame()) << ::testing::PrintToString(newNumbers);
            } else {
                FrameWindow window;
                window.SetInspector(inspect);
                CVideoDecode decoder(window.Options());
                for (const VideoUnit& u : before) decoder.Push(u.Body());
                for (const VideoUnit& u : after) decoder.Push(u.Body());
                ASSERT_TRUE(lastCame()) << ::testing::PrintToString(newNumbers);
                decoder.Stop();
                // The last size announced is the new one.
                intptr_t lastWidth = -1, lastHeight = -1;
                for (const auto& m : window.Messages()) {
                    if (m.message != WM_VIDEO_SIZE) continue;
                    lastWidth = static_cast<intptr_t>(m.wParam);
                    lastHeight = m.lParam;
                }
                EXPECT_EQ(c.after.width, lastWidth);
                EXPECT_EQ(c.after.height, lastHeight);
            }
            std::lock_guard lock(mutex);
            EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
            EXPECT_EQ(0, newNumbers.front()) << "the new stream's key frame shows first";
        }
    }
}

// Bytes of the slice data overwritten in every damaged picture, well past the slice header, so
// that the decoder loses its place inside the picture rather than failing to start it.
void Damage(VideoUnit& unit) {
    constexpr size_t kRun = 12;
    if (unit.data.size() < 64) return;
    const size_t at = unit.data.size() / 2;
    for (size_t i = 0; i < kRun && at + i < unit.data.size(); ++i) unit.data[at + i] ^= 0xA5;
}

TEST(VideoShapes, DamagedPicturesStillComeOutAndTheStreamKeepsMoving) {
    struct DamageCase {
        const char* name;
        int slices;
        bool apart;
    };
    const DamageCase cases[] = {
        {"one slice per picture", 1, false},
        {"four slices, a packet each", 4, true},
    };
    constexpr int kPictures = 120;
    constexpr int kDamageEvery = 3;  // every third picture has bytes overwritten
    constexpr int kKeyInterval = 40;
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        H264Config config = SlicedConfig(c.slices, c.apart);
        config.keyInterval = kKeyInterval;
        std::vector<VideoUnit> units = Units(config, kPictures);
        int damaged = 0;
        int64_t lastDamaged = -1;
        for (VideoUnit& u : units) {
            // Damage inside the slice data leaves the rest of the picture's rows undecoded. The
            // last key interval stays whole, so the stream ends healed.
            if (u.kind == 3 && u.picture % kDamageEvery == 1 && u.picture < kPictures - kKeyInterval) {
                Damage(u);
                damaged += u.picture != lastDamaged;
                lastDamaged = u.picture;
            }
        }
        ASSERT_GE(damaged, (kPictures - kKeyInterval) / kDamageEvery - 1);

        FrameWindow window;
        CVideoDecode decoder(window.Options());
        for (const VideoUnit& u : units) decoder.Push(u.Body());
        EXPECT_TRUE(testsupport::WaitFor([&] { return decoder.PicturesDecoded() >= kPictures; }))
            << decoder.PicturesDecoded() << " of " << kPictures << " pictures came out";
        // Whole again from the key frame after the damage: the last picture reaches the window and
        // its number reads true.
        EXPECT_TRUE(window.WaitNumber(kPictures - 1));
        decoder.Stop();
        EXPECT_EQ(static_cast<uint64_t>(kPictures), decoder.PicturesDecoded());
    }
}

// A picture the decoder holds back (the rest of its slices, B-frame reordering) is no failure and
// writes no error line.
TEST(VideoLog, PicturesHeldBackWriteNoErrorLine) {
    const std::string path = "/tmp/videodecode_test_" + std::to_string(getpid()) + ".log";
    ASSERT_TRUE(MainLog::Instance().OpenFile(path));
    auto errorLines = [&] {
        std::ifstream file(path);
        std::string line;
        size_t count = 0;
        while (std::getline(file, line)) count += line.find("IFrame decode failed") != std::string::npos;
        return count;
    };
    struct HeldCase {
        const char* name;
        int slices;
        int bFrames;
    };
    const HeldCase cases[] = {{"three slices, a packet each", 3, 0}, {"two B-frames", 1, 2}};
    constexpr int kPictures = 20;
    for (const HeldCase& c : cases) {
        SCOPED_TRACE(c.name);
        H264Config config = SlicedConfig(c.slices, c.slices > 1);
        config.bFrames = c.bFrames;
        config.profile = c.bFrames > 0 ? H264Profile::Main : H264Profile::Baseline;
        const size_t before = errorLines();
        FrameWindow window;
        CVideoDecode decoder(window.Options());
        const std::vector<VideoUnit> units = Units(config, kPictures);
        for (const VideoUnit& u : units) decoder.Push(u.Body());
        // Every packet decoded; how many pictures reach the window depends on its pace (a busy
        // window gets the newest), so the count is read at the decoder.
        ASSERT_TRUE(testsupport::WaitFor([&] { return decoder.PacketsHandled() == units.size(); }));
        EXPECT_GT(decoder.PicturesDecoded(), 5u);
        decoder.Stop();
        EXPECT_EQ(before, errorLines());
    }
    std::remove(path.c_str());
}

TEST(VideoShapes, StreamWhoseSpsCarriesScalingListsIsShownAtItsSize) {
    // AVC-Intra: 10-bit pictures of 1280 x 720, large key frames, scaling lists in the SPS. A
    // misread size would make the packet limit drop them.
    H264Config config;
    config.width = 1280;
    config.height = 720;
    config.avcIntraClass = 100;
    config.fps = 25;  // one of the class's rates
    constexpr int kPictures = 3;
    const std::vector<VideoUnit> units = Units(config, kPictures);
    FrameWindow window;
    CVideoDecode decoder(window.Options());
    for (const VideoUnit& u : units) decoder.Push(u.Body());
    ASSERT_TRUE(window.WaitNumber(kPictures - 1));
    decoder.Stop();
    EXPECT_EQ((std::vector<int>{0, 1, 2}), window.Numbers());
    const auto messages = window.Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(WM_VIDEO_SIZE, messages[0].message);
    EXPECT_EQ(1280u, messages[0].wParam);
    EXPECT_EQ(720, messages[0].lParam);
}

// --- The window's queue stays bounded --------------------------------------------------------------

TEST(VideoWindowQueue, StalledWindowHoldsABoundedNumberAndGetsTheNewestPicture) {
    constexpr int kPictures = 12;
    Stream stream(kPictures);
    FrameWindow window;
    window.SetStalled(true);
    CVideoDecode decoder(window.Options());
    for (int i = 0; i < kPictures; ++i) {
        if (i % 3 == 0) {
            decoder.Push(stream.Body(i, 0));
            decoder.Push(stream.Body(i, 1));
        }
        decoder.Push(stream.Frame(i));
    }
    // Three pictures posted, the last one waiting, the rest dropped.
    const uint64_t expectDropped = kPictures - CVideoDecode::kMaxFramesInFlight - 1;
    for (int spin = 0; spin < 20000 && decoder.PicturesDecoded() < kPictures; ++spin) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(static_cast<uint64_t>(kPictures), decoder.PicturesDecoded());
    EXPECT_EQ(expectDropped, decoder.DroppedFrames());
    EXPECT_EQ(static_cast<size_t>(CVideoDecode::kMaxFramesInFlight), window.FramesHeld());
    EXPECT_EQ((std::vector<int>{0, 1, 2}), window.Numbers());
    // The window wakes up: the newest picture follows.
    window.SetStalled(false);
    ASSERT_TRUE(window.WaitNumber(kPictures - 1));
    EXPECT_EQ((std::vector<int>{0, 1, 2, kPictures - 1}), window.Numbers());
}

// The window's queue as these cases see it: the records the decoder posted and the window has not
// taken yet.
class PostedPictures {
public:
    ~PostedPictures() {
        for (uintptr_t record : m_queue) TakeVideoFrame(record);
    }
    void Attach(VideoDecodeOptions& options) {
        options.post = [this](uint32_t message, uintptr_t wParam, intptr_t) {
            if (message != WM_VIDEO_FRAME) return true;
            std::lock_guard lock(m_mutex);
            m_queue.push_back(wParam);
            m_posted.notify_all();
            return true;
        };
    }
    // Takes every record waiting, after waiting for one if none is; empty if none came in 20 s.
    std::vector<VideoFrame> TakeAll() {
        std::unique_lock lock(m_mutex);
        std::vector<VideoFrame> taken;
        if (!m_posted.wait_for(lock, std::chrono::seconds(20), [&] { return !m_queue.empty(); }))
            return taken;
        for (uintptr_t record : m_queue) taken.push_back(TakeVideoFrame(record));
        m_queue.clear();
        return taken;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::vector<uintptr_t> m_queue;
};

// The window keeps the pictures it took (the surface shows one until the next, a script may hold
// another): only records still waiting in its queue count against the bound, so none is dropped.
TEST(VideoWindowQueue, PicturesTakenAndKeptDoNotHoldTheDecoderBack) {
    constexpr int kPictures = 9;
    Stream stream(kPictures);
    PostedPictures posted;
    VideoDecodeOptions options;
    options.playerLog = false;
    posted.Attach(options);
    std::vector<VideoFrame> kept;
    {
        CVideoDecode decoder(options);
        for (int i = 0; i < kPictures; ++i) {
            if (i % 3 == 0) {
                decoder.Push(stream.Body(i, 0));
                decoder.Push(stream.Body(i, 1));
            }
            decoder.Push(stream.Frame(i));
            // The window takes each picture as it comes and keeps it.
            std::vector<VideoFrame> taken = posted.TakeAll();
            ASSERT_FALSE(taken.empty());
            for (VideoFrame& frame : taken) kept.push_back(std::move(frame));
        }
        EXPECT_EQ(0u, decoder.DroppedFrames());
    }
    ASSERT_EQ(static_cast<size_t>(kPictures), kept.size());
    for (int i = 0; i < kPictures; ++i) {
        EXPECT_EQ(i, TestPicture::ReadNumber(kept[i]->data, kept[i]->width, kept[i]->height));
    }
}

// The window frees each picture when the next one arrives: the next pictures are converted into
// the freed buffers instead of new memory, and still show their own content.
TEST(VideoWindowQueue, FreedPicturesLendTheirBuffersToTheNextOnes) {
    constexpr int kPictures = 12;
    Stream stream(kPictures);
    PostedPictures posted;
    VideoDecodeOptions options;
    options.playerLog = false;
    posted.Attach(options);
    std::vector<const uint8_t*> buffers;
    std::vector<int> numbers;
    {
        CVideoDecode decoder(options);
        VideoFrame shown;
        for (int i = 0; i < kPictures; ++i) {
            if (i % 3 == 0) {
                decoder.Push(stream.Body(i, 0));
                decoder.Push(stream.Body(i, 1));
            }
            decoder.Push(stream.Frame(i));
            std::vector<VideoFrame> taken = posted.TakeAll();
            ASSERT_FALSE(taken.empty());
            for (VideoFrame& frame : taken) {
                shown = std::move(frame);  // the one shown before goes
                buffers.push_back(shown->data);
                numbers.push_back(TestPicture::ReadNumber(shown->data, shown->width, shown->height));
            }
        }
    }
    std::vector<int> want(kPictures);
    for (int i = 0; i < kPictures; ++i) want[size_t(i)] = i;
    EXPECT_EQ(want, numbers);
    // One picture on the screen and one being converted: two buffers serve the whole stream.
    std::sort(buffers.begin(), buffers.end());
    const size_t distinct = size_t(std::unique(buffers.begin(), buffers.end()) - buffers.begin());
    EXPECT_LE(distinct, 2u);
}

// The pool keeps buffers of the size asked last, no more than its bound, and frees the rest.
TEST(FramePoolTest, KeepsABoundedNumberOfTheCurrentSize) {
    struct Step {
        const char* what;
        int width, height;  // a record of this size is made, then
        int alive;          // this many of them are held at once and then all deleted
        size_t idleAfter;
    };
    const Step steps[] = {
        {"first pictures", 4, 2, 3, 3},
        {"more alive than kept", 4, 2, 7, 5},
        {"another size drops the idle ones", 8, 2, 1, 1},
        {"back to the first size", 4, 2, 2, 2},
    };
    auto pool = std::make_shared<FramePool>(5);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        std::vector<VideoFrame> held;
        for (int i = 0; i < step.alive; ++i) {
            held.push_back(VIDEO_DATA::Allocate(step.width, step.height, pool));
            ASSERT_TRUE(held.back());
            EXPECT_EQ(step.width * step.height * 4, held.back()->size);
            // The whole picture and its spare rows are writable (ASan checks the bounds).
            std::fill(held.back()->data, held.back()->data + step.width * (step.height + 10) * 4, uint8_t(i));
        }
        held.clear();
        EXPECT_EQ(step.idleAfter, pool->Idle());
    }
    // A record of the old size that comes back after the size changed is freed, not kept.
    VideoFrame old = VIDEO_DATA::Allocate(4, 2, pool);
    VideoFrame wide = VIDEO_DATA::Allocate(6, 2, pool);
    old.reset();
    EXPECT_EQ(0u, pool->Idle());
    // Records outlive the pool's other owners.
    pool.reset();
    wide.reset();
}

TEST(VideoWindowQueue, RecordsWhosePostFailsAreFreed) {
    Stream stream(6);
    FrameWindow window;
    window.SetAccept(false);
    {
        CVideoDecode decoder(window.Options());
        for (int i = 0; i < 6; ++i) {
            if (i % 3 == 0) {
                decoder.Push(stream.Body(i, 0));
                decoder.Push(stream.Body(i, 1));
            }
            decoder.Push(stream.Frame(i));
        }
        ASSERT_TRUE(window.WaitNumber(5));
    }
    // Every picture was offered to the window and none is held: under ASan, a record that was
    // not freed after its failed post would be reported as a leak at exit.
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5}), window.Numbers());
    EXPECT_EQ(0u, window.FramesHeld());
}

TEST(VideoWindowQueue, RecordsOutliveTheDecoder) {
    Stream stream(3);
    FrameWindow window;
    window.SetStalled(true);
    {
        CVideoDecode decoder(window.Options());
        decoder.Push(stream.Body(0, 0));
        decoder.Push(stream.Body(0, 1));
        decoder.Push(stream.Frame(0));
        decoder.Push(stream.Frame(1));
        ASSERT_TRUE(window.WaitFrames(2));
    }
    // The window frees its records after the decoder is gone.
    window.SetStalled(false);
    EXPECT_EQ((std::vector<int>{0, 1}), window.Numbers());
}

// --- Stop -------------------------------------------------------------------------------------------

TEST(VideoStop, StopTwiceAndWithBlocksStillQueued) {
    Stream stream(12);
    for (const bool onePerLock : {false, true}) {
        FrameWindow window;
        VideoDecodeOptions options = window.Options();
        options.onePacketPerLock = onePerLock;
        CVideoDecode decoder(options);
        for (int round = 0; round < 20; ++round) {
            for (int i = 0; i < 12; ++i) {
                if (i % 3 == 0) {
                    decoder.Push(stream.Body(i, 0));
                    decoder.Push(stream.Body(i, 1));
                }
                decoder.Push(stream.Frame(i));
            }
        }
        decoder.Stop();
        EXPECT_FALSE(decoder.IsRunning());
        decoder.Stop();
        // Blocks after Stop are dropped, not queued.
        EXPECT_TRUE(decoder.Push(stream.Frame(1)));
        EXPECT_FALSE(decoder.IsRunning());
    }
}

TEST(VideoStop, StopFromAnotherThreadWhileDecoding) {
    Stream stream(6);
    FrameWindow window;
    CVideoDecode decoder(window.Options());
    decoder.Push(stream.Body(0, 0));
    decoder.Push(stream.Body(0, 1));
    decoder.Push(stream.Frame(0));
    ASSERT_TRUE(window.WaitFrames(1));
    auto stopper = std::async(std::launch::async, [&] { decoder.Stop(); });
    for (int i = 1; i < 6; ++i) decoder.Push(stream.Frame(i));
    stopper.get();
    decoder.Stop();
    EXPECT_FALSE(decoder.IsRunning());
}

// --- Tilewall's shape -------------------------------------------------------------------------------

// Collects the pictures of a Tilewall decoder; each record frees its own pixels.
class TileSink {
public:
    void OnFrame(VideoFrame frame) {
        if (gate_) {
            {
                std::lock_guard lock(mutex_);
                entered_ = true;
                changed_.notify_all();
            }
            gate_->wait();
        }
        std::lock_guard lock(mutex_);
        numbers_.push_back(TestPicture::ReadNumber(frame->data, frame->width, frame->height));
        frames_.push_back(std::move(frame));
        changed_.notify_all();
    }
    void OnKeyFrameRequest(uint8_t value) {
        std::lock_guard lock(mutex_);
        requests_.push_back(value);
    }
    bool WaitNumber(int number) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
            return std::find(numbers_.begin(), numbers_.end(), number) != numbers_.end();
        });
    }
    std::vector<int> Numbers() {
        std::lock_guard lock(mutex_);
        return numbers_;
    }
    bool WaitEntered() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return entered_; });
    }
    std::vector<uint8_t> Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    VideoDecodeOptions Options(bool throttle) {
        auto options = GroupVideoOptions([this](VideoFrame f) { OnFrame(std::move(f)); },
                                         [this](uint8_t v) { OnKeyFrameRequest(v); });
        if (!throttle) options.throttleMasterMs = options.throttleSmallMs = 0;
        return options;
    }
    std::shared_future<void>* gate_ = nullptr;  // when set, the decode thread waits in OnFrame

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<VideoFrame> frames_;
    std::vector<int> numbers_;
    std::vector<uint8_t> requests_;
    bool entered_ = false;
};

// Waits until the decode thread has handled every block pushed so far.
void WaitHandled(const CVideoDecode& decoder, uint64_t pushed) {
    for (int spin = 0; spin < 20000 && decoder.PacketsHandled() < pushed; ++spin) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(pushed, decoder.PacketsHandled());
}

void PushPicture(CVideoDecode& decoder, const Stream& stream, int i, bool withParameterSets = true) {
    if (i % 3 == 0 && withParameterSets) {
        decoder.Push(stream.Body(i, 0));
        decoder.Push(stream.Body(i, 1));
    }
    decoder.Push(stream.Frame(i));
}

TEST(TileDecode, FullQueueIsEmptiedAndDecodingResumesAtTheNextKeyFrame) {
    Stream stream(10);
    TileSink sink;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    sink.gate_ = &gate;
    CVideoDecode decoder(sink.Options(false));
    decoder.SetVideoOn(true);
    PushPicture(decoder, stream, 0);
    ASSERT_TRUE(sink.WaitEntered());
    // The decode thread now waits inside the frame callback with picture 0; fill the queue.
    for (int i = 0; i < 180; ++i) ASSERT_TRUE(decoder.Push(stream.Frame(1 + i % 2))) << i;
    EXPECT_FALSE(decoder.Push(stream.Frame(2))) << "the 181st packet";
    release.set_value();
    // Other frames wait for a key frame; the stored SPS and PPS go in front of it.
    decoder.Push(stream.Frame(4));
    decoder.Push(stream.Frame(5));
    decoder.Push(stream.Body(6, 2));
    decoder.Push(stream.Frame(7));
    ASSERT_TRUE(sink.WaitNumber(7));
    EXPECT_EQ((std::vector<int>{0, 6, 7}), sink.Numbers());
}

TEST(TileDecode, HiddenTileSkipsDecodingAndAsksForAKeyFrameWhenShown) {
    Stream stream(10);
    TileSink sink;
    CVideoDecode decoder(sink.Options(false));
    // Hidden: parameter sets are kept, nothing is decoded.
    PushPicture(decoder, stream, 0);
    PushPicture(decoder, stream, 1);
    WaitHandled(decoder, 4);
    decoder.SetVideoOn(true);
    // Shown with an other frame first: a key-frame request, and frames wait for the key frame.
    PushPicture(decoder, stream, 2);
    decoder.Push(stream.Body(3, 2));  // key frame alone: the stored SPS and PPS go in front
    PushPicture(decoder, stream, 4);
    ASSERT_TRUE(sink.WaitNumber(4));
    EXPECT_EQ((std::vector<int>{3, 4}), sink.Numbers());
    EXPECT_EQ((std::vector<uint8_t>{0}), sink.Requests());

    // Hidden again, shown right before a key frame: decoded at once, no request.
    decoder.SetVideoOn(false);
    PushPicture(decoder, stream, 5);
    WaitHandled(decoder, 8);
    decoder.SetVideoOn(true);
    PushPicture(decoder, stream, 6);
    PushPicture(decoder, stream, 7);
    ASSERT_TRUE(sink.WaitNumber(7));
    EXPECT_EQ((std::vector<int>{3, 4, 6, 7}), sink.Numbers());
    EXPECT_EQ((std::vector<uint8_t>{0}), sink.Requests());
}

TEST(TileDecode, ThrottleHandsOnOnePicturePerInterval) {
    // 30 pictures a second on the driven clock (33 or 34 ms apart): a small tile shows one picture
    // per 200 ms, the master one per 66 ms.
    Stream stream(31);
    struct ThrottleCase {
        bool master;
        std::vector<int> shown;
    };
    const ThrottleCase cases[] = {
        {false, {0, 6, 12, 18, 24, 30}},
        {true, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30}},
    };
    for (const ThrottleCase& c : cases) {
        SCOPED_TRACE(c.master ? "master" : "small tile");
        TileSink sink;
        platform::DriveClock(1'000'000, 1'700'000'000'000);
        CVideoDecode decoder(sink.Options(true));
        decoder.SetVideoOn(true);
        decoder.SetMaster(c.master);
        for (int i = 0; i <= 30; ++i) {
            if (i > 0) platform::AdvanceClock(i % 3 == 0 ? 34 : 33);
            PushPicture(decoder, stream, i);
            // Each picture is decoded at its own time before the clock moves on.
            for (int spin = 0; spin < 20000 && decoder.PicturesDecoded() < static_cast<uint64_t>(i + 1);
                 ++spin) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_EQ(static_cast<uint64_t>(i + 1), decoder.PicturesDecoded());
        }
        EXPECT_EQ(c.shown, sink.Numbers());
        decoder.Stop();
        platform::ReleaseClock();
    }
}

// A device sends pictures only while its screen changes. The last picture before the screen goes
// still came too soon after the one shown to be handed on; once no newer picture has come for a
// whole interval it is handed on, so the tile does not stay on an older screen.
TEST(TileDecode, TheLastPictureBeforeTheScreenGoesStillIsShown) {
    Stream stream(3);
    struct StillCase {
        const char* name;
        bool master;
        int pictures;  // 33 ms apart, then nothing
        std::vector<int> shown;
    };
    const StillCase cases[] = {
        {"small tile", false, 3, {0, 2}},
        {"master", true, 2, {0, 1}},
    };
    for (const StillCase& c : cases) {
        SCOPED_TRACE(c.name);
        TileSink sink;
        platform::DriveClock(1'000'000, 1'700'000'000'000);
        CVideoDecode decoder(sink.Options(true));
        decoder.SetVideoOn(true);
        decoder.SetMaster(c.master);
        for (int i = 0; i < c.pictures; ++i) {
            if (i > 0) platform::AdvanceClock(33);
            PushPicture(decoder, stream, i);
            for (int spin = 0; spin < 20000 && decoder.PicturesDecoded() < static_cast<uint64_t>(i + 1);
                 ++spin)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_EQ(static_cast<uint64_t>(i + 1), decoder.PicturesDecoded());
        }
        EXPECT_EQ(std::vector<int>{0}, sink.Numbers()) << "the interval has not passed yet";
        platform::AdvanceClock(c.master ? 66 : 200);
        EXPECT_TRUE(sink.WaitNumber(c.shown.back()));
        decoder.Stop();
        // Handed on once, not again.
        EXPECT_EQ(c.shown, sink.Numbers());
        platform::ReleaseClock();
    }
}

// --- The SPS size parser ----------------------------------------------------------------------------

// What libx264 writes as its SPS for a picture size, pixel format, profile and settings: the
// encoder is opened with global headers, so its parameter sets come out without a picture. The
// profile is only the highest x264 may use: each case turns on a feature of its profile.
struct RealSpsCase {
    const char* name;
    int width, height;
    AVPixelFormat format;
    const char* profile;
    const char* params;  // x264 settings beyond the project's usual ones
    int profileIdc;      // what the SPS must say, so the case covers what it claims to
};

std::vector<uint8_t> RealSps(const RealSpsCase& c) {
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    if (encoder == nullptr) return {};
    AVCodecContext* context = avcodec_alloc_context3(encoder);
    context->width = c.width;
    context->height = c.height;
    context->pix_fmt = c.format;
    context->time_base = AVRational{1, 30};
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(context->priv_data, "preset", "ultrafast", 0);
    av_opt_set(context->priv_data, "profile", c.profile, 0);
    av_opt_set(context->priv_data, "x264-params", c.params, 0);
    std::vector<uint8_t> sps;
    av_log_set_level(AV_LOG_WARNING);  // the encoder's statistics would flood the output
    if (avcodec_open2(context, encoder, nullptr) == 0) {
        for (auto& nal :
             peers::SplitAnnexB(context->extradata, static_cast<size_t>(context->extradata_size))) {
            if (!nal.empty() && (nal[0] & 0x1f) == 7) {
                sps = std::move(nal);
                break;
            }
        }
    }
    avcodec_free_context(&context);
    return sps;
}

// The size reader on every SPS shape a real encoder writes: profiles with and without their
// chroma and bit-depth fields, both picture-order types x264 uses, several reference counts, and
// pictures whose size is no whole number of macroblocks (the SPS crops them; the reader gives
// the coded size).
const RealSpsCase kRealSpsCases[] = {
    {"baseline", 720, 1280, AV_PIX_FMT_YUV420P, "baseline", "", 66},
    {"main", 576, 1024, AV_PIX_FMT_YUV420P, "main", "cabac=1", 77},
    {"main with B-frames", 720, 1280, AV_PIX_FMT_YUV420P, "main", "cabac=1:bframes=3:ref=4", 77},
    {"high", 720, 1280, AV_PIX_FMT_YUV420P, "high", "cabac=1:8x8dct=1", 100},
    {"high, 16 references", 1080, 1920, AV_PIX_FMT_YUV420P, "high", "8x8dct=1:ref=16", 100},
    {"high, cropped rows", 360, 630, AV_PIX_FMT_YUV420P, "high", "8x8dct=1", 100},
    {"main, cropped rows and columns", 350, 622, AV_PIX_FMT_YUV420P, "main", "cabac=1", 77},
    {"high 10", 720, 1280, AV_PIX_FMT_YUV420P10LE, "high10", "", 110},
    {"high 4:2:2", 720, 1280, AV_PIX_FMT_YUV422P, "high422", "", 122},
    {"high 4:2:2 10-bit, cropped", 270, 478, AV_PIX_FMT_YUV422P10LE, "high422", "bframes=2", 122},
};

void ExpectRealSpsSize(const RealSpsCase& c) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> sps = RealSps(c);
    ASSERT_GT(sps.size(), 4u) << "libx264 gave no SPS";
    ASSERT_EQ(c.profileIdc, sps[1]);
    int width = -1, height = -1;
    ASSERT_TRUE(ParseSpsSize(sps.data(), sps.size(), &width, &height));
    EXPECT_EQ((c.width + 15) / 16 * 16, width);
    EXPECT_EQ((c.height + 15) / 16 * 16, height);
    // Every shorter piece either fails and leaves the size alone, or ends after the size fields:
    // never a read past its end (ASan watches the exact-size copy).
    for (size_t n = 0; n < sps.size(); ++n) {
        const std::vector<uint8_t> piece(sps.begin(), sps.begin() + static_cast<std::ptrdiff_t>(n));
        int w = -1, h = -1;
        if (ParseSpsSize(piece.data(), piece.size(), &w, &h)) {
            EXPECT_EQ(width, w) << n << " bytes";
            EXPECT_EQ(height, h) << n << " bytes";
        } else {
            EXPECT_EQ(-1, w);
            EXPECT_EQ(-1, h);
        }
    }
}

TEST(ParseSpsSize, RealEncoderParameterSets) {
    for (const RealSpsCase& c : kRealSpsCases) ExpectRealSpsSize(c);
}

// SPS shapes with scaling lists (AVC-Intra) or the 4:4:4 profile, from the stream source the device
// server uses.
TEST(ParseSpsSize, RealEncoderScalingListsAnd444) {
    struct Real {
        H264Profile profile;
        int width, height, idc;
        int avcIntraClass;  // 10-bit, scaling lists in the SPS
    };
    for (const Real& r :
         {Real{H264Profile::High444, 720, 1280, 244, 0}, Real{H264Profile::None, 1280, 720, 122, 100},
          Real{H264Profile::None, 1440, 1080, 110, 50}}) {
        SCOPED_TRACE("profile " + std::to_string(r.idc));
        H264Config config;
        config.width = r.width;
        config.height = r.height;
        config.profile = r.profile;
        config.avcIntraClass = r.avcIntraClass;
        if (r.avcIntraClass) config.fps = 25;  // one of the class's rates
        H264Source source(config);
        ASSERT_TRUE(source.IsOpen()) << source.Error();
        const auto units = source.NextFrame();
        ASSERT_EQ(0, units.at(0).kind);
        const auto& sps = units[0].data;
        EXPECT_EQ(r.idc, sps[5]);
        int width = 0, height = 0;
        ASSERT_TRUE(ParseSpsSize(sps.data() + 4, sps.size() - 4, &width, &height));
        EXPECT_EQ((r.width + 15) / 16 * 16, width);
        EXPECT_EQ((r.height + 15) / 16 * 16, height);
    }
}

TEST(ParseSpsSize, NotAnSpsOrBrokenLeavesTheSizeAlone) {
    const std::vector<std::vector<uint8_t>> broken = {
        {},
        {0x67, 66, 0},
        {0x68, 66, 0, 31, 0xFF, 0xFF, 0xFF},                    // a PPS
        {0x67, 66, 0, 31, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01},  // an Exp-Golomb run of 39 zeros
        {0x67, 100, 0, 31, 0xFF},                               // ends inside the high-profile fields
    };
    for (const auto& bytes : broken) {
        int width = 7, height = 9;
        EXPECT_FALSE(ParseSpsSize(bytes.data(), bytes.size(), &width, &height));
        EXPECT_EQ(7, width);
        EXPECT_EQ(9, height);
    }
}

}  // namespace
