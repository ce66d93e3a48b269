#include "foundation/AppDataFolder.h"

#include <string>

#include "foundation/Log.h"
#include "foundation/ShellFileOps.h"
#include "platform/fs/FileIo.h"
#include "platform/folders/Folders.h"

namespace velmor {

CStr AppDataFolder_Get()
{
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
        if (opened.status == FsStatus::NotFound) break;
    }
    return file;
}

}  // namespace velmor
