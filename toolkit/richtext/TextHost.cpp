/*
 * Wraps one windowless text services object, created in the constructor and deleted in the
 * destructor. Drawing, runs, property bits and messages are passed on to it, with rectangles
 * enlarged first. Archive calls hand over a sender built on TxSendMessage, so the text streams
 * through the same message path as other requests.
 */
#include "toolkit/richtext/TextHost.h"

#include "platform/richtext/RichTextServices.h"
#include "toolkit/draw/DrawDC.h"
#include "toolkit/richtext/RichEditLib.h"
#include "toolkit/richtext/RichTextArchive.h"

namespace velmor {

CTextHost::CTextHost()
{
    // Counted before the services are created and given back after they are deleted, so the engine
    // has a user for their whole life.
    RichEdit_LoadLibrary();
    m_services = RichSvc_Create();
    constexpr uint32_t kBits = kTxtBitRichText | kTxtBitMultiLine | kTxtBitReadOnly;
    // The mask names the bits to change and the second argument gives their values: word wrap is
    // only in the mask and is switched off, the other three are switched on.
    OnTxPropertyBitsChange(kBits | kTxtBitWordWrap, kBits);
    OnTxPropertyBitsChange(kTxtBitAllowBeep, 0);
}

CTextHost::~CTextHost()
{
    RichSvc_Delete(m_services);
    RichEdit_FreeLibrary();
}

bool CTextHost::Draw(const CRectV& rect, CDrawDC& dc)
{
    // A rectangle 0, 0, 99, 49 becomes 0, 0, 100, 50. The enlarged one is kept, so GetDrawRect
    // returns that; GetRuns and DrawRun enlarge theirs without changing it.
    m_rect = CRectV(rect.left, rect.top, rect.right + 1, rect.bottom + 1);
    return RichSvc_Draw(m_services, dc.GetDC(), ToDrawRect(m_rect));
}

void CTextHost::GetScrollPos(CPointV& point)
{
    RichPoint p;
    TxSendMessage(kEmGetScrollPos, 0, reinterpret_cast<intptr_t>(&p));
    point = CPointV(p.x, p.y);
}

void CTextHost::SetScrollPos(const CPointV& point)
{
    RichPoint p{point.x, point.y};
    TxSendMessage(kEmSetScrollPos, 0, reinterpret_cast<intptr_t>(&p));
}

std::vector<RichTextRun> CTextHost::GetRuns(const CRectV& rect)
{
    return RichSvc_GetRuns(m_services, ToDrawRect(CRectV(rect.left, rect.top, rect.right + 1, rect.bottom + 1)));
}

bool CTextHost::DrawRun(const CRectV& rect, CDrawDC& dc, int32_t index)
{
    return RichSvc_DrawRun(m_services, dc.GetDC(), ToDrawRect(CRectV(rect.left, rect.top, rect.right + 1, rect.bottom + 1)), index);
}

intptr_t CTextHost::TxSendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return RichSvc_SendMessage(m_services, message, wParam, lParam);
}

uint32_t CTextHost::TxGetPropertyBits(uint32_t mask) const { return RichSvc_GetPropertyBits(m_services) & mask; }

void CTextHost::OnTxPropertyBitsChange(uint32_t mask, uint32_t bits) { RichSvc_SetPropertyBits(m_services, mask, bits); }

bool CTextHost::StoreRichText(CBinArchive& archive)
{
    // Storing and loading make the same call, as the archive's mode picks the direction.
    return RichText_StreamArchive(archive, [this](uint32_t m, uintptr_t w, intptr_t l) { return TxSendMessage(m, w, l); });
}

bool CTextHost::LoadRichText(CBinArchive& archive, bool /*clearFirst: no selection to keep*/)
{
    return RichText_StreamArchive(archive, [this](uint32_t m, uintptr_t w, intptr_t l) { return TxSendMessage(m, w, l); });
}

}  // namespace velmor
