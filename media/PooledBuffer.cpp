#include "media/PooledBuffer.h"

namespace velmor {

// ReturnToPool lives with the free lists, in MemMgr.cpp.

CPooledBuffer::~CPooledBuffer() = default;

int CPooledBuffer::OnFinalRelease()
{
    ReturnToPool();
    return 0;
}

}  // namespace velmor
