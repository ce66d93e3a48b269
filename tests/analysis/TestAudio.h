// Generated audio for the analysis tests: tracks made by sox, drum patterns made here.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace velmor::test {

// Interleaved 16-bit stereo at 44100 Hz from "sox <args>" (args name the input and the
// effects; the output form is added here). Empty when sox fails.
inline std::vector<int16_t> SoxPcm(const std::string& input, const std::string& effects)
{
    const std::string command =
        "sox " + input + " -t raw -r 44100 -c 2 -b 16 -e signed-integer - " + effects + " 2>/dev/null";
    std::vector<int16_t> pcm;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return pcm;
    int16_t block[4096];
    size_t n = 0;
    while ((n = fread(block, sizeof(int16_t), 4096, pipe)) > 0) pcm.insert(pcm.end(), block, block + n);
    if (pclose(pipe) != 0) pcm.clear();
    return pcm;
}

// A click every period samples: 3 ms of 2 kHz, then silence.
inline std::vector<int16_t> ClickTrack(int32_t period, int32_t clicks)
{
    return SoxPcm("-r 44100 -c 2 -n", "synth 132s sine 2000 pad 0 " + std::to_string(period - 132) + "s repeat " +
                            std::to_string(clicks - 1));
}

// Kick on every beat, a hi-hat on every eighth, for seconds at bpm; the beat positions
// in samples go to beats.
inline std::vector<int16_t> KickAndHat(double bpm, double seconds, std::vector<int64_t>* beats = nullptr)
{
    const auto frames = int64_t(seconds * 44100);
    std::vector<float> mono(size_t(frames), 0.0f);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const double period = 60.0 / bpm * 44100.0;
    for (int64_t k = 0;; ++k) {
        const auto at = int64_t(std::llround(k * period / 2));
        if (at >= frames) break;
        if (k % 2 == 0) {
            if (beats) beats->push_back(at);
            double phase = 0;
            for (int64_t i = 0; i < 8000 && at + i < frames; ++i) {
                const double t = double(i) / 44100.0;
                phase += 2 * M_PI * (50.0 + 100.0 * std::exp(-t * 30.0)) / 44100.0;
                mono[size_t(at + i)] += float(0.7 * std::sin(phase) * std::exp(-t * 12.0));
            }
        }
        float last = 0.0f;
        for (int64_t i = 0; i < 2000 && at + i < frames; ++i) {
            const float white = noise(random);
            mono[size_t(at + i)] += 0.25f * (white - last) * float(std::exp(-double(i) / 300.0));
            last = white;
        }
    }
    std::vector<int16_t> pcm(size_t(frames) * 2);
    for (int64_t i = 0; i < frames; ++i) {
        const auto v = int16_t(std::clamp(mono[size_t(i)], -1.0f, 1.0f) * 32000.0f);
        pcm[size_t(2 * i)] = pcm[size_t(2 * i + 1)] = v;
    }
    return pcm;
}

// A drum part: per bar of meter beats, each hit at a beat offset (0 = the bar's first
// beat) of "kick", "snare" or "hat"; seconds at bpm. The beat positions in samples go to
// beats.
struct Hit {
    double beat;
    char drum;  // 'k', 's' or 'h'
};
inline std::vector<int16_t> DrumPattern(double bpm, double seconds, int32_t meter, const std::vector<Hit>& bar,
                                        std::vector<int64_t>* beats = nullptr)
{
    const auto frames = int64_t(seconds * 44100);
    std::vector<float> mono(size_t(frames), 0.0f);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const double period = 60.0 / bpm * 44100.0;
    for (int64_t b = 0; b * period < double(frames); ++b)
        if (beats) beats->push_back(std::llround(double(b) * period));
    for (int64_t start = 0;; start += meter) {
        if (double(start) * period >= double(frames)) break;
        for (const Hit& hit : bar) {
            const auto at = int64_t(std::llround((double(start) + hit.beat) * period));
            double phase = 0;
            float last = 0.0f;
            for (int64_t i = 0; i < 8000 && at + i < frames; ++i) {
                const double t = double(i) / 44100.0;
                float v = 0.0f;
                if (hit.drum == 'k') {
                    phase += 2 * M_PI * (50.0 + 100.0 * std::exp(-t * 30.0)) / 44100.0;
                    v = float(0.7 * std::sin(phase) * std::exp(-t * 12.0));
                } else if (hit.drum == 's') {
                    if (i >= 6000) break;
                    phase += 2 * M_PI * 190.0 / 44100.0;
                    v = float((0.3 * noise(random) + 0.3 * std::sin(phase)) * std::exp(-t * 25.0));
                } else {
                    if (i >= 2000) break;
                    const float white = noise(random);
                    v = 0.25f * (white - last) * float(std::exp(-double(i) / 300.0));
                    last = white;
                }
                mono[size_t(at + i)] += v;
            }
        }
    }
    std::vector<int16_t> pcm(size_t(frames) * 2);
    for (int64_t i = 0; i < frames; ++i) {
        const auto v = int16_t(std::clamp(mono[size_t(i)], -1.0f, 1.0f) * 32000.0f);
        pcm[size_t(2 * i)] = pcm[size_t(2 * i + 1)] = v;
    }
    return pcm;
}

}  // namespace velmor::test
