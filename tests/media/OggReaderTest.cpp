// The Ogg Vorbis reader against files oggenc, vorbiscomment and ffmpeg write, checked
// against ogginfo's length and oggdec's and ffmpeg's decoding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>

#include "ToolRun.h"
#include "media/AudioBuffer.h"
#include "media/FileTypes.h"
#include "media/MediaReader.h"
#include "media/MediaTags.h"
#include "media/OggReader.h"

namespace velmor {
namespace {

CStr PathOf(const ToolDir& dir, const std::string& name) { return CStr((dir / name).string().c_str()); }
std::string Utf8(const CStr& s) { return s.ToUtf8(); }

// Joins byte pairs in host order, which fits the tools' little-endian output on a little-endian
// host. An odd last byte is dropped: 5 bytes give 2 samples.
std::vector<int16_t> Pcm16(const std::vector<uint8_t>& raw)
{
    std::vector<int16_t> out(raw.size() / 2);
    std::memcpy(out.data(), raw.data(), out.size() * 2);
    return out;
}

// Channel 0 of a block in 16-bit samples.
void AppendFirstChannel(CAudioBuffer& b, std::vector<int16_t>& out)
{
    b.ConvertLayout(kLayoutInterleaved16);
    const auto* s = reinterpret_cast<const int16_t*>(b.GetDataPtr());
    // Interleaved samples put channel 0 at every multiple of the channel count, so a stereo block
    // is read at 0, 2, 4 and so on.
    for (int32_t f = 0; f < b.GetValidFrames(); ++f) out.push_back(s[size_t(f) * size_t(b.GetChannels())]);
}

// The largest difference over the first n samples, 0 when n is 0. Neither length is checked here,
// so callers compare sizes first.
int MostApart(const std::vector<int16_t>& a, const int16_t* b, size_t n)
{
    int most = 0;
    for (size_t i = 0; i < n; ++i) most = std::max(most, std::abs(int(a[i]) - b[i]));
    return most;
}

// Pages as the file lays them out: offset and granule position.
std::vector<std::pair<int64_t, int64_t>> Pages(const std::vector<uint8_t>& b)
{
    std::vector<std::pair<int64_t, int64_t>> out;
    // The walk ends where fewer than 27 bytes, the fixed part of a page header, are left or where
    // the capture pattern is absent. It expects whole pages, as the segment table is read without
    // a further bounds check.
    for (size_t at = 0; at + 27 <= b.size() && std::memcmp(&b[at], "OggS", 4) == 0;) {
        int64_t granule = 0;
        std::memcpy(&granule, &b[at + 6], 8);
        out.emplace_back(int64_t(at), granule);
        // Byte 26 counts the segments and the table after it holds their sizes: three segments of
        // 255, 255 and 10 give 27 + 3 + 520 = 550 bytes to the next page.
        size_t size = 27 + b[at + 26];
        for (int i = 0; i < b[at + 26]; ++i) size += b[at + 27 + size_t(i)];
        at += size;
    }
    return out;
}

// One three-minute file is encoded once and decoded by oggdec; the reader's length, its blocks in
// sequence, its seeks and its choice by the media reader are then checked against that decode.
TEST(OggReader, LengthBlocksAndSamplesAgreeWithTheVorbisTools)
{
    ASSERT_EQ(FileTypes_Init(), 1);
    struct {
        ToolDir dir;
        std::vector<int16_t> reference;
    } f;
    // Pink noise is random, and -R makes sox produce the same noise on each run.
    ASSERT_TRUE(RunTool("sox -R -n -r 44100 -c 1 -b 16 " + f.dir.Quoted("long.wav") + " synth 180 pinknoise vol 0.3"));
    ASSERT_TRUE(RunTool("oggenc -Q -q 2 -o " + f.dir.Quoted("long.ogg") + " " + f.dir.Quoted("long.wav")));
    ASSERT_TRUE(RunTool("oggdec -Q -R -b 16 -o " + f.dir.Quoted("long.raw") + " " + f.dir.Quoted("long.ogg")));
    f.reference = Pcm16(ReadBytes(f.dir / "long.raw"));
    // 180 * 44100 = 7938000 mono samples; the positions computed from the seek targets below rely
    // on it.
    ASSERT_EQ(f.reference.size(), 180u * 44100);
    const auto size = int64_t(std::filesystem::file_size(f.dir / "long.ogg"));
    bool ok = false;
    COggReader source(PathOf(f.dir, "long.ogg"), ok);
    ASSERT_TRUE(ok);
    // The last granule found by a search that reads a small part of the file.
    EXPECT_LT(source.GetBytesRead(), size / 10);
    const std::string info = ToolOutput("ogginfo " + f.dir.Quoted("long.ogg"));
    const size_t at = info.find("Playback length: ");
    ASSERT_NE(at, std::string::npos);
    int minutes = 0;
    double seconds = 0;
    // Two conversions must succeed; a length printed as 3m:00.000s then becomes 3 * 60 + 0 = 180
    // seconds.
    ASSERT_EQ(std::sscanf(info.c_str() + at, "Playback length: %dm:%lfs", &minutes, &seconds), 2);
    EXPECT_NEAR(source.GetAudioFormat().GetDuration(), minutes * 60 + seconds, 0.001);
    EXPECT_EQ(source.GetAudioFormat().GetChannels(), 1);
    EXPECT_EQ(source.GetAudioFormat().GetSampleRate(), 44100);
    EXPECT_EQ(Utf8(source.GetAudioFormat().GetCodecName()), "Vorbis");
    EXPECT_FALSE(source.CanOpenStream(kStreamVideo));
    EXPECT_FALSE(source.OpenStream(StreamRequest{kStreamVideo, 0}));

    // Blocks of 20000 to 22000 frames, one after the other from 0, oggdec's samples.
    ASSERT_TRUE(source.OpenStream(StreamRequest{kStreamAudio, 0}));
    std::vector<int16_t> pcm;
    double end = 0.0;
    int blocks = 0;
    while (CAudioBuffer* b = source.ReadAudio()) {
        // The comparison is exact: a block must start at the very value the one before it gave as
        // its end, so neither gap nor overlap passes.
        EXPECT_EQ(b->GetStartTime(), end) << blocks;
        EXPECT_LE(b->GetValidFrames(), 22000);
        // At this point pcm holds only the samples before this block. The lower limit applies
        // while more than 20000 are still to come, so the last block may be shorter.
        if (pcm.size() + 20000 < f.reference.size()) {
            EXPECT_GE(b->GetValidFrames(), 20000) << blocks;
        }
        end = b->GetEndTime();
        AppendFirstChannel(*b, pcm);
        b->Release();
        ++blocks;
    }
    ASSERT_EQ(pcm.size(), f.reference.size());
    EXPECT_LE(MostApart(pcm, f.reference.data(), pcm.size()), 1);
    EXPECT_NEAR(source.GetProgress(), 100.0, 0.01);

    // A seek decodes from a page ending before the target and drops what lies before it:
    // the samples from the target on are oggdec's.
    for (double target : {60.0, 0.0, 179.9, 500.0}) {
        SCOPED_TRACE(target);
        // The first seek starts from the end of the stream, where the loop above left the source.
        // The target 500 lies beyond the 180 seconds and must still succeed, with no block
        // following.
        ASSERT_TRUE(source.Seek(target));
        EXPECT_LE(source.GetPlayTime(), target);
        // Near the end every block up to the end; else the first.
        std::vector<int16_t> got;
        // A negative start marks that no block has been seen, so only the first block's time is
        // kept.
        double start = -1;
        while (CAudioBuffer* b = source.ReadAudio()) {
            if (start < 0) start = b->GetStartTime();
            AppendFirstChannel(*b, got);
            b->Release();
            // For 60 and 0 one block is enough; 179.9 and 500 read on until the source returns
            // null.
            if (target < 179.0) break;
        }
        // Rounding guards against a product just below a whole number. 179.9 * 44100 = 7933590,
        // which leaves 4410 samples to the end.
        const auto first = size_t(std::llround(target * 44100));
        if (first < f.reference.size()) {
            EXPECT_NEAR(start, target, 1e-9);
            // This must hold before the comparison, which reads got.size() reference samples from
            // first on.
            ASSERT_LE(first + got.size(), f.reference.size());
            EXPECT_LE(MostApart(got, f.reference.data() + first, got.size()), 1);
        } else {
            EXPECT_TRUE(got.empty());
        }
        // Reading to the end from 179.9 must give exactly the remaining 4410 samples, none lost
        // and none added.
        if (target > 179.0 && first < f.reference.size()) {
            EXPECT_EQ(first + got.size(), f.reference.size());
        }
    }

    // The media reader picks the reader by extension, and by content for a foreign one.
    for (const char* name : {"long.oga", "long.bin"}) {
        // Both names get the same bytes, so a difference between the two runs can come only from
        // the name.
        std::filesystem::copy_file(f.dir / "long.ogg", f.dir / name, std::filesystem::copy_options::overwrite_existing);
        bool readerOk = false;
        CMediaReader reader(PathOf(f.dir, name), readerOk);
        ASSERT_TRUE(readerOk) << name;
        ASSERT_EQ(reader.OpenAudio(), 1);
        reader.Seek(30.0);
        CAudioBuffer* b = reader.ReadAudio();
        ASSERT_NE(b, nullptr);
        EXPECT_NEAR(b->GetStartTime(), 30.0, 1.0 / 44100);
        b->Release();
    }
}

// The reader has to find the Vorbis stream although another stream opens the file, and must refuse
// the file when that other stream is the only one.
TEST(OggReader, TheVorbisStreamOfAMultiplexedFile)
{
    ToolDir dir;
    // Theora's first page comes first.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=10:duration=3 -f lavfi -i "
                       "sine=frequency=440:sample_rate=44100:duration=3 -map 0:v -map 1:a -c:v libtheora -c:a libvorbis -ac 2 " +
                       dir.Quoted("both.ogg")));
    const auto bytes = ReadBytes(dir / "both.ogg");
    ASSERT_GT(bytes.size(), 40u);
    // A page header with a single segment takes 27 + 1 = 28 bytes, so the first packet starts at
    // 28. The check makes sure the file really begins with Theora; otherwise the test would prove
    // nothing about skipping it.
    ASSERT_EQ(std::memcmp(&bytes[28], "\x80theora", 7), 0);
    ASSERT_TRUE(Ffmpeg("-i " + dir.Quoted("both.ogg") + " -map 0:a -f s16le " + dir.Quoted("ref.pcm")));
    const std::vector<int16_t> reference = Pcm16(ReadBytes(dir / "ref.pcm"));

    bool ok = false;
    COggReader source(PathOf(dir, "both.ogg"), ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(source.GetAudioFormat().GetChannels(), 2);
    EXPECT_NEAR(source.GetAudioFormat().GetDuration(), 3.0, 0.03);
    ASSERT_TRUE(source.OpenStream(StreamRequest{kStreamAudio, 0}));
    std::vector<int16_t> pcm;
    while (CAudioBuffer* b = source.ReadAudio()) {
        // There is no ConvertLayout here, so this loop depends on the source delivering
        // interleaved 16-bit stereo by itself.
        const auto* s = reinterpret_cast<const int16_t*>(b->GetDataPtr());
        pcm.insert(pcm.end(), s, s + size_t(b->GetValidFrames()) * 2);
        b->Release();
    }
    ASSERT_EQ(pcm.size(), reference.size());
    EXPECT_LE(MostApart(pcm, reference.data(), pcm.size()), 1);

    // A file with Theora alone is no Vorbis file.
    ASSERT_TRUE(Ffmpeg("-i " + dir.Quoted("both.ogg") + " -map 0:v -c copy " + dir.Quoted("video.ogg")));
    // It starts as true so that the constructor has to clear it; the object must still answer
    // CanOpenStream after the failure.
    bool videoOk = true;
    COggReader video(PathOf(dir, "video.ogg"), videoOk);
    EXPECT_FALSE(videoOk);
    EXPECT_FALSE(video.CanOpenStream(kStreamAudio));
}

TEST(OggReader, CommentsBecomeTags)
{
    ToolDir dir;
    ASSERT_TRUE(RunTool("sox -n -r 22050 -c 1 -b 16 " + dir.Quoted("s.wav") + " synth 0.5 sine 300"));
    ASSERT_TRUE(RunTool("oggenc -Q -o " + dir.Quoted("s.ogg") + " " + dir.Quoted("s.wav")));
    // The analysis comment is made by the tag class's own formatter, so its case checks that what
    // is written can be read back.
    CMediaTags analysed;
    analysed.SetAnalysis(121.5f, 0.25);
    const std::string analysisTag = Utf8(analysed.FormatAnalysisTag());
    // Empty strings and a tempo of -1 stand for tags not set, which is also expected for the
    // tempos 400 and "fast". Names match in either case, the first of two genres wins, and
    // Comment1 fills the description only when that is empty, whichever comes first. The title
    // literal is split after \xA4 because the c of "cht" would otherwise be read as another hex
    // digit.
    const struct {
        std::vector<std::string> comments;
        const char* artist;
        const char* title;
        const char* genre;
        const char* description;
        float tempo;
        bool isAnalysed;
    } cases[] = {
        {{"ARTIST=Ann", "Title=N\xC3\xA4" "cht \xE4\xB8\xAD", "GENRE=Jazz", "Description=Desc", "BeatsPerMinute=128.5"},
         "Ann", "N\xC3\xA4" "cht \xE4\xB8\xAD", "Jazz", "Desc", 128.5f, false},
        {{"Description=", "Comment1=From comment"}, "", "", "", "From comment", -1.0f, false},
        {{"Comment1=Not used", "Description=Kept"}, "", "", "", "Kept", -1.0f, false},
        {{"BeatsPerMinute=400"}, "", "", "", "", -1.0f, false},
        {{"BeatsPerMinute=fast"}, "", "", "", "", -1.0f, false},
        {{"artist=lower", "Genre=First", "genre=Second"}, "lower", "", "First", "", -1.0f, false},
        {{"EncodingSettings=" + analysisTag}, "", "", "", "", -1.0f, true},
    };
    for (const auto& c : cases) {
        std::string command = "vorbiscomment -w";
        // The single quotes keep the shell from splitting or expanding a comment, so the texts in
        // the table must not contain one themselves.
        for (const std::string& comment : c.comments) command += " -t '" + comment + "'";
        // With -w the given comments replace the old ones. The input s.ogg stays as it is and
        // t.ogg is written anew, so no case sees the tags of another.
        ASSERT_TRUE(RunTool(command + " " + dir.Quoted("s.ogg") + " " + dir.Quoted("t.ogg")));
        bool ok = false;
        COggReader source(PathOf(dir, "t.ogg"), ok);
        ASSERT_TRUE(ok);
        const CMediaTags& tags = source.GetTags();
        SCOPED_TRACE(c.comments[0]);
        EXPECT_EQ(Utf8(tags.GetArtist()), c.artist);
        EXPECT_EQ(Utf8(tags.GetTitle()), c.title);
        EXPECT_EQ(Utf8(tags.GetGenre()), c.genre);
        EXPECT_EQ(Utf8(tags.GetDescription()), c.description);
        // Exact comparison works because 128.5 and -1 have exact float values.
        EXPECT_EQ(tags.GetTempo(), c.tempo);
        EXPECT_EQ(tags.IsAnalysed(), c.isAnalysed);
    }
}

TEST(OggReader, DamagedFilesFailOrEndCleanly)
{
    ToolDir dir;
    ASSERT_TRUE(RunTool("sox -n -r 22050 -c 2 -b 16 " + dir.Quoted("s.wav") + " synth 4 pinknoise"));
    ASSERT_TRUE(RunTool("oggenc -Q -o " + dir.Quoted("s.ogg") + " " + dir.Quoted("s.wav")));
    const auto good = ReadBytes(dir / "s.ogg");
    const auto pages = Pages(good);
    // The cases cut at pages[1] and pages[3], so those entries must exist, with further pages
    // after them.
    ASSERT_GT(pages.size(), 4u);
    // The start of page n is where a file of n whole pages ends: pages[1].first keeps one page and
    // pages[3].first keeps three. The opens flag is the expected result of both the constructor
    // and OpenStream.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool opens;
    } cases[] = {
        {"first page only", std::vector<uint8_t>(good.begin(), good.begin() + pages[1].first), false},
        {"headers only", std::vector<uint8_t>(good.begin(), good.begin() + pages[3].first), true},
        {"cut in a page", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() * 2 / 3)), true},
        {"not Ogg", std::vector<uint8_t>(5000, 'x'), false},
        {"empty", {}, false},
    };
    for (const auto& c : cases) {
        // The flag starts as the opposite of what is expected, so the constructor has to set it in
        // either case.
        bool ok = !c.opens;
        COggReader source(c.bytes.data(), c.bytes.size(), ok);
        EXPECT_EQ(ok, c.opens) << c.name;
        EXPECT_EQ(source.OpenStream(StreamRequest{kStreamAudio, 0}), c.opens) << c.name;
        int64_t frames = 0;
        // The limit of 100 blocks keeps a source that never returns null from hanging the test.
        // Sources that failed to open are read too.
        for (int i = 0; i < 100; ++i) {
            CAudioBuffer* b = source.ReadAudio();
            if (!b) break;
            frames += b->GetValidFrames();
            b->Release();
        }
        if (c.opens) {
            // The whole file holds 4 * 22050 = 88200 frames, and since each of these copies lacks
            // its end, fewer must come out.
            EXPECT_LT(frames, 4 * 22050) << c.name;
        }
        // The result is left unchecked: the call only has to return, also on a source that never
        // opened.
        source.Seek(2.0);
    }
}

}  // namespace
}  // namespace velmor
