/*
 * Builds the two byte blocks the client writes: a frame, with header and body in one vector, and
 * the 32-byte hello, whose fields are little-endian.
 */
#include "stream/protocol.h"

#include <cstring>

namespace proto {

std::vector<uint8_t> EncodeFrame(uint8_t type, uint8_t subtype, const uint8_t* body, size_t length) {
    std::vector<uint8_t> frame(kHeaderSize + length);
    WriteHeader(frame.data(), {type, subtype, static_cast<uint32_t>(length)});
    // The guard keeps memcpy away from the body pointer for a header-only frame, which is just its
    // 6 header bytes.
    if (length > 0) memcpy(frame.data() + kHeaderSize, body, length);
    return frame;
}

std::array<uint8_t, kHelloSize> BuildHello(int64_t wallSeconds, int64_t steadyMs) {
    // Value-initialised, so bytes 24 to 31 stay zero as the hello layout requires.
    std::array<uint8_t, kHelloSize> hello{};
    memcpy(hello.data(), "VXR2", 4);
    PutLE32(hello.data() + 4, kHelloVersion);
    PutLE64(hello.data() + 8, static_cast<uint64_t>(wallSeconds));
    PutLE64(hello.data() + 16, static_cast<uint64_t>(steadyMs));
    return hello;
}

}  // namespace proto
