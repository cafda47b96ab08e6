#pragma once
// What the demo's service holds at start.

#include "tests/peers/service/testservice.h"

namespace testservice {

struct DemoAccount {
    const char* name;
    const char* password;
};

// The account `./run demo` prints.
constexpr DemoAccount kDemoAccount{"demo", "demo1234"};

void SeedDemo(TestService& service);

}  // namespace testservice
