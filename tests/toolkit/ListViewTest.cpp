// The list control in a host window: columns, selection, reordering, keys, sorting,
// in-place label editing, the stored layout and both display modes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <climits>
#include <vector>

#include "RectCompare.h"
#include "SkinnedHost.h"
#include "foundation/BinArchive.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/Exceptions.h"
#include "platform/window/WinControls.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobListView.h"
#include "toolkit/LabelEditWnd.h"
#include "toolkit/MsgLoop.h"

using namespace velmor;
using namespace velmor::test;

namespace {

// Drives a list control through injected mouse and key input and direct calls, then compares its
// state with expected values. The fixture builds a list with three columns, and Fill gives rows
// data equal to their starting index, so display order and selection can be read back as plain
// integers. The list reports to a recorder that logs callback names in the order they arrive,
// which lets tests check sequence as well as outcome. Layout tests go through Store, Load and
// Record, which turn a list or hand-written fields into bytes and back. Most steps build on the
// state left by the step before, so their order inside a test matters.
struct Recorder : CGrobListViewSink {
    void OnSelChange(CGrobListView*) override { calls.push_back("sel"); }
    void OnItemClick(CGrobListView*, CGrobMouseEvent&) override { calls.push_back("click"); }
    void OnItemDblClk(CGrobListView*, CGrobMouseEvent&) override { calls.push_back("dblclk"); }
    void OnDragEnd() override { calls.push_back("dragend"); }
    void OnItemsMoved() override { calls.push_back("moved"); }
    void OnSortChange(CGrobListView*) override { calls.push_back("sort"); }
    // Ignores the column and orders by item data alone. The plain difference cannot overflow with
    // the small values used here, and it stays ascending: a descending list reverses the result
    // itself.
    int32_t CompareItems(CGrobListView*, int32_t, int32_t a, int32_t b) override { return a - b; }
    int32_t QueryEditNameOnly(CGrobListView*, CListItem**) override { return nameOnly; }
    // The item pointer is stored for comparing identity. LabelEditing removes the item while its
    // pointer is still in the vector, so do not dereference entries later on.
    void OnLabelEdited(CGrobListView*, CListItem* item, const CStr& text) override
    {
        edited.push_back(item);
        editedText = Narrow(text);
    }
    // Fills the text whatever it returns, so the return value alone tells the list whether to use
    // it.
    int32_t GetEmptyText(CGrobListView*, CStr& text) override
    {
        text = u"Nothing here";
        return emptyText;
    }
    std::vector<std::string> calls;
    std::vector<CListItem*> edited;
    std::string editedText;
    int32_t nameOnly = 0;
    int32_t emptyText = 1;
};

class ListView : public SkinnedHost {
public:
    // Keeps the ids AddColumn returns, because a column's position changes when it is dragged
    // while item texts and the sort column are addressed by id. The widths add up to 260, less
    // than the 304 pixel header, so the last column has to stretch.
    ListView()
    {
        list.SetPlacement(CRectV(10, 10, 330, 210));
        name = list.AddColumn(u"Name", 120, false);
        size = list.AddColumn(u"Size", 80, true);
        type = list.AddColumn(u"Type", 60, false);
    }
    // n items with data and label i, in display order.
    void Fill(int32_t n)
    {
        for (int32_t i = 0; i < n; ++i) {
            // The current count as the index appends. Data matches the row index only when Fill
            // starts from an empty list.
            CListItem* item = list.InsertItem(list.GetItemCount(), 0);
            list.SetItemData(item, i);
            CStr text;
            text.Format(u"item%d", i);
            list.SetItemText(item, name, text);
        }
        // Brings the layout up to date before tests ask for item rectangles to click on.
        list.UpdateLayoutIfDirty();
    }
    // Takes a display position, not a data value; the two differ once rows have moved. The default
    // x of 200 falls in the Size column, which spans 130 to 210, so a repeated click there stays
    // off the label. LabelEditing passes 60 to hit the label on purpose.
    CPointV RowPoint(int32_t index, int32_t x = 200)
    {
        CRectV r = list.GetItemRect(list.GetItem(index));
        return CPointV(x, r.top + r.Height() / 2);
    }
    void ClickRow(int32_t index, uint32_t keys = 0)
    {
        CPointV p = RowPoint(index);
        Click(p.x, p.y, keys);
    }
    // The data values in display order.
    std::vector<int32_t> Order()
    {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < list.GetItemCount(); ++i) out.push_back(list.GetItemData(list.GetItem(i)));
        return out;
    }
    std::vector<int32_t> Selected()
    {
        // Follows the list's own selection sequence, which can differ from display order: picking
        // row 6 and then adding row 1 with Ctrl gives {6, 1}.
        std::vector<int32_t> out;
        for (int32_t i = 0; i < list.GetSelectedCount(); ++i) out.push_back(list.GetItemData(list.GetSelected(i)));
        return out;
    }
    const CRectV& Button(int32_t index) { return list.GetColumn(index).button->GetRect(); }

    // Declared before the list, which is given its address on construction. Members are destroyed
    // in reverse order, so the sink also outlives the list.
    Recorder sink;
    CGrobListView list{&root, true, &sink};
    int32_t name = 0, size = 0, type = 0;
};

}  // namespace

TEST_F(ListView, ColumnsAndHeaderLayout)
{
    // A title that already exists returns the id of the existing column, and the count stays at
    // three.
    EXPECT_EQ(list.AddColumn(u"Size", 10, false), size);
    EXPECT_EQ(list.GetColumnCount(), 3);
    EXPECT_NE(name, size);
    EXPECT_EQ(list.GetPrimaryColumn(), 0);
    EXPECT_EQ(Narrow(list.GetColumn(1).button->GetText()), "  Size");
    const CRectV& header = list.GetHeaderRect();
    // The placement runs from 10 to 330, but the header stops at 314 because the vertical bar
    // takes its strip at the right.
    EXPECT_EQ(header, CRectV(10, 10, 314, 30));
    EXPECT_EQ(Button(0).Width(), 120);
    EXPECT_EQ(Button(2).right, header.right);  // the last visible column reaches the edge
    list.SetColumnVisible(2, false);
    EXPECT_FALSE(list.GetColumn(2).button->IsVisible());
    EXPECT_EQ(Button(1).right, header.right);
    EXPECT_EQ(list.ColumnFromX(Button(1).left + 1), 1);
    EXPECT_EQ(list.ColumnFromX(400), -1);

    // The column menu's commands: fit-all spreads the visible columns evenly.
    list.OnColumnMenuCommand(list.FitAllCommand());
    EXPECT_TRUE(list.IsFitAll());
    // With Type hidden two columns share the header, so each gets one half: 304 / 2 = 152 pixels.
    EXPECT_FLOAT_EQ(list.GetColumn(0).fraction, 0.5f);
    EXPECT_EQ(Button(0).Width(), header.Width() / 2);
    // Column commands count from one, so 3 addresses index 2. Fit-all is still on, and showing the
    // column spreads the fractions again, to a third each.
    list.OnColumnMenuCommand(3);  // shows "Type" again
    EXPECT_TRUE(list.GetColumn(2).visible);
    EXPECT_NEAR(list.GetColumn(2).fraction, 1.0f / 3, 1e-6);
    // The fit-all command is a toggle; sending it a second time switches the mode off.
    list.OnColumnMenuCommand(list.FitAllCommand());
    EXPECT_FALSE(list.IsFitAll());
}

TEST_F(ListView, ResizeAndMoveColumnsWithTheMouse)
{
    float before1 = list.GetColumn(1).fraction, before2 = list.GetColumn(2).fraction;
    int32_t edge = Button(0).right;
    // The right edge is exclusive, so edge - 1 is the last pixel of the Name button, where a press
    // grabs the border instead of the title.
    Mouse(WinMouseAction::Press, edge - 1, 20, kKeyStateLButton, WinMouseButton::Left);
    // This asks for a width of about 5, which is held at the minimum in both the stored width and
    // the button.
    Mouse(WinMouseAction::Move, Button(0).left + 5, 20, kKeyStateLButton);
    EXPECT_EQ(list.GetColumn(0).width, CGrobListView::kMinColumnWidth);
    EXPECT_EQ(Button(0).Width(), CGrobListView::kMinColumnWidth);
    // What Name loses from its starting fraction of 0.3 is split evenly over the other two
    // columns. A drop to 0.2 would give each of them 0.05, keeping the sum unchanged.
    float change = 0.3f - list.GetColumn(0).fraction;
    EXPECT_NEAR(list.GetColumn(1).fraction, before1 + change / 2, 1e-6);
    EXPECT_NEAR(list.GetColumn(2).fraction, before2 + change / 2, 1e-6);
    // The same drag goes on after the clamp. The width is the pointer's distance from the column's
    // left edge, so left + 70 gives exactly 70.
    Mouse(WinMouseAction::Move, Button(0).left + 70, 20, kKeyStateLButton);
    Mouse(WinMouseAction::Release, Button(0).left + 70, 20, 0, WinMouseButton::Left);
    EXPECT_EQ(list.GetColumn(0).width, 70);
    EXPECT_EQ(list.GetSortColumn(), 0);  // a resize is no header click

    // Dragging "Name" to the right over "Size" swaps them.
    int32_t x = Button(0).left + 20;
    Mouse(WinMouseAction::Press, x, 20, kKeyStateLButton, WinMouseButton::Left);
    // A first short move starts the drag before the pointer goes on to Size. The press at left +
    // 20 is well inside the 70 pixel button, away from the resize border.
    Mouse(WinMouseAction::Move, x + 10, 20, kKeyStateLButton);
    int32_t target = Button(1).left + Button(1).Width() - 10;
    Mouse(WinMouseAction::Move, target, 20, kKeyStateLButton);
    Mouse(WinMouseAction::Release, target, 20, 0, WinMouseButton::Left);
    EXPECT_EQ(Narrow(list.GetColumn(0).title), "Size");
    EXPECT_EQ(Narrow(list.GetColumn(1).title), "Name");
    // The primary column is reported as a position and follows its column, so it goes from 0 to 1
    // with Name.
    EXPECT_EQ(list.GetPrimaryColumn(), 1);
    EXPECT_EQ(list.GetSortColumn(), 0);  // nor is a move
}

TEST_F(ListView, SelectionByClicks)
{
    Fill(8);
    struct Case {
        const char* what;
        int32_t row;
        uint32_t keys;
        std::vector<int32_t> selected;
        std::vector<std::string> calls;
    };
    // The cases share one list, and each starts from the selection the previous one left. Shift
    // with Ctrl on row 0 therefore turns {2, 4, 5} into 0 to 5, filling the gap at 3. The place of
    // "sel" before or after "click" is part of what is checked.
    const Case cases[] = {
        {"plain", 2, 0, {2}, {"sel", "click"}},
        {"same item again", 2, 0, {2}, {"click"}},
        {"shift extends down", 5, kKeyStateShift, {2, 3, 4, 5}, {"sel", "sel", "click"}},
        {"ctrl toggles off", 3, kKeyStateControl, {2, 4, 5}, {"click", "sel"}},
        {"shift+ctrl extends up", 0, kKeyStateShift | kKeyStateControl, {0, 1, 2, 3, 4, 5}, {"click", "sel", "sel"}},
        {"plain replaces", 6, 0, {6}, {"click", "sel", "sel"}},
        {"ctrl adds", 1, kKeyStateControl, {6, 1}, {"sel", "click"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sink.calls.clear();
        ClickRow(c.row, c.keys);
        EXPECT_EQ(Selected(), c.selected);
        EXPECT_EQ(sink.calls, c.calls);
    }
}

// A press on a row inside a multiple selection may be the start of dragging the whole block, so
// {1, 2, 3} has to survive it. Only the release without a drag reduces the selection to the
// pressed row.
TEST_F(ListView, PressOnMultiSelectionWaitsForRelease)
{
    Fill(6);
    ClickRow(1);
    ClickRow(3, kKeyStateShift);
    CPointV p = RowPoint(2);
    sink.calls.clear();
    Mouse(WinMouseAction::Press, p.x, p.y, kKeyStateLButton, WinMouseButton::Left);
    EXPECT_EQ(Selected(), (std::vector<int32_t>{1, 2, 3}));
    Mouse(WinMouseAction::Release, p.x, p.y, 0, WinMouseButton::Left);
    EXPECT_EQ(Selected(), (std::vector<int32_t>{2}));
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"click", "sel", "sel"}));
}

TEST_F(ListView, MoveItemsPlacesTheBlock)
{
    Fill(8);
    auto move = [&](std::vector<int32_t> items, int32_t target) {
        CGrowArray<CListItem*> array;
        for (int32_t i : items) array.Add(list.FindItemByData(i));
        // A negative target becomes a null item, which MoveItems takes as the end of the list.
        CListItem* t = target < 0 ? nullptr : list.FindItemByData(target);
        list.MoveItems(array, &t);
    };
    move({1, 2}, 5);  // down: the block ends where 5 stood
    // Row 5 stood at index 5, and 2, the last row of the block, now stands there. The next move
    // works on this order: 3 stood at index 1, so 6, the first row of its block, lands on index 1.
    EXPECT_EQ(Order(), (std::vector<int32_t>{0, 3, 4, 5, 1, 2, 6, 7}));
    move({6, 7}, 3);  // up: the block starts where 3 stood
    EXPECT_EQ(Order(), (std::vector<int32_t>{0, 6, 7, 3, 4, 5, 1, 2}));
    move({0}, -1);  // to the end
    EXPECT_EQ(Order(), (std::vector<int32_t>{6, 7, 3, 4, 5, 1, 2, 0}));
    EXPECT_EQ(list.GetItemIndex(list.FindItemByData(0)), 7);
}

TEST_F(ListView, DraggingTheSelection)
{
    Fill(8);
    // Selected bottom-up with Ctrl: the selection is in click order, not display order.
    ClickRow(3);
    ClickRow(2, kKeyStateControl);
    ClickRow(1, kKeyStateControl);
    EXPECT_EQ(Selected(), (std::vector<int32_t>{3, 2, 1}));
    auto drag = [&](int32_t from, int32_t to) {
        // Both points are taken before the press, so from and to are display positions in the
        // order before the drag.
        CPointV a = RowPoint(from), b = RowPoint(to);
        Mouse(WinMouseAction::Press, a.x, a.y, kKeyStateLButton, WinMouseButton::Left);
        // Eight pixels are enough to start a drag and still stay in the pressed row: rows are 20
        // high and the press is at the middle.
        Mouse(WinMouseAction::Move, a.x, a.y + 8, kKeyStateLButton);
        Mouse(WinMouseAction::Move, b.x, b.y, kKeyStateLButton);
        Mouse(WinMouseAction::Release, b.x, b.y, 0, WinMouseButton::Left);
    };
    sink.calls.clear();
    drag(2, 6);
    // The block lands in display order 1, 2, 3 although it was selected as 3, 2, 1. It was dropped
    // downwards on index 6, so its last row ends there.
    EXPECT_EQ(Order(), (std::vector<int32_t>{0, 4, 5, 6, 1, 2, 3, 7}));
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"click", "moved", "dragend"}));
    EXPECT_EQ(list.GetSelectedCount(), 3);  // the dragged block stays selected

    // Dropped where it started: nothing moves.
    sink.calls.clear();
    // Index 5 now holds item 2, the middle of the selected block, so the drop target belongs to
    // the dragged rows themselves.
    CPointV a = RowPoint(5);
    Mouse(WinMouseAction::Move, a.x, a.y, 0);
    Mouse(WinMouseAction::Press, a.x, a.y, kKeyStateLButton, WinMouseButton::Left);
    Mouse(WinMouseAction::Move, a.x + 8, a.y, kKeyStateLButton);
    Mouse(WinMouseAction::Release, a.x + 8, a.y, 0, WinMouseButton::Left);
    EXPECT_EQ(Order(), (std::vector<int32_t>{0, 4, 5, 6, 1, 2, 3, 7}));
    // The sideways move did start a drag, so its end is reported, but without "moved" because the
    // order did not change.
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"click", "dragend"}));
}

TEST_F(ListView, KeyboardTargets)
{
    list.SetIconSize(48, 48);  // an icon grid
    Fill(10);
    int32_t r = list.GetItemsPerRow();
    ASSERT_GT(r, 2);
    list.SetFocus();
    auto selectOnly = [&](int32_t index) {
        list.ClearSelection(false);
        list.SelectItemEx(list.GetItem(index), false, false, false);
    };
    struct Case {
        int32_t from;
        uint32_t key;
        int32_t to;
    };
    // Page down stays in its grid column and goes to the last row that has an item there. With r =
    // 5 the target is 1 + 5 * 1 = 6. With r = 3 the sum is 1 + 3 * 3 = 10, past the last index 9,
    // so one row is taken off and 7 remains.
    const Case cases[] = {
        {1, kVkUp, 1},                           // first row already: stays in its grid column
        {1, kVkPrior, 1},
        {1, kVkDown, 1 + r},
        {1 + r, kVkNext, 1 + r * ((10 - 1) / r) - (1 + r * ((10 - 1) / r) > 9 ? r : 0)},
        {0, kVkEnd, 9},
        {9, kVkHome, 0},
        {0, kVkLeft, 0},
        {9, kVkRight, 9},
    };
    for (const Case& c : cases) {
        // Packs the start index and key code into one number for the failure message: Home (36)
        // from item 9 shows as 936.
        SCOPED_TRACE(c.from * 100 + int32_t(c.key));
        selectOnly(c.from);
        Key(c.key);
        EXPECT_EQ(Selected(), (std::vector<int32_t>{c.to}));
    }
    selectOnly(1);
    // Shift goes down as a key of its own before Down arrives and is released afterwards, as on a
    // real keyboard. The selection then covers items 1 to 1 + r, for example 1 to 6 with five per
    // row.
    WinInject_Key(host.window, kVkShift, true, kKeyStateShift);
    Key(kVkDown, kKeyStateShift);  // extends from the first entry
    WinInject_Key(host.window, kVkShift, false, 0);
    Pump();
    std::vector<int32_t> range;
    for (int32_t i = 1; i <= 1 + r; ++i) range.push_back(i);
    EXPECT_EQ(Selected(), range);
    CGrobKeyEvent ctrl;
    ctrl.key = int32_t(kVkDown);
    ctrl.control = 1;
    // Called directly because the return value is the point here; false means the list did not use
    // the key.
    EXPECT_FALSE(list.OnKeyDown(ctrl));  // left to the parent
}

TEST_F(ListView, SortingByHeaderClicks)
{
    Fill(5);
    // A copy, so the click position stays fixed while the header changes. Thirty pixels in from
    // the left keeps clear of the resize border.
    CRectV b = Button(1);
    Click(b.left + 30, 20);
    EXPECT_EQ(list.GetSortColumn(), size);
    EXPECT_TRUE(list.IsSortAscending());
    Click(b.left + 30, 20);  // the re-sort is still pending: the direction holds
    EXPECT_TRUE(list.IsSortAscending());
    EXPECT_EQ(list.GetColumn(1).button->GetIcon(), CGrobListView::kIconSortUp);
    // Returns 1 when a pending sort was carried out and 0 when there was none. Once the sort is
    // done, the next header click can flip the direction.
    EXPECT_EQ(list.SortIfNeeded(), 1);
    EXPECT_EQ(Order(), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    Click(b.left + 30, 20);
    EXPECT_FALSE(list.IsSortAscending());
    EXPECT_EQ(list.GetColumn(1).button->GetIcon(), CGrobListView::kIconSortDown);
    EXPECT_EQ(list.SortIfNeeded(), 1);
    EXPECT_EQ(Order(), (std::vector<int32_t>{4, 3, 2, 1, 0}));
    EXPECT_EQ(list.SortIfNeeded(), 0);
}

// A sort outside the owner's lock: a snapshot sorted on its own is installed only while
// nothing changed; after any change of rows or sort it is refused and the sort stays
// pending. A pending label edit ends on the list's next tick, not in the install.
TEST_F(ListView, SnapshotSortIsInstalledOnlyOverAnUnchangedList)
{
    Fill(5);
    std::vector<CListItem*> rows;
    for (int32_t i = 0; i < 5; ++i) rows.push_back(list.GetItem(i));
    CListSortSnapshot snapshot;
    EXPECT_FALSE(list.TakeSortSnapshot(snapshot)) << "nothing pending";
    auto byData = [](const CListSortEntry& a, const CListSortEntry& b) { return a.data - b.data; };

    struct Change {
        const char* what;
        std::function<void()> make;
    };
    // The order of these entries matters. The appended row has data 9 and is sorted to the end, so
    // the next entry removes that same row and the list is back to the five original items
    // expected further down.
    const std::vector<Change> changes = {
        {"a row appended", [&] { list.SetItemData(list.InsertItem(-1, 0), 9); }},
        {"a row removed", [&] { list.RemoveItem(list.GetItem(list.GetItemCount() - 1)); }},
        {"rows moved", [&] {
             CGrowArray<CListItem*> moved;
             moved.Add(list.GetItem(0));
             CListItem* target = list.GetItem(3);
             list.MoveItems(moved, &target);
         }},
        {"a header clicked", [&] { list.OnButtonClick(list.GetColumn(1).button); }},
        {"a sort-column text set", [&] { list.SetItemText(list.GetItem(0), size, u"1"); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        // Makes a sort pending for this round, without which no snapshot could be taken. The
        // SortIfNeeded at the end of the loop clears it again, so one change cannot influence the
        // next.
        list.SetSortColumn(size, true);
        ASSERT_TRUE(list.TakeSortSnapshot(snapshot));
        CGrobListView::SortSnapshot(snapshot, byData);
        change.make();
        EXPECT_EQ(list.InstallSortedOrder(snapshot), 0);
        EXPECT_TRUE(list.IsResortPending());
        ASSERT_EQ(list.SortIfNeeded(), 1);
    }

    // Unchanged: the order is installed, descending as the list sorts; the selection
    // follows the display order.
    ASSERT_EQ(list.GetItemCount(), 5);
    list.SetSortColumn(size, true);
    // The ascending sort must be finished before the header click, because a click while a sort is
    // pending leaves the direction as it is.
    ASSERT_EQ(list.SortIfNeeded(), 1);
    list.OnButtonClick(list.GetColumn(1).button);
    ASSERT_FALSE(list.IsSortAscending());
    // Picks items 0 and 4 in ascending display order. After the descending install 4 stands first,
    // so the selection must read {4, 0}.
    list.SelectItemEx(list.GetItem(0), false, false, true);
    list.SelectItemEx(list.GetItem(4), false, false, true);
    CListItem* armed = list.GetItem(2);
    list.ArmLabelEdit(armed);
    ASSERT_TRUE(list.TakeSortSnapshot(snapshot));
    // Works on the snapshot alone, with no list involved. The comparison is ascending; the
    // descending order comes from the direction the list had when the snapshot was taken.
    CGrobListView::SortSnapshot(snapshot, byData);
    EXPECT_EQ(list.InstallSortedOrder(snapshot), 1);
    EXPECT_FALSE(list.IsResortPending());
    EXPECT_EQ(Order(), (std::vector<int32_t>{4, 3, 2, 1, 0}));
    EXPECT_EQ(Selected(), (std::vector<int32_t>{4, 0})) << "the selection in display order";
    EXPECT_TRUE(list.IsLabelEditArmed()) << "the install leaves the edit to the list's own thread";
    CGrobTickInfo tick;
    list.OnTick(tick);
    EXPECT_FALSE(list.IsLabelEditArmed()) << "a sort ends a pending label edit";
    EXPECT_EQ(list.InstallSortedOrder(snapshot), 0) << "an old snapshot is refused";
    EXPECT_FALSE(list.TakeSortSnapshot(snapshot));
}

TEST_F(ListView, LabelEditing)
{
    ASSERT_TRUE(DlgMgr_Init("VelmorPC"));
    Fill(4);
    list.GetItem(1);
    CListItem* item = list.GetItem(1);
    list.SetItemText(item, name, u"clip.take.wav");
    sink.nameOnly = 1;
    // The first click, at x 200, only selects the row. Arming needs a second click on the label
    // while that row is the single selected one.
    ClickRow(1);
    CPointV label = RowPoint(1, 60);
    Click(label.x, label.y);  // on the label of the only selected item: armed
    EXPECT_TRUE(list.IsLabelEditArmed());
    // The editor is still absent after 30 and open after 60, so the test pins the delay to that
    // span without fixing its exact length.
    clock.Step(30);
    EXPECT_EQ(list.GetLabelEditor(), nullptr);
    clock.Step(30);
    CLabelEditWnd* editor = list.GetLabelEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(Narrow(editor->GetEditText()), "clip.take.wav");
    // The name without its extension is preselected.
    uint32_t start = 0, end = 0;
    Win_SendMessage(editor->GetEditWindow(), kEmGetSel, reinterpret_cast<uintptr_t>(&start),
                    reinterpret_cast<intptr_t>(&end));
    EXPECT_EQ(start, 0);
    // Only the last extension is left out: "clip.take" has nine characters, and the earlier dot
    // counts as part of the name.
    EXPECT_EQ(end, 9);
    Win_SendMessage(editor->GetEditWindow(), kMsgSetText, 0, reinterpret_cast<intptr_t>(u"renamed.wav"));
    editor->OnOK();  // Enter commits
    ASSERT_EQ(sink.edited.size(), 1u);
    EXPECT_EQ(sink.edited[0], item);
    EXPECT_EQ(sink.editedText, "renamed.wav");

    // Losing the focus commits too.
    list.BeginLabelEdit(item);
    ASSERT_NE(list.GetLabelEditor(), nullptr);
    Win_SendMessage(list.GetLabelEditor()->GetEditWindow(), kMsgSetText, 0, reinterpret_cast<intptr_t>(u"left.wav"));
    list.GetLabelEditor()->OnCtlKillFocus(CLabelEditWnd::kEditId);
    ASSERT_EQ(sink.edited.size(), 2u);
    EXPECT_EQ(sink.editedText, "left.wav");
    // Brings the count back to one, the number the remaining checks compare against to show that
    // nothing more was committed.
    sink.edited.pop_back();

    // Esc does not commit; a double click cancels an armed edit.
    list.BeginLabelEdit(item);
    ASSERT_NE(list.GetLabelEditor(), nullptr);
    Win_SendMessage(list.GetLabelEditor()->GetEditWindow(), kMsgSetText, 0, reinterpret_cast<intptr_t>(u"x"));
    list.GetLabelEditor()->OnCancel();
    EXPECT_EQ(sink.edited.size(), 1u);
    list.ArmLabelEdit(item);
    Mouse(WinMouseAction::DoubleClick, label.x, label.y, kKeyStateLButton, WinMouseButton::Left);
    EXPECT_FALSE(list.IsLabelEditArmed());

    // Removing the item closes an open editor without calling the sink.
    list.BeginLabelEdit(item);
    Win_SendMessage(list.GetLabelEditor()->GetEditWindow(), kMsgSetText, 0, reinterpret_cast<intptr_t>(u"gone"));
    list.RemoveItem(item);
    EXPECT_EQ(list.GetLabelEditor(), nullptr);
    EXPECT_EQ(sink.edited.size(), 1u);

    // Destroying the list with an editor open does not commit either.
    {
        // The inner scope ends while the editor is still open, so the destructor has to close it.
        // The sink lives on, and a commit during destruction would show up in its count.
        CGrobListView other(&root, true, &sink);
        other.SetPlacement(CRectV(10, 10, 330, 210));
        other.AddColumn(u"Name", 100, false);
        CListItem* last = other.InsertItem(0, 0);
        other.SetItemText(last, other.GetColumn(0).id, u"keep");
        other.BeginLabelEdit(last);
        ASSERT_NE(other.GetLabelEditor(), nullptr);
        Win_SendMessage(other.GetLabelEditor()->GetEditWindow(), kMsgSetText, 0, reinterpret_cast<intptr_t>(u"lost"));
    }
    EXPECT_EQ(sink.edited.size(), 1u);
    DlgMgr_Kill();
}

namespace {

// Serialize works in the direction the archive was opened for, so Load makes the same call. The
// bytes are copied out because the buffer belongs to the local archive.
std::vector<uint8_t> Store(CGrobListView& list)
{
    CBinArchive archive;
    archive.OpenMemoryWrite(0);
    list.Serialize(archive);
    uint8_t* data = archive.GetBuffer();
    return std::vector<uint8_t>(data, data + archive.GetLength());
}

void Load(CGrobListView& list, const std::vector<uint8_t>& bytes)
{
    CBinArchive archive;
    archive.OpenMemoryRead(bytes.data(), bytes.size());
    list.Serialize(archive);
}

// A record as an older or foreign writer made it; widths 50, 51, ... unless one is given.
std::vector<uint8_t> Record(int32_t version, const std::vector<const char16_t*>& titles, bool withSort,
                            int32_t width = -1)
{
    CBinArchive archive;
    archive.OpenMemoryWrite(0);
    // Puts the fields in a chunk whose header carries the total length. That length is known only
    // after the last field, so End has to run before the buffer is read.
    CArchiveChunk chunk(archive);
    archive.WriteInt(version);
    archive.WriteInt(0);
    archive.WriteInt(int32_t(titles.size()));
    for (const char16_t* t : titles) archive.WriteString(CStr(t));
    for (size_t i = 0; i < titles.size(); ++i) {
        // A negative width selects the default series, so this helper cannot write a record with
        // negative widths.
        archive.WriteInt(width >= 0 ? width : 50 + int32_t(i));
        archive.WriteFloat(0.25f);
        archive.WriteInt(1);
    }
    archive.WriteInt(0);
    archive.WriteInt(0);
    // The sort state comes last, so leaving it out gives the shorter record of an older writer.
    // The first value is the sort column and is read back as 12345.
    if (withSort) {
        archive.WriteInt(12345);
        archive.WriteInt(0);
        archive.WriteInt(0);
    }
    chunk.End();
    uint8_t* data = archive.GetBuffer();
    return std::vector<uint8_t>(data, data + archive.GetLength());
}

}  // namespace

TEST_F(ListView, LayoutRecord)
{
    list.SetSortColumn(size, false);
    list.SetColumnVisible(2, false);
    std::vector<uint8_t> bytes = Store(list);
    // Header (magic, version, length) then the fields.
    CBinArchive reader;
    reader.OpenMemoryRead(bytes.data(), bytes.size());
    EXPECT_EQ(reader.ReadUInt(), kChunkMagic);
    reader.ReadUInt();
    // The stored length counts the header too, so it equals the size of the whole record.
    EXPECT_EQ(reader.ReadInt64(), int64_t(bytes.size()));
    EXPECT_EQ(reader.ReadInt(), CGrobListView::kLayoutVersion);

    Recorder other;
    CGrobListView copy(&root, false, &other);
    copy.SetPlacement(CRectV(10, 10, 330, 210));
    // Widths of 10 differ from the stored ones, so the 120 checked below can only have come from
    // the record.
    copy.AddColumn(u"Name", 10, false);
    copy.AddColumn(u"Size", 10, false);
    copy.AddColumn(u"Type", 10, false);
    Load(copy, bytes);
    EXPECT_EQ(Store(copy), bytes);
    EXPECT_FALSE(copy.GetColumn(2).visible);
    EXPECT_EQ(copy.GetColumn(0).width, 120);
    EXPECT_EQ(copy.GetSortColumn(), size);
    EXPECT_TRUE(copy.IsResortPending());

    // Older record: columns but no sort state; titles in another order are swapped into place.
    CGrobListView old(&root, false, &other);
    old.AddColumn(u"Name", 10, false);
    old.AddColumn(u"Size", 10, false);
    old.AddColumn(u"Type", 10, false);
    Load(old, Record(0x01000000, {u"Type", u"Name", u"Size"}, false));
    EXPECT_EQ(Narrow(old.GetColumn(0).title), "Type");
    EXPECT_EQ(Narrow(old.GetColumn(1).title), "Name");
    EXPECT_EQ(old.GetColumn(0).width, 50);
    // The record carries no sort state, so the list keeps its default column and no sort becomes
    // pending.
    EXPECT_EQ(old.GetSortColumn(), 0);
    EXPECT_FALSE(old.IsResortPending());

    // More columns than exist: applied to the first ones.
    CGrobListView two(&root, false, &other);
    two.AddColumn(u"A", 10, false);
    two.AddColumn(u"B", 10, false);
    // None of these titles match A or B, so the widths go by position: 50 and 51 are used, and the
    // last two entries have no column to go to.
    Load(two, Record(CGrobListView::kLayoutVersion, {u"X", u"Y", u"Z", u"W"}, true));
    EXPECT_EQ(two.GetColumn(0).width, 50);
    EXPECT_EQ(two.GetColumn(1).width, 51);
    EXPECT_EQ(two.GetSortColumn(), 12345);

    // A cut record throws and leaves the layout as it was.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 30);
    EXPECT_THROW(Load(copy, cut), CExcptFile);
    EXPECT_EQ(copy.GetColumn(0).width, 120);
}

// A damaged record: widths load bounded, and the scroll range and header stay in range
// where their sum in 32 bits overflowed; a record of more columns than any list has is
// refused and leaves the layout as it was.
TEST_F(ListView, LayoutRecordOfHugeWidthsAndCounts)
{
    Recorder other;
    CGrobListView wide(&root, false, &other);
    wide.SetPlacement(CRectV(10, 10, 330, 210));
    wide.AddColumn(u"Name", 10, false);
    wide.AddColumn(u"Size", 10, false);
    wide.AddColumn(u"Type", 10, false);
    Load(wide, Record(CGrobListView::kLayoutVersion, {u"Name", u"Size", u"Type"}, true, INT32_MAX));
    const int32_t most = CGrobListView::kMaxColumnWidth;
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(wide.GetColumn(i).width, most);
    // The rows are the placement less the vertical bar.
    EXPECT_EQ(wide.GetHScroll().GetRange(), 3 * most - (320 - CGrobListView::kBarSize));
    // The last column ends at the header's right edge.
    EXPECT_EQ(wide.GetColumn(2).button->GetRect().right, 330 - CGrobListView::kBarSize);

    // Exactly the largest accepted count, to pin the limit from both sides. The titles match no
    // column, so the widths are applied by position.
    std::vector<const char16_t*> many(size_t(CGrobListView::kMaxStoredColumns), u"x");
    Load(wide, Record(CGrobListView::kLayoutVersion, many, true, 70));
    EXPECT_EQ(wide.GetColumn(0).width, 70);
    many.push_back(u"x");
    // The width of 90 differs from the 70 loaded before, so a record that was partly applied
    // before being refused would be noticed.
    EXPECT_THROW(Load(wide, Record(CGrobListView::kLayoutVersion, many, true, 90)), CExcptFile);
    EXPECT_EQ(wide.GetColumn(0).width, 70);
}

TEST_F(ListView, ReportAndIconGridGeometry)
{
    sink.emptyText = 1;
    SavePng("list-empty.png");
    list.SetColour8(0x000000);  // the owner's selected-text colour
    Fill(30);
    CListItem* third = list.GetItem(2);
    EXPECT_FALSE(list.IsIconGrid());
    EXPECT_EQ(list.GetCellSize(), CPointV(20, 20));
    // The header ends at 30 and rows are 20 high, so index 2 starts at 30 + 2 * 20 = 70.
    EXPECT_EQ(list.GetItemRect(third), CRectV(10, 70, 314, 90));
    EXPECT_EQ(list.GetIconRect(list.GetItemRect(third)), CRectV(12, 70, 28, 90));
    EXPECT_EQ(list.GetLabelRect(list.GetItemRect(third), list.GetIconRect(list.GetItemRect(third))).right,
              Button(0).right);
    EXPECT_EQ(list.ItemFromPoint(CPointV(100, 75)), third);
    // Thirty rows need 600 pixels, far more than the 180 between the header and the bottom of the
    // list.
    EXPECT_TRUE(list.GetVScroll().IsEnabled());
    list.SelectItemEx(list.GetItem(1), false, false, false);
    list.SetHotItem(RowPoint(3));
    SavePng("list-report.png");

    list.SetIconSize(48, 48);
    EXPECT_TRUE(list.IsIconGrid());
    // 304 wide: 5 cells of 56, the spare 24 spread over them.
    EXPECT_EQ(list.GetItemsPerRow(), 5);
    // The five cells of 56 take 280 of the 304 pixels. The spare 24 gives each cell 4 more, making
    // 60, and 4 pixels stay unused at the right.
    EXPECT_EQ(list.GetCellSize(), CPointV(60, 88));
    // Item rectangles depend on the scroll position, so it is set to the top before they are
    // compared with fixed numbers.
    list.GetVScroll().SetPos(0, false);
    CListItem* seventh = list.GetItem(6);
    CRectV r = list.GetItemRect(seventh);
    // With five per row, index 6 is the second cell of the second row: left 10 + 60 = 70 and top
    // 30 + 88 = 118.
    EXPECT_EQ(r, CRectV(70, 118, 130, 206));
    CRectV icon = list.GetIconRect(r);
    // The 48 pixel icon is centred across the 60 pixel cell, (60 - 48) / 2 = 6, and sits 8 below
    // its top. The label takes the 32 pixels from there to the bottom of the cell.
    EXPECT_EQ(icon, CRectV(76, 126, 124, 174));
    EXPECT_EQ(list.GetLabelRect(r, icon), CRectV(75, 174, 125, 206));
    EXPECT_EQ(list.ItemFromPoint(CPointV(100, 150)), seventh);
    SavePng("list-icons.png");
    list.DeleteAllItems();
    // Covers painting an empty list whose sink declines the empty text; no result is compared.
    sink.emptyText = 0;
    list.InvalidateAll();
    Paint();
}
