// The mixing window: documents created, opened, saved, archived and closed in tabs with
// their prompts answered by script, the recent list, the saved tab state reopened tick
// by tick, the tick's captions, alerts and update check, and its keys and commands.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <deque>
#include <thread>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HttpsTestServer.h"
#include "MixFixture.h"
#include "TestHome.h"
#include "XvfbChild.h"
#include "engine/Timeline.h"
#include "foundation/AppVersion.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/CommonDialogs.h"
#include "foundation/Exceptions.h"
#include "mixdoc/files/MixDocFiles.h"
#include "mixdoc/files/MixingWnd.h"
#include "shell/RecentLocations.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTrack.h"
#include "engine/TimelineHooks.h"
#include "platform/draw/DrawObjects.h"
#include "platform/draw/DrawSys.h"
#include "platform/resources/ResModule.h"
#include "platform/input/KeyState.h"
#include "platform/net/NetSession.h"
#include "platform/window/WinInject.h"
#include "platform/window/WinInternal.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinMessages.h"
#include "platform/window/Window.h"
#include "shell/appopts/AppOpts.h"
#include "shell/skin/SkinGraphics.h"
#include "shell/WebBrowserBar.h"
#include "timeline/TimelineWnd.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/draw/DrawDC.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobDispatcher.h"
#include "toolkit/GrobHost.h"
#include "toolkit/MenuTracker.h"
#include "toolkit/PopupMenu.h"
#include "web/alerts/WebAlerts.h"
#include "web/alerts/WebBrowserWidget.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Message boxes, file dialogs and the folder picker answered from queues; an empty
// queue answers Cancel.
class CScript : public DialogHost {
public:
    // Text and style are recorded before the queue is looked at, so a prompt without a scripted
    // answer still counts in the tests. The answers are used up front to back, one for each box.
    int MessageBox(const MessageBoxRequest& request) override
    {
        texts.push_back(request.text);
        styles.push_back(request.style);
        if (answers.empty()) return kIdCancel;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // An empty string in the queue stands for Cancel at that one call, which lets a test refuse a
    // folder and still answer later ones. The start folder is kept in either case, so its count is
    // the number of times the picker was asked for.
    bool PickFolder(const FolderRequest& request, std::string& folder) override
    {
        folderStarts.push_back(request.startFolder);
        if (folders.empty()) return false;
        folder = folders.front();
        folders.pop_front();
        return !folder.empty();
    }
    // The filter row is set to 1 for every dialog, so the tests run as if the user had left the
    // first row selected. A queued empty string cancels, as with folders.
    bool PickFile(const FileRequest& request, std::string& path, int& filterIndex) override
    {
        requests.push_back(request);
        filterIndex = 1;
        if (files.empty()) return false;
        path = files.front();
        files.pop_front();
        return !path.empty();
    }
    bool PickColour(WindowId, uint32_t&, CustomColours&) override { return false; }

    std::deque<int> answers;
    std::deque<std::string> files;
    std::deque<std::string> folders;
    std::vector<std::string> texts;
    std::vector<uint32_t> styles;
    std::vector<FileRequest> requests;
    std::vector<std::string> folderStarts;
};

// The window layer on the offscreen platform: tabs measure their captions in its fonts.
class WindowEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The last argument keeps a platform that is already set in the environment, which lets a
        // run on a real display go through the same set-up.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // A start that fails is tried once more after the drawing layer has been stopped; only a
        // second failure counts.
        if (!WinSys_Start()) {
            DrawSys_Stop();
            ASSERT_TRUE(WinSys_Start());
        }
    }
    void TearDown() override { WinSys_Stop(); }
};
// The initialiser runs before main, so the environment is registered by the time the tests start.
// The variable exists for that side effect, and googletest takes ownership of the object.
const auto* const g_windows = ::testing::AddGlobalTestEnvironment(new WindowEnvironment);

std::string U8(const CStr& text) { return text.ToUtf8(); }

// A change to the mix the way an edit makes one: the change counter moves.
void Edit(CMixingWnd& wnd, int32_t tab)
{
    // The tab has to hold a mix, since the window is used without a check.
    CTimeline* doc = wnd.GetMixWindow(tab)->GetDocument();
    // The lock lives to the end of the function, so the lane is added while it is held.
    CSpecLock lock(kSpecLockBoth, doc);
    doc->AddLane(kSpecLaneAudio);
}

// The captions are what a tab shows, such as a.vmq* for a changed mix, whereas GetTabTitle gives
// the full path of the same tab.
std::vector<std::string> Captions(CMixingWnd& wnd)
{
    std::vector<std::string> captions;
    for (int32_t i = 0; i < wnd.GetTabs().GetCount(); ++i) captions.push_back(U8(wnd.GetTabs().GetTabCaption(i)));
    return captions;
}

// The list runs from the newest entry to the oldest, which the expected values in the tests rely
// on.
std::vector<std::string> Recent(CMixingWnd& wnd)
{
    std::vector<std::string> list;
    for (int32_t i = 0; i < wnd.GetRecentList().GetCount(); ++i) list.push_back(U8(wnd.GetRecentList().GetAt(i)));
    return list;
}

// A tick record on which the divider fired and the slower ones of the window did not.
CGrobTickInfo TickFiring(int32_t divider)
{
    // Steps a record forward by hundredths until the wanted divider fires alone among the slower
    // ones. A faster divider may have fired on the same record. Since OnTick takes it as it is,
    // one record can be passed several times, and each pass counts as another firing.
    CGrobTickInfo tick;
    for (int step = 1; step <= 10000; ++step) {
        tick.Advance(step * 0.01, CPointV(), CPointV());
        bool slower = false;
        // A divider with a larger number fires more rarely. Asking for kTickDiv25 skips the
        // records on which 100 or 500 fire as well, and asking for kTickDiv500 skips none.
        for (const int32_t d : {kTickDiv25, kTickDiv100, kTickDiv500})
            if (d > divider && tick.HasFired(d)) slower = true;
        if (tick.HasFired(divider) && !slower) return tick;
    }
    ADD_FAILURE() << "no such tick";
    return tick;
}

class MixingWndTest : public MixFixture {
protected:
    void SetUp() override
    {
        MixFixture::SetUp();
        // This has to follow the base set-up, which hands its own message boxes to the engine;
        // from here on the queues of this class answer instead.
        Dialogs_SetHost(&script);
        dir = std::make_unique<ToolDir>();
    }
    // The window goes first, while the engine it uses is still running, then the folder with the
    // files, and the engine last.
    void TearDown() override
    {
        wnd.reset();
        dir.reset();
        MixFixture::TearDown();
    }
    // The window is made at first use, so a test can prepare files before it exists. After
    // wnd.reset() the next call gives a fresh window with no tabs and an empty recent list.
    CMixingWnd& Wnd()
    {
        if (!wnd) wnd = std::make_unique<CMixingWnd>(nullptr);
        return *wnd;
    }
    std::string Path(const std::string& name) const { return (*dir / name).string(); }
    // A saved mix file with one audio lane, written by a window of its own.
    std::string SavedMix(const std::string& name)
    {
        // A window outside the mixing window does the writing, so the file appears neither as a
        // tab nor in the recent list.
        CTimelineWnd window(nullptr);
        {
            // The inner block releases the lock before the mix is written.
            CSpecLock lock(kSpecLockBoth, window.GetDocument());
            window.GetDocument()->AddLane(kSpecLaneAudio);
        }
        EXPECT_TRUE(MixDoc_Write(window, S(Path(name)), kMixDocTypeMix));
        return Path(name);
    }

    CScript script;
    std::unique_ptr<ToolDir> dir;
    std::unique_ptr<CMixingWnd> wnd;
};

}  // namespace

TEST_F(MixingWndTest, CloseTabPromptsAsATable)
{
    // An unchanged mix closes whatever answer is waiting and asks nothing. A changed one closes
    // unwritten on No, stays open on Cancel, and is written and then closed on Yes.
    struct Case {
        bool changed;
        int answer;
        bool closed;
        bool written;
    };
    const Case cases[] = {
        {false, kIdYes, true, false}, {false, kIdCancel, true, false}, {true, kIdNo, true, false},
        {true, kIdCancel, false, false}, {true, kIdYes, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.changed) + " answer " + std::to_string(c.answer));
        // Each row starts with a new window. The script is emptied by assignment, which keeps the
        // very object that was registered as the dialog host.
        wnd.reset();
        script = CScript();
        CMixingWnd& w = Wnd();
        const std::string saved = SavedMix("saved.vmq");
        const Bytes before = ReadBytes(saved);
        ASSERT_TRUE(w.OpenMixFile(S(saved), 0));
        // The second tab shows that only the tab named in the notification closes. It is called
        // Mix 2 because the opened file already took the first number.
        w.NewMix(true);
        w.GetTabs().Select(0, false);
        if (c.changed) Edit(w, 0);
        // An entry that is already in the list makes the order visible: the closed mix has to land
        // in front of older.vmq.
        RecentLocations_Add(S(SavedMix("older.vmq")), w.GetRecentList());
        const std::vector<std::string> recentBefore = Recent(w);
        script.answers = {c.answer};
        w.OnChildNotify(&w.GetTabs(), kTabCmdClose, 0);
        ASSERT_EQ(script.texts.size(), c.changed ? 1u : 0u);
        if (c.changed) {
            EXPECT_EQ(script.texts[0], "Do you wish to save changes to saved.vmq?");
        }
        EXPECT_TRUE(script.requests.empty());  // the mix has its file: no dialog
        // The edit added a lane, so a write must change the bytes; equal bytes mean that nothing
        // was written.
        EXPECT_EQ(ReadBytes(saved) != before, c.written);
        if (c.closed) {
            EXPECT_EQ(Captions(w), (std::vector<std::string>{"Mix 2"}));
            EXPECT_EQ(Recent(w), (std::vector<std::string>{saved, Path("older.vmq")}));
        } else {
            ASSERT_EQ(w.GetTabs().GetCount(), 2);
            // After Cancel the tab still has its file and the recent list is as it was: the path
            // enters the list only when the tab really closes.
            EXPECT_EQ(U8(w.GetTabs().GetTabTitle(0)), saved);
            EXPECT_EQ(Recent(w), recentBefore);
        }
    }
}

TEST_F(MixingWndTest, CloseAllCloseAllButAndCloseAllMixes)
{
    CMixingWnd& w = Wnd();
    const std::string a = SavedMix("a.vmq"), b = SavedMix("b.vmq");
    ASSERT_TRUE(w.OpenMixFile(S(a), 0));
    ASSERT_TRUE(w.OpenMixFile(S(b), 0));
    w.NewMix(true);  // Mix 3
    w.OpenWebPage(u"https://example.org/");
    // Only these two tabs are changed, so only they can raise a prompt; the new mix and the page
    // close without one.
    Edit(w, 0);
    Edit(w, 1);
    // Close all: No for a, Cancel for b stops everything; nothing closes or reaches the list.
    script.answers = {kIdNo, kIdCancel};
    w.OnChildNotify(&w.GetTabs(), kTabCmdCloseAll, 0);
    EXPECT_EQ(script.texts.size(), 2u);
    // The No given for a had no effect of its own: the prompts are all answered before the first
    // tab closes.
    EXPECT_EQ(w.GetTabs().GetCount(), 4);
    EXPECT_TRUE(Recent(w).empty());
    // Close all but b: a answered No, the others unchanged; b stays.
    script.answers = {kIdNo};
    w.OnChildNotify(&w.GetTabs(), kTabCmdCloseAllButThis, 1);
    // The total grew by one, so b was not asked about although it is changed too: the tab that
    // stays needs no answer.
    EXPECT_EQ(script.texts.size(), 3u);
    EXPECT_EQ(Captions(w), (std::vector<std::string>{"b.vmq"}));
    ASSERT_EQ(w.GetTabs().GetCount(), 1);
    EXPECT_EQ(U8(w.GetTabs().GetTabTitle(0)), b);
    // Only a is listed, since a mix without a file and a web page have no location to reopen.
    EXPECT_EQ(Recent(w), (std::vector<std::string>{a}));
    // Close all mixes: never-saved mixes and web pages close, mixes with files stay.
    w.NewMix(true);
    w.OpenWebPage(u"https://example.org/");
    script.answers = {kIdNo};
    EXPECT_TRUE(w.CloseAllMixes());
    ASSERT_EQ(w.GetTabs().GetCount(), 1);
    EXPECT_EQ(U8(w.GetTabs().GetTabTitle(0)), b);
    // A Cancel there keeps everything.
    w.NewMix(true);
    script.answers = {kIdCancel};
    // The refusal is reported through the return value, and b and the new mix both stay.
    EXPECT_FALSE(w.CloseAllMixes());
    EXPECT_EQ(w.GetTabs().GetCount(), 2);
}

TEST_F(MixingWndTest, SavingOffersTheNameAndRefusesAnOpenPath)
{
    CMixingWnd& w = Wnd();
    const std::string a = SavedMix("a.vmq");
    w.NewMix(true);
    w.NewMix(true);
    ASSERT_TRUE(w.OpenMixFile(S(a), 0));
    // The opened file took number 3 on its way, so the next new mix is the fourth.
    const int32_t third = w.NewMix(true);
    EXPECT_EQ(U8(w.GetTabs().GetTabCaption(third)), "Mix 4");
    w.GetTabs().Select(1, false);  // Mix 2
    // The path of another tab: told, nothing written.
    script.files = {a};
    // The bytes are kept to show that the file open in the other tab is not written over.
    const Bytes before = ReadBytes(a);
    EXPECT_FALSE(w.SaveActive());
    ASSERT_EQ(script.requests.size(), 1u);
    // A mix without a file offers its own name with the mix extension added.
    EXPECT_EQ(script.requests[0].startPath, "Mix 2.vmq");
    EXPECT_EQ(script.requests[0].title, "Save mix");
    EXPECT_EQ(script.texts, (std::vector<std::string>{"File a.vmq is already open"}));
    EXPECT_EQ(ReadBytes(a), before);
    // The extension is forced.
    script.files = {Path("new.txt")};
    EXPECT_TRUE(w.SaveActive());
    // The chosen extension is replaced and not added to, so neither new.txt nor new.txt.vmq is the
    // result.
    EXPECT_TRUE(fs::exists(Path("new.vmq")));
    EXPECT_FALSE(fs::exists(Path("new.txt")));
    EXPECT_EQ(U8(w.GetTabs().GetTabTitle(1)), Path("new.vmq"));
    EXPECT_EQ(U8(w.GetTabs().GetTabCaption(1)), "new.vmq");
    EXPECT_FALSE(w.GetMixWindow(1)->IsModified());
    // Saving again writes in place without a dialog; Save As asks and lists the old path.
    EXPECT_TRUE(w.SaveActive());
    // The two requests so far are the refused one and the one for new.txt; the last save added
    // none.
    EXPECT_EQ(script.requests.size(), 2u);
    script.files = {Path("other.vmq")};
    EXPECT_TRUE(w.SaveActiveAs());
    // Save As offers the file's name without its folder.
    EXPECT_EQ(script.requests.back().startPath, "new.vmq");
    // The tab has moved on to other.vmq, so the path it left behind becomes a recent location,
    // just as if it had been closed.
    EXPECT_EQ(Recent(w), (std::vector<std::string>{Path("new.vmq")}));
    // A web page has no file to write.
    w.OpenWebPage(u"https://example.org/");
    EXPECT_FALSE(w.SaveActive());
    // The count stands still: the page was refused before a dialog came up.
    EXPECT_EQ(script.requests.size(), 3u);
}

TEST_F(MixingWndTest, OpeningMixesAndFiles)
{
    CMixingWnd& w = Wnd();
    const std::string a = SavedMix("a.vmq");
    ASSERT_TRUE(w.OpenMixFile(S(a), 0));
    w.NewMix(true);
    // An open path only selects its tab; another letter case is another file.
    EXPECT_TRUE(w.OpenMixFile(S(a), 0));
    // Still two tabs: the file that is already open was not loaded a second time.
    EXPECT_EQ(w.GetTabs().GetCount(), 2);
    EXPECT_EQ(w.GetTabs().GetSelected(), 0);
    // The two names differ only in case, so this needs a file system that keeps them apart. The
    // extension itself is matched in either case, or .VMQ would not open.
    fs::copy_file(a, Path("A.VMQ"));
    EXPECT_TRUE(w.OpenFile(S(Path("A.VMQ"))));
    EXPECT_EQ(w.GetTabs().GetCount(), 3);
    // Loading fills the mix without counting as an edit.
    EXPECT_FALSE(w.GetMixWindow(2)->IsModified());
    EXPECT_FALSE(w.GetMixWindow(2)->CanUndo());
    // Other extensions open nothing, by path or through the recent list's kind 0.
    fs::copy_file(a, Path("a.txt"));
    EXPECT_FALSE(w.OpenFile(S(Path("a.txt"))));
    // The direct way checks the extension too, so a list entry that is not a mix cannot open one.
    EXPECT_FALSE(w.OpenMixFile(S(Path("a.txt")), 0));
    EXPECT_EQ(w.GetTabs().GetCount(), 3);
    // The open dialog: row 1 takes any name as a mix.
    script.files = {Path("a.txt")};
    // This is the same a.txt that was refused twice above. Here the script answers with filter row
    // 1, and the user's choice of a mix outweighs the name.
    EXPECT_TRUE(w.OnCommand(kMixCmdOpenMix));
    EXPECT_EQ(script.requests.back().title, "Open a mix");
    EXPECT_EQ(w.GetTabs().GetCount(), 4);
    // A damaged file: told, and its new tab closed again.
    WriteBytes(Path("bad.vmq"), Bytes(40, 7));
    EXPECT_FALSE(w.OpenMixFile(S(Path("bad.vmq")), 0));
    EXPECT_EQ(script.texts.back(), "Failed to read file " + Path("bad.vmq"));
    // The failed load left the count at four, so its half-made tab is gone.
    EXPECT_EQ(w.GetTabs().GetCount(), 4);
}

TEST_F(MixingWndTest, NewerMixDeclinedClosesItsTabSilently)
{
    CMixingWnd& w = Wnd();
    // The file is put together by hand because the normal writer would stamp it with the running
    // version.
    CTimelineWnd source(nullptr);
    CBinArchive out;
    out.OpenMemoryWrite(0);
    out.WriteUInt(GetAppVersion() + 1);
    out.WriteString(u"Mixer Configuration data file created with Velmor 99");
    out.WriteInt(kMixDocTypeMix);
    out.WriteInt(1);
    // The body is a real state of an empty mix, so the file can be loaded once the version
    // question has been answered with OK.
    ASSERT_EQ(source.SerializeState(out, nullptr), 1);
    // With a valid trailer the file is undamaged, and the version is the one thing left to stumble
    // over.
    out.CrcTrailer();
    WriteBytes(Path("newer.vmq"), Bytes(out.GetBuffer(), out.GetBuffer() + out.GetLength()));
    script.answers = {kIdCancel};
    EXPECT_FALSE(w.OpenMixFile(S(Path("newer.vmq")), 0));
    EXPECT_EQ(w.GetTabs().GetCount(), 0);
    // One box only: declining the question must not be followed by a message about a file that
    // could not be read.
    ASSERT_EQ(script.texts.size(), 1u);
    EXPECT_NE(script.texts[0].find("was created with a later version"), std::string::npos);
    script.answers = {kIdOk};
    EXPECT_TRUE(w.OpenMixFile(S(Path("newer.vmq")), 0));
    EXPECT_EQ(w.GetTabs().GetCount(), 1);
}

TEST_F(MixingWndTest, ArchivesOfTabs)
{
    CMixingWnd& w = Wnd();
    const std::string a = SavedMix("a.vmq");
    ASSERT_TRUE(w.OpenMixFile(S(a), 0));
    w.NewMix(true);
    // Two tabs, No: only the selected one.
    script.files = {Path("one.txt")};
    script.answers = {kIdNo};
    // The chosen name ends in .txt, yet the archive is read back below as one.vmqa: the extension
    // is forced here as it is for mixes.
    EXPECT_TRUE(w.OnCommand(kMixCmdArchive));
    EXPECT_EQ(script.texts[0], "Click Yes to archive all open mixes or No to archive the current mix (Mix 2) only.");
    Bytes bytes = ReadBytes(Path("one.vmqa"));
    CBinArchive in;
    // The reader works on the bytes vector, which therefore stays alive and unchanged until the
    // last read.
    in.OpenMemoryRead(bytes.data(), bytes.size());
    // The version, header text, type and reserved word are read and dropped in the order they were
    // written, because the entry count comes right after them.
    in.ReadUInt();
    CStr text;
    in.ReadString(text);
    in.ReadInt();
    in.ReadInt();
    EXPECT_EQ(in.ReadInt(), 1);
    in.ReadString(text);
    EXPECT_EQ(U8(text), "Mix 2");
    // A web page and a mix, Yes: the page is its title and kind alone.
    w.OnChildNotify(&w.GetTabs(), kTabCmdClose, 1);
    w.OpenWebPage(u"https://example.org/");
    script.files = {Path("two.vmqa")};
    script.answers = {kIdYes};
    EXPECT_TRUE(w.SaveArchive());
    // Opened again: two mixes and no page, with their captions; media go to the folder.
    CMixingWnd other(nullptr);
    w.GetTabs().Select(0, false);
    // The command asks twice, first for the archive and then for the folder its media go to, so
    // both queues need an entry.
    script.folders = {dir->operator/("media").string()};
    fs::create_directories(*dir / "media");
    script.files = {Path("two.vmqa")};
    EXPECT_TRUE(other.OnCommand(kMixCmdOpenArchive));
    // The page left no tab. The mix shows the name it had in the archive and the name it has in
    // this window.
    EXPECT_EQ(Captions(other), (std::vector<std::string>{"( Archive a ) Mix 1"}));
    // The title is the new name and not the old path, so the mix counts as one that has no file
    // yet.
    EXPECT_EQ(U8(other.GetTabs().GetTabTitle(0)), "Mix 1");
    EXPECT_FALSE(other.GetMixWindow(0)->IsModified());
}

TEST_F(MixingWndTest, ArchiveOfAPageAndTwoMixesOpensTwoTabs)
{
    CTimelineWnd first(nullptr), second(nullptr);
    // The page comes first, so an error in skipping it would shift the mixes behind it. One title
    // is a Windows path, whose drive and folders must be cut off just as those of the other.
    const std::vector<MixArchiveEntry> entries = {
        {u"https://example.org/page", kMixDocTypeWeb, nullptr},
        {u"C:\\mixes\\first.vmq", kMixDocTypeMix, &first},
        {u"/mixes/second.vmq", kMixDocTypeMix, &second},
    };
    ASSERT_TRUE(MixArchive_Write(S(Path("three.vmqa")), entries, 0));
    CMixingWnd& w = Wnd();
    w.NewMix(true);
    fs::create_directories(*dir / "media");
    script.folders = {(*dir / "media").string()};
    // The folder argument is empty, so the folder is asked for, which uses the one entry in the
    // queue.
    EXPECT_TRUE(w.OpenArchive(S(Path("three.vmqa")), CStr()));
    // The page takes no number: the existing tab is Mix 1 and the two mixes become Mix 2 and Mix
    // 3.
    EXPECT_EQ(Captions(w), (std::vector<std::string>{"Mix 1", "( Archive first ) Mix 2", "( Archive second ) Mix 3"}));
    // The folder is remembered: a file handed over unpacks there without asking.
    EXPECT_TRUE(w.OpenFile(S(Path("three.vmqa"))));
    // Three tabs were open, and the same two mixes are added again as new ones.
    EXPECT_EQ(w.GetTabs().GetCount(), 5);
    // The picker still has one request, the one from the first opening.
    EXPECT_EQ(script.folderStarts.size(), 1u);
}

TEST_F(MixingWndTest, HandedOverArchiveKeepsItsMediaInTheFolder)
{
    // The archive's media file is renamed inside it to climb out of the target folder.
    const CStr tone = Tone(*dir / "src/zzzzzzzzzz.wav", 440.0, 0.5);
    {
        // The mix gets its item while the media file still has its harmless name; the name is
        // changed later, in the finished archive.
        CTimelineWnd mix(nullptr);
        CSpecLane* lane = mix.GetDocument()->AddLane(kSpecLaneAudio);
        ASSERT_NE(lane->AddItem(kSpecMediaAudio, tone, 0.0, 0.0, 0.2, 0.0), nullptr);
        ASSERT_TRUE(MixArchive_Write(S(Path("evil.vmqa")), {{u"/m/evil.vmq", kMixDocTypeMix, &mix}}, 0));
    }
    // Both names have 14 characters, so the replacement moves nothing and the stored lengths stay
    // right. The trailer is then worked out again over pieces of 3000 bytes and the 8-byte length;
    // with a stale one the file would be refused as damaged, and the name would never be tried.
    const std::string script_ =
        "import sys,zlib,struct\n"
        "p=sys.argv[1]; d=open(p,'rb').read()[:-4]\n"
        "d=d.replace('zzzzzzzzzz.wav'.encode('utf-16-le'),'../../../x.wav'.encode('utf-16-le'))\n"
        "v=0xFFFFFFFF\n"
        "for i in range(0,len(d),3000): v=zlib.crc32(d[i:i+3000],~v&0xFFFFFFFF)\n"
        "v=zlib.crc32(struct.pack('<Q',len(d)),~v&0xFFFFFFFF)\n"
        "open(p,'wb').write(d+struct.pack('<I',v))\n";
    ASSERT_TRUE(RunTool("python3 -c \"" + script_ + "\" " + dir->Quoted("evil.vmqa")));
    // Three steps up from the target lead through c and b to a, so an unchecked name would put the
    // file at a/x.wav. The target lies deep enough for that to stay within the test's own folder.
    const fs::path target = *dir / "a/b/c/target";
    fs::create_directories(target);
    CStr chosen;
    script.folders = {target.string()};
    // Choosing the folder once makes it the remembered one, so OpenFile below unpacks into it
    // without asking.
    ASSERT_EQ(BrowseForFolder(CStr(), 0, u"pick", chosen, true), 1);
    CMixingWnd& w = Wnd();
    EXPECT_TRUE(w.OpenFile(S(Path("evil.vmqa"))));
    // The media file does arrive, under its bare name and inside the target.
    EXPECT_TRUE(fs::exists(target / "x.wav"));
    for (const fs::path& up : {*dir / "a/x.wav", *dir / "a/b/x.wav", *dir / "a/b/c/x.wav", *dir / "x.wav"})
        EXPECT_FALSE(fs::exists(up)) << up;
}

TEST_F(MixingWndTest, RecentList)
{
    CMixingWnd& w = Wnd();
    std::vector<std::string> paths;
    // Eleven mixes are opened and closed, one more than the list holds. They are unchanged, so
    // closing them raises no prompt.
    for (int i = 0; i < 11; ++i) {
        paths.push_back(SavedMix("m" + std::to_string(i) + ".vmq"));
        ASSERT_TRUE(w.OpenMixFile(S(paths.back()), 0));
        w.OnCommand(kMixCmdCloseActive);
    }
    // Newest first: m10 down to m1, while m0 has dropped off the end.
    std::vector<std::string> expected(paths.rbegin(), paths.rbegin() + 10);
    EXPECT_EQ(Recent(w), expected);
    // The menu shows short forms, and a chosen entry leaves the list until its mix closes.
    CPopupMenu menu;
    RecentLocations_BuildMenu(w.GetRecentList(), menu);
    EXPECT_EQ(menu.GetItemCount(), 10);
    // Positions count from 1: the list begins m10, m9, m8, so 3 gives m8, which is paths[8].
    EXPECT_EQ(U8(RecentLocations_Take(w.GetRecentList(), 3, 0)), paths[8]);
    EXPECT_EQ(w.GetRecentList().GetCount(), 9);
    ASSERT_TRUE(w.OpenMixFile(S(paths[8]), 0));
    // Closing puts the path back, at the front and no longer at its old place.
    w.OnCommand(kMixCmdCloseActive);
    EXPECT_EQ(Recent(w).front(), paths[8]);
    EXPECT_EQ(w.GetRecentList().GetCount(), 10);
    // A vanished location is told and gives nothing.
    fs::remove(paths[10]);
    // The list now begins m8, m10, so position 2 is the file just deleted.
    EXPECT_TRUE(RecentLocations_Take(w.GetRecentList(), 2, 0).IsEmpty());
    EXPECT_NE(script.texts.back().find("no longer exists."), std::string::npos);
    // Never-saved mixes and unknown places do not enter the list; an empty list offers "Empty".
    w.NewMix(true);
    w.OnCommand(kMixCmdCloseActive);
    // The vanished entry was taken out, which leaves nine, and closing the new mix added none.
    EXPECT_EQ(w.GetRecentList().GetCount(), 9);
    CIdStrArray empty(10);
    CPopupMenu none;
    RecentLocations_BuildMenu(empty, none);
    EXPECT_EQ(none.GetItemCount(), 1);
    // The single "Empty" item of the menu stands for no location, so taking it gives an empty
    // string.
    EXPECT_TRUE(RecentLocations_Take(empty, 0, 0).IsEmpty());
}

TEST_F(MixingWndTest, TabStateReopensMixesTickByTick)
{
    const std::string a = SavedMix("a.vmq"), b = SavedMix("b.vmq");
    Bytes state;
    {
        CMixingWnd& w = Wnd();
        ASSERT_TRUE(w.OpenMixFile(S(a), 0));
        // The page sits between the two mixes to show that it is saved with the others and uses up
        // a turn when they are reopened.
        w.OpenWebPage(u"https://example.org/");
        ASSERT_TRUE(w.OpenMixFile(S(b), 0));
        w.GetTabs().Select(2, false);
        RecentLocations_Add(S(SavedMix("r.vmq")), w.GetRecentList());
        CBinArchive out;
        out.OpenMemoryWrite(0);
        EXPECT_EQ(w.Serialize(out), 1);
        // The state is copied out of the archive because the window and the archive both go before
        // it is read back.
        state.assign(out.GetBuffer(), out.GetBuffer() + out.GetLength());
    }
    wnd.reset();
    CMixingWnd& w = Wnd();
    CBinArchive in;
    in.OpenMemoryRead(state.data(), state.size());
    EXPECT_EQ(w.Serialize(in), 1);
    // Reading only queues the tabs, the page included; the files are opened later by the ticks.
    EXPECT_EQ(w.GetPendingCount(), 3);
    EXPECT_EQ(Recent(w), (std::vector<std::string>{Path("r.vmq")}));
    w.EnsureMixOpen();  // something is pending: no new mix
    EXPECT_EQ(w.GetTabs().GetCount(), 0);
    // The faster record opens one pending entry at each pass. The slower one, used further down,
    // restores the selection.
    const CGrobTickInfo quarter = TickFiring(kTickDiv25);
    const CGrobTickInfo second = TickFiring(kTickDiv100);
    w.OnTick(quarter);
    EXPECT_EQ(Captions(w), (std::vector<std::string>{"a.vmq"}));
    // This pass is spent on the page, and b has to wait for the next one.
    w.OnTick(quarter);  // the web page opens nothing
    EXPECT_EQ(w.GetTabs().GetCount(), 1);
    w.OnTick(quarter);
    EXPECT_EQ(Captions(w), (std::vector<std::string>{"a.vmq", "b.vmq"}));
    EXPECT_EQ(w.GetPendingCount(), 0);
    // Moving to the first tab makes the restored selection visible, as the last opened tab would
    // already have been the right one.
    w.GetTabs().Select(0, false);
    w.OnTick(second);
    EXPECT_EQ(w.GetTabs().GetSelected(), 1);  // the saved index 2, limited to the tabs there are
    EXPECT_TRUE(script.texts.empty());
}

TEST_F(MixingWndTest, TabStateOfOlderVersionsAndDamage)
{
    const std::string r1 = SavedMix("r1.vmq"), r2 = SavedMix("r2.vmq");
    // A chunk of 3.50.72: magic, version, no length; the recent list as count and strings.
    CBinArchive out;
    out.OpenMemoryWrite(0);
    out.WriteUInt(kChunkMagic);
    out.WriteUInt(kMixingWndOldRecentVersion);
    // One tab is stored. The word after the count is negative, which must not stop the load.
    out.WriteInt(1);
    out.WriteInt(-3);
    out.WriteString(S(r1));
    out.WriteInt(kMixDocTypeMix);
    // In this version the recent list is a plain count followed by its strings; later ones store
    // it through the list's own Serialize.
    out.WriteInt(2);
    out.WriteString(S(r1));
    out.WriteString(S(r2));
    Bytes bytes(out.GetBuffer(), out.GetBuffer() + out.GetLength());
    {
        CMixingWnd& w = Wnd();
        CBinArchive in;
        in.OpenMemoryRead(bytes.data(), bytes.size());
        EXPECT_EQ(w.Serialize(in), 1);
        // The order of the old list is kept as it stands.
        EXPECT_EQ(Recent(w), (std::vector<std::string>{r1, r2}));
        EXPECT_EQ(w.GetPendingCount(), 1);
    }
    // Counts the bytes cannot hold are refused before anything is made.
    for (const int32_t count : {-1, 1000000, 0x7FFFFFFF}) {
        // Each count is tried on a new window, so a pending entry could only come from this round.
        wnd.reset();
        CBinArchive bad;
        bad.OpenMemoryWrite(0);
        bad.WriteUInt(kChunkMagic);
        bad.WriteUInt(kMixingWndOldRecentVersion);
        bad.WriteInt(count);
        bad.WriteInt(0);
        Bytes damaged(bad.GetBuffer(), bad.GetBuffer() + bad.GetLength());
        CBinArchive in;
        in.OpenMemoryRead(damaged.data(), damaged.size());
        // The three counts are a negative one, one beyond what the few bytes can hold, and the
        // largest 32-bit value, which overflows as soon as it is multiplied. Each has to end in
        // the file exception, and the window must be left with nothing pending.
        EXPECT_THROW(Wnd().Serialize(in), CExcptFile) << count;
        EXPECT_EQ(Wnd().GetPendingCount(), 0);
    }
    // Kinds other than a mix open nothing.
    wnd.reset();
    CBinArchive odd;
    odd.OpenMemoryWrite(0);
    {
        // The current layout is a chunk. It has to be ended before the bytes are taken, as the
        // code does at the close of this block.
        CArchiveChunk chunk(odd);
        odd.WriteInt(2);
        odd.WriteInt(0);
        // Both paths are mixes that exist and could be opened, so only the kind stored behind each
        // one can keep them closed.
        odd.WriteString(S(r1));
        odd.WriteInt(0);
        odd.WriteString(S(r2));
        odd.WriteInt(4);
        CIdStrArray(10).Serialize(odd);
        chunk.End();
    }
    Bytes oddBytes(odd.GetBuffer(), odd.GetBuffer() + odd.GetLength());
    CBinArchive in;
    in.OpenMemoryRead(oddBytes.data(), oddBytes.size());
    CMixingWnd& w = Wnd();
    EXPECT_EQ(w.Serialize(in), 1);
    const CGrobTickInfo quarter = TickFiring(kTickDiv25);
    // One pass for each of the two entries; fewer would leave one untried.
    w.OnTick(quarter);
    w.OnTick(quarter);
    EXPECT_EQ(w.GetTabs().GetCount(), 0);
}

TEST_F(MixingWndTest, TickCaptionsAlertsAndUpdateCheck)
{
    CMixingWnd& w = Wnd();
    const std::string a = SavedMix("a.vmq");
    ASSERT_TRUE(w.OpenMixFile(S(a), 0));
    const CGrobTickInfo second = TickFiring(kTickDiv100);
    Edit(w, 0);
    // The edit alone does not touch the caption: the star is put on and taken off by the tick that
    // runs once a second.
    w.OnTick(second);
    EXPECT_EQ(Captions(w), (std::vector<std::string>{"a.vmq*"}));
    // The star belongs to the caption only, so the document's own name stays clean of it.
    EXPECT_EQ(U8(w.GetMixWindow(0)->GetDocName()), "a.vmq");
    w.GetMixWindow(0)->MarkSaved();
    w.OnTick(second);
    EXPECT_EQ(Captions(w), (std::vector<std::string>{"a.vmq"}));
    // The icon follows the kind of the selected tab: 106 while a mix is shown, 19 below when the
    // page has come to the front.
    EXPECT_EQ(w.GetIconButton()->GetIcon(), 106);
    // Alerts: one a second; web pages open in a tab each, captioned with the address
    // without its scheme; other schemes are dropped.
    w.GetWebAlerts().PostAlertUrl(u"file:///etc/passwd");
    w.GetWebAlerts().PostAlertUrl(u"javascript:alert(1)");
    w.GetWebAlerts().PostAlertUrl(u"HTTPS://example.org/news");
    // Each of the two refused addresses uses up a tick of its own, so the web page appears only at
    // the third.
    w.OnTick(second);
    w.OnTick(second);
    EXPECT_EQ(w.GetTabs().GetCount(), 1);
    w.OnTick(second);
    ASSERT_EQ(w.GetTabs().GetCount(), 2);
    // The tab's name keeps the address as it was posted, while the caption drops the scheme, which
    // is recognised in capitals too.
    EXPECT_EQ(U8(w.GetTabs().GetTabName(1)), "HTTPS://example.org/news");
    EXPECT_EQ(Captions(w), (std::vector<std::string>{"a.vmq", "example.org/news"}));
    EXPECT_EQ(w.GetIconButton()->GetIcon(), 19);
    // The update check: once an hour, and nothing opens while the version is unknown.
    AppOpts_SetMonitorWebSite(1);
    // The update check runs on the slowest of the ticks, and its next time is kept by the window.
    const CGrobTickInfo five = TickFiring(kTickDiv500);
    w.OnTick(five);
    const int64_t next = w.GetNextUpdateCheck();
    // An hour is 3600 seconds; the ten seconds less leave room for a slow run.
    EXPECT_GE(next, int64_t(std::time(nullptr)) + 3590);
    w.OnTick(five);
    // A second tick within the hour does not move the time, so no further check was begun.
    EXPECT_EQ(w.GetNextUpdateCheck(), next);
    EXPECT_FALSE(w.HasUpdateDialog());
    // A time of 0 makes the check due at once. With the option off it stays 0, so the option is
    // looked at before the clock.
    w.SetNextUpdateCheck(0);
    AppOpts_SetMonitorWebSite(0);
    w.OnTick(five);
    EXPECT_EQ(w.GetNextUpdateCheck(), 0);
}

// The road of an alert: served by a loopback HTTPS server in test mode, fetched by the
// window's own alerts worker, opened one tab a second and handed to the desktop (the
// run's recorder) once each, also when the file is fetched again.
TEST_F(MixingWndTest, ServedAlertsOpenOneWebTabASecondEachHandedOverOnce)
{
    TestCertificates certs;
    ASSERT_TRUE(certs.IsOk());
    HttpsTestServer server(certs.ServerCert(), certs.ServerKey());
    ASSERT_TRUE(server.IsUp());
    // The address with a query and escaped bytes has to reach the tab and the desktop letter for
    // letter.
    const std::vector<std::string> pages = {server.Base() + "/news/1", server.Base() + "/news/2?x=%C3%A9",
                                            server.Base() + "/news/3"};
    std::string file = "<VelmorPCUserAlerts>";
    for (const std::string& page : pages) file += "<Alert><URL>" + page + "</URL><Date>3/4/2011</Date></Alert>";
    // The local address comes last, so the three good pages take the first three ticks and the
    // fourth tick meets the one to be refused.
    file += "<Alert><URL>file:///etc/passwd</URL><Date>3/4/2011</Date></Alert></VelmorPCUserAlerts>";
    server.Put("/velmorConfig/testMode/AlertsV4.xml", HttpsBody(200, file));
    // The source is a function without captures, which can reach only a static string.
    static std::string base;
    base = server.Base();
    Net_SetTrustedCaFile(certs.CaFile());
    WebAlerts_SetSource({[] { return CStr(base.c_str()); }, true});
    AppOpts_SetMonitorWebSite(1);
    // The destructor runs at every way out of the test, a failed ASSERT included. It ends the
    // window first, so that its worker no longer fetches when the source and the trusted
    // certificate are taken back. It was declared after the server and the certificates, so both
    // are still there at that moment.
    struct Reset {
        std::unique_ptr<CMixingWnd>& window;
        ~Reset()
        {
            window.reset();
            WebAlerts_SetSource({});
            Net_SetTrustedCaFile("");
        }
    } reset{wnd};
    const fs::path log = fs::path(std::getenv("VELMOR_TEST_OPENER")) / "opened.txt";
    // Only lines that begin with this server's address count, since other tests of the run may
    // write to the same log.
    auto handedOver = [&] {
        std::vector<std::string> lines;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(base, 0) == 0) lines.push_back(line);
        // The openers run side by side: their order is not the tabs' order.
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    auto waitHandedOver = [&](size_t n) {
        // Waits 20 seconds at the most, 4000 times 5 ms, and then returns whatever is there, so a
        // missing page shows up in the comparison and not as a hang.
        for (int i = 0; i < 4000 && handedOver().size() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return handedOver();
    };

    CMixingWnd& w = Wnd();
    // The fetch runs on a thread of its own, so the test waits for its counter before it ticks.
    auto waitChecks = [&](int32_t n) {
        for (int i = 0; i < 4000 && w.GetWebAlerts().GetChecksDone() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return w.GetWebAlerts().GetChecksDone() >= n;
    };
    ASSERT_TRUE(waitChecks(1)) << "the first check runs at once in test mode";
    const CGrobTickInfo second = TickFiring(kTickDiv100);
    std::vector<std::string> captions;
    // The captions expected so far grow with each round, which also checks that the earlier tabs
    // stay as they were.
    for (size_t i = 0; i < pages.size(); ++i) {
        w.OnTick(second);
        ASSERT_EQ(size_t(w.GetTabs().GetCount()), i + 1) << "one tab a second";
        EXPECT_EQ(w.GetActiveDocType(), kMixDocTypeWeb);
        captions.push_back(pages[i].substr(std::string("https://").size()));
        EXPECT_EQ(Captions(w), captions);
    }
    w.OnTick(second);
    EXPECT_EQ(size_t(w.GetTabs().GetCount()), pages.size()) << "the file: alert never opens";
    // The pages are listed in sorted order, so they can be compared with the sorted log directly.
    EXPECT_EQ(waitHandedOver(pages.size()), pages);

    // Fetched again: the known alerts stay closed.
    w.GetWebAlerts().CheckNow();
    ASSERT_TRUE(waitChecks(2));
    w.OnTick(second);
    w.OnTick(second);
    EXPECT_EQ(size_t(w.GetTabs().GetCount()), pages.size());
    // Two requests at the server show that the file really was fetched again, and that the known
    // alerts were recognised and not merely left unread.
    EXPECT_EQ(server.Count("/velmorConfig/testMode/AlertsV4.xml"), 2);
    // Something that should not happen cannot be waited for, so a late opener gets a short while
    // to write its line.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(handedOver(), pages);
}

TEST_F(MixingWndTest, UndoBackToTheSavedStateDropsTheStar)
{
    CMixingWnd& w = Wnd();
    ASSERT_TRUE(w.OpenMixFile(S(SavedMix("a.vmq")), 0));
    Edit(w, 0);
    CTimelineWnd* mix = w.GetMixWindow(0);
    // The journal takes its step after a second of quiet.
    for (int i = 0; i < 300 && !mix->CanUndo(); ++i) {
        // The test clock moves only when it is stepped; the short real sleep lets other threads
        // run in between.
        SysTimer_TestStep(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The step has to be there before Undo is sent, or the command would find nothing to take
    // back.
    ASSERT_TRUE(mix->CanUndo());
    const CGrobTickInfo second = TickFiring(kTickDiv100);
    w.OnTick(second);
    EXPECT_EQ(Captions(w), (std::vector<std::string>{"a.vmq*"}));
    EXPECT_TRUE(w.OnCommand(kMixCmdUndo));
    // The command may return before the mix is back at its saved state, so the clock is stepped
    // until the change is gone, within the same bound as above.
    for (int i = 0; i < 300 && mix->IsModified(); ++i) {
        SysTimer_TestStep(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    w.OnTick(second);
    EXPECT_EQ(Captions(w), (std::vector<std::string>{"a.vmq"}));
}

TEST_F(MixingWndTest, EnsureMixOpenDragKeysAndCommands)
{
    CMixingWnd& w = Wnd();
    // With nothing open and nothing pending, a mix with one audio and one video lane is made, and
    // those lanes count neither as a change nor as a step to undo.
    EXPECT_EQ(w.EnsureMixOpen(), 1);
    ASSERT_EQ(w.GetTabs().GetCount(), 1);
    CTimeline* doc = w.GetMixWindow(0)->GetDocument();
    ASSERT_EQ(doc->GetLaneCount(), 2);
    EXPECT_EQ(doc->GetLaneAt(0)->GetLaneType(), kSpecLaneAudio);
    EXPECT_EQ(doc->GetLaneAt(1)->GetLaneType(), kSpecLaneVideo);
    EXPECT_FALSE(w.GetMixWindow(0)->IsModified());
    EXPECT_FALSE(w.GetMixWindow(0)->CanUndo());
    // A mix is open now, so the second call succeeds without making another.
    EXPECT_EQ(w.EnsureMixOpen(), 1);
    EXPECT_EQ(w.GetTabs().GetCount(), 1);
    EXPECT_EQ(w.GetActiveDocType(), kMixDocTypeMix);
    EXPECT_TRUE(w.IsMixActive());
    // Lanes alone do not make a mix non-empty; it takes an item.
    EXPECT_FALSE(w.IsActiveMixNonEmpty());

    // The last two fields are the numbers of tabs and of file dialogs after the key. The dialogs
    // add up over the whole table.
    struct Key {
        uint32_t key;
        bool control, alt, handled;
        int tabs;
        size_t requests;
    };
    // Ctrl+M adds a tab, Ctrl+O and Ctrl+S each bring up a dialog, and Ctrl+F4, written as F1 plus
    // 3, closes the tab again. Undo and redo count as handled even with nothing to undo. M without
    // Ctrl, and Ctrl+Q, are left to others.
    const Key keys[] = {
        {'M', true, false, true, 2, 0},   {'O', true, false, true, 2, 1},  {'S', true, false, true, 2, 2},
        {kVkF1 + 3, true, false, true, 1, 2}, {'Z', true, false, true, 1, 2}, {'Y', true, false, true, 1, 2},
        {kVkBack, false, true, true, 1, 2}, {'M', false, false, false, 1, 2}, {'Q', true, false, false, 1, 2},
    };
    for (const Key& k : keys) {
        CGrobKeyEvent event;
        event.key = int32_t(k.key);
        event.control = k.control;
        event.alt = k.alt;
        EXPECT_EQ(w.OnKeyDown(event), k.handled) << k.key;
        EXPECT_EQ(w.GetTabs().GetCount(), k.tabs) << k.key;
        // The file queue is empty, so every dialog is cancelled: it counts as a request but opens
        // and writes nothing.
        EXPECT_EQ(script.requests.size(), k.requests) << k.key;
    }
    // A known command reports true even when its dialog is cancelled. Closing all at the end
    // leaves the window empty for the drag checks that follow.
    const int32_t commands[] = {kMixCmdUndo, kMixCmdRedo, kMixCmdOpen,       kMixCmdSave, kMixCmdSaveAs,
                                kMixCmdOpenMix, kMixCmdNewMix, kMixCmdCloseActive, kTabCmdCloseAll};
    for (const int32_t id : commands) EXPECT_TRUE(w.OnCommand(id)) << id;
    EXPECT_FALSE(w.OnCommand(40002));
    EXPECT_EQ(w.GetTabs().GetCount(), 0);
    // A drag over the empty window makes a mix for the drop only when a mix can take it.
    CGrobDragEvent drag;
    // A drag that carries no data is passed over without a mix being made.
    EXPECT_EQ(w.OnDragOver(drag), nullptr);
    EXPECT_EQ(w.GetTabs().GetCount(), 0);
    const CStr tone = Tone(*dir / "drag/a.wav", 440.0, 0.2);
    WriteBytes(*dir / "drag/notes.xyz", Bytes(10, 1));
    QMimeData other, media;
    // The file exists but is no media, so the drag is judged by its kind and not by its presence.
    other.setUrls({QUrl::fromLocalFile(QString::fromStdString((*dir / "drag/notes.xyz").string()))});
    media.setUrls({QUrl::fromLocalFile(QString::fromStdString(U8(tone)))});
    // The drag records only point at the Qt objects, which therefore have to outlive them.
    WinDragData otherData{&other}, mediaData{&media};
    drag.data = &otherData;
    EXPECT_EQ(w.OnDragOver(drag), nullptr);
    EXPECT_EQ(w.GetTabs().GetCount(), 0);
    drag.data = &mediaData;
    EXPECT_EQ(w.OnDragOver(drag), nullptr);
    EXPECT_EQ(w.GetTabs().GetCount(), 1);
    // The mix made for the drop starts without a step to undo, like the one from EnsureMixOpen.
    EXPECT_FALSE(w.GetMixWindow(0)->CanUndo());
    EXPECT_EQ(w.OnDragOver(drag), nullptr);  // a tab is open: nothing more
    EXPECT_EQ(w.GetTabs().GetCount(), 1);
}

TEST_F(MixingWndTest, AMixThatLostFilesOnLoadingShowsChangedAndAPlayingMixFlashes)
{
    const CStr tone = Tone(*dir / "media/a.wav", 440.0, 0.5);
    {
        CTimelineWnd source(nullptr);
        source.GetDocument()->AddLane(kSpecLaneAudio)->AddItem(kSpecMediaAudio, tone, 0.0, 0.0, 0.4, 0.0);
        ASSERT_TRUE(MixDoc_Write(source, S(Path("lost.vmq")), kMixDocTypeMix));
    }
    // The mix was saved while the file existed, so its item is stored and only the loading finds
    // the file gone.
    fs::remove(*dir / "media/a.wav");
    Timeline_SetMissingFilesHook([](CTimeline*, const CStr&, int32_t* listed) {
        *listed = 1;
        // The hook takes the place of the dialog about missing files and reports one file as
        // listed, so no one has to answer.
        return 1;
    });
    CMixingWnd& w = Wnd();
    const bool opened = w.OpenMixFile(S(Path("lost.vmq")), 0);
    // The hook is global, so it is taken out before the ASSERT, which could otherwise leave it set
    // for later tests.
    Timeline_SetMissingFilesHook(nullptr);
    ASSERT_TRUE(opened);
    CTimelineWnd* mix = w.GetMixWindow(0);
    // The saved count is set one behind the current one, so the mix counts as changed although
    // nobody edited it.
    EXPECT_EQ(mix->GetSavedChangeCount(), mix->GetDocument()->GetChangeCount() - 1);
    const CGrobTickInfo second = TickFiring(kTickDiv100);
    w.OnTick(second);
    EXPECT_EQ(Captions(w), (std::vector<std::string>{"lost.vmq*"}));

    mix->GetDocument()->Play();
    // Playing shows on the tab only after a tick, as does stopping below.
    w.OnTick(second);
    EXPECT_TRUE(w.AnyMixPlaying());
    EXPECT_EQ(w.GetTabs().GetTab(0)->flashing, 1);
    w.StopAllMixes();
    w.OnTick(second);
    EXPECT_FALSE(w.AnyMixPlaying());
    EXPECT_EQ(w.GetTabs().GetTab(0)->flashing, 0);
}

TEST_F(MixingWndTest, QueriesOfOtherSubsystems)
{
    const CStr tone = Tone(*dir / "media/a.wav", 440.0, 0.5);
    CMixingWnd& w = Wnd();
    // Without a tab there is no active mix, and the kind is 0.
    EXPECT_EQ(w.GetActiveMix(), nullptr);
    EXPECT_EQ(w.GetActiveDocType(), 0);
    w.NewMix(true);
    const int32_t second = w.NewMix(true);
    CTimeline* doc = w.GetMixWindow(second)->GetDocument();
    {
        CSpecLock lock(kSpecLockBoth, doc);
        ASSERT_NE(doc->AddLane(kSpecLaneAudio)->AddItem(kSpecMediaAudio, tone, 0.0, 0.0, 0.3, 0.0), nullptr);
    }
    w.OpenWebPage(u"https://example.org/");
    EXPECT_EQ(w.GetActiveDocType(), kMixDocTypeWeb);
    EXPECT_FALSE(w.IsMixActive());
    // The address is already open, so its tab index comes back and no new tab is made.
    EXPECT_EQ(w.OpenWebPage(u"HTTPS://EXAMPLE.ORG/"), 2);  // addresses compare in any case
    EXPECT_EQ(w.GetTabs().GetCount(), 3);
    CStr caption;
    EXPECT_TRUE(w.FindMixUsingFile(tone, caption));
    EXPECT_EQ(U8(caption), "Mix 2");
    EXPECT_FALSE(w.FindMixUsingFile(u"/nowhere/b.wav", caption));
    CStrArray paths;
    w.CollectMediaPaths(paths);
    // The empty mix and the page add nothing, so the one media file is the whole list.
    ASSERT_EQ(paths.GetCount(), 1);
    EXPECT_EQ(U8(paths[0]), U8(tone));
    EXPECT_EQ(U8(w.GetMixTitle(doc)), "Mix 2");
    EXPECT_TRUE(w.ActivateMix(doc));
    EXPECT_TRUE(w.IsActiveMixNonEmpty());
    CSpecTimeline* active = w.GetActiveMix();
    ASSERT_EQ(active, doc);
    // The call above handed out a reference that belongs to the caller; without this release the
    // mix would be kept alive.
    active->Release();
    std::vector<CSpecTimeline*> mixes;
    w.GetOpenMixes(mixes);
    EXPECT_EQ(mixes.size(), 2u);
    // Each mix in the list carries a reference too, so each has to be released.
    for (CSpecTimeline* mix : mixes) mix->Release();
    w.SelectAdjacentTab(true);
    // The mix was at tab 1, so one step forward reaches the page at tab 2.
    EXPECT_EQ(w.GetTabs().GetSelected(), 2);
    // Render takes the whole play range of the active mix.
    static double s_start = 0.0;
    // The render hook has no captures, so it leaves what it was given in statics.
    static std::string s_title;
    Timeline_SetRenderDialogHook([](CTimeline*, const CStr& title, uintptr_t, double start) {
        s_title = title.ToUtf8();
        s_start = start;
        return 1;
    });
    w.ActivateMix(doc);
    EXPECT_TRUE(w.OnCommand(kMixCmdRender));
    Timeline_SetRenderDialogHook(nullptr);
    // A start of -1 stands for the whole play range and not for a position in it.
    EXPECT_EQ(s_start, -1.0);
    EXPECT_EQ(s_title, "Mix 2");
}

TEST_F(MixingWndTest, MaximiseReachesTheParent)
{
    // A bare parent that records the codes it is sent. It is declared before the window, so it is
    // still there when the window goes.
    struct Parent : CGrob {
        Parent() : CGrob(nullptr, false) {}
        void OnChildNotify(CGrob*, int32_t code, int32_t) override { codes.push_back(code); }
        std::vector<int32_t> codes;
    } parent;
    CMixingWnd w(&parent);
    w.SetPlacement(CRectV(0, 0, 500, 300));
    w.NewMix(true);
    w.OnButtonClick(w.GetMaximiseButton());
    CGrobMouseEvent inRow;
    // The y lies 8 below the title row, inside the row of tabs, and the single tab does not reach
    // as far as x = 450.
    inRow.clientPoint = CPointV(450, CMixingWnd::kTitleHeight + 8);  // beyond the tab, in its row
    w.OnLButtonDblClk(inRow);
    CGrobMouseEvent inPage;
    inPage.clientPoint = CPointV(250, 200);
    w.OnLButtonDblClk(inPage);
    // One code comes from the button and one from the double click in the tab row; the click in
    // the page adds none and is marked as unhandled.
    EXPECT_EQ(parent.codes, (std::vector<int32_t>{kMixNotifyMaximise, kMixNotifyMaximise}));
    EXPECT_EQ(inPage.unhandled, 1);
}

// A window of the layer the mixing window is drawn into, with the program's skin.
class MixingWndPaint : public MixingWndTest, public WinProcedure {
protected:
    void SetUp() override
    {
        MixingWndTest::SetUp();
        // The order matters: the skin graphics are built from the module, and the dispatcher needs
        // the window it serves.
        resources = Res_LoadModule(VELMOR_WENDRA);
        GIDX_Init(resources);
        window = Win_Create(this, WinRect{0, 0, 640, 260});
        dispatcher = std::make_unique<CGrobDispatcher>(window);
    }
    void TearDown() override
    {
        // The mixing window lets go of the dispatcher before either is destroyed; after that,
        // things go in the reverse order of the set-up.
        if (wnd) wnd->AttachWindow(nullptr);
        wnd.reset();
        dispatcher.reset();
        Win_Destroy(window);
        GIDX_Kill();
        Res_FreeModule(resources);
        MixingWndTest::TearDown();
    }
    intptr_t WindowProc(WindowId, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        // An open menu waiting for input: choose the item of the script, else close it.
        if (message == kMsgEnterIdle && wParam == kMsgfMenu) {
            WinRect r;
            // The items are counted by asking for the rectangle of each position until there is
            // none.
            items = 0;
            while (Menu_GetTrackItemRect(0, uint32_t(items), r)) ++items;
            if (choose >= 0 && Menu_GetTrackItemRect(0, uint32_t(choose), r)) {
                const WindowId menu = Menu_GetTrackWindow(0);
                const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
                // The choice is cleared before the mouse is moved, since the injected input may
                // bring this procedure back in here. A menu that is still open after that is
                // closed with Escape and not clicked again.
                choose = -1;
                WinInject_Mouse(menu, WinMouseAction::Move, WinMouseButton::None, x, y, 0);
                WinInject_Mouse(menu, WinMouseAction::Press, WinMouseButton::Left, x, y, kKeyStateLButton);
                WinInject_Mouse(menu, WinMouseAction::Release, WinMouseButton::Left, x, y, 0);
            } else {
                // The menu runs a loop of its own inside the click that opened it, and without the
                // key that loop would not end.
                WinInject_Key(window, kVkEscape, true, 0);
                WinInject_Key(window, kVkEscape, false, 0);
            }
        }
        // Messages can arrive before the dispatcher is made and after it is gone, hence the check.
        return dispatcher && dispatcher->OnMessage(message, wParam, lParam);
    }
    uint32_t Pixel(int32_t x, int32_t y)
    {
        // This reads what was last painted into the back buffer, so the window has to be painted
        // before the call.
        return DrawBitmap_GetPixel(wnd->GetHost()->backBuffer->GetSelectedBitmap(), x, y);
    }

    ResModule* resources = nullptr;
    WindowId window = 0;
    std::unique_ptr<CGrobDispatcher> dispatcher;
    int32_t choose = -1;  // the menu item to choose at the next open menu
    int32_t items = 0;    // the items of the last open menu
};

TEST_F(MixingWndPaint, ThreeTabsIntoAnImage)
{
    CMixingWnd& w = Wnd();
    w.AttachWindow(dispatcher.get());
    w.OnWindowSize(CRectV(0, 0, 640, 260));
    ASSERT_TRUE(w.OpenMixFile(S(SavedMix("Evening set.vmq")), 0));
    w.NewMix(true);
    w.OpenWebPage(u"https://example.org/");
    Edit(w, 0);
    // The tick puts the star on the edited tab, so the picture shows a changed mix, a plain one
    // and a page.
    w.OnTick(TickFiring(kTickDiv100));
    w.GetTabs().Select(1, false);
    w.GetTabs().ShowSelectedPage();
    w.InvalidateAll();
    w.PaintWindow();
    // The point lies in the title row to the left of the buttons. Its colour is kept to be
    // compared once the focus has moved in.
    const uint32_t inactive = Pixel(300, 3);
    const fs::path out = fs::path(VELMOR_TEST_OUTPUT_DIR) / "mixing-window.png";
    fs::create_directories(out.parent_path());
    ASSERT_TRUE(DrawBitmap_SavePng(w.GetHost()->backBuffer->GetSelectedBitmap(), out.string()));
    std::printf("mixing window with three tabs: %s\n", out.c_str());
    // The buttons sit in the title row from the right edge; the strip below it.
    const CRectV& recent = w.GetRecentButton()->GetRect();
    const CRectV& maximise = w.GetMaximiseButton()->GetRect();
    // Both buttons are 16 by 16. The right one ends 10 short of the width of 640, and a gap of 2
    // separates them.
    EXPECT_EQ(std::vector<int32_t>({recent.left, recent.top, recent.right, recent.bottom}),
              std::vector<int32_t>({614, 2, 630, 18}));
    EXPECT_EQ(std::vector<int32_t>({maximise.left, maximise.top, maximise.right, maximise.bottom}),
              std::vector<int32_t>({596, 2, 612, 18}));
    EXPECT_EQ(w.GetTabs().GetRect().top, CMixingWnd::kTitleHeight);
    // The title row takes the active colours while the focus is within.
    w.OnFocusWithin(true);
    w.PaintWindow();
    EXPECT_NE(Pixel(300, 3), inactive);
}

TEST_F(MixingWndPaint, TheRecentMenuOpensTheChosenMix)
{
    CMixingWnd& w = Wnd();
    w.AttachWindow(dispatcher.get());
    w.OnWindowSize(CRectV(0, 0, 640, 260));
    Win_Show(window, true);
    WinInject_Activate(window);
    // An empty list offers "Empty", which opens nothing.
    choose = 0;
    // The call returns only when the menu has closed, so the number of items noted by the window
    // procedure is ready to be checked.
    w.OnButtonClick(w.GetRecentButton());
    EXPECT_EQ(items, 1);
    EXPECT_EQ(w.GetTabs().GetCount(), 0);
    const std::string a = SavedMix("a.vmq"), b = SavedMix("b.vmq");
    RecentLocations_Add(S(a), w.GetRecentList());
    RecentLocations_Add(S(b), w.GetRecentList());
    // The location added last stands first, so index 0 is b and index 1 is a.
    choose = 1;  // the second entry: a
    w.OnButtonClick(w.GetRecentButton());
    EXPECT_EQ(items, 2);
    EXPECT_EQ(Captions(w), (std::vector<std::string>{"a.vmq"}));
    // The chosen entry left the list when it was opened.
    EXPECT_EQ(Recent(w), (std::vector<std::string>{b}));
    // Escape chooses nothing.
    w.OnButtonClick(w.GetRecentButton());
    // The choice was reset when the menu before was used, so this menu was closed with Escape.
    EXPECT_EQ(w.GetTabs().GetCount(), 1);
    EXPECT_EQ(Recent(w), (std::vector<std::string>{b}));
}

// A web tab on a real X display: the window shows what the mixing window painted (bar
// row, page area with the address and where it went); the screen grab is kept.
TEST_F(MixingWndPaint, AWebTabOnARealXDisplay)
{
    // The first run only starts this same test again in a child with a display of its own, and
    // takes over its result. The variable tells the child to go on with the real work.
    if (!std::getenv("VELMOR_X_CHILD")) {
        EXPECT_EQ(test::Xvfb_RunChild("MixingWndPaint.AWebTabOnARealXDisplay"), 0) << "see the child's output above";
        return;
    }
    // The bar row's layout comes from the dialog templates.
    DlgResParser_Kill();
    ASSERT_EQ(DlgResParser_Init(resources), 1);
    // This runs at each way out of the test, before TearDown frees the module the templates were
    // read from.
    struct Templates {
        ~Templates() { DlgResParser_Kill(); }
    } templates;
    CMixingWnd& w = Wnd();
    w.AttachWindow(dispatcher.get());
    w.OnWindowSize(CRectV(0, 0, 640, 260));
    Win_Show(window, true);
    w.OpenWebPage(u"https://example.org/news/today");
    w.OnTick(TickFiring(kTickDiv100));
    ASSERT_EQ(Captions(w), (std::vector<std::string>{"example.org/news/today"}));
    // No history: Back and Forward grey at the bar's divider.
    CWebBrowserBar& bar = static_cast<CWebBrowserWidget*>(w.GetTabs().GetTabData(0))->GetToolbar();
    // The buttons are updated by the bar's own tick and not when the page opens, so the tick has
    // to come before the check.
    bar.OnTick(TickFiring(kTickDiv50));
    EXPECT_FALSE(bar.GetButton(CWebBrowserBar::kBack).IsEnabled());
    EXPECT_FALSE(bar.GetButton(CWebBrowserBar::kForward).IsEnabled());
    auto pump = [] {
        for (int round = 0; round < 30; ++round) {
            PostedMessage message;
            // The messages of one round are limited, so a window that keeps posting cannot hold
            // the test. The pauses give the display server time to send more.
            for (int i = 0; i < 1000 && WinMsg_Peek(message, true); ++i) WinMsg_Dispatch(message);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    // The first pumping lets the window appear on the display before it is painted; the second one
    // brings the painted picture to the screen.
    pump();
    w.InvalidateAll();
    w.PaintWindow();
    pump();
    WinRect client{};
    ASSERT_TRUE(Win_GetClientRect(window, client));
    WinPoint origin{0, 0};
    // The origin is turned into screen coordinates because the grab is cut out of the whole
    // display.
    ASSERT_TRUE(Win_ClientToScreen(window, origin));
    const std::string grab = (TestHome() / "web-tab-x11grab.png").string();
    const int32_t width = client.right - client.left, height = client.bottom - client.top;
    ASSERT_TRUE(Ffmpeg("-f x11grab -draw_mouse 0 -video_size " + std::to_string(width) + "x" + std::to_string(height) +
                       " -i " + std::getenv("DISPLAY") + "+" + std::to_string(origin.x) + "," +
                       std::to_string(origin.y) + " -frames:v 1 " + grab));
    const DrawBitmap* painted = w.GetHost()->backBuffer->GetSelectedBitmap();
    const QImage shown(QString::fromStdString(grab));
    // The sizes have to agree before the loop, which reads both pictures at the same coordinates.
    ASSERT_EQ(shown.width(), DrawBitmap_GetSize(painted).x);
    ASSERT_EQ(shown.height(), DrawBitmap_GetSize(painted).y);
    // Only the colour bits are compared: the mask drops the top byte, which may differ between the
    // two pictures without being seen.
    int64_t differing = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            differing += (DrawBitmap_GetPixel(painted, x, y) & 0xFFFFFF) != (shown.pixel(x, y) & 0xFFFFFF);
    EXPECT_EQ(differing, 0) << grab;
    // The page area is white below the bar row.
    EXPECT_EQ(shown.pixel(20, height - 10) & 0xFFFFFF, 0xFFFFFFu);
    const fs::path kept = fs::path(VELMOR_TEST_OUTPUT_DIR) / "web-tab-x11grab.png";
    fs::create_directories(kept.parent_path());
    // The copy is made under a name with the process number and then renamed within the folder, so
    // nobody finds a half-copied picture under the final name, even when two runs overlap.
    const fs::path part = kept.string() + "." + std::to_string(getpid()) + ".part";
    fs::copy_file(grab, part, fs::copy_options::overwrite_existing);
    fs::rename(part, kept);
    std::printf("web tab on X: %s\n", kept.c_str());
}

}  // namespace velmor

// On an X display Qt's platform plugin opens a D-Bus connection whose buffer libdbus
// keeps until exit; nothing of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
