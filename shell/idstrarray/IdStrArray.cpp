#include "shell/idstrarray/IdStrArray.h"

#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "foundation/FileStream.h"

namespace velmor {

CStr CIdStrArray::GetAt(int32_t index) const
{
    if (index < 0 || index >= GetCount()) return CStr();
    return m_strings[size_t(index)];
}

void CIdStrArray::Destroy()
{
    m_strings.clear();
    m_strings.shrink_to_fit();
}

void CIdStrArray::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        archive.WriteInt(GetCount());
        for (const CStr& text : m_strings) archive.WriteString(text);
    } else {
        Destroy();
        const int32_t count = archive.ReadInt();
        // Every string takes at least one byte: a count the rest of the chunk (or of the
        // stream, for chunks without a length) cannot hold is damage.
        const int64_t position = archive.GetStream()->GetPosition();
        const int64_t end = chunk.GetLength() > 0 ? chunk.GetStart() + chunk.GetLength() : archive.GetLength();
        if (count < 0 || count > end - position) throw CExcptFile(7);
        m_strings.reserve(size_t(count));
        for (int32_t i = 0; i < count; ++i) {
            CStr text;
            archive.ReadString(text);
            m_strings.push_back(text);
        }
    }
    chunk.End();
}

}  // namespace velmor
