#include "foundation/AppDataFolder.h"

#include <string>

#include "foundation/ShellFileOps.h"
#include "platform/folders/Folders.h"

namespace velmor {

CStr AppDataFolder_Get()
{
    std::string path = Folder_Get(FolderKind::Data) + "/" + kMakerFolder + "/" + kProductFolder;
    CStr folder(path.c_str());
    if (!CreateFolderPath(folder)) return CStr();
    return folder;
}

}  // namespace velmor
