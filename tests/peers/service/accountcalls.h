#pragma once
// The service's account calls beyond sign-in: the sign-up checks, the SMS code and the
// registration, the user's profile (info, nickname and avatar, password) and the client update
// check. The state they keep (phone numbers, SMS codes, profiles, avatars) lives with the calls;
// the users themselves are the service's (addUser), so a registered user can sign in.

#include <string>

#include "tests/peers/service/testservice.h"

namespace testservice {

// The SMS code the service "sends" to every phone number.
inline constexpr const char* kSmsCode = "246810";
// The text of the SMS reply's "msg" (sent \u-escaped, as the real service does).
inline constexpr const char* kSmsSentText = "验证码已发送，请注意查收";
// The balance every new profile starts with.
inline constexpr const char* kStartBalance = "12.90";
// Where a user's avatar is served: this prefix, the user's id and ".png".
inline constexpr const char* kAvatarPrefix = "/uploads/avatar/";

void InstallAccountCalls(TestService& service);

// Standard base64 with any CR and LF skipped, as the service reads the avatar; nothing when a
// character is outside the alphabet.
std::optional<std::string> DecodeBase64Lines(const std::string& text);

}  // namespace testservice
