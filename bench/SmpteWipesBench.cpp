// Standard Smpte Wipes and Compositor 2 through their families' Transform on 1920 x 1080
// RGB32 frames at half-way, beside ffmpeg over the same two raw bgra pictures to the null
// muxer: xfade wiperight, circleopen and radial for the codes 1, 119 and 201 (ours with
// softness 20 and border 3, xfade with its own soft edge), scale and overlay for the
// picture in picture. Ours on one thread in processor time; ffmpeg on one thread in
// processor time and with its default threading in wall time, each net of a run that only
// reads and converts the streams. Prints ms per frame, frames per second and the ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchFrames.h"
#include "BenchTools.h"
#include "effects/DXTransform.h"
#include "effects/VTransSized.h"
#include "effects/VideoTrans.h"
#include "foundation/AppVersion.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "mixdoc/SpecEffect.h"

using namespace velmor;

namespace {

constexpr int32_t kW = 1920, kH = 1080, kFrames = 40, kPeerFrames = 100;

// Wall seconds of ffmpeg with its default threading over the same inputs; -1 on failure.
double FfmpegWallSeconds(const std::string& dir, const std::string& graph)
{
    const std::string size = std::to_string(kW) + "x" + std::to_string(kH);
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-nostdin"};
    for (const char* input : {"/b.raw", "/a.raw"})
        args.insert(args.end(), {"-stream_loop", std::to_string(kPeerFrames - 1), "-f", "rawvideo", "-pix_fmt", "bgra",
                                 "-s", size, "-r", "25", "-i", dir + input});
    args.insert(args.end(), {"-filter_complex", graph, "-map", "[out]", "-f", "null", "-"});
    double best = -1;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        if (!Bench_RunTool(args)) return -1;
        const double seconds = Bench_Since(start);
        best = best < 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

// Milliseconds per frame of the family's Transform at half-way, net of refilling frame A.
template <class Family, class Params>
double RunFamily(const Params& record, const CVideoBuffer& a, const CVideoBuffer& b, bool& ok)
{
    CSpecEffect* effect = SpecEffect_New(nullptr);
    effect->SetParams(&record, int32_t(sizeof record));
    Family family;
    family.Attach(effect);
    effect->Release();
    CVideoBuffer* frame = MemMgr_GetVideoBuffer(a);
    frame->CopyFrom(a);
    // The first frame pushes the record and makes the map.
    if (CVideoBuffer* warm = family.Transform(frame, const_cast<CVideoBuffer*>(&b), 0.5, 0.0, 1.0)) warm->Release();
    else ok = false;
    const double ms = Bench_NetThreadMs(kFrames, [&] { frame->CopyFrom(a); }, [&](int32_t) {
        CVideoBuffer* out = family.Transform(frame, const_cast<CVideoBuffer*>(&b), 0.5, 0.0, 1.0);
        if (!out) ok = false;
        else out->Release();
    });
    frame->Release();
    return ms;
}

}  // namespace

int main()
{
    DXTransform_RegisterBuiltIn();
    CVideoBuffer* a = MemMgr_GetVideoBuffer(CPointV(kW, kH), kPixelRgb32);
    CVideoBuffer* b = MemMgr_GetVideoBuffer(CPointV(kW, kH), kPixelRgb32);
    a->ResetForReuse();
    b->ResetForReuse();
    Bench_FillFrame(*a, 0);
    Bench_FillFrame(*b, 97);

    char dirTemplate[] = "/tmp/velmor-smptewipes-XXXXXX";
    const char* made = mkdtemp(dirTemplate);
    const std::string dir = made ? made : "";
    bool ok = !dir.empty();
    if (ok) {
        Bench_WriteFrame(dir + "/a.raw", *a);
        Bench_WriteFrame(dir + "/b.raw", *b);
    }
    const std::string readGraph = "[1]format=gbrap,nullsink;[0]format=gbrap[out]";
    const double readCpu = ok ? Bench_FfmpegSeconds(dir, kW, kH, kPeerFrames, readGraph, {"[out]"}) : -1;
    const double readWall = ok ? FfmpegWallSeconds(dir, readGraph) : -1;
    if (readCpu < 0 || readWall < 0) ok = false;

    struct Row {
        const char* name;
        int32_t wipeIndex;  // -1: Compositor 2
        std::string graph;
    };
    const Row rows[] = {
        {"code 1", 0, "[0]format=gbrap[b];[1]format=gbrap[a];[b][a]xfade=transition=wiperight:duration=4:offset=0[out]"},
        {"code 119", 48, "[0]format=gbrap[b];[1]format=gbrap[a];[b][a]xfade=transition=circleopen:duration=4:offset=0[out]"},
        {"code 201", 60, "[0]format=gbrap[b];[1]format=gbrap[a];[b][a]xfade=transition=radial:duration=4:offset=0[out]"},
        {"Compositor 2", -1, "[1]scale=960:540[s];[0][s]overlay=480:270:format=rgb[out]"},
    };
    std::printf("1920x1080 RGB32 at half-way, ms per frame (frames per second)\n%-13s %16s %16s %16s %8s %s\n", "row",
                "ours (1 thread)", "ffmpeg 1 thread", "ffmpeg default*", "ours/1t", "peer");
    for (const Row& row : rows) {
        double ours;
        if (row.wipeIndex >= 0) {
            SmpteWipesParams p{};
            p.version = GetAppVersion();
            p.wipeIndex = row.wipeIndex;
            p.softness = 20;
            p.borderWidth = 3;
            p.borderColour = 0x00FFFFFF;
            ours = RunFamily<CVTransSmpteWipes>(p, *a, *b, ok);
        } else {
            Compositor2Params p{};
            p.version = GetAppVersion();
            ours = RunFamily<CVTransCompositor2>(p, *a, *b, ok);
        }
        const double cpu = ok ? Bench_FfmpegSeconds(dir, kW, kH, kPeerFrames, row.graph, {"[out]"}) : -1;
        const double wall = ok ? FfmpegWallSeconds(dir, row.graph) : -1;
        if (cpu < 0 || wall < 0) ok = false;
        const double single = std::max(0.0, cpu - readCpu) * 1000 / kPeerFrames;
        const double threaded = std::max(0.0, wall - readWall) * 1000 / kPeerFrames;
        auto cell = [](double ms) {
            char text[40];
            std::snprintf(text, sizeof text, "%.2f (%.0f)", ms, ms > 0 ? 1000 / ms : 0.0);
            return std::string(text);
        };
        const std::string peer = row.wipeIndex >= 0 ? row.graph.substr(row.graph.find("transition=") + 11, 10)
                                                    : std::string("scale+overlay");
        std::printf("%-13s %16s %16s %16s %7.3fx %s\n", row.name, cell(ours).c_str(), cell(single).c_str(),
                    cell(threaded).c_str(), single > 0 ? ours / single : 0.0, peer.substr(0, peer.find(':')).c_str());
    }
    std::printf("* wall time on a shared machine, net of reading; 0 where reading alone took as long\n");
    if (!dir.empty()) std::filesystem::remove_all(dir);
    a->Release();
    b->Release();
    if (!ok) std::fprintf(stderr, "a transform or an ffmpeg run failed\n");
    return ok ? 0 : 1;
}
