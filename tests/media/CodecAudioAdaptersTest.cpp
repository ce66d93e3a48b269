// The AAC, AC-3 and ALAC adapters against ffmpeg's own decode of files it wrote.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "media/AudioBuffer.h"
#include "media/DecoderAdapter.h"
#include "media/DecoderFactory.h"
#include "media/MemMgr.h"
#include "media/XBuffer.h"
#include "AudioDecodeHelpers.h"

using namespace velmor;
using namespace velmor::testaudio;

namespace {

using Adapter = std::unique_ptr<CDecoderAdapter>;

// Creates the adapter for id and initialises it as 16-bit stereo at 44100 Hz. The info only points
// into codecData, so that string has to live at least until Init returns. With codecData empty,
// the codec fields keep their StreamInfo defaults.
Adapter MakeAdapter(int32_t id, const std::string& codecData = "")
{
    Adapter a(CreateDecoderAdapter(id));
    EXPECT_NE(a, nullptr);
    StreamInfo info;
    // The AC-3 test passes through here too and still expects 48000 from its blocks, so the rate
    // given here must not override the one in the stream.
    info.audio.Set(16, 2, 44100, 0, 0.0);
    if (!codecData.empty()) {
        info.codecData = reinterpret_cast<const uint8_t*>(codecData.data());
        info.codecDataSize = int32_t(codecData.size());
    }
    EXPECT_EQ(a->Init(info), 1);
    return a;
}

std::string Slice(const std::vector<uint8_t>& v, size_t at, size_t n)
{
    return std::string(reinterpret_cast<const char*>(v.data() + at), n);
}

// The frames of an ADTS file without their headers, and the AudioSpecificConfig.
struct RawAac {
    // Both vectors get one entry per frame, so the same index names the same frame with and
    // without its header.
    std::vector<std::string> adtsFrames, rawFrames;
    std::string config;
};

// Walks the file from header to header by the length each one carries, and builds the config from
// the first header alone. A frame cut off by the end of the file ends the walk and is left out.
RawAac SplitAdts(const std::vector<uint8_t>& f)
{
    RawAac out;
    for (size_t at = 0; at + 7 <= f.size();) {
        EXPECT_EQ(f[at], 0xFF);
        // The 13-bit length covers the header too and lies across three bytes: two bits, eight
        // bits, three bits. Bytes 0x80, 0x2E, 0x7F give 0 | 368 | 3 = 371.
        const size_t length = size_t(f[at + 3] & 3) << 11 | size_t(f[at + 4]) << 3 | f[at + 5] >> 5;
        // A set low bit means no checksum; otherwise two CRC bytes lengthen the header to 9.
        const size_t header = (f[at + 1] & 1) ? 7 : 9;
        // A length below the header size would wrap the subtraction for the raw frame, and a zero
        // length would keep the loop in place.
        if (length < header || at + length > f.size()) break;
        if (out.config.empty()) {
            const int profile = (f[at + 2] >> 6) + 1, rate = (f[at + 2] >> 2) & 15;
            const int channels = (f[at + 2] & 1) << 2 | f[at + 3] >> 6;
            // Packs five bits of object type, four of rate index and four of channels. Type 2,
            // index 4 (44100 Hz) and 2 channels give 0x12, 0x10.
            out.config = {char(profile << 3 | rate >> 1), char((rate & 1) << 7 | channels << 3)};
        }
        out.adtsFrames.push_back(Slice(f, at, length));
        out.rawFrames.push_back(Slice(f, at + header, length - header));
        at += length;
    }
    return out;
}

// Returns what the command writes to its standard output, or an empty string if the pipe can't be
// opened.
std::string Capture(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
}

TEST(Ac3Adapter, DecodesPacketsSplitAnywhereAsFfmpegDoes)
{
    const std::string dir = TempDir();
    // With an empty folder name the files below would land in the root directory.
    ASSERT_FALSE(dir.empty());
    Ffmpeg("-f lavfi -i sine=frequency=440:duration=1:sample_rate=48000 -ac 2 -c:a ac3 -b:a 192k '" + dir + "/a.ac3'");
    Ffmpeg("-i '" + dir + "/a.ac3' -f s16le '" + dir + "/a.raw'");
    const std::vector<uint8_t> file = ReadFile(dir + "/a.ac3");
    const std::vector<int16_t> reference = ReadPcm(dir + "/a.raw");
    ASSERT_GT(reference.size(), 48000u);

    // A frame at 192 kbit/s and 48000 Hz takes 768 bytes. So 333 spreads each frame over several
    // packets, 5000 holds six frames and part of a seventh, and 1 MiB takes the whole file at
    // once.
    for (size_t chunk : {333u, 5000u, 1u << 20}) {
        SCOPED_TRACE(chunk);
        Adapter a = MakeAdapter(kCodecIdAc3);
        EXPECT_TRUE(a->KeepsRemainder());
        const Decoded d = DecodeAll(*a, file, chunk, 192000 / 8.0, 1536);
        // Once the null packet has marked the end, running dry is the normal finish; an error
        // would show here instead.
        EXPECT_EQ(d.lastResult, kDecodeNeedInput);
        EXPECT_EQ(d.channels, 2);
        EXPECT_EQ(d.rate, 48000);
        // Differing lengths give INT32_MAX, so this checks the sample count as well.
        EXPECT_LE(MaxDifference(d.pcm, reference), 1) << d.pcm.size() << " against " << reference.size();
        ASSERT_EQ(d.starts.size(), reference.size() / 2 / 1536);
        // Frames start 32 ms apart wherever the packets were cut. With 333-byte packets the third
        // frame begins at byte 1536, inside the fifth packet, which is stamped 0.0555, yet its
        // block must say 0.064.
        for (size_t k = 0; k < d.starts.size(); ++k) EXPECT_NEAR(d.starts[k], k * 1536 / 48000.0, 1e-4) << k;
    }
}

TEST(AacAdapter, DecodesAdtsAndRawFramesAndAgainAfterASeek)
{
    const std::string dir = TempDir();
    Ffmpeg("-f lavfi -i sine=frequency=1000:duration=1:sample_rate=44100 -ac 2 -c:a aac -b:a 128k '" + dir +
           "/b.aac'");
    Ffmpeg("-i '" + dir + "/b.aac' -f s16le '" + dir + "/b.raw'");
    const RawAac aac = SplitAdts(ReadFile(dir + "/b.aac"));
    const std::vector<int16_t> reference = ReadPcm(dir + "/b.raw");
    ASSERT_GT(aac.rawFrames.size(), 40u);
    // Each frame must account for 1024 stereo samples in the reference, or the offsets used after
    // the seek would not line up.
    ASSERT_EQ(reference.size(), aac.rawFrames.size() * 1024 * 2);

    // ADTS without codec data, five frames to a packet: the decoder finds them itself.
    std::vector<std::string> fives;
    for (size_t k = 0; k < aac.adtsFrames.size(); k += 5) {
        std::string p;
        // The last packet takes what is left when the count is no multiple of five.
        for (size_t j = k; j < std::min(k + 5, aac.adtsFrames.size()); ++j) p += aac.adtsFrames[j];
        fives.push_back(p);
    }
    Adapter adts = MakeAdapter(kCodecIdAac);
    EXPECT_FALSE(adts->KeepsRemainder());
    Decoded d = DecodePackets(*adts, fives, 16000, 2048);
    EXPECT_EQ(d.channels, 2);
    EXPECT_EQ(d.rate, 44100);
    EXPECT_LE(MaxDifference(d.pcm, reference), 1);

    // Raw frames configured by the AudioSpecificConfig.
    Adapter raw = MakeAdapter(kCodecIdAac, aac.config);
    d = DecodePackets(*raw, aac.rawFrames, 16000, 2048);
    EXPECT_LE(MaxDifference(d.pcm, reference), 1);

    // A seek resets the decoder; the configuration is given again, so frames from the
    // middle decode: the first lacks its predecessor's overlap, the rest are exact.
    raw->Reset();
    const size_t from = 20;
    // The previous run ended with a null packet, so Reset must also clear the end of input;
    // otherwise the driver would feed nothing.
    d = DecodePackets(*raw, std::vector<std::string>(aac.rawFrames.begin() + from, aac.rawFrames.end()), 16000, 2048);
    ASSERT_EQ(d.pcm.size(), reference.size() - from * 2048);
    const std::vector<int16_t> tail(d.pcm.begin() + 2048, d.pcm.end());
    // Skips the same frame as tail does: with from at 20, the comparison starts at sample 21 *
    // 2048 = 43008.
    const std::vector<int16_t> expected(reference.begin() + (from + 1) * 2048, reference.end());
    EXPECT_LE(MaxDifference(tail, expected), 1);
}

// ALAC packets and configuration record taken out of an M4A file ffmpeg wrote.
struct AlacFile {
    std::vector<std::string> packets;
    std::string config;
};

AlacFile ExtractAlac(const std::string& path, const std::string& dir)
{
    AlacFile out;
    const std::vector<uint8_t> file = ReadFile(path);
    // The explicit length keeps the leading zero bytes, and the split literal stops the hex escape
    // from taking the 'a' as a further digit. 0x24 is the atom's own size, 36, so an "alac" with
    // another size before it doesn't match.
    const std::string atom("\0\0\0\x24" "alac", 8);
    const std::string bytes(file.begin(), file.end());
    const size_t at = bytes.find(atom);
    if (at == std::string::npos || at + 36 > bytes.size()) return out;
    // Size, type and version with flags take 4 bytes each, which leaves 24 of the 36 for the
    // record.
    out.config = bytes.substr(at + 12, 24);

    // The data muxer writes the packets back to back without boundaries, so the sizes ffprobe
    // lists are needed to cut them apart again.
    Ffmpeg("-i '" + path + "' -map 0:a -c copy -f data '" + dir + "/alac.data'");
    const std::vector<uint8_t> data = ReadFile(dir + "/alac.data");
    std::istringstream sizes(Capture("ffprobe -v error -select_streams a -show_entries packet=size -of csv=p=0 '" +
                                     path + "'"));
    size_t offset = 0;
    for (size_t n; sizes >> n && offset + n <= data.size(); offset += n) out.packets.push_back(Slice(data, offset, n));
    // Sizes that don't add up to the data would mean packets cut in the wrong places.
    EXPECT_EQ(offset, data.size());
    return out;
}

TEST(AlacAdapter, DecodesFfmpegFramesOfSixteenAndTwentyFourBits)
{
    const std::string dir = TempDir();
    struct Case {
        const char* sampleFormat;
        const char* rawFormat;
        int32_t bytes;
    } cases[] = {{"s16p", "s16le", 2}, {"s32p", "s32le", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sampleFormat);
        const std::string m4a = dir + "/c.m4a";
        Ffmpeg("-f lavfi -i sine=frequency=500:duration=0.5:sample_rate=44100 -ac 2 -c:a alac -sample_fmt " +
               std::string(c.sampleFormat) + " '" + m4a + "'");
        Ffmpeg("-i '" + m4a + "' -f " + c.rawFormat + " '" + dir + "/c.raw'");
        const AlacFile alac = ExtractAlac(m4a, dir);
        ASSERT_EQ(alac.config.size(), 24u);
        ASSERT_GT(alac.packets.size(), 2u);
        const std::vector<uint8_t> reference = ReadFile(dir + "/c.raw");

        Adapter a = MakeAdapter(kCodecIdAlac, alac.config);
        std::string decoded;
        int32_t frames = 0;
        for (size_t k = 0; k < alac.packets.size(); ++k) {
            // The start time is built from the frames delivered so far, and the block has to
            // return it unchanged.
            CXBuffer* p = Packet(alac.packets[k], double(frames) / 44100, -1.0);
            a->PutInput(p);
            p->Release();
            CAudioBuffer* block = MemMgr_GetAudioBuffer(2, 44100, 4096, true);
            ASSERT_EQ(a->DecodeAudio(*block), kDecodeDelivered) << k;
            EXPECT_EQ(block->GetSampleBits(), c.bytes == 2 ? 16 : 24);
            EXPECT_NEAR(block->GetStartTime(), double(frames) / 44100, 1e-9);
            frames += block->GetValidFrames();
            decoded.append(reinterpret_cast<const char*>(block->GetDataPtr()), size_t(block->GetValidBytes()));
            // One packet yields exactly one block. The same block is passed in again, so its
            // samples are copied out before this call.
            EXPECT_EQ(a->DecodeAudio(*block), kDecodeNeedInput);
            block->Release();
        }
        // ffmpeg's samples, cut to the stream's width (the top bytes of its 32-bit ones).
        std::string expected;
        const size_t step = c.bytes == 2 ? 2 : 4;
        // For 24 bits the step is 4 and bytes i+1 to i+3 are taken, dropping the lowest byte of
        // the little-endian sample; for 16 bits the whole sample is taken. ALAC is lossless, so
        // the match must be exact.
        for (size_t i = 0; i + step <= reference.size(); i += step)
            expected.append(reinterpret_cast<const char*>(reference.data() + i + step - size_t(c.bytes)), size_t(c.bytes));
        EXPECT_TRUE(decoded == expected) << decoded.size() << " bytes against " << expected.size();
    }
}

TEST(AlacAdapter, NeedsItsRecordAndABlockThatHoldsAFrame)
{
    Adapter a(CreateDecoderAdapter(kCodecIdAlac));
    EXPECT_EQ(a->Init(StreamInfo()), 0);
    // Ten bytes fall short of the 24-byte record, so Init must refuse it just as it refuses a
    // missing one.
    const std::string shortRecord(10, '\0');
    StreamInfo info;
    info.codecData = reinterpret_cast<const uint8_t*>(shortRecord.data());
    info.codecDataSize = int32_t(shortRecord.size());
    EXPECT_EQ(a->Init(info), 0);

    const std::string dir = TempDir();
    const std::string m4a = dir + "/d.m4a";
    // 0.2 seconds at the source's default 44100 Hz make 8820 frames, enough for the first packet
    // to be a full one of 4096.
    Ffmpeg("-f lavfi -i sine=duration=0.2 -ac 2 -c:a alac '" + m4a + "'");
    const AlacFile alac = ExtractAlac(m4a, dir);
    ASSERT_FALSE(alac.packets.empty());
    Adapter b = MakeAdapter(kCodecIdAlac, alac.config);
    CXBuffer* p = Packet(alac.packets[0], 0.0, -1.0);
    b->PutInput(p);
    p->Release();
    CAudioBuffer* small = MemMgr_GetAudioBuffer(2, 44100, 1000, true);
    EXPECT_EQ(b->DecodeAudio(*small), kDecodeError);
    EXPECT_TRUE(small->IsEmpty());
    small->Release();
    // The frame was kept: a block that holds it gets it.
    CAudioBuffer* big = MemMgr_GetAudioBuffer(2, 44100, 4096, true);
    EXPECT_EQ(b->DecodeAudio(*big), kDecodeDelivered);
    EXPECT_EQ(big->GetValidFrames(), 4096);
    big->Release();
}

}  // namespace

namespace {

// The four bytes of v, highest first, as the ALAC record stores its numbers: 4096 becomes 00 00 10
// 00.
std::string Big32(uint32_t v) { return {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)}; }

// Damaged input never faults an audio adapter: every id gets packets of noise, of
// sizes around its block and frame sizes, and answers with results, not crashes.
TEST(AudioAdapters, NoiseGivesResultsNotFaults)
{
    // A valid 24-byte record: 4096 frames per packet, 16 bits, 2 channels, 44100 Hz. Init has to
    // succeed so that the noise reaches the decoder itself.
    const std::string alacConfig = Big32(4096) + std::string{0, 16, 40, 10, 14, 2} + std::string{0, char(255)} +
                                   Big32(0) + Big32(0) + Big32(44100);
    const std::string aacConfig = {0x12, 0x10};
    // The fixed seed makes each run use the same noise, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int32_t id = 1; id <= 18; ++id) {
        SCOPED_TRACE(id);
        Adapter a(CreateDecoderAdapter(id));
        StreamInfo info;
        info.audio.Set(id == kCodecIdFloat64 ? 64 : 16, 2, 44100, 128000, 0.0);
        // The two ADPCM ids get blocks of 512 bytes, which the packet sizes 511 and 512 below just
        // miss and just fill.
        info.audio.SetBlockAlign(id == kCodecIdMsAdpcm || id == kCodecIdImaAdpcm ? 512 : 4);
        const std::string& config = id == kCodecIdAlac ? alacConfig : aacConfig;
        if (id == kCodecIdAac || id == kCodecIdAlac) {
            info.codecData = reinterpret_cast<const uint8_t*>(config.data());
            info.codecDataSize = int32_t(config.size());
        }
        ASSERT_NE(a->Init(info), 0);
        CAudioBuffer* block = MemMgr_GetAudioBuffer(2, 44100, 4096, true);
        // One adapter takes all the sizes in turn, so whatever a bad packet leaves behind meets
        // the next one.
        for (size_t size : {1u, 2u, 3u, 7u, 33u, 68u, 511u, 512u, 1500u, 4000u, 20000u}) {
            std::string noise(size, '\0');
            for (char& c : noise) c = char(rng());
            // 0x0B77 is the AC-3 sync word, which pure noise would rarely start with.
            if (size > 4 && id == kCodecIdAc3) noise[0] = 0x0B, noise[1] = 0x77;  // a header to trip over
            CXBuffer* p = Packet(noise, 0.5, -1.0);
            a->PutInput(p);
            p->Release();
            // The limit ends the test even if an adapter keeps delivering from one packet.
            for (int k = 0; k < 50; ++k) {
                const int r = a->DecodeAudio(*block);
                ASSERT_TRUE(r == kDecodeError || r == kDecodeNeedInput || r == kDecodeDelivered);
                if (r != kDecodeDelivered) break;
                ASSERT_LE(block->GetValidFrames(), block->GetCapacity());
            }
        }
        a->Reset();
        block->Release();
    }
}

}  // namespace
