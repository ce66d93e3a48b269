/*
 * Fills the visible area of a frame with a grid of resized copies of itself. Counts turns the
 * level into rows and columns; Transform then resizes the picture once for each distinct cell size
 * and pastes the copies into a cleared working frame. The caller's frame must stay untouched until
 * the last cell is done, because the resizes read it.
 */
#include "effects/video/VFXClone.h"

#include <algorithm>
#include <vector>

#include "effects/video/VFXEnvelope.h"
#include "effects/video/VFXFrame.h"
#include "foundation/Log.h"
#include "media/VideoBuffer.h"
#include "mixdoc/SpecEnvelope.h"

namespace velmor {

// With maxRows 4, level 0 gives 1 row, level 50 gives int(2.0) + 1 = 3, and level 100 would give 5
// without the min. Both maxima must be at least 1, which ReadRecord ensures for loaded records.
void CVFXClone::Counts(const VFXCloneParams& params, float level, int32_t& rows, int32_t& columns)
{
    const float x = VFX_ClampLevel(level) / 100.0f;
    rows = std::min(int32_t(float(params.maxRows) * x) + 1, params.maxRows);
    columns = std::min(int32_t(float(params.maxColumns) * x) + 1, params.maxColumns);
}

int CVFXClone::Transform(CVideoBuffer* frame, float level, double)
{
    VFXPicture picture;
    if (!frame || !VFX_GetPicture(*frame, picture)) return 0;
    const int32_t w = frame->GetWidth(), h = frame->GetHeight();
    const int32_t vw = std::clamp(frame->GetVisibleWidth(), 1, w), vh = std::clamp(frame->GetVisibleHeight(), 1, h);
    // The visible area is taken as centred in the frame; what lies outside it stays cleared in the
    // result.
    const int32_t ax = (w - vw) / 2, ay = (h - vh) / 2;
    const CRectV source(ax, ay, ax + vw, ay + vh);
    int32_t rows, columns;
    Counts(GetParamsRecord(), level, rows, columns);
    const float cw = float(vw) / float(columns), chh = float(vh) / float(rows);

    CVideoBuffer* work = VFX_GetWorkFrame(*frame);
    if (!work) return 0;
    // The resized copies of this call; the cells differ by at most a pixel each way.
    std::vector<CVideoBuffer*> copies;
    auto copyOfSize = [&](int32_t cellW, int32_t cellH) -> CVideoBuffer* {
        for (CVideoBuffer* c : copies)
            if (c->GetWidth() == cellW && c->GetHeight() == cellH) return c;
        CVideoBuffer* c = VFX_GetPooledFrame(cellW, cellH, frame->GetPixelFormat());
        if (!c) return nullptr;
        if (!c->ResizeRect(false, source, *frame, CRectV(0, 0, cellW, cellH))) {
            c->Release();
            return nullptr;
        }
        copies.push_back(c);
        return c;
    };
    const float right = float(ax + vw), bottom = float(ay + vh);
    float u = float(ax);
    for (int32_t column = 0; column < columns; ++column) {
        float v = u + cw;
        if (v >= right) v = right;
        // Measured from the truncated left edge, so that cells meet although cw is fractional: a
        // width of 10 in 4 columns gives starts 0, 2, 5, 7 and widths 2, 3, 2, 3.
        const int32_t cellW = int32_t(v - float(int32_t(u)));
        float a = float(ay);
        for (int32_t row = 0; row < rows; ++row) {
            float c = a + chh;
            if (c >= bottom) c = bottom;
            const int32_t cellH = int32_t(c - float(int32_t(a)));
            // More cells than pixels make some of them empty; a copy that cannot be had leaves its
            // cell black.
            if (cellW > 0 && cellH > 0) {
                if (CVideoBuffer* copy = copyOfSize(cellW, cellH))
                    work->CopyRect(CRectV(0, 0, cellW, cellH), CPointV(int32_t(u), int32_t(a)), *copy);
            }
            a = c;
        }
        u = v;
    }
    VFX_TakeWorkFrame(*frame, work);
    if (Log_IsOn()) Log_Write(1, "CVFXClone::Transform", __LINE__, u"CLone count = %d", int32_t(copies.size()));
    for (CVideoBuffer* c : copies) c->Release();
    return 1;
}

int CVFXClone::SetDefaultEnvelope(CSpecEffect* effect)
{
    VFX_SetEnvelopeShape(effect, kSpecPresetTriangleUp, kSpecCurveLinear, 1000);
    return 1;
}

int CVFXClone::GetLevelText(const CSpecEffect* effect, float level, int, CStr& text)
{
    // A temporary instance loads the effect's blob, so this object's own record is not touched;
    // without a blob the default 4 by 4 grid applies.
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
