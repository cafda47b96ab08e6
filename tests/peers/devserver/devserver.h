#pragma once
// The simulated device stream server. It listens on a loopback port the OS chooses, performs the
// hello, challenge and test block with the test private key, checks the login, answers
// heartbeats, obeys the stream, quality, resolution and key-frame requests, streams media from a
// source, and records every byte the client sent. Commands make it misbehave on purpose: kick,
// drop, stall, send malformed bytes, unknown frames, or write everything in one-byte chunks.
//
// One connection at a time; after one ends the next is accepted (reconnecting clients).

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mediasource.h"

#include "tests/support/waitfor.h"

namespace devserver {

struct Frame {
    uint8_t type = 0;
    uint8_t subtype = 0;
    std::vector<uint8_t> body;
    // CLOCK_MONOTONIC nanoseconds of the read that completed the frame: a clock every process of
    // the machine shares, so a client process can time its sends against it.
    int64_t receivedNs = 0;
};

// Everything the client did, as the server saw it.
struct Record {
    int connections = 0;
    int closedConnections = 0;  // ended by the client (EOF or error)
    std::vector<uint8_t> hello;
    bool answerDecrypted = false;  // the 256-byte answer decrypted to challenge + 12 zero bytes
    std::optional<int64_t> tick;
    bool loginValid = false;
    std::string loginProblem;  // why the last login was refused, empty when it was accepted
    std::vector<Frame> frames;
    int videoSent = 0;
    int audioSent = 0;

    size_t Count(uint8_t type, uint8_t subtype) const;
    const Frame* Last(uint8_t type, uint8_t subtype) const;
    // The one-finger touch events received, in order, as action, x and y.
    std::vector<std::array<int, 3>> Touches() const;
    // The key events received, in order, each as key * 10 + down.
    std::vector<int> Keys() const;
};

struct Options {
    bool directMode = false;
    int32_t helloCode = 0;
    int32_t testCode = 0;
    // Expected login; the login is checked against these and refused with loginRefusedCode.
    std::string userId = "user-1";
    std::string sessionId = "session-1";
    std::string padCode = "PAD001";
    // The demo's devices take whoever the service signed in: only the pad code is checked.
    bool anySession = false;
    int32_t loginRefusedCode = 0x20010;
    bool answerLogin = true;     // send LoginAck after a valid login
    bool echoHeartbeats = true;  // echo every heartbeat back
    int32_t startAppCode = 0;    // code of the StartAppResult to a StartApp
    bool oneByteChunks = false;  // write every byte in a send of its own
    bool autoStream = true;      // stream media after StartStream with videoOn
    int videoIntervalMs = 33;    // pacing of the pictures while streaming
    std::string privateKeyPem;   // empty: the test key next to this file
    // 0: a port the system chooses. A server started again on the port of one that ended stands
    // for a device server that was away for a while.
    uint16_t port = 0;
    // Called on the server thread with every frame the client sent, as it is received.
    std::function<void(const Frame&)> onFrame;
};

class DevServer {
public:
    explicit DevServer(Options options = {}, std::unique_ptr<IMediaSource> source = nullptr);
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    uint16_t Port() const { return port_; }

    // Waits until the record satisfies the predicate; false after the time-out (by default the
    // tests' shared limit, long enough for a loaded machine).
    bool WaitFor(const std::function<bool(const Record&)>& done,
                 std::chrono::milliseconds timeout = testsupport::kWaitLimit);
    Record Snapshot();

    // Commands, carried out on the server thread in the order given.
    void SendFrame(uint8_t type, uint8_t subtype, std::vector<uint8_t> body);
    // Several frames in one write, so the client reads them from one buffer.
    void SendCoalesced(std::vector<Frame> frames);
    void SendRaw(std::vector<uint8_t> bytes);
    void Kick(std::optional<int32_t> code, uint8_t subtype = 2);
    void SendStartAppResult(std::optional<int32_t> code, const std::string& message, const std::string& app);
    void SendQualityState(int32_t bitrate, uint8_t level);
    void SendScreenStatus(int8_t status);
    // A frame header announcing `length` body bytes, followed by only `sent` of them, then close.
    void CloseMidBody(uint8_t type, uint8_t subtype, uint32_t length, uint32_t sent);
    void Drop();          // close the connection
    void Stall(bool on);  // stop reading and writing while on
    void SetOneByteChunks(bool on);

    static std::string TestPrivateKeyPem();
    static std::string TestPublicKeyPem();

private:
    class Session;
    void Run();
    void Post(std::function<void(Session&)> command);
    template <class F>
    void Update(F change);

    Options options_;
    std::unique_ptr<IMediaSource> source_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    Record record_;
    std::deque<std::function<void(Session&)>> commands_;
    std::thread thread_;
};

}  // namespace devserver
