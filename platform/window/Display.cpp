#include "platform/window/Display.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "platform/window/WinInternal.h"

namespace velmor {
namespace {

struct DisplayList {
    std::mutex lock;
    std::vector<WinRect> rects;  // the primary display first
};

DisplayList& List()
{
    static DisplayList list;
    return list;
}

constexpr WinRect kNoDisplay{-1, -1, -1, -1};

WinRect FromQRect(const QRect& r) { return WinRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

int64_t OverlapArea(const WinRect& a, const WinRect& b)
{
    int64_t w = int64_t(std::min(a.right, b.right)) - std::max(a.left, b.left);
    int64_t h = int64_t(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

void Display_Enumerate()
{
    std::vector<WinRect> rects;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QScreen* primary = QGuiApplication::primaryScreen();
        if (primary) rects.push_back(FromQRect(primary->availableGeometry()));
        for (QScreen* screen : QGuiApplication::screens())
            if (screen != primary) rects.push_back(FromQRect(screen->availableGeometry()));
    }
    DisplayList& list = List();
    std::lock_guard<std::mutex> guard(list.lock);
    list.rects = std::move(rects);
}

void Display_Clear()
{
    DisplayList& list = List();
    std::lock_guard<std::mutex> guard(list.lock);
    list.rects.clear();
}

WinRect Display_GetBestRect(const WinRect& rect)
{
    DisplayList& list = List();
    std::lock_guard<std::mutex> guard(list.lock);
    WinRect best = kNoDisplay;
    int64_t bestArea = 0;
    for (const WinRect& display : list.rects) {
        int64_t area = OverlapArea(display, rect);
        if (area > bestArea) {
            bestArea = area;
            best = display;
        }
    }
    return best;
}

WinRect Display_GetPrimaryRect()
{
    DisplayList& list = List();
    std::lock_guard<std::mutex> guard(list.lock);
    return list.rects.empty() ? kNoDisplay : list.rects.front();
}

bool Display_GetPrimaryMetrics(ScreenMetrics& metrics)
{
    metrics = ScreenMetrics();
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return false;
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
