/*
 * Adapts the libx264 and FFmpeg AAC encoders to the device's media source: each picture's units
 * become VideoPacket bodies, and audio frames are rationed so they keep time with the pictures. A
 * resolution change replaces the video encoder outright.
 */
#include "realsource.h"

#include <cmath>

namespace devserver {
namespace {

class RealSource : public IMediaSource {
public:
    RealSource(const peers::H264Config& video, std::optional<peers::AacConfig> audio) : config_(video) {
        video_ = std::make_unique<peers::H264Source>(config_);
        if (audio) audio_ = std::make_unique<peers::AacSource>(*audio);
    }

    std::vector<Body> NextVideo(bool keyFrame) override {
        if (!video_->IsOpen()) return {};
        if (keyFrame) video_->RequestKeyFrame();
        std::vector<Body> out;
        for (const auto& unit : video_->NextFrame()) out.push_back(unit.Body());
        // Audio keeps pace with the pictures: as many AAC frames as cover one picture's time.
        if (audio_ && audio_->IsOpen()) {
            // Adds the number of audio frames one picture lasts. At 44100 Hz, 1024 samples a frame
            // and 30 fps that is about 1.44, so three pictures yield 1, 1 and then 2 frames from
            // NextAudio, with the fraction carried over.
            audioDue_ += static_cast<double>(audio_->Config().sampleRate) /
                         peers::AacSource::kSamplesPerFrame / config_.fps;
        }
        return out;
    }

    std::vector<Body> NextAudio() override {
        std::vector<Body> out;
        if (!audio_ || !audio_->IsOpen()) return out;
        while (audioDue_ >= 1.0) {
            out.push_back(audio_->NextBody());
            audioDue_ -= 1.0;
        }
        return out;
    }

    void SetSize(int width, int height) override {
        // Non-positive or unchanged sizes keep the running encoder; any other size builds a fresh
        // one.
        if (width <= 0 || height <= 0 || (width == config_.width && height == config_.height)) return;
        config_.width = width;
        config_.height = height;
        video_ = std::make_unique<peers::H264Source>(config_);
    }

private:
    peers::H264Config config_;
    std::unique_ptr<peers::H264Source> video_;
    std::unique_ptr<peers::AacSource> audio_;
    double audioDue_ = 0;
};

}  // namespace

std::unique_ptr<IMediaSource> MakeRealSource(const peers::H264Config& video,
                                             std::optional<peers::AacConfig> audio) {
    return std::make_unique<RealSource>(video, audio);
}

}  // namespace devserver
