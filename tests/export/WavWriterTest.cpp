#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ExportTestKit.h"
#include "export/wav/WavWriter.h"
#include "foundation/AppVersion.h"
#include "media/AudioFormat.h"
#include "media/MediaTags.h"
#include "media/VideoFormat.h"

using namespace velmor;
using namespace velmor::exporttest;
namespace fs = std::filesystem;

namespace {

CAudioFormat Stereo16()
{
    CAudioFormat format;
    format.SetDefaultPcm();
    return format;
}

// Writes the samples in blocks of blockFrames through a writer of the form.
bool WriteWav(CWavWriter& writer, const fs::path& path, const std::vector<int16_t>& samples, CMediaTags tags,
              int32_t blockFrames = 10000)
{
    CVideoFormat noVideo;
    if (!writer.Open(CStr(path.c_str()), Stereo16(), noVideo, tags, 0)) return false;
    const int32_t frames = int32_t(samples.size() / 2);
    for (int32_t at = 0; at < frames; at += blockFrames) {
        const int32_t n = std::min(blockFrames, frames - at);
        const std::vector<int16_t> part(samples.begin() + 2 * at, samples.begin() + 2 * (at + n));
        BlockPtr block = Block(part, 2, at % 3);
        if (!writer.WriteAudio(block.get())) return false;
    }
    return writer.Close(tags) == 1;
}

uint64_t LE(const std::vector<uint8_t>& bytes, size_t at, int width)
{
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | bytes[at + size_t(i)];
    return v;
}

std::string Version() { return FormatVersion(GetAppVersion()).ToUtf8(); }

}  // namespace

TEST(WavWriter, OneSecondWithTagsReadsBackEverywhere)
{
    ToolDir dir;
    const fs::path path = dir / "tags.wav";
    CMediaTags tags;
    tags.SetAlbum(CStr(u"Album"));            // 6 with the zero: no pad
    tags.SetArtist(CStr(u"Artists"));         // 8
    tags.SetTitle(CStr(u"Caf\u00e9 Gr\u00fcn"));  // 11 UTF-8 bytes + 1
    tags.SetGenre(CStr(u"Ambient"));
    tags.SetDescription(CStr(u"A test tone"));
    const std::vector<int16_t> samples = Tone(0, 44100, 2);
    CWavWriter writer(false);
    ASSERT_TRUE(WriteWav(writer, path, samples, tags));
    EXPECT_DOUBLE_EQ(writer.GetDuration(), 1.0);

    EXPECT_EQ(Layout(path), "RIFF fmt 1 2 44100 176400 4 16\n"
                            "IPRD 6 pad=0 Album\n"
                            "IART 8 pad=0 Artists\n"
                            "INAM 12 pad=0 Caf\u00e9 Gr\u00fcn\n"
                            "IGNR 8 pad=0 Ambient\n"
                            "ICMT 12 pad=0 A test tone\n"
                            "ISFT " + std::to_string(tags.FormatAnalysisTag().ToUtf8().size() + 1) +
                                " pad=" + std::to_string((tags.FormatAnalysisTag().ToUtf8().size() + 1) & 1) +
                                " **DO NOT EDIT THIS TAG** Created with VelmorPC version " + Version() + "\n"
                            "data at " + std::to_string(fs::file_size(path) - 176408) + " size 176400 first sample " +
                                std::to_string(fs::file_size(path) - 176400) + "\n");

    std::string format;
    for (const char* option : {"-c", "-r", "-b"})
        format += ToolOutput(std::string("soxi ") + option + " " + dir.Quoted("tags.wav"));
    EXPECT_EQ(format, "2\n44100\n16\n");
    EXPECT_EQ(ToolOutput("soxi -D " + dir.Quoted("tags.wav")), "1.000000\n");
    EXPECT_EQ(ToolOutput("ffprobe -v error -show_entries stream=channels,sample_rate,bits_per_sample:format=duration:"
                         "format_tags=artist,title,album,genre,comment -of default=nw=1 " +
                         dir.Quoted("tags.wav")),
              "sample_rate=44100\nchannels=2\nbits_per_sample=16\nduration=1.000000\n"
              "TAG:album=Album\nTAG:artist=Artists\nTAG:title=Caf\u00e9 Gr\u00fcn\nTAG:genre=Ambient\n"
              "TAG:comment=A test tone\n");

    CMediaTags read;
    EXPECT_EQ(ReadBack(path, &read), samples);
    EXPECT_EQ(read.GetAlbum(), tags.GetAlbum());
    EXPECT_EQ(read.GetArtist(), tags.GetArtist());
    EXPECT_EQ(read.GetTitle(), tags.GetTitle());
    EXPECT_EQ(read.GetGenre(), tags.GetGenre());
    EXPECT_EQ(read.GetDescription(), tags.GetDescription());
}

TEST(WavWriter, EmptyTagsLeaveTheAnalysisTagAlone)
{
    ToolDir dir;
    const fs::path path = dir / "bare.wav";
    CWavWriter writer(false);
    ASSERT_TRUE(WriteWav(writer, path, Tone(0, 100, 2), CMediaTags()));
    std::vector<std::string> lines;
    std::istringstream layout(Layout(path));
    for (std::string line; std::getline(layout, line);) lines.push_back(line.substr(0, 4));
    EXPECT_EQ(lines, (std::vector<std::string>{"RIFF", "ISFT", "data"}));
}

TEST(WavWriter, InfoTextsAreCutOnCharacterBoundaries)
{
    ToolDir dir;
    struct Case {
        std::u16string text;
        size_t bytes;  // of UTF-8 kept
    };
    const std::u16string a498(498, u'a');
    for (const Case& c : {Case{std::u16string(499, u'a'), 499}, Case{std::u16string(500, u'a'), 499},
                          Case{a498 + u"\u00e9", 498}, Case{std::u16string(497, u'a') + u"\u20ac", 497},
                          Case{std::u16string(496, u'a') + u"\u20ac", 499},
                          Case{std::u16string(497, u'a') + u"\U0001F600", 497}, Case{u"x", 1}}) {
        const fs::path path = dir / "cut.wav";
        CMediaTags tags;
        tags.SetDescription(CStr(c.text.c_str()));
        CWavWriter writer(false);
        ASSERT_TRUE(WriteWav(writer, path, Tone(0, 10, 2), tags));
        CMediaTags read;
        ReadBack(path, &read);
        const std::string expected = CStr(c.text.c_str()).ToUtf8().substr(0, c.bytes);
        EXPECT_EQ(read.GetDescription().ToUtf8(), expected) << c.text.size();
        const std::string entry = "ICMT " + std::to_string(c.bytes + 1) + " pad=" + std::to_string((c.bytes + 1) & 1);
        EXPECT_NE(Layout(path).find(entry), std::string::npos)
            << c.text.size();
    }
}

TEST(WavWriter, LargeSizeFormWrittenDirectlyOrGrownIntoMatches)
{
    ToolDir dir;
    CMediaTags tags;
    tags.SetTitle(CStr(u"Long take"));
    const std::vector<int16_t> samples = Tone(0, 44100, 2);

    CWavWriter direct(true);
    ASSERT_TRUE(WriteWav(direct, dir / "direct.wav", samples, tags, 4410));
    EXPECT_DOUBLE_EQ(direct.GetDuration(), 1.0);
    // A 32-bit file that passes the limit is finished in the 64-bit form.
    CWavWriter grown(false);
    grown.SetSizeLimit(100000);
    ASSERT_TRUE(WriteWav(grown, dir / "grown.wav", samples, tags, 4410));
    // One byte under the limit stays standard.
    CWavWriter fits(false);
    fits.SetSizeLimit(176400 + 200);
    ASSERT_TRUE(WriteWav(fits, dir / "fits.wav", samples, CMediaTags(), 4410));

    const std::vector<uint8_t> bytes = ReadBytes(dir / "direct.wav");
    EXPECT_EQ(ReadBytes(dir / "grown.wav"), bytes);
    ASSERT_GT(bytes.size(), 176400u + 72u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "VLMR");
    EXPECT_EQ(LE(bytes, 4, 8), bytes.size() - 12);
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 20), "WAVEfmt ");
    EXPECT_EQ(LE(bytes, 20, 8), 16u);
    EXPECT_EQ(LE(bytes, 28, 2), 1u);
    EXPECT_EQ(LE(bytes, 30, 2), 2u);
    EXPECT_EQ(LE(bytes, 32, 4), 44100u);
    EXPECT_EQ(std::string(bytes.begin() + 44, bytes.begin() + 48), "LIST");
    const size_t dataAt = bytes.size() - 176400 - 12;
    EXPECT_EQ(LE(bytes, 48, 8), dataAt - 56);
    EXPECT_EQ(std::string(bytes.begin() + 56, bytes.begin() + 64), "INFOINAM");
    EXPECT_EQ(std::string(bytes.begin() + long(dataAt), bytes.begin() + long(dataAt) + 4), "data");
    EXPECT_EQ(LE(bytes, dataAt + 4, 8), 176400u);
    EXPECT_EQ(Layout(dir / "direct.wav").substr(0, 31), "VLMR fmt 1 2 44100 176400 4 16\n");

    bool large = false;
    CMediaTags read;
    EXPECT_EQ(ReadBack(dir / "grown.wav", &read, &large), samples);
    EXPECT_TRUE(large);
    EXPECT_EQ(read.GetTitle(), tags.GetTitle());
    EXPECT_EQ(ReadBack(dir / "fits.wav", nullptr, &large), samples);
    EXPECT_FALSE(large);
    EXPECT_EQ(Layout(dir / "fits.wav").substr(0, 4), "RIFF");
}

TEST(WavWriter, RefusesWhatWouldDamageTheFile)
{
    ToolDir dir;
    CWavWriter writer(false);
    CMediaTags tags;
    CVideoFormat noVideo;
    const fs::path path = dir / "refused.wav";
    EXPECT_EQ(writer.Open(CStr(path.c_str()), CAudioFormat(), noVideo, tags, 0), 0);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(writer.WriteAudio(nullptr), 0);
    EXPECT_EQ(writer.Close(tags), 0);
    BlockPtr early = Block(Tone(0, 10, 2), 2);
    EXPECT_EQ(writer.WriteAudio(early.get()), 0);  // not open

    ASSERT_EQ(writer.Open(CStr(path.c_str()), Stereo16(), noVideo, tags, 0), 1);
    EXPECT_EQ(writer.WriteAudio(nullptr), 0);
    BlockPtr mono = Block(Tone(0, 10, 1), 1);
    EXPECT_EQ(writer.WriteAudio(mono.get()), 0);
    EXPECT_EQ(writer.WriteVideo(nullptr), 0);
    // Valid frames from the block's start frame, not from its storage start.
    const std::vector<int16_t> samples = Tone(5, 300, 2);
    BlockPtr offset = Block(samples, 2, 37);
    EXPECT_EQ(writer.WriteAudio(offset.get()), 1);
    EXPECT_GT(writer.GetBytesWritten(), 1200);
    EXPECT_EQ(writer.Close(tags), 1);
    EXPECT_EQ(ReadBack(path), samples);
    EXPECT_EQ(writer.GetPresetCount(kPresetAudio), 0);
    EXPECT_EQ(writer.GetSelectedPreset(kPresetAudio), -1);
    EXPECT_EQ(writer.FindAudioPreset(2, 128000), -1);
}
