// CRefObject: the base of objects that several owners or threads hold at once. The
// count starts at 1 for the creator; the last Release hands the object to
// OnFinalRelease, which deletes it or (in pools) takes it back.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>

namespace velmor {

class CRefObject {
public:
    CRefObject() = default;
    // A copy is a new object: it has its own single owner, whatever the source's count.
    CRefObject(const CRefObject&) : m_refs(1) {}
    CRefObject& operator=(const CRefObject&) { return *this; }
    virtual ~CRefObject();

    // Both may be called from any thread. Each returns the count after its change.
    int32_t AddRef() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    int32_t Release();

    int32_t GetRefCount() const { return m_refs.load(std::memory_order_acquire); }

protected:
    // Called once when the count reaches 0. Nonzero: delete the object now. An
    // override that recycles the object returns 0 and leaves it alive with count 0;
    // whoever hands it out again takes it with AddRef.
    virtual int OnFinalRelease() { return 1; }

private:
    std::atomic<int32_t> m_refs{1};
};

// Releases the object a pointer variable holds and nulls the variable; nothing for null.
template <std::derived_from<CRefObject> T>
void RefPtr_Release(T*& object)
{
    if (!object) return;
    T* held = object;
    object = nullptr;
    held->Release();
}

// Releases the object but leaves the caller's variable as it was; returns the count
// left (0 for null).
inline int32_t RefPtr_ReleaseKeep(CRefObject* object) { return object ? object->Release() : 0; }

}  // namespace velmor
