// Composing time per frame at 640 x 480 with 1, 2, 4 and 8 stacked blending items: the
// video compositor of a render-mode timeline (frames from its frame sources, each item
// flattened, levelled and alpha-composited) beside ffmpeg's overlay chain over the same
// pictures (PNG with alpha, looped, decoded per frame), decoding to a null sink. Both
// compose 300 frames; ours is timed around the compositor alone, ffmpeg's is its wall time
// per frame. "ratio" is ours / ffmpeg's.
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
#include "analysis/SapStore.h"
#include "engine/AudioIO.h"
#include "engine/Timeline.h"
#include "engine/VideoCompositor.h"
#include "export/EncoderMgr.h"
#include "foundation/SysTimer.h"
#include "media/FileTypes.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTrack.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 640, kHeight = 480, kFrames = 300;
const char* const kColours[] = {"red", "lime", "blue", "yellow", "cyan", "magenta", "white", "orange"};

CBenchHome s_home{"velmor_bench_compositor"};

// A picture of the output size: transparent but for a half-opaque box of the colour, placed
// by its number so that the boxes overlap.
bool MakePicture(int n, const fs::path& out)
{
    const std::string box = std::to_string(200 + 20 * n);
    const std::string at = std::to_string(20 * n) + ":" + std::to_string(15 * n);
    return Bench_RunTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                          "color=c=black@0.0:s=640x480,format=rgba", "-f", "lavfi", "-i",
                          std::string("color=c=") + kColours[n] + "@0.6:s=" + box + "x" + box + ",format=rgba",
                          "-filter_complex", "[0][1]overlay=" + at, "-frames:v", "1", out.string()});
}

bool Parse(const CStr& path)
{
    CParseEntry* entry = CParseEntry::GetOrCreate(path, true, nullptr);
    if (!entry) return false;
    while (!entry->IsComplete() && !entry->HasFailedJob()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool ok = entry->IsComplete() && !entry->HasFailedJob();
    entry->Release();
    return ok;
}

// Seconds per frame of our compositor over the first n pictures; negative on failure.
double Ours(const std::vector<fs::path>& pictures, int n)
{
    CEncoderMgr encoder(false, true, false);
    CTimeline* mix = SpecPool_NewDocument<CTimeline>(kSpecDocMix, false, kWidth, kHeight, false, nullptr, &encoder, nullptr);
    if (!mix) return -1.0;
    for (int i = 0; i < n; ++i) {
        CSpecLane* lane = mix->AddLane(kSpecLaneVideo);
        lane->SetCollage(1);
        CSpecTrack* item = lane->AddItem(kSpecMediaStill, CStr(pictures[size_t(i)].c_str()), 0.0, 0.0, 20.0, 0.0);
        if (!item) {
            mix->Release();
            return -1.0;
        }
        item->SetCollageMember(1);
    }
    mix->UpdateLaneEndsLocked(kSpecLockBoth);
    CVideoCompositor* compositor = mix->GetCompositor();
    double seconds = -1.0;
    if (compositor) {
        bool ok = true;
        // The first frame makes the sources; it is not counted.
        for (int frame = -1; frame < kFrames && ok; ++frame) {
            if (frame == 0) seconds = 0.0;
            const auto start = std::chrono::steady_clock::now();
            CSpecLock lock(kSpecLaneVideo, mix);
            compositor->Seek(1.0 + frame / 30.0);
            CVideoBuffer* picture = compositor->RenderFrame(1, 0.0);
            ok = picture && picture->GetWidth() == kWidth && picture->GetHeight() == kHeight;
            if (picture) picture->Release();
            if (frame >= 0) seconds += Bench_Since(start);
        }
        if (!ok) seconds = -1.0;
        else seconds /= kFrames;
    }
    mix->Release();
    return seconds;
}

// Seconds per frame of ffmpeg's overlay chain over the same pictures.
double Theirs(const std::vector<fs::path>& pictures, int n)
{
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-nostdin", "-y"};
    for (int i = 0; i < n; ++i)
        args.insert(args.end(), {"-loop", "1", "-framerate", "30", "-i", pictures[size_t(i)].string()});
    std::string graph = "color=c=black:s=640x480:r=30,format=bgra[base]";
    std::string last = "base";
    for (int i = 0; i < n; ++i) {
        const std::string next = "o" + std::to_string(i);
        graph += ";[" + last + "][" + std::to_string(i) + "]overlay=format=rgb:shortest=1[" + next + "]";
        last = next;
    }
    args.insert(args.end(), {"-filter_complex", graph, "-map", "[" + last + "]", "-frames:v", std::to_string(kFrames),
                             "-f", "null", "-"});
    bool ok = true;
    const double seconds = Bench_Seconds([&] { ok = Bench_RunTool(args); });
    return ok ? seconds / kFrames : -1.0;
}

}  // namespace

int main()
{
    if (s_home.path.empty()) return 1;
    setenv("VELMOR_AUDIO", "null", 1);
    SysTimer_Init();
    PeriodicMaint_Init();
    MemMgr_Init();
    if (AudioIO_Init() != 1 || FileTypes_Init() != 1) return 1;
    const fs::path home(s_home.path);
    const fs::path cache = home / "cache";
    fs::create_directories(cache);
    // Still pictures are parsed into the per-media store, which comes before the registry.
    fs::create_directories(cache / "sap");
    if (!Sap_Init(CStr((cache / "sap").c_str()), CStr())) return 1;
    if (!Reader_Init(CStr(cache.c_str()), CStr((cache / "text").c_str())) || !MediaInfoCache_Init()) return 1;

    std::vector<fs::path> pictures;
    for (int i = 0; i < 8; ++i) {
        pictures.push_back(home / ("p" + std::to_string(i) + ".png"));
        if (!MakePicture(i, pictures.back()) || !Parse(CStr(pictures.back().c_str()))) {
            std::printf("compositor: the pictures could not be made\n");
            return 1;
        }
    }
    int result = 0;
    std::printf("composing 640 x 480, %d frames, blending stills with alpha\n", kFrames);
    for (const int n : {1, 2, 4, 8}) {
        const double ours = Ours(pictures, n);
        const double theirs = Theirs(pictures, n);
        if (ours < 0.0 || theirs < 0.0) {
            std::printf("compositor: %d items: a run failed\n", n);
            result = 1;
            continue;
        }
        std::printf("%d items: ours %.3f ms per frame, ffmpeg overlay chain %.3f ms per frame, ratio %.2f\n", n,
                    ours * 1e3, theirs * 1e3, ours / theirs);
    }
    ParseRegistry_PurgeExpired(true, 0.0);
    Reader_Kill();
    MediaInfoCache_Kill();
    Sap_Kill();
    AudioIO_Term();
    MemMgr_Kill();
    PeriodicMaint_Kill();
    SysTimer_Kill();
    return result;
}
