#include "shell/framedraw/VideoFrameDraw.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "shell/picture/PicSize.h"
#include "shell/skin/PictureDraw.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/draw/DrawBasics.h"

namespace velmor {
namespace {

constexpr int32_t kFrameLineColour = 249;
constexpr double kNoZoom = 0.0001;

struct ReleaseFrame {
    void operator()(CVideoBuffer* frame) const { frame->Release(); }
};
using FrameRef = std::unique_ptr<CVideoBuffer, ReleaseFrame>;

// The frame in RGB24 or RGB32 with one reference; null when it cannot be converted.
FrameRef ToRgb(CVideoBuffer& frame)
{
    const int32_t format = frame.GetPixelFormat();
    if (format == kPixelRgb24 || format == kPixelRgb32) {
        frame.AddRef();
        return FrameRef(&frame);
    }
    if (format == kPixelNv12) {
        FrameRef planar(frame.ConvertTo(kPixelYuv420));
        return FrameRef(planar ? planar->ConvertTo(kPixelRgb24) : nullptr);
    }
    FrameRef rgb(MemMgr_GetVideoBuffer(frame.GetSize(), kPixelRgb24));
    if (!rgb || !frame.ConvertInto(rgb.get())) return nullptr;
    return rgb;
}

// A planar 4:2:0 frame shrinking to an even size is scaled plane by plane before it is
// converted: a quarter of the conversion and half the bytes to scale, for the same
// picture within a level or two. Null when that does not apply or fails.
FrameRef ShrunkPlanar(CVideoBuffer& frame, const CPointV& size)
{
    if (size.x > frame.GetWidth() || size.y > frame.GetHeight() ||
        (size.x == frame.GetWidth() && size.y == frame.GetHeight()))
        return nullptr;
    FrameRef small(MemMgr_GetScaledPlanar(frame, size));
    return FrameRef(small ? small->ConvertTo(kPixelRgb24) : nullptr);
}

// A pooled frame of the size and the working frame's format and row order, filled by
// stretching it; null when none can be had.
FrameRef Resized(const CVideoBuffer& work, const CPointV& size)
{
    FrameRef resized(MemMgr_GetVideoBuffer(size, work.GetPixelFormat()));
    if (!resized) return nullptr;
    resized->SetTopDown(work.IsTopDown());
    if (!resized->ResizeFrom(work.GetSize(), work.GetPlane(0), work.GetPitch(0))) return nullptr;
    return resized;
}

void FillLine(CDrawDC& dc, int32_t left, int32_t top, int32_t right, int32_t bottom, DrawColour colour)
{
    if (right > left && bottom > top) GIDX_FillRect(dc, colour, 255, CRectV(left, top, right, bottom));
}

// A 1-pixel line around the picture, each side only where it lies inside the box.
void DrawFrameLine(CDrawDC& dc, const CRectV& box, const CRectV& pic)
{
    const DrawColour colour = GIDX_GetColour(kFrameLineColour);
    const int32_t vTop = std::max(pic.top - 1, box.top), vBottom = std::min(pic.bottom, box.bottom);
    if (pic.left - 1 >= box.left) FillLine(dc, pic.left - 1, vTop, pic.left, vBottom, colour);
    if (pic.right < box.right) FillLine(dc, pic.right, vTop, pic.right + 1, vBottom, colour);
    const int32_t hLeft = std::max(pic.left - 1, box.left);
    if (pic.top - 1 >= box.top) FillLine(dc, hLeft, pic.top - 1, std::min(pic.right, box.right), pic.top, colour);
    if (pic.bottom < box.bottom)
        FillLine(dc, hLeft, pic.bottom, std::min(pic.right + 1, box.right), pic.bottom + 1, colour);
}

}  // namespace

int GIDX_DrawVideoFrame(const VideoFrameDraw& draw)
{
    if (!draw.dc) return 1;
    CDrawDC& dc = *draw.dc;
    if (!draw.frame) {
        GIDX_FillRect(dc, 0, 255, draw.box);
        if (draw.outRect) *draw.outRect = CRectV(draw.box.left, draw.box.top, draw.box.left, draw.box.top);
        return 1;
    }
    CVideoBuffer& frame = *draw.frame;
    const int32_t scale = draw.doubleSize ? 2 : 1;
    CRectV fitted;
    GIDX_FitRect(draw.box, fitted, frame.GetWidth() * scale, frame.GetHeight() * scale,
                 draw.doubleSize ? false : draw.stretch, draw.keepAspect);
    if (draw.outRect) *draw.outRect = fitted;
    if (fitted.Width() <= 0 || fitted.Height() <= 0) return 1;

    const CPointV fittedSize(fitted.Width(), fitted.Height());
    FrameRef work = ShrunkPlanar(frame, fittedSize);
    if (!work) work = ToRgb(frame);
    // Rows are drawn as a DIB, whose rows lie 4-byte padded one after the other; a frame
    // over a decoder's planes may have another pitch and is copied to that layout.
    auto dibPitch = [](const CVideoBuffer& f) { return (f.GetWidth() * f.GetBitsPerPixel() + 31) / 32 * 4; };
    if (work && (work->GetWidth() != fittedSize.x || work->GetHeight() != fittedSize.y || work->GetPitch(0) != dibPitch(*work))) {
        FrameRef resized = Resized(*work, fittedSize);
        if (resized) work = std::move(resized);
        else if (work->GetPitch(0) != dibPitch(*work)) work = Resized(*work, work->GetSize());
    }
    const double zoom = draw.zoom;
    if (work && zoom > 1.0 && std::fabs(zoom - 1.0) >= kNoZoom) {
        // Drawing never changes the caller's frame: zoom a copy of it.
        if (work.get() == &frame) work.reset(frame.Clone());
        if (work) work->PanZoom(draw.panPoint, zoom);
    }

    // The box is black wherever the picture does not cover it.
    CRectV dest;
    if (work && work->GetPlane(0)) {
        dest = CRectV(fitted.left, fitted.top, std::min(fitted.left + work->GetWidth(), draw.box.right),
                      std::min(fitted.top + work->GetHeight(), draw.box.bottom));
        if (!Draw_DIB(work->GetSize(), dest, dc, CPointV(0, 0), work->GetPlane(0), work->GetBitsPerPixel(),
                      work->IsTopDown()))
            dest = CRectV();
    }
    if (dest.IsEmpty()) {
        GIDX_FillRect(dc, 0, 255, draw.box);
    } else {
        const CRectV& b = draw.box;
        FillLine(dc, b.left, b.top, b.right, dest.top, 0);
        FillLine(dc, b.left, dest.bottom, b.right, b.bottom, 0);
        FillLine(dc, b.left, dest.top, dest.left, dest.bottom, 0);
        FillLine(dc, dest.right, dest.top, b.right, dest.bottom, 0);
    }
    work.reset();
    if (draw.frameLine) DrawFrameLine(dc, draw.box, fitted);
    return 1;
}

}  // namespace velmor
