/*
 * Builds WAV files as strings in memory and checks what CWavReader reports and decodes from them.
 * The byte writers feed Fmt, Extensible and Info, which make chunk bodies; Wav puts headers round
 * those, and Parse hands the result to a reader kept together with its bytes. Tests of the audio
 * open the stream first and then drain it with ReadAll, which can be repeated after a Seek. Two
 * later tests take files that sox or ffmpeg wrote to disk. The last ones damage small files byte
 * by byte and check a helper that zeroes memory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "media/AudioBuffer.h"
#include "media/AudioFormat.h"
#include "media/DecoderFactory.h"
#include "media/MediaTags.h"
#include "media/WavReader.h"
#include "media/WaveCodecName.h"
#include "media/ZeroBytes.h"
#include "AudioDecodeHelpers.h"

using namespace velmor;
using namespace velmor::testaudio;

namespace {

// Low byte first, as RIFF stores numbers; higher bits are dropped, so U16(0x12345) writes 45 23.
std::string U16(uint32_t v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
std::string U32(uint64_t v) { return U16(uint32_t(v & 0xFFFF)) + U16(uint32_t((v >> 16) & 0xFFFF)); }
std::string U64(uint64_t v) { return U32(v & 0xFFFFFFFF) + U32(v >> 32); }
std::string Utf8(const CStr& s) { return s.ToUtf8(); }

struct Chunk {
    std::string id, body;
    int64_t declared = -1;  // the size written, when not the body's
};

// A WAV file of the chunks, with pad bytes after odd ones.
std::string Wav(const std::vector<Chunk>& chunks, bool vlmr = false, int64_t riffSize = -1)
{
    std::string body = "WAVE";
    for (const Chunk& c : chunks) {
        // Only the size field follows declared. The body is still written whole, so a header can
        // claim more than comes after it, such as 1000 for a 16-byte format.
        const uint64_t size = c.declared >= 0 ? uint64_t(c.declared) : c.body.size();
        body += c.id + (vlmr ? U64(size) : U32(size)) + c.body;
        // The pad byte depends on the real body length and is not counted in the size field: "abc"
        // is declared as 3 and takes 4 bytes.
        if (c.body.size() & 1) body += '\0';
    }
    // Counts what follows the size field, "WAVE" included: a lone 16-byte fmt chunk gives 4 + 8 +
    // 16 = 28.
    const uint64_t riff = riffSize >= 0 ? uint64_t(riffSize) : body.size();
    return (vlmr ? "VLMR" + U64(riff) : "RIFF" + U32(riff)) + body;
}

// The body is 16 bytes plus the extension. A blockAlign of 0 means "derive it", so MP3 and ADPCM,
// whose blocks are not channels times sample bytes, must pass their own.
std::string Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, const std::string& extension = "",
                uint16_t blockAlign = 0)
{
    // Bits are rounded up to whole bytes: 2 channels of 24 bits give 2 * 3 = 6.
    if (!blockAlign) blockAlign = uint16_t(channels * ((bits + 7) / 8));
    // The byte rate is rate times block size, 44100 * 4 = 176400 for 16-bit stereo. The durations
    // expected below are the data size divided by it.
    return U16(tag) + U16(channels) + U32(rate) + U32(rate * blockAlign) + U16(blockAlign) + U16(bits) + extension;
}

std::string Extensible(uint16_t subFormat, uint16_t bits)
{
    // The length is given because the bytes begin with a zero, where a string built from the bare
    // literal would stop.
    const std::string tail("\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 12);
    // The leading 22 counts what comes after it: 2 + 4 + 2 + 2 + 12.
    return U16(22) + U16(bits) + U32(3) + U16(subFormat) + U16(0) + tail;
}

std::string Info(const std::vector<std::pair<std::string, std::string>>& texts)
{
    std::string body = "INFO";
    for (const auto& [id, text] : texts) {
        // The size counts the closing zero: "Name" is written as 5 and then needs a pad byte,
        // "Title" as 6 and needs none.
        body += id + U32(text.size() + 1) + text + '\0';
        if ((text.size() + 1) & 1) body += '\0';
    }
    return body;
}

struct Parsed {
    std::unique_ptr<CWavReader> reader;
    std::string bytes;  // outlives the reader
    bool ok = false;
};

std::unique_ptr<Parsed> Parse(std::string bytes)
{
    auto p = std::make_unique<Parsed>();
    // The bytes move into the heap object before the reader gets their address. Returning the
    // unique_ptr then leaves that address unchanged, even for a short text kept inside the
    // std::string itself.
    p->bytes = std::move(bytes);
    p->reader = std::make_unique<CWavReader>(reinterpret_cast<const uint8_t*>(p->bytes.data()), p->bytes.size(), p->ok);
    return p;
}

const std::string kSecond16(44100 * 4, '\x01');  // one second of 16-bit stereo

TEST(WavReader, HeaderVariantsAndTheirCodecs)
{
    const std::string pcm = Fmt(1, 2, 44100, 16);
    // Longer than the 4095 bytes kept of a text. Its row puts another text and the data behind it,
    // so the reader must also find its way past the part it does not keep.
    const std::string longText(5000, 'x');
    // Refused rows carry codec 0 and duration 0. For the others the duration is worked out by
    // hand: 4000 mu-law bytes at 8000 a second give 0.5. The last row cuts the file at byte 30,
    // after 12 bytes of file header, 8 of chunk header and 10 of the 16 format bytes.
    struct Case {
        const char* name;
        std::string file;
        bool ok;
        int32_t codecId;
        double duration;
    } cases[] = {
        {"plain", Wav({{"fmt ", pcm}, {"data", kSecond16}}), true, kCodecIdPcm, 1.0},
        {"64-bit sizes", Wav({{"fmt ", pcm}, {"LIST", Info({{"INAM", "Title"}})}, {"data", kSecond16}}, true), true,
         kCodecIdPcm, 1.0},
        {"odd chunk and pad byte", Wav({{"junk", "abc"}, {"fmt ", pcm}, {"data", kSecond16}}), true, kCodecIdPcm, 1.0},
        {"RIFF size beyond the file", Wav({{"fmt ", pcm}, {"data", kSecond16}}, false, 1 << 30), true, kCodecIdPcm, 1.0},
        {"data before fmt", Wav({{"data", kSecond16}, {"fmt ", pcm}}), true, kCodecIdPcm, 1.0},
        {"no data", Wav({{"fmt ", pcm}}), false, 0, 0},
        {"empty data", Wav({{"fmt ", pcm}, {"data", ""}}), false, 0, 0},
        {"no fmt", Wav({{"data", kSecond16}}), false, 0, 0},
        {"not WAVE", "RIFF" + U32(4) + "AVI ", false, 0, 0},
        {"8-bit", Wav({{"fmt ", Fmt(1, 1, 8000, 8)}, {"data", std::string(8000, '\x80')}}), true, kCodecIdPcm, 1.0},
        {"24-bit", Wav({{"fmt ", Fmt(1, 2, 48000, 24)}, {"data", std::string(48000 * 6, '\0')}}), true, kCodecIdPcm, 1.0},
        {"32-bit", Wav({{"fmt ", Fmt(1, 1, 44100, 32)}, {"data", std::string(44100 * 4, '\0')}}), true, kCodecIdPcm, 1.0},
        {"float 32", Wav({{"fmt ", Fmt(3, 1, 44100, 32)}, {"data", std::string(44100 * 4, '\0')}}), true,
         kCodecIdFloat32, 1.0},
        {"float 64", Wav({{"fmt ", Fmt(3, 1, 44100, 64)}, {"data", std::string(44100 * 8, '\0')}}), true,
         kCodecIdFloat64, 1.0},
        {"float 24", Wav({{"fmt ", Fmt(3, 1, 44100, 24)}, {"data", std::string(44100 * 3, '\0')}}), false, 0, 0},
        {"PCM of 0 bits", Wav({{"fmt ", Fmt(1, 1, 44100, 0, "", 2)}, {"data", kSecond16}}), false, 0, 0},
        {"A-law", Wav({{"fmt ", Fmt(6, 1, 8000, 8, U16(0))}, {"data", std::string(8000, '\0')}}), true, kCodecIdALaw, 1.0},
        {"mu-law", Wav({{"fmt ", Fmt(7, 1, 8000, 8, U16(0))}, {"data", std::string(4000, '\0')}}), true, kCodecIdULaw, 0.5},
        {"MP3, extension of 12",
         Wav({{"fmt ", Fmt(0x55, 2, 44100, 0, U16(12) + U16(1) + U32(2) + U16(418) + U16(1) + U16(0), 1)},
              {"data", std::string(418 * 10, '\0')}}),
         true, kCodecIdMpegAudio, 418 * 10 / 44100.0},
        {"MP3, extension of 10",
         Wav({{"fmt ", Fmt(0x55, 2, 44100, 0, U16(10) + U16(1) + U32(2) + U16(418) + U16(1), 1)},
              {"data", std::string(4180, '\0')}}),
         false, 0, 0},
        {"extensible PCM", Wav({{"fmt ", Fmt(0xFFFE, 2, 44100, 16, Extensible(1, 16))}, {"data", kSecond16}}), true,
         kCodecIdPcm, 1.0},
        {"extensible float",
         Wav({{"fmt ", Fmt(0xFFFE, 1, 44100, 32, Extensible(3, 32))}, {"data", std::string(44100 * 4, '\0')}}), true,
         kCodecIdFloat32, 1.0},
        {"extensible other", Wav({{"fmt ", Fmt(0xFFFE, 2, 44100, 16, Extensible(2, 16))}, {"data", kSecond16}}), false,
         0, 0},
        {"unknown format", Wav({{"fmt ", Fmt(0x31, 1, 8000, 0)}, {"data", kSecond16}}), false, 0, 0},
        {"fmt shorter than 16", Wav({{"fmt ", pcm.substr(0, 14)}, {"data", kSecond16}}), false, 0, 0},
        {"fmt claiming more than the file", Wav({{"data", kSecond16}, {"fmt ", pcm, 1000}}), false, 0, 0},
        {"list claiming more than the file", Wav({{"fmt ", pcm}, {"data", kSecond16}, {"LIST", Info({{"INAM", "t"}}), 1 << 30}}),
         true, kCodecIdPcm, 1.0},
        {"chunk of the largest size", Wav({{"fmt ", pcm}, {"data", kSecond16}, {"junk", "", 0xFFFFFFFF}}), true,
         kCodecIdPcm, 1.0},
        {"INFO text over 4095 bytes", Wav({{"fmt ", pcm}, {"LIST", Info({{"ICMT", longText}, {"IART", "A"}})}, {"data", kSecond16}}),
         true, kCodecIdPcm, 1.0},
        {"truncated header", Wav({{"fmt ", pcm}, {"data", kSecond16}}).substr(0, 30), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = Parse(c.file);
        EXPECT_EQ(p->ok, c.ok);
        // Asked even when the parse failed: a refused file must report codec 0 and offer no audio
        // stream, not keep a half-read format.
        EXPECT_EQ(p->reader->GetCodecId(), c.codecId);
        EXPECT_EQ(p->reader->CanOpenStream(kStreamAudio), c.codecId != 0);
        if (c.ok) {
            EXPECT_NEAR(p->reader->GetDuration(), c.duration, 1e-9);
        }
    }
}

TEST(WavReader, SixtyFourBitFormReadsLikeTheRiffForm)
{
    // "Artist" and "Name" have odd sizes with their closing zero, so both forms meet pad bytes
    // inside the list. Info writes 32-bit sizes either way; only the file header and the chunk
    // headers widen.
    const std::vector<Chunk> chunks = {{"fmt ", Fmt(1, 2, 44100, 16)},
                                       {"LIST", Info({{"IART", "Artist"}, {"INAM", "Name"}, {"IGNR", "Genre"}})},
                                       {"data", kSecond16}};
    auto riff = Parse(Wav(chunks)), vlmr = Parse(Wav(chunks, true));
    ASSERT_TRUE(riff->ok && vlmr->ok);
    EXPECT_TRUE(vlmr->reader->Is64Bit());
    EXPECT_FALSE(riff->reader->Is64Bit());
    for (CWavReader* r : {riff->reader.get(), vlmr->reader.get()}) {
        EXPECT_EQ(r->GetDataSize(), int64_t(kSecond16.size()));
        EXPECT_EQ(Utf8(r->GetTags().GetArtist()), "Artist");
        EXPECT_EQ(Utf8(r->GetTags().GetTitle()), "Name");
        EXPECT_EQ(Utf8(r->GetTags().GetGenre()), "Genre");
        EXPECT_EQ(Utf8(r->GetAudioFormat().GetCodecName()), "Uncompressed PCM");
        // The question is put in the negative: 0 means the file is 44.1 kHz stereo 16-bit.
        EXPECT_EQ(r->IsNot441Stereo16(), 0);
    }
}

TEST(WavReader, TagsBeatsAndAnalysisTag)
{
    CMediaTags analysed;
    analysed.SetAnalysis(126.0f, 0.5);
    analysed.SetLength(3.5);
    // The text comes from CMediaTags itself, so the test shows that the reader can take apart what
    // that class formats, without spelling out the layout here.
    const std::string tag = Utf8(analysed.FormatAnalysisTag());
    const std::string fourSeconds(4 * 44100 * 4, '\0');
    // 4099 characters with the change of letters right at the limit, so a cut one character early
    // or late shows.
    const std::string longText = std::string(4095, 'c') + "tail";
    // 24 bytes with the beat count at offset 12; the other fields are zero.
    auto acid = [](uint32_t beats) { return U32(0) + U16(0) + U16(0) + U32(0) + U32(beats) + U32(0) + U32(0); };

    // The beat count stands ahead of the data chunk, whose length is needed to turn it into a
    // tempo. "XXXX" and the "adtl" list must be passed over without disturbing their neighbours.
    auto p = Parse(Wav({{"fmt ", Fmt(1, 2, 44100, 16)},
                        {"acid", acid(8)},
                        {"LIST", Info({{"ISFT", tag}, {"IPRD", "Caf\xE9"}, {"ICMT", longText}, {"IENG", "Org"}, {"XXXX", "?"}})},
                        {"LIST", "adtl" + std::string(20, 'z')},
                        {"data", fourSeconds}}));
    ASSERT_TRUE(p->ok);
    const CMediaTags& t = p->reader->GetTags();
    EXPECT_TRUE(t.HasBeatCountTempo());
    EXPECT_EQ(t.GetBeatCount(), 8);
    // 8 beats in 4 seconds: 8 * 60 / 4 = 120.
    EXPECT_FLOAT_EQ(t.GetBeatCountTempo(), 120.0f);
    EXPECT_TRUE(t.IsAnalysed());
    EXPECT_EQ(t.GetAnalysedTempo(), 126.0f);
    EXPECT_EQ(t.GetLength(), 3.5);
    // The test sets no tool name, and ISFT holds just the formatted tag, so this name has to come
    // out of the tag.
    EXPECT_EQ(Utf8(t.GetToolName()), "VelmorPC");
    EXPECT_EQ(Utf8(t.GetAlbum()), "Café");  // a Latin-1 text keeps its letters
    EXPECT_EQ(Utf8(t.GetDescription()), std::string(4095, 'c'));
    EXPECT_EQ(Utf8(t.GetOrganization()), "Org");

    // 40 beats in 4 seconds is 600 a minute: no tempo.
    auto fast = Parse(Wav({{"fmt ", Fmt(1, 2, 44100, 16)}, {"acid", acid(40)}, {"data", fourSeconds}}));
    ASSERT_TRUE(fast->ok);
    EXPECT_FALSE(fast->reader->GetTags().HasBeatCountTempo());
    EXPECT_FALSE(fast->reader->GetTags().IsAnalysed());

    // Tags read before a failure stay.
    auto failed = Parse(Wav({{"LIST", Info({{"INAM", "Kept"}})}, {"fmt ", Fmt(0x31, 1, 8000, 0)}}));
    EXPECT_FALSE(failed->ok);
    EXPECT_EQ(Utf8(failed->reader->GetTags().GetTitle()), "Kept");
}

TEST(WavReader, CodecNamesOfTheFormatTags)
{
    // A tag without a name, 0 and 0xFFFF among them, gives "Unknown". 0xFFFE gets a name of its
    // own, since the function sees only the number and no sub-format.
    struct Case {
        uint16_t tag;
        const char* name;
    } cases[] = {{0x0001, "Uncompressed PCM"}, {0x0011, "Intel ADPCM"}, {0x0055, "ISO MPEG Mp3"},
                 {0x00FF, "AAC"},              {0x5473, "AAC"},         {0xFFFE, "Wave Format Extensible"},
                 {0x0163, "Windows Media Audio 9 Lossless"},            {0x0000, "Unknown"},
                 {0x0029, "Unknown"},          {0xFFFF, "Unknown"}};
    for (const Case& c : cases) EXPECT_EQ(Utf8(CStr(WaveCodecName(c.tag))), c.name) << c.tag;
    CAudioFormat f;
    f.SetDefaultPcm();
    EXPECT_EQ(Utf8(f.GetCodecName()), "Uncompressed PCM");
}

// Every block of the open stream, as bytes.
std::string ReadAll(CWavReader& r, std::vector<double>* starts = nullptr, int32_t* layout = nullptr)
{
    std::string out;
    // The cap turns a stream that never ends, as a damaged file might cause, into a failed test
    // instead of a hang.
    for (int guard = 0; guard < 100000; ++guard) {
        // Null marks the end. Each block has to be released by the caller, so its bytes are copied
        // out first.
        CAudioBuffer* b = r.ReadAudio();
        if (!b) return out;
        if (starts) starts->push_back(b->GetStartTime());
        if (layout) *layout = b->GetLayout();
        out.append(reinterpret_cast<const char*>(b->GetDataPtr()), size_t(b->GetValidBytes()));
        b->Release();
    }
    ADD_FAILURE() << "the stream does not end";
    return out;
}

std::string Ramp(int32_t frames)
{
    std::string s;
    // The left channel counts up and the right one down, modulo 65536; frame 1 is 01 00 FF FF. The
    // pattern repeats only after 65536 frames, so blocks lost or out of place change the bytes.
    for (int32_t i = 0; i < frames; ++i) s += U16(uint32_t(i) & 0xFFFF) + U16(uint32_t(-i) & 0xFFFF);
    return s;
}

TEST(WavReader, SeeksToReadBlocksAndEndsAtTheDataPresent)
{
    // 132300 frames make 6.6 read blocks of 20000, so the last block is a short one.
    const int32_t frames = 3 * 44100;
    const std::string data = Ramp(frames);
    auto p = Parse(Wav({{"fmt ", Fmt(1, 2, 44100, 16)}, {"data", data}}));
    ASSERT_TRUE(p->ok);
    CWavReader& r = *p->reader;
    EXPECT_EQ(r.GetReadBlockSize(), 20000 * 4);
    // The refused video request must not spoil the audio request after it.
    StreamRequest video{kStreamVideo, 0};
    EXPECT_FALSE(r.OpenStream(video));
    ASSERT_TRUE(r.OpenStream({kStreamAudio, 0}));

    std::vector<double> starts;
    EXPECT_EQ(ReadAll(r, &starts), data);
    EXPECT_EQ(starts.front(), 0.0);
    EXPECT_NEAR(starts[1], 20000 / 44100.0, 1e-12);

    // 1.3 s lies in read block 2: reading restarts there and gives the samples from 1.3 s.
    EXPECT_TRUE(r.Seek(1.3));
    // 1.3 * 44100 = 57330 frames, which is 2 whole blocks and 17330 frames. The position goes to
    // frame 40000, and the 17330 frames ahead of the target are dropped on reading.
    EXPECT_EQ(r.GetFilePosition(), r.GetDataStart() + 2 * 20000 * 4);
    starts.clear();
    // The 0.5 rounds to the nearest frame, as 1.3 has no exact binary form and a product just
    // under 57330 would lose one. The stream had ended, yet Seek alone brings it back.
    EXPECT_EQ(ReadAll(r, &starts), data.substr(size_t(1.3 * 44100 + 0.5) * 4));
    EXPECT_NEAR(starts.front(), 1.3, 1e-9);

    // The cache's random access: past the end is silence.
    CAudioBuffer* b = r.ReadPcm16(1000, frames - 500);
    // The count comes first, then the start frame. From 500 frames before the end, 500 are real
    // and 500 silent, which is 2000 zero bytes.
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetValidFrames(), 1000);
    EXPECT_EQ(b->GetLayout(), kLayoutInterleaved16);
    const std::string got(reinterpret_cast<const char*>(b->GetDataPtr()), 4000);
    EXPECT_EQ(got, data.substr(size_t(frames - 500) * 4) + std::string(2000, '\0'));
    b->Release();
    b = r.ReadPcm16(10, frames + 100);
    // A start beyond the end still gives a full buffer; null is the answer to a request for no
    // frames.
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->GetDataPtr()), 40), std::string(40, '\0'));
    b->Release();
    EXPECT_EQ(r.ReadPcm16(0, 0), nullptr);

    // A "data" chunk claiming more than the file holds: its size is what is there, and
    // the stream ends there.
    auto cut = Parse(Wav({{"fmt ", Fmt(1, 2, 44100, 16)}, {"data", data.substr(0, 50000 * 4), int64_t(data.size())}}));
    ASSERT_TRUE(cut->ok);
    // The header claims 529200 bytes and 200000 follow, two and a half read blocks, so the end
    // falls inside a block.
    EXPECT_EQ(cut->reader->GetDataSize(), 50000 * 4);
    EXPECT_NEAR(cut->reader->GetDuration(), 50000 / 44100.0, 1e-9);
    ASSERT_TRUE(cut->reader->OpenStream({kStreamAudio, 0}));
    EXPECT_EQ(ReadAll(*cut->reader), data.substr(0, 50000 * 4));
    EXPECT_EQ(cut->reader->IsNot441Stereo16(), 0);

    // Only the channel count departs from 44.1 kHz stereo 16-bit, and that is enough for a 1.
    auto mono = Parse(Wav({{"fmt ", Fmt(1, 1, 44100, 16)}, {"data", kSecond16}}));
    EXPECT_EQ(mono->reader->IsNot441Stereo16(), 1);
}

// ---- files written by sox and ffmpeg --------------------------------------------

struct Variant {
    // Also picks the tool: a name starting with "sox" runs sox, any other ffmpeg.
    const char* name;
    std::string make;       // the command writing in.wav
    const char* rawFormat;  // ffmpeg's raw output format of the reference
    // From 0 up, both sides are compared as 16-bit samples, so such a tolerance fits only rows
    // whose raw format is "s16le".
    int32_t tolerance;      // -1: the bytes must be equal
};

TEST(WavReader, ReadsEveryVariantSoxAndFfmpegWriteAsFfmpegDecodesIt)
{
    const std::string dir = TempDir();
    ASSERT_FALSE(dir.empty());
    const std::string in = "'" + dir + "/in.wav'";
    const std::string tone = "-f lavfi -i sine=frequency=440:duration=0.6:sample_rate=44100 -af volume=0.8 -ac 2 ";
    // sox takes the output file ahead of its effects, so the path sits inside this text. The
    // ffmpeg rows get theirs appended in the loop.
    const std::string soxTone = " -r 44100 -c 2 " + in + " synth 0.6 sine 440 vol 0.7";
    const Variant variants[] = {
        {"sox 8-bit", "-n -b 8 -e unsigned" + soxTone, "u8", -1},
        {"sox 16-bit", "-n -b 16 -e signed" + soxTone, "s16le", -1},
        {"sox 24-bit", "-n -b 24 -e signed" + soxTone, "s24le", -1},
        {"sox 32-bit", "-n -b 32 -e signed" + soxTone, "s32le", -1},
        {"sox float 32", "-n -b 32 -e floating-point" + soxTone, "s16le", 1},
        {"sox float 64", "-n -b 64 -e floating-point" + soxTone, "s16le", 1},
        {"sox A-law", "-n -e a-law" + soxTone, "s16le", -1},
        {"sox mu-law", "-n -e u-law" + soxTone, "s16le", -1},
        {"sox MS ADPCM", "-n -e ms-adpcm" + soxTone, "s16le", -1},
        {"sox IMA ADPCM", "-n -e ima-adpcm" + soxTone, "s16le", -1},
        {"ffmpeg 8-bit", tone + "-c:a pcm_u8", "u8", -1},
        {"ffmpeg 16-bit", tone + "-c:a pcm_s16le", "s16le", -1},
        {"ffmpeg 24-bit extensible", tone + "-c:a pcm_s24le", "s24le", -1},
        {"ffmpeg 32-bit extensible", tone + "-c:a pcm_s32le", "s32le", -1},
        {"ffmpeg float 32 extensible", tone + "-c:a pcm_f32le", "s16le", 1},
        {"ffmpeg float 64 extensible", tone + "-c:a pcm_f64le", "s16le", 1},
        {"ffmpeg A-law", tone + "-c:a pcm_alaw", "s16le", -1},
        {"ffmpeg mu-law", tone + "-c:a pcm_mulaw", "s16le", -1},
        {"ffmpeg MS ADPCM", tone + "-c:a adpcm_ms", "s16le", -1},
        {"ffmpeg IMA ADPCM", tone + "-c:a adpcm_ima_wav", "s16le", -1},
        {"ffmpeg MP3", tone + "-c:a libmp3lame -b:a 192k", "s16le", 1},
        {"ffmpeg mono 48 kHz", "-f lavfi -i sine=frequency=300:duration=1:sample_rate=48000 -c:a pcm_s16le", "s16le", -1},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        if (std::string(v.name).rfind("sox", 0) == 0) Sox(v.make);
        else Ffmpeg(v.make + " -f wav " + in);
        // The reference is decoded from the same file the reader opens, so what a lossy encoder
        // threw away is missing on both sides and only the decoders are compared.
        Ffmpeg("-i " + in + " -f " + v.rawFormat + " '" + dir + "/ref.raw'");
        const std::vector<uint8_t> ref = ReadFile(dir + "/ref.raw");
        // An empty reference would match a reader that delivers nothing.
        ASSERT_FALSE(ref.empty());

        bool ok = false;
        CWavReader reader(CStr((dir + "/in.wav").c_str()), ok);
        ASSERT_TRUE(ok);
        ASSERT_TRUE(reader.OpenStream({kStreamAudio, 0}));
        const std::string got = ReadAll(reader);
        const std::string expected(ref.begin(), ref.end());
        if (v.tolerance < 0) {
            // A plain truth check keeps gtest from printing the whole audio on a mismatch.
            EXPECT_TRUE(got == expected) << got.size() << " bytes against " << expected.size();
        } else {
            std::vector<int16_t> a(got.size() / 2), b(expected.size() / 2);
            std::memcpy(a.data(), got.data(), a.size() * 2);
            std::memcpy(b.data(), expected.data(), b.size() * 2);
            EXPECT_LE(MaxDifference(a, b), v.tolerance) << a.size() << " samples against " << b.size();
        }
    }
}

TEST(WavReader, ReadsTheInfoTagsFfmpegWrites)
{
    const std::string dir = TempDir();
    const std::string path = dir + "/tags.wav";
    Ffmpeg("-f lavfi -i sine=duration=0.2 -c:a pcm_s16le -metadata artist='The Artist' -metadata title='Ünïcode' "
           "-metadata album=Album -metadata genre=Genre -metadata comment='A comment' -fflags +bitexact '" + path + "'");
    bool ok = false;
    CWavReader reader(CStr(path.c_str()), ok);
    ASSERT_TRUE(ok);
    const CMediaTags& t = reader.GetTags();
    EXPECT_EQ(Utf8(t.GetArtist()), "The Artist");
    // These bytes are valid UTF-8 and stay as they are; the lone E9 byte of the earlier test is
    // not, and is read as Latin-1.
    EXPECT_EQ(Utf8(t.GetTitle()), "Ünïcode");
    EXPECT_EQ(Utf8(t.GetAlbum()), "Album");
    EXPECT_EQ(Utf8(t.GetGenre()), "Genre");
    EXPECT_EQ(Utf8(t.GetDescription()), "A comment");
    EXPECT_FALSE(t.IsAnalysed());
}

}  // namespace

namespace {

// Damaged files are refused or read, never read outside themselves or endlessly:
// every byte of the header region of small files of each kind gets flipped.
TEST(WavReader, DamagedHeadersAreRefusedOrRead)
{
    const std::string adpcm = Fmt(2, 1, 8000, 4, U16(0), 64);
    const std::vector<std::string> files = {
        Wav({{"fmt ", Fmt(1, 2, 8000, 16)}, {"LIST", Info({{"INAM", "T"}, {"ISFT", "x"}})}, {"data", std::string(4000, '\x11')}}),
        Wav({{"fmt ", Fmt(3, 1, 8000, 32)}, {"data", std::string(4000, '\x22')}}, true),
        Wav({{"fmt ", adpcm}, {"acid", std::string(24, '\x03')}, {"data", std::string(640, '\x33')}}),
        Wav({{"fmt ", Fmt(0xFFFE, 1, 8000, 16, Extensible(1, 16))}, {"data", std::string(800, '\x44')}}),
    };
    // With a fixed seed a failure can be repeated.
    std::mt19937 rng(3);
    int read = 0;
    for (const std::string& file : files) {
        // A file over 700 bytes is left alone in its last 600. The ADPCM file has 718, so its
        // first 118 bytes are hit: 78 of headers and 40 of data.
        const size_t header = file.size() - (file.size() > 700 ? 600 : 300);
        for (size_t at = 0; at < header; ++at) {
            std::string damaged = file;
            // The damage stays within one byte, but the top bit in the last byte of a 32-bit size
            // shifts that size by 2 GB.
            damaged[at] = char(damaged[at] ^ (1 << (rng() % 8)) ^ (rng() % 2 ? 0x80 : 0));
            auto p = Parse(damaged);
            if (!p->ok) continue;
            ++read;
            if (p->reader->OpenStream({kStreamAudio, 0})) ReadAll(*p->reader);
            // Seek is called whether or not the stream opened, and the second opening must cope
            // with the position it leaves.
            p->reader->Seek(0.1);
            if (p->reader->OpenStream({kStreamAudio, 0})) ReadAll(*p->reader);
        }
    }
    // Were each damaged file refused, the reading above would never have run.
    EXPECT_GT(read, 0);
}

}  // namespace

// The zero fill of a short read: the bytes asked for and no others; nothing to fill or
// nowhere to fill it is a failure.
TEST(WavReader, ZeroBytesFillsExactlyTheCount)
{
    std::vector<uint8_t> bytes(40, 0xAB);
    // An odd start and an odd count: indexes 3 to 33 become zero, while 2 and 34 must still hold
    // 0xAB, so a write one byte too far on either side shows.
    EXPECT_EQ(Ipp_ZeroBytes(31, bytes.data() + 3), 1);
    for (size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], i >= 3 && i < 34 ? 0 : 0xAB) << i;
    EXPECT_EQ(Ipp_ZeroBytes(0, bytes.data()), 0);
    EXPECT_EQ(Ipp_ZeroBytes(-5, bytes.data()), 0);
    EXPECT_EQ(Ipp_ZeroBytes(8, nullptr), 0);
}
