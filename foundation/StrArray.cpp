/*
 * Grows and shrinks a block of string slots taken from a manager. Storage is allocated, enlarged
 * and released in SetSize, and the adding, inserting and copying methods go through it. Slots
 * below the count are constructed strings, while those between count and capacity are raw memory.
 * Relocation copies slot bytes without running constructors or destructors, so a string's
 * reference moves with its slot.
 */
#include "foundation/StrArray.h"

#include <cstring>
#include <new>

#include "platform/text/WideText.h"

namespace velmor {
namespace {

CStr* AllocSlots(CStringMgr* mgr, int32_t n)
{
    // A manager may return null; throwing here leaves the array as it was, because SetSize changes
    // its members after this call.
    void* block = mgr->Allocate(size_t(n) * sizeof(CStr));
    if (!block) throw std::bad_alloc();
    return static_cast<CStr*>(block);
}

// Slots move as bytes: a CStr is one pointer to its block.
void MoveSlots(CStr* to, const CStr* from, int32_t n)
{
    if (n > 0) std::memmove(static_cast<void*>(to), static_cast<const void*>(from), size_t(n) * sizeof(CStr));
}

}  // namespace

CStrArray::CStrArray(const CStr& first, CStringMgr* mgr) : CStrArray(mgr) { Add(first); }

CStrArray::~CStrArray() { SetSize(0); }

// The slots are raw memory afterwards and must be constructed before they are assigned to again.
void CStrArray::DestroyItems(int32_t n, CStr* slots)
{
    for (int32_t i = 0; i < n; ++i) slots[i].~CStr();
}

void CStrArray::ConstructItems(int32_t n, CStr* slots, CStringMgr* mgr)
{
    for (int32_t i = 0; i < n; ++i) ::new (static_cast<void*>(slots + i)) CStr(mgr);
}

// Assigns over existing strings, so the destination slots must already be constructed.
void CStrArray::CopyItems(CStr* destination, const CStr* source, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) destination[i].Assign(source[i]);
}

void CStrArray::SetSize(int32_t n)
{
    if (n < 0) return;
    if (n == 0) {
        DestroyItems(m_count, m_data);
        if (m_data) m_mgr->Free(m_data);
        m_data = nullptr;
        m_count = m_capacity = 0;
        return;
    }
    if (!m_data) {
        // The first block is exact; the growth step applies from the second allocation on.
        m_data = AllocSlots(m_mgr, n);
        m_capacity = n;
    } else if (n > m_capacity) {
        // With no growth step set, capacity 10 asked for 11 slots becomes 1034, and asked for 5000
        // becomes exactly 5000. The sum is 64-bit so that it cannot overflow.
        int64_t capacity = int64_t(m_capacity) + (m_growBy ? m_growBy : 1024);
        if (capacity < n || capacity > INT32_MAX) capacity = n;
        CStr* data = AllocSlots(m_mgr, int32_t(capacity));
        MoveSlots(data, m_data, m_count);
        // The old slots are not destroyed: their references now belong to the new block.
        m_mgr->Free(m_data);
        m_data = data;
        m_capacity = int32_t(capacity);
    }
    if (n > m_count) ConstructItems(n - m_count, m_data + m_count, m_mgr);
    else DestroyItems(m_count - n, m_data + n);
    m_count = n;
}

int32_t CStrArray::Add(const CStr& text)
{
    CStr keep(text);  // text may be a slot that SetSize moves
    int32_t index = m_count;
    SetSize(index + 1);
    m_data[index].Assign(keep);
    return index;
}

int32_t CStrArray::AddText(const char16_t* text)
{
    // No copy is kept here: growth moves the slots, not the character blocks, so a text held by
    // one of them stays valid.
    int32_t index = m_count;
    SetSize(index + 1);
    m_data[index].AssignSz(text);
    return index;
}

void CStrArray::SetAt(int32_t index, const CStr& text)
{
    if (index >= 0 && index < m_count) m_data[index].Assign(text);
}

void CStrArray::SetAtGrow(int32_t index, const char16_t* text)
{
    if (index < 0) return;
    // Slots skipped on the way to index become empty strings.
    if (index >= m_count) SetSize(index + 1);
    m_data[index].AssignSz(text);
}

void CStrArray::InsertFirst(const CStr& text)
{
    CStr keep(text);
    int32_t n = m_count;
    SetSize(n + 1);
    // Rotate the new empty last slot to the front.
    alignas(CStr) unsigned char empty[sizeof(CStr)];
    // Slots a, b and the new empty e become e, a, b. Moving bytes leaves the reference counts
    // unchanged.
    std::memcpy(empty, static_cast<void*>(m_data + n), sizeof(CStr));
    MoveSlots(m_data + 1, m_data, n);
    std::memcpy(static_cast<void*>(m_data), empty, sizeof(CStr));
    m_data[0].Assign(keep);
}

void CStrArray::RemoveAt(int32_t index)
{
    if (index < 0 || index >= m_count) return;
    m_data[index].~CStr();
    // The destroyed slot is overwritten, and the stale bytes past the new count are not destroyed
    // again. Capacity stays.
    MoveSlots(m_data + index, m_data + index + 1, m_count - index - 1);
    --m_count;
}

void CStrArray::Copy(const CStrArray& other)
{
    // Copying onto itself would clear the source first.
    if (&other == this) return;
    SetSize(0);
    for (const CStr& text : other) Add(text);
}

int32_t CStrArray::Append(const CStrArray& other)
{
    int32_t before = m_count;
    // Fixed before the loop, so an array of 3 appended to itself ends at 6 instead of chasing its
    // growing count.
    int32_t n = other.m_count;  // other may be this array
    for (int32_t i = 0; i < n; ++i) Add(other.m_data[i]);
    return before;
}

int32_t CStrArray::Find(const char16_t* text) const
{
    for (int32_t i = 0; i < m_count; ++i)
        if (m_data[i].Compare(text) == 0) return i;
    return -1;
}

int32_t CStrArray::FindNoCase(const char16_t* text) const
{
    for (int32_t i = 0; i < m_count; ++i)
        if (Wide_CompareNoCase(m_data[i].GetString(), text) == 0) return i;
    return -1;
}

}  // namespace velmor
