// The rich edit window over a QTextEdit: the rich text engine's messages on the widget's
// document and selection, and the window's own (undo, clipboard, zoom, background, caret
// lines, event mask). Notifications go to the parent as the event mask asks: changes and
// scrolling as kMsgCommand, keys, mouse and finished drops as kMsgNotify.
#include <QAbstractTextDocumentLayout>
#include <QDropEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <functional>

#include "platform/richtext/RichEditMessages.h"
#include "platform/richtext/RichTextEngine.h"
#include "platform/richtext/RichTextQt.h"
#include "platform/window/WinCtl.h"
#include "platform/window/WinStyle.h"

namespace velmor {
namespace {

constexpr uint32_t kWsHScroll = 0x00100000u;
constexpr uint32_t kEsDisableNoScroll = 0x2000;
// Takes effect until a limit message arrives, and again whenever such a message asks for 0.
constexpr int32_t kDefaultLimit = 32767;

// Tells its control of finished drops.
class CRichTextWidget final : public QTextEdit {
public:
    using QTextEdit::QTextEdit;
    // Runs after a drop has been carried out. The control sets it with a bare pointer to itself,
    // so it has to be emptied when the control goes before the widget.
    std::function<void()> onDropped;

protected:
    void dropEvent(QDropEvent* event) override
    {
        // The base class inserts the dropped content first, so the parent finds it in the document
        // when it hears of the drop.
        QTextEdit::dropEvent(event);
        if (onDropped) onDropped();
    }
};

// Joins the control base, the rich text engine and a Qt object that receives the widget's signals
// and viewport events. A message passes the parent's key filter in WindowProc, then the engine,
// then the switch in Message, and last the control base. m_setting is above zero while the program
// itself changes the document, which keeps such changes from being reported as edits.
class CRichEdit final : public CCtl, public CRichTextEngine, public QObject {
public:
    CRichEdit(CRichTextWidget* edit, uint32_t style) : CCtl(edit), CRichTextEngine(edit->document()), m_edit(edit)
    {
        edit->setAcceptRichText(true);
        edit->setLineWrapMode((style & kWsHScroll) ? QTextEdit::NoWrap : QTextEdit::WidgetWidth);
        // The policy applies to a bar whose scroll style is set. A bar without its style stays
        // off, whatever kEsDisableNoScroll says.
        Qt::ScrollBarPolicy policy = (style & kEsDisableNoScroll) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded;
        edit->setVerticalScrollBarPolicy((style & kWsVScroll) ? policy : Qt::ScrollBarAlwaysOff);
        edit->setHorizontalScrollBarPolicy((style & kWsHScroll) ? policy : Qt::ScrollBarAlwaysOff);
        edit->setReadOnly(style & kEsReadOnly);
        // QTextEdit is a scroll area, so mouse and wheel events arrive at its viewport; a filter
        // on the edit itself would miss them.
        edit->viewport()->installEventFilter(this);
        // Connected with this object as the context: the widget may outlive the control.
        QObject::connect(edit->document(), &QTextDocument::contentsChanged, this, [this] {
            // Changes made by SetText or by an engine message come through this signal too and are
            // dropped here.
            if (m_setting) return;
            if (m_eventMask & kEnmUpdate) Notify(kEnUpdate);
            if (m_eventMask & kEnmChange) Notify(kEnChange);
        });
        // actionTriggered comes from acts on the bar, such as dragging or stepping, and not from
        // setValue, so scrolling by the program raises no notification.
        QObject::connect(edit->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] {
            if (m_eventMask & kEnmScroll) Notify(kEnVScroll);
        });
        QObject::connect(edit->horizontalScrollBar(), &QScrollBar::actionTriggered, this, [this] {
            if (m_eventMask & kEnmScroll) Notify(kEnHScroll);
        });
        edit->onDropped = [this] {
            if (!(m_eventMask & kEnmDragDropDone)) return;
            // The header lives on the stack. That is enough because the parent handles the
            // notification before NotifyParent returns.
            RichNotifyHeader header{uintptr_t(m_id), uintptr_t(uint32_t(ControlId())), kEnDragDropDone};
            NotifyParent(&header);
        };
    }

    ~CRichEdit() override
    {
        // The pointer is null when the widget was deleted first; otherwise the callback must go,
        // as it would call into a destroyed control.
        if (m_edit) m_edit->onDropped = nullptr;
    }

    intptr_t WindowProc(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        bool key = message == kMsgKeyDown || message == kMsgKeyUp || message == kMsgChar || message == kMsgSysKeyDown ||
                   message == kMsgSysKeyUp || message == kMsgSysChar;
        // The parent sees the key before the control does. A nonzero answer from it swallows the
        // key, and 0 lets it through.
        if (key && (m_eventMask & kEnmKeyEvents) && Filtered(message, wParam, lParam)) return 0;
        return CCtl::WindowProc(window, message, wParam, lParam);
    }

protected:
    QTextCursor Cursor() const override { return m_edit->textCursor(); }
    void SetCursor(const QTextCursor& cursor) override { m_edit->setTextCursor(cursor); }

    QString Text() const override { return RichText_ToProgramText(*m_edit->document()); }
    bool SetText(const QString& text) override
    {
        // A counter instead of a flag, so that nested calls keep notifications silent until the
        // outermost one has finished.
        ++m_setting;
        m_edit->document()->setPlainText(RichText_FromProgramText(text));
        --m_setting;
        return true;
    }
    // Sent whatever the event mask holds, unlike the change, scroll, drop and filter
    // notifications.
    void OnFocus(bool in) override { Notify(in ? kEnSetFocus : kEnKillFocus); }
    bool RefuseChar() const override
    {
        // Qt counts the closing paragraph mark as a character, hence the 1 taken off. The
        // selection is taken off below because typing replaces it: with a limit of 10, 10
        // characters and 3 selected, 7 is below 10 and the character is accepted; with nothing
        // selected it is refused.
        int32_t length = m_edit->document()->characterCount() - 1;
        QTextCursor cursor = m_edit->textCursor();
        return m_edit->isReadOnly() || length - (cursor.selectionEnd() - cursor.selectionStart()) >= m_limit;
    }

    intptr_t Message(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        intptr_t result = 0;
        ++m_setting;
        // The engine gets the first look, with change notifications silenced for the time of the
        // call. What it does not handle falls to the switch below.
        bool handled = CRichTextEngine::Message(message, wParam, lParam, result);
        --m_setting;
        // The scroll position is answered below from the scroll bars even if the engine has
        // handled the message.
        if (handled && message != kEmGetScrollPos) return result;
        switch (message) {
        case kEmGetScrollPos:
            if (auto* point = reinterpret_cast<RichPoint*>(lParam))
                *point = RichPoint{m_edit->horizontalScrollBar()->value(), m_edit->verticalScrollBar()->value()};
            return 1;
        case kEmCanPaste: return m_edit->canPaste() && !m_edit->isReadOnly() ? 1 : 0;
        // Undo, redo and the clipboard's edits are reported as the user's, as the system does.
        case kEmUndo: {
            // Read before the call, since undoing may use up the last step and the answer tells
            // whether there was one.
            bool could = m_edit->document()->isUndoAvailable();
            m_edit->undo();
            return could ? 1 : 0;
        }
        case kEmRedo: {
            bool could = m_edit->document()->isRedoAvailable();
            m_edit->redo();
            return could ? 1 : 0;
        }
        case kEmStopGroupTyping: return 0;
        case kMsgCut: m_edit->cut(); return 0;
        case kMsgCopy: m_edit->copy(); return 0;
        case kMsgPaste: m_edit->paste(); return 0;
        // A nonzero wParam asks for the style's standard base colour; otherwise lParam holds the
        // colour with red in the low byte, so 0x0000FF is pure red. The previous colour is
        // returned in the same form.
        case kEmSetBkgndColor: {
            intptr_t previous = m_background;
            QPalette palette = m_edit->palette();
            if (wParam) {
                palette.setColor(QPalette::Base, m_edit->style()->standardPalette().color(QPalette::Base));
                m_background = ColourRef(palette.color(QPalette::Base));
            } else {
                m_background = intptr_t(uint32_t(lParam) & 0xFFFFFF);
                palette.setColor(QPalette::Base, QColor(int(lParam & 0xFF), int((lParam >> 8) & 0xFF), int((lParam >> 16) & 0xFF)));
            }
            m_edit->setPalette(palette);
            return previous;
        }
        case kEmGetZoom:
            if (auto* n = reinterpret_cast<int32_t*>(wParam)) *n = m_zoomNumerator;
            if (auto* d = reinterpret_cast<int32_t*>(lParam)) *d = m_zoomDenominator;
            return 1;
        case kEmSetZoom: {
            auto n = int32_t(wParam), d = int32_t(lParam);
            // 0 over 0 switches zooming off and is a valid request, so it has to be taken before
            // the range test, which would refuse it.
            if (n == 0 && d == 0) {
                m_zoomNumerator = m_zoomDenominator = 0;
                SetLayoutScale(1.0);
                return 1;
            }
            // The system's range: above 1/64, below 64.
            if (n <= 0 || d <= 0 || n * 64 <= d || n >= d * 64) return 0;
            // Reached within the range alone: 1/63 passes because 64 > 63, while 1/64 fails on 64
            // <= 64 and 64/1 fails on 64 >= 64. A refused ratio leaves the earlier zoom in place.
            m_zoomNumerator = n;
            m_zoomDenominator = d;
            SetLayoutScale(double(n) / d);
            return 1;
        }
        // A negative position, usually -1, stands for the caret.
        case kEmLineFromChar: return LineOf(intptr_t(wParam) < 0 ? m_edit->textCursor().position() : int(wParam));
        case kEmCharFromPos: {
            auto* point = reinterpret_cast<const RichPoint*>(lParam);
            return point ? m_edit->cursorForPosition(QPoint(point->x, point->y)).position() : 0;
        }
        case kEmPosFromChar: {
            auto* point = reinterpret_cast<RichPoint*>(wParam);
            if (!point) return 0;
            QTextCursor cursor(m_edit->document());
            // The index is clamped to the document because QTextCursor refuses a position outside
            // it; the largest allowed value is the place after the last character.
            cursor.setPosition(std::clamp(int(lParam), 0, m_edit->document()->characterCount() - 1));
            QRect rect = m_edit->cursorRect(cursor);
            *point = RichPoint{rect.left(), rect.top()};
            return 0;
        }
        case 0x00C5:  // limit, in characters; 0 for the default
        case kEmExLimitText: {
            // The two messages carry the limit in different parameters. Values above INT_MAX are
            // capped, so a negative lParam, huge once unsigned, becomes INT_MAX.
            uintptr_t value = message == kEmExLimitText ? uintptr_t(lParam) : wParam;
            m_limit = value == 0 ? kDefaultLimit : int32_t(std::min<uintptr_t>(value, INT_MAX));
            return 0;
        }
        case kEmSetOptions:
            // An operation other than set or or changes nothing and just returns the current
            // options.
            if (wParam == kEcoopSet) m_options = lParam;
            else if (wParam == kEcoopOr) m_options |= lParam;
            return m_options;
        case kEmSetTextMode: m_textMode = wParam; return 0;
        case kEmSetUndoLimit: m_undoLimit = int32_t(wParam); return m_undoLimit;
        case kEmSetEventMask: {
            // The old mask is returned so that a caller can silence the control for a while and
            // then put the mask back.
            intptr_t previous = m_eventMask;
            m_eventMask = lParam;
            return previous;
        }
        case kEmGetEventMask: return m_eventMask;
        default: return CCtl::Message(window, message, wParam, lParam);
        }
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        uint32_t message = 0;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            // Returning true eats the event. Under a disabled parent, presses, releases and double
            // clicks are eaten, while moves go on to the widget without being offered to the
            // parent.
            if (WinCtl_ParentDisabled(m_id)) return event->type() != QEvent::MouseMove;
            if (!(m_eventMask & kEnmMouseEvents)) return false;
            auto* mouse = static_cast<QMouseEvent*>(event);
            message = MouseMessage(mouse);
            if (!message) return false;
            // The event's point is relative to the viewport; the parent gets it relative to the
            // whole edit, frame included.
            QPoint at = m_edit->viewport()->mapTo(m_edit, mouse->position().toPoint());
            return Filtered(message, 0, Msg_PackPoint(at.x(), at.y()));
        }
        case QEvent::Wheel: return WinCtl_ParentDisabled(m_id);
        default: return false;
        }
    }

private:
    static intptr_t ColourRef(const QColor& c) { return intptr_t(uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16); }

    static uint32_t MouseMessage(const QMouseEvent* mouse)
    {
        bool dbl = mouse->type() == QEvent::MouseButtonDblClick;
        bool up = mouse->type() == QEvent::MouseButtonRelease;
        // Tested before the buttons, because a move event reports no button of its own and would
        // end in the default case.
        if (mouse->type() == QEvent::MouseMove) return kMsgMouseMove;
        switch (mouse->button()) {
        case Qt::LeftButton: return dbl ? kMsgLButtonDblClk : up ? kMsgLButtonUp : kMsgLButtonDown;
        case Qt::RightButton: return dbl ? kMsgRButtonDblClk : up ? kMsgRButtonUp : kMsgRButtonDown;
        case Qt::MiddleButton: return dbl ? kMsgMButtonDblClk : up ? kMsgMButtonUp : kMsgMButtonDown;
        default: return 0;
        }
    }

    // Asks the parent whether the message may reach the control.
    bool Filtered(uint32_t message, uintptr_t wParam, intptr_t lParam)
    {
        RichMsgFilter filter;
        filter.header = RichNotifyHeader{uintptr_t(m_id), uintptr_t(uint32_t(ControlId())), kEnMsgFilter};
        filter.message = message;
        filter.wParam = wParam;
        filter.lParam = lParam;
        // Without a parent NotifyParent gives 0, so nothing is filtered out.
        return NotifyParent(&filter.header) != 0;
    }

    intptr_t NotifyParent(RichNotifyHeader* header)
    {
        WindowId parent = Win_GetParent(m_id);
        // A direct send and not a post: the header, and the filter around it, are gone once the
        // sender returns.
        return parent ? Win_SendMessage(parent, kMsgNotify, header->id, reinterpret_cast<intptr_t>(header)) : 0;
    }

    // The visual line of a position, counting wrapped lines of every paragraph before.
    int32_t LineOf(int position) const
    {
        QTextDocument* document = m_edit->document();
        // A position past the end counts as the end of the document, and a negative one as its
        // start.
        position = std::clamp(position, 0, std::max(document->characterCount() - 1, 0));
        int32_t line = 0;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            QTextLayout* layout = block.layout();
            // A paragraph not laid out yet has no lines and is counted as one.
            int lines = layout ? std::max(layout->lineCount(), 1) : 1;
            // A block's length includes its paragraph mark, so the place just before the mark
            // still belongs to this block. With a first paragraph wrapped into 3 lines, a position
            // on the second line of the next paragraph gives 3 + 1 = 4, counted from 0.
            if (position < block.position() + block.length()) {
                QTextLine text = layout ? layout->lineForTextPosition(position - block.position()) : QTextLine();
                return line + (text.isValid() ? text.lineNumber() : 0);
            }
            line += lines;
        }
        return line;
    }

    // Turns null by itself when Qt deletes the widget, which the destructor relies on.
    QPointer<CRichTextWidget> m_edit;
    // 0 until the parent asks, so the masked notifications start switched off.
    intptr_t m_eventMask = 0;
    intptr_t m_options = 0;
    uintptr_t m_textMode = kTmRichText;
    int32_t m_undoLimit = 100;
    int32_t m_limit = kDefaultLimit;
    // 0 over 0 means that no zoom is set, and kEmGetZoom reports it that way.
    int32_t m_zoomNumerator = 0;
    int32_t m_zoomDenominator = 0;
    intptr_t m_background = 0xFFFFFF;
};

}  // namespace

std::unique_ptr<CCtl> WinRichEdit_Create(QWidget* parent, uint32_t style, QWidget*& widget)
{
    // The caller gets the widget through the reference and owns the returned control, so the two
    // can end at different times.
    auto* edit = new CRichTextWidget(parent);  // the parent owns it
    widget = edit;
    return std::make_unique<CRichEdit>(edit, style);
}

}  // namespace velmor
