#pragma once
// Base64 (RFC 4648 alphabet, "=" padding) in the two shapes the service uses, both on OpenSSL's
// block coder.

#include <string>

// As the service takes a picture: broken into lines of 64 characters, each line (the last one too)
// ended by CR LF. Empty for no bytes.
std::string Base64EncodeLines(const std::string& bytes);

// As the service sends one: the text is read up to the first "=" or the first character outside
// the alphabet; a last group of two or three characters gives one or two bytes, a single
// character left over gives none.
std::string Base64Decode(const std::string& text);
