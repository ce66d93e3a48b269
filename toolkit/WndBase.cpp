/*
 * Runs a window whose content is a tree of graphic objects instead of native controls. OnCreate
 * builds the dispatcher and tooltip and ties the root to them; from then on messages the base
 * class leaves over go to the dispatcher. OnDestroy takes this apart again, and the destructor
 * does so for a window that never got that far.
 */
#include "toolkit/WndBase.h"

#include <algorithm>

#include "platform/window/WinMessages.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobDispatcher.h"
#include "toolkit/Tooltip.h"
#include "toolkit/draw/DrawBasics.h"

namespace velmor {

CWndBase::CWndBase(WindowId owner, int32_t templateId, CPointV position, int32_t popupStyle, int32_t iconId)
    : CWndCore(owner, 1, templateId, position, popupStyle, iconId)
{
}

// Once the base destructor runs, its virtual calls no longer reach this class's OnDestroy, so the
// teardown is done here. The tooltip goes after the dispatcher, which was given a plain pointer to
// it.
CWndBase::~CWndBase()
{
    m_owned.clear();
    if (m_dispatcher) {
        m_dispatcher->Revoke();
        m_dispatcher.reset();
    }
    m_tooltip.reset();
    m_root.AttachWindow(nullptr);
}

void CWndBase::CWndBaseKind(WindowId /*owner*/, const CRectV& rect, int32_t /*popupStyle*/)
{
    SetPositionField(CPointV(rect.left, rect.top));
    SetClientSizeField(CPointV(rect.Width(), rect.Height()));
    if (GetWindow()) SetClientSize(rect.Width(), rect.Height());
}

// Without a dispatcher, before OnCreate or after OnDestroy, the message counts as not handled.
bool CWndBase::OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return m_dispatcher && m_dispatcher->OnMessage(message, wParam, lParam);
}

void CWndBase::OnCreate()
{
    m_dispatcher = std::make_unique<CGrobDispatcher>(GetWindow());
    m_tooltip = std::make_unique<CTooltip>(GetWindow());
    m_dispatcher->SetTooltip(m_tooltip.get());
    m_dispatcher->RegisterDropTarget(&m_root);
    m_root.AttachWindow(m_dispatcher.get());
    WinRect client;
    // The window was sized before it reached this object.
    if (GetClientRect(client)) m_dispatcher->OnMessage(kMsgSize, 0, Msg_PackPoint(client.right, client.bottom));
}

void CWndBase::OnDestroy()
{
    // A second call finds no dispatcher and does nothing.
    if (!m_dispatcher) return;
    m_dispatcher->Revoke();
    m_root.AttachWindow(nullptr);
    m_dispatcher.reset();
    m_tooltip.reset();
}

void CWndBase::DeleteOwnedById()
{
    std::erase_if(m_owned, [](const std::unique_ptr<CGrob>& g) { return g && g->GetControlId() == 488; });
}

void CWndBase::CRoot::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV r = GetRect();
    // Paints only the overlap of root and clip: a root spanning 0 to 200 with a clip from 150 to
    // 260 fills 150 to 200.
    CRectV fill(std::max(r.left, clip.left), std::max(r.top, clip.top), std::min(r.right, clip.right),
                std::min(r.bottom, clip.bottom));
    if (fill.right > fill.left && fill.bottom > fill.top) Draw_FillRect(kWndFaceColour, dc, fill);
}

}  // namespace velmor
