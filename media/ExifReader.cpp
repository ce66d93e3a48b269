/*
 * Reads the Exif block of a JPEG picture and returns single tags as text. Exif_JpegTagText drives
 * the whole path: Exif_FindInJpeg locates the block, Parse reads its directories into m_ifds, and
 * GetTagText searches them. Parsing works with one cursor, m_position, counted from the start of
 * the block, and with m_byteOrder, which must be set before any number is read. Values are copied
 * into their entries, so lookups after Parse no longer touch the picture's bytes.
 */
#include "media/ExifReader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/text/WideText.h"
#include "shell/picture/PictureBitmap.h"

namespace velmor {
namespace {

constexpr uint16_t kOrderIntel = 0x4949;  // "II"
constexpr uint16_t kTagExifIfd = 34665;
constexpr uint16_t kTagGpsIfd = 34853;
constexpr uint16_t kTagInteropIfd = 40965;
constexpr uint16_t kMaxEntries = 200;
// Upper limit for text taken from BYTE and UNDEFINED values; ASCII values are limited by their own
// count instead.
constexpr size_t kMaxByteText = 127;

enum : uint16_t {
    kTypeByte = 1, kTypeAscii = 2, kTypeShort = 3, kTypeLong = 4, kTypeRational = 5,
    kTypeUndefined = 7, kTypeSLong = 9, kTypeSRational = 10,
};

// Bytes of one value; 0 for the types that keep no value.
uint32_t TypeSize(uint16_t type)
{
    switch (type) {
    case kTypeByte:
    case kTypeAscii:
    case kTypeUndefined: return 1;
    case kTypeShort: return 2;
    case kTypeLong:
    case kTypeSLong: return 4;
    case kTypeRational:
    case kTypeSRational: return 8;
    // ReadEntry keeps an entry of such a type with its tag and raw field but with an empty value.
    default: return 0;
    }
}

}  // namespace

uint16_t CExifReader::Get16(const uint8_t* p) const
{
    // Anything other than "II" is read as big-endian. The bytes 2A 00 give 42 in Intel order and
    // 0x2A00 otherwise.
    return m_byteOrder == kOrderIntel ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
}

uint32_t CExifReader::Get32(const uint8_t* p) const
{
    const uint32_t first = Get16(p);
    const uint32_t second = Get16(p + 2);
    // Get16 has already put the bytes of each half in order, so only the halves remain to be
    // placed: 08 00 00 00 in Intel order gives first 8, second 0, and the result 8.
    return m_byteOrder == kOrderIntel ? first | second << 16 : first << 16 | second;
}

int CExifReader::Read16(uint16_t& value)
{
    // The sum is made in 64 bits because a position taken from the data can lie near the 32-bit
    // limit, where adding would wrap and pass the test. On failure the cursor does not move.
    if (uint64_t(m_position) + 2 > m_length) return kExifDataEnded;
    value = Get16(m_data + m_position);
    m_position += 2;
    return kExifOk;
}

int CExifReader::Read32(uint32_t& value)
{
    if (uint64_t(m_position) + 4 > m_length) return kExifDataEnded;
    value = Get32(m_data + m_position);
    m_position += 4;
    return kExifOk;
}

// The first failure ends parsing and is returned, while directories read before it stay filled. A
// caller should therefore look up tags only after kExifOk.
int CExifReader::Parse(const uint8_t* data, uint32_t length)
{
    Reset();
    m_data = data;
    m_length = data ? length : 0;
    m_position = 0;
    // The byte order is read as stored: "II" is the same either way round.
    if (m_length < 2) return kExifDataEnded;
    m_byteOrder = uint16_t(m_data[0] << 8 | m_data[1]);
    m_position = 2;
    uint16_t magic = 0;
    if (int result = Read16(magic)) return result;
    if (int result = Read32(m_ifd0Offset)) return result;

    // Offsets in the block count from its first byte, the byte order mark. ReadIfd starts wherever
    // the cursor stands, so the cursor is set before each call.
    m_position = m_ifd0Offset;
    if (int result = ReadIfd(m_ifds[kIfd0])) return result;
    for (const Entry& entry : m_ifds[kIfd0].entries) {
        if (entry.tag == kTagExifIfd) {
            m_position = entry.valueOrOffset;
            if (int result = ReadIfd(m_ifds[kIfdExif])) return result;
            // ReadIfd refills a different element of m_ifds than the one being walked, so this
            // loop and the outer one keep valid iterators.
            for (const Entry& inner : m_ifds[kIfdExif].entries) {
                if (inner.tag != kTagInteropIfd) continue;
                m_position = inner.valueOrOffset;
                if (int result = ReadIfd(m_ifds[kIfdInterop])) return result;
            }
        } else if (entry.tag == kTagGpsIfd) {
            m_position = entry.valueOrOffset;
            if (int result = ReadIfd(m_ifds[kIfdGps])) return result;
        }
    }
    // An offset of 0 means there is no second directory. The chain is followed for this one step
    // only, so offsets that point back at each other cannot cause an endless loop.
    if (m_ifds[kIfd0].nextOffset != 0) {
        m_position = m_ifds[kIfd0].nextOffset;
        if (int result = ReadIfd(m_ifds[kIfd1])) return result;
    }
    return kExifOk;
}

// A directory is a 2-byte count, 12 bytes per entry and a 4-byte offset to the next directory.
// With 2 entries at offset 8, the entries fill 10 to 33 and the next offset is at 34.
int CExifReader::ReadIfd(Ifd& ifd)
{
    ifd = Ifd();
    uint16_t count = 0;
    if (int result = Read16(count)) return result;
    if (count > kMaxEntries) return kExifTooManyEntries;
    ifd.entryCount = count;
    // Covers the allocation of the values inside ReadEntry as well as the growth of the entry
    // list.
    try {
        ifd.entries.reserve(count);
        for (uint16_t i = 0; i < count; ++i) {
            Entry entry;
            if (int result = ReadEntry(entry)) return result;
            ifd.entries.push_back(std::move(entry));
        }
    } catch (const std::bad_alloc&) {
        return kExifNoMemory;
    }
    // Works only because ReadEntry leaves the cursor right behind each entry, even when the value
    // was stored elsewhere.
    return Read32(ifd.nextOffset);
}

int CExifReader::ReadEntry(Entry& entry)
{
    if (int result = Read16(entry.tag)) return result;
    if (int result = Read16(entry.type)) return result;
    if (int result = Read32(entry.count)) return result;
    // A value of up to 4 bytes sits in the field itself, so its position is kept. One SHORT (2
    // bytes) is read from here, while 20 ASCII characters are read from the offset the field
    // holds.
    const uint32_t fieldAt = m_position;
    if (int result = Read32(entry.valueOrOffset)) return result;
    const uint32_t typeSize = TypeSize(entry.type);
    if (typeSize == 0) return kExifOk;
    // 64 bits: a count whose size overflows 32 bits must fail here, not wrap.
    const uint64_t valueSize = uint64_t(entry.count) * typeSize;
    // Checked before the allocation below, so a huge count cannot ask for more memory than the
    // block could fill.
    if (valueSize > 4 && uint64_t(entry.valueOrOffset) + valueSize > m_length) return kExifDataEnded;
    // At least 4 zeroed bytes, so a short value is padded and a count of 0 still yields a
    // non-empty buffer.
    entry.value.assign(std::max<uint64_t>(valueSize, 4), 0);
    const uint32_t after = m_position;
    m_position = valueSize > 4 ? entry.valueOrOffset : fieldAt;
    const int result = DecodeValue(entry, valueSize);
    // Returns from the value to the entry list; without this the next entry would be read from
    // behind the value's data.
    m_position = after;
    return result;
}

int CExifReader::DecodeValue(Entry& entry, uint64_t valueSize)
{
    if (entry.count == 0) return kExifOk;
    // The whole value lies in the block (checked above), so the reads below cannot fail.
    if (uint64_t(m_position) + valueSize > m_length) return kExifDataEnded;
    uint8_t* out = entry.value.data();
    const uint8_t* in = m_data + m_position;
    switch (TypeSize(entry.type)) {
    case 1: std::memcpy(out, in, size_t(valueSize)); break;
    case 2:
        for (uint32_t i = 0; i < entry.count; ++i) {
            const uint16_t v = Get16(in + 2 * size_t(i));
            // Numbers are stored in the machine's own byte order, whatever the block used. They
            // are copied bytewise because a byte buffer promises no alignment for wider types.
            std::memcpy(out + 2 * size_t(i), &v, 2);
        }
        break;
    default:
        // LONG and SLONG, and RATIONALs as numerator and denominator pairs.
        for (uint64_t i = 0; i < valueSize / 4; ++i) {
            const uint32_t v = Get32(in + 4 * i);
            std::memcpy(out + 4 * i, &v, 4);
        }
        break;
    }
    m_position += uint32_t(valueSize);
    return kExifOk;
}

const CExifReader::Entry* CExifReader::FindEntry(int32_t tag) const
{
    // Directories are searched in array order, so a tag present in several of them is taken from
    // the first. Tags are 16 bits wide, and a number outside that range matches nothing.
    for (const Ifd& ifd : m_ifds)
        for (const Entry& entry : ifd.entries)
            if (entry.tag == tag) return &entry;
    return nullptr;
}

CStr CExifReader::GetTagText(int32_t tag) const
{
    const Entry* entry = FindEntry(tag);
    if (!entry || entry->value.empty()) return CStr();
    size_t limit = 0;
    if (entry->type == kTypeAscii)
        limit = entry->count;
    else if (entry->type == kTypeByte || entry->type == kTypeUndefined)
        limit = std::min<size_t>(entry->count, kMaxByteText);
    else
        return CStr();
    const char* bytes = reinterpret_cast<const char*>(entry->value.data());
    // Text ends at the first zero byte, or at the limit if there is none: "abc" with its
    // terminator has a count of 4 and a length of 3. The search stays in the buffer, as the limit
    // never exceeds the value's size.
    const size_t length = std::find(bytes, bytes + limit, '\0') - bytes;
    const std::u16string text = Wide_FromTagText(std::string_view(bytes, length));
    return CStr(text.c_str(), int(text.size()));
}

void CExifReader::Reset()
{
    for (Ifd& ifd : m_ifds) ifd = Ifd();
    m_byteOrder = 0;
    m_ifd0Offset = 0;
    m_data = nullptr;
    m_length = 0;
    m_position = 0;
}

// The result is a view into the caller's bytes, not a copy, and is empty when no Exif segment is
// found.
std::span<const uint8_t> Exif_FindInJpeg(std::span<const uint8_t> jpeg)
{
    static constexpr uint8_t kId[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return {};
    size_t at = 2;
    while (at + 4 <= jpeg.size()) {
        if (jpeg[at] != 0xFF) return {};
        const uint8_t marker = jpeg[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // The header ends at the first scan or the end of the picture.
        if (marker == 0xDA || marker == 0xD9) return {};
        // These markers stand alone without a length field, so the two bytes that follow belong to
        // the next marker.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        // The length counts its own two bytes but not the marker. A length of 16 puts the next
        // marker at + 18 and leaves 8 bytes of Exif data after the 6-byte identifier.
        const size_t length = size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (length < 2 || at + 2 + length > jpeg.size()) return {};
        // Other kinds of metadata use the same APP1 marker, so the identifier decides; a segment
        // that does not match is skipped and the search goes on.
        if (marker == 0xE1 && length >= 2 + sizeof kId && std::memcmp(&jpeg[at + 4], kId, sizeof kId) == 0)
            return jpeg.subspan(at + 4 + sizeof kId, length - 2 - sizeof kId);
        at += 2 + length;
    }
    return {};
}

void Exif_JpegTagText(std::span<const uint8_t> jpeg, int32_t tag, CStr& text)
{
    // Cleared first, so every failure below leaves an empty text and not the caller's old one.
    text = CStr();
    const std::span<const uint8_t> block = Exif_FindInJpeg(jpeg);
    if (block.empty()) return;
    CExifReader reader;
    // The narrowing loses nothing, since a segment's 16-bit length keeps the block under 64 KB.
    if (reader.Parse(block.data(), uint32_t(block.size())) == kExifOk) text = reader.GetTagText(tag);
}

// The installed function builds its own reader on each call and shares no state between calls.
void Exif_InstallPictureHook() { GIDX_SetExifTextHook(Exif_JpegTagText); }

}  // namespace velmor
