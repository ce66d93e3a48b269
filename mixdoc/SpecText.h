// CSpecText: the content of a text item: the key of its formatted text, which the
// document's file store keeps, and how it is presented (frame size, the part of the
// frame it occupies, how it moves). It holds a use of its text in the store and the
// parse entry that renders it into pictures, so that a text item plays like a picture.
#pragma once

#include <cstdint>

#include "mixdoc/SpecFileStore.h"
#include "mixdoc/SpecObject.h"

namespace velmor {

class CParseEntry;
class CSpecRichTextIo;

// What the text editor hands over when an edit ends.
struct CSpecTextEditResult {
    int32_t apply = 0;                   // 0: the edit was cancelled
    CSpecRichTextIo* richText = nullptr;  // the editor's rich edit control
    int32_t frameSizeId = 0;
    float area[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    int32_t mode = 2;
};

class CSpecText : public CSpecObject {
public:
    // Kind 8 (the parent is the text item) with the defaults, and its render entry.
    explicit CSpecText(CSpecObject* parent);
    ~CSpecText() override;

    // Releases the render entry and this object's use of its text in the file store.
    void Detach();
    // Takes a use of the text (when the store holds it) and finds or makes the render
    // entry for the text and its presentation. 0 without a file store.
    int BuildRenderEntry();
    // Takes a finished edit: the control's text stored in the file store as the new text
    // key, and the presentation, all shown at once without counting a change (the edit
    // stays pending until FinishEdit); sends 84. 0 when the result does not apply, else
    // whether the render entry was made.
    int SetText(const CSpecTextEditResult& result);
    // Ends an editor's preview: the render entry anew, and a change counted when the
    // text differs from the reference; sends 84.
    void FinishEdit();

    CParseEntry* GetParseEntry() const { return m_entry; }
    int32_t IsEditPending() const { return m_editPending; }
    void SetEditPending(int32_t pending) { m_editPending = pending; }
    const CSpecBlobKey& GetTextKey() const { return m_key; }
    const CSpecBlobKey& GetReferenceKey() const { return m_referenceKey; }
    int32_t GetFrameSizeId() const { return m_frameSizeId; }
    int32_t GetOptionA() const { return m_optionA; }
    int32_t GetOptionB() const { return m_optionB; }
    const float* GetTextArea() const { return m_area; }
    int32_t GetPresentationMode() const { return m_mode; }

    // Each stores a changed value, counts the change unless an edit is pending and
    // sends 84; a new frame size, area or mode renders anew.
    void SetFrameSizeId(int32_t id);
    void SetOptionA(int32_t value);
    void SetOptionB(int32_t value);
    void SetTextArea(const float area[4]);  // compared within 1e-4 per value
    void SetPresentationMode(int32_t mode);

    // Presentation and text of another content object; the text's blob is copied into
    // this document's store when it lacks it. Sends 84.
    void CopyFrom(const CSpecText* other);

    // The base chunk, then: frame size id, option A, option B, the area (A3, A1, A4,
    // A2), the text key, the mode. Loading renders anew and sends 84.
    void Serialize(CBinArchive& archive) override;
    // Takes another content object, which may be a copy in a document image; sends 83.
    int Assign(const CSpecObject* other, const CSpecAddrMap* map) override;

private:
    // A presentation value changed: rendered anew, counted unless an edit is pending.
    void Changed(bool render);

    CParseEntry* m_entry = nullptr;  // counted
    int32_t m_editPending = 0;
    CSpecBlobKey m_key;
    CSpecBlobKey m_referenceKey;
    int32_t m_frameSizeId;
    int32_t m_optionA = 1;
    int32_t m_optionB = 0;
    float m_area[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    int32_t m_mode = 2;
    // The store holds a use of the text key for this object; only that use is dropped.
    int32_t m_holdsUse = 0;
};

// The text factory: the new object in its parent's pool (the heap without one), with
// one reference; null when memory runs out.
CSpecText* SpecText_New(CSpecObject* parent);

}  // namespace velmor
