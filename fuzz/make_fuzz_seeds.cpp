// Writes real media samples as fuzz seeds: what the simulated device sends, made by libx264 and
// FFmpeg's AAC encoder, in the block form of fuzzblocks.h.
//     make_fuzz_seeds <seeds folder>   (writes <folder>/fuzz_video/* and <folder>/fuzz_audio/*)

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzzblocks.h"
#include "tests/peers/media/aacsource.h"
#include "tests/peers/media/h264source.h"

namespace {

// Opening with trunc replaces any earlier seed of the same name; the stream's state afterwards
// reports a failed open and a failed write alike, so one false covers both.
bool Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// One video seed file per entry. startCodes false makes every frame unit's body go in without its
// start code, and tilewall becomes the file's first byte, ahead of all blocks.
struct VideoSeed {
    const char* name;
    peers::H264Profile profile;
    int width, height;
    int pictures;
    bool startCodes;
    bool tilewall;
};

// One audio seed file per entry; frames is how many encoded bodies are appended as blocks.
struct AudioSeed {
    const char* name;
    int channels;
    int sampleRate;
    int frames;
};

}  // namespace

// Exits with 2 on a wrong argument count. It exits with 1 at the first encoder that fails to open
// or file that fails to write, and files written before that stay on disk.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seeds folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root(argv[1]);
    std::filesystem::create_directories(root / "fuzz_video");
    std::filesystem::create_directories(root / "fuzz_audio");

    // Small pictures keep each run short; a key frame every three pictures.
    const VideoSeed videos[] = {
        {"baseline", peers::H264Profile::Baseline, 64, 112, 5, true, false},
        {"baseline_no_start_codes", peers::H264Profile::Baseline, 64, 112, 5, false, false},
        {"main_tilewall", peers::H264Profile::Main, 96, 160, 4, true, true},
        {"high_cropped", peers::H264Profile::High, 90, 150, 4, true, false},
    };
    for (const VideoSeed& seed : videos) {
        peers::H264Config config;
        config.width = seed.width;
        config.height = seed.height;
        config.profile = seed.profile;
        config.keyInterval = 3;
        peers::H264Source source(config);
        if (!source.IsOpen()) {
            std::fprintf(stderr, "%s: %s\n", seed.name, source.Error().c_str());
            return 1;
        }
        // A video seed starts with one bare flag byte that has no length in front of it, then the
        // blocks; audio seeds below have no such byte.
        std::vector<uint8_t> bytes{static_cast<uint8_t>(seed.tilewall ? 1 : 0)};
        for (const peers::VideoUnit& unit : source.Frames(seed.pictures)) {
            // Units of kind 2 or more count as frames; only those can lose their start code, and
            // lower kinds always keep Body() as it is.
            const bool frame = unit.kind >= 2;
            // AppendBlock caps a body at 0xffff bytes, since the length prefix is two bytes.
            fuzz::AppendBlock(bytes, frame && !seed.startCodes ? unit.BodyWithoutStartCode() : unit.Body());
        }
        if (!Write(root / "fuzz_video" / seed.name, bytes)) return 1;
    }

    const AudioSeed audios[] = {
        {"stereo_44100", 2, 44100, 6},
        {"mono_48000", 1, 48000, 5},
        {"surround_48000", 6, 48000, 3},
    };
    for (const AudioSeed& seed : audios) {
        peers::AacConfig config;
        config.channels = seed.channels;
        config.sampleRate = seed.sampleRate;
        peers::AacSource source(config);
        if (!source.IsOpen()) {
            std::fprintf(stderr, "%s: %s\n", seed.name, source.Error().c_str());
            return 1;
        }
        std::vector<uint8_t> bytes;
        // Each call to NextBody gives the next encoded frame, so a seed holds `frames` consecutive
        // AAC bodies.
        for (int i = 0; i < seed.frames; ++i) fuzz::AppendBlock(bytes, source.NextBody());
        if (!Write(root / "fuzz_audio" / seed.name, bytes)) return 1;
    }
    return 0;
}
