/*
 * Lays out, measures and paints formatted text. The text passes through StripPrefixes,
 * SplitParagraphs, WrapParagraph when words may break, and an ellipsis step for lines that are too
 * wide; each hands on TextLine values whose mnemonic positions are re-based to the new string. One
 * TextMeasure, built for the font and the paint device, gives the widths for wrapping, ellipses,
 * alignment and painting, so these agree with each other. DrawDev_MeasurePrefixes uses the same
 * measure without any line layout.
 */
#include "platform/draw/DrawText.h"

#include <QFontMetrics>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/draw/DrawInternal.h"

namespace velmor {
namespace {

struct TextLine {
    QString text;
    std::vector<int> underlined;  // positions of mnemonic characters
};

// Widths with tab stops; a tab without expansion takes no room.
class TextMeasure {
public:
    TextMeasure(const QFont& font, const QPaintDevice* device, bool expandTabs, int32_t tabLength)
        : m_metrics(font, device), m_expandTabs(expandTabs)
    {
        m_tabWidth = (tabLength > 0 ? tabLength : 8) * m_metrics.averageCharWidth();
        // Advance divides by the tab width, so a font that reports no average width gets 8 pixels.
        if (m_tabWidth <= 0) m_tabWidth = 8;
    }

    // The x position reached after the first count characters.
    double Advance(const QString& text, int count) const
    {
        // Measures each run between tabs as a whole, not character by character, so kerning inside
        // a run counts.
        double x = 0;
        int start = 0;
        for (int i = 0; i < count; ++i) {
            if (text[i] != u'\t') continue;
            x += m_metrics.horizontalAdvance(text.mid(start, i - start));
            // A tab moves to the next stop strictly to the right: with a tab width of 40, x = 39
            // goes to 40 and x = 40 goes to 80. The 1e-9 makes a sum that rounding left a hair
            // below a stop count as being on it.
            if (m_expandTabs) x = (std::floor(x / m_tabWidth + 1e-9) + 1) * m_tabWidth;
            start = i + 1;
        }
        return x + m_metrics.horizontalAdvance(text.mid(start, count - start));
    }
    double Width(const QString& text) const { return Advance(text, int(text.size())); }

    // Draws the text's runs between tabs from the baseline point.
    void Draw(QPainter& painter, const QString& text, QPointF origin) const
    {
        int start = 0;
        // Goes one step past the end so that the last run, which no tab closes, is drawn too.
        for (int i = 0; i <= text.size(); ++i) {
            if (i < text.size() && text[i] != u'\t') continue;
            if (i > start) painter.drawText(origin + QPointF(Advance(text, start), 0), text.mid(start, i - start));
            start = i + 1;
        }
    }

    const QFontMetricsF& Metrics() const { return m_metrics; }

private:
    QFontMetricsF m_metrics;
    bool m_expandTabs;
    double m_tabWidth;
};

// "&x" marks x as the mnemonic, "&&" is a literal "&".
TextLine StripPrefixes(const QString& text, bool prefixes)
{
    TextLine out;
    if (!prefixes) {
        out.text = text;
        return out;
    }
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) {
            ++i;
            // The position is taken before the character is appended, so it indexes the stripped
            // text: "Save &As" gives "Save As" with 5.
            if (text[i] != u'&') out.underlined.push_back(int(out.text.size()));
        } else if (text[i] == u'&') {
            // Only a single "&" at the very end gets here; it is dropped.
            continue;
        }
        out.text += text[i];
    }
    return out;
}

std::vector<TextLine> SplitParagraphs(const TextLine& all, bool singleLine)
{
    // Starts with one line, so text that was only "&" still yields an empty line.
    std::vector<TextLine> lines(1);
    for (int i = 0; i < all.text.size(); ++i) {
        QChar c = all.text[i];
        bool isBreak = c == u'\r' || c == u'\n';
        if (isBreak && !singleLine) {
            // CR LF counts as one break: "a\r\nb" gives two lines, while "a\n\rb" gives three.
            if (c == u'\r' && i + 1 < all.text.size() && all.text[i + 1] == u'\n') ++i;
            lines.emplace_back();
            continue;
        }
        // In single-line mode a break vanishes without a space, joining its neighbours.
        if (isBreak) continue;
        // The lookup uses the position in the whole text, the stored value the position in the
        // current line.
        if (std::find(all.underlined.begin(), all.underlined.end(), i) != all.underlined.end())
            lines.back().underlined.push_back(int(lines.back().text.size()));
        lines.back().text += c;
    }
    return lines;
}

TextLine Slice(const TextLine& line, int start, int end)
{
    TextLine out{line.text.mid(start, end - start), {}};
    for (int u : line.underlined)
        if (u >= start && u < end) out.underlined.push_back(u - start);
    return out;
}

// Breaks a paragraph at spaces so that each line fits; a word wider than the line stays
// whole unless the text breaks like an edit control, which cuts it between characters.
void WrapParagraph(const TextLine& para, const TextMeasure& measure, double maxWidth, bool breakWords,
                   std::vector<TextLine>& out)
{
    const QString& s = para.text;
    int n = int(s.size());
    // An empty paragraph must still take up one line; the loop below would emit nothing for it.
    if (n == 0) {
        out.push_back(para);
        return;
    }
    int pos = 0;
    while (pos < n) {
        int lastFit = -1;  // end of the longest run of whole words that fits
        for (int end = pos; end <= n; ++end) {
            if (end < n && s[end] != u' ') continue;
            // Widths are taken from the line's own start, so tab stops count from there and not
            // from the paragraph's start.
            if (end > pos && measure.Width(s.mid(pos, end - pos)) > maxWidth) break;
            if (end > pos) lastFit = end;
            if (end == n) break;
        }
        int lineEnd = lastFit;
        if (lineEnd < 0) {
            int wordEnd = pos;
            while (wordEnd < n && s[wordEnd] != u' ') ++wordEnd;
            // At least one character is taken. When the line starts with a space, wordEnd equals
            // pos and the outer loop would otherwise never advance.
            lineEnd = std::max(wordEnd, pos + 1);
            if (breakWords) {
                // The first character is accepted even if it alone is too wide, which again
                // guarantees progress.
                int fit = pos + 1;
                while (fit < wordEnd && measure.Width(s.mid(pos, fit + 1 - pos)) <= maxWidth) ++fit;
                lineEnd = fit;
            }
        }
        out.push_back(Slice(para, pos, lineEnd));
        // The spaces skipped after this do not start the next line, and those at the paragraph's
        // end add no empty one.
        pos = lineEnd;
        while (pos < n && s[pos] == u' ') ++pos;
    }
}

const QString kEllipsis = QStringLiteral("...");

// The longest start of text that fits with the ellipsis after it.
TextLine EndEllipsis(const TextLine& line, const TextMeasure& measure, double maxWidth)
{
    // Shortens from the end one character at a time. If nothing fits, the result is the bare
    // ellipsis, even when that is too wide itself.
    int keep = int(line.text.size());
    while (keep > 0 && measure.Width(line.text.left(keep) + kEllipsis) > maxWidth) --keep;
    TextLine out = Slice(line, 0, keep);
    out.text += kEllipsis;
    return out;
}

// Keeps the last path component and as much of the start as fits before "...".
TextLine PathEllipsis(const TextLine& line, const TextMeasure& measure, double maxWidth)
{
    int sep = int(std::max(line.text.lastIndexOf(u'\\'), line.text.lastIndexOf(u'/')));
    if (sep < 0) return EndEllipsis(line, measure, maxWidth);
    // The tail keeps its separator, so "/home/music/a.mp3" can become "/home/mu.../a.mp3".
    QString tail = line.text.mid(sep);
    int keep = sep;
    while (keep > 0 && measure.Width(line.text.left(keep) + kEllipsis + tail) > maxWidth) --keep;
    TextLine out = Slice(line, 0, keep);
    out.text += kEllipsis + tail;
    // When even the ellipsis and the tail are too wide, that string is cut at its end, so the
    // result can carry an ellipsis on both sides.
    if (keep == 0 && measure.Width(out.text) > maxWidth) return EndEllipsis(TextLine{kEllipsis + tail, {}}, measure, maxWidth);
    return out;
}

}  // namespace

int32_t DrawDev_DrawText(DrawDevice* device, std::u16string_view text, DrawRect& rect, uint32_t format,
                         int32_t tabLength)
{
    // Empty text returns before any measuring, so even with kDtCalcRect the rectangle keeps its
    // right and bottom.
    if (!device || text.empty()) return 0;
    const bool calc = (format & kDtCalcRect) != 0;
    const bool single = (format & kDtSingleLine) != 0;
    QImage* target = DrawDev_Target(device);
    if (!calc && (!target || target->isNull())) return 0;

    // Font metrics depend on the paint device's resolution; a 1x1 image serves when there is no
    // target. It is declared at this level because metricsDevice points to it until the measures
    // are built.
    QImage probe;
    const QPaintDevice* metricsDevice = target;
    if (!metricsDevice) {
        probe = DrawImage_New(1, 1);
        metricsDevice = &probe;
    }
    QFont font = DrawDev_TextFont(device);
    TextMeasure measure(font, metricsDevice, (format & kDtExpandTabs) != 0, tabLength);
    QFontMetrics intMetrics(font, metricsDevice);
    const int lineHeight = intMetrics.ascent() + intMetrics.descent() +
                           ((format & kDtExternalLeading) ? std::max(intMetrics.leading(), 0) : 0);

    // Prefixes go before splitting and measuring, so the markers never take up room or affect a
    // break.
    TextLine all = StripPrefixes(QString::fromUtf16(text.data(), qsizetype(text.size())), !(format & kDtNoPrefix));
    std::vector<TextLine> paragraphs = SplitParagraphs(all, single);
    const double maxWidth = double(rect.right) - rect.left;
    std::vector<TextLine> lines;
    for (const TextLine& para : paragraphs) {
        if (!single && (format & kDtWordBreak)) WrapParagraph(para, measure, maxWidth, (format & kDtEditControl) != 0, lines);
        else lines.push_back(para);
    }
    for (TextLine& line : lines) {
        if (measure.Width(line.text) <= maxWidth) continue;
        // When both flags are set, the path ellipsis wins.
        if (format & kDtPathEllipsis) line = PathEllipsis(line, measure, maxWidth);
        else if (format & kDtEndEllipsis) line = EndEllipsis(line, measure, maxWidth);
    }

    const int32_t textHeight = int32_t(lines.size()) * lineHeight;
    if (calc) {
        double widest = 0;
        for (const TextLine& line : lines) widest = std::max(widest, measure.Width(line.text));
        // Rounds up so the text fits, but the 1e-6 stops a width of 120.0000001 from becoming 121.
        rect.right = rect.left + int32_t(std::ceil(widest - 1e-6));
        rect.bottom = rect.top + textHeight;
        return textHeight;
    }

    int32_t top = rect.top;
    // A 20-pixel rectangle and a 16-pixel line give an offset of 2. In a lower rectangle the
    // offset turns negative and the line starts above the top.
    if (single && (format & kDtVCenter)) top = rect.top + (rect.bottom - rect.top - lineHeight) / 2;
    else if (single && (format & kDtBottom)) top = rect.bottom - lineHeight;

    DevicePainter painter(device);
    if (!painter.IsActive()) return 0;
    // Intersecting narrows the clip that the painter already has instead of replacing it.
    if (!(format & kDtNoClip)) painter->setClipRect(ToQRect(rect), Qt::IntersectClip);
    painter->setFont(font);
    const QColor textColour = ToQColor(device->state.textColour);
    const QColor bkColour = ToQColor(device->state.bkColour);
    const double underlineY = intMetrics.ascent() + std::max(1.0, measure.Metrics().underlinePos());

    int32_t y = top;
    for (const TextLine& line : lines) {
        // A line that would cross the bottom edge is not painted, though the returned height still
        // counts it.
        if ((format & kDtEditControl) && !single && y + lineHeight > rect.bottom) break;
        double width = measure.Width(line.text);
        double x = rect.left;
        if (format & kDtRight) x = rect.right - width;
        else if (format & kDtCenter) x = rect.left + std::floor((maxWidth - width) / 2);
        if (device->state.bkMode == kBkOpaque)
            painter->fillRect(QRectF(x, y, std::ceil(width), lineHeight), bkColour);
        painter->setPen(textColour);
        measure.Draw(*painter, line.text, QPointF(x, y + intMetrics.ascent()));
        for (int u : line.underlined) {
            double from = measure.Advance(line.text, u), to = measure.Advance(line.text, u + 1);
            painter->fillRect(QRectF(x + from, y + std::floor(underlineY), std::max(to - from, 1.0), 1), textColour);
        }
        y += lineHeight;
    }
    return (top - rect.top) + textHeight;
}

bool DrawDev_MeasurePrefixes(DrawDevice* device, std::u16string_view text, bool expandTabs, int32_t tabLength,
                             std::vector<int32_t>& widths)
{
    widths.clear();
    if (!device) return false;
    QImage* target = DrawDev_Target(device);
    QImage probe;
    const QPaintDevice* metricsDevice = target;  // the same device as the measure of DrawDev_DrawText
    if (!metricsDevice) {
        probe = DrawImage_New(1, 1);
        metricsDevice = &probe;
    }
    TextMeasure measure(DrawDev_TextFont(device), metricsDevice, expandTabs, tabLength);
    // A single line drops its breaks, as the measure of the whole text does.
    QString line;
    line.reserve(qsizetype(text.size()));
    widths.reserve(text.size());
    for (char16_t c : text) {
        if (c != u'\r' && c != u'\n') line += QChar(c);
        // Each start is measured anew because kerning and tab stops keep single widths from simply
        // adding up; the cost grows with the square of the length.
        double width = measure.Advance(line, int(line.size()));
        // A line break repeats the width before it, so widths keeps one entry per UTF-16 unit:
        // "ab\nc" gives four, the third equal to the second.
        widths.push_back(line.isEmpty() ? 0 : int32_t(std::ceil(width - 1e-6)));
    }
    return true;
}

}  // namespace velmor
