/*
 * Shows message boxes and file, folder and colour pickers as Qt widgets for callers on any thread.
 * Each QtDialogHost method hands its work to the UI thread through OnUiThread, where the matching
 * function builds a dialog on the stack and runs it in RunModal. The answer travels back through
 * variables captured by reference, which stay valid because the asking thread waits. Without a
 * widget application, message boxes go to stderr and answer 0, and pickers answer as cancelled.
 */
#include "platform/dialogs/QtDialogHost.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <algorithm>
#include <cstdio>

#include "platform/window/WinQt.h"
#include "platform/window/Window.h"

namespace velmor {
namespace {

// The cast gives null when there is no application object or it is one without widgets, and Qt
// widgets may be used only on the application's thread, so both conditions must hold.
bool CanShow()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

// Another thread's request runs on the UI thread, the asking thread waiting for it.
// False without a widget application.
template <class F>
bool OnUiThread(F&& run)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return false;
    // On the UI thread the work must run directly: a blocking queued call to one's own thread
    // would wait for itself and deadlock.
    if (QThread::currentThread() == app->thread()) run();
    else QMetaObject::invokeMethod(app, std::forward<F>(run), Qt::BlockingQueuedConnection);
    return true;
}

QString ToQt(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Modal through the program's own loop rather than QDialog::exec: the layer's messages
// keep flowing, and the owner window sits under the dialog, disabled meanwhile.
int RunModal(QDialog& dialog, WindowId owner)
{
    bool done = false;
    QObject::connect(&dialog, &QDialog::finished, [&done](int) { done = true; });
    QWidget* parent = WinQt_Widget(owner);
    // Remembered so that an owner which was already disabled, for example by an outer dialog, is
    // not enabled when this one closes.
    bool ownerWasEnabled = parent && Win_IsEnabled(owner);
    // setParent replaces the window flags, so the old ones are passed back with Qt::Dialog;
    // without it the dialog would become a child widget inside the owner.
    if (parent) dialog.setParent(parent, dialog.windowFlags() | Qt::Dialog);
    if (ownerWasEnabled) Win_Enable(owner, false);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    while (!done) {
        PostedMessage message;
        // At most 1000 messages are dispatched in a row, so that a steady stream of them cannot
        // keep Qt from handling input. done is tested before each peek, so no message is taken
        // from the queue once the dialog has closed.
        for (int burst = 0; !done && burst < 1000 && WinMsg_Peek(message, true); ++burst) WinMsg_Dispatch(message);
        if (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (ownerWasEnabled) Win_Enable(owner, true);
    return dialog.result();
}

// One button of a set: a standard one, or one with its own text where Qt has none.
struct Button {
    QMessageBox::StandardButton standard;
    const char* text;
    QMessageBox::ButtonRole role;
    int answer;
};

struct ButtonSet {
    Button buttons[3];
    int count;
};

constexpr Button Std(QMessageBox::StandardButton standard, int answer)
{
    return {standard, nullptr, QMessageBox::InvalidRole, answer};
}

// Picks the buttons by the low four bits of the style. Their order matters, since the
// default-button bits count positions in it; an unknown set becomes a lone OK.
ButtonSet ButtonsOf(uint32_t style)
{
    switch (style & kMbButtonsMask) {
    case kMbOkCancel: return {{Std(QMessageBox::Ok, kIdOk), Std(QMessageBox::Cancel, kIdCancel)}, 2};
    case kMbAbortRetryIgnore:
        return {{Std(QMessageBox::Abort, kIdAbort), Std(QMessageBox::Retry, kIdRetry), Std(QMessageBox::Ignore, kIdIgnore)}, 3};
    case kMbYesNoCancel:
        return {{Std(QMessageBox::Yes, kIdYes), Std(QMessageBox::No, kIdNo), Std(QMessageBox::Cancel, kIdCancel)}, 3};
    case kMbYesNo: return {{Std(QMessageBox::Yes, kIdYes), Std(QMessageBox::No, kIdNo)}, 2};
    case kMbRetryCancel: return {{Std(QMessageBox::Retry, kIdRetry), Std(QMessageBox::Cancel, kIdCancel)}, 2};
    case kMbCancelTryContinue:
        return {{Std(QMessageBox::Cancel, kIdCancel),
                 {QMessageBox::NoButton, "Try Again", QMessageBox::AcceptRole, kIdTryAgain},
                 {QMessageBox::NoButton, "Continue", QMessageBox::AcceptRole, kIdContinue}},
                3};
    default: return {{Std(QMessageBox::Ok, kIdOk)}, 1};
    }
}

QMessageBox::Icon IconOf(uint32_t style)
{
    // The icon bits hold one value, not separate flags: the warning's 0x30 equals error 0x10 plus
    // question 0x20, so they are compared whole.
    switch (style & kMbIconMask) {
    case kMbIconError: return QMessageBox::Critical;
    case kMbIconQuestion: return QMessageBox::Question;
    case kMbIconWarning: return QMessageBox::Warning;
    case kMbIconInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// Builds the form Qt expects, with patterns parted by spaces: "Text files" and "*.txt;*.text"
// become "Text files (*.txt *.text)".
QString FilterText(const FileFilter& filter)
{
    QString patterns = ToQt(filter.patterns);
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    return ToQt(filter.description) + QStringLiteral(" (") + patterns.trimmed() + QLatin1Char(')');
}

// Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255.
QColor FromColorRef(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

uint32_t ToColorRef(const QColor& c)
{
    return uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
}

int MessageBoxOnUi(const MessageBoxRequest& request)
{
    if (!CanShow()) {
        std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
        return 0;
    }
    QString text = ToQt(request.text);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(IconOf(request.style), ToQt(request.caption), text);
    ButtonSet set = ButtonsOf(request.style);
    QPushButton* added[3] = {};
    int escape = -1;
    for (int i = 0; i < set.count; ++i) {
        const Button& b = set.buttons[i];
        added[i] = b.text ? box.addButton(QString::fromLatin1(b.text), b.role) : box.addButton(b.standard);
        // Esc goes to Cancel, or to the only button of a single-button box. Yes/No and
        // Abort/Retry/Ignore leave escape at -1, so no escape button is set here.
        if (b.answer == kIdCancel || set.count == 1) escape = i;
    }
    // The bits give a 0-based position: style 0x104 is Yes/No with position 1, so No is the
    // default. A position beyond the set is ignored.
    int def = int((request.style & kMbDefButtonMask) >> 8);
    if (def < set.count) box.setDefaultButton(added[def]);
    if (escape >= 0) box.setEscapeButton(added[escape]);
    RunModal(box, request.owner);
    QAbstractButton* clicked = box.clickedButton();
    // Compares button pointers rather than the dialog's result, because the set may hold buttons
    // with their own text that have no standard code.
    for (int i = 0; i < set.count; ++i)
        if (clicked == added[i]) return set.buttons[i].answer;
    return escape >= 0 ? set.buttons[escape].answer : 0;
}

bool PickFolderOnUi(const FolderRequest& request, std::string& folder)
{
    if (!CanShow()) return false;
    QFileDialog dialog(nullptr, ToQt(request.title), ToQt(request.startFolder));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // Read-only is how Qt's picker leaves out its new-folder button.
    dialog.setOption(QFileDialog::ReadOnly, !request.allowNewFolder);
    if (RunModal(dialog, request.owner) != QDialog::Accepted) return false;
    QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return false;
    folder = chosen.front().toStdString();
    return true;
}

bool PickFileOnUi(const FileRequest& request, std::string& path, int& filterIndex)
{
    if (!CanShow()) return false;
    QFileDialog dialog(nullptr, ToQt(request.title));
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (request.save && !request.confirmReplace) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    QStringList filters;
    for (const FileFilter& f : request.filters) filters << FilterText(f);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
            dialog.selectNameFilter(filters[request.filterIndex - 1]);
    }
    if (!request.startPath.empty()) dialog.selectFile(ToQt(request.startPath));
    if (RunModal(dialog, request.owner) != QDialog::Accepted) return false;
    QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return false;
    path = chosen.front().toStdString();
    int index = int(filters.indexOf(dialog.selectedNameFilter()));
    // Turns the 0-based position into the caller's 1-based index; a filter not found in the list
    // gives 1.
    filterIndex = index < 0 ? 1 : index + 1;
    return true;
}

bool PickColourOnUi(WindowId owner, uint32_t& colour, CustomColours& custom)
{
    if (!CanShow()) return false;
    int count = std::min<int>(QColorDialog::customCount(), int(custom.size()));
    // Qt keeps its custom colours in one table shared by all colour dialogs, so the caller's are
    // loaded before the dialog is made.
    for (int i = 0; i < count; ++i) QColorDialog::setCustomColor(i, FromColorRef(custom[size_t(i)]));
    QColorDialog dialog(FromColorRef(colour));
    bool chosen = RunModal(dialog, owner) == QDialog::Accepted;
    // Read back before the cancel check, so custom colours changed in the dialog reach the caller
    // even when no colour is chosen.
    for (int i = 0; i < count; ++i) custom[size_t(i)] = ToColorRef(QColorDialog::customColor(i));
    if (!chosen) return false;
    colour = ToColorRef(dialog.selectedColor());
    return true;
}

}  // namespace

int QtDialogHost::MessageBox(const MessageBoxRequest& request)
{
    int answer = 0;
    if (!OnUiThread([&] { answer = MessageBoxOnUi(request); }))
        std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    return answer;
}

bool QtDialogHost::PickFolder(const FolderRequest& request, std::string& folder)
{
    bool chosen = false;
    OnUiThread([&] { chosen = PickFolderOnUi(request, folder); });
    return chosen;
}

bool QtDialogHost::PickFile(const FileRequest& request, std::string& path, int& filterIndex)
{
    bool chosen = false;
    OnUiThread([&] { chosen = PickFileOnUi(request, path, filterIndex); });
    return chosen;
}

bool QtDialogHost::PickColour(WindowId owner, uint32_t& colour, CustomColours& custom)
{
    bool chosen = false;
    OnUiThread([&] { chosen = PickColourOnUi(owner, colour, custom); });
    return chosen;
}

void Dialogs_UseQt()
{
    // Being static, the host stays valid for as long as calls may reach it through the base
    // pointer. An installed host still takes precedence over it.
    static QtDialogHost qtHost;  // holds no state
    Dialogs_SetBaseHost(&qtHost);
}

}  // namespace velmor
