#pragma once
// The device's H.264 stream becomes BGRA pictures here. The stream client hands every VideoPacket
// body to Push on its loop thread; the decoder's own thread joins the packets with the stream's
// parameter sets, decodes them with libavcodec and converts each picture with libswscale.
//
// Two shapes of the same decoder:
//  - Player: pictures are posted to the main window as WM_VIDEO_FRAME, the size announced by the
//    SPS as WM_VIDEO_SIZE, both through VideoDecodeOptions::post.
//  - Tilewall (GroupVideoOptions): a bounded queue taken one packet per lock, no decoding while
//    the tile is hidden, at most one picture per 66 ms (master) or 200 ms (small tile), pictures
//    handed to a callback. A picture held back by that limit is handed on after all once no newer
//    one has come for the same interval (the screen went still).
// Either way a picture is one VIDEO_DATA record that owns its pixels: whoever holds the record
// holds the picture, and deleting the record frees it.
//
// Blocks are laid out as on the wire: one kind byte, then the data.
//   kind 0  SPS NAL unit behind a 4-byte start code 00 00 00 01
//   kind 1  PPS NAL unit behind a 4-byte start code
//   kind 2  key frame (IDR) NAL unit(s), with or without a leading start code
//   kind 3  any other frame, with or without a leading start code
//
// A block may hold a whole picture or only some of its slices (devices that send each slice on
// its own). The decoder joins a picture's slices before decoding them: a picture begins at a
// slice whose first macroblock is 0, or at an SPS, PPS, SEI or access-unit delimiter. It is
// decoded as soon as it is known to be whole: when the next picture begins, when the slice that
// ended the previous picture has arrived (a stream keeps its slice layout), or when no block came
// for kSliceWaitMs. Each joined picture goes to libavcodec as one packet, so a damaged picture
// still comes out, concealed, instead of being held back for slices that never come.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// Posted to Player's main window: wParam width, lParam height, from the SPS.
constexpr uint32_t WM_VIDEO_SIZE = 11115;
// Posted to Player's main window: wParam a new VIDEO_DATA that the window then owns; the window
// takes it with TakeVideoFrame.
constexpr uint32_t WM_VIDEO_FRAME = 11116;

class CFrameGate;
class FramePool;

struct VIDEO_DATA;
using VideoFrame = std::unique_ptr<VIDEO_DATA>;

// A decoded picture. The record owns its pixels, allocated once by Allocate, and frees them when
// it is deleted; nobody else frees them.
struct VIDEO_DATA {
    uint8_t* data = nullptr;  // BGRA rows, top to bottom, width * 4 bytes each
    int32_t size = 0;         // width * height * 4
    int32_t width = 0;
    int32_t height = 0;

    // A record with room for a width x height picture (and a few spare rows below it); null
    // when the sides are not positive or the memory is not there. With a pool, the pixels come
    // from it and go back to it when the record is deleted.
    static VideoFrame Allocate(int width, int height, std::shared_ptr<FramePool> pool = nullptr);

    VIDEO_DATA(const VIDEO_DATA&) = delete;
    VIDEO_DATA& operator=(const VIDEO_DATA&) = delete;
    // Frees the pixels. A posted record that was never taken (TakeVideoFrame) also tells its
    // decoder that it left the window's queue.
    ~VIDEO_DATA();

    std::shared_ptr<CFrameGate> gate;  // set on records posted to a window, until taken

private:
    std::shared_ptr<FramePool> pool_;  // where the pixels go back to, or null
    size_t capacity_ = 0;              // bytes of the pixel buffer

    VIDEO_DATA() = default;
};

// The window's side of WM_VIDEO_FRAME: the record its wParam carries, owned by the caller from now
// on (null for a null wParam). Taking it tells the decoder that the picture left the window's
// queue, so that the pictures waiting there stay bounded while the window is stalled.
VideoFrame TakeVideoFrame(uintptr_t wParam);

struct VideoDecodeOptions {
    // Player: posts a window message to the main window; false when the post failed.
    std::function<bool(uint32_t message, uintptr_t wParam, intptr_t lParam)> post;

    // Tilewall: receives each picture and owns it from then on. When set, nothing is posted.
    std::function<void(VideoFrame)> onFrame;
    // Tilewall: asks the device for a key frame (called with 0) after the tile was shown again.
    // Called on the decode thread while Stop may be waiting for that thread: it must not wait for
    // a lock that the thread calling Stop can hold (queue the request to the loop instead).
    std::function<void(uint8_t)> onKeyFrameRequest;

    // Packets that may wait for the decode thread; 0 = unbounded. A packet beyond the bound
    // empties the queue and Push returns false.
    size_t maxQueued = 0;
    // Take one packet per lock (the loop thread never waits for a decode) instead of decoding the
    // whole queue under the lock.
    bool onePacketPerLock = false;
    // Decode only while SetVideoOn(true); the first frame after showing must be a key frame.
    bool visibilityGate = false;
    // Hand on at most one picture per this many steady-clock ms (master, small tile); 0 = all.
    int throttleMasterMs = 0;
    int throttleSmallMs = 0;
    // Log lines of the Player shape: the destructor's, "queue size", "get image width".
    bool playerLog = true;
};

// Tilewall's decoder: queue of 180, one packet per lock, visibility gate, 66/200 ms throttle.
VideoDecodeOptions GroupVideoOptions(std::function<void(VideoFrame)> onFrame,
                                     std::function<void(uint8_t)> onKeyFrameRequest);

class CVideoDecode {
public:
    // Sets up libavcodec and starts the decode thread; a failed step is logged and leaves the
    // decoder not running (Push then drops every block).
    explicit CVideoDecode(VideoDecodeOptions options);
    ~CVideoDecode();
    CVideoDecode(const CVideoDecode&) = delete;
    CVideoDecode& operator=(const CVideoDecode&) = delete;

    // Loop thread: queues one VideoPacket body (kind byte + data). Returns false only when a
    // bounded queue was full: the queue is emptied, the decoder waits for the next key frame with
    // its parameter sets, and the caller should ask the device for a key frame. A block that
    // arrives while the decoder is not running is dropped and true is returned.
    bool Push(std::vector<uint8_t> block);

    // Ends decoding for good and waits for it: stops taking blocks, joins the decode thread, frees
    // the codec and every queued block. Idempotent.
    void Stop();
    // The half of Stop that does not wait, for a thread that must not (the loop thread): stops
    // taking blocks and frees the queued ones; the decode thread ends after the packet in hand
    // (one more picture or key-frame request may still come out of it). Stop or the destructor
    // joins it later, where waiting blocks nobody.
    void Halt();

    bool IsRunning() const { return running_.load(); }

    // Tilewall: the tile is shown (decode) or hidden (skip decoding, resynchronise on showing).
    void SetVideoOn(bool on) { videoOn_.store(on); }
    // Tilewall: the master tile gets the shorter throttle.
    void SetMaster(bool master) { master_.store(master); }

    // Pictures decoded but not handed on because the window had too many waiting.
    uint64_t DroppedFrames() const;
    // Pictures that came out of the decoder (handed on, throttled or dropped).
    uint64_t PicturesDecoded() const { return decoded_.load(); }
    // Blocks taken from the queue and handled, whatever became of them.
    uint64_t PacketsHandled() const { return handled_.load(); }

    // Most pictures that may wait in the window's queue; older ones give way to the newest.
    static constexpr int kMaxFramesInFlight = 3;
    // Idle picture buffers kept for reuse: those in flight, the one waiting at the gate and the
    // one on the screen.
    static constexpr size_t kPooledFrames = kMaxFramesInFlight + 2;
    // A device writes a picture's slices back to back; when none followed for this long, the
    // picture is decoded with what came. Only a picture whose stream has not yet shown where its
    // pictures end waits this long (the first after a new SPS); about one frame interval.
    static constexpr int kSliceWaitMs = 40;

private:
    void Run();
    void HandleNal(const uint8_t* block, size_t length);
    void Decode(const uint8_t* data, size_t length, bool nonKey);
    // Adds one NAL unit (without start code) to the picture being joined, decoding the previous
    // picture first when this unit begins a new one. False when the picture grew past the packet
    // limit, or carries an SPS of a size out of range, and was dropped.
    bool JoinUnit(const uint8_t* unit, size_t size, bool nonKey);
    // Decodes the joined picture; `learnLayout`: it ended because the next picture began or no
    // more slices came, so its last slice marks where the stream's pictures end.
    void DecodePicture(bool learnLayout);
    void DropPicture();
    bool PictureWaiting() const { return pictureSlices_; }
    void Deliver();
    // Converts a decoded picture and hands it on.
    void Hand(const AVFrame* picture);
    // The throttled picture kept is handed on: no newer one came for a whole interval.
    void HandHeld();
    void FreeCodec();

    VideoDecodeOptions options_;

    AVCodecContext* codec_ = nullptr;
    AVFrame* picture_ = nullptr;
    // Tilewall: the newest picture the throttle held back, until a newer one is decoded or no
    // newer one has come by heldDeadline_ (SteadyMs). A device sends pictures only while its
    // screen changes, so the last one before the screen goes still would otherwise never show.
    AVFrame* held_ = nullptr;
    bool holding_ = false;
    int64_t heldDeadline_ = 0;
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
    int scalerWidth_ = 0;
    int scalerHeight_ = 0;
    int scalerFormat_ = -1;

    std::vector<uint8_t> assembly_;  // picture being joined, plus the decoder's zero padding
    bool pictureSlices_ = false;     // assembly_ holds a slice: a picture waits to be decoded
    bool pictureKey_ = false;        // ... of a key frame
    int pictureLastMb_ = 0;          // the largest first macroblock of its slices
    size_t pictureData_ = 0;         // frame bytes the blocks brought, for the log
    std::chrono::steady_clock::time_point pictureDeadline_;  // when it is decoded as it is
    // First macroblock of the last slice of a whole picture of this stream: 0 for one slice per
    // picture; kUnknownLayout until a picture has shown it.
    int layoutLastMb_ = 0;
    size_t packetLimit_ = 0;    // largest packet accepted: 1280 * 720 * 4, then w * h * 4
    std::vector<uint8_t> sps_;  // last SPS, start code included
    std::vector<uint8_t> pps_;  // last PPS, start code included
    int width_ = 0;             // from the last SPS
    int height_ = 0;
    bool prefixPending_ = false;
    bool needKeyFrame_ = false;
    int64_t lastShown_ = 0;

    std::atomic<uint64_t> decoded_{0};
    std::atomic<uint64_t> handled_{0};
    std::atomic<bool> videoOn_{false};
    std::atomic<bool> master_{false};
    std::shared_ptr<CFrameGate> gate_;
    std::shared_ptr<FramePool> pool_;

    std::atomic<bool> running_{false};
    bool stopped_ = false;  // Stop has run; guarded by stopMutex_
    bool resync_ = false;   // a full queue was emptied; guarded by queueMutex_
    std::mutex stopMutex_;
    std::mutex queueMutex_;
    std::condition_variable wake_;
    std::deque<std::vector<uint8_t>> queue_;
    std::thread thread_;
};

// Reads the picture size from an SPS NAL unit (the bytes after its start code): macroblock
// counts times 16, without cropping. Returns false, leaving width and height as they were, when
// the unit is not an SPS or ends before the size fields.
bool ParseSpsSize(const uint8_t* sps, size_t length, int* width, int* height);
