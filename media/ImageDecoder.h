// CImageDecoder: the decoder of one still picture behind a still-image source: its
// description, its tags and its frames as pooled RGB24 or RGB32 frames.
#pragma once

#include <cstdint>

#include "media/MediaTags.h"
#include "media/VideoFormat.h"

namespace velmor {

class CVideoBuffer;

class CImageDecoder {
public:
    CImageDecoder() = default;
    CImageDecoder(const CImageDecoder&) = delete;
    CImageDecoder& operator=(const CImageDecoder&) = delete;
    virtual ~CImageDecoder() = default;

    virtual int32_t GetFrameCount() const = 0;
    // A pooled frame with top-down rows and one reference for the caller; null when the
    // picture has none. CExcptMemory when no frame of the picture's size can be had.
    virtual CVideoBuffer* DecodeFrame(int32_t index) = 0;

    const CVideoFormat& GetFormat() const { return m_format; }
    const CMediaTags& GetTags() const { return m_tags; }

protected:
    // Make, Model and Software as one tool name, trimmed at both ends.
    void SetToolName(const CStr& make, const CStr& model, const CStr& software);

    CVideoFormat m_format;
    CMediaTags m_tags;
};

}  // namespace velmor
