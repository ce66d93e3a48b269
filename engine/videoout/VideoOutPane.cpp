#include "engine/videoout/VideoOutPane.h"

#include "foundation/ArchiveChunk.h"
#include "toolkit/draw/DrawBasics.h"

namespace velmor {

CVideoOutPane::CVideoOutPane(CGrob* parent) : CGrob(parent, true) {}

int32_t CVideoOutPane::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    chunk.End();
    return 1;
}

void CVideoOutPane::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    if (meet.IntersectionOf(GetRect(), clip)) Draw_FillRect(0, dc, meet);
}

}  // namespace velmor
