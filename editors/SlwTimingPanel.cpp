/*
 * Edits a slide-show preset's timing and shows the preset's current values back. Slider and list
 * callbacks write into the preset under the document lock. The preset's change events arrive in
 * OnSpecEvent, which selects the shape row at once but only marks the sliders stale. The next
 * 50-tick in OnTick then reloads the sliders and also refreshes the total length. With a null
 * preset the callbacks do nothing.
 */
#include "editors/SlwTimingPanel.h"

#include <algorithm>
#include <cmath>

#include "editors/SlwCommon.h"
#include "engine/Timeline.h"
#include "foundation/ArchiveChunk.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecSlideShowPreset.h"
#include "mixdoc/SpecTimeGrid.h"
#include "shell/skin/SkinGraphics.h"

namespace velmor {
namespace {

constexpr int32_t kIconSegment = 360;
constexpr int32_t kIconCrossfade = 361;
constexpr int32_t kFontLabels = 24;
constexpr int32_t kColourLabels = 46;
constexpr int32_t kPromptPanel = 301;
constexpr int32_t kPromptSegment = 308;
constexpr int32_t kPromptCrossfade = 309;
constexpr int32_t kPromptShapes = 310;
constexpr int32_t kMaxSliderWidth = 300;
constexpr int32_t kShapeListMinWidth = 100;

void SetUpLabel(CGrobLabel& label, const char16_t* text)
{
    label.RemoveFrame();
    label.SetTransparent(true);
    label.SetText(CStr(text));
    label.SetFontIndex(kFontLabels);
    label.SetTextColour(GIDX_GetColour(kColourLabels));
}

}  // namespace

CSlwTimingPanel::CSlwTimingPanel(CGrob* parent, CTimeline* root, CSpecSlideShowPreset* preset)
    : CGrob(parent, false),
      m_root(root),
      m_preset(preset),
      m_segment(this, kIconSegment, this, 0, 1),
      m_crossfade(this, kIconCrossfade, this, 1, 0),
      m_length(this, this),
      m_shapes(this, this),
      m_segmentLabel(this),
      m_crossfadeLabel(this)
{
    SetPromptId(kPromptPanel);
    m_segment.SetHelpPrompt(kPromptSegment);
    m_crossfade.SetHelpPrompt(kPromptCrossfade);
    m_shapes.SetPromptId(kPromptShapes);
    m_length.SetPrompt();
    SetUpLabel(m_segmentLabel, u"Segment Length");
    SetUpLabel(m_crossfadeLabel, u"Crossfade Length");

    Place(&m_segment, kSegmentSliderId, 0, 50, kMaxSliderWidth);
    Place(&m_segmentLabel, kSegmentLabelId, 0, 0, 0);
    Place(&m_crossfade, kCrossfadeSliderId, 50, 75, kMaxSliderWidth);
    Place(&m_crossfadeLabel, kCrossfadeLabelId, 50, 50, 0);
    Place(&m_shapes, kShapeListId, 75, 75, 0);
    Place(&m_length, kLengthId, 100, 100, 0);

    // Rows must stay in CSpecEnvelope's order: OnComboChange turns a row into a shape with
    // GetShapeAt, and SelectShape turns a shape into a row with FindShapeRow. Sorting or filtering
    // the list would break both.
    for (int32_t row = 0; row < CSpecEnvelope::GetShapeCount(); ++row)
        m_shapes.AddString(CStr(CSpecEnvelope::GetShapeName(row)), false, false, CSpecEnvelope::GetShapeImage(row),
                           CSpecEnvelope::GetShapeAt(row));
    m_shapes.SetPopupSize(kShapeListMinWidth, CSpecEnvelope::GetShapeCount());

    // The panel sends itself the attach event because the subscriptions are made in OnSpecEvent.
    // The stale mark makes the first 50-tick fill the sliders.
    const CSpecEvent attach{kSpecEvtAttach, m_preset};
    OnSpecEvent(&attach);
    m_stale = 1;
}

CSlwTimingPanel::~CSlwTimingPanel()
{
    // The preset is used here, so it must outlive the panel; without one, nothing was subscribed.
    if (!m_preset) return;
    CSpecLock lock(kSlwDocLock, m_root);
    m_preset->Unsubscribe(this);
}

void CSlwTimingPanel::Place(CGrob* control, int32_t item, int32_t left, int32_t right, int32_t maxWidth)
{
    SlideShow_PlaceChild(*this, kSlwTimingTemplate, control, item, left, right, maxWidth);
}

void CSlwTimingPanel::OnTimeSliderChanged(CGrobTimeSlider* slider)
{
    if (!m_preset) return;
    CSpecLock lock(kSlwDocLock, m_root);
    if (slider == &m_segment) {
        // The value is held within 0.05..10 before it is compared, so 12.0 is stored as 10.0.
        // Differences up to 0.0001 s are not written, which also absorbs the float rounding that
        // RefreshFromPreset brings into the slider.
        const double value = RoundToMs(std::clamp(slider->GetValue(), kMinSegment, kMaxSegment));
        if (std::fabs(value - m_preset->GetDuration()) > 0.0001) m_preset->SetDuration(value);
    } else if (slider == &m_crossfade) {
        m_preset->SetCrossfade(double(float(slider->GetValue())));
    }
}

void CSlwTimingPanel::OnComboChange(CGrobComboBox* combo)
{
    if (combo != &m_shapes || !m_preset) return;
    CSpecLock lock(kSlwDocLock, m_root);
    // A selection of -1 becomes row 0, so GetShapeAt is not asked for a negative row.
    const int32_t row = std::clamp(m_shapes.GetCurSel(), 0, CSpecEnvelope::GetShapeCount() - 1);
    const int32_t shape = CSpecEnvelope::GetShapeAt(row);
    if (shape != m_preset->GetMode()) m_preset->SetMode(shape);
}

void CSlwTimingPanel::SelectShape()
{
    // A row outside the list leaves the selection as it is, and a row already selected causes no
    // repaint.
    const int32_t row = CSpecEnvelope::FindShapeRow(m_preset->GetMode());
    if (row >= 0 && row < m_shapes.GetCount() && row != m_shapes.GetCurSel()) {
        m_shapes.SetCurSel(row);
        m_shapes.InvalidateAll();
    }
}

void CSlwTimingPanel::OnSpecEvent(const CSpecEvent* event)
{
    if (!m_preset) return;
    CSpecLock lock(kSlwDocLock, m_root);
    switch (event->code) {
    case kSpecEvtAttach:
        for (int32_t code : {kSpecEvtPresetDuration, kSpecEvtPresetCrossfade, kSpecEvtPresetLoaded, kSpecEvtPresetMode})
            m_preset->Subscribe(code, this);
        break;
    case kSpecEvtPresetLoaded:
    case kSpecEvtPresetMode:
        m_stale = 1;
        SelectShape();
        break;
    // Marking is enough here: several changes between two ticks cost one reload.
    case kSpecEvtPresetDuration:
    case kSpecEvtPresetCrossfade:
        m_stale = 1;
        break;
    default:
        break;
    }
}

void CSlwTimingPanel::RefreshFromPreset()
{
    if (!m_preset) return;
    // SetRange takes the maximum first, then the minimum.
    m_segment.SetRange(kMaxSegment, kMinSegment);
    m_segment.UpdateText();
    m_segment.SetValue(double(float(m_preset->GetDuration())));
    m_crossfade.SetRange(kMaxCrossfade, 0.0);
    m_crossfade.UpdateText();
    m_crossfade.SetValue(double(m_preset->GetCrossfade()));
}

void CSlwTimingPanel::OnTick(const CGrobTickInfo& tick)
{
    // The length is polled on this tick, as none of the subscribed events reports a change of the
    // document's items.
    if (!tick.HasFired(kTickDiv50) || !m_root) return;
    CSpecLock lock(kSlwDocLock, m_root);
    if (m_stale) {
        RefreshFromPreset();
        // Cleared after the reload, so a mark set by the reload itself does not start another one.
        m_stale = 0;
    }
    // The cached end is computed again after every change of items or lane effects.
    m_length.SetLength(m_root->GetContentEnd());
}

void CSlwTimingPanel::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    // Runs after the base class has placed the children, since it works on their new rectangles.
    ResolveChildOverlaps();
}

void CSlwTimingPanel::Paint(CDrawDC& dc, const CRectV& clip) { SlideShow_PaintPanelBackground(*this, dc, clip); }

int32_t CSlwTimingPanel::Serialize(CBinArchive& archive)
{
    // The sliders and the list mirror the preset, so they have no state of their own to store.
    // Beginning and ending the chunk still keeps its place in the stream.
    CArchiveChunk chunk(archive);
    chunk.End();
    return 1;
}

}  // namespace velmor
