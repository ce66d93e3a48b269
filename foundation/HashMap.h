// CHashMap: hash map with prime-sized bucket tables whose entries live in a CPoolList;
// CStringMap is the instance keyed by CStr texts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include "foundation/PoolList.h"
#include "foundation/Str.h"

namespace velmor {

// The smallest odd prime above n, for n of 2 or more; 2 for n below 2 or above 0x7FFFFFFE.
uint32_t NextPrime(uint32_t n);

// DJB hash: from h, h = h * 33 + byte for each byte, wrapping at 32 bits.
uint32_t Hash_Djb(const void* bytes, size_t count, uint32_t h = 5381);

// DJB hash of a text's UTF-16LE bytes, so that equal texts hash alike on any manager.
uint32_t Hash_DjbText(const char16_t* text, size_t length);

template <class K, class V>
struct CHashEntry {
    // A string key is copied onto the map's manager (the entry list passes it).
    CHashEntry(const K& k, const V& v, int32_t b, CStringMgr* mgr) : key(MakeKey(k, mgr)), value(v), bucket(b) {}

    K key;
    V value;
    int32_t bucket;  // index of the bucket whose run holds the entry

private:
    static K MakeKey(const K& k, CStringMgr* mgr)
    {
        if constexpr (std::is_constructible_v<K, const K&, CStringMgr*>) return K(k, mgr);
        else return k;
    }
};

// Entries of one bucket stand next to each other in the entry list and the bucket points
// at the first of them, so a lookup walks only that run. Keys compare and hash as their
// bytes (CStr keys: as their texts); a subclass may redefine both consistently.
template <class K, class V>
class CHashMap {
public:
    using Entry = CHashEntry<K, V>;

    explicit CHashMap(CStringMgr* mgr = nullptr) : m_entries(mgr) {}
    CHashMap(const CHashMap&) = delete;
    CHashMap& operator=(const CHashMap&) = delete;
    virtual ~CHashMap() = default;

    virtual bool KeyEquals(const K& key, const K& stored) const
    {
        if constexpr (std::is_same_v<K, CStr>) {
            return key.Equals(stored) != 0;
        } else {
            static_assert(std::is_trivially_copyable_v<K>, "keys compare as bytes");
            return std::memcmp(&key, &stored, sizeof(K)) == 0;
        }
    }

    virtual uint32_t HashKey(const K& key) const
    {
        if constexpr (std::is_same_v<K, CStr>) return Hash_DjbText(key.GetString(), size_t(key.GetLength()));
        else return Hash_Djb(&key, sizeof(K));
    }

    int32_t GetCount() const { return m_entries.GetCount(); }
    bool IsEmpty() const { return m_entries.IsEmpty(); }
    uint32_t GetBucketCount() const { return m_bucketCount; }

    // Inserts or replaces; the entry. The table grows first when it would hold more than
    // one entry per two buckets.
    Entry* SetAt(const K& key, const V& value)
    {
        if (!m_buckets || 2 * uint64_t(GetCount()) >= m_bucketCount)
            Rehash(uint32_t(std::min<uint64_t>(2 * uint64_t(m_bucketCount), UINT32_MAX)));
        uint32_t b = HashKey(key) % m_bucketCount;
        Node* first = m_buckets[b];
        for (Node* node = first; node && node->Data()->bucket == int32_t(b); node = node->next) {
            if (KeyEquals(key, node->Data()->key)) {
                node->Data()->value = value;
                return node->Data();
            }
        }
        Node* node = first ? m_entries.InsertBefore(first, key, value, int32_t(b))
                           : m_entries.AddTail(key, value, int32_t(b));
        m_buckets[b] = node;
        return node->Data();
    }

    Entry* Lookup(const K& key)
    {
        if (!m_buckets) return nullptr;
        uint32_t b = HashKey(key) % m_bucketCount;
        for (Node* node = m_buckets[b]; node && node->Data()->bucket == int32_t(b); node = node->next)
            if (KeyEquals(key, node->Data()->key)) return node->Data();
        return nullptr;
    }
    const Entry* Lookup(const K& key) const { return const_cast<CHashMap*>(this)->Lookup(key); }

    // Removes an entry of this map; the bucket table goes when the map becomes empty.
    void RemoveEntry(Entry* entry)
    {
        if (!entry) return;
        Node* node = List::NodeOf(entry);
        uint32_t b = uint32_t(entry->bucket);
        if (m_buckets && b < m_bucketCount && m_buckets[b] == node) {
            Node* next = node->next;
            m_buckets[b] = (next && next->Data()->bucket == entry->bucket) ? next : nullptr;
        }
        m_entries.RemoveNode(node);
        if (m_entries.IsEmpty()) FreeBuckets();
    }

    void RemoveAll()
    {
        m_entries.RemoveAll();
        FreeBuckets();
    }

    // Grows the table to the first prime above n (at least 1031 buckets) and gathers each
    // bucket's entries into one run; never shrinks it.
    void Rehash(uint32_t n)
    {
        uint32_t count = NextPrime(std::max<uint32_t>(n, 1024));
        if (m_buckets && m_bucketCount >= count) return;
        uint32_t oldCount = m_bucketCount;
        m_buckets = std::make_unique<Node*[]>(count);
        m_bucketCount = count;
        if (oldCount == 0) return;
        for (Node* node = m_entries.GetHead(); node;) {
            Node* next = node->next;
            uint32_t b = HashKey(node->Data()->key) % count;
            node->Data()->bucket = int32_t(b);
            if (m_buckets[b]) m_entries.MoveBefore(node, m_buckets[b]);
            m_buckets[b] = node;
            node = next;
        }
    }

    // Entries in list order (runs of one bucket together).
    Entry* GetFirst()
    {
        Node* node = m_entries.GetHead();
        return node ? node->Data() : nullptr;
    }
    Entry* GetNext(Entry* entry)
    {
        Node* node = List::NodeOf(entry)->next;
        return node ? node->Data() : nullptr;
    }

private:
    using List = CPoolList<Entry>;
    using Node = typename List::Node;

    void FreeBuckets()
    {
        m_buckets.reset();
        m_bucketCount = 0;
    }

    List m_entries;
    std::unique_ptr<Node*[]> m_buckets;  // from the heap, not the manager
    uint32_t m_bucketCount = 0;
};

// The map keyed by texts: equal texts meet in one bucket whatever their managers.
template <class V = void*>
using CStringMap = CHashMap<CStr, V>;

}  // namespace velmor
