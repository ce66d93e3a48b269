#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ExportTestKit.h"
#include "export/EncoderMgr.h"
#include "export/writers/Mp3Writer.h"
#include "media/AudioFormat.h"
#include "media/FileTypes.h"
#include "media/MediaReader.h"
#include "media/MediaSource.h"
#include "media/MediaTags.h"
#include "media/VideoFormat.h"

using namespace velmor;
using namespace velmor::exporttest;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kRate = 44100;

struct Id3Frame {
    std::string id;
    uint8_t flags[2];
    std::vector<uint8_t> body;
};

// The ID3v2.3 tag at the file's start: its frames, and where it ends (0 when malformed).
std::vector<Id3Frame> ParseTag(const std::vector<uint8_t>& file, size_t& end)
{
    end = 0;
    std::vector<Id3Frame> frames;
    if (file.size() < 10 || std::string(file.begin(), file.begin() + 3) != "ID3" || file[3] != 3 || file[4] != 0 ||
        file[5] != 0)
        return frames;
    uint32_t size = 0;
    for (int i = 6; i < 10; ++i) {
        if (file[size_t(i)] & 0x80) return frames;
        size = size << 7 | file[size_t(i)];
    }
    const size_t tagEnd = 10 + size_t(size);
    for (size_t at = 10; at < tagEnd;) {
        if (at + 10 > tagEnd) return frames;
        Id3Frame f;
        f.id.assign(file.begin() + long(at), file.begin() + long(at) + 4);
        const uint32_t n = uint32_t(file[at + 4]) << 24 | uint32_t(file[at + 5]) << 16 | uint32_t(file[at + 6]) << 8 |
                           file[at + 7];
        f.flags[0] = file[at + 8];
        f.flags[1] = file[at + 9];
        if (at + 10 + n > tagEnd) return frames;
        f.body.assign(file.begin() + long(at) + 10, file.begin() + long(at + 10 + n));
        frames.push_back(f);
        at += 10 + n;
    }
    end = tagEnd;
    return frames;
}

// A text frame's body: encoding 1, FF FE, UTF-16LE text, 00 00 - nothing else.
bool TextOf(const std::vector<uint8_t>& body, size_t from, std::u16string& text)
{
    if (body.size() < from + 4 || (body.size() - from) % 2 || body[from] != 0xFF || body[from + 1] != 0xFE) return false;
    text.clear();
    for (size_t i = from + 2; i + 1 < body.size(); i += 2) text += char16_t(body[i] | body[i + 1] << 8);
    if (text.empty() || text.back() != 0) return false;
    text.pop_back();
    return text.find(char16_t(0)) == std::u16string::npos;
}

struct FrameWalk {
    int32_t frames = 0;
    bool reachedEnd = false;
    std::map<int32_t, int32_t> bitRates;  // kbps: count
    bool allMpeg1Layer3At44100 = true;
};

// Every MPEG audio frame from offset on, by its header alone.
FrameWalk WalkFrames(const std::vector<uint8_t>& file, size_t at)
{
    static const int32_t kKbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    FrameWalk walk;
    while (at + 4 <= file.size()) {
        const uint8_t* h = &file[at];
        if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return walk;
        const int32_t version = (h[1] >> 3) & 3, layer = (h[1] >> 1) & 3, rateIndex = (h[2] >> 2) & 3;
        const int32_t kbps = kKbps[h[2] >> 4];
        if (version != 3 || layer != 1 || rateIndex != 0) walk.allMpeg1Layer3At44100 = false;
        if (kbps == 0 || rateIndex == 3) return walk;
        ++walk.bitRates[kbps];
        ++walk.frames;
        at += size_t(144 * kbps * 1000 / kRate + ((h[2] >> 1) & 1));
    }
    walk.reachedEnd = at == file.size();
    return walk;
}

// A sweep from 200 Hz to 6 kHz: no two stretches alike, so the lag of best match is plain.
std::vector<int16_t> Sweep(int32_t frames)
{
    std::vector<int16_t> out(size_t(frames) * 2);
    const double seconds = double(frames) / kRate;
    for (int32_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        const double phase = 2 * M_PI * (200.0 * t + (6000.0 - 200.0) * t * t / (2 * seconds));
        out[size_t(2 * i)] = int16_t(std::lround(9000.0 * std::sin(phase)));
        out[size_t(2 * i + 1)] = int16_t(std::lround(6000.0 * std::sin(phase * 0.5)));
    }
    return out;
}

CAudioFormat Stereo16()
{
    CAudioFormat format;
    format.SetDefaultPcm();
    return format;
}

// Opens a writer with the tags, writes frames of tone in blocks and closes.
std::vector<uint8_t> WriteFile(const fs::path& path, CMediaTags tags, int32_t frames)
{
    CMp3Writer writer;
    EXPECT_EQ(writer.Open(CStr(path.c_str()), Stereo16(), CVideoFormat(), tags, 0), 1);
    for (int32_t done = 0; done < frames; done += 4000) {
        BlockPtr block = Block(Tone(done, std::min(4000, frames - done), 2), 2);
        EXPECT_EQ(writer.WriteAudio(block.get()), 1);
    }
    EXPECT_EQ(writer.Close(tags), 1);
    return ReadBytes(path);
}

class Mp3Writer : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(FileTypes_Init(), 1); }
    ToolDir m_dir;
};

}  // namespace

TEST_F(Mp3Writer, WritesTheTagFrameByFrame)
{
    struct Case {
        const char* name;
        CMediaTags tags;
        std::vector<std::string> ids;  // in file order
    };
    CMediaTags titleOnly, empty, described, tempo120, tempo25;
    titleOnly.SetTitle(CStr(u"Hello"));
    described.SetDescription(CStr(u"Notes"));
    tempo120.SetTempo(120.0f);
    tempo25.SetTempo(25.0f);
    const Case cases[] = {
        {"title only", titleOnly, {"TIT2", "TSSE"}},
        {"empty", empty, {"TSSE"}},
        {"description", described, {"COMM", "TSSE"}},
        {"tempo 120", tempo120, {"TBPM", "TSSE"}},
        {"tempo 25", tempo25, {"TSSE"}},
        {"all", FullTags(), {"TALB", "TPE2", "TIT2", "TPE1", "TCON", "COMM", "TBPM", "TSSE"}},
    };
    EXPECT_EQ(tempo120.FormatBpm(), CStr(u"120.000"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = m_dir / "tag.mp3";
        CMediaTags tags = c.tags;
        const std::vector<uint8_t> file = WriteFile(path, tags, 2000);
        size_t end = 0;
        const std::vector<Id3Frame> frames = ParseTag(file, end);
        ASSERT_NE(end, 0u);
        std::vector<std::string> ids;
        size_t sum = 10;
        for (const Id3Frame& f : frames) {
            ids.push_back(f.id);
            sum += 10 + f.body.size();
            EXPECT_EQ(f.flags[0], f.id == "TSSE" ? 0x20 : 0x00) << f.id;
            EXPECT_EQ(f.flags[1], 0x00) << f.id;
            ASSERT_GE(f.body.size(), 1u);
            EXPECT_EQ(f.body[0], 0x01) << f.id;
            std::u16string text;
            if (f.id == "COMM") {
                ASSERT_GE(f.body.size(), 8u);
                EXPECT_EQ(std::vector<uint8_t>(f.body.begin() + 1, f.body.begin() + 8),
                          (std::vector<uint8_t>{0, 0, 0, 0xFF, 0xFE, 0, 0}));
                ASSERT_TRUE(TextOf(f.body, 8, text));
                EXPECT_EQ(CStr(text.c_str()), c.tags.GetDescription());
            } else {
                ASSERT_TRUE(TextOf(f.body, 1, text)) << f.id;
            }
            if (f.id == "TIT2") {
                EXPECT_EQ(CStr(text.c_str()), c.tags.GetTitle());
                EXPECT_EQ(10 + f.body.size(), 10 + 1 + 2 + 2 * (size_t(c.tags.GetTitle().GetLength()) + 1));
            }
            if (f.id == "TBPM") {
                EXPECT_EQ(CStr(text.c_str()), c.tags.FormatBpm());
            }
            if (f.id == "TSSE") {
                CMediaTags back;
                EXPECT_TRUE(back.ParseAnalysisTag(CStr(text.c_str())));
            }
        }
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(end, sum);  // the header's size counts every frame
        // No padding: the first audio frame follows the tag.
        ASSERT_GT(file.size(), end + 4);
        EXPECT_EQ(file[end], 0xFF);
        EXPECT_EQ(file[end + 1] & 0xE0, 0xE0);
        EXPECT_TRUE(WalkFrames(file, end).reachedEnd);
    }
}

TEST_F(Mp3Writer, SizesFramesOfAnyTextLength)
{
    for (int32_t length : {1, 127, 128, 70000, CMp3Writer::kMaxTagTextUnits + 5}) {
        SCOPED_TRACE(length);
        CMediaTags tags;
        std::u16string text(size_t(length), u'x');
        text[0] = u'\u00fc';
        tags.SetTitle(CStr(text.c_str()));
        const std::vector<uint8_t> tag = CMp3Writer::BuildTag(tags);
        size_t end = 0;
        const std::vector<Id3Frame> frames = ParseTag(tag, end);
        ASSERT_EQ(end, tag.size());
        ASSERT_EQ(frames.size(), 2u);
        std::u16string back;
        ASSERT_TRUE(TextOf(frames[0].body, 1, back));
        EXPECT_EQ(back.size(), size_t(std::min(length, CMp3Writer::kMaxTagTextUnits)));
        EXPECT_EQ(back, text.substr(0, back.size()));
    }
    // A cut never leaves half a surrogate pair.
    CMediaTags tags;
    std::u16string text(size_t(CMp3Writer::kMaxTagTextUnits) - 1, u'a');
    text += u"\U0001F3B5";
    tags.SetTitle(CStr(text.c_str()));
    size_t end = 0;
    const std::vector<uint8_t> tag = CMp3Writer::BuildTag(tags);
    const std::vector<Id3Frame> frames = ParseTag(tag, end);
    ASSERT_EQ(frames.size(), 2u);
    std::u16string back;
    ASSERT_TRUE(TextOf(frames[0].body, 1, back));
    EXPECT_EQ(back.size(), size_t(CMp3Writer::kMaxTagTextUnits) - 1);
}

TEST_F(Mp3Writer, TagsReadBackInOutsideTools)
{
    const auto path = m_dir / "tags.mp3";
    WriteFile(path, FullTags(), 20000);
    const std::string listed = ToolOutput("mid3v2 -l '" + path.string() + "' 2>&1");
    for (const char* line : {"TALB=Album \xc3\xa9t\xc3\xa9", "TPE2=The Artist", "TIT2=Title \xe2\x99\xab", "TPE1=Org Ltd",
                             "TCON=Electronic", "A description", "TBPM=128.000", "TSSE=**DO NOT EDIT"})
        EXPECT_NE(listed.find(line), std::string::npos) << line << "\n" << listed;

    const std::string probed =
        ToolOutput("ffprobe -v error -show_entries format_tags -of default=nw=1 '" + path.string() + "' 2>&1");
    for (const char* line : {"TAG:album=Album \xc3\xa9t\xc3\xa9", "TAG:album_artist=The Artist",
                             "TAG:title=Title \xe2\x99\xab", "TAG:artist=Org Ltd", "TAG:genre=Electronic",
                             "TAG:comment=A description", "TAG:TBPM=128.000", "TAG:encoder=**DO NOT EDIT"})
        EXPECT_NE(probed.find(line), std::string::npos) << line << "\n" << probed;
}

TEST_F(Mp3Writer, AnswersItsSlots)
{
    CMp3Writer writer;
    EXPECT_EQ(writer.GetPresetCount(kPresetAudio), 5);
    EXPECT_EQ(writer.GetPresetCount(kPresetVideo), 0);
    EXPECT_EQ(writer.GetPresetCount(kPresetStill), 0);
    EXPECT_EQ(writer.GetPresetName(kPresetAudio, 2), CStr(u"MP3: 128 kbps (CD Quality)  "));
    EXPECT_EQ(writer.GetPresetName(kPresetVideo, 0), CStr());
    EXPECT_EQ(writer.GetDefaultPreset(kPresetAudio), 2);
    EXPECT_EQ(writer.GetDefaultPreset(kPresetVideo), -1);
    EXPECT_EQ(writer.GetSelectedPreset(kPresetVideo), -1);
    struct Find {
        int32_t code, bitRate, index;
    };
    for (Find f : {Find{99, 256000, 1}, Find{2, 320000, 0}, Find{0, 32000, 4}, Find{2, 96000, -1}})
        EXPECT_EQ(writer.FindAudioPreset(f.code, f.bitRate), f.index) << f.bitRate;
    const int32_t level = 3;
    EXPECT_EQ(writer.FindVideoPreset(7, &level), -1);
    struct Select {
        int32_t kind, index, result, selected;
    };
    for (Select s : {Select{kPresetAudio, 99, 1, 4}, Select{kPresetAudio, -3, 1, 0}, Select{kPresetAudio, 3, 1, 3},
                     Select{kPresetVideo, 1, 0, 3}, Select{kPresetStill, 0, 0, 3}}) {
        EXPECT_EQ(writer.SelectPreset(s.kind, s.index), s.result) << s.index;
        EXPECT_EQ(writer.GetSelectedPreset(kPresetAudio), s.selected) << s.index;
    }
    // Finding a preset leaves the selection alone.
    EXPECT_EQ(writer.FindAudioPreset(0, 128000), 2);
    EXPECT_EQ(writer.GetSelectedPreset(kPresetAudio), 3);

    BlockPtr block = Block(Tone(0, 1000, 2), 2);
    EXPECT_EQ(writer.WriteAudio(block.get()), 0);  // before Open
    EXPECT_EQ(writer.WriteAudio(nullptr), 0);
    EXPECT_EQ(writer.WriteVideo(nullptr), 0);
    EXPECT_EQ(writer.GetBytesWritten(), 0);

    // The selection survives open and close; the tag is never rewritten.
    const auto path = m_dir / "slots.mp3";
    CMediaTags tags;
    tags.SetTitle(CStr(u"Kept"));
    ASSERT_EQ(writer.Open(CStr(path.c_str()), Stereo16(), CVideoFormat(), tags, 0), 1);
    EXPECT_EQ(writer.GetBytesWritten(), int64_t(CMp3Writer::BuildTag(tags).size()));
    EXPECT_EQ(writer.WriteAudio(block.get()), 1);
    EXPECT_EQ(writer.WriteVideo(nullptr), 0);
    CMediaTags other = FullTags();
    EXPECT_EQ(writer.Close(other), 1);
    EXPECT_EQ(writer.GetSelectedPreset(kPresetAudio), 3);
    EXPECT_EQ(writer.GetBytesWritten(), 0);
    const std::vector<uint8_t> file = ReadBytes(path);
    const std::vector<uint8_t> tag = CMp3Writer::BuildTag(tags);
    ASSERT_GT(file.size(), tag.size());
    EXPECT_TRUE(std::equal(tag.begin(), tag.end(), file.begin()));
    const FrameWalk walk = WalkFrames(file, tag.size());
    EXPECT_TRUE(walk.reachedEnd);
    EXPECT_EQ(walk.bitRates.begin()->first, 64);  // the 64 kbps row
}

TEST_F(Mp3Writer, ReportsOutputsItCannotWrite)
{
    CMp3Writer writer;
    CMediaTags tags;
    // A folder in the path that is a file; a format without the valid flag.
    WriteBytes(m_dir / "plain", {1, 2, 3});
    EXPECT_EQ(writer.Open(CStr((m_dir / "plain" / "out.mp3").c_str()), Stereo16(), CVideoFormat(), tags, 0), 0);
    EXPECT_EQ(writer.Open(CStr((m_dir / "invalid.mp3").c_str()), CAudioFormat(), CVideoFormat(), tags, 0), 0);
    EXPECT_FALSE(fs::exists(m_dir / "invalid.mp3"));
    CAudioFormat six;
    six.Set(16, 6, 44100, 0, 0.0);
    EXPECT_EQ(writer.Open(CStr((m_dir / "six.mp3").c_str()), six, CVideoFormat(), tags, 0), 0);

    // A disk that fills up: the failure surfaces by the close at the latest.
    const auto path = m_dir / "full.mp3";
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = old;
    limited.rlim_cur = 60000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    bool allWritten = writer.Open(CStr(path.c_str()), Stereo16(), CVideoFormat(), tags, 0) == 1;
    for (int32_t done = 0; done < 20 * kRate && allWritten; done += 8820) {
        BlockPtr block = Block(Tone(done, 8820, 2), 2);
        allWritten = writer.WriteAudio(block.get()) == 1;
    }
    const bool closed = writer.Close(tags) == 1;
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(allWritten && closed);
}

// Ten seconds from a producer thread through the encoder manager at the default preset.
TEST_F(Mp3Writer, RendersThroughTheEncoderManager)
{
    const auto path = m_dir / "render.mp3";
    constexpr int32_t kFrames = 10 * kRate;
    const std::vector<int16_t> input = Sweep(kFrames);
    double leadIn = 0.0;
    {
        CEncoderMgr mgr(true, false, false);
        mgr.SetOutputPath(CStr(path.c_str()));
        ASSERT_TRUE(mgr.CreateWriter(CStr(u"mp3")));
        mgr.SetTags(FullTags());
        CStr error;
        ASSERT_EQ(mgr.Open(error, Stereo16(), CVideoFormat(), 0, 10.0), 1) << error.ToUtf8();
        leadIn = mgr.GetTags().GetLeadIn();
        std::thread producer([&] {
            for (int32_t done = 0; done < kFrames;) {
                const int32_t n = std::min(3001, kFrames - done);
                if (!mgr.CanWriteAudio(0, done / double(kRate))) continue;
                BlockPtr block =
                    Block(std::vector<int16_t>(input.begin() + 2 * done, input.begin() + 2 * (done + n)), 2);
                EXPECT_EQ(mgr.WriteSamples(block.get()), 1);
                done += n;
            }
            EXPECT_EQ(mgr.WriteSamples(static_cast<CAudioBuffer*>(nullptr)), 1);
        });
        producer.join();
        EXPECT_EQ(mgr.Close(), 1);
    }
    // The tag states the encoder's real start delay, which the program's reader trims.
    EXPECT_NEAR(leadIn, 1105.0 / kRate, 1e-9);

    const std::vector<uint8_t> file = ReadBytes(path);
    size_t end = 0;
    ParseTag(file, end);
    ASSERT_NE(end, 0u);
    const FrameWalk walk = WalkFrames(file, end);
    EXPECT_TRUE(walk.reachedEnd);
    EXPECT_TRUE(walk.allMpeg1Layer3At44100);
    EXPECT_EQ(walk.bitRates, (std::map<int32_t, int32_t>{{128, walk.frames}}));

    const std::string stream = ToolOutput("ffprobe -v error -select_streams a:0 -show_entries "
                                          "stream=codec_name,sample_rate,channels,bit_rate -of default=nw=1 '" +
                                          path.string() + "' 2>&1");
    for (const char* line : {"codec_name=mp3", "sample_rate=44100", "channels=2", "bit_rate=128000"})
        EXPECT_NE(stream.find(line), std::string::npos) << line << "\n" << stream;
    EXPECT_EQ(ToolOutput("mpg123 -q -t '" + path.string() + "' 2>&1"), "");
    EXPECT_EQ(ToolOutput("ffmpeg -v error -nostdin -i '" + path.string() + "' -f null - 2>&1"), "");

    // Nothing lost at the end: the decoded length covers the input and the start delay.
    const std::string pcm = ToolOutput("ffmpeg -v error -nostdin -i '" + path.string() + "' -f s16le -ac 2 - 2>/dev/null");
    const int64_t decoded = int64_t(pcm.size() / 4);
    EXPECT_EQ(decoded, int64_t(walk.frames) * 1152);
    EXPECT_GE(decoded, kFrames + 1105);
    EXPECT_LT(decoded, kFrames + 1105 + 2 * 1152);

    // Through the program's reader: the tags and the sweep, trimmed of the start delay.
    bool ok = false;
    CMediaReader reader(CStr(path.c_str()), ok);
    ASSERT_TRUE(ok);
    CMediaTags tags;
    reader.GetTags(tags);
    const CMediaTags sent = FullTags();
    EXPECT_EQ(tags.GetArtist(), sent.GetArtist());
    EXPECT_EQ(tags.GetOrganization(), sent.GetOrganization());
    EXPECT_EQ(tags.GetTitle(), sent.GetTitle());
    EXPECT_EQ(tags.GetAlbum(), sent.GetAlbum());
    EXPECT_EQ(tags.GetGenre(), sent.GetGenre());
    EXPECT_EQ(tags.GetDescription(), sent.GetDescription());
    EXPECT_EQ(tags.GetTempo(), 128.0f);
    EXPECT_TRUE(tags.IsAnalysed());
    EXPECT_NEAR(tags.GetAnalysedTempo(), 127.5f, 1e-3);
    EXPECT_NEAR(tags.GetLeadIn(), leadIn, 1e-6);
    EXPECT_NEAR(tags.GetLength(), 10.0, 1e-6);

    ASSERT_EQ(reader.OpenAudio(), 1);
    std::vector<float> left;
    while (CAudioBuffer* b = reader.ReadAudio()) {
        if (b->ConvertLayout(kLayoutPlanarFloat)) {
            const float* l = b->GetPlaneFloat(0) + b->GetStartFrame();
            left.insert(left.end(), l, l + b->GetValidFrames());
        }
        b->Release();
    }
    EXPECT_NEAR(double(left.size()), double(kFrames), 2.0);
    // The lag of best match within ±10 ms must lie within 2 ms.
    int32_t bestLag = 0;
    double best = -1e300;
    for (int32_t lag = -441; lag <= 441; ++lag) {
        double sum = 0.0;
        for (int32_t i = 5000; i < kFrames - 5000; i += 3) {
            const int64_t j = int64_t(i) + lag;
            if (j >= 0 && j < int64_t(left.size())) sum += double(left[size_t(j)]) * input[size_t(2 * i)];
        }
        if (sum > best) {
            best = sum;
            bestLag = lag;
        }
    }
    EXPECT_LE(std::abs(bestLag), 88) << bestLag;
}
