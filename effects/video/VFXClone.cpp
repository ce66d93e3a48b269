#include "effects/video/VFXClone.h"

#include <algorithm>

#include "effects/video/VFXEnvelope.h"
#include "effects/video/VFXFrame.h"
#include "mixdoc/SpecEnvelope.h"

namespace velmor {

void CVFXClone::Counts(const VFXCloneParams& params, float level, int32_t& rows, int32_t& columns)
{
    const float x = VFX_ClampLevel(level) / 100.0f;
    rows = std::min(int32_t(float(params.maxRows) * x) + 1, params.maxRows);
    columns = std::min(int32_t(float(params.maxColumns) * x) + 1, params.maxColumns);
}

int CVFXClone::SetDefaultEnvelope(CSpecEffect* effect)
{
    VFX_SetEnvelopeShape(effect, kSpecPresetTriangleUp, kSpecCurveLinear, 1000);
    return 1;
}

int CVFXClone::GetLevelText(const CSpecEffect* effect, float level, int, CStr& text)
{
    CVFXClone stored;
    stored.LoadParams(effect);
    int32_t rows, columns;
    Counts(stored.GetParamsRecord(), level, rows, columns);
    text.Format(u"%d rows : %d cols", rows, columns);
    return 1;
}

void CVFXClone::WriteRecord(CVFXBlob& blob, const VFXCloneParams& r) const
{
    blob.PutWord(r.version);
    blob.PutInt(r.maxRows);
    blob.PutInt(r.maxColumns);
}

void CVFXClone::ReadRecord(CVFXBlob& blob, VFXCloneParams& r) const
{
    blob.GetWord(r.version);
    blob.GetInt(r.maxRows);
    blob.GetInt(r.maxColumns);
    // The grid divides the picture by them.
    r.maxRows = std::clamp(r.maxRows, 1, kMostCells);
    r.maxColumns = std::clamp(r.maxColumns, 1, kMostCells);
}

}  // namespace velmor
