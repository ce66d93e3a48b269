// CSlwTimingPanel: the timing row of a slide-show window. Two sliders edit the preset's
// segment length (how long each photo shows) and crossfade (the share of a segment the
// next one overlaps), a list picks the crossfade shape, and the length display shows
// the slide show's total length. Edits go into the preset under the document lock; the
// sliders reload from the preset on the next 50-tick after it changed. UI thread.
#pragma once

#include <cstdint>

#include "editors/SlwLengthDisplay.h"
#include "mixdoc/SpecListener.h"
#include "timeline/GrobTimeSlider.h"
#include "toolkit/Grob.h"
#include "toolkit/GrobButtonListener.h"
#include "toolkit/GrobComboBox.h"
#include "toolkit/GrobComboListener.h"
#include "toolkit/GrobLabel.h"

namespace velmor {

class CSpecSlideShowPreset;
class CTimeline;

inline constexpr int32_t kSlwTimingTemplate = 15311;

class CSlwTimingPanel : public CGrob,
                        public CGrobButtonListener,
                        public CGrobTimeSliderListener,
                        public CGrobComboListener,
                        public CSpecListener {
public:
    // Item ids of the template.
    static constexpr int32_t kSegmentSliderId = 424;
    static constexpr int32_t kSegmentLabelId = 484;
    static constexpr int32_t kCrossfadeSliderId = 503;
    static constexpr int32_t kCrossfadeLabelId = 465;
    static constexpr int32_t kShapeListId = 483;
    static constexpr int32_t kLengthId = 459;
    static constexpr double kMinSegment = 0.05;
    static constexpr double kMaxSegment = 10.0;
    static constexpr double kMaxCrossfade = 0.5;

    // root: the slide show's document; preset: its preset (a child of root).
    CSlwTimingPanel(CGrob* parent, CTimeline* root, CSpecSlideShowPreset* preset);
    ~CSlwTimingPanel() override;

    CGrobTimeSlider& GetSegmentSlider() { return m_segment; }
    CGrobTimeSlider& GetCrossfadeSlider() { return m_crossfade; }
    CSlwLengthDisplay& GetLengthDisplay() { return m_length; }
    CGrobComboBox& GetShapeList() { return m_shapes; }
    CGrobLabel& GetSegmentLabel() { return m_segmentLabel; }
    CGrobLabel& GetCrossfadeLabel() { return m_crossfadeLabel; }
    bool IsStale() const { return m_stale != 0; }

    // The slider's value into the preset.
    void OnTimeSliderChanged(CGrobTimeSlider* slider) override;
    // The chosen row's shape into the preset.
    void OnComboChange(CGrobComboBox* combo) override;
    // 1 subscribes to the preset; the preset's changes mark the sliders stale, a new
    // shape or preset selects its row.
    void OnSpecEvent(const CSpecEvent* event) override;
    // Both sliders' ranges, steps and values from the preset.
    void RefreshFromPreset();

    // On the 50-tick: the stale sliders reloaded, the length display set to the
    // document's content end.
    void OnTick(const CGrobTickInfo& tick) override;
    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    // An empty chunk.
    int32_t Serialize(CBinArchive& archive) override;

private:
    void Place(CGrob* control, int32_t item, int32_t left, int32_t right, int32_t maxWidth);
    void SelectShape();

    CTimeline* m_root;
    CSpecSlideShowPreset* m_preset;
    CGrobTimeSlider m_segment;
    CGrobTimeSlider m_crossfade;
    CSlwLengthDisplay m_length;
    CGrobComboBox m_shapes;
    CGrobLabel m_segmentLabel;
    CGrobLabel m_crossfadeLabel;
    int32_t m_stale = 1;
};

}  // namespace velmor
