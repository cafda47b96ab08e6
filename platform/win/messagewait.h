#pragma once
// The wait of a paced loop that handles input as it arrives and draws when its frame is due.

#include <cstdint>

namespace win {

// Waits until the calling thread's queue has a message (or a timer is due), it has served a sent
// message, or the clock reaches deadlineMs (platform::SteadyMs scale), whichever comes first.
// Messages sent from other threads and the display's events are served meanwhile, as in every
// wait of message.h.
void WaitMessageUntil(int64_t deadlineMs);

}  // namespace win
