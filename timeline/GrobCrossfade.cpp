/*
 * Shows and edits the fades at both ends of a timeline item, and the effects inside a crossfade.
 * Layout turns fade lengths into pixel rectangles and keeps one child box for each filled slot;
 * painting, hit tests and the menu work from its results. Drags and menu commands change the
 * document under a lock, and document events lead back to Layout or a repaint. BuildMenu records
 * the clicked effect in m_menuEffect, so it has to run before RunMenuCommand, with the same point.
 */
#include "timeline/GrobCrossfade.h"

#include <algorithm>
#include <cmath>

#include "effects/tables/AudioFxCatalogue.h"
#include "effects/tables/VideoFxCatalogue.h"
#include "effects/tables/VideoTransCatalogue.h"
#include "foundation/TimeValues.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTimeline.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecTrackFx.h"
#include "platform/window/Window.h"
#include "shell/skin/SkinGraphics.h"
#include "timeline/GrobSegment.h"
#include "timeline/GrobTrackArea.h"
#include "timeline/GrobTrackLane.h"
#include "timeline/OvlCache.h"
#include "toolkit/GrobHost.h"
#include "toolkit/PopupMenu.h"
#include "toolkit/draw/ClipRegion.h"
#include "toolkit/draw/GdipShapes.h"

namespace velmor {
namespace {

// The event codes the constructor subscribes to on m_fx.
constexpr int32_t kFxEvents[] = {79, 69, 68, 70};
constexpr int32_t kMinWidth = 20;  // narrower: collapsed, nothing drawn
// Width of the grab strip along the inner edge of an existing fade.
constexpr int32_t kHandleStrip = 3;
// Side of the grab square in the top corner, used where there is no fade yet.
constexpr int32_t kHandleSquare = 8;
// In seconds: a fade this short or shorter counts as none, and edges this close count as touching.
constexpr double kTolerance = 0.0001;
// In seconds, eight hours: the limit for a fade-in's end before other items lower it.
constexpr double kLatestTime = 28800.0;
constexpr int32_t kCursorFadeIn = 30;
constexpr int32_t kCursorFadeOut = 31;
constexpr int32_t kPromptArea = 273;
// The slot z-order base and the band of each slot: slot 2 at the top, the transition in
// the middle, slot 3 at the bottom.
constexpr int32_t kSlotZ = 100;
constexpr int32_t kSlotBand[3] = {1, 0, 2};

CRectV Intersect(CRectV a, const CRectV& b)
{
    if (!a.IntersectWith(b)) return CRectV();
    return a;
}

// Takes dx off the left and right and dy off the top and bottom. A rectangle with nothing left
// becomes empty instead of inverted: 4 pixels wide with dx 2 leaves 0, and the caller skips it.
CRectV Shrink(CRectV r, int32_t dx, int32_t dy)
{
    r = CRectV(r.left + dx, r.top + dy, r.right - dx, r.bottom - dy);
    return r.right > r.left && r.bottom > r.top ? r : CRectV();
}

}  // namespace

// fx and map must not be null, as both are used without a test. The reference taken on fx here is
// given back in the destructor.
CGrobCrossfade::CGrobCrossfade(CGrobSegment* parent, CTrackTimeMap* map, CSpecTimeline* document, CSpecTrackFx* fx,
                               CGrobCrossfadeOwner* owner)
    : CGrob(parent, true), CSpecListener(SpecAffinity::Ui), m_map(map), m_root(document), m_segment(parent),
      m_owner(owner), m_fx(fx)
{
    m_fx->AddRef();
    SetPassUnhandledMouse();
    SetTransparent(true);
    SetPromptId(kPromptArea);
    for (int32_t code : kFxEvents) m_fx->Subscribe(code, this);
}

CGrobCrossfade::~CGrobCrossfade()
{
    // A drag still running has an open auto-scroll on the map, which has to be ended here because
    // no button release will reach this object any more.
    if (m_dragIn || m_dragOut) m_map->EndAutoScroll();
    if (GetCapture() == this) ReleaseCapture();
    {
        // Unsubscribing comes before the boxes and the reference go, since OnSpecEvent uses both.
        // The inner block ends the lock, which was taken on m_fx, before Release can drop the last
        // reference.
        CSpecLock lock(kSpecLockBoth, m_fx);
        m_fx->Unsubscribe(this);
    }
    DeleteSlotGrobs();
    m_fx->Release();
}

CSpecTrack* CGrobCrossfade::Item() const { return m_fx->GetOwner(); }

double CGrobCrossfade::SecondsPerPixel() const { return m_map->PixelsToDuration(1); }

bool CGrobCrossfade::IsCrossfaded() const { return m_fx->IsCrossfadedWithPrevious(); }

// Slots are numbered 1 to 3 while the array starts at 0; any other number gives null.
CGrobEffectLevel* CGrobCrossfade::GetSlotGrob(int32_t slot) const
{
    return slot >= 1 && slot <= 3 ? m_slots[slot - 1] : nullptr;
}

void CGrobCrossfade::DeleteSlotGrob(int32_t index)
{
    // The box clears the effect's pointer to it as it goes.
    delete m_slots[index];
    m_slots[index] = nullptr;
}

void CGrobCrossfade::DeleteSlotGrobs()
{
    for (int32_t i = 0; i < 3; ++i) DeleteSlotGrob(i);
}

// ---- effect host ----

void CGrobCrossfade::OnEffectHover(CGrobEffectLevel* /*grob*/, bool /*hovered*/) { Layout(); }

// The colours depend on the item and not on the box asking: audio colours for an audio item or no
// item, transition colours when the fade has a transition, otherwise video effect colours.
void CGrobCrossfade::GetColours(CGrobEffectLevel* /*grob*/, DrawColour& top, DrawColour& bottom, DrawColour& frame,
                                DrawColour& label)
{
    const CSpecTrack* item = Item();
    int32_t type = kSpecEffectAudio;
    if (item && !item->IsAudio()) type = m_fx->HasTransition() ? kSpecEffectTransition : kSpecEffectVideo;
    top = GIDX_GetColour(kSkinEffectColours[type][0]);
    bottom = GIDX_GetColour(kSkinEffectColours[type][1]);
    frame = GIDX_GetColour(kSkinEffectColours[type][2]);
    label = GIDX_GetColour(kSkinEffectColours[type][3]);
}

// ---- layout ----

void CGrobCrossfade::SetPlacement(const CRectV& rect)
{
    CRectV r = rect;
    // A rectangle 19 pixels wide collapses to width 0 at its left edge, and Paint and both handle
    // tests then turn it down.
    if (r.Width() < kMinWidth) r.right = r.left;
    CGrob::SetPlacement(r);
    Layout();
}

void CGrobCrossfade::SetLayoutEnabled(bool enabled)
{
    if (m_layoutEnabled == int32_t(enabled)) return;
    m_layoutEnabled = enabled ? 1 : 0;
    // Layout does nothing while disabled, so enabling it catches up with what changed in between.
    if (enabled) Layout();
}

// Rebuilds both fade rectangles and the slot boxes from the current state of m_fx, so it can be
// called after any change. At 0.02 seconds per pixel a fade of 1.5 seconds becomes 75 pixels. A
// scale of zero or less gives fades of no width instead of a division by zero.
void CGrobCrossfade::Layout()
{
    if (!m_layoutEnabled) return;
    const CRectV& r = CGrob::GetRect();
    const double s = SecondsPerPixel();
    const auto pixels = [s](double seconds) { return s > 0.0 ? int32_t(std::lround(seconds / s)) : 0; };
    // Each fade is cut off at the item's far edge, so neither rectangle leaves the placement.
    m_fadeInRect = CRectV(r.left, r.top, std::min(r.right, r.left + pixels(m_fx->GetFadeIn())), r.bottom);
    // With the next-fx flag set the fade-out gets no width here, and DrawFades leaves out its
    // curve as well.
    const double fadeOut = m_fx->GetNextFxFlag() ? 0.0 : m_fx->GetFadeOut();
    m_fadeOutRect = CRectV(std::max(r.left, r.right - pixels(fadeOut)), r.top, r.right, r.bottom);
    if (IsCrossfaded()) {
        const int32_t height = m_fadeInRect.Height();
        // Three bands of a quarter of the height share the rest as four gaps. A height of 40 gives
        // bands of 10 and gaps of 2, with tops at 2, 14 and 26; any rounding remainder ends up at
        // the bottom.
        const int32_t band = height / 4;
        const int32_t gap = (height - 3 * band) / 4;
        for (int32_t i = 0; i < 3; ++i) {
            CSpecEffect* effect = m_fx->GetSlot(i + 1);
            // A box is tied to the effect it was made for, so it goes when the slot is empty or
            // holds another effect. A box whose effect is unchanged is kept, and with it the hover
            // state read below.
            if (!effect || (m_slots[i] && m_slots[i]->GetEffect() != effect)) DeleteSlotGrob(i);
            if (!effect) continue;
            if (!m_slots[i])
                m_slots[i] = new CGrobEffectLevel(effect, this, m_map, m_root, kSlotZ, false,
                                                  static_cast<CGrobEffectHost*>(this));
            const int32_t k = kSlotBand[i];
            const int32_t top = m_fadeInRect.top + (k + 1) * gap + k * band;
            // Hovered effects widen to the whole fade; the transition never does.
            const int32_t inset = i == 0 || !m_slots[i]->IsHovered() ? 2 : 0;
            CRectV box(m_fadeInRect.left + inset, top, m_fadeInRect.right - inset, top + band);
            // Insets on a fade narrower than 4 pixels would cross over, so the box gets width 0.
            if (box.right < box.left) box.right = box.left;
            m_slots[i]->SetPlacement(box);
        }
    } else {
        DeleteSlotGrobs();
    }
    InvalidateAll();
}

// ---- painting ----

void CGrobCrossfade::Paint(CDrawDC& dc, const CRectV& clip)
{
    const CRectV& r = CGrob::GetRect();
    if (r.Width() < kMinWidth) return;
    // The item can reach beyond the visible track area, so the map's area limits the drawing as
    // well as the clip.
    const CRectV visible = Intersect(Intersect(r, clip), m_map->GetAreaRect());
    if (visible.IsEmpty()) return;
    {
        // This clip covers only the two frames and ends with the block; the later calls are handed
        // the visible rectangle themselves.
        CClipRegion keep(&dc, visible);
        const DrawColour frame = GIDX_GetColour(kSkinCrossfadeFrame);
        if (m_fadeInRect.Width() > 0) Gdip_DrawRoundRect(dc, m_fadeInRect, 1.0f, frame, 10);
        if (m_fadeOutRect.Width() > 0) Gdip_DrawRoundRect(dc, m_fadeOutRect, 1.0f, frame, 10);
    }
    DrawFades(dc, visible);
    // The edge-trim marks: the linked segment's over the crossfade while it trims.
    CGrobSegment* linked = m_fx->GetPrevious() ? TrackSegment_Of(m_fx->GetPrevious()) : nullptr;
    if (linked && linked->IsTrimming() && !m_fadeInRect.IsEmpty())
        linked->DrawTrimIndicator(dc, Intersect(m_fadeInRect, visible));
    else
        m_segment->DrawTrimIndicator(dc, visible);
}

// Draws the fade curves through the shared cache, passing 0 for a plain fade-in, 1 for a fade-out
// and 2 for the fade-in of a crossfade. Without a cache there are no curves.
void CGrobCrossfade::DrawFades(CDrawDC& dc, const CRectV& clip)
{
    CCXOvlCache* cache = CXOvlCache_Get();
    if (!cache) return;
    const CRectV& r = CGrob::GetRect();
    const double s = SecondsPerPixel();
    // Written as a negation so that NaN is turned away along with zero and negative scales.
    if (!(s > 0.0)) return;
    const bool crossfaded = IsCrossfaded();
    // A crossfade with a transition shows the transition's box in place of the curve.
    if (m_fx->GetFadeIn() > kTolerance && (!crossfaded || !m_fx->HasTransition())) {
        // Uses the fade's full length, whereas m_fadeInRect stops at the item's right edge; the
        // clip passed along limits what shows.
        const CRectV fade = Shrink(CRectV(r.left, r.top, r.left + int32_t(std::lround(m_fx->GetFadeIn() / s)), r.bottom), 2, 3);
        if (!fade.IsEmpty()) cache->Draw(dc, fade, clip, crossfaded ? 2 : 0, m_fx->GetFadeInShape(), s);
    }
    if (m_fx->GetFadeOut() > kTolerance && !m_fx->GetNextFxFlag()) {
        const CRectV fade = Shrink(m_fadeOutRect, 2, 3);
        if (!fade.IsEmpty()) cache->Draw(dc, fade, clip, 1, m_fx->GetFadeOutShape(), s);
    }
}

// ---- handles and mouse ----

bool CGrobCrossfade::HitFadeInHandle(const CPointV& p) const
{
    const CRectV& r = CGrob::GetRect();
    if (r.Width() < kMinWidth) return false;
    // An existing fade is grabbed at its inner edge over the full height: starting at 100 and 75
    // pixels wide, it has its strip from 172 to 175. Without a fade, the square in the top left
    // corner starts one.
    if (m_fx->GetFadeIn() > kTolerance && m_fadeInRect.Width() > 0)
        return CRectV(m_fadeInRect.right - kHandleStrip, r.top, m_fadeInRect.right, r.bottom).Contains(p.x, p.y);
    return CRectV(r.left, r.top, r.left + kHandleSquare, r.top + kHandleSquare).Contains(p.x, p.y);
}

bool CGrobCrossfade::HitFadeOutHandle(const CPointV& p) const
{
    const CRectV& r = CGrob::GetRect();
    if (r.Width() < kMinWidth) return false;
    // Mirrors the fade-in test. When Layout has given the fade-out no width because of the next-fx
    // flag, the corner square is tested even though the length is above the tolerance.
    if (m_fx->GetFadeOut() > kTolerance && m_fadeOutRect.Width() > 0)
        return CRectV(m_fadeOutRect.left, r.top, m_fadeOutRect.left + kHandleStrip, r.bottom).Contains(p.x, p.y);
    return CRectV(r.right - kHandleSquare, r.top, r.right, r.top + kHandleSquare).Contains(p.x, p.y);
}

void CGrobCrossfade::ShowCursor(int32_t cursor) const
{
    if (CGrobHostWindow* window = GetWindow()) Win_SetCursor(window->GetWindowId(), GIDX_GetCursor(cursor));
}

// Starts a fade drag, or hands the press to the linked segment as an edge trim. The limits for the
// drag are worked out once here and used by OnMouseMove. A press on no handle, on a locked item or
// without a lane is marked unhandled.
void CGrobCrossfade::OnLButtonDown(CGrobMouseEvent& event)
{
    CSpecTrack* item = Item();
    CSpecLane* lane = m_segment->GetLane() ? m_segment->GetLane()->GetLane() : nullptr;
    if (!item || !lane || item->IsLocked()) {
        event.unhandled = 1;
        return;
    }
    const CPointV& p = event.clientPoint;
    if (HitFadeInHandle(p)) {
        CSpecTrack* linked = m_fx->GetPrevious();
        // An item that ends no later than the linked one skips this and drags its own fade-in.
        if (IsCrossfaded() && linked && item->GetEnd() > linked->GetEnd()) {
            // The crossfade's inner edge is the linked item's end: trim that instead.
            if (CGrobSegment* segment = TrackSegment_Of(linked)) segment->BeginEdgeTrim(1);
            return;
        }
        // The fade-in may not run into an overlapping item that starts at or after this one. With
        // this item at 10 to 20 and another at 15 to 25, the limit is 15. One at 8 to 12 starts
        // earlier and does not count.
        m_highestEnd = kLatestTime;
        {
            // The lane is locked only while its items are read; the lock is gone before scrolling
            // and capture begin.
            CSpecLock lock(lane->GetLaneType(), lane);
            for (int32_t i = 0; i < lane->GetItemCount(); ++i) {
                const CSpecTrack* other = lane->GetItemAt(i);
                if (!other || other == item) continue;
                const bool overlaps = other->GetStart() < item->GetEnd() && other->GetEnd() > item->GetStart();
                if (overlaps && other->GetStart() >= item->GetStart() - kTolerance)
                    m_highestEnd = std::min(m_highestEnd, other->GetStart());
            }
        }
        // Each drag flag goes with one open auto-scroll; OnLButtonUp ends both, or the destructor
        // if the release does not come.
        m_dragIn = 1;
        m_map->BeginAutoScroll(true, CPointV(0, 0), CPointV(INT32_MAX, INT32_MAX));
        ShowCursor(kCursorFadeIn);
        SetCapture();
        return;
    }
    if (HitFadeOutHandle(p)) {
        // The fade-out may not start before the end of an overlapping item that begins at or after
        // this one: with this item at 10 to 20 and another at 12 to 15, the limit is 15. An item
        // starting within the tolerance of this one's end merely touches it and is left out.
        m_lowestStart = 0.0;
        {
            CSpecLock lock(lane->GetLaneType(), lane);
            for (int32_t i = 0; i < lane->GetItemCount(); ++i) {
                const CSpecTrack* other = lane->GetItemAt(i);
                if (!other || other == item) continue;
                const bool overlaps = other->GetStart() < item->GetEnd() && other->GetEnd() > item->GetStart();
                if (overlaps && other->GetStart() >= item->GetStart() - kTolerance &&
                    std::fabs(other->GetStart() - item->GetEnd()) > kTolerance)
                    m_lowestStart = std::max(m_lowestStart, other->GetEnd());
            }
        }
        m_dragOut = 1;
        m_map->BeginAutoScroll(true, CPointV(0, 0), CPointV(INT32_MAX, INT32_MAX));
        ShowCursor(kCursorFadeOut);
        SetCapture();
        return;
    }
    event.unhandled = 1;
}

void CGrobCrossfade::OnMouseMove(CGrobMouseEvent& event)
{
    const CRectV& r = CGrob::GetRect();
    // Keeps a drag inside the item. The inner max covers a collapsed rectangle, where right - 1
    // would lie below left and clamp needs its bounds in order.
    const int32_t x = std::clamp(event.clientPoint.x, r.left, std::max(r.left, r.right - 1));
    const CPointV p(x, event.clientPoint.y);
    CSpecTrack* item = Item();
    if (!item) {
        event.unhandled = 1;
        return;
    }
    const double t = m_map->XToTime(x);
    if (m_dragIn) {
        CSpecLock lock(kSpecLockBoth, m_root);
        // The length runs from the item's start to the pointer or the limit, whichever is earlier:
        // start 10, pointer at 16 and limit 15 give 5 seconds.
        m_fx->SetFadeIn(std::min(t, m_highestEnd) - item->GetStart());
    } else if (m_dragOut) {
        CSpecLock lock(kSpecLockBoth, m_root);
        // Measured back from the item's end: end 20, pointer at 12 and limit 15 give 5 seconds.
        m_fx->SetFadeOut(item->GetEnd() - std::max(t, m_lowestStart));
    } else if (!item->IsLocked() && HitFadeInHandle(p)) {
        ShowCursor(kCursorFadeIn);
    } else if (!item->IsLocked() && HitFadeOutHandle(p)) {
        ShowCursor(kCursorFadeOut);
    } else {
        event.unhandled = 1;
        // Outside both fades the prompt comes from the parent; inside one, this object's own
        // prompt is used.
        if (!m_fadeInRect.Contains(p.x, p.y) && !m_fadeOutRect.Contains(p.x, p.y)) SetPromptFromParent(true);
        else SetPromptFromParent(false);
        return;
    }
    // Runs after the lock is released and before the tooltip, so the rectangles already match the
    // new length.
    if (m_dragIn || m_dragOut) Layout();
    // Only a drag or a handle under the pointer gets this far, so whatever is not the fade-in is
    // the fade-out. A running fade-out drag keeps its text even over the other handle.
    const bool in = m_dragIn || (!m_dragOut && HitFadeInHandle(p));
    event.tooltipText = (in ? CStr(u"Fade in of : ") : CStr(u"Fade out of : ")) +
                        Time_FormatMinSecMs(in ? m_fx->GetFadeIn() : m_fx->GetFadeOut());
}

void CGrobCrossfade::OnLButtonUp(CGrobMouseEvent& event)
{
    if (!m_dragIn && !m_dragOut) {
        event.unhandled = 1;
        return;
    }
    // The moves have already written the length to the document, so the release only ends the
    // drag.
    m_dragIn = m_dragOut = 0;
    m_map->EndAutoScroll();
    if (GetCapture() == this) ReleaseCapture();
    InvalidateAll();
}

void CGrobCrossfade::OnMouseLeave()
{
    if (m_owner) m_owner->OnCrossfadeLeave();
}

void CGrobCrossfade::OnRButtonUp(CGrobMouseEvent& event)
{
    CGrobHostWindow* window = GetWindow();
    if (!window) {
        event.unhandled = 1;
        return;
    }
    CPopupMenu menu;
    BuildMenu(menu, event.clientPoint);
    // With nothing to offer, the click is marked unhandled and no empty menu opens.
    if (menu.GetItemCount() == 0) {
        event.unhandled = 1;
        return;
    }
    // The command gets the point the menu was built for, so both decide alike between fade-in and
    // fade-out.
    if (const int32_t command = menu.TrackFor(this, event.screenPoint)) RunMenuCommand(command, event.clientPoint);
}

// ---- the context menu ----

CSpecEffect* CGrobCrossfade::SlotEffectAt(const CPointV& point) const
{
    // A point in a gap or over an empty slot gives null, and the menu then has no commands for an
    // existing effect.
    for (int32_t slot : {2, 3, 1}) {
        CGrobEffectLevel* grob = m_slots[slot - 1];
        if (grob && grob->GetRect().Contains(point.x, point.y)) return grob->GetEffect();
    }
    return nullptr;
}

// Picks the slot for a newly chosen effect: that of the clicked effect if it is 2 or 3, otherwise
// by height. With a rectangle from 0 to 40, y 19 gives slot 2 and y 20 gives slot 3, in line with
// the bands in Layout. Slot 1 is left to transitions.
int32_t CGrobCrossfade::TargetSlot(const CPointV& point) const
{
    if (m_menuEffect) {
        const int32_t slot = m_fx->GetEffectSlot(m_menuEffect);
        if (slot >= 2) return slot;
    }
    const CRectV& r = CGrob::GetRect();
    return point.y < (r.top + r.bottom) / 2 ? 2 : 3;
}

void CGrobCrossfade::BuildMenu(CPopupMenu& menu, const CPointV& point)
{
    CSpecTrack* item = Item();
    if (!item) return;
    const bool crossfaded = IsCrossfaded();
    const bool inFadeIn = m_fadeInRect.Contains(point.x, point.y);
    const bool inFadeOut = m_fadeOutRect.Contains(point.x, point.y);
    // Drops the effect of an earlier menu, which Properties, Remove and Mute would otherwise act
    // on.
    m_menuEffect = nullptr;
    if (crossfaded) {
        if (inFadeIn) {
            menu.AppendItem(kCxCmdRemoveCrossfade, u"Remove Crossfade");
            m_menuEffect = SlotEffectAt(point);
        }
    } else if (m_fx->GetPrevious()) {
        menu.AppendItem(kCxCmdCrossfade, u"Crossfade");
    }
    if (inFadeOut || (inFadeIn && !m_fx->HasTransition())) {
        if (auto shapes = menu.AppendSubMenu(kCxCmdFadeType, u"Fade Type")) {
            // Where the two fades overlap, the fade-in wins, as it does in RunMenuCommand.
            const int32_t current = inFadeIn ? m_fx->GetFadeInShape() : m_fx->GetFadeOutShape();
            for (const CrossfadeShape& s : kCrossfadeShapes) {
                shapes->AppendItem(s.command, s.text);
                if (s.shape == current) shapes->CheckItem(s.command, true);
            }
        }
    }
    if (crossfaded && inFadeIn) {
        const bool clickedTransition = m_menuEffect && m_menuEffect->GetType() == kSpecEffectTransition;
        const bool clickedEffect = m_menuEffect && !clickedTransition;
        if (item->IsAudio()) {
            if (auto sub = menu.AppendSubMenu(kCxCmdInsertAudioEffect, u"Insert Effect")) {
                // A row's command is the base plus its index, so the count is capped to keep audio
                // commands below the first video effect command.
                const int32_t count = std::min(AudioFX_GetCount(), kCxCmdVideoEffectBase - kCxCmdAudioEffectBase);
                for (int32_t i = 0; i < count; ++i)
                    if (const AudioFxRow* row = AudioFX_GetRow(i)) sub->AppendItem(kCxCmdAudioEffectBase + i, row->name.GetString());
            }
        } else {
            // A click on an existing box narrows the choice: over a transition no effects are
            // offered, and over an effect no transitions.
            if (!clickedTransition) {
                if (auto sub = menu.AppendSubMenu(kCxCmdInsertVideoEffect, u"Insert Effect")) {
                    const int32_t count = std::min(VideoFX_GetCount(), kCxVideoEffectCount);
                    for (int32_t i = 0; i < count; ++i)
                        if (const VideoFxRow* row = VideoFX_GetRow(i)) sub->AppendItem(kCxCmdVideoEffectBase + i, row->name);
                }
            }
            if (!clickedEffect) {
                if (auto sub = menu.AppendSubMenu(kCxCmdInsertTransition, u"Insert Transition")) {
                    const int32_t count = std::min(VideoTrans_GetCount(), kCxTransitionCount);
                    for (int32_t i = 0; i < count; ++i) {
                        // Unavailable rows are skipped but still use up their index, so a command
                        // minus its base remains the catalogue index.
                        const VideoTransRow* row = VideoTrans_IsRowAvailable(i) ? VideoTrans_GetRow(i) : nullptr;
                        if (row) sub->AppendItem(kCxCmdTransitionBase + i, row->name);
                    }
                }
            }
        }
        if (m_menuEffect) {
            menu.AppendItem(kCxCmdProperties, clickedTransition ? u"Transition Properties" : u"Effect Properties");
            menu.AppendItem(kCxCmdRemove, clickedTransition ? u"Remove Transition" : u"Remove Effect");
            menu.AppendItem(kCxCmdMute, clickedTransition ? u"Mute Transition" : u"Mute Effect");
            menu.CheckItem(kCxCmdMute, m_menuEffect->IsMuted());
        }
    }
}

// Carries out a command from BuildMenu on the fade at the point. Returns 0 for the commands it
// knows, even when there was nothing to change, and hands back an unknown command unchanged.
int32_t CGrobCrossfade::RunMenuCommand(int32_t command, const CPointV& point)
{
    if (command == 0) return 0;
    const bool inFadeIn = m_fadeInRect.Contains(point.x, point.y);
    for (const CrossfadeShape& s : kCrossfadeShapes) {
        if (s.command != command) continue;
        CSpecLock lock(kSpecLockBoth, m_root);
        if (inFadeIn) {
            m_fx->SetFadeShape(s.shape);
        } else if (m_fx->GetFadeOutShape() != s.shape) {
            m_fx->SetFadeOutShape(s.shape);
        }
        return 0;
    }
    // A catalogue shorter than its command range is never read past its end.
    if (command >= kCxCmdAudioEffectBase && command < kCxCmdVideoEffectBase) {
        const AudioFxRow* row = AudioFX_GetRow(command - kCxCmdAudioEffectBase);
        // The row found by index is looked up again by name, and the class id applied is that of
        // the second lookup. If either fails, nothing changes.
        if (row) row = AudioFX_FindByName(row->name.GetString());
        if (!row) return 0;
        CSpecLock lock(kSpecLockBoth, m_root);
        m_fx->ApplyCatalogueEffect(TargetSlot(point), row->clsid);
        return 0;
    }
    if (command >= kCxCmdVideoEffectBase && command < kCxCmdVideoEffectBase + kCxVideoEffectCount) {
        const VideoFxRow* row = VideoFX_GetRow(command - kCxCmdVideoEffectBase);
        if (row) row = VideoFX_FindByName(row->name);
        if (!row) return 0;
        CSpecLock lock(kSpecLockBoth, m_root);
        m_fx->ApplyCatalogueEffect(TargetSlot(point), row->clsid);
        return 0;
    }
    if (command >= kCxCmdTransitionBase && command < kCxCmdTransitionBase + kCxTransitionCount) {
        CStr name;
        const VideoTransRow* row =
            VideoTrans_GetNameByIndex(command - kCxCmdTransitionBase, name) ? VideoTrans_FindByName(name.GetString()) : nullptr;
        if (!row) return 0;
        CSpecLock lock(kSpecLockBoth, m_root);
        // Transitions go to slot 1 wherever the click was.
        m_fx->ApplyCatalogueEffect(1, row->clsid);
        return 0;
    }
    switch (command) {
    case kCxCmdProperties:
        if (m_menuEffect) {
            // Settings are shown only when the map's grob is a track area; with any other grob the
            // command has no effect.
            if (auto* area = dynamic_cast<CGrobTrackArea*>(m_map->GetGrob())) area->ShowEffectSettings(m_menuEffect, 0);
        }
        return 0;
    case kCxCmdRemove:
        // Tests that the effect still belongs to m_fx before removing it. The member is cleared
        // first and a local copy carries the pointer, so no reference to a removed effect stays
        // behind.
        if (m_menuEffect && m_fx->HasEffect(m_menuEffect)) {
            CSpecEffect* effect = m_menuEffect;
            m_menuEffect = nullptr;
            CSpecLock lock(kSpecLockBoth, m_root);
            m_fx->RemoveEffect(effect);
        }
        return 0;
    case kCxCmdMute:
        if (m_menuEffect) {
            CSpecLock lock(kSpecLockBoth, m_root);
            m_menuEffect->SetMuted(!m_menuEffect->IsMuted());
        }
        return 0;
    case kCxCmdCrossfade:
    case kCxCmdRemoveCrossfade: {
        CSpecLock lock(kSpecLockBoth, m_root);
        // Both commands use this one call: 1 for Crossfade, 0 for Remove Crossfade.
        m_fx->RemoveCrossfade(command == kCxCmdCrossfade ? 1 : 0);
        return 0;
    }
    default: return command;
    }
}

// ---- document events ----

void CGrobCrossfade::OnSpecEvent(const CSpecEvent* event)
{
    switch (event->code) {
    case kSpecEvtTrackFx:
        if (event->source == m_fx) Layout();
        break;
    case kSpecEvtEffectParams:
        // IsEffect is tested before the cast, because the source of an event can be another kind
        // of object.
        if (event->source && event->source->IsEffect() && m_fx->HasEffect(static_cast<const CSpecEffect*>(event->source)))
            InvalidateAll();
        break;
    // The box holds a pointer to its effect, so it is deleted on this event, and m_menuEffect is
    // cleared if it names the same effect.
    case kSpecEvtEffectRemoved:
        for (int32_t i = 0; i < 3; ++i) {
            if (m_slots[i] && m_slots[i]->GetEffect() == event->source) {
                if (m_menuEffect == event->source) m_menuEffect = nullptr;
                DeleteSlotGrob(i);
                InvalidateAll();
            }
        }
        break;
    case kSpecEvtEffectRange:
        // Only the effect in slot 1 matters here. The test for a source keeps an event without one
        // from matching an empty slot.
        if (event->source && event->source == m_fx->GetSlot(1)) Layout();
        break;
    default: break;
    }
}

}  // namespace velmor
