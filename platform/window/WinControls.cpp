// The native child controls over Qt widgets. Keys typed into a control take the layer's
// queue like any window's (so the message loop sees them first) and reach the widget when
// dispatched; focus moves into and out of controls are the layer's focus changes.
#include "platform/window/WinControls.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTextBlock>
#include <QTextCursor>
#include <QTreeWidget>

#include <algorithm>
#include <climits>

#include "platform/draw/DrawQt.h"
#include "platform/input/KeyState.h"
#include "platform/window/WinCtl.h"
#include "platform/window/WinInternal.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinMessages.h"
#include "platform/window/WinStyle.h"

namespace velmor {

// Wraps Qt widgets as native child controls: Win_CreateControl has MakeControl pick a widget and a
// CCtl subclass from the class name and style, and each subclass then answers window messages by
// driving its widget. Widget signals travel the other way, as notifications or messages to the
// parent. One shared event filter diverts key events to the queue until the counter returned here
// is nonzero, when they pass through to the widget. Subclasses raise m_setting around changes the
// program makes, so that signal handlers can tell them from the user's.
int& WinCtl_Replaying()
{
    static int replaying = 0;
    return replaying;
}

// Reads UTF-16 units up to the terminating zero, so a non-null argument must point to a terminated
// string. Zero gives a null QString.
QString WinCtl_FromUtf16(intptr_t text)
{
    return text ? QString::fromUtf16(reinterpret_cast<const char16_t*>(text)) : QString();
}

// The size counts UTF-16 units including the terminator, while the result leaves the terminator
// out. With "hello" and a size of 4, three units and a zero are written and 3 is returned. A null
// buffer or a size of 0 writes nothing and returns 0.
intptr_t WinCtl_CopyOut(const QString& text, uintptr_t size, intptr_t buffer)
{
    auto* out = reinterpret_cast<char16_t*>(buffer);
    if (!out || size == 0) return 0;
    // The size is at least 1 here, so the subtraction cannot wrap. The cap keeps a huge size
    // within the signed type.
    qsizetype n = std::min<qsizetype>(text.size(), qsizetype(std::min<uintptr_t>(size - 1, INT_MAX)));
    std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), n, out);
    out[n] = 0;
    return n;
}

// True when input must be kept from the control: the control itself or its immediate parent is
// disabled, or either has no record. Ancestors above the parent are not looked at.
bool WinCtl_ParentDisabled(WindowId window)
{
    WinRecord* record = WinImpl_Find(window);
    if (!record || !record->enabled) return true;
    WinRecord* parent = WinImpl_Find(record->parent);
    return !parent || !parent->enabled;
}

namespace {

// Sits on every control widget: keys go to the queue, focus changes to the layer.
class CControlFilter final : public QObject {
protected:
    // Returning true stops the event before the widget sees it, and returning false lets the
    // widget handle it as usual. Objects that are not widgets, or that have no window id yet, pass
    // untouched.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(object);
        if (!widget) return false;
        WindowId id = WinImpl_IdOfWidget(widget);
        if (!id) return false;
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // A key being delivered from the queue must reach the widget. Without this test it
            // would be queued again and never typed.
            if (WinCtl_Replaying()) return false;
            // A key for a disabled control or parent is dropped: it is not queued, yet the event
            // still counts as handled.
            if (!WinCtl_ParentDisabled(id)) WinImpl_QueueKey(id, static_cast<QKeyEvent*>(event));
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel: return WinCtl_ParentDisabled(id);
        case QEvent::FocusIn:
            // Opening a popup, such as a context menu, takes Qt focus for a while. Those changes
            // are skipped here and in FocusOut, so the layer does not see the control lose and
            // regain focus around a menu.
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) WinImpl_ChangeFocus(id);
            return false;
        case QEvent::FocusOut:
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) WinImpl_FocusOut(id);
            return false;
        default: return false;
        }
    }
};

QObject* Filter()
{
    // One filter without state of its own serves every control. It is built on first use and lives
    // until the program ends, so no widget has to own it.
    static std::unique_ptr<CControlFilter> filter = std::make_unique<CControlFilter>();
    return filter.get();
}

// ---- edit ----

class CEditLine final : public CCtl {
public:
    explicit CEditLine(QLineEdit* edit, uint32_t style) : CCtl(edit), m_edit(edit)
    {
        edit->setMaxLength(INT_MAX);  // the limit is the user's only
        if (style & kEsPassword) edit->setEchoMode(QLineEdit::Password);
        edit->setReadOnly(style & kEsReadOnly);
        if (style & kEsCenter) edit->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        else if (style & kEsRight) edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // textEdited reports edits but not setText, so SetText has to send its own notification.
        QObject::connect(edit, &QLineEdit::textEdited, edit, [this] { Changed(); });
    }

protected:
    QString Text() const override { return m_edit->text(); }
    bool SetText(const QString& text) override
    {
        ++m_setting;
        m_edit->setText(text);
        --m_setting;
        // The text given at creation is not reported as a change; later calls are.
        if (!m_initial) Notify(kEnChange);
        return true;
    }
    void OnFocus(bool in) override { Notify(in ? kEnSetFocus : kEnKillFocus); }
    bool RefuseChar() const override
    {
        // A typed character replaces the selection, so the selected length is taken off first.
        // With 10 units of text, 3 of them selected, and a limit of 8, 7 remain and the character
        // is accepted; with a limit of 7 it is refused.
        return m_edit->text().size() - m_edit->selectedText().size() >= m_limit || m_edit->isReadOnly();
    }
    intptr_t Message(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        switch (message) {
        case kEmSetSel: {
            int32_t len = int32_t(m_edit->text().size());
            int32_t start = int32_t(wParam), end = int32_t(lParam);
            // A start of -1 removes the selection, whatever the end is. Other negative starts are
            // clamped to 0 below.
            if (start == -1) {
                m_edit->deselect();
                return 1;
            }
            // A negative end means the end of the text, so 0 and -1 select everything. The ends
            // may also come in reverse order and are swapped once both are in range.
            if (end < 0 || end > len) end = len;
            start = std::clamp(start, 0, len);
            if (start > end) std::swap(start, end);
            m_edit->setSelection(start, end - start);
            // An empty range selects nothing and only places the caret, so the cursor is set
            // explicitly.
            if (start == end) m_edit->setCursorPosition(end);
            return 1;
        }
        case kEmGetSel: {
            // QLineEdit gives -1 as the selection start when nothing is selected, so the caret
            // position then stands for both ends.
            int32_t start = m_edit->hasSelectedText() ? int32_t(m_edit->selectionStart()) : m_edit->cursorPosition();
            int32_t end = m_edit->hasSelectedText() ? int32_t(m_edit->selectionEnd()) : start;
            return SelOut(start, end, wParam, lParam);
        }
        case kEmReplaceSel:
            m_edit->insert(WinCtl_FromUtf16(lParam));  // reported as an edit, as the system does
            return 0;
        // Zero lifts the limit, and larger values are capped to fit the signed field. Text already
        // present is not cut; the limit is consulted in RefuseChar.
        case kEmLimitText: m_limit = wParam ? int32_t(std::min<uintptr_t>(wParam, INT_MAX)) : INT_MAX; return 0;
        case kEmGetLimitText: return m_limit;
        case kEmSetReadOnly: m_edit->setReadOnly(wParam != 0); return 1;
        case kEmSetMargins: {
            // Starting from the current margins keeps the side whose flag is absent, as well as
            // the top and bottom.
            QMargins m = m_edit->textMargins();
            if (wParam & kEcLeftMargin) m.setLeft(Msg_LowWord(uintptr_t(lParam)));
            if (wParam & kEcRightMargin) m.setRight(Msg_HighWord(uintptr_t(lParam)));
            m_edit->setTextMargins(m);
            return 0;
        }
        case kEmGetMargins: {
            QMargins m = m_edit->textMargins();
            // Left goes in the low word and right in the high word, so margins of 4 and 6 give
            // 0x00060004.
            return intptr_t(uint32_t(m.left()) | uint32_t(m.right()) << 16);
        }
        default: return CCtl::Message(window, message, wParam, lParam);
        }
    }

public:
    // Shared by both edit controls. Either pointer may be null, and the full positions go out
    // through the pointers. The packed result caps each position at 0xFFFF: a selection from 2 to
    // 5 returns 0x00050002.
    static intptr_t SelOut(int32_t start, int32_t end, uintptr_t wParam, intptr_t lParam)
    {
        if (auto* s = reinterpret_cast<uint32_t*>(wParam)) *s = uint32_t(start);
        if (auto* e = reinterpret_cast<uint32_t*>(lParam)) *e = uint32_t(end);
        return intptr_t(uint32_t(std::min(start, 0xFFFF)) | uint32_t(std::min(end, 0xFFFF)) << 16);
    }

private:
    // The update notification goes before the change notification, the same order the multi-line
    // control uses.
    void Changed()
    {
        Notify(kEnUpdate);
        Notify(kEnChange);
    }

    QLineEdit* m_edit;
    int32_t m_limit = 30000;
};

// Lines end in "\r\n" for the program, as in the system's edit control; positions count
// them as two units.
class CEditMulti final : public CCtl {
public:
    explicit CEditMulti(QPlainTextEdit* edit, uint32_t style) : CCtl(edit), m_edit(edit)
    {
        edit->setReadOnly(style & kEsReadOnly);
        // With the horizontal scroll style long lines run on past the edge; without it they wrap
        // at the widget's width.
        edit->setLineWrapMode((style & kEsAutoHScroll) ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
        edit->setVerticalScrollBarPolicy((style & kWsVScroll) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
        if (style & kEsCenter) edit->document()->setDefaultTextOption(QTextOption(Qt::AlignHCenter));
        QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [this] {
            // textChanged fires for program changes too, unlike QLineEdit's textEdited, so text
            // set through SetText has to be filtered out here.
            if (m_setting) return;
            Notify(kEnUpdate);
            Notify(kEnChange);
        });
    }

protected:
    QString Text() const override
    {
        // The document separates lines with a single "\n". The expanded string is also what
        // message positions are measured against.
        QString text = m_edit->toPlainText();
        text.replace(QChar('\n'), QStringLiteral("\r\n"));
        return text;
    }
    // Sends no change notification, since m_setting silences the textChanged handler. The
    // single-line control does send one once it has its initial text.
    bool SetText(const QString& text) override
    {
        ++m_setting;
        m_edit->setPlainText(Plain(text));
        --m_setting;
        return true;
    }
    void OnFocus(bool in) override { Notify(in ? kEnSetFocus : kEnKillFocus); }
    bool RefuseChar() const override
    {
        return m_edit->isReadOnly() || Text().size() - int32_t(m_edit->textCursor().selectedText().size()) >= m_limit;
    }
    intptr_t Message(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        switch (message) {
        case kEmSetSel: {
            QTextCursor cursor = m_edit->textCursor();
            int32_t start = int32_t(wParam), end = int32_t(lParam);
            if (start == -1) {
                cursor.clearSelection();
                m_edit->setTextCursor(cursor);
                return 1;
            }
            // The length is in program units, with each break counted as two, so clamping must
            // come before the conversion to document positions.
            int32_t len = int32_t(Text().size());
            if (end < 0 || end > len) end = len;
            start = std::clamp(start, 0, len);
            if (start > end) std::swap(start, end);
            cursor.setPosition(ToQt(start));
            // Keeping the anchor at the converted start makes the second move extend a selection
            // instead of just moving the caret.
            cursor.setPosition(ToQt(end), QTextCursor::KeepAnchor);
            m_edit->setTextCursor(cursor);
            return 1;
        }
        case kEmGetSel: {
            QTextCursor cursor = m_edit->textCursor();
            return CEditLine::SelOut(FromQt(cursor.selectionStart()), FromQt(cursor.selectionEnd()), wParam, lParam);
        }
        case kEmReplaceSel: {
            // textCursor returns a copy. Inserting through it replaces the selection in the
            // document, and handing it back puts the visible caret after the new text. m_setting
            // is not raised, so the insertion is reported as a change.
            QTextCursor cursor = m_edit->textCursor();
            cursor.insertText(Plain(WinCtl_FromUtf16(lParam)));
            m_edit->setTextCursor(cursor);
            return 0;
        }
        case kEmLimitText: m_limit = wParam ? int32_t(std::min<uintptr_t>(wParam, INT_MAX)) : INT_MAX; return 0;
        case kEmGetLimitText: return m_limit;
        case kEmSetReadOnly: m_edit->setReadOnly(wParam != 0); return 1;
        case kEmSetMargins:
            if (wParam & kEcLeftMargin) m_margins.setLeft(Msg_LowWord(uintptr_t(lParam)));
            if (wParam & kEcRightMargin) m_margins.setRight(Msg_HighWord(uintptr_t(lParam)));
            m_edit->setContentsMargins(m_margins);
            return 0;
        case kEmGetMargins: return intptr_t(uint32_t(m_margins.left()) | uint32_t(m_margins.right()) << 16);
        default: return CCtl::Message(window, message, wParam, lParam);
        }
    }

private:
    // Turns the program's line ends into the document's before text goes in. Without it the breaks
    // would no longer match the two-unit counting in ToQt and FromQt.
    static QString Plain(QString text)
    {
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        return text;
    }
    // Program positions (a line break two units) to the document's and back.
    int ToQt(int32_t position) const
    {
        QString plain = m_edit->toPlainText();
        int32_t w = 0;
        int q = 0;
        for (; q < plain.size() && w < position; ++q) w += plain[q] == QChar('\n') ? 2 : 1;
        return q;
    }
    // The reverse walk: document position 3 in "ab\ncd" gives 4, because the break before it
    // counts twice.
    int32_t FromQt(int position) const
    {
        QString plain = m_edit->toPlainText();
        int32_t w = 0;
        for (int q = 0; q < std::min<int>(position, int(plain.size())); ++q) w += plain[q] == QChar('\n') ? 2 : 1;
        return w;
    }

    QPlainTextEdit* m_edit;
    int32_t m_limit = 30000;
    // The left and right margins last set by message, kept so that they can be read back and so
    // that setting one side preserves the other. Both start at zero.
    QMargins m_margins;
};

// ---- button ----

class CButton final : public CCtl {
public:
    // The button is null for a group box, which is not a QAbstractButton, so every method here has
    // to allow for that.
    CButton(QWidget* widget, QAbstractButton* button, uint32_t style) : CCtl(widget), m_button(button)
    {
        uint32_t type = style & kBsTypeMask;
        m_auto = type == kBsAutoCheckBox || type == kBsAuto3State || type == kBsAutoRadioButton;
        if (!m_button) return;
        // clicked is emitted for clicks but not for setChecked, so putting the check back below
        // cannot re-enter this handler.
        QObject::connect(m_button, &QAbstractButton::clicked, m_button, [this](bool checked) {
            // A button that is not automatic leaves its check to the program.
            if (!m_auto && m_button->isCheckable()) {
                ++m_setting;
                // Qt has already toggled the button, and the argument is the new state. A click on
                // a checked box arrives as false, and setting true restores it.
                m_button->setChecked(!checked);
                // setChecked knows only on and off, so a three-state box gets back the exact state
                // the program last set, which may be the partial one.
                if (auto* box = qobject_cast<QCheckBox*>(m_button); box && box->isTristate())
                    box->setCheckState(m_state);
                --m_setting;
            }
            // Sent after the check has been put back, so that a program handling the click and
            // asking for the check of a non-automatic button sees the state from before the click.
            Notify(kBnClicked);
        });
    }
    // The bitmap style bit decides between image and text, so the face is worked out again when
    // the style changes.
    void OnStyleChanged() override { Show(); }

protected:
    QString Text() const override { return m_text; }
    bool SetText(const QString& text) override
    {
        m_text = text;
        Show();
        return true;
    }
    intptr_t Message(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        auto* box = qobject_cast<QCheckBox*>(m_button);
        switch (message) {
        case kBmGetCheck:
            if (box) return box->checkState() == Qt::Checked ? kBstChecked : box->checkState() == Qt::PartiallyChecked ? kBstIndeterminate : kBstUnchecked;
            // Plain push buttons are not checkable and report unchecked, as does a group box,
            // which has no button at all.
            return m_button && m_button->isCheckable() && m_button->isChecked() ? kBstChecked : kBstUnchecked;
        case kBmSetCheck:
            ++m_setting;
            m_state = wParam == kBstChecked ? Qt::Checked : wParam == kBstIndeterminate ? Qt::PartiallyChecked : Qt::Unchecked;
            // A box with only two states cannot show the indeterminate value and becomes
            // unchecked.
            if (box) box->setCheckState(box->isTristate() ? m_state : (m_state == Qt::Checked ? Qt::Checked : Qt::Unchecked));
            else if (m_button && m_button->isCheckable()) m_button->setChecked(wParam == kBstChecked);
            --m_setting;
            return 0;
        case kBmSetImage: {
            // Other image kinds are ignored: the current image stays and the result is 0.
            if (wParam != kImageBitmap) return 0;
            const DrawBitmap* previous = m_image;
            m_image = reinterpret_cast<const DrawBitmap*>(lParam);
            // The button shows a copy: the caller may delete the bitmap once replaced.
            const QImage* image = DrawBitmap_Image(m_image);
            m_pixmap = image ? QPixmap::fromImage(*image) : QPixmap();
            Show();
            // The caller gets back the pointer it set earlier, or null the first time. The control
            // does not delete it.
            return reinterpret_cast<intptr_t>(previous);
        }
        case kBmGetImage: return wParam == kImageBitmap ? reinterpret_cast<intptr_t>(m_image) : 0;
        default: return CCtl::Message(window, message, wParam, lParam);
        }
    }

private:
    // Builds the face from the text, the style and the pixmap, and is called whenever one of these
    // changes. A bitmap and text are never shown together; if the style asks for a bitmap but none
    // is set, the text appears.
    void Show()
    {
        if (auto* group = qobject_cast<QGroupBox*>(m_widget)) {
            group->setTitle(m_text);
            return;
        }
        if (!m_button) return;
        bool bitmap = (Style() & kBsBitmap) && !m_pixmap.isNull();
        m_button->setText(bitmap ? QString() : m_text);
        m_button->setIcon(bitmap ? QIcon(m_pixmap) : QIcon());
        // Without this Qt would shrink a larger bitmap to the style's default icon size.
        if (bitmap) m_button->setIconSize(m_pixmap.size());
    }

    QAbstractButton* m_button;
    bool m_auto = false;
    // The state last set by message. User clicks do not update it; it is there to restore
    // three-state boxes that are not automatic.
    Qt::CheckState m_state = Qt::Unchecked;
    // Not owned, and kept only to be handed back. Drawing uses m_pixmap.
    const DrawBitmap* m_image = nullptr;
    QPixmap m_pixmap;
};

// ---- static ----

class CStatic final : public CCtl {
public:
    explicit CStatic(QLabel* label, uint32_t style) : CCtl(label), m_label(label)
    {
        uint32_t type = style & kSsTypeMask;
        Qt::Alignment align = type == kSsCenter ? Qt::AlignHCenter : type == kSsRight ? Qt::AlignRight : Qt::AlignLeft;
        label->setAlignment(align | Qt::AlignTop);
        // Text wraps for the left (type 0), centred and right types, and stays on one line for the
        // others.
        label->setWordWrap(type == kSsCenter || type == 0 || type == kSsRight);
    }

protected:
    bool SetText(const QString& text) override
    {
        m_text = text;
        // While an icon is set the text is only remembered, because setting it on the label would
        // replace the picture. It appears once the icon is cleared.
        if (!m_icon) m_label->setText(text);
        return true;
    }
    intptr_t Message(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        switch (message) {
        case kStmSetIcon: {
            const DrawIcon* previous = m_icon;
            m_icon = reinterpret_cast<const DrawIcon*>(wParam);
            const QImage* image = DrawIcon_Image(m_icon);
            // A label shows either a pixmap or text. When there is no image, the remembered text
            // comes back.
            if (image) m_label->setPixmap(QPixmap::fromImage(*image));
            else m_label->setText(m_text);
            return reinterpret_cast<intptr_t>(previous);
        }
        case kStmGetIcon: return reinterpret_cast<intptr_t>(m_icon);
        default: return CCtl::Message(window, message, wParam, lParam);
        }
    }

private:
    QLabel* m_label;
    const DrawIcon* m_icon = nullptr;
};

// ---- combo box ----

class CCombo final : public CCtl {
public:
    // The low two bits of the style select the kind of combo. Both the simple and the drop-down
    // kind have an editable field; the drop-down list has none.
    explicit CCombo(QComboBox* combo, uint32_t style)
        : CCtl(combo), m_combo(combo), m_sort(style & kCbsSort), m_dropping((style & 0x3) != kCbsSimple)
    {
        combo->setEditable((style & 0x3) != kCbsDropDownList);
        // Pressing Enter in the edit field must not add the typed text to the list; items come
        // from messages.
        combo->setInsertPolicy(QComboBox::NoInsert);
        QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [this] {
            if (!m_setting) Notify(kCbnSelChange);
        });
    }

protected:
    QString Text() const override { return m_combo->currentText(); }
    bool SetText(const QString& text) override
    {
        // A drop-down list has no edit field to set, so the request is refused and its selection
        // stays as it was.
        if (!m_combo->isEditable()) return false;
        ++m_setting;
        m_combo->setEditText(text);
        --m_setting;
        return true;
    }
    void OnFocus(bool in) override { Notify(in ? kCbnSetFocus : kCbnKillFocus); }

    // A combo that drops its list shows only its edit field, whose height its font gives;
    // the height asked for (a template's) sizes the list that drops.
    QRect Fit(const QRect& asked) override
    {
        m_asked = asked;
        if (!m_dropping) return asked;
        const int edit = m_combo->sizeHint().height();
        const int item = std::max(1, QFontMetrics(m_combo->font()).height() + 2);
        m_combo->setMaxVisibleItems(std::max(1, (asked.height() - edit) / item));
        return QRect(asked.topLeft(), QSize(asked.width(), edit));
    }
    void OnFontChanged() override
    {
        // A new font changes the edit height and the row height. Placement starts again from the
        // rectangle originally asked for, since the fitted one has lost the height meant for the
        // list.
        if (WinRecord* record = WinImpl_Find(m_id); record && m_dropping) WinImpl_Place(*record, m_asked);
    }

    intptr_t Message(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        int count = m_combo->count();
        int index = int(intptr_t(wParam));
        switch (message) {
        case kCbAddString: {
            QString text = WinCtl_FromUtf16(lParam);
            int at = count;
            // In a sorted combo the item goes after all leading items that compare less or equal
            // without regard to case, so equal strings keep their order of arrival. "banana" added
            // to "apple" and "Pear" lands at 1.
            if (m_sort)
                for (at = 0; at < count && m_combo->itemText(at).compare(text, Qt::CaseInsensitive) <= 0; ++at) {}
            // Qt may make the first item inserted into an empty combo current; raising m_setting
            // keeps that from being reported as a user's choice.
            ++m_setting;
            m_combo->insertItem(at, text);
            --m_setting;
            return at;
        }
        case kCbGetCount: return count;
        case kCbGetCurSel: return m_combo->currentIndex();
        case kCbSetCurSel:
            ++m_setting;
            // An index out of range clears the selection and returns the error value, so -1 is the
            // way to select nothing.
            m_combo->setCurrentIndex(index >= 0 && index < count ? index : -1);
            --m_setting;
            return index >= 0 && index < count ? index : kCbErr;
        case kCbGetLbTextLen: return index >= 0 && index < count ? m_combo->itemText(index).size() : kCbErr;
        case kCbGetLbText:
            if (index < 0 || index >= count || !lParam) return kCbErr;
            // The message carries no buffer size, so the caller must provide room for the item's
            // length plus the terminator. The length can be asked for first.
            return WinCtl_CopyOut(m_combo->itemText(index), uintptr_t(m_combo->itemText(index).size()) + 1, lParam);
        case kCbResetContent:
            ++m_setting;
            m_combo->clear();
            --m_setting;
            return 0;
        case kCbSelectString: {
            QString prefix = WinCtl_FromUtf16(lParam);
            int start = index < 0 || index >= count ? -1 : index;
            for (int n = 1; n <= count; ++n) {
                // The search starts after the given index and wraps, testing that index last: with
                // 5 items and index 3 the order is 4, 0, 1, 2, 3. With -1 it begins at 0. An empty
                // list never enters the loop, so there is no division by zero.
                int i = (start + n) % count;
                if (!m_combo->itemText(i).startsWith(prefix, Qt::CaseInsensitive)) continue;
                ++m_setting;
                m_combo->setCurrentIndex(i);
                --m_setting;
                return i;
            }
            return kCbErr;
        }
        default: return CCtl::Message(window, message, wParam, lParam);
        }
    }

private:
    QComboBox* m_combo;
    bool m_sort;
    bool m_dropping;  // a drop-down or drop-down list, not a simple combo
    // The last rectangle passed to Fit, before its height was reduced.
    QRect m_asked;
};

// ---- trackbar ----

class CTrackbar final : public CCtl {
public:
    explicit CTrackbar(QSlider* slider) : CCtl(slider), m_slider(slider)
    {
        slider->setRange(0, 100);
        // Qt emits actionTriggered before the value changes, so the action stored here tells the
        // valueChanged handler which kind of movement is under way.
        QObject::connect(slider, &QSlider::actionTriggered, slider, [this](int action) { m_action = action; });
        QObject::connect(slider, &QSlider::valueChanged, slider, [this] {
            // Positions and ranges set by message are not reported to the parent; only movement by
            // the user is.
            if (!m_setting) Scroll(Code());
        });
        QObject::connect(slider, &QSlider::sliderReleased, slider, [this] { Scroll(kTbEndTrack); });
    }

protected:
    intptr_t Message(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        switch (message) {
        case kTbmGetPos: return m_slider->value();
        case kTbmGetRangeMin: return m_slider->minimum();
        case kTbmGetRangeMax: return m_slider->maximum();
        case kTbmSetPos:
            ++m_setting;
            m_slider->setValue(int(lParam));
            --m_setting;
            return 0;
        case kTbmSetRange:
            ++m_setting;
            // The two words are read as signed, so a range may start below zero: 0x000AFFF6 gives
            // -10 to 10. Narrowing the range can move the value, hence the m_setting guard.
            m_slider->setRange(Msg_LowSigned(uintptr_t(lParam)), Msg_HighSigned(uintptr_t(lParam)));
            --m_setting;
            return 0;
        default: return CCtl::Message(window, message, wParam, lParam);
        }
    }

private:
    // Adding maps to the down codes and subtracting to the up codes, for horizontal sliders as
    // well. Anything not listed, dragging included, counts as thumb tracking.
    uint32_t Code() const
    {
        switch (m_action) {
        case QAbstractSlider::SliderSingleStepAdd: return kTbLineDown;
        case QAbstractSlider::SliderSingleStepSub: return kTbLineUp;
        case QAbstractSlider::SliderPageStepAdd: return kTbPageDown;
        case QAbstractSlider::SliderPageStepSub: return kTbPageUp;
        case QAbstractSlider::SliderToMinimum: return kTbTop;
        case QAbstractSlider::SliderToMaximum: return kTbBottom;
        default: return kTbThumbTrack;
        }
    }
    void Scroll(uint32_t code)
    {
        WindowId parent = Win_GetParent(m_id);
        uint32_t message = m_slider->orientation() == Qt::Vertical ? kMsgVScroll : kMsgHScroll;
        // Only thumb tracking carries the position, as 16 bits in the high word: a value of 42
        // adds 0x002A0000. For the other codes the parent has to ask for the position, which also
        // returns it in full.
        uintptr_t wParam = code | (code == kTbThumbTrack ? uintptr_t(uint16_t(m_slider->value())) << 16 : 0);
        if (parent) Win_SendMessage(parent, message, wParam, intptr_t(m_id));
    }

    QSlider* m_slider;
    int m_action = QAbstractSlider::SliderMove;
};

// ---- progress bar ----

class CProgress final : public CCtl {
public:
    explicit CProgress(QProgressBar* bar) : CCtl(bar), m_bar(bar)
    {
        bar->setTextVisible(false);
        Apply();
    }

protected:
    intptr_t Message(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        switch (message) {
        case kPbmSetRange:
        case kPbmSetRange32: {
            // The old range is packed before it is overwritten, low bound in the low word. Bounds
            // wider than 16 bits lose their upper part in this result, though not in the fields.
            intptr_t previous = intptr_t(uint32_t(uint16_t(m_low)) | uint32_t(uint16_t(m_high)) << 16);
            // The short form packs both bounds as unsigned words in one parameter; the 32-bit form
            // passes each in its own and may be negative.
            if (message == kPbmSetRange) {
                m_low = int32_t(Msg_LowWord(uintptr_t(lParam)));
                m_high = int32_t(Msg_HighWord(uintptr_t(lParam)));
            } else {
                m_low = int32_t(wParam);
                m_high = int32_t(lParam);
            }
            Apply();
            return previous;
        }
        case kPbmGetRange: return wParam ? m_low : m_high;
        case kPbmSetPos: {
            int32_t previous = m_pos;
            m_pos = int32_t(wParam);
            Apply();
            return previous;
        }
        case kPbmGetPos: return m_pos;
        default: return CCtl::Message(window, message, wParam, lParam);
        }
    }

private:
    // Called after every change to bring the position into range and update the bar. Reversed
    // bounds are put in order for the bar but stored as given. A position of 80 becomes 50 when
    // the range shrinks to 0 to 50.
    void Apply()
    {
        m_pos = std::clamp(m_pos, std::min(m_low, m_high), std::max(m_low, m_high));
        // The range goes first because QProgressBar ignores a value outside its current range.
        m_bar->setRange(std::min(m_low, m_high), std::max(m_low, m_high));
        m_bar->setValue(m_pos);
    }

    QProgressBar* m_bar;
    int32_t m_low = 0;
    int32_t m_high = 100;
    int32_t m_pos = 0;
};

// ---- list view ----

class CListView final : public CCtl {
public:
    explicit CListView(QTreeWidget* tree) : CCtl(tree), m_tree(tree)
    {
        tree->setRootIsDecorated(false);
        tree->setUniformRowHeights(true);
        // The list starts without columns, and items cannot be inserted until one has been added.
        tree->setColumnCount(0);
        tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
        tree->setSelectionBehavior(QAbstractItemView::SelectRows);
        QObject::connect(tree, &QTreeWidget::itemDoubleClicked, tree, [this](QTreeWidgetItem*, int) {
            const WindowId parent = Win_GetParent(m_id);
            // The header lives on the stack, so the receiver may use the pointer only while it
            // handles the message.
            WinNotifyHeader header{m_id, ControlId(), kNmDblClk};
            if (parent) Win_SendMessage(parent, kMsgNotify, uintptr_t(header.controlId), reinterpret_cast<intptr_t>(&header));
        });
    }

protected:
    intptr_t Message(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        int count = m_tree->topLevelItemCount();
        int index = int(intptr_t(wParam));
        switch (message) {
        case kLvmGetItemCount: return count;
        case kLvmDeleteAllItems:
            m_tree->clear();
            return 1;
        case kLvmGetNextItem:
            // The search begins after the given index, so -1 starts at the first row and passing
            // each result back walks through them all. Without the selected flag, the next row
            // matches whatever its state.
            for (int i = std::max(index + 1, 0); i < count; ++i)
                if (!(lParam & kLvniSelected) || m_tree->topLevelItem(i)->isSelected()) return i;
            return -1;
        case kLvmSetItemState: {
            auto* item = reinterpret_cast<const WinListItem*>(lParam);
            if (!item || index >= count) return 0;
            // A negative index applies the change to every row; otherwise the loop runs once. Rows
            // change only if the mask names the selected bit.
            for (int i = index < 0 ? 0 : index; i < (index < 0 ? count : index + 1); ++i)
                if (item->stateMask & kLvisSelected) m_tree->topLevelItem(i)->setSelected(item->state & kLvisSelected);
            return 1;
        }
        case kLvmSetExtendedStyle: {
            intptr_t previous = m_exStyle;
            // A zero mask means all bits are replaced. Otherwise bits outside the mask survive:
            // with 0x21 set, a mask of 0x20 and a value of 0 leave 0x01.
            uint32_t mask = wParam ? uint32_t(wParam) : 0xFFFFFFFFu;
            m_exStyle = (m_exStyle & ~intptr_t(mask)) | (lParam & intptr_t(mask));
            m_tree->setAllColumnsShowFocus(m_exStyle & kLvsExFullRowSelect);
            return previous;
        }
        case kLvmGetExtendedStyle: return m_exStyle;
        case kLvmInsertColumn: return InsertColumn(index, reinterpret_cast<const WinListColumn*>(lParam));
        case kLvmGetColumn: {
            auto* column = reinterpret_cast<WinListColumn*>(lParam);
            if (!column || index < 0 || index >= int(m_formats.size())) return 0;
            column->format = m_formats[size_t(index)];
            column->width = m_tree->columnWidth(index);
            column->subItem = index;
            return 1;
        }
        case kLvmInsertItem: {
            auto* item = reinterpret_cast<const WinListItem*>(lParam);
            if (!item || m_formats.empty()) return -1;
            // An index past the end appends, and a negative one inserts at the front. The index
            // actually used is returned.
            int at = std::clamp(item->item, 0, count);
            auto* row = new QTreeWidgetItem;  // the tree owns it
            Align(row);
            if (item->mask & kLvifText) row->setText(0, WinCtl_FromUtf16(reinterpret_cast<intptr_t>(item->text)));
            m_tree->insertTopLevelItem(at, row);
            // Selection belongs to the tree, so it can be set only after the row has been
            // inserted.
            if ((item->mask & kLvifState) && (item->stateMask & kLvisSelected)) row->setSelected(item->state & kLvisSelected);
            return at;
        }
        case kLvmSetItem: {
            auto* item = reinterpret_cast<const WinListItem*>(lParam);
            if (!item || item->item < 0 || item->item >= count || item->subItem < 0 ||
                item->subItem >= int(m_formats.size()))
                return 0;
            QTreeWidgetItem* row = m_tree->topLevelItem(item->item);
            if (item->mask & kLvifText) row->setText(item->subItem, WinCtl_FromUtf16(reinterpret_cast<intptr_t>(item->text)));
            if ((item->mask & kLvifState) && (item->stateMask & kLvisSelected)) row->setSelected(item->state & kLvisSelected);
            return 1;
        }
        case kLvmGetItemText: {
            auto* item = reinterpret_cast<WinListItem*>(lParam);
            // The size check matters because a negative size, converted to unsigned, would look
            // like an enormous buffer.
            if (!item || index < 0 || index >= count || item->subItem < 0 || item->subItem >= int(m_formats.size()) ||
                item->bufferSize <= 0)
                return 0;
            return WinCtl_CopyOut(m_tree->topLevelItem(index)->text(item->subItem), uintptr_t(item->bufferSize),
                           reinterpret_cast<intptr_t>(item->buffer));
        }
        default: return CCtl::Message(window, message, wParam, lParam);
        }
    }

private:
    static Qt::Alignment AlignOf(int32_t format)
    {
        int32_t kind = format & 3;
        return (kind == kLvcfmtCenter ? Qt::AlignHCenter : kind == kLvcfmtRight ? Qt::AlignRight : Qt::AlignLeft) |
               Qt::AlignVCenter;
    }
    // Alignment is stored per row and column in Qt, so new rows, and every row after a column is
    // inserted, take it again from m_formats.
    void Align(QTreeWidgetItem* row) const
    {
        for (size_t c = 0; c < m_formats.size(); ++c) row->setTextAlignment(int(c), AlignOf(m_formats[c]));
    }
    intptr_t InsertColumn(int index, const WinListColumn* column)
    {
        if (!column || index < 0) return -1;
        int n = int(m_formats.size());
        // An index beyond the last column appends. With 2 columns, index 7 becomes 2.
        int at = std::min(index, n);
        m_formats.insert(m_formats.begin() + at, (column->mask & kLvcfFormat) ? column->format : kLvcfmtLeft);
        m_tree->setColumnCount(n + 1);
        QTreeWidgetItem* header = m_tree->headerItem();
        // Later columns move one place right, header and rows alike.
        auto shift = [&](QTreeWidgetItem* row) {
            // Goes from right to left so that each text is copied before it is overwritten.
            // Inserting at 0 with two columns moves 1 to 2, then 0 to 1, and then empties 0.
            for (int c = n; c > at; --c) row->setText(c, row->text(c - 1));
            row->setText(at, QString());
        };
        shift(header);
        for (int i = 0; i < m_tree->topLevelItemCount(); ++i) shift(m_tree->topLevelItem(i));
        if (column->mask & kLvcfText) header->setText(at, WinCtl_FromUtf16(reinterpret_cast<intptr_t>(column->text)));
        // Alignments are set afresh from m_formats, which already holds the new column, instead of
        // being shifted like the texts.
        for (int c = 0; c <= n; ++c) header->setTextAlignment(c, AlignOf(m_formats[size_t(c)]));
        for (int i = 0; i < m_tree->topLevelItemCount(); ++i) Align(m_tree->topLevelItem(i));
        if (column->mask & kLvcfWidth) m_tree->setColumnWidth(at, std::max(column->width, 0));
        return at;
    }

    QTreeWidget* m_tree;
    // One format per column, in column order. Its size serves as the column count in the range
    // checks, so it must change together with the tree's column count.
    std::vector<int32_t> m_formats;
    intptr_t m_exStyle = 0;
};

// Class names match without regard to case, so "EDIT" and "Edit" create the same control.
bool IsClass(const char* name, const char* className)
{
    return QString::fromUtf8(name).compare(QLatin1String(className), Qt::CaseInsensitive) == 0;
}

// The control's widget in the parent and its procedure; false for a class we do not make.
bool MakeControl(const WinControlParams& p, QWidget* parent, QWidget*& widget, std::unique_ptr<CCtl>& control)
{
    const char* name = p.className ? p.className : "";
    uint32_t style = p.style;
    if (IsClass(name, "Edit")) {
        if (style & kEsMultiLine) {
            auto* edit = new QPlainTextEdit(parent);
            widget = edit;
            control = std::make_unique<CEditMulti>(edit, style);
        } else {
            auto* edit = new QLineEdit(parent);
            widget = edit;
            control = std::make_unique<CEditLine>(edit, style);
        }
    } else if (IsClass(name, "Button")) {
        uint32_t type = style & kBsTypeMask;
        QAbstractButton* button = nullptr;
        if (type == kBsGroupBox) {
            // The button pointer stays null here, which tells CButton that it has a frame and
            // nothing to click.
            widget = new QGroupBox(parent);
        } else if (type == kBsCheckBox || type == kBsAutoCheckBox || type == kBs3State || type == kBsAuto3State) {
            auto* box = new QCheckBox(parent);
            box->setTristate(type == kBs3State || type == kBsAuto3State);
            widget = button = box;
        } else if (type == kBsRadioButton || type == kBsAutoRadioButton) {
            auto* radio = new QRadioButton(parent);
            // Automatic radio buttons let Qt uncheck their siblings under the same parent. For the
            // others the program manages the group.
            radio->setAutoExclusive(type == kBsAutoRadioButton);
            widget = button = radio;
        } else {
            // Every button type not matched above, default push buttons included, becomes a plain
            // push button.
            widget = button = new QPushButton(parent);
        }
        control = std::make_unique<CButton>(widget, button, style);
    } else if (IsClass(name, "Static")) {
        auto* label = new QLabel(parent);
        widget = label;
        control = std::make_unique<CStatic>(label, style);
    } else if (IsClass(name, "ComboBox")) {
        auto* combo = new QComboBox(parent);
        widget = combo;
        control = std::make_unique<CCombo>(combo, style);
    } else if (IsClass(name, "msctls_trackbar32")) {
        auto* slider = new QSlider((style & kTbsVert) ? Qt::Vertical : Qt::Horizontal, parent);
        widget = slider;
        control = std::make_unique<CTrackbar>(slider);
    } else if (IsClass(name, "msctls_progress32")) {
        auto* bar = new QProgressBar(parent);
        widget = bar;
        control = std::make_unique<CProgress>(bar);
    } else if (IsClass(name, "RichEdit20W")) {
        control = WinRichEdit_Create(parent, style, widget);
    } else if (IsClass(name, "SysListView32")) {
        auto* tree = new QTreeWidget(parent);
        widget = tree;
        control = std::make_unique<CListView>(tree);
    } else {
        return false;
    }
    return true;
}

}  // namespace

// Returns 0 when the parent is unknown or has no host widget, or when the class is not supported;
// no record is added in those cases.
WindowId Win_CreateControl(const WinControlParams& params)
{
    WinRecord* parent = WinImpl_Find(params.parent);
    if (!parent || !parent->host) return 0;
    QWidget* widget = nullptr;
    std::unique_ptr<CCtl> control;
    if (!MakeControl(params, parent->host, widget, control)) return 0;
    // The move below empties the unique_ptr but leaves the object where it is, so this pointer is
    // how the control is reached afterwards.
    CCtl* ctl = control.get();
    widget->setFocusPolicy(Qt::StrongFocus);
    widget->installEventFilter(Filter());
    WindowId id = WinImpl_AddChild(std::move(control), widget, params);
    // The id exists only once the child has been added, and notifications and parent lookups in
    // the control depend on it, so it is bound before any text is set.
    ctl->Bind(id);
    ctl->InitText(QString::fromUtf16(params.text ? params.text : u""));
    if (params.style & kWsDisabled) Win_Enable(id, false);
    // Qt keeps a child added to an already visible parent hidden until it is shown. Doing this
    // last means the control first appears with its text and enabled state in place.
    widget->setVisible(params.style & kWsVisible);
    return id;
}

}  // namespace velmor
