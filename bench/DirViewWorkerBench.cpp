// Thumbnails of a directory view's worker: 200 clips (2 s of 1080p H.264 from ffmpeg's
// testsrc2, each of its own hue) and 100 JPEG photos of 4000 x 3000, all in view, through
// one batch on all processors, beside ffmpegthumbnailer making the same thumbnails at the
// same size with as many parallel processes (xargs -P) in the same run. Then a second
// batch over the same items, their records and pictures dropped from the items, so that
// every thumbnail comes from the per-media store. Aims: at least the peer's rate on the
// first batch; the stored batch at least 20 times faster than the first.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BenchTools.h"
#include "analysis/FileSigDb.h"
#include "analysis/MediaFile.h"
#include "analysis/SapStore.h"
#include "browser/DirViewWorker.h"
#include "foundation/SysInfo.h"
#include "foundation/SysTimer.h"
#include "media/FileTypes.h"
#include "media/VideoBuffer.h"

namespace {

namespace fs = std::filesystem;
using namespace velmor;

constexpr int kClips = 200;
constexpr int kPhotos = 100;

// Every item in view: all are collected for each batch.
class AllInView : public CDirViewWorkerListener {
public:
    ~AllInView() override
    {
        for (CDirViewItem* item : items) item->Release();
    }
    void OnItemAdded(CDirViewItem* item) override
    {
        item->AddRef();
        items.push_back(item);
    }
    void CollectPendingItems(CGrowArray<CDirViewItem*>& out) override
    {
        for (CDirViewItem* item : items) {
            item->AddRef();
            out.Add(item);
        }
    }
    void OnItemLoaded(CDirViewItem*) override { ++loaded; }
    bool HasPendingWork() override { return false; }

    std::vector<CDirViewItem*> items;
    std::atomic<int> loaded{0};
};

void Step(CDirViewWorker& worker)
{
    ThreadTickCtx ctx;
    ctx.now = SysTimer_GetSeconds();
    worker.Tick(ctx);
}

// One batch over every item, from its start until it is found finished; seconds.
double RunBatch(CDirViewWorker& worker)
{
    while (worker.IsBusy()) Step(worker);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));  // the settle time
    worker.Wake();
    const auto start = std::chrono::steady_clock::now();
    Step(worker);
    while (worker.IsBusy()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Step(worker);
    }
    return Bench_Since(start);
}

int Thumbnails(const AllInView& view)
{
    int count = 0;
    for (CDirViewItem* item : view.items) {
        if (CVideoBuffer* thumb = item->GetThumbnail()) {
            ++count;
            thumb->Release();
        }
    }
    return count;
}

}  // namespace

int main()
{
    const int jobs = int(std::thread::hardware_concurrency());
    const fs::path root = fs::temp_directory_path() / ("velmor-dirview-bench-" + std::to_string(getpid()));
    fs::create_directories(root / "media");
    fs::create_directories(root / "peer");
    fs::create_directories(root / "store");
    const std::string media = (root / "media").string();
    std::printf("making %d clips and %d photos...\n", kClips, kPhotos);
    const std::string clips =
        "seq 0 " + std::to_string(kClips - 1) + " | xargs -P " + std::to_string(jobs) +
        " -I{} ffmpeg -v error -nostdin -y -f lavfi -i 'testsrc2=size=1920x1080:rate=25:duration=2,hue=h={}*1.8' "
        "-c:v libx264 -preset ultrafast -pix_fmt yuv420p '" + media + "/clip{}.mp4'";
    const std::string photos = "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=4000x3000:rate=1 -frames:v " +
                               std::to_string(kPhotos) + " -q:v 3 '" + media + "/photo%03d.jpg'";
    if (!Bench_RunTool({"sh", "-c", clips}) || !Bench_RunTool({"sh", "-c", photos})) {
        std::fprintf(stderr, "ffmpeg could not make the media\n");
        fs::remove_all(root);
        return 1;
    }

    SysTimer_Init();
    SysInfo_Init();
    FileTypes_Init();
    Sap_Init(CStr((root / "store").c_str()), CStr());
    FileSig_Init(CStr((root / "store").c_str()));
    MediaInfoCache_Init();
    int result = 0;
    {
        AllInView view;
        CDirViewFilter filter;
        filter.audioOrVideo = 1;
        filter.images = 1;
        CDirViewWorker worker(filter, false, &view);
        worker.SetThumbnailsWanted(true);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root / "media")) {
            names.push_back(entry.path().filename().string());
            worker.AddPath(CFilePathPtr(CStr(entry.path().c_str())), 0);
        }
        const int total = kClips + kPhotos;

        const double first = RunBatch(worker);
        const int made = Thumbnails(view);

        // The peer: the same files, the same box, as many processes as processors.
        const std::string peerCommand = "cd '" + media + "' && ls | xargs -P " + std::to_string(jobs) +
                                        " -I{} ffmpegthumbnailer -s 300 -q 8 -i '{}' -o '" + (root / "peer").string() +
                                        "/{}.jpg' 2>/dev/null";
        const auto peerStart = std::chrono::steady_clock::now();
        const bool peerRan = Bench_RunTool({"sh", "-c", peerCommand});
        const double peer = Bench_Since(peerStart);

        // Stored: every item loads its record and thumbnail again, from the store.
        for (const std::string& name : names) worker.Touch(CFilePathPtr(CStr((root / "media" / name).c_str())));
        const double stored = RunBatch(worker);
        const int madeAgain = Thumbnails(view);

        std::printf("processors %d, pool threads %d\n", SysInfo_GetProcessorCount(), DirViewPool_GetThreadCount());
        std::printf("first batch:  %d of %d thumbnails in %.3f s = %.1f per second\n", made, total, first,
                    made / first);
        if (peerRan)
            std::printf("ffmpegthumbnailer (xargs -P %d): %d in %.3f s = %.1f per second; ratio ours/peer %.2f (aim >= 1)\n",
                        jobs, total, peer, total / peer, (made / first) / (total / peer));
        else
            std::printf("ffmpegthumbnailer did not run (scripts/setup installs it)\n");
        std::printf("stored batch: %d of %d thumbnails in %.3f s = %.1f per second; %.1fx the first (aim >= 20)\n",
                    madeAgain, total, stored, madeAgain / stored, first / stored);
        if (made != total || madeAgain != total) result = 1;
    }
    MediaInfoCache_Kill();
    FileSig_Kill();
    Sap_Kill();
    SysTimer_Kill();
    fs::remove_all(root);
    return result;
}
