// Native child controls of the window layer through the program's wrappers: windows of
// the native kind built from a template, text and message round trips, notifications of
// typing, clicks and focus, the colour button's image, and focus between a tree window
// and a native child.
#include <gtest/gtest.h>

#include <QComboBox>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TestHostWindow.h"
#include "platform/draw/DrawObjects.h"
#include "platform/input/KeyState.h"
#include "platform/resources/ResModule.h"
#include "platform/window/WinControls.h"
#include "platform/window/WinInject.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinQt.h"
#include "platform/window/WinStyle.h"
#include "toolkit/ColourPicker.h"
#include "toolkit/CursorHolder.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobWndDC.h"
#include "toolkit/MsgLoop.h"
#include "toolkit/Win32Button.h"
#include "toolkit/Win32ColorCtrl.h"
#include "toolkit/Win32ComboBox.h"
#include "toolkit/Win32Edit.h"
#include "toolkit/Win32ListView.h"
#include "toolkit/Win32Progress.h"
#include "toolkit/Win32Trackbar.h"
#include "toolkit/WndBase.h"
#include "toolkit/WndText.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/GdiHolders.h"

#include <QWidget>

using namespace velmor;
using namespace velmor::test;

namespace {

// The dialog template most tests build their window from. It gives controls 2001 to 2009 and the
// OK button with id 1; the first test below lists their texts and places.
constexpr int32_t kNativeTemplate = 504;

// A native window that writes down every notification it gets, in order.
class NativeWnd : public CWndCore {
public:
    // Passing template 0 gives a window for tests that create their controls themselves.
    explicit NativeWnd(int32_t templateId = kNativeTemplate, WindowId owner = 0)
        : CWndCore(owner, 0, templateId, CPointV(10, 10), 0, 0)
    {
        SetClientSizeField(CPointV(300, 200));
    }
    // The handlers turn a notification into a line such as "change 2001", so a test can compare
    // kinds, ids and order in one go.
    void OnCommand(int32_t id) override { Note("command", id); }
    void OnCtlSelChange(int32_t id) override { Note("selchange", id); }
    void OnCtlUpdate(int32_t id) override { Note("update", id); }
    void OnCtlChange(int32_t id) override { Note("change", id); }
    void OnCtlSetFocus(int32_t id) override { Note("setfocus", id); }
    void OnCtlKillFocus(int32_t id) override { Note("killfocus", id); }
    void OnHScroll(int32_t id) override { Note("hscroll", id); }
    // Counts the call and returns true. The Escape test relies on this: the modal window ends
    // after exactly one call.
    bool OnCancel() override
    {
        ++cancels;
        return true;
    }
    void OnCreate() override
    {
        // DoModal does not return until the window has ended, so a test that needs input inside it
        // sets this function beforehand.
        if (onCreate) onCreate(*this);
    }
    bool OnMessage(uint32_t message, uintptr_t wParam, intptr_t) override
    {
        if (message == kMsgKillFocus) killTo.push_back(WindowId(wParam));
        if (message == kMsgSetFocus) setFrom.push_back(WindowId(wParam));
        return false;
    }
    const CFontHolder* Font() const { return GetFont(); }
    WindowId Item(int32_t id) const { return Win_GetDlgItem(GetWindow(), id); }
    std::vector<std::string> Take()
    {
        // The swap empties notes, so the next Take() returns what was reported since this one.
        std::vector<std::string> taken;
        taken.swap(notes);
        return taken;
    }

    std::vector<std::string> notes;
    std::vector<WindowId> killTo, setFrom;
    int cancels = 0;
    std::function<void(NativeWnd&)> onCreate;

private:
    void Note(const char* what, int32_t id) { notes.push_back(std::string(what) + " " + std::to_string(id)); }
};

class NativeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DlgMgr_Init("VelmorPC"));
        module = Res_LoadModule(VELMOR_TEST_DIALOGS);
        ASSERT_NE(module, nullptr);
        DlgResParser_Kill();
        // At scale 1 a dialog unit is one pixel, which lets the tests compare control rectangles
        // with the template's numbers directly. The parser is ended first, so it starts afresh on
        // this module.
        DlgResParser_SetScale(1.0f, 1.0f);
        ASSERT_EQ(DlgResParser_Init(module), 1);
    }
    void TearDown() override
    {
        // Messages still queued by the test's windows are delivered while the parser and its
        // module exist. The parser goes before the module it was started with.
        Pump();
        DlgResParser_Kill();
        Res_FreeModule(module);
    }
    ResModule* module = nullptr;
};

// The shown window's activation has run its course and the window itself has the focus.
void Settle(NativeWnd& wnd)
{
    // The first Pump lets the activation finish, since it can move the focus too. The focus is
    // then put on the window itself, away from the controls, and the notes of all this are
    // dropped, so a test begins with an empty list.
    Pump();
    Win_SetFocus(wnd.GetWindow());
    Pump();
    wnd.Take();
}

// Uses the stored length instead of looking for a terminator, so a zero inside the string would
// show up in a comparison.
std::u16string U16(const CStr& s) { return std::u16string(static_cast<const char16_t*>(s), size_t(s.GetLength())); }

void SetText(WindowId window, const std::u16string& text)
{
    Win_SendMessage(window, kMsgSetText, 0, reinterpret_cast<intptr_t>(text.c_str()));
}

// A window procedure that answers the text messages with fixed units, zeros included.
struct FixedTextWindow : WinProcedure {
    // length and units are set separately, so a window can announce a length that does not match
    // its text.
    intptr_t length = 0;
    std::u16string units;
    intptr_t WindowProc(WindowId, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        if (message == kMsgGetTextLength) return length;
        if (message != kMsgGetText) return 0;
        auto* out = reinterpret_cast<char16_t*>(lParam);
        // wParam is the buffer's size with its terminator and must be at least 1, since 0 would
        // wrap around here. Five units into a buffer of 4 copy three and put the zero in the last
        // place.
        size_t n = std::min(units.size(), size_t(wParam) - 1);
        std::copy_n(units.data(), n, out);
        out[n] = 0;
        return intptr_t(n);
    }
};

}  // namespace

TEST_F(NativeFixture, TemplateWindowMakesItsControlsWithTheTemplateFont)
{
    NativeWnd wnd;
    ASSERT_TRUE(wnd.Create(false));
    const DrawFont* font = wnd.Font()->GetFont();
    ASSERT_NE(font, nullptr);
    struct Case {
        int32_t id;
        const char16_t* text;
        // Rectangles are relative to the window's client area, left and top first. Control 2001
        // runs from 5 to 105 across, so it is 100 pixels wide.
        CRectV rect;  // one pixel a dialog unit
    } cases[] = {
        {2001, u"Name", CRectV(5, 5, 105, 17)},  {2002, u"", CRectV(5, 20, 105, 50)},
        {2003, u"Apply", CRectV(110, 5, 150, 19)}, {2004, u"Loop", CRectV(110, 22, 150, 32)},
        {2005, u"", CRectV(5, 55, 105, 115)},    {2006, u"", CRectV(5, 75, 105, 90)},
        {2007, u"", CRectV(5, 95, 105, 103)},    {2008, u"", CRectV(110, 40, 195, 100)},
        {2009, u"Label", CRectV(5, 110, 65, 118)}, {1, u"OK", CRectV(150, 5, 190, 19)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        WindowId control = wnd.Item(c.id);
        ASSERT_NE(control, 0u);
        EXPECT_EQ(Win_GetDlgCtrlId(control), c.id);
        EXPECT_EQ(Win_GetParent(control), wnd.GetWindow());
        EXPECT_TRUE(Win_IsVisible(control));
        EXPECT_EQ(U16(Wnd_GetText(control)), c.text);
        // The control answers with the very font the window holds, not with an equal one, so the
        // window's font has to live as long as its controls use it.
        EXPECT_EQ(reinterpret_cast<const DrawFont*>(Win_SendMessage(control, kMsgGetFont, 0, 0)), font);
        CWin32Ctrl wrapper;
        EXPECT_EQ(wrapper.Attach(wnd.GetWindow(), c.id), control);
        CRectV rect;
        ASSERT_TRUE(Wnd_GetRectInParent(wrapper, rect));
        EXPECT_EQ(rect.left, c.rect.left);
        EXPECT_EQ(rect.top, c.rect.top);
        EXPECT_EQ(rect.right, c.rect.right);
        // The drop-down list shows its edit field only, as tall as Qt's combo box makes
        // it for the font; the template's 60 units size the list that drops.
        if (auto* combo = qobject_cast<QComboBox*>(WinQt_Widget(control))) {
            EXPECT_EQ(rect.bottom, c.rect.top + combo->sizeHint().height());
            EXPECT_LT(rect.bottom, c.rect.bottom);
        } else {
            EXPECT_EQ(rect.bottom, c.rect.bottom);
        }
    }
    // A class no window system makes gives no control; the template made nothing else.
    EXPECT_EQ(wnd.Item(2010), 0u);
    // Making the controls and giving them their first texts must not reach the window as
    // notifications.
    EXPECT_TRUE(wnd.Take().empty());

    // The controls go with their window.
    WindowId edit = wnd.Item(2001);
    wnd.EndWindow(0);
    EXPECT_EQ(Win_GetDlgCtrlId(edit), 0);
    EXPECT_EQ(Wnd_GetText(edit).GetLength(), 0);
}

TEST_F(NativeFixture, TextsRoundTripThroughEveryTextControl)
{
    NativeWnd wnd;
    ASSERT_TRUE(wnd.Create(false));
    // Longer than the typing limit and than Qt's own line limit of 32767.
    const std::u16string longText(40000, u'x');
    const std::u16string texts[] = {u"", u"abc", u"Gr\u00fc\u00dfe \U0001F3B5 \u65e5\u672c", longText};
    // Two edits, the push button, the check box and the label.
    for (int32_t id : {2001, 2002, 2003, 2004, 2009}) {
        for (const std::u16string& text : texts) {
            if (text.size() > 100 && id > 2002) continue;  // edits only: labels lay long texts out slowly
            SCOPED_TRACE(testing::Message() << id << " " << text.size());
            SetText(wnd.Item(id), text);
            // Lengths are counted in UTF-16 units. The note sign in the third text takes two, so
            // that text has 11 units for 10 characters.
            EXPECT_EQ(Win_SendMessage(wnd.Item(id), kMsgGetTextLength, 0, 0), intptr_t(text.size()));
            EXPECT_EQ(U16(Wnd_GetText(wnd.Item(id))), text);
            EXPECT_EQ(Wnd_IsTextEmpty(wnd.Item(id)), text.empty());
        }
    }
    // Lines of a multi-line edit end in CR LF, as the program reads them.
    SetText(wnd.Item(2002), u"one\r\ntwo");
    EXPECT_EQ(U16(Wnd_GetText(wnd.Item(2002))), u"one\r\ntwo");

    // The format's %s takes a char16_t string, and %% gives one percent sign.
    Wnd_SetTextF(wnd.Item(2001), u"%s = %d%%", u"gain", 75);
    EXPECT_EQ(U16(Wnd_GetText(wnd.Item(2001))), u"gain = 75%");

    // A short buffer gets what fits and its terminator.
    char16_t small[4] = {u'?', u'?', u'?', u'?'};
    // The size 4 includes the terminator, so three units are copied and 3 is returned, not the
    // text's full length of 10.
    EXPECT_EQ(Win_SendMessage(wnd.Item(2001), kMsgGetText, 4, reinterpret_cast<intptr_t>(small)), 3);
    EXPECT_EQ(std::u16string(small), u"gai");

    // The top-level window's text is its caption.
    EXPECT_EQ(U16(Wnd_GetText(wnd.GetWindow())), u"Native");
}

TEST(WindowText, EmptyTextAndEmbeddedZero)
{
    // A negative length gives an empty text whatever the window holds. A zero inside the text ends
    // it: five units a, b, zero, c, d come back as "ab" with length 2. The string for that case is
    // built with an explicit count, because a plain literal would stop at the zero.
    struct Case {
        intptr_t length;
        std::u16string units;
        std::u16string expected;
    } cases[] = {
        {0, u"", u""},
        {-1, u"junk", u""},
        {5, std::u16string(u"ab\0cd", 5), u"ab"},
        {3, u"abc", u"abc"},
    };
    for (const Case& c : cases) {
        // Declared before the window and still alive when Win_Destroy runs, since the window calls
        // into it.
        FixedTextWindow proc;
        proc.length = c.length;
        proc.units = c.units;
        WindowId window = Win_Create(&proc, WinRect{0, 0, 10, 10});
        ASSERT_NE(window, 0u);
        CStr text = Wnd_GetText(window);
        EXPECT_EQ(U16(text), c.expected);
        EXPECT_EQ(text.GetLength(), int(c.expected.size()));
        Win_Destroy(window);
    }
    // Without a window the text counts as empty.
    EXPECT_TRUE(Wnd_IsTextEmpty(0));
}

TEST_F(NativeFixture, WrapperMessagesRoundTrip)
{
    NativeWnd wnd;
    ASSERT_TRUE(wnd.Create(false));
    WindowId w = wnd.GetWindow();
    auto sel = [](WindowId edit) {
        // Both values start at 99, so a message that goes unanswered cannot pass for a selection
        // from 0 to 0.
        uint32_t start = 99, end = 99;
        Win_SendMessage(edit, kEmGetSel, reinterpret_cast<uintptr_t>(&start), reinterpret_cast<intptr_t>(&end));
        return std::make_pair(start, end);
    };

    for (int32_t id : {2001, 2002}) {
        SCOPED_TRACE(id);
        CWin32Edit edit;
        edit.Attach(w, id);
        edit.SetText(u"abcdef");
        EXPECT_EQ(edit.GetTextLength(), 6);
        edit.SelectAll();
        EXPECT_EQ(sel(edit.GetWindow()), std::make_pair(0u, 6u));
        // One argument selects from the start up to that position: SetSel(3) gives 0 to 3.
        edit.SetSel(3);
        EXPECT_EQ(sel(edit.GetWindow()), std::make_pair(0u, 3u));
        EXPECT_EQ(Win_SendMessage(edit.GetWindow(), kEmGetLimitText, 0, 0), 30000);
        edit.SetNoLimit();
        EXPECT_EQ(Win_SendMessage(edit.GetWindow(), kEmGetLimitText, 0, 0), 0x7FFFFFFF);
        edit.SetMargins();
        // The margins come back in one number, left in the low word and right in the high word.
        // Here left is 0 and right is 10, so 10 << 16.
        EXPECT_EQ(Win_SendMessage(edit.GetWindow(), kEmGetMargins, 0, 0), intptr_t(10) << 16);
        // Appending goes to the end even with a selection at the start.
        Edit_AppendText(u"\u00e9g", edit.GetWindow());
        EXPECT_EQ(U16(Wnd_GetText(edit.GetWindow())), u"abcdef\u00e9g");
    }
    // Positions of a multi-line edit count a line break as two units.
    CWin32Edit lines;
    lines.Attach(w, 2002);
    lines.SetText(u"ab\r\ncd");
    // Position 5 is after a, b, CR, LF and c. If the break counted as one unit, 5 would be the end
    // of the text.
    lines.SetSel(5);
    EXPECT_EQ(sel(lines.GetWindow()), std::make_pair(0u, 5u));
    Edit_AppendText(u"\r\nef", lines.GetWindow());
    EXPECT_EQ(U16(Wnd_GetText(lines.GetWindow())), u"ab\r\ncd\r\nef");

    CWin32ComboBox combo;
    combo.Attach(w, 2005);
    EXPECT_EQ(combo.GetCurSel(), -1);
    EXPECT_EQ(combo.AddString(u"Stereo"), 0);
    EXPECT_EQ(combo.AddString(u"Mono"), 1);
    EXPECT_EQ(combo.AddString(u"Surround 5.1"), 2);
    EXPECT_EQ(combo.SetCurSel(1), 1);
    EXPECT_EQ(combo.GetCurSel(), 1);
    // The search ignores case and is satisfied by the start of an item, so "sur" finds "Surround
    // 5.1".
    EXPECT_EQ(combo.SelectString(u"sur"), 2);
    EXPECT_EQ(combo.GetCurSel(), 2);
    // The two failures leave different states behind. A search without a match keeps the selection
    // at 2, while SetCurSel with an index out of range also clears it to -1.
    EXPECT_EQ(combo.SelectString(u"quad"), kCbErr);
    EXPECT_EQ(combo.GetCurSel(), 2);
    EXPECT_EQ(combo.SetCurSel(7), kCbErr);
    EXPECT_EQ(combo.GetCurSel(), -1);
    EXPECT_EQ(U16(Combo_GetItemText(combo.GetWindow(), 1)), u"Mono");
    EXPECT_EQ(Combo_GetItemText(combo.GetWindow(), 3).GetLength(), 0);
    EXPECT_EQ(Combo_GetItemText(combo.GetWindow(), -1).GetLength(), 0);
    combo.ResetContent();
    EXPECT_EQ(Win_SendMessage(combo.GetWindow(), kCbGetCount, 0, 0), 0);

    CWin32Trackbar track;
    track.Attach(w, 2006);
    track.SetRange(10, 200);
    EXPECT_EQ(Win_SendMessage(track.GetWindow(), kTbmGetRangeMin, 0, 0), 10);
    EXPECT_EQ(Win_SendMessage(track.GetWindow(), kTbmGetRangeMax, 0, 0), 200);
    track.SetPos(150);
    EXPECT_EQ(track.GetPos(), 150);
    // A position beyond the range is not refused but pulled to the nearest end, so 500 becomes
    // 200.
    track.SetPos(500);
    EXPECT_EQ(track.GetPos(), 200);

    // The range is 32-bit: beyond what two 16-bit words hold.
    CWin32Progress progress;
    progress.Attach(w, 2007);
    // 1000000 does not fit in 16 bits, and a cut to a word would show in the position and the
    // range read back below.
    progress.SetRange(0, 1000000);
    progress.SetPos(700000);
    EXPECT_EQ(progress.GetPos(), 700000);
    EXPECT_EQ(Win_SendMessage(progress.GetWindow(), kPbmGetRange, 0, 0), 1000000);
    progress.SetPos(2000000);
    EXPECT_EQ(progress.GetPos(), 1000000);

    CWin32Button check;
    check.Attach(w, 2004);
    EXPECT_FALSE(check.IsChecked());
    check.SetCheck(true);
    EXPECT_TRUE(check.IsChecked());
    check.SetCheck(false);
    EXPECT_FALSE(check.IsChecked());

    CWin32Static label;
    label.Attach(w, 2009);
    label.SetText(u"Level");
    EXPECT_EQ(U16(Wnd_GetText(label.GetWindow())), u"Level");
    label.SetIcon(nullptr);
    EXPECT_EQ(Win_SendMessage(label.GetWindow(), kStmGetIcon, 0, 0), 0);

    CWin32ListView list;
    list.Attach(w, 2008);
    EXPECT_EQ(list.InsertColumn(0, u"Track", 60), 0);
    EXPECT_EQ(list.InsertColumn(1, u"Length", 40), 1);
    WinListColumn column;
    ASSERT_EQ(Win_SendMessage(list.GetWindow(), kLvmGetColumn, 1, reinterpret_cast<intptr_t>(&column)), 1);
    EXPECT_EQ(column.format, kLvcfmtCenter);
    EXPECT_EQ(column.width, 40);
    EXPECT_EQ(list.InsertItem(0, u"Intro"), 0);
    EXPECT_EQ(list.InsertItem(5, u"Outro"), 1);  // past the end: appended
    // Inserting at 1 moves "Outro" down to row 2, which is the row read and selected further on.
    EXPECT_EQ(list.InsertItem(1, u"Middle"), 1);
    WinListItem sub;
    sub.mask = kLvifText;
    sub.item = 1;
    sub.subItem = 1;
    sub.text = u"3:20";
    EXPECT_TRUE(list.SetItem(sub));
    char16_t buffer[16] = {};
    WinListItem get;
    get.subItem = 1;
    get.buffer = buffer;
    get.bufferSize = 16;
    // wParam is the row, while the structure carries the column and the buffer. The return value
    // is the number of units copied, 4 for "3:20".
    EXPECT_EQ(Win_SendMessage(list.GetWindow(), kLvmGetItemText, 1, reinterpret_cast<intptr_t>(&get)), 4);
    EXPECT_EQ(std::u16string(buffer), u"3:20");
    get.subItem = 0;
    Win_SendMessage(list.GetWindow(), kLvmGetItemText, 2, reinterpret_cast<intptr_t>(&get));
    EXPECT_EQ(std::u16string(buffer), u"Outro");
    EXPECT_EQ(list.GetSelected(), -1);
    WinListItem select;
    // stateMask names the bits to change and state their new values, so the selected bit has to be
    // set in both.
    select.state = select.stateMask = kLvisSelected;
    Win_SendMessage(list.GetWindow(), kLvmSetItemState, 2, reinterpret_cast<intptr_t>(&select));
    EXPECT_EQ(list.GetSelected(), 2);
    list.SetFullRowSelect();
    EXPECT_EQ(Win_SendMessage(list.GetWindow(), kLvmGetExtendedStyle, 0, 0) & kLvsExFullRowSelect, kLvsExFullRowSelect);
    EXPECT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(Win_SendMessage(list.GetWindow(), kLvmGetItemCount, 0, 0), 0);
    // Deleting the rows takes the selection with them, although row 2 was selected before.
    EXPECT_EQ(list.GetSelected(), -1);
}

TEST_F(NativeFixture, SettersReportOnlyWhereTheSystemDoes)
{
    NativeWnd wnd;
    ASSERT_TRUE(wnd.Create(false));
    CWin32ComboBox combo;
    combo.Attach(wnd.GetWindow(), 2005);
    combo.AddString(u"A");
    combo.AddString(u"B");
    // Drops whatever the preparation above has reported.
    Settle(wnd);
    // The expected notes pin down a difference between setters: SetText on the single-line edit
    // reports a change, on the multi-line edit nothing. Replacing a selection reports an update
    // and then a change. The check box, the trackbar and the combo box stay silent when the
    // program sets them.
    struct Case {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> notes;
    } cases[] = {
        {"single-line set text", [&] { SetText(wnd.Item(2001), u"x"); }, {"change 2001"}},
        {"multi-line set text", [&] { SetText(wnd.Item(2002), u"x"); }, {}},
        {"replace selection", [&] { Edit_AppendText(u"y", wnd.Item(2001)); }, {"update 2001", "change 2001"}},
        {"combo select", [&] { combo.SetCurSel(1); }, {}},
        {"trackbar position", [&] { Win_SendMessage(wnd.Item(2006), kTbmSetPos, 1, 40); }, {}},
        {"check", [&] { Win_SendMessage(wnd.Item(2004), kBmSetCheck, kBstChecked, 0); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wnd.Take();
        c.act();
        // Lets notifications that are posted rather than sent arrive before the notes are
        // compared.
        Pump();
        EXPECT_EQ(wnd.Take(), c.notes);
    }
}

TEST_F(NativeFixture, UserInputReportsAsNotificationsWithTheControlIds)
{
    NativeWnd wnd;
    ASSERT_TRUE(wnd.Create(false));
    CWin32ComboBox combo;
    combo.Attach(wnd.GetWindow(), 2005);
    combo.AddString(u"A");
    combo.AddString(u"B");
    // The combo box starts at its first item and the trackbar at 50, so the arrow keys below have
    // somewhere to move and do cause a notification.
    combo.SetCurSel(0);
    Win_SendMessage(wnd.Item(2006), kTbmSetPos, 1, 50);
    // Relative to the push button, which is 40 by 14 pixels, so the point lies inside it.
    WinPoint centre{20, 5};
    Settle(wnd);

    // The cases run in order on one window, and the last three build on one another: a control
    // that loses the focus reports before the one that gains it. The combo box reports no
    // setfocus, so moving there shows just the killfocus of edit 2002.
    struct Case {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> notes;
    } cases[] = {
        {"type into the edit", [&] { WinInject_Key(wnd.Item(2001), 'X', true, kKeyStateShift, "X"); },
         {"update 2001", "change 2001"}},
        {"type into the multi-line edit", [&] { WinInject_Key(wnd.Item(2002), 'Q', true, 0, "q"); },
         {"update 2002", "change 2002"}},
        {"arrow in the combo box", [&] { WinInject_Key(wnd.Item(2005), kVkDown, true, 0); }, {"selchange 2005"}},
        {"arrow on the trackbar", [&] { WinInject_Key(wnd.Item(2006), kVkRight, true, 0); }, {"hscroll 2006"}},
        {"click the check box",
         [&] {
             WinInject_Mouse(wnd.Item(2004), WinMouseAction::Press, WinMouseButton::Left, 5, 5, kKeyStateLButton);
             WinInject_Mouse(wnd.Item(2004), WinMouseAction::Release, WinMouseButton::Left, 5, 5, 0);
         },
         {"command 2004"}},
        {"click the push button",
         [&] {
             WinInject_Mouse(wnd.Item(2003), WinMouseAction::Press, WinMouseButton::Left, centre.x, centre.y,
                             kKeyStateLButton);
             WinInject_Mouse(wnd.Item(2003), WinMouseAction::Release, WinMouseButton::Left, centre.x, centre.y, 0);
         },
         {"command 2003"}},
        {"focus the edit", [&] { Win_SetFocus(wnd.Item(2001)); }, {"setfocus 2001"}},
        {"focus on to the other edit", [&] { Win_SetFocus(wnd.Item(2002)); }, {"killfocus 2001", "setfocus 2002"}},
        {"focus the combo box", [&] { Win_SetFocus(wnd.Item(2005)); }, {"killfocus 2002"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wnd.Take();
        c.act();
        Pump();
        EXPECT_EQ(wnd.Take(), c.notes);
    }
    // The end states confirm that the input did its work and was not merely reported. The typed X
    // stands after the template's text "Name".
    EXPECT_EQ(U16(Wnd_GetText(wnd.Item(2001))), u"NameX");
    EXPECT_EQ(U16(Wnd_GetText(wnd.Item(2002))), u"q");
    EXPECT_EQ(combo.GetCurSel(), 1);
    EXPECT_GT(Win_SendMessage(wnd.Item(2006), kTbmGetPos, 0, 0), 50);
    EXPECT_EQ(Win_SendMessage(wnd.Item(2004), kBmGetCheck, 0, 0), intptr_t(kBstChecked));

    // A key that edits rather than types: Backspace takes the last character.
    WinInject_Key(wnd.Item(2001), kVkBack, true, 0);
    Pump();
    EXPECT_EQ(U16(Wnd_GetText(wnd.Item(2001))), u"Name");
    // The user's limit holds for typing, not for the program's texts.
    Win_SendMessage(wnd.Item(2001), kEmLimitText, 4, 0);
    WinInject_Key(wnd.Item(2001), 'Z', true, 0, "z");
    Pump();
    EXPECT_EQ(U16(Wnd_GetText(wnd.Item(2001))), u"Name");
    SetText(wnd.Item(2001), u"Longer name");
    EXPECT_EQ(U16(Wnd_GetText(wnd.Item(2001))), u"Longer name");
}

TEST_F(NativeFixture, EscapeTypedIntoAControlEndsTheModalWindowThroughOnCancel)
{
    NativeWnd wnd;
    wnd.onCreate = [](NativeWnd& w) {
        // The key is injected while the window is being created, because DoModal blocks the test
        // afterwards. The count of cancels tells an end by Escape from one by the posted
        // kMsgClose.
        WinInject_Key(w.Item(2001), kVkEscape, true, 0);
        Post_Message(w.GetWindow(), kMsgClose, 0, 0);  // ends a window the key left open
    };
    EXPECT_EQ(wnd.DoModal(), 0);
    EXPECT_EQ(wnd.cancels, 1);

    // The OK button ends it with 1.
    NativeWnd ok;
    ok.onCreate = [](NativeWnd& w) {
        // Space pushes a button when it is released, so both halves of the key are needed.
        WinInject_Key(w.Item(1), kVkSpace, true, 0, " ");
        WinInject_Key(w.Item(1), kVkSpace, false, 0);
    };
    EXPECT_EQ(ok.DoModal(), 1);
}

namespace {

// Stands in for the shell's colour popup: records each call and answers from a list.
struct TestPicker {
    struct Call {
        WindowId window;
        CPointV point;
        DrawColour colour;
    };
    // Uses up one answer a call. A colour is written to the caller and gives true; nullopt stands
    // for a cancelled popup and gives false with colour untouched, and so does an empty list.
    static bool Pick(WindowId window, const CPointV& point, DrawColour& colour)
    {
        // Recorded before colour is overwritten, so the entry shows the colour the popup was
        // opened with.
        calls.push_back({window, point, colour});
        if (answers.empty() || !answers.front()) {
            if (!answers.empty()) answers.erase(answers.begin());
            return false;
        }
        colour = *answers.front();
        answers.erase(answers.begin());
        return true;
    }
    static inline std::vector<Call> calls;
    static inline std::vector<std::optional<DrawColour>> answers;
};

}  // namespace

TEST_F(NativeFixture, ColourButtonPaintsItsSwatchAndCaption)
{
    // Template 0, so the button made below by hand is the one under test.
    NativeWnd wnd(0);
    ASSERT_TRUE(wnd.Create(false));
    WinControlParams params;
    params.className = "Button";
    params.text = u"Colour";
    // The button starts with the icon style on purpose. Giving it a bitmap has to replace kBsIcon
    // by kBsBitmap, which is checked below.
    params.style = kWsVisible | kBsPushButton | kBsIcon;
    params.rect = WinRect{20, 30, 120, 58};  // 100 x 28
    params.parent = wnd.GetWindow();
    params.controlId = 3000;
    WindowId button = Win_CreateControl(params);
    ASSERT_NE(button, 0u);
    CFontHolder font(u"DejaVu Sans", -11, 0);
    Win_SendMessage(button, kMsgSetFont, reinterpret_cast<uintptr_t>(font.GetFont()), 1);

    // Held by pointer so that the wrapper can be destroyed further down while the button and its
    // window live on.
    auto control = std::make_unique<CWin32ColorCtrl>();
    control->Attach(wnd.GetWindow(), 3000);
    control->SetCaption(CStr(u"Fill"));
    control->SetBkColor(0x000000FF);  // red
    const DrawBitmap* first = control->GetBitmap();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<const DrawBitmap*>(Win_SendMessage(button, kBmGetImage, kImageBitmap, 0)), first);
    EXPECT_EQ(Win_GetStyle(button) & (kBsBitmap | kBsIcon), kBsBitmap);
    DrawPoint size = DrawBitmap_GetSize(first);
    // The image is 8 pixels smaller than the button both ways: 100 x 28 gives 92 x 20.
    EXPECT_EQ(size.x, 92);
    EXPECT_EQ(size.y, 20);
    // The points trace the swatch: a grey frame from 4,0 to 23,19, the colour inside it from 5,1
    // to 22,18, and the face colour on both sides, at x = 2 and from x = 24. DrawColour has red in
    // the low byte, so 0x000000FF reads back as 0xFFFF0000.
    struct Pixel {
        int32_t x, y;
        uint32_t argb;
    } pixels[] = {
        {4, 0, 0xFF999999},  {23, 19, 0xFF999999}, {4, 10, 0xFF999999}, {23, 10, 0xFF999999},
        {10, 10, 0xFFFF0000}, {5, 1, 0xFFFF0000},  {22, 18, 0xFFFF0000}, {2, 10, 0xFFF0F0F0},
        {24, 0, 0xFFF0F0F0},  {91, 19, 0xFFF0F0F0},
    };
    for (const Pixel& p : pixels) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(DrawBitmap_GetPixel(first, p.x, p.y), p.argb);
    }
    // The caption is drawn in the area right of the swatch.
    int dark = 0;
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 24; x < 92; ++x)
            if ((DrawBitmap_GetPixel(first, x, y) & 0xFF) < 0x80) ++dark;
    EXPECT_GT(dark, 10);

    // A second colour replaces the image; the first is gone (the sanitizer sees a leak).
    control->SetBkColor(0x00FF0000);  // blue
    const DrawBitmap* second = control->GetBitmap();
    EXPECT_EQ(reinterpret_cast<const DrawBitmap*>(Win_SendMessage(button, kBmGetImage, kImageBitmap, 0)), second);
    // The new image is told by its colour, not by its address, which may be the one the first
    // image had. The pointer first must not be used from here on.
    EXPECT_EQ(DrawBitmap_GetPixel(second, 10, 10), 0xFF0000FFu);

    // The popup opens at the control's bottom-left corner over its parent; its colour
    // becomes the button's, and a cancelled popup changes nothing.
    ColourPicker_SetHook(&TestPicker::Pick);
    // The first call picks green, the second is cancelled.
    TestPicker::answers = {0x0000FF00, std::nullopt};
    TestPicker::calls.clear();
    // A value unlike the control's colour, so a result left unwritten would show.
    uint32_t colour = 0x123456;
    EXPECT_TRUE(ColorButton_DropDown(*control, colour));
    EXPECT_EQ(colour, 0x0000FF00u);
    EXPECT_EQ(DrawBitmap_GetPixel(control->GetBitmap(), 10, 10), 0xFF00FF00u);
    EXPECT_FALSE(ColorButton_DropDown(*control, colour));
    EXPECT_EQ(colour, 0x0000FF00u);
    ASSERT_EQ(TestPicker::calls.size(), 2u);
    // Left and bottom of the button's rectangle in the parent's client area. The picker is called
    // with the screen position of that point.
    WinPoint corner{20, 58};
    ASSERT_TRUE(Win_ClientToScreen(wnd.GetWindow(), corner));
    EXPECT_EQ(TestPicker::calls[0].window, wnd.GetWindow());
    EXPECT_EQ(TestPicker::calls[0].point.x, corner.x);
    EXPECT_EQ(TestPicker::calls[0].point.y, corner.y);
    EXPECT_EQ(TestPicker::calls[1].colour, 0x0000FF00u) << "the popup starts from the control's colour";
    // Besides the check that follows, this keeps the test's picker from being called by later
    // tests.
    ColourPicker_SetHook(nullptr);
    EXPECT_FALSE(ColorButton_DropDown(*control, colour)) << "no popup connected";

    // The wrapper's own font goes with it; the control stays with its window.
    control->SetFontCopy(font.GetFont());
    EXPECT_NE(control->GetOwnedFont(), nullptr);
    EXPECT_EQ(reinterpret_cast<const DrawFont*>(Win_SendMessage(button, kMsgGetFont, 0, 0)), control->GetOwnedFont());
    // Destroying the wrapper takes its image and its font with it, so the button must let go of
    // both: the two queries below return 0, while the button itself still has its id.
    control.reset();
    EXPECT_EQ(Win_GetDlgCtrlId(button), 3000);
    EXPECT_EQ(Win_SendMessage(button, kBmGetImage, kImageBitmap, 0), 0);
    EXPECT_EQ(Win_SendMessage(button, kMsgGetFont, 0, 0), 0);
}

TEST_F(NativeFixture, UnknownClassesAndParentsMakeNothing)
{
    NativeWnd wnd(0);
    ASSERT_TRUE(wnd.Create(false));
    WinControlParams params;
    params.parent = wnd.GetWindow();
    params.rect = WinRect{0, 0, 10, 10};
    // A class that is not known, an unknown name and an empty one all give 0.
    for (const char* name : {"ListBox", "Unknown", ""}) {
        params.className = name;
        EXPECT_EQ(Win_CreateControl(params), 0u) << name;
    }
    params.className = "edit";  // any case
    WindowId edit = Win_CreateControl(params);
    EXPECT_NE(edit, 0u);
    // The class name stays valid for the next two attempts, so the parent alone makes them fail:
    // first an edit, then no parent at all.
    params.parent = edit;  // a control holds no controls
    EXPECT_EQ(Win_CreateControl(params), 0u);
    params.parent = 0;
    EXPECT_EQ(Win_CreateControl(params), 0u);
    EXPECT_EQ(Win_GetDlgItem(wnd.GetWindow(), 4711), 0u);
    // A top-level window has no control id, so 0 comes back here as it does for a window that has
    // gone.
    EXPECT_EQ(Win_GetDlgCtrlId(wnd.GetWindow()), 0);
}

TEST_F(NativeFixture, ChildControlHelpersMakeEditsWithTheTemplateFont)
{
    NativeWnd wnd;
    ASSERT_TRUE(wnd.Create(false));
    WindowId pane = wnd.CreateTextPane(CRectV(0, 120, 200, 140));
    ASSERT_NE(pane, 0u);
    EXPECT_EQ(Win_GetDlgCtrlId(pane), kTextPaneId);
    // Masking with both flags and comparing with both requires the two together, not either of
    // them.
    EXPECT_EQ(Win_GetStyle(pane) & (kEsMultiLine | kEsReadOnly), kEsMultiLine | kEsReadOnly);
    EXPECT_EQ(reinterpret_cast<const DrawFont*>(Win_SendMessage(pane, kMsgGetFont, 0, 0)), wnd.Font()->GetFont());
    // Read-only: typing changes nothing; the program's appends do.
    WinInject_Key(pane, 'A', true, 0, "a");
    Pump();
    EXPECT_TRUE(Wnd_IsTextEmpty(pane));
    Edit_AppendText(u"log line\r\n", pane);
    EXPECT_EQ(U16(Wnd_GetText(pane)), u"log line\r\n");

    // The third argument asks for several lines, the fourth for a password field. The call for id
    // 78 swaps them, and the style check there also makes sure the password flag is absent.
    WindowId secret = wnd.CreateInputField(CRectV(0, 0, 50, 12), 77, false, true);
    ASSERT_NE(secret, 0u);
    EXPECT_EQ(Win_GetDlgItem(wnd.GetWindow(), 77), secret);
    EXPECT_TRUE(Win_GetStyle(secret) & kEsPassword);
    WinInject_Key(secret, 'S', true, 0, "s");
    Pump();
    // Hiding the characters concerns the display; the program reads the typed text as it is.
    EXPECT_EQ(U16(Wnd_GetText(secret)), u"s");
    WindowId notes = wnd.CreateInputField(CRectV(0, 0, 50, 30), 78, true, false);
    EXPECT_EQ(Win_GetStyle(notes) & (kEsMultiLine | kEsPassword), kEsMultiLine);
}

TEST_F(NativeFixture, FocusBetweenATreeWindowAndItsNativeChild)
{
    struct TreeWnd : CWndBase {
        TreeWnd() : CWndBase(0, 0, CPointV(10, 10), 0, 0) { SetClientSizeField(CPointV(200, 100)); }
        // Notes the other window of a focus change: with kMsgKillFocus wParam is the window that
        // gets the focus, with kMsgSetFocus the one that loses it. The message still goes to
        // CWndBase, so the tree keeps working normally.
        bool OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override
        {
            if (message == kMsgKillFocus) killTo.push_back(WindowId(wParam));
            if (message == kMsgSetFocus) setFrom.push_back(WindowId(wParam));
            return CWndBase::OnMessage(message, wParam, lParam);
        }
        std::vector<WindowId> killTo, setFrom;
    };
    TestClock clock;
    TreeWnd wnd;
    ASSERT_TRUE(wnd.Create(false));
    WinControlParams params;
    params.className = "Edit";
    params.style = kWsVisible;
    params.rect = WinRect{10, 10, 90, 30};
    params.parent = wnd.GetWindow();
    params.controlId = 500;
    WindowId edit = Win_CreateControl(params);
    ASSERT_NE(edit, 0u);
    // The focus starts on the parent, and both lists are cleared after that has settled, so they
    // hold just the moves under test.
    Win_SetFocus(wnd.GetWindow());
    Pump();
    wnd.killTo.clear();
    wnd.setFrom.clear();

    // The user moves Qt's focus into the child while a key is held: the move stays inside
    // the program.
    KeyState_Set(kVkShift, true);
    WinQt_Widget(edit)->setFocus(Qt::MouseFocusReason);
    Pump();
    EXPECT_EQ(Win_GetFocus(), edit);
    EXPECT_EQ(wnd.killTo, std::vector<WindowId>{edit});
    EXPECT_TRUE(KeyState_IsDown(kVkShift));
    WinQt_Widget(wnd.GetWindow())->setFocus(Qt::MouseFocusReason);
    Pump();
    EXPECT_EQ(Win_GetFocus(), wnd.GetWindow());
    EXPECT_EQ(wnd.setFrom, std::vector<WindowId>{edit});
    EXPECT_TRUE(KeyState_IsDown(kVkShift));
    // The key state outlasts this test's windows, so Shift is released again for whatever runs
    // next.
    KeyState_Set(kVkShift, false);

    // The tree keeps its direct drawing off a shown child.
    CGrobDispatcher* dispatcher = wnd.GetDispatcher();
    ASSERT_NE(dispatcher, nullptr);
    CRectV rect;
    EXPECT_TRUE(dispatcher->GetChildWindowRect(edit, rect));
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 10);
    EXPECT_EQ(rect.right, 90);
    EXPECT_EQ(rect.bottom, 30);
    // Registers the edit with the tree, so that the direct drawing below leaves its area out.
    wnd.GetRoot().AddChildWindow(edit);
    {
        // The inner block ends the direct drawing before pixels are read.
        CGrobWndDC direct(wnd.GetRoot());
        ASSERT_NE(direct.GetDC(), nullptr);
        Draw_FillRect(0x000000FF, *direct.GetDC(), CRectV(0, 0, 200, 100));
    }
    // The fill covers the whole client area in red. Points 5,5 and 95,35 lie outside the child and
    // are red; 10,10 and 89,29 are the child's first and last pixels, since its right and bottom
    // edges at 90 and 30 are exclusive.
    EXPECT_EQ(Win_GetPixel(wnd.GetWindow(), 5, 5), 0xFFFF0000u);
    EXPECT_EQ(Win_GetPixel(wnd.GetWindow(), 95, 35), 0xFFFF0000u);
    EXPECT_NE(Win_GetPixel(wnd.GetWindow(), 10, 10), 0xFFFF0000u);
    EXPECT_NE(Win_GetPixel(wnd.GetWindow(), 89, 29), 0xFFFF0000u);
    // Three windows give no rectangle: an unknown id, the tree's own window, and the child once it
    // is hidden.
    EXPECT_FALSE(dispatcher->GetChildWindowRect(4711, rect));
    EXPECT_FALSE(dispatcher->GetChildWindowRect(wnd.GetWindow(), rect));
    Win_Show(edit, false);
    EXPECT_FALSE(dispatcher->GetChildWindowRect(edit, rect));
}

TEST(WaitCursor, ShowsOverEveryWindowAndRestoresThePreviousCursor)
{
    CCursorHolder holder;
    WaitCursor_Begin(holder);
    ASSERT_NE(holder.cursor, nullptr);
    EXPECT_EQ(holder.previous, nullptr);
    CCursorHolder nested;
    // The holder remembers the cursor that was set before it. Holders have to be restored in the
    // reverse order of their start, or an inner one would bring back a cursor whose owner is done.
    WaitCursor_Begin(nested);
    EXPECT_EQ(nested.previous, holder.cursor);
    Cursor_Restore(nested);
    Cursor_Restore(holder);
    // Win_SetAppCursor returns the cursor it replaces, so null here means that both holders were
    // undone. The last line uses the same call to check Cursor_Set and to take the cursor off
    // again.
    EXPECT_EQ(Win_SetAppCursor(nullptr), nullptr);
    Cursor_Set(holder);
    EXPECT_EQ(Win_SetAppCursor(nullptr), holder.cursor);
}

TEST_F(NativeFixture, ControlsOfADisabledWindowTakeNoInput)
{
    NativeWnd wnd;
    ASSERT_TRUE(wnd.Create(false));
    Settle(wnd);
    Win_Enable(wnd.GetWindow(), false);  // as while a modal window it owns runs
    // Input goes straight to the children, which are not disabled themselves; their parent's state
    // has to stop it.
    WinInject_Key(wnd.Item(2001), 'A', true, 0, "a");
    WinInject_Mouse(wnd.Item(2004), WinMouseAction::Press, WinMouseButton::Left, 5, 5, kKeyStateLButton);
    WinInject_Mouse(wnd.Item(2004), WinMouseAction::Release, WinMouseButton::Left, 5, 5, 0);
    Pump();
    EXPECT_EQ(U16(Wnd_GetText(wnd.Item(2001))), u"Name");
    EXPECT_EQ(Win_SendMessage(wnd.Item(2004), kBmGetCheck, 0, 0), intptr_t(kBstUnchecked));
    EXPECT_TRUE(wnd.Take().empty());
    Win_Enable(wnd.GetWindow(), true);
    // The same key works once the window is enabled. The result has a single a, so the earlier key
    // was dropped and not held back for later.
    WinInject_Key(wnd.Item(2001), 'A', true, 0, "a");
    Pump();
    EXPECT_EQ(U16(Wnd_GetText(wnd.Item(2001))), u"Namea");
}
