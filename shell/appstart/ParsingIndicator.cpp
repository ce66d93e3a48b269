/*
 * Polls the background media parsing and shows it on one button. The tick handler calls Refresh,
 * which takes a single snapshot of the parsing manager's statistics and derives the button's
 * visibility, tooltip, fill level, blinking and caption from it. Clicks come back through the
 * listener interface and are passed to the host window as a command.
 */
#include "shell/appstart/ParsingIndicator.h"

#include <cstdio>

#include "analysis/ParsingMgr.h"
#include "foundation/RefObject.h"
#include "platform/post/WindowPost.h"
#include "platform/window/WinMessages.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobHost.h"

namespace velmor {
namespace {

// The menu captions' colours: the button sits on the menu bar, on a light face.
constexpr int32_t kColourText = 86;
constexpr int32_t kColourTextShadow = 87;
constexpr int32_t kButtonTopInset = 5;
constexpr int32_t kButtonBottomInset = 3;
constexpr int32_t kButtonRightInset = 9;
constexpr int32_t kWideEnough = 200;
constexpr int32_t kButtonWidth = 158;

}  // namespace

CParsingIndicator::CParsingIndicator(CGrob* parent) : CGrob(parent, false), m_button(this, this)
{
    // It paints nothing of its own: the bar repaints what the button leaves when it hides,
    // or its last caption would stay on the screen.
    SetTransparent(true);
    m_button.SetText(CStr(u"Parsing"));
    m_button.SetTextColour(GIDX_GetColour(kColourText));
    m_button.SetShadow(GIDX_GetColour(kColourTextShadow));
    m_button.SetFlashing(true);
    m_button.SetVisible(false);
}

void CParsingIndicator::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    const CRectV& r = GetRect();
    CRectV button(r.left, r.top + kButtonTopInset, r.right - kButtonRightInset, r.bottom - kButtonBottomInset);
    // A wide bar gets a fixed-width button held at the right: for a rectangle from 0 to 1000 the
    // right edge is 991 and the left becomes 833. A button of 200 pixels or less keeps the whole
    // width.
    if (button.Width() > kWideEnough) button.left = button.right - kButtonWidth;
    m_button.SetPlacement(button);
}

void CParsingIndicator::OnTick(const CGrobTickInfo& tick)
{
    if (tick.HasFired(kTickDiv50)) Refresh();
}

void CParsingIndicator::Refresh()
{
    CParsingMgr* mgr = CParsingMgr::Get();
    if (!mgr) return;
    const ParseStats stats = mgr->GetStats();
    // The statistics are a local copy, so the manager is given back here, ahead of the early
    // return below.
    mgr->Release();
    const bool shown = stats.jobs > 0;
    if (shown != m_button.IsVisible()) {
        m_button.SetVisible(shown);
        InvalidateAll();
    }
    if (!shown) return;
    m_progress = stats.progress;
    m_button.SetTooltipText(CStr(stats.paused ? u"Media parsing - PAUSED - Click for status"
                                              : u"Media parsing - Click for status"));
    char caption[64];
    // Two decimals are printed, so 12.5 reads "Parsing - 12.50%".
    std::snprintf(caption, sizeof caption, "Parsing - %0.02f%%", double(stats.progress));
    CStr text(caption);
    m_button.SetFillLevel(stats.progress);
    // A full disk is tested first and so hides a pause in the caption; the fill level shows the
    // progress in either case.
    if (stats.diskLow) {
        m_attention = 1;
        m_button.SetBlinking(true);
        text = CStr(u"Disk Full");
    } else if (stats.paused) {
        m_attention = 1;
        m_button.SetBlinking(false);
        text = CStr(u"Paused");
    } else {
        m_attention = 0;
        m_button.SetBlinking(false);
    }
    // The caption is compared first, so a pass that changes nothing in the text causes no repaint
    // here.
    if (!(text == m_button.GetText())) {
        m_button.SetText(text);
        m_button.InvalidateAll();
    }
}

void CParsingIndicator::OnButtonClick(CGrobButton* /*button*/)
{
    if (CGrobHostWindow* host = GetWindow()) Post_Message(host->GetWindowId(), kMsgCommand, kCmdParsingStatus, 0);
}

}  // namespace velmor
