// The reference mix with pictures rendered to MP4 by the render job beside ffmpeg rendering
// the whole mix in one command, in the same run. The sound is the reference mix's
// (bench/make_reference_mix.sh, see ReferenceMix.h); the pictures: V1 from ffmpeg's testsrc2
// over 0..100 s and V2 from its mandelbrot source over 90..190 s, 1280 x 720 at 30 fps as
// H.264 MP4, on one picture lane crossfading over 90..100 s with Fade in the transition
// slot. Ours: the mix rendered whole by CRenderFile to the upload target 200 (1280 x 720,
// 30 fps, H.264 level 4, AAC 256000), the media parsed first (timed apart). ffmpeg:
// acrossfade, the volume expression and xfade with the same encoder settings (libx264
// veryfast at the same rate, no B-frames, aac 256k), and for reference crf 23 with B-frames
// and aac 192k. Every output is checked with ffprobe; the PSNR of our frames against
// ffmpeg's at 45, 95 and 140 s is printed; wall times are medians of three runs taken in
// turn; "ratio" is ours / ffmpeg's.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BenchTools.h"
#include "ReferenceMix.h"
#include "analysis/MediaFile.h"
#include "analysis/ParseEntry.h"
#include "analysis/ParseJob.h"
#include "analysis/ParsingMgr.h"
#include "effects/DXTransform.h"
#include "effects/VideoTrans.h"
#include "effects/tables/VideoTransCatalogue.h"
#include "engine/AudioIO.h"
#include "engine/RenderFile.h"
#include "engine/RenderJobChain.h"
#include "foundation/SysTimer.h"
#include "media/FileTypes.h"
#include "media/MemMgr.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecLock.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 3;
constexpr int kWidth = 1280, kHeight = 720, kFps = 30;
constexpr int kFrames = int(kReferenceMixLength) * kFps;
// The upload target 200: 1280 x 720 at 30 fps, AAC 256000 and its H.264 level 4 preset,
// which is this rate at this size.
constexpr int32_t kTarget = 200;
constexpr const char* kVideoBitRate = "4666666";

CBenchHome s_home{"velmor_bench_mp4render"};

// Parses the four files at once, as a drop does, and waits for them: the clips' sound, the
// pictures' video.
bool ParseAll(const std::vector<CStr>& sounds, const std::vector<CStr>& pictures)
{
    std::vector<std::pair<CParseEntry*, int32_t>> entries;
    for (const CStr& path : sounds) entries.emplace_back(CParseEntry::GetOrCreate(path, true, nullptr), kParseAudio);
    for (const CStr& path : pictures) entries.emplace_back(CParseEntry::GetOrCreate(path, true, nullptr), kParseVideo);
    bool ok = true;
    for (auto& [entry, kind] : entries) {
        if (!entry) {
            ok = false;
            continue;
        }
        while (!entry->IsComplete() && !entry->HasFailedJob()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ok = ok && entry->IsJobComplete(kind);
        entry->Release();
    }
    return ok;
}

// The picture lane of the anchor mix: V1 over 0..100 s and V2 over 90..190 s on one lane,
// crossfading over the overlap with Fade in the transition slot. False when it cannot be made.
bool AddPictures(CTimeline* mix, const CStr& v1, const CStr& v2)
{
    CSpecLane* lane = mix->AddLane(kSpecLaneVideo);
    if (!lane) return false;
    // The clips play at their own speed, as the sound's lanes do.
    lane->SetStretchMode(0);
    CSpecTrack* first = lane->AddItem(kSpecMediaVideo, v1, 0.0, 0.0, 100.0, 0.0);
    CSpecTrack* second = lane->AddItem(kSpecMediaVideo, v2, 90.0, 0.0, 100.0, 0.0);
    if (!first || !second || std::fabs(second->GetEnd() - kReferenceMixLength) > 0.05) {
        std::printf("mp4 render: the clips did not take their places (%s, %s, second ends at %.3f s)\n",
                    first ? "V1" : "no V1", second ? "V2" : "no V2", second ? second->GetEnd() : 0.0);
        return false;
    }
    mix->UpdateLaneEndsLocked(kSpecLockBoth);
    CSpecTrackFx* fx = second->GetFxPtr();
    if (!fx->IsCrossfadedWithPrevious()) fx->RemoveCrossfade(1);
    CSpecEffect* model = SpecEffect_New(nullptr);
    if (!model) return false;
    VideoTrans_InitEffect(model, VideoTrans_GetRow(kVideoTransRowFade)->clsid);
    CSpecEffect* fade = fx->GetOrCreateSlot(1, model);
    model->Release();
    fx->FitSlotsToFadeIn();
    if (!fade || !fx->IsCrossfadedWithPrevious() || std::fabs(fx->GetFadeIn() - 10.0) > 0.01) {
        std::printf("mp4 render: no 10 s crossfade with Fade (fade-in %.3f s)\n", fx->GetFadeIn());
        return false;
    }
    return true;
}

// ffprobe's view: h264 1280 x 720 with 5700 frames, AAC 44100 Hz 2 channels, 190 s within
// two AAC frames (the encoder's start delay, the last frame).
bool ProbeOk(const fs::path& file)
{
    const std::string video = Bench_CommandOutput(
        "ffprobe -v error -select_streams v -of default=nw=1:nk=1 -show_entries stream=codec_name,width,height,nb_frames '" +
        file.string() + "'");
    const std::string audio = Bench_CommandOutput(
        "ffprobe -v error -select_streams a -of default=nw=1:nk=1 -show_entries stream=codec_name,sample_rate,channels '" +
        file.string() + "'");
    const double duration = std::atof(
        Bench_CommandOutput("ffprobe -v error -of default=nw=1:nk=1 -show_entries format=duration '" + file.string() + "'")
            .c_str());
    const bool ok = video == "h264\n1280\n720\n" + std::to_string(kFrames) + "\n" && audio == "aac\n44100\n2\n" &&
                    std::fabs(duration - kReferenceMixLength) <= 2.0 * 1024 / 44100 + 1e-3;
    if (!ok)
        std::printf("mp4 render: %s: unexpected streams or length:\n%s%s%.4f s\n", file.c_str(), video.c_str(),
                    audio.c_str(), duration);
    return ok;
}

// One picture at a time as RGB24, decoded by ffmpeg.
std::vector<uint8_t> FrameAt(const fs::path& file, double seconds, const fs::path& scratch)
{
    char at[32];
    std::snprintf(at, sizeof at, "%.3f", seconds);
    if (!Bench_RunTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-ss", at, "-i", file.string(), "-frames:v", "1",
                        "-f", "rawvideo", "-pix_fmt", "rgb24", scratch.string()}))
        return {};
    std::vector<uint8_t> bytes = Bench_ReadFile(scratch.string());
    fs::remove(scratch);
    return bytes;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size() || a.empty()) return -1.0;
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - b[i];
        sum += d * d;
    }
    const double mse = sum / double(a.size());
    return mse > 0.0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool MakeClip(const std::string& source, const fs::path& out)
{
    return Bench_RunTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                          source + "=s=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + ":r=" +
                              std::to_string(kFps),
                          "-t", "100", "-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-g",
                          std::to_string(2 * kFps), "-pix_fmt", "yuv420p", out.string()});
}

}  // namespace

int main()
{
    if (s_home.path.empty()) return 1;
    setenv("VELMOR_AUDIO", "null", 1);
    SysTimer_Init();
    PeriodicMaint_Init();
    MemMgr_Init();
    DXTransform_RegisterBuiltIn();
    if (!ParseVideoTrans()) return 1;
    if (AudioIO_Init() != 1 || FileTypes_Init() != 1 || !RenderJobChain_Init()) return 1;
    const fs::path home(s_home.path);
    const fs::path cache = home / "cache";
    fs::create_directories(cache);
    if (!Reader_Init(CStr(cache.c_str()), CStr((cache / "text").c_str()))) return 1;
    // The frame sources' display lookup answers from the media records.
    if (!MediaInfoCache_Init()) return 1;

    const std::string script = std::string(VELMOR_SOURCE_DIR) + "/bench/make_reference_mix.sh";
    const fs::path a = home / "clip-a.wav", b = home / "clip-b.wav", v1 = home / "v1.mp4", v2 = home / "v2.mp4";
    const auto setup = std::chrono::steady_clock::now();
    if (!Bench_RunTool({"bash", script, home.string()}) || !MakeClip("testsrc2", v1) || !MakeClip("mandelbrot", v2)) {
        std::printf("mp4 render: the inputs could not be made\n");
        return 1;
    }
    std::printf("inputs made in %.1f s (untimed)\n", Bench_Since(setup));

    int result = 0;
    {
        const auto parse = std::chrono::steady_clock::now();
        if (!ParseAll({CStr(a.c_str()), CStr(b.c_str())}, {CStr(v1.c_str()), CStr(v2.c_str())})) {
            std::printf("mp4 render: the media did not parse\n");
            return 1;
        }
        const double parseSeconds = Bench_Since(parse);
        std::string volume;
        const ReferenceMixRef mix = ReferenceMix_Build(CStr(a.c_str()), CStr(b.c_str()), volume);
        if (!mix || !AddPictures(mix.get(), CStr(v1.c_str()), CStr(v2.c_str()))) {
            std::printf("mp4 render: the mix could not be built\n");
            return 1;
        }

        const fs::path ours = home / "ours.mp4";
        const fs::path matched = home / "ffmpeg.mp4", reference = home / "ffmpeg-ref.mp4";
        auto render = [&]() -> double {
            fs::remove(ours);
            const auto start = std::chrono::steady_clock::now();
            {
                bool prepared = false;
                CRenderFile job(mix.get(), 0, CStr(ours.c_str()), kTarget, prepared);
                if (!prepared || !job.Start()) return -1.0;
                while (!job.IsDone()) std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            return Bench_Since(start);
        };
        auto ffmpeg = [&](bool same, const fs::path& out) -> double {
            std::vector<std::string> args = {
                "ffmpeg", "-v", "error", "-nostdin", "-y", "-i", a.string(), "-i", b.string(), "-i", v1.string(), "-i",
                v2.string(), "-filter_complex",
                ReferenceMix_FfmpegAudioGraph("0", "1", volume, "aout") +
                    ";[2][3]xfade=transition=fade:duration=10:offset=90,format=yuv420p[vout]",
                "-map", "[vout]", "-map", "[aout]", "-c:v", "libx264", "-preset", "veryfast"};
            if (same)
                args.insert(args.end(), {"-b:v", kVideoBitRate, "-bf", "0", "-profile:v", "main", "-c:a", "aac", "-b:a",
                                         "256k"});
            else
                args.insert(args.end(), {"-crf", "23", "-c:a", "aac", "-b:a", "192k"});
            args.push_back(out.string());
            bool ok = true;
            const double seconds = Bench_Seconds([&] { ok = Bench_RunTool(args); });
            return ok ? seconds : -1.0;
        };

        // The outputs first.
        if (render() < 0.0 || ffmpeg(true, matched) < 0.0 || ffmpeg(false, reference) < 0.0) {
            std::printf("mp4 render: a render failed\n");
            return 1;
        }
        if (!ProbeOk(ours) || !ProbeOk(matched) || !ProbeOk(reference)) return 1;
        std::printf("190 s reference mix with pictures: two clips of 1280 x 720 at 30 fps, a 10 s crossfade with Fade\n");
        std::printf("all outputs: h264 1280 x 720, %d frames; aac 44100 Hz 2 channels; 190 s (ffprobe)\n", kFrames);
        std::printf("parsing the four media files first: %.2f s (not in the render times)\n", parseSeconds);
        for (const double at : {45.0, 95.0, 140.0}) {
            const double psnr = Psnr(FrameAt(ours, at, home / "ours.rgb"), FrameAt(matched, at, home / "theirs.rgb"));
            std::printf("PSNR of our frame against ffmpeg's at %.0f s: %.2f dB\n", at, psnr);
            if (psnr < 20.0) result = 1;
        }

        std::vector<double> ourTimes, matchedTimes, referenceTimes;
        for (int run = 0; run < kRuns; ++run) {
            ourTimes.push_back(render());
            matchedTimes.push_back(ffmpeg(true, matched));
            referenceTimes.push_back(ffmpeg(false, reference));
        }
        for (const auto* times : {&ourTimes, &matchedTimes, &referenceTimes})
            if (*std::min_element(times->begin(), times->end()) < 0.0) return 1;
        const double ourMedian = Median(ourTimes), matchedMedian = Median(matchedTimes);
        const double referenceMedian = Median(referenceTimes);
        std::printf("ours (CRenderFile, whole mix): %.2f s\n", ourMedian);
        std::printf("ffmpeg, same settings (%s b/s, no B-frames, aac 256k): %.2f s\n", kVideoBitRate, matchedMedian);
        std::printf("ffmpeg, crf 23 with B-frames, aac 192k: %.2f s\n", referenceMedian);
        std::printf("ratio: %.2f (aim 0.90 or less); against the crf 23 command: %.2f\n", ourMedian / matchedMedian,
                    ourMedian / referenceMedian);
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
