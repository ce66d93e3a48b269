/*
 * Keeps a sorted registry from the addresses of graphic objects and the handles of native windows
 * to prompt ids, and shows the texts of one prompt in three labels. Registrations arrive through
 * free functions that forward to the single live pane and do nothing while there is none. On a
 * timer tick the pane picks an id, from the open menu first and otherwise from what is under the
 * cursor, and changes its labels only when that id differs from the one shown. The labels are
 * stacked again when the tutorial line comes or goes.
 */
#include "shell/PromptPane.h"

#include <algorithm>

#include "foundation/ArchiveChunk.h"
#include "platform/window/Window.h"
#include "shell/Prompts.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobDispatcher.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/GrobPromptSink.h"

namespace velmor {
namespace {

constexpr int32_t kLineHeight = 20;
constexpr int32_t kMargin = 10;
constexpr int32_t kTabStop = 5;
constexpr const char16_t* kTutorialLine = u"Press the F11 key to view a video tutorial on this topic.";

// UI thread only.
CPromptPane* g_pane = nullptr;

void SinkSetWndPrompt(const CGrob* grob, int32_t id)
{
    if (g_pane) g_pane->SetWndPrompt(grob, id);
}

void SinkRemoveWnd(const CGrob* grob)
{
    if (g_pane) g_pane->RemoveWnd(grob);
}

void SinkSetMenuPrompt(int32_t id)
{
    if (g_pane) g_pane->SetMenuPrompt(id);
}

// Returns 1 when a live pane took the registration and 0 when there was none, in which case the id
// is dropped and not kept for a later pane.
int HookSetWnd(uint64_t window, int32_t id)
{
    if (!g_pane) return 0;
    g_pane->SetWndPrompt(WindowId(window), id);
    return 1;
}

int HookRemoveWnd(uint64_t window)
{
    if (!g_pane) return 0;
    g_pane->RemoveWnd(WindowId(window));
    return 1;
}

// Intersects the part with the pane but never returns an inverted rectangle. In a pane from 0 to
// 15, a title from 0 to 20 becomes 0 to 15, and a blurb starting at 20 becomes 20 to 20, which is
// empty.
CRectV Clipped(const CRectV& part, const CRectV& pane)
{
    const int32_t left = std::max(part.left, pane.left), top = std::max(part.top, pane.top);
    return CRectV(left, top, std::max(left, std::min(part.right, pane.right)), std::max(top, std::min(part.bottom, pane.bottom)));
}

}  // namespace

CPromptPane::CPromptPane(CGrob* parent)
    : CGrob(parent, false),
      m_title(std::make_unique<CGrobLabel>(this)),
      m_blurb(std::make_unique<CGrobLabel>(this)),
      m_tutorial(std::make_unique<CGrobLabel>(this))
{
    g_pane = this;
    m_title->SetFontIndex(16);
    m_title->SetTextColour(GIDX_GetColour(231));
    m_title->SetColours(GIDX_GetColour(229), GIDX_GetColour(230), DrawColour(-1));
    m_title->SetMargins(kMargin, 0, kMargin, 0);
    m_blurb->SetFontIndex(17);
    m_blurb->SetTextColour(GIDX_GetColour(233));
    m_blurb->SetColours(GIDX_GetColour(234), GIDX_GetColour(234), DrawColour(-1));
    m_blurb->SetWordBreak();
    m_blurb->SetEndEllipsis(true);
    m_blurb->SetTabs(kTabStop);
    m_blurb->SetMargins(kMargin, 0, kMargin, 0);
    m_tutorial->SetFontIndex(18);
    m_tutorial->SetTextColour(GIDX_GetColour(232));
    m_tutorial->SetMargins(kMargin, 0, 0, 0);
    m_tutorial->SetVisible(false);
    SetPromptId(1);
    m_blurb->SetPromptId(1);
}

CPromptPane::~CPromptPane()
{
    // The labels leave the registry while the pane still serves it.
    m_tutorial.reset();
    m_blurb.reset();
    m_title.reset();
    if (g_pane == this) g_pane = nullptr;
}

CPromptPane* CPromptPane::Get() { return g_pane; }

int32_t CPromptPane::FindKey(uintptr_t key) const
{
    auto it = std::lower_bound(m_registry.begin(), m_registry.end(), key,
                               [](const auto& pair, uintptr_t k) { return pair.first < k; });
    return it != m_registry.end() && it->first == key ? int32_t(it - m_registry.begin()) : -1;
}

// The upper bound is the insertion point, so an equal key can only sit just before it. With keys
// 10 and 20, key 20 updates the pair at index 1, while key 15 is inserted at index 1 and moves 20
// to index 2. Returned indexes therefore go stale when pairs are added or removed.
int32_t CPromptPane::SetKeyPrompt(uintptr_t key, int32_t promptId)
{
    auto it = std::upper_bound(m_registry.begin(), m_registry.end(), key,
                               [](uintptr_t k, const auto& pair) { return k < pair.first; });
    if (it != m_registry.begin() && std::prev(it)->first == key) {
        std::prev(it)->second = promptId;
        return int32_t(std::prev(it) - m_registry.begin());
    }
    it = m_registry.insert(it, {key, promptId});
    return int32_t(it - m_registry.begin());
}

void CPromptPane::RemoveKey(uintptr_t key)
{
    const int32_t index = FindKey(key);
    if (index >= 0) m_registry.erase(m_registry.begin() + index);
}

int32_t CPromptPane::RegisteredId(uintptr_t key) const
{
    const int32_t index = FindKey(key);
    return index >= 0 ? m_registry[size_t(index)].second : 0;
}

int32_t CPromptPane::GetPromptUnderCursor()
{
    for (int32_t i = 0; i < GrobRoots_GetCount(); ++i) {
        CGrob* root = GrobRoots_Get(i);
        CGrob* hover = root ? root->GetHover() : nullptr;
        if (!hover) continue;
        // An object without a prompt of its own is explained by the nearest enclosing one
        // that has one: a control inside a panel shows the panel's prompt.
        for (CGrob* owner = hover->FindPromptOwner(); owner; owner = owner->GetParent()) {
            // The object's live hover id wins over its registered id, which wins over the id
            // stored on it; 0 at each stage means try the next.
            int32_t id = owner->GetHoverPromptId();
            if (!id) id = RegisteredId(KeyOf(owner));
            if (!id) id = owner->GetPromptId();
            if (id) return id;
        }
        // The first root with a hovered object settles the search. If nothing in its parent chain
        // has an id, later roots are skipped and the native window under the cursor is tried.
        break;
    }
    int32_t x = 0, y = 0;
    Cursor_GetPublished(x, y);
    const WindowId window = Win_FromPoint(x, y);
    return window ? RegisteredId(KeyOf(window)) : 0;
}

void CPromptPane::Show(int32_t id)
{
    m_shownId = id;
    m_title->SetText(Prompts_GetTitle(id));
    m_blurb->SetText(Prompts_GetBlurb(id));
    const bool tutorial = !Prompts_GetTutorialUrl(id).IsEmpty();
    m_tutorial->SetText(tutorial ? CStr(kTutorialLine) : CStr());
    if (tutorial != m_tutorialShown) {
        // The flag must change before the placement call below, which reads it to decide whether
        // the tutorial line takes up height.
        m_tutorialShown = tutorial;
        m_tutorial->SetVisible(tutorial);
        SetPlacement(GetRect());
    }
}

void CPromptPane::OnTick(const CGrobTickInfo& tick)
{
    if (!tick.HasFired(kTickDiv25) || !IsEnabled() || !IsShown()) return;
    int32_t id = m_menuPrompt ? m_menuPrompt : GetPromptUnderCursor();
    if (!id) id = kPromptClear;
    if (id != m_shownId) Show(id);
}

void CPromptPane::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    const int32_t tutorialHeight = m_tutorialShown ? kLineHeight : 0;
    m_title->SetPlacement(Clipped(CRectV(rect.left, rect.top, rect.right, rect.top + kLineHeight), rect));
    m_tutorial->SetPlacement(
        Clipped(CRectV(rect.left, rect.top + kLineHeight, rect.right, rect.top + kLineHeight + tutorialHeight), rect));
    m_blurb->SetPlacement(Clipped(CRectV(rect.left, rect.top + kLineHeight + tutorialHeight, rect.right, rect.bottom), rect));
}

int32_t CPromptPane::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    chunk.End();
    return 1;
}

void PromptPane_ConnectGrobs()
{
    // Both tables are static because only their addresses are handed over. The functions in them
    // look up the pane at each call, so connecting does not need a pane to exist yet.
    static const GrobPromptSink sink{&SinkSetWndPrompt, &SinkRemoveWnd, &Prompts_GetTooltip, &SinkSetMenuPrompt};
    Grob_SetPromptSink(&sink);
    static const GidxPromptHooks hooks{&SinkSetMenuPrompt, &HookSetWnd, &HookRemoveWnd};
    GIDX_SetPromptHooks(&hooks);
}

}  // namespace velmor
