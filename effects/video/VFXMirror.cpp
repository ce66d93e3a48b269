/*
 * Flips a frame in place, picking the axis from the level instead of blending: up to 25 nothing,
 * up to 50 the rows, up to 75 the columns, above that both. GetLevelText names the bands that
 * Transform applies, so a limit changed in one has to change in the other.
 */
#include "effects/video/VFXMirror.h"

#include "effects/video/VFXEnvelope.h"
#include "effects/video/VFXFrame.h"
#include "mixdoc/SpecEnvelope.h"
#include "qirn/QirnImage.h"

namespace velmor {

int CVFXMirror::SetDefaultEnvelope(CSpecEffect* effect)
{
    VFX_SetEnvelopeShape(effect, kSpecPresetTriangleUp, kSpecCurveLinear, 1000);
    return 1;
}

int CVFXMirror::GetLevelText(const CSpecEffect*, float level, int, CStr& text)
{
    if (level <= 25) text = u"Mirror none";
    else if (level <= 50) text = u"Mirror about horizontal axis";
    else if (level <= 75) text = u"Mirror about vertical axis";
    else text = u"Mirror about both horizontal & vertical axis";
    return 1;
}

int CVFXMirror::Transform(CVideoBuffer* frame, float level, double)
{
    VFXPicture picture;
    if (!frame || !VFX_GetPicture(*frame, picture)) return 0;
    // The picture is fetched before this test, so a frame without one gives 0 even in the band
    // that flips nothing.
    if (!(level > 25)) return 1;
    const int32_t axis = level <= 50 ? kQirnFlipRows : level <= 75 ? kQirnFlipColumns : kQirnFlipBoth;
    // Flipping the rows in memory flips the picture whatever their order.
    Qirn_ImageMirror(picture.top, picture.step, picture.top, picture.step, QirnSize{picture.width, picture.height},
                     picture.channels, axis);
    return 1;
}

}  // namespace velmor
