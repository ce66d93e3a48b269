/*
 * Softens a frame with a box filter whose window follows the level. Transform copies the picture
 * into a larger pooled frame with a black border, filters it there and copies the result back, so
 * the caller's frame is written only in the last step. The picture's outer edge fades toward black
 * as the window grows, since the filter mixes in the border.
 */
#include "effects/video/VFXBlur.h"

#include <algorithm>

#include "effects/video/VFXEnvelope.h"
#include "effects/video/VFXFrame.h"
#include "media/VideoBuffer.h"
#include "qirn/QirnImage.h"
#include "mixdoc/SpecEnvelope.h"

namespace velmor {

int CVFXBlur::SetDefaultEnvelope(CSpecEffect* effect)
{
    VFX_SetEnvelopeShape(effect, kSpecPresetTriangleUp, kSpecCurveLinear, 1000);
    return 1;
}

int CVFXBlur::GetLevelText(const CSpecEffect*, float level, int, CStr& text)
{
    text.Format(u"Blur Level: %0.1f%%", double(level));
    return 1;
}

void CVFXBlur::Borders(int32_t w, int32_t h, float level, int32_t& bxm, int32_t& bym, int32_t& bx, int32_t& by)
{
    // The maxima are about 14% of each side. For w = 640 and level 50, bxm is 89 and bx is 2 ×
    // int(44 × 0.5) = 44; as bx does not pass bxm, a working frame sized by the maxima fits any
    // level.
    bxm = int32_t(float(w) * 70.0f * 0.002f);
    bym = int32_t(float(h) * 70.0f * 0.002f);
    const float x = VFX_ClampLevel(level) / 100.0f;
    bx = std::min(2 * int32_t(float(bxm / 2) * x), w - 1);
    by = std::min(2 * int32_t(float(bym / 2) * x), h - 1);
}

int CVFXBlur::Transform(CVideoBuffer* frame, float level, double)
{
    VFXPicture picture;
    if (!frame || !VFX_GetPicture(*frame, picture)) return 0;
    const int32_t w = picture.width, h = picture.height, ch = picture.channels;
    int32_t bxm, bym, bx, by;
    Borders(w, h, level, bxm, bym, bx, by);
    CVideoBuffer* work = VFX_GetPooledFrame(w + 2 * bxm, h + 2 * bym, frame->GetPixelFormat());
    if (!work) return 0;
    VFXPicture padded;
    VFX_GetPicture(*work, padded);
    static const uint8_t kBlack[4] = {0, 0, 0, 0};
    const QirnSize size{w, h};
    uint8_t* region = padded.top + int64_t(by) * padded.step + int64_t(bx) * ch;
    bool done = Qirn_ImageCopyConstBorder(picture.top, picture.step, size, padded.top, padded.step,
                                          QirnSize{w + 2 * bx, h + 2 * by}, by, bx, kBlack, ch) == kQirnOk;
    // An empty mask (level 0) fails and leaves the copy as it was.
    if (done) Qirn_ImageFilterBoxInPlace(region, padded.step, size, QirnSize{bx, by}, bx / 2, by / 2, ch);
    done = done && Qirn_ImageCopy(region, padded.step, picture.top, picture.step, size, ch) == kQirnOk;
    work->Release();
    return done ? 1 : 0;
}

}  // namespace velmor
