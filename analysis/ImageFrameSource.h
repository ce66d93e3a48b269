// CImageFrameSource: the pictures of a still image (of one or several frames) for the
// compositor and the simple player, at the media's size fitted into a box.
#pragma once

#include <memory>

#include "media/FrameSource.h"
#include "shell/picture/PicSize.h"

namespace velmor {

class CImageSource;
class CMediaFile;
class CStr;

class CImageFrameSource : public CFrameSource {
public:
    // ok: the media record exists and the picture opened.
    CImageFrameSource(const CStr& path, const CPointV& box, bool& ok);
    ~CImageFrameSource() override;

    // The frame showing at time (the frames share the effective duration evenly), turned
    // by the media's orientation when oriented is set; never the image source's own.
    CVideoBuffer* GetFrame(double time, int32_t reverse, int32_t oriented, double itemLength) override;
    // The media's frame size; 0 × 0 without media.
    void GetSize(CPointV& size) const override;

    const PicSize& GetPictureSize() const { return m_pictureSize; }

private:
    CMediaFile* m_media = nullptr;
    PicSize m_box;
    PicSize m_pictureSize;
    std::unique_ptr<CImageSource> m_image;
};

}  // namespace velmor
