/*
 * Hashes a namespace id followed by a name with SHA-1 and shapes the first 16 of the 20 digest
 * bytes into a class id. Numbers are split into bytes and joined again by shifts, highest byte
 * first, so the result does not depend on the machine's byte order.
 */
#include "effects/tables/NameUuid.h"

#include <cstring>
#include <vector>

namespace velmor {

namespace {

// Needs n in 1..31, as a shift by 32 is undefined; the calls here use 1, 5 and 30.
uint32_t Rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// Folds one 64-byte block into the running state h, so blocks have to be passed in message order.
void Sha1Block(uint32_t h[5], const uint8_t* block)
{
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 | uint32_t(block[4 * i + 2]) << 8 |
               uint32_t(block[4 * i + 3]);
    for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) f = (b & c) | (~b & d), k = 0x5A827999;
        else if (i < 40) f = b ^ c ^ d, k = 0x6ED9EBA1;
        else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
        else f = b ^ c ^ d, k = 0xCA62C1D6;
        const uint32_t t = Rotl(a, 5) + f + e + k + w[i];
        e = d, d = c, c = Rotl(b, 30), b = a, a = t;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
}

}  // namespace

void NameUuid_Sha1(const uint8_t* bytes, size_t size, uint8_t digest[20])
{
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    size_t done = 0;
    for (; size - done >= 64; done += 64) Sha1Block(h, bytes + done);
    // The tail, the 0x80 marker and the bit length fill one or two last blocks.
    uint8_t tail[128] = {};
    const size_t rest = size - done;
    // Skipped when nothing is left, so bytes may be null when size is 0.
    if (rest) std::memcpy(tail, bytes + done, rest);
    tail[rest] = 0x80;
    // The marker takes one byte and the length eight: a rest of 55 just fills one block, while 56
    // needs a second.
    const size_t blocks = rest + 9 <= 64 ? 1 : 2;
    const uint64_t bits = uint64_t(size) * 8;
    // Written from the last byte backwards, lowest byte first, which leaves the length big-endian:
    // a 3-byte message has 24 bits and ends in 0x18.
    for (int i = 0; i < 8; ++i) tail[blocks * 64 - 1 - size_t(i)] = uint8_t(bits >> (8 * i));
    for (size_t b = 0; b < blocks; ++b) Sha1Block(h, tail + 64 * b);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) digest[4 * i + j] = uint8_t(h[i] >> (24 - 8 * j));
}

Guid NameUuid_Make(const Guid& nameSpace, std::string_view name)
{
    // The namespace goes first in network byte order.
    std::vector<uint8_t> bytes(16 + name.size());
    for (int i = 0; i < 4; ++i) bytes[size_t(i)] = uint8_t(nameSpace.data1 >> (24 - 8 * i));
    bytes[4] = uint8_t(nameSpace.data2 >> 8), bytes[5] = uint8_t(nameSpace.data2);
    bytes[6] = uint8_t(nameSpace.data3 >> 8), bytes[7] = uint8_t(nameSpace.data3);
    std::memcpy(bytes.data() + 8, nameSpace.data4, 8);
    if (!name.empty()) std::memcpy(bytes.data() + 16, name.data(), name.size());
    uint8_t d[20];
    NameUuid_Sha1(bytes.data(), bytes.size(), d);
    // Only the upper four bits are replaced: 0xA7 becomes 0x57.
    d[6] = uint8_t((d[6] & 0x0F) | 0x50);  // version 5
    d[8] = uint8_t((d[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    Guid id{};
    id.data1 = uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | d[3];
    id.data2 = uint16_t(d[4] << 8 | d[5]);
    id.data3 = uint16_t(d[6] << 8 | d[7]);
    std::memcpy(id.data4, d + 8, 8);
    return id;
}

}  // namespace velmor
