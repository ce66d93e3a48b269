/*
 * Makes icons of a requested size and draws them on devices. An icon comes either from an icon
 * group in memory, where one stored image is picked, decoded and scaled, or from a built-in
 * painter for the system signs. Both paths end in one QImage owned by the DrawIcon, so size
 * queries and drawing need not know its source. Load failures give null, and a loaded icon lives
 * until DrawIcon_Delete.
 */
#include "platform/draw/DrawIcon.h"

#include <cstring>

#include "platform/draw/DrawInternal.h"
#include "platform/draw/DrawQt.h"

namespace velmor {

struct DrawIcon {
    QImage image;
};

namespace {

constexpr size_t kGroupHeader = 6;
constexpr size_t kGroupEntry = 16;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Little-endian, built from the last byte down: 0x10, 0x01 gives 0x0110 = 272. At most 4 bytes fit
// the result.
uint32_t ReadLe(const uint8_t* p, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

struct GroupImage {
    int width;
    int height;
    uint32_t offset;
    uint32_t size;
};

// A null image from a failed decode passes through, for the caller to test. Premultiplying comes
// before the smooth scaling, so the colour of transparent pixels does not bleed into the edges.
QImage Finish(QImage image, int width, int height)
{
    if (image.isNull()) return image;
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.width() != width || image.height() != height)
        image = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.setDotsPerMeterX(kDrawDotsPerMeter);
    image.setDotsPerMeterY(kDrawDotsPerMeter);
    return image;
}

// Paints one of the system icons: a round or triangular badge with a white or black sign.
QImage PaintSystemIcon(int32_t id, int width, int height)
{
    QImage image = DrawImage_New(width, height);
    if (image.isNull()) return image;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Shapes are laid out on a 32 × 32 grid; a 48-pixel icon scales them by 1.5.
    p.scale(width / 32.0, height / 32.0);
    p.setPen(Qt::NoPen);
    if (id == kSysIconWarning) {
        QPainterPath triangle;
        triangle.moveTo(16, 2);
        triangle.lineTo(31, 29);
        triangle.lineTo(1, 29);
        triangle.closeSubpath();
        p.setBrush(QColor(0xF5, 0xC2, 0x11));
        p.drawPath(triangle);
        p.setBrush(QColor(0x20, 0x20, 0x20));
        p.drawRoundedRect(QRectF(14.5, 10, 3, 11), 1.5, 1.5);
        p.drawEllipse(QRectF(14.3, 23, 3.4, 3.4));
    } else if (id == kSysIconError) {
        p.setBrush(QColor(0xD3, 0x2F, 0x2F));
        p.drawEllipse(QRectF(1, 1, 30, 30));
        p.setPen(QPen(Qt::white, 3.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(10.5, 10.5), QPointF(21.5, 21.5));
        p.drawLine(QPointF(21.5, 10.5), QPointF(10.5, 21.5));
    } else {
        p.setBrush(QColor(0x1E, 0x6F, 0xD0));
        p.drawEllipse(QRectF(1, 1, 30, 30));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(14.2, 7, 3.6, 3.6));
        p.drawRoundedRect(QRectF(14.4, 13, 3.2, 12), 1.4, 1.4);
    }
    return image;
}

}  // namespace

DrawIcon* DrawIcon_Load(std::span<const uint8_t> group, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0 || group.size() < kGroupHeader) return nullptr;
    const uint8_t* bytes = group.data();
    if (ReadLe(bytes, 2) != 0 || ReadLe(bytes + 2, 2) != 1) return nullptr;
    size_t count = ReadLe(bytes + 4, 2);
    // Dividing the remaining bytes by the entry size proves the whole entry table lies inside the
    // data before the loop reads it.
    if (count == 0 || count > (group.size() - kGroupHeader) / kGroupEntry) return nullptr;

    // The exact size, else the smallest larger one, else the largest.
    int best = -1;
    GroupImage chosen{};
    // Lowest score wins. Sides are at most 256, so areas stay far below 2^40 and any larger image
    // beats any smaller one. For 32 × 32, a 48 × 48 image scores 2304, 256 × 256 scores 65536 and
    // 16 × 16 scores 2^40 - 256.
    auto score = [width, height](const GroupImage& g) -> int64_t {
        if (g.width == width && g.height == height) return 0;
        int64_t area = int64_t(g.width) * g.height;
        return g.width >= width && g.height >= height ? area : (int64_t(1) << 40) - area;
    };
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = bytes + kGroupHeader + i * kGroupEntry;
        // A side stored as 0 means 256, which does not fit in the byte.
        GroupImage g{e[0] ? e[0] : 256, e[1] ? e[1] : 256, ReadLe(e + 12, 4), ReadLe(e + 8, 4)};
        // The offset is tested first so that the subtraction cannot wrap; entries reaching outside
        // the data are skipped.
        if (g.size == 0 || g.offset > group.size() || g.size > group.size() - g.offset) continue;
        // The strict comparison keeps the earlier of two equal scores.
        if (best < 0 || score(g) < score(chosen)) {
            best = int(i);
            chosen = g;
        }
    }
    if (best < 0) return nullptr;

    const uint8_t* data = bytes + chosen.offset;
    // Only PNG data is decoded. If the chosen entry holds anything else the load fails, without
    // trying another entry.
    if (chosen.size < sizeof kPngSignature || std::memcmp(data, kPngSignature, sizeof kPngSignature) != 0) return nullptr;
    QImage image;
    image.loadFromData(data, int(chosen.size), "PNG");
    image = Finish(std::move(image), width, height);
    if (image.isNull()) return nullptr;
    return new DrawIcon{std::move(image)};
}

DrawIcon* DrawIcon_LoadSystem(int32_t id, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0) return nullptr;
    if (id != kSysIconError && id != kSysIconWarning && id != kSysIconInformation) return nullptr;
    QImage image = PaintSystemIcon(id, width, height);
    if (image.isNull()) return nullptr;
    return new DrawIcon{std::move(image)};
}

void DrawIcon_Delete(DrawIcon* icon) { delete icon; }

// The pointer is borrowed from the icon and ends with it.
const QImage* DrawIcon_Image(const DrawIcon* icon) { return icon ? &icon->image : nullptr; }

DrawPoint DrawIcon_GetSize(const DrawIcon* icon)
{
    if (!icon) return {};
    return {icon->image.width(), icon->image.height()};
}

bool DrawDev_DrawIcon(DrawDevice* device, int32_t x, int32_t y, const DrawIcon* icon, int32_t width, int32_t height)
{
    if (!icon) return false;
    DevicePainter painter(device);
    if (!painter.IsActive()) return false;
    // Width and height fall back to the image's own separately, when zero or negative.
    int w = width > 0 ? width : icon->image.width();
    int h = height > 0 ? height : icon->image.height();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(QRect(x, y, w, h), icon->image);
    return true;
}

}  // namespace velmor
