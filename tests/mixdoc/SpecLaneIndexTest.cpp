#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "mixdoc/SpecLaneIndex.h"

using namespace velmor;

namespace {

// Items stand in as addresses: the index never looks behind them.
struct Interval {
    double start;
    double end;
};

CSpecTrack* Tag(size_t i) { return reinterpret_cast<CSpecTrack*>(uintptr_t(0x1000 + 16 * i)); }

struct Built {
    std::vector<Interval> items;  // in start order, shorter first for equal starts
    CSpecLaneIndex index;

    explicit Built(std::vector<Interval> in) : items(std::move(in))
    {
        std::stable_sort(items.begin(), items.end(), [](const Interval& a, const Interval& b) {
            return a.start != b.start ? a.start < b.start : (a.end - a.start) < (b.end - b.start);
        });
        index.Clear();
        for (size_t i = 0; i < items.size(); ++i) index.Add(Tag(i), items[i].start, items[i].end);
        index.Finish();
    }

    // What plays at t: the latest item in start order that runs there.
    CSpecTrack* Scan(double t) const
    {
        CSpecTrack* top = nullptr;
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].start <= t && t < items[i].end) top = Tag(i);
        return top;
    }

    std::vector<std::tuple<CSpecTrack*, double, double>> Spans() const
    {
        std::vector<std::tuple<CSpecTrack*, double, double>> out;
        for (int32_t i = 0; i < index.GetCount(); ++i)
            out.emplace_back(index.GetAt(i).item, index.GetAt(i).start, index.GetAt(i).end);
        return out;
    }
};

}  // namespace

TEST(SpecLaneIndex, CoveredItemsShowAgainAfterTheItemsOnTop)
{
    using Spans = std::vector<std::tuple<CSpecTrack*, double, double>>;
    // An item inside a longer one: the longer one, the short one, the longer one again.
    Built inside({{0, 10}, {2, 5}});
    EXPECT_EQ(inside.Spans(), (Spans{{Tag(0), 0, 2}, {Tag(1), 2, 5}, {Tag(0), 5, 10}}));

    // Nested three deep, with a gap-free chain behind: each reappears innermost first.
    Built nested({{0, 20}, {2, 10}, {3, 5}, {7, 8}});
    EXPECT_EQ(nested.Spans(), (Spans{{Tag(0), 0, 2},
                                     {Tag(1), 2, 3},
                                     {Tag(2), 3, 5},
                                     {Tag(1), 5, 7},
                                     {Tag(3), 7, 8},
                                     {Tag(1), 8, 10},
                                     {Tag(0), 10, 20}}));

    // Equal starts: the shorter sorts first, so the longer covers it while both run.
    Built equal({{4, 12}, {4, 6}});
    EXPECT_EQ(equal.index.FindAt(5.0, nullptr, nullptr), Tag(1));

    // A covered item that ends under the item on top does not come back.
    Built hidden({{0, 10}, {2, 12}});
    EXPECT_EQ(hidden.Spans(), (Spans{{Tag(0), 0, 2}, {Tag(1), 2, 12}}));
}

TEST(SpecLaneIndex, LookupAtBoundariesGapsAndEnds)
{
    Built b({{1, 3}, {3, 4}, {6, 8}});
    CSpecTrack *previous = nullptr, *next = nullptr;

    // A time at an interval's end (within 1e-4) belongs to the next one.
    EXPECT_EQ(b.index.FindAt(3.0, &previous, &next), Tag(1));
    EXPECT_EQ(previous, Tag(0));
    EXPECT_EQ(next, Tag(2));
    EXPECT_EQ(b.index.FindAt(3.0 - 5e-5, nullptr, nullptr), Tag(1));
    EXPECT_EQ(b.index.FindAt(3.0 - 2e-4, nullptr, nullptr), Tag(0));
    // A start is found within the tolerance before it.
    EXPECT_EQ(b.index.FindAt(1.0 - 5e-5, nullptr, nullptr), Tag(0));

    // In a gap: nothing, with both neighbours.
    EXPECT_EQ(b.index.FindAt(5.0, &previous, &next), nullptr);
    EXPECT_EQ(previous, Tag(1));
    EXPECT_EQ(next, Tag(2));
    // Before the first and after the last: one neighbour only.
    EXPECT_EQ(b.index.FindAt(0.5, &previous, &next), nullptr);
    EXPECT_EQ(previous, nullptr);
    EXPECT_EQ(next, Tag(0));
    EXPECT_EQ(b.index.FindAt(9.0, &previous, &next), nullptr);
    EXPECT_EQ(previous, Tag(2));
    EXPECT_EQ(next, nullptr);

    Built empty({});
    EXPECT_EQ(empty.index.GetCount(), 0);
    EXPECT_EQ(empty.index.FindAt(1.0, &previous, &next), nullptr);
    EXPECT_EQ(previous, nullptr);
    EXPECT_EQ(next, nullptr);
}

TEST(SpecLaneIndex, RandomLanesMatchALinearScan)
{
    std::mt19937 random(20261216);
    for (int lane = 0; lane < 6; ++lane) {
        // Lanes from sparse to heavily stacked; times on a 0.01 s grid.
        const int count = 100 + 60 * lane;
        const int spread = 60000 / (lane + 1);
        std::vector<Interval> items;
        std::uniform_int_distribution<int> at(0, spread), length(5, 3000 / (lane + 1) + 5);
        for (int i = 0; i < count; ++i) {
            double start = at(random) / 100.0;
            items.push_back({start, start + length(random) / 100.0});
        }
        Built b(items);

        // Intervals are in time order and never overlap.
        for (int32_t i = 1; i < b.index.GetCount(); ++i)
            ASSERT_LE(b.index.GetAt(i - 1).end, b.index.GetAt(i).start + 1e-9) << "lane " << lane << " span " << i;

        std::uniform_int_distribution<int> query(0, spread + 4000);
        for (int q = 0; q < 3000; ++q) {
            // Half-way between grid points, clear of every tolerance zone.
            const double t = query(random) / 100.0 + 0.005;
            ASSERT_EQ(b.index.FindAt(t, nullptr, nullptr), b.Scan(t)) << "lane " << lane << " t " << t;
        }
    }
}
