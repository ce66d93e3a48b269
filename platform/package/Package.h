// The installer in place of the system's: a package ("Velmor.msi") is one SQLite database
// of properties, components and every file's bytes (zlib, BLAKE2b-256); installed products
// are rows of an install registry of our own, installed into a prefix. Results carry the
// installer's values (PkgDatabase.h).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/package/PkgDatabase.h"

namespace velmor {

// Where products are recorded and installed by default: the user's data folder, or the
// system's places for root (both below VELMOR_HOME when it is set).
struct PkgScope {
    std::string registryFolder;  // the registry database, its lock and cached packages
    std::string defaultTarget;
    std::string applicationsFolder;  // the desktop's menu entries
};
PkgScope Pkg_DefaultScope();

// A component whose folder starts with this goes to the scope's applications folder
// instead of the target.
inline constexpr const char* kPkgApplicationsFolder = "[ApplicationsFolder]";
// File attributes: a desktop entry whose "[TARGETDIR]" the install replaces with the
// folder it installs into, escaped as the entry's format asks.
inline constexpr int64_t kPkgFileFormatted = 1;

// The entry with every "[TARGETDIR]" replaced by folder: inside a quoted Exec argument
// quoted and with percent signs doubled, everywhere as a string value. False (out left
// unspecified) when the folder is not UTF-8 without control characters, or when Exec
// names it outside a quoted argument.
bool Pkg_FormatDesktopEntry(const std::string& entry, const std::string& folder, std::string& out);

// User-interface levels with the installer's values.
inline constexpr int32_t kPkgUiNone = 2;
inline constexpr int32_t kPkgUiFull = 5;
inline constexpr int32_t kPkgUiProgressOnly = 99;

// What an install or removal reports, at levels other than none: its start with the level
// and the product's name, the file count done of the total, and its end with the result.
// At the full level answering false cancels an install; a removal cannot be cancelled.
class PkgUiSink {
public:
    virtual void OnBegin(int32_t /*level*/, bool /*removing*/, const std::string& /*productName*/) {}
    virtual bool OnProgress(int64_t done, int64_t total) = 0;
    virtual void OnEnd(uint32_t /*result*/) {}

protected:
    ~PkgUiSink() = default;
};
// The level and sink of later installs in this process; returns the previous level.
int32_t Pkg_SetInternalUI(int32_t level, PkgUiSink* sink);

// The product code of the index-th installed product with that upgrade code (in the order
// they were installed); kPkgNoMoreItems past the end.
uint32_t Pkg_EnumRelatedProducts(const PkgScope& scope, const std::string& upgradeCode, uint32_t index,
                                 std::string& productCode);
// "VersionString", "InstallLocation", "LocalPackage", "ProductName" of an installed
// product; kPkgUnknownProduct, kPkgUnknownProperty.
uint32_t Pkg_GetProductInfo(const PkgScope& scope, const std::string& productCode, const std::string& property,
                            std::string& value);
// The installed path of the component's key file; empty when the product or component is
// not installed.
std::string Pkg_GetComponentPath(const PkgScope& scope, const std::string& productCode,
                                 const std::string& componentId);
// A property of the package's Property table.
uint32_t Pkg_GetPackageProperty(const std::string& packagePath, const std::string& name, std::string& value);

// Installs the package, or with "REMOVE" = "ALL" removes the product it names. Other
// properties: "TARGETDIR" (default: the scope's target). kPkgSuccess, kPkgCancelled,
// kPkgFailed, kPkgBusy (another install runs), kPkgOpenFailed (no package), kPkgInvalid
// (a package that fails its checks), kPkgUnknownProduct (removal of what is not installed).
uint32_t Pkg_InstallProduct(const PkgScope& scope, const std::string& packagePath,
                            const std::map<std::string, std::string>& properties);

// Whether a name may stand for a file or folder of a package: 1..255 bytes of valid
// UTF-8 with no "/", no control characters, and not "." or "..".
bool Pkg_IsValidName(const std::string& name);

}  // namespace velmor
