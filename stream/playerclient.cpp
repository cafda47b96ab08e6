#include "stream/playerclient.h"

#include <algorithm>

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <flatbuffers/flatbuffers.h>
#include <sys/socket.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/clock.h"
#include "stream/closecode.h"
#include "stream/log.h"
#include "stream/protocol_generated.h"
#include "stream/streamkey.h"
#include "stream/tcpconnect.h"

namespace {

// Moves closer together than this are dropped: the device cannot use more, and a dragging mouse
// would otherwise flood the connection.
constexpr int64_t kMoveIntervalMs = 20;
constexpr int kHeartbeatSeconds = 1;

// The last move sent by any client of the process.
std::atomic<int64_t> g_lastMoveMs{0};

const char* Text(const flatbuffers::String* text) {
    return text != nullptr ? text->c_str() : "";
}

// Finishes a message whose root table is built and sends it as one packet.
template <class Root>
bool SendTable(CPlayerClient& client, uint8_t type, uint8_t subtype, flatbuffers::FlatBufferBuilder& builder,
               flatbuffers::Offset<Root> root) {
    builder.Finish(root);
    return client.SendPacket(type, subtype, builder.GetBufferPointer(), builder.GetSize());
}

}  // namespace

CPlayerClient::CPlayerClient(StreamClientOptions options) : options_(std::move(options)) {
    reconnectTries = options_.reconnectTries;
    if (options_.media) options_.media->Bind(*this);
}

CPlayerClient::~CPlayerClient() {
    {
        // The decode thread may still ask for a key frame; from here on that asks nobody.
        std::lock_guard<std::mutex> lock(loopWorkMutex_);
        going_ = true;
    }
    CloseInternal(0, false);
    // A waiting reconnect is called off (a running one is waited for; its connect is withdrawn
    // below).
    CTcpConnect::Instance().RemoveTimer(reconnectTimer_.exchange(0));
    // After this no callback, queued connect (a reconnect) or queued request of the loop reaches
    // the client.
    CTcpConnect::Instance().Withdraw(this);
    // A reconnect the loop thread was setting up as this began may have set its wait after the
    // removal above; the withdrawal waited for it to finish. Its timer goes too, and a connect its
    // callback queued meanwhile is withdrawn again.
    if (const uint32_t late = reconnectTimer_.exchange(0)) {
        CTcpConnect::Instance().RemoveTimer(late);
        CTcpConnect::Instance().Withdraw(this);
    }
    if (!options_.groupLogs) LOG_INFO("CPlayerClient::~CPlayerClient()------");
    // Waits for the decode thread, which may still hand a picture to the slot.
    options_.media.reset();
}

void CPlayerClient::SetBev(bufferevent* bev) {
    std::lock_guard<std::mutex> lock(bevMutex_);
    bev_ = bev;
    framed_ = false;
}

bufferevent* CPlayerClient::TakeBev() {
    std::lock_guard<std::mutex> lock(bevMutex_);
    bufferevent* bev = bev_;
    bev_ = nullptr;
    return bev;
}

bool CPlayerClient::HasBev() {
    std::lock_guard<std::mutex> lock(bevMutex_);
    return bev_ != nullptr;
}

size_t CPlayerClient::QueuedBytes() {
    std::lock_guard<std::mutex> lock(bevMutex_);
    if (bev_ == nullptr) return 0;
    bufferevent_lock(bev_);
    const size_t bytes = evbuffer_get_length(bufferevent_get_output(bev_));
    bufferevent_unlock(bev_);
    return bytes;
}

bool CPlayerClient::WriteRaw(const void* data, size_t length) {
    std::lock_guard<std::mutex> lock(bevMutex_);
    return bev_ != nullptr && bufferevent_write(bev_, data, length) == 0;
}

// Removes exactly `length` bytes from the input; the caller has checked that they are there.
bool CPlayerClient::ReadExact(void* out, size_t length) {
    std::lock_guard<std::mutex> lock(bevMutex_);
    if (bev_ == nullptr) return false;
    return evbuffer_remove(bufferevent_get_input(bev_), out, length) == static_cast<int>(length);
}

void CPlayerClient::DropBody(uint32_t length) {
    std::lock_guard<std::mutex> lock(bevMutex_);
    if (bev_ != nullptr) evbuffer_drain(bufferevent_get_input(bev_), length);
}

void CPlayerClient::OnEvent(short events) {
    if (closed || !HasBev()) return;
    if (events & BEV_EVENT_CONNECTED) {
        int64_t now = platform::SteadyMs();
        state = directMode ? kReadHeader : kReadHelloAsk;  // a reconnected client starts its handshake again
        LOG_INFO("padcode=%s, connect server:%s:%d, success!", padCode.c_str(), host.c_str(), port);
        if (options_.sink) options_.sink->OnConnected(*this);
        if (directMode) {
            flatbuffers::FlatBufferBuilder builder;
            auto user = builder.CreateString(padCode);
            proto::LoginRequestBuilder login(builder);
            login.add_userId(user);
            builder.Finish(login.Finish());
            Write(proto::kTypeSession, proto::kLoginRequest, builder.GetBufferPointer(), builder.GetSize(),
                  true);
        } else {
            auto hello = proto::BuildHello(static_cast<int64_t>(platform::WallTime()), now);
            int result = WriteRaw(hello.data(), hello.size()) ? 0 : -1;
            if (options_.groupLogs)
                LOG_INFO("padcode=%s, send hello:%d, current stap:%d", padCode.c_str(), result, state);
            else
                LOG_INFO("padcode=%s, send hello:%d", padCode.c_str(), result);
        }
    } else if (events & (BEV_EVENT_EOF | BEV_EVENT_ERROR)) {
        if (options_.groupLogs) {
            int error = EVUTIL_SOCKET_ERROR();
            LOG_ERROR((events & BEV_EVENT_EOF) ? "padcode=%s, BEV_EVENT_EOF:%d %s"
                                               : "padcode=%s, BEV_EVENT_ERROR:%d %s",
                      padCode.c_str(), error, evutil_socket_error_to_string(error));
        }
        Close(CLOSE_END_OF_STREAM);
    } else if (events & BEV_EVENT_TIMEOUT) {
        Close(CLOSE_TIMEOUT);
    }
}

bool CPlayerClient::OnRead() {
    if (closed) return false;
    size_t available;
    {
        std::lock_guard<std::mutex> lock(bevMutex_);
        if (bev_ == nullptr) return false;
        available = evbuffer_get_length(bufferevent_get_input(bev_));
    }
    switch (state) {
        case kReadHelloAsk: {
            if (available < proto::kHelloAskSize) return false;
            readBuffer_.resize(proto::kHelloAskSize);
            if (!ReadExact(readBuffer_.data(), proto::kHelloAskSize)) {
                LOG_ERROR("padcode=%s, recv hello ask error!", padCode.c_str());
                Close(CLOSE_READ_ERROR);
                return false;
            }
            if (proto::GetLE32(readBuffer_.data()) != 0) {
                LOG_INFO("padcode=%s, hello ask code is error!", padCode.c_str());
                Close(CLOSE_READ_ERROR);
                return false;
            }
            uint8_t answer[proto::kHelloAnswerSize];
            if (!CStreamKey::Instance().EncryptChallenge(readBuffer_.data() + 4, answer)) {
                LOG_INFO("padcode=%s, hello ask encrypt error", padCode.c_str());
                Close(CLOSE_READ_ERROR);
                return false;
            }
            WriteRaw(answer, sizeof answer);
            state = kReadHelloTest;
            return true;
        }
        case kReadHelloTest: {
            if (available < proto::kHelloTestSize) return false;
            readBuffer_.resize(proto::kHelloTestSize);
            if (!ReadExact(readBuffer_.data(), proto::kHelloTestSize)) {
                LOG_ERROR("padcode=%s, recv hello test error!", padCode.c_str());
                Close(CLOSE_READ_ERROR);
                return false;
            }
            if (proto::GetLE32(readBuffer_.data()) != 0) {
                LOG_INFO("padcode=%s, hello test code is error", padCode.c_str());
                Close(CLOSE_READ_ERROR);
                return false;
            }
            state = kReadHeader;
            uint8_t tick[proto::kTickSize];
            proto::PutLE64(tick, static_cast<uint64_t>(platform::SteadyMs()));
            WriteRaw(tick, sizeof tick);
            timerId = CTcpConnect::Instance().AddTimer(kHeartbeatSeconds,
                                                       &CPlayerClient::HeartbeatTimerCallback, this, false);
            // The owner may have closed the client meanwhile without seeing the new timer; one of
            // the two takes the id and removes it, so no timer outlives the client.
            if (closed) CTcpConnect::Instance().RemoveTimer(timerId.exchange(0));
            SendLogin();
            SendHeartbeat();
            return true;
        }
        case kReadHeader: {
            if (available < proto::kHeaderSize) return false;
            uint8_t bytes[proto::kHeaderSize];
            if (!ReadExact(bytes, sizeof bytes)) {
                LOG_ERROR("padcode=%s, recv header error!", padCode.c_str());
                Close(CLOSE_READ_ERROR);
                return true;
            }
            header = proto::ReadHeader(bytes);
            available -= proto::kHeaderSize;
            // Refuse a length the type can never need before waiting for (and buffering) it.
            if (header.length > proto::MaxBodyLength(header.type, header.subtype)) {
                LOG_ERROR("padcode=%s, body too long, type:%d, subtype:%d, len:%u", padCode.c_str(),
                          header.type, header.subtype, header.length);
                Close(CLOSE_READ_ERROR);
                return true;
            }
            state = kReadBody;
            [[fallthrough]];
        }
        case kReadBody: {
            if (available < header.length) return false;
            if (header.type != proto::kTypeMedia) {
                readBuffer_.resize(header.length);
                if (header.length > 0 && !ReadExact(readBuffer_.data(), header.length)) {
                    LOG_ERROR("padcode=%s, recv data error!", padCode.c_str());
                    Close(CLOSE_READ_ERROR);
                    return true;
                }
            }
            HandlePacket(header.type, header.subtype, header.length);
            state = kReadHeader;
            return true;
        }
        default:
            return false;
    }
}

template <class Table>
const Table* CPlayerClient::VerifiedTable() {
    flatbuffers::Verifier verifier(readBuffer_.data(), readBuffer_.size());
    if (readBuffer_.size() < sizeof(flatbuffers::uoffset_t) || !verifier.VerifyBuffer<Table>(nullptr)) {
        LOG_ERROR("padcode=%s, bad table, type:%d, subtype:%d, len:%u", padCode.c_str(), header.type,
                  header.subtype, header.length);
        Close(CLOSE_READ_ERROR);
        return nullptr;
    }
    return flatbuffers::GetRoot<Table>(readBuffer_.data());
}

void CPlayerClient::HandlePacket(uint8_t type, uint8_t subtype, uint32_t length) {
    if (type == proto::kTypeMedia) {
        // A media body is a kind byte and data; anything shorter carries nothing to decode.
        if (length < 2 || subtype > proto::kVideoPacket ||
            (subtype == proto::kAudioFrame && !options_.audio)) {
            DropBody(length);
            return;
        }
        std::vector<uint8_t> block(length);
        if (!ReadExact(block.data(), length)) {
            LOG_ERROR(subtype == proto::kAudioFrame ? "recv AUDIO data error!" : "recv VIDEO data error!");
            Close(CLOSE_READ_ERROR);
            return;
        }
        if (subtype == proto::kVideoPacket) triesSinceStreamed_ = 0;
        if (subtype == proto::kAudioFrame) {
            if (options_.media) options_.media->DecodeAudio(block.data(), block.size());
        } else if (options_.media && !options_.media->PushVideo(std::move(block))) {
            // The decoder dropped what it had queued and waits for a key frame; ask for one.
            RequestKeyFrame(0);
        }
        return;
    }

    switch (type) {
        case proto::kTypeSession:
            if (subtype == proto::kLoginAck || subtype == proto::kLoginAckAlt) {
                if (!appName.empty()) {
                    flatbuffers::FlatBufferBuilder builder;
                    auto app = builder.CreateString(appName);
                    proto::StartAppBuilder start(builder);
                    start.add_app(app);
                    SendTable(*this, proto::kTypeControl, proto::kStartApp, builder, start.Finish());
                } else {
                    RequestStart(false);
                }
            } else if (subtype >= proto::kShakeKickFirst && subtype <= proto::kShakeKickLast) {
                if (const auto* kick = VerifiedTable<proto::ShakeKick>()) {
                    if (!options_.groupLogs) LOG_INFO("ShakeKick, %d", kick->code());
                    Close(kick->code());
                }
            }
            break;
        case proto::kTypeControl:
            if (subtype == proto::kHeartbeat) {
                if (directMode)
                    SendPacket(type, subtype, readBuffer_.data(), length);
                else
                    DelayStep();
            } else if (subtype == proto::kDelayReport) {
                if (!directMode) DelayStep();
            } else if (subtype == proto::kStartAppResult) {
                if (const auto* result = VerifiedTable<proto::StartAppResult>()) {
                    LOG_INFO("start app result, code:%d, msg:%s, app:%s", result->code(), Text(result->msg()),
                             Text(result->app()));
                    if (result->code() != 0)
                        Close(result->code());
                    else
                        RequestStart(true);
                }
            } else if (subtype == proto::kQualityState) {
                if (const auto* quality = VerifiedTable<proto::QualityState>()) {
                    if (options_.sink)
                        options_.sink->OnQualityState(*this, quality->bitrate(), quality->level());
                }
            }
            break;
        case proto::kTypeStatus:
            if (subtype == proto::kScreenStatus) {
                if (const auto* screen = VerifiedTable<proto::ScreenStatus>()) {
                    if (options_.sink) options_.sink->OnScreenStatus(*this, screen->status());
                    if (!options_.groupLogs) LOG_INFO("screen status:%d", screen->status());
                }
            }
            break;
        default:
            break;
    }
}

void CPlayerClient::RequestStart(bool afterApp) {
    if (options_.startRequests)
        options_.startRequests(*this, afterApp);
    else
        SendStartStream(streamFlag);
    ready = true;
}

void CPlayerClient::DelayStep() {
    char report[64] = {};
    if (options_.measureDelay) {
        const auto* heartbeat = VerifiedTable<proto::Heartbeat>();
        if (heartbeat == nullptr) return;
        // An echo without its stamp carries nothing to measure.
        if (heartbeat->stamp() == nullptr) return;
        int64_t now = platform::SteadyMs();
        // The stamp is the device's text: the difference is taken around 64 bits, never past them.
        const int64_t stamp = strtoll(heartbeat->stamp()->c_str(), nullptr, 10);
        const int64_t delay = static_cast<int64_t>(static_cast<uint64_t>(now) - static_cast<uint64_t>(stamp));
        snprintf(report, sizeof report, "%d##%d", static_cast<int>(delay), 1);
        LOG_INFO("delay: %lld", static_cast<long long>(delay));
    } else {
        snprintf(report, sizeof report, "%d##%d", 1, 1);
    }
    flatbuffers::FlatBufferBuilder builder;
    auto text = builder.CreateString(report);
    proto::DelayReportBuilder delayReport(builder);
    delayReport.add_report(text);
    SendTable(*this, proto::kTypeControl, proto::kDelayReport, builder, delayReport.Finish());
}

bool CPlayerClient::SendPacket(uint8_t type, uint8_t subtype, const void* body, uint32_t length) {
    return Write(type, subtype, body, length, false);
}

bool CPlayerClient::Write(uint8_t type, uint8_t subtype, const void* body, uint32_t length, bool login) {
    std::lock_guard<std::mutex> lock(bevMutex_);
    if (closed) {
        // The connection is disabled and will never send again; appending to its buffer would
        // only pile up memory until the client is destroyed.
        if (!dropLogged_.exchange(true))
            LOG_ERROR("padcode=%s, connection closed, writes dropped: type:%d, subtype:%d, len:%d",
                      padCode.c_str(), type, subtype, static_cast<int>(length));
        return false;
    }
    int result = -1;
    // Until the login has gone out the server reads hello bytes, not frames: a frame written by
    // another thread meanwhile (a tile switched on as it connects) would break the handshake.
    const bool connected = bev_ != nullptr && (framed_ || login);
    if (connected) {
        sendBuffer_.resize(proto::kHeaderSize + length);
        proto::WriteHeader(sendBuffer_.data(), {type, subtype, length});
        if (length > 0) memcpy(sendBuffer_.data() + proto::kHeaderSize, body, length);
        result = WriteFramed(sendBuffer_.data(), sendBuffer_.size());
        if (login && result == 0) framed_ = true;
    }
    if (result != 0) {
        // Never the body: a login carries the session id.
        if (options_.groupLogs) {
            LOG_ERROR(!connected ? " padcode=%s, send packet error: type:%d, subtype:%d, len:%d"
                                 : "padcode=%s, send packet error: type:%d, subtype:%d, len:%d",
                      padCode.c_str(), type, subtype, static_cast<int>(length));
        } else {
            LOG_ERROR("send packet error, padcode=%s, type:%d, subtype:%d, len:%d", padCode.c_str(), type,
                      subtype, static_cast<int>(length));
        }
    }
    return result == 0;
}

int CPlayerClient::WriteFramed(const uint8_t* data, size_t length) {
    // One loop thread reads every device's video and would write another thread's frame only on
    // its next pass, behind whatever it is reading then; a group touch written that way reaches
    // the last of many devices late. So a frame from another thread (the user's input, a tile
    // shown or hidden) goes to the socket here, on that thread, when nothing of the connection
    // waits before it; what the socket does not take at once is queued behind, for the loop. The
    // bufferevent's lock, which the loop holds while it writes, keeps the order. The loop's own
    // frames go out on its pass as before: the requests of one step (the stream, its resolution
    // and quality after the login) reach the device together, and a step's state (ready) is set
    // before the device sees any of them.
    bufferevent_lock(bev_);
    evbuffer* output = bufferevent_get_output(bev_);
    size_t sent = 0;
    const evutil_socket_t fd = bufferevent_getfd(bev_);
    if (fd >= 0 && evbuffer_get_length(output) == 0 && (bufferevent_get_enabled(bev_) & EV_WRITE) &&
        !CTcpConnect::Instance().OnLoopThread()) {
        const ssize_t n = send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        // A failed send leaves the frame to the loop, which meets the same error and closes.
        if (n > 0) sent = size_t(n);
    }
    const int result = sent == length ? 0 : evbuffer_add(output, data + sent, length - sent);
    bufferevent_unlock(bev_);
    return result;
}

void CPlayerClient::RequestKeyFrame(uint8_t value) {
    flatbuffers::FlatBufferBuilder builder;
    proto::KeyFrameRequestBuilder request(builder);
    request.add_value(value);
    SendTable(*this, proto::kTypeControl, proto::kKeyFrameRequest, builder, request.Finish());
}

void CPlayerClient::QueueKeyFrameRequest() {
    std::lock_guard<std::mutex> lock(loopWorkMutex_);
    if (going_) return;
    CTcpConnect::Instance().RunOnLoop(this, [this] { RequestKeyFrame(0); });
}

bool CPlayerClient::Connect(const std::string& toHost, uint16_t toPort) {
    host = toHost;
    port = toPort;
    return CTcpConnect::Instance().Connect(this);
}

void CPlayerClient::SetMaster(bool on) {
    master = on;
    if (options_.media) options_.media->SetMaster(on);
}

void CPlayerClient::SetVideoEnabled(bool on) {
    if (options_.media) options_.media->SetVideoOn(on);
    if (videoOn.exchange(on) == on) return;
    if (on) {
        SendStartStream(streamFlag, true);
        SetVideoResolution();
        SetVideoQuality(master ? kTileMasterBitrate : kTileSmallBitrate);
    } else {
        SendStartStream(streamFlag, false);
    }
}

bool CPlayerClient::SetQualityLevel(uint8_t level, int32_t bitrate, int32_t frameRate, int32_t param) {
    flatbuffers::FlatBufferBuilder builder;
    return SendTable(*this, proto::kTypeControl, proto::kSetVideoQuality, builder,
                     proto::CreateSetVideoQuality(builder, level, bitrate, frameRate, param));
}

bool CPlayerClient::SendClipboard(const std::string& text) {
    flatbuffers::FlatBufferBuilder builder;
    return SendTable(*this, proto::kTypeInput, proto::kClipboardText, builder,
                     proto::CreateClipboardTextDirect(builder, text.c_str()));
}

void CPlayerClient::SetVideoQuality(int bitrate) {
    flatbuffers::FlatBufferBuilder builder;
    proto::SetVideoQualityBuilder quality(builder);
    quality.add_level(255);
    quality.add_bitrate(bitrate);
    quality.add_frameRate(0);
    quality.add_param(100);
    SendTable(*this, proto::kTypeControl, proto::kSetVideoQuality, builder, quality.Finish());
}

void CPlayerClient::SetVideoResolution() {
    flatbuffers::FlatBufferBuilder builder;
    proto::SetVideoResolutionBuilder resolution(builder);
    resolution.add_mode(2);
    resolution.add_width(576);
    resolution.add_height(1024);
    SendTable(*this, proto::kTypeControl, proto::kSetVideoResolution, builder, resolution.Finish());
}

void CPlayerClient::OnVideoFrame(VideoFrame frame) {
    VideoFrame older;
    {
        std::lock_guard<std::mutex> lock(frameMutex_);
        // A picture out of the packet the decoder had in hand as the connection closed is no
        // longer the device's screen: the tile shows the failure instead.
        if (closed) {
            older = std::move(frame);
        } else {
            older = std::move(frame_);
            frame_ = std::move(frame);
        }
    }
}

VideoFrame CPlayerClient::TakeFrame() {
    std::lock_guard<std::mutex> lock(frameMutex_);
    return std::move(frame_);
}

void CPlayerClient::SendLogin() {
    flatbuffers::FlatBufferBuilder builder;
    auto user = builder.CreateString(userId);
    auto session = builder.CreateString(sessionId);
    auto pad = builder.CreateString(padCode);
    auto reserved = builder.CreateString("");
    proto::LoginRequestBuilder login(builder);
    login.add_userId(user);
    login.add_sessionId(session);
    login.add_padCode(pad);
    login.add_reserved(reserved);
    login.add_reservedNumber(0);
    builder.Finish(login.Finish());
    Write(proto::kTypeSession, proto::kLoginRequest, builder.GetBufferPointer(), builder.GetSize(), true);
}

void CPlayerClient::SendHeartbeat() {
    char stamp[64] = {};
    snprintf(stamp, sizeof stamp, "%lld", static_cast<long long>(platform::SteadyMs()));
    flatbuffers::FlatBufferBuilder builder;
    auto text = builder.CreateString(stamp);
    proto::HeartbeatBuilder heartbeat(builder);
    heartbeat.add_stamp(text);
    SendTable(*this, proto::kTypeControl, proto::kHeartbeat, builder, heartbeat.Finish());
}

void CPlayerClient::SendStartStream(bool flag, bool videoOn) {
    flatbuffers::FlatBufferBuilder builder;
    proto::StartStreamBuilder start(builder);
    start.add_streamFlag(flag ? 1 : 0);
    start.add_videoOn(videoOn ? 1 : 0);
    start.add_reserved(0);
    SendTable(*this, proto::kTypeControl, proto::kStartStream, builder, start.Finish());
}

void CPlayerClient::ControlKey(int key, bool down) {
    if (!ready) return;
    flatbuffers::FlatBufferBuilder builder;
    proto::KeyEventBuilder event(builder);
    event.add_key(static_cast<uint8_t>(key));
    event.add_down(down ? 1 : 0);
    SendTable(*this, proto::kTypeInput, proto::kKeyEvent, builder, event.Finish());
}

void CPlayerClient::ControlTouch(int count, int action, const int* xs, const int* ys, const int* auxs) {
    if (!ready) return;
    if (count < 0 || (count == 0 && action != TOUCH_UP) || (count > 0 && (xs == nullptr || ys == nullptr))) {
        LOG_ERROR("ControlTouch param is invalid.");
        return;
    }
    if (action == TOUCH_MOVE && options_.thinMoves) {
        int64_t now = platform::SteadyMs();
        int64_t last = g_lastMoveMs.load();
        if (now - last < kMoveIntervalMs || now < last) return;
        g_lastMoveMs = now;
    }
    flatbuffers::FlatBufferBuilder builder;
    flatbuffers::Offset<flatbuffers::Vector<const proto::TouchPoint*>> points;
    if (count > 0) {
        std::vector<proto::TouchPoint> list;
        list.reserve(count);
        for (int i = 0; i < count; ++i) list.emplace_back(xs[i], ys[i], auxs != nullptr ? auxs[i] : 0);
        points = builder.CreateVectorOfStructs(list);
    }
    proto::TouchEventBuilder event(builder);
    event.add_count(count);
    event.add_action(static_cast<uint8_t>(action));
    if (count > 0) event.add_points(points);
    SendTable(*this, proto::kTypeInput, proto::kTouchEvent, builder, event.Finish());
}

void CPlayerClient::HeartbeatTimerCallback(int, short, void* client) {
    static_cast<CPlayerClient*>(client)->SendHeartbeat();
}

void CPlayerClient::Close(int code) {
    CloseInternal(code, true);
}

void CPlayerClient::CloseInternal(int code, bool report) {
    if (closed.exchange(true)) return;
    lastCode = code;
    LOG_INFO("padcode=%s, Close=%d", padCode.c_str(), code);
    // A picture not yet drawn would otherwise replace what the window shows for the failure. Taken
    // under the lock after `closed` is set, so that no picture the decoder hands on later lands.
    VideoFrame stale;
    {
        std::lock_guard<std::mutex> lock(frameMutex_);
        stale = std::move(frame_);
    }
    if (!directMode) {
        CTcpConnect::Instance().RemoveTimer(timerId.exchange(0));
    }
    {
        std::lock_guard<std::mutex> lock(bevMutex_);
        if (bev_ != nullptr) bufferevent_disable(bev_, EV_READ | EV_WRITE);
    }
    // A close the server starts without a code is still reported (as 0), so that the window does
    // not stay on a frozen picture; only the destructor's own close is silent.
    if (report && options_.sink) options_.sink->OnClientClosed(*this, code);
    if (report && TryReconnect(code)) return;
    if (options_.media) options_.media->Stop();
    if (report && options_.reconnectTries > 0 && !master && reconnectTries <= 0) {
        LOG_ERROR("padcode=%s, Reconnect FAILED after try %d times!", padCode.c_str(),
                  options_.reconnectTries);
        if (options_.sink) options_.sink->OnReconnectFailed(*this);
    }
}

bool CPlayerClient::TryReconnect(int code) {
    if (master || reconnectTries <= 0) return false;
    bool eligible = false;
    for (int candidate : options_.reconnectCodes) eligible = eligible || candidate == code;
    if (!eligible) return false;
    // Only the loop thread frees a bufferevent it may still call back into.
    if (!CTcpConnect::Instance().OnLoopThread()) return false;
    --reconnectTries;
    CTcpConnect::Instance().Withdraw(this);
    LOG_INFO("padcode=%s, Reconnectting...", padCode.c_str());
    if (options_.sink) options_.sink->OnReconnecting(*this);
    state = kReadHelloAsk;
    ready = false;
    directMode = false;
    lastCode = 0;
    dropLogged_ = false;
    closed = false;
    // The timer of the previous try has fired; this thread is the only one that adds them.
    CTcpConnect::Instance().RemoveTimer(reconnectTimer_.exchange(0));
    const int used = options_.reconnectTries - reconnectTries;
    ++triesSinceStreamed_;
    int delayMs = options_.reconnectFirstDelayMs;
    for (int i = 1; i < triesSinceStreamed_ && delayMs < options_.reconnectMaxDelayMs; ++i) delayMs *= 2;
    delayMs = std::min(delayMs, std::max(options_.reconnectMaxDelayMs, options_.reconnectFirstDelayMs));
    if (delayMs <= 0) {
        CTcpConnect::Instance().Connect(this);
        return true;
    }
    const uint32_t timer = CTcpConnect::Instance().AddClockTimerMs(delayMs, ReconnectTimerCallback, this);
    if (timer == 0) {
        CTcpConnect::Instance().Connect(this);  // no timer: better at once than never
        return true;
    }
    reconnectTimer_ = timer;
    // Told once the wait is set: it counts from the clock as it was before this line.
    LOG_INFO("padcode=%s, reconnect %d in %d ms", padCode.c_str(), used, delayMs);
    return true;
}

void CPlayerClient::ReconnectTimerCallback(int, short, void* client) {
    CTcpConnect::Instance().Connect(static_cast<CPlayerClient*>(client));
}
