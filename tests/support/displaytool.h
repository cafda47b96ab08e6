#pragma once
// The display's own tools (xdotool, xprop) run from a suite: real X input and what a window
// manager would read from a window, with a deadline on every run.

#include <sys/types.h>
#include <string>
#include <vector>

namespace testgui {

// Runs the tool (looked up on PATH); true when it ended with 0 within 20 s (it is killed after).
// What it printed on its standard output goes to `output` when given.
bool RunDisplayTool(std::vector<std::string> args, std::string* output = nullptr);
// What the tool printed; empty when it failed.
std::string DisplayTool(std::vector<std::string> args);

// The X windows of process `pid` that are shown, as xdotool finds them (by the process id the
// toolkit sets on each).
std::vector<std::string> ShownXWindowsOf(pid_t pid);

struct XGeometry {
    int x = 0, y = 0, width = 0, height = 0;
};
// Where the X window is on the screen and how large; all zero when it is not known.
XGeometry XWindowGeometry(const std::string& window);

}  // namespace testgui
