// The group window with N devices, each served by a simulated device server in a process of its
// own (576 x 1024 at 30 fps while its tile asks for video, at the bitrates the tiles ask for):
//  - UI frame interval (between two drawn frames of the paced loop), p50 and p95;
//  - CPU time and resident memory of the Tilewall side, from which the cost of a visible and of a
//    hidden device follows by difference between the runs (N = 2, 9: all visible; 17, 33: eight
//    small tiles visible, the rest hidden). Each N runs in a process of its own, so that no run
//    inherits the heap of the one before;
//  - time from the window's creation until every visible tile shows video;
//  - master-input fan-out: a click posted to the window (as the display posts input) until every
//    device server has the touch, through the window's own paced loop, p50 and p99, measured
//    against in-process servers that only record (no video but the master's); split into the
//    press's wait in the window's queue, its handling and the way to the last server, with the
//    clicks that came while a frame was being drawn counted apart.
//   bench_tilewall_wall [seconds per run] [cores]
//   bench_tilewall_wall --fanout [devices] [clicks]    (the fan-out part alone)
// With `cores`, the Tilewall side of each run (not its device servers) is held to that many of
// the cores it may use, as on a small machine.

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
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
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchstats.h"
#include "devserver.h"
#include "platform/gui/guiapplication.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "realsource.h"
#include "stream/protocol.h"
#include "stream/tcpconnect.h"
#include "tilewall/application.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One devserver program; ends when its standard input closes.
struct ServerProcess {
    explicit ServerProcess(const std::string& pad) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::string path = DEVSERVER_PATH, flag = "--pad", code = pad, sizeFlag = "--size", size = "576x1024";
        char* argv[] = {path.data(), flag.data(), code.data(), sizeFlag.data(), size.data(), nullptr};
        posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        stdinFd = in[1];
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        port = std::atoi(line.c_str());
    }
    ~ServerProcess() {
        if (stdinFd >= 0) close(stdinFd);
        if (pid > 0) waitpid(pid, nullptr, 0);
    }
    pid_t pid = -1;
    int stdinFd = -1;
    int port = 0;
};

WallfeedEntry Entry(int i, int port) {
    return WallfeedEntry{"session-1", "user-1", "PAD" + std::to_string(i),
                         "127.0.0.1", port,     "bench " + std::to_string(i),
                         "",          "0"};
}

// The window of the run: notes each drawn frame and when every visible tile first had video.
class TimedWall : public CApplication {
public:
    // `start`: taken before the window is made, which already connects every device.
    TimedWall(const std::vector<WallfeedEntry>& devices, Clock::time_point start, int seconds)
        : CApplication(devices), start_(start), end_(Clock::now() + std::chrono::seconds(seconds)) {}
    void OnFrame() override {
        const auto now = Clock::now();
        if (last_ != Clock::time_point{}) intervals.push_back(Ms(now - last_));
        last_ = now;
        if (allVideoMs < 0) {
            bool all = MasterTile().PictureWidth() > 0;
            for (const auto& tile : SmallTiles())
                all = all && (!tile->IsVisible() || tile->PictureWidth() > 0);
            if (all) allVideoMs = Ms(now - start_);
        }
        if (now > end_ && !closing_) {
            closing_ = true;
            win::PostMessage(GetHWND(), win::WM_CLOSE, 0, 0);
        }
    }
    std::vector<double> intervals;
    double allVideoMs = -1;

private:
    Clock::time_point start_, end_, last_{};
    bool closing_ = false;
};

// The window of a fan-out run: stamps each press as its window procedure takes it and as it
// returns (every device's touch written), and each drawn frame's start and end, so that a click's
// time splits into waiting in the queue, handling, and the way to the servers.
class StampedWall : public CApplication {
public:
    using CApplication::CApplication;
    win::LRESULT HandleMessage(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override {
        if (message != win::WM_LBUTTONDOWN) return CApplication::HandleMessage(message, wParam, lParam);
        const auto taken = Clock::now();
        const win::LRESULT result = CApplication::HandleMessage(message, wParam, lParam);
        presses.push_back({taken, Clock::now()});
        return result;
    }
    void Render() override {
        const auto start = Clock::now();
        CApplication::Render();
        draws.push_back({start, Clock::now()});
    }
    struct Span {
        Clock::time_point begin, end;
    };
    // UI thread only while the window runs.
    std::vector<Span> presses, draws;
};

// Holds every thread of this process (and the threads they start) to the first `cores` cores it
// may use.
void HoldToCores(int cores) {
    cpu_set_t allowed;
    if (cores <= 0 || sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        CPU_SET(cpu, &chosen);
        ++taken;
    }
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* task = readdir(tasks)) {
            if (task->d_name[0] == '.') continue;
            sched_setaffinity(pid_t(std::atoi(task->d_name)), sizeof chosen, &chosen);
        }
        closedir(tasks);
    }
}

// One run's figures, as the child process prints them on one line.
struct WallFigures {
    int count = 0, visible = 0;
    double p50 = 0, p95 = 0, cpuCores = 0, residentMiB = 0, allVideoMs = -1;
};

// Runs the wall with `count` devices in this process and prints its figures on one line.
int RunWall(int count, int seconds, int cores) {
    std::vector<std::unique_ptr<ServerProcess>> servers;
    std::vector<WallfeedEntry> devices;
    for (int i = 0; i < count; ++i) {
        servers.push_back(std::make_unique<ServerProcess>("PAD" + std::to_string(i)));
        if (servers.back()->port == 0) return 1;
        devices.push_back(Entry(i, servers.back()->port));
    }
    HoldToCores(cores);
    const long rssBefore = ResidentKiB();
    const double cpuBefore = CpuSeconds();
    const auto wallStart = Clock::now();
    WallFigures f;
    long rssEnd = 0;
    {
        TimedWall wall(devices, wallStart, seconds);
        wall.Run();
        f.p50 = Percentile(wall.intervals, 0.5);
        f.p95 = Percentile(wall.intervals, 0.95);
        f.allVideoMs = wall.allVideoMs;
        rssEnd = ResidentKiB();
    }
    const double cpu = CpuSeconds() - cpuBefore, elapsed = Ms(Clock::now() - wallStart) / 1000.0;
    std::printf("%d %d %.2f %.2f %.4f %.2f %.0f\n", count,
                std::min(count - 1, CApplication::kTilesPerPage) + 1, f.p50, f.p95, cpu / elapsed,
                double(rssEnd - rssBefore) / 1024.0, f.allVideoMs);
    std::fflush(stdout);
    return 0;
}

// Runs the wall with `count` devices in a child process of this program.
bool WallInChild(int count, int seconds, int cores, WallFigures* f) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string self = "/proc/self/exe", flag = "--wall", n = std::to_string(count),
                s = std::to_string(seconds), c = std::to_string(cores);
    char* argv[] = {self.data(), flag.data(), n.data(), s.data(), c.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(got));
    close(out[0]);
    int status = 0;
    if (spawned == 0) waitpid(pid, &status, 0);
    return spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::sscanf(text.c_str(), "%d %d %lf %lf %lf %lf %lf", &f->count, &f->visible, &f->p50, &f->p95,
                       &f->cpuCores, &f->residentMiB, &f->allVideoMs) == 7;
}

void RunWalls(int seconds, int cores) {
    std::vector<WallFigures> runs;
    for (int count : {2, 9, 17, 33}) {
        WallFigures f;
        if (!WallInChild(count, seconds, cores, &f)) {
            std::printf("N=%2d failed\n", count);
            std::fflush(stdout);
            continue;
        }
        std::printf(
            "N=%2d visible=%2d hidden=%2d  frame interval p50 %.1f ms p95 %.1f ms  cpu %.1f%% of a core  "
            "resident +%.1f MiB  all visible video after %.0f ms\n",
            f.count, f.visible, f.count - f.visible, f.p50, f.p95, 100.0 * f.cpuCores, f.residentMiB,
            f.allVideoMs);
        std::fflush(stdout);
        runs.push_back(f);
    }
    auto find = [&](int count) -> const WallFigures* {
        for (const WallFigures& f : runs)
            if (f.count == count) return &f;
        return nullptr;
    };
    // Visible: N = 2 to 9 adds seven shown tiles; hidden: N = 9 to 33 adds 24 hidden ones.
    if (const WallFigures* a = find(2), *b = find(9); a && b)
        std::printf("per visible device: cpu %.1f%% of a core, resident %.1f MiB\n",
                    100.0 * (b->cpuCores - a->cpuCores) / 7, (b->residentMiB - a->residentMiB) / 7);
    if (const WallFigures* a = find(9), *b = find(33); a && b)
        std::printf("per hidden device: cpu %.2f%% of a core, resident %.2f MiB\n",
                    100.0 * (b->cpuCores - a->cpuCores) / 24, (b->residentMiB - a->residentMiB) / 24);
    std::fflush(stdout);
}

size_t TouchCount(const devserver::Record& r) {
    return r.Count(proto::kTypeInput, proto::kTouchEvent);
}

void RunFanOut(int count, int clicks) {
    std::vector<std::unique_ptr<devserver::DevServer>> servers;
    std::vector<WallfeedEntry> devices;
    for (int i = 0; i < count; ++i) {
        devserver::Options options;
        options.padCode = "PAD" + std::to_string(i);
        std::unique_ptr<devserver::IMediaSource> source;
        if (i == 0) {
            source = devserver::MakeRealSource({}, std::nullopt);
        } else {
            options.autoStream = false;
        }
        servers.push_back(std::make_unique<devserver::DevServer>(options, std::move(source)));
        devices.push_back(Entry(i, servers.back()->Port()));
    }
    StampedWall wall(devices);
    // Serve the window until the master shows a picture (touches need its size) and all are ready.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    auto ready = [&] {
        if (wall.MasterTile().PictureWidth() <= 0 || !wall.MasterTile().Client().IsReady()) return false;
        for (const auto& t : wall.SmallTiles())
            if (!t->Client().IsReady()) return false;
        return true;
    };
    while (!ready() && Clock::now() < deadline) {
        win::MSG m;
        while (win::PeekMessage(&m, nullptr, 0, 0, win::PM_REMOVE)) win::DispatchMessage(&m);
        wall.Render();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The clicks come as the display brings them: posted to the window from another thread while
    // the window runs its own loop. Each is timed from its post until every server has the touch.
    std::vector<double> latencies;
    std::vector<Clock::time_point> posted, arrived;
    int failed = 0;
    const win::HWND window = wall.GetHWND();
    std::thread clicker([&] {
        for (int k = 1; k <= clicks && failed == 0; ++k) {
            const auto at = Clock::now();
            win::PostMessage(window, win::WM_LBUTTONDOWN, 0, win::MAKELPARAM(164u, 332u));
            for (auto& s : servers)
                if (!s->WaitFor(
                        [&](const devserver::Record& r) { return TouchCount(r) >= size_t(2 * k - 1); }))
                    ++failed;
            const auto all = Clock::now();
            latencies.push_back(Ms(all - at));
            posted.push_back(at);
            arrived.push_back(all);
            win::PostMessage(window, win::WM_LBUTTONUP, 0, win::MAKELPARAM(164u, 332u));
            for (auto& s : servers)
                if (!s->WaitFor([&](const devserver::Record& r) { return TouchCount(r) >= size_t(2 * k); }))
                    ++failed;
            // Clicks land anywhere in the frame period, as a user's do.
            std::this_thread::sleep_for(std::chrono::milliseconds(7 + k % 23));
        }
        win::PostMessage(window, win::WM_CLOSE, 0, 0);
    });
    wall.Run();
    clicker.join();
    std::printf(
        "N=%2d fan-out posted click -> TouchEvent at every server, through the window's loop: p50 %.2f ms "
        "p99 %.2f ms (target <= 30) max %.2f ms (%zu clicks%s); load %s\n",
        count, Percentile(latencies, 0.5), Percentile(latencies, 0.99), Percentile(latencies, 1.0),
        latencies.size(), failed ? ", some touches never arrived" : "", bench::LoadAverage().c_str());
    // Where the time goes: the press's wait in the queue (post -> taken by the window), its
    // handling (every device's touch written), and the way from there to the last server. A click
    // posted while a frame was being drawn is counted apart, with that frame's length.
    const size_t stamped = std::min(posted.size(), wall.presses.size());
    std::vector<double> queued, handled, delivered, queuedInDraw, drawn;
    for (size_t i = 0; i < stamped; ++i) {
        const StampedWall::Span& press = wall.presses[i];
        queued.push_back(Ms(press.begin - posted[i]));
        handled.push_back(Ms(press.end - press.begin));
        delivered.push_back(Ms(arrived[i] - press.end));
        for (const StampedWall::Span& draw : wall.draws)
            if (draw.begin <= posted[i] && posted[i] < draw.end)
                queuedInDraw.push_back(Ms(press.begin - posted[i]));
    }
    for (const StampedWall::Span& draw : wall.draws) drawn.push_back(Ms(draw.end - draw.begin));
    std::printf(
        "      queued p50 %.2f p99 %.2f ms; handled p50 %.2f p99 %.2f ms; to the last server p50 %.2f p99 "
        "%.2f ms; posted during a draw %zu, queued p99 %.2f ms; a draw p50 %.2f p99 %.2f ms\n",
        Percentile(queued, 0.5), Percentile(queued, 0.99), Percentile(handled, 0.5),
        Percentile(handled, 0.99), Percentile(delivered, 0.5), Percentile(delivered, 0.99),
        queuedInDraw.size(), Percentile(queuedInDraw, 0.99), Percentile(drawn, 0.5), Percentile(drawn, 0.99));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    win::GuiApplication gui(argc, argv);
    CTcpConnect::Instance().SetGroupLogs(true);
    if (argc == 5 && std::string(argv[1]) == "--wall") {
        CTcpConnect::Instance().Init();
        const int result = RunWall(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
        CTcpConnect::Instance().Stop();
        return result;
    }
    if (argc >= 2 && std::string(argv[1]) == "--fanout") {
        std::printf("cores: %u, load %s\n", bench::Cores(), bench::LoadAverage().c_str());
        CTcpConnect::Instance().Init();
        RunFanOut(argc > 2 ? std::max(2, std::atoi(argv[2])) : 33,
                  argc > 3 ? std::max(1, std::atoi(argv[3])) : 200);
        CTcpConnect::Instance().Stop();
        return 0;
    }
    const int seconds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 20;
    const int cores = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;
    std::printf("cores: %u, load %s", bench::Cores(), bench::LoadAverage().c_str());
    if (cores > 0) std::printf(", the Tilewall side held to %d", cores);
    std::printf("\n");
    std::fflush(stdout);
    RunWalls(seconds, cores);
    CTcpConnect::Instance().Init();
    for (int count : {2, 9, 17, 33}) RunFanOut(count, 200);
    CTcpConnect::Instance().Stop();
    return 0;
}
