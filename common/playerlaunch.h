#pragma once
// Player's command line, the one contract between Skydesk's viewer launcher (which writes it) and
// Player (which reads it): thirteen positional arguments, split and joined by the original
// platform's quoting rules.
//
// The session id is a secret and any local user may read a process's command line: the launcher
// writes kSessionFromEnvironment as the session argument and puts the id in the environment
// variable kPlayerSessionVariable.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// Where each value stands (0-based, after the program path).
enum PlayerArgument : size_t {
    kArgPadCode = 0,
    kArgHost = 1,
    kArgPort = 2,
    kArgSession = 3,
    kArgUser = 4,
    kArgStreamFlag = 5,
    kArgLauncherWindow = 6,
    kArgApp = 7,
    kArgDirectMode = 8,
    kArgTitle = 9,
    kArgThumbnail = 10,
    kArgAdbPort = 11,
    kArgKeepAlive = 12,  // the one optional argument
    kPlayerArgumentCount = 13,
};
// Fewer than this and Player does not start.
inline constexpr size_t kRequiredPlayerArgs = kArgKeepAlive;

inline constexpr char kPlayerSessionVariable[] = "PLAYER_SESSION_ID";
inline constexpr char kSessionFromEnvironment[] = "-";

// A stream port as both ends take it: one to five decimal digits, 1 to 65535; anything else is a
// mistake (the low 16 bits of a larger number would connect somewhere else).
template <class Char>
std::optional<uint16_t> ParseStreamPort(std::basic_string_view<Char> text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (Char c : text) {
        if (c < Char('0') || c > Char('9')) return std::nullopt;
        value = value * 10 + unsigned(c - Char('0'));
    }
    if (value < 1 || value > 65535) return std::nullopt;
    return static_cast<uint16_t>(value);
}
