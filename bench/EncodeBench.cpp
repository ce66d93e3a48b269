// Encoding 60 s of 1280 x 720 BGR24 frames at 30 frames per second through CH264Encoder
// (level 5, no device family) and 60 s of 44.1 kHz stereo tone through CAacEncoder
// (256000 b/s), against ffmpeg encoding the same raw input piped in with the same
// settings (libx264 "veryfast" at the same average rate without B-frames; aac at 256k
// with plain stereo) in the same run. Outputs are checked first: the same packet count
// and a size within 10 % of ffmpeg's. Figures: frames per second of ours and the
// "ratio" counter, our time / ffmpeg's time.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "export/AacEncoder.h"
#include "export/H264Encoder.h"
#include "media/AudioBuffer.h"
#include "media/AudioFormat.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "media/VideoFormat.h"

// Times our encoder and an ffmpeg child process on one shared input and turns the two times into
// counters. Measure drives both sides through function pointers, ffmpeg first and then ours in
// each iteration, with the output files in a TempDir. EncodeVideo and EncodeAudio feed and drain
// an encoder inside Collect, which writes and counts the packets, while FfmpegVideo and
// FfmpegAudio push the same samples through FfmpegFromPipe. Frames and Tone build those samples
// once and keep them in statics. The streams are compared only after the last iteration, and a
// mismatch ends in an error instead of counters.
extern char** environ;

using namespace velmor;

namespace {

constexpr int kSeconds = 60;
constexpr int kWidth = 1280, kHeight = 720, kFps = 30;
constexpr int kFrames = kSeconds * kFps;
constexpr int kDistinctFrames = 48;
constexpr int kRate = 44100, kChannels = 2, kBlock = 4410;
constexpr int kAacBitRate = 256000;

template <class Work>
double Seconds(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A fresh folder for one benchmark's two outputs, removed with them.
struct TempDir {
    std::string path;
    TempDir()
    {
        char pattern[] = "/tmp/velmor_bench_encode_XXXXXX";
        if (mkdtemp(pattern)) path = pattern;
    }
    ~TempDir()
    {
        if (path.empty()) return;
        // rmdir takes only an empty folder, so the files go first. One benchmark makes just two of
        // these four; removing the other names has no effect. The names have to match those built
        // in Measure.
        for (const char* name : {"/ours.h264", "/ffmpeg.h264", "/ours.aac", "/ffmpeg.aac"})
            std::remove((path + name).c_str());
        rmdir(path.c_str());
    }
};

std::string Capture(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
}

int64_t PacketCount(const std::string& path)
{
    return std::atoll(Capture("ffprobe -v error -count_packets -select_streams 0 -show_entries stream=nb_read_packets "
                              "-of csv=p=0 '" + path + "'")
                          .c_str());
}

int64_t FileSize(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// ffmpeg reading raw input from a pipe we write; true when it ran and succeeded.
template <class Feed>
bool FfmpegFromPipe(std::vector<std::string> args, Feed feed)
{
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    // The child must not keep its copy of the write end: it would count as a writer, and ffmpeg
    // would never see the end of its input.
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    const bool spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    bool fed = spawned && feed(fds[1]);
    // Closing the write end is ffmpeg's end of input, so it has to come before waitpid; the other
    // way round both processes would wait for each other.
    close(fds[1]);
    int status = 0;
    // waitpid stands before fed so that a child whose feeding failed is still reaped, and after
    // spawned because pid has no value without a child.
    return spawned && waitpid(pid, &status, 0) == pid && fed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool WriteAll(int fd, const uint8_t* data, size_t n)
{
    // A pipe may take less than it is offered, so the rest is sent from where it stopped.
    // FfmpegAudio passes 10,584,000 bytes in one call.
    while (n > 0) {
        const ssize_t w = write(fd, data, n);
        if (w <= 0) return false;
        data += w;
        n -= size_t(w);
    }
    return true;
}

struct FrameRelease {
    void operator()(CVideoBuffer* f) const { f->Release(); }
};

// A cycle of top-down BGR24 frames: moving bars over a gradient with a fixed texture, so
// the encoder has motion and detail to spend its rate on.
std::vector<std::unique_ptr<CVideoBuffer, FrameRelease>>& Frames()
{
    // Built on the first call and then kept, so both sides read the same buffers. The 48 frames
    // hold about 133 MB of pixels, where 1800 would need about 5 GB.
    static std::vector<std::unique_ptr<CVideoBuffer, FrameRelease>> frames = [] {
        std::vector<std::unique_ptr<CVideoBuffer, FrameRelease>> v;
        uint32_t seed = 12345;
        std::vector<uint8_t> texture(size_t(kWidth) * kHeight);
        for (uint8_t& t : texture) {
            seed = seed * 1664525u + 1013904223u;
            t = uint8_t(seed >> 27);
        }
        for (int i = 0; i < kDistinctFrames; ++i) {
            CVideoBuffer* f = MemMgr_GetVideoBuffer(CPointV(kWidth, kHeight), kPixelRgb24);
            for (int y = 0; y < kHeight; ++y) {
                uint8_t* row = f->GetPlane(0) + int64_t(y) * f->GetPitch(0);
                for (int x = 0; x < kWidth; ++x) {
                    const uint8_t t = texture[size_t(y) * kWidth + x];
                    // Bars are 64 pixels wide and move 6 pixels to the left per frame: the edge at
                    // x = 64 in frame 0 is at x = 58 in frame 1.
                    const bool bar = ((x + 6 * i) / 64) % 2 != 0;
                    // The ramp reaches 254 and the texture adds up to 31, so near the right edge
                    // the sum can wrap: 285 is stored as 29. The other two channels stay within
                    // 158 and 200.
                    row[3 * x] = uint8_t((x * 255 / kWidth + t) & 0xFF);
                    row[3 * x + 1] = uint8_t(y * 255 / kHeight / 2 + t);
                    row[3 * x + 2] = uint8_t(bar ? 200 - t : 40 + t);
                }
            }
            f->SetTopDown(true);
            v.emplace_back(f);
        }
        return v;
    }();
    return frames;
}

// Interleaved 16-bit samples of the whole tone.
const std::vector<int16_t>& Tone()
{
    static std::vector<int16_t> pcm = [] {
        std::vector<int16_t> v(size_t(kSeconds) * kRate * kChannels);
        for (int64_t i = 0; i < int64_t(kSeconds) * kRate; ++i)
            for (int c = 0; c < kChannels; ++c) {
                const double t = double(i) / kRate;
                // The amplitudes add up to at most 12000, well inside 16 bits. Channel 0 gets 440
                // Hz and channel 1 gets 660 Hz under a shared, drifting higher tone.
                v[size_t(i * kChannels + c)] = int16_t(8000 * std::sin(2 * M_PI * (440 + 220 * c) * t) +
                                                       4000 * std::sin(2 * M_PI * (3150 + 7 * std::sin(t)) * t));
            }
        return v;
    }();
    return pcm;
}

// Encodes into a file; the packet count, -1 on failure.
template <class Enc>
int64_t Collect(Enc encodeAll, const std::string& path)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return -1;
    std::vector<uint8_t> memory(1 << 21);
    int64_t packets = 0;
    // encodeAll owns the order of the calls; the function handed to it runs one encoder call and
    // stores what that produced. The result goes back unchanged, so encodeAll decides when to
    // stop.
    const bool ok = encodeAll([&](auto&& call) {
        EncodedSample s;
        s.data = memory.data();
        s.capacity = int32_t(memory.size());
        const int r = call(s);
        if (s.size > 0) {
            std::fwrite(s.data, 1, size_t(s.size), out);
            ++packets;
        }
        return r;
    });
    std::fclose(out);
    return ok ? packets : -1;
}

int64_t EncodeVideo(const std::string& path)
{
    CH264Encoder e;
    e.SelectPreset(0);  // level 5
    CVideoFormat format;
    format.Set(CPointV(kWidth, kHeight), float(kFps), 0, 24, 1, kSeconds);
    VideoEncoderSetup setup;
    if (e.InitVideo(format, setup) != 1) return -1;
    auto& frames = Frames();
    return Collect(
        [&](auto&& step) {
            for (int i = 0; i < kFrames; ++i) {
                CVideoBuffer* f = frames[size_t(i % kDistinctFrames)].get();
                // Only 48 buffers stand for 1800 frames, so the times are set anew before each
                // use: frame 48 is buffer 0 again, now from 1.6 s to about 1.633 s.
                f->SetTimes(double(i) / kFps, double(i + 1) / kFps);
                if (step([&](EncodedSample& s) { return e.EncodeVideo(f, s); }) != 1) return false;
            }
            // A null frame asks for what the encoder still holds, until the result is no longer 1.
            // Without this the last packets could be missing and the count would differ from
            // ffmpeg's.
            while (step([&](EncodedSample& s) { return e.EncodeVideo(nullptr, s); }) == 1) {
            }
            return true;
        },
        path);
}

bool FfmpegVideo(const std::string& path)
{
    const int32_t size[2] = {kWidth, kHeight};
    const std::string rate = std::to_string(ComputeVideoBitRate(5, size, float(kFps)));
    auto& frames = Frames();
    return FfmpegFromPipe({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgr24", "-s",
                           std::to_string(kWidth) + "x" + std::to_string(kHeight), "-r", std::to_string(kFps), "-i",
                           "-", "-c:v", "libx264", "-preset", "veryfast", "-profile:v", "main", "-b:v", rate, "-bf",
                           "0", "-pix_fmt", "yuv420p", "-f", "h264", path},
                          [&](int fd) {
                              // Rows go one at a time because the pitch can be larger than the
                              // 3840 bytes of pixels, and rawvideo has no padding.
                              const size_t bytes = size_t(kWidth) * 3;
                              for (int i = 0; i < kFrames; ++i) {
                                  const CVideoBuffer* f = frames[size_t(i % kDistinctFrames)].get();
                                  for (int y = 0; y < kHeight; ++y)
                                      if (!WriteAll(fd, f->GetPlane(0) + int64_t(y) * f->GetPitch(0), bytes))
                                          return false;
                              }
                              return true;
                          });
}

int64_t EncodeAudio(const std::string& path)
{
    CAacEncoder e;
    e.SelectPreset(1);  // 256000
    CAudioFormat format;
    format.Set(16, kChannels, kRate, 0, kSeconds);
    // Stops if the preset does not give the rate ffmpeg is told to use, as the sizes would not be
    // comparable.
    if (e.GetAudioValue() != kAacBitRate || e.InitAudio(format) != 1) return -1;
    const std::vector<int16_t>& pcm = Tone();
    CAudioBuffer* block = MemMgr_GetAudioBuffer(kChannels, kRate, kBlock, false);
    const int64_t packets = Collect(
        [&](auto&& step) {
            const int64_t total = int64_t(pcm.size()) / kChannels;
            for (int64_t at = 0; at < total; at += kBlock) {
                const int32_t n = int32_t(std::min<int64_t>(kBlock, total - at));
                block->SetFromPcmBytes(16, kChannels, reinterpret_cast<const uint8_t*>(pcm.data() + at * kChannels),
                                       n * kChannels * 2);
                block->SetStartTime(double(at) / kRate);
                // A block spans several AAC frames of 1024 samples: 4410 = 4 * 1024 + 314. The
                // same block is therefore offered until the encoder gives no more packets.
                while (step([&](EncodedSample& s) { return e.EncodeAudio(block, s); }) == 1) {
                }
                // By now the encoder must have taken the whole block, remainder included, since
                // the next pass overwrites it.
                if (!block->IsEmpty()) return false;
            }
            while (step([&](EncodedSample& s) { return e.EncodeAudio(nullptr, s); }) == 1) {
            }
            return true;
        },
        path);
    block->Release();
    return packets;
}

bool FfmpegAudio(const std::string& path)
{
    const std::vector<int16_t>& pcm = Tone();
    // The -y matters here: the benchmark runs three iterations, and the output of the previous one
    // is still in place.
    return FfmpegFromPipe({"ffmpeg", "-v", "error", "-y", "-f", "s16le", "-ar", std::to_string(kRate), "-ac",
                           std::to_string(kChannels), "-i", "-", "-c:a", "aac", "-b:a", std::to_string(kAacBitRate),
                           "-aac_ms", "0", "-aac_is", "0", "-f", "adts", path},
                          [&](int fd) {
                              return WriteAll(fd, reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2);
                          });
}

void Measure(benchmark::State& state, int64_t (*ours)(const std::string&), bool (*theirs)(const std::string&),
             const char* extension, int64_t units)
{
    const TempDir temp;
    const std::string& dir = temp.path;
    if (dir.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string mine = dir + "/ours." + extension, peer = dir + "/ffmpeg." + extension;
    double ourSeconds = 0, peerSeconds = 0;
    int64_t packets = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bool ok = false;
        // ffmpeg runs with the benchmark's timer paused, so the reported time is ours alone;
        // Seconds measures ffmpeg separately for the ratio.
        peerSeconds += Seconds([&] { ok = theirs(peer); });
        state.ResumeTiming();
        ourSeconds += Seconds([&] { packets = ours(mine); });
        if (!ok || packets <= 0) {
            state.SkipWithError("encoding failed");
            return;
        }
    }
    // The same work: as many packets as ffmpeg's, and a size near its size.
    const int64_t peerPackets = PacketCount(peer), ourSize = FileSize(mine), peerSize = FileSize(peer);
    // The files are those of the last iteration. ffprobe's count of our file also checks the count
    // made in Collect. Sizes are tested before the division; against 1,920,000 bytes from ffmpeg,
    // ours may be about 1,728,000 to 2,112,000.
    if (PacketCount(mine) != packets || peerPackets != packets || ourSize <= 0 || peerSize <= 0 ||
        std::abs(double(ourSize) / double(peerSize) - 1.0) > 0.10) {
        std::fprintf(stderr, "%s: packets %lld / ffmpeg %lld, bytes %lld / ffmpeg %lld\n", extension,
                     (long long)packets, (long long)peerPackets, (long long)ourSize, (long long)peerSize);
        state.SkipWithError("our stream differs from ffmpeg's");
        return;
    }
    state.counters["units/s"] = ourSeconds > 0 ? double(units) * double(state.iterations()) / ourSeconds : 0;
    state.counters["ratio"] = peerSeconds > 0 ? ourSeconds / peerSeconds : 0;
    state.counters["ffmpeg_ms"] = benchmark::Counter(peerSeconds * 1000, benchmark::Counter::kAvgIterations);
    state.counters["size_ratio"] = double(ourSize) / double(peerSize);
}

// Frames per second ("units/s") of the H.264 encode.
void BM_H264Encode720p(benchmark::State& state) { Measure(state, EncodeVideo, FfmpegVideo, "h264", kFrames); }
// Sample frames per second of the AAC encode.
void BM_AacEncode(benchmark::State& state)
{
    Measure(state, EncodeAudio, FfmpegAudio, "aac", int64_t(kSeconds) * kRate);
}

}  // namespace

// Real time is wall time, the same measure Seconds takes.
BENCHMARK(BM_H264Encode720p)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_AacEncode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
