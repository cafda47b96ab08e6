#pragma once
// The fuzz inputs that stand for what a device sends block by block: a sequence of blocks, each a
// 2-byte big-endian length followed by that many bytes (one VideoPacket or AudioFrame body, kind
// byte first). A last block cut short takes what is left.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz {

inline std::vector<std::vector<uint8_t>> SplitBlocks(const uint8_t* data, size_t size) {
    std::vector<std::vector<uint8_t>> blocks;
    while (size >= 2) {
        size_t length = (size_t{data[0]} << 8) | data[1];
        data += 2;
        size -= 2;
        if (length > size) length = size;
        blocks.emplace_back(data, data + length);
        data += length;
        size -= length;
    }
    return blocks;
}

inline void AppendBlock(std::vector<uint8_t>& out, const std::vector<uint8_t>& block) {
    const size_t length = block.size() > 0xffff ? 0xffff : block.size();
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(length & 0xff));
    out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(length));
}

}  // namespace fuzz
