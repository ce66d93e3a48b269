/*
 * Rewrites each length field of a sample as a start code, leaving the unit bytes unchanged.
 */
#include "media/NalUnits.h"

#include "media/XBuffer.h"

namespace velmor {

int32_t Nal_LengthToStartCodes(const uint8_t* sample, int32_t size, int32_t lengthSize, CXBuffer* out)
{
    if (out == nullptr || out->IsWrapper() || lengthSize < 1 || lengthSize > 4)
        return -1;
    static const uint8_t kStart[3] = {0, 0, 1};
    int32_t pos = 0;
    int32_t written = 0;
    while (size - pos >= lengthSize) {
        uint32_t length = 0;
        for (int32_t i = 0; i < lengthSize; ++i)
            length = (length << 8) | sample[pos + i];
        pos += lengthSize;
        // Compared unsigned, before any cast, so a 4-byte length such as 0xFFFFFFFF cannot turn
        // negative; units already appended stay in out and are counted in the result.
        if (length == 0 || length > 10000000u || length > static_cast<uint32_t>(size - pos))
            break;
        out->Append(kStart, 3);
        out->Append(sample + pos, static_cast<int32_t>(length));
        pos += static_cast<int32_t>(length);
        written += 3 + static_cast<int32_t>(length);
    }
    return written;
}

}  // namespace velmor
