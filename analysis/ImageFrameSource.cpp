/*
 * Turns a playback time into one picture of a still image, as an RGB32 buffer with a reference for
 * the caller. The constructor looks up the media record, fits its frame size into the box and
 * opens the image; when the record or its size is missing, ok stays false and there is no image.
 * GetFrame then picks a frame index, decodes at the fitted size, converts and, if asked, turns the
 * result.
 */
#include "analysis/ImageFrameSource.h"

#include <algorithm>
#include <cmath>

#include "analysis/MediaFile.h"
#include "media/ImageSource.h"
#include "media/VideoBuffer.h"

namespace velmor {
namespace {
struct ReleaseFrame {
    void operator()(CVideoBuffer* frame) const { frame->Release(); }
};
using FrameHold = std::unique_ptr<CVideoBuffer, ReleaseFrame>;
}  // namespace

CImageFrameSource::CImageFrameSource(const CStr& path, const CPointV& box, bool& ok)
{
    ok = false;
    PicSize_SetFloat(m_box, float(box.x), float(box.y));
    PicSize_Normalise(m_box);
    m_media = CMediaFile::Lookup(path);
    if (!m_media) return;
    const CPointV size = m_media->GetFrameSize();
    if (size.x <= 0 || size.y <= 0) return;
    PicSize_SetFloat(m_pictureSize, float(size.x), float(size.y));
    PicSize_Normalise(m_pictureSize);
    // Small pictures are scaled up to the box as well.
    const double scale = std::min(double(m_box.width) / m_pictureSize.width, double(m_box.height) / m_pictureSize.height);
    // The smaller ratio fits both sides: 100 × 50 in a 400 × 400 box gives min(4, 8) = 4, so 400 ×
    // 200.
    PicSize_SetFloat(m_pictureSize, float(m_pictureSize.width * scale), float(m_pictureSize.height * scale));
    PicSize_Normalise(m_pictureSize);
    m_image = std::make_unique<CImageSource>(path, ok);
}

CImageFrameSource::~CImageFrameSource()
{
    m_image.reset();
    RefPtr_Release(m_media);
}

void CImageFrameSource::GetSize(CPointV& size) const { size = m_media ? m_media->GetFrameSize() : CPointV(0, 0); }

CVideoBuffer* CImageFrameSource::GetFrame(double time, int32_t /*reverse*/, int32_t oriented, double /*itemLength*/)
{
    if (!m_media || !m_image) return nullptr;
    const double duration = m_media->GetEffectiveDuration();
    const int32_t count = m_image->GetFrameCount();
    if (count <= 0) return nullptr;
    const double at = duration > 0.0 ? time / duration * count : 0.0;
    // With 4 frames over 2 seconds, time 1.25 gives 2.5 and so frame 2; time 2.0 gives 4.0, held
    // to frame 3. Negative times show frame 0.
    const int32_t index = at >= 0.0 ? int32_t(std::min(at, double(count - 1))) : 0;
    FrameHold frame(m_image->GetFrame(index, PicSize_GetIntSize(m_pictureSize)));
    if (!frame) return nullptr;
    FrameHold rgb(frame->GetRGB32());
    if (!rgb) return nullptr;
    if (oriented) {
        FrameHold turned(rgb->GetOrientedRGB32(m_media->GetOrientation()));
        if (!turned) return nullptr;
        rgb = std::move(turned);
    }
    // Another holder (the image source keeps the frame it decoded last): the caller gets
    // a copy of its own.
    frame.reset();
    // The local holds on earlier stages are gone by now, so they do not add to this count.
    if (rgb->GetRefCount() > 1) return rgb->Clone();
    return rgb.release();
}

}  // namespace velmor
