/*
 * Verifies a signed tar bundle and unpacks it into a new folder. Control runs from an opened
 * descriptor to a SHA-256 over the whole file, an Ed25519 check of a statement built from version
 * and digest, the archive rules, and last a pass that writes the files while hashing the bytes
 * again. Reads use pread with explicit offsets, so these steps share one descriptor without
 * depending on its file position. The tar rules read through a small source interface and so apply
 * equally to a file and to memory. Destructors close descriptors and remove a half-made folder,
 * which is why the error paths simply return.
 */
#include "web/bundle/UpdateBundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <set>

#include "platform/crypto/Sha256.h"
#include "platform/crypto/Signature.h"

#ifndef VELMOR_UPDATE_PUBLIC_KEYS
#define VELMOR_UPDATE_PUBLIC_KEYS ""
#endif

namespace velmor {

namespace {

constexpr size_t kBlock = 512;
constexpr size_t kCopyChunk = size_t(1) << 20;

// Where a bundle's bytes come from: a descriptor read with pread, or memory (fuzzing).
class CBundleSource {
public:
    virtual ~CBundleSource() = default;
    virtual uint64_t Size() const = 0;
    // Exactly n bytes at off; false on an error or when the source ends first.
    virtual bool ReadAt(uint64_t off, uint8_t* buf, size_t n) const = 0;
};

// Borrows the descriptor: the caller keeps it open and closes it. The size is fixed at
// construction, so a file that shrinks later shows up as a failed ReadAt.
class CFdSource final : public CBundleSource {
public:
    CFdSource(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
    uint64_t Size() const override { return m_size; }
    bool ReadAt(uint64_t off, uint8_t* buf, size_t n) const override
    {
        size_t done = 0;
        while (done < n) {
            // off_t is signed, so an offset above LLONG_MAX would turn negative in the cast below.
            if (off + done > uint64_t(LLONG_MAX)) return false;
            ssize_t r = pread(m_fd, buf + done, std::min<size_t>(n - done, SSIZE_MAX), off_t(off + done));
            if (r < 0 && errno == EINTR) continue;
            // Zero means the end of the file came before n bytes were read, which the interface
            // counts as failure.
            if (r <= 0) return false;
            done += size_t(r);
        }
        return true;
    }

private:
    int m_fd;
    uint64_t m_size;
};

// Borrows the bytes, which must outlive the source.
class CMemorySource final : public CBundleSource {
public:
    CMemorySource(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint64_t Size() const override { return m_size; }
    bool ReadAt(uint64_t off, uint8_t* buf, size_t n) const override
    {
        // Compared by subtraction because off + n could wrap. With 1000 bytes, off 900 and n 200,
        // 200 > 100 refuses the read; the first test keeps m_size - off from going below zero.
        if (off > m_size || n > m_size - off) return false;
        // An empty source may have a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (n) std::memcpy(buf, m_data + off, n);
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
};

// One accepted file of the archive. mode holds the owner bits alone, and dataOffset counts from
// the start of the bundle, not from the entry's header.
struct TarEntry {
    std::string name;
    uint32_t mode = 0;
    uint64_t size = 0;
    uint64_t dataOffset = 0;
};

// A ustar numeric field: optional leading spaces, octal digits, then only NULs or
// spaces. The base-256 form and anything else are refused.
bool ParseOctal(const uint8_t* field, size_t width, uint64_t* value)
{
    size_t i = 0;
    while (i < width && field[i] == ' ') ++i;
    uint64_t v = 0;
    size_t digits = 0;
    for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i, ++digits) {
        // A value above this limit would lose its top bits in the shift by three.
        if (v > (UINT64_MAX >> 3)) return false;
        // Each digit adds three bits: "644" goes 6, 52, 420, which is octal 0644.
        v = (v << 3) | uint64_t(field[i] - '0');
    }
    // A blank field is an error rather than zero.
    if (!digits) return false;
    for (; i < width; ++i)
        if (field[i] != 0 && field[i] != ' ') return false;
    *value = v;
    return true;
}

bool IsZeroBlock(const uint8_t* block)
{
    return std::all_of(block, block + kBlock, [](uint8_t b) { return b == 0; });
}

// Adds up the 512 header bytes as unsigned values and compares the sum with the one stored at
// bytes 148 to 155.
bool ChecksumMatches(const uint8_t* h)
{
    uint64_t stored = 0;
    if (!ParseOctal(h + 148, 8, &stored)) return false;
    uint64_t sum = 0;
    // The checksum field counts as eight spaces, since its own digits were not known when the sum
    // was taken.
    for (size_t i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? uint8_t(' ') : h[i];
    return sum == stored;
}

// Refusing a leading dot also rules out "." and "..", and refusing "/" keeps a name from leading
// out of the unpack folder.
bool IsPlainName(const std::string& name)
{
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos;
}

// Reads the headers of a flat ustar archive. Every entry must be a regular file with a
// plain, unique name whose bytes lie inside the source; the archive ends with two zero
// blocks and nothing but zeros after them.
UpdateBundleResult ReadArchive(const CBundleSource& src, std::vector<TarEntry>* entries)
{
    entries->clear();
    const uint64_t size = src.Size();
    std::set<std::string> names;
    uint8_t h[kBlock];
    uint64_t off = 0;
    for (;;) {
        // off never passes size here, because an entry is accepted only if its padded data fits,
        // so the subtraction cannot wrap.
        if (size - off < kBlock) return UpdateBundleResult::BadArchive;  // no end marker
        if (!src.ReadAt(off, h, kBlock)) return UpdateBundleResult::ReadFailed;
        // Must come before the checksum test: a zero block has no octal digits and would be
        // refused as a bad header.
        if (IsZeroBlock(h)) break;
        // Tested after the end marker, so an archive of exactly kUpdateBundleMaxEntries files
        // still passes and one more header fails.
        if (entries->size() == kUpdateBundleMaxEntries) return UpdateBundleResult::BadArchive;
        if (!ChecksumMatches(h)) return UpdateBundleResult::BadArchive;
        // Compares the magic with its NUL and the two version digits. The literal is split because
        // "\000" would be read as a single octal escape.
        if (std::memcmp(h + 257, "ustar\0" "00", 8) != 0) return UpdateBundleResult::BadArchive;
        // '0' and NUL both mark a regular file; links, folders and devices carry other type flags
        // and are refused.
        if (h[156] != '0' && h[156] != 0) return UpdateBundleResult::BadArchive;
        if (h[345] != 0) return UpdateBundleResult::BadArchive;  // a prefix is a folder
        TarEntry entry;
        // A name that fills all 100 bytes has no terminating NUL, hence strnlen.
        entry.name.assign(reinterpret_cast<const char*>(h), strnlen(reinterpret_cast<const char*>(h), 100));
        if (!IsPlainName(entry.name) || !names.insert(entry.name).second) return UpdateBundleResult::BadArchive;
        uint64_t mode = 0;
        if (!ParseOctal(h + 100, 8, &mode) || !ParseOctal(h + 124, 12, &entry.size))
            return UpdateBundleResult::BadArchive;
        // Group, other and set-id bits are dropped: 0755 becomes 0700 and 0644 becomes 0600.
        entry.mode = uint32_t(mode & 0700);
        entry.dataOffset = off + kBlock;
        // Data is padded to whole blocks: 1000 bytes leave a remainder of 488, so 24 are added to
        // make 1024. The outer modulo keeps a multiple of 512 from gaining an extra block. Twelve
        // octal digits hold at most 36 bits, so the sum cannot overflow.
        const uint64_t padded = entry.size + (kBlock - entry.size % kBlock) % kBlock;
        if (entry.dataOffset > size || padded > size - entry.dataOffset) return UpdateBundleResult::BadArchive;
        // With a first entry of 1000 bytes, data starts at 512 and the next header is at 512 +
        // 1024 = 1536.
        off = entry.dataOffset + padded;
        entries->push_back(std::move(entry));
    }
    // The second zero block, then only zeros (the writer's record padding).
    if (size - off < 2 * kBlock) return UpdateBundleResult::BadArchive;
    // Skips the zero block already seen; the second one is checked by the loop like the padding
    // after it. The last piece may be shorter than a block.
    for (off += kBlock; off < size;) {
        const size_t n = size_t(std::min<uint64_t>(kBlock, size - off));
        if (!src.ReadAt(off, h, n)) return UpdateBundleResult::ReadFailed;
        if (!std::all_of(h, h + n, [](uint8_t b) { return b == 0; })) return UpdateBundleResult::BadArchive;
        off += n;
    }
    // Looked for only after the whole structure passed, so NoController means an otherwise valid
    // archive.
    for (const TarEntry& e : *entries)
        if (e.name == kUpdateBundleController) return UpdateBundleResult::Ok;
    return UpdateBundleResult::NoController;
}

// Takes the size from the descriptor, not from a path, and refuses anything but a regular file.
bool FileSize(int fd, uint64_t* size)
{
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return false;
    *size = uint64_t(st.st_size);
    return true;
}

// Hashes the whole file behind fd from offset 0 to its end.
bool HashFd(int fd, Sha256Digest* digest)
{
    std::vector<uint8_t> buf(kCopyChunk);
    CSha256 sha;
    for (off_t off = 0;;) {
        ssize_t r = pread(fd, buf.data(), buf.size(), off);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        // The end is where pread returns zero, not a size asked for earlier, so a file that grew
        // is hashed with its new bytes.
        if (r == 0) break;
        sha.Update(buf.data(), size_t(r));
        off += r;
    }
    *digest = sha.Final();
    return true;
}

// Writes the high half of each byte first, so 0xA7 gives "a7". The digits must stay lower case,
// because the text becomes part of the signed statement.
std::string ToHex(const Sha256Digest& digest)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(digest.size() * 2);
    for (uint8_t b : digest) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

// Rebuilds the signed statement from the digest and tries the keys in turn; one match is enough.
// An empty key list falls through to BadSignature.
UpdateBundleResult VerifyDigest(const Sha256Digest& digest, const std::string& versionText,
                                const std::vector<uint8_t>& signature, const std::vector<UpdateKey>& keys)
{
    if (signature.size() != kUpdateSignatureBytes) return UpdateBundleResult::BadSignature;
    const std::string statement = UpdateBundle_Statement(versionText, ToHex(digest));
    const auto* message = reinterpret_cast<const uint8_t*>(statement.data());
    for (const UpdateKey& key : keys)
        if (Signature_VerifyEd25519(key.bytes, message, statement.size(), signature.data(), signature.size()))
            return UpdateBundleResult::Ok;
    return UpdateBundleResult::BadSignature;
}

// write may take fewer bytes than offered, so the loop goes on from where it stopped. A return of
// zero counts as failure, which keeps it from spinning.
bool WriteAll(int fd, const uint8_t* data, size_t n)
{
    while (n) {
        ssize_t w = write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= size_t(w);
    }
    return true;
}

// The folder the unpacker makes, with the files it created in it; removes them all
// unless kept.
class CUnpackFolder {
public:
    ~CUnpackFolder()
    {
        if (m_dirFd >= 0) {
            if (!m_keep) {
                // Names are removed relative to the open folder, so this must happen before
                // m_dirFd is closed. The folder itself goes last, since rmdir removes only an
                // empty one.
                for (const std::string& name : m_created) unlinkat(m_dirFd, name.c_str(), 0);
            }
            close(m_dirFd);
        }
        if (!m_keep && !m_path.empty()) rmdir(m_path.c_str());
    }

    bool Make(const std::string& parent)
    {
        std::string tmpl = parent;
        if (tmpl.empty()) return false;
        if (tmpl.back() != '/') tmpl += '/';
        tmpl += "update-XXXXXX";
        // mkdtemp replaces the six X characters in place, so tmpl then holds the real name.
        if (!mkdtemp(tmpl.data())) return false;  // mode 0700
        // Stored before the open, so the destructor removes the folder even when opening it fails.
        m_path = tmpl;
        m_dirFd = open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        return m_dirFd >= 0;
    }

    // A new file of the folder, made exclusively; -1 when anything holds the name.
    int Create(const std::string& name, uint32_t mode)
    {
        int fd = openat(m_dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            // Recorded before fchmod, so a file whose mode could not be set is still removed.
            m_created.push_back(name);
            // The process umask must not take away the owner bits the bundle gives.
            if (fchmod(fd, mode) != 0) {
                close(fd);
                return -1;
            }
        }
        return fd;
    }

    const std::string& Path() const { return m_path; }
    void Keep() { m_keep = true; }

private:
    std::string m_path;
    int m_dirFd = -1;
    std::vector<std::string> m_created;
    bool m_keep = false;
};

// Owns one descriptor and closes it at the end of its scope. Copying is deleted because two owners
// would close the same number twice. A negative value means there is nothing to close.
class CFdCloser {
public:
    explicit CFdCloser(int fd) : m_fd(fd) {}
    ~CFdCloser()
    {
        if (m_fd >= 0) close(m_fd);
    }
    CFdCloser(const CFdCloser&) = delete;
    CFdCloser& operator=(const CFdCloser&) = delete;
    int Get() const { return m_fd; }
    // Closes now; false when the close reports a write error.
    bool Close()
    {
        int fd = m_fd;
        // Cleared before the close, so the destructor cannot close the number again, whatever
        // close returns.
        m_fd = -1;
        return fd < 0 || close(fd) == 0;
    }

private:
    int m_fd;
};

// Unpacks in one pass over the whole file from offset 0, so that the bytes written are
// exactly the bytes hashed; with expected set, a different digest refuses the bundle.
UpdateBundleResult UnpackFd(int fd, const std::string& updatesFolder, const Sha256Digest* expected,
                            std::string* folderOut)
{
    uint64_t size = 0;
    if (!FileSize(fd, &size)) return UpdateBundleResult::ReadFailed;
    CFdSource src(fd, size);
    std::vector<TarEntry> entries;
    UpdateBundleResult result = ReadArchive(src, &entries);
    if (result != UpdateBundleResult::Ok) return result;

    // Declared before out: destructors run in reverse order, so an early return closes the current
    // file before the folder deletes it.
    CUnpackFolder folder;
    if (!folder.Make(updatesFolder)) return UpdateBundleResult::WriteFailed;

    std::vector<uint8_t> buf(kCopyChunk);
    CSha256 sha;
    size_t next = 0;  // first entry whose data is not fully written
    std::unique_ptr<CFdCloser> out;
    uint64_t off = 0;
    for (;;) {
        ssize_t r = pread(fd, buf.data(), buf.size(), off_t(off));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return UpdateBundleResult::ReadFailed;
        if (r == 0) break;
        const uint64_t end = off + uint64_t(r);
        sha.Update(buf.data(), size_t(r));
        // Entries' data ranges are ascending and disjoint: route the chunk's share to each.
        while (next < entries.size()) {
            const TarEntry& e = entries[next];
            if (!out) {
                out = std::make_unique<CFdCloser>(folder.Create(e.name, e.mode));
                if (out->Get() < 0) return UpdateBundleResult::WriteFailed;
            }
            // Clips the entry's data to this chunk. An entry of 1500000 bytes at offset 512 ends
            // at 1500512. A first chunk of 1048576 bytes gives it 1048064, and the next one the
            // remaining 451936. Headers and padding lie between the ranges and are hashed but not
            // written.
            const uint64_t from = std::max(off, e.dataOffset);
            const uint64_t to = std::min(end, e.dataOffset + e.size);
            // from is not below to when the data is empty or starts after this chunk. An empty
            // entry is still created and closed as an empty file.
            if (from < to && !WriteAll(out->Get(), buf.data() + (from - off), size_t(to - from)))
                return UpdateBundleResult::WriteFailed;
            if (e.dataOffset + e.size > end) break;  // continues in the next chunk
            // The result matters because a write error can surface as late as the close.
            if (!out->Close()) return UpdateBundleResult::WriteFailed;
            out.reset();
            ++next;
        }
        off = end;
    }
    if (next < entries.size()) return UpdateBundleResult::ReadFailed;  // the file shrank
    // The loop read on to the end of the file, so the digest also covers the end marker and
    // padding. This must come before Keep, so that a mismatch deletes the written files.
    if (expected && sha.Final() != *expected) return UpdateBundleResult::BadSignature;
    folder.Keep();
    if (folderOut) *folderOut = folder.Path();
    return UpdateBundleResult::Ok;
}

// Leaves v untouched when c is not a hex digit.
bool HexNibble(char c, uint8_t* v)
{
    if (c >= '0' && c <= '9') *v = uint8_t(c - '0');
    else if (c >= 'a' && c <= 'f') *v = uint8_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') *v = uint8_t(c - 'A' + 10);
    else return false;
    return true;
}

}  // namespace

const char* UpdateBundle_ResultText(UpdateBundleResult result)
{
    switch (result) {
    case UpdateBundleResult::Ok: return "The update is verified.";
    case UpdateBundleResult::OpenFailed: return "The downloaded update could not be opened.";
    case UpdateBundleResult::ReadFailed: return "The downloaded update could not be read.";
    case UpdateBundleResult::BadSignature: return "The downloaded update is not signed by the maker of VelmorPC.";
    case UpdateBundleResult::BadArchive: return "The downloaded update is damaged or holds unexpected files.";
    case UpdateBundleResult::NoController: return "The downloaded update holds no installer.";
    case UpdateBundleResult::WriteFailed: return "The downloaded update could not be unpacked.";
    }
    return "";
}

// The version is signed along with the digest, so a signature made for one version does not pass
// when the same bytes are offered as another.
std::string UpdateBundle_Statement(const std::string& versionText, const std::string& sha256Hex)
{
    return "VelmorPC update\n" + versionText + "\n" + sha256Hex + "\n";
}

int UpdateBundle_Open(const std::string& path)
{
    // Non-blocking so that a FIFO planted under the name cannot hold the open.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st{};
    // Checked on the descriptor, so the answer is about the file that was opened, even if the name
    // now points elsewhere.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    // The flag was needed only for the open; later reads run in the ordinary blocking mode.
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool UpdateBundle_HashHex(int fd, std::string* hexOut)
{
    Sha256Digest digest{};
    if (fd < 0 || !HashFd(fd, &digest)) return false;
    if (hexOut) *hexOut = ToHex(digest);
    return true;
}

UpdateBundleResult UpdateBundle_Verify(int fd, const std::string& versionText,
                                       const std::vector<uint8_t>& signature,
                                       const std::vector<UpdateKey>& keys)
{
    if (fd < 0) return UpdateBundleResult::OpenFailed;
    // Settled before hashing, so a bundle that cannot pass costs no read of the whole file.
    if (signature.size() != kUpdateSignatureBytes || keys.empty()) return UpdateBundleResult::BadSignature;
    Sha256Digest digest{};
    if (!HashFd(fd, &digest)) return UpdateBundleResult::ReadFailed;
    return VerifyDigest(digest, versionText, signature, keys);
}

// Runs the unpacker's own rules and throws the entry list away. It writes nothing and says nothing
// about the signature.
UpdateBundleResult UpdateBundle_CheckArchive(int fd)
{
    uint64_t size = 0;
    if (fd < 0) return UpdateBundleResult::OpenFailed;
    if (!FileSize(fd, &size)) return UpdateBundleResult::ReadFailed;
    std::vector<TarEntry> entries;
    return ReadArchive(CFdSource(fd, size), &entries);
}

UpdateBundleResult UpdateBundle_CheckArchiveBytes(const uint8_t* data, size_t size)
{
    // Null with size zero goes on to ReadArchive, which answers BadArchive because no end marker
    // fits.
    if (!data && size) return UpdateBundleResult::ReadFailed;
    std::vector<TarEntry> entries;
    return ReadArchive(CMemorySource(data, size), &entries);
}

// Passes no expected digest, so the archive rules alone decide. UpdateBundle_VerifyAndUnpack is
// the call that also demands a signature.
UpdateBundleResult UpdateBundle_Unpack(int fd, const std::string& updatesFolder, std::string* folderOut)
{
    if (fd < 0) return UpdateBundleResult::OpenFailed;
    return UnpackFd(fd, updatesFolder, nullptr, folderOut);
}

UpdateBundleResult UpdateBundle_VerifyAndUnpack(const std::string& path, const std::string& versionText,
                                                const std::vector<uint8_t>& signature,
                                                const std::vector<UpdateKey>& keys,
                                                const std::string& updatesFolder, std::string* folderOut)
{
    CFdCloser fd(UpdateBundle_Open(path));
    if (fd.Get() < 0) return UpdateBundleResult::OpenFailed;
    if (signature.size() != kUpdateSignatureBytes || keys.empty()) return UpdateBundleResult::BadSignature;
    Sha256Digest digest{};
    if (!HashFd(fd.Get(), &digest)) return UpdateBundleResult::ReadFailed;
    // The signature is settled before ReadArchive parses any header, so unsigned bytes do not
    // reach the tar rules.
    UpdateBundleResult result = VerifyDigest(digest, versionText, signature, keys);
    if (result != UpdateBundleResult::Ok) return result;
    // The unpack hashes what it writes again: bytes changed after the check never stay.
    return UnpackFd(fd.Get(), updatesFolder, &digest, folderOut);
}

bool UpdateBundle_ParseKeys(const std::string& hexList, std::vector<UpdateKey>* keys)
{
    keys->clear();
    size_t pos = 0;
    // The comparison includes the end, so a trailing comma yields one more, empty item and fails
    // the list. Without one, the last pass sets pos to size + 1 and the loop stops.
    while (pos <= hexList.size()) {
        size_t comma = hexList.find(',', pos);
        if (comma == std::string::npos) comma = hexList.size();
        std::string item = hexList.substr(pos, comma - pos);
        const size_t first = item.find_first_not_of(" \t");
        const size_t last = item.find_last_not_of(" \t");
        item = first == std::string::npos ? std::string() : item.substr(first, last - first + 1);
        UpdateKey key;
        // One bad item clears the keys already parsed, so a caller never works with part of a
        // list.
        if (item.size() != key.bytes.size() * 2) {
            keys->clear();
            return false;
        }
        for (size_t i = 0; i < key.bytes.size(); ++i) {
            uint8_t hi = 0, lo = 0;
            if (!HexNibble(item[2 * i], &hi) || !HexNibble(item[2 * i + 1], &lo)) {
                keys->clear();
                return false;
            }
            // The first digit is the high half: "a7" gives 10 << 4 | 7 = 167.
            key.bytes[i] = uint8_t(hi << 4 | lo);
        }
        keys->push_back(key);
        pos = comma + 1;
    }
    return true;
}

const std::vector<UpdateKey>& UpdateBundle_BuiltInKeys()
{
    // A malformed setting leaves no key, so nothing verifies rather than something wrong.
    static const std::vector<UpdateKey> keys = [] {
        std::vector<UpdateKey> parsed;
        UpdateBundle_ParseKeys(VELMOR_UPDATE_PUBLIC_KEYS, &parsed);
        return parsed;
    }();
    return keys;
}

}  // namespace velmor
