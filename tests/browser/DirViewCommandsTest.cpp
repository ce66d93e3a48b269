// The directory view's commands in a host window on the offscreen platform: the context
// menu's composition, paste and drop, delete into the trash and for good, new folders and
// renames, and keys. Media is made by sox and ffmpeg, files are compared with cmp and the
// trash read by trash-list; message boxes are answered by the scripted host.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BrowserUiEnv.h"
#include "PlainGrobHost.h"
#include "ToolRun.h"
#include "WaitFor.h"
#include "browser/BrowserAppHooks.h"
#include "browser/BrowserPlayer.h"
#include "browser/DirView.h"
#include "foundation/SysTimer.h"
#include "media/FileTypes.h"
#include "mixdoc/Clipboard.h"
#include "mixdoc/FileOps.h"
#include "platform/clipboard/ClipData.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/folders/Folders.h"
#include "platform/window/WinDragSource.h"
#include "platform/window/WinInject.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinMessages.h"
#include "toolkit/PopupMenu.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

// Goes through the native path string, so a null byte inside a path would cut it short here; the
// rename test therefore builds its CStr by length instead.
CFilePathPtr PathOf(const fs::path& path) { return CFilePathPtr(CStr(path.c_str())); }

// One listener shared by the views that NewView makes, so its counts add up over all views of a
// test. Tests that check orderChanged read it first and compare the difference.
struct Owner : CDirViewListener {
    void OnOrderChanged(CDirView*) override { ++orderChanged; }
    void OnContextMenu(CDirView*, CPopupMenu*, CListItem*, int32_t command) override
    {
        // Calls with command 0 are not recorded, so the list holds just the ids that a view handed
        // on, such as 777 in the menu test.
        if (command) ownerCommands.push_back(command);
    }
    int orderChanged = 0;
    std::vector<int32_t> ownerCommands;
};

// The menu as "id" items ("*" checked, "~" greyed), "|" separators and "Title{...}"
// submenus.
std::string Dump(MenuHandle menu)
{
    // A space goes before each item but the first, which puts separators in the text as " | ". The
    // upload test searches for pieces of this text, so a change of spacing breaks its expected
    // strings too.
    std::string out;
    for (int32_t i = 0; i < Menu_GetItemCount(menu); ++i) {
        MenuItemInfo info;
        // The true asks for the item by position, as the loop needs; TextOf passes false to ask by
        // command id.
        Menu_GetItem(menu, uint32_t(i), true, info);
        if (!out.empty()) out += ' ';
        if (info.flags & kMfSeparator) {
            out += '|';
        } else if (info.flags & kMfPopup) {
            out += CStr(info.text.c_str()).ToUtf8() + "{" + Dump(info.subMenu) + "}";
        } else {
            out += std::to_string(info.id);
            if (info.flags & kMfChecked) out += '*';
            if (info.flags & kMfGrayed) out += '~';
        }
    }
    return out;
}

// Finds the item by command id. The lookup has to reach into submenus, because the cache test asks
// for id 1, which sits inside "Reset File Cache{...}". A missing id gives "(none)", so a failed
// comparison shows the reason.
std::string TextOf(const CPopupMenu& menu, int32_t id)
{
    MenuItemInfo info;
    if (!Menu_GetItem(menu.GetHandle(), uint32_t(id), false, info)) return "(none)";
    return CStr(info.text.c_str()).ToUtf8();
}

// cmp reports through its exit status, and a file that does not exist counts as a difference, so
// true also proves that both files are there. The paths stand in single quotes and must not
// contain one.
bool SameBytes(const fs::path& a, const fs::path& b)
{
    return RunTool("cmp -s '" + a.string() + "' '" + b.string() + "'");
}

class DirViewCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come first: it empties the home directory and starts the services that the views
        // and the player use. The files a test makes go below this directory.
        ASSERT_NO_FATAL_FAILURE(env.Start(&dialogs, "dirviewcmd-"));
        home = env.home;
        fs::create_directories(home / "media" / "sub");
        fs::create_directories(home / "other");
        // The clipboard outlives a single test, so what an earlier one copied would otherwise add
        // paste items to the menus.
        ClipData_Set({});
        host = std::make_unique<velmor::test::PlainGrobHost>(800, 600);
        player = new CBrowserPlayer(nullptr);
    }
    // Takes things down against the order of use. File operations finish first, since they still
    // work on files in the home; the views go before the player and the host, because they were
    // given raw pointers to both; the services stop last.
    void TearDown() override
    {
        ::test::WaitFor([] { return CFileOps::GetRunningCount() == 0; });
        views.clear();
        player->Close();
        player->Release();
        host.reset();
        // The hooks are global to the program. Without this reset, the "in use" hook of the upload
        // test would change the cache entry in the menus of later tests.
        Browser_SetAppHooks(BrowserAppHooks());
        env.Stop();
    }

    fs::path Media(const std::string& name) const { return home / "media" / name; }
    // Writes a 16-bit mono sine. The tone is the same in each file, so only the length tells two
    // files apart: 0.5 s gives 11025 samples and 0.7 s gives 15435. Give files different lengths
    // where a test compares their bytes.
    fs::path Tone(const fs::path& path, double seconds = 0.5)
    {
        EXPECT_TRUE(RunTool("sox -n -r 22050 -c 1 -b 16 '" + path.string() + "' synth " + std::to_string(seconds) +
                            " sine 440 vol 0.3 2>/dev/null"));
        return path;
    }
    // Standard input comes from /dev/null because ffmpeg reads keys from it while it runs; -y
    // overwrites an existing file instead of asking.
    fs::path Ffmpeg(const fs::path& path, const std::string& inputs)
    {
        EXPECT_TRUE(RunTool("ffmpeg -v error -y " + inputs + " '" + path.string() + "' </dev/null"));
        return path;
    }
    // sub/, a.wav, b.wav, p.png and v.mp4 (a picture with sound) in media/.
    void MakeFolder()
    {
        Tone(Media("a.wav"));
        Tone(Media("b.wav"), 0.7);
        Ffmpeg(Media("p.png"), "-f lavfi -i color=c=red:s=32x24 -frames:v 1");
        Ffmpeg(Media("v.mp4"), "-f lavfi -i testsrc=s=64x48:r=10:d=1 -f lavfi -i sine=d=1 -shortest");
    }

    // The kinds build on each other: 1 accepts audio, 2 adds video and 3 adds images. A folder
    // view also shows folders and keeps its sort, while a list view does neither, which is why the
    // paste test can expect dropped rows to stay where they land.
    static CDirViewOptions Options(bool folderView, int32_t kinds = 3)
    {
        CDirViewOptions options;
        options.audioOnly = 1;
        options.audioOrVideo = kinds >= 2 ? 1 : 0;
        options.images = kinds >= 3 ? 1 : 0;
        options.folders = folderView ? 1 : 0;
        options.folderView = folderView ? 1 : 0;
        options.keepSort = folderView ? 1 : 0;
        return options;
    }
    // The fixture owns the view. The returned reference stays good when more views are added,
    // since the vector moves the unique_ptrs and not the views. All views start on the same
    // 800x600 area, so a test that uses the mouse must place them side by side first.
    CDirView& NewView(const CDirViewOptions& options, bool withPlayer = true)
    {
        views.push_back(std::make_unique<CDirView>(&host->root, &owner, options, withPlayer ? player : nullptr));
        CDirView& view = *views.back();
        view.SetPlacement(CRectV(0, 0, 800, 600));
        view.SetZoom(0, true);
        return view;
    }
    // The folder view of media/, its rows loaded.
    CDirView& FolderView()
    {
        // directory_iterator gives entries in no fixed order, so the order that tests expect,
        // "sub" first and then the files by name, is the view's own sorting.
        CDirView& view = NewView(Options(true));
        CGrowArray<CFilePathPtr> paths;
        for (const auto& entry : fs::directory_iterator(home / "media")) paths.Add(PathOf(entry.path()));
        view.SetFolder(PathOf(home / "media"), paths);
        Load(view);
        return view;
    }
    // Hands the paths over in the given order. Paths of a kind the view does not accept make no
    // row, so a test should check GetRowCount when it passes a mix.
    CDirView& ListView(const std::vector<fs::path>& files, int32_t kinds = 3, bool duplicates = false)
    {
        CDirViewOptions options = Options(false, kinds);
        options.duplicates = duplicates ? 1 : 0;
        CDirView& view = NewView(options);
        CGrowArray<CFilePathPtr> paths;
        for (const fs::path& file : files) paths.Add(PathOf(file));
        view.AddPaths(paths);
        Load(view);
        return view;
    }

    // Runs one round of the view's worker on the calling thread, with the time taken from the test
    // clock.
    static void Step(CDirView& view)
    {
        ThreadTickCtx ctx;
        ctx.now = SysTimer_GetSeconds();
        view.TickWorker(ctx);
    }
    // Brings a view to rest so that its rows can be checked. It is needed after each call that
    // adds paths, since rows arrive through the worker. A timeout fails the test but returns only
    // from this function, so the caller runs on.
    static void Load(CDirView& view)
    {
        // The limit keeps a view that never becomes idle from hanging the test here; the wait
        // below then reports it.
        for (int i = 0; i < 100000 && view.IsBusy(); ++i) Step(view);
        // Step reads its time from the test clock, so work that is due only after a delay needs
        // this push before the next round can see it.
        SysTimer_TestStep(300);
        Step(view);
        // Goes on stepping inside the wait, so results that arrive late from elsewhere are still
        // taken in before IsBusy is asked again.
        ASSERT_TRUE(::test::WaitFor([&] {
            Step(view);
            return !view.IsBusy();
        }));
        view.HasPendingWork();
    }
    // Keeps only the last part of each path, in the order of the view's rows. Two files of the
    // same name in different folders look alike here.
    static std::vector<std::string> Names(CDirView& view)
    {
        CStrArray paths;
        view.GetAllPaths(paths);
        std::vector<std::string> names;
        for (const CStr& path : paths) names.push_back(fs::path(path.ToUtf8()).filename().string());
        return names;
    }
    // Null when the view has no row for the path. The new folder test relies on that to tell
    // whether a row has arrived.
    static CListItem* Row(CDirView& view, const fs::path& path) { return view.FindRow(PathOf(path)); }
    // The middle of the row's rectangle, away from the edges where a drop could count for a
    // neighbour. The drag test passes the point straight on as a window position.
    static CPointV PointOf(CDirView& view, CListItem* row)
    {
        const CRectV r = view.GetItemRect(row);
        return CPointV((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // Replaces the selection; an empty list just clears it. Rows must belong to this view.
    static void Select(CDirView& view, std::initializer_list<CListItem*> rows)
    {
        view.ClearSelection(false);
        for (CListItem* row : rows) view.SelectItemEx(row, false, false, true);
    }
    // Copies, moves and deletes go on after the call that starts them has returned, so files may
    // be checked only after this. The count covers all operations that are running, not those of
    // one view.
    static void WaitForFileOps()
    {
        ASSERT_TRUE(::test::WaitFor([] { return CFileOps::GetRunningCount() == 0; }));
    }
    std::string Menu(CDirView& view, CListItem* row)
    {
        CPopupMenu menu;
        view.BuildContextMenu(menu, row);
        return Dump(menu.GetHandle());
    }
    // trash-list finds the trash through XDG_DATA_HOME, so pointing it at the program's own data
    // folder makes it read the trash that the test filled and not the user's. Errors are dropped,
    // so a failed run looks like an empty trash.
    std::string TrashList() const
    {
        return ToolOutput("XDG_DATA_HOME='" + Folder_Get(FolderKind::Data) + "' trash-list 2>/dev/null");
    }

    velmor::test::BrowserUiEnv env;
    // The environment keeps a raw pointer to this host until env.Stop, so it has to live as long
    // as the services do. Answers are put in before the action that asks.
    ScriptedDialogHost dialogs;
    fs::path home;
    std::unique_ptr<velmor::test::PlainGrobHost> host;
    CBrowserPlayer* player = nullptr;
    Owner owner;
    // Declared last and so destroyed first, before the owner and the host that the views point to.
    std::vector<std::unique_ptr<CDirView>> views;
};

// The start of each expected menu. The ids are 40240 plus the view mode: the star marks mode 0,
// and choosing 40243 later gives mode 3.
const std::string kView = "View{40240* 40241 40242 40243 40244}";
const std::string kSelect = "Select{40235 40236 40237} 40234";

}  // namespace

// Rows, selection, clipboard and accepted kinds decide the items and their order; the
// separators stand only between groups that hold items.
TEST_F(DirViewCommandsTest, ContextMenuFollowsViewRowSelectionClipboardAndKinds)
{
    MakeFolder();
    CDirView& folder = FolderView();
    ASSERT_EQ(Names(folder), (std::vector<std::string>{"sub", "a.wav", "b.wav", "p.png", "v.mp4"}));
    // The folder "sub" is passed in too but makes no row, because list views are built with
    // folders off: five paths, four rows.
    CDirView& list = ListView({Media("a.wav"), Media("b.wav"), Media("p.png"), Media("v.mp4"), Media("sub")});
    ASSERT_EQ(list.GetRowCount(), 4);
    // With kinds at 1 the video is turned away although it has a sound track, which leaves two
    // rows.
    CDirView& audio = ListView({Media("a.wav"), Media("b.wav"), Media("v.mp4")}, 1);
    ASSERT_EQ(audio.GetRowCount(), 2) << "a view of audio files only";

    struct Case {
        const char* name;
        CDirView* view;
        fs::path row;  // empty: a click on no row
        std::vector<fs::path> selected;
        bool clipboard;
        std::string expected;
    };
    const fs::path none;
    // In these rows a clicked row brings 40228 and 40231, a selection brings 40229 and 40232, and
    // a clipboard with files brings 40004. 40239 stands in the folder view alone. Each case
    // changes few of these inputs, so a failure points to the one that was misread.
    const Case cases[] = {
        {"folder view, no row", &folder, none, {}, false,
         kView + " | 40230 | 40233 | 40239 | " + kSelect},
        {"folder view, a file row", &folder, Media("a.wav"), {}, false,
         kView + " | 40228 40230 | 40231 40233 | 40238 40239 | 40164 40199 | 40217 40210 | 40211 | 40250 | " + kSelect +
             " | 40133"},
        {"folder view, a folder row", &folder, Media("sub"), {}, false,
         kView + " | 40228 40230 | 40231 40233 | 40238 40239 | 40217 40210 | " + kSelect},
        {"folder view, two of five selected, clipboard", &folder, none, {Media("a.wav"), Media("b.wav")}, true,
         kView + " | 40229 40230 | 40004 | 40232 40233 | 40239 | " + kSelect},
        {"list view, no row, clipboard", &list, none, {}, true, kView + " | 40230 | 40004 | 40233 | " + kSelect},
        {"list view, a file row, two selected", &list, Media("b.wav"), {Media("a.wav"), Media("p.png")}, false,
         kView + " | 40228 40229 40230 | 40231 40232 40233 | 40164 40199 | 40217 40210 | 40211 | 40250 | " + kSelect +
             " | 40133"},
        {"one kind: no Select submenu", &audio, none, {}, false, kView + " | 40230 | 40233 | 40234"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases run one after another on the same views, so clipboard and selection are set afresh
        // for each; otherwise 40004 would carry over from a clipboard case to the next.
        ClipData_Set({});
        if (c.clipboard) {
            CStrArray paths;
            paths.Add(CStr(Media("b.wav").c_str()));
            // A new id belongs to none of the views, so the files count as copied from somewhere
            // else.
            CUniqueId elsewhere;
            elsewhere.Generate();
            ASSERT_TRUE(Clipboard_CopyFiles(elsewhere, paths, false));
        }
        std::vector<CListItem*> rows;
        for (const fs::path& path : c.selected) rows.push_back(Row(*c.view, path));
        c.view->ClearSelection(false);
        for (CListItem* row : rows) c.view->SelectItemEx(row, false, false, true);
        CListItem* row = c.row.empty() ? nullptr : Row(*c.view, c.row);
        // A row that is missing would come back as null and quietly test the menu for a click on
        // no row.
        ASSERT_TRUE(c.row.empty() || row);
        EXPECT_EQ(Menu(*c.view, row), c.expected);
    }

    // The texts name what the row is and what the view does to it.
    struct TextCase {
        CDirView* view;
        fs::path row;
        int32_t id;
        const char* text;
    };
    const TextCase texts[] = {
        {&folder, Media("sub"), 40228, "Copy Folder"},   {&folder, Media("a.wav"), 40228, "Copy File"},
        {&folder, Media("sub"), 40231, "Remove Folder"}, {&folder, Media("a.wav"), 40231, "Remove File"},
        {&list, Media("a.wav"), 40231, "Remove Item"},   {&folder, Media("sub"), 40238, "Rename Folder"},
        {&folder, Media("a.wav"), 40238, "Rename File"}, {&folder, Media("a.wav"), 40210, "View in Windows Explorer"},
        {&list, Media("a.wav"), 40234, "Select All"},    {&list, Media("a.wav"), 40250, "Reset File Cache"},
    };
    for (const TextCase& t : texts) {
        // A fresh menu for each text, so that the lookup by id cannot find an item left by the
        // case before.
        CPopupMenu menu;
        t.view->BuildContextMenu(menu, Row(*t.view, t.row));
        EXPECT_EQ(TextOf(menu, t.id), t.text) << t.id;
    }

    // A view-mode choice applies; an id the view leaves goes to the owner.
    CPopupMenu menu;
    // The menu object is still empty here: the command is chosen by the id passed in, not by an
    // item looked up in the menu.
    EXPECT_EQ(list.RunContextCommand(&menu, 40243, nullptr, CPointV(), false), 1);
    EXPECT_TRUE(list.IsViewMode(3));
    EXPECT_EQ(list.RunContextCommand(&menu, 777, nullptr, CPointV(), false), 1);
    // Exactly one entry also proves that 40243 was handled by the view and not passed to the owner
    // as well.
    EXPECT_EQ(owner.ownerCommands, std::vector<int32_t>{777});
}

// The upload entry carries the check's refusal, the conversions follow the streams, and a
// file in use gets its reason instead of the cache reset.
TEST_F(DirViewCommandsTest, UploadConvertAndCacheEntriesFollowTheFile)
{
    MakeFolder();
    // 901 seconds, one more than 15 minutes. One tiny frame a second keeps the file quick to make,
    // and without a sound input it has a single stream, so its convert entry is one item and not a
    // submenu.
    const fs::path longClip = Ffmpeg(Media("long.mp4"), "-f lavfi -i color=c=blue:s=16x16:r=1:d=901");
    CDirView& list = ListView({Media("a.wav"), Media("v.mp4"), longClip});
    ASSERT_EQ(list.GetRowCount(), 3);

    struct Case {
        fs::path file;
        std::string upload, convert;
    };
    // An empty upload text means that the entry and its separator are both absent, as for the
    // sound file. Only v.mp4, with picture and sound, gets the Convert submenu.
    const Case cases[] = {
        {Media("v.mp4"), "40225", "Convert{40211 | 40212 40213}"},
        {longClip, "40225~", "40211"},
        {Media("a.wav"), "", "40211"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        const std::string dump = Menu(list, Row(list, c.file));
        // For the long clip this gives "40217 40210 | 40225~ | 40211 | 40250". Only this part is
        // searched for, so the groups around it can change without breaking the test.
        const std::string expected = "40217 40210 | " + (c.upload.empty() ? "" : c.upload + " | ") + c.convert + " | 40250";
        EXPECT_NE(dump.find(expected), std::string::npos) << dump;
    }
    CPopupMenu refused;
    list.BuildContextMenu(refused, Row(list, longClip));
    // The reason for the refusal is joined to the label of the greyed entry, so the lookup returns
    // both as one text.
    EXPECT_EQ(TextOf(refused, 40225), "Upload to YouTube...Play length is too long");

    BrowserAppHooks hooks;
    // Ignores the path, so each file counts as in use while this hook is set. The text it gives
    // becomes the end of the sentence checked below.
    hooks.getMediaInUseText = [](CStr& text, const CStr&) {
        text = u"used in Mix 1";
        return 1;
    };
    Browser_SetAppHooks(hooks);
    CPopupMenu used;
    list.BuildContextMenu(used, Row(list, Media("a.wav")));
    const std::string dump = Dump(used.GetHandle());
    // The plain entry 40250 has become a submenu whose one item, id 1, is greyed and only shows
    // the reason.
    EXPECT_NE(dump.find("| Reset File Cache{1~} |"), std::string::npos) << dump;
    EXPECT_EQ(TextOf(used, 1), "File is currently used in Mix 1");
}

// Paste and drop: the same view, a folder view copying or moving through the shell, a
// list view reordering or inserting rows at the drop position.
TEST_F(DirViewCommandsTest, PasteAndDropFollowTheDecisionSteps)
{
    MakeFolder();
    const fs::path x = Tone(home / "other" / "x.wav", 0.3);
    const fs::path y = Tone(home / "other" / "y.wav", 0.4);
    std::vector<fs::path> listed;
    for (const char* n : {"c1.wav", "c2.wav", "c3.wav", "c4.wav", "c5.wav"}) listed.push_back(Tone(home / "other" / n, 0.2));
    CDirView& folder = FolderView();
    CDirView& list = ListView(listed);
    // Holds the same files as the list before it but allows repeated paths, so one clipboard can
    // show both outcomes at the end.
    CDirView& dupes = ListView(listed, 3, true);
    CDirView& elsewhere = ListView({x, y});
    // Selects the files in the view and copies that selection, so the clipboard carries the view's
    // own id as its source. A paste uses it to tell a move within one view from files that come
    // from another.
    auto copyFrom = [&](CDirView& view, std::initializer_list<fs::path> files) {
        CStrArray paths;
        for (const fs::path& f : files) paths.Add(CStr(f.c_str()));
        Select(view, {});
        for (const fs::path& f : files) view.SelectItemEx(Row(view, f), false, false, true);
        ASSERT_EQ(view.CopyToClipboard(true), 1);
    };
    // Close to the bottom of the 600-high views, below the few rows they hold. If many more files
    // were added, a row could reach this point and the drop would no longer hit empty space.
    const CPointV empty(400, 590);

    // Onto a folder row that is among the pasted paths: nothing.
    copyFrom(folder, {Media("sub"), Media("a.wav")});
    CPointV at = PointOf(folder, Row(folder, Media("sub")));
    // The result 1 means that the request was taken up, not that a file changed; only the empty
    // folder checked below shows that nothing was copied.
    EXPECT_EQ(folder.PasteOrDrop(nullptr, &at, false), 1);
    WaitForFileOps();
    EXPECT_TRUE(fs::is_empty(Media("sub")));

    // Folder view, copy onto a folder row, then onto empty space (the folder shown).
    copyFrom(folder, {Media("a.wav")});
    at = PointOf(folder, Row(folder, Media("sub")));
    EXPECT_EQ(folder.PasteOrDrop(nullptr, &at, false), 1);
    // Both copies are started before the one wait. They read the same source but write to
    // different folders.
    EXPECT_EQ(folder.PasteOrDrop(nullptr, &empty, false), 1);
    WaitForFileOps();
    EXPECT_TRUE(SameBytes(Media("a.wav"), Media("sub") / "a.wav"));
    EXPECT_TRUE(SameBytes(Media("a.wav"), Media("a (1).wav"))) << "the copy into its own folder takes a new name";

    // Folder view, move onto a folder row.
    const std::string moved = ToolOutput("md5sum < '" + Media("b.wav").string() + "'");
    copyFrom(folder, {Media("b.wav")});
    at = PointOf(folder, Row(folder, Media("sub")));
    // The last argument asks for a move instead of a copy.
    EXPECT_EQ(folder.PasteOrDrop(nullptr, &at, true), 1);
    WaitForFileOps();
    EXPECT_FALSE(fs::exists(Media("b.wav")));
    EXPECT_EQ(ToolOutput("md5sum < '" + (Media("sub") / "b.wav").string() + "'"), moved);

    // Data from another program onto the folder view: copied into the folder shown.
    const std::string uris = "file://" + x.string() + "\r\n";
    ClipData_Set(std::vector<ClipFormatData>{{"text/uri-list", uris}});
    EXPECT_EQ(folder.PasteOrDrop(nullptr, &empty, false), 1);
    WaitForFileOps();
    EXPECT_TRUE(SameBytes(x, Media("x.wav")));

    // List view, move within itself: the selected rows take the target row's place.
    const int orderChanges = owner.orderChanged;
    copyFrom(list, {listed[0], listed[1]});
    // Without c1 and c2 the rows are c3, c4, c5. The pair lands behind c5, so c2 ends at index 4,
    // where c5 was.
    at = PointOf(list, Row(list, listed[4]));
    EXPECT_EQ(list.PasteOrDrop(nullptr, &at, true), 1);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"c3.wav", "c4.wav", "c5.wav", "c1.wav", "c2.wav"}));
    EXPECT_EQ(owner.orderChanged, orderChanges + 1);
    for (const fs::path& f : listed) EXPECT_TRUE(fs::exists(f)) << "a list view never touches files";

    // List view, copy from another view at display row 3: inserted before it, in order.
    copyFrom(elsewhere, {x, y});
    // After the move above, index 3 is c1, so x and y must come in between c5 and c1.
    at = PointOf(list, list.GetItem(3));
    EXPECT_EQ(list.PasteOrDrop(nullptr, &at, false), 1);
    Load(list);
    EXPECT_EQ(Names(list),
              (std::vector<std::string>{"c3.wav", "c4.wav", "c5.wav", "x.wav", "y.wav", "c1.wav", "c2.wav"}));
    // What is added after the dropped rows arrived goes to the end again.
    CGrowArray<CFilePathPtr> later;
    // The drop position must hold for the dropped rows alone; if it stuck, z.wav would land in the
    // middle too.
    later.Add(PathOf(Tone(home / "other" / "z.wav", 0.2)));
    list.AddPaths(later);
    Load(list);
    EXPECT_EQ(Names(list).back(), "z.wav");

    // A path already listed is refused, unless the view allows several rows for one path.
    copyFrom(list, {listed[2]});
    // Without a point there is no drop position. The call still returns 1 when the path is
    // refused, so the row count has to tell: 5 rows, 2 dropped and 1 added make 8.
    EXPECT_EQ(list.PasteOrDrop(nullptr, nullptr, false), 1);
    Load(list);
    EXPECT_EQ(list.GetRowCount(), 8);
    EXPECT_EQ(dupes.PasteOrDrop(nullptr, nullptr, false), 1);
    Load(dupes);
    // The same clipboard adds a sixth row here, a second one for c3.wav.
    EXPECT_EQ(dupes.GetRowCount(), 6);

    // Nothing usable on the clipboard: 0 and no change.
    ClipData_Set({});
    EXPECT_EQ(list.PasteOrDrop(nullptr, nullptr, false), 0);
    EXPECT_EQ(list.GetRowCount(), 8);
}

// A list view removes rows and keeps the files; a folder view deletes them into the trash,
// or for good with Shift, after the shell's question; Delete stops the preview first.
TEST_F(DirViewCommandsTest, DeleteRemovesRowsOrFilesAsTheViewSays)
{
    // Checked first because TrashList hides errors: without the tool it would return nothing, and
    // the later check that b.wav is not in the trash would pass for the wrong reason.
    ASSERT_TRUE(RunTool("command -v trash-list >/dev/null")) << "trash-list (trash-cli) is missing";
    MakeFolder();
    CDirView& list = ListView({Media("a.wav"), Media("b.wav"), Media("p.png")});
    Select(list, {Row(list, Media("a.wav")), Row(list, Media("p.png"))});
    CPopupMenu menu;
    // 40232 works on the selection, so no row is passed. The empty message list below shows that
    // removing rows asks no question.
    EXPECT_EQ(list.RunContextCommand(&menu, 40232, nullptr, CPointV(), false), 1);
    EXPECT_EQ(Names(list), std::vector<std::string>{"b.wav"});
    EXPECT_TRUE(fs::exists(Media("a.wav")) && fs::exists(Media("p.png")));
    EXPECT_TRUE(dialogs.messages.empty());

    CDirView& folder = FolderView();
    dialogs.AnswerMessage(kIdYes);
    folder.DeleteRow(Row(folder, Media("a.wav")), false);
    WaitForFileOps();
    EXPECT_FALSE(fs::exists(Media("a.wav")));
    // The space before and the line end after make the whole path match, not just a part of a
    // longer one.
    EXPECT_NE(TrashList().find(" " + Media("a.wav").string() + "\n"), std::string::npos) << TrashList();

    // Shift at the right-click: for good.
    dialogs.AnswerMessage(kIdYes);
    // The last argument is the Shift state. It reaches the delete through the menu command here,
    // while DeleteRow above got it directly.
    EXPECT_EQ(folder.RunContextCommand(&menu, 40231, Row(folder, Media("b.wav")), CPointV(), true), 1);
    WaitForFileOps();
    EXPECT_FALSE(fs::exists(Media("b.wav")));
    EXPECT_EQ(TrashList().find(Media("b.wav").string()), std::string::npos);
    // One question for each of the two deletes, so deleting for good asks as well.
    ASSERT_EQ(dialogs.messages.size(), 2u);

    // The preview of the row stops before its file goes.
    player->PlayItem(&folder, Row(folder, Media("p.png")));
    ASSERT_TRUE(player->IsSource(&folder));
    Select(folder, {Row(folder, Media("p.png"))});
    // Answering No separates the two effects: the preview has stopped although the file stays, so
    // the stop does not depend on the delete going through.
    dialogs.AnswerMessage(kIdNo);
    CGrobKeyEvent del;
    del.key = int32_t(kVkDelete);
    EXPECT_TRUE(folder.OnKeyDown(del));
    EXPECT_EQ(player->GetSource(), nullptr);
    WaitForFileOps();
    EXPECT_TRUE(fs::exists(Media("p.png"))) << "the question was answered No";
}

// New folders take the next free name and open the name editor on the first tick their
// row exists; a rename stays inside the folder.
TEST_F(DirViewCommandsTest, NewFolderTwiceAndRenameWithinTheFolder)
{
    MakeFolder();
    CDirView& folder = FolderView();
    CGrobTickInfo tick;
    // The folder from the first round stays on disk, which is what pushes the second round to the
    // name with (1).
    for (const char* name : {"New Folder", "New Folder (1)"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(folder.NewFolder(), 1);
        EXPECT_TRUE(fs::is_directory(Media(name)));
        EXPECT_EQ(folder.GetNewFolderPath().GetText().ToUtf8(), Media(name).string());
        // This tick comes before Load on purpose: the row does not exist yet, so the stored path
        // must survive it. The tick after Load then opens the editor and clears the path.
        folder.OnTick(tick);
        EXPECT_FALSE(folder.GetNewFolderPath().IsNull()) << "no row yet: the editor waits";
        Load(folder);
        ASSERT_NE(Row(folder, Media(name)), nullptr);
        folder.OnTick(tick);
        EXPECT_NE(folder.GetLabelEditor(), nullptr);
        EXPECT_TRUE(folder.GetNewFolderPath().IsNull());
        // Closes the editor without a rename, so the folder keeps its name and the next round
        // starts with no editor open.
        folder.CancelLabelEdit();
    }

    const std::string before = ToolOutput("md5sum < '" + Media("a.wav").string() + "'");
    struct Case {
        std::u16string text;
        bool renamed;
    };
    // The last name holds a null character, so its length of 7 is given by hand; a plain literal
    // would end after the "n".
    const Case refused[] = {{u"x/y.wav", false}, {u"..", false}, {u".", false}, {std::u16string(u"n\0l.wav", 7), false}};
    CListItem* row = Row(folder, Media("a.wav"));
    for (const Case& c : refused) {
        dialogs.messages.clear();
        EXPECT_EQ(folder.RenameRow(row, CStr(c.text.data(), int(c.text.size()))), 0);
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_NE(dialogs.messages[0].text.find("cannot contain \"/\""), std::string::npos);
        EXPECT_TRUE(fs::exists(Media("a.wav")));
    }
    // Had "x/y.wav" been taken as a path, a folder "x" could have been made on the way.
    EXPECT_FALSE(fs::exists(Media("x")));
    // An existing name is never replaced.
    dialogs.messages.clear();
    EXPECT_EQ(folder.RenameRow(row, CStr(u"b.wav")), 0);
    EXPECT_EQ(dialogs.messages.size(), 1u);
    // The row is still the one found before the refusals, which shows that they left it in place.
    EXPECT_EQ(folder.RenameRow(row, CStr(u"c.wav")), 1);
    EXPECT_FALSE(fs::exists(Media("a.wav")));
    EXPECT_EQ(ToolOutput("md5sum < '" + Media("c.wav").string() + "'"), before);
}

// Keys: Enter plays, Ctrl+Insert and Ctrl+C copy, Shift+Insert and Ctrl+V paste, Delete
// and Shift+Delete delete; a key the list does not use goes to the player.
TEST_F(DirViewCommandsTest, KeysRunTheirCommands)
{
    MakeFolder();
    const fs::path x = Tone(home / "other" / "x.wav", 0.3);
    CDirView& list = ListView({Media("a.wav"), Media("b.wav"), Media("p.png")});
    CDirView& other = ListView({x});
    struct Case {
        const char* name;
        uint32_t key;
        bool shift, control;
        std::vector<std::string> rows;  // the list's rows after the key
        bool clipboardHoldsSelection;
        bool playing;
    };
    // b.wav is selected before each key and x.wav from the other list is on the clipboard, so a
    // paste adds x.wav at the end and a delete takes b.wav away. Shift+Delete gives the same rows
    // as Delete, since a list view has only rows to remove.
    const Case cases[] = {
        {"Enter", kVkReturn, false, false, {"a.wav", "b.wav", "p.png"}, false, true},
        {"Ctrl+Insert", kVkInsert, false, true, {"a.wav", "b.wav", "p.png"}, true, false},
        {"Ctrl+C", 'C', false, true, {"a.wav", "b.wav", "p.png"}, true, false},
        {"Shift+Insert", kVkInsert, true, false, {"a.wav", "b.wav", "p.png", "x.wav"}, false, false},
        {"Ctrl+V", 'V', false, true, {"a.wav", "b.wav", "p.png", "x.wav"}, false, false},
        {"Delete", kVkDelete, false, false, {"a.wav", "p.png"}, false, false},
        {"Shift+Delete", kVkDelete, true, false, {"a.wav", "p.png"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list back to three rows, b.wav selected, x.wav from another list on the clipboard.
        list.RemoveAllItems();
        CGrowArray<CFilePathPtr> paths;
        // All three files can be added again each time, because the deletes in the cases before
        // removed rows and not files.
        for (const char* n : {"a.wav", "b.wav", "p.png"}) paths.Add(PathOf(Media(n)));
        list.AddPaths(paths);
        Load(list);
        Select(other, {Row(other, x)});
        ASSERT_EQ(other.CopyToClipboard(true), 1);
        Select(list, {Row(list, Media("b.wav"))});
        // Stops what the Enter case started, so that IsSource below speaks for this key alone.
        player->Close();

        CGrobKeyEvent event;
        event.key = int32_t(c.key);
        event.shift = c.shift;
        event.control = c.control;
        EXPECT_TRUE(list.OnKeyDown(event));
        Load(list);
        EXPECT_EQ(Names(list), c.rows);
        EXPECT_EQ(player->IsSource(&list), c.playing);
        CUniqueId source;
        CStrArray clip;
        ASSERT_TRUE(Clipboard_GetData(source, nullptr, nullptr, clip, false));
        // The source id tells who filled the clipboard last: the list's id after a copy key, and
        // the other list's id in the remaining cases.
        EXPECT_EQ(source == list.GetUniqueId(), c.clipboardHoldsSelection);
        if (c.clipboardHoldsSelection) {
            ASSERT_EQ(clip.GetCount(), 1);
            EXPECT_EQ(clip[0].ToUtf8(), Media("b.wav").string());
        }
    }

    // Space is no key of the list's: the player takes it and pauses what plays.
    player->Close();
    player->PlayItem(&list, Row(list, Media("a.wav")));
    // Playback starts only as the clock moves and the player is ticked, so the condition does both
    // on each try. Space must not come earlier, since there would be nothing playing to pause.
    ASSERT_TRUE(::test::WaitFor([&] {
        SysTimer_TestStep(50);
        player->Tick();
        return player->GetSimplePlayer().IsPlaying() != 0;
    }));
    CGrobKeyEvent space;
    space.key = int32_t(kVkSpace);
    EXPECT_TRUE(list.OnKeyDown(space));
    EXPECT_TRUE(player->IsPaused());
}

// Rows dragged with the mouse in a host window: onto another list (rows added, files
// kept), within the list (reordered), and onto a folder row of a folder view, copied with
// Ctrl held and moved without.
TEST_F(DirViewCommandsTest, RowsDraggedOutDropByTheTargetsRules)
{
    MakeFolder();
    const fs::path x = Tone(home / "other" / "x.wav", 0.3);
    const fs::path y = Tone(home / "other" / "y.wav", 0.4);
    CDirView& source = ListView({x, y});
    CDirView& target = ListView({});
    CDirView& folder = FolderView();
    // Three columns, 260 wide with gaps of 10, so that a window point belongs to one view only.
    source.SetPlacement(CRectV(0, 0, 260, 600));
    target.SetPlacement(CRectV(270, 0, 530, 600));
    folder.SetPlacement(CRectV(540, 0, 800, 600));
    const WindowId window = host->window;
    host->dispatcher->RegisterDropTarget(&host->root);
    Win_Show(window, true);
    auto pump = [] {
        PostedMessage message;
        // The limit of 1000 lets the pump end even if handling a message keeps posting new ones.
        for (int i = 0; i < 1000 && WinMsg_Peek(message, true); ++i) WinMsg_Dispatch(message);
    };
    pump();
    // Plays one whole drag from the middle of a row to a window point. The keys are the modifiers
    // held during the drag and at the drop: Ctrl copies into a folder, none moves.
    auto drag = [&](CDirView& from, const fs::path& file, CPointV to, uint32_t keys) {
        const CPointV at = PointOf(from, Row(from, file));
        // The script is set before the press, since the drag starts while the move below is
        // handled. Its first step has the button down over the target and its second has it up,
        // which is the drop.
        WinDrag_SetScript({{window, to.x, to.y, kKeyStateLButton | keys}, {window, to.x, to.y, keys}});
        WinInject_Mouse(window, WinMouseAction::Press, WinMouseButton::Left, at.x, at.y, kKeyStateLButton);
        pump();
        // Moves 12 units down with the button held, so that the press turns into a drag and is not
        // taken for a click.
        WinInject_Mouse(window, WinMouseAction::Move, WinMouseButton::None, at.x, at.y + 12, kKeyStateLButton);
        pump();
        WinInject_Mouse(window, WinMouseAction::Release, WinMouseButton::Left, to.x, to.y, 0);
        pump();
    };

    // x 400 is the middle of the second column, which runs from 270 to 530, and the empty target
    // has no row there.
    drag(source, x, CPointV(400, 500), 0);
    Load(target);
    EXPECT_EQ(Names(target), std::vector<std::string>{"x.wav"});
    EXPECT_TRUE(fs::exists(x)) << "a list view never moves files";

    const int orderChanges = owner.orderChanged;
    // x lies above y, so dropping it on y's row puts it behind y, by the same rule as the move in
    // the paste test.
    drag(source, x, PointOf(source, Row(source, y)), 0);
    EXPECT_EQ(Names(source), (std::vector<std::string>{"y.wav", "x.wav"}));
    EXPECT_EQ(owner.orderChanged, orderChanges + 1);

    drag(source, x, PointOf(folder, Row(folder, Media("sub"))), kKeyStateControl);
    WaitForFileOps();
    EXPECT_TRUE(SameBytes(x, Media("sub") / "x.wav"));
    drag(source, y, PointOf(folder, Row(folder, Media("sub"))), 0);
    WaitForFileOps();
    // Only the move without Ctrl takes the file away from its old place; x, copied just before,
    // was compared with its source while both existed.
    EXPECT_FALSE(fs::exists(y));
    EXPECT_TRUE(fs::exists(Media("sub") / "y.wav"));
}
