// The media cache's housekeeping without windows: the kinds of cache files, collecting
// the files not used for a number of hours, deleting a list of them under a progress
// dialog, every cache file and record of one media file, and the leftovers of undo
// journals and temporary file stores of an earlier run.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/Str.h"

namespace velmor {

struct MediaSig;

// A file found by CacheMaint_CollectOldFiles.
struct CacheFileEntry {
    CStr path;
    int64_t size = 0;
    int64_t accessTime = 0;  // seconds since 1970
};

// "~askm", "~amd", "~vskm", "~pfd", "~tskm", "~pft", "~iskm", "~prga", "~prgv".
void CacheMaint_ListKinds(std::vector<CStr>& kinds);

// The files of the folder (not below it) whose extension is one of the kinds, ignoring
// case, and whose last access lies at least that many whole hours back (0: every one).
// Folders and entries that are not regular files are left out.
void CacheMaint_CollectOldFiles(const CStr& folder, int32_t hours, std::span<const CStr> kinds,
                                std::vector<CacheFileEntry>& out);
// Deletes the listed files under a cancellable progress dialog titled "Deleting" (when
// the shell connected one); stops at Cancel. Files that cannot be deleted stay. The
// number deleted.
int32_t CacheMaint_DeleteListed(const std::vector<CacheFileEntry>& files);
// Collects, then deletes the list.
int32_t CacheMaint_DeleteOldFiles(const CStr& folder, int32_t hours, std::span<const CStr> kinds);

// Deletes the leftovers of undo journals and temporary file stores of an earlier run in
// the folder: regular files named "~", digits and ".und" or ".fs", never a file of
// another name nor a symbolic link. The number deleted.
int32_t CacheMaint_DeleteLeftovers(const CStr& folder);
// Whether the name is such a leftover's ("~12.und").
bool CacheMaint_IsLeftoverName(const CStr& name);

// Every cache file and stored record of the media file at path: its parked parse entry,
// the cache files of both cache folders under its signature (the three working frame
// sizes included), its store records, its media record and its signature entry. For a
// file changed since its signature was taken, the files of the signature held before
// go as well as those of the file as it is now. Missing files are no error.
void MediaCache_DeleteFiles(const CStr& path);
// The cache files the signature may have in the folder, present or not.
void MediaCache_ListFiles(const CStr& folder, const MediaSig& sig, std::vector<CStr>& out);

}  // namespace velmor
