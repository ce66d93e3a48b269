// Raw, Apple bitmap, QuickTime planar RGB and Targa frames.
#include <algorithm>
#include <cstring>

#include "media/DecoderFactory.h"
#include "media/PictureCodecAdapters.h"
#include "media/VideoBuffer.h"

namespace velmor {
namespace {

// QuickTime planar row lengths are big-endian, while Targa fields are little-endian.
uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Each 5-bit part moves to the top of its byte, so full intensity is 248; bit 15 is ignored.
void Rgb555(uint16_t v, uint8_t* bgr)
{
    bgr[0] = uint8_t((v & 31) << 3);
    bgr[1] = uint8_t((v >> 5 & 31) << 3);
    bgr[2] = uint8_t((v >> 10 & 31) << 3);
}

}  // namespace

// ---- raw and Apple bitmap frames -------------------------------------------------------

CRawVideoAdapter::CRawVideoAdapter(int32_t codecId) : CPictureCodecAdapter(codecId, 1, false)
{
    m_flip = codecId == kCodecIdAppleBitmap ? 1 : 0;
}

bool CRawVideoAdapter::OnInit()
{
    FillPalette(false);
    return true;
}

PacketResult CRawVideoAdapter::DecodePacket(const uint8_t* data, int32_t size, CVideoBuffer& picture)
{
    uint8_t* plane = picture.GetPlane(0);
    const int32_t pitch = picture.GetPitch(0);
    // Other depths than these and 24 leave the picture black.
    if (m_depth == 1 || m_depth == 4 || m_depth == 8) {
        const int32_t inPitch = PackedPitch(m_depth);
        // Only whole rows present in the packet are expanded, and the divisor is kept at 1 or more
        // in case the pitch is 0.
        const int64_t rows = std::min<int64_t>(m_height, size / std::max(inPitch, 1));
        ExpandPacked(data, inPitch, int32_t(rows), m_depth, picture);
    } else if (m_depth == 24) {
        // Rows of red, green, blue; the picture's rows may be padded.
        const int64_t inPitch = int64_t(m_width) * 3;
        // At width 320 a row takes 960 bytes, so a packet of 9700 bytes gives 10 rows and the rest
        // stay black.
        const int64_t rows = std::min<int64_t>(m_height, size / std::max<int64_t>(inPitch, 1));
        for (int64_t y = 0; y < rows; ++y) {
            const uint8_t* in = data + y * inPitch;
            uint8_t* out = plane + y * pitch;
            for (int32_t x = 0; x < m_width; ++x, in += 3, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
        }
    }
    // Mirroring follows decoding and covers the whole picture, so rows missing from a short packet
    // end up at the top.
    if (m_flip) picture.Mirror(true);
    return PacketResult::Decoded;
}

// ---- QuickTime planar RGB --------------------------------------------------------------

CQtPlanarAdapter::CQtPlanarAdapter() : CPictureCodecAdapter(kCodecIdQtPlanar, 1, true) {}

bool CQtPlanarAdapter::OnInit()
{
    FillPalette(false);
    return true;
}

// At depth 8 the picture holds indices, so this sets index 255, black in the default table; at
// greater depths 0 is black itself.
uint32_t CQtPlanarAdapter::PersistentClearColour() const { return m_depth <= 8 ? 0xFFFFFF : 0; }

// The packet starts with a table of 2-byte row lengths, plane after plane, followed by the
// run-length rows in the same order. Rows are written over the persistent picture, so whatever a
// packet leaves out keeps its earlier samples.
PacketResult CQtPlanarAdapter::DecodePacket(const uint8_t* data, int32_t size, CVideoBuffer& picture)
{
    const int32_t planes = m_depth == 8 ? 1 : m_depth == 24 ? 3 : m_depth == 32 ? 4 : 0;
    if (planes == 0) return PacketResult::NoPicture;
    uint8_t* base = m_persistent->GetPlane(0);
    const int32_t pitch = m_persistent->GetPitch(0);
    // Samples go to every third byte of the RGB24 rows; a single plane gives indices.
    const int32_t step = planes == 1 ? 1 : 3;
    // Three planes of 240 rows need 1440 bytes of table. If the packet cannot hold the table, the
    // previous picture is shown again.
    const int64_t tableBytes = int64_t(planes) * m_height * 2;
    if (tableBytes <= size) {
        int64_t pos = tableBytes;
        bool stop = false;
        // At depth 32 the fourth plane counts towards the table size but is not decoded.
        for (int32_t p = 0; p < std::min(planes, 3) && !stop; ++p) {
            const int32_t offset = planes == 1 ? 0 : 2 - p;  // red, green, blue
            for (int32_t y = 0; y < m_height && !stop; ++y) {
                const int64_t length = Be16(data + 2 * (int64_t(p) * m_height + y));
                // A row reaching past the packet ends all decoding; rows already written stay.
                if (pos + length > size) {
                    stop = true;
                    break;
                }
                const uint8_t* in = data + pos;
                const uint8_t* rowEnd = in + length;
                // The next row's position comes from the table, not from how far the runs below
                // get.
                pos += length;
                uint8_t* row = base + int64_t(y) * pitch + offset;
                int32_t x = 0;
                while (in < rowEnd) {
                    const uint8_t v = *in++;
                    if (v >= 128) {
                        // Repeats one sample: 0xFE gives 257 - 254 = 3 copies, and 128 gives 129.
                        const int32_t n = 257 - v;
                        if (in >= rowEnd || x + n > m_width) {
                            stop = true;
                            break;
                        }
                        for (int32_t i = 0; i < n; ++i, ++x) row[int64_t(x) * step] = *in;
                        ++in;
                    } else {
                        // Values 0 to 127 copy 1 to 128 samples. Both the row's bytes and the
                        // width are checked before writing.
                        const int32_t n = v + 1;
                        if (rowEnd - in < n || x + n > m_width) {
                            stop = true;
                            break;
                        }
                        for (int32_t i = 0; i < n; ++i, ++x) row[int64_t(x) * step] = *in++;
                    }
                }
            }
        }
    }
    if (planes == 1)
        ExpandPacked(base, pitch, m_height, 8, picture);
    else
        picture.CopyRect(picture.GetRect(), CPointV(0, 0), *m_persistent);
    return PacketResult::Decoded;
}

// ---- Targa frames ----------------------------------------------------------------------

CTgaAdapter::CTgaAdapter() : CPictureCodecAdapter(kCodecIdTga, 1, false) {}

bool CTgaAdapter::OnInit()
{
    FillPalette(false);
    return true;
}

PacketResult CTgaAdapter::DecodePacket(const uint8_t* data, int32_t size, CVideoBuffer& picture)
{
    constexpr int32_t kHeader = 18;
    // Without a full header the black picture still goes out, with an error result.
    if (size < kHeader) return PacketResult::Failed;
    const int32_t idLength = data[0];
    const int32_t type = data[2];
    const int32_t mapFirst = Le16(data + 3);
    // Byte 1 says whether a colour map is present; if it is 0, the length field is ignored.
    const int32_t mapLength = data[1] ? Le16(data + 5) : 0;
    // Bits to bytes, with 15 rounding up to 2 just like 16.
    const int32_t mapEntryBytes = (data[7] + 1) / 8;
    int64_t pos = kHeader + idLength;
    if (mapLength > 0) {
        if (mapFirst + mapLength > 256) return PacketResult::Decoded;  // left black
        // Entries of 3 bytes (blue, green, red) are read; other sizes are passed over.
        for (int32_t i = 0; i < mapLength && mapEntryBytes == 3 && pos + 3 * (i + 1) <= size; ++i) {
            const uint8_t* e = data + pos + 3 * i;
            // The map overwrites the palette set by OnInit, and later packets without a map keep
            // using it.
            m_palette[mapFirst + i][0] = e[2];
            m_palette[mapFirst + i][1] = e[1];
            m_palette[mapFirst + i][2] = e[0];
        }
        // Moves past the full map even when its entries were not read, since the pixels follow it.
        pos += int64_t(mapLength) * mapEntryBytes;
    }
    // The file's own pixel depth: containers often describe 32-bit frames as 24-bit.
    const int32_t headerDepth = data[16];
    const bool known = headerDepth == 8 || headerDepth == 15 || headerDepth == 16 || headerDepth == 24 ||
                       headerDepth == 32;
    // A header depth outside the known ones falls back to the container's.
    const int32_t depth = known ? headerDepth : m_depth;
    const int32_t pixelBytes = (depth + 1) / 8;
    const bool rle = type == 9 || type == 10 || type == 11;
    // Types 1 to 3 are plain and 9 to 11 run-length coded; anything else, or an unusable pixel
    // size, leaves the picture black.
    if (!(rle || type == 1 || type == 2 || type == 3) || pixelBytes < 1 || pixelBytes > 4 || pos > size)
        return PacketResult::Decoded;

    uint8_t* plane = picture.GetPlane(0);
    const int32_t pitch = picture.GetPitch(0);
    const int64_t total = int64_t(m_width) * m_height;
    auto put = [&](int64_t index, const uint8_t* pixel) {
        // Pixels are counted through the whole picture: at width 100, index 250 is row 2, column
        // 50. Rows are reached through the pitch, which may include padding.
        uint8_t* out = plane + index / m_width * pitch + index % m_width * 3;
        if (pixelBytes == 1)
            TgaPixel(pixel[0], depth, out);
        else if (pixelBytes == 2)
            Rgb555(Le16(pixel), out);
        else
            std::memcpy(out, pixel, 3);
    };
    int64_t index = 0;
    if (rle) {
        while (index < total && pos < size) {
            const uint8_t c = data[pos++];
            // 0x83 repeats one pixel 4 times and 0x03 copies 4 separate pixels. A run may cross
            // into the next row because index is not tied to rows.
            const int64_t n = (c & 127) + 1;
            const int64_t need = c & 128 ? pixelBytes : n * pixelBytes;
            // A run that would overshoot the picture or the packet is dropped whole, and decoding
            // ends there.
            if (index + n > total || pos + need > size) break;
            for (int64_t i = 0; i < n; ++i) put(index++, data + pos + (c & 128 ? 0 : i * pixelBytes));
            pos += need;
        }
    } else {
        // Only complete pixels count; a truncated file leaves the remainder black.
        const int64_t available = std::min<int64_t>(total, (size - pos) / pixelBytes);
        for (; index < available; ++index) put(index, data + pos + index * pixelBytes);
    }
    // Bit 5 of the descriptor clear: the rows were stored bottom row first.
    if (!(data[17] & 0x20)) picture.Mirror(true);
    return PacketResult::Decoded;
}

}  // namespace velmor
