// SpecObject_New: the one way document objects are made. The object goes into a block
// of its future parent's pool, with its kind in the block header, or onto the heap when
// the parent has no pool (or there is no parent). Each kind's factory calls it.
// SpecPool_NewDocument makes the root of a document that lives in a pool of its own.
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

// A parentless root T in a new pool of its own, as a document window builds one: the
// root is the pool's first block (an image restore starts from that block), made under
// a temporary parent of kind 0 that lends it the pool and the lock record. The root and
// the whole tree hold the pool, which goes with the last of them. Args follow the parent
// in T's constructor. One reference; null when memory runs out.
template <class T, class... A>
T* SpecPool_NewDocument(A&&... args)
{
    CSpecPool* pool = nullptr;
    CSpecObject* temp = nullptr;
    try {
        pool = new CSpecPool;
        temp = new CSpecObject(nullptr, kSpecKindTemp);
    } catch (const std::bad_alloc&) {
        if (pool) pool->Release();
        return nullptr;
    }
    temp->SetPool(pool);
    pool->Release();  // the temporary parent holds it now, then the root
    T* root = nullptr;
    try {
        root = SpecObject_New<T>(temp, std::forward<A>(args)...);
    } catch (...) {
        temp->Release();
        throw;
    }
    if (root) root->SetParent(nullptr);
    temp->Release();
    return root;
}

}  // namespace velmor
