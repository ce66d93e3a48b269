// Routing inside one tree: mouse targets and bubbling, hooks, hover and capture, focus,
// and keys from the focus object. No window is needed for any of it.
#include <gtest/gtest.h>

#include "GrobProbe.h"
#include "toolkit/GrobHost.h"

using namespace velmor;

namespace {

// Only the client point is set; the other fields keep the defaults of the event type.
CGrobMouseEvent At(int32_t x, int32_t y)
{
    CGrobMouseEvent event;
    event.clientPoint = CPointV(x, y);
    return event;
}

// root (0, 0, 100, 100) > panel (10, 10, 90, 90) > button (20, 20, 40, 40); a second
// button (50, 20, 70, 40) beside it.
class GrobRouting : public ::testing::Test {
protected:
    // Rectangles share the root's coordinates and are not relative to the parent: the point (25,
    // 25) lies in the button at (20, 20, 40, 40), although the panel starts at (10, 10).
    GrobRouting()
    {
        root.OnWindowSize(CRectV(0, 0, 100, 100));
        panel.Place(10, 10, 90, 90);
        button.Place(20, 20, 40, 40);
        other.Place(50, 20, 70, 40);
    }

    // Members are built in this order and destroyed in reverse, so the log exists before the first
    // probe and goes after the last one. Parents likewise precede their children.
    ProbeLog log;
    Probe root{nullptr, "root", log, false};
    Probe panel{&root, "panel", log};
    Probe button{&panel, "button", log};
    Probe other{&panel, "other", log};
};

}  // namespace

// Two conditions must hold for a click to climb one level: the handler left the event unhandled,
// and the object has its pass flag. The flags are looked at again at each level, so the panel can
// stop what the button let through.
TEST_F(GrobRouting, ClicksBubbleOnlyThroughObjectsThatPassUnhandledEvents)
{
    struct Case {
        const char* what;
        bool buttonUnhandled, buttonPasses, panelUnhandled, panelPasses, buttonRefusesHit;
        ProbeLog expected;
    };
    const Case cases[] = {
        {"handled where it lands", false, false, false, false, false, {"button.setfocus", "button.ldown"}},
        {"unhandled without the pass flag stops", true, false, false, false, false, {"button.setfocus", "button.ldown"}},
        {"handled with the pass flag stops", false, true, false, false, false, {"button.setfocus", "button.ldown"}},
        {"unhandled and passed reaches the parent", true, true, false, false, false,
         {"button.setfocus", "button.ldown", "panel.ldown"}},
        {"passed on up to the root", true, true, true, true, false,
         {"button.setfocus", "button.ldown", "panel.ldown", "root.ldown"}},
        {"the parent without the flag stops", true, true, true, false, false,
         {"button.setfocus", "button.ldown", "panel.ldown"}},
        {"a refused hit goes to the parent", false, false, false, false, true, {"panel.setfocus", "panel.ldown"}},
    };
    for (const Case& c : cases) {
        // Each case gets its own tree and log, because pass flags and focus would otherwise carry
        // over into the next case.
        ProbeLog local;
        Probe r(nullptr, "root", local, false);
        Probe p(&r, "panel", local);
        Probe b(&p, "button", local);
        r.OnWindowSize(CRectV(0, 0, 100, 100));
        p.Place(10, 10, 90, 90);
        b.Place(20, 20, 40, 40);
        b.leaveUnhandled = c.buttonUnhandled;
        p.leaveUnhandled = c.panelUnhandled;
        if (c.buttonPasses) b.SetPassUnhandledMouse();
        if (c.panelPasses) p.SetPassUnhandledMouse();
        // With the button refusing, the hit test falls back to the panel, which also contains (25,
        // 25) and so becomes the target for both focus and click.
        b.refuseHit = c.buttonRefusesHit;

        CGrobMouseEvent event = At(25, 25);
        r.DispatchLButtonDown(event);
        EXPECT_EQ(local, c.expected) << c.what;
        EXPECT_EQ(r.GetFocus(), c.buttonRefusesHit ? static_cast<CGrob*>(&p) : &b) << c.what << ": the target takes the focus";
    }
}

TEST_F(GrobRouting, ALeftReleaseTargetMayDestroyItself)
{
    // Leaves the release unhandled, then goes: its pass flag and parent were read first.
    struct Closing : Probe {
        using Probe::Probe;
        void OnLButtonUp(CGrobMouseEvent& e) override
        {
            Note("lup");
            e.unhandled = 1;
            delete this;
        }
    };
    // The object is on the heap because its own handler deletes it. The pointer is dead once the
    // release has been dispatched, so nothing after that may use it.
    auto* closing = new Closing(&panel, "closing", log);
    closing->Place(20, 50, 40, 70);
    closing->SetPassUnhandledMouse();

    CGrobMouseEvent event = At(25, 55);
    root.DispatchLButtonUp(event);
    EXPECT_EQ(log, (ProbeLog{"closing.lup", "panel.lup"}));
}

TEST_F(GrobRouting, EveryMessageButTheLeftReleaseAndMovesFocusesTheTarget)
{
    struct Case {
        void (CGrob::*dispatch)(CGrobMouseEvent&);
        bool focuses;
    };
    const Case cases[] = {
        {&CGrob::DispatchLButtonDown, true}, {&CGrob::DispatchLButtonUp, false},   {&CGrob::DispatchLButtonDblClk, true},
        {&CGrob::DispatchRButtonDown, true}, {&CGrob::DispatchRButtonUp, true},    {&CGrob::DispatchMButtonDblClk, true},
        {&CGrob::DispatchMouseMove, false},  {&CGrob::DispatchMouseWheel, true},
    };
    for (const Case& c : cases) {
        // Focus goes to the other button before each message, so the first button can hold it
        // afterwards only if that message moved it there.
        other.SetFocus();
        CGrobMouseEvent event = At(25, 25);
        (root.*c.dispatch)(event);
        EXPECT_EQ(button.IsFocus(), c.focuses) << log.back();
    }
}

TEST_F(GrobRouting, HooksSeeMouseEventsFirstNewestFirst)
{
    // Both hook objects sit in corners away from (25, 25), so the hit test cannot pick them and
    // whatever they log came through the hook.
    Probe first(&root, "first", log), second(&root, "second", log);
    first.Place(0, 0, 5, 5);
    second.Place(0, 95, 5, 100);
    first.AddMouseHook();
    second.AddMouseHook();

    CGrobMouseEvent event = At(25, 25);
    root.DispatchRButtonUp(event);
    EXPECT_EQ(log, (ProbeLog{"second.hook5", "first.hook5", "button.setfocus", "button.rup"}));

    log.clear();
    second.SetVisible(false);
    first.consumeHooks = true;
    root.DispatchMouseMove(event);
    EXPECT_EQ(log, (ProbeLog{"first.hook6"})) << "an invisible hook is skipped; a consumed event goes no further";

    log.clear();
    // The first probe still consumes hooks, yet the button hears the double click. There is no
    // set-focus entry because the button has held the focus since the right release.
    root.DispatchLButtonDblClk(event);
    EXPECT_EQ(log, (ProbeLog{"button.ldbl"})) << "double clicks have no hook kind";
}

TEST_F(GrobRouting, HoverLeavesBeforeTheNextObjectMovesAndTheCaptureTakesEverything)
{
    auto move = [this](int32_t x, int32_t y) {
        CGrobMouseEvent event = At(x, y);
        root.DispatchMouseMove(event);
    };
    move(25, 25);
    move(55, 25);
    EXPECT_EQ(log, (ProbeLog{"button.move", "button.leave", "other.move"}));
    EXPECT_EQ(root.GetHover(), &other);

    log.clear();
    // The pointer is still over the other button, so the next move makes that one leave although
    // the position has not changed. The point (500, 500) lies outside the root and still reaches
    // the capture object.
    button.SetCapture();
    move(55, 25);
    move(500, 500);
    EXPECT_EQ(log, (ProbeLog{"other.leave", "button.move", "button.move"})) << "the capture object gets every move";
    EXPECT_EQ(root.GetHover(), &button);
    EXPECT_EQ(button.lastMouse.clientPoint.x, 500);

    log.clear();
    button.ReleaseCapture();
    // Without the capture this point hits nothing: the button leaves and no object gets a move.
    // The next point, (5, 5), is in the root but outside the panel.
    move(500, 500);
    move(5, 5);
    EXPECT_EQ(log, (ProbeLog{"button.leave", "root.move"})) << "a move that hits nothing still ends the hover";
}

TEST_F(GrobRouting, KeysGoThroughTheShownFocusSubtreeThenUpTheAncestors)
{
    // button > visible (front of the list: added last), hidden > hiddenChild.
    Probe hidden(&button, "hidden", log), hiddenChild(&hidden, "hiddenChild", log), visible(&button, "visible", log);
    hidden.Place(20, 20, 30, 30);
    hiddenChild.Place(20, 20, 25, 25);
    visible.Place(30, 30, 40, 40);
    // Hiding the parent is enough to silence hiddenChild as well, since the walk does not enter a
    // hidden object.
    hidden.SetVisible(false);

    CGrobKeyEvent key;
    key.key = 'K';
    EXPECT_FALSE(root.DispatchKeyDown(key));
    EXPECT_TRUE(log.empty()) << "no focus object: no object hears the key";

    button.SetFocus();
    // Drops the set-focus entry, so that the log holds the key's route alone.
    log.clear();
    EXPECT_FALSE(root.DispatchKeyDown(key));
    EXPECT_EQ(log, (ProbeLog{"button.keydown", "visible.keydown", "panel.keydown", "root.keydown"}));

    log.clear();
    // Taking the key ends the walk inside the subtree, before the panel and the root are asked.
    visible.takeKey = 'K';
    EXPECT_TRUE(root.DispatchKeyUp(key));
    EXPECT_EQ(log, (ProbeLog{"button.keyup", "visible.keyup"}));

    log.clear();
    // The visible probe still takes 'K', which is not 40001, so the command passes it and climbs
    // to the panel.
    panel.takeKey = 40001;
    EXPECT_TRUE(root.DispatchCommand(40001));
    EXPECT_EQ(log, (ProbeLog{"button.command", "visible.command", "panel.command"}));
}

TEST_F(GrobRouting, DragsBubbleWhilePassedOn)
{
    panel.acceptDrag = true;
    CGrobDragEvent event;
    event.clientPoint = CPointV(25, 25);
    EXPECT_EQ(root.DispatchDrag(event), &panel);
    EXPECT_EQ(log, (ProbeLog{"button.setfocus", "button.drag", "panel.drag"})) << "the object under the drag takes the focus";

    // An object that neither accepts nor passes on ends the drag.
    struct Stopper : Probe {
        using Probe::Probe;
        // Returning null without calling the base class leaves the drag unpassed, so the panel is
        // not asked even though it still accepts drags.
        CGrob* OnDragOver(CGrobDragEvent&) override { return nullptr; }
    } stopper(&panel, "stopper", log);
    stopper.Place(20, 50, 40, 70);
    CGrobDragEvent stopped;
    stopped.clientPoint = CPointV(25, 55);
    EXPECT_EQ(root.DispatchDrag(stopped), nullptr);
}

TEST_F(GrobRouting, RouteLButtonUpStartsAgainFromTheRoot)
{
    button.SetPassUnhandledMouse();
    button.leaveUnhandled = true;
    CGrobMouseEvent event = At(25, 25);
    event.shift = 4;
    // The call is made on the other button, but the point lies in the first one. The target is
    // found afresh by position, and the event then bubbles to the panel, which handles it.
    EXPECT_TRUE(other.RouteLButtonUp(event));
    EXPECT_EQ(log, (ProbeLog{"button.lup", "panel.lup"}));
    EXPECT_EQ(button.lastMouse.shift, 4);
}
