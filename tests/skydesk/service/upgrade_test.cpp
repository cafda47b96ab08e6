// The update check of the start-up job against the local test service, the installer's address
// rules, and the hand-over script run for real: it must start the installer only once the
// program it waits for has ended.

#include "skydesk/service/upgrade.h"

#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "platform/win/commandline.h"
#include "platform/win/process.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/settings.h"
#include "tests/peers/service/jsontext.h"
#include "tests/skydesk/service/accountfixture.h"
#include "tests/support/waitfor.h"

namespace {

using testservice::Envelope;
using testservice::JsonReply;
using testservice::PayloadEnvelope;
using testsupport::AccountTest;
using testsupport::ReadAll;
using testsupport::WriteAll;

const std::wstring kUpToDate = L"已经是最新版本！";
const std::wstring kFailed = L"获取新版本失败！";

// The command lines of the running processes (arguments joined by blanks) with their parents.
struct ProcessEntry {
    long pid = 0;
    long parent = 0;
    std::string commandLine;
};

std::vector<ProcessEntry> Processes() {
    std::vector<ProcessEntry> out;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return out;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        std::string base = std::string("/proc/") + entry->d_name;
        ProcessEntry process;
        process.pid = pid;
        process.commandLine = ReadAll(base + "/cmdline");
        for (char& c : process.commandLine) {
            if (c == '\0') c = ' ';
        }
        // "pid (name) state ppid …": the parent follows the last ")".
        std::string stat = ReadAll(base + "/stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        fields >> state >> process.parent;
        out.push_back(process);
    }
    closedir(proc);
    return out;
}

// True once a process running `script` has a "sleep" of its own: it has checked at least once
// and is waiting for the next check.
bool ScriptIsWaiting(const std::string& script) {
    auto all = Processes();
    for (const auto& p : all) {
        if (p.commandLine.find(script) == std::string::npos) continue;
        for (const auto& child : all) {
            if (child.parent == p.pid && child.commandLine.rfind("sleep", 0) == 0) return true;
        }
    }
    return false;
}

// An installer of ours: it leaves, in its working folder, a mark holding that folder and whether
// the process `watched` was still alive when it ran.
std::string MarkingInstaller(long watched) {
    return "#!/bin/sh\n"
           "if kill -0 " +
           std::to_string(watched) +
           " 2>/dev/null; then state=alive; else state=gone; fi\n"
           "printf '%s\\n%s\\n' \"$(pwd)\" \"$state\" > installer-mark.tmp\n"
           "mv installer-mark.tmp installer-mark\n"
           "exit 0\n";
}

TEST(UpgradeAddress, OnlyHttpsOnTheServicesOwnHost) {
    const std::string base = "https://Service.example:20001";
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://service.example:20001/dl/updata.exe", true},
        {"https://SERVICE.example/other/port.exe", true},
        {"http://service.example:20001/dl/updata.exe", false},
        {"ftp://service.example/updata.exe", false},
        {"https://service.example.evil.test/updata.exe", false},
        {"https://other.example/updata.exe", false},
        {"https://service.example@other.example/updata.exe", false},
        {"https://other.example/?https://service.example/", false},
        {"//service.example/updata.exe", false},
        {"/dl/updata.exe", false},
        {"", false},
        {"https://service.example:20001/a b.exe", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsServiceHostAddress(c.url, base), c.allowed) << c.url;
}

TEST(UpgradeHandover, InstallerStartsOnlyAfterTheWatchedProcessEnded) {
    testsupport::TempFolder temp;
    // Quotes, blanks and "$" in the path: every path in the script must stay what it is.
    std::string folder = temp.path() + "data 'q' $HOME/";
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    win::Process watched = win::CreateProcess("sleep 600");
    ASSERT_TRUE(watched.Valid());
    std::string installer = folder + kUpgradeInstallerName;
    WriteAll(installer, MarkingInstaller(static_cast<long>(watched.Id())));
    ASSERT_EQ(chmod(installer.c_str(), 0700), 0);

    ASSERT_TRUE(StartUpgradeHandover(folder, static_cast<long>(watched.Id()), installer));
    std::string script = folder + kUpgradeScriptName;
    EXPECT_EQ(ReadAll(script), UpgradeHandoverScript(folder, static_cast<long>(watched.Id()), installer));
    // The script has checked and found the process alive ...
    ASSERT_TRUE(testsupport::WaitFor([&] { return ScriptIsWaiting(script); }));
    EXPECT_FALSE(platform::FileExists(folder + "installer-mark"));

    // ... and once it has ended, it starts the installer.
    ASSERT_TRUE(watched.Terminate());
    ASSERT_EQ(watched.Wait(win::INFINITE), win::WAIT_OBJECT_0);
    // Only the mark tells: while the script becomes the installer (exec), neither may show in the
    // process table for a moment.
    ASSERT_TRUE(testsupport::WaitFor([&] { return platform::FileExists(folder + "installer-mark"); }));
    std::istringstream mark(ReadAll(folder + "installer-mark"));
    std::string ranIn, state;
    std::getline(mark, ranIn);
    std::getline(mark, state);
    EXPECT_TRUE(std::filesystem::equivalent(ranIn, folder)) << ranIn;
    EXPECT_EQ(state, "gone");
}

class Upgrade : public AccountTest {
protected:
    void SetUp() override {
        AccountTest::SetUp();
        service.answer("/dl/updata.exe", testservice::Reply{200, installer, "application/octet-stream", {}});
    }

    void Offer(const std::string& payload) {
        service.answer("/api/qvt/front_app_upgrade", JsonReply(PayloadEnvelope(payload)));
    }

    std::string Url(const std::string& host, const std::string& path) const {
        return "https://" + host + ":" + std::to_string(service.port()) + path;
    }

    testsupport::ScopedEnv version{"SKYDESK_VERSION", "1.0.2.3"};
    std::string installer = MarkingInstaller(1);
};

TEST_F(Upgrade, CheckSendsTypeAndOwnVersionWithoutCookie) {
    // A cookie file that would be sent if the check belonged to a session.
    service.addUser("demo", "demo1234");
    SignIn(L"demo", L"demo1234");
    service.clearRequests();
    Run(&CClientManager::StartupWorker);
    auto sent = service.requestsTo("/api/qvt/front_app_upgrade");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].body, "&type=21&version=1023");
    EXPECT_FALSE(sent[0].header("Cookie").has_value());
    auto received = window.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].code, kStartupUpToDate);
    EXPECT_EQ(received[0].text, kUpToDate);
    EXPECT_EQ(received[1].code, kStartupDone);
}

TEST_F(Upgrade, OffersThatAreNoUpdateOrCannotBeFetchedGoOnWithTheStartup) {
    const std::string good = Url("localhost", "/dl/updata.exe");
    service.answer("/dl/empty.exe", testservice::Reply{200, "", "application/octet-stream", {}});
    service.answer("/dl/cut.exe",
                   testservice::Reply{200, std::string(1 << 20, 'i'), "application/octet-stream", {}});
    service.injectFailure(testservice::Failure::Of(testservice::FailureKind::Cut, "/dl/cut.exe"));
    service.injectFailure(testservice::Failure::Redirect(
        "/dl/redirect", Url("localhost", "/dl/updata.exe").replace(0, 5, "http"), 100));
    const struct {
        const char* what;
        std::string reply;  // empty: the service fails the check with status 500
        std::vector<win::WPARAM> codes;
        const char* fetched;  // a download address that must never be asked for, or one that was
        bool fetchedAsked;
    } cases[] = {
        {"check fails", "", {kStartupUpToDate}, nullptr, false},
        {"check refused", Envelope(false, "no"), {kStartupUpToDate}, nullptr, false},
        {"no payload", Envelope(true, "none"), {kStartupUpToDate}, nullptr, false},
        {"no upgrade",
         PayloadEnvelope(R"({"upgrade":0,"version":"1024","url":")" + good + "\"}"),
         {kStartupUpToDate},
         "/dl/updata.exe",
         false},
        {"upgrade as a boolean",
         PayloadEnvelope(R"({"upgrade":true,"version":"1024","url":")" + good + "\"}"),
         {kStartupUpToDate},
         "/dl/updata.exe",
         false},
        {"equal version",
         PayloadEnvelope(R"({"upgrade":1,"version":"1023","url":")" + good + "\"}"),
         {kStartupUpToDate},
         "/dl/updata.exe",
         false},
        {"dotted version reads 1",
         PayloadEnvelope(R"({"upgrade":1,"version":"1.0.2.4","url":")" + good + "\"}"),
         {kStartupUpToDate},
         "/dl/updata.exe",
         false},
        {"empty url",
         PayloadEnvelope(R"({"upgrade":1,"version":"1024","url":""})"),
         {kStartupUpdateFailed},
         nullptr,
         false},
        {"http url",
         PayloadEnvelope(R"({"upgrade":1,"version":"1024","url":")" +
                         Url("localhost", "/dl/updata.exe").replace(0, 5, "http") + "\"}"),
         {kStartupUpdateFailed},
         "/dl/updata.exe",
         false},
        {"another host",
         PayloadEnvelope(R"({"upgrade":1,"version":"1024","url":")" + Url("127.0.0.1", "/dl/updata.exe") +
                         "\"}"),
         {kStartupUpdateFailed},
         "/dl/updata.exe",
         false},
        {"download 404",
         PayloadEnvelope(R"({"upgrade":1,"version":"1024","url":")" + Url("localhost", "/dl/missing.exe") +
                         "\"}"),
         {kStartupUpdateFound, kStartupUpdateFailed},
         "/dl/missing.exe",
         true},
        // A 200 without a byte is no installer: the program must not quit for it.
        {"empty installer",
         PayloadEnvelope(R"({"upgrade":1,"version":"1024","url":")" + Url("localhost", "/dl/empty.exe") +
                         "\"}"),
         {kStartupUpdateFound, kStartupUpdateFailed},
         "/dl/empty.exe",
         true},
        // The connection ends after half of the announced installer.
        {"download cut short",
         PayloadEnvelope(R"({"upgrade":1,"version":"1024","url":")" + Url("localhost", "/dl/cut.exe") +
                         "\"}"),
         {kStartupUpdateFound, kStartupUpdateFailed},
         "/dl/cut.exe",
         true},
        {"redirect to http",
         PayloadEnvelope(R"({"upgrade":1,"version":"1024","url":")" + Url("localhost", "/dl/redirect") +
                         "\"}"),
         {kStartupUpdateFound, kStartupUpdateFailed},
         "/dl/updata.exe",
         false},
    };
    const std::string folder = DataFolder();
    for (const auto& c : cases) {
        if (c.reply.empty()) {
            service.injectFailure(testservice::Failure::Status(500, "down", "/api/qvt/front_app_upgrade"));
        } else {
            service.answer("/api/qvt/front_app_upgrade", JsonReply(c.reply));
        }
        window.clear();
        service.clearRequests();
        Run(&CClientManager::StartupWorker);

        std::vector<win::WPARAM> codes;
        for (const auto& r : window.received()) {
            if (r.code == kStartupUpdateProgress) continue;
            codes.push_back(r.code);
            if (r.code == kStartupUpToDate) {
                EXPECT_EQ(r.text, kUpToDate) << c.what;
            }
            if (r.code == kStartupUpdateFailed) {
                EXPECT_EQ(r.text, kFailed) << c.what;
            }
        }
        std::vector<win::WPARAM> expected = c.codes;
        expected.push_back(kStartupDone);  // the start-up goes on with the catalogue
        EXPECT_EQ(codes, expected) << c.what;
        if (c.fetched != nullptr) {
            EXPECT_EQ(service.requestsTo(c.fetched).size(), c.fetchedAsked ? 1u : 0u) << c.what;
        }
        // Nothing is left to start: no installer, no half of one, no script.
        EXPECT_FALSE(platform::FileExists(folder + kUpgradeInstallerName)) << c.what;
        EXPECT_FALSE(platform::FileExists(folder + kUpgradeInstallerName + std::string(".part"))) << c.what;
        EXPECT_FALSE(platform::FileExists(folder + kUpgradeScriptName)) << c.what;
    }
}

// The whole update in a program of its own: offered, downloaded with rising progress, handed
// over; the program ends, and the installer runs in the data folder after it.
TEST_F(Upgrade, NewerVersionIsDownloadedAndHandedOverToTheInstaller) {
    std::promise<long> probePid;
    std::shared_future<long> knownPid = probePid.get_future().share();
    std::string served;
    std::mutex servedMutex;
    service.route("/dl/updata.exe", false, [&](const testservice::Call&) {
        // Large enough for several progress reports; the shell stops reading at "exit".
        std::string bytes = MarkingInstaller(knownPid.get()) + "# " + std::string(3 << 20, 'p') + "\n";
        std::lock_guard lock(servedMutex);
        served = bytes;
        return testservice::Reply{200, bytes, "application/octet-stream", {}};
    });
    Offer(R"({"upgrade":1,"version":"1024","url":")" + Url("localhost", "/dl/updata.exe") + "\"}");

    const std::string folder = DataFolder();
    std::string output = data.path() + "probe-results.txt";
    win::Process probe =
        win::CreateProcess(win::JoinCommandLine(std::vector<std::string>{UPGRADE_PROBE, output}));
    ASSERT_TRUE(probe.Valid());
    probePid.set_value(static_cast<long>(probe.Id()));
    ASSERT_EQ(probe.Wait(win::INFINITE), win::WAIT_OBJECT_0);
    ASSERT_EQ(probe.ExitCode(), 0u) << ReadAll(output);

    // What the window was told: found, progress up to 100, done; then nothing more (the start-up
    // job ended there: no catalogue, no start-up done).
    std::istringstream lines(ReadAll(output));
    std::vector<std::pair<win::WPARAM, long>> results;
    std::string line;
    std::string doneText;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        unsigned message = 0;
        unsigned long code = 0;
        long value = 0;
        fields >> message >> code >> value;
        EXPECT_EQ(message, WM_API_STARTUP) << line;
        results.emplace_back(code, value);
        if (code == kStartupInstallerStarted) std::getline(fields >> std::ws, doneText);
    }
    ASSERT_GE(results.size(), 4u) << ReadAll(output);
    EXPECT_EQ(results.front().first, kStartupUpdateFound);
    EXPECT_EQ(results.back().first, kStartupInstallerStarted);
    EXPECT_EQ(doneText, "下载完成！");
    long last = 0;
    std::set<long> seen;
    for (size_t i = 1; i + 1 < results.size(); ++i) {
        EXPECT_EQ(results[i].first, kStartupUpdateProgress);
        EXPECT_GE(results[i].second, last);
        last = results[i].second;
        seen.insert(last);
    }
    EXPECT_EQ(last, 100);
    EXPECT_GE(seen.size(), 2u) << "the progress rose in steps";
    EXPECT_FALSE(platform::FileExists(folder + "data.db"));

    // The installer arrived whole, the script names it, and it ran after the program had ended.
    std::string installerPath = folder + kUpgradeInstallerName;
    {
        std::lock_guard lock(servedMutex);
        EXPECT_EQ(ReadAll(installerPath), served);
    }
    EXPECT_EQ(ReadAll(folder + kUpgradeScriptName),
              UpgradeHandoverScript(folder, static_cast<long>(probe.Id()), installerPath));
    ASSERT_TRUE(testsupport::WaitFor([&] { return platform::FileExists(folder + "installer-mark"); }));
    std::istringstream mark(ReadAll(folder + "installer-mark"));
    std::string ranIn, state;
    std::getline(mark, ranIn);
    std::getline(mark, state);
    EXPECT_TRUE(std::filesystem::equivalent(ranIn, folder)) << ranIn;
    EXPECT_EQ(state, "gone");
}

}  // namespace
