/*
 * Decides whether a file can be loaded as media and words the refusal. The check goes from the
 * disk entry through a trial open, the size and the type to the media record, and the first test
 * that fails names the fault. The text function takes that fault with the same path and does not
 * check again.
 */
#include "analysis/MediaLoadCheck.h"

#include "analysis/MediaFile.h"
#include "foundation/FileStream.h"
#include "foundation/FileSys.h"
#include "foundation/PathText.h"
#include "foundation/ShellFileOps.h"
#include "media/FileTypes.h"

namespace velmor {
namespace {

// ".wav" for "/a/text.wav"; empty without an extension.
CStr DottedExtension(const CStr& path)
{
    const CStr extension = Path_GetExtension(path);
    // Without this return the result would be a lone dot, and the caller's IsEmpty test would miss
    // a missing extension.
    if (extension.IsEmpty()) return extension;
    CStr dotted(u".");
    dotted += extension;
    return dotted;
}

}  // namespace

MediaLoadFault MediaLoad_Check(const CStr& path)
{
    FileTime creation = 0, write = 0;
    int64_t size = 0;
    if (path.IsEmpty() || !File_GetTimesAndSize(path, creation, write, size)) return MediaLoadFault::Missing;
    // Comes before the open and size tests, so a folder is not reported as unreadable or empty.
    if (Path_IsDirectory(path)) return MediaLoadFault::Folder;
    {
        // Only the success of the open counts; the stream's scope ends before the lookup below.
        CFileStream file;
        if (!file.Open(path, kOpenReadOnly, false)) return MediaLoadFault::Unreadable;
    }
    if (size <= 0) return MediaLoadFault::Empty;
    CMediaFileType type;
    if (type.FromPath(path) < 0) return MediaLoadFault::Unsupported;
    CMediaFile* media = CMediaFile::Lookup(path);
    if (!media) return MediaLoadFault::Unreadable;
    const bool usable = media->HasAudio() || media->IsVideo() || media->IsImage();
    // The answers are taken into usable first, because the record may not be used after its
    // reference is given back.
    media->Release();
    return usable ? MediaLoadFault::None : MediaLoadFault::Damaged;
}

CStr MediaLoad_FaultText(const CStr& path, MediaLoadFault fault)
{
    CStr reason;
    switch (fault) {
    case MediaLoadFault::None: return CStr();
    case MediaLoadFault::Missing:
        reason = CStr(u"The file does not exist: it may have been moved, renamed or deleted.");
        break;
    case MediaLoadFault::Unreadable:
        reason = CStr(u"The file cannot be read: you may not have permission to open it.");
        break;
    case MediaLoadFault::Empty: reason = CStr(u"The file is empty."); break;
    case MediaLoadFault::Folder: reason = CStr(u"This is a folder: choose one audio, video or picture file."); break;
    case MediaLoadFault::Unsupported: {
        const CStr extension = DottedExtension(path);
        if (extension.IsEmpty())
            reason = CStr(u"The file has no extension, so its type is unknown: only audio, video and picture "
                          u"files can be loaded.");
        else
            reason.Format(u"Files of type %s are not supported: only audio, video and picture files can be loaded.",
                          extension.GetString());
        break;
    }
    case MediaLoadFault::Damaged: {
        const CStr extension = DottedExtension(path);
        reason.Format(u"The file is damaged, or it is not really a %s file.", extension.GetString());
        break;
    }
    }
    CStr text;
    // An empty "/a/b.wav" gives "Cannot load /a/b.wav", a blank line, then "The file is empty."
    text.Format(u"Cannot load %s\r\n\r\n%s", path.GetString(), reason.GetString());
    return text;
}

}  // namespace velmor
