// The tree item view in a host window: geometry, sorting, selection by mouse and keys,
// dragging and the owner's notifications.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RectCompare.h"
#include "SkinnedHost.h"
#include "toolkit/GrobItemView.h"
#include "toolkit/GrobScrollBar.h"

using namespace velmor;
using namespace velmor::test;

namespace {

// Writes the notifications that tests compare as text into one ordered log. Hot changes and draws
// are only counted, since their number depends on mouse moves and repaints and would upset the
// exact comparisons of the log.
struct TreeRecorder : CGrobItemViewListener {
    void OnItemSelChange(CGrobItemView*) override { log.push_back("sel"); }
    void OnItemExpand(CGrobItemView*, CGrobTreeItem* item) override { log.push_back("expand " + Narrow(item->text)); }
    void OnItemBeginDrag(CGrobItemView*) override { log.push_back("drag"); }
    void OnItemRButtonUp(CGrobItemView*, CGrobMouseEvent&) override { log.push_back("rup"); }
    void OnItemActivate(CGrobItemView*, CGrobTreeItem** item) override { log.push_back("activate " + Narrow((*item)->text)); }
    void OnItemDeleted(CGrobItemView*, CGrobTreeItem* item) override { log.push_back("deleted " + Narrow(item->text)); }
    void OnItemHotChange(CGrobItemView*, CGrobTreeItem*, CGrobTreeItem*) override { ++hotChanges; }
    void OnItemDraw(CGrobItemView*, CGrobTreeItem**, CDrawDC&, const CRectV&) override { ++draws; }
    int32_t Count(const std::string& entry) const { return int32_t(std::count(log.begin(), log.end(), entry)); }
    std::vector<std::string> log;
    int32_t hotChanges = 0;
    int32_t draws = 0;
};

class ItemView : public SkinnedHost {
public:
    // Of the 200 × 200 placement each scroll bar takes 16 pixels, which leaves 184. At the
    // 17-pixel rows of 16-pixel icons, 184 / 17 is 10.8, so 10 whole rows fit and a page is 10.
    ItemView() { view.SetPlacement(CRectV(10, 10, 210, 210)); }  // view rect 184 × 184: 10 rows
    // Being a folder and being expandable are set separately, so a folder gets both here. The item
    // goes in unsorted; its final place among its siblings is settled on a later tick.
    CGrobTreeItem* Add(CGrobTreeItem* parent, const CStr& text, bool folder = false, int32_t group = 0)
    {
        CGrobTreeItem* item = view.InsertItem(parent, folder);
        view.SetItemText(group, item, text, 0, 0);
        if (folder) view.SetExpandable(item);
        return item;
    }
    // Starts again from the first child for each index, which is slow but fine for a handful of
    // items, and never asks for the sibling after the last one. The result is the current order,
    // sorted or not.
    std::vector<std::string> Children(CGrobTreeItem* parent)
    {
        std::vector<std::string> out;
        for (int32_t i = 0; i < view.GetChildCount(parent); ++i) {
            CGrobTreeItem* item = view.GetFirstChild(parent);
            for (int32_t k = 0; k < i; ++k) item = view.GetNextSibling(item);
            out.push_back(Narrow(item->text));
        }
        return out;
    }
    std::vector<std::string> Selected()
    {
        std::vector<std::string> out;
        for (int32_t i = 0; i < view.GetSelectedCount(); ++i) out.push_back(Narrow(view.GetSelectedItem(i)->text));
        return out;
    }
    // Takes a point 120 pixels into the row, to the right of the expand box at the depths used
    // here, so a click selects the row and does not toggle it. The rectangle is read at call time,
    // so changes to the rows count.
    CPointV RowPoint(CGrobTreeItem* item)
    {
        CRectV row = view.GetItemRect(item);
        return CPointV(row.left + 120, row.top + row.Height() / 2);
    }
    void ClickItem(CGrobTreeItem* item, uint32_t keys = 0)
    {
        CPointV p = RowPoint(item);
        Click(p.x, p.y, keys);
    }
    // Declared before the view because the view reports its remaining items as deleted while it is
    // being destroyed, and the listener must still exist then.
    TreeRecorder recorder;
    CGrobItemView view{&root, &recorder};
};

}  // namespace

TEST_F(ItemView, GeometryFollowsIconSize)
{
    struct Case {
        int32_t icon, row, indent, box;
    };
    // The expected numbers fit simple rules. The row is the icon plus a 32nd of it, at least 1
    // pixel: 64 + 2 = 66. The indent is 20 plus a quarter of the icon: 20 + 16 = 36. The box is
    // half the icon, with one pixel more for sizes up to 32: 16 / 2 + 1 = 9.
    const Case cases[] = {{16, 17, 24, 9}, {24, 25, 26, 13}, {32, 33, 28, 17}, {64, 66, 36, 32}, {128, 132, 52, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.icon);
        view.SetIconSize(CPointV(c.icon, c.icon));
        EXPECT_EQ(view.GetRowHeight(), c.row);
        EXPECT_EQ(view.GetLevelIndent(), c.indent);
        EXPECT_EQ(view.GetExpandBoxSize(), c.box);
    }
}

TEST_F(ItemView, ScrollRangesAndWheel)
{
    EXPECT_EQ(view.GetViewRect(), CRectV(10, 10, 194, 194));
    for (int i = 0; i < 15; ++i) Add(nullptr, CStr(std::to_string(100 + i).c_str()));
    // Five ticks bring one OnTick call, in which the view catches up with inserted items. Tests
    // step like this before they look at order, bars or row positions.
    clock.Step(5);
    EXPECT_TRUE(view.GetHorzBar()->IsEnabled());  // narrower than 2000 pixels
    EXPECT_EQ(view.GetHorzBar()->GetRange(), 2000 - 184);
    EXPECT_TRUE(view.GetVertBar()->IsEnabled());
    EXPECT_EQ(view.GetVertBar()->GetRange(), 5);  // 15 rows, 10 fit
    EXPECT_EQ(view.GetVertBar()->GetPage(), 10);
    WinInject_Wheel(host.window, 50, 50, -120, 0);
    Pump();
    EXPECT_EQ(view.GetVertBar()->GetPos(), 1);
    // One notch moves one row, so eight more from position 1 would lead to 9. The position stops
    // at the range, 5.
    for (int i = 0; i < 8; ++i) WinInject_Wheel(host.window, 50, 50, -120, 0);
    Pump();
    EXPECT_EQ(view.GetVertBar()->GetPos(), 5);

    view.DeleteChildren(nullptr);
    // Ten rows are exactly one page, the boundary at which the vertical bar has nothing left to
    // scroll.
    for (int i = 0; i < 10; ++i) Add(nullptr, u"x");
    clock.Step(5);
    EXPECT_FALSE(view.GetVertBar()->IsEnabled());  // everything fits
    EXPECT_EQ(view.GetVertBar()->GetRange(), 0);
}

TEST_F(ItemView, SortsChildrenOnTheTick)
{
    struct Entry {
        const char16_t* text;
        bool folder;
        int32_t group;
    };
    struct Case {
        std::vector<Entry> entries;
        std::vector<std::string> order;
    };
    // Folders come first, then lower groups, then the text. Plain numbers compare by value, 9
    // before 10, and precede other text. Letter case is ignored, so B falls between a and c. A
    // leading zero puts 010 behind 10. Each list is entered out of order, as the check before the
    // tick requires.
    const Case cases[] = {
        {{{u"10", false, 0}, {u"9", false, 0}, {u"a", false, 0}, {u"z", true, 0}}, {"z", "9", "10", "a"}},
        {{{u"b", false, 1}, {u"c", false, 0}, {u"a", false, 2}}, {"c", "b", "a"}},
        {{{u"B", false, 0}, {u"c", false, 0}, {u"a", false, 0}, {u"_", false, 0}}, {"_", "a", "B", "c"}},
        {{{u"010", false, 0}, {u"9", false, 0}, {u"10", false, 0}, {u"9a", false, 0}}, {"9", "10", "010", "9a"}},
    };
    for (const Case& c : cases) {
        view.DeleteChildren(nullptr);
        for (const Entry& e : c.entries) Add(nullptr, e.text, e.folder, e.group);
        EXPECT_NE(Children(nullptr), c.order);  // nothing moves before the tick
        clock.Step(5);
        EXPECT_EQ(Children(nullptr), c.order);
    }
}

TEST_F(ItemView, KeyboardWalksTheVisibleRows)
{
    // A { B { B1, B2 } }, C { C1 } collapsed, D
    CGrobTreeItem* a = Add(nullptr, u"A", true);
    CGrobTreeItem* b = Add(a, u"B", true);
    Add(b, u"B1");
    CGrobTreeItem* b2 = Add(b, u"B2");
    CGrobTreeItem* c = Add(nullptr, u"C", true);
    Add(c, u"C1");
    CGrobTreeItem* d = Add(nullptr, u"D");
    // Only A and B are opened, so the visible rows are A, B, B1, B2, C, D. C1 stays hidden until
    // the Right key opens C.
    view.SetExpanded(true, a, false);
    view.SetExpanded(true, b, false);
    clock.Step(5);
    view.SetFocus();
    struct Step {
        uint32_t key;
        const char* expected;
    };
    view.SelectItem(c);
    // Each step continues from the selection the previous one left, so the order cannot be changed
    // freely. Page Up and Page Down run to the ends because six rows are fewer than a page of ten.
    // Right first expands and then enters the first child; Left first goes to the parent and then
    // collapses.
    const Step steps[] = {
        {kVkUp, "B2"},    // into the last row of the expanded sibling's subtree
        {kVkDown, "C"},   {kVkDown, "D"}, {kVkDown, "D"},  // the last row is its own next
        {kVkHome, "A"},   {kVkUp, "A"},   {kVkEnd, "D"},   {kVkPrior, "A"},
        {kVkNext, "D"},   {kVkLeft, "D"},  // a top-level item has no parent to go to
        {kVkUp, "C"},     {kVkRight, "C"},  // expands C
        {kVkRight, "C1"}, {kVkLeft, "C"},  {kVkLeft, "C"},  // collapses C
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.expected);
        Key(s.key);
        EXPECT_EQ(Selected(), std::vector<std::string>{s.expected});
    }
    EXPECT_FALSE(view.IsExpanded(c));
    // Opening and closing C both arrive through OnItemExpand, so the listener has to ask the view
    // which of the two it was.
    EXPECT_EQ(recorder.Count("expand C"), 2);

    // Down on a nested last row keeps it; Shift+Up extends over siblings.
    view.DeleteItem(d);
    view.DeleteItem(c);
    clock.Step(5);
    view.SelectItem(b2);
    Key(kVkDown);
    EXPECT_EQ(Selected(), std::vector<std::string>{"B2"});
    WinInject_Key(host.window, kVkShift, true, kKeyStateShift);
    Key(kVkUp, kKeyStateShift);
    // Releases Shift again so that later keys are not taken as extending the selection.
    WinInject_Key(host.window, kVkShift, false, 0);
    Pump();
    EXPECT_EQ(Selected(), (std::vector<std::string>{"B1", "B2"}));
    // Ctrl keys and an empty selection's Left and Right are left to others.
    view.ClearSelection(false);
    // Calls the handler directly, because its return value, false for a key left to others, is
    // what matters here.
    CGrobKeyEvent key;
    key.key = kVkLeft;
    EXPECT_FALSE(view.OnKeyDown(key));
    key.key = kVkUp;
    key.control = 1;
    EXPECT_FALSE(view.OnKeyDown(key));
}

TEST_F(ItemView, PageKeysStopAtTheEnds)
{
    std::vector<CGrobTreeItem*> items;
    for (int i = 0; i < 25; ++i) items.push_back(Add(nullptr, CStr(std::to_string(100 + i).c_str())));
    clock.Step(5);
    view.SetFocus();
    Key(kVkNext);  // empty selection: End
    EXPECT_EQ(Selected(), std::vector<std::string>{"124"});
    // 25 rows less the 10 that fit make 15 the last scroll position. Selecting the last item has
    // scrolled it into view.
    EXPECT_EQ(view.GetVertBar()->GetPos(), 15);
    Key(kVkPrior);
    EXPECT_EQ(Selected(), std::vector<std::string>{"114"});
    // From 114 the first press leads to 104. The second would pass the top by six rows and stops
    // at 100.
    Key(kVkPrior);
    Key(kVkPrior);
    EXPECT_EQ(Selected(), std::vector<std::string>{"100"});
    EXPECT_EQ(view.GetVertBar()->GetPos(), 0);
    // Item 120 has only four rows below it, so a page of ten ends at 124.
    view.SelectItem(items[20]);
    Key(kVkNext);
    EXPECT_EQ(Selected(), std::vector<std::string>{"124"});
}

TEST_F(ItemView, MouseSelection)
{
    CGrobTreeItem* f = Add(nullptr, u"F", true);
    CGrobTreeItem* f1 = Add(f, u"F1");
    CGrobTreeItem* f2 = Add(f, u"F2");
    CGrobTreeItem* f3 = Add(f, u"F3");
    CGrobTreeItem* g = Add(nullptr, u"G");
    view.SetExpanded(true, f, false);
    clock.Step(5);

    ClickItem(f1);
    EXPECT_EQ(Selected(), std::vector<std::string>{"F1"});
    // Shift extends from F1 to F3 and takes in F2 between them. This works among children of one
    // parent, as the click on G below shows.
    ClickItem(f3, kKeyStateShift);
    EXPECT_EQ(Selected(), (std::vector<std::string>{"F1", "F2", "F3"}));
    // Cleared so that the two Shift clicks below, which change nothing, can be shown to send no
    // notice either.
    recorder.log.clear();
    ClickItem(g, kKeyStateShift);  // another parent: nothing new
    EXPECT_EQ(Selected(), (std::vector<std::string>{"F1", "F2", "F3"}));
    ClickItem(f2, kKeyStateShift);  // inside the range: nothing changes
    EXPECT_EQ(Selected(), (std::vector<std::string>{"F1", "F2", "F3"}));
    EXPECT_EQ(recorder.Count("sel"), 0);

    // A press on a multi-selection keeps it until the release.
    CPointV p = RowPoint(f2);
    Mouse(WinMouseAction::Press, p.x, p.y, kKeyStateLButton, WinMouseButton::Left);
    EXPECT_EQ(view.GetSelectedCount(), 3);
    // Three across and five down is about 5.8 pixels on the diagonal, yet no drag starts: each
    // axis is measured by itself against 5. The next move, 6 across, passes the limit.
    Mouse(WinMouseAction::Move, p.x + 3, p.y + 5, kKeyStateLButton);
    EXPECT_EQ(recorder.Count("drag"), 0);  // not yet more than 5 pixels
    Mouse(WinMouseAction::Move, p.x + 6, p.y, kKeyStateLButton);
    EXPECT_EQ(recorder.Count("drag"), 1);
    // The release reduces the selection to the pressed item, even though a drag was reported in
    // between.
    Mouse(WinMouseAction::Release, p.x, p.y, 0, WinMouseButton::Left);
    EXPECT_EQ(Selected(), std::vector<std::string>{"F2"});

    ClickItem(g, kKeyStateControl);
    // Ctrl toggles a single item: G was added to F2, and this click takes F2 out again.
    ClickItem(f2, kKeyStateControl);
    EXPECT_EQ(Selected(), std::vector<std::string>{"G"});
    ClickItem(f1, kKeyStateControl);
    clock.Step(5);  // the selection takes display order on the tick
    EXPECT_EQ(Selected(), (std::vector<std::string>{"F1", "G"}));  // display order

    recorder.log.clear();
    view.DeleteItem(f1);  // no selection notice for a deleted item
    EXPECT_EQ(Selected(), std::vector<std::string>{"G"});
    EXPECT_EQ(recorder.log, std::vector<std::string>{"deleted F1"});

    // Empty space clears; the expand box toggles; a double click on a leaf activates.
    Click(100, 180);
    EXPECT_EQ(view.GetSelectedCount(), 0);
    CRectV box = view.GetExpandBoxRect(f);
    Click(box.left + 1, box.top + 1);
    EXPECT_FALSE(view.IsExpanded(f));
    EXPECT_EQ(recorder.Count("expand F"), 1);
    // Collapsing F moves G up. The tick lets the rows settle before G's point is read for the
    // double click.
    clock.Step(5);
    p = RowPoint(g);
    Mouse(WinMouseAction::DoubleClick, p.x, p.y, kKeyStateLButton, WinMouseButton::Left);
    Mouse(WinMouseAction::Release, p.x, p.y, 0, WinMouseButton::Left);
    EXPECT_EQ(recorder.Count("activate G"), 1);
    Mouse(WinMouseAction::Move, p.x, p.y, 0);
    EXPECT_EQ(view.GetHotItem(), g);
    WinInject_Leave(host.window);
    Pump();
    EXPECT_EQ(view.GetHotItem(), nullptr);
}

TEST_F(ItemView, DestroyingReportsEveryItem)
{
    TreeRecorder recorder2;
    {
        CGrobItemView other(&root, &recorder2);
        CGrobTreeItem* f = other.InsertItem(nullptr, true);
        // Items without text are enough here, since the log's size is compared and not the names.
        other.InsertItem(f, false);
        other.InsertItem(nullptr, false);
        other.SelectItem(f);
    }
    // Exactly one entry for each of the three items, the nested one included. Neither selecting
    // from code nor destroying the selected item adds a selection notice.
    EXPECT_EQ(recorder2.log.size(), 3u);
    EXPECT_EQ(recorder2.Count("sel"), 0);
}

TEST_F(ItemView, PaintsForAPerson)
{
    view.SetColours(0xFFFFFF, 0xFFFFFF, 0x808080);
    CGrobTreeItem* a = Add(nullptr, u"Folders", true);
    CGrobTreeItem* b = Add(a, u"Music", true);
    Add(b, u"song.flac");
    Add(b, u"take 2.wav");
    Add(a, u"Pictures", true);
    Add(nullptr, u"readme.txt");
    view.SetExpanded(true, a, false);
    view.SetExpanded(true, b, false);
    clock.Step(5);
    view.SelectItem(b);
    CPointV p = RowPoint(a);
    Mouse(WinMouseAction::Move, p.x, p.y, 0);
    // The hover set by the move shows up only when the view paints again, so the clock must run
    // before the picture is saved and the pixels are read.
    clock.Step(5);
    SavePng("item-view.png");
    EXPECT_GT(recorder.draws, 0);
    EXPECT_EQ(view.GetHotItem(), a);
    CRectV hot = view.GetItemRect(a);
    // The last visible row is neither hot nor selected. Reading both rows at the same offset, near
    // the right edge and away from the text, leaves the hover overlay as the difference.
    CRectV plain = view.GetItemRect(view.GetLastVisibleItem());
    EXPECT_NE(Pixel(hot.right - 20, hot.top + 3), Pixel(plain.right - 20, plain.top + 3));  // the overlay
}
