// "FileSig Database": the per-user cache of media signatures by path, kept in
// "Mic.sig" so that a file seen before is identified by one attribute query instead of
// three reads. The file is held exclusively while the module runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/MediaSig.h"
#include "foundation/Str.h"

namespace velmor {

inline constexpr uint32_t kSigFileMagic = 0x589D4A31;
// Entries "Mic.sig" keeps at exit: the most recently used ones.
inline constexpr size_t kSigFileMaxEntries = 50000;

// Module init: opens (or creates) folder/"Mic.sig", held by this process alone, and
// loads it. False when it cannot be opened (another running instance holds it, no
// access, a symbolic link in its place); the run then has no cache.
bool FileSig_Init(const CStr& folder);
// Module kill: saves the cache, empties it and closes the file.
void FileSig_Kill();
bool FileSig_IsRunning();

// The signature of the file at path; all zero when the file cannot be read or is
// empty. A path known from this run or an earlier one costs one attribute query the
// first time in a run and nothing after that. Paths are keyed by their exact text.
// Without the module the signature is read from the file each time.
MediaSig FileSig_Get(const CStr& path);
// FileSig_Get without the log line for a file that cannot be read; readable tells that
// case from an empty file.
MediaSig FileSig_GetQuiet(const CStr& path, bool& readable);

// Reads the whole file into the map; a damaged entry is skipped alone, a damaged header
// or a short file empties the cache (FileSig_Clear).
void FileSig_Load();
// Keeps the kSigFileMaxEntries most recently used entries and rewrites the file.
void FileSig_Save();
// Empties the map and the file (a header with count 0).
void FileSig_Clear();
// Drops every entry not used for at least that many whole hours (from the file at the
// next save).
void FileSig_PruneByAge(int32_t hours);
// The signature held for path, as it was when last read, without looking at the file;
// false when the cache holds none (an edited file still shows its old signature here).
bool FileSig_Peek(const CStr& path, MediaSig& sig);
// Drops the path's entry; whether there was one.
bool FileSig_Remove(const CStr& path);
size_t FileSig_GetCount();

// One entry as "Mic.sig" stores it.
struct FileSigEntry {
    CStr path;
    MediaSig sig;
    uint64_t creationTime = 0;  // FILETIME
    int64_t lastUsed = 0;       // seconds since 1970
};

// The entries of a "Mic.sig" image in file order, entries whose CRC does not match
// left out. False (and no entries) when the header is not accepted or the entries run
// past the bytes given; every count and length is bounded by the bytes present.
bool FileSig_ParseImage(const uint8_t* data, size_t size, std::vector<FileSigEntry>& entries);
// The bytes of one entry: the path, the 48-byte record and its CRC.
void FileSig_EncodeEntry(const FileSigEntry& entry, std::vector<uint8_t>& out);
// The 16-byte header with that count.
void FileSig_EncodeHeader(uint32_t count, uint8_t* out);

}  // namespace velmor
