// The allocator interface of strings and containers, and the header of a string's
// data block. Document trees supply their own manager (their pool); everything else
// uses the process-wide default manager over the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace velmor {

class CStringMgr;

// Header of a string data block; capacity + 1 code units follow it.
struct CStrData {
    int32_t length;    // code units of the text, without the terminator
    int32_t capacity;  // code units the block holds without the terminator
    int32_t refs;      // atomic reference count; negative: never shared
    int32_t reserved;
    CStringMgr* mgr;   // the manager that allocated the block and frees it

    char16_t* Chars() { return reinterpret_cast<char16_t*>(this + 1); }
    const char16_t* Chars() const { return reinterpret_cast<const char16_t*>(this + 1); }
};
static_assert(sizeof(CStrData) % 8 == 0);

// The value of the CExcptMemory (Exceptions.h) that string operations throw when their
// manager has no block for them, whether it returned null or is the default one.
inline constexpr int32_t kStrOutOfMemory = static_cast<int32_t>(0x8007000E);

// Bytes a block of the given capacity takes from its manager.
constexpr size_t StrData_Bytes(int32_t capacity) { return sizeof(CStrData) + (size_t(capacity) + 1) * 2; }

class CStringMgr {
public:
    CStringMgr() = default;
    CStringMgr(const CStringMgr&) = delete;
    CStringMgr& operator=(const CStringMgr&) = delete;
    virtual ~CStringMgr();

    // A block of at least bytes bytes, or null when the manager is exhausted.
    virtual void* Allocate(size_t bytes) = 0;
    virtual void Free(void* block) = 0;

    // The manager's shared empty block with one more reference; made on first request.
    CStrData* GetNil();

protected:
    // Returns the empty block to the manager. Each manager's destructor calls it while
    // its Free still works (a base destructor can no longer reach the derived Free).
    void FreeNil();

private:
    std::once_flag m_nilOnce;
    CStrData* m_nil = nullptr;
};

// The process-wide manager over the run-time heap. Its Allocate never returns null:
// an exhausted heap throws CExcptMemory (a std::bad_alloc).
CStringMgr* StringMgr_GetDefault();

// The empty block of a manager (the default one when null), with one more reference.
CStrData* StringMgr_GetNil(CStringMgr* mgr = nullptr);

}  // namespace velmor
