/*
 * Hands a web address to the desktop's opener process and shows what became of it as text below a
 * toolbar. Navigate checks the address, starts the opener and notes its pid and start time.
 * PollOpener, driven by the tick, later turns the exit code or the time passed into the page state
 * that Paint writes out. A positive m_opener means an answer is still awaited.
 */
#include "web/alerts/WebBrowserWidget.h"

#include <algorithm>

#include <chrono>

#include "foundation/ArchiveChunk.h"
#include "foundation/clipboard/ClipboardText.h"
#include "platform/process/DesktopOpen.h"
#include "platform/process/Launch.h"
#include "platform/window/WinKeys.h"
#include "shell/WebBrowserBar.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobEvents.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawHelpers.h"

namespace velmor {
namespace {

constexpr DrawColour kPageColour = 0xFFFFFF;
constexpr DrawColour kTextColour = 0x404040;
constexpr int32_t kLineHeight = 20;

// The length of "http://" or "https://" at the start (any letter case), else 0.
int32_t SchemeLength(const CStr& address)
{
    if (CStr(address.Left(7)).CompareNoCase(u"http://") == 0) return 7;
    if (CStr(address.Left(8)).CompareNoCase(u"https://") == 0) return 8;
    return 0;
}

// A steady clock, so that a change of the system time neither stretches nor cuts short the wait
// for the opener.
double Seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// The address is kept even if Navigate refuses it, so the tab can still show it beside the Refused
// text. Without a toolbar template the bar's height is 0 and the page takes the whole area.
CWebBrowserWidget::CWebBrowserWidget(CGrob* parent, const CStr& address) : CGrob(parent, true), m_address(address)
{
    const int32_t row = DlgRes_FindTemplate(CWebBrowserBar::kTemplateId);
    m_toolbarHeight = row >= 0 ? DlgRes_GetTreeSize(row).y : 0;
    m_toolbar = std::make_unique<CWebBrowserBar>(this, this);
    Navigate(address);
}

CWebBrowserWidget::~CWebBrowserWidget()
{
    Process_Release(m_opener);
    m_toolbar.reset();
}

bool CWebBrowserWidget::IsWebAddress(const CStr& address)
{
    const int32_t scheme = SchemeLength(address);
    if (scheme == 0 || address.GetLength() <= scheme) return false;
    // One argument for the opener, read the same way by every browser.
    const char16_t* text = address.GetString();
    for (int32_t i = 0; i < address.GetLength(); ++i) {
        if (text[i] <= u' ' || text[i] == u'\x7F') return false;
    }
    return text[scheme] != u'/';
}

CStr CWebBrowserWidget::GetTitle() const
{
    const int32_t scheme = SchemeLength(m_address);
    return scheme > 0 ? CStr(m_address.Mid(scheme)) : m_address;
}

const char16_t* CWebBrowserWidget::GetPageText(PageState state)
{
    switch (state) {
    case PageState::Opening: return u"Opening the page in your web browser...";
    case PageState::Opened: return u"The page was opened in your web browser.";
    case PageState::NoBrowser:
        return u"No web browser could be started for this page. Press Ctrl+C to copy its address.";
    case PageState::Failed:
        return u"The page could not be opened: the desktop found no web browser for it. Press Ctrl+C to copy its "
               u"address.";
    case PageState::Refused: break;
    }
    return u"Only web addresses (http and https) can be opened.";
}

// A refused address changes nothing: the former address, state and running opener all stay.
bool CWebBrowserWidget::Navigate(const CStr& address)
{
    if (!IsWebAddress(address)) return false;
    m_address = address;
    // The former opener is let go first, so its answer cannot be taken for that of the new page.
    Process_Release(m_opener);
    m_opener = Desktop_StartOpen(m_address.ToUtf8());
    m_openerStart = Seconds();
    m_state = m_opener > 0 ? PageState::Opening : PageState::NoBrowser;
    InvalidateAll();
    return m_opener > 0;
}

void CWebBrowserWidget::PollOpener()
{
    if (m_opener <= 0) return;
    int exitCode = 0;
    // A result of 0 means the opener still runs. Once the time limit has passed it is released
    // with ended still 0, so the exit code is not consulted and the page counts as opened.
    const int ended = Process_Poll(m_opener, exitCode);
    if (ended == 0) {
        if (Seconds() - m_openerStart < kOpenerAnswerSeconds) return;
        Process_Release(m_opener);
    }
    m_opener = -1;
    // xdg-open answers 0 once a program took the page, and 1 to 4 when it found none.
    m_state = ended == 1 && exitCode != 0 ? PageState::Failed : PageState::Opened;
    InvalidateAll();
}

void CWebBrowserWidget::OnTick(const CGrobTickInfo& tick)
{
    if (tick.HasFired(kTickDiv10)) PollOpener();
}

bool CWebBrowserWidget::Refresh() { return Navigate(m_address); }

void CWebBrowserWidget::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    CRectV bar = rect;
    // Keeps the bar inside a widget lower than the bar itself: with top 0, bottom 30 and a bar
    // height of 40, the bar ends at 30.
    bar.bottom = std::min(rect.bottom, rect.top + m_toolbarHeight);
    m_toolbar->SetPlacement(bar);
}

int32_t CWebBrowserWidget::Serialize(CBinArchive& archive)
{
    // The address is not part of a window layout.
    CArchiveChunk chunk(archive);
    chunk.End();
    return 1;
}

void CWebBrowserWidget::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV page = GetRect();
    // The same limit as in SetPlacement, so page and bar meet without overlap; in a widget too low
    // for both, the page is empty and nothing is drawn.
    page.top = std::min(page.bottom, page.top + m_toolbarHeight);
    CRectV meet;
    if (!meet.IntersectionOf(page, clip)) return;
    Draw_FillRect(kPageColour, dc, meet);
    CTextFormat format;
    format.colour = kTextColour;
    format.centre = true;
    format.verticalCentre = true;
    format.endEllipsis = true;
    // The two lines meet at the middle of the whole page, not of the clipped part, so a partial
    // repaint puts them in the same place. A page from 40 to 440 has its middle at 240, the
    // address at 220 to 240 and the state at 240 to 260.
    const int32_t middle = (page.top + page.bottom) / 2;
    CRectV line = page;
    line.top = middle - kLineHeight;
    line.bottom = middle;
    // Its own font: the one an earlier painter left selected differs between paints.
    const CFontHolder* font = GIDX_GetFont(GetFontIndex());
    Draw_TextFmt(format, font, dc, m_address.GetString(), line);
    line.top = middle;
    line.bottom = middle + kLineHeight;
    Draw_TextFmt(format, font, dc, GetPageText(m_state), line);
}

bool CWebBrowserWidget::OnKeyDown(CGrobKeyEvent& event)
{
    const uint32_t key = uint32_t(event.key);
    // The function keys have consecutive codes, so F1 plus 4 is F5.
    if (key == kVkF1 + 4) {
        Refresh();
        return true;
    }
    // Alt is excluded because AltGr can arrive as Ctrl and Alt together.
    if (event.control && !event.alt && key == 'C') {
        Clipboard_SetText(m_address);
        return true;
    }
    if (!event.alt) return false;
    // Alt with an arrow counts as handled even though GoBack and GoForward do nothing here, so the
    // key goes no further.
    if (key == kVkLeft) {
        GoBack();
        return true;
    }
    if (key == kVkRight) {
        GoForward();
        return true;
    }
    return false;
}

}  // namespace velmor
