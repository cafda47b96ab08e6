#pragma once
// The image functions the viewer and its scripts use on a picture: find a picture file in it,
// compare a part of it with a file, read text in a part, save it. Every call works only on its
// arguments (and, for text reading, on engines private to the calling thread), so the UI thread
// and the script thread may call at the same time.
//
// Paths are handed to the file system as they are (UTF-8 on this platform).

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/ocula/cmat.h"

namespace ocula {

// The score of a search or comparison that could not be made (missing or unreadable file, a
// rectangle outside the picture, an unknown mode): worse than any real score, so that a script
// comparing against a threshold never mistakes a failure for a match.
inline constexpr int kNoMatchScore = std::numeric_limits<int32_t>::max();

// Matching methods of FindImage. Smaller scores are more alike; 0 is a perfect match.
//   0  colour, mean squared difference per channel value, 0..65025 (exact pixels)
//   1  colour, normalised squared difference x 10000, about 0..11250 (the general choice)
//   2  colour, (1 - normalised cross-correlation) x 10000, 0..10000
//   3  colour, (1 - correlation coefficient) x 10000, 0..20000 (tolerates brightness shifts)
//   4  grey, (1 - correlation coefficient) x 10000, 0..20000 (tolerates colour shifts)
// The correlation coefficient of a single-coloured file carries no information: such a file
// scores 10000 everywhere in modes 3 and 4.
inline constexpr int64_t kFindModeCount = 5;

// What became of the image file a search or comparison named. Only PNG, JPEG and BMP files are
// read, only regular files (never a FIFO, terminal or device, which could block), and only
// pictures whose header gives a size within the function's bounds.
enum class ImageFileStatus {
    Read,
    Unreadable,  // missing, not a picture of a kind read here, or damaged
    NotAFile,    // a FIFO, a terminal, a device, a folder
    TooLarge,    // larger than the function takes (its size is in ImageFileCheck)
};

// For a caller that tells the user why a file was not used.
struct ImageFileCheck {
    ImageFileStatus status = ImageFileStatus::Unreadable;
    // The size the file's header gives, and the largest the function took: the frame's size for
    // FindImage, kMaxImageSide for CmpImage (and never more than 16 M pixels).
    int64_t width = 0;
    int64_t height = 0;
    int64_t maxWidth = 0;
    int64_t maxHeight = 0;
};

// Sides of the largest file CmpImage scales to its rectangle.
inline constexpr int kMaxImageSide = 8192;
// Decoded pictures are 3 bytes a pixel: 16 M pixels are 48 MB, several times any phone's screen.
inline constexpr int64_t kMaxImagePixels = int64_t{1} << 24;
// Larger files are no pictures a script compares against a phone's screen.
inline constexpr int64_t kMaxImageFileBytes = int64_t{64} << 20;

// Finds the best match of the picture in the image file within frame. On success found is the
// match's rectangle (the file's size) and score its score; on failure found is zero, score is
// kNoMatchScore and the result false. A file larger than the frame is refused before it is decoded.
bool FindImage(const CMat& frame, const std::string& path, HRECT& found, int& score, int64_t mode,
               ImageFileCheck* check = nullptr);

// Scores the rectangle of frame against the image file as the mean squared difference per channel
// value (0 only when identical, at most 65025); a file of another size is scaled to the
// rectangle first. The rectangle must lie inside the frame; otherwise, or when the file cannot
// be read, score is kNoMatchScore and the result false.
bool CmpImage(const CMat& frame, const HRECT& rect, const std::string& path, int& score,
              ImageFileCheck* check = nullptr);

// Reads the text in the rectangle (clipped to the frame) with the named dictionary ("eng", or
// several joined by '+', e.g. "eng+chi_sim"), as UTF-8 without trailing blanks or line breaks.
// An unknown or malformed dictionary name (also one naming a dictionary twice), or nothing read,
// gives empty text; the result is false
// only when reading could not be attempted.
bool ocr(const CMat& frame, const HRECT& rect, const std::string& dict, std::string& text);

namespace detail {
// How many text engines the calling thread keeps loaded: a few at most, whatever dictionaries it
// has read with.
size_t TextEnginesHeld();
}  // namespace detail

// Writes the rectangle of frame (clipped to the frame) or the whole frame to path: PNG for ".png",
// JPEG for ".jpg" or ".jpeg" (any case). The file is complete and in place when the call returns;
// it is written beside the target and renamed over it, so a reader never sees half a file. An
// empty picture, an empty rectangle, another extension or a failed write gives false and leaves
// the target as it was.
bool SaveImg(const CMat& frame, const HRECT& rect, const std::string& path);
bool SaveImg(const CMat& frame, const std::string& path);

}  // namespace ocula
