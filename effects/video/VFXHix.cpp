/*
 * Mixes a frame with a high-pass filtered copy of itself. The picture is resized to 640 × 480,
 * given a black border, filtered, resized back and blended into a separate result frame, which
 * replaces the caller's picture only when the steps before it have succeeded. Five pooled frames
 * carry these stages, and one loop at the end releases those still held.
 */
#include "effects/video/VFXHix.h"

#include "effects/video/VFXEnvelope.h"
#include "effects/video/VFXFrame.h"
#include "media/VideoBuffer.h"
#include "qirn/QirnImage.h"
#include "mixdoc/SpecEnvelope.h"

namespace velmor {

int CVFXHix::Transform(CVideoBuffer* frame, float level, double)
{
    if (!frame || frame->GetPixelFormat() != kPixelRgb32) return 0;
    VFXPicture picture;
    if (!VFX_GetPicture(*frame, picture)) return 0;
    // The high-pass works on a fixed size whatever the frame's.
    constexpr int32_t kW = 640, kH = 480;
    const int32_t w = picture.width, h = picture.height;
    CVideoBuffer* work[5] = {VFX_GetPooledFrame(kW + 4, kH + 4, kPixelRgb32), VFX_GetPooledFrame(kW, kH, kPixelRgb32),
                             VFX_GetPooledFrame(kW, kH, kPixelRgb32), VFX_GetPooledFrame(w, h, kPixelRgb32),
                             VFX_GetPooledFrame(w, h, kPixelRgb32)};
    bool done = true;
    for (CVideoBuffer* f : work) done = done && f;
    if (done) {
        CVideoBuffer &b = *work[0], &q = *work[1], &hp = *work[2], &u = *work[3], &r = *work[4];
        static const uint8_t kBlack[4] = {0, 0, 0, 0};
        // The result must share the frame's row order, since VFX_TakeWorkFrame may copy rows in
        // memory order.
        r.SetTopDown(frame->IsTopDown());
        // The 5 × 5 filter reads two pixels beyond each edge, hence the border of 2; its source
        // starts two rows down and 8 bytes in, 2 pixels of 4 bytes.
        done = q.ResizeRect(false, CRectV(0, 0, w, h), *frame, CRectV(0, 0, kW, kH)) &&
               Qirn_ImageCopyConstBorder(q.GetPlane(0), q.GetPitch(0), QirnSize{kW, kH}, b.GetPlane(0), b.GetPitch(0),
                                         QirnSize{kW + 4, kH + 4}, 2, 2, kBlack, 4) == kQirnOk &&
               Qirn_ImageFilterHighPass5x5(b.GetPlane(0) + 2 * int64_t(b.GetPitch(0)) + 8, b.GetPitch(0), hp.GetPlane(0),
                                           hp.GetPitch(0), QirnSize{kW, kH}, 4) == kQirnOk &&
               u.ResizeFromBuffer(hp);
        if (done) {
            // The picture's own weight: 255 at level 0, 255 - 127 = 128 at level 50 and 0 at level
            // 100.
            const auto a = uint8_t(255 - int32_t(VFX_ClampLevel(level) * 0.01f * 255.0f));
            VFXPicture up, result;
            done = VFX_GetPicture(u, up) && VFX_GetPicture(r, result) &&
                   Qirn_ImageBlendConst(picture.top, picture.step, up.top, up.step, a, result.top, result.step,
                                        QirnSize{w, h}, 4) == kQirnOk &&
                   r.CopyChannel(*frame);
        }
        if (done) {
            VFX_TakeWorkFrame(*frame, &r);
            // VFX_TakeWorkFrame has already released r; the empty slot keeps the loop below from
            // releasing it twice.
            work[4] = nullptr;
        }
    }
    for (CVideoBuffer* f : work)
        if (f) f->Release();
    return done ? 1 : 0;
}

int CVFXHix::SetDefaultEnvelope(CSpecEffect* effect)
{
    VFX_SetEnvelopeShape(effect, kSpecPresetTriangleUp, kSpecCurveLinear, 1000);
    return 1;
}

int CVFXHix::GetLevelText(const CSpecEffect*, float level, int, CStr& text)
{
    text.Format(u"Hix Level: %0.1f%%", double(level));
    return 1;
}

}  // namespace velmor
