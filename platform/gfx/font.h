#pragma once
// A text face and size. The programs name Windows faces ("微软雅黑", "宋体"); a face that is not
// installed is drawn with an installed CJK font, which also covers Latin text, so Chinese texts
// never show as empty boxes. Characters the face lacks (emoji) come from the colour emoji face
// where it is installed.
//
// Fonts, measuring and drawing text need the GUI application to exist (platform/gui starts it);
// after that they may be used from any thread.

#include <QFont>
#include <string>
#include <string_view>

namespace platform {

class Font {
public:
    // The installed CJK face at 12 pixels.
    Font();
    // pixelHeight is the character (em) height, what a negative LOGFONT height gives.
    Font(std::wstring_view face, int pixelHeight, bool bold = false, bool italic = false,
         bool underline = false);
    // Point sizes at the 96 dots per inch the programs were laid out for (12 pt = 16 px).
    static Font FromPoints(std::wstring_view face, int points, bool bold = false, bool italic = false,
                           bool underline = false);

    const std::wstring& Face() const { return face_; }  // as asked for
    std::wstring Family() const;                        // as drawn
    int PixelHeight() const { return font_.pixelSize(); }
    bool Bold() const { return font_.bold(); }
    int LineHeight() const;  // ascent + descent: the step from one line of text to the next
    int Ascent() const;

    const QFont& Get() const { return font_; }

private:
    std::wstring face_;
    QFont font_;
};

// The family that stands in for missing faces (WenQuanYi Micro Hei where installed).
QString CjkFallbackFamily();

}  // namespace platform
