// Capture sources: the sound inputs and cameras present now, by friendly name, with a
// camera's picture sizes, rates and controls. An X display named by VELMOR_CAPTURE_X11
// is offered as one more video source.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmor {

inline constexpr int32_t kCaptureKindAudio = 0;
inline constexpr int32_t kCaptureKindVideo = 1;

struct CaptureSource {
    int32_t kind = kCaptureKindAudio;
    std::string friendlyName;  // UTF-8, unique within its kind
    std::string driver;        // the input format: "alsa", "pulse", "v4l2", "x11grab"
    std::string url;           // what the driver opens
};

// The sources of the kind in driver order. error receives what went wrong with a
// driver that could not list (empty when every driver answered); the sources of the
// others are still returned.
std::vector<CaptureSource> CaptureSource_List(int32_t kind, std::string* error);

struct CaptureVideoMode {
    int32_t width = 0;
    int32_t height = 0;
    int32_t rateNum = 30;  // frames per second = rateNum / rateDen
    int32_t rateDen = 1;
    bool operator==(const CaptureVideoMode&) const = default;
};

// A video source's picture sizes and frame rates (largest first); empty when the device
// cannot be asked.
std::vector<CaptureVideoMode> CaptureSource_VideoModes(const CaptureSource& source);

struct CaptureControl {
    uint32_t id = 0;
    std::string name;
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t step = 1;
    int32_t defaultValue = 0;
    int32_t value = 0;
};

// A camera's integer, boolean and menu controls with their values now; none for other
// sources.
std::vector<CaptureControl> CaptureSource_Controls(const CaptureSource& source);
// Sets one control; false when the source has no such control or refused the value.
bool CaptureSource_SetControl(const CaptureSource& source, uint32_t id, int32_t value);

}  // namespace velmor
