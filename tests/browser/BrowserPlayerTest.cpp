// The media browser's preview player over a play list of files made by sox, on the null
// audio device: ticks of the browser window stepped by hand and the clock in test mode,
// so that the start delay, the end of a file and the keys are all seen as a person would.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QWidget>

#include "EngineTestEnv.h"
#include "PlainGrobHost.h"
#include "ToolRun.h"
#include "WaitFor.h"
#include "XvfbChild.h"
#include "analysis/LevelMeter.h"
#include "browser/BrowserPlayer.h"
#include "browser/BrowserPlaylist.h"
#include "browser/MediaBrowserWnd.h"
#include "engine/DXGraphics.h"
#include "engine/MainVideo.h"
#include "engine/VideoView.h"
#include "foundation/AppVersion.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/resources/ResModule.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinMessages.h"
#include "platform/window/WinQt.h"
#include "platform/window/Window.h"
#include "shell/appopts/AppOpts.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobTabs.h"
#include "toolkit/MsgLoop.h"

namespace fs = std::filesystem;

namespace velmor {
namespace {

// Rows of files and folders; the player gets pointers to the rows.
class TestPlaylist : public CBrowserPlaylist {
public:
    struct Row {
        CStr path;
        bool folder = false;
    };

    explicit TestPlaylist(std::vector<Row> rows) : rows(std::move(rows)) {}

    void* Item(size_t row) { return &rows[row]; }
    int Index(void* item) const { return item ? int(static_cast<Row*>(item) - rows.data()) : -1; }

    void GetItemPath(CStr& path, void* item) override
    {
        path = static_cast<Row*>(item)->path;
        asked.push_back(Index(item));
    }
    void GetPrevItem(void*& item) override { item = StepFrom(item, -1); }
    void GetNextItem(void*& item) override { item = StepFrom(item, 1); }
    void SetItemPlaying(void* item, int32_t flag) override
    {
        if (flag) marked.insert(Index(item));
        else marked.erase(Index(item));
    }

    std::vector<Row> rows;
    std::set<int> marked;
    std::vector<int> asked;  // every path the player asked for, as row numbers

private:
    void* StepFrom(void* item, int direction)
    {
        const int n = int(rows.size());
        int row = Index(item);
        for (int i = 0; i < n; ++i) {
            row = ((row + direction) % n + n) % n;
            if (!rows[size_t(row)].folder) return &rows[size_t(row)];
        }
        return nullptr;
    }
};

PlayerKey Key(uint32_t key, uint32_t modifiers = 0) { return PlayerKey{key, modifiers, 1}; }

class BrowserPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ASSERT_TRUE(WinSys_Start());
        ASSERT_NO_FATAL_FAILURE(EngineTest_Start(&dialogs, "bplayer-", cache));
        player = new CBrowserPlayer(nullptr);
    }
    void TearDown() override
    {
        player->Close();
        player->Release();
        EngineTest_Stop();
        WinSys_Stop();
    }

    CStr Tone(const std::string& name, double seconds, double frequency = 440)
    {
        return EngineTest_SoxTone(dir / name, frequency, seconds, 0.5);
    }
    CStr Folder(const std::string& name)
    {
        fs::create_directories(dir / name);
        return CStr((dir / name).c_str());
    }
    CStr Broken(const std::string& name)
    {
        std::ofstream(dir / name) << "not a sound at all";
        return CStr((dir / name).c_str());
    }

    // Ticks of the browser window; the clock moves 50 ms with each, in 10 ms steps, each
    // after a moment for the player's threads.
    void Ticks(int count)
    {
        for (int t = 0; t < count; ++t) {
            for (int s = 0; s < 5; ++s) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                SysTimer_TestStep(10);
            }
            player->Tick();
        }
    }
    std::string Name()
    {
        CStr name;
        player->GetName(name);
        return name.ToUtf8();
    }
    // Ticks until the open file's position settles after a seek.
    double SettledPosition(double expected)
    {
        ::test::WaitFor([&] { return std::fabs(player->GetPosition() - expected) < 0.05; }, 2000);
        return player->GetPosition();
    }

    // The lists outlive the player's use of them, as the browser's lists close it first.
    TestPlaylist& List(std::vector<TestPlaylist::Row> rows)
    {
        lists.push_back(std::make_unique<TestPlaylist>(std::move(rows)));
        return *lists.back();
    }

    ScriptedDialogHost dialogs;
    fs::path cache;
    ToolDir dir;
    CBrowserPlayer* player = nullptr;
    std::vector<std::unique_ptr<TestPlaylist>> lists;
};

}  // namespace

// Moving through a list quickly opens only the file the selection stops on, on the
// eighth tick after it; the player counts as playing from the request on.
TEST_F(BrowserPlayerTest, OnlyTheLastOfQuickRequestsOpensOnTheEighthTick)
{
    TestPlaylist& list = List({{Tone("a.wav", 1)}, {Tone("b.wav", 1)}, {Tone("c.wav", 1)}});
    for (int i = 0; i < 10; ++i) {
        player->PlayItem(&list, list.Item(size_t(i % 3)));
        EXPECT_TRUE(player->IsSource(&list));
        Ticks(i % 7 + 1);  // every request within eight ticks of the one before
    }
    EXPECT_TRUE(list.asked.empty()) << "no file passed over was opened";
    player->PlayItem(&list, list.Item(1));
    Ticks(7);
    EXPECT_TRUE(list.asked.empty());
    EXPECT_EQ(player->IsPlaying(), 1) << "a pending start counts as playing";
    EXPECT_EQ(Name(), "");
    Ticks(1);
    EXPECT_EQ(list.asked, std::vector<int>{1});
    EXPECT_EQ(Name(), "b.wav");
    EXPECT_EQ(list.marked, std::set<int>{1});
    EXPECT_EQ(player->IsPlaying(), 1);
    EXPECT_NEAR(player->GetEnd(), 1.0, 0.01);

    // Close unmarks the row and forgets the list.
    player->Close();
    EXPECT_TRUE(list.marked.empty());
    EXPECT_FALSE(player->IsSource(&list));
    EXPECT_EQ(player->IsPlaying(), 0);
}

// When a file ends it starts again with repeat on; with repeat off the next file of the
// list follows, folders skipped and the list wrapping round, and is the one marked.
TEST_F(BrowserPlayerTest, AtTheEndAFileRepeatsOrTheNextFileFollows)
{
    TestPlaylist& list = List({{Tone("a.wav", 0.5)}, {Folder("sub"), true}, {Tone("b.wav", 0.5, 660)}});
    EXPECT_EQ(player->GetRepeat(), 1) << "repeat is on from the start";

    player->PlayItem(&list, list.Item(0));
    Ticks(8);
    ASSERT_EQ(Name(), "a.wav");
    EXPECT_TRUE(player->GetSimplePlayer().GetRepeat()) << "the player loops the file";
    bool passedEnd = false, again = false;
    double last = 0.0;
    for (int t = 0; t < 30 && !again; ++t) {
        Ticks(1);
        const double position = player->GetPosition();
        passedEnd |= last > 0.3;
        again |= passedEnd && position < last - 0.2;
        last = position;
    }
    EXPECT_TRUE(again) << "the file started again";
    EXPECT_EQ(Name(), "a.wav");
    EXPECT_EQ(list.marked, std::set<int>{0});
    EXPECT_EQ(list.asked, std::vector<int>{0}) << "opened once";

    player->SetRepeat(0);
    EXPECT_FALSE(player->GetSimplePlayer().GetRepeat());
    for (int t = 0; t < 40 && Name() == "a.wav"; ++t) Ticks(1);
    EXPECT_EQ(Name(), "b.wav") << "the folder is skipped";
    EXPECT_EQ(list.marked, std::set<int>{2});
    for (int t = 0; t < 40 && Name() == "b.wav"; ++t) Ticks(1);
    EXPECT_EQ(Name(), "a.wav") << "the list wraps round";
    EXPECT_EQ(list.marked, std::set<int>{0});
    EXPECT_EQ(list.asked, (std::vector<int>{0, 2, 0}));
}

// The keys of the lists: Ctrl+arrows step at once, Alt+keys seek by the option's step,
// Space pauses and resumes; keys the player does not use are left to the list.
TEST_F(BrowserPlayerTest, KeysStepSeekAndPause)
{
    TestPlaylist& list = List({{Tone("a.wav", 3)}, {Folder("sub"), true}, {Tone("b.wav", 3, 660)}});
    player->PlayItem(&list, list.Item(0));
    Ticks(8);
    ASSERT_EQ(Name(), "a.wav");

    EXPECT_EQ(player->OnKey(Key(kVkDown, kPlayerKeyControl)), 1);
    EXPECT_EQ(Name(), "b.wav") << "at once, without a start delay";
    EXPECT_EQ(list.marked, std::set<int>{2});
    EXPECT_EQ(player->OnKey(Key(kVkPrior, kPlayerKeyControl)), 1);
    EXPECT_EQ(Name(), "a.wav");
    EXPECT_EQ(player->OnKey(Key(kVkLeft, kPlayerKeyControl)), 1);
    EXPECT_EQ(Name(), "b.wav") << "backwards, wrapping";
    EXPECT_EQ(player->OnKey(Key(kVkDown, kPlayerKeyControl)), 1);
    ASSERT_EQ(Name(), "a.wav");

    // Space pauses; the position holds while paused.
    Ticks(2);
    EXPECT_EQ(player->OnKey(Key(kVkSpace)), 1);
    EXPECT_EQ(player->IsPaused(), 1);
    EXPECT_EQ(player->IsPlaying(), 0);

    ASSERT_EQ(AppOpts_GetSkipBackMs(), 500);
    struct Seek {
        uint32_t key;
        double from, to;
    } const seeks[] = {
        {kVkHome, -1, 0.0}, {kVkRight, 0.0, 0.5}, {kVkUp, 0.5, 1.0},   {kVkPrior, 1.0, 3.0},
        {kVkLeft, 3.0, 2.5}, {kVkBack, 2.5, 2.0}, {kVkNext, 2.0, 0.0}, {kVkEnd, 0.0, 3.0},
        {kVkHome, 3.0, 0.0},
    };
    for (const Seek& seek : seeks) {
        EXPECT_EQ(player->OnKey(Key(seek.key, kPlayerKeyAlt)), 1) << seek.key;
        EXPECT_NEAR(SettledPosition(seek.to), seek.to, 0.03) << "key " << seek.key << " from " << seek.from;
    }
    EXPECT_EQ(player->OnKey(Key(kVkSpace)), 1);
    EXPECT_EQ(player->IsPaused(), 0);
    // The null device plays in real time: a loaded machine needs more ticks than four.
    for (int t = 0; t < 400 && player->GetPosition() <= 0.1; ++t) Ticks(1);
    EXPECT_GT(player->GetPosition(), 0.1) << "it plays on";

    EXPECT_EQ(player->OnKey(Key('A')), 0);
    EXPECT_EQ(player->OnKey(Key('A', kPlayerKeyAlt)), 0);
    EXPECT_EQ(player->OnKey(Key(kVkSpace, kPlayerKeyControl)), 0);
    EXPECT_EQ(player->OnKey(PlayerKey{kVkDown, kPlayerKeyControl, 0}), 0) << "a key going up";
    EXPECT_EQ(Name(), "a.wav");
}

// The fader's value and maximum: the maximum is stored first and bounds the value, and
// changes of 0.01 or less are not stored.
TEST_F(BrowserPlayerTest, SetRangeStoresTheEndFirst)
{
    struct Case {
        float start, end, volume, maximum;
    } const cases[] = {
        {50.0f, 150.0f, 50.0f, 150.0f},   {50.005f, 150.008f, 50.0f, 150.0f}, {300.0f, 100.0f, 100.0f, 100.0f},
        {180.0f, 190.0f, 180.0f, 190.0f}, {-5.0f, -1.0f, 0.0f, 0.0f},          {20.0f, 5000.0f, 20.0f, 2000.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(player->SetVolume(c.start, c.end), 1);
        EXPECT_FLOAT_EQ(player->GetVolume(), c.volume) << c.start << " " << c.end;
        EXPECT_FLOAT_EQ(player->GetMaxVolume(), c.maximum) << c.start << " " << c.end;
    }
    EXPECT_EQ(player->SetVolume(std::nanf(""), 10.0f), 0);
    EXPECT_FLOAT_EQ(player->GetMaxVolume(), 2000.0f);
}

// What the media browser tells the rest of the program about the open file, and a file
// that cannot be opened: it stays marked until the user steps on, and a list of nothing
// but such files stops going round.
TEST_F(BrowserPlayerTest, OpenPathCaseAndFilesThatCannotOpen)
{
    const CStr tone = Tone("Tone.wav", 1);
    TestPlaylist& list = List({{Broken("bad.wav")}, {tone}});
    player->PlayItem(&list, list.Item(1));
    Ticks(8);
    EXPECT_TRUE(player->IsPathOpen(tone));
    const fs::path lower = dir / "tone.wav";
    EXPECT_FALSE(player->IsPathOpen(CStr(lower.c_str()))) << "paths differ in letter case";
    EXPECT_EQ(player->CanShowLag(), 0) << "sound only";
    EXPECT_EQ(player->GetPreviewVolume(), 100);
    CLevelMeter* meter = player->GetLevelMeter();
    EXPECT_NE(meter, nullptr);
    RefPtr_Release(meter);

    player->PlayItem(&list, list.Item(0));
    EXPECT_FALSE(player->IsPathOpen(tone)) << "closed by the new request";
    Ticks(8);
    EXPECT_EQ(Name(), "");
    EXPECT_EQ(player->GetPreviewVolume(), 0);
    EXPECT_EQ(list.marked, std::set<int>{0}) << "marked though it could not open";
    Ticks(10);
    EXPECT_EQ(list.marked, std::set<int>{0}) << "repeat on: it stays";
    EXPECT_EQ(player->OnKey(Key(kVkDown, kPlayerKeyControl)), 1);
    EXPECT_EQ(list.marked, std::set<int>{1});
    EXPECT_EQ(Name(), "Tone.wav");

    // Repeat off over a list of unreadable files: each is tried once, then it waits.
    TestPlaylist& broken = List({{Broken("x.wav")}, {Folder("sub"), true}, {Broken("y.mp4")}});
    player->SetRepeat(0);
    player->PlayItem(&broken, broken.Item(0));
    Ticks(30);
    EXPECT_EQ(broken.asked, (std::vector<int>{0, 2}));
    EXPECT_EQ(broken.marked, std::set<int>{0});
    EXPECT_EQ(player->IsPlaying(), 0);
}

// The settings chunk: a round trip keeps every value, byte for byte; a newer writer's
// extra field is skipped; damaged flags are taken as 0 or 1.
TEST_F(BrowserPlayerTest, SettingsRoundTripAndNewerOrDamagedChunks)
{
    player->SetVolume(40.0f, 120.0f);
    player->GetSimplePlayer().SetPan(-30.0f);
    player->SetAutoPlay(0);
    player->SetRepeat(0);
    CBinArchive store;
    store.OpenMemoryWrite(0);
    player->Serialize(store);
    const std::vector<uint8_t> bytes(store.GetBuffer(), store.GetBuffer() + store.GetLength());

    CBrowserPlayer* loaded = new CBrowserPlayer(nullptr);
    CBinArchive load;
    load.OpenMemoryRead(bytes.data(), bytes.size());
    loaded->Serialize(load);
    EXPECT_FLOAT_EQ(loaded->GetVolume(), 40.0f);
    EXPECT_FLOAT_EQ(loaded->GetMaxVolume(), 120.0f);
    EXPECT_FLOAT_EQ(loaded->GetSimplePlayer().GetPan(), -30.0f);
    EXPECT_EQ(loaded->GetAutoPlay(), 0);
    EXPECT_EQ(loaded->GetRepeat(), 0);
    EXPECT_FALSE(loaded->GetSimplePlayer().GetRepeat());
    CBinArchive again;
    again.OpenMemoryWrite(0);
    loaded->Serialize(again);
    EXPECT_EQ(std::vector<uint8_t>(again.GetBuffer(), again.GetBuffer() + again.GetLength()), bytes);

    // A newer program's chunk: its version is higher and one more int32 follows the flags;
    // flags of 7 and -3 from a damaged record. A value after the chunk shows where
    // reading stopped.
    const size_t header = 16;
    std::vector<uint8_t> newer(bytes.begin(), bytes.end() - 8);
    for (int32_t value : {7, -3, 12345}) {
        uint8_t raw[4];
        std::memcpy(raw, &value, 4);
        newer.insert(newer.end(), raw, raw + 4);
    }
    const uint32_t version = GetAppVersion() + 1;
    std::memcpy(newer.data() + 4, &version, 4);
    const int64_t length = int64_t(newer.size());
    std::memcpy(newer.data() + 8, &length, 8);
    const int32_t after = 0x5EED;
    newer.insert(newer.end(), reinterpret_cast<const uint8_t*>(&after), reinterpret_cast<const uint8_t*>(&after) + 4);
    ASSERT_GT(newer.size(), header);
    CBinArchive next;
    next.OpenMemoryRead(newer.data(), newer.size());
    loaded->SetAutoPlay(0);
    loaded->SetRepeat(0);
    loaded->Serialize(next);
    EXPECT_EQ(loaded->GetAutoPlay(), 1);
    EXPECT_EQ(loaded->GetRepeat(), 1);
    EXPECT_TRUE(loaded->GetSimplePlayer().GetRepeat());
    EXPECT_EQ(next.ReadInt(), after);

    // Cut short: an error, not a guess.
    CBinArchive cut;
    cut.OpenMemoryRead(bytes.data(), bytes.size() - 4);
    EXPECT_THROW(loaded->Serialize(cut), CExcptFile);
    loaded->Release();
}

namespace {

CVideoView* g_mainView = nullptr;

void Pump()
{
    PostedMessage message;
    for (int i = 0; i < 1000 && WinMsg_Peek(message, true); ++i) WinMsg_Dispatch(message);
    QCoreApplication::processEvents();
}

// Clock ticks of 10 ms, each dispatched to the window.
void Clock(int ticks)
{
    for (int i = 0; i < ticks; ++i) {
        SysTimer_TestStep(10);
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

struct Rgb {
    int r = -1, g = -1, b = -1;
};

// The mean colour of a box of the screen as ffmpeg grabs it; the grab is kept as a PNG.
Rgb ScreenColour(const std::string& keep, int x, int y, int w, int h)
{
    const std::string folder = std::string(VELMOR_TEST_OUTPUT_DIR) + "/browser-player";
    fs::create_directories(folder);
    const std::string png = folder + "/" + keep + ".png";
    const std::string raw = folder + "/" + keep + ".raw";
    Rgb mean;
    if (!Ffmpeg("-f x11grab -draw_mouse 0 -i " + std::string(std::getenv("DISPLAY")) + " -frames:v 1 '" + png + "'") ||
        !Ffmpeg("-i '" + png + "' -vf crop=" + std::to_string(w) + ":" + std::to_string(h) + ":" + std::to_string(x) +
                ":" + std::to_string(y) + " -f rawvideo -pix_fmt rgb24 '" + raw + "'"))
        return mean;
    std::printf("screen: %s\n", png.c_str());
    const std::vector<uint8_t> bytes = ReadBytes(raw);
    fs::remove(raw);
    if (bytes.size() != size_t(w) * size_t(h) * 3) return mean;
    long sum[3] = {0, 0, 0};
    for (size_t i = 0; i < bytes.size(); ++i) sum[i % 3] += bytes[i];
    const long n = long(w) * h;
    return Rgb{int(sum[0] / n), int(sum[1] / n), int(sum[2] / n)};
}

}  // namespace

// On an X display with a window manager: the media browser beside the main video view. A
// list asks for a red clip; after the start delay it shows; the person clicks the
// Explorer page and Ctrl+Down brings the next clip (blue) at once, Space pauses it,
// Delete closes it, and changing pages closes a preview too.
TEST_F(BrowserPlayerTest, OnAnXDisplayTheExplorersKeysDriveThePreview)
{
    if (!std::getenv("VELMOR_X_CHILD")) {
        // The desktop bus library that the X platform brings keeps a buffer to the end of
        // the process; that one leak report alone is not ours.
        const fs::path suppressions = TestHome() / "lsan-dbus.supp";
        std::ofstream(suppressions) << "leak:libdbus-1.so\n";
        const int result = test::Xvfb_RunChild("BrowserPlayerTest.OnAnXDisplayTheExplorersKeysDriveThePreview",
                                               "1024x600x24",
                                               "LSAN_OPTIONS=suppressions='" + suppressions.string() + "'", true);
        EXPECT_EQ(result, 0) << "the media browser on the X display (see the child's output above)";
        return;
    }
    ASSERT_TRUE(DlgMgr_Init("VelmorPC"));
    ResModule* resources = Res_LoadModule(VELMOR_WENDRA);
    ASSERT_NE(resources, nullptr);
    GIDX_Init(resources);
    DXGraphics_Init();
    auto clip = [&](const std::string& name, const char* colour) {
        EXPECT_TRUE(Ffmpeg("-f lavfi -i color=c=" + std::string(colour) + ":s=160x120:r=25:d=4 -c:v mjpeg -q:v 2 " +
                           "-pix_fmt yuvj420p '" + (dir / name).string() + "'"));
        return CStr((dir / name).c_str());
    };
    TestPlaylist& list = List({{clip("red.avi", "red")}, {Folder("sub"), true}, {clip("blue.avi", "blue")}});
    {
        test::PlainGrobHost host(800, 400);
        CVideoView view(&host.root);
        g_mainView = &view;
        MainVideo_SetHooks(MainVideoHooks{[] { return g_mainView; }, nullptr});
        CMediaBrowserWnd browser(&host.root);
        browser.SetPlacement(CRectV(0, 0, 300, 400));
        view.SetPlacement(CRectV(300, 0, 800, 400));
        view.SetActive(1);
        Win_Show(host.window, true);
        int extents[4];
        test::Xvfb_FrameExtents(std::to_string(WinQt_Widget(host.window)->winId()), [] { Pump(); }, extents);
        ASSERT_GT(extents[2], 0) << "the window manager framed the window";
        WinPoint origin{0, 0};
        ASSERT_TRUE(Win_ClientToScreen(host.window, origin));
        CBrowserPlayer& player = *browser.GetPlayer();
        auto name = [&] {
            CStr text;
            player.GetName(text);
            return text.ToUtf8();
        };
        // The middle of the picture, on the screen.
        auto colour = [&](const std::string& keep) {
            const CRectV area = view.GetRect();
            const int cx = origin.x + (area.left + area.right) / 2, cy = origin.y + (area.top + area.bottom) / 2;
            return ScreenColour(keep, cx - 20, cy - 20, 40, 40);
        };
        auto shows = [&](const std::string& keep, bool red) {
            Rgb c;
            for (int i = 0; i < 20; ++i) {
                Clock(5);
                c = colour(keep);
                if (red ? c.r > 180 && c.b < 80 : c.b > 180 && c.r < 80) break;
            }
            return c;
        };

        // What a list does when a row is selected.
        player.PlayItem(&list, list.Item(0));
        EXPECT_TRUE(browser.IsPreviewPlaying());
        Clock(35);
        EXPECT_EQ(name(), "") << "seven ticks of the browser: still waiting";
        Clock(5);
        EXPECT_EQ(name(), "red.avi");
        EXPECT_EQ(list.marked, std::set<int>{0});
        Rgb c = shows("red", true);
        EXPECT_GT(c.r, 180) << c.g << " " << c.b;
        EXPECT_LT(c.b, 80);
        EXPECT_TRUE(browser.IsPreviewPlaying(list.rows[0].path));

        // The person clicks into the Explorer page and steps on with the keyboard.
        const int px = origin.x + 150, py = origin.y + 250;
        ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py) + " click 1").c_str()), 0);
        Clock(10);
        ASSERT_EQ(std::system("xdotool key ctrl+Down"), 0);
        for (int i = 0; i < 100 && name() != "blue.avi"; ++i) Clock(1);
        EXPECT_EQ(name(), "blue.avi") << "the folder is skipped";
        EXPECT_EQ(list.marked, std::set<int>{2});
        c = shows("blue", false);
        EXPECT_GT(c.b, 180) << c.r << " " << c.g;
        EXPECT_LT(c.r, 80);

        Clock(50);
        EXPECT_EQ(browser.GetTabs().GetTab(0)->flashing, 1) << "the previewed page's tab blinks";
        EXPECT_EQ(browser.GetTabs().GetTab(1)->flashing, 0);

        ASSERT_EQ(std::system("xdotool key space"), 0);
        for (int i = 0; i < 100 && !player.IsPaused(); ++i) Clock(1);
        EXPECT_EQ(player.IsPaused(), 1);
        EXPECT_FALSE(browser.IsPreviewPlaying());
        ASSERT_EQ(std::system("xdotool key space"), 0);
        for (int i = 0; i < 100 && player.IsPaused(); ++i) Clock(1);
        EXPECT_EQ(player.IsPaused(), 0);

        ASSERT_EQ(std::system("xdotool key Delete"), 0);
        for (int i = 0; i < 100 && player.GetSource(); ++i) Clock(1);
        EXPECT_EQ(player.GetSource(), nullptr);
        EXPECT_TRUE(list.marked.empty());
        EXPECT_FALSE(browser.IsPreviewPlaying(list.rows[2].path));
        Clock(10);
        c = colour("closed");
        EXPECT_LT(c.b, 120) << "the picture went with the player";

        // Another page closes what plays, within a pass of the 50-tick divider.
        player.PlayItem(&list, list.Item(2));
        Clock(45);
        EXPECT_EQ(name(), "blue.avi");
        browser.GetTabs().Select(1, false);
        Clock(50);
        EXPECT_EQ(player.GetSource(), nullptr);
        EXPECT_FALSE(browser.IsPreviewPlaying());
        EXPECT_EQ(name(), "");
        for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(browser.GetTabs().GetTab(i)->flashing, 0) << i;

        MainVideo_SetHooks(MainVideoHooks{});
        g_mainView = nullptr;
    }
    DXGraphics_Term();
    GIDX_Kill();
    Res_FreeModule(resources);
    DlgMgr_Kill();
}

}  // namespace velmor
