/*
 * Reads and writes clipboard text as UTF-8, converting to and from Qt's strings on the way.
 */
#include "platform/clipboard/ClipboardText.h"

#include <QMimeData>

#include "platform/clipboard/ClipInternal.h"

namespace velmor {

bool ClipText_Set(std::string_view utf8)
{
    QClipboard* clipboard = ClipImpl_Clipboard();
    if (!clipboard) return false;
    clipboard->setText(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
    return true;
}

bool ClipText_Get(std::string& utf8)
{
    QClipboard* clipboard = ClipImpl_Clipboard();
    if (!clipboard) return false;
    const QMimeData* data = clipboard->mimeData();
    // Leaves utf8 untouched when there is no text; text that is present but empty still returns
    // true.
    if (!data || !data->hasText()) return false;
    utf8 = data->text().toStdString();
    return true;
}

}  // namespace velmor
