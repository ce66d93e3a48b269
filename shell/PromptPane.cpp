#include "shell/PromptPane.h"

#include "shell/Prompts.h"
#include "toolkit/GrobPromptSink.h"

namespace velmor {

// The pane is reached through the application object's main frame. No application
// object exists yet, so both calls are skipped, as they are whenever there is none.

void CPromptPane::SetWndPrompt(const CGrob*, int32_t) {}

void CPromptPane::RemoveWnd(const CGrob*) {}

void CPromptPane::SetMenuPrompt(int32_t) {}

void PromptPane_ConnectGrobs()
{
    static const GrobPromptSink sink{&CPromptPane::SetWndPrompt, &CPromptPane::RemoveWnd, &Prompts_GetTooltip,
                                      &CPromptPane::SetMenuPrompt};
    Grob_SetPromptSink(&sink);
}

}  // namespace velmor
