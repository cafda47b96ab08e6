#pragma once
// The debugger output of the original platform goes to standard error. Each call is one write(),
// so lines from several threads do not interleave within a call.

#include <string_view>

namespace platform {

void OutputDebugString(std::string_view text);
// Wide text is written as UTF-8.
void OutputDebugString(std::wstring_view text);

}  // namespace platform
