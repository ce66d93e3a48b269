/*
 * Keeps a cached list of the desktop's screens and answers lookups by index, name, rectangle and
 * window from it. Lookups reach the list through Current under DisplayLock, which rebuilds it when
 * the generation of the screens has moved on. An index is just a position in the present list, so
 * one kept across a screen change may mean another display or none. Results are copied out, and so
 * stay valid after the lock is released.
 */
#include "engine/display/Display.h"

#include <algorithm>
#include <vector>

#include "platform/window/Display.h"

namespace velmor {
namespace {

// Its right edge equals its left, so it counts as empty: Display_FindByRect gives -1 for it.
constexpr WinRect kNoRect{-1, -1, -1, -1};

struct DisplayList {
    std::vector<DisplayInfo> displays;
    uint32_t generation = 0;  // of the screens the list was built from; 0 before the first build
};

DisplayList& List()
{
    // Never destroyed: its texts would outlive the string manager at exit.
    static DisplayList* list = new DisplayList;
    return *list;
}

CStr FromU16(const std::u16string& text) { return CStr(text.c_str(), int(text.size())); }

// Both sides must be positive before they are multiplied, as two negative ones would give a
// positive area for rects that lie apart on both axes. The 64-bit type keeps differences and
// product from overflowing.
int64_t OverlapArea(const WinRect& a, const WinRect& b)
{
    const int64_t w = int64_t(std::min(a.right, b.right)) - std::max(a.left, b.left);
    const int64_t h = int64_t(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

// The list, rebuilt first when the screens changed since it was built. Lock held.
const std::vector<DisplayInfo>& Current()
{
    // The returned reference is good only while the lock is held, since a rebuild clears the
    // vector behind it.
    DisplayList& list = List();
    if (list.generation != WinScreen_Generation()) Display_Enumerate();
    return list.displays;
}

const DisplayInfo* At(int32_t index)
{
    const std::vector<DisplayInfo>& displays = Current();
    return index >= 0 && size_t(index) < displays.size() ? &displays[size_t(index)] : nullptr;
}

int32_t FindByRectLocked(const WinRect& rect)
{
    if (rect.right <= rect.left || rect.bottom <= rect.top) return -1;
    const std::vector<DisplayInfo>& displays = Current();
    int32_t best = -1;
    int64_t bestArea = 0;
    for (size_t i = 0; i < displays.size(); ++i) {
        const int64_t area = OverlapArea(displays[i].rect, rect);
        // Strictly greater, so the first display wins a tie and one without overlap is never
        // chosen. A window from x 1800 to 2200 over screens 0 to 1920 and 1920 to 3840 covers 120
        // and 280 columns, so the second wins.
        if (area > bestArea) {
            bestArea = area;
            best = int32_t(i);
        }
    }
    return best;
}

}  // namespace

CCritSection& DisplayLock()
{
    // Built on the first call, so the lock is ready whatever the order of start-up.
    static CCritSection lock;
    return lock;
}

bool Display_Init()
{
    CCritLock lock(DisplayLock());
    return Display_Enumerate();
}

bool Display_Enumerate()
{
    DisplayList& list = List();
    // The generation first: a change while the screens are read makes the next reader
    // build again.
    list.generation = WinScreen_Generation();
    list.displays.clear();
    for (const WinScreenInfo& screen : WinScreen_Query()) {
        DisplayInfo info;
        info.deviceName = FromU16(screen.name);
        std::u16string maker = screen.maker;
        // The space is added only between two texts. Maker "M" and model "X1" on "DP-1" give "M X1
        // (DP-1)"; a model alone gives "X1 (DP-1)".
        if (!maker.empty() && !screen.model.empty()) maker += u' ';
        maker += screen.model;
        info.deviceString = maker.empty() ? CStr(u"Display") : FromU16(maker);
        info.displayName.Format(u"%s (%s)", info.deviceString.GetString(), info.deviceName.GetString());
        info.primary = screen.primary ? 1 : 0;
        info.rect = screen.geometry;
        info.workArea = screen.workArea;
        list.displays.push_back(std::move(info));
    }
    return !list.displays.empty();
}

int32_t Display_GetCount()
{
    CCritLock lock(DisplayLock());
    return int32_t(Current().size());
}

int32_t Display_IsPrimary(int32_t index)
{
    CCritLock lock(DisplayLock());
    const DisplayInfo* info = At(index);
    return info ? info->primary : 0;
}

CStr Display_GetName(int32_t index)
{
    CCritLock lock(DisplayLock());
    const DisplayInfo* info = At(index);
    return info ? info->displayName : CStr();
}

CStr Display_GetDeviceName(int32_t index)
{
    CCritLock lock(DisplayLock());
    const DisplayInfo* info = At(index);
    return info ? info->deviceName : CStr();
}

CStr Display_GetDeviceString(int32_t index)
{
    CCritLock lock(DisplayLock());
    const DisplayInfo* info = At(index);
    return info ? info->deviceString : CStr();
}

bool Display_GetRect(int32_t index, WinRect& rect)
{
    CCritLock lock(DisplayLock());
    const DisplayInfo* info = At(index);
    // The rect is written on failure too, so the caller's old value does not survive.
    rect = info ? info->rect : kNoRect;
    return info != nullptr;
}

int32_t Display_FindByName(const CStr& name)
{
    if (name.IsEmpty()) return -1;
    CCritLock lock(DisplayLock());
    const std::vector<DisplayInfo>& displays = Current();
    for (size_t i = 0; i < displays.size(); ++i)
        if (displays[i].displayName.CompareNoCase(name) == 0) return int32_t(i);
    return -1;
}

int32_t Display_FindByRect(const WinRect& rect)
{
    CCritLock lock(DisplayLock());
    return FindByRectLocked(rect);
}

int32_t Display_FindNearest(const WinRect& rect)
{
    CCritLock lock(DisplayLock());
    const int32_t found = FindByRectLocked(rect);
    if (found >= 0) return found;
    const std::vector<DisplayInfo>& displays = Current();
    int32_t best = -1;
    int64_t bestDistance = 0;
    for (size_t i = 0; i < displays.size(); ++i) {
        const WinRect& d = displays[i].rect;
        // The gap between the rects along each axis (0 where they overlap on it).
        const int64_t dx = std::max<int64_t>({0, int64_t(d.left) - rect.right, int64_t(rect.left) - d.right});
        const int64_t dy = std::max<int64_t>({0, int64_t(d.top) - rect.bottom, int64_t(rect.top) - d.bottom});
        // The squared distance ranks the same as the real one and needs no root. For a screen of
        // 0, 0, 1920, 1080 and a rect starting at 2000, 1100 the gaps are 80 and 20, giving 6800.
        const int64_t distance = dx * dx + dy * dy;
        // The test for a negative best accepts the first display at any distance; after that only
        // a nearer one replaces it.
        if (best < 0 || distance < bestDistance) {
            best = int32_t(i);
            bestDistance = distance;
        }
    }
    return best;
}

int32_t Display_FindByWindow(WindowId window)
{
    WinRect rect;
    // The window is read before DisplayLock is taken, so the lock is not held during that call.
    if (!Win_GetSurfaceScreenRect(window, rect)) return -1;
    return Display_FindByRect(rect);
}

WinRect Display_GetBestRect(const WinRect& rect)
{
    CCritLock lock(DisplayLock());
    const int32_t index = FindByRectLocked(rect);
    return index >= 0 ? Current()[size_t(index)].workArea : kNoRect;
}

WinRect Display_GetPrimaryRect()
{
    CCritLock lock(DisplayLock());
    for (const DisplayInfo& info : Current())
        if (info.primary) return info.workArea;
    return kNoRect;
}

}  // namespace velmor
