// CCaptureDevice: the recording dialog's choice of one capture device: its friendly name,
// the output format chosen for it and the device's own settings, stored in the
// dialog's record and re-applied whenever the device's filter is made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Str.h"
#include "media/MediaType.h"
#include "platform/post/WindowPost.h"

namespace velmor {

class CBinArchive;
class CCaptureDevice;
class CCaptureFilter;
class IPropPageProvider;

// Bytes of the stored media type: the layout of the record on 32-bit Windows.
inline constexpr int32_t kCaptureMediaTypeBytes = 72;
// The largest format block and filter state a stored record may carry.
inline constexpr uint32_t kCaptureMaxFormatBytes = 4096;
inline constexpr int32_t kCaptureMaxStateBytes = 65536;

// Shows the device's page (its format page or its filter page, engine/CapturePages.h)
// modally in the program's page host over the owner, titled by the device's name; true
// after OK. The shell connects it at start.
using CapturePageHook = bool (*)(std::shared_ptr<IPropPageProvider> pages, const std::string& title, WindowId owner);
void CaptureDevice_SetPageHook(CapturePageHook hook);

class CCaptureDevice {
public:
    CCaptureDevice(WindowId owner, int32_t kind);
    ~CCaptureDevice();
    CCaptureDevice(const CCaptureDevice&) = delete;
    CCaptureDevice& operator=(const CCaptureDevice&) = delete;

    int32_t GetKind() const { return m_kind; }
    const CStr& GetName() const { return m_name; }
    const MediaType& GetMediaType() const { return m_type; }
    const std::vector<uint8_t>& GetFilterState() const { return m_state; }

    // Empties the name, frees the state, releases the filter, clears the media type.
    void Reset();
    // True when a device of that name was found (the same name as now: true at once).
    bool Select(const CStr& friendlyName);
    // Reads the filter's state and its output's current format into the record.
    bool ReadFormat();
    // The filter with a reference, made and configured when needed; null without a
    // name or when the device is gone.
    CCaptureFilter* GetFilter();
    bool ShowFormatDlg();
    bool ShowFilterDlg();
    // Load throws CExcptFile 7 for a short or damaged record, store 8 for a short write.
    void Serialize(CBinArchive& archive);

private:
    bool ShowPage(bool formatPage);

    const int32_t m_kind;
    const WindowId m_owner;
    CStr m_name;
    MediaType m_type;
    std::vector<uint8_t> m_state;
    CCaptureFilter* m_filter = nullptr;
};

// True when a device of the kind with that friendly name (case ignored) is present.
bool CaptureDev_Exists(int32_t kind, const CStr& friendlyName);

}  // namespace velmor
