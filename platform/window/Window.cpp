/*
 * Runs a system of numbered windows and messages on top of Qt widgets. WinSys_Start must come
 * first: it sets up the shared state, in which a table maps ids to records joining a widget with
 * its procedure. Posted messages, timer ticks and display changes go into one queue, from which
 * the WinMsg functions take them and pass them to the procedures, while Win_SendMessage calls a
 * procedure directly. Top-level windows are drawn into an image in their record; these images are
 * listed in a second table under their own lock, so that other threads can present pixels and have
 * the UI thread repaint. WinSys_Stop destroys the windows and then the state.
 */
#include "platform/window/Window.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/draw/DrawDevice.h"
#include "platform/draw/DrawQt.h"
#include "platform/post/EndRequest.h"
#include "platform/window/Display.h"
#include "platform/window/WinDragSource.h"
#include "platform/window/WinControls.h"
#include "platform/window/WinInternal.h"
#include "platform/window/WinMessages.h"
#include "platform/window/WinQt.h"
#include "platform/window/WinStyle.h"

namespace velmor {
namespace {

// The table and the queue are guarded by one lock, which posting threads take. Only the
// UI thread changes the table, so it reads it without the lock.
struct WinSys {
    // Filled when the layer had to create the application itself. With an application already
    // running it stays empty, and stopping the layer leaves that application alone.
    std::unique_ptr<QApplication> ownApp;
    // Kept here because other threads need it to wake the UI thread out of its wait for events.
    QAbstractEventDispatcher* eventDispatcher = nullptr;
    QThread* uiThread = nullptr;
    std::unique_ptr<QObject> screenWatch;  // context of the screen signals
    std::unique_ptr<QObject> presentFlush;  // receives the presenting threads' flush requests
    std::mutex lock;
    std::map<WindowId, std::unique_ptr<WinRecord>> windows;
    std::deque<PostedMessage> queue;
    // Starts at 1, as 0 means no window. Ids count upwards and are not handed out again, so the
    // table's order is the order of creation.
    WindowId nextId = 1;
    WindowId focus = 0;
    WindowId capture = 0;
    WindowId active = 0;
    std::unique_ptr<QMimeData> injectedDrag;
    struct WinClass {
        uint32_t style = 0;
        DrawColour background = kWinNoBackground;
    };
    std::map<std::string, WinClass> classes;
    // Kept beside the queue and not in it, so that messages already waiting are delivered before
    // the quit.
    bool quit = false;
    int quitCode = 0;
    // Loads the font database off the UI thread while the program starts: the first text
    // a window draws would otherwise wait tens of milliseconds for it.
    std::thread fontWarmUp;
};

// The UI thread's receiver of presented-area flushes (below).
std::unique_ptr<QObject> MakePresentFlush();

// Holds null before WinSys_Start and after WinSys_Stop, which is what the null tests throughout
// these functions ask about.
std::unique_ptr<WinSys>& Sys()
{
    // Never destroyed: a layer still up when main returns (an early return) would destroy
    // its application among the statics, after Qt's own are gone. WinSys_Stop ends it.
    static auto* sys = new std::unique_ptr<WinSys>;
    return *sys;
}

// Called by Post_Message, from any thread.
bool QueuePost(const PostedMessage& message, void*)
{
    // Not tested for null: WinSys_Start registers this function after the state is in place, and
    // WinSys_Stop withdraws it before the state goes.
    WinSys* sys = Sys().get();
    {
        std::lock_guard<std::mutex> guard(sys->lock);
        // The test and the push share one hold of the lock. Win_Destroy removes the record and its
        // messages under the same lock, so a post either comes before that and is removed, or
        // comes after it and is refused.
        if (!sys->windows.count(message.window)) return false;
        sys->queue.push_back(message);
    }
    // The UI thread looks at the queue before it waits again; only others must wake it.
    if (QThread::currentThread() != sys->uiThread) sys->eventDispatcher->wakeUp();
    return true;
}

// Called by Post_RequestEnd, from any thread: the UI thread's wait returns to look.
void WakeForEnd()
{
    if (WinSys* sys = Sys().get()) sys->eventDispatcher->wakeUp();
}

// Every window hears of a change of the displays, as a queued message.
void PostDisplayChange()
{
    WinSys* sys = Sys().get();
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!sys || !primary) return;
    // Refreshed before the messages are queued, so that the handlers run with the screen data
    // already up to date.
    WinScreen_Refresh();
    QSize size = primary->geometry().size();
    // The loop runs without the lock because WinImpl_Queue takes it for every message, and a
    // std::mutex cannot be locked twice by one thread.
    for (auto& [id, record] : sys->windows)
        WinImpl_Queue(id, kMsgDisplayChange, uintptr_t(primary->depth()), Msg_PackPoint(size.width(), size.height()));
}

void WatchScreen(QScreen* screen)
{
    // The connections hang on this context object, so deleting it in WinSys_Stop ends them
    // together.
    QObject* context = Sys()->screenWatch.get();
    QObject::connect(screen, &QScreen::geometryChanged, context, [] { PostDisplayChange(); });
    QObject::connect(screen, &QScreen::availableGeometryChanged, context, [] { PostDisplayChange(); });
}

// WinRect's right and bottom lie just outside the area: left 10 and right 30 give a width of 20,
// whereas QRect::right() would then say 29.
QRect ToQRect(const WinRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

}  // namespace

// ---- internal ----

WinRecord* WinImpl_Find(WindowId window)
{
    // Reads the table without the lock, so it belongs on the UI thread. The pointer survives the
    // adding of other windows, since records sit on the heap, but not the window's own
    // destruction: after running a procedure, look the window up again.
    WinSys* sys = Sys().get();
    if (!sys) return nullptr;
    auto it = sys->windows.find(window);
    return it == sys->windows.end() ? nullptr : it->second.get();
}

QWidget* WinQt_Widget(WindowId window) { return WinImpl_Widget(window); }

WindowId WinImpl_IdOfWidget(const QWidget* widget)
{
    // Climbs to the nearest widget that carries a known window's id, so a helper widget inside a
    // control counts as that control. The climb ends at the top-level widget and does not cross
    // into the window it belongs to.
    for (; widget; widget = widget->parentWidget()) {
        bool ok = false;
        WindowId id = WindowId(widget->property("velmorWindow").toULongLong(&ok));
        // The lookup rejects ids whose window has left the table.
        if (ok && id && WinImpl_Find(id)) return id;
        if (widget->isWindow()) break;
    }
    return 0;
}

std::vector<WindowId> WinImpl_Children(WindowId window)
{
    std::vector<WindowId> children;
    WinSys* sys = Sys().get();
    // A zero id has to be refused: top-level windows have parent 0 and would all pass for its
    // children.
    if (!sys || !window) return children;
    // Ids are copied out so that the caller can destroy windows while going through them. The list
    // holds direct children in order of creation.
    for (auto& [id, record] : sys->windows)
        if (record->parent == window) children.push_back(id);
    return children;
}

WindowId Win_GetParent(WindowId window)
{
    WinRecord* record = WinImpl_Find(window);
    return record ? record->parent : 0;
}

int32_t Win_GetDlgCtrlId(WindowId window)
{
    WinRecord* record = WinImpl_Find(window);
    // Top-level windows have no control id and answer 0.
    return record && record->parent ? record->controlId : 0;
}

WindowId Win_GetDlgItem(WindowId parent, int32_t controlId)
{
    // If several children share an id, the one created first is found.
    for (WindowId child : WinImpl_Children(parent))
        if (WinImpl_Find(child)->controlId == controlId) return child;
    return 0;
}

WindowId WinImpl_AddChild(std::unique_ptr<WinControl> control, QWidget* widget, const WinControlParams& params)
{
    WinSys* sys = Sys().get();
    auto record = std::make_unique<WinRecord>();
    record->id = sys->nextId++;
    // The plain pointer is taken before the control moves into the record, which then owns it and
    // deletes it with the window.
    record->procedure = control.get();
    record->control = std::move(control);
    record->widget = widget;
    record->parent = params.parent;
    record->owner = params.parent;
    record->controlId = params.controlId;
    record->style = params.style | kWsChild;
    record->exStyle = params.exStyle;
    widget->setProperty("velmorWindow", QVariant::fromValue<qulonglong>(record->id));
    // Placed before the window enters the table; the control's Fit may change the rectangle asked
    // for.
    WinImpl_Place(*record, ToQRect(params.rect));
    WindowId id = record->id;
    // Needed although the UI thread is the one making the change, because posting threads look
    // into the table under this lock.
    std::lock_guard<std::mutex> guard(sys->lock);
    sys->windows.emplace(id, std::move(record));
    return id;
}

QWidget* WinImpl_Widget(WindowId window)
{
    WinRecord* record = WinImpl_Find(window);
    return record ? record->widget : nullptr;
}

Qt::MouseButtons WinImpl_QtButtons(uint32_t keyState)
{
    Qt::MouseButtons buttons;
    if (keyState & kKeyStateLButton) buttons |= Qt::LeftButton;
    if (keyState & kKeyStateRButton) buttons |= Qt::RightButton;
    if (keyState & kKeyStateMButton) buttons |= Qt::MiddleButton;
    return buttons;
}

Qt::KeyboardModifiers WinImpl_QtModifiers(uint32_t keyState)
{
    Qt::KeyboardModifiers modifiers;
    if (keyState & kKeyStateShift) modifiers |= Qt::ShiftModifier;
    if (keyState & kKeyStateControl) modifiers |= Qt::ControlModifier;
    if (keyState & kKeyStateAlt) modifiers |= Qt::AltModifier;
    return modifiers;
}

uint32_t WinImpl_DropEffect(Qt::DropAction action)
{
    // Other actions, such as making a link, count as no drop at all.
    return action == Qt::MoveAction ? kDropEffectMove : action == Qt::CopyAction ? kDropEffectCopy : kDropEffectNone;
}

void WinImpl_Queue(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    WinSys* sys = Sys().get();
    // Neither checks the window nor wakes the dispatcher. That suits callers on the UI thread,
    // which looks at the queue before it waits.
    std::lock_guard<std::mutex> guard(sys->lock);
    sys->queue.push_back(PostedMessage{window, message, wParam, lParam});
}

void WinImpl_ChangeFocus(WindowId to)
{
    WinSys* sys = Sys().get();
    WindowId from = sys->focus;
    if (from == to) return;
    // Stored before the messages go out, so that a handler asking for the focus already gets the
    // new window.
    sys->focus = to;
    if (from) Win_SendMessage(from, kMsgKillFocus, uintptr_t(to), 0);
    // The old window's handler may have moved the focus on.
    if (to && sys->focus == to) Win_SendMessage(to, kMsgSetFocus, uintptr_t(from), 0);
}

void WinImpl_ChangeActive(WindowId window, bool active)
{
    WinSys* sys = Sys().get();
    if (!sys) return;
    // Qt may tell the window taking the activation before the one losing it; the
    // procedures hear of it in the window system's order.
    if (!active) {
        // A late notice for a window that has already lost the activation is dropped. If B takes
        // over from A, the branch below tells A and then B; when Qt then reports A as inactive,
        // the active window is B and A is not told twice.
        if (sys->active != window) return;
        sys->active = 0;
        Win_SendMessage(window, kMsgNcActivate, 0, 0);
        return;
    }
    WindowId from = sys->active;
    if (from == window) return;
    sys->active = window;
    if (from) Win_SendMessage(from, kMsgNcActivate, 0, 0);
    // The window losing the activation may have passed it on from its handler, in which case this
    // window is not told that it is active.
    if (sys->active == window) Win_SendMessage(window, kMsgNcActivate, 1, 0);
}

WinRect WinImpl_OuterOf(const WinRecord& record, const QRect& g)
{
    // Adds the frame offsets around the client area. With offsets of 4 at the sides, 27 at the top
    // and 4 below, a client of 200 by 100 at (100, 100) gives the outer rectangle 96, 73, 304,
    // 204. Left plus width is used because QRect::right() is one less.
    return WinRect{g.left() - record.frameX, g.top() - record.frameTop, g.left() + g.width() + record.frameX,
                   g.top() + g.height() + record.frameBottom};
}

QRect WinImpl_ClientOf(const WinRecord& record, const WinRect& outer)
{
    // The inverse of WinImpl_OuterOf: 96, 73, 304, 204 gives back 200 by 100 at (100, 100). An
    // outer rectangle smaller than its frame gives an empty client and not a negative one.
    return QRect(outer.left + record.frameX, outer.top + record.frameTop,
                 std::max(outer.right - outer.left - 2 * record.frameX, 0),
                 std::max(outer.bottom - outer.top - record.frameTop - record.frameBottom, 0));
}

namespace {

// A shown child control that hides, moves or goes leaves an area of its window whose
// picture is older than the control: the window repaints it.
void UncoverParent(const WinRecord& record)
{
    // Has to run while the widget is still shown at its old place, because the area is taken from
    // its present position. Top-level windows are left out, having no window of the layer beneath
    // them as parts of it.
    if (record.host || !record.widget->isVisible()) return;
    QWidget* top = record.widget->window();
    const WindowId host = WinImpl_IdOfWidget(top);
    if (!host || host == record.id) return;
    const QRect r(record.widget->mapTo(top, QPoint(0, 0)), record.widget->size());
    const WinRect area{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    Win_Invalidate(host, &area);
}

}  // namespace

void WinImpl_Place(WinRecord& record, const QRect& asked)
{
    // A control may settle on a rectangle other than the one asked for; from here on the fitted
    // one counts.
    const QRect client = record.control ? record.control->Fit(asked) : asked;
    // Comes before setGeometry, while the old area can still be worked out.
    if (record.widget->geometry() != client) UncoverParent(record);
    record.placed = client;
    WinImpl_NoteNormal(record, client);
    record.widget->setGeometry(client);
    if (record.host) WinImpl_NoteScreenRect(record);
}

void WinImpl_ApplyOwner(WinRecord& record)
{
    // The link between owner and owned window sits on native handles. Before this window has one
    // there is nothing to set, and the call has no effect.
    QWindow* handle = record.host ? record.widget->windowHandle() : nullptr;
    if (!handle) return;
    WinRecord* owner = WinImpl_Find(record.owner);
    // An owner that is a child control is replaced by the top-level widget it sits in.
    QWidget* top = owner ? owner->widget->window() : nullptr;
    QWindow* ownerHandle = nullptr;
    if (top && top != record.widget) {
        // A hidden owner gets its native window now, so that the hint can name it.
        if (!top->windowHandle()) top->winId();
        ownerHandle = top->windowHandle();
    }
    if (handle->transientParent() != ownerHandle) handle->setTransientParent(ownerHandle);
}

bool WinImpl_ActivatePopupOf(WindowId window)
{
    WinSys* sys = Sys().get();
    if (!sys || !window) return false;
    // The newest shown, enabled top-level window owned by this one, directly or not: the
    // modal window that disabled it (the last one opened when several are nested).
    auto ownedBy = [&](const WinRecord& r) {
        WindowId owner = r.owner;
        // The limit of 64 steps ends the walk even if the owners form a ring.
        for (int depth = 0; owner && depth < 64; ++depth) {
            if (owner == window) return true;
            const WinRecord* up = WinImpl_Find(owner);
            owner = up ? up->owner : 0;
        }
        return false;
    };
    WinRecord* popup = nullptr;
    // The table runs in order of creation and later matches replace earlier ones, so the newest
    // window is left at the end.
    for (auto& [id, record] : sys->windows)
        if (record->host && record->enabled && record->widget->isVisible() && !(record->exStyle & kWsExNoActivate) &&
            ownedBy(*record))
            popup = record.get();
    if (!popup) return false;
    popup->widget->raise();
    popup->widget->activateWindow();
    return true;
}

void WinImpl_NoteNormal(WinRecord& record, const QRect& client)
{
    // While the window is maximised, minimised or full screen the last ordinary rectangle stays as
    // it was, and Win_GetNormalRect can still report it.
    if (!(record.widget->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)))
        record.normal = client;
}

std::unique_ptr<QMimeData>& WinImpl_InjectedDrag() { return Sys()->injectedDrag; }

// ---- module ----

namespace {

// Qt ends the process when its platform cannot start; a display that is plainly not
// there is told apart first, so that the caller can say so and return.
bool DisplayNamed()
{
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as missing.
        return value && *value;
    };
    const char* env = std::getenv("QT_QPA_PLATFORM");
    std::string platform = env ? env : "";
    if (platform.find(';') != std::string::npos) return true;  // Qt falls back along the list
    // Options follow the platform's name after a colon, so "xcb:opt" is compared as "xcb".
    platform = platform.substr(0, platform.find(':'));
    if (platform.empty()) return set("DISPLAY") || set("WAYLAND_DISPLAY");
    if (platform == "xcb") return set("DISPLAY");
    // A test of the beginning, so that names such as "wayland-egl" match as well.
    if (platform.rfind("wayland", 0) == 0) return set("WAYLAND_DISPLAY");
    // Platforms other than those above are let through without a test, for some, like "offscreen",
    // need no display.
    return true;
}

}  // namespace

bool WinSys_Start()
{
    // Starting twice does no harm, but starts are not counted: a single stop ends the layer.
    if (Sys()) return true;
    auto sys = std::make_unique<WinSys>();
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // An application without widget support cannot carry windows, so the start fails and
        // leaves no state behind.
        if (!qobject_cast<QApplication*>(app)) return false;
    } else {
        if (!DisplayNamed()) return false;
        // These are static because QApplication keeps referring to argc and argv for as long as it
        // lives.
        static int argc = 1;
        static char name[] = "VelmorPC";
        static char* argv[] = {name, nullptr};
        sys->ownApp = std::make_unique<QApplication>(argc, argv);
    }
    sys->uiThread = QCoreApplication::instance()->thread();
    sys->eventDispatcher = QAbstractEventDispatcher::instance(sys->uiThread);
    sys->screenWatch = std::make_unique<QObject>();
    sys->presentFlush = MakePresentFlush();
    QObject* context = sys->screenWatch.get();
    // The state goes in before the steps below, since WatchScreen and the functions registered
    // here reach it through Sys(). The context pointer was taken above because the local owner is
    // empty after this.
    Sys() = std::move(sys);

    for (QScreen* screen : QGuiApplication::screens()) WatchScreen(screen);
    QObject::connect(qApp, &QGuiApplication::screenAdded, context, [](QScreen* screen) {
        WatchScreen(screen);
        PostDisplayChange();
    });
    QObject::connect(qApp, &QGuiApplication::screenRemoved, context, [] { PostDisplayChange(); });
    QObject::connect(qApp, &QGuiApplication::primaryScreenChanged, context, [] { PostDisplayChange(); });
    WinScreen_Refresh();
    // Opened last, with the table, the queue and the dispatcher ready for posts from other
    // threads.
    Post_SetSink(&QueuePost, nullptr);
    Post_SetWaker(&WakeForEnd);
    WinDrag_Connect(true);
    // Once a process: a later start of the layer finds the database loaded, or loads it
    // where text is first drawn.
    static bool fontsWarmed = false;
    if (!fontsWarmed) {
        fontsWarmed = true;
        // A process that exits with the layer still up must not tear Qt's statics down
        // under the thread (it holds the font database's lock for the whole load).
        std::atexit([] {
            // Joins a thread that is still loading. After a regular stop the state is null here
            // and there is nothing left to join.
            if (WinSys* up = Sys().get(); up && up->fontWarmUp.joinable()) up->fontWarmUp.join();
        });
        Sys()->fontWarmUp = std::thread([] {
            (void)QFontDatabase::families();
            (void)QFontMetrics(QFont()).height();
        });
    }
    return true;
}

void WinSys_Stop()
{
    WinSys* sys = Sys().get();
    if (!sys) return;
    // Must come before the state is deleted: destroying a std::thread that is still joinable ends
    // the process.
    if (sys->fontWarmUp.joinable()) sys->fontWarmUp.join();
    // Posting is cut off before the windows are taken down. The loop below reads the first entry
    // afresh each time, because destroying a window takes its children out of the table too.
    Post_SetSink(nullptr, nullptr);
    Post_SetWaker(nullptr);
    WinDrag_Connect(false);
    while (!sys->windows.empty()) Win_Destroy(sys->windows.begin()->first);
    // Win_Destroy leaves widgets to be deleted later. They have to go here, while the application
    // still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    sys->screenWatch.reset();
    sys->presentFlush.reset();
    // Taken out of the state so that the application ends last, on leaving this function, when
    // Sys() is already null and late calls find the layer down.
    std::unique_ptr<QApplication> app = std::move(sys->ownApp);
    Sys().reset();
    WinScreen_Forget();
}

// ---- windows ----

WindowId Win_Create(WinProcedure* procedure, const WinRect& clientRect)
{
    WinSys* sys = Sys().get();
    if (!sys || !procedure) return 0;
    auto record = std::make_unique<WinRecord>();
    record->id = sys->nextId++;
    record->procedure = procedure;
    QRect geometry = ToQRect(clientRect);
    // At least one pixel each way, as a QImage of zero width or height is null and could not be
    // drawn on.
    record->front = QImage(std::max(geometry.width(), 1), std::max(geometry.height(), 1),
                           QImage::Format_ARGB32_Premultiplied);
    record->front.fill(Qt::white);
    record->host = new CHostWidget(record->id);
    record->widget = record->host;
    record->host->setProperty("velmorWindow", QVariant::fromValue<qulonglong>(record->id));
    WinImpl_Place(*record, geometry);
    WindowId id = record->id;
    // The address stays good when the record moves into the table, because just the owning pointer
    // moves.
    WinImpl_PublishSurface(id, &record->front);
    // WinImpl_Place has already tried this, but a rectangle is not recorded before the surface is
    // published, so it is noted again.
    WinImpl_NoteScreenRect(*record);
    std::lock_guard<std::mutex> guard(sys->lock);
    sys->windows.emplace(id, std::move(record));
    return id;
}

bool WinClass_Register(const char* name, uint32_t classStyle, DrawColour background)
{
    WinSys* sys = Sys().get();
    if (!sys || !name || !*name) return false;
    // A name that is already taken keeps its first definition, and the call returns false.
    return sys->classes.emplace(name, WinSys::WinClass{classStyle, background}).second;
}

bool WinClass_Unregister(const char* name)
{
    WinSys* sys = Sys().get();
    return sys && name && sys->classes.erase(name) > 0;
}

bool WinClass_IsRegistered(const char* name)
{
    WinSys* sys = Sys().get();
    return sys && name && sys->classes.count(name) > 0;
}

namespace {

Qt::WindowFlags QtFlags(uint32_t style, uint32_t exStyle, bool closeGreyed, bool owned)
{
    // An owned window is the window system's dialog kind: only that kind carries the
    // transient-for hint that keeps it above its owner.
    Qt::WindowFlags flags = (exStyle & kWsExToolWindow) ? Qt::Tool : owned ? Qt::Dialog : Qt::Window;
    // A frameless popup that never takes the activation (menus, tips) is the window
    // system's tip kind: it shows above the rest without taking the focus.
    if ((exStyle & kWsExNoActivate) && (style & kWsPopup) && !(style & kWsCaption)) flags = Qt::ToolTip;
    // The frame and caption are the window system's to draw; a popup without caption has
    // none, and a captioned popup gets the buttons its style asks for.
    if ((style & kWsPopup) && !(style & kWsCaption)) flags |= Qt::FramelessWindowHint;
    // CustomizeWindowHint drops Qt's default decorations, so the title and each button have to be
    // asked for. A captioned popup with a system menu, a minimise box and a greyed close item gets
    // title, menu and minimise button. A captioned window that is neither popup nor owned skips
    // this block and keeps Qt's defaults.
    if ((style & kWsCaption) && ((style & kWsPopup) || owned)) {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (style & kWsSysMenu) flags |= Qt::WindowSystemMenuHint;
        if ((style & kWsSysMenu) && !closeGreyed) flags |= Qt::WindowCloseButtonHint;
        if (style & kWsMinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
        if (style & kWsMaximizeBox) flags |= Qt::WindowMaximizeButtonHint;
    }
    // An overlapped window that gave up its caption and sizing frame (full screen) has no
    // frame of the window system's either.
    if (!(style & (kWsPopup | kWsChild | kWsCaption | kWsThickFrame))) flags |= Qt::FramelessWindowHint;
    if (exStyle & kWsExTopmost) flags |= Qt::WindowStaysOnTopHint;
    if (exStyle & kWsExNoActivate) flags |= Qt::WindowDoesNotAcceptFocus;
    return flags;
}

// The client offsets within the outer rect that a top-level window's style gives.
void SetFrameOf(WinRecord& record)
{
    if (!record.host) return;
    // A style with the caption bits gives 4 at the sides, 4 + 23 = 27 at the top and 4 below.
    const bool framed = record.style & kWsFramedMask;
    const bool captioned = record.style & kWsCaption;
    record.frameX = framed ? kSmCxFrame : 0;
    record.frameTop = (framed ? kSmCyFrame : 0) + (captioned ? kSmCyCaption : 0);
    record.frameBottom = framed ? kSmCyFrame : 0;
}

void ApplyFlags(WinRecord& record)
{
    if (!record.host) return;  // window flags would make a child a window of its own
    Qt::WindowFlags flags = QtFlags(record.style, record.exStyle, record.closeGreyed, record.owner != 0);
    QWidget* widget = record.widget;
    // Unchanged flags are not set again, so a change of style that does not touch them leaves the
    // native window undisturbed.
    if (widget->windowFlags() == flags) return;
    // A shown window keeps its place: only the window system hears of the new hints.
    if (QWindow* handle = widget->windowHandle()) {
        // setWindowFlags would hide a shown widget. overrideWindowFlags merely records the flags
        // in the widget, and the native handle is told separately.
        widget->overrideWindowFlags(flags);
        handle->setFlags(flags);
    } else {
        widget->setWindowFlags(flags);
    }
}

}  // namespace

WindowId Win_CreateEx(WinProcedure* procedure, const WinCreateParams& params)
{
    WinSys* sys = Sys().get();
    // The class must have been registered, as it supplies the background for the erase step.
    if (!sys || !procedure || !params.className || !sys->classes.count(params.className)) return 0;
    if (params.owner && !WinImpl_Find(params.owner)) return 0;
    bool framed = params.style & kWsFramedMask;
    bool captioned = params.style & kWsCaption;
    // A temporary record holding nothing but the frame offsets, so that the client rectangle can
    // be worked out before the window exists.
    WinRecord shape;
    shape.frameX = framed ? kSmCxFrame : 0;
    shape.frameTop = (framed ? kSmCyFrame : 0) + (captioned ? kSmCyCaption : 0);
    shape.frameBottom = framed ? kSmCyFrame : 0;
    QRect client = WinImpl_ClientOf(shape, params.windowRect);
    WindowId id = Win_Create(procedure, WinRect{client.left(), client.top(), client.left() + client.width(),
                                                client.top() + client.height()});
    WinRecord* record = WinImpl_Find(id);
    if (!record) return 0;
    record->owner = params.owner;
    record->background = sys->classes[params.className].background;
    record->style = params.style;
    record->exStyle = params.exStyle;
    record->frameX = shape.frameX;
    record->frameTop = shape.frameTop;
    record->frameBottom = shape.frameBottom;
    ApplyFlags(*record);
    // Placed a second time because Win_Create did not know the frame offsets. This call records
    // the outer screen rectangle with the frame included.
    WinImpl_Place(*record, client);
    record->widget->setWindowTitle(QString::fromUtf8(params.caption ? params.caption : ""));
    return id;
}

bool Win_GetWindowRect(WindowId window, WinRect& rect)
{
    WinRecord* record = WinImpl_Find(window);
    if (!record) return false;
    QRect g = record->widget->geometry();
    // A child's geometry is relative to its parent widget, so its corner is turned into screen
    // coordinates; a top-level widget's geometry is on the screen already.
    if (!record->host) g.moveTopLeft(record->widget->mapToGlobal(QPoint(0, 0)));
    rect = WinImpl_OuterOf(*record, g);
    return true;
}

bool Win_GetNormalRect(WindowId window, WinRect& rect)
{
    WinRecord* record = WinImpl_Find(window);
    if (!record) return false;
    // Child controls, and windows without a recorded ordinary rectangle, answer with their present
    // one.
    if (!record->host || !record->normal.isValid()) return Win_GetWindowRect(window, rect);
    rect = WinImpl_OuterOf(*record, record->normal);
    return true;
}

bool Win_GetClientRect(WindowId window, WinRect& rect)
{
    WinRecord* record = WinImpl_Find(window);
    if (!record) return false;
    rect = WinRect{0, 0, record->widget->width(), record->widget->height()};
    return true;
}

bool Win_SetWindowRect(WindowId window, const WinRect& rect)
{
    WinRecord* record = WinImpl_Find(window);
    if (!record) return false;
    // Takes the outer rectangle, frame included, whereas Win_Move takes the client area.
    WinImpl_Place(*record, WinImpl_ClientOf(*record, rect));
    return true;
}

WindowId Win_GetOwner(WindowId window)
{
    WinRecord* record = WinImpl_Find(window);
    return record ? record->owner : 0;
}

uint32_t Win_GetStyle(WindowId window)
{
    WinRecord* record = WinImpl_Find(window);
    return record ? record->style : 0;
}

bool Win_SetStyle(WindowId window, uint32_t style)
{
    WinRecord* record = WinImpl_Find(window);
    if (!record) return false;
    const uint32_t frameBits = kWsFramedMask | kWsCaption;
    const bool frameChanged = (record->style & frameBits) != (style & frameBits);
    record->style = style;
    // The offsets change but the client area is not moved, so the outer rectangle grows or shrinks
    // around it.
    if (frameChanged) SetFrameOf(*record);
    ApplyFlags(*record);
    if (record->control) record->control->OnStyleChanged();
    return true;
}

uint32_t Win_GetExStyle(WindowId window)
{
    WinRecord* record = WinImpl_Find(window);
    return record ? record->exStyle : 0;
}

bool Win_SetExStyle(WindowId window, uint32_t exStyle)
{
    WinRecord* record = WinImpl_Find(window);
    if (!record) return false;
    record->exStyle = exStyle;
    ApplyFlags(*record);
    if (record->control) record->control->OnStyleChanged();
    return true;
}

bool Win_SetCaption(WindowId window, const char* caption)
{
    WinRecord* record = WinImpl_Find(window);
    if (!record) return false;
    record->widget->setWindowTitle(QString::fromUtf8(caption ? caption : ""));
    return true;
}

bool Win_Enable(WindowId window, bool enable)
{
    WinRecord* record = WinImpl_Find(window);
    if (!record) return false;
    record->enabled = enable;
    // For a top-level window just the mark in the record changes and its Qt widget stays enabled;
    // a child's widget is disabled in Qt as well.
    if (!record->host) record->widget->setEnabled(enable);
    return true;
}

bool Win_IsEnabled(WindowId window)
{
    WinRecord* record = WinImpl_Find(window);
    return record && record->enabled;
}

bool Win_IsVisible(WindowId window)
{
    WinRecord* record = WinImpl_Find(window);
    return record && record->widget->isVisible();
}

bool Win_IsMinimized(WindowId window)
{
    WinRecord* record = WinImpl_Find(window);
    return record && record->widget->isMinimized();
}

bool Win_IsMaximized(WindowId window)
{
    WinRecord* record = WinImpl_Find(window);
    return record && record->host && (record->widget->windowState() & Qt::WindowMaximized);
}

bool Win_ShowNoActivate(WindowId window)
{
    WinRecord* record = WinImpl_Find(window);
    if (!record) return false;
    // Has to be set before show, which reads it to decide on the activation.
    record->widget->setAttribute(Qt::WA_ShowWithoutActivating);
    record->widget->show();
    return true;
}

bool Win_Raise(WindowId window)
{
    WinRecord* record = WinImpl_Find(window);
    if (!record) return false;
    record->widget->raise();
    return true;
}

bool Win_StackBehind(WindowId window, WindowId after)
{
    WinRecord* record = WinImpl_Find(window);
    WinRecord* front = WinImpl_Find(after);
    if (!record || !front) return false;
    record->widget->stackUnder(front->widget);
    return true;
}

namespace {

void ChangeState(WinRecord& record, Qt::WindowStates states)
{
    if (record.widget->windowState() == states) return;
    // The mark is up just while setWindowState runs, so code called from inside it can tell a
    // change made by the program from one made by the user.
    record.applyingState = true;
    record.widget->setWindowState(states);
    record.applyingState = false;
}

}  // namespace

intptr_t Win_DefWindowProc(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    WinRecord* record = WinImpl_Find(window);
    if (!record) return 0;
    switch (message) {
    // The record is gone after this, so nothing may touch it on the way out.
    case kMsgClose: Win_Destroy(window); return 0;
    case kMsgNcActivate: record->captionActive = wParam != 0; return 1;
    case kMsgEraseBkgnd: {
        // The area to erase is set by Win_BeginPaint for the length of its send; at other times it
        // is empty and 0 is returned with nothing painted.
        if (record->background == kWinNoBackground || record->erasing.isEmpty() || !record->host) return 0;
        QPainter painter(&record->front);
        // The colour replaces the old pixels and is not blended with them.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(record->erasing, QColor(int(record->background & 0xFF), int((record->background >> 8) & 0xFF),
                                                 int((record->background >> 16) & 0xFF)));
        painter.end();
        record->widget->update(record->erasing);
        return 1;
    }
    case kMsgSetText:
        record->widget->setWindowTitle(QString::fromUtf16(lParam ? reinterpret_cast<const char16_t*>(lParam) : u""));
        return 1;
    case kMsgGetTextLength: return record->widget->windowTitle().size();
    case kMsgGetText: {
        QString title = record->widget->windowTitle();
        auto* buffer = reinterpret_cast<char16_t*>(lParam);
        if (!buffer || wParam == 0) return 0;
        // One unit is kept back for the closing zero. A title of 10 units and a buffer of 5 give 4
        // units and the zero, and the answer is 4, the zero not counted.
        qsizetype n = std::min<qsizetype>(title.size(), qsizetype(wParam) - 1);
        std::copy_n(reinterpret_cast<const char16_t*>(title.utf16()), n, buffer);
        buffer[n] = 0;
        return n;
    }
    case kMsgSetIcon: {
        // The big icon is not used: the message answers 0 and leaves the window's icon as it is.
        if (wParam != kIconSmall) return 0;
        const QImage* image = DrawIcon_Image(reinterpret_cast<const DrawIcon*>(lParam));
        record->widget->setWindowIcon(image ? QIcon(QPixmap::fromImage(*image)) : QIcon());
        return 0;
    }
    case kMsgSysCommand:
        // The low four bits are not part of the command, so 0xF063 is handled as kScClose.
        switch (wParam & 0xFFF0) {
        case kScClose:
            // Goes through the window's own procedure, which can ask the user or refuse, and not
            // straight to Win_Destroy.
            if (!record->closeGreyed) Win_SendMessage(window, kMsgClose, 0, 0);
            return 0;
        case kScMinimize: ChangeState(*record, record->widget->windowState() | Qt::WindowMinimized); return 0;
        case kScRestore:
            // The flag holds for one command: it is cleared, and the window's state is left alone
            // that time.
            if (record->systemRestored) record->systemRestored = false;
            else Win_Restore(window);
            return 0;
        default: return 0;
        }
    default: return 0;
    }
}

WindowId Win_GetActive()
{
    WinSys* sys = Sys().get();
    return sys ? sys->active : 0;
}

bool Win_IsCaptionActive(WindowId window)
{
    WinRecord* record = WinImpl_Find(window);
    return record && record->captionActive;
}

bool Win_EnableCloseItem(WindowId window, bool enable)
{
    WinRecord* record = WinImpl_Find(window);
    if (!record) return false;
    record->closeGreyed = !enable;
    ApplyFlags(*record);
    return true;
}

bool Win_Restore(WindowId window)
{
    WinRecord* record = WinImpl_Find(window);
    if (!record) return false;
    // A window maximised and then minimised comes back maximised from the first call, and a second
    // call brings it to its ordinary size.
    Qt::WindowStates states = record->widget->windowState();
    // A minimised window comes back as it was before, maximised or not.
    if (states & Qt::WindowMinimized) states &= ~Qt::WindowMinimized;
    else states &= ~Qt::WindowMaximized;
    ChangeState(*record, states);
    return true;
}

bool Win_SetTimer(WindowId window, uintptr_t id, uint32_t periodMs)
{
    WinRecord* record = WinImpl_Find(window);
    if (!record) return false;
    // Setting a timer id that already runs restarts the same timer with the new period.
    auto& timer = record->timers[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        // The handler keeps the id and looks the window up at each tick, so it holds no pointer to
        // a record.
        QObject::connect(timer.get(), &QTimer::timeout, [window, id] {
            WinRecord* live = WinImpl_Find(window);
            // A tick still waiting in the queue suppresses further ones, so a slow handler does
            // not find a pile of them. WinMsg_Dispatch clears the mark.
            if (!live || live->timerPending[id]) return;
            live->timerPending[id] = true;
            WinImpl_Queue(window, kMsgTimer, id, 0);
        });
    }
    // A period of 0 is raised to 1 ms, since a QTimer with an interval of 0 fires on each pass of
    // the event loop.
    timer->start(int(std::max<uint32_t>(periodMs, 1)));
    return true;
}

bool Win_KillTimer(WindowId window, uintptr_t id)
{
    WinRecord* record = WinImpl_Find(window);
    if (!record || !record->timers.erase(id)) return false;
    record->timerPending.erase(id);
    WinSys* sys = Sys().get();
    std::lock_guard<std::mutex> guard(sys->lock);
    // Takes out a tick that was queued but not yet delivered, so that the handler does not see it
    // after the kill.
    std::erase_if(sys->queue, [&](const PostedMessage& m) {
        return m.window == window && m.message == kMsgTimer && m.wParam == id;
    });
    return true;
}

bool Win_Destroy(WindowId window)
{
    WinSys* sys = Sys().get();
    if (!sys) return false;
    // Children go first, as their parent's part.
    for (WindowId child : WinImpl_Children(window)) Win_Destroy(child);
    // The record moves out of the table and lives until the end of this function. Code called from
    // here on finds the window gone, while its widget and image still exist.
    std::unique_ptr<WinRecord> record;
    {
        std::lock_guard<std::mutex> guard(sys->lock);
        auto it = sys->windows.find(window);
        if (it == sys->windows.end()) return false;
        record = std::move(it->second);
        sys->windows.erase(it);
        std::erase_if(sys->queue, [window](const PostedMessage& m) { return m.window == window; });
    }
    // Focus, capture and activation are simply cleared, and no message is sent about them.
    if (sys->focus == window) sys->focus = 0;
    if (sys->capture == window) sys->capture = 0;
    if (sys->active == window) sys->active = 0;
    record->timers.clear();
    if (record->drag && record->dropTarget) record->dropTarget->DragLeave();
    // The window may be going from inside a handler of its own widget.
    if (record->host) record->host->Detach();
    // Done before the widget is hidden, because a hidden widget leaves no area to uncover.
    UncoverParent(*record);
    // Withdrawn before the record and its image are freed, so a presenting thread cannot write
    // into freed pixels. The call waits for a present under way, as both hold the surface lock.
    WinImpl_PublishSurface(window, nullptr);
    record->widget->setProperty("velmorWindow", QVariant());
    record->widget->hide();
    // Deleted once control is back in the event loop, as one of the widget's own handlers may
    // still be running.
    record->widget->deleteLater();
    return true;
}

namespace {
std::atomic<uint32_t> g_beeps{0};
}  // namespace

void Win_MessageBeep(uint32_t /*iconKind*/)
{
    // The desktop has one alert sound; every kind of message sounds it.
    g_beeps.fetch_add(1);
    // The count above goes up even where there is no application to sound the beep.
    if (qApp) QApplication::beep();
}

uint32_t Win_GetBeepCount() { return g_beeps.load(); }

bool Win_Show(WindowId window, bool show)
{
    WinRecord* record = WinImpl_Find(window);
    if (!record) return false;
    // Before hiding, while the control's area can still be found.
    if (!show) UncoverParent(*record);
    record->widget->setVisible(show);
    return true;
}

bool Win_ShowMaximized(WindowId window)
{
    WinRecord* record = WinImpl_Find(window);
    if (!record) return false;
    // The state is set before the window is shown, so it appears maximised at once.
    ChangeState(*record, (record->widget->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    record->widget->setVisible(true);
    return true;
}

bool Win_SetMaximized(WindowId window, bool maximized)
{
    WinRecord* record = WinImpl_Find(window);
    if (!record || !record->host) return false;
    // Both bits are cleared first, so a minimised window also comes out of that state, whichever
    // way it is set.
    const Qt::WindowStates states = record->widget->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    ChangeState(*record, maximized ? states | Qt::WindowMaximized : states);
    return true;
}

bool Win_Move(WindowId window, const WinRect& clientRect)
{
    WinRecord* record = WinImpl_Find(window);
    if (!record) return false;
    WinImpl_Place(*record, ToQRect(clientRect));
    return true;
}

bool Win_ClientToScreen(WindowId window, WinPoint& point)
{
    WinRecord* record = WinImpl_Find(window);
    if (!record) return false;
    QPoint p = record->widget->mapToGlobal(QPoint(point.x, point.y));
    point = WinPoint{p.x(), p.y()};
    return true;
}

bool Win_ScreenToClient(WindowId window, WinPoint& point)
{
    WinRecord* record = WinImpl_Find(window);
    if (!record) return false;
    QPoint p = record->widget->mapFromGlobal(QPoint(point.x, point.y));
    point = WinPoint{p.x(), p.y()};
    return true;
}

// ---- messages ----

intptr_t Win_SendMessage(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    WinRecord* record = WinImpl_Find(window);
    // Runs the procedure at once, before returning. The procedure may destroy the window, so
    // callers look it up again afterwards. An unknown window answers 0.
    return record ? record->procedure->WindowProc(window, message, wParam, lParam) : 0;
}

WinProcedure* Win_SetProcedure(WindowId window, WinProcedure* procedure)
{
    WinRecord* record = WinImpl_Find(window);
    if (!record || !procedure) return nullptr;
    WinProcedure* old = record->procedure;
    record->procedure = procedure;
    // The old procedure is returned so that the new one can pass messages on to it or be taken out
    // again.
    return old;
}

bool WinMsg_Peek(PostedMessage& message, bool remove)
{
    WinSys* sys = Sys().get();
    if (!sys) return false;
    // Qt's events run first, since their handlers are what fill the queue with input and timer
    // messages.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Widgets of destroyed windows go once no handler of theirs runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    {
        std::lock_guard<std::mutex> guard(sys->lock);
        if (!sys->queue.empty()) {
            message = sys->queue.front();
            if (remove) sys->queue.pop_front();
            return true;
        }
    }
    // Paint messages are not queued but made up here once the queue is empty, so painting waits
    // for everything else. The same one comes back, whatever remove says, until the window's
    // invalid area is cleared.
    for (auto& [id, record] : sys->windows) {
        if (!record->host || record->invalid.isEmpty() || !record->widget->isVisible()) continue;
        message = PostedMessage{id, kMsgPaint, 0, 0};
        return true;
    }
    return false;
}

bool WinMsg_PeekFor(WindowId window, PostedMessage& message, bool remove)
{
    WinSys* sys = Sys().get();
    if (!sys || !window) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::lock_guard<std::mutex> guard(sys->lock);
    for (auto it = sys->queue.begin(); it != sys->queue.end(); ++it) {
        WindowId target = it->window;
        if (target != window) {
            // Messages for direct children count as the window's own. The rest keep their places
            // in the queue.
            const WinRecord* record = WinImpl_Find(target);
            if (!record || record->parent != window) continue;
        }
        message = *it;
        if (remove) sys->queue.erase(it);
        return true;
    }
    const WinRecord* record = WinImpl_Find(window);
    if (!record || !record->host || record->invalid.isEmpty() || !record->widget->isVisible()) return false;
    message = PostedMessage{window, kMsgPaint, 0, 0};
    return true;
}

int WinMsg_Get(PostedMessage& message)
{
    WinSys* sys = Sys().get();
    if (!sys) return -1;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(sys->lock);
            if (sys->quit && sys->queue.empty()) {
                // Cleared on delivery, so one request ends one message loop and a loop outside it
                // goes on. The order matters too: a quit is reported when the queue has run empty.
                sys->quit = false;
                message = PostedMessage{0, kMsgQuit, uintptr_t(sys->quitCode), 0};
                return 0;
            }
        }
        if (WinMsg_Peek(message, true)) return 1;
        {
            std::lock_guard<std::mutex> guard(sys->lock);
            // The quit may have been requested while the peek ran Qt's events; waiting now could
            // last for ever, so the loop goes round to report it.
            if (sys->quit) continue;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

bool WinMsg_Wait()
{
    WinSys* sys = Sys().get();
    if (!sys) return true;  // the get reports it
    auto waiting = [sys] {
        std::lock_guard<std::mutex> guard(sys->lock);
        return sys->quit || !sys->queue.empty();
    };
    if (waiting()) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // False means that Qt woke up without leaving a message or a quit. Invalid areas are not
    // counted here; the peek functions find those.
    return waiting();
}

void WinMsg_PostQuit(int exitCode)
{
    WinSys* sys = Sys().get();
    if (!sys) return;
    {
        std::lock_guard<std::mutex> guard(sys->lock);
        sys->quit = true;
        sys->quitCode = exitCode;
    }
    // Ends a wait under way in WinMsg_Get or WinMsg_Wait, which would otherwise not notice the
    // request.
    sys->eventDispatcher->wakeUp();
}

intptr_t WinMsg_Dispatch(const PostedMessage& message)
{
    // Cleared before the handler runs, so the timer can queue its next tick even while the handler
    // runs a message loop of its own.
    if (message.message == kMsgTimer)
        if (WinRecord* record = WinImpl_Find(message.window)) record->timerPending[message.wParam] = false;
    intptr_t result = Win_SendMessage(message.window, message.message, message.wParam, message.lParam);
    // A handler that does not call Win_BeginPaint leaves the area invalid, and the peek would
    // return the same paint message without end. The window is looked up again because the handler
    // may have destroyed it.
    if (message.message == kMsgPaint)
        if (WinRecord* record = WinImpl_Find(message.window)) record->invalid = QRect();
    return result;
}

// ---- painting ----

bool Win_BeginPaint(WindowId window, WinRect& rect)
{
    WinRecord* record = WinImpl_Find(window);
    if (!record || record->invalid.isEmpty()) return false;
    const QRect r = record->invalid;
    // QRect's right and bottom are the last pixels inside, WinRect's the first outside, hence the
    // 1 added.
    rect = WinRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    record->invalid = QRect();
    // The erase step: what the window leaves unpainted shows its class background, not
    // the picture the area had before.
    record->erasing = r & QRect(QPoint(0, 0), record->front.size());
    Win_SendMessage(window, kMsgEraseBkgnd, 0, 0);
    // The erase handler may have destroyed the window, so the earlier pointer is not used again.
    if (WinRecord* live = WinImpl_Find(window)) live->erasing = QRect();
    return true;
}

bool Win_Invalidate(WindowId window, const WinRect* rect)
{
    WinRecord* record = WinImpl_Find(window);
    if (!record) return false;
    const QRect all = record->widget->rect();
    // The two-point form of QRect includes its second corner, hence the 1 taken off. The result is
    // clipped to the widget, and a null rectangle stands for the whole of it.
    const QRect add = rect ? QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1)) & all : all;
    // One bounding rectangle is kept: 0, 0, 10, 10 and 50, 50, 60, 60 together make 0, 0, 60, 60,
    // the space between included.
    record->invalid = record->invalid.isEmpty() ? add : record->invalid.united(add);
    return true;
}

DrawDevice* Win_BeginDraw(WindowId window)
{
    WinRecord* record = WinImpl_Find(window);
    if (!record || !record->host) return nullptr;
    // The lock stays held after this function returns a device, and Win_EndDraw releases it. Each
    // successful call needs its end on the same thread, and presenting threads wait in between.
    WinImpl_SurfaceLock().lock();
    DrawDevice* device = DrawDev_CreateForImage(&record->front);
    if (!device) WinImpl_SurfaceLock().unlock();
    return device;
}

void Win_EndDraw(WindowId window, DrawDevice* device, const WinRect* drawn)
{
    // No device means that Win_BeginDraw has already given the lock back, so there is nothing to
    // unlock.
    if (!device) return;
    // The device goes while the lock is still held, because it draws on the image the lock
    // protects.
    DrawDev_Delete(device);
    WinImpl_SurfaceLock().unlock();
    WinRecord* record = WinImpl_Find(window);
    if (!record) return;
    // Null repaints the whole widget, while an empty rectangle repaints nothing.
    if (!drawn) record->widget->update();
    else if (drawn->right > drawn->left && drawn->bottom > drawn->top) record->widget->update(ToQRect(*drawn));
}

namespace {

// What presenting threads need to know of the windows, guarded by the surface lock. It is kept
// apart from the window table, which they must not read.
struct PresentTargets {
    std::map<WindowId, QImage*> surfaces;
    std::map<WindowId, WinRect> screenRects;  // outer rects, as last placed or moved
    std::map<WindowId, QRect> pending;  // presented, repaint queued and not yet run
};

PresentTargets& Targets()
{
    // Never destroyed: windows still standing at exit are destroyed after the statics.
    static PresentTargets* targets = new PresentTargets;
    return *targets;
}

// UI thread: repaints what was presented since the last call.
void FlushPresented()
{
    // Copied out and cleared under the lock, then repainted after it is released. An area
    // presented meanwhile finds no pending entry and queues a new request.
    std::vector<std::pair<WindowId, QRect>> areas;
    {
        std::lock_guard<std::recursive_mutex> guard(WinImpl_SurfaceLock());
        areas.assign(Targets().pending.begin(), Targets().pending.end());
        Targets().pending.clear();
    }
    for (const auto& [window, area] : areas)
        if (WinRecord* record = WinImpl_Find(window)) record->widget->update(area);
}

// Flushes on the UI thread when a presenting thread asks. The request is a bare event whose
// content nobody reads (Qt frees it), and what to flush is read under the surface lock: a
// queued functor would hand our captures over through Qt's own locks, unseen by the race
// check.
class CPresentFlush final : public QObject {
protected:
    void customEvent(QEvent*) override { FlushPresented(); }
};

std::unique_ptr<QObject> MakePresentFlush() { return std::make_unique<CPresentFlush>(); }

}  // namespace

std::recursive_mutex& WinImpl_SurfaceLock()
{
    // Recursive, because a thread that is drawing may come back to functions that take the lock,
    // such as Win_Present.
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

void WinImpl_PublishSurface(WindowId window, QImage* surface)
{
    std::lock_guard<std::recursive_mutex> guard(WinImpl_SurfaceLock());
    if (surface) {
        Targets().surfaces[window] = surface;
    } else {
        // Pending area and screen rectangle go together with the surface, so nothing is left
        // behind for an id that has ended.
        Targets().surfaces.erase(window);
        Targets().pending.erase(window);
        Targets().screenRects.erase(window);
    }
}

void WinImpl_NoteScreenRect(const WinRecord& record)
{
    const WinRect outer = WinImpl_OuterOf(record, record.widget->geometry());
    std::lock_guard<std::recursive_mutex> guard(WinImpl_SurfaceLock());
    // Ignored for windows without a published surface, such as child controls.
    if (Targets().surfaces.count(record.id)) Targets().screenRects[record.id] = outer;
}

bool Win_GetSurfaceScreenRect(WindowId window, WinRect& rect)
{
    // Answers from the noted rectangles and touches no widget, so threads other than the UI thread
    // can ask.
    std::lock_guard<std::recursive_mutex> guard(WinImpl_SurfaceLock());
    auto it = Targets().screenRects.find(window);
    if (it == Targets().screenRects.end()) return false;
    rect = it->second;
    return true;
}

bool Win_Present(WindowId window, const WinRect& rect, const uint8_t* pixels, int32_t pitch)
{
    bool queue = false;
    QRect area;
    {
        std::lock_guard<std::recursive_mutex> guard(WinImpl_SurfaceLock());
        auto it = Targets().surfaces.find(window);
        if (it == Targets().surfaces.end()) return false;
        QImage& surface = *it->second;
        const QRect asked = ToQRect(rect);
        // Clipped to the surface; a rectangle wholly outside it fails without queuing a repaint.
        area = asked & surface.rect();
        if (area.isEmpty()) return false;
        const int32_t bytes = area.width() * 4;
        for (int32_t y = area.top(); y <= area.bottom(); ++y) {
            auto* to = reinterpret_cast<uint32_t*>(surface.scanLine(y)) + area.left();
            if (!pixels) {
                // Null pixels paint the area opaque black.
                std::fill(to, to + area.width(), 0xFF000000u);
                continue;
            }
            // Skips the clipped part of the source. If the rectangle starts at (-10, -5) and the
            // pitch is 400, the first row copied is row 5 and starts 10 pixels in: 5 * 400 + 10 *
            // 4 = 2040 bytes.
            const uint8_t* from = pixels + ptrdiff_t(y - asked.top()) * pitch + ptrdiff_t(area.left() - asked.left()) * 4;
            std::memcpy(to, from, size_t(bytes));
            // The surface is premultiplied: the unused byte becomes opaque.
            for (int32_t x = 0; x < area.width(); ++x) to[x] |= 0xFF000000u;
        }
        // The first present since the last flush adds the entry and asks for a repaint. Later ones
        // just enlarge the area, so fast presenting does not flood the event queue.
        auto [pending, added] = Targets().pending.try_emplace(window, area);
        if (!added) pending->second |= area;
        queue = added;
    }
    // Posted after the surface lock is released, so Qt's own locks are not taken inside it.
    if (queue) {
        WinSys* sys = Sys().get();
        if (sys && sys->presentFlush) QCoreApplication::postEvent(sys->presentFlush.get(), new QEvent(QEvent::User));
    }
    return true;
}

uint32_t Win_GetPixel(WindowId window, int32_t x, int32_t y)
{
    WinRecord* record = WinImpl_Find(window);
    // Child controls and points outside the image answer 0.
    if (!record || !record->front.valid(x, y)) return 0;
    return record->front.pixel(x, y);
}

// ---- focus, capture, cursor ----

bool Win_SetFocus(WindowId window)
{
    WinRecord* record = WinImpl_Find(window);
    if (!record) return false;
    WinImpl_ChangeFocus(window);
    // The layer's focus moves even to a hidden window. Qt's focus follows just for a visible one,
    // whose top-level window is activated first if need be.
    if (record->widget->isVisible()) {
        if (!record->widget->isActiveWindow()) record->widget->window()->activateWindow();
        record->widget->setFocus(Qt::OtherFocusReason);
    }
    return true;
}

WindowId Win_GetFocus()
{
    WinSys* sys = Sys().get();
    return sys ? sys->focus : 0;
}

bool Win_SetCapture(WindowId window)
{
    if (!WinImpl_Find(window)) return false;
    Sys()->capture = window;
    return true;
}

void Win_ReleaseCapture()
{
    WinSys* sys = Sys().get();
    if (!sys) return;
    WindowId released = sys->capture;
    sys->capture = 0;
    WinRecord* record = WinImpl_Find(released);
    // While a window holds the capture, its leave notice is put off. If the mouse is already
    // outside when the capture ends, the notice is sent now, and the request is used up by it.
    if (!record || !record->trackLeave || record->mouseInside) return;
    record->trackLeave = false;
    WinImpl_Queue(released, kMsgMouseLeave, 0, 0);
}

WindowId Win_GetCapture()
{
    WinSys* sys = Sys().get();
    return sys ? sys->capture : 0;
}

bool Win_TrackMouseLeave(WindowId window)
{
    WinRecord* record = WinImpl_Find(window);
    if (!record) return false;
    // The mouse may have gone while the move that asks was waiting in the queue.
    if (record->mouseInside || Sys()->capture == window) record->trackLeave = true;
    else WinImpl_Queue(window, kMsgMouseLeave, 0, 0);
    return true;
}

bool Win_SetCursor(WindowId window, const DrawCursor* cursor)
{
    WinRecord* record = WinImpl_Find(window);
    if (!record) return false;
    record->widget->setCursor(DrawCursor_ToQt(cursor));
    // The pointer itself is stored and handed back by Win_GetCursor, so the cursor must live as
    // long as the window uses it.
    record->cursor = cursor;
    return true;
}

const DrawCursor* Win_GetCursor(WindowId window)
{
    WinRecord* record = WinImpl_Find(window);
    return record ? record->cursor : nullptr;
}

const DrawCursor* Win_SetAppCursor(const DrawCursor* cursor)
{
    static const DrawCursor* shown = nullptr;
    const DrawCursor* previous = shown;
    if (!Sys()) return previous;
    shown = cursor;
    if (!cursor) {
        while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
    } else if (QGuiApplication::overrideCursor()) {
        // Replaces the top of Qt's stack of override cursors instead of pushing another, so
        // repeated calls do not make it grow.
        QGuiApplication::changeOverrideCursor(DrawCursor_ToQt(cursor));
    } else {
        QGuiApplication::setOverrideCursor(DrawCursor_ToQt(cursor));
    }
    return previous;
}

bool Win_SetCursorPos(int32_t x, int32_t y)
{
    QCursor::setPos(x, y);
    // A window system that does not let programs move the pointer leaves it where it was;
    // a scaled screen may round the new place by a pixel.
    const QPoint now = QCursor::pos();
    // One pixel off still counts as success, two do not. The subtraction is done in 64 bits so
    // that extreme coordinates cannot overflow, and the position is published just when the
    // pointer has really moved there.
    if (std::abs(int64_t(now.x()) - x) > 1 || std::abs(int64_t(now.y()) - y) > 1) return false;
    Cursor_Publish(x, y);
    return true;
}

void Win_ShowCursor(bool show)
{
    static bool hidden = false;
    // A plain flag and not a count: hiding twice pushes one blank cursor, and a single show takes
    // it off again.
    if (!Sys() || show == !hidden) return;
    hidden = !show;
    if (hidden) QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    else QGuiApplication::restoreOverrideCursor();
}

WindowId Win_FromPoint(int32_t x, int32_t y)
{
    // Looking up widgets needs a widget application, and this may be called without one.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return 0;
    // WinImpl_IdOfWidget stops at the top-level widget, so this loop climbs on. A Qt dialog over a
    // window of the layer thus answers with that window if it is the dialog's parent.
    for (const QWidget* widget = QApplication::widgetAt(x, y); widget; widget = widget->parentWidget())
        if (WindowId id = WinImpl_IdOfWidget(widget)) return id;
    return 0;
}

}  // namespace velmor
