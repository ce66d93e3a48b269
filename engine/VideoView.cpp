/*
 * Keeps a list of frame sources ordered by priority and shows the frame of the first one. SetFrame
 * stores a source's frame and, for the front source, presents it from the calling thread or
 * invalidates the picture so that Paint draws it. m_lock guards the list, the settings and the
 * link. Changes to them follow one pattern: alter the state under the lock, pass flags and frame
 * on to the output window, then let the lock go and repaint. The output window is created and
 * destroyed outside the lock.
 */
#include "engine/VideoView.h"

#include <algorithm>

#include "engine/playerctrl/PlayerCtrl.h"
#include "engine/TimelineHooks.h"
#include "engine/VideoOutWnd.h"
#include "engine/display/Display.h"
#include "media/VideoBuffer.h"
#include "shell/framedraw/VideoFrameDraw.h"
#include "shell/skin/SkinGraphics.h"
#include "shell/skin/SkinTables.h"
#include "toolkit/GrobEvents.h"
#include "toolkit/GrobHost.h"
#include "toolkit/draw/DrawBasics.h"

namespace velmor {
namespace {

constexpr float kZoomStep = 0.5f;

}  // namespace

CVideoView::CVideoView(CGrob* parent) : CGrob(parent, false) {}

CVideoView::~CVideoView()
{
    std::unique_ptr<CVideoOutWnd> output;
    {
        CCritLock lock(m_lock);
        DXWndLink_Release(m_link);
        // Only the pointer is moved out under the lock. The window itself is destroyed below,
        // after the lock is released, so its teardown never runs while video threads wait for the
        // view.
        output = std::move(m_output);
        for (Source& source : m_sources)
            if (source.frame) source.frame->Release();
        m_sources.clear();
    }
    output.reset();
}

// ---- sources ----

CVideoView::Source* CVideoView::Find(CVideoSourceKey* key)
{
    for (Source& source : m_sources)
        if (source.key == key) return &source;
    return nullptr;
}

// With priorities 5, 3, 1 a new 3 goes to index 1, before the older 3. When every other source has
// a higher number the search finds nothing and fallback gives the place, cut to the list's size so
// that the iterator stays valid.
void CVideoView::InsertByPriority(Source source, size_t fallback)
{
    // A higher number stands in front; among equal numbers the newest.
    auto at = std::find_if(m_sources.begin(), m_sources.end(),
                           [&](const Source& other) { return other.priority <= source.priority; });
    if (at == m_sources.end()) at = m_sources.begin() + ptrdiff_t(std::min(fallback, m_sources.size()));
    m_sources.insert(at, source);
}

void CVideoView::ResetZoom()
{
    m_zoom = kMinZoom;
    m_zoomPoint = CPointV(0, 0);
}

void CVideoView::AddSource(CVideoSourceKey* key, int32_t priority)
{
    if (!key) return;
    {
        CCritLock lock(m_lock);
        // A key that is already registered keeps its place and its old priority; the zoom is reset
        // all the same.
        if (!Find(key)) InsertByPriority(Source{key, nullptr, priority}, m_sources.size());
        ResetZoom();
        RefreshOutput();
    }
    Changed();
}

void CVideoView::RemoveSource(CVideoSourceKey* key)
{
    {
        CCritLock lock(m_lock);
        auto it = std::find_if(m_sources.begin(), m_sources.end(), [key](const Source& s) { return s.key == key; });
        if (it == m_sources.end()) return;
        if (it->frame) it->frame->Release();
        m_sources.erase(it);
        RefreshOutput();
    }
    Changed();
}

void CVideoView::BringToFront(CVideoSourceKey* key)
{
    {
        CCritLock lock(m_lock);
        auto it = std::find_if(m_sources.begin(), m_sources.end(), [key](const Source& s) { return s.key == key; });
        if (it == m_sources.end()) return;
        const Source source = *it;
        const size_t was = size_t(it - m_sources.begin());
        m_sources.erase(it);
        // Priority still rules: the source moves only ahead of those with an equal or lower
        // number. In 5, 3, 3 the last one moves to index 1, not to index 0.
        InsertByPriority(source, was);
        ResetZoom();
        RefreshOutput();
    }
    Changed();
}

bool CVideoView::IsFrontSource(CVideoSourceKey* key)
{
    CCritLock lock(m_lock);
    return key && !m_sources.empty() && m_sources.front().key == key;
}

CPlayerCtrl* CVideoView::GetFrontPlayer()
{
    CCritLock lock(m_lock);
    // The list holds a bare key pointer and uses it here, so a source must call RemoveSource
    // before its key is destroyed. The callers in this class release the player they get.
    return m_sources.empty() ? nullptr : m_sources.front().key->GetPlayerCtrl();
}

CStr CVideoView::GetFrontSourceName()
{
    CStr name;
    if (CPlayerCtrl* player = GetFrontPlayer()) {
        player->GetName(name);
        player->Release();
    }
    return name;
}

CVideoBuffer* CVideoView::GetFrontFrame()
{
    CCritLock lock(m_lock);
    CVideoBuffer* frame = m_sources.empty() ? nullptr : m_sources.front().frame;
    // The reference is taken under the lock; otherwise a video thread could replace and release
    // the frame before the caller had it.
    if (frame) frame->AddRef();
    return frame;
}

// ---- frames ----

void CVideoView::SetFrame(CVideoSourceKey* key, CVideoBuffer* frame)
{
    bool presented = false;
    CRectV picture;
    {
        CCritLock lock(m_lock);
        Source* source = Find(key);
        if (!source) return;
        // The new reference comes before the old one is released, so that pushing the same frame
        // again cannot free it in between.
        if (frame) frame->AddRef();
        if (source->frame) source->frame->Release();
        source->frame = frame;
        // A source behind the front one only keeps its frame.
        if (source != &m_sources.front()) return;
        if (m_accelerateLocal) presented = PresentFrame(frame);
        RefreshOutput();
        // Copied under the lock because the repaint below happens without it. Just the picture is
        // invalidated, which lets Paint leave the border alone.
        picture = m_pictureRect;
    }
    if (!presented) Invalidate(picture);
}

bool CVideoView::PresentFrame(CVideoBuffer* frame)
{
    // A hidden view counts as presented: there is nothing to show, and SetFrame then skips the
    // repaint. The frame is already stored for the next paint.
    if (!m_shown) return true;
    // False sends SetFrame down the paint path instead.
    if (m_link.regFailed || m_pictureRect.IsEmpty()) return false;
    return DXWndLink_Present(m_link, frame, m_pictureRect, Flags());
}

void CVideoView::ClearFrame(CVideoSourceKey* key)
{
    {
        CCritLock lock(m_lock);
        // Acts on the front source alone; a key further back keeps its frame.
        if (m_sources.empty() || m_sources.front().key != key) return;
        if (m_sources.front().frame) m_sources.front().frame->Release();
        m_sources.front().frame = nullptr;
        RefreshOutput();
    }
    Changed();
}

void CVideoView::RefreshOutput()
{
    // The output window takes its own lock inside this call, so the order is the view's lock
    // first, then the window's. Code in the output window must not call back into the view with
    // its lock held. The list's reference keeps the frame alive meanwhile.
    if (m_output) m_output->SetFrame(m_sources.empty() ? nullptr : m_sources.front().frame);
}

void CVideoView::Changed() { InvalidateAll(); }

DXDisplayFlags CVideoView::Flags() const
{
    return DXDisplayFlags{m_doubleSize != 0, m_stretch != 0, m_keepAspect != 0};
}

// ---- display settings ----

void CVideoView::SetDoubleSize(bool on)
{
    {
        CCritLock lock(m_lock);
        m_doubleSize = on ? 1 : 0;
        // The flags go before the frame, since the output window presents a frame with the flags
        // it has at that moment.
        UpdateOutputFlags();
        RefreshOutput();
    }
    Changed();
}

void CVideoView::SetStretch(bool on)
{
    {
        CCritLock lock(m_lock);
        m_stretch = on ? 1 : 0;
        UpdateOutputFlags();
        RefreshOutput();
    }
    Changed();
}

void CVideoView::SetKeepAspect(bool on)
{
    {
        CCritLock lock(m_lock);
        m_keepAspect = on ? 1 : 0;
        UpdateOutputFlags();
        RefreshOutput();
    }
    Changed();
}

void CVideoView::EnableOutline()
{
    {
        CCritLock lock(m_lock);
        m_outline = 1;
        RefreshOutput();
    }
    Changed();
}

void CVideoView::SetAcceleration(bool local, bool second)
{
    {
        CCritLock lock(m_lock);
        m_accelerateLocal = local ? 1 : 0;
        m_accelerateSecond = second ? 1 : 0;
        UpdateOutputFlags();
        RefreshOutput();
    }
    Changed();
}

bool CVideoView::GetAcceleration(int32_t which)
{
    CCritLock lock(m_lock);
    // Any value other than 0 asks for the second setting.
    return (which == 0 ? m_accelerateLocal : m_accelerateSecond) != 0;
}

void CVideoView::Zoom(const CPointV& mousePoint, bool in)
{
    {
        CCritLock lock(m_lock);
        // Zooming in from 1.0 gives 1.5, and zooming out at 1.0 stays at 1.0. The limits are
        // reached exactly, as 0.5 steps have no rounding error here.
        m_zoom = std::clamp(m_zoom + (in ? kZoomStep : -kZoomStep), kMinZoom, kMaxZoom);
        // The point is kept relative to the view's top left corner: a mouse x of 150 in a view
        // starting at 100 gives 50, while an x of 90 gives 0.
        m_zoomPoint = CPointV(std::max(0, mousePoint.x - GetRect().left), std::max(0, mousePoint.y - GetRect().top));
    }
    // The player draws its current picture again, now zoomed.
    if (CPlayerCtrl* player = GetFrontPlayer()) {
        // Runs without the lock; the reference from GetFrontPlayer keeps the player alive until
        // the release.
        player->Refresh();
        player->Release();
    }
    Changed();
}

float CVideoView::GetZoom()
{
    CCritLock lock(m_lock);
    return m_zoom;
}

CPointV CVideoView::GetZoomPoint()
{
    CCritLock lock(m_lock);
    return m_zoomPoint;
}

CRectV CVideoView::GetPictureRect()
{
    CCritLock lock(m_lock);
    return m_pictureRect;
}

CRectV CVideoView::GetDrawnRect()
{
    // Paint is what sets this rect, so it tells of the last paint and not of frames presented
    // since.
    CCritLock lock(m_lock);
    return m_drawnRect;
}

// ---- output window ----

bool CVideoView::SetOutputDisplay(const CStr& displayName)
{
    std::unique_ptr<CVideoOutWnd> old;
    {
        CCritLock lock(m_lock);
        old = std::move(m_output);
    }
    // The old window closes before the name is looked up, so an empty or unknown name simply turns
    // the output off.
    old.reset();
    const int32_t display = Display_FindByName(displayName);
    WinRect rect;
    if (display < 0 || !Display_GetRect(display, rect)) return true;
    const WindowId owner = GetWindow() ? GetWindow()->GetWindowId() : 0;
    auto output = std::make_unique<CVideoOutWnd>(owner, CRectV(rect.left, rect.top, rect.right, rect.bottom));
    if (!output->Create(false)) return true;
    // The window is stored only after Create has succeeded, so no video thread can reach it half
    // made.
    CCritLock lock(m_lock);
    m_output = std::move(output);
    // A new output window starts with acceleration off. Without the flags first, its first frame
    // would be held for painting even when acceleration is on.
    UpdateOutputFlags();
    RefreshOutput();
    return true;
}

void CVideoView::UpdateOutputFlags()
{
    // Callers such as SetStretch already hold this lock, so the code relies on one thread being
    // able to take it twice.
    CCritLock lock(m_lock);
    if (m_output) m_output->SetDisplayFlags(m_doubleSize != 0, m_stretch != 0, m_keepAspect != 0, m_accelerateSecond != 0);
}

bool CVideoView::IsOutputOnOwnMonitor()
{
    WinRect outRect;
    {
        CCritLock lock(m_lock);
        if (!m_output || !Win_GetWindowRect(m_output->GetWindow(), outRect)) return false;
    }
    const WindowId window = GetWindow() ? GetWindow()->GetWindowId() : 0;
    WinPoint topLeft{GetRect().left, GetRect().top}, bottomRight{GetRect().right, GetRect().bottom};
    if (!window || !Win_ClientToScreen(window, topLeft) || !Win_ClientToScreen(window, bottomRight)) return false;
    const int32_t own = Display_FindNearest(WinRect{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y});
    // The check for a negative index matters without displays: both lookups then give -1 and would
    // otherwise count as the same monitor.
    return own >= 0 && own == Display_FindNearest(outRect);
}

// ---- element ----

void CVideoView::SetPlacement(const CRectV& rect)
{
    CCritLock lock(m_lock);
    CGrob::SetPlacement(rect);
    m_pictureRect = GetRect();
    // A view of 0, 0, 640, 360 leaves a picture of 6, 6, 634, 354; mode 2 uses the whole view.
    if (m_mode != 2) m_pictureRect.Deflate(kBorder, kBorder);
    // A view too small for its border, say 10 by 10, would deflate to an inverted rect. It becomes
    // a rect of no size at the view's corner.
    if (m_pictureRect.IsEmpty()) m_pictureRect = CRectV(GetRect().left, GetRect().top, GetRect().left, GetRect().top);
    if (!m_link.window && GetWindow()) m_link.window = GetWindow()->GetWindowId();
    // Kept as a flag so that PresentFrame can test it on a video thread without asking the window
    // or the element tree.
    m_shown = IsShown() && m_link.window && Win_IsVisible(m_link.window) ? 1 : 0;
}

// The device is reset only on a change between mode 0 and the others, so going from 1 to 2 leaves
// it alone. SetPlacement runs again with the same rect because the border depends on the mode.
void CVideoView::SetActive(int32_t mode)
{
    {
        CCritLock lock(m_lock);
        // The back buffer takes the window's new size.
        if ((mode == 0) != (m_mode == 0)) DXWndLink_ResetDevice(m_link);
        m_mode = mode;
    }
    SetPlacement(GetRect());
    Changed();
}

bool CVideoView::HasFocus() const { return GetHost() && GetHost()->focus == this; }

void CVideoView::Paint(CDrawDC& dc, const CRectV& clip)
{
    CCritLock lock(m_lock);
    const CRectV view = GetRect();
    // A repaint of exactly the picture, as SetFrame asks for, skips the border strips.
    if (m_pictureRect.Differs(clip) && m_mode != 2) {
        const DrawColour colour = GIDX_GetColour(HasFocus() ? kSkinPaneHeaderActiveBottom : kSkinPaneHeaderInactiveBottom);
        const CRectV& pic = m_pictureRect;
        // The top and bottom strips span the full width and the side strips fill the height
        // between them, so no strip overlaps another or the picture.
        const CRectV strips[] = {
            CRectV(view.left, view.top, view.right, pic.top),
            CRectV(view.left, pic.bottom, view.right, view.bottom),
            CRectV(view.left, pic.top, pic.left, pic.bottom),
            CRectV(pic.right, pic.top, view.right, pic.bottom),
        };
        for (const CRectV& strip : strips)
            if (!strip.IsEmpty()) Draw_FillRect(colour, dc, strip);
    }
    CVideoBuffer* frame = m_sources.empty() ? nullptr : m_sources.front().frame;
    if (!frame) {
        m_drawnRect = CRectV(m_pictureRect.left, m_pictureRect.top, m_pictureRect.left, m_pictureRect.top);
        if (!m_pictureRect.IsEmpty()) Draw_FillRect(0, dc, m_pictureRect);
        return;
    }
    VideoFrameDraw draw;
    draw.dc = &dc;
    draw.box = m_pictureRect;
    draw.frame = frame;
    draw.doubleSize = m_doubleSize != 0;
    draw.stretch = m_stretch != 0;
    draw.keepAspect = m_keepAspect != 0;
    draw.frameLine = m_outline != 0;
    draw.outRect = &m_drawnRect;
    draw.zoom = m_zoom;
    draw.panPoint = m_zoomPoint;
    GIDX_DrawVideoFrame(draw);
}

void CVideoView::OnTick(const CGrobTickInfo& tick)
{
    DXWndLink report;
    {
        CCritLock lock(m_lock);
        // Updated on every tick, before the early return, because the window can be hidden or
        // shown without a new placement.
        m_shown = IsShown() && m_link.window && Win_IsVisible(m_link.window) ? 1 : 0;
        if (!tick.HasFired(kTickDiv100) || !m_link.failureToReport) return;
        report = m_link;
        m_link.failureToReport = 0;
    }
    // The message box runs a loop of its own: it is shown without the lock.
    DXWndLink_ReportFailure(report);
}

bool CVideoView::OnKeyDown(CGrobKeyEvent& event)
{
    CPlayerCtrl* player = GetFrontPlayer();
    if (!player) return false;
    // One bit for each modifier: shift 1, control 2, alt 4, so control with alt gives 6.
    const uint32_t modifiers = (event.shift ? 1u : 0u) | (event.control ? 2u : 0u) | (event.alt ? 4u : 0u);
    const bool handled = player->OnKey(PlayerKey{uint32_t(event.key), modifiers, 1}) != 0;
    player->Release();
    return handled;
}

void CVideoView::OnSetFocus()
{
    {
        CCritLock lock(m_lock);
        RefreshOutput();
    }
    // Paint picks the border colour by focus, so gaining or losing it needs a full repaint.
    Changed();
}

void CVideoView::OnKillFocus()
{
    {
        CCritLock lock(m_lock);
        RefreshOutput();
    }
    Changed();
}

}  // namespace velmor
