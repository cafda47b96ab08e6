#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Tilewall started as Skydesk starts it (no arguments), in a folder of its own, with the display
// hooks scripted from outside: `answers` answers its boxes, and what it showed lands in "shown.txt".
struct Outcome {
    int exitCode = -1;
    std::string shown;
};

Outcome RunTilewall(const fs::path& folder, const std::string& answers) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "SKY_TEST_", 9) != 0) env.emplace_back(*e);
    }
    env.emplace_back("SKY_TEST_HOOKS=1");
    env.emplace_back("SKY_TEST_BOX_ANSWERS=" + answers);
    env.emplace_back("SKY_TEST_SHOWN_FILE=" + (folder / "shown.txt").string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::string path = TILEWALL_PATH;
    char* argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    Outcome run;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << path;
        return run;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "Tilewall did not end";
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    std::ifstream in(folder / "shown.txt");
    std::stringstream text;
    text << in.rdbuf();
    run.shown = text.str();
    return run;
}

TEST(TilewallProcess, WithoutTheBlockShowsTheBoxAndEndsWithZero) {
    const fs::path folder = fs::temp_directory_path() / ("tilewall-run-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    {
        std::ofstream stale(folder / "wallfeed.log");
        stale << "a line of an earlier run\n";
    }

    Outcome run = RunTilewall(folder, "1");

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.shown, "box\t错误\t无法打开 wallfeed.\n");
    // The log was opened in the working folder, truncating the earlier run's.
    ASSERT_TRUE(fs::exists(folder / "wallfeed.log"));
    std::ifstream log(folder / "wallfeed.log");
    std::string first;
    std::getline(log, first);
    EXPECT_EQ(first.find("earlier run"), std::string::npos);
    fs::remove_all(folder);
}

}  // namespace
