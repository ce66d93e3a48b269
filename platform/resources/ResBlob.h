// Layout of the packed resource table that a resource library carries. All numbers
// little-endian; offsets count from the start of the blob.
//   0  "VWRS"            magic
//   4  uint32 version    kResBlobVersion
//   8  uint32 count      number of entries
//  12  entries[count]    {uint32 typeNameOffset, uint32 id, uint32 dataOffset, uint32 dataSize}
// Type names are NUL-terminated ASCII; string resources hold UTF-16 code units.
#pragma once

#include <cstdint>

namespace velmor {

inline constexpr char kResBlobMagic[4] = {'V', 'W', 'R', 'S'};
inline constexpr uint32_t kResBlobVersion = 1;
inline constexpr uint32_t kResBlobHeaderSize = 12;
inline constexpr uint32_t kResBlobEntrySize = 16;

}  // namespace velmor
