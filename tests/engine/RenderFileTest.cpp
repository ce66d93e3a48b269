// Render jobs over mixes of media made by sox, run on the render job chain: the WAV, FLAC
// and MP4 they write checked with ffprobe, soxi, exiftool and our own readers, the render
// range, pause and resume, and what becomes of the output when a job closes or fails.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EngineTestEnv.h"
#include "TestHome.h"
#include "ToolRun.h"
#include "analysis/AudioParseJob.h"
#include "analysis/AudioReader.h"
#include "analysis/BeatGrid.h"
#include "analysis/MediaFile.h"
#include "analysis/ParseEntry.h"
#include "analysis/SyntMgr.h"
#include "browser/drivemon/DriveMon.h"
#include "effects/AFXParamBlob.h"
#include "effects/tables/AudioFxCatalogue.h"
#include "engine/AudioIO.h"
#include "engine/RenderFile.h"
#include "engine/RenderJobChain.h"
#include "engine/Timeline.h"
#include "export/wav/WavWriter.h"
#include "foundation/SysTimer.h"
#include "media/AudioFormat.h"
#include "media/VideoFormat.h"
#include "media/FileTypes.h"
#include "media/MediaReader.h"
#include "media/MemMgr.h"
#include "media/AudioBuffer.h"
#include "media/MediaTags.h"
#include "media/Mp4Reader.h"
#include "media/WavReader.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecTrackFx.h"
#include "platform/audio/AudioOut.h"
#include "platform/audio/AudioTap.h"
#include "platform/dialogs/ScriptedDialogHost.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

struct Releaser {
    void operator()(CRefObject* object) const { object->Release(); }
};
using TimelineRef = std::unique_ptr<CTimeline, Releaser>;

class RenderFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EngineTest_Start(&dialogs, "rfcache-", cache));
        ASSERT_TRUE(RenderJobChain_Init());
        media = TestHome() / ("rfmedia-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(media);
        std::vector<DriveMonFileEvent> stale;
        DriveMon_TakeFileEvents(stale);
    }
    void TearDown() override
    {
        RenderJobChain_Kill();
        EngineTest_Stop();
    }

    static TimelineRef Make()
    {
        return TimelineRef(
            SpecPool_NewDocument<CTimeline>(kSpecDocMix, false, 320, 240, false, nullptr, nullptr, nullptr));
    }

    // A stereo sine made by sox, parsed into the cache.
    CStr Tone(const std::string& name, double frequency, double seconds)
    {
        return EngineTest_SoxTone(media / (name + ".wav"), frequency, seconds, 0.4);
    }

    // Two lanes: a 440 Hz tone over 0..2 s and a 1000 Hz tone over 1..3 s.
    TimelineRef TwoLaneMix()
    {
        const CStr a = Tone("a", 440.0, 2.0);
        const CStr b = Tone("b", 1000.0, 2.0);
        TimelineRef t = Make();
        CSpecLane* one = t->AddLane(kSpecLaneAudio);
        one->SetStretchMode(0);
        EXPECT_NE(one->AddItem(kSpecMediaAudio, a, 0.0, 0.0, 2.0, 0.0), nullptr);
        CSpecLane* two = t->AddLane(kSpecLaneAudio);
        two->SetStretchMode(0);
        EXPECT_NE(two->AddItem(kSpecMediaAudio, b, 1.0, 0.0, 2.0, 0.0), nullptr);
        return t;
    }

    static void RunToEnd(CRenderFile& job)
    {
        ASSERT_TRUE(job.Start());
        for (int i = 0; i < 20000 && !job.IsDone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(job.IsDone());
    }

    // The whole mix rendered to the file by a job that is gone when this returns.
    static void RenderWhole(CTimeline* mix, const fs::path& out)
    {
        bool prepared = false;
        CRenderFile job(mix, 0, CStr(out.c_str()), 0, prepared);
        ASSERT_TRUE(prepared);
        RunToEnd(job);
    }

    static std::string Probe(const fs::path& file, const std::string& entries)
    {
        return ToolOutput("ffprobe -v error -of default=nw=1:nk=1 -show_entries " + entries + " '" + file.string() +
                          "' 2>&1");
    }

    ScriptedDialogHost dialogs;
    fs::path cache;
    fs::path media;
};

// Per-100 ms RMS levels in dB of both channels of a file decoded by ffmpeg, from a frame on.
std::vector<double> RmsLevels(const fs::path& wav, int64_t skipFrames = 0)
{
    const fs::path raw = wav.string() + ".raw";
    EXPECT_TRUE(Ffmpeg("-i '" + wav.string() + "' -f s16le -acodec pcm_s16le '" + raw.string() + "'"));
    const std::vector<uint8_t> bytes = ReadBytes(raw);
    const size_t skip = std::min(size_t(skipFrames) * 4, bytes.size());
    const auto* samples = reinterpret_cast<const int16_t*>(bytes.data() + skip);
    const size_t count = (bytes.size() - skip) / 2;
    const size_t window = 4410 * 2;
    std::vector<double> levels;
    for (size_t from = 0; from + window <= count; from += window) {
        double sum = 0.0;
        for (size_t i = from; i < from + window; ++i) sum += double(samples[i]) * samples[i];
        levels.push_back(10.0 * std::log10(sum / double(window) / (32768.0 * 32768.0) + 1e-12));
    }
    return levels;
}

std::vector<std::string> SplitTabs(const std::string& text)
{
    std::vector<std::string> fields;
    std::stringstream in(text);
    std::string field;
    while (std::getline(in, field, '\t')) fields.push_back(field);
    return fields;
}

}  // namespace

TEST_F(RenderFileTest, TwoLaneMixRendersToAWavThatOutsideToolsAndOurReaderAccept)
{
    for (const double rate : {1.0, 1.25}) {
        SCOPED_TRACE(rate);
        TimelineRef mix = TwoLaneMix();
        mix->SetTempoScale(float(rate));
        const fs::path out = TestHome() / ("mix-" + std::to_string(int(rate * 100)) + ".wav");
        fs::remove(out);
        bool prepared = false;
        {
            CRenderFile job(mix.get(), 0, CStr(out.c_str()), 0, prepared);
            ASSERT_TRUE(prepared);
            EXPECT_EQ(job.GetState(), CRenderFile::kIdle);
            EXPECT_EQ(job.GetProgress(), 0.0f);
            RunToEnd(job);
            EXPECT_GE(job.GetProgress(), 99.0f);
        }
        ASSERT_TRUE(fs::exists(out));
        EXPECT_EQ(Probe(out, "stream=codec_name,sample_rate,channels"), "pcm_s16le\n44100\n2\n");
        const double expected = 3.0 / rate;
        EXPECT_NEAR(std::stod(Probe(out, "format=duration")), expected, 1.0 / 44100 + 1e-6);
        EXPECT_NEAR(std::stod(ToolOutput("soxi -D '" + out.string() + "'")), expected, 1.0 / 44100 + 1e-6);

        // The analysis tag: the tempo in its third field, then a check over the text before it.
        std::string tag = Probe(out, "format_tags=encoder");
        while (!tag.empty() && tag.back() == '\n') tag.pop_back();
        const std::vector<std::string> fields = SplitTabs(tag);
        ASSERT_GE(fields.size(), 4u) << tag;
        EXPECT_NEAR(std::stod(fields[2]), 120.0 * rate, 1e-3);
        const std::string body = tag.substr(0, tag.rfind('\t'));
        const fs::path bodyFile = TestHome() / "tag-body.txt";
        std::ofstream(bodyFile, std::ios::binary) << body;
        const std::string crc = ToolOutput(
            "python3 -c \"import sys,zlib; t=open(sys.argv[1],encoding='utf-8').read(); "
            "c=zlib.crc32(t.encode('utf-16-le')); print(c-(1<<32) if c>=1<<31 else c)\" '" +
            bodyFile.string() + "'");
        EXPECT_EQ(fields.back() + "\n", crc);

        CMediaFile* file = CMediaFile::Lookup(CStr(out.c_str()));
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(file->HasAudio());
        EXPECT_NEAR(file->GetDuration(), expected, 0.01);
        file->Release();
    }
}

TEST_F(RenderFileTest, TheRenderRangeIsTheContentWhenNeitherRangeIsUsable)
{
    const CStr a = Tone("a", 440.0, 2.0);
    TimelineRef mix = Make();
    CSpecLane* lane = mix->AddLane(kSpecLaneAudio);
    lane->SetStretchMode(0);
    ASSERT_NE(lane->AddItem(kSpecMediaAudio, a, 1.0, 0.0, 2.0, 0.0), nullptr);
    struct Case {
        double loopStart, loopEnd, selStart, selEnd, start, end;
    };
    const Case cases[] = {
        {0.0, 0.0, 0.0, 0.0, 1.0, 3.0},
        {0.5, 0.5, 2.0, 2.0, 1.0, 3.0},
        {0.5, 2.5, 0.0, 0.0, 0.5, 2.5},
        {0.0, 0.0, 1.5, 1.55, 1.5, 1.55},
        {0.5, 2.5, 1.2, 1.8, 1.2, 1.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selEnd);
        mix->SetLoopRegion(c.loopStart, c.loopEnd);
        mix->SetSelectionRange(c.selStart, c.selEnd);
        double start = -1.0, end = -1.0;
        RenderFile_GetRenderRange(mix.get(), start, end);
        EXPECT_NEAR(start, c.start, 1e-9);
        EXPECT_NEAR(end, c.end, 1e-9);
    }
}

// Read back from the files: a FLAC render states its tempo in the tempo tag only within
// 30..300 (else the tags' BPM is -1 and no tag is written), while the analysis tag keeps
// the mix's tempo as it is.
TEST_F(RenderFileTest, TempoOutsideTheTagRangeKeepsItsAnalysedValue)
{
    const CStr a = Tone("a", 440.0, 1.0);
    for (const double tempo : {29.9, 150.0, 300.1}) {
        SCOPED_TRACE(tempo);
        const bool inRange = tempo >= 30.0 && tempo <= 300.0;
        TimelineRef mix = Make();
        CSpecLane* lane = mix->AddLane(kSpecLaneAudio);
        lane->SetStretchMode(0);
        lane->AddItem(kSpecMediaAudio, a, 0.0, 0.0, 1.0, 0.0);
        mix->SetTempoScale(float(tempo / 120.0));
        const fs::path out = TestHome() / "tempo.flac";
        fs::remove(out);
        bool prepared = false;
        CRenderFile job(mix.get(), 0, CStr(out.c_str()), 0, prepared);
        ASSERT_TRUE(prepared);
        RunToEnd(job);
        job.Close();
        ASSERT_EQ(Probe(out, "stream=codec_name"), "flac\n");

        std::string bpm, analysis;
        std::stringstream tags(
            ToolOutput("ffprobe -v error -of default=nw=1 -show_entries format_tags '" + out.string() + "'"));
        for (std::string line; std::getline(tags, line);) {
            std::string key = line.substr(0, line.find('='));
            for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
            if (key == "tag:beatsperminute") bpm = line.substr(line.find('=') + 1);
            if (key == "tag:encodingsettings") analysis = line.substr(line.find('=') + 1);
        }
        EXPECT_EQ(bpm, inRange ? "150.000" : "");
        const std::vector<std::string> fields = SplitTabs(analysis);
        ASSERT_GE(fields.size(), 4u) << analysis;
        EXPECT_NEAR(std::stod(fields[2]), tempo, 1e-3);

        // Our reader: the BPM is -1 outside the range; the analysis tag still reads as one.
        bool opened = false;
        CMediaReader reader(CStr(out.c_str()), opened);
        ASSERT_TRUE(opened);
        CMediaTags read;
        reader.GetTags(read);
        EXPECT_FLOAT_EQ(read.GetTempo(), inRange ? float(tempo) : -1.0f);
        EXPECT_TRUE(read.IsAnalysed());
    }
}

TEST_F(RenderFileTest, PauseAndResumeFollowTheSource)
{
    // 30 s of mix at rate 1.25: 24 s of output.
    const CStr a = Tone("long", 440.0, 30.0);
    TimelineRef mix = Make();
    CSpecLane* lane = mix->AddLane(kSpecLaneAudio);
    lane->SetStretchMode(0);
    ASSERT_NE(lane->AddItem(kSpecMediaAudio, a, 0.0, 0.0, 30.0, 0.0), nullptr);
    mix->SetTempoScale(1.25f);
    const fs::path out = TestHome() / "pause.wav";
    bool prepared = false;
    CRenderFile job(mix.get(), 0, CStr(out.c_str()), 0, prepared);
    ASSERT_TRUE(prepared);
    ASSERT_TRUE(job.Start());
    // Paused on the way, a quarter or so in.
    for (int i = 0; i < 200000 && !job.IsDone() && job.GetBytesWritten() < 1000000; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    job.SetPaused(true);
    job.SetPaused(true);
    // On a fast machine the render can end before the pause; a finished job stays done.
    int64_t pausedBytes = -1;
    float pausedProgress = 0.0f;
    if (job.IsPaused()) {
        // The pause holds from the step after the one under way.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pausedBytes = job.GetBytesWritten();
        pausedProgress = job.GetProgress();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(job.GetBytesWritten(), pausedBytes);
        job.SetPaused(false);
        EXPECT_TRUE(job.GetState() == CRenderFile::kRunning || job.IsDone());
    } else {
        EXPECT_TRUE(job.IsDone());
    }
    for (int i = 0; i < 20000 && !job.IsDone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(job.IsDone());
    EXPECT_EQ(job.GetBytesWritten(), 0);  // the output is closed
    EXPECT_EQ(job.GetOutputPath().ToUtf8(), "Unknown file");
    // Progress: 100 x rate x output seconds written / the mix's range, from the bytes
    // written when paused and the header the finished file shows.
    const int64_t dataBytes = int64_t(24.0 * 44100) * 4;
    const int64_t header = int64_t(fs::file_size(out)) - dataBytes;
    EXPECT_GT(header, 44);
    if (pausedBytes >= 0) {
        const double written = double(pausedBytes - header) / (44100.0 * 4);
        EXPECT_NEAR(pausedProgress, 100.0 * 1.25 * written / 30.0, 0.05);
        EXPECT_LT(pausedProgress, 100.0f);
    }

    // A job whose source is gone never runs again.
    job.SetPaused(false);
    EXPECT_EQ(job.GetState(), CRenderFile::kIdle);
    EXPECT_FALSE(job.Start());
    EXPECT_EQ(job.GetProgress(), 0.0f);
}

// What a closing job finds at its output, changed behind its back after the render: a
// file cut to nothing is removed; the writers' 64-bit WAV form is media and stays.
TEST_F(RenderFileTest, ClosingRemovesOutputThatIsNotMediaAndNotifiesTheDriveMonitor)
{
    TimelineRef mix = TwoLaneMix();
    for (const bool cut : {true, false}) {
        SCOPED_TRACE(cut ? "cut off" : "64-bit form");
        const fs::path out = TestHome() / (cut ? "cut.wav" : "large.wav");
        bool prepared = false;
        {
            CRenderFile job(mix.get(), 0, CStr(out.c_str()), 0, prepared);
            ASSERT_TRUE(prepared);
            RunToEnd(job);
            if (cut) {
                fs::resize_file(out, 0);
            } else {
                CAudioBuffer* samples = nullptr;
                CMediaTags tags;
                {
                    bool ok = false;
                    CWavReader reader(CStr(out.c_str()), ok);
                    ASSERT_TRUE(ok);
                    tags = reader.GetTags();
                    samples = reader.ReadPcm16(int32_t(reader.GetDataSize() / 4), 0);
                }
                ASSERT_NE(samples, nullptr);
                const fs::path large = TestHome() / "large-form.wav";
                CWavWriter writer(true);
                CAudioFormat format;
                format.SetDefaultPcm();
                CVideoFormat noVideo;
                ASSERT_TRUE(writer.Open(CStr(large.c_str()), format, noVideo, tags, 0));
                EXPECT_TRUE(writer.WriteAudio(samples));
                EXPECT_EQ(writer.Close(tags), 1);
                samples->Release();
                fs::rename(large, out);
                const std::vector<uint8_t> bytes = ReadBytes(out);
                ASSERT_GE(bytes.size(), 4u);
                ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "VLMR");
            }
            std::vector<DriveMonFileEvent> stale;
            DriveMon_TakeFileEvents(stale);
        }
        EXPECT_EQ(fs::exists(out), !cut);
        std::vector<DriveMonFileEvent> events;
        DriveMon_TakeFileEvents(events);
        ASSERT_EQ(events.size(), cut ? 2u : 1u);
        EXPECT_EQ(events[0].code, kDriveMonFileModified);
        EXPECT_EQ(events[0].path.ToUtf8(), out.string());
        if (cut) {
            EXPECT_EQ(events[1].code, kDriveMonFileRemoved);
            EXPECT_EQ(events[1].path.ToUtf8(), out.string());
        }
    }
}

TEST_F(RenderFileTest, AFailedPreparationLeavesTheUsersFileAlone)
{
    TimelineRef mix = TwoLaneMix();
    // A type nothing writes, and a folder where the output should go.
    const fs::path notes = TestHome() / "notes.txt";
    std::ofstream(notes) << "keep me";
    const fs::path folder = TestHome() / "folder.wav";
    fs::create_directories(folder);
    std::ofstream(folder / "inside.txt") << "keep me too";
    for (const fs::path& target : {notes, folder}) {
        SCOPED_TRACE(target.string());
        bool prepared = true;
        { CRenderFile job(mix.get(), 0, CStr(target.c_str()), 0, prepared); }
        EXPECT_FALSE(prepared);
        EXPECT_TRUE(fs::exists(target));
    }
    EXPECT_EQ(ReadBytes(notes).size(), 7u);
    EXPECT_TRUE(fs::exists(folder / "inside.txt"));
    // The folder could not be opened: the user was told.
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_NE(dialogs.messages[0].text.find(folder.string()), std::string::npos);

    // Nothing to render: no job.
    TimelineRef empty = Make();
    bool prepared = true;
    CRenderFile none(empty.get(), 0, CStr((TestHome() / "none.wav").c_str()), 0, prepared);
    EXPECT_FALSE(prepared);
    EXPECT_FALSE(fs::exists(TestHome() / "none.wav"));
}

TEST_F(RenderFileTest, TheSaveDialogChoosesTheOutputAndCancelPreparesNothing)
{
    TimelineRef mix = TwoLaneMix();
    bool prepared = true;
    dialogs.AnswerFile(std::nullopt);
    { CRenderFile job(mix.get(), 0, prepared, -1.0); }
    EXPECT_FALSE(prepared);
    ASSERT_EQ(dialogs.files.size(), 1u);

    // A name typed without extension takes the chosen type's.
    const fs::path chosen = TestHome() / "picked";
    fs::remove(chosen.string() + ".wav");
    int wavEntry = 0;
    CStr filter;
    FileTypes_BuildExportFilter(filter, true, 0, false);
    for (int i = 0; i < 64; ++i) {
        const int32_t row = FileTypes_BuildExportFilterList(i, true, 0, false);
        if (FileTypes_GetExtension(row).ToUtf8() == "wav") {
            wavEntry = i + 1;
            break;
        }
    }
    ASSERT_GT(wavEntry, 0);
    dialogs.AnswerFile(ScriptedDialogHost::FileAnswer{chosen.string(), wavEntry});
    CRenderFile job(mix.get(), 0, prepared, -1.0);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(job.GetOutputPath().ToUtf8(), chosen.string() + ".wav");
    RenderOutputInfo info;
    job.GetOutputInfo(info);
    EXPECT_EQ(info.hasAudio, 1);
    EXPECT_EQ(info.hasVideo, 0);
    RunToEnd(job);
    job.Close();
    EXPECT_EQ(Probe(chosen.string() + ".wav", "stream=codec_name"), "pcm_s16le\n");
}

// Two lanes overlapping against ffmpeg's adelay and amix; one lane crossfading its two
// items over 1 s against ffmpeg's acrossfade with linear curves.
TEST_F(RenderFileTest, TheRenderSoundsLikeFfmpegMixingTheSameFiles)
{
    for (const bool crossfade : {false, true}) {
        SCOPED_TRACE(crossfade ? "crossfade" : "two lanes");
        TimelineRef mix;
        if (crossfade) {
            const CStr a = Tone("a", 440.0, 2.0);
            const CStr b = Tone("b", 1000.0, 2.0);
            mix = Make();
            CSpecLane* lane = mix->AddLane(kSpecLaneAudio);
            lane->SetStretchMode(0);
            CSpecTrack* out = lane->AddItem(kSpecMediaAudio, a, 0.0, 0.0, 2.0, 0.0);
            CSpecTrack* in = lane->AddItem(kSpecMediaAudio, b, 1.0, 0.0, 2.0, 0.0);
            ASSERT_TRUE(out && in);
            in->GetFxPtr()->LinkPrevious(out, 1);
        } else {
            mix = TwoLaneMix();
        }
        const fs::path ours = TestHome() / "ours.wav";
        const fs::path theirs = TestHome() / "theirs.wav";
        fs::remove(ours);
        ASSERT_NO_FATAL_FAILURE(RenderWhole(mix.get(), ours));
        const std::string graph = crossfade ? "[0][1]acrossfade=d=1:c1=tri:c2=tri"
                                            : "[1]adelay=1000|1000[b];[0][b]amix=inputs=2:normalize=0:duration=longest";
        ASSERT_TRUE(Ffmpeg("-i '" + (media / "a.wav").string() + "' -i '" + (media / "b.wav").string() +
                           "' -filter_complex \"" + graph + "\" -c:a pcm_s16le '" + theirs.string() + "'"));
        const std::vector<double> a = RmsLevels(ours);
        const std::vector<double> b = RmsLevels(theirs);
        ASSERT_EQ(a.size(), 30u);
        ASSERT_EQ(b.size(), 30u);
        for (size_t i = 0; i < a.size(); ++i) {
            SCOPED_TRACE(i);
            // Every window has an item playing: no gap where the cache was not read.
            EXPECT_GT(a[i], -20.0);
            EXPECT_NEAR(a[i], b[i], 0.5);
        }
    }
}

TEST_F(RenderFileTest, TheBeatOffsetOfAStretchedLaneIsTheStartOnTheGrid)
{
    const CStr a = Tone("a", 440.0, 3.0);
    TimelineRef mix = Make();
    CSpecLane* lane = mix->AddLane(kSpecLaneAudio);
    lane->SetStretchMode(1);
    ASSERT_NE(lane->AddItem(kSpecMediaAudio, a, 0.0, 0.0, 3.0, 0.0), nullptr);
    mix->SetSelectionRange(1.3, 1.8);
    const double step = mix->GetGridStep();
    ASSERT_GT(step, 0.0);
    const fs::path out = TestHome() / "offset.wav";
    ASSERT_NO_FATAL_FAILURE(RenderWhole(mix.get(), out));
    const std::vector<std::string> fields = SplitTabs(Probe(out, "format_tags=encoder"));
    ASSERT_GE(fields.size(), 5u);
    EXPECT_NEAR(std::stod(fields[3]), std::fmod(1.3, step), 1e-6);
    EXPECT_NEAR(std::stod(Probe(out, "format=duration")), 0.5, 1.0 / 44100 + 1e-6);
    // Our reader brings the offset back with the tempo: an import starts its beats there.
    bool ok = false;
    CWavReader reader(CStr(out.c_str()), ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(reader.GetTags().IsAnalysed());
    EXPECT_NEAR(reader.GetTags().GetAnalysisValue(), std::fmod(1.3, step), 1e-6);
}

TEST_F(RenderFileTest, TheBeatOffsetOfAnUnstretchedItemIsTheWayToItsNextBeatInMixSeconds)
{
    const CStr a = Tone("a", 440.0, 3.0);
    TimelineRef mix = Make();
    CSpecLane* lane = mix->AddLane(kSpecLaneAudio);
    lane->SetStretchMode(0);
    CSpecTrack* item = lane->AddItem(kSpecMediaAudio, a, 0.5, 0.25, 2.5, 0.0);
    ASSERT_NE(item, nullptr);
    mix->SetSelectionRange(1.0, 1.5);
    CBeatGrid* grid = item->GetBeatGrid();
    if (!grid) GTEST_SKIP() << "the tone has no beat grid";
    const double t = item->GetMediaTimeInSegment(item->FindSegmentAt(1.0), 1.0);
    EXPECT_GT(t, 0.0);
    double before = 0.0, after = 0.0;
    grid->GetBeatTimesAround(t, before, after);
    const double expected = std::fabs(t - before) < 0.0001 ? 0.0 : (after - t) * item->GetBpm() / 120.0;
    const fs::path out = TestHome() / "item-offset.wav";
    ASSERT_NO_FATAL_FAILURE(RenderWhole(mix.get(), out));
    const std::vector<std::string> fields = SplitTabs(Probe(out, "format_tags=encoder"));
    ASSERT_GE(fields.size(), 5u);
    EXPECT_NEAR(std::stod(fields[3]), expected, 1e-5);
}

namespace {

// Amplitude of one frequency in the left channel of interleaved 16-bit samples (Goertzel).
double ToneLevel(const int16_t* samples, int64_t frames, double frequency)
{
    const double coeff = 2.0 * std::cos(2.0 * M_PI * frequency / 44100.0);
    double s1 = 0.0, s2 = 0.0;
    for (int64_t i = 0; i < frames; ++i) {
        const double s = samples[2 * i] / 32768.0 + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return 2.0 * std::sqrt(std::max(s1 * s1 + s2 * s2 - coeff * s1 * s2, 0.0)) / double(frames);
}

}  // namespace

// The road a user takes: two files dropped on two lanes of a new mix (their lengths come
// from parsing), played on the null device, then rendered; the WAV opens in ffprobe and
// in our reader, and sounds as the mix played.
TEST_F(RenderFileTest, AMixBuiltFromDroppedFilesPlaysThenRendersToAWavOthersAndWeRead)
{
    const fs::path a = media / "drop-a.wav", b = media / "drop-b.wav";
    ASSERT_TRUE(Ffmpeg("-f lavfi -i \"aevalsrc=0.4*sin(2*PI*440*t)|0.4*sin(2*PI*440*t):s=44100:d=2\" -c:a pcm_s16le '" +
                       a.string() + "'"));
    ASSERT_TRUE(Ffmpeg("-f lavfi -i \"aevalsrc=0.4*sin(2*PI*1000*t)|0.4*sin(2*PI*1000*t):s=44100:d=2\" -c:a pcm_s16le '" +
                       b.string() + "'"));
    CMemoryAudioTap tap;
    AudioOut_SetTap(&tap);

    TimelineRef mix = Make();
    CSpecLane* one = mix->AddLane(kSpecLaneAudio);
    one->SetStretchMode(0);
    CSpecTrack* first = one->AddItem(kSpecMediaAudio, CStr(a.c_str()), 0.0, 0.0, -1.0, 0.0);
    CSpecLane* two = mix->AddLane(kSpecLaneAudio);
    two->SetStretchMode(0);
    CSpecTrack* second = two->AddItem(kSpecMediaAudio, CStr(b.c_str()), 1.5, 0.0, -1.0, 0.0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    // The timeline's ticks pick up what parsing found.
    const auto tick = [&] {
        ThreadTickCtx audio;
        audio.now = SysTimer_GetSeconds();
        audio.thread = mix->GetAudioThread();
        mix->AudioTick(audio);
        ThreadTickCtx video = audio;
        video.thread = mix->GetVideoThread();
        mix->VideoTick(video);
        SysTimer_TestStep(50);
    };
    for (int i = 0; i < 20000 && !(first->IsMediaReady() && second->IsMediaReady() &&
                                   std::fabs(mix->GetContentEnd() - 3.5) < 1e-6);
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        tick();
    }
    ASSERT_TRUE(first->IsMediaReady() && second->IsMediaReady());
    EXPECT_NEAR(first->GetLength(), 2.0, 1e-6);
    EXPECT_NEAR(second->GetEnd(), 3.5, 1e-6);
    ASSERT_NEAR(mix->GetContentEnd(), 3.5, 1e-6);

    // Both files' blocks are loaded before play, and every tick waits until what the
    // mixer asked for is in memory.
    const std::vector<CAudioParseJob*> jobs = EngineTest_AudioJobs({CStr(a.c_str()), CStr(b.c_str())});
    ASSERT_EQ(jobs.size(), 2u);
    const auto settle = [&] { EngineTest_SettleLoads(jobs); };
    const auto playTick = [&] {
        tick();
        settle();
    };

    // Played from the start to the end of the content, then the output drains.
    mix->SetLoopRegion(0.0, 3.5);
    mix->GoToStart();
    SysTimer_TestStep(200);
    for (CAudioParseJob* job : jobs) CAudioReader::RequestBlocks(*job, 0, int32_t(2 * 44100), false);
    settle();
    std::vector<int64_t> misses;
    for (CAudioParseJob* job : jobs) misses.push_back(CAudioReader::GetCacheMisses(*job));
    tap.Clear();
    ASSERT_EQ(mix->Play(), 1);
    for (int i = 0; i < 400 && mix->IsPlaying(); ++i) playTick();
    EXPECT_EQ(mix->IsPlaying(), 0);
    for (int i = 0; i < 40; ++i) playTick();
    for (size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_EQ(CAudioReader::GetCacheMisses(*jobs[i]), misses[i]) << "blocks played as silence";
        jobs[i]->Release();
    }
    const std::vector<int16_t> played = tap.GetSamples();
    const auto playedFrames = int64_t(played.size()) / 2;
    int64_t onset = 0;
    while (onset < playedFrames && std::abs(int(played[size_t(2 * onset)])) < 1000) ++onset;
    ASSERT_GE(playedFrames, onset + 3 * 44100);
    // A alone, then B alone (a second's window each, away from the edges).
    const int16_t* heard = played.data() + 2 * onset;
    EXPECT_NEAR(ToneLevel(heard + 2 * 11025, 30870, 440.0), 0.4, 0.03);
    EXPECT_LT(ToneLevel(heard + 2 * 11025, 30870, 1000.0), 0.02);
    EXPECT_NEAR(ToneLevel(heard + 2 * 110250, 30870, 1000.0), 0.4, 0.03);
    EXPECT_LT(ToneLevel(heard + 2 * 110250, 30870, 440.0), 0.02);

    // Rendered as the save dialog's caller would, to a path of the user's.
    mix->SetLoopRegion(0.0, 0.0);
    const fs::path out = TestHome() / "road.wav";
    fs::remove(out);
    ASSERT_NO_FATAL_FAILURE(RenderWhole(mix.get(), out));
    EXPECT_EQ(Probe(out, "stream=codec_name,sample_rate,channels"), "pcm_s16le\n44100\n2\n");
    EXPECT_NEAR(std::stod(Probe(out, "format=duration")), 3.5, 1.0 / 44100 + 1e-6);

    // Our reader: the same format, the tempo tag, and the samples ffmpeg decodes, exactly.
    bool ok = false;
    CWavReader reader(CStr(out.c_str()), ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(reader.IsNot441Stereo16(), 0);
    EXPECT_NEAR(reader.GetDuration(), 3.5, 1.0 / 44100 + 1e-6);
    EXPECT_TRUE(reader.GetTags().IsAnalysed());
    EXPECT_FLOAT_EQ(reader.GetTags().GetAnalysedTempo(), 120.0f);
    const fs::path raw = TestHome() / "road.raw";
    ASSERT_TRUE(Ffmpeg("-i '" + out.string() + "' -f s16le -c:a pcm_s16le '" + raw.string() + "'"));
    const std::vector<uint8_t> decoded = ReadBytes(raw);
    const int32_t frames = int32_t(decoded.size() / 4);
    ASSERT_EQ(frames, int32_t(3.5 * 44100));
    CAudioBuffer* block = reader.ReadPcm16(frames, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::memcmp(block->GetDataPtr(), decoded.data(), decoded.size()), 0);
    block->Release();

    // What was rendered is what was heard.
    const auto* rendered = reinterpret_cast<const int16_t*>(decoded.data());
    for (const int64_t at : {int64_t(11025), int64_t(77175), int64_t(110250)}) {
        SCOPED_TRACE(at);
        for (const double frequency : {440.0, 1000.0})
            EXPECT_NEAR(ToneLevel(rendered + 2 * at, 30870, frequency), ToneLevel(heard + 2 * at, 30870, frequency),
                        0.02);
    }
    CMediaFile* file = CMediaFile::Lookup(CStr(out.c_str()));
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->HasAudio());
    file->Release();
}


// The road to an MP4 a new user takes: two generated files on two lanes of a mix, parsed,
// rendered to "mix.mp4"; ffprobe sees one AAC stream of the mix's length (within the
// encoder's start delay and the last frame) with the tempo, and what ffmpeg decodes from
// it sounds as our WAV render of the same mix does.
TEST_F(RenderFileTest, AMixRendersToAnMp4WithAnAacTrackThatSoundsAsItsWavRender)
{
    TimelineRef mix = TwoLaneMix();
    const fs::path mp4 = TestHome() / "mix.mp4", wav = TestHome() / "mix-ref.wav";
    for (const fs::path& out : {mp4, wav}) {
        fs::remove(out);
        bool prepared = false;
        CRenderFile job(mix.get(), 0, CStr(out.c_str()), 0, prepared);
        ASSERT_TRUE(prepared) << out;
        RunToEnd(job);
        job.Close();
        ASSERT_TRUE(fs::exists(out)) << out;
    }
    EXPECT_EQ(Probe(mp4, "stream=codec_type,codec_name,sample_rate,channels"), "aac\naudio\n44100\n2\n");
    EXPECT_NEAR(std::stod(Probe(mp4, "format=duration")), 3.0, 2.0 * 1024 / 44100);
    // ffprobe leaves the tempo atom out; exiftool reads it.
    EXPECT_EQ(ToolOutput("exiftool -s3 -BeatsPerMinute '" + mp4.string() + "'"), "120\n");

    // The file states the encoder's start delay in its analysis tag, and its edit list
    // skips it: ffmpeg's decode starts with the mix's first sample.
    bool ok = false;
    CMp4Reader reader(CStr(mp4.c_str()), ok);
    ASSERT_TRUE(ok);
    EXPECT_NEAR(reader.GetTags().GetLeadIn(), 1024.0 / 44100, 1e-6);
    EXPECT_EQ(std::stod(Probe(mp4, "stream=start_time")), 0.0);
    const std::vector<double> ours = RmsLevels(mp4, 0);
    const std::vector<double> reference = RmsLevels(wav);
    ASSERT_EQ(reference.size(), 30u);
    ASSERT_GE(ours.size(), reference.size());
    for (size_t i = 0; i < reference.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(ours[i], reference[i], 0.5);
    }
}

// An M4A by its name and an MP4 by the upload target 202: both are media to our MP4
// reader, so closing keeps them, and both carry the tool's name and the tempo.
TEST_F(RenderFileTest, Mp4AndM4aRendersAreKeptAndReadBackByOurReader)
{
    TimelineRef mix = TwoLaneMix();
    const struct {
        const char* name;
        int32_t target;
    } outputs[] = {{"mix.m4a", 0}, {"mix.mp4", 202}};
    for (const auto& output : outputs) {
        SCOPED_TRACE(output.name);
        const fs::path out = TestHome() / output.name;
        fs::remove(out);
        bool prepared = false;
        {
            CRenderFile job(mix.get(), 0, CStr(out.c_str()), output.target, prepared);
            ASSERT_TRUE(prepared);
            RunToEnd(job);
        }
        ASSERT_TRUE(fs::exists(out));
        EXPECT_EQ(Probe(out, "stream=codec_name"), "aac\n");
        bool ok = false;
        CMp4Reader reader(CStr(out.c_str()), ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(reader.GetTags().GetToolName().ToUtf8().rfind("VelmorPC ", 0), 0u)
            << reader.GetTags().GetToolName().ToUtf8();
        EXPECT_FLOAT_EQ(reader.GetTags().GetTempo(), 120.0f);
        CMediaFile* file = CMediaFile::Lookup(CStr(out.c_str()));
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(file->HasAudio());
        EXPECT_NEAR(file->GetDuration(), 3.0, 0.05);
        file->Release();
    }
}

// A render the file-size limit cuts off: the writes fail, the file is no media, and the
// job removes it on closing. Run in a child so that the limit binds nothing else.
TEST_F(RenderFileTest, AnMp4RenderCutOffByTheFileSizeLimitLeavesNoFile)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path out = TestHome() / "cut.mp4";
    fs::remove(out);
    TimelineRef mix = TwoLaneMix();
    // The child's exit code says where it went wrong: 0 when the file is gone.
    const auto child = [&]() -> int {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 4096;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
        bool prepared = false;
        CRenderFile job(mix.get(), 0, CStr(out.c_str()), 0, prepared);
        if (!prepared) return 2;
        if (!job.Start()) return 3;
        for (int i = 0; i < 20000 && !job.IsDone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!job.IsDone()) return 4;
        // Written up to the limit, then cut off.
        std::error_code error;
        if (fs::file_size(out, error) != 4096) return 5;
        job.Close();
        return fs::exists(out) ? 6 : 0;
    };
    EXPECT_EXIT(std::_Exit(child()), ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(fs::exists(out));
}

namespace {

std::vector<int16_t> PcmOf(const fs::path& file)
{
    const fs::path raw = file.string() + ".s16";
    EXPECT_TRUE(Ffmpeg("-i '" + file.string() + "' -f s16le -acodec pcm_s16le '" + raw.string() + "'"));
    const std::vector<uint8_t> bytes = ReadBytes(raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// The largest difference between two sample runs over frames [from, to).
int MaxGap(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t from, size_t to)
{
    int gap = 0;
    for (size_t i = from * 2; i < to * 2 && i < a.size() && i < b.size(); ++i) gap = std::max(gap, std::abs(a[i] - b[i]));
    return gap;
}

}  // namespace

TEST_F(RenderFileTest, ALaneEffectRendersThroughThePlugInAtItsLevel)
{
    AudioFX_Scan({"/usr/lib/ladspa"}, "");
    struct CatalogueEnd {
        ~CatalogueEnd() { AudioFX_Term(); }
    } end;
    const CStr tone = Tone("a", 440.0, 2.0);
    const fs::path wet = media / "wet.wav";
    // The delay line alone (balance 1), 10 ms: ffmpeg's ladspa filter on the item's file.
    ASSERT_TRUE(Ffmpeg("-i '" + (media / "a.wav").string() +
                       "' -af 'ladspa=file=delay:plugin=delay_5s:controls=c0=0.01|c1=1' -c:a pcm_s16le '" +
                       wet.string() + "'"));
    const std::vector<int16_t> dry = PcmOf(media / "a.wav");
    const std::vector<int16_t> theirs = PcmOf(wet);
    ASSERT_EQ(dry.size(), size_t(88200) * 2);
    ASSERT_EQ(theirs.size(), dry.size());
    ASSERT_GT(MaxGap(dry, theirs, 441, 88200), 1000);  // the delay is audible

    for (const bool flat : {true, false}) {
        SCOPED_TRACE(flat ? "flat 100" : "default triangle");
        TimelineRef mix = Make();
        CSpecLane* lane = mix->AddLane(kSpecLaneAudio);
        lane->SetStretchMode(0);
        ASSERT_NE(lane->AddItem(kSpecMediaAudio, tone, 0.0, 0.0, 2.0, 0.0), nullptr);
        CSpecEffect* effect = mix->AddLaneEffect(lane, kSpecEffectAudio, u"Simple Delay Line", 0.0, 2.0);
        ASSERT_NE(effect, nullptr);
        const auto blob = AudioFX_WriteParamBlob({0.01f, 1.0f});
        effect->SetParams(blob.data(), int32_t(blob.size()));
        if (flat) effect->SetEnvelopeEnabled(false);

        const fs::path out = TestHome() / "effect.wav";
        fs::remove(out);
        ASSERT_NO_FATAL_FAILURE(RenderWhole(mix.get(), out));
        const std::vector<int16_t> ours = PcmOf(out);
        ASSERT_EQ(ours.size(), dry.size());
        if (flat) {
            EXPECT_LE(MaxGap(ours, theirs, 0, 88200), 1);
        } else {
            // Level 0 at the start: the first block is the item's own sound. Around the
            // middle the level is near 100 % and the sound is the plug-in's; near the end
            // it is nearly dry again.
            EXPECT_LE(MaxGap(ours, dry, 0, 1024), 1);
            const int middleDry = MaxGap(ours, dry, 44100 - 1024, 44100 + 1024);
            EXPECT_GT(middleDry, 10000);
            EXPECT_LT(MaxGap(ours, theirs, 44100 - 1024, 44100 + 1024), middleDry / 10);
            EXPECT_LT(MaxGap(ours, dry, 88200 - 1024, 88200), middleDry / 10);
        }
    }
}
