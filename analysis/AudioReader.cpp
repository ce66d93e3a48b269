/*
 * Serves cached audio out of a table of fixed-size planar float blocks held in the job. FillBuffer
 * copies from blocks in memory and writes silence for absent ones; on request, RequestBlocks and
 * TouchBlock put the missing indexes in the load list. Process, run by the loader chain, takes one
 * index a step, and LoadBlock reads it through ReadDirect. The table, its lists and its generation
 * belong to the job lock, the cached file to the read lock. LoadBlock gives up the job lock while
 * it reads, so it compares generations afterwards to notice a rebuilt table.
 */
#include "analysis/AudioReader.h"

#include <algorithm>
#include <new>

#include "analysis/AudioParseJob.h"
#include "analysis/MediaFile.h"
#include "foundation/Exceptions.h"
#include "foundation/Log.h"
#include "foundation/SysTimer.h"
#include "foundation/ThreadSleep.h"
#include "media/AudioBuffer.h"
#include "media/WavReader.h"

namespace velmor {

// Needs the job lock and an index inside the table; neither is tested here.
bool CAudioReader::TouchBlock(CAudioParseJob& job, int32_t index, double now)
{
    auto& block = job.m_blocks[size_t(index)];
    if (block.samples) {
        block.lastUse = now;
        return true;
    }
    // Process clears queued under the same hold of the lock in which LoadBlock sets loading.
    // Testing both keeps an index out of the list while it waits or is being read.
    if (!block.queued && !block.loading) {
        block.queued = 1;
        job.m_loadList.AddTail(index);
    }
    return false;
}

// Frame 130000 lies in block 2 at offset 2000. The offset is written even when the result is -1.
int32_t CAudioReader::BlockOf(CAudioParseJob& job, int32_t frame, int32_t* offset)
{
    frame = std::max(frame, 0);
    if (offset) *offset = frame % kBlockFrames;
    return frame >= job.m_totalFrames ? -1 : frame / kBlockFrames;
}

// Takes the read lock alone, so the loader can call it without the job lock while the mixer goes
// on. The caller releases the returned buffer.
CAudioBuffer* CAudioReader::ReadDirect(CAudioParseJob& job, int32_t frame, int32_t count)
{
    CCritLock lock(job.m_readLock);
    if (!job.m_cached) return nullptr;
    try {
        return job.m_cached->ReadPcm16(count, frame);
    } catch (const CExcptFile&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int CAudioReader::FillBuffer(CAudioParseJob& job, int32_t position, CAudioBuffer& dest, int32_t frames, bool reverse,
                             bool request, bool direct)
{
    if (frames <= 0) return 1;
    if (!job.IsComplete()) {
        dest.AppendSilence(frames);
        return 1;
    }
    CCritLock lock(job.m_lock);
    const int32_t start = std::max(position, 0);
    const double now = SysTimer_GetSeconds();
    // The end of what dest held before this call; the reversal below must not touch anything
    // earlier.
    const int32_t firstFrame = dest.GetStartFrame() + dest.GetValidFrames();
    // What lies before the media's start is silence; the media follows it from frame 0.
    const int32_t before = position < 0 ? int32_t(std::min<int64_t>(-int64_t(position), frames)) : 0;
    // Position -1000 with 4000 frames gives 1000 of silence, then 3000 from frame 0. The negation
    // above is done in 64 bits because the lowest int32_t has no positive counterpart.
    dest.AppendSilence(before);
    int32_t remaining = frames - before;

    if (remaining > 0 && direct) {
        if (CAudioBuffer* read = ReadDirect(job, start, remaining)) {
            if (read->ConvertLayout(kLayoutPlanarFloat)) {
                read->CopyRangeTo(0, dest, read->GetValidFrames());
                // The limit keeps remaining from going below zero. After a short read, a failed
                // one or a failed conversion, what is left becomes silence at the end.
                remaining -= std::min(read->GetValidFrames(), remaining);
            }
            read->Release();
        }
    } else if (remaining > 0) {
        if (request) RequestBlocks(job, start, start + remaining, reverse);
        int32_t offset = 0;
        int32_t index = BlockOf(job, start, &offset);
        const int32_t count = int32_t(job.m_blocks.size());
        while (remaining > 0 && index >= 0 && index < count) {
            // A start of 60000 with 10000 frames takes 4000 from block 0, then 6000 from the
            // beginning of block 1.
            const int32_t n = std::min(kBlockFrames - offset, remaining);
            auto& block = job.m_blocks[size_t(index)];
            if (block.samples) {
                block.samples->CopyRangeTo(offset, dest, n);
                // Without request the block's age is left alone, so reading it does not save it
                // from the purge.
                if (request) block.lastUse = now;
            } else {
                job.m_cacheMisses.fetch_add(1, std::memory_order_relaxed);
                if (Log_IsOn())
                    Log_Write(5, "CAudioReader::FillBuffer", __LINE__, u"Audio Reader Cache Miss:- Writing silence... \r\n");
                dest.AppendSilence(n);
            }
            remaining -= n;
            offset = 0;
            ++index;
        }
    }
    dest.AppendSilence(remaining);
    if (reverse) {
        // Only what this call appended: the range read, so it plays backwards from its end.
        const int32_t startFrame = dest.GetStartFrame();
        // Taken before the range is narrowed, as it is needed to restore it. With 100 frames held
        // from 0 and 50 appended, only 100 to 150 is reversed, then the range is 0 to 150 again.
        const int32_t end = startFrame + dest.GetValidFrames();
        dest.SetRange(firstFrame, end - firstFrame);
        dest.Reverse();
        dest.SetRange(startFrame, end - startFrame);
    }
    return 1;
}

int CAudioReader::RequestBlocks(CAudioParseJob& job, int32_t first, int32_t last, bool reverse)
{
    if (!job.IsComplete()) return 1;
    CCritLock lock(job.m_lock);
    const double now = SysTimer_GetSeconds();
    const int32_t count = int32_t(job.m_blocks.size());
    if (count == 0) return 0;
    const int32_t lastIndex = count - 1;
    const int32_t total = job.m_totalFrames;
    // 64-bit sums: positions near the 32-bit limit must not wrap.
    const int64_t low = std::max<int64_t>(int64_t(first) - kMarginFrames, 0);
    const int64_t high = std::min<int64_t>(int64_t(last) + kMarginFrames, total);
    // For the range 64000 to 70000 of a long clip the margin widens it to 59000 and 75000, thus
    // blocks 0 and 1; playing forwards, 163200 then adds block 2 as read-ahead.
    const int32_t b0 = int32_t(std::min<int64_t>(low / kBlockFrames, lastIndex));
    const int32_t b1 = int32_t(std::min<int64_t>(std::max<int64_t>(high, 0) / kBlockFrames, lastIndex));

    // The loop does not stop at the first miss, since every block of the range has to be marked or
    // queued.
    bool missed = false;
    for (int32_t b = b0; b <= b1; ++b)
        if (!TouchBlock(job, b, now)) missed = true;

    // Read-ahead in the direction of play never counts as a miss.
    if (!reverse) {
        const int32_t ahead = int32_t(std::min<int64_t>(std::min<int64_t>(high + kReadAheadFrames, total) / kBlockFrames,
                                                        lastIndex));
        for (int32_t b = b1 + 1; b <= ahead; ++b) TouchBlock(job, b, now);
    } else {
        const int64_t lowAhead = std::max<int64_t>(int64_t(first) - kMarginFrames - kReadAheadFrames, 0);
        const int32_t ahead = int32_t(std::min<int64_t>(lowAhead / kBlockFrames, lastIndex));
        // Descending, so that the block played next is queued first. Blocks of the range itself
        // are met again here, and their flags keep them from being queued twice.
        for (int32_t b = b1 - 1; b >= ahead; --b) TouchBlock(job, b, now);
    }
    return missed ? 0 : 1;
}

// The job lock is re-entrant, as LoadCache calls FreeBlocks under it, so the caller must hold it
// just once: a second hold would last through the read and the waiting.
int CAudioReader::LoadBlock(CAudioParseJob& job, int32_t index, double now)
{
    if (index < 0 || index >= int32_t(job.m_blocks.size())) return 0;
    if (job.m_blocks[size_t(index)].samples) return 0;
    if (job.m_blocks[size_t(index)].loading) {
        // Another loader reads it: wait for it rather than read it twice.
        const uint32_t generation = job.m_blockGeneration;
        // The generation is compared first because a rebuilt table may be shorter than index.
        while (job.m_blockGeneration == generation && job.m_blocks[size_t(index)].loading) {
            job.m_lock.Leave();
            Thread_Sleep(1);
            job.m_lock.Enter();
        }
        return job.m_blockGeneration == generation && job.m_blocks[size_t(index)].samples ? 1 : 0;
    }

    const uint32_t generation = job.m_blockGeneration;
    // Set before the lock is left, so that a second caller waits and TouchBlock does not queue the
    // block again.
    job.m_blocks[size_t(index)].loading = 1;
    job.m_lock.Leave();
    CAudioBuffer* samples = ReadDirect(job, index * kBlockFrames, kBlockFrames);
    if (samples && !samples->ConvertLayout(kLayoutPlanarFloat)) {
        samples->Release();
        samples = nullptr;
    }
    // ReadDirect has let go of the read lock by now. Waiting for the job lock while holding it
    // would reverse the order used by LoadCache and could deadlock.
    job.m_lock.Enter();
    // The table may have been rebuilt meanwhile (the cache was loaded anew).
    if (job.m_blockGeneration != generation) {
        if (samples) samples->Release();
        return 0;
    }
    auto& block = job.m_blocks[size_t(index)];
    // Cleared after a failed read too; otherwise waiting callers would never return and the block
    // could not be queued again.
    block.loading = 0;
    if (!samples) return 0;
    block.samples = samples;
    block.lastUse = now;
    job.m_loadedList.AddHead(index);
    return 1;
}

void CAudioReader::Process(CAudioParseJob& job, DaisyJobCtx& ctx)
{
    // A job being parsed holds its lock for every step and has no blocks to serve: the
    // loader waits rather than spin on the lock meanwhile.
    if (!job.IsComplete()) {
        ctx.wantedWait = 50;
        return;
    }
    // Held by another thread for a moment: the chain sleeps on its events meanwhile
    // rather than spin on the lock.
    CCritLock lock(job.m_lock, CCritLock::kTry);
    if (!lock.IsHeld()) {
        ctx.wantedWait = 1;
        return;
    }
    bool work = false;
    // Tested again because the first test ran without the lock and the state may have changed
    // since.
    if (job.IsComplete()) {
        const int32_t changes = job.m_media ? job.m_media->GetChangeCount() : 0;
        if (changes != job.m_changeSeen) {
            job.ApplyTempo();
            // Stores the count read before ApplyTempo, so a change arriving during it is seen on
            // the next step.
            job.m_changeSeen = changes;
            work = true;
        }
        if (!job.m_loadList.IsEmpty()) {
            const int32_t index = job.m_loadList.RemoveHead();
            if (index >= 0 && index < int32_t(job.m_blocks.size())) job.m_blocks[size_t(index)].queued = 0;
            // The lock is dropped inside this call and the table may be rebuilt, so no block
            // reference may be kept across it.
            LoadBlock(job, index, ctx.now);
            work = true;
        }
        if (ctx.now > job.m_nextPurge) {
            if (!job.m_loadedList.IsEmpty()) work = true;
            for (auto* node = job.m_loadedList.GetHead(); node;) {
                auto* next = node->next;
                const int32_t index = *node->Data();
                // No range test is needed: FreeBlocks empties this list together with the table.
                auto& block = job.m_blocks[size_t(index)];
                if (block.lastUse < ctx.now - kKeepSeconds) {
                    RefPtr_Release(block.samples);
                    job.m_loadedList.RemoveNode(node);
                }
                node = next;
            }
            job.m_nextPurge = ctx.now + kPurgeInterval;
        }
    }
    ctx.busy = work ? 1 : 0;
    ctx.wantedWait = work ? 0 : 50;
}

void CAudioReader::AllocBlocks(CAudioParseJob& job)
{
    FreeBlocks(job);
    // The extra block holds the partial end: 130000 frames make 3 blocks. m_totalFrames must be
    // set before this call.
    job.m_blocks.resize(size_t(job.m_totalFrames / kBlockFrames) + 1);
}

void CAudioReader::FreeBlocks(CAudioParseJob& job)
{
    CCritLock lock(job.m_lock);
    for (auto& block : job.m_blocks) RefPtr_Release(block.samples);
    job.m_blocks.clear();
    job.m_loadList.RemoveAll();
    job.m_loadedList.RemoveAll();
    // Tells a LoadBlock that is reading without the lock to release its samples instead of storing
    // them in the new table.
    ++job.m_blockGeneration;
}

std::vector<int32_t> CAudioReader::GetQueuedBlocks(CAudioParseJob& job)
{
    CCritLock lock(job.m_lock);
    std::vector<int32_t> queued;
    for (auto* node = job.m_loadList.GetHead(); node; node = node->next) queued.push_back(*node->Data());
    return queued;
}

// Both tests run under one hold of the lock, so a block passing from the queue to its read is not
// overlooked.
bool CAudioReader::IsLoaderIdle(CAudioParseJob& job)
{
    CCritLock lock(job.m_lock);
    if (!job.m_loadList.IsEmpty()) return false;
    for (const auto& block : job.m_blocks)
        if (block.loading) return false;
    return true;
}

bool CAudioReader::IsBlockLoaded(CAudioParseJob& job, int32_t index)
{
    CCritLock lock(job.m_lock);
    return index >= 0 && index < int32_t(job.m_blocks.size()) && job.m_blocks[size_t(index)].samples;
}

int64_t CAudioReader::GetCacheMisses(CAudioParseJob& job) { return job.m_cacheMisses.load(std::memory_order_relaxed); }

}  // namespace velmor
