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

class CGrobButton;
class CSpecEffect;

inline constexpr int32_t kVFXGenericTemplate = 15284;
inline constexpr int32_t kVFXEnvelopeGroupId = 488;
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

    CSpecEffect* m_documentEffect = nullptr;  // one reference held
    CVideoBuffer* m_preview = nullptr;
    std::unique_ptr<CGrobButton> m_ok;
    std::unique_ptr<CGrobButton> m_cancel;
    std::unique_ptr<CTicker> m_ticker;
    int32_t m_changed = 0;
    CPointV m_offset;
    int32_t m_created = 0;
};

}  // namespace velmor
