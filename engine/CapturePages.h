// The property pages of a capture device, shown in the program's page host: the format
// page lists the sizes and rates the device gives (a sound input its one format) and
// applies the chosen one; the filter page holds one control per camera setting. A device
// without settings (a sound input, an X display) has no filter page, so the host shows
// its own text instead.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/MediaType.h"
#include "platform/capture/CaptureSources.h"
#include "toolkit/PropPage.h"

namespace velmor {

class CCaptureFilter;

inline constexpr int32_t kCaptureFormatListId = 3100;
inline constexpr int32_t kCaptureControlFirstId = 3200;  // label, control per setting

// "640 x 480, 30 frames per second", "44100 Hz, 16 bits, stereo".
std::string CaptureFormat_Describe(const MediaType& type);

class CCaptureFormatPage : public IPropPage {
public:
    using Apply_t = std::function<bool(const MediaType&)>;
    CCaptureFormatPage(std::string title, std::vector<MediaType> formats, const MediaType& current, Apply_t apply);
    ~CCaptureFormatPage() override;

    int32_t SetPageSite(IPropPageSite* site) override;
    int32_t GetPageInfo(PropPageInfo& info) override;
    int32_t Activate(WindowId parent, const WinRect& rect, bool modal) override;
    int32_t Show(bool show) override;
    int32_t Deactivate() override;
    int32_t ReleaseObject() override;
    int32_t IsPageDirty() override;
    int32_t Apply() override;

    WindowId GetList() const { return m_list; }
    const std::vector<MediaType>& GetFormats() const { return m_formats; }

private:
    int32_t Chosen() const;

    std::string m_title;
    std::vector<MediaType> m_formats;
    int32_t m_current = 0;  // the entry of the device's format now
    Apply_t m_apply;
    IPropPageSite* m_site = nullptr;
    WindowId m_label = 0, m_list = 0;
};

class CCaptureControlPage : public IPropPage {
public:
    using Apply_t = std::function<bool(uint32_t id, int32_t value)>;
    CCaptureControlPage(std::string title, std::vector<CaptureControl> controls, Apply_t apply);
    ~CCaptureControlPage() override;

    int32_t SetPageSite(IPropPageSite* site) override;
    int32_t GetPageInfo(PropPageInfo& info) override;
    int32_t Activate(WindowId parent, const WinRect& rect, bool modal) override;
    int32_t Show(bool show) override;
    int32_t Deactivate() override;
    int32_t ReleaseObject() override;
    int32_t IsPageDirty() override;
    int32_t Apply() override;

    // A setting's value on a slider of at most 32767 positions (a check box for on/off).
    struct Scale {
        int32_t minimum = 0;
        int32_t maximum = 0;
        int64_t unit = 1;  // value steps per position
        bool toggle = false;
        int32_t Positions() const;
        int32_t Position(int32_t value) const;
        int32_t Value(int32_t position) const;
    };
    static Scale ScaleOf(const CaptureControl& control);

    struct Row {
        CaptureControl control;
        Scale scale;
        WindowId label = 0;
        WindowId slider = 0;
    };
    const std::vector<Row>& GetRows() const { return m_rows; }

private:
    int32_t SliderPosition(const Row& row) const;

    std::string m_title;
    std::vector<CaptureControl> m_controls;
    Apply_t m_apply;
    IPropPageSite* m_site = nullptr;
    std::vector<Row> m_rows;
};

// The device's pages for the host: its format page or its filter page (null from
// CreateFirstPage when the device has no settings). Holds a reference to the filter.
std::shared_ptr<IPropPageProvider> CapturePages_Make(CCaptureFilter& filter, const std::string& title,
                                                     bool formatPage);

}  // namespace velmor
