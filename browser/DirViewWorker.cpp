/*
 * Applies one queued request per Tick to the item table and, once requests pause, loads records
 * and thumbnails on the shared pool. AddPath, PlaceAt, RemoveItem and Clear go through the request
 * list under m_requestLock, while m_tableLock guards the table that Tick changes and FindItem
 * reads. For a batch, StartBatch asks the owner for items, CreateBatch deals them over slices,
 * SliceRoutine loads them on pool threads, and CancelBatch ends the batch, finished or not.
 * m_batch has no lock: the stepping thread uses it, and the destructor after StopAll.
 */
#include "browser/DirViewWorker.h"

#include <algorithm>

#include "analysis/MediaFile.h"
#include "foundation/SysInfo.h"
#include "foundation/SysTimer.h"
#include "media/FileTypes.h"
#include "media/VideoBuffer.h"

namespace velmor {

namespace {

constexpr double kSettleSeconds = 0.2;
constexpr double kStaleCheckSeconds = 1.0;
constexpr int32_t kNormalPriority = 3;
// A long queue drains without waiting, with a short pause every so many requests.
constexpr int32_t kDrainPauseEvery = 50;

void ReleaseAll(CGrowArray<CDirViewItem*>& items)
{
    for (CDirViewItem* item : items) item->Release();
    items.ResetCount();
}

}  // namespace

CDirViewWorker::CDirViewWorker(const CDirViewFilter& filter, bool run, CDirViewWorkerListener* owner)
    : CThreadBase(u"CDirViewWorker", false), m_filter(filter), m_run(run ? 1 : 0), m_owner(owner)
{
    if (m_run) Start(kNormalPriority);
}

CDirViewWorker::~CDirViewWorker()
{
    // The thread goes first: a Tick still running could start another batch or change the table
    // during the teardown. Requests left in the list still own their item references, which are
    // dropped last.
    StopAll();
    CancelBatch();
    ClearTable();
    CCritLock lock(m_requestLock);
    while (!m_requests.IsEmpty()) {
        CDirViewRequest request = m_requests.RemoveHead();
        RefPtr_Release(request.item);
    }
}

// ---- requests --------------------------------------------------------------------------

void CDirViewWorker::Queue(CDirViewRequest&& request)
{
    bool first = false;
    {
        // Clear raises the listing number under this same lock, so a request has either the old
        // number and a place before the clear, or the new number and a place behind it. Only a
        // request that finds the list empty has to wake the thread; while more remain, Tick keeps
        // its own waits short.
        CCritLock lock(m_requestLock);
        first = m_requests.IsEmpty();
        request.listing = m_listing.load(std::memory_order_relaxed);
        m_requests.AddTail(std::move(request));
        // Busy from the request on, so that a caller waiting for the worker sees it at once.
        m_idle.store(0, std::memory_order_release);
    }
    if (first) WakeThread();
}

void CDirViewWorker::WakeThread()
{
    // An idle thread waits up to 50 ms between ticks: the first request of a burst (a
    // folder being listed) ends the wait, so that its rows show at once.
    if (m_run)
        if (ThreadEntry* entry = GetFirstThread()) CThreadBase::Wake(entry);
}

void CDirViewWorker::AddPaths(const CGrowArray<CFilePathPtr>& paths)
{
    for (const CFilePathPtr& path : paths) AddPath(path, 0);
}

void CDirViewWorker::AddPathTexts(const CStrArray& texts)
{
    for (int32_t i = 0; i < texts.GetCount(); ++i) AddPath(CFilePathPtr(texts[i]), 0);
}

void CDirViewWorker::AddPath(const CFilePathPtr& path, int64_t timeValue)
{
    CDirViewRequest request;
    request.kind = kDirRequestAdd;
    request.path = path;
    // The 64-bit time travels as two 32-bit halves: 4294967298 gives timeLow 2 and timeHigh 1.
    // Tick joins them through uint32_t, since sign extension of a negative low half would
    // overwrite the high one.
    request.timeLow = int32_t(uint32_t(uint64_t(timeValue)));
    request.timeHigh = int32_t(uint32_t(uint64_t(timeValue) >> 32));
    Queue(std::move(request));
}

void CDirViewWorker::PlaceAt(int32_t position)
{
    CDirViewRequest request;
    request.kind = kDirRequestPlace;
    request.timeLow = position;
    Queue(std::move(request));
}

void CDirViewWorker::RemoveItem(CDirViewItem* item)
{
    if (!item) return;
    CDirViewRequest request;
    request.kind = kDirRequestRemove;
    // The request holds its own reference until Tick, Clear or the destructor disposes of the
    // request.
    item->AddRef();
    request.item = item;
    Queue(std::move(request));
}

// Replaces everything queued by one clear request and raises the listing number. If that was 4, an
// add already taken by Tick carries 4; after the raise to 5, IsListingCurrent(4) is false and the
// owner can refuse the row.
void CDirViewWorker::Clear()
{
    {
        CCritLock lock(m_requestLock);
        while (!m_requests.IsEmpty()) {
            CDirViewRequest dropped = m_requests.RemoveHead();
            RefPtr_Release(dropped.item);
        }
        // An add already taken by the worker belongs to the listing cleared here.
        const uint32_t listing = m_listing.fetch_add(1, std::memory_order_acq_rel) + 1;
        CDirViewRequest request;
        request.kind = kDirRequestClear;
        request.listing = listing;
        m_requests.AddTail(std::move(request));
        m_idle.store(0, std::memory_order_release);
    }
    WakeThread();
}

CDirViewItem* CDirViewWorker::FindItem(const CFilePathPtr& path)
{
    const CStr key = KeyOf(path);
    CCritLock lock(m_tableLock);
    Entry* entry = m_table.Lookup(key) ? &m_table.Lookup(key)->value : nullptr;
    if (!entry || !entry->first) return nullptr;
    // The reference is taken before the table lock goes, since OnRemove or ClearTable could
    // otherwise release the item first.
    entry->first->AddRef();
    return entry->first;
}

int CDirViewWorker::Touch(const CFilePathPtr& path)
{
    if (CDirViewItem* item = FindItem(path)) {
        item->Reset();
        item->Release();
        m_workWanted.Set();
    }
    return 0;
}

void CDirViewWorker::SetThumbnailsWanted(bool wanted)
{
    if (wanted) m_thumbnailsWanted.Set();
    else m_thumbnailsWanted.Reset();
}

void CDirViewWorker::Wake() { m_workWanted.Set(); }

CStr CDirViewWorker::KeyOf(const CFilePathPtr& path) const
{
    // Keys as they stand: paths are case-sensitive.
    return m_filter.keyByName ? path.GetLastName() : path.GetText();
}

// ---- the worker's step -----------------------------------------------------------------

void CDirViewWorker::Tick(ThreadTickCtx& ctx)
{
    const double now = ctx.now;
    if (now > m_nextStaleCheck) {
        StaleCheck();
        m_nextStaleCheck = now + kStaleCheckSeconds;
    }

    bool taken = false;
    CDirViewRequest request;
    int32_t remaining = 0;
    {
        CCritLock lock(m_requestLock);
        if (!m_requests.IsEmpty()) {
            // Each request taken pushes the next batch back: one taken at 10.0 s allows a batch
            // from 10.2 s, another at 10.1 s moves that to 10.3 s.
            m_nextBatchStart = now + kSettleSeconds;
            request = m_requests.RemoveHead();
            remaining = m_requests.GetCount();
            taken = true;
        }
    }
    if (taken) {
        CancelBatch();
        switch (request.kind) {
        case kDirRequestAdd:
            OnAdd(request.path, int64_t((uint64_t(uint32_t(request.timeHigh)) << 32) | uint32_t(request.timeLow)),
                  request.listing);
            m_workWanted.Set();
            break;
        case kDirRequestRemove:
            OnRemove(request.item);
            m_workWanted.Set();
            break;
        case kDirRequestClear:
            ClearTable();
            break;
        case kDirRequestPlace:
            if (m_owner) m_owner->OnPlaceAt(request.timeLow, request.listing);
            break;
        default:
            break;
        }
        RefPtr_Release(request.item);
    } else {
        // The owner is asked when no work is flagged and no batch exists. This also resumes
        // loading after a place or clear request, which cancels the batch without setting the
        // flag.
        if (!m_workWanted.IsSet() && !m_batch && m_owner && m_owner->HasPendingWork()) m_workWanted.Set();
        if (m_workWanted.IsSet() && now >= m_nextBatchStart) {
            m_workWanted.Reset();
            StartBatch();
        }
    }

    // A request queued meanwhile counts from the next step on.
    m_idle.store(remaining == 0 && !m_batch ? 1 : 0, std::memory_order_release);
    if (remaining > 0) {
        // With 120 requests left, the steps that leave 100 and 50 ask for a wait of 1, the others
        // for none.
        ctx.wait = remaining % kDrainPauseEvery == 0 ? 1 : 0;
    } else if (m_batch && IsBatchDone()) {
        CancelBatch();
    }
    {
        // Not idle after all when a request came in during this step.
        CCritLock lock(m_requestLock);
        // The store above uses a count taken earlier in the step and can overwrite the 0 that
        // Queue or Clear wrote since; checking under their lock puts it back.
        if (!m_requests.IsEmpty()) m_idle.store(0, std::memory_order_release);
    }
}

void CDirViewWorker::OnAdd(const CFilePathPtr& path, int64_t timeValue, uint32_t listing)
{
    CMediaFileType type;
    type.Lookup(path);
    const bool known = type.GetRow() >= 0;
    // A file needs a known type and one matching audio, video or image filter; a folder passes on
    // the folders filter alone.
    const bool accepted = (m_filter.audioOnly && known && type.IsAudioOnly()) ||
                          (m_filter.audioOrVideo && known && type.HasAudioOrVideo()) ||
                          (m_filter.images && known && type.IsImage()) ||
                          (m_filter.folders && path.IsFolder());
    if (!accepted) return;

    const CStr key = KeyOf(path);
    CDirViewItem* item = nullptr;
    {
        CCritLock lock(m_tableLock);
        auto* found = m_table.Lookup(key);
        if (found && found->value.first) {
            // A further item under a taken key needs all three: the first is no folder, keys are
            // full paths, and duplicates are allowed. Otherwise the add is dropped and the owner
            // is not told.
            if (found->value.first->IsFolder() || m_filter.keyByName || !m_filter.duplicates) return;
        }
        item = new CDirViewItem(type.GetKind(), path, type.GetDescription());
        item->SetTimeValue(timeValue);
        if (found && found->value.first) {
            Entry entry = found->value;
            if (!entry.further) entry.further = new CGrowArray<CDirViewItem*>();
            entry.further->Add(item);
            m_table.SetAt(key, entry);
        } else {
            Entry entry;
            entry.first = item;
            m_table.SetAt(key, entry);
        }
    }
    // The table's reference keeps the item: only this thread takes items out of it.
    if (m_owner) m_owner->OnItemAdded(item, listing);
}

void CDirViewWorker::OnRemove(CDirViewItem* item)
{
    if (!item) return;
    const CStr key = KeyOf(item->GetPath());
    // Set only when the table held the item, so that a second remove request cannot drop the
    // table's reference again. The release itself waits until the lock is gone.
    CDirViewItem* released = nullptr;
    {
        CCritLock lock(m_tableLock);
        auto* found = m_table.Lookup(key);
        if (!found) return;
        Entry entry = found->value;
        if (entry.first == item) {
            released = item;
            if (entry.further && !entry.further->IsEmpty()) {
                // The next item of the key takes the first place, so that it stays
                // reachable by path.
                entry.first = (*entry.further)[0];
                entry.further->RemoveAt(0);
                if (entry.further->IsEmpty()) {
                    delete entry.further;
                    entry.further = nullptr;
                }
                m_table.SetAt(key, entry);
            } else {
                delete entry.further;
                m_table.RemoveEntry(found);
            }
        } else if (entry.further) {
            CGrowArray<CDirViewItem*>& further = *entry.further;
            for (int32_t i = 0; i < further.GetCount(); ++i) {
                if (further[i] != item) continue;
                released = item;
                further.RemoveAt(i);
                break;
            }
            // An array lives only while it holds items, and its pointer in the table must become
            // null with the delete. While items remain, the copied entry shares the array and
            // needs no SetAt.
            if (further.IsEmpty()) {
                delete entry.further;
                entry.further = nullptr;
                m_table.SetAt(key, entry);
            }
        }
    }
    RefPtr_Release(released);
}

void CDirViewWorker::ClearTable()
{
    CCritLock lock(m_tableLock);
    for (auto* entry = m_table.GetFirst(); entry; entry = m_table.GetNext(entry)) {
        RefPtr_Release(entry->value.first);
        if (entry->value.further) {
            ReleaseAll(*entry->value.further);
            delete entry->value.further;
            entry->value.further = nullptr;
        }
    }
    m_table.RemoveAll();
}

void CDirViewWorker::StaleCheck()
{
    bool stale = false;
    {
        CCritLock lock(m_tableLock);
        // The walk does not end at the first stale item, because IsStale also drops old thumbnails
        // and finished analysis entries.
        for (auto* entry = m_table.GetFirst(); entry; entry = m_table.GetNext(entry))
            if (entry->value.first && entry->value.first->IsStale(m_generation)) stale = true;
    }
    if (stale) m_workWanted.Set();
}

// ---- batches ---------------------------------------------------------------------------

void CDirViewWorker::StartBatch()
{
    CancelBatch();
    const bool thumbnails = m_thumbnailsWanted.IsSet();
    // Items outside this batch keep an older number, by which IsStale later drops their
    // thumbnails. The counter has 8 bits, so 0 follows 255.
    if (thumbnails) ++m_generation;
    CGrowArray<CDirViewItem*> items;
    if (m_owner) m_owner->CollectPendingItems(items);
    if (!items.IsEmpty()) {
        CreateBatch(items);
        // Must be set before the first slice is queued, since a pool thread may read it at once.
        m_batch->thumbnails = thumbnails;
        for (int32_t i = 0; i < m_batch->sliceCount; ++i) DirViewPool_Queue(&m_batch->slices[i].job);
    }
    ReleaseAll(items);
}

void CDirViewWorker::CreateBatch(CGrowArray<CDirViewItem*>& items)
{
    auto batch = std::make_unique<CDirViewBatch>();
    batch->owner = m_owner;
    batch->generation = m_generation;
    batch->sliceCount = std::max<int32_t>(1, SysInfo_GetProcessorCount());
    batch->slices = std::make_unique<CDirViewSlice[]>(size_t(batch->sliceCount));
    for (int32_t i = 0; i < batch->sliceCount; ++i) {
        CDirViewSlice& slice = batch->slices[i];
        slice.batch = batch.get();
        slice.job.run = &CDirViewWorker::SliceRoutine;
        slice.job.user = &slice;
    }
    for (int32_t j = 0; j < items.GetCount(); ++j) {
        // The batch needs its own references, as StartBatch releases the collected ones. Items are
        // dealt in turn: 10 items over 4 slices give 3, 3, 2 and 2.
        items[j]->AddRef();
        batch->slices[j % batch->sliceCount].items.Add(items[j]);
    }
    m_batch = std::move(batch);
}

bool CDirViewWorker::IsBatchDone() const
{
    for (int32_t i = 0; i < m_batch->sliceCount; ++i)
        if (!m_batch->slices[i].done.IsSet()) return false;
    return true;
}

void CDirViewWorker::CancelBatch()
{
    std::unique_ptr<CDirViewBatch> batch = std::move(m_batch);
    if (!batch) return;
    batch->stop.Set();
    for (int32_t i = 0; i < batch->sliceCount; ++i) {
        CDirViewSlice& slice = batch->slices[i];
        // A slice still queued behind other workers' slices never runs; one running
        // stops at its next item.
        if (DirViewPool_Unqueue(&slice.job)) slice.done.Set();
        // This lasts until the slice has finished its current item, so the owner's OnItemLoaded
        // must not wait for the worker's thread. The items are released after all the waits,
        // because running slices use them.
        slice.done.Wait(kWaitForever);
    }
    for (int32_t i = 0; i < batch->sliceCount; ++i) ReleaseAll(batch->slices[i].items);
}

void CDirViewWorker::SliceRoutine(void* user)
{
    auto& slice = *static_cast<CDirViewSlice*>(user);
    CDirViewBatch& batch = *slice.batch;
    for (CDirViewItem* item : slice.items) {
        if (batch.stop.IsSet()) break;
        if (item->IsFolder()) continue;
        bool thumbnailDone = false;
        CMediaFile* media = item->BeginWork(batch.generation, thumbnailDone) ? item->GetMediaFile() : nullptr;
        const CFilePathPtr path = item->GetPath();
        if (!media) {
            // Reset meanwhile, or never loaded: look the record up.
            media = CMediaFile::Lookup(path.GetText());
            // Without a record the item is passed over, and the owner gets no OnItemLoaded for it.
            if (!media) continue;
            item->SetMediaFile(media);
        }
        if (batch.thumbnails && !thumbnailDone) {
            CVideoBuffer* picture = media->GetThumbnail(path.GetText(), &batch.stop);
            // A search cut short is tried again by a later batch.
            const bool unavailable = !picture && !batch.stop.IsSet();
            item->SetThumbnail(batch.generation, picture, unavailable);
            RefPtr_Release(picture);
        }
        media->Release();
        if (batch.owner) batch.owner->OnItemLoaded(item);
    }
    // This has to be the last use of the slice: once done is set, CancelBatch may free the whole
    // batch.
    slice.done.Set();
}

}  // namespace velmor
