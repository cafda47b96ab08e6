// H.264 from the device through the viewers' video decoder: the decode thread's joining of
// parameter sets and frames, the SPS size reader, libavcodec and the picture conversion, in
// Player's shape (pictures posted through the window gate) or Tilewall's (bounded queue, one
// packet per lock, pictures handed to a callback). The first byte picks the shape; the rest is a
// sequence of blocks (fuzzblocks.h).
//
// Setting up a decoder (its thread, libavcodec) costs far more than decoding a small input, so
// each shape's decoder serves a run of inputs and is made anew every kInputsPerDecoder: a
// stream's state carries from one input to the next within a run, as it does on a connection.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "fuzz/fuzzblocks.h"
#include "stream/decode.h"

namespace {

constexpr int kInputsPerDecoder = 256;

struct Shape {
    bool tilewall = false;
    std::unique_ptr<CVideoDecode> decoder;
    uint64_t queued = 0;  // blocks that will be handled
    int inputs = 0;

    CVideoDecode& Decoder() {
        if (decoder && ++inputs < kInputsPerDecoder) return *decoder;
        decoder.reset();
        VideoDecodeOptions options;
        if (tilewall) {
            options = GroupVideoOptions([](VideoFrame) {}, [](uint8_t) {});
            // Pictures at whatever pace they come: the throttle's clock would only skip the
            // conversion.
            options.throttleMasterMs = options.throttleSmallMs = 0;
        } else {
            options.post = [](uint32_t message, uintptr_t wParam, intptr_t) {
                if (message == WM_VIDEO_FRAME) TakeVideoFrame(wParam);
                return true;
            };
        }
        options.playerLog = false;
        decoder = std::make_unique<CVideoDecode>(options);
        if (tilewall) decoder->SetVideoOn(true);
        queued = 0;
        inputs = 0;
        return *decoder;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Shape shapes[2] = {Shape{false, nullptr}, Shape{true, nullptr}};
    if (size < 1) return 0;
    Shape& shape = shapes[data[0] & 1];
    CVideoDecode& decoder = shape.Decoder();
    for (const auto& block : fuzz::SplitBlocks(data + 1, size - 1)) {
        if (decoder.Push(block)) {
            ++shape.queued;
        } else {
            // A full bounded queue is emptied: what was in it is never handled.
            shape.queued = decoder.PacketsHandled();
        }
    }
    // Every block of this input is handled before the next input comes.
    while (decoder.IsRunning() && decoder.PacketsHandled() < shape.queued) std::this_thread::yield();
    return 0;
}
