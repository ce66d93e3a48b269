/*
 * Gathers facts about the machine as display texts and answers later queries from them.
 * SysInfo_Init fills one process-wide state from the platform's OS, CPU, memory and stored machine
 * values, then builds the drive table. The text getters return what that state holds, and the
 * drive lookup and the bin test share the table, whose index is the drive letter counted from a =
 * 0. No lock guards the state, so filling it must not overlap with queries.
 */
#include "foundation/SysInfo.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <string>
#include <string_view>

#include "foundation/GrowArray.h"
#include "platform/folders/Folders.h"
#include "platform/fs/Mounts.h"
#include "platform/sysinfo/MachineInfo.h"
#include "platform/text/WideText.h"

namespace velmor {
namespace {

bool ProcessorHasSse2()
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // CPUID leaf 1 reports SSE2 in bit 26 of EDX. __get_cpuid returns 0 when the leaf is
    // unsupported, which counts as no SSE2.
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & (1u << 26)) != 0;
#else
    return false;
#endif
}

// The registry buffer the program reads a value into: 1000 characters with terminators.
constexpr size_t kRegValueChars = 1000;

struct SysInfoState {
    CStr os, processor, processorId, bios, videoBios, memory;
    int32_t processorCount = 1;
    bool sse2 = false;
    bool is64Bit = false;
    CFilePathPtr windowsFolder;
    CGrowArray<SysDrive> drives;
};

SysInfoState& State()
{
    // Built on first use, so a query made before SysInfo_Init finds empty texts, one processor and
    // no drives.
    static SysInfoState state;
    return state;
}

CStr Utf16(std::string_view text)
{
    std::u16string wide = Wide_FromAnsi(text);
    return CStr(wide.c_str(), int(wide.size()));
}

const char16_t* ArchitectureName(CpuArch arch)
{
    switch (arch) {
    case CpuArch::Intel: return u"Intel Architecture";
    case CpuArch::Mips: return u"MIPS Architecture";
    case CpuArch::Alpha: return u"Alpha Architecture";
    case CpuArch::Ppc: return u"PPC Architecture";
    case CpuArch::Shx: return u"SHX Architecture";
    case CpuArch::Arm: return u"ARM Architecture";
    case CpuArch::Ia64: return u"IA64 Architecture";
    case CpuArch::Alpha64: return u"Alpha Architecture";
    case CpuArch::Msil: return u"MSIL Architecture";
    case CpuArch::Amd64: return u"AMD Architecture";
    case CpuArch::Ia32OnWin64: return u"IA32 on WIN64 Architecture";
    default: return u"Unknown Architecture";
    }
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    return Wide_CompareNoCase(Wide_FromAnsi(a).c_str(), Wide_FromAnsi(b).c_str()) == 0;
}

// The names of bin folders at the top of a drive.
bool IsBinName(const SysDrive& drive, std::string_view name)
{
    // Linux desktops keep a volume's trash in .Trash or in .Trash- followed by the user id:
    // .Trash-1000 matches, .Trash- and .Trash-abc do not.
    if (name == ".Trash") return true;
    if (name.substr(0, 7) == ".Trash-" && name.size() > 7 &&
        name.substr(7).find_first_not_of("0123456789") == std::string_view::npos)
        return true;
    // The Windows bin names depend on the file system and ignore case; a drive that is neither FAT
    // nor NTFS matches just the trash names above.
    if (drive.fat) return EqualNoCase(name, "RECYCLED");
    if (drive.ntfs) return EqualNoCase(name, "RECYCLER") || EqualNoCase(name, "$Recycle.Bin");
    return false;
}

bool IsUnder(std::string_view path, std::string_view folder)
{
    // The match must end at a path separator or at the end of the path: folder /a/Trash covers
    // /a/Trash/x but not /a/Trash2.
    return path.substr(0, folder.size()) == folder && (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace

CStr SysInfo_MemoryText(uint64_t bytes)
{
    // Decimal megabytes, rounded down: 999999999 bytes gives 999 MB, and 8589934592 bytes gives
    // 8589, shown as 8.59 GB.
    uint64_t mb = bytes / 1000000;
    CStr text;
    if (mb < 1000) text.Format(u"%d MB physical memory", int(mb));
    else text.Format(u"%0.02f GB physical memory", double(mb) * 0.001);
    return text;
}

CStr SysInfo_DriveDescription(const CStr& drive, const CStr& volume, const CStr& fileSystem,
                              uint64_t totalBytes, uint64_t freeBytes)
{
    const char16_t* format = u"%s %s %s       Total %0.02f MB       Free %0.02f MB";
    double scale = 1e-6;
    // The total picks the unit for both numbers, so 500 GB free on a 2 TB drive reads Free 0.50
    // TB.
    if (totalBytes >= 1000000000000ull) {
        format = u"%s %s %s       Total %0.02f TB       Free %0.02f TB";
        scale = 1e-12;
    } else if (totalBytes >= 1000000000ull) {
        format = u"%s %s %s       Total %0.02f GB       Free %0.02f GB";
        scale = 1e-9;
    }
    CStr text;
    text.Format(format, drive.GetString(), volume.GetString(), fileSystem.GetString(), double(totalBytes) * scale,
                double(freeBytes) * scale);
    return text;
}

// Reads a stored machine value as one text. A null argument, an unknown value or one too long for
// the buffer gives an empty string.
CStr SysInfo_ReadRegString(const char16_t* key, const char16_t* name)
{
    if (!key || !name) return CStr();
    MachineValue value = Machine_ReadValue(Wide_ToAnsi(key), Wide_ToAnsi(name));
    if (!value.found) return CStr();
    std::u16string text;
    size_t stored = 0;  // characters of the value with its terminators
    for (const std::string& part : value.texts) {
        std::u16string wide = Wide_FromAnsi(part);
        text += wide;
        // Each list part is followed by a space, the last one included.
        if (value.isList) text += u' ';
        stored += wide.size() + 1;
    }
    // A list carries one more terminator at its end: the parts ab and cd store 3 + 3 + 1 = 7
    // characters.
    if (value.isList) ++stored;
    // An oversized value is dropped whole, not cut; exactly 1000 characters still fit.
    if (stored > kRegValueChars) return CStr();
    return CStr(text.c_str(), int(text.size()));
}

CStr SysInfo_VideoBiosText(const CStr& date, const CStr& version)
{
    CStr text;
    // One known part is enough for the line; with neither, the text stays empty.
    if (!date.IsEmpty() || !version.IsEmpty())
        text.Format(u"Video Bios Date: %s   Version : %s", date.GetString(), version.GetString());
    return text;
}

// Rebuilds the table with one entry for each index, absent drives included, because lookups use
// the letter as the index. Volumes take letters in list order from kSysFirstDriveLetter on; those
// past z get no entry.
void SysInfo_BuildDrives(const std::vector<VolumeInfo>& volumes)
{
    CGrowArray<SysDrive>& drives = State().drives;
    drives.RemoveAll();
    for (int i = 0; i < kSysDriveCount; ++i) {
        SysDrive entry(drives.GetMgr());
        // Below the first drive letter this wraps to a huge value, which the test of i in the next
        // condition keeps from being used.
        size_t v = size_t(i - kSysFirstDriveLetter);
        if (i >= kSysFirstDriveLetter && i < 26 && v < volumes.size()) {
            const VolumeInfo& volume = volumes[v];
            entry.root = Utf16(volume.mountPoint);
            // A volume of unknown size keeps its root, which the bin test uses, but has no letter
            // or description and does not count as present.
            if (volume.sizesKnown) {
                entry.letter = char16_t(u'a' + i);
                entry.present = 1;
                entry.fat = volume.fsType == "vfat" || volume.fsType == "msdos" || volume.fsType == "fat";
                entry.ntfs = volume.fsType == "ntfs" || volume.fsType == "ntfs3";
                entry.description = SysInfo_DriveDescription(entry.root, Utf16(volume.label), Utf16(volume.fsType),
                                                             volume.totalBytes, volume.freeBytes);
            }
        }
        drives.Add(entry);
    }
}

void SysInfo_GetDrives() { SysInfo_BuildDrives(Volume_List()); }

bool SysInfo_Init()
{
    SysInfoState& s = State();
    s.windowsFolder.SetPath(u"/usr");

    OsFacts os = Machine_GetOs();
    CpuFacts cpu = Machine_GetCpu();
    s.processorCount = cpu.count;
    s.sse2 = ProcessorHasSse2();
    s.is64Bit = os.is64Bit;

    CStr system = os.kernelName.empty() ? CStr(u"Unknown OS") : Utf16(os.kernelName);
    // The Utf16 temporary lives until the end of the statement, so the pointer from GetString
    // stays valid through Format. The service pack numbers are fixed at 0.
    s.os.Format(u"%s (%s) (%s) Version %d.%d Build %d ServicePack %d.%d", system.GetString(),
                s.is64Bit ? u"64 Bit" : u"32 Bit", Utf16(os.distribution).GetString(), os.kernelMajor,
                os.kernelMinor, os.kernelPatch, 0, 0);
    // Model and stepping show their low byte: 0x1A5 prints as 165.
    s.processor.Format(u"%s %d processors Model %d Stepping %d", ArchitectureName(os.arch), cpu.count,
                       cpu.model & 0xFF, cpu.stepping & 0xFF);
    s.memory = SysInfo_MemoryText(Machine_GetPhysicalMemory());

    const std::u16string system16 = Wide_FromAnsi(kMachineKeySystem);
    const std::u16string cpu16 = Wide_FromAnsi(kMachineKeyCpu0);
    // Unlike the video BIOS line, this one keeps its labels when both values are missing.
    s.bios.Format(u"Bios Date:       %s   Version : %s",
                  SysInfo_ReadRegString(system16.c_str(), u"SystemBiosDate").GetString(),
                  SysInfo_ReadRegString(system16.c_str(), u"SystemBiosVersion").GetString());
    s.videoBios = SysInfo_VideoBiosText(SysInfo_ReadRegString(system16.c_str(), u"VideoBiosDate"),
                                        SysInfo_ReadRegString(system16.c_str(), u"VideoBiosVersion"));
    s.processorId.Format(u"CPU ID: %s   Name: %s", SysInfo_ReadRegString(cpu16.c_str(), u"Identifier").GetString(),
                         SysInfo_ReadRegString(cpu16.c_str(), u"ProcessorNameString").GetString());

    SysInfo_GetDrives();
    // Missing facts show as empty or unknown texts and are not reported through the result.
    return true;
}

CStr SysInfo_GetOsText() { return State().os; }
CStr SysInfo_GetProcessorText() { return State().processor; }
CStr SysInfo_GetProcessorIdText() { return State().processorId; }
CStr SysInfo_GetBiosText() { return State().bios; }
CStr SysInfo_GetVideoBiosText() { return State().videoBios; }
CStr SysInfo_GetMemoryText() { return State().memory; }

// Both C and c give 2. The result is -1 for a character outside a..z or while the table is
// unbuilt; a valid index does not mean that the drive is present.
int SysInfo_GetDriveIndex(char16_t letter)
{
    char16_t lower = Wide_ToLower(letter);
    if (lower < u'a' || lower > u'z') return -1;
    int index = lower - u'a';
    return index < State().drives.GetCount() ? index : -1;
}

CStr SysInfo_GetDriveText(char16_t letter)
{
    int index = SysInfo_GetDriveIndex(letter);
    // An absent drive has an entry with an empty description.
    return index < 0 ? CStr() : State().drives[index].description;
}

int32_t SysInfo_GetProcessorCount() { return State().processorCount; }
bool SysInfo_HasSse2() { return State().sse2; }
bool SysInfo_IsXP() { return false; }
bool SysInfo_IsWindows7() { return false; }
CFilePathPtr SysInfo_GetWindowsFolder() { return State().windowsFolder; }
// True for a 32-bit process on a 64-bit system.
bool SysInfo_IsWow64() { return sizeof(void*) == 4 && State().is64Bit; }

// Tells whether a path is a bin folder or lies in one: first the user's own trash, then the bin
// folders at the top of the drive holding the path. The second test needs the drive table and
// answers false without it.
bool SysInfo_IsRecycleBinPath(const CFilePathPtr& path)
{
    if (path.IsNull() || path.GetCount() < 2) return false;
    std::string text = path.GetText().ToUtf8();
    if (text.empty() || text[0] != '/' || path.IsUNC()) return false;
    if (IsUnder(text, Folder_Get(FolderKind::Data) + "/Trash")) return true;

    const CGrowArray<SysDrive>& drives = State().drives;
    std::vector<MountEntry> roots;
    for (const SysDrive& d : drives) {
        // Entries without a volume have no root and are left out.
        if (!d.root.IsEmpty()) roots.push_back({d.root.ToUtf8(), {}, {}});
    }
    if (roots.empty()) return false;
    // The root found is matched back to its drive by text, because the file system flags that
    // decide the bin names are kept there.
    std::string root = Mount_FindRoot(roots, text);
    for (const SysDrive& d : drives) {
        if (d.root.IsEmpty() || d.root.ToUtf8() != root) continue;
        // With root /media/usb, the path /media/usb/.Trash-1000/files/a leaves
        // /.Trash-1000/files/a. Dropping leading slashes and cutting at the next one gives
        // .Trash-1000, and root / works the same way.
        std::string_view rest = std::string_view(text).substr(root.size());
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        return IsBinName(d, rest.substr(0, rest.find('/')));
    }
    return false;
}

}  // namespace velmor
