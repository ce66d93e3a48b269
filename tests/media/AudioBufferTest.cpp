/*
 * Checks the audio block of the memory pool: its storage and window of valid frames, the ways
 * samples get in, the conversions between layouts, and the operations that mix, copy, reverse,
 * scale or silence them. Block takes a buffer from the pool and gives it back at scope end; Fill
 * writes known values in the current layout, and Sample reads them back by frame and channel. Both
 * address frames from the start of the storage, not of the window, so tests can also see what
 * happened outside it. Where a layout other than the initial planar float is wanted, it is set
 * while the block is still empty, before samples go in.
 */
#include <gtest/gtest.h>

#include <climits>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "media/AudioBuffer.h"
#include "media/MemMgr.h"

using namespace velmor;

namespace {

// A block of the pool, released at the end of the test.
struct Block {
    // Holds the one reference the constructor got and the destructor releases, so a Block must not
    // be copied.
    CAudioBuffer* b;
    // Frames come before the rate here, but after it in the pool's call.
    Block(int32_t channels, int32_t frames, int32_t rate = 44100) : b(MemMgr_GetAudioBuffer(channels, rate, frames, true)) {}
    ~Block() { b->Release(); }
    CAudioBuffer* operator->() const { return b; }
    CAudioBuffer& operator*() const { return *b; }
};

// Sample of frame f, channel c, whatever the layout.
float Sample(const CAudioBuffer& b, int32_t f, int32_t c)
{
    // An interleaved frame holds n neighbouring samples, so with 2 channels frame 3, channel 1 is
    // at index 3 × 2 + 1 = 7. A float represents each 16-bit value exactly, so one return type
    // serves both kinds. The default branch reads floats, so raw blocks don't belong here.
    int32_t n = b.GetChannels();
    switch (b.GetLayout()) {
    case kLayoutPlanar16: return b.GetPlane16(c)[f];
    case kLayoutInterleaved16: return reinterpret_cast<const int16_t*>(b.GetStorage())[f * n + c];
    case kLayoutPlanarFloat: return b.GetPlaneFloat(c)[f];
    default: return reinterpret_cast<const float*>(b.GetStorage())[f * n + c];
    }
}

// Fills frames [0, values) of every channel c with values[f] (+ c for 16-bit layouts,
// + c / 64 for float ones) in the block's current layout, then sets the window.
void Fill(CAudioBuffer& b, const std::vector<float>& values, int32_t start, int32_t count)
{
    // The values must fit the capacity, as nothing here checks it. The channel offset tells
    // channels apart, and 1/64 is exact in a float.
    int32_t n = b.GetChannels();
    for (int32_t f = 0; f < int32_t(values.size()); ++f)
        for (int32_t c = 0; c < n; ++c) {
            switch (b.GetLayout()) {
            case kLayoutPlanar16: b.GetPlane16(c)[f] = int16_t(values[f] + c); break;
            case kLayoutInterleaved16: reinterpret_cast<int16_t*>(b.GetStorage())[f * n + c] = int16_t(values[f] + c); break;
            case kLayoutPlanarFloat: b.GetPlaneFloat(c)[f] = values[f] + c / 64.0f; break;
            default: reinterpret_cast<float*>(b.GetStorage())[f * n + c] = values[f] + c / 64.0f; break;
            }
        }
    // Set last and independent of how many values were written, so frames before and after the
    // window hold known data too.
    b.SetRange(start, count);
}

TEST(AudioBuffer, PlanesLieOn32ByteBoundariesFromTheStorageStart)
{
    // 1001 floats take 4004 bytes, rounded up to 4032 for a multiple of 32; another 1024 bytes
    // make 5056. Below, 10 floats take 40 bytes, rounded up to 64 per plane.
    Block mono(1, 1001);
    EXPECT_EQ(mono->GetStorageSize(), 5056);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(mono->GetPlaneFloat(0)), mono->GetStorage());

    Block three(3, 10);
    EXPECT_EQ(three->GetStorageSize(), 3 * 64 + 1024);
    for (int32_t c = 0; c < 3; ++c) {
        auto* plane = reinterpret_cast<uint8_t*>(three->GetPlaneFloat(c));
        EXPECT_EQ(plane, three->GetStorage() + 64 * c);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(plane) % 32, 0u);
    }
    // Channel 3 of three is one past the last and yields null.
    EXPECT_EQ(three->GetPlaneFloat(3), nullptr);
    EXPECT_EQ(three->GetLayout(), kLayoutPlanarFloat);
    EXPECT_TRUE(three->IsEmpty());
}

// Each case starts from 4 valid frames at frame 2 of 8. A start beyond the end lands on the last
// frame, 7. Extending by 5 stops at 8 - 2 = 6 valid frames, and consuming 10 takes just the 4
// there are, leaving the start at 6. A negative consume changes nothing.
TEST(AudioBuffer, WindowOperationsClampToTheCapacity)
{
    Block b(1, 8);
    struct Case {
        const char* op;
        int32_t a, n, start, valid;
    } cases[] = {
        {"range", -5, 10, 0, 8}, {"range", 20, 1, 7, 1},  {"range", 3, 100, 3, 5}, {"start", 9, 0, 7, 0},
        {"extend", 5, 0, 2, 6},  {"extend", -9, 0, 2, 0}, {"consume", 2, 0, 4, 2}, {"consume", 10, 0, 6, 0},
        {"consume", -1, 0, 2, 4},
    };
    for (const Case& c : cases) {
        // Restores the window, so that no case depends on the one before.
        b->SetRange(2, 4);
        std::string op = c.op;
        if (op == "range") b->SetRange(c.a, c.n);
        else if (op == "start") b->SetStart(c.a);
        else if (op == "extend") b->Extend(c.a);
        else b->Consume(c.a);
        EXPECT_EQ(b->GetStartFrame(), c.start) << op << " " << c.a;
        EXPECT_EQ(b->GetValidFrames(), c.valid) << op << " " << c.a;
    }
}

TEST(AudioBuffer, AppendPcm16TakesTheLow16BitsInEveryLayout)
{
    // 0x12345 does not fit 16 bits and must come out as 0x2345, which is 9029. The fourth sample
    // finds no room in a block of 3 frames.
    const int32_t samples[] = {-32768, 16384, 0x12345, -1};
    const int32_t* arrays[] = {samples};
    const float expected16[] = {-32768, 16384, 0x2345, -1};
    for (int32_t layout : {kLayoutPlanar16, kLayoutInterleaved16, kLayoutPlanarFloat, kLayoutInterleavedFloat}) {
        Block b(2, 3);
        b->ConvertLayout(layout);  // empty: only the layout changes
        b->SetStart(0);
        ASSERT_EQ(b->AppendPcm16(arrays, 1, 4), 1);
        EXPECT_EQ(b->GetValidFrames(), 3) << "appended beyond the capacity";
        // Float layouts have full scale at 1.0. Dividing by 32768, a power of two, loses nothing,
        // so the comparison can be exact.
        float scale = layout >= kLayoutPlanarFloat ? 1.0f / 32768.0f : 1.0f;
        for (int32_t f = 0; f < 3; ++f)
            for (int32_t c = 0; c < 2; ++c) EXPECT_EQ(Sample(*b, f, c), expected16[f] * scale) << "layout " << layout;
    }

    // A channel beyond the arrays repeats the last one.
    const int32_t left[] = {100, 200};
    // The third channel has no array of its own and gets this one, hence -200 in its second frame.
    const int32_t right[] = {-100, -200};
    const int32_t* two[] = {left, right};
    Block b(3, 4);
    ASSERT_EQ(b->AppendPcm16(two, 2, 2), 1);
    EXPECT_EQ(b->GetPlaneFloat(2)[1], -200.0f / 32768.0f);
    // With no arrays there is no last one to repeat, so the call is refused; so is a block in a
    // raw layout.
    EXPECT_EQ(b->AppendPcm16(two, 0, 2), 0);
    b->SetRawLayout(24);
    EXPECT_EQ(b->AppendPcm16(two, 2, 1), 0);
}

// 8-bit input is unsigned around 0x80: the byte less 128 fills both halves of the word, so 0xFF
// gives 0x7F7F = 32639 and 0x00 gives 0x8080 = -32640. Wider input is little-endian and keeps its
// top two bytes, cut and not rounded: 11 22 33 becomes 0x3322.
TEST(AudioBuffer, SetFromPcmBytesMakesInterleaved16BitSamples)
{
    struct Case {
        int32_t bits;
        std::vector<uint8_t> bytes;
        std::vector<int16_t> samples;
    } cases[] = {
        {8, {0x00, 0x80, 0xFF}, {-32640, 0, 32639}},
        {16, {0x34, 0x12, 0x00, 0x80}, {0x1234, -32768}},
        {24, {0x11, 0x22, 0x33, 0xFF, 0xFF, 0xFF}, {0x3322, -1}},
        {32, {0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0x80}, {0x4433, -32768}},
    };
    for (const Case& c : cases) {
        Block b(1, 16);
        ASSERT_EQ(b->SetFromPcmBytes(c.bits, 1, c.bytes.data(), int32_t(c.bytes.size())), 1);
        EXPECT_EQ(b->GetLayout(), kLayoutInterleaved16);
        EXPECT_EQ(b->GetSampleBits(), 16);
        ASSERT_EQ(b->GetValidFrames(), int32_t(c.samples.size())) << c.bits;
        for (size_t i = 0; i < c.samples.size(); ++i) EXPECT_EQ(Sample(*b, int32_t(i), 0), c.samples[i]) << c.bits;
    }

    // A single source channel goes to both channels of the block.
    const int16_t mono[] = {10, 20};
    Block stereo(2, 4);
    stereo->SetFromPcmBytes(16, 1, reinterpret_cast<const uint8_t*>(mono), 4);
    EXPECT_EQ(Sample(*stereo, 1, 0), 20.0f);
    EXPECT_EQ(Sample(*stereo, 1, 1), 20.0f);

    // Source channels start over when the block has more of them: the third gets the first's 3.
    // AppendPcm16 differs, as it repeats the last array.
    const int16_t pairs[] = {1, 2, 3, 4};
    Block three(3, 4);
    three->SetFromPcmBytes(16, 2, reinterpret_cast<const uint8_t*>(pairs), 8);
    EXPECT_EQ(Sample(*three, 1, 0), 3.0f);
    EXPECT_EQ(Sample(*three, 1, 1), 4.0f);
    EXPECT_EQ(Sample(*three, 1, 2), 3.0f);

    // Surplus source channels are dropped, but still count in the step between frames: frame 1
    // starts at 4, not at 3.
    const int16_t triples[] = {1, 2, 3, 4, 5, 6};
    Block narrow(2, 4);
    narrow->SetFromPcmBytes(16, 3, reinterpret_cast<const uint8_t*>(triples), 12);
    EXPECT_EQ(Sample(*narrow, 1, 0), 4.0f);
    EXPECT_EQ(Sample(*narrow, 1, 1), 5.0f);

    // More frames than the block holds: it grows.
    std::vector<uint8_t> many(4000, 0x80);
    // 4000 samples of 16 bits need 8000 bytes, far above the 64 + 1024 this block starts with.
    Block small(1, 16);
    ASSERT_EQ(small->SetFromPcmBytes(8, 1, many.data(), 4000), 1);
    EXPECT_EQ(small->GetValidFrames(), 4000);
    EXPECT_EQ(small->SetFromPcmBytes(40, 1, many.data(), 10), 0);
}

TEST(AudioBuffer, LayoutConversionsWorkAtFullScale)
{
    // 16-bit values and their float equivalents at full scale 32768.
    const std::vector<float> pcm = {-32768, -16384, 0, 1, 16384, 32766};
    // Same signal as the list above, in float. The 16-bit list ends at 32766 so that adding 1 for
    // the second channel still fits 16 bits.
    const std::vector<float> real = {-1.0f, -0.5f, 0.0f, 1.0f / 32768, 0.5f, 32767.0f / 32768};
    struct Case {
        int32_t from, to;
    } cases[] = {{3, 2}, {4, 3}, {4, 2}, {1, 3}, {1, 2}, {2, 3}};
    for (const Case& c : cases) {
        Block b(2, 8);
        // Done while the block is empty, when any of these layouts can be chosen; Fill then writes
        // in that layout.
        b->ConvertLayout(c.from);
        bool fromInt = c.from <= 2;
        Fill(*b, fromInt ? pcm : real, 1, 5);
        ASSERT_EQ(b->ConvertLayout(c.to), 1) << c.from << " -> " << c.to;
        EXPECT_EQ(b->GetLayout(), c.to);
        EXPECT_EQ(b->GetSampleBits(), c.to == 2 ? 16 : 32);
        EXPECT_EQ(b->GetStartFrame(), 1);
        EXPECT_EQ(b->GetValidFrames(), 5);
        bool toInt = c.to <= 2;
        // Starts at frame 0 although the window starts at 1: conversion must cover the storage
        // from its beginning up to the window's end.
        for (int32_t f = 0; f < 6; ++f)
            for (int32_t ch = 0; ch < 2; ++ch) {
                float in = fromInt ? pcm[f] + ch : real[f] + ch / 64.0f;
                // Only an upper limit is needed: the second channel's last value, 32767/32768 +
                // 1/64, scales to 33279 and is cut to 32767, while no input here lies below -1.0.
                float want = fromInt == toInt ? in : toInt ? std::fmin(std::round(in * 32768.0f), 32767.0f) : in / 32768.0f;
                EXPECT_EQ(Sample(*b, f, ch), want) << c.from << " -> " << c.to << " frame " << f << " channel " << ch;
            }
    }

    // Beyond full scale saturates; halves round away from zero.
    Block b(1, 4);
    // Scaled by 32768 these are 49152, -49152, 0.5 and -0.5, giving 32767, -32768, 1 and -1.
    const float loud[] = {1.5f, -1.5f, 0.5f / 32768, -0.5f / 32768};
    const float* arrays[] = {loud};
    b->AppendFloat(arrays, 1, 4);
    ASSERT_EQ(b->ConvertLayout(kLayoutInterleaved16), 1);
    EXPECT_EQ(Sample(*b, 0, 0), 32767.0f);
    EXPECT_EQ(Sample(*b, 1, 0), -32768.0f);
    EXPECT_EQ(Sample(*b, 2, 0), 1.0f);
    EXPECT_EQ(Sample(*b, 3, 0), -1.0f);
}

// A float has 24 significant bits and the scale is a power of two, so the way there and back must
// be free of loss. 32768 stereo frames hold the 65536 values once each.
TEST(AudioBuffer, EverySixteenBitValueSurvivesARoundTripThroughFloat)
{
    std::vector<int16_t> all(65536);
    for (int i = 0; i < 65536; ++i) all[i] = int16_t(i - 32768);
    Block b(2, 32768);
    ASSERT_EQ(b->SetFromPcmBytes(16, 2, reinterpret_cast<const uint8_t*>(all.data()), 65536 * 2), 1);
    ASSERT_EQ(b->ConvertLayout(kLayoutPlanarFloat), 1);
    EXPECT_EQ(b->GetPlaneFloat(0)[0], -1.0f);
    ASSERT_EQ(b->ConvertLayout(kLayoutInterleaved16), 1);
    const auto* back = reinterpret_cast<const int16_t*>(b->GetDataPtr());
    EXPECT_EQ(std::vector<int16_t>(back, back + 65536), all);
}

// sox, an outside converter, agrees on the scale of both directions (away from exact
// halves, where converters may round differently).
TEST(AudioBuffer, ConversionsAgreeWithSox)
{
    const char* home = std::getenv("VELMOR_HOME");
    ASSERT_NE(home, nullptr);
    std::string dir = home;
    const int32_t frames = 20000;
    std::mt19937 rng(7);
    // Reaches past full scale on purpose: about a sixth of the samples must saturate in both
    // converters.
    std::uniform_real_distribution<float> level(-1.2f, 1.2f);
    std::vector<float> floats(frames * 2);
    for (float& v : floats) v = level(rng);
    std::vector<int16_t> shorts(frames * 2);
    for (size_t i = 0; i < shorts.size(); ++i) shorts[i] = int16_t(rng());
    {
        // Each stream is a temporary that closes at the end of its statement, so the files are
        // complete before sox opens them. A stereo frame takes 8 bytes as floats and 4 as 16-bit
        // samples.
        std::ofstream(dir + "/f.raw", std::ios::binary).write(reinterpret_cast<const char*>(floats.data()), frames * 8);
        std::ofstream(dir + "/s.raw", std::ios::binary).write(reinterpret_cast<const char*>(shorts.data()), frames * 4);
    }
    // The -D switch turns off dither, whose random noise would spoil an exact comparison.
    std::string common = "sox -D -V1 -r 44100 -c 2 -t raw ";
    ASSERT_EQ(std::system((common + "-e floating-point -b 32 '" + dir + "/f.raw' -t raw -e signed-integer -b 16 '" + dir +
                           "/fs.raw'").c_str()), 0);
    ASSERT_EQ(std::system((common + "-e signed-integer -b 16 '" + dir + "/s.raw' -t raw -e floating-point -b 32 '" + dir +
                           "/sf.raw'").c_str()), 0);
    auto read = [&](const std::string& name, size_t bytes) {
        std::vector<char> data(bytes);
        std::ifstream(dir + "/" + name, std::ios::binary).read(data.data(), std::streamsize(bytes));
        return data;
    };
    std::vector<char> soxShorts = read("fs.raw", frames * 4);
    std::vector<char> soxFloats = read("sf.raw", frames * 8);

    Block b(2, frames);
    b->ConvertLayout(kLayoutInterleavedFloat);
    std::copy(floats.begin(), floats.end(), reinterpret_cast<float*>(b->GetStorage()));
    // The copy went straight into the storage, so the block learns of its frames only here;
    // conversion relies on the window.
    b->SetRange(0, frames);
    ASSERT_EQ(b->ConvertLayout(kLayoutInterleaved16), 1);
    const auto* ours = reinterpret_cast<const int16_t*>(b->GetDataPtr());
    const auto* theirs = reinterpret_cast<const int16_t*>(soxShorts.data());
    int compared = 0;
    for (int32_t i = 0; i < frames * 2; ++i) {
        float scaled = std::fabs(floats[i] * 32768.0f);
        // Skips exact halves, the one place where the two may rightly differ.
        if (scaled - std::floor(scaled) == 0.5f) continue;
        ++compared;
        ASSERT_EQ(ours[i], theirs[i]) << "sample " << i << " = " << floats[i];
    }
    // Makes sure the skipping left more than half of the 40000 samples compared.
    EXPECT_GT(compared, frames);

    Block s(2, frames);
    ASSERT_EQ(s->SetFromPcmBytes(16, 2, reinterpret_cast<const uint8_t*>(shorts.data()), frames * 4), 1);
    ASSERT_EQ(s->ConvertLayout(kLayoutPlanarFloat), 1);
    const auto* soxF = reinterpret_cast<const float*>(soxFloats.data());
    for (int32_t f = 0; f < frames; ++f)
        for (int32_t c = 0; c < 2; ++c) ASSERT_EQ(s->GetPlaneFloat(c)[f], soxF[f * 2 + c]) << "frame " << f;
}

// A block with frames refuses to go from planar to interleaved float and must keep its layout and
// samples. An empty one has nothing to rearrange, so the same change succeeds.
TEST(AudioBuffer, UnsupportedConversionsLeaveTheBlockAlone)
{
    Block b(2, 4);
    const float v[] = {0.25f, 0.5f};
    const float* arrays[] = {v};
    b->AppendFloat(arrays, 1, 2);
    EXPECT_EQ(b->ConvertLayout(kLayoutInterleavedFloat), 0);
    EXPECT_EQ(b->GetLayout(), kLayoutPlanarFloat);
    EXPECT_EQ(b->GetPlaneFloat(1)[1], 0.5f);
    EXPECT_EQ(b->ConvertLayout(5), 0);

    Block empty(2, 4);
    EXPECT_EQ(empty->ConvertLayout(kLayoutInterleavedFloat), 1);
    EXPECT_EQ(empty->GetLayout(), kLayoutInterleavedFloat);
    EXPECT_EQ(empty->ConvertLayout(kLayoutInterleaved16), 1);
    EXPECT_EQ(empty->GetSampleBits(), 16);
}

TEST(AudioBuffer, ReverseTouchesOnlyTheWindow)
{
    for (int32_t layout : {kLayoutPlanar16, kLayoutInterleaved16, kLayoutPlanarFloat, kLayoutInterleavedFloat}) {
        Block b(2, 5);
        b->ConvertLayout(layout);
        Fill(*b, {10, 1, 2, 3, 20}, 1, 3);  // window A B C between two outside frames
        ASSERT_EQ(b->Reverse(), 1);
        std::vector<float> left;
        for (int32_t f = 0; f < 5; ++f) left.push_back(Sample(*b, f, 0));
        EXPECT_EQ(left, (std::vector<float>{10, 3, 2, 1, 20})) << "layout " << layout;
        // The second channel was filled with this offset, so its frame 1 must hold the former last
        // value, 3, plus the offset.
        float offset = layout <= 2 ? 1.0f : 1.0f / 64;
        EXPECT_EQ(Sample(*b, 1, 1), 3 + offset);
    }
    Block raw(1, 4);
    raw->SetRawLayout(24);
    EXPECT_EQ(raw->Reverse(), 0);
}

TEST(AudioBuffer, MixAddAddsAfterTheWindowWithoutMovingIt)
{
    Block dst(2, 8), src(2, 8);
    Fill(*dst, {0.1f, 0.1f, 0.2f, 0.3f, 0.4f}, 0, 2);
    Fill(*src, {9.0f, 0.5f, 0.25f, 0.75f}, 1, 3);
    ASSERT_EQ(dst->MixAdd(*src), 1);
    EXPECT_EQ(dst->GetValidFrames(), 2);
    EXPECT_EQ(src->GetValidFrames(), 3);
    EXPECT_FLOAT_EQ(Sample(*dst, 2, 0), 0.7f);
    EXPECT_FLOAT_EQ(Sample(*dst, 4, 0), 1.15f);
    EXPECT_FLOAT_EQ(Sample(*dst, 4, 1), 1.15f + 2.0f / 64);
    EXPECT_FLOAT_EQ(Sample(*dst, 1, 0), 0.1f);

    // Refused although the source's 3 valid frames are fewer than the 4 this block can hold; a
    // different channel count is refused too.
    Block small(2, 4);
    EXPECT_EQ(small->MixAdd(*src), 0);
    Block mono(1, 8);
    EXPECT_EQ(mono->MixAdd(*src), 0);

    Block a(1, 4), b(1, 4);
    a->ConvertLayout(kLayoutInterleaved16);
    b->ConvertLayout(kLayoutInterleaved16);
    // One valid frame, so the sums fall on frames 1 and 2: 50000 and -50000, which saturate in 16
    // bits instead of wrapping.
    Fill(*a, {0, 30000, -30000}, 0, 1);
    Fill(*b, {20000, -20000}, 0, 2);
    ASSERT_EQ(a->MixAdd(*b), 1);
    EXPECT_EQ(Sample(*a, 1, 0), 32767.0f);
    EXPECT_EQ(Sample(*a, 2, 0), -32768.0f);
}

TEST(AudioBuffer, CopyMovesFramesBetweenWindows)
{
    Block from(1, 6), to(1, 4);
    // The window holds 2 to 6. The target has room for three, 2, 3 and 4, and the source window
    // moves past them, leaving 5 and 6.
    Fill(*from, {1, 2, 3, 4, 5, 6}, 1, 5);
    Fill(*to, {7}, 0, 1);
    ASSERT_EQ(from->CopyTo(*to, INT32_MAX), 1);  // 3 fit
    EXPECT_EQ(from->GetStartFrame(), 4);
    EXPECT_EQ(from->GetValidFrames(), 2);
    EXPECT_EQ(to->GetValidFrames(), 4);
    EXPECT_EQ(Sample(*to, 3, 0), 4.0f);

    Block range(1, 8);
    // Takes absolute frames, even those outside the window, and leaves the source window where it
    // was.
    ASSERT_EQ(from->CopyRangeTo(-10, *range, 100), 1);  // from frame 0 up to the capacity
    EXPECT_EQ(range->GetValidFrames(), 6);
    EXPECT_EQ(Sample(*range, 5, 0), 6.0f);
    EXPECT_EQ(from->GetStartFrame(), 4);
    EXPECT_EQ(from->GetValidFrames(), 2);

    Block stereo(2, 8);
    EXPECT_EQ(from->CopyTo(*stereo, 1), 0);
}

// The factors multiply: pan 50 and balance 75 each halve the left side, giving 0.25. Pan lowers
// the side it moves away from and stops at 100, so 150 acts like 100. From a sample of 0.5 the
// limit of 1.0 allows at most a factor of 2, which is what volume 300 lists.
TEST(AudioBuffer, GainPanAndBalance)
{
    struct Case {
        float volume, pan, second, balance, third;
        float left, right;  // factors on a 0.5 sample, after clipping
    } cases[] = {
        {100, 0, 100, 50, 100, 1, 1},       {50, 0, 100, 50, 100, 0.5f, 0.5f}, {100, 100, 100, 50, 100, 0, 1},
        {100, -100, 100, 50, 100, 1, 0},    {100, -50, 100, 50, 100, 1, 0.5f}, {100, 0, 100, 75, 100, 0.5f, 1},
        {100, 0, 100, 25, 100, 1, 0.5f},    {100, 0, 50, 50, 50, 0.25f, 0.25f}, {100, 50, 100, 75, 100, 0.25f, 1},
        {300, 0, 100, 50, 100, 2, 2},       {100, 0, 100, 0, 100, 1, 0},        {100, 150, 100, 50, 100, 0, 1},
    };
    for (const Case& c : cases) {
        Block b(3, 4);
        Fill(*b, {0.5f, 0.5f, 0.5f, 0.5f}, 0, 4);
        // Fill added c / 64 to the other channels; frame 1 is set back to 0.5 so that the expected
        // products hold in each of them.
        for (int32_t ch = 0; ch < 3; ++ch) b->GetPlaneFloat(ch)[1] = 0.5f;
        // The range is 2 frames from frame 1, so frames 0 and 3 must stay as they are.
        CAudioGain gain{1, 2, c.volume, c.pan, c.second, c.balance, c.third};
        ASSERT_EQ(b->ApplyGain(gain), 1);
        float wantLeft = std::fmin(0.5f * c.left, 1.0f);
        float wantRight = std::fmin(0.5f * c.right, 1.0f);
        EXPECT_FLOAT_EQ(b->GetPlaneFloat(0)[1], wantLeft) << c.volume << " " << c.pan << " " << c.balance;
        EXPECT_FLOAT_EQ(b->GetPlaneFloat(1)[1], wantRight) << c.volume << " " << c.pan << " " << c.balance;
        // Channels after the second follow the right factor.
        EXPECT_FLOAT_EQ(b->GetPlaneFloat(2)[1], wantRight) << c.volume << " " << c.pan << " " << c.balance;
        EXPECT_EQ(b->GetPlaneFloat(0)[0], 0.5f) << "frame before the range changed";
        EXPECT_EQ(b->GetPlaneFloat(0)[3], 0.5f) << "frame after the range changed";
    }

    // Unity gain leaves samples exactly as they were, even beyond full scale.
    Block b(2, 2);
    Fill(*b, {1.5f, -0.3f}, 0, 2);
    ASSERT_EQ(b->ApplyGain(CAudioGain{0, 2}), 1);
    EXPECT_EQ(b->GetPlaneFloat(0)[0], 1.5f);
    EXPECT_EQ(b->GetPlaneFloat(1)[1], -0.3f + 1.0f / 64);
    b->ConvertLayout(kLayoutInterleaved16);
    EXPECT_EQ(b->ApplyGain(CAudioGain{0, 2}), 0);
}

TEST(AudioBuffer, RawPcmAndSilence)
{
    Block b(2, 100, 48000);
    // 600 bytes at 2 channels of 3 bytes each make 100 frames, which last 100 / 48000 s from the
    // start time of 1.0.
    b->SetRawPcm(48000, 2, 24, 1.0, 600);
    EXPECT_EQ(b->GetLayout(), kLayoutRawPcm);
    EXPECT_EQ(b->GetSampleBits(), 24);
    EXPECT_EQ(b->GetValidFrames(), 100);
    EXPECT_DOUBLE_EQ(b->GetEndTime(), 1.0 + 100.0 / 48000);
    EXPECT_EQ(b->GetBytesPerFrame(), 6);
    EXPECT_EQ(b->GetValidBytes(), 600);
    EXPECT_EQ(b->AppendSilence(1), 0);

    // 16-bit data is stored as the ordinary interleaved layout instead of raw. 1000 bytes would be
    // 250 frames, but the block holds 100. With 0 bits there is no frame size to divide by, and no
    // frames result.
    b->SetRawPcm(48000, 2, 16, 0.0, 1000);
    EXPECT_EQ(b->GetLayout(), kLayoutInterleaved16);
    EXPECT_EQ(b->GetValidFrames(), 100);  // cut to the capacity
    b->SetRawPcm(48000, 2, 0, 0.0, 1000);
    EXPECT_EQ(b->GetValidFrames(), 0);

    // More channels over the same storage hold fewer frames each.
    b->SetRawPcm(48000, 6, 16, 0.0, 6 * 2 * 10);
    EXPECT_EQ(b->GetChannels(), 6);
    EXPECT_EQ(b->GetValidFrames(), 10);
    // The capacity has to shrink with the new channel count, or six channels would run past the
    // storage.
    EXPECT_LE(CAudioBuffer::StorageNeed(6, b->GetCapacity()), b->GetStorageSize());

    Block s(1, 6);
    Fill(*s, {1, 1, 1, 1, 1, 1}, 0, 2);
    ASSERT_EQ(s->AppendSilence(10), 1);
    EXPECT_EQ(s->GetValidFrames(), 6);
    EXPECT_EQ(Sample(*s, 5, 0), 0.0f);
    Fill(*s, {1, 1, 1, 1, 1, 1}, 1, 2);
    // Frame 4 is absolute: counted from the window start at 1 it would be frame 5, and frame 4
    // would still hold 1. The length is cut at the capacity and the window does not move.
    ASSERT_EQ(s->SilenceRange(4, 10), 1);
    EXPECT_EQ(Sample(*s, 3, 0), 1.0f);
    EXPECT_EQ(Sample(*s, 4, 0), 0.0f);
    EXPECT_EQ(s->GetStartFrame(), 1);
    EXPECT_EQ(s->GetValidFrames(), 2);
}

// Swapping exchanges the storage pointers, and the plane pointers have to follow. A single frame
// more in capacity is enough to refuse it.
TEST(AudioBuffer, SwapDataNeedsTheSameShape)
{
    Block a(2, 16), b(2, 16), c(2, 17);
    uint8_t* storageA = a->GetStorage();
    EXPECT_EQ(a->SwapData(*b), 1);
    EXPECT_EQ(b->GetStorage(), storageA);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(b->GetPlaneFloat(0)), storageA);
    EXPECT_EQ(a->SwapData(*c), 0);
}

}  // namespace
