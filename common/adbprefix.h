#pragma once
// Where the adb program is. Commands go to the adb whose server already runs when there is one,
// so that they talk to that server instead of starting a second one of another version.

#include <string>
#include <vector>

// The program name written after the prefix.
inline constexpr wchar_t kAdbProgram[] = L"adb";

// The folders (each with its trailing '/') of the adb programs of this user that run now, in
// process-id order. Read from /proc; a program whose file was replaced or removed is left out.
std::vector<std::string> RunningAdbFolders();

// The folder, ending with '/', in front of which kAdbProgram is written:
//   1. the folder of the first running adb (RunningAdbFolders);
//   2. else the running program's folder + "android/", when an adb program is there;
//   3. else the folder of the adb found on $PATH;
//   4. else the running program's folder + "android/" all the same, so that the command fails to
//      start and its caller reports that.
std::wstring GetAdbPrefix();
