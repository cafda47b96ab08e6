#pragma once
// The captcha's random numbers: a small linear congruential generator that gives 15-bit values
// (0 to 32,767), so the arithmetic built on a 15-bit rand() keeps its ranges, and that a test can
// seed to get the same sequence again.

#include <cstdint>

class SeededRandom {
public:
    static constexpr int kMax = 32767;

    explicit SeededRandom(uint32_t seed) : m_state(seed) {}

    // The next value, 0 to kMax.
    int next();
    // The next value divided by kMax: 0 to 1, both included.
    double unit() { return static_cast<double>(next()) / kMax; }

private:
    uint32_t m_state;
};
