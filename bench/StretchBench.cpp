// Real-time factor of the time-stretch manager's engines (resampler 0, soloist 2,
// library stretcher 3) on 60 s of generated music with marks from our analyser, beside
// ffmpeg's rubberband filter (real-time mode) and sox's tempo effect on the same audio
// in the same run; and the build time of the soloist's filter tables. Every output's
// length is checked against input / tempo.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchTools.h"
#include "analysis/SoloMarks.h"
#include "analysis/SoloistTables.h"
#include "analysis/SyntMgr.h"
#include "media/AudioBuffer.h"
#include "media/MemMgr.h"

using namespace velmor;

namespace {

constexpr int32_t kRate = 44100;
// Frames per channel, 2,646,000 for the 60 s; a stereo buffer of this music holds twice as many
// samples.
constexpr int32_t kFrames = 60 * kRate;

// Wall time on a steady clock, so a change of the system's time during a run cannot bend a result.
// Our engines and the peer processes are both measured with it.
double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// 120 BPM: a four-chord progression of harmonic-rich notes, a bass line, a kick on every
// beat and a hi-hat on every eighth; the right channel a little apart from the left.
void MakeMusic(std::vector<float>& left, std::vector<float>& right)
{
    left.assign(size_t(kFrames), 0.0f);
    right.assign(size_t(kFrames), 0.0f);
    // Half a second, 22050 frames. A bar is four of these, 88200 frames or 2 s, so the four chords
    // repeat every 8 s.
    const double beat = 0.5 * kRate;
    const double chords[4][3] = {{261.6, 329.6, 392.0}, {220.0, 261.6, 329.6}, {174.6, 220.0, 261.6}, {196.0, 246.9, 293.7}};
    // The fixed seed gives the same hi-hat noise on every run, which keeps runs comparable.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int32_t i = 0; i < kFrames; ++i) {
        const double t = double(i) / kRate;
        const auto bar = int32_t(i / (4 * beat)) % 4;
        const double inBeat = std::fmod(double(i), beat) / kRate;
        double pad = 0.0;
        // Four harmonics a note, weighted 1, 1/4, 1/9 and 1/16, so three notes can sum to at most
        // about 4.27 before the 0.08 scaling.
        for (double f : chords[bar])
            for (int h = 1; h <= 4; ++h) pad += std::sin(2 * M_PI * f * h * t) / (h * h);
        const double bass = std::sin(2 * M_PI * chords[bar][0] / 2 * t) * std::exp(-inBeat * 3);
        // The frequency factor starts at 150 Hz and sinks towards 50 Hz within the beat, while the
        // second exponential fades the hit.
        const double kick = std::sin(2 * M_PI * (50 + 100 * std::exp(-inBeat * 30)) * inBeat) * std::exp(-inBeat * 12);
        const double inEighth = std::fmod(double(i), beat / 2) / kRate;
        // Drawn once per frame and shared by both channels, which then differ in level only.
        const double hat = noise(random) * std::exp(-inEighth * 200);
        left[size_t(i)] = float(0.08 * pad + 0.25 * bass + 0.4 * kick + 0.1 * hat);
        right[size_t(i)] = float(0.08 * pad * 0.9 + 0.25 * bass + 0.4 * kick + 0.12 * hat);
    }
}

// The manager driven as the mixer drives it; the output frames.
int64_t Play(CSyntMgr& mgr, const std::vector<float>& left, const std::vector<float>& right,
             const std::unique_ptr<CSoloMarks>& marks, int32_t engine, float tempo, float percent)
{
    SyntContext context{engine, 0, &marks, 0, kFrames, 0, 6250};
    mgr.UpdateContext(&context);
    CAudioBuffer* dest = MemMgr_GetAudioBuffer(2, kRate, 6250, true);
    CAudioBuffer* feed = MemMgr_GetAudioBuffer(2, kRate, 80000, true);
    int64_t out = 0;
    // Output is drained before more input goes in: a feed happens only when a read returns
    // nothing. The manager's own count of buffered frames serves as the read position in the
    // source, so no second counter can drift from it. Once that count reaches the end, the loop
    // still comes back here until a read is empty, so the tail is counted too.
    for (;;) {
        dest->SetRange(0, 0);
        const int32_t n = mgr.ReadOutput(dest, 6250);
        out += n;
        if (n > 0) continue;
        const int32_t at = mgr.GetBufferedFrames();
        if (at >= kFrames) break;
        // SetPitch both applies the settings and returns how many frames to feed. The other two
        // limits keep the copy inside the source vectors and inside the feed buffer.
        const int32_t want = std::min({mgr.SetPitch(percent, tempo), kFrames - at, feed->GetCapacity()});
        feed->SetRange(0, 0);
        const float* planes[2] = {left.data() + at, right.data() + at};
        feed->AppendFloat(planes, 2, want);
        mgr.Process(*feed);
    }
    dest->Release();
    feed->Release();
    return out;
}

// The output should hold kFrames / tempo frames, give or take 3 %. At tempo 2 that is 1,323,000
// frames, with a deviation of just under 39,690 accepted.
bool LengthOk(int64_t frames, double tempo) { return std::fabs(double(frames) * tempo / kFrames - 1.0) < 0.03; }

// Seconds a tool's filter takes: the run with it less the same run without it (0 when
// the tool skips a filter that changes nothing). The output's length is checked.
double PeerSeconds(const std::vector<std::string>& with, const std::vector<std::string>& without,
                   const std::string& output, double tempo, bool& ok)
{
    auto start = std::chrono::steady_clock::now();
    const bool ran = Bench_RunTool(with);
    const double filtered = Seconds(start);
    // Read before the second run, because both commands write to the same output path and the
    // plain run would replace the filtered length.
    const auto bytes = int64_t(std::filesystem::file_size(output));
    start = std::chrono::steady_clock::now();
    const bool base = Bench_RunTool(without);
    const double plain = Seconds(start);
    // A stereo frame of 32-bit floats is 8 bytes.
    if (!ran || !base || !LengthOk(bytes / 8, tempo)) {
        std::fprintf(stderr, "%s: failed or wrong length (%lld frames)\n", with[0].c_str(), (long long)(bytes / 8));
        ok = false;
    }
    // Differences of 5 ms or less count as noise: 0.412 s against 0.409 s gives 0, which the table
    // shows as a dash.
    return filtered - plain > 0.005 ? filtered - plain : 0.0;
}

}  // namespace

int main()
{
    auto start = std::chrono::steady_clock::now();
    // Called ahead of all other analysis work, so tables built on first use are timed here and not
    // inside an engine's run.
    SoloistTables_Get();
    const double tableMs = Seconds(start) * 1000.0;

    std::vector<float> left, right;
    MakeMusic(left, right);
    std::unique_ptr<CSoloMarks> marks;
    std::vector<int16_t> pcm(2 * size_t(kFrames));
    for (size_t i = 0; i < size_t(kFrames); ++i) {
        // The mix can slightly exceed full scale (the parts of the left channel add up to at most
        // about 1.09), so without the clamp a peak could overflow 16 bits.
        pcm[2 * i] = int16_t(std::lround(std::clamp(left[i], -1.0f, 1.0f) * 32767.0f));
        pcm[2 * i + 1] = int16_t(std::lround(std::clamp(right[i], -1.0f, 1.0f) * 32767.0f));
    }
    start = std::chrono::steady_clock::now();
    // The length is passed in bytes, two per sample: 10,584,000 for the whole piece.
    if (!CSoloMarks::Create(marks, kRate) || !marks->AddSamples(int64_t(pcm.size()) * 2, pcm.data()) || !marks->Finish())
        return 1;
    const double markSeconds = Seconds(start);

    char pattern[] = "/tmp/velmor-stretchbench-XXXXXX";
    // mkdtemp fills in the name inside pattern and returns a pointer to it, so pattern must
    // outlive dir.
    const char* dir = mkdtemp(pattern);
    if (!dir) return 1;
    const std::string in = std::string(dir) + "/in.f32", out = std::string(dir) + "/out.f32";
    {
        // The peers get the same floats as our engines; the 16-bit copy feeds only the mark
        // analyser. The scope frees these 21 MB before the timing starts.
        std::vector<float> interleaved(2 * size_t(kFrames));
        for (size_t i = 0; i < size_t(kFrames); ++i) {
            interleaved[2 * i] = left[i];
            interleaved[2 * i + 1] = right[i];
        }
        FILE* f = std::fopen(in.c_str(), "wb");
        if (!f) return 1;
        std::fwrite(interleaved.data(), sizeof(float), interleaved.size(), f);
        std::fclose(f);
    }

    std::printf("soloist filter tables built in %.2f ms; %d segment marks found in %.2f s\n", tableMs,
                marks->GetCount(), markSeconds);
    std::printf("real-time factor (seconds of 60 s source per second of processing):\n");
    std::printf("%6s %6s %10s %10s %10s %12s %10s %14s %12s\n", "tempo", "pitch", "engine 0", "engine 2", "engine 3",
                "ffmpeg rb", "sox tempo", "eng 3 / rb", "eng 2 / sox");
    bool ok = true;
    // Ends at "-af", so the first argument appended must be the filter. The sox list below is
    // already a complete command, and effects go after its output file.
    const std::vector<std::string> ffIn = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "f32le", "-ar", "44100",
                                           "-ac", "2", "-i", in, "-af"};
    const std::vector<std::string> soxIn = {"sox", "-t", "raw", "-e", "floating-point", "-b", "32", "-r", "44100",
                                            "-c", "2", in, "-t", "raw", out};
    for (float tempo : {0.5f, 1.0f, 2.0f})
        for (float pitch : {1.0f, 1.5f}) {
            // Our manager takes pitch as a percentage: 50 goes with the peers' ratio 1.0 and 75
            // with 1.5.
            const float percent = pitch == 1.0f ? 50.0f : 75.0f;
            double rtf[3] = {};
            const int32_t engines[3] = {0, 2, 3};
            for (int e = 0; e < 3; ++e) {
                // A fresh manager for each engine, so no buffered audio or settings carry over,
                // and its construction stays outside the timing.
                CSyntMgr mgr;
                start = std::chrono::steady_clock::now();
                const int64_t frames = Play(mgr, left, right, marks, engines[e], tempo, percent);
                rtf[e] = 60.0 / Seconds(start);
                if (!LengthOk(frames, tempo)) {
                    std::fprintf(stderr, "engine %d at %.2f: %lld frames\n", engines[e], double(tempo), (long long)frames);
                    ok = false;
                }
            }
            char filter[96];
            std::snprintf(filter, sizeof filter, "rubberband=tempo=%g:pitch=%g:pitchq=consistency", double(tempo), double(pitch));
            auto ff = ffIn, ffBase = ffIn;
            ff.insert(ff.end(), {filter, "-f", "f32le", out});
            // The pass-through filter keeps reading, filter graph and writing in the base run, so
            // the subtraction leaves the cost of rubberband.
            ffBase.insert(ffBase.end(), {"anull", "-f", "f32le", out});
            const double ffSeconds = PeerSeconds(ff, ffBase, out, tempo, ok);
            auto sx = soxIn;
            sx.insert(sx.end(), {"tempo", std::to_string(tempo)});
            // sox takes pitch in cents: 1200 * log2(1.5) = 701.955.
            if (pitch != 1.0f) sx.insert(sx.end(), {"pitch", "701.955"});
            const double soxSeconds = PeerSeconds(sx, soxIn, out, tempo, ok);
            std::printf("%6.2f %6.2f %10.1f %10.1f %10.1f", double(tempo), double(pitch), rtf[0], rtf[1], rtf[2]);
            // A peer that skipped the work has no rate.
            auto peer = [](double seconds, double ours, int width) {
                if (seconds > 0) std::printf(" %*.1f", width, 60.0 / seconds);
                else std::printf(" %*s", width, "-");
                return seconds > 0 ? ours * seconds / 60.0 : 0.0;
            };
            const double rbRatio = peer(ffSeconds, rtf[2], 12);
            const double soxRatio = peer(soxSeconds, rtf[1], 10);
            std::printf(" %14.2f %12.2f\n", rbRatio, soxRatio);
        }
    std::filesystem::remove_all(dir);
    if (!ok) std::fprintf(stderr, "an output check failed\n");
    // A failed length check does not stop the table; it shows only on stderr and in the exit code.
    return ok ? 0 : 1;
}
