/*
 * Shows one effect of the document as a box on the timeline and turns mouse and button input into
 * changes of that effect. Edits go to the effect under a document lock, and OnSpecEvent brings
 * group, lock, switch and selection changes back into the box. SetPlacement hands in the
 * rectangle, Layout divides its visible part among buttons, badges and label, and UpdateButtons
 * decides which of them show. Press, move and release work on shared flags, so the three mouse
 * handlers form one sequence: a press becomes an edge resize, a group drag or a plain click. An
 * optional host supplies the colours and hears about hovering.
 */
#include "timeline/GrobEffectLevel.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "foundation/TimeValues.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTimeline.h"
#include "mixdoc/SpecTrack.h"
#include "platform/window/Window.h"
#include "shell/skin/SkinGraphics.h"
#include "timeline/GrobTrackArea.h"
#include "timeline/GrobTrackLane.h"
#include "timeline/OvlCache.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobHost.h"
#include "toolkit/draw/ClipRegion.h"
#include "toolkit/draw/GdipShapes.h"

namespace velmor {
namespace {

// Subscribed one by one on attach. A code that OnSpecEvent handles but that is absent here would
// reach it only through the replays in this file.
constexpr int32_t kEffectEvents[] = {69, 80, 81, 82, 71, 72, 73};
constexpr int32_t kMinWidth = 8;  // narrower: only a frame
constexpr int32_t kButton = 16;
constexpr int32_t kEdgeStrip = 7;
constexpr int32_t kMoveThreshold = 5;
// Counted in pixels, so the shortest length in time that an edge drag allows changes with the
// zoom.
constexpr int32_t kMinLengthPixels = 10;
constexpr int32_t kScrollInset = 10;
// Skin positions.
constexpr int32_t kIconProps = 207;
constexpr int32_t kIconExpanded = 208;
constexpr int32_t kIconCollapsed = 209;
// The group number is added to this position: group 3 shows icon 222.
constexpr int32_t kIconGroupBase = 219;
constexpr int32_t kIconLock = 164;
constexpr int32_t kCursorResize = 13;
// Node images of the level envelope by effect type: plain, under the mouse.
constexpr int32_t kNodeImages[3][2] = {{40, 41}, {42, 43}, {44, 45}};
// Help prompts.
constexpr int32_t kPromptProps = 120;
constexpr int32_t kPromptExpand = 121;
constexpr int32_t kPromptByType[3] = {117, 118, 119};

// Takes the first rectangle by value because IntersectWith changes it. Rectangles that do not meet
// give an empty one.
CRectV Intersect(CRectV a, const CRectV& b)
{
    if (!a.IntersectWith(b)) return CRectV();
    return a;
}

// Keeps the index inside the three-row colour, node and prompt tables: a type below 0 uses row 0,
// one above 2 uses row 2.
int32_t TypeIndex(const CSpecEffect* effect) { return std::clamp(effect->GetType(), 0, 2); }

}  // namespace

// Goes from the effect through its view element to the grob. The result is null for a null effect,
// for one with no view element and for one shown by another kind of grob.
CGrobEffectLevel* EffectLevel_Of(CSpecEffect* effect)
{
    auto* slot = effect ? dynamic_cast<CTrackViewSlot*>(effect->GetViewElement()) : nullptr;
    return slot ? dynamic_cast<CGrobEffectLevel*>(slot->GetGrob()) : nullptr;
}

// The order matters. The buttons and the envelope must exist before the first events are replayed
// at the end, because Layout and UpdateButtons use the buttons without a null check. A host is
// asked for its colours during this constructor, so its GetColours must already work by then.
CGrobEffectLevel::CGrobEffectLevel(CSpecEffect* effect, CGrob* parent, CTrackTimeMap* map, CSpecTimeline* document,
                                   int32_t zBase, bool movable, CGrobEffectHost* host)
    : CGrobTimelineItem(parent, document, effect), CSpecListener(SpecAffinity::Ui), m_effect(effect), m_map(map),
      m_host(host), m_slot(this), m_zBase(zBase), m_movable(movable ? 1 : 0), m_showExpand(movable ? 1 : 0)
{
    // The grob outlives a removal that reaches it later.
    m_effect->AddRef();
    m_effect->SetViewElement(&m_slot);
    // Right clicks, double clicks and Shift presses are the parent's.
    SetPassUnhandledMouse();
    auto button = [this](int32_t icon, int32_t prompt) {
        auto b = std::make_unique<CGrobButton>(this, static_cast<CGrobButtonListener*>(this));
        b->SetIcon(CPointV(kButton, kButton), icon);
        b->SetImageLook();
        b->SetTransparent(true);
        if (prompt) b->SetPromptId(prompt);
        return b;
    };
    m_props = button(kIconProps, kPromptProps);
    m_expand = button(m_effect->GetSwitch() ? kIconExpanded : kIconCollapsed, kPromptExpand);
    m_groupBadge = button(kIconGroupBase, 0);
    // The two badges only display state; OnButtonClick does nothing for them either.
    m_groupBadge->Enable(false);
    m_lockBadge = button(kIconLock, 0);
    m_lockBadge->Enable(false);
    const int32_t type = TypeIndex(m_effect);
    if (m_host) {
        m_host->GetColours(this, m_top, m_bottom, m_frame, m_label);
    } else {
        m_top = GIDX_GetColour(kSkinEffectColours[type][0]);
        m_bottom = GIDX_GetColour(kSkinEffectColours[type][1]);
        m_frame = GIDX_GetColour(kSkinEffectColours[type][2]);
        m_label = GIDX_GetColour(kSkinEffectColours[type][3]);
    }
    m_mutedTop = GIDX_GetColour(kSkinEffectMuted[0]);
    m_mutedBottom = GIDX_GetColour(kSkinEffectMuted[1]);
    m_mutedFrame = GIDX_GetColour(kSkinEffectMuted[2]);
    // Transitions get no envelope, and other effects may lack one, so each use of m_envelope
    // checks for null. It starts hidden until Layout shows it for an effect whose switch is on.
    if (type != kSpecEffectTransition && m_effect->GetEnvelope()) {
        m_envelope = std::make_unique<CGrobEnvelope>(m_effect->GetEnvelope(), this, m_map, m_root,
                                                     static_cast<CGrobEnvelopeOwner*>(this), true);
        m_envelope->SetVisible(false);
    }
    if (CGrob* area = m_map ? m_map->GetGrob() : nullptr) SetPaintTarget(area);
    // Called directly rather than awaited: attach subscribes to the effect, and the parameter
    // event then replays group, lock and switch, so the box starts with the effect's current
    // state.
    const CSpecEvent attach{kSpecEvtAttach, m_effect};
    OnSpecEvent(&attach);
    const CSpecEvent changed{kSpecEvtEffectParams, m_effect};
    OnSpecEvent(&changed);
    UpdateButtons();
}

// Teardown runs while the reference taken in the constructor still holds the effect. Release has
// to stay last, as the steps before it still use m_effect.
CGrobEffectLevel::~CGrobEffectLevel()
{
    m_slot.SetClosing();
    // Destroyed in the middle of an edge drag, the box gets no button release, so the auto-scroll
    // and the mouse capture are ended here.
    if (m_resizing) m_map->EndAutoScroll();
    if (GetCapture() == this) ReleaseCapture();
    m_envelope.reset();
    {
        CSpecLock lock(kSpecLockBoth, m_effect);
        m_effect->Unsubscribe(this);
        // Another grob may have registered itself for the effect in the meantime; its registration
        // must survive this one's end.
        if (m_effect->GetViewElement() == &m_slot) m_effect->SetViewElement(nullptr);
    }
    m_props.reset();
    m_expand.reset();
    m_groupBadge.reset();
    m_lockBadge.reset();
    m_effect->Release();
}

// Counts the mouse over the level curve as over the effect, which m_hovered alone would miss.
bool CGrobEffectLevel::IsHovered() const { return m_hovered || (m_envelope && m_envelope->IsHovered()); }

void CGrobEffectLevel::SuppressButtons()
{
    m_suppressed = 1;
    UpdateButtons();
}

// Picks between the two colour sets stored by the constructor, so a change of mute needs a repaint
// but no new colour lookup.
COvlEffectLook CGrobEffectLevel::GetLook() const
{
    COvlEffectLook look;
    look.key.type = TypeIndex(m_effect);
    look.key.muted = m_effect->IsMuted() ? 1 : 0;
    look.top = look.key.muted ? m_mutedTop : m_top;
    look.bottom = look.key.muted ? m_mutedBottom : m_bottom;
    look.frame = look.key.muted ? m_mutedFrame : m_frame;
    return look;
}

CStr CGrobEffectLevel::FormatLevel(double level)
{
    char text[64];
    // snprintf returns the length it wanted, not the length it wrote, and a negative number on
    // failure. The clamp keeps the copy inside the buffer and turns a failure into empty text. A
    // level of 12.34 gives "Effect Level: 12.3%".
    const int n = std::snprintf(text, sizeof text, "Effect Level: %0.1f%%", level);
    std::u16string wide(text, text + std::clamp(n, 0, int(sizeof text) - 1));
    return CStr(wide.c_str());
}

// ---- envelope owner ----

void CGrobEffectLevel::GetDrawInfo(CSpecEnvelope* /*envelope*/, CGrobEnvelopeDrawInfo& info)
{
    // The curve uses the skin's frame colour for the type, even when a host gave the box other
    // colours.
    const int32_t type = TypeIndex(m_effect);
    info.colour = int32_t(GIDX_GetColour(kSkinEffectColours[type][2]));
    info.node = kNodeImages[type][0];
    info.hotNode = kNodeImages[type][1];
    info.ownerFlag = 0;
}

void CGrobEffectLevel::FormatValue(CSpecEnvelope* /*envelope*/, float level, int32_t /*onNode*/, CStr& text)
{
    // Only a running effect has a level to tell; video effects give no text of their own
    // until their instances do.
    if (!m_effect->GetRunningInstance() || m_effect->GetType() != kSpecEffectAudio) {
        text = CStr();
        return;
    }
    text = FormatLevel(level);
}

bool CGrobEffectLevel::CanHide(CGrobEnvelope* /*grob*/) { return m_allowHiding != 0; }

void CGrobEffectLevel::OnEnvelopeHover(CGrobEnvelope* /*grob*/, bool /*hovered*/)
{
    if (m_host) m_host->OnEffectHover(this, m_hovered != 0);
}

// ---- layout ----

CRectV CGrobEffectLevel::Visible() const
{
    // An effect can reach beyond the track area. Buttons and label are placed in this visible
    // part, so they stay in view when the box is partly scrolled out.
    const CRectV& r = CGrob::GetRect();
    return m_map ? Intersect(r, m_map->GetAreaRect()) : r;
}

void CGrobEffectLevel::SetPlacement(const CRectV& rect)
{
    // The base class goes first, because Layout reads the rectangle back through GetRect. The
    // envelope gets the full rectangle, not the visible part.
    CGrobTimelineItem::SetPlacement(rect);
    m_slot.Store(rect);
    if (m_envelope) m_envelope->SetPlacement(rect);
    Layout();
}

// Example: a box and visible part of 100..300 by 50..70 puts props at x 104..120 and expand at
// 280..296, both at y 52..68 and so in the same row. The lock badge then takes 264..280, the group
// badge 246..262 and the label the remaining 120..246. In a taller box expand stays at the top and
// props at the bottom, and the badges may use the full width.
void CGrobEffectLevel::Layout()
{
    const CRectV& r = CGrob::GetRect();
    if (r.Width() < kMinWidth) {
        m_labelRect = CRectV();
        if (m_envelope) m_envelope->SetVisible(false);
        UpdateButtons();
        return;
    }
    const CRectV a = Visible();
    CRectV props(a.left + 4, a.bottom - 18, a.left + 20, a.bottom - 2);
    // When less than 18 pixels are visible below the box's top, props is pinned to that top
    // instead of sticking out above it.
    if (props.top < r.top) props = CRectV(props.left, r.top, props.right, r.top + kButton);
    CRectV expand(a.right - 20, a.top + 2, a.right - 4, a.top + 18);
    CRectV meet = expand;
    // Where the corners of a small box would overlap, expand moves directly to the right of props.
    // The test runs on a copy, since IntersectWith changes its rectangle.
    if (meet.IntersectWith(props)) expand = CRectV(props.right, expand.top, props.right + kButton, expand.bottom);
    if (expand.bottom > r.bottom) expand.Offset(0, r.bottom - expand.bottom);
    const bool sameRow = m_showExpand && expand.top < props.bottom && props.top < expand.bottom;
    m_props->SetPlacement(Intersect(props, a));
    m_expand->SetPlacement(Intersect(expand, a));
    m_expand->SetIcon(CPointV(kButton, kButton), m_effect->GetSwitch() ? kIconExpanded : kIconCollapsed);
    int32_t labelRight = sameRow ? expand.left : a.right;
    const int32_t badgeRight = sameRow ? expand.left : a.right - 4;
    // INT32_MIN means that no lock badge is shown, and the group badge then takes the place at the
    // right.
    int32_t lockLeft = INT32_MIN;
    if (m_showLock) {
        const int32_t left = std::max(badgeRight - kButton, props.right);
        m_lockBadge->SetPlacement(Intersect(CRectV(left, props.top, left + kButton, props.bottom), a));
        lockLeft = left;
        labelRight = std::min(labelRight, left);
    }
    if (m_showGroup) {
        const int32_t right = lockLeft != INT32_MIN ? lockLeft - 2 : badgeRight;
        const int32_t left = std::max(right - kButton, props.right);
        m_groupBadge->SetPlacement(Intersect(CRectV(left, props.top, left + kButton, props.bottom), a));
        labelRight = std::min(labelRight, left);
    }
    // The inner maximum keeps the label's width at zero when badges or expand leave no room,
    // instead of letting it go negative.
    m_labelRect = CRectV(props.right, props.top, std::max(props.right, labelRight), props.bottom);
    if (m_envelope) m_envelope->SetVisible(m_effect->GetSwitch());
    UpdateButtons();
}

// Must run after each change of the flags it reads. A resize hides all four buttons, and
// OnLButtonUp brings them back.
void CGrobEffectLevel::UpdateButtons()
{
    const bool on = !m_suppressed && !m_resizing && CGrob::GetRect().Width() >= kMinWidth;
    m_props->SetVisible(on && m_showProps);
    m_expand->SetVisible(on && m_showExpand);
    m_groupBadge->SetVisible(on && m_showGroup);
    m_lockBadge->SetVisible(on && m_showLock);
}

// ---- painting ----

void CGrobEffectLevel::Paint(CDrawDC& dc, const CRectV& clip)
{
    const CRectV visible = Intersect(Visible(), clip);
    if (visible.IsEmpty()) return;
    const CRectV& r = CGrob::GetRect();
    if (r.Width() >= kMinWidth) {
        if (COvlBkdCache* backgrounds = OvlBkdCache_Get()) backgrounds->Draw(visible, dc, *this);
        if (COvlLabelCache* labels = OvlLabelCache_Get()) labels->Draw(dc, visible, *this);
        if (m_hovered) {
            // The outline follows the whole box, which may be larger than the visible part, so
            // drawing is clipped first.
            CClipRegion keep(&dc, visible);
            Gdip_DrawRoundRect(dc, r, 1.0f, 0x000000, 10);
        }
    } else {
        CClipRegion keep(&dc, visible);
        // A box too narrow for a background still shows its state: black under the mouse,
        // otherwise the muted or normal top colour.
        const DrawColour frame = m_hovered ? DrawColour(0x000000) : (m_effect->IsMuted() ? m_mutedTop : m_top);
        Gdip_DrawRoundRect(dc, r, 1.0f, frame, 10);
    }
    if (m_resizing && m_snapShown) m_map->DrawSnapMarker(m_snap, dc, r);
    PaintOutline(dc, visible);
}

// ---- mouse ----

int32_t CGrobEffectLevel::EdgeAt(const CPointV& point) const
{
    // Returns 1 for the left edge, 2 for the right and 0 for neither. In a box from 100 to 300, x
    // 100..106 is left and 293 onwards is right. Where the strips overlap in a narrow box, the
    // left one wins.
    const CRectV& r = CGrob::GetRect();
    if (!r.Contains(point.x, point.y)) return 0;
    if (point.x < std::min(r.right, r.left + kEdgeStrip)) return 1;
    if (point.x >= std::max(r.left, r.right - kEdgeStrip)) return 2;
    return 0;
}

void CGrobEffectLevel::ShowCursor(int32_t cursor) const
{
    if (CGrobHostWindow* window = GetWindow()) Win_SetCursor(window->GetWindowId(), GIDX_GetCursor(cursor));
}

void CGrobEffectLevel::OnLButtonDown(CGrobMouseEvent& event)
{
    if (event.shift) {
        event.unhandled = 1;
        return;
    }
    if (m_effect->IsLocked()) return;
    const int32_t edge = m_movable ? EdgeAt(event.clientPoint) : 0;
    if (edge) {
        m_resizing = 1;
        m_leftEdge = edge == 1 ? 1 : 0;
        m_rightEdge = edge == 2 ? 1 : 0;
        m_snapShown = 0;
        ShowCursor(kCursorResize);
        UpdateButtons();
        SetCapture();
        const CRectV& r = CGrob::GetRect();
        CPointV minimum(0, 0), maximum(INT32_MAX, INT32_MAX);
        // Limits scrolling by the fixed opposite edge, taken 10 pixels inside the box; the bound
        // on the other side stays open. The auto-scroll begun here must be ended by OnLButtonUp or
        // the destructor.
        if (m_rightEdge) minimum.x = m_map->EdgeScrollPosition(r.left + kScrollInset);
        else maximum.x = m_map->EdgeScrollPosition(r.right - kScrollInset);
        m_map->BeginAutoScroll(true, minimum, maximum);
        return;
    }
    // A press on an already selected effect leaves the selection alone, so a group drag can start
    // from it. With Ctrl a movable effect joins the selection; without it the others are
    // deselected.
    if (!m_effect->IsSelected()) {
        CSpecLock lock(kSpecLockBoth, m_root);
        if (!event.control) m_root->DeselectAllExcept(m_effect);
        else if (m_movable) m_effect->SetSelected(true);
        CSpecObject* parent = m_effect->GetParent();
        if (parent && parent->IsLane() && !parent->IsSelected()) m_root->SelectOnly(static_cast<CSpecLane*>(parent));
    }
    // An effect that is not movable leaves no press pending, so neither a drag nor a selection on
    // release follows.
    if (m_movable) {
        m_pressPending = 1;
        m_tracking = 0;
        m_dragged = 0;
        m_doubleClicked = 0;
    }
}

void CGrobEffectLevel::SetHovered(bool hovered)
{
    // OnMouseMove calls this on every move; the early return limits host calls and repaints to
    // real changes.
    if (int32_t(hovered) == m_hovered) return;
    m_hovered = hovered ? 1 : 0;
    if (m_host) m_host->OnEffectHover(this, hovered);
    InvalidateAll();
}

CStr CGrobEffectLevel::RangeTooltip() const
{
    // Document times are divided by the rate factor for display: at rate 2, an effect from 10 s to
    // 30 s reads as length 10 s, from 5 s to 15 s. A rate of zero or less leaves the times
    // undivided.
    const float rate = m_root->GetRateFactor();
    auto source = [rate](double t) { return Time_FormatMinSecMs(rate > 0.0f ? t / rate : t); };
    return source(m_effect->GetEnd() - m_effect->GetStart()) + u" : [ " + source(m_effect->GetStart()) + u" -> " +
           source(m_effect->GetEnd()) + u" ]";
}

void CGrobEffectLevel::OnMouseMove(CGrobMouseEvent& event)
{
    SetHovered(true);
    const CPointV& p = event.clientPoint;
    // Tested before the edge strips, since the pointer may be well away from the edge while it is
    // being dragged.
    if (m_resizing) {
        DragEdge(p);
        event.tooltipText = RangeTooltip();
        return;
    }
    if (m_effect->IsLocked()) return;
    if (m_movable && EdgeAt(p)) {
        ShowCursor(kCursorResize);
        event.tooltipText = RangeTooltip();
        return;
    }
    if (m_pressPending && event.left && !event.shift) {
        if (!m_tracking) {
            m_tracking = 1;
            m_pressPoint = p;
            SetCapture();
        }
        // The distance counts from the first move after the press, not from the press itself. Five
        // pixels still make a click, six start a drag.
        if (std::abs(p.x - m_pressPoint.x) > kMoveThreshold || std::abs(p.y - m_pressPoint.y) > kMoveThreshold) {
            m_dragged = 1;
            // The flags are cleared and the capture given up before the group drag begins, so a
            // later release here does not count as a click.
            m_pressPending = 0;
            m_tracking = 0;
            if (GetCapture() == this) ReleaseCapture();
            m_map->BeginGroupDrag(m_effect, event);
        }
        return;
    }
    const float rate = m_root->GetRateFactor();
    const double t = m_map->XToTime(p.x);
    event.tooltipText = Time_FormatMinSecMs(rate > 0.0f ? t / rate : t) + u" : " + m_effect->GetName();
}

void CGrobEffectLevel::DragEdge(const CPointV& point)
{
    const double minimum = m_map->PixelsToDuration(kMinLengthPixels);
    double t = m_map->XToTime(point.x);
    m_snap = CTrackSnapState{};
    m_snap.x = point.x;
    CSpecObject* parent = m_effect->GetParent();
    // Stays null when the effect's parent is not a lane.
    m_snap.lane = parent && parent->IsLane() ? TrackLane_Of(static_cast<CSpecLane*>(parent)) : nullptr;
    m_snapShown = m_map->FindSnapTarget(m_snap) ? 1 : 0;
    if (m_snapShown) t = m_snap.time;
    {
        CSpecLock lock(kSpecLockBoth, m_root);
        double start = m_effect->GetStart(), end = m_effect->GetEnd();
        // The minimum length is applied first and the mix border last, so the border wins. With a
        // minimum of 2 s and an effect from 10 s to 20 s, dragging the left edge to 19 s stops at
        // 18 s.
        if (m_leftEdge) start = std::max(std::min(t, end - minimum), m_root->GetMixStart());
        else end = std::min(std::max(t, start + minimum), m_root->GetMixEnd());
        // The end comes first in this call, then the start.
        m_effect->SetTimeRange(end, start);
    }
    InvalidateAll();
}

void CGrobEffectLevel::OnLButtonUp(CGrobMouseEvent& /*event*/)
{
    if (m_resizing) {
        m_resizing = 0;
        m_snapShown = 0;
        if (GetCapture() == this) ReleaseCapture();
        m_map->EndAutoScroll();
        UpdateButtons();
        InvalidateAll();
    }
    if (m_tracking && GetCapture() == this) ReleaseCapture();
    // Only a plain click gets here: a drag has already cleared m_pressPending. An effect that
    // became locked since the press ends up deselected.
    if (m_pressPending && !m_dragged && !m_doubleClicked) {
        CSpecLock lock(kSpecLockBoth, m_root);
        m_effect->SetSelected(!m_effect->IsLocked());
    }
    m_pressPending = m_tracking = m_dragged = m_doubleClicked = 0;
}

void CGrobEffectLevel::OnLButtonDblClk(CGrobMouseEvent& event)
{
    if (m_effect->IsSelected()) {
        CSpecLock lock(kSpecLockBoth, m_root);
        m_effect->SetSelected(false);
    }
    // Tells the release that follows not to select the effect again.
    m_doubleClicked = 1;
    event.unhandled = 1;
}

void CGrobEffectLevel::OnRButtonUp(CGrobMouseEvent& event)
{
    // The menu is the parent's: the crossfade's for a slot, the view's for a lane effect.
    event.unhandled = 1;
}

void CGrobEffectLevel::OnMouseLeave() { SetHovered(false); }

// ---- buttons ----

void CGrobEffectLevel::OnButtonClick(CGrobButton* button)
{
    // Only the document changes here; icon, z-order and envelope are brought up to date by the
    // switch case of OnSpecEvent.
    if (button == m_expand.get()) {
        CSpecLock lock(kSpecLockBoth, m_root);
        m_effect->SetSwitch(!m_effect->GetSwitch());
        m_effect->MarkChanged();
        return;
    }
    if (button != m_props.get()) return;
    auto* area = m_map ? dynamic_cast<CGrobTrackArea*>(m_map->GetGrob()) : nullptr;
    if (!area) return;
    if (!area->ShowEffectSettings(m_effect, 0)) {
        CStr text;
        text.Format(u"The settings of \"%s\" cannot be opened here.", m_effect->GetName().GetString());
        SetTooltipText(text);
    }
}

// ---- document events ----

void CGrobEffectLevel::OnSpecEvent(const CSpecEvent* event)
{
    if (event->code == kSpecEvtAttach) {
        for (int32_t code : kEffectEvents) m_effect->Subscribe(code, this);
        return;
    }
    // Attach is handled above this test; other events count only when they come from this box's
    // own effect.
    if (event->source != m_effect) return;
    switch (event->code) {
    case kSpecEvtEffectParams: {
        // The replays use the cases below, so first setup and later changes share one path. None
        // of these codes leads back to this case, so the recursion ends after one level.
        for (int32_t code : {kSpecEvtGroup, kSpecEvtLocked, kSpecEvtEffectSwitch}) {
            const CSpecEvent replay{code, m_effect};
            OnSpecEvent(&replay);
        }
        const int32_t prompt = kPromptByType[TypeIndex(m_effect)];
        SetPromptId(prompt);
        if (m_envelope) m_envelope->SetPromptId(prompt);
        auto* area = m_map ? dynamic_cast<CGrobTrackArea*>(m_map->GetGrob()) : nullptr;
        // Without a track area there is nothing to open the settings, so the button is disabled.
        m_props->Enable(area && area->EffectHasSettings(m_effect->GetType()));
        break;
    }
    case kSpecEvtEffectPriority:
    case kSpecEvtEffectMuted:
    case kSpecEvtSelected: InvalidateAll(); break;
    case kSpecEvtEffectSwitch:
        // An expanded effect lies one step above its base, and so above collapsed ones with the
        // same base.
        SetZOrder(m_zBase + (m_effect->GetSwitch() ? 1 : 0));
        if (CGrob::GetRect().Width() >= kMinWidth) Layout();
        InvalidateAll();
        break;
    case kSpecEvtGroup:
        m_showGroup = m_effect->HasGroup() ? 1 : 0;
        // The icon is set before Layout, which places the badge and shortens the label for it.
        if (m_showGroup) m_groupBadge->SetIcon(CPointV(kButton, kButton), kIconGroupBase + m_effect->GetGroup());
        Layout();
        InvalidateAll();
        break;
    case kSpecEvtLocked:
        m_showLock = m_effect->IsLocked() ? 1 : 0;
        Layout();
        InvalidateAll();
        break;
    default: break;
    }
}

}  // namespace velmor
