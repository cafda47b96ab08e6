#pragma once
// Framing of the device stream protocol, shared by the client and the simulated server.
//
// Handshake (raw, client first):  hello 32 -> ask 8 -> answer 256 -> test 8192 -> tick 8
//   hello: "VXR2" | u32 version | i64 wall seconds | i64 steady ms | 8 zero bytes
//   ask:   i32 code | i32 challenge         test: i32 code | 8188 opaque bytes
// Then frames in both directions:
//   +------+---------+-------------+------------------+
//   | type | subtype | u32 length  | body (length)    |
//   +------+---------+-------------+------------------+
//    0      1         2             6
// Bodies of types 0-3 are FlatBuffers tables; type 4 bodies are raw media: a kind byte, then data.
// Every integer on the wire is little-endian.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace proto {

constexpr size_t kHelloSize = 32;
constexpr size_t kHelloAskSize = 8;
constexpr size_t kHelloAnswerSize = 256;  // one RSA-2048 block
constexpr size_t kHelloTestSize = 8192;
constexpr size_t kTickSize = 8;
constexpr size_t kHeaderSize = 6;
constexpr uint32_t kHelloVersion = 0x00020000;
// The plaintext of the hello answer: the challenge as received, then zero bytes.
constexpr size_t kChallengePlainSize = 16;

enum : uint8_t { kTypeSession = 0, kTypeControl = 1, kTypeInput = 2, kTypeStatus = 3, kTypeMedia = 4 };

enum : uint8_t {
    // type 0
    kLoginRequest = 0,
    kLoginAck = 0,
    kLoginAckAlt = 1,
    kShakeKickFirst = 2,
    kShakeKickLast = 4,
    // type 1
    kHeartbeat = 2,
    kDelayReport = 3,
    kStartApp = 4,
    kStartAppResult = 5,
    kStartStream = 8,
    kKeyFrameRequest = 10,
    kSetVideoQuality = 13,
    kQualityState = 14,
    kSetVideoResolution = 19,
    // type 2
    kClipboardText = 0,
    kKeyEvent = 100,
    kTouchEvent = 200,
    // type 3
    kScreenStatus = 1,
    // type 4
    kAudioFrame = 0,
    kVideoPacket = 1,
};

// Media kinds, the first byte of a type-4 body.
enum : uint8_t { kAudioAac = 1 };
enum : uint8_t { kVideoSps = 0, kVideoPps = 1, kVideoKey = 2, kVideoOther = 3 };

// Largest body accepted per type. The length comes from the network: without a cap one bad header
// makes the reader wait for (and buffer) up to 4 GiB. Tables are a few hundred bytes; an AAC frame
// is at most 6,144 bits per channel; the largest key frame of a 1080p stream stays far below the
// video cap.
constexpr uint32_t kMaxTableBody = 256 * 1024;
constexpr uint32_t kMaxAudioBody = 64 * 1024;
constexpr uint32_t kMaxVideoBody = 8 * 1024 * 1024;

constexpr uint32_t MaxBodyLength(uint8_t type, uint8_t subtype) {
    if (type != kTypeMedia) return kMaxTableBody;
    return subtype == kAudioFrame ? kMaxAudioBody : kMaxVideoBody;
}

struct FrameHeader {
    uint8_t type = 0;
    uint8_t subtype = 0;
    uint32_t length = 0;
};

inline void PutLE32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}
inline void PutLE64(uint8_t* out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}
inline uint32_t GetLE32(const uint8_t* in) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | in[i];
    return value;
}
inline uint64_t GetLE64(const uint8_t* in) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | in[i];
    return value;
}

inline void WriteHeader(uint8_t* out, const FrameHeader& header) {
    out[0] = header.type;
    out[1] = header.subtype;
    PutLE32(out + 2, header.length);
}
inline FrameHeader ReadHeader(const uint8_t* in) {
    return {in[0], in[1], GetLE32(in + 2)};
}

// Header and body as one block, the unit written to the connection.
std::vector<uint8_t> EncodeFrame(uint8_t type, uint8_t subtype, const uint8_t* body, size_t length);

std::array<uint8_t, kHelloSize> BuildHello(int64_t wallSeconds, int64_t steadyMs);

}  // namespace proto
