// CCaptureFilter: a capture device as a source filter of the program's media graph, with
// one output pin in the format chosen for it (its stream configuration), a suggestion of
// small sample buffers (its buffer negotiation), and the camera's controls as its
// persisted state. Devices enter the filter catalogue under the audio and video input
// categories by their friendly names.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/DataStream.h"
#include "foundation/Guid.h"
#include "media/FilterGraph.h"
#include "media/MediaType.h"
#include "platform/capture/CaptureSources.h"

namespace velmor {

inline constexpr Guid kCategoryAudioInput = {0x33D9A762, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr Guid kCategoryVideoInput = {0x860BB310, 0x5D01, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};

class CCaptureReader;
class CMediaPin;

class CCaptureFilter : public CMediaFilter, public CPersistState {
public:
    explicit CCaptureFilter(CaptureSource source);
    ~CCaptureFilter() override;

    CGraphPin* GetPin(int32_t index) override;
    bool IsSource() const override { return true; }
    const CaptureSource& GetSource() const { return m_source; }

    // The formats the device gives: 16-bit stereo PCM at 44100 Hz for a sound input, one
    // RGB24 type per picture size and rate for a camera.
    std::vector<MediaType> GetFormats();
    MediaType GetFormat();
    // Only while stopped and unconnected, and only a format the sinks can take: RGB24
    // with a sane size and rate for video, the one PCM format for sound.
    bool SetFormat(const MediaType& type);
    // Sound is handed down in blocks of at most bufferBytes (whole frames).
    bool SuggestAllocatorProperties(int32_t buffers, int32_t bufferBytes, int32_t alignment, int32_t prefix);
    // Why the last run failed, for the user.
    std::string GetLastError();

    std::vector<CaptureControl> GetControls();
    bool SetControl(uint32_t id, int32_t value);

    // The camera's control values as (id, value) pairs after their count.
    uint64_t GetStateSizeMax() override;
    HResult SaveState(CDataStream& stream, bool clearDirty) override;
    HResult LoadState(CDataStream& stream) override;

protected:
    bool OnStateChange(FilterState to, FilterState from) override;

private:
    class COutputPin;

    bool Open();
    void Close();

    const CaptureSource m_source;
    COutputPin* m_pin;
    std::mutex m_lock;
    MediaType m_format;
    int32_t m_maxFrames = 0;
    std::shared_ptr<CCaptureReader> m_reader;
    int32_t m_sinkId = 0;
    std::string m_error;
};

// Lists the devices present now and brings their catalogue entries up to date.
void CaptureDev_Refresh();
// The source of a catalogued device by friendly name (case ignored); false when absent.
bool CaptureDev_Find(int32_t kind, const std::string& friendlyName, CaptureSource& source);

}  // namespace velmor
