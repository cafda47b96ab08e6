// Decode + BGRA conversion of a realistic 720 x 1280, 30 fps stream (x264 at 4 Mbit/s, grain and
// scrolling bands): Player's decoder (CVideoDecode, its thread, its records and hand-over) against
// libavcodec and libswscale alone, called in a plain loop, in the same process. Both run on the
// same single core, in pairs whose order alternates, so that neither gets the warmer cache or the
// quieter second; the ratio of each pair is printed with the spread over the pairs.
//   bench_media_decode [pictures] [pairs] [core]

#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "bench/benchstats.h"
#include "stream/decode.h"
#include "tests/peers/media/h264source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace {

using Clock = std::chrono::steady_clock;

// Ours must finish a run within this, or the run counts as failed.
constexpr auto kRunLimit = std::chrono::seconds(120);
// Ours decodes at least as fast as libavcodec alone: its thread, records and hand-over must cost
// nothing beside the decode itself.
constexpr double kTarget = 1.0;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// Every thread this process starts from now on runs on `core` (or the last core it may use).
int PinToOneCore(int core) {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
    if (core < 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed)) core = cpu;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    return sched_setaffinity(0, sizeof one, &one) == 0 ? core : -1;
}

// libavcodec and libswscale alone: one decoder thread, one BGRA buffer reused for every picture.
// Returns pictures per second, or a negative value when the stream did not decode whole.
double ReferenceRun(const std::vector<std::vector<uint8_t>>& pictures) {
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    codec->thread_count = 1;
    codec->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(codec, decoder, nullptr) < 0) return -1;
    AVFrame* picture = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    SwsContext* scaler = nullptr;
    std::vector<uint8_t> bgra;
    std::vector<uint8_t> padded;
    int decoded = 0;
    const auto start = Clock::now();
    for (const auto& bytes : pictures) {
        padded.assign(bytes.begin(), bytes.end());
        padded.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        packet->data = padded.data();
        packet->size = static_cast<int>(bytes.size());
        if (avcodec_send_packet(codec, packet) < 0) continue;
        while (avcodec_receive_frame(codec, picture) == 0) {
            const int w = picture->width, h = picture->height;
            scaler = sws_getCachedContext(scaler, w, h, static_cast<AVPixelFormat>(picture->format), w, h,
                                          AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            bgra.resize(static_cast<size_t>(w) * h * 4);
            uint8_t* planes[4] = {bgra.data(), nullptr, nullptr, nullptr};
            int strides[4] = {w * 4, 0, 0, 0};
            sws_scale(scaler, picture->data, picture->linesize, 0, h, planes, strides);
            av_frame_unref(picture);
            ++decoded;
        }
    }
    const double elapsed = Seconds(start);
    packet->data = nullptr;
    packet->size = 0;
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&picture);
    avcodec_free_context(&codec);
    return decoded == static_cast<int>(pictures.size()) ? decoded / elapsed : -1;
}

// Player's decoder, its records taken and freed as the window takes them.
double OursRun(const std::vector<std::vector<uint8_t>>& bodies, int pictures) {
    std::mutex mutex;
    std::condition_variable done;
    int received = 0;
    VideoDecodeOptions options;
    options.playerLog = false;
    options.post = [&](uint32_t message, uintptr_t wParam, intptr_t) {
        if (message != WM_VIDEO_FRAME) return true;
        TakeVideoFrame(wParam);
        std::lock_guard lock(mutex);
        if (++received == pictures) done.notify_all();
        return true;
    };
    CVideoDecode decoder(options);
    const auto start = Clock::now();
    for (const auto& body : bodies) decoder.Push(body);
    std::unique_lock lock(mutex);
    const bool all = done.wait_for(lock, kRunLimit, [&] { return received == pictures; });
    const double elapsed = Seconds(start);
    return all ? pictures / elapsed : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(30, std::atoi(argv[1])) : 300;
    const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const int core = PinToOneCore(argc > 3 ? std::atoi(argv[3]) : -1);
    const std::string loadBefore = bench::LoadAverage();

    peers::H264Source source(peers::RealisticH264Config());
    if (!source.IsOpen()) {
        std::fprintf(stderr, "encoder: %s\n", source.Error().c_str());
        return 1;
    }
    std::vector<std::vector<uint8_t>> bodies;
    std::map<int64_t, std::vector<uint8_t>> byPicture;
    size_t streamBytes = 0;
    for (auto& unit : source.Frames(count)) {
        auto& bytes = byPicture[unit.picture];
        bytes.insert(bytes.end(), unit.data.begin(), unit.data.end());
        streamBytes += unit.data.size();
        bodies.push_back(unit.Body());
    }
    std::vector<std::vector<uint8_t>> pictures;
    for (auto& [index, bytes] : byPicture) pictures.push_back(std::move(bytes));

    std::printf("decode + BGRA, 720x1280, %d pictures of %.1f KB on average (%.2f Mbit/s at 30 fps)\n", count,
                streamBytes / 1024.0 / count, streamBytes * 8.0 * 30 / count / 1e6);
    std::printf("%u cores, all threads on core %d, %d pairs in alternating order, load before: %s\n",
                bench::Cores(), core, pairs, loadBefore.c_str());
    std::vector<double> ours, reference, ratios;
    for (int pair = 0; pair < pairs; ++pair) {
        double a = 0, b = 0;
        if (pair % 2 == 0) {
            b = ReferenceRun(pictures);
            a = OursRun(bodies, count);
        } else {
            a = OursRun(bodies, count);
            b = ReferenceRun(pictures);
        }
        if (a <= 0 || b <= 0) {
            std::printf("  pair %d failed (ours %.1f, libavcodec %.1f)\n", pair + 1, a, b);
            continue;
        }
        ours.push_back(a);
        reference.push_back(b);
        ratios.push_back(a / b);
        std::printf("  pair %d: CVideoDecode %7.1f fps, libavcodec alone %7.1f fps, ratio %.3f\n", pair + 1,
                    a, b, a / b);
    }
    const bench::Spread o = bench::SpreadOf(ours), r = bench::SpreadOf(reference),
                        q = bench::SpreadOf(ratios);
    std::printf("CVideoDecode        min/median/max %7.1f %7.1f %7.1f fps\n", o.min, o.median, o.max);
    std::printf("libavcodec alone    min/median/max %7.1f %7.1f %7.1f fps\n", r.min, r.median, r.max);
    std::printf("ratio               min/median/max %7.3f %7.3f %7.3f   (target >= %.2f)\n", q.min, q.median,
                q.max, kTarget);
    std::printf("load after: %s\n", bench::LoadAverage().c_str());
    return ratios.empty() ? 1 : 0;
}
