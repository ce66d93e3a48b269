/*
 * Keeps a copy of the window system's screen list behind a lock, so that threads other than the UI
 * thread can read it without touching Qt. Refreshing and forgetting change the system list, while
 * a fixed list, when set, hides it from queries without stopping its updates. Each change also
 * moves a generation counter. The primary screen's metrics bypass this store and are read from Qt
 * directly.
 */
#include "platform/window/Display.h"

#include <QGuiApplication>
#include <QScreen>

#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>

#include "platform/window/WinInternal.h"

namespace velmor {
namespace {

struct ScreenList {
    std::mutex lock;
    std::vector<WinScreenInfo> system;               // as last read on the UI thread
    std::optional<std::vector<WinScreenInfo>> fixed;  // a test's
    std::atomic<uint32_t> generation{1};
};

ScreenList& Screens()
{
    static ScreenList list;
    return list;
}

// Computes exclusive right and bottom edges, because QRect::right() is left + width - 1: a screen
// at 0 with width 1920 ends at 1920 here, not 1919.
WinRect FromQRect(const QRect& r) { return WinRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

WinScreenInfo Describe(QScreen* screen, bool primary)
{
    WinScreenInfo info;
    info.name = screen->name().toStdU16String();
    info.maker = screen->manufacturer().toStdU16String();
    info.model = screen->model().toStdU16String();
    info.geometry = FromQRect(screen->geometry());
    info.workArea = FromQRect(screen->availableGeometry());
    info.primary = primary;
    return info;
}

}  // namespace

void WinScreen_Refresh()
{
    std::vector<WinScreenInfo> screens;
    // Without an application object, or with one that has no GUI, the list becomes empty.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QScreen* primary = QGuiApplication::primaryScreen();
        if (primary) screens.push_back(Describe(primary, true));
        for (QScreen* screen : QGuiApplication::screens())
            if (screen != primary) screens.push_back(Describe(screen, false));
    }
    ScreenList& list = Screens();
    std::lock_guard<std::mutex> guard(list.lock);
    list.system = std::move(screens);
    // Raised under the lock after the list is replaced. A reader that takes the generation first
    // and queries afterwards gets a list at least that new; in the other order it could mark an
    // old copy as current.
    list.generation.fetch_add(1);
}

void WinScreen_Forget()
{
    ScreenList& list = Screens();
    std::lock_guard<std::mutex> guard(list.lock);
    list.system.clear();
    list.generation.fetch_add(1);
}

std::vector<WinScreenInfo> WinScreen_Query()
{
    ScreenList& list = Screens();
    std::lock_guard<std::mutex> guard(list.lock);
    // The copy is made while the lock is held, so the caller's list is unaffected by later
    // changes.
    return list.fixed ? *list.fixed : list.system;
}

void WinScreen_SetList(const std::vector<WinScreenInfo>* screens)
{
    ScreenList& list = Screens();
    std::lock_guard<std::mutex> guard(list.lock);
    if (screens)
        list.fixed = *screens;
    else
        list.fixed.reset();
    list.generation.fetch_add(1);
}

uint32_t WinScreen_Generation() { return Screens().generation.load(); }

bool Display_GetPrimaryMetrics(ScreenMetrics& metrics)
{
    // Resets first, so that the early returns leave the defaults and no values from an earlier
    // call.
    metrics = ScreenMetrics();
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return false;
    // Rounded to whole dots and kept at 1 or more, so a caller may divide by it.
    metrics.dpiX = std::max(1, int32_t(std::lround(primary->logicalDotsPerInchX())));
    metrics.dpiY = std::max(1, int32_t(std::lround(primary->logicalDotsPerInchY())));
    const QSizeF mm = primary->physicalSize();
    metrics.widthMm = int32_t(std::lround(mm.width()));
    metrics.heightMm = int32_t(std::lround(mm.height()));
    const QRect pixels = primary->geometry();
    metrics.widthPx = pixels.width();
    metrics.heightPx = pixels.height();
    return true;
}

}  // namespace velmor
