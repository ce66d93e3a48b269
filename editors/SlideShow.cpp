/*
 * Reports no media files and writes a zero as the whole body of one chunk; the loader reads that
 * integer back, so both sides must change together.
 */
#include "editors/SlideShow.h"

#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/StrArray.h"

namespace velmor {

void SlideShow_CollectMediaFiles(CStrArray& /*list*/) {}

bool SlideShow_UsesMediaFile(const CStr& /*path*/) { return false; }

void SlideShow_SaveWorkspace(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    archive.WriteInt(0);
    chunk.End();
}

void SlideShow_LoadWorkspace(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    archive.ReadInt();
    chunk.End();
}

}  // namespace velmor
