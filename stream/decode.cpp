#include "stream/decode.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/base/clock.h"
#include "stream/framepool.h"
#include "stream/log.h"
#include "stream/protocol.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace {

// Before the first SPS the packet buffer is sized for a 720 x 1280 BGRA picture; the device's
// compressed frames are far smaller, so this only stops a corrupt length from growing it.
constexpr size_t kInitialPacketLimit = 1280 * 720 * 4;
// SPS and PPS blocks, start code included, are kept in buffers of this size; longer ones are not
// parameter sets a device sends and are dropped.
constexpr size_t kParameterSetMax = 100;
// Picture sizes an SPS may announce; anything else is a corrupt or hostile SPS.
constexpr int kMinSide = 16;
constexpr int kMaxSide = 4096;
// Rows allocated beyond the picture: room for a converter that writes a little past the end.
constexpr size_t kSpareRows = 10;
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
// Drop counts are logged on the first drop and then every this many, not once per picture.
constexpr uint64_t kDropLogEvery = 300;

// Bits most significant first, bounded by the data: reading past the end sets `overrun`.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t length, size_t startBit)
        : data_(data), bits_(length * 8), pos_(startBit) {}

    uint32_t Bit() {
        if (pos_ >= bits_) {
            overrun_ = true;
            return 0;
        }
        const uint32_t bit = (data_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
        ++pos_;
        return bit;
    }
    uint64_t Bits(int n) {
        uint64_t value = 0;
        for (int i = 0; i < n; ++i) value = (value << 1) | Bit();
        return value;
    }
    void Skip(int n) { Bits(n); }
    // Exp-Golomb: n leading zeros, a one, n more bits b; value 2^n + b - 1.
    uint64_t Ue() {
        int zeros = 0;
        while (!overrun_ && Bit() == 0) {
            if (++zeros > 32) {  // no field of an SPS is this long: corrupt data
                overrun_ = true;
                return 0;
            }
        }
        if (overrun_) return 0;
        return (uint64_t{1} << zeros) - 1 + Bits(zeros);
    }
    bool Overrun() const { return overrun_; }

private:
    const uint8_t* data_;
    size_t bits_;
    size_t pos_;
    bool overrun_ = false;
};

// Profiles whose SPS carries the chroma format, bit depths and scaling matrix: the high profiles,
// the scalable and multiview ones built on them, and the old High 4:4:4 (144).
bool HasChromaFields(int profile) {
    switch (profile) {
        case 100:
        case 110:
        case 122:
        case 244:
        case 44:
        case 83:
        case 86:
        case 118:
        case 128:
        case 138:
        case 139:
        case 134:
        case 135:
        case 144:
            return true;
        default:
            return false;
    }
}

// One scaling list: `size` signed Exp-Golomb deltas, until a delta makes the next scale 0 (the
// rest of the list then repeats the last scale and is not coded).
void SkipScalingList(BitReader& bits, int size) {
    int lastScale = 8;
    int nextScale = 8;
    for (int j = 0; j < size && !bits.Overrun(); ++j) {
        if (nextScale != 0) {
            const uint64_t code = bits.Ue();
            // se(v) from ue(v): 1, 2, 3, 4 ... map to 1, -1, 2, -2 ...
            const int64_t delta =
                (code & 1) ? static_cast<int64_t>((code + 1) / 2) : -static_cast<int64_t>(code / 2);
            nextScale = static_cast<int>(((lastScale + delta) % 256 + 256) % 256);
        }
        if (nextScale != 0) lastScale = nextScale;
    }
}

// NAL unit types the joining of a picture's slices looks at.
constexpr int kNalSlice = 1;
constexpr int kNalPartitionA = 2;  // data partitioning: the slice header is in partition A
constexpr int kNalIdrSlice = 5;
constexpr int kNalSei = 6;
constexpr int kNalSps = 7;
constexpr int kNalPps = 8;
constexpr int kNalDelimiter = 9;
// No picture of this stream has shown yet where its pictures end.
constexpr int kUnknownLayout = INT_MAX;

// Calls unit(data, size) for each NAL unit of an Annex-B byte string (start codes of 3 or 4
// bytes), without its start code. Data that does not begin with a start code begins with a unit:
// some devices leave the start code out.
template <class Unit>
void ForEachNalUnit(const uint8_t* data, size_t size, Unit unit) {
    auto emit = [&](size_t from, size_t to) {
        // A 4-byte start code's leading zero, and zero bytes that trail a unit, are no unit data.
        while (to > from && data[to - 1] == 0) --to;
        if (to > from) unit(data + from, to - from);
    };
    size_t start = 0;
    size_t i = 0;
    while (i + 3 <= size) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            emit(start, i);
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    emit(start, size);
}

// first_mb_in_slice of a slice NAL unit: the first field after its header. -1 when unreadable.
int64_t FirstMacroblock(const uint8_t* unit, size_t size) {
    BitReader bits(unit, size, 8);
    const uint64_t first = bits.Ue();
    return bits.Overrun() || first > static_cast<uint64_t>(INT_MAX - 1) ? -1 : static_cast<int64_t>(first);
}

std::string ErrorText(int error) {
    char text[1000] = {};
    av_strerror(error, text, sizeof text - 1);
    return text;
}

}  // namespace

// Hands pictures to Player's window and keeps those the window has not yet taken bounded: a
// stalled window must not make the decoder pile up 3.7 MB pictures without end. Beyond the bound
// the newest picture waits here, replacing an older waiting one, and is posted as soon as the
// window takes a record, so the last picture of a still screen is never lost.
class CFrameGate : public std::enable_shared_from_this<CFrameGate> {
public:
    explicit CFrameGate(std::function<bool(uint32_t, uintptr_t, intptr_t)> post) : post_(std::move(post)) {}

    // Decode thread: a new picture, owned by the gate from now on.
    void Offer(VideoFrame frame) {
        VideoFrame dropped;
        uint64_t droppedCount = 0;
        {
            std::lock_guard lock(mutex_);
            if (closed_) {
                dropped = std::move(frame);
            } else {
                if (pending_) {
                    dropped = std::move(pending_);
                    droppedCount = ++dropped_;
                }
                pending_ = std::move(frame);
            }
        }
        dropped.reset();
        if (droppedCount == 1 || (droppedCount && droppedCount % kDropLogEvery == 0)) {
            LOG_INFO("video window busy, pictures dropped: %llu",
                     static_cast<unsigned long long>(droppedCount));
        }
        Pump();
    }

    // Any thread: a record that this gate posted left the window's queue.
    void Release() {
        {
            std::lock_guard lock(mutex_);
            --inFlight_;
        }
        Pump();
    }

    // The decoder stops: a waiting picture is freed; records in the window stay the window's.
    void Close() {
        VideoFrame pending;
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            pending = std::move(pending_);
        }
    }

    uint64_t Dropped() {
        std::lock_guard lock(mutex_);
        return dropped_;
    }

    bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
        return post_ && post_(message, wParam, lParam);
    }

private:
    void Pump() {
        VideoFrame frame;
        {
            std::lock_guard lock(mutex_);
            if (closed_ || !pending_ || inFlight_ >= CVideoDecode::kMaxFramesInFlight) return;
            frame = std::move(pending_);
            ++inFlight_;
        }
        frame->gate = shared_from_this();
        VIDEO_DATA* posted = frame.release();
        if (Post(WM_VIDEO_FRAME, reinterpret_cast<uintptr_t>(posted), 0)) return;
        // Nobody took the record: it is still ours to free.
        LOG_ERROR("post video frame failed, picture freed.");
        frame.reset(posted);
        frame->gate.reset();
        std::lock_guard lock(mutex_);
        --inFlight_;
    }

    std::function<bool(uint32_t, uintptr_t, intptr_t)> post_;
    std::mutex mutex_;
    int inFlight_ = 0;
    VideoFrame pending_;
    uint64_t dropped_ = 0;
    bool closed_ = false;
};

VideoFrame VIDEO_DATA::Allocate(int width, int height, std::shared_ptr<FramePool> pool) {
    if (width <= 0 || height <= 0) return nullptr;
    const size_t stride = static_cast<size_t>(width) * 4;
    // `size` is a 32-bit field.
    if (stride * static_cast<size_t>(height) > static_cast<size_t>(INT32_MAX)) return nullptr;
    const size_t capacity = stride * (static_cast<size_t>(height) + kSpareRows);
    auto* pixels = pool ? pool->Take(capacity) : static_cast<uint8_t*>(av_malloc(capacity));
    if (!pixels) return nullptr;
    VideoFrame frame(new VIDEO_DATA);
    frame->data = pixels;
    frame->size = static_cast<int32_t>(stride * static_cast<size_t>(height));
    frame->width = width;
    frame->height = height;
    frame->pool_ = std::move(pool);
    frame->capacity_ = capacity;
    return frame;
}

VIDEO_DATA::~VIDEO_DATA() {
    if (pool_) {
        pool_->Give(data, capacity_);
    } else {
        av_free(data);
    }
    if (std::shared_ptr<CFrameGate> posted = std::move(gate)) posted->Release();
}

VideoFrame TakeVideoFrame(uintptr_t wParam) {
    VideoFrame frame(reinterpret_cast<VIDEO_DATA*>(wParam));
    if (frame) {
        if (std::shared_ptr<CFrameGate> posted = std::move(frame->gate)) posted->Release();
    }
    return frame;
}

VideoDecodeOptions GroupVideoOptions(std::function<void(VideoFrame)> onFrame,
                                     std::function<void(uint8_t)> onKeyFrameRequest) {
    VideoDecodeOptions options;
    options.onFrame = std::move(onFrame);
    options.onKeyFrameRequest = std::move(onKeyFrameRequest);
    options.maxQueued = 180;
    options.onePacketPerLock = true;
    options.visibilityGate = true;
    options.throttleMasterMs = 66;
    options.throttleSmallMs = 200;
    options.playerLog = false;
    return options;
}

CVideoDecode::CVideoDecode(VideoDecodeOptions options) : options_(std::move(options)) {
    if (!options_.onFrame) gate_ = std::make_shared<CFrameGate>(options_.post);
    pool_ = std::make_shared<FramePool>(kPooledFrames);

    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!decoder) {
        LOG_INFO("init video decoder error : find edcoder failed.");
        return;
    }
    codec_ = avcodec_alloc_context3(decoder);
    if (!codec_) {
        LOG_INFO("init video decoder error : avcodec_alloc_context3 failed.");
        return;
    }
    // One thread per decoder and no frame reordering delay: a picture comes out of the packet
    // that carried it, which is what a live screen needs.
    codec_->thread_count = 1;
    codec_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // Every packet is one whole picture (its slices are joined here first), so the decoder ends a
    // picture at the end of each packet and conceals whatever of it was damaged.
    const int opened = avcodec_open2(codec_, decoder, nullptr);
    if (opened < 0) {
        LOG_INFO("init video decoder error : avcodec_open2 failed, err=%d.", opened);
        FreeCodec();
        return;
    }
    picture_ = av_frame_alloc();
    held_ = av_frame_alloc();
    if (!picture_ || !held_) {
        LOG_INFO("init video decoder error : av_frame_alloc failed.");
        FreeCodec();
        return;
    }
    packet_ = av_packet_alloc();
    if (!packet_) {
        LOG_INFO("init video decoder error : av_packet_alloc failed.");
        FreeCodec();
        return;
    }
    packetLimit_ = kInitialPacketLimit;
    running_ = true;
    try {
        thread_ = std::thread(&CVideoDecode::Run, this);
    } catch (const std::system_error& e) {
        LOG_INFO("init video decoder error : thread failed, %s.", e.what());
        running_ = false;
        FreeCodec();
    }
}

CVideoDecode::~CVideoDecode() {
    if (options_.playerLog) LOG_INFO("CVideoDecode::~CVideoDecode()------");
    Stop();
}

bool CVideoDecode::Push(std::vector<uint8_t> block) {
    std::lock_guard lock(queueMutex_);
    if (!running_) return true;  // the block is dropped here
    if (options_.maxQueued && queue_.size() >= options_.maxQueued) {
        LOG_INFO("clean video queue. size:%d", static_cast<int>(queue_.size()));
        queue_.clear();
        // The decode thread owns prefixPending; it picks this up with its next packet.
        resync_ = true;
        return false;
    }
    queue_.push_back(std::move(block));
    wake_.notify_one();
    return true;
}

void CVideoDecode::Stop() {
    {
        std::lock_guard lock(stopMutex_);
        if (stopped_) return;
        stopped_ = true;
    }
    {
        // Cleared under the queue mutex, so the decode thread cannot miss the wake-up.
        std::lock_guard lock(queueMutex_);
        running_ = false;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    FreeCodec();
    {
        std::lock_guard lock(queueMutex_);
        queue_.clear();
    }
    if (gate_) gate_->Close();
}

void CVideoDecode::Halt() {
    std::deque<std::vector<uint8_t>> dropped;
    {
        std::lock_guard lock(queueMutex_);
        running_ = false;
        dropped.swap(queue_);
    }
    wake_.notify_all();
}

uint64_t CVideoDecode::DroppedFrames() const {
    return gate_ ? gate_->Dropped() : 0;
}

void CVideoDecode::FreeCodec() {
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    av_packet_free(&packet_);
    av_frame_free(&picture_);
    av_frame_free(&held_);
    holding_ = false;
    avcodec_free_context(&codec_);
    std::vector<uint8_t>().swap(assembly_);
}

void CVideoDecode::Run() {
    std::unique_lock lock(queueMutex_);
    bool draining = false;  // packets taken one by one since the queue was last found empty
    while (true) {
        const auto ready = [this] { return !queue_.empty() || !running_; };
        // The wait for a picture's next slice is network time, not the program's clock: a test
        // that drives the clock must not hold a picture back by not moving it.
        // The held picture's interval is the program's clock, as the throttle's.
        const bool arrived = PictureWaiting() ? wake_.wait_until(lock, pictureDeadline_, ready)
                             : holding_       ? platform::WaitUntil(wake_, lock, heldDeadline_, ready)
                                              : (wake_.wait(lock, ready), true);
        if (!running_) return;
        if (!arrived) {
            if (options_.onePacketPerLock) lock.unlock();
            if (PictureWaiting()) {
                // No more slices came: the picture is decoded with what it has.
                DecodePicture(true);
            } else {
                HandHeld();
            }
            if (options_.onePacketPerLock) lock.lock();
            continue;
        }
        if (resync_) {
            resync_ = false;
            prefixPending_ = true;
            DropPicture();  // its other slices were emptied with the queue
        }
        if (options_.onePacketPerLock) {
            // The loop thread never waits for a decode: the lock only guards the hand-over.
            if (options_.playerLog && !draining) LOG_INFO("queue size %d.", static_cast<int>(queue_.size()));
            std::vector<uint8_t> block = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            HandleNal(block.data(), block.size());
            handled_.fetch_add(1);
            lock.lock();
            draining = !queue_.empty();
        } else {
            if (options_.playerLog) LOG_INFO("queue size %d.", static_cast<int>(queue_.size()));
            while (!queue_.empty()) {
                std::vector<uint8_t> block = std::move(queue_.front());
                queue_.pop_front();
                HandleNal(block.data(), block.size());
                handled_.fetch_add(1);
            }
        }
    }
}

void CVideoDecode::HandleNal(const uint8_t* block, size_t length) {
    if (length < 1) {
        LOG_INFO("invalid video type!");
        return;
    }
    const uint8_t* data = block + 1;
    const size_t size = length - 1;
    // A parameter set begins the next picture: the one being joined is whole.
    if ((block[0] == proto::kVideoSps || block[0] == proto::kVideoPps) && PictureWaiting())
        DecodePicture(true);
    switch (block[0]) {
        case proto::kVideoSps: {
            if (size > kParameterSetMax) {
                LOG_INFO("SPS of %zu bytes dropped.", size);
                return;
            }
            int width = 0;
            int height = 0;
            if (size <= 4 || !ParseSpsSize(data + 4, size - 4, &width, &height)) {
                LOG_INFO("unreadable SPS of %zu bytes dropped.", size);
                return;
            }
            if (width < kMinSide || width > kMaxSide || height < kMinSide || height > kMaxSide) {
                LOG_INFO("SPS size %d x %d out of range, dropped.", width, height);
                return;
            }
            prefixPending_ = true;
            // Another stream (size, profile) may cut its pictures into other slices.
            if (!std::equal(sps_.begin(), sps_.end(), data, data + size)) layoutLastMb_ = kUnknownLayout;
            sps_.assign(data, data + size);
            width_ = width;
            height_ = height;
            packetLimit_ = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
            if (!options_.onFrame && gate_) {
                gate_->Post(WM_VIDEO_SIZE, static_cast<uintptr_t>(width), static_cast<intptr_t>(height));
            }
            if (options_.playerLog) LOG_INFO("get image width : %d, height : %d.", width, height);
            return;
        }
        case proto::kVideoPps:
            if (size > kParameterSetMax) {
                LOG_INFO("PPS of %zu bytes dropped.", size);
                return;
            }
            pps_.assign(data, data + size);
            return;
        case proto::kVideoKey:
            Decode(data, size, false);
            return;
        case proto::kVideoOther:
            Decode(data, size, true);
            return;
        default:
            LOG_INFO("invalid video type!");
            return;
    }
}

void CVideoDecode::Decode(const uint8_t* data, size_t length, bool nonKey) {
    if (sps_.empty()) return;

    // Before the key-frame wait: a frame skipped while hidden must still ask for the key frame
    // that the tile needs once it is shown.
    if (options_.visibilityGate) {
        if (!videoOn_.load()) {
            needKeyFrame_ = true;
            DropPicture();
            return;
        }
        if (needKeyFrame_) {
            needKeyFrame_ = false;
            if (nonKey) {
                if (options_.onKeyFrameRequest) options_.onKeyFrameRequest(0);
                prefixPending_ = true;
                DropPicture();
                return;
            }
        }
    }
    if (prefixPending_ && nonKey) return;

    bool joined = true;
    ForEachNalUnit(data, length, [&](const uint8_t* unit, size_t size) {
        if (joined) joined = JoinUnit(unit, size, nonKey);
    });
    if (!joined || !PictureWaiting()) return;
    if (pictureLastMb_ >= layoutLastMb_) {
        DecodePicture(false);
    } else {
        pictureDeadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSliceWaitMs);
    }
}

bool CVideoDecode::JoinUnit(const uint8_t* unit, size_t size, bool nonKey) {
    const int type = unit[0] & 0x1f;
    const bool slice = type == kNalSlice || type == kNalPartitionA || type == kNalIdrSlice;
    // An unreadable slice header is damage inside the picture being joined, not a new picture.
    const int64_t firstMb = slice ? FirstMacroblock(unit, size) : 0;
    const bool begins =
        slice ? firstMb == 0 : type == kNalSei || type == kNalSps || type == kNalPps || type == kNalDelimiter;
    if (begins && PictureWaiting()) DecodePicture(true);
    if (type == kNalSps) {
        // A parameter set inside a frame block is held to the sizes a separate one may announce:
        // the decoder would otherwise make pictures of any size it carries.
        int width = 0;
        int height = 0;
        if (ParseSpsSize(unit, size, &width, &height) &&
            (width < kMinSide || width > kMaxSide || height < kMinSide || height > kMaxSide)) {
            LOG_INFO("SPS size %d x %d in a frame out of range, picture dropped.", width, height);
            DropPicture();
            // The frames that follow refer to it: wait for the next key frame.
            prefixPending_ = true;
            return false;
        }
    }
    if (slice && !begins && !PictureWaiting() && firstMb > 0) {
        // The rest of a picture already decoded: its pictures end further down than the last one
        // showed. This part becomes a picture of its own, as a damaged one would.
        if (layoutLastMb_ == kUnknownLayout || firstMb > layoutLastMb_)
            layoutLastMb_ = static_cast<int>(firstMb);
    }
    if (assembly_.empty() && prefixPending_) {
        assembly_.insert(assembly_.end(), sps_.begin(), sps_.end());
        assembly_.insert(assembly_.end(), pps_.begin(), pps_.end());
        prefixPending_ = false;
    }
    if (assembly_.size() + sizeof kStartCode + size > packetLimit_) {
        LOG_INFO("video packet of %zu bytes exceeds the %zu-byte buffer, dropped.",
                 assembly_.size() + sizeof kStartCode + size, packetLimit_);
        DropPicture();
        // The frames that follow refer to this one: wait for the next key frame.
        prefixPending_ = true;
        return false;
    }
    assembly_.insert(assembly_.end(), kStartCode, kStartCode + sizeof kStartCode);
    assembly_.insert(assembly_.end(), unit, unit + size);
    pictureData_ += size;
    if (slice) {
        pictureSlices_ = true;
        pictureKey_ = pictureKey_ || !nonKey;
        pictureLastMb_ = std::max(pictureLastMb_, static_cast<int>(std::max<int64_t>(firstMb, 0)));
    }
    return true;
}

void CVideoDecode::DropPicture() {
    assembly_.clear();
    pictureSlices_ = false;
    pictureKey_ = false;
    pictureLastMb_ = 0;
    pictureData_ = 0;
}

void CVideoDecode::DecodePicture(bool learnLayout) {
    if (!PictureWaiting()) return;
    if (learnLayout) layoutLastMb_ = pictureLastMb_;
    const bool key = pictureKey_;
    const size_t dataLength = pictureData_;
    const size_t packetSize = assembly_.size();
    // The parser reads a few bytes past the end for speed; they must be zero.
    assembly_.resize(packetSize + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memset(assembly_.data() + packetSize, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet_->data = assembly_.data();
    packet_->size = static_cast<int>(packetSize);
    // Without a buffer reference the decoder copies the data, so the picture may be cleared now.
    const int sent = avcodec_send_packet(codec_, packet_);
    packet_->data = nullptr;
    packet_->size = 0;
    DropPicture();
    if (sent < 0) {
        LOG_INFO("Decode frame failed: %s", ErrorText(sent).c_str());
        if (key) prefixPending_ = true;
        return;
    }
    int received = 0;
    int result = 0;
    while ((result = avcodec_receive_frame(codec_, picture_)) == 0) {
        ++received;
        Deliver();
        av_frame_unref(picture_);
        decoded_.fetch_add(1);
    }
    // EAGAIN is no failure: the decoder holds the picture back for reordering (B-frames), and
    // the frames that follow bring it out.
    if (received == 0 && result != AVERROR(EAGAIN)) {
        LOG_ERROR("IFrame decode failed, return; %d, nal len: %d", result, static_cast<int>(dataLength));
    }
}

void CVideoDecode::Deliver() {
    const int throttle = master_.load() ? options_.throttleMasterMs : options_.throttleSmallMs;
    if (throttle > 0) {
        const int64_t now = platform::SteadyMs();
        if (now < lastShown_ || now - lastShown_ < throttle) {
            // Kept instead, in place of an older one kept: it is handed on if the screen stays
            // still for a whole interval from now.
            av_frame_unref(held_);
            holding_ = av_frame_ref(held_, picture_) == 0;
            heldDeadline_ = now + throttle;
            return;
        }
        lastShown_ = now;
    }
    if (holding_) {
        av_frame_unref(held_);
        holding_ = false;
    }
    Hand(picture_);
}

void CVideoDecode::HandHeld() {
    if (!holding_) return;
    holding_ = false;
    lastShown_ = platform::SteadyMs();
    Hand(held_);
    av_frame_unref(held_);
}

void CVideoDecode::Hand(const AVFrame* picture) {
    // The decoded picture's own size and format, not the SPS guess: a cropped stream (1080 rows
    // coded as 1088) or a 4:2:2 stream would otherwise be read past its planes.
    const int width = picture->width;
    const int height = picture->height;
    if (width <= 0 || height <= 0) return;
    scaler_ = sws_getCachedContext(scaler_, width, height, static_cast<AVPixelFormat>(picture->format), width,
                                   height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler_) {
        LOG_ERROR("no scaler for %d x %d, format %d.", width, height, picture->format);
        return;
    }
    VideoFrame frame = VIDEO_DATA::Allocate(width, height, pool_);
    if (!frame) {
        LOG_ERROR("no memory for a %d x %d picture.", width, height);
        return;
    }
    uint8_t* planes[4] = {frame->data, nullptr, nullptr, nullptr};
    int strides[4] = {width * 4, 0, 0, 0};
    sws_scale(scaler_, picture->data, picture->linesize, 0, height, planes, strides);
    if (options_.onFrame) {
        options_.onFrame(std::move(frame));
    } else {
        gate_->Offer(std::move(frame));
    }
}

bool ParseSpsSize(const uint8_t* sps, size_t length, int* width, int* height) {
    if (!sps || length < 4 || (sps[0] & 0x1f) != 7) return false;
    const int profile = sps[1];
    // After the NAL header, profile, constraint flags and level.
    BitReader bits(sps, length, 32);
    bits.Ue();  // seq_parameter_set_id
    if (HasChromaFields(profile)) {
        const uint64_t chromaFormat = bits.Ue();
        if (chromaFormat == 3) bits.Skip(1);  // separate_colour_plane_flag
        bits.Ue();                            // bit_depth_luma_minus8
        bits.Ue();                            // bit_depth_chroma_minus8
        bits.Skip(1);                         // qpprime_y_zero_transform_bypass_flag
        if (bits.Bit()) {                     // seq_scaling_matrix_present_flag
            // Six 4x4 lists, then two 8x8 lists, or six with 4:4:4; each one present or not.
            const int lists = chromaFormat == 3 ? 12 : 8;
            for (int i = 0; i < lists && !bits.Overrun(); ++i) {
                if (bits.Bit()) SkipScalingList(bits, i < 6 ? 16 : 64);
            }
        }
    }
    bits.Ue();  // log2_max_frame_num_minus4
    const uint64_t pocType = bits.Ue();
    if (pocType == 0) {
        bits.Ue();  // log2_max_pic_order_cnt_lsb_minus4
    } else if (pocType == 1) {
        bits.Skip(1);  // delta_pic_order_always_zero_flag
        bits.Ue();     // offset_for_non_ref_pic
        bits.Ue();     // offset_for_top_to_bottom_field
        const uint64_t cycle = bits.Ue();
        for (uint64_t i = 0; i < cycle && !bits.Overrun(); ++i) bits.Ue();
    }
    bits.Ue();     // max_num_ref_frames
    bits.Skip(1);  // gaps_in_frame_num_value_allowed_flag
    const uint64_t widthMbs = bits.Ue() + 1;
    const uint64_t heightUnits = bits.Ue() + 1;
    if (bits.Overrun()) return false;
    if (widthMbs * 16 > INT_MAX || heightUnits * 16 > INT_MAX) return false;
    *width = static_cast<int>(widthMbs * 16);
    *height = static_cast<int>(heightUnits * 16);
    return true;
}
