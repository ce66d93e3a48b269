// CWebBrowserWidget: the embedded web page of a document tab. It keeps its address; the
// page engine that loads it comes with the web services, so until then the page shows
// its address, has no document title, keeps no history and is never busy.
#pragma once

#include <cstdint>

#include "foundation/Str.h"
#include "shell/WebBrowserNav.h"
#include "toolkit/Grob.h"

namespace velmor {

class CWebBrowserWidget : public CGrob, public CWebBrowserNav {
public:
    CWebBrowserWidget(CGrob* parent, const CStr& address);

    const CStr& GetAddress() const { return m_address; }
    // The loaded document's title; empty while none is known.
    CStr GetDocumentTitle() const { return CStr(); }
    // The page's state bits; non-zero while it loads.
    uint16_t GetState() const { return 0; }
    bool IsBusy() const { return GetState() != 0; }

    bool Navigate(const CStr& address) override;
    bool Refresh() override;
    bool CanGoBack() const override { return false; }
    bool CanGoForward() const override { return false; }
    bool GoBack() override { return CanGoBack(); }
    bool GoForward() override { return CanGoForward(); }

    void Paint(CDrawDC& dc, const CRectV& clip) override;

private:
    CStr m_address;
};

}  // namespace velmor
