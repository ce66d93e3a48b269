#include "media/DeliverVideo.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "media/MemMgr.h"
#include "media/SampleRequest.h"
#include "media/VideoBuffer.h"
#include "qirn/QirnImage.h"

namespace velmor {
namespace {

// Side of the frame that carries only the times of a picture nobody wants to see.
constexpr int32_t kPlaceholderSide = 10;
const uint8_t kNeutralChroma[1] = {128};

struct Target {
    CPointV size;
    int32_t format;
};

bool SameSize(const CPointV& a, const CPointV& b) { return a.x == b.x && a.y == b.y; }

// The request's size and format where it names them; otherwise the picture's own size,
// and the picture's own format unless a size change needs one that resizes (RGB32).
Target ChooseTarget(const CSampleRequest& request, const CPointV& size, int32_t format)
{
    Target t;
    t.size = request.width > 0 && request.height > 0 ? CPointV(request.width, request.height) : size;
    if (request.pixelFormat > 0) t.format = request.pixelFormat;
    else if (SameSize(t.size, size) || IsRgbPixelFormat(format)) t.format = format;
    else t.format = kPixelRgb32;
    return t;
}

struct ReleaseFrame {
    void operator()(CVideoBuffer* frame) const { frame->Release(); }
};
// A frame reference that goes when the holder does, also when an allocation throws.
using FrameHold = std::unique_ptr<CVideoBuffer, ReleaseFrame>;

// Planar YCbCr formats whose planes resize one by one into the same planes of another
// planar format: Y into Y, Cb into Cb, Cr into Cr, whatever their subsampling.
bool IsPlanarYuv(int32_t format) { return format == kPixelYuv420 || format == kPixelYuv422; }

// Each plane of the source stretched over the same plane of a new frame of the target.
FrameHold ResizePlanes(const CVideoBuffer& source, const Target& target)
{
    FrameHold sized(MemMgr_GetVideoBuffer(target.size, target.format));
    for (int32_t i = 0; i < 3; ++i) {
        const VideoPlane& from = *source.GetPlaneInfo(i);
        const VideoPlane& to = *sized->GetPlaneInfo(i);
        if (to.width < 1 || to.height < 1) continue;
        if (from.width < 1 || from.height < 1) {
            // A chroma plane too small to have samples reads as neutral grey.
            Qirn_ImageSet(kNeutralChroma, 1, to.data, to.pitch, QirnSize{to.width, to.height});
            continue;
        }
        if (Qirn_ImageResize(from.data, from.pitch, QirnSize{from.width, from.height},
                             QirnRect{0, 0, from.width, from.height}, to.data, to.pitch,
                             QirnSize{to.width, to.height}, QirnRect{0, 0, to.width, to.height}, 1,
                             kQirnInterLinear) != kQirnOk)
            return nullptr;
    }
    sized->SetTopDown(source.IsTopDown());
    return sized;
}

// A new pooled frame of the target holding the source stretched over it. A planar YCbCr
// target from a YCbCr source is resized plane by plane (packed or semi-planar sources
// first unpacked at their own size); other targets are resized in RGB (RGB32 unless
// they are RGB themselves) and converted afterwards.
FrameHold ResizeInto(CVideoBuffer& source, const Target& target)
{
    const int32_t from = source.GetPixelFormat();
    if (IsPlanarYuv(target.format) && !IsRgbPixelFormat(from)) {
        if (IsPlanarYuv(from)) return ResizePlanes(source, target);
        FrameHold planar(source.ConvertTo(target.format));
        if (planar) return ResizePlanes(*planar, target);
    }
    const int32_t resizeFormat = IsRgbPixelFormat(target.format) ? target.format : kPixelRgb32;
    FrameHold converted(source.ConvertTo(resizeFormat));
    if (!converted) return nullptr;
    FrameHold sized(MemMgr_GetVideoBuffer(target.size, resizeFormat));
    if (!sized->ResizeFromBuffer(*converted)) return nullptr;
    if (resizeFormat == target.format) return sized;
    return FrameHold(sized->ConvertTo(target.format));
}

// A new pooled frame of the target; an exact copy of the source when copy is set.
FrameHold NewFrame(const CVideoBuffer& source, const Target& target, bool copy)
{
    FrameHold frame(MemMgr_GetVideoBuffer(target.size, target.format));
    if (copy && !frame->CopyFrom(source)) return nullptr;
    return frame;
}

// Hands the held frame over to the request.
void GiveToRequest(CSampleRequest& request, FrameHold frame) { request.AttachFrame(frame.get()); }

// The pixel format of a decoder's colour format; 0 for none.
int32_t PixelFormatOf(int32_t colorFormat)
{
    switch (colorFormat) {
    case kCodecColorYV12: return kPixelYv12;
    case kCodecColorYUY2: return kPixelYuy2;
    case kCodecColorYUV420:
    case kCodecColorYUV420A: return kPixelYuv420;
    case kCodecColorYUV422:
    case kCodecColorYUV422A: return kPixelYuv422;
    case kCodecColorYUV444:
    case kCodecColorYUV444A: return kPixelYuv444;
    case kCodecColorRGB32: return kPixelRgb32;
    case kCodecColorRGB24: return kPixelRgb24;
    default: return 0;
    }
}

// Planes a picture of the pixel format must bring.
int32_t PlanesNeeded(int32_t pixelFormat) { return IsRgbPixelFormat(pixelFormat) || pixelFormat == kPixelYuy2 ? 1 : 3; }

}  // namespace

int DeliverVideoFrame(CSampleRequest& request, CVideoBuffer& frame, bool copy)
{
    const Target target = ChooseTarget(request, frame.GetSize(), frame.GetPixelFormat());
    if (request.pictureWanted) {
        request.Release();
        if (!CVideoBuffer::HasLayout(target.size, target.format)) return 0;
        FrameHold result;
        if (!SameSize(target.size, frame.GetSize())) {
            result = ResizeInto(frame, target);
        } else if (target.format != frame.GetPixelFormat()) {
            result.reset(frame.ConvertTo(target.format));
        } else if (copy) {
            result = NewFrame(frame, target, true);
        } else {
            frame.AddRef();
            result.reset(&frame);
        }
        if (!result) return 0;
        GiveToRequest(request, std::move(result));
    } else if (!request.GetResult()) {
        const Target placeholder{CPointV(kPlaceholderSide, kPlaceholderSide), target.format};
        if (!CVideoBuffer::HasLayout(placeholder.size, placeholder.format)) return 0;
        GiveToRequest(request, NewFrame(frame, placeholder, false));
    }
    request.SetResultTimes(frame.GetStartTime(), frame.GetEndTime());
    request.SetResultTopDown(frame.IsTopDown());
    return 1;
}

int DeliverVideoData(const CodecPicture& picture, CSampleRequest& request)
{
    request.Release();
    const int32_t format = PixelFormatOf(picture.colorFormat);
    const CPointV size(picture.width, picture.height);
    if (!format || !CVideoBuffer::HasLayout(size, format)) return 0;
    const int32_t planeCount = std::clamp(picture.planeCount, 0, kVideoMaxPlanes);
    if (planeCount < PlanesNeeded(format)) return 0;
    for (int32_t i = 0; i < PlanesNeeded(format); ++i)
        if (!picture.planes[i]) return 0;

    const Target target = ChooseTarget(request, size, format);
    if (!CVideoBuffer::HasLayout(target.size, target.format)) return 0;
    CVideoBufferWrap wrap(false, size, format, std::span(picture.planes, size_t(planeCount)),
                          std::span(picture.pitches, size_t(planeCount)));

    FrameHold result;
    const bool wanted = request.pictureWanted != 0;
    if (wanted && picture.keeper && SameSize(target.size, size) && target.format == format) {
        // Planes that outlive the call are handed over as they are, in a frame that keeps
        // them alive.
        result.reset(new CVideoBuffer(false, size, format, std::span(picture.planes, size_t(planeCount)),
                                      std::span(picture.pitches, size_t(planeCount))));
        result->KeepPlanes(picture.keeper);
    } else if (wanted && !SameSize(target.size, size)) {
        result = ResizeInto(wrap, target);
    } else if (wanted && target.format != format) {
        result.reset(wrap.ConvertTo(target.format));
    } else {
        result = NewFrame(wrap, target, wanted);
    }
    if (!result) return 0;
    GiveToRequest(request, std::move(result));
    request.SetResultTimes(picture.time, picture.time);
    return 1;
}

}  // namespace velmor
