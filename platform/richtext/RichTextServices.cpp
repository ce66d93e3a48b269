/*
 * Keeps a document, its selection, a scroll position and property bits in one object and draws the
 * text without a window. Messages go to the engine base class, except the two scroll messages,
 * which are answered here because drawing uses that position. Drawing and listing runs first lay
 * the text out for the width of the bounds, then move it by the bounds' corner less the scroll
 * position. The scroll limits come from that layout, so they follow the last width used. A run
 * index holds as long as text, formats, wrapping, bounds and scroll position stay the same.
 */
#include "platform/richtext/RichTextServices.h"

#include <algorithm>
#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QGlyphRun>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextDocument>
#include <QTextOption>

#include "platform/draw/DrawQt.h"
#include "platform/richtext/RichTextEngine.h"

namespace velmor {

// The document is made before the engine that works on it.
struct RichTextDocumentHolder {
    QTextDocument document;
};

// Bases are constructed in the order listed, so the holder must stay first: the engine's
// constructor is handed the document's address. The cursor is a member and goes before both bases
// on destruction, while its document still exists.
struct RichTextServices final : RichTextDocumentHolder, CRichTextEngine {
    RichTextServices() : CRichTextEngine(&document), cursor(&document) { Apply(); }

    QTextCursor Cursor() const override { return cursor; }
    void SetCursor(const QTextCursor& c) override { cursor = c; }

    // Word wrap is the one bit that affects the layout; the others are just stored and reported
    // back. The wrapping mode breaks inside a word when the word alone is wider than the line.
    void Apply()
    {
        QTextOption option = document.defaultTextOption();
        option.setWrapMode((bits & kTxtBitWordWrap) ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        document.setDefaultTextOption(option);
    }

    // Lays the text out for a drawing width; alignment needs a width also without wrap.
    void LayOut(int width)
    {
        // Setting the width can lay the whole text out again, so repeated calls for the same
        // bounds skip it. A new document has width -1, which differs from the positive widths
        // passed here.
        if (document.textWidth() != width) document.setTextWidth(width);
    }

    // One glyph run of one fragment, in document coordinates.
    struct Run {
        QGlyphRun glyphs;
        QPointF origin;
        QColor colour;
        QRectF bounds;
    };

    // Lists the glyph runs by block, then by fragment, an order that both run functions rely on
    // for their numbering. Positions are those of the current layout, so LayOut has to come first.
    std::vector<Run> Runs()
    {
        std::vector<Run> runs;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            const QTextLayout* layout = block.layout();
            if (!layout) continue;
            QPointF origin = layout->position();
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                QTextFragment fragment = it.fragment();
                if (!fragment.isValid()) continue;
                QBrush brush = fragment.charFormat().foreground();
                // Black matches the palette colour that RichSvc_Draw sets for text without a
                // colour.
                QColor colour = brush.style() == Qt::NoBrush ? QColor(Qt::black) : brush.color();
                for (const QGlyphRun& glyphs : fragment.glyphRuns()) {
                    if (glyphs.glyphIndexes().isEmpty()) continue;
                    // Glyph positions are relative to their block's layout, so the block's origin
                    // is added to the box here and to the glyphs when they are drawn.
                    runs.push_back({glyphs, origin, colour, glyphs.boundingRect().translated(origin)});
                }
            }
        }
        return runs;
    }

    QTextCursor cursor;
    // The document point shown at the top left corner of the bounds.
    QPoint scroll;
    // Set before the constructor's body runs, so Apply there already finds word wrap off.
    uint32_t bits = kTxtBitRichText | kTxtBitMultiLine | kTxtBitReadOnly | kTxtBitAllowBeep;
};

RichTextServices* RichSvc_Create() { return new RichTextServices; }

void RichSvc_Delete(RichTextServices* services) { delete services; }

intptr_t RichSvc_SendMessage(RichTextServices* services, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // Whether the engine took the message is not reported; one that leaves the result alone gives
    // 0.
    intptr_t result = 0;
    if (!services) return result;
    // The engine has no view; the services keep the scroll position that drawing uses.
    if (message == kEmGetScrollPos) {
        // A null pointer skips the write but still returns 1, whereas setting the position through
        // null returns 0.
        if (auto* point = reinterpret_cast<RichPoint*>(lParam)) *point = RichPoint{services->scroll.x(), services->scroll.y()};
        return 1;
    }
    if (message == kEmSetScrollPos) {
        auto* point = reinterpret_cast<const RichPoint*>(lParam);
        if (!point) return 0;
        // The furthest the text scrolls is its size as laid out for the last drawing: its
        // widest line across (not the drawing width it was aligned in) and its height.
        QTextDocument& document = services->document;
        int32_t width = int32_t(std::ceil(document.idealWidth()));
        int32_t height = int32_t(std::ceil(document.size().height()));
        // For text 200.4 wide and 50 high, a request for (500, -10) ends at (201, 0). The limit is
        // the full size, not the size less the view, so the text can be scrolled right out of the
        // bounds.
        services->scroll = QPoint(std::clamp<int32_t>(point->x, 0, width), std::clamp<int32_t>(point->y, 0, height));
        return 1;
    }
    services->Message(message, wParam, lParam, result);
    return result;
}

void RichSvc_SetPropertyBits(RichTextServices* services, uint32_t mask, uint32_t bits)
{
    if (!services) return;
    // Bits outside the mask are ignored in the new value and kept in the old: with 1100 stored,
    // mask 0110 and value 0010 give 1010 in binary.
    services->bits = (services->bits & ~mask) | (bits & mask);
    services->Apply();
}

uint32_t RichSvc_GetPropertyBits(const RichTextServices* services) { return services ? services->bits : 0; }

bool RichSvc_Draw(RichTextServices* services, DrawDevice* device, const DrawRect& bounds)
{
    if (!services || bounds.right <= bounds.left || bounds.bottom <= bounds.top) return false;
    QTextDocument& document = services->document;
    int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    services->LayOut(width);
    QPoint scroll = services->scroll;
    return DrawDev_Paint(device, [&](QPainter& painter) {
        painter.save();
        painter.translate(bounds.left, bounds.top);
        // The clip is set between the two translations because its rectangle starts at the corner
        // of the bounds; set after the scroll shift, it would move with the text. Intersecting
        // keeps a clip the painter already has.
        painter.setClipRect(QRectF(0, 0, width, height), Qt::IntersectClip);
        painter.translate(-scroll);
        // The visible part in document coordinates, which lets the layout skip blocks outside it:
        // scrolled down by 40 in a height of 100, it spans 40 to 140.
        QRectF clip(scroll, QSizeF(width, height));
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = clip;
        context.palette.setColor(QPalette::Text, Qt::black);
        document.documentLayout()->draw(&painter, context);
        painter.restore();
    });
}

std::vector<RichTextRun> RichSvc_GetRuns(RichTextServices* services, const DrawRect& bounds)
{
    std::vector<RichTextRun> out;
    if (!services || bounds.right <= bounds.left || bounds.bottom <= bounds.top) return out;
    services->LayOut(bounds.right - bounds.left);
    QRect frame(bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top);
    // Takes document coordinates to the device: with the bounds at 10 and a scroll of 4, a glyph
    // at 20 lands at 26.
    QPointF shift = QPointF(bounds.left, bounds.top) - QPointF(services->scroll);
    for (const auto& run : services->Runs()) {
        // A pixel around the glyphs' box takes the antialiased edge.
        QRect box = run.bounds.translated(shift).toAlignedRect().adjusted(-1, -1, 1, 1) & frame;
        if (box.isEmpty()) continue;
        // QRect's right and bottom are the last pixels inside, while DrawRect ends one past them:
        // a box from 10 that is 5 wide has right() 14 and ends at 15.
        out.push_back({DrawRect{box.left(), box.top(), box.right() + 1, box.bottom() + 1}, DrawColour(run.colour.red() | (run.colour.green() << 8) | (run.colour.blue() << 16))});
    }
    return out;
}

bool RichSvc_DrawRun(RichTextServices* services, DrawDevice* device, const DrawRect& bounds, int32_t index)
{
    if (!services || index < 0 || bounds.right <= bounds.left || bounds.bottom <= bounds.top) return false;
    // Layout, shift and box have to be worked out as in RichSvc_GetRuns. A change to one of the
    // two functions alone would make an index pick a different run.
    services->LayOut(bounds.right - bounds.left);
    QRect frame(bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top);
    QPointF shift = QPointF(bounds.left, bounds.top) - QPointF(services->scroll);
    // The same numbering as RichSvc_GetRuns: runs outside the bounds do not count.
    int32_t n = 0;
    for (const auto& run : services->Runs()) {
        QRect box = run.bounds.translated(shift).toAlignedRect().adjusted(-1, -1, 1, 1) & frame;
        if (box.isEmpty()) continue;
        // If the first and third runs are visible and the second is not, index 1 draws the third:
        // the first takes number 0 and the second takes none. An index past the last visible run
        // leaves the loop and returns false.
        if (n++ != index) continue;
        return DrawDev_Paint(device, [&](QPainter& painter) {
            painter.save();
            painter.setClipRect(frame, Qt::IntersectClip);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::TextAntialiasing);
            // A glyph run carries no colour of its own and is painted with the pen.
            painter.setPen(run.colour);
            painter.drawGlyphRun(run.origin + shift, run.glyphs);
            painter.restore();
        });
    }
    return false;
}

}  // namespace velmor
