// CWebBrowserNav: what the browser bar asks of the web page it sits over (history,
// going to an address, reloading), which the web page widget implements; and the
// address of the home page.
#pragma once

#include "foundation/Str.h"

namespace velmor {

class CWebBrowserNav {
public:
    // Opens the address in place of the page shown; whether it was taken.
    virtual bool Navigate(const CStr& address) = 0;
    // Loads the page again; true when it was asked for.
    virtual bool Refresh() = 0;
    virtual bool CanGoBack() const = 0;
    virtual bool CanGoForward() const = 0;
    // Steps through the history; false when there is no page that way.
    virtual bool GoBack() = 0;
    virtual bool GoForward() = 0;

protected:
    ~CWebBrowserNav() = default;
};

// The product's home page that the bar's Home opens (the maker's host, set at start).
// Only an https address is taken; anything else leaves the one set before.
bool WebBrowserNav_SetHomeAddress(const CStr& address);
const CStr& WebBrowserNav_GetHomeAddress();

}  // namespace velmor
