// File attributes of a path in the bit values of the system's file attribute words,
// derived from what a POSIX file system records.
#pragma once

#include <cstdint>
#include <string>

namespace velmor {

inline constexpr uint32_t kFileAttrReadOnly = 0x1;     // this user may not write it
inline constexpr uint32_t kFileAttrHidden = 0x2;       // its name starts with "."
inline constexpr uint32_t kFileAttrSystem = 0x4;       // a device, pipe or socket
inline constexpr uint32_t kFileAttrDirectory = 0x10;
inline constexpr uint32_t kFileAttrArchive = 0x20;
inline constexpr uint32_t kFileAttrNormal = 0x80;      // a plain file with no other bit
inline constexpr uint32_t kFileAttrTemporary = 0x100;  // never set here: no POSIX counterpart
inline constexpr uint32_t kFileAttrInvalid = 0xFFFFFFFF;

// The attributes of an existing path (symbolic links followed), or kFileAttrInvalid.
// A "//server/share/..." path is looked up through the mounted network share.
uint32_t Fs_GetAttributes(const std::string& path);

}  // namespace velmor
