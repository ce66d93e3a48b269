// Renders through CEncoderMgr beside ffmpeg writing the same input, in one run, on the
// same disk. AVI: 20 s of 1280 x 720 BGR24 at 30 fps with stereo 16-bit PCM (past 1 GB,
// so the OpenDML form) against ffmpeg muxing the same raw streams into AVI. Windows Media:
// 60 s of the same frames at level 5 with WMA at 128 kbps against ffmpeg's wmv2 and wmav2
// at the same bit rates, one thread each. Outputs are checked with ffprobe (frame counts,
// codecs); prints wall times and the ratio ours / ffmpeg's.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchTools.h"
#include "export/EncoderMgr.h"
#include "export/writers/WmWriter.h"
#include "foundation/Framework.h"
#include "media/AudioBuffer.h"
#include "media/AudioFormat.h"
#include "media/FileTypes.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "media/VideoFormat.h"
#include "platform/resources/ResModule.h"

using namespace velmor;

namespace {

// Builds one second of pictures and sound in memory, also saves it as raw files for ffmpeg, and
// encodes the same looped material with both sides, first to AVI and then to Windows Media. Render
// pushes audio and pictures frame by frame through an encoder manager, while ffmpeg runs as a
// child process reading the raw files. Wall and processor time are taken around each encode, and
// ffprobe's packet counts then decide whether the outputs count as good. Failures are added up and
// become the exit status. The resource module must be handed to the Windows Media writer before
// the first render and detached before it is freed.
constexpr int32_t kW = 1280, kH = 720, kRate = 44100, kFps = 30, kDistinct = 30;
// Divides exactly, 44100 / 30 = 1470, so 30 blocks use up the second of audio with no remainder
// and sound and picture stay in step.
constexpr int32_t kBlock = kRate / kFps;  // audio frames per video frame

// Owns one reference to each picture and gives it back in the destructor, so it is passed by
// reference. With kDistinct equal to kFps, pictures and audio both repeat after exactly one
// second, which lets ffmpeg loop the two raw files the same number of times.
struct Input {
    std::vector<CVideoBuffer*> frames;  // kDistinct pictures, cycled
    std::vector<int16_t> audio;         // one second, interleaved stereo, cycled

    Input()
    {
        for (int32_t i = 0; i < kDistinct; ++i) {
            CVideoBuffer* f = MemMgr_GetVideoBuffer(CPointV(kW, kH), kPixelRgb24);
            for (int32_t y = 0; y < kH; ++y) {
                uint8_t* p = f->GetPlane(0) + size_t(y) * size_t(f->GetPitch(0));
                for (int32_t x = 0; x < kW; ++x) {
                    // The sums wrap at 256: x = 300 in picture 2 gives 316, stored as 60. The
                    // largest shift, 29 * 8 = 232, stays below 256, so no two of the pictures are
                    // alike.
                    p[x * 3] = uint8_t(x + i * 8);
                    p[x * 3 + 1] = uint8_t(y + i * 3);
                    p[x * 3 + 2] = uint8_t((x ^ y) + i);
                }
            }
            f->SetTopDown(true);
            frames.push_back(f);
        }
        audio.resize(size_t(kRate) * 2);
        for (int32_t i = 0; i < kRate; ++i) {
            audio[size_t(i) * 2] = int16_t(9000 * std::sin(i * 0.0627));
            audio[size_t(i) * 2 + 1] = int16_t(7000 * std::sin(i * 0.0411));
        }
    }
    ~Input()
    {
        for (CVideoBuffer* f : frames) f->Release();
    }

    // The raw streams ffmpeg reads: the distinct pictures once (looped by ffmpeg) and
    // the second of audio once.
    bool WriteRaw(const std::string& video, const std::string& pcm) const
    {
        std::ofstream v(video, std::ios::binary), a(pcm, std::ios::binary);
        // Rows are written one by one at 3840 bytes each, leaving out any padding the pitch adds,
        // because ffmpeg's rawvideo input expects tightly packed pictures.
        for (CVideoBuffer* f : frames)
            for (int32_t y = 0; y < kH; ++y)
                v.write(reinterpret_cast<const char*>(f->GetPlane(0) + size_t(y) * size_t(f->GetPitch(0))), kW * 3);
        a.write(reinterpret_cast<const char*>(audio.data()), std::streamsize(audio.size() * 2));
        return bool(v) && bool(a);
    }

    // A planar float block of the mixer's kind holding the audio of video frame i.
    CAudioBuffer* Block(int32_t i) const
    {
        // The caller releases the block. Frame 31 wraps to 1 and starts at sample 1470; frame 29
        // starts at 42630 and ends exactly at 44100, so the reads stay inside the stored second.
        CAudioBuffer* b = MemMgr_GetAudioBuffer(2, kRate, kBlock, false);
        const int32_t first = (i % kFps) * kBlock;
        float* l = b->GetPlaneFloat(0);
        float* r = b->GetPlaneFloat(1);
        for (int32_t k = 0; k < kBlock; ++k) {
            // Dividing by 32768 maps 16-bit samples to -1.0 up to just under 1.0.
            l[k] = audio[size_t(first + k) * 2] / 32768.0f;
            r[k] = audio[size_t(first + k) * 2 + 1] / 32768.0f;
        }
        b->SetRange(0, kBlock);
        return b;
    }
};

// Writer and presets are chosen before Open. A negative preset skips the selection, and stream 1
// is video, 0 audio.
bool Render(const Input& in, const std::string& path, int32_t seconds, int32_t videoPreset, int32_t audioPreset)
{
    CEncoderMgr mgr(true, true, false);
    mgr.SetOutputPath(CStr(path.c_str()));
    if (!mgr.CreateWriter(CStr(path.c_str()))) return false;
    if (videoPreset >= 0) mgr.SelectPreset(1, videoPreset);
    if (audioPreset >= 0) mgr.SelectPreset(0, audioPreset);
    CAudioFormat audio;
    audio.Set(16, 2, kRate, 0, 0.0);
    CVideoFormat video;
    video.Set(CPointV(kW, kH), float(kFps), 0, 24, kScanProgressive, 0.0);
    CStr error;
    if (mgr.Open(error, audio, video, 0, -1.0) != 1) return false;
    bool ok = true;
    for (int32_t i = 0; i < seconds * kFps && ok; ++i) {
        CAudioBuffer* block = in.Block(i);
        // Each frame's audio goes in ahead of its picture. A failed audio write skips the picture
        // and ends the loop, but the block is still released.
        ok = mgr.WriteSamples(block) == 1 && mgr.WriteSamples(in.frames[size_t(i % kDistinct)]) == 1;
        block->Release();
    }
    // Close stands first so that it runs even after a failed write; its time is part of the
    // measured render.
    return mgr.Close() == 1 && ok;
}

std::string Probe(const std::string& path)
{
    // Packets are counted without decoding them. The output is plain key=value lines, which the
    // text searches below depend on. The path sits in single quotes for the shell, so it must not
    // contain one.
    return Bench_CommandOutput("ffprobe -v error -count_packets -show_entries stream=codec_name,nb_read_packets "
                               "-of default=nw=1 '" + path + "'");
}

// Finds the codec's line, then the first packet count after it, so another stream's count listed
// earlier is not picked up. The 16 skips "nb_read_packets=", and "nb_read_packets=600" yields 600.
// A missing codec or count gives -1, which matches no expected total.
int32_t VideoPackets(const std::string& probe, const char* codec)
{
    const size_t at = probe.find(std::string("codec_name=") + codec);
    const size_t n = at == std::string::npos ? at : probe.find("nb_read_packets=", at);
    return n == std::string::npos ? -1 : std::atoi(probe.c_str() + n + 16);
}

// Processor seconds of this process (self) or of the finished children.
double CpuSeconds(int who)
{
    // The totals are cumulative, so callers subtract an earlier reading. They cover all threads
    // and can exceed the wall time.
    struct rusage u {};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void Report(const char* what, double ours, double theirs, double oursCpu, double theirsCpu)
{
    // The ratio uses wall time only; above 1 means our render was slower.
    std::printf("%-40s ours %7.2f s (cpu %6.2f)   ffmpeg %7.2f s (cpu %6.2f)   ratio %.2f\n", what, ours, oursCpu,
                theirs, theirsCpu, ours / theirs);
}

}  // namespace

int main()
{
    FileTypes_Init();
    ResModule* resources = Res_LoadModule(VELMOR_WENDRA);
    if (!resources) {
        std::fprintf(stderr, "the resource library is missing\n");
        return 1;
    }
    WmWriter_SetProfileModule(resources);
    CBenchDir dir("velmor_bench_aviwm");
    const std::string raw = dir.path + "/in.bgr", pcm = dir.path + "/in.pcm";
    Input in;
    if (!in.WriteRaw(raw, pcm)) return 1;
    int failures = 0;

    // AVI: 600 frames, 20 s of audio.
    {
        const std::string ours = dir.path + "/ours.avi", peer = dir.path + "/ffmpeg.avi";
        double cpu = CpuSeconds(RUSAGE_SELF);
        const double us = Bench_Seconds([&] { failures += !Render(in, ours, 20, -1, -1); });
        const double usCpu = CpuSeconds(RUSAGE_SELF) - cpu;
        cpu = CpuSeconds(RUSAGE_CHILDREN);
        const double them = Bench_Seconds([&] {
            // A loop count of 19 means 19 repeats after the first pass: 20 * 30 = 600 frames and
            // 20 s of audio.
            failures += !Bench_RunTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "rawvideo", "-pix_fmt", "bgr24",
                                        "-s", "1280x720", "-r", "30", "-stream_loop", "19", "-i", raw, "-f", "s16le",
                                        "-ar", "44100", "-ac", "2", "-stream_loop", "19", "-i", pcm, "-c:v", "rawvideo",
                                        "-pix_fmt", "bgr24", "-c:a", "pcm_s16le", "-map", "0:v", "-map", "1:a", peer});
        });
        // Read before the probes start, since ffprobe is a child too and its processor time would
        // otherwise be charged to ffmpeg.
        const double themCpu = CpuSeconds(RUSAGE_CHILDREN) - cpu;
        const std::string p1 = Probe(ours), p2 = Probe(peer);
        if (VideoPackets(p1, "rawvideo") != 600 || VideoPackets(p2, "rawvideo") != 600) {
            std::fprintf(stderr, "AVI frame counts wrong:\n%s\n%s\n", p1.c_str(), p2.c_str());
            ++failures;
        }
        std::printf("AVI sizes: ours %lld bytes, ffmpeg %lld bytes\n", (long long)std::filesystem::file_size(ours),
                    (long long)std::filesystem::file_size(peer));
        Report("AVI 20 s 1280x720 BGR24 + PCM", us, them, usCpu, themCpu);
        // The pictures alone take 600 * 2764800 bytes, about 1.66 GB per file, so both go before
        // the next encodes need the disk.
        std::filesystem::remove(ours);
        std::filesystem::remove(peer);
    }

    // Windows Media: 1800 frames at level 5, WMA 128 kbps.
    {
        const std::string ours = dir.path + "/ours.wmv", peer = dir.path + "/ffmpeg.wmv";
        CVideoFormat video;
        video.Set(CPointV(kW, kH), float(kFps), 0, 24, kScanProgressive, 0.0);
        // Asks our writer for its own rate at this size and frame rate, so ffmpeg gets the same
        // target. The format must match the one Render sets up.
        const std::string videoRate = std::to_string(CWmWriter::VideoBitRate(5, video));
        double cpu = CpuSeconds(RUSAGE_SELF);
        const double us = Bench_Seconds([&] { failures += !Render(in, ours, 60, 0, 1); });
        const double usCpu = CpuSeconds(RUSAGE_SELF) - cpu;
        cpu = CpuSeconds(RUSAGE_CHILDREN);
        const double them = Bench_Seconds([&] {
            // The first thread limit applies to the input that follows it, the last one to the
            // encoders. 59 repeats make 60 * 30 = 1800 frames.
            failures += !Bench_RunTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-threads", "1", "-f", "rawvideo",
                                        "-pix_fmt", "bgr24", "-s", "1280x720", "-r", "30", "-stream_loop", "59", "-i",
                                        raw, "-f", "s16le", "-ar", "44100", "-ac", "2", "-stream_loop", "59", "-i", pcm,
                                        "-map", "0:v", "-map", "1:a", "-c:v", "wmv2", "-b:v", videoRate, "-g", "240",
                                        "-c:a", "wmav2", "-b:a", "128016", "-threads", "1", peer});
        });
        const double themCpu = CpuSeconds(RUSAGE_CHILDREN) - cpu;
        const std::string p1 = Probe(ours), p2 = Probe(peer);
        if (VideoPackets(p1, "wmv2") != 1800 || VideoPackets(p2, "wmv2") != 1800 ||
            p1.find("codec_name=wmav2") == std::string::npos) {
            std::fprintf(stderr, "WMV outputs wrong:\n%s\n%s\n", p1.c_str(), p2.c_str());
            ++failures;
        }
        std::printf("WMV sizes: ours %lld bytes, ffmpeg %lld bytes (video %s b/s)\n",
                    (long long)std::filesystem::file_size(ours), (long long)std::filesystem::file_size(peer),
                    videoRate.c_str());
        Report("WMV 60 s 1280x720 level 5 + WMA 128k", us, them, usCpu, themCpu);
    }
    WmWriter_SetProfileModule(nullptr);
    Res_FreeModule(resources);
    return failures ? 1 : 0;
}
