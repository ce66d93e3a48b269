// The description of this machine, gathered once at start: system, processor, memory,
// firmware, the drive table and the system folder. The log writes it into its header;
// other modules ask for the processor count and whether a path lies in a recycle bin.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/FilePath.h"
#include "foundation/Str.h"
#include "platform/sysinfo/Volumes.h"

namespace velmor {

// Entries of the drive table, one per letter from a on. Letters are handed to the
// volumes from c on, the root file system first; a and b stay empty.
inline constexpr int kSysDriveCount = 32;
inline constexpr int kSysFirstDriveLetter = 2;

struct SysDrive {
    SysDrive() = default;
    explicit SysDrive(CStringMgr* mgr) : root(mgr), description(mgr) {}

    char16_t letter = 0;   // the entry's lower-case letter; 0 unless present
    int32_t present = 0;   // the volume's sizes could be read
    int32_t fat = 0;       // a FAT file system
    int32_t ntfs = 0;      // an NTFS file system
    CStr root;             // mount point of the volume given this letter; empty for none
    CStr description;      // empty unless present
};

// Module init: fills every description and the drive table. Always true.
bool SysInfo_Init();

// Builds the drive table from the volumes mounted now (called by SysInfo_Init).
void SysInfo_GetDrives();
// Builds the drive table from the given volumes, in letter order from c.
void SysInfo_BuildDrives(const std::vector<VolumeInfo>& volumes);

CStr SysInfo_GetOsText();
CStr SysInfo_GetProcessorText();
CStr SysInfo_GetProcessorIdText();
CStr SysInfo_GetBiosText();
// Empty when the machine tells neither date nor version of its video BIOS.
CStr SysInfo_GetVideoBiosText();
CStr SysInfo_GetMemoryText();

// "Video Bios Date: <date>   Version : <version>"; empty when both are empty.
CStr SysInfo_VideoBiosText(const CStr& date, const CStr& version);

// The description of a drive by letter (either case); empty outside A..Z or the table.
CStr SysInfo_GetDriveText(char16_t letter);
// 0..25, or -1 for a letter outside A..Z or beyond the table.
int SysInfo_GetDriveIndex(char16_t letter);

int32_t SysInfo_GetProcessorCount();
// Whether the processor has SSE2 (leaf 1, EDX bit 26), recorded by SysInfo_Init.
bool SysInfo_HasSse2();
// The program's Windows version tests: never true on this system.
bool SysInfo_IsXP();
bool SysInfo_IsWindows7();
// The folder of the system's own files ("/usr"); media found below it is ignored.
CFilePathPtr SysInfo_GetWindowsFolder();
// Whether this 32-bit process runs on a 64-bit kernel.
bool SysInfo_IsWow64();

// A named value of the machine (keys "HARDWARE\DESCRIPTION\System" and
// "HARDWARE\DESCRIPTION\System\CentralProcessor\0"): a text as it is, a list with each
// text followed by one space; empty when the value is unknown, empty or longer than the
// 1000-character buffer the program reads it into.
CStr SysInfo_ReadRegString(const char16_t* key, const char16_t* name);

// Whether a path lies in a recycle bin: the user's trash folder, a ".Trash" or
// ".Trash-<uid>" folder at the top of a drive, or the Windows bins "RECYCLED" of a FAT
// drive and "RECYCLER" and "$Recycle.Bin" of an NTFS drive (names ignore case). Paths on
// volumes mounted after the drive table was built only count in the user's trash.
bool SysInfo_IsRecycleBinPath(const CFilePathPtr& path);

// The texts of physical memory and of one drive, in MB, GB or TB by size.
CStr SysInfo_MemoryText(uint64_t bytes);
CStr SysInfo_DriveDescription(const CStr& drive, const CStr& volume, const CStr& fileSystem,
                              uint64_t totalBytes, uint64_t freeBytes);

}  // namespace velmor
