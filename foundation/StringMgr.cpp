/*
 * Supplies the heap-backed default string manager and the shared empty block that a manager hands
 * out for empty strings. The block is made once, on first request, and each request adds a
 * reference to the one the manager holds.
 */
#include "foundation/StringMgr.h"

#include <new>

#include "foundation/Exceptions.h"

namespace velmor {

CStringMgr::~CStringMgr() = default;

void CStringMgr::FreeNil()
{
    // The empty block holds the manager's own reference, so no string ever frees it.
    if (m_nil) Free(m_nil);
    // Makes a second call harmless.
    m_nil = nullptr;
}

CStrData* CStringMgr::GetNil()
{
    // If the allocation throws, the once flag stays unset and the next request tries again.
    std::call_once(m_nilOnce, [this] {
        void* block = Allocate(StrData_Bytes(0));
        if (!block) throw CExcptMemory(kStrOutOfMemory);
        auto* nil = static_cast<CStrData*>(block);
        nil->length = 0;
        nil->capacity = 0;
        nil->refs = 1;
        nil->reserved = 0;
        nil->mgr = this;
        nil->Chars()[0] = 0;
        m_nil = nil;
    });
    // Threads share this count, so it is atomic; call_once has already published the block, so
    // relaxed order is enough.
    __atomic_add_fetch(&m_nil->refs, 1, __ATOMIC_RELAXED);
    return m_nil;
}

namespace {

class CDefaultStringMgr final : public CStringMgr {
public:
    ~CDefaultStringMgr() override { FreeNil(); }
    void* Allocate(size_t bytes) override
    {
        // The nothrow form lets failure surface as CExcptMemory with the string error code.
        void* block = new (std::nothrow) char[bytes];
        if (!block) throw CExcptMemory(kStrOutOfMemory);
        return block;
    }
    void Free(void* block) override { delete[] static_cast<char*>(block); }
};

}  // namespace

CStringMgr* StringMgr_GetDefault()
{
    static CDefaultStringMgr mgr;
    return &mgr;
}

CStrData* StringMgr_GetNil(CStringMgr* mgr)
{
    return (mgr ? mgr : StringMgr_GetDefault())->GetNil();
}

}  // namespace velmor
