/*
 * Reads pictures into Bitmaps and writes Bitmaps as PNG, JPEG or BMP through Qt's image reader and
 * writer. Bytes in memory are wrapped by View without a copy, handed to a QBuffer and read by a
 * QImageReader; files are read by path. On the way out, Writable first brings the pixels to a form
 * the chosen format stores faithfully, and FormatName gives Qt the format's name.
 */
#include "platform/gfx/imagecodec.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cctype>

namespace platform {

namespace {

// The returned array points into the caller's span, which must stay alive while the buffer and
// reader read it; each caller here uses it only within its own call.
QByteArray View(std::span<const std::uint8_t> bytes) {
    // The reader only reads; fromRawData keeps the caller's bytes without a copy.
    return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

const char* FormatName(ImageType type) {
    switch (type) {
        case ImageType::Png:
            return "png";
        case ImageType::Jpeg:
            return "jpeg";
        case ImageType::Bmp:
            return "bmp";
    }
    // Reached only by a value outside the enum, which is written as PNG.
    return "png";
}

bool TypeFromPath(const std::string& path, ImageType& type) {
    auto dot = path.find_last_of('.');
    auto slash = path.find_last_of("/\\");
    // A dot before the last slash belongs to a directory, so "a.b/file" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string ext = path.substr(dot + 1);
    // Lower-cased first, so "PHOTO.JPG" matches "jpg".
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == "png") {
        type = ImageType::Png;
    } else if (ext == "jpg" || ext == "jpeg") {
        type = ImageType::Jpeg;
    } else if (ext == "bmp") {
        type = ImageType::Bmp;
    } else {
        return false;
    }
    return true;
}

QImage Writable(const Bitmap& image, ImageType type) {
    // JPEG and BMP carry no alpha worth keeping; flatten so a translucent pixel is not written
    // as its premultiplied (darkened) bytes.
    if (type != ImageType::Png && image.Image().hasAlphaChannel())
        return image.Image().convertToFormat(QImage::Format_RGB32);
    // PNG keeps alpha, so premultiplied pixels are turned into straight ARGB before writing.
    if (image.Format() == PixelFormat::PremultipliedBgra32)
        return image.Image().convertToFormat(QImage::Format_ARGB32);
    return image.Image();
}

}  // namespace

Bitmap DecodeImage(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return {};
    QByteArray data = View(bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage image;
    if (!reader.read(&image)) return {};
    return Bitmap(std::move(image));
}

std::vector<ImageFrame> DecodeImageFrames(std::span<const std::uint8_t> bytes) {
    std::vector<ImageFrame> frames;
    if (bytes.empty()) return frames;
    QByteArray data = View(bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // A still format gives one frame with delay 0, or none when reading fails.
    if (!reader.supportsAnimation()) {
        QImage image;
        if (reader.read(&image)) frames.push_back({Bitmap(std::move(image)), 0});
        return frames;
    }
    // The GIF reader composes each frame over the previous one by the frame's disposal, so
    // every image it hands out is the whole picture as shown.
    QImage image;
    while (reader.read(&image)) {
        int delay = reader.nextImageDelay();
        frames.push_back({Bitmap(std::move(image)), delay < 0 ? 0 : delay});
        // The next read starts from a null image, not the moved-from one.
        image = QImage();
        // Stops after the last frame instead of trying a read that would fail.
        if (!reader.canRead()) break;
    }
    return frames;
}

Bitmap LoadImageFile(const std::string& path) {
    QImageReader reader(QString::fromStdString(path));
    QImage image;
    if (!reader.read(&image)) return {};
    return Bitmap(std::move(image));
}

bool EncodeImage(const Bitmap& image, ImageType type, std::vector<std::uint8_t>& out, int quality) {
    // Cleared first, so every false return leaves `out` empty.
    out.clear();
    if (image.IsNull()) return false;
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, FormatName(type));
    writer.setQuality(quality);
    if (!writer.write(Writable(image, type))) return false;
    out.assign(reinterpret_cast<const std::uint8_t*>(data.constData()),
               reinterpret_cast<const std::uint8_t*>(data.constData()) + data.size());
    return true;
}

bool SaveImageFile(const Bitmap& image, const std::string& path, int quality) {
    ImageType type;
    // An unknown extension is refused before any file is opened.
    if (image.IsNull() || !TypeFromPath(path, type)) return false;
    QImageWriter writer(QString::fromStdString(path), FormatName(type));
    writer.setQuality(quality);
    return writer.write(Writable(image, type));
}

}  // namespace platform
