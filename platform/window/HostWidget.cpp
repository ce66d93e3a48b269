// The widget of a host window: Qt's events in, the layer's messages out.
#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cstring>

#include "platform/input/KeyState.h"
#include "platform/window/WinInternal.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinMessages.h"

namespace velmor {
namespace {

uint32_t KeyStateBits(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    uint32_t bits = 0;
    if (buttons & Qt::LeftButton) bits |= kKeyStateLButton;
    if (buttons & Qt::RightButton) bits |= kKeyStateRButton;
    if (buttons & Qt::MiddleButton) bits |= kKeyStateMButton;
    if (modifiers & Qt::ShiftModifier) bits |= kKeyStateShift;
    if (modifiers & Qt::ControlModifier) bits |= kKeyStateControl;
    return bits;
}

// The down, up and double-click messages of a button; 0 for buttons the program has none for.
uint32_t ButtonMessage(QEvent::Type type, Qt::MouseButton button)
{
    uint32_t first;
    switch (button) {
    case Qt::LeftButton: first = kMsgLButtonDown; break;
    case Qt::RightButton: first = kMsgRButtonDown; break;
    case Qt::MiddleButton: first = kMsgMButtonDown; break;
    default: return 0;
    }
    if (type == QEvent::MouseButtonRelease) return first + 1;
    if (type == QEvent::MouseButtonDblClick) return first + 2;
    return first;
}

void ReleaseAllKeys()
{
    for (uint32_t vk = 0; vk < 256; ++vk) KeyState_Set(vk, false);
}

}  // namespace

CHostWidget::CHostWidget(WindowId id) : m_id(id)
{
    // The window's image covers every pixel: Qt need not clear anything first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

bool CHostWidget::event(QEvent* event)
{
    if (!m_id) return QWidget::event(event);
    WinRecord* self = WinImpl_Find(m_id);
    bool disabled = self && !self->enabled;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        if (!disabled) OnMouse(event);
        // A click on a window that a modal window disabled brings that one up instead.
        else if (event->type() == QEvent::MouseButtonPress) WinImpl_ActivatePopupOf(m_id);
        return true;
    case QEvent::Wheel:
        if (!disabled) OnWheel(event);
        return true;
    // Taken here, before QWidget would move the focus on Tab.
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (!disabled) OnKey(event);
        return true;
    case QEvent::Move:
        QWidget::event(event);
        OnMove(event);
        return true;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        QWidget::event(event);
        OnFocus(event);
        return true;
    case QEvent::Resize:
        QWidget::event(event);
        OnResize(event);
        return true;
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
        QWidget::event(event);
        WinImpl_ChangeActive(m_id, event->type() == QEvent::WindowActivate);
        // The window manager may activate a disabled owner; its modal window takes over.
        if (disabled && event->type() == QEvent::WindowActivate) WinImpl_ActivatePopupOf(m_id);
        return true;
    case QEvent::WindowStateChange:
        QWidget::event(event);
        OnStateChange(event);
        return true;
    case QEvent::Show:
        if (WinRecord* record = WinImpl_Find(m_id)) {
            record->invalid = rect();
            WinImpl_ApplyOwner(*record);
        }
        return QWidget::event(event);
    case QEvent::Enter:
    case QEvent::Leave:
        OnEnterLeave(event->type() == QEvent::Enter);
        return QWidget::event(event);
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop: OnDrag(event); return true;
    default: return QWidget::event(event);
    }
}

void CHostWidget::paintEvent(QPaintEvent* event)
{
    WinRecord* record = WinImpl_Find(m_id);
    if (!record) return;
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    std::lock_guard<std::recursive_mutex> surface(WinImpl_SurfaceLock());
    painter.drawImage(event->rect(), record->front, event->rect());
    record->painted |= event->rect();
}

// The window decides: Qt's close becomes the window system's close command.
void CHostWidget::closeEvent(QCloseEvent* event)
{
    event->ignore();
    if (m_id) WinImpl_Queue(m_id, kMsgSysCommand, kScClose, 0);
}

void CHostWidget::OnMouse(QEvent* event)
{
    auto* e = static_cast<QMouseEvent*>(event);
    QPoint global = e->globalPosition().toPoint();
    Cursor_Publish(global.x(), global.y());
    KeyState_Set(kVkLButton, e->buttons() & Qt::LeftButton);
    KeyState_Set(kVkRButton, e->buttons() & Qt::RightButton);
    KeyState_Set(kVkMButton, e->buttons() & Qt::MiddleButton);

    uint32_t message = kMsgMouseMove;
    if (event->type() != QEvent::MouseMove) message = ButtonMessage(event->type(), e->button());
    if (!message) return;
    WindowId target = m_id;
    QPoint local = e->position().toPoint();
    if (WinRecord* record = WinImpl_Find(m_id)) record->mouseInside = rect().contains(local);
    WindowId capture = Win_GetCapture();
    if (capture && capture != m_id) {
        if (WinRecord* record = WinImpl_Find(capture)) {
            target = capture;
            local = record->widget->mapFromGlobal(global);
        }
    }
    WinImpl_Queue(target, message, KeyStateBits(e->buttons(), e->modifiers()), Msg_PackPoint(local.x(), local.y()));
}

void CHostWidget::OnWheel(QEvent* event)
{
    auto* e = static_cast<QWheelEvent*>(event);
    int delta = std::clamp(e->angleDelta().y(), -32768, 32767);
    if (!delta) return;
    QPoint global = e->globalPosition().toPoint();
    uintptr_t wParam = uintptr_t(uint16_t(delta)) << 16 | KeyStateBits(e->buttons(), e->modifiers());
    WinImpl_Queue(m_id, kMsgMouseWheel, wParam, Msg_PackPoint(global.x(), global.y()));
}

void CHostWidget::OnKey(QEvent* event) { WinImpl_QueueKey(m_id, static_cast<QKeyEvent*>(event)); }

void WinImpl_QueueKey(WindowId window, QKeyEvent* e)
{
    QEvent* event = e;
    bool down = event->type() == QEvent::KeyPress;
    // A held key repeats its key-down only.
    if (!down && e->isAutoRepeat()) return;
    uint32_t vk = WinKey_FromQt(e->key(), e->modifiers() & Qt::KeypadModifier);
    // A modifier's own event may or may not carry its bit: what counts is whether it is
    // held after the event.
    bool alt = vk == kVkMenu ? down : (e->modifiers() & Qt::AltModifier) != 0;
    bool control = vk == kVkControl ? down : (e->modifiers() & Qt::ControlModifier) != 0;
    // Alt without Ctrl (which would make it AltGr) makes system keys.
    bool system = !control && (alt || vk == kVkMenu);

    intptr_t lParam = 1;  // repeat count
    if (system && alt) lParam |= kKeyContextAlt;
    if (!down || e->isAutoRepeat()) lParam |= kKeyPreviousDown;
    if (!down) lParam |= kKeyTransitionUp;
    if (vk) {
        KeyState_Set(vk, down);
        uint32_t message = system ? (down ? kMsgSysKeyDown : kMsgSysKeyUp) : (down ? kMsgKeyDown : kMsgKeyUp);
        WinImpl_Queue(window, message, vk, lParam);
    }
    // Delete types no character, whatever Qt's text says.
    if (!down || vk == kVkDelete) return;
    for (QChar c : e->text()) WinImpl_Queue(window, system ? kMsgSysChar : kMsgChar, c.unicode(), lParam);
}

void CHostWidget::OnFocus(QEvent* event)
{
    auto* e = static_cast<QFocusEvent*>(event);
    // A popup menu opening leaves the focus where it is.
    if (e->reason() == Qt::PopupFocusReason) return;
    if (event->type() == QEvent::FocusIn) {
        WinImpl_ChangeFocus(m_id);
        return;
    }
    WinImpl_FocusOut(m_id);
}

void WinImpl_FocusOut(WindowId window)
{
    // Qt names the new focus widget before it tells the old one. A move into a control of
    // ours (or out of one into its host) stays inside the program.
    WindowId to = WinImpl_IdOfWidget(QApplication::focusWidget());
    if (window && Win_GetFocus() == window) WinImpl_ChangeFocus(to);
    // Keys released while another program has the focus are never reported.
    if (!to) ReleaseAllKeys();
}

namespace {

// The edge a resize from the placed rect to now drags: the sides that moved.
uintptr_t SizingEdge(const QRect& from, const QRect& to)
{
    bool left = from.left() != to.left(), right = from.right() != to.right();
    bool top = from.top() != to.top(), bottom = from.bottom() != to.bottom();
    // Both sides of an axis moving is no drag of one edge: the far one counts.
    if (left && right) left = false;
    if (top && bottom) top = false;
    if (top) return left ? kSizingTopLeft : right ? kSizingTopRight : kSizingTop;
    if (bottom) return left ? kSizingBottomLeft : right ? kSizingBottomRight : kSizingBottom;
    return left ? kSizingLeft : kSizingRight;
}

}  // namespace

void CHostWidget::OnResize(QEvent* event)
{
    WinRecord* record = WinImpl_Find(m_id);
    if (!record) return;
    // A size the window system gave (the user dragging an edge) is offered to the window
    // first; the layer's own sizes are already what it wants. The window handle holds the
    // new position as well, which the widget learns only from the move that follows.
    if (event->spontaneous() && windowHandle()) {
        QRect now = windowHandle()->geometry();
        if (now.size() != record->placed.size() && record->placed.isValid()) {
            WinRect outer = WinImpl_OuterOf(*record, now);
            const WinRect offered = outer;
            Win_SendMessage(m_id, kMsgSizing, SizingEdge(record->placed, now), reinterpret_cast<intptr_t>(&outer));
            record = WinImpl_Find(m_id);
            if (!record) return;
            if (std::memcmp(&outer, &offered, sizeof outer) != 0) {
                // The window's own resize to its answer brings the sizes to it.
                WinImpl_Place(*record, WinImpl_ClientOf(*record, outer));
                return;
            }
        }
        record->placed = now;
        WinImpl_NoteNormal(*record, now);
    }
    QSize now = size();
    if (record->front.size() != now && !now.isEmpty()) {
        // A picture presented meanwhile from another thread is copied whole or not at all.
        std::lock_guard<std::recursive_mutex> surface(WinImpl_SurfaceLock());
        QImage front(now, QImage::Format_ARGB32_Premultiplied);
        front.fill(Qt::white);
        QPainter painter(&front);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, record->front);
        painter.end();
        record->front = std::move(front);
    }
    record->invalid = rect();
    WinImpl_NoteScreenRect(*record);
    Win_SendMessage(m_id, kMsgSize, 0, Msg_PackPoint(now.width(), now.height()));
}

void CHostWidget::OnMove(QEvent* event)
{
    WinRecord* record = WinImpl_Find(m_id);
    if (!record) return;
    // A move by the window system; one that comes with a resize is the resize's to take.
    if (event->spontaneous() && windowHandle() && windowHandle()->geometry().size() == record->placed.size()) {
        record->placed = windowHandle()->geometry();
        WinImpl_NoteNormal(*record, record->placed);
    }
    WinImpl_NoteScreenRect(*record);
    Win_SendMessage(m_id, kMsgMove, 0, Msg_PackPoint(geometry().x(), geometry().y()));
}

// Minimising and restoring by the window system reach the window as its commands; the
// layer's own changes (the commands' default handling) do not come back.
void CHostWidget::OnStateChange(QEvent* event)
{
    WinRecord* record = WinImpl_Find(m_id);
    if (!record || record->applyingState) return;
    Qt::WindowStates before = static_cast<QWindowStateChangeEvent*>(event)->oldState();
    Qt::WindowStates now = windowState();
    if (!(before & Qt::WindowMinimized) && (now & Qt::WindowMinimized))
        WinImpl_Queue(m_id, kMsgSysCommand, kScMinimize, 0);
    else if (((before & Qt::WindowMinimized) && !(now & Qt::WindowMinimized)) ||
             ((before & Qt::WindowMaximized) && !(now & (Qt::WindowMaximized | Qt::WindowMinimized)))) {
        // The command tells the window what happened; by the time it is handled the window
        // may be maximised again (out of minimised), which a second restore would undo.
        record->systemRestored = true;
        WinImpl_Queue(m_id, kMsgSysCommand, kScRestore, 0);
    }
}

void CHostWidget::OnEnterLeave(bool enter)
{
    WinRecord* record = WinImpl_Find(m_id);
    if (!record) return;
    record->mouseInside = enter;
    // A window holding the capture hears of the leave when it lets the capture go.
    if (enter || !record->trackLeave || Win_GetCapture() == m_id) return;
    record->trackLeave = false;
    WinImpl_Queue(m_id, kMsgMouseLeave, 0, 0);
}

void CHostWidget::OnDrag(QEvent* event)
{
    WindowId id = m_id;
    WinRecord* record = WinImpl_Find(id);
    WinDropTarget* target = record ? record->dropTarget : nullptr;
    if (event->type() == QEvent::DragLeave) {
        if (target && record->drag) {
            record->drag.reset();
            target->DragLeave();
        }
        return;
    }

    auto* e = static_cast<QDropEvent*>(event);
    if (!target) {
        e->ignore();
        return;
    }
    uint32_t keyState = KeyStateBits(e->buttons(), e->modifiers());
    if (e->modifiers() & Qt::AltModifier) keyState |= kKeyStateAlt;
    QPoint global = mapToGlobal(e->position().toPoint());
    WinPoint point{global.x(), global.y()};

    uint32_t effect = kDropEffectNone;
    if (event->type() == QEvent::DragEnter) {
        // The target may destroy the window: the data stays with this call until then.
        auto data = std::make_unique<WinDragData>(WinDragData{e->mimeData()});
        effect = target->DragEnter(data.get(), keyState, point);
        if (WinRecord* live = WinImpl_Find(id)) live->drag = std::move(data);
        // Accepted whatever the answer, so that the moves that follow reach the target.
        e->accept();
    } else if (!record->drag) {
        e->ignore();
        return;
    } else if (event->type() == QEvent::DragMove) {
        effect = target->DragOver(keyState, point);
    } else {
        // The release is the user's last act: the window takes the focus, so that what the
        // drop opens (a question, a dialog) is in front and answers the keyboard.
        window()->activateWindow();
        std::unique_ptr<WinDragData> data = std::move(record->drag);
        effect = target->Drop(data.get(), keyState, point);
    }

    Qt::DropAction action = effect == kDropEffectMove   ? Qt::MoveAction
                            : effect == kDropEffectCopy ? Qt::CopyAction
                                                        : Qt::IgnoreAction;
    if (action == Qt::IgnoreAction) {
        if (event->type() != QEvent::DragEnter) e->ignore();
        return;
    }
    if (!(e->possibleActions() & action)) action = e->proposedAction();
    e->setDropAction(action);
    e->accept();
}

}  // namespace velmor
