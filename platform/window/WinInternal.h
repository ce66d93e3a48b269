// The window layer as its implementation sees it: the record of each window, the widget
// that forwards Qt's events into the layer, and the key translation. Qt inside.
#pragma once

#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/window/WinDragDrop.h"
#include "platform/window/Window.h"

namespace velmor {

struct WinDragData {
    const QMimeData* mime;
};

class CHostWidget;

// The procedure of a native child control, owned by its record.
class WinControl : public WinProcedure {
public:
    virtual ~WinControl() = default;
    // The record's style changed.
    virtual void OnStyleChanged() {}
    // The geometry the control takes when asked for this one (parent's client coordinates).
    virtual QRect Fit(const QRect& asked) { return asked; }
};

struct WinRecord {
    WindowId id = 0;
    WinProcedure* procedure = nullptr;
    QWidget* widget = nullptr;     // deleted later by Qt, once no handler of it runs
    CHostWidget* host = nullptr;   // the widget of a top-level window; null for a child
    WindowId parent = 0;           // of a child
    int32_t controlId = 0;         // of a child
    std::unique_ptr<WinControl> control;  // a child's procedure
    QImage front;                   // what the window shows
    QRect invalid;                  // bounding rect of the invalid area
    QRect erasing;                  // the area Win_BeginPaint erases, while it does
    DrawColour background = kWinNoBackground;  // of the window's class
    QRect painted;                  // what the widget repainted, for synthetic-input checks
    bool mouseInside = false;  // the mouse was last seen over the window
    bool trackLeave = false;
    WinDropTarget* dropTarget = nullptr;
    std::unique_ptr<WinDragData> drag;  // the drag over the window
    WindowId owner = 0;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    bool enabled = true;
    int32_t frameX = 0;  // client offset within the outer rect
    int32_t frameTop = 0;
    int32_t frameBottom = 0;
    QRect placed;              // the client geometry the layer set or accepted last
    QRect normal;              // the client geometry while neither maximised nor minimised
    bool captionActive = false;
    bool closeGreyed = false;
    bool applyingState = false;  // the layer changes the window state itself
    bool systemRestored = false;  // the window system restored the window: its queued restore is done
    const DrawCursor* cursor = nullptr;  // as last set, for read-back
    std::map<uintptr_t, std::unique_ptr<QTimer>> timers;
    std::map<uintptr_t, bool> timerPending;
};

// The top-level widget of one window. It never draws content of its own: it shows the
// window's image and turns each event into the layer's message.
class CHostWidget final : public QWidget {
public:
    explicit CHostWidget(WindowId id);
    // The window is gone: events from now on are dropped.
    void Detach() { m_id = 0; }
    WindowId GetId() const { return m_id; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OnMouse(QEvent* event);
    void OnWheel(QEvent* event);
    void OnKey(QEvent* event);
    void OnFocus(QEvent* event);
    void OnResize(QEvent* event);
    void OnMove(QEvent* event);
    void OnStateChange(QEvent* event);
    void OnEnterLeave(bool enter);
    void OnDrag(QEvent* event);

    WindowId m_id;
};

// The window of a widget of the layer (a host widget, a control or a part of one); 0 for
// any other widget.
WindowId WinImpl_IdOfWidget(const QWidget* widget);
// Queues the key messages of a key event for the window, as the host widget does.
void WinImpl_QueueKey(WindowId window, QKeyEvent* event);
// The window lost Qt's focus: the layer's focus moves to the widget of ours taking it;
// with none, every key counts as released.
void WinImpl_FocusOut(WindowId window);
struct WinControlParams;
// Enters a control's record: its procedure, its widget (already a child of the parent's)
// and its place. The new window's id.
WindowId WinImpl_AddChild(std::unique_ptr<WinControl> control, QWidget* widget, const WinControlParams& params);
// Children of the window, in creation order.
std::vector<WindowId> WinImpl_Children(WindowId window);

// UI thread: the record of a live window, or null.
WinRecord* WinImpl_Find(WindowId window);
// Appends to the queue (any thread holds no lock of the layer's users while calling).
void WinImpl_Queue(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Moves the layer's focus, sending kMsgKillFocus and kMsgSetFocus.
void WinImpl_ChangeFocus(WindowId to);
// The window system (de)activated the window: kMsgNcActivate in the order of the layer.
void WinImpl_ChangeActive(WindowId window, bool active);
// Sets the widget's client geometry and records it as the layer's own.
void WinImpl_Place(WinRecord& record, const QRect& client);
// Keeps the client geometry as the normal one when the window is in its normal state.
void WinImpl_NoteNormal(WinRecord& record, const QRect& client);
// The outer rect around a client geometry, and the client geometry inside an outer rect.
WinRect WinImpl_OuterOf(const WinRecord& record, const QRect& client);
QRect WinImpl_ClientOf(const WinRecord& record, const WinRect& outer);
// Tells the window manager of the owner (transient-for) of a top-level window about to show.
void WinImpl_ApplyOwner(WinRecord& record);
// A click on, or the activation of, a window disabled by a modal window of its own goes to
// that window: it is raised and activated. False when the window owns no such window.
bool WinImpl_ActivatePopupOf(WindowId window);
// Guards every window's surface (QImage) against Win_Present from other threads: taken by
// whatever replaces or paints from a surface, and from Win_BeginDraw to Win_EndDraw.
std::recursive_mutex& WinImpl_SurfaceLock();
// Makes a top-level window's surface known to Win_Present, or forgets it (null).
void WinImpl_PublishSurface(WindowId window, QImage* surface);
// Keeps a published window's outer rect for Win_GetSurfaceScreenRect (UI thread).
void WinImpl_NoteScreenRect(const WinRecord& record);
// Reads the screens anew (UI thread), and forgets them when the layer stops.
void WinScreen_Refresh();
void WinScreen_Forget();
// The data of a drag that WinInject_Drag plays; lives from its enter to its end.
std::unique_ptr<QMimeData>& WinImpl_InjectedDrag();

// The widget of a live window, or null.
QWidget* WinImpl_Widget(WindowId window);
// Qt's buttons and modifiers of a key state (kKeyState* bits).
Qt::MouseButtons WinImpl_QtButtons(uint32_t keyState);
Qt::KeyboardModifiers WinImpl_QtModifiers(uint32_t keyState);
// The drop effect of the action a drop target chose.
uint32_t WinImpl_DropEffect(Qt::DropAction action);

// Virtual-key code of a Qt key (0 for keys the program has no code for), and back.
uint32_t WinKey_FromQt(int qtKey, bool keypad);
bool WinKey_ToQt(uint32_t virtualKey, int& qtKey, bool& keypad);

}  // namespace velmor
