/*
 * Shows one lane of the timeline and keeps its child grobs for items, effects and the three
 * envelopes in step with the lane model. The constructor ties the grob to the lane through a view
 * slot and then subscribes to lane events. Those events either change a child at once or raise a
 * flag that OnTick works off, so a batch of changes costs one pass. Segment grobs exist just for
 * items worth drawing: PlaceSegments makes and destroys them as the lane or the visible time
 * window changes. Walks over the lane's items and effects hold a CSpecLock.
 */
#include "timeline/GrobTrackLane.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "foundation/TimeValues.h"
#include "foundation/GrowArray.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTimeline.h"
#include "mixdoc/SpecTrack.h"
#include "platform/draw/DrawObjects.h"
#include "shell/skin/SkinGraphics.h"
#include "timeline/GrobEffectLevel.h"
#include "timeline/GrobSegment.h"
#include "timeline/TrackSkin.h"
#include "timeline/TrackTimeMap.h"
#include "toolkit/draw/DrawBasics.h"

namespace velmor {
namespace {

constexpr int32_t kLaneEvents[] = {31, 42, 53, 52, 68, 71, 73, 56, 70, 69, 78, 76, 77, 75, 39};
constexpr int32_t kHintHeight = 16;
constexpr int32_t kEffectInset = 4;
constexpr int32_t kEffectBoxHeight = 20;
constexpr int32_t kRows = 5;
// Help prompts: the mix view's, and the clip view's in the clip editor.
constexpr int32_t kPromptMixView = 86;
constexpr int32_t kPromptClipView = 72;
// The three envelopes by kEnvPan, kEnvVolume, kEnvBrightness: z order, help prompt, line
// colour, node and hot-node images.
struct EnvelopeLook {
    int32_t z, prompt, colour, node, hotNode;
};
// Row order must match the pan, volume, video order of the envelope arrays in the constructor and
// in EnvelopeIndex, because one index serves them all.
constexpr EnvelopeLook kEnvelopeLooks[3] = {
    {1001, 122, 136, 34, 35},
    {1003, 123, 137, 32, 33},
    {1002, 124, 138, 36, 37},
};

// Clamping the count covers both an snprintf error (negative) and a truncated result (larger than
// the buffer), so at most 63 characters are read. Widening goes char by char and therefore suits
// ASCII text.
CStr Format(const char* format, double value)
{
    char text[64];
    const int n = std::snprintf(text, sizeof text, format, value);
    std::u16string wide(text, text + std::clamp(n, 0, int(sizeof text) - 1));
    return CStr(wide.c_str());
}

}  // namespace

// Gives null for a null lane, for a lane without a view element and for one whose view element is
// of another kind.
CGrobTrackLane* TrackLane_Of(CSpecLane* lane)
{
    auto* slot = lane ? dynamic_cast<CTrackViewSlot*>(lane->GetViewElement()) : nullptr;
    return slot ? dynamic_cast<CGrobTrackLane*>(slot->GetGrob()) : nullptr;
}

CGrobTrackLane::CGrobTrackLane(CGrob* area, CTrackTimeMap* map, CSpecTimeline* document, CSpecLane* lane)
    : CGrobTimelineItem(area, document, lane), CSpecListener(SpecAffinity::Ui), m_document(document), m_map(map), m_lane(lane), m_slot(this)
{
    SetPassUnhandledMouse();
    SetPromptId(m_document->IsMix() ? kPromptMixView : kPromptClipView);
    m_lane->SetViewElement(&m_slot);
    CSpecEnvelope* envelopes[3] = {m_lane->GetPanEnvelope(), m_lane->GetVolumeEnvelope(), m_lane->GetVideoEnvelope()};
    for (int32_t i = 0; i < 3; ++i) {
        if (!envelopes[i]) continue;
        // The grob may call back into GetDrawInfo from its constructor, before m_envelopes[i] is
        // set, so nothing on that path may rely on this array.
        m_envelopes[i] = std::make_unique<CGrobEnvelope>(envelopes[i], this, m_map, m_document,
                                                         static_cast<CGrobEnvelopeOwner*>(this), false);
        envelopes[i]->SetViewElement(m_envelopes[i]->GetViewSlot());
        m_envelopes[i]->SetZOrder(kEnvelopeLooks[i].z);
        m_envelopes[i]->SetPromptId(kEnvelopeLooks[i].prompt);
        ShowEnvelope(i);
    }
    // Subscribing comes last, so that an event finds the slot and the envelope grobs in place.
    for (int32_t code : kLaneEvents) m_lane->Subscribe(code, this);
}

// The children go first, while the lane and this grob are still whole. The lane must outlive this
// grob, since it is locked and unsubscribed from here.
CGrobTrackLane::~CGrobTrackLane()
{
    m_slot.SetClosing();
    m_effects.clear();
    m_segments.clear();
    for (auto& envelope : m_envelopes) envelope.reset();
    // The lane's sections wait out a delivery in progress on another thread.
    CSpecLock lock(m_lane->GetLaneType(), m_lane);
    m_lane->Unsubscribe(this);
    // Cleared only while it is still ours, so a view element set by someone else in the meantime
    // stays.
    if (m_lane->GetViewElement() == &m_slot) m_lane->SetViewElement(nullptr);
}

// Pan runs from 0 to 100 with 50 as the centre, and the distance from the centre is doubled into a
// percentage: 75 gives 50.0% Right, 25 gives 50.0% Left. An unknown index gives an empty text.
CStr CGrobTrackLane::FormatEnvelopeValue(int32_t envelope, float level)
{
    const double v = level;
    switch (envelope) {
    case kEnvPan:
        if (v > 50.0) return Format("Pan: %0.1f%% Right", (v - 50.0) * 2.0);
        if (v < 50.0) return Format("Pan: %0.1f%% Left", 100.0 - v * 2.0);
        return CStr(u"Pan: Centered");
    case kEnvVolume: return Format("Volume: %0.1f%%", v);
    case kEnvBrightness: return Format("Intensity: %0.1f%%", v);
    default: return CStr();
    }
}

// Rows count from 1 at the bottom to 5 at the top; taken[0] is unused. In a lane from 0 to 108 a
// row is 20 high, so y = 50 gives 5 - 46 / 20 = 3. If row 3 is taken, the nearest free row wins,
// and of 2 and 4 at equal distance the lower number does. With all rows taken the pointed row is
// returned and effects share it.
int32_t CGrobTrackLane::ChooseRow(int32_t laneTop, int32_t laneBottom, int32_t y, const bool taken[6])
{
    // At least 1, so that a very low lane does not divide by zero.
    const int32_t h = std::max(1, (laneBottom - laneTop - 2 * kEffectInset) / kRows);
    const int32_t r = std::clamp(kRows - std::max(0, y - (laneTop + kEffectInset)) / h, 1, kRows);
    if (!taken[r]) return r;
    int32_t best = r, bestDistance = kRows + 1;
    for (int32_t row = 1; row <= kRows; ++row) {
        if (taken[row]) continue;
        const int32_t distance = std::abs(row - r);
        if (distance < bestDistance) {
            best = row;
            bestDistance = distance;
        }
    }
    return best;
}

void CGrobTrackLane::ChoosePriority(CSpecEffect* effect, const CPointV& point)
{
    if (!effect) return;
    CSpecLock lock(m_lane->GetLaneType(), m_lane);
    bool taken[kRows + 1] = {};
    CGrowArray<CSpecEffect*> others;
    m_lane->GetEffectsInRange(others, effect->GetStart(), effect->GetEnd());
    for (CSpecEffect* other : others) {
        const int32_t row = other->GetPriority();
        // The effect's own row does not count as taken, so it can stay where it is. The range
        // check also keeps the index inside the array.
        if (other != effect && row >= 1 && row <= kRows) taken[row] = true;
    }
    const CRectV& r = CGrob::GetRect();
    effect->SetPriority(ChooseRow(r.top, r.bottom, point.y, taken));
}

void CGrobTrackLane::GetSegmentColours(ControlColours& out, bool dim) const
{
    // The lane model keeps no colour style of its own: lanes take the skin's eight
    // control styles in turn, so neighbouring lanes stay apart.
    const int32_t index = m_document ? m_document->GetLaneIndex(m_lane) : 0;
    // Styles run from 1 to 8: lane 0 takes 1, lane 7 takes 8 and lane 8 takes 1 again. A negative
    // index counts as lane 0. A muted lane is dimmed whatever the caller asks.
    GIDX_GetControlColours(out, std::max(index, 0) % 8 + 1, dim || m_lane->GetMute() != 0);
}

// Inverse of ChooseRow: in a lane from 0 to 108, priority 3 gives a bottom of 4 + 2 * 20 + 20 =
// 64, so the box spans 44 to 64. Rows higher than 20 centre the box; in lower rows boxes overlap,
// and the final limits keep them inside the lane.
CRectV CGrobTrackLane::EffectBox(const CRectV& lane, int32_t x1, int32_t x2, int32_t priority, bool fullHeight)
{
    if (fullHeight) return CRectV(x1, lane.top + kEffectInset, x2, lane.bottom - kEffectInset);
    const int32_t row = (lane.Height() - 2 * kEffectInset) / kRows;
    int32_t bottom = lane.top + kEffectInset + (kRows - priority) * row + kEffectBoxHeight;
    if (row > kEffectBoxHeight) bottom += (row - kEffectBoxHeight) / 2;
    bottom = std::min(bottom, lane.bottom);
    return CRectV(x1, std::max(bottom - kEffectBoxHeight, lane.top), x2, bottom);
}

// The base class stores the rectangle first, because the placing steps read it back through
// GetRect. The notification goes out last, when the children are already in position.
void CGrobTrackLane::SetPlacement(const CRectV& rect)
{
    CGrobTimelineItem::SetPlacement(rect);
    m_slot.Store(rect);
    for (auto& envelope : m_envelopes)
        if (envelope) envelope->SetPlacement(rect);
    PlaceSegments();
    PlaceEffects();
    m_lane->Notify(kViewEvtLanePlaced);
}

CRectV CGrobTrackLane::SegmentRect(const CSpecTrack* item) const
{
    const CRectV& lane = CGrob::GetRect();
    return CRectV(m_map->TimeToX(item->GetStart(), kTimeToXDown), lane.top + 1,
                  m_map->TimeToX(item->GetEnd(), kTimeToXUp), lane.bottom - 2);
}

// Brings the segment grobs in line with the lane's items: a grob is made when its item first
// qualifies and destroyed when it no longer does. A lane wholly outside the area keeps none.
void CGrobTrackLane::PlaceSegments()
{
    CRectV window = m_map->GetAreaRect();
    const bool empty = !window.IntersectWith(CGrob::GetRect());
    const double tLeft = empty ? 0.0 : m_map->XToTime(window.left);
    const double tRight = empty ? 0.0 : m_map->XToTime(window.right);
    CSpecLock lock(m_lane->GetLaneType(), m_lane);
    m_lane->UpdateEndTime();
    int32_t previousX1 = INT32_MIN;
    bool anyPlaced = false;
    for (int32_t i = 0; i < m_lane->GetItemCount(); ++i) {
        CSpecTrack* item = m_lane->GetItemAt(i);
        if (!item) continue;
        auto it = m_segments.find(item);
        // A segment being dragged passes the time test even outside the window, so scrolling does
        // not by itself destroy the grob under the pointer.
        const bool dragged = it != m_segments.end() && it->second->IsInDrag();
        const bool shown = !empty && ((item->GetStart() < tRight && item->GetEnd() > tLeft) || dragged);
        if (shown) {
            const CRectV r = SegmentRect(item);
            // Of narrow items sharing a column only the first is drawn.
            if (!anyPlaced || r.left > previousX1 || r.right - r.left > 7) {
                if (it == m_segments.end())
                    it = m_segments.emplace(item, std::make_unique<CGrobSegment>(this, m_map, m_document, item, this)).first;
                it->second->SetPlacement(r);
                previousX1 = r.left;
                anyPlaced = true;
                continue;
            }
        }
        if (it != m_segments.end()) m_segments.erase(it);
    }
    // Items that left the lane without their removal reaching us yet.
    if (m_segments.size() > size_t(m_lane->GetItemCount()))
        std::erase_if(m_segments, [this](const auto& entry) { return m_lane->GetItemPosition(entry.first) < 0; });
    // New grobs have no z order yet; the next tick assigns it.
    m_reorder = 1;
}

void CGrobTrackLane::DeleteSegment(CSpecTrack* item)
{
    auto it = m_segments.find(item);
    if (it == m_segments.end()) return;
    m_segments.erase(it);
}

// The lookup by time knows only x, so the rectangle check also rules out points above or below the
// segment. An item without a grob gives null.
CGrobSegment* CGrobTrackLane::SegmentAt(const CPointV& point)
{
    const double t = m_map->XToTime(point.x);
    CSpecTrack* item = nullptr;
    {
        CSpecLock lock(m_lane->GetLaneType(), m_lane);
        item = m_lane->FindItemAt(t);
    }
    CGrobSegment* segment = item ? TrackSegment_Of(item) : nullptr;
    return segment && segment->CGrob::GetRect().Contains(point.x, point.y) ? segment : nullptr;
}

// The caller holds the lane lock. Items rank by start, then length; the address breaks remaining
// ties, so identical items keep their order from one call to the next.
void CGrobTrackLane::ReorderSegments()
{
    CRectV window = m_map->GetAreaRect();
    if (!window.IntersectWith(CGrob::GetRect())) return;
    std::vector<CSpecTrack*> items;
    items.reserve(m_segments.size());
    for (const auto& entry : m_segments) items.push_back(entry.first);
    std::sort(items.begin(), items.end(), [](const CSpecTrack* a, const CSpecTrack* b) {
        if (a->GetStart() != b->GetStart()) return a->GetStart() < b->GetStart();
        if (a->GetLength() != b->GetLength()) return a->GetLength() < b->GetLength();
        return a < b;
    });
    // Numbers from 10 upwards stay below the envelopes' 1001 to 1003 for up to 991 segments.
    int32_t z = 10;
    for (CSpecTrack* item : items) m_segments[item]->SetZOrder(z++);
}

void CGrobTrackLane::OnTick(const CGrobTickInfo& tick)
{
    CGrobTimelineItem::OnTick(tick);
    if (m_placePending) {
        // Flags are cleared before the work, so a request raised during it survives. Placing runs
        // first because it sets m_reorder, which is then served in the same tick.
        m_placePending = 0;
        PlaceSegments();
    }
    if (!m_reorder) return;
    m_reorder = 0;
    CSpecLock lock(m_lane->GetLaneType(), m_lane);
    ReorderSegments();
}

void CGrobTrackLane::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV r = clip;
    if (!r.IntersectWith(CGrob::GetRect())) return;
    Draw_FillRect(GIDX_GetColour(kSkinLaneBackground), dc, r);
    if (m_lane->GetItemCount() == 0) PaintHint(dc);
    PaintOutline(dc, r);
}

void CGrobTrackLane::PaintHint(CDrawDC& dc)
{

    DrawFontSpec spec;
    spec.height = -kHintHeight;
    spec.weight = 700;
    spec.charSet = 0;
    spec.quality = kFontQualityClearType;
    // Six characters: the five letters and the terminating zero.
    std::char_traits<char16_t>::copy(spec.face, u"Arial", 6);
    DrawFont* font = DrawFont_Create(spec);
    if (!font) return;
    dc.Save();
    dc.SelectObject(font);
    dc.SetBkMode(kBkTransparent);
    dc.SetTextColor(GIDX_GetColour(kSkinLaneHint));
    const char16_t* hint = m_lane->GetLaneType() == kSpecLaneAudio ? u"Drop Audio Here" : u"Drop Video Here";
    Draw_Text(kDtCenter | kDtVCenter | kDtSingleLine, hint, 0, dc, CGrob::GetRect(), false);
    // Restoring deselects the font, which has to happen before it is deleted.
    dc.Restore();
    DrawObj_Delete(font);
}

void CGrobTrackLane::OnLButtonDown(CGrobMouseEvent& event)
{
    // An already selected lane is left alone, so a press on it does not collapse a selection of
    // several lanes.
    if (m_document->IsMix() && !m_lane->IsSelected()) m_document->SelectOnly(m_lane);
    event.unhandled = 1;
}

void CGrobTrackLane::OnMouseMove(CGrobMouseEvent& event)
{
    const float rate = m_document->GetRateFactor();
    const double t = m_map->XToTime(event.clientPoint.x);
    // Timeline time is divided by the rate to show playing time: 10 s at a rate of 1.25 reads as 8
    // s. A rate of zero or less shows the time undivided.
    event.tooltipText = Time_FormatMinSecMs(rate > 0.0f ? t / rate : t);
    event.unhandled = 1;
}

int32_t CGrobTrackLane::EnvelopeIndex(const CSpecObject* envelope) const
{
    // By the lane's own envelopes: a grob asks for its look while it is being made.
    if (!envelope) return -1;
    const CSpecObject* envelopes[3] = {m_lane->GetPanEnvelope(), m_lane->GetVolumeEnvelope(), m_lane->GetVideoEnvelope()};
    for (int32_t i = 0; i < 3; ++i)
        if (envelopes[i] == envelope) return i;
    return -1;
}

void CGrobTrackLane::ShowEnvelope(int32_t index)
{
    CGrobEnvelope* grob = m_envelopes[index].get();
    if (!grob) return;
    const bool audio = m_lane->GetLaneType() == kSpecLaneAudio;
    // Brightness belongs to lanes that are not audio, pan and volume to audio lanes; an enabled
    // envelope of the wrong kind stays hidden.
    const bool fits = index == kEnvBrightness ? !audio : audio;
    const bool shown = fits && grob->GetEnvelope()->IsEnabled();
    if (grob->IsVisible() == shown) return;
    grob->SetVisible(shown);
    InvalidateAll();
}

void CGrobTrackLane::GetDrawInfo(CSpecEnvelope* envelope, CGrobEnvelopeDrawInfo& info)
{
    const int32_t index = EnvelopeIndex(envelope);
    // For an envelope that is not this lane's, info keeps the caller's values.
    if (index < 0) return;
    const EnvelopeLook& look = kEnvelopeLooks[index];
    info.colour = int32_t(GIDX_GetColour(look.colour));
    info.node = look.node;
    info.hotNode = look.hotNode;
    info.ownerFlag = 0;
}

void CGrobTrackLane::FormatValue(CSpecEnvelope* envelope, float level, int32_t /*onNode*/, CStr& text)
{
    text = FormatEnvelopeValue(EnvelopeIndex(envelope), level);
}

bool CGrobTrackLane::CanHide(CGrobEnvelope* /*grob*/) { return true; }

void CGrobTrackLane::OnEnvelopeHover(CGrobEnvelope* /*grob*/, bool /*hovered*/) {}

void CGrobTrackLane::OnSpecEvent(const CSpecEvent* event)
{
    // Effect events are offered to OnEffectEvent first; what it claims never reaches the switch.
    if (OnEffectEvent(event)) return;
    switch (event->code) {
    case kSpecEvtEnvAssigned:
    case kSpecEvtEnvCopied:
    case kSpecEvtEnvEnabled:
        if (const int32_t index = EnvelopeIndex(event->source); index >= 0) ShowEnvelope(index);
        break;
    case 39:
    case 78: InvalidateAll(); break;
    case 42:
        if (event->source == m_lane) InvalidateAll();
        break;
    case kSpecEvtItemRemoved:
        // Done at once rather than on the next tick, so no segment lingers for an item that has
        // left the lane.
        if (event->source) DeleteSegment(static_cast<CSpecTrack*>(event->source));
        InvalidateAll();
        break;
    case kSpecEvtItemAdded:
        // Until the timeline panel lays the lanes out again, the lane places new items on
        // its next tick, once for a whole batch.
        m_placePending = 1;
        InvalidateAll();
        break;
    case kSpecEvtItemMoved: {
        auto it = m_segments.find(static_cast<CSpecTrack*>(event->source));
        // An item without a grob may have moved into view, so it needs a full placing pass; one
        // with a grob just follows its new times.
        if (it != m_segments.end()) it->second->SetPlacement(SegmentRect(it->first));
        else m_placePending = 1;
        m_reorder = 1;
        break;
    }
    default: break;
    }
}

}  // namespace velmor
