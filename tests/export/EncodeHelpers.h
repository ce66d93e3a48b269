// Helpers of the encoder tests: generated frames and tone blocks, a driver that collects
// encoded samples, raw streams written into the test's home folder, and the outside
// readers (ffprobe, ffmpeg) run on them.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "export/Encoder.h"
#include "media/AudioBuffer.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"

namespace velmor::testenc {

inline std::string TempPath(const std::string& name)
{
    const char* home = std::getenv("VELMOR_HOME");
    return std::string(home ? home : ".") + "/" + name;
}

inline std::string Capture(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// What ffprobe reads of a file's first stream, and with frames, the picture type of
// every frame (one letter each).
struct Probe {
    std::map<std::string, std::string> stream;
    std::string pictureTypes;
};

inline Probe ProbeFile(const std::string& path, bool frames)
{
    Probe probe;
    std::istringstream in(Capture("ffprobe -v error -select_streams 0 -show_streams " +
                                  std::string(frames ? "-show_entries frame=pict_type " : "") +
                                  "-of default=nw=1 '" + path + "' 2>&1"));
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "pict_type") probe.pictureTypes += value;
        else probe.stream.emplace(key, value);
    }
    return probe;
}

// Everything ffmpeg says while decoding the whole file; empty for a clean stream.
inline std::string DecodeMessages(const std::string& path, const std::string& format = "")
{
    return Capture("ffmpeg -v error -nostdin " + (format.empty() ? "" : "-f " + format + " ") + "-i '" + path +
                   "' -f null - 2>&1");
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct Sample {
    std::vector<uint8_t> bytes;
    double start;
    double end;
    int32_t pictureType;
};

// One encoder call into fresh memory of the capacity, keeping the sample when one came
// out.
template <class Input>
int Call(CEncoder& e, Input* input, std::vector<Sample>& out, int32_t capacity = 1 << 16)
{
    std::vector<uint8_t> memory(static_cast<size_t>(capacity));
    EncodedSample s;
    s.data = memory.data();
    s.capacity = capacity;
    int r;
    if constexpr (std::is_same_v<Input, CVideoBuffer>) r = e.EncodeVideo(input, s);
    else r = e.EncodeAudio(input, s);
    if (s.size > 0)
        out.push_back({std::vector<uint8_t>(memory.begin(), memory.begin() + s.size), s.startTime, s.endTime,
                       s.pictureType});
    return r;
}

inline std::vector<uint8_t> Join(const std::vector<Sample>& samples)
{
    std::vector<uint8_t> all;
    for (const Sample& s : samples) all.insert(all.end(), s.bytes.begin(), s.bytes.end());
    return all;
}

// A BGR24 frame with moving bars and a gradient, different for every index.
inline CVideoBuffer* MakeFrame(int32_t w, int32_t h, int32_t index, double rate)
{
    CVideoBuffer* f = MemMgr_GetVideoBuffer(CPointV(w, h), kPixelRgb24);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = f->GetPlane(0) + int64_t(y) * f->GetPitch(0);
        for (int32_t x = 0; x < w; ++x) {
            row[3 * x] = uint8_t((x + 4 * index) & 0xFF);
            row[3 * x + 1] = uint8_t((y * 255) / h);
            row[3 * x + 2] = uint8_t(((x / 16 + index) % 2) ? 220 : 30);
        }
    }
    f->SetTopDown(true);
    f->SetTimes(index / rate, (index + 1) / rate);
    return f;
}

// Interleaved 16-bit frames of a two-tone signal from sample position first.
inline std::vector<int16_t> Tone(int32_t channels, int32_t rate, int64_t first, int32_t frames)
{
    std::vector<int16_t> pcm(size_t(frames) * channels);
    for (int32_t i = 0; i < frames; ++i)
        for (int32_t c = 0; c < channels; ++c) {
            const double t = double(first + i) / rate;
            pcm[size_t(i) * channels + c] =
                int16_t(9000 * std::sin(2 * M_PI * (440 + 110 * c) * t) + 3000 * std::sin(2 * M_PI * 3000 * t));
        }
    return pcm;
}

// A pooled interleaved 16-bit block holding the samples, timed from start.
inline CAudioBuffer* Block(const std::vector<int16_t>& pcm, int32_t channels, int32_t rate, double start)
{
    const int32_t frames = int32_t(pcm.size() / size_t(channels));
    CAudioBuffer* b = MemMgr_GetAudioBuffer(channels, rate, std::max(frames, 1), false);
    b->SetFromPcmBytes(16, channels, reinterpret_cast<const uint8_t*>(pcm.data()), int32_t(pcm.size() * 2));
    b->SetStartTime(start);
    b->SetEndTime(start + double(frames) / rate);
    return b;
}

}  // namespace velmor::testenc
