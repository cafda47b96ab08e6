/*
 * Turns text into placed lines the way the flag-driven text call does. Prefix ampersands are
 * removed, the text is split into paragraphs, and QTextLayout breaks each paragraph into lines.
 * Lines are then cut to the rectangle's height and given ellipses where they overflow. Positions
 * come last, from the line height and the alignment flags. MeasureText runs the same layout with
 * DT_CALCRECT and keeps only the extent and result.
 */
#include "platform/gfx/textlayout.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>

#include "platform/gfx/longestfit.h"

namespace platform {

namespace {

const QChar kEllipsis(0x2026);

// Each '&' is dropped and the character after it kept, so "&&a&b" gives "&ab"; a lone trailing '&'
// disappears.
QString StripPrefixes(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == u'&') {
            if (i + 1 < s.size() && s[i + 1] == u'&') out.append(u'&');
            ++i;
            if (i < s.size() && s[i] != u'&') out.append(s[i]);
            continue;
        }
        out.append(s[i]);
    }
    return out;
}

// For single-line text every break becomes a space, leaving one paragraph; otherwise "\r\n" and a
// lone "\r" become "\n" before splitting, so "a\r\nb\rc" gives three paragraphs.
QStringList Paragraphs(QString s, bool single) {
    if (single) {
        s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        s.replace(u'\r', u' ');
        s.replace(u'\n', u' ');
        return {s};
    }
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(u'\r', u'\n');
    return s.split(u'\n');
}

// Cuts the line so that it, followed by "…", fits into `avail` pixels, keeping the longest start
// that fits (LongestFit). A cut never falls between the halves of a surrogate pair.
void EndWithEllipsis(TextLine& line, const QFontMetricsF& fm, int avail) {
    // Trailing spaces go first so that the ellipsis follows the last visible character.
    QString t = line.text;
    while (!t.isEmpty() && t.back().isSpace()) t.chop(1);
    qsizetype kept = static_cast<qsizetype>(LongestFit(static_cast<size_t>(t.size()), 1, [&](size_t n) {
        return fm.horizontalAdvance(t.left(static_cast<qsizetype>(n)) + kEllipsis) <= avail;
    }));  // nothing but the "…" is the least a cut line shows
    if (kept > 0 && kept < t.size() && t[kept - 1].isHighSurrogate()) --kept;
    t.truncate(kept);
    line.text = t + kEllipsis;
    line.width = int(std::ceil(fm.horizontalAdvance(line.text)));
}

}  // namespace

TextBlock LayoutText(std::wstring_view text, const Font& font, const RECT& rect, unsigned format) {
    TextBlock block;
    block.extent = RECT{rect.left, rect.top, rect.left, rect.top};
    if (text.empty()) return block;

    QString s = QString::fromWCharArray(text.data(), qsizetype(text.size()));
    if (!(format & DT_NOPREFIX)) s = StripPrefixes(s);
    const bool single = format & DT_SINGLELINE;
    const bool wrap = (format & DT_WORDBREAK) && !single;
    const int avail = std::max(0, RectWidth(rect));
    const QFont& qfont = font.Get();
    const QFontMetricsF fm(qfont);
    block.lineHeight = QFontMetrics(qfont).height();

    QTextOption option;
    option.setWrapMode(wrap ? QTextOption::WordWrap : QTextOption::NoWrap);
    if (format & DT_EXPANDTABS) option.setTabStopDistance(8 * fm.averageCharWidth());

    for (const QString& paragraph : Paragraphs(s, single)) {
        // An empty paragraph, as from two breaks in a row, still takes one empty line of height.
        if (paragraph.isEmpty()) {
            block.lines.push_back({});
            continue;
        }
        QTextLayout layout(paragraph, qfont);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Without wrapping, a width of 1e7 pixels keeps each paragraph on one line.
            line.setLineWidth(wrap ? avail : 1e7);
            TextLine out;
            out.text = paragraph.mid(line.textStart(), line.textLength());
            out.width = int(std::ceil(line.naturalTextWidth()));
            block.lines.push_back(std::move(out));
        }
        layout.endLayout();
    }

    const bool calc = format & DT_CALCRECT;
    const int height = RectHeight(rect);
    if (!calc) {
        if ((format & DT_EDITCONTROL) && wrap) {
            // Whole lines that fit the height, at least one: a 50-pixel rectangle with 16-pixel
            // lines keeps 3.
            size_t fit = size_t(std::max(1, height / std::max(1, block.lineHeight)));
            if (block.lines.size() > fit) block.lines.resize(fit);
        }
        if (format & DT_END_ELLIPSIS) {
            size_t fit = size_t(std::max(1, height / std::max(1, block.lineHeight)));
            // Only wrapped text loses lines here, and the last kept line then ends in an ellipsis
            // even if it fits, marking the dropped text.
            bool cut = wrap && block.lines.size() > fit;
            if (cut) block.lines.resize(fit);
            for (size_t i = 0; i < block.lines.size(); ++i) {
                TextLine& line = block.lines[i];
                if (line.width > avail || (cut && i + 1 == block.lines.size()))
                    EndWithEllipsis(line, fm, avail);
            }
        }
    }

    int widest = 0;
    for (const TextLine& line : block.lines) widest = std::max(widest, line.width);
    const int total = int(block.lines.size()) * block.lineHeight;

    int top = rect.top;
    if (!calc) {
        if (format & DT_VCENTER) {
            // The difference may be negative, so text taller than the rectangle is centred across
            // it and overflows at both ends.
            top = rect.top + (height - total) / 2;
        } else if (format & DT_BOTTOM) {
            top = rect.bottom - total;
        }
    }
    int y = top;
    for (TextLine& line : block.lines) {
        line.y = y;
        y += block.lineHeight;
        line.x = rect.left;
        if (!calc) {
            if (format & DT_CENTER) {
                line.x = rect.left + (avail - line.width) / 2;
            } else if (format & DT_RIGHT) {
                line.x = rect.right - line.width;
            }
        }
    }
    block.extent = RECT{rect.left, top, rect.left + widest, top + total};
    // For example top 10, total 30 and rect.top 0 give 40 with vertical placement, but 30
    // otherwise.
    block.result = (!calc && (format & (DT_VCENTER | DT_BOTTOM))) ? top + total - rect.top : total;
    return block;
}

int MeasureText(std::wstring_view text, const Font& font, RECT& rect, unsigned format) {
    TextBlock block = LayoutText(text, font, rect, format | DT_CALCRECT);
    rect.right = block.extent.right;
    rect.bottom = block.extent.bottom;
    return block.result;
}

}  // namespace platform
