/*
 * Lets the user apply, save and delete slide-show presets and send the show to a mix. The list
 * mirrors the shared preset store, so a change to the store refills every open panel through
 * g_openPanels. Choosing a row copies the stored preset into the document's own preset under the
 * document lock. In the other direction OnTick watches that preset's change count and selects the
 * row whose contents match, or the custom row. The name dialog checks typed text on its own ticks,
 * and SaveAsPresetNamed checks the name again before storing it.
 */
#include "editors/SlwPresetsPanel.h"

#include <algorithm>
#include <vector>

#include "editors/SlideShowMix.h"
#include "editors/SlideShowPresets.h"
#include "editors/SlwCommon.h"
#include "engine/Timeline.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/CommonDialogs.h"
#include "foundation/Framework.h"
#include "foundation/PathText.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecSlideShowPreset.h"
#include "mixdoc/SpecTimeline.h"
#include "platform/dialogs/DialogHost.h"
#include "platform/window/Window.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobComboBox.h"
#include "toolkit/GrobEvents.h"
#include "toolkit/GrobHost.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/GrobMenuButton.h"
#include "toolkit/PopupMenu.h"
#include "toolkit/WndText.h"

namespace velmor {
namespace {

constexpr int32_t kIconPresets = 364;
constexpr int32_t kIconSaveAs = 363;
constexpr int32_t kIconSendToMix = 106;
constexpr int32_t kIconOk = 212;
constexpr int32_t kIconCancel = 47;
constexpr int32_t kFontLabels = 24;
constexpr int32_t kColourLabels = 46;
constexpr int32_t kPromptPanel = 301;
constexpr int32_t kPromptList = 316;
constexpr int32_t kPromptSaveAs = 317;
constexpr int32_t kPromptSendToMix = 318;

constexpr char16_t kDeleteQuestion[] = u"Are you sure you want to permanently delete this preset? \r\n\r\n";
constexpr char16_t kOverwriteQuestion[] = u"A preset with this name already exists. \r\nClick Ok to overwrite.";
constexpr char16_t kExistsNote[] = u"A preset with this name already exists";

// Every panel alive, so that a change of the store refills each slide-show window.
std::vector<CSlwPresetsPanel*> g_openPanels;

}  // namespace

// ---- CSlwPresetsPanel ----------------------------------------------------------------

CSlwPresetsPanel::CSlwPresetsPanel(CGrob* parent, CTimeline* root, CSpecSlideShowPreset* preset, CDirView* photoList)
    : CGrob(parent, false), m_root(root), m_preset(preset), m_photoList(photoList)
{
    // Build has to come before Refill, which fills the list that Build creates.
    g_openPanels.push_back(this);
    SetPromptId(kPromptPanel);
    Build();
    m_lastSeenChange = -1;
    Refill(false);
}

CSlwPresetsPanel::~CSlwPresetsPanel()
{
    // Leaves g_openPanels before the controls go, so that a Refill(true) cannot reach a panel
    // whose list is gone.
    g_openPanels.erase(std::remove(g_openPanels.begin(), g_openPanels.end(), this), g_openPanels.end());
    m_sendToMix.reset();
    m_saveAs.reset();
    m_list.reset();
    m_label.reset();
    m_icon.reset();
}

void CSlwPresetsPanel::Place(CGrob* control, int32_t item, int32_t left, int32_t right)
{
    SlideShow_PlaceChild(*this, kSlwPresetsTemplate, control, item, left, right, 0);
}

void CSlwPresetsPanel::Build()
{
    m_icon = std::make_unique<CGrobButton>(this, this);
    m_icon->SetIcon(CPointV(24, 24), kIconPresets);
    // The icon is a button used as a picture; OnButtonClick has no case for it either.
    m_icon->Enable(false);
    Place(m_icon.get(), kIconId, 0, 0);

    m_label = std::make_unique<CGrobLabel>(this);
    m_label->RemoveFrame();
    m_label->SetTransparent(true);
    m_label->SetText(CStr(u"Presets"));
    m_label->SetFontIndex(kFontLabels);
    m_label->SetTextColour(GIDX_GetColour(kColourLabels));
    Place(m_label.get(), kLabelId, 0, 0);

    m_list = std::make_unique<CGrobComboBox>(this, this);
    m_list->UseLargeFonts();
    m_list->SetPromptId(kPromptList);
    Place(m_list.get(), kListId, 0, 0);

    m_saveAs = std::make_unique<CGrobButton>(this, this);
    m_saveAs->SetIcon(CPointV(24, 24), kIconSaveAs);
    m_saveAs->SetText(CStr(u"Save As Preset"));
    m_saveAs->SetPromptId(kPromptSaveAs);
    Place(m_saveAs.get(), kSaveAsId, 0, 0);

    m_sendToMix = std::make_unique<CGrobMenuButton>(this, this);
    m_sendToMix->SetIcon(CPointV(24, 24), kIconSendToMix);
    m_sendToMix->SetText(CStr(u"Send To Mix"));
    m_sendToMix->SetPromptId(kPromptSendToMix);
    // Keeps its distance to the panel's right edge.
    Place(m_sendToMix.get(), kSendToMixId, 100, 100);
}

WindowId CSlwPresetsPanel::OwnerWindow() const
{
    // A panel without a host window gives 0, which SaveAsPresetNamed replaces by the main window.
    CGrobHostWindow* host = GetWindow();
    return host ? host->GetWindowId() : WindowId(0);
}

void CSlwPresetsPanel::EnableSendToMix(bool enable) { m_sendToMix->Enable(enable); }

// Rebuilds the rows from the store, for this panel or for each open one. With 3 built-in and 2
// user presets, rows 0 to 2 are built-in, row 3 is the separator, rows 4 and 5 are the user's and
// row 6 is the custom row. Store indexes and row numbers therefore differ after the separator, and
// the rest of the panel finds presets by name and part instead.
void CSlwPresetsPanel::Refill(bool all)
{
    if (all) {
        // A copy: nothing here adds or removes panels, but the list is not ours to trust.
        const std::vector<CSlwPresetsPanel*> panels = g_openPanels;
        for (CSlwPresetsPanel* panel : panels) panel->Refill(false);
        return;
    }
    CGrobComboBox& list = *m_list;
    list.ResetContent();
    const int32_t count = SlideShowPresets_GetCount();
    const int32_t builtIn = SlideShowPresets_GetBuiltInCount();
    for (int32_t i = 0; i < count; ++i) {
        // The separator stands between the built-in and the user presets.
        if (i == builtIn && builtIn > 0) list.AddString(CStr(kSlwSeparatorRow), false, false, 0, 0);
        // The first flag marks a built-in preset; OnPresetChosen and OnPresetMenu read it back
        // with IsItemHeading to know which part of the store the name belongs to.
        list.AddString(SlideShowPresets_GetName(i), SlideShowPresets_IsBuiltIn(i) != 0, false, 0, i);
    }
    // With no user presets the loop never reaches index builtIn, so the separator is added here. A
    // store without built-in presets gets none.
    if (builtIn > 0 && builtIn == count) list.AddString(CStr(kSlwSeparatorRow), false, false, 0, 0);
    // The custom row has to stay last: SelectMatch falls back to row GetCount() - 1 when no preset
    // matches.
    const int32_t custom = list.AddString(CStr(kSlwCustomRow), true, true, 0, 0);
    list.SetCurSel(custom);
    list.InvalidateAll();
    // Forgetting the change count makes the next tick run SelectMatch, which replaces the custom
    // row selected above if a stored preset matches.
    m_lastSeenChange = -1;
}

// Selects the row of the first stored preset whose content hash equals that of the document's
// preset. Built-in entries come first in the store, so a built-in preset wins over a user preset
// with the same contents.
void CSlwPresetsPanel::SelectMatch()
{
    int32_t index = -1;
    {
        // The lock covers reading the document's preset for its hash and is released before the
        // list control is touched.
        CSpecLock lock(kSpecLockBoth, m_root);
        index = SlideShowPresets_FindMatch(m_preset->GetContentHash());
    }
    CGrobComboBox& list = *m_list;
    int32_t row = -1;
    if (index >= 0) {
        CStr name = SlideShowPresets_GetName(index);
        name.Trim();
        // The part is passed along with the name because a built-in and a user preset may share a
        // name.
        row = list.FindSelectable(name, SlideShowPresets_IsBuiltIn(index) != 0);
    }
    if (row < 0) row = list.GetCount() - 1;
    if (list.SetCurSel(row) == 1) list.InvalidateAll();
}

void CSlwPresetsPanel::OnTick(const CGrobTickInfo& /*tick*/)
{
    if (!m_preset) return;
    // Comparing the count is cheap enough for each tick; the hash and the search run only after it
    // has moved. Edits made elsewhere thus reach the list without a notification.
    const int32_t change = m_preset->GetChangeCount();
    if (change == m_lastSeenChange) return;
    m_lastSeenChange = change;
    SelectMatch();
}

void CSlwPresetsPanel::OnPresetChosen()
{
    CGrobComboBox& list = *m_list;
    const int32_t row = list.GetCurSel();
    // The custom row is disabled and stands for settings that match no preset, so there is nothing
    // to apply.
    if (row < 0 || list.IsItemDisabled(row)) return;
    const CStr name = list.GetItemText(row);
    // GetPreset adds a reference, which keeps the preset alive during the copy and is released
    // right after it.
    CSpecSlideShowPreset* preset = SlideShowPresets_GetPreset(list.IsItemHeading(row) ? 1 : 0, name);
    CSpecLock lock(kSpecLockBoth, m_root);
    if (preset) {
        m_preset->CopyFrom(preset);
        preset->Release();
    } else {
        // The separator, or a preset gone from the store: back to the defaults.
        m_preset->Reset();
    }
}

// Works on the row under the pointer, which need not be the selected one. The name is copied
// before the menu and the question run, so the deletion does not depend on the row still being in
// place.
void CSlwPresetsPanel::OnPresetMenu(int32_t row, const CPointV& screenPoint)
{
    CGrobComboBox& list = *m_list;
    if (row < 0 || row >= list.GetCount() || list.IsItemDisabled(row)) return;
    const bool builtIn = list.IsItemHeading(row);
    const CStr name = list.GetItemText(row);
    CPopupMenu menu;
    menu.AppendItem(kSlwCmdDeletePreset, u"Delete Preset");
    // Built-in presets ship with the program and cannot be deleted.
    menu.EnableItem(kSlwCmdDeletePreset, !builtIn);
    // The built-in test is repeated after the menu, so the command has no effect on such a preset
    // even if it is returned.
    if (menu.Track(screenPoint, OwnerWindow()) != kSlwCmdDeletePreset || builtIn) return;
    if (AppMessageBox(Framework_GetMainWindow(), CStr(kDeleteQuestion), kMbIconQuestion | kMbYesNoCancel) != kIdYes)
        return;
    // The store is shared by the open windows, so all their lists are rebuilt; a failed deletion
    // leaves them as they are.
    if (SlideShowPresets_Delete(name)) Refill(true);
}

int32_t CSlwPresetsPanel::SaveAsPreset()
{
    CSlwPresetNameDlg dialog(OwnerWindow());
    // A result of 1 is what the Ok button passes to Close; Cancel passes 0 and nothing is stored.
    if (dialog.DoModal() != 1) return 0;
    return SaveAsPresetNamed(dialog.GetName());
}

// Stores the document's preset under the typed name and returns 1, or 0 when the name is empty or
// unusable or the user declines. "Beach.spr" and "Beach" both store "Beach". The file itself is
// written later, by SavePresets.
int32_t CSlwPresetsPanel::SaveAsPresetNamed(const CStr& typed)
{
    CStr name(typed);
    Path_RemoveExtension(name);
    if (name.IsEmpty()) return 0;
    WindowId owner = OwnerWindow();
    if (!owner) owner = Framework_GetMainWindow();
    // Checked before the overwrite question, so the user is not asked about a name that would then
    // be refused.
    const CStr why = SlideShowPresets_CheckName(name);
    if (!why.IsEmpty()) {
        AppMessageBox(owner, why, kMbIconWarning);
        return 0;
    }
    // Only user presets are searched: saving under a built-in preset's name adds a user preset and
    // asks nothing.
    if (SlideShowPresets_Find(name, 0) >= 0 &&
        AppMessageBox(owner, CStr(kOverwriteQuestion), kMbIconQuestion | kMbOkCancel) != kIdOk)
        return 0;
    int32_t result = 0;
    {
        // Taken only after the message boxes have been answered, so the document is not locked
        // while the user decides.
        CSpecLock lock(kSpecLockBoth, m_root);
        result = SlideShowPresets_Store(name, m_preset);
    }
    if (result == 1) Refill(true);
    return result;
}

// Offers a new mix, the current mix and the open mixes in a menu, then adds the slide show to the
// chosen one. The list from GetOpenMixes carries references that keep the mixes alive while the
// menu is up; the loop at the end releases them on each path.
void CSlwPresetsPanel::SendToMix(const CPointV& point)
{
    CSlideShowMixTarget* target = SlideShowMix_GetTarget();
    std::vector<CSpecTimeline*> mixes;
    CPopupMenu menu;
    menu.AppendItem(kCmdNewMix, u"New Mix");
    if (target && target->IsMixActive()) menu.AppendItem(kCmdCurrentMix, u"Current Mix");
    menu.AppendSeparator();
    if (target) target->GetOpenMixes(mixes);
    for (size_t i = 0; i < mixes.size(); ++i) {
        const CStr title = target->GetMixTitle(mixes[i]);
        // The position in the list is coded into the command, so kCmdOpenMix + 2 leads back to
        // mixes[2] below.
        menu.AppendItem(kCmdOpenMix + int32_t(i), title.GetString());
    }

    const WindowId owner = OwnerWindow();
    WinPoint screen{point.x, point.y};
    // Menu.Track takes screen coordinates, while the caller passes a point in the window.
    if (owner) Win_ClientToScreen(owner, screen);
    const int32_t command = menu.Track(CPointV(screen.x, screen.y), owner);

    CSpecTimeline* mix = nullptr;
    if (command == kCmdNewMix) {
        // NewMix returns only success or failure, so the mix it made is fetched as the active one.
        if (!target || !target->NewMix()) {
            AppMessageBox(owner, CStr(u"A new mix could not be made."), kMbIconWarning);
        } else {
            mix = target->GetActiveMix();
        }
    } else if (command == kCmdCurrentMix && target) {
        mix = target->GetActiveMix();
    } else if (command >= kCmdOpenMix && size_t(command - kCmdOpenMix) < mixes.size()) {
        mix = mixes[size_t(command - kCmdOpenMix)];
        // This extra reference lets the Release below serve all three choices; the list's own
        // reference is dropped separately at the end.
        mix->AddRef();
    }
    if (mix) {
        // A mix can only have come from the target, so the target is not null here.
        if (SlideShowMix_Send(m_root, mix, owner)) target->ActivateMix(mix);
        else AppMessageBox(owner, CStr(u"The slide show could not be added to the mix."), kMbIconWarning);
        mix->Release();
    }
    for (CSpecTimeline* open : mixes) open->Release();
}

void CSlwPresetsPanel::OnButtonClick(CGrobButton* button)
{
    if (button == m_saveAs.get()) {
        SaveAsPreset();
    } else if (button == m_sendToMix.get()) {
        const CRectV& r = m_sendToMix->GetRect();
        SendToMix(CPointV(r.right, r.top));
    }
}

void CSlwPresetsPanel::OnComboChange(CGrobComboBox* combo)
{
    if (combo == m_list.get()) OnPresetChosen();
}

void CSlwPresetsPanel::OnComboRButtonUp(CGrobComboBox* combo, int32_t index, CGrobMouseEvent& event)
{
    if (combo == m_list.get()) OnPresetMenu(index, event.screenPoint);
}

void CSlwPresetsPanel::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    ResolveChildOverlaps();
}

void CSlwPresetsPanel::Paint(CDrawDC& dc, const CRectV& clip) { SlideShow_PaintPanelBackground(*this, dc, clip); }

int32_t CSlwPresetsPanel::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    // The same call stores or loads the document's preset, depending on the archive's direction.
    m_preset->Serialize(archive);
    chunk.End();
    // A loaded preset may match another row, so the next tick has to look again.
    if (archive.IsLoading()) m_lastSeenChange = -1;
    return 1;
}

// ---- CSlwPresetNameDlg ---------------------------------------------------------------

// Looks at the edit's text on the tick after it changed.
class CSlwPresetNameDlg::CTicker : public CGrob {
public:
    CTicker(CGrob* parent, CSlwPresetNameDlg& dialog) : CGrob(parent, false), m_dialog(dialog) {}
    void OnTick(const CGrobTickInfo& /*tick*/) override
    {
        // Several edits between two ticks cost a single check of the name.
        if (m_dialog.m_textChanged) m_dialog.CheckText();
    }

private:
    // The dialog owns the ticker and frees it in OnDestroy, so this reference stays valid for the
    // ticker's life.
    CSlwPresetNameDlg& m_dialog;
};

CSlwPresetNameDlg::CSlwPresetNameDlg(WindowId owner)
    : CWndBase(owner, kSlwPresetNameTemplate, CPointV(0, 0), 0, kIconPresets)
{
}

CSlwPresetNameDlg::~CSlwPresetNameDlg() = default;

void CSlwPresetNameDlg::OnCreate()
{
    CWndBase::OnCreate();
    CGrob& root = GetRoot();
    const int32_t row = DlgRes_FindTemplate(kSlwPresetNameTemplate);

    const CRectV editRect = DlgRes_GetItemRect(row, kEditId);
    const WindowId edit = CreateInputField(editRect, kEditId, false, false);
    m_edit.Attach(GetWindow(), kEditId);
    if (CFontHolder* font = GIDX_GetFont(kFontLabels)) m_edit.SetFontCopy(font->GetFont());
    // Paired with RemoveChildWindow in OnDestroy.
    root.AddChildWindow(edit);

    m_message = std::make_unique<CGrobLabel>(&root);
    DlgRes_PlaceGrob(kMessageId, &root, row, m_message.get());
    m_message->RemoveFrame();
    m_message->SetFontIndex(kFontLabels);
    m_message->SetText(CStr(u"Message"));

    const int32_t ids[2] = {kOkId, kCancelId};
    const int32_t icons[2] = {kIconOk, kIconCancel};
    const char16_t* texts[2] = {u"Ok", u"Cancel"};
    std::unique_ptr<CGrobButton>* buttons[2] = {&m_ok, &m_cancel};
    for (int i = 0; i < 2; ++i) {
        auto button = std::make_unique<CGrobButton>(&root, this);
        DlgRes_PlaceGrob(ids[i], &root, row, button.get());
        button->SetIcon(CPointV(24, 24), icons[i]);
        button->SetText(CStr(texts[i]));
        button->SetFontIndex(kFontLabels);
        *buttons[i] = std::move(button);
    }
    m_ticker = std::make_unique<CTicker>(&root, *this);

    m_edit.SetText(u"Enter a name for this preset");
    // With the suggested text selected, the first key typed replaces it.
    m_edit.SelectAll();
    m_edit.SetFocus();
    // Clears a change that setting the text may have flagged, since CheckText runs directly to set
    // the first message and the state of Ok.
    m_textChanged = 0;
    CheckText();
}

void CSlwPresetNameDlg::OnDestroy()
{
    // The ticker goes first, so no tick can read the edit's text while the window is being taken
    // down.
    m_ticker.reset();
    if (m_edit.GetWindow()) GetRoot().RemoveChildWindow(m_edit.GetWindow());
    CWndBase::OnDestroy();
}

// Brings Ok and the message in line with the text. Empty text disables Ok without a message, an
// unusable name disables it and shows the reason.
void CSlwPresetNameDlg::CheckText()
{
    m_textChanged = 0;
    // Changes reported before OnCreate has made the buttons are ignored; OnCreate checks the text
    // itself at its end.
    if (!m_ok) return;
    CStr text = Wnd_GetText(m_edit.GetWindow());
    CStr name(text);
    Path_RemoveExtension(name);
    CStr message;
    bool usable = false;
    if (!text.IsEmpty()) {
        // The name becomes a file of the user's presets folder: say why one cannot.
        message = SlideShowPresets_CheckName(name);
        // Decided before the note on an existing name fills the message, so such a name keeps Ok
        // enabled; SaveAsPresetNamed asks before overwriting.
        usable = message.IsEmpty();
        if (usable && SlideShowPresets_Find(text, 0) >= 0) message = CStr(kExistsNote);
    }
    m_ok->Enable(usable);
    m_message->SetText(message);
    m_message->InvalidateAll();
}

// SaveAsPreset reads the name after DoModal has returned, so the text is kept in the dialog object
// rather than read from the edit then.
void CSlwPresetNameDlg::OnEndOk() { m_name = Wnd_GetText(m_edit.GetWindow()); }

bool CSlwPresetNameDlg::OnOK()
{
    // Checks at once, because the last change may still be waiting for its tick and the state of
    // Ok would be out of date.
    CheckText();
    return m_ok && m_ok->IsEnabled();
}

void CSlwPresetNameDlg::OnCtlChange(int32_t id)
{
    if (id == kEditId) m_textChanged = 1;
}

void CSlwPresetNameDlg::OnButtonClick(CGrobButton* button)
{
    if (button == m_ok.get()) {
        if (m_ok->IsEnabled()) Close(1);
    } else if (button == m_cancel.get()) {
        Close(0);
    }
}

}  // namespace velmor
