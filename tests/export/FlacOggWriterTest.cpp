/*
 * Runs generated tones through the FLAC and Ogg Vorbis writers and checks the files with outside
 * command-line tools and the program's own readers. WriteFile drives a writer directly through
 * Open, WriteAudio and Close, while Render feeds the encoder manager from a second thread. FLAC
 * output has to match the input sample for sample; Ogg output is lossy, so it is judged by length,
 * page structure and signal-to-noise ratio. The tests share a fixture that initialises the file
 * types and supplies the output directory.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ExportTestKit.h"
#include "export/EncoderMgr.h"
#include "export/writers/FlacWriter.h"
#include "export/writers/OggWriter.h"
#include "media/AudioFormat.h"
#include "media/FileTypes.h"
#include "media/FlacReader.h"
#include "media/MediaReader.h"
#include "media/MediaSource.h"
#include "media/MediaTags.h"
#include "media/VideoFormat.h"

using namespace velmor;
using namespace velmor::exporttest;
namespace fs = std::filesystem;

// libvorbisenc's set-up for more than two channels leaks one table of its own that
// vorbis_info_clear never frees; nothing of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:vorbis_encode_setup_init\n"; }

namespace {

// Block creates its buffers at 44100 Hz, so this rate has to stay equal to that one.
constexpr int32_t kRate = 44100;

CAudioFormat Pcm16(int32_t channels)
{
    CAudioFormat format;
    format.Set(16, channels, kRate, 0, 0.0);
    return format;
}

// The shared full set, with the tool's name and version the comment writers also store.
CMediaTags FlacOggTags()
{
    CMediaTags tags = FullTags();
    tags.SetToolName(CStr(u"VelmorPC"));
    tags.SetToolVersion(CStr(u"1.2.3"));
    return tags;
}

std::unique_ptr<CMediaWriter> NewWriter(bool flac)
{
    if (flac) return std::make_unique<CFlacWriter>();
    return std::make_unique<COggWriter>();
}

// Opens a writer, writes the samples in blocks of blockFrames and closes.
void WriteFile(CMediaWriter& writer, const fs::path& path, CMediaTags tags, const std::vector<int16_t>& samples,
               int32_t channels, int32_t blockFrames = 4000)
{
    // tags is a copy, so the caller's set stays as it was whatever Open and Close do with it. A
    // failed open ends the helper before any block is written.
    ASSERT_EQ(writer.Open(CStr(path.c_str()), Pcm16(channels), CVideoFormat(), tags, 0), 1);
    const int32_t frames = int32_t(samples.size()) / channels;
    for (int32_t done = 0; done < frames; done += blockFrames) {
        // The last block may be shorter: 5000 frames in blocks of 4000 are written as 4000 and
        // 1000.
        const int32_t n = std::min(blockFrames, frames - done);
        // Offsets count interleaved samples, so frame positions are multiplied by the channel
        // count.
        BlockPtr block = Block(std::vector<int16_t>(samples.begin() + int64_t(done) * channels,
                                                    samples.begin() + int64_t(done + n) * channels),
                               channels);
        EXPECT_EQ(writer.WriteAudio(block.get()), 1);
    }
    EXPECT_EQ(writer.Close(tags), 1);
}

// Interleaved 16-bit samples of a decode by an outside tool writing raw PCM to stdout.
std::vector<int16_t> Decode(const std::string& command)
{
    const std::string raw = ToolOutput(command);
    // Two bytes make one sample, copied in host byte order, so the tools must emit little-endian
    // data on a little-endian host. An odd last byte is dropped, and empty output gives an empty
    // vector.
    std::vector<int16_t> out(raw.size() / 2);
    std::memcpy(out.data(), raw.data(), out.size() * 2);
    return out;
}

std::vector<int16_t> FlacDecode(const fs::path& path)
{
    // Without the raw format flac would put a WAV header in front, and its bytes would be taken
    // for samples.
    return Decode("flac -s -d -c --force-raw-format --endian=little --sign=signed '" + path.string() +
                  "' 2>/dev/null");
}

std::vector<int16_t> OggDecode(const fs::path& path)
{
    // -R leaves out the WAV header; oggdec's defaults already give signed 16-bit little-endian
    // samples.
    return Decode("oggdec -Q -R -o - '" + path.string() + "' 2>/dev/null");
}

// Signal-to-noise ratio in dB of a decode against its input.
double Snr(const std::vector<int16_t>& input, const std::vector<int16_t>& decoded)
{
    double signal = 0.0, noise = 0.0;
    // Just the common length is compared, so a truncated decode can still score well; the caller
    // checks the length separately.
    for (size_t i = 0; i < std::min(decoded.size(), input.size()); ++i) {
        signal += double(input[i]) * input[i];
        noise += (double(input[i]) - decoded[i]) * (double(input[i]) - decoded[i]);
    }
    // The floor of 1.0 keeps an exact decode from dividing by zero. A signal sum of 1000000
    // against a noise sum of 1000 gives 30 dB.
    return 10.0 * std::log10(signal / std::max(noise, 1.0));
}

// Every sample through the program's readers, as interleaved 16-bit samples.
std::vector<int16_t> ReadThroughReader(const fs::path& path, CMediaTags* tags, int32_t* channels = nullptr)
{
    bool ok = false;
    CMediaReader reader(CStr(path.c_str()), ok);
    if (!ok) return {};
    if (tags) reader.GetTags(*tags);
    CAudioFormat format;
    reader.GetAudioFormat(format);
    // This is the channel count of the file's format, which can differ from that of the blocks
    // read below.
    if (channels) *channels = format.GetChannels();
    if (reader.OpenAudio() != 1) return {};
    std::vector<int16_t> out;
    // The loop owns each block it gets and has to release it, even when the conversion fails. A
    // block that cannot be converted is left out, which shows up as a shorter result.
    while (CAudioBuffer* b = reader.ReadAudio()) {
        if (b->ConvertLayout(kLayoutInterleaved16)) {
            const auto* p = reinterpret_cast<const int16_t*>(b->GetDataPtr());
            // The length uses the block's own channel count, because the reader may hand out
            // stereo for a file with more or fewer channels.
            out.insert(out.end(), p, p + int64_t(b->GetValidFrames()) * b->GetChannels());
        }
        b->Release();
    }
    return out;
}

// name=value lines of a tool's tag listing.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

std::vector<std::string> ListComments(const fs::path& path, bool flac)
{
    // Both tools print the comments as name=value lines in stored order, so one expected list
    // serves both formats.
    return Lines(ToolOutput(flac ? "metaflac --export-tags-to=- '" + path.string() + "'"
                                 : "vorbiscomment -l '" + path.string() + "'"));
}

// The tempo is compared exactly, since 128 survives the text form 128.000, while the analysed
// tempo may be off by 0.001. The second analysis value is not compared.
void ExpectSameTags(const CMediaTags& back, const CMediaTags& sent)
{
    EXPECT_EQ(back.GetAlbum(), sent.GetAlbum());
    EXPECT_EQ(back.GetArtist(), sent.GetArtist());
    EXPECT_EQ(back.GetTitle(), sent.GetTitle());
    EXPECT_EQ(back.GetGenre(), sent.GetGenre());
    EXPECT_EQ(back.GetOrganization(), sent.GetOrganization());
    EXPECT_EQ(back.GetDescription(), sent.GetDescription());
    EXPECT_EQ(back.GetToolName(), sent.GetToolName());
    EXPECT_EQ(back.GetToolVersion(), sent.GetToolVersion());
    EXPECT_EQ(back.GetTempo(), sent.GetTempo());
    EXPECT_EQ(back.IsAnalysed(), sent.IsAnalysed());
    EXPECT_NEAR(back.GetAnalysedTempo(), sent.GetAnalysedTempo(), 1e-3);
}

// Renders the samples from a producer thread through the encoder manager.
void Render(const fs::path& path, const char16_t* extension, const std::vector<int16_t>& input, int32_t channels,
            const CMediaTags& tags, int32_t preset = -1)
{
    const int32_t frames = int32_t(input.size()) / channels;
    CEncoderMgr mgr(true, false, false);
    mgr.SetOutputPath(CStr(path.c_str()));
    ASSERT_TRUE(mgr.CreateWriter(CStr(extension)));
    // With -1 nothing is selected and the writer's own default applies.
    if (preset >= 0) {
        ASSERT_EQ(mgr.SelectPreset(kPresetAudio, preset), 1);
    }
    mgr.SetTags(tags);
    CStr error;
    // The last argument is the length in seconds: 661500 frames at 44100 Hz give 15.0.
    ASSERT_EQ(mgr.Open(error, Pcm16(channels), CVideoFormat(), 0, frames / double(kRate)), 1) << error.ToUtf8();
    std::thread producer([&] {
        for (int32_t done = 0; done < frames;) {
            // 661500 frames make 220 blocks of 3001 and a last one of 1280.
            const int32_t n = std::min(3001, frames - done);
            // While the manager has no room for audio at this time the loop spins without
            // advancing done, so the same block is tried again and no frame is lost.
            if (!mgr.CanWriteAudio(0, done / double(kRate))) continue;
            BlockPtr block = Block(std::vector<int16_t>(input.begin() + int64_t(channels) * done,
                                                        input.begin() + int64_t(channels) * (done + n)),
                                   channels);
            EXPECT_EQ(mgr.WriteSamples(block.get()), 1);
            done += n;
        }
        // A null block after the last frame is accepted with 1 by the manager, whereas the
        // writers' own WriteAudio answers 0 for null.
        EXPECT_EQ(mgr.WriteSamples(static_cast<CAudioBuffer*>(nullptr)), 1);
    });
    // The thread uses mgr and the locals by reference, so it has to finish before the manager is
    // closed and they go out of scope.
    producer.join();
    EXPECT_EQ(mgr.Close(), 1);
}

class FlacOggWriter : public testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body.
    void SetUp() override { ASSERT_EQ(FileTypes_Init(), 1); }
    ToolDir m_dir;
};

}  // namespace

TEST_F(FlacOggWriter, AnswersItsSlots)
{
    struct Case {
        bool flac;
        int32_t count, defaultPreset;
        const char16_t* first;
        const char16_t* last;
    };
    // Index 0 is the highest level: the FLAC rows run from Level 8 down to Level 1 at index 7, the
    // Ogg rows from Level 10 down to Level 1 at index 9. The leading spaces belong to the names.
    for (const Case& c : {Case{true, 8, 2, u" Level 8  (Large file, High quality)", u" Level 1  (Small file, Low quality)"},
                          Case{false, 10, 0, u" Level 10  (High Quality / Large file)",
                               u" Level 1   (Low Quality / Small file)"}}) {
        SCOPED_TRACE(c.flac ? "flac" : "ogg");
        std::unique_ptr<CMediaWriter> writer = NewWriter(c.flac);
        EXPECT_EQ(writer->GetPresetCount(kPresetAudio), c.count);
        EXPECT_EQ(writer->GetPresetCount(kPresetVideo), 0);
        EXPECT_EQ(writer->GetPresetCount(kPresetStill), 0);
        EXPECT_EQ(writer->GetPresetName(kPresetAudio, 0), CStr(c.first));
        EXPECT_EQ(writer->GetPresetName(kPresetAudio, c.count - 1), CStr(c.last));
        EXPECT_EQ(writer->GetDefaultPreset(kPresetAudio), c.defaultPreset);
        EXPECT_EQ(writer->GetDefaultPreset(kPresetVideo), -1);
        EXPECT_EQ(writer->GetSelectedPreset(kPresetAudio), -1);
        EXPECT_EQ(writer->SelectPreset(kPresetAudio, 3), 1);
        EXPECT_EQ(writer->GetSelectedPreset(kPresetAudio), 3);
        // An index out of range is refused and clears the earlier selection of 3. CEncoder differs
        // here: it clamps such an index to its nearest row.
        EXPECT_EQ(writer->SelectPreset(kPresetAudio, c.count), 0);
        EXPECT_EQ(writer->GetSelectedPreset(kPresetAudio), -1);
        EXPECT_EQ(writer->SelectPreset(kPresetVideo, 0), 0);
        EXPECT_EQ(writer->GetSelectedPreset(kPresetVideo), -1);
        EXPECT_EQ(writer->FindAudioPreset(2, 128000), -1);
        const int32_t level = 3;
        EXPECT_EQ(writer->FindVideoPreset(7, &level), -1);
        EXPECT_EQ(writer->GetLeadIn(), 0.0);
        EXPECT_EQ(writer->GetBytesWritten(), 0);
        CMediaTags tags;
        // Without a successful Open, both Close and WriteAudio answer 0.
        EXPECT_EQ(writer->Close(tags), 0);
        EXPECT_EQ(writer->WriteAudio(nullptr), 0);
        // An unset audio format is refused before the file is created, and the same writer can
        // still be opened afterwards.
        EXPECT_EQ(writer->Open(CStr((m_dir / "invalid").c_str()), CAudioFormat(), CVideoFormat(), tags, 0), 0);
        EXPECT_FALSE(fs::exists(m_dir / "invalid"));

        // Open takes the default when nothing is selected.
        const auto path = m_dir / (c.flac ? "slots.flac" : "slots.ogg");
        ASSERT_EQ(writer->Open(CStr(path.c_str()), Pcm16(2), CVideoFormat(), tags, 0), 1);
        // Open stores the default as the selection, so the getter no longer answers -1.
        EXPECT_EQ(writer->GetSelectedPreset(kPresetAudio), c.defaultPreset);
        // The headers already count as written before the first block arrives.
        EXPECT_GT(writer->GetBytesWritten(), 0);
        const int64_t before = writer->GetBytesWritten();
        // Refused calls leave the open file usable: the byte count stays put and the close below
        // still succeeds.
        EXPECT_EQ(writer->WriteVideo(nullptr), 0);
        EXPECT_EQ(writer->GetBytesWritten(), before);
        EXPECT_EQ(writer->WriteAudio(nullptr), 0);
        EXPECT_EQ(writer->Close(tags), 1);
        // Closing resets the count to 0, and a second Close finds nothing open.
        EXPECT_EQ(writer->GetBytesWritten(), 0);
        EXPECT_EQ(writer->Close(tags), 0);
    }
}

TEST_F(FlacOggWriter, StoresTheCommentsInOrder)
{
    // The tempo is stored from 30 to 300 inclusive. 25, 300.5 and -1 fall outside, so those files
    // get no BeatsPerMinute comment.
    CMediaTags tempoLow = FlacOggTags(), tempoHigh = FlacOggTags(), tempo30 = FlacOggTags(), tempo300 = FlacOggTags(),
               tempoOff = FlacOggTags(), sparse, longTitle;
    tempoLow.SetTempo(25.0f);
    tempoHigh.SetTempo(300.5f);
    tempo30.SetTempo(30.0f);
    tempo300.SetTempo(300.0f);
    tempoOff.SetTempo(-1.0f);
    sparse.SetTitle(CStr(u"Only"));
    std::u16string twoByte(600, u'\u00e9');
    longTitle.SetTitle(CStr(twoByte.c_str()));
    const std::string cut(998, '\0');
    std::string cutTitle;
    // 600 two-byte characters take 1200 bytes in UTF-8, and the stored title is cut to 499 of
    // them, 998 bytes. The cut falls between characters, so the text stays valid UTF-8.
    for (int i = 0; i < 499; ++i) cutTitle += "\xc3\xa9";

    struct Case {
        const char* name;
        CMediaTags tags;
        std::vector<std::string> expected;  // name=value, or a name alone for any value
    };
    // The order matters, as the listing is compared line by line.
    const std::vector<std::string> full = {"Album=Album \xc3\xa9t\xc3\xa9", "Artist=The Artist",
                                           "Title=Title \xe2\x99\xab", "Organization=Org Ltd", "Genre=Electronic",
                                           "ToolName=VelmorPC", "ToolVersion=1.2.3", "Description=A description"};
    // Returns a copy of the full list with the tail appended, so the cases do not affect each
    // other.
    auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> out = full;
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    };
    const Case cases[] = {
        {"all", FlacOggTags(), with({"BeatsPerMinute=128.000", "EncodingSettings"})},
        {"tempo -1", tempoOff, with({"EncodingSettings"})},
        {"tempo 25", tempoLow, with({"EncodingSettings"})},
        {"tempo 300.5", tempoHigh, with({"EncodingSettings"})},
        {"tempo 30", tempo30, with({"BeatsPerMinute=30.000", "EncodingSettings"})},
        {"tempo 300", tempo300, with({"BeatsPerMinute=300.000", "EncodingSettings"})},
        {"sparse", sparse, {"Title=Only", "EncodingSettings"}},
        {"long title", longTitle, {"Title=" + cutTitle, "EncodingSettings"}},
    };
    const std::vector<int16_t> samples = Tone(0, 5000, 2);
    for (bool flac : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(flac ? "flac " : "ogg ") + c.name);
            // The cases of one format share a path, so Open has to replace the previous file
            // completely.
            const auto path = m_dir / (flac ? "tags.flac" : "tags.ogg");
            std::unique_ptr<CMediaWriter> writer = NewWriter(flac);
            WriteFile(*writer, path, c.tags, samples, 2);
            const std::vector<std::string> lines = ListComments(path, flac);
            // Equal counts are required before indexing, and they also catch a comment written for
            // an empty text.
            ASSERT_EQ(lines.size(), c.expected.size());
            for (size_t i = 0; i < lines.size(); ++i) {
                if (c.expected[i].find('=') == std::string::npos) {
                    // The equals sign is part of the comparison, so a longer name with the same
                    // beginning does not pass: the first 17 characters must be EncodingSettings=.
                    EXPECT_EQ(lines[i].substr(0, c.expected[i].size() + 1), c.expected[i] + "=");
                } else {
                    EXPECT_EQ(lines[i], c.expected[i]);
                }
            }
        }
    }
}

TEST_F(FlacOggWriter, RendersFlacThroughTheEncoderManager)
{
    const auto path = m_dir / "render.flac";
    constexpr int32_t kFrames = 15 * kRate;
    const std::vector<int16_t> input = Tone(0, kFrames, 2);
    const CMediaTags sent = FlacOggTags();
    Render(path, u"flac", input, 2, sent);

    EXPECT_TRUE(RunTool("flac -s -t '" + path.string() + "' 2>/dev/null"));
    const std::string listed = ToolOutput("metaflac --list '" + path.string() + "'");
    // The strings may stand anywhere in the listing, so the order of the metadata blocks is not
    // checked here.
    for (const char* line : {"type: 0 (STREAMINFO)", "channels: 2", "bits-per-sample: 16", "sample_rate: 44100 Hz",
                             "type: 4 (VORBIS_COMMENT)", "type: 1 (PADDING)", "length: 1234"})
        EXPECT_NE(listed.find(line), std::string::npos) << line << "\n" << listed;
    EXPECT_NE(listed.find("total samples: " + std::to_string(kFrames)), std::string::npos) << listed;
    const std::string probed = ToolOutput("ffprobe -v error -show_entries stream=sample_rate,channels:format=duration "
                                          "-of default=nw=1 '" + path.string() + "'");
    for (const char* line : {"sample_rate=44100", "channels=2", "duration=15.000000"})
        EXPECT_NE(probed.find(line), std::string::npos) << line << "\n" << probed;
    EXPECT_TRUE(FlacDecode(path) == input);

    CMediaTags back;
    EXPECT_TRUE(ReadThroughReader(path, &back) == input);
    CMediaTags expected = sent;
    // The version text is taken from the file, so it drops out of the comparison; below it just
    // has to be non-empty. The other fields must equal what was sent.
    expected.SetToolVersion(back.GetToolVersion());
    ExpectSameTags(back, expected);
    EXPECT_FALSE(back.GetToolVersion().IsEmpty());

    // A seek lands where it was asked to.
    bool ok = false;
    CFlacReader reader(CStr(path.c_str()), ok);
    ASSERT_TRUE(ok);
    EXPECT_FALSE(reader.CanOpenStream(1));
    StreamRequest request;
    request.kind = kStreamAudio;
    // The stream has to be open before the seek, and the read after it returns the block at the
    // new position.
    ASSERT_TRUE(reader.OpenStream(request));
    ASSERT_TRUE(reader.Seek(12.5));
    CAudioBuffer* b = reader.ReadAudio();
    ASSERT_NE(b, nullptr);
    // One frame lasts about 23 microseconds, so this tolerance demands the exact frame and not
    // merely the nearest FLAC frame boundary.
    EXPECT_NEAR(b->GetStartTime(), 12.5, 1e-9);
    ASSERT_TRUE(b->ConvertLayout(kLayoutInterleaved16));
    const auto* p = reinterpret_cast<const int16_t*>(b->GetDataPtr());
    // Second 12.5 is frame 551250, which is index 1102500 in the interleaved stereo input. The 200
    // samples compared there are 100 frames.
    const int64_t at = int64_t(12.5 * kRate) * 2;
    EXPECT_TRUE(std::equal(p, p + 200, input.begin() + at));
    b->Release();
}

TEST_F(FlacOggWriter, FlacLevelsAndBlockWindows)
{
    // Higher presets compress less.
    const std::vector<int16_t> input = Tone(0, 5 * kRate, 2);
    const auto level8 = m_dir / "l8.flac", level1 = m_dir / "l1.flac";
    Render(level8, u"flac", input, 2, CMediaTags(), 0);
    Render(level1, u"flac", input, 2, CMediaTags(), 7);
    // Presets are indexes, so 0 is Level 8 and 7 is Level 1. Equal sizes are accepted, because a
    // simple tone may compress the same at both.
    EXPECT_GE(fs::file_size(level8), fs::file_size(level1));

    // Six channels of 10000 frames in one block: whole frames all the way through.
    const std::vector<int16_t> six = Tone(0, 10000, 6);
    const auto path6 = m_dir / "six.flac";
    {
        CFlacWriter writer;
        // The block size equals the whole input, so 60000 samples reach the encoder in a single
        // WriteAudio call.
        WriteFile(writer, path6, CMediaTags(), six, 6, 10000);
    }
    EXPECT_TRUE(RunTool("flac -s -t '" + path6.string() + "' 2>/dev/null"));
    EXPECT_TRUE(FlacDecode(path6) == six);

    // A block whose window starts at frame 100 writes its window only.
    const auto pathWindow = m_dir / "window.flac";
    const std::vector<int16_t> part = Tone(0, 3000, 2);
    {
        CFlacWriter writer;
        CMediaTags tags;
        ASSERT_EQ(writer.Open(CStr(pathWindow.c_str()), Pcm16(2), CVideoFormat(), tags, 0), 1);
        // The block holds 3100 frames, of which the first 100 are filler with the value 7777. A
        // writer that ignored the window would produce extra or shifted samples.
        BlockPtr block = Block(part, 2, 100);
        EXPECT_EQ(writer.WriteAudio(block.get()), 1);
        EXPECT_EQ(writer.Close(tags), 1);
    }
    EXPECT_TRUE(FlacDecode(pathWindow) == part);
}

TEST_F(FlacOggWriter, RendersOggThroughTheEncoderManager)
{
    const auto path = m_dir / "render.ogg";
    constexpr int32_t kFrames = 10 * kRate;
    const std::vector<int16_t> input = Tone(0, kFrames, 2);
    const CMediaTags sent = FlacOggTags();
    Render(path, u"ogg", input, 2, sent);

    // Both output streams are captured, because the checks below look for warnings and errors
    // anywhere in the text.
    const std::string info = ToolOutput("ogginfo '" + path.string() + "' 2>&1");
    EXPECT_EQ(info.find("WARNING"), std::string::npos) << info;
    EXPECT_EQ(info.find("ERROR"), std::string::npos) << info;
    EXPECT_NE(info.find("serial: 00000000"), std::string::npos) << info;
    EXPECT_TRUE(RunTool("ogginfo -q '" + path.string() + "' >/dev/null 2>&1"));

    // Pages: the identification header alone first, the other two headers next, then audio.
    const std::vector<uint8_t> file = ReadBytes(path);
    struct Page {
        int64_t granule;
        uint32_t serial;
        std::vector<uint8_t> body;
    };
    std::vector<Page> pages;
    // An Ogg page has a 27-byte header, then a table of segment sizes whose length is byte 26,
    // then the body, whose length is the sum of that table. The first page has one segment of 30
    // bytes, so the next page starts at 27 + 1 + 30 = 58.
    for (size_t at = 0; at + 27 <= file.size();) {
        // A wrong length would land between pages; the capture pattern stops the walk there
        // instead of letting it read garbage.
        ASSERT_EQ(std::string(file.begin() + long(at), file.begin() + long(at) + 4), "OggS");
        const uint8_t segments = file[at + 26];
        size_t bodyBytes = 0;
        for (uint8_t s = 0; s < segments; ++s) bodyBytes += file[at + 27 + s];
        Page page;
        page.granule = 0;
        // The position is a little-endian 64-bit number at offset 6, so it is built from its last
        // byte down. 441000 is stored as A8 BA 06 and five zero bytes.
        for (int i = 7; i >= 0; --i) page.granule = page.granule << 8 | file[at + 6 + size_t(i)];
        page.serial = uint32_t(file[at + 14]) | uint32_t(file[at + 15]) << 8 | uint32_t(file[at + 16]) << 16 |
                      uint32_t(file[at + 17]) << 24;
        const size_t body = at + 27 + segments;
        // A body reaching past the end of the file must be caught before it is copied.
        ASSERT_LE(body + bodyBytes, file.size());
        page.body.assign(file.begin() + long(body), file.begin() + long(body + bodyBytes));
        pages.push_back(page);
        at = body + bodyBytes;
    }
    ASSERT_GE(pages.size(), 3u);
    for (const Page& p : pages) EXPECT_EQ(p.serial, 0u);
    EXPECT_EQ(pages[0].body.size(), 30u);  // the identification header
    EXPECT_EQ(pages[0].body[0], 1);
    EXPECT_EQ(pages[0].granule, 0);
    EXPECT_EQ(pages[1].body[0], 3);  // comments
    EXPECT_EQ(pages[1].granule, 0);  // no audio packet ends on a header page
    // A Vorbis position counts frames, so the last page has to name the exact input length.
    // Decoders use it to trim the padding of the final block.
    EXPECT_EQ(pages.back().granule, kFrames);

    const std::vector<int16_t> decoded = OggDecode(path);
    EXPECT_EQ(decoded.size(), input.size());
    const std::string probed = ToolOutput("ffprobe -v error -show_entries stream=sample_rate,channels "
                                          "-of default=nw=1 '" + path.string() + "'");
    for (const char* line : {"sample_rate=44100", "channels=2"})
        EXPECT_NE(probed.find(line), std::string::npos) << line << "\n" << probed;

    // The default preset matches oggenc at -q 10 on the same samples.
    {
        FILE* raw = fopen((m_dir / "input.raw").c_str(), "wb");
        ASSERT_NE(raw, nullptr);
        fwrite(input.data(), 2, input.size(), raw);
        fclose(raw);
    }
    // Raw data has no header, so sox must be told the rate, sample type and channel count.
    ASSERT_TRUE(RunTool("sox -q -t raw -r 44100 -e signed -b 16 -c 2 " + m_dir.Quoted("input.raw") + " " +
                        m_dir.Quoted("input.wav")));
    ASSERT_TRUE(RunTool("oggenc -Q -q 10 -o " + m_dir.Quoted("peer.ogg") + " " + m_dir.Quoted("input.wav")));
    // Both decodes are measured against the same input, so the difference in dB shows whether the
    // settings match oggenc's, even though the bytes may differ.
    const double ourSnr = Snr(input, decoded), peerSnr = Snr(input, OggDecode(m_dir / "peer.ogg"));
    EXPECT_GT(ourSnr, 30.0);
    EXPECT_NEAR(ourSnr, peerSnr, 1.0);

    CMediaTags back;
    const std::vector<int16_t> ours = ReadThroughReader(path, &back);
    ASSERT_EQ(ours.size(), decoded.size());
    int32_t worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(int32_t(ours[i]) - decoded[i]));
    // The two decoders may round a sample differently, so one step of difference is allowed.
    EXPECT_LE(worst, 1);
    CMediaTags expected = sent;
    expected.SetToolVersion(back.GetToolVersion());
    ExpectSameTags(back, expected);
}

TEST_F(FlacOggWriter, OggChannelCountsAndEmptyBlocks)
{
    for (int32_t channels : {1, 6}) {
        SCOPED_TRACE(channels);
        const auto path = m_dir / "channels.ogg";
        const std::vector<int16_t> input = Tone(0, 2 * kRate, channels);
        COggWriter writer;
        WriteFile(writer, path, CMediaTags(), input, channels);
        const std::string probed = ToolOutput("ffprobe -v error -show_entries stream=channels -of default=nw=1 '" +
                                              path.string() + "'");
        EXPECT_NE(probed.find("channels=" + std::to_string(channels)), std::string::npos) << probed;
        // The media reader hands out stereo blocks whatever the file's channel count.
        int32_t readChannels = 0;
        // Two seconds are 88200 frames, so one and six channels both come back as 176400 stereo
        // samples.
        EXPECT_EQ(ReadThroughReader(path, nullptr, &readChannels).size(), input.size() / size_t(channels) * 2);
        EXPECT_EQ(readChannels, channels);
    }
    CAudioFormat nine;
    nine.Set(16, 9, kRate, 0, 0.0);
    COggWriter writer;
    CMediaTags tags;
    // Nine channels are refused, and the same writer opens normally further down.
    EXPECT_EQ(writer.Open(CStr((m_dir / "nine.ogg").c_str()), nine, CVideoFormat(), tags, 0), 0);

    // An empty block neither ends the stream nor writes anything.
    const auto path = m_dir / "empty.ogg";
    const std::vector<int16_t> input = Tone(0, kRate, 2);
    ASSERT_EQ(writer.Open(CStr(path.c_str()), Pcm16(2), CVideoFormat(), tags, 0), 1);
    // The input has 88200 samples, so each half is kRate samples, or 22050 stereo frames.
    BlockPtr first = Block(std::vector<int16_t>(input.begin(), input.begin() + kRate), 2);
    EXPECT_EQ(writer.WriteAudio(first.get()), 1);
    const int64_t before = writer.GetBytesWritten();
    BlockPtr empty = Block(Tone(0, 10, 2), 2);
    // The window is emptied after the block has been filled. libvorbis takes a write of zero
    // frames as the end of the stream, so passing this on would cut off the second half.
    empty->SetRange(0, 0);
    EXPECT_EQ(writer.WriteAudio(empty.get()), 1);
    EXPECT_EQ(writer.GetBytesWritten(), before);
    BlockPtr second = Block(std::vector<int16_t>(input.begin() + kRate, input.end()), 2);
    EXPECT_EQ(writer.WriteAudio(second.get()), 1);
    EXPECT_EQ(writer.Close(tags), 1);
    EXPECT_EQ(OggDecode(path).size(), input.size());
}

TEST_F(FlacOggWriter, ReportsOutputsItCannotWrite)
{
    WriteBytes(m_dir / "plain", {1, 2, 3});
    for (bool flac : {true, false}) {
        SCOPED_TRACE(flac ? "flac" : "ogg");
        std::unique_ptr<CMediaWriter> writer = NewWriter(flac);
        CMediaTags tags;
        // The parent of this path is a regular file, so the output cannot be created.
        EXPECT_EQ(writer->Open(CStr((m_dir / "plain" / "out").c_str()), Pcm16(2), CVideoFormat(), tags, 0), 0);
        EXPECT_EQ(writer->GetBytesWritten(), 0);

        // A disk that fills up: the failure surfaces by the close at the latest.
        const auto path = m_dir / (flac ? "full.flac" : "full.ogg");
        struct rlimit old;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        // Exceeding the file size limit raises SIGXFSZ, which ends the process by default. With
        // the signal ignored, the write fails with an error the writer can report.
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = old;
        // Lowering just the soft limit lets the process raise it again without privileges.
        limited.rlim_cur = 60000;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        bool allWritten = writer->Open(CStr(path.c_str()), Pcm16(2), CVideoFormat(), tags, 0) == 1;
        // Up to 100 blocks of 0.2 seconds are offered, and the loop stops at the first failure.
        for (int32_t done = 0; done < 20 * kRate && allWritten; done += 8820) {
            BlockPtr block = Block(Tone(done, 8820, 2), 2);
            allWritten = writer->WriteAudio(block.get()) == 1;
        }
        // Buffered data may reach the disk as late as the close, so the limit has to stay in force
        // until then.
        const bool closed = writer->Close(tags) == 1;
        // The limit and the handler apply to the whole process and are put back before the check,
        // so the next pass and later tests can write normally.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(allWritten && closed);
    }
}
