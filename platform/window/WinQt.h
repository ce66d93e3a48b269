// The Qt widget behind a window of the layer, for Qt dialogs that must sit over it.
#pragma once

#include "platform/window/Window.h"

class QWidget;

namespace velmor {

// Null for an unknown window. UI thread.
QWidget* WinQt_Widget(WindowId window);

}  // namespace velmor
