// The audio parse job end to end: sources made by sox, flac and ffmpeg are parsed by the
// parsing manager into the media cache, checked through our WAV reader against the
// source and ffprobe, found complete after a restart, and served by the cached reader.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "TestHome.h"
#include "ToolRun.h"
#include "WaitFor.h"
#include "analysis/AudioParseJob.h"
#include "analysis/AudioReader.h"
#include "analysis/AudioSummary.h"
#include "analysis/MediaFile.h"
#include "analysis/ParseEntry.h"
#include "analysis/SoloMarks.h"
#include "analysis/TempoAnalyzer.h"
#include "export/wav/WavWriter.h"
#include "foundation/BinArchive.h"
#include "foundation/SysTimer.h"
#include "foundation/ThreadBase.h"
#include "media/AudioBuffer.h"
#include "media/AudioFormat.h"
#include "media/FileTypes.h"
#include "media/MemMgr.h"
#include "media/VideoFormat.h"
#include "media/WavReader.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

using test::WaitFor;

// Interleaved 16-bit stereo frames of a WAV in the cache's form, read through our reader.
std::vector<int16_t> ReadCacheForm(const CStr& path)
{
    // An empty result means that the file did not open, is not 44.1 kHz 16-bit stereo, or gave no
    // block. A caller's comparison then fails on the samples, so no separate error is needed.
    bool ok = false;
    CWavReader reader(path, ok);
    std::vector<int16_t> samples;
    if (!ok || reader.IsNot441Stereo16()) return samples;
    // A stereo frame of 16-bit samples takes 4 bytes, so 529200 data bytes are 132300 frames, and
    // the copy below takes two values for each.
    const int64_t frames = reader.GetDataSize() / 4;
    CAudioBuffer* block = reader.ReadPcm16(int32_t(frames), 0);
    if (!block) return samples;
    const auto* data = reinterpret_cast<const int16_t*>(block->GetDataPtr());
    samples.assign(data, data + frames * 2);
    // The samples have been copied out by now; the block belongs to this function and has to be
    // given back.
    block->Release();
    return samples;
}

// What a tool prints for a decode to raw 16-bit stereo 44.1 kHz.
std::vector<int16_t> FfmpegPcm(const fs::path& path)
{
    // The output options force stereo at 44.1 kHz whatever the source is, so the result can be set
    // beside cached audio directly. -nostdin keeps ffmpeg from taking input meant for the test
    // run.
    const std::string raw = ToolOutput("ffmpeg -v error -nostdin -i '" + path.string() +
                                       "' -f s16le -ac 2 -ar 44100 -");
    std::vector<int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

// The left channel's frequency from its rising zero crossings, and its RMS level in dBFS.
void ToneOf(const std::vector<int16_t>& samples, double& frequency, double& level)
{
    // A sine rises through zero once a cycle: 1320 crossings in 132300 frames give 1320 * 44100 /
    // 132300 = 440 Hz, and one crossing more or less at the ends shifts that by a third of a
    // hertz. With no frames the results are 0 Hz and -200 dB, which avoids a division by zero.
    const size_t frames = samples.size() / 2;
    int crossings = 0;
    double sum = 0.0;
    for (size_t i = 1; i < frames; ++i) {
        if (samples[2 * (i - 1)] < 0 && samples[2 * i] >= 0) ++crossings;
        sum += double(samples[2 * i]) * samples[2 * i];
    }
    frequency = frames ? crossings * 44100.0 / double(frames) : 0.0;
    level = frames ? 20.0 * std::log10(std::sqrt(sum / double(frames)) / 32768.0) : -200.0;
}

// A WAV in the cache's form whose samples tell their own position.
int16_t PatternSample(int64_t frame, int channel) { return int16_t((frame * 7 + channel * 1000) % 65536 - 32768); }

// Each sample is (frame * 7 + channel * 1000) modulo 65536, less 32768: frame 0 holds -32768 and
// -31768, frame 1 holds -32761 on the left. As 7 is odd, a channel repeats only after 65536
// frames, so a read that is off by a few frames or swaps the channels shows up as wrong values.
void WritePatternWav(const fs::path& path, int64_t frames)
{
    std::vector<int16_t> pcm(size_t(frames) * 2);
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) pcm[size_t(2 * i + c)] = PatternSample(i, c);
    const uint32_t data = uint32_t(pcm.size() * 2);
    std::ofstream out(path, std::ios::binary);
    // Writes the low byte first, as RIFF requires, whatever the byte order of the machine.
    auto le = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.put(char(v >> (8 * i)));
    };
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: the header is 44 bytes long, so 36 of them
    // count, plus the data. For 44100 frames that is 36 + 176400 = 176436.
    le(36 + data, 4);
    out.write("WAVEfmt ", 8);
    le(16, 4);
    // The format fields in order: PCM, two channels, the rate, bytes per second (44100 * 4), bytes
    // per frame, bits per sample. They have to agree with each other, because the tests count on
    // this file being taken as native and read without conversion.
    le(1, 2);
    le(2, 2);
    le(44100, 4);
    le(176400, 4);
    le(4, 2);
    le(16, 2);
    out.write("data", 4);
    le(data, 4);
    out.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(data));
}

// The cache folder of each test, the module "Reader" over it and the test clock.
class AudioCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test clock is chosen before the timer starts, and the reader is started last, once
        // the timer, the file types and both folders are there. The folders carry the test's name,
        // so that one test does not find another's cache.
        SysTimer_SetTestMode(true, 9000000);
        ASSERT_TRUE(SysTimer_Init());
        ASSERT_EQ(FileTypes_Init(), 1);
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        cache = TestHome() / ("cache-" + name);
        media = TestHome() / ("media-" + name);
        fs::create_directories(cache);
        fs::create_directories(media);
        Start();
    }
    void TearDown() override
    {
        // The reader is stopped while the timer still runs, the reverse of the order in SetUp.
        Stop();
        SysTimer_Kill();
        SysTimer_SetTestMode(false);
    }

    void Start() { ASSERT_TRUE(Reader_Init(CStr(cache.c_str()), CStr((cache / "text").c_str()))); }
    // As the program ends: every entry and record goes.
    void Stop()
    {
        Reader_Kill();
        MediaInfoCache_Kill();
    }

    CStr Media(const std::string& name) const { return CStr((media / name).c_str()); }

    // The entry of the file, started, with its audio job; the job has run when it returns.
    CParseEntry* Parse(const CStr& path, CAudioParseJob*& job)
    {
        // The caller owns a reference to both the entry and the job and must release each. If the
        // entry has no job, job is null and the entry is still returned.
        CParseEntry* entry = CParseEntry::GetOrCreate(path, true, nullptr);
        job = entry ? entry->GetAudioJob() : nullptr;
        if (!job) return entry;
        // A counted retry ends the wait too, so that a parse that fails does not use up the whole
        // waiting time. Returning is therefore no proof of success, and callers check IsComplete
        // themselves.
        WaitFor([&] { return job->IsComplete() || job->GetRetryCount() != 0; });
        return entry;
    }

    fs::path cache;
    fs::path media;
};

}  // namespace

TEST_F(AudioCache, SourcesBecomeCachedAudioOfTheirContent)
{
    // The four sources take different ways into the cache: one is already in its form, one needs
    // its channel doubled, one needs decoding and one needs a new sample rate. They share the same
    // 440 Hz tone at half amplitude, so one set of expected figures serves the inexact cases.
    ASSERT_TRUE(RunTool("sox -n -r 44100 -c 2 -b 16 '" + (media / "tone.wav").string() +
                        "' synth 3 sine 440 vol 0.5 2>/dev/null"));
    ASSERT_TRUE(Ffmpeg("-i '" + (media / "tone.wav").string() + "' -c:a libmp3lame -b:a 192k '" +
                       (media / "tone.mp3").string() + "'"));
    ASSERT_TRUE(RunTool("sox -n -r 44100 -c 1 -b 16 '" + (media / "mono.wav").string() +
                        "' synth 3 sine 440 vol 0.5 2>/dev/null"));
    ASSERT_TRUE(RunTool("sox -n -r 22050 -c 2 -b 16 '" + (media / "low.wav").string() +
                        "' synth 3 sine 440 vol 0.5 2>/dev/null"));
    const std::vector<int16_t> original = FfmpegPcm(media / "tone.wav");
    ASSERT_EQ(original.size(), size_t(3 * 44100 * 2));
    // The mono source as stereo: each sample on both sides.
    std::vector<int16_t> mono;
    {
        const std::string raw = ToolOutput("sox '" + (media / "mono.wav").string() + "' -t raw -");
        // Here the 2 is bytes per mono sample, while in the check of the original above it is
        // channels per frame; the two numbers agree by coincidence.
        ASSERT_EQ(raw.size(), size_t(3 * 44100 * 2));
        for (size_t i = 0; i < raw.size(); i += 2) {
            int16_t v;
            std::memcpy(&v, raw.data() + i, 2);
            mono.insert(mono.end(), {v, v});
        }
    }

    struct Case {
        const char* file;
        bool dataFile;                     // a ".~amd" is written
        const std::vector<int16_t>* exact;  // the samples it must hold, else a tone is checked
    };
    // A WAV already in the cache's form gets a summary but no data file, as its own samples are
    // used. Doubling a channel loses nothing, so the mono case is compared exactly; MP3 coding and
    // resampling change sample values, so those cases are checked by length, pitch and level.
    const Case cases[] = {
        {"tone.wav", false, &original}, {"mono.wav", true, &mono}, {"tone.mp3", true, nullptr},
        {"low.wav", true, nullptr},
    };
    for (const Case& c : cases) {
        CAudioParseJob* job = nullptr;
        CParseEntry* entry = Parse(Media(c.file), job);
        ASSERT_NE(entry, nullptr) << c.file;
        ASSERT_NE(job, nullptr) << c.file;
        ASSERT_TRUE(job->IsComplete()) << c.file << " " << job->GetStatusText().ToUtf8();
        EXPECT_TRUE(fs::exists(job->GetSummaryPath().ToUtf8())) << c.file;
        EXPECT_EQ(fs::exists(job->GetDataPath().ToUtf8()), c.dataFile) << c.file;
        // Cache files are the user's own.
        const auto perms = fs::status(job->GetSummaryPath().ToUtf8()).permissions();
        // The mask keeps the group and other bits, so mode 0600 passes while 0640 fails.
        EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none) << c.file;

        const std::vector<int16_t> cached = ReadCacheForm(c.dataFile ? job->GetDataPath() : Media(c.file));
        if (c.dataFile) {
            bool ok = false;
            CWavReader reader(job->GetDataPath(), ok);
            EXPECT_TRUE(ok && reader.Is64Bit()) << c.file;
            const auto amdPerms = fs::status(job->GetDataPath().ToUtf8()).permissions();
            EXPECT_EQ(amdPerms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none) << c.file;
        }
        if (c.exact) {
            EXPECT_EQ(cached, *c.exact) << c.file;
        } else {
            // ffprobe's figure for an MP3 counts the encoder's padding, which a decode trims.
            EXPECT_NEAR(double(cached.size()), double(FfmpegPcm(media / c.file).size()), 2 * 44100 * 0.005) << c.file;
            // A sine of amplitude 0.5 has an RMS of 0.354, or about -9.03 dBFS. The pitch check
            // also catches a missing rate conversion: the 22050 Hz source taken as 44100 Hz would
            // measure 880 Hz.
            double frequency = 0.0, level = 0.0;
            ToneOf(cached, frequency, level);
            EXPECT_NEAR(frequency, 440.0, 2.0) << c.file;
            EXPECT_NEAR(level, 20.0 * std::log10(0.5 / std::sqrt(2.0)), 1.0) << c.file;
        }
        EXPECT_EQ(job->GetTotalFrames(), int32_t(cached.size() / 2)) << c.file;
        job->Release();
        entry->Release();
    }
}

TEST_F(AudioCache, FlacSourceIsCachedSampleForSample)
{
    // FLAC is lossless, so the cached samples can be compared with the WAV that was encoded, with
    // no tolerance.
    ASSERT_TRUE(RunTool("sox -n -r 44100 -c 2 -b 16 '" + (media / "tone.wav").string() +
                        "' synth 3 sine 440 vol 0.5 2>/dev/null"));
    ASSERT_TRUE(RunTool("flac -s -f -o '" + (media / "tone.flac").string() + "' '" + (media / "tone.wav").string() + "'"));
    CMediaFile* record = CMediaFile::Lookup(Media("tone.flac"));
    ASSERT_NE(record, nullptr);
    const bool readable = record->HasAudio();
    record->Release();
    // The record is released before this point, because the skip leaves the function at once.
    if (!readable) GTEST_SKIP() << "no FLAC reader in the media access yet";
    CAudioParseJob* job = nullptr;
    CParseEntry* entry = Parse(Media("tone.flac"), job);
    ASSERT_TRUE(job && job->IsComplete());
    EXPECT_EQ(ReadCacheForm(job->GetDataPath()), FfmpegPcm(media / "tone.wav"));
    job->Release();
    entry->Release();
}

TEST_F(AudioCache, LaterStartFindsTheCacheAndAChangedDataFileIsParsedAgain)
{
    // The 48 kHz rate makes a conversion necessary, so there is a data file whose time can be
    // changed further down. Four seconds should come to 176400 frames, give or take 2 for rounding
    // in the resampler.
    ASSERT_TRUE(RunTool("sox -n -r 48000 -c 2 -b 16 '" + (media / "song.wav").string() +
                        "' synth 4 sine 300 vol 0.4 2>/dev/null"));
    const CStr path = Media("song.wav");
    CAudioParseJob* job = nullptr;
    CParseEntry* entry = Parse(path, job);
    ASSERT_TRUE(job && job->IsComplete());
    const CStr amd = job->GetDataPath();
    job->Release();
    entry->Release();

    // Killing the reader and the media records leaves just the files on disk, so a job that is
    // complete straight after the restart, without any wait, must have taken its result from them.
    Stop();
    Start();
    entry = CParseEntry::GetOrCreate(path, true, nullptr);
    job = entry->GetAudioJob();
    EXPECT_TRUE(job->IsComplete());  // at construction
    EXPECT_NEAR(job->GetTotalFrames(), 4 * 44100, 2);
    job->Release();
    entry->Release();

    // A data file written since its summary is not the one the summary describes.
    Stop();
    // Only the file's times change, not its bytes, so the refusal below comes from the time alone.
    // The reader is stopped first, so that the new job meets the changed file when it is built.
    struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimes(amd.ToUtf8().c_str(), times), 0);
    Start();
    entry = CParseEntry::GetOrCreate(path, true, nullptr);
    job = entry->GetAudioJob();
    EXPECT_FALSE(job->IsComplete());
    ASSERT_TRUE(WaitFor([&] { return job->IsComplete(); }));
    job->Release();
    entry->Release();
}

TEST_F(AudioCache, SummariesOfOldVersionsOrDamagedAreNotLoaded)
{
    ASSERT_TRUE(RunTool("sox -n -r 44100 -c 2 -b 16 '" + (media / "loop.wav").string() +
                        "' synth 2 sine 500 vol 0.4 2>/dev/null"));
    const CStr path = Media("loop.wav");
    CAudioParseJob* job = nullptr;
    CParseEntry* entry = Parse(path, job);
    ASSERT_TRUE(job && job->IsComplete());
    const std::string summary = job->GetSummaryPath().ToUtf8();
    job->Release();
    entry->Release();
    // With the reader stopped, the jobs in the loop are built directly over the summary file, and
    // no manager parses the source again and rewrites the summary between cases.
    Stop();

    const std::vector<uint8_t> written = ReadBytes(summary);
    // The version follows the header text: 0xFF, 0xFFFE, a one-byte length, the text.
    ASSERT_GT(written.size(), 8u);
    // The fixed part takes 1 + 2 + 1 = 4 bytes and the text two bytes per character, so a text of
    // 10 characters would put the version at offset 24.
    const size_t versionAt = 4 + size_t(written[3]) * 2;
    struct Case {
        const char* what;
        uint32_t version;
        bool recomputeCrc;
        bool usable;
    };
    // The version holds major, minor and a 16-bit build number: 0x012C is 300 and 0x012B is 299,
    // which puts two rows on either side of the limit. The usable row also shows that the patching
    // itself does not spoil a summary, so the refusals are due to the version or the damage.
    const Case cases[] = {
        {"refused version", 0x03010001, true, false},
        {"before 4.00.300", 0x0400012B, true, false},
        {"4.00.300", 0x0400012C, true, true},
        {"damaged", 0x0400012C, false, false},
    };
    for (const Case& c : cases) {
        // The last 4 bytes are the checksum. They are cut off because CrcTrailer appends a fresh
        // one for the patched body.
        std::vector<uint8_t> body(written.begin(), written.end() - 4);
        std::memcpy(body.data() + versionAt, &c.version, 4);
        if (!c.recomputeCrc) body[body.size() / 2] ^= 0x40;
        CBinArchive archive;
        archive.OpenMemoryWrite(0);
        archive.WriteBytes(body.data(), body.size());
        archive.CrcTrailer();
        std::vector<uint8_t> patched(archive.GetBuffer(), archive.GetBuffer() + archive.GetLength());
        // The damaged case gets its old checksum back. Otherwise the new one would match the
        // flipped bit and the damage could not be noticed.
        if (!c.recomputeCrc) std::copy(written.end() - 4, written.end(), patched.end() - 4);
        {
            std::ofstream out(summary, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(patched.data()), std::streamsize(patched.size()));
        }
        // The job looks for its summary while it is being constructed, so IsComplete answers at
        // once without a parse.
        CAudioParseJob direct(path, CStr(cache.c_str()));
        EXPECT_EQ(direct.IsComplete(), c.usable) << c.what;
        // Drops the media records, so that nothing learned in this case carries over to the next.
        MediaInfoCache_Kill();
    }
    // TearDown stops the reader, so it has to be running again by then.
    Start();
}

TEST_F(AudioCache, TagsWithAnAnalysisGiveTheGridWithoutAnalysing)
{
    // A native WAV of 3 s whose analysis tag states 128 BPM and whose loop chunk counts
    // 6 beats; its audio, silence, has no tempo of its own.
    CWavWriter writer(false);
    CAudioFormat format;
    format.SetDefaultPcm();
    CMediaTags tags;
    tags.SetAnalysis(128.0f, 0.0);
    const CStr path = Media("tagged.wav");
    ASSERT_TRUE(writer.Open(path, format, CVideoFormat(), tags, 0));
    CAudioBuffer* block = MemMgr_GetAudioBuffer(2, 44100, 44100 * 3, false);
    block->AppendSilence(44100 * 3);
    ASSERT_TRUE(writer.WriteAudio(block));
    block->Release();
    CMediaTags none;
    ASSERT_TRUE(writer.Close(none));
    std::vector<uint8_t> bytes = ReadBytes(path.ToUtf8());
    // A chunk is a four-letter id, a little-endian size and the body, here 24 bytes with the beat
    // count at offset 12. It goes in after the writer has closed the file, so the RIFF size must
    // be set again to the new length less 8, or the chunk would lie outside the RIFF.
    const uint8_t acid[8] = {'a', 'c', 'i', 'd', 24, 0, 0, 0};
    bytes.insert(bytes.end(), acid, acid + 8);
    std::vector<uint8_t> body(24, 0);
    body[12] = 6;  // beats
    bytes.insert(bytes.end(), body.begin(), body.end());
    const uint32_t riff = uint32_t(bytes.size() - 8);
    std::memcpy(bytes.data() + 4, &riff, 4);
    WriteBytes(path.ToUtf8(), bytes);

    CAudioParseJob* job = nullptr;
    CParseEntry* entry = Parse(path, job);
    ASSERT_TRUE(job && job->IsComplete()) << job->GetStatusText().ToUtf8();
    CBeatGrid* grid = job->GetBeatGrid();
    EXPECT_FLOAT_EQ(grid->GetBpm(), 128.0f);
    // At 128 BPM a beat lasts 20671.875 frames, so seven beats from frame 0 would fit into 132300
    // frames, the seventh at 124031. A count of 6 therefore comes from the loop chunk, and beat 1
    // is rounded to 20672.
    ASSERT_EQ(grid->GetCount(), 6);
    EXPECT_EQ(grid->GetBeat(1).position, int32_t(std::lround(60.0 / 128.0 * 44100)));
    CMediaFile* record = CMediaFile::Lookup(path);
    ASSERT_NE(record, nullptr);
    EXPECT_NEAR(record->GetDetectedBpm(), 128.0, 1e-3);
    record->Release();
    job->Release();
    entry->Release();
}

TEST_F(AudioCache, SeekIndexMapsCacheTimesToSourceTimes)
{
    WritePatternWav(media / "indexed.wav", 44100);
    const CStr path = Media("indexed.wav");
    CAudioParseJob empty(path, CStr(cache.c_str()));
    // Without a seek index, times pass through unchanged, negative ones included. This job also
    // supplies the path under which the next one looks for its summary.
    for (double x : {-1.0, 0.0, 2.5}) EXPECT_DOUBLE_EQ(empty.MapTime(x), x);

    // A summary of the native source with a seek index of three blocks.
    CAudioSummary summary;
    ASSERT_TRUE(CSoloMarks::Create(summary.marks, 44100));
    summary.marks->Finish();
    summary.seekIndex = {{0.0, 0.5}, {1.0, 2.0}, {2.0, 3.0}};
    CBinArchive archive;
    archive.OpenMemoryWrite(0);
    summary.Store(archive, 0, 0);
    {
        std::ofstream out(empty.GetSummaryPath().ToUtf8(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(archive.GetBuffer()), std::streamsize(archive.GetLength()));
    }
    CAudioParseJob job(path, CStr(cache.c_str()));
    ASSERT_TRUE(job.IsComplete());
    // The mapping takes the last entry at or before x and adds the remaining distance; it does not
    // interpolate. So 0.5 gives 0.5 + 0.5 = 1.0, where interpolation would give 1.25, and 7.0
    // gives 3.0 + 5.0 = 8.0. A time before the first entry is held at that entry's source time.
    const struct {
        double x, mapped;
    } cases[] = {{-1.0, 0.5}, {0.0, 0.5}, {0.5, 1.0}, {1.0, 2.0}, {1.5, 2.5}, {2.0, 3.0}, {7.0, 8.0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(job.MapTime(c.x), c.mapped) << c.x;
}

TEST_F(AudioCache, FinishThatCannotWriteItsSummaryLeavesNoCache)
{
    // Over 20 s, so that the finish goes straight to the summary.
    ASSERT_TRUE(RunTool("sox -n -r 32000 -c 2 -b 16 '" + (media / "long.wav").string() +
                        "' synth 21 sine 700 vol 0.3 2>/dev/null"));
    const fs::path folder = cache / "gone";
    fs::create_directories(folder);
    CAudioParseJob job(Media("long.wav"), CStr(folder.c_str()));
    job.Prepare(CStr(folder.c_str()));
    // The job is stepped by hand on the test's own thread, which lets the test stop exactly
    // between the last step and Finish. The limit on the count keeps a job that makes no progress
    // from hanging the run.
    for (int i = 0; i < 100000 && !job.IsFinalising() && !job.IsFailed(); ++i) job.Step(0.0, 0);
    ASSERT_TRUE(job.IsFinalising());
    // The folder is gone before the summary is written (as a full disk would refuse it).
    fs::remove_all(folder);
    job.Finish();
    EXPECT_TRUE(job.IsFailed());
    EXPECT_FALSE(fs::exists(job.GetDataPath().ToUtf8()));
}

// ---- the cached reader -------------------------------------------------------------------

class CachedReader : public AudioCache {
protected:
    void SetUp() override
    {
        // The base must come first, as it makes the folders and starts the reader that parses the
        // pattern file.
        AudioCache::SetUp();
        WritePatternWav(media / "pattern.wav", kFrames);
        entry = Parse(Media("pattern.wav"), job);
        ASSERT_TRUE(job && job->IsComplete());
    }
    void TearDown() override
    {
        // The references go back before the base stops the reader. Either may be null if SetUp
        // ended early.
        if (job) job->Release();
        if (entry) entry->Release();
        AudioCache::TearDown();
    }

    // frames frames read at position, as 16-bit values per channel.
    std::vector<int16_t> Read(int32_t position, int32_t frames, bool reverse, bool request, bool direct)
    {
        CAudioBuffer* out = MemMgr_GetAudioBuffer(2, 44100, frames, false);
        CAudioReader::FillBuffer(*job, position, *out, frames, reverse, request, direct);
        std::vector<int16_t> samples;
        // The valid frames need not begin at the start of the buffer, hence the added start frame.
        // Scaling by 32768 and rounding brings back the exact 16-bit values, so comparisons need
        // no tolerance.
        for (int32_t i = 0; i < out->GetValidFrames(); ++i)
            for (int c = 0; c < 2; ++c)
                samples.push_back(int16_t(std::lround(out->GetPlaneFloat(c)[out->GetStartFrame() + i] * 32768.0f)));
        out->Release();
        return samples;
    }
    static std::vector<int16_t> Expected(int64_t first, int32_t frames)
    {
        std::vector<int16_t> samples;
        for (int64_t i = first; i < first + frames; ++i)
            for (int c = 0; c < 2; ++c) samples.push_back(i >= 0 && i < kFrames ? PatternSample(i, c) : 0);
        return samples;
    }
    bool Loaded(std::initializer_list<int32_t> blocks)
    {
        for (int32_t b : blocks)
            if (!CAudioReader::IsBlockLoaded(*job, b)) return false;
        return true;
    }

    // Six full blocks and 1000 frames of a seventh, so block 6 is the last and lies mostly past
    // the end of the media.
    static constexpr int64_t kFrames = 6 * CAudioReader::kBlockFrames + 1000;
    CParseEntry* entry = nullptr;
    CAudioParseJob* job = nullptr;
};

TEST_F(CachedReader, DirectAndCachedReadsServeTheSameSamples)
{
    EXPECT_EQ(job->GetTotalFrames(), int32_t(kFrames));
    // The read takes 300 frames from block 0 and 700 from block 1, which is why the miss count
    // further down rises by 2: one for each block that was not loaded.
    const int32_t position = CAudioReader::kBlockFrames - 300;  // across a block boundary
    EXPECT_EQ(Read(position, 1000, false, false, true), Expected(position, 1000));
    // Before the media's start: silence, then the media from frame 0 (an item that starts
    // before its media).
    EXPECT_EQ(Read(-500, 200, false, false, true), Expected(-500, 200));
    EXPECT_EQ(Read(-100, 300, false, false, true), Expected(-100, 300));
    // Past the end: silence, without a miss.
    const int64_t misses = CAudioReader::GetCacheMisses(*job);
    EXPECT_EQ(Read(int32_t(kFrames) + 10, 500, false, true, false), Expected(kFrames + 10, 500));
    EXPECT_EQ(CAudioReader::GetCacheMisses(*job), misses);

    // The first cached read misses and plays silence; once loaded it matches the file.
    EXPECT_EQ(Read(position, 1000, false, true, false), std::vector<int16_t>(2000, 0));
    EXPECT_EQ(CAudioReader::GetCacheMisses(*job), misses + 2);
    ASSERT_TRUE(WaitFor([&] { return Loaded({0, 1}); }));
    EXPECT_EQ(Read(position, 1000, false, true, false), Expected(position, 1000));
    EXPECT_EQ(CAudioReader::GetCacheMisses(*job), misses + 2);
    EXPECT_EQ(Read(-100, 300, false, false, false), Expected(-100, 300));
    // The last block reaches past the end with silence.
    CAudioReader::RequestBlocks(*job, int32_t(kFrames) - 100, int32_t(kFrames), false);
    ASSERT_TRUE(WaitFor([&] { return Loaded({6}); }));
    EXPECT_EQ(Read(int32_t(kFrames) - 100, 300, false, false, false), Expected(kFrames - 100, 300));

    // Reverse: the range that ends at the position, backwards.
    std::vector<int16_t> backwards;
    const std::vector<int16_t> forwards = Expected(position, 1000);
    // The frames are turned round but not the channels: the first pair is frame position + 999,
    // left before right, and the last pair is the frame at position.
    for (int i = 999; i >= 0; --i) backwards.insert(backwards.end(), {forwards[2 * i], forwards[2 * i + 1]});
    EXPECT_EQ(Read(position, 1000, true, false, false), backwards);
}

TEST_F(CachedReader, RequestsQueueTheRangeAndReadAheadInTheDirectionOfPlay)
{
    const int32_t b = CAudioReader::kBlockFrames;
    {
        // Holding the loader keeps the requested blocks in the queue, so that the list and its
        // order can be checked. The pause must end with this scope, or the wait after it could not
        // succeed.
        CThreadPause hold(AudioParseJob_GetLoaderChain());
        // Blocks 1 to 3 (margins of 5000 frames included), then 2 s ahead.
        EXPECT_EQ(CAudioReader::RequestBlocks(*job, b + 6000, 4 * b - 6000, false), 0);
        EXPECT_EQ(CAudioReader::GetQueuedBlocks(*job), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    }
    ASSERT_TRUE(WaitFor([&] { return Loaded({1, 2, 3, 4, 5}); }));
    // The same request now returns 1 because its blocks are loaded; the 0 above meant that some
    // were still missing.
    EXPECT_EQ(CAudioReader::RequestBlocks(*job, b + 6000, 4 * b - 6000, false), 1);
    EXPECT_FALSE(CAudioReader::IsBlockLoaded(*job, 0));

    // Reverse play asks for what lies below, downwards.
    CAudioParseJob* fresh = nullptr;
    // A second file gives a job with no blocks loaded yet, so its queue is not shortened by what
    // the first part has read.
    WritePatternWav(media / "other.wav", kFrames - 1);
    CParseEntry* other = Parse(Media("other.wav"), fresh);
    ASSERT_TRUE(fresh && fresh->IsComplete());
    {
        CThreadPause hold(AudioParseJob_GetLoaderChain());
        // With the margins the range runs from 4b + 1000 to 5b - 1000, which lies in block 4
        // alone. Blocks 3 and 2 are read ahead, nearest first, because reverse play reaches them
        // in that order.
        EXPECT_EQ(CAudioReader::RequestBlocks(*fresh, 4 * b + 6000, 5 * b - 6000, true), 0);
        EXPECT_EQ(CAudioReader::GetQueuedBlocks(*fresh), (std::vector<int32_t>{4, 3, 2}));
    }
    fresh->Release();
    other->Release();
}

TEST_F(CachedReader, BlocksUnusedForTwoSecondsAreFreed)
{
    EXPECT_EQ(CAudioReader::RequestBlocks(*job, 0, 1000, false), 0);
    ASSERT_TRUE(WaitFor([&] { return Loaded({0, 1}); }));
    SysTimer_TestStep(1500);
    // Block 0 is used again (backwards, so nothing is read ahead); block 1 ages.
    EXPECT_EQ(CAudioReader::RequestBlocks(*job, 0, 1000, true), 1);
    // The clock steps are milliseconds. Block 1 is now 2100 old and past the limit, while block 0
    // was used 600 ago; the next step of 1500 brings block 0 to 2100 as well. Asking whether a
    // block is loaded must not count as a use, or the last wait would fail.
    SysTimer_TestStep(600);
    ASSERT_TRUE(WaitFor([&] { return !CAudioReader::IsBlockLoaded(*job, 1); }));
    EXPECT_TRUE(CAudioReader::IsBlockLoaded(*job, 0));
    SysTimer_TestStep(1500);
    ASSERT_TRUE(WaitFor([&] { return !CAudioReader::IsBlockLoaded(*job, 0); }));
}

TEST_F(CachedReader, APendingJobPlaysSilenceAndAsksForNothing)
{
    WritePatternWav(media / "waiting.wav", 50000);
    // The entry is created with false, so its job is not started and stays pending for the whole
    // test.
    CParseEntry* waiting = CParseEntry::GetOrCreate(Media("waiting.wav"), false, nullptr);
    CAudioParseJob* pending = waiting->GetAudioJob();
    EXPECT_EQ(pending->GetState(), kJobPending);
    // For a pending job 1 means that there is nothing to wait for, so playback is not held up by a
    // source that is still to be parsed.
    EXPECT_EQ(CAudioReader::RequestBlocks(*pending, 0, 40000, false), 1);
    CAudioBuffer* out = MemMgr_GetAudioBuffer(2, 44100, 4000, false);
    CAudioReader::FillBuffer(*pending, 0, *out, 4000, false, true, true);
    // The buffer must be filled to its full length with silence, even though the call allows both
    // requests and direct reads; an empty buffer would not do.
    EXPECT_EQ(out->GetValidFrames(), 4000);
    float peak = 0.0f;
    for (int i = 0; i < 4000; ++i) peak = std::max(peak, std::fabs(out->GetPlaneFloat(0)[i]));
    EXPECT_EQ(peak, 0.0f);
    out->Release();
    pending->Release();
    waiting->Release();
}
