// The drive monitor's drive list, listeners, free space and settings record.
#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "browser/drivemon/DriveMon.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "foundation/SysInfo.h"
#include "foundation/SysTimer.h"
#include "media/FileTypes.h"
#include "platform/folders/Folders.h"
#include "shell/settings/Registry.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

using Heard = std::vector<std::pair<std::string, int32_t>>;

// Keeps each notice as a path and code pair, in order of arrival, so that a test can compare the
// whole history at once.
struct Recorder : CDriveMonListener {
    Heard heard;
    std::function<void()> during;  // runs inside each call
    void OnDriveMonEvent(const CDriveMonNotice& notice) override
    {
        heard.emplace_back(notice.item.GetText().ToUtf8(), notice.code);
        // Runs after the notice is stored, so the hook already sees the current one in heard. The
        // listener test relies on this when it counts to two.
        if (during) during();
    }
};

// A final newline adds no empty entry: "a\nb\n" gives two lines. The free space test depends on
// this when it takes the last line as the value.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// findmnt writes spaces and other awkward bytes of a mount point as "\xHH".
std::string Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape takes four characters, so "/my\x20disk" becomes "/my disk". The length check
        // keeps a cut escape at the end of the text as plain characters, and the loop's own step
        // adds to the 3 to pass the whole escape.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            out += char(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

class DriveMonTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(FileTypes_Init(), 1);
        SysInfo_Init();
        Registry_Init();
    }
    void SetUp() override
    {
        // The monitor's state belongs to the process, not to a test. File events left by an
        // earlier test are taken and dropped, and pending drive changes are worked off before the
        // new test adds its listener.
        std::vector<DriveMonFileEvent> stale;
        DriveMon_TakeFileEvents(stale);
        DriveMon_DispatchEvents(true);
    }
};

}  // namespace

TEST_F(DriveMonTest, TheDrivesAreTheRealMountPointsRootFirstAndTermRemovesEachOnce)
{
    // Must come before DriveMon_Init, which lists the user folders that exist. The pictures folder
    // is deliberately not made, so its absence from the list can be checked.
    for (FolderKind kind : {FolderKind::Music, FolderKind::Videos}) fs::create_directories(Folder_Get(kind));
    ASSERT_EQ(DriveMon_Init(), 1);
    // The check goes one way: each drive that is not special must be among these mount points, but
    // a mount point may be missing from the drives.
    const std::vector<std::string> real = Lines(ToolOutput("findmnt --real -rn -o TARGET"));
    const std::vector<const CDriveMonDrive*> drives = DriveMon_GetDrives();
    ASSERT_FALSE(drives.empty());
    EXPECT_EQ(drives[0]->root.ToUtf8(), "/");
    std::vector<std::string> specials;
    for (const CDriveMonDrive* drive : drives) {
        // User folders are not mount points, so they are collected in list order for the
        // comparison below and left out of the findmnt check.
        if (drive->special) {
            specials.push_back(drive->root.ToUtf8());
            continue;
        }
        const std::string root = drive->root.ToUtf8();
        EXPECT_NE(std::find_if(real.begin(), real.end(), [&](const std::string& t) { return Unescape(t) == root; }),
                  real.end())
            << root << " is no real mount point";
        EXPECT_FALSE(drive->displayName.IsEmpty());
        EXPECT_EQ(drive->network, 0);
    }
    // The user's folders that exist: the music and videos folders; no pictures folder.
    EXPECT_EQ(specials, (std::vector<std::string>{Folder_Get(FolderKind::Music), Folder_Get(FolderKind::Videos)}));
    EXPECT_EQ(DriveMon_FindDrive(CStr(Folder_Get(FolderKind::Music).c_str()))->icon, DriveMonIcon::Music);
    EXPECT_EQ(DriveMon_FindDrive(CStr(Folder_Get(FolderKind::Music).c_str()))->displayName.ToUtf8(), "Music");
    // The lookup goes by display name and ignores case, so "music" finds "Music".
    EXPECT_EQ(DriveMon_GetDriveRootByName(CStr(u"music")).ToUtf8(), Folder_Get(FolderKind::Music));

    Recorder listener;
    DriveMon_AddListener(&listener);
    // If the second registration counted, each removal would be heard twice and the total below
    // would be double the number of drives.
    DriveMon_AddListener(&listener);  // once only
    const size_t count = drives.size();
    // Term reports the removals itself, with no dispatch call. The drive pointers fetched earlier
    // must not be used after this, which is why the count was taken first.
    DriveMon_Term();
    EXPECT_EQ(listener.heard.size(), count);
    EXPECT_TRUE(std::all_of(listener.heard.begin(), listener.heard.end(),
                            [](const auto& n) { return n.second == kDriveMonDriveRemoved; }));
    EXPECT_TRUE(DriveMon_GetDrives().empty());
    DriveMon_RemoveListener(&listener);
}

TEST_F(DriveMonTest, ChangesFromTheWorkerAndTheRootWatchesReachListenersOnTheDispatchingThread)
{
    // The module's own threads: the periodic task drains the root watches once a
    // second, the worker polls the watched folders every two seconds.
    ASSERT_TRUE(SysTimer_Init());
    // The periodic task is started after the timer and stopped before it at the end of the test.
    ASSERT_TRUE(PeriodicMaint_Init());
    const fs::path music = Folder_Get(FolderKind::Music);
    fs::create_directories(music / "albums");
    ASSERT_EQ(DriveMon_Init(), 1);
    std::vector<CFilePathPtr> entries;
    const CFilePathPtr albums(CStr((music / "albums").c_str()));
    ASSERT_TRUE(DriveMon_WatchFolder(albums, entries, false));
    Recorder listener;
    const std::thread::id self = std::this_thread::get_id();
    bool elsewhere = false;
    // Once set, the flag stays set, so a single call on another thread is enough to fail the check
    // at the end.
    listener.during = [&] { elsewhere = elsewhere || std::this_thread::get_id() != self; };
    DriveMon_AddListener(&listener);

    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Both entries are made after the watch was set up, so the listener can learn of them only as
    // changes.
    std::ofstream(music / "albums/track.mp3") << "x";
    fs::create_directory(music / "albums/live");
    const Heard expected = {{(music / "albums/track.mp3").string(), kDriveMonFileAdded},
                            {(music / "albums/live").string(), kDriveMonFileAdded}};
    // Looks for the expected notices anywhere in the history, in any order. Other notices may come
    // between them, such as a modification of the new file, and do not matter here.
    auto heardAll = [&] {
        return std::all_of(expected.begin(), expected.end(), [&](const auto& n) {
            return std::find(listener.heard.begin(), listener.heard.end(), n) != listener.heard.end();
        });
    };
    // Eight seconds cover several of the worker's two-second rounds. Notices are delivered inside
    // the dispatch call, so without it the listener would hear nothing however long the wait.
    for (int waited = 0; waited < 8000 && !heardAll(); waited += 20) {
        DriveMon_DispatchEvents(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(heardAll());
    EXPECT_FALSE(elsewhere);
    // The watch and the listener go before Term, so the removals that Term reports no longer reach
    // this listener.
    DriveMon_UnwatchFolder(albums);
    DriveMon_RemoveListener(&listener);
    DriveMon_Term();
    PeriodicMaint_Kill();
    SysTimer_Kill();
}

TEST_F(DriveMonTest, AVolumeArrivingTwiceAddsOneEntryAtTheOneSecondDispatch)
{
    Recorder listener;
    DriveMon_AddListener(&listener);
    // Both arrivals are queued before any dispatch, so the duplicate has to be dropped when they
    // are worked off. The path that does not exist must add no entry. The size check below also
    // needs an empty list at the start, which is why the tests that call DriveMon_Init end with
    // Term.
    DriveMon_UpdateDrives(CStr(u"/"), true);
    DriveMon_UpdateDrives(CStr(u"/"), true);
    DriveMon_UpdateDrives(CStr(u"/no/such/volume"), true);
    // Passing false handles file events only; drive changes stay pending until a call with true.
    EXPECT_EQ(DriveMon_DispatchEvents(false), 0);
    EXPECT_TRUE(listener.heard.empty());
    DriveMon_DispatchEvents(true);
    EXPECT_EQ(listener.heard, (Heard{{"/", kDriveMonDriveAdded}}));
    ASSERT_EQ(DriveMon_GetDrives().size(), 1u);
    const CDriveMonDrive& root = *DriveMon_GetDrives()[0];
    EXPECT_EQ(root.special, 0);
    EXPECT_NE(root.displayName.ToUtf8(), "");
    DriveMon_UpdateDrives(CStr(u"/"), false);
    DriveMon_DispatchEvents(true);
    EXPECT_EQ(listener.heard.back(), (std::pair<std::string, int32_t>{"/", kDriveMonDriveRemoved}));
    EXPECT_TRUE(DriveMon_GetDrives().empty());
    DriveMon_RemoveListener(&listener);
}

TEST_F(DriveMonTest, ListenersMayLeaveInsideTheCallAndHearEveryNoticeInOrder)
{
    Recorder first, second, third;
    // The first listener leaves during its first notice, so it hears only a.mp3, and the others
    // must still get that notice although the list changed during the round.
    first.during = [&] { DriveMon_RemoveListener(&first); };
    second.during = [&] {
        // The second listener is called before the third. On b.mp3 its count reaches two and it
        // removes the third, which therefore misses b.mp3 as well as c.mp3.
        if (second.heard.size() == 2) DriveMon_RemoveListener(&third);
    };
    DriveMon_AddListener(&first);
    DriveMon_AddListener(&second);
    DriveMon_AddListener(&third);
    DriveMon_QueueFileEvent(CStr(u"/m/a.mp3"), kDriveMonFileAdded);
    DriveMon_QueueFileEvent(CStr(u"/m/b.mp3"), kDriveMonFileRemoved);
    DriveMon_QueueFileEvent(CStr(u"/m/c.mp3"), kDriveMonFileModified);
    // The result counts notices, not calls: three here, although the listeners are called five
    // times in all.
    EXPECT_EQ(DriveMon_DispatchEvents(false), 3);
    EXPECT_EQ(first.heard, (Heard{{"/m/a.mp3", 1}}));
    EXPECT_EQ(second.heard, (Heard{{"/m/a.mp3", 1}, {"/m/b.mp3", 2}, {"/m/c.mp3", 3}}));
    EXPECT_EQ(third.heard, (Heard{{"/m/a.mp3", 1}}));
    EXPECT_EQ(DriveMon_DispatchEvents(false), 0);
    DriveMon_RemoveListener(&second);
}

TEST_F(DriveMonTest, FreeSpaceIsWhatDfReportsAndAnUnmountedShareHasNone)
{
    const std::string folder = TestHome().string();
    struct statvfs st {};
    ASSERT_EQ(statvfs(folder.c_str(), &st), 0);
    // df prints a heading and then the value in bytes, so the last line is the number. Its avail
    // column is the space open to ordinary users.
    auto df = [&] { return std::stoull(Lines(ToolOutput("df -B1 --output=avail '" + folder + "'")).back()); };
    // Other writers share the volume and may take and free space between readings, even
    // when df's readings around ours agree: ours is compared within 64 MB, which still
    // tells the space left to us from the free blocks kept for the superuser.
    uint64_t before = 0, ours = 0, after = 1;
    // The unequal starting values force a first round. The loop stops once df gives the same
    // figure on both sides of our reading, and if that never happens in 100 rounds the last three
    // readings are used.
    for (int attempt = 0; attempt < 100 && before != after; ++attempt) {
        before = df();
        ours = DriveMon_GetFreeSpace(CStr(folder.c_str()));
        after = df();
    }
    const uint64_t slack = std::max<uint64_t>(st.f_frsize, uint64_t(64) << 20);
    // The slack is added to our figure rather than taken from df's, because the values are
    // unsigned and a nearly full volume would wrap round to a huge number.
    EXPECT_GE(ours + slack, std::min(before, after));
    EXPECT_LE(ours, std::max(before, after) + slack);
    EXPECT_EQ(DriveMon_IsDiskSpaceLow(CStr(folder.c_str())), ours < 50000000);

    // A place that cannot be measured reports 0 bytes, yet it must not count as low on space, or
    // each unreachable share would look like a full disk.
    EXPECT_EQ(DriveMon_GetFreeSpace(CStr(u"//nosuchserver/share/x")), 0u);
    EXPECT_FALSE(DriveMon_IsDiskSpaceLow(CStr(u"//nosuchserver/share/x")));
    EXPECT_FALSE(DriveMon_IsDiskSpaceLow(CStr(u"/no/such/folder")));
}

TEST_F(DriveMonTest, TheSettingsRecordRoundTripsAndACutRecordKeepsTheDefaults)
{
    DriveMon_SetMonitoring(false, true);
    CBinArchive store;
    store.OpenMemoryWrite(64);
    // The same function saves and loads, depending on how the archive was opened. The bytes are
    // copied out so that they can be read twice below, once whole and once cut.
    DriveMon_Serialize(store);
    const std::vector<uint8_t> bytes(store.GetBuffer(), store.GetBuffer() + store.GetLength());

    // Both settings are set to the opposite of the saved ones, so the checks can pass only if the
    // load really changed them.
    DriveMon_SetMonitoring(true, false);
    CBinArchive load;
    load.OpenMemoryRead(bytes.data(), bytes.size());
    EXPECT_EQ(DriveMon_Serialize(load), 1);
    EXPECT_FALSE(DriveMon_GetMonitorLocal());
    EXPECT_TRUE(DriveMon_GetMonitorNetwork());

    DriveMon_SetMonitoring(true, false);
    CBinArchive cut;
    // With the last two bytes missing the read throws. Both settings must then keep the values set
    // just before, so a partly read record may not be applied by halves.
    cut.OpenMemoryRead(bytes.data(), bytes.size() - 2);
    EXPECT_THROW(DriveMon_Serialize(cut), CExcptFile);
    EXPECT_TRUE(DriveMon_GetMonitorLocal());
    EXPECT_FALSE(DriveMon_GetMonitorNetwork());

    // Through the registry, as Term saves it and Init loads it.
    DriveMon_SetMonitoring(false, true);
    CSerializeFunc serializer(&DriveMon_Serialize);
    ASSERT_EQ(Registry_SaveObject(serializer, CStr(u"DriveMon_3")), 1);
    DriveMon_SetMonitoring(true, false);
    EXPECT_GT(Registry_LoadObject(CStr(u"DriveMon_3"), serializer), 0);
    EXPECT_FALSE(DriveMon_GetMonitorLocal());
    EXPECT_TRUE(DriveMon_GetMonitorNetwork());
    // The settings are shared by the whole process, so they are not left at the loaded values for
    // the tests that follow.
    DriveMon_SetMonitoring(true, false);
}

TEST_F(DriveMonTest, ListingAFolderKeepsVisibleMediaFilesAndFoldersSortedIgnoringCase)
{
    ToolDir dir;
    // The text file is no media file and the name with a leading dot is hidden, so both must be
    // left out. Ignoring case gives A.wav, b.mp3, Sub; a plain byte order would put Sub before
    // b.mp3.
    for (const char* name : {"b.mp3", "A.wav", "c.txt", ".d.mp3"}) WriteBytes(dir / name, {1});
    fs::create_directory(dir / "Sub");
    std::vector<CFilePathPtr> entries;
    CFilePathPtr holder;
    // Joining an empty name adds a trailing slash, and parent_path takes it off again, which
    // yields the folder's own path.
    ASSERT_TRUE(DriveMon_ListFolder(entries, holder, CStr((dir / "").parent_path().c_str()), true, false));
    std::vector<std::string> names;
    for (const CFilePathPtr& e : entries) names.push_back(e.GetLastName().ToUtf8());
    EXPECT_EQ(names, (std::vector<std::string>{"A.wav", "b.mp3", "Sub"}));
    DriveMon_ReleaseFolder(holder);
    EXPECT_TRUE(holder.IsNull());
    // A file is not a folder, so the listing fails. It must also clear the three entries left from
    // the first call, so that a caller cannot take them for the result.
    EXPECT_FALSE(DriveMon_ListFolder(entries, holder, CStr((dir / "c.txt").c_str()), true, false));
    EXPECT_TRUE(entries.empty());
}
