/*
 * Builds and lays out the content of the main window: menu bar, toolbar, four docks with titled
 * panes, and the mixing window in the space left between them. CreatePanes makes the parts and the
 * default arrangement, SetPlacement works out the rectangles from the dock fractions, and
 * Serialize stores the arrangement or replaces it with a stored one before passing the archive to
 * the parts. OnTick keeps menu, toolbar and players in step. The frame owns the parts while docks
 * and title bars only refer to them, so DestroyPanes detaches before it frees; CreatePanes may
 * then run again.
 */
#include "shell/appstart/MainFrame.h"

#include <cmath>

#include "browser/MediaBrowserWnd.h"
#include "browser/drivemon/DriveMon.h"
#include "engine/MainVideo.h"
#include "engine/display/Display.h"
#include "engine/videoout/VideoOutPane.h"
#include "foundation/BinArchive.h"
#include "foundation/CommonDialogs.h"
#include "foundation/Exceptions.h"
#include "foundation/FileStream.h"
#include "mixdoc/Clipboard.h"
#include "mixdoc/files/MixingWnd.h"
#include "platform/window/WinDragOffer.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinStyle.h"
#include "platform/window/Window.h"
#include "shell/CloseGuards.h"
#include "shell/DdeServer.h"
#include "shell/PromptPane.h"
#include "shell/Prompts.h"
#include "shell/appstart/AppStart.h"
#include "shell/appstart/MainToolbar.h"
#include "shell/appstart/PaneDock.h"
#include "shell/appstart/SnipdeckTabs.h"
#include "shell/webnav/WebBrowserNav.h"
#include "toolkit/GrobHost.h"
#include "toolkit/GrobTitleBar.h"
#include "toolkit/WndCore.h"
#include "web/alerts/WebAlerts.h"

namespace velmor {
namespace {

// The first frame made, until it is destroyed. The hooks given to other modules capture nothing
// and reach the frame through this pointer, so they test it on each call.
CMainFrame* g_frame = nullptr;

// From this version on a record begins with two ints, toolbar shown and auto-hide; an older one
// begins directly with the window placement.
constexpr uint32_t kToolbarRowsVersion = 0x03320045;
constexpr int32_t kCmdUndo = 40000;
constexpr int32_t kCmdRedo = 40001;
constexpr int32_t kAlwaysEnabled[] = {40067, 40059, 40058};

// A stored share that is no number or lies outside 0 to 1 is not one the layout can use.
bool IsShare(float value) { return std::isfinite(value) && value >= 0.0f && value <= 1.0f; }

int64_t BytesLeft(CBinArchive& archive)
{
    CFileStream* stream = archive.GetStream();
    return stream ? stream->GetLength() - stream->GetPosition() : 0;
}

}  // namespace

CMainFrame* MainFrame_Get() { return g_frame; }

CMainFrame::CMainFrame() : CGrob(nullptr, true)
{
    if (!g_frame) g_frame = this;
}

CMainFrame::~CMainFrame()
{
    RemoveMouseHook();
    // DestroyPanes withdraws the close guard and the open-file hook only while g_frame is still
    // this frame, so it runs before the pointer is cleared.
    DestroyPanes();
    if (g_frame == this) {
        MainVideo_SetHooks(MainVideoHooks{});
        g_frame = nullptr;
    }
}

// Makes the parts, then the title bars that show them, then the hooks and prompts; ArrangeDefault
// comes last because it needs docks and panes in place. CMainApp calls this again on the same
// frame, after DestroyPanes, when a layout fails to load.
void CMainFrame::CreatePanes(CGrobHostWindow* window)
{
    m_window = window;
    AttachWindow(window);
    // The web pages' Home: the product page on the maker's host of the web settings.
    WebBrowserNav_SetHomeAddress(MainFrame_PageAddress(40067));
    for (int32_t side = 0; side < 4; ++side) m_docks[side] = std::make_unique<CPaneDock>(this, side);
    m_prompt = std::make_unique<CPromptPane>(this);
    m_videoOut = std::make_unique<CVideoOutPane>(this);
    m_snipdeck = std::make_unique<CSnipdeckTabs>(this);
    m_browser = std::make_unique<CMediaBrowserWnd>(this);
    m_menuBar = std::make_unique<CMenuBar>(this, this);
    m_toolbar = std::make_unique<CMainToolbar>(this);
    // With auto-hide on, SetPlacement starts the docks directly under the menu bar, where they
    // share the toolbar's strip; the toolbar has to lie above them.
    m_toolbar->SetZOrder(100);
    m_toolbar->SetOverlay(true);
    AddMouseHook();

    static const struct {
        int32_t kind;
        int32_t icon;
        const char16_t* caption;
    } kPanes[] = {
        {kSnipdeck, 180, u"Snipdeck"},
        {kVideoOutput, 52, u"Video Output"},
        {kPrompt, 150, u"Prompt"},
        {kMediaBrowser, 54, u"Media Browser"},
    };
    for (const auto& pane : kPanes)
        m_panes.push_back(Pane{std::make_unique<CGrobTitleBar>(this, this, pane.icon, CStr(pane.caption)), pane.kind});
    GetPane(kVideoOutput)->SetContent(m_videoOut.get());
    GetPane(kPrompt)->SetContent(m_prompt.get());
    GetPane(kSnipdeck)->SetContent(m_snipdeck.get());
    GetPane(kMediaBrowser)->SetContent(m_browser.get());

    m_mixing = std::make_unique<CMixingWnd>(this);
    if (g_frame == this) {
        // Players take the pane's view as the main one, and show the pane when they open a picture.
        MainVideoHooks video;
        video.getView = []() -> CVideoView* {
            return g_frame && g_frame->m_videoOut ? g_frame->m_videoOut->GetView() : nullptr;
        };
        video.showPane = [] {
            if (g_frame) g_frame->ShowVideoOutput();
        };
        MainVideo_SetHooks(video);
        App_SetCloseGuard(CloseGuard::Mixes, [] { return !g_frame || !g_frame->m_mixing || g_frame->m_mixing->CloseAllMixes(); });
        App_SetMixingOpenFile([](const CStr& path) {
            if (g_frame && g_frame->m_mixing) g_frame->m_mixing->OpenRequested(path);
        });
    }

    m_prompt->SetWndPrompt(GetPane(kMediaBrowser), 6);
    m_prompt->SetWndPrompt(GetPane(kSnipdeck), 40);
    m_prompt->SetWndPrompt(GetPane(kVideoOutput), 191);
    m_prompt->SetWndPrompt(m_videoOut.get(), 191);
    if (window) m_prompt->SetWndPrompt(window->GetWindowId(), 3);

    ArrangeDefault();
}

void CMainFrame::ArrangeDefault()
{
    for (int32_t side = 0; side < 4; ++side) m_docks[side]->SetFraction(kDefaultDockFractions[side]);
    m_docks[CPaneDock::kRight]->AddPane(GetPane(kPrompt));
    CPaneDock& bottom = *m_docks[CPaneDock::kBottom];
    // Pane fractions go by position in the dock, so both panes are added before they are set:
    // Snipdeck is 0 with 0.7, Video Output is 1 with 0.3.
    bottom.AddPane(GetPane(kSnipdeck));
    bottom.AddPane(GetPane(kVideoOutput));
    bottom.SetPaneFraction(0, 0.7f);
    bottom.SetPaneFraction(1, 0.3f);
    m_docks[CPaneDock::kLeft]->AddPane(GetPane(kMediaBrowser));
}

// Ends full screen and mouse capture, withdraws the hooks into the mixing window, and makes docks
// drop their panes and title bars their contents; only then are the objects freed, so no plain
// pointer outlasts its target. The null tests let it run when the panes are already gone.
void CMainFrame::DestroyPanes()
{
    LeaveFullScreen();
    if (m_dragPane || m_resizeDock) ReleaseCapture();
    m_dragPane = nullptr;
    m_resizeDock = nullptr;
    if (g_frame == this && m_mixing) {
        App_SetCloseGuard(CloseGuard::Mixes, nullptr);
        App_SetMixingOpenFile(nullptr);
    }
    if (m_prompt && m_window) m_prompt->RemoveWnd(m_window->GetWindowId());
    for (auto& dock : m_docks)
        if (dock) dock->RemoveAllPanes();
    for (Pane& pane : m_panes) pane.bar->SetContent(nullptr);
    m_snipdeck.reset();
    m_mixing.reset();
    m_browser.reset();
    m_videoOut.reset();
    m_prompt.reset();
    m_panes.clear();
    for (auto& dock : m_docks) dock.reset();
    m_toolbar.reset();
    m_menuBar.reset();
}

CGrobTitleBar* CMainFrame::GetPane(int32_t kind) const
{
    for (const Pane& pane : m_panes)
        if (pane.kind == kind) return pane.bar.get();
    return nullptr;
}

int32_t CMainFrame::GetPaneKind(const CGrob* grob) const
{
    for (const Pane& pane : m_panes)
        if (pane.bar.get() == grob) return pane.kind;
    return 0;
}

void CMainFrame::PlaceOverClient()
{
    WinRect client{};
    if (m_window && Win_GetClientRect(m_window->GetWindowId(), client))
        SetPlacement(CRectV(client.left, client.top, client.right, client.bottom));
}

void CMainFrame::ShowToolbar(bool show)
{
    m_toolbarVisible = show ? 1 : 0;
    if (m_toolbar) m_toolbar->SetVisible(show);
    // The toolbar's strip shifts the docks and the mixing window, so the whole frame is laid out
    // again; before the first placement there is nothing to redo.
    if (IsPlaced()) SetPlacement(GetRect());
}

// Top and bottom docks take the full width and a fraction of the height; the side docks fill the
// height between them with a fraction of the width. With y0 100, b 900, w 1600 and each fraction
// 0.25, h is 800: the top dock covers 100 to 300, the bottom one 700 to 900, and each side dock is
// 400 wide from 300 to 700.
void CMainFrame::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    if (!m_menuBar) return;
    if (m_fullScreen) {
        m_fsElement->SetPlacement(rect);
        return;
    }
    const int32_t l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    m_menuBar->SetPlacement(CRectV(l, t, r, t + CMenuBar::kHeight));
    const int32_t bandTop = t + CMenuBar::kHeight;
    const int32_t bandBottom = m_toolbarVisible ? bandTop + CMainToolbar::kHeight : bandTop;
    m_toolbar->SetPlacement(CRectV(l, bandTop, r, bandTop + CMainToolbar::kHeight));
    m_toolbar->SetVisible(m_toolbarVisible != 0);
    const int32_t y0 = m_autoHide ? bandTop : bandBottom;
    const int32_t h = b - y0, w = r - l;
    CPaneDock& top = *m_docks[CPaneDock::kTop];
    CPaneDock& right = *m_docks[CPaneDock::kRight];
    CPaneDock& bottom = *m_docks[CPaneDock::kBottom];
    CPaneDock& left = *m_docks[CPaneDock::kLeft];
    const CRectV topRect = top.HasVisiblePane() ? CRectV(l, y0, r, y0 + int32_t(float(h) * top.GetFraction()))
                                                : CRectV(l, y0, r, y0);
    const int32_t y1 = topRect.bottom;
    const CRectV bottomRect = bottom.HasVisiblePane()
                                  ? CRectV(l, b - int32_t(float(h) * bottom.GetFraction()), r, b)
                                  : CRectV(l, b, r, b);
    const int32_t y2 = bottomRect.top;
    const CRectV rightRect = right.HasVisiblePane()
                                 ? CRectV(r - int32_t(float(w) * right.GetFraction()), y1, r, y2)
                                 : CRectV(r, y1, r, y2);
    const CRectV leftRect = left.HasVisiblePane() ? CRectV(l, y1, l + int32_t(float(w) * left.GetFraction()), y2)
                                                  : CRectV(l, y1, l, y2);
    const CRectV rects[4] = {topRect, rightRect, bottomRect, leftRect};
    for (int32_t side = 0; side < 4; ++side) {
        // A dock without a visible pane has an empty rect here. It is hidden and keeps its old
        // placement, which is why GetCentreRect looks only at visible docks.
        const bool shown = !rects[side].IsEmpty();
        m_docks[side]->SetVisible(shown);
        if (shown) m_docks[side]->SetPlacement(rects[side]);
    }
    // Comes after the docks, because GetCentreRect reads their new rects.
    if (m_mixing) m_mixing->SetPlacement(GetCentreRect());
}

// Pulls each edge of the frame in to the inner edge of the visible dock on that side. In the
// example at SetPlacement, with x from 0, this leaves 400 to 1200 across and 300 to 700 down.
CRectV CMainFrame::GetCentreRect() const
{
    CRectV centre = GetRect();
    if (!m_menuBar) return centre;
    const int32_t bandTop = centre.top + CMenuBar::kHeight;
    centre.top = m_autoHide || !m_toolbarVisible ? bandTop : bandTop + CMainToolbar::kHeight;
    const CPaneDock* docks[4];
    for (int32_t side = 0; side < 4; ++side) docks[side] = m_docks[side].get();
    if (docks[CPaneDock::kTop]->IsVisible()) centre.top = docks[CPaneDock::kTop]->GetRect().bottom;
    if (docks[CPaneDock::kRight]->IsVisible()) centre.right = docks[CPaneDock::kRight]->GetRect().left;
    if (docks[CPaneDock::kBottom]->IsVisible()) centre.bottom = docks[CPaneDock::kBottom]->GetRect().top;
    if (docks[CPaneDock::kLeft]->IsVisible()) centre.left = docks[CPaneDock::kLeft]->GetRect().right;
    return centre;
}

int32_t CMainFrame::Serialize(CBinArchive& archive)
{
    if (archive.IsStoring()) StoreLayout(archive);
    else LoadLayout(archive);
    return 1;
}

// Writes the fields in the order LoadLayout reads them. Each dock gives its fraction, its pane
// count, a kind and a visible flag per pane, then the pane fractions: two panes take 4 + 4 + 16 +
// 8 = 32 bytes.
void CMainFrame::StoreLayout(CBinArchive& archive)
{
    archive.WriteInt(m_toolbarVisible);
    archive.WriteInt(m_autoHide);
    uint8_t placement[kWndPlacementSize];
    WndPlacement p;
    if (m_window) {
        const WindowId window = m_window->GetWindowId();
        Win_GetNormalRect(window, p.normal);
        // A minimised window that was maximised before keeps that, as the flag says.
        const bool minimized = Win_IsMinimized(window);
        // Full screen maximises the window for the while: what counts is the state before.
        const bool maximized = m_fullScreen ? m_fsWasMaximized : Win_IsMaximized(window);
        p.showCmd = minimized ? kShowMinimized : maximized ? kShowMaximized : 1;
        if (minimized && maximized) p.flags |= kWpfRestoreToMaximized;
    }
    WndPlacement_Write(p, placement);
    archive.WriteBytes(placement, sizeof placement);
    for (const auto& dock : m_docks) {
        archive.WriteFloat(dock->GetFraction());
        const int32_t n = dock->GetPaneCount();
        archive.WriteInt(n);
        for (int32_t i = 0; i < n; ++i) {
            archive.WriteInt(GetPaneKind(dock->GetPane(i)));
            archive.WriteInt(dock->GetPane(i)->IsVisible() ? 1 : 0);
        }
        for (int32_t i = 0; i < n; ++i) archive.WriteFloat(dock->GetPaneFraction(i));
    }
    SerializeContents(archive);
}

// Puts a stored arrangement over the one already there; SetLoadVersion has to come first. A pane
// count that cannot be right throws with the docks only partly filled, so the panes need to be
// rebuilt after a failure.
void CMainFrame::LoadLayout(CBinArchive& archive)
{
    int32_t toolbarVisible = 1, autoHide = 0;
    if (m_loadVersion >= kToolbarRowsVersion) {
        toolbarVisible = archive.ReadInt() != 0;
        autoHide = archive.ReadInt() != 0;
    }
    // Set before ShowToolbar, which lays the frame out by both values.
    m_autoHide = autoHide;
    ShowToolbar(toolbarVisible != 0);
    uint8_t placement[kWndPlacementSize];
    archive.ReadBytes(placement, sizeof placement);
    WndPlacement p = WndPlacement_Read(placement);
    if (m_window && p.normal.right > p.normal.left && p.normal.bottom > p.normal.top) {
        // A place on a display since unplugged comes back onto the primary one.
        const WindowId window = m_window->GetWindowId();
        // The rect is the normal one: it is set out of maximised, which then comes back
        // when the record says so. A minimised window starts shown, not minimised.
        const bool maximized =
            p.showCmd == kShowMaximized || (p.showCmd == kShowMinimized && (p.flags & kWpfRestoreToMaximized));
        if (!m_fullScreen) Win_SetMaximized(window, false);
        Win_SetWindowRect(window, WndPlacement_FitOnScreen(p.normal, Display_GetBestRect(p.normal), Display_GetPrimaryRect()));
        // Full screen keeps the window maximised itself, so the stored state is only noted as the
        // one before it.
        if (m_fullScreen) m_fsWasMaximized = maximized;
        else Win_SetMaximized(window, maximized);
    }
    // All docks are emptied before the first is filled: CreatePanes has already docked the panes,
    // and the record may put a pane on another side.
    for (auto& dock : m_docks) dock->RemoveAllPanes();
    bool placed[5] = {};
    for (int32_t side = 0; side < 4; ++side) {
        CPaneDock& dock = *m_docks[side];
        const float fraction = archive.ReadFloat();
        dock.SetFraction(IsShare(fraction) ? fraction : kDefaultDockFractions[side]);
        const int32_t n = archive.ReadInt();
        // Each entry and its fraction take 12 bytes: a count the record cannot hold is a cut record.
        if (n < 0 || int64_t(n) * 12 > BytesLeft(archive)) throw CExcptFile(7);
        for (int32_t i = 0; i < n; ++i) {
            // Both ints are read before the entry is judged, so a skipped entry leaves the archive
            // at the next one.
            const int32_t kind = archive.ReadInt();
            const int32_t visible = archive.ReadInt();
            // An unknown kind, or one already placed, is skipped: no pane sits in two docks.
            if (kind < kSnipdeck || kind > kVideoOutput || placed[kind]) continue;
            placed[kind] = true;
            CGrobTitleBar* pane = GetPane(kind);
            pane->SetVisible(visible != 0);
            dock.AddPane(pane);
        }
        // All n shares are read even if skipped entries left fewer panes, so the next dock starts
        // at its own data: with n 3 and two panes placed, the third share is read and dropped.
        for (int32_t i = 0; i < n; ++i) {
            const float share = archive.ReadFloat();
            if (i < dock.GetPaneCount() && IsShare(share)) dock.SetPaneFraction(i, share);
        }
    }
    // A pane the record did not place goes where the default arrangement puts it.
    static const struct {
        int32_t kind;
        int32_t side;
    } kHomes[] = {{kPrompt, CPaneDock::kRight},
                  {kSnipdeck, CPaneDock::kBottom},
                  {kVideoOutput, CPaneDock::kBottom},
                  {kMediaBrowser, CPaneDock::kLeft}};
    for (const auto& home : kHomes)
        if (!placed[home.kind]) m_docks[home.side]->AddPane(GetPane(home.kind));
    // ShowToolbar laid the frame out before the window and the docks changed, so it is done again
    // with the present client area and fractions.
    PlaceOverClient();
    SerializeContents(archive);
}

// Serves storing and loading alike. Nothing is written here to mark where one part ends, so the
// order belongs to the format: changing it would break the loading of stored layouts.
void CMainFrame::SerializeContents(CBinArchive& archive)
{
    m_browser->Serialize(archive);
    m_snipdeck->Serialize(archive);
    m_prompt->Serialize(archive);
    m_videoOut->Serialize(archive);
    m_mixing->Serialize(archive);
}

// While files hover it returns the frame to accept them; on the drop it opens each file in the
// mixing window. Null stands for a drag without files and for a finished drop.
CGrob* CMainFrame::OnDragOver(CGrobDragEvent& event)
{
    if (!event.data || !m_mixing) return nullptr;
    WinDragOffer offer(event.data);
    if (!Clipboard_HasDropFiles(&offer)) return nullptr;
    if (!event.drop) return this;
    CStrArray paths;
    if (Clipboard_GetDropFileList(&offer, paths))
        for (int32_t i = 0; i < paths.GetCount(); ++i) m_mixing->OpenFile(paths[i]);
    return nullptr;
}

void CMainFrame::OnTick(const CGrobTickInfo& tick)
{
    // CreatePanes makes the mixing window last, so this test covers the other parts used below.
    if (!m_mixing) return;
    if (tick.HasFired(kTickDiv25)) {
        const int32_t type = m_mixing->GetActiveDocType();
        m_menuBar->SetMode(type == 1 ? 2 : type == 5 ? 3 : 1);
        m_toolbar->EnableButton(kCmdUndo, m_mixing->CanUndoActive());
        m_toolbar->EnableButton(kCmdRedo, m_mixing->CanRedoActive());
        for (int32_t command : kAlwaysEnabled) m_toolbar->EnableButton(command, true);
        // One player at a time: whichever started since the last check stops the other.
        const int32_t browserPlaying = m_browser->IsPreviewPlaying() ? 1 : 0;
        if (browserPlaying && !m_browserWasPlaying) m_mixing->StopAllMixes();
        // Asked after StopAllMixes, so that a mix just stopped for the preview is not taken for a
        // new start, which would stop the preview in turn.
        const int32_t mixPlaying = m_mixing->AnyMixPlaying() ? 1 : 0;
        if (mixPlaying && !m_mixWasPlaying) m_browser->StopPreview();
        m_browserWasPlaying = browserPlaying;
        m_mixWasPlaying = mixPlaying;
    }
    if (tick.HasFired(kTickDiv100)) {
        GetPane(kVideoOutput)->SetCaption(CStr(u"Video Output :: ") + m_videoOut->GetSourceName());
    }
    DriveMon_DispatchEvents(tick.HasFired(kTickDiv100));
    TickPanes(tick);
}

bool CMainFrame::OnKeyDown(CGrobKeyEvent& event)
{
    if (m_mixing && !m_mixing->IsFocusWithin() && m_mixing->OnKeyDown(event)) return true;
    if (App_IsTestMode() && event.key == int32_t(kVkF1 + 5)) {
        AppMessageBox(m_window ? m_window->GetWindowId() : 0, CStr(u"About to poll the web site for new alerts"),
                      kMbIconWarning);
        if (m_mixing) m_mixing->GetWebAlerts().CheckNow();
        return true;
    }
    return false;
}


// Returns 0 when a page was opened and 1 when there was nothing to open: no panes, or no address
// for the prompt under the cursor.
int32_t CMainFrame::OpenTutorial()
{
    if (!m_prompt || !m_mixing) return 1;
    CStr address = Prompts_GetTutorialUrl(m_prompt->GetPromptUnderCursor());
    if (address.IsEmpty()) return 1;
    // The table holds host and path; pages open over https only, whatever scheme is given.
    const int32_t scheme = address.Find(u"://");
    if (scheme >= 0) address = address.Mid(scheme + 3);
    m_mixing->OpenWebPage(CStr(u"https://") + address);
    return 0;
}

int32_t CMainFrame::OpenDefaultMix()
{
    if (m_mixing) m_mixing->EnsureMixOpen();
    return 1;
}

// CloseGuard::Count names no guard, so without skipUpdateCheck none is left out, and the mixes
// guard set in CreatePanes is asked in both cases.
bool CMainFrame::CanClose(bool skipUpdateCheck)
{
    // The guards of the window's close, less the update download when asked.
    return App_MayCloseExcept(skipUpdateCheck ? CloseGuard::UpdateDownload : CloseGuard::Count);
}

}  // namespace velmor
