// A mix rendered to WAV by the render job beside ffmpeg rendering the same mix. The
// reference mix (bench/make_reference_mix.sh): clip A on lane 1 over 0..100 s, clip B on
// lane 2 over 90..190 s, A fading out and B fading in linearly over 90..100 s, both lanes
// under one volume envelope (-30 dB at 0 s up to 0 dB at 3 s, down to -6 dB over 40..45 s,
// back to 0 dB over 60..65 s, down to -30 dB over 185..190 s). Ours: the mix built
// headless, parsed first (timed apart), then the job from Start to done. ffmpeg: the same
// two WAVs through acrossfade (triangular, that is linear) and a volume expression
// following the envelope's points and its curve table, stepped every 2048 frames as our
// mixer steps it. Both outputs are checked with ffprobe and compared per second of RMS;
// the wall times are medians of three runs taken in turn; "ratio" is ours / ffmpeg's.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchTools.h"
#include "ReferenceMix.h"
#include "analysis/MediaFile.h"
#include "analysis/ParsingMgr.h"
#include "engine/AudioIO.h"
#include "engine/RenderFile.h"
#include "engine/RenderJobChain.h"
#include "engine/Timeline.h"
#include "foundation/SysTimer.h"
#include "media/FileTypes.h"
#include "media/MemMgr.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

constexpr double kLength = kReferenceMixLength;
constexpr int kRuns = 3;

CBenchHome s_home{"velmor_bench_renderfile"};

std::string Probe(const fs::path& file)
{
    return Bench_CommandOutput("ffprobe -v error -of default=nw=1:nk=1 -show_entries "
                               "stream=codec_name,sample_rate,channels:format=duration '" +
                               file.string() + "'");
}

// Whether ffprobe sees 16-bit PCM, 44100 Hz, 2 channels and 190 s to within one frame.
bool ProbeOk(const fs::path& file)
{
    const std::string probed = Probe(file);
    const size_t last = probed.rfind('\n', probed.size() - 2);
    const double duration = std::atof(probed.substr(last + 1).c_str());
    const bool ok = probed.rfind("pcm_s16le\n44100\n2\n", 0) == 0 && std::fabs(duration - kLength) <= 1.0 / 44100;
    if (!ok) std::printf("render file: %s: unexpected format or duration:\n%s", file.c_str(), probed.c_str());
    return ok;
}

// RMS in dB of each second of a WAV, both channels, decoded by ffmpeg.
std::vector<double> SecondLevels(const fs::path& wav)
{
    const fs::path raw = wav.string() + ".raw";
    if (!Bench_RunTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", wav.string(), "-f", "s16le", "-c:a",
                        "pcm_s16le", raw.string()}))
        return {};
    const std::vector<uint8_t> bytes = Bench_ReadFile(raw.string());
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    std::vector<double> levels;
    for (size_t from = 0; from + 88200 <= samples.size(); from += 88200) {
        double sum = 0.0;
        for (size_t i = from; i < from + 88200; ++i) sum += double(samples[i]) * samples[i];
        levels.push_back(10.0 * std::log10(sum / 88200.0 / (32768.0 * 32768.0) + 1e-20));
    }
    fs::remove(raw);
    return levels;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main()
{
    if (s_home.path.empty()) return 1;
    setenv("VELMOR_AUDIO", "null", 1);
    SysTimer_Init();
    PeriodicMaint_Init();
    MemMgr_Init();
    if (AudioIO_Init() != 1 || FileTypes_Init() != 1 || !RenderJobChain_Init()) return 1;
    const fs::path home(s_home.path);
    const fs::path cache = home / "cache";
    fs::create_directories(cache);
    if (!Reader_Init(CStr(cache.c_str()), CStr((cache / "text").c_str()))) return 1;

    const std::string script = std::string(VELMOR_SOURCE_DIR) + "/bench/make_reference_mix.sh";
    if (!Bench_RunTool({"bash", script, home.string()})) {
        std::printf("render file: %s failed\n", script.c_str());
        return 1;
    }
    const fs::path a = home / "clip-a.wav", b = home / "clip-b.wav";

    int result = 0;
    {
        const double parse = Bench_Seconds([&] {
            if (!ReferenceMix_Parse({CStr(a.c_str()), CStr(b.c_str())})) result = 1;
        });
        if (result) {
            std::printf("render file: the clips did not parse\n");
            return 1;
        }

        std::string volume;
        const ReferenceMixRef mix = ReferenceMix_Build(CStr(a.c_str()), CStr(b.c_str()), volume);
        if (!mix) {
            std::printf("render file: the mix could not be built\n");
            return 1;
        }

        const fs::path ours = home / "ours.wav", theirs = home / "ffmpeg.wav";
        double prepare = 0.0;
        auto render = [&]() -> double {
            fs::remove(ours);
            bool prepared = false;
            const auto start = std::chrono::steady_clock::now();
            CRenderFile job(mix.get(), 0, CStr(ours.c_str()), 0, prepared);
            prepare = Bench_Since(start);
            if (!prepared) return -1.0;
            const auto started = std::chrono::steady_clock::now();
            if (!job.Start()) return -1.0;
            while (!job.IsDone()) std::this_thread::sleep_for(std::chrono::microseconds(200));
            return Bench_Since(started);
        };
        const std::vector<std::string> ffmpeg = {
            "ffmpeg", "-v", "error", "-nostdin", "-y", "-threads", "1", "-filter_threads", "1", "-i", a.string(),
            "-i", b.string(), "-filter_complex",
            ReferenceMix_FfmpegAudioGraph("0", "1", volume, ""),
            "-c:a", "pcm_s16le", theirs.string()};
        auto peer = [&]() -> double {
            bool ok = true;
            const double seconds = Bench_Seconds([&] { ok = Bench_RunTool(ffmpeg); });
            return ok ? seconds : -1.0;
        };

        // The outputs first.
        if (render() < 0.0 || peer() < 0.0) {
            std::printf("render file: a render failed\n");
            return 1;
        }
        if (!ProbeOk(ours) || !ProbeOk(theirs)) return 1;
        const std::vector<double> ourLevels = SecondLevels(ours), theirLevels = SecondLevels(theirs);
        if (ourLevels.size() != size_t(kLength) || theirLevels.size() != ourLevels.size()) {
            std::printf("render file: %zu and %zu seconds of levels\n", ourLevels.size(), theirLevels.size());
            return 1;
        }
        double worst = 0.0;
        size_t worstAt = 0;
        for (size_t i = 0; i < ourLevels.size(); ++i)
            if (std::fabs(ourLevels[i] - theirLevels[i]) > worst) {
                worst = std::fabs(ourLevels[i] - theirLevels[i]);
                worstAt = i;
            }
        std::printf("190 s reference mix, two lanes, a 10 s crossfade, one volume envelope on both lanes\n");
        std::printf("both outputs: pcm_s16le, 44100 Hz, 2 channels, 190 s (ffprobe)\n");
        std::printf("per-second RMS: worst difference %.3f dB at second %zu (ours %.2f dB, ffmpeg %.2f dB)\n", worst,
                    worstAt, ourLevels[worstAt], theirLevels[worstAt]);
        if (worst > 0.2) result = 1;

        std::vector<double> ourTimes, theirTimes, prepareTimes;
        for (int run = 0; run < kRuns; ++run) {
            ourTimes.push_back(render());
            prepareTimes.push_back(prepare);
            theirTimes.push_back(peer());
        }
        if (*std::min_element(ourTimes.begin(), ourTimes.end()) < 0.0 ||
            *std::min_element(theirTimes.begin(), theirTimes.end()) < 0.0)
            return 1;
        const double ourMedian = Median(ourTimes), theirMedian = Median(theirTimes);
        std::printf("parse of both clips (once, apart): %.3f s\n", parse);
        std::printf("ours:   %.3f s from Start to done (%.0fx real time); preparation %.4f s\n", ourMedian,
                    kLength / ourMedian, Median(prepareTimes));
        std::printf("ffmpeg: %.3f s (%.0fx real time)\n", theirMedian, kLength / theirMedian);
        std::printf("ratio: %.2f\n", ourMedian / theirMedian);
    }
    ParseRegistry_PurgeExpired(true, 0.0);
    Reader_Kill();
    MediaInfoCache_Kill();
    RenderJobChain_Kill();
    AudioIO_Term();
    MemMgr_Kill();
    PeriodicMaint_Kill();
    SysTimer_Kill();
    return result;
}
