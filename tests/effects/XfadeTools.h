// Pictures as 0xAARRGGBB words for the transform tests, moved in and out of our RGB32
// frames and ffmpeg's gbrap planes, and ffmpeg's custom xfade of many expressions over the
// same two pictures in one run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FrameHelpers.h"
#include "ToolRun.h"

namespace velmor {

struct Argb {
    int32_t w = 0, h = 0;
    std::vector<uint32_t> px;
    uint32_t At(int32_t x, int32_t y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

template <class Pixel>
Argb MakeArgb(int32_t w, int32_t h, Pixel pixel)
{
    Argb pic{w, h, std::vector<uint32_t>(size_t(w) * size_t(h))};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) pic.px[size_t(y) * size_t(w) + size_t(x)] = pixel(x, y);
    return pic;
}

inline CVideoBuffer* FrameOf(const Argb& pic)
{
    CVideoBuffer* f = NewFrame(pic.w, pic.h);
    for (int32_t y = 0; y < pic.h; ++y)
        for (int32_t x = 0; x < pic.w; ++x) {
            const uint32_t v = pic.At(x, y);
            uint8_t* p = f->GetPlane(0) + size_t(y) * f->GetPitch(0) + size_t(x) * 4;
            p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
        }
    return f;
}

inline Argb ArgbOf(const CVideoBuffer& f)
{
    return MakeArgb(f.GetWidth(), f.GetHeight(), [&](int32_t x, int32_t y) {
        const uint8_t* p = f.GetPlane(0) + size_t(y) * f.GetPitch(0) + size_t(x) * 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    });
}

inline std::vector<uint8_t> GbrapOf(const Argb& pic)
{
    const size_t n = pic.px.size();
    std::vector<uint8_t> planes(n * 4);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t v = pic.px[i];
        planes[i] = uint8_t(v >> 8), planes[n + i] = uint8_t(v), planes[2 * n + i] = uint8_t(v >> 16);
        planes[3 * n + i] = uint8_t(v >> 24);
    }
    return planes;
}

// Frame k of gbrap output of the size.
inline Argb ArgbOfGbrap(const std::vector<uint8_t>& frames, int32_t w, int32_t h, int32_t k)
{
    const size_t n = size_t(w) * size_t(h);
    const uint8_t* g = frames.data() + n * 4 * size_t(k);
    Argb pic{w, h, std::vector<uint32_t>(n)};
    for (size_t i = 0; i < n; ++i)
        pic.px[i] = uint32_t(g[n + i]) | uint32_t(g[i]) << 8 | uint32_t(g[2 * n + i]) << 16 | uint32_t(g[3 * n + i]) << 24;
    return pic;
}

// ffmpeg's custom xfade of every expression with first as its first input (A in the
// expressions) and second as its second (B), duration 1 s at 10 frames a second, so frame
// k has P = 1 - k / 10: `count` gbrap frames of each, or nothing when ffmpeg failed.
inline std::vector<std::vector<uint8_t>> XfadeFrames(const Argb& first, const Argb& second,
                                                     const std::vector<std::string>& exprs, int32_t count = 11)
{
    ToolDir dir;
    std::vector<uint8_t> streamFirst, streamSecond;
    const std::vector<uint8_t> planesFirst = GbrapOf(first), planesSecond = GbrapOf(second);
    for (int32_t i = 0; i <= count; ++i) {
        streamFirst.insert(streamFirst.end(), planesFirst.begin(), planesFirst.end());
        streamSecond.insert(streamSecond.end(), planesSecond.begin(), planesSecond.end());
    }
    WriteBytes(dir / "first.raw", streamFirst);
    WriteBytes(dir / "second.raw", streamSecond);
    const size_t n = exprs.size();
    std::string graph = "[0]split=" + std::to_string(n), graphSecond = "[1]split=" + std::to_string(n), outputs;
    for (size_t i = 0; i < n; ++i) {
        graph += "[f" + std::to_string(i) + "]";
        graphSecond += "[s" + std::to_string(i) + "]";
    }
    graph += ";" + graphSecond;
    for (size_t i = 0; i < n; ++i) {
        const std::string id = std::to_string(i);
        graph += ";[f" + id + "][s" + id + "]xfade=transition=custom:duration=1:offset=0:expr='" + exprs[i] + "'[o" + id + "]";
        outputs += " -map '[o" + id + "]' -frames:v " + std::to_string(count) + " -f rawvideo -pix_fmt gbrap " +
                   dir.Quoted("o" + id + ".raw");
    }
    WriteBytes(dir / "graph.txt", std::vector<uint8_t>(graph.begin(), graph.end()));
    const std::string raw = "-f rawvideo -pix_fmt gbrap -s " + std::to_string(first.w) + "x" + std::to_string(first.h) +
                            " -framerate 10 -i ";
    // One thread: slices would share the expressions' st() and ld() variables.
    std::vector<std::vector<uint8_t>> frames(n);
    if (!Ffmpeg(raw + dir.Quoted("first.raw") + " " + raw + dir.Quoted("second.raw") +
                " -filter_complex_threads 1 -filter_complex_script " + dir.Quoted("graph.txt") + outputs))
        return frames;
    for (size_t i = 0; i < n; ++i) frames[i] = ReadBytes(dir / ("o" + std::to_string(i) + ".raw"));
    return frames;
}

}  // namespace velmor
