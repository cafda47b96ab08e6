#pragma once
// Clipboard text, UTF-8. Call from the GUI thread, or from a thread the GUI thread never waits
// for (the call waits for the GUI thread).

#include <string>

namespace win {

// False when the clipboard holds no text.
bool GetClipboardText(std::string& utf8);
bool SetClipboardText(const std::string& utf8);

}  // namespace win
