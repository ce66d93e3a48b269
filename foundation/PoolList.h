// CPoolList: doubly linked list whose nodes come from pooled blocks of its CStringMgr.
// Freed nodes are reused and blocks are only freed all at once, so a warm list allocates
// nothing; a change stamp tells holders of node positions that the list changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "foundation/GrowArray.h"

namespace velmor {

// Bits 14 to 29 of a list's flags: the change stamp. Bit 30: a frozen, read-only copy.
inline constexpr uint32_t kPoolStampShift = 14;
inline constexpr uint32_t kPoolStampMask = 0xFFFFu << kPoolStampShift;
inline constexpr uint32_t kPoolFrozen = 0x40000000;

// The flags with the stamp advanced by one, wrapping within its 16 bits.
uint32_t PoolList_BumpStamp(uint32_t flags);

// Header of a node block; the nodes follow it.
struct CPoolBlock {
    CPoolBlock* next;
    size_t bytes;  // of the whole block, header included
};
inline constexpr size_t kPoolBlockHeader = 16;
static_assert(sizeof(CPoolBlock) <= kPoolBlockHeader);

// Copies the blocks of a list for a frozen snapshot. The copies belong to the cloner's
// owner and must keep every byte at its offset.
class CBlockCloner {
public:
    virtual void* CloneBlock(const void* block, size_t bytes) = 0;

protected:
    ~CBlockCloner() = default;
};

// A source block's address range and where its copy lies.
struct CPoolAddrRange {
    uintptr_t start;
    uintptr_t end;
    uintptr_t clone;
};

// The address at the same offset in the copy of the source block that holds p; p itself
// when no source block holds it (null).
uintptr_t PoolList_Rebase(const CGrowArray<CPoolAddrRange>& ranges, uintptr_t p);

template <class T>
class CPoolList {
    static_assert(alignof(T) <= 16, "node blocks are 16-byte aligned");

public:
    struct Node {
        Node* next;
        Node* prev;
        alignas(T) unsigned char payload[sizeof(T)];

        T* Data() { return std::launder(reinterpret_cast<T*>(payload)); }
        const T* Data() const { return std::launder(reinterpret_cast<const T*>(payload)); }
    };
    using Compare = int (*)(const T* a, const T* b, void* user);

    // Blocks start with step nodes doubled (unless the step is fixed), as arrays grow.
    explicit CPoolList(CStringMgr* mgr = nullptr, uint32_t step = 4, bool fixedStep = false)
        : m_mgr(mgr ? mgr : StringMgr_GetDefault())
    {
        SetStep(step, fixedStep);
    }
    CPoolList(const CPoolList&) = delete;
    CPoolList& operator=(const CPoolList&) = delete;
    ~CPoolList() { RemoveAll(); }

    int32_t GetCount() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    Node* GetHead() { return m_head; }
    Node* GetTail() { return m_tail; }
    const Node* GetHead() const { return m_head; }
    const Node* GetTail() const { return m_tail; }
    uint32_t GetFlags() const { return m_flags; }
    uint16_t GetStamp() const { return uint16_t((m_flags & kPoolStampMask) >> kPoolStampShift); }
    bool IsFrozen() const { return (m_flags & kPoolFrozen) != 0; }
    CStringMgr* GetMgr() const { return m_mgr; }

    void SetStep(uint32_t step, bool fixedStep)
    {
        if (step < 1) step = 1;
        if (step > kGrowMaxStep) step = kGrowMaxStep;
        m_flags = (m_flags & ~(kGrowStepMask | kGrowFixedStep)) | step | (fixedStep ? kGrowFixedStep : 0);
    }

    // A node from the free list with the given links, counted but not linked in; its
    // payload is not constructed.
    Node* NewNode(Node* prev, Node* next)
    {
        if (!m_free) AllocateBlock();
        Node* node = m_free;
        m_free = node->next;
        node->prev = prev;
        node->next = next;
        ++m_count;
        return node;
    }

    // A new linked node; its payload is built from args (on the list's manager where the
    // type takes one), or else left for the caller to fill (types with strings get empty
    // ones). Null on a frozen list.
    template <class... A>
    Node* AddTail(A&&... args) { return Insert(m_tail, nullptr, std::forward<A>(args)...); }
    template <class... A>
    Node* AddHead(A&&... args) { return Insert(nullptr, m_head, std::forward<A>(args)...); }
    // Before position, or before the head when position is null.
    template <class... A>
    Node* InsertBefore(Node* position, A&&... args)
    {
        if (!position) return AddHead(std::forward<A>(args)...);
        return Insert(position->prev, position, std::forward<A>(args)...);
    }

    // Unlinks the node, releases its payload and keeps the node for reuse.
    void RemoveNode(Node* node)
    {
        if (!node || IsFrozen()) return;
        Unlink(node);
        DestroyPayload(node);
        Recycle(node);
    }

    // Unlinks the head node and hands back its payload; a default value when the list is
    // empty or frozen.
    T RemoveHead()
    {
        if (!m_head || IsFrozen()) return T{};
        Node* node = m_head;
        T value(std::move(*node->Data()));
        RemoveNode(node);
        return value;
    }

    // Moves node to stand just before position (before the head when position is null).
    void MoveBefore(Node* node, Node* position)
    {
        if (!node || node == position || IsFrozen()) return;
        Unlink(node);
        node->prev = position ? position->prev : nullptr;
        node->next = position ? position : m_head;
        Link(node);
    }

    // Releases every payload and frees every block; nothing on a frozen list, whose blocks
    // belong to the snapshot's owner.
    void RemoveAll()
    {
        if (IsFrozen()) return;
        if constexpr (!std::is_trivially_destructible_v<T>)
            for (Node* node = m_head; node; node = node->next) DestroyPayload(node);
        for (CPoolBlock* block = m_blocks; block;) {
            CPoolBlock* next = block->next;
            m_mgr->Free(block);
            block = next;
        }
        m_head = m_tail = m_free = nullptr;
        m_blocks = nullptr;
        m_count = 0;
        m_flags = PoolList_BumpStamp(m_flags);
    }

    // Makes this list a frozen copy of source over copies of source's blocks: same step
    // and stamp, the same nodes at the same offsets, links pointing into the copies.
    void Snapshot(const CPoolList& source, CBlockCloner& cloner)
    {
        if (&source == this) return;
        RemoveAll();
        m_head = m_tail = m_free = nullptr;
        m_blocks = nullptr;
        m_count = 0;
        m_flags = (source.m_flags & (kGrowStepMask | kGrowFixedStep | kPoolStampMask)) | kPoolFrozen;
        if (!source.m_blocks) return;

        CGrowArray<CPoolAddrRange> ranges;
        for (const CPoolBlock* block = source.m_blocks; block; block = block->next) {
            void* copy = cloner.CloneBlock(block, block->bytes);
            if (!copy) throw std::bad_alloc();
            ranges.Add({uintptr_t(block), uintptr_t(block) + block->bytes, uintptr_t(copy)});
        }
        auto rebase = [&ranges]<class P>(P* p) { return reinterpret_cast<P*>(PoolList_Rebase(ranges, uintptr_t(p))); };
        m_blocks = rebase(source.m_blocks);
        for (CPoolBlock* block = m_blocks; block; block = block->next) block->next = rebase(block->next);
        m_head = rebase(source.m_head);
        m_tail = rebase(source.m_tail);
        for (Node* node = m_head; node; node = node->next) {
            node->next = rebase(node->next);
            node->prev = rebase(node->prev);
            ++m_count;
        }
    }

    // The node that holds a payload.
    static Node* NodeOf(T* payload)
    {
        return reinterpret_cast<Node*>(reinterpret_cast<unsigned char*>(payload) - offsetof(Node, payload));
    }

    // Sorts an array of nodes by their payloads: cmp sees the payloads, not the nodes.
    static void SortNodes(CGrowArray<Node*>& nodes, Compare cmp, void* user)
    {
        if (!cmp) return;
        struct Adapter {
            Compare cmp;
            void* user;
            static int Call(Node* const* a, Node* const* b, void* self)
            {
                auto* s = static_cast<Adapter*>(self);
                return s->cmp((*a)->Data(), (*b)->Data(), s->user);
            }
        } adapter{cmp, user};
        nodes.Sort(&Adapter::Call, &adapter);
    }

private:
    template <class... A>
    Node* Insert(Node* prev, Node* next, A&&... args)
    {
        if (IsFrozen()) return nullptr;
        Node* node = NewNode(prev, next);
        try {
            if constexpr (sizeof...(A) == 0) Grow_ConstructSlot<T>(node->payload, m_mgr);
            else if constexpr (std::is_constructible_v<T, A..., CStringMgr*>)
                ::new (node->payload) T(std::forward<A>(args)..., m_mgr);
            else ::new (node->payload) T(std::forward<A>(args)...);
        } catch (...) {
            Recycle(node);
            throw;
        }
        Link(node);
        return node;
    }

    // Links a node whose prev and next are set into the chain.
    void Link(Node* node)
    {
        if (node->prev) node->prev->next = node;
        else m_head = node;
        if (node->next) node->next->prev = node;
        else m_tail = node;
        m_flags = PoolList_BumpStamp(m_flags);
    }

    void Unlink(Node* node)
    {
        if (node->prev) node->prev->next = node->next;
        else m_head = node->next;
        if (node->next) node->next->prev = node->prev;
        else m_tail = node->prev;
        m_flags = PoolList_BumpStamp(m_flags);
    }

    void DestroyPayload(Node* node)
    {
        if constexpr (!std::is_trivially_destructible_v<T>) node->Data()->~T();
    }

    void Recycle(Node* node)
    {
        node->prev = nullptr;
        node->next = m_free;
        m_free = node;
        --m_count;
    }

    // A block of step nodes, pushed so that they come off the free list in address order.
    void AllocateBlock()
    {
        m_flags = GrowStep_Next(m_flags);
        size_t count = m_flags & kGrowStepMask;
        size_t bytes = kPoolBlockHeader + count * sizeof(Node);
        auto* block = static_cast<CPoolBlock*>(Grow_Allocate(m_mgr, bytes));
        block->next = m_blocks;
        block->bytes = bytes;
        m_blocks = block;
        auto* nodes = reinterpret_cast<Node*>(reinterpret_cast<unsigned char*>(block) + kPoolBlockHeader);
        for (size_t i = count; i-- > 0;) {
            nodes[i].prev = nullptr;
            nodes[i].next = m_free;
            m_free = &nodes[i];
        }
    }

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    int32_t m_count = 0;
    Node* m_free = nullptr;
    CPoolBlock* m_blocks = nullptr;
    uint32_t m_flags = 0;
    CStringMgr* m_mgr;
};

}  // namespace velmor
