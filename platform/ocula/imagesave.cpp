// SaveImg: encode in memory, then write the file atomically (beside the target, renamed over it).

#include <cctype>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/folders.h"
#include "platform/ocula/imagecodec.h"
#include "platform/ocula/matview.h"
#include "platform/ocula/ocula.h"

namespace ocula {
namespace {

// Quality of ".jpeg" files: the exit thumbnail is shown small, but is also the device's picture
// in the account client, where blocky artefacts would show.
constexpr int kJpegQuality = 90;
// Pictures are for the user and for the account client to show: readable by others, as any file
// the user saves.
constexpr unsigned kFileMode = 0644;

std::string LowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool Encode(const cv::Mat& image, const std::string& path, std::vector<uint8_t>& bytes) {
    const std::string ext = LowerExtension(path);
    if (ext == ".png") return detail::EncodePng(image, bytes);
    if (ext == ".jpg" || ext == ".jpeg") return detail::EncodeJpeg(image, kJpegQuality, bytes);
    return false;
}

bool Save(const cv::Mat& image, const std::string& path) {
    if (image.empty() || path.empty()) return false;
    try {
        std::vector<uint8_t> bytes;
        if (!Encode(image, path, bytes) || bytes.empty()) return false;
        return platform::WriteFileAtomic(
            path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), kFileMode);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

bool SaveImg(const CMat& frame, const HRECT& rect, const std::string& path) {
    if (frame.Empty()) return false;
    const cv::Rect area = detail::Clip(rect, frame.Width(), frame.Height());
    if (area.empty()) return false;
    return Save(detail::View(frame)(area), path);
}

bool SaveImg(const CMat& frame, const std::string& path) {
    return Save(detail::View(frame), path);
}

}  // namespace ocula
