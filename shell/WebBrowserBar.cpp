/*
 * Builds a strip of four navigation buttons and two dividers, placed from a dialog template, and
 * passes clicks on to the browser object. The constructor creates and anchors the children,
 * OnButtonClick turns a button into a browser call, and OnTick keeps Back and Forward in step with
 * the browser's history.
 */
#include "shell/WebBrowserBar.h"

#include "foundation/ArchiveChunk.h"
#include "toolkit/GrobDivider.h"
#include "shell/skin/SkinGraphics.h"
#include "shell/webnav/WebBrowserNav.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobEvents.h"
#include "toolkit/draw/DrawHelpers.h"

namespace velmor {
namespace {

constexpr int32_t kBackgroundTop = 92;
constexpr int32_t kBackgroundBottom = 93;
constexpr int32_t kDividerFirst = 243;
constexpr int32_t kDividerSecond = 244;
constexpr int32_t kDividerVertical = 1;

// The rows must stay in the order of CWebBrowserBar::Button, since the constructor uses the same
// index for this table and for m_buttons.
constexpr struct {
    int32_t prompt;
    int32_t icon;
    int32_t item;
} kButtons[CWebBrowserBar::kButtonCount] = {
    {217, 15, 208},  // Back
    {218, 16, 441},  // Forward
    {219, 17, 432},  // Home
    {220, 18, 425},  // Refresh
};
// One template item for each element of m_dividers; the two arrays are walked with the same index.
constexpr int32_t kDividerItems[] = {182, 184};

}  // namespace

CWebBrowserBar::CWebBrowserBar(CGrob* parent, CWebBrowserNav* browser) : CGrob(parent, true), m_browser(browser)
{
    // A negative row means the template was not found. The children are then still created, so the
    // accessors and OnTick can rely on them, but they are not anchored.
    const int32_t row = DlgRes_FindTemplate(kTemplateId);
    const CPointV design = row >= 0 ? DlgRes_GetTreeSize(row) : CPointV();
    for (int32_t i = 0; i < kButtonCount; ++i) {
        auto button = std::make_unique<CGrobButton>(this, static_cast<CGrobButtonListener*>(this));
        button->SetPromptId(kButtons[i].prompt);
        button->SetIcon(CPointV(24, 24), kButtons[i].icon);
        if (row >= 0) AnchorChild(button.get(), DlgRes_GetItemRect(row, kButtons[i].item), design, CPointV(), 0, 0, 0, 0, 0);
        m_buttons[size_t(i)] = std::move(button);
    }
    for (size_t i = 0; i < m_dividers.size(); ++i) {
        m_dividers[i] = std::make_unique<CGrobDivider>(this, kDividerVertical, GIDX_GetColour(kDividerFirst),
                                                       GIDX_GetColour(kDividerSecond));
        if (row >= 0) AnchorChild(m_dividers[i].get(), DlgRes_GetItemRect(row, kDividerItems[i]), design, CPointV(), 0, 0, 0, 0, 0);
    }
}

CWebBrowserBar::~CWebBrowserBar()
{
    // The children were given this bar as their parent, so they are destroyed while it is still
    // whole.
    for (auto& divider : m_dividers) divider.reset();
    for (auto& button : m_buttons) button.reset();
}

void CWebBrowserBar::OnButtonClick(CGrobButton* button)
{
    if (!m_browser) return;
    // The sender is recognised by its address, not by an id.
    if (button == m_buttons[kBack].get()) m_browser->GoBack();
    else if (button == m_buttons[kForward].get()) m_browser->GoForward();
    else if (button == m_buttons[kHome].get()) m_browser->Navigate(WebBrowserNav_GetHomeAddress());
    else if (button == m_buttons[kRefresh].get()) m_lastRefresh = m_browser->Refresh();
}

void CWebBrowserBar::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    ResolveChildOverlaps();
}

void CWebBrowserBar::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    if (!meet.IntersectionOf(GetRect(), clip)) return;
    // The gradient is computed over the whole bar and drawn only within meet, so a partial repaint
    // matches what surrounds it.
    Draw_GradientRect(GetRect(), dc, meet, GIDX_GetColour(kBackgroundTop), GIDX_GetColour(kBackgroundBottom),
                      kGradientVertical);
}

void CWebBrowserBar::OnTick(const CGrobTickInfo& tick)
{
    // The history is polled only on ticks where kTickDiv50 has fired, not on each one.
    if (!tick.HasFired(kTickDiv50) || !m_browser) return;
    m_buttons[kBack]->Enable(m_browser->CanGoBack());
    m_buttons[kForward]->Enable(m_browser->CanGoForward());
}

int32_t CWebBrowserBar::Serialize(CBinArchive& archive)
{
    // The bar stores nothing of its own; the empty chunk is written and read alike.
    CArchiveChunk chunk(archive);
    chunk.End();
    return 1;
}

}  // namespace velmor
