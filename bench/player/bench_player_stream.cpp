// Player streaming a realistic 720 x 1280 stream at 30 fps (x264 at 4 Mbit/s, grain and motion)
// with AAC sound from the simulated device:
//  - socket to display: from the server handing a picture's packets to its socket to that picture
//    shown by the X server in the main window (this process, the real window and decoders; the
//    server's copy of the window read back on its damage events), p50 and p99, with the part up to
//    the window's own surface beside it;
//  - the real Player process: its CPU (share of one core) and resident memory while it streams,
//    beside the CPU of `ffmpeg -threads 1` decoding the same stream to BGRA at the same pace over
//    the same time;
//  - the real Player process on a still screen after pictures, the sound going on: how often all
//    its threads wake up a second.
// Every wait has a limit; a Player that does not end when asked is killed and said so.
//   bench_player_stream [seconds]   (default 30 for each part)

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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

#include <QWidget>

#include "bench/benchstats.h"
#include "bench/stampedsource.h"
#include "devserver.h"
#include "displaywatch.h"
#include "platform/dui/controlfactory.h"
#include "platform/dui/paintmanager.h"
#include "platform/gui/guiapplication.h"
#include "platform/gui/windowsurface.h"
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
// A still screen: the timers and the heartbeat, whatever the sound needs besides.
constexpr double kIdleWakeupsTarget = 20;
// Sound: a frame is received with its batch (the loop thread), and played in a block of two
// frames (the audio thread, then the output device's thread): one wake-up a frame in all.
constexpr double kWakeupsPerSoundFrame = 1;
// Longest waits: Player's start-up to its first pictures, and its orderly end.
constexpr auto kStartLimit = std::chrono::seconds(30);
constexpr auto kEndLimit = std::chrono::seconds(10);
// The window's making, its first layout and its fonts: pictures sent meanwhile wait for it.
constexpr auto kStartUp = std::chrono::seconds(2);

std::vector<std::string> Arguments(uint16_t port) {
    return {"PAD001", "127.0.0.1", std::to_string(port), "session-1", "user-1", "1", "0", "not", "0", "Bench",
            "bench",  "0"};
}

// Shows pictures until `stillAfter` pictures were sent, then keeps the last one on the screen while
// the sound goes on at its own pace, as a device does on a still screen.
class StillSource : public devserver::IMediaSource {
public:
    StillSource(const peers::H264Config& video, const peers::AacConfig& sound, int stillAfter)
        : pictures_(devserver::MakeRealSource(video, std::nullopt)),
          sound_(sound),
          framesPerPicture_(double(sound.sampleRate) / peers::AacSource::kSamplesPerFrame / video.fps),
          left_(stillAfter) {}
    std::vector<devserver::Body> NextVideo(bool keyFrame) override {
        soundDue_ += framesPerPicture_;
        if (left_ <= 0) return {};
        --left_;
        return pictures_->NextVideo(keyFrame);
    }
    std::vector<devserver::Body> NextAudio() override {
        std::vector<devserver::Body> out;
        for (; soundDue_ >= 1.0 && sound_.IsOpen(); soundDue_ -= 1.0) out.push_back(sound_.NextBody());
        return out;
    }

private:
    std::unique_ptr<devserver::IMediaSource> pictures_;
    peers::AacSource sound_;
    const double framesPerPicture_;  // AAC frames that cover one picture's time
    double soundDue_ = 0;
    int left_;
};

// The window's own loop, which also notes when each picture has been painted on the window's
// surface (the window paints a picture before it returns from its frame message); a display watch
// notes when the X server shows it, which is where the latency ends.
void SocketToDisplay(int seconds) {
    auto stamped = std::make_unique<StampedSource>(
        devserver::MakeRealSource(peers::RealisticH264Config(), peers::AacConfig{}));
    StampedSource* source = stamped.get();
    devserver::DevServer server({}, std::move(stamped));
    std::vector<double> latencies;            // every picture painted
    std::vector<double> painted;              // those painted after the start-up
    std::map<int, Clock::time_point> sentOf;  // pictures sent after the start-up, by number
    std::vector<bench::DisplayWatch::Shown> shown;
    std::string watchError;
    {
        CPlayerUI window(Arguments(server.Port()));
        std::unique_ptr<bench::DisplayWatch> watch;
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
            int pictureWidth = 0, pictureHeight = 0;
            if (msg.message == WM_VIDEO_FRAME && msg.wParam) {
                auto* frame = reinterpret_cast<VIDEO_DATA*>(msg.wParam);
                number = peers::TestPicture::ReadNumber(frame->data, frame->width, frame->height);
                pictureWidth = frame->width;
                pictureHeight = frame->height;
            }
            if (!dui::CPaintManagerUI::TranslateMessage(msg)) win::DispatchMessage(&msg);
            Clock::time_point sent;
            if (number >= 0 && source->Stamp(number, &sent)) {
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
                latencies.push_back(ms);
                if (sent - start >= kStartUp) {
                    painted.push_back(ms);
                    sentOf[number] = sent;
                }
            }
            // Watched from the end of the start-up on, when the window has its size for the stream.
            if (number >= 0 && !watch && watchError.empty() && Clock::now() - start >= kStartUp) {
                auto surface = win::WindowSurface::Of(window.Handle());
                auto* video = static_cast<CVideoControlUI*>(window.Controls().FindControl(L"video"));
                if (!surface || !surface->Widget() || !video) {
                    watchError = "the window has no display side";
                } else {
                    watch = std::make_unique<bench::DisplayWatch>(uint32_t(surface->Widget()->winId()),
                                                                  video->GetVideoRect(), pictureWidth,
                                                                  pictureHeight);
                    watchError = watch->Error();
                }
            }
        }
        waker.join();
        if (watch) shown = watch->Take();
    }
    std::vector<double> displayed;
    for (const auto& s : shown) {
        auto it = sentOf.find(s.number);
        if (it != sentOf.end())
            displayed.push_back(std::chrono::duration<double, std::milli>(s.at - it->second).count());
    }
    // Pictures sent while the window is still being made wait for it: that is the start-up's cost,
    // printed apart from the stream's own.
    if (!watchError.empty()) printf("the display could not be watched: %s\n", watchError.c_str());
    printf(
        "socket to display while streaming (pictures sent %lld s after the start on), over %zu of %zu "
        "pictures "
        "painted: p50 %.2f ms (target <= %.0f), p99 %.2f ms (target <= %.0f), max %.2f ms; load %s\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kStartUp).count()),
        displayed.size(), painted.size(), Percentile(displayed, 0.5), kLatencyP50TargetMs,
        Percentile(displayed, 0.99), kLatencyP99TargetMs, Percentile(displayed, 1.0),
        bench::LoadAverage().c_str());
    printf("  of which socket to painted on the window's surface: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
           Percentile(painted, 0.5), Percentile(painted, 0.99), Percentile(painted, 1.0));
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

// `ffmpeg -threads 1` decoding the file to BGRA at the stream's own pace (30 pictures a second,
// as Player gets them), so that its CPU is measured over the same time and load as Player's.
pid_t StartFfmpeg(const std::string& path) {
    std::vector<std::string> args = {"ffmpeg",      "-hide_banner", "-loglevel", "error", "-threads", "1",
                                     "-re",         "-framerate",   "30",        "-i",    path,       "-vf",
                                     "format=bgra", "-f",           "null",      "-"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "ffmpeg", &quiet, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&quiet);
    return pid;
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

void ProcessUsage(int seconds) {
    // Long enough for the start-ups of both and the measured time.
    const std::string stream = WriteStream(30 * (seconds + 10));
    devserver::DevServer server({},
                                devserver::MakeRealSource(peers::RealisticH264Config(), peers::AacConfig{}));
    const pid_t pid = StartPlayer(server.Port());
    if (pid < 0) {
        printf("Player did not start\n");
        if (!stream.empty()) unlink(stream.c_str());
        return;
    }
    const pid_t ffmpeg = stream.empty() ? -1 : StartFfmpeg(stream);
    // Measured from the first pictures on, not over the start-up.
    if (!server.WaitFor([](const devserver::Record& r) { return r.videoSent > 30; }, kStartLimit)) {
        printf("Player did not take the stream within %lld s\n",
               static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kStartLimit).count()));
        EndProcess(pid);
        if (ffmpeg > 0) EndProcess(ffmpeg);
        if (!stream.empty()) unlink(stream.c_str());
        return;
    }
    const Usage first = UsageOf(pid);
    const Usage ffmpegFirst = ffmpeg > 0 ? UsageOf(ffmpeg) : Usage{};
    const auto start = Clock::now();
    long peakKb = first.rssKb;
    for (int t = 5; t <= seconds; t += 5) {
        std::this_thread::sleep_until(start + std::chrono::seconds(t));
        peakKb = std::max(peakKb, UsageOf(pid).rssKb);
    }
    const Usage last = UsageOf(pid);
    const Usage ffmpegLast = ffmpeg > 0 ? UsageOf(ffmpeg) : Usage{};
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double share = (last.cpuSeconds - first.cpuSeconds) / wall;
    const double ffmpegShare = (ffmpegLast.cpuSeconds - ffmpegFirst.cpuSeconds) / wall;
    const bool ended = EndProcess(pid);
    // Still decoding when measured: its share counts only while it ran the whole time.
    const bool ffmpegRan = ffmpeg > 0 && waitpid(ffmpeg, nullptr, WNOHANG) == 0;
    if (ffmpeg > 0) EndProcess(ffmpeg);
    if (!stream.empty()) unlink(stream.c_str());
    printf(
        "Player over %.0f s: CPU %.1f %% of one core, %.0f context switches/s, resident %.1f MB (peak %.1f "
        "MB); load %s\n",
        wall, 100.0 * share, (last.wakeups - first.wakeups) / wall, last.rssKb / 1024.0, peakKb / 1024.0,
        bench::LoadAverage().c_str());
    if (ffmpegRan && ffmpegShare > 0) {
        printf(
            "ffmpeg -threads 1 decode + BGRA of the same stream at 30 fps over the same time: %.1f %% of one "
            "core; "
            "Player / ffmpeg %.2f (target <= %.1f)\n",
            100.0 * ffmpegShare, share / ffmpegShare, kCpuTargetTimesFfmpeg);
    } else {
        printf("ffmpeg could not be run over the measured time\n");
    }
    if (!ended)
        printf("Player did not end within %lld s of SIGTERM and was killed\n",
               static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kEndLimit).count()));
    fflush(stdout);
}

// Context switches of one thread: voluntary ones (the thread slept and was woken) and involuntary
// ones (the scheduler took the core away).
struct Switches {
    long voluntary = 0;
    long involuntary = 0;
};

struct ThreadSwitches {
    std::string name;
    Switches switches;
};

// Every thread of the process, by thread id.
std::map<std::string, ThreadSwitches> SwitchesOf(pid_t pid) {
    std::map<std::string, ThreadSwitches> threads;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return threads;
    while (const dirent* task = readdir(dir)) {
        if (task->d_name[0] == '.') continue;
        ThreadSwitches& t = threads[task->d_name];
        std::ifstream(tasks + "/" + task->d_name + "/comm") >> t.name;
        std::ifstream status(tasks + "/" + task->d_name + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                t.switches.voluntary = std::atol(line.c_str() + 24);
            else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                t.switches.involuntary = std::atol(line.c_str() + 27);
        }
    }
    closedir(dir);
    return threads;
}

// Counts every switch of every thread of the process over a time: the threads are read often, so
// that a thread that starts or ends meanwhile is counted too (up to its last reading).
class SwitchCounter {
public:
    explicit SwitchCounter(pid_t pid) : pid_(pid), last_(SwitchesOf(pid)) {}
    void Sample() {
        for (const auto& [tid, now] : SwitchesOf(pid_)) {
            const Switches before = last_.count(tid) ? last_[tid].switches : Switches{};
            ThreadSwitches& counted = counted_[tid];
            counted.name = now.name;
            counted.switches.voluntary += now.switches.voluntary - before.voluntary;
            counted.switches.involuntary += now.switches.involuntary - before.involuntary;
            last_[tid] = now;
        }
    }
    Switches Total() const {
        Switches total;
        for (const auto& [tid, t] : counted_) {
            total.voluntary += t.switches.voluntary;
            total.involuntary += t.switches.involuntary;
        }
        return total;
    }
    // "name wake-ups/s" of each thread that woke, the busiest first.
    std::string PerThread(double seconds) const {
        std::vector<std::pair<long, std::string>> woke;
        for (const auto& [tid, t] : counted_)
            if (t.switches.voluntary > 0) woke.emplace_back(t.switches.voluntary, t.name);
        std::sort(woke.rbegin(), woke.rend());
        std::string text;
        char item[96];
        for (const auto& [count, name] : woke) {
            std::snprintf(item, sizeof item, "%s%s %.1f", text.empty() ? "" : ", ", name.c_str(),
                          count / seconds);
            text += item;
        }
        return text;
    }

private:
    pid_t pid_;
    std::map<std::string, ThreadSwitches> last_;
    std::map<std::string, ThreadSwitches> counted_;
};

void IdleWakeups(int seconds) {
    constexpr int kPicturesBeforeStill = 60;
    // How often the threads are read: a thread that lives shorter than this between readings
    // goes uncounted.
    constexpr auto kSampleEvery = std::chrono::milliseconds(100);
    devserver::DevServer server({}, std::make_unique<StillSource>(peers::RealisticH264Config(),
                                                                  peers::AacConfig{}, kPicturesBeforeStill));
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
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const Usage first = UsageOf(pid);
    const int soundBefore = server.Snapshot().audioSent;
    SwitchCounter switches(pid);
    const auto start = Clock::now();
    for (auto next = start + kSampleEvery; next <= start + std::chrono::seconds(seconds);
         next += kSampleEvery) {
        std::this_thread::sleep_until(next);
        switches.Sample();
    }
    const Usage last = UsageOf(pid);
    const int sound = server.Snapshot().audioSent - soundBefore;
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const bool ended = EndProcess(pid);
    const Switches total = switches.Total();
    const double soundPerSecond = sound / wall;
    printf(
        "Player on a still picture with its sound (%.1f sound frames/s), over %.0f s: %.1f wake-ups/s of all "
        "its "
        "threads (target <= %.0f + %.0f per sound frame = %.1f), %.1f preemptions/s, CPU %.2f %% of one "
        "core; "
        "load %s\n",
        soundPerSecond, wall, total.voluntary / wall, kIdleWakeupsTarget, kWakeupsPerSoundFrame,
        kIdleWakeupsTarget + kWakeupsPerSoundFrame * soundPerSecond, total.involuntary / wall,
        100.0 * (last.cpuSeconds - first.cpuSeconds) / wall, bench::LoadAverage().c_str());
    printf("  wake-ups/s by thread: %s\n", switches.PerThread(wall).c_str());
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
        SocketToDisplay(seconds);
    }
    ProcessUsage(seconds);
    IdleWakeups(std::min(seconds, 10));
    return 0;
}
