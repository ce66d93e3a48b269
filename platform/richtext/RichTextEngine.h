// CRichTextEngine: the rich edit messages over a QTextDocument and a selection, shared by
// the rich edit window of the window layer and the windowless text services: streaming
// RTF in and out, text, selection, character and paragraph formats, undo and the modify
// flag. Platform layers only.
#pragma once

#include <QTextCursor>
#include <QTextDocument>

#include <cstdint>

#include "platform/richtext/RichEditMessages.h"

namespace velmor {

class CRichTextEngine {
public:
    explicit CRichTextEngine(QTextDocument* document);
    virtual ~CRichTextEngine() = default;
    CRichTextEngine(const CRichTextEngine&) = delete;
    CRichTextEngine& operator=(const CRichTextEngine&) = delete;

    // Handles the message when it is one of the engine's: true, with its result.
    bool Message(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t& result);

    QTextDocument* Document() const { return m_document; }
    // The document made 96 dots an inch for layout, times the zoom factor.
    void SetLayoutScale(double scale);

protected:
    // The selection and caret.
    virtual QTextCursor Cursor() const = 0;
    virtual void SetCursor(const QTextCursor& cursor) = 0;
    // The program changed the content (not through the user's typing).
    virtual void ContentChanged() {}

private:
    intptr_t StreamIn(uintptr_t format, RichEditStream* stream);
    intptr_t StreamOut(uintptr_t format, RichEditStream* stream);
    intptr_t TextLength(const RichTextLength* request) const;
    intptr_t SetTextEx(const RichSetText* request, const char16_t* text);
    void GetSel(int32_t& start, int32_t& end) const;
    void SetSel(int32_t start, int32_t end);
    void SetCharFormat(uintptr_t scope, const RichCharFormat* record);
    void GetCharFormat(uintptr_t scope, RichCharFormat* record) const;
    void SetParaFormat(const RichParaFormat* record);
    void GetParaFormat(RichParaFormat* record) const;
    int32_t LastPosition() const;

    QTextDocument* m_document;
    QImage m_layoutDevice;  // only its dots per inch count
};

}  // namespace velmor
