#include "stream/playermedia.h"

CPlayerMedia::CPlayerMedia(VideoDecodeOptions video) : video_(std::move(video)) {}

CPlayerMedia::~CPlayerMedia() {
    Stop();
}

bool CPlayerMedia::PushVideo(std::vector<uint8_t> block) {
    return video_.Push(std::move(block));
}

void CPlayerMedia::DecodeAudio(const uint8_t*, size_t) {}

void CPlayerMedia::Stop() {
    video_.Stop();
}
