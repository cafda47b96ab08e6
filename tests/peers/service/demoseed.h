#pragma once
// What the demo's service holds at start.

#include <string>
#include <vector>

#include "tests/peers/service/testservice.h"

namespace testservice {

struct DemoAccount {
    const char* name;
    const char* password;
};

// The account `./run demo` prints.
constexpr DemoAccount kDemoAccount{"demo", "demo1234"};

// Devices of the demo account, spread over its groups.
inline constexpr int kDemoDevices = 12;

// The demo's pad code of device `index` (0-based): the simulated device server of that device
// expects it ("PAD001" …).
std::string DemoPadCode(int index);

// The demo's app market: one app per icon that scripts/draw_demo_app_icons.py draws, named after
// it, in the order the script lists them.
struct DemoApp {
    const char* icon;  // file name in the icon folder, without ".png"
    const char* name;
};
inline constexpr DemoApp kDemoApps[] = {
    {"calculator", "计算器"}, {"camera", "相机"}, {"music", "音乐"}, {"maps", "地图"},
    {"chat", "聊天"},         {"mail", "邮件"},   {"clock", "时钟"}, {"calendar", "日历"},
    {"weather", "天气"},      {"photos", "相册"}, {"stars", "星空"}, {"health", "健康"},
};

// Seeds the demo account. `devicePorts` are the ports of the simulated device servers, one per
// device in list order; a device without one gets play port "0". `iconFolder` holds the apps'
// icons ("<icon>.png"). False, with the reason on stderr, when an icon cannot be read.
bool SeedDemo(TestService& service, const std::vector<int>& devicePorts, const std::string& iconFolder);

}  // namespace testservice
