#include "player/playerargs.h"

#include <cstdlib>

#include "player/conversion.h"

namespace {

bool Flag(const std::string& text) {
    return text == "1";
}

// A launcher that wrote anything but a port the stream server can listen on made a mistake; the
// low 16 bits of a larger number would connect somewhere else.
bool ParsePort(const std::string& text, uint16_t* port) {
    if (text.empty() || text.size() > 5) return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + unsigned(c - '0');
    }
    if (value < 1 || value > 65535) return false;
    *port = static_cast<uint16_t>(value);
    return true;
}

bool IsAsciiLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::vector<std::string> OemArguments(int argc, char** argv) {
    std::vector<std::string> out;
    for (int i = 1; i < argc; ++i) out.push_back(WideToOem(Utf8ToWide(argv[i])));
    return out;
}

bool ParsePlayerArgs(const std::vector<std::string>& arguments, const char* sessionFromEnvironment,
                     PlayerArgs* out) {
    if (arguments.size() < kRequiredPlayerArgs) return false;
    PlayerArgs args;
    if (!ParsePort(arguments[2], &args.port)) return false;
    args.sessionId = arguments[3];
    if (args.sessionId == "-") {
        if (sessionFromEnvironment == nullptr || *sessionFromEnvironment == '\0') return false;
        args.sessionId = WideToOem(Utf8ToWide(sessionFromEnvironment));
    }
    args.title = arguments[9];
    args.thumbnailName = arguments[10];
    args.adbPort = arguments[11];
    args.keepAlive = arguments.size() > 12 && Flag(arguments[12]);
    args.padCode = arguments[0];
    args.host = arguments[1];
    args.userId = arguments[4];
    args.streamFlag = Flag(arguments[5]);
    // A handle's value as the launcher wrote it: decimal, non-numbers name no window.
    args.launcherWindow = win::HandleFromValue(static_cast<uint64_t>(std::atoll(arguments[6].c_str())));
    args.appName = arguments[7] == "not" ? std::string() : arguments[7];
    args.directMode = Flag(arguments[8]);
    if (args.title.empty()) args.title = args.padCode;
    *out = std::move(args);
    return true;
}

bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (!IsAsciiLetterOrDigit(c) && c != '_' && c != '-' && c != '.') return false;
    return true;
}
