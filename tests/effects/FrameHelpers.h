// Frames for the transition tests: solid and patterned RGB32 pictures, pixel reads and
// a PNG copy of a result in the test home.
#pragma once

#include <QImage>
#include <cstdint>
#include <string>

#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "TestHome.h"

namespace velmor {

// Owns one reference of a frame.
struct FrameRef {
    CVideoBuffer* f = nullptr;
    FrameRef() = default;
    explicit FrameRef(CVideoBuffer* frame) : f(frame) {}
    FrameRef(const FrameRef&) = delete;
    FrameRef& operator=(const FrameRef&) = delete;
    ~FrameRef()
    {
        if (f) f->Release();
    }
    CVideoBuffer* operator->() const { return f; }
    CVideoBuffer& operator*() const { return *f; }
};

inline CVideoBuffer* NewFrame(int32_t w, int32_t h)
{
    CVideoBuffer* f = MemMgr_GetVideoBuffer(CPointV(w, h), kPixelRgb32);
    f->ResetForReuse();
    return f;
}

// 0x00RRGGBB as the bytes B, G, R and an opaque alpha.
inline uint32_t PixelAt(const CVideoBuffer& f, int32_t x, int32_t y)
{
    const uint8_t* p = f.GetPlane(0) + size_t(y) * f.GetPitch(0) + size_t(x) * 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

inline void SetPixel(CVideoBuffer& f, int32_t x, int32_t y, uint32_t rgb)
{
    uint8_t* p = f.GetPlane(0) + size_t(y) * f.GetPitch(0) + size_t(x) * 4;
    p[0] = uint8_t(rgb);
    p[1] = uint8_t(rgb >> 8);
    p[2] = uint8_t(rgb >> 16);
    p[3] = 255;
}

inline CVideoBuffer* SolidFrame(int32_t w, int32_t h, uint32_t rgb)
{
    CVideoBuffer* f = NewFrame(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) SetPixel(*f, x, y, rgb);
    return f;
}

// A pattern that differs per pixel and per seed.
inline CVideoBuffer* PatternFrame(int32_t w, int32_t h, uint32_t seed)
{
    CVideoBuffer* f = NewFrame(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            SetPixel(*f, x, y, ((x * 7 + y * 3 + seed) & 255) | ((x * y + seed * 5) & 255) << 8 | ((y * 11 + seed) & 255) << 16);
    return f;
}

inline void SavePng(const CVideoBuffer& f, const std::string& name)
{
    QImage image(f.GetWidth(), f.GetHeight(), QImage::Format_RGB32);
    for (int32_t y = 0; y < f.GetHeight(); ++y)
        for (int32_t x = 0; x < f.GetWidth(); ++x) image.setPixel(x, y, PixelAt(f, x, y) | 0xFF000000u);
    image.save(QString::fromStdString((TestHome() / (name + ".png")).string()));
}

}  // namespace velmor
