// CVFXDlg: the base of the video effect settings dialogs, a window of graphic objects over
// the family's template with the generic part (template 15284: OK, Cancel and the level
// envelope's place) below it. On its own, over 15284, it is the dialog of an effect
// without settings of its own.
#pragma once

#include <cstdint>
#include <memory>

#include "effects/VideoFX.h"
#include "toolkit/GrobButtonListener.h"
#include "toolkit/GrobComboListener.h"
#include "toolkit/GrobCtrlListener.h"
#include "toolkit/WndBase.h"

namespace velmor {

class CEffectEnvelopeHost;
class CGrobButton;
class CGrobEffectLevel;
class CSpecEffect;

inline constexpr int32_t kVFXGenericTemplate = 15284;
inline constexpr int32_t kVFXEnvelopeGroupId = 488;
inline constexpr int32_t kVFXLevelItemId = 431;  // where the level envelope's box lies
inline constexpr int32_t kVFXLevelZOrder = 100;
inline constexpr int32_t kVFXOkIcon = 212;
inline constexpr int32_t kVFXCancelIcon = 4;

// The two control listeners do nothing here: the family dialogs take their controls'
// reports.
class CVFXDlg : public CWndBase,
                public CGrobButtonListener,
                public CGrobCtrlListener,
                public CGrobComboListener {
public:
    explicit CVFXDlg(const VideoFxDialogParams& params, int32_t templateId = kVFXGenericTemplate);
    ~CVFXDlg() override;

    // Every parameter change; the next tick tells the listener.
    void MarkChanged() { m_changed = 1; }
    bool IsChanged() const { return m_changed != 0; }
    CGrobButton* GetOkButton() const { return m_ok.get(); }
    CGrobButton* GetCancelButton() const { return m_cancel.get(); }
    // Where the generic part lies below the family's controls.
    CPointV GetGenericOffset() const { return m_offset; }
    bool IsCreated() const { return m_created != 0; }
    CSpecEffect* GetDocumentEffect() const { return m_documentEffect; }
    CVideoBuffer* GetPreview() const { return m_preview; }
    // The document effect's box with its level envelope, and its time axis; null without
    // a document effect.
    CGrobEffectLevel* GetLevelGrob() const { return m_level.get(); }
    CEffectEnvelopeHost* GetEnvelopeHost() const { return m_host; }

protected:
    void OnCreate() override;
    void OnEndOk() override;
    void OnEndCancel() override;
    void OnDestroy() override;
    void OnButtonClick(CGrobButton* button) override;
    void OnCtrlChanged(CGrob*) override {}
    int32_t OnCtrlTooltip(CGrob*, CStr&) override { return 0; }
    void OnCtrlRButtonUp(CGrob*, CGrobMouseEvent&) override {}

private:
    class CTicker;
    void OnTick();
    // The effect's box over the generic part's level place, its envelope editable.
    void AttachLevelEnvelope(CGrob& root, int32_t genericTemplate);

    CSpecEffect* m_documentEffect = nullptr;  // one reference held
    CVideoBuffer* m_preview = nullptr;
    std::unique_ptr<CGrobButton> m_ok;
    std::unique_ptr<CGrobButton> m_cancel;
    std::unique_ptr<CTicker> m_ticker;
    CEffectEnvelopeHost* m_host = nullptr;  // one reference held
    std::unique_ptr<CGrobEffectLevel> m_level;
    int32_t m_changed = 0;
    CPointV m_offset;
    int32_t m_created = 0;
};

}  // namespace velmor
