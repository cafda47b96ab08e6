#pragma once
// Base64 as the service takes a picture: the RFC 4648 alphabet with "=" padding, broken into lines
// of 64 characters, each line (the last one too) ended by CR LF.

#include <string>

// Empty for no bytes.
std::string Base64EncodeLines(const std::string& bytes);
