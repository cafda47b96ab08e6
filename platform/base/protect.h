#pragma once
// Data protection for the current user, standing in for the original platform's user-bound
// encryption of the remembered password: AES-256-GCM under a random 256-bit key kept in a file
// that only the user can read (<local app-data>/skydesk-protect/key, mode 0600 in a 0700 folder,
// created on first use).
//
// Blob layout: "SKP1" (4 bytes, also authenticated) | nonce (12) | ciphertext | tag (16).
// Unprotect fails cleanly (nullopt) on a damaged, truncated or foreign blob, or when the key file
// is missing or damaged; it never returns unauthenticated bytes.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

std::optional<std::string> Protect(std::string_view bytes);
std::optional<std::string> Unprotect(std::string_view blob);

// The key file Protect and Unprotect use (for tests and diagnostics).
std::string ProtectKeyPath();

}  // namespace platform
