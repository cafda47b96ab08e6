#pragma once
// The program's clock driven by the test for a scope: timers, polls and sleeps of the code under
// test move only when the test advances the clock, and real time is back when the scope ends,
// whichever way it ends.
//
//     testsupport::DrivenClock clock;
//     platform::AdvanceClock(10000);

#include "platform/base/clock.h"

namespace testsupport {

struct DrivenClock {
    DrivenClock() { platform::DriveClock(); }
    ~DrivenClock() { platform::ReleaseClock(); }
    DrivenClock(const DrivenClock&) = delete;
    DrivenClock& operator=(const DrivenClock&) = delete;
};

}  // namespace testsupport
