#pragma once
// Every end of a device stream carries a close code; each viewer turns it into the text the user
// reads. 0 is a quiet close, 1 to 5 are causes the client found itself, and larger codes come
// from the server: category in the high 16 bits (1 connection, 2 handshake, 3 play), reason in
// the low 16 bits read as a signed number. The two viewers word a few play reasons differently.
// Texts are UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using CloseCode = int32_t;

enum CloseCategory : int { CLOSE_CONNECTION = 1, CLOSE_HANDSHAKE = 2, CLOSE_PLAY = 3 };

// The local causes.
enum : CloseCode {
    CLOSE_QUIET = 0,
    CLOSE_CONNECT_NOT_STARTED = 1,
    CLOSE_HOST_NOT_RESOLVED = 2,
    CLOSE_TIMEOUT = 3,
    CLOSE_END_OF_STREAM = 4,
    CLOSE_READ_ERROR = 5,
};

constexpr CloseCode MakeCloseCode(int category, int reason) {
    return static_cast<CloseCode>((static_cast<uint32_t>(category) << 16) |
                                  (static_cast<uint32_t>(reason) & 0xFFFF));
}

// Play reasons a viewer acts on, not only words: a device that dropped its stream or whose user
// logged in elsewhere may come back, so a small tile reconnects after them.
constexpr int kPlayReasonDeviceDropped = 4;
constexpr int kPlayReasonLoggedInElsewhere = 5;

enum class CloseViewer { Player, Tilewall };

// The reason text of a server code, or null when the viewer has none for it.
const char* CloseReasonText(CloseViewer viewer, int category, int reason);

// Player's message-box text for a close code: "设备<pad code>..." as its window shows it, cut to
// at most kPlayerCloseTextMax bytes on a character boundary. Empty for a quiet close (0), which
// closes the window without a message.
std::string PlayerCloseText(CloseCode code, std::string_view padCode);
constexpr size_t kPlayerCloseTextMax = 247;

// Tilewall's status text for a close code, shown by the group window.
std::string ErrorCodeText(CloseCode code);

// The longest prefix of `text` of at most `maxBytes` bytes that ends on a UTF-8 character
// boundary, so a cut never leaves half a character behind.
std::string CutOnCharacter(std::string_view text, size_t maxBytes);
