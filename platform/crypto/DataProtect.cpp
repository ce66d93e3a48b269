/*
 * Encrypts small pieces of data with libsodium's secretbox under a random key kept in one file per
 * user. Both entry points get the key through GetKey, which checks the folder and then the file;
 * only DataProtect_Protect lets it create them. The key stays in a KeyHolder for the length of the
 * call. Blobs can be opened only with the key that made them, so losing or replacing the file
 * makes earlier blobs unreadable.
 */
#include "platform/crypto/DataProtect.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/folders/Folders.h"

namespace velmor {
namespace {

using Key = std::array<uint8_t, crypto_secretbox_KEYBYTES>;

// Wipes the key however the caller leaves.
struct KeyHolder {
    Key key{};
    ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

bool MakeFolder(const std::string& path, mode_t mode)
{
    if (::mkdir(path.c_str(), mode) == 0) return true;
    // An existing name counts as success whatever it is; KeyFolderReady inspects the last folder
    // afterwards.
    return errno == EEXIST;
}

// The key folder, made user-only when missing; false unless it is a real folder of
// this user with mode 0700.
bool KeyFolderReady(bool create)
{
    std::string root = Folder_Get(FolderKind::Data);
    std::string folder = DataProtect_KeyFolder();
    if (create) {
        std::string maker = root + "/" + kMakerFolder;
        std::string product = maker + "/" + kProductFolder;
        // mkdir makes one level at a time, so parents come first.
        if (!MakeFolder(root, 0700) || !MakeFolder(maker, 0700) || !MakeFolder(product, 0700) ||
            !MakeFolder(folder, 0700))
            return false;
    }
    struct stat st {};
    // lstat does not follow a link in the last component, so a link to a folder fails the S_ISDIR
    // test.
    if (::lstat(folder.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
}

size_t ReadAll(int fd, uint8_t* out, size_t n)
{
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::read(fd, out + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        // End of file and errors both end the loop; the caller detects them by a count below n.
        if (r <= 0) break;
        done += static_cast<size_t>(r);
    }
    return done;
}

bool WriteAll(int fd, const uint8_t* in, size_t n)
{
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::write(fd, in + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

// Reads the key; false when the file is missing or not exactly what a key file must be.
bool ReadKey(Key& key, bool& missing)
{
    missing = false;
    // O_NOFOLLOW refuses a link, and O_NONBLOCK keeps the open from hanging on a FIFO. The checks
    // below use the open descriptor, so they describe the very file that is read.
    int fd = ::open(DataProtect_KeyPath().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Only an absent file counts as missing. One that exists but is refused must not be
        // replaced, since older blobs may depend on it.
        missing = errno == ENOENT;
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
              (st.st_mode & 07777) == 0600 && st.st_size == static_cast<off_t>(key.size()) &&
              ReadAll(fd, key.data(), key.size()) == key.size();
    ::close(fd);
    if (!ok) sodium_memzero(key.data(), key.size());
    return ok;
}

bool CreateKey(Key& key)
{
    std::string path = DataProtect_KeyPath();
    // O_EXCL fails when the name exists, so a key made by another process is never overwritten.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    crypto_secretbox_keygen(key.data());
    // The umask may have narrowed the mode; make it exactly what the reader demands.
    bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, key.data(), key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // A partly written file has to go: ReadKey would refuse its size, yet its presence would block
    // every later creation.
    if (!ok) {
        ::unlink(path.c_str());
        sodium_memzero(key.data(), key.size());
    }
    return ok;
}

bool GetKey(Key& key, bool create)
{
    // Returns 1 when the library is already set up, so calling it each time is fine.
    if (sodium_init() < 0) return false;
    if (!KeyFolderReady(create)) return false;
    bool missing = false;
    if (ReadKey(key, missing)) return true;
    if (!missing || !create) return false;
    if (CreateKey(key)) return true;
    // Another process may have made it between our look and our create.
    return ReadKey(key, missing);
}

}  // namespace

std::string DataProtect_KeyFolder()
{
    return Folder_Get(FolderKind::Data) + "/" + kMakerFolder + "/" + kProductFolder + "/Protect";
}

std::string DataProtect_KeyPath() { return DataProtect_KeyFolder() + "/user.key"; }

bool DataProtect_Protect(const uint8_t* data, size_t size, std::vector<uint8_t>& blob)
{
    blob.clear();
    if (!data && size) return false;
    KeyHolder holder;
    if (!GetKey(holder.key, true)) return false;
    // The nonce takes 24 bytes and the tag 16, so 10 bytes of data make a blob of 50.
    blob.resize(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + size);
    // A fresh nonce for each call, since one must not be reused under the same key. It is stored
    // in clear for decryption.
    randombytes_buf(blob.data(), crypto_secretbox_NONCEBYTES);
    // Stands in for data, which may be null when size is 0.
    static const uint8_t kEmpty = 0;
    if (crypto_secretbox_easy(blob.data() + crypto_secretbox_NONCEBYTES, size ? data : &kEmpty, size,
                              blob.data(), holder.key.data()) != 0) {
        blob.clear();
        return false;
    }
    return true;
}

bool DataProtect_Unprotect(const uint8_t* blob, size_t size, std::vector<uint8_t>& data)
{
    data.clear();
    // Keeps the subtraction below from wrapping. A blob of exactly 40 bytes is valid and holds
    // empty data.
    if (!blob || size < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return false;
    KeyHolder holder;
    if (!GetKey(holder.key, false)) return false;
    size_t clearSize = size - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES;
    data.resize(clearSize);
    static uint8_t sink = 0;
    // The tag is verified before anything is decrypted; a mismatch gives a nonzero result.
    if (crypto_secretbox_open_easy(clearSize ? data.data() : &sink, blob + crypto_secretbox_NONCEBYTES,
                                   size - crypto_secretbox_NONCEBYTES, blob, holder.key.data()) != 0) {
        data.clear();
        return false;
    }
    return true;
}

}  // namespace velmor
