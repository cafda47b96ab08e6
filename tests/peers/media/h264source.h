#pragma once
// Real H.264 made at test time with libx264 (through libavcodec), cut into the units a device
// sends: SPS, PPS, key frame, other frame. Each unit is one VideoPacket body once its kind byte
// is put in front (Body()). Pictures are TestPicture's, numbered by their index.
//
// Tuned for zero latency by default: no B-frames, no look-ahead, one slice per picture, so every
// call to NextFrame() returns the units of exactly the picture it was given. A key frame comes
// every `keyInterval` pictures and on RequestKeyFrame(); its SPS and PPS come right before it.
// The other shapes devices send are asked for in H264Config: B-frames (the encoder then holds
// pictures back and a unit's `picture` is the one it carries), several slices per picture, each
// slice in a unit of its own, and AVC-Intra's 10-bit pictures whose SPS carries scaling lists.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/peers/media/testpicture.h"

namespace peers {

// High444: 4:4:4 pictures (profile 244). None: the encoder's choice (AVC-Intra).
enum class H264Profile { Baseline, Main, High, High444, None };

struct H264Config {
    int width = 720;
    int height = 1280;
    int fps = 30;
    int keyInterval = 60;
    H264Profile profile = H264Profile::Baseline;
    // Constant quantiser; low enough that the flat bands come back within a few levels.
    int qp = 20;
    // B-frames between reference pictures; 0 keeps decode order equal to picture order.
    int bFrames = 0;
    // Slices per picture, and whether each slice is a unit of its own (a packet of its own).
    int slices = 1;
    bool slicesApart = false;
    // AVC-Intra class 50 (4:2:0) or 100 (4:2:2), 10 bits: every picture is a key frame and the
    // scaling lists are in the SPS. The sizes are the class's own (1440 x 1080, 1280 x 720...).
    int avcIntraClass = 0;
    // Average bitrate in bits per second with a rate control of its own instead of the constant
    // quantiser; 0 keeps `qp`.
    int bitrate = 0;
    // Grain added to the luma below the number strip, new in every picture (amplitude in levels,
    // 0 = none): flat test bands compress to almost nothing, a camera-like screen does not.
    int noise = 0;
};

// A stream as heavy as a phone's screen: 4 Mbit/s with grain and the scrolling bands.
H264Config RealisticH264Config();

struct VideoUnit {
    // 0 SPS, 1 PPS, 2 key frame, 3 other frame.
    uint8_t kind = 0;
    // The NAL unit(s), each behind a 4-byte start code 00 00 00 01.
    std::vector<uint8_t> data;
    // Index of the picture the unit belongs to.
    int64_t picture = 0;

    // Kind byte followed by the data: a VideoPacket body.
    std::vector<uint8_t> Body() const;
    // The same body with the leading 4-byte start code left out, as some devices send frames.
    std::vector<uint8_t> BodyWithoutStartCode() const;
};

class H264Source {
public:
    explicit H264Source(const H264Config& config);
    ~H264Source();
    H264Source(const H264Source&) = delete;
    H264Source& operator=(const H264Source&) = delete;

    // False when libavcodec or libx264 could not be set up; Error() tells why.
    bool IsOpen() const;
    const std::string& Error() const { return error_; }
    const H264Config& Config() const { return config_; }
    const TestPicture& Picture() const { return picture_; }

    // Encodes the next picture and returns its units in sending order.
    std::vector<VideoUnit> NextFrame();
    // The next picture becomes an IDR with SPS and PPS in front.
    void RequestKeyFrame() { forceKey_ = true; }
    int64_t NextIndex() const { return next_; }

    // Encodes `count` pictures and returns all their units in order.
    std::vector<VideoUnit> Frames(int count);

private:
    struct Codec;
    H264Config config_;
    TestPicture picture_;
    std::unique_ptr<Codec> codec_;
    std::vector<uint8_t> staging_;  // 8-bit 4:2:0 picture, converted for AVC-Intra
    std::string error_;
    int64_t next_ = 0;
    bool forceKey_ = false;
};

// Splits an Annex-B byte string into NAL units (start codes of 3 or 4 bytes), each returned
// without its start code.
std::vector<std::vector<uint8_t>> SplitAnnexB(const uint8_t* data, size_t size);

}  // namespace peers
