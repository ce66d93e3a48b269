// CGrowArray: the growable array of the system, with its storage taken from a CStringMgr
// so that arrays inside a document tree live in the tree's pool.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "foundation/RefObject.h"
#include "foundation/Str.h"
#include "foundation/StringMgr.h"

namespace velmor {

// Flags word shared by arrays and pooled lists: the growth step in the low 13 bits,
// a fixed-step bit, and (arrays only) storage the array does not own.
inline constexpr uint32_t kGrowStepMask = 0x1FFF;
inline constexpr uint32_t kGrowFixedStep = 0x2000;
inline constexpr uint32_t kGrowExternal = 0x4000;
inline constexpr uint32_t kGrowMaxStep = 8191;

// The flags with the step of the next growth written back: doubled unless fixed, at most
// kGrowMaxStep. A step of 0 counts as 1.
uint32_t GrowStep_Next(uint32_t flags);

// A block of bytes from a manager; a manager that runs dry raises std::bad_alloc.
void* Grow_Allocate(CStringMgr* mgr, size_t bytes);

// A new slot or payload: plain types stay as the allocator returned them; types with
// strings are constructed, on the container's manager where the type accepts one.
template <class T>
void Grow_ConstructSlot(void* slot, CStringMgr* mgr)
{
    if constexpr (std::is_trivially_default_constructible_v<T>) ::new (slot) T;
    else if constexpr (std::is_constructible_v<T, CStringMgr*>) ::new (slot) T(mgr);
    else ::new (slot) T;
}

// Moves bytes of slots: elements are relocated as bytes (a CStr is one pointer to its block).
inline void Grow_MoveBytes(void* to, const void* from, size_t bytes)
{
    if (bytes) std::memmove(to, from, bytes);
}

// In-place, non-recursive quicksort with median-of-three pivots and a stack of pending
// ranges; cmp(a, b) > 0 means a belongs after b. Equal elements may change places.
template <class T, class Cmp>
void Grow_QuickSort(T* base, int32_t count, Cmp&& cmp)
{
    if (count < 2) return;
    auto swap = [base](int32_t i, int32_t j) {
        if (i == j) return;
        alignas(T) unsigned char tmp[sizeof(T)];
        std::memcpy(tmp, static_cast<void*>(base + i), sizeof(T));
        std::memcpy(static_cast<void*>(base + i), static_cast<void*>(base + j), sizeof(T));
        std::memcpy(static_cast<void*>(base + j), tmp, sizeof(T));
    };
    auto c = [base, &cmp](int32_t i, int32_t j) { return cmp(base + i, base + j); };

    // The smaller part is always sorted first, so 64 pending ranges cover any int32 count.
    int32_t loStack[64], hiStack[64];
    int depth = 0;
    int32_t lo = 0, hi = count - 1;
    for (;;) {
        if (hi - lo + 1 >= 2) {
            int32_t mid = lo + (hi - lo + 1) / 2;
            if (c(lo, mid) > 0) swap(lo, mid);
            if (c(lo, hi) > 0) swap(lo, hi);
            if (c(mid, hi) > 0) swap(mid, hi);

            int32_t a = lo, b = hi;
            for (;;) {
                if (mid > a) {
                    do ++a;
                    while (a < mid && c(a, mid) <= 0);
                }
                if (mid <= a) {
                    do ++a;
                    while (a <= hi && c(a, mid) <= 0);
                }
                do --b;
                while (b > mid && c(b, mid) > 0);
                if (b < a) break;
                swap(a, b);
                if (mid == b) mid = a;
            }
            ++b;
            if (mid < b) {
                do --b;
                while (b > mid && c(b, mid) == 0);
            }
            if (mid >= b) {
                do --b;
                while (b > lo && c(b, mid) == 0);
            }

            if (b - lo >= hi - a) {
                if (lo < b) { loStack[depth] = lo; hiStack[depth] = b; ++depth; }
                if (a < hi) { lo = a; continue; }
            } else {
                if (a < hi) { loStack[depth] = a; hiStack[depth] = hi; ++depth; }
                if (lo < b) { hi = b; continue; }
            }
        }
        if (depth == 0) return;
        --depth;
        lo = loStack[depth];
        hi = hiStack[depth];
    }
}

// Elements are plain values (left uninitialised when added by SetSize) or records that
// hold CStr members (constructed empty on the array's manager when added, released when
// cut off). Elements are moved as bytes when the storage grows.
template <class T>
class CGrowArray {
    static_assert(alignof(T) <= 16, "managers align blocks to 16 bytes");

public:
    // Comparator of Sort: greater than 0 when a belongs after b.
    using Compare = int (*)(const T* a, const T* b, void* user);

    explicit CGrowArray(CStringMgr* mgr = nullptr, uint32_t step = 1, bool fixedStep = false)
        : m_mgr(mgr ? mgr : StringMgr_GetDefault())
    {
        SetStep(step, fixedStep);
    }
    CGrowArray(const CGrowArray&) = delete;
    CGrowArray& operator=(const CGrowArray&) = delete;
    ~CGrowArray() { Discard(); }

    int32_t GetCount() const { return m_count; }
    int32_t GetCapacity() const { return m_capacity; }
    bool IsEmpty() const { return m_count == 0; }
    uint32_t GetFlags() const { return m_flags; }
    uint32_t GetStep() const { return m_flags & kGrowStepMask; }
    bool IsExternal() const { return (m_flags & kGrowExternal) != 0; }
    CStringMgr* GetMgr() const { return m_mgr; }

    T* GetData() { return m_data; }
    const T* GetData() const { return m_data; }
    T& operator[](int32_t i) { return m_data[i]; }
    const T& operator[](int32_t i) const { return m_data[i]; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }

    // Growth step (1 to 8191) of the next growth; a fixed step never doubles.
    void SetStep(uint32_t step, bool fixedStep)
    {
        if (step < 1) step = 1;
        if (step > kGrowMaxStep) step = kGrowMaxStep;
        m_flags = (m_flags & ~(kGrowStepMask | kGrowFixedStep)) | step | (fixedStep ? kGrowFixedStep : 0);
    }

    // Points the array at storage it does not own and may not resize: count and capacity
    // are both count. What the array held before is released.
    void SetExternal(T* data, int32_t count)
    {
        Discard();
        m_data = data;
        m_count = m_capacity = (data && count > 0) ? count : 0;
        m_flags |= kGrowExternal;
    }

    void SetSize(int32_t n)
    {
        if (IsExternal() || n < 0) return;
        if (n == 0) {
            Discard();
            return;
        }
        if (!m_data) {
            int32_t capacity = std::max<int32_t>(int32_t(GetStep()), n);
            m_data = static_cast<T*>(Grow_Allocate(m_mgr, size_t(capacity) * sizeof(T)));
            m_capacity = capacity;
        } else if (n > m_capacity) {
            m_flags = GrowStep_Next(m_flags);
            int64_t step = GetStep();
            int64_t capacity = (int64_t(n) + step - 1) / step * step;
            if (capacity > INT32_MAX) capacity = n;
            T* data = static_cast<T*>(Grow_Allocate(m_mgr, size_t(capacity) * sizeof(T)));
            Grow_MoveBytes(data, m_data, size_t(m_count) * sizeof(T));
            m_mgr->Free(m_data);
            m_data = data;
            m_capacity = int32_t(capacity);
        }
        if (n > m_count) {
            for (int32_t i = m_count; i < n; ++i) Grow_ConstructSlot<T>(m_data + i, m_mgr);
        } else {
            DestroyRange(n, m_count);
        }
        m_count = n;
    }

    // Count 0 with the storage kept, so refilling up to the capacity allocates nothing.
    void ResetCount()
    {
        if (IsExternal()) return;
        DestroyRange(0, m_count);
        m_count = 0;
    }

    // Appends a copy of element; its index, or -1 on external storage.
    int32_t Add(const T& element)
    {
        if (IsExternal()) return -1;
        T copy(element);  // element may live in the storage that SetSize moves
        int32_t index = m_count;
        SetSize(index + 1);
        m_data[index] = std::move(copy);
        return index;
    }

    // Removes the element at index, moving the tail down; nothing when out of range.
    void RemoveAt(int32_t index)
    {
        if (IsExternal() || index < 0 || index >= m_count) return;
        DestroyRange(index, index + 1);
        Grow_MoveBytes(m_data + index, m_data + index + 1, size_t(m_count - index - 1) * sizeof(T));
        --m_count;
    }

    // Index of the first element equal to value, or -1.
    int32_t Find(const T& value) const
        requires std::equality_comparable<T>
    {
        for (int32_t i = 0; i < m_count; ++i)
            if (m_data[i] == value) return i;
        return -1;
    }

    // Removes the first element equal to value; nothing when absent.
    void RemoveValue(const T& value)
        requires std::equality_comparable<T>
    {
        RemoveAt(Find(value));
    }

    // Releases every element, frees the storage and sets count and capacity to 0. For
    // records with strings this is what releases the strings.
    void RemoveAll() { Discard(); }

    void Sort(Compare cmp, void* user)
    {
        if (IsExternal() || !cmp) return;
        Grow_QuickSort(m_data, m_count, [cmp, user](const T* a, const T* b) { return cmp(a, b, user); });
    }

    // Sorts records by one of their strings, ordinal comparison of the code units.
    template <class R = T>
        requires std::is_class_v<R>
    void SortByText(CStr R::*text)
    {
        if (IsExternal()) return;
        Grow_QuickSort(m_data, m_count, [text](const T* a, const T* b) { return (a->*text).Compare(b->*text); });
    }

    // Releases every referenced object, nulls the slots and frees the storage.
    void DestroyRefPtrs()
        requires std::is_pointer_v<T> && std::derived_from<std::remove_pointer_t<T>, CRefObject>
    {
        if (IsExternal()) return;
        for (int32_t i = 0; i < m_count; ++i) RefPtr_Release(m_data[i]);
        Discard();
    }

private:
    void DestroyRange(int32_t from, int32_t to)
    {
        if constexpr (!std::is_trivially_destructible_v<T>)
            for (int32_t i = from; i < to; ++i) m_data[i].~T();
    }

    // Back to no storage; external storage is only let go of.
    void Discard()
    {
        if (!IsExternal()) {
            DestroyRange(0, m_count);
            if (m_data) m_mgr->Free(m_data);
        }
        m_data = nullptr;
        m_count = m_capacity = 0;
    }

    T* m_data = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    uint32_t m_flags = 0;
    CStringMgr* m_mgr;
};

}  // namespace velmor
