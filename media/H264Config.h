// The H.264 decoder configuration record ("avcC") of a container: picture size, pixel
// aspect and field order from its first sequence parameter set, and its parameter sets
// in start-code form for the decoder. Every read stops at the end of the record.
#pragma once

#include <cstdint>

namespace velmor {

class CXBuffer;

// Exp-Golomb and fixed-width reads, most significant bit first, through a 32-bit cache
// refilled a byte at a time. Reads past the end give 0 bits and mark the read short.
class BitReaderMsb {
public:
    BitReaderMsb(const uint8_t* data, int32_t size) : m_next(data), m_end(data + (size > 0 ? size : 0)) {}
    // n from 0 to 24.
    uint32_t ReadBits(int32_t n);
    uint32_t ReadBit() { return ReadBits(1); }
    uint32_t ReadUe();
    int32_t ReadSe();
    // Whether a read wanted bits past the end.
    bool IsShort() const { return m_short; }

private:
    const uint8_t* m_next;
    const uint8_t* m_end;
    uint32_t m_cache = 0;
    int32_t m_bits = 0;
    int32_t m_phantom = 0;  // zero bits in the cache that lie past the end
    bool m_short = false;
};

// Interlacing of H264ConfigInfo.
inline constexpr int32_t kH264Progressive = 0;
inline constexpr int32_t kH264TopFieldFirst = 1;
inline constexpr int32_t kH264BottomFieldFirst = 2;

struct H264ConfigInfo {
    H264ConfigInfo() = default;
    H264ConfigInfo(const H264ConfigInfo&) = delete;
    H264ConfigInfo& operator=(const H264ConfigInfo&) = delete;
    ~H264ConfigInfo();

    CXBuffer* config = nullptr;  // one reference held while the result lives
    int32_t interlacing = kH264Progressive;
    int32_t width = 0;  // whole macroblocks
    int32_t height = 0;
    int32_t aspectX = 1;
    int32_t aspectY = 1;
    // Set when the record or its first sequence parameter set ended early.
    bool truncated = false;
};

// Takes a reference on the buffer and fills the result from it. False only for an
// absent or empty buffer; a record without sequence parameter sets keeps the defaults.
bool H264Config_Parse(CXBuffer* config, H264ConfigInfo& info);
// The same on bytes the caller keeps (info.config is left alone).
bool H264Config_ParseBytes(const uint8_t* data, int32_t size, H264ConfigInfo& info);

// The bytes of every parameter set present in full, each with 3 more for its start
// code; what the start-code form of the record takes.
int32_t H264Config_AnnexBSize(const uint8_t* data, int32_t size);
int32_t H264Config_AnnexBSize(const H264ConfigInfo& info);
// Writes the record's parameter sets in start-code form (sequence sets first) into out,
// sized for them, and gives the NAL length size. False, with a NAL length size of 0,
// for an absent or empty record.
bool H264Config_ToAnnexB(const H264ConfigInfo& info, int32_t* nalLengthSize, CXBuffer* out);
// The same into size bytes at out; the bytes written, or -1 when they would not fit.
int32_t H264Config_WriteAnnexB(const uint8_t* data, int32_t size, uint8_t* out, int32_t outSize);

}  // namespace velmor
