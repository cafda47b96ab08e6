#pragma once
// Text placed the way the programs' text calls place it: the format flags keep the other
// platform's numbers, because skins and program code pass them as numbers.
//
// Lines end at "\n" (or "\r\n") unless DT_SINGLELINE; DT_WORDBREAK wraps at word boundaries (any
// CJK character is one), and a word longer than the rectangle runs past its edge. DT_VCENTER and
// DT_BOTTOM place the whole block of lines. Without DT_NOPREFIX "&x" shows as "x" and "&&" as "&".

#include <QString>
#include <string_view>
#include <vector>

#include "platform/gfx/font.h"
#include "platform/gfx/geometry.h"

namespace platform {

constexpr unsigned DT_TOP = 0x0;
constexpr unsigned DT_LEFT = 0x0;
constexpr unsigned DT_CENTER = 0x1;
constexpr unsigned DT_RIGHT = 0x2;
constexpr unsigned DT_VCENTER = 0x4;
constexpr unsigned DT_BOTTOM = 0x8;
constexpr unsigned DT_WORDBREAK = 0x10;
constexpr unsigned DT_SINGLELINE = 0x20;
constexpr unsigned DT_EXPANDTABS = 0x40;
constexpr unsigned DT_NOCLIP = 0x100;
constexpr unsigned DT_CALCRECT = 0x400;
constexpr unsigned DT_NOPREFIX = 0x800;
constexpr unsigned DT_EDITCONTROL = 0x2000;   // a partly visible last line is left out
constexpr unsigned DT_END_ELLIPSIS = 0x8000;  // a line cut at the right edge ends in "…"

struct TextLine {
    QString text;
    int x = 0;  // left end of the line
    int y = 0;  // top of the line
    int width = 0;
};

struct TextBlock {
    std::vector<TextLine> lines;
    int lineHeight = 0;
    RECT extent;  // rectangle the lines cover
    // What the text call returns: the text's height, or with DT_VCENTER / DT_BOTTOM the distance
    // from the rectangle's top to the bottom of the text.
    int result = 0;
};

// Lines, places and elisions for `text` in `rect` with `format`.
TextBlock LayoutText(std::wstring_view text, const Font& font, const RECT& rect, unsigned format);

// What DT_CALCRECT does: widens or narrows rect.right to the widest line and sets rect.bottom
// below the last line (rect.left and rect.top stay); returns the text's height.
int MeasureText(std::wstring_view text, const Font& font, RECT& rect, unsigned format);

}  // namespace platform
