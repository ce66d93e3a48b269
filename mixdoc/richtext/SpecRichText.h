// CSpecRichTextIo: formatted text that the document's file store moves into and out of
// its blobs. The toolkit's rich edit control and windowless text host implement it; this
// header is all they see of the document model.
#pragma once

namespace velmor {

class CBinArchive;

class CSpecRichTextIo {
public:
    // Writes the text as one chunk: an int32 length, then that many bytes of RTF. False
    // when streaming failed; a short write of the archive throws CExcptFile 8.
    virtual bool StoreRichText(CBinArchive& archive) = 0;
    // Reads such a chunk; the text is replaced only when all of it was read and is RTF.
    // With clearFirst a window first empties its selection, or its whole text when none
    // is selected, undoably, once the new text is known to be good. False when streaming
    // failed; a short read of the chunk or its length throws CExcptFile 7.
    virtual bool LoadRichText(CBinArchive& archive, bool clearFirst) = 0;

protected:
    ~CSpecRichTextIo() = default;
};

}  // namespace velmor
