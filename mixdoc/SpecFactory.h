// SpecObject_New: the one way document objects are made. The object goes into a block
// of its future parent's pool, with its kind in the block header, or onto the heap when
// the parent has no pool (or there is no parent). Each kind's factory calls it.
#pragma once

#include <concepts>
#include <new>
#include <utility>

#include "mixdoc/SpecObject.h"
#include "mixdoc/SpecPool.h"

namespace velmor {

// The constructor of T takes the parent first, then args. The new object has one
// reference; null when memory runs out. A constructor that throws leaves nothing
// allocated.
template <class T, class... A>
T* SpecObject_New(CSpecObject* parent, A&&... args)
{
    static_assert(std::derived_from<T, CSpecObject>);
    static_assert(alignof(T) <= 16, "pool blocks align objects to 16 bytes");
    CSpecPool* pool = parent ? parent->GetPool() : nullptr;
    if (!pool) {
        try {
            return new T(parent, std::forward<A>(args)...);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    void* block = pool->Alloc(sizeof(T));
    if (!block) return nullptr;
    T* object;
    try {
        object = ::new (block) T(parent, std::forward<A>(args)...);
    } catch (const std::bad_alloc&) {
        pool->Free(block);
        return nullptr;
    } catch (...) {
        pool->Free(block);
        throw;
    }
    pool->SetBlockKind(block, object->GetKind());
    SpecPool_NoteClass(object->GetKind(), object);
    static_cast<CSpecObject*>(object)->AdoptBlock(pool);
    return object;
}

}  // namespace velmor
