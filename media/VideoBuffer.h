// CVideoBuffer: the pooled video frame: its pixel format, size, visible size, row order
// and times, which the memory manager matches and resets when it hands frames out.
#pragma once

#include <cstdint>

#include "media/PooledBuffer.h"
#include "toolkit/PointV.h"

namespace velmor {

// Pixel formats.
inline constexpr int32_t kPixel8Bit = 1;
inline constexpr int32_t kPixelRgb24 = 2;
inline constexpr int32_t kPixelRgb32 = 3;
inline constexpr int32_t kPixelYuy2 = 4;
inline constexpr int32_t kPixelYuv420 = 5;
inline constexpr int32_t kPixelYuv422 = 6;
inline constexpr int32_t kPixelNv12 = 9;

// The display name of a pixel format; "Unknown format" for codes without one.
const char16_t* GetPixelFormatName(int32_t format);

class CVideoBuffer : public CPooledBuffer {
public:
    CVideoBuffer(const CPointV& size, int32_t pixelFormat);
    ~CVideoBuffer() override;

    int32_t GetPixelFormat() const { return m_pixelFormat; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    CPointV GetSize() const { return CPointV(m_width, m_height); }

    // 1 when the first row in memory is the picture's top row.
    bool IsTopDown() const { return m_topDown; }
    void SetTopDown(bool topDown) { m_topDown = topDown; }

    // The part of the picture with content, centred in it.
    int32_t GetVisibleWidth() const { return m_visibleWidth; }
    int32_t GetVisibleHeight() const { return m_visibleHeight; }
    void SetVisibleSize(int32_t width, int32_t height)
    {
        m_visibleWidth = width;
        m_visibleHeight = height;
    }

    double GetStartTime() const { return m_startTime; }
    double GetEndTime() const { return m_endTime; }
    void SetTimes(double start, double end)
    {
        m_startTime = start;
        m_endTime = end;
    }

    // Top row first and the whole picture visible: how the pool hands a frame out again.
    void ResetForReuse();

private:
    int32_t m_pixelFormat;
    int32_t m_width;
    int32_t m_height;
    bool m_topDown = true;
    int32_t m_visibleWidth;
    int32_t m_visibleHeight;
    double m_startTime = 0.0;
    double m_endTime = 0.0;
};

}  // namespace velmor
