// The Qt GUI application that fonts and text need. The program's window layer makes its
// own application before anything is drawn; a process without one (a test, a command-
// line tool) starts one here, on Qt's offscreen platform unless QT_QPA_PLATFORM names
// another.
#pragma once

namespace velmor {

// True when a GUI application runs afterwards; false when a non-GUI one already runs.
// Call on the thread that is to own the application.
bool DrawSys_Start();
// Ends the application DrawSys_Start made; nothing otherwise.
void DrawSys_Stop();

}  // namespace velmor
