#include "foundation/RefObject.h"

#include <cassert>

namespace velmor {

CRefObject::~CRefObject() = default;

int32_t CRefObject::Release()
{
    int32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left > 0) return left;
    if (left < 0) {
        // Released once more than it was held: undo the step and leave the object to
        // whoever finalised it, rather than finalise (or free) it a second time.
        assert(!"CRefObject released below zero");
        m_refs.store(0, std::memory_order_release);
        return 0;
    }
    if (OnFinalRelease()) delete this;
    return 0;
}

}  // namespace velmor
