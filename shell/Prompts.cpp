#include "shell/Prompts.h"

namespace velmor {

// The store is filled by the prompts module of the start-up chain; until that module
// runs, every prompt is empty.
CStr Prompts_GetTooltip(int32_t)
{
    return CStr();
}

}  // namespace velmor
