#include "media/VideoBuffer.h"

namespace velmor {

const char16_t* GetPixelFormatName(int32_t format)
{
    switch (format) {
    case kPixel8Bit: return u"8 Bit";
    case kPixelRgb24: return u"RGB24";
    case kPixelRgb32: return u"RGB32";
    case kPixelYuy2: return u"YUY2";
    case kPixelYuv420: return u"YUV420";
    case kPixelYuv422: return u"YUV422";
    case kPixelNv12: return u"NV12";
    default: return u"Unknown format";
    }
}

CVideoBuffer::CVideoBuffer(const CPointV& size, int32_t pixelFormat)
    : CPooledBuffer(kBufferVideo),
      m_pixelFormat(pixelFormat),
      m_width(size.x),
      m_height(size.y),
      m_visibleWidth(size.x),
      m_visibleHeight(size.y)
{
}

CVideoBuffer::~CVideoBuffer() = default;

void CVideoBuffer::ResetForReuse()
{
    m_topDown = true;
    m_visibleWidth = m_width;
    m_visibleHeight = m_height;
}

}  // namespace velmor
