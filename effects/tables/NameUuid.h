// NameUuid_Make: the name-based (version 5, SHA-1) UUID of a name within a namespace, in
// the field layout of class ids, so that a name gives the same identifier everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/Guid.h"

namespace velmor {

// The SHA-1 digest of the bytes.
void NameUuid_Sha1(const uint8_t* bytes, size_t size, uint8_t digest[20]);
// The version 5 UUID of the name (its bytes as they are) in the namespace.
Guid NameUuid_Make(const Guid& nameSpace, std::string_view name);

}  // namespace velmor
