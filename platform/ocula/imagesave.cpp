// SaveImg: encode in memory, write beside the target, rename over it.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "platform/ocula/matview.h"
#include "platform/ocula/ocula.h"

namespace ocula {
namespace {

// Quality of ".jpeg" files: the exit thumbnail is shown small, but is also the device's picture
// in the account client, where blocky artefacts would show.
constexpr int kJpegQuality = 90;

std::string LowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool Encode(const cv::Mat& image, const std::string& path, std::vector<unsigned char>& bytes) {
    const std::string ext = LowerExtension(path);
    if (ext == ".png") return cv::imencode(".png", image, bytes);
    if (ext == ".jpg" || ext == ".jpeg") {
        return cv::imencode(".jpg", image, bytes, {cv::IMWRITE_JPEG_QUALITY, kJpegQuality});
    }
    return false;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and reports whether the last buffered write made it.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool WriteAll(int fd, const std::vector<unsigned char>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool WriteFileReplacing(const std::string& path, const std::vector<unsigned char>& bytes) {
    // Unique per process and call, so two threads saving to the same path never share a
    // temporary file; the last rename wins with a complete picture.
    static std::atomic<unsigned long> sequence{0};
    const std::string temp = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(++sequence);
    FileDescriptor file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (file.get() < 0) return false;
    const bool written = WriteAll(file.get(), bytes) && file.Close();
    if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool Save(const cv::Mat& image, const std::string& path) {
    if (image.empty() || path.empty()) return false;
    try {
        std::vector<unsigned char> bytes;
        if (!Encode(image, path, bytes) || bytes.empty()) return false;
        return WriteFileReplacing(path, bytes);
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
