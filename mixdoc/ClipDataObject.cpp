/*
 * Keeps payloads in the order they were added and finds them by exact, case-sensitive comparison
 * of the type name.
 */
#include "mixdoc/ClipDataObject.h"

namespace velmor {

void CClipDataObject::Add(std::string_view mimeType, std::string bytes)
{
    if (!Find(mimeType)) m_formats.push_back(ClipFormatData{std::string(mimeType), std::move(bytes)});
}

bool CClipDataObject::HasFormat(std::string_view mimeType) const { return Find(mimeType) != nullptr; }

bool CClipDataObject::GetBytes(std::string_view mimeType, std::string& bytes) const
{
    const ClipFormatData* format = Find(mimeType);
    if (!format) return false;
    bytes = format->bytes;
    return true;
}

// The pointer leads into m_formats, so it must not be kept across an Add, which may move the
// elements.
const ClipFormatData* CClipDataObject::Find(std::string_view mimeType) const
{
    for (const ClipFormatData& format : m_formats)
        if (format.mimeType == mimeType) return &format;
    return nullptr;
}

}  // namespace velmor
