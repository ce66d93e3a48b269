// CDirViewWorker: the thread behind a directory view. It turns the view's add, remove
// and clear requests into items under the view's filters, keeps the item table, and
// loads the media record and thumbnail of the items the view shows, in batches on the
// shared pool (one slice per processor). A request cancels the running batch; a batch
// starts only after 0.2 s without requests.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "browser/DirViewItem.h"
#include "browser/DirViewPool.h"
#include "foundation/CritSection.h"
#include "foundation/FilePath.h"
#include "foundation/GrowArray.h"
#include "foundation/HashMap.h"
#include "foundation/PoolList.h"
#include "foundation/StrArray.h"
#include "foundation/ThreadBase.h"
#include "platform/thread/PlatEvent.h"

namespace velmor {

// What a worker asks of the view that owns it.
class CDirViewWorkerListener {
public:
    virtual ~CDirViewWorkerListener() = default;
    // A new item entered the table for the add request of the listing (see
    // CDirViewWorker::IsListingCurrent); on the worker thread, no worker lock held.
    virtual void OnItemAdded(CDirViewItem* item, uint32_t listing) = 0;
    // Appends, with a reference each, the items whose data should be loaded now; on the
    // worker thread.
    virtual void CollectPendingItems(CGrowArray<CDirViewItem*>& items) = 0;
    // The item's record or thumbnail was loaded; on a pool thread.
    virtual void OnItemLoaded(CDirViewItem* item) = 0;
    // The owner has items whose data is missing; on the worker thread, no batch running.
    virtual bool HasPendingWork() = 0;
    // The rows of the items added from now on go in from the position on (-1: at the
    // end); on the worker thread, in order with the adds.
    virtual void OnPlaceAt(int32_t /*position*/, uint32_t /*listing*/) {}
};

struct CDirViewRequest {
    int32_t kind = 0;  // kDirRequestAdd, kDirRequestRemove, kDirRequestClear
    CFilePathPtr path;
    int32_t timeLow = 0;
    int32_t timeHigh = 0;
    CDirViewItem* item = nullptr;  // a reference, for remove
    uint32_t listing = 0;          // the clears before it
};
inline constexpr int32_t kDirRequestAdd = 1;
inline constexpr int32_t kDirRequestRemove = 2;
inline constexpr int32_t kDirRequestClear = 3;
inline constexpr int32_t kDirRequestPlace = 4;

struct CDirViewBatch;

struct CDirViewSlice {
    CDirViewBatch* batch = nullptr;
    CGrowArray<CDirViewItem*> items;
    PlatEvent done{true, false};
    DirViewPoolJob job;
};

struct CDirViewBatch {
    CDirViewWorkerListener* owner = nullptr;
    uint8_t generation = 0;
    bool thumbnails = false;
    int32_t sliceCount = 0;
    PlatEvent stop{true, false};
    std::unique_ptr<CDirViewSlice[]> slices;
};

// The filter options, the first six of the view's options.
struct CDirViewFilter {
    int32_t audioOnly = 0;      // audio-only files
    int32_t audioOrVideo = 0;   // files with audio or video
    int32_t images = 0;         // image files
    int32_t folders = 0;        // existing folders
    int32_t keyByName = 0;      // the table's key is the file name, not the full path
    int32_t duplicates = 0;     // several items under one key
};

class CDirViewWorker : public CThreadBase {
public:
    CDirViewWorker(const CDirViewFilter& filter, bool run, CDirViewWorkerListener* owner);
    ~CDirViewWorker() override;

    void AddPaths(const CGrowArray<CFilePathPtr>& paths);
    void AddPathTexts(const CStrArray& texts);
    void AddPath(const CFilePathPtr& path, int64_t timeValue);
    // The adds queued after this place their rows from the position on (-1: at the end),
    // until the next PlaceAt or a clear.
    void PlaceAt(int32_t position);
    void RemoveItem(CDirViewItem* item);
    void Clear();
    // The first item under the path's key, with a reference; null when none.
    CDirViewItem* FindItem(const CFilePathPtr& path);
    // The item under the path's key loads everything again. Returns 0.
    int Touch(const CFilePathPtr& path);
    void SetThumbnailsWanted(bool wanted);
    void Wake();
    bool IsBusy() const { return m_idle.load(std::memory_order_acquire) == 0; }
    // Whether no clear was asked for since the request of the listing was queued. An add
    // under way when its listing is cleared must leave no row: the owner checks this under
    // the lock it clears its rows under.
    bool IsListingCurrent(uint32_t listing) const { return m_listing.load(std::memory_order_acquire) == listing; }
    uint8_t GetGeneration() const { return m_generation; }

    // One step of the worker; its own thread calls it, and a view without that thread
    // calls it on its own.
    void Tick(ThreadTickCtx& ctx) override;

private:
    struct Entry {
        CDirViewItem* first = nullptr;
        CGrowArray<CDirViewItem*>* further = nullptr;
    };

    void Queue(CDirViewRequest&& request);
    void WakeThread();
    CStr KeyOf(const CFilePathPtr& path) const;
    void OnAdd(const CFilePathPtr& path, int64_t timeValue, uint32_t listing);
    void OnRemove(CDirViewItem* item);
    void ClearTable();
    void StaleCheck();
    void StartBatch();
    void CreateBatch(CGrowArray<CDirViewItem*>& items);
    void CancelBatch();
    bool IsBatchDone() const;
    static void SliceRoutine(void* slice);

    CDirViewFilter m_filter;
    int32_t m_run = 0;
    CDirViewWorkerListener* m_owner = nullptr;
    CPoolList<CDirViewRequest> m_requests;
    CCritSection m_requestLock;
    CCritSection m_tableLock;
    CStringMap<Entry> m_table;
    PlatEvent m_thumbnailsWanted{true, false};
    PlatEvent m_workWanted{true, false};
    uint8_t m_generation = 0;
    double m_nextBatchStart = 0;
    double m_nextStaleCheck = 0;
    std::unique_ptr<CDirViewBatch> m_batch;
    std::atomic<int32_t> m_idle{1};
    std::atomic<uint32_t> m_listing{0};
};

}  // namespace velmor
