// The per-media record: values and their thresholds, facts of files ffmpeg makes, the
// store across a restart of the modules, the thumbnail record and the frame search.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "StreamFacts.h"
#include "TestHome.h"
#include "ToolRun.h"
#include "analysis/FileSigDb.h"
#include "analysis/MediaFile.h"
#include "analysis/MediaThumb.h"
#include "analysis/SapStore.h"
#include "analysis/options/DefaultImageLength.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "media/FileTypes.h"
#include "media/MediaDisplayLookup.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "media/XBuffer.h"
#include "platform/thread/PlatEvent.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

// Empties the test's folder before making it again, so a store left by an earlier run can't answer
// for this one. Each test passes a name of its own; a second call with the same name would delete
// what the first caller is still using.
fs::path Folder(const std::string& name)
{
    const fs::path folder = TestHome() / ("mediafile_" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// A file of its own content whose type the media table does not know: its record gets
// no facts from the file.
CStr Unknown(const fs::path& folder, const std::string& name)
{
    // The content has to differ from name to name, because records go by content and not by path:
    // two files with equal bytes would share one record. Names of the same length, such as t0.bin
    // and t1.bin, get the same 4000 bytes, so the name appended at the end is what tells them
    // apart.
    std::vector<uint8_t> bytes(4000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 31 + name.size() * 7 + (i >> 8));
    bytes.insert(bytes.end(), name.begin(), name.end());
    WriteBytes(folder / name, bytes);
    return CStr((folder / name).c_str());
}

CStr PathOf(const fs::path& path) { return CStr(path.c_str()); }

// The entries go into the command unquoted, so a caller can append further options, as in
// "stream=width,height -select_streams v". The path stands in single quotes and must not contain
// one. The output is the bare values, separated by commas, with the line break ffprobe prints.
std::string Probe(const fs::path& file, const std::string& entries)
{
    return ToolOutput("ffprobe -v error -show_entries " + entries + " -of csv=p=0 '" + file.string() + "'");
}

// The records of a test leave the map at its end, stored when the store runs.
struct CacheScope {
    // Declare the scope before the media handles of a test. Locals are destroyed in reverse, so
    // the handles then release their records first and the cache is shut down last.
    ~CacheScope() { MediaInfoCache_Kill(); }
};

// The modules in the chain's order: store, signature cache, media records.
struct Modules {
    // The checks are EXPECT and not ASSERT because a constructor can't hold gtest's fatal
    // assertions, which return from the function. A failed start is therefore reported while the
    // test runs on.
    explicit Modules(const fs::path& folder)
    {
        EXPECT_TRUE(Sap_Init(CStr(folder.c_str()), CStr()));
        EXPECT_TRUE(FileSig_Init(CStr(folder.c_str())));
        EXPECT_TRUE(MediaInfoCache_Init());
    }
    // Shuts down in reverse of the start. The media records go first, since changed ones are
    // written out on the way and need the store still open. A Modules object must outlive the
    // media handles of its block, so it is declared before them.
    ~Modules()
    {
        MediaInfoCache_Kill();
        FileSig_Kill();
        Sap_Kill();
    }
};

// Frames are given back through Release and not delete, so a plain unique_ptr would be wrong. The
// handle takes over the reference that the allocation, the decoder or GetThumbnail returned and
// adds none of its own.
struct ReleaseFrame {
    void operator()(CVideoBuffer* frame) const
    {
        if (frame) frame->Release();
    }
};
using Frame = std::unique_ptr<CVideoBuffer, ReleaseFrame>;

// Each Lookup hands out a reference of its own, even when two calls return the same record, so
// each result goes into its own handle. Release may also be the moment a detached record is
// written to the store, which makes the time of a reset matter to the tests.
struct ReleaseMedia {
    void operator()(CMediaFile* media) const
    {
        if (media) media->Release();
    }
};
using Media = std::unique_ptr<CMediaFile, ReleaseMedia>;

// A picture with a smooth pattern (JPEG keeps it well) and, at 32 bits, a ramp of alpha.
Frame Pattern(int32_t width, int32_t height, int32_t format)
{
    Frame frame(MemMgr_GetVideoBuffer(CPointV(width, height), format));
    const int32_t bytes = format == kPixelRgb32 ? 4 : 3;
    // Rows are reached through the pitch, which may be larger than width times bytes. The ramps
    // stay below 255: at 120 by 90, the last column gives 119 * 255 / 120 = 252 and the last alpha
    // is (119 + 89) * 255 / 210 = 252.
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = frame->GetPlane(0) + int64_t(y) * frame->GetPitch(0);
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = row + x * bytes;
            p[0] = uint8_t(x * 255 / width);
            p[1] = uint8_t(y * 255 / height);
            p[2] = 128;
            if (bytes == 4) p[3] = uint8_t((x + y) * 255 / (width + height));
        }
    }
    return frame;
}

// The largest difference of any byte of the pictures' pixels.
int MaxDifference(const CVideoBuffer& a, const CVideoBuffer& b)
{
    // Size and depth are taken from the first picture alone, so the caller must know that the
    // second has the same ones. At 32 bits the alpha bytes count in the difference too.
    const int32_t bytes = a.GetPixelFormat() == kPixelRgb32 ? 4 : 3;
    int most = 0;
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth() * bytes; ++x)
            most = std::max(most, std::abs(int(a.GetPlane(0)[int64_t(y) * a.GetPitch(0) + x]) -
                                           int(b.GetPlane(0)[int64_t(y) * b.GetPitch(0) + x])));
    return most;
}

// Copies the valid bytes out, so that the record can be released while the test goes on reading or
// altering them.
std::vector<uint8_t> RecordBytes(const CXBuffer& record)
{
    return std::vector<uint8_t>(record.GetValidData(), record.GetValidData() + record.GetLength());
}

}  // namespace

// The steps run in order on one record and build on each other: whether a value counts as a change
// depends on what the steps before it left behind. Moving or dropping one alters the expectation
// of those that follow.
TEST(MediaFile, NewRecordValuesAndWhatCountsAsAChange)
{
    CacheScope scope;
    const fs::path folder = Folder("values");
    Media media(CMediaFile::Lookup(Unknown(folder, "values.bin")));
    ASSERT_NE(media, nullptr);
    // A type the media table does not know leaves the record as it was made.
    EXPECT_FALSE(media->AreFactsKnown());
    EXPECT_FALSE(media->IsDirty());
    // Mode 3 is the unset one. The tempo of 120 is a fallback and not a finding, which is why the
    // two Has calls below must still say no while both getters return a number.
    EXPECT_EQ(media->GetBpmMode(), 3);
    EXPECT_DOUBLE_EQ(media->GetDetectedBpm(), 120.0);
    EXPECT_DOUBLE_EQ(media->GetBpm(), 120.0);
    EXPECT_EQ(media->GetPreviewVolume(), 100);
    EXPECT_EQ(media->GetOrientation(), 0);
    EXPECT_FALSE(media->HasDetectedBpm());
    EXPECT_FALSE(media->HasUserBpm());
    EXPECT_TRUE(media->GetSizeText().IsEmpty());

    struct Step {
        const char* what;
        std::function<void(CMediaFile&)> apply;
        bool changes;
    };
    // Small differences are no change. A user tempo of 128.0004 after 128 is ignored, 128.001 is
    // taken. For the length, 30.00005 after 30 is ignored and 30.0002 is taken. SetDetectedBpm and
    // SetStoredDuration write the same length: 30.00025 is no change since it lies 0.00005 from
    // the 30.0002 the step before it set.
    const Step steps[] = {
        {"orientation 1", [](CMediaFile& m) { m.SetOrientation(1); }, true},
        {"orientation 1 again", [](CMediaFile& m) { m.SetOrientation(1); }, false},
        {"quality 40", [](CMediaFile& m) { m.SetPreviewVolume(40); }, true},
        {"quality 40 again", [](CMediaFile& m) { m.SetPreviewVolume(40); }, false},
        {"mode 1", [](CMediaFile& m) { m.SetBpmMode(1); }, true},
        {"user 128", [](CMediaFile& m) { m.SetUserBpm(128.0f); }, true},
        {"user 128.0004", [](CMediaFile& m) { m.SetUserBpm(128.0004f); }, false},
        {"user 128.001", [](CMediaFile& m) { m.SetUserBpm(128.001f); }, true},
        {"detected 100, 30 s", [](CMediaFile& m) { m.SetDetectedBpm(100.0f, 30.0); }, true},
        {"detected 100.0005, 30.00005 s", [](CMediaFile& m) { m.SetDetectedBpm(100.0005f, 30.00005); }, false},
        {"detected 100, 30.0002 s", [](CMediaFile& m) { m.SetDetectedBpm(100.0f, 30.0002); }, true},
        {"stored 30.00025 s", [](CMediaFile& m) { m.SetStoredDuration(30.00025); }, false},
        {"stored 31 s", [](CMediaFile& m) { m.SetStoredDuration(31.0); }, true},
        {"marked", [](CMediaFile& m) { m.MarkChanged(); }, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Both counters are read afresh for each step. A change moves the record's own count and
        // lowers the stamp of the whole cache by exactly one; a step without a change must leave
        // both alone.
        const int32_t count = media->GetChangeCount();
        const int32_t stamp = MediaInfoCache_GetStamp();
        s.apply(*media);
        EXPECT_EQ(media->GetChangeCount() != count, s.changes);
        EXPECT_EQ(MediaInfoCache_GetStamp(), s.changes ? stamp - 1 : stamp);
    }
    EXPECT_TRUE(media->IsDirty());
    // No reader has filled this record. The values set by the steps are enough to make its facts
    // known, in contrast to the second record below, which gets an orientation and nothing else.
    EXPECT_TRUE(media->AreFactsKnown());
    EXPECT_EQ(media->GetOrientation(), 1);
    EXPECT_EQ(media->GetPreviewVolume(), 40);
    EXPECT_EQ(media->GetBpmMode(), 1);
    // The user's tempo wins over the detected one: GetBpm gives 128.001 although the detected
    // value is 100. The tolerance covers the float in which the user's tempo is passed.
    EXPECT_NEAR(media->GetBpm(), 128.001, 1e-4);
    EXPECT_DOUBLE_EQ(media->GetDetectedBpm(), 100.0);
    EXPECT_DOUBLE_EQ(media->GetEffectiveDuration(), 31.0);

    // The orientation alone does not make the facts known.
    Media other(CMediaFile::Lookup(Unknown(folder, "turned.bin")));
    other->SetOrientation(2);
    EXPECT_TRUE(other->IsDirty());
    EXPECT_FALSE(other->AreFactsKnown());
    // The stamp counts downwards, so after a reset to 0 the next change takes it to -1. Code that
    // watches it should test for a difference or a lower value, not for growth.
    MediaInfoCache_ResetStamp();
    EXPECT_EQ(MediaInfoCache_GetStamp(), 0);
}

TEST(MediaFile, DetectedTempoComesFromTheTags)
{
    CacheScope scope;
    const fs::path folder = Folder("tempo");
    // A tempo of 500 is out of range and gives way to a better source if the tags have one. 250
    // beats over 120 s make 250 * 60 / 120 = 125; without beats the analysed 140 is taken. With
    // neither, 500 stays, and without a tempo tag the detected value remains unset.
    struct Case {
        const char* what;
        float tempo;
        int32_t beats;      // over 120 s; 0 for none
        float analysed;     // 0 for none
        float detected;     // -1: unset
    } cases[] = {
        {"in range", 128.0f, 0, 0.0f, 128.0f},
        {"500 with a beat count of 125", 500.0f, 250, 0.0f, 125.0f},
        {"500 with an analysed 140", 500.0f, 0, 140.0f, 140.0f},
        {"500 alone stays", 500.0f, 0, 0.0f, 500.0f},
        {"no tempo tag", -1.0f, 0, 0.0f, -1.0f},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Media media(CMediaFile::Lookup(Unknown(folder, "t" + std::to_string(n++) + ".bin")));
        CStreamFacts facts;
        CAudioFormat audio;
        // The bit rate fits the other values: 44100 samples * 2 channels * 16 bits = 1411200 bits
        // per second. The length of 120 s is the same one the beat count is given for.
        audio.Set(16, 2, 44100, 1411200, 120.0);
        CMediaTags tags;
        tags.SetTempo(c.tempo);
        // The beat count and the analysed tempo are set for the cases that have them and otherwise
        // left untouched, so that a missing tag is tested as missing and not as a tag of value 0.
        if (c.beats) tags.SetBeatCount(c.beats, 120.0);
        if (c.analysed > 0.0f) tags.SetAnalysis(c.analysed, 0.25);
        facts.SetAudioFormat(audio);
        facts.SetTags(tags);
        media->FillFromReader(facts);
        EXPECT_EQ(media->HasDetectedBpm(), c.detected != -1.0f);
        // An unset tempo is expected as 120, the fallback of a new record, and not as the -1 that
        // marks it in the table and in the tags.
        EXPECT_FLOAT_EQ(float(media->GetDetectedBpm()), c.detected == -1.0f ? 120.0f : c.detected);
        EXPECT_TRUE(media->IsAudioOnly());
        EXPECT_TRUE(media->IsDirty());
    }
}

TEST(MediaFile, DisplaySizeAndAspect)
{
    CacheScope scope;
    const fs::path folder = Folder("display");
    // The column shown is the size before the orientation, turned the size after it; odd quarter
    // turns swap the sides. An aspect other than 1:1 sets the width from the height, and the sides
    // come out even: 576 * 16 / 15 = 614.4 gives 614, and 321 by 241 at 4:3 gives 320 by 240.
    struct Case {
        const char* what;
        bool still;
        CPointV size;
        int32_t aspectX, aspectY;
        int32_t orientation;
        CPointV shown, turned;
    } cases[] = {
        {"photo upright", true, {4000, 3000}, 1, 1, 0, {4000, 3000}, {4000, 3000}},
        {"photo a quarter turn", true, {4000, 3000}, 1, 1, 1, {4000, 3000}, {3000, 4000}},
        {"photo half a turn", true, {4000, 3000}, 1, 1, 2, {4000, 3000}, {4000, 3000}},
        {"photo three quarters", true, {4000, 3000}, 1, 1, 3, {4000, 3000}, {3000, 4000}},
        {"wide pixels", false, {720, 576}, 16, 15, 0, {614, 576}, {614, 576}},
        {"odd sides", false, {321, 241}, 4, 3, 1, {320, 240}, {240, 320}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Media media(CMediaFile::Lookup(Unknown(folder, "d" + std::to_string(n++) + ".bin")));
        CStreamFacts facts;
        CVideoFormat video;
        if (c.still) video.SetStill(c.size, 24);
        else video.Set(c.size, 25.0f, 0, 24, 1, 10.0);
        video.SetAspect(c.aspectX, c.aspectY);
        facts.SetVideoFormat(video);
        media->FillFromReader(facts);
        media->SetOrientation(c.orientation);
        // The frame size stays that of the file whatever the aspect and orientation are; the
        // display sizes below are derived from it on request.
        EXPECT_EQ(media->GetFrameSize().x, c.size.x);
        EXPECT_EQ(media->GetDisplaySize(false).x, c.shown.x);
        EXPECT_EQ(media->GetDisplaySize(false).y, c.shown.y);
        EXPECT_EQ(media->GetDisplaySize(true).x, c.turned.x);
        EXPECT_EQ(media->GetDisplaySize(true).y, c.turned.y);
        // The aspect follows the turned size, so a 4000 by 3000 photo with a quarter turn gives
        // 3000 / 4000 = 0.75 and not 1.33.
        EXPECT_FLOAT_EQ(media->GetDisplayAspect(), float(c.turned.x) / float(c.turned.y));
    }
    // A record without picture facts has no height to divide by. It must answer with a zero size
    // and an aspect of 0.
    Media none(CMediaFile::Lookup(Unknown(folder, "none.bin")));
    EXPECT_TRUE(none->GetDisplaySize(true).IsZero());
    EXPECT_EQ(none->GetDisplayAspect(), 0.0f);
}

TEST(MediaFile, MixSettingsTakeOnlyWhatIsUnset)
{
    CacheScope scope;
    const fs::path folder = Folder("settings");
    // What a mix remembers of a still: tempo mode 2, user tempo 100, a quarter turn, 7 s.
    Media saved(CMediaFile::Lookup(Unknown(folder, "saved.bin")));
    saved->SetBpmMode(2);
    saved->SetUserBpm(100.0f);
    saved->SetOrientation(1);
    saved->SetStoredDuration(7.0);
    saved->SetPreviewVolume(30);
    CBinArchive out;
    out.OpenMemoryWrite(0);
    // SerializeSettings works in both directions: the archive it is given decides whether it
    // writes, as here, or reads, as in the load helper below.
    ASSERT_TRUE(saved->SerializeSettings(out));
    const std::vector<uint8_t> mix(out.GetBuffer(), out.GetBuffer() + out.GetLength());
    // The block lies after the chunk's header, field by field.
    ASSERT_GE(mix.size(), kMediaValuesBytes);
    // The values are the last kMediaValuesBytes of the chunk, so the block is found from the end,
    // whatever length the header has.
    const uint8_t* block = mix.data() + mix.size() - kMediaValuesBytes;
    int32_t mode, orientation, quality;
    float user, reserved;
    double stored;
    // The offsets are the layout of saved mixes: mode at 0, user tempo at 8, length at 16,
    // orientation at 24, a reserved float at 28 and the preview volume at 32. Moving a field would
    // make mixes written before unreadable. memcpy is used because the block may lie at an address
    // not aligned for a double.
    std::memcpy(&mode, block, 4);
    std::memcpy(&user, block + 8, 4);
    std::memcpy(&stored, block + 16, 8);
    std::memcpy(&orientation, block + 24, 4);
    std::memcpy(&reserved, block + 28, 4);
    std::memcpy(&quality, block + 32, 4);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(user, 100.0f);
    EXPECT_EQ(stored, 7.0);
    EXPECT_EQ(orientation, 1);
    EXPECT_EQ(reserved, -1.0f);
    EXPECT_EQ(quality, 30);

    // Each load opens an archive of its own over the bytes, so one saved chunk can be read into
    // several records. The result is that of SerializeSettings, false for a chunk that can't be
    // read whole.
    auto load = [&](CMediaFile& media, const std::vector<uint8_t>& bytes) {
        CBinArchive in;
        in.OpenMemoryRead(bytes.data(), bytes.size());
        return media.SerializeSettings(in);
    };
    // Makes the record a still of 640 by 480. A still has no length of its own in the file, so the
    // length a mix remembers can take effect.
    auto still = [](CMediaFile& media) {
        CStreamFacts facts;
        CVideoFormat video;
        video.SetStill(CPointV(640, 480), 24);
        facts.SetVideoFormat(video);
        media.FillFromReader(facts);
    };

    // The user's 90 stays; the unset mode and orientation and the still's length are taken.
    Media set(CMediaFile::Lookup(Unknown(folder, "set.bin")));
    still(*set);
    set->SetUserBpm(90.0f);
    ASSERT_TRUE(load(*set, mix));
    EXPECT_DOUBLE_EQ(set->GetBpm(), 90.0);
    EXPECT_EQ(set->GetBpmMode(), 2);
    EXPECT_EQ(set->GetOrientation(), 1);
    EXPECT_DOUBLE_EQ(set->GetEffectiveDuration(), 7.0);
    // The quality is the record's own.
    EXPECT_EQ(set->GetPreviewVolume(), 100);

    // Values set here win; a moving picture keeps its own length.
    Media video(CMediaFile::Lookup(Unknown(folder, "video.bin")));
    CStreamFacts facts;
    CVideoFormat moving;
    moving.Set(CPointV(320, 240), 25.0f, 0, 24, 1, 12.0);
    facts.SetVideoFormat(moving);
    video->FillFromReader(facts);
    // Mode 0 is a value that was set, as unset is 3, so the mix's mode 2 must not replace it.
    // Orientation 3 likewise stands against the mix's 1. The user tempo was not set here, so the
    // mix's 100 fills it.
    video->SetBpmMode(0);
    video->SetOrientation(3);
    ASSERT_TRUE(load(*video, mix));
    EXPECT_EQ(video->GetBpmMode(), 0);
    EXPECT_EQ(video->GetOrientation(), 3);
    EXPECT_DOUBLE_EQ(video->GetBpm(), 100.0);
    EXPECT_DOUBLE_EQ(video->GetEffectiveDuration(), 12.0);

    // A cut chunk fails and changes nothing; a block of unusable values is taken as unset.
    Media cut(CMediaFile::Lookup(Unknown(folder, "cut.bin")));
    const int32_t count = cut->GetChangeCount();
    // One byte short is enough to fail. The change count shows that nothing was applied before the
    // end was found missing, so the same record can serve for the next load.
    EXPECT_FALSE(load(*cut, std::vector<uint8_t>(mix.begin(), mix.end() - 1)));
    EXPECT_EQ(cut->GetChangeCount(), count);
    std::vector<uint8_t> wild = mix;
    uint8_t* w = wild.data() + wild.size() - kMediaValuesBytes;
    const float nan = std::nanf("");
    const int32_t farTurn = 9;
    // Puts NaN at offset 8, the user tempo, and 9 at offset 24, the orientation, where the turns
    // run from 0 to 3. The chunk itself is whole, so the load succeeds; only the two values are
    // dropped.
    std::memcpy(w + 8, &nan, 4);
    std::memcpy(w + 24, &farTurn, 4);
    ASSERT_TRUE(load(*cut, wild));
    EXPECT_FALSE(cut->HasUserBpm());
    EXPECT_EQ(cut->GetOrientation(), 0);
}

TEST(MediaFile, FactsOfFilesFfmpegMakes)
{
    // The types must be in the media table before a Lookup, or the files made below would count as
    // unknown and their records would stay without facts.
    ASSERT_EQ(FileTypes_Init(), 1);
    CacheScope scope;
    ToolDir dir;
    const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=44100 -ac 2 ";
    // The tolerance is in seconds. The WAV's length follows from its sample count and is held to a
    // millisecond. In the compressed files, padding and packet borders shift it: an MP3 frame of
    // 1152 samples at 44100 Hz lasts about 26 ms, so 0.06 s allows two of them.
    struct Case {
        const char* file;
        std::string make;
        bool video;
        double tolerance;
    } cases[] = {
        {"a.wav", tone + "-t 10 -c:a pcm_s16le", false, 0.001},
        {"a.mp3", tone + "-t 3 -c:a libmp3lame", false, 0.06},
        {"a.wmv", "-f lavfi -i testsrc=size=160x120:rate=25 " + tone + "-t 2 -c:v wmv2 -c:a wmav2", true, 0.06},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The tone text ends in -ac 2, an output option, so another input has to stand before it,
        // as the test picture of the WMV case does. The file name goes last.
        ASSERT_TRUE(Ffmpeg(c.make + " " + dir.Quoted(c.file)));
        Media media(CMediaFile::Lookup(PathOf(dir / c.file)));
        ASSERT_NE(media, nullptr);
        EXPECT_TRUE(media->AreFactsKnown());
        EXPECT_TRUE(media->IsDirty());
        const double probed = std::atof(Probe(dir / c.file, "format=duration").c_str());
        EXPECT_NEAR(media->GetDuration(), probed, c.tolerance);
        EXPECT_TRUE(media->HasAudio());
        EXPECT_EQ(media->IsVideoWithAudio(), c.video);
        EXPECT_EQ(media->IsAudioOnly(), !c.video);
        const CAudioFormat audio = media->GetAudioFormat();
        // The expected text is built in the form ffprobe prints, sample rate before channels and a
        // line break at the end, so that the two can be compared as they are.
        EXPECT_EQ(std::to_string(audio.GetSampleRate()) + "," + std::to_string(audio.GetChannels()) + "\n",
                  Probe(dir / c.file, "stream=sample_rate,channels -select_streams a"));
        if (c.video) {
            const CPointV size = media->GetFrameSize();
            EXPECT_EQ(std::to_string(size.x) + "," + std::to_string(size.y) + "\n",
                      Probe(dir / c.file, "stream=width,height -select_streams v"));
            EXPECT_TRUE(media->IsVideo());
        }
    }

    // The texts of the WAV: kilobytes with separators, no picture, the last write in local
    // time, the length, no tempo.
    Media wav(CMediaFile::Lookup(PathOf(dir / "a.wav")));
    const uintmax_t bytes = fs::file_size(dir / "a.wav");
    // A kilobyte is 1000 bytes here. Ten seconds are 10 * 44100 * 4 = 1,764,000 bytes of samples,
    // and the header is too small to reach another thousand. The loop sets commas from the right:
    // with 1764 it starts at position 1 and gives 1,764.
    std::string kilobytes = std::to_string(bytes / 1000);
    for (int pos = int(kilobytes.size()) - 3; pos > 0; pos -= 3) kilobytes.insert(size_t(pos), ",");
    EXPECT_EQ(wav->GetSizeText().ToUtf8(), kilobytes);
    EXPECT_EQ(kilobytes, "1,764");
    EXPECT_EQ(wav->GetFrameSizeText().ToUtf8(), "0 x 0");
    EXPECT_EQ(wav->GetDurationText().ToUtf8(), "00:10:000");
    EXPECT_TRUE(wav->GetBpmText().IsEmpty());
    struct stat info {};
    ASSERT_EQ(stat((dir / "a.wav").c_str(), &info), 0);
    std::tm local{};
    localtime_r(&info.st_mtime, &local);
    char date[128];
    // The %c form depends on the locale and the time zone of the process, so the expected text is
    // made at run time with the same conversion and not written out.
    std::strftime(date, sizeof date, "%c", &local);
    EXPECT_EQ(wav->GetDateText().ToUtf8(), date);
    wav->SetDetectedBpm(97.5f, 10.0);
    EXPECT_EQ(wav->GetBpmText().ToUtf8(), "97.500");

    // An unreadable file of a known type still gets a record, empty and kept.
    WriteBytes(dir / "broken.wav", std::vector<uint8_t>(3000, 0x5A));
    Media broken(CMediaFile::Lookup(PathOf(dir / "broken.wav")));
    ASSERT_NE(broken, nullptr);
    // Known facts mean that the reading is done with, not that it found something. This record is
    // marked known and changed, with no audio and no length, whereas a type missing from the table
    // leaves both marks unset.
    EXPECT_TRUE(broken->AreFactsKnown());
    EXPECT_TRUE(broken->IsDirty());
    EXPECT_FALSE(broken->HasAudio());
    EXPECT_EQ(broken->GetDuration(), 0.0);
}

TEST(MediaFile, StillsTakeTheDefaultPictureLength)
{
    CacheScope scope;
    const fs::path folder = Folder("still");
    Media media(CMediaFile::Lookup(Unknown(folder, "photo.bin")));
    CVideoFormat video;
    video.SetStill(CPointV(800, 600), 24);
    video.SetPictureCount(3);
    CMediaTags tags;
    tags.SetTitle(CStr(u"Beach"));
    // The stamp is compared with less-than because filling a record may lower it by more than one
    // step; the test asks just that watchers of the cache notice it.
    const int32_t stamp = MediaInfoCache_GetStamp();
    media->FillFromImage(video, tags);
    EXPECT_LT(MediaInfoCache_GetStamp(), stamp);
    EXPECT_TRUE(media->IsImage());
    EXPECT_EQ(media->GetFrameCount(), 3);
    // The expected length is asked from the setting and not written as a number, so the test holds
    // whatever the default is.
    EXPECT_DOUBLE_EQ(media->GetDuration(), double(DefaultImageLength_Get()));
    EXPECT_EQ(media->GetTags().GetTitle().ToUtf8(), "Beach");
}

TEST(MediaFile, RecordsComeBackFromTheStoreAndFollowTheContent)
{
    ASSERT_EQ(FileTypes_Init(), 1);
    const fs::path folder = Folder("store");
    ToolDir dir;
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=frequency=330:sample_rate=44100 -t 2 -ac 2 " + dir.Quoted("song.wav")));
    const CStr path = PathOf(dir / "song.wav");
    {
        // The modules are declared before the record, so at the end of the block the handle is
        // released first and the shutdown then writes the changed record. The next block starts
        // the modules anew on the same folder, as a restart of the program would.
        Modules modules(folder);
        Media media(CMediaFile::Lookup(path));
        ASSERT_NE(media, nullptr);
        EXPECT_NEAR(media->GetDuration(), 2.0, 1e-3);
        // Facts no reader of this file would find, so that a later record shows where
        // it came from.
        CStreamFacts facts;
        CAudioFormat audio;
        // One channel at 22050 Hz and 77 s contradict the real file, which has two channels, 44100
        // Hz and 2 s. A later length of 77 can thus come from the store alone, while 2 would mean
        // the file was read again.
        audio.Set(16, 1, 22050, 352800, 77.0);
        CMediaTags tags;
        tags.SetArtist(CStr(u"Stored"));
        facts.SetAudioFormat(audio);
        facts.SetTags(tags);
        media->FillFromReader(facts);
        media->SetUserBpm(99.0f);
        media->SetPreviewVolume(25);
        media->SetOrientation(2);
    }
    {
        Modules modules(folder);
        Media media(CMediaFile::Lookup(path));
        ASSERT_NE(media, nullptr);
        EXPECT_TRUE(media->AreFactsKnown());
        // A record that was just loaded matches the store and has nothing to write, so it must
        // come back unchanged; otherwise each start would write it again.
        EXPECT_FALSE(media->IsDirty());
        EXPECT_DOUBLE_EQ(media->GetDuration(), 77.0);
        EXPECT_EQ(media->GetAudioFormat().GetSampleRate(), 22050);
        EXPECT_EQ(media->GetTags().GetArtist().ToUtf8(), "Stored");
        EXPECT_DOUBLE_EQ(media->GetBpm(), 99.0);
        EXPECT_EQ(media->GetPreviewVolume(), 25);
        EXPECT_EQ(media->GetOrientation(), 2);

        // Renamed, the file is the same media: the same record while it is held.
        fs::rename(dir / "song.wav", dir / "renamed.wav");
        Media renamed(CMediaFile::Lookup(PathOf(dir / "renamed.wav")));
        EXPECT_EQ(renamed.get(), media.get());
        // The display lookup of the media readers answers from the records.
        CPointV shown;
        int32_t orientation = -1;
        // The lookup goes through the content as well: the new name finds the same record and its
        // half turn. A file that does not exist has no content to go by and is refused.
        EXPECT_TRUE(MediaDisplay_Lookup(PathOf(dir / "renamed.wav"), shown, orientation));
        EXPECT_EQ(orientation, 2);
        EXPECT_FALSE(MediaDisplay_Lookup(PathOf(dir / "gone.wav"), shown, orientation));
    }
    // Between two runs of the modules no records are there to ask, so the lookup must say no,
    // although the file exists and its record lies in the store.
    CPointV shown;
    int32_t orientation;
    EXPECT_FALSE(MediaDisplay_Lookup(PathOf(dir / "renamed.wav"), shown, orientation));
    {
        // Under another name and a new run, the record is still the stored one.
        Modules modules(folder);
        // The new ending .bin is one the media table does not know, so nothing could be read from
        // the file itself. The length of 77 shows that the record was found by content before the
        // type mattered.
        fs::rename(dir / "renamed.wav", dir / "moved.bin");
        Media media(CMediaFile::Lookup(PathOf(dir / "moved.bin")));
        ASSERT_NE(media, nullptr);
        EXPECT_DOUBLE_EQ(media->GetDuration(), 77.0);
        // An edited file is other media.
        std::vector<uint8_t> bytes = ReadBytes(dir / "moved.bin");
        // One byte after the end changes the signature but not the sound, as the WAV header still
        // gives the old data size. The edited file therefore gets a record of its own with the
        // real 2 s.
        bytes.push_back(0);
        WriteBytes(dir / "edited.wav", bytes);
        Media edited(CMediaFile::Lookup(PathOf(dir / "edited.wav")));
        ASSERT_NE(edited, nullptr);
        EXPECT_NE(edited.get(), media.get());
        EXPECT_NEAR(edited->GetDuration(), 2.0, 1e-3);
    }
}

TEST(MediaFile, FlushStoresAtReleaseDiscardAndForgetDoNot)
{
    const fs::path folder = Folder("flush");
    Modules modules(folder);
    // Tells what the store holds for a media: -1 for no record, -2 for one that can't be loaded,
    // else its tempo. The copy is built directly and not by Lookup, so it stays out of the map and
    // does not change the count the tests look at.
    auto stored = [](CMediaFile& media) {
        CXBuffer* record = Sap_ReadRecord(kSapMediaInfo, media.GetSignature());
        if (!record) return -1.0;
        Media copy(new CMediaFile(MediaSig{}, CStr()));
        const bool loaded = copy->LoadRecordBytes(record->GetValidData(), size_t(record->GetLength()));
        record->Release();
        return loaded ? copy->GetBpm() : -2.0;
    };

    // Flush: the map lets go; the holder's release stores the change.
    Media held(CMediaFile::Lookup(Unknown(folder, "flushed.bin")));
    held->SetUserBpm(111.0f);
    int32_t stamp = MediaInfoCache_GetStamp();
    // The record is still held here, so the flush can't finish it: it leaves the map as detached
    // and is not yet in the store, as the -1 below shows.
    MediaInfoCache_Flush(true);
    EXPECT_LT(MediaInfoCache_GetStamp(), stamp);
    EXPECT_EQ(MediaInfoCache_GetCount(), 0u);
    EXPECT_TRUE(held->IsDetached());
    EXPECT_EQ(stored(*held), -1.0);
    CMediaFile* raw = held.get();
    // The signature is copied before the handle lets go, since the record may be gone after its
    // last release and could not be asked any more.
    const MediaSig sig = raw->GetSignature();
    held.reset();
    CXBuffer* record = Sap_ReadRecord(kSapMediaInfo, sig);
    ASSERT_NE(record, nullptr);
    Media back(new CMediaFile(MediaSig{}, CStr()));
    EXPECT_TRUE(back->LoadRecordBytes(record->GetValidData(), size_t(record->GetLength())));
    record->Release();
    EXPECT_DOUBLE_EQ(back->GetBpm(), 111.0);

    // Discard: nothing of the change is stored.
    Media discarded(CMediaFile::Lookup(Unknown(folder, "discarded.bin")));
    discarded->SetUserBpm(122.0f);
    // Unlike a flush, a discard gives up the change for good: the handle's later release must not
    // write it, although the record was changed and held in the same way.
    MediaInfoCache_Discard();
    EXPECT_TRUE(discarded->IsDetached());
    const MediaSig discardedSig = discarded->GetSignature();
    discarded.reset();
    EXPECT_EQ(Sap_ReadRecord(kSapMediaInfo, discardedSig), nullptr);

    // Forget drops one record, unstored; the others stay.
    const CStr kept = Unknown(folder, "kept.bin");
    const CStr forgotten = Unknown(folder, "forgotten.bin");
    Media keep(CMediaFile::Lookup(kept));
    Media gone(CMediaFile::Lookup(forgotten));
    gone->SetUserBpm(133.0f);
    stamp = MediaInfoCache_GetStamp();
    CMediaFile::Forget(forgotten);
    EXPECT_LT(MediaInfoCache_GetStamp(), stamp);
    EXPECT_TRUE(gone->IsDetached());
    EXPECT_FALSE(keep->IsDetached());
    // The one left is the kept file's record. Those of the flushed and discarded files went from
    // the map above, and copies made with new were not in it.
    EXPECT_EQ(MediaInfoCache_GetCount(), 1u);
    // The same file gives a new record after Forget, although the old one is still held. It starts
    // without the tempo of 133, which shows that the change went neither to the store nor to the
    // new record.
    Media again(CMediaFile::Lookup(forgotten));
    EXPECT_NE(again.get(), gone.get());
    EXPECT_FALSE(again->HasUserBpm());
    const MediaSig goneSig = gone->GetSignature();
    gone.reset();
    again.reset();
    EXPECT_EQ(Sap_ReadRecord(kSapMediaInfo, goneSig), nullptr);
}

TEST(MediaFile, DamagedStoreRecordsAreReadFromTheFileAgain)
{
    ASSERT_EQ(FileTypes_Init(), 1);
    const fs::path folder = Folder("damaged");
    ToolDir dir;
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=sample_rate=44100 -t 1.5 -ac 2 " + dir.Quoted("a.wav")));
    const CStr path = PathOf(dir / "a.wav");
    Modules modules(folder);
    // The signature is that of the file's content, the key under which Lookup will search the
    // store. It lets the test plant a record before the media is first asked for.
    const MediaSig sig = FileSig_Get(path);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"garbage", std::vector<uint8_t>(200, 0xEE)},
        {"one byte", {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The damaged bytes must be in the store before the Lookup, as that is when a stored
        // record is read. The expected 1.5 s can then come from the file alone, and the record is
        // marked changed so that it will be written.
        ASSERT_TRUE(Sap_WriteRecord(kSapMediaInfo, sig, c.bytes.data(), int32_t(c.bytes.size())));
        Media media(CMediaFile::Lookup(path));
        EXPECT_NEAR(media->GetDuration(), 1.5, 1e-3);
        EXPECT_TRUE(media->IsDirty());
        // The handle is released before the flush, so the flush can write the record at once and
        // empty the map. With the record still in the map, the next case's Lookup would return it
        // and not look at the bytes planted in the store.
        media.reset();
        MediaInfoCache_Flush(true);
        // The record made from the file replaced the damaged one.
        CXBuffer* record = Sap_ReadRecord(kSapMediaInfo, sig);
        ASSERT_NE(record, nullptr);
        Media copy(new CMediaFile(MediaSig{}, CStr()));
        EXPECT_TRUE(copy->LoadRecordBytes(record->GetValidData(), size_t(record->GetLength())));
        record->Release();
        EXPECT_NEAR(copy->GetDuration(), 1.5, 1e-3);
    }
}

TEST(MediaThumb, RecordRoundTripWithAndWithoutAlpha)
{
    ToolDir dir;
    for (int32_t format : {kPixelRgb24, kPixelRgb32}) {
        SCOPED_TRACE(format);
        Frame picture = Pattern(120, 90, format);
        CXBuffer* record = MediaThumb_Encode(*picture);
        ASSERT_NE(record, nullptr);
        const std::vector<uint8_t> bytes = RecordBytes(*record);
        EXPECT_LE(record->GetLength(), picture->GetPlaneSize(0) + kThumbSlack);
        record->Release();
        // The record starts with four 32-bit values. Checked here are the width, the height and
        // the alpha flag, 1 for a 32-bit picture and 0 for a 24-bit one; the JPEG follows at
        // kThumbHeaderBytes.
        uint32_t header[4];
        std::memcpy(header, bytes.data(), sizeof header);
        EXPECT_EQ(header[1], 120u);
        EXPECT_EQ(header[2], 90u);
        EXPECT_EQ(header[3], format == kPixelRgb32 ? 1u : 0u);

        Frame back(MediaThumb_Decode(bytes.data(), bytes.size()));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetPixelFormat(), format);
        EXPECT_TRUE(back->IsTopDown());
        // JPEG loses a little, so the pixels are compared within 24 steps per byte. At 32 bits
        // this includes alpha, which passes through the JPEG as a fourth component.
        EXPECT_LE(MaxDifference(*picture, *back), 24);

        // The JPEG after the header is one another program reads at that size.
        WriteBytes(dir / "thumb.jpg", std::vector<uint8_t>(bytes.begin() + kThumbHeaderBytes, bytes.end()));
        EXPECT_EQ(ToolOutput("ffprobe -v error -show_entries stream=width,height -of csv=p=0 " + dir.Quoted("thumb.jpg")),
                  "120,90\n");
        // ffprobe needs little more than the headers for the size. Decoding to the null output
        // makes ffmpeg go through the picture data as well.
        EXPECT_TRUE(Ffmpeg("-i " + dir.Quoted("thumb.jpg") + " -f null -"));
    }
}

TEST(MediaFile, StoredThumbnailWithAlphaComesBackWhole)
{
    const fs::path folder = Folder("alpha");
    Modules modules(folder);
    // A still whose picture the still-image source would give: its stored thumbnail is
    // all there is.
    const CStr path = Unknown(folder, "logo.bin");
    Media media(CMediaFile::Lookup(path));
    CVideoFormat still;
    still.SetStill(CPointV(1200, 900), 32);
    media->FillFromImage(still, CMediaTags());
    // With no thumbnail stored and a file whose type is unknown, there is nothing to make one
    // from, so null is the right answer. It also shows that the picture found below is the one
    // written in between.
    EXPECT_EQ(media->GetThumbnail(path, nullptr), nullptr);
    // 300 by 226 is what a 1200 by 900 still gets in the thumbnail box: the height would be 225
    // and is brought to an even number.
    Frame picture = Pattern(300, 226, kPixelRgb32);
    CXBuffer* record = MediaThumb_Encode(*picture);
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(Sap_WriteBuffer(record, media->GetSignature(), kSapThumbnail));
    record->Release();
    Frame back(media->GetThumbnail(path, nullptr));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetPixelFormat(), kPixelRgb32);
    EXPECT_LE(MaxDifference(*picture, *back), 24);
    // The stored picture stays upright and is turned when it is fetched, so a new orientation
    // needs no new thumbnail. Three quarter turns swap 300 by 226 to 226 by 300.
    media->SetOrientation(3);
    Frame turned(media->GetThumbnail(path, nullptr));
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(turned->GetWidth(), 226);
    EXPECT_EQ(turned->GetHeight(), 300);
}

TEST(MediaThumb, DamagedRecordsAndPicturesThatDoNotFit)
{
    Frame picture = Pattern(64, 48, kPixelRgb24);
    CXBuffer* record = MediaThumb_Encode(*picture);
    ASSERT_NE(record, nullptr);
    const std::vector<uint8_t> good = RecordBytes(*record);
    record->Release();
    Frame alpha = Pattern(64, 48, kPixelRgb32);
    record = MediaThumb_Encode(*alpha);
    ASSERT_NE(record, nullptr);
    const std::vector<uint8_t> fourComponents = RecordBytes(*record);
    record->Release();

    // Takes the bytes by value, so the good record stays as it is for the next case. Offsets 4, 8
    // and 12 are the width, the height and the alpha flag in the header.
    auto with = [](std::vector<uint8_t> bytes, size_t at, uint32_t value) {
        std::memcpy(bytes.data() + at, &value, 4);
        return bytes;
    };
    std::vector<uint8_t> noise = good;
    // Replaces everything after the header, which stays valid, so that this case is turned down
    // for its JPEG and not for its sizes.
    for (size_t i = kThumbHeaderBytes; i < noise.size(); ++i) noise[i] = uint8_t(i * 77);
    // The header and the JPEG must agree in size and in number of components, as a reader that
    // trusted the header alone would fill a picture of the wrong size. Nearly right values, such
    // as 66 for a width of 64, are refused just like absurd ones.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"width not the JPEG's", with(good, 4, 66)},
        {"height not the JPEG's", with(good, 8, 46)},
        {"no side", with(with(good, 4, 0), 8, 0)},
        {"a side beyond the box", with(good, 4, 65000)},
        {"32 bits over three components", with(good, 12, 1)},
        {"24 bits over four components", with(fourComponents, 12, 0)},
        {"another depth", with(good, 12, 7)},
        {"header alone", std::vector<uint8_t>(good.begin(), good.begin() + kThumbHeaderBytes)},
        {"no JPEG", noise},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MediaThumb_Decode(c.bytes.data(), c.bytes.size()), nullptr);
    }

    // A picture whose JPEG is larger than its own bytes and the slack is not stored cut.
    Frame tiny = Pattern(2, 2, kPixelRgb24);
    // Two by two pixels at 24 bits are 12 bytes of colour, while the tables and headers of a JPEG
    // alone take hundreds. The result must be null, and callers have to expect that for very small
    // pictures.
    EXPECT_EQ(MediaThumb_Encode(*tiny), nullptr);
    Frame grey(MemMgr_GetVideoBuffer(CPointV(16, 16), kPixel8Bit));
    EXPECT_EQ(MediaThumb_Encode(*grey), nullptr);
}

TEST(MediaFile, ThumbnailSearchPlan)
{
    // The search starts at a tenth of the length and takes five steps over the rest, each of at
    // most 1 s. For 3 s: start 0.3, step (3 - 0.3) / 5 = 0.54, end 3.0. For 6 s the step would be
    // 1.08 and is cut to 1, so the end is 0.6 + 5 = 5.6. A length of zero or less gives an empty
    // plan.
    struct Case {
        double duration, start, step, end;
    } cases[] = {
        {3.0, 0.3, 0.54, 3.0},
        {60.0, 6.0, 1.0, 11.0},
        {5.5, 0.55, 0.99, 5.5},
        {6.0, 0.6, 1.0, 5.6},
        {0.0, 0.0, 0.0, 0.0},
        {-4.0, 0.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        const ThumbnailPlan plan = CMediaFile::GetThumbnailPlan(c.duration);
        EXPECT_NEAR(plan.start, c.start, 1e-9);
        EXPECT_NEAR(plan.step, c.step, 1e-9);
        EXPECT_NEAR(plan.end, c.end, 1e-9);
    }
}

TEST(MediaFile, ThumbnailsAreChosenStoredAndMadeAgainWhenDamaged)
{
    ASSERT_EQ(FileTypes_Init(), 1);
    const fs::path folder = Folder("thumbs");
    ToolDir dir;
    // Ten seconds of black with a mid grey from 3.0 to 3.4 s: the search samples 1, 2, 3,
    // 4 ... s and must stop in the grey.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i color=black:size=320x240:rate=25:duration=10 "
                       "-vf \"drawbox=x=0:y=0:w=iw:h=ih:color=0x808080:t=fill:enable='between(t,3,3.4)'\" "
                       "-c:v wmv2 -g 25 " + dir.Quoted("clip.wmv")));
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine -t 1 " + dir.Quoted("tone.wav")));
    const CStr clip = PathOf(dir / "clip.wmv");
    Modules modules(folder);
    Media media(CMediaFile::Lookup(clip));
    ASSERT_NE(media, nullptr);
    ASSERT_TRUE(media->IsVideoWithoutAudio());

    Frame first(media->GetThumbnail(clip, nullptr));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetPixelFormat(), kPixelRgb32);
    // 320 by 240 scaled to a width of 300 gives a height of 225, which is brought to the even 226.
    EXPECT_EQ(first->GetWidth(), 300);
    EXPECT_EQ(first->GetHeight(), 226);
    // The start time tells which sample was chosen. For 10 s the plan is start 1 and step 1, so
    // the sample at 3 s is the first in the grey; the ones at 1 and 2 s are black and must have
    // been passed over.
    EXPECT_GE(first->GetStartTime(), 3.0);
    EXPECT_LT(first->GetStartTime(), 3.4);
    EXPECT_GE(first->GetMeanLuma(), 20.0);
    EXPECT_LE(first->GetMeanLuma(), 70.0);

    // Stored: the next one comes from the store even without the file, turned by the
    // media's orientation.
    CXBuffer* record = Sap_ReadRecord(kSapThumbnail, media->GetSignature());
    ASSERT_NE(record, nullptr);
    record->Release();
    media->SetOrientation(1);
    // The thumbnail is found by the media's signature, and the path is needed only to make a new
    // one. The path of a missing file thus proves that the picture came from the store.
    Frame turned(media->GetThumbnail(PathOf(dir / "missing.wmv"), nullptr));
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(turned->GetWidth(), 226);
    EXPECT_EQ(turned->GetHeight(), 300);
    EXPECT_EQ(turned->GetPixelFormat(), kPixelRgb32);
    EXPECT_NEAR(turned->GetMeanLuma(), first->GetMeanLuma(), 3.0);
    // Back to upright, so that the thumbnail made again below is not turned.
    media->SetOrientation(0);

    // A damaged record counts as none: the thumbnail is made again and stored whole.
    const std::vector<uint8_t> damaged(400, 0x33);
    ASSERT_TRUE(Sap_WriteRecord(kSapThumbnail, media->GetSignature(), damaged.data(), int32_t(damaged.size())));
    // Asking with a missing file separates the two steps: the damaged record is refused, and
    // nothing can be made in its place. The next call has the real path and can search again.
    EXPECT_EQ(media->GetThumbnail(PathOf(dir / "missing.wmv"), nullptr), nullptr);
    Frame remade(media->GetThumbnail(clip, nullptr));
    ASSERT_NE(remade, nullptr);
    EXPECT_GE(remade->GetMeanLuma(), 20.0);
    record = Sap_ReadRecord(kSapThumbnail, media->GetSignature());
    ASSERT_NE(record, nullptr);
    Frame decoded(MediaThumb_Decode(record->GetValidData(), size_t(record->GetLength())));
    record->Release();
    EXPECT_NE(decoded, nullptr);

    // A search cancelled before it starts gives nothing; audio has no thumbnail.
    Sap_WriteRecord(kSapThumbnail, media->GetSignature(), nullptr, 0);
    PlatEvent cancel;
    cancel.Set();
    EXPECT_EQ(media->GetThumbnail(clip, &cancel), nullptr);
    Media tone(CMediaFile::Lookup(PathOf(dir / "tone.wav")));
    ASSERT_TRUE(tone->IsAudioOnly());
    EXPECT_EQ(tone->GetThumbnail(PathOf(dir / "tone.wav"), nullptr), nullptr);
}

TEST(MediaFile, StillPicturesFfmpegMakesGiveFactsTagsAndThumbnails)
{
    ASSERT_EQ(FileTypes_Init(), 1);
    const fs::path folder = Folder("stills");
    Modules modules(folder);
    ToolDir dir;
    // The tolerance is per colour byte. The JPEG gets more room than the PNG, as it loses some
    // colour in its own compression on top of the conversion they share.
    struct Case {
        const char* file;
        int32_t bits;
        int tolerance;
    } cases[] = {{"red.png", 24, 2}, {"red.jpg", 24, 8}};  // ffmpeg's red comes from YUV
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(Ffmpeg("-f lavfi -i color=c=red:s=600x400 -frames:v 1 " + dir.Quoted(c.file)));
        if (std::string(c.file).ends_with(".jpg")) {
            // The tags are written after the picture is made and before the Lookup, since they
            // change the file's content and with it the signature. The Make tag is the one that
            // comes back as the tool's name.
            ASSERT_TRUE(RunTool("exiftool -q -overwrite_original -Artist=Ann -Make=Maker " + dir.Quoted(c.file)));
        }
        const CStr path = PathOf(dir / c.file);
        Media media(CMediaFile::Lookup(path));
        ASSERT_NE(media, nullptr);
        EXPECT_TRUE(media->AreFactsKnown());
        EXPECT_TRUE(media->IsImage());
        EXPECT_EQ(media->GetFrameSize().x, 600);
        EXPECT_EQ(media->GetFrameSize().y, 400);
        EXPECT_EQ(media->GetVideoFormat().GetBitsPerPixel(), c.bits);
        EXPECT_DOUBLE_EQ(media->GetDuration(), double(DefaultImageLength_Get()));
        if (std::string(c.file).ends_with(".jpg")) {
            EXPECT_EQ(media->GetTags().GetArtist().ToUtf8(), "Ann");
            EXPECT_EQ(media->GetTags().GetToolName().ToUtf8(), "Maker");
        }
        // The thumbnail is frame 0 fitted into the thumbnail box.
        Frame thumb(media->GetThumbnail(path, nullptr));
        ASSERT_NE(thumb, nullptr);
        EXPECT_EQ(thumb->GetWidth(), kThumbBox);
        // 600 by 400 is halved to fit a box of 300, which gives 300 by 200 and needs no rounding.
        EXPECT_EQ(thumb->GetHeight(), 200);
        // Looks at the pixel in the middle, column 150 of row 100, away from the borders where
        // scaling could blend. The bytes per pixel are taken from the picture, as a thumbnail may
        // have 24 or 32 bits. The order is blue, green, red, so the third byte is the one that
        // must be high.
        const uint8_t* p = thumb->GetPlane(0) + int64_t(100) * thumb->GetPitch(0) + 150 * (thumb->GetBitsPerPixel() / 8);
        EXPECT_LE(std::abs(int(p[0]) - 0), c.tolerance);
        EXPECT_LE(std::abs(int(p[1]) - 0), c.tolerance);
        EXPECT_GE(int(p[2]), 254 - c.tolerance);
    }
}
