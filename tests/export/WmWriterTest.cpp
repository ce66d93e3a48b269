/*
 * Checks the Windows Media writer end to end: it writes real .wma and .wmv files, lets ffprobe and
 * ffmpeg judge them from outside, then opens them again with the program's own readers. One test
 * goes through CEncoderMgr, others drive CWmWriter directly with Open, WriteAudio or WriteVideo,
 * and Close. The fixture loads one resource module for the whole suite and hands it to the writer
 * before the first test, so these tests share it. The profile parser is tested apart, on text in
 * memory, and needs neither the fixture nor a file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ExportTestKit.h"
#include "export/EncoderMgr.h"
#include "export/writers/WmProfile.h"
#include "export/writers/WmWriter.h"
#include "media/AudioFormat.h"
#include "media/FileTypes.h"
#include "media/MediaReader.h"
#include "media/MediaSource.h"
#include "media/VideoBuffer.h"
#include "media/VideoFormat.h"
#include "media/WmReader.h"
#include "platform/resources/ResModule.h"

using namespace velmor;
using namespace velmor::exporttest;
namespace fs = std::filesystem;

namespace {

// The order of this list is part of the check: ExpectAttributesInOrder wants each name at a higher
// offset in the file than the one before it.
const char* const kAttributes[] = {"WM/AlbumTitle", "WM/AlbumArtist", "Title", "Author", "WM/Genre",
                                   "WM/ToolName", "WM/ToolVersion", "WM/Comments", "WM/BeatsPerMinute",
                                   "WM/EncodingSettings"};

class WmWriterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_module = Res_LoadModule(VELMOR_WENDRA);
        WmWriter_SetProfileModule(s_module);
    }
    static void TearDownTestSuite()
    {
        // The writer has to let go of the module before it is freed, or it would keep a pointer to
        // freed memory.
        WmWriter_SetProfileModule(nullptr);
        Res_FreeModule(s_module);
    }
    void SetUp() override
    {
        // A failed load in SetUpTestSuite shows up here; a fatal failure in SetUp keeps the test
        // body from running without the module.
        ASSERT_NE(s_module, nullptr);
        ASSERT_EQ(FileTypes_Init(), 1);
    }
    static ResModule* s_module;
};
ResModule* WmWriterTest::s_module = nullptr;

CAudioFormat Stereo()
{
    CAudioFormat a;
    a.Set(16, 2, 44100, 0, 0.0);
    return a;
}

CVideoFormat Video(int32_t w, int32_t h, float rate)
{
    CVideoFormat v;
    v.Set(CPointV(w, h), rate, 0, 24, kScanProgressive, 0.0);
    return v;
}

std::string Probe(const fs::path& file, const std::string& entries)
{
    // The option nw=1 drops ffprobe's section lines, so the answer is bare key=value lines, which
    // Number and the exact string comparisons depend on.
    return ToolOutput("ffprobe -v error -show_entries " + entries + " -of default=nw=1 '" + file.string() + "'");
}

double Number(const std::string& text, const std::string& key)
{
    const size_t at = text.find(key + "=");
    // A missing key gives -1.0, which lies outside the tolerances used below, so an absent value
    // fails the check instead of passing as zero. The first match counts when several streams
    // print the same key.
    return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + key.size() + 1);
}

// Where the header names an attribute: its UTF-16 name with the terminator, after the
// name's byte length; npos when it does not.
size_t NameOffset(const std::vector<uint8_t>& bytes, const std::string& name)
{
    // The length counts two bytes per character plus the terminator: "Title" gives (5 + 1) * 2 =
    // 12, stored as 0C 00. With that prefix, "Title" is not found inside "WM/AlbumTitle", where
    // other bytes stand before the T. The widening below adds a zero byte to each character, so
    // names must be plain ASCII.
    const size_t length = (name.size() + 1) * 2;
    std::string wide{char(length & 0xFF), char(length >> 8)};
    for (char c : name) wide += std::string{c, '\0'};
    wide += std::string(2, '\0');
    return std::string(bytes.begin(), bytes.end()).find(wide);
}

// Every attribute named, in their order.
void ExpectAttributesInOrder(const std::vector<uint8_t>& bytes)
{
    size_t last = 0;
    for (const char* name : kAttributes) {
        const size_t at = NameOffset(bytes, name);
        // A fatal failure leaves only this helper; the calling test carries on with its next
        // check.
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_GT(at, last) << name;
        last = at;
    }
}

// Every sample the program's Windows Media reader decodes.
std::vector<int16_t> ReadAll(CWmReader& reader)
{
    std::vector<int16_t> out;
    StreamRequest request;
    request.kind = kStreamAudio;
    // A refused stream gives an empty result, which the caller notices when it compares sizes with
    // ffmpeg's output.
    if (!reader.OpenStream(request)) return out;
    while (CAudioBuffer* block = reader.ReadAudio()) {
        const auto* p = reinterpret_cast<const int16_t*>(block->GetDataPtr());
        // The factor 2 is the channel count: frames are taken as interleaved 16-bit stereo, so a
        // reader delivering another layout would need another factor here.
        out.insert(out.end(), p, p + size_t(block->GetValidFrames()) * 2);
        block->Release();
    }
    return out;
}

// A pooled RGB24 frame of a moving gradient.
CVideoBuffer* Gradient(CPointV size, int32_t index)
{
    // The caller owns one reference to the returned frame and has to Release it.
    CVideoBuffer* f = MemMgr_GetVideoBuffer(size, kPixelRgb24);
    for (int32_t y = 0; y < size.y; ++y) {
        // Rows are stepped by the pitch, which may be larger than the 3 * width bytes of pixels.
        uint8_t* row = f->GetPlane(0) + y * f->GetPitch(0);
        for (int32_t x = 0; x < size.x; ++x) {
            // The index shifts the first channel by 4 steps per frame, so neighbouring frames
            // differ: at x = 0 frame 10 holds 40. The casts wrap at 256, so x = 256 in frame 0 is
            // 0 again.
            row[x * 3] = uint8_t(x + index * 4);
            row[x * 3 + 1] = uint8_t(y * 2);
            row[x * 3 + 2] = uint8_t((x + y) / 2);
        }
    }
    f->SetTopDown(true);
    return f;
}

}  // namespace

TEST_F(WmWriterTest, WmaRenderWithoutPresetReadsBackWithItsTags)
{
    ToolDir dir;
    const fs::path out = dir / "song.wma";
    CEncoderMgr mgr(true, false, false);
    mgr.SetOutputPath(CStr(out.c_str()));
    CMediaTags tags = FullTags();
    // This tempo differs on purpose from the analysed tempo of 127.5 expected on read-back, so a
    // mix-up of the two fields would show.
    tags.SetTempo(128.5f);
    mgr.SetTags(tags);
    CStr error;
    ASSERT_EQ(mgr.Open(error, Stereo(), CVideoFormat(), 0, -1.0), 1);
    // Taken from the manager after Open, because the tool version and the analysis text expected
    // in the file are compared with the manager's own tags, not with the ones passed in.
    const CMediaTags written = mgr.GetTags();
    // Three seconds of stereo are 44100 * 3 * 2 = 264600 samples, which is exactly 30 blocks of
    // 8820, each 4410 frames or 0.1 s long.
    const std::vector<int16_t> tone = Tone(0, 44100 * 3, 2);
    for (int32_t b = 0; b < 30; ++b) {
        BlockPtr block = Block(std::vector<int16_t>(tone.begin() + b * 8820, tone.begin() + (b + 1) * 8820), 2);
        ASSERT_EQ(mgr.WriteSamples(block.get()), 1);
    }
    ASSERT_EQ(mgr.Close(), 1);

    const std::string stream = Probe(out, "stream=codec_name,sample_rate,channels,bit_rate");
    // The three lines are matched as one text, so their order and adjacency in ffprobe's output
    // count; the bit rate is compared apart, with a tolerance.
    EXPECT_NE(stream.find("codec_name=wmav2\nsample_rate=44100\nchannels=2\n"), std::string::npos) << stream;
    EXPECT_NEAR(Number(stream, "bit_rate"), 128000.0, 2000.0) << stream;
    EXPECT_NEAR(Number(Probe(out, "format=duration"), "duration"), 3.0, 0.05);
    // With -v error a clean decode prints nothing, and 2>&1 brings messages into the compared
    // text, so the expected result is an empty string.
    EXPECT_EQ(ToolOutput("ffmpeg -v error -nostdin -i '" + out.string() + "' -f null - 2>&1"), "");
    ExpectAttributesInOrder(ReadBytes(out));
    const std::string probed = Probe(out, "format_tags");
    for (const std::string line : {"TAG:album=Album \u00e9t\u00e9", "TAG:album_artist=The Artist", "TAG:artist=Org Ltd",
                                   "TAG:genre=Electronic"})
        EXPECT_NE(probed.find(line), std::string::npos) << line << "\n" << probed;
    EXPECT_NE(probed.find("TAG:encoder=" + written.FormatAnalysisTag().ToUtf8()), std::string::npos) << probed;

    // Read back: the media reader picks the Windows Media reader, every tag in its field.
    bool ok = false;
    CMediaReader media(CStr(out.c_str()), ok);
    ASSERT_TRUE(ok);
    // The general reader chooses its source by itself; the cast shows which class it chose. A
    // CWmReader is then opened directly on the same file to reach its tags and samples.
    EXPECT_NE(dynamic_cast<CWmReader*>(media.GetSource()), nullptr);
    CWmReader reader(CStr(out.c_str()), ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(reader.CanOpenStream(kStreamAudio));
    EXPECT_FALSE(reader.CanOpenStream(kStreamVideo));
    const CMediaTags& back = reader.GetTags();
    EXPECT_EQ(back.GetAlbum(), tags.GetAlbum());
    EXPECT_EQ(back.GetArtist(), tags.GetArtist());
    EXPECT_EQ(back.GetTitle(), tags.GetTitle());
    EXPECT_EQ(back.GetOrganization(), tags.GetOrganization());
    EXPECT_EQ(back.GetGenre(), tags.GetGenre());
    EXPECT_EQ(back.GetDescription(), tags.GetDescription());
    EXPECT_EQ(back.GetToolName(), CStr(u"VelmorPC"));
    EXPECT_EQ(back.GetToolVersion(), written.GetToolVersion());
    EXPECT_FLOAT_EQ(back.GetTempo(), 128.5f);
    EXPECT_TRUE(back.IsAnalysed());
    EXPECT_FLOAT_EQ(back.GetAnalysedTempo(), 127.5f);
    EXPECT_EQ(back.GetLeadIn(), 0.0);

    // Our decode equals ffmpeg's within one step.
    const std::vector<int16_t> ours = ReadAll(reader);
    ASSERT_TRUE(Ffmpeg("-i '" + out.string() + "' -f s16le -ac 2 -ar 44100 " + dir.Quoted("a.raw")));
    const std::vector<uint8_t> raw = ReadBytes(dir / "a.raw");
    // This has to be fatal: the loop below indexes ffmpeg's samples by our count and would run
    // past the end if the raw file were shorter.
    ASSERT_EQ(ours.size() * 2, raw.size());
    const auto* theirs = reinterpret_cast<const int16_t*>(raw.data());
    int worst = 0;
    // The subtraction is done in int, so even 32767 - (-32768) = 65535 does not overflow.
    for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(ours[i] - theirs[i]));
    EXPECT_LE(worst, 1);
}

// Drives CWmWriter without the manager and without a selected preset, so the stream numbers and
// bit rates checked after Open are the writer's defaults for this format.
TEST_F(WmWriterTest, WmvWithAudioDecodesAndReadsBackFrames)
{
    ToolDir dir;
    const fs::path out = dir / "clip.wmv";
    CWmWriter writer;
    CMediaTags tags;
    const CPointV size(640, 480);
    ASSERT_EQ(writer.Open(CStr(out.c_str()), Stereo(), Video(size.x, size.y, 30.0f), tags, 0), 1);
    ASSERT_EQ(writer.GetProfile().streams.size(), 2u);
    EXPECT_EQ(writer.GetProfile().FirstAudio()->streamNumber, 1);
    EXPECT_EQ(writer.GetProfile().FirstVideo()->streamNumber, 2);
    EXPECT_EQ(writer.GetProfile().FirstVideo()->bitRate, 1000000);
    EXPECT_EQ(writer.GetProfile().FirstAudio()->bitRate, 128016);
    // One second of stereo is 88200 samples, or 30 pieces of 2940. Each piece is 1470 frames, 1/30
    // s, so a round of the loop writes sound and picture for the same span of time.
    const std::vector<int16_t> tone = Tone(0, 44100, 2);
    int64_t before = 0;
    for (int32_t i = 0; i < 30; ++i) {
        BlockPtr block = Block(std::vector<int16_t>(tone.begin() + i * 2940, tone.begin() + (i + 1) * 2940), 2);
        ASSERT_EQ(writer.WriteAudio(block.get()), 1);
        CVideoBuffer* frame = Gradient(size, i);
        frame->SetTimes(i / 30.0, (i + 1) / 30.0);
        ASSERT_EQ(writer.WriteVideo(frame), 1);
        frame->Release();
        // Sampled in the middle of the loop and compared before Close, to show that the byte count
        // grows while writing and not only when the file is finished.
        if (i == 10) before = writer.GetBytesWritten();
    }
    EXPECT_GT(writer.GetBytesWritten(), before);
    ASSERT_EQ(writer.Close(tags), 1);

    EXPECT_EQ(Probe(out, "stream=codec_name,width,height"), "codec_name=wmav2\ncodec_name=wmv2\nwidth=640\nheight=480\n");
    EXPECT_EQ(ToolOutput("ffmpeg -v error -nostdin -i '" + out.string() + "' -f null - 2>&1"), "");
    // The length may be off by one picture, 1/30 s, plus a little rounding.
    EXPECT_NEAR(Number(Probe(out, "format=duration"), "duration"), 1.0, 1.0 / 30 + 0.001);
    // With -count_frames ffprobe decodes the stream to count its pictures, so the 30 does not come
    // from a header field.
    const std::string frames = Probe(out, "stream=nb_read_frames -count_frames -select_streams v");
    EXPECT_EQ(frames, "nb_read_frames=30\n");
    // Empty texts still make their attributes.
    ExpectAttributesInOrder(ReadBytes(out));

    bool ok = false;
    CMediaReader reader(CStr(out.c_str()), ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(reader.SelectStream(kStreamVideo), 1);
    ASSERT_EQ(reader.OpenVideo(size, 0, kPixelRgb24), 1);
    CVideoBuffer* frame = reader.ReadVideoFrame(100);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetPixelFormat(), kPixelRgb24);
    EXPECT_EQ(frame->GetWidth(), size.x);
    EXPECT_EQ(frame->GetHeight(), size.y);
    // The first picture is close to what was written.
    CVideoBuffer* original = Gradient(size, 0);
    int64_t diff = 0;
    for (int32_t y = 0; y < size.y; ++y)
        for (int32_t x = 0; x < size.x * 3; ++x)
            diff += std::abs(int(frame->GetPlane(0)[y * frame->GetPitch(0) + x]) -
                             int(original->GetPlane(0)[y * original->GetPitch(0) + x]));
    // The mean difference per byte over 640 * 480 * 3 = 921600 bytes must stay below 6, which
    // leaves room for lossy coding but not for swapped channels or a flipped picture.
    EXPECT_LT(double(diff) / (size.x * size.y * 3), 6.0);
    original->Release();
    frame->Release();
}

TEST_F(WmWriterTest, PresetsAndTheOnesThatCannotBeProduced)
{
    CWmWriter writer;
    // The video search takes its second value by pointer; of these two, 4 finds a preset and 9
    // gives -1.
    const int32_t four = 4, nine = 9;
    EXPECT_EQ(writer.FindAudioPreset(4, 256000), 0);
    EXPECT_EQ(writer.FindVideoPreset(8, &four), 1);
    EXPECT_EQ(writer.FindVideoPreset(8, &nine), -1);
    EXPECT_EQ(writer.FindAudioPreset(4, 96000), -1);
    EXPECT_EQ(writer.GetDefaultPreset(0), 1);
    EXPECT_EQ(writer.GetDefaultPreset(1), 2);
    EXPECT_EQ(writer.GetDefaultPreset(2), -1);
    EXPECT_EQ(writer.GetPresetCount(0), 5);
    EXPECT_EQ(writer.GetPresetCount(2), 0);
    EXPECT_EQ(writer.GetPresetName(1, 3), CStr(u"WMV: Level 2               "));
    // Index 5 is one past the five audio presets and gives an empty name.
    EXPECT_TRUE(writer.GetPresetName(0, 5).IsEmpty());
    EXPECT_EQ(writer.SelectPreset(0, 7), 0);
    // The refused index 7 must leave nothing selected.
    EXPECT_EQ(writer.GetSelectedPreset(0), -1);
    EXPECT_EQ(writer.SelectPreset(2, 0), 0);
    EXPECT_EQ(CWmWriter::VideoBitRate(3, Video(640, 480, 30.0f)), 1000000);

    ToolDir dir;
    CMediaTags tags;
    // These two presets can be selected, yet Open refuses them. Close after the failed Open still
    // returns 1, and the same writer is used again below with preset 2, so a refusal must leave no
    // state behind.
    for (int32_t preset : {3, 4}) {
        ASSERT_EQ(writer.SelectPreset(0, preset), 1);
        EXPECT_EQ(writer.Open(CStr((dir / "no.wma").c_str()), Stereo(), CVideoFormat(), tags, 0), 0) << preset;
        EXPECT_EQ(writer.Close(tags), 1);
    }
    ASSERT_EQ(writer.SelectPreset(0, 2), 1);
    const fs::path out = dir / "low.wma";
    ASSERT_EQ(writer.Open(CStr(out.c_str()), Stereo(), CVideoFormat(), tags, 0), 1);
    BlockPtr block = Block(Tone(0, 44100, 2), 2);
    ASSERT_EQ(writer.WriteAudio(block.get()), 1);
    ASSERT_EQ(writer.Close(tags), 1);
    EXPECT_NEAR(Number(Probe(out, "stream=bit_rate"), "bit_rate"), 64000.0, 2000.0);
}

TEST_F(WmWriterTest, TempoOutsideTheRangeReadsAsNone)
{
    ToolDir dir;
    // ffmpeg makes the file, since the test needs a tempo of 25 stored as it is. The reader
    // reports such a value as -1, its mark for no tempo.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=d=0.5 -ac 2 -c:a wmav2 -metadata WM/BeatsPerMinute=25 " + dir.Quoted("slow.wma")));
    bool ok = false;
    CWmReader reader(CStr((dir / "slow.wma").c_str()), ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(reader.GetTags().GetTempo(), -1.0f);
}

TEST(WmProfile, ReadsTheDocumentsAndRefusesOthers)
{
    // The codec data starts with valid hex digits and ends in "zz": the document is still
    // accepted, but the field must come out empty, not holding the valid part.
    const std::string doc =
        "<profile version=\"589824\" name=\"x\"><streamconfig majortype=\"{73647561-0000-0010-8000-00AA00389B71}\" "
        "streamnumber=\"1\" bitrate=\"64024\"><wmmediatype subtype=\"s\"><waveformatex wFormatTag=\"353\" "
        "nChannels=\"2\" nSamplesPerSec=\"44100\" codecdata=\"0088zz\"/></wmmediatype></streamconfig></profile>";
    WmProfile profile;
    ASSERT_TRUE(WmProfile_Parse(reinterpret_cast<const uint8_t*>(doc.data()), doc.size(), profile));
    ASSERT_NE(profile.FirstAudio(), nullptr);
    EXPECT_EQ(profile.FirstAudio()->bitRate, 64024);
    EXPECT_EQ(profile.FirstAudio()->channels, 2);
    EXPECT_TRUE(profile.FirstAudio()->codecData.empty());
    // In turn: no text, a profile without streams, a different root element, a tag that never
    // closes, and a run of 200 opening brackets.
    const std::string bad[] = {"", "<profile/>", "<other><streamconfig/></other>", "<profile><streamconfig",
                               std::string(200, '<') + "a>"};
    for (const std::string& b : bad)
        EXPECT_FALSE(WmProfile_Parse(reinterpret_cast<const uint8_t*>(b.data()), b.size(), profile)) << b;
}

// A profile cut at every byte, or ending inside a UTF-8 sequence, is refused or read
// without a byte past its buffer (an exact heap block, for AddressSanitizer).
TEST(WmProfile, DamagedTextIsRefusedOrReadWithinItsBuffer)
{
    // The text opens with a byte order mark and has two-byte and three-byte characters in its
    // name, so the cuts below also fall inside sequences.
    const std::string doc =
        "\xEF\xBB\xBF<profile version=\"589824\" name=\"Gr\xC3\xBC\xC3\x9F\xE2\x82\xAC\"><streamconfig "
        "majortype=\"{73647561-0000-0010-8000-00AA00389B71}\" streamnumber=\"1\" bitrate=\"64024\"><wmmediatype "
        "subtype=\"s\"><waveformatex nChannels=\"2\" nSamplesPerSec=\"44100\"/></wmmediatype></streamconfig></profile>";
    auto parse = [](const std::string& bytes, WmProfile& profile) {
        // The block is exactly as long as the text, so a read one byte too far leaves the
        // allocation. An empty text still gets a block of one byte but is passed with size 0.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[std::max<size_t>(bytes.size(), 1)]);
        std::copy(bytes.begin(), bytes.end(), exact.get());
        return WmProfile_Parse(exact.get(), bytes.size(), profile);
    };
    WmProfile profile;
    ASSERT_TRUE(parse(doc, profile));
    EXPECT_EQ(profile.name, "Gr\xC3\xBC\xC3\x9F\xE2\x82\xAC");
    for (size_t n = 0; n < doc.size(); ++n) {
        const bool ok = parse(doc.substr(0, n), profile);
        // The byte at n is the first one cut off. If it has the form 10xxxxxx, the text ends
        // inside a character and must be refused; after other cuts the result is open and only the
        // memory access matters.
        if ((uint8_t(doc[n]) & 0xC0) == 0x80) {
            EXPECT_FALSE(ok) << "cut at " << n;
        }
    }
    // A sequence cut short, an overlong form, an encoded surrogate and a zero byte inside the
    // text. The explicit length 11 is needed for the last, as a plain C string would end at the
    // zero.
    const std::string refused[] = {"<profile name=\"\xE2\x82", "<profile name=\"\xC0\xAF\"/>",
                                   "<profile name=\"\xED\xA0\x80\"/>", std::string("<profile\0/>", 11)};
    for (const std::string& text : refused) EXPECT_FALSE(parse(text, profile)) << text;
}
