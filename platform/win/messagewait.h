#pragma once
// The wait of a paced loop that handles input as it arrives and draws when its frame is due.

#include <cstdint>

namespace win {

// Waits until the calling thread's queue has a message (or a timer is due), it has served a sent
// message, or the clock reaches deadlineMs (platform::SteadyMs scale), whichever comes first.
// Messages sent from other threads and the display's events are served meanwhile, as in every
// wait of message.h.
void WaitMessageUntil(int64_t deadlineMs);

// Takes in, without waiting, what the display has delivered for the calling thread's windows
// since it last looked (pointer and keys become posted messages; its other events are served as a
// wait serves them). The display is otherwise read only while the thread waits: a loop that draws
// for a while calls this to see input that came meanwhile.
void TakeDisplayInput();

}  // namespace win
