// The tidying after an install: configuration files of the older naming scheme in the
// per-user Vmc folder get their new names, and the shared media cache folder is emptied;
// also the two folders and the recursive deletion that removing an installed version uses.
// Paths are UTF-8. Run as root for another user, the work on that user's folders runs in a
// child switched to that user.
#pragma once

#include <cstdint>
#include <string>

namespace velmor {

class CInstallProgressWnd;

// <Config>/Corvelund/VelmorPC/Vmc and <Cache>/Corvelund/VelmorPC/Cache of the user the
// process runs as; empty when the base folder is unknown. Neither is created.
std::string Install_GetVmcFolder();
std::string Install_GetCacheFolder();

// "A12_Song.vmc" becomes "Song.vmc" in the same folder: a title of at least 4 characters
// starting with 'A' or 'O' whose fourth character is '_' loses its first four. An existing
// file of the new name is never replaced (the rename is skipped). Nothing is reported.
void Install_RenameVmcFile(const std::string& path);

// Deletes the folder with its files and sub-folders. Symbolic links are removed, never
// followed; nothing on another mount is touched (such a folder and its parents stay).
// Always 1.
int32_t Install_DeleteFolderTree(const std::string& folder);

// Renames the Vmc folder's "*.vmc" files and deletes the Cache folder's files (links
// included, their targets untouched; sub-folders stay), with the status window showing.
// Not cancellable.
void Install_PostInstallMaintenance(CInstallProgressWnd* status);

// Runs work as the user the controller works for: at once for its own user, else in a
// child switched to that user (groups, gid, uid; HOME from the password database) that
// ends when the work does. False when the child could not be made or switched.
bool Install_RunAsUser(void (*work)(void*), void* context);

}  // namespace velmor
