// Pictures for the video effect tests: small B, G, R, A images top row first, made into
// frames of either row order and depth, read back from frames, and run through an
// ffmpeg filter as raw bgra for a reference.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"

namespace velmor {

struct Picture {
    int32_t w = 0;
    int32_t h = 0;
    std::vector<uint8_t> px;  // B, G, R, A per pixel, rows top first

    uint8_t* At(int32_t x, int32_t y) { return px.data() + (size_t(y) * w + x) * 4; }
    const uint8_t* At(int32_t x, int32_t y) const { return px.data() + (size_t(y) * w + x) * 4; }
    bool operator==(const Picture&) const = default;
};

inline Picture BlankPicture(int32_t w, int32_t h) { return Picture{w, h, std::vector<uint8_t>(size_t(w) * h * 4)}; }

// Every channel a plane through the picture: linear interpolation reproduces it.
inline Picture Gradient(int32_t w, int32_t h)
{
    Picture p = BlankPicture(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* d = p.At(x, y);
            d[0] = uint8_t(20 + x * 3);
            d[1] = uint8_t(30 + y * 4);
            d[2] = uint8_t(10 + x + 2 * y);
            d[3] = 255;
        }
    return p;
}

// Hard-edged blocks of 4 × 4 in differing colours.
inline Picture Blocks(int32_t w, int32_t h)
{
    Picture p = BlankPicture(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* d = p.At(x, y);
            const int32_t bx = x / 4, by = y / 4;
            d[0] = uint8_t(((bx + by) & 1) ? 230 : 20);
            d[1] = uint8_t((bx * 37 + by * 11) & 255);
            d[2] = uint8_t((by * 53 + 40) & 255);
            d[3] = 255;
        }
    return p;
}

// A frame holding the picture in RGB32 or RGB24, its rows in memory top first or
// bottom first.
inline CVideoBuffer* ToFrame(const Picture& p, int32_t format = kPixelRgb32, bool topDown = true)
{
    CVideoBuffer* f = MemMgr_GetVideoBuffer(CPointV(p.w, p.h), format);
    f->ResetForReuse();
    f->SetTopDown(topDown);
    const int32_t bytes = format == kPixelRgb32 ? 4 : 3;
    for (int32_t y = 0; y < p.h; ++y) {
        uint8_t* row = f->GetPlane(0) + size_t(topDown ? y : p.h - 1 - y) * f->GetPitch(0);
        for (int32_t x = 0; x < p.w; ++x) std::copy_n(p.At(x, y), bytes, row + size_t(x) * bytes);
    }
    return f;
}

// The frame's picture top row first; a 24-bit frame reads with alpha 255.
inline Picture FromFrame(const CVideoBuffer& f)
{
    Picture p = BlankPicture(f.GetWidth(), f.GetHeight());
    const int32_t bytes = f.GetPixelFormat() == kPixelRgb32 ? 4 : 3;
    for (int32_t y = 0; y < p.h; ++y) {
        const uint8_t* row = f.GetPlane(0) + size_t(f.IsTopDown() ? y : p.h - 1 - y) * f.GetPitch(0);
        for (int32_t x = 0; x < p.w; ++x) {
            uint8_t* d = p.At(x, y);
            std::copy_n(row + size_t(x) * bytes, bytes, d);
            if (bytes == 3) d[3] = 255;
        }
    }
    return p;
}

// The picture through an ffmpeg filter graph, as raw bgra both ways; an empty picture
// when ffmpeg fails.
inline Picture FfmpegFilter(const Picture& in, const std::string& filter)
{
    ToolDir dir;
    WriteBytes(dir / "in.raw", in.px);
    const std::string size = std::to_string(in.w) + "x" + std::to_string(in.h);
    if (!Ffmpeg("-f rawvideo -pix_fmt bgra -s " + size + " -i " + dir.Quoted("in.raw") + " -vf \"" + filter +
                "\" -f rawvideo -pix_fmt bgra " + dir.Quoted("out.raw")))
        return {};
    Picture out{in.w, in.h, ReadBytes(dir / "out.raw")};
    if (out.px.size() != in.px.size()) return {};
    return out;
}

// The largest difference of any channel over the pixels the mask accepts, and how many
// pixels it accepted.
struct Difference {
    int32_t most = 0;
    int32_t pixels = 0;
};

template <class Mask>
Difference Compare(const Picture& a, const Picture& b, Mask accept, int32_t channels = 4)
{
    Difference d;
    for (int32_t y = 0; y < a.h; ++y)
        for (int32_t x = 0; x < a.w; ++x) {
            if (!accept(x, y)) continue;
            ++d.pixels;
            for (int32_t c = 0; c < channels; ++c) d.most = std::max(d.most, std::abs(a.At(x, y)[c] - b.At(x, y)[c]));
        }
    return d;
}

}  // namespace velmor
