/*
 * Decodes QuickTime Animation packets, which code only changes, into the persistent picture and
 * then renders that picture into the output frame. DecodePacket runs DecodeRle, which reads the
 * packet header and handles depths 2 to 32 itself, passing depth 1 to DecodeRle1. At depths up to
 * 8 the persistent rows hold packed palette indices rather than colours, and ExpandPacked converts
 * them for each frame. A damaged packet ends decoding early, keeping what was already written.
 */
#include <algorithm>
#include <cstring>

#include "media/DecoderFactory.h"
#include "media/PictureCodecAdapters.h"
#include "media/VideoBuffer.h"

namespace velmor {
namespace {

uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

}  // namespace

CQtRleAdapter::CQtRleAdapter() : CPictureCodecAdapter(kCodecIdQtRle, 3, true) {}

bool CQtRleAdapter::OnInit()
{
    FillPalette(false);
    return true;
}

// At depths up to 8 the fill sets index bytes to all ones, the last palette entry, which is black
// in the default tables despite the white value here.
uint32_t CQtRleAdapter::PersistentClearColour() const { return m_depth <= 8 ? 0xFFFFFF : 0; }

PacketResult CQtRleAdapter::DecodePacket(const uint8_t* data, int32_t size, CVideoBuffer& picture)
{
    DecodeRle(data, size);
    const uint8_t* base = m_persistent->GetPlane(0);
    const int32_t pitch = m_persistent->GetPitch(0);
    switch (m_depth) {
    case 16:
    case 24:
    case 32: picture.CopyRect(picture.GetRect(), CPointV(0, 0), *m_persistent); break;
    case 1:
    case 2:
    case 4:
    case 8: ExpandPacked(base, pitch, m_height, m_depth, picture); break;
    default: break;  // other depths are not coded: the picture stays black
    }
    return PacketResult::Decoded;
}

void CQtRleAdapter::DecodeRle(const uint8_t* data, int32_t size)
{
    // Too short for the header: nothing changes, and the previous picture is delivered again.
    if (size < 8) return;
    const uint16_t flags = Be16(data + 4);
    int32_t line = 0;
    int32_t lines = m_height;
    int64_t pos = 6;
    // The flag announces a range of changed lines: the first at byte 6, the count at byte 10.
    // Otherwise the lines cover the full height.
    if ((flags & 0x0008) && size >= 14) {
        line = Be16(data + 6);
        lines = Be16(data + 10);
        pos = 14;
    }
    if (m_depth == 1) {
        DecodeRle1(data + pos, int32_t(size - pos), line, lines);
        return;
    }
    // Units: groups of 4 bytes of packed values at depths 2, 4 and 8, else pixels.
    int32_t unitBytes = 0;   // source bytes per unit
    int32_t rowUnits = 0;    // units a line holds
    switch (m_depth) {
    case 2:
    case 4:
    case 8:
        unitBytes = 4;
        // Rounds up to whole groups: 10 pixels at depth 4 take 5 bytes, hence 2 groups or 8 bytes.
        rowUnits = PackedPitch(m_depth) / 4 + (PackedPitch(m_depth) % 4 ? 1 : 0);
        break;
    case 16: unitBytes = 2; rowUnits = m_width; break;
    case 24: unitBytes = 3; rowUnits = m_width; break;
    case 32: unitBytes = 4; rowUnits = m_width; break;
    default: return;
    }
    uint8_t* base = m_persistent->GetPlane(0);
    const int32_t pitch = m_persistent->GetPitch(0);
    // Packed lines are rounded up to whole groups; they must fit the frame's rows.
    if (m_depth <= 8 && rowUnits * 4 > pitch) return;
    auto write = [&](uint8_t* row, int32_t x, const uint8_t* unit) {
        if (m_depth <= 8) {
            std::memcpy(row + int64_t(x) * 4, unit, 4);
            return;
        }
        uint8_t* out = row + int64_t(x) * 3;
        if (m_depth == 16) {
            const uint16_t v = Be16(unit);
            // Five bits widen by a shift, so 31 becomes 248; the top bit of the pixel is ignored.
            out[0] = uint8_t((v & 31) << 3);
            out[1] = uint8_t((v >> 5 & 31) << 3);
            out[2] = uint8_t((v >> 10 & 31) << 3);
        } else {
            const uint8_t* rgb = m_depth == 32 ? unit + 1 : unit;  // alpha dropped
            out[0] = rgb[2];
            out[1] = rgb[1];
            out[2] = rgb[0];
        }
    };
    // The sum is made in 64 bits and cut to the height, so a packet's line numbers cannot lead
    // outside the picture.
    const int32_t lastLine = int32_t(std::min<int64_t>(int64_t(line) + lines, m_height));
    for (; line < lastLine && pos + 2 <= size; ++line) {
        uint8_t* row = base + int64_t(line) * pitch;
        // The skip is stored plus one: 1 starts at the left edge, and 0 gives -1, which ends the
        // packet.
        int64_t x = int64_t(data[pos++]) - 1;
        if (x < 0 || x > rowUnits) return;
        for (;;) {
            if (pos >= size) return;
            const int8_t code = int8_t(data[pos++]);
            // -1 closes the line, 0 brings another skip, other negative codes repeat one unit, and
            // positive codes copy units.
            if (code == -1) break;
            if (code == 0) {
                if (pos >= size) return;
                x += int64_t(data[pos++]) - 1;
                // x may equal rowUnits, just past the last unit; the runs below check their own
                // end before writing.
                if (x < 0 || x > rowUnits) return;
            } else if (code < 0) {
                // Code 0xFE is -2: one unit is written twice, which at depth 8 makes 8 pixels from
                // 4 bytes.
                const int32_t n = -code;
                if (pos + unitBytes > size || x + n > rowUnits) return;
                for (int32_t i = 0; i < n; ++i) write(row, int32_t(x + i), data + pos);
                pos += unitBytes;
                x += n;
            } else {
                const int32_t n = code;
                if (pos + int64_t(n) * unitBytes > size || x + n > rowUnits) return;
                for (int32_t i = 0; i < n; ++i) write(row, int32_t(x + i), data + pos + int64_t(i) * unitBytes);
                pos += int64_t(n) * unitBytes;
                x += n;
            }
        }
    }
}

// Reads pairs of a skip byte and a code. Unlike the other depths, a line has no end code; the next
// one begins at a skip byte with its high bit set.
void CQtRleAdapter::DecodeRle1(const uint8_t* data, int32_t size, int32_t line, int32_t lines)
{
    uint8_t* base = m_persistent->GetPlane(0);
    const int32_t pitch = m_persistent->GetPitch(0);
    const int32_t rowBytes = PackedPitch(1);
    const int32_t firstLine = line;
    const int32_t lastLine = int32_t(std::min<int64_t>(int64_t(line) + lines, m_height));
    // The first line is entered by the new-line bit like every other.
    --line;
    int64_t x = 0;  // bytes into the line
    int64_t pos = 0;
    while (pos + 2 <= size) {
        const uint8_t skip = data[pos++];
        const int8_t code = int8_t(data[pos++]);
        if (skip & 0x80) {
            ++line;
            x = 0;
        }
        // The low 7 bits count 2-byte steps: 0x83 opens a line and moves to byte 6, pixel 48.
        x += int64_t(skip & 0x7F) * 2;
        if (code == 0) return;
        if (line >= lastLine) return;
        // Before the first new-line bit nothing is written.
        uint8_t* row = line >= firstLine ? base + int64_t(line) * pitch : nullptr;
        auto put = [&](uint8_t b) {
            if (row && x < rowBytes) row[x] = b;  // bytes past the line are passed over
            ++x;
        };
        if (code < 0) {
            if (pos + 2 > size) return;
            // Repeats one 2-byte unit, 16 pixels each time.
            for (int32_t i = 0; i < -code; ++i) {
                put(data[pos]);
                put(data[pos + 1]);
            }
            pos += 2;
        } else {
            if (pos + 2 * int64_t(code) > size) return;
            // Literals count in 2-byte units too: code 3 copies 6 bytes, or 48 pixels.
            for (int32_t i = 0; i < 2 * code; ++i) put(data[pos + i]);
            pos += 2 * int64_t(code);
        }
    }
}

}  // namespace velmor
