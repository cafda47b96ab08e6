#pragma once
// Colours. Drawing takes 32-bit ARGB (0xAARRGGBB), the form skins write ("#FFF5F5F5"); some
// programs keep COLORREF values (0x00BBGGRR) and convert them where they draw.

#include <cstdint>

namespace win {

using COLORREF = std::uint32_t;

constexpr COLORREF RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}

}  // namespace win

namespace platform {

using ARGB = std::uint32_t;
using win::COLORREF;
using win::RGB;

constexpr ARGB MakeArgb(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return (ARGB(a) << 24) | (ARGB(r) << 16) | (ARGB(g) << 8) | ARGB(b);
}
constexpr std::uint8_t AlphaOf(ARGB c) {
    return std::uint8_t(c >> 24);
}
constexpr std::uint8_t RedOf(ARGB c) {
    return std::uint8_t(c >> 16);
}
constexpr std::uint8_t GreenOf(ARGB c) {
    return std::uint8_t(c >> 8);
}
constexpr std::uint8_t BlueOf(ARGB c) {
    return std::uint8_t(c);
}

// A COLORREF keeps red in its low byte; ARGB keeps blue there.
constexpr ARGB ArgbFromColorref(COLORREF c, std::uint8_t alpha = 255) {
    return MakeArgb(alpha, std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16));
}

}  // namespace platform
