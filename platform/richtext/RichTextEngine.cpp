/*
 * Carries out rich edit messages on a QTextDocument. Message() turns the integer parameters into
 * record pointers, passes them to the method concerned and reports whether the message was handled
 * at all. Methods that edit at the selection change a local copy of the cursor and must hand it
 * back through SetCursor(), or the new caret and selection are lost; those that replace text then
 * call ContentChanged(). Streamed input is collected and parsed in full before the document is
 * touched, so a failure leaves the old text in place.
 */
#include "platform/richtext/RichTextEngine.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QTextBlock>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include "platform/richtext/RichTextQt.h"
#include "platform/richtext/RtfReader.h"
#include "platform/richtext/RtfWriter.h"

namespace velmor {
namespace {

constexpr int32_t kStreamBlock = 4096;
// More than any formatted text of the program; a stream that goes on is refused.
constexpr size_t kMaxStreamIn = size_t(64) << 20;
// 96 dots an inch divided by 0.0254 metres an inch.
constexpr double kDotsPerMeterAt96 = 3779.527559;

}  // namespace

// The document must not be null, since the layout is set up at once. The one-pixel image serves
// only as the device whose resolution the layout measures with.
CRichTextEngine::CRichTextEngine(QTextDocument* document) : m_document(document), m_layoutDevice(1, 1, QImage::Format_ARGB32_Premultiplied)
{
    // The first layout of a thread sets up its fonts: Qt's font database and fontconfig
    // build shared tables then, ordered only by locks and atomics of their own that the
    // race check cannot see. Texts are made on the UI thread and on parse workers at
    // once, so their set-up is taken one at a time under a lock it sees.
    static std::mutex fontSetUp;
    // Held over the SetLayoutScale call, because that is what first asks the document for its
    // layout.
    std::lock_guard<std::mutex> lock(fontSetUp);
    SetLayoutScale(1.0);
}

void CRichTextEngine::SetLayoutScale(double scale)
{
    // The clamp keeps the resolution positive and within int: scale 1 gives 3780 dots a metre, and
    // the smallest, 1/64, gives 59.
    int dpm = int(std::lround(kDotsPerMeterAt96 * std::clamp(scale, 1.0 / 64, 64.0)));
    m_layoutDevice.setDotsPerMeterX(dpm);
    m_layoutDevice.setDotsPerMeterY(dpm);
    m_document->documentLayout()->setPaintDevice(&m_layoutDevice);
    // Text already laid out was measured at the old resolution, so the whole document is marked
    // for a new layout.
    m_document->markContentsDirty(0, m_document->characterCount());
}

// Qt counts the final paragraph end as a character, so "abc" has a count of 4 and a last position
// of 3; an empty document gives 0.
int32_t CRichTextEngine::LastPosition() const { return std::max(m_document->characterCount() - 1, 0); }

bool CRichTextEngine::Message(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t& result)
{
    // Set first, so that messages without an answer of their own return 0.
    result = 0;
    switch (message) {
    case kEmStreamIn: result = StreamIn(wParam, reinterpret_cast<RichEditStream*>(lParam)); return true;
    case kEmStreamOut: result = StreamOut(wParam, reinterpret_cast<RichEditStream*>(lParam)); return true;
    case kEmGetTextLengthEx: result = TextLength(reinterpret_cast<const RichTextLength*>(wParam)); return true;
    case kEmSetTextEx:
        result = SetTextEx(reinterpret_cast<const RichSetText*>(wParam), reinterpret_cast<const char16_t*>(lParam));
        return true;
    case 0x00C2: {  // replace the selection, undoably
        auto* text = reinterpret_cast<const char16_t*>(lParam);
        QTextCursor cursor = Cursor();
        // Inserting replaces what the cursor has selected; a null text counts as empty and so just
        // deletes the selection.
        cursor.insertText(RichText_FromProgramText(text ? QString::fromUtf16(text) : QString()));
        SetCursor(cursor);
        ContentChanged();
        return true;
    }
    case kEmGetSelRich: {
        int32_t start = 0, end = 0;
        GetSel(start, end);
        // Either pointer may be null; the packed result is made in both cases.
        if (auto* s = reinterpret_cast<uint32_t*>(wParam)) *s = uint32_t(start);
        if (auto* e = reinterpret_cast<uint32_t*>(lParam)) *e = uint32_t(end);
        // Start in the low word and end in the high word, each capped at 65535: 5 and 70000 give
        // 0xFFFF0005. The exact values go through the pointers.
        result = intptr_t(uint32_t(std::min(start, 0xFFFF)) | uint32_t(std::min(end, 0xFFFF)) << 16);
        return true;
    }
    case 0x00B1: SetSel(int32_t(wParam), int32_t(lParam)); return true;
    case kEmExGetSel:
        if (auto* range = reinterpret_cast<RichRange*>(lParam)) GetSel(range->min, range->max);
        return true;
    case kEmExSetSel:
    {
        if (auto* range = reinterpret_cast<const RichRange*>(lParam)) SetSel(range->min, range->max);
        int32_t start = 0, end = 0;
        GetSel(start, end);
        // Reports the end after clamping, which may differ from the one asked for. With a null
        // range the selection is left alone and its present end is returned.
        result = end;
        return true;
    }
    case kEmSetCharFormat:
        SetCharFormat(wParam, reinterpret_cast<const RichCharFormat*>(lParam));
        result = 1;
        return true;
    case kEmGetCharFormat: {
        auto* record = reinterpret_cast<RichCharFormat*>(lParam);
        GetCharFormat(wParam, record);
        result = record ? record->mask : 0;
        return true;
    }
    case kEmSetParaFormat:
        SetParaFormat(reinterpret_cast<const RichParaFormat*>(lParam));
        result = 1;
        return true;
    case kEmGetParaFormat: {
        auto* record = reinterpret_cast<RichParaFormat*>(lParam);
        GetParaFormat(record);
        result = record ? record->mask : 0;
        return true;
    }
    case kEmGetModify: result = m_document->isModified() ? 1 : 0; return true;
    case kEmSetModify: m_document->setModified(wParam != 0); return true;
    case kEmCanUndo: result = m_document->isUndoAvailable() ? 1 : 0; return true;
    case kEmCanRedo: result = m_document->isRedoAvailable() ? 1 : 0; return true;
    case kEmGetScrollPos:
        // No scroll offset is consulted here, so the origin is reported.
        if (auto* point = reinterpret_cast<RichPoint*>(lParam)) *point = RichPoint{};
        result = 1;
        return true;
    case kEmGetOleInterface:
    case kEmSetOleCallback: return true;  // no embedded objects here
    // False tells the caller that the message was not handled here.
    default: return false;
    }
}

intptr_t CRichTextEngine::StreamIn(uintptr_t format, RichEditStream* stream)
{
    if (!stream || !stream->callback) return 0;
    stream->error = 0;
    std::string bytes;
    uint8_t block[kStreamBlock];
    for (;;) {
        int32_t got = 0;
        uint32_t error = stream->callback(stream->cookie, block, kStreamBlock, &got);
        if (error) {
            // A failed stream leaves the text as it was.
            stream->error = error;
            return 0;
        }
        // A block of zero bytes is the normal end of the stream.
        if (got <= 0) break;
        // Capped at the block size, so a callback that claims more than it was offered cannot make
        // the append read past the buffer.
        bytes.append(reinterpret_cast<const char*>(block), size_t(std::min(got, kStreamBlock)));
        if (bytes.size() > kMaxStreamIn) {
            stream->error = kRichStreamBadData;
            return 0;
        }
    }
    if (format & kSfRtf) {
        // Parsed into a model of its own first, so that malformed RTF is refused before the
        // document changes.
        RichTextModel model;
        if (!Rtf_Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), model)) {
            stream->error = kRichStreamBadData;
            return 0;
        }
        RichText_ToDocument(model, *m_document);
    } else {
        // Plain text arrives as UTF-8. It is converted after the last block, so a character split
        // between two blocks comes through whole.
        m_document->setPlainText(RichText_FromProgramText(QString::fromUtf8(bytes.data(), qsizetype(bytes.size()))));
    }
    // The old cursor referred to text that is gone; the new one stands at the start with nothing
    // selected.
    SetCursor(QTextCursor(m_document));
    ContentChanged();
    return LastPosition();
}

intptr_t CRichTextEngine::StreamOut(uintptr_t format, RichEditStream* stream)
{
    if (!stream || !stream->callback) return 0;
    stream->error = 0;
    // The whole document is written whatever the selection, as RTF or as UTF-8 text.
    std::string bytes = (format & kSfRtf) ? Rtf_Write(RichText_FromDocument(*m_document))
                                          : RichText_ToProgramText(*m_document).toStdString();
    size_t done = 0;
    while (done < bytes.size()) {
        // Offers at most one block at a time: 10000 bytes go out as 4096, 4096 and 1808 when each
        // is taken in full.
        int32_t n = int32_t(std::min<size_t>(bytes.size() - done, kStreamBlock));
        int32_t taken = 0;
        uint32_t error = stream->callback(stream->cookie, reinterpret_cast<uint8_t*>(bytes.data() + done), n, &taken);
        if (error) {
            stream->error = error;
            break;
        }
        // A callback that takes nothing ends the stream without an error; going on would offer the
        // same bytes forever.
        if (taken <= 0) break;
        // After a partial take the remainder is offered again. The cap keeps done from running
        // past the end of bytes.
        done += size_t(std::min(taken, n));
    }
    // Counts the bytes actually taken, also when the callback failed part way.
    return intptr_t(done);
}

intptr_t CRichTextEngine::TextLength(const RichTextLength* request) const
{
    RichTextLength defaults;
    if (!request) request = &defaults;
    // Paragraph ends count as one character, two with kGtlUseCrLf.
    int64_t chars = LastPosition();
    // One more for each paragraph end except the final one. Three paragraphs of one letter have 5
    // characters, 7 with this flag, and 14 bytes in UTF-16.
    if (request->flags & kGtlUseCrLf) chars += m_document->blockCount() - 1;
    if ((request->flags & kGtlNumBytes) && request->codePage == kCodePageUtf16) return intptr_t(chars * 2);
    return intptr_t(chars);
}

intptr_t CRichTextEngine::SetTextEx(const RichSetText* request, const char16_t* text)
{
    RichSetText defaults;
    if (!request) request = &defaults;
    QString value = RichText_FromProgramText(text ? QString::fromUtf16(text) : QString());
    QTextCursor cursor = Cursor();
    // Without kStSelection the whole document is selected, so the insertion below replaces all of
    // it.
    if (!(request->flags & kStSelection)) cursor.select(QTextCursor::Document);
    // Turning undo off makes Qt drop the existing history and record nothing of the insertion. It
    // must be off before the insertion and on again after it, so that later edits can be undone.
    if (!(request->flags & kStKeepUndo)) m_document->setUndoRedoEnabled(false);
    cursor.insertText(value);
    if (!(request->flags & kStKeepUndo)) m_document->setUndoRedoEnabled(true);
    SetCursor(cursor);
    ContentChanged();
    return 1;
}

void CRichTextEngine::GetSel(int32_t& start, int32_t& end) const
{
    QTextCursor cursor = Cursor();
    // Start is never greater than end, even when the selection was made backwards, so the caret's
    // side cannot be told from the result.
    start = cursor.selectionStart();
    end = cursor.selectionEnd();
}

void CRichTextEngine::SetSel(int32_t start, int32_t end)
{
    int32_t last = LastPosition();
    QTextCursor cursor = Cursor();
    if (start == -1) {
        cursor.clearSelection();  // the caret stays where the selection ended
        SetCursor(cursor);
        return;
    }
    // A negative end means the end of the text, so 0 and -1 select everything; in a text of 10
    // characters, 2 and -1 select 2 to 10.
    if (end < 0 || end > last) end = last;
    start = std::clamp(start, 0, last);
    // The first call places both anchor and caret, the second moves the caret alone. A start
    // beyond the end is not swapped; it gives a backward selection.
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    SetCursor(cursor);
}

void CRichTextEngine::SetCharFormat(uintptr_t scope, const RichCharFormat* record)
{
    if (!record) return;
    QTextCharFormat format = RichText_FromRecord(*record);
    // Tested before the selection, so kScfAll wins when both bits are set. kScfDefault is 0 and
    // can only be recognised by the absence of both.
    if (scope & kScfAll) {
        // Uses a cursor of its own, so the user's caret and selection stay as they are.
        QTextCursor all(m_document);
        all.select(QTextCursor::Document);
        all.mergeCharFormat(format);
        return;
    }
    if (scope & kScfSelection) {
        QTextCursor cursor = Cursor();
        // With a selection this changes the selected text. With only a caret the format is kept in
        // the cursor for text typed next, so the cursor has to be stored back.
        cursor.mergeCharFormat(format);
        SetCursor(cursor);
        return;
    }
    // The default format: what text without a format of its own is shown in.
    QFont font = m_document->defaultFont();
    if (record->mask & kCfmFace) font.setFamilies(format.fontFamilies().toStringList());
    // Twips are twentieths of a point, so 240 is 12 points. Heights of zero or less are ignored,
    // as QFont needs a positive size.
    if ((record->mask & kCfmSize) && record->height > 0) font.setPointSizeF(record->height / 20.0);
    if (record->mask & kCfmBold) font.setBold(record->effects & kCfeBold);
    if (record->mask & kCfmItalic) font.setItalic(record->effects & kCfeItalic);
    if (record->mask & kCfmUnderline) font.setUnderline(record->effects & kCfeUnderline);
    m_document->setDefaultFont(font);
}

void CRichTextEngine::GetCharFormat(uintptr_t scope, RichCharFormat* record) const
{
    if (!record) return;
    if (!(scope & kScfSelection)) {
        // An empty character format makes the style come from the document's defaults.
        RichText_ToRecord(RichText_Style(QTextCharFormat(), *m_document), *record);
        return;
    }
    QTextCursor cursor = Cursor();
    if (!cursor.hasSelection()) {
        RichText_ToRecord(RichText_Style(cursor.charFormat(), *m_document), *record);
        return;
    }
    // Over a selection a field counts only where it is the same throughout.
    int start = cursor.selectionStart(), end = cursor.selectionEnd();
    bool first = true;
    RichCharStyle common;
    // Starts with all six fields as common; each fragment that differs from the first clears the
    // bits concerned. Bold text followed by plain text in the same font loses only kCfmBold.
    uint32_t mask = kCfmBold | kCfmItalic | kCfmUnderline | kCfmFace | kCfmColor | kCfmSize;
    for (QTextBlock block = m_document->findBlock(start); block.isValid() && block.position() < end; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            QTextFragment fragment = it.fragment();
            // Both ranges exclude their end: for a selection from 3 to 6, a fragment covering 0 to
            // 3 is skipped, and so is one starting at 6.
            if (fragment.position() + fragment.length() <= start || fragment.position() >= end) continue;
            RichCharStyle style = RichText_Style(fragment.charFormat(), *m_document);
            if (first) {
                common = style;
                first = false;
                continue;
            }
            if (style.bold != common.bold) mask &= ~kCfmBold;
            if (style.italic != common.italic) mask &= ~kCfmItalic;
            if (style.underline != common.underline) mask &= ~kCfmUnderline;
            if (style.face != common.face) mask &= ~kCfmFace;
            // Automatic colour counts as a value of its own, so it differs from an explicit
            // colour.
            if (style.autoColour != common.autoColour || style.colour != common.colour) mask &= ~kCfmColor;
            if (style.halfPoints != common.halfPoints) mask &= ~kCfmSize;
        }
    }
    // A selection that covers only paragraph ends contains no fragment; the cursor's own format
    // stands in.
    if (first) common = RichText_Style(cursor.charFormat(), *m_document);
    RichText_ToRecord(common, *record);
    // Set after the record is filled, so that the mask worked out above is the one reported.
    // Fields whose bit is missing hold the first fragment's value.
    record->mask = mask;
}

void CRichTextEngine::SetParaFormat(const RichParaFormat* record)
{
    if (!record || !(record->mask & kPfmAlignment)) return;
    QTextBlockFormat format;
    // An alignment that is neither centre nor right is taken as left.
    format.setAlignment(record->alignment == kPfaCenter ? Qt::AlignHCenter
                        : record->alignment == kPfaRight ? Qt::AlignRight
                                                         : Qt::AlignLeft);
    QTextCursor cursor = Cursor();
    // Applies to each paragraph the selection touches, or to the caret's paragraph; merging leaves
    // their other block properties alone.
    cursor.mergeBlockFormat(format);
    SetCursor(cursor);
}

void CRichTextEngine::GetParaFormat(RichParaFormat* record) const
{
    if (!record) return;
    QTextCursor cursor = Cursor();
    QTextBlock block = m_document->findBlock(cursor.selectionStart());
    QTextBlock last = m_document->findBlock(cursor.selectionEnd());
    auto alignOf = [](const QTextBlock& b) -> uint16_t {
        // Removes the vertical bits before comparing. Whatever is neither centred nor right,
        // justified text included, is reported as left.
        Qt::Alignment h = b.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
        if (h & Qt::AlignHCenter) return kPfaCenter;
        if (h & (Qt::AlignRight | Qt::AlignTrailing)) return kPfaRight;
        return kPfaLeft;
    };
    record->alignment = alignOf(block);
    record->mask = kPfmAlignment;
    // Includes the paragraph in which the selection ends, even if it ends at that paragraph's very
    // start. When alignments differ the mask bit is cleared and the field keeps the first
    // paragraph's value.
    for (; block.isValid() && block.blockNumber() <= last.blockNumber(); block = block.next())
        if (alignOf(block) != record->alignment) record->mask &= ~kPfmAlignment;
}

}  // namespace velmor
