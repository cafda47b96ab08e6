#pragma once
// The wait of a paced loop that handles input as it arrives and draws when its frame is due.

#include <cstdint>

#include "platform/win/types.h"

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

// The first keyboard or mouse message of the calling thread's queue, ahead of any posted messages
// queued before it, taken off the queue when `remove`; false when none is queued. A paced loop
// handles one message a pass, so behind a backlog of posts (a device reporting without pause) the
// user's input would wait for all of them, one per frame.
bool PeekInputMessage(MSG* msg, bool remove = true);

// Queues what the display delivered for one of this process's windows (pointer, keys, activation,
// moves, sizes, the close button) as a posted message. Unlike PostMessage it is never refused for a
// full queue: posts from elsewhere, however many, cannot make the user's input get lost.
bool PostDisplayMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace win
