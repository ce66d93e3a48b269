#include "platform/richtext/RichTextServices.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QTextOption>

#include "platform/draw/DrawQt.h"
#include "platform/richtext/RichTextEngine.h"

namespace velmor {

// The document is made before the engine that works on it.
struct RichTextDocumentHolder {
    QTextDocument document;
};

struct RichTextServices final : RichTextDocumentHolder, CRichTextEngine {
    RichTextServices() : CRichTextEngine(&document), cursor(&document) { Apply(); }

    QTextCursor Cursor() const override { return cursor; }
    void SetCursor(const QTextCursor& c) override { cursor = c; }

    void Apply()
    {
        QTextOption option = document.defaultTextOption();
        option.setWrapMode((bits & kTxtBitWordWrap) ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        document.setDefaultTextOption(option);
    }

    QTextCursor cursor;
    uint32_t bits = kTxtBitRichText | kTxtBitMultiLine | kTxtBitReadOnly | kTxtBitAllowBeep;
};

RichTextServices* RichSvc_Create() { return new RichTextServices; }

void RichSvc_Delete(RichTextServices* services) { delete services; }

intptr_t RichSvc_SendMessage(RichTextServices* services, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    intptr_t result = 0;
    if (services) services->Message(message, wParam, lParam, result);
    return result;
}

void RichSvc_SetPropertyBits(RichTextServices* services, uint32_t mask, uint32_t bits)
{
    if (!services) return;
    services->bits = (services->bits & ~mask) | (bits & mask);
    services->Apply();
}

uint32_t RichSvc_GetPropertyBits(const RichTextServices* services) { return services ? services->bits : 0; }

bool RichSvc_Draw(RichTextServices* services, DrawDevice* device, const DrawRect& bounds)
{
    if (!services || bounds.right <= bounds.left || bounds.bottom <= bounds.top) return false;
    QTextDocument& document = services->document;
    int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    // Alignment needs a width, also when lines are not wrapped.
    document.setTextWidth(width);
    return DrawDev_Paint(device, [&](QPainter& painter) {
        painter.save();
        painter.translate(bounds.left, bounds.top);
        QRectF clip(0, 0, width, height);
        painter.setClipRect(clip, Qt::IntersectClip);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = clip;
        context.palette.setColor(QPalette::Text, Qt::black);
        document.documentLayout()->draw(&painter, context);
        painter.restore();
    });
}

}  // namespace velmor
