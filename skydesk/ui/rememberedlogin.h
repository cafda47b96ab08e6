#pragma once
// The remembered password of "config.ini" ([Login] pwd): never stored in clear. The password's
// UTF-16LE bytes are protected for the current user (platform/base/protect.h) and the blob is
// written as one line of Base64 (RFC 4648, no line breaks). An empty password is an empty value.

#include <optional>
#include <string>

std::string ProtectPassword(const std::wstring& password);
// The password, or nothing when the text does not decode or unprotect (counts as no remembered
// password). An empty text gives an empty password.
std::optional<std::wstring> UnprotectPassword(const std::string& text);
