// The reference mix with pictures rendered to MP4 beside ffmpeg rendering the whole mix in
// one command, in the same run. The sound is the render job's (bench/make_reference_mix.sh,
// see ReferenceMix.h); the pictures: V1 from ffmpeg's testsrc2 over 0..100 s and V2 from
// its mandelbrot source over 90..190 s, 1280 x 720 at 30 fps as H.264 MP4, with a 10 s
// dissolve. Ours: the sound rendered to WAV by CRenderFile, then a harness standing in for
// the compositor: V1 and V2 read through CMediaReader, the overlap blended by the Fade
// transition through CVideoEffMgr, frames and the WAV's sound (CWavReader) written from two
// producer threads through CEncoderMgr into the MP4 writer (H.264 level 5, AAC 256000).
// ffmpeg: acrossfade, the volume expression and xfade with the same encoder settings
// (libx264 veryfast at the same rate, no B-frames, aac 256k), and for reference crf 23
// with B-frames and aac 192k. Every output is checked with ffprobe; the PSNR of our frames
// against ffmpeg's at 45, 95 and 140 s is printed; wall times are medians of three runs
// taken in turn; "ratio" is ours / ffmpeg's.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BenchTools.h"
#include "ReferenceMix.h"
#include "analysis/MediaFile.h"
#include "analysis/ParsingMgr.h"
#include "effects/DXTransform.h"
#include "effects/VideoEffMgr.h"
#include "effects/VideoTrans.h"
#include "effects/tables/VideoTransCatalogue.h"
#include "engine/AudioIO.h"
#include "engine/RenderFile.h"
#include "engine/RenderJobChain.h"
#include "export/EncoderMgr.h"
#include "export/wav/MediaWriter.h"
#include "export/writers/Mp4Writer.h"
#include "foundation/SysTimer.h"
#include "media/AudioBuffer.h"
#include "media/AudioFormat.h"
#include "media/FileTypes.h"
#include "media/MediaReader.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "media/VideoFormat.h"
#include "media/WavReader.h"
#include "mixdoc/SpecEffect.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 3;
constexpr int kWidth = 1280, kHeight = 720, kFps = 30;
constexpr int kClipFrames = 100 * kFps;
constexpr int kOverlapStart = 90 * kFps, kOverlapFrames = 10 * kFps;
constexpr int kFrames = int(kReferenceMixLength) * kFps;
constexpr int32_t kAudioBlock = 4410;
// Level 5 of our H.264 presets at this size and rate.
constexpr const char* kVideoBitRate = "9333332";

CBenchHome s_home{"velmor_bench_mp4render"};

struct Released {
    void operator()(CRefObject* object) const
    {
        if (object) object->Release();
    }
};

// One clip's frames in order, RGB32 at the output size.
class CClip {
public:
    explicit CClip(const fs::path& path) : m_reader(CStr(path.c_str()), m_ok)
    {
        m_ok = m_ok && m_reader.OpenVideo(CPointV(kWidth, kHeight), 1, kPixelRgb32) == 1;
    }
    bool IsOk() const { return m_ok; }
    CVideoBuffer* Next() { return m_ok ? m_reader.ReadVideoFrame(100) : nullptr; }

private:
    bool m_ok = false;
    CMediaReader m_reader;
};

// The compositor's one job here: V1, the dissolve, V2, and the rendered sound, into one MP4.
class CHarness {
public:
    CHarness(const fs::path& v1, const fs::path& v2, const fs::path& wav, const fs::path& out)
        : m_v1(v1), m_v2(v2), m_wav(wav), m_out(out)
    {
    }

    bool Run()
    {
        CEncoderMgr mgr(true, true, false);
        mgr.SetOutputPath(CStr(m_out.c_str()));
        if (!mgr.CreateWriter(CStr(u"mp4"))) return Fail("no MP4 writer");
        {
            CCurrentEncoderMgr current(mgr);
            const int32_t level = 5;
            const int32_t audio = CEncoderMgr::FindAudioPreset(kMp4EncoderAac, 256000);
            const int32_t video = CEncoderMgr::FindVideoPreset(kMp4EncoderH264, &level);
            if (audio < 0 || video < 0 || !mgr.SelectPreset(kPresetAudio, audio) ||
                !mgr.SelectPreset(kPresetVideo, video))
                return Fail("no AAC 256000 or H.264 level 5 preset");
        }
        CAudioFormat audioFormat;
        audioFormat.SetDefaultPcm();
        CVideoFormat videoFormat;
        videoFormat.Set(CPointV{kWidth, kHeight}, float(kFps), 0, 24, 0, 0);
        CStr error;
        if (!mgr.Open(error, audioFormat, videoFormat, 0, kReferenceMixLength)) return Fail("the writer did not open");

        std::atomic<bool> audioLive{true}, videoLive{true};
        bool audioOk = false, videoOk = false;
        std::thread sound([&] {
            audioOk = WriteSound(mgr, videoLive);
            audioLive = false;
        });
        std::thread pictures([&] {
            videoOk = WritePictures(mgr, audioLive);
            videoLive = false;
        });
        sound.join();
        pictures.join();
        const bool closed = mgr.Close() == 1;
        if (!audioOk) return Fail("the sound was not written");
        if (!videoOk) return Fail("the pictures were not written");
        return closed || Fail("the writer did not finish the file");
    }

private:
    static bool Fail(const char* what)
    {
        std::printf("mp4 render: %s\n", what);
        return false;
    }

    // Waits for the pacing to let this stream write.
    template <class Can>
    static void WaitTurn(Can can)
    {
        while (!can()) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }

    bool WriteSound(CEncoderMgr& mgr, const std::atomic<bool>& videoLive)
    {
        bool ok = false;
        CWavReader reader(CStr(m_wav.c_str()), ok);
        if (!ok) return false;
        const int64_t frames = reader.GetDataSize() / 4;
        for (int64_t at = 0; at < frames && ok; at += kAudioBlock) {
            const int32_t count = int32_t(std::min<int64_t>(kAudioBlock, frames - at));
            std::unique_ptr<CAudioBuffer, Released> block(reader.ReadPcm16(count, at));
            if (!block) return false;
            WaitTurn([&] { return mgr.CanWriteAudio(videoLive.load(), double(at) / 44100.0); });
            ok = mgr.WriteSamples(block.get()) == 1;
        }
        return mgr.WriteSamples(static_cast<CAudioBuffer*>(nullptr)) == 1 && ok;
    }

    bool WritePictures(CEncoderMgr& mgr, const std::atomic<bool>& audioLive)
    {
        CClip v1(m_v1), v2(m_v2);
        if (!v1.IsOk() || !v2.IsOk()) return false;
        CVideoEffMgr* effects = new CVideoEffMgr;
        CSpecEffect* fade = SpecEffect_New(nullptr);
        VideoTrans_InitEffect(fade, VideoTrans_GetRow(kVideoTransRowFade)->clsid);
        fade->SetTimeRange(1.0, 0.0);
        CVideoEffEntry* entry = effects->GetInstance(fade);
        bool ok = entry != nullptr;
        for (int i = 0; i < kFrames && ok; ++i) {
            std::unique_ptr<CVideoBuffer, Released> frame;
            if (i < kOverlapStart) {
                frame.reset(v1.Next());
            } else if (i < kOverlapStart + kOverlapFrames) {
                std::unique_ptr<CVideoBuffer, Released> a(v1.Next()), b(v2.Next());
                if (a && b)
                    frame.reset(effects->Transform(fade, a.get(), b.get(), &entry,
                                                   double(i - kOverlapStart) / kOverlapFrames));
            } else {
                frame.reset(v2.Next());
            }
            if (!frame) {
                std::printf("mp4 render: no picture for frame %d\n", i);
                ok = false;
                break;
            }
            WaitTurn([&] { return mgr.CanWriteVideo(audioLive.load(), double(i) / kFps); });
            ok = mgr.WriteSamples(frame.get()) == 1;
        }
        effects->ReleaseInstance(fade, &entry);
        fade->Release();
        effects->Release();
        return mgr.WriteSamples(static_cast<CVideoBuffer*>(nullptr)) == 1 && ok;
    }

    fs::path m_v1, m_v2, m_wav, m_out;
};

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
        if (!ReferenceMix_Parse({CStr(a.c_str()), CStr(b.c_str())})) {
            std::printf("mp4 render: the clips did not parse\n");
            return 1;
        }
        std::string volume;
        const ReferenceMixRef mix = ReferenceMix_Build(CStr(a.c_str()), CStr(b.c_str()), volume);
        if (!mix) {
            std::printf("mp4 render: the mix could not be built\n");
            return 1;
        }

        const fs::path wav = home / "ours.wav", ours = home / "ours.mp4";
        const fs::path matched = home / "ffmpeg.mp4", reference = home / "ffmpeg-ref.mp4";
        double soundSeconds = 0.0, harnessSeconds = 0.0;
        auto render = [&]() -> double {
            fs::remove(wav);
            fs::remove(ours);
            const auto start = std::chrono::steady_clock::now();
            {
                bool prepared = false;
                CRenderFile job(mix.get(), 0, CStr(wav.c_str()), 0, prepared);
                if (!prepared || !job.Start()) return -1.0;
                while (!job.IsDone()) std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            soundSeconds = Bench_Since(start);
            const auto harness = std::chrono::steady_clock::now();
            if (!CHarness(v1, v2, wav, ours).Run()) return -1.0;
            harnessSeconds = Bench_Since(harness);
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
        std::printf("190 s reference mix with pictures: two clips of 1280 x 720 at 30 fps, a 10 s dissolve\n");
        std::printf("all outputs: h264 1280 x 720, %d frames; aac 44100 Hz 2 channels; 190 s (ffprobe)\n", kFrames);
        for (const double at : {45.0, 95.0, 140.0}) {
            const double psnr = Psnr(FrameAt(ours, at, home / "ours.rgb"), FrameAt(matched, at, home / "theirs.rgb"));
            std::printf("PSNR of our frame against ffmpeg's at %.0f s: %.2f dB\n", at, psnr);
            if (psnr < 20.0) result = 1;
        }

        std::vector<double> ourTimes, soundTimes, harnessTimes, matchedTimes, referenceTimes;
        for (int run = 0; run < kRuns; ++run) {
            ourTimes.push_back(render());
            soundTimes.push_back(soundSeconds);
            harnessTimes.push_back(harnessSeconds);
            matchedTimes.push_back(ffmpeg(true, matched));
            referenceTimes.push_back(ffmpeg(false, reference));
        }
        for (const auto* times : {&ourTimes, &matchedTimes, &referenceTimes})
            if (*std::min_element(times->begin(), times->end()) < 0.0) return 1;
        const double ourMedian = Median(ourTimes), matchedMedian = Median(matchedTimes);
        const double referenceMedian = Median(referenceTimes);
        std::printf("ours:   %.2f s (sound to WAV %.2f s, harness %.2f s)\n", ourMedian, Median(soundTimes),
                    Median(harnessTimes));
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
