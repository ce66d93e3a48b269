/*
 * Supplies the hash map's arithmetic: trial division finds prime bucket counts, and multiply-by-33
 * hashing reduces raw bytes or text to 32 bits.
 */
#include "foundation/HashMap.h"

namespace velmor {

uint32_t NextPrime(uint32_t n)
{
    if (n < 2 || n > 0x7FFFFFFE) return 2;
    // Starts at the first odd number above n: for 1024 that is 1025, and 1025, 1027 and 1029 are
    // rejected before 1031 is returned.
    for (uint32_t candidate = (n + 1) | 1;; candidate += 2) {
        bool prime = true;
        for (uint32_t d = 3; uint64_t(d) * d <= candidate; d += 2) {
            if (candidate % d == 0) {
                prime = false;
                break;
            }
        }
        if (prime) return candidate;
    }
}

uint32_t Hash_Djb(const void* bytes, size_t count, uint32_t h)
{
    auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < count; ++i) h = h * 33 + p[i];
    return h;
}

uint32_t Hash_DjbText(const char16_t* text, size_t length)
{
    uint32_t h = 5381;
    for (size_t i = 0; i < length; ++i) {
        h = h * 33 + (text[i] & 0xFF);
        h = h * 33 + (text[i] >> 8);
    }
    return h;
}

}  // namespace velmor
