// CClipDataObject: the program's own data for the clipboard or a drag, one payload in
// each format it is offered in; it also serves as the data object of a paste.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clipboard/ClipData.h"

namespace velmor {

class CClipDataObject final : public ClipOffer {
public:
    // A format given twice keeps its first bytes.
    void Add(std::string_view mimeType, std::string bytes);
    std::span<const ClipFormatData> GetFormats() const { return m_formats; }

    bool HasFormat(std::string_view mimeType) const override;
    // A copy of the format's bytes.
    bool GetBytes(std::string_view mimeType, std::string& bytes) const override;

private:
    const ClipFormatData* Find(std::string_view mimeType) const;

    std::vector<ClipFormatData> m_formats;
};

}  // namespace velmor
