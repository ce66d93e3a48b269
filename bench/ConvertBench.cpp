// A 1080p H.264 file with AAC sound converted to a 1280 x 720 MP4 by the conversion job
// (CRenderFile over CMediaConverter; the save dialog answered by script, size row 200:
// H.264 and AAC 256000 at 30 fps), beside ffmpeg scaling and encoding the same file with
// the same settings (libx264 veryfast, main profile, no B-frames, our output's video bit
// rate, aac 256k) in the same run. Both outputs are checked with ffprobe; wall and
// processor times are medians of three runs taken in turn; "ratio" is ours / ffmpeg's.
// Above 1.0 the split of our time is printed: the decoding and fitting alone (the same
// readers at the fitted size, no encoder) against the whole.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BenchTools.h"
#include "analysis/MediaFile.h"
#include "analysis/ParseEntry.h"
#include "analysis/ParsingMgr.h"
#include "engine/AudioIO.h"
#include "engine/MediaConverter.h"
#include "engine/RenderFile.h"
#include "engine/RenderJobChain.h"
#include "export/targets/TargetSize.h"
#include "foundation/AppVersion.h"
#include "foundation/SysTimer.h"
#include "media/AudioBuffer.h"
#include "media/FileTypes.h"
#include "media/MediaReader.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "shell/settings/Registry.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

// Odd, so that Median has a true middle value: index 1 of the three sorted times.
constexpr int kRuns = 3;
constexpr double kLength = 20.0;
constexpr int32_t kTarget = 200;  // 1280 x 720, MP4, H.264, AAC, 30 fps
constexpr int32_t kSizeList = 2245;

CBenchHome s_home{"velmor_bench_convert"};

// The scripted dialog answer selects a row by its position, not by its id, so the id is looked up
// in the current rows; -1 when no row has it.
int32_t SizeRow(int32_t id)
{
    const auto rows = TargetSize_GetRows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == id) return int32_t(i);
    return -1;
}

// Prints the bare values of the first video stream, separated by commas. The path stands in single
// quotes in a shell command, so it must not contain one itself.
std::string Probe(const fs::path& file, const std::string& entries)
{
    return Bench_CommandOutput("ffprobe -v error -select_streams v:0 -of csv=p=0 -show_entries " + entries + " '" +
                               file.string() + "'");
}

// Sorts its own copy, so the caller keeps the order of the runs. The list must not be empty; an
// even count would give the upper of the two middle values.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Times {
    // Stays negative when a run fails, which is what the callers test; cpu means something only
    // when this is not negative.
    double wall = -1.0;
    double cpu = 0.0;
};

}  // namespace

int main()
{
    if (s_home.path.empty()) return 1;
    setenv("VELMOR_AUDIO", "null", 1);
    ScriptedDialogHost dialogs;
    Dialogs_SetHost(&dialogs);
    SysTimer_Init();
    PeriodicMaint_Init();
    MemMgr_Init();
    if (Registry_Start(GetAppVersion()) != 1 || AudioIO_Init() != 1 || FileTypes_Init() != 1 ||
        !RenderJobChain_Init())
        return 1;
    const fs::path home(s_home.path);
    const fs::path cache = home / "cache";
    fs::create_directories(cache);
    if (!Reader_Init(CStr(cache.c_str()), CStr((cache / "text").c_str()))) return 1;

    const fs::path source = home / "source.mp4";
    if (!Bench_RunTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                        "testsrc2=s=1920x1080:r=30:d=" + std::to_string(int(kLength)), "-f", "lavfi", "-i",
                        "sine=f=440:d=" + std::to_string(int(kLength)), "-c:v", "libx264", "-preset", "veryfast",
                        "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k", source.string()})) {
        std::printf("convert: the source could not be made\n");
        return 1;
    }
    const fs::path ours = home / "ours.mp4", theirs = home / "ffmpeg.mp4";
    // One whole conversion. The dialog's answer is set before the job is constructed, and the
    // clocks start only after that, so the preparation is not counted. A job that is not prepared
    // or does not start returns the negative wall time.
    auto convert = [&]() -> Times {
        // Removes the output of the previous run, so that a later probe cannot take an old file
        // for a new one.
        fs::remove(ours);
        dialogs.AnswerFile(ScriptedDialogHost::FileAnswer{
            ours.string(), 1, {{ScriptedDialogHost::PanelStep::kSelect, kSizeList, SizeRow(kTarget), {}}}});
        bool prepared = false;
        CRenderFile job(CStr(source.c_str()), 4, 0, prepared);
        Times t;
        if (!prepared) return t;
        const double cpu = Bench_ProcessSeconds();
        const auto started = std::chrono::steady_clock::now();
        if (!job.Start()) return t;
        while (!job.IsDone()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        // The loop above looks every 200 microseconds, so the wall time can run over by about that
        // much, little beside a conversion lasting seconds.
        t.wall = Bench_Since(started);
        t.cpu = Bench_ProcessSeconds() - cpu;
        return t;
    };
    // The decoding and fitting alone: both readers as the converter opens them, no encoder.
    auto decodeOnly = [&]() -> double {
        const auto started = std::chrono::steady_clock::now();
        bool ok = false;
        CMediaReader audio(CStr(source.c_str()), ok);
        if (ok && audio.OpenAudio())
            while (CAudioBuffer* block = audio.ReadAudio()) block->Release();
        CMediaReader video(CStr(source.c_str()), ok);
        if (ok && video.OpenVideo(CPointV(1280, 720), 1, kPixelRgb24))
            while (CVideoBuffer* frame = video.ReadVideoFrame(100)) {
                // The fitted picture and the frame it came from are released separately, so each
                // must carry a reference of its own.
                CVideoBuffer* fitted = CMediaConverter::FitFrame(frame, 1280, 720);
                if (fitted) fitted->Release();
                frame->Release();
            }
        return Bench_Since(started);
    };

    // This conversion stays out of the medians; its output supplies the bit rate that ffmpeg is
    // then given.
    const Times first = convert();
    if (first.wall < 0.0) {
        std::printf("convert: the conversion did not run\n");
        return 1;
    }
    const std::string probed = Probe(ours, "stream=codec_name,width,height,r_frame_rate,bit_rate");
    std::printf("ours (ffprobe): %s", probed.c_str());
    // The bit rate is the last field of the first line. From "h264,1280,720,30/1,2450000" the
    // search goes back from the line's end to the comma at index 18, and the seven characters
    // after it are taken. Without a comma the text is empty and the check below ends the run.
    const size_t comma = probed.rfind(',', probed.find('\n'));
    const std::string bitRate =
        comma == std::string::npos ? "" : probed.substr(comma + 1, probed.find('\n') - comma - 1);
    if (probed.find("h264,1280,720,30/1") == std::string::npos || bitRate.empty()) {
        std::printf("convert: unexpected output\n");
        return 1;
    }
    // Aiming at the bit rate we actually reached, rather than a nominal one, gives both encoders a
    // like amount of output to produce.
    const std::vector<std::string> ffmpeg = {
        "ffmpeg", "-v", "error", "-nostdin", "-y", "-i", source.string(), "-vf", "scale=1280:720", "-r", "30",
        "-c:v", "libx264", "-preset", "veryfast", "-profile:v", "main", "-bf", "0", "-b:v", bitRate, "-c:a", "aac",
        "-b:a", "256k", "-ar", "44100", "-ac", "2", theirs.string()};
    auto peer = [&]() -> Times {
        Times t;
        bool ok = true;
        // ffmpeg runs as a child process, so its processor time comes from the children's counter,
        // where convert reads that of this process.
        const double cpu = Bench_ChildSeconds();
        t.wall = Bench_Seconds([&] { ok = Bench_RunTool(ffmpeg); });
        t.cpu = Bench_ChildSeconds() - cpu;
        if (!ok) t.wall = -1.0;
        return t;
    };
    // Also outside the medians: it shows that the command works and leaves the file probed next.
    if (peer().wall < 0.0) return 1;
    std::printf("ffmpeg (ffprobe): %s", Probe(theirs, "stream=codec_name,width,height,r_frame_rate,bit_rate").c_str());

    std::vector<double> ourWall, ourCpu, theirWall, theirCpu, decode;
    for (int run = 0; run < kRuns; ++run) {
        // The two initialisers run in order, so our conversion has finished before ffmpeg starts
        // and they do not compete for the processor.
        const Times a = convert(), b = peer();
        if (a.wall < 0.0 || b.wall < 0.0) return 1;
        ourWall.push_back(a.wall);
        ourCpu.push_back(a.cpu);
        theirWall.push_back(b.wall);
        theirCpu.push_back(b.cpu);
        // Measured in each round, though printed only when our wall time turns out longer than
        // ffmpeg's.
        decode.push_back(decodeOnly());
    }
    // Each median is taken on its own, so the wall and processor figures may come from different
    // runs.
    const double wall = Median(ourWall), cpu = Median(ourCpu), peerWall = Median(theirWall),
                 peerCpu = Median(theirCpu);
    std::printf("%.0f s of 1920 x 1080 H.264 and AAC to 1280 x 720 MP4\n", kLength);
    std::printf("ours:   wall %.3f s, processor %.3f s\n", wall, cpu);
    std::printf("ffmpeg: wall %.3f s, processor %.3f s\n", peerWall, peerCpu);
    std::printf("ratio: wall %.2f, processor %.2f\n", wall / peerWall, cpu / peerCpu);
    if (wall / peerWall > 1.0)
        std::printf("where the time goes: decoding and fitting %.3f s of %.3f s, the rest encoding and writing\n",
                    Median(decode), wall);

    ParseRegistry_PurgeExpired(true, 0.0);
    Reader_Kill();
    MediaInfoCache_Kill();
    RenderJobChain_Kill();
    AudioIO_Term();
    // These last three go down in the reverse of the order in which they were started.
    MemMgr_Kill();
    PeriodicMaint_Kill();
    SysTimer_Kill();
    // The host is a local of main, so the pointer to it is cleared before it is destroyed.
    Dialogs_SetHost(nullptr);
    return 0;
}
