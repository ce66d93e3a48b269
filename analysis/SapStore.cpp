/*
 * Keeps up to four kinds of binary record per media signature in four data files, with a map file
 * that says where each record lies. One process-wide store holds the open files and an in-memory
 * copy of the map. The public functions take its lock and pass it to the "Locked" helpers, which
 * expect the lock to be held already. Writes go straight to the data file and then to the map
 * entry, while cleared or outgrown records leave gaps until compaction copies the live ones
 * together. Sap_Init must succeed before records can be read or written, and Sap_Kill compacts and
 * closes.
 */
#include "analysis/SapStore.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "analysis/FileSigDb.h"
#include "analysis/StoreProgress.h"
#include "foundation/AppVersion.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Crc.h"
#include "foundation/CritSection.h"
#include "foundation/DirEnum.h"
#include "foundation/Exceptions.h"
#include "foundation/TimeValues.h"
#include "media/MediaRecords.h"
#include "media/MemMgr.h"
#include "media/XBuffer.h"
#include "platform/fs/fileio/OwnedFile.h"

namespace velmor {
namespace {

// Four 32-bit words: magic, version, entry count and the CRC of the first three.
constexpr int64_t kHeaderBytes = 16;
constexpr size_t kCopyBlock = size_t(1) << 20;

// The in-memory form of one map entry. A slot with size 0 means that the media has no record of
// that type.
struct Entry {
    SapSlot slots[kSapTypes];
    int64_t lastUsed = 0;
    // Must match the entry's real place in the file, because WriteMapEntry computes its write
    // position from it.
    int64_t slotIndex = 0;  // position in "Sap.map"
    int32_t pins = 0;       // in memory only
};

// All members are guarded by the lock. The descriptors are open exactly while running is true,
// apart from a data file that could not be opened again after compaction, which stays at -1.
struct Store {
    CCritSection lock;
    std::unordered_map<MediaSig, Entry, MediaSigHash> map;
    bool running = false;
    std::string folder;
    int mapFd = -1;
    // Each element needs its own -1: an element left out of the list would start as 0, which is a
    // valid descriptor.
    int dataFd[kSapTypes] = {-1, -1, -1, -1};
    uint32_t headerCount = 0;  // entry slots the map file's header announces
};

// A function-local static is built on first use, and the language makes that first use
// thread-safe.
Store& TheStore()
{
    static Store store;
    return store;
}

// Whole seconds, as Sap_ListStale relies on when it divides by 3600.
int64_t Now()
{
    int64_t now = 0;
    Time64_Now(now);
    return now;
}

// File names count from 1 and types from 0: type 0 is "Sap1.data" and type 3 is "Sap4.data".
std::string DataPath(const std::string& folder, int32_t type) { return folder + "/Sap" + std::to_string(type + 1) + ".data"; }
std::string MapPath(const std::string& folder) { return folder + "/Sap.map"; }

bool ValidType(int32_t type) { return type >= 0 && type < kSapTypes; }

// Asks for exclusive use (no sharing) and for the file to be created when absent, so a new folder
// starts with empty files that LoadLocked then initialises.
FsOpened OpenOwned(const std::string& path)
{
    FsOpenRequest request;
    request.access = kFsAccessRead | kFsAccessWrite;
    request.share = 0;
    request.create = FsCreate::OpenAlways;
    return Fs_OpenOwned(path, request);
}

// Covers the first 100 bytes of an entry: 28 of signature, 64 of slots (4 x 16) and 8 of last-used
// time. Each run is seeded with the result of the one before, so writer and parser must both use
// this function to agree.
uint32_t EntryCrc(const uint8_t* bytes)
{
    uint32_t crc = Crc32_Update(bytes, 28, 0xFFFFFFFF);
    crc = Crc32_Update(bytes + 28, 64, crc);
    return Crc32_Update(bytes + 92, 8, crc);
}

void WriteHeader(Store& s, uint32_t count)
{
    uint8_t header[kHeaderBytes];
    Sap_EncodeHeader(count, GetAppVersion(), header);
    Fs_WriteAt(s.mapFd, header, sizeof header, 0);
    s.headerCount = count;
}

// Rewrites one entry in place at 16 + slotIndex * kSapEntryBytes. The header is not touched, so a
// caller that adds an entry beyond the announced count must also call WriteHeader.
bool WriteMapEntry(Store& s, const MediaSig& sig, const Entry& entry)
{
    SapMapEntry e;
    e.sig = sig;
    std::copy(std::begin(entry.slots), std::end(entry.slots), e.slots);
    e.lastUsed = entry.lastUsed;
    uint8_t bytes[kSapEntryBytes];
    Sap_EncodeEntry(e, bytes);
    return Fs_WriteAt(s.mapFd, bytes, sizeof bytes, kHeaderBytes + int64_t(kSapEntryBytes) * entry.slotIndex) ==
           sizeof bytes;
}

void CloseFiles(Store& s)
{
    Fs_Close(s.mapFd);
    s.mapFd = -1;
    for (int& fd : s.dataFd) {
        Fs_Close(fd);
        fd = -1;
    }
}

// Empties memory, map and data files together, since a map entry without its data, or the reverse,
// is of no use. Pins are held in the entries and vanish with them.
void ClearLocked(Store& s)
{
    s.map.clear();
    Fs_SetSize(s.mapFd, 0);
    for (int fd : s.dataFd) Fs_SetSize(fd, 0);
    WriteHeader(s, 0);
}

// Rebuilds the in-memory map from the map file, dropping whatever was held only in memory, such as
// pins and last-used times not yet written.
void LoadLocked(Store& s)
{
    s.map.clear();
    const int64_t size = Fs_GetSize(s.mapFd);
    std::vector<uint8_t> image(size_t(std::max<int64_t>(size, 0)));
    std::vector<SapMapEntry> entries;
    // A newly created map file has size 0 and also ends here, which gives it its first header. A
    // map with a bad header costs the data files their contents too, as nothing else tells where
    // the records are.
    if (size < kHeaderBytes || Fs_ReadAt(s.mapFd, image.data(), image.size(), 0) != image.size() ||
        !Sap_ParseMap(image.data(), image.size(), entries)) {
        ClearLocked(s);
        return;
    }
    // The count is kept as the file announces it, which may be more than the entries that could be
    // read.
    std::memcpy(&s.headerCount, image.data() + 8, 4);
    int64_t dataLength[kSapTypes];
    for (int32_t t = 0; t < kSapTypes; ++t) dataLength[t] = std::max<int64_t>(Fs_GetSize(s.dataFd[t]), 0);
    s.map.reserve(entries.size() * 2);
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry entry;
        entry.lastUsed = entries[i].lastUsed;
        entry.slotIndex = int64_t(i);
        for (int32_t t = 0; t < kSapTypes; ++t) {
            // The offset is tested before the subtraction, so the unsigned difference cannot wrap.
            // With a file of 1000 bytes, offset 900 and size 200, only 100 bytes remain and the
            // slot is left empty.
            const SapSlot& slot = entries[i].slots[t];
            // A record that does not lie inside its data file reads as absent.
            const bool inside = slot.size > 0 && slot.offset <= uint64_t(dataLength[t]) &&
                                uint64_t(slot.size) <= uint64_t(dataLength[t]) - slot.offset;
            if (inside) entry.slots[t] = slot;
        }
        // When a signature occurs twice, the later entry in the file wins.
        s.map.insert_or_assign(entries[i].sig, entry);
    }
}

// Stores one record and its map entry, and succeeds only if both were written in full. A length of
// 0 is valid and removes the record of that type, while still creating the entry if the media had
// none.
bool WriteRecordLocked(Store& s, int32_t type, const MediaSig& sig, const void* data, int32_t length)
{
    if (!s.running || !ValidType(type) || length < 0 || (length > 0 && !data)) return false;
    auto found = s.map.find(sig);
    bool added = false;
    if (found == s.map.end()) {
        Entry entry;
        const int64_t mapLength = Fs_GetSize(s.mapFd);
        // A new entry goes after the last whole slot by file length, not by map size, so slots
        // that the last load skipped are not reused. A file holding the header and three and a
        // half entries gives index 3, overwriting the partial one.
        entry.slotIndex = mapLength > kHeaderBytes ? (mapLength - kHeaderBytes) / int64_t(kSapEntryBytes) : 0;
        found = s.map.emplace(sig, entry).first;
        added = true;
    }
    Entry& entry = found->second;
    SapSlot& slot = entry.slots[type];
    size_t written = 0;
    if (length > 0) {
        // In place when the old record is at least as long, else at the end.
        int64_t offset = slot.size >= length ? int64_t(slot.offset) : Fs_GetSize(s.dataFd[type]);
        if (offset >= 0) written = Fs_WriteAt(s.dataFd[type], data, size_t(length), offset);
        slot.offset = uint64_t(std::max<int64_t>(offset, 0));
    }
    slot.size = int32_t(written);
    const bool whole = written == size_t(length);
    // A record not written whole is dropped, and the map says so too: its old bytes
    // may have been overwritten in part.
    if (!whole) slot = SapSlot{};
    entry.lastUsed = Now();
    const bool entryWritten = WriteMapEntry(s, sig, entry);
    if (entryWritten && (added || uint64_t(entry.slotIndex) >= s.headerCount)) {
        // The header announces every slot of the file, so that entries written after
        // slots the last load could not read are still found.
        WriteHeader(s, uint32_t(std::max<int64_t>(s.headerCount, entry.slotIndex + 1)));
    }
    return whole && entryWritten;
}

// Copies size bytes between two files; false when anything fell short.
bool CopyRange(int from, uint64_t fromOffset, int to, uint64_t toOffset, uint64_t size, std::vector<uint8_t>& block)
{
    while (size > 0) {
        const size_t n = size_t(std::min<uint64_t>(size, block.size()));
        if (Fs_ReadAt(from, block.data(), n, int64_t(fromOffset)) != n) return false;
        if (Fs_WriteAt(to, block.data(), n, int64_t(toOffset)) != n) return false;
        fromOffset += n;
        toOffset += n;
        size -= n;
    }
    return true;
}

// Writes the whole map from memory and gives the entries new consecutive slots, which closes the
// gaps left by erased ones. It also saves the last-used times that reads changed only in memory.
void RewriteMap(Store& s)
{
    std::vector<uint8_t> bytes(size_t(kHeaderBytes) + s.map.size() * kSapEntryBytes);
    Sap_EncodeHeader(uint32_t(s.map.size()), GetAppVersion(), bytes.data());
    int64_t index = 0;
    for (auto& [sig, entry] : s.map) {
        entry.slotIndex = index;
        SapMapEntry e;
        e.sig = sig;
        std::copy(std::begin(entry.slots), std::end(entry.slots), e.slots);
        e.lastUsed = entry.lastUsed;
        Sap_EncodeEntry(e, bytes.data() + kHeaderBytes + size_t(index) * kSapEntryBytes);
        ++index;
    }
    Fs_SetSize(s.mapFd, 0);
    Fs_WriteAt(s.mapFd, bytes.data(), bytes.size(), 0);
    s.headerCount = uint32_t(s.map.size());
}

// Works in stages: drop entries, copy the live records into new files, empty the map, swap the
// files and rewrite the map. The slots keep their old offsets until the swap of their own file has
// succeeded, so a type whose copy fails simply goes on with its old file.
void CompactLocked(Store& s)
{
    std::unique_ptr<CStoreProgressDlg> dialog = StoreProgress_Open(CStr(u"Compacting data files"));

    // Erasing must be finished before slot pointers are collected below. From then on nothing is
    // added to or removed from the map, so those pointers stay valid.
    std::erase_if(s.map, [](const auto& item) {
        return std::all_of(std::begin(item.second.slots), std::end(item.second.slots),
                           [](const SapSlot& slot) { return slot.size <= 0; });
    });
    if (s.map.size() > kSapMaxEntries) {
        // Sap_CompareLastUsed: the oldest go first.
        std::vector<std::pair<int64_t, MediaSig>> byAge;
        byAge.reserve(s.map.size());
        for (const auto& [sig, entry] : s.map) byAge.emplace_back(entry.lastUsed, sig);
        const size_t drop = s.map.size() - kSapMaxEntries;
        // Partial ordering is enough: with 5 entries too many, the first 5 places hold the 5
        // oldest, in no particular order.
        std::nth_element(byAge.begin(), byAge.begin() + ptrdiff_t(drop), byAge.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t i = 0; i < drop; ++i) s.map.erase(byAge[i].second);
    }
    // Bytes still referred to, per type; the rest of each data file is gaps.
    uint64_t live[kSapTypes] = {};
    for (const auto& [sig, entry] : s.map)
        for (int32_t t = 0; t < kSapTypes; ++t) live[t] += uint64_t(std::max(entry.slots[t].size, 0));

    // Each data file worth compacting is copied into its "~" file first, its records
    // in file order, the output gathered into large writes.
    struct Copy {
        int fd = -1;
        std::string path;
        std::vector<std::pair<SapSlot*, uint64_t>> moves;  // slot, new offset
        bool ok = true;
    };
    Copy copies[kSapTypes];
    size_t records = 0;
    for (int32_t t = 0; t < kSapTypes; ++t) {
        const int64_t length = Fs_GetSize(s.dataFd[t]);
        if (live[t] == 0) {
            // No slot refers to this file any more, so it can be emptied without a copy.
            Fs_SetSize(s.dataFd[t], 0);
        } else if (length > 0 && uint64_t(length) * 2 > live[t] * 3) {
            Copy& c = copies[t];
            c.path = DataPath(s.folder, t) + "~";
            Fs_Remove(c.path);  // left by a run that stopped half-way; a link goes, not its target
            const FsOpened made = Fs_CreateNew(c.path);
            // Without a new file the type is left out of this compaction, and its slots and old
            // file stay as they are.
            if (made.status != FsStatus::Ok) continue;
            c.fd = made.fd;
            for (auto& [sig, entry] : s.map)
                if (entry.slots[t].size > 0) c.moves.emplace_back(&entry.slots[t], 0);
            records += c.moves.size();
        }
    }
    if (dialog) dialog->SetRange(0, int32_t(std::min<size_t>(records, INT32_MAX)));
    std::vector<uint8_t> block;
    int32_t step = 0;
    for (int32_t t = 0; t < kSapTypes; ++t) {
        Copy& c = copies[t];
        if (c.fd < 0) continue;
        if (block.empty()) block.resize(kCopyBlock);
        // Reading in file order keeps the access to the old file sequential.
        std::sort(c.moves.begin(), c.moves.end(), [](const auto& a, const auto& b) { return a.first->offset < b.first->offset; });
        // The value end is the next record's offset in the new file, flushed is how much has been
        // written there, and held is what waits in the block. Between records end equals flushed +
        // held.
        uint64_t end = 0, flushed = 0;
        size_t held = 0;
        auto flush = [&] {
            c.ok = c.ok && Fs_WriteAt(c.fd, block.data(), held, int64_t(flushed)) == held;
            flushed += held;
            held = 0;
        };
        for (auto& [slot, offset] : c.moves) {
            if (!c.ok) break;
            const size_t size = size_t(slot->size);
            // With a block of 1048576 bytes and two records of 600000, the second does not fit:
            // the first is written out, flushed becomes 600000, and the second is read to the
            // start of the block with new offset 600000.
            if (held + size > block.size()) flush();
            // A record larger than the block has always caused the flush above, so held is 0 here.
            // The block is therefore free for CopyRange, and flushed is the right output position.
            if (size > block.size()) {
                c.ok = c.ok && CopyRange(s.dataFd[t], slot->offset, c.fd, flushed, size, block);
                flushed += size;
            } else {
                c.ok = c.ok && Fs_ReadAt(s.dataFd[t], block.data() + held, size, int64_t(slot->offset)) == size;
                held += size;
            }
            // Noted in the move list only; the slot itself changes after the file has been
            // replaced.
            offset = end;
            end += size;
            if (dialog) dialog->SetPos(float(++step));
        }
        // Writes the last, partly filled block.
        flush();
    }
    if (records > 0) {
        // The old map must not meet the new data files: it is emptied before the first
        // data file is replaced, and written anew after the last.
        Fs_SetSize(s.mapFd, 0);
        WriteHeader(s, 0);
    }
    for (int32_t t = 0; t < kSapTypes; ++t) {
        Copy& c = copies[t];
        if (c.fd < 0) continue;
        // The copy is synced before it takes the old file's name, so that the name does not come
        // to stand for data not yet on disk.
        bool replaced = c.ok && Fs_Sync(c.fd);
        Fs_Close(c.fd);
        const std::string path = DataPath(s.folder, t);
        replaced = replaced && Fs_Replace(c.path, path);
        if (!replaced) {
            Fs_Remove(c.path);
            continue;
        }
        // The open descriptor still refers to the replaced file, so the path has to be opened
        // again before the new offsets are used.
        Fs_Close(s.dataFd[t]);
        const FsOpened reopened = OpenOwned(path);
        s.dataFd[t] = reopened.status == FsStatus::Ok ? reopened.fd : -1;
        // Without its file again the type's records are gone.
        for (auto& [slot, offset] : c.moves) *slot = s.dataFd[t] >= 0 ? SapSlot{slot->size, offset} : SapSlot{};
    }
    // Needed even when no file was copied, because entries may have been dropped above and the
    // slots must be renumbered.
    RewriteMap(s);
}

// Adapts the path-based media record interface to the signature-based store. The object is static
// because Sap_Init hands out its address. The signature is obtained before the store's lock is
// taken, and an invalid one reads as no record and fails a write.
const MediaRecordStore& RecordStore()
{
    static const MediaRecordStore store = {
        [](const CStr& path, int32_t type) -> CXBuffer* {
            const MediaSig sig = FileSig_Get(path);
            return sig.IsValid() ? Sap_ReadRecord(type, sig) : nullptr;
        },
        [](const CStr& path, int32_t type, const void* data, int32_t length) {
            const MediaSig sig = FileSig_Get(path);
            return sig.IsValid() && Sap_WriteRecord(type, sig, data, length);
        },
    };
    return store;
}

}  // namespace

void Sap_EncodeHeader(uint32_t count, uint32_t version, uint8_t* out)
{
    const uint32_t words[3] = {kSapMagic, version, count};
    std::memcpy(out, words, 12);
    const uint32_t crc = Crc32_Update(out, 12, 0xFFFFFFFF);
    std::memcpy(out + 12, &crc, 4);
}

// Entry layout: signature at 0, slot t at 28 + 16 * t, last-used time at 92, CRC at 100. Slot 2
// thus starts at 60, with its size at 60 and its offset at 68.
void Sap_EncodeEntry(const SapMapEntry& entry, uint8_t* out)
{
    MediaSig_ToBytes(entry.sig, out);
    for (int32_t t = 0; t < kSapTypes; ++t) {
        uint8_t* slot = out + 28 + 16 * t;
        // Written as zero rather than left out, because the CRC covers these bytes as well.
        const int32_t reserved = 0;
        std::memcpy(slot, &entry.slots[t].size, 4);
        std::memcpy(slot + 4, &reserved, 4);
        std::memcpy(slot + 8, &entry.slots[t].offset, 8);
    }
    std::memcpy(out + 92, &entry.lastUsed, 8);
    const uint32_t crc = EntryCrc(out);
    std::memcpy(out + 100, &crc, 4);
}

// Returns false only for a header that is short, damaged or too old. Damaged entries merely
// shorten the result.
bool Sap_ParseMap(const uint8_t* data, size_t size, std::vector<SapMapEntry>& entries)
{
    entries.clear();
    if (size < size_t(kHeaderBytes)) return false;
    uint32_t words[4];
    std::memcpy(words, data, sizeof words);
    if (words[0] != kSapMagic || words[3] != Crc32_Update(data, 12, 0xFFFFFFFF) || words[1] < kSapOldestVersion)
        return false;
    const size_t present = (size - size_t(kHeaderBytes)) / kSapEntryBytes;
    // The announced count is limited to what the data can hold: a header that says 10 over four
    // whole entries gives 4, so the loop never reads past the end.
    const size_t count = std::min<size_t>(words[2], present);
    entries.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* bytes = data + kHeaderBytes + i * kSapEntryBytes;
        uint32_t crc;
        std::memcpy(&crc, bytes + 100, 4);
        // Stopping here, rather than skipping the entry, keeps an entry's index in the result
        // equal to its slot in the file; LoadLocked takes its slotIndex from that.
        if (crc != EntryCrc(bytes)) break;
        SapMapEntry entry;
        entry.sig = MediaSig_FromBytes(bytes);
        for (int32_t t = 0; t < kSapTypes; ++t) {
            std::memcpy(&entry.slots[t].size, bytes + 28 + 16 * t, 4);
            std::memcpy(&entry.slots[t].offset, bytes + 36 + 16 * t, 8);
            // A negative size would turn into a huge value when converted to unsigned, so the slot
            // becomes empty.
            if (entry.slots[t].size < 0) entry.slots[t] = SapSlot{};
        }
        std::memcpy(&entry.lastUsed, bytes + 92, 8);
        entries.push_back(entry);
    }
    return true;
}

// Opens the files, loads the map and only then installs the record store, so media code meets a
// store that is ready. On failure the files opened so far are closed and the store stays stopped.
bool Sap_Init(const CStr& sapFolder, const CStr& vmcFolder)
{
    Store& s = TheStore();
    {
        CCritLock lock(s.lock);
        // Sap_Kill takes the same lock again, so the lock must be one that its holder can
        // re-enter.
        if (s.running) Sap_Kill();
        s.folder = sapFolder.ToUtf8();
        for (int32_t t = 0; t < kSapTypes; ++t) {
            const FsOpened opened = OpenOwned(DataPath(s.folder, t));
            if (opened.status != FsStatus::Ok) {
                CloseFiles(s);
                return false;
            }
            s.dataFd[t] = opened.fd;
        }
        const FsOpened opened = OpenOwned(MapPath(s.folder));
        if (opened.status != FsStatus::Ok) {
            CloseFiles(s);
            return false;
        }
        s.mapFd = opened.fd;
        s.running = true;
        LoadLocked(s);
    }
    // Runs after the lock is released: it uses none of the store's state and may show a dialog for
    // some time.
    Sap_UpgradeConfigFiles(vmcFolder);
    MediaRecord_SetStore(&RecordStore());
    return true;
}

// The order matters: the record store is uninstalled first so that media code is no longer
// directed here, and compaction still needs the open files and the loaded map.
void Sap_Kill()
{
    Store& s = TheStore();
    CCritLock lock(s.lock);
    if (!s.running) return;
    MediaRecord_SetStore(nullptr);
    CompactLocked(s);
    s.map.clear();
    CloseFiles(s);
    s.running = false;
}

bool Sap_IsRunning()
{
    Store& s = TheStore();
    CCritLock lock(s.lock);
    return s.running;
}

bool Sap_WriteRecord(int32_t type, const MediaSig& sig, const void* data, int32_t length)
{
    Store& s = TheStore();
    CCritLock lock(s.lock);
    return WriteRecordLocked(s, type, sig, data, length);
}

// A null buffer removes the record, through the zero-length write.
bool Sap_WriteBuffer(const CXBuffer* buffer, const MediaSig& sig, int32_t type)
{
    if (!buffer) return Sap_WriteRecord(type, sig, nullptr, 0);
    return Sap_WriteRecord(type, sig, buffer->GetValidData(), buffer->GetLength());
}

// Returns a buffer that the caller must release, or null when there is no record, memory runs out
// or the read falls short.
CXBuffer* Sap_ReadRecord(int32_t type, const MediaSig& sig)
{
    Store& s = TheStore();
    CCritLock lock(s.lock);
    if (!s.running || !ValidType(type)) return nullptr;
    auto found = s.map.find(sig);
    if (found == s.map.end()) return nullptr;
    const SapSlot& slot = found->second.slots[type];
    // Checked against the file's present length as well as at load, since the file may have
    // changed size in between.
    const int64_t length = Fs_GetSize(s.dataFd[type]);
    if (slot.size <= 0 || length < 0 || slot.offset > uint64_t(length) ||
        uint64_t(slot.size) > uint64_t(length) - slot.offset)
        return nullptr;
    CXBuffer* buffer = nullptr;
    try {
        buffer = MemMgr_GetXBuffer(slot.size, true);
    } catch (const CExcptMemory&) {
        return nullptr;
    }
    if (!buffer || !buffer->GetData() ||
        Fs_ReadAt(s.dataFd[type], buffer->GetData(), size_t(slot.size), int64_t(slot.offset)) != size_t(slot.size)) {
        if (buffer) buffer->Release();
        return nullptr;
    }
    buffer->SetLength(slot.size);
    // Changed in memory only; it reaches the disk when the entry is next written or the map is
    // rewritten.
    found->second.lastUsed = Now();
    return buffer;
}

// Pins are counted, so each pin needs its own unpin, and an unpin without a pin is ignored.
// Sap_ClearTypes leaves pinned media alone.
void Sap_Pin(const MediaSig& sig, bool pin)
{
    Store& s = TheStore();
    CCritLock lock(s.lock);
    auto found = s.map.find(sig);
    if (pin) {
        if (found == s.map.end()) {
            // A pin needs an entry to live in, so a zero-length write creates one without a
            // record. The map is searched again afterwards; with a stopped store there is still no
            // entry and nothing is pinned.
            WriteRecordLocked(s, kSapThumbnail, sig, nullptr, 0);
            found = s.map.find(sig);
        }
        if (found != s.map.end()) ++found->second.pins;
    } else if (found != s.map.end() && found->second.pins > 0) {
        --found->second.pins;
    }
}

// Empties the given slots of unpinned media. The entry itself stays and the record's bytes remain
// in the data file until compaction; invalid types are ignored.
void Sap_ClearTypes(std::span<const int32_t> types, std::span<const MediaSig> sigs)
{
    Store& s = TheStore();
    CCritLock lock(s.lock);
    if (!s.running) return;
    for (const MediaSig& sig : sigs) {
        auto found = s.map.find(sig);
        if (found == s.map.end() || found->second.pins > 0) continue;
        Entry& entry = found->second;
        bool changed = false;
        for (int32_t type : types) {
            if (!ValidType(type) || entry.slots[type].size <= 0) continue;
            entry.slots[type] = SapSlot{};
            changed = true;
        }
        // An entry with nothing to clear keeps its last-used time and costs no write.
        if (!changed) continue;
        entry.lastUsed = Now();
        WriteMapEntry(s, sig, entry);
    }
}

void Sap_ClearMedia(const MediaSig& sig)
{
    static constexpr int32_t kAll[kSapTypes] = {0, 1, 2, 3};
    Sap_ClearTypes(kAll, std::span<const MediaSig>(&sig, 1));
}

// Appends to the list without clearing it. The age is rounded down to whole hours: 7199 s counts
// as 1, so a limit of 2 matches from 7200 s on.
void Sap_ListStale(int32_t hours, std::vector<MediaSig>& out)
{
    Store& s = TheStore();
    CCritLock lock(s.lock);
    const int64_t now = Now();
    for (const auto& [sig, entry] : s.map)
        if ((now - entry.lastUsed) / 3600 >= hours) out.push_back(sig);
}

void Sap_Clear()
{
    Store& s = TheStore();
    CCritLock lock(s.lock);
    if (s.running) ClearLocked(s);
}

void Sap_LoadMap()
{
    Store& s = TheStore();
    CCritLock lock(s.lock);
    if (s.running) LoadLocked(s);
}

void Sap_Compact()
{
    Store& s = TheStore();
    CCritLock lock(s.lock);
    if (s.running) CompactLocked(s);
}

// Also counts entries that hold no record, and gives 0 once the store is stopped.
size_t Sap_GetCount()
{
    Store& s = TheStore();
    CCritLock lock(s.lock);
    return s.map.size();
}

void Sap_UpgradeConfigFiles(const CStr& vmcFolder)
{
    if (vmcFolder.IsEmpty()) return;
    std::vector<CStr> files;
    // The list is completed before any file is opened or removed, so the removals cannot disturb
    // the directory walk.
    DirEnum listing = DirEnum_Open(vmcFolder, CStr(u"*.vmc"));
    while (DirEnum_Next(listing))
        if (!listing.enumerator->IsDirectory()) files.push_back(DirEnum_GetFullPath(listing));
    if (files.empty()) return;
    std::unique_ptr<CStoreProgressDlg> dialog = StoreProgress_Open(CStr(u"Please Wait..."));
    if (dialog) {
        dialog->SetText(CStr(u"Updating configuration files"));
        dialog->SetRange(0, int32_t(std::min<size_t>(files.size(), INT32_MAX)));
    }
    int32_t step = 0;
    for (const CStr& path : files) {
        // An exception ends the reading of one file only, and the loop goes on with the next.
        try {
            CBinArchive archive(path, CBinArchive::kLoad);
            archive.CrcTrailer();
            CStr name, kind;
            archive.ReadString(name);
            archive.ReadUInt();
            archive.ReadString(kind);
            CArchiveChunk chunk(archive);
            chunk.Begin();
        } catch (const CExcptFile&) {
            // Unreadable: skipped; it goes with the others.
        } catch (const std::bad_alloc&) {
        }
        if (dialog) dialog->SetPos(float(++step));
    }
    // Only the files read here go; anything else in the folder stays.
    for (const CStr& path : files) Fs_Remove(path.ToUtf8());
}

}  // namespace velmor
