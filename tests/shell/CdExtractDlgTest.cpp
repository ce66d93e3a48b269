// Audio CD extraction from cue/bin images made by the test (sox writes the raw 16-bit
// stereo audio), each image a drive as the enumeration opens devices: the table of
// contents and its rules, the reads, the WAV against sox and ffprobe, read errors, a
// refused write and a changed disc.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>

#include "ShellDialogFixture.h"
#include "ToolRun.h"
#include "media/FileTypes.h"
#include "platform/window/DeviceNotice.h"
#include "platform/window/WinControls.h"
#include "platform/window/WinMessages.h"
#include "platform/window/devices/DeviceNotices.h"
#include "shell/appstart/CdExtractDlg.h"
#include "toolkit/WndText.h"

namespace velmor {
namespace {

class CdExtractDlg : public test::ShellDialogs {
protected:
    void SetUp() override
    {
        ShellDialogs::SetUp();
        ASSERT_EQ(FileTypes_Init(), 1);
    }
    // The save dialog's filter line of WAV for an audio-only job.
    static int WavFilter()
    {
        CStr filter;
        const int32_t lines = FileTypes_BuildExportFilter(filter, true, 0, false);
        for (int32_t i = 0; i < lines; ++i)
            if (FileTypes_GetExtension(FileTypes_BuildExportFilterList(i, true, 0, false)).ToUtf8() == "wav") return i + 1;
        return 0;
    }
    // sectors of a sine as raw CD audio, written by sox.
    bool Raw(const std::string& name, int32_t sectors)
    {
        return RunTool("sox -q -r 44100 -c 2 -n -b 16 -e signed-integer -L -t raw " + dir.Quoted(name) + " synth " +
                       std::to_string(sectors * 588) + "s sine 440 sine 660 gain -3");
    }
    static std::string Msf(int32_t sector)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", sector / 75 / 60, sector / 75 % 60, sector % 75);
        return text;
    }
    std::string Cue(const std::string& name, const std::string& bin, const std::vector<std::pair<const char*, int32_t>>& tracks)
    {
        std::ofstream cue(dir / name);
        cue << "FILE \"" << bin << "\" BINARY\n";
        for (size_t i = 0; i < tracks.size(); ++i) {
            char number[4];
            std::snprintf(number, sizeof number, "%02d", int(i + 1));
            cue << "  TRACK " << number << " " << tracks[i].first << "\n    INDEX 01 " << Msf(tracks[i].second) << "\n";
        }
        return (dir / name).string();
    }
    std::string Row(const CCdExtractDlg& dlg, int32_t row, int32_t column)
    {
        char16_t text[64] = {};
        WinListItem item;
        item.item = row;
        item.subItem = column;
        item.buffer = text;
        item.bufferSize = 64;
        Win_SendMessage(Win_GetDlgItem(dlg.GetWindow(), kCdTrackListId), kLvmGetItemText, uintptr_t(row),
                        reinterpret_cast<intptr_t>(&item));
        return CStr(text).ToUtf8();
    }
    static intptr_t Rows(const CCdExtractDlg& dlg)
    {
        return Win_SendMessage(Win_GetDlgItem(dlg.GetWindow(), kCdTrackListId), kLvmGetItemCount, 0, 0);
    }

    ToolDir dir;
};

// Sheets the CD layer's reader mis-reads or loses memory on (a file without tracks, a track
// named twice, a NUL, a line it reads in pieces) are refused; a disc image's sheet opens.
TEST_F(CdExtractDlg, CueSheetsThatAreNoDiscImageAreRefused)
{
    ASSERT_TRUE(Raw("disc.bin", 40));
    const std::string file = "FILE \"disc.bin\" BINARY\n";
    const std::string track1 = "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    const std::string track2 = "  TRACK 02 AUDIO\n    INDEX 01 00:00:20\n";
    const struct {
        const char* what;
        std::string text;
        bool opens;
    } cases[] = {
        {"two tracks", file + track1 + track2, true},
        {"CR LF line ends", "FILE \"disc.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n", true},
        {"a file without tracks", file + file + track1, false},
        {"a last file without tracks", file + track1 + "FILE \"b.bin\" BINARY\n", false},
        {"a track named twice", file + track1 + "    TITLE \"x\"\n" + track1, false},
        {"tracks downwards", file + track2 + track1, false},
        {"a NUL", file + track1 + std::string(1, '\0') + "REM x\n", false},
        {"a line read in pieces", file + "REM " + std::string(5000, 'a') + "\n" + track1, false},
    };
    for (const auto& c : cases) {
        std::ofstream(dir / "disc.cue", std::ios::binary | std::ios::trunc) << c.text;
        EXPECT_EQ(CCdDrive::Open((dir / "disc.cue").string()) != nullptr, c.opens) << c.what;
    }
}

TEST_F(CdExtractDlg, AnAudioTrackIsReadIn27SectorBlocksIntoAWavThatSoxReads)
{
    ASSERT_TRUE(Raw("one.bin", 100));
    const std::string cue = Cue("one.cue", "one.bin", {{"AUDIO", 0}});
    CCdExtractDlg dlg(0, {cue});
    ASSERT_TRUE(dlg.Create(false));
    ASSERT_EQ(dlg.GetDriveCount(), 1);
    EXPECT_TRUE(Wnd_GetText(Win_GetDlgItem(dlg.GetWindow(), kCdDriveListId)).ToUtf8().find("(Drive " + cue + ")") !=
                std::string::npos);
    ASSERT_EQ(Rows(dlg), 1);
    EXPECT_EQ(Row(dlg, 0, 0), "01");
    EXPECT_EQ(Row(dlg, 0, 1), "Audio");
    EXPECT_EQ(Row(dlg, 0, 2), "0,235,200");
    SavePng(dlg.GetWindow(), "cd-extract.png");
    // The list's double-click on the selected track asks where to extract it (cancelled here).
    dialogs.AnswerFile(std::nullopt);
    const WindowId list = Win_GetDlgItem(dlg.GetWindow(), kCdTrackListId);
    WinListItem selected;
    selected.state = selected.stateMask = kLvisSelected;
    Win_SendMessage(list, kLvmSetItemState, 0, reinterpret_cast<intptr_t>(&selected));
    WinNotifyHeader header{list, kCdTrackListId, kNmDblClk};
    Win_SendMessage(dlg.GetWindow(), kMsgNotify, kCdTrackListId, reinterpret_cast<intptr_t>(&header));
    EXPECT_EQ(dialogs.files.size(), 1u);

    const std::string wav = (dir / "track.wav").string();
    dialogs.AnswerFile(ScriptedDialogHost::FileAnswer{wav, WavFilter()});
    dlg.ExtractTrack(0, 0);
    EXPECT_EQ(dlg.GetBlockSizes(), (std::vector<int32_t>{27, 27, 27, 19}));
    EXPECT_EQ(dlg.GetReadErrors(), 0);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(ToolOutput("soxi -s " + dir.Quoted("track.wav")), "58800\n");
    EXPECT_EQ(ToolOutput("ffprobe -v error -show_entries stream=channels,sample_rate,bits_per_sample -of csv=p=0 " +
                         dir.Quoted("track.wav")),
              "44100,2,16\n");
    // The samples are the disc's own.
    ASSERT_TRUE(RunTool("sox -q " + dir.Quoted("track.wav") + " -t raw " + dir.Quoted("back.raw")));
    EXPECT_EQ(ReadBytes(dir / "back.raw"), ReadBytes(dir / "one.bin"));
}

TEST_F(CdExtractDlg, TheTableOfContentsBoundsTracksAndTakesTheDataGap)
{
    ASSERT_TRUE(Raw("mixed.bin", 12000 + 300));
    CCdExtractDlg dlg(0, {Cue("mixed.cue", "mixed.bin", {{"AUDIO", 0}, {"MODE1/2352", 12000}})});
    ASSERT_TRUE(dlg.Create(false));
    ASSERT_EQ(dlg.GetDriveCount(), 1);
    ASSERT_EQ(dlg.GetDrive(0).trackCount, 2);
    EXPECT_EQ(dlg.GetDrive(0).tracks[0].length, 750);
    EXPECT_EQ(Row(dlg, 1, 1), "Data");
    dlg.ExtractTrack(0, 1);  // not extracted: no save dialog
    EXPECT_TRUE(dialogs.files.empty());

    // Sizes always in three groups; a hostile table stays within its bounds.
    EXPECT_EQ(CCdExtractDlg::SizeText(22500), "52,920,000");
    EXPECT_EQ(CCdExtractDlg::SizeText(300), "0,705,600");
    EXPECT_EQ(CCdExtractDlg::SizeText(-5), "0,000,000");
    CdTrack tracks[kCdMaxTracks + 1];
    CdToc toc;
    toc.lastTrack = 200;
    for (int32_t i = 0; i < 150; ++i) toc.descriptors.push_back({i + 1, i * 10, 0});
    EXPECT_EQ(CCdExtractDlg::TracksFromToc(toc, true, tracks), kCdMaxTracks);
    toc.lastTrack = 5;
    toc.descriptors.resize(3);  // a reply shorter than its header says
    EXPECT_EQ(CCdExtractDlg::TracksFromToc(toc, true, tracks), 2);
    EXPECT_EQ(CCdExtractDlg::TracksFromToc(toc, false, tracks), 0);
}

TEST_F(CdExtractDlg, ABinShorterThanItsCueGivesSilenceAndCountedErrors)
{
    ASSERT_TRUE(Raw("short.bin", 140));
    CCdExtractDlg dlg(0, {Cue("short.cue", "short.bin", {{"AUDIO", 0}, {"AUDIO", 150}})});
    ASSERT_TRUE(dlg.Create(false));
    ASSERT_EQ(dlg.GetDriveCount(), 1);
    ASSERT_GE(dlg.GetDrive(0).trackCount, 1);
    EXPECT_EQ(dlg.GetDrive(0).tracks[0].length, 150);
    if (dlg.GetDrive(0).trackCount > 1) {
        EXPECT_LE(dlg.GetDrive(0).tracks[1].length, 0);
        EXPECT_EQ(Row(dlg, 1, 2), "0,000,000");
    }
    dialogs.AnswerFile(ScriptedDialogHost::FileAnswer{(dir / "short.wav").string(), WavFilter()});
    dlg.ExtractTrack(0, 0);
    EXPECT_EQ(dlg.GetBlockSizes(), (std::vector<int32_t>{27, 27, 27, 27, 27, 15}));
    EXPECT_EQ(dlg.GetReadErrors(), 1);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_NE(dialogs.messages[0].text.find("1 read errors occured."), std::string::npos);
    EXPECT_EQ(ToolOutput("soxi -s " + dir.Quoted("short.wav")), "88200\n");
    // The failed block stands silent; what came before is the disc's.
    ASSERT_TRUE(RunTool("sox -q " + dir.Quoted("short.wav") + " -t raw " + dir.Quoted("back.raw")));
    const auto back = ReadBytes(dir / "back.raw");
    const auto disc = ReadBytes(dir / "short.bin");
    ASSERT_EQ(back.size(), size_t(150 * 2352));
    EXPECT_TRUE(std::equal(disc.begin(), disc.begin() + 135 * 2352, back.begin()));
    EXPECT_TRUE(std::all_of(back.begin() + 135 * 2352, back.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(CdExtractDlg, NoDriveSaysSoAndAChangedDiscRebuildsTheList)
{
    {
        CCdExtractDlg none(0, {(dir / "missing.cue").string()});
        ASSERT_TRUE(none.Create(false));
        EXPECT_EQ(none.GetDriveCount(), 0);
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].text, "Failed to locate a CD device!");
        EXPECT_EQ(dialogs.messages[0].style & 0xF0u, 0x40u);
    }
    ASSERT_TRUE(Raw("gone.bin", 100));
    CCdExtractDlg dlg(0, {Cue("gone.cue", "gone.bin", {{"AUDIO", 0}})});
    ASSERT_TRUE(dlg.Create(false));
    ASSERT_EQ(Rows(dlg), 1);
    // An image cannot tell of a changed medium: the watch posts nothing for it.
    auto image = CCdDrive::Open((dir / "gone.cue").string());
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(DeviceNotices_CheckDisc(*image));
    std::filesystem::remove(dir / "gone.cue");
    DevVolumeRecord record;
    Win_SendMessage(dlg.GetWindow(), kMsgDeviceChange, kDevEventRemoved, reinterpret_cast<intptr_t>(&record));
    EXPECT_EQ(Rows(dlg), 0);
}

TEST_F(CdExtractDlg, ARefusedWriteNamesTheFileAndGivesNoCompletion)
{
    ASSERT_TRUE(Raw("long.bin", 400));
    CCdExtractDlg dlg(0, {Cue("long.cue", "long.bin", {{"AUDIO", 0}})});
    ASSERT_TRUE(dlg.Create(false));
    ASSERT_EQ(dlg.GetDriveCount(), 1);
    const std::string wav = (dir / "cut.wav").string();
    dialogs.AnswerFile(ScriptedDialogHost::FileAnswer{wav, WavFilter()});
    // A file-size limit makes the writes past 200 kB fail (EFBIG rather than a signal).
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    limit.rlim_cur = 200000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    dlg.ExtractTrack(0, 0);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_NE(dialogs.messages[0].text.find(wav), std::string::npos);
    EXPECT_EQ(dialogs.messages[0].text.find("extraction process is complete"), std::string::npos);
    // Closed: nothing holds the file open.
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        EXPECT_EQ(std::filesystem::read_symlink(fd.path(), error).string().find("cut.wav"), std::string::npos);
    }
}

}  // namespace
}  // namespace velmor

namespace velmor {
namespace {

// The watches' threads (the disc watch among them) start and stop promptly, again and again.
TEST(DeviceNoticeWatches, StartAndStopAgainAndAgain)
{
    for (int i = 0; i < 5; ++i) {
        DeviceNotices_Start();
        DeviceNotices_Stop();
    }
}

}  // namespace
}  // namespace velmor
