/*
 * Makes, reads and deletes the objects that a device selects. Bitmaps come out in one form whether
 * made blank or decoded, premultiplied ARGB32 at 96 dpi, and the pixel readers rely on it when
 * they treat a row as 32-bit words. A counted object starts with the creator's reference, and
 * deleting gives back just that one, so the memory goes when the last holder lets go. Regions
 * carry no count and are freed at once.
 */
#include "platform/draw/DrawObjects.h"

#include <QImageWriter>

#include <algorithm>
#include <cstring>

#include "platform/draw/DrawInternal.h"
#include "platform/draw/DrawQt.h"

namespace velmor {

QImage DrawImage_New(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    // A new QImage has undefined pixels; zero makes every one fully transparent.
    image.fill(0);
    image.setDotsPerMeterX(kDrawDotsPerMeter);
    image.setDotsPerMeterY(kDrawDotsPerMeter);
    return image;
}

DrawBitmap* DrawBitmap_Create(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0) return nullptr;
    QImage image = DrawImage_New(width, height);
    if (image.isNull()) return nullptr;
    auto* bitmap = new DrawBitmap;
    bitmap->image = std::move(image);
    return bitmap;
}

DrawBitmap* DrawBitmap_Decode(std::span<const uint8_t> bytes)
{
    // The cast to int below would cut a longer size, so it is refused here.
    if (bytes.empty() || bytes.size() > size_t(INT32_MAX)) return nullptr;
    QImage decoded;
    if (!decoded.loadFromData(bytes.data(), int(bytes.size())) || decoded.isNull()) return nullptr;
    // Palette, grey and 24-bit pictures become 32-bit here, since the readers index rows as
    // uint32_t.
    decoded = decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (decoded.isNull()) return nullptr;
    // Replaces the resolution the file declares, so text sizes the same here as on a blank bitmap.
    decoded.setDotsPerMeterX(kDrawDotsPerMeter);
    decoded.setDotsPerMeterY(kDrawDotsPerMeter);
    auto* bitmap = new DrawBitmap;
    bitmap->image = std::move(decoded);
    return bitmap;
}

const QImage* DrawBitmap_Image(const DrawBitmap* bitmap) { return bitmap ? &bitmap->image : nullptr; }

QFont DrawFont_ToQt(const DrawFont* font) { return font ? font->font : QFont(); }

DrawPoint DrawBitmap_GetSize(const DrawBitmap* bitmap)
{
    if (!bitmap) return {};
    return {bitmap->image.width(), bitmap->image.height()};
}

uint32_t DrawBitmap_GetPixel(const DrawBitmap* bitmap, int32_t x, int32_t y)
{
    if (!bitmap || !bitmap->image.valid(x, y)) return 0;
    return reinterpret_cast<const uint32_t*>(bitmap->image.constScanLine(y))[x];
}

int32_t DrawBitmap_ReadRows(const DrawBitmap* bitmap, void* pixels, int32_t pitch, int32_t width, int32_t rows,
                            int32_t bitsPerPixel)
{
    if (!bitmap || !pixels || (bitsPerPixel != 24 && bitsPerPixel != 32) || width <= 0 || rows <= 0) return 0;
    const QImage& image = bitmap->image;
    int32_t cols = std::min(width, int32_t(image.width()));
    int32_t count = std::min(rows, int32_t(image.height()));
    // Measured against the clamped columns, not the width asked for: 100 columns of a bitmap 10
    // wide at 24 bits need a pitch of 30. A negative pitch fails here too.
    if (int64_t(pitch) < int64_t(cols) * (bitsPerPixel / 8)) return 0;
    for (int32_t r = 0; r < count; ++r) {
        const auto* in = reinterpret_cast<const uint32_t*>(image.constScanLine(r));
        uint8_t* out = static_cast<uint8_t*>(pixels) + int64_t(r) * pitch;
        if (bitsPerPixel == 32) {
            std::memcpy(out, in, size_t(cols) * 4);
            continue;
        }
        for (int32_t c = 0; c < cols; ++c, out += 3) {
            // Lowest byte first: 0x80402010 is written as 0x10, 0x20, 0x40. The alpha is dropped
            // but the colour stays premultiplied.
            out[0] = uint8_t(in[c]);
            out[1] = uint8_t(in[c] >> 8);
            out[2] = uint8_t(in[c] >> 16);
        }
    }
    return count;
}

bool DrawBitmap_SavePng(const DrawBitmap* bitmap, const std::string& path)
{
    if (!bitmap) return false;
    QImageWriter writer(QString::fromStdString(path), "png");
    return writer.write(bitmap->image);
}

DrawPen* DrawPen_Create(DrawPenStyle style, int32_t width, DrawColour colour)
{
    auto* pen = new DrawPen;
    pen->style = style;
    pen->width = width < 1 ? 1 : width;
    // Overrides the width just stored: a Dash pen asked for at 5 gets 1, a Geometric one keeps 5.
    if (style == DrawPenStyle::Dash || style == DrawPenStyle::Alternate) pen->width = 1;
    pen->colour = colour & 0xFFFFFF;
    return pen;
}

DrawBrush* DrawBrush_CreateSolid(DrawColour colour)
{
    auto* brush = new DrawBrush;
    brush->colour = colour & 0xFFFFFF;
    return brush;
}

DrawRegion* DrawRegion_CreateRect(const DrawRect& rect)
{
    auto* region = new DrawRegion;
    // An empty or inverted rectangle gives an empty region, not null.
    if (rect.right > rect.left && rect.bottom > rect.top) region->region = QRegion(ToQRect(rect));
    return region;
}

bool DrawObj_Delete(DrawBitmap* bitmap)
{
    if (!bitmap) return false;
    DrawObj_Unref(bitmap);
    return true;
}

bool DrawObj_Delete(DrawPen* pen)
{
    if (!pen) return false;
    DrawObj_Unref(pen);
    return true;
}

bool DrawObj_Delete(DrawBrush* brush)
{
    if (!brush) return false;
    DrawObj_Unref(brush);
    return true;
}

bool DrawObj_Delete(DrawFont* font)
{
    if (!font) return false;
    DrawObj_Unref(font);
    return true;
}

bool DrawObj_Delete(DrawRegion* region)
{
    if (!region) return false;
    delete region;
    return true;
}

}  // namespace velmor
