// Capture: 60 s of a 1280 x 720 X display (an Xvfb of the benchmark's own) at 30 fps into
// an MP4 through the capture graph (x11grab, conversion to RGB24, the video sink, H.264 by
// our writer at the upload target 200's settings), beside ffmpeg grabbing and encoding the
// same display with the same encoder settings in the same run; processor seconds per
// second of capture, "ratio" ours / ffmpeg's (aim 1.1 or less). Then the monitor graph's
// meter: an ALSA PCM of type "file" plays 1 s of silence and then a full-scale tone; the
// latency is how much sound after the onset had been delivered when the meter first read
// above half scale (the PCM delivers faster than real time, so source time, not wall time).
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "BenchTools.h"
#include "analysis/LevelMeter.h"
#include "engine/CaptureDevice.h"
#include "engine/CaptureFilter.h"
#include "engine/CaptureSink.h"
#include "export/EncoderMgr.h"
#include "foundation/GraphHelpers.h"
#include "foundation/SysTimer.h"
#include "media/AudioFormat.h"
#include "media/FilterGraph.h"
#include "media/FileTypes.h"
#include "media/MemMgr.h"
#include "media/VideoFormat.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 1280, kHeight = 720, kFps = 30, kSeconds = 60;
constexpr int32_t kTarget = 200;
constexpr const char* kVideoBitRate = "4666666";

CBenchHome s_home{"velmor_bench_capture"};

int Frames(const std::string& file)
{
    return std::atoi(Bench_CommandOutput("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                                         "stream=nb_read_packets -of csv=p=0 '" + file + "'")
                         .c_str());
}

// Ours: processor seconds per second captured; frames in the file.
double CaptureOurs(const std::string& display, const std::string& out, int& frames)
{
    setenv("VELMOR_CAPTURE_X11", display.c_str(), 1);
    CCaptureDevice device(0, kCaptureKindVideo);
    if (!device.Select(CStr(("X display " + display).c_str()))) return -1.0;
    CCaptureFilter* filter = device.GetFilter();
    if (!filter || !filter->SetFormat(MediaType_Rgb24(kWidth, -kHeight, 10000000 / kFps))) return -1.0;
    CEncoderMgr mgr(false, true, false);
    mgr.SetOutputPath(CStr(out.c_str()));
    if (!mgr.SetTarget(kTarget)) return -1.0;
    CAudioFormat audio;
    CVideoFormat video;
    video.Set(CPointV{kWidth, kHeight}, float(kFps), 0, 24, 0, 0);
    CStr error;
    if (mgr.Open(error, audio, video, 0, -1.0) != 1) return -1.0;
    auto* sink = new CCaptureSink(1, nullptr);
    double cpu = -1.0;
    {
        CFilterGraph graph;
        graph.AddFilter(filter);
        graph.AddFilter(sink);
        if (Dshow_ConnectFilters(filter, sink, &graph, kMediaKindVideo) == kHrOk) {
            sink->SetWriter(&mgr);
            const double before = Bench_ProcessSeconds();
            if (graph.Run()) {
                std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
                graph.Stop();
                cpu = (Bench_ProcessSeconds() - before) / kSeconds;
            }
            sink->SetWriter(nullptr);
        }
    }
    sink->Release();
    filter->Release();
    mgr.Close();
    frames = Frames(out);
    return cpu;
}

double CaptureFfmpeg(const std::string& display, const std::string& out, int& frames)
{
    const double before = Bench_ChildSeconds();
    const bool ok = Bench_RunTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "x11grab", "-draw_mouse", "0",
                                   "-framerate", std::to_string(kFps), "-video_size",
                                   std::to_string(kWidth) + "x" + std::to_string(kHeight), "-i", display, "-t",
                                   std::to_string(kSeconds), "-c:v", "libx264", "-preset", "veryfast", "-b:v",
                                   kVideoBitRate, "-bf", "0", "-profile:v", "main", "-pix_fmt", "yuv420p", out});
    frames = Frames(out);
    return ok ? (Bench_ChildSeconds() - before) / kSeconds : -1.0;
}

// Seconds of sound after the onset delivered when the meter first read above half scale.
double MeterLatency(const std::string& dir)
{
    const std::string tone = dir + "/onset.raw";
    if (!Bench_RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed", tone, "synth", "1", "sine",
                        "1000", "vol", "0", ":", "synth", "120", "sine", "1000", "vol", "0.99"}))
        return -1.0;
    std::ofstream(dir + "/asound.conf") << "</usr/share/alsa/alsa.conf>\npcm.velmoronset {\n type file\n slave.pcm "
                                           "\"null\"\n file \"/dev/null\"\n infile \""
                                        << tone << "\"\n format \"raw\"\n hint { show on description \"Onset\" }\n}\n";
    setenv("ALSA_CONFIG_PATH", (dir + "/asound.conf").c_str(), 1);
    CCaptureDevice device(0, kCaptureKindAudio);
    if (!device.Select(CStr("Onset"))) return -1.0;
    CaptureMonitor monitor;
    if (!CaptureMonitor_Build(monitor, device)) return -1.0;
    // The sound delivered so far, as the meter's sink writes it into a WAV beside the meter.
    CEncoderMgr mgr(true, false, false);
    mgr.SetOutputPath(CStr((dir + "/onset.wav").c_str()));
    CAudioFormat audio;
    audio.SetDefaultPcm();
    CStr error;
    double latency = -1.0;
    monitor.graph->Pause();
    if (mgr.Open(error, audio, CVideoFormat(), 0, -1.0) == 1) {
        monitor.sink->SetWriter(&mgr);
        monitor.graph->Run();
        CLevelMeter* meter = monitor.sink->GetLevelMeter();
        for (int i = 0; meter && i < 2000000; ++i) {
            if (meter->GetLevel(0) > CLevelMeter::kLevelScale / 2) {
                latency = mgr.GetWrittenDuration() - 1.0;
                break;
            }
            std::this_thread::yield();
        }
        if (meter) meter->Release();
        monitor.graph->Stop();
        monitor.sink->SetWriter(nullptr);
        mgr.Close();
    }
    CaptureMonitor_Release(monitor);
    return latency;
}

}  // namespace

int main()
{
    SysTimer_Init();
    MemMgr_Init();
    FileTypes_Init();
    CBenchDir dir("velmor_bench_capture_out");
    std::string display;
    const pid_t xvfb = Bench_StartXvfb(display, "1280x720x24");
    if (!xvfb) {
        std::printf("capture: Xvfb did not start\n");
        return 1;
    }
    int ourFrames = 0, peerFrames = 0;
    const double ours = CaptureOurs(display, dir.path + "/ours.mp4", ourFrames);
    const double peer = CaptureFfmpeg(display, dir.path + "/ffmpeg.mp4", peerFrames);
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    std::printf("capture of a %d x %d X display at %d fps for %d s into H.264 MP4 (%s b/s, no B-frames)\n", kWidth,
                kHeight, kFps, kSeconds, kVideoBitRate);
    std::printf("ours (capture graph, %d frames): %.3f processor s per s\n", ourFrames, ours);
    std::printf("ffmpeg x11grab + libx264 (%d frames): %.3f processor s per s\n", peerFrames, peer);
    std::printf("ratio: %.2f (aim 1.1 or less)\n", peer > 0 ? ours / peer : 0.0);
    const double latency = MeterLatency(dir.path);
    std::printf("meter latency from the onset to above half scale: %.1f ms of sound\n", latency * 1000.0);
    MemMgr_Kill();
    SysTimer_Kill();
    return ours > 0 && peer > 0 && latency >= 0 ? 0 : 1;
}
