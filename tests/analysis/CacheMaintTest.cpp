// The cache maintenance, the cache dialog, the missing-repository window and the parse
// status dialog, on the offscreen platform with a scripted dialog host and folders below
// the run's home.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <QImage>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../shell/ShellDialogFixture.h"
#include "TestHome.h"
#include "ToolRun.h"
#include "WaitFor.h"
#include "WorkJob.h"
#include "XvfbChild.h"
#include "analysis/CacheMaint.h"
#include "analysis/FileSigDb.h"
#include "analysis/MediaSig.h"
#include "analysis/ParseEntry.h"
#include "analysis/ParsingMgr.h"
#include "analysis/SapStore.h"
#include "analysis/StoreProgress.h"
#include "analysis/ui/CacheDlg.h"
#include "analysis/ui/CacheHost.h"
#include "analysis/ui/Maintenance.h"
#include "analysis/ui/ParseStatusDlg.h"
#include "browser/drivemon/DriveMon.h"
#include "foundation/AppDataFolder.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/SysTimer.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "shell/appopts/AppOpts.h"
#include "shell/settings/Registry.h"
#include "shell/skin/SkinGraphics.h"
#include "platform/draw/DrawObjects.h"
#include "platform/draw/DrawSys.h"
#include "platform/window/WinQt.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobHost.h"
#include "toolkit/GrobComboBox.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/GrobListView.h"
#include "toolkit/GrobRangeSlider.h"

using namespace velmor;
using velmor::test::CWorkJob;
namespace fs = std::filesystem;

namespace {

// An existing file is replaced, which the tests use to change a file's content and size. The
// stream closes on return, so the bytes are on disk before the caller goes on. The parent folder
// has to exist.
void WriteFile(const fs::path& path, size_t bytes = 16, char fill = 'x')
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << std::string(bytes, fill);
}

// The access time set by touch, as a user or another program would leave it.
void TouchAccess(const fs::path& path, int64_t secondsAgo)
{
    // With -a only the access time moves, and "@" gives it as seconds since the epoch. The ASSERT
    // below leaves this helper alone; the calling test runs on after a failure.
    const std::string command = "touch -a -d @" + std::to_string(int64_t(time(nullptr)) - secondsAgo) + " '" +
                                path.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

// Folder listings come in no fixed order, so the names are sorted before they are compared. The
// order is by byte, which puts "X.~AMD" ahead of "kept.~askm".
std::vector<std::string> Names(const std::vector<CacheFileEntry>& files)
{
    std::vector<std::string> names;
    for (const CacheFileEntry& f : files) names.push_back(fs::path(f.path.ToUtf8()).filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

CStr C(const fs::path& path) { return CStr(path.c_str()); }

// The window's face as its objects paint it, kept in the build folder for a person to
// look at; something must be drawn on it (more than one colour).
void SaveFace(CWndBase& window, const char* name)
{
    // Invalidating everything first makes the paint cover the whole window, so the back buffer
    // holds the complete face and not just the parts that changed last.
    window.GetRoot().InvalidateAll();
    window.GetRoot().PaintWindow();
    CGrobHost* host = window.GetRoot().GetHost();
    ASSERT_TRUE(host && host->backBuffer);
    const fs::path pictures(VELMOR_TEST_OUTPUT_DIR);
    fs::create_directories(pictures);
    const std::string path = (pictures / name).string();
    ASSERT_TRUE(DrawBitmap_SavePng(host->backBuffer->GetSelectedBitmap(), path));
    const QImage picture(QString::fromStdString(path));
    ASSERT_FALSE(picture.isNull());
    // Every pixel is compared with the top left one, and both loops stop at the first that
    // differs. A face of one flat colour therefore fails.
    const QRgb first = picture.pixel(0, 0);
    bool drawn = false;
    for (int y = 0; y < picture.height() && !drawn; ++y)
        for (int x = 0; x < picture.width() && !drawn; ++x) drawn = picture.pixel(x, y) != first;
    EXPECT_TRUE(drawn) << path;
}

std::vector<CStr> Kinds()
{
    std::vector<CStr> kinds;
    CacheMaint_ListKinds(kinds);
    return kinds;
}

}  // namespace

TEST(CacheMaint, CollectsByWholeHoursOfAccessAndByKindIgnoringCase)
{
    ToolDir dir;
    const fs::path folder = dir / "cache";
    // A folder named like a cache file: it must be neither collected nor deleted, even though its
    // ending matches a kind.
    fs::create_directories(folder / "d.~amd");
    // Ages are chosen around the limit of 3 hours. 2 h 59 min counts as 2 whole hours and stays, 3
    // h 1 min counts as 3 and goes. "X.~AMD" tests the case of the ending, and "x.~amdx" an ending
    // that merely begins like a kind.
    struct Case {
        const char* name;
        int64_t ago;  // seconds
    } files[] = {
        {"kept.~askm", 2 * 3600 + 59 * 60}, {"old.~askm", 3 * 3600 + 60}, {"X.~AMD", 5 * 3600},
        {"x.~amdx", 9 * 3600},              {"notes.txt", 9 * 3600},     {"new.~prgv", 0},
    };
    for (const Case& c : files) {
        WriteFile(folder / c.name);
        TouchAccess(folder / c.name, c.ago);
    }
    const std::vector<CStr> kinds = Kinds();
    std::vector<CacheFileEntry> found;
    CacheMaint_CollectOldFiles(C(folder), 3, kinds, found);
    EXPECT_EQ(Names(found), (std::vector<std::string>{"X.~AMD", "old.~askm"}));
    // 16 is the default length WriteFile gives each of these files.
    for (const CacheFileEntry& f : found) EXPECT_EQ(f.size, 16);
    // 0 hours: every file of every kind, whatever its age; never a folder or another kind.
    CacheMaint_CollectOldFiles(C(folder), 0, kinds, found);
    EXPECT_EQ(Names(found), (std::vector<std::string>{"X.~AMD", "kept.~askm", "new.~prgv", "old.~askm"}));

    // The list is collected afresh for the 3 hour limit, so the earlier collection with 0 hours
    // has no part in it and only the two old files go.
    EXPECT_EQ(CacheMaint_DeleteOldFiles(C(folder), 3, kinds), 2);
    EXPECT_TRUE(fs::exists(folder / "kept.~askm"));
    EXPECT_FALSE(fs::exists(folder / "old.~askm"));
    EXPECT_TRUE(fs::exists(folder / "x.~amdx"));
    EXPECT_TRUE(fs::exists(folder / "d.~amd"));
}

namespace {

// The shell's progress dialog as the deletion sees it: Cancel pressed at the third step.
struct CancellingDlg : CStoreProgressDlg {
    // The deletion makes the dialog itself and the test never holds it, so the log is static and
    // can be read afterwards. It outlives a test too, which is why it is cleared before use.
    static inline std::vector<std::string> log;
    CancellingDlg(const CStr& title, bool cancel) { log.push_back(title.ToUtf8() + (cancel ? " cancel" : "")); }
    void SetText(const CStr&) override {}
    void SetRange(int32_t low, int32_t high) override { log.push_back(std::to_string(low) + ".." + std::to_string(high)); }
    // The position is cut to a whole number, so 2.9 still counts as 2 and the cancel comes at 3.
    void SetPos(float pos) override { position = int(pos); }
    bool IsCancelled() override { return position >= 3; }
    int position = 0;
};

}  // namespace

TEST(CacheMaint, ACancelledDeletionLeavesTheRestOfTheList)
{
    ToolDir dir;
    std::vector<CacheFileEntry> files;
    for (int i = 0; i < 5; ++i) {
        const fs::path path = dir / ("f" + std::to_string(i) + ".~amd");
        WriteFile(path);
        files.push_back(CacheFileEntry{C(path), 16, 0});
    }
    CancellingDlg::log.clear();
    // The maker hands a newly allocated dialog to the code that asked for it; the test neither
    // keeps nor deletes it.
    StoreProgress_SetDlgMaker([](const CStr& title, bool cancel) -> CStoreProgressDlg* { return new CancellingDlg(title, cancel); });
    const int32_t deleted = CacheMaint_DeleteListed(files);
    // The maker is process-wide, so it is taken out again before the checks and later tests do not
    // get a dialog that cancels itself.
    StoreProgress_SetDlgMaker(nullptr);
    // Two deleted files mean that position 3 was announced, and the cancel noticed, before the
    // third file was touched.
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(CancellingDlg::log, (std::vector<std::string>{"Deleting cancel", "0..5"}));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(fs::exists(files[size_t(i)].path.ToUtf8()), i >= 2) << i;
}

TEST(CacheMaint, LeftoversGoByTheirExactNameAndNeverThroughALink)
{
    ToolDir dir;
    const fs::path folder = dir / "app";
    fs::create_directories(folder);
    // A leftover is "~", at least one digit, then exactly ".und" or ".fs" in lower case. The
    // others each break one part: no "~", a letter among the digits, no digits, upper case, a
    // longer ending.
    for (const char* name : {"~12.und", "~7.fs", "notes.und", "my.fs", "~12a.und", "~.und", "~5.FS", "~9.fsx"})
        WriteFile(folder / name);
    WriteFile(dir / "target.und");
    // The link's own name fits the pattern, so only its being a link can save it and the file it
    // points to.
    fs::create_symlink(dir / "target.und", folder / "~3.und");
    fs::create_directories(folder / "~4.fs");

    EXPECT_EQ(CacheMaint_DeleteLeftovers(C(folder)), 2);
    EXPECT_FALSE(fs::exists(folder / "~12.und"));
    EXPECT_FALSE(fs::exists(folder / "~7.fs"));
    for (const char* name : {"notes.und", "my.fs", "~12a.und", "~.und", "~5.FS", "~9.fsx", "~4.fs"})
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    // is_symlink looks at the link itself while exists follows it, so the two checks cover the
    // link and its target separately.
    EXPECT_TRUE(fs::is_symlink(folder / "~3.und"));
    EXPECT_TRUE(fs::exists(dir / "target.und"));
}

namespace {

// The analysis modules over folders of the test's own.
class MediaCacheTest : public ::testing::Test {
protected:
    // The signature database and the record store come up before the reader, and TearDown takes
    // them down in the opposite order. A failed ASSERT here skips the test body, but TearDown
    // still runs.
    void SetUp() override
    {
        Dialogs_SetHost(&dialogs);
        for (const char* sub : {"media", "cache", "text", "sig", "sap"}) fs::create_directories(dir / sub);
        ASSERT_TRUE(FileSig_Init(C(dir / "sig")));
        ASSERT_TRUE(Sap_Init(C(dir / "sap"), CStr()));
        ASSERT_TRUE(Reader_Init(C(dir / "cache"), C(dir / "text")));
    }
    void TearDown() override
    {
        Reader_Kill();
        Sap_Kill();
        FileSig_Kill();
        Dialogs_SetHost(nullptr);
    }
    // Every cache file the signature may have, in both folders.
    std::vector<fs::path> MakeCache(const MediaSig& sig)
    {
        std::vector<CStr> names;
        // The second call has to add to the names of the first, since one list serves both
        // folders.
        MediaCache_ListFiles(C(dir / "cache"), sig, names);
        MediaCache_ListFiles(C(dir / "text"), sig, names);
        std::vector<fs::path> made;
        for (const CStr& name : names) {
            made.emplace_back(name.ToUtf8());
            WriteFile(made.back());
        }
        return made;
    }
    // An empty list also gives false, so a check that nothing is left means something only when
    // files were made in the first place.
    static bool AnyLeft(const std::vector<fs::path>& files)
    {
        return std::any_of(files.begin(), files.end(), [](const fs::path& p) { return fs::exists(p); });
    }

    ToolDir dir;
    ScriptedDialogHost dialogs;
};

}  // namespace

TEST_F(MediaCacheTest, DeletingAMediaFilesCacheTakesEveryKindSizeFolderAndRecord)
{
    const fs::path media = dir / "media" / "song.wav";
    WriteFile(media, 50000, 'a');
    const MediaSig sig = FileSig_Get(C(media));
    ASSERT_TRUE(sig.IsValid());
    const std::vector<fs::path> files = MakeCache(sig);
    // 2 * 9 * 4 = 72 files. The exact count also makes sure that the check after the deletion does
    // not pass on an empty list.
    EXPECT_EQ(files.size(), 2u * 9u * 4u);
    // This file has a cache kind's ending and lies in the same folder, but its name does not come
    // from the signature. It shows that the deletion goes by signature and not by folder or kind.
    const fs::path other = dir / "cache" / "other.~askm";
    WriteFile(other);
    const uint8_t record[4] = {1, 2, 3, 4};
    for (int32_t type = 0; type < 4; ++type) ASSERT_TRUE(Sap_WriteRecord(type, sig, record, 4));

    MediaCache_DeleteFiles(C(media));
    EXPECT_FALSE(AnyLeft(files));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(media));
    for (int32_t type = 0; type < 4; ++type) EXPECT_EQ(Sap_ReadRecord(type, sig), nullptr) << type;
    MediaSig held;
    // Peek asks only for a signature already held. FileSig_Get would work it out anew for a file
    // that still exists, as it did at the start of the test, and hide whether the old one was
    // dropped.
    EXPECT_FALSE(FileSig_Peek(C(media), held));
}

TEST_F(MediaCacheTest, AnEditedFileAnnouncedByAFileNoticeLosesItsOldSignaturesCache)
{
    const fs::path media = dir / "media" / "clip.wav";
    WriteFile(media, 40000, 'a');
    // This call also makes the database hold the old signature, the only link from the path to the
    // stale cache files once the content has changed.
    const MediaSig before = FileSig_Get(C(media));
    const std::vector<fs::path> stale = MakeCache(before);
    // Rewritten with other content and size: the signature as it is now has no files.
    WriteFile(media, 41000, 'b');
    bool readable = false;
    const MediaSig now = MediaSig_Read(C(media), readable);
    // If both signatures were equal, the stale files would be the current ones and their removal
    // would say nothing about an edited file.
    ASSERT_FALSE(now == before);

    CacheMaint_OnDriveEvent(kDriveMonFileModified, C(media));
    EXPECT_FALSE(AnyLeft(stale));
    // A notice of a file that is gone, or of a folder, deletes nothing.
    const std::vector<fs::path> fresh = MakeCache(FileSig_Get(C(media)));
    CacheMaint_OnDriveEvent(kDriveMonFileModified, C(dir / "media" / "gone.wav"));
    CacheMaint_OnDriveEvent(kDriveMonFileRemoved, C(dir / "media"));
    EXPECT_TRUE(fs::exists(fresh.front()));
}

namespace {

// The dialogs: the shell's dialog set-up, the skin, the options under the test's home
// and a cache host the test controls.
class CacheDialogs : public velmor::test::ShellDialogs {
protected:
    void SetUp() override
    {
        // The drawing tests of this binary leave an application without windows behind;
        // the window layer makes its own.
        DrawSys_Stop();
        ShellDialogs::SetUp();
        // The test mode is chosen before the timer starts, and TearDown leaves it only after
        // SysTimer_Kill.
        SysTimer_SetTestMode(true, 9000000);
        ASSERT_TRUE(SysTimer_Init());
        skin = Res_LoadModule(VELMOR_WENDRA);
        GIDX_Init(skin);
        ASSERT_TRUE(AppOpts_Init());
        // The folder the options start with is remembered, because tests move the cache elsewhere.
        // TearDown puts it back so that the next test begins at the same place.
        cache = AppOpts_GetCacheFolder();
        fs::create_directories(cache.ToUtf8());
        fs::create_directories(TestHome() / "sig");
        ASSERT_TRUE(FileSig_Init(C(TestHome() / "sig")));
        CacheHost host;
        // The callbacks read the fixture's members when they are called, so a test steers the host
        // just by assigning rendering, uploading, open or acceptReload, even after the dialog has
        // been made.
        host.isRendering = [this] { return rendering; };
        host.isUploading = [this] { return uploading; };
        host.listOpenMedia = [this](std::vector<CStr>& paths) { paths = open; };
        // Each prompt is logged with its text, whatever the answer. acceptReload starts as false,
        // so a test that does not set it plays a user who declines.
        host.closeForReload = [this](const CStr& reason) {
            prompts.push_back(reason.ToUtf8());
            return acceptReload;
        };
        host.reload = [this] { ++reloads; };
        CacheHost_Connect(host);
    }
    void TearDown() override
    {
        ParseStatusDlg_Close();
        // The connected callbacks hold a pointer to this fixture. An empty host replaces them
        // before the fixture is destroyed.
        CacheHost_Connect(CacheHost());
        // ParseStatus has already called Reader_Kill when it reaches this TearDown, and other
        // tests never started the reader, so the call has to bear both.
        Reader_Kill();
        FileSig_Kill();
        AppOpts_SetCacheFolder(cache);
        GIDX_Kill();
        // The pointer is still null when SetUp failed before the skin was loaded.
        if (skin) Res_FreeModule(skin);
        SysTimer_Kill();
        SysTimer_SetTestMode(false);
        ShellDialogs::TearDown();
    }

    ResModule* skin = nullptr;
    CStr cache;
    bool rendering = false;
    bool uploading = false;
    bool acceptReload = false;
    int reloads = 0;
    std::vector<CStr> open;
    std::vector<std::string> prompts;
};

}  // namespace

TEST_F(CacheDialogs, TheRecordIsWrittenWithItsCrcAndADamagedOneGivesTheDefaults)
{
    ASSERT_EQ(Maintenance_Init(), 1);
    EXPECT_EQ(CacheMaint_Record().menuIndex, 2);
    // The choice counts menu items from one and the record from zero: item 9 is stored as index 8,
    // as the bytes read back below show. The two refused choices that follow return -1 and leave
    // that index alone.
    EXPECT_EQ(CacheMaint_TakeAgeChoice(9), 48);  // "2  Days"
    EXPECT_EQ(CacheMaint_TakeAgeChoice(7), -1);  // a separator
    EXPECT_EQ(CacheMaint_TakeAgeChoice(0), -1);  // nothing chosen
    ASSERT_EQ(Maintenance_Kill(), 1);
    std::vector<uint8_t> value;
    ASSERT_EQ(Registry_ReadCurrent(CStr(u"CacheMaint"), value), 1);
    // 208 bytes of record and a 4-byte CRC behind them make 212.
    ASSERT_EQ(value.size(), 212u);
    const uint32_t crc = uint32_t(crc32(0, value.data(), 208));
    // The CRC is stored lowest byte first. The cast on the top byte keeps the shift by 24 out of
    // the sign bit of an int and makes the whole sum unsigned.
    EXPECT_EQ(value[208] | value[209] << 8 | value[210] << 16 | uint32_t(value[211]) << 24, crc);
    EXPECT_EQ(value[4], 8);
    ASSERT_EQ(Maintenance_Init(), 1);
    EXPECT_EQ(CacheMaint_Record().menuIndex, 8);
    Maintenance_Kill();

    // 207 bytes with a right CRC, and 208 with a wrong one.
    std::vector<uint8_t> shortRecord(value.begin(), value.begin() + 207);
    ASSERT_EQ(Registry_WriteBlob(CStr(u"CacheMaint"), shortRecord), 1);
    Maintenance_Init();
    EXPECT_EQ(CacheMaint_Record().menuIndex, 2);
    Maintenance_Kill();
    // One bit changes while the old CRC stays behind it. WriteValue stores the bytes as they are,
    // so the mismatch survives into the registry.
    value[5] ^= 1;
    ASSERT_EQ(Registry_WriteValue(CStr(u"CacheMaint"), value), 1);
    Maintenance_Init();
    EXPECT_EQ(CacheMaint_Record().menuIndex, 2);
    Maintenance_Kill();

    // Item texts count from zero. Index 0 carries the lead-in before the tab, index 21 has blanks
    // of that column in its place, and index 23 is the delete-all item with no tab.
    EXPECT_EQ(CacheMaint_AgeItemText(0, CStr(u"Not used for..."), CStr(u"Delete all")).ToUtf8(),
              "Not used for... \t1  Hour");
    EXPECT_EQ(CacheMaint_AgeItemText(21, CStr(u"a"), CStr(u"b")).ToUtf8(), "                \t12 Months");
    EXPECT_EQ(CacheMaint_AgeItemText(23, CStr(u"a"), CStr(u"Delete all")).ToUtf8(), "Delete all");
}

TEST_F(CacheDialogs, StartDeletesLeftoversOfTheAppDataFolderOnly)
{
    const fs::path folder(AppDataFolder_Get().ToUtf8());
    fs::create_directories(folder);
    WriteFile(folder / "~31.und");
    // The ending is that of a leftover but the "~" and digits are absent, so Maintenance_Init has
    // to leave it.
    WriteFile(folder / "notes.fs");
    Maintenance_Init();
    EXPECT_FALSE(fs::exists(folder / "~31.und"));
    EXPECT_TRUE(fs::exists(folder / "notes.fs"));
    Maintenance_Kill();
}

TEST_F(CacheDialogs, APurgeWaitsForRendersAndUploadsAndAsksBeforeTouchingOpenMedia)
{
    const fs::path folder(cache.ToUtf8());
    const fs::path media = TestHome() / "open.wav";
    WriteFile(media, 30000, 'o');
    const MediaSig sig = FileSig_Get(C(media));
    // The name begins with the signature of open.wav, which is how a purge can tell that the file
    // belongs to an open mix. The name of the loose file belongs to no media here.
    const fs::path inUse = folder / (SigToFileName(sig).ToUtf8() + "_640_480.~vskm");
    const fs::path loose = folder / "0123_45_67.~askm";
    WriteFile(inUse);
    WriteFile(loose);
    CCacheDlg dialog(0);

    rendering = true;
    dialog.Purge(0, true, true);
    // Messages add up over the test, so each refusal is checked by the new total as well as by its
    // text.
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Cache cannot be modified while a mix is rendering.");
    EXPECT_EQ(dialogs.messages[0].caption, "VelmorPC");
    rendering = false;
    uploading = true;
    dialog.Purge(0, true, true);
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[1].text, "Cache cannot be modified while a YouTube upload is in progress.");
    uploading = false;
    EXPECT_TRUE(fs::exists(inUse) && fs::exists(loose));

    // A cache file of an open mix's media: the reload prompt; declined, nothing goes.
    open = {C(media)};
    // Both files were written a moment ago, so an age of 0 must take files however new they are.
    dialog.Purge(0, false, false);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0], "Some temporary files are currently in use so all open mixes must be closed before the "
                          "operation may proceed.");
    // Declining saves the loose file as well, although nothing uses it: the purge is dropped as a
    // whole, not file by file.
    EXPECT_TRUE(fs::exists(inUse) && fs::exists(loose));
    acceptReload = true;
    dialog.Purge(0, false, false);
    EXPECT_FALSE(fs::exists(inUse) || fs::exists(loose));
    EXPECT_EQ(reloads, 1);

    // Nothing of an open file: no prompt.
    WriteFile(loose);
    dialog.Purge(0, false, false);
    // The two prompts are those of the declined and the accepted purge; this third purge added
    // none.
    EXPECT_EQ(prompts.size(), 2u);
    EXPECT_FALSE(fs::exists(loose));
}

TEST_F(CacheDialogs, ACacheOnANetworkMountAsksFirst)
{
    const std::string folder = cache.ToUtf8();
    const fs::path file = fs::path(folder) / "a.~pfd";
    WriteFile(file);
    // A line in the form of Linux's mountinfo: the fifth field is the mount point, and the file
    // system type and source follow the lone dash. The same folder is shared as cifs and not
    // shared as ext4, so the type decides.
    const std::string mountInfo = "41 22 0:50 / " + folder + " rw - cifs //NAS/Cache rw\n";
    const std::vector<MountEntry> mounts = Mount_ParseInfo(mountInfo);
    EXPECT_TRUE(CacheMaint_IsSharedLocation(cache, mounts));
    // A path beginning with two slashes counts as shared by itself, with no mount listed.
    EXPECT_TRUE(CacheMaint_IsSharedLocation(CStr(u"//nas/cache"), {}));
    EXPECT_FALSE(CacheMaint_IsSharedLocation(cache, Mount_ParseInfo("41 22 0:50 / " + folder + " rw - ext4 /dev/sdb1 rw\n")));

    CCacheDlg dialog(0);
    dialogs.AnswerMessage(kIdNo);
    // PurgeWith takes the mount list as an argument, so the question can be tested without a
    // network mount on the machine.
    dialog.PurgeWith(0, false, false, mounts);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "The current media cache location is shared and may be used by other computers "
                                        "or users. \r\n\r\nAre you sure you want to continue?");
    EXPECT_TRUE(fs::exists(file));
    dialogs.AnswerMessage(kIdYes);
    dialog.PurgeWith(0, false, false, mounts);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(CacheDialogs, ANewLocationAsksTheReloadAndOnYesTheOptionsAndTextFollow)
{
    CCacheDlg dialog(0);
    ASSERT_TRUE(dialog.Create(true));
    // 26 characters are exactly the first line with its line break: 7 for "Using: ", 1 for the
    // tab, 16 for "Default Location" and 2 for the break. What follows depends on the machine and
    // is left out.
    EXPECT_EQ(dialog.GetLocationText().Left(26).ToUtf8(), "Using: \tDefault Location\r\n");
    EXPECT_FALSE(dialog.GetButton(CCacheDlg::kDefaultId)->IsEnabled());

    // The current folder again: nothing asked, nothing changed.
    EXPECT_TRUE(dialog.ApplyLocation(cache));
    EXPECT_TRUE(prompts.empty());
    // A folder whose name differs in case only is another folder.
    const fs::path other = fs::path(cache.ToUtf8()).parent_path() / "MediaCacheOther";
    fs::create_directories(other);
    // acceptReload is still false here, so the change is refused and the option has to keep the
    // old folder.
    EXPECT_FALSE(dialog.ApplyLocation(C(other)));
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0], "To apply the new cache location all open mixes must now be reloaded.");
    EXPECT_TRUE(AppOpts_GetCacheFolder().Equals(cache));
    acceptReload = true;
    EXPECT_TRUE(dialog.ApplyLocation(C(other)));
    EXPECT_TRUE(AppOpts_GetCacheFolder().Equals(C(other)));
    EXPECT_EQ(reloads, 1);
    EXPECT_NE(dialog.GetLocationText().Find(C(other).GetString()), -1);
    EXPECT_NE(dialog.GetLocationText().Find(u" GB available"), -1);
    EXPECT_TRUE(dialog.GetButton(CCacheDlg::kDefaultId)->IsEnabled());
    SaveFace(dialog, "cache-dialog.png");

    // Back to the default through its button.
    dialog.OnButton(CCacheDlg::kDefaultId);
    // No further setting is needed, as acceptReload is still true and the reload is granted again.
    EXPECT_TRUE(AppOpts_GetCacheFolder().Equals(cache));
    EXPECT_FALSE(dialog.GetButton(CCacheDlg::kDefaultId)->IsEnabled());
    dialog.Close(0);
}

TEST_F(CacheDialogs, TheCacheVolumeGoingOpensTheMissingWindowAndItsReturnClosesIt)
{
    const fs::path other = TestHome() / "usb" / "cache";
    // The folder "usb" plays the removable volume, with the cache one level below it.
    fs::create_directories(other);
    ASSERT_TRUE(AppOpts_SetCacheFolder(C(other)));
    // The beep count runs through the whole process, so only the difference from here is compared.
    const unsigned beeps = Win_GetBeepCount();
    // "us" is the beginning of "usb" as text but not a folder above the cache, so paths have to be
    // matched by whole components.
    CacheMaint_OnDriveEvent(kDriveMonDriveRemoved, C(TestHome() / "us"));  // a name prefix only
    EXPECT_EQ(CacheMaint_GetMissingDlg(), nullptr);
    CacheMaint_OnDriveEvent(kDriveMonDriveRemoved, C(TestHome() / "usb"));
    CCacheMissingDlg* missing = CacheMaint_GetMissingDlg();
    ASSERT_NE(missing, nullptr);
    EXPECT_NE(missing->GetText().Find(C(other).GetString()), -1);
    EXPECT_NE(missing->GetText().Find(u"apppears to no longer exist."), -1);
    EXPECT_EQ(Win_GetBeepCount(), beeps + 1);
    SaveFace(*missing, "cache-missing.png");
    // A volume that does not contain the cache coming in leaves the same window open.
    CacheMaint_OnDriveEvent(kDriveMonDriveAdded, C(TestHome() / "elsewhere"));
    EXPECT_EQ(CacheMaint_GetMissingDlg(), missing);
    CacheMaint_OnDriveEvent(kDriveMonDriveAdded, C(TestHome() / "usb"));
    EXPECT_EQ(CacheMaint_GetMissingDlg(), nullptr);
    // Through the drive monitor's listener list, as the program hears it.
    Maintenance_Init();
    // Queueing only stores the event; DispatchEvents passes it to the listeners, among them the
    // one Maintenance_Init added. Maintenance_Kill then has to close the window that this opened.
    DriveMon_QueueFileEvent(C(TestHome() / "usb"), kDriveMonDriveRemoved);
    DriveMon_DispatchEvents(false);
    EXPECT_NE(CacheMaint_GetMissingDlg(), nullptr);
    Maintenance_Kill();
    EXPECT_EQ(CacheMaint_GetMissingDlg(), nullptr);
}

namespace {

class ParseStatus : public CacheDialogs {
protected:
    void SetUp() override
    {
        // The base comes first because it finds the cache folder and starts the modules that the
        // reader is given here.
        CacheDialogs::SetUp();
        ASSERT_TRUE(Reader_Init(cache, AppOpts_GetDefaultCacheFolder()));
        // Get hands out a reference of its own, which has to be released once: by TearDown, or by
        // a test that then sets mgr to null.
        mgr = CParsingMgr::Get();
        ASSERT_NE(mgr, nullptr);
    }
    void TearDown() override
    {
        ParseStatusDlg_Close();
        if (mgr) {
            // Held jobs keep their workers busy. The holds and the pause are lifted before
            // Reader_Kill, so that no worker is left waiting in a job while the manager ends.
            for (CWorkJob* job : jobs) job->hold = false;
            mgr->SetPaused(false);
            mgr->Release();
        }
        Reader_Kill();
        // The fixture's own references go last, after the dialog and the reader, which may use the
        // jobs until then.
        for (CWorkJob* job : jobs) job->Release();
        CacheDialogs::TearDown();
    }
    // The new job's first reference belongs to the fixture, and the reference counts in the tests
    // include it. Held from the start, the job cannot finish and leave the queue before a test has
    // looked at it.
    CWorkJob* Job(const char16_t* path, int32_t kind)
    {
        jobs.push_back(new CWorkJob(CStr(path), kind));
        jobs.back()->hold = true;
        return jobs.back();
    }
    // Rows are read in the order shown. The column is given by its place, but GetItemText wants
    // the column's id, hence the lookup.
    static std::vector<std::string> Column(CGrobListView* list, int32_t column)
    {
        std::vector<std::string> texts;
        for (int32_t i = 0; i < list->GetItemCount(); ++i) {
            CStr text;
            list->GetItemText(list->GetItem(i), list->GetColumn(column).id, text);
            texts.push_back(text.ToUtf8());
        }
        return texts;
    }

    CParsingMgr* mgr = nullptr;
    std::vector<CWorkJob*> jobs;
};

}  // namespace

TEST_F(ParseStatus, RowsFollowTheQueueAndTheStatusCountsIt)
{
    // Three threads for three held jobs: a job taken by a worker stays there and still counts in
    // the statistics.
    mgr->SetThreadCount(3);
    Job(u"/music/a.mp3", kParseAudio);
    Job(u"/films/b.mp4", kParseVideo);
    Job(u"/photos/c.jpg", kParseImage);
    for (CWorkJob* job : jobs) ASSERT_TRUE(mgr->QueueJob(job));
    // The pending position turns negative once a worker has taken the job, while the total stays
    // at 3.
    ASSERT_TRUE(::test::WaitFor([&] { return mgr->GetStats().jobs == 3 && mgr->GetPendingPosition(jobs[0]) < 0 &&
                                                   mgr->GetPendingPosition(jobs[2]) < 0; }));
    Job(u"/text/d.txt", kParseText);
    // 9 is no kind the dialog knows, which gives the single "Unknown" row below.
    Job(u"/other/e.bin", 9);
    // Paused before the last two jobs are queued, so both stay pending and e.bin ends up in the
    // last row.
    mgr->SetPaused(true);
    ASSERT_TRUE(mgr->QueueJob(jobs[3]));
    ASSERT_TRUE(mgr->QueueJob(jobs[4]));

    ParseStatusDlg_Show(0);
    CParseStatusDlg* dialog = ParseStatusDlg_Get();
    ASSERT_NE(dialog, nullptr);
    CGrobListView* list = dialog->GetList();
    EXPECT_EQ(list->GetItemCount(), 5);
    EXPECT_EQ(dialog->GetStatusLabel()->GetText().ToUtf8(), "5 media streams");
    const std::vector<std::string> types = Column(list, 2);
    EXPECT_EQ(std::count(types.begin(), types.end(), "Unknown"), 1);
    EXPECT_EQ(std::count(types.begin(), types.end(), "Text"), 1);
    // The dialog splits the path: column 0 shows the file name and column 3 the folder.
    EXPECT_EQ(Column(list, 0).back(), "e.bin");
    EXPECT_EQ(Column(list, 3).back(), "/other");
    EXPECT_TRUE(dialog->GetPauseButton()->IsChecked());
    SaveFace(*dialog, "parse-status.png");

    // A job that leaves goes at the next tick; the dialog holds one reference per row.
    const int32_t held = jobs[4]->GetRefCount();
    mgr->RemoveJob(jobs[4]);
    // Still 5: the list is brought up to date by the tick, not by the removal itself.
    EXPECT_EQ(list->GetItemCount(), 5);
    dialog->OnTick();
    EXPECT_EQ(list->GetItemCount(), 4);
    EXPECT_EQ(jobs[4]->GetRefCount(), held - 2);
    EXPECT_EQ(dialog->GetStatusLabel()->GetText().ToUtf8(), "4 media streams");

    // Closing lets go of every row and of the manager.
    ParseStatusDlg_Close();
    EXPECT_EQ(ParseStatusDlg_Get(), nullptr);
    EXPECT_EQ(jobs[3]->GetRefCount(), 2);  // ours and the manager's
}

TEST_F(ParseStatus, AFullCacheDriveIsShownAndReaderKillClosesTheDialog)
{
    // The proc file system reports no free space, so a cache folder there looks like a full drive
    // without filling one.
    CParsingMgr* full = new CParsingMgr(CStr(u"/proc"));
    CParsingMgr* previous = CParsingMgr::Install(full);
    // Install returns the manager it replaced, and that reference passes to the caller. The one in
    // mgr is separate and is released at the end of the test.
    if (previous) previous->Release();
    Job(u"/music/a.mp3", kParseAudio);
    ASSERT_TRUE(full->QueueJob(jobs[0]));
    const double now = SysTimer_GetSeconds();
    full->CheckDiskSpace(now);
    // The time is an argument, so six seconds pass without waiting.
    full->CheckDiskSpace(now + 6);
    ASSERT_EQ(full->GetStats().diskLow, 1);
    ParseStatusDlg_Show(0);
    CParseStatusDlg* dialog = ParseStatusDlg_Get();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetStatusLabel()->GetText().ToUtf8(), "1 media streams  !!! CACHE DRIVE IS FULL !!!");
    Reader_Kill();
    EXPECT_EQ(ParseStatusDlg_Get(), nullptr);
    mgr->Release();
    // With its reference released, null keeps TearDown from using the old manager again.
    mgr = nullptr;
}

TEST_F(ParseStatus, DraggingTheLastPendingJobFirstMakesItTheNextAndPausesOnlyForTheDrag)
{
    // The queue is filled while paused, so the three jobs stand in the order they were added and
    // no worker takes one in between.
    mgr->SetPaused(true);
    for (const char16_t* path : {u"/a/1.wav", u"/a/2.wav", u"/a/3.wav"}) {
        Job(path, kParseAudio);
        ASSERT_TRUE(mgr->QueueJob(jobs.back()));
    }
    mgr->SetPaused(false);
    // Not paused before: the drag pauses and its end resumes.
    ParseStatusDlg_Show(0);
    CParseStatusDlg* dialog = ParseStatusDlg_Get();
    ASSERT_NE(dialog, nullptr);
    mgr->SetThreadCount(1);
    CGrobListView* list = dialog->GetList();
    ASSERT_EQ(list->GetItemCount(), 3);
    const int32_t pendingBefore = mgr->GetPendingPosition(jobs[2]);

    dialog->OnBeginDrag(CPointV(), CPointV());
    EXPECT_TRUE(mgr->IsPaused());
    // A worker may have taken a job already, which changes where the rows stand.
    const std::vector<CParseJob*> rows = dialog->GetRowJobs();
    // The row is looked up by its job instead of being taken as index 2, because the order may
    // have changed by now.
    const auto last = std::find(rows.begin(), rows.end(), jobs[2]);
    ASSERT_NE(last, rows.end());
    CGrowArray<CListItem*> moved;
    moved.Add(list->GetItem(int32_t(last - rows.begin())));
    CListItem* target = list->GetItem(0);
    list->MoveItems(moved, &target);
    // MoveItems reorders only the rows on screen; this call carries the new order over to the
    // manager's queue.
    dialog->OnItemsMoved();
    // Read while the drag still holds the workers: once it ends they take the jobs.
    EXPECT_EQ(dialog->GetRowJobs().front(), jobs[2]);
    // From position 2 the job has to move forward. The bound of at least 1 covers the case where
    // workers had taken the others and it already stood at 0: 0 < 1 still holds.
    EXPECT_LT(mgr->GetPendingPosition(jobs[2]), std::max(pendingBefore, 1));
    dialog->OnDragEnd();
    EXPECT_FALSE(mgr->IsPaused());

    // Paused before: it stays paused after the drag.
    mgr->SetPaused(true);
    dialog->OnBeginDrag(CPointV(), CPointV());
    dialog->OnDragEnd();
    EXPECT_TRUE(mgr->IsPaused());
    mgr->SetPaused(false);
}

TEST_F(ParseStatus, TheControlsStartFromTheManagerAndTheLayoutRoundTrips)
{
    ParseStatusDlg_Show(0);
    CParseStatusDlg* dialog = ParseStatusDlg_Get();
    ASSERT_NE(dialog, nullptr);
    CGrobComboBox* combo = dialog->GetThreadsCombo();
    // One entry for each thread count from 1 up to the maximum, so entry i stands for i + 1
    // threads. The default count is marked with " *".
    ASSERT_EQ(combo->GetCount(), mgr->GetMaxThreadCount());
    for (int32_t i = 0; i < combo->GetCount(); ++i) {
        const std::string expected =
            std::to_string(i + 1) + (i + 1 == mgr->GetDefaultThreadCount() ? " *" : "");
        EXPECT_EQ(combo->GetItemText(i).ToUtf8(), expected);
    }
    EXPECT_EQ(combo->GetItemData(combo->GetCurSel()), mgr->GetThreadCount());
    combo->SetCurSel(0);
    // Setting the selection in code is followed by the change notice, called by hand as if a user
    // had picked the entry.
    dialog->OnComboChange(combo);
    EXPECT_EQ(mgr->GetThreadCount(), 1);

    // The priority: the slider at the table position, the default on its menu command.
    EXPECT_EQ(dialog->GetSlider()->GetValue(), float(ParsePriority_Position(mgr->GetPriority())));
    dialog->GetSlider()->SetValueInt(4);
    dialog->OnCtrlChanged(dialog->GetSlider());
    // Slider positions count from zero in the priority table: position 4 is priority 5, and the
    // default priority 3 sits at position 2.
    EXPECT_EQ(mgr->GetPriority(), 5);
    EXPECT_EQ(dialog->GetSliderCaption().ToUtf8(), "Processing Priority : Very High");
    dialog->OnSliderCommand(kParseRestoreDefaultCommand);
    EXPECT_EQ(mgr->GetPriority(), 3);
    EXPECT_EQ(dialog->GetSlider()->GetValue(), 2.0f);
    // A priority that is not in the table falls back to the position of the default.
    EXPECT_EQ(ParsePriority_Position(9), 2);

    // The layout: a column width survives closing and opening again.
    WinRect before;
    ASSERT_TRUE(dialog->GetWindowRect(before));
    ParseStatusDlg_Close();
    ParseStatusDlg_Show(0);
    dialog = ParseStatusDlg_Get();
    ASSERT_NE(dialog, nullptr);
    WinRect after;
    ASSERT_TRUE(dialog->GetWindowRect(after));
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    ParseStatusDlg_Close();
    // The stored placement made 700 wide: after the chunk's 16-byte header.
    std::vector<uint8_t> stored;
    ASSERT_TRUE(Registry_ReadBlob(CStr(kParseStatusRecord), stored));
    // The size is checked before the raw copies below, which would otherwise run past the end of a
    // short record.
    ASSERT_GE(stored.size(), 16u + kWndPlacementSize);
    uint8_t bytes[kWndPlacementSize];
    std::copy_n(stored.begin() + 16, kWndPlacementSize, bytes);
    WndPlacement placement = WndPlacement_Read(bytes);
    // Only the right edge moves, so the width becomes 700 and the place on the screen stays as it
    // was.
    placement.normal.right = placement.normal.left + 700;
    WndPlacement_Write(placement, bytes);
    std::copy_n(bytes, kWndPlacementSize, stored.begin() + 16);

    // The same record marked as written by a program older than 0x040000BA: ignored,
    // the window keeps the template's size.
    const uint32_t older = kParseStatusOldestRecord - 1;
    // The version is the second 4-byte word of the chunk header, after the magic, lowest byte
    // first. One less than the oldest accepted version is the nearest value that must be refused.
    for (int i = 0; i < 4; ++i) stored[4 + i] = uint8_t(older >> (8 * i));
    // WriteBlob puts a fresh CRC behind the changed bytes, so the version alone can get the record
    // refused.
    ASSERT_EQ(Registry_WriteBlob(CStr(kParseStatusRecord), stored), 1);
    ParseStatusDlg_Show(0);
    ASSERT_NE(ParseStatusDlg_Get(), nullptr);
    ASSERT_TRUE(ParseStatusDlg_Get()->GetWindowRect(after));
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    ParseStatusDlg_Close();
    // Written again by this program: the size it was left at comes back.
    for (int i = 0; i < 4; ++i) stored[4 + i] = uint8_t(GetAppVersion() >> (8 * i));
    // Closing the dialog stored its layout again, so the edited record is written back whole
    // before the next opening.
    ASSERT_EQ(Registry_WriteBlob(CStr(kParseStatusRecord), stored), 1);
    ParseStatusDlg_Show(0);
    ASSERT_TRUE(ParseStatusDlg_Get()->GetWindowRect(after));
    EXPECT_EQ(after.right - after.left, 700);
    ParseStatusDlg_Close();
}

// On an X display with a window manager: the title bar's close button ends the dialog
// like its Close button, letting go of every job it showed.
TEST_F(ParseStatus, OnARealXDisplayTheTitleBarsCloseButtonLetsGoOfTheJobs)
{
    // Without the variable this process is the parent: it runs the same test again in a child on
    // an X display, takes over the result and returns. Everything below the block runs in the
    // child alone.
    if (!std::getenv("VELMOR_X_CHILD")) {
        // The desktop bus library that the X platform brings keeps a buffer to the end of
        // the process; that one leak report alone is not ours.
        const fs::path suppressions = TestHome() / "lsan-dbus.supp";
        std::ofstream(suppressions) << "leak:libdbus-1.so\n";
        const int result = velmor::test::Xvfb_RunChild(
            "ParseStatus.OnARealXDisplayTheTitleBarsCloseButtonLetsGoOfTheJobs", "1280x800x24",
            "LSAN_OPTIONS=suppressions='" + suppressions.string() + "'", true);
        EXPECT_EQ(result, 0) << "the parse status window on the X display (see the child's output above)";
        return;
    }
    // While paused, no worker takes a job, so the reference counts below stay exact.
    mgr->SetPaused(true);
    for (const char16_t* path : {u"/music/a.mp3", u"/films/b.mp4"}) {
        // The second letter tells the two paths apart: "/music" is queued as audio, "/films" as
        // video.
        Job(path, path[1] == u'm' ? kParseAudio : kParseVideo);
        ASSERT_TRUE(mgr->QueueJob(jobs.back()));
    }
    ParseStatusDlg_Show(0);
    CParseStatusDlg* dialog = ParseStatusDlg_Get();
    ASSERT_NE(dialog, nullptr);
    const WindowId window = dialog->GetWindow();
    EXPECT_EQ(jobs[0]->GetRefCount(), 3);  // ours, the manager's and the row's
    const std::string id = std::to_string(WinQt_Widget(window)->winId());
    int extents[4];
    velmor::test::Xvfb_FrameExtents(id, [] { Pump(); }, extents);
    // extents[2] is the height of the title bar. At 0 there would be no frame and the click below
    // would miss the close button.
    ASSERT_GT(extents[2], 0) << "the window manager framed the window";
    // The face as painted on this display, kept for a person to look at.
    for (int i = 0; i < 10; ++i) {
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    SaveFace(*dialog, "parse-status-x11.png");

    WinRect client{};
    ASSERT_TRUE(Win_GetClientRect(window, client));
    WinPoint corner{client.right, 0};
    ASSERT_TRUE(Win_ClientToScreen(window, corner));
    // The button is taken as a square at the right end of the title bar, as wide as the bar is
    // high. With a right border of 4 and a bar of 24 the click lands 8 left of the client's right
    // edge and 12 above its top, in the middle of that square.
    const int x = corner.x + extents[1] - extents[2] / 2, y = corner.y - extents[2] / 2;
    const std::string click = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1";
    // The click goes through the X server and the window manager, so the close request reaches the
    // window as it would from a user.
    ASSERT_EQ(std::system(click.c_str()), 0);
    // Waits up to about 2 seconds, 100 rounds of 20 ms, and stops as soon as the dialog is gone.
    for (int i = 0; i < 100 && ParseStatusDlg_Get(); ++i) {
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(ParseStatusDlg_Get(), nullptr) << "the window is gone after its close button";
    // The row's reference is gone; the fixture's and the manager's remain, as the paused jobs are
    // still queued.
    EXPECT_EQ(jobs[0]->GetRefCount(), 2);
    EXPECT_EQ(jobs[1]->GetRefCount(), 2);
}
