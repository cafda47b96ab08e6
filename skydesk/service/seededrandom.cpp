#include "skydesk/service/seededrandom.h"

int SeededRandom::next() {
    // Full-period constants for a 32-bit modulus; the low bits of such a generator repeat with
    // short periods, so the value is taken from the upper half.
    m_state = m_state * 214013u + 2531011u;
    return static_cast<int>((m_state >> 16) & kMax);
}
