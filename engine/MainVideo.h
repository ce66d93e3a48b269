// The main video view and the showing of its pane belong to the main frame, above the
// engine: the frame connects these hooks at start (tests connect their own view). Until
// then players have no main view and show nothing.
#pragma once

namespace velmor {

class CVideoView;

struct MainVideoHooks {
    CVideoView* (*getView)() = nullptr;
    // Shows the "Video Output" pane when it is hidden.
    void (*showPane)() = nullptr;
};

void MainVideo_SetHooks(const MainVideoHooks& hooks);
// The main video view, or null while nothing is connected.
CVideoView* MainVideo_GetView();
void MainVideo_ShowPane();

}  // namespace velmor
