// The program's media graph as its helpers see it: filters whose input and output pins
// carry media of a major type, and the graph that connects an output pin to an input
// pin. The graph itself is built by the playback and export code.
#pragma once

#include <cstdint>

#include "foundation/Guid.h"
#include "foundation/RefObject.h"
#include "platform/text/Variant.h"

namespace velmor {

// Major types, with the identifiers stored media type records carry.
inline constexpr Guid kMajorTypeAudio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr Guid kMajorTypeVideo = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr Guid kMajorTypeStream = {0xE436EB83, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// Media kinds the connection helpers ask for: audio, video, or stream-typed pins only.
inline constexpr int32_t kMediaKindAudio = 0;
inline constexpr int32_t kMediaKindVideo = 1;
inline constexpr int32_t kMediaKindAny = -1;

enum class PinDirection { Input = 0, Output = 1 };

class CGraphFilter;

// Every pin and filter a call returns carries a reference for the caller to release.
class CGraphPin : public CRefObject {
public:
    virtual PinDirection GetDirection() = 0;
    // The pin at the other end of the connection, or null when not connected.
    virtual CGraphPin* GetConnectedPin() = 0;
    // The filter the pin belongs to.
    virtual CGraphFilter* GetFilter() = 0;
    // The major type of the index-th media type the pin offers; false past the last.
    virtual bool GetMajorType(int32_t index, Guid& majorType) = 0;
};

class CGraphFilter : public CRefObject {
public:
    // The index-th pin in the filter's order, or null past the last.
    virtual CGraphPin* GetPin(int32_t index) = 0;
};

class CGraphBuilder {
public:
    // Connects an output pin to an input pin; kHrOk or a failure code.
    virtual HResult Connect(CGraphPin* output, CGraphPin* input) = 0;

protected:
    ~CGraphBuilder() = default;
};

}  // namespace velmor
