// The downloaded program update: a flat tar of the install controller and its package,
// trusted only through a detached signature by one of the maker's keys, and unpacked
// from the very descriptor that was verified.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmor {

// An Ed25519 public key of the maker.
struct UpdateKey {
    std::array<uint8_t, 32> bytes{};
};

inline constexpr size_t kUpdateSignatureBytes = 64;
inline constexpr size_t kUpdateBundleMaxEntries = 64;
// The entry the hand-over starts.
inline constexpr const char* kUpdateBundleController = "Kestrane";

enum class UpdateBundleResult { Ok, OpenFailed, ReadFailed, BadSignature, BadArchive, NoController, WriteFailed };

// A short English text of the result for logs and the dialog's failure line.
const char* UpdateBundle_ResultText(UpdateBundleResult result);

// The signed statement: "VelmorPC update", the version text and the bundle's lower-case
// hex SHA-256, each followed by a line feed.
std::string UpdateBundle_Statement(const std::string& versionText, const std::string& sha256Hex);

// Opens a bundle for reading without following a link; -1 unless it is a regular file.
// The caller closes the descriptor.
int UpdateBundle_Open(const std::string& path);

// The lower-case hex SHA-256 of the whole file behind fd, read from offset 0 (the file
// position is left alone); false on a read error.
bool UpdateBundle_HashHex(int fd, std::string* hexOut);

// Ok when one of the keys signed the statement of versionText and fd's bytes.
UpdateBundleResult UpdateBundle_Verify(int fd, const std::string& versionText,
                                       const std::vector<uint8_t>& signature,
                                       const std::vector<UpdateKey>& keys);

// Ok when fd holds a flat ustar archive the unpacker accepts: at most 64 regular files
// with plain names (no "/", not starting with "."), valid header checksums, every file
// inside the archive, one of them the controller. BadArchive or NoController else.
UpdateBundleResult UpdateBundle_CheckArchive(int fd);
// The same rules over bytes in memory.
UpdateBundleResult UpdateBundle_CheckArchiveBytes(const uint8_t* data, size_t size);

// Checks and unpacks fd into a new folder of mode 0700 inside updatesFolder; each file is
// created exclusively with its header's owner bits. Whatever it made is removed again on
// failure. folderOut receives the new folder on success.
UpdateBundleResult UpdateBundle_Unpack(int fd, const std::string& updatesFolder, std::string* folderOut);

// Opens path once, verifies, checks and unpacks from that one descriptor.
UpdateBundleResult UpdateBundle_VerifyAndUnpack(const std::string& path, const std::string& versionText,
                                                const std::vector<uint8_t>& signature,
                                                const std::vector<UpdateKey>& keys,
                                                const std::string& updatesFolder, std::string* folderOut);

// The maker's keys built into the program (the build setting VELMOR_UPDATE_PUBLIC_KEYS).
const std::vector<UpdateKey>& UpdateBundle_BuiltInKeys();

// Parses comma-separated 64-digit hex keys; false (keys empty) when any is malformed.
bool UpdateBundle_ParseKeys(const std::string& hexList, std::vector<UpdateKey>* keys);

}  // namespace velmor
