// CTextContent: where a text item's formatted text is kept. The document's file store
// implements it; the text job and the text frame source load the text through it on the
// video and worker threads without linking the document model.
#pragma once

#include <cstdint>

#include "foundation/RefObject.h"

namespace velmor {

class CSpecRichTextIo;

class CTextContent : public CRefObject {
public:
    // Loads the formatted text kept under value and id into io; false when there is none.
    virtual bool LoadText(uint32_t value, uint64_t id, CSpecRichTextIo& io) = 0;
};

}  // namespace velmor
