#include "mixdoc/SpecPool.h"

#include <atomic>
#include <cassert>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include <sanitizer/asan_interface.h>

#include "foundation/Exceptions.h"
#include "media/MemMgr.h"
#include "media/XBuffer.h"
#include "mixdoc/SpecAddrMap.h"
#include "mixdoc/SpecObject.h"

namespace velmor {
namespace {

constexpr std::align_val_t kBlockAlign{16};
// Nodes of the block list per node block, fixed.
constexpr uint32_t kBlockListStep = 5000;

void FreeRaw(void* p) { ::operator delete(p, kBlockAlign); }

struct AlignedDelete {
    void operator()(unsigned char* p) const { FreeRaw(p); }
};

// The image's integers are read with memcpy: a caller's buffer need not be aligned.
template <class T>
T ReadAt(const unsigned char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void WriteAt(unsigned char* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

// Kinds are small numbers; a kind may be built by a few classes (tests use their own).
constexpr int32_t kNotedKinds = 64;
constexpr int kClassesPerKind = 16;
std::atomic<uintptr_t> g_classes[kNotedKinds][kClassesPerKind];

// An object's class shows in its first word, the table of its virtual functions.
uintptr_t ClassWord(const void* object)
{
    uintptr_t word;
    std::memcpy(&word, object, sizeof word);
    return word;
}

}  // namespace

void SpecPool_NoteClass(int32_t kind, const void* object)
{
    if (kind < 0 || kind >= kNotedKinds || !object) return;
    const uintptr_t word = ClassWord(object);
    for (std::atomic<uintptr_t>& slot : g_classes[kind]) {
        uintptr_t seen = slot.load(std::memory_order_acquire);
        if (seen == word) return;
        if (seen == 0 && slot.compare_exchange_strong(seen, word, std::memory_order_acq_rel)) return;
        if (seen == word) return;
    }
}

bool SpecPool_IsNotedClass(int32_t kind, const void* bytes)
{
    if (kind < 0 || kind >= kNotedKinds || !bytes) return false;
    const uintptr_t word = ClassWord(bytes);
    for (const std::atomic<uintptr_t>& slot : g_classes[kind])
        if (word != 0 && slot.load(std::memory_order_acquire) == word) return true;
    return false;
}

void CSpecPoolLock::Wait()
{
    // Another thread's image copy may hold it for milliseconds: spin briefly, then yield.
    for (int spins = 0; m_held.load(std::memory_order_relaxed); ++spins) {
        if (spins < 64) __builtin_ia32_pause();
        else std::this_thread::yield();
    }
}

CSpecPool::CSpecPool() : m_blocks(StringMgr_GetDefault(), kBlockListStep, true) {}

CSpecPool::~CSpecPool()
{
    FreeNil();
    // Whatever is still listed (blocks waiting for the sweep) goes without destructors.
    for (CSpecBlockList::Node* node = m_blocks.GetHead(); node; node = node->next) {
        CSpecBlockHeader* header = *node->Data();
        if (header->size > kSmallBlockMax) FreeRaw(header);
    }
    m_blocks.RemoveAll();
    while (unsigned char* slab = m_slabs) {
        ASAN_UNPOISON_MEMORY_REGION(slab, kSlabBytes);
        std::memcpy(&m_slabs, slab, sizeof m_slabs);
        FreeRaw(slab);
    }
    RefPtr_Release(m_kept);
}

void CSpecPool::Keep(CRefObject* object)
{
    if (m_kept || !object) return;
    object->AddRef();
    m_kept = object;
}

CSpecBlockHeader* CSpecPool::TakeSmall(int32_t size)
{
    unsigned char*& head = m_smallFree[size / 16];
    unsigned char* block = head;
    if (block) {
        ASAN_UNPOISON_MEMORY_REGION(block, size_t(size));
        std::memcpy(&head, block, sizeof head);
        return reinterpret_cast<CSpecBlockHeader*>(block);
    }
    if (m_slabEnd - m_slabNext < size) {
        auto* slab = static_cast<unsigned char*>(::operator new(kSlabBytes, kBlockAlign, std::nothrow));
        if (!slab) return nullptr;
        std::memcpy(slab, &m_slabs, sizeof m_slabs);
        m_slabs = slab;
        // The first 16 bytes hold the link and keep the blocks aligned.
        m_slabNext = slab + 16;
        m_slabEnd = slab + kSlabBytes;
        ASAN_POISON_MEMORY_REGION(m_slabNext, size_t(m_slabEnd - m_slabNext));
    }
    block = m_slabNext;
    m_slabNext += size;
    ASAN_UNPOISON_MEMORY_REGION(block, size_t(size));
    return reinterpret_cast<CSpecBlockHeader*>(block);
}

void CSpecPool::ReleaseRaw(CSpecBlockHeader* header)
{
    const int32_t size = header->size;
    if (size > kSmallBlockMax) {
        FreeRaw(header);
        return;
    }
    auto* block = reinterpret_cast<unsigned char*>(header);
    unsigned char*& head = m_smallFree[size / 16];
    std::memcpy(block, &head, sizeof head);
    head = block;
    // A use after the free still shows under the address checker.
    ASAN_POISON_MEMORY_REGION(block, size_t(size));
}

void* CSpecPool::Alloc(int64_t length)
{
    if (length < 1 || length > INT32_MAX - int64_t(kSpecBlockHeader) - 15) return nullptr;
    int32_t size = int32_t((length + int64_t(kSpecBlockHeader) + 15) & ~int64_t(15));
    CSpecBlockHeader* header = nullptr;
    if (size > kSmallBlockMax) {
        header = static_cast<CSpecBlockHeader*>(::operator new(size_t(size), kBlockAlign, std::nothrow));
        if (!header) return nullptr;
    }
    std::lock_guard lock(m_lock);
    if (!header && !(header = TakeSmall(size))) return nullptr;
    header->size = size;
    header->flags = 0;
    try {
        header->node = m_blocks.AddTail(header);
    } catch (const std::bad_alloc&) {
        ReleaseRaw(header);
        return nullptr;
    }
    m_liveBytes += size;
    return reinterpret_cast<unsigned char*>(header) + kSpecBlockHeader;
}

void* CSpecPool::Allocate(size_t bytes) { return bytes > size_t(INT32_MAX) ? nullptr : Alloc(int64_t(bytes)); }

// A block that was once in an image is never reused at once: freeing it only marks it
// pending. When the pending blocks pass a third of the live bytes they all go in one sweep.
void CSpecPool::Free(void* address)
{
    if (!address) return;
    CSpecBlockHeader* header = HeaderOf(address);
    std::lock_guard lock(m_lock);
    // A block of another pool or freed twice would corrupt the list.
    if (!header->node || *header->node->Data() != header) {
        assert(!"CSpecPool::Free of a block it does not hold");
        return;
    }
    if (header->flags & kSpecBlockPinned) {
        if (!(header->flags & kSpecBlockPending)) {
            header->flags |= kSpecBlockPending;
            m_pendingBytes += header->size;
        }
    } else {
        FreeBlock(header);
    }
    if (m_liveBytes < 3 * m_pendingBytes) Sweep();
}

void CSpecPool::FreeBlock(CSpecBlockHeader* header)
{
    m_liveBytes -= header->size;
    m_blocks.RemoveNode(header->node);
    header->node = nullptr;
    ReleaseRaw(header);
}

void CSpecPool::Sweep()
{
    for (CSpecBlockList::Node* node = m_blocks.GetHead(); node;) {
        CSpecBlockList::Node* next = node->next;
        CSpecBlockHeader* header = *node->Data();
        if (header->flags & kSpecBlockPending) FreeBlock(header);
        node = next;
    }
    m_pendingBytes = 0;
}

void CSpecPool::SetBlockKind(void* address, int32_t kind)
{
    std::lock_guard lock(m_lock);
    CSpecBlockHeader* header = HeaderOf(address);
    header->flags = (header->flags & ~kSpecBlockKindMask) | (uint32_t(kind) & kSpecBlockKindMask);
}

uint32_t CSpecPool::GetBlockFlags(void* address)
{
    std::lock_guard lock(m_lock);
    return HeaderOf(address)->flags;
}

int64_t CSpecPool::GetLiveBytes()
{
    std::lock_guard lock(m_lock);
    return m_liveBytes;
}

int64_t CSpecPool::GetPendingBytes()
{
    std::lock_guard lock(m_lock);
    return m_pendingBytes;
}

int32_t CSpecPool::GetBlockCount()
{
    std::lock_guard lock(m_lock);
    return m_blocks.GetCount();
}

CXBuffer* CSpecPool::MakeImage()
{
    std::lock_guard lock(m_lock);
    if (m_liveBytes <= 0) return nullptr;
    int64_t count = m_blocks.GetCount();
    int64_t total = int64_t(kSpecImageHead) + count * int64_t(kSpecImageRecordHead) + m_liveBytes;
    if (total > INT32_MAX) throw CExcptMemory(kMemNoBuffer);
    CXBuffer* image = MemMgr_GetXBuffer(int32_t(total), false);
    unsigned char* out = image->GetData();
    std::memset(out, 0, kSpecImageHead);
    WriteAt<int32_t>(out, int32_t(count));
    int64_t offset = int64_t(kSpecImageHead);
    for (CSpecBlockList::Node* node = m_blocks.GetHead(); node; node = node->next) {
        CSpecBlockHeader* header = *node->Data();
        header->flags |= kSpecBlockPinned;
        unsigned char* record = out + offset;
        std::memset(record, 0, kSpecImageRecordHead);
        WriteAt<uint64_t>(record, uint64_t(reinterpret_cast<uintptr_t>(header)));
        WriteAt<int32_t>(record + 8, int32_t(offset));
        std::memcpy(record + kSpecImageRecordHead, header, size_t(header->size));
        offset += int64_t(kSpecImageRecordHead) + header->size;
    }
    image->SetLength(int32_t(offset));
    return image;
}

int CSpecPool::RestoreImage(const CXBuffer* image, CSpecObject* root)
{
    if (!image || !root || !image->GetValidData()) return 0;
    const int64_t length = image->GetLength();
    if (length < int64_t(kSpecImageHead)) return 0;

    // A private, aligned copy: the objects in it are read in place.
    std::unique_ptr<unsigned char, AlignedDelete> copy(
        static_cast<unsigned char*>(::operator new(size_t(length), kBlockAlign, std::nothrow)));
    if (!copy) throw CExcptMemory(kMemNoBuffer);
    unsigned char* base = copy.get();
    std::memcpy(base, image->GetValidData(), size_t(length));

    int32_t count = ReadAt<int32_t>(base);
    if (count < 1 || count > (length - int64_t(kSpecImageHead)) / int64_t(kSpecImageRecordHead + kSpecBlockHeader))
        return 0;
    CSpecAddrMap map(uint32_t(2 * count));
    const CSpecObject* rootCopy = nullptr;
    int64_t offset = int64_t(kSpecImageHead);
    for (int32_t i = 0; i < count; ++i) {
        if (length - offset < int64_t(kSpecImageRecordHead + kSpecBlockHeader)) return 0;
        unsigned char* record = base + offset;
        auto oldHeader = ReadAt<uint64_t>(record);
        auto* block = reinterpret_cast<CSpecBlockHeader*>(record + kSpecImageRecordHead);
        int64_t size = block->size;
        if (ReadAt<int32_t>(record + 8) != offset || size < int64_t(kSpecBlockHeader) || size % 16 != 0 ||
            size > length - offset - int64_t(kSpecImageRecordHead))
            return 0;
        auto* object = reinterpret_cast<unsigned char*>(block) + kSpecBlockHeader;
        // A block of an object kind holds a copy of an object of a class built for that
        // kind; anything else is damage, never to be read as an object.
        const int32_t kind = int32_t(block->flags & kSpecBlockKindMask);
        if (kind != 0 && (size - int64_t(kSpecBlockHeader) < int64_t(sizeof(CSpecObject)) ||
                          !SpecPool_IsNotedClass(kind, object)))
            return 0;
        map.SetAt(reinterpret_cast<const void*>(uintptr_t(oldHeader) + kSpecBlockHeader), object);
        if (i == 0) {
            if (int32_t(block->flags & kSpecBlockKindMask) != root->GetKind() ||
                size - int64_t(kSpecBlockHeader) < int64_t(sizeof(CSpecObject)))
                return 0;
            rootCopy = reinterpret_cast<const CSpecObject*>(object);
        }
        offset += int64_t(kSpecImageRecordHead) + size;
    }
    // The root's Assign checks the copy against its own class and refuses before it
    // changes anything; a refused image leaves the counter as it was too.
    const int result = root->Assign(rootCopy, &map);
    if (result) root->CopyChangeCount(rootCopy);
    return result;
}

}  // namespace velmor
