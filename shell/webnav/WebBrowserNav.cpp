/*
 * Holds one process-wide home address, built on first use, and replaces it only with an https
 * address that has something after the scheme.
 */
#include "shell/webnav/WebBrowserNav.h"

namespace velmor {
namespace {

CStr& HomeAddress()
{
    static CStr address(u"https://www.corvelund.example/software/pc");
    return address;
}

}  // namespace

bool WebBrowserNav_SetHomeAddress(const CStr& address)
{
    if (address.Find(u"https://") != 0 || address.GetLength() <= 8) return false;
    HomeAddress() = address;
    return true;
}

const CStr& WebBrowserNav_GetHomeAddress() { return HomeAddress(); }

}  // namespace velmor
