#include "analysis/CacheMaint.h"

#include <algorithm>

#include "analysis/FileSigDb.h"
#include "analysis/MediaFile.h"
#include "analysis/MediaSig.h"
#include "analysis/ParseEntry.h"
#include "analysis/SapStore.h"
#include "analysis/StoreProgress.h"
#include "foundation/DirEnum.h"
#include "foundation/FileSys.h"
#include "foundation/PathText.h"
#include "foundation/TimeValues.h"

namespace velmor {
namespace {

constexpr const char16_t* kKinds[] = {u"~askm", u"~amd", u"~vskm", u"~pfd", u"~tskm",
                                      u"~pft", u"~iskm", u"~prga", u"~prgv"};
// The working frame sizes of the video and text caches, which name their files.
constexpr const char16_t* kSizeInfixes[] = {u"", u"_320_240", u"_640_480", u"_960_720"};

// Seconds between 1601 and 1970.
constexpr int64_t kEpochDelta = 11644473600;

int64_t SecondsSince1970(FileTime time) { return int64_t(time / 10000000) - kEpochDelta; }

bool HasKind(const CStr& ext, std::span<const CStr> kinds)
{
    if (ext.IsEmpty()) return false;
    return std::any_of(kinds.begin(), kinds.end(), [&](const CStr& kind) { return ext.CompareNoCase(kind.GetString()) == 0; });
}

CStr Join(const CStr& folder, const CStr& name)
{
    if (!folder.IsEmpty() && folder.GetAt(folder.GetLength() - 1) == u'/') return folder + name;
    return folder + u"/" + name;
}

void DeleteSigFiles(const MediaSig& sig)
{
    if (!sig.IsValid()) return;
    std::vector<CStr> files;
    // The text cache's folder first, then the media cache's; one folder when they agree.
    const CStr text = ParseRegistry_GetTextCacheFolder();
    const CStr media = ParseRegistry_GetMediaCacheFolder();
    if (!text.IsEmpty()) MediaCache_ListFiles(text, sig, files);
    if (!media.IsEmpty() && !media.Equals(text)) MediaCache_ListFiles(media, sig, files);
    for (const CStr& file : files) Fs_Remove(file.ToUtf8());
}

}  // namespace

void CacheMaint_ListKinds(std::vector<CStr>& kinds)
{
    kinds.clear();
    for (const char16_t* kind : kKinds) kinds.emplace_back(kind);
}

void CacheMaint_CollectOldFiles(const CStr& folder, int32_t hours, std::span<const CStr> kinds,
                                std::vector<CacheFileEntry>& out)
{
    out.clear();
    int64_t now = 0;
    Time64_Now(now);
    DirEnum e = DirEnum_Open(folder, CStr(u"*"));
    while (DirEnum_Next(e)) {
        const CDirEnum& entry = *e.enumerator;
        if (entry.IsDots() || entry.IsDirectory()) continue;
        if (!HasKind(Path_GetExtension(entry.GetName()), kinds)) continue;
        // Both times in UTC: a local-time conversion would shift ages by an hour at
        // every change of daylight saving.
        const int64_t accessed = SecondsSince1970(entry.GetAccessTime());
        if ((now - accessed) / 3600 < hours) continue;
        out.push_back(CacheFileEntry{entry.GetFullPath(), entry.GetSize(), accessed});
    }
}

int32_t CacheMaint_DeleteListed(const std::vector<CacheFileEntry>& files)
{
    std::unique_ptr<CStoreProgressDlg> dialog = StoreProgress_Open(CStr(u"Deleting"), true);
    if (dialog) dialog->SetRange(0, int32_t(std::min<size_t>(files.size(), INT32_MAX)));
    int32_t deleted = 0;
    int32_t position = 0;
    for (const CacheFileEntry& file : files) {
        if (dialog) {
            dialog->SetPos(float(++position));
            if (dialog->IsCancelled()) break;
        }
        if (Fs_Remove(file.path.ToUtf8())) ++deleted;
    }
    return deleted;
}

int32_t CacheMaint_DeleteOldFiles(const CStr& folder, int32_t hours, std::span<const CStr> kinds)
{
    std::vector<CacheFileEntry> files;
    CacheMaint_CollectOldFiles(folder, hours, kinds, files);
    if (files.empty()) return 0;
    return CacheMaint_DeleteListed(files);
}

bool CacheMaint_IsLeftoverName(const CStr& name)
{
    const int32_t length = name.GetLength();
    int32_t digitsEnd = 0;
    if (name.GetAt(0) != u'~') return false;
    for (digitsEnd = 1; digitsEnd < length; ++digitsEnd) {
        const char16_t c = name.GetAt(digitsEnd);
        if (c < u'0' || c > u'9') break;
    }
    if (digitsEnd == 1) return false;
    // Names as the journals and stores make them: lower case.
    const CStr rest = name.Mid(digitsEnd);
    return rest.Compare(u".und") == 0 || rest.Compare(u".fs") == 0;
}

int32_t CacheMaint_DeleteLeftovers(const CStr& folder)
{
    int32_t deleted = 0;
    DirEnum e = DirEnum_Open(folder, CStr(u"*"));
    while (DirEnum_Next(e)) {
        const CDirEnum& entry = *e.enumerator;
        if (entry.IsDots() || entry.IsDirectory() || !CacheMaint_IsLeftoverName(entry.GetName())) continue;
        // A link by such a name is not ours: it and its target stay.
        const CStr path = Join(folder, entry.GetName());
        if (!File_IsRegularNoLink(path)) continue;
        if (Fs_Remove(path.ToUtf8())) ++deleted;
    }
    return deleted;
}

void MediaCache_ListFiles(const CStr& folder, const MediaSig& sig, std::vector<CStr>& out)
{
    if (!sig.IsValid()) return;
    const CStr base = Join(folder, SigToFileName(sig));
    for (const char16_t* kind : kKinds)
        for (const char16_t* infix : kSizeInfixes) out.push_back(base + infix + u"." + kind);
}

void MediaCache_DeleteFiles(const CStr& path)
{
    // The signature held for the path is the one its cache files were made under; the
    // file may have changed since, and the new signature has none yet.
    MediaSig held;
    const bool wasHeld = FileSig_Peek(path, held);
    ParseRegistry_ForgetMedia(path);
    bool readable = true;
    FileSig_Remove(path);
    const MediaSig now = MediaSig_Read(path, readable);
    DeleteSigFiles(now);
    if (wasHeld && !(held == now)) DeleteSigFiles(held);
    if (now.IsValid()) Sap_ClearMedia(now);
    if (wasHeld && held.IsValid() && !(held == now)) Sap_ClearMedia(held);
    CMediaFile::Forget(path);
    FileSig_Remove(path);
}

}  // namespace velmor
