// MixDocFiles: the mix document file (".vmq") and the mix archive (".vmqa"): the document
// type table and the writers and readers that frame document windows' states with the
// program version, the header text, the type and a CRC trailer. An archive carries its
// mixes' media files with them.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/Str.h"
#include "platform/post/WindowPost.h"

namespace velmor {

class CGrob;
class CTimelineWnd;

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

// One open document as an archive holds it: the tab's document path (or its "Mix %d"
// name), its kind (a mix or a web page) and, for a mix, its window.
struct MixArchiveEntry {
    CStr title;
    int32_t kind = kMixDocTypeMix;
    CTimelineWnd* window = nullptr;
};

// Writes the entries with copies of their mixes' media to path; owner is the window over
// which the packing progress shows. The previous file stays untouched unless the whole
// archive was written. False on failure (the user is told) and on Cancel (nothing shown).
bool MixArchive_Write(const CStr& path, const std::vector<MixArchiveEntry>& entries, WindowId owner);

// Makes the window of the next mix entry, given the entry's stored title; null ends the
// reading as a failure.
using MixArchiveWindowMaker = std::function<CTimelineWnd*(const CStr& storedTitle)>;

// Reads an archive: every mix entry goes into a window of the maker's, its media files
// into mediaFolder; each window is then marked saved with its undo journal reset.
// Nothing is made before the whole file passes its CRC check. False when the file was
// refused (told), the user declined a newer file or cancelled (nothing shown); windows
// made for earlier entries stay the caller's.
bool MixArchive_Read(const CStr& path, const CStr& mediaFolder, const MixArchiveWindowMaker& maker, WindowId owner);

// The tab caption of a mix read from an archive: the stored title's file title and the
// tab's own caption.
CStr MixArchive_EntryCaption(const CStr& storedTitle, const CStr& tabCaption);

}  // namespace velmor
