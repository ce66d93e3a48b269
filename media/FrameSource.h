// CFrameSource: what the compositor asks for the picture of one media file or text at a
// media time. Declared with the media readers so that the video reader can be one; the
// still, text and grouped sources of the analysis derive from it too.
#pragma once

#include <cstdint>

#include "toolkit/draw/PointV.h"

namespace velmor {

class CVideoBuffer;

class CFrameSource {
public:
    CFrameSource() = default;
    CFrameSource(const CFrameSource&) = delete;
    CFrameSource& operator=(const CFrameSource&) = delete;
    virtual ~CFrameSource() = default;

    // A new RGB32 picture with one reference for the caller, never a frame the source
    // keeps; null when there is none for the time (the caller shows black).
    virtual CVideoBuffer* GetFrame(double time, int32_t reverse, int32_t oriented, double itemLength) = 0;
    // The source's natural picture size.
    virtual void GetSize(CPointV& size) const = 0;
};

}  // namespace velmor
