#include "platform/dialogs/QtDialogHost.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace velmor {
namespace {

bool CanShow()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

QString ToQt(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Modal through our own loop rather than QDialog::exec, so the program's loop can take
// this place once it runs every modal window.
int RunModal(QDialog& dialog)
{
    bool done = false;
    QObject::connect(&dialog, &QDialog::finished, [&done](int) { done = true; });
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return dialog.result();
}

struct ButtonSet {
    QMessageBox::StandardButton buttons[3];
    int count;
};

ButtonSet ButtonsOf(uint32_t style)
{
    switch (style & kMbButtonsMask) {
    case kMbOkCancel: return {{QMessageBox::Ok, QMessageBox::Cancel}, 2};
    case kMbAbortRetryIgnore: return {{QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore}, 3};
    case kMbYesNoCancel: return {{QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}, 3};
    case kMbYesNo: return {{QMessageBox::Yes, QMessageBox::No}, 2};
    case kMbRetryCancel: return {{QMessageBox::Retry, QMessageBox::Cancel}, 2};
    default: return {{QMessageBox::Ok}, 1};
    }
}

int AnswerOf(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Ok: return kIdOk;
    case QMessageBox::Cancel: return kIdCancel;
    case QMessageBox::Abort: return kIdAbort;
    case QMessageBox::Retry: return kIdRetry;
    case QMessageBox::Ignore: return kIdIgnore;
    case QMessageBox::Yes: return kIdYes;
    case QMessageBox::No: return kIdNo;
    default: return 0;
    }
}

QMessageBox::Icon IconOf(uint32_t style)
{
    switch (style & kMbIconMask) {
    case kMbIconError: return QMessageBox::Critical;
    case kMbIconQuestion: return QMessageBox::Question;
    case kMbIconWarning: return QMessageBox::Warning;
    case kMbIconInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

QString FilterText(const FileFilter& filter)
{
    QString patterns = ToQt(filter.patterns);
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    return ToQt(filter.description) + QStringLiteral(" (") + patterns.trimmed() + QLatin1Char(')');
}

QColor FromColorRef(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

uint32_t ToColorRef(const QColor& c)
{
    return uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
}

}  // namespace

int QtDialogHost::MessageBox(const MessageBoxRequest& request)
{
    if (!CanShow()) {
        std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
        return 0;
    }
    QString text = ToQt(request.text);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(IconOf(request.style), ToQt(request.caption), text);
    ButtonSet set = ButtonsOf(request.style);
    QPushButton* escape = nullptr;
    for (int i = 0; i < set.count; ++i) {
        QPushButton* b = box.addButton(set.buttons[i]);
        if (set.buttons[i] == QMessageBox::Cancel || set.count == 1) escape = b;
    }
    int def = int((request.style & kMbDefButtonMask) >> 8);
    if (def < set.count) box.setDefaultButton(set.buttons[def]);
    if (escape) box.setEscapeButton(escape);
    RunModal(box);
    if (QAbstractButton* clicked = box.clickedButton()) return AnswerOf(box.standardButton(clicked));
    return escape ? AnswerOf(box.standardButton(escape)) : 0;
}

bool QtDialogHost::PickFolder(const FolderRequest& request, std::string& folder)
{
    if (!CanShow()) return false;
    QFileDialog dialog(nullptr, ToQt(request.title), ToQt(request.startFolder));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // Read-only is how Qt's picker leaves out its new-folder button.
    dialog.setOption(QFileDialog::ReadOnly, !request.allowNewFolder);
    if (RunModal(dialog) != QDialog::Accepted) return false;
    QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return false;
    folder = chosen.front().toStdString();
    return true;
}

bool QtDialogHost::PickFile(const FileRequest& request, std::string& path, int& filterIndex)
{
    if (!CanShow()) return false;
    QFileDialog dialog(nullptr, ToQt(request.title));
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    QStringList filters;
    for (const FileFilter& f : request.filters) filters << FilterText(f);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
            dialog.selectNameFilter(filters[request.filterIndex - 1]);
    }
    if (!request.startPath.empty()) dialog.selectFile(ToQt(request.startPath));
    if (RunModal(dialog) != QDialog::Accepted) return false;
    QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return false;
    path = chosen.front().toStdString();
    int index = int(filters.indexOf(dialog.selectedNameFilter()));
    filterIndex = index < 0 ? 1 : index + 1;
    return true;
}

bool QtDialogHost::PickColour(WindowId, uint32_t& colour, CustomColours& custom)
{
    if (!CanShow()) return false;
    int count = std::min<int>(QColorDialog::customCount(), int(custom.size()));
    for (int i = 0; i < count; ++i) QColorDialog::setCustomColor(i, FromColorRef(custom[size_t(i)]));
    QColorDialog dialog(FromColorRef(colour));
    bool chosen = RunModal(dialog) == QDialog::Accepted;
    for (int i = 0; i < count; ++i) custom[size_t(i)] = ToColorRef(QColorDialog::customColor(i));
    if (!chosen) return false;
    colour = ToColorRef(dialog.selectedColor());
    return true;
}

void Dialogs_UseQt()
{
    static QtDialogHost qtHost;  // holds no state
    Dialogs_SetBaseHost(&qtHost);
}

}  // namespace velmor
