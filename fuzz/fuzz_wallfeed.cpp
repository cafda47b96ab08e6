// Tilewall's device list as Skydesk leaves it in the "wallfeed" block: any bytes in a real block
// of shared memory, read as Tilewall reads it at start-up (the boxes it would show are only
// recorded).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/testhooks.h"
#include "platform/win/filemapping.h"
#include "tilewall/devicelist.h"

namespace {

constexpr size_t kBlockSize = 1 << 20;  // as Skydesk makes it

struct Block {
    std::string name = "fuzz-wallfeed-" + std::to_string(getpid());
    std::unique_ptr<win::FileMapping> mapping = win::CreateFileMapping(name, kBlockSize);
    win::MappedView view =
        mapping ? win::MapViewOfFile(*mapping, win::FILE_MAP_ALL_ACCESS) : win::MappedView();
};

Block& TheBlock() {
    static Block block;
    if (block.view.Data() == nullptr) std::abort();
    return block;
}

}  // namespace

// Each input's reading allocates and frees its copy of the text, the parser's values and the box's
// texts; nothing of it stays. AddressSanitizer keeps freed blocks in quarantine to catch late uses,
// and with its default quarantine of 256 MB spread over the allocator's size classes the process
// grew past a gigabyte over a million inputs. A freed block of one input is used late within that
// input if at all, so a small quarantine catches the same faults. ASAN_OPTIONS still overrides it.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    win::hooks::Enable(true);
    TheBlock();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Block& block = TheBlock();
    auto* bytes = static_cast<uint8_t*>(block.view.Data());
    const size_t length = std::min(size, block.view.Size());
    std::memcpy(bytes, data, length);
    // The rest of the block as a fresh one holds it: zeros. Only what an earlier input wrote is
    // cleared.
    static size_t dirty = 0;
    if (dirty > length) std::memset(bytes + length, 0, dirty - length);
    dirty = length;
    std::vector<WallfeedEntry> list;
    ReadDeviceListFrom(block.name, list);
    win::hooks::TakeShown();
    return 0;
}
