/*
 * Implements a UTF-16 string whose text sits in a reference-counted block behind a CStrData
 * header, with m_psz pointing at the characters. Copies share a block when the manager matches,
 * and writers first get one of their own through PrepareWrite or CopyBeforeWrite, then set length
 * and terminator. A negative count marks a block that is never shared: CloneData copies from it,
 * while Assign and Empty write into it in place. Text is bounded by its stored length, yet
 * searches and comparisons stop at the first NUL. A text pointer below 0x10000 is taken as a
 * resource id.
 */
#include "foundation/Str.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <new>

#include "foundation/Exceptions.h"
#include "platform/resources/ResModule.h"
#include "platform/text/WideFormat.h"
#include "platform/text/WideText.h"

namespace velmor {
namespace {

// Longest text a block may hold; longer requests fail as an exhausted heap would.
constexpr int64_t kMaxLength = 0x3FFFFFFF;

// Only the pointer is kept, so the module must stay alive as long as strings may be loaded by id.
std::atomic<const ResModule*> g_resourceModule{nullptr};

// Null passes this test too, so callers check for it first where it matters.
bool IsResourceId(const void* p) { return reinterpret_cast<uintptr_t>(p) < 0x10000; }

int AddRef(CStrData* d) { return __atomic_add_fetch(&d->refs, 1, __ATOMIC_ACQ_REL); }
// The acquire-release order lets the thread that drops the last reference see what other holders
// did before it frees the block.
int DecRef(CStrData* d) { return __atomic_sub_fetch(&d->refs, 1, __ATOMIC_ACQ_REL); }
int RefCount(const CStrData* d) { return __atomic_load_n(&d->refs, __ATOMIC_ACQUIRE); }

void Copy(char16_t* to, const char16_t* from, size_t count)
{
    // memcpy must not be given a null pointer even for 0 bytes, and SetConcat can pass a null
    // source with count 0.
    if (count) std::memcpy(to, from, count * 2);
}
void Move(char16_t* to, const char16_t* from, size_t count)
{
    // Unlike Copy, this allows source and target to overlap, which edits within one block need.
    if (count) std::memmove(to, from, count * 2);
}

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Ordinal walk up to the first 0 of either side.
int CompareUnits(const char16_t* a, const char16_t* b)
{
    for (;; ++a, ++b) {
        // Compares raw code units, so the order is numeric and not that of any language: "Z" comes
        // before "a".
        if (*a != *b) return *a < *b ? -1 : 1;
        if (*a == 0) return 0;
    }
}

}  // namespace

// One kind for every failed allocation, so that the handlers of std::bad_alloc around
// loads and in worker threads see a string that ran out of memory too.
[[noreturn]] void CStr::ThrowOutOfMemory() { throw CExcptMemory(kStrOutOfMemory); }

void CStr::SetResourceModule(const ResModule* module) { g_resourceModule.store(module); }
const ResModule* CStr::GetResourceModule() { return g_resourceModule.load(); }

// ---- manager ---------------------------------------------------------------------

CStrData* CStr::AllocData(CStringMgr* mgr, int32_t capacity)
{
    if (!mgr) mgr = StringMgr_GetDefault();
    auto* d = static_cast<CStrData*>(mgr->Allocate(StrData_Bytes(capacity)));
    if (!d) return nullptr;
    d->length = 0;
    d->capacity = capacity;
    d->refs = 1;
    d->reserved = 0;
    d->mgr = mgr;
    // The terminator has a slot beyond the capacity, so a block of capacity n holds n characters
    // and the NUL.
    d->Chars()[0] = 0;
    return d;
}

CStrData* CStr::CloneData(CStrData* data, CStringMgr* mgr)
{
    if (!mgr) mgr = StringMgr_GetDefault();
    // A block is shared only if it is not marked exclusive and comes from the wanted manager;
    // otherwise the text is copied into a new block of that manager.
    if (RefCount(data) >= 0 && data->mgr == mgr) {
        AddRef(data);
        return data;
    }
    CStrData* d = AllocData(mgr, data->length);
    if (!d) ThrowOutOfMemory();
    Copy(d->Chars(), data->Chars(), size_t(data->length) + 1);
    d->length = data->length;
    return d;
}

int CStr::Release()
{
    CStrData* d = Data();
    int left = DecRef(d);
    // The test is <= 0 because an exclusive block has a negative count, which drops further here
    // and must still lead to the block being freed.
    if (left <= 0) d->mgr->Free(d);
    return left;
}

// ---- construction ----------------------------------------------------------------

void CStr::InitEmpty(CStringMgr* mgr) { Attach(StringMgr_GetNil(mgr)); }

void CStr::InitCopy(const CStr& src, CStringMgr* mgr) { Attach(CloneData(src.Data(), mgr)); }

void CStr::InitSz(const char16_t* text, CStringMgr* mgr)
{
    InitEmpty(mgr);
    // The string is already valid and empty at this point, so an id that cannot be loaded just
    // leaves it empty.
    if (text && IsResourceId(text)) LoadFromResourceId(reinterpret_cast<uintptr_t>(text));
    else if (text) SetString(text, int(Wide_Len(text)));
}

void CStr::InitA(const char* ansi, CStringMgr* mgr)
{
    InitEmpty(mgr);
    if (ansi && IsResourceId(ansi)) LoadFromResourceId(reinterpret_cast<uintptr_t>(ansi));
    else AssignA(ansi);
}

void CStr::InitVariant(const VarValue& value)
{
    InitEmpty(nullptr);
    BStr text = nullptr;
    HResult hr = Var_ToText(value, &text);
    if (hr != kHrOk) {
        // This runs inside a constructor, and the destructor is not called when a constructor
        // throws, so the block has to be given back by hand.
        Release();
        if (hr == kHrOutOfMemory) ThrowOutOfMemory();
        throw static_cast<int32_t>(hr);
    }
    try {
        SetString(text, int(BStr_Len(text)));
    } catch (...) {
        // The converted text belongs to this function and must be freed on the failing path as
        // well.
        BStr_Free(text);
        Release();
        throw;
    }
    BStr_Free(text);
}

void CStr::LoadFromResourceId(uintptr_t id)
{
    const ResModule* module = GetResourceModule();
    // Without a module, or with an id outside 1..0xFFFF, the string stays as it is.
    if (!module || id == 0 || id > 0xFFFF) return;
    LoadString(module, uint32_t(id));
}

CStr::CStr() { InitEmpty(nullptr); }
CStr::CStr(CStringMgr* mgr) { InitEmpty(mgr); }
CStr::CStr(const CStr& src) { InitCopy(src, nullptr); }
CStr::CStr(const CStr& src, CStringMgr* mgr) { InitCopy(src, mgr); }
CStr::CStr(const char16_t* text, CStringMgr* mgr) { InitSz(text, mgr); }
CStr::CStr(const char* ansi, CStringMgr* mgr) { InitA(ansi, mgr); }
CStr::CStr(const VarValue& value) { InitVariant(value); }

CStr::CStr(const char16_t* text, int count, CStringMgr* mgr)
{
    InitEmpty(mgr);
    if (text && count > 0) SetString(text, count);
}

CStr::~CStr() { Release(); }

// ---- growth and copy before write -------------------------------------------------

void CStr::Fork(int32_t needed)
{
    CStrData* old = Data();
    // The new block comes from the same manager as the old one, so the string does not change
    // managers when it separates from the others.
    CStrData* d = AllocData(old->mgr, needed);
    if (!d) ThrowOutOfMemory();
    int32_t keep = old->length < needed ? old->length : needed;
    Copy(d->Chars(), old->Chars(), size_t(keep));
    d->Chars()[keep] = 0;
    d->length = old->length;
    Attach(d);
    // The other holders may have let go since the count was tested, which makes this the last
    // reference and leaves the freeing to this string.
    if (DecRef(old) <= 0) old->mgr->Free(old);
}

void CStr::Reallocate(int32_t needed)
{
    CStrData* old = Data();
    int64_t cap = old->capacity;
    // Doubles up to a capacity of 1024 and adds 1024 beyond it, so repeated appends do not
    // reallocate each time. Capacity 10 with 15 needed grows to 20, with 100 needed to 100;
    // capacity 2000 with 2001 needed grows to 3024.
    int64_t grown = cap <= 1024 ? 2 * cap : cap + 1024;
    if (grown < needed) grown = needed;
    if (grown > kMaxLength) grown = needed;
    auto* d = static_cast<CStrData*>(old->mgr->Allocate(StrData_Bytes(int32_t(grown))));
    if (!d) ThrowOutOfMemory();
    std::memcpy(d, old, StrData_Bytes(old->capacity));  // header with count and mark, then characters
    // Has to follow the copy, which has just overwritten the header with the old capacity.
    d->capacity = int32_t(grown);
    Attach(d);
    old->mgr->Free(old);
}

// Gives this string a block it does not share, with room for length characters or the present
// text, whichever is longer, and keeps the text. The length field is left alone: the caller writes
// its characters and then sets it. The block may move, so pointers into the old text are stale
// afterwards.
char16_t* CStr::PrepareWrite(int64_t length)
{
    if (length < 0 || length > kMaxLength) throw std::bad_alloc();
    CStrData* d = Data();
    int32_t needed = int32_t(length > d->length ? length : d->length);
    // An exclusive block has a negative count and so never forks; it can only be reallocated,
    // which carries its mark along.
    if (RefCount(d) > 1) Fork(needed);
    else if (d->capacity < needed) Reallocate(needed);
    return m_psz;
}

void CStr::SetLengthRaw(int32_t length)
{
    // The block must already be unshared and large enough, since nothing is checked here.
    Data()->length = length;
    m_psz[length] = 0;
}

bool CStr::Holds(const char16_t* p) const
{
    // Compares against the capacity and not the length, so a pointer to the terminator or to the
    // spare room behind it counts as inside.
    return p >= m_psz && p <= m_psz + Data()->capacity;
}

void CStr::CopyBeforeWrite()
{
    if (RefCount(Data()) > 1) Fork(Data()->length);
}

// ---- assignment ------------------------------------------------------------------

void CStr::Assign(const CStr& src)
{
    CStrData* mine = Data();
    CStrData* theirs = src.Data();
    if (mine == theirs) return;
    // An exclusive block has to stay with this string, so the text is copied into it instead of
    // taking over the other block.
    if (RefCount(mine) < 0) {
        SetString(src.m_psz, theirs->length);
        return;
    }
    // Cloning comes before the release: if it runs out of memory, this string still has its old
    // text.
    CStrData* d = CloneData(theirs, mine->mgr);
    Release();
    Attach(d);
}

void CStr::SetString(const char16_t* text, int count)
{
    if (!text || count <= 0) {
        Empty();
        return;
    }
    // The source may be part of this very string, as when it is set to its own tail. Its offset is
    // kept because PrepareWrite can move or free the block it points into.
    ptrdiff_t offset = Holds(text) ? text - m_psz : -1;
    PrepareWrite(count);
    if (offset >= 0) text = m_psz + offset;
    Move(m_psz, text, size_t(count));
    SetLengthRaw(count);
}

void CStr::AssignSz(const char16_t* text)
{
    if (text && IsResourceId(text)) {
        Empty();
        LoadFromResourceId(reinterpret_cast<uintptr_t>(text));
        return;
    }
    SetString(text, int(Wide_Len(text)));
}

void CStr::AssignA(const char* ansi)
{
    // An id gives an empty string here and loads nothing; InitA sorts out ids before it calls
    // this.
    if (!ansi || IsResourceId(ansi) || !*ansi) {
        Empty();
        return;
    }
    std::u16string text = Wide_FromAnsi(ansi);
    SetString(text.data(), int(text.size()));
}

void CStr::AssignCharA(char c)
{
    char text[2] = {c, 0};
    AssignA(text);
}

int CStr::VariantToString(const VarValue& value)
{
    BStr text = nullptr;
    // A value that cannot be converted returns 0 and leaves the text unchanged.
    if (Var_ToText(value, &text) != kHrOk) return 0;
    try {
        SetString(text, int(BStr_Len(text)));
    } catch (...) {
        BStr_Free(text);
        throw;
    }
    BStr_Free(text);
    return 1;
}

// ---- appending -------------------------------------------------------------------

void CStr::Append(const char16_t* text, int count)
{
    if (!text || count <= 0) return;
    // Handles a string appended to itself: for "ab" the offset is 0, the block is prepared for 4
    // characters, and 2 units are copied from offset 0 to position 2, giving "abab".
    ptrdiff_t offset = Holds(text) ? text - m_psz : -1;
    int32_t length = Data()->length;
    PrepareWrite(int64_t(length) + count);
    if (offset >= 0) text = m_psz + offset;  // read at the same offset after the block moved
    Move(m_psz + length, text, size_t(count));
    SetLengthRaw(length + count);
}

void CStr::AppendSz(const char16_t* text)
{
    if (text && IsResourceId(text)) {
        // A temporary string loads the id; when nothing is found it is empty and nothing is
        // appended.
        AppendStr(CStr(text));
        return;
    }
    Append(text, int(Wide_Len(text)));
}

void CStr::AppendStr(const CStr& text) { Append(text.m_psz, text.GetLength()); }

// The count is given outright, so a 0 is stored as a character and lengthens the string.
void CStr::AppendChar(char16_t c) { Append(&c, 1); }

void CStr::AppendComma() { AppendChar(u','); }

void CStr::AppendA(const char* ansi)
{
    if (!ansi) return;
    CStr text(ansi);
    AppendStr(text);
}

int CStr::Prepend(const char16_t* text)
{
    int count = int(Wide_Len(text));
    int32_t length = Data()->length;
    if (count == 0) return length;
    ptrdiff_t offset = Holds(text) ? text - m_psz : -1;
    PrepareWrite(int64_t(length) + count);
    // The extra unit takes the terminator along, so only the length field is left to set.
    Move(m_psz + count, m_psz, size_t(length) + 1);
    // A source inside the string moved right with it.
    const char16_t* from = offset >= 0 ? m_psz + offset + count : text;
    Move(m_psz, from, size_t(count));
    Data()->length = length + count;
    return length + count;
}

int CStr::InsertChar(int index, char16_t c)
{
    int32_t length = Data()->length;
    if (index < 0) index = 0;
    // Positions outside the text are clamped: below 0 inserts at the front, past the end appends.
    if (index > length) index = length;
    PrepareWrite(int64_t(length) + 1);
    Move(m_psz + index + 1, m_psz + index, size_t(length - index) + 1);
    m_psz[index] = c;
    Data()->length = length + 1;
    return length + 1;
}

void CStr::SetConcat(const char16_t* a, int countA, const char16_t* b, int countB)
{
    if (!a || countA < 0) countA = 0;
    if (!b || countB < 0) countB = 0;
    // Added in 64 bits so that two long parts cannot overflow before PrepareWrite checks the
    // limit.
    int64_t total = int64_t(countA) + countB;
    if (total == 0) {
        Empty();
        return;
    }
    if ((countA && Holds(a)) || (countB && Holds(b))) {
        // A source inside this string: build the result apart, then take it.
        CStr result(Data()->mgr);
        result.PrepareWrite(total);
        Copy(result.m_psz, a, size_t(countA));
        Copy(result.m_psz + countA, b, size_t(countB));
        result.SetLengthRaw(int32_t(total));
        Assign(result);
        return;
    }
    PrepareWrite(total);
    Copy(m_psz, a, size_t(countA));
    Copy(m_psz + countA, b, size_t(countB));
    SetLengthRaw(int32_t(total));
}

CStr CStr::ConcatStrStr(const CStr& a, const CStr& b)
{
    CStr r;
    r.SetConcat(a.m_psz, a.GetLength(), b.m_psz, b.GetLength());
    return r;
}

CStr CStr::ConcatStrSz(const CStr& a, const char16_t* b)
{
    CStr r;
    r.SetConcat(a.m_psz, a.GetLength(), b, int(Wide_Len(b)));
    return r;
}

CStr CStr::ConcatSzStr(const char16_t* a, const CStr& b)
{
    CStr r;
    r.SetConcat(a, int(Wide_Len(a)), b.m_psz, b.GetLength());
    return r;
}

// ---- buffer ----------------------------------------------------------------------

char16_t* CStr::GetBuffer(int minLength) { return PrepareWrite(minLength < 0 ? 0 : minLength); }

void CStr::ReleaseBuffer()
{
    // The terminator written below must not land in a block that another string shares.
    CopyBeforeWrite();
    CStrData* d = Data();
    int32_t n = 0;
    while (n < d->capacity && m_psz[n]) ++n;
    // The length becomes the distance to the first NUL, so text the caller wrote after one is cut
    // off.
    SetLengthRaw(n);
}

void CStr::SetLength(int length)
{
    if (length < 0) length = 0;
    // Shrinking cuts the text; growing does not fill the added characters, which the caller has to
    // write.
    PrepareWrite(length);
    SetLengthRaw(length);
}

void CStr::Empty()
{
    CStrData* d = Data();
    // An empty string keeps its block, and with it any room it has already reserved.
    if (d->length == 0) return;
    if (RefCount(d) < 0) {
        SetLengthRaw(0);
        return;
    }
    // Read before the release, which may free the block that holds the pointer.
    CStringMgr* mgr = d->mgr;
    CStrData* nil = StringMgr_GetNil(mgr);
    Release();
    Attach(nil);
}

void CStr::SetAt(int index, char16_t c)
{
    // A position outside the text is ignored, so the terminator cannot be overwritten; GetAt
    // answers 0 for the same positions.
    if (index < 0 || index >= GetLength()) return;
    CopyBeforeWrite();
    m_psz[index] = c;
}

char16_t CStr::GetAt(int index) const
{
    return (index < 0 || index >= GetLength()) ? char16_t(0) : m_psz[index];
}

// ---- search ----------------------------------------------------------------------

int CStr::Find(const char16_t* text, int start) const
{
    // A start equal to the length is allowed, so an empty text is found there; an empty text
    // matches at any valid start.
    if (!text || start < 0 || start > GetLength()) return -1;
    size_t n = Wide_Len(text);
    for (const char16_t* p = m_psz + start;; ++p) {
        size_t i = 0;
        while (i < n && p[i] == text[i]) ++i;
        if (i == n) return int(p - m_psz);
        if (*p == 0) return -1;
    }
}

int CStr::FindChar(char16_t c, int start) const
{
    if (start < 0 || start >= GetLength()) return -1;
    for (const char16_t* p = m_psz + start;; ++p) {
        // The character is tested before the end, so searching for 0 gives the position of the
        // first NUL instead of -1.
        if (*p == c) return int(p - m_psz);
        if (*p == 0) return -1;
    }
}

int CStr::ReverseFind(char16_t c) const
{
    int found = -1;
    for (const char16_t* p = m_psz;; ++p) {
        if (*p == c) found = int(p - m_psz);
        if (*p == 0) return found;
    }
}

int CStr::FindLineBreak() const
{
    for (const char16_t* p = m_psz; *p; ++p)
        if (*p == u'\r' || *p == u'\n') return int(p - m_psz);
    return -1;
}

// ---- substrings ------------------------------------------------------------------

CStr CStr::Share(int start, int count) const
{
    // Copy construction uses the default manager, so only a string of that manager can hand out
    // its own block; the others get a fresh copy of the characters.
    if (start == 0 && count >= GetLength() && GetMgr() == StringMgr_GetDefault()) return *this;
    return CStr(m_psz + start, count);
}

CStr CStr::Left(int count) const
{
    if (count < 0) count = 0;
    if (count >= GetLength()) return Share(0, GetLength());
    return CStr(m_psz, count);
}

CStr CStr::Right(int count) const
{
    if (count < 0) count = 0;
    int length = GetLength();
    if (count >= length) return Share(0, length);
    return CStr(m_psz + length - count, count);
}

CStr CStr::Mid(int start, int count) const
{
    int length = GetLength();
    if (start < 0) start = 0;
    if (count < 0) count = 0;
    if (start > length) return CStr();
    // Summed in 64 bits because a very large count, meaning "the rest", would overflow an int.
    if (int64_t(start) + count > length) count = length - start;
    if (start == 0 && count == length) return Share(0, length);
    return CStr(m_psz + start, count);
}

int CStr::Delete(int index, int count)
{
    int32_t length = Data()->length;
    if (index < 0) index = 0;
    int64_t removed = count;
    // An index past the end makes removed negative, and the next test then returns with the text
    // unchanged.
    if (int64_t(index) + removed > length) removed = int64_t(length) - index;
    if (removed < 1) return length;
    CopyBeforeWrite();
    Move(m_psz + index, m_psz + index + removed, size_t(length - index - removed) + 1);
    Data()->length = int32_t(length - removed);
    return Data()->length;
}

CStr CStr::Tokenize(const char16_t* delimiters, int& position) const
{
    if (!delimiters || !*delimiters) return *this;
    int length = GetLength();
    if (position < 0 || position > length) {
        position = -1;
        return CStr();
    }
    const char16_t* p = m_psz + position;
    // Leading delimiters are skipped as a run, so ",,a" yields "a" and no empty pieces.
    p += Wide_SpanIn(p, delimiters);
    if (*p == 0) {
        position = -1;
        return CStr();
    }
    size_t n = Wide_SpanNotIn(p, delimiters);
    int start = int(p - m_psz);
    // Steps over the delimiter that ended the piece. For "a,b" with "," the position goes 0, 2, 4;
    // 4 lies past the length of 3, so the next call sets -1, which tells the caller to stop.
    position = start + int(n) + 1;
    return CStr(p, int(n));
}

// ---- comparison ------------------------------------------------------------------

int CStr::Equals(const CStr& other) const { return CompareUnits(m_psz, other.m_psz) == 0 ? 1 : 0; }

int CStr::EqualsSz(const char16_t* text) const { return CompareUnits(m_psz, text ? text : u"") == 0 ? 1 : 0; }

int CStr::Compare(const char16_t* text) const { return CompareUnits(m_psz, text ? text : u""); }

int CStr::CompareNoCase(const char16_t* text) const { return Sign(Wide_CompareNoCase(m_psz, text)); }

int CStr::CompareLengthNoCase(const CStr& other) const
{
    // Length decides before the text does, so "zz" sorts before "abc"; only equal lengths are
    // compared without case.
    if (GetLength() != other.GetLength()) return GetLength() < other.GetLength() ? -1 : 1;
    return Sign(Wide_CompareNoCase(m_psz, other.m_psz));
}

int CStr::IsDigits() const
{
    int length = GetLength();
    // An empty string is not a number; a sign, a blank or a decimal point also gives 0.
    if (length == 0) return 0;
    for (int i = 0; i < length; ++i)
        if (m_psz[i] < u'0' || m_psz[i] > u'9') return 0;
    return 1;
}

// ---- case and trimming -----------------------------------------------------------

void CStr::MakeLower()
{
    CopyBeforeWrite();
    Wide_MakeLower(m_psz, size_t(GetLength()));
}

void CStr::MakeUpper()
{
    CopyBeforeWrite();
    Wide_MakeUpper(m_psz, size_t(GetLength()));
}

void CStr::TrimLeft()
{
    int length = GetLength();
    int n = 0;
    while (n < length && Wide_IsSpace(m_psz[n])) ++n;
    // Returning before the copy keeps the block shared when there is nothing to trim.
    if (n == 0) return;
    CopyBeforeWrite();
    Move(m_psz, m_psz + n, size_t(length - n) + 1);
    Data()->length = length - n;
}

void CStr::TrimRight()
{
    int length = GetLength();
    int end = length;
    while (end > 0 && Wide_IsSpace(m_psz[end - 1])) --end;
    if (end == length) return;
    CopyBeforeWrite();
    SetLengthRaw(end);
}

// ---- editing ---------------------------------------------------------------------

int CStr::Remove(char16_t c)
{
    CopyBeforeWrite();
    int length = GetLength();
    // Kept characters move down within the block: removing '-' from "a-b-c" leaves out at 3, and
    // the result is 5 - 3 = 2 removed.
    int out = 0;
    for (int i = 0; i < length; ++i)
        if (m_psz[i] != c) m_psz[out++] = m_psz[i];
    if (out != length) SetLengthRaw(out);
    return length - out;
}

int CStr::Replace(const char16_t* oldText, const char16_t* newText)
{
    size_t oldLen = Wide_Len(oldText);
    if (oldLen == 0) return 0;
    // Texts that point into this string are copied before it changes.
    std::u16string oldCopy, newCopy;
    if (Holds(oldText)) oldText = (oldCopy = oldText).c_str();
    if (newText && Holds(newText)) newText = (newCopy = newText).c_str();
    size_t newLen = Wide_Len(newText);

    // Count in each NUL-separated piece up to the length.
    int length = GetLength();
    int count = 0;
    // Visits the matches from left to right without overlap and steps over embedded NULs piece by
    // piece. It runs twice, first to count and then to copy, and both runs must see the same
    // unchanged text.
    auto scan = [&](auto&& onMatch) {
        for (int piece = 0; piece < length; piece += int(Wide_Len(m_psz + piece)) + 1) {
            for (int i = piece; m_psz[i];) {
                size_t k = 0;
                while (k < oldLen && m_psz[i + k] == oldText[k]) ++k;  // stops at the piece's 0
                if (k == oldLen) {
                    onMatch(i);
                    i += int(oldLen);
                } else {
                    ++i;
                }
            }
        }
    };
    scan([&](int) { ++count; });
    if (count == 0) return 0;

    // Replacing "aa" with "b" in "aaa" finds one match, at 0, so the length is 3 + 1 * (1 - 2) = 2
    // and the result is "ba".
    int64_t newLength = int64_t(length) + int64_t(count) * (int64_t(newLen) - int64_t(oldLen));
    if (newLength < 0 || newLength > kMaxLength) throw std::bad_alloc();
    CStr result(Data()->mgr);
    char16_t* out = result.PrepareWrite(newLength);
    int from = 0;
    int64_t at = 0;
    scan([&](int i) {
        Copy(out + at, m_psz + from, size_t(i - from));
        at += i - from;
        Copy(out + at, newText, newLen);
        at += int64_t(newLen);
        // Marks where the text not yet copied begins; the part after the last match follows once
        // the scan is done.
        from = i + int(oldLen);
    });
    Copy(out + at, m_psz + from, size_t(length - from));
    result.SetLengthRaw(int32_t(newLength));
    if (RefCount(Data()) < 0) SetString(result.m_psz, result.GetLength());
    else Assign(result);
    return count;
}

int CStr::ReplaceChar(char16_t oldChar, char16_t newChar)
{
    int length = GetLength();
    if (oldChar == newChar || length == 0) return 0;
    int count = 0;
    for (int i = 0; i < length; ++i) {
        if (m_psz[i] != oldChar) continue;
        // Separates from other holders at the first match only, so a string without oldChar stays
        // shared.
        if (count++ == 0) CopyBeforeWrite();
        m_psz[i] = newChar;
    }
    return count;
}

void CStr::CollapseLineBreaks()
{
    int length = GetLength();
    int first = 0;
    while (first < length && m_psz[first] != u'\r' && m_psz[first] != u'\n') ++first;
    // Without a line break the string is not touched and can stay shared.
    if (first == length) return;
    CopyBeforeWrite();
    // The write position never passes the read position, so the text can be squeezed in place: a
    // run of any length, such as "\r\n\r\n", becomes one blank.
    int out = 0;
    for (int i = 0; i < length;) {
        if (m_psz[i] == u'\r' || m_psz[i] == u'\n') {
            while (i < length && (m_psz[i] == u'\r' || m_psz[i] == u'\n')) ++i;
            m_psz[out++] = u' ';
        } else {
            m_psz[out++] = m_psz[i++];
        }
    }
    SetLengthRaw(out);
}

void CStr::TrimFractionZeros()
{
    int dot = FindChar(u'.');
    if (dot < 0) return;
    int end = GetLength();
    while (end - 1 > dot && m_psz[end - 1] == u'0') --end;
    // Nothing is left after the point, so the point goes too: "3.000" ends as "3", while "2.500"
    // stops at "2.5".
    if (end - 1 == dot) --end;
    if (end == GetLength()) return;
    CopyBeforeWrite();
    SetLengthRaw(end);
}

void CStr::InsertThousandsSeparators()
{
    // Goes from right to left so that a comma does not shift the places still to come: "1234567"
    // gets one at 4, then at 1, and reads "1,234,567".
    for (int pos = GetLength() - 3; pos > 0; pos -= 3) InsertChar(pos, u',');
}

// ---- formatting ------------------------------------------------------------------

void CStr::Format(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    // Catches only so that va_end also runs when formatting throws; the exception goes on to the
    // caller.
    try {
        FormatV(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}

void CStr::FormatV(const char16_t* format, va_list args)
{
    int count = Wide_FormatCountV(format, args);
    if (count <= 0) {
        Empty();
        return;
    }
    // Reserves exactly the counted length; the + 1 below is the terminator's slot.
    PrepareWrite(count);
    Wide_FormatV(m_psz, size_t(count) + 1, format, args);
    SetLengthRaw(count);
}

CStr FormatTime64(int64_t time, const char16_t* format)
{
    // The 64-bit local-time conversion accepts 1970 up to the end of year 3000.
    constexpr int64_t kLastTime = 32535215999;
    if (!format || time < 0 || time > kLastTime) return CStr();
    std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    if (!localtime_r(&t, &local)) return CStr();
    std::string fmt = Wide_ToAnsi(format);
    char out[128 * 4 + 1];
    size_t n = std::strftime(out, sizeof out, fmt.c_str(), &local);
    // strftime returns 0 both for an empty result and for one that does not fit, so the two cannot
    // be told apart and both give an empty string.
    if (n == 0) return CStr();
    std::u16string text = Wide_FromAnsi(std::string_view(out, n));
    // The limit is counted in UTF-16 units after conversion; a longer text is dropped as a whole,
    // not cut.
    if (text.size() > 127) return CStr();
    return CStr(text.data(), int(text.size()));
}

// ---- conversion ------------------------------------------------------------------

BStr CStr::AllocSysString() const
{
    // The copy belongs to the caller, who frees it with BStr_Free.
    BStr text = BStr_Alloc(m_psz, uint32_t(GetLength()));
    if (!text) ThrowOutOfMemory();
    return text;
}

int CStr::LoadString(const ResModule* module, uint32_t id)
{
    char16_t buffer[255];
    int n = Res_LoadString(module, id, buffer, 255);
    // When nothing is loaded the previous text stays, and only the 0 tells the caller.
    if (n <= 0) return 0;
    SetString(buffer, n);
    return 1;
}

// Passes the stored length, so characters after an embedded NUL are converted as well.
std::string CStr::ToUtf8() const { return Wide_ToAnsi(std::u16string_view(m_psz, size_t(GetLength()))); }

}  // namespace velmor
