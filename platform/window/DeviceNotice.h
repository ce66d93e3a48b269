// Device notices as the main window receives them with kMsgDeviceChange: the event in
// wParam and, for volume events, a pointer to the record in lParam.
#pragma once

#include <cstdint>

namespace velmor {

inline constexpr uintptr_t kDevEventNodesChanged = 7;
inline constexpr uintptr_t kDevEventArrival = 0x8000;
inline constexpr uintptr_t kDevEventRemoved = 0x8004;
inline constexpr int32_t kDevTypeVolume = 2;

struct DevVolumeRecord {
    int32_t deviceType = kDevTypeVolume;
    const char16_t* mountPoint = nullptr;  // where the system names drive letters
};

}  // namespace velmor
