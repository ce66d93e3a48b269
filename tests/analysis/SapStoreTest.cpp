/*
 * Checks the record store, a map file and four data files, through its public calls and through
 * the files it leaves on disk. Each test that opens the store works in its own emptied folder. A
 * Modules object opens the store and the signature cache, and its destruction closes them, so the
 * end of a block followed by a new Modules stands for a program restart. Between the two, tests
 * edit or cut the files to see what the next start makes of them. The store is global to the
 * process, so two Modules must not be alive at once.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestHome.h"
#include "TestStrings.h"
#include "analysis/FileSigDb.h"
#include "analysis/SapStore.h"
#include "analysis/StoreProgress.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "media/MediaRecords.h"
#include "media/XBuffer.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

fs::path Folder(const std::string& name)
{
    const fs::path folder = TestHome() / ("sap_" + name);
    // Whatever an earlier run left would be loaded as existing records and upset the counts and
    // file sizes.
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

std::vector<uint8_t> Bytes(size_t n, int seed)
{
    std::vector<uint8_t> bytes(n);
    // The i * 7 part repeats every 256 bytes, so i >> 9 is added to make data from a wrong offset
    // show up. With seed 1, byte 0 is 29 and byte 512 is 30.
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 7 + size_t(seed) * 29 + (i >> 9));
    return bytes;
}

// Makes a signature without a file behind it; different n give different signatures.
MediaSig Sig(uint32_t n) { return MediaSig{n, n * 3, n * 5, 1000u + n, 0x01d0000000000000ull + n}; }

// The record's bytes, or empty when there is none.
std::vector<uint8_t> Read(int32_t type, const MediaSig& sig)
{
    // The buffer comes with a reference that is released here once the bytes are copied. Empty can
    // stand for absent because writing length 0 removes a record.
    CXBuffer* buffer = Sap_ReadRecord(type, sig);
    if (!buffer) return {};
    std::vector<uint8_t> bytes(buffer->GetValidData(), buffer->GetValidData() + buffer->GetLength());
    buffer->Release();
    return bytes;
}

bool Write(int32_t type, const MediaSig& sig, const std::vector<uint8_t>& bytes)
{
    return Sap_WriteRecord(type, sig, bytes.data(), int32_t(bytes.size()));
}

uintmax_t DataSize(const fs::path& folder, int32_t type)
{
    // Types count from 0 and file names from 1, so type 2 lives in Sap3.data.
    return fs::file_size(folder / ("Sap" + std::to_string(type + 1) + ".data"));
}

// The modules in the chain's order: the store first, the signature cache after it.
struct Modules {
    explicit Modules(const fs::path& folder, const fs::path& vmc = {})
    {
        EXPECT_TRUE(Sap_Init(CStr(folder.c_str()), CStr(vmc.c_str())));
        EXPECT_TRUE(FileSig_Init(CStr(folder.c_str())));
    }
    ~Modules()
    {
        // Closes in the reverse of the opening order. Closing the store also drops emptied entries
        // and compacts the data files, so several tests check the files after this point.
        FileSig_Kill();
        Sap_Kill();
    }
};

// The log is static because the store is handed the dialogs and the test reads the lines later.
// Tests clear it before they start. It never reports a cancel, so the work runs to its end.
struct RecordedDlg : CStoreProgressDlg {
    static inline std::vector<std::string> log;
    explicit RecordedDlg(const CStr& title) { log.push_back("title " + title.ToUtf8()); }
    void SetText(const CStr& text) override { log.push_back("text " + text.ToUtf8()); }
    void SetRange(int32_t low, int32_t high) override { log.push_back("range " + std::to_string(low) + " " + std::to_string(high)); }
    void SetPos(float pos) override { log.push_back("pos " + std::to_string(int(pos))); }
    bool IsCancelled() override { return false; }
};

}  // namespace

bool SecondProcessOpens(const fs::path& folder, bool store);

// The child half of the exclusive-open check; does nothing in a normal run.
TEST(SapChild, TryInit)
{
    const char* folder = std::getenv("VELMOR_SIG_CHILD");
    if (!folder) GTEST_SKIP();
    // The exit code carries the answer to the parent, 10 for opened and 11 for refused. _Exit
    // leaves at once, without running destructors or the rest of the tests.
    std::_Exit(Sap_Init(CStr(folder), CStr()) ? 10 : 11);
}

TEST(SapStore, HeldByOneProcessWithUserOnlyFiles)
{
    const fs::path folder = Folder("held");
    {
        Modules modules(folder);
        EXPECT_FALSE(SecondProcessOpens(folder, true));
        // The mode must be exactly read and write for the owner; a bit for the group or for others
        // fails the comparison.
        for (const char* name : {"Sap.map", "Sap1.data", "Sap2.data", "Sap3.data", "Sap4.data"})
            EXPECT_EQ(fs::status(folder / name).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write) << name;
    }
    // The hold ends with the modules, so the same attempt now succeeds.
    EXPECT_TRUE(SecondProcessOpens(folder, true));
}

TEST(SapStore, RewritesInPlaceAppendsAndRemoves)
{
    const fs::path folder = Folder("slots");
    const MediaSig sig = Sig(1), other = Sig(2);
    {
        Modules modules(folder);
        struct Step {
            size_t length;
            uintmax_t dataSize;  // of the type's data file afterwards
        };
        // 5000 bytes, 3000 over them in place, 8000 at the end (the old space stays unused).
        for (Step step : {Step{5000, 5000}, Step{3000, 5000}, Step{8000, 13000}}) {
            // The length doubles as the seed, so each rewrite has different contents and bytes
            // left over from the previous one would be noticed.
            const std::vector<uint8_t> bytes = Bytes(step.length, int(step.length));
            EXPECT_TRUE(Write(kSapStillPicture, sig, bytes));
            EXPECT_EQ(Read(kSapStillPicture, sig), bytes) << step.length;
            EXPECT_EQ(DataSize(folder, kSapStillPicture), step.dataSize) << step.length;
        }
        EXPECT_TRUE(Write(kSapMediaInfo, other, Bytes(100, 1)));
        // An entry belongs to a signature and holds its records of every type, so this adds no
        // entry beside the still picture's.
        EXPECT_TRUE(Write(kSapMediaInfo, sig, Bytes(10, 1)));
        // Length 0 removes; a wrong type or a negative length is refused.
        EXPECT_TRUE(Sap_WriteRecord(kSapMediaInfo, other, nullptr, 0));
        EXPECT_TRUE(Read(kSapMediaInfo, other).empty());
        // Types run from 0 to 3, so 4 is just past the end, as -1 is just below it for the read.
        EXPECT_FALSE(Sap_WriteRecord(4, sig, "x", 1));
        EXPECT_FALSE(Sap_WriteRecord(0, sig, "x", -1));
        EXPECT_EQ(Sap_ReadRecord(-1, sig), nullptr);
        // The entry of the removed record is still counted; it stays, empty, until the store
        // closes.
        EXPECT_EQ(Sap_GetCount(), 2u);
    }
    // After a restart: the records are there, the emptied entry went at exit.
    Modules modules(folder);
    EXPECT_EQ(Read(kSapStillPicture, sig), Bytes(8000, 8000));
    EXPECT_EQ(Read(kSapMediaInfo, sig), Bytes(10, 1));
    EXPECT_EQ(Sap_GetCount(), 1u);
}

TEST(SapStore, PinnedEntriesKeepTheirRecords)
{
    Modules modules(Folder("pins"));
    const MediaSig pinned = Sig(1), loose = Sig(2), fresh = Sig(3);
    for (const MediaSig& sig : {pinned, loose}) {
        EXPECT_TRUE(Write(kSapMediaInfo, sig, Bytes(50, 1)));
        EXPECT_TRUE(Write(kSapThumbnail, sig, Bytes(60, 2)));
    }
    Sap_Pin(pinned, true);
    Sap_Pin(fresh, true);  // makes an empty entry
    EXPECT_EQ(Sap_GetCount(), 3u);
    // Clearing a pinned signature does nothing, while the loose one loses its records of both
    // types.
    Sap_ClearMedia(pinned);
    Sap_ClearMedia(loose);
    EXPECT_EQ(Read(kSapMediaInfo, pinned), Bytes(50, 1));
    EXPECT_TRUE(Read(kSapMediaInfo, loose).empty());
    EXPECT_TRUE(Read(kSapThumbnail, loose).empty());

    Sap_Pin(pinned, false);
    // If the count went to -1 here, the entry might not be taken as unpinned by the clearing
    // below.
    Sap_Pin(pinned, false);  // not below zero
    const int32_t thumbs[] = {kSapThumbnail};
    // Clears just the listed types of the listed signatures, so the media info of the same entry
    // survives.
    Sap_ClearTypes(thumbs, std::span<const MediaSig>(&pinned, 1));
    EXPECT_TRUE(Read(kSapThumbnail, pinned).empty());
    EXPECT_EQ(Read(kSapMediaInfo, pinned), Bytes(50, 1));

    std::vector<MediaSig> stale;
    Sap_ListStale(1, stale);
    EXPECT_TRUE(stale.empty());
    // With an age of 0 all three entries are listed, including the emptied one and the one still
    // pinned.
    Sap_ListStale(0, stale);
    EXPECT_EQ(stale.size(), 3u);
}

TEST(SapStore, CompactsOnlyBeyondOneAndAHalfTimesTheLiveBytes)
{
    constexpr size_t kMB = 1000000;
    struct Case {
        int live;  // of ten 1 MB records
        uintmax_t sizeAfter;
    };
    // All ten records make a 10 MB file. With 6 live the limit is 9 MB, so it shrinks to 6 MB;
    // with 7 live it is 10.5 MB and the file stays as it is.
    for (Case c : {Case{6, 6 * kMB}, Case{7, 10 * kMB}}) {
        const fs::path folder = Folder("compact" + std::to_string(c.live));
        RecordedDlg::log.clear();
        // Has to stay set until the modules are closed, since compaction happens then.
        StoreProgress_SetDlgMaker([](const CStr& title, bool) -> CStoreProgressDlg* { return new RecordedDlg(title); });
        {
            Modules modules(folder);
            for (uint32_t i = 0; i < 10; ++i) EXPECT_TRUE(Write(kSapStillPicture, Sig(i), Bytes(kMB, int(i))));
            for (uint32_t i = uint32_t(c.live); i < 10; ++i) Sap_ClearMedia(Sig(i));
            // A link planted at the copy's name is replaced, never written through.
            std::ofstream(folder / "victim") << "keep";
            fs::create_symlink(folder / "victim", folder / "Sap3.data~");
        }
        StoreProgress_SetDlgMaker(nullptr);
        EXPECT_EQ(DataSize(folder, kSapStillPicture), c.sizeAfter) << c.live;
        // Still the 4 bytes of "keep": the copy did not go through the link.
        EXPECT_EQ(fs::file_size(folder / "victim"), 4u);
        // Expected in both cases, so the dialog is made even when no file turns out to need
        // compacting.
        EXPECT_EQ(RecordedDlg::log.front(), "title Compacting data files");
        Modules modules(folder);
        EXPECT_EQ(Sap_GetCount(), size_t(c.live));
        // Reading back after a restart shows that the map was saved with the places the records
        // moved to.
        for (uint32_t i = 0; i < 10; ++i)
            EXPECT_EQ(Read(kSapStillPicture, Sig(i)), i < uint32_t(c.live) ? Bytes(kMB, int(i)) : std::vector<uint8_t>{});
    }
}

TEST(SapStore, OldOrDamagedMapsAndSlotsOutsideTheirFiles)
{
    const fs::path folder = Folder("damage");
    {
        Modules modules(folder);
        for (uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(Write(kSapMediaInfo, Sig(i), Bytes(1000, int(i))));
    }
    // A data file cut short: the record past its end reads as absent.
    fs::resize_file(folder / "Sap1.data", 2500);
    {
        Modules modules(folder);
        // The map itself is intact, so all three entries load; the missing data shows when the
        // record is read.
        EXPECT_EQ(Sap_GetCount(), 3u);
        EXPECT_EQ(Read(kSapMediaInfo, Sig(1)), Bytes(1000, 1));
        EXPECT_TRUE(Read(kSapMediaInfo, Sig(2)).empty());
    }
    // A damaged entry ends the loading there.
    std::vector<uint8_t> map;
    {
        std::ifstream in(folder / "Sap.map", std::ios::binary);
        map.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The entry whose data was cut off is no longer in the saved map: a 16 byte header and two
    // entries remain.
    ASSERT_EQ(map.size(), 16 + 2 * kSapEntryBytes);
    // Flips one bit inside the second entry, so loading stops after the first.
    map[16 + kSapEntryBytes + 40] ^= 0x10;
    std::ofstream(folder / "Sap.map", std::ios::binary).write(reinterpret_cast<const char*>(map.data()), std::streamsize(map.size()));
    {
        Modules modules(folder);
        EXPECT_EQ(Sap_GetCount(), 1u);
        EXPECT_TRUE(Write(kSapThumbnail, Sig(9), Bytes(10, 9)));
    }
    // A map from a program older than 0x04000117 empties every store file.
    for (uint32_t version : {0x04000116u, 0x04000117u}) {
        {
            Modules modules(folder);
            EXPECT_TRUE(Write(kSapThumbnail, Sig(9), Bytes(10, 9)));
        }
        std::fstream file(folder / "Sap.map", std::ios::in | std::ios::out | std::ios::binary);
        uint8_t header[16];
        file.read(reinterpret_cast<char*>(header), 16);
        std::memcpy(header + 4, &version, 4);
        // The header's checksum covers its first 12 bytes and is made anew, so the map is judged
        // by its version and not refused as damaged.
        const uint32_t crc = uint32_t(crc32(0, header, 12));
        std::memcpy(header + 12, &crc, 4);
        // A file stream needs a seek between reading and writing, and this one also goes back to
        // the start.
        file.seekp(0);
        file.write(reinterpret_cast<const char*>(header), 16);
        file.close();
        Modules modules(folder);
        const bool kept = version >= kSapOldestVersion;
        // The older version has to come first: it empties the store, so the second round finds
        // just the entry it wrote itself, 10 bytes long.
        EXPECT_EQ(Sap_GetCount(), kept ? 1u : 0u) << std::hex << version;
        EXPECT_EQ(DataSize(folder, kSapThumbnail), kept ? 10u : 0u);
    }
    // Counts beyond the bytes present size nothing.
    std::vector<uint8_t> header(16);
    // The header is valid but no entry follows it, so parsing succeeds with an empty list.
    // Trusting its count would mean room for over four billion entries.
    Sap_EncodeHeader(0xFFFFFFFF, 0x05000000, header.data());
    std::vector<SapMapEntry> entries;
    EXPECT_TRUE(Sap_ParseMap(header.data(), header.size(), entries));
    EXPECT_TRUE(entries.empty());
}

TEST(SapStore, OldConfigurationFilesAreReadAndOnlyTheyDeleted)
{
    const fs::path folder = Folder("upgrade");
    const fs::path vmc = Folder("upgrade_vmc");
    {
        CBinArchive archive(CStr((vmc / "mix.vmc").c_str()), CBinArchive::kStore);
        archive.WriteString(CStr(u"Config"));
        archive.WriteUInt(3);
        archive.WriteString(CStr(u"Mix"));
        CArchiveChunk chunk(archive);
        chunk.Begin();
        chunk.End();
        archive.CrcTrailer();
    }
    // Not readable as a configuration, yet it is deleted too and counts as one of the two files in
    // the progress range.
    std::ofstream(vmc / "broken.vmc") << "not an archive";
    std::ofstream(vmc / "notes.txt") << "keep";
    // Differs from the extension by one letter more, so a match on the beginning alone would
    // delete it.
    std::ofstream(vmc / "mix.vmcx") << "keep";
    RecordedDlg::log.clear();
    StoreProgress_SetDlgMaker([](const CStr& title, bool) -> CStoreProgressDlg* { return new RecordedDlg(title); });
    {
        Modules modules(folder, vmc);
        // The old files are read during opening. The maker is removed before the modules close, or
        // the compacting dialog would add its own lines to the log.
        StoreProgress_SetDlgMaker(nullptr);
    }
    EXPECT_FALSE(fs::exists(vmc / "mix.vmc"));
    EXPECT_FALSE(fs::exists(vmc / "broken.vmc"));
    EXPECT_TRUE(fs::exists(vmc / "notes.txt"));
    EXPECT_TRUE(fs::exists(vmc / "mix.vmcx"));
    const std::vector<std::string> expected = {"title Please Wait...", "text Updating configuration files", "range 0 2",
                                               "pos 1", "pos 2"};
    EXPECT_EQ(RecordedDlg::log, expected);
}

TEST(SapStore, MediaLayerRecordsGoThroughTheStoreWhileItRuns)
{
    const fs::path folder = Folder("records");
    const fs::path media = folder / "clip.flv";
    // The contents are no real video; the record is found by the file's signature, so a plain file
    // will do.
    std::ofstream(media, std::ios::binary) << std::string(4000, 'f');
    const CStr path(media.c_str());
    const std::vector<uint8_t> index = Bytes(300, 4);
    {
        Modules modules(folder);
        EXPECT_TRUE(MediaRecord_Write(path, kMediaRecordFlvIndex, index.data(), int32_t(index.size())));
        CXBuffer* back = MediaRecord_Read(path, kMediaRecordFlvIndex);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(back->GetValidData(), back->GetValidData() + back->GetLength()), index);
        back->Release();
        // The same bytes appear under the store's own type and the file's signature, so the media
        // layer keeps no separate copy format.
        EXPECT_EQ(Read(kSapFlvIndex, FileSig_Get(path)), index);
        EXPECT_EQ(MediaRecord_Read(CStr((folder / "missing.flv").c_str()), kMediaRecordFlvIndex), nullptr);
    }
    // With the store closed the media layer has nowhere to go: reading gives null and writing
    // reports failure.
    EXPECT_EQ(MediaRecord_Read(path, kMediaRecordFlvIndex), nullptr);
    EXPECT_FALSE(MediaRecord_Write(path, kMediaRecordFlvIndex, index.data(), int32_t(index.size())));
}
