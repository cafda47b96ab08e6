#pragma once
// The text conversions and the clock that the viewer and its stream engine share.
//
// Each conversion reads its input as a C string: it ends at the first NUL. Text that cannot be
// converted yields an empty result; bytes that form no character become U+FFFD, and characters
// that code page 936 lacks become '?'.

#include <cstdint>
#include <string>

// Code page 936 (the "ANSI" code page: settings, window titles from the launcher) to wide text.
std::wstring AnsiToWide(const std::string& text);
std::wstring Utf8ToWide(const std::string& text);
// A text from the user's script: scripts are written on many machines, in UTF-8 or in the ANSI
// code page. Taken as UTF-8 when it is well-formed UTF-8, else as code page 936.
std::wstring ScriptTextToWide(const std::string& text);
// Wide text to code page 936 (the "OEM" code page), '?' for each character it lacks.
std::string WideToOem(const std::wstring& text);

// Milliseconds of the monotonic clock; unaffected when the system time is set. Heartbeat stamps,
// script timing and screenshot names read it.
int64_t SteadyClockMs();
