/*
 * Converts the player's UTF-8 command line to OEM-code-page strings and fills a PlayerArgs from
 * them by fixed positions. ParsePlayerArgs checks the count, the port and the session before
 * anything reaches the caller; IsPlainFileName checks a thumbnail name character by character.
 */
#include "player/playerargs.h"

#include <cstdlib>

#include "player/conversion.h"

namespace {

// Exact match only: "true", "01" or " 1" all give false.
bool Flag(const std::string& text) {
    return text == "1";
}

bool IsAsciiLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::vector<std::string> OemArguments(int argc, char** argv) {
    std::vector<std::string> out;
    // Starts at 1 to skip the program path in argv[0].
    for (int i = 1; i < argc; ++i) out.push_back(WideToOem(Utf8ToWide(argv[i])));
    return out;
}

bool ParsePlayerArgs(const std::vector<std::string>& arguments, const char* sessionFromEnvironment,
                     PlayerArgs* out) {
    if (arguments.size() < kRequiredPlayerArgs) return false;
    // Filled in a local copy so that `out` is left untouched on every early return.
    PlayerArgs args;
    const std::optional<uint16_t> port = ParseStreamPort(std::string_view(arguments[kArgPort]));
    if (!port) return false;
    args.port = *port;
    args.sessionId = arguments[kArgSession];
    if (args.sessionId == kSessionFromEnvironment) {
        if (sessionFromEnvironment == nullptr || *sessionFromEnvironment == '\0') return false;
        args.sessionId = WideToOem(Utf8ToWide(sessionFromEnvironment));
    }
    args.title = arguments[kArgTitle];
    args.thumbnailName = arguments[kArgThumbnail];
    args.adbPort = arguments[kArgAdbPort];
    // The keep-alive argument alone may be absent; a missing one counts as off.
    args.keepAlive = arguments.size() > kArgKeepAlive && Flag(arguments[kArgKeepAlive]);
    args.padCode = arguments[kArgPadCode];
    args.host = arguments[kArgHost];
    args.userId = arguments[kArgUser];
    args.streamFlag = Flag(arguments[kArgStreamFlag]);
    // A handle's value as the launcher wrote it: decimal, non-numbers name no window.
    args.launcherWindow =
        win::HandleFromValue(static_cast<uint64_t>(std::atoll(arguments[kArgLauncherWindow].c_str())));
    args.appName = arguments[kArgApp] == "not" ? std::string() : arguments[kArgApp];
    args.directMode = Flag(arguments[kArgDirectMode]);
    if (args.title.empty()) args.title = args.padCode;
    *out = std::move(args);
    return true;
}

bool IsPlainFileName(const std::string& name) {
    // Dots are allowed characters, so "." and ".." must be refused here by name.
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (!IsAsciiLetterOrDigit(c) && c != '_' && c != '-' && c != '.') return false;
    return true;
}
