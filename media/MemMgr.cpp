#include "media/MemMgr.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/Exceptions.h"
#include "foundation/Log.h"
#include "foundation/SysTimer.h"
#include "media/AudioBuffer.h"
#include "media/VideoBuffer.h"
#include "media/XBuffer.h"

namespace velmor {

// The pool's access to the links a pooled buffer carries.
struct MemMgrLinks {
    static CPooledBuffer*& Prev(CPooledBuffer* b) { return b->m_poolPrev; }
    static CPooledBuffer*& Next(CPooledBuffer* b) { return b->m_poolNext; }
    static double& Returned(CPooledBuffer* b) { return b->m_poolReturned; }
    static uint64_t& Order(CPooledBuffer* b) { return b->m_poolOrder; }
};

namespace {

using L = MemMgrLinks;

constexpr int kLogLevel = 5;
// A pooled buffer this large or larger is reused only for a request of at least half
// its size, so that big blocks do not serve small requests.
constexpr int64_t kLooseFitBytes = 20000;
// Each kind's free list is split into shards, one per thread while there are no more
// threads than shards, so that threads requesting and releasing at once do not wait
// for each other. A thread looks in its own shard first, then in the others.
constexpr int kShards = 32;

// The buffers of one shape in the order they came back, the oldest at the head.
struct Chain {
    CPooledBuffer* head = nullptr;
    CPooledBuffer* tail = nullptr;

    void Append(CPooledBuffer* b)
    {
        L::Prev(b) = tail;
        L::Next(b) = nullptr;
        (tail ? L::Next(tail) : head) = b;
        tail = b;
    }
    void Unlink(CPooledBuffer* b)
    {
        (L::Prev(b) ? L::Next(L::Prev(b)) : head) = L::Next(b);
        (L::Next(b) ? L::Prev(L::Next(b)) : tail) = L::Prev(b);
        L::Prev(b) = L::Next(b) = nullptr;
    }
};

// What a request matches: the storage size of an audio block, the capacity of an owned
// raw buffer (-1 for wrappers), the width, height and format of a video frame.
struct ChainKey {
    int64_t size = 0;
    int32_t height = 0;
    int32_t format = 0;
    auto operator<=>(const ChainKey&) const = default;
};
constexpr ChainKey kWrapperKey{-1, 0, 0};

// One shard of a kind's free list.
struct alignas(64) Shard {
    std::mutex lock;
    std::map<ChainKey, Chain> chains;  // empty chains stay until the purge
    uint64_t order = 0;                // of returns to this shard
    std::atomic<int64_t> count{0};     // read without the lock to pass empty shards by
};

struct KindPool {
    Shard shards[kShards];
};

struct MemMgrModule {
    KindPool audio;
    KindPool video;
    KindPool raw;
    bool purgeRegistered = false;

    ~MemMgrModule();
};

MemMgrModule& Module()
{
    static MemMgrModule module;
    return module;
}

// Threads using each shard; a new thread takes the least used one, looking from a
// place of its own so that threads starting together take different shards.
std::atomic<int32_t> g_shardUsers[kShards];
std::atomic<uint32_t> g_shardStart{0};

struct ThreadShard {
    int32_t index = -1;
    ~ThreadShard()
    {
        if (index >= 0) g_shardUsers[index].fetch_sub(1, std::memory_order_relaxed);
    }
};

int32_t OwnShard()
{
    thread_local ThreadShard shard;
    if (shard.index < 0) {
        const auto from = int32_t(g_shardStart.fetch_add(1, std::memory_order_relaxed) % kShards);
        int32_t best = from;
        for (int32_t i = 1; i < kShards; ++i) {
            const int32_t at = (from + i) % kShards;
            if (g_shardUsers[at].load(std::memory_order_relaxed) < g_shardUsers[best].load(std::memory_order_relaxed))
                best = at;
        }
        g_shardUsers[best].fetch_add(1, std::memory_order_relaxed);
        shard.index = best;
    }
    return shard.index;
}

bool Fits(int64_t have, int64_t need, bool exact)
{
    if (exact) return have == need;
    return have >= need && (have < kLooseFitBytes || have <= 2 * need);
}

// Largest size that Fits accepts for need.
int64_t FitLimit(int64_t need, bool exact)
{
    return exact ? need : std::max(kLooseFitBytes - 1, 2 * need);
}

// Looks in the caller's shard first, then in the others; pick runs under the shard's
// lock and unlinks the buffer it chooses.
template <class Pick>
CPooledBuffer* Search(KindPool& pool, Pick pick)
{
    const int32_t own = OwnShard();
    for (int32_t i = 0; i < kShards; ++i) {
        Shard& shard = pool.shards[(own + i) % kShards];
        if (shard.count.load(std::memory_order_relaxed) == 0) continue;
        std::lock_guard lock(shard.lock);
        if (CPooledBuffer* b = pick(shard)) {
            shard.count.store(shard.count.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
            return b;
        }
    }
    return nullptr;
}

// Among the sizes that fit, the buffer returned longest ago (oldest) or last (!oldest).
CPooledBuffer* TakeSized(Shard& shard, int64_t need, bool exact, bool oldest)
{
    const int64_t limit = FitLimit(need, exact);
    Chain* best = nullptr;
    for (auto it = shard.chains.lower_bound(ChainKey{need, INT32_MIN, INT32_MIN});
         it != shard.chains.end() && it->first.size <= limit; ++it) {
        Chain& chain = it->second;
        if (!chain.head || !Fits(it->first.size, need, exact)) continue;
        if (!best || (oldest ? L::Order(chain.head) < L::Order(best->head) : L::Order(chain.tail) > L::Order(best->tail)))
            best = &chain;
    }
    if (!best) return nullptr;
    CPooledBuffer* b = oldest ? best->head : best->tail;
    best->Unlink(b);
    return b;
}

// The buffer of exactly that key returned last.
CPooledBuffer* TakeNewest(Shard& shard, const ChainKey& key)
{
    auto it = shard.chains.find(key);
    if (it == shard.chains.end() || !it->second.tail) return nullptr;
    CPooledBuffer* b = it->second.tail;
    it->second.Unlink(b);
    return b;
}

// Unlinks the buffers of one shard that expire (all of them when expire is null) and
// frees them after the lock is left.
template <class Expire>
void DropFrom(Shard& shard, Expire expire)
{
    std::vector<CPooledBuffer*> dropped;
    {
        std::lock_guard lock(shard.lock);
        for (auto it = shard.chains.begin(); it != shard.chains.end();) {
            Chain& chain = it->second;
            for (CPooledBuffer* b = chain.head; b;) {
                CPooledBuffer* next = L::Next(b);
                if (expire(b)) {
                    chain.Unlink(b);
                    dropped.push_back(b);
                }
                b = next;
            }
            it = chain.head ? std::next(it) : shard.chains.erase(it);
        }
        shard.count.store(shard.count.load(std::memory_order_relaxed) - int64_t(dropped.size()),
                          std::memory_order_relaxed);
    }
    for (CPooledBuffer* b : dropped) delete b;
}

void DropAll(KindPool& pool)
{
    for (Shard& shard : pool.shards) DropFrom(shard, [](CPooledBuffer*) { return true; });
}

MemMgrModule::~MemMgrModule()
{
    // Buffers still pooled when the process ends.
    DropAll(audio);
    DropAll(video);
    DropAll(raw);
}

}  // namespace

void CPooledBuffer::ReturnToPool()
{
    // The clock is read without a lock, before the shard's lock is taken.
    const double now = SysTimer_GetSeconds();
    MemMgrModule& m = Module();
    KindPool* pool;
    ChainKey key;
    switch (m_kind) {
    case kBufferAudio:
        pool = &m.audio;
        key.size = static_cast<CAudioBuffer*>(this)->GetStorageSize();
        break;
    case kBufferVideo: {
        pool = &m.video;
        const auto* frame = static_cast<CVideoBuffer*>(this);
        key = ChainKey{frame->GetWidth(), frame->GetHeight(), frame->GetPixelFormat()};
        break;
    }
    default: {
        pool = &m.raw;
        const auto* raw = static_cast<CXBuffer*>(this);
        key = raw->IsWrapper() ? kWrapperKey : ChainKey{raw->GetCapacity(), 0, 0};
        break;
    }
    }
    Shard& shard = pool->shards[OwnShard()];
    std::lock_guard lock(shard.lock);
    Chain& chain = shard.chains[key];
    m_poolReturned = now;
    m_poolOrder = ++shard.order;
    chain.Append(this);
    shard.count.store(shard.count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

bool MemMgr_Init()
{
    // Registered outside the list locks: the task lock is taken before them when the
    // purge runs.
    MemMgrModule& m = Module();
    if (!m.purgeRegistered) m.purgeRegistered = PeriodicMaint_Register(nullptr, MemMgr_PurgeIdle);
    return true;
}

bool MemMgr_Kill()
{
    // Unregister first: the periodic thread holds its task lock while the purge takes
    // the list locks.
    MemMgrModule& m = Module();
    if (m.purgeRegistered) PeriodicMaint_Unregister(MemMgr_PurgeIdle);
    m.purgeRegistered = false;
    MemMgr_FreeAll();
    return true;
}

void MemMgr_FreeAll()
{
    MemMgrModule& m = Module();
    DropAll(m.audio);
    DropAll(m.video);
    DropAll(m.raw);
}

void MemMgr_PurgeIdle(double now, void*)
{
    MemMgrModule& m = Module();
    // One shard lock at a time; kinds in the order audio, video, raw.
    auto idle = [now](CPooledBuffer* b) { return now - L::Returned(b) > kMemIdleSeconds; };
    for (KindPool* pool : {&m.audio, &m.video, &m.raw})
        for (Shard& shard : pool->shards) DropFrom(shard, idle);
}

CAudioBuffer* MemMgr_GetAudioBuffer(int32_t channels, int32_t frameRate, int32_t frames, bool exact)
{
    if (channels < 1 || frameRate < 1 || frames < 1) return nullptr;
    channels = std::min(channels, kAudioMaxChannels);
    int64_t need = CAudioBuffer::StorageNeed(channels, frames);
    // The fitting block returned longest ago.
    auto* buffer = static_cast<CAudioBuffer*>(
        Search(Module().audio, [&](Shard& shard) { return TakeSized(shard, need, exact, true); }));
    if (buffer) {
        buffer->Replan(frameRate, channels, frames);
        buffer->AddRef();
    } else {
        buffer = new CAudioBuffer(channels, frameRate, frames);
        if (!buffer->GetStorage()) {
            if (Log_IsOn())
                Log_Write(kLogLevel, "MemMgr_GetAudioBuffer", __LINE__,
                          u"Allocation Failure!! - NumChannels = %d \t FrameRate = %d \t NumFrames = %d", channels,
                          frameRate, frames);
            delete buffer;
            throw CExcptMemory(kMemNoBuffer);
        }
        if (Log_IsOn())
            Log_Write(kLogLevel, "MemMgr_GetAudioBuffer", __LINE__,
                      u"New allocation - NumChannels = %d \t FrameRate = %d \t NumFrames = %d", channels, frameRate,
                      frames);
    }
    buffer->ResetForUse();
    return buffer;
}

CVideoBuffer* MemMgr_GetVideoBuffer(const CPointV& size, int32_t pixelFormat)
{
    // The identical frame returned last.
    const ChainKey key{size.x, size.y, pixelFormat};
    auto* frame =
        static_cast<CVideoBuffer*>(Search(Module().video, [&](Shard& shard) { return TakeNewest(shard, key); }));
    if (frame) {
        frame->ResetForReuse();
        frame->AddRef();
        return frame;
    }
    frame = new CVideoBuffer(size, pixelFormat);
    if (!frame->GetPlane(0) && CVideoBuffer::HasLayout(size, pixelFormat)) {
        if (Log_IsOn())
            Log_Write(kLogLevel, "MemMgr_GetVideoBuffer", __LINE__,
                      u"Allocation Failure!! - Width = %d : Height = %d \t Format = %s", size.x, size.y,
                      GetPixelFormatName(pixelFormat));
        delete frame;
        throw CExcptMemory(kMemNoBuffer);
    }
    if (Log_IsOn())
        Log_Write(kLogLevel, "MemMgr_GetVideoBuffer", __LINE__, u"New allocation - Width = %d : Height = %d \t Format = %s",
                  size.x, size.y, GetPixelFormatName(pixelFormat));
    return frame;
}

CVideoBuffer* MemMgr_GetVideoBuffer(const CVideoBuffer& like)
{
    return MemMgr_GetVideoBuffer(like.GetSize(), like.GetPixelFormat());
}

CVideoBuffer* MemMgr_GetScaledPlanar(CVideoBuffer& frame, const CPointV& size)
{
    const int32_t format = frame.GetPixelFormat();
    if ((format != kPixelYuv420 && format != kPixelNv12) || size.x < 2 || size.y < 2 || size.x % 2 || size.y % 2)
        return nullptr;
    struct Release {
        void operator()(CVideoBuffer* held) const { held->Release(); }
    };
    using Held = std::unique_ptr<CVideoBuffer, Release>;
    Held planar;
    if (format == kPixelNv12) {
        planar.reset(frame.ConvertTo(kPixelYuv420));
    } else {
        frame.AddRef();
        planar.reset(&frame);
    }
    Held scaled(planar ? MemMgr_GetVideoBuffer(size, kPixelYuv420) : nullptr);
    if (!scaled) return nullptr;
    for (int32_t p = 0; p < 3; ++p) {
        const VideoPlane* from = planar->GetPlaneInfo(p);
        const VideoPlane* to = scaled->GetPlaneInfo(p);
        if (!from || !to || !from->data || !to->data) return nullptr;
        uint8_t* const planes[] = {to->data};
        const int32_t pitches[] = {to->pitch};
        CVideoBufferWrap target(false, CPointV(to->width, to->height), kPixel8Bit, planes, pitches);
        if (!target.ResizeFrom(CPointV(from->width, from->height), from->data, from->pitch)) return nullptr;
    }
    scaled->SetTopDown(planar->IsTopDown());
    return scaled.release();
}

CXBuffer* MemMgr_GetXBuffer(int32_t size, bool exact)
{
    if (size < 0) return nullptr;
    // The fitting owned buffer returned last; wrappers have a key of their own.
    auto* buffer =
        static_cast<CXBuffer*>(Search(Module().raw, [&](Shard& shard) { return TakeSized(shard, size, exact, false); }));
    if (buffer) {
        buffer->ResetForUse();
        buffer->AddRef();
        return buffer;
    }
    buffer = new CXBuffer(size);
    if (!buffer->GetData()) {
        if (Log_IsOn()) Log_Write(kLogLevel, "MemMgr_GetXBuffer", __LINE__, u"Allocation Failure!! - %d bytes", size);
        delete buffer;
        throw CExcptMemory(kMemNoBuffer);
    }
    if (Log_IsOn()) Log_Write(kLogLevel, "MemMgr_GetXBuffer", __LINE__, u"New allocation - %d bytes", size);
    return buffer;
}

CXBuffer* MemMgr_GetXBuffer(int32_t size, void* callerBytes)
{
    if (!callerBytes) {
        if (Log_IsOn())
            Log_Write(kLogLevel, "MemMgr_GetXBuffer", __LINE__, u"Wrapper Allocation Failure!! - %d bytes", size);
        throw CExcptMemory(kMemNoBuffer);
    }
    if (size < 0) return nullptr;
    auto* wrapper =
        static_cast<CXBuffer*>(Search(Module().raw, [](Shard& shard) { return TakeNewest(shard, kWrapperKey); }));
    if (wrapper) {
        wrapper->AddRef();
    } else {
        wrapper = new CXBuffer();
        if (Log_IsOn()) Log_Write(kLogLevel, "MemMgr_GetXBuffer", __LINE__, u"New XBuf wrapper - %d bytes", size);
    }
    wrapper->SetWrapped(static_cast<uint8_t*>(callerBytes), size);
    return wrapper;
}

}  // namespace velmor
