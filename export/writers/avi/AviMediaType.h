// The class ids the AVI writer's graph's filters are known by, and the subtype of the
// byte stream between its multiplexer and its file writer.
#pragma once

#include <cstdint>

#include "foundation/Guid.h"
#include "media/MediaType.h"

namespace velmor {

// The filter category the graph's filters are catalogued under, and the filters.
inline constexpr Guid kCategoryLegacyFilters = {0x083863F1, 0x70DE, 0x11D0, {0xBD, 0x40, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr Guid kClsidAviMux = {0xE2510970, 0xF137, 0x11CE, {0x8B, 0x67, 0x00, 0xAA, 0x00, 0xA3, 0xF1, 0xA6}};
inline constexpr Guid kClsidFileWriter = {0x8596E5F0, 0x0DA5, 0x11D0, {0xBD, 0x21, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};

// The byte stream from the multiplexer to the file writer.
inline constexpr Guid kSubtypeAvi = {0xE436EB88, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

}  // namespace velmor
