/*
 * Walks the entries of a folder, or the shares of a bare server, one at a time behind the DirEnum
 * handle. DirEnum_Open picks the enumerator: a folder listing that has already found one matching
 * entry, or else the share listing. DirEnum_Next then steps it and passes over names whose
 * extension length differs from the pattern's. The getters read the entry last stepped to, so they
 * describe nothing until DirEnum_Next has returned true.
 */
#include "foundation/DirEnum.h"

#include "foundation/FileStream.h"
#include "foundation/PathText.h"
#include "foundation/Utils.h"
#include "platform/fs/FileAttributes.h"

namespace velmor {
namespace {

bool IsNetworkPath(const CStr& path)
{
    // Two separators and then a name: "//server" passes, while "//" and "///a" do not.
    return path.GetLength() > 2 && path.GetAt(0) == u'/' && path.GetAt(1) == u'/' && path.GetAt(2) != u'/';
}

}  // namespace

// ---- CDirEnum --------------------------------------------------------------------

CStr CDirEnum::GetFullPath() const
{
    CStr path(m_folder);
    // "/" + "/" + name would name a network server.
    if (path.GetAt(path.GetLength() - 1) != u'/') path.AppendChar(u'/');
    path.AppendStr(m_name);
    return path;
}

void CDirEnum::DecodeAttributes(uint32_t attributes)
{
    m_attributes = attributes;
    m_readOnly = attributes & kFileAttrReadOnly;
    m_directory = attributes & kFileAttrDirectory;
    m_compressed = attributes & kFileAttrCompressed;
    m_system = attributes & kFileAttrSystem;
    m_hidden = attributes & kFileAttrHidden;
    m_temporary = attributes & kFileAttrTemporary;
    m_normal = attributes & kFileAttrNormal;
    m_archive = attributes & kFileAttrArchive;
}

// ---- CFileDirEnum ----------------------------------------------------------------

bool CFileDirEnum::Open(const CStr& pattern)
{
    // "*.*" also lists names without a dot, as the program's patterns expect.
    m_pattern = pattern == u"*.*" ? CStr(u"*") : pattern;
    // Reads ahead to the first match, so an empty result is known before the first Next and
    // DirEnum_Open can turn to the shares instead.
    m_hasMore = m_reader.Open(m_folder.ToUtf8()) && FetchMatching();
    return m_hasMore;
}

bool CFileDirEnum::FetchMatching()
{
    while (m_reader.Next(m_ahead)) {
        if (WildcardMatch(m_pattern, CStr(m_ahead.name.c_str()))) return true;
    }
    m_reader.Close();
    return false;
}

bool CFileDirEnum::Next()
{
    if (!m_hasMore) return false;
    // The entry read ahead is copied out first, because FetchMatching below overwrites m_ahead
    // with the following one.
    m_name = CStr(m_ahead.name.c_str());
    DecodeAttributes(m_ahead.attributes);
    // Needs m_directory, so the attributes must be decoded before this.
    m_dots = m_directory && (m_ahead.name == "." || m_ahead.name == "..");
    m_size = m_ahead.size;
    m_creationTime = m_ahead.creationTime;
    m_accessTime = m_ahead.accessTime;
    m_writeTime = m_ahead.writeTime;
    m_hasMore = FetchMatching();
    return true;
}

// ---- CShareEnum ------------------------------------------------------------------

bool CShareEnum::Open()
{
    // Index 2 is just past the leading separators: "//server" is accepted, "//server/share" and
    // "//server/" are refused.
    if (!IsNetworkPath(m_folder) || m_folder.FindChar(u'/', 2) >= 0) return false;
    m_shares = Fs_ListShares(m_folder.Mid(2).ToUtf8());
    m_index = 0;
    // An empty share list still counts as open; the first Next then returns false.
    m_open = true;
    return true;
}

bool CShareEnum::Next()
{
    while (m_open && m_index < m_shares.size()) {
        const std::string& share = m_shares[m_index++];
        if (share.empty()) continue;
        m_name = CStr(share.c_str());
        DecodeAttributes(kFileAttrDirectory | kFileAttrNormal);
        m_dots = false;
        m_size = 0;
        m_creationTime = m_accessTime = m_writeTime = 0;
        return true;
    }
    m_open = false;
    return false;
}

// ---- module functions ------------------------------------------------------------

DirEnum DirEnum_Open(const CStr& folder, const CStr& pattern)
{
    DirEnum e;
    const int dot = pattern.FindChar(u'.');
    // "*.mp3" has its dot at 1 and no "*" after it, so extLength becomes 5 - 1 - 1 = 3; "*.*" and
    // "*.m*" set no filter.
    if (dot >= 0 && pattern.FindChar(u'*', dot) < 0) {
        e.extFilter = true;
        // Counted from the last dot, so that "*.tar.gz" keeps "a.tar.gz".
        e.extLength = pattern.GetLength() - pattern.ReverseFind(u'.') - 1;
    }
    // Without a connection the handle goes back with no enumerator, which DirEnum_Next treats as a
    // list at its end.
    if (IsNetworkPath(folder) && !Net_ConnectUncServer(folder)) return e;

    auto files = std::make_unique<CFileDirEnum>(folder);
    if (files->Open(pattern)) {
        e.enumerator = std::move(files);
        return e;
    }
    // Reached when the folder cannot be read or nothing in it matches; for a folder other than a
    // bare server Open refuses and the enumerator stays null.
    auto shares = std::make_unique<CShareEnum>(folder);
    if (shares->Open()) e.enumerator = std::move(shares);
    return e;
}

bool DirEnum_Next(DirEnum& e)
{
    if (!e.enumerator) return false;
    while (e.enumerator->Next()) {
        // Comparing lengths is enough for files, whose names the wildcard has already matched.
        if (!e.extFilter || Path_GetExtension(e.enumerator->GetName()).GetLength() == e.extLength) return true;
    }
    // The enumerator still holds its last entry, possibly one the filter passed over, so the
    // getters no longer describe a match.
    return false;
}

CStr DirEnum_GetName(const DirEnum& e) { return e.enumerator ? e.enumerator->GetName() : CStr(); }

CStr DirEnum_GetTitle(const DirEnum& e)
{
    return e.enumerator ? Path_GetFileTitle(e.enumerator->GetName()) : CStr();
}

CStr DirEnum_GetExt(const DirEnum& e)
{
    return e.enumerator ? Path_GetExtension(e.enumerator->GetName()) : CStr();
}

CStr DirEnum_GetFullPath(const DirEnum& e) { return e.enumerator ? e.enumerator->GetFullPath() : CStr(); }

int64_t DirEnum_GetSize(const DirEnum& e) { return e.enumerator ? e.enumerator->GetSize() : 0; }

bool DirEnum_IsDots(const DirEnum& e) { return e.enumerator && e.enumerator->IsDots(); }

bool DirEnum_IsHidden(const DirEnum& e) { return e.enumerator && e.enumerator->IsHidden(); }

bool DirEnum_IsTemporary(const DirEnum& e) { return e.enumerator && e.enumerator->IsTemporary(); }

}  // namespace velmor
