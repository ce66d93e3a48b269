// velmor_pack: makes an installer package of every file below a folder.
//   velmor_pack <package> <folder> [--desktop-entry <file>]... Property=Value...
// (ProductCode, UpgradeCode, ProductName, Manufacturer, ProductVersion, RuntimeLibraries,
// MediaLibraries, …; "Level=N" sets the zlib level.) A desktop entry goes to the
// applications folder, with "[TARGETDIR]" replaced by the install folder.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/package/Package.h"
#include "platform/package/pack/PkgPack.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: velmor_pack <package> <folder> Property=Value...\n");
        return 2;
    }
    velmor::PackSpec spec;
    std::vector<velmor::PackFile> entries;
    for (int i = 3; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--desktop-entry" && i + 1 < argc) {
            velmor::PackFile entry;
            entry.source = argv[++i];
            const size_t slash = entry.source.rfind('/');
            entry.name = slash == std::string::npos ? entry.source : entry.source.substr(slash + 1);
            entry.folder = velmor::kPkgApplicationsFolder;
            entry.formatted = true;
            entries.push_back(entry);
            continue;
        }
        const size_t equals = argument.find('=');
        if (equals == std::string::npos || equals == 0) {
            std::fprintf(stderr, "velmor_pack: not Property=Value: %s\n", argv[i]);
            return 2;
        }
        const std::string name = argument.substr(0, equals), value = argument.substr(equals + 1);
        if (name == "Level") spec.level = std::atoi(value.c_str());
        else spec.properties[name] = value;
    }
    spec.files = velmor::Pack_ListFolder(argv[2]);
    spec.files.insert(spec.files.end(), entries.begin(), entries.end());
    std::string error;
    if (!velmor::Pack_Write(spec, argv[1], error)) {
        std::fprintf(stderr, "velmor_pack: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
