#pragma once
// A script folder of its own per test: "script.lua" and "lua_script.log" live in a fresh temporary
// folder that stands in for the program folder. Every test runs in a process of its own, so each
// one meets a new engine and a new script log.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "player/globalcontext.h"
#include "player/script.h"
#include "tests/support/waitfor.h"

namespace scripttest {

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "script-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern + "/";
        GlobalContext::Instance().programFolder = folder_;
    }
    void TearDown() override {
        CScript::Instance().Stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    void WriteScript(const std::string& text) const { WriteFile("script.lua", text); }
    void WriteFile(const std::string& name, const std::string& bytes) const {
        std::ofstream out(folder_ + name, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::string Log() const {
        std::ifstream in(folder_ + "lua_script.log", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Waits until the script log satisfies `done`, looked at every 10 ms `polls` times (by default
    // for the tests' shared limit); true when it did.
    bool WaitForLog(const std::function<bool(const std::string&)>& done,
                    int polls = static_cast<int>(testsupport::kWaitLimit /
                                                 std::chrono::milliseconds(10))) const {
        for (int i = 0; i < polls; ++i) {
            if (done(Log())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done(Log());
    }
    bool WaitForLine(const std::string& text) const {
        return WaitForLog([&](const std::string& log) { return log.find(text + "\n") != std::string::npos; });
    }
    static size_t Count(const std::string& log, const std::string& text) {
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }

    std::string folder_;
};

}  // namespace scripttest
