/*
 * Checks reference counting, unique ids and GUIDs, partly under several threads. Tracked reports
 * its deletions to a counter outside the object, so a test can still read the result when the
 * object is gone. The threaded tests join their workers before they look at what was collected.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "TestStrings.h"
#include "foundation/Guid.h"
#include "foundation/RefObject.h"
#include "foundation/UniqueId.h"

using namespace velmor;

namespace {

// Counts its deletions; recycles itself instead when asked to.
class Tracked : public CRefObject {
public:
    // The counter is held by reference and must outlive the object.
    Tracked(int& deleted, bool recycle = false) : m_deleted(deleted), m_recycle(recycle) {}
    ~Tracked() override { ++m_deleted; }
    int finals = 0;

protected:
    // Runs when the count reaches zero. A result of 1 lets Release delete the object; 0 keeps it
    // alive for its owner.
    int OnFinalRelease() override
    {
        ++finals;
        return m_recycle ? 0 : 1;
    }

private:
    int& m_deleted;
    bool m_recycle;
};

}  // namespace

TEST(RefObject, LastReleaseDeletes)
{
    int deleted = 0;
    auto* p = new Tracked(deleted);
    // A new object already carries its creator's reference, so one Release without any AddRef
    // would end it.
    EXPECT_EQ(p->GetRefCount(), 1);
    EXPECT_EQ(p->AddRef(), 2);
    EXPECT_EQ(p->Release(), 1);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(p->Release(), 0);
    EXPECT_EQ(deleted, 1);
}

TEST(RefObject, RecyclingFinalReleaseKeepsTheObjectAtZero)
{
    int deleted = 0;
    Tracked* p = new Tracked(deleted, true);
    // This form leaves the variable as it is, which the test needs because it goes on using p.
    EXPECT_EQ(RefPtr_ReleaseKeep(p), 0);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(p->finals, 1);
    EXPECT_EQ(p->GetRefCount(), 0);
    // The pool hands it out again with a fresh reference; the next final release
    // recycles it once more.
    EXPECT_EQ(p->AddRef(), 1);
    EXPECT_EQ(p->Release(), 0);
    EXPECT_EQ(p->finals, 2);
    // Release would only recycle the object again, so it is deleted directly.
    delete p;
    EXPECT_EQ(deleted, 1);
}

TEST(RefObject, CopyStartsWithItsOwnSingleReference)
{
    struct Plain : CRefObject {};
    Plain a;
    a.AddRef();
    // The count belongs to the object, not its value: a copied count of 2 would leave b waiting
    // for a release nobody owes. Assignment likewise leaves both counts alone.
    Plain b(a);
    EXPECT_EQ(b.GetRefCount(), 1);
    b = a;
    EXPECT_EQ(b.GetRefCount(), 1);
    EXPECT_EQ(a.GetRefCount(), 2);
}

TEST(RefObject, RefPtrReleaseNullsTheVariable)
{
    int deleted = 0;
    Tracked* p = nullptr;
    RefPtr_Release(p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(RefPtr_ReleaseKeep(nullptr), 0);

    p = new Tracked(deleted);
    p->AddRef();
    Tracked* other = p;
    // Only the variable passed in is nulled; other still holds the second reference and keeps the
    // object alive.
    RefPtr_Release(p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(deleted, 0);
    RefPtr_Release(other);
    EXPECT_EQ(deleted, 1);
}

TEST(RefObject, ConcurrentReleasesFinaliseExactlyOnce)
{
    constexpr int kThreads = 8, kObjects = 2000;
    // The vector has its full size from the start, since growing it would break the references
    // that the objects keep into it.
    std::vector<int> deleted(kObjects, 0);
    std::vector<Tracked*> objects;
    for (int i = 0; i < kObjects; ++i) {
        objects.push_back(new Tracked(deleted[i]));
        // Creation gives the first reference and this loop adds seven, one for each of the eight
        // threads.
        for (int t = 1; t < kThreads; ++t) objects.back()->AddRef();  // one reference per thread
    }
    std::atomic<int> zeros{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (Tracked* p : objects) {
                p->AddRef();
                if (p->Release() == 0) ++zeros;  // never the last: the thread still holds its own
                if (p->Release() == 0) ++zeros;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(zeros.load(), kObjects);
    // Counts the entries that are exactly 1, so an object deleted twice fails as surely as one
    // never deleted.
    EXPECT_EQ(std::count(deleted.begin(), deleted.end(), 1), kObjects);
}

TEST(UniqueId, SuccessiveIdsDifferOnlyInTheSequence)
{
    CUniqueId a, b;
    a.Generate();
    b.Generate();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a.m_words[i], b.m_words[i]);
    // The fifth word is the sequence number. The step of exactly one holds because nothing else
    // generates ids between the two calls.
    EXPECT_EQ(b.m_words[4], a.m_words[4] + 1);
    EXPECT_GE(a.m_words[4], 1u);
    EXPECT_FALSE(a.Equals(b));
    CUniqueId c = a;
    EXPECT_TRUE(c.Equals(a));
    c.m_words[0] ^= 1;
    EXPECT_FALSE(c.Equals(a));
    // The process GUID is random: four words that are not all zero, version 4.
    EXPECT_EQ(a.m_words[1] & 0xF000, 0x4000u);
    EXPECT_EQ(a.m_words[2] >> 30, 2u);
}

TEST(UniqueId, TextIsLowerCaseHexWithoutLeadingZeros)
{
    CUniqueId id;
    // The words not set here must start at zero, and a zero word is still written as a single 0.
    id.m_words[0] = 0x1A;
    id.m_words[4] = 5;
    EXPECT_EQ(id.ToString(), CStr(u"1a_0_0_0_5"));
    id.m_words[1] = 0xFFFFFFFF;
    id.m_words[2] = 0x00ABCDEF;
    EXPECT_EQ(id.ToString(), CStr(u"1a_ffffffff_abcdef_0_5"));
}

TEST(UniqueId, ConcurrentGenerationGivesDistinctSequenceNumbers)
{
    constexpr int kThreads = 8, kEach = 500;
    std::vector<std::vector<uint32_t>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&seen, t] {
            for (int i = 0; i < kEach; ++i) {
                CUniqueId id;
                id.Generate();
                // Each thread fills only its own vector, so no lock is needed.
                seen[t].push_back(id.m_words[4]);
            }
        });
    }
    for (auto& t : threads) t.join();
    std::vector<uint32_t> all;
    for (auto& s : seen) all.insert(all.end(), s.begin(), s.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    // Without duplicates, 4000 numbers that span 3999 can have no gap either.
    EXPECT_EQ(all.back() - all.front(), uint32_t(kThreads * kEach - 1));
}

TEST(Guid, EqualityAndRandomness)
{
    Guid a = Guid_Create(), b = Guid_Create();
    EXPECT_FALSE(a == b);
    Guid c = a;
    EXPECT_TRUE(Guid_IsEqual(a, c));
    // Changes one bit in the last byte, so a comparison that stops early would miss it.
    c.data4[7] ^= 0x80;
    EXPECT_FALSE(Guid_IsEqual(a, c));
    // The top four bits hold version 4, and the top two bits of data4 are binary 10, the standard
    // variant.
    EXPECT_EQ(a.data3 >> 12, 4);
    EXPECT_EQ(a.data4[0] >> 6, 2);
}
