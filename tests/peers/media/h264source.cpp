/*
 * Draws numbered pictures, optionally roughened with grain, and encodes them with libx264 through
 * FFmpeg. Each output packet is cut into the units a device sends: SPS as kind 0, PPS as kind 1,
 * and the picture's slices as kind 2 (IDR) or 3. The constructor turns an H264Config into encoder
 * settings and leaves the context null on any failure, which IsOpen reports. Pictures are always
 * drawn in 8-bit 4:2:0 and converted when the encoder takes another format. Every unit keeps its
 * start code, so Body and BodyWithoutStartCode can choose whether to send it.
 */
#include "tests/peers/media/h264source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace peers {

namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

// Stores every unit behind a 4-byte start code; BodyWithoutStartCode relies on this when it strips
// exactly four bytes.
void AppendUnit(std::vector<uint8_t>& out, const std::vector<uint8_t>& nal) {
    out.insert(out.end(), kStartCode, kStartCode + 4);
    out.insert(out.end(), nal.begin(), nal.end());
}

// Grain that changes from picture to picture but is the same for the same index: xorshift32
// seeded by the picture.
void AddGrain(uint8_t* y, int stride, int width, int height, int fromRow, int amplitude, int64_t index) {
    // The seed depends only on the index, so the same picture number always gets the same grain.
    // Zero is replaced because xorshift never leaves zero.
    uint32_t state = 0x9E3779B9u ^ static_cast<uint32_t>(index * 2654435761u);
    if (state == 0) state = 1;
    // Offsets run from -amplitude to +amplitude, so amplitude 12 gives a span of 25. Results are
    // clamped to 16..235, the video range of luma, and rows above fromRow keep their drawing.
    const int span = 2 * amplitude + 1;
    for (int row = fromRow; row < height; ++row) {
        uint8_t* line = y + static_cast<ptrdiff_t>(row) * stride;
        for (int col = 0; col < width; ++col) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int value = line[col] + static_cast<int>(state % static_cast<uint32_t>(span)) - amplitude;
            line[col] = static_cast<uint8_t>(value < 16 ? 16 : value > 235 ? 235 : value);
        }
    }
}

}  // namespace

// The higher rate plus grain of 12 keeps pictures costly to code. The constructor turns this rate
// into bitrate, vbv-maxrate and vbv-bufsize of 4000 kbit/s each.
H264Config RealisticH264Config() {
    H264Config config;
    config.bitrate = 4'000'000;
    config.noise = 12;
    return config;
}

std::vector<uint8_t> VideoUnit::Body() const {
    std::vector<uint8_t> body;
    body.reserve(data.size() + 1);
    body.push_back(kind);
    body.insert(body.end(), data.begin(), data.end());
    return body;
}

std::vector<uint8_t> VideoUnit::BodyWithoutStartCode() const {
    std::vector<uint8_t> body{kind};
    // Strips the first four bytes, the start code AppendUnit writes; data shorter than that is
    // kept whole.
    const size_t skip = data.size() >= 4 ? 4 : 0;
    body.insert(body.end(), data.begin() + skip, data.end());
    return body;
}

// Finds 3-byte start codes. Bytes before the first code are dropped, and zeros just before a code
// are cut from the preceding unit, so a 4-byte code leaves nothing behind. For example, 00 00 00
// 01 67 AA 00 00 01 68 BB yields 67 AA and 68 BB, with the last unit running to the end of the
// buffer.
std::vector<std::vector<uint8_t>> SplitAnnexB(const uint8_t* data, size_t size) {
    std::vector<std::vector<uint8_t>> units;
    size_t i = 0;
    size_t start = SIZE_MAX;
    while (i + 3 <= size) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            if (start != SIZE_MAX) {
                size_t end = i;
                while (end > start && data[end - 1] == 0) --end;  // trailing zero of a 4-byte code
                units.emplace_back(data + start, data + end);
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    if (start != SIZE_MAX && start < size) units.emplace_back(data + start, data + size);
    return units;
}

struct H264Source::Codec {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* drawn = nullptr;  // 8-bit 4:2:0 picture, when the encoder takes another format
    SwsContext* scaler = nullptr;
    AVPacket* packet = nullptr;
    ~Codec() {
        sws_freeContext(scaler);
        av_frame_free(&drawn);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }
};

H264Source::H264Source(const H264Config& config)
    : config_(config), picture_(config.width, config.height), codec_(std::make_unique<Codec>()) {
    av_log_set_level(AV_LOG_WARNING);  // the encoders' statistics would flood test output
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    if (!encoder) {
        error_ = "libx264 encoder not available";
        return;
    }
    AVCodecContext* c = avcodec_alloc_context3(encoder);
    codec_->context = c;
    c->width = config.width;
    c->height = config.height;
    // Chooses 10-bit 4:2:2 for AVC-Intra class 100, 10-bit 4:2:0 for other classes, 4:4:4 for
    // High444, and 8-bit 4:2:0 otherwise.
    c->pix_fmt = config.avcIntraClass == 100              ? AV_PIX_FMT_YUV422P10
                 : config.avcIntraClass != 0              ? AV_PIX_FMT_YUV420P10
                 : config.profile == H264Profile::High444 ? AV_PIX_FMT_YUV444P
                                                          : AV_PIX_FMT_YUV420P;
    // One time-base tick per picture, so the picture index can serve as pts.
    c->time_base = AVRational{1, config.fps};
    c->framerate = AVRational{config.fps, 1};
    c->gop_size = config.keyInterval;
    c->max_b_frames = config.bFrames;
    c->thread_count = 1;  // slices only where asked for
    av_opt_set(c->priv_data, "preset", "ultrafast", 0);
    av_opt_set(c->priv_data, "tune", "zerolatency", 0);
    // Makes a forced key frame an IDR, so a key-frame request in NextFrame yields a unit of kind
    // 2.
    av_opt_set_int(c->priv_data, "forced-idr", 1, 0);
    std::string params = "scenecut=0";
    if (config.bitrate > 0) {
        // A live screen's rate control: the average over about a second, no picture far above it.
        const int kbits = config.bitrate / 1000;
        c->bit_rate = config.bitrate;
        params += ":bitrate=" + std::to_string(kbits) + ":vbv-maxrate=" + std::to_string(kbits) +
                  ":vbv-bufsize=" + std::to_string(kbits);
    } else {
        params += ":qp=" + std::to_string(config.qp);
    }
    // The tune turns B-frames off; these come after it.
    if (config.bFrames > 0) params += ":bframes=" + std::to_string(config.bFrames) + ":b-adapt=0";
    if (config.slices > 1) params += ":slices=" + std::to_string(config.slices);
    if (config.avcIntraClass != 0) {
        // An AVC-Intra class replaces the whole parameter string, dropping the rate, B-frame and
        // slice settings, and the profile switch below is skipped.
        params = "avcintra-class=" + std::to_string(config.avcIntraClass);  // it sets its own profile
    }
    switch (config.avcIntraClass != 0 ? H264Profile::None : config.profile) {
        case H264Profile::None:
            break;
        case H264Profile::Baseline:
            av_opt_set(c->priv_data, "profile", "baseline", 0);
            break;
        case H264Profile::Main:
            av_opt_set(c->priv_data, "profile", "main", 0);
            params += ":cabac=1";
            break;
        case H264Profile::High:
            av_opt_set(c->priv_data, "profile", "high", 0);
            params += ":cabac=1:8x8dct=1";
            break;
        case H264Profile::High444:
            av_opt_set(c->priv_data, "profile", "high444", 0);
            params += ":cabac=1:8x8dct=1";
            break;
    }
    av_opt_set(c->priv_data, "x264-params", params.c_str(), 0);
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
    codec_->frame->format = c->pix_fmt;
    codec_->frame->width = config.width;
    codec_->frame->height = config.height;
    if (av_frame_get_buffer(codec_->frame, 0) < 0) {
        error_ = "av_frame_get_buffer failed";
        avcodec_free_context(&codec_->context);
        return;
    }
    // For any format but 8-bit 4:2:0, a second frame takes the drawing and a point-sampling scaler
    // converts it. If either one is missing, the encoder is dropped and IsOpen turns false.
    if (c->pix_fmt != AV_PIX_FMT_YUV420P) {
        codec_->drawn = av_frame_alloc();
        codec_->drawn->format = AV_PIX_FMT_YUV420P;
        codec_->drawn->width = config.width;
        codec_->drawn->height = config.height;
        codec_->scaler = sws_getContext(config.width, config.height, AV_PIX_FMT_YUV420P, config.width,
                                        config.height, c->pix_fmt, SWS_POINT, nullptr, nullptr, nullptr);
        if (av_frame_get_buffer(codec_->drawn, 0) < 0 || !codec_->scaler) {
            error_ = "no conversion to the encoder's format";
            avcodec_free_context(&codec_->context);
        }
    }
}

H264Source::~H264Source() = default;

bool H264Source::IsOpen() const {
    return codec_->context != nullptr;
}

std::vector<VideoUnit> H264Source::NextFrame() {
    std::vector<VideoUnit> units;
    if (!IsOpen()) return units;
    AVFrame* f = codec_->frame;
    if (av_frame_make_writable(f) < 0) return units;
    // The index advances even if encoding then fails, so picture numbers stay tied to calls.
    const int64_t index = next_++;
    AVFrame* d = codec_->drawn ? codec_->drawn : f;
    picture_.DrawYuv(index, d->data[0], d->linesize[0], d->data[1], d->linesize[1], d->data[2],
                     d->linesize[2]);
    if (config_.noise > 0) {
        AddGrain(d->data[0], d->linesize[0], config_.width, config_.height, picture_.StripRows(),
                 config_.noise, index);
    }
    if (codec_->drawn) {
        sws_scale(codec_->scaler, d->data, d->linesize, 0, config_.height, f->data, f->linesize);
    }
    f->pts = index;
    // A pending key-frame request is used once and then cleared.
    f->pict_type = forceKey_ ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    forceKey_ = false;
    if (avcodec_send_frame(codec_->context, f) < 0) return units;
    // Drains every packet the encoder has ready; with none ready the call returns no units.
    while (avcodec_receive_packet(codec_->context, codec_->packet) == 0) {
        // With B-frames the encoder hands out an earlier picture than the one just given.
        const int64_t carried = codec_->packet->pts != AV_NOPTS_VALUE ? codec_->packet->pts : index;
        VideoUnit frameUnit;
        frameUnit.kind = 3;
        frameUnit.picture = carried;
        std::vector<VideoUnit> slices;
        for (auto& nal : SplitAnnexB(codec_->packet->data, static_cast<size_t>(codec_->packet->size))) {
            if (nal.empty()) continue;
            // The low five bits are the NAL unit type. Types 7 (SPS) and 8 (PPS) become units of
            // their own, types 5 (IDR) and 1 make up the picture, and everything else is dropped.
            switch (nal[0] & 0x1f) {
                case 7:
                case 8: {
                    VideoUnit u;
                    u.kind = (nal[0] & 0x1f) == 7 ? 0 : 1;
                    u.picture = carried;
                    AppendUnit(u.data, nal);
                    units.push_back(std::move(u));
                    break;
                }
                case 5:
                case 1: {
                    // The last slice seen decides the picture's kind.
                    frameUnit.kind = (nal[0] & 0x1f) == 5 ? 2 : 3;
                    if (config_.slicesApart) {
                        VideoUnit slice;
                        slice.kind = frameUnit.kind;
                        slice.picture = carried;
                        AppendUnit(slice.data, nal);
                        slices.push_back(std::move(slice));
                    } else {
                        AppendUnit(frameUnit.data, nal);
                    }
                    break;
                }
                default:  // SEI and delimiters are not sent by the device
                    break;
            }
        }
        // Parameter sets come first, then the picture. An IDR packet of SPS, PPS and two slices
        // gives kinds 0, 1 and 2, the last holding both slices, each behind its own start code.
        // With slicesApart the joined unit stays empty and two kind-2 units follow instead.
        if (!frameUnit.data.empty()) units.push_back(std::move(frameUnit));
        for (VideoUnit& slice : slices) units.push_back(std::move(slice));
        av_packet_unref(codec_->packet);
    }
    return units;
}

// Concatenates the units of count pictures in order; a count of zero or less gives none.
std::vector<VideoUnit> H264Source::Frames(int count) {
    std::vector<VideoUnit> all;
    for (int i = 0; i < count; ++i) {
        auto units = NextFrame();
        for (auto& u : units) all.push_back(std::move(u));
    }
    return all;
}

}  // namespace peers
