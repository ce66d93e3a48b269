// Folder enumeration: the entries of a folder that match a wildcard pattern, or, for a
// bare server name "//server", the server's mounted network shares as sub-folders;
// DirEnum_Open and DirEnum_Next add an exact-extension filter on top.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Str.h"
#include "platform/fs/dirlist/DirList.h"
#include "platform/fs/fileio/FileIo.h"

namespace velmor {

// The enumerator base: the current entry of a listing.
class CDirEnum {
public:
    explicit CDirEnum(const CStr& folder) : m_folder(folder) {}
    CDirEnum(const CDirEnum&) = delete;
    CDirEnum& operator=(const CDirEnum&) = delete;
    virtual ~CDirEnum() = default;

    // Advances to the next entry; false when there is none.
    virtual bool Next() = 0;

    const CStr& GetFolder() const { return m_folder; }
    const CStr& GetName() const { return m_name; }
    // The folder, a separator unless it ends in one, and the name.
    CStr GetFullPath() const;

    uint32_t GetAttributes() const { return m_attributes; }
    bool IsReadOnly() const { return m_readOnly; }
    bool IsDirectory() const { return m_directory; }
    bool IsCompressed() const { return m_compressed; }
    bool IsSystem() const { return m_system; }
    bool IsHidden() const { return m_hidden; }
    bool IsTemporary() const { return m_temporary; }
    bool IsNormal() const { return m_normal; }
    bool IsArchive() const { return m_archive; }
    bool IsDots() const { return m_dots; }  // "." or ".."
    int64_t GetSize() const { return m_size; }
    FileTime GetCreationTime() const { return m_creationTime; }
    FileTime GetAccessTime() const { return m_accessTime; }
    FileTime GetWriteTime() const { return m_writeTime; }

protected:
    // Stores the attribute bits and the flags they carry.
    void DecodeAttributes(uint32_t attributes);

    CStr m_folder;
    CStr m_name;
    uint32_t m_attributes = 0;
    bool m_readOnly = false;
    bool m_directory = false;
    bool m_compressed = false;
    bool m_system = false;
    bool m_hidden = false;
    bool m_temporary = false;
    bool m_normal = false;
    bool m_archive = false;
    bool m_dots = false;
    int64_t m_size = 0;
    FileTime m_creationTime = 0;
    FileTime m_accessTime = 0;
    FileTime m_writeTime = 0;
};

// The entries of a folder whose names match a pattern: '*' matches any run of
// characters, letters match either case, and "*.*" matches every name as "*" does.
class CFileDirEnum : public CDirEnum {
public:
    explicit CFileDirEnum(const CStr& folder) : CDirEnum(folder) {}

    // Finds the first matching entry and keeps it for the first Next; false when the
    // folder cannot be read or nothing in it matches.
    bool Open(const CStr& pattern);
    bool Next() override;

private:
    bool FetchMatching();

    FsDirReader m_reader;
    CStr m_pattern;
    FsDirEntry m_ahead;
    bool m_hasMore = false;
};

// The shares of a server named by a bare "//server" folder, listed as folders.
class CShareEnum : public CDirEnum {
public:
    explicit CShareEnum(const CStr& folder) : CDirEnum(folder) {}

    // False unless the folder is "//" and a server name without a further separator.
    bool Open();
    bool Next() override;

private:
    bool m_open = false;
    std::vector<std::string> m_shares;
    size_t m_index = 0;
};

// The caller's handle of one enumeration; it owns the enumerator.
struct DirEnum {
    std::unique_ptr<CDirEnum> enumerator;  // null when nothing can be listed
    bool extFilter = false;
    int32_t extLength = 0;
};

// Lists folder + "/" + pattern. A pattern whose first "." no "*" follows keeps only
// names whose extension has exactly as many characters as the pattern's, so that
// "*.mp3" never lists "a.mp3x".
DirEnum DirEnum_Open(const CStr& folder, const CStr& pattern);
// Advances to the next entry that passes the filter; the first call gives the first.
bool DirEnum_Next(DirEnum& e);

// The current entry; empty texts and 0 without an enumerator.
CStr DirEnum_GetName(const DirEnum& e);
CStr DirEnum_GetTitle(const DirEnum& e);  // without the extension
CStr DirEnum_GetExt(const DirEnum& e);    // without the dot
CStr DirEnum_GetFullPath(const DirEnum& e);
int64_t DirEnum_GetSize(const DirEnum& e);
bool DirEnum_IsDots(const DirEnum& e);
bool DirEnum_IsHidden(const DirEnum& e);
bool DirEnum_IsTemporary(const DirEnum& e);

}  // namespace velmor
