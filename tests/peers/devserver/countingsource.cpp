/*
 * Synthetic media source whose packets have predictable sizes and contents. Video packets start
 * with a kind byte, a 00 00 00 01 start code, the picture number and a byte pattern derived from
 * the picture number. Audio frames start with the byte 1, followed by a pattern derived from an
 * audio counter. Each call advances the matching counter, so successive packets differ.
 */
#include "mediasource.h"

#include <cstring>

namespace devserver {
namespace {

class CountingSource : public IMediaSource {
public:
    CountingSource(size_t videoBytes, size_t audioBytes) : videoBytes_(videoBytes), audioBytes_(audioBytes) {}

    std::vector<Body> NextVideo(bool keyFrame) override {
        std::vector<Body> out;
        // A key frame, or the very first picture, emits kinds 0, 1 and 2. With videoBytes 1000 the
        // packets are 29, 17 and 1009 bytes. Other pictures emit one kind-3 packet of 9 + 250 =
        // 259 bytes.
        if (keyFrame || picture_ == 0) {
            out.push_back(Packet(0, 20));
            out.push_back(Packet(1, 8));
            out.push_back(Packet(2, videoBytes_));
        } else {
            out.push_back(Packet(3, videoBytes_ / 4));
        }
        ++picture_;
        return out;
    }

    std::vector<Body> NextAudio() override {
        // With audioBytes 0, audio is off and no frame is returned.
        if (audioBytes_ == 0) return {};
        Body body(1 + audioBytes_);
        body[0] = 1;
        for (size_t i = 1; i < body.size(); ++i) body[i] = static_cast<uint8_t>(audio_ + i);
        ++audio_;
        return {body};
    }

private:
    // kind, then the 4-byte start code, then the picture number, then a pattern.
    Body Packet(uint8_t kind, size_t size) {
        Body body(1 + 4 + 4 + size);
        body[0] = kind;
        const uint8_t start[4] = {0, 0, 0, 1};
        memcpy(body.data() + 1, start, 4);
        uint32_t number = picture_;
        // The picture number is copied in host byte order, not a fixed wire order.
        memcpy(body.data() + 5, &number, 4);
        for (size_t i = 9; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 7 + picture_);
        return body;
    }

    size_t videoBytes_;
    size_t audioBytes_;
    uint32_t picture_ = 0;
    uint32_t audio_ = 0;
};

}  // namespace

std::unique_ptr<IMediaSource> MakeCountingSource(size_t videoBytes, size_t audioBytes) {
    return std::make_unique<CountingSource>(videoBytes, audioBytes);
}

}  // namespace devserver
