/*
 * Keeps lists of rectangles in which no two entries touch. An added rect goes into the first entry
 * it reaches, and the merge pass then repeats, because a grown entry can reach others that it
 * missed before.
 */
#include "toolkit/GrobRectList.h"

#include <algorithm>

namespace velmor {

namespace {

void Unite(CRectV& into, const CRectV& other)
{
    into.Set(std::min(into.left, other.left), std::min(into.top, other.top), std::max(into.right, other.right),
             std::max(into.bottom, other.bottom));
}

// Unites the first touching pair found; false when no pair touches.
bool MergeOnePair(CGrobRectList& list)
{
    for (auto* a = list.GetHead(); a; a = a->next) {
        for (auto* b = a->next; b; b = b->next) {
            if (!RectList_Touch(*a->Data(), *b->Data())) continue;
            Unite(*a->Data(), *b->Data());
            list.RemoveNode(b);
            return true;
        }
    }
    return false;
}

}  // namespace

bool RectList_Touch(const CRectV& a, const CRectV& b)
{
    // The difference of two 32-bit edges can overflow, hence the wider type. A negative result is
    // the gap: 0..10 and 11..20 give -1 and touch, 0..10 and 12..20 give -2 and do not.
    int64_t across = int64_t(std::min(a.right, b.right)) - std::max(a.left, b.left);
    int64_t down = int64_t(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top);
    return across >= -1 && down >= -1;
}

void RectList_Add(CGrobRectList& list, const CRectV& rect)
{
    if (rect.IsEmpty()) return;
    for (auto* node = list.GetHead(); node; node = node->next) {
        if (!RectList_Touch(*node->Data(), rect)) continue;
        Unite(*node->Data(), rect);
        while (MergeOnePair(list)) {
        }
        return;
    }
    list.AddTail(rect);
}

void RectList_Clear(CGrobRectList& list)
{
    while (auto* node = list.GetHead()) list.RemoveNode(node);
}

}  // namespace velmor
