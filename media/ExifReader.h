// CExifReader: the TIFF-structured EXIF block of a JPEG picture, parsed into its five
// directories, answering text queries by tag number. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "foundation/Str.h"

namespace velmor {

// Results of CExifReader::Parse.
inline constexpr int kExifOk = 0;
inline constexpr int kExifDataEnded = -4;
inline constexpr int kExifNoMemory = -6;
inline constexpr int kExifTooManyEntries = -7;

inline constexpr int32_t kExifTagMake = 271;
inline constexpr int32_t kExifTagModel = 272;
inline constexpr int32_t kExifTagSoftware = 305;
inline constexpr int32_t kExifTagArtist = 315;
inline constexpr int32_t kExifTagCopyright = 33432;

class CExifReader {
public:
    struct Entry {
        uint16_t tag = 0;
        uint16_t type = 0;
        uint32_t count = 0;
        uint32_t valueOrOffset = 0;
        // Decoded values, native byte order: bytes, 16-bit or 32-bit values; at least 4
        // bytes.
        std::vector<uint8_t> value;
    };
    struct Ifd {
        uint16_t entryCount = 0;
        std::vector<Entry> entries;
        uint32_t nextOffset = 0;
    };
    enum IfdIndex { kIfd0, kIfd1, kIfdExif, kIfdGps, kIfdInterop, kIfdCount };

    CExifReader() = default;
    ~CExifReader() { Reset(); }
    CExifReader(const CExifReader&) = delete;
    CExifReader& operator=(const CExifReader&) = delete;

    // The block must outlive the reader. kExifOk or a negative result; directories read
    // before a failure stay.
    int Parse(const uint8_t* data, uint32_t length);
    // Empty when no directory holds the tag or its type gives no text.
    CStr GetTagText(int32_t tag) const;
    void Reset();

    const Ifd& GetIfd(IfdIndex index) const { return m_ifds[index]; }
    // The first entry with the tag, searched in directory order; null when none.
    const Entry* FindEntry(int32_t tag) const;

private:
    int Read16(uint16_t& value);
    int Read32(uint32_t& value);
    int ReadIfd(Ifd& ifd);
    int ReadEntry(Entry& entry);
    int DecodeValue(Entry& entry, uint64_t valueSize);
    uint16_t Get16(const uint8_t* p) const;
    uint32_t Get32(const uint8_t* p) const;

    uint16_t m_byteOrder = 0;
    uint32_t m_ifd0Offset = 0;
    Ifd m_ifds[kIfdCount];
    const uint8_t* m_data = nullptr;
    uint32_t m_length = 0;
    uint32_t m_position = 0;
};

// The payload of the first "Exif" APP1 segment of a JPEG file (behind its six-byte
// identifier); empty when there is none.
std::span<const uint8_t> Exif_FindInJpeg(std::span<const uint8_t> jpeg);

// The text of one tag of a JPEG file's EXIF block; empty when absent. The picture
// library's hook for JPEG texts: connect it at program start with Exif_InstallPictureHook.
void Exif_JpegTagText(std::span<const uint8_t> jpeg, int32_t tag, CStr& text);
void Exif_InstallPictureHook();

}  // namespace velmor
