/*
 * Gathers facts about the machine from uname, sysconf, sysinfo, the user database, the CPUID
 * instruction and small text files under /proc, /sys, /etc and /usr/lib. Nothing is cached, so a
 * call reads its sources afresh. Machine_ReadValue maps a key and a name to one of the readers and
 * wraps the text in a MachineValue, where an empty text becomes a value not found. Sources that
 * cannot be read show up as empty texts, zeros or the defaults of the fact structures.
 */
#include "platform/sysinfo/MachineInfo.h"

#include <pwd.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/text/AsciiText.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define VELMOR_HAS_CPUID 1
#endif

namespace velmor {
namespace {

// The start of a small text file from /proc, /sys or /etc; empty when unreadable.
std::string ReadText(const char* path, size_t limit = 1 << 20)
{
    // The smart pointer skips its deleter for null, so a failed open never reaches fclose. The "e"
    // mode closes the descriptor in programs this process starts.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "re"), std::fclose);
    if (!file) return {};
    std::string text;
    char buf[8192];
    size_t n;
    while (text.size() < limit && (n = std::fread(buf, 1, sizeof buf, file.get())) > 0) text.append(buf, n);
    // The loop tests the limit before it reads, so the last chunk can overshoot by up to 8191
    // bytes.
    if (text.size() > limit) text.resize(limit);
    return text;
}

// Returns a view into the caller's text, which must outlive it. Line ends are taken off the back
// only.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// One line of a firmware attribute file, without its line end.
std::string ReadAttribute(const char* path)
{
    std::string text = ReadText(path, 4096);
    // Without a line end, find gives npos and substr takes the whole text.
    return std::string(Trim(std::string_view(text).substr(0, text.find('\n'))));
}

// A shell-style value of os-release: quoted with " or ', with backslash escapes in
// double quotes.
std::string Unquote(std::string_view v)
{
    // Single quotes know no escapes, so the content is taken as it stands.
    if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') return std::string(v.substr(1, v.size() - 2));
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') return std::string(v);
    v = v.substr(1, v.size() - 2);
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        // The backslash is dropped and the next character taken literally: a\"b becomes a"b. A
        // lone backslash at the very end stays.
        if (v[i] == '\\' && i + 1 < v.size()) ++i;
        out += v[i];
    }
    return out;
}

// "name : value" of the first processor block of /proc/cpuinfo.
std::string CpuInfoField(std::string_view text, std::string_view name)
{
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find('\n', i);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(i, end - i);
        i = end + 1;
        if (Trim(line).empty()) break;  // the end of the first processor's block
        size_t colon = line.find(':');
        // The whole trimmed name must match, so "model" does not pick up the "model name" line.
        if (colon != std::string_view::npos && Trim(line.substr(0, colon)) == name)
            return std::string(Trim(line.substr(colon + 1)));
    }
    return {};
}

CpuArch ArchOfMachine(std::string_view m)
{
    if (m == "x86_64" || m == "amd64") return CpuArch::Amd64;
    // Matches i386 to i686 alike.
    if (m.size() == 4 && m[0] == 'i' && m.substr(2) == "86") return CpuArch::Intel;
    if (m == "ia64") return CpuArch::Ia64;
    if (m == "aarch64" || m == "arm64") return CpuArch::Arm64;
    // This prefix test has to follow the one for arm64, which starts with "arm" too.
    if (m.starts_with("arm")) return CpuArch::Arm;
    if (m.starts_with("alpha")) return CpuArch::Alpha;
    if (m.starts_with("mips")) return CpuArch::Mips;
    if (m.starts_with("ppc") || m.starts_with("powerpc")) return CpuArch::Ppc;
    if (m.starts_with("sh")) return CpuArch::Shx;
    return CpuArch::Unknown;
}

// "Intel64 Family 6 Model 158 Stepping 10", as the system names a processor; empty where
// the processor has no family, model and stepping.
std::string ProcessorIdentifier()
{
#ifdef VELMOR_HAS_CPUID
    CpuFacts cpu = Machine_GetCpu();
    const char* kind = "x86";
    // The kernel's word size picks the prefix, not that of this build; under a 32-bit kernel it is
    // "x86" for every vendor.
    if (Machine_GetOs().is64Bit)
        kind = (cpu.vendor == "AuthenticAMD" || cpu.vendor == "HygonGenuine") ? "AMD64" : "Intel64";
    char text[96];
    std::snprintf(text, sizeof text, "%s Family %d Model %d Stepping %d", kind, cpu.family, cpu.model,
                  cpu.stepping);
    return text;
#else
    return {};
#endif
}

MachineValue Single(std::string text)
{
    // An empty text means the source told nothing, so a found value never holds an empty text.
    MachineValue v;
    v.found = !text.empty();
    if (v.found) v.texts.push_back(std::move(text));
    return v;
}

}  // namespace

std::string Machine_ParseOsRelease(std::string_view text)
{
    std::string pretty, name, version;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find('\n', i);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = Trim(text.substr(i, end - i));
        i = end + 1;
        size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string_view::npos) continue;
        std::string_view key = line.substr(0, eq);
        std::string value = Unquote(line.substr(eq + 1));
        // A key given twice keeps its last value, as it would in a shell.
        if (key == "PRETTY_NAME") pretty = value;
        else if (key == "NAME") name = value;
        else if (key == "VERSION") version = value;
    }
    if (!pretty.empty()) return pretty;
    if (!name.empty() && !version.empty()) return name + " " + version;
    return name;
}

OsFacts Machine_GetOs()
{
    OsFacts os;
    utsname u{};
    if (uname(&u) == 0) {
        os.kernelName = u.sysname;
        // Scanning stops at the first part that does not fit: "6.1.0-18-amd64" gives 6, 1 and 0,
        // and a release with fewer numbers leaves the rest at 0.
        std::sscanf(u.release, "%d.%d.%d", &os.kernelMajor, &os.kernelMinor, &os.kernelPatch);
        std::string_view machine = u.machine;
        // Names such as x86_64, aarch64 and ppc64le carry the 64; s390x and alpha are 64-bit
        // without saying so.
        os.is64Bit = machine.find("64") != std::string_view::npos || machine == "s390x" || machine == "alpha";
        os.arch = ArchOfMachine(machine);
    }
    std::string release = ReadText("/etc/os-release", 65536);
    if (release.empty()) release = ReadText("/usr/lib/os-release", 65536);
    os.distribution = Machine_ParseOsRelease(release);
    return os;
}

CpuFacts Machine_GetCpu()
{
    CpuFacts cpu;
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure; the count never drops below one processor.
    cpu.count = online > 0 ? int(online) : 1;

    std::string info = ReadText("/proc/cpuinfo");
    cpu.name = CpuInfoField(info, "model name");
#ifdef VELMOR_HAS_CPUID
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d)) {
        char vendor[13];
        // Leaf 0 returns the twelve vendor characters in the order EBX, EDX, ECX and without a
        // terminator, hence the thirteenth byte.
        std::memcpy(vendor, &b, 4);
        std::memcpy(vendor + 4, &d, 4);
        std::memcpy(vendor + 8, &c, 4);
        vendor[12] = 0;
        cpu.vendor = vendor;
    }
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        // An EAX of 0x906EA holds stepping 10, base model 14, base family 6 and extended model 9,
        // so the model is 14 + (9 << 4) = 158. The extended family is added only to a base family
        // of 15: 15 + 8 gives 23.
        int baseFamily = int((a >> 8) & 0xF);
        cpu.family = baseFamily == 0xF ? baseFamily + int((a >> 20) & 0xFF) : baseFamily;
        cpu.model = int((a >> 4) & 0xF);
        if (baseFamily == 0x6 || baseFamily == 0xF) cpu.model += int((a >> 16) & 0xF) << 4;
        cpu.stepping = int(a & 0xF);
    }
    // Used only when /proc/cpuinfo gave no name. The highest extended leaf is checked first
    // because the three leaves up to 0x80000004 are read, 16 bytes each, 48 in all.
    if (cpu.name.empty() && __get_cpuid_max(0x80000000, nullptr) >= 0x80000004) {
        unsigned brand[12];
        for (unsigned leaf = 0; leaf < 3; ++leaf)
            __get_cpuid(0x80000002 + leaf, &brand[leaf * 4], &brand[leaf * 4 + 1], &brand[leaf * 4 + 2],
                        &brand[leaf * 4 + 3]);
        char text[49];
        std::memcpy(text, brand, 48);
        text[48] = 0;
        cpu.name = std::string(Trim(text));
    }
#else
    cpu.vendor = CpuInfoField(info, "vendor_id");
    // A missing field is an empty text, which atoi turns into 0, the same as the default.
    cpu.family = std::atoi(CpuInfoField(info, "cpu family").c_str());
    cpu.model = std::atoi(CpuInfoField(info, "model").c_str());
    cpu.stepping = std::atoi(CpuInfoField(info, "stepping").c_str());
#endif
    return cpu;
}

uint64_t Machine_GetPhysicalMemory()
{
    struct sysinfo si{};
    if (sysinfo(&si) != 0) return 0;
    // totalram counts units of mem_unit bytes. Widening it before the multiplication keeps the
    // product from overflowing where long has 32 bits.
    return uint64_t(si.totalram) * (si.mem_unit ? si.mem_unit : 1);
}

std::string Machine_ReadVideoBiosVersion(const std::string& drmFolder)
{
    // Cards are "card<n>"; their connectors ("card0-DP-1") tell nothing of the BIOS.
    std::vector<std::pair<long, std::string>> cards;
    std::error_code error;
    // With an error code passed in, a folder that cannot be opened gives an empty range instead of
    // an exception.
    for (const auto& entry : std::filesystem::directory_iterator(drmFolder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= 4 || name.compare(0, 4, "card") != 0) continue;
        if (name.find_first_not_of("0123456789", 4) != std::string::npos) continue;
        cards.emplace_back(std::strtol(name.c_str() + 4, nullptr, 10), name);
    }
    // Directory order is arbitrary. Pairs sort by the number first, so card2 comes before card10,
    // which a sort by name would reverse.
    std::sort(cards.begin(), cards.end());
    for (const auto& card : cards) {
        std::string version = ReadAttribute((drmFolder + "/" + card.second + "/device/vbios_version").c_str());
        if (!version.empty()) return version;
    }
    return {};
}

MachineValue Machine_ReadValue(std::string_view key, std::string_view name)
{
    if (Ascii_EqualNoCase(key, kMachineKeySystem)) {
        if (Ascii_EqualNoCase(name, "SystemBiosDate")) return Single(ReadAttribute("/sys/class/dmi/id/bios_date"));
        if (Ascii_EqualNoCase(name, "VideoBiosVersion"))
            return Single(Machine_ReadVideoBiosVersion("/sys/class/drm"));
        if (Ascii_EqualNoCase(name, "SystemBiosVersion")) {
            MachineValue v;
            for (const char* path : {"/sys/class/dmi/id/bios_vendor", "/sys/class/dmi/id/bios_version"}) {
                std::string text = ReadAttribute(path);
                if (!text.empty()) v.texts.push_back(std::move(text));
            }
            v.found = !v.texts.empty();
            // Set even when neither file gave a text, so callers must test found as well.
            v.isList = true;
            return v;
        }
    } else if (Ascii_EqualNoCase(key, kMachineKeyCpu0)) {
        if (Ascii_EqualNoCase(name, "Identifier")) return Single(ProcessorIdentifier());
        if (Ascii_EqualNoCase(name, "ProcessorNameString")) return Single(Machine_GetCpu().name);
    }
    return {};
}

}  // namespace velmor

namespace velmor {

std::string Machine_GetUserName()
{
    // The reentrant form: another thread may look users up at the same time.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is no error: the call returns 0 and leaves found null. The name
    // points into buffer, so it has to be copied into the returned string before buffer goes away.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return {};
    return found->pw_name;
}

}  // namespace velmor
