// The shared libraries an ELF file names in its dynamic section (DT_NEEDED), read from
// its bytes with every offset and size bounded by them; the packer lists a package's
// runtime and media libraries from these.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmor {

// False for bytes that are not a 64-bit little-endian ELF file or whose dynamic section
// cannot be read; a file without one answers true with no names.
bool Elf_ReadNeeded(std::span<const uint8_t> bytes, std::vector<std::string>& needed);

}  // namespace velmor
