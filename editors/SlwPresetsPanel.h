// CSlwPresetsPanel: the presets row of a slide-show window. Its list shows the preset
// store (built-in presets bold, then a separator, then the user's) and "--CUSTOM--"
// for settings no preset has; choosing a row copies that preset into the slide show.
// "Save As Preset" stores the current settings under a typed name (CSlwPresetNameDlg),
// "Send To Mix" puts the slide show's content into a new or an open mix. Every open
// panel refills when the store changes. UI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Str.h"
#include "toolkit/Grob.h"
#include "toolkit/GrobButtonListener.h"
#include "toolkit/GrobComboListener.h"
#include "toolkit/WndBase.h"
#include "toolkit/Win32Edit.h"

namespace velmor {

class CDirView;
class CGrobButton;
class CGrobComboBox;
class CGrobLabel;
class CGrobMenuButton;
class CSpecSlideShowPreset;
class CTimeline;

inline constexpr int32_t kSlwPresetsTemplate = 15313;
inline constexpr int32_t kSlwPresetNameTemplate = 15257;
inline constexpr int32_t kSlwCmdDeletePreset = 40013;
inline constexpr char16_t kSlwSeparatorRow[] = u"================";
inline constexpr char16_t kSlwCustomRow[] = u"--CUSTOM--";

class CSlwPresetsPanel : public CGrob, public CGrobButtonListener, public CGrobComboListener {
public:
    // Item ids of the template.
    static constexpr int32_t kIconId = 486;
    static constexpr int32_t kLabelId = 479;
    static constexpr int32_t kListId = 315;
    static constexpr int32_t kSaveAsId = 474;
    static constexpr int32_t kSendToMixId = 1920;
    // Send To Mix's menu: the first open mix is kCmdOpenMix, the next one more.
    static constexpr int32_t kCmdNewMix = 1;
    static constexpr int32_t kCmdCurrentMix = 2;
    static constexpr int32_t kCmdOpenMix = 3;

    // root: the slide show's document, whose lanes hold the photos; preset: its preset
    // (a child of root). The photo list is kept for the frame and not used here.
    CSlwPresetsPanel(CGrob* parent, CTimeline* root, CSpecSlideShowPreset* preset, CDirView* photoList);
    ~CSlwPresetsPanel() override;

    CGrobComboBox& GetList() const { return *m_list; }
    CGrobButton& GetSaveAsButton() const { return *m_saveAs; }
    CGrobMenuButton& GetSendToMixButton() const { return *m_sendToMix; }
    CGrobLabel& GetLabel() const { return *m_label; }
    CDirView* GetPhotoList() const { return m_photoList; }

    // The frame enables Send To Mix while its background work is idle.
    void EnableSendToMix(bool enable);
    // Rebuilds this panel's list, or every open panel's.
    void Refill(bool all);

    // The selected row's preset into the slide show; the separator, or a preset gone
    // from the store, resets the slide show's settings.
    void OnPresetChosen();
    // The row's menu at the screen point: "Delete Preset", greyed on built-in rows.
    void OnPresetMenu(int32_t row, const CPointV& screenPoint);
    // Asks for a name and stores the settings under it; the store's result, or 0.
    int32_t SaveAsPreset();
    // What Save As does with a typed name: asks before overwriting a user preset of
    // that name, says why a name cannot be used. The store's result, or 0.
    int32_t SaveAsPresetNamed(const CStr& typed);
    // The menu of targets at the point (client coordinates of the host window).
    void SendToMix(const CPointV& point);

    void OnButtonClick(CGrobButton* button) override;
    void OnComboChange(CGrobComboBox* combo) override;
    void OnComboRButtonUp(CGrobComboBox* combo, int32_t index, CGrobMouseEvent& event) override;

    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    // One chunk holding the preset.
    int32_t Serialize(CBinArchive& archive) override;
    // Selects the row whose preset equals the settings, after each change of them.
    void OnTick(const CGrobTickInfo& tick) override;

private:
    void Build();
    void Place(CGrob* control, int32_t item, int32_t left, int32_t right);
    WindowId OwnerWindow() const;
    void SelectMatch();

    CTimeline* m_root;
    CSpecSlideShowPreset* m_preset;
    CDirView* m_photoList;
    std::unique_ptr<CGrobButton> m_icon;
    std::unique_ptr<CGrobLabel> m_label;
    std::unique_ptr<CGrobComboBox> m_list;
    std::unique_ptr<CGrobButton> m_saveAs;
    std::unique_ptr<CGrobMenuButton> m_sendToMix;
    int32_t m_lastSeenChange = -1;
};

// The modal dialog that asks for a preset's name: "Ok" only for a name the store can
// take, with a note when a user preset of that name exists.
class CSlwPresetNameDlg : public CWndBase, public CGrobButtonListener {
public:
    static constexpr int32_t kEditId = 2093;
    static constexpr int32_t kMessageId = 15258;
    static constexpr int32_t kOkId = 1;
    static constexpr int32_t kCancelId = 2;

    explicit CSlwPresetNameDlg(WindowId owner);
    ~CSlwPresetNameDlg() override;

    // The text of the edit when the dialog was accepted.
    const CStr& GetName() const { return m_name; }
    CWin32Edit& GetEdit() { return m_edit; }
    CGrobLabel* GetMessage() const { return m_message.get(); }
    CGrobButton* GetOk() const { return m_ok.get(); }
    CGrobButton* GetCancel() const { return m_cancel.get(); }
    // Follows the edit's text: Ok, and the message that says why not or warns.
    void CheckText();

    void OnCreate() override;
    void OnDestroy() override;
    void OnEndOk() override;
    // Enter accepts only what Ok would.
    bool OnOK() override;
    void OnCtlChange(int32_t id) override;
    void OnButtonClick(CGrobButton* button) override;

private:
    class CTicker;

    CWin32Edit m_edit;
    std::unique_ptr<CGrobLabel> m_message;
    std::unique_ptr<CGrobButton> m_ok;
    std::unique_ptr<CGrobButton> m_cancel;
    std::unique_ptr<CTicker> m_ticker;
    int32_t m_textChanged = 0;
    CStr m_name;
};

}  // namespace velmor
