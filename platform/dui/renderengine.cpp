/*
 * Drawing helpers over the canvas. An image text is parsed into a TDrawInfo, then drawn stretched,
 * or in nine parts when corners are given. The colour, frame and text wrappers skip empty
 * rectangles. Marked-up text goes through MarkupLayout in a fixed order: Parse turns the tags into
 * styled runs on lines, Finish places the lines and their runs in the rectangle, and Draw paints
 * them and records each link's rectangles. The stack of styles opened by tags, the font cache and
 * the texts of the links live in the layout for one call.
 */
#include "platform/dui/renderengine.h"

#include <algorithm>
#include <cwctype>
#include <map>
#include <tuple>

#include "platform/dui/paintmanager.h"
#include "platform/dui/uiparse.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/longestfit.h"
#include "platform/gfx/textlayout.h"

namespace dui {

using namespace std::string_view_literals;

// Without any '=', the whole text is the file name. Otherwise keys the parser does not know are
// ignored, a repeated key overrides the earlier one, and "res" is a synonym for "file".
TDrawInfo ParseImageString(std::wstring_view image) {
    TDrawInfo info;
    if (image.find(L'=') == std::wstring_view::npos) {
        info.sFile = image;
        return info;
    }
    for (auto& [key, value] : ParseAttributeList(image)) {
        if (key == L"file"sv || key == L"res"sv) {
            info.sFile = value;
        } else if (key == L"dest"sv) {
            info.rcDest = ParseRect(value);
            info.bDest = true;
        } else if (key == L"source"sv) {
            info.rcSource = ParseRect(value);
            info.bSource = true;
        } else if (key == L"corner"sv) {
            info.rcCorner = ParseRect(value);
        } else if (key == L"fade"sv) {
            // Fade is kept in 0..255 so the later cast to an 8-bit alpha cannot wrap.
            info.uFade = std::clamp(ParseInt(value), 0, 255);
        }
    }
    return info;
}

bool TLinkInfo::Contains(POINT pt) const {
    // A link split over lines is hit on any of its rectangles.
    return std::any_of(rects.begin(), rects.end(), [&](const RECT& r) { return PtInRect(r, pt); });
}

CRenderClip::CRenderClip(CCanvas& canvas, const RECT& rc) : m_canvas(canvas) {
    // Saving before intersecting lets clips nest: the destructor's restore undoes only this clip.
    m_canvas.Painter().save();
    m_canvas.IntersectClip(rc);
}

CRenderClip::~CRenderClip() {
    m_canvas.Painter().restore();
}

void CRenderEngine::DrawColor(CCanvas& canvas, const RECT& rc, DWORD color) {
    // The top byte is the alpha, so a fully transparent colour draws nothing.
    if ((color >> 24) == 0 || IsRectEmpty(rc)) return;
    canvas.FillRect(rc, color);
}

void CRenderEngine::DrawGradient(CCanvas& canvas, const RECT& rc, DWORD from, DWORD to, bool vertical) {
    if (IsRectEmpty(rc)) return;
    canvas.FillGradient(rc, from, to, vertical);
}

void CRenderEngine::DrawRect(CCanvas& canvas, const RECT& rc, int size, DWORD color) {
    if (size <= 0 || IsRectEmpty(rc)) return;
    canvas.FrameRect(rc, color, size);
}

void CRenderEngine::DrawRoundRect(CCanvas& canvas, const RECT& rc, int size, int width, int height,
                                  DWORD color) {
    if (size <= 0 || IsRectEmpty(rc)) return;
    canvas.FrameRoundRect(rc, width, height, color, size);
}

bool CRenderEngine::DrawImageString(CCanvas& canvas, CPaintManagerUI& manager, const RECT& rcItem,
                                    std::wstring_view image) {
    TDrawInfo info = ParseImageString(image);
    // False only when no file is named or the manager has no such image. An empty destination or
    // source still returns true, because the picture exists.
    if (info.sFile.empty()) return false;
    const TImageInfo* picture = manager.GetImage(info.sFile);
    if (picture == nullptr) return false;
    RECT dest = rcItem;
    if (info.bDest) {
        // dest is relative to rcItem's top-left corner and its right and bottom are cut to rcItem:
        // rcItem {10,10,50,50} with dest 0,0,16,16 gives {10,10,26,26}.
        dest = {rcItem.left + info.rcDest.left, rcItem.top + info.rcDest.top, rcItem.left + info.rcDest.right,
                rcItem.top + info.rcDest.bottom};
        dest.right = std::min(dest.right, rcItem.right);
        dest.bottom = std::min(dest.bottom, rcItem.bottom);
    }
    if (IsRectEmpty(dest)) return true;
    RECT source = {0, 0, picture->nX, picture->nY};
    if (info.bSource) {
        // The source part is cut to the picture's size.
        source = info.rcSource;
        source.right = std::min(source.right, picture->nX);
        source.bottom = std::min(source.bottom, picture->nY);
    }
    if (IsRectEmpty(source)) return true;
    auto alpha = static_cast<std::uint8_t>(info.uFade);
    const RECT& c = info.rcCorner;
    if (c.left == 0 && c.top == 0 && c.right == 0 && c.bottom == 0) {
        canvas.DrawBitmap(picture->bitmap, dest, &source, alpha);
        return true;
    }
    // Nine parts: corners keep their size, edges stretch along, the middle both ways.
    int sx[4] = {source.left, source.left + c.left, source.right - c.right, source.right};
    int sy[4] = {source.top, source.top + c.top, source.bottom - c.bottom, source.bottom};
    int dx[4] = {dest.left, dest.left + c.left, dest.right - c.right, dest.right};
    int dy[4] = {dest.top, dest.top + c.top, dest.bottom - c.bottom, dest.bottom};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            RECT s = {sx[col], sy[row], sx[col + 1], sy[row + 1]};
            RECT d = {dx[col], dy[row], dx[col + 1], dy[row + 1]};
            // A band of zero size, such as a corner given as 0, is skipped.
            if (IsRectEmpty(s) || IsRectEmpty(d)) continue;
            canvas.DrawBitmap(picture->bitmap, d, &s, alpha);
        }
    }
    return true;
}

void CRenderEngine::DrawText(CCanvas& canvas, CPaintManagerUI& manager, RECT rc, std::wstring_view text,
                             DWORD color, int font, unsigned style) {
    if (text.empty() || IsRectEmpty(rc)) return;
    // DT_NOPREFIX is forced, so '&' shows as itself instead of marking an underlined letter.
    canvas.DrawText(text, manager.GetFont(font), rc, style | platform::DT_NOPREFIX, color);
}

SIZE CRenderEngine::MeasureText(CPaintManagerUI& manager, std::wstring_view text, int font) {
    // The bounds are large so the measure is not limited, and DT_CALCRECT writes the size the text
    // needs back into rc.
    RECT rc = {0, 0, 100000, 100000};
    platform::MeasureText(text, manager.GetFont(font), rc,
                          platform::DT_SINGLELINE | platform::DT_NOPREFIX | platform::DT_CALCRECT);
    return {RectWidth(rc), RectHeight(rc)};
}

// --- Marked-up text ---------------------------------------------------------------------------
//
// Tags (in <> or {}): <b> <i> <u> bold, italic, underline; <f n> the font of id n; <c #AARRGGBB>
// a colour; <a content> a link (content optional: without it the link's text is its content);
// <x n> moves the pen n pixels right; <y n> draws the enclosed text n pixels lower; <p n> starts a
// paragraph n pixels below the previous line; <n> a line break. A closing tag </t> ends the
// innermost open tag of its kind; a tag the reader does not know is shown as text.

namespace {

// Pen moves, offsets and spacings of the tags come with the text: each position they give is held
// within this many pixels of the control, farther than any screen, so that their sums with one
// another and with the widths of the text stay far inside an int. Without the bound, a move of
// the largest number given twice wrapped the pen round to the far left.
constexpr int kFarPixels = 1 << 20;

int MovedBy(int at, int by) {
    // The sum is taken in long long before clamping: at kFarPixels - 10 plus the largest int gives
    // kFarPixels, not a wrapped negative value.
    return static_cast<int>(std::clamp<long long>(static_cast<long long>(at) + by, -kFarPixels, kFarPixels));
}

// A run of up to this many characters (any label's text) is measured whole first, once; a longer
// one is measured in growing starts from this length.
constexpr size_t kWholeRunMeasure = 256;

// One entry of the tag stack. link is an index into the link lists, or -1 for none; yOffset is how
// many pixels lower the text is drawn.
struct Style {
    int font;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    DWORD color;
    int link = -1;
    int yOffset = 0;
};

// A piece of text in one style on one line. x is relative to the line's start until Finish adds
// the rectangle's left edge and the alignment shift. font points into the layout's font cache,
// which owns it.
struct Run {
    std::wstring text;
    const UiFont* font;
    Style style;
    int x = 0;
    int width = 0;
};

struct Line {
    std::vector<Run> runs;
    int top = 0;
    int width = 0;  // pen position at the end
    int ascent = 0;
    int descent = 0;
    int extraBelow = 0;  // the lowest <y> part
    int Height() const { return ascent + descent + extraBelow; }
};

class MarkupLayout {
public:
    // The base style is pushed first and is never popped, because Pop stops above index 0. There
    // is always at least one line.
    MarkupLayout(CPaintManagerUI& manager, const RECT& rc, DWORD color, int font, unsigned style)
        : m_manager(manager), m_rc(rc), m_style(style) {
        m_stack.push_back(Style{font, false, false, false, color});
        m_lines.emplace_back();
    }

    // pending collects plain text of the current style and is flushed before each tag, so a style
    // change applies only to the text after it. An opening character without a closing one later
    // in the text is kept as text.
    void Parse(std::wstring_view text, std::vector<TLinkInfo>* links) {
        size_t i = 0;
        std::wstring pending;
        auto flush = [&] {
            if (!pending.empty()) AddText(pending);
            pending.clear();
        };
        while (i < text.size()) {
            wchar_t c = text[i];
            if ((c == L'<' || c == L'{') && i + 1 < text.size() && text[i + 1] == c) {
                pending.push_back(c);  // escaped: the character itself
                i += 2;
                continue;
            }
            if (c == L'<' || c == L'{') {
                wchar_t close = c == L'<' ? L'>' : L'}';
                // The first closing character ends the tag, so an opener inside a tag is part of
                // its argument.
                size_t end = text.find(close, i + 1);
                if (end != std::wstring_view::npos) {
                    std::wstring_view tag = text.substr(i + 1, end - i - 1);
                    flush();
                    if (ApplyTag(tag, links)) {
                        i = end + 1;
                        continue;
                    }
                    // A tag that is not applied is shown verbatim, brackets included, and its
                    // inside is not scanned again.
                    pending.assign(text.substr(i, end - i + 1));
                    i = end + 1;
                    continue;
                }
            }
            // In single-line text a newline becomes a space; a carriage return is always dropped.
            if (c == L'\n' && (m_style & platform::DT_SINGLELINE) == 0) {
                flush();
                NewLine(0);
                ++i;
                continue;
            }
            if (c != L'\r') pending.push_back(c == L'\n' ? L' ' : c);
            ++i;
        }
        flush();
        // Links get their text as content when the tag named none.
        if (links != nullptr) {
            // m_linkText and links grow together in ApplyTag, so index k names the same link in
            // both.
            for (size_t k = 0; k < links->size(); ++k) {
                if ((*links)[k].sContent.empty()) (*links)[k].sContent = m_linkText[k];
            }
        }
    }

    // Places the lines vertically and horizontally; returns the extent of the text.
    RECT Finish() {
        // A trailing empty line left by a final break is dropped, unless it is the only line.
        if (m_lines.size() > 1 && LineEmpty()) m_lines.pop_back();
        if ((m_style & platform::DT_END_ELLIPSIS) != 0) {
            for (Line& line : m_lines) {
                if (line.width > RectWidth(m_rc)) EndWithEllipsis(line, std::max(0, RectWidth(m_rc)));
            }
        }
        int total = 0;
        for (Line& line : m_lines) {
            // A line with no runs takes its height from the base font.
            if (line.ascent == 0 && line.descent == 0) {
                const UiFont& f = Font(m_stack.front());
                line.ascent = f.Ascent();
                line.descent = f.LineHeight() - f.Ascent();
            }
            line.top = MovedBy(line.top, total);  // top holds the paragraph spacing until now
            total = MovedBy(line.top, line.Height());
        }
        int yStart = m_rc.top;
        if ((m_style & platform::DT_VCENTER) != 0)
            yStart = m_rc.top + (RectHeight(m_rc) - total) / 2;
        else if ((m_style & platform::DT_BOTTOM) != 0)
            yStart = m_rc.bottom - total;
        RECT extent = {m_rc.left, yStart, m_rc.left, yStart + total};
        for (Line& line : m_lines) {
            line.top += yStart;
            int xShift = 0;
            // Each line is shifted on its own, and the extent is the union of the shifted lines.
            if ((m_style & platform::DT_CENTER) != 0)
                xShift = (RectWidth(m_rc) - line.width) / 2;
            else if ((m_style & platform::DT_RIGHT) != 0)
                xShift = RectWidth(m_rc) - line.width;
            for (Run& run : line.runs) run.x += m_rc.left + xShift;
            extent.left = std::min(extent.left, m_rc.left + xShift);
            extent.right = std::max(extent.right, m_rc.left + xShift + line.width);
        }
        return extent;
    }

    void Draw(CCanvas* canvas, std::vector<TLinkInfo>* links, int hotLink) {
        for (const Line& line : m_lines) {
            int baseline = line.top + line.ascent;
            for (const Run& run : line.runs) {
                // Runs share the line's baseline, so mixed font sizes line up on it. yOffset then
                // lowers the run.
                int top = baseline - run.font->Ascent() + run.style.yOffset;
                RECT rc = {run.x, top, run.x + run.width, top + run.font->LineHeight()};
                if (run.style.link >= 0 && links != nullptr) {
                    (*links)[static_cast<size_t>(run.style.link)].rects.push_back(rc);
                }
                if (canvas == nullptr) continue;
                DWORD color = run.style.color;
                // Only the runs of the hot link take the hover colour.
                if (run.style.link >= 0 && run.style.link == hotLink)
                    color = m_manager.GetDefaultLinkHoverFontColor();
                RECT drawRc = rc;
                drawRc.right += 2;  // rounding of the measure must not cut the last glyph
                canvas->DrawText(run.text, *run.font, drawRc,
                                 platform::DT_SINGLELINE | platform::DT_NOPREFIX | platform::DT_NOCLIP,
                                 color);
            }
        }
    }

private:
    const UiFont& Font(const Style& s) {
        // The cache key is the font id and the three tag flags. The flags are OR'ed with the
        // font's own, so a bold font stays bold without <b>. Cached fonts outlive every Run that
        // points at them.
        auto key = std::make_tuple(s.font, s.bold, s.italic, s.underline);
        auto it = m_fonts.find(key);
        if (it != m_fonts.end()) return *it->second;
        const TFontInfo& info = m_manager.GetFontInfo(s.font);
        auto font = std::make_unique<UiFont>(info.sFontName, info.iSize, info.bBold || s.bold,
                                             info.bItalic || s.italic, info.bUnderline || s.underline);
        const UiFont& ref = *font;
        m_fonts.emplace(key, std::move(font));
        return ref;
    }

    int Width(const UiFont& font, std::wstring_view text) {
        // The empty text is not measured at all.
        if (text.empty()) return 0;
        RECT rc = {0, 0, 100000, 100000};
        platform::MeasureText(text, font, rc,
                              platform::DT_SINGLELINE | platform::DT_NOPREFIX | platform::DT_CALCRECT);
        return RectWidth(rc);
    }

    // The width test matters because <x> can move the pen on a line with no runs.
    bool LineEmpty() const { return m_lines.back().runs.empty() && m_lines.back().width == 0; }

    // Cuts a line that runs past `avail` pixels so that it ends in "…" in the font of its last
    // kept run, as a plain text of that style is cut: trailing spaces first, then the characters
    // past the longest start that fits, then whole runs that leave no room for the "…".
    void EndWithEllipsis(Line& line, int avail) {
        static constexpr wchar_t kEllipsis = L'\u2026';
        bool trimmed = false;
        while (!line.runs.empty()) {
            Run& run = line.runs.back();
            std::wstring text = run.text;
            // Only the line's last run loses its trailing spaces; once that run is dropped,
            // earlier runs keep theirs.
            if (!trimmed) {
                while (!text.empty() && std::iswspace(static_cast<wint_t>(text.back()))) text.pop_back();
                trimmed = true;
            }
            text.resize(platform::LongestFit(text.size(), 1, [&](size_t n) {
                return run.x + Width(*run.font, text.substr(0, n) + kEllipsis) <= avail;
            }));
            const int width = Width(*run.font, text + kEllipsis);
            // The first run of a line is kept, with its "…", even when it still does not fit, so a
            // cut line never loses all its text.
            if (run.x + width <= avail || line.runs.size() == 1) {
                run.text = text + kEllipsis;
                run.width = width;
                line.width = run.x + width;
                return;
            }
            line.runs.pop_back();
        }
    }

    // spacing is kept in top until Finish turns it into a position.
    void NewLine(int spacing) {
        Line line;
        line.top = spacing;
        m_lines.push_back(std::move(line));
    }

    void AddText(std::wstring_view text) {
        const Style& s = m_stack.back();
        const UiFont& font = Font(s);
        // The link's text is appended whole, before any wrapping splits it into runs.
        if (s.link >= 0) m_linkText[static_cast<size_t>(s.link)] += text;
        // Wrapping needs a multi-line style with DT_WORDBREAK; it breaks after the longest fitting
        // start, not at spaces.
        bool wrap = (m_style & platform::DT_SINGLELINE) == 0 && (m_style & platform::DT_WORDBREAK) != 0;
        int limit = RectWidth(m_rc);
        while (!text.empty()) {
            Line& line = m_lines.back();
            size_t take = text.size();
            int w = 0;
            if (wrap) {
                // The longest start that still fits; at least one character per line.
                take =
                    platform::LongestFit(text.size(), std::min(text.size(), kWholeRunMeasure), [&](size_t n) {
                        const int width = Width(font, text.substr(0, n));
                        if (line.width + width > limit) return false;
                        w = width;  // the longest start yet that fits: the last one is the answer
                        return true;
                    });
                // A first run that fits nowhere still takes one character, so wrapping always
                // makes progress.
                if (take == 0 && line.runs.empty()) {
                    take = 1;
                    w = Width(font, text.substr(0, take));
                }
                if (take == 0) {
                    // Nothing fits after the existing runs, so the text moves on to a new line and
                    // is measured again.
                    NewLine(0);
                    continue;
                }
            } else {
                w = Width(font, text);
            }
            Run run;
            run.text.assign(text.substr(0, take));
            run.font = &font;
            run.style = s;
            run.x = line.width;
            run.width = w;
            line.width += w;
            line.ascent = std::max(line.ascent, font.Ascent());
            line.descent = std::max(line.descent, font.LineHeight() - font.Ascent());
            // Lowered text makes the line taller by its largest offset; the max with zero means a
            // raised offset adds nothing.
            line.extraBelow = std::max(line.extraBelow, s.yOffset);
            line.runs.push_back(std::move(run));
            text.remove_prefix(take);
            if (!text.empty()) NewLine(0);
        }
    }

    void Pop(wchar_t kind) {
        // m_kinds[k - 1] belongs to m_stack[k], because the base style at index 0 has no kind. A
        // closing tag with no matching open tag changes nothing.
        for (size_t k = m_stack.size(); k-- > 1;) {
            if (m_kinds[k - 1] == kind) {
                m_stack.erase(m_stack.begin() + static_cast<long>(k));
                m_kinds.erase(m_kinds.begin() + static_cast<long>(k - 1));
                return;
            }
        }
    }

    bool ApplyTag(std::wstring_view tag, std::vector<TLinkInfo>* links) {
        if (tag.empty()) return false;
        if (tag[0] == L'/') {
            std::wstring_view name = tag.substr(1);
            // A closing tag must be one letter from this list, so "</n>" or "</q>" is shown as
            // text.
            if (name.size() != 1 || std::wstring_view(L"biufcayxp").find(name[0]) == std::wstring_view::npos)
                return false;
            if (name[0] == L'p') {
                // </p> ends the paragraph by starting a new line, unless the current line is still
                // empty.
                if (!LineEmpty()) NewLine(0);
                return true;
            }
            // </x> is accepted but does nothing, since <x> opens nothing.
            if (name[0] != L'x') Pop(name[0]);
            return true;
        }
        wchar_t kind = tag[0];
        std::wstring_view arg = tag.size() > 1 ? tag.substr(1) : std::wstring_view();
        // An argument must be separated by a space: "<bx>" is shown as text, and "<b >" is the
        // same as "<b>".
        if (!arg.empty() && arg[0] != L' ') return false;
        while (!arg.empty() && arg.front() == L' ') arg.remove_prefix(1);
        Style s = m_stack.back();
        switch (kind) {
            case L'b':
                s.bold = true;
                break;
            case L'i':
                s.italic = true;
                break;
            case L'u':
                s.underline = true;
                break;
            case L'f':
                s.font = ParseInt(arg);
                break;
            case L'c':
                s.color = ParseColor(arg);
                break;
            case L'y':
                s.yOffset = MovedBy(s.yOffset, ParseInt(arg));
                break;
            case L'a': {
                // The new link's index is shared by m_linkText and links.
                s.link = static_cast<int>(m_linkText.size());
                m_linkText.emplace_back();
                if (links != nullptr) links->push_back(TLinkInfo{{}, std::wstring(arg)});
                s.color = m_manager.GetDefaultLinkFontColor();
                s.underline = true;
                break;
            }
            case L'x': {
                // <x> moves the pen of the current line and pushes no style, so it needs no
                // closing tag.
                m_lines.back().width = MovedBy(m_lines.back().width, ParseInt(arg));
                return true;
            }
            case L'n':
                if (!arg.empty()) return false;
                NewLine(0);
                return true;
            case L'p': {
                if (LineEmpty())
                    m_lines.back().top = MovedBy(m_lines.back().top, ParseInt(arg));
                else
                    NewLine(MovedBy(0, ParseInt(arg)));
                return true;
            }
            default:
                return false;
        }
        // Only b, i, u, f, c, y and a reach this point and push a style that a closing tag can
        // pop.
        m_stack.push_back(s);
        m_kinds.push_back(kind);
        return true;
    }

    CPaintManagerUI& m_manager;
    RECT m_rc;
    unsigned m_style;
    std::vector<Style> m_stack;
    std::vector<wchar_t> m_kinds;
    std::vector<Line> m_lines;
    std::vector<std::wstring> m_linkText;
    std::map<std::tuple<int, bool, bool, bool>, std::unique_ptr<UiFont>> m_fonts;
};

}  // namespace

std::wstring EscapeMarkup(std::wstring_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        // Only the openers are doubled, since a closing character matters only after an opener:
        // "a<b" becomes "a<<b".
        out.push_back(c);
        if (c == L'<' || c == L'{') out.push_back(c);
    }
    return out;
}

RECT CRenderEngine::DrawHtmlText(CCanvas* canvas, CPaintManagerUI& manager, RECT rc, std::wstring_view text,
                                 DWORD color, int font, unsigned style, std::vector<TLinkInfo>* links,
                                 int hotLink) {
    // links is emptied first, so link indexes start at 0 and match the layout's own list. Finish
    // must come before Draw, because until then run positions are relative to their line.
    if (links != nullptr) links->clear();
    MarkupLayout layout(manager, rc, color, font, style);
    layout.Parse(text, links);
    RECT extent = layout.Finish();
    layout.Draw(canvas, links, hotLink);
    return extent;
}

}  // namespace dui
