/*
 * Compares the announced size with the bytes left, refusing products that overflow 64 bits.
 */
#include "mixdoc/SpecArchiveBounds.h"

#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"

namespace velmor {

void SpecArchive_CheckAhead(CBinArchive& archive, const CArchiveChunk& chunk, int64_t count, int64_t unit)
{
    CFileStream* stream = archive.GetStream();
    int64_t bytes;
    if (!stream || count < 0 || unit < 0 || __builtin_mul_overflow(count, unit, &bytes))
        throw CExcptFile(kFileShortRead);
    const int64_t end = chunk.GetLength() > 0 ? chunk.GetStart() + chunk.GetLength() : stream->GetLength();
    // With the end at 500 and the position at 480, 5 records of 4 bytes pass and 6 throw.
    if (bytes > end - stream->GetPosition()) throw CExcptFile(kFileShortRead);
}

}  // namespace velmor
