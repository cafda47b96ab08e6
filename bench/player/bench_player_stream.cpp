// Player streaming a realistic 720 x 1280 stream at 30 fps (x264 at 4 Mbit/s, grain and motion)
// with AAC sound from the simulated device:
//  - socket to painted: from the server handing a picture's packets to its socket to that picture
//    painted on the main window (this process, the real window and decoders), p50 and p99;
//  - the real Player process: its CPU (share of one core) and resident memory while it streams,
//    beside the cost of `ffmpeg -threads 1` decoding the same stream to BGRA in the same run;
//  - the real Player process on a still screen after pictures with sound (the device then sends no
//    new picture and no sound): how often its threads wake up a second.
// Every wait has a limit; a Player that does not end when asked is killed and said so.
//   bench_player_stream [seconds]   (default 30 for each part)

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchstats.h"
#include "bench/stampedsource.h"
#include "devserver.h"
#include "platform/dui/controlfactory.h"
#include "platform/dui/paintmanager.h"
#include "platform/gui/guiapplication.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "player/playerui.h"
#include "player/videocontrol.h"
#include "player_archive.h"
#include "realsource.h"
#include "stream/decode.h"
#include "tests/peers/media/h264source.h"
#include "tests/peers/media/testpicture.h"

extern char** environ;

namespace {

using bench::Clock;
using bench::Percentile;
using bench::StampedSource;

// Targets, as the figures are printed beside them.
constexpr double kLatencyP50TargetMs = 8;
constexpr double kLatencyP99TargetMs = 16;
constexpr double kCpuTargetTimesFfmpeg = 2;
constexpr double kIdleWakeupsTarget = 20;
// Longest waits: Player's start-up to its first pictures, and its orderly end.
constexpr auto kStartLimit = std::chrono::seconds(30);
constexpr auto kEndLimit = std::chrono::seconds(10);
// The window's making, its first layout and its fonts: pictures sent meanwhile wait for it.
constexpr auto kStartUp = std::chrono::seconds(2);

std::vector<std::string> Arguments(uint16_t port) {
    return {"PAD001", "127.0.0.1", std::to_string(port), "session-1", "user-1", "1", "0", "not", "0", "Bench",
            "bench",  "0"};
}

// Shows pictures with their sound until `stillAfter` pictures were sent, then keeps the last one on
// the screen and falls silent.
class StillSource : public devserver::IMediaSource {
public:
    StillSource(std::unique_ptr<devserver::IMediaSource> inner, int stillAfter)
        : inner_(std::move(inner)), left_(stillAfter) {}
    std::vector<devserver::Body> NextVideo(bool keyFrame) override {
        if (left_ <= 0) return {};
        --left_;
        return inner_->NextVideo(keyFrame);
    }
    std::vector<devserver::Body> NextAudio() override {
        if (left_ <= 0) return {};
        return inner_->NextAudio();
    }

private:
    std::unique_ptr<devserver::IMediaSource> inner_;
    int left_;
};

// The window's own loop, which also notes when each picture has been painted: the window paints
// a picture before it returns from its frame message.
void SocketToPainted(int seconds) {
    auto stamped = std::make_unique<StampedSource>(
        devserver::MakeRealSource(peers::RealisticH264Config(), peers::AacConfig{}));
    StampedSource* source = stamped.get();
    devserver::DevServer server({}, std::move(stamped));
    std::vector<double> latencies;  // every picture painted
    std::vector<double> streaming;  // those painted after the start-up
    {
        CPlayerUI window(Arguments(server.Port()));
        const auto start = Clock::now();
        const auto end = start + std::chrono::seconds(seconds);
        const win::DWORD self = win::GetCurrentThreadId();
        std::thread waker([&] {
            std::this_thread::sleep_until(end);
            win::PostThreadMessage(self, win::WM_NULL, 0, 0);
        });
        win::MSG msg;
        while (Clock::now() < end && win::GetMessage(&msg, nullptr, 0, 0) != 0) {
            int number = -1;
            if (msg.message == WM_VIDEO_FRAME && msg.wParam) {
                auto* frame = reinterpret_cast<VIDEO_DATA*>(msg.wParam);
                number = peers::TestPicture::ReadNumber(frame->data, frame->width, frame->height);
            }
            if (!dui::CPaintManagerUI::TranslateMessage(msg)) win::DispatchMessage(&msg);
            Clock::time_point sent;
            if (number >= 0 && source->Stamp(number, &sent)) {
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
                latencies.push_back(ms);
                if (sent - start >= kStartUp) streaming.push_back(ms);
            }
        }
        waker.join();
    }
    // Pictures sent while the window is still being made wait for it: that is the start-up's cost,
    // printed apart from the stream's own.
    printf(
        "socket to painted while streaming (pictures sent %lld s after the start on), over %zu pictures: p50 "
        "%.2f ms (target <= %.0f), p99 %.2f ms (target <= %.0f), max %.2f ms; load %s\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kStartUp).count()),
        streaming.size(), Percentile(streaming, 0.5), kLatencyP50TargetMs, Percentile(streaming, 0.99),
        kLatencyP99TargetMs, Percentile(streaming, 1.0), bench::LoadAverage().c_str());
    printf(
        "socket to painted over all %zu pictures, the start-up's included: p50 %.2f ms, p99 %.2f ms, max "
        "%.2f ms\n",
        latencies.size(), Percentile(latencies, 0.5), Percentile(latencies, 0.99),
        Percentile(latencies, 1.0));
    fflush(stdout);
}

struct Usage {
    double cpuSeconds = 0;
    long rssKb = 0;
    long wakeups = 0;  // context switches of all its threads, voluntary and not
};

Usage UsageOf(pid_t pid) {
    Usage u;
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream stat(proc + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t paren = line.rfind(')');
    if (paren != std::string::npos && paren + 2 < line.size()) {
        // Fields after the command name, which may hold blanks, in parentheses.
        std::istringstream rest(line.substr(paren + 2));
        std::vector<std::string> fields;
        for (std::string f; rest >> f;) fields.push_back(f);
        if (fields.size() > 13)
            u.cpuSeconds = double(std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str())) /
                           sysconf(_SC_CLK_TCK);
    }
    std::ifstream status(proc + "/status");
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) u.rssKb = std::atol(line.c_str() + 6);
    if (DIR* tasks = opendir((proc + "/task").c_str())) {
        while (const dirent* task = readdir(tasks)) {
            if (task->d_name[0] == '.') continue;
            std::ifstream taskStatus(proc + "/task/" + task->d_name + "/status");
            while (std::getline(taskStatus, line)) {
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                    u.wakeups += std::atol(line.c_str() + 24);
                else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                    u.wakeups += std::atol(line.c_str() + 27);
            }
        }
        closedir(tasks);
    }
    return u;
}

// Asks the process to end (SIGTERM) and waits for it up to the limit; then kills it. False when it
// had to be killed.
bool EndProcess(pid_t pid) {
    kill(pid, SIGTERM);
    const auto limit = Clock::now() + kEndLimit;
    while (Clock::now() < limit) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
}

pid_t StartPlayer(uint16_t port) {
    std::vector<std::string> argv = {PLAYER_PATH};
    for (auto& a : Arguments(port)) argv.push_back(a);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, PLAYER_PATH, nullptr, nullptr, args.data(), environ) != 0) return -1;
    return pid;
}

// CPU seconds of `ffmpeg -threads 1` decoding the file to BGRA; negative when it failed.
double FfmpegCpuSeconds(const std::string& path) {
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel",   "error", "-threads", "1", "-i",
                                     path,     "-vf",          "format=bgra", "-f",    "null",     "-"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    rusage usage{};
    const auto limit = Clock::now() + std::chrono::seconds(120);
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (Clock::now() > limit) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The same stream as Player gets, as a file of `pictures` pictures.
std::string WriteStream(int pictures) {
    peers::H264Source source(peers::RealisticH264Config());
    std::vector<uint8_t> annexB;
    for (auto& unit : source.Frames(pictures))
        annexB.insert(annexB.end(), unit.data.begin(), unit.data.end());
    char path[] = "/tmp/bench_player_XXXXXX.h264";
    const int fd = mkstemps(path, 5);
    if (fd < 0) return {};
    const bool written = write(fd, annexB.data(), annexB.size()) == static_cast<ssize_t>(annexB.size());
    close(fd);
    return written ? path : std::string();
}

// Share of a core that ffmpeg needs to decode this stream at 30 fps: its CPU time over a long
// and a short file, so that its start-up falls out.
double FfmpegShareAt30Fps(int seconds) {
    const int longCount = 30 * seconds, shortCount = 30;
    const std::string longFile = WriteStream(longCount), shortFile = WriteStream(shortCount);
    double share = -1;
    if (!longFile.empty() && !shortFile.empty()) {
        const double a = FfmpegCpuSeconds(longFile), b = FfmpegCpuSeconds(shortFile);
        if (a > 0 && b >= 0) share = (a - b) / ((longCount - shortCount) / 30.0);
    }
    if (!longFile.empty()) unlink(longFile.c_str());
    if (!shortFile.empty()) unlink(shortFile.c_str());
    return share;
}

void ProcessUsage(int seconds) {
    const double ffmpegShare = FfmpegShareAt30Fps(seconds);
    devserver::DevServer server({},
                                devserver::MakeRealSource(peers::RealisticH264Config(), peers::AacConfig{}));
    const pid_t pid = StartPlayer(server.Port());
    if (pid < 0) {
        printf("Player did not start\n");
        return;
    }
    // Measured from the first pictures on, not over the start-up.
    if (!server.WaitFor([](const devserver::Record& r) { return r.videoSent > 30; }, kStartLimit)) {
        printf("Player did not take the stream within %lld s\n",
               static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kStartLimit).count()));
        EndProcess(pid);
        return;
    }
    const Usage first = UsageOf(pid);
    const auto start = Clock::now();
    long peakKb = first.rssKb;
    for (int t = 5; t <= seconds; t += 5) {
        std::this_thread::sleep_until(start + std::chrono::seconds(t));
        peakKb = std::max(peakKb, UsageOf(pid).rssKb);
    }
    const Usage last = UsageOf(pid);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double share = (last.cpuSeconds - first.cpuSeconds) / wall;
    const bool ended = EndProcess(pid);
    printf(
        "Player over %.0f s: CPU %.1f %% of one core, %.0f context switches/s, resident %.1f MB (peak %.1f "
        "MB); "
        "load %s\n",
        wall, 100.0 * share, (last.wakeups - first.wakeups) / wall, last.rssKb / 1024.0, peakKb / 1024.0,
        bench::LoadAverage().c_str());
    if (ffmpegShare > 0) {
        printf(
            "ffmpeg -threads 1 decode + BGRA of the same stream at 30 fps: %.1f %% of one core; Player / "
            "ffmpeg "
            "%.2f (target <= %.1f)\n",
            100.0 * ffmpegShare, share / ffmpegShare, kCpuTargetTimesFfmpeg);
    } else {
        printf("ffmpeg could not be run\n");
    }
    if (!ended)
        printf("Player did not end within %lld s of SIGTERM and was killed\n",
               static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kEndLimit).count()));
    fflush(stdout);
}

void IdleWakeups(int seconds) {
    constexpr int kPicturesBeforeStill = 60;
    devserver::DevServer server(
        {}, std::make_unique<StillSource>(
                devserver::MakeRealSource(peers::RealisticH264Config(), peers::AacConfig{}),
                kPicturesBeforeStill));
    const pid_t pid = StartPlayer(server.Port());
    if (pid < 0) {
        printf("Player did not start\n");
        return;
    }
    // The last picture sent; then give the window a moment to settle on it.
    if (!server.WaitFor([](const devserver::Record& r) { return r.videoSent >= kPicturesBeforeStill; },
                        kStartLimit)) {
        printf("Player did not take the stream within the start limit\n");
        EndProcess(pid);
        return;
    }
    const int soundFrames = server.Snapshot().audioSent;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const Usage first = UsageOf(pid);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const Usage last = UsageOf(pid);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const bool ended = EndProcess(pid);
    printf(
        "Player on a still picture after %d sound frames, over %.0f s: %.1f wake-ups/s (target <= %.0f), "
        "CPU %.2f %% of one core; "
        "load %s\n",
        soundFrames, wall, (last.wakeups - first.wakeups) / wall, kIdleWakeupsTarget,
        100.0 * (last.cpuSeconds - first.cpuSeconds) / wall, bench::LoadAverage().c_str());
    if (!ended) printf("Player did not end within the limit of SIGTERM and was killed\n");
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
    printf(
        "Player streaming 720x1280 at 30 fps (4 Mbit/s, grain and motion) and AAC, %d s per part, %u cores, "
        "load %s\n",
        seconds, bench::Cores(), bench::LoadAverage().c_str());
    fflush(stdout);
    {
        int guiArgc = 1;
        win::GuiApplication gui(guiArgc, argv);
        dui::CPaintManagerUI::SetResourceZip(playerArchive());
        dui::CControlFactory::GetInstance()->RegistControl(CVideoControlUI::kClassName,
                                                           [] { return new CVideoControlUI; });
        SocketToPainted(seconds);
    }
    ProcessUsage(seconds);
    IdleWakeups(std::min(seconds, 10));
    return 0;
}
