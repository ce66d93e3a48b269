// CSpecLaneIndex: a lane's overlapping items flattened into non-overlapping intervals in
// time order, each naming the item on top there, so that "which item plays at this
// time" is a binary search. A later-starting item covers an earlier one while it lasts;
// the earlier one shows again after it ends.
#pragma once

#include <cstdint>

#include "foundation/GrowArray.h"

namespace velmor {

class CSpecTrack;

struct CSpecLaneSpan {
    CSpecTrack* item;
    double start;
    double end;
};

class CSpecLaneIndex {
public:
    // A cache the lane rebuilds from its items, so its storage is the process heap and
    // never part of a document image.
    CSpecLaneIndex();
    CSpecLaneIndex(const CSpecLaneIndex&) = delete;
    CSpecLaneIndex& operator=(const CSpecLaneIndex&) = delete;

    // Building: Clear, then Add every item in start order (start, then shorter first),
    // then Finish. The storage is kept between builds.
    void Clear();
    void Add(CSpecTrack* item, double start, double end);
    void Finish();

    int32_t GetCount() const { return m_spans.GetCount(); }
    const CSpecLaneSpan& GetAt(int32_t index) const { return m_spans[index]; }

    // The number of the interval that holds the time (a time at an interval's end
    // belongs to the next), or -1; previous and next receive the numbers of the
    // neighbouring intervals, or -1 where there is none.
    int32_t Find(double time, int32_t* previous, int32_t* next) const;
    // The item of the interval that holds the time, and the items of its neighbours;
    // null where there is none.
    CSpecTrack* FindAt(double time, CSpecTrack** previous, CSpecTrack** next) const;

private:
    // An interval cut short by a later item, waiting to show again after it.
    struct Covered {
        int32_t span;
        double itemEnd;
    };

    // Shows the covered items again, innermost first, up to time.
    void Unwind(double time);

    CGrowArray<CSpecLaneSpan> m_spans;
    CGrowArray<Covered> m_covered;
};

}  // namespace velmor
