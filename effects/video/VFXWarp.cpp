/*
 * Draws the frame through a perspective mapping between its full rectangle and a trapezium with
 * one narrowed edge. Transform gets the inset of that edge from Inset, the corners from Quad and
 * the coefficients from the image library, then warps into a work frame that replaces the
 * original. The record chooses which edge is narrowed and in which direction the mapping is
 * applied.
 */
#include "effects/video/VFXWarp.h"

#include "effects/video/VFXEnvelope.h"
#include "effects/video/VFXFrame.h"
#include "media/VideoBuffer.h"
#include "mixdoc/SpecEnvelope.h"
#include "qirn/QirnImage.h"

namespace velmor {

int32_t CVFXWarp::Inset(int32_t width, float level)
{
    auto c = int32_t((1.0f - level / 100.0f) * float(width));
    // Keeps at least one pixel of the edge, so the trapezium never closes to a triangle. Width 720
    // gives an inset of 180 at level 50, and 719 / 2 = 359 at level 100.
    if (c < 1) c = 1;
    return (width - c) / 2;
}

void CVFXWarp::Quad(int32_t w, int32_t h, int32_t e, bool top, double quad[4][2])
{
    // Corners must run in this order to pair with those of the source rectangle. For 720 x 480 and
    // inset 180, the top edge runs from 180 to 540 and the bottom from 0 to 720.
    const double pinched[4][2] = {{double(e), 0}, {double(w - e), 0}, {double(w), double(h)}, {0, double(h)}};
    const double lower[4][2] = {{0, 0}, {double(w), 0}, {double(w - e), double(h)}, {double(e), double(h)}};
    const auto& q = top ? pinched : lower;
    for (int i = 0; i < 4; ++i) {
        quad[i][0] = q[i][0];
        quad[i][1] = q[i][1];
    }
}

int CVFXWarp::SetDefaultEnvelope(CSpecEffect* effect)
{
    VFX_SetEnvelopeShape(effect, kSpecPresetTriangleUp, kSpecCurveLinear, 10000);
    return 1;
}

int CVFXWarp::GetLevelText(const CSpecEffect* effect, float level, int, CStr& text)
{
    // The text describes the record stored in the effect, so a temporary instance loads it and
    // this instance's own record stays unchanged.
    CVFXWarp stored;
    stored.LoadParams(effect);
    const VFXWarpParams p = stored.GetParamsRecord();
    const char16_t* format = p.into ? (p.top ? u"Warp into the top by %0.02f%%" : u"Warp into the bottom by %0.02f%%")
                                    : (p.top ? u"Warp out from the top by %0.02f%%"
                                             : u"Warp out from the bottom by %0.02f%%");
    text.Format(format, double(level));
    return 1;
}

int CVFXWarp::Transform(CVideoBuffer* frame, float level, double)
{
    VFXPicture picture;
    if (!frame || !VFX_GetPicture(*frame, picture)) return 0;
    const VFXWarpParams p = GetParamsRecord();
    const int32_t w = picture.width, h = picture.height;
    const int32_t e = Inset(w, VFX_ClampLevel(level));
    CVideoBuffer* work = VFX_GetWorkFrame(*frame);
    if (!work) return 0;
    double quad[4][2];
    Quad(w, h, e, p.top != 0, quad);
    const QirnRect rect{0, 0, w, h};
    const QirnSize size{w, h};
    double coeffs[3][3];
    int32_t status = Qirn_GetPerspectiveTransform(rect, quad, coeffs);
    if (status == kQirnOk) {
        VFXPicture out;
        VFX_GetPicture(*work, out);
        // Both calls take the same coefficients, rectangle to trapezium. The Back form applies
        // them in reverse, so the trapezium's content is stretched over the frame.
        status = p.into ? Qirn_WarpPerspectiveBack(picture.top, picture.step, size, rect, out.top, out.step, size, rect,
                                                   coeffs, picture.channels, kQirnInterLinear)
                        : Qirn_WarpPerspective(picture.top, picture.step, size, rect, out.top, out.step, size, rect,
                                               coeffs, picture.channels, kQirnInterLinear | kQirnSmoothEdge);
    }
    // The work frame is given up exactly once on either path: handed over on success, released on
    // failure.
    if (status == kQirnOk) {
        VFX_TakeWorkFrame(*frame, work);
    } else {
        // A mapping that cannot be made leaves nothing to show.
        frame->Clear(0);
        work->Release();
    }
    return 1;
}

void CVFXWarp::WriteRecord(CVFXBlob& blob, const VFXWarpParams& r) const
{
    blob.PutWord(r.version);
    blob.PutInt(r.into);
    blob.PutInt(r.top);
}

void CVFXWarp::ReadRecord(CVFXBlob& blob, VFXWarpParams& r) const
{
    // The two integers are only tested for zero, so they need no range check.
    blob.GetWord(r.version);
    blob.GetInt(r.into);
    blob.GetInt(r.top);
}

}  // namespace velmor
