/*
 * Tests how a file's type is found from its first bytes, how a reader picks a source for it, and
 * how audio blocks and video frames change on their way out of the reader. Helpers build WAV bytes
 * and write them under the test home, while a synthetic source hands out sine blocks and frames
 * with known times. The reader takes ownership of its source, so a test sets trim, frame rate and
 * frame times before the move, then opens a stream and reads. Buffers that come back carry a
 * reference the test releases. The last part drives the resampling stage directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "TestHome.h"
#include "media/AudioBuffer.h"
#include "media/FileTypes.h"
#include "media/MediaReader.h"
#include "media/MediaSource.h"
#include "media/MemMgr.h"
#include "media/ResampleStage.h"
#include "media/SampleRequest.h"
#include "media/VideoBuffer.h"
#include "media/WavReader.h"

using namespace velmor;

namespace {

// The bytes come from shifts and not from a copy of memory, so the order is little-endian on any
// host: 0x1234 becomes 34 12. U32 builds on this, low half first.
std::string U16(uint32_t v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
std::string U32(uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }

// Builds a PCM WAV from the inside out, because each size field counts the bytes that follow it.
// fmt is 16 bytes long, so body is 36 bytes plus the data. RIFF chunks are aligned to two bytes;
// both callers pass an even amount of data (176400 and 66150 bytes), so no pad byte is needed.
std::string WavBytes(uint16_t channels, uint32_t rate, uint16_t bits, const std::string& data)
{
    // Bytes per frame: 2 channels of 16 bits give 4, hence 176400 bytes a second at 44100 Hz.
    const uint16_t align = uint16_t(channels * bits / 8);
    const std::string fmt = U16(1) + U16(channels) + U32(rate) + U32(rate * align) + U16(align) + U16(bits);
    const std::string body = "WAVEfmt " + U32(uint32_t(fmt.size())) + fmt + "data" + U32(uint32_t(data.size())) + data;
    return "RIFF" + U32(uint32_t(body.size())) + body;
}

CStr WriteFile(const std::string& name, const std::string& bytes)
{
    const auto path = TestHome() / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path reaches code that opens the file. Binary mode keeps newline bytes from being
    // translated on platforms that do so.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return CStr(path.string().c_str());
}

// Pads a head to 20 bytes, the least that the sniffer judges. resize would also cut a longer head,
// so a table entry must stay within 20 bytes.
std::string Sniff20(std::string head)
{
    head.resize(20, '\x7F');
    return head;
}

int32_t Sniff(const std::string& bytes)
{
    return SniffMediaTypeBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(MediaReader, SniffTable)
{
    // Lengths are given explicitly here and below because these literals hold zero bytes, at which
    // construction from a plain C string would stop.
    const std::string asf("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
    // kFileTypeMpeg is the answer when nothing else matches, so near misses such as RMID or FLV
    // with a 2 land there. The row starting 1A 45 DF A3 gives 0 although ftyp stands at offset 4,
    // so that signature ends the search before box names are tried. Its literal is split because f
    // is a hex digit and would otherwise be read as part of the escape before it.
    struct Case {
        std::string head;
        int32_t code;
    } cases[] = {
        {std::string("RIFF\1\0\0\0WAVEfmt ", 16), kFileTypeWav},
        {std::string("RIFF\1\0\0\0AVI LIST", 16), kFileTypeAvi},
        {std::string("RIFF\1\0\0\0RMIDdata", 16), kFileTypeMpeg},  // other RIFF forms fall through
        {asf, kFileTypeAsf},
        {std::string("fLaC\0\0\0\x22", 8), kFileTypeFlac},
        {std::string("fLaC\x80\0\0\x22", 8), kFileTypeMpeg},
        {std::string("fLaCftyp", 8), kFileTypeMp4},  // a failed test goes on with the rest
        {std::string("OggS\0\2\0\0\0\0\0\0\0\0", 14), kFileTypeOgg},
        {std::string("OggS\0\2\1\0\0\0\0\0\0\0", 14), kFileTypeMpeg},
        {std::string("OggS\0\0\0\0\0\0\0\0\0\0", 14), kFileTypeMpeg},
        {"\x1A\x45\xDF\xA3" "ftyp", 0},
        {"FLV\1", kFileTypeFlv},
        {"FLV\2", kFileTypeMpeg},
        {"ID3\4", kFileTypeMp3},
        {std::string("\0\0\1\xBA", 4), kFileTypeMpeg},
    };
    for (const Case& c : cases) EXPECT_EQ(Sniff(Sniff20(c.head)), c.code) << c.head;
    // The box name is matched at offset 4, behind the four-byte size that starts an MP4 or
    // QuickTime box.
    for (const char* box : {"ftyp", "moov", "mdat", "pnot", "PICT", "mfra", "free", "wide", "skip", "uuid", "udta"})
        EXPECT_EQ(Sniff(Sniff20(std::string("\0\0\0\x20", 4) + box)), kFileTypeMp4) << box;

    EXPECT_EQ(Sniff(std::string("RIFF\1\0\0\0WAVEfmt ", 16)), 0);  // fewer than 20 bytes
    // 19 bytes give 0, the same answer as for a missing file; with 20 the content is judged, and
    // unknown content counts as MPEG.
    EXPECT_EQ(SniffMediaType(WriteFile("short.bin", std::string(19, 'x'))), 0);
    EXPECT_EQ(SniffMediaType(WriteFile("twenty.bin", std::string(20, 'x'))), kFileTypeMpeg);
    EXPECT_EQ(SniffMediaType(CStr((TestHome() / "missing.bin").string().c_str())), 0);
}

TEST(MediaReader, ChoosesTheSourceByExtensionThenContent)
{
    ASSERT_EQ(FileTypes_Init(), 1);
    // One second of silence: 44100 frames of 4 bytes. The same bytes go under a fitting, an odd
    // and a misleading extension, and the format must come out the same.
    const std::string wav = WavBytes(2, 44100, 16, std::string(44100 * 4, '\0'));
    for (const char* name : {"tone.wav", "tone.unknownext", "tone.mp4"}) {
        bool ok = false;
        CMediaReader reader(WriteFile(name, wav), ok);
        EXPECT_TRUE(ok) << name;
        CAudioFormat format;
        reader.GetAudioFormat(format);
        EXPECT_EQ(format.GetSampleRate(), 44100) << name;
        EXPECT_EQ(reader.GetOutputFormat().GetChannels(), 2);
        EXPECT_EQ(reader.GetOutputFormat().GetSampleRate(), 44100);
    }
    // Nothing takes these, the reader of last resort included, which stays as the source.
    for (const auto& [name, bytes] : {std::pair<const char*, std::string>{"clip.avi", Sniff20(std::string("RIFF\1\0\0\0AVI LIST", 16))},
                                      {"clip.mkv", Sniff20("\x1A\x45\xDF\xA3")},
                                      {"tiny.xyz", "RIFF"}}) {
        // Starts as true so that a constructor that leaves the flag unwritten is caught; the loop
        // above starts from false for the same reason.
        bool ok = true;
        CMediaReader reader(WriteFile(name, bytes), ok);
        EXPECT_FALSE(ok) << name;
        ASSERT_NE(reader.GetSource(), nullptr);
        EXPECT_EQ(reader.GetSource()->IsFallback(), 1);
        // A rejected file still leaves a reader that can be called: opening fails, reading gives
        // null and progress is 0.
        EXPECT_EQ(reader.OpenAudio(), 0);
        EXPECT_EQ(reader.ReadAudio(), nullptr);
        EXPECT_EQ(reader.GetProgress(), 0.0f);
    }
}

// Hands out fixed blocks of 16-bit interleaved audio at its rate, and frames with the
// times a test sets.
class BlockSource : public CMediaSource {
public:
    // The audio duration is that of all blocks together: 30 blocks of 20000 frames at 44100 Hz
    // make about 13.6 s. The video format is 25 frames a second until SetFrameRate replaces it.
    BlockSource(int32_t channels, int32_t rate, int32_t frames, int32_t count)
        : CMediaSource(CStr(u"/blocks"), 0), m_channels(channels), m_rate(rate), m_frames(frames), m_count(count)
    {
        m_audioFormat.Set(16, channels, rate, 0, double(frames) * count / rate);
        m_videoFormat.Set(CPointV(16, 8), 25.0f, 0, 24, kScanProgressive, 10.0);
    }
    bool CanOpenStream(int32_t) const override { return true; }
    bool Seek(double) override { return false; }
    bool OpenStream(const StreamRequest& r) override
    {
        m_openKind = r.kind;
        return true;
    }
    bool CloseStream() override { return true; }
    // Gives the caller a block to release, or null once m_count blocks are out. The sine's
    // argument runs on from block to block, so the signal has no jump at a seam, and all channels
    // carry the same value. Times are worked out from the block index and not summed up, so
    // rounding errors do not grow: block 3 of 20000 frames starts at 60000 / 44100 s.
    CAudioBuffer* ReadAudio() override
    {
        if (m_index >= m_count) return nullptr;
        CAudioBuffer* block = MemMgr_GetAudioBuffer(m_channels, m_rate, m_frames, true);
        std::vector<int16_t> pcm(size_t(m_frames * m_channels));
        for (int32_t f = 0; f < m_frames; ++f)
            for (int32_t c = 0; c < m_channels; ++c)
                pcm[size_t(f * m_channels + c)] = int16_t(1000.0 * std::sin(double(m_index * m_frames + f) * 0.01));
        // pcm's size already includes the channels, so two bytes per element give the whole block.
        block->SetFromPcmBytes(16, m_channels, reinterpret_cast<const uint8_t*>(pcm.data()),
                               int32_t(pcm.size() * 2));
        block->SetStartTime(double(m_index) * m_frames / m_rate);
        block->SetEndTime(double(m_index + 1) * m_frames / m_rate);
        ++m_index;
        return block;
    }
    bool ReadVideo(CSampleRequest& request) override
    {
        CVideoBuffer* frame = MemMgr_GetVideoBuffer(CPointV(16, 8), kPixelRgb24);
        frame->SetTimes(frameStart, frameEnd);
        request.AttachFrame(frame);
        // The request has to hold its own reference, since the test reads the frame after this
        // call; dropping the local one keeps the count balanced.
        frame->Release();
        return true;
    }
    bool HasFrameDelay() const override { return false; }
    // The trim travels in the source's tags, both values in seconds, and the reader applies it to
    // the blocks it returns.
    void SetTrim(double leadIn, double length)
    {
        m_tags.SetLeadIn(leadIn);
        m_tags.SetLength(length);
    }
    void SetFrameRate(float rate) { m_videoFormat.Set(CPointV(16, 8), rate, 0, 24, kScanProgressive, 10.0); }

    // ReadVideo stamps these on the frame as they stand, even with the end before the start, which
    // the frame time test needs.
    double frameStart = 0.0, frameEnd = 0.0;

private:
    int32_t m_channels, m_rate, m_frames, m_count, m_index = 0;
};

// What a block reported, copied because the block itself goes back once it is released. Times are
// in seconds.
struct BlockOut {
    double start, end;
    int32_t frames, startFrame;
};

// Drains a source through a reader. The loop stops at null and not at a block of 0 frames, so
// blocks trimmed to nothing are recorded too. Values are copied before Release, after which the
// pool may hand the buffer out again.
std::vector<BlockOut> ReadAll(std::unique_ptr<BlockSource> source)
{
    bool ok = false;
    CMediaReader reader(std::move(source), ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(reader.OpenAudio(), 1);
    std::vector<BlockOut> out;
    while (CAudioBuffer* b = reader.ReadAudio()) {
        out.push_back({b->GetStartTime(), b->GetEndTime(), b->GetValidFrames(), b->GetStartFrame()});
        b->Release();
    }
    EXPECT_TRUE(reader.IsAtEnd());
    return out;
}

TEST(MediaReader, TrimsBlocksToTheLeadInAndLength)
{
    auto source = std::make_unique<BlockSource>(2, 44100, 20000, 30);
    // 1.5 s are 66150 frames. Blocks 0 to 2 hold 60000 of them and come out empty; block 3 loses
    // the remaining 6150 and starts at 0.
    source->SetTrim(1.5, 10.0);
    const auto blocks = ReadAll(std::move(source));
    ASSERT_EQ(blocks.size(), 30u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(blocks[size_t(i)].frames, 0);
        EXPECT_EQ(blocks[size_t(i)].start, blocks[size_t(i)].end);
        // Empty blocks still have a place in time relative to the lead-in: the first ends at 20000
        // / 44100 - 1.5, about -1.05 s.
        EXPECT_NEAR(blocks[size_t(i)].end, (i + 1) * 20000 / 44100.0 - 1.5, 1e-9);
    }
    EXPECT_EQ(blocks[3].frames, 20000 - 6150);
    EXPECT_EQ(blocks[3].start, 0.0);
    // The block that would end past 10 s after the lead-in is cut to end at 10 s.
    double total = 0;
    // 10 s are 441000 frames: 13850 from block 3, 20000 each from blocks 4 to 24 and 7150 from
    // block 25. Blocks 26 to 29 lie past the end and add nothing.
    for (const BlockOut& b : blocks) {
        EXPECT_LE(b.end, 10.0);
        EXPECT_LE(b.start, b.end);
        total += b.frames;
    }
    EXPECT_EQ(total, 441000.0);
    const BlockOut* cut = nullptr;
    // The test on the start passes over empty blocks that may also have been placed at 10 s.
    for (const BlockOut& b : blocks)
        if (b.start < 10.0 && b.end == 10.0) cut = &b;
    ASSERT_NE(cut, nullptr);
    EXPECT_NEAR(cut->start + cut->frames / 44100.0, 10.0, 1e-9);

    // Values far outside the block never take more frames than it holds.
    source = std::make_unique<BlockSource>(2, 44100, 20000, 2);
    // 1e300 s times the rate is far beyond int32_t, so the number of frames to drop has to be
    // limited to the block before it becomes an integer.
    source->SetTrim(1e300, 0);
    for (const BlockOut& b : ReadAll(std::move(source))) EXPECT_EQ(b.frames, 0);
    source = std::make_unique<BlockSource>(2, 44100, 20000, 2);
    source->SetTrim(-4, 1e-300);
    for (const BlockOut& b : ReadAll(std::move(source))) {
        EXPECT_EQ(b.frames, 0);
        EXPECT_LE(b.start, b.end);
    }
}

TEST(MediaReader, ConvertsToStereo44100WithoutSeams)
{
    // A 22050 Hz mono 8-bit triangle read in several blocks: doubled in rate it moves by
    // at most one input step per sample, across block boundaries too.
    std::string data;
    // Levels run from 192 down to 64 and back, each held for 64 samples. Neighbours differ by at
    // most 1, also where the modulus wraps from 255 (level 191) to 0 (level 192).
    for (int i = 0; i < 22050 * 3; ++i) data += char(uint8_t(64 + std::abs((i / 64) % 256 - 128)));  // a slow triangle
    // A named local declared ahead of the reader outlives it, so the pointer passed below stays
    // valid for the whole read.
    const std::string bytes = WavBytes(1, 22050, 8, data);
    bool ok = false;
    auto wav = std::make_unique<CWavReader>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), ok);
    ASSERT_TRUE(ok);
    CMediaReader reader(std::move(wav), ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(reader.OpenAudio(), 1);
    std::vector<float> left;
    double previousEnd = 0.0;
    while (CAudioBuffer* b = reader.ReadAudio()) {
        EXPECT_EQ(b->GetFrameRate(), 44100);
        EXPECT_EQ(b->GetChannels(), 2);
        EXPECT_EQ(b->GetLayout(), kLayoutPlanarFloat);
        EXPECT_NEAR(b->GetEndTime(), b->GetStartTime() + b->GetValidFrames() / 44100.0, 1e-9);
        // A difference of one input frame between blocks is accepted, because a midpoint at a seam
        // has to wait for the next block's first sample.
        EXPECT_NEAR(b->GetStartTime(), previousEnd, 1.0 / 22050);
        previousEnd = b->GetEndTime();
        // Valid samples begin at GetStartFrame within each plane, which need not be the plane's
        // first sample.
        const float* l = b->GetPlaneFloat(0) + b->GetStartFrame();
        const float* r = b->GetPlaneFloat(1) + b->GetStartFrame();
        for (int32_t f = 0; f < b->GetValidFrames(); ++f) {
            // The single input channel must reach both sides unchanged, so the comparison is
            // exact.
            EXPECT_EQ(l[f], r[f]);
            left.push_back(l[f]);
        }
        b->Release();
    }
    // 66150 input frames doubled make 132300. The tolerance covers samples at the ends that have
    // no neighbour to interpolate with.
    ASSERT_NEAR(double(left.size()), 44100.0 * 3, 4);
    // One 8-bit level is 1/128 as a float, and 1 % is added for rounding. A midpoint taken against
    // 0 at a seam, and not against the previous block's last sample, could jump by up to 0.25 and
    // fail here.
    const float step = 1.0f / 128.0f;
    for (size_t i = 1; i < left.size(); ++i)
        ASSERT_LE(std::fabs(left[i] - left[i - 1]), step * 1.01f) << i;
}

TEST(MediaReader, BlockAtTheOutputRateKeepsItsLayout)
{
    const auto blocks = ReadAll(std::make_unique<BlockSource>(2, 44100, 1000, 3));
    ASSERT_EQ(blocks.size(), 3u);
    bool ok = false;
    CMediaReader reader(std::make_unique<BlockSource>(2, 44100, 1000, 1), ok);
    ASSERT_EQ(reader.OpenAudio(), 1);
    CAudioBuffer* b = reader.ReadAudio();
    ASSERT_NE(b, nullptr);
    // Neither rate nor channel count has to change, so the block stays 16-bit interleaved, unlike
    // the planar float of the converted blocks above.
    EXPECT_EQ(b->GetLayout(), kLayoutInterleaved16);
    EXPECT_EQ(b->GetValidFrames(), 1000);
    b->Release();
    // This read past the last block sets the end state, which the seek below must clear even
    // though the source refuses it.
    EXPECT_EQ(reader.ReadAudio(), nullptr);
    EXPECT_TRUE(reader.IsAtEnd());
    reader.Seek(0.0);  // the source refuses: position 0, end cleared
    EXPECT_FALSE(reader.IsAtEnd());
    EXPECT_EQ(reader.GetPosition(), 0.0);
}

TEST(MediaReader, FrameTimesGetALengthWhenEmpty)
{
    // At 25 frames a second the length filled in is 1 / 25 = 0.04 s, so 2.0 becomes 2.04. An end
    // 0.00005 s after the start counts as empty, as does one before it, while a length of 0.1 s is
    // kept although it exceeds one frame.
    struct Case {
        float rate;
        double start, end, wantEnd;
    } cases[] = {
        {25.0f, 2.0, 2.0, 2.04},
        {25.0f, 2.0, 2.00005, 2.04},
        {25.0f, 2.0, 1.0, 2.04},
        {25.0f, 2.0, 2.1, 2.1},
        {0.0f, 2.0, 2.0, 2.0},  // no frame rate: left as it is
    };
    for (const Case& c : cases) {
        auto source = std::make_unique<BlockSource>(2, 44100, 1000, 1);
        source->SetFrameRate(c.rate);
        source->frameStart = c.start;
        source->frameEnd = c.end;
        bool ok = false;
        CMediaReader reader(std::move(source), ok);
        ASSERT_EQ(reader.OpenVideo(CPointV(-1, -1), 0, 0), 1);
        CVideoBuffer* frame = reader.ReadVideoFrame(100);
        ASSERT_NE(frame, nullptr);
        EXPECT_NEAR(frame->GetEndTime(), c.wantEnd, 1e-6) << c.end;
        // The position follows the frame's start, not its corrected end.
        EXPECT_EQ(reader.GetPosition(), c.start);
        frame->Release();
    }
}

// Planar float blocks of the values.
CAudioBuffer* Planar(const std::vector<float>& values, int32_t capacity = 0)
{
    // Capacity 0 means as many frames as there are values. values must not be empty: MemMgrTest
    // shows a request for 0 frames answered with null, and the buffer is used at once.
    CAudioBuffer* b = MemMgr_GetAudioBuffer(1, 44100, capacity ? capacity : int32_t(values.size()), true);
    const float* planes[1] = {values.data()};
    b->AppendFloat(planes, 1, int32_t(values.size()));
    return b;
}

// Runs one block through the stage and returns what came out. The caller owns the stage because it
// carries its phase and last sample from call to call, so two calls with one stage test a seam.
// room is the destination's capacity and may be less than the output needs.
std::vector<float> Resample(CResampleStage& stage, const std::vector<float>& in, int32_t room)
{
    CAudioBuffer* src = Planar(in);
    CAudioBuffer* dst = MemMgr_GetAudioBuffer(1, 44100, room, true);
    stage.Process(*src, false, *dst);
    EXPECT_LE(dst->GetValidFrames(), dst->GetCapacity());
    std::vector<float> out(dst->GetPlaneFloat(0), dst->GetPlaneFloat(0) + dst->GetValidFrames());
    src->Release();
    dst->Release();
    return out;
}

TEST(ResampleStage, RatesAndSeams)
{
    const std::vector<float> ramp = {0, 1, 2, 3, 4, 5, 6, 7};
    // A rate is input samples per output sample: 2 takes every second one, 0.5 adds midpoints.
    // That gives 15 samples from 8, as 7.5 would need a sample after 7. Rates are limited to 0.1
    // to 10, so 0.05 is stored as 0.1 and 15 as 10. An empty want means that just the count is
    // checked, about 8 / 0.1 = 80.
    struct Case {
        float rate, stored;
        std::vector<float> want;
    } cases[] = {
        {1.0f, 1.0f, {0, 1, 2, 3, 4, 5, 6, 7}},
        {2.0f, 2.0f, {0, 2, 4, 6}},
        {0.5f, 0.5f, {0, 0.5f, 1, 1.5f, 2, 2.5f, 3, 3.5f, 4, 4.5f, 5, 5.5f, 6, 6.5f, 7}},
        {0.05f, 0.1f, {}},
        {15.0f, 10.0f, {0}},
    };
    for (const Case& c : cases) {
        // A new stage per row, since phase left over from one rate would shift the next row's
        // output.
        CResampleStage stage(1, nullptr);
        EXPECT_EQ(stage.SetRate(c.rate), 2048);
        EXPECT_FLOAT_EQ(stage.GetRate(), c.stored);
        const auto out = Resample(stage, ramp, 200);
        if (c.want.empty()) {
            EXPECT_NEAR(double(out.size()), ramp.size() / 0.1, 10.0);
        } else {
            ASSERT_EQ(out.size(), c.want.size()) << c.rate;
            for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.want[i], 1e-5) << c.rate << " @" << i;
        }
        // The whole block counts as consumed at each rate, even when a single sample came out.
        EXPECT_EQ(stage.GetSourcePosition(), 8);
    }

    // Two blocks at 0.5: the second continues the midpoints from the first's last sample.
    CResampleStage stage(1, nullptr);
    stage.SetRate(0.5f);
    auto a = Resample(stage, {0, 1, 2, 3}, 100);
    const auto b = Resample(stage, {4, 5, 6, 7}, 100);
    a.insert(a.end(), b.begin(), b.end());
    // The first block can give 7 samples (0 to 3) and the second 8 (3.5 to 7), 15 in all.
    ASSERT_GE(a.size(), 14u);
    for (size_t i = 0; i < a.size(); ++i) EXPECT_FLOAT_EQ(a[i], 0.5f * float(i)) << i;

    // A destination with less room than the rounding asks for is never overrun, and the
    // phase still follows the whole source.
    CResampleStage small(1, nullptr);
    small.SetRate(0.5f);
    // Five samples fit (0 to 2) and the rest of the ramp's output is dropped, not held over. The
    // next block therefore starts at 7.5, midway between the ramp's last sample and 8.
    EXPECT_EQ(Resample(small, ramp, 5).size(), 5u);
    EXPECT_FLOAT_EQ(Resample(small, {8, 9}, 100).front(), 7.5f);

    CAudioBuffer* empty = MemMgr_GetAudioBuffer(1, 44100, 10, true);
    // With no frames to read, Process reports false.
    EXPECT_FALSE(small.Process(*empty, false, *empty));
    empty->Release();
}

}  // namespace
