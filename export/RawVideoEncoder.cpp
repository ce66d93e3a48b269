/*
 * Copies each frame's planes into one encoded sample and keeps the frame's own times. InitVideo
 * must succeed before frames are accepted, and Close ends that.
 */
#include "export/RawVideoEncoder.h"

#include <algorithm>
#include <cstring>

#include "media/VideoBuffer.h"
#include "media/VideoFormat.h"

namespace velmor {

CRawVideoEncoder::CRawVideoEncoder() { AddVideoPreset(5, CStr(u"Uncompressed Video"), 1); }

CRawVideoEncoder::~CRawVideoEncoder() { Close(); }

int CRawVideoEncoder::InitVideo(const CVideoFormat& format, VideoEncoderSetup& setup)
{
    Close();
    // Uncompressed pictures have no codec profile or level, so values from an earlier use are
    // cleared.
    setup.profile = setup.level = 0;
    m_open = format.IsValid();
    return m_open ? 1 : 0;
}

int CRawVideoEncoder::Close()
{
    m_open = false;
    return 1;
}

int CRawVideoEncoder::EncodeVideo(CVideoBuffer* frame, EncodedSample& out)
{
    out.size = 0;
    if (!m_open || !frame || !out.data) return 0;
    int32_t written = 0;
    for (int32_t i = 0; i < frame->GetPlaneCount() && written < out.capacity; ++i) {
        // Each plane gets what room is left: with capacity 100 and planes of 80 and 40 bytes, 80
        // and then 20 are copied.
        const int32_t n = std::min(frame->GetPlaneSize(i), out.capacity - written);
        if (n > 0 && frame->GetPlane(i)) std::memcpy(out.data + written, frame->GetPlane(i), size_t(n));
        written += std::max(n, 0);
    }
    out.size = written;
    out.startTime = frame->GetStartTime();
    out.endTime = frame->GetEndTime();
    // Each picture stands alone, so each one is a key picture.
    out.pictureType = kPictureKey;
    return 1;
}

}  // namespace velmor
