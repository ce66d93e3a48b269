/*
 * Carries formatted text both ways between a QTextDocument and a RichTextModel, and single
 * character formats between Qt, RichCharStyle and the message record. Reading resolves what a
 * format leaves open against the document's default font, so a style read from a document is
 * complete, while writing leaves an empty face or a zero size unset for that font to fill in.
 * Program text and document text are converted at the end, by their break characters alone. The
 * functions share no state, and RichText_ToDocument is the one that changes a document.
 */
#include "platform/richtext/RichTextQt.h"

#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <cmath>

namespace velmor {
namespace {

QString ToQt(const std::u16string& text) { return QString::fromUtf16(text.data(), qsizetype(text.size())); }

std::u16string FromQt(const QString& text)
{
    // The length is passed along, so a zero character inside the text does not cut it short.
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

RichAlign AlignOf(Qt::Alignment alignment)
{
    // The mask drops the vertical flags. Justified text has no counterpart in RichAlign and falls
    // through to Left.
    Qt::Alignment h = alignment & Qt::AlignHorizontal_Mask;
    if (h & Qt::AlignHCenter) return RichAlign::Centre;
    if (h & (Qt::AlignRight | Qt::AlignTrailing)) return RichAlign::Right;
    return RichAlign::Left;
}

Qt::Alignment QtAlign(RichAlign align)
{
    switch (align) {
    case RichAlign::Centre: return Qt::AlignHCenter;
    case RichAlign::Right: return Qt::AlignRight;
    default: return Qt::AlignLeft;
    }
}

// A run's text as the document takes it: no paragraph breaks inside a run.
QString RunText(const std::u16string& text)
{
    QString out = ToQt(text);
    // insertText would start a new block at one of these characters, and the document would then
    // hold more blocks than the model has paragraphs. The swap is one character for one, so the
    // length stays the same.
    for (QChar& c : out)
        if (c == QChar('\r') || c == QChar('\n') || c == QChar(QChar::ParagraphSeparator)) c = QChar(QChar::LineSeparator);
    return out;
}

// A QFont is sized in points or in pixels, and the unused measure reads as not positive. Pixels go
// through inches: at 96 pixels an inch, 16 pixels give 16 * 72 * 2 / 96 = 24 half-points, which is
// 12 points. A font with neither size gets the same 24.
int32_t HalfPointsOf(const QFont& font)
{
    if (font.pointSizeF() > 0) return int32_t(std::lround(font.pointSizeF() * 2));
    if (font.pixelSize() > 0) return int32_t(std::lround(font.pixelSize() * 72.0 * 2 / kRichLogPixelsY));
    return 24;
}

}  // namespace

QTextCharFormat RichText_CharFormat(const RichCharStyle& style)
{
    QTextCharFormat format;
    format.setFontWeight(style.bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(style.italic);
    format.setFontUnderline(style.underline);
    // Without a foreground the text takes the text colour of whoever paints it. An explicit colour
    // has red in its lowest byte, so 0x000000FF is pure red.
    if (style.autoColour) format.clearForeground();
    else format.setForeground(QColor(int(style.colour & 0xFF), int((style.colour >> 8) & 0xFF), int((style.colour >> 16) & 0xFF)));
    if (!style.face.empty()) format.setFontFamilies(QStringList{ToQt(style.face)});
    if (style.halfPoints > 0) format.setFontPointSize(style.halfPoints / 2.0);
    return format;
}

// An unset property would read as plain, not as the default font's value, hence the hasProperty
// tests: normal weight set over a bold default font stays normal, while an unset weight there
// comes back bold.
RichCharStyle RichText_Style(const QTextCharFormat& format, const QTextDocument& document)
{
    QFont defaults = document.defaultFont();
    RichCharStyle style;
    style.bold = format.hasProperty(QTextFormat::FontWeight) ? format.fontWeight() >= QFont::DemiBold
                                                              : defaults.weight() >= QFont::DemiBold;
    style.italic = format.hasProperty(QTextFormat::FontItalic) ? format.fontItalic() : defaults.italic();
    style.underline = format.hasProperty(QTextFormat::FontUnderline) || format.hasProperty(QTextFormat::TextUnderlineStyle)
                          ? format.fontUnderline()
                          : defaults.underline();
    // A brush without a style, as RichText_FromRecord sets for an automatic colour, counts as
    // automatic just like a missing one.
    if (format.hasProperty(QTextFormat::ForegroundBrush) && format.foreground().style() != Qt::NoBrush) {
        QColor c = format.foreground().color();
        style.autoColour = false;
        style.colour = uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
    }
    QStringList families = format.fontFamilies().toStringList();
    QString face = !families.isEmpty() ? families.first() : QString();
    if (face.isEmpty()) face = defaults.family();
    style.face = FromQt(face);
    style.halfPoints = format.fontPointSize() > 0 ? int32_t(std::lround(format.fontPointSize() * 2)) : HalfPointsOf(defaults);
    return style;
}

void RichText_ToRecord(const RichCharStyle& style, RichCharFormat& record)
{
    record.mask = kCfmBold | kCfmItalic | kCfmUnderline | kCfmFace | kCfmColor | kCfmSize;
    record.effects = (style.bold ? kCfeBold : 0) | (style.italic ? kCfeItalic : 0) | (style.underline ? kCfeUnderline : 0) |
                     (style.autoColour ? kCfeAutoColor : 0);
    record.colour = style.autoColour ? 0 : style.colour;
    // Record heights are twentieths of a point: 24 half-points become 240, and RichText_FromRecord
    // divides by 20 to get 12 points again.
    record.height = style.halfPoints * 10;
    std::fill(std::begin(record.face), std::end(record.face), u'\0');
    // The field was filled with zeros and one place is held back, so a long face name is cut but
    // still ends in a zero.
    size_t n = std::min<size_t>(style.face.size(), kRichFaceSize - 1);
    std::copy_n(style.face.begin(), n, record.face);
}

// Fields outside the mask set no property, so merging the result into existing text leaves those
// parts of its format as they were.
QTextCharFormat RichText_FromRecord(const RichCharFormat& record)
{
    QTextCharFormat format;
    if (record.mask & kCfmBold) format.setFontWeight((record.effects & kCfeBold) ? QFont::Bold : QFont::Normal);
    if (record.mask & kCfmItalic) format.setFontItalic(record.effects & kCfeItalic);
    if (record.mask & kCfmUnderline) format.setFontUnderline(record.effects & kCfeUnderline);
    // The empty brush is a set property and so replaces an earlier colour in a merge; clearing the
    // foreground here would let the old colour stay.
    if (record.mask & kCfmColor) {
        // An automatic colour is the text colour of the painter: no brush of the format's own.
        if (record.effects & kCfeAutoColor) format.setForeground(QBrush());
        else format.setForeground(QColor(int(record.colour & 0xFF), int((record.colour >> 8) & 0xFF), int((record.colour >> 16) & 0xFF)));
    }
    // The scan stops one short of the field's size, so a name without a closing zero is not read
    // past its end.
    if (record.mask & kCfmFace) {
        size_t n = 0;
        while (n < kRichFaceSize - 1 && record.face[n]) ++n;
        format.setFontFamilies(QStringList{QString::fromUtf16(record.face, qsizetype(n))});
    }
    if ((record.mask & kCfmSize) && record.height > 0) format.setFontPointSize(record.height / 20.0);
    return format;
}

// A block becomes a paragraph even when it has no text; its height then survives in endStyle.
RichTextModel RichText_FromDocument(const QTextDocument& document)
{
    RichTextModel model;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        RichParagraph paragraph;
        paragraph.align = AlignOf(block.blockFormat().alignment());
        paragraph.endStyle = RichText_Style(block.charFormat(), document);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            QString text = fragment.text();
            // This character stands for an embedded object such as an image, which the model
            // cannot hold. A fragment made of nothing else is dropped by the next test.
            text.remove(QChar(QChar::ObjectReplacementCharacter));
            if (text.isEmpty()) continue;
            RichCharStyle style = RichText_Style(fragment.charFormat(), document);
            // Qt also splits fragments over properties that RichCharStyle does not carry, or where
            // one sets what the other inherits. Neighbours whose resolved styles match are joined,
            // so "ab" and "cd" in one style become a single run "abcd".
            if (!paragraph.runs.empty() && paragraph.runs.back().style == style) paragraph.runs.back().text += FromQt(text);
            else paragraph.runs.push_back({FromQt(text), style});
        }
        model.paragraphs.push_back(std::move(paragraph));
    }
    return model;
}

void RichText_ToDocument(const RichTextModel& model, QTextDocument& document)
{
    // Turning undo off discards the history and keeps the steps below from being recorded, so the
    // user cannot undo back past the load.
    document.setUndoRedoEnabled(false);
    document.clear();
    QTextCursor cursor(&document);
    // The edit block groups the insertions into one change, so the layout is not updated after
    // each of them.
    cursor.beginEditBlock();
    for (size_t i = 0; i < model.paragraphs.size(); ++i) {
        const RichParagraph& paragraph = model.paragraphs[i];
        QTextBlockFormat blockFormat;
        blockFormat.setAlignment(QtAlign(paragraph.align));
        QTextCharFormat endFormat = RichText_CharFormat(paragraph.endStyle);
        // A cleared document still has one empty block. The first paragraph reuses it, since
        // inserting a block here would leave an empty line on top; a model without paragraphs
        // leaves just that block.
        if (i == 0) {
            cursor.setBlockFormat(blockFormat);
            cursor.setBlockCharFormat(endFormat);
        } else {
            cursor.insertBlock(blockFormat, endFormat);
        }
        for (const RichRun& run : paragraph.runs) cursor.insertText(RunText(run.text), RichText_CharFormat(run.style));
    }
    cursor.endEditBlock();
    document.setUndoRedoEnabled(true);
    // This comes after the insertions because they mark the document as modified.
    document.setModified(false);
}

QString RichText_FromProgramText(const QString& text)
{
    QString out = text;
    // The pairs must be joined before the loop, which would otherwise turn "\r\n" into two
    // paragraph breaks. "a\r\nb" becomes "a\nb" here and two paragraphs below.
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (QChar& c : out) {
        if (c == QChar('\r') || c == QChar('\n')) c = QChar(QChar::ParagraphSeparator);
        else if (c == QChar('\v')) c = QChar(QChar::LineSeparator);
    }
    return out;
}

QString RichText_ToProgramText(const QTextDocument& document)
{
    QString text;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // The break goes before each block but the first, so three blocks give two breaks, and a
        // trailing '\r' means that the last paragraph is empty.
        if (block != document.begin()) text += QChar('\r');
        text += block.text();
    }
    return text;
}

}  // namespace velmor
