/*
 * Selects the tracks and lane effects under a rectangle pulled over the lanes, and runs menu
 * commands on them. Mouse moves reshape the rectangle and call Select, which turns its left and
 * right columns into times and tests the contents of each lane against them. Events from the
 * document, subscribed to in the constructor, run the same selection again without a command.
 * m_started says the first corner is anchored, m_created that the rectangle outlives its drag, and
 * m_closed that the lasso is finished; closing only sets that flag for IsClosed to report.
 */
#include "timeline/GrobLasso.h"

#include <algorithm>

#include "engine/Timeline.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTrack.h"
#include "platform/window/WinKeys.h"
#include "timeline/GrobTrackArea.h"
#include "timeline/GrobTrackLane.h"
#include "timeline/TrackSkin.h"
#include "toolkit/GrobHost.h"
#include "toolkit/PopupMenu.h"

namespace velmor {

namespace {

constexpr int32_t kLassoCursor = 28;
constexpr uint32_t kLassoFill = 0xC0C0C0;
constexpr float kLassoOpacity = 0.4f;
constexpr int32_t kDocEvents[] = {kSpecEvtDocRebuilt, kSpecEvtZoom, kSpecEvtLaneAdded, kSpecEvtLaneRemoved,
                                  kViewEvtLanePlaced};

// Works on a copy, so that neither argument changes.
bool Meets(const CRectV& a, const CRectV& b)
{
    CRectV r = a;
    return r.IntersectWith(b);
}

}  // namespace

// Without dragging the lasso only waits, capture taken and cursor shown, until OnLButtonDown
// anchors it.
CGrobLasso::CGrobLasso(CGrobTrackArea* area, CTimeline* document, const CPointV& point, bool dragging)
    : CGrobRubberRect(area, area), CSpecListener(SpecAffinity::Ui), m_document(document)
{
    SetPassUnhandledMouse();
    CGrob::SetPlacement(CRectV(point.x, point.y, point.x + 1, point.y + 1));
    SetFocus();
    for (int32_t code : kDocEvents) m_document->Subscribe(code, this);
    ShowCursor(kLassoCursor);
    SetCapture();
    if (dragging) BeginDrag(point);
}

CGrobLasso::~CGrobLasso()
{
    {
        CSpecLock lock(kSpecLockBoth, m_document);
        m_document->Unsubscribe(this);
    }
    // The capture may have passed to another object by now, so it is released only when it is
    // still ours.
    if (GetCapture() == this) ReleaseCapture();
    m_owner->EndAutoScroll();
}

void CGrobLasso::OnSpecEvent(const CSpecEvent* /*event*/) { Select(0); }

void CGrobLasso::BeginDrag(const CPointV& point)
{
    // The anchor and the scroll position belong together: OnMouseMove needs both to find the
    // corner again after scrolling.
    m_anchor = point;
    m_started = 1;
    m_anchorScroll = OwnerScroll();
    m_owner->BeginAutoScroll(true, CPointV(0, 0), CPointV(INT32_MAX, INT32_MAX));
}

// ---- selection ----

void CGrobLasso::ApplyCommand(CSpecObject* object, int32_t command)
{
    switch (command) {
    case kLassoCmdLockAll:
        // SetLocked deselects first, then counts the change.
        object->SetLocked(true);
        break;
    case kLassoCmdUnlockAll: object->SetLocked(false); break;
    case kLassoCmdUngroupAll: object->SetGroup(-1); break;
    default:
        // Groups count from 0 inside the document: 40148, "Group 1", sets group 0 and 40150,
        // "Group 3", sets group 2. Other values change nothing.
        if (command >= kLassoCmdGroupFirst && command <= kLassoCmdGroupLast)
            object->SetGroup(command - kLassoCmdGroupFirst);
        break;
    }
}

void CGrobLasso::Select(int32_t command)
{
    // Removing lanes sends events that would run the selection again inside it.
    if (m_selecting) return;
    m_selecting = 1;
    const CRectV box = GetRect();
    const double t1 = m_owner->XToTime(box.left), t2 = m_owner->XToTime(box.right);
    // A lane that has no grob counts as not touched.
    auto touches = [&box](CSpecLane* lane) {
        CGrobTrackLane* grob = TrackLane_Of(lane);
        return grob && Meets(grob->GetRect(), box);
    };
    {
        CSpecLock lock(kSpecLockBoth, m_document);
        if (command == kLassoCmdDeleteLanes) {
            // Backwards, because a removal shifts the lanes behind it. With lanes 1 and 2 touched,
            // removing 2 first leaves 1 at its index.
            for (int32_t i = m_document->GetLaneCount() - 1; i >= 0; --i)
                if (touches(m_document->GetLaneAt(i))) m_document->RemoveLaneAt(i);
        }
        const bool edit = command != 0 && command != kLassoCmdDeleteLanes;
        // Runs after a deletion too, so that the remaining lanes get their selection brought up to
        // date.
        for (int32_t i = 0; i < m_document->GetLaneCount(); ++i) {
            CSpecLane* lane = m_document->GetLaneAt(i);
            const bool inside = touches(lane);
            for (int32_t k = 0; k < lane->GetItemCount(); ++k) {
                CSpecTrack* item = lane->GetItemAt(k);
                // Touching ends do not count: an item from 2 to 5 is missed by a box that starts
                // at 5.
                const bool hit = inside && item->GetStart() < t2 && item->GetEnd() > t1;
                // The command goes before the selection, which depends on the lock state: a locked
                // item drops out at once and an unlocked one is selected in the same pass.
                if (hit && edit) ApplyCommand(item, command);
                item->SetSelected(hit && !item->IsLocked());
            }
            for (int32_t k = 0; k < lane->GetEffectCount(); ++k) {
                CSpecEffect* effect = lane->GetEffectAt(k);
                const bool hit = inside && effect->GetStart() < t2 && effect->GetEnd() > t1;
                if (hit && edit) ApplyCommand(effect, command);
                effect->SetSelected(hit && !effect->IsLocked());
            }
        }
    }
    m_selecting = 0;
}

// ---- menu ----

void CGrobLasso::BuildMenu(CPopupMenu& menu) const
{
    menu.AppendItem(kLassoCmdLockAll, u"Lock All");
    menu.AppendItem(kLassoCmdUnlockAll, u"Unlock All");
    menu.AppendSeparator();
    if (std::unique_ptr<CPopupMenu> groups = menu.AppendSubMenu(0, u"Add all to Group")) {
        for (int32_t g = 1; g <= 9; ++g) {
            // A single digit is enough only because g stops at 9.
            const char16_t text[] = {u'G', u'r', u'o', u'u', u'p', u' ', char16_t(u'0' + g), 0};
            groups->AppendItem(kLassoCmdGroupFirst + g - 1, text);
        }
    }
    menu.AppendItem(kLassoCmdUngroupAll, u"Ungroup All");
    menu.AppendSeparator();
    menu.AppendItem(kLassoCmdDeleteLanes, u"Delete Track(s)");
    menu.AppendSeparator();
    menu.AppendItem(kLassoCmdClose, u"Close");
}

// ---- paint and input ----

void CGrobLasso::Paint(CDrawDC& dc, const CRectV& clip) { PaintTranslucent(dc, clip, kLassoFill, kLassoOpacity); }

void CGrobLasso::OnLButtonDown(CGrobMouseEvent& event)
{
    if (!m_started) BeginDrag(event.clientPoint);
    else if (m_created) CGrobRubberRect::OnLButtonDown(event);
}

void CGrobLasso::OnMouseMove(CGrobMouseEvent& event)
{
    if (m_created) {
        CGrobRubberRect::OnMouseMove(event);
        if (IsDragging()) Select(0);
        return;
    }
    ShowCursor(kLassoCursor);
    if (!m_started) return;
    // The anchor stays on the content while the view scrolls under it.
    const CPointV scroll = OwnerScroll();
    // With the anchor at x 100 and the view scrolled 40 further, the corner is now at 60.
    const CPointV anchor(m_anchor.x - (scroll.x - m_anchorScroll.x), m_anchor.y - (scroll.y - m_anchorScroll.y));
    SetRect(CRectV(anchor.x, anchor.y, event.clientPoint.x, event.clientPoint.y));
    Select(0);
}

void CGrobLasso::OnLButtonUp(CGrobMouseEvent& /*event*/)
{
    // m_keep was set by a right click during the drag; the release then turns the drag into a
    // lasting rectangle.
    if (m_keep && !m_created) {
        if (GetCapture() == this) ReleaseCapture();
        m_created = 1;
        m_owner->EndAutoScroll();
    }
    if (m_created) {
        EndDrag();
        return;
    }
    m_closed = 1;
}

void CGrobLasso::OnRButtonUp(CGrobMouseEvent& event)
{
    // Only a note for OnLButtonUp; the drag itself goes on.
    if (!m_created) {
        m_keep = 1;
        return;
    }
    CPopupMenu menu;
    BuildMenu(menu);
    const int32_t command = menu.TrackFor(this, event.screenPoint);
    if (command == kLassoCmdClose) m_closed = 1;
    else if (command) Select(command);
}

bool CGrobLasso::OnKeyDown(CGrobKeyEvent& event)
{
    if (uint32_t(event.key) != kVkEscape) return false;
    m_closed = 1;
    return true;
}

}  // namespace velmor
