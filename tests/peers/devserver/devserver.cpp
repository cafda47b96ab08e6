/*
 * Loopback TCP server that plays the far end of the stream protocol for tests. A background thread
 * accepts one connection at a time and serves it in a Session. The Session runs the hello,
 * challenge answer, test block and tick handshake (skipped in directMode), then parses frames,
 * answers some control frames and streams media from an IMediaSource on a timer. Everything the
 * client sends is gathered in a Record under mutex_, which the test reads with WaitFor or
 * Snapshot. Test commands travel through a queue and an eventfd wake, and the Session runs them on
 * the server thread.
 */
#include "devserver.h"

#include <arpa/inet.h>
#include <flatbuffers/flatbuffers.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "stream/protocol.h"
#include "stream/protocol_generated.h"

namespace devserver {

size_t Record::Count(uint8_t type, uint8_t subtype) const {
    size_t n = 0;
    // Each match adds the bool as 1.
    for (const auto& frame : frames) n += frame.type == type && frame.subtype == subtype;
    return n;
}

// Searches from the newest frame. The pointer points into this Record's frames, so it is only
// valid while that vector is unchanged.
const Frame* Record::Last(uint8_t type, uint8_t subtype) const {
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
        if (it->type == type && it->subtype == subtype) return &*it;
    return nullptr;
}

// Collects touch events that carry exactly one point, as action, x, y. Events with several points,
// or none, are left out.
std::vector<std::array<int, 3>> Record::Touches() const {
    std::vector<std::array<int, 3>> out;
    for (const auto& f : frames) {
        if (f.type != proto::kTypeInput || f.subtype != proto::kTouchEvent) continue;
        const auto* event = flatbuffers::GetRoot<proto::TouchEvent>(f.body.data());
        const auto* points = event->points();
        if (points && points->size() == 1)
            out.push_back({event->action(), points->Get(0)->x(), points->Get(0)->y()});
    }
    return out;
}

std::vector<int> Record::Keys() const {
    std::vector<int> out;
    for (const auto& f : frames) {
        if (f.type != proto::kTypeInput || f.subtype != proto::kKeyEvent) continue;
        const auto* event = flatbuffers::GetRoot<proto::KeyEvent>(f.body.data());
        // Packs each key event as key * 10 + down, so key 66 gives 661 when pressed and 660 when
        // released.
        out.push_back(event->key() * 10 + event->down());
    }
    return out;
}

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};

// Parses a PEM private key held in memory. The result holds null if the text does not parse. The
// BIO is freed in every case.
std::unique_ptr<EVP_PKEY, PkeyFree> ReadPrivateKey(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return std::unique_ptr<EVP_PKEY, PkeyFree>(key);
}

// Undoes the client's RSA-OAEP encryption, with SHA-1 as both the OAEP digest and the MGF1 digest.
// It reads exactly kHelloAnswerSize bytes from answer and returns false on a null key or on any
// OpenSSL failure.
bool DecryptAnswer(EVP_PKEY* key, const uint8_t* answer, std::vector<uint8_t>& plain) {
    if (key == nullptr) return false;
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(key, nullptr));
    size_t length = 0;
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha1()) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha1()) != 1 ||
        EVP_PKEY_decrypt(ctx.get(), nullptr, &length, answer, proto::kHelloAnswerSize) != 1)
        return false;
    // The first decrypt call only reports an upper bound, and the second call sets length to the
    // real plaintext size.
    plain.resize(length);
    if (EVP_PKEY_decrypt(ctx.get(), plain.data(), &length, answer, proto::kHelloAnswerSize) != 1)
        return false;
    plain.resize(length);
    return true;
}

template <class Build>
std::vector<uint8_t> Table(Build build) {
    flatbuffers::FlatBufferBuilder builder;
    build(builder);
    return {builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize()};
}

std::vector<uint8_t> Encode(const Frame& frame) {
    return proto::EncodeFrame(frame.type, frame.subtype, frame.body.data(), frame.body.size());
}

}  // namespace

// One client connection, served on the server thread.
class DevServer::Session {
public:
    // directMode starts straight at Frames with no handshake. The key comes from the options, or
    // from the bundled test key when none is given.
    Session(DevServer& server, int fd) : server_(server), fd_(fd) {
        phase_ = server.options_.directMode ? Phase::Frames : Phase::Hello;
        key_ = ReadPrivateKey(server.options_.privateKeyPem.empty() ? TestPrivateKeyPem()
                                                                    : server.options_.privateKeyPem);
    }
    ~Session() { close(fd_); }

    void Serve();

    // With oneByteChunks each byte goes out through its own send call. MSG_NOSIGNAL turns a write
    // to a closed peer into an error return instead of a SIGPIPE. After the first failure the
    // session is dead and later writes are dropped.
    void Write(const std::vector<uint8_t>& bytes) {
        if (dead_) return;
        size_t step = server_.options_.oneByteChunks ? 1 : bytes.size();
        for (size_t done = 0; done < bytes.size();) {
            ssize_t n = send(fd_, bytes.data() + done, std::min(step, bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0) {
                // The client's close often shows first as a failed write, before its end is read.
                dead_ = true;
                server_.Update([](Record& r) { ++r.closedConnections; });
                return;
            }
            done += static_cast<size_t>(n);
        }
    }
    void WriteFrame(uint8_t type, uint8_t subtype, const std::vector<uint8_t>& body) {
        Write(proto::EncodeFrame(type, subtype, body.data(), body.size()));
    }
    // Makes Serve return after the current command, and the destructor then closes the socket.
    void End() { dead_ = true; }
    // While stalled the socket is neither polled nor read and no media is sent, but queued
    // commands still run.
    void SetStalled(bool on) { stalled_ = on; }

private:
    // Handshake order is Hello, then Answer, then Tick, then Frames for the rest of the
    // connection.
    enum class Phase { Hello, Answer, Tick, Frames };

    void Process();
    void HandleFrame(Frame frame);
    void CheckLogin(const std::vector<uint8_t>& body);
    void StreamMedia();

    DevServer& server_;
    int fd_;
    Phase phase_;
    std::unique_ptr<EVP_PKEY, PkeyFree> key_;
    // Received bytes not yet consumed. An incomplete message waits here until more bytes arrive.
    std::vector<uint8_t> in_;
    int64_t lastReadNs_ = 0;  // when the bytes in in_ were last added to
    // Random value written little-endian into the ask. The decrypted answer must start with these
    // 4 bytes.
    uint8_t challenge_[4] = {};
    bool dead_ = false;
    bool stalled_ = false;
    bool streaming_ = false;
    // Asks the next NextVideo call for a key frame. It is set on stream start, on a key frame
    // request and on a resolution change.
    bool keyDue_ = true;
    // Deadline for the next StreamMedia call. It advances by videoIntervalMs from its own previous
    // value.
    std::chrono::steady_clock::time_point nextPicture_;
};

void DevServer::Session::Serve() {
    while (!dead_ && !server_.stopping_) {
        // The wake eventfd is always watched, so Post and the destructor can interrupt poll.
        // Asking for no socket events while stalled keeps unread input from waking the loop.
        pollfd fds[2] = {{server_.wakeFd_, POLLIN, 0}, {fd_, static_cast<short>(stalled_ ? 0 : POLLIN), 0}};
        int timeout = 100;
        if (streaming_ && !stalled_) {
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                nextPicture_ - std::chrono::steady_clock::now());
            // Sleeps until the next picture, clamped to 0..100 ms: due in 40 gives 40, overdue by
            // 5 gives 0, due in 250 gives 100. The 100 ms cap keeps stopping_ checked.
            timeout = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(wait.count(), 100)));
        }
        poll(fds, 2, timeout);
        if (fds[0].revents & POLLIN) {
            // Reading resets the eventfd counter so it stops reporting readable.
            uint64_t count;
            (void)!read(server_.wakeFd_, &count, sizeof count);
        }
        // Each command is popped under the lock but run outside it, because commands call Update,
        // which locks the same non-recursive mutex.
        for (;;) {
            std::function<void(Session&)> command;
            {
                std::lock_guard<std::mutex> lock(server_.mutex_);
                if (server_.commands_.empty()) break;
                command = std::move(server_.commands_.front());
                server_.commands_.pop_front();
            }
            command(*this);
            if (dead_) return;
        }
        // POLLHUP and POLLERR are included so that a closed or failed socket reaches recv, which
        // then returns 0 or an error.
        if (!stalled_ && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            uint8_t buffer[65536];
            ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                server_.Update([](Record& r) { ++r.closedConnections; });
                return;
            }
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            // Monotonic nanoseconds of this read. Every frame completed by these bytes is stamped
            // with it.
            lastReadNs_ = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
            in_.insert(in_.end(), buffer, buffer + n);
            Process();
        }
        // At most one picture per loop pass. A late deadline makes the next timeout 0, so backlog
        // is sent on the following passes.
        if (streaming_ && !stalled_ && std::chrono::steady_clock::now() >= nextPicture_) StreamMedia();
    }
}

// Consumes as many complete messages as in_ holds for the current phase and returns at the first
// incomplete one. Leftover bytes stay for the next read.
void DevServer::Session::Process() {
    const Options& options = server_.options_;
    for (;;) {
        if (dead_) return;
        if (phase_ == Phase::Hello) {
            if (in_.size() < proto::kHelloSize) return;
            std::vector<uint8_t> hello(in_.begin(), in_.begin() + proto::kHelloSize);
            in_.erase(in_.begin(), in_.begin() + proto::kHelloSize);
            // The raw hello bytes are kept for the test to inspect.
            server_.Update([&](Record& r) { r.hello = hello; });
            std::random_device random;
            uint32_t challenge = random();
            proto::PutLE32(challenge_, challenge);
            uint8_t ask[proto::kHelloAskSize];
            // The ask is the little-endian helloCode followed by the 4 challenge bytes.
            proto::PutLE32(ask, static_cast<uint32_t>(options.helloCode));
            memcpy(ask + 4, challenge_, 4);
            Write({ask, ask + sizeof ask});
            phase_ = Phase::Answer;
        } else if (phase_ == Phase::Answer) {
            if (in_.size() < proto::kHelloAnswerSize) return;
            std::vector<uint8_t> plain;
            bool ok = DecryptAnswer(key_.get(), in_.data(), plain) &&
                      plain.size() == proto::kChallengePlainSize && memcmp(plain.data(), challenge_, 4) == 0;
            for (size_t i = 4; ok && i < plain.size(); ++i) ok = plain[i] == 0;
            // The answer is consumed even when it fails, so the handshake still moves on to the
            // test block and the tick.
            in_.erase(in_.begin(), in_.begin() + proto::kHelloAnswerSize);
            server_.Update([&](Record& r) { r.answerDecrypted = ok; });
            std::vector<uint8_t> test(proto::kHelloTestSize);
            // An answer that does not decrypt to the challenge fails the test block with the
            // handshake category's "decrypt failed" reason.
            proto::PutLE32(test.data(), static_cast<uint32_t>(ok ? options.testCode : 0x20011));
            // After the code, every byte of the test block holds its own index.
            for (size_t i = 4; i < test.size(); ++i) test[i] = static_cast<uint8_t>(i);
            Write(test);
            phase_ = Phase::Tick;
        } else if (phase_ == Phase::Tick) {
            if (in_.size() < proto::kTickSize) return;
            // The tick is read little-endian and kept as signed.
            int64_t tick = static_cast<int64_t>(proto::GetLE64(in_.data()));
            in_.erase(in_.begin(), in_.begin() + proto::kTickSize);
            server_.Update([&](Record& r) { r.tick = tick; });
            phase_ = Phase::Frames;
        } else {
            if (in_.size() < proto::kHeaderSize) return;
            proto::FrameHeader header = proto::ReadHeader(in_.data());
            // The whole body, whose length comes from the header, must be buffered before the
            // frame is taken.
            if (in_.size() < proto::kHeaderSize + header.length) return;
            Frame frame{header.type, header.subtype,
                        std::vector<uint8_t>(in_.begin() + proto::kHeaderSize,
                                             in_.begin() + proto::kHeaderSize + header.length),
                        lastReadNs_};
            in_.erase(in_.begin(), in_.begin() + proto::kHeaderSize + header.length);
            // The bytes are erased before handling, so anything HandleFrame does sees in_ without
            // this frame.
            HandleFrame(std::move(frame));
        }
    }
}

void DevServer::Session::HandleFrame(Frame frame) {
    // The onFrame callback runs on the server thread, before the frame is recorded.
    if (server_.options_.onFrame) server_.options_.onFrame(frame);
    server_.Update([&](Record& r) { r.frames.push_back(frame); });
    const Options& options = server_.options_;
    const auto& body = frame.body;
    if (frame.type == proto::kTypeSession && frame.subtype == proto::kLoginRequest) {
        CheckLogin(body);
    } else if (frame.type == proto::kTypeControl && frame.subtype == proto::kHeartbeat) {
        // Heartbeats are echoed back unchanged only when echoing is on and not in directMode.
        if (options.echoHeartbeats && !options.directMode) WriteFrame(frame.type, frame.subtype, body);
    } else if (frame.type == proto::kTypeControl && frame.subtype == proto::kStartApp) {
        flatbuffers::Verifier verifier(body.data(), body.size());
        std::string app;
        // The app name is read only from a buffer that verifies and has app set. Otherwise a
        // result is still sent, with an empty name.
        if (verifier.VerifyBuffer<proto::StartApp>(nullptr) &&
            flatbuffers::GetRoot<proto::StartApp>(body.data())->app())
            app = flatbuffers::GetRoot<proto::StartApp>(body.data())->app()->str();
        WriteFrame(proto::kTypeControl, proto::kStartAppResult, Table([&](flatbuffers::FlatBufferBuilder& b) {
                       // The message follows the configured code: "started" only for 0.
                       auto msg = b.CreateString(options.startAppCode == 0 ? "started" : "failed");
                       auto name = b.CreateString(app);
                       proto::StartAppResultBuilder result(b);
                       result.add_code(options.startAppCode);
                       result.add_msg(msg);
                       result.add_app(name);
                       b.Finish(result.Finish());
                   }));
    } else if (frame.type == proto::kTypeControl && frame.subtype == proto::kStartStream) {
        flatbuffers::Verifier verifier(body.data(), body.size());
        if (!verifier.VerifyBuffer<proto::StartStream>(nullptr)) return;
        bool videoOn = flatbuffers::GetRoot<proto::StartStream>(body.data())->videoOn() != 0;
        // Streaming needs videoOn, autoStream and a source, so a StartStream with video off stops
        // it. The deadline is set to now so the first picture, a key frame, goes out on the next
        // loop pass.
        streaming_ = videoOn && options.autoStream && server_.source_ != nullptr;
        keyDue_ = true;
        nextPicture_ = std::chrono::steady_clock::now();
    } else if (frame.type == proto::kTypeControl && frame.subtype == proto::kKeyFrameRequest) {
        keyDue_ = true;
    } else if (frame.type == proto::kTypeControl && frame.subtype == proto::kSetVideoQuality) {
        flatbuffers::Verifier verifier(body.data(), body.size());
        if (!verifier.VerifyBuffer<proto::SetVideoQuality>(nullptr)) return;
        const auto* quality = flatbuffers::GetRoot<proto::SetVideoQuality>(body.data());
        int32_t bitrate = quality->bitrate();
        uint8_t level = quality->level();
        // Echoes the requested bitrate and level back as the quality state.
        WriteFrame(proto::kTypeControl, proto::kQualityState, Table([&](flatbuffers::FlatBufferBuilder& b) {
                       proto::QualityStateBuilder state(b);
                       state.add_bitrate(bitrate);
                       state.add_level(level);
                       b.Finish(state.Finish());
                   }));
    } else if (frame.type == proto::kTypeControl && frame.subtype == proto::kSetVideoResolution) {
        flatbuffers::Verifier verifier(body.data(), body.size());
        // An unverifiable body, or no source, makes the request a no-op.
        if (!verifier.VerifyBuffer<proto::SetVideoResolution>(nullptr) || server_.source_ == nullptr) return;
        const auto* size = flatbuffers::GetRoot<proto::SetVideoResolution>(body.data());
        server_.source_->SetSize(size->width(), size->height());
        keyDue_ = true;
    }
}

// Checks a login request against the options. The first failed check names the problem, and the
// record is updated either way. A refusal answers with a kick frame carrying loginRefusedCode. An
// accepted login gets an empty ack only if answerLogin is set.
void DevServer::Session::CheckLogin(const std::vector<uint8_t>& body) {
    const Options& options = server_.options_;
    std::string problem;
    flatbuffers::Verifier verifier(body.data(), body.size());
    if (!verifier.VerifyBuffer<proto::LoginRequest>(nullptr)) {
        problem = "not a LoginRequest table";
    } else {
        const auto* login = flatbuffers::GetRoot<proto::LoginRequest>(body.data());
        const auto* table = flatbuffers::GetRoot<flatbuffers::Table>(body.data());
        // Maps an absent string to nullopt, so absent never equals any expected value, not even an
        // empty one.
        auto text = [](const flatbuffers::String* s) {
            return s ? std::optional<std::string>(s->str()) : std::nullopt;
        };
        if (options.directMode) {
            // In directMode, userId must carry the pad code and the other string fields must be
            // absent.
            if (text(login->userId()) != options.padCode)
                problem = "userId is not the pad code";
            else if (login->sessionId() || login->padCode() || login->reserved())
                problem = "extra fields in direct mode";
        } else if (!options.anySession && text(login->userId()) != options.userId) {
            problem = "userId";
        } else if (!options.anySession && text(login->sessionId()) != options.sessionId) {
            problem = "sessionId";
        } else if (text(login->padCode()) != options.padCode) {
            problem = "padCode";
        } else if (text(login->reserved()) != std::string()) {
            problem = "reserved is not present and empty";
        } else if (table->GetOptionalFieldOffset(proto::LoginRequest::VT_RESERVEDNUMBER) != 0) {
            problem = "reservedNumber is written";
        }
    }
    server_.Update([&](Record& r) {
        r.loginValid = problem.empty();
        r.loginProblem = problem;
    });
    if (!problem.empty()) {
        int32_t code = options.loginRefusedCode;
        WriteFrame(proto::kTypeSession, 2, Table([&](flatbuffers::FlatBufferBuilder& b) {
                       proto::ShakeKickBuilder kick(b);
                       kick.add_code(code);
                       b.Finish(kick.Finish());
                   }));
        return;
    }
    if (options.answerLogin) WriteFrame(proto::kTypeSession, proto::kLoginAck, {});
}

void DevServer::Session::StreamMedia() {
    // source_ is non-null here because streaming_ requires it. The key request is cleared once it
    // has been handed to the source.
    std::vector<Body> video = server_.source_->NextVideo(keyDue_);
    keyDue_ = false;
    std::vector<Body> audio = server_.source_->NextAudio();
    for (const auto& body : video) WriteFrame(proto::kTypeMedia, proto::kVideoPacket, body);
    for (const auto& body : audio) WriteFrame(proto::kTypeMedia, proto::kAudioFrame, body);
    server_.Update([&](Record& r) {
        r.videoSent += static_cast<int>(video.size());
        r.audioSent += static_cast<int>(audio.size());
    });
    // Adding to the old deadline instead of to now keeps the average rate: with 33 ms and a
    // deadline of 100 handled at 140, the next deadline is 133 and is already due.
    nextPicture_ += std::chrono::milliseconds(server_.options_.videoIntervalMs);
}

// Binds to loopback only. Port 0 lets the kernel choose, and getsockname then reads the real port
// into port_. The thread starts last, after both descriptors exist.
DevServer::DevServer(Options options, std::unique_ptr<IMediaSource> source)
    : options_(std::move(options)), source_(std::move(source)) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(options_.port);
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(listenFd_, 8) == 0) {
        socklen_t length = sizeof address;
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    thread_ = std::thread([this] { Run(); });
}

DevServer::~DevServer() {
    // Setting stopping_ and then waking the eventfd ends Run's poll or a Session's Serve loop. The
    // join comes before the descriptors are closed, which the thread still uses.
    stopping_ = true;
    uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof one);
    thread_.join();
    close(listenFd_);
    close(wakeFd_);
}

// Serves connections one after another: Serve blocks this thread, so a second client waits in the
// listen backlog until the first session ends. TCP_NODELAY sends small frames without Nagle delay.
// OPENSSL_thread_stop frees this thread's OpenSSL state before it exits.
void DevServer::Run() {
    while (!stopping_) {
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
        poll(fds, 2, 100);
        if (fds[0].revents & POLLIN) {
            uint64_t count;
            (void)!read(wakeFd_, &count, sizeof count);
        }
        if (!(fds[1].revents & POLLIN)) continue;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        Update([](Record& r) { ++r.connections; });
        Session session(*this, fd);
        session.Serve();
    }
    OPENSSL_thread_stop();
}

template <class F>
void DevServer::Update(F change) {
    std::lock_guard<std::mutex> lock(mutex_);
    change(record_);
    changed_.notify_all();
}

// Returns true once done holds, or false on timeout. done runs with mutex_ held, so it must not
// call Update or Snapshot.
bool DevServer::WaitFor(const std::function<bool(const Record&)>& done, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return done(record_); });
}

Record DevServer::Snapshot() {
    std::lock_guard<std::mutex> lock(mutex_);
    return record_;
}

// Commands stay queued across sessions. Any command posted while no client is being served runs in
// the next session's loop. The wake is written after the lock is released.
void DevServer::Post(std::function<void(Session&)> command) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        commands_.push_back(std::move(command));
    }
    uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof one);
}

void DevServer::SendFrame(uint8_t type, uint8_t subtype, std::vector<uint8_t> body) {
    Post([=](Session& s) { s.WriteFrame(type, subtype, body); });
}

// All frames go out in one Write, so the client can receive several frames in one read.
void DevServer::SendCoalesced(std::vector<Frame> frames) {
    Post([frames = std::move(frames)](Session& s) {
        std::vector<uint8_t> bytes;
        for (const auto& frame : frames) {
            auto encoded = Encode(frame);
            bytes.insert(bytes.end(), encoded.begin(), encoded.end());
        }
        s.Write(bytes);
    });
}

// Sends the bytes as given, with no frame header added.
void DevServer::SendRaw(std::vector<uint8_t> bytes) {
    Post([bytes = std::move(bytes)](Session& s) { s.Write(bytes); });
}

// When code is empty, the code field is left out of the table entirely.
void DevServer::Kick(std::optional<int32_t> code, uint8_t subtype) {
    SendFrame(proto::kTypeSession, subtype, Table([&](flatbuffers::FlatBufferBuilder& b) {
                  proto::ShakeKickBuilder kick(b);
                  if (code) kick.add_code(*code);
                  b.Finish(kick.Finish());
              }));
}

void DevServer::SendStartAppResult(std::optional<int32_t> code, const std::string& message,
                                   const std::string& app) {
    SendFrame(proto::kTypeControl, proto::kStartAppResult, Table([&](flatbuffers::FlatBufferBuilder& b) {
                  auto msg = b.CreateString(message);
                  auto name = b.CreateString(app);
                  proto::StartAppResultBuilder result(b);
                  if (code) result.add_code(*code);
                  result.add_msg(msg);
                  result.add_app(name);
                  b.Finish(result.Finish());
              }));
}

void DevServer::SendQualityState(int32_t bitrate, uint8_t level) {
    SendFrame(proto::kTypeControl, proto::kQualityState, Table([&](flatbuffers::FlatBufferBuilder& b) {
                  proto::QualityStateBuilder state(b);
                  state.add_bitrate(bitrate);
                  state.add_level(level);
                  b.Finish(state.Finish());
              }));
}

void DevServer::SendScreenStatus(int8_t status) {
    SendFrame(proto::kTypeStatus, proto::kScreenStatus, Table([&](flatbuffers::FlatBufferBuilder& b) {
                  proto::ScreenStatusBuilder screen(b);
                  screen.add_status(status);
                  b.Finish(screen.Finish());
              }));
}

// Sends a header announcing length body bytes but only sent filler bytes of 0x5a, then ends the
// session. For example, length 100 with sent 10 writes kHeaderSize + 10 bytes and closes.
void DevServer::CloseMidBody(uint8_t type, uint8_t subtype, uint32_t length, uint32_t sent) {
    Post([=](Session& s) {
        std::vector<uint8_t> bytes(proto::kHeaderSize + sent, 0x5a);
        proto::WriteHeader(bytes.data(), {type, subtype, length});
        s.Write(bytes);
        s.End();
    });
}

// Closes the connection without sending anything.
void DevServer::Drop() {
    Post([](Session& s) { s.End(); });
}

void DevServer::Stall(bool on) {
    Post([on](Session& s) { s.SetStalled(on); });
}

void DevServer::SetOneByteChunks(bool on) {
    // Changing the option inside a command keeps it on the server thread, where Write reads it.
    // Nothing changes until a session runs the command.
    Post([this, on](Session&) { options_.oneByteChunks = on; });
}

std::string DevServer::TestPrivateKeyPem() {
    // The key files are looked up under the directory given by DEVSERVER_KEY_DIR.
    return ReadText(DEVSERVER_KEY_DIR "/testkey.pem");
}
std::string DevServer::TestPublicKeyPem() {
    return ReadText(DEVSERVER_KEY_DIR "/testkey_public.pem");
}

}  // namespace devserver
