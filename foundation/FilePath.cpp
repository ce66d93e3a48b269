/*
 * Parses a path's text once into component spans and flags, so that queries cut pieces out of the
 * text instead of scanning it again. Each change of the text renews the stamp and drops the cached
 * attributes, which GetAttributeFlags reads from the file system when next asked. CFilePathPtr
 * shares one CFilePath among holders by reference count and calls MakeUnique before it edits, so
 * an edit through one holder never shows in another. Equal stamps let IsEqual and Assign skip the
 * text comparison. Only the flags may change while a path is shared, hence the atomic updates of
 * the attribute bits.
 */
#include "foundation/FilePath.h"

#include <cstring>

#include "foundation/DirEnum.h"
#include "platform/fs/FileAttributes.h"
#include "platform/fs/Mounts.h"
#include "platform/text/WideText.h"

namespace velmor {
namespace {

// One counter for all paths: two paths with the same stamp hold the same text. 64 bits,
// so that a stamp is never handed out twice in the life of a process.
std::atomic<int64_t> g_pathStamp{0};

// Split and Clear reset the own bits, SetAttributes replaces the attribute bits, and the cuts of
// RemoveLast and RemoveExtension drop the cached bits, which add kPathAttrKnown to the attribute
// bits.
constexpr uint16_t kPathOwnBits = 0x1FF;     // bits 0 to 8
constexpr uint16_t kPathAttrBits = 0x1F8;    // bits 3 to 8
constexpr uint16_t kPathCachedBits = 0x1FC;  // bits 2 to 8

uint16_t AttributeBits(uint32_t attributes)
{
    // An existing entry gets exactly one of the two bits, so a path with neither is one that was
    // not found. Callers rule out kFileAttrInvalid before they come here.
    uint16_t bits = (attributes & kFileAttrDirectory) ? kPathFolder : kPathFile;
    if (attributes & kFileAttrHidden) bits |= kPathHidden;
    if (attributes & kFileAttrTemporary) bits |= kPathTemporary;
    if (attributes & kFileAttrReadOnly) bits |= kPathReadOnly;
    if (attributes & kFileAttrSystem) bits |= kPathSystem;
    return bits;
}

}  // namespace

// ---- CFilePath: changes ----------------------------------------------------------

CFilePath::CFilePath() { Touch(); }

CFilePath::CFilePath(const CStr& text) { Set(text); }

CFilePath::CFilePath(const CStr& text, uint32_t attributes)
{
    // Set clears the attribute bits, so it has to come first. Invalid attributes store nothing,
    // yet the known bit set last records the path as missing and spares the file system query.
    Set(text);
    SetAttributes(attributes);
    m_flags.fetch_or(kPathAttrKnown, std::memory_order_acq_rel);
}

CFilePath::CFilePath(const CDirEnum& enumerator)
    : CFilePath(enumerator.GetFullPath(), enumerator.GetName().IsEmpty() ? 0 : enumerator.GetAttributes())
{
}

// The stamp is copied too: the copy holds the same text and compares equal at once, until a change
// gives one of them a new stamp.
CFilePath::CFilePath(const CFilePath& other)
    : CRefObject(other),
      m_text(other.m_text),
      m_flags(other.Flags()),
      m_parts(other.m_parts),
      m_stamp(other.m_stamp)
{
}

// The first stamp handed out is 1. Relaxed order is enough, as only the uniqueness of the number
// matters.
void CFilePath::Touch() { m_stamp = g_pathStamp.fetch_add(1, std::memory_order_relaxed) + 1; }

void CFilePath::Set(const CStr& text)
{
    m_text = text;
    Split();
    Touch();
}

void CFilePath::Clear()
{
    m_text.Empty();
    m_parts.clear();
    m_flags.fetch_and(uint16_t(~kPathOwnBits), std::memory_order_acq_rel);
    Touch();
}

// Components are the runs between separators; an absolute path's root "/" is the first
// and a network path's "//server" the first.
void CFilePath::Split()
{
    // "//server/share/a.mp3" gives the spans 0-8, 9-14 and 15-20; "/home/me" gives 0-1, 1-5 and
    // 6-8. Repeated separators stay in the text but make no components, and "//" alone is a
    // network path with none.
    const char16_t* s = m_text.GetString();
    const int n = m_text.GetLength();
    uint16_t flags = Flags() & uint16_t(~kPathOwnBits);
    m_parts.clear();
    int i = 0;
    if (n >= 2 && s[0] == u'/' && s[1] == u'/' && (n == 2 || s[2] != u'/')) {
        flags |= kPathUnc;
        for (i = 2; i < n && s[i] != u'/';) ++i;
        if (i > 2) m_parts.push_back({0, i});
    } else if (n >= 1 && s[0] == u'/') {
        m_parts.push_back({0, 1});
        i = 1;
    }
    while (i < n) {
        while (i < n && s[i] == u'/') ++i;
        const int start = i;
        while (i < n && s[i] != u'/') ++i;
        if (i > start) m_parts.push_back({start, i});
    }
    // Stored before the extension is looked for, because ExtensionDot asks IsUNC, which reads
    // these flags.
    m_flags.store(flags, std::memory_order_release);
    if (ExtensionDot() >= 0) m_flags.fetch_or(kPathHasExt, std::memory_order_acq_rel);
}

// The last "." of the last component, when that component is a name and the dot is not
// its first character (".config" is a hidden name, not an extension) and it is not "..".
int CFilePath::ExtensionDot() const
{
    // A server name alone, as in "//my.server", has dots but no extension.
    if (m_parts.empty() || (IsUNC() && m_parts.size() == 1)) return -1;
    const Part& last = m_parts.back();
    const char16_t* s = m_text.GetString();
    if (last.end - last.start == 2 && s[last.start] == u'.' && s[last.start + 1] == u'.') return -1;
    for (int i = last.end - 1; i > last.start; --i) {
        if (s[i] == u'.') return i;
    }
    return -1;
}

void CFilePath::Append(const CStr& component)
{
    // Returns without a new stamp, so the cached attributes stay valid.
    if (component.IsEmpty()) return;
    CStr text = m_text;
    if (!text.IsEmpty() && text.GetAt(text.GetLength() - 1) != u'/') text.AppendChar(u'/');
    text.AppendStr(component);
    // The whole text is parsed again, so a component such as "b/c" adds two levels.
    Set(text);
}

bool CFilePath::RemoveLast()
{
    // The root or the server is never removed: "/home/me" becomes "/home", then "/", and then the
    // call fails.
    if (m_parts.size() < 2) return false;
    m_parts.pop_back();
    // Cutting at the end of the new last component leaves the other spans valid and also drops
    // trailing separators, so no new Split is needed.
    m_text = m_text.Left(m_parts.back().end);
    uint16_t flags = Flags() & uint16_t(~(kPathHasExt | kPathCachedBits));
    m_flags.store(flags, std::memory_order_release);
    if (ExtensionDot() >= 0) m_flags.fetch_or(kPathHasExt, std::memory_order_acq_rel);
    Touch();
    return true;
}

void CFilePath::RemoveExtension()
{
    const int dot = ExtensionDot();
    if (dot < 0) return;
    m_text = m_text.Left(dot);
    m_parts.back().end = dot;
    uint16_t flags = Flags() & uint16_t(~(kPathHasExt | kPathCachedBits));
    m_flags.store(flags, std::memory_order_release);
    // What remains may have an extension of its own: "a.tar.gz" has its dot at 5 and becomes
    // "a.tar", whose dot at 1 sets the flag again.
    if (ExtensionDot() >= 0) m_flags.fetch_or(kPathHasExt, std::memory_order_acq_rel);
    Touch();
}

void CFilePath::SetAttributes(uint32_t attributes)
{
    // kPathAttrKnown is left as it was; the constructor that takes attributes sets it itself.
    if (attributes == kFileAttrInvalid) return;
    const uint16_t bits = AttributeBits(attributes);
    uint16_t old = Flags();
    uint16_t now;
    do {
        // Computed anew from the current flags on each retry, so that a bit another thread sets
        // outside the attribute bits is not lost.
        now = uint16_t((old & ~kPathAttrBits) | bits);
    } while (!m_flags.compare_exchange_weak(old, now, std::memory_order_acq_rel));
}

// ---- CFilePath: queries ----------------------------------------------------------

CStr CFilePath::GetComponent(int index) const
{
    return IsValidIndex(index) ? Span(m_parts[size_t(index)].start, m_parts[size_t(index)].end) : CStr();
}

CStr CFilePath::GetLastName() const
{
    return m_parts.empty() ? CStr() : Span(m_parts.back().start, m_parts.back().end);
}

CStr CFilePath::GetFileTitle() const
{
    if (m_parts.empty()) return CStr();
    const int dot = ExtensionDot();
    return Span(m_parts.back().start, dot >= 0 ? dot : m_parts.back().end);
}

CStr CFilePath::GetParentText() const
{
    // A path with one component is its own parent, so a loop that climbs must stop on HasParent,
    // not on an empty text.
    return m_parts.size() <= 1 ? m_text : m_text.Left(m_parts[m_parts.size() - 2].end);
}

CStr CFilePath::GetServer() const { return IsUNC() && !m_parts.empty() ? GetComponent(0) : CStr(); }

CStr CFilePath::GetRoot() const
{
    if (m_parts.empty()) return CStr();
    // "//server/share/a" gives "//server/share"; a server alone gives itself.
    if (IsUNC()) return JoinParts(m_parts.size() == 1 ? 1 : 2);
    // The mount point is looked up on each call, not cached.
    if (m_text.GetAt(0) == u'/') return CStr(Mount_FindRoot(m_text.ToUtf8()).c_str());
    return GetComponent(0);
}

CStr CFilePath::GetShortText() const
{
    CStr text = GetLastName();
    text.AppendSz(u" ... ");
    // With no components the count is -1 and JoinParts returns an empty text.
    text.AppendStr(JoinParts(GetCount() - 1));
    return text;
}

// The first count components joined by single separators (none after the root "/").
CStr CFilePath::JoinParts(int count) const
{
    CStr text;
    for (int i = 0; i < count; ++i) {
        // The root already ends in a separator: "/" and "home" give "/home", and "me" then gives
        // "/home/me".
        if (i > 0 && text.GetAt(text.GetLength() - 1) != u'/') text.AppendChar(u'/');
        text.AppendStr(GetComponent(i));
    }
    return text;
}

bool CFilePath::IsEqual(const CFilePath& other) const
{
    if (m_stamp == other.m_stamp) return true;
    if (m_parts.size() != other.m_parts.size()) return false;
    // The attribute bits are left out, since one of two equal paths may have filled its cache and
    // the other not.
    if ((Flags() ^ other.Flags()) & (kPathUnc | kPathHasExt)) return false;
    return m_text == other.m_text;
}

bool CFilePath::IsPrefixOf(const CFilePath& other) const
{
    // "/home/me" is also a prefix of "/home/meg", and an empty path is a prefix of every path. The
    // length test keeps memcmp inside the other text.
    const int n = m_text.GetLength();
    return other.m_text.GetLength() >= n &&
           std::memcmp(other.m_text.GetString(), m_text.GetString(), size_t(n) * sizeof(char16_t)) == 0;
}

bool CFilePath::HasExtension(const char16_t* suffix) const
{
    // Turns away a name such as ".mp3", which ends in the suffix but has no extension.
    if (!HasExtension()) return false;
    // The suffix needs its dot, as "mp3" would also match "a.xmp3"; ".tar.gz" matches "a.tar.gz".
    const int n = int(Wide_Len(suffix)), length = m_text.GetLength();
    if (n > length) return false;
    const char16_t* tail = m_text.GetString() + (length - n);
    for (int i = 0; i < n; ++i) {
        if (Wide_ToLower(tail[i]) != Wide_ToLower(suffix[i])) return false;
    }
    return true;
}

bool CFilePath::IsSecondComponent(const char16_t* text) const
{
    // Null counts as an empty text, which no component equals. In "/home/me" the second component
    // is "home", in "//server/share" it is "share".
    return m_parts.size() >= 2 && GetComponent(1) == (text ? text : u"");
}

uint16_t CFilePath::GetAttributeFlags() const
{
    uint16_t old = Flags();
    if (old & kPathAttrKnown) return old;
    // If nothing below adds to this, the path is remembered as missing, and a file created later
    // goes unseen until the path is changed or given attributes.
    uint16_t bits = kPathAttrKnown;
    if (IsUNC() && m_parts.size() <= 1) {
        if (!m_parts.empty()) bits |= kPathFolder;  // a server alone: its shares are listed as folders
    } else if (!m_parts.empty()) {
        const uint32_t attributes = Fs_GetAttributes(m_text.ToUtf8());
        if (attributes != kFileAttrInvalid) bits |= AttributeBits(attributes);
    }
    uint16_t now;
    do {
        // Threads may query the same path at once; each stores a complete set of bits, so the
        // cache never holds a mixture.
        now = uint16_t((old & ~kPathAttrBits) | bits);
    } while (!m_flags.compare_exchange_weak(old, now, std::memory_order_acq_rel));
    return now;
}

// ---- CFilePathPtr ----------------------------------------------------------------

CFilePathPtr::CFilePathPtr(const CStr& text) : m_path(new CFilePath(text)) {}

CFilePathPtr::CFilePathPtr(const CStr& text, uint32_t attributes)
    : m_path(new CFilePath(text, attributes))
{
}

CFilePathPtr CFilePathPtr::FromFindEntry(const DirEnum& e)
{
    CFilePathPtr path;
    if (e.enumerator) path.m_path = new CFilePath(*e.enumerator);
    return path;
}

// Moving in a null holder behaves as assigning it: the held path is emptied, not dropped.
CFilePathPtr& CFilePathPtr::operator=(CFilePathPtr&& other) noexcept
{
    if (!other.m_path) {
        Assign(other);
    } else if (this != &other) {
        // The reference passes from other to this holder, so no AddRef is needed, even when both
        // held the same path.
        Release();
        m_path = other.m_path;
        other.m_path = nullptr;
    }
    return *this;
}

void CFilePathPtr::Assign(const CFilePathPtr& other)
{
    if (m_path == other.m_path) return;
    // The held path cannot be null here, or the two pointers would have been equal.
    if (!other.m_path) {
        // Emptied, not dropped; a path others share is left to them.
        if (m_path->GetRefCount() >= 2) {
            Release();
            m_path = new CFilePath();
        } else {
            m_path->Clear();
        }
        return;
    }
    // Same text already, so the held object stays along with the attributes it has cached.
    if (m_path && m_path->GetStamp() == other.m_path->GetStamp()) return;
    other.m_path->AddRef();
    Release();
    m_path = other.m_path;
}

void CFilePathPtr::SetPath(const CStr& text)
{
    // An unshared path is changed in place, so pointers from Get stay valid; a shared one is
    // replaced and the other holders keep the old text.
    if (m_path && m_path->GetRefCount() < 2) {
        m_path->Set(text);
        return;
    }
    Release();
    m_path = new CFilePath(text);
}

void CFilePathPtr::MakeUnique()
{
    if (!m_path) {
        m_path = new CFilePath();
    } else if (m_path->GetRefCount() >= 2) {
        // Cloned before Release, as this holder's reference keeps the source alive should the
        // others let go meanwhile.
        auto* clone = new CFilePath(*m_path);
        Release();
        m_path = clone;
    }
}

void CFilePathPtr::Append(const CStr& component)
{
    // Afterwards the path is not null and has no other holder, which every edit relies on. This
    // happens even when the edit then changes nothing.
    MakeUnique();
    m_path->Append(component);
}

bool CFilePathPtr::RemoveLast()
{
    MakeUnique();
    return m_path->HasParent() && m_path->RemoveLast();
}

void CFilePathPtr::RemoveExtension()
{
    MakeUnique();
    m_path->RemoveExtension();
}

bool CFilePathPtr::IsSameRoot(const CFilePathPtr& other) const
{
    // Two null holders do not share a root, although operator== calls them equal.
    return m_path && other.m_path && m_path->GetRoot() == other.m_path->GetRoot();
}

bool CFilePathPtr::operator==(const CFilePathPtr& other) const
{
    // A null holder equals only another null one, not a holder of an empty path.
    if (!m_path || !other.m_path) return m_path == other.m_path;
    return m_path->IsEqual(*other.m_path);
}

}  // namespace velmor

namespace velmor {

int CFilePathPtr::Exists(const CFilePathPtr& path)
{
    int count = path.GetCount();
    if (count == 0) return 0;
    CStr prefix;
    for (int i = 0; i < count; ++i) {
        // "/home/me" is tested as "/", "/home" and "/home/me", and the first missing level ends
        // the search. The file system is asked directly, so cached attributes play no part.
        CStr part = path.GetComponent(i);
        if (i > 0 && !prefix.IsEmpty() && prefix.GetAt(prefix.GetLength() - 1) != u'/') prefix.AppendChar(u'/');
        prefix.AppendStr(part);
        // The server still goes into the prefix, so for "//server/share" the first test is of the
        // share.
        if (i == 0 && path.IsUNC()) continue;
        if (Fs_GetAttributes(prefix.ToUtf8()) == kFileAttrInvalid) return 0;
    }
    return 1;
}

}  // namespace velmor
