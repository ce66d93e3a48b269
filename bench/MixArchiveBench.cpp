// A mix archive of about 1 GB of media (four WAV files made at run time) written and
// opened through the document window, beside tar creating and extracting the same files
// in the same run. Both writers end with the archive synced to disk (the archive's save
// syncs before it replaces the previous file, so tar's output is fsynced too); neither
// reader syncs. Outputs are checked: every unpacked or extracted file equals its source.
// "ratio" is our seconds over tar's, per direction (best of VELMOR_BENCH_RUNS, 3).
#include <QGuiApplication>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchTools.h"
#include "engine/AudioIO.h"
#include "engine/Timeline.h"
#include "foundation/SysTimer.h"
#include "media/FileTypes.h"
#include "media/MemMgr.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/files/MixDocFiles.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "timeline/TimelineWnd.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

CBenchHome s_home{"velmor_bench_mixarchive"};

// cmp answers by exit status alone and reads the files in its own process, so these large files
// never sit in our memory. Stops at the first difference.
bool SameFiles(const std::vector<std::string>& names, const fs::path& a, const fs::path& b)
{
    for (const std::string& name : names)
        if (!Bench_RunTool({"cmp", "-s", (a / name).string(), (b / name).string()})) return false;
    return true;
}

// fsync flushes the file's pages whoever wrote them, so a read-only descriptor opened after tar
// has exited is enough.
bool SyncFile(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

CStr S(const std::string& utf8) { return CStr(fs::path(utf8).c_str()); }

}  // namespace

// Builds the sources once, then in each run writes, opens and compares both archives. Returns 1
// when set-up fails or when one check in one run failed.
int main(int argc, char** argv)
{
    if (s_home.path.empty()) return 1;
    // Both variables are set before the application object and the audio set-up, so they are in
    // place when those start.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("VELMOR_AUDIO", "null", 1);
    QGuiApplication app(argc, argv);
    ScriptedDialogHost dialogs;
    // The host is a local of main, so the pointer is cleared again at the end, before the object
    // dies.
    Dialogs_SetHost(&dialogs);
    // The tests stop at the first failure. The last two calls report success as exactly 1, so
    // their results are compared and not just tested for non-zero.
    if (!SysTimer_Init() || !PeriodicMaint_Init() || !MemMgr_Init() || AudioIO_Init() != 1 || FileTypes_Init() != 1) {
        std::fprintf(stderr, "set-up failed\n");
        return 1;
    }
    // Unset means 3 runs. Text that is no number reads as 0, and the max raises that to 1, so the
    // best times always come from a real run.
    const int runs = std::max(1, std::getenv("VELMOR_BENCH_RUNS") ? std::atoi(std::getenv("VELMOR_BENCH_RUNS")) : 3);
    const fs::path root = s_home.path;
    const fs::path src = root / "src";
    fs::create_directories(src);
    // Four files of different lengths (so four signatures), about 1.07 GB in all.
    const std::vector<int16_t> second = Bench_TonesOverNoise(44100);
    std::vector<std::string> names;
    uint64_t total = 0;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "media" + std::to_string(i) + ".wav";
        // One second is 44,100 frames of 4 bytes, 176,400 bytes, repeated 1,500 to 1,530 times.
        // The 6,060 seconds together make about 1.07 GB.
        if (!Bench_WriteWav16((src / name).string(), second, 44100, 2, 1500 + 10 * i)) return 1;
        names.push_back(name);
        total += fs::file_size(src / name);
    }

    // Higher than a run can take, so the first run replaces them.
    double bestWrite = 1e9, bestRead = 1e9, bestTarWrite = 1e9, bestTarRead = 1e9;
    uint64_t archiveBytes = 0, tarBytes = 0;
    // Once false it stays false: each later step combines its result with the old value.
    bool checked = true;
    for (int run = 0; run < runs; ++run) {
        const fs::path out = root / "out";
        fs::remove_all(out);
        fs::create_directories(out / "ours");
        fs::create_directories(out / "tar");
        const fs::path archive = out / "mixes.vmqa";
        const fs::path tarFile = out / "mixes.tar";
        {
            // Lives only for the write. The window is gone before the archive is opened, so the
            // reader has to rebuild the document from the file.
            CTimelineWnd window(nullptr);
            CSpecLane* lane = window.GetDocument()->AddLane(kSpecLaneAudio);
            double at = 0.0;
            for (const std::string& name : names) {
                // The items start at 0, 10, 20 and 30 s. The archive must still carry whole files,
                // since the unpacked ones are compared with the full sources.
                if (!lane || !lane->AddItem(kSpecMediaAudio, S((src / name).string()), at, 0.0, 10.0, 0.0)) {
                    std::fprintf(stderr, "no item for %s\n", name.c_str());
                    return 1;
                }
                at += 10.0;
            }
            // The entry holds the window's address, so the window must outlive the write.
            const std::vector<MixArchiveEntry> entries = {{u"/mixes/long.vmq", kMixDocTypeMix, &window}};
            bool ok = false;
            bestWrite = std::min(bestWrite, Bench_Seconds([&] { ok = MixArchive_Write(S(archive.string()), entries, 0); }));
            checked = checked && ok;
        }
        bestTarWrite = std::min(bestTarWrite, Bench_Seconds([&] {
                                    // The old value stands last, so tar still runs and is timed
                                    // after an earlier failure. The sync lies inside the timed
                                    // span, as it does in our save.
                                    checked = Bench_RunTool({"tar", "-cf", tarFile.string(), "-C", src.string(), names[0],
                                                             names[1], names[2], names[3]}) &&
                                              SyncFile(tarFile) && checked;
                                }));
        archiveBytes = fs::file_size(archive);
        tarBytes = fs::file_size(tarFile);

        std::vector<std::unique_ptr<CTimelineWnd>> windows;
        bool read = false;
        bestRead = std::min(bestRead, Bench_Seconds([&] {
                                read = MixArchive_Read(S(archive.string()), S((out / "ours").string()),
                                                       [&](const CStr&) {
                                                           // The vector owns each window while the reader gets
                                                           // a plain pointer, which stays valid when the vector
                                                           // grows.
                                                           windows.push_back(std::make_unique<CTimelineWnd>(nullptr));
                                                           return windows.back().get();
                                                       },
                                                       0);
                            }));
        // The window count is tested first, so windows[0] is not touched when the reader made
        // none. One lane with four items is expected.
        checked = checked && read && windows.size() == 1 && windows[0]->GetDocument()->GetLaneCount() == 1 &&
                  windows[0]->GetDocument()->GetLaneAt(0)->GetItemCount() == int32_t(names.size());
        // Closes the windows outside the timed spans, before their media files are compared and
        // deleted.
        windows.clear();
        bestTarRead = std::min(bestTarRead, Bench_Seconds([&] {
                                   checked = Bench_RunTool({"tar", "-xf", tarFile.string(), "-C", (out / "tar").string()}) &&
                                             checked;
                               }));
        checked = checked && SameFiles(names, src, out / "ours") && SameFiles(names, src, out / "tar");
        // The tar file and the two unpacked sets alone take over 3.2 GB, so they go before the
        // next run.
        fs::remove_all(out);
    }
    std::printf("media %.2f GB in %zu files, archive %.2f GB, tar %.2f GB, best of %d runs\n", double(total) / 1e9,
                names.size(), double(archiveBytes) / 1e9, double(tarBytes) / 1e9, runs);
    // Both rates divide the media size, not each archive's own size, by the time, so they compare
    // directly: 1.07 GB in 2 s is 535 MB/s.
    std::printf("write: archive %.3f s (%.0f MB/s), tar + fsync %.3f s (%.0f MB/s), ratio %.2f\n", bestWrite,
                double(total) / 1e6 / bestWrite, bestTarWrite, double(total) / 1e6 / bestTarWrite,
                bestWrite / bestTarWrite);
    std::printf("open:  archive %.3f s (%.0f MB/s), tar -x %.3f s (%.0f MB/s), ratio %.2f\n", bestRead,
                double(total) / 1e6 / bestRead, bestTarRead, double(total) / 1e6 / bestTarRead, bestRead / bestTarRead);
    std::printf("outputs %s\n", checked ? "checked" : "DIFFER OR FAILED");
    // Shut down in the reverse order of the set-up; the windows are all gone by now.
    AudioIO_Term();
    MemMgr_Kill();
    PeriodicMaint_Kill();
    SysTimer_Kill();
    Dialogs_SetHost(nullptr);
    return checked ? 0 : 1;
}
