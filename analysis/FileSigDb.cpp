#include "analysis/FileSigDb.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <string>
#include <unordered_map>

#include "foundation/AppVersion.h"
#include "foundation/BinArchive.h"
#include "foundation/Crc.h"
#include "foundation/Exceptions.h"
#include "foundation/FileSys.h"
#include "foundation/TimeValues.h"
#include "platform/fs/fileio/OwnedFile.h"

namespace velmor {
namespace {

constexpr size_t kHeaderBytes = 16;
constexpr size_t kRecordBytes = 48;
// The smallest entry: a one-byte length form, the record and the CRC.
constexpr size_t kMinEntryBytes = 1 + kRecordBytes + 4;
// A larger file is not a signature cache of ours; it is started afresh.
constexpr int64_t kMaxFileBytes = int64_t(1) << 30;

struct Entry {
    MediaSig sig;
    uint64_t creationTime = 0;
    int64_t lastUsed = 0;
    bool verified = false;  // compared with the file system in this run
};

// Paths are looked up without copying them into a key.
struct PathHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view path) const { return std::hash<std::u16string_view>()(path); }
};

struct Db {
    // The map's lock; lookups of verified entries share it. The file has a lock of its
    // own, taken after the map's, so that lookups never wait for the disk.
    std::shared_mutex lock;
    std::mutex fileLock;
    std::unordered_map<std::u16string, Entry, PathHash, std::equal_to<>> map;
    int fd = -1;
    bool running = false;
    uint32_t entriesInFile = 0;  // entries written to the file, copies of one path included
    int64_t fileEnd = 0;
    // New entries encoded, waiting for the holder of the file's lock, in the order added.
    std::mutex waitingLock;
    std::vector<uint8_t> waiting;
    uint32_t waitingCount = 0;
};

using Exclusive = std::unique_lock<std::shared_mutex>;
using Shared = std::shared_lock<std::shared_mutex>;

Db& TheDb()
{
    static Db db;
    return db;
}

std::u16string_view Key(const CStr& path) { return std::u16string_view(path.GetString(), size_t(path.GetLength())); }

int64_t Now()
{
    int64_t now = 0;
    Time64_Now(now);
    return now;
}

void PutRecord(const FileSigEntry& entry, uint8_t* record)
{
    MediaSig_ToBytes(entry.sig, record);
    std::memcpy(record + 28, &entry.creationTime, 8);
    std::memset(record + 36, 0, 4);
    std::memcpy(record + 40, &entry.lastUsed, 8);
}

FileSigEntry ToFileEntry(const std::u16string& key, const Entry& e)
{
    FileSigEntry f;
    f.path = CStr(key.c_str(), int(key.size()));
    f.sig = e.sig;
    f.creationTime = e.creationTime;
    f.lastUsed = e.lastUsed;
    return f;
}

// Writes are best effort: the map stays right whatever the file does.
void WriteAt(Db& db, const void* bytes, size_t n, int64_t offset)
{
    if (db.fd >= 0) Fs_WriteAt(db.fd, bytes, n, offset);
}

void FileSig_WriteHeader(Db& db, uint32_t count)
{
    uint8_t header[kHeaderBytes];
    FileSig_EncodeHeader(count, header);
    WriteAt(db, header, sizeof header, 0);
}

// With the file's lock held: every waiting entry in one write, then the header once.
void WriteWaiting(Db& db)
{
    std::vector<uint8_t> batch;
    uint32_t count = 0;
    {
        std::lock_guard waitingLock(db.waitingLock);
        batch.swap(db.waiting);
        std::swap(count, db.waitingCount);
    }
    if (count == 0 || db.fd < 0) return;
    if (Fs_WriteAt(db.fd, batch.data(), batch.size(), db.fileEnd) != batch.size()) return;
    db.fileEnd += int64_t(batch.size());
    // The header counts every entry written, so that a later copy of a path is read
    // after the earlier one and wins.
    db.entriesInFile += count;
    FileSig_WriteHeader(db, db.entriesInFile);
}

// The file's lock, taken after the waiting entries went to the file.
struct FileLock {
    explicit FileLock(Db& db) : lock(db.fileLock) { WriteWaiting(db); }
    std::lock_guard<std::mutex> lock;
};

// Threads that add signatures at once do not queue for the disk one by one: the entry
// waits in a batch, and whoever holds the file's lock writes the whole batch. A
// holder looks again after letting go, so no entry is left waiting.
void FileSig_AppendEntry(Db& db, const FileSigEntry& entry)
{
    {
        std::lock_guard waitingLock(db.waitingLock);
        FileSig_EncodeEntry(entry, db.waiting);
        ++db.waitingCount;
    }
    for (;;) {
        if (!db.fileLock.try_lock()) return;  // its holder writes this entry too
        WriteWaiting(db);
        db.fileLock.unlock();
        std::lock_guard waitingLock(db.waitingLock);
        if (db.waitingCount == 0) return;
    }
}

void ClearLocked(Db& db)
{
    db.map.clear();
    db.entriesInFile = 0;
    db.fileEnd = kHeaderBytes;
    if (db.fd < 0) return;
    Fs_SetSize(db.fd, 0);
    FileSig_WriteHeader(db, 0);
}

void LoadLocked(Db& db)
{
    db.map.clear();
    const int64_t size = db.fd >= 0 ? Fs_GetSize(db.fd) : -1;
    std::vector<uint8_t> image;
    bool read = size >= int64_t(kHeaderBytes) && size <= kMaxFileBytes;
    if (read) {
        image.resize(size_t(size));
        read = Fs_ReadAt(db.fd, image.data(), image.size(), 0) == image.size();
    }
    std::vector<FileSigEntry> entries;
    if (!read || !FileSig_ParseImage(image.data(), image.size(), entries)) {
        ClearLocked(db);
        return;
    }
    uint32_t count = 0;
    std::memcpy(&count, image.data() + 8, 4);
    db.entriesInFile = count;
    db.fileEnd = size;
    db.map.reserve(entries.size() * 2);
    for (FileSigEntry& f : entries)
        db.map.insert_or_assign(std::u16string(Key(f.path)), Entry{f.sig, f.creationTime, f.lastUsed, false});
}

void SaveLocked(Db& db)
{
    if (db.map.size() > kSigFileMaxEntries) {
        // FileSig_CompareLastUsed: the oldest go first.
        std::vector<std::pair<int64_t, const std::u16string*>> byAge;
        byAge.reserve(db.map.size());
        for (const auto& [key, entry] : db.map) byAge.emplace_back(entry.lastUsed, &key);
        const size_t drop = db.map.size() - kSigFileMaxEntries;
        std::nth_element(byAge.begin(), byAge.begin() + ptrdiff_t(drop), byAge.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::u16string> dropped;
        dropped.reserve(drop);
        for (size_t i = 0; i < drop; ++i) dropped.push_back(*byAge[i].second);
        for (const std::u16string& key : dropped) db.map.erase(key);
    }
    if (db.fd < 0) return;
    std::vector<uint8_t> bytes(kHeaderBytes);
    FileSig_EncodeHeader(0, bytes.data());
    for (const auto& [key, entry] : db.map) FileSig_EncodeEntry(ToFileEntry(key, entry), bytes);
    Fs_SetSize(db.fd, 0);
    WriteAt(db, bytes.data(), bytes.size(), 0);
    db.fileEnd = int64_t(bytes.size());
    db.entriesInFile = uint32_t(db.map.size());
    FileSig_WriteHeader(db, db.entriesInFile);
}

MediaSig Lookup(const CStr& path, bool& readable, bool log)
{
    readable = true;
    Db& db = TheDb();
    const std::u16string_view key = Key(path);
    bool known = false;
    bool running = false;
    Entry old;
    {
        Shared lock(db.lock);
        running = db.running;
        if (running) {
            auto found = db.map.find(key);
            if (found != db.map.end()) {
                if (found->second.verified) return found->second.sig;
                known = true;
                old = found->second;
            }
        }
    }
    // The file is looked at without the lock, so that callers for different files
    // never wait for each other's disk.
    FileTime creation = 0, write = 0;
    int64_t size = 0;
    const bool haveTimes = running && File_GetTimesAndSize(path, creation, write, size);
    if (known) {
        if (!haveTimes) return old.sig;
        if (uint64_t(size) == old.sig.size && write == old.sig.time && creation == old.creationTime) {
            Exclusive lock(db.lock);
            auto found = db.map.find(key);
            if (found != db.map.end() && found->second.sig == old.sig) found->second.verified = true;
            return old.sig;
        }
    }
    bool ok = false;
    const MediaSig sig = MediaSig_Read(path, ok);
    if (!ok) {
        if (log) MediaSig_LogFailure(path);
        readable = false;
        return MediaSig{};
    }
    if (!sig.IsValid()) return MediaSig{};
    FileSigEntry added;
    {
        Exclusive lock(db.lock);
        if (!db.running) return sig;
        std::u16string owned(key);
        const Entry entry{sig, haveTimes ? creation : 0, Now(), true};
        db.map.insert_or_assign(owned, entry);
        added = ToFileEntry(owned, entry);
    }
    FileSig_AppendEntry(db, added);
    return sig;
}

void KillLocked(Db& db)
{
    if (!db.running) return;
    SaveLocked(db);
    db.map.clear();
    Fs_Close(db.fd);
    db.fd = -1;
    db.entriesInFile = 0;
    db.running = false;
}

}  // namespace

void FileSig_EncodeHeader(uint32_t count, uint8_t* out)
{
    const uint32_t words[3] = {kSigFileMagic, GetAppVersion(), count};
    std::memcpy(out, words, 12);
    const uint32_t crc = Crc32_Update(out, 12, 0xFFFFFFFF);
    std::memcpy(out + 12, &crc, 4);
}

void FileSig_EncodeEntry(const FileSigEntry& entry, std::vector<uint8_t>& out)
{
    const auto units = size_t(entry.path.GetLength());
    const uint8_t marker[3] = {0xFF, 0xFE, 0xFF};
    out.insert(out.end(), marker, marker + 3);
    if (units <= 254) {
        out.push_back(uint8_t(units));
    } else if (units < 0xFFFE) {
        const uint8_t form[3] = {0xFF, uint8_t(units), uint8_t(units >> 8)};
        out.insert(out.end(), form, form + 3);
    } else {
        const uint8_t form[7] = {0xFF, 0xFF, 0xFF, uint8_t(units), uint8_t(units >> 8), uint8_t(units >> 16),
                                 uint8_t(units >> 24)};
        out.insert(out.end(), form, form + 7);
    }
    const auto* text = reinterpret_cast<const uint8_t*>(entry.path.GetString());
    out.insert(out.end(), text, text + units * 2);
    uint8_t record[kRecordBytes + 4];
    PutRecord(entry, record);
    const uint32_t crc = Crc32_Update(record, kRecordBytes, Crc32_String(entry.path));
    std::memcpy(record + kRecordBytes, &crc, 4);
    out.insert(out.end(), record, record + sizeof record);
}

bool FileSig_ParseImage(const uint8_t* data, size_t size, std::vector<FileSigEntry>& entries)
{
    entries.clear();
    if (size < kHeaderBytes) return false;
    uint32_t words[4];
    std::memcpy(words, data, sizeof words);
    // The version that wrote the file is not checked.
    if (words[0] != kSigFileMagic || words[3] != Crc32_Update(data, 12, 0xFFFFFFFF)) return false;
    const uint32_t count = words[2];
    entries.reserve(std::min<size_t>(count, (size - kHeaderBytes) / kMinEntryBytes));
    CBinArchive archive;
    archive.OpenMemoryRead(data, size);
    try {
        uint8_t skip[kHeaderBytes];
        archive.ReadBytes(skip, sizeof skip);
        for (uint32_t i = 0; i < count; ++i) {
            FileSigEntry entry;
            archive.ReadString(entry.path);
            uint8_t record[kRecordBytes];
            archive.ReadBytes(record, sizeof record);
            const uint32_t crc = archive.ReadUInt();
            if (crc != Crc32_Update(record, kRecordBytes, Crc32_String(entry.path))) continue;
            entry.sig = MediaSig_FromBytes(record);
            std::memcpy(&entry.creationTime, record + 28, 8);
            std::memcpy(&entry.lastUsed, record + 40, 8);
            entries.push_back(std::move(entry));
        }
    } catch (const CExcptFile&) {
        entries.clear();
        return false;
    } catch (const std::bad_alloc&) {
        entries.clear();
        return false;
    }
    return true;
}

bool FileSig_Init(const CStr& folder)
{
    Db& db = TheDb();
    Exclusive lock(db.lock);
    FileLock fileLock(db);
    KillLocked(db);
    FsOpenRequest request;
    request.access = kFsAccessRead | kFsAccessWrite;
    request.share = 0;
    request.create = FsCreate::OpenAlways;
    const FsOpened opened = Fs_OpenOwned((folder.ToUtf8() + "/Mic.sig"), request);
    if (opened.status != FsStatus::Ok) return false;
    db.fd = opened.fd;
    db.running = true;
    LoadLocked(db);
    return true;
}

void FileSig_Kill()
{
    Db& db = TheDb();
    Exclusive lock(db.lock);
    FileLock fileLock(db);
    KillLocked(db);
}

bool FileSig_IsRunning()
{
    Db& db = TheDb();
    Shared lock(db.lock);
    return db.running;
}

MediaSig FileSig_Get(const CStr& path)
{
    bool readable = false;
    return Lookup(path, readable, true);
}

MediaSig FileSig_GetQuiet(const CStr& path, bool& readable) { return Lookup(path, readable, false); }

void FileSig_Load()
{
    Db& db = TheDb();
    Exclusive lock(db.lock);
    FileLock fileLock(db);
    if (db.running) LoadLocked(db);
}

void FileSig_Save()
{
    Db& db = TheDb();
    Exclusive lock(db.lock);
    FileLock fileLock(db);
    if (db.running) SaveLocked(db);
}

void FileSig_Clear()
{
    Db& db = TheDb();
    Exclusive lock(db.lock);
    FileLock fileLock(db);
    if (db.running) ClearLocked(db);
}

void FileSig_PruneByAge(int32_t hours)
{
    Db& db = TheDb();
    Exclusive lock(db.lock);
    const int64_t now = Now();
    std::erase_if(db.map, [&](const auto& item) { return (now - item.second.lastUsed) / 3600 >= hours; });
}

bool FileSig_Peek(const CStr& path, MediaSig& sig)
{
    Db& db = TheDb();
    Shared lock(db.lock);
    auto found = db.map.find(Key(path));
    if (found == db.map.end()) return false;
    sig = found->second.sig;
    return true;
}

bool FileSig_Remove(const CStr& path)
{
    Db& db = TheDb();
    Exclusive lock(db.lock);
    auto found = db.map.find(Key(path));
    if (found == db.map.end()) return false;
    db.map.erase(found);
    return true;
}

size_t FileSig_GetCount()
{
    Db& db = TheDb();
    Shared lock(db.lock);
    return db.map.size();
}

}  // namespace velmor
