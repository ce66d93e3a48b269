// Targets of the installer's package layer: a package file (a database of any bytes)
// installed into and removed from a scratch prefix, and the ELF dynamic-section reader
// of the packer. A package that passes the checks installs only below its prefix.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzEntry.h"
#include "platform/package/Package.h"
#include "platform/package/pack/ElfDeps.h"
#include "platform/package/pack/PkgPack.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;

// Installs the input bytes as a package and, only if that succeeds, checks what landed in the root
// and removes the product again. A refused package is a normal result; a stray entry or a failed
// removal aborts, so the run ends as a crash.
void RunPackage(const uint8_t* data, size_t size)
{
    const fs::path root = Fuzz_ScratchPath("package");
    // A run that aborted never reaches the cleanup at the end, so its leftovers are cleared here
    // before they can mix with this input's files.
    fs::remove_all(root);
    fs::create_directories(root);
    const std::string package = (root / "Velmor.msi").string();
    // The temporary stream closes at the end of this statement, so all bytes are on disk before
    // the installer opens the file by name.
    std::ofstream(package, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    PkgScope scope;
    scope.registryFolder = (root / "registry").string();
    scope.defaultTarget = (root / "prefix" / "app").string();
    scope.applicationsFolder = (root / "applications").string();
    Pkg_SetInternalUI(kPkgUiNone, nullptr);
    if (Pkg_InstallProduct(scope, package, {}) == kPkgSuccess) {
        // Nothing lands outside the prefix and the registry.
        for (const auto& entry : fs::directory_iterator(root)) {
            const std::string name = entry.path().filename().string();
            // Only direct children of the root are compared, so another folder placed in the scope
            // beside these needs its name added here, or every successful install would abort.
            if (name != "Velmor.msi" && name != "registry" && name != "prefix" && name != "applications") std::abort();
        }
        // The same scope and package are used as for the install; the REMOVE property alone turns
        // the call into a removal.
        if (Pkg_InstallProduct(scope, package, {{"REMOVE", "ALL"}}) != kPkgSuccess) std::abort();
    }
    fs::remove_all(root);
}

void PackageSeeds(std::vector<std::string>& out)
{
    const fs::path root = Fuzz_ScratchPath("package-seed");
    fs::remove_all(root);
    fs::create_directories(root / "files" / "share");
    std::ofstream(root / "files" / "VelmorPC") << "main";
    std::ofstream(root / "files" / "share" / "a.txt") << std::string(300, 'a');
    PackSpec spec;
    spec.properties = {{"ProductCode", "{0D7A2C55-1B6E-4F0C-9E57-3A1F2B6C8D01}"},
                       {"UpgradeCode", "{5C1E8F20-9A4B-4D3C-8B7E-61F0A2D4C9E3}"}, {"ProductVersion", "4.2.4"}};
    // The listing covers the files folder only. The desktop entry is written beside that folder,
    // so it is not picked up here and is added by hand with its own target folder.
    spec.files = Pack_ListFolder((root / "files").string());
    std::ofstream(root / "velmorpc.desktop") << "[Desktop Entry]\nExec=\"[TARGETDIR]/VelmorPC\"\nIcon=[TARGETDIR]/a.png\n";
    spec.files.push_back({(root / "velmorpc.desktop").string(), kPkgApplicationsFolder, "velmorpc.desktop", true});
    std::string error;
    const std::string package = (root / "seed.msi").string();
    // A failed pack adds no seed, and its error text is dropped.
    if (Pack_Write(spec, package, error)) {
        std::ifstream in(package, std::ios::binary);
        out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::remove_all(root);
}

void RunElfDeps(const uint8_t* data, size_t size)
{
    std::vector<std::string> needed;
    // The names found are discarded; the target only exercises the reading of arbitrary bytes.
    Elf_ReadNeeded({data, size}, needed);
}

void ElfDepsSeeds(std::vector<std::string>& out)
{
    // If this file can't be opened, the iterators yield nothing and the seed is an empty string.
    std::ifstream in("/bin/true", std::ios::binary);
    out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

const FuzzTarget kFuzzPackageTarget{"package", RunPackage, PackageSeeds};
const FuzzTarget kFuzzElfDepsTarget{"elfdeps", RunElfDeps, ElfDepsSeeds};

}  // namespace velmor
