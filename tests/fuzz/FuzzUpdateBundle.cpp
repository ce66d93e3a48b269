// Target of the program update's bundle reader: any bytes checked as a bundle and, when
// they pass, unpacked from a file as the hand-over does; the two must agree, and what
// the unpacker makes stays inside a new folder of the updates folder.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzEntry.h"
#include "web/bundle/UpdateBundle.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;

void RunUpdateBundle(const uint8_t* data, size_t size)
{
    const UpdateBundleResult checked = UpdateBundle_CheckArchiveBytes(data, size);
    const fs::path root = Fuzz_ScratchPath("updatebundle");
    std::error_code ignored;
    fs::remove_all(root, ignored);
    fs::create_directories(root / "updates");
    const fs::path bundle = root / "bundle.tar";
    std::ofstream(bundle, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));

    int fd = UpdateBundle_Open(bundle.string());
    if (fd < 0) std::abort();
    if (UpdateBundle_CheckArchive(fd) != checked) std::abort();
    std::string folder;
    const UpdateBundleResult unpacked = UpdateBundle_Unpack(fd, (root / "updates").string(), &folder);
    close(fd);
    if (unpacked != checked) std::abort();
    size_t made = 0;
    for (const auto& entry : fs::directory_iterator(root / "updates")) {
        if (entry.path() != folder || !entry.is_directory()) std::abort();
        for (const auto& file : fs::directory_iterator(entry.path()))
            if (!file.is_regular_file() || file.is_symlink()) std::abort();
        ++made;
    }
    if (made != (checked == UpdateBundleResult::Ok ? 1u : 0u)) std::abort();
    fs::remove_all(root, ignored);
}

// One ustar header block of a regular file (type '0') or of the given type.
void AddEntry(std::string& out, const std::string& name, const std::string& body, char type = '0')
{
    char h[512] = {};
    std::memcpy(h, name.data(), std::min<size_t>(name.size(), 100));
    std::snprintf(h + 100, 8, "%07o", 0755u);
    std::snprintf(h + 108, 8, "%07o", 1000u);
    std::snprintf(h + 116, 8, "%07o", 1000u);
    std::snprintf(h + 124, 12, "%011o", unsigned(body.size()));
    std::snprintf(h + 136, 12, "%011o", 0u);
    h[156] = type;
    std::memcpy(h + 257, "ustar\0" "00", 8);
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (char c : h) sum += uint8_t(c);
    std::snprintf(h + 148, 8, "%06o", sum);
    out.append(h, sizeof h);
    out += body;
    out.append((512 - body.size() % 512) % 512, '\0');
}

void UpdateBundleSeeds(std::vector<std::string>& out)
{
    std::string good;
    AddEntry(good, "Kestrane", "#!/bin/sh\nexit 0\n");
    AddEntry(good, "Velmor.msi", std::string(700, 'm'));
    AddEntry(good, "empty", "");
    good.append(1024, '\0');
    out.push_back(good);
    std::string folder;
    AddEntry(folder, "Kestrane", "k");
    AddEntry(folder, "sub", "", '5');
    folder.append(1024, '\0');
    out.push_back(folder);
}

}  // namespace

const FuzzTarget kFuzzUpdateBundleTarget{"updatebundle", RunUpdateBundle, UpdateBundleSeeds};

}  // namespace velmor
