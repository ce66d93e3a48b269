/*
 * Builds the pane of effect slots with their group labels and dividers, and runs the pass that
 * puts the slots' effects on the items of the slide show's picture lane. The constructor finds the
 * document root, then its picture lane under the document lock, and then creates the slots.
 * RestartPass only sets flags; the next ApplyStep picks them up, rewinds to the lane's first item
 * and refreshes the slots. Later calls go on from the saved cursor until the list runs out and the
 * pass is marked done.
 */
#include "editors/SlideShowEffects.h"

#include "editors/SlwCommon.h"
#include "foundation/ArchiveChunk.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecSlideShowPreset.h"
#include "mixdoc/SpecTimeline.h"
#include "shell/skin/GuiMgr.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobDivider.h"
#include "toolkit/GrobLabel.h"

namespace velmor {
namespace {

constexpr int32_t kPromptPane = 301;
constexpr int32_t kFontLabels = 24;
constexpr int32_t kColourLabels = 46;
constexpr DrawColour kDividerDark = 0x00A0A0A0;
constexpr DrawColour kDividerLight = 0x00FFFFFF;

struct Group {
    const char16_t* text;
    int32_t item;
    int32_t anchor;
};
// The anchors 0, 54 and 90 also occur in kSlotAnchors, so a label moves in step with the slot of
// the same anchor when the pane gets wider.
constexpr Group kGroups[3] = {{u"Photo Effects", 464, 0}, {u"Crossfade Effects", 467, 54}, {u"Transitions", 470, 90}};
constexpr int32_t kDividerIds[2] = {250, 251};
// Midway between neighbouring slot anchors: 45 lies between 36 and 54, 81 between 72 and 90.
constexpr int32_t kDividerAnchors[2] = {45, 81};

}  // namespace

CSpecTimeline* SlideShow_FindRoot(CSpecObject* object)
{
    for (CSpecObject* o = object; o; o = o->GetParent())
        if (o->GetKind() == kSpecKindRoot) return static_cast<CSpecTimeline*>(o);
    return nullptr;
}

CSpecLane* SlideShow_FindPictureLane(CSpecTimeline* root)
{
    if (!root) return nullptr;
    for (int32_t i = 0; i < root->GetLaneCount(); ++i) {
        CSpecLane* lane = root->GetLaneAt(i);
        if (lane && lane->IsPictureLane()) return lane;
    }
    return nullptr;
}

CSlideShowEffectsPane::CSlideShowEffectsPane(CGrob* parent, CSpecSlideShowPreset* preset)
    : CGrob(parent, false), m_preset(preset)
{
    // Each child keeps its size and moves with its share of the pane's width.
    auto place = [&](CGrob* child, int32_t item, int32_t percent) {
        SlideShow_PlaceChild(*this, kSlwEffectsTemplate, child, item, percent, percent, 0);
    };
    for (int32_t g = 0; g < 3; ++g) {
        m_labels[g] = std::make_unique<CGrobLabel>(this);
        CGrobLabel& label = *m_labels[g];
        label.RemoveFrame();
        label.SetTransparent(true);
        label.SetText(CStr(kGroups[g].text));
        label.SetFontIndex(kFontLabels);
        label.SetTextColour(GIDX_GetColour(kColourLabels));
        place(&label, kGroups[g].item, kGroups[g].anchor);
    }
    for (int32_t d = 0; d < 2; ++d) {
        m_dividers[d] = std::make_unique<CGrobDivider>(this, kDividerHorizontal + 1, kDividerDark, kDividerLight);
        place(m_dividers[d].get(), kDividerIds[d], kDividerAnchors[d]);
    }
    SetPromptId(kPromptPane);
    m_root = SlideShow_FindRoot(m_preset);
    {
        CSpecLock lock(kSlwDocLock, m_root);
        m_lane = SlideShow_FindPictureLane(m_root);
    }
    for (int32_t i = 0; i < kSlotCount; ++i) {
        m_slots[i] = std::make_unique<CSlideShowEffectSlot>(this, m_preset, i);
        place(m_slots[i].get(), kSlotIds[i], kSlotAnchors[i]);
    }
    RestartPass();
}

CSlideShowEffectsPane::~CSlideShowEffectsPane()
{
    {
        CSpecLock lock(kSlwDocLock, m_root);
        // Reset by hand because the member destructors run after this body, when the lock is
        // already released.
        for (auto& slot : m_slots) slot.reset();
    }
    for (auto& label : m_labels) label.reset();
    for (auto& divider : m_dividers) divider.reset();
}

float CSlideShowEffectsPane::ApplyStep()
{
    // A restart asked for after the last step set done wins over it.
    if (m_done.load() && !m_restart.load()) return 100.0f;
    CSpecLock lock(kSlwDocLock, m_root);
    // The exchange takes the request and clears it in one atomic step. A request that arrives
    // later in this step stays set, so the next call starts over even if this one marks the pass
    // done.
    if (m_restart.exchange(0)) {
        m_done.store(0);
        // Looked up again: the lane the last pass walked may be gone.
        m_lane = SlideShow_FindPictureLane(m_root);
        m_total = m_lane ? m_lane->GetItemCount() : 0;
        m_count = 0;
        m_cursor = m_lane ? m_lane->GetItems().GetList().GetHead() : nullptr;
        for (auto& slot : m_slots) slot->Refresh();
    }
    if (m_cursor) {
        for (int32_t n = 0; n < kItemsPerStep && m_cursor; ++n) {
            CSpecTrack* item = m_cursor->Data()->value;
            // Moves on before the slots touch the item, so the cursor already stands on the next
            // node while they work.
            m_cursor = m_cursor->next;
            for (auto& slot : m_slots) slot->ApplyToItem(item);
            ++m_count;
        }
        if (!m_cursor) m_done.store(1);
    } else {
        m_done.store(1);
    }
    // With 120 items the calls return about 41.7, then 83.3, and the third handles the last 20 and
    // returns 100. A missing or empty lane gives 100 on the first call.
    if (m_done.load() || m_total <= 0) return 100.0f;
    return float(double(m_count) / double(m_total) * 100.0);
}

void CSlideShowEffectsPane::Paint(CDrawDC& dc, const CRectV& clip) { SlideShow_PaintPanelBackground(*this, dc, clip); }

int32_t CSlideShowEffectsPane::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    for (auto& slot : m_slots) slot->Serialize(archive);
    chunk.End();
    return 1;
}

}  // namespace velmor
