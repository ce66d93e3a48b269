/*
 * Builds mouse cursors as heap objects and turns them into Qt cursors when they are to be shown. A
 * cursor comes either from a system id, mapped to a Qt shape, or from PNG bytes, decoded together
 * with their hot spot. The conversion tells the two apart by whether the picture is null, and the
 * caller ends a cursor's life with the delete call.
 */
#include "platform/draw/DrawCursor.h"

#include <QPixmap>

#include <algorithm>

#include "platform/draw/DrawInternal.h"
#include "platform/draw/DrawQt.h"

namespace velmor {

struct DrawCursor {
    Qt::CursorShape shape = Qt::ArrowCursor;
    QImage picture;  // null for a system shape
    QPoint hotSpot;
};

namespace {

bool SystemShape(int32_t id, Qt::CursorShape& shape)
{
    switch (id) {
    case kSysCursorArrow: shape = Qt::ArrowCursor; return true;
    case kSysCursorIBeam: shape = Qt::IBeamCursor; return true;
    case kSysCursorWait: shape = Qt::WaitCursor; return true;
    case kSysCursorCross: shape = Qt::CrossCursor; return true;
    case kSysCursorSizeNwse: shape = Qt::SizeFDiagCursor; return true;
    case kSysCursorSizeNesw: shape = Qt::SizeBDiagCursor; return true;
    case kSysCursorSizeWe: shape = Qt::SizeHorCursor; return true;
    case kSysCursorSizeNs: shape = Qt::SizeVerCursor; return true;
    case kSysCursorSizeAll: shape = Qt::SizeAllCursor; return true;
    case kSysCursorNo: shape = Qt::ForbiddenCursor; return true;
    case kSysCursorHand: shape = Qt::PointingHandCursor; return true;
    default: return false;
    }
}

}  // namespace

DrawCursor* DrawCursor_LoadSystem(int32_t id)
{
    Qt::CursorShape shape;
    if (!SystemShape(id, shape)) return nullptr;
    auto* cursor = new DrawCursor;
    cursor->shape = shape;
    return cursor;
}

DrawCursor* DrawCursor_Load(std::span<const uint8_t> png)
{
    // The length is passed on as an int, so anything above INT32_MAX is refused before the cast.
    if (png.empty() || png.size() > size_t(INT32_MAX)) return nullptr;
    QImage picture;
    if (!picture.loadFromData(png.data(), int(png.size()), "PNG") || picture.isNull()) return nullptr;
    auto* cursor = new DrawCursor;
    cursor->shape = Qt::BitmapCursor;
    cursor->hotSpot = QPoint(picture.text(QStringLiteral("HotspotX")).toInt(), picture.text(QStringLiteral("HotspotY")).toInt());
    // A missing or unreadable key has given 0. The clamp keeps the hot spot on the picture:
    // HotspotX 40 in a picture 32 wide becomes 31. The null check above guarantees a size of at
    // least 1, which the clamp's range needs.
    cursor->hotSpot.rx() = std::clamp(cursor->hotSpot.x(), 0, picture.width() - 1);
    cursor->hotSpot.ry() = std::clamp(cursor->hotSpot.y(), 0, picture.height() - 1);
    cursor->picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return cursor;
}

void DrawCursor_Delete(DrawCursor* cursor) { delete cursor; }

QCursor DrawCursor_ToQt(const DrawCursor* cursor)
{
    if (!cursor) return QCursor(Qt::ArrowCursor);
    if (cursor->picture.isNull()) return QCursor(cursor->shape);
    return QCursor(QPixmap::fromImage(cursor->picture), cursor->hotSpot.x(), cursor->hotSpot.y());
}

}  // namespace velmor
