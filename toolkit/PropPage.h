// The settings-page protocol of objects that bring their own settings user interface
// (audio effect instances): a provider hands out the object's page, the page draws itself
// into a host window and applies its values, and the host's site answers the page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/window/Window.h"

namespace velmor {

// Result codes with the values the page protocol has always used.
inline constexpr int32_t kPropOk = 0;
inline constexpr int32_t kPropFalse = 1;
inline constexpr int32_t kPropNotImpl = int32_t(0x80004001u);
inline constexpr int32_t kPropNoInterface = int32_t(0x80004002u);

class IPropPageSite {
public:
    virtual int32_t OnStatusChange(uint32_t flags) = 0;
    virtual int32_t GetLocaleId(uint32_t& locale) = 0;
    // The container of the pages; none here.
    virtual int32_t GetPageContainer(void** container) = 0;
    virtual int32_t TranslateAccelerator(const void* message) = 0;

protected:
    ~IPropPageSite() = default;
};

struct PropPageInfo {
    std::string title;
    int32_t width = 0;
    int32_t height = 0;
};

class IPropPage {
public:
    virtual ~IPropPage() = default;
    virtual int32_t SetPageSite(IPropPageSite* site) = 0;
    virtual int32_t GetPageInfo(PropPageInfo& info) = 0;
    // Creates the page's controls in parent at rect; modal: the host runs modally.
    virtual int32_t Activate(WindowId parent, const WinRect& rect, bool modal) = 0;
    virtual int32_t Show(bool show) = 0;
    virtual int32_t Deactivate() = 0;
    // The object the page edits goes (the page edits nothing after it).
    virtual int32_t ReleaseObject() = 0;
    // kPropOk while the page holds values that differ from the object's, else kPropFalse.
    virtual int32_t IsPageDirty() = 0;
    virtual int32_t Apply() = 0;
};

// An object with settings pages: the first page, bound to the object, or null when the
// object has none.
class IPropPageProvider {
public:
    virtual std::unique_ptr<IPropPage> CreateFirstPage() = 0;

protected:
    ~IPropPageProvider() = default;
};

}  // namespace velmor
