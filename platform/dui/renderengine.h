#pragma once
// Drawing helpers of the controls, over the gfx canvas: colours, gradients, frames, pictures
// described by the skins' image texts, plain and marked-up text.

#include <string>
#include <string_view>
#include <vector>

#include "platform/dui/uicanvas.h"
#include "platform/dui/uitypes.h"

namespace dui {

class CPaintManagerUI;

// The parts of an image text: "file='a.png' dest='0,0,16,16' source='0,0,16,16'
// corner='4,4,4,4' fade='128'", or a bare file name.
struct TDrawInfo {
    std::wstring sFile;
    RECT rcDest;
    bool bDest = false;
    RECT rcSource;
    bool bSource = false;
    RECT rcCorner;
    int uFade = 255;
};
TDrawInfo ParseImageString(std::wstring_view image);

// Limits drawing to a rectangle until it goes out of scope (nests).
class CRenderClip {
public:
    CRenderClip(CCanvas& canvas, const RECT& rc);
    ~CRenderClip();
    CRenderClip(const CRenderClip&) = delete;
    CRenderClip& operator=(const CRenderClip&) = delete;

private:
    CCanvas& m_canvas;
};

// One link of marked-up text: where it was drawn and what it carries.
// A link broken over lines has one rectangle per line.
struct TLinkInfo {
    std::vector<RECT> rects;
    std::wstring sContent;
    bool Contains(POINT pt) const;
};

class CRenderEngine {
public:
    static void DrawColor(CCanvas& canvas, const RECT& rc, DWORD color);
    static void DrawGradient(CCanvas& canvas, const RECT& rc, DWORD from, DWORD to, bool vertical);
    static void DrawRect(CCanvas& canvas, const RECT& rc, int size, DWORD color);
    static void DrawRoundRect(CCanvas& canvas, const RECT& rc, int size, int width, int height, DWORD color);
    // The picture of the image text inside rcItem; false when it cannot be loaded.
    static bool DrawImageString(CCanvas& canvas, CPaintManagerUI& manager, const RECT& rcItem,
                                std::wstring_view image);
    // Plain text with the text-call flags (DT_*).
    static void DrawText(CCanvas& canvas, CPaintManagerUI& manager, RECT rc, std::wstring_view text,
                         DWORD color, int font, unsigned style);
    // Size a single-line plain text needs.
    static SIZE MeasureText(CPaintManagerUI& manager, std::wstring_view text, int font);
    // Text with inline markup ("<b>", "{c #FF0000}", "<a url>" and their kin; a doubled "<<" or "{{"
    // is the character itself); fills links with the places of its links. With canvas null
    // nothing is drawn (links and the returned extent are still computed).
    static RECT DrawHtmlText(CCanvas* canvas, CPaintManagerUI& manager, RECT rc, std::wstring_view text,
                             DWORD color, int font, unsigned style, std::vector<TLinkInfo>* links,
                             int hotLink = -1);
};

// The text with every "<" and "{" doubled, so that a control showing markup shows it as it stands:
// names and messages from the service or the user go through it before they are put into markup.
std::wstring EscapeMarkup(std::wstring_view text);

}  // namespace dui
