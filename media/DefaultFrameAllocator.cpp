/*
 * Hands out picture buffers by index and recycles them through a lock count per record. Alloc
 * takes the first record with a count of 0, or appends one, and returns it with a count of 1; Lock
 * and IncreaseReference raise the count, Unlock and DecreaseReference lower it, and at 0 the
 * record is free again. Memory stays with its record between uses and is replaced only when the
 * layout changes. The public methods that touch the records take m_lock, while Layout and Move
 * rely on their caller already holding it.
 */
#include "media/DefaultFrameAllocator.h"

#include <algorithm>
#include <memory>
#include <new>

#include "platform/codec/CodecData.h"

namespace velmor {
namespace {

// Used both as the allocation's alignment and as the rounding step for pitches and plane sizes. It
// must stay a power of two, which aligned operator new requires.
constexpr size_t kAlign = 64;
// Room after the last plane for the decoders' reads past a row's end.
constexpr size_t kTailBytes = 128;

size_t RoundUp(size_t n, size_t step) { return (n + step - 1) / step * step; }

// Memory from the aligned form of operator new[] must go back through the aligned delete with the
// same alignment. The default deleter of unique_ptr would call the wrong one.
struct AlignedDelete {
    void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t(kAlign)); }
};

}  // namespace

struct DefaultFrameAllocator::Record {
    int32_t pendingRelease = 0;
    int32_t locks = 0;
    FrameData frame;
    std::unique_ptr<uint8_t[], AlignedDelete> memory;
    uint32_t flags = 0;
};

DefaultFrameAllocator::DefaultFrameAllocator() : m_records(StringMgr_GetDefault(), 1) { DefaultFrameAllocator::Init(); }

// Virtual calls made during destruction do not reach a derived class, and the qualified name makes
// that plain.
DefaultFrameAllocator::~DefaultFrameAllocator() { DefaultFrameAllocator::Close(); }

int32_t DefaultFrameAllocator::Init() { return kCodecOk; }

int32_t DefaultFrameAllocator::Close()
{
    // Deleting a record also frees its planes through the memory member, so pointers obtained from
    // Lock end here, and indices start again at 0.
    std::lock_guard hold(m_lock);
    for (Record* r : m_records) delete r;
    m_records.RemoveAll();
    return kCodecOk;
}

int32_t DefaultFrameAllocator::Reset()
{
    std::lock_guard hold(m_lock);
    // Makes every record available to Alloc whatever its count was, and keeps the memory for
    // reuse.
    for (Record* r : m_records) {
        r->locks = 0;
        r->pendingRelease = 0;
    }
    return kCodecOk;
}

namespace {

// Compares exactly the fields that Layout computes with. If Layout comes to depend on another
// field, it must be compared here too, or Alloc would reuse a buffer of the wrong shape.
bool SameLayout(const VideoDataInfo& a, const VideoDataInfo& b)
{
    if (a.width != b.width || a.height != b.height || a.planeCount != b.planeCount) return false;
    for (int32_t p = 0; p < a.planeCount && p < kFrameMaxPlanes; ++p)
        if (a.planes[p].widthShift != b.planes[p].widthShift || a.planes[p].heightShift != b.planes[p].heightShift ||
            a.planes[p].sampleBytes != b.planes[p].sampleBytes)
            return false;
    return true;
}

}  // namespace

// Lays out the record's memory for the frame description: planes and pitches anew.
int32_t DefaultFrameAllocator::Layout(Record& record, const VideoDataInfo& info)
{
    const int32_t planes = info.planeCount;
    if (planes < 1 || planes > kFrameMaxPlanes || info.width < 1 || info.height < 1) return kCodecFailed;

    // Plane 0's pitch is rounded so that every sub-sampled plane's pitch, in the same
    // proportion, is still a multiple of 64 (the decoders expect that proportion).
    int32_t widest = 0;
    for (int32_t p = 0; p < planes; ++p) {
        const auto& pl = info.planes[p];
        // The limits keep the shifts below defined and rule out a division by a zero sample size.
        if (pl.widthShift < 0 || pl.widthShift > 4 || pl.heightShift < 0 || pl.heightShift > 4 || pl.sampleBytes < 1 ||
            pl.sampleBytes > 16)
            return kCodecFailed;
        widest = std::max(widest, pl.widthShift);
    }
    const auto& first = info.planes[0];
    // With a width of 130, one byte per sample and chroma halved, the step is 64 << 1 = 128. Plane
    // 0 gets a pitch of 256 and chroma 128, both multiples of 64.
    const size_t pitch0 = RoundUp(size_t(info.width) * size_t(first.sampleBytes), kAlign << widest);
    FrameData frame;
    size_t total = 0;
    for (int32_t p = 0; p < planes; ++p) {
        const auto& pl = info.planes[p];
        const size_t pitch = (pitch0 / size_t(first.sampleBytes) >> pl.widthShift) * size_t(pl.sampleBytes);
        // Rounds up so an odd height keeps its last chroma row: 5 rows with a shift of 1 give (5 +
        // 1) >> 1 = 3.
        const size_t rows = (size_t(info.height) + (size_t(1) << pl.heightShift) - 1) >> pl.heightShift;
        if (pitch > size_t(INT32_MAX)) return kCodecFailed;
        frame.pitches[p] = int32_t(pitch);
        total += RoundUp(pitch * rows, kAlign);
    }
    // The nothrow form returns null on failure, which becomes an error code.
    uint8_t* memory = static_cast<uint8_t*>(::operator new[](total + kTailBytes, std::align_val_t(kAlign), std::nothrow));
    if (!memory) return kCodecNoMemory;
    // The old memory is freed only now, after the last check that can fail, so a failed Layout
    // leaves the record as it was.
    record.memory.reset(memory);
    size_t offset = 0;
    for (int32_t p = 0; p < planes; ++p) {
        const auto& pl = info.planes[p];
        // Must match the row count of the sizing loop above, or the offsets would run past the
        // allocation.
        const size_t rows = (size_t(info.height) + (size_t(1) << pl.heightShift) - 1) >> pl.heightShift;
        frame.planes[p] = memory + offset;
        offset += RoundUp(size_t(frame.pitches[p]) * rows, kAlign);
    }
    frame.info = info;
    // The index is the record's place in the array and has to survive a new layout.
    frame.index = record.frame.index;
    frame.owner = this;
    record.frame = frame;
    return kCodecOk;
}

int32_t DefaultFrameAllocator::Alloc(int32_t* index, const VideoDataInfo* info, uint32_t flags)
{
    if (!index || !info) return kCodecNullPointer;
    std::lock_guard hold(m_lock);
    for (int32_t i = 0; i < m_records.GetCount(); ++i) {
        Record& free = *m_records[i];
        // With counts of 2, 0 and 0 the second record is taken and index 1 returned.
        if (free.locks != 0) continue;
        // A free frame of another size (a stream whose picture size changes) is laid
        // out anew: the decoder writes the whole of the size it asked for.
        if (!SameLayout(free.frame.info, *info)) {
            const int32_t result = Layout(free, *info);
            if (result != kCodecOk) return result;
        }
        free.locks = 1;
        free.pendingRelease = 0;
        *index = i;
        return kCodecOk;
    }
    auto record = std::make_unique<Record>();
    record->frame.index = m_records.GetCount();
    const int32_t result = Layout(*record, *info);
    if (result != kCodecOk) return result;
    record->flags = flags;
    record->locks = 1;
    // The unique_ptr keeps ownership until the array holds the pointer, so an exception from Add
    // frees the record.
    m_records.Add(record.get());
    *index = record->frame.index;
    record.release();
    return kCodecOk;
}

int32_t DefaultFrameAllocator::Move(int32_t index, int32_t step)
{
    if (index < 0 || index >= m_records.GetCount()) return kCodecFailed;
    Record& r = *m_records[index];
    // Stops at 0, so an extra Unlock cannot leave a negative count, which Alloc would never see as
    // free.
    r.locks = std::max(r.locks + step, 0);
    return kCodecOk;
}

const FrameData* DefaultFrameAllocator::Lock(int32_t index)
{
    std::lock_guard hold(m_lock);
    if (Move(index, 1) != kCodecOk) return nullptr;
    // The array stores pointers to records, so this address stays good when the array grows.
    return &m_records[index]->frame;
}

int32_t DefaultFrameAllocator::Unlock(int32_t index)
{
    std::lock_guard hold(m_lock);
    return Move(index, -1);
}

int32_t DefaultFrameAllocator::IncreaseReference(int32_t index)
{
    std::lock_guard hold(m_lock);
    return Move(index, 1);
}

int32_t DefaultFrameAllocator::DecreaseReference(int32_t index)
{
    std::lock_guard hold(m_lock);
    const int32_t r = Move(index, -1);
    if (r == kCodecOk && m_records[index]->locks == 0) m_records[index]->pendingRelease = 1;
    return r;
}

int32_t DefaultFrameAllocator::GetRecordCount() const
{
    std::lock_guard hold(m_lock);
    return m_records.GetCount();
}

int32_t DefaultFrameAllocator::GetLockCount(int32_t index) const
{
    std::lock_guard hold(m_lock);
    return index >= 0 && index < m_records.GetCount() ? m_records[index]->locks : -1;
}

}  // namespace velmor
