/*
 * Advances the growth step kept in a flags word, leaving the other flags alone, and turns a null
 * allocation into an exception.
 */
#include "foundation/GrowArray.h"

namespace velmor {

uint32_t GrowStep_Next(uint32_t flags)
{
    uint32_t step = flags & kGrowStepMask;
    if (step == 0) step = 1;
    if (!(flags & kGrowFixedStep)) {
        step *= 2;
        // 8192 would spill out of the step mask into the fixed-step bit, so 4096 is followed by
        // 8191.
        if (step > kGrowMaxStep) step = kGrowMaxStep;
    }
    return (flags & ~kGrowStepMask) | step;
}

void* Grow_Allocate(CStringMgr* mgr, size_t bytes)
{
    void* block = mgr->Allocate(bytes);
    if (!block) throw std::bad_alloc();
    return block;
}

}  // namespace velmor
