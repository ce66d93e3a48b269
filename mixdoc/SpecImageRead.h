// Reading the copies of a document image while a tree is restored from it: the room a
// copied block holds, the text of a copied string, the objects of a copied pooled list.
// Everything here reads plain bytes of the copies; nothing of a copy is called.
#pragma once

#include <algorithm>
#include <cstdint>

#include "foundation/GrowArray.h"
#include "foundation/PoolList.h"
#include "foundation/Str.h"
#include "mixdoc/SpecAddrMap.h"
#include "mixdoc/SpecObject.h"
#include "mixdoc/SpecPool.h"

namespace velmor {

// Bytes a copied block holds behind its header.
inline int64_t SpecImage_Room(const void* copy)
{
    return CSpecPool::HeaderOf(const_cast<void*>(copy))->size - int64_t(kSpecBlockHeader);
}

// The text of a string of an imaged object: through the map, the copy of its block,
// bounded by the block's room; without a map, the string itself. Empty when the image
// holds no copy of the block.
void SpecImage_TakeString(CStr& into, const CStr& text, const CSpecAddrMap* map);

// The object an imaged pointer named, when the image holds a copy of it whose block is of
// the kind and large enough for T; the pointer itself without a map. The restore has
// checked the class of every block of an object kind.
template <class T>
const T* SpecImage_Object(const T* old, int32_t kind, const CSpecAddrMap* map)
{
    if (!map || !old) return old;
    const void* copy = map->Lookup(old);
    if (!copy || SpecImage_Room(copy) < int64_t(sizeof(T))) return nullptr;
    const uint32_t flags = CSpecPool::HeaderOf(const_cast<void*>(copy))->flags;
    if (int32_t(flags & kSpecBlockKindMask) != kind) return nullptr;
    const T* object = static_cast<const T*>(copy);
    return object->GetKind() == kind ? object : nullptr;
}

// Walks the payloads of a pooled list of an imaged object in list order. The list's
// nodes lie inside node blocks of the pool; each block is found once, from the first
// node met in it, and the nodes in it are translated by their offset. Without a map the
// list is live and walked as it is.
template <class T>
class CSpecImageList {
    using List = CPoolList<T>;
    using Node = typename List::Node;

public:
    CSpecImageList(const List& list, const CSpecAddrMap* map)
        : m_map(map), m_next(Translate(list.GetHead())), m_left(list.GetCount())
    {
    }

    // The next payload; null after the last, or where the image lacks a node.
    const T* Next()
    {
        if (!m_next || m_left <= 0) return nullptr;
        const Node* node = m_next;
        --m_left;
        m_next = Translate(node->next);
        return node->Data();
    }

private:
    struct Range {
        uintptr_t start;
        uintptr_t end;
        uintptr_t copy;
    };

    const Node* Translate(const Node* old)
    {
        if (!old || !m_map) return old;
        const uintptr_t address = uintptr_t(old);
        for (const Range& range : m_ranges) {
            if (address < range.start || address + sizeof(Node) > range.end) continue;
            // Inside a known block a node lies at a whole node stride behind its header;
            // any other address is damage.
            const uintptr_t offset = address - range.start;
            if (offset < kPoolBlockHeader || (offset - kPoolBlockHeader) % sizeof(Node) != 0) return nullptr;
            return reinterpret_cast<const Node*>(range.copy + offset);
        }
        // Nodes follow the block header at whole node strides, and blocks never overlap,
        // so the nearest block start below the node at such a stride is its block's.
        for (uintptr_t k = 0; k <= kGrowMaxStep; ++k) {
            const uintptr_t offset = kPoolBlockHeader + k * sizeof(Node);
            if (offset > address) break;
            const void* copy = m_map->Lookup(reinterpret_cast<const void*>(address - offset));
            if (!copy) continue;
            const auto* block = static_cast<const CPoolBlock*>(copy);
            const int64_t bytes = std::min<int64_t>(int64_t(block->bytes), SpecImage_Room(copy));
            if (int64_t(offset + sizeof(Node)) > bytes) return nullptr;
            m_ranges.Add({address - offset, address - offset + uintptr_t(bytes), uintptr_t(copy)});
            return reinterpret_cast<const Node*>(uintptr_t(copy) + offset);
        }
        return nullptr;
    }

    const CSpecAddrMap* m_map;
    CGrowArray<Range> m_ranges;
    const Node* m_next;
    int32_t m_left;
};

}  // namespace velmor
