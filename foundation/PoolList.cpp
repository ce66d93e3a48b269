/*
 * Advances the list's change stamp and maps addresses into copied blocks.
 */
#include "foundation/PoolList.h"

namespace velmor {

uint32_t PoolList_BumpStamp(uint32_t flags)
{
    uint32_t stamp = ((flags & kPoolStampMask) >> kPoolStampShift) + 1;
    // The mask drops the carry: 0xFFFF wraps to 0 and bit 30 is kept.
    return (flags & ~kPoolStampMask) | ((stamp << kPoolStampShift) & kPoolStampMask);
}

uintptr_t PoolList_Rebase(const CGrowArray<CPoolAddrRange>& ranges, uintptr_t p)
{
    for (const CPoolAddrRange& range : ranges)
        if (p >= range.start && p < range.end) return range.clone + (p - range.start);
    return p;
}

}  // namespace velmor
