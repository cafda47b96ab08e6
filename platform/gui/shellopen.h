#pragma once
// Opening a web page in the user's browser (the shell's "open" verb). Only http and https
// addresses are opened: anything else (files, other schemes, malformed text) is refused, and the
// address reaches the opener as one argument, never through a shell.

#include <cstdint>
#include <string>

#include "platform/win/types.h"

namespace win {

inline constexpr intptr_t SE_ERR_FNF = 2;
inline constexpr intptr_t SE_ERR_ACCESSDENIED = 5;
inline constexpr intptr_t SE_ERR_NOASSOC = 31;

// Greater than 32 on success, as the other platform reports it; SE_ERR_ACCESSDENIED for an
// address that is not http(s) or a verb other than "open" (or empty); SE_ERR_NOASSOC when no
// opener could be started.
intptr_t ShellExecute(HWND owner, const std::wstring& operation, const std::wstring& file,
                      const std::wstring& parameters = L"", const std::wstring& directory = L"",
                      int show = 1);

// The check alone: true for an absolute http or https address with a host and no spaces or
// control characters.
bool IsWebAddress(const std::wstring& address);

}  // namespace win
