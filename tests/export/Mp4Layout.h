// Test helper: the box tree of an MP4 file as bytes, to check the layout we write
// (skip boxes kept as boxes of their own, sample entries opened up).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace velmor::mp4test {

inline uint32_t Be32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}

inline uint64_t Be64(const std::vector<uint8_t>& b, size_t at) { return uint64_t(Be32(b, at)) << 32 | Be32(b, at + 4); }

struct Box {
    std::string type;
    int64_t offset = 0;  // in the file
    int64_t size = 0;
    int64_t header = 8;
    std::vector<uint8_t> body;  // after the header
    std::vector<Box> children;

    // The first child of that type, else nullptr.
    const Box* Child(const std::string& t, int nth = 0) const
    {
        for (const Box& c : children)
            if (c.type == t && nth-- == 0) return &c;
        return nullptr;
    }
    // A path of child types, "trak[1]" picking the second.
    const Box* Find(const std::vector<std::string>& path) const
    {
        const Box* at = this;
        for (const std::string& step : path) {
            const size_t bracket = step.find('[');
            const int nth = bracket == std::string::npos ? 0 : std::stoi(step.substr(bracket + 1));
            at = at->Child(step.substr(0, bracket), nth);
            if (!at) return nullptr;
        }
        return at;
    }
    uint32_t U32(size_t at) const { return Be32(body, at); }
    // Children types in order, for layout checks.
    std::string Types() const
    {
        std::string out;
        for (const Box& c : children) out += (out.empty() ? "" : " ") + c.type;
        return out;
    }
};

// Where a box's children start inside its body, or -1 for a leaf.
inline int64_t ChildStart(const std::string& type)
{
    static const std::set<std::string> containers = {"moov", "trak", "mdia", "minf", "stbl", "dinf", "udta"};
    if (containers.count(type)) return 0;
    if (type == "stsd" || type == "dref") return 8;
    if (type == "avc1" || type == "mp4v") return 78;
    if (type == "mp4a") return 28;
    if (type == "meta") return 4;
    return -1;
}

// The boxes in bytes[from, to); base is the file offset of bytes[0].
inline std::vector<Box> ParseBoxes(const std::vector<uint8_t>& bytes, size_t from, size_t to, int64_t base = 0)
{
    std::vector<Box> out;
    size_t at = from;
    while (at + 8 <= to) {
        Box box;
        box.offset = base + int64_t(at);
        box.size = Be32(bytes, at);
        box.type.assign(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        if (box.size == 1 && at + 16 <= to) {
            box.size = int64_t(Be64(bytes, at + 8));
            box.header = 16;
        }
        if (box.size < box.header || at + size_t(box.size) > to) {
            box.type += "!";  // damaged: the rest is one box
            box.size = int64_t(to - at);
        }
        const size_t bodyAt = at + size_t(box.header);
        const size_t end = at + size_t(box.size);
        box.body.assign(bytes.begin() + std::ptrdiff_t(std::min(bodyAt, end)), bytes.begin() + std::ptrdiff_t(end));
        const int64_t childAt = ChildStart(box.type);
        if (childAt >= 0 && bodyAt + size_t(childAt) <= end)
            box.children = ParseBoxes(bytes, bodyAt + size_t(childAt), end, base);
        out.push_back(std::move(box));
        at = end;
    }
    return out;
}

inline Box ParseFile(const std::vector<uint8_t>& bytes)
{
    Box root;
    root.type = "file";
    root.children = ParseBoxes(bytes, 0, bytes.size());
    return root;
}

// (count, delta) pairs of an "stts" box.
inline std::vector<std::pair<uint32_t, uint32_t>> SttsPairs(const Box& stts)
{
    std::vector<std::pair<uint32_t, uint32_t>> out;
    const uint32_t n = stts.U32(4);
    for (uint32_t i = 0; i < n && 8 + 8 * size_t(i) + 8 <= stts.body.size(); ++i)
        out.emplace_back(stts.U32(8 + 8 * size_t(i)), stts.U32(12 + 8 * size_t(i)));
    return out;
}

// The 32-bit entries after a full box's count (stsz: after size and count).
inline std::vector<uint64_t> Entries(const Box& box)
{
    std::vector<uint64_t> out;
    const bool sizes = box.type == "stsz";
    const size_t countAt = sizes ? 8 : 4;
    const uint32_t n = box.U32(countAt);
    const size_t width = box.type == "co64" ? 8 : 4;
    for (uint32_t i = 0; i < n; ++i) {
        const size_t at = countAt + 4 + width * i;
        if (at + width > box.body.size()) break;
        out.push_back(width == 8 ? Be64(box.body, at) : box.U32(at));
    }
    return out;
}

}  // namespace velmor::mp4test
