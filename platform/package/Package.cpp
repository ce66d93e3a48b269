/*
 * Installs and removes packages that are databases holding properties, components and compressed
 * files, and answers questions about what is installed. An install takes a lock, checks the whole
 * package, writes the files to staging folders, renames them into place, keeps a copy of the
 * package and records the product in a registry database as its last step. Until that record is
 * committed, leaving the install run undoes its work. A removal works from the registry's list of
 * paths, deletes files, then empty folders, then the records. Both report to the user interface
 * that was set when they began.
 */
#include "platform/package/Package.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "platform/folders/Folders.h"

namespace velmor {
namespace {

constexpr int64_t kMaxFileSize = int64_t(1) << 31;    // 2 GiB a file
constexpr int64_t kMaxTotalSize = int64_t(1) << 34;   // 16 GiB a package
// Serves both as the length the Hash column must have and as the digest length asked of libsodium,
// so the two can be compared directly.
constexpr size_t kHashSize = 32;
constexpr const char* kRegistryName = "registry.sqlite";
constexpr const char* kLockName = "install.lock";
// Used for storing the package copy and again at removal to recognise a copy that lies in this
// folder; both uses must agree.
constexpr const char* kPackagesFolder = "Packages";

// The process-wide user interface setting. Level and sink belong together, so both are read and
// written under the lock.
struct UiState {
    std::mutex lock;
    int32_t level = kPkgUiFull;
    PkgUiSink* sink = nullptr;
};
// A function-local static is constructed on first use, and the language makes that construction
// thread-safe.
UiState& Ui()
{
    static UiState state;
    return state;
}

// The level and sink in force when an install or removal starts, for all of it.
struct UiRun {
    int32_t level = kPkgUiNone;
    PkgUiSink* sink = nullptr;

    // Copies both values under one lock, so a change made during an install affects the next one.
    // The sink is copied as a bare pointer and must therefore live until the run ends.
    static UiRun Take()
    {
        std::lock_guard<std::mutex> guard(Ui().lock);
        return {Ui().level, Ui().sink};
    }
    bool Shown() const { return level != kPkgUiNone && sink; }
    void Begin(bool removing, const std::string& productName) const
    {
        if (Shown()) sink->OnBegin(level, removing, productName);
    }
    // False when the user cancelled, which only the full level of an install allows.
    bool Progress(int64_t done, int64_t total, bool cancellable) const
    {
        // With nothing shown there is nobody to cancel, so work goes on. A false from the sink
        // counts as a cancel when the step is cancellable and the level is full; otherwise it is
        // ignored.
        if (!Shown()) return true;
        return sink->OnProgress(done, total) || !cancellable || level != kPkgUiFull;
    }
    void End(uint32_t result) const
    {
        if (Shown()) sink->OnEnd(result);
    }
};

// ---- names and checks ----

// Valid UTF-8 (shortest forms, no surrogates) without control characters.
bool ValidUtf8(const std::string& text)
{
    // The smallest code each length may carry, indexed by the number of continuation bytes. The
    // bytes C0 AF decode to 0x2F, below the 0x80 needed for two bytes, and are refused as an
    // overlong form.
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t extra;
        uint32_t code;
        if (c < 0x80) extra = 0, code = c;
        else if ((c >> 5) == 6) extra = 1, code = c & 0x1F;
        else if ((c >> 4) == 14) extra = 2, code = c & 0x0F;
        else if ((c >> 3) == 30) extra = 3, code = c & 0x07;
        else return false;
        // The last continuation byte must lie inside the text. For a lone C3 at the end of a
        // five-byte text, i is 4 and extra is 1, so 5 >= 5 fails it.
        if (i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            // Every continuation byte adds six bits: C3 A9 starts as 3, then becomes 3 * 64 + 0x29
            // = 0xE9.
            code = (code << 6) | (next & 0x3F);
        }
        if (code < kMin[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        // Refuses the C0 controls, DEL and the C1 controls from 0x80 to 0x9F. Since a line break
        // is among them, text that passes can't start a new line in a desktop entry.
        if (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0)) return false;
        i += extra + 1;
    }
    return true;
}

// Checks a relative package folder part by part with the rule for file names. Empty means the root
// itself. A leading, trailing or doubled slash yields an empty part and fails, as does "..", so
// the folder can't climb out of its root.
bool ValidFolder(const std::string& folder)
{
    if (folder.empty()) return true;
    size_t start = 0;
    // Runs once more when start equals the size, which is how the empty part after a trailing
    // slash gets seen: "a/" has size 2 and start becomes 2.
    while (start <= folder.size()) {
        const size_t slash = folder.find('/', start);
        const std::string part = folder.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!Pkg_IsValidName(part)) return false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return folder.size() <= 4096;
}

// Accepts a braced GUID of 38 characters with hex digits in either case. The positions count the
// opening brace as 0, which puts the dashes at 9, 14, 19 and 24.
bool ValidGuid(const std::string& guid)
{
    if (guid.size() != 38 || guid.front() != '{' || guid.back() != '}') return false;
    for (size_t i = 1; i < 37; ++i) {
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? guid[i] != '-' : !std::isxdigit(static_cast<unsigned char>(guid[i]))) return false;
    }
    return true;
}

// A FileName value may hold a short and a long name divided by a bar: "READ~1.TXT|Read me.txt"
// gives "Read me.txt". Without a bar the whole value is the name.
std::string LongName(const std::string& fileName)
{
    const size_t bar = fileName.find('|');
    return bar == std::string::npos ? fileName : fileName.substr(bar + 1);
}

// Inflates exactly expected bytes; false for anything else.
bool Inflate(const void* data, size_t size, int64_t expected, std::vector<uint8_t>& out)
{
    // Allocates the full announced size at once. ReadPackage has already limited that size to
    // kMaxFileSize and refused negative values.
    out.assign(size_t(expected), 0);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    stream.avail_in = uInt(std::min<size_t>(size, 0xFFFFFFFFu));
    if (size > 0xFFFFFFFFu) {
        inflateEnd(&stream);
        return false;
    }
    uint8_t spare = 0;
    int rc = Z_OK;
    size_t written = 0;
    while (rc == Z_OK) {
        if (written < out.size()) {
            // zlib counts output in an unsigned int, so large files are inflated in pieces of at
            // most 1 GiB; a 2 GiB file takes two.
            const size_t chunk = std::min<size_t>(out.size() - written, 1u << 30);
            stream.next_out = out.data() + written;
            stream.avail_out = uInt(chunk);
            rc = inflate(&stream, Z_NO_FLUSH);
            written += chunk - stream.avail_out;
        } else {
            // More than announced is a lie too.
            stream.next_out = &spare;
            stream.avail_out = 1;
            rc = inflate(&stream, Z_NO_FLUSH);
            if (stream.avail_out == 0) rc = Z_DATA_ERROR;
        }
        if (rc == Z_BUF_ERROR && stream.avail_in == 0) break;
    }
    // All three must hold: the stream ended properly, it gave the announced number of bytes, and
    // no input was left behind it.
    const bool whole = rc == Z_STREAM_END && written == out.size() && stream.avail_in == 0;
    inflateEnd(&stream);
    return whole;
}

// Where a component goes: below the target, or below the scope's applications folder.
enum class PkgRoot { Target = 0, Applications = 1 };
constexpr size_t kRootCount = 2;
// Limits files whose text gets the target folder filled in, as these are copied into strings and
// rewritten in memory.
constexpr int64_t kMaxFormattedSize = 64 * 1024;

// A package folder split into its root and the folder below it.
void SplitRoot(const std::string& folder, PkgRoot& root, std::string& below)
{
    // The slash is part of the prefix test so that a folder whose name merely begins with the
    // token stays below the target. The token alone gives an empty folder below the applications
    // root.
    const std::string token = kPkgApplicationsFolder;
    if (folder == token || folder.rfind(token + "/", 0) == 0) {
        root = PkgRoot::Applications;
        below = folder.size() == token.size() ? std::string() : folder.substr(token.size() + 1);
    } else {
        root = PkgRoot::Target;
        below = folder;
    }
}

// One row of the File table after its checks. The folder is copied from the file's component, and
// size and hash describe the inflated bytes before a target folder is filled in.
struct PackageFile {
    std::string key, component, name, folder;
    int64_t size = 0;
    uint32_t mode = 0;
    bool formatted = false;
    std::array<uint8_t, kHashSize> hash{};
};

// One row of the Component table. The folder is still in package form, with the applications token
// in front if it has one; keyPath is a file key or empty.
struct PackageComponent {
    std::string key, id, folder, keyPath;
};

// What ReadPackage hands to the install. It is complete and checked only when that function
// returned kPkgSuccess.
struct PackageInfo {
    std::string productCode, upgradeCode, version, productName;
    std::vector<PackageComponent> components;
    std::vector<PackageFile> files;
};

// Gives an empty string both for a property that isn't there and for a failed query. ReadPackage
// relies on this: an empty product code, upgrade code or version fails its checks, while an empty
// product name passes.
std::string Property(const CPkgDatabase& db, const char* name)
{
    CPkgView view;
    if (!view.Prepare(db, "SELECT `Value` FROM `Property` WHERE `Property`=?") || !view.Bind(1, name) || !view.Step())
        return std::string();
    return view.ColumnText(0);
}

// Reads and checks everything but the bytes; kPkgSuccess or kPkgInvalid.
uint32_t ReadPackage(const CPkgDatabase& db, PackageInfo& info)
{
    info.productCode = Property(db, "ProductCode");
    info.upgradeCode = Property(db, "UpgradeCode");
    info.version = Property(db, "ProductVersion");
    info.productName = Property(db, "ProductName");
    if (!ValidGuid(info.productCode) || !ValidGuid(info.upgradeCode) || info.version.empty() || info.version.size() > 64)
        return kPkgInvalid;
    CPkgView components;
    if (!components.Prepare(db, "SELECT `Component`, `ComponentId`, `Directory_`, `KeyPath` FROM `Component`"))
        return kPkgInvalid;
    std::set<std::string> componentKeys;
    while (components.Step()) {
        PackageComponent c{components.ColumnText(0), components.ColumnText(1), components.ColumnText(2),
                           components.ColumnText(3)};
        // The insert into the set does the duplicate check: its second value is false when the key
        // was already there.
        if (c.key.empty() || !ValidGuid(c.id) || !ValidFolder(c.folder) || !componentKeys.insert(c.key).second)
            return kPkgInvalid;
        info.components.push_back(std::move(c));
    }
    // Step returns false at the end of the rows as well as on an error, so Failed has to tell a
    // complete list from one cut short.
    if (components.Failed()) return kPkgInvalid;
    CPkgView files;
    if (!files.Prepare(db, "SELECT `File`, `Component_`, `FileName`, `FileSize`, `Mode`, `Hash`, `Attributes` FROM "
                           "`File`"))
        return kPkgInvalid;
    std::set<std::string> fileKeys, destinations;
    int64_t total = 0;
    while (files.Step()) {
        PackageFile f;
        f.key = files.ColumnText(0);
        f.component = files.ColumnText(1);
        f.name = LongName(files.ColumnText(2));
        f.size = files.ColumnInt(3);
        const int64_t mode = files.ColumnInt(4);
        size_t hashSize = 0;
        const void* hash = files.ColumnBlob(5, hashSize);
        const int64_t attributes = files.ColumnInt(6);
        auto component = std::find_if(info.components.begin(), info.components.end(),
                                      [&f](const PackageComponent& c) { return c.key == f.component; });
        // The component is looked up in the list read above, which is why components are read
        // before files.
        if (f.key.empty() || !fileKeys.insert(f.key).second || component == info.components.end()) return kPkgInvalid;
        // The column holds the mode as a plain number, 420 for 0644 or 493 for 0755. Other modes,
        // such as set-user-ID or world-writable ones, are refused.
        if (!Pkg_IsValidName(f.name) || f.size < 0 || f.size > kMaxFileSize || (mode != 0644 && mode != 0755))
            return kPkgInvalid;
        if (!hash || hashSize != kHashSize) return kPkgInvalid;
        if (attributes != 0 && attributes != kPkgFileFormatted) return kPkgInvalid;
        f.formatted = attributes == kPkgFileFormatted;
        if (f.formatted && f.size > kMaxFormattedSize) return kPkgInvalid;
        // Every size was limited to 2 GiB just above and the sum is checked after each step, so
        // the 64-bit total can't overflow.
        total += f.size;
        if (total > kMaxTotalSize) return kPkgInvalid;
        f.folder = component->folder;
        f.mode = uint32_t(mode);
        std::memcpy(f.hash.data(), hash, kHashSize);
        // Two files may not land on the same path. A file "x" directly in the target gives "/x"
        // and one in folder "a" gives "a/x"; the check on folders below builds its keys the same
        // way.
        if (!destinations.insert(f.folder + "/" + f.name).second) return kPkgInvalid;
        info.files.push_back(std::move(f));
    }
    if (files.Failed()) return kPkgInvalid;
    // A key path names a file of its own component, or nothing.
    for (const PackageComponent& c : info.components) {
        if (c.keyPath.empty()) continue;
        const bool own = std::any_of(info.files.begin(), info.files.end(), [&c](const PackageFile& f) {
            return f.key == c.keyPath && f.component == c.key;
        });
        if (!own) return kPkgInvalid;
    }
    // A folder on one file's way must not be another file's name.
    for (const PackageFile& f : info.files)
        for (std::string folder = f.folder; !folder.empty();) {
            // Walks up from the file's folder. For "a/b" it looks for "a/b" and then "/a" among
            // the destinations, so a package with a file "a" in the target and another file below
            // folder "a" is refused here and not halfway through the moves.
            const size_t slash = folder.rfind('/');
            const std::string parent = slash == std::string::npos ? std::string() : folder.substr(0, slash);
            if (destinations.count(parent + "/" + folder.substr(slash == std::string::npos ? 0 : slash + 1)))
                return kPkgInvalid;
            folder = parent;
        }
    return kPkgSuccess;
}

// The file's bytes, inflated and checked against size and hash.
bool ReadFileBytes(const CPkgDatabase& db, const PackageFile& file, std::vector<uint8_t>& bytes)
{
    CPkgView view;
    if (!view.Prepare(db, "SELECT `Data` FROM `File` WHERE `File`=?") || !view.Bind(1, file.key) || !view.Step())
        return false;
    size_t size = 0;
    const void* data = view.ColumnBlob(0, size);
    if (!data && size != 0) return false;
    static const uint8_t kEmpty = 0;
    // An empty column may come back as a null pointer, and zlib gets a valid address in its place.
    // With no input the stream never ends, so this still fails: even a file of size 0 needs its
    // zlib stream.
    if (!Inflate(data ? data : &kEmpty, size, file.size, bytes)) return false;
    std::array<uint8_t, kHashSize> hash{};
    // An unkeyed BLAKE2b digest of the inflated bytes. Pkg_InstallProduct calls sodium_init before
    // any path leads here.
    crypto_generichash(hash.data(), hash.size(), bytes.data(), bytes.size(), nullptr, 0);
    return hash == file.hash;
}

// ---- folders without links ----

int OpenFolderAt(int at, const std::string& name) { return openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }

// Opens rel below root component by component, never through a link; missing folders are
// made (0755) when asked and their relative paths appended to created. -1 on failure.
int OpenChain(int rootFd, const std::string& rel, bool create, std::vector<std::string>* created)
{
    // Works on a duplicate so the loop can close every folder it leaves while the caller keeps
    // rootFd. The descriptor returned belongs to the caller, for an empty rel too.
    int fd = dup(rootFd);
    if (fd < 0 || rel.empty()) return fd;
    size_t start = 0;
    while (true) {
        const size_t slash = rel.find('/', start);
        const std::string part = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        int next = OpenFolderAt(fd, part);
        if (next < 0 && errno == ENOENT && create) {
            if (mkdirat(fd, part.c_str(), 0755) == 0) {
                // Records the path up to and including this part, parents before children. With
                // "a" present and rel "a/b/c", created gets "a/b" and then "a/b/c"; undoing walks
                // the list backwards. Entries stay in the list even if a later part fails.
                if (created) created->push_back(rel.substr(0, slash));
                next = OpenFolderAt(fd, part);
            }
        }
        close(fd);
        if (next < 0) return -1;
        fd = next;
        if (slash == std::string::npos) return fd;
        start = slash + 1;
    }
}

// Makes the absolute folder with its parents; false when it is not a folder.
bool MakeFolders(const std::string& path, std::vector<std::string>* created)
{
    // Opens the path from the file system root through OpenChain, so a link anywhere on the way
    // makes it fail. A trailing slash fails as well, since it leaves an empty last part. The paths
    // in created lack the leading slash.
    if (path.empty() || path[0] != '/') return false;
    int fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int chain = fd < 0 ? -1 : OpenChain(fd, path.substr(1), true, created);
    if (fd >= 0) close(fd);
    if (chain < 0) return false;
    close(chain);
    return true;
}

// ---- registry ----

bool OpenRegistry(const PkgScope& scope, CPkgDatabase& db)
{
    // Creates the folder, the database and the tables when they aren't there, so a first install
    // and a removal in an unused scope need no separate setup.
    if (!MakeFolders(scope.registryFolder, nullptr)) return false;
    // MakeFolders creates folders with 0755; this narrows the registry folder to its owner,
    // including one that existed before.
    chmod(scope.registryFolder.c_str(), 0700);
    if (!db.OpenWritable(scope.registryFolder + "/" + kRegistryName)) return false;
    return db.Exec("CREATE TABLE IF NOT EXISTS Product (ProductCode TEXT PRIMARY KEY, UpgradeCode TEXT NOT NULL, "
                   "ProductName TEXT, VersionString TEXT NOT NULL, InstallLocation TEXT NOT NULL, "
                   "LocalPackage TEXT NOT NULL);"
                   "CREATE TABLE IF NOT EXISTS InstalledComponent (ProductCode TEXT NOT NULL, ComponentId TEXT NOT "
                   "NULL, Path TEXT NOT NULL);"
                   "CREATE TABLE IF NOT EXISTS InstalledFile (ProductCode TEXT NOT NULL, Path TEXT NOT NULL, Size "
                   "INTEGER NOT NULL, Hash BLOB NOT NULL);");
}

// For the queries, which must not create a registry just by asking. Their callers treat a failed
// open like a product that isn't installed.
bool OpenRegistryReadOnly(const PkgScope& scope, CPkgDatabase& db)
{
    return db.OpenReadOnly(scope.registryFolder + "/" + kRegistryName);
}

// The exclusive lock of installs and removals; -1 when another holds it.
int TakeLock(const PkgScope& scope)
{
    // The lock file lives in the registry folder, which may not exist before the first install. A
    // failure here gives -1 too, so the caller reports it as busy.
    if (!MakeFolders(scope.registryFolder, nullptr)) return -1;
    const int fd = open((scope.registryFolder + "/" + kLockName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    // Doesn't wait: a second install or removal in the same scope fails at once. The lock lasts
    // until the returned descriptor is closed, or until the process ends. The lock file itself
    // stays, as its presence means nothing.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Writes to a temporary name next to the destination and renames it when complete, so a file under
// the final name is never half written. A failure leaves whatever stood at the destination
// unchanged.
bool CopyFile(const std::string& from, const std::string& to)
{
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const std::string temp = to + ".part";
    // A leftover from an interrupted copy would make the O_EXCL open below fail.
    unlink(temp.c_str());
    const int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = out >= 0;
    char buffer[1 << 16];
    while (ok) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n == 0) break;
        // A short write counts as a failure and is not continued. A read error gives a negative n,
        // which stops the test before write is reached.
        ok = n > 0 && write(out, buffer, size_t(n)) == n;
    }
    if (out >= 0) {
        // Flushed before the rename, so that the final name can't end up on disk ahead of the
        // contents.
        ok = ok && fsync(out) == 0;
        close(out);
    }
    close(in);
    ok = ok && rename(temp.c_str(), to.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}

// ---- install ----

struct Moved {
    PkgRoot root;
    std::string folder, name;
};

// One install, whose cleanup sits in the destructor: any return from Run before m_committed is set
// undoes the moved files and the folders made. It keeps references to the scope and the UiRun,
// which must both outlive it.
class CInstallRun {
public:
    CInstallRun(const PkgScope& scope, const std::string& target, const UiRun& ui)
        : m_scope(scope), m_target(target), m_ui(ui)
    {
        m_roots[size_t(PkgRoot::Target)].folder = target;
        m_roots[size_t(PkgRoot::Applications)].folder = scope.applicationsFolder;
    }
    ~CInstallRun()
    {
        // The order matters. RollBack needs the open roots, RemoveStaging has to empty the staging
        // folders before it can remove the parents they stand in, and the root descriptors are
        // closed last.
        if (!m_committed) RollBack();
        RemoveStaging();
        for (Root& root : m_roots)
            if (root.fd >= 0) close(root.fd);
    }

    // Works in two passes. The first writes all files to staging, where most failures show up with
    // nothing yet in the target; the second moves them into place by rename. Then come the package
    // copy and the registry record. Its answer is final, but the undoing happens when the object
    // is destroyed.
    uint32_t Run(const CPkgDatabase& package, const PackageInfo& info, const std::string& packagePath)
    {
        std::vector<PkgRoot> fileRoots;
        std::vector<std::string> below;
        for (const PackageFile& file : info.files) {
            PkgRoot root;
            std::string rest;
            SplitRoot(file.folder, root, rest);
            fileRoots.push_back(root);
            below.push_back(rest);
            m_roots[size_t(root)].used = true;
        }
        // The target is needed even if every file goes to the applications folder, because it is
        // recorded as the product's install location. The applications root is opened only when a
        // file uses it.
        m_roots[size_t(PkgRoot::Target)].used = true;
        for (Root& root : m_roots)
            if (root.used && !OpenRoot(root)) return kPkgFailed;

        // Each file counts twice, once when staged and once when moved: three files make six
        // steps. The package copy and the registry record aren't counted and can't be cancelled.
        const int64_t total = int64_t(info.files.size()) * 2;
        int64_t done = 0;
        auto report = [&]() { return m_ui.Progress(++done, total, true); };
        std::vector<uint8_t> bytes;
        std::string formatted;
        for (size_t i = 0; i < info.files.size(); ++i) {
            const PackageFile& file = info.files[i];
            // Reads and checks the bytes again, since the caller's earlier pass kept none of them.
            if (!ReadFileBytes(package, file, bytes)) return kPkgInvalid;
            if (file.formatted) {
                // Only the folder's text changes; a folder the entry cannot hold fails.
                if (!Pkg_FormatDesktopEntry(std::string(bytes.begin(), bytes.end()), m_target, formatted))
                    return kPkgFailed;
                bytes.assign(formatted.begin(), formatted.end());
            }
            // Noted before writing, so that a file left half written is removed too. The position
            // in m_staged equals i, from which RemoveStaging rebuilds the name.
            m_staged.push_back(fileRoots[i]);
            if (!WriteStaged(m_roots[size_t(fileRoots[i])], StagedName(i), file.mode, bytes)) return kPkgFailed;
            if (!report()) return kPkgCancelled;
        }
        for (size_t i = 0; i < info.files.size(); ++i) {
            const PackageFile& file = info.files[i];
            Root& root = m_roots[size_t(fileRoots[i])];
            // Folders made here are added to createdBelow, even when the chain fails partway, so
            // RollBack can take them away.
            const int folderFd = OpenChain(root.fd, below[i], true, &root.createdBelow);
            if (folderFd < 0) return kPkgFailed;
            // RENAME_NOREPLACE makes the move fail if the name is taken. A file of the user's is
            // thus neither overwritten now nor deleted by a later RollBack, since m_moved lists
            // successful moves alone.
            const bool moved = renameat2(root.stagingFd, StagedName(i).c_str(), folderFd, file.name.c_str(),
                                         RENAME_NOREPLACE) == 0;
            // Flushes the folder so that the new name reaches the disk as well; WriteStaged has
            // already flushed the contents.
            if (moved) fsync(folderFd);
            close(folderFd);
            if (!moved) return kPkgFailed;
            m_moved.push_back({fileRoots[i], below[i], file.name});
            if (!report()) return kPkgCancelled;
        }
        const std::string packages = m_scope.registryFolder + "/" + kPackagesFolder;
        if (!MakeFolders(packages, nullptr)) return kPkgFailed;
        m_cached = packages + "/" + info.productCode + ".msi";
        if (!CopyFile(packagePath, m_cached)) {
            // Cleared so that RollBack leaves this path alone; CopyFile has already removed its
            // temporary file.
            m_cached.clear();
            return kPkgFailed;
        }
        if (!Record(info)) return kPkgFailed;
        // The turning point: from here on the destructor keeps the files and folders and clears
        // away just the staging.
        m_committed = true;
        return kPkgSuccess;
    }

private:
    // One place files go to, with what must be undone there. createdAbove holds paths below "/"
    // and may include the root folder itself; createdBelow holds paths relative to fd. Both list
    // parents first.
    struct Root {
        std::string folder;
        bool used = false;
        int fd = -1;
        std::string staging;
        int stagingFd = -1;
        std::vector<std::string> createdAbove, createdBelow;
    };

    // Makes and opens the root, and its staging folder beside it (same file system, so
    // the files move in by rename).
    static bool OpenRoot(Root& root)
    {
        // Refuses an empty folder, a relative one and "/" itself, which has no parent to hold the
        // staging folder.
        if (root.folder.size() < 2 || root.folder[0] != '/') return false;
        if (!MakeFolders(root.folder, &root.createdAbove)) return false;
        root.fd = open(root.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (root.fd < 0) return false;
        const size_t slash = root.folder.rfind('/');
        // For "/opt/maker/app" the pattern is "/opt/maker/.velmor-staging-XXXXXX"; for "/opt" the
        // slash is at 0 and the staging folder goes directly below "/". mkdtemp replaces the X
        // characters in place and makes the folder with mode 0700.
        std::string staging = (slash == 0 ? std::string() : root.folder.substr(0, slash)) + "/.velmor-staging-XXXXXX";
        if (!mkdtemp(staging.data())) return false;
        // Set only once the folder exists, because RemoveStaging removes whatever folder is named
        // here.
        root.staging = staging;
        root.stagingFd = open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        return root.stagingFd >= 0;
    }

    // Staged files are named by their position in the package, "f0", "f1" and so on, so equal
    // names from different folders can't collide in the flat staging folder.
    static std::string StagedName(size_t i)
    {
        // Appended rather than "f" + number: GCC 12 at -O2 warns wrongly about the insert.
        std::string name("f");
        name += std::to_string(i);
        return name;
    }

    // Continues after partial writes until all bytes are out. An empty file skips the loop and is
    // still created.
    static bool WriteStaged(const Root& root, const std::string& name, uint32_t mode, const std::vector<uint8_t>& bytes)
    {
        const int fd = openat(root.stagingFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        size_t written = 0;
        bool ok = true;
        while (ok && written < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
            ok = n > 0;
            if (ok) written += size_t(n);
        }
        // The file is opened with 0600 and gets its real mode once complete; fchmod isn't subject
        // to the umask. The flush comes before the rename in Run, so the final name refers to
        // contents already on disk.
        ok = ok && fchmod(fd, mode) == 0 && fsync(fd) == 0;
        close(fd);
        return ok;
    }

    // The registry's path of an installed file: relative to the target, or below the
    // applications root's token.
    static std::string RegistryPath(const PackageFile& f) { return f.folder.empty() ? f.name : f.folder + "/" + f.name; }

    // The absolute folder for a package folder: "bin" with target "/opt/app" gives "/opt/app/bin",
    // and an empty folder gives the target itself.
    std::string InstalledPath(const std::string& packageFolder) const
    {
        PkgRoot root;
        std::string below;
        SplitRoot(packageFolder, root, below);
        const std::string& base = m_roots[size_t(root)].folder;
        return below.empty() ? base : base + "/" + below;
    }

    // Writes the product, its components and its files in one transaction, so the registry shows
    // the whole product or none of it. A product code already present fails the install.
    bool Record(const PackageInfo& info)
    {
        CPkgDatabase registry;
        // IMMEDIATE takes SQLite's write lock at the start, so the check for an existing product
        // and the inserts below see the same state.
        if (!OpenRegistry(m_scope, registry) || !registry.Exec("BEGIN IMMEDIATE")) return false;
        bool ok = true;
        {
            CPkgView exists;
            ok = exists.Prepare(registry, "SELECT 1 FROM Product WHERE ProductCode=?") && exists.Bind(1, info.productCode);
            // No row and no error: Step alone can't tell the two apart.
            ok = ok && !exists.Step() && !exists.Failed();
        }
        CPkgView product;
        ok = ok && product.Prepare(registry, "INSERT INTO Product VALUES (?, ?, ?, ?, ?, ?)") &&
             product.Bind(1, info.productCode) && product.Bind(2, info.upgradeCode) && product.Bind(3, info.productName) &&
             product.Bind(4, info.version) && product.Bind(5, m_target) && product.Bind(6, m_cached);
        ok = ok && !product.Step() && !product.Failed();
        CPkgView component;
        ok = ok && component.Prepare(registry, "INSERT INTO InstalledComponent VALUES (?, ?, ?)");
        for (const PackageComponent& c : info.components) {
            if (!ok) break;
            // The recorded path is the key file's when the component names one, else the
            // component's folder. An empty keyPath matches no file, since ReadPackage refuses
            // empty file keys.
            std::string path = InstalledPath(c.folder);
            for (const PackageFile& f : info.files)
                if (f.key == c.keyPath) path += "/" + f.name;
            // One prepared statement serves all rows and must be reset before new values are
            // bound.
            ok = component.Reset() && component.Bind(1, info.productCode) && component.Bind(2, c.id) &&
                 component.Bind(3, path) && !component.Step() && !component.Failed();
        }
        CPkgView file;
        ok = ok && file.Prepare(registry, "INSERT INTO InstalledFile VALUES (?, ?, ?, ?)");
        for (const PackageFile& f : info.files) {
            if (!ok) break;
            // The path is stored in package form, so removal can split off the applications token
            // again. Size and hash are the package's values.
            ok = file.Reset() && file.Bind(1, info.productCode) && file.Bind(2, RegistryPath(f)) &&
                 file.BindInt(3, f.size) && file.BindBlob(4, f.hash.data(), f.hash.size()) && !file.Step() &&
                 !file.Failed();
        }
        // The statements are closed before the transaction ends, so none is still open on it at
        // COMMIT or ROLLBACK.
        product.Close();
        component.Close();
        file.Close();
        if (ok && registry.Exec("COMMIT")) return true;
        registry.Exec("ROLLBACK");
        return false;
    }

    // Undoes the moves, newest first, then the folders made below the roots. Errors are passed
    // over so that one stubborn entry doesn't keep the others from being removed.
    void RollBack()
    {
        for (auto it = m_moved.rbegin(); it != m_moved.rend(); ++it) {
            const Root& root = m_roots[size_t(it->root)];
            const int folderFd = OpenChain(root.fd, it->folder, false, nullptr);
            if (folderFd < 0) continue;
            unlinkat(folderFd, it->name.c_str(), 0);
            close(folderFd);
        }
        for (Root& root : m_roots) {
            // Backwards puts children before parents: "a/b" goes before "a". AT_REMOVEDIR fails on
            // a folder that isn't empty, so one in which something else has appeared stays.
            if (root.fd >= 0)
                for (auto it = root.createdBelow.rbegin(); it != root.createdBelow.rend(); ++it)
                    unlinkat(root.fd, it->c_str(), AT_REMOVEDIR);
        }
        if (!m_cached.empty()) unlink(m_cached.c_str());
    }

    // Runs after success too. The staged files have been renamed away by then, so the unlink calls
    // find nothing and just the empty staging folders go.
    void RemoveStaging()
    {
        for (size_t i = 0; i < m_staged.size(); ++i) {
            const Root& root = m_roots[size_t(m_staged[i])];
            if (root.stagingFd >= 0) unlinkat(root.stagingFd, StagedName(i).c_str(), 0);
        }
        for (Root& root : m_roots) {
            if (root.stagingFd >= 0) close(root.stagingFd);
            root.stagingFd = -1;
            if (!root.staging.empty()) rmdir(root.staging.c_str());
        }
        // Folders made above a root go last, once its staging folder is gone.
        if (!m_committed)
            for (Root& root : m_roots)
                for (auto it = root.createdAbove.rbegin(); it != root.createdAbove.rend(); ++it)
                    rmdir(("/" + *it).c_str());
    }

    const PkgScope& m_scope;
    std::string m_target;
    const UiRun& m_ui;
    Root m_roots[kRootCount];
    // The root of each staged file; the index is also the number in its staged name.
    std::vector<PkgRoot> m_staged;
    std::vector<Moved> m_moved;
    // Path of the stored package copy, empty until it is about to be made; a non-empty value is
    // what RollBack deletes.
    std::string m_cached;
    bool m_committed = false;
};

// Declared ahead because Remove, which looks up the product and reports begin and end, calls it
// for the work in between.
uint32_t RemoveFiles(const PkgScope& scope, CPkgDatabase& registry, const std::string& productCode,
                     const std::string& location, const std::string& cached, const UiRun& ui);

// Finds the product before telling the user interface anything, so an unknown product shows no
// window. After Begin, End follows whatever the result. The caller must hold the lock.
uint32_t Remove(const PkgScope& scope, const std::string& productCode, const UiRun& ui)
{
    CPkgDatabase registry;
    if (!OpenRegistry(scope, registry)) return kPkgFailed;
    std::string location, cached, name;
    {
        // The inner block closes this query before RemoveFiles opens its transaction on the same
        // connection.
        CPkgView product;
        if (!product.Prepare(registry,
                             "SELECT InstallLocation, LocalPackage, ProductName FROM Product WHERE ProductCode=?") ||
            !product.Bind(1, productCode) || !product.Step())
            return kPkgUnknownProduct;
        location = product.ColumnText(0);
        cached = product.ColumnText(1);
        name = product.ColumnText(2);
    }
    ui.Begin(true, name);
    const uint32_t result = RemoveFiles(scope, registry, productCode, location, cached, ui);
    ui.End(result);
    return result;
}

uint32_t RemoveFiles(const PkgScope& scope, CPkgDatabase& registry, const std::string& productCode,
                     const std::string& location, const std::string& cached, const UiRun& ui)
{
    // All paths are read into memory first, so no query is open while files are deleted and the
    // records are changed.
    std::vector<std::string> files;
    {
        CPkgView view;
        if (!view.Prepare(registry, "SELECT Path FROM InstalledFile WHERE ProductCode=?") || !view.Bind(1, productCode))
            return kPkgFailed;
        while (view.Step()) files.push_back(view.ColumnText(0));
    }
    // The target, and the applications folder for the files recorded below its token.
    int rootFds[kRootCount] = {open(location.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), -1};
    if (!scope.applicationsFolder.empty() && scope.applicationsFolder[0] == '/')
        rootFds[size_t(PkgRoot::Applications)] =
            open(scope.applicationsFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    std::set<std::string> folders[kRootCount];
    int64_t done = 0;
    for (const std::string& path : files) {
        // Passed as not cancellable, and the answer is ignored: a removal runs to its end once
        // started.
        ui.Progress(++done, int64_t(files.size()), false);
        const size_t slash = path.rfind('/');
        PkgRoot root;
        std::string folder;
        SplitRoot(slash == std::string::npos ? std::string() : path.substr(0, slash), root, folder);
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        const int rootFd = rootFds[size_t(root)];
        // Paths from the registry are checked again with the rules for packages before they are
        // used. An entry that fails, or whose root couldn't be opened, is skipped and the removal
        // goes on.
        if (rootFd < 0 || !ValidFolder(folder) || !Pkg_IsValidName(name)) continue;
        // Collects the folder and all its parents: "a/b/c" adds "a/b/c", "a/b" and "a". The set
        // drops the repeats from files sharing a folder.
        for (std::string f = folder; !f.empty(); f = f.rfind('/') == std::string::npos ? "" : f.substr(0, f.rfind('/')))
            folders[size_t(root)].insert(f);
        const int folderFd = OpenChain(rootFd, folder, false, nullptr);
        if (folderFd < 0) continue;
        struct stat st {};
        // Only a regular file is deleted. If a link or a folder now stands under the name, it is
        // left where it is.
        if (fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            unlinkat(folderFd, name.c_str(), 0);
        close(folderFd);
    }
    for (size_t root = 0; root < kRootCount; ++root) {
        if (rootFds[root] < 0) continue;
        // Deepest first; a folder still holding something of the user's stays.
        std::vector<std::string> ordered(folders[root].begin(), folders[root].end());
        // The number of slashes is the depth: "a/b/c" has two and goes before "a/b" with one and
        // "a" with none, so parents are empty by the time their turn comes.
        std::sort(ordered.begin(), ordered.end(), [](const std::string& a, const std::string& b) {
            return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
        });
        for (const std::string& f : ordered) unlinkat(rootFds[root], f.c_str(), AT_REMOVEDIR);
        close(rootFds[root]);
    }
    // The applications folder is the desktop's: only the target goes.
    if (rootFds[size_t(PkgRoot::Target)] >= 0) rmdir(location.c_str());
    // The records go after the files. If this part fails the product stays registered, and the
    // removal can be run again, since files already gone are skipped.
    if (!registry.Exec("BEGIN IMMEDIATE")) return kPkgFailed;
    bool ok = true;
    // The Product row goes last, but all three deletions share a transaction, so a failure in one
    // brings back the others.
    for (const char* sql : {"DELETE FROM InstalledFile WHERE ProductCode=?", "DELETE FROM InstalledComponent WHERE ProductCode=?",
                            "DELETE FROM Product WHERE ProductCode=?"}) {
        CPkgView view;
        ok = ok && view.Prepare(registry, sql) && view.Bind(1, productCode) && !view.Step() && !view.Failed();
    }
    if (!ok || !registry.Exec("COMMIT")) {
        registry.Exec("ROLLBACK");
        return kPkgFailed;
    }
    // The path was read from the registry, so it is deleted only if it begins with this scope's
    // package folder. This waits for the commit: a product still on record keeps its package copy.
    if (!cached.empty() && cached.rfind(scope.registryFolder + "/" + kPackagesFolder + "/", 0) == 0) unlink(cached.c_str());
    return kPkgSuccess;
}

}  // namespace

// The rule for a single file or folder name, shared by package checks and removal. The limit of
// 255 counts bytes, as Linux file systems do. A zero byte is refused because c_str would cut the
// name there.
bool Pkg_IsValidName(const std::string& name)
{
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) return false;
    return ValidUtf8(name);
}

// Decides by the effective user: root gets system-wide folders below Folder_SystemRoot, anyone
// else folders below their own data folder. The two scopes have separate registries and locks, so
// neither lists the other's products.
PkgScope Pkg_DefaultScope()
{
    PkgScope scope;
    if (geteuid() == 0) {
        scope.registryFolder = Folder_SystemRoot() + "/var/lib/" + kMakerFolder + "/Installer";
        scope.defaultTarget = Folder_SystemRoot() + "/opt/" + kMakerFolder + "/" + kProductFolder;
        scope.applicationsFolder = Folder_SystemRoot() + "/usr/local/share/applications";
    } else {
        const std::string data = Folder_Get(FolderKind::Data);
        scope.registryFolder = data + "/" + kMakerFolder + "/Installer";
        scope.defaultTarget = data + "/" + kMakerFolder + "/" + kProductFolder + "/Program";
        scope.applicationsFolder = data + "/applications";
    }
    return scope;
}

// Replaces the token in the values of a desktop entry, with escapes that depend on the key.
// Returns false for a folder that isn't clean text or a token outside quotes in Exec; out may then
// hold part of the result and must not be used.
bool Pkg_FormatDesktopEntry(const std::string& entry, const std::string& folder, std::string& out)
{
    static const std::string kToken = "[TARGETDIR]";
    // Control characters are refused along with bad UTF-8, so a folder with a line break can't add
    // a line to the entry.
    if (!ValidUtf8(folder)) return false;
    // A string value reads "\\" as one backslash; inside a quoted Exec argument the
    // quote, backquote, dollar and backslash are escaped once more (before the string's
    // escape), and a percent sign is doubled so it is no field code.
    std::string asString, inExec;
    for (char c : folder) {
        asString += c == '\\' ? std::string("\\\\") : std::string(1, c);
        // For folder "/opt/a$b" the Exec form has two backslashes before the dollar: the string
        // rule reads them as one, and that one escapes the dollar inside the quotes. A backslash
        // in the folder becomes four, read as two, then one.
        if (c == '"' || c == '`' || c == '$') inExec += std::string("\\\\") + c;
        else if (c == '\\') inExec += "\\\\\\\\";
        else if (c == '%') inExec += "%%";
        else inExec += c;
    }
    out.clear();
    size_t start = 0;
    while (start < entry.size()) {
        size_t end = entry.find('\n', start);
        // The line keeps its newline, so copying it reproduces the entry exactly, including a last
        // line without one.
        end = end == std::string::npos ? entry.size() : end + 1;
        const std::string line = entry.substr(start, end - start);
        start = end;
        const size_t equals = line.find('=');
        std::string key = equals == std::string::npos ? std::string() : line.substr(0, equals);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        // Blank lines, comments, group headers and lines without an equals sign are copied as they
        // are, even if they contain the token.
        if (line.empty() || line[0] == '#' || line[0] == '[' || equals == std::string::npos) {
            out += line;
            continue;
        }
        out += line.substr(0, equals + 1);
        // Tracks whether the scan is inside a quoted argument. In "a\\"b" the doubled backslash
        // reads as one, which escapes the middle quote, so the argument ends at the last quote.
        bool quoted = false, escaped = false;
        for (size_t i = equals + 1; i < line.size();) {
            if (line.compare(i, kToken.size(), kToken) == 0) {
                // Outside quotes a space in the folder would split the argument in two, so the
                // entry is refused.
                if (key == "Exec" && !quoted) return false;
                out += key == "Exec" ? inExec : asString;
                i += kToken.size();
                escaped = false;
                continue;
            }
            // One character as the string reads it: "\\" is a backslash, "\s" and the
            // like are characters that never quote.
            char read = line[i];
            size_t length = 1;
            if (read == '\\' && i + 1 < line.size()) {
                // The 'x' stands for any character that has no meaning for quoting; the original
                // two bytes are what gets copied to out.
                read = line[i + 1] == '\\' ? '\\' : 'x';
                length = 2;
            }
            out.append(line, i, length);
            i += length;
            if (escaped) escaped = false;
            else if (read == '"') quoted = !quoted;
            else if (read == '\\' && quoted) escaped = true;
        }
    }
    return true;
}

// Replaces both settings at once and returns the previous level, so a caller can restore it; the
// previous sink isn't returned. An install already running keeps what it took at its start.
int32_t Pkg_SetInternalUI(int32_t level, PkgUiSink* sink)
{
    std::lock_guard<std::mutex> guard(Ui().lock);
    const int32_t previous = Ui().level;
    Ui().level = level;
    Ui().sink = sink;
    return previous;
}

// Meant to be called with index 0, 1, 2 and so on until kPkgNoMoreItems, which also covers a scope
// without a registry. The index is an offset into the current rows: removing a product between
// calls moves later ones down, so collect the codes before removing any.
uint32_t Pkg_EnumRelatedProducts(const PkgScope& scope, const std::string& upgradeCode, uint32_t index,
                                 std::string& productCode)
{
    CPkgDatabase registry;
    if (!OpenRegistryReadOnly(scope, registry)) return kPkgNoMoreItems;
    CPkgView view;
    if (!view.Prepare(registry, "SELECT ProductCode FROM Product WHERE UpgradeCode=? ORDER BY rowid LIMIT 1 OFFSET ?") ||
        !view.Bind(1, upgradeCode) || !view.BindInt(2, index) || !view.Step())
        return kPkgNoMoreItems;
    productCode = view.ColumnText(0);
    return kPkgSuccess;
}

uint32_t Pkg_GetProductInfo(const PkgScope& scope, const std::string& productCode, const std::string& property,
                            std::string& value)
{
    static const char* const kColumns[] = {"VersionString", "InstallLocation", "LocalPackage", "ProductName"};
    // A column name can't be bound as a parameter, so the property must equal one of these fixed
    // names, and the SQL is built from the list's text and not from the caller's.
    const char* const* column = std::find(std::begin(kColumns), std::end(kColumns), property);
    if (column == std::end(kColumns)) return kPkgUnknownProperty;
    CPkgDatabase registry;
    if (!OpenRegistryReadOnly(scope, registry)) return kPkgUnknownProduct;
    CPkgView view;
    const std::string sql = std::string("SELECT ") + *column + " FROM Product WHERE ProductCode=?";
    if (!view.Prepare(registry, sql.c_str()) || !view.Bind(1, productCode) || !view.Step()) return kPkgUnknownProduct;
    value = view.ColumnText(0);
    return kPkgSuccess;
}

// Returns the path recorded at install, the key file's or the folder's, without looking whether it
// still exists. Empty when the product or component isn't known.
std::string Pkg_GetComponentPath(const PkgScope& scope, const std::string& productCode, const std::string& componentId)
{
    CPkgDatabase registry;
    if (!OpenRegistryReadOnly(scope, registry)) return std::string();
    CPkgView view;
    if (!view.Prepare(registry, "SELECT Path FROM InstalledComponent WHERE ProductCode=? AND ComponentId=?") ||
        !view.Bind(1, productCode) || !view.Bind(2, componentId) || !view.Step())
        return std::string();
    return view.ColumnText(0);
}

// Reads one property straight from a package, installed or not, without the lock or the checks of
// ReadPackage. Unlike Property it tells a package that can't be opened from a property that isn't
// there.
uint32_t Pkg_GetPackageProperty(const std::string& packagePath, const std::string& name, std::string& value)
{
    CPkgDatabase db;
    if (!db.OpenReadOnly(packagePath)) return kPkgOpenFailed;
    CPkgView view;
    if (!view.Prepare(db, "SELECT `Value` FROM `Property` WHERE `Property`=?") || !view.Bind(1, name) || !view.Step())
        return kPkgUnknownProperty;
    value = view.ColumnText(0);
    return kPkgSuccess;
}

// Installs the package, or removes its product when REMOVE is exactly "ALL". From the lock to the
// end there is a single way out, so the lock is released in one place.
uint32_t Pkg_InstallProduct(const PkgScope& scope, const std::string& packagePath,
                            const std::map<std::string, std::string>& properties)
{
    // Must succeed before any hash is computed. It returns 1 when the library was already set up,
    // so only a negative value is a failure.
    if (sodium_init() < 0) return kPkgFailed;
    const UiRun ui = UiRun::Take();
    CPkgDatabase package;
    if (!package.OpenReadOnly(packagePath)) return kPkgOpenFailed;
    const int lock = TakeLock(scope);
    if (lock < 0) return kPkgBusy;
    uint32_t result;
    auto remove = properties.find("REMOVE");
    if (remove != properties.end() && remove->second == "ALL") {
        // A removal takes just the product code from the package; paths and names come from the
        // registry, so another package file with the same code works too.
        const std::string productCode = Property(package, "ProductCode");
        result = ValidGuid(productCode) ? Remove(scope, productCode, ui) : kPkgInvalid;
    } else {
        PackageInfo info;
        result = ReadPackage(package, info);
        // Remembered apart from result, which may change later, so that End is called exactly when
        // Begin was.
        const bool begun = result == kPkgSuccess;
        if (begun) ui.Begin(false, info.productName);
        // Every file's bytes are checked before anything is written.
        std::vector<uint8_t> bytes;
        for (size_t i = 0; result == kPkgSuccess && i < info.files.size(); ++i)
            if (!ReadFileBytes(package, info.files[i], bytes)) result = kPkgInvalid;
        if (result == kPkgSuccess) {
            // An empty TARGETDIR counts as not given. The folder must be absolute and longer than
            // "/".
            auto target = properties.find("TARGETDIR");
            const std::string folder = target != properties.end() && !target->second.empty() ? target->second
                                                                                              : scope.defaultTarget;
            if (folder.empty() || folder[0] != '/' || folder.size() < 2) result = kPkgFailed;
            else {
                // Drops one trailing slash, "/opt/app/" to "/opt/app", as MakeFolders refuses an
                // empty last part. The run is destroyed at the end of this block, so any rollback
                // is finished before End is reported and the lock released.
                CInstallRun run(scope, folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder, ui);
                result = run.Run(package, info, packagePath);
            }
        }
        if (begun) ui.End(result);
    }
    close(lock);
    return result;
}

}  // namespace velmor
