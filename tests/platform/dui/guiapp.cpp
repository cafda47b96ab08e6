// Fonts and text need the GUI application; painting into memory needs no display.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>

#include "duitest.h"

namespace duitest {

std::wstring SkinFolder() {
    return FromUtf8(DUI_FIXTURE_SKINS);
}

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
    char name_[16] = "test_dui";
    char* argv_[2] = {name_, nullptr};
    QGuiApplication* app_ = nullptr;
};

[[maybe_unused]] ::testing::Environment* const kGuiApp = ::testing::AddGlobalTestEnvironment(new GuiApp);

}  // namespace
}  // namespace duitest
