/*
 * Lets the writer fill an archive over the replacement's descriptor, adds the trailer, then
 * flushes and commits. An exception from any step before Commit leaves the old file in place.
 */
#include "foundation/ArchiveReplace.h"

#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "foundation/FileStream.h"
#include "platform/fs/fileio/FsReplacement.h"

namespace velmor {

void BinArchive_WriteReplacing(const CStr& path, const std::function<void(CBinArchive&)>& write)
{
    CFsReplacement replacement;
    if (replacement.Begin(path.ToUtf8()) != FsStatus::Ok) throw CExcptFile(kFileOpenFailed);
    {
        CFileStream stream;
        stream.InitOnHandle(replacement.Fd());
        CBinArchive archive;
        archive.AttachExclusive(&stream);
        write(archive);
        archive.CrcTrailer();
        // Flushed before Commit, so that a late write error still stops the replacement.
        if (!stream.Flush()) throw CExcptFile(kFileShortWrite);
    }
    if (!replacement.Commit()) throw CExcptFile(kFileShortWrite);
}

}  // namespace velmor
