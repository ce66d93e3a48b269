// The audio wrappers: ADTS AAC and MP3 streams read back by ffprobe and ffmpeg, blocks
// cut into codec frames whatever their sizes, the flush and its silence limit, and the
// PCM pass-through.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EncodeHelpers.h"
#include "export/AacEncoder.h"
#include "export/Mp3Encoder.h"
#include "export/PcmEncoder.h"
#include "media/AudioFormat.h"

using namespace velmor;
using namespace velmor::testenc;

namespace {

// Lets a unique_ptr give a block back through its own Release() when the pointer leaves scope,
// also when an ASSERT returns early from a test.
struct Release {
    void operator()(CAudioBuffer* b) const { b->Release(); }
};
using BlockPtr = std::unique_ptr<CAudioBuffer, Release>;

CAudioFormat Format(int32_t channels, int32_t rate)
{
    CAudioFormat f;
    f.Set(16, channels, rate, 0, 0.0);
    return f;
}

// Feeds the tone in blocks of the given sizes (the last size repeats until total
// frames) and layout, each block until it is used up, then flushes until the encoder is
// empty.
std::vector<Sample> Encode(CEncoder& e, int32_t channels, int32_t rate, int32_t total, std::vector<int32_t> sizes,
                           int32_t layout = kLayoutInterleaved16)
{
    std::vector<Sample> out;
    int64_t at = 0;
    // The list needs at least one entry and a positive last one: with an empty list the clamped
    // index points at nothing, and a repeated size of 0 would never move the position on.
    for (size_t i = 0; at < total; ++i) {
        const int32_t n = std::min<int32_t>(sizes[std::min(i, sizes.size() - 1)], int32_t(total - at));
        // The tone is generated from the running position, and the start time is that position in
        // seconds, so neighbouring blocks join without a jump in the wave or in time. At 44100 Hz
        // a block that begins at sample 4410 starts at 0.1 s.
        BlockPtr b(Block(Tone(channels, rate, at, n), channels, rate, double(at) / rate));
        EXPECT_EQ(b->ConvertLayout(layout), 1);
        int calls = 0;
        while (Call(e, b.get(), out) == 1) EXPECT_LT(++calls, 10000);
        // The block is released at the end of this turn, so samples still in it would be missing
        // from the stream.
        EXPECT_TRUE(b->IsEmpty());
        at += n;
    }
    int calls = 0;
    while (Call(e, static_cast<CAudioBuffer*>(nullptr), out) == 1) EXPECT_LT(++calls, 10000);
    // Once empty, the encoder has to keep answering 0: another flush must not start output again.
    EXPECT_EQ(Call(e, static_cast<CAudioBuffer*>(nullptr), out), 0);
    return out;
}

// Times that follow each other without gaps from 0, one codec frame each.
void ExpectContiguousTimes(const std::vector<Sample>& samples, double frameSeconds)
{
    for (size_t i = 0; i < samples.size(); ++i) {
        // The expected start comes from the index, not from the previous end, so small errors that
        // add up over the stream show as well. For AAC at 44100 Hz, sample 10 starts at 10240 /
        // 44100, about 0.2322 s.
        EXPECT_NEAR(samples[i].start, double(i) * frameSeconds, 1e-9) << i;
        EXPECT_NEAR(samples[i].end - samples[i].start, frameSeconds, 1e-9) << i;
        EXPECT_EQ(samples[i].pictureType, kPictureKey);
    }
}

// Bits per second of the codec data alone. Each sample must be at least headerBytes long, because
// the subtraction is unsigned and would wrap. 45 samples of 378 bytes with 7-byte headers over one
// second give 45 * 371 * 8 = 133560.
double FileBitRate(const std::vector<Sample>& samples, int32_t headerBytes, double seconds)
{
    double bytes = 0;
    for (const Sample& s : samples) bytes += double(s.bytes.size() - size_t(headerBytes));
    return bytes * 8 / seconds;
}

}  // namespace

TEST(AacEncoder, AdtsStreamsReadBack)
{
    struct Case {
        int32_t preset, channels, rate;
    } cases[] = {{2, 2, 44100}, {4, 1, 22050}, {1, 2, 48000}};  // 128000, 31000, 256000
    for (const Case& c : cases) {
        CAacEncoder e;
        e.SelectPreset(c.preset);
        const int32_t bitRate = e.GetAudioValue();
        SCOPED_TRACE(bitRate);
        ASSERT_EQ(e.InitAudio(Format(c.channels, c.rate)), 1);
        EXPECT_EQ(e.GetFrameSize(), 1024);
        EXPECT_DOUBLE_EQ(e.GetLeadIn(), 1024.0 / c.rate);
        // One second of input. At 44100 Hz the delay brings it to 45124 samples, which round up to
        // 45 frames; at 22050 Hz 23074 samples give 23.
        const int32_t total = c.rate;
        const std::vector<Sample> samples = Encode(e, c.channels, c.rate, total, {4410});
        // One frame per 1024 samples of the input and of the codec's delay.
        EXPECT_EQ(samples.size(), size_t((total + 1024 + 1023) / 1024));
        ExpectContiguousTimes(samples, 1024.0 / c.rate);
        for (const Sample& s : samples) {
            // Checked first, and fatal, because the header bytes are read by index below. 0xFF and
            // the high half of 0xF1 form the ADTS sync word; the lowest bit of 0xF1 says that no
            // checksum follows, which makes the header 7 bytes long.
            ASSERT_GE(s.bytes.size(), 7u);
            EXPECT_EQ(s.bytes[0], 0xFF);
            EXPECT_EQ(s.bytes[1], 0xF1);
            // The 13-bit frame length is spread over three bytes and counts the header too. A
            // frame of 371 bytes stores 0, 46 and 3 in the parts: 46 * 8 + 3 = 371. A wrong length
            // would make a reader look for the next frame in the wrong place.
            EXPECT_EQ(size_t((s.bytes[3] & 3) << 11 | s.bytes[4] << 3 | s.bytes[5] >> 5), s.bytes.size());
        }
        const std::string path = TempPath("tone" + std::to_string(bitRate) + ".aac");
        WriteBytes(path, Join(samples));
        auto stream = ProbeFile(path, false).stream;
        EXPECT_EQ(stream["codec_name"], "aac");
        EXPECT_EQ(stream["profile"], "LC");
        EXPECT_EQ(stream["sample_rate"], std::to_string(c.rate));
        EXPECT_EQ(stream["channels"], std::to_string(c.channels));
        // The rate may move by a quarter either way, so 128000 accepts 96000 to 160000. The 7
        // header bytes per frame are not counted.
        EXPECT_NEAR(FileBitRate(samples, 7, double(total) / c.rate), bitRate, 0.25 * bitRate);
        EXPECT_EQ(DecodeMessages(path), "");
    }
}

TEST(Mp3Encoder, StreamsReadBack)
{
    struct Case {
        int32_t preset, channels;
    } cases[] = {{2, 2}, {3, 1}, {0, 2}};  // 128000 joint, 64000 mono, 320000 plain stereo
    for (const Case& c : cases) {
        CMp3Encoder e;
        e.SelectPreset(c.preset);
        const int32_t bitRate = e.GetAudioValue();
        SCOPED_TRACE(bitRate);
        ASSERT_EQ(e.InitAudio(Format(c.channels, 44100)), 1);
        EXPECT_EQ(e.GetFrameSize(), 1152);
        // The delay is held to a range instead of a fixed figure: above zero and below 0.05 s,
        // which is 2205 samples at 44100 Hz.
        EXPECT_GT(e.GetLeadIn(), 0.0);
        EXPECT_LT(e.GetLeadIn(), 0.05);
        const std::vector<Sample> samples = Encode(e, c.channels, 44100, 44100, {4096});
        ExpectContiguousTimes(samples, 1152.0 / 44100);
        const std::string path = TempPath("tone" + std::to_string(bitRate) + ".mp3");
        WriteBytes(path, Join(samples));
        auto stream = ProbeFile(path, false).stream;
        EXPECT_EQ(stream["codec_name"], "mp3");
        EXPECT_EQ(stream["sample_rate"], "44100");
        EXPECT_EQ(stream["channels"], std::to_string(c.channels));
        EXPECT_EQ(stream["bit_rate"], std::to_string(bitRate));
        EXPECT_EQ(DecodeMessages(path), "");
    }
}

TEST(AudioEncoders, BlockSizesDoNotChangeTheStream)
{
    // Blocks shorter than a frame, frames split over blocks, and whole frames read in
    // place, in any layout, all give the bytes and times of one large block.
    const std::vector<int32_t> ragged = {1000, 100, 3000, 52, 1, 5000, 777};
    // The listed sizes add up to 9930 samples, then blocks of 777 follow, the last one cut to 645.
    // For MP3 the first frame takes 1000 + 100 samples and 52 from the third block; for AAC it is
    // complete 24 samples into the second.
    for (int codec = 0; codec < 2; ++codec) {
        for (int32_t layout : {kLayoutInterleaved16, kLayoutPlanarFloat, kLayoutPlanar16}) {
            SCOPED_TRACE(codec * 10 + layout);
            // The return type is spelled out because the two branches make different pointer
            // types.
            auto make = [codec]() -> std::unique_ptr<CAudioCodecEncoder> {
                if (codec == 0) return std::make_unique<CMp3Encoder>();
                return std::make_unique<CAacEncoder>();
            };
            auto whole = make(), pieces = make();
            ASSERT_EQ(whole->InitAudio(Format(2, 44100)), 1);
            ASSERT_EQ(pieces->InitAudio(Format(2, 44100)), 1);
            const std::vector<Sample> a = Encode(*whole, 2, 44100, 30000, {30000});
            // Only this run changes the layout. Equal bytes therefore also require that the 16-bit
            // samples survive the trip through planar float unchanged.
            const std::vector<Sample> b = Encode(*pieces, 2, 44100, 30000, ragged, layout);
            EXPECT_EQ(Join(a), Join(b));
            ASSERT_EQ(a.size(), b.size());
            for (size_t i = 0; i < a.size(); ++i) EXPECT_DOUBLE_EQ(a[i].start, b[i].start) << i;
        }
    }
}

TEST(Mp3Encoder, PartialFrameAndFlushLimit)
{
    struct Case {
        int32_t bitRate;
        int32_t silence;  // what the flush adds to the 1100 samples held
    } cases[] = {{64000, 52}, {32000, 52}, {96000, 0}};  // 96000: no silence allowed
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bitRate);
        CMp3Encoder e;
        e.AddAudioPreset(96000, CStr(u"extra"), 0);
        // If no preset matches, the loop ends with the last one selected, and the ASSERT below
        // stops the test.
        for (int32_t i = 0; i < e.GetPresetCount(); ++i) {
            e.SelectPreset(i);
            if (e.GetAudioValue() == c.bitRate) break;
        }
        ASSERT_EQ(e.GetAudioValue(), c.bitRate);
        ASSERT_EQ(e.InitAudio(Format(2, 44100)), 1);
        std::vector<Sample> out;
        BlockPtr first(Block(Tone(2, 44100, 0, 1000), 2, 44100, 0.0));
        EXPECT_EQ(Call(e, first.get(), out), 0);  // shorter than a frame: kept
        EXPECT_TRUE(first->IsEmpty());
        EXPECT_EQ(e.GetHeldSamples(), 1000);
        BlockPtr second(Block(Tone(2, 44100, 1000, 100), 2, 44100, 1000.0 / 44100));
        EXPECT_EQ(Call(e, second.get(), out), 0);  // joins the held samples, no silence yet
        EXPECT_EQ(e.GetHeldSamples(), 1100);
        EXPECT_TRUE(out.empty());

        // ASSERT returns from the test, so an encoder that never runs empty cannot hang this loop.
        int packets = 0;
        while (Call(e, static_cast<CAudioBuffer*>(nullptr), out) == 1) ASSERT_LT(++packets, 100);
        EXPECT_GT(packets, 0);
        // A frame takes 1152 samples and 1100 are held, so filling it up needs 52.
        EXPECT_EQ(e.GetFlushedSilence(), c.silence);
        EXPECT_EQ(e.GetHeldSamples(), 0);
        EXPECT_EQ(Call(e, static_cast<CAudioBuffer*>(nullptr), out), 0);
        EXPECT_DOUBLE_EQ(out[0].start, 0.0);
        // 2000 samples are more than a whole frame, so the 0 does not come from a lack of input.
        BlockPtr late(Block(Tone(2, 44100, 0, 2000), 2, 44100, 0.0));
        EXPECT_EQ(Call(e, late.get(), out), 0);  // the stream has ended

        if (c.silence == 0) {
            // The codec ended the short last frame itself.
            const std::string path = TempPath("partial.mp3");
            WriteBytes(path, Join(out));
            EXPECT_EQ(DecodeMessages(path), "");
        }
    }
}

TEST(AudioEncoders, InitRefusalsAndReinit)
{
    CAacEncoder e;
    EncodedSample none;
    BlockPtr b(Block(Tone(2, 44100, 0, 2048), 2, 44100, 0.0));
    EXPECT_EQ(e.EncodeAudio(b.get(), none), 0);  // never opened
    EXPECT_EQ(e.GetLeadIn(), 0.0);
    EXPECT_EQ(e.InitAudio(CAudioFormat()), 0);
    ASSERT_EQ(e.InitAudio(Format(1, 44100)), 1);
    std::vector<Sample> out;
    EXPECT_EQ(Call(e, b.get(), out), 0);  // two channels into a mono stream
    // A refused block keeps all its samples. The same block is offered again after Close, where it
    // is still full.
    EXPECT_EQ(b->GetValidFrames(), 2048);
    // Opened again without a Close in between: the new format replaces the mono one.
    ASSERT_EQ(e.InitAudio(Format(2, 44100)), 1);
    const std::vector<Sample> samples = Encode(e, 2, 44100, 4096, {4096});
    // 4096 samples and 1024 of delay make 5120, exactly 5 frames.
    EXPECT_EQ(samples.size(), 5u);
    EXPECT_EQ(e.Close(), 1);
    EXPECT_EQ(e.EncodeAudio(b.get(), none), 0);
}

TEST(PcmEncoder, PassesSamplesThroughWithTimes)
{
    CPcmEncoder e;
    EncodedSample none;
    EXPECT_EQ(e.InitAudio(CAudioFormat()), 0);
    ASSERT_EQ(e.InitAudio(Format(2, 44100)), 1);
    const std::vector<int16_t> pcm = Tone(2, 44100, 0, 1000);
    BlockPtr b(Block(pcm, 2, 44100, 2.0));
    std::vector<Sample> out;
    // 1000 bytes hold 250 stereo frames.
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(Call(e, b.get(), out, 1000), 1);
    // The 1000 frames went out in four calls, so the fifth finds an empty block.
    EXPECT_EQ(Call(e, b.get(), out, 1000), 0);
    ASSERT_EQ(out.size(), 4u);
    for (size_t i = 0; i < out.size(); ++i) {
        // Times count from the block's own start, not from 0: the second piece starts at 2 + 250 /
        // 44100, about 2.00567 s.
        EXPECT_DOUBLE_EQ(out[i].start, 2.0 + 250.0 * double(i) / 44100) << i;
        EXPECT_DOUBLE_EQ(out[i].end, 2.0 + 250.0 * double(i + 1) / 44100) << i;
    }
    const std::vector<uint8_t> all = Join(out);
    EXPECT_EQ(all, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(pcm.data()),
                                        reinterpret_cast<const uint8_t*>(pcm.data() + pcm.size())));

    // Planar float blocks leave as interleaved 16-bit samples.
    BlockPtr planar(Block(pcm, 2, 44100, 0.0));
    ASSERT_EQ(planar->ConvertLayout(kLayoutPlanarFloat), 1);
    out.clear();
    // Without the 1000-byte limit, one call takes the whole block of 4000 bytes.
    EXPECT_EQ(Call(e, planar.get(), out), 1);
    EXPECT_EQ(Join(out), all);
    // Nothing is kept between blocks, so a flush has nothing to give.
    EXPECT_EQ(e.EncodeAudio(nullptr, none), 0);
}
