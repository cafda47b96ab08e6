// Decode + BGRA conversion speed of a 720 x 1280, 30 fps stream: the project's decoder against
// `ffmpeg -threads 1 -i <stream> -vf format=bgra -f null -` on the same file, in the same run.
//   bench_media_decode [pictures]

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "stream/decode.h"
#include "tests/peers/media/h264source.h"

extern "C" {
#include <libavutil/mem.h>
}

extern char** environ;

namespace {

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Runs ffmpeg on the file and returns its wall time in seconds, or a negative value on failure.
double RunFfmpeg(const std::string& path) {
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel",   "error", "-threads", "1", "-i",
                                     path,     "-vf",          "format=bgra", "-f",    "null",     "-"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double elapsed = Seconds(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int pictures = argc > 1 ? std::atoi(argv[1]) : 600;
    peers::H264Config config;  // 720 x 1280, 30 fps, baseline, key frame every 60 pictures
    peers::H264Source source(config);
    if (!source.IsOpen()) {
        fprintf(stderr, "encoder: %s\n", source.Error().c_str());
        return 1;
    }
    std::vector<std::vector<uint8_t>> bodies;
    std::vector<uint8_t> annexB;
    for (auto& unit : source.Frames(pictures)) {
        annexB.insert(annexB.end(), unit.data.begin(), unit.data.end());
        bodies.push_back(unit.Body());
    }
    char path[] = "/tmp/bench_media_XXXXXX.h264";
    const int fd = mkstemps(path, 5);
    if (fd < 0 || write(fd, annexB.data(), annexB.size()) != static_cast<ssize_t>(annexB.size())) {
        fprintf(stderr, "cannot write the stream file\n");
        return 1;
    }
    close(fd);

    // The window: frees each record as it arrives, the way Player's window does after its copy.
    std::atomic<int> received{0};
    VideoDecodeOptions options;
    options.post = [&](uint32_t message, uintptr_t wParam, intptr_t) {
        if (message == WM_VIDEO_FRAME) {
            auto* frame = reinterpret_cast<VIDEO_DATA*>(wParam);
            av_free(frame->data);
            delete frame;
            received.fetch_add(1);
        }
        return true;
    };
    double ours = 0;
    {
        CVideoDecode decoder(options);
        const auto start = std::chrono::steady_clock::now();
        for (auto& body : bodies) decoder.Push(body);
        while (decoder.PicturesDecoded() < static_cast<uint64_t>(pictures)) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ours = Seconds(start);
    }
    const double ffmpeg = RunFfmpeg(path);
    unlink(path);

    const unsigned cores = std::thread::hardware_concurrency();
    printf("decode + BGRA, 720x1280, %d pictures, %u cores\n", pictures, cores);
    printf("  CVideoDecode        %8.1f fps  (%d pictures posted)\n", pictures / ours, received.load());
    if (ffmpeg > 0) {
        printf("  ffmpeg -threads 1   %8.1f fps  (process wall time, start-up included)\n",
               pictures / ffmpeg);
        printf("  ratio               %8.2f  (target >= 0.9)\n", (pictures / ours) / (pictures / ffmpeg));
    } else {
        printf("  ffmpeg could not be run\n");
    }
    return 0;
}
