#include "stream/playermedia.h"

CPlayerMedia::CPlayerMedia(VideoDecodeOptions video) : video_(std::move(video)) {}

CPlayerMedia::~CPlayerMedia() {
    Stop();
}

bool CPlayerMedia::PushVideo(std::vector<uint8_t> block) {
    return video_.Push(std::move(block));
}

void CPlayerMedia::DecodeAudio(const uint8_t* block, size_t length) {
    audio_.Decode(block, length);
}

void CPlayerMedia::Stop() {
    // Audio first, then video, as the client's close always did.
    audio_.Stop();
    video_.Stop();
}
