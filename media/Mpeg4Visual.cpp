/*
 * Walks the start codes of an MPEG-4 visual configuration and turns the bits after them into
 * picture size, pixel aspect and interlacing. Mpeg4Visual_ParseConfig drives it: for each header
 * it makes a fresh Mpeg4BitReader just behind the start code, while one Mpeg4VisualState carries
 * results from header to header. The order matters, because the layer parser falls back on the
 * version left by the visual object parser, and the plane parser needs the time increment width,
 * sprite mode and interlaced flag left by the layer parser. Fields are read in strict bit order,
 * so even unused ones must be consumed to keep later ones aligned.
 */
#include "media/Mpeg4Visual.h"

#include "media/Mp4VideoInfo.h"

namespace velmor {
namespace {

constexpr int32_t kStatusFailed = -999;
constexpr int32_t kShapeRectangular = 0;
constexpr int32_t kSpriteStatic = 1;
constexpr int32_t kSpriteGmc = 2;
constexpr int32_t kVopP = 1;
constexpr int32_t kVopS = 3;

// Tool versions 2, 4 and 5 add syntax; every other id reads as version 1.
int32_t NormalVersion(uint32_t id) { return id == 2 || id == 4 || id == 5 ? 2 : 1; }

// A marker bit must be 1.
bool Marker(Mpeg4BitReader& r) { return r.ReadBit() == 1 && !r.IsShort(); }

// An intra or non-intra matrix: up to 64 values, ending early at a 0.
void SkipMatrix(Mpeg4BitReader& r)
{
    for (int i = 0; i < 64 && !r.IsShort(); ++i)
        if (r.ReadBits(8) == 0) break;
}

// Returns the offset of the first 00 00 01 prefix at or after from. The bound i + 3 < size means
// that the code byte behind the prefix exists too, so callers read p[i + 3] without a check of
// their own.
int32_t FindStartCode(const uint8_t* p, int32_t size, int32_t from)
{
    for (int32_t i = from; i + 3 < size; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) return i;
    return -1;
}

}  // namespace

uint32_t Mpeg4BitReader::ReadBits(int32_t n)
{
    uint32_t value = 0;
    for (int32_t i = 0; i < n && i < 32; ++i) {
        uint32_t bit = 0;
        // The byte is m_pos / 8 and its top bit comes first: at position 10 this takes byte 1 and
        // shifts by 5.
        if (m_pos < int64_t(m_size) * 8) bit = (m_data[m_pos >> 3] >> (7 - (m_pos & 7))) & 1;
        else m_short = true;
        value = value << 1 | bit;
        // The position moves on past the end as well, so the reader stays short for later reads.
        ++m_pos;
    }
    return value;
}

// Reads ahead through ReadBits, then puts back both the position and the short mark, so a peek
// past the end leaves no trace.
uint32_t Mpeg4BitReader::PeekBits(int32_t n)
{
    const int64_t pos = m_pos;
    const bool wasShort = m_short;
    const uint32_t value = ReadBits(n);
    m_pos = pos;
    m_short = wasShort;
    return value;
}

void Mpeg4BitReader::SkipBits(int32_t n)
{
    if (n <= 0) return;
    m_pos += n;
    // Landing exactly on the end is not short; going beyond it is.
    if (m_pos > int64_t(m_size) * 8) m_short = true;
}

// The version stored here stays in force for a layer header that names none of its own.
int32_t Mpeg4Visual_ParseVisualObject(Mpeg4BitReader& r, Mpeg4VisualState& s)
{
    if (r.ReadBit()) {
        s.version = NormalVersion(r.ReadBits(4));
        r.ReadBits(3);  // priority
    }
    s.visualObjectType = int32_t(r.ReadBits(4));
    if (s.visualObjectType != 1) return kMpeg4Unsupported;
    if (r.ReadBit()) {  // video_signal_type
        s.videoFormat = int32_t(r.ReadBits(3));
        s.videoRange = int32_t(r.ReadBits(1));
        if (r.ReadBit()) r.ReadBits(24);  // primaries, transfer, matrix
    }
    return r.IsShort() ? kMpeg4Malformed : kMpeg4Ok;
}

// Results go into the state as they are read, so a malformed header keeps what came before the
// fault. ParseConfig relies on this: it gives up on Unsupported but still uses the fields of a
// Malformed layer.
int32_t Mpeg4Visual_ParseVol(Mpeg4BitReader& r, Mpeg4VisualState& s)
{
    r.ReadBit();     // random_accessible_vol
    r.ReadBits(8);   // video_object_type_indication
    if (r.ReadBit()) {
        s.version = NormalVersion(r.ReadBits(4));
        r.ReadBits(3);
    }
    s.aspectInfo = int32_t(r.ReadBits(4));
    int32_t parX = 0, parY = 0;
    if (s.aspectInfo == 15) {
        parX = int32_t(r.ReadBits(8));
        parY = int32_t(r.ReadBits(8));
    }
    switch (s.aspectInfo) {
    case 2: s.aspectX = 12, s.aspectY = 11; break;
    case 3: s.aspectX = 10, s.aspectY = 11; break;
    case 4: s.aspectX = 16, s.aspectY = 11; break;
    case 5: s.aspectX = 40, s.aspectY = 33; break;
    case 15:
        // An explicit ratio with a zero side is ignored and leaves the aspect as it was, 1:1 at
        // the start.
        if (parX && parY) s.aspectX = parX, s.aspectY = parY;
        break;
    default: s.aspectX = 1, s.aspectY = 1; break;
    }
    if (r.ReadBit()) {  // vol_control_parameters
        r.ReadBits(2);  // chroma_format
        r.ReadBit();    // low_delay
        // These buffer parameters take 79 bits with their markers. None is kept; they are read to
        // reach the shape field at the right bit.
        if (r.ReadBit()) {
            r.ReadBits(15);
            if (!Marker(r)) return kMpeg4Malformed;
            r.ReadBits(15);
            if (!Marker(r)) return kMpeg4Malformed;
            r.ReadBits(15);
            if (!Marker(r)) return kMpeg4Malformed;
            r.ReadBits(3);
            r.ReadBits(11);
            if (!Marker(r)) return kMpeg4Malformed;
            r.ReadBits(15);
            if (!Marker(r)) return kMpeg4Malformed;
        }
    }
    s.shape = int32_t(r.ReadBits(2));
    if (s.shape != kShapeRectangular) return kMpeg4Unsupported;
    if (!Marker(r)) return kMpeg4Malformed;
    s.timeIncrementResolution = int32_t(r.ReadBits(16));
    if (s.timeIncrementResolution == 0) return kMpeg4Malformed;
    // Finds the smallest width, at least 1, whose power of two reaches the resolution: 25 gives 5
    // bits, 30000 gives 15. ParseVop must skip exactly this many bits to find the fields behind
    // the time increment.
    s.timeIncrementBits = 1;
    while ((1 << s.timeIncrementBits) < s.timeIncrementResolution) ++s.timeIncrementBits;
    if (!Marker(r)) return kMpeg4Malformed;
    if (r.ReadBit()) r.ReadBits(s.timeIncrementBits);  // fixed_vop_time_increment
    if (!Marker(r)) return kMpeg4Malformed;
    const int32_t width = int32_t(r.ReadBits(13));
    if (!Marker(r)) return kMpeg4Malformed;
    const int32_t height = int32_t(r.ReadBits(13));
    if (r.IsShort()) return kMpeg4Malformed;
    // The size is stored once both dimensions have been read in full, so a fault further on in the
    // header does not lose it.
    s.width = width;
    s.height = height;
    if (!Marker(r)) return kMpeg4Malformed;
    s.interlaced = int32_t(r.ReadBit());
    if (r.IsShort()) {
        s.interlaced = 0;
        return kMpeg4Malformed;
    }
    r.ReadBit();  // obmc_disable
    // The sprite field is one bit wide in version 1 and two bits in the later ones; a wrong width
    // would shift the rest of the header.
    s.spriteEnable = int32_t(r.ReadBits(s.version == 1 ? 1 : 2));
    if (s.spriteEnable == kSpriteStatic || s.spriteEnable == kSpriteGmc) {
        if (s.spriteEnable != kSpriteGmc) {
            for (int i = 0; i < 4; ++i) {
                r.ReadBits(13);
                if (!Marker(r)) return kMpeg4Malformed;
            }
        }
        const uint32_t points = r.ReadBits(6);
        r.ReadBits(2);  // accuracy
        const uint32_t brightness = r.ReadBit();
        // Up to 4 warping points are accepted for a static sprite, but 3 for global motion
        // compensation.
        if (points > 4 || (points == 4 && s.spriteEnable == kSpriteGmc) || brightness) return kMpeg4Malformed;
        if (s.spriteEnable != kSpriteGmc && r.ReadBit()) return kMpeg4Malformed;  // low-latency sprite
    } else if (s.spriteEnable != 0) {
        return kMpeg4Malformed;
    }
    if (r.ReadBit()) return kMpeg4Malformed;  // not_8_bit
    s.quantType = int32_t(r.ReadBit());
    if (s.quantType) {
        if (r.ReadBit()) SkipMatrix(r);
        if (r.ReadBit()) SkipMatrix(r);
    }
    if (s.version != 1) r.ReadBit();  // quarter_sample
    // The flags here are inverted: a 0 means that the header, or the group of fields behind the
    // flag, is present.
    if (!r.ReadBit()) {               // complexity estimation header
        const uint32_t method = r.ReadBits(2);
        if (method <= 1) {
            if (!r.ReadBit()) r.ReadBits(6);
            if (!r.ReadBit()) r.ReadBits(4);
            if (!Marker(r)) return kMpeg4Malformed;
            if (!r.ReadBit()) r.ReadBits(4);
            if (!r.ReadBit()) r.ReadBits(6);
            if (!Marker(r)) return kMpeg4Malformed;
            if (method == 1 && !r.ReadBit()) r.ReadBits(2);
        }
    }
    r.ReadBit();      // resync_marker_disable
    if (r.ReadBit())  // data_partitioned
        r.ReadBit();  // reversible_vlc
    // Version 1 headers do not have these two bits, so they must not be read there.
    if (s.version != 1) {
        if (r.ReadBit()) return kMpeg4Malformed;  // newpred
        if (r.ReadBit()) return kMpeg4Malformed;  // reduced-resolution planes
    }
    if (r.ReadBit()) return kMpeg4Malformed;  // scalability
    return r.IsShort() ? kMpeg4Malformed : kMpeg4Ok;
}

// Needs the state of a parsed layer, and stores a field order when that layer is interlaced.
int32_t Mpeg4Visual_ParseVop(Mpeg4BitReader& r, Mpeg4VisualState& s)
{
    const int32_t type = int32_t(r.ReadBits(2));
    // Counts nothing, just passes a run of 1 bits up to its closing 0; the short check also ends
    // it.
    while (r.ReadBit() && !r.IsShort()) {
    }  // modulo_time_base
    if (!Marker(r)) return kMpeg4Malformed;
    r.ReadBits(s.timeIncrementBits);
    if (!Marker(r)) return kMpeg4Malformed;
    if (!r.ReadBit()) return kMpeg4Malformed;  // not coded: no field order
    if (type == kVopP || (type == kVopS && s.spriteEnable == kSpriteGmc)) r.ReadBit();  // rounding
    r.ReadBits(3);  // intra_dc_vlc_thr
    if (s.interlaced) {
        s.topFieldFirst = int32_t(r.ReadBit());
        r.ReadBit();  // alternate_vertical_scan_flag
    }
    return r.IsShort() ? kMpeg4Malformed : kMpeg4Ok;
}

int32_t Mpeg4Visual_ParseConfig(const uint8_t* config, int32_t size, const uint8_t* firstSample, int32_t sampleSize,
                                Mp4VideoInfo& video)
{
    if (!config || size <= 0) return kStatusFailed;
    Mpeg4VisualState s;
    for (int32_t at = FindStartCode(config, size, 0); at >= 0; at = FindStartCode(config, size, at + 1)) {
        const uint8_t code = config[at + 3];
        Mpeg4BitReader r(config + at + 4, size - at - 4);
        if (code == 0xB5) {
            if (Mpeg4Visual_ParseVisualObject(r, s) == kMpeg4Unsupported) return kStatusFailed;
            at += 4;  // with the loop's step, 5 bytes on
            continue;
        }
        if (code < 0x20 || code > 0x2F) continue;
        if (Mpeg4Visual_ParseVol(r, s) == kMpeg4Unsupported) return kStatusFailed;
        // A layer without a usable size leaves the caller's width and height untouched.
        if (s.width > 0 && s.height > 0) {
            video.width = s.width;
            video.height = s.height;
        }
        video.aspectX = s.aspectX;
        video.aspectY = s.aspectY;
        // The field order starts as unknown and is refined below if the first sample has a
        // readable plane header.
        video.interlacing = s.interlaced ? kMp4Interlaced : kMp4Progressive;
        if (!s.interlaced || !firstSample || sampleSize <= 0) return 0;
        for (int32_t v = FindStartCode(firstSample, sampleSize, 0); v >= 0; v = FindStartCode(firstSample, sampleSize, v + 1)) {
            if (firstSample[v + 3] != 0xB6) continue;
            Mpeg4BitReader plane(firstSample + v + 4, sampleSize - v - 4);
            if (Mpeg4Visual_ParseVop(plane, s) == kMpeg4Ok)
                video.interlacing = s.topFieldFirst ? kMp4TopFieldFirst : kMp4BottomFieldFirst;
            break;  // only the first plane header counts
        }
        return 0;
    }
    return kStatusFailed;
}

}  // namespace velmor
