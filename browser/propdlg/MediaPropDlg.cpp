#include "browser/propdlg/MediaPropDlg.h"

#include "browser/propdlg/MediaPropPaneMgr.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "platform/post/WindowPost.h"
#include "shell/settings/Registry.h"
#include "shell/skin/GuiMgr.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/CursorHolder.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobDivider.h"
#include "toolkit/draw/DrawHelpers.h"

namespace velmor {
namespace {

constexpr int32_t kBackgroundTop = 92;
constexpr int32_t kBackgroundBottom = 93;
constexpr DrawColour kDividerDark = 0x00A0A0A0;
constexpr DrawColour kDividerLight = 0x00FFFFFF;
constexpr int32_t kDialogIcon = 0;

CMediaPropDlg* g_dialog = nullptr;
int32_t g_autoPopup = 0;
// A dialog whose window has gone: freed later, never from its own handler.
std::unique_ptr<CMediaPropDlg>& Closed()
{
    static std::unique_ptr<CMediaPropDlg> closed;
    return closed;
}
// The open dialog, owned here.
std::unique_ptr<CMediaPropDlg>& Open()
{
    static std::unique_ptr<CMediaPropDlg> open;
    return open;
}

void SetEnabled(CGrobButton& button, int32_t on)
{
    if (button.IsEnabled() == (on != 0)) return;
    button.Enable(on != 0);
    button.InvalidateAll();
}

}  // namespace

// ---- source --------------------------------------------------------------------------

CMediaPropSource::~CMediaPropSource()
{
    if (g_dialog && g_dialog->GetSource() == this) {
        g_dialog->SetSource(nullptr);
        g_dialog->SetNavButtons(0, 0, 0);
    }
}

// ---- navigation bar ------------------------------------------------------------------

CMediaPropNavBar::CMediaPropNavBar(CGrob* parent, CMediaPropNavListener* listener)
    : CGrob(parent, false), m_listener(listener)
{
    struct Def {
        std::unique_ptr<CGrobButton>* button;
        int32_t id;
        const char16_t* caption;
        int32_t icon;
        const char16_t* tip;
    };
    const Def defs[] = {
        {&m_prev, kPrevId, u"Prev File", 375, u"Get properties for previous file"},
        {&m_next, kNextId, u"Next File", 374, u"Get properties for next file"},
        {&m_play, kPlayId, u"Play", 72, u"Play the file"},
        {&m_autoPopup, kAutoPopupId, u"Auto Popup", 373, u"Get properties for the file at the mouse cursor"},
        {&m_close, kCloseId, u"Close", 0, nullptr},
    };
    for (const Def& def : defs) {
        *def.button = std::make_unique<CGrobButton>(this, this);
        CGrobButton& button = **def.button;
        button.SetControlId(def.id);
        button.SetText(CStr(def.caption));
        if (def.icon) button.SetIcon(CPointV(24, 24), def.icon);
        if (def.tip) button.SetTooltipText(CStr(def.tip));
    }
    m_autoPopup->SetToggle();
    m_divider1 = std::make_unique<CGrobDivider>(this, kDividerHorizontal + 1, kDividerDark, kDividerLight);
    m_divider2 = std::make_unique<CGrobDivider>(this, kDividerHorizontal + 1, kDividerDark, kDividerLight);
}

CMediaPropNavBar::~CMediaPropNavBar() = default;

void CMediaPropNavBar::AnchorToTemplate()
{
    const int32_t row = DlgRes_FindTemplate(kMediaPropNavTemplate);
    if (row < 0) return;
    const CPointV design = DlgRes_GetTreeSize(row);
    auto place = [&](CGrob* object, int32_t id, int32_t left, int32_t right) {
        AnchorChild(object, DlgRes_GetItemRect(row, id), design, CPointV(), left, 0, right, 0, 0);
    };
    // The four buttons stay where they are; Close keeps to the right edge.
    place(m_prev.get(), kPrevId, 0, 0);
    place(m_next.get(), kNextId, 0, 0);
    place(m_play.get(), kPlayId, 0, 0);
    place(m_autoPopup.get(), kAutoPopupId, 0, 0);
    place(m_divider1.get(), kDivider1Id, 0, 0);
    place(m_divider2.get(), kDivider2Id, 0, 0);
    place(m_close.get(), kCloseId, 100, 100);
    SetPlacement(GetRect());
}

void CMediaPropNavBar::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    if (!meet.IntersectionOf(GetRect(), clip)) return;
    Draw_GradientRect(GetRect(), dc, meet, GIDX_GetColour(kBackgroundTop), GIDX_GetColour(kBackgroundBottom),
                      kGradientVertical);
}

void CMediaPropNavBar::OnButtonClick(CGrobButton* button)
{
    if (!m_listener) return;
    if (button == m_prev.get()) m_listener->OnNavButton(kPrev, 0);
    else if (button == m_next.get()) m_listener->OnNavButton(kNext, 0);
    else if (button == m_autoPopup.get()) m_listener->OnNavButton(kAutoPopup, m_autoPopup->IsChecked() ? 1 : 0);
    else if (button == m_play.get()) m_listener->OnNavButton(kPlay, 0);
    else if (button == m_close.get()) m_listener->OnNavButton(kClose, 0);
}

// ---- dialog --------------------------------------------------------------------------

CMediaPropDlg::CMediaPropDlg(WindowId owner, CMediaPropSource* source)
    : CWndBase(owner, kMediaPropDlgTemplate, CPointV(0, 0), 0, kDialogIcon), m_source(source)
{
    CGrob& root = GetRoot();
    m_tabBar = std::make_unique<CMediaInfoTabBar>(&root, this);
    m_navBar = std::make_unique<CMediaPropNavBar>(&root, this);
    m_paneMgr = std::make_unique<CMediaPropPaneMgr>(&root);
    m_topDivider = std::make_unique<CGrobDivider>(&root, kDividerHorizontal, kDividerDark, kDividerLight);
    m_bottomDivider = std::make_unique<CGrobDivider>(&root, kDividerHorizontal, kDividerDark, kDividerLight);
    m_tabBar->SelectOnly(&m_tabBar->GetTab(CMediaPropPaneMgr::kTabAll));
    m_navBar->GetAutoPopup().SetChecked(g_autoPopup != 0);
}

CMediaPropDlg::~CMediaPropDlg()
{
    if (g_dialog == this) g_dialog = nullptr;
    EndWindow(0);
    m_bottomDivider.reset();
    m_topDivider.reset();
    m_paneMgr.reset();
    m_navBar.reset();
    m_tabBar.reset();
}

void CMediaPropDlg::OnCreate()
{
    CWndBase::OnCreate();
    CGrob& root = GetRoot();
    const int32_t row = DlgRes_FindTemplate(kMediaPropDlgTemplate);
    const CPointV design = DlgRes_GetTreeSize(row);
    auto place = [&](CGrob* object, int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom) {
        root.AnchorChild(object, DlgRes_GetItemRect(row, id), design, CPointV(), left, top, right, bottom, 0);
    };
    place(m_tabBar.get(), kToolbar1Id, 0, 0, 100, 0);
    place(m_topDivider.get(), kTopDividerId, 0, 0, 100, 0);
    place(m_paneMgr.get(), kPanesId, 0, 0, 100, 100);
    place(m_navBar.get(), kToolbar2Id, 0, 100, 100, 100);
    place(m_bottomDivider.get(), kBottomDividerId, 0, 100, 100, 100);
    // The bar's own items are laid out at the design size, then follow the bar.
    m_navBar->SetPlacement(DlgRes_GetItemRect(row, kToolbar2Id));
    m_navBar->AnchorToTemplate();
    root.SetPlacement(root.GetRect());
}

void CMediaPropDlg::OnDestroy()
{
    Registry_SaveObject(*this, CStr(kMediaPropDlgRecord));
    if (g_dialog == this) g_dialog = nullptr;
    CWndBase::OnDestroy();
    // The worker ends with the window; the object itself is freed later.
    m_paneMgr.reset();
    if (Open().get() == this) Closed() = std::move(Open());
}

int32_t CMediaPropDlg::GetTab() const { return m_paneMgr ? m_paneMgr->GetTab() : 0; }

void CMediaPropDlg::SelectTab(int32_t tab)
{
    if (m_paneMgr) m_paneMgr->SetTab(tab);
    const int32_t button = tab >= 1 && tab <= 3 ? tab : 0;
    m_tabBar->SelectOnly(&m_tabBar->GetTab(button));
}

int32_t CMediaPropDlg::SetFile(const CFilePathPtr& path)
{
    if (MediaProp_IsSamePath(m_path, path)) return 1;
    m_path = path;
    if (m_paneMgr) m_paneMgr->SetFile(path);
    m_title = path.GetFileName() + u" Properties";
    SetCaption(m_title.ToUtf8().c_str());
    UpdateNavButtons();
    return 1;
}

void CMediaPropDlg::UpdateNavButtons()
{
    int32_t previous = 0, next = 0, play = 0;
    if (m_source) m_source->GetNavState(previous, next, play);
    SetNavButtons(previous, next, play);
}

void CMediaPropDlg::SetNavButtons(int32_t previous, int32_t next, int32_t play)
{
    SetEnabled(m_navBar->GetPrev(), previous);
    SetEnabled(m_navBar->GetNext(), next);
    SetEnabled(m_navBar->GetPlay(), play);
}

void CMediaPropDlg::OnTabSelected(int32_t tab)
{
    if (m_paneMgr && tab != m_paneMgr->GetTab()) m_paneMgr->SetTab(tab);
}

void CMediaPropDlg::OnNavButton(int32_t action, int32_t pressed)
{
    switch (action) {
    case CMediaPropNavBar::kPrev:
    case CMediaPropNavBar::kNext: {
        if (!m_source) return;
        CFilePathPtr other;
        if (action == CMediaPropNavBar::kPrev) m_source->GetPrevFile(other, m_path);
        else m_source->GetNextFile(other, m_path);
        if (!MediaProp_IsEmptyPath(other)) SetFile(other);
        return;
    }
    case CMediaPropNavBar::kAutoPopup:
        g_autoPopup = pressed;
        return;
    case CMediaPropNavBar::kPlay:
        if (m_source) m_source->PlayFile(m_path);
        return;
    case CMediaPropNavBar::kClose:
        Close(0);
        return;
    default:
        return;
    }
}

int CMediaPropDlg::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        // The rectangle of the window shown normally, not of its minimised form.
        if (Win_IsMinimized(GetWindow())) Win_Restore(GetWindow());
        WinRect rect;
        if (!GetWindowRect(rect)) rect = WinRect{};
        archive.WriteBytes(&rect, 16);
        archive.WriteInt(GetTab());
        archive.WriteInt(g_autoPopup);
        chunk.End();
        return 1;
    }
    int32_t values[4];
    archive.ReadBytes(values, sizeof values);
    WndPlacement placement;
    placement.normal = WinRect{values[0], values[1], values[2], values[3]};
    uint8_t bytes[kWndPlacementSize];
    WndPlacement_Write(placement, bytes);
    // A rectangle off today's displays comes back on the primary one.
    RestorePlacement(bytes);
    StorePosition(placement.normal.left, placement.normal.top);
    const int32_t tab = archive.ReadInt();
    SelectTab(tab);
    g_autoPopup = archive.ReadInt() != 0 ? 1 : 0;
    m_navBar->GetAutoPopup().SetChecked(g_autoPopup != 0);
    chunk.End();
    return 1;
}

// ---- module functions ----------------------------------------------------------------

int32_t MediaPropDlg_Show(CMediaPropSource* source, const CFilePathPtr& path, int32_t create, int32_t kind)
{
    MediaPropDlg_FreeClosed();
    if (!g_dialog) {
        if (!create) return 1;
        CCursorHolder cursor;
        WaitCursor_Begin(cursor);
        try {
            Open() = std::make_unique<CMediaPropDlg>(Post_GetMainWindow(), source);
            g_dialog = Open().get();
            if (g_dialog->Create(false)) {
                // The window base places a new window itself; the stored placement comes after it.
                Registry_LoadObject(CStr(kMediaPropDlgRecord), *g_dialog);
            } else {
                g_dialog = nullptr;
                Open().reset();
            }
        } catch (const std::bad_alloc&) {
            g_dialog = nullptr;
            Open().reset();
        }
        Cursor_Restore(cursor);
        if (!g_dialog) return 1;
    }
    CMediaPropDlg* dialog = g_dialog;
    dialog->SetSource(source);
    dialog->UpdateNavButtons();
    const WindowId window = dialog->GetWindow();
    if (Win_IsMinimized(window)) Win_Restore(window);
    Win_Show(window, true);
    dialog->SetFile(path);
    const int32_t tab = dialog->GetTab();
    if (tab == CMediaPropPaneMgr::kTabAudio || tab == CMediaPropPaneMgr::kTabVideo) {
        if (kind == 0 && tab != CMediaPropPaneMgr::kTabAudio) dialog->SelectTab(CMediaPropPaneMgr::kTabAudio);
        else if ((kind == 1 || kind == 2) && tab != CMediaPropPaneMgr::kTabVideo)
            dialog->SelectTab(CMediaPropPaneMgr::kTabVideo);
    }
    return 1;
}

CMediaPropDlg* MediaPropDlg_Get() { return g_dialog; }

int32_t MediaPropDlg_GetAutoPopup() { return g_autoPopup; }

void MediaPropDlg_SetAutoPopup(int32_t on)
{
    g_autoPopup = on != 0 ? 1 : 0;
    if (g_dialog) g_dialog->GetNavBar().GetAutoPopup().SetChecked(g_autoPopup != 0);
}

void MediaPropDlg_Close()
{
    if (g_dialog) g_dialog->Close(0);
    MediaPropDlg_FreeClosed();
}

void MediaPropDlg_FreeClosed() { Closed().reset(); }

}  // namespace velmor
