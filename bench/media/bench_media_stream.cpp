// A client streaming a realistic 720 x 1280 stream (30 fps, x264 at 4 Mbit/s, grain and motion) and AAC sound
// from the simulated device over loopback, with Player's decoders behind it:
//  - added latency: from the server handing a picture's packets to its socket to the decoded
//    record arriving at the window, p50 and p99 over every picture of the run;
//  - resident memory of the process (client and in-process server) and the sound blocks waiting for
//    the device, every 5 s; how much the memory grew once the stream ran, and the most blocks waiting;
//  - the pace of the sound: samples a second the server sent and the output device played, and the
//    blocks the player dropped because more waited than it keeps.
//   bench_media_stream [seconds]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchstats.h"
#include "bench/stampedsource.h"
#include "devserver.h"
#include "platform/audio/waveout.h"
#include "realsource.h"
#include "stream/playerclient.h"
#include "stream/playermedia.h"
#include "stream/tcpconnect.h"
#include "tests/peers/media/aacsource.h"
#include "tests/peers/media/testpicture.h"

namespace {

using bench::Clock;
using bench::Percentile;
using bench::StampedSource;

class QuietSink : public IStreamSink {
public:
    void OnClientClosed(CPlayerClient&, int code) override { closed = code; }
    std::atomic<int> closed{-1};
};

// Targets beside the figures. From the first seconds on, the stream holds no backlog: memory stays
// where it settled (a few MB of allocator slack aside), and the sound is played as it comes, a
// block (two frames, 46 ms) or two waiting for the device at a time.
constexpr int kSettledSeconds = 5;
constexpr double kGrowthTargetMb = 4;
constexpr size_t kWaitingTarget = 4;

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const peers::H264Config video = peers::RealisticH264Config();
    const peers::AacConfig sound;
    auto stamped = std::make_unique<StampedSource>(devserver::MakeRealSource(video, sound));
    StampedSource* source = stamped.get();
    devserver::Options options;
    options.videoIntervalMs = 33;
    devserver::DevServer server(options, std::move(stamped));

    std::mutex mutex;
    std::vector<double> latencies;
    std::atomic<int> frames{0};
    VideoDecodeOptions decode;
    decode.post = [&](uint32_t message, uintptr_t wParam, intptr_t) {
        if (message != WM_VIDEO_FRAME) return true;
        const auto arrived = Clock::now();
        const VideoFrame frame = TakeVideoFrame(wParam);
        const int number = peers::TestPicture::ReadNumber(frame->data, frame->width, frame->height);
        Clock::time_point sent;
        if (source->Stamp(number, &sent)) {
            std::lock_guard lock(mutex);
            latencies.push_back(std::chrono::duration<double, std::milli>(arrived - sent).count());
        }
        frames.fetch_add(1);
        return true;
    };

    if (!CTcpConnect::Instance().Init()) {
        fprintf(stderr, "connector did not start\n");
        return 1;
    }
    QuietSink sink;
    StreamClientOptions clientOptions;
    clientOptions.sink = &sink;
    auto media = std::make_unique<CPlayerMedia>(decode);
    CPlayerMedia* stage = media.get();
    clientOptions.media = std::move(media);
    auto client = std::make_unique<CPlayerClient>(std::move(clientOptions));
    client->host = "127.0.0.1";
    client->port = server.Port();
    client->userId = "user-1";
    client->sessionId = "session-1";
    client->padCode = "PAD001";
    client->streamFlag = true;
    if (!CTcpConnect::Instance().Connect(client.get())) {
        fprintf(stderr, "connect failed\n");
        return 1;
    }

    // Samples a second the output device plays, counted as it plays them.
    std::atomic<uint64_t> playedBytes{0};
    std::atomic<int> bytesPerSample{0};
    win::SetWaveOutTap([&](const win::WAVEFORMATEX& format, const uint8_t*, size_t bytes) {
        bytesPerSample = format.nBlockAlign;
        playedBytes += bytes;
    });

    printf("streaming 720x1280 video (4 Mbit/s) and AAC for %d s, %u cores, load %s\n", seconds,
           bench::Cores(), bench::LoadAverage().c_str());
    printf("  t(s)   RSS(MB)  pictures  sound blocks waiting\n");
    const auto start = Clock::now();
    long settledKb = -1, lastKb = -1;  // resident memory once the stream runs, and at the end
    size_t mostWaiting = 0;
    int sentFrom = 0;         // AAC frames the server had sent at kSettledSeconds
    uint64_t playedFrom = 0;  // bytes the device had played then
    int lastT = 0;
    for (int t = 0; t <= seconds; t += 5) {
        std::this_thread::sleep_until(start + std::chrono::seconds(t));
        lastT = t;
        lastKb = ResidentKb();
        if (t == kSettledSeconds) {
            settledKb = lastKb;
            sentFrom = server.Snapshot().audioSent;
            playedFrom = playedBytes.load();
        }
        const size_t waiting = stage->Audio().Player().QueuedBlocks();
        if (t >= kSettledSeconds) mostWaiting = std::max(mostWaiting, waiting);
        printf("  %4d   %7.1f  %8d  %8zu\n", t, lastKb / 1024.0, frames.load(), waiting);
        fflush(stdout);
    }
    if (settledKb >= 0) {
        printf(
            "resident memory from %d s to the end: %+.1f MB (target <= %.0f); most sound blocks waiting %zu "
            "(target <= %zu)\n",
            kSettledSeconds, (lastKb - settledKb) / 1024.0, kGrowthTargetMb, mostWaiting, kWaitingTarget);
        if (lastT > kSettledSeconds) {
            const double span = lastT - kSettledSeconds;
            const double sentRate =
                (server.Snapshot().audioSent - sentFrom) * double(peers::AacSource::kSamplesPerFrame) / span;
            const int perSample = bytesPerSample.load();
            const double playedRate =
                perSample ? double(playedBytes.load() - playedFrom) / perSample / span : 0;
            printf(
                "sound pace from %d s to the end: server sent %.0f samples/s, device played %.0f samples/s "
                "(the stream's rate %d); blocks dropped %llu\n",
                kSettledSeconds, sentRate, playedRate, sound.sampleRate,
                static_cast<unsigned long long>(stage->Audio().Player().DroppedBlocks()));
        }
    }
    client.reset();
    win::SetWaveOutTap(nullptr);
    CTcpConnect::Instance().Stop();

    std::lock_guard lock(mutex);
    printf(
        "socket to window over %zu pictures: p50 %.2f ms (target <= 8), p99 %.2f ms (target <= 16), max %.2f "
        "ms; "
        "load %s\n",
        latencies.size(), Percentile(latencies, 0.5), Percentile(latencies, 0.99), Percentile(latencies, 1.0),
        bench::LoadAverage().c_str());
    printf("connection closed by the server: %s\n", sink.closed.load() >= 0 ? "yes" : "no");
    return 0;
}
