#pragma once
// Real AAC-LC made at test time with FFmpeg's own encoder, one ADTS frame per call, the form a
// device sends in AudioFrame bodies (kind 1 in front, Body()). The sound is a steady sine tone
// per channel, so a decoder's output can be checked for rate, channels, length and pitch.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace peers {

struct AacConfig {
    int channels = 2;  // 1, 2 or 6 (5.1)
    int sampleRate = 44100;
    // Tone of each channel in Hz; channels past the end of the list take the last tone.
    std::vector<double> toneHz = {1000.0};
    double amplitude = 0.4;  // of full scale
    int bitRate = 128000;
};

class AacSource {
public:
    static constexpr int kSamplesPerFrame = 1024;

    explicit AacSource(const AacConfig& config);
    ~AacSource();
    AacSource(const AacSource&) = delete;
    AacSource& operator=(const AacSource&) = delete;

    bool IsOpen() const;
    const std::string& Error() const { return error_; }
    const AacConfig& Config() const { return config_; }
    double ToneOf(int channel) const;

    // The next ADTS frame (7-byte header, no CRC, then the raw AAC frame).
    std::vector<uint8_t> NextFrame();
    // Kind byte 1 followed by the next ADTS frame: an AudioFrame body.
    std::vector<uint8_t> NextBody();

private:
    struct Codec;
    AacConfig config_;
    std::unique_ptr<Codec> codec_;
    std::string error_;
    int64_t samplesFed_ = 0;
};

}  // namespace peers
