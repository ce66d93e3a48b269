/*
 * Shows a player's position as centred text, following it by polling. A tick runs Refresh, which
 * asks the owner for the transport and, if the position differs from the stored one, formats it
 * and invalidates; Paint then draws the stored text without touching the player.
 */
#include "timeline/GrobTimeDisplay.h"

#include "engine/PlayerCtrl.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/RefObject.h"
#include "foundation/TimeValues.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/draw/DrawHelpers.h"

namespace velmor {

CGrobTimeDisplay::CGrobTimeDisplay(CGrob* parent, int32_t mode, CTimeDisplayOwner* owner)
    : CGrob(parent, false), m_mode(mode), m_owner(owner)
{
    Refresh();
}

void CGrobTimeDisplay::Refresh()
{
    // Without an owner or a transport the position reads as 0. m_position starts at -1, so the
    // constructor's Refresh still produces a text for 0.
    double position = 0.0;
    if (CPlayerCtrl* transport = m_owner ? m_owner->GetDisplayTransport() : nullptr) {
        position = transport->GetPosition();
        RefPtr_Release(transport);
    }
    if (position == m_position) return;
    m_position = position;
    m_shown = Time_FormatMinSecMs(position);
    InvalidateAll();
}

void CGrobTimeDisplay::OnTick(const CGrobTickInfo& tick)
{
    if (tick.HasFired(kTickDiv5)) Refresh();
}

int32_t CGrobTimeDisplay::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        archive.WriteInt(m_mode);
    } else {
        const int32_t mode = archive.ReadInt();
        // Any other stored mode is read but dropped, and the constructor's mode stays.
        if (mode == 1) m_mode = mode;
    }
    chunk.End();
    return 1;
}

void CGrobTimeDisplay::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    if (!meet.IntersectionOf(GetRect(), clip) || m_shown.IsEmpty()) return;
    CTextFormat format;
    format.colour = GetTextColour();
    format.verticalCentre = true;
    format.centre = true;
    Draw_TextFmt(format, GIDX_GetFont(GetFontIndex()), dc, m_shown.GetString(), GetRect());
}

}  // namespace velmor
