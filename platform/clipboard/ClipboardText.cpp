#include "platform/clipboard/ClipboardText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>

namespace velmor {
namespace {

QClipboard* Clipboard()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread()) return nullptr;
    return QGuiApplication::clipboard();
}

}  // namespace

bool ClipText_Set(std::string_view utf8)
{
    QClipboard* clipboard = Clipboard();
    if (!clipboard) return false;
    clipboard->setText(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
    return true;
}

bool ClipText_Get(std::string& utf8)
{
    QClipboard* clipboard = Clipboard();
    if (!clipboard) return false;
    const QMimeData* data = clipboard->mimeData();
    if (!data || !data->hasText()) return false;
    utf8 = data->text().toStdString();
    return true;
}

}  // namespace velmor
