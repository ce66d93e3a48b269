/*
 * Moves byte blocks by MIME type to and from the Qt clipboard and converts between local paths and
 * URI lists. The clipboard functions get their QClipboard from ClipImpl_Clipboard and give up when
 * it is null. The two ClipUri functions work on strings alone, so they need neither the
 * application nor its thread.
 */
#include "platform/clipboard/ClipData.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>
#include <QUrl>

#include "platform/clipboard/ClipInternal.h"

namespace velmor {

QClipboard* ClipImpl_Clipboard()
{
    // A missing instance, or a QCoreApplication without a GUI, makes the cast null, so both end in
    // the same null return as a wrong thread.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread()) return nullptr;
    return QGuiApplication::clipboard();
}

namespace {

QString ToQString(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace

bool ClipData_Set(std::span<const ClipFormatData> formats)
{
    QClipboard* clipboard = ClipImpl_Clipboard();
    if (!clipboard) return false;
    auto* data = new QMimeData;
    // The bytes are copied, so the caller's formats may go away after the call. A MIME type given
    // twice keeps the later bytes.
    for (const ClipFormatData& format : formats)
        data->setData(ToQString(format.mimeType), QByteArray(format.bytes.data(), qsizetype(format.bytes.size())));
    clipboard->setMimeData(data);  // the clipboard owns it
    return true;
}

bool ClipData_HasFormat(std::string_view mimeType)
{
    QClipboard* clipboard = ClipImpl_Clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    return data && data->hasFormat(ToQString(mimeType));
}

ClipStatus ClipData_Get(std::string_view mimeType, std::string& bytes)
{
    QClipboard* clipboard = ClipImpl_Clipboard();
    if (!clipboard) return ClipStatus::kCannotOpen;
    const QMimeData* data = clipboard->mimeData();
    const QString type = ToQString(mimeType);
    // bytes is written only on kRead; on the other two results it keeps what the caller had in it.
    if (!data || !data->hasFormat(type)) return ClipStatus::kAbsent;
    const QByteArray read = data->data(type);
    bytes.assign(read.constData(), size_t(read.size()));
    return ClipStatus::kRead;
}

std::string ClipUri_FromPaths(std::span<const std::string> paths)
{
    std::string list;
    for (const std::string& path : paths) {
        list += QUrl::fromLocalFile(ToQString(path)).toEncoded().toStdString();
        list += "\r\n";
    }
    return list;
}

std::vector<std::string> ClipUri_ToPaths(std::string_view uriList)
{
    std::vector<std::string> paths;
    size_t start = 0;
    while (start < uriList.size()) {
        size_t end = uriList.find('\n', start);
        if (end == std::string_view::npos) end = uriList.size();
        std::string_view line = uriList.substr(start, end - start);
        start = end + 1;
        // Lines may end in CRLF or a bare LF: the split is at LF, and a CR left before it is cut
        // here, or it would become part of the URL.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        const QUrl url = QUrl::fromEncoded(QByteArray(line.data(), qsizetype(line.size())));
        if (url.isValid() && url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    }
    return paths;
}

}  // namespace velmor
