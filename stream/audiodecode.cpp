#include "stream/audiodecode.h"

#include <neaacdec.h>

#include "stream/log.h"
#include "stream/protocol.h"

namespace {
NeAACDecHandle Handle(void* decoder) {
    return static_cast<NeAACDecHandle>(decoder);
}

// The output's six channels (wave-out's and SDL's 5.1 order): front left, front right, centre,
// low frequency, surround left, surround right. AAC carries them centre first.
constexpr int kSurroundChannels = 6;

// The output channel of a speaker position FAAD2 reports; -1 when 5.1 has no place for it.
int SurroundSlot(unsigned char position) {
    switch (position) {
        case FRONT_CHANNEL_LEFT:
            return 0;
        case FRONT_CHANNEL_RIGHT:
            return 1;
        case FRONT_CHANNEL_CENTER:
            return 2;
        case LFE_CHANNEL:
            return 3;
        case SIDE_CHANNEL_LEFT:
        case BACK_CHANNEL_LEFT:
            return 4;
        case SIDE_CHANNEL_RIGHT:
        case BACK_CHANNEL_RIGHT:
            return 5;
        default:
            return -1;
    }
}

// Puts six decoded channels in the output's order, as FAAD2's positions say. False (the samples
// stay as they are) when the positions are not the six speakers of 5.1.
bool ToOutputOrder(const NeAACDecFrameInfo& info, const int16_t* in, std::vector<int16_t>& out) {
    if (info.channels != kSurroundChannels) return false;
    int slotOf[kSurroundChannels];
    bool taken[kSurroundChannels] = {};
    for (int ch = 0; ch < kSurroundChannels; ++ch) {
        const int slot = SurroundSlot(info.channel_position[ch]);
        if (slot < 0 || taken[slot]) return false;
        taken[slot] = true;
        slotOf[ch] = slot;
    }
    const size_t frames = info.samples / kSurroundChannels;
    out.resize(frames * kSurroundChannels);
    for (size_t f = 0; f < frames; ++f) {
        const int16_t* from = in + f * kSurroundChannels;
        int16_t* to = out.data() + f * kSurroundChannels;
        for (int ch = 0; ch < kSurroundChannels; ++ch) to[slotOf[ch]] = from[ch];
    }
    return true;
}
}  // namespace

CAudioDecode::CAudioDecode() {
    decoder_ = NeAACDecOpen();
    if (!decoder_) {
        LOG_ERROR("open faad decoder failed.");
        return;
    }
    NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(Handle(decoder_));
    if (!config) {
        LOG_ERROR("NeAACDecGetCurrentConfiguration failed.");
        return;
    }
    config->dontUpSampleImplicitSBR = 1;
    NeAACDecSetConfiguration(Handle(decoder_), config);
}

CAudioDecode::~CAudioDecode() {
    LOG_INFO("CAudioDecode::~CAudioDecode()------");
    Stop();
}

void CAudioDecode::Decode(const uint8_t* block, size_t length) {
    std::lock_guard lock(mutex_);
    if (stopped_ || !block || length < 2 || block[0] != proto::kAudioAac || !decoder_) return;
    // FAAD2 takes the data as non-const but does not write it.
    auto* data = const_cast<unsigned char*>(block + 1);
    const unsigned long size = static_cast<unsigned long>(length - 1);
    if (!initialized_) {
        unsigned long rate = 0;
        unsigned char channels = 0;
        const long result = NeAACDecInit(Handle(decoder_), data, size, &rate, &channels);
        if (result < 0 || rate == 0 || channels == 0) {
            // Nothing is opened on a frame that could not be read; the next frame tries again.
            LOG_ERROR("init audio decoder failed : %ld, retry with the next frame.", result);
            return;
        }
        LOG_INFO("frame get current audio samplerate : %d, channels : %d", static_cast<int>(rate),
                 static_cast<int>(channels));
        player_.SetFormat(channels, static_cast<int>(rate));
        player_.Open();
        initialized_ = true;
    }
    NeAACDecFrameInfo info{};
    void* pcm = NeAACDecDecode(Handle(decoder_), &info, data, size);
    if (!pcm || info.error) {
        LOG_ERROR("decoder audio failed : %s", NeAACDecGetErrorMessage(info.error));
        return;
    }
    if (!info.samples) return;
    // FAAD2's sample count covers every channel: the bytes are samples * 2 at 16 bits.
    if (ToOutputOrder(info, static_cast<const int16_t*>(pcm), reordered_)) {
        QueuePcm(reinterpret_cast<const uint8_t*>(reordered_.data()), reordered_.size() * 2);
    } else {
        QueuePcm(static_cast<const uint8_t*>(pcm), static_cast<size_t>(info.samples) * 2);
    }
}

void CAudioDecode::QueuePcm(const uint8_t* pcm, size_t bytes) {
    if (frameInPair_ == 0) {
        firstOfPair_.assign(pcm, pcm + bytes);
        frameInPair_ = 1;
        return;
    }
    // The block holds exactly the two frames, whatever their channels: a mono pair plays whole and
    // a six-channel pair does not overflow.
    std::vector<uint8_t> block;
    block.reserve(firstOfPair_.size() + bytes);
    block.insert(block.end(), firstOfPair_.begin(), firstOfPair_.end());
    block.insert(block.end(), pcm, pcm + bytes);
    firstOfPair_.clear();
    frameInPair_ = 0;
    if (!block.empty()) player_.Queue(std::move(block));
}

void CAudioDecode::Stop() {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    // Always: the open may still be on its way to the audio thread, and the device must not be
    // left open behind it.
    player_.Close();
    if (decoder_) {
        NeAACDecClose(Handle(decoder_));
        decoder_ = nullptr;
    }
}
