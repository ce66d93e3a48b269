// The drawing layer's handles as Qt values, for the other platform layers only (the
// window layer shows back buffers and cursors with them); nothing above platform/
// includes this header.
#pragma once

#include <QCursor>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <functional>

#include "platform/draw/DrawCursor.h"
#include "platform/draw/DrawIcon.h"
#include "platform/draw/DrawTypes.h"

namespace velmor {

// The bitmap's pixels (premultiplied ARGB32, 96 dpi); null for null.
const QImage* DrawBitmap_Image(const DrawBitmap* bitmap);

// The font as Qt draws it; the application's default font for null.
QFont DrawFont_ToQt(const DrawFont* font);

// The icon's pixels (premultiplied ARGB32); null for null.
const QImage* DrawIcon_Image(const DrawIcon* icon);

// A device drawing into an image that the caller owns and keeps alive for the device's
// life; the image is made 96 dpi. Null for a null image.
DrawDevice* DrawDev_CreateForImage(QImage* image);

// Runs the painting on the device's target with its clip and origin set (logical
// coordinates); false when the device has nothing selected to draw on.
bool DrawDev_Paint(DrawDevice* device, const std::function<void(QPainter&)>& paint);

// The cursor to set on a widget; the arrow for null. UI thread (it makes a pixmap).
QCursor DrawCursor_ToQt(const DrawCursor* cursor);

}  // namespace velmor
