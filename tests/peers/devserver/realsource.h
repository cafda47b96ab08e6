#pragma once
// Real media for the simulated device: H.264 from libx264 (numbered moving pictures) and ADTS AAC
// from FFmpeg's encoder (a tone), made while streaming. A resolution request re-creates the
// encoder at the new size, starting with a key frame.

#include <memory>
#include <optional>

#include "mediasource.h"
#include "tests/peers/media/aacsource.h"
#include "tests/peers/media/h264source.h"

namespace devserver {

std::unique_ptr<IMediaSource> MakeRealSource(const peers::H264Config& video = {},
                                             std::optional<peers::AacConfig> audio = peers::AacConfig{});

}  // namespace devserver
