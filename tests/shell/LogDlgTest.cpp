// The log viewer and the missing-items window as windows of the layer: the log text as it
// grows, the bounded tail, the placement record and the missing items' texts.
#include <gtest/gtest.h>

#include <QFontInfo>

#include "ShellDialogFixture.h"
#include "engine/display/Display.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "platform/window/WinControls.h"
#include "platform/window/WinInject.h"
#include "platform/window/WinMessages.h"
#include "shell/LogDlg.h"
#include "shell/MissingItemsDlg.h"
#include "toolkit/WndText.h"

namespace velmor {
namespace {

using test::ShellDialogs;

// The log as the viewer sees it, held in memory. It is a global because the source is built from
// plain function pointers, which carry no state of their own.
std::u16string g_file;

// Sizes are in bytes at two per UTF-16 unit, so a log with only its byte-order mark has size 2.
int64_t FileSize() { return int64_t(g_file.size() * 2); }

// Takes byte offsets and copies whole UTF-16 units, with the end cut to the log's size. For
// example, first 2 and end 10 copy four units from index 1, just past the byte-order mark. An
// empty range leaves the text empty.
void ReadFile(CStr& text, int64_t first, int64_t end)
{
    end = std::min(end, FileSize());
    text.Empty();
    if (end > first) text.SetString(g_file.data() + first / 2, int((end - first) / 2));
}

constexpr CLogFollower::Source kSource{&FileSize, &ReadFile};

std::u16string U16(const CStr& s) { return std::u16string(s.GetString(), size_t(s.GetLength())); }

// A placement written by hand: length 44, no flags, shown normally, no minimised or
// maximised position, normal rect (left, top, right, bottom).
std::vector<uint8_t> Placement(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // The three little-endian 32-bit header fields take 12 bytes. With 16 bytes of positions and
    // 16 of rectangle the record comes to the 44 it states.
    std::vector<uint8_t> bytes = {44, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    for (int i = 0; i < 16; ++i) bytes.push_back(0xFF);
    // Each coordinate goes out lowest byte first. The cast to unsigned keeps the bit pattern of a
    // negative one, so -6000 becomes 90 E8 FF FF.
    for (int32_t v : {left, top, right, bottom})
        for (int b = 0; b < 4; ++b) bytes.push_back(uint8_t(uint32_t(v) >> (8 * b)));
    return bytes;
}

// Stores a record the way the viewer does: one chunk around the raw placement bytes.
struct RawRecord : CSerializeCallback {
    std::vector<uint8_t> bytes;
    int Invoke(CBinArchive& archive) override
    {
        // The chunk has to be opened before the bytes and ended after them, so that they lie
        // inside it.
        CArchiveChunk chunk(archive);
        archive.WriteBytes(bytes.data(), bytes.size());
        chunk.End();
        return 1;
    }
};

class LogDlg : public ShellDialogs {
protected:
    void SetUp() override
    {
        ShellDialogs::SetUp();
        // Text added by one test would otherwise still be in the global log when the next one
        // starts.
        g_file = u"\uFEFF";
    }
    // Hands timer messages straight to the window, so the number of ticks is exact and no real
    // time has to pass.
    static void Ticks(const CWndCore& dlg, int n)
    {
        for (int i = 0; i < n; ++i) WinMsg_Dispatch(PostedMessage{dlg.GetWindow(), kMsgTimer, kNativeTimerId, 0});
    }
    static std::u16string EditText(const CLogDlg& dlg) { return U16(Wnd_GetText(dlg.GetEdit())); }
    static WinRect Rect(const CWndCore& dlg)
    {
        WinRect r;
        EXPECT_TRUE(dlg.GetWindowRect(r));
        return r;
    }
    // Has to run before a dialog is constructed for that dialog to open at the stored placement.
    void StorePlacement(const std::vector<uint8_t>& bytes)
    {
        RawRecord record;
        record.bytes = bytes;
        ASSERT_EQ(Registry_SaveObject(record, CStr(kLogDlgRecord)), 1);
    }
};

TEST_F(LogDlg, ShowsTheWholeLogAtTheFirstUpdateThenWhatWasAddedAndClosesFromTheWindowSystem)
{
    g_file += u"Initialising String Module \r\nInitialising Registry \r\n";
    CLogDlg dlg(kSource);
    ASSERT_NE(dlg.GetWindow(), 0u);
    ASSERT_NE(dlg.GetEdit(), 0u);
    EXPECT_EQ(WinQt_Widget(dlg.GetWindow())->windowTitle().toStdString(), "Log Output");
    // This is the largest signed 32-bit value, so the control's own limit does not cut the text
    // before the follower's cap does.
    EXPECT_EQ(Win_SendMessage(dlg.GetEdit(), kEmGetLimitText, 0, 0), 0x7FFFFFFF);
    EXPECT_TRUE(QFontInfo(WinQt_Widget(dlg.GetEdit())->font()).fixedPitch());

    // One tick short of a poll the edit must still be empty; the next tick brings the whole log,
    // without its byte-order mark.
    Ticks(dlg, kLogPollEvery - 1);
    EXPECT_TRUE(EditText(dlg).empty());
    Ticks(dlg, 1);
    EXPECT_EQ(EditText(dlg), u"Initialising String Module \r\nInitialising Registry \r\n");
    g_file += u"Initialising AppOpts \r\n";
    Ticks(dlg, kLogPollEvery);
    EXPECT_EQ(EditText(dlg), u"Initialising String Module \r\nInitialising Registry \r\nInitialising AppOpts \r\n");

    // The edit fills the client area as the window's size changes.
    WinRect outer = Rect(dlg);
    // Only the right and bottom edges move, so the window grows by 40 by 30 and the edit has to
    // follow the new client size.
    outer.right += 40;
    outer.bottom += 30;
    ASSERT_TRUE(Win_SetWindowRect(dlg.GetWindow(), outer));
    WinRect client, edit;
    ASSERT_TRUE(dlg.GetClientRect(client));
    ASSERT_TRUE(Win_GetClientRect(dlg.GetEdit(), edit));
    EXPECT_EQ(edit.right, client.right);
    EXPECT_EQ(edit.bottom, client.bottom);

    SavePng(dlg.GetWindow(), "log-output.png");
    // The title bar's close ends the window, which stores its placement.
    ASSERT_TRUE(Win_SetWindowRect(dlg.GetWindow(), WinRect{70, 90, 470, 390}));
    // The close is handled when the messages are pumped, so the window is looked at only after
    // that.
    WinInject_Close(dlg.GetWindow());
    Pump();
    EXPECT_EQ(dlg.GetWindow(), 0u);
    std::vector<uint8_t> raw;
    ASSERT_EQ(Registry_ReadCurrent(CStr(kLogDlgRecord), raw), 1);
    ASSERT_GE(raw.size(), 48u);
    // The record ends with the 44 placement bytes and a 4-byte CRC. Counting back 48 from the end
    // finds the placement whatever the length of the chunk's header in front of it.
    const std::vector<uint8_t> stored(raw.end() - 48, raw.end() - 4);  // before the record's CRC
    const std::vector<uint8_t> expected = Placement(70, 90, 470, 390);
    // Bytes 28 to 43 are the normal rectangle, the part this test set itself; the fields before it
    // are not compared here.
    EXPECT_EQ(std::vector<uint8_t>(stored.begin() + 28, stored.end()), std::vector<uint8_t>(expected.begin() + 28, expected.end()));
}

TEST_F(LogDlg, PastItsCapTheOldestTextGoesBehindOneNotice)
{
    // Each line is 19 characters, so the 100 lines make 1900, far more than the cap of 200 given
    // to the dialog below.
    for (int i = 0; i < 100; ++i) g_file += u"line " + std::u16string(1, char16_t(u'0' + i % 10)) + u" of the log\r\n";
    CLogDlg dlg(kSource, 200);
    Ticks(dlg, kLogPollEvery);
    EXPECT_EQ(EditText(dlg), dlg.GetFollower().GetText());
    // A search backwards from position 0 can match only at the start, so this asks whether the
    // text begins with the notice.
    EXPECT_EQ(EditText(dlg).rfind(u"[earlier lines dropped]\r\n", 0), 0u);
    g_file += u"the newest line\r\n";
    Ticks(dlg, kLogPollEvery);
    EXPECT_EQ(EditText(dlg), dlg.GetFollower().GetText());
    // The last of the 100 lines has i = 99 and so the digit 9. It must still stand directly before
    // the line added later.
    EXPECT_TRUE(EditText(dlg).ends_with(u"line 9 of the log\r\nthe newest line\r\n"));
}

TEST_F(LogDlg, ThePlacementRecordRoundTripsAndAnOffScreenOneComesBackVisible)
{
    StorePlacement(Placement(120, 80, 620, 480));
    {
        CLogDlg dlg(kSource);
        const WinRect r = Rect(dlg);
        EXPECT_EQ(r.left, 120);
        EXPECT_EQ(r.top, 80);
        EXPECT_EQ(r.right, 620);
        EXPECT_EQ(r.bottom, 480);
        EXPECT_TRUE(Win_IsVisible(dlg.GetWindow()));
        // The window is moved away from where the record put it, so the bytes read back below can
        // only match if the new place was stored.
        ASSERT_TRUE(Win_SetWindowRect(dlg.GetWindow(), WinRect{50, 60, 450, 360}));
        DlgMgr_Kill();  // the program's end stores it
        EXPECT_EQ(dlg.GetWindow(), 0u);
    }
    std::vector<uint8_t> raw;
    ASSERT_EQ(Registry_ReadCurrent(CStr(kLogDlgRecord), raw), 1);
    ASSERT_GE(raw.size(), 48u);
    const std::vector<uint8_t> stored(raw.end() - 48, raw.end() - 4);  // before the record's CRC
    const std::vector<uint8_t> expected = Placement(50, 60, 450, 360);
    // The header and the rectangle are compared, while bytes 12 to 27, the minimised and maximised
    // positions, are left out.
    EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.begin() + 12), std::vector<uint8_t>(expected.begin(), expected.begin() + 12));
    EXPECT_EQ(std::vector<uint8_t>(stored.begin() + 28, stored.end()), std::vector<uint8_t>(expected.begin() + 28, expected.end()));

    // A rectangle of 400 by 300 that lies wholly left of and above the origin. It must come back
    // inside the primary display with its size unchanged.
    StorePlacement(Placement(-6000, -5000, -5600, -4700));
    CLogDlg away(kSource);
    const WinRect r = Rect(away);
    const WinRect work = Display_GetPrimaryRect();
    EXPECT_GE(r.left, work.left);
    EXPECT_GE(r.top, work.top);
    EXPECT_LE(r.right, work.right);
    EXPECT_LE(r.bottom, work.bottom);
    EXPECT_EQ(r.right - r.left, 400);
    EXPECT_EQ(r.bottom - r.top, 300);

    // A record too short for a placement is reported and the template's placement stays.
    StorePlacement(std::vector<uint8_t>(20, 0));
    // Clears what earlier steps may have reported, so that the single message counted below comes
    // from this construction.
    dialogs.messages.clear();
    CLogDlg shortRecord(kSource);
    EXPECT_NE(shortRecord.GetWindow(), 0u);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Failed to serialize Log Dialog Properities data from the registry.");
}

TEST_F(LogDlg, MissingItemsShowTheCaptionTheMessageAndTheTrimmedNames)
{
    // Names lose the spaces and tabs around them and each ends with a line break, the last one
    // too. An empty list gives empty text.
    const struct {
        std::vector<const char16_t*> names;
        const char16_t* list;
    } kCases[] = {
        {{u"  Echo  ", u"\tReverb\t", u"Chorus"}, u"Echo\r\nReverb\r\nChorus\r\n"},
        {{}, u""},
    };
    for (const auto& c : kCases) {
        CStrArray names;
        for (const char16_t* name : c.names) names.Add(CStr(name));
        const WindowId window =
            CLogDlg::ShowMissingItems(0, CStr(u"Party.mix"), CStr(u"These items could not be created:"), names);
        ASSERT_NE(window, 0u);
        EXPECT_EQ(WinQt_Widget(window)->windowTitle().toStdString(), "Missing items from Party.mix");
        EXPECT_EQ(U16(Wnd_GetText(Win_GetDlgItem(window, kMissingItemsTextId))), u"These items could not be created:");
        EXPECT_EQ(U16(Wnd_GetText(Win_GetDlgItem(window, kMissingItemsListId))), c.list);
        if (!c.names.empty()) SavePng(window, "missing-items.png");
    }
    // The loop closed nothing, so one window from each of the two cases is still there.
    EXPECT_EQ(MissingItemsDlg_Count(), 2u);  // several at once

    // OK closes one; it is freed when the next one opens.
    const WindowId first = WndList_Get().back()->GetWindow();
    const WindowId ok = Win_GetDlgItem(first, int32_t(kIdCmdOk));
    WinInject_Mouse(ok, WinMouseAction::Press, WinMouseButton::Left, 10, 5, kKeyStateLButton);
    WinInject_Mouse(ok, WinMouseAction::Release, WinMouseButton::Left, 10, 5, 0);
    Pump();
    // The button's id reads as 0 once its window is gone, which shows that the click closed the
    // dialog.
    EXPECT_EQ(Win_GetDlgCtrlId(ok), 0);
    EXPECT_NE(CLogDlg::ShowMissingItems(0, CStr(u"b.mix"), CStr(u"x"), CStrArray()), 0u);
    // Two were held, the closed one was freed and a new one was added, so the count is 2 again.
    EXPECT_EQ(MissingItemsDlg_Count(), 2u);
    MissingItemsDlg_FreeAll();
    EXPECT_EQ(MissingItemsDlg_Count(), 0u);
}

}  // namespace
}  // namespace velmor

#include <unistd.h>

#include <chrono>
#include <thread>

#include "XvfbChild.h"
#include "platform/window/WinQt.h"

namespace velmor {

// The close button of the window manager's title bar, pressed by the pointer.
TEST_F(LogDlg, OnARealXDisplayTheTitleBarsCloseButtonClosesIt)
{
    // Without the variable the test only starts a child process that runs this same test on an X
    // display, and checks its result. With it set, the steps below run.
    if (!std::getenv("VELMOR_X_CHILD")) {
        const int result = test::Xvfb_RunChild("LogDlg.OnARealXDisplayTheTitleBarsCloseButtonClosesIt", "1280x800x24", "", true);
        EXPECT_EQ(result, 0) << "the log window on the X display (see the child's output above)";
        return;
    }
    CLogDlg dlg(kSource);
    const WindowId window = dlg.GetWindow();
    ASSERT_NE(window, 0u);
    Win_Show(window, true);
    const std::string id = std::to_string(WinQt_Widget(window)->winId());
    // The frame the window manager puts around it: left, right, top, bottom.
    int extents[4];
    test::Xvfb_FrameExtents(id, [] { Pump(); }, extents);
    ASSERT_GT(extents[2], 0) << "the window manager framed the window";
    WinRect client{};
    ASSERT_TRUE(Win_GetClientRect(window, client));
    // The client area's top right corner, turned into screen coordinates, is the point from which
    // the frame's widths are measured.
    WinPoint corner{client.right, 0};
    ASSERT_TRUE(Win_ClientToScreen(window, corner));
    // The close button ends the title bar on the right.
    const int x = corner.x + extents[1] - extents[2] / 2, y = corner.y - extents[2] / 2;
    const std::string click = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1";
    ASSERT_EQ(std::system(click.c_str()), 0);
    // The click comes back through the X server and the window manager some time after the command
    // ends, so the loop pumps for up to 100 rounds of 20 ms.
    for (int i = 0; i < 100 && dlg.GetWindow(); ++i) {
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(dlg.GetWindow(), 0u) << "the window is gone after its close button";
}

}  // namespace velmor
