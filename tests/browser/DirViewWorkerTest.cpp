// The directory view worker: filters and the item table against files sox and ffmpeg
// make, the request queue stepped on the test clock, batches that load records and
// thumbnails on the shared pool, and a view-like owner on the worker's own thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MediaStoreEnv.h"
#include "TestHome.h"
#include "ToolRun.h"
#include "WaitFor.h"
#include "analysis/FileSigDb.h"
#include "analysis/MediaFile.h"
#include "analysis/ParseEntry.h"
#include "analysis/SapStore.h"
#include "browser/DirViewItem.h"
#include "browser/DirViewWorker.h"
#include "foundation/StrArray.h"
#include "foundation/SysInfo.h"
#include "foundation/SysTimer.h"
#include "media/FileTypes.h"
#include "media/VideoBuffer.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

// Files shared by the tests, made once.
struct Files {
    fs::path folder;
    std::string text, wav, avMp4, silentMp4, png, sub, loop, song, slow;
};

const Files& TheFiles()
{
    static Files files = [] {
        Files f;
        f.folder = TestHome() / "dirviewworker";
        fs::remove_all(f.folder);
        fs::create_directories(f.folder / "sub");
        auto at = [&](const char* name) { return (f.folder / name).string(); };
        f.text = at("notes.txt");
        f.wav = at("tone.wav");
        f.avMp4 = at("clip.mp4");
        f.silentMp4 = at("silent.mp4");
        f.png = at("picture.png");
        f.sub = at("sub");
        f.loop = at("loop.wav");
        f.song = at("song.wav");
        f.slow = at("slow.mp4");
        WriteBytes(f.text, std::vector<uint8_t>{'h', 'i', '\n'});
        const bool made =
            RunTool("sox -n -r 44100 -c 2 -b 16 '" + f.wav + "' synth 1 sine 440 vol 0.3 2>/dev/null") &&
            Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -f lavfi -i sine=duration=2 "
                   "-c:v libx264 -pix_fmt yuv420p -c:a aac -shortest '" + f.avMp4 + "'") &&
            Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -c:v libx264 -pix_fmt yuv420p '" +
                   f.silentMp4 + "'") &&
            Ffmpeg("-f lavfi -i testsrc2=size=160x120 -frames:v 1 '" + f.png + "'") &&
            RunTool("sox -n -r 44100 -c 2 -b 16 '" + f.loop + "' synth 20 sine 330 vol 0.3 2>/dev/null") &&
            RunTool("sox -n -r 22050 -c 1 -b 16 '" + f.song + "' synth 180 sine 220 vol 0.3 2>/dev/null") &&
            // Black throughout with one key frame: the thumbnail search decodes every frame
            // up to its end and never finds a frame bright enough, so it runs long.
            Ffmpeg("-f lavfi -i color=black:size=1280x720:rate=25:duration=3 -c:v libx264 -preset ultrafast "
                   "-g 100 -pix_fmt yuv420p '" + f.slow + "'");
        EXPECT_TRUE(made);
        return f;
    }();
    return files;
}

CFilePathPtr PathOf(const std::string& text) { return CFilePathPtr(CStr(fs::path(text).c_str())); }

using test::WaitFor;

// Hears the worker and gives back, when asked, the items set as pending.
class Recorder : public CDirViewWorkerListener {
public:
    ~Recorder() override
    {
        for (CDirViewItem* item : added) item->Release();
        for (CDirViewItem* item : pending) item->Release();
    }
    void OnItemAdded(CDirViewItem* item, uint32_t /*listing*/) override
    {
        std::lock_guard lock(mutex);
        item->AddRef();
        added.push_back(item);
    }
    void CollectPendingItems(CGrowArray<CDirViewItem*>& items) override
    {
        std::lock_guard lock(mutex);
        ++collects;
        for (CDirViewItem* item : pending) {
            item->AddRef();
            items.Add(item);
        }
    }
    void OnItemLoaded(CDirViewItem* item) override
    {
        std::lock_guard lock(mutex);
        loaded.push_back(item);
        if (onLoaded) onLoaded(item);
    }
    bool HasPendingWork() override { return pendingWork.load(); }

    void SetPending(std::vector<CDirViewItem*> items)
    {
        std::lock_guard lock(mutex);
        for (CDirViewItem* item : pending) item->Release();
        pending = std::move(items);
        for (CDirViewItem* item : pending) item->AddRef();
    }
    size_t LoadCount(CDirViewItem* item)
    {
        std::lock_guard lock(mutex);
        return size_t(std::count(loaded.begin(), loaded.end(), item));
    }
    size_t LoadedTotal()
    {
        std::lock_guard lock(mutex);
        return loaded.size();
    }
    std::vector<CDirViewItem*> Added()
    {
        std::lock_guard lock(mutex);
        return added;
    }

    std::mutex mutex;
    std::vector<CDirViewItem*> added;
    std::vector<CDirViewItem*> pending;
    std::vector<CDirViewItem*> loaded;
    int collects = 0;
    std::atomic<bool> pendingWork{false};
    std::function<void(CDirViewItem*)> onLoaded;
};

CDirViewFilter Filter(int option, bool keyByName = false, bool duplicates = false)
{
    CDirViewFilter filter;
    filter.audioOnly = option == 1;
    filter.audioOrVideo = option == 2;
    filter.images = option == 3;
    filter.folders = option == 4;
    filter.keyByName = keyByName;
    filter.duplicates = duplicates;
    return filter;
}

// One step of the worker at the test clock's time; the wait it asks for.
int32_t Step(CDirViewWorker& worker)
{
    ThreadTickCtx ctx;
    ctx.now = SysTimer_GetSeconds();
    worker.Tick(ctx);
    return ctx.wait;
}

void Drain(CDirViewWorker& worker)
{
    for (int i = 0; i < 100000 && worker.IsBusy(); ++i) Step(worker);
}

// Steps until the running batch is found finished (bounded).
bool FinishBatch(CDirViewWorker& worker)
{
    return WaitFor([&] {
        Step(worker);
        return !worker.IsBusy();
    });
}

struct Unref {
    void operator()(CRefObject* object) const
    {
        if (object) object->Release();
    }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;

class DirViewWorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        files = &TheFiles();
        SysTimer_SetTestMode(true, 5000000);
        ASSERT_TRUE(SysTimer_Init());
        ASSERT_TRUE(SysInfo_Init());
        ASSERT_EQ(FileTypes_Init(), 1);
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        store = TestHome() / ("dirviewstore-" + name);
        ASSERT_NO_FATAL_FAILURE(test::MediaStores_Start(store));
    }
    void TearDown() override
    {
        test::MediaStores_Stop();
        SysTimer_Kill();
        SysTimer_SetTestMode(false);
    }

    // The worker settled: requests handled and the 0.2 s settle time passed.
    void Settle(CDirViewWorker& worker)
    {
        Drain(worker);
        SysTimer_TestStep(200);
    }

    const Files* files = nullptr;
    fs::path store;
};

}  // namespace

TEST_F(DirViewWorkerTest, FiltersAcceptByTypeAndKindsFollowTheMediaTable)
{
    struct Case {
        int option;
        std::vector<std::pair<std::string, int32_t>> accepted;  // path, kind
    };
    const Files& f = *files;
    const std::vector<std::string> all = {f.text, f.wav, f.avMp4, f.silentMp4, f.png, f.sub};
    const Case cases[] = {
        {1, {{f.wav, kDirItemAudio}}},
        {2, {{f.wav, kDirItemAudio}, {f.avMp4, kDirItemVideo}, {f.silentMp4, kDirItemVideo}}},
        {3, {{f.png, kDirItemStill}}},
        {4, {{f.sub, kDirItemUnknown}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        Recorder owner;
        CDirViewWorker worker(Filter(c.option), false, &owner);
        CStrArray texts;
        for (const std::string& path : all) texts.Add(CStr(fs::path(path).c_str()));
        worker.AddPathTexts(texts);
        EXPECT_TRUE(worker.IsBusy());
        Drain(worker);
        const std::vector<CDirViewItem*> added = owner.Added();
        ASSERT_EQ(added.size(), c.accepted.size());
        for (size_t i = 0; i < added.size(); ++i) {
            EXPECT_EQ(added[i]->GetPath().GetText().ToUtf8(), c.accepted[i].first);
            EXPECT_EQ(added[i]->GetKind(), c.accepted[i].second);
            EXPECT_EQ(added[i]->IsFolder(), c.option == 4);
        }
        // Every path outside the filter is unknown to the table.
        for (const std::string& path : all) {
            Ref<CDirViewItem> found(worker.FindItem(PathOf(path)));
            const bool expected = std::any_of(c.accepted.begin(), c.accepted.end(),
                                              [&](const auto& a) { return a.first == path; });
            EXPECT_EQ(found != nullptr, expected) << path;
        }
    }
}

TEST_F(DirViewWorkerTest, KeysDuplicatesAndFolders)
{
    const Files& f = *files;
    {
        // Keyed by path with duplicates: both reported, the second under the same key.
        Recorder owner;
        CDirViewWorker worker(Filter(2, false, true), false, &owner);
        worker.AddPath(PathOf(f.wav), 7);
        worker.AddPath(PathOf(f.wav), int64_t(1) << 40);
        Drain(worker);
        const auto added = owner.Added();
        ASSERT_EQ(added.size(), 2u);
        EXPECT_NE(added[0], added[1]);
        EXPECT_EQ(added[0]->GetTimeValue(), 7);
        EXPECT_EQ(added[1]->GetTimeValue(), int64_t(1) << 40);
        Ref<CDirViewItem> found(worker.FindItem(PathOf(f.wav)));
        EXPECT_EQ(found.get(), added[0]);

        // The first removed: the second takes its place and stays reachable by path.
        worker.RemoveItem(added[0]);
        Drain(worker);
        Ref<CDirViewItem> next(worker.FindItem(PathOf(f.wav)));
        EXPECT_EQ(next.get(), added[1]);
        worker.RemoveItem(added[1]);
        Drain(worker);
        EXPECT_EQ(worker.FindItem(PathOf(f.wav)), nullptr);
    }
    {
        // Without duplicates, the same path once; paths are keys as they stand.
        Recorder owner;
        CDirViewWorker worker(Filter(2), false, &owner);
        worker.AddPath(PathOf(f.wav), 0);
        worker.AddPath(PathOf(f.wav), 0);
        const fs::path upper = f.folder / "TONE.wav";
        const fs::path numeric = f.folder / "0042.wav";
        fs::copy_file(f.wav, upper, fs::copy_options::overwrite_existing);
        fs::copy_file(f.wav, numeric, fs::copy_options::overwrite_existing);
        worker.AddPath(PathOf(upper.string()), 0);
        worker.AddPath(PathOf(numeric.string()), 0);
        Drain(worker);
        const auto added = owner.Added();
        ASSERT_EQ(added.size(), 3u);
        EXPECT_FALSE(added[0]->HasNumericTitle());
        EXPECT_TRUE(added[2]->HasNumericTitle());
        fs::remove(upper);
        fs::remove(numeric);
    }
    {
        // Keyed by name: the same name in another folder is dropped, even with duplicates.
        const fs::path other = f.folder / "sub" / "tone.wav";
        fs::copy_file(f.wav, other, fs::copy_options::overwrite_existing);
        Recorder owner;
        CDirViewWorker worker(Filter(2, true, true), false, &owner);
        worker.AddPath(PathOf(f.wav), 0);
        worker.AddPath(PathOf(other.string()), 0);
        Drain(worker);
        ASSERT_EQ(owner.Added().size(), 1u);
        Ref<CDirViewItem> byName(worker.FindItem(PathOf(other.string())));
        EXPECT_EQ(byName.get(), owner.Added()[0]);
        fs::remove(other);
    }
    {
        // An entry whose first item is a folder takes no duplicate.
        Recorder owner;
        CDirViewWorker worker(Filter(4, false, true), false, &owner);
        worker.AddPath(PathOf(f.sub), 0);
        worker.AddPath(PathOf(f.sub), 0);
        Drain(worker);
        EXPECT_EQ(owner.Added().size(), 1u);
    }
}

TEST_F(DirViewWorkerTest, ClearDropsQueuedRequestsAndLongQueuesDrainWithoutWaiting)
{
    const Files& f = *files;
    {
        Recorder owner;
        CDirViewWorker worker(Filter(2), false, &owner);
        worker.AddPath(PathOf(f.wav), 0);
        Drain(worker);
        ASSERT_EQ(owner.Added().size(), 1u);
        for (int i = 0; i < 500; ++i) worker.AddPath(PathOf(f.avMp4), 0);
        worker.Clear();
        Step(worker);
        EXPECT_FALSE(worker.IsBusy());
        EXPECT_EQ(owner.Added().size(), 1u);
        EXPECT_EQ(worker.FindItem(PathOf(f.wav)), nullptr);
    }
    {
        Recorder owner;
        CDirViewWorker worker(Filter(2, false, true), false, &owner);
        for (int i = 0; i < 120; ++i) worker.AddPath(PathOf(f.wav), i);
        std::vector<int32_t> waits;
        while (worker.IsBusy() && waits.size() < 200) waits.push_back(Step(worker));
        ASSERT_EQ(waits.size(), 120u);
        for (size_t i = 0; i < waits.size(); ++i) {
            const size_t remaining = 119 - i;
            const int32_t expected = remaining == 0 ? 50 : (remaining % 50 == 0 ? 1 : 0);
            EXPECT_EQ(waits[i], expected) << "remaining " << remaining;
        }
        EXPECT_EQ(owner.Added().size(), 120u);
    }
}

TEST_F(DirViewWorkerTest, ABurstOfRequestsStartsNoBatchUntilItSettles)
{
    const Files& f = *files;
    Recorder owner;
    CDirViewWorker worker(Filter(2), false, &owner);
    const std::string paths[] = {f.wav, f.avMp4, f.silentMp4};
    for (const std::string& path : paths) {
        worker.AddPath(PathOf(path), 0);
        Step(worker);
        SysTimer_TestStep(100);
        Step(worker);
    }
    EXPECT_EQ(owner.collects, 0);
    SysTimer_TestStep(80);
    Step(worker);
    EXPECT_EQ(owner.collects, 0);
    SysTimer_TestStep(30);  // past 0.2 s after the last request
    Step(worker);
    EXPECT_EQ(owner.collects, 1);
}

TEST_F(DirViewWorkerTest, BatchesLoadOnlyCollectedItemsWithRecordsAsFfprobeReports)
{
    const Files& f = *files;
    const fs::path gone = f.folder / "gone.wav";
    fs::copy_file(f.wav, gone, fs::copy_options::overwrite_existing);
    Recorder owner;
    CDirViewWorker worker(Filter(2), false, &owner);
    for (const std::string& path : {f.wav, f.avMp4, f.silentMp4, f.loop, f.song, gone.string()})
        worker.AddPath(PathOf(path), 0);
    Settle(worker);
    const auto added = owner.Added();
    ASSERT_EQ(added.size(), 6u);
    // The view shows all but the silent clip; the last file vanished meanwhile.
    fs::remove(gone);
    owner.SetPending({added[0], added[1], added[3], added[4], added[5]});
    Step(worker);
    ASSERT_EQ(owner.collects, 1);
    ASSERT_TRUE(FinishBatch(worker));

    for (size_t i : {0u, 1u, 3u, 4u}) {
        SCOPED_TRACE(added[i]->GetPath().GetText().ToUtf8());
        EXPECT_EQ(owner.LoadCount(added[i]), 1u);
        Ref<CMediaFile> media(added[i]->GetMediaFile());
        ASSERT_NE(media, nullptr);
        const std::string probed = ToolOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                                              added[i]->GetPath().GetText().ToUtf8() + "'");
        EXPECT_NEAR(media->GetDuration(), std::stod(probed), 0.05);
    }
    EXPECT_EQ(owner.LoadCount(added[2]), 0u);
    EXPECT_EQ(Ref<CMediaFile>(added[2]->GetMediaFile()), nullptr);
    EXPECT_EQ(owner.LoadCount(added[5]), 0u);
    EXPECT_EQ(Ref<CMediaFile>(added[5]->GetMediaFile()), nullptr);
    // A 20 s loop without a tempo is analysed for the list; a 3-minute song is not.
    EXPECT_TRUE(added[3]->HasAnalysisEntry());
    EXPECT_FALSE(added[4]->HasAnalysisEntry());
    // No thumbnails asked for: none made.
    EXPECT_EQ(Ref<CVideoBuffer>(added[1]->GetThumbnail()), nullptr);
    EXPECT_FALSE(added[1]->IsThumbnailUnavailable());
}

TEST_F(DirViewWorkerTest, ThumbnailGenerationsStaleChecksAndRecordsChangedElsewhere)
{
    const Files& f = *files;
    Recorder owner;
    CDirViewWorker worker(Filter(2), false, &owner);
    worker.SetThumbnailsWanted(true);
    worker.AddPath(PathOf(f.avMp4), 0);
    worker.AddPath(PathOf(f.silentMp4), 0);
    // A long song: no analysis runs for it, so nothing but this test changes its record.
    worker.AddPath(PathOf(f.song), 0);
    Settle(worker);
    const auto added = owner.Added();
    ASSERT_EQ(added.size(), 3u);
    CDirViewItem* a = added[0];
    CDirViewItem* b = added[1];
    CDirViewItem* audio = added[2];

    owner.SetPending({a, b, audio});
    Step(worker);
    const uint8_t first = worker.GetGeneration();
    ASSERT_TRUE(FinishBatch(worker));
    for (CDirViewItem* item : {a, b}) {
        Ref<CVideoBuffer> thumb(item->GetThumbnail());
        ASSERT_NE(thumb, nullptr);
        EXPECT_EQ(thumb->GetWidth(), 300);
        EXPECT_NEAR(thumb->GetHeight(), 225, 1);
        EXPECT_EQ(item->GetGeneration(), first);
    }
    // Audio has no picture: marked, and not tried again.
    EXPECT_TRUE(audio->IsThumbnailUnavailable());

    // Only a is in view now: a new generation, and the next stale check drops b's.
    owner.SetPending({a});
    worker.Wake();
    Step(worker);
    EXPECT_EQ(worker.GetGeneration(), uint8_t(first + 1));
    ASSERT_TRUE(FinishBatch(worker));
    SysTimer_TestStep(1010);
    Step(worker);
    EXPECT_NE(Ref<CVideoBuffer>(a->GetThumbnail()), nullptr);
    EXPECT_EQ(Ref<CVideoBuffer>(b->GetThumbnail()), nullptr);
    EXPECT_TRUE(audio->IsThumbnailUnavailable());

    // A record changed elsewhere loads again at the next stale check.
    ASSERT_TRUE(FinishBatch(worker));
    const size_t before = owner.LoadCount(a);
    {
        Ref<CMediaFile> media(a->GetMediaFile());
        ASSERT_NE(media, nullptr);
        media->SetUserBpm(97.0f);
    }
    SysTimer_TestStep(1010);
    Step(worker);  // stale check: work wanted
    SysTimer_TestStep(200);
    ASSERT_TRUE(FinishBatch(worker));
    EXPECT_EQ(owner.LoadCount(a), before + 1);
    EXPECT_NE(Ref<CVideoBuffer>(a->GetThumbnail()), nullptr);

    // Touch loads everything again, the unavailable mark included.
    worker.Touch(PathOf(f.song));
    EXPECT_FALSE(audio->IsThumbnailUnavailable());
    EXPECT_EQ(Ref<CMediaFile>(audio->GetMediaFile()), nullptr);
}

TEST_F(DirViewWorkerTest, AThumbnailCutShortIsNotMarkedAndTheNextBatchLoadsIt)
{
    const Files& f = *files;
    Recorder owner;
    CDirViewWorker worker(Filter(2), false, &owner);
    worker.SetThumbnailsWanted(true);
    worker.AddPath(PathOf(f.slow), 0);
    Settle(worker);
    ASSERT_EQ(owner.Added().size(), 1u);
    CDirViewItem* item = owner.Added()[0];
    owner.SetPending({item});
    Step(worker);
    // The record is stored just before the thumbnail search begins.
    ASSERT_TRUE(WaitFor([&] { return Ref<CMediaFile>(item->GetMediaFile()) != nullptr; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A request cancels the batch: the search ends early and leaves no mark (the record
    // is loaded, and the owner hears of it). A search run to its end stores a picture (as
    // the next batch shows), so the missing picture shows the cut without timing it.
    worker.AddPath(PathOf(f.text), 0);
    Step(worker);
    EXPECT_EQ(Ref<CVideoBuffer>(item->GetThumbnail()), nullptr);
    EXPECT_FALSE(item->IsThumbnailUnavailable());
    EXPECT_EQ(owner.LoadCount(item), 1u);

    SysTimer_TestStep(200);
    ASSERT_TRUE(FinishBatch(worker));
    EXPECT_EQ(owner.LoadCount(item), 2u);
    EXPECT_NE(Ref<CVideoBuffer>(item->GetThumbnail()), nullptr);
}

TEST_F(DirViewWorkerTest, TwoWorkersShareThePoolWithoutWaitingForEachOther)
{
    const Files& f = *files;
    Recorder slowOwner, quickOwner;
    CDirViewWorker slow(Filter(2), false, &slowOwner);
    CDirViewWorker quick(Filter(2), false, &quickOwner);
    slow.SetThumbnailsWanted(true);
    slow.AddPath(PathOf(f.slow), 0);
    quick.AddPath(PathOf(f.wav), 0);
    Drain(quick);
    Settle(slow);
    CDirViewItem* slowItem = slowOwner.Added()[0];
    slowOwner.SetPending({slowItem});
    quickOwner.SetPending({quickOwner.Added()[0]});
    Step(slow);
    ASSERT_TRUE(WaitFor([&] { return Ref<CMediaFile>(slowItem->GetMediaFile()) != nullptr; }));
    Step(quick);
    ASSERT_TRUE(FinishBatch(quick));
    EXPECT_EQ(quickOwner.LoadedTotal(), 1u);
    // The slow batch is still in its search: the quick one did not wait for it.
    EXPECT_EQ(slowOwner.LoadedTotal(), 0u);
    EXPECT_TRUE(slow.IsBusy());
}

TEST_F(DirViewWorkerTest, AViewOnTheWorkerThreadKeepsTheLockOrder)
{
    // A view-like owner: its lock before the item's, rows added from the worker thread,
    // and the UI side reading rows and the table at the same time.
    class View : public CDirViewWorkerListener {
    public:
        void OnItemAdded(CDirViewItem* item, uint32_t /*listing*/) override
        {
            std::lock_guard lock(viewLock);
            item->AddRef();
            item->SetRow(reinterpret_cast<void*>(uintptr_t(rows.size() + 1)));
            rows.push_back(item);
        }
        void CollectPendingItems(CGrowArray<CDirViewItem*>& items) override
        {
            std::lock_guard lock(viewLock);
            for (CDirViewItem* item : rows)
                if (Ref<CMediaFile>(item->GetMediaFile()) == nullptr) {
                    item->AddRef();
                    items.Add(item);
                }
        }
        void OnItemLoaded(CDirViewItem* item) override
        {
            std::lock_guard lock(viewLock);
            CCritLock itemLock(item->GetLock());
            ++loads;
        }
        bool HasPendingWork() override
        {
            std::lock_guard lock(viewLock);
            return loads < int(rows.size());
        }
        ~View() override
        {
            for (CDirViewItem* item : rows) item->Release();
        }
        std::recursive_mutex viewLock;
        std::vector<CDirViewItem*> rows;
        int loads = 0;
    };
    const Files& f = *files;
    View view;
    std::vector<fs::path> copies;
    for (int i = 0; i < 40; ++i) {
        copies.push_back(f.folder / ("copy" + std::to_string(i) + ".wav"));
        fs::copy_file(f.wav, copies.back(), fs::copy_options::overwrite_existing);
    }
    {
        CDirViewWorker worker(Filter(1), true, &view);
        worker.SetThumbnailsWanted(true);
        for (const fs::path& copy : copies) worker.AddPath(PathOf(copy.string()), 0);
        // The UI side meanwhile: the table and the rows, each lock in its order.
        bool loaded = false;
        for (int round = 0; round < 20000 && !loaded; ++round) {
            Ref<CDirViewItem> found(worker.FindItem(PathOf(copies[size_t(round) % copies.size()].string())));
            {
                std::lock_guard lock(view.viewLock);
                for (CDirViewItem* item : view.rows) {
                    CCritLock itemLock(item->GetLock());
                    (void)item->GetRow();
                }
                loaded = view.loads >= int(copies.size());
            }
            SysTimer_TestStep(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(loaded);
        std::lock_guard lock(view.viewLock);
        EXPECT_EQ(view.rows.size(), copies.size());
    }
    for (const fs::path& copy : copies) fs::remove(copy);
}

TEST_F(DirViewWorkerTest, ACancelledBatchDoesNotWaitForSlicesOfOthersThatHoldThePool)
{
    // Every pool thread busy with the slow clip's thumbnail (one makes it, the others
    // wait for that record's picture); the quick batch queues behind them.
    const Files& f = *files;
    Recorder slowOwner, quickOwner;
    CDirViewWorker slow(Filter(2, false, true), false, &slowOwner);
    CDirViewWorker quick(Filter(2), false, &quickOwner);
    slow.SetThumbnailsWanted(true);
    const int32_t threads = DirViewPool_GetThreadCount();
    for (int32_t i = 0; i < threads; ++i) slow.AddPath(PathOf(f.slow), 0);
    quick.AddPath(PathOf(f.wav), 0);
    Drain(quick);
    Settle(slow);
    ASSERT_EQ(slowOwner.Added().size(), size_t(threads));
    slowOwner.SetPending(slowOwner.Added());
    quickOwner.SetPending({quickOwner.Added()[0]});
    Step(slow);
    for (CDirViewItem* item : slowOwner.Added())
        ASSERT_TRUE(WaitFor([&] { return Ref<CMediaFile>(item->GetMediaFile()) != nullptr; }));
    Step(quick);
    const auto start = std::chrono::steady_clock::now();
    quick.AddPath(PathOf(f.text), 0);
    Step(quick);  // cancels the quick batch
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.5);
    EXPECT_EQ(quickOwner.LoadedTotal(), 0u);
    EXPECT_EQ(slowOwner.LoadedTotal(), 0u);
}
