/*
 * Encodes a sine tone per channel into AAC-LC with FFmpeg and wraps each packet in a 7-byte ADTS
 * header. On any failure the constructor leaves the codec context null and puts the reason in
 * error_, so IsOpen gates every later call. A running sample count both continues the sine phase
 * and stamps pts.
 */
#include "tests/peers/media/aacsource.h"

#include <cmath>
#include <numbers>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

namespace peers {

namespace {

// Gives the position of the rate in the ADTS sampling-frequency table, for example 4 for 44100.
// Any rate not listed gives -1, which the constructor refuses.
int SampleRateIndex(int rate) {
    static constexpr int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000,
                                     24000, 22050, 16000, 12000, 11025, 8000};
    for (int i = 0; i < 12; ++i) {
        if (kRates[i] == rate) return i;
    }
    return -1;
}

}  // namespace

// Owns the FFmpeg objects. Each free call clears its pointer, so a context already freed on
// failure is not freed again here.
struct AacSource::Codec {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    ~Codec() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }
};

AacSource::AacSource(const AacConfig& config) : config_(config), codec_(std::make_unique<Codec>()) {
    if (SampleRateIndex(config.sampleRate) < 0) {
        error_ = "sample rate without an ADTS index";
        return;
    }
    av_log_set_level(AV_LOG_WARNING);  // the encoders' statistics would flood test output
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!encoder) {
        error_ = "aac encoder not available";
        return;
    }
    AVCodecContext* c = avcodec_alloc_context3(encoder);
    codec_->context = c;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = config.sampleRate;
    c->bit_rate = config.bitRate;
    c->profile = FF_PROFILE_AAC_LOW;
    // Six channels get the 5.1 layout with back surrounds; other counts take FFmpeg's default
    // layout for that many channels.
    if (config.channels == 6) {
        c->ch_layout = AV_CHANNEL_LAYOUT_5POINT1_BACK;
    } else {
        av_channel_layout_default(&c->ch_layout, config.channels);
    }
    const int ret = avcodec_open2(c, encoder, nullptr);
    if (ret < 0) {
        char text[256] = {};
        av_strerror(ret, text, sizeof text - 1);
        error_ = std::string("avcodec_open2: ") + text;
        avcodec_free_context(&codec_->context);
        return;
    }
    codec_->frame = av_frame_alloc();
    codec_->packet = av_packet_alloc();
    AVFrame* f = codec_->frame;
    f->format = AV_SAMPLE_FMT_FLTP;
    // Uses the encoder's own frame size and falls back to 1024 samples when it reports none.
    f->nb_samples = c->frame_size > 0 ? c->frame_size : kSamplesPerFrame;
    f->sample_rate = config.sampleRate;
    av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
    // Freeing only the context is enough to make IsOpen false; the frame and packet go with Codec.
    if (av_frame_get_buffer(f, 0) < 0) {
        error_ = "av_frame_get_buffer failed";
        avcodec_free_context(&codec_->context);
    }
}

AacSource::~AacSource() = default;

bool AacSource::IsOpen() const {
    return codec_->context != nullptr;
}

double AacSource::ToneOf(int channel) const {
    // An empty tone list makes every channel silent. With tones {1000, 500}, channel 5 takes the
    // last one, 500 Hz.
    if (config_.toneHz.empty()) return 0;
    const size_t i = std::min(static_cast<size_t>(channel), config_.toneHz.size() - 1);
    return config_.toneHz[i];
}

std::vector<uint8_t> AacSource::NextFrame() {
    std::vector<uint8_t> out;
    if (!IsOpen()) return out;
    AVCodecContext* c = codec_->context;
    AVFrame* f = codec_->frame;
    // The encoder holds back its first frame (priming), so feed until a packet comes out.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (av_frame_make_writable(f) < 0) return out;
        for (int ch = 0; ch < config_.channels; ++ch) {
            auto* samples = reinterpret_cast<float*>(f->data[ch]);
            const double step = 2 * std::numbers::pi * ToneOf(ch) / config_.sampleRate;
            for (int i = 0; i < f->nb_samples; ++i) {
                samples[i] = static_cast<float>(config_.amplitude * std::sin(step * (samplesFed_ + i)));
            }
        }
        f->pts = samplesFed_;
        samplesFed_ += f->nb_samples;
        if (avcodec_send_frame(c, f) < 0) return out;
        if (avcodec_receive_packet(c, codec_->packet) == 0) break;
    }
    AVPacket* p = codec_->packet;
    // If eight frames brought no output, the packet is still empty and nothing is returned.
    if (p->size <= 0) return out;
    const size_t length = static_cast<size_t>(p->size) + 7;
    const int profile = 1;  // AAC-LC, written as object type - 1
    const int rate = SampleRateIndex(config_.sampleRate);
    const int channels = config_.channels;
    // The length counts the 7 header bytes and is split over three bytes as 2, 8 and 3 bits. A
    // 300-byte stereo packet at 44100 Hz gives length 307 and header bytes 2 to 5 of 0x50, 0x80,
    // 38 and 0x7F.
    out = {0xFF,
           0xF1,
           static_cast<uint8_t>((profile << 6) | (rate << 2) | ((channels >> 2) & 1)),
           static_cast<uint8_t>(((channels & 3) << 6) | ((length >> 11) & 3)),
           static_cast<uint8_t>((length >> 3) & 0xFF),
           static_cast<uint8_t>(((length & 7) << 5) | 0x1F),
           0xFC};
    out.insert(out.end(), p->data, p->data + p->size);
    av_packet_unref(p);
    return out;
}

std::vector<uint8_t> AacSource::NextBody() {
    // When no frame could be made, the body is the kind byte alone.
    std::vector<uint8_t> body{1};
    const auto frame = NextFrame();
    body.insert(body.end(), frame.begin(), frame.end());
    return body;
}

}  // namespace peers
