// Opening a two-hour FLV (Sorenson video and MP3, about 456,000 tags) by scanning its
// tags against opening it from the index kept in the per-media store, beside ffmpeg
// demultiplexing every packet of the same file (-c copy -f null) in the same run. The
// index is checked first: as many entries as ffprobe lists packets, and the stored
// index equal to the scanned one. Figures: milliseconds per open and the ratios
// "scan/stored" and "scan/ffmpeg".
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "analysis/FileSigDb.h"
#include "analysis/SapStore.h"
#include "media/FlvReader.h"

#include "BenchTools.h"

using namespace velmor;

namespace {

// Writes a long FLV once by joining copies of a short generated piece, then times three ways of
// going through it in each iteration: opening with the stores up, opening with them shut, and an
// ffmpeg run. The stores are process-wide state, so the order of the Init and Kill calls decides
// which kind of open is measured. Nothing is timed until the entry count and the stored index have
// passed their checks; a failed check skips the benchmark with an error.
constexpr int kPieceSeconds = 60;
// 120 pieces of 60 s make 7200 s; at 25 frames a second that is 180,000 video tags, the rest being
// MP3 frames.
constexpr int kPieces = 120;

struct Files {
    CBenchHome home{"velmor_bench_flv"};
    // Bound to home's member, so home must stay declared above it.
    const std::string& dir = home.path;
    std::string flv;
    CStr path;
    bool ok = false;

    Files()
    {
        if (dir.empty()) return;
        const std::string piece = dir + "/piece.flv";
        const std::string list = dir + "/list.txt";
        flv = dir + "/long.flv";
        path = CStr(flv.c_str());
        ok = Bench_RunTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25",
                            "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", std::to_string(kPieceSeconds),
                            "-c:v", "flv1", "-c:a", "libmp3lame", "-ac", "2", "-b:a", "64k", piece});
        if (!ok) return;
        std::string lines;
        // The same piece is listed 120 times, so only one minute is ever encoded; the join below
        // copies packets.
        for (int i = 0; i < kPieces; ++i) lines += "file '" + piece + "'\n";
        FILE* out = std::fopen(list.c_str(), "w");
        ok = out && std::fwrite(lines.data(), 1, lines.size(), out) == lines.size();
        if (out) std::fclose(out);
        // -safe 0 lets the concat demuxer take paths it would otherwise refuse, such as absolute
        // ones.
        ok = ok && Bench_RunTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "concat", "-safe", "0", "-i", list, "-c",
                                  "copy", flv});
    }
};

Files& TheFiles()
{
    // Built on the first call and kept until exit, so a repeated benchmark run reuses the file.
    static Files files;
    return files;
}

size_t EntryCount(const FlvFileIndex& index) { return index.audio.size() + index.video.size(); }

bool SameIndex(const FlvFileIndex& a, const FlvFileIndex& b)
{
    // The sizes are compared first, so memcmp never reads past the shorter array.
    return a.audio.size() == b.audio.size() && a.video.size() == b.video.size() &&
           std::memcmp(a.audio.data(), b.audio.data(), a.audio.size() * sizeof(FlvTagEntry)) == 0 &&
           std::memcmp(a.video.data(), b.video.data(), a.video.size() * sizeof(FlvTagEntry)) == 0;
}

// Volatile, so that the compiler must keep the store of each count.
volatile size_t g_sink;

void BM_OpenFlv(benchmark::State& state)
{
    Files& files = TheFiles();
    if (!files.ok) {
        state.SkipWithError("ffmpeg could not write the file");
        return;
    }
    // The check: ffprobe's packets against the scan, and the stored index against it.
    const std::string listed = Bench_CommandOutput("ffprobe -v error -show_entries packet=pos -of csv=p=0 '" + files.flv +
                                                   "' | wc -l");
    bool ok = false;
    // Opened before the stores are initialised, so this index comes from the tags and can serve as
    // the reference.
    CFlvReader scanned(files.path, ok);
    if (!ok || EntryCount(scanned.GetIndex()) != std::stoul(listed)) {
        state.SkipWithError("the index differs from ffprobe's packets");
        return;
    }
    const std::string store = files.dir + "/store";
    std::filesystem::create_directories(store);
    if (!Sap_Init(CStr(store.c_str()), CStr()) || !FileSig_Init(CStr(store.c_str()))) {
        state.SkipWithError("no per-media store");
        return;
    }
    {
        CFlvReader first(files.path, ok);  // scans and stores
        CFlvReader again(files.path, ok);
        if (!ok || !again.GetIndex().fromStore || !SameIndex(again.GetIndex(), scanned.GetIndex())) {
            state.SkipWithError("the stored index differs from the scan");
            FileSig_Kill();
            Sap_Kill();
            return;
        }
    }

    double scan = 0, stored = 0, ffmpeg = 0;
    for (auto _ : state) {
        // Only this open runs on the benchmark's own clock; the other two fall between PauseTiming
        // and ResumeTiming and are timed by Bench_Seconds alone.
        stored += Bench_Seconds([&] {
            CFlvReader reader(files.path, ok);
            g_sink = EntryCount(reader.GetIndex());
        });
        state.PauseTiming();
        // With both stores shut, the next open has to scan.
        FileSig_Kill();
        Sap_Kill();
        scan += Bench_Seconds([&] {
            CFlvReader reader(files.path, ok);
            g_sink = EntryCount(reader.GetIndex());
        });
        ffmpeg += Bench_Seconds([&] {
            Bench_RunTool({"ffmpeg", "-v", "error", "-nostdin", "-i", files.flv, "-map", "0", "-c", "copy", "-f", "null", "-"});
        });
        // Reopened on the same directory, so the next iteration's first open finds the stored
        // index again.
        Sap_Init(CStr(store.c_str()), CStr());
        FileSig_Init(CStr(store.c_str()));
        state.ResumeTiming();
    }
    // The last iteration left the stores open.
    FileSig_Kill();
    Sap_Kill();
    const double n = double(state.iterations());
    state.counters["entries"] = double(EntryCount(scanned.GetIndex()));
    // The sums are in seconds: 1.5 s over 3 iterations gives 500 ms.
    state.counters["scan_ms"] = scan / n * 1000;
    state.counters["stored_ms"] = stored / n * 1000;
    state.counters["ffmpeg_ms"] = ffmpeg / n * 1000;
    state.counters["scan/stored"] = stored > 0 ? scan / stored : 0;
    state.counters["scan/ffmpeg"] = ffmpeg > 0 ? scan / ffmpeg : 0;
}

}  // namespace

BENCHMARK(BM_OpenFlv)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
