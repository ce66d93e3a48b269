// CPromptPane: the help-prompt pane of the main frame, which shows the prompt of the
// object under the mouse. Graphic objects and windows register their prompt ids with it.
#pragma once

#include <cstdint>

namespace velmor {

class CGrob;

class CPromptPane {
public:
    // Registers the object under the id, or changes the id it is registered under.
    static void SetWndPrompt(const CGrob* grob, int32_t promptId);
    // Explains the highlighted menu command (its prompt id), or clears it with 0.
    static void SetMenuPrompt(int32_t promptId);
    // Removes the object's registration, if any.
    static void RemoveWnd(const CGrob* grob);
};

// Connects the pane and the prompt store to the graphic objects (at application start).
void PromptPane_ConnectGrobs();

}  // namespace velmor
