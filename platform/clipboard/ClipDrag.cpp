#include "platform/clipboard/ClipDrag.h"

namespace velmor {
namespace {

struct Runner {
    ClipDragRunner run = nullptr;
    void* context = nullptr;
};

// Set and read on the UI thread only.
Runner& TheRunner()
{
    static Runner runner;
    return runner;
}

}  // namespace

void ClipDrag_SetRunner(ClipDragRunner runner, void* context) { TheRunner() = Runner{runner, context}; }

bool ClipDrag_Run(std::span<const ClipFormatData> formats, uint32_t& effect)
{
    effect = 0;
    const Runner runner = TheRunner();
    return runner.run && runner.run(formats, effect, runner.context);
}

}  // namespace velmor
