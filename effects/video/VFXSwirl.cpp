/*
 * Twists a picture about a chosen centre, most strongly there and fading outward. Transform
 * computes for each output pixel the source position to read, stores these in two float maps and
 * lets Qirn_Remap sample the frame into a work frame, which then replaces the frame's picture.
 * Exponentials, sines and cosines come from shared tables, as they are needed for every pixel.
 */
#include "effects/video/VFXSwirl.h"

#include <algorithm>
#include <cmath>

#include "effects/video/VFXEnvelope.h"
#include "effects/video/VFXFrame.h"
#include "foundation/Exceptions.h"
#include "foundation/TrigTables.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "media/XBuffer.h"
#include "mixdoc/SpecEnvelope.h"
#include "qirn/QirnImage.h"

namespace velmor {

// Falloff factors, looked up by 101 minus the size and held to the last entry: size 100 reads 0.2,
// size 50 reads 12 and size 1 reads 200. A larger factor fades the twist sooner and so makes a
// smaller swirl.
const float CVFXSwirl::kSizeFactors[100] = {
    0.1f,  0.2f,  0.3f,  0.4f,  0.5f,  0.6f,  0.7f,  0.8f,  0.9f,  1.0f,  1.1f,   1.2f,   1.3f,   1.4f,   1.5f,
    1.6f,  1.7f,  1.8f,  1.9f,  2.0f,  2.1f,  2.2f,  2.3f,  2.4f,  2.5f,  2.6f,   2.7f,   2.8f,   2.9f,   3.0f,
    3.2f,  3.4f,  3.6f,  3.8f,  4.0f,  4.2f,  4.4f,  4.6f,  4.8f,  5.0f,  5.5f,   6.0f,   6.5f,   7.0f,   7.5f,
    8.0f,  8.5f,  9.0f,  9.5f,  10.0f, 11.0f, 12.0f, 13.0f, 14.0f, 15.0f, 16.0f,  17.0f,  18.0f,  19.0f,  20.0f,
    21.0f, 22.0f, 23.0f, 24.0f, 25.0f, 26.0f, 27.0f, 28.0f, 29.0f, 30.0f, 32.0f,  34.0f,  36.0f,  38.0f,  40.0f,
    42.0f, 44.0f, 46.0f, 48.0f, 50.0f, 55.0f, 60.0f, 65.0f, 70.0f, 75.0f, 80.0f,  85.0f,  90.0f,  95.0f,  100.0f,
    110.0f, 120.0f, 130.0f, 140.0f, 150.0f, 160.0f, 170.0f, 180.0f, 190.0f, 200.0f,
};

namespace {

constexpr double kTwoPi = 6.283185307179586;

// exp(v) from the table: v clamped to −80..80.
inline float ExpOf(const float* table, float v)
{
    v = std::clamp(v, -80.0f, 80.0f);
    // The table has 1250 entries per unit, starting at -80, so v = 0 reads entry 100000.
    return table[std::clamp(int32_t((v + 80.0f) * 1250.0f), 0, kExpTableSize - 1)];
}

// One pooled raw buffer of count floats, released with the holder.
class FloatBuffer {
public:
    explicit FloatBuffer(int64_t count)
    {
        // A count that is not positive, or whose byte size would overflow int32_t, leaves the
        // pointer null, so callers must test Get before use.
        if (count > 0 && count <= INT32_MAX / int64_t(sizeof(float)))
            m_buffer = MemMgr_GetXBuffer(int32_t(count * int64_t(sizeof(float))), false);
    }
    ~FloatBuffer()
    {
        if (m_buffer) m_buffer->Release();
    }
    // A copy would release the same buffer twice.
    FloatBuffer(const FloatBuffer&) = delete;
    FloatBuffer& operator=(const FloatBuffer&) = delete;
    float* Get() const { return m_buffer ? reinterpret_cast<float*>(m_buffer->GetData()) : nullptr; }

private:
    CXBuffer* m_buffer = nullptr;
};

}  // namespace

int CVFXSwirl::SetDefaultEnvelope(CSpecEffect* effect)
{
    VFX_SetEnvelopeShape(effect, kSpecPresetTriangleUp, kSpecCurveLinear, 1000);
    return 1;
}

int CVFXSwirl::GetLevelText(const CSpecEffect*, float level, int, CStr& text)
{
    text.Format(u"Swirl Level: %0.1f%%", double(level));
    return 1;
}

int CVFXSwirl::Transform(CVideoBuffer* frame, float level, double)
{
    VFXPicture picture;
    if (!frame || !frame->IsRGB32() || !VFX_GetPicture(*frame, picture)) return 0;
    const int32_t w = picture.width, h = picture.height;
    // Half of a side of 1 is 0, and the normalised positions below divide by these halves.
    if (w < 2 || h < 2) return 1;
    const VFXSwirlParams p = GetParamsRecord();
    level = VFX_ClampLevel(level);

    // The twist grows with the square of the level: level 50 gives m 0.0125 and a turn of 4.5
    // degrees, level 100 gives 0.05 and 18 degrees. Depth multiplies this, so depth 100 at full
    // level reaches 1800 degrees, five turns, at the centre.
    const float m = level * level * 0.000005f;
    const double turn = double(m) * 360.0;
    // At level 0 the turn is 0 and 180 / turn would divide by zero.
    const float angleScale = turn > 0 ? float(M_PI / (180.0 / turn)) * float(p.depth) : 0.0f;

    CVideoBuffer* work = VFX_GetWorkFrame(*frame);
    if (!work) return 0;
    try {
        FloatBuffer xMap(int64_t(w) * h), yMap(int64_t(w) * h), nx(w), wx(w), ny(h), wy(h);
        if (!xMap.Get() || !yMap.Get() || !nx.Get() || !wx.Get() || !ny.Get() || !wy.Get()) {
            work->Release();
            return 0;
        }
        const float* expTable = TrigTables_GetExp();
        const float* sinTable = TrigTables_GetSin();
        const float* cosTable = TrigTables_GetCos();

        const float c = kSizeFactors[std::min(std::max(101 - p.size, 0), 99)];
        float tx = c, ty = c;
        // Skew 50 leaves both axes alike. Skew 60 multiplies the horizontal falloff by about e,
        // narrowing the swirl sideways; skew 40 does the same vertically.
        if (p.skew > 50) tx = ExpOf(expTable, float(p.skew - 50) * 0.1f) * c;
        else ty = ExpOf(expTable, float(50 - p.skew) * 0.1f) * c;

        const int32_t hw = w / 2, hh = h / 2;
        const float fx = p.centreX * float(w), fy = p.centreY * float(h);
        const auto px = int32_t(fx > 0 ? fx + 0.5f : fx - 0.5f);
        const auto py = int32_t(fy > 0 ? fy + 0.5f : fy - 0.5f);

        for (int32_t i = 0; i < w; ++i) {
            // Distances are measured in half widths and half heights, so the swirl takes the
            // picture's proportions. Column and row terms are computed once here and only added in
            // the pixel loop.
            nx.Get()[i] = float(px - i) / float(hw);
            wx.Get()[i] = nx.Get()[i] * nx.Get()[i] * tx;
        }
        for (int32_t j = 0; j < h; ++j) {
            ny.Get()[j] = float(py - j) / float(hh);
            wy.Get()[j] = ny.Get()[j] * ny.Get()[j] * ty;
        }
        for (int32_t j = 0; j < h; ++j) {
            float* xRow = xMap.Get() + int64_t(j) * w;
            float* yRow = yMap.Get() + int64_t(j) * w;
            const float nyj = ny.Get()[j], wyj = wy.Get()[j];
            for (int32_t i = 0; i < w; ++i) {
                float theta = ExpOf(expTable, -(wx.Get()[i] + wyj)) * angleScale;
                if (!p.clockwise) theta = -theta;
                float a = std::fabs(theta);
                while (a > kTwoPi) a = float(a - kTwoPi);
                // A full turn spans 18000 entries, so a quarter turn reads about entry 4500. The
                // lookup uses the absolute angle; the sign returns through the sine, since the
                // cosine is the same for both signs.
                const int32_t index = std::clamp(int32_t(a * 2864.789f), 0, kTrigTableSize - 1);
                const float s = theta < 0 ? -sinTable[index] : sinTable[index];
                const float co = cosTable[index];
                const float nxi = nx.Get()[i];
                xRow[i] = float(px) - (nyj * s + nxi * co) * float(hw);
                yRow[i] = float(py) - float(hh) * (nyj * co - nxi * s);
            }
        }
        VFXPicture out;
        VFX_GetPicture(*work, out);
        // The maps' rows are w floats, whatever the frames' pitch.
        const int32_t mapStep = w * int32_t(sizeof(float));
        // The frame is only read here, so a failure leaves it as it was. On failure the work frame
        // is released; on success it is handed to VFX_TakeWorkFrame instead.
        if (Qirn_Remap(picture.top, picture.step, QirnSize{w, h}, QirnRect{0, 0, w, h}, xMap.Get(), mapStep,
                       yMap.Get(), mapStep, out.top, out.step, QirnSize{w, h}, 4, kQirnInterLinear) != kQirnOk) {
            work->Release();
            return 0;
        }
    } catch (const CExcptMemory&) {
        work->Release();
        return 0;
    }
    VFX_TakeWorkFrame(*frame, work);
    return 1;
}

void CVFXSwirl::WriteRecord(CVFXBlob& blob, const VFXSwirlParams& r) const
{
    blob.PutWord(r.version);
    blob.PutFloat(r.centreX);
    blob.PutFloat(r.centreY);
    blob.PutInt(r.clockwise);
    blob.PutInt(r.depth);
    blob.PutInt(r.size);
    blob.PutInt(r.skew);
}

void CVFXSwirl::ReadRecord(CVFXBlob& blob, VFXSwirlParams& r) const
{
    VFX_SkipVersion(blob);
    blob.GetFloat(r.centreX);
    blob.GetFloat(r.centreY);
    blob.GetInt(r.clockwise);
    blob.GetInt(r.depth);
    blob.GetInt(r.size);
    blob.GetInt(r.skew);
    // Transform relies on these ranges: depth scales the angle, size indexes the factor table and
    // skew feeds the exponent.
    r.centreX = std::clamp(r.centreX, 0.0f, 1.0f);
    r.centreY = std::clamp(r.centreY, 0.0f, 1.0f);
    r.depth = std::clamp(r.depth, 1, 100);
    r.size = std::clamp(r.size, 1, 100);
    r.skew = std::clamp(r.skew, 1, 100);
}

}  // namespace velmor
