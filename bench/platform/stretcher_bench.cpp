// The video path's scaler on its own: a decoded 720 x 1280 picture stretched onto the Player
// window's video rectangle at every paint, upright and turned a quarter (a landscape window on a
// portrait stream).

#include <benchmark/benchmark.h>

#include <cstdint>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/stretcher.h"

namespace {

// The stream's size, and the video rectangle of a portrait window on a 1080-row screen and of the
// landscape window.
constexpr int kFrameWidth = 720;
constexpr int kFrameHeight = 1280;

platform::Bitmap Frame() {
    platform::Bitmap frame(kFrameWidth, kFrameHeight, platform::PixelFormat::Bgrx32);
    auto* pixels = reinterpret_cast<std::uint32_t*>(frame.Bits());
    const int stride = frame.Stride() / 4;
    for (int y = 0; y < kFrameHeight; ++y)
        for (int x = 0; x < kFrameWidth; ++x)
            pixels[y * stride + x] = 0xFF000000u | std::uint32_t((x * 7 + y * 13) * 2654435761u >> 8);
    return frame;
}

void Stretch(benchmark::State& state, platform::QuarterTurn turn) {
    const platform::Bitmap frame = Frame();
    platform::Bitmap target(int(state.range(0)), int(state.range(1)), platform::PixelFormat::Bgrx32);
    platform::Stretcher stretcher;
    for (auto _ : state) {
        stretcher.Draw(frame, turn, target);
        benchmark::DoNotOptimize(target.Bits());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

void Upright(benchmark::State& state) {
    Stretch(state, platform::QuarterTurn::None);
}
void Turned(benchmark::State& state) {
    Stretch(state, platform::QuarterTurn::Cw270);
}

BENCHMARK(Upright)->Args({574, 1020})->Args({720, 1280})->Args({1080, 1920})->Unit(benchmark::kMicrosecond);
BENCHMARK(Turned)->Args({1020, 574})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

}  // namespace
