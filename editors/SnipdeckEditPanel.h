// CSnipdeckEditPanel: the strip across the top of a Snipdeck window. It takes its height
// and its controls' places from the dialog template that fits what the clip holds and
// where the window lives, and shows the clip's play position.
#pragma once

#include <cstdint>
#include <memory>

#include "mixdoc/SpecListener.h"
#include "toolkit/Grob.h"

namespace velmor {

class CGrobTimeDisplay;
class CTimeline;
class SegPropDlg;

// The strip's templates: sound and picture; sound only in a tab or in the segment
// properties dialog; anything else (picture only, or empty) in a tab or in the dialog.
enum : int32_t {
    kSnipdeckEditBoth = 15196,
    kSnipdeckEditSound = 15261,
    kSnipdeckEditSoundDlg = 15260,
    kSnipdeckEditOther = 15262,
    kSnipdeckEditOtherDlg = 15259,
};
inline constexpr int32_t kSnipdeckEditPosition = 145;

int32_t SnipdeckEdit_TemplateFor(bool audioLane, bool pictureLane, bool inDialog);

class CSnipdeckEditPanel : public CGrob, public CSpecListener {
public:
    CSnipdeckEditPanel(CGrob* parent, CTimeline* doc, SegPropDlg* owner);
    ~CSnipdeckEditPanel() override;

    // The chosen template's height: the window gives the strip this much.
    int32_t GetPreferredHeight() const { return m_preferredHeight; }
    int32_t GetTemplateId() const { return m_templateId; }
    CGrobTimeDisplay* GetPositionDisplay() const { return m_position.get(); }

    // One chunk holding the play-position display's state (from 4.0.118 on).
    int32_t Serialize(CBinArchive& archive) override;
    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    // A rebuilt document may hold another kind of media: the template is chosen again.
    void OnSpecEvent(const CSpecEvent* event) override;

    static constexpr uint32_t kVersionPositionState = 0x04000075;

private:
    void Layout();
    struct Transport;

    CTimeline* m_doc;
    SegPropDlg* m_owner;
    std::unique_ptr<Transport> m_transport;
    std::unique_ptr<CGrobTimeDisplay> m_position;
    int32_t m_templateId = 0;
    int32_t m_preferredHeight = 0;
};

}  // namespace velmor
