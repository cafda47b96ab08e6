#pragma once
// Player's media stage behind the client: the video decoder, whose pictures are posted to the
// main window, and the sound. The window supplies the post function (PostMessage to itself).

#include <memory>

#include "stream/audiodecode.h"
#include "stream/decode.h"
#include "stream/streammedia.h"

class CPlayerMedia : public IStreamMedia {
public:
    explicit CPlayerMedia(VideoDecodeOptions video);
    ~CPlayerMedia() override;

    bool PushVideo(std::vector<uint8_t> block) override;
    void DecodeAudio(const uint8_t* block, size_t length) override;
    void Stop() override;

    CVideoDecode& Video() { return video_; }
    CAudioDecode& Audio() { return audio_; }

private:
    CVideoDecode video_;
    CAudioDecode audio_;
};
