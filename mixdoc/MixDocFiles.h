// MixDocFiles: the mix document file (".vmq"): its document type table and the writer
// and reader that frame a document window's state with the program version, the header
// text, the type and a CRC trailer.
#pragma once

#include <cstdint>

#include "foundation/Str.h"

namespace velmor {

class CGrob;

inline constexpr int kMixDocTypeMix = 1;
inline constexpr int kMixDocTypeArchive = 4;
inline constexpr int kMixDocTypeWeb = 5;
inline constexpr int kMixDocTypeCount = 6;

// Files of at least these versions carry the reserved word after the type.
inline constexpr uint32_t kMixDocReservedVersion = 0x030000B0;
inline constexpr uint32_t kMixArchiveReservedVersion = 0x030000B7;

struct MixDocType {
    CStr extension;
    CStr filter;      // "description|patterns|" pairs for the file dialogs
    CStr header;      // names the version that writes the file
    CStr openTitle;
    CStr saveTitle;
};

// The row of a document type; types outside the table give the empty row. Built once.
const MixDocType& MixDoc_GetType(int type);

// Writes the window's state as a mix document of the type's row to path. The previous
// file stays untouched until the new one is complete; on failure the user is told and
// the result is false.
bool MixDoc_Write(CGrob& window, const CStr& path, int type);

enum class MixDocRead {
    Ok,
    Declined,   // the file is newer and the user chose not to go on
    Cancelled,  // the user cancelled the loading progress; nothing shown
    Failed,     // the user was told, or the window refused its state
};

// Reads a mix document into the window. Nothing reaches the window unless the whole
// file passes its CRC check.
MixDocRead MixDoc_Read(CGrob& window, const CStr& path);

}  // namespace velmor
