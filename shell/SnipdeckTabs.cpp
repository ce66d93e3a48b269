#include "shell/SnipdeckTabs.h"

#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "shell/SkinGraphics.h"
#include "toolkit/DrawBasics.h"

namespace velmor {

CSnipdeckTabs::CSnipdeckTabs(CGrob* parent) : CGrob(parent, true) {}

int32_t CSnipdeckTabs::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        archive.WriteInt(GetTabCount());
        archive.WriteInt(GetSelected());
    } else {
        // Tabs of a later build are dropped with the rest of the chunk.
        archive.ReadInt();
        archive.ReadInt();
    }
    chunk.End();
    return 1;
}

void CSnipdeckTabs::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    if (meet.IntersectionOf(GetRect(), clip)) Draw_FillRect(GIDX_GetColour(84), dc, meet);
}

}  // namespace velmor
