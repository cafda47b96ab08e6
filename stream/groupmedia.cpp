/*
 * Connects the tile decoder to the stream client: decoded pictures and key-frame requests go to
 * the bound client, read atomically because the decode thread may call before Bind has stored it.
 * Stop only halts the decoder, and the destructor joins its thread.
 */
#include "stream/groupmedia.h"

CGroupMedia::CGroupMedia()
    : video_(GroupVideoOptions(
          [this](VideoFrame frame) {
              // Before Bind the picture is not handed on, so the record is deleted here and its
              // pixels are freed.
              if (CPlayerClient* client = client_.load()) client->OnVideoFrame(std::move(frame));
          },
          [this](uint8_t) {
              // Queued, not sent: this runs on the decode thread, which must not wait for a lock
              // that the thread calling Stop may hold.
              if (CPlayerClient* client = client_.load()) client->QueueKeyFrameRequest();
          })) {}

CGroupMedia::~CGroupMedia() {
    video_.Stop();
}

void CGroupMedia::Bind(CPlayerClient& client) {
    client_ = &client;
}

bool CGroupMedia::PushVideo(std::vector<uint8_t> block) {
    return video_.Push(std::move(block));
}

void CGroupMedia::Stop() {
    // Halt rather than Stop, so the calling thread never waits for the decode thread.
    video_.Halt();
}

void CGroupMedia::SetVideoOn(bool on) {
    video_.SetVideoOn(on);
}

void CGroupMedia::SetMaster(bool master) {
    video_.SetMaster(master);
}

StreamClientOptions GroupClientOptions(IStreamSink* sink) {
    StreamClientOptions options;
    options.sink = sink;
    options.media = std::make_unique<CGroupMedia>();
    options.thinMoves = false;
    options.measureDelay = false;
    options.audio = false;
    options.reconnectTries = 10;
    // 1, 2, 4, 8, then 10 s between tries: the ten tries span over a minute, so a device server
    // that restarts or a network that drops for a moment heals instead of using them all up.
    options.reconnectFirstDelayMs = 1000;
    options.reconnectMaxDelayMs = 10000;
    options.groupLogs = true;
    // A hidden tile asks for no stream at all; the master's bitrate depends on afterApp.
    options.startRequests = [](CPlayerClient& client, bool afterApp) {
        if (!client.IsVideoOn()) return;
        client.SendStartStream(client.streamFlag, true);
        client.SetVideoResolution();
        client.SetVideoQuality(!client.IsMaster() ? kTileSmallBitrate
                               : afterApp         ? kTileMasterBitrateAfterApp
                                                  : kTileMasterBitrate);
    };
    return options;
}
