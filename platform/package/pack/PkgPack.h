// The packer: writes an installer package (Package.h) from files on disk, one component
// per file, each file deflated with its BLAKE2b-256 hash beside it.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace velmor {

struct PackFile {
    std::string source;  // the file on disk
    std::string folder;  // relative folder below the target, "" for the top, or below kPkgApplicationsFolder
    std::string name;    // its name there
    bool formatted = false;  // a desktop entry naming "[TARGETDIR]" (kPkgFileFormatted)
};

struct PackSpec {
    // ProductCode, UpgradeCode, ProductName, Manufacturer, ProductVersion, and any other.
    std::map<std::string, std::string> properties;
    std::vector<PackFile> files;
    int level = 6;  // zlib level
};

// "VELMORPC" for "VelmorPC", "LIBQIRN.SO" for "libQirn.so": the short half of FileName.
std::string Pack_ShortName(const std::string& name);
// Every regular file below folder (links left out), named and placed as there.
std::vector<PackFile> Pack_ListFolder(const std::string& folder);
// Writes the package; false with a reason when a file cannot be read or written.
bool Pack_Write(const PackSpec& spec, const std::string& output, std::string& error);

}  // namespace velmor
