// The prompt pane in a host window on the offscreen platform, driven by synthetic mouse
// moves and stepped ticks.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QWidget>
#include <algorithm>

#include "MainWindowFixture.h"
#include "PromptTextChecks.h"

#include "foundation/BinArchive.h"
#include "platform/dialogs/DialogHost.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/resources/ResModule.h"
#include "platform/window/WinInject.h"
#include "platform/window/WinMessages.h"
#include "platform/window/Window.h"
#include "shell/PromptPane.h"
#include "shell/Prompts.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobDispatcher.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/GrobPromptSink.h"

using namespace velmor;

namespace {

// Checks which prompt the pane shows for the object under the pointer, and how it keeps its
// registry of objects and windows. The first suite builds a scene of plain boxes, each with a
// fixed hover prompt id, in a host window; the second runs the main window with the prompts of its
// resource. Showing takes two steps: a mouse move reaches the objects, and the pane takes up the
// new prompt on a later tick, so tests move first, tick next and read last. The prompt store, the
// sink and the hooks are global, and both fixtures clear them at the end.
class Box : public CGrob {
public:
    Box(CGrob* parent, const CRectV& rect, int32_t hoverPrompt = 0) : CGrob(parent, false), m_hoverPrompt(hoverPrompt)
    {
        SetPlacement(rect);
    }
    int32_t GetHoverPromptId() override { return m_hoverPrompt; }
    void OnMouseMove(CGrobMouseEvent&) override {}

private:
    int32_t m_hoverPrompt;
};

// Builds one item whose title is the given word and whose blurb is About plus that word, so the
// shown text alone tells which prompt it is. Extra lines, such as a tutorial address, go before
// the blurb.
std::u16string Item(const char16_t* name, const char16_t* title, const char16_t* extra = u"")
{
    return std::u16string(u"<IDENTIFIER> = ") + name + u"\r\n<TOOLTIP> = T<tip>T\r\n<TITLE> = T<" + title + u">T\r\n" +
           extra + u"<BLURB> = T<About " + title + u">T\r\n";
}

std::u16string Text(const CGrob* grob) { return grob->GetText().GetString(); }

class PromptPaneHost : public ::testing::Test, public WinProcedure {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(WinSys_Start());
        Dialogs_SetHost(&dialogs);
        // Connected before the pane and the boxes exist, so that prompt ids set on them later
        // reach the pane.
        PromptPane_ConnectGrobs();
        Prompts_Reset();
        // An id without an item here, such as 1 for the pane itself, has empty texts.
        ASSERT_TRUE(Prompts_ParseAll(Item(u"E_PID_TOOLBAR_BTN_SAVE", u"Save") + Item(u"E_PID_TOOLBAR_BTN_OPEN", u"Open") +
                                     Item(u"E_PID_TOOLBAR_BTN_UNDO", u"Undo", u"<VTURL> = T<www.example.org/undo>T\r\n") +
                                     Item(u"E_PID_TOOLBAR_BTN_REDO", u"Redo") + Item(u"E_PID_APP", u"Application")));
        window = Win_Create(this, WinRect{100, 100, 500, 400});
        dispatcher = std::make_unique<CGrobDispatcher>(window);
        root = std::make_unique<Box>(nullptr, CRectV(0, 0, 400, 300));
        root->AttachWindow(dispatcher.get());
        dispatcher->RegisterDropTarget(root.get());
        root->OnWindowSize(CRectV(0, 0, 400, 300));
        pane = std::make_unique<CPromptPane>(root.get());
        pane->SetPlacement(CRectV(0, 0, 400, 100));
        Win_Show(window, true);
        Pump();
    }
    void TearDown() override
    {
        // The pane was built on root, so it goes while root still lives. The dispatcher is gone
        // before the window is destroyed, so WindowProc finds it null and answers those last
        // messages with 0.
        pane.reset();
        dispatcher.reset();
        root->AttachWindow(nullptr);
        root.reset();
        Win_Destroy(window);
        Pump();
        Prompts_Reset();
        Grob_SetPromptSink(nullptr);
        GIDX_SetPromptHooks(nullptr);
        Dialogs_SetHost(nullptr);
        WinSys_Stop();
    }
    intptr_t WindowProc(WindowId, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        return dispatcher && dispatcher->OnMessage(message, wParam, lParam);
    }
    static void Pump()
    {
        PostedMessage message;
        // The bound ends the loop even if handling each message posts another.
        for (int i = 0; i < 1000 && WinMsg_Peek(message, true); ++i) WinMsg_Dispatch(message);
    }
    void MoveTo(int32_t x, int32_t y)
    {
        WinInject_Mouse(window, WinMouseAction::Move, WinMouseButton::None, x, y, 0);
        Pump();
    }
    // Ticks up to and including the next one whose 25-tick divider fires.
    void TickTo25()
    {
        // The tick member carries on between calls, so the divider does not restart, and up to 25
        // advances may pass before it fires. The return stands after the Tick call so that the
        // whole tree has seen the firing tick before a test reads the pane.
        for (int i = 0; i < 25; ++i) {
            tick.Advance(i * 0.01, CPointV(), CPointV());
            root->Tick(tick);
            if (tick.HasFired(kTickDiv25)) return;
        }
    }

    ScriptedDialogHost dialogs;
    WindowId window = 0;
    std::unique_ptr<CGrobDispatcher> dispatcher;
    std::unique_ptr<Box> root;
    std::unique_ptr<CPromptPane> pane;
    CGrobTickInfo tick;
};

}  // namespace

TEST_F(PromptPaneHost, ShowsThePromptUnderTheMouse)
{
    EXPECT_EQ(CPromptPane::Get(), pane.get());
    Box button(root.get(), CRectV(10, 150, 60, 180));
    button.SetPromptId(173);
    Box group(root.get(), CRectV(100, 150, 200, 250));
    group.SetPromptId(174);
    Box part(&group, CRectV(110, 160, 150, 200));
    // The part has its own id 176 but is told to use its parent's, so the group's 174 must show.
    part.SetPromptFromParent(true);
    part.SetPromptId(176);
    // The hover id 175 competes with the object's id 3. Both have items, so the title Undo instead
    // of Application proves which one won.
    Box strip(root.get(), CRectV(250, 150, 350, 200), 175);
    strip.SetPromptId(3);
    Box bare(root.get(), CRectV(10, 200, 60, 240));

    struct Case {
        const char* what;
        int32_t x, y;
        int32_t shown;
        const char16_t* title;
    };
    const Case cases[] = {
        {"a registered button", 20, 160, 173, u"Save"},
        {"a part of its parent shows the parent's", 120, 170, 174, u"Open"},
        {"the hovered part's prompt wins over the object's", 260, 160, 175, u"Undo"},
        {"an unregistered object shows the empty prompt", 20, 220, kPromptClear, u""},
        {"the pane itself", 20, 50, 1, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MoveTo(c.x, c.y);
        TickTo25();
        EXPECT_EQ(pane->GetShownId(), c.shown);
        EXPECT_EQ(Text(pane->GetTitleLabel()), c.title);
    }
    MoveTo(260, 160);
    TickTo25();
    EXPECT_EQ(Text(pane->GetBlurbLabel()), u"About Undo");
}

TEST_F(PromptPaneHost, TutorialLineAndMenuPrompt)
{
    Box undo(root.get(), CRectV(10, 150, 60, 180));
    // 175 is the Undo item, the only one that SetUp gave a tutorial address.
    undo.SetPromptId(175);
    MoveTo(20, 160);
    TickTo25();
    ASSERT_TRUE(pane->IsTutorialShown());
    EXPECT_EQ(Text(pane->GetTutorialLabel()), u"Press the F11 key to view a video tutorial on this topic.");
    // The tutorial line takes 20 pixels: the blurb starts at 40 with it and at 20 without it, as
    // checked below for 176.
    EXPECT_EQ(pane->GetBlurbLabel()->GetRect().top, 40) << "laid out again under the tutorial line";

    GIDX_SetMenuPrompt(176);  // as a popup menu reports its highlighted command
    // The pointer stays where it is throughout. The menu's prompt covers the cursor's until 0 is
    // reported, and then the cursor's returns without a new mouse move.
    TickTo25();
    EXPECT_EQ(pane->GetShownId(), 176);
    EXPECT_FALSE(pane->IsTutorialShown());
    EXPECT_EQ(pane->GetBlurbLabel()->GetRect().top, 20);
    GIDX_SetMenuPrompt(0);
    TickTo25();
    EXPECT_EQ(pane->GetShownId(), 175) << "back to the cursor's prompt";
}

TEST_F(PromptPaneHost, RegistryStaysSorted)
{
    // Later counts are compared with this one, as the registry may already hold entries from
    // SetUp.
    const int32_t before = pane->GetRegisteredCount();
    Box a(root.get(), CRectV(0, 0, 1, 1)), b(root.get(), CRectV(0, 0, 1, 1)), c(root.get(), CRectV(0, 0, 1, 1));
    const WindowId windows[] = {0x30, 0x10, 0x20};
    for (WindowId w : windows) pane->SetWndPrompt(w, 7);
    // Setting an id on a box registers it without a call to the pane: three windows and three
    // boxes make six new entries.
    c.SetPromptId(9);
    a.SetPromptId(9);
    b.SetPromptId(9);
    EXPECT_EQ(pane->GetRegisteredCount(), before + 6);
    EXPECT_LT(pane->FindWnd(WindowId(0x10)), pane->FindWnd(WindowId(0x20)));
    EXPECT_LT(pane->FindWnd(WindowId(0x20)), pane->FindWnd(WindowId(0x30)));
    const int32_t index = pane->SetWndPrompt(WindowId(0x20), 8);
    EXPECT_EQ(index, pane->FindWnd(WindowId(0x20))) << "registering again changes the id in place";
    EXPECT_EQ(pane->GetRegisteredCount(), before + 6);
    // Removing a window that was never registered changes nothing. FindWnd answers -1 for not
    // found, since 0 is a valid index.
    pane->RemoveWnd(WindowId(0x99));
    EXPECT_EQ(pane->GetRegisteredCount(), before + 6);
    EXPECT_EQ(pane->FindWnd(WindowId(0x99)), -1);
    // The hook functions answer 1 when a pane took the call and 0, as at the end, when there is no
    // pane.
    EXPECT_EQ(GIDX_PromptRemoveWnd(0x10), 1);
    EXPECT_EQ(pane->FindWnd(WindowId(0x10)), -1);
    EXPECT_EQ(GIDX_PromptSetWnd(0x40, 5), 1);
    EXPECT_GE(pane->FindWnd(WindowId(0x40)), 0);
    pane.reset();
    EXPECT_EQ(GIDX_PromptSetWnd(0x40, 5), 0) << "no pane";
}

TEST_F(PromptPaneHost, SerializesAnEmptyChunk)
{
    CBinArchive archive;
    archive.OpenMemoryWrite(64);
    EXPECT_EQ(pane->Serialize(archive), 1);
    EXPECT_GT(archive.GetLength(), 0);
}

// The program's own main window with the shipped prompts: what the window registers, and
// what the pane shows over its panes.
namespace {

class PromptedMainWindow : public test::MainWindow {
protected:
    void SetUp() override
    {
        // Comes before the base SetUp, which builds the window, so that ids set on its controls
        // during the building find the sink connected.
        PromptPane_ConnectGrobs();
        test::MainWindow::SetUp();
        // A failed assertion in the base SetUp returns only from that method; without this line
        // the code below would carry on with a half-made fixture.
        if (HasFatalFailure()) return;
        const auto bytes = Res_Find(skin, kResPrompts, kPromptsResourceId);
        ASSERT_TRUE(Prompts_ParseResource(bytes.data(), bytes.size()));
    }
    void TearDown() override
    {
        test::MainWindow::TearDown();
        Prompts_Reset();
        Grob_SetPromptSink(nullptr);
        GIDX_SetPromptHooks(nullptr);
    }
    CPromptPane& PromptPane() { return *Frame().GetPromptPane(); }
    // The pointer at the point, then a few of the pane's ticks.
    void Hover(int32_t x, int32_t y)
    {
        MoveTo(x, y, false);
        PutCursor(x, y);
        Run(300);
    }
};

void Collect(CGrob& grob, std::vector<CGrob*>& out)
{
    out.push_back(&grob);
    for (auto* node = grob.GetChildren().GetHead(); node; node = node->next) Collect(**node->Data(), out);
}

}  // namespace

TEST_F(PromptedMainWindow, EveryControlWithAPromptIsRegisteredWithARealText)
{
    std::vector<CGrob*> grobs;
    Collect(Frame(), grobs);
    std::map<int32_t, std::string> table;  // id: tooltip
    int32_t withTip = 0;
    for (CGrob* grob : grobs) {
        const int32_t id = grob->GetPromptId();
        const std::string tip = grob->GetTooltipText().ToUtf8();
        // Skips only objects with neither an id nor a tooltip. One with an id but no tooltip goes
        // on and fails, because TooltipFault reports an empty text.
        if (id == 0 && tip.empty()) continue;
        ++withTip;
        EXPECT_EQ(test::TooltipFault(tip), "") << "prompt " << id << ": \"" << tip << "\"";
        if (id <= 0 || id >= kPromptCount) continue;
        EXPECT_GE(PromptPane().FindWnd(grob), 0) << "prompt " << id << " is not registered with the pane";
        EXPECT_EQ(test::TitleFault(Prompts_GetTooltip(id).ToUtf8(), Prompts_GetTitle(id).ToUtf8()), "") << id;
        EXPECT_EQ(test::BlurbFault(Prompts_GetBlurb(id).ToUtf8()), "") << id;
        // Controls sharing an id overwrite each other here, so the table counts different ids
        // while withTip counts controls.
        table[id] = tip;
    }
    // Lower limits, so that a walk that found few or no controls cannot pass for want of anything
    // to check.
    EXPECT_GT(withTip, 20) << "the window's controls with a prompt or a tooltip";
    EXPECT_GT(table.size(), 15u);
    std::string rows;
    for (const auto& [id, tip] : table) rows += std::to_string(id) + "\t" + tip + "\n";
    std::printf("prompt ids the main window registers:\n%s", rows.c_str());
}

TEST_F(PromptedMainWindow, ThePaneShowsThePromptOfWhatThePointerIsOver)
{
    // Inside each pane of the default arrangement and over the pane itself.
    const struct {
        const char* where;
        int32_t x, y;
    } points[] = {
        {"Media Browser", 100, 300}, {"Snipdeck", 300, 620},       {"Video Output", 850, 620},
        {"Mixing Window", 500, 300}, {"Mixing Window tabs", 260, 80},
    };
    for (const auto& p : points) {
        SCOPED_TRACE(p.where);
        Hover(p.x, p.y);
        const int32_t id = PromptPane().GetShownId();
        EXPECT_NE(id, kPromptClear);
        EXPECT_NE(id, 1) << "the pane's own prompt";
        EXPECT_FALSE(PromptPane().GetTitleLabel()->GetText().IsEmpty()) << id;
        EXPECT_EQ(PromptPane().GetTitleLabel()->GetText(), Prompts_GetTitle(id));
        EXPECT_EQ(PromptPane().GetBlurbLabel()->GetText(), Prompts_GetBlurb(id));
    }
    Hover(920, 300);
    EXPECT_EQ(PromptPane().GetShownId(), 1) << "over the Prompt pane: its own prompt";

    // The texts can be read: dark letters on the light title line and blurb area.
    Hover(300, 620);
    SavePng(window, "prompt-pane.png");
    const QImage picture = WinQt_Widget(window)->grab().toImage();
    for (CGrobLabel* label : {PromptPane().GetTitleLabel(), PromptPane().GetBlurbLabel()}) {
        const CRectV r = label->GetRect();
        int light = 0, dark = 0;
        for (int32_t y = r.top; y < std::min(r.bottom, r.top + 60); ++y)
            for (int32_t x = r.left; x < r.right; ++x) {
                // Grey runs from 0 to 255. Values from 100 to 200, such as the soft edges of
                // letters, count as neither light nor dark.
                const int grey = qGray(picture.pixel(x, y));
                light += grey > 200;
                dark += grey < 100;
            }
        // The light limit grows with the label: 200 pixels of width need more than 1000 light
        // pixels, the equal of five full rows.
        EXPECT_GT(light, (r.right - r.left) * 5) << "a light background";
        EXPECT_GT(dark, 30) << "dark letters on it";
    }
}
