// The media properties: row texts against ffprobe, date and stat over files sox and ffmpeg
// make; the tempo override, orientation and image length writing into the shared record;
// the pane manager's worker (reload on a changed record, the cached then the sharp
// thumbnail against ffmpeg's scale); and the dialog's tab choice, navigation and settings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ProgramDialogs.h"
#include "TestHome.h"
#include "ToolRun.h"
#include "WaitFor.h"
#include "XvfbChild.h"
#include "analysis/FileSigDb.h"
#include "analysis/MediaFile.h"
#include "analysis/ParseEntry.h"
#include "analysis/SapStore.h"
#include "browser/DirView.h"
#include "browser/propdlg/MediaPropDlg.h"
#include "browser/propdlg/MediaPropPaneMgr.h"
#include "browser/propdlg/MediaPropPanes.h"
#include "engine/display/Display.h"
#include "foundation/AppVersion.h"
#include "foundation/SysInfo.h"
#include "foundation/SysTimer.h"
#include "media/FileTypes.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "media/XBuffer.h"
#include "platform/draw/DrawObjects.h"
#include "platform/resources/ResModule.h"
#include "platform/window/Window.h"
#include "shell/settings/Registry.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobComboBox.h"
#include "toolkit/GrobHost.h"
#include "toolkit/MsgLoop.h"
#include "toolkit/draw/DrawDC.h"

// After the program's headers: Qt's keyword macros would rename their fields.
#include <QImage>

// On an X display Qt's platform plugin opens a D-Bus connection whose buffer libdbus
// keeps until exit; nothing of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

using namespace velmor;
namespace fs = std::filesystem;

namespace {

// Paths of the generated media, one for each property under test. The lengths matter too: loop45
// and long60 lie on either side of the length up to which the audio pane has a file analysed for
// its tempo.
struct Files {
    fs::path folder;
    std::string mono, stereo, six, loop45, long60, video25, video2997, interlaced, pal, tagged, jpeg, small;
};

const Files& TheFiles()
{
    // The static initialiser runs the tools once per process, at the first call, and later tests
    // get the same paths. Tests therefore share the files, and whatever one of them wrote about a
    // file must be kept apart by the store, not by the path.
    static Files files = [] {
        Files f;
        // The folder is emptied first, so a file left by an earlier run cannot stand in for one
        // that the tools failed to make.
        f.folder = TestHome() / "mediaprop";
        fs::remove_all(f.folder);
        fs::create_directories(f.folder);
        auto at = [&](const char* name) { return (f.folder / name).string(); };
        f.mono = at("mono.wav");
        f.stereo = at("stereo.wav");
        f.six = at("six.wav");
        f.loop45 = at("loop45.wav");
        f.long60 = at("long60.wav");
        f.video25 = at("video25.mp4");
        f.video2997 = at("video2997.mp4");
        f.interlaced = at("interlaced.mpg");
        f.pal = at("pal.mp4");
        f.tagged = at("tagged.m4a");
        // Soft (a small picture enlarged): JPEG decoders differ most at sharp colour edges,
        // which would measure the decoders rather than the scaling.
        f.jpeg = at("picture.jpg");
        f.small = at("small.png");
        // The chain stops at the first tool that fails. For pal.mp4 a sample aspect of 16/15 on
        // 720x576 gives a display aspect of 720*16 : 576*15, which is 4:3; the video test computes
        // its expected width from that.
        const bool made =
            RunTool("sox -D -n -r 44100 -c 1 -b 16 '" + f.mono + "' synth 1.5 sine 440 vol 0.3") &&
            RunTool("sox -D -n -r 48000 -c 2 -b 24 '" + f.stereo + "' synth 2 sine 440 vol 0.3") &&
            RunTool("sox -D -n -r 22050 -c 6 -b 16 '" + f.six + "' synth 1 sine 440 vol 0.3") &&
            RunTool("sox -D -n -r 8000 -c 1 -b 16 '" + f.loop45 + "' synth 45 sine 440 vol 0.3") &&
            RunTool("sox -D -n -r 8000 -c 1 -b 16 '" + f.long60 + "' synth 60 sine 440 vol 0.3") &&
            Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -f lavfi -i sine=duration=2 "
                   "-c:v libx264 -pix_fmt yuv420p -c:a aac -shortest '" + f.video25 + "'") &&
            Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=30000/1001:duration=2 -c:v libx264 -pix_fmt yuv420p '" +
                   f.video2997 + "'") &&
            Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -c:v mpeg2video -flags +ildct+ilme "
                   "-top 1 '" + f.interlaced + "'") &&
            Ffmpeg("-f lavfi -i testsrc2=size=720x576:rate=25:duration=1 -vf setsar=16/15 -c:v libx264 "
                   "-pix_fmt yuv420p '" + f.pal + "'") &&
            Ffmpeg("-f lavfi -i sine=duration=1 -c:a aac -metadata album='Blue Album' -metadata artist='Ann Ray' "
                   "-metadata title='First Light' -metadata genre='Ambient' '" + f.tagged + "'") &&
            Ffmpeg("-f lavfi -i testsrc2=size=400x300,scale=1600:1200 -frames:v 1 -q:v 2 '" + f.jpeg + "'") &&
            Ffmpeg("-f lavfi -i testsrc2=size=160x120 -frames:v 1 '" + f.small + "'");
        // An ASSERT cannot be used here because the lambda returns a value. A failure is reported,
        // but the paths still go out, and the tests that use them then fail on their own.
        EXPECT_TRUE(made);
        return f;
    }();
    return files;
}

CFilePathPtr PathOf(const std::string& text) { return CFilePathPtr(CStr(fs::path(text).c_str())); }
std::string Narrow(const CStr& text) { return text.ToUtf8(); }
// As a vector the four sides compare with one EXPECT_EQ, and gtest prints both sets of numbers
// when they differ.
std::vector<int32_t> R(const CRectV& r) { return {r.left, r.top, r.right, r.bottom}; }

// Returns the bare value that ffprobe prints for one entry, without its key or section. The stream
// argument only matters for stream entries; format entries such as the duration or the tags do not
// depend on it.
std::string Probe(const std::string& path, const std::string& entries, const char* stream = "a:0")
{
    // The line end has to go, since the callers compare the value with a row's text or append a
    // unit to it.
    std::string out = ToolOutput("ffprobe -v error -select_streams " + std::string(stream) + " -show_entries " +
                                 entries + " -of default=nw=1:nk=1 '" + path + "'");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// "mm:ss:mmm" in milliseconds.
int64_t Millis(const std::string& text)
{
    int m = 0, s = 0, ms = 0;
    // Text after the third number is ignored, so a length in brackets behind it does no harm. Text
    // of another form gives -1, which is far from any real length. "00:01:500" gives (0 * 60 + 1)
    // * 1000 + 500 = 1500.
    if (std::sscanf(text.c_str(), "%d:%d:%d", &m, &s, &ms) != 3) return -1;
    return (int64_t(m) * 60 + s) * 1000 + ms;
}

// Deleter for counted objects: the smart pointer gives back one reference instead of deleting, so
// a record that others still hold lives on.
struct Unref {
    void operator()(CRefObject* object) const
    {
        if (object) object->Release();
    }
};
using MediaRef = std::unique_ptr<CMediaFile, Unref>;

// Takes over the reference that Lookup hands out. It is the same shared record that the panes use
// for this path, which is why a test can write to it here and see a pane manager react.
MediaRef Record(const std::string& path)
{
    MediaRef media(CMediaFile::Lookup(CStr(fs::path(path).c_str())));
    EXPECT_NE(media, nullptr) << path;
    return media;
}

void PumpAll()
{
    // The loop ends when no message is waiting. The limit of 1000 keeps a handler that posts a new
    // message every time from holding the test for ever.
    PostedMessage message;
    for (int i = 0; i < 1000 && WinMsg_Peek(message, true); ++i) WinMsg_Dispatch(message);
}

// A list of files as a caller's list: neighbours and a player that records.
class ListSource : public CMediaPropSource {
public:
    explicit ListSource(std::vector<std::string> files) : m_files(std::move(files)) {}
    void GetNavState(int32_t& previous, int32_t& next, int32_t& play) override
    {
        // Previous, next and play are reported as possible at every position, even at the ends of
        // the list. There Step simply offers no other file.
        previous = next = 1;
        play = 1;
    }
    void GetPrevFile(CFilePathPtr& out, const CFilePathPtr& current) override { Step(out, current, -1); }
    void GetNextFile(CFilePathPtr& out, const CFilePathPtr& current) override { Step(out, current, 1); }
    void PlayFile(const CFilePathPtr& current) override { played.push_back(Narrow(current.GetText())); }
    std::vector<std::string> played;

private:
    void Step(CFilePathPtr& out, const CFilePathPtr& current, int delta)
    {
        // The position is found from the path on every call, so the list keeps no cursor that
        // could drift from the dialog. The signed type matters: one before index 0 is -1 and fails
        // the test, where an unsigned value would wrap round. At an end, or for a path not in the
        // list, out stays as it was.
        for (size_t i = 0; i < m_files.size(); ++i) {
            if (m_files[i] != Narrow(current.GetText())) continue;
            const long next = long(i) + delta;
            if (next >= 0 && next < long(m_files.size())) out = PathOf(m_files[size_t(next)]);
            return;
        }
    }
    std::vector<std::string> m_files;
};

class MediaPropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The media are made before VELMOR_HOME is changed below.
        files = &TheFiles();
        // A home of its own: the dialog's settings record starts out missing.
        savedHome = std::getenv("VELMOR_HOME");
        std::string home = savedHome + "/mediaprop.XXXXXX";
        // mkdtemp writes the final name over the X characters in place, so it needs the string's
        // own writable buffer.
        ASSERT_NE(mkdtemp(home.data()), nullptr);
        setenv("VELMOR_HOME", home.c_str(), 1);
        setenv("VELMOR_AUDIO", "null", 1);
        // In test mode the tests move the clock on with SysTimer_TestStep, which lets the
        // thumbnail test stop just short of a delay and then pass it.
        SysTimer_SetTestMode(true, 5000000);
        ASSERT_TRUE(SysTimer_Init());
        ASSERT_TRUE(SysInfo_Init());
        MemMgr_Init();
        ASSERT_EQ(FileTypes_Init(), 1);
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Each test gets an empty store named after it. The media paths are shared, so with a
        // common store a tempo, an orientation or a thumbnail saved by one test would turn up in
        // the next.
        store = TestHome() / ("mediapropstore-" + name);
        fs::remove_all(store);
        fs::create_directories(store / "cache");
        ASSERT_TRUE(Sap_Init(CStr(store.c_str()), CStr()));
        ASSERT_TRUE(FileSig_Init(CStr(store.c_str())));
        ASSERT_TRUE(MediaInfoCache_Init());
        ASSERT_TRUE(Reader_Init(CStr((store / "cache").c_str()), CStr((store / "text").c_str())));
        ASSERT_EQ(Registry_Start(GetAppVersion()), 1);
        // An ASSERT inside the helper only leaves the helper. The wrapper makes SetUp stop as
        // well, and gtest then skips the test body.
        ASSERT_NO_FATAL_FAILURE(velmor::test::ProgramDialogs_Start(VELMOR_WENDRA, &module));
    }
    void TearDown() override
    {
        // The dialog goes first, while its windows, its resources and the records it shows still
        // exist, and the messages it left are handled before the window system stops. The record
        // modules follow, with the store they were started on after them.
        MediaPropDlg_Close();
        PumpAll();
        GIDX_Kill();
        DlgMgr_Kill();
        DlgResParser_Kill();
        // gtest calls TearDown even when SetUp failed part of the way, so the module may still be
        // null.
        if (module) Res_FreeModule(module);
        WinSys_Stop();
        ParseRegistry_PurgeExpired(true, 0.0);
        Reader_Kill();
        MediaInfoCache_Kill();
        FileSig_Kill();
        Sap_Kill();
        MemMgr_Kill();
        SysTimer_Kill();
        SysTimer_SetTestMode(false);
        // The next SetUp reads this variable again. Without the reset its home would be created
        // inside this test's home, one level deeper for each test.
        setenv("VELMOR_HOME", savedHome.c_str(), 1);
    }

    // The worker loaded what it was given and the UI thread showed it.
    static void Settle(CMediaPropPaneMgr& mgr, int32_t loads)
    {
        // The number is the manager's running total, not the loads since the last call, so callers
        // count upwards. Waiting for idle as well covers two files set in quick succession: the
        // total may be reached by the first while the second is still to come. A timeout only
        // leaves this function; the calling test goes on.
        ASSERT_TRUE(::test::WaitFor([&] { return mgr.GetLoadCount() >= loads && !mgr.IsBusy(); }));
        mgr.ApplyLoaded();
    }

    // A pane manager under a plain root, as the dialog places it.
    struct Host {
        // The root is declared first because the manager is built on its address; members are
        // destroyed in reverse, so the manager also goes before it. The size of 640 by 600 is
        // where the rectangles in the layout test come from.
        CGrob root{nullptr, false};
        CMediaPropPaneMgr mgr{&root};
        Host() { mgr.SetPlacement(CRectV(0, 0, 640, 600)); }
    };

    const Files* files = nullptr;
    std::string savedHome;
    fs::path store;
    ResModule* module = nullptr;
};

TEST(MediaPropTexts, FileSizesAreDecimalKiloAndMegabytes)
{
    // The unit changes at exactly 1,000,000 bytes. One byte less is still shown in KB, as 999.999,
    // and zero bytes stay in KB too.
    EXPECT_EQ(Narrow(MediaProp_FormatFileSize(999999)), "999.999 KB");
    EXPECT_EQ(Narrow(MediaProp_FormatFileSize(1000000)), "1.000 MB");
    EXPECT_EQ(Narrow(MediaProp_FormatFileSize(0)), "0.000 KB");
}

TEST_F(MediaPropTest, GeneralAndAudioRowsMatchFfprobeDateAndStat)
{
    Host host;
    int32_t loads = 0;
    struct Case {
        std::string path;
        std::string channels;
    };
    // One and two channels have names of their own; other counts, here six, are shown as a plain
    // number.
    const Case cases[] = {
        {files->mono, "1 Channel (Mono)"}, {files->stereo, "2 Channels (Stereo)"}, {files->six, "6 Channels"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        host.mgr.SetFile(PathOf(c.path));
        Settle(host.mgr, ++loads);
        CMediaPropRows& general = host.mgr.GetGeneralPane().GetRows();
        EXPECT_EQ(Narrow(general.GetRowText(0)), Narrow(MediaProp_FormatFileSize(fs::file_size(c.path))));
        // ffprobe gives seconds: 1.5 becomes 1500 ms, against "00:01:500" in the row. The 2 ms of
        // tolerance allow for rounding to whole milliseconds.
        const double probed = std::stod(Probe(c.path, "format=duration", "a:0"));
        EXPECT_NEAR(double(Millis(Narrow(general.GetRowText(1)))), probed * 1000.0, 2.0)
            << Narrow(general.GetRowText(1));
        struct stat st {};
        ASSERT_EQ(stat(c.path.c_str(), &st), 0);
        // The date tool gets the file's modification time as seconds since the epoch and prints it
        // with its line end, which is taken off before comparing.
        std::string date = ToolOutput("date -d @" + std::to_string(st.st_mtime) + " '+%A, %B %d, %Y at %X'");
        date.pop_back();
        EXPECT_EQ(Narrow(general.GetRowText(2)), date);
        EXPECT_EQ(Narrow(general.GetRowText(3)), files->folder.string());

        CMediaPropRows& audio = host.mgr.GetAudioPane().GetRows();
        EXPECT_EQ(Narrow(audio.GetRowText(0)), c.channels);
        // The division drops the remainder instead of rounding. The mono file has 44100 * 16 =
        // 705600 bits per second, which must show as 705 kbps and not as 706.
        EXPECT_EQ(Narrow(audio.GetRowText(1)), std::to_string(std::stoi(Probe(c.path, "stream=bit_rate")) / 1000) + " kbps");
        EXPECT_EQ(Narrow(audio.GetRowText(2)), Probe(c.path, "stream=bits_per_sample") + " Bits");
        char rate[32];
        // Three decimals are always printed: 44100 Hz becomes "44.100Khz" and 22050 Hz becomes
        // "22.050Khz".
        std::snprintf(rate, sizeof rate, "%0.3fKhz", std::stoi(Probe(c.path, "stream=sample_rate")) * 0.001);
        EXPECT_EQ(Narrow(audio.GetRowText(3)), rate);
        EXPECT_EQ(Narrow(audio.GetRowText(5)), "-------") << "no loop tags";
        // An audio file has no picture rows and no orientation.
        for (int32_t row = 0; row < host.mgr.GetVideoPane().GetRows().GetRowCount(); ++row)
            EXPECT_EQ(Narrow(host.mgr.GetVideoPane().GetRows().GetRowText(row)), "") << row;
        EXPECT_FALSE(host.mgr.GetVideoPane().GetOrientation().GetButton(0).IsEnabled());
    }

    // Once a parse measured the file, its length follows in brackets.
    CParseEntry* entry = CParseEntry::GetOrCreate(CStr(fs::path(files->mono).c_str()), true, nullptr);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(::test::WaitFor([&] { return entry->IsComplete(); }));
    // Two files are set without a wait between them, so the worker may load one of them or both.
    // Settle asks for at least one more load and an idle worker; mono was set last and is the one
    // that must show.
    host.mgr.SetFile(PathOf(files->stereo));
    host.mgr.SetFile(PathOf(files->mono));
    Settle(host.mgr, loads + 1);
    const std::string duration = Narrow(host.mgr.GetGeneralPane().GetRows().GetRowText(0 + 1));
    // Only the start of the measured length is compared. The file lasts 1.5 s, so "00:01:5" must
    // match, while the last two digits may differ a little from the header's length.
    EXPECT_NE(duration.find("   (00:01:5"), std::string::npos) << duration;
    // The test's own reference to the parse entry is kept until the row has been read.
    entry->Release();
}

TEST_F(MediaPropTest, VideoRowsAndTagsMatchFfprobe)
{
    Host host;
    int32_t loads = 0;
    // Shows a file and waits for its rows. The counter is captured by reference, so every call
    // waits for one load more than the call before.
    auto show = [&](const std::string& path) {
        host.mgr.SetFile(PathOf(path));
        Settle(host.mgr, ++loads);
        return &host.mgr.GetVideoPane().GetRows();
    };
    CMediaPropRows* rows = show(files->video25);
    EXPECT_EQ(Narrow(rows->GetRowText(0)), "25 frames per second");
    EXPECT_EQ(Narrow(rows->GetRowText(3)), "320 / 240");
    EXPECT_EQ(Narrow(rows->GetRowText(5)), "No");
    EXPECT_EQ(Narrow(host.mgr.GetAudioPane().GetRows().GetRowText(0)), "1 Channel (Mono)") << "ffmpeg's sine is mono";
    EXPECT_TRUE(host.mgr.GetVideoPane().GetOrientation().GetButton(0).IsEnabled());
    EXPECT_FALSE(host.mgr.GetVideoPane().GetImageLength().IsVisible()) << "a moving picture has no length to set";

    rows = show(files->video2997);
    // 30000/1001 is 29.97003, shown with two decimals, whereas the whole rate of 25 above is shown
    // without any.
    EXPECT_EQ(Narrow(rows->GetRowText(0)), "29.97 frames per second");
    for (int32_t row = 0; row < 7; ++row)
        EXPECT_EQ(Narrow(host.mgr.GetAudioPane().GetRows().GetRowText(row)), "") << "no audio stream: " << row;

    rows = show(files->interlaced);
    // This checks the test material, not the program: "tt" is ffprobe's mark for interlaced frames
    // with the top field first. If ffmpeg made a progressive file, this line fails and explains
    // the failure of the next.
    EXPECT_EQ(Probe(files->interlaced, "stream=field_order", "v:0"), "tt");
    EXPECT_EQ(Narrow(rows->GetRowText(5)), "Yes");

    rows = show(files->pal);
    // The record keeps the display aspect; ffprobe tells it with the sample aspect.
    const std::string dar = Probe(files->pal, "stream=display_aspect_ratio", "v:0");
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(dar.c_str(), "%d:%d", &x, &y), 2) << dar;
    // The second size keeps the height and derives the width from the display aspect: 576 * 4 / 3
    // = 768. Clearing the lowest bit makes an odd width even; 768 stays as it is.
    EXPECT_EQ(Narrow(rows->GetRowText(3)), "720 / 576  (PAR " + std::to_string(x) + ":" + std::to_string(y) +
                                               " " + std::to_string((576 * x / y) & ~1) + " / 576");

    rows = show(files->small);
    EXPECT_EQ(Narrow(rows->GetRowText(3)), "160 / 120");
    EXPECT_FALSE(Narrow(rows->GetRowText(2)).empty());
    // A still has no frame rate or scan type to show, so these rows stay empty, although the size
    // row and row 2 are filled.
    for (int32_t row : {0, 1, 4, 5}) EXPECT_EQ(Narrow(rows->GetRowText(row)), "") << "a still: " << row;
    EXPECT_TRUE(host.mgr.GetVideoPane().GetImageLength().IsVisible());

    show(files->tagged);
    CMediaPropRows& tags = host.mgr.GetTagsPane().GetRows();
    EXPECT_EQ(Narrow(tags.GetRowText(0)), Probe(files->tagged, "format_tags=album", "a:0"));
    EXPECT_EQ(Narrow(tags.GetRowText(1)), Probe(files->tagged, "format_tags=artist", "a:0"));
    EXPECT_EQ(Narrow(tags.GetRowText(3)), Probe(files->tagged, "format_tags=title", "a:0"));
    EXPECT_EQ(Narrow(tags.GetRowText(4)), Probe(files->tagged, "format_tags=genre", "a:0"));
    // Probe returns an empty string for a tag that was not written, and two empty strings would
    // compare equal. The literal text proves that the tag is really there.
    EXPECT_EQ(Narrow(tags.GetRowText(0)), "Blue Album");
}

TEST_F(MediaPropTest, ShortAudioWithoutTempoIsAnalysedAndAChangedRecordReloads)
{
    Host host;
    host.mgr.SetFile(PathOf(files->long60));
    // The 60 s file comes first, while the pane holds no entry yet. The 45 s file below then has
    // to make it take one.
    Settle(host.mgr, 1);
    EXPECT_EQ(Narrow(host.mgr.GetAudioPane().GetRows().GetRowText(6)), "-------");
    EXPECT_FALSE(host.mgr.GetAudioPane().GetRows().HoldsParseEntry()) << "60 s is no loop";

    host.mgr.SetFile(PathOf(files->loop45));
    Settle(host.mgr, 2);
    EXPECT_EQ(Narrow(host.mgr.GetAudioPane().GetRows().GetRowText(6)), "-------");
    EXPECT_TRUE(host.mgr.GetAudioPane().GetRows().HoldsParseEntry());
    // Asking by the same path reaches the entry for this file, and IsStarted shows that its
    // analysis is under way or done. The pane has a hold of its own, so this extra reference has
    // to be released separately.
    CParseEntry* entry = CParseEntry::GetOrCreate(CStr(fs::path(files->loop45).c_str()), false, nullptr);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->IsStarted());
    entry->Release();

    // The analysis (or anyone) writes a tempo into the record: the panes follow by themselves.
    MediaRef media = Record(files->loop45);
    // The count is read before the record is written. Read afterwards, it could already include
    // the reload, and Settle would wait for one that does not come.
    const int32_t before = host.mgr.GetLoadCount();
    media->SetDetectedBpm(120.0f, 45.0);
    Settle(host.mgr, before + 1);
    EXPECT_EQ(Narrow(host.mgr.GetAudioPane().GetRows().GetRowText(6)), "120.000");
    EXPECT_EQ(Narrow(host.mgr.GetAudioPane().GetOverride().GetDetectedText()), "120.000");
}

TEST_F(MediaPropTest, TempoOverrideDoublesHalvesAndKeepsItsValuesAcrossARestart)
{
    CGrob root(nullptr, false);
    CMediaPropBpmOverride override(&root);
    MediaRef media = Record(files->mono);
    // No tempo detected: every button does nothing.
    override.SetMedia(media.get());
    override.Apply();
    for (int32_t button : {CMediaPropBpmOverride::kDouble, CMediaPropBpmOverride::kHalve, CMediaPropBpmOverride::kReset,
                           CMediaPropBpmOverride::kHqs}) {
        // OnButtonClick expects the button as a real click leaves it, with the toggle already
        // changed. The other three are plain push buttons and need no state.
        if (button == CMediaPropBpmOverride::kHqs) override.GetButton(button).SetChecked(true);
        override.OnButtonClick(&override.GetButton(button));
    }
    // -1 means that the user has set nothing. The stored values must still be -1 after the four
    // clicks, although GetBpmMode gives a mode for such a record as well.
    EXPECT_EQ(media->GetValues().userBpm, -1.0f);
    EXPECT_EQ(media->GetValues().bpmMode, -1);
    EXPECT_EQ(override.GetButton(CMediaPropBpmOverride::kHqs).IsChecked(), media->GetBpmMode() == 3)
        << "the toggle shows the record's mode again";
    EXPECT_EQ(Narrow(override.GetDetectedText()), "");

    struct Case {
        float detected;
        int32_t button;
        std::string shown;
    };
    // The result is kept between 30 and 300: 180 doubled would be 360 and becomes 300, 50 halved
    // would be 25 and becomes 30. Within the range the plain double or half is shown, and Reset
    // shows the detected tempo.
    const Case cases[] = {{180.0f, CMediaPropBpmOverride::kDouble, "300.000"},
                          {100.0f, CMediaPropBpmOverride::kDouble, "200.000"},
                          {50.0f, CMediaPropBpmOverride::kHalve, "30.000"},
                          {140.0f, CMediaPropBpmOverride::kHalve, "70.000"},
                          {140.0f, CMediaPropBpmOverride::kReset, "140.000"}};
    for (const Case& c : cases) {
        // Each click works from the tempo detected here, not from the result of the case before:
        // 100 doubled gives 200 although 300 was shown last. The second argument matches the
        // length of mono.wav in seconds.
        media->SetDetectedBpm(c.detected, 1.5);
        override.SetMedia(media.get());
        override.OnButtonClick(&override.GetButton(c.button));
        EXPECT_EQ(Narrow(override.GetNewBpmText()), c.shown) << c.detected;
    }
    // The loop ended with a reset. This sets up values that can be told apart after the restart:
    // 50 detected and 30 chosen.
    media->SetDetectedBpm(50.0f, 1.5);
    override.SetMedia(media.get());
    override.OnButtonClick(&override.GetButton(CMediaPropBpmOverride::kHalve));
    CGrobButton& hqs = override.GetButton(CMediaPropBpmOverride::kHqs);
    // On gives mode 3 and off gives mode 2, so switching off stores a choice of its own and does
    // not go back to the unset -1. The last click leaves it on, which is what must survive below.
    hqs.SetChecked(true);
    override.OnButtonClick(&hqs);
    EXPECT_EQ(media->GetBpmMode(), 3);
    hqs.SetChecked(false);
    override.OnButtonClick(&hqs);
    EXPECT_EQ(media->GetBpmMode(), 2);
    hqs.SetChecked(true);
    override.OnButtonClick(&hqs);
    // The control lets go of the record, and then the test does too, before the modules are shut
    // down. What is read afterwards then has to come from the store and not from an object still
    // in memory.
    override.SetMedia(nullptr);
    media.reset();

    // The record modules go down and come back: the values were stored.
    ParseRegistry_PurgeExpired(true, 0.0);
    // Only the reader and the info cache are restarted. The store and the signature database
    // underneath stay open, as in TearDown, where they are closed after these two.
    Reader_Kill();
    MediaInfoCache_Kill();
    ASSERT_TRUE(MediaInfoCache_Init());
    ASSERT_TRUE(Reader_Init(CStr((store / "cache").c_str()), CStr((store / "text").c_str())));
    media = Record(files->mono);
    EXPECT_FLOAT_EQ(media->GetValues().userBpm, 30.0f);
    EXPECT_EQ(media->GetBpmMode(), 3);
    // A new control has no memory of the clicks above, so whatever it shows was read from the
    // record.
    CMediaPropBpmOverride again(&root);
    again.SetMedia(media.get());
    again.Apply();
    EXPECT_EQ(Narrow(again.GetDetectedText()), "50.000");
    EXPECT_EQ(Narrow(again.GetNewBpmText()), "30.000");
    EXPECT_TRUE(again.GetButton(CMediaPropBpmOverride::kHqs).IsChecked());
    again.SetMedia(nullptr);
}

TEST_F(MediaPropTest, ImageLengthAndOrientationWriteTheRecord)
{
    CGrob root(nullptr, false);
    CMediaPropImageLength length(&root);
    MediaRef still = Record(files->small);
    struct Case {
        double seconds;
        std::string selected;
    };
    // A length beyond the list is not moved to the nearest end: 700 s shows 15 seconds and not the
    // longest choice of 10 minutes. Fractions are dropped, 4.5 to 4, but half a second still shows
    // the shortest choice.
    const Case cases[] = {{4.5, "4  Seconds"}, {11.0, "15 Seconds"}, {700.0, "15 Seconds"}, {60.0, "1  Minute"},
                          {600.0, "10 Minutes"}, {0.5, "1  Second"}};
    for (const Case& c : cases) {
        still->SetStoredDuration(c.seconds);
        length.SetMedia(still.get());
        length.Apply();
        EXPECT_EQ(Narrow(length.GetList().GetSelectedText()), c.selected) << c.seconds;
    }
    length.GetList().SetCurSel(12);
    // The selection was set from code, so the test reports the change itself. Entry 12 of the list
    // stands for 30 seconds.
    length.OnComboChange(&length.GetList());
    EXPECT_DOUBLE_EQ(still->GetEffectiveDuration(), 30.0);
    length.Choose(99);
    EXPECT_DOUBLE_EQ(still->GetEffectiveDuration(), 600.0) << "clamped to the last choice";
    // The control was declared before the record's pointer and so outlives it. Clearing it here
    // keeps it from holding a record that the test has already given back.
    length.SetMedia(nullptr);

    CMediaPropOrientation orientation(&root);
    MediaRef audio = Record(files->mono);
    orientation.SetMedia(audio.get());
    orientation.Apply();
    for (int32_t i = 0; i < 4; ++i) EXPECT_FALSE(orientation.GetButton(i).IsEnabled()) << i;
    orientation.SetMedia(still.get());
    orientation.Apply();
    // The record has no orientation written yet, and button 0, the unturned picture, is the one
    // pressed.
    EXPECT_TRUE(orientation.GetButton(0).IsChecked());
    CGrobButton& quarter = orientation.GetButton(1);
    // The four buttons act as one group whose truth is the record: a click writes the button's
    // index, and the pressed states are then taken from the record again.
    quarter.SetChecked(true);
    orientation.OnButtonClick(&quarter);
    EXPECT_EQ(still->GetOrientation(), 1);
    // A click on the pressed button lets it up; it is pressed again from the record.
    quarter.SetChecked(false);
    orientation.OnButtonClick(&quarter);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(orientation.GetButton(i).IsChecked(), i == 1) << i;
    EXPECT_EQ(still->GetOrientation(), 1);
    orientation.SetMedia(nullptr);
}

TEST_F(MediaPropTest, LayoutPerTabAndTheAudioPaneGrowsByTheOverride)
{
    Host host;
    CMediaPropAudioPane& audio = host.mgr.GetAudioPane();
    EXPECT_FALSE(audio.IsOverrideShown()) << "All Info hides the override";
    const int32_t without = audio.GetPreferredHeight();
    host.mgr.SetTab(CMediaPropPaneMgr::kTabAudio);
    EXPECT_TRUE(audio.IsOverrideShown());
    // 146 is the height of the override section, which the pane only asks for while that section
    // is shown.
    EXPECT_EQ(audio.GetPreferredHeight() - without, 146);
    // A single tab gets the whole 640 by 600 area less a margin of 4 on each side; the other panes
    // are hidden, not shrunk.
    EXPECT_EQ(R(audio.GetRect()), R(CRectV(4, 4, 636, 596)));
    EXPECT_FALSE(host.mgr.GetGeneralPane().IsVisible());
    EXPECT_FALSE(host.mgr.GetVideoPane().IsVisible());
    host.mgr.SetTab(CMediaPropPaneMgr::kTabAll);
    // General on top, Audio and Tags side by side to the larger bottom, Video below.
    EXPECT_EQ(R(host.mgr.GetGeneralPane().GetRect()), R(CRectV(4, 4, 636, 66)));
    // The gaps between panes are 8 wide. Of the 632 inside the margins one gap is taken off and
    // the rest halved, (632 - 8) / 2 = 312, so the columns run from 4 to 316 and from 324 to 636.
    // Video takes the height that is left, down to 596.
    EXPECT_EQ(R(audio.GetRect()), R(CRectV(4, 74, 316, 226)));
    EXPECT_EQ(R(host.mgr.GetTagsPane().GetRect()), R(CRectV(324, 74, 636, 226)));
    EXPECT_EQ(R(host.mgr.GetVideoPane().GetRect()), R(CRectV(4, 234, 636, 596)));
}

TEST_F(MediaPropTest, AJpegShowsItsCachedThumbnailThenTheSharpPictureLikeFfmpegsScale)
{
    for (int32_t orientation : {0, 1}) {
        SCOPED_TRACE(orientation);
        MediaRef media = Record(files->jpeg);
        // The orientation is written before the file is set, so the first load already sees it.
        // The new Host in each round starts with a pane that has no picture from the round before.
        media->SetOrientation(orientation);
        Host host;
        host.mgr.SetFile(PathOf(files->jpeg));
        Settle(host.mgr, 1);
        CMediaPropVideoPane& pane = host.mgr.GetVideoPane();
        ASSERT_TRUE(::test::WaitFor([&] {
            // GetPicture hands out a reference, so every successful poll has to release it, or one
            // would leak on each try. The picture arrives after the rows, which is why Settle
            // alone is not enough.
            CVideoBuffer* picture = pane.GetPicture();
            const bool got = picture != nullptr;
            if (picture) picture->Release();
            return got;
        }));
        CVideoBuffer* cached = pane.GetPicture();
        EXPECT_LE(std::max(cached->GetWidth(), cached->GetHeight()), 300) << "the stored thumbnail first";
        cached->Release();
        // The sharp picture waits for 0.75 s of the clock.
        SysTimer_TestStep(700);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        CVideoBuffer* still = pane.GetPicture();
        EXPECT_LE(still->GetWidth(), 300);
        still->Release();
        SysTimer_TestStep(100);
        // The 1600x1200 picture is scaled to 1024x768. Orientation 1 is a quarter turn clockwise,
        // the same as ffmpeg's transpose=1, so width and height change places.
        const int32_t wide = orientation == 1 ? 768 : 1024;
        ASSERT_TRUE(::test::WaitFor([&] {
            CVideoBuffer* picture = pane.GetPicture();
            const bool sharp = picture && picture->GetWidth() == wide;
            if (picture) picture->Release();
            return sharp;
        }));
        CVideoBuffer* sharp = pane.GetPicture();
        ASSERT_EQ(sharp->GetHeight(), orientation == 1 ? 1024 : 768);
        ASSERT_TRUE(sharp->IsRGB32());
        const std::string filter = orientation == 1 ? "scale=1024:768,transpose=1" : "scale=1024:768";
        const std::string raw =
            ToolOutput("ffmpeg -v error -nostdin -i '" + files->jpeg + "' -vf " + filter + " -f rawvideo -pix_fmt bgra -");
        // Both orientations have the same number of bytes. The check has to stop the test, because
        // the loops below would read past the end of a short output.
        ASSERT_EQ(raw.size(), size_t(1024 * 768 * 4));
        const VideoPlane* plane = sharp->GetPlaneInfo(0);
        double error = 0.0;
        for (int32_t y = 0; y < sharp->GetHeight(); ++y) {
            // Our rows are a pitch apart, which may be more than the width times 4; ffmpeg's raw
            // rows follow each other without padding. The two offsets therefore have to be
            // computed separately.
            const uint8_t* ours = plane->data + size_t(y) * size_t(plane->pitch);
            const auto* theirs = reinterpret_cast<const uint8_t*>(raw.data()) + size_t(y) * size_t(wide) * 4;
            for (int32_t x = 0; x < wide * 4; ++x) {
                // Byte 3 of a pixel is alpha and says nothing about the scaling. That leaves three
                // values per pixel, hence the 3.0 in the mean below.
                if (x % 4 == 3) continue;
                const double d = double(ours[x]) - double(theirs[x]);
                error += d * d;
            }
        }
        const double mse = error / (double(wide) * sharp->GetHeight() * 3.0);
        // Identical pictures would divide by zero, so they are given 99. The limit of 35 dB allows
        // a mean squared error of about 20.6, roughly 4.5 levels out of 255 per channel.
        const double psnr = mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
        EXPECT_GE(psnr, 35.0);
        sharp->Release();
    }
}

TEST_F(MediaPropTest, AnotherFileStopsTheThumbnailAndAVanishedFileEmptiesTheRows)
{
    ToolDir dir;
    const std::string slow = (dir / "slow.mp4").string();
    // Black throughout: the frame search never finds a bright frame and reads to the end.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i color=black:size=1280x720:rate=25:duration=20 -c:v libx264 -preset ultrafast "
                       "-g 1000 -pix_fmt yuv420p '" + slow + "'"));
    Host host;
    host.mgr.SetFile(PathOf(slow));
    Settle(host.mgr, 1);
    // The file is changed while the worker may still be searching the 500 black frames of the
    // first one for its thumbnail.
    host.mgr.SetFile(PathOf(files->stereo));
    Settle(host.mgr, 2);
    EXPECT_EQ(Narrow(host.mgr.GetAudioPane().GetRows().GetRowText(0)), "2 Channels (Stereo)");
    ASSERT_TRUE(::test::WaitFor([&] {
        // The worker changes this state too, so it is read under the pane's lock. The lock lives
        // only for one poll; held across the whole wait, it would keep the worker from ever making
        // the change.
        CCritLock lock(host.mgr.GetVideoPane().GetLock());
        return host.mgr.GetVideoPane().m_thumbState == CMediaPropVideoPane::kThumbNone;
    }));
    CVideoBuffer* picture = host.mgr.GetVideoPane().GetPicture();
    EXPECT_EQ(picture, nullptr) << "nothing of the abandoned video";
    if (picture) picture->Release();
    // The search gave up, so no thumbnail of the video was stored.
    MediaRef video = Record(slow);
    CXBuffer* stored = Sap_ReadRecord(kSapThumbnail, video->GetSignature());
    EXPECT_EQ(stored, nullptr);
    if (stored) stored->Release();

    // A file that went away shows no facts at all, not those of the file before.
    const std::string gone = (dir / "gone.wav").string();
    // The file is shown once while it exists, so that its facts are known before it is removed.
    // Only then does an empty result prove that old facts are not reused.
    fs::copy_file(files->mono, gone);
    host.mgr.SetFile(PathOf(gone));
    Settle(host.mgr, 3);
    EXPECT_EQ(Narrow(host.mgr.GetAudioPane().GetRows().GetRowText(0)), "1 Channel (Mono)");
    fs::remove(gone);
    // The picture is set in between without waiting, so the path changes before the removed file
    // is asked for again, and its rows are there to be wrongly left behind if the last load does
    // not clear them.
    host.mgr.SetFile(PathOf(files->jpeg));
    host.mgr.SetFile(PathOf(gone));
    Settle(host.mgr, 4);
    for (CMediaPropRows* rows : std::initializer_list<CMediaPropRows*>{
             &host.mgr.GetGeneralPane().GetRows(), &host.mgr.GetAudioPane().GetRows(),
             &host.mgr.GetVideoPane().GetRows(), &host.mgr.GetTagsPane().GetRows()}) {
        for (int32_t row = 0; row < rows->GetRowCount(); ++row) EXPECT_EQ(Narrow(rows->GetRowText(row)), "") << row;
    }
    // Declared after the host, the lock is released before the pane it belongs to is destroyed.
    CCritLock lock(host.mgr.GetVideoPane().GetLock());
    EXPECT_EQ(host.mgr.GetVideoPane().m_thumbState, CMediaPropVideoPane::kThumbNone) << "No Thumbnail Available";
}

TEST_F(MediaPropTest, TheTabFollowsTheKindOnlyBetweenAudioAndVideo)
{
    struct Case {
        int32_t tab;
        int32_t kind;
        int32_t expected;
    };
    const Case cases[] = {
        {0, 0, 0}, {0, 1, 0}, {3, 0, 3}, {3, 2, 3},    // All Info and Tags stay
        {1, 1, 2}, {1, 2, 2}, {2, 0, 1},               // a picture goes to Video, audio to Audio
        {1, 0, 1}, {2, 1, 2},                          // already there
        {1, -1, 1}, {2, -1, 2}, {1, 4, 1}, {2, 4, 2},  // unknown kinds leave it
    };
    // The paths take turns through both calls of every case, so each call brings another file than
    // the one shown. The second call always gets small.png, even where the kind sends the dialog
    // to Audio, which shows that the kind passed in decides and not the file.
    const std::string paths[2] = {files->mono, files->small};
    int n = 0;
    for (const Case& c : cases) {
        // The kind -1 leaves the tab alone, and the click below puts the same dialog on the case's
        // starting tab.
        ASSERT_EQ(MediaPropDlg_Show(nullptr, PathOf(paths[n++ % 2]), 1, -1), 1);
        CMediaPropDlg* dialog = MediaPropDlg_Get();
        ASSERT_NE(dialog, nullptr);
        dialog->GetTabBar().OnTabClicked(&dialog->GetTabBar().GetTab(c.tab));
        ASSERT_EQ(dialog->GetTab(), c.tab);
        MediaPropDlg_Show(nullptr, PathOf(paths[n++ % 2]), 0, c.kind);
        // The dialog and its tab bar each have a notion of the current tab; both are checked,
        // since a switch made from code has to reach the bar as well.
        EXPECT_EQ(dialog->GetTab(), c.expected) << c.tab << " " << c.kind;
        EXPECT_EQ(dialog->GetTabBar().GetSelected(), c.expected);
    }
}

TEST_F(MediaPropTest, TheDialogWalksItsSourceAndLetsGoOfIt)
{
    // A hover without a dialog creates none.
    EXPECT_EQ(MediaPropDlg_Show(nullptr, PathOf(files->mono), 0, 0), 1);
    EXPECT_EQ(MediaPropDlg_Get(), nullptr);

    auto source = std::make_unique<ListSource>(std::vector<std::string>{files->mono, files->stereo, files->six});
    MediaPropDlg_Show(source.get(), PathOf(files->mono), 1, -1);
    CMediaPropDlg* dialog = MediaPropDlg_Get();
    ASSERT_NE(dialog, nullptr);
    CMediaPropPaneMgr& mgr = dialog->GetPaneMgr();
    Settle(mgr, 1);
    EXPECT_EQ(Narrow(dialog->GetTitle()), "mono.wav Properties");
    // The bar's buttons lie inside it: the four on the left, Close at the right edge.
    CMediaPropNavBar& bar = dialog->GetNavBar();
    const CRectV barRect = bar.GetRect();
    for (CGrobButton* button : {&bar.GetPrev(), &bar.GetNext(), &bar.GetPlay(), &bar.GetAutoPopup(), &bar.GetClose()}) {
        CRectV inside;
        // The common part of two rectangles equals the button's own only when the button lies
        // wholly inside the bar.
        ASSERT_TRUE(inside.IntersectionOf(button->GetRect(), barRect));
        EXPECT_EQ(R(inside), R(button->GetRect()));
    }
    EXPECT_LT(bar.GetAutoPopup().GetRect().right, bar.GetClose().GetRect().left);
    EXPECT_GT(bar.GetClose().GetRect().right, barRect.right - 10);
    EXPECT_TRUE(dialog->GetNavBar().GetNext().IsEnabled());
    EXPECT_TRUE(dialog->GetNavBar().GetPlay().IsEnabled());

    // The same path again reloads nothing.
    dialog->SetFile(PathOf(files->mono));
    // There is no event to wait for when nothing should happen. The pause gives the worker real
    // time to start an unwanted load before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(mgr.GetLoadCount(), 1);

    dialog->OnNavButton(CMediaPropNavBar::kNext, 0);
    Settle(mgr, 2);
    EXPECT_EQ(Narrow(dialog->GetShownPath().GetText()), files->stereo);
    EXPECT_EQ(Narrow(mgr.GetAudioPane().GetRows().GetRowText(0)), "2 Channels (Stereo)");
    dialog->OnNavButton(CMediaPropNavBar::kNext, 0);
    // The source leaves its output untouched at the end of the list, and the dialog takes that as
    // no move. Going back from six.wav then gives stereo.wav, so the extra click has not been
    // counted anywhere.
    dialog->OnNavButton(CMediaPropNavBar::kNext, 0);
    EXPECT_EQ(Narrow(dialog->GetShownPath().GetText()), files->six) << "the end of the list keeps the file";
    dialog->OnNavButton(CMediaPropNavBar::kPrev, 0);
    EXPECT_EQ(Narrow(dialog->GetShownPath().GetText()), files->stereo);
    dialog->OnNavButton(CMediaPropNavBar::kPlay, 0);
    EXPECT_EQ(source->played, std::vector<std::string>{files->stereo});

    // A hover moves the open dialog to the file, not the window.
    WinRect before{}, after{};
    ASSERT_TRUE(dialog->GetWindowRect(before));
    // A third argument of 0 only updates a dialog that is already open. The position must stay
    // put, or the window would jump about while the mouse moves over a list.
    MediaPropDlg_Show(source.get(), PathOf(files->mono), 0, 4);
    ASSERT_TRUE(dialog->GetWindowRect(after));
    EXPECT_EQ(Narrow(dialog->GetShownPath().GetText()), files->mono);
    EXPECT_EQ(std::vector<int32_t>({before.left, before.top, before.right, before.bottom}),
              std::vector<int32_t>({after.left, after.top, after.right, after.bottom}));

    // The list goes away: its buttons go off and clicks do nothing.
    source.reset();
    EXPECT_EQ(dialog->GetSource(), nullptr);
    EXPECT_FALSE(dialog->GetNavBar().GetPrev().IsEnabled());
    EXPECT_FALSE(dialog->GetNavBar().GetNext().IsEnabled());
    EXPECT_FALSE(dialog->GetNavBar().GetPlay().IsEnabled());
    dialog->OnNavButton(CMediaPropNavBar::kNext, 0);
    dialog->OnNavButton(CMediaPropNavBar::kPlay, 0);
    EXPECT_EQ(Narrow(dialog->GetShownPath().GetText()), files->mono);

    // The dialog is destroyed here; the pointer and the references taken from it must not be used
    // after this line.
    dialog->OnNavButton(CMediaPropNavBar::kClose, 0);
    EXPECT_EQ(MediaPropDlg_Get(), nullptr);
}

TEST_F(MediaPropTest, ReopeningRestoresRectangleTabAndAutoPopupOnAVisibleDisplay)
{
    MediaPropDlg_Show(nullptr, PathOf(files->mono), 1, -1);
    CMediaPropDlg* dialog = MediaPropDlg_Get();
    ASSERT_NE(dialog, nullptr);
    const WinRect primary = Display_GetPrimaryRect();
    const WinRect placed{primary.left + 40, primary.top + 30, primary.left + 540, primary.top + 430};
    ASSERT_TRUE(Win_SetWindowRect(dialog->GetWindow(), placed));
    dialog->GetTabBar().OnTabClicked(&dialog->GetTabBar().GetTab(CMediaPropPaneMgr::kTabTags));
    dialog->GetNavBar().GetAutoPopup().SetChecked(true);
    // The check was set from code, so the click is passed on by hand to carry the new state from
    // the button into the setting.
    dialog->GetNavBar().OnButtonClick(&dialog->GetNavBar().GetAutoPopup());
    EXPECT_EQ(MediaPropDlg_GetAutoPopup(), 1);
    WinRect saved{};
    // The rectangle is read back from the window instead of reusing the one asked for, so the
    // comparison uses what the window really had when it was closed.
    ASSERT_TRUE(dialog->GetWindowRect(saved));
    MediaPropDlg_Close();
    ASSERT_EQ(MediaPropDlg_Get(), nullptr);
    // Cleared while no dialog is open, so the 1 seen after reopening can only have come from the
    // stored settings.
    MediaPropDlg_SetAutoPopup(0);

    MediaPropDlg_Show(nullptr, PathOf(files->mono), 1, -1);
    dialog = MediaPropDlg_Get();
    ASSERT_NE(dialog, nullptr);
    WinRect restored{};
    ASSERT_TRUE(dialog->GetWindowRect(restored));
    EXPECT_EQ(std::vector<int32_t>({saved.left, saved.top, saved.right, saved.bottom}),
              std::vector<int32_t>({restored.left, restored.top, restored.right, restored.bottom}));
    EXPECT_EQ(dialog->GetTab(), CMediaPropPaneMgr::kTabTags);
    EXPECT_EQ(dialog->GetTabBar().GetSelected(), CMediaPropPaneMgr::kTabTags);
    EXPECT_EQ(MediaPropDlg_GetAutoPopup(), 1);
    EXPECT_TRUE(dialog->GetNavBar().GetAutoPopup().IsChecked());

    // Stored on a display that has gone: it comes back where it can be seen.
    const WinRect away{primary.right + 5000, primary.bottom + 5000, primary.right + 5400, primary.bottom + 5300};
    ASSERT_TRUE(Win_SetWindowRect(dialog->GetWindow(), away));
    MediaPropDlg_Close();
    MediaPropDlg_Show(nullptr, PathOf(files->mono), 1, -1);
    dialog = MediaPropDlg_Get();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->GetWindowRect(restored));
    EXPECT_GE(restored.left, primary.left);
    EXPECT_GE(restored.top, primary.top);
    EXPECT_LE(restored.right, primary.right);
    EXPECT_LE(restored.bottom, primary.bottom);
}

// Run in a child process of the test binary, on the X display the parent started.
void ShowOnXAndCompare(const Files& f)
{
    MediaPropDlg_Show(nullptr, PathOf(f.video25), 1, -1);
    CMediaPropDlg* dialog = MediaPropDlg_Get();
    ASSERT_NE(dialog, nullptr);
    CMediaPropPaneMgr& mgr = dialog->GetPaneMgr();
    ASSERT_TRUE(::test::WaitFor([&] { return mgr.GetLoadCount() >= 1 && !mgr.IsBusy(); }));
    // The rows are loaded before the picture is there. After the release the pointer is only
    // compared with null and not followed.
    ASSERT_TRUE(::test::WaitFor([&] {
        CVideoBuffer* picture = mgr.GetVideoPane().GetPicture();
        if (picture) picture->Release();
        return picture != nullptr;
    }));
    // The test clock does not run by itself, so it is stepped by 600 ms in all, while the sleeps
    // give the worker threads and the X server real time.
    for (int i = 0; i < 60; ++i) {
        SysTimer_TestStep(10);
        PumpAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    CGrob& root = dialog->GetRoot();
    root.InvalidateAll();
    root.PaintWindow();
    // Here only messages are handled and the clock stands still, so nothing driven by time can
    // change the dialog between the back buffer and the grab.
    for (int i = 0; i < 30; ++i) {
        PumpAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const WindowId window = dialog->GetWindow();
    WinRect client{};
    ASSERT_TRUE(Win_GetClientRect(window, client));
    // x11grab counts from the corner of the screen, so the client area's own corner has to be
    // turned into screen coordinates. Taking the client area leaves the window frame out of the
    // comparison.
    WinPoint origin{0, 0};
    ASSERT_TRUE(Win_ClientToScreen(window, origin));
    const std::string folder = std::string(VELMOR_TEST_OUTPUT_DIR);
    fs::create_directories(folder);
    const std::string buffer = (TestHome() / "media-properties-back-buffer.png").string();
    const std::string grab = (TestHome() / "media-properties-x11grab.png").string();
    const DrawBitmap* painted = root.GetHost()->composite->GetSelectedBitmap();
    ASSERT_TRUE(DrawBitmap_SavePng(painted, buffer));
    const int32_t width = client.right - client.left, height = client.bottom - client.top;
    ASSERT_TRUE(Ffmpeg("-f x11grab -draw_mouse 0 -video_size " + std::to_string(width) + "x" + std::to_string(height) +
                       " -i " + std::getenv("DISPLAY") + "+" + std::to_string(origin.x) + "," +
                       std::to_string(origin.y) + " -frames:v 1 " + grab));
    const QImage shown(QString::fromStdString(grab));
    // Both sizes must agree before the loop, since it reads the back buffer at the grab's
    // coordinates.
    ASSERT_EQ(shown.width(), DrawBitmap_GetSize(painted).x);
    ASSERT_EQ(shown.height(), DrawBitmap_GetSize(painted).y);
    // There is no tolerance: one differing pixel fails the test. The mask leaves out the top byte,
    // because a screen grab has no meaningful alpha.
    int64_t differing = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if ((DrawBitmap_GetPixel(painted, x, y) & 0xFFFFFF) != (shown.pixel(x, y) & 0xFFFFFF)) ++differing;
    EXPECT_EQ(differing, 0) << grab;
    // Kept for a person to look at.
    const fs::path kept = fs::path(folder) / "media-properties-x11grab.png";
    // The picture is copied under a name of its own and then renamed in the same folder, so a
    // reader sees the old file or the complete new one. The process id keeps two runs from writing
    // the same partial file. A direct rename from the test home could fail if that lies on another
    // file system.
    fs::copy_file(grab, kept.string() + "." + std::to_string(getpid()) + ".part", fs::copy_options::overwrite_existing);
    fs::rename(kept.string() + "." + std::to_string(getpid()) + ".part", kept);
    std::printf("media properties on X: %s\n", kept.c_str());
    MediaPropDlg_Close();
}

TEST_F(MediaPropTest, OnARealXDisplayTheDialogShowsItsBackBuffer)
{
    // The same test plays both parts. The parent starts the X display and runs this test again by
    // name in a child, which takes this branch; the name passed below must follow if the test is
    // renamed.
    if (std::getenv("VELMOR_X_CHILD")) {
        ShowOnXAndCompare(*files);
        return;
    }
    const int result = velmor::test::Xvfb_RunChild("MediaPropTest.OnARealXDisplayTheDialogShowsItsBackBuffer");
    EXPECT_EQ(result, 0) << "the dialog on the X display (see the child's output above)";
}

}  // namespace

// A directory view as the dialog's source: the open dialog follows the view's selection,
// and with auto popup the row under the mouse; it steps through the view's files.
TEST_F(MediaPropTest, ADirectoryViewLeadsTheDialogBySelectionAndHover)
{
    CGrob root(nullptr, false);
    root.SetPlacement(CRectV(0, 0, 600, 400));
    CDirViewListener owner;
    CDirViewOptions options;
    options.audioOrVideo = 1;
    options.keepSort = 1;
    CDirView view(&root, &owner, options, nullptr);
    CGrowArray<CFilePathPtr> paths;
    for (const std::string& path : {files->mono, files->video25, files->stereo}) paths.Add(PathOf(path));
    view.AddPaths(paths);
    // No worker thread serves this view, so the test does the ticks itself until the view has
    // taken in all paths. The rows can only be looked up after that, and the limit keeps a view
    // that stays busy from hanging the test.
    for (int i = 0; i < 1000 && view.IsBusy(); ++i) {
        ThreadTickCtx ctx;
        ctx.now = SysTimer_GetSeconds();
        view.TickWorker(ctx);
    }
    CListItem* mono = view.FindRow(PathOf(files->mono));
    CListItem* video = view.FindRow(PathOf(files->video25));
    ASSERT_NE(mono, nullptr);
    ASSERT_NE(video, nullptr);

    view.SelectItemEx(mono, true, false, false);
    EXPECT_EQ(MediaPropDlg_Get(), nullptr) << "a selection opens no dialog";
    MediaPropDlg_Show(nullptr, PathOf(files->stereo), 1, -1);
    CMediaPropDlg* dialog = MediaPropDlg_Get();
    ASSERT_NE(dialog, nullptr);
    view.SelectItemEx(video, true, false, false);
    // The dialog was opened without a source. Selecting a row makes the view its source as well as
    // changing the file.
    EXPECT_EQ(dialog->GetSource(), &view);
    EXPECT_EQ(dialog->GetShownPath().GetText().ToUtf8(), files->video25);

    // The change goes from no row under the mouse to the row of mono.wav, while video25.mp4 stays
    // selected, so the two ways of leading the dialog can be told apart.
    CListItem* hot = nullptr;
    CListItem* under = mono;
    MediaPropDlg_SetAutoPopup(0);
    view.OnHotItemChange(&view, &hot, &under);
    EXPECT_EQ(dialog->GetShownPath().GetText().ToUtf8(), files->video25) << "no auto popup: the hover changes nothing";
    MediaPropDlg_SetAutoPopup(1);
    view.OnHotItemChange(&view, &hot, &under);
    EXPECT_EQ(dialog->GetShownPath().GetText().ToUtf8(), files->mono);
    // The setting belongs to the program and not to one dialog, so it is switched off again.
    MediaPropDlg_SetAutoPopup(0);

    CFilePathPtr next;
    view.GetNextFile(next, PathOf(files->stereo));
    EXPECT_EQ(next.GetText().ToUtf8(), files->mono) << "the view's files in display order, wrapping";
    // Unlike the list source above, the view goes round at the ends: mono.wav comes first and
    // stereo.wav last. The dialog is still open when the view is destroyed at the end of the test,
    // so it relies on the source clearing itself from the dialog.
    view.GetPrevFile(next, PathOf(files->mono));
    EXPECT_EQ(next.GetText().ToUtf8(), files->stereo);
}
