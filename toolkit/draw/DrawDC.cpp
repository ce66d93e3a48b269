/*
 * Wraps one drawing device and keeps state beside it: whether to delete the device, the selected
 * bitmap's size, the current pen and the pushed clips. Changing the device clears the remembered
 * size and pen but not the pen list, so SelectPen finds an old pen by its record and selects it
 * again. Pen changes have to go through SelectPen, because a match with the current pen skips the
 * device call.
 */
#include "toolkit/draw/DrawDC.h"

#include "toolkit/draw/GdiHolders.h"

namespace velmor {

CDrawDC::CDrawDC(DrawDevice* dc) : m_dc(dc), m_attached(dc ? 1 : 0) {}

CDrawDC::~CDrawDC()
{
    DeletePens();
    // An owned device goes before the bitmap ResizeBitmap made, so the bitmap is not deleted while
    // that device still has it selected.
    if (m_dc && !m_attached) DrawDev_Delete(m_dc);
    GdiObj_Release(m_ownBitmap);
}

int CDrawDC::DeletePens()
{
    // The entries hold bare pointers, so the pens have to be deleted before the list is emptied.
    for (auto* node = m_pens.GetHead(); node; node = node->next) DrawObj_Delete(node->Data()->pen);
    m_pens.RemoveAll();
    m_currentPen = nullptr;
    return 1;
}

// A pen or bitmap remembered for the old device is not selected in a new one.
void CDrawDC::ForgetDeviceState()
{
    m_currentPen = nullptr;
    m_bitmapWidth = m_bitmapHeight = 0;
}

bool CDrawDC::CreateCompatible(const CDrawDC* /*other*/)
{
    if (m_dc && !m_attached) DrawDev_Delete(m_dc);
    // Every memory device of this layer has the one pixel format, whatever the other is.
    m_dc = DrawDev_CreateMemory();
    m_attached = 0;
    ForgetDeviceState();
    return m_dc != nullptr;
}

void CDrawDC::Attach(DrawDevice* dc)
{
    // Attaching the device already held leaves the ownership flag as it was, so an owned device
    // stays owned.
    if (dc != m_dc) {
        if (m_dc && !m_attached) DrawDev_Delete(m_dc);
        m_dc = dc;
        m_attached = 1;
    }
    ForgetDeviceState();
}

DrawDevice* CDrawDC::Detach()
{
    // The caller takes over the device, owned or not. IsAttached has to be asked before this call,
    // since the flag is cleared here.
    DrawDevice* dc = m_dc;
    m_dc = nullptr;
    m_attached = 0;
    ForgetDeviceState();
    return dc;
}

CPointV CDrawDC::GetSize()
{
    if (m_bitmapWidth > 0 && m_bitmapHeight > 0) return CPointV(m_bitmapWidth, m_bitmapHeight);
    DrawPoint size = DrawBitmap_GetSize(DrawDev_GetBitmap(m_dc));
    // An empty size is not cached, so the next call asks the device again.
    if (size.x <= 0 || size.y <= 0) return CPointV();
    m_bitmapWidth = size.x;
    m_bitmapHeight = size.y;
    return CPointV(size.x, size.y);
}

int CDrawDC::GetColourDepth() const { return kDrawBitsPerPixel; }

DrawBitmap* CDrawDC::GetSelectedBitmap() const { return DrawDev_GetBitmap(m_dc); }

bool CDrawDC::ResizeBitmap(int32_t height, int32_t width)
{
    if (height < 0) height = 0;
    if (width < 0) width = 0;
    // A context with no cached size holds 0 by 0, so (0, 0) or (-5, 0) returns false there without
    // making a bitmap.
    if (width == m_bitmapWidth && height == m_bitmapHeight) return false;
    if (!m_dc) return false;
    DrawBitmap* bitmap = DrawBitmap_Create(width, height);
    if (!bitmap) return false;
    // Selecting the new bitmap first takes the old one out of the device before it is deleted.
    DrawDev_SelectBitmap(m_dc, bitmap);
    GdiObj_Release(m_ownBitmap);
    m_ownBitmap = bitmap;
    m_bitmapWidth = width;
    m_bitmapHeight = height;
    return true;
}

void CDrawDC::SetWindowOrg(int32_t x, int32_t y) { DrawDev_SetOrigin(m_dc, x, y); }

bool CDrawDC::Save() { return DrawDev_SaveState(m_dc) > 0; }

void CDrawDC::Restore()
{
    // The restored state may have another pen selected than the cache's current one.
    if (DrawDev_RestoreState(m_dc, -1)) ForgetDeviceState();
}

void CDrawDC::SetTextColor(DrawColour colour) { DrawDev_SetTextColour(m_dc, colour); }
void CDrawDC::SetBkWhite() { DrawDev_SetBkColour(m_dc, 0xFFFFFF); }
void CDrawDC::SetBkMode(int32_t mode) { DrawDev_SetBkMode(m_dc, mode); }

int CDrawDC::SelectObject(DrawFont* font)
{
    DrawDev_SelectFont(m_dc, font);
    return 1;
}

int CDrawDC::SelectObject(DrawBrush* brush)
{
    DrawDev_SelectBrush(m_dc, brush);
    return 1;
}

int CDrawDC::SelectObject(DrawBitmap* bitmap)
{
    DrawDev_SelectBitmap(m_dc, bitmap);
    m_bitmapWidth = m_bitmapHeight = 0;
    return 1;
}

void CDrawDC::ExcludeClip(const CRectV& rect) { DrawDev_ExcludeClipRect(m_dc, ToDrawRect(rect)); }
void CDrawDC::MoveTo(int32_t x, int32_t y) { DrawDev_MoveTo(m_dc, x, y); }
void CDrawDC::LineTo(int32_t x, int32_t y) { DrawDev_LineTo(m_dc, x, y); }

bool CDrawDC::SelectPen(const CPenRecord& record)
{
    if (m_currentPen && !m_currentPen->record.Matches(record)) m_currentPen = nullptr;
    if (m_currentPen) return true;
    for (auto* node = m_pens.GetHead(); node; node = node->next) {
        if (!node->Data()->record.Matches(record)) continue;
        DrawDev_SelectPen(m_dc, node->Data()->pen);
        m_currentPen = node->Data();
        return true;
    }
    DrawPen* pen = nullptr;
    switch (record.style) {
    case kPenSolid:
        pen = DrawPen_Create(record.geometric ? DrawPenStyle::Geometric : DrawPenStyle::Solid, record.width, record.colour);
        break;
    // This style and the next are made 1 wide whatever the record says, yet its width still counts
    // in the cache key.
    case kPenDashed: pen = DrawPen_Create(DrawPenStyle::Dash, 1, record.colour); break;
    case kPenAlternate: pen = DrawPen_Create(DrawPenStyle::Alternate, 1, record.colour); break;
    default: return false;
    }
    DrawDev_SelectPen(m_dc, pen);
    // The current pen points into the list, so an entry must stay in place while it is current.
    m_currentPen = m_pens.AddTail(PenEntry{record, pen})->Data();
    return true;
}

bool CDrawDC::SelectPenColor(int32_t width, DrawColour colour, bool geometric)
{
    return SelectPen(CPenRecord{colour, kPenSolid, width, geometric ? 1 : 0});
}

bool CDrawDC::SelectDotPen(DrawColour colour) { return SelectPen(CPenRecord{colour, kPenAlternate, 1, 0}); }

bool CDrawDC::SelectWhiteDashPen() { return SelectPen(CPenRecord{0xFFFFFF, kPenDashed, 1, 0}); }

void CDrawDC::PushClipRegion(DrawRegion* region)
{
    if (!region) return;
    DrawDev_SelectClip(m_dc, region);
    // Only the pointer is kept: the region has to live until RestoreClip takes it off.
    m_clipStack.AddTail(region);
}

void CDrawDC::RestoreClip(DrawRegion* region)
{
    // A region restored out of order leaves the stack too: its owner deletes it next, and
    // the stack must never select it again.
    for (auto* node = m_clipStack.GetTail(); node; node = node->prev) {
        // Searching from the tail drops the latest push of a region: after A, B, A, restoring A
        // leaves A, B and selects B.
        if (*node->Data() != region) continue;
        m_clipStack.RemoveNode(node);
        break;
    }
    DrawDev_SelectClip(m_dc, m_clipStack.IsEmpty() ? nullptr : *m_clipStack.GetTail()->Data());
}

}  // namespace velmor
