// The slide-show preset store: the ".spr" bytes as an outside reader sees them, loading
// a built-in and a user folder as one list (damaged, foreign and misnamed files), storing
// and refusing names, writing changed presets back whole, deleting, and matching by
// content.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestHome.h"
#include "ToolRun.h"
#include "editors/SlideShowPresets.h"
#include "foundation/AppVersion.h"
#include "foundation/BinArchive.h"
#include "foundation/Log.h"
#include "mixdoc/SpecSlideShowPreset.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;

std::string U8(const CStr& text) { return text.ToUtf8(); }

// The caller owns one reference to the returned preset and gives it back with Release. The tests
// that store it do so right after SlideShowPresets_Store.
CSpecSlideShowPreset* NewPreset(double seconds, double crossfade, int32_t mode)
{
    CSpecSlideShowPreset* preset = SpecSlideShowPreset_New(nullptr);
    preset->SetDuration(seconds);
    preset->SetCrossfade(crossfade);
    preset->SetMode(mode);
    return preset;
}

// The preset's own serialised form, as the file carries it after the version.
std::vector<uint8_t> PresetBytes(CSpecSlideShowPreset& preset)
{
    CBinArchive archive;
    archive.OpenMemoryWrite(0);
    preset.Serialize(archive);
    // The bytes are copied into a vector because the archive ends with this function.
    return std::vector<uint8_t>(archive.GetBuffer(), archive.GetBuffer() + archive.GetLength());
}

// Two lowercase digits per byte, high half first, so 0x1F becomes "1f". This is the form Python's
// bytes.hex() gives, which the reading script compares with.
std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The time is kept beside the bytes so that a rewrite with identical content still counts as a
// change.
struct FileState {
    std::vector<uint8_t> bytes;
    struct timespec modified{};
};

FileState StateOf(const fs::path& path)
{
    FileState state;
    state.bytes = ReadBytes(path);
    struct stat st {};
    // When stat fails the time stays zero, as it was initialised.
    if (stat(path.c_str(), &st) == 0) state.modified = st.st_mtim;
    return state;
}

bool SameState(const FileState& a, const FileState& b)
{
    // The nanoseconds matter: a test runs so quickly that a rewrite could fall within the same
    // second.
    return a.bytes == b.bytes && a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

// Each test works in its own pair of folders, but the preset list itself is reached through free
// functions and shared by the whole process. Tests therefore call Load to fill it from their
// folders, and TearDown frees it before the next one starts.
class SlideShowPresetStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The running test's name goes into the folder name, so tests do not share files; what an
        // earlier run left there is removed first.
        root = TestHome() / ("presets-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
        builtIn = root / "builtin";
        user = root / "user";
        fs::create_directories(builtIn);
        fs::create_directories(user);
    }
    void TearDown() override { SlideShowPresets_FreeList(); }

    // Puts a valid preset file in place through the store's own writer without going through the
    // list, so a test sees it after the next Load.
    static void Write(const fs::path& path, double seconds, double crossfade = 0.25, int32_t mode = 1)
    {
        CSpecSlideShowPreset* preset = NewPreset(seconds, crossfade, mode);
        SlideShowPresets_WriteFile(CStr(path.c_str()), *preset);
        preset->Release();
    }
    // Reads both folders anew. Tests call it again after a save to check what reached the files,
    // not what the list held in memory.
    void Load() { SlideShowPresets_InitFolders(CStr(builtIn.c_str()), CStr(user.c_str())); }
    // Names in list order, with "*" after a built-in one: "Calm*" comes from the built-in folder,
    // "Mine" from the user's.
    static std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (int32_t i = 0; i < SlideShowPresets_GetCount(); ++i)
            names.push_back(U8(SlideShowPresets_GetName(i)) + (SlideShowPresets_IsBuiltIn(i) ? "*" : ""));
        return names;
    }
    // The names with each part in name order, as the enumeration order is the file system's.
    static std::vector<std::string> SortedNames()
    {
        std::vector<std::string> names = Names();
        // The built-in entries occupy the indices below the built-in count and the user's follow.
        // The parts are sorted separately, since one sort over the whole would put "Foreign"
        // before "Loud*" and lose that boundary.
        std::sort(names.begin(), names.begin() + SlideShowPresets_GetBuiltInCount());
        std::sort(names.begin() + SlideShowPresets_GetBuiltInCount(), names.end());
        return names;
    }
    static double Seconds(int32_t index) { return SlideShowPresets_GetEntry(index)->preset->GetDuration(); }

    fs::path root, builtIn, user;
};

// Python's own modules take the file apart here, so a mistake shared by the store's writer and
// reader cannot hide.
TEST_F(SlideShowPresetStore, AStoredPresetReadsBackWithPythonsStructAndZlib)
{
    Load();
    CSpecSlideShowPreset* preset = NewPreset(3.5, 0.4, 2);
    ASSERT_EQ(SlideShowPresets_Store(CStr(u"Holiday"), preset), 1);
    EXPECT_FALSE(fs::exists(user / "Holiday.spr"));  // written at the end only
    ASSERT_EQ(SavePresets(), 1);
    // Taken before the release below, while this test still holds its reference.
    const std::string expectedChunk = Hex(PresetBytes(*preset));
    preset->Release();

    // The layout read is: byte 0xFF, the 16-bit mark 0xFFFE, a one-byte character count n, n
    // UTF-16 characters, a 32-bit version, the preset's chunk and a 4-byte checksum. With a
    // 7-character version text n is 45 + 7 = 52, so the text ends at 4 + 104 = 108 and the chunk
    // starts at 112.
    const std::string script =
        "import struct, sys, zlib\n"
        "b = open(sys.argv[1], 'rb').read()\n"
        "assert b[0] == 0xFF and struct.unpack_from('<H', b, 1)[0] == 0xFFFE, 'marker'\n"
        "n = b[3]\n"
        "text = b[4:4 + 2 * n].decode('utf-16-le')\n"
        "assert text == sys.argv[2], repr(text)\n"
        "p = 4 + 2 * n\n"
        "assert struct.unpack_from('<i', b, p)[0] == int(sys.argv[3]), 'version'\n"
        "body = b[:-4]\n"
        "assert body[p + 4:].hex() == sys.argv[4], 'chunk'\n"
        // The archive's trailer: the CRC-32 of the bytes, continued from its complement
        // over their count as 8 little-endian bytes.
        "crc = zlib.crc32(len(body).to_bytes(8, 'little'), zlib.crc32(body) ^ 0xFFFFFFFF)\n"
        "assert struct.unpack('<I', b[-4:])[0] == crc, 'trailer'\n"
        "print('ok')\n";
    const fs::path py = root / "read.py";
    WriteBytes(py, std::vector<uint8_t>(script.begin(), script.end()));
    const std::string header = "Velmor Slide Show Preset created with Velmor " + U8(FormatVersion(GetAppVersion()));
    // 45 is the length of the fixed text including its last space; the rest is the version.
    EXPECT_EQ(header.size(), 45u + U8(FormatVersion(GetAppVersion())).size());
    // Error output is folded into the compared text, so a failed assertion in the script shows
    // which part of the file differed.
    EXPECT_EQ(ToolOutput("python3 '" + py.string() + "' '" + (user / "Holiday.spr").string() + "' '" + header + "' " +
                         std::to_string(int32_t(GetAppVersion())) + " " + expectedChunk + " 2>&1"),
              "ok\n");
}

TEST_F(SlideShowPresetStore, FoldersLoadAsOneListAndDamagedFilesStayUntouched)
{
    // Missing and empty folders: nothing, and no built-in part.
    SlideShowPresets_InitFolders(CStr((root / "none").c_str()), CStr((root / "neither").c_str()));
    EXPECT_EQ(SlideShowPresets_GetCount(), 0);
    EXPECT_EQ(SlideShowPresets_GetBuiltInCount(), 0);
    Load();
    EXPECT_EQ(SlideShowPresets_GetCount(), 0);
    EXPECT_EQ(SlideShowPresets_GetBuiltInCount(), 0);

    // The built-in files get different durations and names, and the damage below is done to
    // finished files, so each one is valid until then.
    Write(builtIn / "Calm.spr", 6.0);
    Write(builtIn / "Flipped.spr", 7.0);
    Write(builtIn / "Short.spr", 8.0);
    Write(builtIn / "Loud.SPR", 2.0);       // the extension in other letters loads
    Write(builtIn / "Old.spr.bak", 9.0);    // another extension does not
    Write(user / "Mine.spr", 1.5);
    // One flipped byte in the middle, a file cut short.
    {
        std::vector<uint8_t> bytes = ReadBytes(builtIn / "Flipped.spr");
        // A single changed bit is enough, as a CRC-32 detects any one-bit error.
        bytes[bytes.size() / 2] ^= 0x10;
        WriteBytes(builtIn / "Flipped.spr", bytes);
        bytes = ReadBytes(builtIn / "Short.spr");
        // Nine bytes take away the 4-byte trailer and the last five bytes before it, so the final
        // four bytes left are no longer the checksum.
        bytes.resize(bytes.size() - 9);
        WriteBytes(builtIn / "Short.spr", bytes);
    }
    // Another program's header text, with a valid trailer and chunks: loads.
    {
        CSpecSlideShowPreset* preset = NewPreset(4.0, 0.1, 1);
        CBinArchive archive;
        archive.OpenMemoryWrite(0);
        archive.WriteString(CStr(u"Some Other Editor 9.9"));
        int32_t version = 0x09090001;
        archive.Exchange32(version);
        preset->Serialize(archive);
        // The trailer covers the bytes written before it, so it has to be the last thing added.
        archive.CrcTrailer();
        WriteBytes(user / "Foreign.spr",
                   std::vector<uint8_t>(archive.GetBuffer(), archive.GetBuffer() + archive.GetLength()));
        preset->Release();
    }
    // A header whose length claims 2^31 characters, under a valid trailer.
    {
        CBinArchive archive;
        // The length is written in widening steps: 0xFF says the one-byte count is too small,
        // 0xFFFF says the same of the two-byte count, and then four bytes hold 0x80000000. Eight
        // bytes of text follow. Because the checksum is right, it cannot be what keeps this file
        // out of the list.
        archive.OpenMemoryWrite(0);
        archive.WriteByte(0xFF);
        archive.WriteUShort(0xFFFE);
        archive.WriteByte(0xFF);
        archive.WriteUShort(0xFFFF);
        archive.WriteUInt(0x80000000u);
        archive.WriteBytes("abcdefgh", 8);
        archive.CrcTrailer();
        WriteBytes(user / "Huge.spr", std::vector<uint8_t>(archive.GetBuffer(), archive.GetBuffer() + archive.GetLength()));
    }
    // The states are taken after the damage and before Load, so the comparisons below cover the
    // loading and, for the flipped file, the closing save too.
    const FileState flipped = StateOf(builtIn / "Flipped.spr");
    const FileState cut = StateOf(builtIn / "Short.spr");
    const FileState huge = StateOf(user / "Huge.spr");

    Load();
    // The two damaged built-in files, the one ending in ".bak" and the one with the huge length
    // are missing. The names have lost their extension, whichever case it was written in.
    EXPECT_EQ(SortedNames(), (std::vector<std::string>{"Calm*", "Loud*", "Foreign", "Mine"}));
    EXPECT_EQ(SlideShowPresets_GetBuiltInCount(), 2);
    EXPECT_EQ(SlideShowPresets_Find(CStr(u"FOREIGN"), 0), SlideShowPresets_Find(CStr(u"foreign"), 0));
    // The duration of 4.0 shows that the entry found is the one from the other program's file.
    EXPECT_DOUBLE_EQ(SlideShowPresets_GetEntry(SlideShowPresets_Find(CStr(u"foreign"), 0))->preset->GetDuration(), 4.0);
    EXPECT_EQ(SlideShowPresets_Find(CStr(u"Mine"), 1), -1);  // the user part only
    EXPECT_TRUE(SameState(flipped, StateOf(builtIn / "Flipped.spr")));
    EXPECT_TRUE(SameState(cut, StateOf(builtIn / "Short.spr")));
    EXPECT_TRUE(SameState(huge, StateOf(user / "Huge.spr")));
    // Nothing was stored since loading, so ending the store succeeds without having anything to
    // write.
    EXPECT_EQ(SlideShowPresets_Term(), 1);
    EXPECT_TRUE(SameState(flipped, StateOf(builtIn / "Flipped.spr")));
}

// The cases build on one another: each expected list contains what the earlier rows stored, so
// their order matters.
TEST_F(SlideShowPresetStore, StoringTakesOffTheExtensionOverwritesInAnyCaseAndRefusesPathNames)
{
    Write(builtIn / "Sunset.spr", 6.0);
    Write(user / "Beach.spr", 2.0);
    Load();
    ASSERT_EQ(Names(), (std::vector<std::string>{"Sunset*", "Beach"}));
    CSpecSlideShowPreset* preset = NewPreset(3.0, 0.3, 1);

    struct Case {
        const char16_t* name;
        int result;
        // Compared for accepted names alone; a refused name must leave the list as it was before
        // the call.
        std::vector<std::string> after;
    };
    const std::string longName(252, 'n');  // 252 + ".spr" = 256 bytes
    const CStr tooLong(CStr(longName.c_str()));
    const Case cases[] = {
        {u"Holiday.old", 1, {"Sunset*", "Beach", "Holiday"}},
        {u"BEACH", 1, {"Sunset*", "Beach", "Holiday"}},          // overwrites Beach
        {u"Sunset", 1, {"Sunset*", "Beach", "Holiday", "Sunset"}},  // beside the built-in one
        {u"Alps.spr", 1, {"Sunset*", "Alps", "Beach", "Holiday", "Sunset"}},
        {u"../x", 0, {}},
        {u"a/b", 0, {}},
        {u"a\\b", 0, {}},
        {u".hidden", 0, {}},
        {u"bad\u0001name", 0, {}},
        {u"", 0, {}},
    };
    // Any extension is taken off, so "Holiday.old" becomes "Holiday". "BEACH" replaces the content
    // of "Beach" but keeps the old spelling. "Alps" lands ahead of "Beach", because the user part
    // is kept in name order after the built-in one.
    for (const Case& c : cases) {
        const std::vector<std::string> before = Names();
        EXPECT_EQ(SlideShowPresets_Store(CStr(c.name), preset), c.result) << U8(CStr(c.name));
        EXPECT_EQ(Names(), c.result ? c.after : before) << U8(CStr(c.name));
    }
    // File systems commonly allow 255 bytes for one name: 252 + 4 for ".spr" is one too many,
    // while 251 + 4 just fits.
    EXPECT_EQ(SlideShowPresets_Store(tooLong, preset), 0);
    EXPECT_EQ(SlideShowPresets_Store(CStr(std::string(251, 'n').c_str()), preset), 1);  // 255 bytes fit
    // Beach was written with 2.0 seconds, so 3.0 shows that its content was replaced. The built-in
    // Sunset keeps 6.0 although a user preset now has the same name; the flag 1 asks Find for the
    // built-in part.
    EXPECT_DOUBLE_EQ(Seconds(SlideShowPresets_Find(CStr(u"beach"), 0)), 3.0);
    EXPECT_DOUBLE_EQ(Seconds(SlideShowPresets_Find(CStr(u"Sunset"), 1)), 6.0);
    EXPECT_EQ(SlideShowPresets_GetBuiltInCount(), 1);
    // An index past the end gives an empty name, and a negative one counts as not built in.
    EXPECT_EQ(U8(SlideShowPresets_GetName(99)), "");
    EXPECT_EQ(SlideShowPresets_IsBuiltIn(-1), 0);
    preset->Release();

    // Nothing was written outside the user folder, nothing in the built-in one.
    ASSERT_EQ(SlideShowPresets_Term(), 1);
    std::vector<std::string> files;
    // The walk starts at the common root, not the user folder, so a file made for "../x" would
    // appear here as "x.spr". The order of the walk is unspecified, hence the sort.
    for (const auto& e : fs::recursive_directory_iterator(root)) files.push_back(e.path().lexically_relative(root).string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"builtin", "builtin/Sunset.spr", "user", "user/Alps.spr",
                                               "user/Beach.spr", "user/Holiday.spr", "user/Sunset.spr",
                                               "user/" + std::string(251, 'n') + ".spr"}));
}

TEST_F(SlideShowPresetStore, TermWritesOnlyChangedEntriesAndALinkKeepsPointingAtTheNewFile)
{
    Write(builtIn / "Shipped.spr", 6.0);
    Write(user / "Kept.spr", 2.0);
    Write(user / "Changed.spr", 3.0);
    const fs::path target = root / "elsewhere.spr";
    Write(target, 4.0);
    // The link stands in the user folder while its target lies outside it, so the save has to
    // write through the link and not replace it.
    fs::create_symlink(target, user / "Linked.spr");
    const FileState shipped = StateOf(builtIn / "Shipped.spr");
    const FileState kept = StateOf(user / "Kept.spr");
    Load();
    ASSERT_EQ(SlideShowPresets_GetCount(), 4);

    CSpecSlideShowPreset* preset = NewPreset(7.5, 0.5, 3);
    // The lower-case name finds the entry loaded from "Changed.spr", so no second file appears in
    // the list below.
    ASSERT_EQ(SlideShowPresets_Store(CStr(u"changed"), preset), 1);
    ASSERT_EQ(SlideShowPresets_Store(CStr(u"Linked"), preset), 1);
    ASSERT_EQ(SlideShowPresets_Store(CStr(u"Shipped"), preset), 1);  // a user preset of that name
    preset->Release();
    EXPECT_EQ(SlideShowPresets_Term(), 1);

    EXPECT_TRUE(SameState(shipped, StateOf(builtIn / "Shipped.spr")));
    EXPECT_TRUE(SameState(kept, StateOf(user / "Kept.spr")));
    EXPECT_TRUE(fs::is_symlink(user / "Linked.spr"));
    // Loading again makes the checks below read the written files.
    Load();
    EXPECT_EQ(SortedNames(), (std::vector<std::string>{"Shipped*", "Changed", "Kept", "Linked", "Shipped"}));
    for (const char16_t* name : {u"Changed", u"Linked", u"Shipped"})
        EXPECT_DOUBLE_EQ(Seconds(SlideShowPresets_Find(CStr(name), 0)), 7.5) << U8(CStr(name));
    // Both parts now hold a "Shipped": the user's has the stored 7.5 seconds, the built-in one its
    // original 6.0.
    EXPECT_DOUBLE_EQ(Seconds(SlideShowPresets_Find(CStr(u"Shipped"), 1)), 6.0);
    // The file the link names was replaced whole.
    CSlideShowPresetEntry probe;
    // The path is all that LoadFile needs in the entry. The preset it fills in belongs to this
    // test, which releases it at the end.
    probe.path = CStr(target.c_str());
    ASSERT_TRUE(SlideShowPresets_LoadFile(probe));
    EXPECT_DOUBLE_EQ(probe.preset->GetDuration(), 7.5);
    RefPtr_Release(probe.preset);
}

// A file-size limit below a preset's size makes every write fail in the child: the save
// ends with 0 and the old file stays whole, with no scratch file left beside it.
TEST_F(SlideShowPresetStore, AWriteCutShortLeavesTheOldFileWhole)
{
    Write(user / "Old.spr", 2.0);
    const FileState old = StateOf(user / "Old.spr");
    // A file-size limit holds for the whole process, and a lowered hard limit cannot normally be
    // raised again, so the failing save runs in a child.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write fail with an error that the save can report.
        signal(SIGXFSZ, SIG_IGN);
        Load();
        CSpecSlideShowPreset* preset = NewPreset(9.0, 0.5, 2);
        bool ok = SlideShowPresets_Store(CStr(u"Old"), preset) == 1;
        preset->Release();
        // 60 bytes cannot hold even the header, whose fixed text alone takes 45 * 2 = 90 bytes.
        struct rlimit limit {60, 60};
        // The limit is set after Load and Store, so it affects the save alone, which must then
        // report 0.
        ok = ok && setrlimit(RLIMIT_FSIZE, &limit) == 0 && SavePresets() == 0;
        // _exit leaves without running the parent's exit handlers or flushing its copied buffers a
        // second time. The exit code is the child's one way to report its result.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal fails this check as well as one that returned 1.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(SameState(old, StateOf(user / "Old.spr")));
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(user)) files.push_back(e.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"Old.spr"});
    // The parent has not loaded anything until now, so this list comes from the file that
    // survived.
    Load();
    EXPECT_EQ(Names(), std::vector<std::string>{"Old"});
    EXPECT_DOUBLE_EQ(Seconds(0), 2.0);
}

// The first entry that cannot be written ends the save: the entries after it wait, and
// the log says so.
TEST_F(SlideShowPresetStore, TheFirstFailureEndsTheSaveWithItsLogLine)
{
    // The log must be open before the save, since the test reads the message back from it.
    ASSERT_TRUE(Log_Init(true, 9, u"Corvelund", u"VelmorPC", u"Build for tests", true));
    Load();
    fs::create_directories(user / "Aaa.spr");  // a folder where the file would go
    CSpecSlideShowPreset* preset = NewPreset(9.0, 0.5, 2);
    // Zzz is stored first, yet the save goes through the user part in name order and meets Aaa,
    // whose path is a folder, before it.
    ASSERT_EQ(SlideShowPresets_Store(CStr(u"Zzz"), preset), 1);
    ASSERT_EQ(SlideShowPresets_Store(CStr(u"Aaa"), preset), 1);
    preset->Release();
    // Reading from this size onwards limits the text to what the save itself logged.
    const int64_t before = Log_GetSize();
    EXPECT_EQ(SavePresets(), 0);
    CStr text;
    Log_ReadText(text, before, Log_GetSize());
    Log_Kill();
    EXPECT_NE(U8(text).find("SavePresets"), std::string::npos) << U8(text);
    EXPECT_NE(U8(text).find("Failed to save one or more slide show presets"), std::string::npos) << U8(text);
    // Nothing stood in the way of Zzz, so its absence shows that the save stopped at Aaa.
    EXPECT_FALSE(fs::exists(user / "Zzz.spr"));
    EXPECT_TRUE(fs::is_directory(user / "Aaa.spr"));
}

// Deleting acts on the disk at once: the files are checked without a save in between.
TEST_F(SlideShowPresetStore, DeleteRemovesTheUsersFileOrLinkButNeverABuiltInOne)
{
    Write(builtIn / "Shipped.spr", 6.0);
    Write(user / "Mine.spr", 2.0);
    const fs::path target = root / "target.spr";
    Write(target, 4.0);
    fs::create_symlink(target, user / "Linked.spr");
    Load();
    // A name found only among the built-in presets is refused just like an unknown one, and the
    // count stays at 3.
    EXPECT_FALSE(SlideShowPresets_Delete(CStr(u"Shipped")));
    EXPECT_FALSE(SlideShowPresets_Delete(CStr(u"Nothing")));
    EXPECT_EQ(SlideShowPresets_GetCount(), 3);
    EXPECT_TRUE(SlideShowPresets_Exists(CStr(u"MINE")));
    EXPECT_TRUE(SlideShowPresets_Delete(CStr(u"MINE")));
    EXPECT_TRUE(SlideShowPresets_Delete(CStr(u"linked")));
    EXPECT_FALSE(SlideShowPresets_Exists(CStr(u"Mine")));
    EXPECT_EQ(Names(), std::vector<std::string>{"Shipped*"});
    EXPECT_FALSE(fs::exists(user / "Mine.spr"));
    // is_symlink looks at the link itself, where exists would follow it to the target, which must
    // remain.
    EXPECT_FALSE(fs::is_symlink(user / "Linked.spr"));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(fs::exists(builtIn / "Shipped.spr"));
}

TEST_F(SlideShowPresetStore, MatchingFindsTheFirstEqualPresetAndHashesOnlyAfterAChange)
{
    // Two pairs of equal content: Twin and A across the two parts, B and C within the user's part.
    Write(builtIn / "Twin.spr", 5.0, 0.3, 2);
    Write(user / "A.spr", 5.0, 0.3, 2);
    Write(user / "B.spr", 4.0, 0.2, 1);
    Write(user / "C.spr", 4.0, 0.2, 1);
    Load();
    ASSERT_EQ(SortedNames(), (std::vector<std::string>{"Twin*", "A", "B", "C"}));
    CSpecSlideShowPreset* probe = NewPreset(4.0, 0.2, 1);
    // B and C load in whatever order the file system lists them, so the expected match is the
    // lower of their two indices.
    EXPECT_EQ(SlideShowPresets_FindMatch(probe->GetContentHash()),
              std::min(SlideShowPresets_Find(CStr(u"B"), 0), SlideShowPresets_Find(CStr(u"C"), 0)));
    probe->SetDuration(5.0);
    probe->SetCrossfade(0.3);
    probe->SetMode(2);
    // Twin and A both match now; Twin has index 0 because the built-in part comes first.
    EXPECT_EQ(SlideShowPresets_FindMatch(probe->GetContentHash()), 0);  // the built-in one first
    probe->SetMode(7);
    EXPECT_EQ(SlideShowPresets_FindMatch(probe->GetContentHash()), -1);

    // The hash follows the change counter: the same count gives the cached value.
    const int64_t hash = probe->GetContentHash();
    const int32_t count = probe->GetChangeCount();
    // Asking for the hash must not itself count as a change, or the cached value would never be
    // used.
    EXPECT_EQ(probe->GetContentHash(), hash);
    EXPECT_EQ(probe->GetChangeCount(), count);
    // The mode goes from 7 to 2, a real change of content, so the cached hash must not be returned
    // again.
    probe->SetMode(2);
    EXPECT_NE(probe->GetContentHash(), hash);
    probe->Release();
}

}  // namespace
}  // namespace velmor
