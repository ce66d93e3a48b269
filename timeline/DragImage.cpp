/*
 * Registers a sprite with its owner and draws it as a two-pixel line in two stages. Advance turns
 * the time into a column and stores the line's rectangle, which Paint, HitTest and GetRect then
 * read. An empty rectangle means nothing is drawn or hit.
 */
#include "timeline/DragImage.h"

#include <algorithm>

#include "engine/Timeline.h"
#include "shell/skin/SkinGraphics.h"
#include "timeline/TrackSkin.h"
#include "toolkit/Grob.h"
#include "toolkit/draw/DrawBasics.h"

namespace velmor {

CDragImage::CDragImage(CGrob* owner, int32_t kind, CTimeline* document, CDragImageOwner* columns)
    : m_owner(owner), m_kind(kind), m_document(document), m_columns(columns)
{
    if (m_owner) m_owner->AddSprite(this);
}

CDragImage::~CDragImage()
{
    if (m_owner) m_owner->RemoveSprite(this);
}

int32_t CDragImage::SetRect(const CRectV& band)
{
    if (!band.Differs(m_band)) return 1;
    m_band = band;
    if (m_band.bottom < m_band.top) m_band.bottom = m_band.top;
    // The picture has the band's height, so Paint must rebuild it before the next copy.
    m_pictureStale = 1;
    return 1;
}

bool CDragImage::HitTest(const CPointV& point) const
{
    if (m_drawn.IsEmpty()) return false;
    CRectV grown = m_drawn;
    grown.Inflate(1, 0);
    return grown.Contains(point.x, point.y);
}

void CDragImage::Advance()
{
    m_drawn.SetEmpty();
    if (!m_owner || !m_owner->IsShown() || !m_columns) return;
    const double t = m_kind == 0 ? (m_document ? m_document->GetPlayPosition() : 0.0) : m_time;
    const int32_t x = m_columns->TimeToColumn(t);
    // With a band from 100 to 200, columns 98 to 200 pass; outside these the rectangle stays
    // empty.
    if (x < m_band.left - 2 || x > m_band.right || m_band.Height() <= 0) return;
    m_drawn = CRectV(x, m_band.top, x + 2, m_band.bottom);
}

void CDragImage::Paint(CDrawDC& dc)
{
    if (m_drawn.IsEmpty()) return;
    if (m_pictureStale) {
        // Made on first use against the context it is copied into, and again only when
        // the band's height changed.
        const int32_t h = std::max(0, m_band.Height());
        // A failure here or in the resize leaves the stale flag set, so the next Paint tries
        // again.
        if (!m_picture.GetDC() && !m_picture.CreateCompatible(&dc)) return;
        if (!m_picture.ResizeBitmap(h, 2)) return;
        Draw_FillRect(GIDX_GetColour(kSkinCursorLine1), m_picture, CRectV(0, 0, 1, h));
        Draw_FillRect(GIDX_GetColour(kSkinCursorLine2), m_picture, CRectV(1, 0, 2, h));
        m_pictureStale = 0;
        ++m_pictures;
    }
    Draw_BitBlt(dc, m_drawn.left, m_drawn.top, 2, m_drawn.Height(), m_picture, 0, 0);
}

}  // namespace velmor
