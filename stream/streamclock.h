#pragma once
// The clocks the stream engine reads: the steady clock for heartbeat stamps, the delay and move
// thinning, and the wall clock for the hello. Tests drive the steady clock.

#include <cstdint>

int64_t StreamSteadyMs();
int64_t StreamWallSeconds();

// While driven, StreamSteadyMs returns the driven value instead of the real clock.
void DriveStreamClock(int64_t ms);
void AdvanceStreamClock(int64_t ms);
void ReleaseStreamClock();
