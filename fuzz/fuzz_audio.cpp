// AAC from the device through the viewers' audio decoder: FAAD2's set-up on the first readable
// frame, the decoding of each ADTS frame and the pairing of frames into blocks for the player.
// The input is a sequence of blocks (fuzzblocks.h), each one AudioFrame body.
//
// A decoder comes with its player's thread, so one decoder serves a run of inputs and is made
// anew every kInputsPerDecoder: the set-up on a first frame is reached again and again, and a
// stream's state carries from one input to the next within a run, as it does on a connection.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz/fuzzblocks.h"
#include "platform/audio/waveout.h"
#include "stream/audiodecode.h"

namespace {
constexpr int kInputsPerDecoder = 4096;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The player opens an output device once a frame was read: one that plays nowhere.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The decoder below lives until the process ends, and its player thread uses the wave-out
    // layer's list of open devices and its tap until the decoder is gone. Statics are destroyed in
    // the reverse order of their making, so that layer's are made here, before any decoder: they
    // then outlive it at exit.
    win::SetWaveOutTap(nullptr);
    (void)win::OpenWaveOutDevices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::unique_ptr<CAudioDecode> decoder;
    static int inputs = 0;
    if (!decoder || ++inputs >= kInputsPerDecoder) {
        decoder.reset();
        decoder = std::make_unique<CAudioDecode>();
        inputs = 0;
    }
    for (const auto& block : fuzz::SplitBlocks(data, size)) decoder->Decode(block.data(), block.size());
    return 0;
}
