// The lane's effect boxes: made for the lane effects in view, placed in their priority
// rows, and placed again or deleted as their effects change.
#include <algorithm>
#include <climits>

#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "timeline/GrobEffectLevel.h"
#include "timeline/GrobTrackLane.h"
#include "timeline/TrackTimeMap.h"

namespace velmor {
namespace {

constexpr int32_t kLaneEffectZ = 1000;
constexpr int32_t kNarrow = 7;  // boxes at most this wide sharing a column are skipped
constexpr int32_t kRows = 5;

}  // namespace

bool CGrobTrackLane::IsEffectFullHeight(const CSpecEffect* effect)
{
    return effect->GetSwitch() && effect->GetType() != kSpecEffectTransition;
}

CRectV CGrobTrackLane::EffectRect(const CSpecEffect* effect) const
{
    // The start rounds down and the end up, so the box takes in a pixel column that the effect
    // only partly covers.
    const int32_t x1 = m_map->TimeToX(effect->GetStart(), kTimeToXDown);
    const int32_t x2 = m_map->TimeToX(effect->GetEnd(), kTimeToXUp);
    // A priority outside 1 to 5 is pulled to the nearest row: 0 goes to row 1, 9 to row 5.
    return EffectBox(CGrob::GetRect(), x1, x2, std::clamp(effect->GetPriority(), 1, kRows), IsEffectFullHeight(effect));
}

// Walks the lane's effects once and brings the box map in line with the window. An effect that
// should show gets a box if it has none and is placed either way; one that should not loses its
// box.
void CGrobTrackLane::PlaceEffects()
{
    CRectV window = m_map->GetAreaRect();
    // With the lane wholly outside the track area, the times stay 0 and are not used: shown is
    // false for each effect, so the walk deletes their boxes.
    const bool empty = !window.IntersectWith(CGrob::GetRect());
    const double tLeft = empty ? 0.0 : m_map->XToTime(window.left);
    const double tRight = empty ? 0.0 : m_map->XToTime(window.right);
    CSpecLock lock(m_lane->GetLaneType(), m_lane);
    int32_t previousX1[kRows + 1];
    // Holds the left edge of the last box shown in each row; INT32_MIN lets the first box of a row
    // through. Index 0 stays unused, as the clamp yields 1 to 5.
    std::fill(std::begin(previousX1), std::end(previousX1), INT32_MIN);
    const int32_t count = m_lane->GetEffectCount();
    for (int32_t i = 0; i < count; ++i) {
        CSpecEffect* effect = m_lane->GetEffectAt(i);
        if (!effect) continue;
        auto it = m_effects.find(effect);
        const bool shown = !empty && effect->GetStart() < tRight && effect->GetEnd() > tLeft;
        if (shown) {
            const CRectV r = EffectRect(effect);
            int32_t& previous = previousX1[std::clamp(effect->GetPriority(), 1, kRows)];
            // Thins out crowded rows when zoomed far out. After a box at left 100, one at left 100
            // and 5 wide is skipped, while one at left 101, or one 8 wide, is shown.
            if (r.left > previous || r.right - r.left > kNarrow) {
                if (it == m_effects.end())
                    it = m_effects.emplace(effect, std::make_unique<CGrobEffectLevel>(effect, this, m_map, m_document,
                                                                                     kLaneEffectZ, true, nullptr))
                             .first;
                it->second->SetPlacement(r);
                previous = r.left;
                continue;
            }
        }
        // Reached by effects out of view and by narrow ones skipped above.
        if (it != m_effects.end()) m_effects.erase(it);
    }
    // Effects that left the lane without their removal reaching us yet.
    if (m_effects.size() > size_t(count))
        std::erase_if(m_effects, [this](const auto& entry) { return entry.first->GetParent() != m_lane; });
}

CGrobEffectLevel* CGrobTrackLane::EffectAt(const CPointV& point)
{
    const double t = m_map->XToTime(point.x);
    CSpecLock lock(m_lane->GetLaneType(), m_lane);
    const int32_t count = m_lane->GetEffectCount();
    for (int32_t i = 0; i < count; ++i) {
        CSpecEffect* effect = m_lane->GetEffectAt(i);
        // Both ends count here, so effects in different rows, or two that meet at t, can pass. The
        // rectangle test then decides, and the first match in lane order wins.
        if (!effect || effect->GetStart() > t || effect->GetEnd() < t) continue;
        auto it = m_effects.find(effect);
        if (it != m_effects.end() && it->second->GetRect().Contains(point.x, point.y)) return it->second.get();
    }
    return nullptr;
}

bool CGrobTrackLane::OnEffectEvent(const CSpecEvent* event)
{
    const int32_t code = event->code;
    // False leaves the event to the caller; true means it was an effect event, even when nothing
    // here had to change.
    if (code < kSpecEvtEffectRemoved || code > kSpecEvtEffectSwitch || !event->source || !event->source->IsEffect())
        return false;
    // Slot effects of the items belong to their crossfades.
    if (event->source->GetParent() != m_lane) return true;
    auto* effect = static_cast<CSpecEffect*>(event->source);
    auto it = m_effects.find(effect);
    switch (code) {
    case kSpecEvtEffectRemoved:
        if (it != m_effects.end()) m_effects.erase(it);
        InvalidateAll();
        break;
    case kSpecEvtEffectParams:
    case kSpecEvtEffectRange:
    case kSpecEvtEffectPriority:
    case kSpecEvtEffectSwitch:
        // A new effect gets its box with the first change it sends.
        if (it != m_effects.end()) it->second->SetPlacement(EffectRect(effect));
        else PlaceEffects();
        InvalidateAll();
        break;
    default: break;
    }
    return true;
}

}  // namespace velmor
