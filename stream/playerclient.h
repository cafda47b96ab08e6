#pragma once
// One viewer's connection to one device stream server: handshake, login, heartbeat, dispatch of
// every received frame to the media stage and the status sink, and the user's input.
//
// Threads: everything that reads runs on the connector's loop thread. SendPacket and the input
// senders may run on any thread; they take only the connection mutex and, inside it, the
// bufferevent's own lock. The loop thread runs the client's callbacks without either lock held
// (the bufferevent calls back unlocked), so it may wait for other threads (decoder joins, a
// synchronous sink) while they write.
//
// Player and Tilewall use this one class; what differs between them is in StreamClientOptions.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "stream/closecode.h"
#include "stream/decode.h"
#include "stream/protocol.h"
#include "stream/streammedia.h"
#include "stream/streamsink.h"

struct bufferevent;

enum TOUCH_TYPE : int { TOUCH_DOWN = 0, TOUCH_UP = 1, TOUCH_MOVE = 2 };

// Bitrates (kbit/s) Tilewall asks for: the master tile, the master after an app start, a small tile.
constexpr int kTileMasterBitrate = 2048;
constexpr int kTileMasterBitrateAfterApp = 1024;
constexpr int kTileSmallBitrate = 256;

class CPlayerClient;

struct StreamClientOptions {
    IStreamSink* sink = nullptr;  // not owned; outlives the client
    std::unique_ptr<IStreamMedia> media;
    // Player sends at most one move per 20 ms (process-wide); Tilewall sends every move.
    bool thinMoves = true;
    // Player answers a heartbeat echo with the measured delay and logs it; Tilewall reports "1##1".
    bool measureDelay = true;
    // Player plays audio; Tilewall reads audio frames and drops them.
    bool audio = true;
    // Tilewall's small tiles reconnect after a lost connection this many times in the client's
    // life; 0 never reconnects (Player, the master tile).
    int reconnectTries = 0;
    // The ends after which the device may come back: the server hung up, the device dropped its
    // stream, or its user logged in elsewhere. Other codes are for good.
    std::vector<int> reconnectCodes = {CLOSE_END_OF_STREAM,
                                       MakeCloseCode(CLOSE_PLAY, kPlayReasonDeviceDropped),
                                       MakeCloseCode(CLOSE_PLAY, kPlayReasonLoggedInElsewhere)};
    // Wait before each reconnect: the first delay, doubled per try up to the longest. A server
    // that is away for a moment must not see all tries within milliseconds. 0 reconnects at once.
    // The waits count the tries since the device last streamed (a picture came on a connection),
    // so a drop an hour after the last one waits the first delay again. They run on the platform
    // clock.
    int reconnectFirstDelayMs = 0;
    int reconnectMaxDelayMs = 0;
    // What to ask for once logged in (afterApp: after a StartAppResult with code 0). Unset sends
    // StartStream with the stream flag; Player sends that and then a quality the user chose before
    // anything could be sent; Tilewall asks for its tile video here.
    std::function<void(CPlayerClient&, bool afterApp)> startRequests;
    // Tilewall's log texts for connect, send failures and socket errors.
    bool groupLogs = false;
};

class CPlayerClient {
public:
    explicit CPlayerClient(StreamClientOptions options = {});
    ~CPlayerClient();
    CPlayerClient(const CPlayerClient&) = delete;
    CPlayerClient& operator=(const CPlayerClient&) = delete;

    // Connector side, loop thread.
    void OnEvent(short events);
    bool OnRead();
    void HandlePacket(uint8_t type, uint8_t subtype, uint32_t length);

    // Any thread. Frames the body and writes header and body as one block. False when there is
    // no connection, the login has not gone out on it yet, the client is closed, or the write
    // failed.
    bool SendPacket(uint8_t type, uint8_t subtype, const void* body, uint32_t length);

    void SendLogin();
    void SendHeartbeat();
    void SendStartStream(bool flag, bool videoOn = true);
    void RequestKeyFrame(uint8_t value);
    void ControlKey(int key, bool down);
    void ControlTouch(int count, int action, const int* xs, const int* ys, const int* auxs);
    // Player's quality choice: SetVideoQuality with the level and the bitrate, frame rate and
    // parameter the viewer sends with every level. False when it was not written.
    bool SetQualityLevel(uint8_t level, int32_t bitrate, int32_t frameRate, int32_t param);
    // ClipboardText: the text for the device's clipboard. False when it was not written.
    bool SendClipboard(const std::string& text);

    // Ends the connection once and reports the code to the sink. The destructor's own close is
    // the only one that reports nothing. A closed client drops every write (logged once) until a
    // reconnect gives it a new connection.
    void Close(int code);

    // --- Tilewall (GroupClientOptions) -------------------------------------------------------
    // Stores host and port and queues the client on the connector.
    bool Connect(const std::string& toHost, uint16_t toPort);
    // UI thread: the tile is shown (true) or hidden (false). Switches the decoder at once; a
    // change asks the device for the stream (StartStream 1, resolution, quality) or stops it
    // (StartStream 0). Without a connection the requests are dropped and the login asks for
    // video only while it is on. Starts on; call it once when binding the tile.
    void SetVideoEnabled(bool on);
    bool IsVideoOn() const { return videoOn.load(); }
    // Before Connect: the master tile never reconnects and gets pictures every 66 ms.
    void SetMaster(bool on);
    bool IsMaster() const { return master.load(); }
    // SetVideoQuality (level 255, the bitrate, frame rate 0, param 100).
    void SetVideoQuality(int bitrate);
    // SetVideoResolution (mode 2, 576 x 1024).
    void SetVideoResolution();
    // Decode thread: keeps the newest picture, freeing one not yet taken. A closed client keeps
    // none: closing frees the picture not yet taken, and one that comes while closed is freed.
    void OnVideoFrame(VideoFrame frame);
    // UI thread: the newest picture, leaving the slot empty; null when none came since.
    VideoFrame TakeFrame();
    // Any thread: has the loop thread send KeyFrameRequest 0 (the decoder's resynchronisation).
    void QueueKeyFrameRequest();

    static void HeartbeatTimerCallback(int socket, short events, void* client);
    static void ReconnectTimerCallback(int socket, short events, void* client);

    // The connector stores the bufferevent once the connect has started, and takes it back when
    // the client is withdrawn. Guarded: senders on other threads read it.
    void SetBev(bufferevent* bev);
    bufferevent* TakeBev();
    bool HasBev();
    // Bytes written to the connection that wait for the loop thread to send them; 0 without one.
    size_t QueuedBytes();

    bool IsReady() const { return ready.load(); }
    bool IsClosed() const { return closed.load(); }
    int LastCode() const { return lastCode.load(); }
    int ReconnectTriesLeft() const { return reconnectTries.load(); }
    const StreamClientOptions& Options() const { return options_; }

    // Owner's configuration, set before the client is handed to the connector.
    // What the reader waits for next; loop thread only. Each connection starts with the server's
    // hello ask and hello test, which a direct connection skips; then headers and bodies alternate.
    enum ReadState : int { kReadHelloAsk = 0, kReadHelloTest = 1, kReadHeader = 2, kReadBody = 3 };
    int state = kReadHelloAsk;
    uint16_t port = 0;
    std::string host;
    std::atomic<uint32_t> timerId{0};  // set on the loop thread, taken by whichever Close runs
    std::string userId;
    std::string padCode;
    std::string sessionId;
    std::string appName;
    bool streamFlag = false;
    bool directMode = false;  // set through SetDirectMode, which also starts at the header

    void SetDirectMode(bool on) {
        directMode = on;
        state = on ? kReadHeader : kReadHelloAsk;
    }

    // The last frame header read.
    proto::FrameHeader header;

private:
    void CloseInternal(int code, bool report);
    bool WriteRaw(const void* data, size_t length);
    // With bevMutex_ held and a connection: writes one framed message, at once when it can.
    // 0 on success, as bufferevent_write.
    int WriteFramed(const uint8_t* data, size_t length);
    // Frames and writes one message; only a login may go out before the login has.
    bool Write(uint8_t type, uint8_t subtype, const void* body, uint32_t length, bool login);
    bool ReadExact(void* out, size_t length);
    void DelayStep();
    void RequestStart(bool afterApp);
    bool TryReconnect(int code);
    void DropBody(uint32_t length);
    template <class Table>
    const Table* VerifiedTable();

    StreamClientOptions options_;
    std::atomic<bool> ready{false};
    std::atomic<bool> closed{false};
    std::atomic<bool> master{false};
    std::atomic<bool> videoOn{true};
    std::atomic<bool> dropLogged_{false};  // a closed client's dropped writes were logged

    std::mutex frameMutex_;  // guards frame_
    VideoFrame frame_;

    // Serialises queued loop work against destruction: none is queued once the client is going.
    std::mutex loopWorkMutex_;
    bool going_ = false;
    std::atomic<int> lastCode{0};
    std::atomic<int> reconnectTries{0};
    // Reconnects since a connection last brought a picture: how long the next one waits. Loop
    // thread only.
    int triesSinceStreamed_ = 0;
    // The pending reconnect's once-timer; freed by the next reconnect or the destructor.
    std::atomic<uint32_t> reconnectTimer_{0};

    std::mutex bevMutex_;  // guards bev_, framed_ and sendBuffer_
    bufferevent* bev_ = nullptr;
    bool framed_ = false;  // the login went out on this connection: frames may follow
    std::vector<uint8_t> sendBuffer_;
    std::vector<uint8_t> readBuffer_;  // loop thread only
};
