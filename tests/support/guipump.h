#pragma once
// For the suites that show windows: the GUI application on the test's main thread for the whole
// run, and a message pump that runs until a condition holds (bounded, so a fault fails the test
// instead of hanging it).
//
//     [[maybe_unused]] ::testing::Environment* const kGui =
//         ::testing::AddGlobalTestEnvironment(new testgui::GuiEnvironment("test_player"));
//     ASSERT_TRUE(testgui::PumpUntil([&] { return seen; }));

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace win {
class GuiApplication;
}

namespace testgui {

class GuiEnvironment : public ::testing::Environment {
public:
    // afterStart runs once the application exists (resources, control classes); beforeEnd runs
    // while it still does.
    explicit GuiEnvironment(std::string programName, std::function<void()> afterStart = {},
                            std::function<void()> beforeEnd = {});
    ~GuiEnvironment() override;

    void SetUp() override;
    void TearDown() override;

private:
    std::string name_;
    std::function<void()> afterStart_;
    std::function<void()> beforeEnd_;
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
    std::unique_ptr<win::GuiApplication> app_;
};

// A box, dialog or menu that nobody answers holds the GUI thread in its loop for good, and the
// case with it until ctest ends the suite. While a GuiEnvironment runs, one left open longer than
// this fails the case with its texts and is closed unanswered, so that the case goes on to its
// end. Far longer than any wait of a healthy case with a box open. Returns the limit it replaced
// (for the case that shows the guard at work).
inline constexpr std::chrono::milliseconds kUnansweredBoxLimit = std::chrono::seconds(60);
std::chrono::milliseconds SetUnansweredBoxLimit(std::chrono::milliseconds limit);

// Dispatches the calling thread's messages until done() holds or `limit` of real time went by;
// done() is looked at after every message and at least every 20 ms, also while the platform
// clock is driven by the test. A WM_QUIT ends the wait and stays queued for the caller.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30));

// What a suite adds to the pump: work after every message (a window that draws at its own pace),
// and WM_QUIT handed to the suite (with its exit code) instead of ending the wait.
struct PumpOptions {
    std::function<void()> afterMessage;
    std::function<void(int exitCode)> onQuit;
};
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
               const PumpOptions& options);

// The same through the platform's modal loop, as a box or a drag serves its thread: sent messages
// and the display's events are handled while done() is looked at; the WM_NULL ticks come every
// 5 ms.
bool ServeModalUntil(const std::function<bool()>& done,
                     std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace testgui
