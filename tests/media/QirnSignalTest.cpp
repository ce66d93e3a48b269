/*
 * Checks the Qirn sample functions and the real FFT against plain scalar loops, hand-written
 * tables and a direct transform. Lengths are varied so that a vectorised loop and its leftover
 * elements both get exercised. Many functions work in place, so the tests copy or refill their
 * inputs before each call and compare against the untouched originals. The FFT needs a spec, which
 * is created for an order, used for any number of transforms and then freed; the last part does
 * this on four threads at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "qirn/QirnFft.h"
#include "qirn/QirnSignal.h"

namespace {

TEST(QirnSignal, BlocksAreAlignedAndRefuseNegativeSizes)
{
    // Zero bytes must still give a real, aligned pointer that can be freed.
    for (int64_t bytes : {0, 1, 63, 64, 1000, 100000}) {
        void* p = Qirn_Malloc(bytes);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
        Qirn_Free(p);
    }
    EXPECT_EQ(Qirn_Malloc(-1), nullptr);
    // Freeing null is accepted, so callers needn't test for it.
    Qirn_Free(nullptr);
}

// The expected results differ from a plain cast, which truncates, and from the usual rounding to
// even, which would turn 2.5 into 2.
TEST(QirnSignal, FloatTo16RoundsHalvesAwayFromZeroAndSaturates)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 0.49999997 is the largest float below one half. Adding 0.5 and truncating would give 1,
    // because the sum rounds up to 1.0 in float. Infinities saturate and NaN becomes 0.
    struct Case {
        float in;
        int16_t out;
    } cases[] = {
        {0.0f, 0},         {0.5f, 1},           {-0.5f, -1},           {1.5f, 2},          {2.5f, 3},
        {-2.5f, -3},       {0.49999997f, 0},    {-0.49999997f, 0},     {2.4999998f, 2},    {32766.5f, 32767},
        {32767.4f, 32767}, {32767.5f, 32767},   {-32768.4f, -32768},   {-32768.5f, -32768}, {1e9f, 32767},
        {-1e9f, -32768},   {inf, 32767},        {-inf, -32768},        {nan, 0},
    };
    // Repeated so that both the vector body and the scalar tail see every case.
    std::vector<float> in;
    std::vector<int16_t> expected;
    // There are 19 cases, so the repeats shift each one to other positions within a vector. The
    // total of 95 is odd and leaves a tail for vectors of 4, 8 or 16.
    for (int r = 0; r < 5; ++r)
        for (const Case& c : cases) {
            in.push_back(c.in);
            expected.push_back(c.out);
        }
    std::vector<int16_t> out(in.size());
    ASSERT_EQ(Qirn_Convert32f16s(in.data(), out.data(), int32_t(in.size()), 1.0f), kQirnOk);
    for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(out[i], expected[i]) << "input " << in[i];
}

TEST(QirnSignal, FullScaleConversionsRoundTripEvery16BitValue)
{
    std::vector<int16_t> all(65536);
    // Index i holds i - 32768, so the lowest value comes first.
    for (int i = 0; i < 65536; ++i) all[i] = int16_t(i - 32768);
    std::vector<float> f(all.size());
    std::vector<int16_t> back(all.size());
    // Scaling by a power of two is exact in float, and 16-bit values fit its 24-bit mantissa, so
    // the way back has nothing to round.
    ASSERT_EQ(Qirn_Convert16s32f(all.data(), f.data(), 65536, 1.0f / 32768.0f), kQirnOk);
    ASSERT_EQ(Qirn_Convert32f16s(f.data(), back.data(), 65536, 32768.0f), kQirnOk);
    EXPECT_EQ(f.front(), -1.0f);
    // Index 49152 holds the sample 16384, half of full scale.
    EXPECT_EQ(f[32768 + 16384], 0.5f);
    EXPECT_EQ(back, all);
}

TEST(QirnSignal, JoinAndSplitMatchPerSampleConversionForAnyChannelCount)
{
    for (int32_t channels : {1, 2, 3, 6}) {
        // With 0 frames the planes are empty and their data pointers may be null; the calls must
        // still succeed.
        for (int32_t frames : {0, 1, 7, 37}) {
            std::vector<std::vector<float>> planes(channels, std::vector<float>(frames));
            std::vector<const float*> in;
            for (int32_t c = 0; c < channels; ++c) {
                // Values run from -1.25 to 1.25 in sixteenths, so some go beyond full scale: 20 /
                // 16 × 32768 = 40960 has to saturate at 32767.
                for (int32_t f = 0; f < frames; ++f) planes[c][f] = float((f * 7 + c * 13) % 41 - 20) / 16.0f;
                in.push_back(planes[c].data());
            }
            // One extra element at the end holds a marker that shows a write past the last frame.
            std::vector<int16_t> joined(size_t(channels) * frames + 1, 0x5555);
            ASSERT_EQ(Qirn_JoinScaled32f16s(in.data(), channels, frames, joined.data(), 32768.0f), kQirnOk);
            for (int32_t f = 0; f < frames; ++f)
                for (int32_t c = 0; c < channels; ++c) {
                    // Works out the expected sample by rounding, then limiting, which keeps the
                    // cast to 16 bits in range.
                    float v = std::fmax(std::fmin(std::round(planes[c][f] * 32768.0f), 32767.0f), -32768.0f);
                    ASSERT_EQ(joined[size_t(f) * channels + c], int16_t(v)) << channels << " channels, frame " << f;
                }
            EXPECT_EQ(joined.back(), 0x5555) << "wrote past the frames";

            std::vector<std::vector<float>> split(channels, std::vector<float>(frames));
            std::vector<float*> out;
            for (auto& p : split) out.push_back(p.data());
            // Splits what was joined. The comparison below is with the joined samples and not the
            // first planes, since saturated values can't come back.
            ASSERT_EQ(Qirn_SplitScaled16s32f(joined.data(), channels, frames, out.data(), 1.0f / 32768.0f), kQirnOk);
            for (int32_t c = 0; c < channels; ++c)
                for (int32_t f = 0; f < frames; ++f)
                    ASSERT_EQ(split[c][f], float(joined[size_t(f) * channels + c]) / 32768.0f);
        }
    }
}

TEST(QirnSignal, InterleaveAndDeinterleaveAreInverse)
{
    for (int32_t channels : {1, 2, 5}) {
        const int32_t frames = 19;
        std::vector<std::vector<int16_t>> planes(channels, std::vector<int16_t>(frames));
        std::vector<const int16_t*> in;
        for (int32_t c = 0; c < channels; ++c) {
            // The value names its channel and frame, so a misplaced sample is recognisable:
            // channel 2, frame 5 holds 2005. The largest, 4018, is exact in float.
            for (int32_t f = 0; f < frames; ++f) planes[c][f] = int16_t(c * 1000 + f);
            in.push_back(planes[c].data());
        }
        std::vector<int16_t> inter(size_t(channels) * frames);
        ASSERT_EQ(Qirn_Interleave16s(in.data(), channels, frames, inter.data()), kQirnOk);
        for (int32_t f = 0; f < frames; ++f)
            for (int32_t c = 0; c < channels; ++c) ASSERT_EQ(inter[size_t(f) * channels + c], c * 1000 + f);

        // Carries the 16-bit result over to float, so the deinterleave starts from the other
        // function's output.
        std::vector<float> interF(inter.begin(), inter.end());
        std::vector<std::vector<float>> back(channels, std::vector<float>(frames));
        std::vector<float*> out;
        for (auto& p : back) out.push_back(p.data());
        ASSERT_EQ(Qirn_Deinterleave32f(interF.data(), channels, frames, out.data()), kQirnOk);
        for (int32_t c = 0; c < channels; ++c)
            for (int32_t f = 0; f < frames; ++f) ASSERT_EQ(back[c][f], float(c * 1000 + f));
    }
}

TEST(QirnSignal, ArithmeticMatchesScalarLoopsOverEveryTailLength)
{
    // Lengths 0 to 69 reach each possible remainder for vectors of up to 64 elements, and the
    // empty array.
    for (int32_t n = 0; n < 70; ++n) {
        std::vector<float> a(n), b(n), sum(n), mul(n), clip(n), fused(n);
        std::vector<int16_t> x(n), y(n), xy(n);
        for (int32_t i = 0; i < n; ++i) {
            // Runs from -1.1 to 1.3, so both thresholds and both limits further down have values
            // to cut.
            a[i] = float(i % 9) * 0.3f - 1.1f;
            b[i] = float(i % 4) * 0.25f;
            // Large values of alternating sign make the 16-bit sum saturate both ways: at i = 0,
            // -30000 - 5000 gives -32768, and at i = 1, 29999 + 5000 gives 32767. At i = 2 the sum
            // fits.
            x[i] = int16_t(i % 2 ? 30000 - i : -30000 + i);
            y[i] = int16_t(i % 3 ? 5000 : -5000);
        }
        // The functions overwrite their second buffer, so each gets a copy and a and x stay as the
        // reference.
        sum = a;
        mul = a;
        clip = a;
        fused = a;
        xy = x;
        ASSERT_EQ(Qirn_Add32f_I(b.data(), sum.data(), n), kQirnOk);
        ASSERT_EQ(Qirn_MulC32f_I(1.5f, mul.data(), n), kQirnOk);
        // The two thresholds run one after the other on the same buffer: the first raises what is
        // below -0.5, the second lowers what is above 0.5.
        ASSERT_EQ(Qirn_ThresholdLT32f_I(clip.data(), n, -0.5f), kQirnOk);
        ASSERT_EQ(Qirn_ThresholdGT32f_I(clip.data(), n, 0.5f), kQirnOk);
        // Multiplies first and limits afterwards: 1.3 × 1.5 = 1.95 becomes 1. Limiting first would
        // let 1.5 through.
        ASSERT_EQ(Qirn_MulCThreshold32f_I(1.5f, fused.data(), n, -1.0f, 1.0f), kQirnOk);
        ASSERT_EQ(Qirn_Add16s_I(y.data(), xy.data(), n), kQirnOk);
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_EQ(sum[i], a[i] + b[i]);
            EXPECT_EQ(mul[i], a[i] * 1.5f);
            EXPECT_EQ(clip[i], std::fmin(std::fmax(a[i], -0.5f), 0.5f));
            EXPECT_EQ(fused[i], std::fmin(std::fmax(a[i] * 1.5f, -1.0f), 1.0f));
            // The sum is formed in 32 bits, so it can't overflow before the clamp.
            EXPECT_EQ(xy[i], int16_t(std::clamp(int32_t(x[i]) + y[i], -32768, 32767)));
        }
    }
}

TEST(QirnSignal, FlipReversesOddAndEvenCounts)
{
    // Lengths 0 and 1 must stay as they are, and an odd length has a middle element that keeps its
    // place.
    for (int32_t n : {0, 1, 2, 5, 16, 33}) {
        std::vector<float> f(n);
        std::vector<uint16_t> u(n);
        for (int32_t i = 0; i < n; ++i) f[i] = float(i), u[i] = uint16_t(i);
        ASSERT_EQ(Qirn_Flip32f_I(f.data(), n), kQirnOk);
        ASSERT_EQ(Qirn_Flip16u_I(u.data(), n), kQirnOk);
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_EQ(f[i], float(n - 1 - i));
            EXPECT_EQ(u[i], n - 1 - i);
        }
    }
}

TEST(QirnSignal, SwapBytesWorksAtAnyByteOffset)
{
    // Data begins at the second byte, so values of 2 to 8 bytes can't count on their natural
    // alignment. The bytes around them show writes outside the range.
    uint8_t bytes[1 + 8 * 3];
    auto fill = [&] {
        // Each byte holds its own index, so the expected lists read as source positions.
        for (int i = 0; i < int(sizeof bytes); ++i) bytes[i] = uint8_t(i);
    };
    fill();
    // The count is in values and not bytes: 3 values cover bytes 1 to 6, and bytes 0 and 7 must
    // survive.
    ASSERT_EQ(Qirn_SwapBytes16_I(bytes + 1, 3), kQirnOk);
    EXPECT_EQ((std::vector<uint8_t>(bytes, bytes + 8)), (std::vector<uint8_t>{0, 2, 1, 4, 3, 6, 5, 7}));
    // The swaps work in place, so the pattern is restored before each one.
    fill();
    ASSERT_EQ(Qirn_SwapBytes24_I(bytes + 1, 2), kQirnOk);
    EXPECT_EQ((std::vector<uint8_t>(bytes, bytes + 8)), (std::vector<uint8_t>{0, 3, 2, 1, 6, 5, 4, 7}));
    fill();
    ASSERT_EQ(Qirn_SwapBytes32_I(bytes + 1, 1), kQirnOk);
    EXPECT_EQ((std::vector<uint8_t>(bytes, bytes + 6)), (std::vector<uint8_t>{0, 4, 3, 2, 1, 5}));
    fill();
    ASSERT_EQ(Qirn_SwapBytes64_I(bytes + 1, 1), kQirnOk);
    EXPECT_EQ((std::vector<uint8_t>(bytes, bytes + 10)), (std::vector<uint8_t>{0, 8, 7, 6, 5, 4, 3, 2, 1, 9}));
    fill();
    uint8_t out[6] = {};
    // The three-byte swap also has a form that writes to a second buffer.
    ASSERT_EQ(Qirn_SwapBytes24(bytes + 1, out, 2), kQirnOk);
    EXPECT_EQ((std::vector<uint8_t>(out, out + 6)), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
}

TEST(QirnSignal, BadArgumentsAreRefusedWithoutTouchingMemory)
{
    float f = 1.0f;
    EXPECT_EQ(Qirn_Add32f_I(&f, &f, -1), kQirnErrSize);
    EXPECT_EQ(Qirn_Add32f_I(nullptr, &f, 1), kQirnErrNullPtr);
    // With nothing to do, null pointers are fine.
    EXPECT_EQ(Qirn_Add32f_I(nullptr, nullptr, 0), kQirnOk);
    // The array itself is valid and only its second plane is null, so each entry has to be
    // checked.
    const float* planes[2] = {&f, nullptr};
    int16_t out[2];
    EXPECT_EQ(Qirn_JoinScaled32f16s(planes, 2, 1, out, 1.0f), kQirnErrNullPtr);
    // Zero channels are refused, unlike zero frames, which the join test expects to succeed.
    EXPECT_EQ(Qirn_JoinScaled32f16s(planes, 0, 1, out, 1.0f), kQirnErrSize);
    EXPECT_EQ(f, 1.0f);
}

}  // namespace

TEST(QirnFft, LogMagnitudesMatchADirectTransform)
{
    // Against a direct DFT in double: an impulse, a tone between bins, a windowed noise.
    const int32_t order = 8, n = 1 << order;
    std::vector<float> impulse(n, 0.0f), tone(n), noise(n), hann(n);
    // A single impulse has magnitude 1 in every bin wherever it sits, so with gamma 1 each output
    // is log 2.
    impulse[3] = 1.0f;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (int32_t i = 0; i < n; ++i) {
        // At 10.3 cycles the tone falls between two bins and leaks into the others, which tests
        // small and large magnitudes together.
        tone[size_t(i)] = float(std::cos(2 * M_PI * 10.3 * i / n));
        noise[size_t(i)] = uniform(random);
        hann[size_t(i)] = float(0.5 - 0.5 * std::cos(2 * M_PI * i / n));
    }
    struct Case {
        // A null window means the signal is used as it is. Gamma scales the magnitude before the
        // logarithm.
        const std::vector<float>* signal;
        const float* window;
        float gamma;
    };
    QirnFftReal* spec = Qirn_FftRealCreate(order);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(Qirn_FftRealSize(spec), n);
    for (const Case& c : {Case{&impulse, nullptr, 1.0f}, Case{&tone, nullptr, 10.0f}, Case{&noise, hann.data(), 10.0f},
                          Case{&noise, nullptr, 0.0f}}) {
        // A real signal of 256 samples has 129 distinct bins, 0 to n / 2 inclusive. The start
        // value of -1 can't be a right answer, since the logarithm here is never negative.
        std::vector<float> out(size_t(n / 2 + 1), -1.0f);
        ASSERT_EQ(Qirn_FftRealLogMagnitude32f(spec, c.signal->data(), c.window, out.data(), c.gamma), kQirnOk);
        for (int32_t k = 0; k <= n / 2; ++k) {
            // Sums each bin from its definition, slow but independent of any FFT. The sign of the
            // imaginary part drops out in the magnitude.
            double re = 0, im = 0;
            for (int32_t i = 0; i < n; ++i) {
                const double x = (*c.signal)[size_t(i)] * (c.window ? c.window[i] : 1.0f);
                re += x * std::cos(2 * M_PI * k * i / n);
                im -= x * std::sin(2 * M_PI * k * i / n);
            }
            // log1p(gamma × magnitude) gives 0 for silence, and for each bin when gamma is 0.
            const double want = std::log1p(c.gamma * std::hypot(re, im));
            // The absolute part of the tolerance covers results near 0, the relative part larger
            // ones.
            EXPECT_NEAR(out[size_t(k)], want, 1e-4 + 1e-4 * want) << "bin " << k << " gamma " << c.gamma;
        }
    }
    std::vector<float> out(size_t(n / 2 + 1));
    EXPECT_EQ(Qirn_FftRealLogMagnitude32f(spec, nullptr, nullptr, out.data(), 1.0f), kQirnErrNullPtr);
    // A negative gamma could take the logarithm's argument to zero or below. It is reported as a
    // size error.
    EXPECT_EQ(Qirn_FftRealLogMagnitude32f(spec, tone.data(), nullptr, out.data(), -1.0f), kQirnErrSize);
    Qirn_FftRealFree(spec);
    EXPECT_EQ(Qirn_FftRealLogMagnitude32f(nullptr, tone.data(), nullptr, out.data(), 1.0f), kQirnErrNullPtr);
    // Orders 3 and 17 are both refused with null; the orders used in this test run from 6 to 11.
    EXPECT_EQ(Qirn_FftRealCreate(3), nullptr);
    EXPECT_EQ(Qirn_FftRealCreate(17), nullptr);
    Qirn_FftRealFree(nullptr);

    // Specs made and used on several threads at once, as parse workers do.
    std::vector<std::thread> threads;
    // Counts successes across the threads, so it has to be atomic.
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // Orders cycle through 6 to 11 and each thread starts at a different one, so specs
                // of several sizes are being made at the same time.
                QirnFftReal* s = Qirn_FftRealCreate(6 + (t + i) % 6);
                std::vector<float> in(size_t(Qirn_FftRealSize(s)), 0.5f), mags(in.size() / 2 + 1);
                // Bin 0 is the plain sum of the input: 64 samples of 0.5 add up to 32, and the
                // result is log1p(32), about 3.497.
                if (s && Qirn_FftRealLogMagnitude32f(s, in.data(), nullptr, mags.data(), 1.0f) == kQirnOk &&
                    std::abs(mags[0] - std::log1p(0.5f * float(in.size()))) < 1e-3f)
                    ++good;
                Qirn_FftRealFree(s);
            }
        });
    // Joining first makes the count final: 4 threads × 20 rounds.
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(good.load(), 80);
}
