#pragma once
// A box, dialog or menu shown on the GUI thread while the calling thread waits in a modal loop,
// as the other platform's boxes run a loop on the caller's thread: the caller keeps serving its
// own messages (sent ones included), and the GUI thread keeps running whatever the caller is.

#include <functional>

namespace win::detail {

// `show` runs on the GUI thread and must call `finish` exactly once (later, from the GUI thread)
// with the result; `close` (optional, GUI thread) ends what `show` showed when the caller's loop
// ends by WM_QUIT. Returns the result, or `quitResult` when the loop ended by WM_QUIT.
using Finish = std::function<void(int result)>;
int RunModal(const std::function<std::function<void()>(Finish finish)>& show, int quitResult = 0);

}  // namespace win::detail
