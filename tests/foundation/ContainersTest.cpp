/*
 * Exercises the container templates with gtest: growable arrays, pooled linked lists, hash maps,
 * string arrays and index-backed lists. The tests mostly drive a container through its public
 * calls and then compare contents, capacities and flags with values worked out by hand or with a
 * standard-library counterpart. Heap behaviour is observed through CountingMgr, whose counters
 * show blocks in use, allocations and requested sizes, so the manager is declared before the
 * container and read again once an inner scope has destroyed it. String ownership is watched
 * through reference counts taken before and after a change. The two Values helpers turn a
 * container into a vector for comparison, and the list version checks the links as it goes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "TestStrings.h"
#include "CountingMgr.h"
#include "foundation/GrowArray.h"
#include "foundation/HashMap.h"
#include "foundation/IndexedList.h"
#include "foundation/PoolList.h"
#include "foundation/StrArray.h"
#include "foundation/StrPair.h"

using namespace velmor;

namespace {

// The string's header sits directly in front of its characters, so stepping back one CStrData from
// the text pointer reaches the reference count. This relies on that layout and has to change with
// it.
int Refs(const CStr& s) { return reinterpret_cast<const CStrData*>(s.GetString())[-1].refs; }

// Copies the array into a vector so that gtest can compare the whole contents at once and print
// them on a mismatch.
template <class T>
std::vector<T> Values(const CGrowArray<T>& a)
{
    return std::vector<T>(a.begin(), a.end());
}

// Collects the payloads by walking forward, then walks backward and compares. Each use is
// therefore also a check that next links, prev links and the stored count agree, which matters
// after moves and removals in the middle.
template <class T>
std::vector<T> Values(const CPoolList<T>& list)
{
    std::vector<T> out;
    for (auto* node = list.GetHead(); node; node = node->next) out.push_back(*node->Data());
    // The backward links must tell the same story.
    std::vector<T> back;
    // Inserting at the front turns the tail-to-head walk back into head-to-tail order, so the two
    // vectors can be compared directly.
    for (auto* node = list.GetTail(); node; node = node->prev) back.insert(back.begin(), *node->Data());
    EXPECT_EQ(out, back);
    EXPECT_EQ(int32_t(out.size()), list.GetCount());
    return out;
}

}  // namespace

// ---- CGrowArray --------------------------------------------------------------------

TEST(GrowArray, GrowthStepsAndCapacities)
{
    struct Case {
        uint32_t step;
        bool fixed;
        int32_t before;  // size first set (0: storage not yet made)
        int32_t after;
        int32_t capacity;
        uint32_t stepAfter;
    };
    // In the third row the first storage holds 3. Growing to 4 doubles the step to 6, and the next
    // multiple of 6 is 6. In the last row the step is already at its ceiling of 8191, so it stays
    // there and 8192 elements need two steps, 16382.
    const Case cases[] = {
        {10, true, 5, 25, 30, 10},          // fixed: the next multiple of the step
        {10, true, 0, 25, 25, 10},          // first storage: the larger of step and size
        {3, false, 3, 4, 6, 6},             // doubled step, written back
        {4096, false, 4096, 4097, 8191, 8191},  // a doubled 8192 becomes 8191
        {8191, false, 8191, 8192, 16382, 8191},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.step << " to " << c.after);
        CGrowArray<int32_t> a(nullptr, c.step, c.fixed);
        // A zero skips this call, so the SetSize below then makes the first storage instead of
        // growing an existing one.
        if (c.before) a.SetSize(c.before);
        a.SetSize(c.after);
        EXPECT_EQ(a.GetCount(), c.after);
        EXPECT_EQ(a.GetCapacity(), c.capacity);
        EXPECT_EQ(a.GetStep(), c.stepAfter);
        EXPECT_EQ((a.GetFlags() & kGrowFixedStep) != 0, c.fixed);
    }

    // With the default arguments the capacity starts at 1 and doubles. The 17th Add is the one
    // that finds 16 slots full and moves to 32.
    CGrowArray<int32_t> a;
    std::vector<int32_t> capacities;
    for (int32_t i = 0; i < 17; ++i) {
        EXPECT_EQ(a.Add(i * 3), i);
        if (capacities.empty() || capacities.back() != a.GetCapacity()) capacities.push_back(a.GetCapacity());
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{1, 2, 4, 8, 16, 32}));
    for (int32_t i = 0; i < 17; ++i) EXPECT_EQ(a[i], i * 3);
}

// Separates the ways to empty an array: ResetCount and a smaller non-zero SetSize keep the
// storage, while SetSize(0) gives it back. Also checks that a failed growth leaves the contents as
// they were.
TEST(GrowArray, StorageComesFromTheManagerAndResetKeepsIt)
{
    CountingMgr mgr;
    {
        CGrowArray<double> a(&mgr);
        for (int i = 0; i < 100; ++i) a.Add(i);
        // One live block after a hundred adds means that each growth returned the block it
        // replaced.
        EXPECT_EQ(mgr.live, 1);
        EXPECT_EQ(mgr.sizes.back(), size_t(a.GetCapacity()) * sizeof(double));

        // The audio path refills out-arrays without heap calls once they are warm.
        int allocations = mgr.allocations;
        const double* data = a.GetData();
        a.ResetCount();
        EXPECT_EQ(a.GetCount(), 0);
        // Stops exactly at the capacity, since one more Add would need a new block and break the
        // allocation check below.
        for (int i = 0; i < a.GetCapacity(); ++i) a.Add(-i);
        a.SetSize(3);  // shrinking keeps the storage too
        EXPECT_EQ(mgr.allocations, allocations);
        EXPECT_EQ(a.GetData(), data);
        EXPECT_EQ(a[2], -2.0);

        a.SetSize(0);
        EXPECT_EQ(mgr.live, 0);
        EXPECT_EQ(a.GetData(), nullptr);
        EXPECT_EQ(a.GetCapacity(), 0);

        CGrowArray<double> b(&mgr);
        b.Add(1);
        b.Add(2);
        // Two adds leave b with a capacity of 2, so the third must ask the manager, which now
        // fails. The exception has to leave count and elements untouched.
        mgr.dry = true;
        EXPECT_THROW(b.Add(3), std::bad_alloc);  // needs more storage
        EXPECT_EQ(Values(b), (std::vector<double>{1, 2}));
        mgr.dry = false;
    }
    EXPECT_EQ(mgr.live, 0);
}

// An array over outside storage ignores resizing, removal and sorting without an error. Add is the
// one call here that reports the refusal, by returning -1 instead of an index.
TEST(GrowArray, ExternalStorageRefusesEveryChangeOfSize)
{
    CountingMgr mgr;
    int32_t storage[4] = {4, 3, 2, 1};
    {
        CGrowArray<int32_t> a(&mgr);
        a.Add(7);
        a.SetExternal(storage, 4);  // the own storage goes first
        EXPECT_EQ(mgr.live, 0);
        EXPECT_TRUE(a.IsExternal());

        a.SetSize(0);
        a.SetSize(10);
        a.ResetCount();
        a.RemoveAt(0);
        a.RemoveValue(3);
        EXPECT_EQ(a.Add(5), -1);
        a.Sort([](const int32_t* x, const int32_t* y, void*) { return *x - *y; }, nullptr);
        EXPECT_EQ(Values(a), (std::vector<int32_t>{4, 3, 2, 1}));
        EXPECT_EQ(a.GetCapacity(), 4);
        EXPECT_EQ(a.GetData(), storage);
    }
    // The single allocation is the one made by Add(7), before the outside storage was set.
    EXPECT_EQ(mgr.allocations, 1);  // the destructor freed nothing of the outside storage
    EXPECT_EQ(mgr.live, 0);
}

TEST(GrowArray, FindRemoveValueAndRemoveAt)
{
    CGrowArray<int32_t> a;
    for (int32_t v : {1, 2, 3, 2}) a.Add(v);
    EXPECT_EQ(a.Find(2), 1);
    EXPECT_EQ(a.Find(9), -1);
    // Only the first match goes: {1, 2, 3, 2} becomes {1, 3, 2}.
    a.RemoveValue(2);
    EXPECT_EQ(Values(a), (std::vector<int32_t>{1, 3, 2}));
    a.RemoveValue(9);
    // Index 3 equals the count and is thus just past the end. Like -1 and a value that is not
    // found, it changes nothing.
    a.RemoveAt(3);
    a.RemoveAt(-1);
    EXPECT_EQ(Values(a), (std::vector<int32_t>{1, 3, 2}));
    a.RemoveAt(0);
    EXPECT_EQ(Values(a), (std::vector<int32_t>{3, 2}));
}

// Compares Sort with std::sort over random, heavily repeated, ascending and descending input. The
// comparator counts its calls through the user pointer, which also shows that the pointer is
// handed through.
TEST(GrowArray, SortOrdersLikeTheStandardSort)
{
    std::mt19937 rng(1234);
    auto cmp = [](const int32_t* x, const int32_t* y, void* user) {
        ++*static_cast<int*>(user);
        return *x < *y ? -1 : *x > *y ? 1 : 0;
    };
    // Covers each size from 0 to 40, where small-range special cases would show, then goes on in
    // steps of 37 up to 299.
    for (int32_t n = 0; n < 300; n += (n < 40 ? 1 : 37)) {
        for (int shape = 0; shape < 4; ++shape) {
            std::vector<int32_t> values(static_cast<size_t>(n));
            for (int32_t i = 0; i < n; ++i) {
                switch (shape) {
                case 0: values[i] = int32_t(rng() % 1000); break;
                case 1: values[i] = int32_t(rng() % 3); break;  // many equal keys
                case 2: values[i] = i; break;
                default: values[i] = n - i; break;
                }
            }
            CGrowArray<int32_t> a;
            for (int32_t v : values) a.Add(v);
            int calls = 0;
            a.Sort(cmp, &calls);
            std::sort(values.begin(), values.end());
            EXPECT_EQ(Values(a), values) << "n " << n << " shape " << shape;
            // Arrays of zero or one element must not call the comparator at all.
            EXPECT_EQ(calls > 0, n > 1);
        }
    }

    CGrowArray<int32_t> a;
    for (int32_t v : {3, 1, 2}) a.Add(v);
    // Without a comparator the sort leaves the order alone.
    a.Sort(nullptr, nullptr);
    EXPECT_EQ(Values(a), (std::vector<int32_t>{3, 1, 2}));
}

namespace {
// A record with its string between plain integers, so that sorting by text has to find the key by
// member and move the whole record. The test stores the original index in data to look up which
// text belongs to it.
struct TextRecord {
    int32_t data;
    int32_t icon;
    CStr text;
    int32_t heading;
    int32_t disabled;
};
}  // namespace

TEST(GrowArray, TextRecordsHoldValidStringsAndSortByText)
{
    CStr shared(u"shared");
    // The count is taken as a baseline and later checks are relative to it, so they don't depend
    // on what it starts at.
    int refs = Refs(shared);
    {
        CGrowArray<TextRecord> a;
        a.SetSize(3);
        for (const TextRecord& r : a) EXPECT_TRUE(r.text.IsEmpty());
        a[2].text = shared;
        EXPECT_EQ(Refs(shared), refs + 1);
        a.SetSize(2);  // the cut-off slot releases its string
        EXPECT_EQ(Refs(shared), refs);
        a[1].text = shared;

        const char16_t* texts[] = {u"b", u"B", u"a", u"\u00e9", u"Z", u""};
        // Slot 1 still holds the shared string here, so the count falls back to the baseline only
        // if RemoveAll destroys the elements.
        a.RemoveAll();
        EXPECT_EQ(Refs(shared), refs);
        for (int32_t i = 0; i < 6; ++i) a.Add(TextRecord{i, 10 + i, CStr(texts[i]), 0, 0});
        a.SortByText(&TextRecord::text);
        std::vector<CStr> sorted;
        for (const TextRecord& r : a) {
            sorted.push_back(r.text);
            EXPECT_EQ(r.text, texts[r.data]);  // the other words travel with their text
            EXPECT_EQ(r.icon, 10 + r.data);
        }
        // The order follows the character codes, not a dictionary: the empty text, B (42 hex), Z
        // (5A), a (61), b (62), then the accented e (E9).
        EXPECT_EQ(sorted, (std::vector<CStr>{CStr(u""), CStr(u"B"), CStr(u"Z"), CStr(u"a"), CStr(u"b"),
                                             CStr(u"\u00e9")}));
        // Gives the destructor a shared string to release, which the check after the scope depends
        // on.
        a[0].text = shared;
    }
    EXPECT_EQ(Refs(shared), refs);  // the destructor released the strings

    // Records that accept a manager get their empty strings from the array's manager.
    CountingMgr mgr;
    {
        CGrowArray<CStrPair> pairs(&mgr);
        pairs.SetSize(2);
        EXPECT_EQ(pairs[1].second.GetMgr(), &mgr);
        // Assigning a text replaces the characters but keeps the string on the array's manager.
        pairs[0].first = u"text";
        EXPECT_EQ(pairs[0].first.GetMgr(), &mgr);
    }
    EXPECT_EQ(mgr.live, 1);  // only the manager's own empty block is left
}

namespace {
// Reference-counted object that bumps an outside counter when it is destroyed, so a test can count
// deletions without touching a deleted object.
class Counted : public CRefObject {
public:
    explicit Counted(int* deleted) : m_deleted(deleted) {}
    ~Counted() override { ++*m_deleted; }

private:
    int* m_deleted;
};
}  // namespace

// DestroyRefPtrs drops one reference per pointer, skips null entries and then frees the storage. A
// new object starts with one reference, so the two plain ones die, while the one with an extra
// AddRef survives with a count of 1.
TEST(GrowArray, DestroyRefPtrsReleasesEveryObject)
{
    int deleted = 0;
    auto* kept = new Counted(&deleted);
    kept->AddRef();
    CGrowArray<Counted*> a;
    a.Add(new Counted(&deleted));
    a.Add(kept);
    a.Add(nullptr);
    a.Add(new Counted(&deleted));
    a.DestroyRefPtrs();
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(kept->GetRefCount(), 1);
    EXPECT_EQ(a.GetCount(), 0);
    EXPECT_EQ(a.GetData(), nullptr);

    // On outside storage the call must do nothing. Releasing here would take the last reference of
    // kept, and the lines below would read a deleted object.
    Counted* outside[1] = {kept};
    a.SetExternal(outside, 1);
    a.DestroyRefPtrs();
    EXPECT_EQ(outside[0], kept);
    EXPECT_EQ(kept->GetRefCount(), 1);
    kept->Release();
    EXPECT_EQ(deleted, 3);
}

// ---- CPoolList ---------------------------------------------------------------------

TEST(PoolList, LinksInsertsMovesAndReusesNodes)
{
    CountingMgr mgr;
    CPoolList<int32_t> list(&mgr);
    auto* one = list.AddTail(1);
    auto* two = list.AddTail(2);
    auto* three = list.AddTail(3);
    list.AddHead(0);
    EXPECT_EQ(Values(list), (std::vector<int32_t>{0, 1, 2, 3}));

    // A null target means the front of the list, not the end.
    list.MoveBefore(three, nullptr);  // before the head
    EXPECT_EQ(Values(list), (std::vector<int32_t>{3, 0, 1, 2}));
    list.MoveBefore(three, two);
    EXPECT_EQ(Values(list), (std::vector<int32_t>{0, 1, 3, 2}));
    // Moving a node before itself must leave the links alone; unlinking it first would lose the
    // place to put it back.
    list.MoveBefore(one, one);
    list.InsertBefore(one, 7);
    EXPECT_EQ(Values(list), (std::vector<int32_t>{0, 7, 1, 3, 2}));

    // The five nodes so far fit in the first block of eight, so from here on neither reuse nor
    // removal may reach the manager.
    int allocations = mgr.allocations;
    list.RemoveNode(two);
    auto* nine = list.AddTail(9);
    EXPECT_EQ(nine, two);  // the freed node came back
    EXPECT_EQ(list.RemoveHead(), 0);
    EXPECT_EQ(Values(list), (std::vector<int32_t>{7, 1, 3, 9}));
    EXPECT_EQ(mgr.allocations, allocations);
    list.RemoveNode(nullptr);

    // Unlike RemoveNode, which keeps the node for reuse, RemoveAll hands the blocks back. The list
    // stays usable, as the later AddTail shows.
    list.RemoveAll();
    EXPECT_EQ(mgr.live, 0);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetHead(), nullptr);
    // A returned 0 can also be a stored value, as in the RemoveHead further up, so callers that
    // need to tell them apart must test IsEmpty first.
    EXPECT_EQ(list.RemoveHead(), 0);  // empty: a default value, no harm
    list.AddTail(5);
    EXPECT_EQ(Values(list), std::vector<int32_t>{5});
}

TEST(PoolList, BlocksGrowByTheStepAndHandOutNodesInAddressOrder)
{
    using List = CPoolList<int64_t>;
    const size_t node = sizeof(List::Node);
    {
        CountingMgr mgr;
        List list(&mgr);  // step 4, doubled for every block
        std::vector<List::Node*> nodes;
        // Twenty-five nodes fill blocks of 8 and 16 and take the first node of a third block of
        // 32, which is why three sizes are expected.
        for (int i = 0; i < 8 + 16 + 1; ++i) nodes.push_back(list.AddTail(i));
        EXPECT_EQ(mgr.sizes, (std::vector<size_t>{kPoolBlockHeader + 8 * node, kPoolBlockHeader + 16 * node,
                                                  kPoolBlockHeader + 32 * node}));
        for (int i = 1; i < 8; ++i) EXPECT_EQ(nodes[i], nodes[i - 1] + 1);
        EXPECT_EQ(list.GetFlags() & kGrowStepMask, 32u);
    }
    {
        CountingMgr mgr;
        List list(&mgr, 5000, true);
        // The flags word packs the step with its options: 5000 is 1388 hex, and the fixed-step bit
        // adds 2000 hex.
        EXPECT_EQ(list.GetFlags(), 0x3388u);
        for (int i = 0; i < 5001; ++i) list.AddTail(i);
        EXPECT_EQ(mgr.sizes, (std::vector<size_t>{kPoolBlockHeader + 5000 * node, kPoolBlockHeader + 5000 * node}));
    }
    {
        CountingMgr mgr;
        List list(&mgr, 5000, false);
        list.AddTail(1);
        // Doubling 5000 would give 10000, which is cut to 8191, the largest step.
        EXPECT_EQ(mgr.sizes, std::vector<size_t>{kPoolBlockHeader + 8191 * node});
    }
}

TEST(PoolList, ChangeStampCountsLinksAndWraps)
{
    // The stamp wraps within its 16 bits without touching the frozen or step bits.
    EXPECT_EQ(PoolList_BumpStamp(kPoolFrozen | kPoolStampMask | kGrowFixedStep | 5), kPoolFrozen | kGrowFixedStep | 5);
    // The plain case: the stamp goes from 7 to 8 and nothing is carried into other bits.
    EXPECT_EQ(PoolList_BumpStamp(0x7u << kPoolStampShift), 0x8u << kPoolStampShift);

    // With a fixed step the step bits stay put, so the whole flags word can be compared after the
    // long loop below.
    CPoolList<int32_t> list(nullptr, 16, true);
    auto* a = list.AddTail(1);
    uint16_t stamp = list.GetStamp();
    list.AddTail(2);
    EXPECT_EQ(list.GetStamp(), uint16_t(stamp + 1));
    // A move counts as two changes, so together with the AddTail before it the stamp is three
    // ahead.
    list.MoveBefore(list.GetTail(), a);  // unlink and link
    EXPECT_EQ(list.GetStamp(), uint16_t(stamp + 3));

    uint32_t flags = list.GetFlags();
    // Each round links and unlinks one node, so 32768 rounds make 65536 changes, which brings a
    // 16-bit stamp back to where it was.
    for (int i = 0; i < 32768; ++i) list.RemoveNode(list.AddTail(i));  // 65536 changes
    EXPECT_EQ(list.GetFlags(), flags);
    list.RemoveAll();
    // RemoveAll counts as a single change although two nodes were in the list.
    EXPECT_EQ(list.GetStamp(), uint16_t(stamp + 4));
}

namespace {
// Copies blocks the way a document allocator does: the copies are its own.
class VectorCloner : public CBlockCloner {
public:
    // Keeps ownership of the copy and notes its start and size, so that Holds can later tell
    // whether a node lies inside cloned memory.
    void* CloneBlock(const void* block, size_t bytes) override
    {
        copies.push_back(std::make_unique<unsigned char[]>(bytes));
        std::memcpy(copies.back().get(), block, bytes);
        ranges.emplace_back(copies.back().get(), bytes);
        return copies.back().get();
    }
    // A linear search through the noted ranges, with the end of each range excluded.
    bool Holds(const void* p) const
    {
        for (auto& [start, bytes] : ranges)
            if (p >= start && p < start + bytes) return true;
        return false;
    }
    std::vector<std::unique_ptr<unsigned char[]>> copies;
    std::vector<std::pair<unsigned char*, size_t>> ranges;
};
}  // namespace

TEST(PoolList, SnapshotIsAFrozenCopyOverClonedBlocks)
{
    // The cloner owns the memory that the snapshot's nodes live in. Declared first, it is
    // destroyed after the snapshot.
    VectorCloner cloner;
    CPoolList<int32_t> snapshot;
    std::vector<int32_t> expected;
    uint32_t sourceFlags;
    {
        CPoolList<int32_t> source;
        std::vector<CPoolList<int32_t>::Node*> nodes;
        for (int32_t i = 0; i < 40; ++i) nodes.push_back(source.AddTail(i));  // three blocks
        // Removals leave gaps and the two moves break address order, so a snapshot is right only
        // if it carries over the actual links rather than the nodes as they lie in the blocks.
        for (int32_t i = 0; i < 40; i += 3) source.RemoveNode(nodes[i]);
        source.MoveBefore(nodes[38], nodes[1]);
        source.MoveBefore(nodes[2], nullptr);
        expected = Values(source);
        sourceFlags = source.GetFlags();

        snapshot.Snapshot(source, cloner);
        EXPECT_EQ(cloner.copies.size(), 3u);
        source.RemoveAll();  // the copy must not lean on the source's blocks
    }
    EXPECT_TRUE(snapshot.IsFrozen());
    EXPECT_EQ(snapshot.GetFlags(), sourceFlags | kPoolFrozen);
    EXPECT_EQ(Values(snapshot), expected);
    // A link still pointing at the source would lead outside the cloned ranges.
    for (auto* node = snapshot.GetHead(); node; node = node->next) EXPECT_TRUE(cloner.Holds(node));

    // A frozen list refuses every change.
    auto* head = snapshot.GetHead();
    EXPECT_EQ(snapshot.AddTail(99), nullptr);
    EXPECT_EQ(snapshot.AddHead(99), nullptr);
    EXPECT_EQ(snapshot.InsertBefore(head, 99), nullptr);
    snapshot.RemoveNode(head);
    snapshot.MoveBefore(snapshot.GetTail(), nullptr);
    // The head holds 2 at this point, so 0 is the default value of a refused call and not an
    // element that was taken out.
    EXPECT_EQ(snapshot.RemoveHead(), 0);
    snapshot.RemoveAll();
    EXPECT_EQ(Values(snapshot), expected);
    // The stamp is part of the flags, so equality also shows that refused calls were not counted
    // as changes.
    EXPECT_EQ(snapshot.GetFlags(), sourceFlags | kPoolFrozen);

    // An empty source has no blocks to clone, yet the result must be frozen all the same.
    CPoolList<int32_t> empty, emptySnapshot;
    emptySnapshot.Snapshot(empty, cloner);
    EXPECT_TRUE(emptySnapshot.IsFrozen());
    EXPECT_TRUE(emptySnapshot.IsEmpty());
    EXPECT_EQ(cloner.copies.size(), 3u);
}

TEST(PoolList, StringPayloadsAreReleased)
{
    CountingMgr mgr;
    {
        CPoolList<CStr> list(&mgr);
        // Adding without a value constructs an empty string on the list's own manager, ready to be
        // filled in place.
        auto* node = list.AddTail();
        EXPECT_TRUE(node->Data()->IsEmpty());
        EXPECT_EQ(node->Data()->GetMgr(), &mgr);
        *node->Data() = u"first";
        list.AddTail(CStr(u"second", &mgr));
        list.AddTail(CStr(u"third", &mgr));
        int live = mgr.live;
        list.RemoveNode(node);
        // Exactly one block goes: the string's text. The node itself stays in its pool block for
        // reuse.
        EXPECT_EQ(mgr.live, live - 1);
        // RemoveHead returns the string by value. The temporary dies at the end of this statement,
        // and the text goes with it.
        EXPECT_EQ(list.RemoveHead(), u"second");
        EXPECT_EQ(mgr.live, live - 2);
        list.AddTail(CStr(u"fourth", &mgr));
    }
    EXPECT_EQ(mgr.live, 1);  // the manager's empty block
}

// ---- CHashMap ----------------------------------------------------------------------

TEST(HashMap, NextPrime)
{
    // The result is strictly greater than the argument, so 7 gives 11. 7FFFFFFF hex is itself
    // prime and the last one offered; from there upwards the function returns 2.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {1024, 1031}, {1, 2}, {0, 2}, {7, 11}, {2, 3}, {2062, 2063},
        {0x7FFFFFFE, 0x7FFFFFFF}, {0x7FFFFFFF, 2}, {0xFFFFFFFF, 2},
    };
    for (auto [n, prime] : cases) EXPECT_EQ(NextPrime(n), prime) << n;

    // Against a sieve: the smallest odd prime above n.
    const uint32_t limit = 20100;
    std::vector<bool> composite(limit + 1);
    for (uint32_t i = 2; i * i <= limit; ++i)
        if (!composite[i])
            for (uint32_t j = i * i; j <= limit; j += i) composite[j] = true;
    for (uint32_t n = 2; n < 20000; ++n) {
        uint32_t p = n + 1;
        while (p % 2 == 0 || composite[p]) ++p;
        ASSERT_EQ(NextPrime(n), p) << n;
    }
}

TEST(HashMap, DjbHash)
{
    EXPECT_EQ(Hash_Djb("", 0), 5381u);
    // Each byte multiplies the hash by 33 and is then added: 5381 x 33 + 97 = 177670.
    EXPECT_EQ(Hash_Djb("a", 1), 177670u);
    EXPECT_EQ(Hash_Djb("hello", 5), 261238937u);
    // Texts hash their UTF-16LE bytes: "a" is the bytes 61 00.
    EXPECT_EQ(Hash_DjbText(u"a", 1), Hash_Djb("a\0", 2));
    CStringMap<> map;
    // The first character, 0142 hex, becomes the bytes 42 01 and x becomes 78 00. The length is
    // passed explicitly because the data contains zero bytes.
    EXPECT_EQ(map.HashKey(CStr(u"\u0142x")), Hash_Djb("\x42\x01x\0", 4));
}

namespace {

// Entries of one bucket must stand together, led by the entry the bucket names.
template <class K, class V>
void ExpectRunsIntact(CHashMap<K, V>& map)
{
    // Holds the buckets whose run has already ended. Meeting one of them again means that its
    // entries are no longer adjacent.
    std::set<int32_t> closed;
    int32_t current = -1;
    int32_t count = 0;
    for (auto* e = map.GetFirst(); e; e = map.GetNext(e), ++count) {
        ASSERT_EQ(uint32_t(e->bucket), map.HashKey(e->key) % map.GetBucketCount());
        if (e->bucket != current) {
            ASSERT_EQ(closed.count(e->bucket), 0u) << "bucket " << e->bucket << " split";
            if (current >= 0) closed.insert(current);
            current = e->bucket;
        }
        // Lookup must return this very entry, which covers both a bucket pointing at the wrong
        // place and a duplicate key.
        ASSERT_EQ(map.Lookup(e->key), e);
    }
    EXPECT_EQ(count, map.GetCount());
}

// Hashes keys into few buckets so that runs get long, as a subclass may.
class CrowdedMap : public CHashMap<uint32_t, int32_t> {
public:
    // The hash is below 5, so with 1031 buckets only the first five are used, and 60 consecutive
    // keys give runs of twelve.
    uint32_t HashKey(const uint32_t& key) const override { return key % 5; }
};

}  // namespace

TEST(HashMap, GrowsAtOneEntryPerTwoBuckets)
{
    CHashMap<uint32_t, int32_t> map;
    EXPECT_EQ(map.Lookup(1), nullptr);  // no bucket table yet
    for (uint32_t k = 0; k < 515; ++k) map.SetAt(k * 7919, int32_t(k));
    EXPECT_EQ(map.GetBucketCount(), 1031u);
    // The load is tested before inserting: 2 x 515 = 1030 is still below 1031.
    map.SetAt(515 * 7919, 515);  // 515 entries before: no growth
    EXPECT_EQ(map.GetBucketCount(), 1031u);
    map.SetAt(516 * 7919, 516);  // 516 entries before: 2 x 516 >= 1031
    // Twice 1031 is 2062, and the next prime above it is 2063.
    EXPECT_EQ(map.GetBucketCount(), 2063u);
    EXPECT_EQ(map.GetCount(), 517);

    auto* entry = map.Lookup(100 * 7919);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->value, 100);
    // Setting an existing key keeps the entry's address and the count, so pointers to it remain
    // valid.
    EXPECT_EQ(map.SetAt(100 * 7919, -1), entry);  // replaced in place
    EXPECT_EQ(entry->value, -1);
    EXPECT_EQ(map.GetCount(), 517);
    EXPECT_EQ(map.Lookup(3), nullptr);
    ExpectRunsIntact(map);

    map.Rehash(5000);
    EXPECT_EQ(map.GetBucketCount(), 5003u);
    map.Rehash(100);  // never shrinks
    EXPECT_EQ(map.GetBucketCount(), 5003u);
    ExpectRunsIntact(map);
    for (uint32_t k = 0; k < 517; ++k) ASSERT_NE(map.Lookup(k * 7919), nullptr) << k;
}

// Removing the leader of a run is the delicate case, because the bucket must then name the next
// entry of the same run. The runs are checked after each such removal.
TEST(HashMap, RemovalsKeepRunsAndAnEmptiedMapDropsItsTable)
{
    CrowdedMap map;
    for (uint32_t k = 0; k < 60; ++k) map.SetAt(k, int32_t(k) * 2);
    ExpectRunsIntact(map);
    // Remove the first entry of every run, then every third key.
    for (uint32_t b = 0; b < 5; ++b) {
        auto* e = map.GetFirst();
        while (e && e->bucket != int32_t(b)) e = map.GetNext(e);
        ASSERT_NE(e, nullptr);
        map.RemoveEntry(e);
        ExpectRunsIntact(map);
    }
    // A key may already have gone as the leader of its run. Lookup then gives null, and
    // RemoveEntry has to accept it.
    for (uint32_t k = 0; k < 60; k += 3) map.RemoveEntry(map.Lookup(k));
    ExpectRunsIntact(map);
    for (uint32_t k = 0; k < 60; ++k) {
        auto* e = map.Lookup(k);
        // Which keys survive depends on who led each run, so the loop checks the values of those
        // still present instead of demanding particular keys.
        if (e) {
            EXPECT_EQ(e->value, int32_t(k) * 2);
        }
    }
    EXPECT_EQ(map.Lookup(0), nullptr);

    while (auto* e = map.GetFirst()) map.RemoveEntry(e);
    // Removing the last entry drops the bucket table as well. The next SetAt starts again with
    // 1031 buckets.
    EXPECT_EQ(map.GetBucketCount(), 0u);
    EXPECT_EQ(map.Lookup(1), nullptr);
    map.SetAt(1, 1);
    EXPECT_EQ(map.GetBucketCount(), 1031u);
    map.RemoveAll();
    EXPECT_EQ(map.GetBucketCount(), 0u);
    EXPECT_TRUE(map.IsEmpty());
}

TEST(HashMap, StringMapMatchesTextsBuiltAnewOnAnyManager)
{
    CountingMgr mgr;
    {
        CStringMap<int32_t> map(&mgr);
        CStr stored(u"MixDown");
        map.SetAt(stored, 1);
        map.SetAt(CStr(u"Other"), 2);
        CStr built(u"Mix");
        // Joining two parts gives a string with a buffer of its own, so a match proves that keys
        // are compared by content and not by pointer.
        built += u"Down";
        auto* entry = map.Lookup(built);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->value, 1);
        EXPECT_EQ(entry->key.GetMgr(), &mgr);  // the key was copied onto the map's manager
        EXPECT_NE(entry->key.GetString(), stored.GetString());
        // Keys are case-sensitive.
        EXPECT_EQ(map.Lookup(CStr(u"mixdown")), nullptr);
        EXPECT_NE(map.Lookup(CStr(u"Other", &mgr)), nullptr);
        map.RemoveEntry(entry);
        EXPECT_EQ(map.Lookup(built), nullptr);
    }
    EXPECT_EQ(mgr.live, 1);  // entries and their keys are gone
}

// ---- CStrArray ---------------------------------------------------------------------

TEST(StrArray, SizesAndGrowth)
{
    CStrArray a;
    a.SetSize(1024);
    EXPECT_EQ(a.GetCapacity(), 1024);
    a.SetSize(1025);
    EXPECT_EQ(a.GetCapacity(), 2048);
    for (const CStr& s : a) EXPECT_TRUE(s.IsEmpty());

    CStrArray b;
    // With a grow-by of 10 the first storage is exact, at 5. Size 6 then adds ten to the old
    // capacity, giving 15. Size 100 is beyond 25, so the capacity becomes the size itself.
    b.SetGrowBy(10);
    b.SetSize(5);
    EXPECT_EQ(b.GetCapacity(), 5);
    b.SetSize(6);
    EXPECT_EQ(b.GetCapacity(), 15);
    b.SetSize(100);
    EXPECT_EQ(b.GetCapacity(), 100);

    CStr shared(u"shared");
    int refs = Refs(shared);
    b.SetAt(99, shared);
    // Index 100 equals the count, so the call is ignored and must not take a reference.
    b.SetAt(100, shared);  // out of range
    EXPECT_EQ(Refs(shared), refs + 1);
    // Cutting the array to 50 drops slot 99 and the reference it held.
    b.SetSize(50);
    EXPECT_EQ(Refs(shared), refs);
    b.SetAt(10, shared);
    b.RemoveAll();
    EXPECT_EQ(Refs(shared), refs);
    EXPECT_EQ(b.GetData(), nullptr);
}

TEST(StrArray, EditingAndSearch)
{
    CStrArray a(CStr(u"Alpha"));
    EXPECT_EQ(a.Add(CStr(u"beta")), 1);
    // A null text is stored as an empty string, which the search for an empty text later finds at
    // index 2.
    EXPECT_EQ(a.AddText(nullptr), 2);
    EXPECT_EQ(a.Find(u"beta"), 1);
    EXPECT_EQ(a.Find(u"Beta"), -1);
    EXPECT_EQ(a.FindNoCase(u"BETA"), 1);
    EXPECT_EQ(a.Find(u"gamma"), -1);
    EXPECT_EQ(a.Find(u""), 2);
    EXPECT_TRUE(a.ContainsNoCase(u"alpha"));
    EXPECT_FALSE(a.Contains(u"alpha"));

    a.InsertFirst(CStr(u"zero"));
    // Four strings are present, so writing index 5 extends the array to six and leaves index 4
    // empty. RemoveAt(1) then takes out Alpha, and index 9 is ignored.
    a.SetAtGrow(5, u"five");
    a.RemoveAt(1);
    a.RemoveAt(9);
    std::vector<CStr> texts(a.begin(), a.end());
    EXPECT_EQ(texts, (std::vector<CStr>{CStr(u"zero"), CStr(u"beta"), CStr(u""), CStr(u""), CStr(u"five")}));

    // Strings of the array itself survive the storage moving under them.
    CStrArray b;
    b.SetSize(1);
    b.SetAt(0, CStr(u"x"));
    b.Add(b[0]);
    b.InsertFirst(b[1]);
    // Append returns the index of the first string added, here the old count of 3. Appending the
    // array to itself must stop at that old count, which gives six.
    EXPECT_EQ(b.Append(b), 3);
    b.Copy(b);
    EXPECT_EQ(b.GetCount(), 6);
    for (const CStr& s : b) EXPECT_EQ(s, u"x");

    CStrArray c;
    c.Copy(a);
    EXPECT_EQ(c.GetCount(), 5);
    EXPECT_EQ(c[4], u"five");
    EXPECT_EQ(c[4].GetString(), a[4].GetString());  // same manager: shared
}

// ---- CIndexedList ------------------------------------------------------------------

TEST(IndexedList, PositionsFollowSortsAndRemovals)
{
    CIndexedList<int32_t> list;
    for (int32_t v : {30, 10, 20, 40}) list.AddTail(v);
    EXPECT_EQ(list.GetAt(2)->value, 20);
    EXPECT_EQ(list.GetAt(4), nullptr);
    EXPECT_EQ(list.GetAt(-1), nullptr);

    list.Sort([](const int32_t* a, const int32_t* b, void*) { return *a - *b; }, nullptr);
    std::vector<int32_t> sorted;
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        sorted.push_back(list.GetAt(i)->value);
        EXPECT_EQ(list.GetAt(i)->index, i);
    }
    EXPECT_EQ(sorted, (std::vector<int32_t>{10, 20, 30, 40}));
    // Sorting rearranges the position table and the stored indexes, not the linked list beneath.
    EXPECT_EQ(list.GetList().GetHead()->Data()->value, 30);  // the list keeps insertion order

    auto* twenty = list.GetAt(1);
    list.RemoveNode(twenty);
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetList().GetCount(), 3);
    // Removing position 1 closes the gap: 40 moves from position 3 to 2, and its own index has to
    // follow for IndexOf to be right.
    auto* forty = list.GetAt(2);
    EXPECT_EQ(forty->value, 40);
    EXPECT_EQ(list.IndexOf(forty), 2);

    CIndexedList<int32_t> other;
    auto* foreign = other.AddTail(5);
    // As the first record of the other list it sits at position 0, which is occupied here too.
    // Removing by index alone would take out the wrong record.
    list.RemoveNode(foreign);  // not a record of this list
    EXPECT_EQ(list.GetCount(), 3);
    list.RemoveAll();
    EXPECT_EQ(list.GetAt(0), nullptr);
}
