#pragma once
// The image functions the viewer and its scripts use on a picture: find a picture file in it,
// compare a part of it with a file, read text in a part, save it. Every call works only on its
// arguments (and, for text reading, on engines private to the calling thread), so the UI thread
// and the script thread may call at the same time.
//
// Paths are handed to the file system as they are (UTF-8 on this platform).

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

// Finds the best match of the picture in the image file within frame. On success found is the
// match's rectangle (the file's size) and score its score; on failure found is zero, score is
// kNoMatchScore and the result false.
bool FindImage(const CMat& frame, const std::string& path, HRECT& found, int& score, int64_t mode);

// Scores the rectangle of frame against the image file as the mean squared difference per channel
// value (0 only when identical, at most 65025); a file of another size is scaled to the
// rectangle first. The rectangle must lie inside the frame; otherwise, or when the file cannot
// be read, score is kNoMatchScore and the result false.
bool CmpImage(const CMat& frame, const HRECT& rect, const std::string& path, int& score);

// Reads the text in the rectangle (clipped to the frame) with the named dictionary ("eng", or
// several joined by '+', e.g. "eng+chi_sim"), as UTF-8 without trailing blanks or line breaks.
// An unknown or malformed dictionary name, or nothing read, gives empty text; the result is false
// only when reading could not be attempted.
bool ocr(const CMat& frame, const HRECT& rect, const std::string& dict, std::string& text);

// Writes the rectangle of frame (clipped to the frame) or the whole frame to path: PNG for ".png",
// JPEG for ".jpg" or ".jpeg" (any case). The file is complete and in place when the call returns;
// it is written beside the target and renamed over it, so a reader never sees half a file. An
// empty picture, an empty rectangle, another extension or a failed write gives false and leaves
// the target as it was.
bool SaveImg(const CMat& frame, const HRECT& rect, const std::string& path);
bool SaveImg(const CMat& frame, const std::string& path);

}  // namespace ocula
