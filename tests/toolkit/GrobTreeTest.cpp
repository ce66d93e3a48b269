/*
 * Builds small trees of graphic objects and checks how they are placed, hit, invalidated, focused,
 * ticked and registered for prompts. The root's host holds what a tree shares, such as the dirty
 * objects, overlays and mouse hooks, while each object keeps its own dirty rects. Placing objects
 * and changing them can leave dirty rects behind, so a test first clears the tree, then makes one
 * change and compares the rects that result. Notifications are checked through a log that the
 * objects of a test share, in the order they arrive. The table tests mostly build a new tree for
 * each case; the setter and prompt tables instead run their steps in order on the same objects.
 * The last test also uses a global map and a global sink, which it has to reset.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "RectCompare.h"
#include "toolkit/Grob.h"
#include "toolkit/GrobHost.h"
#include "toolkit/GrobPromptSink.h"

using namespace velmor;

namespace {

// Records the notifications an object receives, in one log shared by a test's tree.
class LogGrob : public CGrob {
public:
    // The log is reached through a bare pointer, so it must outlive the object. The tests declare
    // it ahead of the tree for that reason.
    LogGrob(CGrob* parent, std::vector<std::string>* log, const char* name, bool focusable = true)
        : CGrob(parent, focusable), m_log(log), m_name(name)
    {
    }
    void OnSetFocus() override { Note("setfocus"); }
    void OnKillFocus() override { Note("killfocus"); }
    void OnFocusWithin(bool within) override { Note(within ? "within+" : "within-"); }
    void OnTick(const CGrobTickInfo&) override { Note("tick"); }

private:
    void Note(const char* what) { m_log->push_back(m_name + ":" + what); }
    std::vector<std::string>* m_log;
    std::string m_name;
};

// The rects are copied in list order, so a comparison with an expected vector also checks which
// entry came first after merging.
std::vector<CRectV> DirtyOf(const CGrob& grob)
{
    std::vector<CRectV> rects;
    for (auto* node = grob.GetDirtyRects().GetHead(); node; node = node->next) rects.push_back(*node->Data());
    return rects;
}

// Counts entries instead of looking for one, so an object listed twice gives 2 and fails a check
// for 1.
int DirtyEntries(const CGrob& grob)
{
    const auto& objects = grob.GetHost()->dirtyObjects;
    int n = 0;
    for (const CGrob* obj : objects) n += obj == &grob ? 1 : 0;
    return n;
}

// Expects the root, because it walks down from the object it is given. The host's list and the
// objects' own rects must be emptied together: an object is listed once while it has dirty rects,
// so the two have to agree. The walk keeps its own stack, and its order does not matter.
void ClearDirty(CGrob& root)
{
    root.GetHost()->dirtyObjects.ResetCount();
    std::vector<CGrob*> stack{&root};
    while (!stack.empty()) {
        CGrob* obj = stack.back();
        stack.pop_back();
        // The accessor gives out a const list; the cast is valid because the objects in these
        // tests are not const themselves.
        const_cast<CGrobRectList&>(obj->GetDirtyRects()).RemoveAll();
        for (auto* node = obj->GetChildren().GetHead(); node; node = node->next) stack.push_back(*node->Data());
    }
}

}  // namespace

// Each edge moves by its own percentage of the parent's growth since the design size, and the
// parent's top-left is then added. From 200 to 300 the growth is 100, so a right edge of 50 at 100
// % becomes 50 + 100 + 5 = 155. At 50 % on all sides the left edge is 10 + 50 + 5 = 65 and the
// top, with a growth of 50, is 10 + 25 + 7 = 42.
TEST(GrobTree, AnchoringFollowsTheEdgeTable)
{
    struct Case {
        const char* what;
        CPointV parentSize;
        int32_t left, top, right, bottom;
        // A zero in either dimension sets no limit there. With {60, 0} the width, which would be
        // 140, is cut to 60, and the right edge becomes 15 + 60 = 75.
        CPointV maxSize;
        CRectV expected;  // the parent's top-left is (5, 7)
    };
    // Design: parent 200 x 100, child (10, 10, 50, 30).
    const Case cases[] = {
        {"no edge moves", {300, 150}, 0, 0, 0, 0, {0, 0}, {15, 17, 55, 37}},
        {"right 100 % stretches", {300, 150}, 0, 0, 100, 0, {0, 0}, {15, 17, 155, 37}},
        {"left and right 100 % follow the right edge", {300, 150}, 100, 0, 100, 0, {0, 0}, {115, 17, 155, 37}},
        {"bottom 100 % stretches down", {300, 150}, 0, 0, 0, 100, {0, 0}, {15, 17, 55, 87}},
        {"top and bottom 100 % follow the bottom", {300, 150}, 0, 100, 0, 100, {0, 0}, {15, 67, 55, 87}},
        {"half the growth to both sides", {300, 150}, 50, 50, 50, 50, {0, 0}, {65, 42, 105, 62}},
        {"maximum width holds from the left edge", {300, 150}, 0, 0, 100, 0, {60, 0}, {15, 17, 75, 37}},
        {"maximum height holds from the top", {300, 150}, 0, 0, 0, 100, {0, 30}, {15, 17, 55, 47}},
        {"a limit not reached changes nothing", {300, 150}, 0, 0, 100, 0, {500, 0}, {15, 17, 155, 37}},
        // Growth -25 at 50 %: -12.5 truncates toward zero to -12.
        {"shrinking truncates toward zero", {175, 100}, 50, 0, 50, 0, {0, 0}, {3, 17, 43, 37}},
        {"percentages above 100 count as 100", {300, 150}, 0, 0, 250, 0, {0, 0}, {15, 17, 155, 37}},
        {"negative percentages count as 0", {300, 150}, -20, 0, 100, 0, {0, 0}, {15, 17, 155, 37}},
        {"design size reproduces the design rect", {200, 100}, 100, 100, 100, 100, {0, 0}, {15, 17, 55, 37}},
    };
    for (const Case& c : cases) {
        CGrob root(nullptr, false);
        CGrob child(&root, false);
        ASSERT_TRUE(root.AnchorChild(&child, CRectV(10, 10, 50, 30), CPointV(200, 100), c.maxSize, c.left, c.top,
                                     c.right, c.bottom, 0));
        // The child has no rect of its own set; placing the parent is what lays out its anchored
        // children.
        root.SetPlacement(CRectV::FromXYWH(5, 7, c.parentSize.x, c.parentSize.y));
        EXPECT_EQ(child.GetRect(), c.expected) << c.what;
    }
}

// The root grows from 100 to 300, and the pane follows with both its right and bottom edges. The
// pane's growth of 200 then moves the button from 80 to 280 and from 95 to 295. The loose child is
// not anchored, so the same pass leaves it alone.
TEST(GrobTree, PlacementReachesAnchoredGrandchildrenOnly)
{
    CGrob root(nullptr, false);
    CGrob pane(&root, false);
    CGrob button(&pane, false);
    CGrob loose(&pane, false);
    loose.SetPlacement(CRectV(1, 1, 2, 2));
    root.AnchorChild(&pane, CRectV(0, 0, 100, 50), CPointV(100, 50), CPointV(), 0, 0, 100, 100, 0);
    pane.AnchorChild(&button, CRectV(80, 10, 95, 20), CPointV(100, 50), CPointV(), 100, 0, 100, 0, 0);

    root.SetPlacement(CRectV(0, 0, 300, 80));
    EXPECT_EQ(pane.GetRect(), CRectV(0, 0, 300, 80));
    EXPECT_EQ(button.GetRect(), CRectV(280, 10, 295, 20));
    EXPECT_EQ(loose.GetRect(), CRectV(1, 1, 2, 2));

    // The button is the root's grandchild. Anchoring works for direct children alone and reports
    // anything else with false.
    EXPECT_FALSE(root.AnchorChild(&button, CRectV(), CPointV(), CPointV(), 0, 0, 0, 0, 0)) << "not its child";
    pane.UnanchorChild(&button);
    // Were the button still anchored, returning to the design size would bring it back to (80, 10,
    // 95, 20).
    root.SetPlacement(CRectV(0, 0, 100, 50));
    EXPECT_EQ(button.GetRect(), CRectV(280, 10, 295, 20)) << "unanchored children keep their place";
}

// When two children overlap, the one with the lower priority number loses its place. At equal
// priority it is the one whose design rect reaches further right. A child that sticks out of the
// parent goes without any overlap: a right edge of 120 does not fit a width of 100.
TEST(GrobTree, OverlapsUnplaceByPriorityThenDesignEdge)
{
    struct Case {
        const char* what;
        CRectV designA, designB;
        int32_t priorityA, priorityB;
        bool placedA, placedB;
    };
    // Both are placed at their design rects in a parent (0, 0, 100, 40).
    const Case cases[] = {
        {"apart", {0, 0, 40, 20}, {50, 0, 90, 20}, 0, 0, true, true},
        {"equal priority: the one further right goes", {0, 0, 60, 20}, {50, 0, 90, 20}, 0, 0, true, false},
        {"equal priority, order reversed", {50, 0, 90, 20}, {0, 0, 60, 20}, 0, 0, false, true},
        {"higher priority stays though further right", {0, 0, 60, 20}, {50, 0, 90, 20}, 0, 5, false, true},
        {"higher priority on the left side", {0, 0, 60, 20}, {50, 0, 90, 20}, 5, 0, true, false},
        {"stacked, further right goes", {0, 0, 40, 20}, {0, 15, 50, 35}, 0, 0, true, false},
        // Equal right edges: the one later in the child list (added first) counts as further right.
        {"stacked, equal right edges", {0, 0, 40, 20}, {0, 15, 40, 35}, 0, 0, false, true},
        {"stacked, higher priority stays", {0, 0, 40, 20}, {0, 15, 40, 35}, 3, 0, true, false},
        {"touching edges do not overlap", {0, 0, 50, 20}, {50, 0, 90, 20}, 0, 0, true, true},
        {"sticking out of the parent", {0, 0, 40, 20}, {50, 0, 120, 20}, 9, 0, true, false},
    };
    for (const Case& c : cases) {
        CGrob root(nullptr, false);
        // The order of these two declarations matters for equal right edges. New children go to
        // the front of the list, so the one added first stands later in it and is the one to go.
        CGrob a(&root, false);
        CGrob b(&root, false);
        root.AnchorChild(&a, c.designA, CPointV(100, 40), CPointV(), 0, 0, 0, 0, c.priorityA);
        root.AnchorChild(&b, c.designB, CPointV(100, 40), CPointV(), 0, 0, 0, 0, c.priorityB);
        // The parent gets exactly its design size, so there is no growth and the children lie at
        // their design rects when overlaps are resolved.
        root.SetPlacement(CRectV(0, 0, 100, 40));
        // Resolving is a step of its own after placement; the placed flags are read once it has
        // run.
        root.ResolveChildOverlaps();
        EXPECT_EQ(a.IsPlaced(), c.placedA) << c.what;
        EXPECT_EQ(b.IsPlaced(), c.placedB) << c.what;
    }
}

// Losing the place acts like being hidden: the object is not shown, takes no dirty rects and lets
// a hit fall through to its parent. It lasts until the overlaps are resolved again with a rect
// that fits.
TEST(GrobTree, AnUnplacedObjectIsNeitherInvalidatedNorHit)
{
    CGrob root(nullptr, false);
    CGrob wide(&root, false);
    root.SetPlacement(CRectV(0, 0, 100, 50));
    wide.SetPlacement(CRectV(10, 10, 150, 20));  // wider than its parent
    root.ResolveChildOverlaps();
    ASSERT_FALSE(wide.IsPlaced());
    EXPECT_FALSE(wide.IsShown());

    ClearDirty(root);
    wide.InvalidateAll();
    EXPECT_TRUE(wide.GetDirtyRects().IsEmpty());
    EXPECT_EQ(root.HitTest(CPointV(20, 15)), &root);

    // Now the right edge of 90 fits the width of 100, so the second call to ResolveChildOverlaps
    // gives the object its place back.
    wide.SetPlacement(CRectV(10, 10, 90, 20));
    root.ResolveChildOverlaps();
    EXPECT_EQ(root.HitTest(CPointV(20, 15)), &wide);
}

// The list is painted from the front and searched for hits from the back, so the object painted
// last, and thus on top, is asked first. Hidden and disabled children are passed over, and so is
// one that refuses the point.
TEST(GrobTree, HitTestTakesTheLastChildThatAcceptsThePoint)
{
    struct Refusing : CGrob {
        using CGrob::CGrob;
        // Accepts the right half alone, so one object can show both an accepted point (60) and a
        // refused one (10).
        bool AcceptsHit(const CPointV& p) override { return p.x >= 50; }
    };
    CGrob root(nullptr, false);
    CGrob top(&root, false);
    Refusing below(&root, false);  // added later: at the front of the list, painted first, hit last
    root.SetPlacement(CRectV(0, 0, 100, 100));
    top.SetPlacement(CRectV(0, 0, 100, 100));
    below.SetPlacement(CRectV(0, 0, 100, 100));

    EXPECT_EQ(root.HitTest(CPointV(60, 5)), &top);
    top.SetVisible(false);
    EXPECT_EQ(root.HitTest(CPointV(60, 5)), &below);
    EXPECT_EQ(root.HitTest(CPointV(10, 5)), &root) << "a refused point goes to the parent";
    below.Enable(false);
    EXPECT_EQ(root.HitTest(CPointV(60, 5)), &root);
    // The right edge is exclusive: x = 100 is already outside a root that spans 0 to 100, so not
    // even the root is hit.
    EXPECT_EQ(root.HitTest(CPointV(100, 5)), nullptr);
}

// The rect is cut by the object and then by its ancestors before it is stored. The child (50, 40,
// 150, 90) in the pane (10, 10, 110, 60) leaves (50, 40, 110, 60).
TEST(GrobTree, InvalidationIsClippedAndIgnoredWhereNothingShows)
{
    CGrob root(nullptr, false);
    CGrob pane(&root, false);
    CGrob child(&pane, false);
    root.SetPlacement(CRectV(0, 0, 200, 100));
    pane.SetPlacement(CRectV(10, 10, 110, 60));
    child.SetPlacement(CRectV(50, 40, 150, 90));  // sticks out of the pane, not resolved
    ClearDirty(root);

    child.Invalidate(CRectV());
    EXPECT_TRUE(child.GetDirtyRects().IsEmpty()) << "empty rect";

    child.InvalidateAll();
    EXPECT_EQ(DirtyOf(child), std::vector<CRectV>{CRectV(50, 40, 110, 60)}) << "clipped by every ancestor";
    EXPECT_EQ(DirtyEntries(child), 1);
    // After clipping, (50, 40, 60, 50) is left, which lies within the area already stored; the
    // host must not list the child a second time.
    child.Invalidate(CRectV(0, 0, 60, 50));
    EXPECT_EQ(DirtyEntries(child), 1) << "an object is listed once while it has dirty rects";

    ClearDirty(root);
    pane.SetVisible(false);
    // Clears whatever the change of visibility dirtied itself, so the next check sees the effect
    // of the child's call alone.
    ClearDirty(root);
    child.InvalidateAll();
    EXPECT_TRUE(child.GetDirtyRects().IsEmpty()) << "hidden ancestor";
    pane.SetVisible(true);
    child.SetVisible(false);
    ClearDirty(root);
    child.InvalidateAll();
    EXPECT_TRUE(child.GetDirtyRects().IsEmpty()) << "hidden object";
    // An invalidation that is ignored must not leave the object in the host's list either.
    EXPECT_TRUE(root.GetHost()->dirtyObjects.IsEmpty());
}

// A transparent object stores nothing itself; its clipped rect goes to the parent, whose
// background has to be painted first. With a paint target set, the rect goes to the target instead
// of the parent.
TEST(GrobTree, TransparentObjectsAndPaintTargetsPassTheirInvalidationOn)
{
    CGrob root(nullptr, false);
    CGrob pane(&root, false);
    CGrob label(&pane, false);
    CGrob target(&root, false);
    root.SetPlacement(CRectV(0, 0, 200, 100));
    pane.SetPlacement(CRectV(0, 0, 100, 100));
    label.SetPlacement(CRectV(10, 10, 50, 30));
    target.SetPlacement(CRectV(100, 0, 200, 100));

    label.SetTransparent(true);
    ClearDirty(root);
    // The part of this rect inside the label (10, 10, 50, 30) is (10, 10, 20, 20), and that is
    // what the pane receives.
    label.Invalidate(CRectV(0, 0, 20, 20));
    EXPECT_TRUE(label.GetDirtyRects().IsEmpty());
    EXPECT_EQ(DirtyOf(pane), std::vector<CRectV>{CRectV(10, 10, 20, 20)}) << "the parent's background shows through";

    ClearDirty(root);
    label.SetPaintTarget(&target);
    label.InvalidateAll();
    EXPECT_TRUE(DirtyOf(pane).empty());
    EXPECT_TRUE(DirtyOf(target).empty()) << "clipped to the target's own rect, nothing is left";
    // The label now reaches into the target, which starts at x = 100, leaving 100 to 130. The pane
    // ends at x = 100, so this result also shows that the pane does not clip what goes to the
    // target.
    label.SetPlacement(CRectV(90, 10, 130, 30));
    ClearDirty(root);
    label.InvalidateAll();
    EXPECT_EQ(DirtyOf(target), std::vector<CRectV>{CRectV(100, 10, 130, 30)});
}

// An overlay lies over its siblings, so repainting what is below would wipe it out. An
// invalidation therefore also adds the shared part to the overlay: (0, 0, 100, 50) meets the
// marker (90, 0, 110, 100) in (90, 0, 100, 50).
TEST(GrobTree, OverlaysRepaintWhereTheyCoverAnInvalidatedArea)
{
    CGrob root(nullptr, false);
    CGrob content(&root, false);
    CGrob marker(&root, false);
    root.SetPlacement(CRectV(0, 0, 200, 100));
    content.SetPlacement(CRectV(0, 0, 200, 100));
    marker.SetPlacement(CRectV(90, 0, 110, 100));
    marker.SetOverlay(true);
    // Set a second time on purpose, to show that the host does not list the overlay twice.
    marker.SetOverlay(true);
    EXPECT_EQ(root.GetHost()->overlays.GetCount(), 1) << "listed once";
    ClearDirty(root);

    content.Invalidate(CRectV(0, 0, 100, 50));
    EXPECT_EQ(DirtyOf(marker), std::vector<CRectV>{CRectV(90, 0, 100, 50)});
    content.Invalidate(CRectV(0, 60, 50, 100));
    EXPECT_EQ(DirtyOf(marker).size(), 1u) << "no overlap, nothing added";

    marker.SetOverlay(false);
    EXPECT_TRUE(root.GetHost()->overlays.IsEmpty());
}

// A new rect is joined to an entry that overlaps it or lies at most one pixel away, and the result
// is the bounding rect of both, which may cover area that was not invalidated. A grown entry is
// compared again: (0, 0, 19, 10) stretches the first entry to 19, which brings it within one pixel
// of the entry at 20, and both become (0, 0, 30, 10).
TEST(GrobTree, DirtyRectsMergeWhenAtMostOnePixelApart)
{
    struct Case {
        const char* what;
        std::vector<CRectV> added;
        std::vector<CRectV> expected;
    };
    const Case cases[] = {
        {"one pixel apart", {{0, 0, 10, 10}, {11, 0, 20, 10}}, {{0, 0, 20, 10}}},
        {"two pixels apart", {{0, 0, 10, 10}, {12, 0, 20, 10}}, {{0, 0, 10, 10}, {12, 0, 20, 10}}},
        {"one pixel apart vertically", {{0, 0, 10, 10}, {0, 11, 10, 20}}, {{0, 0, 10, 20}}},
        {"diagonal corner gap of one", {{0, 0, 10, 10}, {11, 11, 20, 20}}, {{0, 0, 20, 20}}},
        {"overlapping", {{0, 0, 10, 10}, {5, 5, 15, 15}}, {{0, 0, 15, 15}}},
        {"contained", {{0, 0, 10, 10}, {2, 2, 4, 4}}, {{0, 0, 10, 10}}},
        {"a bridge unites the whole chain into the first entry",
         {{0, 0, 10, 10}, {30, 0, 40, 10}, {60, 0, 70, 10}, {9, 0, 61, 5}},
         {{0, 0, 70, 10}}},
        {"a grown entry takes in a later one", {{0, 0, 10, 10}, {20, 0, 30, 10}, {0, 0, 19, 10}}, {{0, 0, 30, 10}}},
    };
    for (const Case& c : cases) {
        CGrob root(nullptr, false);
        root.SetPlacement(CRectV(0, 0, 100, 100));
        ClearDirty(root);
        // The order of adding matters, because the result of a merge stays at the position of the
        // earliest entry.
        for (const CRectV& r : c.added) root.Invalidate(r);
        EXPECT_EQ(DirtyOf(root), c.expected) << c.what;
    }
}

// Changing the parent moves the depth of the whole subtree and drops what belonged to the old
// parent: the anchoring and the z order.
TEST(GrobTree, SetParentRelinksAndRenumbers)
{
    CGrob root(nullptr, false);
    CGrob a(&root, false);
    CGrob b(&root, false);
    CGrob leaf(&a, false);
    EXPECT_EQ(*root.GetChildren().GetHead()->Data(), &b) << "new children go to the front";
    EXPECT_EQ(leaf.GetDepth(), 2);

    // Anchoring and a z order are set first so that their loss in the move can be seen.
    root.AnchorChild(&a, CRectV(0, 0, 1, 1), CPointV(1, 1), CPointV(), 0, 0, 0, 0, 0);
    a.SetZOrder(4);
    a.SetParent(&b);
    EXPECT_EQ(a.GetDepth(), 2);
    EXPECT_EQ(leaf.GetDepth(), 3);
    EXPECT_FALSE(a.IsAnchored());
    EXPECT_EQ(a.GetZOrder(), 0);
    EXPECT_EQ(root.GetChildren().GetCount(), 1);
    EXPECT_EQ(leaf.GetRoot(), &root);

    // At this point the leaf is below a, and a is below b. The request is refused and b keeps its
    // parent.
    b.SetParent(&leaf);  // would make a cycle
    EXPECT_EQ(b.GetParent(), &root);

    // Without a parent, a becomes a root at depth 0 with a host of its own, and its leaf moves up
    // from depth 3 to 1.
    a.SetParent(nullptr);
    EXPECT_EQ(a.GetParent(), nullptr);
    EXPECT_EQ(a.GetDepth(), 0);
    EXPECT_EQ(leaf.GetDepth(), 1);
    EXPECT_EQ(leaf.GetRoot(), &a) << "a detached object heads a tree of its own";
    EXPECT_NE(a.GetHost(), root.GetHost());
}

// The focus, overlay, hook and dirty entries of a tree live in its host, so a moved subtree must
// be taken out of the old lists. Overlays and hooks are entered in the new host, while the focus
// is given up with the usual notifications.
TEST(GrobTree, MovingASubtreeToAnotherTreeTakesItsReferencesAlong)
{
    std::vector<std::string> log;
    CGrob first(nullptr, false);
    CGrob second(nullptr, false);
    auto pane = std::make_unique<CGrob>(&first, false);
    LogGrob edit(pane.get(), &log, "edit");
    first.SetPlacement(CRectV(0, 0, 100, 100));
    pane->SetPlacement(CRectV(0, 0, 100, 100));
    edit.SetPlacement(CRectV(0, 0, 50, 50));
    second.SetPlacement(CRectV(0, 0, 100, 100));
    edit.SetOverlay(true);
    edit.AddMouseHook();
    edit.SetFocus();
    ClearDirty(first);
    // Gives the first host a dirty entry for the edit object; without it the later check for an
    // empty list would prove little.
    edit.InvalidateAll();
    log.clear();

    pane->SetParent(&second);
    EXPECT_EQ(edit.GetHost(), second.GetHost());
    EXPECT_EQ(first.GetFocus(), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"edit:killfocus", "edit:within-"}));
    EXPECT_TRUE(first.GetHost()->dirtyObjects.IsEmpty());
    EXPECT_TRUE(first.GetHost()->overlays.IsEmpty());
    EXPECT_TRUE(first.GetHost()->mouseHooks.IsEmpty());
    EXPECT_EQ(second.GetHost()->overlays.GetCount(), 1);
    EXPECT_EQ(second.GetHost()->mouseHooks.GetCount(), 1);

    // A root that joins another tree gives up its own host.
    auto third = std::make_unique<CGrob>(nullptr, false);
    CGrob inner(third.get(), false);
    // The third object was a root with a host of its own; after the move, even its child answers
    // with the host of the first tree.
    third->SetParent(&first);
    EXPECT_EQ(inner.GetHost(), first.GetHost());
    EXPECT_EQ(inner.GetRoot(), &first);
}

// The old focus object hears its kill-focus before the new one hears its set-focus. An ancestor
// counts as having the focus within it even if it cannot take it: the pane is not focusable, yet
// IsFocusWithin holds while a is focused.
TEST(GrobTree, FocusMovesWithOneKillAndOneSet)
{
    std::vector<std::string> log;
    CGrob root(nullptr, false);
    LogGrob pane(&root, &log, "pane", false);
    LogGrob a(&pane, &log, "a");
    LogGrob b(&root, &log, "b");

    a.SetFocus();
    EXPECT_TRUE(a.IsFocus());
    EXPECT_TRUE(pane.IsFocusWithin());
    EXPECT_TRUE(root.IsFocusWithin());
    a.SetFocus();
    EXPECT_EQ(log, (std::vector<std::string>{"a:setfocus", "a:within+"})) << "again: nothing";

    log.clear();
    b.SetFocus();
    EXPECT_EQ(log, (std::vector<std::string>{"a:killfocus", "a:within-", "b:setfocus", "b:within+"}));
    EXPECT_FALSE(pane.IsFocusWithin());
    // Both a and b are below the root, so the root keeps the focus within it while the pane loses
    // it.
    EXPECT_TRUE(root.IsFocusWithin());

    log.clear();
    pane.SetFocus();
    EXPECT_TRUE(log.empty()) << "not focusable";

    b.Enable(false);
    EXPECT_EQ(root.GetFocus(), nullptr);
    EXPECT_TRUE(log.empty()) << "disabling forgets the focus without a kill-focus";
}

// The focus goes to the parent silently and without asking whether it can take it. References to
// the dying object, such as the capture and its dirty entry, must be gone from the host
// afterwards.
TEST(GrobTree, DestroyingTheFocusObjectPassesFocusToItsParent)
{
    std::vector<std::string> log;
    CGrob root(nullptr, false);
    LogGrob pane(&root, &log, "pane", false);
    root.SetPlacement(CRectV(0, 0, 100, 100));
    pane.SetPlacement(CRectV(0, 0, 100, 100));
    // A plain object without a log, so an entry in the log could only come from the pane.
    auto edit = std::make_unique<CGrob>(&pane, true);
    edit->SetPlacement(CRectV(10, 10, 20, 20));
    edit->SetFocus();
    edit->SetCapture();
    edit->InvalidateAll();
    log.clear();
    ClearDirty(root);
    // Puts the object back into the dirty list after the clearing, so its destruction has an entry
    // to remove.
    edit->InvalidateAll();

    edit.reset();
    EXPECT_EQ(root.GetFocus(), &pane) << "even though the parent takes no focus itself";
    EXPECT_EQ(root.GetCapture(), nullptr);
    EXPECT_TRUE(log.empty()) << "the parent receives neither set- nor kill-focus";
    EXPECT_EQ(pane.GetChildren().GetCount(), 0);
    EXPECT_EQ(DirtyOf(pane), std::vector<CRectV>{CRectV(0, 0, 100, 100)}) << "the parent's whole rect";
    // Compares addresses alone, so even a leftover entry for the destroyed object would be
    // reported without being followed.
    for (CGrob* obj : root.GetHost()->dirtyObjects) EXPECT_EQ(obj, &pane) << "no dangling dirty entry";
}

// A parent does not own its children: they live on the stack here and outlast it. Each child left
// behind becomes the root of its own subtree, with its descendants still attached.
TEST(GrobTree, ChildrenLeftBehindByTheirParentBecomeTreesOfTheirOwn)
{
    auto root = std::make_unique<CGrob>(nullptr, false);
    CGrob orphan(root.get(), false);
    CGrob leaf(&orphan, false);
    root.reset();
    EXPECT_EQ(orphan.GetParent(), nullptr);
    EXPECT_EQ(leaf.GetRoot(), &orphan);
    // Both need a real rect, since invalidation is clipped by the object and its ancestors and an
    // empty one would leave nothing.
    leaf.SetPlacement(CRectV(0, 0, 5, 5));
    orphan.SetPlacement(CRectV(0, 0, 5, 5));
    // Works only if the orphan has a working host, because the dirty entry is kept there.
    leaf.InvalidateAll();
    EXPECT_EQ(DirtyOf(leaf).size(), 1u);
}

// A parent ticks before its children, and the children follow in list order. New ones go to the
// front, so the first run visits c, b, a. Changing the z order just marks the list; the sorting
// waits for the next tick.
TEST(GrobTree, TickSortsPendingChildrenAndSkipsDisabledSubtrees)
{
    std::vector<std::string> log;
    LogGrob root(nullptr, &log, "root");
    LogGrob a(&root, &log, "a");
    LogGrob b(&root, &log, "b");
    LogGrob c(&root, &log, "c");
    LogGrob cChild(&c, &log, "c1");
    CGrobTickInfo tick;

    root.Tick(tick);
    EXPECT_EQ(log, (std::vector<std::string>{"root:tick", "c:tick", "c1:tick", "b:tick", "a:tick"}));

    a.SetZOrder(-1);
    c.SetZOrder(2);
    b.SetZOrder(0);  // unchanged: marks nothing
    EXPECT_TRUE(root.AreChildrenUnsorted());
    // Ticks are turned off for c alone, and its child c1 falls silent with it.
    c.DisableTicks();
    log.clear();
    root.Tick(tick);
    EXPECT_FALSE(root.AreChildrenUnsorted());
    EXPECT_EQ(log, (std::vector<std::string>{"root:tick", "a:tick", "b:tick"})) << "lowest z first, c skipped";

    // Equal z values keep their order.
    CGrob parent(nullptr, false);
    CGrob x(&parent, false), y(&parent, false), z(&parent, false);
    y.SetZOrder(1);
    // The list starts as z, y, x. With y at 1 and the others at 0, y goes to the end and z stays
    // ahead of x.
    parent.SortChildren();
    std::vector<CGrob*> order;
    for (auto* node = parent.GetChildren().GetHead(); node; node = node->next) order.push_back(*node->Data());
    EXPECT_EQ(order, (std::vector<CGrob*>{&z, &x, &y}));
}

// The dividers count from the same start, so a longer period that is a multiple of a shorter one
// fires together with it. That is why the 10-tick flag can be read inside a handler called every 5
// ticks.
TEST(GrobTickInfo, DividersFireOncePerPeriodFromOnePhase)
{
    CGrobTickInfo tick;
    // The entries must follow the order of the divider indexes, because the position here is the
    // index passed to HasFired.
    const int32_t periods[kTickDividerCount] = {5, 10, 15, 20, 25, 50, 75, 100, 200, 300, 400, 500};
    int fired[kTickDividerCount] = {};
    int onTickCalls = 0, tenAtOnTick = 0;
    bool blinkBefore = tick.GetBlinkPhase();
    int blinkChanges = 0;
    // Starting at 1 makes i the number of advances made so far, so i % period is 0 exactly when
    // that divider is due.
    for (int i = 1; i <= 1500; ++i) {
        tick.Advance(i * 0.01, CPointV(i, 0), CPointV(i, 1));
        for (int d = 0; d < kTickDividerCount; ++d) {
            if (!tick.HasFired(d)) continue;
            ++fired[d];
            EXPECT_EQ(i % periods[d], 0) << "divider " << periods[d] << " at tick " << i;
        }
        if (tick.HasFired(kTickDiv5)) {
            ++onTickCalls;
            // In 1500 ticks the 5-tick divider fires 300 times, and the 10-tick flag is up in 150
            // of them.
            tenAtOnTick += tick.HasFired(kTickDiv10) ? 1 : 0;
        }
        if (tick.GetBlinkPhase() != blinkBefore) ++blinkChanges;
        blinkBefore = tick.GetBlinkPhase();
    }
    // Integer division gives the expected count even where the period does not divide 1500: 400
    // fires at 400, 800 and 1200, which is 3 times.
    for (int d = 0; d < kTickDividerCount; ++d) EXPECT_EQ(fired[d], 1500 / periods[d]) << periods[d];
    EXPECT_EQ(tenAtOnTick * 2, onTickCalls) << "an OnTick handler sees the 10-tick flag every second call";
    EXPECT_EQ(blinkChanges, 1500 / 75);
    EXPECT_EQ(tick.GetClientCursor().y, 1);
    // Times 0.01 apart give an interval of 10.
    EXPECT_EQ(tick.GetInterval(), 10);
    // The count itself is one past the last index, and such an index must answer false.
    EXPECT_FALSE(tick.HasFired(kTickDividerCount));

    EXPECT_FALSE(tick.IsAnyButtonDown());
    // One non-zero value among the three arguments is enough for the query to report a button.
    tick.SetButtons(0, 0x10, 0);
    EXPECT_TRUE(tick.IsAnyButtonDown());
}

// The steps run in order on one object, and a "same" step relies on the value set just before it,
// so they cannot be reordered freely. The colour 7 step relies on its value being the one the
// object starts with.
TEST(GrobTree, SettersInvalidateOnlyOnChange)
{
    CGrob root(nullptr, false);
    root.SetPlacement(CRectV(0, 0, 10, 10));
    struct Step {
        const char* what;
        void (*apply)(CGrob&);
        bool invalidates;
    };
    const Step steps[] = {
        {"text", [](CGrob& g) { g.SetText(CStr(u"a")); }, true},
        {"same text", [](CGrob& g) { g.SetText(CStr(u"a")); }, false},
        {"font", [](CGrob& g) { g.SetFontIndex(3); }, true},
        {"same font", [](CGrob& g) { g.SetFontIndex(3); }, false},
        {"colours", [](CGrob& g) { g.SetColours(0xFFFFFF, 0xFFFFFF, 0x123456); }, true},
        {"same colours", [](CGrob& g) { g.SetColours(0xFFFFFF, 0xFFFFFF, 0x123456); }, false},
        {"text colour", [](CGrob& g) { g.SetTextColour(0xFF); }, true},
        {"colour 7 unchanged", [](CGrob& g) { g.SetColour7(0x808080); }, false},
        {"colour 8", [](CGrob& g) { g.SetColour8(0); }, true},
        {"control id", [](CGrob& g) { g.SetControlId(7); }, false},
        {"enabled unchanged", [](CGrob& g) { g.Enable(true); }, false},
        {"disable", [](CGrob& g) { g.Enable(false); }, true},
    };
    for (const Step& s : steps) {
        // Clears the result of the previous step, so the dirty rects belong to the step being
        // checked.
        ClearDirty(root);
        s.apply(root);
        EXPECT_EQ(!root.GetDirtyRects().IsEmpty(), s.invalidates) << s.what;
    }
}

// The search for the owner climbs as long as the object it stands on takes its prompt from the
// parent. With the flag on part alone it ends at pane; with the flag on pane too it goes on to
// root.
TEST(GrobTree, PromptOwnerAndTooltipText)
{
    CGrob root(nullptr, false);
    CGrob pane(&root, false);
    CGrob part(&pane, false);
    part.SetPromptFromParent(true);
    EXPECT_EQ(part.FindPromptOwner(), &pane);
    pane.SetPromptFromParent(true);
    EXPECT_EQ(part.FindPromptOwner(), &root);

    part.SetPromptId(4);
    EXPECT_EQ(part.GetPromptId(), 4);
    EXPECT_TRUE(part.GetTooltipText().IsEmpty()) << "the prompt store is empty until the shell fills it";
    // Text set on the object itself is returned although the prompt id finds none.
    part.SetTooltipText(CStr(u"Close"));
    EXPECT_TRUE(part.GetTooltipText() == u"Close");
}

namespace {

// The prompt pane's side of the registrations: which object is registered under which id.
std::map<const CGrob*, int32_t> g_registered;

// Registering assigns by key, so a new id replaces the old one, and removing an object that is not
// there does nothing. Id 7 is the single one with a text.
const GrobPromptSink kRecordingSink{
    [](const CGrob* grob, int32_t id) { g_registered[grob] = id; },
    [](const CGrob* grob) { g_registered.erase(grob); },
    [](int32_t id) { return id == 7 ? CStr(u"Play the mix") : CStr(); },
    nullptr,
};

}  // namespace

TEST(GrobTree, PromptIdsRegisterWithThePaneAndZeroRemoves)
{
    // The map is global and could hold entries from before, so it is emptied first.
    g_registered.clear();
    Grob_SetPromptSink(&kRecordingSink);
    {
        // The tree lives in an inner block so that it is destroyed while the sink is still set;
        // the removal of the stop object then reaches the map before the last check.
        CGrob root(nullptr, false);
        auto play = std::make_unique<CGrob>(&root, false);
        CGrob stop(&root, false);
        struct Step {
            CGrob* grob;
            int32_t id;
            std::map<const CGrob*, int32_t> registered;
        };
        const Step steps[] = {
            {play.get(), 7, {{play.get(), 7}}},
            {&stop, 9, {{play.get(), 7}, {&stop, 9}}},
            {play.get(), 8, {{play.get(), 8}, {&stop, 9}}},
            {play.get(), 0, {{&stop, 9}}},  // 0 is no prompt: the pane forgets the object
            {play.get(), 0, {{&stop, 9}}},
            {play.get(), 7, {{play.get(), 7}, {&stop, 9}}},
        };
        // The whole map is compared after each step, so a change to one object's id must leave the
        // other's entry alone.
        for (const Step& s : steps) {
            s.grob->SetPromptId(s.id);
            EXPECT_EQ(g_registered, s.registered) << "id " << s.id;
        }
        // No text was set on the object itself, so it comes from the sink by way of id 7.
        EXPECT_TRUE(play->GetTooltipText() == u"Play the mix");
        play.reset();  // a registered object that goes is removed too
        EXPECT_EQ(g_registered, (std::map<const CGrob*, int32_t>{{&stop, 9}}));
    }
    EXPECT_TRUE(g_registered.empty());
    // The sink is a global setting; resetting it keeps objects made later from registering with
    // this test's map.
    Grob_SetPromptSink(nullptr);
}
