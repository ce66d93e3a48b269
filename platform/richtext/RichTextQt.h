// Formatted text between the RTF model and the QTextDocument that edits and draws it, for
// the platform layers only (nothing above platform/ includes this header).
#pragma once

#include <QTextCharFormat>
#include <QTextDocument>

#include "platform/richtext/RichEditMessages.h"
#include "platform/richtext/RichTextModel.h"

namespace velmor {

// The document's content with every format resolved against its default font.
RichTextModel RichText_FromDocument(const QTextDocument& document);
// Replaces the content; the undo history is cleared and the document counts as
// unmodified, as after loading.
void RichText_ToDocument(const RichTextModel& model, QTextDocument& document);

// The character format of a run, and back with the document's defaults filled in.
QTextCharFormat RichText_CharFormat(const RichCharStyle& style);
RichCharStyle RichText_Style(const QTextCharFormat& format, const QTextDocument& document);

// A record of the message layer from a run's format (every field set), and the format
// that applies the record's masked fields.
void RichText_ToRecord(const RichCharStyle& style, RichCharFormat& record);
QTextCharFormat RichText_FromRecord(const RichCharFormat& record);

// Plain text of the program ("\r", "\r\n" or "\n" between paragraphs, "\v" a line break)
// as a document's text, and the document's text with "\r" between paragraphs.
QString RichText_FromProgramText(const QString& text);
QString RichText_ToProgramText(const QTextDocument& document);

}  // namespace velmor
