/*
 * Turns the stored records of two transition families into pixel settings for their transforms.
 * LoadParams fills the record, and a load or an edit raises m_dirty without pushing anything;
 * Transform then has the family's PushParams work out pixels from the size of frame A before it
 * runs the host. The base class knows the record as a bare address and size, while the derived
 * families know its fields. One lock guards the record, the flag and the host, and PushParams
 * takes it again inside Transform, so it has to be re-entrant.
 */
#include "effects/VTransSized.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "effects/DXTCompositor2.h"
#include "effects/DXTSmpteWipe.h"
#include "effects/VideoFX.h"
#include "effects/tables/SmpteWipeTable.h"
#include "effects/tables/VideoTransCatalogue.h"
#include "foundation/AppVersion.h"
#include "media/VideoBuffer.h"
#include "mixdoc/SpecEffect.h"

namespace velmor {
namespace {

// The 32-bit integer at offset of an old record, when the blob holds it, as a fraction.
void ConvertField(const uint8_t* blob, int32_t size, int32_t offset, float factor, float& field)
{
    // A field at offset 20 needs a blob of at least 24 bytes; with a shorter one it is not
    // converted.
    if (offset + 4 > size) return;
    int32_t pixels;
    std::memcpy(&pixels, blob + offset, 4);
    // 160 pixels times kPerX give about 0.5, the middle of a picture 320 wide.
    field = float(pixels) * factor;
}

constexpr float kPerX = 0.003125f;      // 1 / 320
constexpr float kPerY = 0.004166667f;   // 1 / 240

// A fraction of an extent as whole pixels, truncated toward zero; false when it is not a
// number an integer can hold (converting such a value would be undefined).
bool Pixels(double value, int32_t& pixels)
{
    // The bounds lie one beyond the integer range because truncation follows: 2147483647.9 still
    // fits as 2147483647, 2147483648.0 does not.
    if (!std::isfinite(value) || value <= double(std::numeric_limits<int32_t>::min()) - 1.0 ||
        value >= double(std::numeric_limits<int32_t>::max()) + 1.0)
        return false;
    pixels = int32_t(value);
    return true;
}

}  // namespace

// Keeps just the address of the record: it is a member of the derived family and not yet
// constructed here, so this constructor must not read or write it.
CVTransSizedDXT::CVTransSizedDXT(const char16_t* name, int32_t row, void* record, int32_t recordSize)
    : CVTransBase(name), m_row(row), m_record(record), m_recordSize(recordSize)
{
}

int CVTransSizedDXT::Attach(CSpecEffect* effect)
{
    {
        CCritLock lock(m_lock);
        m_host = std::make_unique<CDXTHost>(this, VideoTrans_GetRow(m_row)->clsid);
    }
    return LoadParams(effect);
}

int CVTransSizedDXT::SaveParams(CSpecEffect* effect)
{
    CCritLock lock(m_lock);
    effect->SetParams(m_record, m_recordSize);
    return 1;
}

int CVTransSizedDXT::LoadParams(const CSpecEffect* effect)
{
    if (!effect || !effect->GetParams() || effect->GetParamsSize() <= 0) return 1;
    const uint8_t* blob = effect->GetParams();
    const int32_t size = std::min(m_recordSize, effect->GetParamsSize());
    CCritLock lock(m_lock);
    std::memcpy(m_record, blob, size_t(size));
    uint32_t version = 0;
    if (size >= 4) std::memcpy(&version, blob, 4);
    // The copy above left whole pixel counts in float fields, so the conversion reads the integers
    // again from the blob, not from the record.
    if (size >= 4 && version == kSizedRecordOldVersion) {
        ConvertOldRecord(blob, size);
        const uint32_t current = GetAppVersion();
        // Stamped with the running version, so that a later save and load does not scale the same
        // fields a second time.
        std::memcpy(m_record, &current, 4);
    }
    m_dirty = 1;
    return 1;
}

CWndCore* CVTransSizedDXT::CreateSettingsDialog(CWndCore* parent)
{
    return VideoTrans_CreateSettingsDialog(VideoTrans_GetRow(m_row)->clsid, this, parent);
}

CVideoBuffer* CVTransSizedDXT::Transform(CVideoBuffer* frameA, CVideoBuffer* frameB, double time, double start,
                                         double end)
{
    CCritLock lock(m_lock);
    if (!m_host) return nullptr;
    // Without frame A there is no size to work from, so the record stays dirty for a later frame.
    if (m_dirty && frameA) {
        PushParams(frameA->GetWidth(), frameA->GetHeight());
        m_dirty = 0;
    }
    return m_host->Execute(frameA, frameB, time, start, end);
}

void CVTransSizedDXT::SetDirty()
{
    CCritLock lock(m_lock);
    m_dirty = 1;
}

bool CVTransSizedDXT::IsDirty() const
{
    CCritLock lock(m_lock);
    return m_dirty != 0;
}

template <class Params>
CVTransSizedFamily<Params>::CVTransSizedFamily(const char16_t* name, int32_t row)
    : CVTransSizedDXT(name, row, &m_params, sizeof(Params))
{
    // The version is the one field without a default in the record.
    m_params.version = GetAppVersion();
}

CVTransSmpteWipes::CVTransSmpteWipes() : CVTransSizedFamily(u"Standard Smpte Wipes", kVideoTransRowSmpteWipes) {}

void CVTransSmpteWipes::ConvertOldRecord(const uint8_t* blob, int32_t size)
{
    // 20 and 24 are the places of offsetX and offsetY in the record; the other fields need no
    // scaling and stay as copied.
    ConvertField(blob, size, 20, kPerX, m_params.offsetX);
    ConvertField(blob, size, 24, kPerY, m_params.offsetY);
}

int CVTransSmpteWipes::PushParams(int32_t width, int32_t height)
{
    CCritLock lock(m_lock);
    auto* wipe = TransformSettings<CDXTSmpteWipeSettings>();
    if (!wipe) return 0;
    const SmpteWipesParams& p = m_params;
    bool ok = true;
    // The setter has already run when its answer gets here, so one failure does not keep the later
    // settings from being made.
    auto take = [&ok](HResult hr) { ok = ok && hr >= 0; };
    take(wipe->SetWipeNumber(SmpteWipe_Row(p.wipeIndex).code));
    take(wipe->SetBorderWidth(p.borderWidth));
    const uint32_t c = p.borderColour;
    // Swaps the red and blue bytes: 0x00112233 becomes 0x00332211.
    take(wipe->SetBorderColour((c & 0xFFu) << 16 | (c & 0xFF00u) | (c >> 16 & 0xFFu)));
    take(wipe->SetBorderSoftness(p.softness));
    int32_t pixels = 0;
    if (Pixels(double(width) * double(p.offsetX), pixels)) take(wipe->SetOffsetX(pixels));
    else ok = false;
    if (Pixels(double(height) * double(p.offsetY), pixels)) take(wipe->SetOffsetY(pixels));
    else ok = false;
    take(wipe->SetReplicateX(p.replicateX));
    take(wipe->SetReplicateY(p.replicateY));
    take(wipe->SetScaleX(p.stretchX));
    take(wipe->SetScaleY(p.stretchY));
    wipe->ApplyChanges();
    return ok ? 1 : 0;
}

CVTransCompositor2::CVTransCompositor2() : CVTransSizedFamily(u"Compositor2", kVideoTransRowCompositor2) {}

void CVTransCompositor2::ConvertOldRecord(const uint8_t* blob, int32_t size)
{
    float* fields[] = {&m_params.srcX,     &m_params.srcY,      &m_params.dstX,     &m_params.dstY,
                       &m_params.srcWidth, &m_params.srcHeight, &m_params.dstWidth, &m_params.dstHeight};
    // Even entries are x values and odd ones y: entry 5 is srcHeight at offset 24, where 120
    // pixels become about 0.5.
    for (int32_t i = 0; i < 8; ++i) ConvertField(blob, size, 4 + 4 * i, i % 2 ? kPerY : kPerX, *fields[i]);
}

int CVTransCompositor2::PushParams(int32_t width, int32_t height)
{
    CCritLock lock(m_lock);
    auto* compositor = TransformSettings<CDXTCompositor2Settings>();
    if (!compositor) return 0;
    const Compositor2Params& p = m_params;
    const float values[] = {p.srcX, p.srcY, p.dstX, p.dstY, p.srcWidth, p.srcHeight, p.dstWidth, p.dstHeight};
    bool ok = true;
    // The index doubles as the setting's number, so the values above must keep the order of
    // CDXTCompositor2Settings::Value, x and y in turn. At 720 x 480 a dstX of 0.25 is set as 180
    // and a dstHeight of 0.5 as 240.
    for (int32_t i = 0; i < CDXTCompositor2Settings::kValueCount; ++i) {
        // In 32-bit reals, as the record holds them.
        const float extent = float(i % 2 ? height : width);
        int32_t pixels = 0;
        if (Pixels(double(extent * values[i]), pixels))
            ok = compositor->SetValue(CDXTCompositor2Settings::Value(i), pixels) >= 0 && ok;
        else ok = false;
    }
    return ok ? 1 : 0;
}

}  // namespace velmor
