/*
 * Draws and lays out a pane's header strip with three child buttons and places the pane's content
 * under it. SetPlacement does the layout: it sets m_header and the button rectangles, which
 * painting, caption hit tests and the content's position then rely on. SetDisplayState stores the
 * state and runs that layout again, since a hidden header has no height. Button clicks and
 * double-clicks on the strip do not act on the pane here but go to the parent as commands through
 * OnChildNotify.
 */
#include "toolkit/GrobTitleBar.h"

#include <algorithm>

#include "shell/skin/SkinGraphics.h"
#include "shell/skin/SkinTables.h"
#include "toolkit/draw/ClipRegion.h"
#include "toolkit/draw/DrawHelpers.h"

namespace velmor {
namespace {

constexpr int32_t kButtonSide = 18;
constexpr int32_t kButtonStep = 20;
constexpr int32_t kCaptionGap = 5;
constexpr int32_t kFullScreenIcon = 6;
constexpr int32_t kHideIcon = 7;
constexpr int32_t kFullScreenPrompt = 4;  // "E_PID_BTN_FULLSCREEN"
constexpr int32_t kHidePrompt = 5;        // "E_PID_BTN_HIDE"

bool Inside(const CRectV& inner, const CRectV& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

}  // namespace

CGrobTitleBar::CGrobTitleBar(CGrob* parent, CGrob* owner, int32_t paneIconId, const CStr& caption)
    : CGrob(parent, true), m_owner(owner), m_fullScreen(this, this), m_hide(this, this), m_paneIcon(this, this),
      m_caption(caption)
{
    SetPassUnhandledMouse();
    const CPointV icon(16, 16);
    CGrobButton* buttons[] = {&m_fullScreen, &m_hide, &m_paneIcon};
    for (CGrobButton* button : buttons) button->SetTransparent(true);
    m_fullScreen.SetIcon(icon, kFullScreenIcon);
    m_fullScreen.SetPromptId(kFullScreenPrompt);
    m_hide.SetIcon(icon, kHideIcon);
    m_hide.SetPromptId(kHidePrompt);
    m_paneIcon.SetIcon(icon, paneIconId);
    m_paneIcon.DisableKeepIcon();
}

void CGrobTitleBar::SetCaption(const CStr& caption)
{
    if (m_caption == caption) return;
    m_caption = caption;
    InvalidateAll();
}

// Only links the content. It gets its rectangle at the next SetPlacement and a display state at
// the next change of state.
void CGrobTitleBar::SetContent(CGrob* content)
{
    m_content = content;
    if (content) content->SetParent(this);
}

void CGrobTitleBar::SuppressHideButton(bool suppress)
{
    m_hideSuppressed = suppress;
    m_hide.SetVisible(!suppress);
}

// Both x limits are exclusive and come from the button rectangles, so the answer is only
// meaningful after SetPlacement. With a header from 0 to 200 and both right-hand buttons in place,
// x from 20 to 161 counts.
bool CGrobTitleBar::IsOnCaption(const CPointV& point) const
{
    return m_displayState == 0 && m_header.Contains(point.x, point.y) && point.x > m_paneIcon.GetRect().right &&
           point.x < m_fullScreen.GetRect().left;
}

void CGrobTitleBar::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    const CRectV& r = GetRect();
    bool hidden = m_displayState == kStateHeaderHidden;
    // A hidden header collapses to zero height at r.top, so the content below starts at the pane's
    // top. A pane only 12 pixels high gets a 12-pixel header and content of no height.
    m_header.Set(r.left, r.top, r.right, hidden ? r.top : std::min(r.top + kHeaderHeight, r.bottom));

    CRectV icon(r.left + 1, r.top + 1, r.left + 1 + kButtonSide, r.top + 1 + kButtonSide);
    m_paneIcon.SetPlacement(icon);
    m_paneIcon.SetVisible(!hidden && Inside(icon, r));
    // The right-hand buttons are placed from the right edge inwards. In a pane from 0 to 200 the
    // hide button takes 182 to 200 and the full-screen button 162 to 180; with the hide button
    // suppressed, full-screen takes 182 to 200 itself.
    CRectV square(r.right - kButtonSide, r.top + 1, r.right, r.top + 1 + kButtonSide);
    bool hideShown = false;
    if (!m_hideSuppressed) {
        m_hide.SetPlacement(square);
        hideShown = Inside(square, r);
        if (hideShown) square.Offset(-kButtonStep, 0);
    }
    m_fullScreen.SetPlacement(square);
    bool fullShown = Inside(square, r);
    // Buttons that would cover the pane icon go, the hide button first.
    if (hideShown && m_hide.GetRect().left < icon.right) hideShown = false;
    if (fullShown && square.left < icon.right) fullShown = false;
    m_hide.SetVisible(!hidden && !m_hideSuppressed && hideShown);
    m_fullScreen.SetVisible(!hidden && fullShown);

    if (m_content) m_content->SetPlacement(CRectV(r.left, m_header.bottom, r.right, r.bottom));
}

void CGrobTitleBar::SetDisplayState(int32_t state)
{
    if (state == m_displayState) return;
    // The state must be stored before SetPlacement runs, because the layout reads it to size the
    // header.
    m_displayState = state;
    if (m_content) m_content->SetDisplayState(state);
    // The header's own height depends on the state.
    if (IsPlaced()) SetPlacement(GetRect());
    InvalidateAll();
}

void CGrobTitleBar::Paint(CDrawDC& dc, const CRectV& clip)
{
    if (m_displayState == kStateHeaderHidden) return;
    CRectV meet;
    if (!meet.IntersectionOf(m_header, clip)) return;
    CClipRegion region(&dc, meet);
    bool active = IsFocusWithin();
    DrawColour top = GIDX_GetColour(active ? kSkinPaneHeaderActiveTop : kSkinPaneHeaderInactiveTop);
    DrawColour bottom = GIDX_GetColour(active ? kSkinPaneHeaderActiveBottom : kSkinPaneHeaderInactiveBottom);
    Draw_GradientRectRange(m_header, dc, meet, top, bottom, kGradientVertical, 0.3f, 0.1f);
    // The caption gets the space between the pane icon and the full-screen button: 24 to 162 in a
    // pane 200 wide. In a narrow pane the width can be zero or negative, and then no text is
    // drawn.
    CRectV text(m_paneIcon.GetRect().right + kCaptionGap, m_header.top, m_fullScreen.GetRect().left, m_header.bottom);
    if (m_caption.IsEmpty() || text.Width() <= 0) return;
    CTextFormat format;
    format.colour = GIDX_GetColour(kSkinPaneHeaderText);
    format.verticalCentre = true;
    format.shadow = true;
    format.shadowColour = GIDX_GetColour(kSkinPaneHeaderShadow);
    format.expandTabs = true;
    format.tabLength = 8;
    Draw_TextFmt(format, GIDX_GetFont(kSkinFontPaneHeader), dc, m_caption.GetString(), text);
}

void CGrobTitleBar::OnLButtonDblClk(CGrobMouseEvent& event)
{
    const CRectV& r = GetRect();
    // The strip is worked out afresh instead of using m_header, which is empty while the header is
    // hidden. The top 20 pixels therefore still answer a double-click in that state.
    CRectV strip(r.left, r.top, r.right, std::min(r.bottom, r.top + kHeaderHeight));
    if (!strip.Contains(event.clientPoint.x, event.clientPoint.y)) return;
    if (CGrob* parent = GetParent()) parent->OnChildNotify(this, kCmdFullScreen, 0);
}

void CGrobTitleBar::OnMouseMove(CGrobMouseEvent& event)
{
    // Moves over the caption go on to the parent, which may drag the pane.
    if (IsOnCaption(event.clientPoint)) event.unhandled = 1;
}

void CGrobTitleBar::OnFocusWithin(bool within)
{
    // m_focusWithinShown only filters out repeated notices. Paint asks IsFocusWithin itself when
    // it picks the colours.
    if (m_focusWithinShown == int32_t(within)) return;
    m_focusWithinShown = within;
    Invalidate(m_header);
}

// A click on the pane icon matches neither test and sends nothing.
void CGrobTitleBar::OnButtonClick(CGrobButton* button)
{
    CGrob* parent = GetParent();
    if (!parent) return;
    if (button == &m_fullScreen) parent->OnChildNotify(this, kCmdFullScreen, 0);
    if (button == &m_hide) parent->OnChildNotify(this, kCmdHide, 0);
}

}  // namespace velmor
