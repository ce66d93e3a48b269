/*
 * Works in three passes: program headers are copied into Segment records, the dynamic segment's
 * 16-byte entries give name offsets plus the string table's address and size, and the names are
 * then cut out of that table. Name offsets are held back until the second pass ends, because the
 * string table entries may follow the names that need them. Header and entry fields are fetched
 * through Read, which fails at the end of the bytes.
 */
#include "platform/package/pack/ElfDeps.h"

#include <cstring>

namespace velmor {
namespace {

constexpr uint32_t kPtLoad = 1, kPtDynamic = 2;
constexpr int64_t kDtNull = 0, kDtNeeded = 1, kDtStrTab = 5, kDtStrSize = 10;
constexpr size_t kMaxNeeded = 4096;

template <class T>
bool Read(std::span<const uint8_t> bytes, uint64_t offset, T& value)
{
    // Subtracting after the first test keeps a huge offset from wrapping: with 100 bytes, offset
    // 96 and an 8-byte T, 100 - 96 = 4 is below 8 and the read fails.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return true;
}

struct Segment {
    uint32_t type;
    uint64_t offset, vaddr, fileSize;
};

}  // namespace

bool Elf_ReadNeeded(std::span<const uint8_t> bytes, std::vector<std::string>& needed)
{
    needed.clear();
    if (bytes.size() < 64 || std::memcmp(bytes.data(), "\x7f" "ELF", 4) != 0) return false;
    if (bytes[4] != 2 || bytes[5] != 1) return false;  // 64-bit, little-endian
    uint64_t phoff = 0;
    uint16_t phentsize = 0, phnum = 0;
    if (!Read(bytes, 32, phoff) || !Read(bytes, 54, phentsize) || !Read(bytes, 56, phnum)) return false;
    // The fields used here lie within the first 56 bytes of a header; a larger phentsize is
    // accepted and simply widens the stride.
    if (phentsize < 56) return false;
    std::vector<Segment> segments;
    for (uint32_t i = 0; i < phnum; ++i) {
        const uint64_t at = phoff + uint64_t(i) * phentsize;
        if (at < phoff) return false;
        Segment s{};
        if (!Read(bytes, at, s.type) || !Read(bytes, at + 8, s.offset) || !Read(bytes, at + 16, s.vaddr) ||
            !Read(bytes, at + 32, s.fileSize))
            return false;
        segments.push_back(s);
    }
    const Segment* dynamic = nullptr;
    for (const Segment& s : segments)
        if (s.type == kPtDynamic) dynamic = &s;
    if (!dynamic) return true;
    // Addresses in the dynamic section are mapped to file offsets through the loaded segments.
    auto toOffset = [&](uint64_t address, uint64_t& offset) {
        for (const Segment& s : segments)
            if (s.type == kPtLoad && address >= s.vaddr && address - s.vaddr < s.fileSize) {
                // With vaddr 0x2000 and offset 0x1000, address 0x2340 becomes 0x1340. The next
                // line rejects a sum that wrapped.
                offset = s.offset + (address - s.vaddr);
                return offset >= s.offset && offset <= bytes.size();
            }
        return false;
    };
    uint64_t strtab = 0, strsize = 0;
    bool haveStrtab = false;
    std::vector<uint64_t> names;
    const uint64_t end = dynamic->offset + dynamic->fileSize;
    if (end < dynamic->offset || end > bytes.size()) return false;
    for (uint64_t at = dynamic->offset; at + 16 <= end; at += 16) {
        int64_t tag = 0;
        uint64_t value = 0;
        if (!Read(bytes, at, tag) || !Read(bytes, at + 8, value)) return false;
        if (tag == kDtNull) break;
        if (tag == kDtNeeded && names.size() < kMaxNeeded) names.push_back(value);
        else if (tag == kDtStrTab) haveStrtab = toOffset(value, strtab);
        else if (tag == kDtStrSize) strsize = value;
    }
    if (names.empty()) return true;
    if (!haveStrtab || strtab > bytes.size() || strsize > bytes.size() - strtab) return false;
    for (uint64_t name : names) {
        if (name >= strsize) return false;
        const uint8_t* start = bytes.data() + strtab + name;
        // The search ends with the string table, so an unterminated name fails the call; names
        // added before it stay in needed.
        const void* nul = std::memchr(start, 0, size_t(strsize - name));
        if (!nul) return false;
        needed.emplace_back(reinterpret_cast<const char*>(start), static_cast<const uint8_t*>(nul) - start);
    }
    return true;
}

}  // namespace velmor
