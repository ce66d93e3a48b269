// Targets of what the system and the installer hand the program: the installer's version
// and package queries, a cue sheet read as a CD's table of contents, disk labels and the
// os-release file, and the single-instance raise line from a later start.
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzEntry.h"
#include "installer/InstallQueries.h"
#include "platform/cd/CdDrive.h"
#include "platform/instance/InstanceChannel.h"
#include "platform/package/Package.h"
#include "platform/package/pack/PkgPack.h"
#include "platform/pipe/LocalPipe.h"
#include "platform/sysinfo/MachineInfo.h"
#include "platform/sysinfo/Volumes.h"
#include "shell/appstart/CdExtractDlg.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const uint8_t* data, size_t size)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

std::string ReadWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- the installer's queries -----------------------------------------------------------

// The first byte picks: 0 the version of the package beside the controller, 1 the package
// installed (in the default scope, below the run's home) and the installed product and
// its main program's folder looked up as the controller does, 2 a version text alone.
// The rest is the package, or the text.
void RunInstallQueries(const uint8_t* data, size_t size)
{
    if (size < 1) return;
    const uint8_t mode = data[0] % 3;
    const uint8_t* rest = data + 1;
    const size_t length = size - 1;
    if (mode == 2) {
        bool hasBuild = false;
        Install_ParseVersion(std::string(reinterpret_cast<const char*>(rest), length), hasBuild);
        return;
    }
    const fs::path root = Fuzz_ScratchPath("installqueries");
    fs::remove_all(root);
    fs::create_directories(root);
    const std::string package = (root / "Velmor.msi").string();
    WriteFile(package, rest, length);
    if (mode == 0) {
        uint32_t version = 0;
        Install_GetPackageVersion(package, version);
    } else {
        const PkgScope scope = Pkg_DefaultScope();
        Pkg_SetInternalUI(kPkgUiNone, nullptr);
        if (Pkg_InstallProduct(scope, package, {}) == kPkgSuccess) {
            const std::string product = Install_FindInstalledProduct();
            if (!product.empty()) Install_FindInstalledApp(product);
            if (Pkg_InstallProduct(scope, package, {{"REMOVE", "ALL"}}) != kPkgSuccess) std::abort();
        }
    }
    fs::remove_all(root);
}

void InstallQueriesSeeds(std::vector<std::string>& out)
{
    const fs::path root = Fuzz_ScratchPath("installqueries-seed");
    fs::remove_all(root);
    fs::create_directories(root / "files");
    std::ofstream(root / "files" / "VelmorPC") << "main";
    std::ofstream(root / "files" / "readme.txt") << "text";
    PackSpec spec;
    spec.properties = {{"ProductCode", "{0D7A2C55-1B6E-4F0C-9E57-3A1F2B6C8D01}"},
                       {"UpgradeCode", kInstallUpgradeCode},
                       {"ProductVersion", "4.2.4"},
                       {"MediaLibraries", "libavformat.so.59;libavcodec.so.59"}};
    spec.files = Pack_ListFolder((root / "files").string());
    std::string error;
    const std::string package = (root / "seed.msi").string();
    if (Pack_Write(spec, package, error)) {
        const std::string bytes = ReadWhole(package);
        out.push_back('\0' + bytes);
        out.push_back('\1' + bytes);
    }
    fs::remove_all(root);
    out.push_back("\2" "4.2.4");
    out.push_back("\2" "12.300.99999.7");
}

// ---- a cue sheet as a CD ------------------------------------------------------------

constexpr int32_t kImageSectors = 40;

// The cue sheet's image: a second of a rising tone, 40 sectors, written once per run.
const fs::path& CueFolder()
{
    static const fs::path folder = [] {
        const fs::path f = Fuzz_ScratchPath("cdcue");
        fs::create_directories(f);
        std::string image(size_t(kImageSectors) * kCdSectorBytes, '\0');
        for (size_t i = 0; i + 1 < image.size(); i += 2) {
            const int16_t sample = int16_t((i * 37) % 20000 - 10000);
            image[i] = char(sample & 0xFF);
            image[i + 1] = char(sample >> 8);
        }
        std::ofstream(f / "disc.bin", std::ios::binary).write(image.data(), std::streamsize(image.size()));
        return f;
    }();
    return folder;
}

// The whole input is the cue sheet; the drive is read as the extraction dialog reads it:
// its names, the table of contents made into tracks, and the first blocks of every audio
// track.
void RunCdCue(const uint8_t* data, size_t size)
{
    const fs::path sheet = CueFolder() / "disc.cue";
    WriteFile(sheet, data, size);
    auto drive = CCdDrive::Open(sheet.string());
    if (!drive) return;
    std::string vendor, model, revision;
    drive->GetHardware(vendor, model, revision);
    CdToc toc;
    const bool ok = drive->ReadToc(toc);
    CdTrack tracks[kCdMaxTracks + 1];
    const int32_t count = CCdExtractDlg::TracksFromToc(toc, ok, tracks);
    if (count < 0 || count > kCdMaxTracks) std::abort();
    std::vector<uint8_t> block(size_t(kCdSectorsPerRead) * kCdSectorBytes);
    for (int32_t i = 0; i < count; ++i) {
        const CdTrack& t = tracks[i];
        if (t.data || t.length <= 0) continue;
        CCdExtractDlg::SizeText(t.length);
        int32_t lba = t.start;
        for (int32_t read = 0; read < 2 && lba - t.start < t.length; ++read) {
            const int32_t n = std::min(t.length - (lba - t.start), kCdSectorsPerRead);
            drive->ReadAudio(lba, n, block.data());
            lba += n;
        }
    }
    drive->MediaChanged();
}

void CdCueSeeds(std::vector<std::string>& out)
{
    out.push_back("REM GENRE Jazz\nPERFORMER \"Ann\"\nTITLE \"Seed\"\nFILE \"disc.bin\" BINARY\n"
                  "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
                  "  TRACK 02 AUDIO\n    PREGAP 00:00:02\n    INDEX 01 00:00:20\n"
                  "  TRACK 03 AUDIO\n    INDEX 00 00:00:28\n    INDEX 01 00:00:30\n");
    out.push_back("FILE \"disc.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
                  "  TRACK 02 MODE1/2352\r\n    INDEX 01 00:00:25\r\n");
}

// ---- disk labels and os-release -----------------------------------------------------------

// How udev names a link of /dev/disk/by-label: bytes outside its safe set as "\xHH".
std::string UdevName(std::string_view label)
{
    static const std::string_view kSafe = "#+-.:=@_";
    std::string name;
    for (const char c : label) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u >= 0x80 ||
            kSafe.find(c) != std::string_view::npos) {
            name += c;
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", u);
            name += escape;
        }
    }
    return name;
}

// The first byte picks: even an os-release file, odd a label. A label is read as a link's
// name and, named as udev names it, must come back as it was.
void RunSysInfo(const uint8_t* data, size_t size)
{
    if (size < 1) return;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 2 == 0) {
        const std::string name = Machine_ParseOsRelease(text);
        if (name.size() > text.size() || name.find('\n') != std::string::npos) std::abort();
        return;
    }
    const std::string decoded = Volume_DecodeLabel(text);
    if (decoded.size() > text.size()) std::abort();
    if (Volume_DecodeLabel(UdevName(text)) != text) std::abort();
}

void SysInfoSeeds(std::vector<std::string>& out)
{
    out.push_back(std::string(1, '\0') +
                  "NAME=\"Fedora Linux\"\nVERSION=\"39 (Workstation Edition)\"\nID=fedora\n"
                  "PRETTY_NAME=\"Fedora Linux 39 (Workstation Edition)\"\n# comment\nHOME_URL=\"https://a.example/\"\n");
    out.push_back(std::string(1, '\0') + "NAME='Arch Linux'\nVERSION=rolling\nBUILD_ID=\"Say \\\"hi\\\"\"\n");
    const std::string release = [] {
        std::ifstream in("/etc/os-release", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    if (!release.empty()) out.push_back(std::string(1, '\0') + release);
    out.push_back(std::string(1, '\1') + "My\\x20Disk\\x2fBackup");
    out.push_back(std::string(1, '\1') + "USB\\x20\\xc3\\xa9t\\xc3\\xa9\\x5cx41");
}

// ---- the single-instance raise line --------------------------------------------------------

// The running instance's channel, listening as the program's first start does.
struct Instance {
    Instance()
    {
        path = Instance_SocketPath();
        if (server.Start(path, &OnRaise, this)) return;
        // A run's home too deep for a socket's name: a short folder of the run's own.
        std::string folder = "/tmp/velmor-fuzz-run.XXXXXX";
        if (!mkdtemp(folder.data())) return;
        path = folder + "/VelmorPC.app";
        server.Start(path, &OnRaise, this);
    }
    static void OnRaise(void* context) { ++static_cast<Instance*>(context)->raises; }

    CInstanceServer server;
    std::string path;
    std::atomic<int> raises{0};
};

// The whole input is what a later start sends; the instance comes to the front only for
// the raise line itself, and answers only then.
void RunRaiseLine(const uint8_t* data, size_t size)
{
    static Instance instance;
    if (!instance.server.IsRunning()) return;
    // The instance reads one line of at most 64 bytes: more only fills the socket.
    size = std::min<size_t>(size, 4096);
    CLocalPipe pipe;
    if (!pipe.Connect(instance.path)) return;
    const int before = instance.raises.load();
    for (size_t sent = 0; sent < size;) {
        const long n = pipe.Send(data + sent, size - sent);
        if (n <= 0) break;
        sent += size_t(n);
    }
    shutdown(pipe.Fd(), SHUT_WR);
    std::string answer;
    char buffer[256];
    for (long n; (n = pipe.Read(buffer, sizeof buffer, 5000)) > 0;) answer.append(buffer, size_t(n));
    const bool raised = instance.raises.load() != before;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (raised != (answer == "ok\n") || (!raised && !answer.empty())) std::abort();
    if (raised && !input.starts_with("raise\n")) std::abort();
    if (input == "raise\n" && !raised) std::abort();
}

void RaiseLineSeeds(std::vector<std::string>& out)
{
    out.push_back("raise\n");
    out.push_back("raise");
    out.push_back("raise\nraise\n");
    out.push_back("rise\n");
}

}  // namespace

const FuzzTarget kFuzzInstallQueriesTarget{"installqueries", RunInstallQueries, InstallQueriesSeeds};
const FuzzTarget kFuzzCdCueTarget{"cdcue", RunCdCue, CdCueSeeds};
const FuzzTarget kFuzzSysInfoTarget{"sysinfo", RunSysInfo, SysInfoSeeds};
const FuzzTarget kFuzzRaiseLineTarget{"raiseline", RunRaiseLine, RaiseLineSeeds};

}  // namespace velmor
