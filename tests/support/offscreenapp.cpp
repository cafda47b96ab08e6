// Fonts and text need the GUI application. Drawing into memory needs no display, so the suites
// that link this run on Qt's offscreen platform whatever the session offers.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>

namespace {

class GuiApp : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        app_ = new QGuiApplication(argc_, argv_);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    int argc_ = 1;
    char name_[16] = "sky_test";
    char* argv_[2] = {name_, nullptr};
    QGuiApplication* app_ = nullptr;
};

[[maybe_unused]] ::testing::Environment* const kGuiApp = ::testing::AddGlobalTestEnvironment(new GuiApp);

}  // namespace
