#pragma once
// Player's command line: thirteen positional arguments written by Skydesk's viewer launcher, as
// common/playerlaunch.h lays them out.
//
// Every value is the argument's text in the OEM code page (936): the bytes the stream server is
// sent. A flag is true only for the exact text "1". A session argument of kSessionFromEnvironment
// takes the id from kPlayerSessionVariable (what the launcher writes); a literal session id is
// still taken.

#include <cstdint>
#include <string>
#include <vector>

#include "common/playerlaunch.h"
#include "platform/win/types.h"

struct PlayerArgs {
    std::string padCode;
    std::string host;
    uint16_t port = 0;
    std::string sessionId;
    std::string userId;
    bool streamFlag = false;
    win::HWND launcherWindow = nullptr;  // receiver of the exit message; null means none
    std::string appName;                 // empty when the launcher wrote "not"
    bool directMode = false;
    std::string title;  // the pad code when the launcher wrote an empty title
    std::string thumbnailName;
    std::string adbPort;  // "0": direct connect is off
    bool keepAlive = false;
};

// The process's arguments after the program path, as main received them (UTF-8), converted to the
// OEM code page.
std::vector<std::string> OemArguments(int argc, char** argv);

// Takes the arguments. False, with nothing taken, when fewer than twelve are given, the port is
// not a stream port (ParseStreamPort), or the session argument is kSessionFromEnvironment and
// `sessionFromEnvironment` is null or empty. Arguments beyond the thirteenth are ignored.
bool ParsePlayerArgs(const std::vector<std::string>& arguments, const char* sessionFromEnvironment,
                     PlayerArgs* out);

// A thumbnail is written only under a plain file name: letters, digits, '_', '-' and '.', and
// neither "." nor "..", so a name from the command line can never reach outside its folder.
bool IsPlainFileName(const std::string& name);
