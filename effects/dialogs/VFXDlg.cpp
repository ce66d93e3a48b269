/*
 * Builds the window of a video effect's settings dialog and reports its edits and its outcome to
 * the effect dialog list. OnCreate measures the templates, puts the shared button strip below the
 * family's controls and, when there is a document effect, adds that effect's level envelope. Edits
 * only set a flag, which a ticker under the root object polls, so a burst of changes between two
 * ticks becomes one report. Clicks on OK and Cancel end the dialog, and the end handlers report
 * the outcome.
 */
#include "effects/dialogs/VFXDlg.h"

#include <algorithm>

#include "effects/dialogs/EffectDlgList.h"
#include "effects/dialogs/EffectEnvelopeHost.h"
#include "effects/dialogs/VTransDlg.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecLock.h"
#include "timeline/GrobEffectLevel.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobButton.h"

namespace velmor {

// Reports changes on the tick of the window's graphic objects.
class CVFXDlg::CTicker : public CGrob {
public:
    CTicker(CGrob* parent, CVFXDlg& owner) : CGrob(parent, false), m_owner(owner) {}
    void OnTick(const CGrobTickInfo&) override { m_owner.OnTick(); }

private:
    // Does not own the dialog: the dialog holds the ticker in m_ticker and resets it in its own
    // destructor, so this reference cannot outlive it.
    CVFXDlg& m_owner;
};

namespace {

constexpr DrawColour kStaticTextColour = 0x000000;

}  // namespace

CVFXDlg::CVFXDlg(const VideoFxDialogParams& params, int32_t templateId)
    : CWndBase(params.parent ? params.parent->GetWindow() : 0, templateId, CPointV(), 0, 0),
      m_documentEffect(params.documentEffect), m_preview(params.preview)
{
    if (m_documentEffect) m_documentEffect->AddRef();
}

CVFXDlg::~CVFXDlg()
{
    // The box before its time axis, the axis before the effect it hears.
    m_level.reset();
    if (m_host) m_host->Release();
    m_host = nullptr;
    m_ticker.reset();
    m_ok.reset();
    m_cancel.reset();
    if (m_documentEffect) m_documentEffect->Release();
}

void CVFXDlg::OnCreate()
{
    CWndBase::OnCreate();
    CGrob& root = GetRoot();
    m_ok = std::make_unique<CGrobButton>(&root, this);
    m_cancel = std::make_unique<CGrobButton>(&root, this);
    m_ok->SetIcon(CPointV(24, 24), kVFXOkIcon);
    m_cancel->SetIcon(CPointV(24, 24), kVFXCancelIcon);

    const int32_t generic = DlgRes_FindTemplate(kVFXGenericTemplate);
    const CPointV genericSize = DlgRes_GetTreeSize(generic);
    CPointV size = genericSize;
    // Over the generic template itself none of this applies: m_offset stays zero and the size is
    // the template's own.
    if (GetTemplateId() != kVFXGenericTemplate) {
        // The generic part goes below the family's controls. Without a document effect
        // only its button strip is added, and the part moves up by the buttons' top so
        // that they lie inside the window.
        const int32_t own = DlgRes_FindTemplate(GetTemplateId());
        const CPointV ownSize = DlgRes_GetTreeSize(own);
        // With a family part 200 high, a generic part 120 high and OK at 90, no document effect
        // gives strip 90, height 230 and offset 110, so OK lands at 200, right under the family's
        // controls. With an effect the strip is 0, the height 320 and OK lands at 290.
        const int32_t strip = m_documentEffect ? 0 : DlgRes_GetItemRect(generic, 1).top;
        size = CPointV(std::max(ownSize.x, genericSize.x), ownSize.y + genericSize.y - strip);
        m_offset = CPointV(0, ownSize.y - strip);
        SetClientSize(size.x, size.y);
        DlgRes_CreateStatics(&root, GetOwned(), own, CPointV(), kStaticTextColour);
    }
    DlgRes_CreateStatics(&root, GetOwned(), generic, m_offset, kStaticTextColour);
    // The envelope's group goes with the envelope.
    if (!m_documentEffect) DeleteOwnedById();

    // OK and Cancel follow the window's bottom edge.
    auto place = [&](CGrobButton* button, int32_t id) {
        CRectV rect = DlgRes_GetItemRect(generic, id);
        rect.Offset(m_offset);
        root.AnchorChild(button, rect, size, CPointV(), 0, 100, 0, 100, 0);
        button->SetText(DlgRes_GetItemText(generic, id));
    };
    place(m_ok.get(), 1);
    place(m_cancel.get(), 2);
    m_ticker = std::make_unique<CTicker>(&root, *this);
    root.SetPlacement(CRectV(0, 0, size.x, size.y));

    if (m_documentEffect) AttachLevelEnvelope(root, generic);
    if (m_documentEffect) {
        CStr title;
        title.Format(u"%s Properties", m_documentEffect->GetName().GetString());
        SetCaption(title.ToUtf8().c_str());
    }
    EffectDlg_SetMinimizeBox(*this);
    // Set last, so IsCreated() holds only once the buttons, the caption and any envelope are in
    // place.
    m_created = 1;
}

void CVFXDlg::AttachLevelEnvelope(CGrob& root, int32_t generic)
{
    CRectV place = DlgRes_GetItemRect(generic, kVFXLevelItemId);
    place.Offset(m_offset);
    m_host = new CEffectEnvelopeHost(this, m_documentEffect);
    m_host->SetViewRect(place);
    // The box gets the host as a bare pointer, twice, so the host has to live until m_level is
    // reset.
    m_level = std::make_unique<CGrobEffectLevel>(m_documentEffect, &root, m_host, m_host, kVFXLevelZOrder, true, nullptr);
    m_level->SetPlacement(place);
    m_level->SetVisible(true);
    // Edited here: the effect stays put while its envelope takes the mouse.
    CSpecLock lock(kSpecLockBoth, m_documentEffect);
    m_documentEffect->SetSwitch(true);
    m_documentEffect->SetLocked(true);
    CSpecEnvelope* envelope = m_documentEffect->GetEnvelope();
    // The pair of calls leaves the envelope unlocked whatever its state was, while the effect
    // around it stays locked.
    if (envelope) {
        envelope->SetLocked(true);
        envelope->SetLocked(false);
    }
}

void CVFXDlg::OnTick()
{
    // The flag is cleared before the report goes out, so a change marked by the listener during
    // the report is kept for the next tick.
    if (!m_changed) return;
    m_changed = 0;
    EffectDlgList_Report(false, this, EffectDlgOutcome::Changed);
}

void CVFXDlg::OnButtonClick(CGrobButton* button)
{
    // Buttons are told apart by address, and a button of a derived dialog that reaches this point
    // is ignored.
    if (button == m_ok.get()) EffectDlg_End(*this, 1);
    else if (button == m_cancel.get()) EffectDlg_End(*this, 0);
}

void CVFXDlg::OnEndOk() { EffectDlgList_Report(false, this, EffectDlgOutcome::Ok); }

void CVFXDlg::OnEndCancel() { EffectDlgList_Report(false, this, EffectDlgOutcome::Cancel); }

void CVFXDlg::OnDestroy()
{
    CWndBase::OnDestroy();
    EffectDlgList_Remove(false, this);
}

}  // namespace velmor
