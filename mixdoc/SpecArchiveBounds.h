// What a document field announces (a count of records, a blob size) must lie in the
// bytes of its chunk before anything is sized from it.
#pragma once

#include <cstdint>

namespace velmor {

class CArchiveChunk;
class CBinArchive;

// Throws CExcptFile 7 unless count records of unit bytes lie between the archive's
// position and the end of the chunk (of the stream for chunks without a length). A
// negative count is refused the same way.
void SpecArchive_CheckAhead(CBinArchive& archive, const CArchiveChunk& chunk, int64_t count, int64_t unit);

}  // namespace velmor
