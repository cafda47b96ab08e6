// The group window with N devices, each served by a simulated device server in a process of its
// own (576 x 1024 H.264 at 30 fps while its tile asks for video, at the bitrates the tiles ask
// for), clicked as a user clicks it:
//  - group click: the press and release are sent to the X server (XTest) over the master's
//    picture, and each device server notes when its touch arrived; the figure is the time from the
//    press sent to the display until the last device has its down (p50, p99, max over the clicks),
//    on CLOCK_MONOTONIC, which every process of the machine shares. The first device's time is
//    printed beside it, and the click's time split into its wait for the window, the window's
//    handling and the way from there to the last device; of the handling, the window thread's
//    own CPU time and how often the scheduler gave its core to another task meanwhile;
//  - UI frame interval (between two drawn frames of the paced loop) while the clicks come, p50 and
//    p95;
//  - CPU time and resident memory of the Tilewall side, from which the cost of a visible and of a
//    hidden device follows by difference between the sizes (N = 2, 9: all visible; above, eight
//    small tiles visible, the rest hidden);
//  - time from the window's creation until every visible tile shows video.
// Each run is a process of its own, so that no run inherits the heap of the one before; each size
// runs `runs` times and its figures are printed as min / median / max over the runs.
//   bench_tilewall_wall [--runs R] [--seconds S] [--cores C] [N ...]     (N default: 2 9 17 33 100)
// With --cores, the Tilewall side of each run (not its device servers) is held to that many of
// the cores it may use, as on a small machine.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchstats.h"
#include "platform/gui/guiapplication.h"
#include "platform/gui/input.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "stream/tcpconnect.h"
#include "tilewall/application.h"
#include "xmouse.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// What the figures are held to.
constexpr double kClickTargetMs = 30;          // press at the display -> every device, p99
constexpr double kFrameIntervalTargetMs = 55;  // the 50 ms pace, p95
// The group-click target: a point in the master's picture (client pixels).
constexpr int kClickX = 164, kClickY = 332;
// How long a run waits for every device to be ready before it gives up, and for one touch.
constexpr auto kReadyLimit = std::chrono::seconds(60);
constexpr auto kTouchLimit = std::chrono::seconds(5);

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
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

// The calling thread's CPU time and the times the scheduler took its core from it.
struct ThreadUse {
    int64_t cpuNs = 0;
    long preempted = 0;
};
ThreadUse ThreadUseNow() {
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return {int64_t(cpu.tv_sec) * 1000000000 + cpu.tv_nsec, usage.ru_nivcsw};
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One devserver program that prints each touch it receives; ends when its standard input closes.
struct ServerProcess {
    explicit ServerProcess(const std::string& pad) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        // The touch lines wait in the pipe until the clicks are over: room for minutes of them.
        fcntl(out[0], F_SETPIPE_SZ, 1 << 20);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::string path = DEVSERVER_PATH, flag = "--pad", code = pad, sizeFlag = "--size", size = "576x1024",
                    touches = "--print-touches";
        char* argv[] = {path.data(), flag.data(),    code.data(), sizeFlag.data(),
                        size.data(), touches.data(), nullptr};
        posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        stdinFd = in[1];
        outFd = out[0];
    }
    // Waits for the port the server prints once it listens; 0 when it ended first. Servers are
    // started all at once and then waited for: each takes a while to set up its encoders.
    int WaitPort() {
        std::string line;
        char c;
        while (outFd >= 0 && read(outFd, &c, 1) == 1 && c != '\n') line += c;
        port = std::atoi(line.c_str());
        return port;
    }
    ~ServerProcess() {
        if (stdinFd >= 0) close(stdinFd);
        if (pid > 0) waitpid(pid, nullptr, 0);
        if (outFd >= 0) close(outFd);
    }
    pid_t pid = -1;
    int stdinFd = -1;
    int outFd = -1;  // "touch ACTION NS" lines
    int port = 0;
};

// The touches every server has printed: per server, the arrival times of its downs and of its ups.
class TouchLog {
public:
    explicit TouchLog(const std::vector<std::unique_ptr<ServerProcess>>& servers)
        : downs_(servers.size()), ups_(servers.size()), pending_(servers.size()) {
        for (const auto& s : servers) fds_.push_back(s->outFd);
        wake_ = Pipe();
    }
    ~TouchLog() {
        stopping_ = true;
        const char one = 1;
        (void)!write(wake_[1], &one, 1);
        if (reader_.joinable()) reader_.join();
        close(wake_[0]);
        close(wake_[1]);
    }
    // Starts reading the servers' lines, which wait in their pipes until then.
    void Start() {
        reader_ = std::thread([this] { Read(); });
    }
    // Waits until every server has `count` downs (or ups); false after the limit.
    bool WaitAll(bool down, size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kTouchLimit, [&] {
            for (const auto& times : down ? downs_ : ups_)
                if (times.size() < count) return false;
            return true;
        });
    }
    // How many servers have up number `index` (0-based).
    size_t Ups(size_t index) {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t n = 0;
        for (const auto& times : ups_) n += index < times.size();
        return n;
    }
    // The arrival of every server's down number `index` (0-based).
    std::vector<int64_t> Downs(size_t index) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<int64_t> out;
        for (const auto& times : downs_)
            if (index < times.size()) out.push_back(times[index]);
        return out;
    }

private:
    static std::array<int, 2> Pipe() {
        int p[2] = {-1, -1};
        (void)!pipe2(p, O_CLOEXEC);
        return {p[0], p[1]};
    }
    void Read() {
        std::vector<pollfd> polled;
        for (int fd : fds_) polled.push_back({fd, POLLIN, 0});
        polled.push_back({wake_[0], POLLIN, 0});
        while (!stopping_) {
            if (poll(polled.data(), polled.size(), -1) <= 0) continue;
            bool any = false;
            for (size_t i = 0; i < fds_.size(); ++i) {
                if (!(polled[i].revents & (POLLIN | POLLHUP))) continue;
                char buffer[4096];
                const ssize_t got = read(fds_[i], buffer, sizeof buffer);
                if (got <= 0) {
                    polled[i].fd = -1;  // the server has ended
                    continue;
                }
                pending_[i].append(buffer, size_t(got));
                Parse(i);
                any = true;
            }
            // One wake of the clicker per pass over the servers, not one per server: it runs in
            // the measured process, and a hundred wakes per touch took cores from the window.
            if (any) changed_.notify_all();
        }
    }
    void Parse(size_t server) {
        std::string& text = pending_[server];
        size_t end;
        std::lock_guard<std::mutex> lock(mutex_);
        while ((end = text.find('\n')) != std::string::npos) {
            int action = -1;
            long long ns = 0;
            if (std::sscanf(text.c_str(), "touch %d %lld", &action, &ns) == 2) {
                if (action == 0) downs_[server].push_back(ns);
                if (action == 1) ups_[server].push_back(ns);
            }
            text.erase(0, end + 1);
        }
    }

    std::vector<int> fds_;
    std::array<int, 2> wake_{};
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<int64_t>> downs_, ups_;
    std::vector<std::string> pending_;  // reader thread only
    std::thread reader_;
};

WallfeedEntry Entry(int i, int port) {
    return WallfeedEntry{"session-1", "user-1", "PAD" + std::to_string(i),
                         "127.0.0.1", port,     "bench " + std::to_string(i),
                         "",          "0"};
}

// The window of the run: notes each drawn frame once every device is ready, when every visible
// tile first had video, and where on the screen the group-click target is.
class TimedWall : public CApplication {
public:
    TimedWall(const std::vector<WallfeedEntry>& devices, Clock::time_point start)
        : CApplication(devices), start_(start) {}
    void OnFrame() override {
        const auto now = Clock::now();
        if (!ready) {
            bool all = MasterTile().PictureWidth() > 0 && MasterTile().Client().IsReady();
            for (const auto& tile : SmallTiles())
                all = all && tile->Client().IsReady() && (!tile->IsVisible() || tile->PictureWidth() > 0);
            if (!all) return;
            allVideoMs = Ms(now - start_);
            win::POINT target{kClickX, kClickY};
            win::ClientToScreen(GetHWND(), &target);
            targetX = target.x;
            targetY = target.y;
            ready = true;
            return;
        }
        if (last_ != Clock::time_point{}) intervals.push_back(Ms(now - last_));
        last_ = now;
    }
    // How long each drawn frame takes, once every device is ready.
    void Render() override {
        const auto start = Clock::now();
        CApplication::Render();
        if (ready) draws.push_back(Ms(Clock::now() - start));
    }
    // One press as the window procedure handled it: when it took it and when it returned (every
    // device's touch handed to its connection), the window thread's CPU time in between and how
    // often the scheduler took the core from it meanwhile. Time neither on the CPU nor preempted
    // is time the thread waited for something.
    struct PressStamps {
        int64_t taken = 0, done = 0, cpuNs = 0;
        long preempted = 0;
    };
    win::LRESULT HandleMessage(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override {
        if (message != win::WM_LBUTTONDOWN && message != win::WM_LBUTTONDBLCLK)
            return CApplication::HandleMessage(message, wParam, lParam);
        const int64_t taken = MonotonicNs();
        const ThreadUse before = ThreadUseNow();
        const win::LRESULT result = CApplication::HandleMessage(message, wParam, lParam);
        const int64_t done = MonotonicNs();
        const ThreadUse after = ThreadUseNow();
        std::lock_guard<std::mutex> lock(pressMutex_);
        presses_.push_back({taken, done, after.cpuNs - before.cpuNs, after.preempted - before.preempted});
        return result;
    }
    // The stamps of press number `index` (0-based) since the wall was ready; false when none.
    bool Press(size_t index, PressStamps* stamps) {
        std::lock_guard<std::mutex> lock(pressMutex_);
        if (index >= presses_.size()) return false;
        *stamps = presses_[index];
        return true;
    }
    // UI thread.
    std::vector<double> intervals, draws;
    double allVideoMs = -1;
    // Set by the UI thread, read by the clicker.
    std::atomic<bool> ready{false};
    std::atomic<int> targetX{0}, targetY{0};

private:
    Clock::time_point start_, last_{};
    std::mutex pressMutex_;
    std::vector<PressStamps> presses_;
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
    int count = 0, visible = 0, clicks = 0, lost = 0;
    double frameP50 = 0, frameP95 = 0, cpuCores = 0, residentMiB = 0, allVideoMs = -1;
    double lastP50 = 0, lastP99 = 0, lastMax = 0, firstP50 = 0, firstP99 = 0;
    // Where a click's time goes: until the window takes the press, its handling, from its end to
    // the last device.
    double queuedP50 = 0, queuedP99 = 0, handledP50 = 0, handledP99 = 0, wireP50 = 0, wireP99 = 0;
    double drawP50 = 0, drawP99 = 0;  // one frame's drawing
    // The handling's CPU time on the window thread, and how often it lost its core meanwhile.
    double handledCpuP50 = 0, handledCpuP99 = 0, preemptedP50 = 0, preemptedP99 = 0;
    char lossText[128] = {};  // the touch that never arrived everywhere, when one did not
};
constexpr const char* kFiguresFormat =
    "%d %d %d %d %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf";
constexpr int kFiguresFields = 26;

// The user: presses and releases the mouse over the master's picture through the X server, each
// press timed from its sending until every device server has its down.
//
// The servers' lines are read only once the clicks are over (each line holds its own arrival
// time): a reader in this process while the clicks come would wake for every device's line, a
// hundred times a touch, and take turns from the very window it measures. So the clicker does not
// wait for the touches either: it holds each press a while and lets go, as a quick user does.
void Click(TimedWall& wall, TouchLog& touches, int count, int seconds, WallFigures* f) {
    while (!wall.ready) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    XMouse mouse;
    if (!mouse.IsOpen()) return;
    mouse.MoveTo(wall.targetX, wall.targetY);
    std::vector<int64_t> sent;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    for (size_t k = 0; Clock::now() < end; ++k) {
        sent.push_back(MonotonicNs());
        mouse.LeftButton(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(8 + k % 7));
        mouse.LeftButton(false);
        // Clicks land anywhere in the frame period, as a user's do.
        std::this_thread::sleep_for(std::chrono::milliseconds(7 + k % 23));
    }
    touches.Start();
    const size_t clicks = sent.size();
    if (!touches.WaitAll(true, clicks) || !touches.WaitAll(false, clicks)) {
        // Said after the figures: how many devices had every down and every up.
        const size_t downs = clicks > 0 ? touches.Downs(clicks - 1).size() : 0;
        const size_t ups = clicks > 0 ? touches.Ups(clicks - 1) : 0;
        std::snprintf(f->lossText, sizeof f->lossText,
                      "of %zu clicks, %zu of %d devices had every down, %zu every up", clicks, downs, count,
                      ups);
        ++f->lost;
        return;  // the counts no longer pair presses with downs
    }
    std::vector<double> last, first, queued, handled, wire, handledCpu, preempted;
    for (size_t k = 0; k < clicks; ++k) {
        const std::vector<int64_t> arrived = touches.Downs(k);
        if (int(arrived.size()) != count) continue;
        const auto [earliest, latest] = std::minmax_element(arrived.begin(), arrived.end());
        first.push_back(double(*earliest - sent[k]) / 1e6);
        last.push_back(double(*latest - sent[k]) / 1e6);
        TimedWall::PressStamps press;
        if (wall.Press(k, &press)) {
            queued.push_back(double(press.taken - sent[k]) / 1e6);
            handled.push_back(double(press.done - press.taken) / 1e6);
            wire.push_back(double(*latest - press.done) / 1e6);
            handledCpu.push_back(double(press.cpuNs) / 1e6);
            preempted.push_back(double(press.preempted));
        }
    }
    f->clicks = int(last.size());
    f->lastP50 = Percentile(last, 0.5);
    f->lastP99 = Percentile(last, 0.99);
    f->lastMax = Percentile(last, 1.0);
    f->firstP50 = Percentile(first, 0.5);
    f->firstP99 = Percentile(first, 0.99);
    f->queuedP50 = Percentile(queued, 0.5);
    f->queuedP99 = Percentile(queued, 0.99);
    f->handledP50 = Percentile(handled, 0.5);
    f->handledP99 = Percentile(handled, 0.99);
    f->wireP50 = Percentile(wire, 0.5);
    f->wireP99 = Percentile(wire, 0.99);
    f->handledCpuP50 = Percentile(handledCpu, 0.5);
    f->handledCpuP99 = Percentile(handledCpu, 0.99);
    f->preemptedP50 = Percentile(preempted, 0.5);
    f->preemptedP99 = Percentile(preempted, 0.99);
}

// Runs the wall with `count` devices in this process and prints its figures on one line.
int RunWall(int count, int seconds, int cores) {
    std::vector<std::unique_ptr<ServerProcess>> servers;
    std::vector<WallfeedEntry> devices;
    for (int i = 0; i < count; ++i)
        servers.push_back(std::make_unique<ServerProcess>("PAD" + std::to_string(i)));
    for (int i = 0; i < count; ++i) {
        if (servers[size_t(i)]->WaitPort() == 0) return 1;
        devices.push_back(Entry(i, servers[size_t(i)]->port));
    }
    TouchLog touches(servers);
    HoldToCores(cores);
    const long rssBefore = ResidentKiB();
    const auto wallStart = Clock::now();
    WallFigures f;
    f.count = count;
    f.visible = std::min(count - 1, CApplication::kTilesPerPage) + 1;
    double cpu = 0, elapsed = 0;
    long rssEnd = 0;
    {
        TimedWall wall(devices, wallStart);
        std::atomic<bool> gaveUp{false};
        std::thread clicker([&] {
            const auto limit = Clock::now() + kReadyLimit;
            while (!wall.ready && Clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (wall.ready) {
                Click(wall, touches, count, seconds, &f);
            } else {
                gaveUp = true;
            }
            win::PostMessage(wall.GetHWND(), win::WM_CLOSE, 0, 0);
        });
        const double cpuBefore = CpuSeconds();
        wall.Run();
        clicker.join();
        cpu = CpuSeconds() - cpuBefore;
        elapsed = Ms(Clock::now() - wallStart) / 1000.0;
        f.frameP50 = Percentile(wall.intervals, 0.5);
        f.frameP95 = Percentile(wall.intervals, 0.95);
        f.drawP50 = Percentile(wall.draws, 0.5);
        f.drawP99 = Percentile(wall.draws, 0.99);
        f.allVideoMs = wall.allVideoMs;
        rssEnd = ResidentKiB();
        if (gaveUp) {
            std::fprintf(stderr, "N=%d: the devices were not all ready within %lld s\n", count,
                         static_cast<long long>(kReadyLimit.count()));
            return 1;
        }
    }
    f.cpuCores = elapsed > 0 ? cpu / elapsed : 0;
    f.residentMiB = double(rssEnd - rssBefore) / 1024.0;
    std::printf("%d %d %d %d %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f\n", f.count,
                f.visible, f.clicks, f.lost, f.frameP50, f.frameP95, f.cpuCores, f.residentMiB, f.allVideoMs,
                f.lastP50, f.lastP99, f.lastMax, f.firstP50, f.firstP99, f.queuedP50, f.queuedP99,
                f.handledP50, f.handledP99, f.wireP50, f.wireP99, f.drawP50, f.drawP99, f.handledCpuP50,
                f.handledCpuP99, f.preemptedP50, f.preemptedP99);
    if (f.lost) std::printf("lost %s\n", f.lossText);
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
    // The product's own log lines would bury the figures.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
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
    if (const size_t lost = text.find("\nlost "); lost != std::string::npos) {
        const size_t end = text.find('\n', lost + 1);
        std::snprintf(f->lossText, sizeof f->lossText, "%s", text.substr(lost + 6, end - lost - 6).c_str());
    }
    return spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::sscanf(text.c_str(), kFiguresFormat, &f->count, &f->visible, &f->clicks, &f->lost,
                       &f->frameP50, &f->frameP95, &f->cpuCores, &f->residentMiB, &f->allVideoMs, &f->lastP50,
                       &f->lastP99, &f->lastMax, &f->firstP50, &f->firstP99, &f->queuedP50, &f->queuedP99,
                       &f->handledP50, &f->handledP99, &f->wireP50, &f->wireP99, &f->drawP50, &f->drawP99,
                       &f->handledCpuP50, &f->handledCpuP99, &f->preemptedP50,
                       &f->preemptedP99) == kFiguresFields;
}

std::string SpreadText(const std::vector<WallFigures>& runs, double WallFigures::*field, const char* format) {
    std::vector<double> values;
    for (const WallFigures& f : runs) values.push_back(f.*field);
    const bench::Spread s = bench::SpreadOf(values);
    char text[128];
    std::snprintf(text, sizeof text, (std::string(format) + " / " + format + " / " + format).c_str(), s.min,
                  s.median, s.max);
    return text;
}

double MedianOf(const std::vector<WallFigures>& runs, double WallFigures::*field) {
    std::vector<double> values;
    for (const WallFigures& f : runs) values.push_back(f.*field);
    return bench::SpreadOf(values).median;
}

void RunWalls(const std::vector<int>& counts, int runs, int seconds, int cores) {
    std::vector<std::pair<int, std::vector<WallFigures>>> all;
    for (int count : counts) {
        std::vector<WallFigures> done;
        int clicks = 0, lost = 0;
        for (int run = 0; run < runs; ++run) {
            WallFigures f;
            if (!WallInChild(count, seconds, cores, &f)) {
                std::printf("N=%3d run %d failed\n", count, run + 1);
                std::fflush(stdout);
                continue;
            }
            clicks += f.clicks;
            lost += f.lost;
            if (f.lost) std::printf("N=%3d run %d: a touch never arrived: %s\n", count, run + 1, f.lossText);
            done.push_back(f);
        }
        if (done.empty()) continue;
        const WallFigures& any = done.front();
        std::printf("N=%3d visible=%d hidden=%d, %zu runs (min / median / max over the runs), load %s\n",
                    count, any.visible, count - any.visible, done.size(), bench::LoadAverage().c_str());
        std::printf(
            "  click at the display -> last device  p50 %s ms  p99 %s ms (target <= %.0f)  max %s ms\n",
            SpreadText(done, &WallFigures::lastP50, "%.1f").c_str(),
            SpreadText(done, &WallFigures::lastP99, "%.1f").c_str(), kClickTargetMs,
            SpreadText(done, &WallFigures::lastMax, "%.1f").c_str());
        std::printf("  click at the display -> first device p50 %s ms  p99 %s ms; %d clicks%s\n",
                    SpreadText(done, &WallFigures::firstP50, "%.1f").c_str(),
                    SpreadText(done, &WallFigures::firstP99, "%.1f").c_str(), clicks,
                    lost ? ", SOME TOUCHES NEVER ARRIVED" : "");
        std::printf(
            "  of which: to the window p50 %s p99 %s ms; handling p50 %s p99 %s ms; "
            "to the last device p50 %s p99 %s ms\n",
            SpreadText(done, &WallFigures::queuedP50, "%.1f").c_str(),
            SpreadText(done, &WallFigures::queuedP99, "%.1f").c_str(),
            SpreadText(done, &WallFigures::handledP50, "%.2f").c_str(),
            SpreadText(done, &WallFigures::handledP99, "%.2f").c_str(),
            SpreadText(done, &WallFigures::wireP50, "%.1f").c_str(),
            SpreadText(done, &WallFigures::wireP99, "%.1f").c_str());
        std::printf(
            "  the handling on the window thread's core p50 %s p99 %s ms; its core taken p50 %s p99 %s "
            "times\n",
            SpreadText(done, &WallFigures::handledCpuP50, "%.2f").c_str(),
            SpreadText(done, &WallFigures::handledCpuP99, "%.2f").c_str(),
            SpreadText(done, &WallFigures::preemptedP50, "%.0f").c_str(),
            SpreadText(done, &WallFigures::preemptedP99, "%.0f").c_str());
        std::printf("  frame interval p50 %s ms  p95 %s ms (target <= %.0f)\n",
                    SpreadText(done, &WallFigures::frameP50, "%.1f").c_str(),
                    SpreadText(done, &WallFigures::frameP95, "%.1f").c_str(), kFrameIntervalTargetMs);
        std::printf("  a frame's drawing p50 %s ms  p99 %s ms\n",
                    SpreadText(done, &WallFigures::drawP50, "%.1f").c_str(),
                    SpreadText(done, &WallFigures::drawP99, "%.1f").c_str());
        std::printf("  cpu %s cores  resident +%s MiB  all visible video after %s ms\n",
                    SpreadText(done, &WallFigures::cpuCores, "%.2f").c_str(),
                    SpreadText(done, &WallFigures::residentMiB, "%.1f").c_str(),
                    SpreadText(done, &WallFigures::allVideoMs, "%.0f").c_str());
        std::fflush(stdout);
        all.push_back({count, std::move(done)});
    }
    auto find = [&](int count) -> const std::vector<WallFigures>* {
        for (const auto& [n, done] : all)
            if (n == count) return &done;
        return nullptr;
    };
    // Visible: N = 2 to 9 adds seven shown tiles; hidden: N = 9 to 33 adds 24 hidden ones.
    if (const auto* a = find(2), *b = find(9); a && b)
        std::printf("per visible device (medians): cpu %.1f%% of a core, resident %.1f MiB\n",
                    100.0 * (MedianOf(*b, &WallFigures::cpuCores) - MedianOf(*a, &WallFigures::cpuCores)) / 7,
                    (MedianOf(*b, &WallFigures::residentMiB) - MedianOf(*a, &WallFigures::residentMiB)) / 7);
    if (const auto* a = find(9), *b = find(33); a && b)
        std::printf(
            "per hidden device (medians): cpu %.2f%% of a core, resident %.2f MiB\n",
            100.0 * (MedianOf(*b, &WallFigures::cpuCores) - MedianOf(*a, &WallFigures::cpuCores)) / 24,
            (MedianOf(*b, &WallFigures::residentMiB) - MedianOf(*a, &WallFigures::residentMiB)) / 24);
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
    int runs = 5, seconds = 10, cores = 0;
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--seconds" && i + 1 < argc)
            seconds = std::max(3, std::atoi(argv[++i]));
        else if (arg == "--cores" && i + 1 < argc)
            cores = std::max(0, std::atoi(argv[++i]));
        else if (std::atoi(arg.c_str()) >= 2)
            counts.push_back(std::atoi(arg.c_str()));
    }
    if (counts.empty()) counts = {2, 9, 17, 33, 100};
    std::printf("cores: %u, load %s", bench::Cores(), bench::LoadAverage().c_str());
    if (cores > 0) std::printf(", the Tilewall side held to %d", cores);
    std::printf("; %d runs of %d s of clicks per size\n", runs, seconds);
    std::fflush(stdout);
    RunWalls(counts, runs, seconds, cores);
    return 0;
}
