/*
 * Feeds made-up input to the layer's windows through the same Qt handlers that real input reaches.
 * Mouse, wheel, key, drag and close events are sent synchronously, so their handlers have run when
 * the call returns. Activating, minimizing and resizing go through the widget's QWindow instead
 * and fail while it has none. A true result means that the event or request went out, not that the
 * window accepted it. The steps of a drag share one data slot, so Enter has to come first.
 */
#include "platform/window/WinInject.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWindow>

#include "platform/window/WinInternal.h"
#include "platform/window/WinMessages.h"

namespace velmor {
namespace {

// Meaningful only after the event was sent: the handlers leave their answer in it, and an ignored
// event counts as no effect whatever its action.
uint32_t EffectOf(const QDropEvent& event)
{
    return event.isAccepted() ? WinImpl_DropEffect(event.dropAction()) : kDropEffectNone;
}

}  // namespace

bool WinInject_Mouse(WindowId window, WinMouseAction action, WinMouseButton button, int32_t x, int32_t y,
                     uint32_t keyState)
{
    QWidget* widget = WinImpl_Widget(window);
    if (!widget) return false;
    QEvent::Type type = action == WinMouseAction::Press         ? QEvent::MouseButtonPress
                        : action == WinMouseAction::Release     ? QEvent::MouseButtonRelease
                        : action == WinMouseAction::DoubleClick ? QEvent::MouseButtonDblClick
                                                                : QEvent::MouseMove;
    // The button that changed, apart from the held ones in keyState. Qt counts a pressed button
    // among those held during its press and no longer at its release; nothing adjusts that here,
    // so keyState has to say it.
    Qt::MouseButton qtButton = button == WinMouseButton::Left    ? Qt::LeftButton
                               : button == WinMouseButton::Right  ? Qt::RightButton
                               : button == WinMouseButton::Middle ? Qt::MiddleButton
                                                                  : Qt::NoButton;
    QPointF local(x, y);
    QMouseEvent event(type, local, widget->mapToGlobal(local), qtButton, WinImpl_QtButtons(keyState),
                      WinImpl_QtModifiers(keyState));
    QCoreApplication::sendEvent(widget, &event);
    return true;
}

bool WinInject_Wheel(WindowId window, int32_t x, int32_t y, int32_t delta, uint32_t keyState)
{
    QWidget* widget = WinImpl_Widget(window);
    if (!widget) return false;
    QPointF local(x, y);
    // The delta goes in as the vertical angle, in Qt's eighths of a degree: 120 is 15 degrees, one
    // notch of a common wheel. The pixel delta stays empty.
    QWheelEvent event(local, widget->mapToGlobal(local), QPoint(), QPoint(0, delta),
                      WinImpl_QtButtons(keyState), WinImpl_QtModifiers(keyState), Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &event);
    return true;
}

bool WinInject_Leave(WindowId window)
{
    QWidget* widget = WinImpl_Widget(window);
    if (!widget) return false;
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &event);
    return true;
}

bool WinInject_Key(WindowId window, uint32_t virtualKey, bool down, uint32_t modifiers, std::string_view text,
                   bool autoRepeat)
{
    QWidget* widget = WinImpl_Widget(window);
    int qtKey;
    bool keypad;
    // WinKey_ToQt fills qtKey and keypad, which are read only after it succeeds; a key without a
    // Qt counterpart sends nothing.
    if (!widget || !WinKey_ToQt(virtualKey, qtKey, keypad)) return false;
    Qt::KeyboardModifiers qtModifiers = WinImpl_QtModifiers(modifiers);
    if (keypad) qtModifiers |= Qt::KeypadModifier;
    QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, qtModifiers,
                    QString::fromUtf8(text.data(), qsizetype(text.size())), autoRepeat);
    QCoreApplication::sendEvent(widget, &event);
    return true;
}

uint32_t WinInject_Drag(WindowId window, WinDragAction action, int32_t x, int32_t y, uint32_t keyState,
                        std::string_view mimeType, std::string_view bytes)
{
    QWidget* widget = WinImpl_Widget(window);
    if (!widget) return kDropEffectNone;
    // A reference to the shared slot, so that what Enter stores is there for the later calls and a
    // reset here ends the drag for them too.
    std::unique_ptr<QMimeData>& data = WinImpl_InjectedDrag();
    if (action != WinDragAction::Enter && !data) return kDropEffectNone;
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    const QPoint point(x, y);
    switch (action) {
    case WinDragAction::Enter: {
        data = std::make_unique<QMimeData>();
        data->setData(QString::fromUtf8(mimeType.data(), qsizetype(mimeType.size())),
                      QByteArray(bytes.data(), qsizetype(bytes.size())));
        QDragEnterEvent enter(point, actions, data.get(), WinImpl_QtButtons(keyState),
                              WinImpl_QtModifiers(keyState));
        QCoreApplication::sendEvent(widget, &enter);
        // A refused enter gets no move. An accepted one is followed by a move at the same point,
        // and the effect returned is the move's answer.
        if (!enter.isAccepted()) return kDropEffectNone;
        [[fallthrough]];
    }
    case WinDragAction::Move: {
        QDragMoveEvent move(point, actions, data.get(), WinImpl_QtButtons(keyState),
                            WinImpl_QtModifiers(keyState));
        QCoreApplication::sendEvent(widget, &move);
        return EffectOf(move);
    }
    case WinDragAction::Leave: {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(widget, &leave);
        data.reset();
        return kDropEffectNone;
    }
    case WinDragAction::Drop: {
        QDropEvent drop(QPointF(point), actions, data.get(), WinImpl_QtButtons(keyState),
                        WinImpl_QtModifiers(keyState));
        QCoreApplication::sendEvent(widget, &drop);
        // Freed only after the send, since the event merely points to the data; the effect is read
        // from the event's own action.
        data.reset();
        return EffectOf(drop);
    }
    }
    return kDropEffectNone;
}

bool WinInject_Close(WindowId window)
{
    QWidget* widget = WinImpl_Widget(window);
    if (!widget) return false;
    // Only the event is sent, without QWidget::close(), so hiding or destroying the window is left
    // to its handler.
    QCloseEvent event;
    QCoreApplication::sendEvent(widget, &event);
    return true;
}

bool WinInject_Activate(WindowId window)
{
    if (!window) {
        // What the window system's report of a foreign active window comes down to.
        QApplication::setActiveWindow(nullptr);
        return true;
    }
    QWidget* widget = WinImpl_Widget(window);
    if (!widget || !widget->windowHandle()) return false;
    // Only a request: the window system may grant it later or not at all, so the window need not
    // be active on return.
    widget->windowHandle()->requestActivate();
    return true;
}

bool WinInject_Minimize(WindowId window, bool minimize)
{
    QWidget* widget = WinImpl_Widget(window);
    if (!widget || !widget->windowHandle()) return false;
    // Only the minimized bit changes, so a maximized window (2) becomes 3 when minimized and is
    // maximized again (2) when restored.
    Qt::WindowStates states = widget->windowHandle()->windowStates();
    widget->windowHandle()->setWindowStates(minimize ? states | Qt::WindowMinimized : states & ~Qt::WindowMinimized);
    return true;
}

bool WinInject_Resize(WindowId window, const WinRect& outer)
{
    WinRecord* record = WinImpl_Find(window);
    if (!record || !record->widget->windowHandle()) return false;
    // Through the window itself, as the window system reports a drag, not through the widget.
    record->widget->windowHandle()->setGeometry(WinImpl_ClientOf(*record, outer));
    return true;
}

bool WinInject_GetIconSize(WindowId window, int32_t& width, int32_t& height)
{
    QWidget* widget = WinImpl_Widget(window);
    if (!widget || widget->windowIcon().isNull()) return false;
    QList<QSize> sizes = widget->windowIcon().availableSizes();
    // An icon can be non-null and still list no sizes. Otherwise the first listed size is
    // reported, which need not be the largest; on failure width and height stay untouched.
    if (sizes.isEmpty()) return false;
    width = sizes.front().width();
    height = sizes.front().height();
    return true;
}

bool WinInject_TakePainted(WindowId window, WinRect& rect)
{
    WinRecord* record = WinImpl_Find(window);
    if (!record || record->painted.isEmpty()) return false;
    const QRect& r = record->painted;
    // QRect's right() and bottom() are the last pixels inside, while WinRect ends one past them:
    // left 10 and width 5 give right() 14, stored as 15. The copy comes before the reset below
    // because r refers to the record's own rectangle.
    rect = WinRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    record->painted = QRect();
    return true;
}

}  // namespace velmor
