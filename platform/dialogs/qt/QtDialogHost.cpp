/*
 * Shows message boxes and pickers as Qt widgets, and places a caller's panel inside the file
 * dialog when a request has one. QtDialogHost passes each call through OnUiThread to a function
 * that builds the dialog on the stack and runs it in RunModal; results return through captured
 * references while the asking thread waits. For a panel, QtFileControls creates the widgets and
 * forwards the user's actions to the FilePanel, and PanelItemDelegate draws its list rows. A
 * request to end the program closes an open dialog and keeps a new one from showing.
 */
#include "platform/dialogs/qt/QtDialogHost.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "platform/dialogs/FilePanel.h"

#include "platform/post/EndRequest.h"
#include "platform/window/WinQt.h"
#include "platform/window/Window.h"

namespace velmor {
namespace {

// Widgets need a QApplication, not just a core or GUI one, and must be used on its thread; the
// cast gives null for the other kinds and when no application exists.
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
    // Called directly here because a blocking queued call to the current thread would never
    // return. From another thread the call returns only after run has finished, which keeps the
    // references it captured valid.
    if (QThread::currentThread() == app->thread()) run();
    else QMetaObject::invokeMethod(app, std::forward<F>(run), Qt::BlockingQueuedConnection);
    return true;
}

QString ToQt(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Centred over the owner, or over the first shown window it is owned by (a dialog still
// being set up is hidden), within that window's screen; over the screen without one.
void PlaceOver(QDialog& dialog, WindowId owner)
{
    WindowId over = owner;
    // Climbs from a hidden owner to its own owner until a visible window is found. The limit of 64
    // steps ends the walk even if the owners form a ring; if the chain runs out, over is 0 and the
    // screen is used.
    for (int depth = 0; over && !Win_IsVisible(over) && depth < 64; ++depth) over = Win_GetOwner(over);
    QWidget* overWidget = over ? WinQt_Widget(over) : nullptr;
    // The owner may be a child widget, so its top-level window is measured, title bar and borders
    // included.
    QRect area = overWidget ? overWidget->window()->frameGeometry() : QRect();
    // Gives null when the window's centre lies on no screen, for instance when it was dragged
    // outside; the primary screen then stands in.
    QScreen* screen = area.isValid() ? QGuiApplication::screenAt(area.center()) : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect work = screen->availableGeometry();
    if (!area.isValid()) area = work;
    // The dialog has not been shown yet, so it must be given its proper size before that size is
    // used for centring.
    dialog.adjustSize();
    const QSize size = dialog.size();
    // Centres, then keeps the dialog inside the work area. For a window at 100 that is 800 wide,
    // the centre is 499, so a dialog 300 wide goes to 349. The +1 is there because QRect::right()
    // is one less than left plus width. The inner max keeps the upper bound from falling below the
    // lower, which std::clamp requires: a dialog wider than the screen starts at its left edge.
    const int x = std::clamp(area.center().x() - size.width() / 2, work.left(), std::max(work.left(), work.right() + 1 - size.width()));
    const int y = std::clamp(area.center().y() - size.height() / 2, work.top(), std::max(work.top(), work.bottom() + 1 - size.height()));
    dialog.move(x, y);
}

// Modal through the program's own loop rather than QDialog::exec: the layer's messages
// keep flowing, and the owner window sits under the dialog, disabled meanwhile. A request
// to end the program answers as the Esc key would, without waiting for a person; once
// it stands, no dialog shows.
int RunModal(QDialog& dialog, WindowId owner)
{
    // Returns before the owner is touched, so there is nothing to restore. Callers see a cancelled
    // dialog, and a message box finds no clicked button.
    if (Post_EndRequested()) return QDialog::Rejected;
    bool done = false;
    QObject::connect(&dialog, &QDialog::finished, [&done](int) { done = true; });
    QWidget* parent = WinQt_Widget(owner);
    // An owner that is already disabled, as under an outer dialog, must stay so afterwards; only
    // one disabled here is enabled again.
    bool ownerWasEnabled = parent && Win_IsEnabled(owner);
    // Reparenting replaces the window flags, so the existing ones are handed back along with
    // Qt::Dialog, which keeps the dialog a window of its own.
    if (parent) dialog.setParent(parent, dialog.windowFlags() | Qt::Dialog);
    if (ownerWasEnabled) Win_Enable(owner, false);
    dialog.setWindowModality(Qt::ApplicationModal);
    // Comes after setParent, since reparenting moves the widget and would undo the placing.
    PlaceOver(dialog, owner);
    dialog.show();
    while (!done) {
        PostedMessage message;
        // The cap of 1000 gives Qt's own events a turn even when messages keep coming. The end
        // request is tested before each peek, so that once it stands no further message is removed
        // from the queue here.
        for (int burst = 0; !done && burst < 1000 && !Post_EndRequested() && WinMsg_Peek(message, true); ++burst)
            WinMsg_Dispatch(message);
        // reject() emits finished, which sets done, so the loop ends the same way as when a person
        // closes the dialog and the owner is enabled again below.
        if (!done && Post_EndRequested()) dialog.reject();
        else if (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (ownerWasEnabled) Win_Enable(owner, true);
    return dialog.result();
}

// One button of a set: a standard one, or one with its own text where Qt has none.
struct Button {
    // Handed to addButton when text is null; otherwise text and role describe the button and this
    // is NoButton.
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

// The order within a set is part of its meaning: the default-button bits select by position.
// Unused places stay zeroed and are not read, since loops stop at count. Values without a case get
// a single OK.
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
    // Compared as a whole number because the icon values overlap as bits: 0x30 for a warning
    // contains both 0x10 and 0x20.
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
    const QString listed = QStringLiteral("(") + patterns.trimmed() + QLatin1Char(')');
    // A description that already shows its patterns is not given them twice.
    const QString description = ToQt(filter.description).trimmed();
    // The test is made after semicolons have become spaces. "Text files (*.txt)" with the pattern
    // "*.txt" is kept as it is, while a plain "Text files" becomes "Text files (*.txt)".
    if (description.contains(listed)) return description;
    return description + QLatin1Char(' ') + listed;
}

// The lowest byte is red: 0x00336699 gives red 0x99, green 0x66 and blue 0x33. ToColorRef packs
// them back the same way, leaving the top byte zero.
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
        // Cancel answers Esc where the set has one, and a lone button does so in its box. For
        // other sets escape stays -1 and no escape button is set here.
        if (b.answer == kIdCancel || set.count == 1) escape = i;
    }
    // Style 0x203 is Yes/No/Cancel with position 2, so Cancel becomes the default. A position the
    // set lacks, such as 2 in a Yes/No box, sets none.
    int def = int((request.style & kMbDefButtonMask) >> 8);
    if (def < set.count) box.setDefaultButton(added[def]);
    if (escape >= 0) box.setEscapeButton(added[escape]);
    RunModal(box, request.owner);
    QAbstractButton* clicked = box.clickedButton();
    for (int i = 0; i < set.count; ++i)
        if (clicked == added[i]) return set.buttons[i].answer;
    // Reached when no button was clicked, as when an end request keeps the box from showing:
    // OK/Cancel then answers kIdCancel, and Yes/No answers 0.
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
    // folder is written only once a choice is certain, so after a cancel the caller's string is as
    // it was.
    QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return false;
    folder = chosen.front().toStdString();
    return true;
}

// The items of a panel's list drawn as the panel wants them: grey on a light grey ground
// when disabled, else dark on white with a grey gradient under the selected one, bold
// where the panel says, one leading space and tab stops every 15 average characters.
class PanelItemDelegate : public QStyledItemDelegate {
public:
    // A combo box does not take ownership of its delegate, so the combo is made the parent and
    // deletes it. The panel is only referenced and must outlive the drawing.
    PanelItemDelegate(FilePanel& panel, int32_t id, QComboBox* combo)
        : QStyledItemDelegate(combo), m_panel(panel), m_id(id), m_combo(combo)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const FileItemLook look = m_panel.GetItemLook(m_id, index.row(), index.data(Qt::UserRole).toLongLong());
        // Either the whole list or the single item being disabled turns the row grey.
        const bool enabled = m_combo->isEnabled() && (option.state & QStyle::State_Enabled);
        const QRect r = option.rect;
        painter->save();
        if (!enabled) {
            painter->fillRect(r, QColor(244, 244, 244));
        } else if ((option.state & (QStyle::State_Selected | QStyle::State_HasFocus)) && !look.separator) {
            // Separator rows never get here, even under the pointer or focus; they fall through to
            // the plain white ground.
            QLinearGradient gradient(r.topLeft(), r.bottomLeft());
            gradient.setColorAt(0, QColor(233, 233, 233));
            gradient.setColorAt(1, QColor(177, 177, 177));
            painter->fillRect(r, gradient);
        } else {
            painter->fillRect(r, Qt::white);
        }
        QFont font = option.font;
        // The font is settled before it is measured below, since bold text is wider and the tab
        // positions depend on its width.
        font.setBold(look.bold);
        painter->setFont(font);
        painter->setPen(enabled ? QColor(32, 32, 32) : QColor(132, 132, 132));
        const QFontMetrics metrics(font);
        // At least 1, because the tab arithmetic divides by it.
        const int stop = std::max(1, 15 * metrics.averageCharWidth());
        // The leading space is put on before splitting, so only the first piece carries it; each
        // later piece begins at a tab stop.
        const QStringList pieces = (QLatin1Char(' ') + index.data(Qt::DisplayRole).toString()).split(QLatin1Char('\t'));
        int x = r.left();
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            // Moves to the next stop strictly beyond the text so far. With stops every 90 pixels,
            // text ending 40 from the left continues at 90, and text ending exactly at 90
            // continues at 180.
            if (i > 0) x = r.left() + ((x - r.left()) / stop + 1) * stop;
            painter->drawText(QRect(x, r.top(), r.right() - x, r.height()), Qt::AlignVCenter | Qt::TextSingleLine,
                              pieces[i]);
            x += metrics.horizontalAdvance(pieces[i]);
        }
        // Gives the font and pen back as they were, since the view uses the same painter for other
        // rows.
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // The width stays Qt's own; the height is the font's plus 10 pixels, so a 16-pixel font
        // gives rows of 26.
        size.setHeight(QFontMetrics(option.font).height() + 10);
        return size;
    }

private:
    FilePanel& m_panel;
    int32_t m_id;
    QComboBox* m_combo;
};

// The panel of a save dialog as Qt widgets below the dialog's own controls, each named
// by its control id, and the dialog's type list and file-name box under theirs.
class QtFileControls : public QObject, public FileDialogControls {
public:
    // Builds the panel's widgets and connects them, but does not fill them: the caller does that
    // next through OnInitDone. The dialog, request and panel are held by reference and must
    // outlive this object.
    QtFileControls(QFileDialog& dialog, const FileRequest& request, FilePanel& panel)
        : m_dialog(dialog), m_request(request), m_panel(panel)
    {
        // These are the names Qt gives the widgets of its own file dialog. A search that finds
        // nothing leaves the pointer null, which the methods below check before use.
        m_typeList = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        m_typeLabel = dialog.findChild<QLabel*>(QStringLiteral("fileTypeLabel"));
        m_nameBox = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // The controls start stacked in rows; the panel lays them out on every resize.
        m_box = new QWidget(&dialog);
        m_box->setObjectName(QStringLiteral("filePanel"));
        constexpr int kRow = 28;
        auto add = [this](QWidget* w, int32_t id, int x, int y, int width, int height) {
            // Registers the widget by id, which is what lets GetRect, SetRect and Enable reach it,
            // labels and divider lines included.
            w->setObjectName(QString::number(id));
            w->setGeometry(x, y, width, height);
            m_controls[id] = w;
        };
        auto line = [&](int32_t id, int y) {
            auto* frame = new QFrame(m_box);
            frame->setFrameShape(QFrame::HLine);
            add(frame, id, 0, y, 300, 4);
        };
        line(332, 0);
        const int32_t lists[][2] = {{177, 2230}, {178, 2233}, {270, 2243}, {275, 2245}};
        const char* listLabels[] = {"Audio Codec", "Video Codec", "Frames / Sec", "Frame Size"};
        int y = 8;
        // Rows start at 8, 36, 64 and 92, leaving y at 120 for the divider that follows.
        for (int i = 0; i < 4; ++i, y += kRow) {
            add(new QLabel(QString::fromLatin1(listLabels[i]), m_box), lists[i][0], 0, y, 90, 24);
            auto* combo = new QComboBox(m_box);
            add(combo, lists[i][1], 100, y, 200, 24);
            combo->setItemDelegate(new PanelItemDelegate(panel, lists[i][1], combo));
            // Lists are also kept by their own type, so that list calls made with a label's or an
            // edit's id find nothing instead of needing a cast.
            m_lists[lists[i][1]] = combo;
            const int32_t listId = lists[i][1];
            // activated is sent only for a choice by the user, so a selection the panel makes
            // through ListSetSel does not call it back. The id is captured by value because the
            // constructor's locals are gone by then.
            QObject::connect(combo, &QComboBox::activated, [this, listId](int) { m_panel.OnSelChange(*this, listId); });
        }
        line(345, y);
        y += 8;
        const int32_t tags[][2] = {{179, 2235}, {120, 2237}, {181, 2239}, {183, 2241}, {186, 2242}};
        const char* tagLabels[] = {"Author", "Title", "Artist", "Genre", "Comment"};
        for (int i = 0; i < 5; ++i) {
            // The first three fields fill the left column from y 128, and the other two start
            // again at the top of a second column at x 300.
            const int at = y + (i < 3 ? i : i - 3) * kRow;
            const int x = i < 3 ? 0 : 300;
            add(new QLabel(QString::fromLatin1(tagLabels[i]), m_box), tags[i][0], x, at, 60, 24);
            auto* edit = new QLineEdit(m_box);
            add(edit, tags[i][1], x + 64, at, 200, 24);
            m_edits[tags[i][1]] = edit;
        }
        // Three rows below the divider decide the height: 128 + 3 * 28 = 212. The layout may not
        // squeeze the panel below that.
        m_box->setMinimumHeight(y + 3 * kRow);
        // Adds the panel as a new last row across the full width of the dialog's grid.
        if (auto* layout = qobject_cast<QGridLayout*>(dialog.layout()))
            layout->addWidget(m_box, layout->rowCount(), 0, 1, layout->columnCount());
        QObject::connect(&dialog, &QFileDialog::filterSelected, [this](const QString&) {
            // The flag is up while TypeSetSel runs, so a type set by the panel itself, perhaps
            // from within OnTypeChange, cannot lead back into OnTypeChange.
            if (!m_settingType) m_panel.OnTypeChange(*this);
        });
        // Installed last, so that the panel is not asked to lay itself out before its controls
        // exist.
        m_box->installEventFilter(this);
    }

    // The panel follows the dialog's size once its own geometry is settled.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Moves count as well as resizes: the dialog's own controls are reported relative to this
        // box, so their coordinates change when it moves.
        if (watched == m_box && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
            m_panel.OnSize(*this);
        // The event is only observed; returning true would keep the box from handling it.
        return false;
    }

    // Answers in the panel box's coordinates, with right and bottom one past the last pixel, so
    // that right minus left is the width. An unknown id gives an empty rectangle at 0, 0.
    FileDlgRect GetRect(int32_t id) override
    {
        QRect r;
        if (id == kFileDlgClient) {
            // The dialog's corner lies above and left of the box, so these values are usually
            // negative. With the box at (10, 300) in a 600 by 500 dialog, the result is -10, -300,
            // 590, 200.
            r = QRect(m_box->mapFrom(&m_dialog, QPoint(0, 0)), m_dialog.size());
        } else if (QWidget* w = Widget(id)) {
            // The panel's own widgets already use the box's coordinates. The dialog's are not
            // inside the box, so their position is mapped up to the dialog, their common ancestor,
            // and down into the box.
            r = w->parentWidget() == m_box ? w->geometry()
                                           : QRect(m_box->mapFrom(&m_dialog, w->mapTo(&m_dialog, QPoint(0, 0))), w->size());
        }
        return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    }
    void SetRect(int32_t id, const FileDlgRect& rect) override
    {
        // Looks only among the panel's controls, so a call with the id of the type list or name
        // box moves nothing; those belong to the dialog's layout.
        auto found = m_controls.find(id);
        if (found != m_controls.end())
            found->second->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    }

    void ListReset(int32_t id) override
    {
        if (QComboBox* c = List(id)) c->clear();
    }
    int32_t ListAdd(int32_t id, int64_t data) override
    {
        QComboBox* c = List(id);
        if (!c) return -1;
        const int index = c->count();
        // The panel is asked for the text once, here, with the index the item is about to get. If
        // the text should change later, the list has to be reset and filled again. The number goes
        // into the item's user data, where ListGetData and the delegate find it.
        c->addItem(ToQt(m_panel.GetItemText(id, index, data)), QVariant::fromValue<qlonglong>(data));
        return index;
    }
    int32_t ListCount(int32_t id) override { return List(id) ? List(id)->count() : 0; }
    int64_t ListGetData(int32_t id, int32_t index) override
    {
        QComboBox* c = List(id);
        // An unknown list and an index out of range both give -1, which a caller cannot tell from
        // an item whose number is -1.
        return c && index >= 0 && index < c->count() ? c->itemData(index).toLongLong() : -1;
    }
    int32_t ListGetSel(int32_t id) override { return List(id) ? List(id)->currentIndex() : -1; }
    void ListSetSel(int32_t id, int32_t index) override
    {
        // An index out of range clears the selection, since -1 means no current item to Qt.
        if (QComboBox* c = List(id)) c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
    }
    void Enable(int32_t id, bool enable) override
    {
        if (QWidget* w = Widget(id)) w->setEnabled(enable);
    }
    // A control that does not exist counts as disabled.
    bool IsEnabled(int32_t id) override { return Widget(id) && Widget(id)->isEnabled(); }
    std::string GetText(int32_t id) override
    {
        // The name box belongs to the dialog and is not in m_edits, so it is picked out by id
        // first. An id that is no edit reads as empty text, and writing to it does nothing.
        QLineEdit* e = id == kFileDlgNameBox ? m_nameBox : Edit(id);
        return e ? e->text().toStdString() : std::string();
    }
    void SetText(int32_t id, const std::string& text) override
    {
        QLineEdit* e = id == kFileDlgNameBox ? m_nameBox : Edit(id);
        if (e) e->setText(ToQt(text));
    }
    int32_t TypeCount() override { return int32_t(m_request.filters.size()); }
    std::string TypeText(int32_t index) override
    {
        // Gives the caller's plain description rather than Qt's entry, which has the patterns
        // added.
        return index >= 0 && size_t(index) < m_request.filters.size() ? m_request.filters[size_t(index)].description
                                                                     : std::string();
    }
    int32_t TypeGetSel() override { return m_typeList ? m_typeList->currentIndex() : -1; }
    void TypeSetSel(int32_t index) override
    {
        // An index out of range leaves the current type alone, unlike ListSetSel, which clears the
        // selection.
        if (index < 0 || size_t(index) >= m_request.filters.size()) return;
        m_settingType = true;
        // Selects by Qt's own text for the filter, which may differ from the one passed in;
        // positions follow the order of the request's filters.
        m_dialog.selectNameFilter(m_dialog.nameFilters().value(index));
        m_settingType = false;
    }

private:
    // count is asked first because indexing the map with an unknown id would add a null entry.
    QComboBox* List(int32_t id) { return m_lists.count(id) ? m_lists[id] : nullptr; }
    QLineEdit* Edit(int32_t id) { return m_edits.count(id) ? m_edits[id] : nullptr; }
    QWidget* Widget(int32_t id)
    {
        if (id == kFileDlgTypeList) return m_typeList;
        if (id == kFileDlgTypeLabel) return m_typeLabel;
        if (id == kFileDlgNameBox) return m_nameBox;
        auto found = m_controls.find(id);
        return found == m_controls.end() ? nullptr : found->second;
    }

    QFileDialog& m_dialog;
    const FileRequest& m_request;
    FilePanel& m_panel;
    // Owned by the dialog as its Qt child, and itself the parent of the panel's widgets, so the
    // pointers kept here own nothing and are not deleted.
    QWidget* m_box = nullptr;
    QComboBox* m_typeList = nullptr;
    QLabel* m_typeLabel = nullptr;
    QLineEdit* m_nameBox = nullptr;
    std::map<int32_t, QWidget*> m_controls;
    std::map<int32_t, QComboBox*> m_lists;
    std::map<int32_t, QLineEdit*> m_edits;
    bool m_settingType = false;
};

bool PickFileOnUi(const FileRequest& request, std::string& path, int& filterIndex)
{
    if (!CanShow()) return false;
    QFileDialog dialog(nullptr, ToQt(request.title));
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (request.save && !request.confirmReplace) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // A panel lives inside the dialog: only Qt's own dialog takes one.
    if (request.panel) dialog.setOption(QFileDialog::DontUseNativeDialog);
    QStringList filters;
    for (const FileFilter& f : request.filters) filters << FilterText(f);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // Qt keeps the filters in its own cleaned form: select and look up in that.
        filters = dialog.nameFilters();
        // Filter indexes are 1-based, so 2 selects filters[1]. An index out of range leaves Qt's
        // own first choice.
        if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
            dialog.selectNameFilter(filters[request.filterIndex - 1]);
    }
    if (!request.startPath.empty()) dialog.selectFile(ToQt(request.startPath));
    // Declared after the dialog so that it is destroyed first, while the widgets it points to
    // still exist.
    std::unique_ptr<QtFileControls> controls;
    if (request.panel) {
        controls = std::make_unique<QtFileControls>(dialog, request, *request.panel);
        // Comes after the filters and start path are set, so the panel already finds the chosen
        // type and file name when it fills its controls.
        request.panel->OnInitDone(*controls);
    }
    if (RunModal(dialog, request.owner) != QDialog::Accepted) return false;
    QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return false;
    path = chosen.front().toStdString();
    int index = int(filters.indexOf(dialog.selectedNameFilter()));
    // Back to a 1-based index; 1 also covers a request without filters, where the search finds
    // nothing.
    filterIndex = index < 0 ? 1 : index + 1;
    // Runs only for a confirmed file, while the dialog's widgets still hold the user's choices; a
    // cancelled dialog returned earlier.
    if (controls) request.panel->OnFileOk(*controls);
    return true;
}

bool PickColourOnUi(WindowId owner, uint32_t& colour, CustomColours& custom)
{
    if (!CanShow()) return false;
    int count = std::min<int>(QColorDialog::customCount(), int(custom.size()));
    // Qt's custom colours are one table for the whole program, so it is filled from the caller's
    // before the dialog is made. count keeps both tables within bounds.
    for (int i = 0; i < count; ++i) QColorDialog::setCustomColor(i, FromColorRef(custom[size_t(i)]));
    QColorDialog dialog(FromColorRef(colour));
    bool chosen = RunModal(dialog, owner) == QDialog::Accepted;
    // Copied back before the cancel test: custom colours edited in a cancelled dialog are kept,
    // while colour itself changes only on acceptance.
    for (int i = 0; i < count; ++i) custom[size_t(i)] = ToColorRef(QColorDialog::customColor(i));
    if (!chosen) return false;
    colour = ToColorRef(dialog.selectedColor());
    return true;
}

}  // namespace

int QtDialogHost::MessageBox(const MessageBoxRequest& request)
{
    int answer = 0;
    // A false result means the lambda never ran, so the text is printed here instead and the
    // answer stays 0.
    if (!OnUiThread([&] { answer = MessageBoxOnUi(request); }))
        std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    return answer;
}

bool QtDialogHost::PickFolder(const FolderRequest& request, std::string& folder)
{
    bool chosen = false;
    // The result can be ignored: without a widget application the lambda does not run and chosen
    // stays false, which reads as cancelled.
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
    // Created on the first call and kept until the program exits, so the base pointer does not
    // dangle while dialogs are in use.
    static QtDialogHost qtHost;  // holds no state
    Dialogs_SetBaseHost(&qtHost);
}

}  // namespace velmor
