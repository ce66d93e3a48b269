/*
 * Keeps a strip of clip-editing windows and their labels in step with the documents. m_windows
 * owns the windows while the strip holds plain pointers to them, so AppendTab and CloseTab change
 * both together. A periodic pass, RefreshTabs, reads each document, relabels its tab and appends
 * an empty tab when none is left; Snipdeck_OpenMedia relies on that tab to load into. Serialize
 * rebuilds the panel through the same append and close calls.
 */
#include "shell/appstart/SnipdeckTabs.h"

#include <algorithm>
#include <new>

#include "editors/SnipdeckWnd.h"
#include "engine/Timeline.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "foundation/FileStream.h"
#include "foundation/StrArray.h"
#include "foundation/TimeValues.h"
#include "mixdoc/ClipParts.h"
#include "mixdoc/SpecLock.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/draw/DrawBasics.h"

namespace velmor {
namespace {

constexpr int32_t kPromptStrip = 40;
constexpr int32_t kPromptCloseButton = 64;

const CStr& NewTabCaption()
{
    static const CStr text(u"New Tab");
    return text;
}

const CStr& NewTabTitle()
{
    static const CStr text(u"New Snipdeck");
    return text;
}

// Without a stream the result is the largest value, so the size check in Serialize can then reject
// only a negative count.
int64_t BytesLeft(CBinArchive& archive)
{
    CFileStream* stream = archive.GetStream();
    return stream ? stream->GetLength() - stream->GetPosition() : INT64_MAX;
}

}  // namespace

CSnipdeckTabs::CSnipdeckTabs(CGrob* frame) : CGrob(frame, true), m_tabs(this, true, true, kPromptCloseButton)
{
    m_tabs.SetPromptId(kPromptStrip);
    m_tabs.EnableContextMenu();
}

CSnipdeckTabs::~CSnipdeckTabs() { CloseAllTabs(); }

// The downcast relies on AppendTab, the one place here that gives a tab a page, and that page is a
// CSnipdeckWnd.
CSnipdeckWnd* CSnipdeckTabs::GetWnd(int32_t tab) const { return static_cast<CSnipdeckWnd*>(m_tabs.GetTabData(tab)); }

// The result points into m_windows, so it holds only until a tab is appended or closed. A null
// window finds nothing, because the entries always own one.
const CSnipdeckTabs::Tab* CSnipdeckTabs::FindTab(const CSnipdeckWnd* window) const
{
    for (const Tab& tab : m_windows)
        if (tab.window.get() == window) return &tab;
    return nullptr;
}

bool CSnipdeckTabs::IsTabPlaying(int32_t tab) const
{
    const Tab* entry = FindTab(GetWnd(tab));
    return entry && entry->playing;
}

int32_t CSnipdeckTabs::AppendTab()
{
    std::unique_ptr<CSnipdeckWnd> window;
    try {
        // The window is made before the tab, so running out of memory here leaves the strip
        // unchanged.
        window = std::make_unique<CSnipdeckWnd>(this);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    const int32_t index = m_tabs.AddTab();
    m_tabs.SetTabPage(index, window.get(), 0);
    // Moving the owner does not move the window, so the pointer just given to the strip stays
    // valid.
    m_windows.push_back(Tab{std::move(window), false});
    return index;
}

int32_t CSnipdeckTabs::CloseTab(int32_t index)
{
    CSnipdeckWnd* window = GetWnd(index);
    if (index < 0 || index >= m_tabs.GetCount()) return 0;
    // The strip must let go of the window before the window is destroyed: the page is cleared, the
    // tab removed and the selected page shown first, and erasing the owning entry below comes
    // last.
    m_tabs.SetTabPage(index, nullptr, 0);
    m_tabs.RemoveTab(index);
    m_tabs.ShowSelectedPage();
    m_tabs.InvalidateAll();
    if (window) {
        window->SetParent(this);
        window->SetVisible(false);
        std::erase_if(m_windows, [window](const Tab& tab) { return tab.window.get() == window; });
    }
    return 1;
}

void CSnipdeckTabs::CloseAllTabs()
{
    // Closing from the end keeps the indices still to be visited unchanged.
    for (int32_t i = m_tabs.GetCount() - 1; i >= 0; --i) CloseTab(i);
    m_windows.clear();
}

bool CSnipdeckTabs::UsesMediaFile(const CStr& path) const
{
    for (const Tab& tab : m_windows)
        if (tab.window->GetDocument()->UsesMediaFile(path)) return true;
    return false;
}

CStr CSnipdeckTabs::GetDocName(const CSpecTimeline* timeline) const
{
    for (int32_t i = 0; i < m_tabs.GetCount(); ++i) {
        const CSnipdeckWnd* window = GetWnd(i);
        if (window && timeline && window->GetDocument() == timeline) return m_tabs.GetTabCaption(i);
    }
    return CStr();
}

void CSnipdeckTabs::CollectMediaPaths(CStrArray& list) const
{
    for (int32_t i = 0; i < m_tabs.GetCount(); ++i)
        if (const CSnipdeckWnd* window = GetWnd(i)) window->GetDocument()->CollectMediaPaths(list);
}

void CSnipdeckTabs::StopAll()
{
    for (Tab& tab : m_windows) tab.window->Stop();
}

void CSnipdeckTabs::LabelEmpty(int32_t tab)
{
    // The pass runs again and again, so a tab that already carries both texts is left untouched.
    if (m_tabs.GetTabCaption(tab) == NewTabCaption() && m_tabs.GetTabTitle(tab) == NewTabTitle()) return;
    m_tabs.SetTabCaption(tab, NewTabCaption());
    m_tabs.SetTabTitle(tab, NewTabTitle());
    // Forgotten, so that the same file loaded again is labelled again.
    m_tabs.SetTabName(tab, CStr());
    m_tabs.SetTabIcons(0, kIconNewTabHover, tab);
    m_tabs.SetTabPromptId(tab, kPromptEmptyTab);
}

void CSnipdeckTabs::LabelClip(int32_t tab, const CSpecTimeline& doc)
{
    // The clip's lanes are read under the document's locks: its audio and video threads
    // read (and bring up to date) the same lanes while the clip plays.
    CStr path, itemPath;
    double start = 0.0, end = 0.0;
    bool audio = false, picture = false, still = false;
    {
        // The lock covers only the reading. The values are copied out, and the strip is updated
        // after the block has released it. The cast is needed because the lock takes a non-const
        // document.
        CSpecLock lock(kSpecLockBoth, const_cast<CSpecTimeline*>(&doc));
        ClipParts parts;
        doc.GetClipParts(parts);
        path = ClipParts_GetPath(parts);
        // The path kept as the tab's name marks a clip as already labelled; LabelEmpty clears it.
        if (m_tabs.GetTabName(tab) == path) return;
        itemPath = doc.GetClipItemPath();
        start = ClipParts_GetMediaIn(parts);
        end = ClipParts_GetMediaOut(parts);
        audio = doc.HasAudioLane();
        picture = doc.HasVideoLane();
        still = doc.HasStillLeadItem();
    }
    m_tabs.SetTabName(tab, path);
    m_tabs.SetTabCaption(tab, itemPath);
    // The last figure is the length: an in-point of 2 seconds and an out-point of 5 give 3.
    m_tabs.SetTabTitle(tab, path + u" ( " + Time_FormatMinSecMs(start) + u" -> " + Time_FormatMinSecMs(end) + u" = " +
                                Time_FormatMinSecMs(end - start) + u")");
    m_tabs.SetTabPromptId(tab, kPromptClipTab);
    int32_t icon = 0;
    // A still lead item takes precedence over the lanes; with no still and no lane the icon stays
    // 0.
    if (still) icon = kIconStill;
    else if (audio && picture) icon = kIconAudioPicture;
    else if (audio) icon = kIconAudio;
    else if (picture) icon = kIconPicture;
    m_tabs.SetTabIcons(icon, 0, tab);
}

void CSnipdeckTabs::RefreshTabs()
{
    bool emptyTab = false;
    for (int32_t i = 0; i < m_tabs.GetCount(); ++i) {
        CSnipdeckWnd* window = GetWnd(i);
        if (!window) continue;
        if (Tab* entry = const_cast<Tab*>(FindTab(window))) entry->playing = window->IsRunning();
        const CTimeline& doc = *window->GetDocument();
        if (doc.IsEmpty()) {
            LabelEmpty(i);
            emptyTab = true;
        } else {
            LabelClip(i, doc);
        }
    }
    if (emptyTab) return;
    // The new empty tab goes at the end; the tab the user looks at stays selected. It is
    // labelled on the next pass.
    const int32_t selected = m_tabs.GetSelected();
    // When no window can be made the pass just ends, and the next one tries again.
    if (AppendTab() < 0) return;
    m_tabs.Layout();
    m_tabs.InvalidateAll();
    m_tabs.Select(selected, false);
    m_tabs.ShowSelectedPage();
}

void CSnipdeckTabs::OnTick(const CGrobTickInfo& tick)
{
    if (tick.HasFired(kTickDiv100)) RefreshTabs();
}

void CSnipdeckTabs::OnChildNotify(CGrob* sender, int32_t code, int32_t param)
{
    if (sender != &m_tabs) return;
    switch (code) {
    case kTabCmdPaste:
        if (CSnipdeckWnd* window = GetWnd(param)) window->OnChildNotify(this, kTabCmdPaste, 0);
        break;
    case kTabCmdClose:
        CloseTab(param);
        break;
    case kTabCmdCloseAll:
        CloseAllTabs();
        break;
    case kTabCmdCloseAllButThis:
        if (param < 0 || param >= m_tabs.GetCount()) break;
        // The tabs on the right go first, so param still names the tab to keep; then those on the
        // left go downwards. With five tabs and param 2, the order is 4, 3, 1, 0.
        for (int32_t i = m_tabs.GetCount() - 1; i > param; --i) CloseTab(i);
        for (int32_t i = param - 1; i >= 0; --i) CloseTab(i);
        break;
    default:
        break;
    }
}

CGrob* CSnipdeckTabs::OnDragOver(CGrobDragEvent& event)
{
    const int32_t tab = m_tabs.HitTestTab(event.clientPoint);
    CSnipdeckWnd* window = GetWnd(tab);
    if (!window) return nullptr;
    CGrob* result = window->OnDragOver(event);
    // The tab is selected only when its window accepts an actual drop; dragging across the strip
    // does not switch tabs.
    if (result && event.drop) {
        m_tabs.Select(tab, false);
        m_tabs.ShowSelectedPage();
    }
    return result;
}

int32_t CSnipdeckTabs::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        // The count promises one window state per tab, and loading reads exactly that many, so the
        // loop below must write one for each tab.
        archive.WriteInt(m_tabs.GetCount());
        archive.WriteInt(m_tabs.GetSelected());
        for (int32_t i = 0; i < m_tabs.GetCount(); ++i) {
            if (CSnipdeckWnd* window = GetWnd(i)) {
                window->Serialize(archive);
            } else {
                // A tab without window stays a tab: an empty window's state stands in.
                CSnipdeckWnd stand(this);
                stand.Serialize(archive);
            }
        }
    } else {
        // The old tabs go before anything is read, so a failure further down does not bring them
        // back.
        CloseAllTabs();
        m_tabs.Layout();
        m_tabs.InvalidateAll();
        const int32_t count = archive.ReadInt();
        const int32_t selected = archive.ReadInt();
        // Every window's chunk takes more than 8 bytes: a count the record cannot hold is a cut record.
        if (count < 0 || int64_t(count) * 8 > BytesLeft(archive)) throw CExcptFile(7);
        for (int32_t i = 0; i < count; ++i) {
            const int32_t index = AppendTab();
            // AppendTab reports lack of memory as -1; it becomes an exception again here, because
            // skipping one window would put the reading out of step.
            if (index < 0) throw std::bad_alloc();
            GetWnd(index)->Serialize(archive);
        }
        // The stored selection may lie outside the tabs, so it is clamped. The test for an empty
        // record is needed because std::clamp requires its low bound not to exceed the high one.
        if (count > 0) m_tabs.Select(std::clamp(selected, 0, count - 1), false);
        m_tabs.ShowSelectedPage();
    }
    chunk.End();
    return 1;
}

void CSnipdeckTabs::Paint(CDrawDC& dc, const CRectV& clip)
{
    // The background is filled only while there is no tab.
    if (m_tabs.GetCount() > 0) return;
    CRectV meet;
    if (meet.IntersectionOf(GetRect(), clip)) Draw_FillRect(GIDX_GetColour(kEmptyColour), dc, meet);
}

void CSnipdeckTabs::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    m_tabs.SetPlacement(rect);
    m_tabs.ShowSelectedPage();
}

int32_t Snipdeck_OpenMedia(CSnipdeckTabs* panel, const CStr& path)
{
    if (!panel) return 0;
    CGrobTabs& tabs = panel->GetTabs();
    for (int32_t i = 0; i < tabs.GetCount(); ++i) {
        CSnipdeckWnd* window = panel->GetWnd(i);
        if (!window || !window->GetDocument()->IsEmpty()) continue;
        // The tab is selected before loading, so it stays selected even if the load fails. When no
        // tab is empty, none is made here; that is left to RefreshTabs.
        tabs.Select(i, false);
        tabs.ShowSelectedPage();
        return window->LoadMedia(path);
    }
    return 0;
}

}  // namespace velmor
