/*
 * Chooses between the handed-over folder and a default one created on demand, and makes new files
 * by trying generated names in turn. g_lock guards the handed-over text. An empty folder from
 * AppDataFolder_Get is accepted by AppDataFolder_CreateFile, which then makes no file.
 */
#include "foundation/AppDataFolder.h"

#include <mutex>
#include <string>

#include "foundation/Log.h"
#include "foundation/ShellFileOps.h"
#include "platform/fs/fileio/FileIo.h"
#include "platform/folders/Folders.h"

namespace velmor {

namespace {

std::mutex g_lock;
// A local static is built on first use, so the folder also works for callers that run during
// static initialisation.
CStr* HandedOver()
{
    static CStr folder;
    return &folder;
}

}  // namespace

void AppDataFolder_Set(const CStr& folder)
{
    std::lock_guard hold(g_lock);
    *HandedOver() = folder;
}

CStr AppDataFolder_Get()
{
    {
        std::lock_guard hold(g_lock);
        // The copy is made while the lock is held, so a concurrent hand-over cannot change it
        // halfway.
        if (!HandedOver()->IsEmpty()) return *HandedOver();
    }
    std::string path = Folder_Get(FolderKind::Data) + "/" + kMakerFolder + "/" + kProductFolder;
    CStr folder(path.c_str());
    if (!CreateFolderPath(folder)) return CStr();
    return folder;
}

AppDataFile AppDataFolder_CreateFile(const CStr& folder, int attempts, const std::function<CStr(int attempt)>& name)
{
    if (folder.IsEmpty()) return {};
    AppDataFile file;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        CStr path = folder + u"/" + name(attempt);
        FsOpenRequest request;
        request.access = kFsAccessRead | kFsAccessWrite;
        request.share = 0;
        // Creation fails on a name already taken: with names 0 and 1 in use, the file gets
        // name(2).
        request.create = FsCreate::CreateNew;
        request.mode = kFsOwnFileMode;
        request.refuseLinks = true;
        FsOpened opened = Fs_Open(path.ToUtf8(), request);
        file.status = opened.status;
        if (opened.status == FsStatus::Ok) {
            file.fd = opened.fd;
            file.path = path;
            return file;
        }
        if (opened.status == FsStatus::Link && Log_IsOn())
            Log_Write(1, "AppDataFolder_CreateFile", __LINE__, u"Refused %s: a symbolic link is in its place",
                      path.GetString());
        // A missing folder would fail every further name too, while other failures go on to the
        // next.
        if (opened.status == FsStatus::NotFound) break;
    }
    return file;
}

}  // namespace velmor
