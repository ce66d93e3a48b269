// Apple Video (RPZA) and Cinepak: pictures of 4 x 4 blocks over the previous picture.
#include <algorithm>
#include <cstring>

#include "media/DecoderFactory.h"
#include "media/PictureCodecAdapters.h"
#include "media/VideoBuffer.h"

namespace velmor {
namespace {

// Big-endian reads without a bounds check; callers make sure the bytes are there.
uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t Be24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | Be24(p + 1); }

}  // namespace

// ---- Apple Video -----------------------------------------------------------------------

CRpzaAdapter::CRpzaAdapter() : CPictureCodecAdapter(kCodecIdRpza, 1, true) {}

// The blocks are drawn into the persistent picture, which is copied out even on failure, so what
// was decoded before a bad code still shows.
PacketResult CRpzaAdapter::DecodePacket(const uint8_t* data, int32_t size, CVideoBuffer& picture)
{
    const bool ok = DecodeBlocks(data, size);
    picture.CopyRect(picture.GetRect(), CPointV(0, 0), *m_persistent);
    return ok ? PacketResult::Decoded : PacketResult::Failed;
}

// Reads one code byte at a time, each covering one or more blocks in row order. False is returned
// only for a code of 0xE0 or more; data that runs out ends the loop with true, and the blocks not
// reached keep the previous picture.
bool CRpzaAdapter::DecodeBlocks(const uint8_t* data, int32_t size)
{
    uint8_t* base = m_persistent->GetPlane(0);
    const int32_t pitch = m_persistent->GetPitch(0);
    // Rounded up so that a partial block at the right or bottom edge counts: a width of 10 takes 3
    // blocks.
    const int64_t blocksAcross = (int64_t(m_width) + 3) / 4;
    const int64_t totalBlocks = blocksAcross * ((int64_t(m_height) + 3) / 4);
    int64_t block = 0;
    // The first four bytes are passed over unread.
    int64_t pos = 4;
    // Five bits a channel, widened by 8; B, G, R.
    auto channels = [](uint16_t colour, int32_t* c) {
        c[0] = colour & 31;
        c[1] = colour >> 5 & 31;
        c[2] = colour >> 10 & 31;
    };
    // Pixels beyond the picture are not written.
    auto put = [&](int64_t at, int32_t px, int32_t py, const int32_t* c) {
        // Block number to pixel position: with 3 blocks across, block 4 starts at x 4, y 4.
        const int64_t x = at % blocksAcross * 4 + px;
        const int64_t y = at / blocksAcross * 4 + py;
        if (x >= m_width || y >= m_height) return;
        uint8_t* out = base + y * pitch + x * 3;
        for (int i = 0; i < 3; ++i) out[i] = uint8_t(c[i] << 3);
    };
    // Index 0 is b and index 3 is a, with two mixes between them. For a channel of 31 in a and 0
    // in b the table holds 0, 10, 20, 31.
    auto fourColours = [&](uint16_t a, uint16_t b, int32_t (*table)[3]) {
        int32_t ca[3], cb[3];
        channels(a, ca);
        channels(b, cb);
        for (int i = 0; i < 3; ++i) {
            table[0][i] = cb[i];
            table[1][i] = (11 * ca[i] + 21 * cb[i]) / 32;
            table[2][i] = (21 * ca[i] + 11 * cb[i]) / 32;
            table[3][i] = ca[i];
        }
    };
    // One byte a row, the top two bits being the leftmost pixel: 0x1B picks entries 0, 1, 2, 3. It
    // takes four bytes unchecked, so callers test the size first.
    auto indexBlock = [&](int32_t (*table)[3]) {
        for (int32_t py = 0; py < 4; ++py) {
            const uint8_t row = data[pos++];
            for (int32_t px = 0; px < 4; ++px) put(block, px, py, table[row >> (6 - 2 * px) & 3]);
        }
        ++block;
    };
    while (pos < size && block < totalBlocks) {
        const uint8_t c = data[pos++];
        // Run length of 1 to 32 from the low five bits: 0x85 covers 6 blocks.
        const int64_t n = (c & 31) + 1;
        if (c >= 0xE0) return false;
        if (c >= 0x80 && c < 0xA0) {
            // Skipped blocks keep what the persistent picture already holds.
            block += n;
        } else if (c >= 0xA0 && c < 0xC0) {
            if (pos + 2 > size) break;
            int32_t colour[3];
            channels(Be16(data + pos), colour);
            pos += 2;
            // The run stops at the last block, whatever length the code gives.
            for (int64_t i = 0; i < n && block < totalBlocks; ++i, ++block)
                for (int32_t py = 0; py < 4; ++py)
                    for (int32_t px = 0; px < 4; ++px) put(block, px, py, colour);
        } else if (c >= 0xC0) {
            if (pos + 4 > size) break;
            int32_t table[4][3];
            fourColours(Be16(data + pos), Be16(data + pos + 2), table);
            pos += 4;
            for (int64_t i = 0; i < n && block < totalBlocks; ++i) {
                if (pos + 4 > size) return true;
                indexBlock(table);
            }
        } else {
            if (pos + 1 > size) break;
            // A code below 0x80 is itself the high byte of a colour. The top bit of the next byte
            // tells the two forms apart: set, a second colour and four index bytes follow; clear,
            // fifteen more colours, one for each remaining pixel.
            const uint16_t a = uint16_t(c << 8 | data[pos++]);
            if (pos < size && (data[pos] & 0x80)) {
                // Two bytes of colour and four of indices.
                if (pos + 6 > size) break;
                int32_t table[4][3];
                fourColours(a, Be16(data + pos), table);
                pos += 2;
                indexBlock(table);
            } else {
                if (pos + 30 > size) break;
                int32_t colour[3];
                channels(a, colour);
                put(block, 0, 0, colour);
                for (int32_t i = 1; i < 16; ++i) {
                    channels(Be16(data + pos), colour);
                    pos += 2;
                    put(block, i % 4, i / 4, colour);
                }
                ++block;
            }
        }
    }
    return true;
}

// ---- Cinepak ---------------------------------------------------------------------------

CCinepakAdapter::CCinepakAdapter() : CPictureCodecAdapter(kCodecIdCinepak, 0, true) {}

bool CCinepakAdapter::OnInit()
{
    FillPalette(true);
    return true;
}

// Walks strips, and chunks within each strip, clipping both sizes to the data left. Codebooks and
// the persistent picture carry over between packets, so packets must come in order. A packet under
// 10 bytes changes nothing and repeats the last picture.
PacketResult CCinepakAdapter::DecodePacket(const uint8_t* data, int32_t size, CVideoBuffer& picture)
{
    if (size >= 10) {
        const bool ownBooks = data[0] & 1;
        // Capped because the strip number indexes the codebook arrays.
        const int32_t strips = std::min<int32_t>(Be16(data + 8), kMaxStrips);
        int64_t pos = 10;
        int32_t top = 0;
        for (int32_t i = 0; i < strips; ++i) {
            if (pos + 12 > size) break;
            // Strips are stacked: the field is used as a height added to the end of the strip
            // above.
            const int32_t bottom = top + Be16(data + pos + 8);
            const int64_t stripSize = std::min<int64_t>(int64_t(Be24(data + pos + 1)) - 12, size - pos - 12);
            if (stripSize < 0) break;
            pos += 12;
            // Must come before the chunks are read, since a partial codebook update changes only
            // some entries of the inherited books. Strip 0 goes on from its own books of the
            // packet before.
            if (i > 0 && !ownBooks) {
                std::memcpy(m_v4[i], m_v4[i - 1], sizeof m_v4[i]);
                std::memcpy(m_v1[i], m_v1[i - 1], sizeof m_v1[i]);
            }
            // Chunks: an identifier byte and a 24-bit size that counts the header.
            const uint8_t* chunk = data + pos;
            const uint8_t* stripEnd = chunk + stripSize;
            while (chunk + 4 <= stripEnd) {
                const int32_t id = chunk[0];
                int64_t chunkSize = int64_t(Be24(chunk + 1)) - 4;
                if (chunkSize < 0) break;
                chunk += 4;
                chunkSize = std::min<int64_t>(chunkSize, stripEnd - chunk);
                if (id >= 0x20 && id <= 0x27) {
                    // Bit 0x02 picks the book: 0x20 loads v4, 0x22 loads v1.
                    LoadCodebook(id & 0x02 ? m_v1[i] : m_v4[i], id, chunk, int32_t(chunkSize));
                } else if (id >= 0x30 && id <= 0x32) {
                    DecodeVectors(i, id, chunk, int32_t(chunkSize), top, bottom);
                    // Vectors end the strip; pos still moves by the full strip size, so the next
                    // strip is found regardless.
                    break;
                }
                chunk += chunkSize;
            }
            pos += stripSize;
            top = bottom;
        }
    }
    picture.CopyRect(picture.GetRect(), CPointV(0, 0), *m_persistent);
    return PacketResult::Decoded;
}

// Loads up to 256 entries in order. With bit 0x01 set, a flag bit for each entry tells whether it
// is replaced; the others keep their values. Short data ends the load early and leaves the
// remaining entries alone.
void CCinepakAdapter::LoadCodebook(CodebookEntry* book, int32_t id, const uint8_t* data, int32_t size)
{
    const uint8_t* end = data + size;
    const int32_t entryBytes = id & 0x04 ? 4 : 6;
    uint32_t flags = 0;
    uint32_t mask = 0;
    for (int32_t i = 0; i < 256; ++i) {
        if (id & 0x01) {
            // The mask starts at 0, so the first entry fetches a flag word, and so does each 32nd
            // entry after it. Bits are used from the top down.
            mask >>= 1;
            if (!mask) {
                if (end - data < 4) return;
                flags = Be32(data);
                data += 4;
                mask = 0x80000000u;
            }
            if (!(flags & mask)) continue;
        }
        if (end - data < entryBytes) return;
        CodebookEntry& entry = book[i];
        std::memcpy(entry.y, data, 4);
        // Entries of four bytes carry luma only; zero u and v make them grey.
        entry.u = entryBytes == 6 ? int8_t(data[4]) : 0;
        entry.v = entryBytes == 6 ? int8_t(data[5]) : 0;
        data += entryBytes;
    }
}

// Drops pixels past the right and bottom edges, which partial blocks produce. At a depth of 8 the
// colour comes from luma alone.
void CCinepakAdapter::PutPixel(int32_t x, int32_t y, uint8_t luma, int8_t u, int8_t v)
{
    if (x >= m_width || y >= m_height) return;
    uint8_t* out = m_persistent->GetPlane(0) + int64_t(y) * m_persistent->GetPitch(0) + int64_t(x) * 3;
    if (m_depth == 8) {
        QtPixel(luma, 8, out);
        if (m_grey) out[0] = out[1] = out[2] = luma;
        return;
    }
    // Stored as B, G, R and clamped to a byte: luma 100, u 10, v -20 gives red 60, green 115, blue
    // 120.
    out[2] = uint8_t(std::clamp(luma + 2 * v, 0, 255));
    out[1] = uint8_t(std::clamp(luma - u / 2 - v, 0, 255));
    out[0] = uint8_t(std::clamp(luma + 2 * u, 0, 255));
}

// Draws the strip block by block. Bit 0x01 of id adds a flag that can leave a block unchanged; bit
// 0x02 means all coded blocks use v1, so no choice flag is read. Running out of data ends the
// strip where it stands.
void CCinepakAdapter::DecodeVectors(int32_t strip, int32_t id, const uint8_t* data, int32_t size, int32_t top,
                                    int32_t bottom)
{
    const uint8_t* end = data + size;
    uint32_t flags = 0;
    uint32_t mask = 0;
    // Both kinds of flag share one bit sequence. A new word is fetched at the point of need, so
    // flag words lie between the index bytes and the order of reads must not change.
    auto nextBit = [&](bool& bit) {
        mask >>= 1;
        if (!mask) {
            if (end - data < 4) return false;
            flags = Be32(data);
            data += 4;
            mask = 0x80000000u;
        }
        bit = (flags & mask) != 0;
        return true;
    };
    for (int32_t y = top; y < bottom && y < m_height; y += 4) {
        for (int32_t x = 0; x < m_width; x += 4) {
            bool coded = true;
            if ((id & 0x01) && !nextBit(coded)) return;
            if (!coded) continue;
            bool v4 = false;
            if (!(id & 0x02) && !nextBit(v4)) return;
            if (!v4) {
                if (end - data < 1) return;
                const CodebookEntry& e = m_v1[strip][*data++];
                // One v1 entry covers the whole block: each of its four lumas fills a 2 x 2
                // quarter, in the order top left, top right, bottom left, bottom right.
                for (int32_t q = 0; q < 4; ++q) {
                    const int32_t qx = x + (q & 1) * 2;
                    const int32_t qy = y + (q >> 1) * 2;
                    for (int32_t p = 0; p < 4; ++p) PutPixel(qx + (p & 1), qy + (p >> 1), e.y[q], e.u, e.v);
                }
            } else {
                if (end - data < 4) return;
                for (int32_t q = 0; q < 4; ++q) {
                    // A v4 block takes one entry for each quarter, so each pixel has its own luma
                    // and each quarter its own u and v.
                    const CodebookEntry& e = m_v4[strip][*data++];
                    const int32_t qx = x + (q & 1) * 2;
                    const int32_t qy = y + (q >> 1) * 2;
                    for (int32_t p = 0; p < 4; ++p) PutPixel(qx + (p & 1), qy + (p >> 1), e.y[p], e.u, e.v);
                }
            }
        }
    }
}

}  // namespace velmor
