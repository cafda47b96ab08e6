// FindImage and CmpImage: template matching of an image file against the picture.

#include <cmath>
#include <exception>

#include <opencv2/imgproc.hpp>

#include "platform/ocula/imagefile.h"
#include "platform/ocula/matview.h"
#include "platform/ocula/ocula.h"

namespace ocula {
namespace {

// Normalised methods give values near 0..1; this scale keeps four decimal places in the integer
// score that scripts compare against their thresholds.
constexpr double kNormalisedScale = 10000.0;

struct FindMethod {
    int method;       // cv::TemplateMatchModes
    bool grey;        // match on luminance only
    bool similarity;  // larger raw values are more alike
};

constexpr FindMethod kFindMethods[kFindModeCount] = {
    {cv::TM_SQDIFF, false, false},      {cv::TM_SQDIFF_NORMED, false, false},
    {cv::TM_CCORR_NORMED, false, true}, {cv::TM_CCOEFF_NORMED, false, true},
    {cv::TM_CCOEFF_NORMED, true, true},
};

int ClampScore(double value) {
    if (!(value > 0)) return 0;  // also NaN
    if (value >= static_cast<double>(kNoMatchScore - 1)) return kNoMatchScore - 1;
    return static_cast<int>(value);
}

// Mean squared difference per channel value, rounded up so that only identical pixels score 0.
// The sum is exact in double for 8-bit pictures of any size the platform can hold.
int MeanSquaredScore(const cv::Mat& a, const cv::Mat& b) {
    const double sum = cv::norm(a, b, cv::NORM_L2SQR);
    const double count = static_cast<double>(a.total()) * a.channels();
    return ClampScore(std::ceil(sum / count));
}

cv::Mat ReadImage(const std::string& path, const detail::ImageBounds& bounds, ImageFileCheck& check) {
    detail::ImageFile file = detail::ReadImageFile(path, bounds);
    check.status = file.status;
    check.width = file.width;
    check.height = file.height;
    check.maxWidth = bounds.maxWidth;
    check.maxHeight = bounds.maxHeight;
    return file.image;
}

bool FindImpl(const CMat& frame, const std::string& path, HRECT& found, int& score, int64_t mode,
              ImageFileCheck& check) {
    if (mode < 0 || mode >= kFindModeCount || frame.Empty()) return false;
    const FindMethod& how = kFindMethods[mode];
    // A template larger than the frame can match nowhere.
    cv::Mat templ = ReadImage(path, {frame.Width(), frame.Height()}, check);
    if (templ.empty() || templ.cols > frame.Width() || templ.rows > frame.Height()) return false;

    cv::Mat image = detail::View(frame);
    cv::Mat searchIn = image;
    cv::Mat searchFor = templ;
    if (how.grey) {
        cv::cvtColor(image, searchIn, cv::COLOR_BGR2GRAY);
        cv::cvtColor(templ, searchFor, cv::COLOR_BGR2GRAY);
    }
    cv::Mat result;
    cv::matchTemplate(searchIn, searchFor, result, how.method);
    double minValue = 0, maxValue = 0;
    cv::Point minLoc, maxLoc;
    cv::minMaxLoc(result, &minValue, &maxValue, &minLoc, &maxLoc);
    const cv::Point at = how.similarity ? maxLoc : minLoc;

    found = HRECT{at.x, at.y, templ.cols, templ.rows};
    if (how.method == cv::TM_SQDIFF) {
        // The matcher's sums carry rounding from its transform; score the chosen place exactly.
        score = MeanSquaredScore(image(cv::Rect(at.x, at.y, templ.cols, templ.rows)), templ);
    } else if (how.similarity) {
        score = ClampScore(std::round((1.0 - maxValue) * kNormalisedScale));
    } else {
        score = ClampScore(std::round(minValue * kNormalisedScale));
    }
    return true;
}

bool CmpImpl(const CMat& frame, const HRECT& rect, const std::string& path, int& score,
             ImageFileCheck& check) {
    if (frame.Empty() || rect.w <= 0 || rect.h <= 0) return false;
    const cv::Rect area = detail::Clip(rect, frame.Width(), frame.Height());
    if (area.width != rect.w || area.height != rect.h) return false;
    // A file of another size is scaled to the rectangle, so it may be larger than the frame (a
    // picture saved while the device streamed at a higher quality), within bounds.
    cv::Mat file = ReadImage(path, {kMaxImageSide, kMaxImageSide}, check);
    if (file.empty()) return false;
    if (file.cols != area.width || file.rows != area.height) {
        cv::Mat scaled;
        cv::resize(file, scaled, area.size(), 0, 0, cv::INTER_AREA);
        file = scaled;
    }
    score = MeanSquaredScore(detail::View(frame)(area), file);
    return true;
}

}  // namespace

bool FindImage(const CMat& frame, const std::string& path, HRECT& found, int& score, int64_t mode,
               ImageFileCheck* check) {
    found = HRECT{};
    score = kNoMatchScore;
    ImageFileCheck unused;
    try {
        if (FindImpl(frame, path, found, score, mode, check ? *check : unused)) return true;
    } catch (const std::exception&) {
        // OpenCV reports bad input by throwing; it is a failed search like any other.
    }
    found = HRECT{};
    score = kNoMatchScore;
    return false;
}

bool CmpImage(const CMat& frame, const HRECT& rect, const std::string& path, int& score,
              ImageFileCheck* check) {
    score = kNoMatchScore;
    ImageFileCheck unused;
    try {
        if (CmpImpl(frame, rect, path, score, check ? *check : unused)) return true;
    } catch (const std::exception&) {
    }
    score = kNoMatchScore;
    return false;
}

}  // namespace ocula
