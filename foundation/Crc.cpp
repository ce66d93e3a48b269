#include "foundation/Crc.h"

#include <algorithm>
#include <array>
#include <bit>

#include "foundation/FileStream.h"
#include "foundation/Str.h"

namespace velmor {
namespace {

// Built by the compiler, so no thread ever sees a table half made.
template <typename T, T kPoly>
constexpr std::array<T, 256> MakeTable()
{
    std::array<T, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        T r = T(i);
        for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ kPoly : r >> 1;
        table[i] = r;
    }
    return table;
}

constexpr auto kCrc32Table = MakeTable<uint32_t, 0xEDB88320u>();
constexpr auto kCrc64Table = MakeTable<uint64_t, 0xD800000000000000ull>();

template <typename T>
T Update(const std::array<T, 256>& table, const void* data, size_t n, T start)
{
    auto* p = static_cast<const uint8_t*>(data);
    T r = start;
    for (size_t i = 0; i < n; ++i) r = (r >> 8) ^ table[(r ^ p[i]) & 0xFF];
    return ~r;
}

}  // namespace

uint32_t Crc32_Update(const void* data, size_t n, uint32_t start) { return Update(kCrc32Table, data, n, start); }

uint64_t Crc64_Update(const void* data, size_t n, uint64_t start) { return Update(kCrc64Table, data, n, start); }

uint32_t Crc32_String(const CStr& text)
{
    static_assert(std::endian::native == std::endian::little, "code units are hashed as UTF-16LE");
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
