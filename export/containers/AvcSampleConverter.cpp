/*
 * Splits an access unit at its 00 00 01 start codes, copies the slices into m_buffer behind 4-byte
 * lengths and files the sequence and picture parameter sets in two lists. Convert runs once per
 * access unit and publishes the result through m_output, whose data points into m_buffer and so
 * holds only until the next Convert. The two lists outlive the call: BuildConfig makes the
 * configuration record from them, so it belongs after the last Convert.
 */
#include "export/containers/AvcSampleConverter.h"

#include <algorithm>

#include "media/H264Config.h"

namespace velmor {
namespace {

constexpr int32_t kNalSlice = 1;
constexpr int32_t kNalIdr = 5;
constexpr int32_t kNalAuxSlice = 19;
constexpr int32_t kNalSps = 7;
constexpr int32_t kNalPps = 8;
constexpr size_t kOutputSlack = 10000;

// Up to max bytes of a NAL unit's payload (after the header bytes) with the emulation
// prevention bytes taken out: enough to read the ids at its start.
std::vector<uint8_t> PayloadStart(const uint8_t* nal, int32_t size, int32_t skip, size_t max)
{
    std::vector<uint8_t> out;
    int32_t zeros = 0;
    for (int32_t i = skip; i < size && out.size() < max; ++i) {
        // 00 00 03 stands for 00 00 in a NAL unit, so the 3 is dropped: 00 00 03 01 comes out as
        // 00 00 01. The zero count restarts, because the bytes after the 3 begin a new run.
        if (zeros >= 2 && nal[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = nal[i] == 0 ? zeros + 1 : 0;
        out.push_back(nal[i]);
    }
    return out;
}

// Position of the next 00 00 01 at or after from; size when none.
int32_t FindStartCode(const uint8_t* p, int32_t from, int32_t size)
{
    for (int32_t i = from; i + 2 < size; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) return i;
    return size;
}

}  // namespace

CAvcSampleConverter::CAvcSampleConverter(int32_t profile, int32_t level) : m_profile(profile), m_level(level) {}

void CAvcSampleConverter::File(std::vector<ParamSet>& sets, size_t limit, uint32_t id, const uint8_t* nal,
                               int32_t size)
{
    // A changed set is overwritten in place, which keeps the order of first arrival that
    // BuildConfig relies on for its front set.
    for (ParamSet& set : sets)
        if (set.id == id) {
            set.bytes.assign(nal, nal + size);
            return;
        }
    if (sets.size() < limit) sets.push_back({id, std::vector<uint8_t>(nal, nal + size)});
}

void CAvcSampleConverter::AddNal(const uint8_t* nal, int32_t size)
{
    if (size <= 0) return;
    const int32_t type = nal[0] & 0x1F;
    if (type == kNalSlice || type == kNalIdr || type == kNalAuxSlice) {
        const uint32_t n = uint32_t(size);
        // Big-endian length of the unit without its start code, header byte included: 300 bytes
        // give 00 00 01 2C.
        const uint8_t length[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
        m_buffer.insert(m_buffer.end(), length, length + 4);
        m_buffer.insert(m_buffer.end(), nal, nal + size);
        ++m_sliceCount;
    } else if (type == kNalSps) {
        // profile_idc, the constraint flags and level_idc come before the id.
        const std::vector<uint8_t> payload = PayloadStart(nal, size, 1, 16);
        // Three bytes precede the id, so a payload of fewer than four has none to read.
        if (payload.size() < 4) return;
        BitReaderMsb bits(payload.data() + 3, int32_t(payload.size()) - 3);
        const uint32_t id = bits.ReadUe();
        if (!bits.IsShort() && id < uint32_t(kMaxSequenceSets)) File(m_sequenceSets, kMaxSequenceSets, id, nal, size);
    } else if (type == kNalPps) {
        const std::vector<uint8_t> payload = PayloadStart(nal, size, 1, 16);
        BitReaderMsb bits(payload.data(), int32_t(payload.size()));
        const uint32_t id = bits.ReadUe();
        if (!payload.empty() && !bits.IsShort() && id < uint32_t(kMaxPictureSets))
            File(m_pictureSets, kMaxPictureSets, id, nal, size);
    }
}

bool CAvcSampleConverter::Convert(const EncodedSample& accessUnit)
{
    m_buffer.clear();
    m_sliceCount = 0;
    const uint8_t* p = accessUnit.data;
    const int32_t size = p ? accessUnit.size : 0;
    m_buffer.reserve(size_t(std::max(size, 0)) + kOutputSlack);
    int32_t start = FindStartCode(p, 0, size);
    while (start < size) {
        // In 00 00 00 01 09 10 00 00 00 01 65 the first start code is found at 1, so the unit
        // begins at 4; the next is at 7, and trimming the zero at 6 leaves 09 10.
        const int32_t begin = start + 3;
        const int32_t next = FindStartCode(p, begin, size);
        // Zeros before the next start code (the first byte of a 4-byte start code,
        // trailing zero bytes) are not part of this unit.
        int32_t end = next;
        while (end > begin && p[end - 1] == 0) --end;
        AddNal(p + begin, end - begin);
        start = next;
    }
    m_output = EncodedSample();
    if (m_sliceCount == 0) return false;
    // Taken only after the last insert, since an insert past the reserved room moves the buffer.
    m_output.data = m_buffer.data();
    m_output.capacity = int32_t(m_buffer.capacity());
    m_output.size = int32_t(m_buffer.size());
    m_output.startTime = accessUnit.startTime;
    m_output.endTime = accessUnit.endTime;
    m_output.pictureType = accessUnit.pictureType;
    return true;
}

std::vector<uint8_t> CAvcSampleConverter::BuildConfig() const
{
    int32_t profile = m_profile, compatibility = 0xE0, level = m_level;
    if (!m_sequenceSets.empty() && m_sequenceSets.front().bytes.size() >= 4) {
        const std::vector<uint8_t>& sps = m_sequenceSets.front().bytes;
        // Byte 0 is the NAL header, so profile, constraint flags and level are bytes 1 to 3.
        profile = sps[1];
        compatibility = sps[2];
        level = sps[3];
    }
    // The counts are 5 and 8 bits wide.
    const size_t sequenceCount = std::min<size_t>(m_sequenceSets.size(), 31);
    const size_t pictureCount = std::min<size_t>(m_pictureSets.size(), 255);
    // 0xFF ends in the length size minus one, 3, matching the 4-byte lengths AddNal writes.
    std::vector<uint8_t> out = {1, uint8_t(profile), uint8_t(compatibility), uint8_t(level), 0xFF,
                                uint8_t(0xE0 | sequenceCount)};
    auto put = [&out](const ParamSet& set) {
        const size_t n = std::min<size_t>(set.bytes.size(), 0xFFFF);
        out.push_back(uint8_t(n >> 8));
        out.push_back(uint8_t(n));
        out.insert(out.end(), set.bytes.begin(), set.bytes.begin() + std::ptrdiff_t(n));
    };
    for (size_t i = 0; i < sequenceCount; ++i) put(m_sequenceSets[i]);
    out.push_back(uint8_t(pictureCount));
    for (size_t i = 0; i < pictureCount; ++i) put(m_pictureSets[i]);
    return out;
}

}  // namespace velmor
