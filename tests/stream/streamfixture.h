/*
 * Records what a stream client hands its sink and media stage, and builds a client aimed at a
 * loopback device server. RecordingSink and RecordingMedia append each callback or block to a list
 * under a mutex and notify a condition variable, so test threads can block until a predicate over
 * the recorded state holds or a timeout passes. Media state lives in a separate Shared object
 * behind a shared_ptr, so the test can still read it after the client has taken ownership of the
 * RecordingMedia. MakeClient applies the setup's adjust hook to the options before the client is
 * built, then fills in the login fields.
 */
#pragma once
// Shared pieces of the stream suites: a sink and a media stage that record what the client hands
// them, and a client wired to a simulated device server on loopback.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "devserver.h"
#include "stream/playerclient.h"
#include "stream/tcpconnect.h"
#include "tests/support/waitfor.h"

namespace streamtest {

struct SinkEvent {
    // a and b carry the payload: the close code, the screen status, or the bitrate and level. They
    // stay zero for kinds that have no payload.
    enum Kind { Closed, Screen, Quality, Connected, Reconnecting, ReconnectFailed } kind;
    int a = 0;
    int b = 0;
};

class RecordingSink : public IStreamSink {
public:
    void OnClientClosed(CPlayerClient&, int code) override { Add({SinkEvent::Closed, code}); }
    void OnScreenStatus(CPlayerClient&, int status) override { Add({SinkEvent::Screen, status}); }
    void OnQualityState(CPlayerClient&, int bitrate, int level) override {
        Add({SinkEvent::Quality, bitrate, level});
    }
    void OnConnected(CPlayerClient&) override { Add({SinkEvent::Connected}); }
    void OnReconnecting(CPlayerClient&) override { Add({SinkEvent::Reconnecting}); }
    void OnReconnectFailed(CPlayerClient&) override { Add({SinkEvent::ReconnectFailed}); }

    // The predicate runs with mutex_ held and is rechecked after every Add. It must not call
    // Events or CloseCodes, because they lock the same non-recursive mutex. Returns false if the
    // timeout passes first.
    bool WaitFor(const std::function<bool(const std::vector<SinkEvent>&)>& done,
                 std::chrono::milliseconds timeout = testsupport::kWaitLimit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return done(events_); });
    }
    // Returns a copy, so callers can iterate without holding the lock.
    std::vector<SinkEvent> Events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    // Codes come in order of arrival, and the list is empty if no close was recorded.
    std::vector<int> CloseCodes() {
        std::vector<int> codes;
        for (const auto& e : Events())
            if (e.kind == SinkEvent::Closed) codes.push_back(e.a);
        return codes;
    }
    bool WaitClosed(std::chrono::milliseconds timeout = testsupport::kWaitLimit) {
        return WaitFor(
            [](const std::vector<SinkEvent>& events) {
                for (const auto& e : events)
                    if (e.kind == SinkEvent::Closed) return true;
                return false;
            },
            timeout);
    }

private:
    // notify_all under the lock wakes every waiter to recheck its own predicate.
    void Add(SinkEvent event) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
        cv_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<SinkEvent> events_;
};

// The media stage as the client sees it: takes video blocks while running, keeps copies.
class RecordingMedia : public IStreamMedia {
public:
    struct Shared {
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<std::vector<uint8_t>> video;
        std::vector<std::vector<uint8_t>> audio;
        bool running = true;
        bool refuseNext = false;  // the next block overflows a bounded queue
        int stops = 0;
    };
    explicit RecordingMedia(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    // Returns true both when the block is stored and when it is dropped after Stop. Each
    // refuseNext causes exactly one false, because the flag clears itself and the following block
    // is accepted.
    bool PushVideo(std::vector<uint8_t> block) override {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (!shared_->running) return true;  // dropped, as a stopped decoder does
        if (shared_->refuseNext) {
            shared_->refuseNext = false;
            return false;
        }
        shared_->video.push_back(std::move(block));
        shared_->cv.notify_all();
        return true;
    }
    // Unlike video, audio is recorded even after Stop, since running is not checked here.
    void DecodeAudio(const uint8_t* block, size_t length) override {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->audio.emplace_back(block, block + length);
        shared_->cv.notify_all();
    }
    // stops counts every call, so a repeated Stop shows up as a value above 1.
    void Stop() override {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->running = false;
        ++shared_->stops;
    }

private:
    std::shared_ptr<Shared> shared_;
};

// This mirrors RecordingSink::WaitFor for media state: done runs under shared.mutex and is
// rechecked on each push.
inline bool WaitMedia(RecordingMedia::Shared& shared,
                      const std::function<bool(const RecordingMedia::Shared&)>& done,
                      std::chrono::milliseconds timeout = testsupport::kWaitLimit) {
    std::unique_lock<std::mutex> lock(shared.mutex);
    return shared.cv.wait_for(lock, timeout, [&] { return done(shared); });
}

struct ClientSetup {
    bool direct = false;
    std::string appName;
    bool streamFlag = true;
    bool master = false;  // Tilewall's master tile
    std::function<void(StreamClientOptions&)> adjust;
};

// A client configured for the server's expected login.
inline std::unique_ptr<CPlayerClient> MakeClient(const devserver::DevServer& server, IStreamSink& sink,
                                                 std::shared_ptr<RecordingMedia::Shared> media,
                                                 const ClientSetup& setup = {}) {
    StreamClientOptions options;
    options.sink = &sink;
    // A null media pointer leaves options.media unset.
    if (media) options.media = std::make_unique<RecordingMedia>(media);
    // adjust runs before construction, so it can replace the sink or media set above or change
    // other options such as thinMoves.
    if (setup.adjust) setup.adjust(options);
    auto client = std::make_unique<CPlayerClient>(std::move(options));
    // The connection and login fields are set on the built client, not through the options, so
    // adjust cannot change them.
    client->host = "127.0.0.1";
    client->port = server.Port();
    client->userId = "user-1";
    client->sessionId = "session-1";
    client->padCode = "PAD001";
    client->appName = setup.appName;
    client->streamFlag = setup.streamFlag;
    client->SetDirectMode(setup.direct);
    client->SetMaster(setup.master);
    return client;
}

}  // namespace streamtest
