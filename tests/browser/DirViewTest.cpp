// The directory view over its worker: zoom and view modes, the sort with folders first,
// the rows handed to the worker, cell texts against ffprobe, stat and date, play-list
// stepping, removal and the settings record. Media is made by sox and ffmpeg; the worker
// runs on the test's thread and the clock is stepped.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <atomic>
#include <thread>
#include <vector>

#include "MediaStoreEnv.h"
#include "TestHome.h"
#include "ToolRun.h"
#include "WaitFor.h"
#include "browser/DirView.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "foundation/SysInfo.h"
#include "foundation/SysTimer.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobRangeSlider.h"
#include "toolkit/draw/DrawDC.h"
#include "media/FileTypes.h"
#include "toolkit/draw/DrawBasics.h"
#include "platform/draw/DrawObjects.h"
#include "media/VideoBuffer.h"
#include "platform/resources/ResModule.h"
#include "platform/window/Window.h"
#include "shell/skin/SkinGraphics.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

CFilePathPtr PathOf(const fs::path& path) { return CFilePathPtr(CStr(path.c_str())); }

// Hears the view.
struct Owner : CDirViewListener {
    // Counts rows, not calls to remove: emptying a view of three rows adds three.
    void OnRowRemoved(CDirView*, CListItem*) override { ++removed; }
    void OnOrderChanged(CDirView*) override { ++orderChanged; }
    void OnGoUp(CDirView*) override { ++goUp; }
    int removed = 0;
    int orderChanged = 0;
    int goUp = 0;
};

// Gives each test a folder named after it, fresh media stores, a stepped clock and an 800 x 600
// root without a window. The tests build their views as locals, so a view is gone before TearDown
// stops the stores and before the root and the owner go.
class DirViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test mode is switched on ahead of SysTimer_Init and off after SysTimer_Kill, so the
        // timer's whole life lies within it.
        SysTimer_SetTestMode(true, 5000000);
        ASSERT_TRUE(SysTimer_Init());
        ASSERT_TRUE(SysInfo_Init());
        ASSERT_EQ(FileTypes_Init(), 1);
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        home = TestHome() / ("dirview-" + name);
        // Clears what an earlier run left, so that a listing or a stored record from then cannot
        // influence this one.
        fs::remove_all(home);
        fs::create_directories(home / "media");
        ASSERT_NO_FATAL_FAILURE(test::MediaStores_Start(home / "store"));
        root.SetPlacement(CRectV(0, 0, 800, 600));
    }
    void TearDown() override
    {
        test::MediaStores_Stop();
        SysTimer_Kill();
        SysTimer_SetTestMode(false);
    }

    fs::path Media(const std::string& name) const { return home / "media" / name; }
    // Makes a mono 16-bit file, 44100 bytes of samples for each second. The name may hold a
    // subfolder, which must exist already. A sox failure is recorded with EXPECT because ASSERT
    // cannot be used in a function that returns a value; the path is returned either way.
    fs::path Tone(const std::string& name, double seconds)
    {
        const fs::path path = Media(name);
        EXPECT_TRUE(RunTool("sox -n -r 22050 -c 1 -b 16 '" + path.string() + "' synth " + std::to_string(seconds) +
                            " sine 440 vol 0.3 2>/dev/null"));
        return path;
    }

    // The run option stays unset, so tests with these options do the worker's part themselves
    // through Step. The two threaded tests differ: one sets run, the other calls Step from a
    // thread of its own.
    static CDirViewOptions Options(bool folders = true)
    {
        CDirViewOptions options;
        options.audioOrVideo = 1;
        options.images = 1;
        options.folders = folders ? 1 : 0;
        options.keepSort = 1;
        return options;
    }

    // Requests handled and the batch the view's rows asked for loaded.
    static void Step(CDirView& view)
    {
        // The worker gets its time from the stepped clock, so work that waits for a delay goes on
        // only after the clock has been moved, as Load does.
        ThreadTickCtx ctx;
        ctx.now = SysTimer_GetSeconds();
        view.TickWorker(ctx);
    }
    static void Settle(CDirView& view)
    {
        // Inserts the queued rows without moving the clock. The count only prevents a hang: on
        // reaching it the function returns silently, and the caller's check of the rows has to
        // show the failure.
        for (int i = 0; i < 100000 && view.IsBusy(); ++i) Step(view);
    }
    static void Load(CDirView& view)
    {
        Settle(view);
        // Moving the clock on after the rows are in lets the worker see that their delay is over,
        // so the next Step can begin loading what the rows want.
        SysTimer_TestStep(300);
        Step(view);
        // Loading takes real time, so this part polls with WaitFor instead of a plain loop. A
        // failed wait leaves only Load, and the calling test continues with its own checks.
        ASSERT_TRUE(test::WaitFor([&] {
            Step(view);
            return !view.IsBusy();
        }));
    }
    // Returns the last path part of each row in the view's present order, which lets the tests
    // compare whole orders in one step.
    static std::vector<std::string> Names(CDirView& view)
    {
        CStrArray paths;
        view.GetAllPaths(paths);
        std::vector<std::string> names;
        for (int32_t i = 0; i < paths.GetCount(); ++i)
            names.push_back(fs::path(paths[i].ToUtf8()).filename().string());
        return names;
    }

    fs::path home;
    CGrob root{nullptr, false};
    Owner owner;
};

}  // namespace

TEST_F(DirViewTest, ZoomSetsModeIconSizeAndModeIcon)
{
    CDirView view(&root, &owner, Options(), nullptr);
    EXPECT_EQ(view.GetZoom(), 50) << "a new view starts at medium icons";
    struct Case {
        int32_t zoom, size, icon;
        bool grid;
    };
    // The sizes follow 16 + zoom * 284 / 100, cut to a whole number: zoom 1 gives 18.84 and so 18,
    // zoom 25 gives 16 + 71 = 87, zoom 100 gives 300. Only zoom 0 is a list instead of an icon
    // grid.
    const Case cases[] = {{0, 16, 31, false}, {1, 18, 31, true}, {25, 87, 31, true},
                          {50, 158, 32, true}, {75, 229, 33, true}, {100, 300, 34, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        view.SetZoom(c.zoom, false);
        EXPECT_EQ(view.GetIconSize(), c.size);
        EXPECT_EQ(view.GetModeIcon(), c.icon);
        EXPECT_EQ(view.IsIconGrid(), c.grid);
    }
    // Mode n stands for zoom 25 * n, so mode 3 gives 75. The inner loop makes sure that no second
    // mode claims the same zoom.
    for (int32_t mode = 0; mode <= 4; ++mode) {
        view.SetViewMode(mode);
        EXPECT_EQ(view.GetZoom(), 25 * mode);
        EXPECT_TRUE(view.IsViewMode(mode));
        for (int32_t other = 0; other <= 4; ++other) {
            if (other != mode) {
                EXPECT_FALSE(view.IsViewMode(other)) << mode << " " << other;
            }
        }
    }
    // Modes cover ranges, not just their own zoom values: mode 1 ends at 25, so 26 already belongs
    // to mode 2.
    view.SetZoom(26, false);
    EXPECT_TRUE(view.IsViewMode(2)) << "26 is the low end of medium icons";
    EXPECT_FALSE(view.IsViewMode(1));
}

TEST_F(DirViewTest, SortsFoldersFirstByAnyColumn)
{
    fs::create_directories(Media("beta"));
    fs::create_directories(Media("Alpha"));
    Tone("long.wav", 3);
    Tone("b.wav", 1);
    Tone("a.wav", 1);
    Tone("10.wav", 2);
    Tone("2.wav", 2);
    Tone("1.wav", 2);
    CDirView view(&root, &owner, Options(), nullptr);
    view.SetZoom(0, false);
    view.SetPlacement(CRectV(0, 0, 600, 400));
    // The length column needs a header here because its button is clicked further down.
    for (int32_t type : {kDirColLength, kDirColSize, kDirColType}) view.AddColumn(type);
    CGrowArray<CFilePathPtr> paths;
    for (const char* name : {"long.wav", "beta", "b.wav", "10.wav", "a.wav", "Alpha", "2.wav", "1.wav"})
        paths.Add(PathOf(Media(name)));
    view.SetFolder(PathOf(home / "media"), paths);
    // Only inserts the rows. The clock is not moved, so the lengths are still unknown in the first
    // sort by length.
    Settle(view);
    ASSERT_EQ(view.GetRowCount(), 8);

    view.SetSortColumn(kDirColName, true);
    // Setting the sort column is not the last step: HasPendingWork is called after each change of
    // sort, before the names are read.
    EXPECT_TRUE(view.HasPendingWork());
    // Sorting by name takes digits as numbers, so 2 comes before 10, and ignores case, so "Alpha"
    // comes before "beta".
    EXPECT_EQ(Names(view),
              (std::vector<std::string>{"Alpha", "beta", "1.wav", "2.wav", "10.wav", "a.wav", "b.wav", "long.wav"}));
    // Without records every length is equal: the names decide.
    view.SetSortColumn(kDirColLength, true);
    view.HasPendingWork();
    // Among equal lengths the names are compared character by character, so "10.wav" stands before
    // "2.wav" here, unlike in the sort by name above.
    EXPECT_EQ(Names(view),
              (std::vector<std::string>{"Alpha", "beta", "1.wav", "10.wav", "2.wav", "a.wav", "b.wav", "long.wav"}));
    Load(view);
    // The sort is set again now that the lengths are loaded: the one-second files come first, then
    // the three of two seconds, then the one of three. Names still decide among equals.
    view.SetSortColumn(kDirColLength, true);
    view.HasPendingWork();
    EXPECT_EQ(Names(view),
              (std::vector<std::string>{"Alpha", "beta", "a.wav", "b.wav", "1.wav", "10.wav", "2.wav", "long.wav"}));
    // A second click on the sorted column's header sorts descending: folders last.
    view.OnButtonClick(view.GetColumn(view.FindColumn(view.GetColumnId(kDirColLength))).button);
    EXPECT_FALSE(view.IsSortAscending());
    view.HasPendingWork();
    EXPECT_EQ(Names(view),
              (std::vector<std::string>{"long.wav", "2.wav", "10.wav", "1.wav", "b.wav", "a.wav", "beta", "Alpha"}));
    EXPECT_EQ(owner.orderChanged, 0) << "option 7 set keeps the sort";
}

TEST_F(DirViewTest, ASortThatIsNotKeptIsDroppedAfterOneUse)
{
    Tone("b.wav", 1);
    Tone("a.wav", 1);
    CDirViewOptions options = Options();
    options.keepSort = 0;
    CDirView view(&root, &owner, options, nullptr);
    CGrowArray<CFilePathPtr> paths;
    paths.Add(PathOf(Media("b.wav")));
    paths.Add(PathOf(Media("a.wav")));
    view.AddPaths(paths);
    Settle(view);
    view.SetSortColumn(kDirColName, true);
    EXPECT_TRUE(view.HasPendingWork());
    // The rows keep the sorted order although the sort column falls back to 0. The owner is told
    // once, as the new order is now simply the order of the list.
    EXPECT_EQ(Names(view), (std::vector<std::string>{"a.wav", "b.wav"}));
    EXPECT_EQ(view.GetSortColumn(), 0);
    EXPECT_EQ(owner.orderChanged, 1);
    EXPECT_FALSE(view.HasPendingWork()) << "no sort column, nothing more to sort";
}

// The owner's own column: the owner compares the view's real rows (here by their time
// values), folders still first, a descending sort reversing the whole order.
TEST_F(DirViewTest, TheOwnersColumnSortsByTheOwnersOrderOfRealRows)
{
    struct Custom : Owner {
        int32_t CompareCustom(CDirView* view, CListItem* a, CListItem* b) override
        {
            // Looks each row up again by its path and expects the very same pointer. A null or a
            // copy made for the comparison would be counted as a stranger.
            for (CListItem* row : {a, b})
                if (!row || view->FindRow(view->GetItemPath(row)) != row) ++strangers;
            // Compared instead of subtracted, because the difference of two 64-bit times need not
            // fit the 32-bit result.
            const int64_t ta = view->GetItemTime(a), tb = view->GetItemTime(b);
            return ta < tb ? -1 : (ta > tb ? 1 : 0);
        }
        int strangers = 0;
    } custom;
    fs::create_directories(Media("folder"));
    CDirView view(&root, &custom, Options(), nullptr);
    ASSERT_EQ(view.AddColumn(kDirColCustom, CStr(u"Used")), 1);
    const std::pair<const char*, int64_t> files[] = {{"a.wav", 30}, {"b.wav", 10}, {"c.wav", 20}};
    // The times 30, 10 and 20 put the files in the order b, c, a, which neither their names nor
    // the order of adding would give.
    for (const auto& [name, time] : files) view.AddPath(PathOf(Tone(name, 0.1)), time);
    view.AddPath(PathOf(Media("folder")), 5);
    Settle(view);
    ASSERT_EQ(view.GetRowCount(), 4);

    view.SetSortColumn(kDirColCustom, true);
    EXPECT_TRUE(view.HasPendingWork());
    EXPECT_EQ(Names(view), (std::vector<std::string>{"folder", "b.wav", "c.wav", "a.wav"}));
    view.OnButtonClick(view.GetColumn(view.FindColumn(view.GetColumnId(kDirColCustom))).button);
    EXPECT_TRUE(view.HasPendingWork());
    // A descending sort turns the whole list round, so the folder, first until now, ends up last.
    EXPECT_EQ(Names(view), (std::vector<std::string>{"a.wav", "c.wav", "b.wav", "folder"}));
    EXPECT_GT(view.GetItemTime(view.GetItem(0)), 0);
    EXPECT_EQ(custom.strangers, 0) << "every compared row is a row of the view";
}

TEST_F(DirViewTest, RowsInViewComeFirstThenAPageAboveAndBelow)
{
    const fs::path first = Tone("0.wav", 0.1);
    CGrowArray<CFilePathPtr> paths;
    for (int i = 0; i < 100; ++i) {
        const fs::path path = Media(std::to_string(i) + ".wav");
        // File 0 is the source itself and is skipped, since copying a file onto itself throws. The
        // other 99 are copies, which spares a sox run for each.
        if (i) fs::copy_file(first, path);
        paths.Add(PathOf(path));
    }
    CDirView view(&root, &owner, Options(), nullptr);
    view.SetZoom(0, false);
    view.AddPaths(paths);
    Settle(view);
    view.SetSortColumn(kDirColName, true);
    view.HasPendingWork();
    int32_t height = 100;
    // Tries heights one pixel at a time until exactly ten rows fit, so the test does not depend on
    // the height of a row or the header. The layout must be brought up to date before the count is
    // read.
    for (; height < 600; ++height) {
        view.SetPlacement(CRectV(0, 0, 400, height));
        view.UpdateLayoutIfDirty();
        if (view.GetVisibleCount() == 10) break;
    }
    ASSERT_EQ(view.GetVisibleCount(), 10);
    // The position counts rows, so rows 40 to 49 are now in view. The rows are sorted by name with
    // digits as numbers, so row 40 is "40.wav".
    view.GetVScroll().SetPos(40, true);
    CGrowArray<CDirViewItem*> items;
    view.CollectPendingItems(items);
    std::vector<int> titles;
    for (CDirViewItem* item : items) {
        titles.push_back(std::stoi(item->GetPath().GetFileTitle().ToUtf8()));
        // The collected items come with a reference for the caller, which has to be given back for
        // each of them.
        item->Release();
    }
    std::vector<int> expected;
    // The expected order is the page in view, 40 to 49, then the page above, 30 to 39, then the
    // one below, 50 to 59: thirty items.
    for (int start : {40, 30, 50})
        for (int i = start; i < start + 10; ++i) expected.push_back(i);
    EXPECT_EQ(titles, expected);

    view.SetVisible(false);
    // The array still holds the entries of the first call, so a count of 0 also shows that the
    // call empties it before collecting.
    view.CollectPendingItems(items);
    EXPECT_EQ(items.GetCount(), 0) << "a hidden view wants nothing loaded";
}

// A thumbnail is resized once for its cell and kept while it is drawn again; a new
// thumbnail of the item or another zoom draws anew.
TEST_F(DirViewTest, AThumbnailIsDrawnAnewWhenItOrTheZoomChanges)
{
    const fs::path still = Media("still.png");
    ASSERT_TRUE(Ffmpeg("-f lavfi -i color=c=0xFF0000:s=320x240 -frames:v 1 '" + still.string() + "'"));
    // The last argument 0 keeps a platform that is already set in the environment. It has to be in
    // place before WinSys_Start. The block that follows makes the view and the DC go before
    // WinSys_Stop.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ASSERT_TRUE(WinSys_Start());
    {
        CDirView view(&root, &owner, Options(), nullptr);
        view.SetPlacement(CRectV(0, 0, 800, 400));
        view.AddPath(PathOf(still), 0);
        Load(view);
        CListItem* row = view.FindRow(PathOf(still));
        ASSERT_NE(row, nullptr);
        CDirViewItem* item = view.GetRowItem(row);
        CVideoBuffer* loaded = item->GetThumbnail();
        ASSERT_NE(loaded, nullptr);
        // GetThumbnail hands out a reference of its own. Only its presence matters here, so it is
        // given back at once.
        loaded->Release();
        CDrawDC dc;
        ASSERT_TRUE(dc.CreateCompatible(nullptr) && dc.ResizeBitmap(800, 400));
        // The colour drawn at a point of the view.
        auto drawn = [&](const CPointV& at) {
            // Black is filled in first, so the colour read comes from this Paint and not from an
            // earlier one. The mask drops the top byte, leaving 0xRRGGBB.
            Draw_FillRect(0x000000, dc, CRectV(0, 0, 800, 400));
            view.Paint(dc, CRectV(0, 0, 800, 400));
            return DrawBitmap_GetPixel(dc.GetSelectedBitmap(), at.x, at.y) & 0xFFFFFF;
        };
        // Allows each of the three channels to be off by up to 8, which leaves room for rounding
        // when the picture is converted and resized.
        auto near = [](uint32_t rgb, uint32_t want) {
            for (int shift : {0, 8, 16})
                if (std::abs(int(rgb >> shift & 0xFF) - int(want >> shift & 0xFF)) > 8) return false;
            return true;
        };
        // The item's thumbnail becomes an RGB32 picture of one colour (0xRRGGBB).
        auto setThumbnail = [&](uint32_t rgb) {
            CVideoBuffer* picture = new CVideoBuffer(CPointV(320, 240), kPixelRgb32);
            for (int32_t y = 0; y < 240; ++y) {
                // Lines are found by the plane's pitch, not by 320 * 4, because a line in memory
                // may be longer than its pixels.
                uint8_t* line = picture->GetPlane(0) + size_t(y) * size_t(picture->GetPlaneInfo(0)->pitch);
                for (int32_t x = 0; x < 320; ++x) {
                    // The bytes lie in the order blue, green, red, then 0xFF: 0xFF0000 is written
                    // as 00 00 FF FF.
                    line[4 * x] = uint8_t(rgb);
                    line[4 * x + 1] = uint8_t(rgb >> 8);
                    line[4 * x + 2] = uint8_t(rgb >> 16);
                    line[4 * x + 3] = 0xFF;
                }
            }
            item->SetThumbnail(item->GetGeneration(), picture, false);
            // Gives up the test's own reference. The picture is drawn after this, so the item has
            // to hold one itself.
            picture->Release();
        };
        const CRectV icon = view.GetIconRect(view.GetItemRect(row));
        const CPointV centre((icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2);
        EXPECT_TRUE(near(drawn(centre), 0xFF0000)) << "the file's own picture " << std::hex << drawn(centre);
        setThumbnail(0x0000FF);
        EXPECT_TRUE(near(drawn(centre), 0x0000FF)) << std::hex << drawn(centre);
        EXPECT_TRUE(near(drawn(centre), 0x0000FF)) << "drawn again from the kept picture";
        setThumbnail(0x00FF00);
        EXPECT_TRUE(near(drawn(centre), 0x00FF00)) << "the item's new thumbnail " << std::hex << drawn(centre);

        // Right of the 158-pixel picture of zoom 50; inside the 300-pixel one of zoom 100.
        const CPointV beside(icon.right + 40, centre.y);
        EXPECT_FALSE(near(drawn(beside), 0x00FF00));
        view.SetZoom(100, false);
        // Asked for again because the zoom changes the layout. The check that follows makes sure
        // the point now lies inside the picture, or its colour would prove nothing.
        const CRectV large = view.GetIconRect(view.GetItemRect(row));
        ASSERT_TRUE(large.Contains(beside.x, beside.y));
        EXPECT_TRUE(near(drawn(beside), 0x00FF00)) << std::hex << drawn(beside);
    }
    WinSys_Stop();
}

TEST_F(DirViewTest, CellTextsAgreeWithOutsideReaders)
{
    const fs::path wav = Tone("tone.wav", 1.5);
    const fs::path clip = Media("clip.mp4");
    const fs::path still = Media("still.png");
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -c:v libx264 -pix_fmt yuv420p '" +
                       clip.string() + "'"));
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc2=size=160x120 -frames:v 1 '" + still.string() + "'"));
    CDirView view(&root, &owner, Options(), nullptr);
    view.SetZoom(0, false);
    view.SetPlacement(CRectV(0, 0, 800, 400));
    for (int32_t type = 2; type <= 8; ++type) view.AddColumn(type);
    CGrowArray<CFilePathPtr> paths;
    for (const fs::path& path : {wav, clip, still}) paths.Add(PathOf(path));
    view.AddPaths(paths);
    Load(view);
    for (const fs::path& path : {wav, clip, still}) {
        SCOPED_TRACE(path.string());
        CListItem* row = view.FindRow(PathOf(path));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(view.GetCellText(row, kDirColName).ToUtf8(), path.filename().string());
        EXPECT_EQ(view.GetCellText(row, kDirColLocation).ToUtf8(), path.parent_path().string());
        const std::string length = view.GetCellText(row, kDirColLength).ToUtf8();
        // The still picture is left out, as it has no duration to compare with.
        if (path != still) {
            const double seconds = std::stod(
                ToolOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path.string() + "'"));
            // "mm:ss:mmm"
            ASSERT_EQ(length.size(), 9u) << length;
            // "00:01:500" is read as 0 * 60 + 1 + 500 / 1000.0 = 1.5 seconds.
            const double shown = std::stoi(length.substr(0, 2)) * 60 + std::stoi(length.substr(3, 2)) +
                                 std::stoi(length.substr(6, 3)) / 1000.0;
            EXPECT_NEAR(shown, seconds, 0.05) << length;
        }
        // Whole kilobytes of 1000 bytes, at least 1, with thousands separators.
        std::string kb;
        // Keeps only the digits, dropping separators and the unit. The 1.5 second tone has 66150
        // bytes of samples and a short header, which makes 66, and a file below 1000 bytes must
        // show 1.
        for (char ch : view.GetCellText(row, kDirColSize).ToUtf8())
            if (ch >= '0' && ch <= '9') kb += ch;
        const long long bytes = std::stoll(ToolOutput("stat -c %s '" + path.string() + "'"));
        EXPECT_EQ(kb, std::to_string(std::max(bytes / 1000, 1LL)));
        const std::string dims = view.GetCellText(row, kDirColDimension).ToUtf8();
        if (path == wav) {
            EXPECT_TRUE(dims.empty());
        } else {
            const std::string probed = ToolOutput("ffprobe -v error -select_streams v:0 -show_entries "
                                                  "stream=width,height -of csv=s=x:p=0 '" + path.string() + "'");
            std::string compact;
            // Spaces are removed so that a text like "320 x 240" matches ffprobe's "320x240"; the
            // line end of the tool's output is cut off as well.
            for (char c : dims)
                if (c != ' ') compact += c;
            EXPECT_EQ(compact, probed.substr(0, probed.find_first_of("\r\n")));
        }
        // The clip and the picture have no sound, so their cell must be empty. For the wav both
        // sides are false whatever the cell holds, so its text is left open.
        EXPECT_EQ(view.GetCellText(row, kDirColBpm).IsEmpty() && path != wav, path != wav)
            << "the tempo shows only for files with audio";
        // The date command formats the file's time in its locale's own style, and the cell must
        // match that text exactly.
        const std::string date = ToolOutput("date -r '" + path.string() + "' +%c");
        EXPECT_EQ(view.GetCellText(row, kDirColDate).ToUtf8(), date.substr(0, date.find_first_of("\r\n")));
    }
}

TEST_F(DirViewTest, PlayListStepsOverFilesAndRemovalKeepsTheMarksRight)
{
    fs::create_directories(Media("sub"));
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) Tone(name, 0.2);
    CDirView view(&root, &owner, Options(), nullptr);
    CGrowArray<CFilePathPtr> paths;
    for (const char* name : {"a.wav", "sub", "b.wav", "c.wav"}) paths.Add(PathOf(Media(name)));
    view.AddPaths(paths);
    Settle(view);
    // No sort column is set, so the rows stand in the order they were added. The stepping below
    // relies on the folder lying between a and b.
    ASSERT_EQ(Names(view), (std::vector<std::string>{"a.wav", "sub", "b.wav", "c.wav"}));
    CListItem* a = view.FindRow(PathOf(Media("a.wav")));
    CListItem* b = view.FindRow(PathOf(Media("b.wav")));
    CListItem* c = view.FindRow(PathOf(Media("c.wav")));
    // Stepping replaces the pointer in place: it goes in as the present row and comes out as the
    // next one, or null when there is none.
    void* item = a;
    view.GetNextItem(item);
    EXPECT_EQ(item, b) << "the folder is skipped";
    item = a;
    view.GetPrevItem(item);
    EXPECT_EQ(item, c) << "the list wraps";
    // Several selected: stepping stays in the selection.
    view.SelectItemEx(a, false, false, false);
    // The last argument adds to the selection, so a and c are both selected. Stepping then goes
    // from a to c and back to a, passing over b.
    view.SelectItemEx(c, false, false, true);
    item = a;
    view.GetNextItem(item);
    EXPECT_EQ(item, c);
    view.GetNextItem(item);
    EXPECT_EQ(item, a);
    item = view.FindRow(PathOf(Media("sub")));
    view.GetNextItem(item);
    EXPECT_EQ(item, nullptr) << "no stepping from a folder";

    view.SetPlayingItem(b, 1);
    EXPECT_EQ(view.GetPlayingRow(), b);
    CListItem* marked = b;
    // A row is identified by its list together with the row pointer, so both are handed over.
    EXPECT_EQ(view.IsItemMarked(&view, &marked), 1);
    view.RemovePath(PathOf(Media("b.wav")));
    EXPECT_EQ(view.GetPlayingRow(), nullptr) << "removing the playing row clears the mark";
    EXPECT_EQ(owner.removed, 1);
    EXPECT_EQ(view.GetRowCount(), 3);
    EXPECT_TRUE(view.HasItemsOfKind(0));
    EXPECT_FALSE(view.HasItemsOfKind(1));
    // The three rows left, two files and the folder, are reported one by one, which takes the
    // owner's count from 1 to 4.
    view.RemoveAllItems();
    EXPECT_EQ(view.GetRowCount(), 0);
    EXPECT_EQ(owner.removed, 4);
    EXPECT_FALSE(view.HasItemsOfKind(4));
}

TEST_F(DirViewTest, GoingUpSelectsTheFolderJustLeft)
{
    fs::create_directories(Media("inner"));
    CDirViewOptions options = Options();
    options.folderView = 1;
    CDirView view(&root, &owner, options, nullptr);
    CGrowArray<CFilePathPtr> none;
    view.SetFolder(PathOf(Media("inner")), none);
    EXPECT_EQ(view.SetFolder(PathOf(Media("inner")), none), 1) << "the same folder: nothing happens";
    // Going up tells the owner and does not list the parent by itself. The test then does the
    // owner's part and hands over the parent's listing, which must hold the folder just left.
    EXPECT_EQ(view.GoUp(), 1);
    EXPECT_EQ(owner.goUp, 1);
    CGrowArray<CFilePathPtr> listing;
    listing.Add(PathOf(Media("inner")));
    view.SetFolder(PathOf(home / "media"), listing);
    Settle(view);
    CGrobTickInfo tick;
    // The tick comes after Settle because a row can be selected only once the worker has inserted
    // it.
    view.OnTick(tick);
    ASSERT_EQ(view.GetSelectedCount(), 1);
    EXPECT_EQ(view.GetItemPath(view.GetFirstSelected()).GetText().ToUtf8(), Media("inner").string());
}

TEST_F(DirViewTest, SettingsRoundTripAndADamagedZoomIsClamped)
{
    CDirView view(&root, &owner, Options(), nullptr);
    view.AddColumn(kDirColLength);
    view.SetZoom(63, false);
    CBinArchive store;
    store.OpenMemoryWrite(0);
    // The same Serialize writes or reads, depending on how the archive was opened.
    view.Serialize(store);
    // A copy of the written record, used three times: read whole, read with a changed zoom and
    // read cut short.
    std::vector<uint8_t> bytes(store.GetBuffer(), store.GetBuffer() + store.GetLength());

    CDirView other(&root, &owner, Options(), nullptr);
    other.AddColumn(kDirColLength);
    CBinArchive load;
    load.OpenMemoryRead(bytes.data(), bytes.size());
    other.Serialize(load);
    EXPECT_EQ(other.GetZoom(), 63);
    // The icon size is derived again from the loaded zoom: 63 * 284 / 100 is 178.92, cut to 178.
    EXPECT_EQ(other.GetIconSize(), 16 + 178);

    // The zoom follows the chunk header: magic and version (4 bytes each), length (8).
    std::vector<uint8_t> damaged = bytes;
    const int32_t huge = 5000;
    std::memcpy(damaged.data() + 16, &huge, 4);
    CBinArchive bad;
    bad.OpenMemoryRead(damaged.data(), damaged.size());
    other.Serialize(bad);
    // The value 5000 is brought down to the upper limit of 100, and the icon size follows the
    // clamped zoom, not the stored one.
    EXPECT_EQ(other.GetZoom(), 100);
    EXPECT_EQ(other.GetIconSize(), 300);

    CBinArchive cut;
    // The four bytes of the zoom start at offset 16, so a record of 18 bytes ends in the middle of
    // them and the read has to fail with an exception.
    cut.OpenMemoryRead(bytes.data(), 18);
    EXPECT_THROW(other.Serialize(cut), CExcptFile);
}

TEST_F(DirViewTest, TheWorkerThreadInsertsWhileTheUiThreadPaintsScrollsAndSorts)
{
    const fs::path tone = Tone("tone.wav", 0.1);
    CDirViewOptions options = Options();
    // All 10000 rows below have the same path, so duplicates must be allowed for the count to be
    // reached. With run set, the view's own thread inserts them and the test never calls Step.
    options.duplicates = 1;
    options.run = 1;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ASSERT_TRUE(WinSys_Start());
    {
        CDirView view(&root, &owner, options, nullptr);
        view.SetZoom(0, false);
        view.AddColumn(kDirColLength);
        view.SetPlacement(CRectV(0, 0, 400, 300));
        CGrowArray<CFilePathPtr> paths;
        for (int i = 0; i < 10000; ++i) paths.Add(PathOf(tone));
        view.AddPaths(paths);
        CDrawDC dc;
        ASSERT_TRUE(dc.CreateCompatible(nullptr) && dc.ResizeBitmap(400, 300));
        CGrobTickInfo tick;
        // Each pass does what the UI thread does while rows keep arriving: paint, scroll to the
        // middle of the rows so far, set the sort again and tick. It ends when all the rows are
        // in.
        const bool listed = test::WaitFor([&] {
            view.Paint(dc, CRectV(0, 0, 400, 300));
            view.GetVScroll().SetPos(view.GetRowCount() / 2, true);
            view.SetSortColumn(kDirColLength, true);
            view.OnTick(tick);
            return view.GetRowCount() == 10000;
        });
        EXPECT_TRUE(listed) << view.GetRowCount();
        view.RemoveAllItems();
        EXPECT_EQ(view.GetRowCount(), 0);
    }
    WinSys_Stop();
}


// A folder changed while the worker is between making an item and inserting its row (it
// waits for the view lock): the next listing holds no row of the folder left.
TEST_F(DirViewTest, AnAddUnderWayWhenTheFolderChangesLeavesNoRow)
{
    fs::create_directories(Media("old"));
    fs::create_directories(Media("new"));
    const fs::path left = Tone("old/left.wav", 0.1), shown = Tone("new/shown.wav", 0.1);
    CDirViewOptions options = Options();
    options.folderView = 1;
    CDirView view(&root, &owner, options, nullptr);
    CGrowArray<CFilePathPtr> oldListing, newListing;
    oldListing.Add(PathOf(left));
    newListing.Add(PathOf(shown));
    // Nothing is inserted yet, because no thread runs the worker's steps until the one below is
    // started with the view lock already taken.
    view.SetFolder(PathOf(Media("old")), oldListing);
    {
        CCritLock lock(view.GetViewLock());
        // The worker's steps on a thread of its own, as the view's worker thread runs them,
        // until the folder has changed (a loaded machine can leave it idle for a while
        // before the item is made, so "until not busy" could end too early).
        std::atomic<bool> changed{false};
        // At least 100 microseconds a round makes the 600000 rounds a limit of a minute or more,
        // so the thread ends even if the flag is never set.
        std::thread worker([&] {
            for (int i = 0; i < 600000 && !changed; ++i) {
                Step(view);
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
        // The item is in the worker's table before it asks for the view lock.
        const bool made = test::WaitFor([&] {
            // A found item comes with a reference, which is given back at once; only its presence
            // in the table matters.
            CDirViewItem* item = view.GetWorker().FindItem(PathOf(left));
            if (item) item->Release();
            return item != nullptr;
        });
        // The folder changes while the lock is still held, so the item of the old folder is
        // already made but its row cannot have been inserted.
        view.SetFolder(PathOf(Media("new")), newListing);
        // The lock must be left before the join: the worker may be waiting for it, and joining
        // first would leave both threads waiting for each other.
        lock.Leave();
        changed = true;
        worker.join();
        // Checked only after the join, because a failed ASSERT returns at once, and destroying a
        // thread that was not joined ends the program.
        ASSERT_TRUE(made);
    }
    Settle(view);
    EXPECT_EQ(Names(view), std::vector<std::string>{"shown.wav"});
    // The old item must be gone from the worker's table too, not just from the rows.
    EXPECT_EQ(view.GetWorker().FindItem(PathOf(left)), nullptr);
}

TEST_F(DirViewTest, TheBarZoomsTheViewAndFollowsIt)
{
    CDirViewBar lone(&root, &owner, nullptr);
    EXPECT_FALSE(lone.GetButton().IsVisible()) << "without a view the bar shows nothing";
    EXPECT_FALSE(lone.GetSlider().IsVisible());

    CDirView view(&root, &owner, Options(), nullptr);
    CDirViewBar bar(&root, &owner, &view);
    bar.SetPlacement(CRectV(10, 100, 210, 140));
    // The bar is 40 high and the button 24, which leaves (40 - 24) / 2 = 8 above it, so it spans
    // 108 to 132. The slider begins two pixels right of the button and takes the full height.
    EXPECT_TRUE(bar.GetButton().GetRect().Equals(CRectV(10, 108, 34, 132))) << "24 x 24 at the left, centred";
    EXPECT_TRUE(bar.GetSlider().GetRect().Equals(CRectV(36, 100, 210, 140)));
    EXPECT_EQ(bar.GetSlider().GetValue(), 50.0f);

    // The slider works with fractions and the zoom with whole numbers, so 75.4 becomes 75.
    bar.OnSliderChanged(75.4);
    EXPECT_EQ(view.GetZoom(), 75);
    view.SetZoom(12, false);
    CGrobTickInfo tick;
    // The bar learns of a zoom set elsewhere only by looking on a tick. The steps of 0.01 seconds
    // go on until the divider has fired, and the bar has seen that tick before the loop ends.
    for (int i = 0; i < 25; ++i) {
        tick.Advance(i * 0.01, CPointV(), CPointV());
        bar.OnTick(tick);
        if (tick.HasFired(kTickDiv25)) break;
    }
    EXPECT_EQ(bar.GetSlider().GetValue(), 12.0f) << "the 25-tick divider copies the zoom back";

    bar.SetText(CStr(u"Zoom"));
    EXPECT_EQ(bar.GetSliderTooltip().ToUtf8(), "Zoom");

    // With the skin loaded the slider shows the skin's zoom thumb, not the plain one.
    ResModule* resources = Res_LoadModule(VELMOR_WENDRA);
    ASSERT_NE(resources, nullptr);
    // Loaded before the new bar is built, and the inner block ends that bar's life before
    // GIDX_Kill.
    GIDX_Init(resources);
    {
        CDirViewBar skinned(&root, &owner, &view);
        const CPointV zoomThumb = GIDX_GetImageSize(CDirViewBar::kThumbImages[0]);
        EXPECT_GT(zoomThumb.x, 0) << "pictures 89 to 91 are in the skin";
        // The pictures must agree in size, as the slider has a single thumb size for all of them.
        for (int32_t image : CDirViewBar::kThumbImages)
            EXPECT_TRUE(GIDX_GetImageSize(image).Equals(zoomThumb.x, zoomThumb.y));
        EXPECT_TRUE(skinned.GetSlider().GetThumbSize().Equals(zoomThumb.x, zoomThumb.y));
        EXPECT_TRUE(GIDX_GetImageSize(18).Differs(zoomThumb.x, zoomThumb.y)) << "not the plain slider's thumb";
    }
    GIDX_Kill();
    Res_FreeModule(resources);
}
