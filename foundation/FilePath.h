// CFilePath: a parsed file-system path (its text, the spans of its components, a few
// flags and cached file attributes) and CFilePathPtr, the copy-on-write holder through
// which code shares one. "/" separates components; a text beginning with exactly two
// separators names a network share ("//server/share/..."); the root "/" of an absolute
// path is its first component, in the part of a drive.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/RefObject.h"
#include "foundation/Str.h"

namespace velmor {

class CDirEnum;
struct DirEnum;

// Flag bits of a path; no path operation changes bits 9 to 15.
inline constexpr uint16_t kPathUnc = 1 << 0;
inline constexpr uint16_t kPathHasExt = 1 << 1;
inline constexpr uint16_t kPathAttrKnown = 1 << 2;  // bits 3 to 8 are valid
inline constexpr uint16_t kPathFolder = 1 << 3;
inline constexpr uint16_t kPathFile = 1 << 4;
inline constexpr uint16_t kPathHidden = 1 << 5;
inline constexpr uint16_t kPathTemporary = 1 << 6;
inline constexpr uint16_t kPathReadOnly = 1 << 7;
inline constexpr uint16_t kPathSystem = 1 << 8;

class CFilePath : public CRefObject {
public:
    CFilePath();
    explicit CFilePath(const CStr& text);
    // The path with attributes already known (from a folder listing); invalid
    // attributes record a path that does not exist.
    CFilePath(const CStr& text, uint32_t attributes);
    // The full path and attributes of an enumerator's current entry (none before the
    // first entry).
    explicit CFilePath(const CDirEnum& enumerator);
    CFilePath(const CFilePath& other);
    CFilePath& operator=(const CFilePath&) = delete;

    // Changes. Each takes a new stamp, and the cached attributes are read again for
    // the new text on the next query.
    void Set(const CStr& text);
    void Clear();
    void Append(const CStr& component);
    bool RemoveLast();  // false with fewer than two components
    void RemoveExtension();
    // Stores attribute bits (kFileAttr*) in bits 3 to 8; invalid attributes change nothing.
    void SetAttributes(uint32_t attributes);

    const CStr& GetText() const { return m_text; }
    CStr GetComponent(int index) const;  // empty outside 0..count-1
    CStr GetLastName() const;
    CStr GetFileTitle() const;           // the last component without its extension
    CStr GetParentText() const;
    CStr GetServer() const;
    // The share of a network path ("//server/share"), the mount point that holds an
    // absolute local path, the first component of a relative one.
    CStr GetRoot() const;
    CStr GetShortText() const;           // "song.mp3 ... /home/me/Music"

    bool IsEqual(const CFilePath& other) const;
    bool IsPrefixOf(const CFilePath& other) const;    // by characters, not components
    bool HasExtension(const char16_t* suffix) const;  // ".mp3", case ignored
    bool IsSecondComponent(const char16_t* text) const;

    // Attribute queries read the file system on first use.
    uint16_t GetAttributeFlags() const;
    bool IsFolder() const { return GetAttributeFlags() & kPathFolder; }
    bool IsFile() const { return GetAttributeFlags() & kPathFile; }
    bool IsHidden() const { return GetAttributeFlags() & kPathHidden; }
    bool IsTemporary() const { return GetAttributeFlags() & kPathTemporary; }

    int GetCount() const { return int(m_parts.size()); }
    bool HasParent() const { return m_parts.size() > 1; }
    bool HasComponents() const { return !m_parts.empty(); }
    bool IsEmpty() const { return m_parts.empty(); }
    bool IsValidIndex(int index) const { return index >= 0 && index < GetCount(); }
    bool IsDriveOnly() const { return m_parts.size() == 1 && !IsUNC(); }
    bool IsUNC() const { return Flags() & kPathUnc; }
    bool HasExtension() const { return Flags() & kPathHasExt; }

    uint16_t GetFlags() const { return Flags(); }
    int64_t GetStamp() const { return m_stamp; }

private:
    struct Part {
        int32_t start;
        int32_t end;  // one past the last character, separators excluded
    };

    uint16_t Flags() const { return m_flags.load(std::memory_order_acquire); }
    void Split();
    int ExtensionDot() const;  // index of the extension's "." in the text, or -1
    void Touch();
    CStr Span(int32_t start, int32_t end) const { return m_text.Mid(start, end - start); }
    CStr JoinParts(int count) const;

    CStr m_text;
    // Atomic because holders on different threads may fill the attribute cache of a
    // shared path at the same time; everything else changes only when unshared.
    mutable std::atomic<uint16_t> m_flags{0};
    std::vector<Part> m_parts;
    int64_t m_stamp = 0;
};

class CFilePathPtr {
public:
    CFilePathPtr() = default;
    explicit CFilePathPtr(const CStr& text);
    explicit CFilePathPtr(const char16_t* text) : CFilePathPtr(CStr(text)) {}
    CFilePathPtr(const CStr& text, uint32_t attributes);
    // The current entry of an enumeration; null without an enumerator.
    static CFilePathPtr FromFindEntry(const DirEnum& e);
    // 1 when every folder level of the path and the path itself exist; the server of a
    // network path is not tested; a path without components gives 0.
    static int Exists(const CFilePathPtr& path);
    CFilePathPtr(const CFilePathPtr& other) { Assign(other); }
    CFilePathPtr(CFilePathPtr&& other) noexcept : m_path(other.m_path) { other.m_path = nullptr; }
    CFilePathPtr& operator=(const CFilePathPtr& other)
    {
        Assign(other);
        return *this;
    }
    CFilePathPtr& operator=(CFilePathPtr&& other) noexcept;
    ~CFilePathPtr() { Release(); }

    // Same object or stamp: nothing. A null other empties the held path but keeps it.
    void Assign(const CFilePathPtr& other);
    void SetPath(const CStr& text);
    void SetPath(const char16_t* text) { SetPath(CStr(text)); }
    void MakeUnique();
    void Append(const CStr& component);
    bool RemoveLast();
    void RemoveExtension();
    void Release() { RefPtr_Release(m_path); }

    CFilePath* Get() const { return m_path; }
    bool IsNull() const { return m_path == nullptr; }

    CStr GetText() const { return m_path ? m_path->GetText() : CStr(); }
    CStr GetComponent(int index) const { return m_path ? m_path->GetComponent(index) : CStr(); }
    CStr GetFileName() const { return GetLastName(); }
    CStr GetLastName() const { return m_path ? m_path->GetLastName() : CStr(); }
    CStr GetFileTitle() const { return m_path ? m_path->GetFileTitle() : CStr(); }
    CStr GetParentText() const { return m_path ? m_path->GetParentText() : CStr(); }
    CStr GetServer() const { return m_path ? m_path->GetServer() : CStr(); }
    CStr GetRoot() const { return m_path ? m_path->GetRoot() : CStr(); }
    CStr GetShortText() const { return m_path ? m_path->GetShortText() : CStr(); }

    bool IsSameRoot(const CFilePathPtr& other) const;
    bool operator==(const CFilePathPtr& other) const;

    bool IsUNC() const { return m_path && m_path->IsUNC(); }
    bool IsFolder() const { return m_path && m_path->IsFolder(); }
    bool IsFile() const { return m_path && m_path->IsFile(); }
    bool IsHidden() const { return m_path && m_path->IsHidden(); }
    bool IsTemporary() const { return m_path && m_path->IsTemporary(); }
    uint16_t GetAttributeFlags() const { return m_path ? m_path->GetAttributeFlags() : 0; }
    bool IsPrefixOf(const CFilePathPtr& other) const
    {
        return m_path && other.m_path && m_path->IsPrefixOf(*other.m_path);
    }
    bool HasExtension(const char16_t* suffix) const { return m_path && m_path->HasExtension(suffix); }
    bool HasExtension() const { return m_path && m_path->HasExtension(); }
    bool IsSecondComponent(const char16_t* text) const
    {
        return m_path && m_path->IsSecondComponent(text);
    }

    int GetCount() const { return m_path ? m_path->GetCount() : 0; }
    bool HasParent() const { return m_path && m_path->HasParent(); }
    bool HasComponents() const { return m_path && m_path->HasComponents(); }
    bool IsEmpty() const { return m_path && m_path->IsEmpty(); }
    bool IsValidIndex(int index) const { return m_path && m_path->IsValidIndex(index); }
    bool IsDriveOnly() const { return m_path && m_path->IsDriveOnly(); }

private:
    CFilePath* m_path = nullptr;
};

}  // namespace velmor
