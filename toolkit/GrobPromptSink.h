// Where graphic objects register their help prompts and read tooltip texts. The shell's
// prompt pane and prompt store connect themselves here when the application starts;
// until then registrations are skipped and tooltips are empty, as they are whenever
// there is no application object.
#pragma once

#include <cstdint>

#include "foundation/Str.h"

namespace velmor {

class CGrob;

struct GrobPromptSink {
    void (*setWndPrompt)(const CGrob* grob, int32_t promptId);
    void (*removeWnd)(const CGrob* grob);
    CStr (*getTooltip)(int32_t promptId);  // empty outside the store's ids
    void (*setMenuPrompt)(int32_t promptId);  // the highlighted menu command's, or 0
};

// Connects the sink (null disconnects). The sink must outlive every graphic object.
void Grob_SetPromptSink(const GrobPromptSink* sink);
const GrobPromptSink* Grob_GetPromptSink();

}  // namespace velmor
