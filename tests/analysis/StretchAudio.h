// Test helpers for the level meter and the stretch engines: pooled blocks, planar
// signals, frequency measures (our zero crossings and sox's stat) and RMS from sox.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "media/AudioBuffer.h"
#include "media/MemMgr.h"

namespace velmor::test {

// A pooled planar float block, released with the holder.
struct Block {
    explicit Block(int32_t frames, int32_t channels = 2) : b(MemMgr_GetAudioBuffer(channels, 44100, frames, true)) {}
    ~Block() { b->Release(); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    CAudioBuffer* operator->() const { return b; }
    CAudioBuffer& operator*() const { return *b; }
    CAudioBuffer* b;
};

// Two planes of a stereo signal.
struct Stereo {
    std::vector<float> left, right;
    size_t size() const { return left.size(); }
};

inline Stereo Sine(double hz, int64_t frames, float amplitude = 0.5f)
{
    Stereo s;
    s.left.resize(size_t(frames));
    s.right.resize(size_t(frames));
    for (int64_t i = 0; i < frames; ++i) {
        const auto v = float(amplitude * std::sin(2.0 * M_PI * hz * double(i) / 44100.0));
        s.left[size_t(i)] = v;
        s.right[size_t(i)] = -v;
    }
    return s;
}

// Interleaved 16-bit copy, as the segment analyser takes it.
inline std::vector<int16_t> Pcm16(const Stereo& s)
{
    std::vector<int16_t> pcm(2 * s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        pcm[2 * i] = int16_t(std::lround(std::clamp(s.left[i], -1.0f, 1.0f) * 32767.0f));
        pcm[2 * i + 1] = int16_t(std::lround(std::clamp(s.right[i], -1.0f, 1.0f) * 32767.0f));
    }
    return pcm;
}

// Appends frames of the signal from first (zeros outside it) to the block's window.
inline void Append(CAudioBuffer& block, const Stereo& s, int64_t first, int32_t frames)
{
    std::vector<float> l(size_t(std::max(frames, 0))), r(l.size());
    for (int32_t i = 0; i < frames; ++i) {
        const int64_t at = first + i;
        if (at >= 0 && at < int64_t(s.size())) {
            l[size_t(i)] = s.left[size_t(at)];
            r[size_t(i)] = s.right[size_t(at)];
        }
    }
    const float* planes[2] = {l.data(), r.data()};
    block.AppendFloat(planes, 2, frames);
}

// Frequency from the rising zero crossings between first and last (interpolated).
inline double ZeroCrossingHz(const std::vector<float>& x, size_t first, size_t last)
{
    double begin = -1, end = -1;
    int crossings = 0;
    for (size_t i = std::max<size_t>(first, 1); i < std::min(last, x.size()); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double at = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            if (begin < 0) begin = at;
            else ++crossings;
            end = at;
        }
    }
    return crossings > 0 ? crossings * 44100.0 / (end - begin) : 0.0;
}

// A value from the lines sox's stat prints for raw mono float samples, e.g.
// "Rough   frequency" or "RMS     amplitude".
inline double SoxStat(const std::vector<float>& mono, const std::string& label)
{
    ToolDir dir;
    {
        std::ofstream out(dir / "mono.f32", std::ios::binary);
        out.write(reinterpret_cast<const char*>(mono.data()), std::streamsize(mono.size() * sizeof(float)));
    }
    const std::string text =
        ToolOutput("sox -t raw -e floating-point -b 32 -r 44100 -c 1 " + dir.Quoted("mono.f32") + " -n stat 2>&1");
    const size_t at = text.find(label + ":");
    return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + label.size() + 1);
}

}  // namespace velmor::test
