/*
 * Shows a frame by one of two paths. SetFrame first tries to present it from the calling thread;
 * when acceleration is off, the link is not there yet or presenting fails, it keeps one reference
 * and invalidates m_screen, whose Paint draws it later. m_lock guards the frame, the flags and the
 * link, which both sides use. OnCreate makes the link, so earlier frames take the paint path.
 */
#include "engine/VideoOutWnd.h"

#include "media/VideoBuffer.h"
#include "shell/framedraw/VideoFrameDraw.h"
#include "toolkit/GrobEvents.h"
#include "toolkit/WndCore.h"
#include "toolkit/draw/DrawBasics.h"

namespace velmor {

CVideoOutWnd::CVideoOutWnd(WindowId owner, const CRectV& rect)
    : CWndBase(owner, 0, CPointV(rect.left, rect.top), 2, 0), m_screen(&GetRoot(), *this)
{
    CWndBaseKind(owner, rect, 2);
    GetRoot().AnchorChild(&m_screen, CRectV(0, 0, 100, 100), CPointV(100, 100), CPointV(), 0, 0, 100, 100, 0);
}

CVideoOutWnd::~CVideoOutWnd()
{
    {
        CCritLock lock(m_lock);
        if (m_frame) m_frame->Release();
        m_frame = nullptr;
        if (m_link) DXWndLink_Release(*m_link);
    }
    // The window goes before its elements do.
    if (GetWindow()) EndWindow(0);
}

void CVideoOutWnd::OnCreate()
{
    CWndBase::OnCreate();
    Win_Raise(GetWindow());
    CCritLock lock(m_lock);
    m_link = std::make_unique<DXWndLink>();
    m_link->window = GetWindow();
}

void CVideoOutWnd::OnDestroy()
{
    {
        CCritLock lock(m_lock);
        if (m_link) DXWndLink_Release(*m_link);
    }
    CWndBase::OnDestroy();
}

void CVideoOutWnd::SetFrame(CVideoBuffer* frame)
{
    CCritLock lock(m_lock);
    // The old reference goes before a new one is taken, so the caller must hold its own reference
    // to frame throughout the call, above all when it passes the frame already held here.
    if (m_frame) m_frame->Release();
    m_frame = nullptr;
    if (m_accelerate && m_link) {
        const DXDisplayFlags flags{m_doubleSize != 0, m_stretch != 0, m_keepAspect != 0};
        // A presented frame is not kept: m_frame stays null and GetHeldFrame gives null until a
        // later frame takes the paint path.
        if (DXWndLink_Present(*m_link, frame, m_screen.GetRect(), flags)) return;
    }
    if (frame) frame->AddRef();
    m_frame = frame;
    m_screen.InvalidateAll();
}

void CVideoOutWnd::SetDisplayFlags(bool doubleSize, bool stretch, bool keepAspect, bool accelerate)
{
    CCritLock lock(m_lock);
    m_doubleSize = doubleSize ? 1 : 0;
    m_stretch = stretch ? 1 : 0;
    m_keepAspect = keepAspect ? 1 : 0;
    m_accelerate = accelerate ? 1 : 0;
    m_screen.InvalidateAll();
}

CVideoBuffer* CVideoOutWnd::GetHeldFrame()
{
    CCritLock lock(m_lock);
    if (m_frame) m_frame->AddRef();
    return m_frame;
}

void CVideoOutWnd::CScreen::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    // The program's dialogs stay above the output window.
    std::vector<WindowId> modeless;
    WndList_GetModeless(modeless);
    if (m_owner.GetWindow()) Wnd_StackBehind(m_owner.GetWindow(), modeless);
}

void CVideoOutWnd::CScreen::Paint(CDrawDC& dc, const CRectV& /*clip*/)
{
    CCritLock lock(m_owner.m_lock);
    VideoFrameDraw draw;
    draw.dc = &dc;
    draw.box = GetRect();
    draw.frame = m_owner.m_frame;
    draw.doubleSize = m_owner.m_doubleSize != 0;
    draw.stretch = m_owner.m_stretch != 0;
    draw.keepAspect = m_owner.m_keepAspect != 0;
    GIDX_DrawVideoFrame(draw);
}

void CVideoOutWnd::CScreen::OnTick(const CGrobTickInfo& tick)
{
    if (!tick.HasFired(kTickDiv100)) return;
    // The message box runs a loop of its own: it is shown without the lock.
    DXWndLink report;
    {
        CCritLock lock(m_owner.m_lock);
        if (!m_owner.m_link || !m_owner.m_link->failureToReport) return;
        // The copy lets the report run after the lock is gone, and clearing the flag under the
        // same lock makes each failure show once.
        report = *m_owner.m_link;
        m_owner.m_link->failureToReport = 0;
    }
    DXWndLink_ReportFailure(report);
}

}  // namespace velmor
