#pragma once
// The sign-up page's picture captcha, made on this machine: four random characters drawn with
// CImg's built-in font, the earlier ones wavily distorted, overlaid with blurred circles and lines
// and salt-and-pepper noise, dark on white. The page compares the typed text locally.

#include <cstdint>
#include <string>
#include <vector>

constexpr int kCaptchaWidth = 130;
constexpr int kCaptchaHeight = 50;
constexpr int kCaptchaLength = 4;
// Digits without 0, lower case, upper case without X, and S a second time so it is drawn twice as
// often; 0 and X are left out because they read too much like O and x once distorted.
extern const char kCaptchaPool[];
constexpr int kCaptchaPoolSize = 61;

// A 24-bit bottom-up bitmap pixel array: each row blue, green, red per pixel, padded to a multiple
// of 4 bytes with zero bytes.
int CaptchaRowBytes(int width);

class SeededRandom;

// The captcha's text: kCaptchaLength characters, each the pool character at the next random value
// modulo the pool size.
std::string MakeCaptchaText(SeededRandom& random);

// A new captcha seeded with the current time in seconds, so two made within the same second are
// the same. False (text and pixels empty) when the picture cannot be made.
bool MakeCaptcha(std::string& text, std::vector<uint8_t>& pixels);
// The same seeded explicitly: one seed always gives the same text and the same bytes.
bool MakeCaptcha(uint32_t seed, std::string& text, std::vector<uint8_t>& pixels);

// The bitmap file image ("BM", 14-byte file header, 40-byte info header, then the pixel array)
// of a pixel array in the layout above; empty when the array's size does not fit the dimensions.
std::vector<uint8_t> CaptchaBitmapFile(const std::vector<uint8_t>& pixels, int width, int height);

// The typed text against the text shown: case is ignored for the ASCII letters only, everything
// else must be equal; an empty typed text never matches.
bool CaptchaMatches(const std::wstring& shown, const std::wstring& typed);
