#pragma once
// What the demo's service holds at start.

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

// Seeds the demo account. `devicePorts` are the ports of the simulated device servers, one per
// device in list order; a device without one gets play port "0".
void SeedDemo(TestService& service, const std::vector<int>& devicePorts);

}  // namespace testservice
