// The directory view listing a folder of 10,000 small media files (5,000 short WAVs and
// 5,000 one-frame PNGs from bench/make_dirview_folder.sh) at medium icons, its worker on
// its own thread and the UI thread ticking and painting a screen every 10 ms as a window's
// clock does (and, for comparison, back to back without a clock, which holds the view lock
// nearly all the time and so keeps the worker waiting for it):
// time to the first paint that shows rows, time to the full listing (every row present,
// the worker idle) and the longest UI tick meanwhile, beside `ls -f` and `ls -l` on the same
// folder in the same run, warm cache, median of five. Then the first sort of the whole
// listing on its own thread while the UI thread ticks and paints, and one screen's paint
// with 1,000 and with 10,000 rows. Aims: first rows within 1.0x `ls -l`; full listing within
// 5x `ls -l`; no UI tick above 16 ms, during the listing or the sort; the two paints within
// 10 % of each other. A tick's wall time counts what a person sees, also the time the
// loaded machine gives the thread to others; its processor time shows the work alone.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BenchTools.h"
#include "analysis/FileSigDb.h"
#include "analysis/MediaFile.h"
#include "analysis/ParseEntry.h"
#include "analysis/SapStore.h"
#include "browser/DirView.h"
#include "foundation/SysInfo.h"
#include "foundation/SysTimer.h"
#include "media/FileTypes.h"
#include "media/VideoBuffer.h"
#include "platform/window/Window.h"
#include "toolkit/draw/DrawDC.h"

namespace {

namespace fs = std::filesystem;
using namespace velmor;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1200;
constexpr int kHeight = 800;
constexpr auto kClockTick = std::chrono::milliseconds(10);

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double TimeCommand(const std::string& command)
{
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return Bench_Since(start);
}

struct Listing {
    double firstRows = 0, full = 0, sort = 0;
    double longestTick = 0, longestTickCpu = 0, longestSortTick = 0;
    int slowTicks = 0;
};

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// One tick of the UI thread: the view's tick and a paint of the whole screen; wall seconds.
double UiTick(CDirView& view, CGrobTickInfo& tick, Clock::time_point start, CDrawDC& dc, double* cpu = nullptr)
{
    const auto tickStart = Clock::now();
    const double cpuStart = ThreadCpuSeconds();
    tick.Advance(Bench_Since(start), CPointV(), CPointV());
    view.OnTick(tick);
    view.Paint(dc, CRectV(0, 0, kWidth, kHeight));
    if (cpu) *cpu = ThreadCpuSeconds() - cpuStart;
    return Bench_Since(tickStart);
}

CDirViewOptions Options()
{
    CDirViewOptions options;
    options.audioOrVideo = 1;
    options.images = 1;
    options.folders = 1;
    options.folderView = 1;
    options.keepSort = 1;
    options.run = 1;
    return options;
}

// With clocked, one tick every 10 ms as a window's clock; else ticks back to back.
Listing List(const fs::path& folder, CDrawDC& dc, bool clocked)
{
    Listing result;
    CGrob root(nullptr, false);
    root.SetPlacement(CRectV(0, 0, kWidth, kHeight));
    CDirViewListener owner;
    CDirView view(&root, &owner, Options(), nullptr);
    view.SetPlacement(CRectV(0, 0, kWidth, kHeight));
    CGrobTickInfo tick;
    const auto start = Clock::now();
    // The owner lists the folder; the view takes the paths.
    CGrowArray<CFilePathPtr> paths;
    for (const auto& entry : fs::directory_iterator(folder)) paths.Add(CFilePathPtr(CStr(entry.path().c_str())));
    view.SetFolder(CFilePathPtr(CStr(folder.c_str())), paths);
    bool shown = false;
    for (int frame = 0; frame < 100000; ++frame) {
        const bool rows = view.GetRowCount() > 0;
        double cpu = 0;
        const double wall = UiTick(view, tick, start, dc, &cpu);
        result.longestTick = std::max(result.longestTick, wall);
        result.longestTickCpu = std::max(result.longestTickCpu, cpu);
        result.slowTicks += wall > 0.016 ? 1 : 0;
        if (clocked) std::this_thread::sleep_until(start + (frame + 1) * kClockTick);
        if (rows && !shown) {
            shown = true;
            result.firstRows = Bench_Since(start);
        }
        if (view.GetRowCount() == int32_t(paths.GetCount()) && !view.IsBusy()) break;
    }
    result.full = Bench_Since(start);
    // The first sort of the whole listing, as the worker runs it once the rows have
    // settled, while the UI thread goes on ticking and painting.
    std::atomic<bool> sorting{true};
    std::thread sorter([&] {
        const auto sortStart = Clock::now();
        if (view.HasPendingWork()) result.sort = Bench_Since(sortStart);
        sorting = false;
    });
    for (int frame = 0; sorting; ++frame) {
        const auto tickStart = Clock::now();
        result.longestSortTick = std::max(result.longestSortTick, UiTick(view, tick, start, dc));
        if (clocked) std::this_thread::sleep_until(tickStart + kClockTick);
    }
    sorter.join();
    return result;
}

// One screen's paint of a view holding the first rows of the folder, before and after the
// worker loaded the thumbnails of the rows in view; seconds, median of 21 each (a paint
// takes about a millisecond, so fewer swing with the machine's load).
struct Paints {
    double plain = 0, thumbnails = 0;
};

Paints PaintScreen(const fs::path& folder, int rows, CDrawDC& dc)
{
    CGrob root(nullptr, false);
    root.SetPlacement(CRectV(0, 0, kWidth, kHeight));
    CDirViewListener owner;
    CDirView view(&root, &owner, Options(), nullptr);
    view.SetPlacement(CRectV(0, 0, kWidth, kHeight));
    CGrowArray<CFilePathPtr> paths;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (int(paths.GetCount()) == rows) break;
        paths.Add(CFilePathPtr(CStr(entry.path().c_str())));
    }
    view.AddPaths(paths);
    while (view.GetRowCount() < rows || view.IsBusy()) usleep(1000);
    CGrobTickInfo tick;
    view.OnTick(tick);
    auto measure = [&] {
        std::vector<double> times;
        for (int i = 0; i < 21; ++i) {
            const auto start = Clock::now();
            view.Paint(dc, CRectV(0, 0, kWidth, kHeight));
            times.push_back(Bench_Since(start));
        }
        return Median(times);
    };
    Paints result;
    result.plain = measure();
    // Every picture row in view has its thumbnail.
    auto missing = [&] {
        CCritLock lock(view.GetViewLock());
        int count = 0;
        for (CListItem* row = view.GetFirstVisibleItem(); row; row = view.GetItem(view.GetItemIndex(row) + 1)) {
            CDirViewItem* item = view.GetRowItem(row);
            if (item && item->GetKind() == kDirItemStill && !item->IsThumbnailUnavailable()) {
                CVideoBuffer* thumb = item->GetThumbnail();
                if (thumb) thumb->Release();
                else ++count;
            }
            if (row == view.GetLastVisibleItem()) break;
        }
        return count;
    };
    for (int i = 0; i < 10000 && missing() > 0; ++i) usleep(1000);
    view.OnTick(tick);
    result.thumbnails = measure();
    return result;
}

}  // namespace

int main()
{
    const fs::path root = fs::temp_directory_path() / "velmor-dirview-bench";
    const fs::path folder = root / "media";
    const std::string script = std::string(VELMOR_BENCH_DIR) + "/make_dirview_folder.sh";
    if (!Bench_RunTool({script, folder.string()})) {
        std::fprintf(stderr, "the folder could not be made\n");
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const fs::path store = root / ("store-" + std::to_string(getpid()));
    fs::create_directories(store / "cache");
    SysTimer_Init();
    SysInfo_Init();
    FileTypes_Init();
    Sap_Init(CStr(store.c_str()), CStr());
    FileSig_Init(CStr(store.c_str()));
    MediaInfoCache_Init();
    Reader_Init(CStr((store / "cache").c_str()), CStr((store / "text").c_str()));
    WinSys_Start();
    int result = 0;
    {
        CDrawDC dc;
        dc.CreateCompatible(nullptr);
        dc.ResizeBitmap(kWidth, kHeight);
        const std::string quoted = "'" + folder.string() + "'";
        TimeCommand("ls -l " + quoted + " > /dev/null");  // warm the cache
        std::vector<double> lsF, lsL, first, full, tick, tickCpu, sortTick, sort;
        int slowTicks = 0;
        for (int run = 0; run < 5; ++run) {
            lsF.push_back(TimeCommand("ls -f " + quoted + " > /dev/null"));
            lsL.push_back(TimeCommand("ls -l " + quoted + " > /dev/null"));
            const Listing listing = List(folder, dc, true);
            first.push_back(listing.firstRows);
            full.push_back(listing.full);
            tick.push_back(listing.longestTick);
            tickCpu.push_back(listing.longestTickCpu);
            sortTick.push_back(listing.longestSortTick);
            sort.push_back(listing.sort);
            slowTicks += listing.slowTicks;
        }
        const double peerF = Median(lsF), peerL = Median(lsL);
        const double ours1 = Median(first), oursFull = Median(full);
        auto largest = [](const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); };
        std::printf("first rows: ours %.1f ms, ls -l %.1f ms, ratio %.2f (aim <= 1.0); ls -f %.1f ms\n", ours1 * 1e3,
                    peerL * 1e3, ours1 / peerL, peerF * 1e3);
        std::printf("full listing: ours %.1f ms, ls -l %.1f ms, ratio %.2f (aim <= 5)\n", oursFull * 1e3, peerL * 1e3,
                    oursFull / peerL);
        std::printf("longest UI tick during the listings: %.2f ms wall, %.2f ms processor (aim <= 16); "
                    "ticks above 16 ms wall: %d\n",
                    largest(tick) * 1e3, largest(tickCpu) * 1e3, slowTicks);
        std::printf("first sort of the listing on the worker: %.2f ms; longest UI tick meanwhile %.2f ms (aim <= 16)\n",
                    Median(sort) * 1e3, largest(sortTick) * 1e3);
        std::vector<double> spunFull, spunTick;
        for (int run = 0; run < 3; ++run) {
            const Listing listing = List(folder, dc, false);
            spunFull.push_back(listing.full);
            spunTick.push_back(listing.longestTick);
        }
        std::printf("without a clock, ticks back to back: full listing %.1f ms, ratio %.2f to ls -l; longest UI tick "
                    "%.2f ms\n",
                    Median(spunFull) * 1e3, Median(spunFull) / peerL, largest(spunTick) * 1e3);
        const Paints paint1k = PaintScreen(folder, 1000, dc);
        const Paints paint10k = PaintScreen(folder, 10000, dc);
        std::printf("one screen's paint: 1,000 rows %.2f ms, 10,000 rows %.2f ms, ratio %.2f (aim within 10 %%)\n",
                    paint1k.plain * 1e3, paint10k.plain * 1e3, paint10k.plain / paint1k.plain);
        std::printf("one screen's paint with thumbnails: 1,000 rows %.2f ms, 10,000 rows %.2f ms, ratio %.2f\n",
                    paint1k.thumbnails * 1e3, paint10k.thumbnails * 1e3, paint10k.thumbnails / paint1k.thumbnails);
        if (ours1 <= 0 || oursFull <= 0) result = 1;
    }
    WinSys_Stop();
    Reader_Kill();
    MediaInfoCache_Kill();
    FileSig_Kill();
    Sap_Kill();
    fs::remove_all(store);
    return result;
}
