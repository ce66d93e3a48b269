// The drive monitor's root watches (the change filter, and live watches judged against
// inotifywait) and its polled folder watches, with the worker's steps called directly.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ToolRun.h"
#include "browser/drivemon/DriveMon.h"
#include "browser/drivemon/DriveMonHC.h"
#include "browser/drivemon/DriveMonRootWatcher.h"
#include "foundation/SysInfo.h"
#include "media/FileTypes.h"
#include "platform/folders/Folders.h"

// The shell below gets this environment unchanged, so it finds inotifywait through the caller's
// PATH.
extern char** environ;

using namespace velmor;
namespace fs = std::filesystem;

namespace {

using Notices = std::vector<std::pair<int32_t, std::string>>;

// Turns the waiting events into pairs of code and UTF-8 path, in the order they were queued, so
// that a test compares whole lists with ==. Taking also has to empty the queue: several tests call
// this twice and expect nothing the second time. In the expectations below 1 marks a path that
// appeared, 2 one that went and 3 one whose content changed.
Notices TakeNotices()
{
    std::vector<DriveMonFileEvent> events;
    DriveMon_TakeFileEvents(events);
    Notices out;
    for (const DriveMonFileEvent& e : events) out.emplace_back(e.code, e.path.ToUtf8());
    return out;
}

// The temporary stream closes at the end of the statement, so the text is in the file before the
// next step runs. An existing file is truncated and keeps its folder entry, which the overwrite
// tests depend on.
void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Folder times are as coarse as the kernel's clock tick: changes made right after a
// listing could share its time.
void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

class DriveMonWatch : public ::testing::Test {
protected:
    // Runs once per suite, and so once more for the derived DriveMonMounted suite, which inherits
    // it.
    static void SetUpTestSuite()
    {
        ASSERT_EQ(FileTypes_Init(), 1);
        SysInfo_Init();
    }
    // Events are taken through a free function and not from a watcher, so those an earlier test
    // left waiting would otherwise count in this one.
    void SetUp() override { TakeNotices(); }
};

}  // namespace

TEST_F(DriveMonWatch, TheChangeFilterPassesVisibleMediaFilesOutsideTrashAndSystemFolders)
{
    CDriveMonRootWatcher watcher(false);
    // Asked for at run time, because the trash lies under the data folder of whoever runs the
    // test.
    const std::string trash = Folder_Get(FolderKind::Data) + "/Trash/files/song.mp3";
    struct Case {
        bool local, network;      // the options
        // Tells which of the two options decides: a change from a local watch gives 0 while only
        // the network option is on, as the last row shows.
        bool networkWatch;
        DriveMonAction action;
        std::string path;
        bool folder;
        // The event code wanted, with 0 for a change that is dropped.
        int32_t code;
    };
    using A = DriveMonAction;
    // The hidden file makes a pair: its arrival gives 0, its removal gives 2. /usrlocal guards the
    // system folder test against a bare prefix match, since it begins with /usr but is another
    // folder.
    const Case cases[] = {
        {true, false, false, A::Added, "/data/music/song.mp3", false, 1},
        {true, false, false, A::RenamedOld, "/data/music/song.mp3.part", false, 0},  // no media type
        {true, false, false, A::RenamedNew, "/data/music/song.mp3", false, 1},
        {true, false, false, A::Added, "/data/music/.song.mp3", false, 0},  // hidden
        {true, false, false, A::Removed, "/data/music/.song.mp3", false, 2},
        {true, false, false, A::Removed, "/data/music/song.mp3", false, 2},
        {true, false, false, A::Modified, "/data/music/song.mp3", false, 0},
        {true, false, false, A::Added, "/data/music/Album.mp3", true, 0},  // a folder
        {true, false, false, A::Added, trash, false, 0},
        {true, false, false, A::Added, "/usr/share/sounds/chime.wav", false, 0},
        {true, false, false, A::Added, "/usrlocal/chime.wav", false, 1},
        {false, false, false, A::Added, "/data/music/song.mp3", false, 0},  // monitor-local off
        {true, false, true, A::Added, "//nas/music/song.mp3", false, 0},    // monitor-network off
        {false, true, true, A::Added, "//nas/music/song.mp3", false, 1},
        {false, true, false, A::Added, "/data/music/song.mp3", false, 0},
    };
    for (const Case& c : cases) {
        // One watcher serves all rows, so both options are set again before each call; otherwise a
        // row would run under the settings of the row before.
        watcher.SetMonitoring(c.local, c.network);
        EXPECT_EQ(watcher.FilterChange(c.networkWatch, c.action, CStr(c.path.c_str()), c.folder), c.code)
            << c.path << " action " << int(c.action);
    }
}

TEST_F(DriveMonWatch, LiveRootWatchesReportWhatInotifywaitReportsFilteredByMediaType)
{
    ToolDir dir;
    const fs::path tree = dir / "Music";
    fs::create_directories(tree);
    const std::string log = (dir / "inotify.log").string();
    const std::string err = (dir / "inotify.err").string();
    // exec puts inotifywait in the shell's place, so pid is the tool's own and the SIGTERM below
    // reaches it. The format gives the event names, one space and the full path, which the parser
    // further down relies on.
    const std::string command = "exec inotifywait -m -r -q -e create,delete,moved_from,moved_to --format '%e %w%f' '" +
                                tree.string() + "' > '" + log + "' 2> '" + err + "'";
    pid_t pid = 0;
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // -q leaves out the "Watches established" line: wait until it watches by a probe.
    for (int waited = 0; waited < 5000; waited += 20) {
        // The probe has no extension, so the media type check drops its log lines later, however
        // many rounds were needed.
        Write(tree / "probe", "");
        fs::remove(tree / "probe");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::error_code missing;  // the shell may not have made the log yet
        // The error_code form does not throw for a missing log but returns a huge value, so
        // missing has to be tested before size.
        const auto size = fs::file_size(log, missing);
        if (!missing && size > 0) break;
    }

    CDriveMonRootWatcher watcher(false);
    watcher.Start(CStr(tree.c_str()), tree.string(), false, true);
    // The tree is still empty, so the root is the one folder watched.
    EXPECT_EQ(watcher.GetFolderCount(CStr(tree.c_str())), 1u);

    // Both watchers take new folders in before files appear in them.
    auto newFolders = [&] {
        // The watcher moves on when Task is called, while inotifywait is a process of its own and
        // gets the pause to add its watches.
        watcher.Task();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    };
    fs::create_directories(tree / "a/b/c");
    newFolders();
    const fs::path deep = tree / "a/b/c";
    Write(deep / "one.mp3", "1");
    Write(deep / "notes.txt", "2");
    Write(deep / "two.wav", "3");
    Write(deep / ".hidden.flac", "4");
    // A rename inside the tree gives two events, gone under the old name and added under the new
    // one. For notes.txt only the second counts, as the old name has no media type.
    fs::rename(deep / "one.mp3", deep / "uno.mp3");
    fs::rename(deep / "notes.txt", deep / "three.flac");
    fs::remove(deep / "two.wav");
    fs::remove(deep / ".hidden.flac");
    fs::create_directory(tree / "later");
    newFolders();
    Write(tree / "later/x.mp3", "5");
    fs::rename(tree / "later/x.mp3", tree / "a/x.mp3");
    fs::remove(tree / "a/x.mp3");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    watcher.Task();
    // Music itself, then a, b and c, and later: five folders.
    EXPECT_EQ(watcher.GetFolderCount(CStr(tree.c_str())), 5u);
    // The tool is ended and reaped before its log is read, so nothing more is written to it
    // meanwhile.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);

    Notices expected;
    const std::vector<uint8_t> logBytes = ReadBytes(log);
    std::istringstream lines(std::string(logBytes.begin(), logBytes.end()));
    for (std::string line; std::getline(lines, line);) {
        // The event names are joined by commas, so the first space ends them and a path with
        // spaces stays whole.
        const size_t space = line.find(' ');
        const std::string events = line.substr(0, space);
        const std::string path = line.substr(space + 1);
        if (events.find("ISDIR") != std::string::npos || CMediaFileType().FromPath(CStr(path.c_str())) < 0) continue;
        // rfind from position 0 is a prefix test. The tool was asked for four events, so what is
        // neither CREATE nor MOVED_TO is a removal.
        const bool added = events.rfind("CREATE", 0) == 0 || events.rfind("MOVED_TO", 0) == 0;
        const bool hidden = path[path.rfind('/') + 1] == '.';
        if (added && hidden) continue;  // hidden files count only when they go
        expected.emplace_back(added ? 1 : 2, path);
    }
    // Checks the reference first, so that two empty lists cannot pass as equal. one.mp3 gives 3
    // events with its rename, two.wav 2, three.flac 1, the hidden file's removal 1, and x.mp3 4 by
    // being made, moved and removed: 11.
    ASSERT_EQ(expected.size(), 11u) << "inotifywait saw a different story:\n" << std::string(logBytes.begin(), logBytes.end());
    EXPECT_EQ(TakeNotices(), expected);
}

TEST_F(DriveMonWatch, FolderWatchesCountTheirViewsAndReportRenamedAndDeletedFolders)
{
    CDriveMonHC hc(false);
    ToolDir dir;
    const fs::path folder = dir / "watched";
    fs::create_directories(folder / "sub");
    Write(folder / "a.mp3", "a");
    Write(folder / ".b.mp3", "b");
    Write(folder / "notes.txt", "c");
    const CFilePathPtr item(CStr(folder.c_str()));
    std::vector<CFilePathPtr> entries;
    ASSERT_TRUE(hc.Watch(item, entries, false));
    std::vector<std::string> names;
    for (const CFilePathPtr& e : entries) names.push_back(e.GetText().ToUtf8());
    // The hidden file and the text file are left out, while a subfolder is listed beside the media
    // files.
    EXPECT_EQ(names, (std::vector<std::string>{(folder / "a.mp3").string(), (folder / "sub").string()}));
    EXPECT_TRUE(entries[1].IsFolder());

    // A second view of the same folder raises the count of the one watch, and each Unwatch takes
    // one off.
    ASSERT_TRUE(hc.Watch(item, entries, false));
    EXPECT_EQ(hc.GetUseCount(item.GetText()), 2);
    hc.Unwatch(item);
    EXPECT_EQ(hc.GetUseCount(item.GetText()), 1);

    Settle();
    fs::rename(folder / "sub", folder / "renamed");
    hc.Poll();
    // Polling compares listings, so a rename arrives as a new name and a missing one, the new one
    // first.
    EXPECT_EQ(TakeNotices(), (Notices{{1, (folder / "renamed").string()}, {2, (folder / "sub").string()}}));
    hc.Poll();
    EXPECT_TRUE(TakeNotices().empty());

    // Rewriting a file leaves the folder's time alone: on such a file system the change
    // waits for the folder's next change.
    Settle();
    Write(folder / "a.mp3", "longer");
    hc.Poll();
    EXPECT_TRUE(TakeNotices().empty());

    fs::remove_all(folder);
    hc.Poll();
    // One event for the folder itself and none for its files. The watch goes with it, although one
    // view has not released it yet.
    EXPECT_EQ(TakeNotices(), (Notices{{2, folder.string()}}));
    EXPECT_EQ(hc.GetUseCount(item.GetText()), 0);
    hc.Unwatch(item);  // the views' late release finds nothing
    EXPECT_FALSE(hc.Watch(item, entries, false));
    EXPECT_TRUE(entries.empty());
}

TEST_F(DriveMonWatch, AFileWrittenInPiecesCountsOnceItHeldStillOverTwoPolls)
{
    CDriveMonHC hc(false);
    ToolDir dir;
    const fs::path folder = dir / "copies";
    fs::create_directories(folder);
    std::vector<CFilePathPtr> entries;
    ASSERT_TRUE(hc.Watch(CFilePathPtr(CStr(folder.c_str())), entries, false));
    EXPECT_TRUE(entries.empty());
    Settle();
    {
        std::ofstream copy(folder / "movie.mp4", std::ios::binary);
        for (int piece = 0; piece < 3; ++piece) {
            // The flush puts each piece on disk before the poll, which so meets sizes of 4096,
            // 8192 and 12288 bytes. Each differs from the one before, so the file is still held
            // back.
            copy << std::string(4096, char('a' + piece)) << std::flush;
            hc.Poll();
            EXPECT_TRUE(TakeNotices().empty()) << "piece " << piece;
            Settle();
        }
    }
    // The size and time the last poll saw held still.
    hc.Poll();
    // This poll meets 12288 bytes a second time and reports the file. The folder's time moved only
    // when the file was made, so a file held back has to be looked at again without it.
    EXPECT_EQ(TakeNotices(), (Notices{{1, (folder / "movie.mp4").string()}}));
    hc.Poll();
    EXPECT_TRUE(TakeNotices().empty());
}

// Mounted file systems need root; elsewhere these say why they did not run.
class DriveMonMounted : public DriveMonWatch {
protected:
    void SetUp() override
    {
        DriveMonWatch::SetUp();
        // The skip returns from here and the test body is not run, but TearDown still is;
        // m_mounted is what tells it that there is nothing to unmount.
        if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs or a FAT image needs root";
        fs::create_directories(m_dir / "mnt");
    }
    void TearDown() override
    {
        // A detaching unmount succeeds even while something in the mount is open, and it comes
        // before m_dir is destroyed.
        if (m_mounted) umount2((m_dir / "mnt").c_str(), MNT_DETACH);
    }
    fs::path Mnt() const { return m_dir / "mnt"; }

    ToolDir m_dir;
    bool m_mounted = false;
};

TEST_F(DriveMonMounted, AnOverwriteAtATmpfsRootIsSeenAtEveryPoll)
{
    if (mount("tmpfs", Mnt().c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "tmpfs cannot be mounted here";
    // Set right after the mount, because a failing ASSERT leaves the test early and TearDown must
    // still unmount.
    m_mounted = true;
    Write(Mnt() / "song.mp3", "old");
    CDriveMonHC hc(false);
    std::vector<CFilePathPtr> entries;
    ASSERT_TRUE(hc.Watch(CFilePathPtr(CStr(Mnt().c_str())), entries, false));
    ASSERT_EQ(entries.size(), 1u);
    Settle();
    Write(Mnt() / "song.mp3", "new content");
    hc.Poll();
    // The overwrite left the folder's time alone, yet it is reported, and at the first poll: a
    // known file does not wait for a second look as a new one does.
    EXPECT_EQ(TakeNotices(), (Notices{{3, (Mnt() / "song.mp3").string()}}));
}

TEST_F(DriveMonMounted, AFolderOnAFatImageIsRescannedAtEveryPoll)
{
    const std::string image = (m_dir / "fat.img").string();
    // The tool makes the image file itself, 4096 blocks of 1 KiB.
    if (!RunTool("mkfs.vfat -C '" + image + "' 4096 > /dev/null 2>&1")) GTEST_SKIP() << "mkfs.vfat is missing";
    if (!RunTool("mount -o loop '" + image + "' '" + Mnt().string() + "' 2> /dev/null"))
        GTEST_SKIP() << "the FAT image cannot be mounted here (no loop device or no vfat in the kernel)";
    m_mounted = true;
    fs::create_directories(Mnt() / "clips");
    Write(Mnt() / "clips/song.mp3", "old");
    CDriveMonHC hc(false);
    std::vector<CFilePathPtr> entries;
    // The watched folder lies below the mount point, unlike in the tmpfs test, so the file system
    // has to be recognised from inside it too.
    ASSERT_TRUE(hc.Watch(CFilePathPtr(CStr((Mnt() / "clips").c_str())), entries, false));
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // FAT keeps times in 2 s steps
    Write(Mnt() / "clips/song.mp3", "new content");
    hc.Poll();
    EXPECT_EQ(TakeNotices(), (Notices{{3, (Mnt() / "clips/song.mp3").string()}}));
}
