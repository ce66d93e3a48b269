// Decoding 10 minutes of 44.1 kHz stereo through the decoder adapters: AAC (raw frames
// with their AudioSpecificConfig, as the MP4 reader hands them over) and a 16-bit WAV
// file (through CWavReader), against ffmpeg decoding the same files to raw 16-bit
// samples in the same run. Outputs are compared first (AAC within one step, WAV
// exactly). Figures: samples per second of ours ("samples/s") and the "ratio" counter,
// our time / ffmpeg's time.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "media/AudioBuffer.h"
#include "media/DecoderAdapter.h"
#include "media/DecoderFactory.h"
#include "media/MemMgr.h"
#include "media/WavReader.h"
#include "media/XBuffer.h"

#include "BenchTools.h"

using namespace velmor;

namespace {

constexpr int kSeconds = 600;
constexpr int kRate = 44100;

// ffmpeg decoding the file to raw 16-bit samples, one thread, as our adapters run.
bool FfmpegDecode(const std::string& in, const std::string& out)
{
    // Since -nostdin and -y keep the tool from reading the terminal or asking before it
    // overwrites, both benchmarks can write the same check.raw.
    return Bench_RunTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-threads", "1", "-i", in, "-f", "s16le", out});
}

struct Files {
    CBenchDir scratch{"velmor_bench_audio"};
    // Refers into scratch, so scratch must stay declared before it, and a copied Files would still
    // point at the first object's path.
    const std::string& dir = scratch.path;
    std::string aac, wav;
    std::vector<std::string> frames;  // raw AAC frames
    std::string config;               // their AudioSpecificConfig
    bool ok = false;

    Files()
    {
        if (dir.empty()) return;
        aac = dir + "/long.aac";
        wav = dir + "/long.wav";
        const std::string source = "sine=frequency=440:duration=" + std::to_string(kSeconds) + ":sample_rate=44100";
        // The WAV is decoded from the finished AAC file, so the order of the two runs matters; &&
        // skips the second when the first fails.
        ok = Bench_RunTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", source, "-f", "lavfi", "-i",
                  "anoisesrc=amplitude=0.1:duration=" + std::to_string(kSeconds), "-filter_complex",
                  "[0][1]amix=inputs=2,aformat=channel_layouts=stereo", "-c:a", "aac", "-b:a", "160k", aac}) &&
             Bench_RunTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", aac, "-c:a", "pcm_s16le", wav});
        if (ok) SplitAdts(Bench_ReadFile(aac));
    }

    // Walks the ADTS stream header by header, keeping each payload without its header and building
    // the decoder config from the first header only.
    void SplitAdts(const std::vector<uint8_t>& f)
    {
        // Bytes 0 to 6 of a header are read below, hence the 7 that must remain.
        for (size_t at = 0; at + 7 <= f.size();) {
            // The 13-bit length spans three bytes and includes the header. With low bits 0, then
            // 0x2E and 0xBF, it is 46 * 8 + 5 = 373, leaving 366 bytes of payload after a 7-byte
            // header.
            const size_t length = size_t(f[at + 3] & 3) << 11 | size_t(f[at + 4]) << 3 | f[at + 5] >> 5;
            // A clear lowest bit means a two-byte checksum follows the 7 fixed bytes.
            const size_t header = (f[at + 1] & 1) ? 7 : 9;
            // A length below the header size would wrap the subtraction below, and a zero length
            // would never advance. A frame cut off at the end of the file is dropped.
            if (f[at] != 0xFF || length < header || at + length > f.size()) break;
            if (config.empty()) {
                // ADTS stores the object type less one, hence the + 1.
                const int profile = (f[at + 2] >> 6) + 1, rate = (f[at + 2] >> 2) & 15;
                const int channels = (f[at + 2] & 1) << 2 | f[at + 3] >> 6;
                // Packs 5 bits of object type, 4 of rate index and 4 of channels. AAC LC (2) at
                // 44.1 kHz (index 4) in stereo gives 0x12 0x10.
                config = {char(profile << 3 | rate >> 1), char((rate & 1) << 7 | channels << 3)};
            }
            frames.emplace_back(reinterpret_cast<const char*>(f.data() + at + header), length - header);
            at += length;
        }
    }
};

// Built on the first call and shared by both benchmarks, so the slow encoding runs once and before
// any timed loop.
Files& TheFiles()
{
    static Files files;
    return files;
}

// Every frame through a new AAC adapter; the samples into out when given.
int64_t DecodeAac(const Files& f, std::vector<int16_t>* out)
{
    std::unique_ptr<CDecoderAdapter> a(CreateDecoderAdapter(kCodecIdAac));
    StreamInfo info;
    info.audio.Set(16, 2, kRate, 160000, kSeconds);
    info.codecData = reinterpret_cast<const uint8_t*>(f.config.data());
    info.codecDataSize = int32_t(f.config.size());
    if (!a || !a->Init(info)) return -1;
    CAudioBuffer* block = MemMgr_GetAudioBuffer(2, kRate, 4096, true);
    int64_t samples = 0;
    double time = 0.0;
    for (const std::string& frame : f.frames) {
        CXBuffer* p = MemMgr_GetXBuffer(int32_t(frame.size()), false);
        p->SetData(frame.data(), int32_t(frame.size()));
        p->SetTimes(time, -1.0);
        a->PutInput(p);
        p->Release();
        // Exactly one block is expected for each frame put in; any other result fails the whole
        // decode with -1.
        if (a->DecodeAudio(*block) != kDecodeDelivered) {
            samples = -1;
            break;
        }
        // Counts samples over all channels, not frames: 1024 stereo frames add 2048.
        const int32_t n = block->GetValidFrames() * block->GetChannels();
        samples += n;
        // The next frame is stamped with the end of this block, so input times follow the decoded
        // sound.
        time = block->GetEndTime();
        if (out) {
            const auto* s = reinterpret_cast<const int16_t*>(block->GetDataPtr());
            out->insert(out->end(), s, s + n);
        }
    }
    block->Release();
    return samples;
}

// The WAV file through CWavReader and its PCM adapter.
int64_t DecodeWav(const Files& f, std::vector<int16_t>* out)
{
    bool ok = false;
    CWavReader reader(CStr(f.wav.c_str()), ok);
    if (!ok || !reader.OpenStream({kStreamAudio, 0})) return -1;
    int64_t samples = 0;
    // A null buffer ends the loop whatever its cause; in the comparison run a short read then
    // shows as a size mismatch.
    while (CAudioBuffer* b = reader.ReadAudio()) {
        const int32_t n = b->GetValidFrames() * b->GetChannels();
        samples += n;
        if (out) {
            const auto* s = reinterpret_cast<const int16_t*>(b->GetDataPtr());
            out->insert(out->end(), s, s + n);
        }
        b->Release();
    }
    return samples;
}

// ffmpeg's own decode of the file, to compare ours with.
bool SameAsFfmpeg(const std::string& path, const std::vector<int16_t>& ours, int tolerance, const std::string& raw)
{
    if (!FfmpegDecode(path, raw)) return false;
    const std::vector<uint8_t> bytes = Bench_ReadFile(raw);
    if (bytes.size() != ours.size() * 2) return false;
    for (size_t i = 0; i < ours.size(); ++i) {
        // Joins the little-endian bytes and lets the cast restore the sign: 0xFE 0xFF becomes
        // 65534, then -2.
        const auto theirs = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
        if (std::abs(int(ours[i]) - theirs) > tolerance) return false;
    }
    return true;
}

void Measure(benchmark::State& state, const std::string& path, int64_t (*decode)(const Files&, std::vector<int16_t>*),
             int tolerance)
{
    Files& f = TheFiles();
    if (!f.ok || f.frames.empty()) {
        state.SkipWithError("ffmpeg could not write the files");
        return;
    }
    std::vector<int16_t> ours;
    // Rejects both the -1 of a failed decode and an empty result before comparing.
    if (decode(f, &ours) <= 0 || !SameAsFfmpeg(path, ours, tolerance, f.dir + "/check.raw")) {
        state.SkipWithError("our samples differ from ffmpeg's");
        return;
    }
    double mine = 0, theirs = 0;
    int64_t samples = 0;
    for (auto _ : state) {
        // ffmpeg's run stays out of the benchmark's own clock; the ratio comes from the separate
        // sums mine and theirs.
        state.PauseTiming();
        bool ok = true;
        theirs += Bench_Seconds([&] { ok = FfmpegDecode(path, "/dev/null"); });
        state.ResumeTiming();
        int64_t n = 0;
        // With no output vector, the samples are only counted, so copying them is not timed.
        // Creating the adapter or opening the reader is.
        mine += Bench_Seconds([&] { n = decode(f, nullptr); });
        if (!ok || n <= 0) {
            state.SkipWithError("decoding failed");
            return;
        }
        samples += n;
    }
    state.counters["samples/s"] = mine > 0 ? double(samples) / mine : 0;
    state.counters["ratio"] = theirs > 0 ? mine / theirs : 0;
    // kAvgIterations divides the summed time by the iterations, giving milliseconds per ffmpeg
    // run.
    state.counters["ffmpeg_ms"] = benchmark::Counter(theirs * 1000, benchmark::Counter::kAvgIterations);
}

void BM_AacDecode(benchmark::State& state) { Measure(state, TheFiles().aac, DecodeAac, 1); }
void BM_Wav16Decode(benchmark::State& state) { Measure(state, TheFiles().wav, DecodeWav, 0); }

}  // namespace

// A fixed count skips the library's trial rounds, each of which would repeat the comparison in
// Measure.
BENCHMARK(BM_AacDecode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Wav16Decode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
