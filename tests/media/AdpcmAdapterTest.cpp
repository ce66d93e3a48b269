/*
 * Decodes small ADPCM packets, made from seeded noise, hand-written headers or an ffmpeg file, and
 * checks the frame counts, samples and start times that come out. MakeAdapter prepares an adapter
 * for one codec and block size; a test then feeds it directly through PutInput and DecodeAudio, or
 * hands it with its packets to the decode helpers. An adapter carries unread bytes and predictor
 * state from one packet to the next, so each separate decode run starts with a new one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "media/AdpcmAdapter.h"
#include "media/AudioBuffer.h"
#include "media/DecoderFactory.h"
#include "media/MemMgr.h"
#include "media/XBuffer.h"
#include "AudioDecodeHelpers.h"

using namespace velmor;
using namespace velmor::testaudio;

namespace {

using Adapter = std::unique_ptr<CDecoderAdapter>;

// Expects Init to succeed, so it suits only streams the adapter accepts; the refusal test builds
// its adapters by hand. A failed EXPECT here is recorded but does not stop the calling test.
Adapter MakeAdapter(int32_t id, int32_t channels, int32_t blockAlign, int32_t rate = 44100)
{
    Adapter a(CreateDecoderAdapter(id));
    StreamInfo info;
    info.audio.Set(4, channels, rate, 0, 0.0);
    info.audio.SetBlockAlign(blockAlign);
    EXPECT_EQ(a->Init(info), 1);
    EXPECT_TRUE(a->KeepsRemainder());
    return a;
}

std::string Noise(size_t n, unsigned seed)
{
    // The standard fixes the sequence of mt19937 for a given seed, so the same bytes come back on
    // each run. The cast keeps the low byte of each draw.
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = char(rng());
    return s;
}

// A Microsoft ADPCM header for one channel: predictor, delta, sample 1, sample 2.
std::string MsHeader(uint8_t predictor, int16_t delta, int16_t s1, int16_t s2)
{
    std::string h(1, char(predictor));
    // Low byte first: delta 40 becomes 0x28 0x00. With the predictor byte the header takes 7
    // bytes, which leaves 249 of a 256-byte mono block for nibbles.
    for (int16_t v : {delta, s1, s2}) h += std::string{char(v & 0xFF), char((v >> 8) & 0xFF)};
    return h;
}

// A QuickTime block serves one channel with 2 header bytes and 32 bytes of nibbles, so 64 samples:
// 68 bytes make 64 stereo frames or 128 mono ones. Mono IMA gives 1 + (1024 - 4) × 2 = 2041, and
// the stereo Microsoft packet holds two blocks of 512.
TEST(AdpcmAdapter, BlockSizesGiveTheirFrameCounts)
{
    struct Case {
        int32_t id, channels, blockAlign;
        size_t packet;
        int32_t frames;
    } cases[] = {
        {kCodecIdQtAdpcm, 2, 0, 68, 64},       // block 0 channel 0, block 1 channel 1
        {kCodecIdQtAdpcm, 1, 0, 68, 128},
        {kCodecIdMsAdpcm, 1, 256, 256, 500},   // 2 + (256 - 7) × 2
        {kCodecIdMsAdpcm, 2, 512, 1024, 2 * 500},
        {kCodecIdImaAdpcm, 2, 2048, 2048, 2041},  // 1 + (2048 - 8) × 2 ÷ 2
        {kCodecIdImaAdpcm, 1, 1024, 1024, 2041},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.channels << " " << c.blockAlign);
        Adapter a = MakeAdapter(c.id, c.channels, c.blockAlign);
        CXBuffer* p = Packet(Noise(c.packet, 5), 0.0, -1.0);
        a->PutInput(p);
        // The test drops its reference before decoding, so the adapter has to hold one of its own.
        p->Release();
        // Requested as stereo for the mono cases too, which shows that decoding sets the channel
        // count of the block.
        CAudioBuffer* block = MemMgr_GetAudioBuffer(2, 44100, 80000, true);
        EXPECT_EQ(a->DecodeAudio(*block), kDecodeDelivered);
        EXPECT_EQ(block->GetValidFrames(), c.frames);
        EXPECT_EQ(block->GetChannels(), c.channels);
        EXPECT_EQ(block->GetLayout(), kLayoutInterleaved16);
        EXPECT_EQ(a->DecodeAudio(*block), kDecodeNeedInput);
        block->Release();
    }
}

// The header is big-endian: 0x04 0x00 reads as 1024 and 0xFC 0x00 as -1024. Opposite signs make
// swapped channels show up.
TEST(AdpcmAdapter, QuickTimeBlocksTakeTheirChannelAndHeader)
{
    // Predictors 1024 and -1024 at step index 0; zero nibbles move them by nothing.
    std::string packet = std::string{0x04, 0x00} + std::string(32, '\0') + std::string{char(0xFC), 0x00} +
                         std::string(32, '\0');
    Adapter a = MakeAdapter(kCodecIdQtAdpcm, 2, 0);
    // 68 bytes carry 64 frames, so the byte rate is 68 × 44100 / 64 = 46856.25.
    const Decoded d = DecodePackets(*a, {packet}, 68 * 44100 / 64.0, 1000);
    ASSERT_EQ(d.pcm.size(), 128u);
    for (size_t i = 0; i < 128; i += 2) {
        EXPECT_EQ(d.pcm[i], 1024);
        EXPECT_EQ(d.pcm[i + 1], -1024);
    }
}

// The first block selects predictor 1. A second block with 7 must decode as if it said 1 again,
// while its delta and samples still come from its own header.
TEST(AdpcmAdapter, MicrosoftPredictorSevenKeepsThePreviousPair)
{
    const std::string nibbles = Noise(249, 9);
    const std::string first = MsHeader(1, 40, 100, 50) + nibbles;
    auto decode = [&](uint8_t secondPredictor) {
        Adapter a = MakeAdapter(kCodecIdMsAdpcm, 1, 256);
        return DecodePackets(*a, {first, MsHeader(secondPredictor, 40, 300, 200) + nibbles}, 256 * 44100 / 500.0,
                             500).pcm;
    };
    const std::vector<int16_t> kept = decode(7), explicitPair = decode(1), other = decode(0);
    ASSERT_EQ(kept.size(), 1000u);
    EXPECT_EQ(kept, explicitPair);
    // Guards against an empty proof: if the predictor byte had no effect, the comparison above
    // would hold as well.
    EXPECT_NE(kept, other);
    EXPECT_EQ(kept[500], 200);  // sample 2 comes first
    EXPECT_EQ(kept[501], 300);
}

TEST(AdpcmAdapter, AHalfBlockIsKeptForTheNextPacket)
{
    const std::string blocks = Noise(3 * 1024, 3);
    // One block of 1024 bytes lasts 2041 frames, so byte 1024 falls at 2041 / 44100 s, the start
    // expected for the second block below.
    const double bytesPerSecond = 1024 * 44100 / 2041.0;
    auto wholeBlocks = [&] {
        Adapter a = MakeAdapter(kCodecIdImaAdpcm, 1, 1024);
        return DecodePackets(*a, {blocks}, bytesPerSecond, 80000);
    }();
    ASSERT_EQ(wholeBlocks.pcm.size(), 3u * 2041);

    // 1.5 blocks, then 1.5 blocks: one block, then the kept half joined with the rest.
    Adapter a = MakeAdapter(kCodecIdImaAdpcm, 1, 1024);
    // Each packet has 1536 bytes, and an output block of 2041 frames takes one decoded block at a
    // time. The second start must be that of byte 1024, where the kept half began, and not that of
    // the second packet at byte 1536.
    const Decoded split =
        DecodePackets(*a, {blocks.substr(0, 1536), blocks.substr(1536)}, bytesPerSecond, 2041);
    EXPECT_EQ(split.pcm, wholeBlocks.pcm);
    ASSERT_EQ(split.starts.size(), 3u);
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(split.starts[k], k * 2041 / 44100.0, 1e-9) << k;

    // A block that does not fit the caller's block stays held.
    Adapter b = MakeAdapter(kCodecIdImaAdpcm, 1, 1024);
    CXBuffer* p = Packet(blocks.substr(0, 1024), 0.0, -1.0);
    b->PutInput(p);
    p->Release();
    // 2000 frames are fewer than the 2041 the block decodes to; the call must fail without writing
    // a part or dropping the input.
    CAudioBuffer* small = MemMgr_GetAudioBuffer(1, 44100, 2000, true);
    EXPECT_EQ(b->DecodeAudio(*small), kDecodeError);
    EXPECT_TRUE(small->IsEmpty());
    EXPECT_EQ(b->GetHeldInput()->GetLength(), 1024);
    small->Release();
}

// Init must return 0 for a channel count outside the codec's range or a block with no room for
// samples: 7 and 14 bytes are just the Microsoft headers, 4 the mono IMA header, and 15 leaves 7
// bytes after the stereo IMA headers where a group needs 8.
TEST(AdpcmAdapter, RefusesStreamsItCannotDecode)
{
    struct Case {
        int32_t id, channels, blockAlign;
    } cases[] = {
        {kCodecIdQtAdpcm, 3, 0},   {kCodecIdMsAdpcm, 1, 7},   {kCodecIdMsAdpcm, 2, 14},
        {kCodecIdImaAdpcm, 1, 4},  {kCodecIdImaAdpcm, 2, 15}, {kCodecIdMsAdpcm, 0, 256},
    };
    for (const Case& c : cases) {
        Adapter a(CreateDecoderAdapter(c.id));
        StreamInfo info;
        info.audio.Set(4, c.channels, 44100, 0, 0.0);
        info.audio.SetBlockAlign(c.blockAlign);
        EXPECT_EQ(a->Init(info), 0) << c.id << " " << c.channels << " " << c.blockAlign;
    }
}

}  // namespace

namespace {

// QuickTime IMA blocks taken out of a MOV file decode like ffmpeg's adpcm_ima_qt, apart
// from its nibble rule: it sums the step's shifted parts, each cut down, where ours
// multiplies and cuts once, so each sample's difference lies below 3 more than the
// last one's. Every block restarts from its header, so 64 samples differ by less than
// 3 × 64; on a sine they differ by well under that on average.
TEST(AdpcmAdapter, QuickTimeBlocksFromAMovDecodeCloseToFfmpeg)
{
    const std::string dir = TempDir();
    ASSERT_FALSE(dir.empty());
    const std::string mov = "'" + dir + "/qt.mov'";
    Ffmpeg("-f lavfi -i sine=frequency=440:duration=1:sample_rate=44100 -af volume=0.7 -ac 2 -c:a adpcm_ima_qt " + mov);
    Ffmpeg("-i " + mov + " -map 0:a -c copy -f data '" + dir + "/qt.data'");
    Ffmpeg("-i " + mov + " -f s16le '" + dir + "/qt.raw'");
    const std::vector<uint8_t> blocks = ReadFile(dir + "/qt.data");
    const std::vector<int16_t> reference = ReadPcm(dir + "/qt.raw");
    // Stereo QuickTime data comes in pairs of 34-byte blocks; a remainder would mean that the
    // copied stream is not bare blocks.
    ASSERT_EQ(blocks.size() % 68, 0u);

    Adapter a = MakeAdapter(kCodecIdQtAdpcm, 2, 0);
    const Decoded d = DecodeAll(*a, blocks, 68 * 50, 68 * 44100 / 64.0, 80000);
    ASSERT_EQ(d.pcm.size(), reference.size());
    int64_t sum = 0;
    // Widened first, as two 16-bit samples can lie up to 65535 apart.
    for (size_t i = 0; i < d.pcm.size(); ++i) sum += std::abs(int32_t(d.pcm[i]) - reference[i]);
    EXPECT_LT(MaxDifference(d.pcm, reference), 3 * 64);
    EXPECT_LE(double(sum) / d.pcm.size(), 80.0);
}

}  // namespace
