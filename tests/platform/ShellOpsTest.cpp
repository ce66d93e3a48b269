/*
 * Runs shell copies, moves and deletes on real files and checks both the resulting tree and the
 * dialogs shown. Each ShellOps test builds its files in scratch folders, queues an answer where a
 * confirmation is expected, calls Run and then inspects the disk and host.messages. The answer has
 * to be queued before Run, because the operation asks while it is running. The trash is also read
 * with trash-list, so its layout is judged by an outside program as well.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "FileTreeFixture.h"
#include "ToolRun.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/folders/Folders.h"
#include "platform/shell/FileTree.h"
#include "platform/shell/ShellOps.h"
#include "platform/shell/Trash.h"

using namespace velmor;

namespace {

// The source list as the shell takes it: each path, its NUL, and one more NUL.
std::u16string ListOf(const std::vector<fs::path>& paths)
{
    std::u16string list;
    for (const fs::path& p : paths) {
        list += p.u16string();
        list += u'\0';
    }
    return list + u'\0';
}

// Puts a scripted dialog host in place for the length of a test, so that questions are answered
// from the script and recorded. The host is a member, hence TearDown detaches it before it is
// destroyed.
struct ShellOps : ::testing::Test {
    ScriptedDialogHost host;
    ScratchDir home;
    ScratchDir shm{true};

    void SetUp() override { Dialogs_SetHost(&host); }
    void TearDown() override { Dialogs_SetHost(nullptr); }

    ShellOpResult Run(ShellOpKind kind, const std::vector<fs::path>& from, const fs::path& to = {}, bool undo = false)
    {
        // request.from is a bare pointer into this string, so the list must live until ShellOp_Run
        // returns.
        const std::u16string list = ListOf(from);
        ShellOpRequest request;
        request.kind = kind;
        // An arbitrary window value; the trash test looks for it in the recorded message to see
        // that the owner is passed on.
        request.owner = 77;
        request.from = list.c_str();
        request.to = to.string();
        request.allowUndo = undo;
        return ShellOp_Run(request);
    }
    // Moves between file systems can be tested only where /dev/shm is a separate one, so callers
    // skip or shorten their checks when this is false.
    bool ShmIsAnotherFileSystem() const { return shm.Valid() && OnOtherDevice(shm.Path(), home.Path()); }
};

fs::path TrashRoot() { return fs::path(Folder_Get(FolderKind::Data)) / "Trash"; }

}  // namespace

// Number 0 leaves the name alone. Otherwise the number goes before the last extension, so
// "x.tar.gz" becomes "x.tar (2).gz". A leading dot starts no extension, and a folder has none, so
// "Set.v2" gets its number at the end.
TEST(FileTree, NumberedNamesKeepTheExtensionAndTheLimit)
{
    struct Case {
        std::string name;
        int n;
        bool folder;
        std::string expected;
    };
    const Case cases[] = {
        {"a.wav", 0, false, "a.wav"},
        {"a.wav", 1, false, "a (1).wav"},
        {"x.tar.gz", 2, false, "x.tar (2).gz"},
        {".hidden", 3, false, ".hidden (3)"},
        {"Set.v2", 1, true, "Set.v2 (1)"},
        {"noext", 12, false, "noext (12)"},
    };
    for (const Case& c : cases) EXPECT_EQ(Fs_NumberedName(c.name, c.n, c.folder), c.expected) << c.name;

    // Long names lose the end of their stem, never part of a character or the number.
    std::string stem;
    // Two bytes per letter make a stem of 400 bytes, well over the limit of 245 used below.
    for (int i = 0; i < 200; ++i) stem += "\xC3\xA9";  // é
    const std::string cut = Fs_NumberedName(stem + ".wav", 7, false, 245);
    EXPECT_LE(cut.size(), 245u);
    EXPECT_EQ(cut.substr(cut.size() - 8), " (7).wav");
    // The suffix " (7).wav" takes 8 bytes and leaves 237 for the stem. That is odd, so a plain
    // byte cut would split a letter; whole letters fill at most 236. An even remainder shows that
    // none was split.
    EXPECT_EQ((cut.size() - 8) % 2, 0u);
}

TEST_F(ShellOps, MoveAcrossFileSystemsCopiesWholeThenRemovesTheOriginal)
{
    if (!ShmIsAnotherFileSystem()) GTEST_SKIP() << "/dev/shm is not a file system of its own here";
    WriteText(home / "outside.txt", "kept");
    MakeSampleTree(shm.Path(), home / "outside.txt");
    // Taken before the move, since the originals are gone afterwards.
    const TreeSnapshot before = Snapshot(shm.Path());
    fs::create_directory(home / "dst");

    EXPECT_EQ(Run(ShellOpKind::Move, {shm / "a.wav", shm / "Set"}, home / "dst"), ShellOpResult::Done);
    EXPECT_FALSE(Exists(shm / "a.wav"));
    EXPECT_FALSE(Exists(shm / "Set"));
    TreeSnapshot after = Snapshot(home / "dst");
    after.erase("");  // the destination folder itself
    // The root entry is dropped on both sides because the two roots are different folders. What
    // remains must match in full, so the two moved entries have to make up the whole sample tree.
    TreeSnapshot moved = before;
    moved.erase("");
    EXPECT_EQ(after, moved);
    EXPECT_EQ(ReadText(home / "outside.txt"), "kept");
    // A move that meets no obstacle asks and reports nothing, even across file systems.
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(ShellOps, TrashedEntriesAreListedWithTheirOriginalPaths)
{
    ASSERT_TRUE(RunTool("command -v trash-list >/dev/null")) << "trash-list (trash-cli) is missing";
    // The space and the ampersand test the escaping of the path in the trash record.
    WriteText(home / "a b&c.wav", "one");
    fs::create_directories(home / "Set" / "sub");
    WriteText(home / "Set" / "sub" / "d.txt", "two");
    std::vector<fs::path> trashed = {home / "a b&c.wav", home / "Set"};

    // A file on another file system goes to the trash at the top of its mount.
    std::string shmName;
    if (ShmIsAnotherFileSystem()) {
        shmName = shm.Path().filename().string() + ".wav";
        WriteText(shm / shmName, "three");
        trashed.push_back(shm / shmName);
    }
    // One answer is enough: the whole list is confirmed by a single message, as the count below
    // checks.
    host.AnswerMessage(kIdYes);
    EXPECT_EQ(Run(ShellOpKind::Delete, trashed, {}, true), ShellOpResult::Done);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].owner, 77u);
    EXPECT_EQ(host.messages[0].style & kMbButtonsMask, kMbYesNo);
    EXPECT_NE(host.messages[0].text.find("Trash"), std::string::npos);
    for (const fs::path& p : trashed) EXPECT_FALSE(Exists(p)) << p;

    // A folder goes into the trash as one entry with its contents below it.
    EXPECT_EQ(ReadText(TrashRoot() / "files" / "Set" / "sub" / "d.txt"), "two");
    const std::string info = ReadText(TrashRoot() / "info" / "a b&c.wav.trashinfo");
    // rfind with position 0 tests for a prefix. The comparison stops at "DeletionDate=" because
    // the time differs on each run.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + Trash_EscapePath((home / "a b&c.wav").string()) + "\nDeletionDate=", 0), 0u)
        << info;
    struct stat st;
    ASSERT_EQ(stat(TrashRoot().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((TrashRoot() / "info" / "a b&c.wav.trashinfo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Points trash-list at the data folder this program uses, so that both look at the same trash.
    const std::string listed =
        ToolOutput("XDG_DATA_HOME='" + Folder_Get(FolderKind::Data) + "' trash-list 2>/dev/null");
    // The leading space and the line end enclose the path, so a longer path that merely begins
    // with it doesn't match.
    for (const fs::path& p : trashed) EXPECT_NE(listed.find(" " + p.string() + "\n"), std::string::npos) << p << "\n" << listed;

    if (!shmName.empty()) {
        // On another mount the trash is a folder at the top, named after the user's numeric id.
        const fs::path top = fs::path("/dev/shm") / (".Trash-" + std::to_string(geteuid()));
        EXPECT_EQ(ReadText(top / "files" / shmName), "three");
        const std::string record = ReadText(top / "info" / (shmName + ".trashinfo"));
        // Relative to the top of the mount.
        EXPECT_NE(record.find("\nPath=" + shm.Path().filename().string() + "/" + shmName + "\n"), std::string::npos) << record;
        // These entries lie in the mount's shared trash, outside the scratch folder, so they are
        // removed by hand. The error code keeps a failed removal from throwing.
        std::error_code ignored;
        fs::remove(top / "files" / shmName, ignored);
        fs::remove(top / "info" / (shmName + ".trashinfo"), ignored);
    }
}

TEST_F(ShellOps, PlantedLinksAreNeverFollowed)
{
    // Stands for a file that must survive every step below; writing or deleting through one of the
    // links would change it.
    WriteText(home / "victim.txt", "keep");
    const fs::path info = TrashRoot() / "info";
    fs::create_directories(info);
    fs::create_directories(TrashRoot() / "files");

    // A link at the record's name is passed over: the record takes the next name.
    WriteText(home / "p.wav", "p");
    fs::create_symlink(home / "victim.txt", info / "p.wav.trashinfo");
    host.AnswerMessage(kIdYes);
    EXPECT_EQ(Run(ShellOpKind::Delete, {home / "p.wav"}, {}, true), ShellOpResult::Done);
    EXPECT_EQ(ReadText(home / "victim.txt"), "keep");
    EXPECT_TRUE(fs::is_symlink(info / "p.wav.trashinfo"));
    // The file takes the same number as its record, although "p.wav" was free under files. The
    // pair has to share a name, or the record couldn't be matched to its file.
    EXPECT_EQ(ReadText(TrashRoot() / "files" / "p (1).wav"), "p");
    EXPECT_NE(ReadText(info / "p (1).wav.trashinfo").find("Path=" + Trash_EscapePath((home / "p.wav").string()) + "\n"),
              std::string::npos);
    const std::string listed = ToolOutput("XDG_DATA_HOME='" + Folder_Get(FolderKind::Data) + "' trash-list 2>/dev/null");
    EXPECT_NE(listed.find(" " + (home / "p.wav").string() + "\n"), std::string::npos) << listed;

    // A trash folder that is a link is refused: the file stays where it is.
    fs::create_directory(home / "elsewhere");
    // The real info folder is set aside with its records and put back once the link has been
    // tested.
    fs::rename(info, home / "info.saved");
    fs::create_directory_symlink(home / "elsewhere", info);
    WriteText(home / "q.wav", "q");
    host.AnswerMessage(kIdYes);
    EXPECT_EQ(Run(ShellOpKind::Delete, {home / "q.wav"}, {}, true), ShellOpResult::Failed);
    EXPECT_EQ(ReadText(home / "q.wav"), "q");
    // Nothing was written through the link before the refusal.
    EXPECT_TRUE(fs::is_empty(home / "elsewhere"));
    ASSERT_EQ(host.messages.size(), 3u);  // confirmation, confirmation, failure
    EXPECT_EQ(host.messages.back().style, kMbOk | kMbIconError);
    EXPECT_NE(host.messages.back().text.find((home / "q.wav").string()), std::string::npos);
    // Removes the link itself, which frees the name for the real folder.
    fs::remove(info);
    fs::rename(home / "info.saved", info);

    // A copy never writes through a link that holds the target's name.
    fs::create_directory(home / "dst");
    fs::create_symlink(home / "victim.txt", home / "dst" / "a.wav");
    WriteText(home / "a.wav", "new");
    EXPECT_EQ(Run(ShellOpKind::Copy, {home / "a.wav"}, home / "dst"), ShellOpResult::Done);
    EXPECT_EQ(ReadText(home / "victim.txt"), "keep");
    // The link counts as a taken name, so the copy gets the next numbered one.
    EXPECT_EQ(ReadText(home / "dst" / "a (1).wav"), "new");

    // Deleting for good removes a link, never what it points to.
    fs::create_directory(home / "Set");
    fs::create_symlink(home / "victim.txt", home / "Set" / "link");
    // Following this link during the recursive delete would empty dst, which is checked at the
    // end.
    fs::create_directory_symlink(home / "dst", home / "Set" / "folderLink");
    host.AnswerMessage(kIdYes);
    // Without allowUndo the folder is deleted for good, yet a confirmation is still asked.
    EXPECT_EQ(Run(ShellOpKind::Delete, {home / "Set"}), ShellOpResult::Done);
    EXPECT_FALSE(Exists(home / "Set"));
    EXPECT_EQ(ReadText(home / "victim.txt"), "keep");
    EXPECT_TRUE(Exists(home / "dst" / "a (1).wav"));
}

TEST_F(ShellOps, EntriesThatAreNoFilesStopTheCopyWithAMessage)
{
    fs::create_directories(home / "Set");
    WriteText(home / "Set" / "a.txt", "a");
    // Opening a pipe for reading normally waits for a writer, and there is none here, so the copy
    // has to recognise the entry's type before opening it.
    ASSERT_EQ(mkfifo((home / "Set" / "pipe").c_str(), 0600), 0);
    fs::create_directory(home / "dst");
    EXPECT_EQ(Run(ShellOpKind::Copy, {home / "Set"}, home / "dst"), ShellOpResult::Failed);  // never blocks on the pipe
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].caption, "Error Copying File or Folder");
    // The message names the entry that stopped the copy, not the folder the caller passed in.
    EXPECT_NE(host.messages[0].text.find((home / "Set" / "pipe").string()), std::string::npos) << host.messages[0].text;
    EXPECT_FALSE(Exists(home / "dst" / "Set" / "pipe"));
}
