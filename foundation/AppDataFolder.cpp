#include "foundation/AppDataFolder.h"

#include <string>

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
    for (int attempt = 0; attempt < attempts; ++attempt) {
        CStr path = folder + u"/" + name(attempt);
        FsOpenRequest request;
        request.access = kFsAccessRead | kFsAccessWrite;
        request.share = 0;
        request.create = FsCreate::OpenAlways;
        FsOpened opened = Fs_Open(path.ToUtf8(), request);
        if (opened.status == FsStatus::Ok && opened.created) return {opened.fd, path};
        if (opened.fd >= 0) Fs_Close(opened.fd);
        if (opened.status == FsStatus::NotFound) break;
    }
    return {};
}

}  // namespace velmor
