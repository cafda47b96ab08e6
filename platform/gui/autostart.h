#pragma once
// Starting a program with the user's session: an XDG autostart entry "<name>.desktop" in
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart), the desktop's counterpart of a Run
// value. The program path is quoted by the Desktop Entry rules, so any path starts as one argument.

#include <string>

namespace win {

// on: writes (or rewrites) the entry to start `programPath` (UTF-8, absolute); off: removes it
// (a missing entry is fine). False when the name is not a plain file name, the path is not
// absolute, or the file cannot be written or removed.
bool SetAutostartEntry(const std::string& name, const std::string& programPath, bool on);
bool AutostartEntryExists(const std::string& name);
// Where the entry of `name` lives; empty when the name is not acceptable.
std::string AutostartEntryPath(const std::string& name);

// One argument of an Exec line: quoted, with '"', '`', '$' and '\' escaped inside the quotes, '%'
// doubled, and the value's own escapes applied on top (a backslash in the path ends up as four).
std::string QuoteExecArgument(const std::string& argument);

}  // namespace win
