/*
 * Recognises a picture by its first bytes, decodes the first frame within the limits and serves
 * later requests from it. Sniffing picks the one Qt handler that may run, and each pass over the
 * bytes gets a fresh PictureReader. The first frame stays in its decoded format; the premultiplied
 * bitmap for drawing is derived from it on demand, while frame copies convert to the caller's
 * layout. The bytes are not kept, so the caller must supply them again for later frames.
 */
#include "platform/draw/DrawPicture.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/draw/DrawInternal.h"

namespace velmor {

struct DrawPicture {
    DrawPictureFormat format = DrawPictureFormat::Unknown;
    QImage first;
    int32_t frames = 1;
    // Made by DrawPicture_GetBitmap and null until then. The picture holds the creator's reference
    // and drops it when destroyed.
    DrawBitmap* bitmap = nullptr;

    ~DrawPicture() { DrawObj_Delete(bitmap); }
};

namespace {

const char* QtFormatName(DrawPictureFormat format)
{
    switch (format) {
    case DrawPictureFormat::Png: return "png";
    case DrawPictureFormat::Jpeg: return "jpeg";
    case DrawPictureFormat::Gif: return "gif";
    case DrawPictureFormat::Bmp: return "bmp";
    case DrawPictureFormat::Tiff: return "tiff";
    case DrawPictureFormat::Ico: return "ico";
    default: return nullptr;
    }
}

bool StartsWith(std::span<const uint8_t> bytes, std::initializer_list<uint8_t> magic)
{
    if (bytes.size() < magic.size()) return false;
    return std::equal(magic.begin(), magic.end(), bytes.begin());
}

// A reader over the caller's bytes (not copied) for one known format, within the limit.
class PictureReader {
public:
    // The bytes must stay alive and unchanged as long as the reader, which reads them in place.
    PictureReader(std::span<const uint8_t> bytes, DrawPictureFormat format)
        : m_data(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()))),
          m_buffer(&m_data)
    {
        m_buffer.open(QIODevice::ReadOnly);
        m_reader.setDevice(&m_buffer);
        m_reader.setFormat(QtFormatName(format));
        // Both kinds of detection are off, so only the handler for the sniffed format gets the
        // data.
        m_reader.setAutoDetectImageFormat(false);
        m_reader.setDecideFormatFromContent(false);
        // Pixels stay as stored, without the rotation a file's orientation tag asks for.
        m_reader.setAutoTransform(false);
        // Qt takes this limit in megabytes: 512 << 20 bytes becomes 512.
        m_reader.setAllocationLimit(int(kPictureAllocLimitBytes >> 20));
    }

    QImageReader& operator*() { return m_reader; }
    QImageReader* operator->() { return &m_reader; }

    // Frame index of the file; false when it cannot be had or is beyond the limit.
    bool Read(int32_t index, QImage& image)
    {
        // The jump comes before anything reads the header: a handler that has read one
        // no longer jumps.
        const bool jumped = index == 0 || m_reader.jumpToImage(index);
        // Handlers that do not check the limit themselves are held to it by the size the
        // header declares.
        QSize size = m_reader.size();
        // A header that gives no size passes here and is held to the limit after decoding instead.
        if (size.isValid() && !Fits(size)) return false;
        // Without a jump, the earlier frames are decoded and thrown away: for index 2 the loop
        // reads frames 0 and 1, and the read below gets frame 2.
        if (!jumped) {
            for (int32_t i = 0; i < index; ++i) {
                QImage skipped;
                if (!m_reader.read(&skipped)) return false;
            }
        }
        return m_reader.read(&image) && !image.isNull() && Fits(image.size());
    }

    static bool Fits(const QSize& size)
    {
        // Widened before multiplying, as 65536 × 65536 would overflow an int. At the pixel limit,
        // 8192 × 8192 × 4 bytes is 256 MiB, so for four-byte pixels the pixel limit is reached
        // before the byte limit.
        const int64_t pixels = int64_t(size.width()) * size.height();
        return pixels <= kPictureMaxPixels && pixels * 4 <= kPictureAllocLimitBytes;
    }

private:
    // Declaration order matters: the buffer points at the data and the reader at the buffer, so
    // they are built in this order and destroyed in reverse.
    QByteArray m_data;
    QBuffer m_buffer;
    QImageReader m_reader;
};

}  // namespace

DrawPictureFormat DrawPicture_Sniff(std::span<const uint8_t> bytes)
{
    if (StartsWith(bytes, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return DrawPictureFormat::Png;
    if (StartsWith(bytes, {0xFF, 0xD8, 0xFF})) return DrawPictureFormat::Jpeg;
    if (StartsWith(bytes, {'G', 'I', 'F', '8', '7', 'a'}) || StartsWith(bytes, {'G', 'I', 'F', '8', '9', 'a'}))
        return DrawPictureFormat::Gif;
    if (StartsWith(bytes, {'B', 'M'})) return DrawPictureFormat::Bmp;
    if (StartsWith(bytes, {'I', 'I', 42, 0}) || StartsWith(bytes, {'M', 'M', 0, 42})) return DrawPictureFormat::Tiff;
    // These four bytes are a weak mark, so the image count in bytes 4 and 5 must also not be zero.
    if (StartsWith(bytes, {0, 0, 1, 0}) && bytes.size() >= 6 && (bytes[4] | bytes[5]) != 0)
        return DrawPictureFormat::Ico;
    return DrawPictureFormat::Unknown;
}

DrawPicture* DrawPicture_Decode(std::span<const uint8_t> bytes)
{
    DrawPictureFormat format = DrawPicture_Sniff(bytes);
    if (format == DrawPictureFormat::Unknown || bytes.size() > size_t(INT32_MAX)) return nullptr;
    // Owned here until release, so a failed read frees the half-made picture.
    auto picture = std::make_unique<DrawPicture>();
    picture->format = format;
    {
        PictureReader reader(bytes, format);
        if (!reader.Read(0, picture->first)) return nullptr;
    }
    // Counting frames walks the file, so it gets a reader of its own.
    PictureReader counter(bytes, format);
    // Qt reports 0 when it cannot count the frames; the one already decoded still counts.
    picture->frames = std::max(1, counter->imageCount());
    return picture.release();
}

void DrawPicture_Delete(DrawPicture* picture) { delete picture; }

DrawPictureFormat DrawPicture_GetFormat(const DrawPicture* picture)
{
    return picture ? picture->format : DrawPictureFormat::Unknown;
}

DrawPoint DrawPicture_GetSize(const DrawPicture* picture)
{
    if (!picture) return {};
    return {picture->first.width(), picture->first.height()};
}

int32_t DrawPicture_GetFrameCount(const DrawPicture* picture) { return picture ? picture->frames : 1; }

std::string DrawPicture_GetText(const DrawPicture* picture, const char* key)
{
    if (!picture || !key) return {};
    return picture->first.text(QString::fromLatin1(key)).toStdString();
}

const DrawBitmap* DrawPicture_GetBitmap(DrawPicture* picture)
{
    if (!picture) return nullptr;
    if (!picture->bitmap) {
        // The first frame itself is left as decoded, because DrawPicture_ReadFrame needs its
        // straight alpha. A failed conversion stores nothing, so the next call tries again.
        QImage image = picture->first.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) return nullptr;
        image.setDotsPerMeterX(kDrawDotsPerMeter);
        image.setDotsPerMeterY(kDrawDotsPerMeter);
        picture->bitmap = new DrawBitmap;
        picture->bitmap->image = std::move(image);
    }
    return picture->bitmap;
}

bool DrawPicture_ReadFrame(const DrawPicture* picture, std::span<const uint8_t> bytes, int32_t index, void* pixels,
                           int32_t pitch, int32_t bitsPerPixel)
{
    if (!picture || !pixels || (bitsPerPixel != 24 && bitsPerPixel != 32) || index < 0 ||
        index >= picture->frames)
        return false;
    const int32_t w = picture->first.width(), h = picture->first.height();
    if (int64_t(pitch) < int64_t(w) * (bitsPerPixel / 8)) return false;
    QImage frame;
    // Frame 0 comes from the kept image, so bytes is not looked at for it.
    if (index == 0) {
        frame = picture->first;
    } else {
        PictureReader reader(bytes, picture->format);
        if (!reader.Read(index, frame)) return false;
    }
    // The caller's buffer was checked against the first frame's size, so a frame of another size
    // cannot be copied into it.
    if (frame.width() != w || frame.height() != h) return false;
    const QImage::Format target = bitsPerPixel == 32 ? QImage::Format_ARGB32 : QImage::Format_BGR888;
    const size_t rowBytes = size_t(w) * size_t(bitsPerPixel / 8);
    auto* out = static_cast<uint8_t*>(pixels);
    if (frame.format() == target) {
        // Row by row, because QImage pads rows to 4 bytes: 5 pixels at 24 bits use 15 bytes of a
        // 16-byte row, and the caller's pitch may differ again.
        for (int32_t y = 0; y < h; ++y) std::memcpy(out + int64_t(y) * pitch, frame.constScanLine(y), rowBytes);
        return true;
    }
    // Converted a band of rows at a time: a whole converted copy of a large picture would
    // sit beside the picture and the caller's frame.
    constexpr int32_t kBandRows = 64;
    // A height of 150 gives bands of 64, 64 and 22 rows.
    for (int32_t top = 0; top < h; top += kBandRows) {
        const int32_t rows = std::min(kBandRows, h - top);
        const QImage band = frame.copy(0, top, w, rows).convertToFormat(target);
        // Bands before the failing one are already in the caller's buffer, so its contents count
        // only when the result is true.
        if (band.isNull()) return false;
        for (int32_t y = 0; y < rows; ++y)
            std::memcpy(out + int64_t(top + y) * pitch, band.constScanLine(y), rowBytes);
    }
    return true;
}

}  // namespace velmor
