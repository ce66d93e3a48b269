// Test helpers that take apart and patch the boxes of MP4 files other tools wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmor {

using Mp4Bytes8 = std::vector<uint8_t>;

inline uint32_t TestBe32(const Mp4Bytes8& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
inline void TestPutBe32(Mp4Bytes8& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}
inline void TestAppendBe32(Mp4Bytes8& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (24 - 8 * i)));
}
inline void TestAppend(Mp4Bytes8& b, const std::string& text) { b.insert(b.end(), text.begin(), text.end()); }

// A box of that type around the payload.
inline Mp4Bytes8 TestBox(const std::string& type, const Mp4Bytes8& payload)
{
    Mp4Bytes8 out;
    TestAppendBe32(out, uint32_t(payload.size() + 8));
    TestAppend(out, type);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

struct TestBoxAt {
    std::string type;
    size_t start, size;
};

// Every box of the tree in file order, containers (and "meta" after its version) opened.
// The items of an "ilst" box hold their "data" boxes.
inline void TestWalkBoxes(const Mp4Bytes8& b, size_t from, size_t to, std::vector<TestBoxAt>& out, bool items = false)
{
    static const std::string kContainers = "moov trak mdia minf stbl dinf udta edts";
    while (from + 8 <= to) {
        const size_t size = TestBe32(b, from);
        const std::string type(reinterpret_cast<const char*>(&b[from + 4]), 4);
        if (size < 8 || size > to - from) return;
        out.push_back({type, from, size});
        if (type == "meta") TestWalkBoxes(b, from + 12, from + size, out);
        else if (type == "ilst") TestWalkBoxes(b, from + 8, from + size, out, true);
        else if (items || kContainers.find(type) != std::string::npos) TestWalkBoxes(b, from + 8, from + size, out);
        from += size;
    }
}
inline std::vector<TestBoxAt> TestBoxesOf(const Mp4Bytes8& b, const std::string& type)
{
    std::vector<TestBoxAt> all, out;
    TestWalkBoxes(b, 0, b.size(), all);
    for (const TestBoxAt& x : all)
        if (x.type == type) out.push_back(x);
    return out;
}

// The file with the movie's user data replaced by a "udta" box holding the payload.
// The movie box must come last, as ffmpeg writes it without faststart.
inline Mp4Bytes8 TestWithUserData(const Mp4Bytes8& file, const Mp4Bytes8& udtaPayload)
{
    std::vector<TestBoxAt> top;
    for (size_t at = 0; at + 8 <= file.size();) {
        const size_t size = TestBe32(file, at);
        if (size < 8) return {};
        top.push_back({std::string(reinterpret_cast<const char*>(&file[at + 4]), 4), at, size});
        at += size;
    }
    if (top.empty() || top.back().type != "moov") return {};
    const TestBoxAt moov = top.back();
    Mp4Bytes8 body;
    for (size_t at = moov.start + 8; at + 8 <= moov.start + moov.size;) {
        const size_t size = TestBe32(file, at);
        if (size < 8) return {};
        if (std::string(reinterpret_cast<const char*>(&file[at + 4]), 4) != "udta")
            body.insert(body.end(), file.begin() + long(at), file.begin() + long(at + size));
        at += size;
    }
    const Mp4Bytes8 udta = TestBox("udta", udtaPayload);
    body.insert(body.end(), udta.begin(), udta.end());
    Mp4Bytes8 out(file.begin(), file.begin() + long(moov.start));
    const Mp4Bytes8 newMoov = TestBox("moov", body);
    out.insert(out.end(), newMoov.begin(), newMoov.end());
    return out;
}

}  // namespace velmor
