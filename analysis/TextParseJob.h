// CTextParseJob and its CTextDescription: the parse job that renders a text item of a
// mix into pictures, and what the item tells it of the text: which formatted text, at
// what frame size, in which part of the frame and how it moves.
#pragma once

#include <cstdint>

#include "analysis/ParseJob.h"
#include "analysis/TextContent.h"
#include "foundation/UniqueId.h"

namespace velmor {

struct CTextDescription {
    CTextDescription() = default;
    CTextDescription(const CTextDescription& other) { *this = other; }
    CTextDescription& operator=(const CTextDescription& other)
    {
        if (other.content) other.content->AddRef();
        if (content) content->Release();
        content = other.content;
        textValue = other.textValue;
        textId = other.textId;
        frameWidth = other.frameWidth;
        frameHeight = other.frameHeight;
        for (int i = 0; i < 4; ++i) area[i] = other.area[i];
        mode = other.mode;
        doNotKeep = other.doNotKeep;
        objectId = other.objectId;
        return *this;
    }
    ~CTextDescription()
    {
        if (content) content->Release();
    }

    CTextContent* content = nullptr;  // a reference held; where the text is loaded from
    uint32_t textValue = 0;  // with textId, the key of the formatted text in the document's store
    uint64_t textId = 0;
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    float area[4] = {};      // the part of the frame the text occupies, as fractions
    int32_t mode = 0;        // 2 roll, 1 crawl, other values still
    int32_t doNotKeep = 0;   // a preview: never shared, never cached
    CUniqueId objectId;
};

class CTextParseJob : public CParseJob {
public:
    explicit CTextParseJob(const CTextDescription& description)
        : CParseJob(CStr(), kParseText), m_description(description)
    {
    }

    const CTextDescription& GetDescription() const { return m_description; }

private:
    CTextDescription m_description;
};

}  // namespace velmor
