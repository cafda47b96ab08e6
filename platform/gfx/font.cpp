#include "platform/gfx/font.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>
#include <map>
#include <mutex>

namespace platform {

namespace {

// Installed families that hold the GB2312 set, best first.
const char* const kCjkFamilies[] = {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "WenQuanYi Zen Hei",
                                    "Droid Sans Fallback", "AR PL UMing CN"};

std::mutex& CacheLock() {
    static std::mutex m;
    return m;
}

QString FindCjkFamily() {
    const QStringList installed = QFontDatabase::families();
    for (const char* name : kCjkFamilies) {
        if (installed.contains(QString::fromUtf8(name), Qt::CaseInsensitive)) return QString::fromUtf8(name);
    }
    const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    if (!chinese.isEmpty()) return chinese.front();
    return QFont().defaultFamily();
}

// Device names and notices carry emoji, which no CJK face has: this colour face draws them where
// it is installed. Without it the system's fallback draws them in a plain face, or as empty boxes.
const char* const kEmojiFamily = "Noto Color Emoji";

// The face asked for, then the emoji face for the characters it lacks.
QStringList FamiliesFor(const QString& family) {
    static const bool emoji = QFontDatabase::hasFamily(QString::fromUtf8(kEmojiFamily));
    if (!emoji || family == QString::fromUtf8(kEmojiFamily)) return {family};
    return {family, QString::fromUtf8(kEmojiFamily)};
}

// Family lookups read the font database; remember each answer, faces repeat a lot.
QString ResolveFamily(const QString& face) {
    std::lock_guard<std::mutex> lock(CacheLock());
    static std::map<QString, QString> resolved;
    auto it = resolved.find(face);
    if (it != resolved.end()) return it->second;
    static const QString cjk = FindCjkFamily();
    QString family = (!face.isEmpty() && QFontDatabase::hasFamily(face)) ? face : cjk;
    resolved.emplace(face, family);
    return family;
}

}  // namespace

QString CjkFallbackFamily() {
    return ResolveFamily(QString());
}

Font::Font() : Font(L"", 12) {}

Font::Font(std::wstring_view face, int pixelHeight, bool bold, bool italic, bool underline) : face_(face) {
    QString family = ResolveFamily(QString::fromWCharArray(face.data(), qsizetype(face.size())));
    font_.setFamilies(FamiliesFor(family));
    font_.setPixelSize(pixelHeight > 0 ? pixelHeight : 12);
    font_.setBold(bold);
    font_.setItalic(italic);
    font_.setUnderline(underline);
    // Hinting as the other platform's text: glyphs stay on whole pixels, so sizes measured here
    // match what the skins were laid out for.
    font_.setHintingPreference(QFont::PreferFullHinting);
}

Font Font::FromPoints(std::wstring_view face, int points, bool bold, bool italic, bool underline) {
    // MulDiv(points, 96, 72): rounded to the nearest pixel.
    int pixels = (points * 96 + 36) / 72;
    return Font(face, pixels, bold, italic, underline);
}

std::wstring Font::Family() const {
    return font_.family().toStdWString();
}

int Font::LineHeight() const {
    return QFontMetrics(font_).height();
}

int Font::Ascent() const {
    return QFontMetrics(font_).ascent();
}

}  // namespace platform
