// CStr: the one string type of the system. UTF-16 text held through a single pointer
// to the characters of a reference-counted, copy-on-write block of a CStringMgr. A
// block that cannot be had throws CExcptMemory (kStrOutOfMemory), the string unchanged.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "foundation/StringMgr.h"
#include "platform/text/Variant.h"

namespace velmor {

struct ResModule;

// A text pointer whose value is below 0x10000 names a string resource.
inline const char16_t* StrResId(uint16_t id) { return reinterpret_cast<const char16_t*>(uintptr_t(id)); }
inline const char* StrResIdA(uint16_t id) { return reinterpret_cast<const char*>(uintptr_t(id)); }

class CStr {
public:
    CStr();                                    // empty, default manager
    explicit CStr(CStringMgr* mgr);            // empty, given manager
    CStr(const CStr& src);                     // shares with src when both use the default manager
    CStr(const CStr& src, CStringMgr* mgr);    // shares or copies into mgr
    CStr(const char16_t* text, CStringMgr* mgr = nullptr);
    CStr(const char16_t* text, int count, CStringMgr* mgr = nullptr);
    explicit CStr(const char* ansi, CStringMgr* mgr = nullptr);
    explicit CStr(const VarValue& value);      // throws the HResult (int32_t) when it does not convert
    ~CStr();

    CStr& operator=(const CStr& src) { Assign(src); return *this; }
    CStr& operator=(const char16_t* text) { AssignSz(text); return *this; }

    // assignment
    void Assign(const CStr& src);
    void SetString(const char16_t* text, int count);
    void AssignSz(const char16_t* text);
    void AssignA(const char* ansi);
    void AssignCharA(char c);
    int VariantToString(const VarValue& value);  // 1, or 0 with the string unchanged

    // appending
    void Append(const char16_t* text, int count);
    void AppendSz(const char16_t* text);
    void AppendStr(const CStr& text);
    void AppendChar(char16_t c);
    void AppendComma();
    void AppendA(const char* ansi);
    int Prepend(const char16_t* text);
    int InsertChar(int index, char16_t c);
    void SetConcat(const char16_t* a, int countA, const char16_t* b, int countB);
    CStr& operator+=(const CStr& text) { AppendStr(text); return *this; }
    CStr& operator+=(const char16_t* text) { AppendSz(text); return *this; }
    CStr& operator+=(char16_t c) { AppendChar(c); return *this; }

    // concatenation, on the default manager; a null text counts as empty
    static CStr ConcatStrStr(const CStr& a, const CStr& b);
    static CStr ConcatStrSz(const CStr& a, const char16_t* b);
    static CStr ConcatSzStr(const char16_t* a, const CStr& b);

    // buffer
    char16_t* GetBuffer(int minLength);
    void ReleaseBuffer();
    void SetLength(int length);
    void CopyBeforeWrite();
    void Empty();
    void SetAt(int index, char16_t c);        // out of range: nothing
    char16_t GetAt(int index) const;          // out of range: 0
    int GetLength() const { return Data()->length; }
    bool IsEmpty() const { return Data()->length == 0; }
    const char16_t* GetString() const { return m_psz; }
    operator const char16_t*() const { return m_psz; }
    CStringMgr* GetMgr() const { return Data()->mgr; }

    // search: code-unit indexes, -1 when not found
    int Find(const char16_t* text, int start = 0) const;
    int FindChar(char16_t c, int start = 0) const;
    int ReverseFind(char16_t c) const;
    int FindLineBreak() const;

    // substrings
    CStr Left(int count) const;
    CStr Right(int count) const;
    CStr Mid(int start, int count) const;
    CStr Mid(int start) const { return Mid(start, GetLength()); }
    int Delete(int index, int count = 1);
    CStr Tokenize(const char16_t* delimiters, int& position) const;

    // comparison
    int Equals(const CStr& other) const;
    int EqualsSz(const char16_t* text) const;
    int NotEqual(const CStr& other) const { return Equals(other) ? 0 : 1; }
    int NotEqualSz(const char16_t* text) const { return EqualsSz(text) ? 0 : 1; }
    int Compare(const char16_t* text) const;
    int CompareNoCase(const char16_t* text) const;
    int CompareLengthNoCase(const CStr& other) const;
    int IsDigits() const;
    int IsEmptyText() const { return m_psz[0] == 0 ? 1 : 0; }
    bool operator==(const CStr& other) const { return Equals(other) != 0; }
    bool operator==(const char16_t* text) const { return EqualsSz(text) != 0; }
    bool operator<(const CStr& other) const { return Compare(other.m_psz) < 0; }

    // case and trimming
    void MakeLower();
    void MakeUpper();
    void TrimLeft();
    void TrimRight();
    void Trim() { TrimRight(); TrimLeft(); }

    // editing
    int Remove(char16_t c);
    int Replace(const char16_t* oldText, const char16_t* newText);
    int ReplaceChar(char16_t oldChar, char16_t newChar);
    void CollapseLineBreaks();
    void TrimFractionZeros();
    void InsertThousandsSeparators();

    // formatting: printf-style wide formats in which %s takes a UTF-16 text
    void Format(const char16_t* format, ...);
    void FormatV(const char16_t* format, va_list args);

    // conversion
    BStr AllocSysString() const;              // throws CExcptMemory when out of memory
    int LoadString(const ResModule* module, uint32_t id);
    std::string ToUtf8() const;

    // manager
    static CStrData* AllocData(CStringMgr* mgr, int32_t capacity);
    static CStrData* CloneData(CStrData* data, CStringMgr* mgr);
    int Release();
    [[noreturn]] static void ThrowOutOfMemory();

    // The module string resources load from; none until the application registers it.
    static void SetResourceModule(const ResModule* module);
    static const ResModule* GetResourceModule();

private:
    CStrData* Data() const { return reinterpret_cast<CStrData*>(const_cast<char16_t*>(m_psz)) - 1; }
    void Attach(CStrData* data) { m_psz = data->Chars(); }
    void InitEmpty(CStringMgr* mgr);
    void InitCopy(const CStr& src, CStringMgr* mgr);
    void InitSz(const char16_t* text, CStringMgr* mgr);
    void InitA(const char* ansi, CStringMgr* mgr);
    void InitVariant(const VarValue& value);
    void LoadFromResourceId(uintptr_t id);
    char16_t* PrepareWrite(int64_t length);
    void Fork(int32_t needed);
    void Reallocate(int32_t needed);
    void SetLengthRaw(int32_t length);
    bool Holds(const char16_t* p) const;
    CStr Share(int start, int count) const;

    char16_t* m_psz;
};

inline CStr operator+(const CStr& a, const CStr& b) { return CStr::ConcatStrStr(a, b); }
inline CStr operator+(const CStr& a, const char16_t* b) { return CStr::ConcatStrSz(a, b); }
inline CStr operator+(const char16_t* a, const CStr& b) { return CStr::ConcatSzStr(a, b); }

// Local time formatted with strftime conversions into at most 128 code units; empty for
// an invalid time or a failed format.
CStr FormatTime64(int64_t time, const char16_t* format);

}  // namespace velmor
