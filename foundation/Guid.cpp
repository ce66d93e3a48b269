/*
 * Compares identifiers by their bytes and makes random ones by drawing sixteen bytes, stamping
 * version and variant into two of them and spreading them over the fields.
 */
#include "foundation/Guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace velmor {

bool Guid_IsEqual(const Guid& a, const Guid& b)
{
    uint32_t wa[4], wb[4];
    std::memcpy(wa, &a, sizeof wa);
    std::memcpy(wb, &b, sizeof wb);
    return wa[0] == wb[0] && wa[1] == wb[1] && wa[2] == wb[2] && wa[3] == wb[3];
}

Guid Guid_Create()
{
    uint8_t bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        // A short read or an interrupting signal goes round again for the missing bytes; another
        // error leaves the loop, and the fallback then refills all sixteen.
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) got += size_t(n);
        else if (n < 0 && errno != EINTR) break;
    }
    if (got < sizeof bytes) {
        // Kernels without getrandom: the library's device source reads /dev/urandom.
        std::random_device device;
        for (uint8_t& b : bytes) b = uint8_t(device());
    }
    bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40);  // version 4: random
    bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);  // the standard variant
    Guid g;
    // Bytes are joined most significant first, so the version digit 4 lands in the top four bits
    // of data3 on any machine.
    g.data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    g.data2 = uint16_t(bytes[4] << 8 | bytes[5]);
    g.data3 = uint16_t(bytes[6] << 8 | bytes[7]);
    std::memcpy(g.data4, bytes + 8, 8);
    return g;
}

}  // namespace velmor
