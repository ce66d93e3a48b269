#include "foundation/Crc.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include <zlib.h>

#include "foundation/FileStream.h"
#include "foundation/Str.h"

namespace velmor {
namespace {

// Built by the compiler, so no thread ever sees a table half made. Table k gives the
// register change of a byte followed by k zero bytes, so eight bytes are folded in at
// once ("slicing by 8"); the result is the byte-at-a-time one.
template <typename T, T kPoly>
constexpr std::array<std::array<T, 256>, 8> MakeTables()
{
    std::array<std::array<T, 256>, 8> t{};
    for (unsigned i = 0; i < 256; ++i) {
        T r = T(i);
        for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ kPoly : r >> 1;
        t[0][i] = r;
    }
    for (int k = 1; k < 8; ++k) {
        for (unsigned i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
    return t;
}

constexpr auto kCrc64Tables = MakeTables<uint64_t, 0xD800000000000000ull>();
constexpr auto kCrc32Tables = MakeTables<uint32_t, 0xEDB88320u>();
constexpr const auto& kCrc32Table = kCrc32Tables[0];
// Below this many bytes the tables beat zlib's call and set-up (effect settings, ids).
constexpr size_t kCrc32ShortInput = 128;

template <typename T>
T Update(const std::array<std::array<T, 256>, 8>& t, const void* data, size_t n, T start)
{
    static_assert(std::endian::native == std::endian::little, "eight bytes are loaded as one word");
    auto* p = static_cast<const uint8_t*>(data);
    T r = start;
    for (; n >= 8; n -= 8, p += 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        w ^= uint64_t(r);
        r = t[7][w & 0xFF] ^ t[6][(w >> 8) & 0xFF] ^ t[5][(w >> 16) & 0xFF] ^ t[4][(w >> 24) & 0xFF] ^
            t[3][(w >> 32) & 0xFF] ^ t[2][(w >> 40) & 0xFF] ^ t[1][(w >> 48) & 0xFF] ^ t[0][w >> 56];
    }
    for (; n; --n, ++p) r = (r >> 8) ^ t[0][(r ^ *p) & 0xFF];
    return ~r;
}

}  // namespace

// zlib's CRC-32 inverts the register before and after; ours starts from the value
// given and inverts only after, so our start value v is zlib's ~v.
uint32_t Crc32_Update(const void* data, size_t n, uint32_t start)
{
    if (n < kCrc32ShortInput) return Update(kCrc32Tables, data, n, start);
    return uint32_t(crc32_z(~start & 0xFFFFFFFFu, static_cast<const Bytef*>(data), n));
}

uint32_t Crc32_Continue(uint32_t crc, const void* data, size_t n)
{
    return uint32_t(crc32_z(crc, static_cast<const Bytef*>(data), n));
}

// The CRC register is linear in the bytes: changing some bytes changes the CRC by the
// register of the difference alone (from 0) moved past the bytes after it.
uint32_t Crc32_Patch(uint32_t crc, int64_t length, int64_t at, const void* before, const void* after, size_t n)
{
    auto* b = static_cast<const uint8_t*>(before);
    auto* a = static_cast<const uint8_t*>(after);
    uint32_t r = 0;
    for (size_t i = 0; i < n; ++i) r = (r >> 8) ^ kCrc32Table[(r ^ b[i] ^ a[i]) & 0xFF];
    return crc ^ uint32_t(crc32_combine64(r, 0, length - at - int64_t(n)));
}

// Each cut of the chain inverts the register there (a result is the register's
// complement, taken up unchanged as the next start), so the chain differs from one
// pass by all ones moved past the bytes after each cut.
uint32_t Crc32_BlockChain(uint32_t crc, int64_t length, int64_t block)
{
    if (length <= block) return crc;
    const uLong step = crc32_combine_gen64(block);
    uint32_t cuts = 0;
    int64_t last = block;
    cuts = 0xFFFFFFFFu;
    for (; last + block < length; last += block) cuts = uint32_t(crc32_combine_op(cuts, 0xFFFFFFFFu, step));
    return crc ^ uint32_t(crc32_combine64(cuts, 0, length - last));
}

uint64_t Crc64_Update(const void* data, size_t n, uint64_t start) { return Update(kCrc64Tables, data, n, start); }

uint32_t Crc32_String(const CStr& text)
{
    return Crc32_Update(text.GetString(), size_t(text.GetLength()) * 2, 0xFFFFFFFFu);
}

uint64_t Crc64_Stream(CFileStream& stream)
{
    constexpr uint64_t kFailed = ~uint64_t(0);
    int64_t length = stream.GetLength();
    if (!stream.Rewind()) return kFailed;
    uint8_t block[3000];
    uint64_t v = kFailed;
    for (int64_t left = length; left > 0;) {
        size_t want = size_t(std::min<int64_t>(left, sizeof block));
        if (stream.Read(block, want) != want) return kFailed;
        v = Crc64_Update(block, want, v);
        left -= int64_t(want);
    }
    uint8_t size[8];
    for (int i = 0; i < 8; ++i) size[i] = uint8_t(uint64_t(length) >> (8 * i));
    return Crc64_Update(size, sizeof size, v);
}

}  // namespace velmor
