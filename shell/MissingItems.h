// The texts of the missing-items window: the parts of a document that could not be
// restored (effects not installed here, for example).
#pragma once

#include "foundation/Str.h"
#include "foundation/StrArray.h"

namespace velmor {

// "Missing items from %s" with the document's name.
CStr MissingItems_Caption(const CStr& documentName);
// The names trimmed at both ends, each followed by "\r\n", in list order.
CStr MissingItems_ListText(const CStrArray& names);

}  // namespace velmor
