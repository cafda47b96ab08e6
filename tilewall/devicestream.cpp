/*
 * Builds one tile's stream client with video only and the group sink, and keeps the newest decoded
 * picture in a one-picture slot. It also sends the start, resolution and quality requests. The
 * Media decoder belongs to the client but is reached through media_, and its callbacks run on the
 * decode thread and call back into this stream. Requests go out when the video is switched on, and
 * again through the client's startRequests hook.
 */
#include "tilewall/devicestream.h"

#include <flatbuffers/flatbuffers.h>

#include <cstdlib>

#include "stream/protocol_generated.h"
#include "stream/streammedia.h"
#include "stream/tcpconnect.h"
#include "stream/windowsink.h"
#include "tilewall/application.h"

namespace {

constexpr uint8_t kQualityLevelByBitrate = 255;  // the level field gives way to the bitrate
constexpr int kQualityParam = 100;
constexpr int kResolutionMode = 2;

// Every client reports to the group window; the sink outlives them all.
IStreamSink& GroupSink() {
    // A function-local static shared by every client: the handle is read through the lambda rather
    // than fixed when the sink is made.
    static CSentSink sink([] { return MainWindowHandle(); });
    return sink;
}

}  // namespace

void FreeVideoData::operator()(VIDEO_DATA* frame) const {
    // The pixels are malloc'ed, so they go with free; the record itself goes with delete.
    std::free(frame->data);
    delete frame;
}

// The decoder behind the client: video only; the audio the device still sends is dropped.
class CDeviceStream::Media : public IStreamMedia {
public:
    explicit Media(CDeviceStream& stream)
        : video_(GroupVideoOptions([&stream](VIDEO_DATA* frame) { stream.OnVideoFrame(frame); },
                                   [&stream](uint8_t value) { stream.Client().RequestKeyFrame(value); })) {}

    bool PushVideo(std::vector<uint8_t> block) override { return video_.Push(std::move(block)); }
    void DecodeAudio(const uint8_t*, size_t) override {}
    void Stop() override { video_.Stop(); }

    CVideoDecode& Video() { return video_; }

private:
    CVideoDecode video_;
};

CDeviceStream::CDeviceStream() {
    StreamClientOptions options;
    options.sink = &GroupSink();
    // The raw pointer is taken before ownership moves into the options and then into the client.
    auto media = std::make_unique<Media>(*this);
    media_ = media.get();
    options.media = std::move(media);
    options.thinMoves = false;
    options.measureDelay = false;
    options.audio = false;
    options.reconnectTries = kReconnectTries;
    options.startRequests = [this](CPlayerClient&, bool afterApp) { SendStartRequests(afterApp); };
    options.groupLogs = true;
    client_ = std::make_unique<CPlayerClient>(std::move(options));
    client_->appName.clear();
    client_->directMode = false;
    client_->streamFlag = false;
    // The decoder's flag starts on, matching videoOn_'s initial true.
    media_->Video().SetVideoOn(true);
}

CDeviceStream::~CDeviceStream() {
    // The decode thread calls back into the client (key-frame requests) and the slot: it ends
    // first, then the client leaves the connector, and only then the slot goes.
    media_->Stop();
    client_.reset();
}

void CDeviceStream::SetMaster() {
    client_->master = true;
    media_->Video().SetMaster(true);
}

bool CDeviceStream::Connect(const std::string& host, uint16_t port) {
    client_->host = host;
    client_->port = port;
    return CTcpConnect::Instance().Connect(client_.get());
}

void CDeviceStream::SetVideoEnabled(bool on) {
    media_->Video().SetVideoOn(on);
    // exchange returns the old value. When nothing changes, only the decoder flag is set and no
    // request is sent, so a second SetVideoEnabled(false) sends no stop.
    if (videoOn_.exchange(on) == on) return;
    if (on) {
        client_->SendStartStream(client_->streamFlag, true);
        SetVideoResolution();
        SetVideoQuality(IsMaster() ? kMasterBitrate : kSmallBitrate);
    } else {
        client_->SendStartStream(client_->streamFlag, false);
    }
}

void CDeviceStream::SendStartRequests(bool afterApp) {
    // A hidden tile asks for nothing at login; its first SetVideoEnabled(true) sends these
    // requests instead.
    if (!videoOn_) return;
    client_->SendStartStream(client_->streamFlag, true);
    SetVideoResolution();
    // A small tile always asks for 256. The master asks for 1024 when afterApp is set and 2048
    // otherwise.
    SetVideoQuality(!IsMaster() ? kSmallBitrate : afterApp ? kMasterBitrateAfterApp : kMasterBitrate);
}

void CDeviceStream::SetVideoResolution() {
    flatbuffers::FlatBufferBuilder builder;
    proto::SetVideoResolutionBuilder resolution(builder);
    resolution.add_mode(kResolutionMode);
    resolution.add_width(kVideoWidth);
    resolution.add_height(kVideoHeight);
    builder.Finish(resolution.Finish());
    client_->SendPacket(proto::kTypeControl, proto::kSetVideoResolution, builder.GetBufferPointer(),
                        builder.GetSize());
}

void CDeviceStream::SetVideoQuality(int bitrate) {
    flatbuffers::FlatBufferBuilder builder;
    // Fields equal to their defaults, such as a zero, are still written into the buffer.
    builder.ForceDefaults(true);
    proto::SetVideoQualityBuilder quality(builder);
    quality.add_level(kQualityLevelByBitrate);
    quality.add_bitrate(bitrate);
    quality.add_frameRate(0);
    quality.add_param(kQualityParam);
    builder.Finish(quality.Finish());
    client_->SendPacket(proto::kTypeControl, proto::kSetVideoQuality, builder.GetBufferPointer(),
                        builder.GetSize());
}

VideoFrame CDeviceStream::TakeFrame() {
    std::lock_guard<std::mutex> lock(frameMutex_);
    // Moving out leaves newest_ null, so each picture is taken at most once, and a second call
    // before a new frame returns null.
    return std::move(newest_);
}

void CDeviceStream::OnVideoFrame(VIDEO_DATA* frame) {
    VideoFrame taken(frame);
    std::lock_guard<std::mutex> lock(frameMutex_);
    // The older picture is freed while the lock is held, so TakeFrame never sees a freed one.
    newest_ = std::move(taken);  // an older picture nobody took is freed here
}

void CDeviceStream::SendKey(int key) {
    // A press and then a release, so the device sees one whole key.
    client_->ControlKey(key, true);
    client_->ControlKey(key, false);
}
