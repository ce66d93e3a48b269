/*
 * Runs copies, moves and deletes through CFileOps on real directory trees and checks what is left
 * on disk and which boxes were asked. Each row of a case table supplies scripted answers, a start
 * step and a check step, and the loop gives it a World and a dialog host of its own. The
 * operations run on another thread, so the loop waits until none is running before it detaches the
 * host and lets the check read the results. Checks compare the disk with snapshots and an inode
 * number that World recorded before the start.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FileTreeFixture.h"
#include "ToolRun.h"
#include "foundation/StrArray.h"
#include "mixdoc/FileOps.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/folders/Folders.h"

using namespace velmor;

namespace {

// Handed to every operation here; some checks expect it back as the owner of the box that was
// raised.
constexpr WindowId kOwner = 0x4242;

// Answers from a script and notes the thread each box was asked from.
class CThreadNotingHost : public ScriptedDialogHost {
public:
    int MessageBox(const MessageBoxRequest& request) override
    {
        // Held across the base call too, so whatever the base class records or takes from its
        // script is guarded along with the thread list. The mutex is not recursive: a box asked
        // from inside this call on the same thread would deadlock.
        std::lock_guard<std::mutex> lock(m_lock);
        threads.push_back(std::this_thread::get_id());
        return ScriptedDialogHost::MessageBox(request);
    }
    // The test reads this without the lock, which works because it first waits for the running
    // count to reach zero.
    std::vector<std::thread::id> threads;

private:
    std::mutex m_lock;
};

void Fill(CStrArray& list, const std::vector<fs::path>& paths)
{
    for (const fs::path& p : paths) list.Add(CStr(p.c_str()));
}

void CopyOrMove(int32_t operation, const std::vector<fs::path>& from, const fs::path& to)
{
    CStrArray list;
    Fill(list, from);
    // The list and the destination string end with this helper, while the operation may still be
    // running, so it must not depend on them after Start returns.
    CFileOps::Start(operation, kOwner, list, CStr(to.c_str()));
}

void Delete(const std::vector<fs::path>& from, bool toTrash)
{
    CStrArray list;
    Fill(list, from);
    CFileOps::Start(kOwner, list, toTrash);
}

// A rename within one file system keeps the inode number and a copy gets a new one, which is how
// the checks tell them apart. lstat does not follow links, so a link yields its own number; 0
// means the path could not be examined.
ino_t Inode(const fs::path& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// One operation over a fresh sample tree in src/, with an empty dst/ beside it and
// another sample tree on the tmpfs at /dev/shm.
struct World {
    // Must stay declared ahead of src and dst, whose initialisers use it.
    ScratchDir home;
    ScratchDir shm{true};
    fs::path src = home / "src";
    fs::path dst = home / "dst";
    TreeSnapshot before;
    TreeSnapshot shmBefore;
    ino_t wavInode = 0;

    World()
    {
        fs::create_directories(src);
        fs::create_directories(dst);
        // Lies beside src, not in it, so a delete that followed a link out of the tree would show
        // here.
        WriteText(home / "victim.txt", "keep");
        MakeSampleTree(src, home / "victim.txt");
        // Taken once the tree is complete and before any operation, as the reference for
        // "unchanged" and for "same as the source".
        before = Snapshot(src);
        wavInode = Inode(src / "a.wav");
        // Without a usable directory there, shmBefore stays empty; the row that reads it is
        // skipped in that case.
        if (shm.Valid()) {
            MakeSampleTree(shm.Path(), home / "victim.txt");
            shmBefore = Snapshot(shm.Path());
        }
    }
    // The snapshot of an entry below a tree snapshot, re-rooted at the entry.
    static TreeSnapshot Below(const TreeSnapshot& tree, const std::string& entry)
    {
        // For the entry "Set", the key "Set" becomes "" and "Set/x" becomes "x", while "Settings"
        // is left out because the prefix tested is "Set/". The keys then line up with those of a
        // snapshot taken at the copy itself.
        TreeSnapshot out;
        for (const auto& [path, e] : tree) {
            if (path == entry) out[""] = e;
            else if (path.rfind(entry + "/", 0) == 0) out[path.substr(entry.size() + 1)] = e;
        }
        return out;
    }
    // Compares with the earlier snapshot, not the live source, so it also works after a move has
    // taken the source away.
    bool SameAsSource(const fs::path& copy, const std::string& entry) const { return Snapshot(copy) == Below(before, entry); }
};

}  // namespace

TEST(FileOps, CopyMoveAndDeleteFromTheirOwnThread)
{
    // The probe directory is gone again when the lambda returns. A separate device is needed
    // because on the same one the move could be a plain rename, and the row expects a copy.
    const bool shmOther = [] {
        ScratchDir probe(true);
        return probe.Valid() && OnOtherDevice(probe.Path(), TestHome());
    }();
    const fs::path trash = fs::path(Folder_Get(FolderKind::Data)) / "Trash";

    struct Case {
        const char* what;
        bool needsShm;
        // Queued in this order before the start. Rows that expect an error box queue nothing and
        // still count the box in host.messages.
        std::vector<int> answers;
        std::function<void(World&)> start;
        std::function<void(World&, CThreadNotingHost&)> check;
    };
    const Case cases[] = {
        {"copy", false, {},
         [](World& w) { CopyOrMove(CFileOps::kCopy, {w.src / "a.wav", w.src / "Set"}, w.dst); },
         [](World& w, CThreadNotingHost& host) {
             EXPECT_TRUE(w.SameAsSource(w.dst / "a.wav", "a.wav"));
             EXPECT_TRUE(w.SameAsSource(w.dst / "Set", "Set"));
             EXPECT_EQ(Snapshot(w.src), w.before);  // the sources stay
             // An outside comparison of the trees, links compared as links.
             EXPECT_TRUE(RunTool("diff -r --no-dereference '" + w.src.string() + "/Set' '" + w.dst.string() + "/Set'"));
             EXPECT_TRUE(RunTool("cmp -s '" + (w.src / "a.wav").string() + "' '" + (w.dst / "a.wav").string() + "'"));
             EXPECT_TRUE(host.messages.empty());
         }},
        {"copy onto taken names", false, {},
         [](World& w) {
             // The destination is the folder the sources already lie in, so both names are taken.
             CopyOrMove(CFileOps::kCopy, {w.src / "a.wav", w.src / "Set"}, w.src);
         },
         [](World& w, CThreadNotingHost&) {
             // The number goes before the extension of a file, and at the end of a folder name.
             EXPECT_TRUE(w.SameAsSource(w.src / "a (1).wav", "a.wav"));
             EXPECT_TRUE(w.SameAsSource(w.src / "Set (1)", "Set"));
             // The same inode shows that the original was not replaced by the new copy.
             EXPECT_EQ(Inode(w.src / "a.wav"), w.wavInode);
         }},
        {"move on the same root", false, {},
         [](World& w) { CopyOrMove(CFileOps::kMove, {w.src / "a.wav", w.src / "Set"}, w.dst); },
         [](World& w, CThreadNotingHost& host) {
             EXPECT_FALSE(Exists(w.src / "a.wav"));
             EXPECT_FALSE(Exists(w.src / "Set"));
             EXPECT_EQ(Inode(w.dst / "a.wav"), w.wavInode);  // renamed, not copied
             EXPECT_TRUE(w.SameAsSource(w.dst / "Set", "Set"));
             EXPECT_TRUE(host.messages.empty());
         }},
        {"move from another root", true, {},
         [](World& w) {
             CopyOrMove(CFileOps::kMove, {w.shm / "a.wav", w.shm / "Set"}, w.dst);
         },
         [](World& w, CThreadNotingHost&) {
             EXPECT_EQ(Snapshot(w.shm.Path()), w.shmBefore);  // copied, and the sources stay
             EXPECT_EQ(Snapshot(w.dst / "Set"), World::Below(w.shmBefore, "Set"));
             EXPECT_EQ(Snapshot(w.dst / "a.wav"), World::Below(w.shmBefore, "a.wav"));
         }},
        {"move a folder into itself", false, {},
         [](World& w) {
             CopyOrMove(CFileOps::kMove, {w.src / "Set"}, w.src / "Set" / "sub");
         },
         [](World& w, CThreadNotingHost& host) {
             // Comparing the whole tree also catches a partly made copy, not just a missing
             // source.
             EXPECT_EQ(Snapshot(w.src), w.before);
             ASSERT_EQ(host.messages.size(), 1u);
             EXPECT_EQ(host.messages[0].caption, "Error Moving File or Folder");
             EXPECT_NE(host.messages[0].text.find("inside the source folder"), std::string::npos);
         }},
        {"copy a folder into itself", false, {},
         [](World& w) { CopyOrMove(CFileOps::kCopy, {w.src / "Set"}, w.src / "Set"); },
         [](World& w, CThreadNotingHost& host) {
             EXPECT_EQ(Snapshot(w.src), w.before);
             EXPECT_EQ(host.messages.size(), 1u);
         }},
        {"a source that vanished", false, {},
         [](World& w) {
             CopyOrMove(CFileOps::kCopy, {w.src / "a.wav", w.src / "gone.wav", w.src / "Set"}, w.dst);
         },
         [](World& w, CThreadNotingHost& host) {
             EXPECT_TRUE(Exists(w.dst / "a.wav"));  // done before the failure, and kept
             EXPECT_FALSE(Exists(w.dst / "Set"));   // after it: never started
             ASSERT_EQ(host.messages.size(), 1u);
             EXPECT_EQ(host.messages[0].owner, kOwner);
             EXPECT_EQ(host.messages[0].style, kMbOk | kMbIconError);
             EXPECT_NE(host.messages[0].text.find((w.src / "gone.wav").string()), std::string::npos) << host.messages[0].text;
         }},
        {"delete into the trash", false, {kIdYes},
         [](World& w) { Delete({w.src / "a.wav"}, true); },
         [trash](World& w, CThreadNotingHost& host) {
             EXPECT_FALSE(Exists(w.src / "a.wav"));
             ASSERT_EQ(host.messages.size(), 1u);
             EXPECT_EQ(host.messages[0].caption, "Delete File");
             EXPECT_EQ(host.messages[0].owner, kOwner);
             // The same inode means the file was renamed into the trash, not copied there and
             // deleted.
             EXPECT_EQ(Inode(trash / "files" / "a.wav"), w.wavInode);
             // The newline ends the match at the end of the path, so a longer path with the same
             // beginning would fail.
             EXPECT_NE(ReadText(trash / "info" / "a.wav.trashinfo").find("Path=" + (w.src / "a.wav").string() + "\n"),
                       std::string::npos);
         }},
        {"delete for good", false, {kIdYes},
         [](World& w) { Delete({w.src / "a.wav", w.src / "Set"}, false); },
         [](World& w, CThreadNotingHost& host) {
             EXPECT_FALSE(Exists(w.src / "a.wav"));
             EXPECT_FALSE(Exists(w.src / "Set"));
             EXPECT_EQ(ReadText(w.home / "victim.txt"), "keep");  // the link inside went, not its target
             // Two sources, yet a single question covers them both.
             ASSERT_EQ(host.messages.size(), 1u);
             EXPECT_EQ(host.messages[0].caption, "Delete Multiple Items");
             EXPECT_NE(host.messages[0].text.find("permanently"), std::string::npos);
         }},
        {"No at the confirmation", false, {kIdNo},
         [](World& w) { Delete({w.src / "a.wav", w.src / "Set"}, false); },
         [](World& w, CThreadNotingHost& host) {
             EXPECT_EQ(Snapshot(w.src), w.before);
             EXPECT_EQ(host.messages.size(), 1u);
         }},
        {"an empty list", false, {},
         [](World& w) { CopyOrMove(CFileOps::kCopy, {}, w.dst); },
         [](World& w, CThreadNotingHost& host) {
             EXPECT_TRUE(fs::is_empty(w.dst));
             EXPECT_TRUE(host.messages.empty());
         }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Passes over this row alone; GTEST_SKIP would leave the whole test function and drop the
        // remaining rows.
        if (c.needsShm && !shmOther) {
            std::printf("skipped \"%s\": /dev/shm is not a file system of its own here\n", c.what);
            continue;
        }
        World world;
        ASSERT_TRUE(world.home.Valid());
        CThreadNotingHost host;
        // The answers must be in place before the start, since the worker may ask at once.
        for (int answer : c.answers) host.AnswerMessage(answer);
        Dialogs_SetHost(&host);
        c.start(world);
        // Relies on an operation being counted by the time Start returns; otherwise the wait could
        // end before the work began.
        ASSERT_TRUE(WaitUntil([] { return CFileOps::GetRunningCount() == 0; }));
        // The host is a local of this iteration, so it is detached before it goes out of scope;
        // the check reads its record directly.
        Dialogs_SetHost(nullptr);
        c.check(world, host);
        // The worker asked; the thread that started the operation never waited on a box.
        for (std::thread::id id : host.threads) EXPECT_NE(id, std::this_thread::get_id());
    }
}
