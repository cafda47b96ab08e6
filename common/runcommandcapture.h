#pragma once
// Runs a program hidden, waits for it and hands back everything it wrote. Player and Skydesk run
// adb through it.
//
// The program gets exactly the argument vector it is given, never a text that something splits
// again: a device's host or a chosen file path arrives as one argument whatever it holds, so it
// can neither add options nor become more words.

#include <string>
#include <vector>

// argv[0] is the program: a path, or a bare name looked for beside the running program, then on
// $PATH. Standard input is empty; standard output and standard error are read together. Returns 0
// with their bytes converted to wide text in output (from UTF-8 when utf8 is set, else from code
// page 936), or, when the program could not be started, the errno of the step that failed with
// output left as it was.
int RunCommandCapture(const std::vector<std::wstring>& argv, std::wstring& output, bool utf8);
