// The media search over a generated tree of 2,000 folders and 50,000 files (a third of
// them media, empty bodies) for "*.wav;*.mp4;*.jpg", beside GNU find with the same
// patterns in the same run, warm cache, median of five: the walk to its end (aim: within
// 1.5x find), and the time until every result is a row of a view made as the Scan page
// makes its result view, its worker on its own thread (aim: within 2 s after the walk).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchTools.h"
#include "browser/DirView.h"
#include "browser/mediasearch/MediaSearch.h"
#include "foundation/SysInfo.h"
#include "foundation/SysTimer.h"
#include "media/FileTypes.h"
#include "platform/window/Window.h"

namespace {

namespace fs = std::filesystem;
using namespace velmor;
using Clock = std::chrono::steady_clock;

constexpr int kTopFolders = 40;
constexpr int kSubFolders = 49;  // each top folder holds these: 40 + 40 x 49 = 2,000 folders
constexpr int kFiles = 50000;
const char* const kExtensions[] = {".wav", ".txt", ".mp4", ".doc", ".jpg", ".dat", ".log", ".cfg", ".ini"};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void MakeTree(const fs::path& root)
{
    fs::remove_all(root);
    std::vector<fs::path> folders;
    for (int t = 0; t < kTopFolders; ++t) {
        const fs::path top = root / ("top" + std::to_string(t));
        folders.push_back(top);
        for (int s = 0; s < kSubFolders; ++s) folders.push_back(top / ("sub" + std::to_string(s)));
    }
    for (const fs::path& folder : folders) fs::create_directories(folder);
    // A third media: one of each of the searched kinds in every nine files.
    for (int i = 0; i < kFiles; ++i)
        std::ofstream(folders[size_t(i) % folders.size()] / ("file" + std::to_string(i) + kExtensions[i % 9]));
}

double Find(const fs::path& root)
{
    const auto start = Clock::now();
    Bench_RunTool({"sh", "-c",
                   "exec find \"$1\" -name '.*' -prune -o -type f \\( -iname '*.wav' -o -iname '*.mp4' -o -iname "
                   "'*.jpg' \\) -print > /dev/null",
                   "find", root.string()});
    return Bench_Since(start);
}

struct Run {
    double walk = 0;
    double rows = 0;  // after the walk's end
    int32_t found = 0;
};

Run Search(const fs::path& root)
{
    Run run;
    CGrowArray<CFilePathPtr> found;
    const auto start = Clock::now();
    {
        CMediaSearch search(CStr(root.c_str()), CStr(u"*.wav;*.mp4;*.jpg"));
        while (search.IsRunning()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        run.walk = Bench_Since(start);
        search.GetFoundItems(found);
    }
    run.found = found.GetCount();
    // The Scan page's result view: audio-only, audio or video and image files, no folders,
    // keyed by full path, its worker running.
    CGrob parent(nullptr, false);
    parent.SetPlacement(CRectV(0, 0, 1200, 800));
    CDirViewListener owner;
    CDirViewOptions options;
    options.audioOnly = 1;
    options.audioOrVideo = 1;
    options.images = 1;
    options.run = 1;
    CDirView view(&parent, &owner, options, nullptr);
    view.SetPlacement(CRectV(0, 0, 1200, 800));
    const auto rowsStart = Clock::now();
    view.AddPaths(found);
    while (view.GetRowCount() < run.found || view.IsBusy()) std::this_thread::sleep_for(std::chrono::microseconds(500));
    run.rows = Bench_Since(rowsStart);
    return run;
}

}  // namespace

int main()
{
    const fs::path root = fs::temp_directory_path() / ("velmor-mediasearch-bench-" + std::to_string(getpid()));
    MakeTree(root);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    SysTimer_Init();
    SysInfo_Init();
    FileTypes_Init();
    WinSys_Start();
    Find(root);  // warms the cache
    std::vector<double> walk, find, rows;
    int32_t found = 0;
    for (int i = 0; i < 5; ++i) {
        find.push_back(Find(root));
        const Run run = Search(root);
        walk.push_back(run.walk);
        rows.push_back(run.rows);
        found = run.found;
    }
    const double ours = Median(walk), peer = Median(find), listed = Median(rows);
    std::printf("media search, 2000 folders, %d files, %d found (median of 5)\n", kFiles, found);
    std::printf("walk_ms %.1f  find_ms %.1f  ratio %.2f (aim <= 1.5)\n", ours * 1000, peer * 1000,
                peer > 0 ? ours / peer : 0.0);
    std::printf("rows_after_walk_ms %.1f (aim <= 2000)\n", listed * 1000);
    WinSys_Stop();
    fs::remove_all(root);
    int expected = 0;
    for (int i = 0; i < kFiles; ++i) expected += i % 9 == 0 || i % 9 == 2 || i % 9 == 4;
    if (found != expected) {
        std::fprintf(stderr, "found %d of %d media files\n", found, expected);
        return 1;
    }
    return 0;
}
