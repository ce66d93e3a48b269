// CWebBrowserWidget: the web page of a "Web Site" document tab. The program carries no
// page engine: the page is handed to the desktop's web browser, and the tab shows the
// browser bar over a page area that says where the page went.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Str.h"
#include "shell/webnav/WebBrowserNav.h"
#include "toolkit/Grob.h"

namespace velmor {

class CWebBrowserBar;

class CWebBrowserWidget : public CGrob, public CWebBrowserNav {
public:
    // What became of the page, for the page area's line.
    enum class PageState : int32_t {
        Opening,    // the desktop's opener runs and has not answered yet
        Opened,     // the desktop's browser was started with it
        NoBrowser,  // there is no opener to start
        Failed,     // the opener ran and found no program for the page
        Refused,    // not an http or https address: never handed over
    };
    // How long an opener that has not failed may run before the page counts as opened: an
    // opener that starts a browser may wait for it to end.
    static constexpr double kOpenerAnswerSeconds = 5.0;

    CWebBrowserWidget(CGrob* parent, const CStr& address);
    ~CWebBrowserWidget() override;

    const CStr& GetAddress() const { return m_address; }
    // The tab's caption: the address without its scheme (the page's own title is never
    // known here).
    CStr GetTitle() const;
    // Loading happens in the other program: never busy here.
    bool IsBusy() const { return false; }
    PageState GetPageState() const { return m_state; }
    // The page area's line for the state.
    static const char16_t* GetPageText(PageState state);
    CWebBrowserBar& GetToolbar() { return *m_toolbar; }
    int32_t GetToolbarHeight() const { return m_toolbarHeight; }

    // Hands an http or https address to the desktop's browser once and keeps it; false
    // when no opener could be started. Any other address answers false and starts nothing.
    bool Navigate(const CStr& address) override;
    // Takes the opener's answer once it has one; called on the tick.
    void PollOpener();
    // Hands the kept address over again.
    bool Refresh() override;
    // There is no history inside the program.
    bool CanGoBack() const override { return false; }
    bool CanGoForward() const override { return false; }
    bool GoBack() override { return false; }
    bool GoForward() override { return false; }

    void SetPlacement(const CRectV& rect) override;
    int32_t Serialize(CBinArchive& archive) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnTick(const CGrobTickInfo& tick) override;
    // F5 hands the page over again; Ctrl+C copies its address.
    bool OnKeyDown(CGrobKeyEvent& event) override;

    // Whether the address is one the widget hands over: http or https, a host part, and
    // no blanks or control characters.
    static bool IsWebAddress(const CStr& address);

private:
    CStr m_address;
    PageState m_state = PageState::Refused;
    int m_opener = -1;  // the opener's pid while it has not answered
    double m_openerStart = 0.0;
    std::unique_ptr<CWebBrowserBar> m_toolbar;
    int32_t m_toolbarHeight = 0;
};

}  // namespace velmor
