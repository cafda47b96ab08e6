#pragma once
// The debugger output of the original platform goes to standard error. A call's text is never
// split or mixed with another call's, and texts leave in the order the calls were made.
//
// A caller does not wait for the write: texts gather in memory and a thread of the process's own
// writes them. The first text after a quiet spell leaves at once; while texts keep coming (a job
// that logs two lines per request, thousands a second), what gathered leaves in one write() at
// most every few milliseconds instead of one per line, each of which wakes whoever reads the other
// end of a pipe. When that reader falls far behind, callers write themselves and so wait for it, as
// they would without the thread. Everything gathered is written at exit; a forked child writes its
// own texts at once.

#include <string_view>

namespace platform {

void OutputDebugString(std::string_view text);
// Wide text is written as UTF-8.
void OutputDebugString(std::wstring_view text);

// Returns once every text passed so far has been written to standard error (before standard error
// is pointed elsewhere, for instance).
void FlushDebugOutput();

}  // namespace platform
