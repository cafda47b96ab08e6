// Many tiles' decoders at once, as Tilewall runs them: N devices each sending 576 x 1024 H.264 at
// 30 pictures a second into its client's group decoder, a drawing thread taking the newest picture
// of every tile 20 times a second. Run once with every tile shown and once with every tile
// hidden, it gives:
//  - CPU per shown and per hidden device (share of one core);
//  - resident memory per shown and per hidden device;
//  - pictures handed on per shown tile and second (a small tile at most 5, the master 15).
// The network is left out (the packets go straight to the decoder, as the loop thread hands
// them), so the figures are the decoding stage's own.
//   bench_group_decode [seconds per run] [device counts...]     default: 5 s, 2 9 17 33

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "bench/benchstats.h"
#include "stream/groupmedia.h"
#include "stream/playerclient.h"
#include "tests/peers/media/h264source.h"

namespace {

// What the group decoder may hand on: a small tile one picture per 200 ms, the master one per
// 66 ms, so that the wall's drawing thread never converts more than it shows.
constexpr int kSmallTileMs = 200;
constexpr int kMasterTileMs = 66;

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ResidentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct RunResult {
    double cpuPerDevice = 0;  // share of one core
    double mibPerDevice = 0;
    double picturesPerTile = 0;  // per second, small tiles
    double picturesMaster = 0;   // per second
};

// One clip of pictures (a key frame with its parameter sets, then other frames), looped.
using Clip = std::vector<std::vector<std::vector<uint8_t>>>;

Clip MakeClip() {
    peers::H264Source source({576, 1024, 30, 60});
    Clip clip;
    for (int i = 0; i < 60; ++i) {
        std::vector<std::vector<uint8_t>> picture;
        for (const auto& unit : source.NextFrame()) picture.push_back(unit.Body());
        clip.push_back(std::move(picture));
    }
    return clip;
}

RunResult Run(const Clip& clip, int devices, bool shown, double seconds) {
    const double baseMiB = ResidentMiB();
    std::vector<std::unique_ptr<CPlayerClient>> clients;
    for (int i = 0; i < devices; ++i) {
        clients.push_back(std::make_unique<CPlayerClient>(GroupClientOptions(nullptr)));
        clients.back()->SetMaster(i == 0);
        clients.back()->SetVideoEnabled(shown);
    }
    std::atomic<bool> stop{false};
    std::vector<long> taken(devices, 0);
    // The drawing thread: Tilewall's frame pace.
    std::thread draw([&] {
        auto next = Clock::now();
        while (!stop) {
            for (int i = 0; i < devices; ++i)
                if (VideoFrame frame = clients[i]->TakeFrame()) ++taken[i];
            next += std::chrono::milliseconds(50);
            std::this_thread::sleep_until(next);
        }
    });
    const double cpu0 = CpuSeconds();
    const auto start = Clock::now();
    auto next = start;
    size_t picture = 0;
    double peakMiB = 0;
    while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
        for (auto& client : clients)
            for (const auto& body : clip[picture % clip.size()]) client->Options().media->PushVideo(body);
        ++picture;
        next += std::chrono::microseconds(33333);
        std::this_thread::sleep_until(next);
        if (picture % 30 == 0) peakMiB = std::max(peakMiB, ResidentMiB());
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = CpuSeconds() - cpu0;
    stop = true;
    draw.join();
    RunResult result;
    result.cpuPerDevice = cpu / elapsed / devices;
    result.mibPerDevice = (peakMiB - baseMiB) / devices;
    long small = 0;
    for (int i = 1; i < devices; ++i) small += taken[i];
    result.picturesPerTile = devices > 1 ? small / elapsed / (devices - 1) : 0;
    result.picturesMaster = taken[0] / elapsed;
    clients.clear();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {2, 9, 17, 33};
    const Clip clip = MakeClip();
    printf("group decoders, 576x1024 at 30 fps per device, %.0f s per run, %u cores, load average %s\n",
           seconds, bench::Cores(), bench::LoadAverage().c_str());
    printf(
        "targets: pictures/s of a small tile <= %.0f, of the master <= %.0f (one conversion per %d and %d "
        "ms);\n"
        "         a hidden tile decodes nothing\n",
        1000.0 / kSmallTileMs, 1000.0 / kMasterTileMs, kSmallTileMs, kMasterTileMs);
    printf("%8s %7s %14s %12s %16s %14s\n", "devices", "tiles", "CPU/device", "MiB/device",
           "pictures/s small", "pictures/s master");
    for (int devices : counts) {
        for (bool shown : {true, false}) {
            RunResult r = Run(clip, devices, shown, seconds);
            printf("%8d %7s %13.1f%% %12.1f %16.1f %14.1f\n", devices, shown ? "shown" : "hidden",
                   r.cpuPerDevice * 100, r.mibPerDevice, r.picturesPerTile, r.picturesMaster);
            fflush(stdout);
        }
    }
    printf("load average after: %s\n", bench::LoadAverage().c_str());
    return 0;
}
