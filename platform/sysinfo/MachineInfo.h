// Facts about this machine for the system description: the kernel and distribution,
// the processor, physical memory, and the named values of the firmware and processor
// that the system keeps in the machine's part of the registry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

// Processor architectures, numbered as the system numbers them.
enum class CpuArch : uint16_t {
    Intel = 0, Mips = 1, Alpha = 2, Ppc = 3, Shx = 4, Arm = 5, Ia64 = 6, Alpha64 = 7, Msil = 8,
    Amd64 = 9, Ia32OnWin64 = 10, Arm64 = 12, Unknown = 0xFFFF,
};

struct OsFacts {
    std::string kernelName;    // "Linux"
    std::string distribution;  // "Debian GNU/Linux 12 (bookworm)"; empty when unknown
    int kernelMajor = 0;       // of the kernel release "6.1.0-18-amd64"
    int kernelMinor = 0;
    int kernelPatch = 0;
    bool is64Bit = false;      // the kernel runs 64-bit code
    CpuArch arch = CpuArch::Unknown;
};

struct CpuFacts {
    int count = 1;       // logical processors online
    std::string vendor;  // "GenuineIntel", "AuthenticAMD"; empty when unknown
    int family = 0;      // with the extended family and model folded in
    int model = 0;
    int stepping = 0;
    std::string name;    // "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz"; empty when unknown
};

OsFacts Machine_GetOs();
CpuFacts Machine_GetCpu();
uint64_t Machine_GetPhysicalMemory();  // bytes; 0 when unknown
// The login name of the process's user; empty when the system has none for it.
std::string Machine_GetUserName();

// The distribution's name from the text of an os-release file: PRETTY_NAME, else NAME
// and VERSION; empty when neither is there.
std::string Machine_ParseOsRelease(std::string_view text);

// Keys of the named machine values.
inline constexpr std::string_view kMachineKeySystem = "HARDWARE\\DESCRIPTION\\System";
inline constexpr std::string_view kMachineKeyCpu0 = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";

// A named value: "SystemBiosDate", "SystemBiosVersion" (a list: the firmware's vendor
// and version) and "VideoBiosVersion" under kMachineKeySystem; "Identifier" and
// "ProcessorNameString" under kMachineKeyCpu0. Keys and names compare without case.
// Other names (no video BIOS date is told here) and firmware facts hidden from the
// process give a value not found.
struct MachineValue {
    bool found = false;
    bool isList = false;
    std::vector<std::string> texts;  // one text unless isList
};
MachineValue Machine_ReadValue(std::string_view key, std::string_view name);

// The video BIOS version the first graphics card below the DRM class folder (normally
// "/sys/class/drm") tells in its "device/vbios_version"; empty when no card tells one.
std::string Machine_ReadVideoBiosVersion(const std::string& drmFolder);

}  // namespace velmor
