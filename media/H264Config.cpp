/*
 * Reads an H.264 configuration record in two independent ways. H264Config_ParseBytes unescapes the
 * first sequence parameter set and ParseSps steps through it with a BitReaderMsb, in stream order,
 * because a field's position depends on those before it. WalkSets follows the length prefixes of
 * the stored sets, to measure or to copy them with start codes. Damaged input raises no error: the
 * bit reader latches a short flag, which ParseSps passes on as info.truncated.
 */
#include "media/H264Config.h"

#include <algorithm>
#include <vector>

#include "media/XBuffer.h"

namespace velmor {
namespace {

// Largest picture side the record may describe, in macroblocks.
constexpr uint32_t kMaxMacroblocks = 16384;

struct AspectRow {
    int32_t x, y;
};
// aspect_ratio_idc 0 to 16; 0 and 1 are square.
constexpr AspectRow kAspects[17] = {{1, 1},   {1, 1},  {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                    {24, 11}, {20, 11}, {32, 11}, {80, 33}, {18, 11}, {15, 11},
                                    {64, 33}, {160, 99}, {4, 3},  {3, 2},  {2, 1}};
constexpr uint32_t kAspectExplicit = 255;

int32_t ReadBe16(const uint8_t* p) { return int32_t(p[0]) << 8 | p[1]; }

// The parameter-set bytes with the emulation-prevention bytes (00 00 03) taken out.
std::vector<uint8_t> Unescape(const uint8_t* p, int32_t n)
{
    std::vector<uint8_t> out;
    out.reserve(size_t(n));
    int32_t zeros = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (zeros >= 2 && p[i] == 3) {
            // The count restarts so that a second 03 is kept as data: 00 00 03 03 gives 00 00 03.
            zeros = 0;
            continue;
        }
        zeros = p[i] == 0 ? zeros + 1 : 0;
        out.push_back(p[i]);
    }
    return out;
}

// Only moves the reader past the list; the values are not kept. A next of 0 means the remaining
// entries repeat last and no more deltas are stored. The sum wraps into 0 to 255: last 8 with
// delta -10 gives 254.
void SkipScalingList(BitReaderMsb& r, int32_t size)
{
    int32_t last = 8, next = 8;
    for (int32_t j = 0; j < size && next != 0 && !r.IsShort(); ++j) {
        // A delta belongs in -128..127; a damaged one must not overflow the sum.
        next = int32_t(((int64_t(last) + r.ReadSe()) % 256 + 256) % 256);
        if (next != 0) last = next;
    }
}

// The first sequence parameter set (after its NAL header byte) into info.
void ParseSps(const std::vector<uint8_t>& sps, H264ConfigInfo& info)
{
    BitReaderMsb r(sps.data(), int32_t(sps.size()));
    const uint32_t profile = r.ReadBits(8);
    r.ReadBits(8);  // constraint flags
    r.ReadBits(8);  // level
    r.ReadUe();     // seq_parameter_set_id
    // Only these profiles store the chroma format, bit depths and scaling lists here. Reading them
    // for another profile, or missing them for one of these, would shift the fields that follow,
    // the size included.
    if (profile == 44 || profile == 83 || profile == 86 || profile == 100 || profile == 110 || profile == 122 ||
        profile == 244) {
        const uint32_t chroma = r.ReadUe();
        if (chroma == 3) r.ReadBit();
        r.ReadUe();
        r.ReadUe();
        r.ReadBit();
        if (r.ReadBit()) {
            // The first six lists have 16 entries, the others 64; 4:4:4 chroma has four more of
            // the large ones.
            const int32_t lists = chroma == 3 ? 12 : 8;
            for (int32_t i = 0; i < lists && !r.IsShort(); ++i)
                if (r.ReadBit()) SkipScalingList(r, i < 6 ? 16 : 64);
        }
    }
    r.ReadUe();  // log2_max_frame_num_minus4
    bool topFirst = true;
    const uint32_t pocType = r.ReadUe();
    if (pocType == 0) {
        r.ReadUe();
    } else if (pocType == 1) {
        r.ReadBit();
        r.ReadSe();
        // This is the offset from the top to the bottom field: a negative one puts the bottom
        // field first.
        topFirst = r.ReadSe() >= 0;
        const uint32_t cycle = r.ReadUe();
        // The count comes from the stream, so the cap and the short test keep a damaged value from
        // running the loop for billions of rounds.
        for (uint32_t i = 0; i < cycle && i < 256 && !r.IsShort(); ++i) r.ReadSe();
    }
    r.ReadUe();  // max_num_ref_frames
    r.ReadBit();
    const uint32_t widthMbs = r.ReadUe() + 1;
    const uint32_t heightUnits = r.ReadUe() + 1;
    const uint32_t frameMbsOnly = r.ReadBit();
    if (!frameMbsOnly) r.ReadBit();  // mb_adaptive_frame_field_flag
    // Tested before the size is stored, so a record cut off up to here leaves the width, height
    // and interlacing of info as they were. An oversized picture is reported as truncated too.
    if (r.IsShort() || widthMbs > kMaxMacroblocks || heightUnits > kMaxMacroblocks) {
        info.truncated = true;
        return;
    }
    info.width = int32_t(widthMbs * 16);
    // Without frameMbsOnly the height counts pairs of macroblock rows: 34 units give 2 * 34 * 16 =
    // 1088 lines, as do 68 units of a progressive picture.
    info.height = int32_t((2 - frameMbsOnly) * heightUnits * 16);
    info.interlacing = frameMbsOnly ? kH264Progressive : topFirst ? kH264TopFieldFirst : kH264BottomFieldFirst;

    r.ReadBit();  // direct_8x8_inference_flag
    if (r.ReadBit())
        for (int i = 0; i < 4; ++i) r.ReadUe();  // crop offsets: the size stays in macroblocks
    // The second bit exists only if the first is set, which the short-circuit respects. The size
    // found above stays valid when either is 0.
    if (!r.ReadBit() || !r.ReadBit()) {          // VUI, aspect info
        info.truncated = r.IsShort();
        return;
    }
    const uint32_t idc = r.ReadBits(8);
    AspectRow aspect{1, 1};
    if (idc == kAspectExplicit) {
        aspect.x = int32_t(r.ReadBits(16));
        aspect.y = int32_t(r.ReadBits(16));
        if (aspect.x == 0 || aspect.y == 0) aspect = {1, 1};
    } else if (idc < 17) {
        aspect = kAspects[idc];
    }
    if (r.IsShort()) {
        info.truncated = true;
        return;
    }
    info.aspectX = aspect.x;
    info.aspectY = aspect.y;
}

// Walks the parameter sets present in full; writes them in start-code form when out is
// given. The bytes they take, or -1 when out is too small.
int32_t WalkSets(const uint8_t* data, int32_t size, uint8_t* out, int32_t outSize)
{
    if (!data || size < 6) return 0;
    int32_t pos = 6, written = 0;
    bool overflow = false;
    // Advances pos and written together over count sets. False means a set is cut off or out is
    // full, and the walk must stop, since the next length could no longer be located.
    auto copySets = [&](int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            if (pos + 2 > size) return false;
            const int32_t length = ReadBe16(data + pos);
            // Compared by subtraction, so that the whole set is known to lie in the record before
            // it is copied.
            if (length > size - pos - 2) return false;
            if (out) {
                if (int64_t(written) + 3 + length > outSize) {
                    overflow = true;
                    return false;
                }
                out[written] = 0;
                out[written + 1] = 0;
                out[written + 2] = 1;
                std::copy(data + pos + 2, data + pos + 2 + length, out + written + 3);
            }
            written += 3 + length;
            pos += 2 + length;
        }
        return true;
    };
    if (copySets(data[5] & 0x1F) && pos < size) {
        const int32_t pictureSets = data[pos++];
        // The result is not needed: a cut-off picture set ends the walk, and the sets before it
        // still count. Sets of 10 and 4 bytes make 13 + 7 = 20.
        copySets(pictureSets);
    }
    return overflow ? -1 : written;
}

}  // namespace

// The refill leaves 24 to 31 bits in the cache, enough for the largest n. Past the end it appends
// zero bits and counts them in m_phantom; as they lie lowest, the read is short once fewer bits
// remain than were made up. With one byte left, 8 bits read fine and the ninth sets the flag.
uint32_t BitReaderMsb::ReadBits(int32_t n)
{
    if (n <= 0) return 0;
    n = std::min(n, 24);
    while (m_bits < 24) {
        uint32_t next = 0;
        if (m_next < m_end) next = *m_next++;
        else m_phantom += 8;
        m_cache = m_cache << 8 | next;
        m_bits += 8;
    }
    const uint32_t value = (m_cache >> (m_bits - n)) & ((1u << n) - 1);
    m_bits -= n;
    if (m_bits < m_phantom) {
        m_short = true;
        m_phantom = m_bits;
    }
    return value;
}

// Counts the leading zeros, then reads as many bits after the 1: 00101 has two zeros and a rest of
// 1, so the value is 3 + 1 = 4.
uint32_t BitReaderMsb::ReadUe()
{
    int32_t zeros = 0;
    while (ReadBit() == 0) {
        // Past the end the reader returns zeros without limit, so this test is what ends the loop.
        if (m_short || ++zeros > 31) {
            m_short = true;
            return 0;
        }
    }
    if (zeros == 0) return 0;
    uint64_t rest = zeros > 16 ? uint64_t(ReadBits(zeros - 16)) << 16 | ReadBits(16) : ReadBits(zeros);
    const uint64_t value = (uint64_t(1) << zeros) - 1 + rest;
    return m_short ? 0 : uint32_t(std::min<uint64_t>(value, UINT32_MAX));
}

// Odd codes are positive and even ones negative: 1, 2, 3, 4 give 1, -1, 2, -2. The 64-bit k leaves
// room for k + 1.
int32_t BitReaderMsb::ReadSe()
{
    const int64_t k = ReadUe();
    return int32_t(k & 1 ? (k + 1) / 2 : -(k / 2));
}

H264ConfigInfo::~H264ConfigInfo() { RefPtr_Release(config); }

bool H264Config_ParseBytes(const uint8_t* data, int32_t size, H264ConfigInfo& info)
{
    if (!data || size <= 0) return false;
    if (size < 6) {
        info.truncated = true;
        return true;
    }
    if ((data[5] & 0x1F) == 0) return true;
    if (size < 9) {
        info.truncated = true;
        return true;
    }
    int32_t length = ReadBe16(data + 6);
    // The set starts at byte 8, after six header bytes and its length. A cut-off set is still
    // parsed as far as it goes, since the size may lie in the part that is there.
    if (length > size - 8) {
        info.truncated = true;
        length = size - 8;
    }
    if (length < 2) return true;
    // The NAL header byte first.
    ParseSps(Unescape(data + 9, length - 1), info);
    return true;
}

bool H264Config_Parse(CXBuffer* config, H264ConfigInfo& info)
{
    if (!config || config->GetLength() <= 0) return false;
    // Parsing the same buffer again must not take a second reference, as the destructor gives back
    // one.
    if (info.config != config) {
        config->AddRef();
        RefPtr_Release(info.config);
        info.config = config;
    }
    return H264Config_ParseBytes(config->GetValidData(), config->GetLength(), info);
}

int32_t H264Config_AnnexBSize(const uint8_t* data, int32_t size) { return WalkSets(data, size, nullptr, 0); }

int32_t H264Config_AnnexBSize(const H264ConfigInfo& info)
{
    return info.config ? H264Config_AnnexBSize(info.config->GetValidData(), info.config->GetLength()) : 0;
}

int32_t H264Config_WriteAnnexB(const uint8_t* data, int32_t size, uint8_t* out, int32_t outSize)
{
    if (!out) return -1;
    return WalkSets(data, size, out, outSize);
}

bool H264Config_ToAnnexB(const H264ConfigInfo& info, int32_t* nalLengthSize, CXBuffer* out)
{
    if (nalLengthSize) *nalLengthSize = 0;
    if (!info.config || info.config->GetLength() <= 0 || !out) return false;
    const uint8_t* data = info.config->GetValidData();
    const int32_t size = info.config->GetLength();
    // The low two bits hold the size less one: 3 means four-byte lengths.
    if (nalLengthSize && size >= 5) *nalLengthSize = (data[4] & 3) + 1;
    // Measured first, then filled; the minimum of one byte gives data() a real pointer when there
    // are no sets.
    std::vector<uint8_t> bytes(size_t(std::max(H264Config_AnnexBSize(data, size), 1)));
    const int32_t written = WalkSets(data, size, bytes.data(), int32_t(bytes.size()));
    out->Reserve(std::max(written, 1));
    out->SetData(bytes.data(), std::max(written, 0));
    return true;
}

}  // namespace velmor
