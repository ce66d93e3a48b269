/*
 * Shows the clip's play position in a strip whose height comes from a dialog template. Layout
 * chooses the template from the document's lanes and the presence of an owner dialog, first in the
 * constructor and again whenever the document is rebuilt. The resulting height is only kept here;
 * the window reads it when it places the strip. The position display reaches the player through
 * the small Transport adapter.
 */
#include "editors/SnipdeckEditPanel.h"

#include "engine/Timeline.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "shell/skin/SkinGraphics.h"
#include "timeline/meters/GrobTimeDisplay.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/draw/DrawHelpers.h"

namespace velmor {
namespace {

constexpr int32_t kGradientTop = 92;
constexpr int32_t kGradientBottom = 93;
constexpr int32_t kPromptPosition = 49;

}  // namespace

// The play-position display polls the clip's transport.
struct CSnipdeckEditPanel::Transport : CTimeDisplayOwner {
    explicit Transport(CTimeline* doc) : doc(doc) {}
    CPlayerCtrl* GetDisplayTransport() override { return doc->GetPlayerCtrl(); }
    CTimeline* doc;
};

// A clip with both lanes gets 15196 even in the dialog, as that template has no dialog form. An
// empty clip in the dialog gives 15259.
int32_t SnipdeckEdit_TemplateFor(bool audioLane, bool pictureLane, bool inDialog)
{
    if (audioLane && pictureLane) return kSnipdeckEditBoth;
    if (audioLane) return inDialog ? kSnipdeckEditSoundDlg : kSnipdeckEditSound;
    return inDialog ? kSnipdeckEditOtherDlg : kSnipdeckEditOther;
}

CSnipdeckEditPanel::CSnipdeckEditPanel(CGrob* parent, CTimeline* doc, SegPropDlg* owner)
    : CGrob(parent, false), CSpecListener(SpecAffinity::Ui), m_doc(doc), m_owner(owner)
{
    // Made before the display, which is given a pointer to it.
    m_transport = std::make_unique<Transport>(doc);
    m_position = std::make_unique<CGrobTimeDisplay>(this, 1, m_transport.get());
    m_position->SetControlId(kSnipdeckEditPosition);
    m_position->SetPromptId(kPromptPosition);
    m_doc->Subscribe(kSpecEvtDocRebuilt, this);
    Layout();
}

CSnipdeckEditPanel::~CSnipdeckEditPanel()
{
    // Unsubscribed first, so no event can reach Layout once the display is gone. The display then
    // goes before the transport it points to.
    m_doc->Unsubscribe(this);
    m_position.reset();
}

void CSnipdeckEditPanel::Layout()
{
    const int32_t id = SnipdeckEdit_TemplateFor(m_doc->HasAudioLane(), m_doc->HasVideoLane(), m_owner != nullptr);
    // m_templateId starts at 0, which is no template's id, so the first call always continues.
    if (id == m_templateId) return;
    m_templateId = id;
    const int32_t row = DlgRes_FindTemplate(id);
    // Without the resource library the strip keeps no height: the panels below take it.
    m_preferredHeight = row >= 0 ? DlgRes_GetTreeSize(row).y : 0;
    if (row >= 0)
        AnchorChild(m_position.get(), DlgRes_GetItemRect(row, kSnipdeckEditPosition), DlgRes_GetTreeSize(row),
                    CPointV(), 0, 0, 0, 0, 0);
    // During construction the strip is not placed yet and this is skipped. Later it moves the
    // display within the old rectangle; a new height shows once the window places the strip again.
    if (IsPlaced()) SetPlacement(GetRect());
}

void CSnipdeckEditPanel::OnSpecEvent(const CSpecEvent* event)
{
    if (event->code == kSpecEvtDocRebuilt) Layout();
}

void CSnipdeckEditPanel::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    ResolveChildOverlaps();
    InvalidateAll();
}

void CSnipdeckEditPanel::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    if (meet.IntersectionOf(GetRect(), clip))
        Draw_GradientRect(GetRect(), dc, meet, GIDX_GetColour(kGradientTop), GIDX_GetColour(kGradientBottom),
                          kGradientVertical);
}

int32_t CSnipdeckEditPanel::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    // 0x75 is 117, so chunks up to 4.0.117 are read without the display's state; reading it from
    // them would take data that is not there.
    if (archive.IsStoring() || chunk.GetVersion() > kVersionPositionState) m_position->Serialize(archive);
    chunk.End();
    return 1;
}

}  // namespace velmor
