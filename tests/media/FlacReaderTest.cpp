// The FLAC reader against files flac and metaflac write, checked against flac's own
// decoding, and against comment blocks laid into such files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>

#include "ToolRun.h"
#include "media/AudioBuffer.h"
#include "media/FileTypes.h"
#include "media/FlacReader.h"
#include "media/MediaReader.h"
#include "media/MediaTags.h"

namespace velmor {
namespace {

using Bytes = std::vector<uint8_t>;

CStr PathOf(const ToolDir& dir, const std::string& name) { return CStr((dir / name).string().c_str()); }
std::string Utf8(const CStr& s) { return s.ToUtf8(); }

// A stereo 44100 Hz FLAC file of noise at that width, and flac's own decoding of it
// (little-endian, signed, unsigned for 8 bits).
Bytes MakeFlac(const ToolDir& dir, const std::string& name, int bits, double seconds, const std::string& options = "")
{
    const std::string wav = dir.Quoted(name + ".wav");
    // The tool runs are checked with EXPECT because a fatal gtest assertion cannot be used in a
    // function that returns a value. A failed run is recorded and shows again later as missing or
    // empty data.
    EXPECT_TRUE(RunTool("sox -n -r 44100 -c 2 -b " + std::to_string(bits) + " " + wav + " synth " + std::to_string(seconds) +
                        " pinknoise vol 0.5"));
    EXPECT_TRUE(RunTool("flac -s -f " + options + " -o " + dir.Quoted(name) + " " + wav + " 2>/dev/null"));
    // Raw output has no header, so the bytes line up with the reader's blocks from offset 0. The
    // sign must follow the form the reader hands out, which is unsigned for 8 bits and signed for
    // wider samples.
    EXPECT_TRUE(RunTool("flac -s -d -f --force-raw-format --endian=little --sign=" +
                        std::string(bits == 8 ? "unsigned" : "signed") + " -o " + dir.Quoted(name + ".raw") + " " +
                        dir.Quoted(name)));
    return ReadBytes(dir / (name + ".raw"));
}

// The constructor reports success through ok. A refused file is recorded as a failure and gives
// null, so callers assert the pointer before they use it.
std::unique_ptr<CFlacReader> Open(const ToolDir& dir, const std::string& name)
{
    bool ok = false;
    auto reader = std::make_unique<CFlacReader>(PathOf(dir, name), ok);
    EXPECT_TRUE(ok) << name;
    return ok ? std::move(reader) : nullptr;
}

// The block's frames as stored.
void AppendBytes(const CAudioBuffer& b, Bytes& out)
{
    const uint8_t* p = b.GetDataPtr();
    out.insert(out.end(), p, p + b.GetValidBytes());
}

TEST(FlacReader, FramesAtTheStreamWidthAsFlacDecodesThem)
{
    ASSERT_EQ(FileTypes_Init(), 1);
    ToolDir dir;
    // One file for each width, with the same checks on the format, the blocks and the joined
    // bytes.
    for (int bits : {16, 24, 8}) {
        SCOPED_TRACE(bits);
        const std::string name = "w" + std::to_string(bits) + ".flac";
        const Bytes reference = MakeFlac(dir, name, bits, 3.0);
        auto source = Open(dir, name);
        ASSERT_TRUE(source);
        const CAudioFormat& format = source->GetAudioFormat();
        EXPECT_EQ(format.GetBitsPerSample(), bits);
        EXPECT_EQ(format.GetChannels(), 2);
        // Two channels of bits / 8 bytes: 4 for 16 bits, 6 for 24, 2 for 8.
        EXPECT_EQ(format.GetBlockAlign(), bits / 4);
        // The rate is that of the decoded samples, not of the compressed file: 16 * 44100 * 2 =
        // 1411200.
        EXPECT_EQ(format.GetBitRate(), bits * 44100 * 2);
        EXPECT_EQ(format.GetDuration(), 3.0);
        EXPECT_TRUE(format.GetCodecName().IsEmpty());
        ASSERT_TRUE(source->OpenStream(StreamRequest{kStreamAudio, 0}));
        Bytes got;
        double end = 0.0;
        // The source marks its end with a block of 0 frames, while null counts as a failure here.
        // The empty block has to be released like the others.
        for (;;) {
            CAudioBuffer* b = source->ReadAudio();
            ASSERT_NE(b, nullptr);
            if (b->GetValidFrames() == 0) {
                b->Release();
                break;
            }
            EXPECT_EQ(b->GetLayout(), bits == 16 ? kLayoutInterleaved16 : kLayoutRawPcm);
            EXPECT_EQ(b->GetSampleBits(), bits);
            // Exact equality is intended: each block starts where the one before ended, so a gap
            // or overlap between blocks shows up.
            EXPECT_EQ(b->GetStartTime(), end);
            // Skips the size check on the last block, which may be short. Three seconds are 132300
            // frames, that is 32 blocks of 4096 and one of 1228.
            if (got.size() + 4096 * size_t(bits / 4) < reference.size()) {
                EXPECT_EQ(b->GetValidFrames(), 4096);
            }
            end = b->GetEndTime();
            AppendBytes(*b, got);
            b->Release();
        }
        EXPECT_EQ(got, reference);
        EXPECT_NEAR(end, 3.0, 1e-9);
        EXPECT_NEAR(source->GetProgress(), 100.0, 1e-6);

        // Through the media reader: 16-bit samples as they are, wider ones their top 16 bits.
        if (bits == 8) continue;
        bool ok = false;
        CMediaReader reader(PathOf(dir, name), ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(reader.OpenAudio(), 1);
        std::vector<int16_t> pcm;
        // Unlike the source above, the media reader ends with null instead of an empty block.
        while (CAudioBuffer* b = reader.ReadAudio()) {
            const auto* s = reinterpret_cast<const int16_t*>(b->GetDataPtr());
            pcm.insert(pcm.end(), s, s + size_t(b->GetValidFrames()) * 2);
            b->Release();
        }
        const size_t width = size_t(bits / 8);
        // Has to be fatal, since the loop below indexes reference by the size of pcm.
        ASSERT_EQ(pcm.size(), reference.size() / width);
        // Counting the differences gives one failure for a bad decode instead of one for each
        // sample.
        size_t differing = 0;
        for (size_t i = 0; i < pcm.size(); ++i) {
            // The samples are little-endian, so the last two bytes are the upper ones. The 24-bit
            // bytes 56 34 12 stand for 0x123456 and give 0x1234; the low byte is cut off, not
            // rounded.
            const auto top = int16_t(uint16_t(reference[i * width + width - 2] | reference[i * width + width - 1] << 8));
            differing += pcm[i] != top;
        }
        EXPECT_EQ(differing, 0u);
    }
}

TEST(FlacReader, LongFramesWholeAndSampleExactSeeks)
{
    ToolDir dir;
    // Frames of 32768 samples come whole, one to a block.
    const Bytes longFrames = MakeFlac(dir, "long.flac", 16, 2.0, "--lax -b 32768");
    auto big = Open(dir, "long.flac");
    ASSERT_TRUE(big);
    // Blocks this long lie outside the FLAC subset, which is why the encoder was given --lax.
    EXPECT_EQ(big->GetMaxBlockSize(), 32768);
    ASSERT_TRUE(big->OpenStream(StreamRequest{kStreamAudio, 0}));
    CAudioBuffer* first = big->ReadAudio();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetValidFrames(), 32768);
    // 32768 stereo frames of 4 bytes are the first 131072 bytes of the reference.
    EXPECT_EQ(Bytes(first->GetDataPtr(), first->GetDataPtr() + first->GetValidBytes()),
              Bytes(longFrames.begin(), longFrames.begin() + 32768 * 4));
    first->Release();

    const Bytes reference = MakeFlac(dir, "seek.flac", 16, 20.0);
    auto source = Open(dir, "seek.flac");
    ASSERT_TRUE(source);
    ASSERT_TRUE(source->OpenStream(StreamRequest{kStreamAudio, 0}));
    // The targets go forward and back, to the start, close to the end and past it. 3.25 after
    // 100.0 shows that the stream can still be used once it has run past its end.
    for (double target : {12.5, 0.0, 19.99, 100.0, 3.25}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(source->Seek(target));
        // Progress follows the seek at once, before a read: 12.5 of 20 seconds is 62.5, and 100.0
        // is held at 100.
        EXPECT_NEAR(source->GetProgress(), std::min(target / 20.0 * 100.0, 100.0), 1e-9);
        CAudioBuffer* b = source->ReadAudio();
        ASSERT_NE(b, nullptr);
        // 12.5 seconds is sample 551250, which lies 2386 samples into a 4096-sample frame. The
        // reader therefore has to drop the front of that frame to start exactly on the target.
        const auto sample = size_t(target * 44100);
        if (sample >= 20 * 44100) {
            EXPECT_EQ(b->GetValidFrames(), 0);  // past the end: the media reader ends there
        } else {
            EXPECT_EQ(b->GetStartTime(), target);
            ASSERT_GT(b->GetValidFrames(), 0);
            // The first block after a seek may be shorter than a frame, so its own length decides
            // how much of the reference is compared.
            EXPECT_EQ(Bytes(b->GetDataPtr(), b->GetDataPtr() + b->GetValidBytes()),
                      Bytes(reference.begin() + long(sample * 4), reference.begin() + long(sample * 4 + size_t(b->GetValidBytes()))));
            // The second read checks that decoding goes on without a gap after the shortened
            // block.
            CAudioBuffer* next = source->ReadAudio();
            ASSERT_NE(next, nullptr);
            EXPECT_EQ(next->GetStartTime(), b->GetEndTime());
            next->Release();
        }
        b->Release();
    }

    // Opening the stream again starts over; there is no video.
    EXPECT_FALSE(source->CanOpenStream(kStreamVideo));
    EXPECT_FALSE(source->OpenStream(StreamRequest{kStreamVideo, 0}));
    // The loop left the stream just past 3.25 seconds, so a start time of 0 below can come only
    // from the reopening.
    ASSERT_TRUE(source->OpenStream(StreamRequest{kStreamAudio, 0}));
    CAudioBuffer* again = source->ReadAudio();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetStartTime(), 0.0);
    again->Release();
}

// The file with its comment block replaced by one holding the entries; none drops it.
Bytes WithComments(const Bytes& flac, const std::optional<std::vector<std::string>>& entries)
{
    // The four bytes of the fLaC marker; the metadata blocks follow.
    Bytes out(flac.begin(), flac.begin() + 4);
    std::vector<Bytes> blocks;
    size_t at = 4;
    bool last = false;
    // Each block has a 4-byte header: the top bit marks the last block, seven bits give the type
    // and three big-endian bytes the length. A body of 34 bytes moves the position by 38.
    while (!last && at + 4 <= flac.size()) {
        last = flac[at] & 0x80;
        const int type = flac[at] & 0x7F;
        const size_t length = size_t(flac[at + 1]) << 16 | size_t(flac[at + 2]) << 8 | flac[at + 3];
        // Type 4 is the comment block and type 1 is padding; both are dropped. Other blocks are
        // copied with their headers.
        if (type != 4 && type != 1) blocks.emplace_back(flac.begin() + long(at), flac.begin() + long(at + 4 + length));
        at += 4 + length;
    }
    if (entries) {
        Bytes body;
        // Lengths inside a comment block are little-endian, unlike the big-endian length in the
        // block's header.
        auto le32 = [&body](uint32_t v) {
            for (int i = 0; i < 4; ++i) body.push_back(uint8_t(v >> (8 * i)));
        };
        const std::string vendor = "test";
        le32(uint32_t(vendor.size()));
        body.insert(body.end(), vendor.begin(), vendor.end());
        le32(uint32_t(entries->size()));
        for (const std::string& e : *entries) {
            le32(uint32_t(e.size()));
            body.insert(body.end(), e.begin(), e.end());
        }
        // The last-block bit stays clear here, because the loop below sets it once the final order
        // is known.
        Bytes block = {4, uint8_t(body.size() >> 16), uint8_t(body.size() >> 8), uint8_t(body.size())};
        block.insert(block.end(), body.begin(), body.end());
        blocks.push_back(block);
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        // The block that carried the last mark may have been dropped or may no longer be last, so
        // the bit is cleared everywhere and set on the final block alone.
        blocks[i][0] = uint8_t((blocks[i][0] & 0x7F) | (i + 1 == blocks.size() ? 0x80 : 0));
        out.insert(out.end(), blocks[i].begin(), blocks[i].end());
    }
    // The walk stopped at the first audio frame; from there the file is copied unchanged.
    out.insert(out.end(), flac.begin() + long(at), flac.end());
    return out;
}

TEST(FlacReader, CommentsBecomeTags)
{
    ToolDir dir;
    MakeFlac(dir, "c.flac", 16, 0.3);
    // Read now because metaflac rewrites c.flac at the end of this test.
    const Bytes plain = ReadBytes(dir / "c.flac");
    CMediaTags analysed;
    analysed.SetAnalysis(97.5f, 0.5);
    // CMediaTags formats the text itself, so the cases test reading against the format the program
    // writes.
    const std::string tag = Utf8(analysed.FormatAnalysisTag());
    // No entries means no comment block at all. A tempo of -1 means none was taken: 300 is
    // accepted, while 300.5, 29.9 and plain words are not. Field names match in either case, the
    // first of two genres stays, and a value begins after the first equals sign. A description
    // that held the analysis tag is expected to read as empty.
    const struct {
        std::optional<std::vector<std::string>> entries;
        const char* artist;
        const char* genre;
        const char* description;
        float tempo;
        bool isAnalysed;
    } cases[] = {
        {std::nullopt, "", "", "", -1.0f, false},
        {std::vector<std::string>{"ARTIST=Ann", "BEATSPERMINUTE=128"}, "Ann", "", "", 128.0f, false},
        {std::vector<std::string>{"artist=lower", "Genre=First", "GENRE=Second"}, "lower", "First", "", -1.0f, false},
        {std::vector<std::string>{"=Artist", "Artist", "", "Artist=a=b"}, "a=b", "", "", -1.0f, false},
        {std::vector<std::string>{"Artist=Caf\xE9"}, "Caf\xC3\xA9", "", "", -1.0f, false},  // not UTF-8: Windows-1252
        {std::vector<std::string>{"BeatsPerMinute=300"}, "", "", "", 300.0f, false},
        {std::vector<std::string>{"BeatsPerMinute=300.5"}, "", "", "", -1.0f, false},
        {std::vector<std::string>{"BeatsPerMinute=29.9"}, "", "", "", -1.0f, false},
        {std::vector<std::string>{"BeatsPerMinute=fast"}, "", "", "", -1.0f, false},
        {std::vector<std::string>{"EncodingSettings=" + tag}, "", "", "", -1.0f, true},
        // An empty encoder-settings text still lets the description carry the tag.
        {std::vector<std::string>{"EncodingSettings=", "Description=" + tag}, "", "", "", -1.0f, true},
        {std::vector<std::string>{"Description=Plain"}, "", "", "Plain", -1.0f, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n++);
        WriteBytes(dir / "t.flac", WithComments(plain, c.entries));
        auto source = Open(dir, "t.flac");
        ASSERT_TRUE(source);
        const CMediaTags& tags = source->GetTags();
        EXPECT_EQ(Utf8(tags.GetArtist()), c.artist);
        EXPECT_EQ(Utf8(tags.GetGenre()), c.genre);
        EXPECT_EQ(Utf8(tags.GetDescription()), c.description);
        EXPECT_EQ(tags.GetTempo(), c.tempo);
        EXPECT_EQ(tags.IsAnalysed(), c.isAnalysed);
    }

    // Tags metaflac writes, every field, non-ASCII ones among them.
    ASSERT_TRUE(RunTool("metaflac --remove-all-tags --set-tag='ALBUM=\xC3\x84lbum' --set-tag=ARTIST=Ann --set-tag='TITLE=T \xE4\xB8\xAD' "
                        "--set-tag=GENRE=Jazz --set-tag=ORGANIZATION=Label --set-tag=DESCRIPTION=Notes "
                        "--set-tag=TOOLNAME=Tool --set-tag=TOOLVERSION=1.2 --set-tag=BEATSPERMINUTE=120.500 " +
                        dir.Quoted("c.flac")));
    auto tagged = Open(dir, "c.flac");
    ASSERT_TRUE(tagged);
    const CMediaTags& t = tagged->GetTags();
    EXPECT_EQ(Utf8(t.GetAlbum()), "\xC3\x84lbum");
    EXPECT_EQ(Utf8(t.GetArtist()), "Ann");
    EXPECT_EQ(Utf8(t.GetTitle()), "T \xE4\xB8\xAD");
    EXPECT_EQ(Utf8(t.GetGenre()), "Jazz");
    EXPECT_EQ(Utf8(t.GetOrganization()), "Label");
    EXPECT_EQ(Utf8(t.GetDescription()), "Notes");
    EXPECT_EQ(Utf8(t.GetToolName()), "Tool");
    EXPECT_EQ(Utf8(t.GetToolVersion()), "1.2");
    EXPECT_EQ(t.GetTempo(), 120.5f);
}

TEST(FlacReader, DamagedFilesFailOrEndCleanly)
{
    ToolDir dir;
    MakeFlac(dir, "d.flac", 16, 1.0);
    const Bytes good = ReadBytes(dir / "d.flac");
    // Walks the block headers as WithComments does, so that audio ends up as the offset of the
    // first frame.
    size_t audio = 4;
    for (bool last = false; !last && audio + 4 <= good.size();) {
        last = good[audio] & 0x80;
        audio += 4 + (size_t(good[audio + 1]) << 16 | size_t(good[audio + 2]) << 8 | good[audio + 3]);
    }
    // The cuts fall at different depths. Twenty bytes leave 12 of the 34 bytes of stream
    // information; ten bytes less than audio cuts the last metadata block. A file with whole
    // metadata is expected to open even without a single frame.
    const struct {
        const char* name;
        Bytes bytes;
        bool opens;
    } cases[] = {
        {"in the stream information", Bytes(good.begin(), good.begin() + 20), false},
        {"in the metadata", Bytes(good.begin(), good.begin() + long(audio) - 10), false},
        {"no frames", Bytes(good.begin(), good.begin() + long(audio)), true},
        {"in the frames", Bytes(good.begin(), good.begin() + long(good.size() / 2)), true},
        {"not FLAC", Bytes(4000, 'x'), false},
        {"empty", Bytes(), false},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of what is expected, so a constructor that never sets ok fails
        // the check.
        bool ok = !c.opens;
        CFlacReader source(c.bytes.data(), c.bytes.size(), ok);
        EXPECT_EQ(ok, c.opens) << c.name;
        if (!ok) continue;
        ASSERT_TRUE(source.OpenStream(StreamRequest{kStreamAudio, 0}));
        int64_t frames = 0;
        // One second is at most 11 blocks of 4096 frames. The limit of 100 keeps a reader that
        // never reports an end from hanging the test.
        for (int i = 0; i < 100; ++i) {
            CAudioBuffer* b = source.ReadAudio();
            // On damaged data both null and an empty block are accepted as the end.
            if (!b) break;
            const int32_t n = b->GetValidFrames();
            frames += n;
            b->Release();
            if (n == 0) break;
        }
        EXPECT_LT(frames, 44100) << c.name;
    }
}

}  // namespace
}  // namespace velmor
