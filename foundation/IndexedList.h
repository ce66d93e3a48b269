// CIndexedList: a pooled list of records with an index array of its nodes, so records
// can be reached by position. Each record keeps its own position; removals and sorts
// only mark the positions stale and the next positional access renumbers them.
#pragma once

#include <cstdint>

#include "foundation/GrowArray.h"
#include "foundation/PoolList.h"

namespace velmor {

template <class T>
class CIndexedList {
public:
    struct Record {
        T value;
        int32_t index;  // position in the index array, valid when not stale
    };
    using List = CPoolList<Record>;
    using Node = typename List::Node;
    using Compare = int (*)(const T* a, const T* b, void* user);

    explicit CIndexedList(CStringMgr* mgr = nullptr) : m_list(mgr), m_index(mgr) {}

    int32_t GetCount() const { return m_index.GetCount(); }
    bool IsEmpty() const { return m_index.IsEmpty(); }
    List& GetList() { return m_list; }

    // Appends to the list and to the end of the index.
    Record* AddTail(const T& value)
    {
        Node* node = m_list.AddTail(Record{value, m_index.GetCount()});
        try {
            m_index.Add(node);
        } catch (...) {
            m_list.RemoveNode(node);
            throw;
        }
        return node->Data();
    }

    // The record at a position, or null outside 0 to count - 1.
    Record* GetAt(int32_t position)
    {
        Renumber();
        if (position < 0 || position >= m_index.GetCount()) return nullptr;
        return m_index[position]->Data();
    }

    int32_t IndexOf(const Record* record)
    {
        Renumber();
        return record->index;
    }

    // Removes a record of this list; a record of another list is left alone.
    void RemoveNode(Record* record)
    {
        if (!record) return;
        Renumber();
        int32_t position = record->index;
        Node* node = List::NodeOf(record);
        if (position < 0 || position >= m_index.GetCount() || m_index[position] != node) return;
        m_index.RemoveAt(position);
        m_list.RemoveNode(node);
        m_stale = true;
    }

    void RemoveAll()
    {
        m_index.RemoveAll();
        m_list.RemoveAll();
        m_stale = false;
    }

    // Sorts the index only (the list keeps its order); positions are renumbered on use.
    void Sort(Compare cmp, void* user)
    {
        if (!cmp) return;
        struct Adapter {
            Compare cmp;
            void* user;
            static int Call(const Record* a, const Record* b, void* self)
            {
                auto* s = static_cast<Adapter*>(self);
                return s->cmp(&a->value, &b->value, s->user);
            }
        } adapter{cmp, user};
        List::SortNodes(m_index, &Adapter::Call, &adapter);
        m_stale = true;
    }

private:
    void Renumber()
    {
        if (!m_stale) return;
        for (int32_t i = 0; i < m_index.GetCount(); ++i) m_index[i]->Data()->index = i;
        m_stale = false;
    }

    List m_list;
    CGrowArray<Node*> m_index;
    bool m_stale = false;
};

}  // namespace velmor
