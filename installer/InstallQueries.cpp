/*
 * Finds out what is installed and what the package needs, and removes an installed version once
 * that is agreed. Versions become single numbers through Install_ParseVersion, so that
 * Install_CheckExistingVersion can compare them directly. The library checks read a list from the
 * package and have LoadAll try each name in a child process. A query that fails gives an empty
 * string or false, so callers cannot tell an error from an absence.
 */
#include "installer/InstallQueries.h"

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "foundation/AppVersion.h"
#include "foundation/Str.h"
#include "installer/InstallMaintenance.h"
#include "installer/InstallSkin.h"
#include "platform/dialogs/DialogHost.h"
#include "platform/package/Package.h"

namespace velmor {
namespace {

// Reads digits up to the first other character: "12rc3" gives 12 and "rc" gives 0. The cap at
// 0xFFFFFFFF keeps a long run of digits from overflowing the 64-bit value.
uint32_t LeadingNumber(const CStr& token)
{
    uint64_t value = 0;
    for (int i = 0; i < token.GetLength(); ++i) {
        const char16_t c = token.GetAt(i);
        if (c < u'0' || c > u'9') break;
        value = std::min<uint64_t>(value * 10 + uint64_t(c - u'0'), 0xFFFFFFFFu);
    }
    return uint32_t(value);
}

std::vector<std::string> SplitList(const std::string& list)
{
    std::vector<std::string> items;
    size_t start = 0;
    // Start may equal the size after a trailing separator; the item is then empty and is skipped.
    // "a;;b;" gives "a" and "b".
    while (start <= list.size()) {
        const size_t end = list.find(';', start);
        const std::string item = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!item.empty()) items.push_back(item);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return items;
}

// Loads every library in a child process, so that nothing of theirs runs in ours; a soname
// only (no path) is looked up the system's way. avformatMajor is -1 without libavformat.
bool LoadAll(const std::vector<std::string>& sonames, int& avformatMajor)
{
    avformatMajor = -1;
    for (const std::string& soname : sonames)
        if (soname.find('/') != std::string::npos) return false;
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        int major = -1;
        for (const std::string& soname : sonames) {
            // RTLD_NOW resolves the functions at once, so a library with unresolved ones fails
            // here and not at a later call.
            void* handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) _exit(255);
            // A prefix test, so "libavformat.so.59" matches as well. The major version sits above
            // the low 16 bits: 59.27.100 is 0x3B1B64, and shifted it is 59.
            if (soname.rfind("libavformat.so", 0) == 0) {
                using VersionFn = unsigned (*)();
                if (auto version = reinterpret_cast<VersionFn>(dlsym(handle, "avformat_version")))
                    major = int(version() >> 16);
            }
        }
        // The exit status carries the result in 8 bits: 255 is a failed load, 0 means no
        // libavformat version was read, and anything else is the major version plus one. 59 leaves
        // as 60 and is 59 again in the parent. The cap at 254 keeps a large number from reading as
        // a failure.
        _exit(major < 0 ? 0 : std::min(major + 1, 254));
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A library that crashes the child while loading counts as one that does not load. An empty
    // list passes, with avformatMajor at -1.
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return false;
    avformatMajor = WEXITSTATUS(status) - 1;
    return true;
}

int Ask(WindowId owner, const CStr& text)
{
    MessageBoxRequest request;
    request.owner = owner;
    request.caption = kInstallAppName;
    request.text = text.ToUtf8();
    request.style = kMbSystemModal | kMbIconQuestion | kMbOkCancel;
    return Dialogs_Host().MessageBox(request);
}

// Looks the folder up when it runs, so that in a switched child it is that user's cache.
void DeleteCache(void*) { Install_DeleteFolderTree(Install_GetCacheFolder()); }

}  // namespace

// Packs major, minor and build into 8, 8 and 16 bits: "2.5.130" becomes 0x02050082. With the major
// on top, comparing two results as numbers orders the versions. Parts after the third are ignored,
// and a part too large for its field keeps only its low bits.
uint32_t Install_ParseVersion(const std::string& text, bool& hasBuild)
{
    const CStr wide(text.c_str());
    int position = 0;
    uint32_t parts[3] = {0, 0, 0};
    int count = 0;
    for (; count < 3; ++count) {
        const CStr token = wide.Tokenize(u".", position);
        if (position < 0) break;
        parts[count] = LeadingNumber(token);
    }
    // "2.5" runs out of tokens at the third turn, so count stays 2 and the build reads as 0.
    hasBuild = count == 3;
    return ((parts[0] & 0xFF) << 8 | (parts[1] & 0xFF)) << 16 | (parts[2] & 0xFFFF);
}

std::string Install_FindInstalledProduct()
{
    std::string product;
    // Index 0 asks for the first related product only; no product and a failed query both give an
    // empty code.
    if (Pkg_EnumRelatedProducts(Pkg_DefaultScope(), kInstallUpgradeCode, 0, product) != kPkgSuccess) return std::string();
    return product;
}

// Goes from the main program's file name to its component key, from the key to the component id,
// and from the id to the installed path, whose folder is returned. The first two steps read the
// local copy of the installed package, not the new one.
std::string Install_FindInstalledApp(const std::string& productCode)
{
    const PkgScope scope = Pkg_DefaultScope();
    std::string localPackage;
    if (Pkg_GetProductInfo(scope, productCode, "LocalPackage", localPackage) != kPkgSuccess) return std::string();
    std::string componentId;
    {
        CPkgDatabase db;
        if (!db.OpenReadOnly(localPackage)) return std::string();
        CPkgView view;
        if (!view.Prepare(db, "SELECT `Component_` FROM `File` WHERE `FileName`=?") ||
            !view.Bind(1, kInstallMainFileName) || !view.Step())
            return std::string();
        const std::string componentKey = view.ColumnText(0);
        // The view is used again for the second query, so the first one is closed before that.
        view.Close();
        // The key goes in as a parameter: a package's text never becomes part of a query.
        if (!view.Prepare(db, "SELECT `ComponentId` FROM `Component` WHERE `Component`=?") ||
            !view.Bind(1, componentKey) || !view.Step())
            return std::string();
        componentId = view.ColumnText(0);
    }
    std::string path = Pkg_GetComponentPath(scope, productCode, componentId);
    const size_t slash = path.rfind('/');
    // "/opt/x/App" becomes "/opt/x". A slash at position 0 is left alone, since cutting there
    // would give the empty string that means not found.
    if (slash != std::string::npos && slash > 0) path.resize(slash);
    return path;
}

bool Install_GetPackageVersion(const std::string& packagePath, uint32_t& version)
{
    std::string text;
    if (Pkg_GetPackageProperty(packagePath, "ProductVersion", text) != kPkgSuccess) return false;
    bool hasBuild = false;
    const uint32_t parsed = Install_ParseVersion(text, hasBuild);
    // A version without a build is refused, because the build takes part in the comparison; the
    // caller's variable is then left unchanged.
    if (!hasBuild) return false;
    version = parsed;
    return true;
}

// True only when the installed version was really removed; an unreadable version, a declined
// question and a failed removal all give false.
bool Install_CheckExistingVersion(const std::string& productCode, uint32_t packageVersion, int32_t updateFlag,
                                  WindowId owner)
{
    const PkgScope scope = Pkg_DefaultScope();
    std::string text;
    if (Pkg_GetProductInfo(scope, productCode, "VersionString", text) != kPkgSuccess) return false;
    bool hasBuild = false;
    const uint32_t installed = Install_ParseVersion(text, hasBuild);
    CStr question;
    if (installed == packageVersion) {
        question.Format(u"Velmor version %s is already installed on your computer. \r\nDo you wish to remove this "
                        u"version anyway and reinstall",
                        FormatVersion(installed).GetString());
    } else if (installed < packageVersion) {
        // In update mode the question stays empty for an older version, so the removal starts
        // without a box. The same or a newer version is asked about in either mode.
        if (!updateFlag)
            question.Format(u"An older version of Velmor (%s) is already installed on your computer. \r\nThis will be "
                            u"removed before installing version %s",
                            FormatVersion(installed).GetString(), FormatVersion(packageVersion).GetString());
    } else {
        question.Format(u"A newer version of Velmor (%s) is already installed on your computer. \r\nAre you sure you "
                        u"want to remove the newer version and replace it with version %s",
                        FormatVersion(installed).GetString(), FormatVersion(packageVersion).GetString());
    }
    if (!question.IsEmpty() && Ask(owner, question) != kIdOk) return false;
    std::string localPackage;
    bool removed = Pkg_GetProductInfo(scope, productCode, "LocalPackage", localPackage) == kPkgSuccess;
    // Runs only when the local package was found; the installed version is removed through its own
    // package.
    removed = removed && Pkg_InstallProduct(scope, localPackage, {{"REMOVE", "ALL"}}) == kPkgSuccess;
    // The cache goes whatever became of the removal; in the user's folders as that user.
    Install_RunAsUser(DeleteCache, nullptr);
    return removed;
}

bool Install_HasWmf11(const std::string& packagePath)
{
    std::string list;
    if (Pkg_GetPackageProperty(packagePath, "MediaLibraries", list) != kPkgSuccess) return false;
    int major = -1;
    // The major version is read only after LoadAll has succeeded. A list without libavformat
    // leaves -1 and fails the test.
    return LoadAll(SplitList(list), major) && major >= 59;
}

bool Install_HasRuntime(const std::string& packagePath)
{
    std::string list;
    if (Pkg_GetPackageProperty(packagePath, "RuntimeLibraries", list) != kPkgSuccess) return false;
    // Required by LoadAll but not looked at: here it is enough that the libraries load, and an
    // empty list passes.
    int major = -1;
    return LoadAll(SplitList(list), major);
}

}  // namespace velmor
