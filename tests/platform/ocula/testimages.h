#pragma once
// Pictures for the image-function suites, made with OpenCV at run time.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/ocula/cmat.h"

namespace ocula_test {

// Coloured noise: every place in it looks different, so a template cut from it has one true match.
inline cv::Mat Noise(int width, int height, uint64_t seed) {
    cv::Mat image(height, width, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(image, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
    return image;
}

inline ocula::CMat ToCMat(const cv::Mat& bgr) {
    cv::Mat packed = bgr.isContinuous() ? bgr : bgr.clone();
    return ocula::CMat(packed.data, static_cast<int>(packed.step), packed.cols, packed.rows);
}

inline cv::Mat FromCMat(const ocula::CMat& mat) {
    return cv::Mat(mat.Height(), mat.Width(), CV_8UC3, const_cast<unsigned char*>(mat.Data()),
                   static_cast<size_t>(mat.Stride()))
        .clone();
}

inline bool SameImage(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// A fresh folder per test, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ocula-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace ocula_test
