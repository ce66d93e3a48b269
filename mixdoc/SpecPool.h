// CSpecPool: the allocator of one document tree. Every block it hands out (objects,
// their strings and container storage) stays listed, so that the undo manager can copy
// the whole tree as raw bytes (a document image) and later restore the tree from it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/PoolList.h"
#include "foundation/RefObject.h"
#include "foundation/StringMgr.h"

namespace velmor {

class CSpecObject;
class CXBuffer;

struct CSpecBlockHeader;
using CSpecBlockList = CPoolList<CSpecBlockHeader*>;

// In front of every block. Its 16 bytes keep the object behind it 16-byte aligned.
struct CSpecBlockHeader {
    int32_t size;                 // bytes of the block, header included; a multiple of 16
    uint32_t flags;               // kind in the low 16 bits, pending, pinned
    CSpecBlockList::Node* node;   // the block's node in the pool's list
};
inline constexpr size_t kSpecBlockHeader = 16;
static_assert(sizeof(CSpecBlockHeader) == kSpecBlockHeader);

inline constexpr uint32_t kSpecBlockKindMask = 0xFFFF;
inline constexpr uint32_t kSpecBlockPending = 0x10000;  // freed while pinned, waits for the sweep
inline constexpr uint32_t kSpecBlockPinned = 0x20000;   // named by a document image

// Document image: a 16-byte head holding the int32 block count, then one record per
// block in list order (the root's first): a 16-byte record head {uint64 address of the
// block's header at imaging time, int32 offset of the record from the image start}, then
// the whole block. Process-private; every object in it stays 16-byte aligned.
inline constexpr size_t kSpecImageHead = 16;
inline constexpr size_t kSpecImageRecordHead = 16;

// The classes built in pool blocks, by kind: the factory notes the class of every object
// it builds, so that a restore can tell a copied object from damage before it reads the
// copy as an object of its kind.
void SpecPool_NoteClass(int32_t kind, const void* object);
// Whether the bytes start as an object of a class noted for the kind does.
bool SpecPool_IsNotedClass(int32_t kind, const void* bytes);

// The pool's lock, held for a few stores per block (an image copy holds it longer):
// taking it is one atomic exchange, leaving it a plain store. A loaded document takes it
// hundreds of thousands of times, each locked step waiting for the stores before it.
class CSpecPoolLock {
public:
    void lock()
    {
        while (m_held.exchange(true, std::memory_order_acquire)) Wait();
    }
    void unlock() { m_held.store(false, std::memory_order_release); }

private:
    void Wait();
    std::atomic<bool> m_held{false};
};

// Reference counted: the window that shows the document holds one reference and every
// object of the tree holds the pool, so objects may be released last from any thread.
class CSpecPool : public CStringMgr, public CRefObject {
public:
    CSpecPool();
    ~CSpecPool() override;

    // A block for length bytes, header in front; null for a length below 1 or when no
    // memory can be had.
    void* Alloc(int64_t length);
    void* Allocate(size_t bytes) override;
    // A pinned block is kept until the sweep (see the rule in the source).
    void Free(void* address) override;

    // The header of a block this pool handed out.
    static CSpecBlockHeader* HeaderOf(void* address)
    {
        return reinterpret_cast<CSpecBlockHeader*>(static_cast<unsigned char*>(address) - kSpecBlockHeader);
    }
    // Writes the kind of the object built in the block (by its factory).
    void SetBlockKind(void* address, int32_t kind);
    uint32_t GetBlockFlags(void* address);

    // A copy of every listed block with its header in the image layout above, in a
    // pooled buffer with one reference; pins every block. Null when the pool holds
    // nothing. Throws CExcptMemory when no buffer can be had.
    CXBuffer* MakeImage();
    // Rebuilds the live tree of root from an image of this pool: root's Assign with the
    // first record's object and a map of every imaged object to its copy, then the
    // root's change counter from its copy. Assign's result; 0 for an image that is
    // malformed, holds an object block that is not a copy of an object of its kind, or
    // does not start with an object of root's kind.
    int RestoreImage(const CXBuffer* image, CSpecObject* root);

    // Holds one object (the lock record of the pool's tree) until the pool goes; the
    // first caller's stays. Objects that hold the pool may then use it uncounted.
    void Keep(CRefObject* object);
    bool Keeps(const CRefObject* object) const { return object && m_kept == object; }

    int64_t GetLiveBytes();
    int64_t GetPendingBytes();
    int32_t GetBlockCount();

private:
    // Blocks up to this size (header included) are cut from slabs that the pool keeps
    // until it goes; a freed one waits on the list of its size for the next block of
    // that size. A loaded document makes tens of thousands of them at once.
    static constexpr int32_t kSmallBlockMax = 1024;
    static constexpr size_t kSlabBytes = size_t(64) << 10;

    void FreeBlock(CSpecBlockHeader* header);
    void Sweep();
    // Under the lock.
    CSpecBlockHeader* TakeSmall(int32_t size);
    void ReleaseRaw(CSpecBlockHeader* header);

    CSpecPoolLock m_lock;
    CSpecBlockList m_blocks;  // on the heap: the bookkeeping never allocates from the pool
    int64_t m_liveBytes = 0;
    int64_t m_pendingBytes = 0;
    unsigned char* m_smallFree[kSmallBlockMax / 16 + 1] = {};  // by size / 16, linked through their first word
    unsigned char* m_slabs = nullptr;                          // linked through their first word
    unsigned char* m_slabNext = nullptr;
    unsigned char* m_slabEnd = nullptr;
    CRefObject* m_kept = nullptr;  // counted
};

}  // namespace velmor
