// The pane manager in a shown main window, driven by synthetic mouse and keys on the
// offscreen platform and by the clock's test mode: splitters, dock resizing, moving and
// swapping panes, the cursors, showing and hiding, full screen with the video controls'
// countdown, and the auto-hide toolbar.
#include <gtest/gtest.h>

#include <QWidget>
#include <vector>

#include "MainWindowFixture.h"
#include "engine/AudioIO.h"
#include "foundation/BinArchive.h"
#include "foundation/SysTimer.h"
#include "media/FileTypes.h"
#include "media/MemMgr.h"
#include "mixdoc/files/MixingWnd.h"
#include "platform/resources/ResModule.h"
#include "platform/window/WinInject.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinMessages.h"
#include "platform/window/WinQt.h"
#include "platform/window/WinStyle.h"
#include "shell/appopts/AppOpts.h"
#include "shell/appstart/MainApp.h"
#include "shell/appstart/MainFrame.h"
#include "shell/appstart/MainToolbar.h"
#include "shell/appstart/MenuBar.h"
#include "shell/appstart/PaneDock.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobTitleBar.h"

namespace velmor {
namespace {

using Bytes = std::vector<uint8_t>;

class PaneManagerTest : public test::MainWindow {};

void ExpectRect(const CRectV& got, const CRectV& want, const char* what)
{
    EXPECT_TRUE(got.Equals(want)) << what << ": (" << got.left << ", " << got.top << ", " << got.right << ", "
                                  << got.bottom << ")";
}

}  // namespace

TEST_F(PaneManagerTest, SplittersStopTwentyPixelsShortAndTheReleaseRecomputesEveryShare)
{
    // The bottom dock: Snipdeck, a hidden Video Output, Prompt, sharing the extent equally.
    Dock(CPaneDock::kRight).RemovePane(Pane(CMainFrame::kPrompt));
    Dock(CPaneDock::kBottom).AddPane(Pane(CMainFrame::kPrompt));
    Frame().TogglePane(Pane(CMainFrame::kVideoOutput));
    CPaneDock& bottom = Dock(CPaneDock::kBottom);
    ASSERT_EQ(bottom.GetPaneCount(), 3);
    // Usable extent 1000 - 3 x 2 - 1 = 993, thirds of 331; the hidden pane takes no room.
    ExpectRect(Pane(CMainFrame::kSnipdeck)->GetRect(), CRectV(0, 515, 331, 700), "Snipdeck");
    ExpectRect(Pane(CMainFrame::kPrompt)->GetRect(), CRectV(333, 515, 1000, 700), "Prompt");
    EXPECT_EQ(bottom.HitTestSplitter(CPointV(332, 600)), 0);
    EXPECT_EQ(bottom.HitTestSplitter(CPointV(330, 600)), -1);

    MoveTo(332, 600, false);
    EXPECT_TRUE(CursorIs(13));
    Press(332, 600);
    MoveTo(995, 600);  // against the end of the next pane
    EXPECT_EQ(Pane(CMainFrame::kPrompt)->GetRect().left, 980);
    EXPECT_EQ(Pane(CMainFrame::kSnipdeck)->GetRect().right, 978);
    MoveTo(4, 600);  // and against its own start
    EXPECT_EQ(Pane(CMainFrame::kSnipdeck)->GetRect().right, 20);
    MoveTo(600, 600);
    Release(600, 600);
    EXPECT_FALSE(bottom.IsDraggingSplitter());
    EXPECT_FLOAT_EQ(bottom.GetPaneFraction(0), 600.0f / 993);
    EXPECT_NEAR(bottom.GetPaneFraction(1), 1.0f / 3, 0.002f);  // hidden, kept
    ExpectRect(Pane(CMainFrame::kSnipdeck)->GetRect(), CRectV(0, 515, 600, 700), "Snipdeck after");
    ExpectRect(Pane(CMainFrame::kPrompt)->GetRect(), CRectV(602, 515, 1000, 700), "Prompt after");

    // Shown again, the hidden pane comes back in its place with its share.
    Frame().TogglePane(Pane(CMainFrame::kVideoOutput));
    EXPECT_EQ(bottom.GetPane(1), Pane(CMainFrame::kVideoOutput));
    EXPECT_EQ(Pane(CMainFrame::kVideoOutput)->GetRect().left, 602);
    EXPECT_NEAR(Pane(CMainFrame::kVideoOutput)->GetRect().Width(), 331, 1);
}

TEST_F(PaneManagerTest, DockEdgesResizeWithinTheirLimitsAndStoreTheirShareOnRelease)
{
    CPaneDock& left = Dock(CPaneDock::kLeft);
    ExpectRect(left.GetRect(), CRectV(0, 71, 200, 512), "left");
    MoveTo(198, 300, false);
    EXPECT_TRUE(CursorIs(13));
    Press(198, 300);
    MoveTo(900, 300);  // toward the right dock, whose left is 850
    EXPECT_EQ(left.GetRect().right, 800);
    EXPECT_EQ(Frame().GetCentreRect().left, 800);
    MoveTo(5, 300);  // a dock keeps 50 pixels
    EXPECT_EQ(left.GetRect().right, 50);
    MoveTo(250, 300);
    Release(250, 300);
    EXPECT_FLOAT_EQ(left.GetFraction(), 0.25f);

    // The top dock against the bottom dock, with no side docks: 3 pixels apart. Its share
    // is of the height below the toolbar, and placing the frame again keeps the edge.
    Dock(CPaneDock::kRight).RemovePane(Pane(CMainFrame::kPrompt));
    Dock(CPaneDock::kTop).AddPane(Pane(CMainFrame::kPrompt));
    Frame().TogglePane(Pane(CMainFrame::kMediaBrowser));
    CPaneDock& top = Dock(CPaneDock::kTop);
    ExpectRect(top.GetRect(), CRectV(0, 71, 1000, 259), "top");
    MoveTo(500, 257, false);
    EXPECT_TRUE(CursorIs(12));
    Press(500, 257);
    MoveTo(500, 690);
    EXPECT_EQ(top.GetRect().bottom, Dock(CPaneDock::kBottom).GetRect().top - 3);
    MoveTo(500, 411);
    Release(500, 411);
    EXPECT_FLOAT_EQ(top.GetFraction(), 340.0f / 629);
    Frame().SetPlacement(Frame().GetRect());
    EXPECT_EQ(top.GetRect().bottom, 411);

    // A top dock pulled down drags the side docks' tops along and leaves them 50 pixels.
    Frame().TogglePane(Pane(CMainFrame::kMediaBrowser));
    CPaneDock& side = Dock(CPaneDock::kLeft);
    EXPECT_EQ(Frame().ResizeDockEdge(CPointV(500, 480), &top), 1);
    EXPECT_EQ(side.GetRect().top, top.GetRect().bottom);
    EXPECT_EQ(side.GetRect().Height(), 50);
    EXPECT_EQ(Frame().ResizeDockEdge(CPointV(500, top.GetRect().bottom), &top), 0);
}

TEST_F(PaneManagerTest, PanesMoveIntoDropZonesSwapWithNeighboursAndShowTheirCursors)
{
    // Over a title-bar row the move cursor; elsewhere the arrow.
    MoveTo(900, 80, false);
    EXPECT_TRUE(CursorIs(2));
    CGrobMouseEvent centre;
    centre.clientPoint = CPointV(500, 300);
    Frame().OnMouseMove(centre);
    EXPECT_TRUE(CursorIs(1));

    // The Prompt pane dropped in the bottom zone joins the bottom dock; all share equally.
    Press(900, 80);
    EXPECT_TRUE(CursorIs(2));
    MoveTo(500, 300);  // in no zone: nothing changes
    EXPECT_EQ(Dock(CPaneDock::kRight).GetPane(0), Pane(CMainFrame::kPrompt));
    MoveTo(500, 650);
    Release(500, 650);
    CPaneDock& bottom = Dock(CPaneDock::kBottom);
    ASSERT_EQ(bottom.GetPaneCount(), 3);
    EXPECT_EQ(bottom.GetPane(2), Pane(CMainFrame::kPrompt));
    for (int32_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(bottom.GetPaneFraction(i), 1.0f / 3);
    EXPECT_FALSE(Dock(CPaneDock::kRight).IsVisible());
    EXPECT_EQ(Frame().GetCentreRect().right, 1000);

    // Snipdeck dragged over its neighbour swaps places with it, each keeping its share.
    bottom.SetPaneFraction(0, 0.5f);
    bottom.SetPaneFraction(1, 0.2f);
    bottom.SetPaneFraction(2, 0.3f);
    Frame().SetPlacement(Frame().GetRect());
    const CRectV snipdeck = Pane(CMainFrame::kSnipdeck)->GetRect();
    const CRectV video = Pane(CMainFrame::kVideoOutput)->GetRect();
    Press(snipdeck.left + 60, snipdeck.top + 8);
    MoveTo(video.left + 30, video.top + 50);
    Release(video.left + 30, video.top + 50);
    EXPECT_EQ(bottom.GetPane(0), Pane(CMainFrame::kVideoOutput));
    EXPECT_EQ(bottom.GetPane(1), Pane(CMainFrame::kSnipdeck));
    EXPECT_FLOAT_EQ(bottom.GetPaneFraction(0), 0.2f);
    EXPECT_FLOAT_EQ(bottom.GetPaneFraction(1), 0.5f);
    ExpectRect(Pane(CMainFrame::kVideoOutput)->GetRect(), snipdeck, "swapped video");
    EXPECT_FALSE(Frame().IsAnyCapture());
}

TEST_F(PaneManagerTest, TogglingPanesMovesTheFocusAndTheTitleBarNoticesAnswer)
{
    CGrobTitleBar* prompt = Pane(CMainFrame::kPrompt);
    EXPECT_EQ(Frame().TogglePane(prompt), 1);
    EXPECT_FALSE(prompt->IsVisible());
    EXPECT_EQ(Frame().GetCentreRect().right, 1000);
    Frame().TogglePane(prompt);
    EXPECT_TRUE(prompt->IsVisible());
    EXPECT_TRUE(prompt->IsFocusWithin());
    Frame().TogglePane(prompt);
    EXPECT_TRUE(Frame().GetMixingWnd()->IsFocus());

    // The hide notice of a pane, its full-screen notice, the Mixing Window's, and others.
    Frame().TogglePane(prompt);
    EXPECT_EQ(Frame().HandleChildNotify(prompt, CGrobTitleBar::kCmdHide, 0), 1);
    EXPECT_FALSE(prompt->IsVisible());
    EXPECT_EQ(Frame().HandleChildNotify(prompt, 40001, 0), 1);
    CGrobTitleBar* video = Pane(CMainFrame::kVideoOutput);
    Frame().HandleChildNotify(video, CGrobTitleBar::kCmdFullScreen, 0);
    EXPECT_EQ(Frame().GetFullScreenElement(), video);
    EXPECT_EQ(Frame().HandleChildNotify(prompt, 40001, 0), 0);
    // In full screen, toggling a pane shows it full screen instead.
    Frame().TogglePane(Pane(CMainFrame::kSnipdeck));
    EXPECT_EQ(Frame().GetFullScreenElement(), Pane(CMainFrame::kSnipdeck));
    Frame().ShowMixingWindow();
    EXPECT_EQ(Frame().GetFullScreenElement(), Frame().GetMixingWnd());
    Frame().HandleChildNotify(Frame().GetMixingWnd(), kMixNotifyMaximise, 0);
    EXPECT_EQ(Frame().GetFullScreenState(), 0);
    EXPECT_FALSE(prompt->IsVisible());
    EXPECT_TRUE(video->IsVisible());
}

TEST_F(PaneManagerTest, FullScreenMakesTheWindowFramelessAndLeavingRestoresItsStateAndTheRecord)
{
    QWidget* widget = WinQt_Widget(window);
    ASSERT_NE(widget, nullptr);
    for (bool maximised : {true, false}) {
        SCOPED_TRACE(maximised ? "maximised" : "normal");
        if (maximised) Win_ShowMaximized(window);
        Pump();
        Frame().ToggleFullScreen(Pane(CMainFrame::kPrompt));
        Pump();
        EXPECT_TRUE(Win_IsMaximized(window));
        EXPECT_EQ(Win_GetStyle(window) & (kWsCaption | kWsThickFrame), 0u);
        EXPECT_EQ(Win_GetExStyle(window) & kWsExClientEdge, 0u);
        EXPECT_TRUE(widget->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_FALSE(Pane(CMainFrame::kPrompt)->GetHideButton().IsVisible());
        // Switching hands the first element back to its dock.
        Frame().ToggleFullScreen(Frame().GetMixingWnd());
        EXPECT_EQ(Pane(CMainFrame::kPrompt)->GetParent(), &Dock(CPaneDock::kRight));
        EXPECT_FALSE(Pane(CMainFrame::kPrompt)->IsVisible());
        Frame().LeaveFullScreen();
        Pump();
        EXPECT_EQ(Win_IsMaximized(window), maximised);
        EXPECT_EQ(Win_GetStyle(window) & kWsCaption, kWsCaption);
        EXPECT_EQ(Win_GetExStyle(window), kWsExClientEdge);
        EXPECT_FALSE(widget->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_TRUE(Pane(CMainFrame::kPrompt)->IsVisible());
        EXPECT_TRUE(Pane(CMainFrame::kPrompt)->GetHideButton().IsVisible());
        if (maximised) {
            Win_Restore(window);
            Pump();
        }
    }
    // Saving while a pane is full screen stores what was stored before entering.
    const Bytes before = Stored();
    Frame().ToggleFullScreen(Pane(CMainFrame::kVideoOutput));
    Pump();
    EXPECT_EQ(Stored(), before);
    EXPECT_EQ(Frame().GetFullScreenState(), 0);
}

TEST_F(PaneManagerTest, TheVideoControlsHideAfterTheDelayOfClockTimeWhateverTheTickRate)
{
    CGrobTitleBar* video = Pane(CMainFrame::kVideoOutput);
    PutCursor(500, 300);
    for (int32_t step : {10, 20}) {
        SCOPED_TRACE(step);
        Frame().ToggleFullScreen(video);
        Pump();
        const int32_t ms = MsUntilState(2, step);
        // At most one frame tick (every fifth clock tick) late; never at a fifth of it.
        EXPECT_GE(ms, 3000);
        EXPECT_LE(ms, 3000 + 5 * step);
        Frame().LeaveFullScreen();
    }

    // Only the Video Output pane hides its controls; with a delay of 0 never.
    Frame().ToggleFullScreen(Frame().GetMixingWnd());
    Run(4000);
    EXPECT_EQ(Frame().GetFullScreenState(), 1);
    Frame().LeaveFullScreen();
    AppOpts_SetFullScreenDelay(0);
    Frame().ToggleFullScreen(video);
    Run(5000);
    EXPECT_EQ(Frame().GetFullScreenState(), 1);
    Frame().LeaveFullScreen();
}

TEST_F(PaneManagerTest, AHeldButtonPausesTheCountdownAndActivityBringsTheControlsBack)
{
    CGrobTitleBar* video = Pane(CMainFrame::kVideoOutput);
    Frame().ToggleFullScreen(video);
    Pump();
    PutCursor(500, 300);
    Press(500, 300);
    Run(5000);
    EXPECT_EQ(Frame().GetFullScreenState(), 1);
    Release(500, 300);
    Run(2900);
    EXPECT_EQ(Frame().GetFullScreenState(), 1);
    Run(200);
    ASSERT_EQ(Frame().GetFullScreenState(), 2);
    EXPECT_EQ(video->GetHeaderRect().Height(), 0);  // told 2: its controls hide

    // A crawl of small moves leaves them hidden; one jump of more than 30 pixels does not.
    for (int32_t i = 1; i <= 6; ++i) MoveTo(500 + 20 * i, 300, false);
    EXPECT_EQ(Frame().GetFullScreenState(), 2);
    MoveTo(660, 300, false);
    EXPECT_EQ(Frame().GetFullScreenState(), 1);
    EXPECT_EQ(video->GetHeaderRect().Height(), CGrobTitleBar::kHeaderHeight);

    // A key brings them back wherever the cursor is, and so does a button.
    Run(3100);
    ASSERT_EQ(Frame().GetFullScreenState(), 2);
    WinInject_Key(window, kVkShift, true, kKeyStateShift);
    WinInject_Key(window, kVkShift, false, 0);
    Pump();
    EXPECT_EQ(Frame().GetFullScreenState(), 1);
    Run(3100);
    ASSERT_EQ(Frame().GetFullScreenState(), 2);
    Press(660, 300);
    Release(660, 300);
    EXPECT_EQ(Frame().GetFullScreenState(), 1);
}

TEST_F(PaneManagerTest, TheAutoHideToolbarShowsOverTheContentWhileTheCursorRestsOnTheMenuBar)
{
    Frame().SetAutoHideToolbar(true);
    const CRectV centre = Frame().GetCentreRect();
    EXPECT_EQ(centre.top, CMenuBar::kHeight);  // the toolbar lies over the docks
    PutCursor(500, 400);
    Run(400);
    EXPECT_TRUE(Frame().IsToolbarVisible());
    Run(200);
    EXPECT_FALSE(Frame().IsToolbarVisible());
    ExpectRect(Frame().GetCentreRect(), centre, "centre, toolbar hidden");

    PutCursor(500, 12);
    Run(100);
    EXPECT_FALSE(Frame().IsToolbarVisible());
    Run(150);
    EXPECT_TRUE(Frame().IsToolbarVisible());
    ExpectRect(Frame().GetCentreRect(), centre, "centre, toolbar shown");
    ExpectRect(Frame().GetToolbar()->GetRect(), CRectV(0, 24, 1000, 71), "toolbar");
    // Within the band it stays; outside for more than half a second it goes again.
    PutCursor(500, 60);
    Run(1000);
    EXPECT_TRUE(Frame().IsToolbarVisible());
    PutCursor(500, 400);
    Run(600);
    EXPECT_FALSE(Frame().IsToolbarVisible());
}

}  // namespace velmor
