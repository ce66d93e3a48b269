#include "media/MemMgr.h"

#include <algorithm>

#include "foundation/CritSection.h"
#include "foundation/Exceptions.h"
#include "foundation/Log.h"
#include "foundation/PoolList.h"
#include "foundation/SysTimer.h"
#include "media/AudioBuffer.h"
#include "media/VideoBuffer.h"
#include "media/XBuffer.h"

namespace velmor {
namespace {

constexpr int32_t kLogLevel = 5;
// A pooled buffer this large or larger is reused only for a request of at least half
// its size, so that big blocks do not serve small requests.
constexpr int64_t kLooseFitBytes = 20000;
// Buffers the purge frees after each pass over a list; the lock is not held meanwhile.
constexpr int kPurgeBatch = 64;

template <class B>
struct PoolEntry {
    double returned;  // shared clock, seconds
    B* buffer;
};

template <class B>
struct FreeList {
    CCritSection lock;
    CPoolList<PoolEntry<B>> entries;
};

template <class B>
void DeleteAll(FreeList<B>& list);

struct MemMgrModule {
    FreeList<CAudioBuffer> audio;
    FreeList<CVideoBuffer> video;
    FreeList<CXBuffer> raw;
    bool purgeRegistered = false;

    // Buffers still pooled when the process ends.
    ~MemMgrModule()
    {
        DeleteAll(audio);
        DeleteAll(video);
        DeleteAll(raw);
    }
};

MemMgrModule& Module()
{
    static MemMgrModule module;
    return module;
}

bool Fits(int64_t have, int64_t need, bool exact)
{
    if (exact) return have == need;
    return have >= need && (have < kLooseFitBytes || have <= 2 * need);
}

template <class B>
void Push(FreeList<B>& list, B* buffer, double now)
{
    CCritLock lock(list.lock);
    list.entries.AddTail(PoolEntry<B>{now, buffer});
}

// Unlinks and returns the buffer of node; the caller holds the list's lock.
template <class B>
B* Take(FreeList<B>& list, typename CPoolList<PoolEntry<B>>::Node* node)
{
    B* buffer = node->Data()->buffer;
    list.entries.RemoveNode(node);
    return buffer;
}

template <class B>
void DeleteAll(FreeList<B>& list)
{
    while (auto* node = list.entries.GetHead()) delete Take(list, node);
}

template <class B>
void PurgeList(FreeList<B>& list, double now)
{
    B* batch[kPurgeBatch];
    bool more = true;
    while (more) {
        int count = 0;
        more = false;
        {
            CCritLock lock(list.lock);
            for (auto* node = list.entries.GetHead(); node;) {
                auto* next = node->next;
                if (now - node->Data()->returned > kMemIdleSeconds) {
                    if (count == kPurgeBatch) {
                        more = true;
                        break;
                    }
                    batch[count++] = Take(list, node);
                }
                node = next;
            }
        }
        for (int i = 0; i < count; ++i) delete batch[i];
    }
}

}  // namespace

void CPooledBuffer::ReturnToPool()
{
    // The clock has its own lock: read it before taking the list's.
    double now = SysTimer_GetSeconds();
    MemMgrModule& m = Module();
    switch (m_kind) {
    case kBufferAudio:
        Push(m.audio, static_cast<CAudioBuffer*>(this), now);
        break;
    case kBufferVideo:
        Push(m.video, static_cast<CVideoBuffer*>(this), now);
        break;
    default:
        Push(m.raw, static_cast<CXBuffer*>(this), now);
        break;
    }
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
    CCritLock audioLock(m.audio.lock);
    CCritLock videoLock(m.video.lock);
    CCritLock rawLock(m.raw.lock);
    DeleteAll(m.audio);
    DeleteAll(m.video);
    DeleteAll(m.raw);
}

void MemMgr_PurgeIdle(double now, void*)
{
    MemMgrModule& m = Module();
    PurgeList(m.audio, now);
    PurgeList(m.video, now);
    PurgeList(m.raw, now);
}

CAudioBuffer* MemMgr_GetAudioBuffer(int32_t channels, int32_t frameRate, int32_t frames, bool exact)
{
    if (channels < 1 || frameRate < 1 || frames < 1) return nullptr;
    channels = std::min(channels, kAudioMaxChannels);
    int64_t need = CAudioBuffer::StorageNeed(channels, frames);
    MemMgrModule& m = Module();
    CAudioBuffer* buffer = nullptr;
    {
        CCritLock lock(m.audio.lock);
        for (auto* node = m.audio.entries.GetHead(); node; node = node->next) {
            if (!Fits(node->Data()->buffer->GetStorageSize(), need, exact)) continue;
            buffer = Take(m.audio, node);
            break;
        }
    }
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
    MemMgrModule& m = Module();
    CVideoBuffer* frame = nullptr;
    {
        CCritLock lock(m.video.lock);
        for (auto* node = m.video.entries.GetTail(); node; node = node->prev) {
            CVideoBuffer* candidate = node->Data()->buffer;
            if (candidate->GetWidth() != size.x || candidate->GetHeight() != size.y ||
                candidate->GetPixelFormat() != pixelFormat)
                continue;
            frame = Take(m.video, node);
            break;
        }
    }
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

CXBuffer* MemMgr_GetXBuffer(int32_t size, bool exact)
{
    if (size < 0) return nullptr;
    MemMgrModule& m = Module();
    CXBuffer* buffer = nullptr;
    {
        CCritLock lock(m.raw.lock);
        for (auto* node = m.raw.entries.GetTail(); node; node = node->prev) {
            CXBuffer* candidate = node->Data()->buffer;
            if (candidate->IsWrapper() || !Fits(candidate->GetCapacity(), size, exact)) continue;
            buffer = Take(m.raw, node);
            break;
        }
    }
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
    MemMgrModule& m = Module();
    CXBuffer* wrapper = nullptr;
    {
        CCritLock lock(m.raw.lock);
        for (auto* node = m.raw.entries.GetTail(); node; node = node->prev) {
            if (!node->Data()->buffer->IsWrapper()) continue;
            wrapper = Take(m.raw, node);
            break;
        }
    }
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
