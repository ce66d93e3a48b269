// A whole archive file written through a replacement made beside it: only a complete
// file, with its CRC trailer, is renamed over the old one, which otherwise stays as it
// was. A symbolic link at the path stays and the file it names is replaced.
#pragma once

#include <functional>

#include "foundation/Str.h"

namespace velmor {

class CBinArchive;

// The writer fills the storing archive; the trailer follows. Throws CExcptFile (1 when
// the new file cannot be made, 8 when it cannot be written or put in place) and whatever
// the writer throws.
void BinArchive_WriteReplacing(const CStr& path, const std::function<void(CBinArchive&)>& write);

}  // namespace velmor
