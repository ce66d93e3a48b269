// Mp4Track: what the MP4 parser keeps of one track and of one movie fragment (internal).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "media/Mp4Parser.h"

namespace velmor {

// A read over bytes already in memory: every read past the end gives 0 and marks it.
struct Mp4Bytes {
    const uint8_t* p;
    size_t n;
    size_t pos = 0;
    bool bad = false;

    Mp4Bytes(const uint8_t* data, size_t size) : p(data), n(size) {}
    size_t Left() const { return pos < n ? n - pos : 0; }
    bool Need(size_t k)
    {
        if (Left() < k) {
            bad = true;
            pos = n;
            return false;
        }
        return true;
    }
    uint64_t Be(int w)
    {
        if (!Need(static_cast<size_t>(w)))
            return 0;
        uint64_t v = 0;
        for (int i = 0; i < w; ++i)
            v = (v << 8) | p[pos++];
        return v;
    }
    uint8_t U8() { return static_cast<uint8_t>(Be(1)); }
    uint16_t U16() { return static_cast<uint16_t>(Be(2)); }
    uint32_t U24() { return static_cast<uint32_t>(Be(3)); }
    uint32_t U32() { return static_cast<uint32_t>(Be(4)); }
    uint64_t U64() { return Be(8); }
    void Skip(size_t k)
    {
        if (Need(k))
            pos += k;
    }
    const uint8_t* Here() const { return p + pos; }
};

struct Mp4SampleDesc {
    uint32_t format = 0;
    int32_t codecId = 0;
    bool compressed = false;
    bool chunkSample = false;
    bool isSound = false;
    int32_t soundVersion = 0;
    int32_t channels = 0;
    int32_t sampleSize = 0;
    int32_t sampleRate = 0;
    uint32_t samplesPerPacket = 0, bytesPerPacket = 0, bytesPerFrame = 0, bytesPerSample = 0;
    int32_t width = 0, height = 0;
    int32_t depth = 0;
    bool grayscale = false;
    bool hasColorTable = false;
    uint32_t colorTable[256] = {};
    uint32_t paspH = 0, paspV = 0;
    uint32_t bufferSize = 0, maxBitRate = 0, avgBitRate = 0;
    bool hasEsds = false;
    std::vector<uint8_t> esdsInfo, avcC, glbl, damr, frmaExtra;
    bool hasDamr = false;
};

struct Mp4Table2 {
    bool present = false;
    std::vector<uint32_t> a, b;  // two columns
};

struct Mp4Track {
    uint32_t trackId = 0;
    int32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    float width = 0, height = 0;
    uint32_t timeScale = 0;
    uint64_t duration = 0;
    int kind = 0;  // 1 sound, 2 video, 3 hint
    bool hasDesc = false;
    Mp4SampleDesc desc;  // the first sample description
    Mp4Table2 stts, ctts;
    bool stscPresent = false;
    std::vector<uint32_t> stscFirst, stscPerChunk;
    bool stszPresent = false;
    uint32_t stszSize = 0, stszCount = 0;
    std::vector<uint32_t> stszSizes;
    uint64_t stszTotal = 0;
    std::vector<uint64_t> chunkOffsets;  // "stco", or "co64" when there is no "stco"
    bool hasStco = false;
    bool stssPresent = false;
    std::vector<uint32_t> stss;
    // The edit list: each edit's length in movie units and its media time in track units
    // (-1 for an empty edit).
    std::vector<std::pair<uint64_t, int64_t>> edits;

    // The index: arrays of entries, the movie's first, then one per fragment run.
    std::vector<std::vector<Mp4SampleEntry>> arrays;
    size_t curArray = 0;
    int64_t curPos = 0;
    double endTime = 0.0;
    int64_t total = 0;
};

struct Mp4Run {
    uint32_t flags = 0;
    uint32_t count = 0;
    int32_t dataOffset = 0;
    struct Sample {
        uint32_t duration, size, flags;
        int32_t cto;
    };
    std::vector<Sample> samples;
};

struct Mp4TrackFragment {
    uint32_t flags = 0;
    uint32_t trackId = 0;
    uint64_t baseOffset = 0;
    uint32_t defaultDuration = 0, defaultSize = 0;
    std::vector<Mp4Run> runs;
};

struct Mp4Fragment {
    int64_t start = 0, end = 0;
    int64_t mdatPayload = -1;  // first byte after the header of the following "mdat"
    std::vector<Mp4TrackFragment> trafs;
};

inline constexpr uint32_t Mp4Fourcc(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

}  // namespace velmor
