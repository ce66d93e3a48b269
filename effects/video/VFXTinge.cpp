/*
 * Multiplies the blue, green and red channels of a frame by separate gains, scaled by the level.
 * Transform turns the record's percentages into fixed-point factors and hands them to one image
 * multiply, while GetLevelText works out the same blend in percent for display. Both start from
 * 100 percent, so level 0 means no change whatever the record holds. ReadRecord accepts two blob
 * layouts and brings both to percentages, so the other methods know only one form.
 */
#include "effects/video/VFXTinge.h"

#include <cmath>

#include "effects/video/VFXEnvelope.h"
#include "effects/video/VFXFrame.h"
#include "media/VideoBuffer.h"
#include "qirn/QirnImage.h"
#include "mixdoc/SpecEnvelope.h"

namespace velmor {

const VFXTingePreset CVFXTinge::kPresets[kPresetCount] = {
    {u"--------", -1.0f, -1.0f, -1.0f},
    {u"Reset", 100.0f, 100.0f, 100.0f},
    {u"Dusk", 139.21f, 109.76f, 73.41f},
    {u"Dusk 2", 129.39f, 91.02f, 83.88f},
    {u"Green Dream", 37.48f, 101.73f, 32.13f},
    {u"Ice Blue", 0.0f, 99.95f, 131.18f},
    {u"Moody Blue", 101.73f, 105.3f, 199.0f},
    {u"Purple Haze", 94.59f, 27.66f, 88.36f},
    {u"Red Sky", 160.63f, 97.27f, 164.2f},
    {u"Sunshine Gold", 126.72f, 126.72f, 78.53f},
    {u"Vintage", 100.04f, 93.7f, 69.61f},
    {u"Vintage Green", 92.81f, 107.08f, 66.04f},
};

int32_t CVFXTinge::MatchPreset(const VFXTingeParams& p)
{
    auto near = [](float a, float b) { return std::fabs(a - b) < 0.1f; };
    // The first match wins, so row order matters if two rows ever come within the tolerance.
    for (int32_t row = 0; row < kPresetCount; ++row) {
        const VFXTingePreset& preset = kPresets[row];
        if (near(p.red, preset.red) && near(p.green, preset.green) && near(p.blue, preset.blue)) return row;
    }
    return 0;
}

int CVFXTinge::Transform(CVideoBuffer* frame, float level, double)
{
    VFXPicture picture;
    if (!frame || !VFX_GetPicture(*frame, picture)) return 0;
    const VFXTingeParams p = GetParamsRecord();
    constexpr int32_t kShift = 7;
    constexpr float kUnit = float(1 << kShift);
    const float k = VFX_ClampLevel(level) / 100.0f;
    // Blends from 1 towards the percentage by k, then truncates to units of 1/128. 139.21 percent
    // at level 50 gives 1.196 * 128 = 153; 199 at level 100 gives 254, and 0 gives 0.
    auto gain = [k, kUnit](float percent) { return uint16_t(((percent / 100.0f - 1.0f) * k + 1.0f) * kUnit); };
    // Factors follow the channel order blue, green, red; the fourth is exactly one, so a fourth
    // channel keeps its values.
    const uint16_t factor[4] = {gain(p.blue), gain(p.green), gain(p.red), uint16_t(kUnit)};
    const int32_t status = Qirn_ImageMulScale(factor, picture.channels, kShift, frame->GetPlane(0), frame->GetPitch(0),
                                              QirnSize{picture.width, picture.height});
    return status == kQirnOk ? 1 : 0;
}

int CVFXTinge::SetDefaultEnvelope(CSpecEffect* effect)
{
    VFX_SetEnvelopeShape(effect, kSpecPresetTriangleUp, kSpecCurveLinear, 1000);
    return 1;
}

int CVFXTinge::GetLevelText(const CSpecEffect*, float level, int, CStr& text)
{
    const VFXTingeParams p = GetParamsRecord();
    auto at = [level](float percent) { return double(100.0f + (percent - 100.0f) * level / 100.0f); };
    text.Format(u"%0.01f%% Red : %0.01f%% Green : %0.01f%% Blue", at(p.red), at(p.green), at(p.blue));
    return 1;
}

void CVFXTinge::WriteRecord(CVFXBlob& blob, const VFXTingeParams& r) const
{
    blob.PutWord(r.version);
    blob.PutFloat(r.red);
    blob.PutFloat(r.green);
    blob.PutFloat(r.blue);
}

void CVFXTinge::ReadRecord(CVFXBlob& blob, VFXTingeParams& r) const
{
    blob.GetWord(r.version);
    if (r.version > kFlagsUntil) {
        blob.GetFloat(r.red);
        blob.GetFloat(r.green);
        blob.GetFloat(r.blue);
    } else {
        // The older layout holds integers, so reading it as floats would give meaningless gains.
        int32_t red = 0, green = 0, blue = 0;
        blob.GetInt(red);
        blob.GetInt(green);
        blob.GetInt(blue);
        r.red = r.green = r.blue = 0.0f;
        // One channel is kept and the other two go to 0. Red wins over green, and blue is taken
        // when neither is set, even if its own flag is 0.
        if (red) r.red = 100.0f;
        else if (green) r.green = 100.0f;
        else r.blue = 100.0f;
    }
    const VFXTingeParams defaults;
    // Transform casts the gain to an unsigned type, where a negative value would be undefined,
    // hence the lower bound of 0.
    r.red = VFX_Limit(r.red, 0.0f, kMostPercent, defaults.red);
    r.green = VFX_Limit(r.green, 0.0f, kMostPercent, defaults.green);
    r.blue = VFX_Limit(r.blue, 0.0f, kMostPercent, defaults.blue);
}

}  // namespace velmor
