// The screens as the window system reports them (name, maker and model, geometry and work
// area, primary flag), and the primary screen's metrics. The program's display list is
// built over this query one layer up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/Window.h"

namespace velmor {

struct WinScreenInfo {
    std::u16string name;   // the output's name ("HDMI-1")
    std::u16string maker;
    std::u16string model;
    WinRect geometry;      // the whole screen in desktop coordinates
    WinRect workArea;      // without panels and docks
    bool primary = false;
};

// The screens, the primary first. Empty without a window system. Any thread: a list is
// taken on the UI thread at each screen change and kept.
std::vector<WinScreenInfo> WinScreen_Query();
// Replaces the window system's list by a fixed one (tests); null returns to the system's.
void WinScreen_SetList(const std::vector<WinScreenInfo>* list);
// Grows by one at each change of what WinScreen_Query answers (a screen added, removed or
// resized, the window system started or stopped, a list set), so that a reader knows when
// its copy went stale.
uint32_t WinScreen_Generation();

// What drawing at the primary screen's scale needs: logical dots per inch, the physical
// size in millimetres and the size in pixels. UI thread.
struct ScreenMetrics {
    int32_t dpiX = 96, dpiY = 96;
    int32_t widthMm = 0, heightMm = 0;
    int32_t widthPx = 0, heightPx = 0;
};
// False (and the defaults above) when there is no screen.
bool Display_GetPrimaryMetrics(ScreenMetrics& metrics);

}  // namespace velmor
