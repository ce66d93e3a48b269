// Mix content and file lists on the clipboard and in drag-and-drop, within one process
// or between running copies of the program: the mix payload (a serialised document
// object) and the file list, each followed by a trailer that names its source, and the
// rules of what a mix or the media browser can paste. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/StrArray.h"
#include "foundation/UniqueId.h"
#include "platform/clipboard/ClipData.h"

namespace velmor {

class CSpecObject;
class CSpecTimeline;

// Format codes.
inline constexpr int32_t kClipFormatFiles = 0;
inline constexpr int32_t kClipFormatText = 1;
inline constexpr int32_t kClipFormatMix = 2;

// After each payload: the versioned-chunk magic and the source's five id words, little-
// endian. The file list starts with a 20-byte header: the list's offset, a point (0, 0),
// the non-client flag 1 and the wide flag 1, then NUL-ended UTF-16 paths and one more
// NUL; its block is 54 + 2 x (sum of path lengths + number of paths) bytes.
inline constexpr size_t kClipTrailerSize = 24;
// Data of another program is read as untrusted: a payload or file list longer than this
// is refused as damaged before anything is built from it.
inline constexpr size_t kClipMaxPayloadBytes = size_t(64) << 20;
inline constexpr size_t kClipFileListHeaderSize = 20;

// Module step of the start. The formats are fixed MIME types (ClipData.h), so there is
// nothing to register: 1.
int Clipboard_Init();
// The MIME type of a format code; empty for other codes.
std::string_view Clipboard_GetFormat(int32_t code);
// Whether the data object, else the clipboard, offers the format; a file list counts as
// offered also as the text/uri-list of other programs.
bool Clipboard_IsFormatAvailable(int32_t code, const ClipOffer* data);

// The object's serialised form with the source trailer, onto the clipboard or dragged
// (returning when the drag ends). False, with "An error occured saving data to the
// clipboard." shown, when the object cannot be serialised, the clipboard cannot be
// opened or no drag can run.
bool Clipboard_CopyObject(CSpecObject* object, const CUniqueId& source, bool drag);
// The paths as a file list, also offered as text/uri-list for other programs. An empty
// list gives false at once; otherwise as Clipboard_CopyObject.
bool Clipboard_CopyFiles(const CUniqueId& source, const CStrArray& paths, bool drag);

// The mix payload is offered, or the file list holds a known media type or a folder.
bool Clipboard_CanPasteToMix(const ClipOffer* data);
// The mix payload is offered, or the file list holds a path accepted by the flags: a
// media type that is audio only, has audio or video, or is an image, or a folder.
bool Clipboard_CanPasteToBrowser(bool acceptAudioOnly, bool acceptAudioOrVideo, bool acceptImages,
                                 bool acceptFolders, const ClipOffer* data);

// The paste, from the data object when given, else from the clipboard. With a root, a
// mix payload is loaded into it; otherwise the file list's media files go into paths,
// and its folders too (or, with expandFolders, the files in them, by name). The source
// takes the id of the payload's trailer; data without one leaves it as it was. False,
// with "An error occured while retrieving data from the clipboard." shown, when the
// clipboard cannot be opened, a data object offers neither payload, or the payload is
// malformed (the root is emptied then). A clipboard without either payload gives true
// and no paths, as does a mix payload when no root is given.
bool Clipboard_GetData(CUniqueId& source, CSpecTimeline* root, const ClipOffer* data, CStrArray& paths,
                       bool expandFolders);

// Every path of the offered file list (the clipboard's when data is null), whatever its
// type, for telling a person why none of them could be taken; false, with nothing shown,
// when no file list can be read.
bool Clipboard_GetFileList(const ClipOffer* data, CStrArray& paths);

// The mix documents and mix archives in a drop's file list. Both are false without a
// data object; the list's failure to read shows the retrieving message.
bool Clipboard_HasDropFiles(const ClipOffer* data);
bool Clipboard_GetDropFileList(const ClipOffer* data, CStrArray& paths);

}  // namespace velmor
