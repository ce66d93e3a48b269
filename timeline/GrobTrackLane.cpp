#include "timeline/GrobTrackLane.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "foundation/TimeValues.h"
#include "foundation/GrowArray.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTimeline.h"
#include "platform/draw/DrawObjects.h"
#include "shell/skin/SkinGraphics.h"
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

CStr Format(const char* format, double value)
{
    char text[64];
    const int n = std::snprintf(text, sizeof text, format, value);
    std::u16string wide(text, text + std::clamp(n, 0, int(sizeof text) - 1));
    return CStr(wide.c_str());
}

}  // namespace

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
    for (int32_t code : kLaneEvents) m_lane->Subscribe(code, this);
}

CGrobTrackLane::~CGrobTrackLane()
{
    m_slot.SetClosing();
    // The lane's sections wait out a delivery in progress on another thread.
    CSpecLock lock(m_lane->GetLaneType(), m_lane);
    m_lane->Unsubscribe(this);
    if (m_lane->GetViewElement() == &m_slot) m_lane->SetViewElement(nullptr);
}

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

int32_t CGrobTrackLane::ChooseRow(int32_t laneTop, int32_t laneBottom, int32_t y, const bool taken[6])
{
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
    GIDX_GetControlColours(out, std::max(index, 0) % 8 + 1, dim || m_lane->GetMute() != 0);
}

CRectV CGrobTrackLane::EffectBox(const CRectV& lane, int32_t x1, int32_t x2, int32_t priority, bool fullHeight)
{
    if (fullHeight) return CRectV(x1, lane.top + kEffectInset, x2, lane.bottom - kEffectInset);
    const int32_t row = (lane.Height() - 2 * kEffectInset) / kRows;
    int32_t bottom = lane.top + kEffectInset + (kRows - priority) * row + kEffectBoxHeight;
    if (row > kEffectBoxHeight) bottom += (row - kEffectBoxHeight) / 2;
    bottom = std::min(bottom, lane.bottom);
    return CRectV(x1, std::max(bottom - kEffectBoxHeight, lane.top), x2, bottom);
}

void CGrobTrackLane::SetPlacement(const CRectV& rect)
{
    CGrobTimelineItem::SetPlacement(rect);
    m_slot.Store(rect);
    {
        CSpecLock lock(m_lane->GetLaneType(), m_lane);
        m_lane->UpdateEndTime();
    }
    m_lane->Notify(kViewEvtLanePlaced);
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
    std::char_traits<char16_t>::copy(spec.face, u"Arial", 6);
    DrawFont* font = DrawFont_Create(spec);
    if (!font) return;
    dc.Save();
    dc.SelectObject(font);
    dc.SetBkMode(kBkTransparent);
    dc.SetTextColor(GIDX_GetColour(kSkinLaneHint));
    const char16_t* hint = m_lane->GetLaneType() == kSpecLaneAudio ? u"Drop Audio Here" : u"Drop Video Here";
    Draw_Text(kDtCenter | kDtVCenter | kDtSingleLine, hint, 0, dc, CGrob::GetRect(), false);
    dc.Restore();
    DrawObj_Delete(font);
}

void CGrobTrackLane::OnLButtonDown(CGrobMouseEvent& event)
{
    if (m_document->IsMix() && !m_lane->IsSelected()) m_document->SelectOnly(m_lane);
    event.unhandled = 1;
}

void CGrobTrackLane::OnMouseMove(CGrobMouseEvent& event)
{
    const float rate = m_document->GetRateFactor();
    const double t = m_map->XToTime(event.clientPoint.x);
    event.tooltipText = Time_FormatMinSecMs(rate > 0.0f ? t / rate : t);
    event.unhandled = 1;
}

void CGrobTrackLane::OnSpecEvent(const CSpecEvent* event)
{
    switch (event->code) {
    case 39:
    case 78: InvalidateAll(); break;
    case 42:
        if (event->source == m_lane) InvalidateAll();
        break;
    case 52:
    case 53:
        // The hint shows while the lane is empty.
        InvalidateAll();
        break;
    default: break;
    }
}

}  // namespace velmor
