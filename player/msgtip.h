#pragma once
// Toasts: a short text in a small dark rounded box, on top of every window, that lets clicks
// through and fades out by itself. Each toast has its own thread, window and message loop, so
// showing one never blocks the caller (any thread) and several may be on screen at once.

#include <string>

#include "platform/win/thread.h"
#include "platform/win/types.h"

// Window class and timer of a toast.
inline constexpr wchar_t kMsgTipClass[] = L"MsgTip";
inline constexpr unsigned TIMER_MSGTIP = 10080;
inline constexpr unsigned kMsgTipStepMs = 100;
// Fully visible at this opacity until the last half second, then 44 less every step.
inline constexpr int kMsgTipAlpha = 223;
inline constexpr int kMsgTipFadeStep = 44;
inline constexpr int kMsgTipFadeMs = 500;
// The text wraps at this width; the box is 5 pixels larger on every side.
inline constexpr int kMsgTipWrapWidth = 240;
inline constexpr int kMsgTipMargin = 5;
// A toast shows a few words. A longer text (a script's megabytes, a large pasted clipboard) is cut
// to this many characters or lines, ending with "…", before it is laid out: the layout, the window
// and the picture drawn at every fade step all grow with the text.
inline constexpr size_t kMsgTipMaxChars = 256;
inline constexpr size_t kMsgTipMaxLines = 12;
// The box's text area is never larger than this, whatever the text: a word longer than the wrap
// width stretches it only so far, and the rest is cut off at the edge.
inline constexpr int kMsgTipMaxTextWidth = 2 * kMsgTipWrapWidth;
inline constexpr int kMsgTipMaxTextHeight = 320;

// The text a toast shows for `text`: the text itself, or its start ended with "…".
std::wstring MsgTipText(const std::wstring& text);

// A toast's time and opacity, one timer step at a time.
struct MsgTipFade {
    int remainingMs = 0;
    int alpha = kMsgTipAlpha;
    // One step: the time runs down by a step; in the last half second the opacity drops with it.
    // True when the opacity changed (the toast is drawn again).
    bool Step();
    bool Ended() const { return remainingMs <= 0; }
};

// Shows `text` for `seconds`, centred on the parent's client area (null: on the screen), 10
// pixels below its middle. Returns at once, with the toast's thread (invalid when none could be
// started), which a caller that bounds its toasts hands to CloseMsgTip.
win::ThreadHandle ShowMsgTip(const std::wstring& text, win::HWND parent, int seconds);

// Ends one toast early: its window goes and its thread ends soon after (at once when it has
// already ended).
void CloseMsgTip(const win::ThreadHandle& toast);

// Ends every toast still shown and waits until their threads are done: the process calls it
// before its display goes, so no toast thread outlives what it draws with.
void CloseMsgTips();
