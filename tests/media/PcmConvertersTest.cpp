/*
 * Feeds hand-written packets of PCM, float, mu-law and A-law audio to decoder adapters made by id
 * and checks the samples, layout, width and times that come out. DecodeOne carries the whole path:
 * it creates an adapter, initialises and resets it, puts in one packet, decodes into a new block
 * and copies the outcome into a Result before the block is released. The first test runs a table
 * of codings through it, and the second covers packets too short, too long or with unusable
 * parameters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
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

// Built from a range rather than a C string, so zero bytes inside the packet are kept.
std::string Bytes(std::initializer_list<uint8_t> b) { return std::string(b.begin(), b.end()); }

// Copies the values in the host's own byte order, so Values<uint16_t>({1}) is the bytes 01 00 on a
// little-endian machine, and the little-endian cases count on such a host.
template <class T>
std::string Values(std::initializer_list<T> v)
{
    std::string s(v.size() * sizeof(T), '\0');
    std::memcpy(s.data(), v.begin(), s.size());
    return s;
}

struct Result {
    int code = 0;
    int32_t frames = 0, channels = 0, layout = 0, bits = 0;
    double start = 0, end = 0;
    std::string data;  // the valid bytes
};

// One packet through a new adapter of the id, into a block of capacity frames.
Result DecodeOne(int32_t id, int32_t channels, int32_t bits, const std::string& packet, const std::string* codecData,
                 int32_t capacity = 1000, double start = 1.0)
{
    Adapter a(CreateDecoderAdapter(id));
    EXPECT_NE(a, nullptr) << id;
    // A gtest ASSERT needs a void function, so the check above only records the failure and this
    // return keeps the null adapter from being used.
    if (!a) return {};
    StreamInfo info;
    info.audio.Set(bits, channels, 44100, 0, 0.0);
    // The stream info only points into the caller's string, which therefore has to outlive the use
    // of it. Without codec data the fields keep their defaults.
    if (codecData) {
        info.codecData = reinterpret_cast<const uint8_t*>(codecData->data());
        info.codecDataSize = int32_t(codecData->size());
    }
    EXPECT_EQ(a->Init(info), 1);
    a->Reset();
    CXBuffer* p = Packet(packet, start, -1.0);
    a->PutInput(p);
    // The packet is decoded after this release, so the adapter has to keep its own hold on it from
    // PutInput.
    p->Release();
    // The block is made for two channels whatever the case asks for. Decoding has to set the real
    // channel count, which is why the mono cases check it.
    CAudioBuffer* block = MemMgr_GetAudioBuffer(2, 44100, capacity, true);
    Result r;
    r.code = a->DecodeAudio(*block);
    r.frames = block->GetValidFrames();
    r.channels = block->GetChannels();
    r.layout = block->GetLayout();
    r.bits = block->GetSampleBits();
    r.start = block->GetStartTime();
    r.end = block->GetEndTime();
    r.data.assign(reinterpret_cast<const char*>(block->GetDataPtr()), size_t(block->GetValidBytes()));
    block->Release();
    return r;
}

TEST(PcmConverters, ConvertEveryCodingAsItsTableSays)
{
    // As codec data, zero selects little-endian floats, while one or no data selects big-endian.
    const std::string zero = Values<uint16_t>({0}), one = Values<uint16_t>({1});
    struct Case {
        const char* name;
        int32_t id, channels, bits;
        std::string packet;
        const std::string* codecData;
        std::string expected;
        int32_t layout, width;
    } cases[] = {
        {"16-bit big-endian", kCodecIdPcm16Swapped, 2, 16, Bytes({0x12, 0x34, 0x56, 0x78}), nullptr,
         Values<int16_t>({0x1234, 0x5678}), kLayoutInterleaved16, 16},
        {"16-bit little-endian", kCodecIdPcm16, 2, 16, Bytes({0x12, 0x34, 0x56, 0x78}), nullptr,
         Values<int16_t>({0x3412, 0x7856}), kLayoutInterleaved16, 16},
        {"LPCM 16", kCodecIdLpcm, 1, 16, Bytes({0x12, 0x34}), nullptr, Values<int16_t>({0x1234}), kLayoutInterleaved16, 16},
        {"LPCM 24", kCodecIdLpcm, 1, 24, Bytes({1, 2, 3}), nullptr, Bytes({3, 2, 1}), kLayoutRawPcm, 24},
        // Full scale ±1.0: ×32768, halves away from zero, saturated.
        {"float 32 little-endian", kCodecIdFloat32, 1, 32, Values<float>({0.25f, 0.5f, 1.0f, -1.0f, 2.0f, 0.5f / 32768}),
         &zero, Values<int16_t>({8192, 16384, 32767, -32768, 32767, 1}), kLayoutInterleaved16, 16},
        {"float 32 big-endian by default", kCodecIdFloat32, 1, 32, Bytes({0x3E, 0x80, 0, 0, 0xBF, 0x80, 0, 0}), nullptr,
         Values<int16_t>({8192, -32768}), kLayoutInterleaved16, 16},
        {"float 64 little-endian", kCodecIdFloat64, 1, 64, Values<double>({0.25, 0.5, 1.0, -1.0, -1.5 / 32768}), &zero,
         Values<int16_t>({8192, 16384, 32767, -32768, -2}), kLayoutInterleaved16, 16},
        {"float 64 big-endian", kCodecIdFloat64, 1, 64, Bytes({0x3F, 0xD0, 0, 0, 0, 0, 0, 0}), &one,
         Values<int16_t>({8192}), kLayoutInterleaved16, 16},
        {"mu-law", kCodecIdULaw, 1, 8, Bytes({0x00, 0xFF, 0x80}), nullptr, Values<int16_t>({-32124, 0, 32124}),
         kLayoutInterleaved16, 16},
        {"A-law", kCodecIdALaw, 1, 8, Bytes({0x00, 0xD5, 0x55}), nullptr, Values<int16_t>({-5504, 8, -8}),
         kLayoutInterleaved16, 16},
        // The byte order of 24-bit samples follows the codec-data word: zero reverses.
        {"24-bit, zero word", kCodecIdPcm24, 1, 24, Bytes({1, 2, 3, 4, 5, 6}), &zero, Bytes({3, 2, 1, 6, 5, 4}),
         kLayoutRawPcm, 24},
        {"24-bit, non-zero word", kCodecIdPcm24, 1, 24, Bytes({1, 2, 3}), &one, Bytes({1, 2, 3}), kLayoutRawPcm, 24},
        {"24-bit, no codec data", kCodecIdPcm24, 1, 24, Bytes({1, 2, 3}), nullptr, Bytes({1, 2, 3}), kLayoutRawPcm, 24},
        {"32-bit, zero word", kCodecIdPcm32, 1, 32, Bytes({1, 2, 3, 4}), &zero, Bytes({4, 3, 2, 1}), kLayoutRawPcm, 32},
        {"8-bit offset binary", kCodecIdPcm8, 2, 8, Bytes({0x80, 0xFF, 0x00, 0x7F}), nullptr,
         Bytes({0x80, 0xFF, 0x00, 0x7F}), kLayoutRawPcm, 8},
        {"plain PCM 24", kCodecIdPcm, 2, 24, Bytes({1, 2, 3, 4, 5, 6, 7}), nullptr, Bytes({1, 2, 3, 4, 5, 6}),
         kLayoutRawPcm, 24},
    };
    // Some values to trace: 2.0 scales to 65536 and saturates at 32767, and -1.5 / 32768 scales to
    // -1.5 and rounds to -2. In the last case a stereo 24-bit frame takes 6 bytes, so the seventh
    // byte is dropped.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = DecodeOne(c.id, c.channels, c.bits, c.packet, c.codecData);
        EXPECT_EQ(r.code, kDecodeDelivered);
        EXPECT_EQ(r.layout, c.layout);
        EXPECT_EQ(r.bits, c.width);
        EXPECT_EQ(r.channels, c.channels);
        EXPECT_EQ(r.data, c.expected);
        EXPECT_EQ(r.start, 1.0);
        // The end follows from the frames delivered, not from the -1.0 given with the packet.
        EXPECT_DOUBLE_EQ(r.end, 1.0 + r.frames / 44100.0);
    }
}

TEST(PcmConverters, ShortPacketsWaitAndLongOnesStopAtTheBlock)
{
    // Less than the least input: more is needed, nothing is decoded.
    EXPECT_EQ(DecodeOne(kCodecIdALaw, 1, 8, Bytes({1, 2}), nullptr).code, kDecodeNeedInput);
    // A double takes 8 bytes, so 7 is one short. The two A-law bytes above also wait, though the
    // table's three-byte A-law packet is delivered.
    EXPECT_EQ(DecodeOne(kCodecIdFloat64, 1, 64, std::string(7, '\0'), nullptr).code, kDecodeNeedInput);

    // A packet larger than the block: the block's capacity, the rest dropped.
    const Result r = DecodeOne(kCodecIdPcm16, 2, 16, std::string(4 * 300, '\x01'), nullptr, 100);
    // The packet holds 1200 bytes, which is 300 stereo frames, against room for 100.
    EXPECT_EQ(r.code, kDecodeDelivered);
    EXPECT_EQ(r.frames, 100);

    // Unusable widths and channel counts give an empty block rather than a fault.
    for (int32_t bits : {0, 40}) EXPECT_EQ(DecodeOne(kCodecIdPcm, 2, bits, "abcd", nullptr).frames, 0) << bits;
    EXPECT_EQ(DecodeOne(kCodecIdPcm, 0, 16, "abcd", nullptr).frames, 0);

    // More channels than the block was made for fit by fewer frames each.
    const Result wide = DecodeOne(kCodecIdPcm16, 6, 16, std::string(2 * 6 * 1000, '\0'), nullptr, 1000);
    // The packet has 1000 frames of 12 bytes each. How many fit depends on the bytes the block
    // really has, so only the bounds are checked.
    EXPECT_EQ(wide.channels, 6);
    EXPECT_GT(wide.frames, 0);
    EXPECT_LE(wide.frames, 1000);
}

}  // namespace
