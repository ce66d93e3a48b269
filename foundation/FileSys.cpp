/*
 * Inspects and probes single files by path, without a CFileStream and without state kept between
 * calls. Queries turn a failed Fs_Stat into false or 0, so a missing file and another failure look
 * alike. The two creation probes really open or make a file and then remove what they made, so
 * they act on the disk.
 */
#include "foundation/FileSys.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "foundation/PathText.h"
#include "platform/fs/fileio/OwnedFile.h"

namespace velmor {

bool File_GetTimesAndSize(const CStr& path, FileTime& creationTime, FileTime& writeTime, int64_t& size)
{
    FsFileInfo info;
    if (!Fs_Stat(path.ToUtf8(), info)) return false;
    creationTime = info.creationTime;
    writeTime = info.writeTime;
    size = info.size;
    return true;
}

FileTime File_GetWriteTime(const CStr& path)
{
    FsFileInfo info;
    return Fs_Stat(path.ToUtf8(), info) ? info.writeTime : 0;
}

FileTime File_GetCreationTime(const CStr& path)
{
    FsFileInfo info;
    return Fs_Stat(path.ToUtf8(), info) ? info.creationTime : 0;
}

// Changes nothing on disk; true means only that Fs_Stat succeeded for the path.
bool File_SetNullDacl(const CStr& path)
{
    FsFileInfo info;
    return Fs_Stat(path.ToUtf8(), info);
}

bool File_MarkUsed(const CStr& path)
{
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_NOW;
    times[1].tv_sec = 0;
    // The write time stays as it is; only the access time becomes now, on a link itself rather
    // than its target.
    times[1].tv_nsec = UTIME_OMIT;
    return utimensat(AT_FDCWD, path.ToUtf8().c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// lstat does not follow links, so a link to a regular file gives false.
bool File_IsRegularNoLink(const CStr& path)
{
    struct stat info;
    return lstat(path.ToUtf8().c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool File_ExistsMinSize(const CStr& path, int64_t n)
{
    FsFileInfo info;
    return Fs_Stat(path.ToUtf8(), info) && info.size >= n;
}

bool File_CanCreate(const CStr& path)
{
    if (Path_GetFolder(path).IsEmpty() || Path_GetExtension(path).IsEmpty()) return false;
    FsOpenRequest request;
    request.access = kFsAccessRead | kFsAccessWrite;
    request.create = FsCreate::OpenAlways;
    std::string local = path.ToUtf8();
    FsOpened opened = Fs_Open(local, request);
    if (opened.status != FsStatus::Ok) return false;
    Fs_Close(opened.fd);
    // OpenAlways may have opened a file that was already there; only one made by this probe is
    // removed.
    if (opened.created) Fs_Remove(local);
    return true;
}

// Unlike File_CanCreate, this deletes a file already at the path, provided Fs_OpenOwned can open
// it, and then tries again. Call it only where the old contents may be lost.
bool File_CanCreateNew(const CStr& path)
{
    if (Path_GetFolder(path).IsEmpty() || Path_GetExtension(path).IsEmpty()) return false;
    std::string local = path.ToUtf8();
    FsOpened made = Fs_CreateNew(local);
    if (made.status != FsStatus::Ok) {
        FsOpenRequest existing;
        existing.access = kFsAccessRead;
        existing.create = FsCreate::OpenExisting;
        existing.refuseLinks = true;
        FsOpened left = Fs_OpenOwned(local, existing);
        if (left.status != FsStatus::Ok) return false;
        Fs_Close(left.fd);
        if (!Fs_Remove(local)) return false;
        made = Fs_CreateNew(local);
        if (made.status != FsStatus::Ok) return false;
    }
    Fs_Close(made.fd);
    Fs_Remove(local);
    return true;
}

}  // namespace velmor
