// CWebBrowserWidget: the embedded web page of a document tab. It keeps its address; the
// page engine that loads it comes with the web services, so until then the page shows
// its address, has no document title, keeps no history and is never busy.
#pragma once

#include <cstdint>

#include "foundation/Str.h"
#include "toolkit/Grob.h"

namespace velmor {

class CWebBrowserWidget : public CGrob {
public:
    CWebBrowserWidget(CGrob* parent, const CStr& address);

    const CStr& GetAddress() const { return m_address; }
    // The loaded document's title; empty while none is known.
    CStr GetDocumentTitle() const { return CStr(); }
    // The page's state bits; non-zero while it loads.
    uint16_t GetState() const { return 0; }
    bool IsBusy() const { return GetState() != 0; }

    // Opens the address in place of the page shown.
    void Navigate(const CStr& address);
    // Loads the page again; true when it was asked for.
    bool Refresh();
    bool CanGoBack() const { return false; }
    bool CanGoForward() const { return false; }
    // Steps through the history; false when there is no page that way.
    bool GoBack() { return CanGoBack(); }
    bool GoForward() { return CanGoForward(); }

    void Paint(CDrawDC& dc, const CRectV& clip) override;

private:
    CStr m_address;
};

// The product's home page, opened by the browser bar's Home. Only an https address is
// taken; anything else leaves the one set before.
bool WebBrowser_SetHomeAddress(const CStr& address);
const CStr& WebBrowser_GetHomeAddress();

}  // namespace velmor
