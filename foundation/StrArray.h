// CStrArray: growable array of strings on a CStringMgr; every slot in use holds a valid
// CStr (at least the empty string).
#pragma once

#include <cstdint>

#include "foundation/Str.h"

namespace velmor {

class CStrArray {
public:
    explicit CStrArray(CStringMgr* mgr = nullptr) : m_mgr(mgr ? mgr : StringMgr_GetDefault()) {}
    explicit CStrArray(const CStr& first, CStringMgr* mgr = nullptr);
    CStrArray(const CStrArray&) = delete;
    CStrArray& operator=(const CStrArray&) = delete;
    ~CStrArray();

    int32_t GetCount() const { return m_count; }
    int32_t GetCapacity() const { return m_capacity; }
    bool IsEmpty() const { return m_count == 0; }
    CStringMgr* GetMgr() const { return m_mgr; }
    CStr* GetData() { return m_data; }
    const CStr* GetData() const { return m_data; }
    CStr& operator[](int32_t i) { return m_data[i]; }
    const CStr& operator[](int32_t i) const { return m_data[i]; }
    CStr* begin() { return m_data; }
    CStr* end() { return m_data + m_count; }
    const CStr* begin() const { return m_data; }
    const CStr* end() const { return m_data + m_count; }

    // Slots added when the storage is full; 0 means 1024.
    void SetGrowBy(int32_t growBy) { m_growBy = growBy > 0 ? growBy : 0; }

    void SetSize(int32_t n);
    int32_t Add(const CStr& text);
    int32_t AddText(const char16_t* text);              // null adds an empty string
    void SetAt(int32_t index, const CStr& text);        // out of range: nothing
    void SetAtGrow(int32_t index, const char16_t* text);  // grows to index + 1 when needed
    void InsertFirst(const CStr& text);
    void RemoveAt(int32_t index);                       // out of range: nothing
    void RemoveAll() { SetSize(0); }
    void Copy(const CStrArray& other);
    int32_t Append(const CStrArray& other);             // the count before

    // First index whose text equals (ordinal) or equals ignoring case; -1 when none.
    int32_t Find(const char16_t* text) const;
    int32_t FindNoCase(const char16_t* text) const;
    bool Contains(const char16_t* text) const { return Find(text) >= 0; }
    bool ContainsNoCase(const char16_t* text) const { return FindNoCase(text) >= 0; }

    // Block routines of string slots shared with other string containers.
    static void DestroyItems(int32_t n, CStr* slots);
    static void ConstructItems(int32_t n, CStr* slots, CStringMgr* mgr);  // n empty strings
    static void CopyItems(CStr* destination, const CStr* source, int32_t n);

private:
    CStr* m_data = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    int32_t m_growBy = 0;
    CStringMgr* m_mgr;
};

}  // namespace velmor
