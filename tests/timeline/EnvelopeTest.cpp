// Envelopes of a real mix window on the offscreen platform: the overlay caches driven by
// their own draw calls, the envelope grob edited by synthetic mouse and keys and by its
// menu, the lanes' and segments' envelopes shown on the document's events, and a picture
// for a person to look at.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "MixFixture.h"
#include "WidgetHost.h"
#include "engine/Timeline.h"
#include "foundation/Log.h"
#include "foundation/TimeValues.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTrack.h"
#include "timeline/GrobEnvelope.h"
#include "timeline/GrobSegment.h"
#include "timeline/GrobTrackArea.h"
#include "timeline/GrobTrackLane.h"
#include "timeline/OvlCache.h"
#include "timeline/TimelineWnd.h"
#include "toolkit/PopupMenu.h"

namespace velmor {
namespace {

// The owner an effect box will be: level texts, its own node images, drawn through the
// envelope cache.
class LevelOwner : public CGrobEnvelopeOwner {
public:
    // Image 32 is the picture whose half height the level mapping leaves free at the top and
    // bottom of a grob, so an owner that names it gets the same rows for its levels as the lane
    // envelopes do.
    void GetDrawInfo(CSpecEnvelope*, CGrobEnvelopeDrawInfo& info) override
    {
        info.colour = colour;
        info.node = 32;
        info.hotNode = 33;
        info.ownerFlag = 0;
    }
    // The doubled percent sign prints one: level 40 reads "Effect Level: 40.0%". The hover test
    // looks for the fixed part of this text in the tooltip.
    void FormatValue(CSpecEnvelope*, float level, int32_t, CStr& text) override
    {
        text.Format(u"Effect Level: %0.1f%%", double(level));
    }
    bool CanHide(CGrobEnvelope*) override { return false; }
    // Counts entries only; leaving the curve adds nothing, so one visit of the mouse reads 1.
    void OnEnvelopeHover(CGrobEnvelope*, bool on) override { hovers += on ? 1 : 0; }
    int32_t colour = 0x2020C0;
    int hovers = 0;
};

// Counts one event code of an object.
class EventCount : public CSpecListener {
public:
    // Listens from construction to destruction, so events sent before the counter is declared are
    // not counted. The object is held by plain pointer and has to outlive the counter, whose
    // destructor still calls it.
    EventCount(CSpecObject* object, int32_t code) : m_object(object) { object->Subscribe(code, this); }
    ~EventCount() { m_object->Unsubscribe(this); }
    void OnSpecEvent(const CSpecEvent*) override { ++count; }
    int count = 0;

private:
    CSpecObject* m_object;
};

// The command ids of a built menu in their order, read by position rather than by id. Separators
// stay in the list as 0, so an expected vector pins the grouping of the commands as well as their
// presence.
std::vector<uint32_t> MenuCommands(CPopupMenu& menu)
{
    std::vector<uint32_t> commands;
    for (int32_t i = 0; i < menu.GetItemCount(); ++i) {
        MenuItemInfo info;
        Menu_GetItem(menu.GetHandle(), uint32_t(i), true, info);
        commands.push_back(info.id);  // 0 for a separator
    }
    return commands;
}

class Envelopes : public test::WidgetHost {
protected:
    void SetUp() override
    {
        // A fatal failure inside the helper only returns from the helper; the macro makes SetUp
        // stop as well, before a window is built on an engine that did not start. TearDown runs
        // even then, and its reset of an empty pointer does nothing.
        ASSERT_NO_FATAL_FAILURE(EngineTest_Start(&boxes, "envelopes-", cache));
        wnd = std::make_unique<CTimelineWnd>(root.get());
        Layout();
        area = wnd->GetTrackArea();
        mix = wnd->GetDocument();
        // The scale is in seconds a column, so 0.2 is zoomed out to five columns a second. The
        // drag tests depend on it: 20 columns are 2 s here and 150 columns are 15 s.
        mix->SetZoomScale(0.1);  // ten columns a second
        mix->SetMixRangeRaw(0.0, 200.0);
        mix->SetSwitch22(0);
    }
    void TearDown() override
    {
        // The window goes while the engine still runs. The pointers area and mix were borrowed
        // from it and are not used after this.
        wnd.reset();
        EngineTest_Stop();
    }
    void Layout() { wnd->SetPlacement(FullAreaWindowRect()); }
    // Adds a lane under the document lock and lays the window out once the lock is released, so
    // that the rectangles a test reads next already include the new lane.
    CSpecLane* AddLane(int32_t type = kSpecLaneAudio, int32_t height = 100)
    {
        CSpecLane* lane = nullptr;
        {
            CSpecLock lock(kSpecLockBoth, mix);
            lane = mix->AddLane(type);
            lane->SetHeight(height);
        }
        Layout();
        return lane;
    }
    // The lane's volume envelope, on, with nodes {time, level}.
    CGrobEnvelope* Volume(CSpecLane* lane, std::initializer_list<std::pair<double, float>> nodes)
    {
        CSpecEnvelope* envelope = lane->GetVolumeEnvelope();
        {
            CSpecLock lock(kSpecLockBoth, mix);
            for (const auto& [t, v] : nodes) envelope->InsertPointAt(v, 1, t);
            envelope->SetEnabled(true);
        }
        return TrackLane_Of(lane)->GetEnvelopeGrob(CGrobTrackLane::kEnvVolume);
    }
    static CPointV Centre(const CRectV& r) { return CPointV((r.left + r.right) / 2, (r.top + r.bottom) / 2); }
    // The pixel to press for node i, taken from its present rectangle. It has to be asked for
    // again after an edit, a zoom or a new placement, since an earlier point stays where the node
    // used to be.
    static CPointV NodeAt(CGrobEnvelope* g, int32_t i) { return Centre(g->GetNodeRect(i)); }
    // Nodes store their time as a fraction of the envelope's length. In an envelope that starts at
    // 2 s and lasts 20 s, a stored 0.25 is 2 + 0.25 * 20 = 7 s.
    double Time(CSpecEnvelope* e, int32_t i) const { return e->GetStart() + e->GetPoint(i).time * e->GetLength(); }
    // An event for calling a grob's handler directly, without the window choosing which grob is
    // hit. Only the point is filled in, and the handler may write its tooltip into the same event.
    CGrobMouseEvent MoveEvent(const CPointV& p)
    {
        CGrobMouseEvent event;
        event.clientPoint = p;
        return event;
    }

    CScriptedBoxes boxes;
    std::filesystem::path cache;
    std::unique_ptr<CTimelineWnd> wnd;
    CGrobTrackArea* area = nullptr;
    CTimeline* mix = nullptr;
};

// ---- the caches ----

TEST_F(Envelopes, CachesServeOnlyAreasTheyCoverAndFreeWhatIsNotDrawnWithinTwoPasses)
{
    CDrawDC target;
    ASSERT_TRUE(target.CreateCompatible(nullptr));
    // The height comes first: this is a bitmap 400 wide and 200 high, as the fill below shows.
    ASSERT_TRUE(target.ResizeBitmap(200, 400));
    CCXOvlCache fades;
    const CRectV fade(10, 10, 110, 60);
    const CRectV wide(10, 110, 6010, 160);  // wider than a miss renders whole
    // The steps build on each other, so their order matters: a count that stays means the draw was
    // served by an entry already there, one that rises means a new one was rendered. Step seven
    // reaches column 1200 and is served, step eight reaches 1400 and is not, so the margin ends
    // between the two.
    struct Step {
        CRectV rect, clip;
        int32_t kind;
        int32_t count;  // entries after the draw
        const char* why;
    } steps[] = {
        {fade, CRectV(0, 0, 60, 100), 0, 1, "a new entry: the whole fade, though half is visible"},
        {fade, CRectV(0, 0, 200, 100), 0, 1, "the whole fade: served"},
        {fade, CRectV(0, 0, 200, 100), 1, 2, "another curve kind"},
        {wide, CRectV(0, 100, 60, 200), 0, 3, "a wide one: only the part asked for"},
        {wide, CRectV(20, 120, 50, 150), 0, 3, "inside it: served"},
        {wide, CRectV(0, 100, 200, 200), 0, 4, "scrolled past it: the part with a margin each side"},
        {wide, CRectV(50, 110, 1200, 130), 0, 4, "the margin serves the next steps"},
        {wide, CRectV(1300, 110, 1400, 130), 0, 5, "past the margin: anew"},
    };
    Draw_FillRect(0x000000, target, CRectV(0, 0, 400, 200));
    for (const Step& s : steps) {
        // The return value is 1 for a hit and for a miss alike; only the count tells them apart.
        EXPECT_EQ(fades.Draw(target, s.rect, s.clip, s.kind, 1, 0.1), 1) << s.why;
        EXPECT_EQ(fades.GetCount(), s.count) << s.why;
    }
    // Both linear curves cross the middle of the fade in opaque white.
    EXPECT_GT(DrawBitmap_GetPixel(target.GetSelectedBitmap(), 60, 35) & 0xFF, 200u);
    EXPECT_LT(DrawBitmap_GetPixel(target.GetSelectedBitmap(), 300, 35) & 0xFF, 10u) << "nothing outside the fade";

    // A clip that misses the fade returns without the lock another thread holds.
    std::promise<void> held, release;
    std::thread holder([&] {
        CCritLock lock(fades.GetLock());
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    // The clip begins at column 200 and the fade ends at 110, so nothing is drawn and the result
    // is 0.
    EXPECT_EQ(fades.Draw(target, fade, CRectV(200, 0, 300, 100), 0, 1, 0.1), 0);
    release.set_value();
    holder.join();

    // Drawn between the passes: kept; not drawn since the last pass: freed.
    fades.Maintenance();
    EXPECT_EQ(fades.GetCount(), 5);
    EXPECT_EQ(fades.Draw(target, fade, fade, 0, 1, 0.1), 1);
    fades.Maintenance();
    EXPECT_EQ(fades.GetCount(), 1);
    fades.Maintenance();
    EXPECT_EQ(fades.GetCount(), 0);

    // Effect backgrounds at 0.8 opacity: a white box over black comes out light grey.
    COvlBkdCache effects;
    // The fades left white in the bitmap, and the blend below is only predictable over black.
    Draw_FillRect(0x000000, target, CRectV(0, 0, 400, 200));
    const COvlEffectLook look{{0, 0}, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    EXPECT_EQ(effects.Draw(CRectV(200, 0, 300, 50), target, CRectV(200, 0, 300, 50), look), 1);
    const uint32_t grey = DrawBitmap_GetPixel(target.GetSelectedBitmap(), 250, 25) & 0xFF;
    // 0.8 of 255 over 0 is 204; the 3 allows for rounding in the blend.
    EXPECT_NEAR(int(grey), 204, 3);

    // One label bitmap per name.
    COvlLabelCache labels;
    // Four draws and three entries: the second "Reverb" reuses the first, while "reverb" counts as
    // another name because case matters.
    for (const char16_t* name : {u"Reverb", u"Echo", u"Reverb", u"reverb"})
        labels.Draw(target, CRectV(0, 0, 400, 200), CRectV(10, 100, 200, 116), CStr(name), 0xFFFFFF);
    EXPECT_EQ(labels.GetCount(), 3);
}

TEST_F(Envelopes, EnvelopeOverlaysAreKeyedByPointsZoomAndSizeAndLoggedWhenAny)
{
    CSpecLane* a = AddLane();
    CSpecLane* b = AddLane();
    LevelOwner owner;
    CGrobEnvelope* lanes[] = {Volume(a, {{5.0, 40.0f}, {20.0, 80.0f}}), Volume(b, {{5.0, 40.0f}, {20.0, 80.0f}})};
    // Second grobs over the same envelopes and rectangles as the lanes' own, but with the effect
    // owner. The owner is declared before them and so is destroyed after them, which matters
    // because they call it for colours, texts and hovering.
    std::unique_ptr<CGrobEnvelope> grobs[2];
    for (int i = 0; i < 2; ++i) {
        grobs[i] = std::make_unique<CGrobEnvelope>(lanes[i]->GetEnvelope(), TrackLane_Of(i ? b : a), area, mix,
                                                   &owner, true);
        grobs[i]->SetPlacement(lanes[i]->GetRect());
    }
    CDrawDC target;
    ASSERT_TRUE(target.CreateCompatible(nullptr));
    ASSERT_TRUE(target.ResizeBitmap(kHeight, kWidth));
    const CRectV all(0, 0, kWidth, kHeight);
    COvlCache cache;
    auto draw = [&](int i) { return cache.Draw(target, all, *grobs[i]); };
    EXPECT_EQ(draw(0), 1);
    EXPECT_EQ(draw(1), 1);
    EXPECT_EQ(cache.GetCount(), 1) << "equal envelopes of equal size share one entry";
    // The curve was blended where the grob draws it directly.
    const CPointV node = NodeAt(grobs[0].get(), 0);
    EXPECT_NE(DrawBitmap_GetPixel(target.GetSelectedBitmap(), node.x, node.y) & 0xFFFFFF, 0u);

    {
        CSpecLock lock(kSpecLockBoth, mix);
        // Only the first lane's second node changes, from 80 to 70. The second envelope still has
        // the old points, so the new entry belongs to the first alone.
        a->GetVolumeEnvelope()->SnapValue(1, 70.0f, INT32_MAX);
    }
    EXPECT_EQ(draw(0), 1);
    EXPECT_EQ(cache.GetCount(), 2) << "one breakpoint changed";
    mix->SetZoomScale(0.2);
    // The second envelope was not edited, so the zoom alone makes its old entry unfit.
    EXPECT_EQ(draw(1), 1);
    EXPECT_EQ(cache.GetCount(), 3) << "zoomed";
    // Zooms within 1e-5 s a pixel are the same.
    COvlEnvelopeKey k1, k2;
    // Both keys are default made and equal in the rest, so the time scale alone decides the
    // comparison.
    k1.timeScale = 0.1f;
    k2.timeScale = 0.1f + 5e-6f;
    EXPECT_TRUE(k1 == k2);
    k2.timeScale = 0.1f + 2e-5f;
    EXPECT_FALSE(k1 == k2);

    // Painted in the window, effect envelopes go through the program's cache, unless
    // hovered: then the wider curve is drawn directly.
    ASSERT_EQ(OvlCache_Init(), 1);
    Paint();
    EXPECT_GE(OvlCache_Get()->GetCount(), 1);
    // The point is 15 columns right of the second node, clear of its picture, so that the line is
    // hit and not the node. Its row comes from the curve: column to time, time to level, level to
    // row.
    const CPointV onCurve = NodeAt(grobs[0].get(), 1);
    CGrobMouseEvent move;
    move.clientPoint = CPointV(onCurve.x + 15, grobs[0]->ValueToY(grobs[0]->GetEnvelope()->GetValueAt(
                                                   area->XToTime(onCurve.x + 15))));
    ASSERT_TRUE(grobs[0]->AcceptsHit(move.clientPoint));
    grobs[0]->OnMouseMove(move);
    EXPECT_TRUE(grobs[0]->IsHovered());
    EXPECT_EQ(owner.hovers, 1);
    EXPECT_NE(move.tooltipText.ToUtf8().find("Effect Level: "), std::string::npos);
    OvlCache_Term();
    Paint();  // without the cache the curves are drawn directly

    // The log is opened only now, for the messages of the maintenance passes.
    ASSERT_TRUE(Log_Init(true, 1, u"Corvelund", u"VelmorPC", u"Build for tests", true));
    // Reads what was written after a given log size. Each check takes the size first, so text of
    // an earlier pass cannot satisfy it or spoil it.
    auto logged = [](int64_t from) {
        CStr text;
        Log_ReadText(text, from, Log_GetSize());
        return text.ToUtf8();
    };
    const int64_t start = Log_GetSize();
    cache.Maintenance();  // every entry was drawn: all stay
    EXPECT_EQ(cache.GetCount(), 3);
    EXPECT_NE(logged(start).find("3 cached grob envelope overlays"), std::string::npos);
    // Nothing was drawn since the pass before, so this one frees all three entries and the next
    // finds the cache empty.
    cache.Maintenance();
    EXPECT_EQ(cache.GetCount(), 0);
    const int64_t empty = Log_GetSize();
    cache.Maintenance();
    EXPECT_EQ(logged(empty).find("cached grob"), std::string::npos) << "an empty cache logs nothing";
    Log_Kill();
}

TEST_F(Envelopes, TheModuleMakesTheCachesAndItsTaskPurgesThemEverySecond)
{
    // Three calls bring up four caches: the label cache has no call of its own here, yet it is
    // there after these and gone after the three matching Term calls.
    ASSERT_EQ(CXOvlCache_Init(), 1);
    ASSERT_EQ(OvlBkdCache_Init(), 1);
    ASSERT_EQ(OvlCache_Init(), 1);
    ASSERT_TRUE(CXOvlCache_Get() && OvlBkdCache_Get() && OvlLabelCache_Get() && OvlCache_Get());
    CDrawDC target;
    ASSERT_TRUE(target.CreateCompatible(nullptr));
    ASSERT_TRUE(target.ResizeBitmap(100, 100));
    // The draw leaves the new entry marked as used, so it takes two passes, two seconds of the
    // stepped timer, to be freed.
    CXOvlCache_Get()->Draw(target, CRectV(0, 0, 50, 50), CRectV(0, 0, 100, 100), 2, 1, 0.1);
    SysTimer_TestStep(1000);
    EXPECT_EQ(CXOvlCache_Get()->GetCount(), 1) << "one pass clears the used flag";
    SysTimer_TestStep(1000);
    EXPECT_EQ(CXOvlCache_Get()->GetCount(), 0);
    CXOvlCache_Term();
    OvlBkdCache_Term();
    OvlCache_Term();
    EXPECT_TRUE(!CXOvlCache_Get() && !OvlBkdCache_Get() && !OvlLabelCache_Get() && !OvlCache_Get());
    SysTimer_TestStep(1000);  // no task left over a freed cache
}

// ---- the envelope grob ----

TEST_F(Envelopes, LevelsAndRowsMapBothWaysByOrientation)
{
    CSpecLane* lane = AddLane();
    CGrobTrackLane* grob = TrackLane_Of(lane);
    const CRectV r = grob->GetRect();
    // A level's row is the centre of its node, so half a picture is kept free at each end for the
    // nodes at 0 and 100 to fit. In a grob of 100 rows with a picture 10 high, the levels would
    // spread over the 90 rows between.
    const int32_t half = GIDX_GetImageSize(32).y / 2;
    ASSERT_GT(half, 0) << "the node pictures are in the skin";
    struct Case {
        int32_t envelope;
        float level;
        int32_t y;
    } cases[] = {
        {CGrobTrackLane::kEnvVolume, 100.0f, r.top + half},
        {CGrobTrackLane::kEnvVolume, 0.0f, r.bottom - half},
        {CGrobTrackLane::kEnvPan, 100.0f, r.bottom - half},  // the pan envelope is upside down
        {CGrobTrackLane::kEnvPan, 0.0f, r.top + half},
        {CGrobTrackLane::kEnvVolume, 50.0f, r.top + half + (r.Height() - 2 * half) / 2},
    };
    for (const Case& c : cases) {
        CGrobEnvelope* e = grob->GetEnvelopeGrob(c.envelope);
        SCOPED_TRACE(std::to_string(c.envelope) + " " + std::to_string(c.level));
        EXPECT_NEAR(e->ValueToY(c.level), c.y, 1);
        // No level is negative, so a call that reports success without writing its result is
        // caught.
        float back = -1.0f;
        ASSERT_TRUE(e->YToValue(e->ValueToY(c.level), back));
        // A row stands for more than one level: with 90 usable rows it is 100 / 90, about 1.11.
        // The way back can miss by up to a row, and the tolerance is computed from the real height
        // for that reason.
        EXPECT_NEAR(back, c.level, 100.0 / (r.Height() - 2 * half) + 0.01);
    }
    float level = 0.0f;
    CGrobEnvelope* volume = grob->GetEnvelopeGrob(CGrobTrackLane::kEnvVolume);
    ASSERT_TRUE(volume->YToValue(r.top - 50, level));
    EXPECT_EQ(level, 100.0f) << "rows above the grob read its top";
    ASSERT_TRUE(volume->YToValue(r.bottom + 50, level));
    EXPECT_EQ(level, 0.0f);
}

TEST_F(Envelopes, NodesDragWithinTheirNeighboursAndClicksAwayReachTheLane)
{
    CSpecLane* lane = AddLane();
    CGrobEnvelope* g = Volume(lane, {{5.0, 50.0f}, {10.0, 50.0f}, {15.0, 50.0f}});
    CSpecEnvelope* e = g->GetEnvelope();
    ASSERT_TRUE(g->IsVisible());
    Paint();
    // The middle node dragged far right and up: it stops 1 ms before the last one.
    CPointV p = NodeAt(g, 1);
    // The press on a node starts the drag. The 150 columns ask for 15 s to the right, that is 25
    // s, but the neighbour at 15 s holds the node at 14.999.
    Press(p.x, p.y);
    EXPECT_TRUE(g->IsDragging());
    Drag(p.x + 150, g->ValueToY(80.0f));
    Release(p.x + 150, g->ValueToY(80.0f));
    EXPECT_FALSE(g->IsDragging());
    EXPECT_NEAR(Time(e, 1), 15.0 - 0.001, 1e-6);
    // The level comes from a whole row, and a row in a lane this high is worth about one level,
    // hence the 1.5.
    EXPECT_NEAR(e->GetPoint(1).value, 80.0f, 1.5f);
    // And left past the first one.
    p = NodeAt(g, 1);
    Press(p.x, p.y);
    Drag(5, p.y);
    Release(5, p.y);
    EXPECT_NEAR(Time(e, 1), 5.0 + 0.001, 1e-6);
    ASSERT_EQ(e->GetPointCount(), 3);

    // A press far from the curve is not the envelope's: the lane takes it.
    {
        CSpecLock lock(kSpecLockBoth, mix);
        // Deselected first, so that a selected lane afterwards can only come from the press below.
        lane->SetSelected(false);
    }
    const CRectV r = g->GetRect();
    const CPointV away(TrackLane_Of(lane)->GetRect().left + 300, g->ValueToY(95.0f));
    ASSERT_LT(away.y, g->ValueToY(50.0f) - 10);
    EXPECT_FALSE(g->AcceptsHit(away));
    Press(away.x, away.y);
    Release(away.x, away.y);
    EXPECT_FALSE(g->IsDragging());
    EXPECT_TRUE(lane->IsSelected());
    EXPECT_EQ(e->GetPointCount(), 3);
    // The point lies inside the grob's rectangle, so it was refused for its distance from the
    // curve and not for missing the grob.
    EXPECT_TRUE(r.Contains(away.x, away.y));
}

TEST_F(Envelopes, ALineDragKeepsTheLevelDifferenceAndTheSpacing)
{
    CSpecLane* lane = AddLane();
    CGrobEnvelope* g = Volume(lane, {{5.0, 90.0f}, {15.0, 60.0f}, {25.0, 50.0f}});
    CSpecEnvelope* e = g->GetEnvelope();
    Paint();
    const int32_t x = area->TimeToX(10.0, kTimeToXDown);
    const int32_t y = g->ValueToY(e->GetValueAt(10.0));
    ASSERT_TRUE(g->AcceptsHit(CPointV(x, y)));
    // A press on the line between two nodes takes hold of both, here the nodes at 5 s and 15 s.
    Press(x, y);
    // The move asks for 20 s, but the right node may go only from 15 to 24.999, and the left one
    // follows to 14.999. In level the upper node has 10 to go, from 90 to 100, so the lower one
    // stops near 70 and the difference of 30 survives.
    Drag(x + 200, y - 40);  // far up and right: the upper node passes 100, the pair meets node 2
    Release(x + 200, y - 40);
    EXPECT_NEAR(e->GetPoint(0).value, 100.0f, 0.01f);
    EXPECT_NEAR(e->GetPoint(0).value - e->GetPoint(1).value, 30.0f, 1.01f);
    EXPECT_NEAR(Time(e, 1), 25.0 - 0.001, 1e-6) << "stopped before the next node";
    EXPECT_NEAR(Time(e, 1) - Time(e, 0), 10.0, 1e-6);

    // Before the first node the line carries the start value with the first node.
    CGrobEnvelope* h = Volume(AddLane(), {{10.0, 40.0f}});
    CSpecEnvelope* f = h->GetEnvelope();
    const CPointV start(area->TimeToX(5.0, kTimeToXDown), h->ValueToY(40.0f));
    // The press is at 5 s, left of the only node at 10 s, where the curve runs flat at the start
    // value.
    Press(start.x, start.y);
    Drag(start.x + 20, h->ValueToY(20.0f));
    Release(start.x + 20, h->ValueToY(20.0f));
    EXPECT_NEAR(f->GetPoint(0).value, 20.0f, 1.5f);
    // Compared exactly: the start value and the first node must hold the same number, or the line
    // before the node would no longer be flat.
    EXPECT_EQ(f->GetDefault(), f->GetPoint(0).value);
    EXPECT_NEAR(Time(f, 0), 12.0, 1e-6) << "twenty columns later";
}

TEST_F(Envelopes, ArrowKeysMoveSelectedNodesTenTimesFurtherWhileAKeyRepeats)
{
    CSpecLane* lane = AddLane();
    CGrobEnvelope* g = Volume(lane, {{10.0, 50.0f}, {20.0, 50.0f}});
    CSpecEnvelope* e = g->GetEnvelope();
    CPointV p = NodeAt(g, 0);
    // A press and release without a move selects the node and gives the grob the focus; the keys
    // need both.
    Press(p.x, p.y);
    Release(p.x, p.y);
    ASSERT_EQ(g->GetSelection().GetCount(), 1);
    ASSERT_TRUE(g->IsFocus());
    struct Case {
        uint32_t key;
        bool repeat;
        double dt;
        float dv;
    } cases[] = {
        {kVkRight, false, 0.001, 0.0f}, {kVkRight, true, 0.01, 0.0f}, {kVkLeft, false, -0.001, 0.0f},
        {kVkUp, false, 0.0, 0.1f},      {kVkUp, true, 0.0, 1.0f},     {kVkDown, false, 0.0, -0.1f},
    };
    // The cases run on from each other without a reset, so each one measures the change from the
    // state just before its key.
    for (const Case& c : cases) {
        const double t = Time(e, 0);
        const float v = e->GetPoint(0).value;
        Key(c.key, c.repeat);
        SCOPED_TRACE(std::to_string(c.key) + (c.repeat ? " repeating" : ""));
        EXPECT_NEAR(Time(e, 0) - t, c.dt, 1e-7);
        EXPECT_NEAR(e->GetPoint(0).value - v, c.dv, 1e-4);
        EXPECT_NEAR(e->GetDefault(), e->GetPoint(0).value, 1e-6) << "the first node carries the start value";
    }

    // Near its neighbour a node stops 1 ms short; alone it is not held back.
    {
        CSpecLock lock(kSpecLockBoth, mix);
        // 1.5 ms before the neighbour at 20 s. With 1 ms kept as distance, 0.5 ms is left of the
        // 10 ms a repeating key asks for.
        e->MovePoint(0, 20.0 - 0.0015);
    }
    Key(kVkRight, true);
    EXPECT_NEAR(Time(e, 0), 20.0 - 0.001, 1e-7) << "the step is cut to the 0.5 ms of room";
    {
        CSpecLock lock(kSpecLockBoth, mix);
        e->RemovePoint(1);
    }
    Key(kVkRight, true);
    // Two repeating steps of 10 ms give the 0.02 s expected below, past the place where the
    // neighbour used to hold the node.
    Key(kVkRight, true);
    EXPECT_NEAR(Time(e, 0), 20.0 - 0.001 + 0.02, 1e-7) << "one node moves freely";
    Key(kVkEscape);
    EXPECT_EQ(g->GetSelection().GetCount(), 0);
}

TEST_F(Envelopes, TheMenuOffersWhatTheClickAllowsAndItsCommandsEdit)
{
    CSpecLane* lane = AddLane();
    CGrobEnvelope* g = Volume(lane, {{5.0, 20.0f}, {10.0, 40.0f}, {15.0, 60.0f}});
    CSpecEnvelope* e = g->GetEnvelope();
    const uint32_t shapes = uint32_t(CSpecEnvelope::GetShapeCount());
    // Builds a fresh menu for a click at p without showing it, so each list reflects the selection
    // at the time of the call.
    auto menu = [&](const CPointV& p) {
        CPopupMenu m;
        g->BuildMenu(m, p);
        return MenuCommands(m);
    };
    // Off a node: insert, the shapes, reset and hide.
    const CPointV line(area->TimeToX(7.5, kTimeToXDown), g->ValueToY(e->GetValueAt(7.5)));
    std::vector<uint32_t> off = menu(line);
    // Insert and a separator make 2, then come the shapes, then a separator, reset and hide make
    // 3. The indices below step over the shapes, so a new shape does not break them.
    ASSERT_EQ(off.size(), 2 + shapes + 3);
    EXPECT_EQ(off[0], uint32_t(kEnvCmdInsertNode));
    EXPECT_EQ(off[1], 0u);
    EXPECT_EQ(off[2 + shapes], 0u);
    EXPECT_EQ(off[3 + shapes], uint32_t(kEnvCmdReset));
    EXPECT_EQ(off[4 + shapes], uint32_t(kEnvCmdHide));
    // On an unselected node.
    const std::vector<uint32_t> plain = {kEnvCmdDeleteNode, 0, kEnvCmdReset, kEnvCmdHide};
    EXPECT_EQ(menu(NodeAt(g, 0)), plain);
    // Two selected: "Level Selected Nodes" only on a selected node.
    g->SelectNode(0, false);
    // With true the click toggles and keeps the rest of the selection; with false it replaces the
    // selection. That is why the same call on node 0 further down first takes it out and then puts
    // it back.
    g->SelectNode(2, true);
    const std::vector<uint32_t> onSelected = {kEnvCmdDeleteNode, 0, kEnvCmdDeleteSelected, kEnvCmdLevelSelected, 0,
                                              kEnvCmdReset, kEnvCmdHide};
    EXPECT_EQ(menu(NodeAt(g, 2)), onSelected);
    const std::vector<uint32_t> onOther = {kEnvCmdDeleteNode, 0, kEnvCmdDeleteSelected, 0, kEnvCmdReset, kEnvCmdHide};
    EXPECT_EQ(menu(NodeAt(g, 1)), onOther);
    g->SelectNode(0, true);
    const std::vector<uint32_t> single = {kEnvCmdDeleteNode, 0, kEnvCmdDeleteSelected, 0, kEnvCmdReset, kEnvCmdHide};
    EXPECT_EQ(menu(NodeAt(g, 2)), single) << "one node selected";
    g->SelectNode(0, true);

    // The clicked node gives the level: node 2 stands at 60, so the selected node 0 goes from 20
    // to 60.
    g->RunMenuCommand(kEnvCmdLevelSelected, NodeAt(g, 2));
    EXPECT_NEAR(e->GetPoint(0).value, 60.0f, 1e-4);
    EXPECT_NEAR(e->GetPoint(1).value, 40.0f, 1e-4) << "not selected";
    g->RunMenuCommand(kEnvCmdInsertNode, line);
    ASSERT_EQ(e->GetPointCount(), 4);
    // The new node falls between those at 5 s and 10 s and so has index 1. Its time comes from a
    // whole column, which is 0.1 s wide.
    EXPECT_NEAR(Time(e, 1), 7.5, 0.1);
    // Index 1 is the node just inserted, so the three original ones remain.
    g->RunMenuCommand(kEnvCmdDeleteNode, NodeAt(g, 1));
    EXPECT_EQ(e->GetPointCount(), 3);

    // Made only now, so that the edits above do not count and an event can only come from the
    // reset.
    EventCount points(e, kSpecEvtEnvPoints);
    g->RunMenuCommand(kEnvCmdReset, line);
    EXPECT_EQ(e->GetPointCount(), 0);
    EXPECT_EQ(e->GetDefault(), 100.0f);
    EXPECT_GE(points.count, 1);
    EXPECT_EQ(g->GetSelection().GetCount(), 0);

    g->RunMenuCommand(kEnvCmdHide, line);
    EXPECT_FALSE(e->IsEnabled());
    EXPECT_FALSE(g->IsVisible()) << "the lane hides it on the event";
}

TEST_F(Envelopes, ALockedEnvelopeIgnoresEverythingAndASqueezedOneKeepsItsLevels)
{
    CSpecLane* lane = AddLane();
    CGrobEnvelope* g = Volume(lane, {{5.0, 30.0f}, {10.0, 70.0f}});
    CSpecEnvelope* e = g->GetEnvelope();
    // One number compared before and after all the attempts below, instead of checking each node
    // after each of them.
    const uint32_t before = e->GetChecksum();
    static_cast<CSpecObject*>(e)->SetLocked(true);
    CPointV p = NodeAt(g, 0);
    Press(p.x, p.y);
    Drag(p.x + 20, p.y - 20);
    Release(p.x + 20, p.y - 20);
    // Selection and focus are set by hand, so the keys that follow are ignored because of the lock
    // and not for want of a node to act on.
    g->SelectNode(0, false);
    g->SetFocus();
    Key(kVkRight);
    Key(kVkDelete);
    g->RunMenuCommand(kEnvCmdReset, p);
    EXPECT_EQ(e->GetChecksum(), before);
    EXPECT_FALSE(g->IsDragging());
    static_cast<CSpecObject*>(e)->SetLocked(false);
    g->SelectNode(-1, false);

    // No taller than its node picture: no level can be read, so a drag only moves in time
    // and a double click inserts on the curve.
    CRectV squeezed = g->GetRect();
    // As high as the picture itself: the half picture kept free at each end uses up the height,
    // and no rows are left to spread the levels over.
    squeezed.bottom = squeezed.top + GIDX_GetImageSize(32).y;
    g->SetPlacement(squeezed);
    float level = 0.0f;
    EXPECT_FALSE(g->YToValue(squeezed.top + 2, level));
    p = NodeAt(g, 0);
    Press(p.x, p.y);
    ASSERT_TRUE(g->IsDragging());
    Drag(p.x + 10, p.y + 3);
    Release(p.x + 10, p.y + 3);
    // Exact, because the level must not be written at all; the 3 rows of the drag are dropped
    // while its 10 columns still move the node by about a second.
    EXPECT_EQ(e->GetPoint(0).value, 30.0f);
    EXPECT_GT(Time(e, 0), 5.5);
    const int32_t x = area->TimeToX(7.5, kTimeToXDown);
    // Read before the double click, which changes the points, and at the time of the whole column,
    // which is where the click lands, rather than at 7.5.
    const float curve = e->GetValueAt(area->XToTime(x));
    CGrobMouseEvent click = MoveEvent(CPointV(x, squeezed.top + 1));
    g->OnLButtonDblClk(click);
    ASSERT_EQ(e->GetPointCount(), 3);
    // A level worked out from a height with no rows could end as a division by zero, so the value
    // is checked to be a number before it is compared.
    EXPECT_FALSE(std::isnan(e->GetPoint(1).value));
    EXPECT_NEAR(e->GetPoint(1).value, curve, 0.1f);
}

// ---- lanes and segments ----

TEST_F(Envelopes, LanesShowTheirEnvelopesByTypeAndState)
{
    CSpecLane* audio = AddLane(kSpecLaneAudio);
    CSpecLane* video = AddLane(kSpecLaneVideo);
    CGrobTrackLane* a = TrackLane_Of(audio);
    CGrobTrackLane* v = TrackLane_Of(video);
    // The three grobs lie over each other on the lane; volume has the highest order of them and
    // pan the lowest.
    EXPECT_EQ(a->GetEnvelopeGrob(CGrobTrackLane::kEnvVolume)->GetZOrder(), 1003);
    EXPECT_EQ(a->GetEnvelopeGrob(CGrobTrackLane::kEnvPan)->GetZOrder(), 1001);
    EXPECT_EQ(a->GetEnvelopeGrob(CGrobTrackLane::kEnvBrightness)->GetZOrder(), 1002);
    EXPECT_EQ(a->GetEnvelopeGrob(CGrobTrackLane::kEnvPan)->GetPromptId(), 122);
    // A lane has all three grobs whatever its type, so the false cases check that switching on an
    // envelope which does not suit the lane leaves its grob hidden.
    struct Case {
        CSpecLane* lane;
        int32_t envelope;
        bool shows;
    } cases[] = {
        {audio, CGrobTrackLane::kEnvPan, true},        {audio, CGrobTrackLane::kEnvVolume, true},
        {audio, CGrobTrackLane::kEnvBrightness, false}, {video, CGrobTrackLane::kEnvBrightness, true},
        {video, CGrobTrackLane::kEnvVolume, false},
    };
    // Every case walks through the three ways an envelope changes state, each with its own event,
    // and ends switched off, as the next case expects to start.
    for (const Case& c : cases) {
        CGrobEnvelope* g = TrackLane_Of(c.lane)->GetEnvelopeGrob(c.envelope);
        CSpecEnvelope* e = g->GetEnvelope();
        SCOPED_TRACE(std::to_string(c.envelope) + (c.lane == audio ? " audio" : " video"));
        EXPECT_FALSE(g->IsVisible());
        {
            CSpecLock lock(kSpecLockBoth, mix);
            e->SetEnabled(true);  // 77
        }
        EXPECT_EQ(g->IsVisible(), c.shows);
        CSpecEnvelope* off = SpecEnvelope_New(nullptr, 0, 100.0f, 0);
        {
            CSpecLock lock(kSpecLockBoth, mix);
            e->CopyFrom(off);  // 76: the copy is off
        }
        EXPECT_FALSE(g->IsVisible());
        {
            CSpecLock lock(kSpecLockBoth, mix);
            // Switched on after the copy was taken, so that the assignment brings the on state
            // with it and the grob has to come back.
            off->SetEnabled(true);
            e->Assign(off, nullptr);  // 75
        }
        EXPECT_EQ(g->IsVisible(), c.shows);
        // The test made this envelope and gives its reference back in each round; the lane's
        // envelope has taken over the state by then.
        off->Release();
        {
            CSpecLock lock(kSpecLockBoth, mix);
            e->SetEnabled(false);
        }
        EXPECT_FALSE(g->IsVisible());
    }
    EXPECT_EQ(v->GetEnvelopeGrob(CGrobTrackLane::kEnvBrightness)->GetPromptId(), 124);
}

TEST_F(Envelopes, ThePitchEnvelopeShowsItsSemitonesAndFollowsTheItemsLock)
{
    const CStr tone = EngineTest_SoxTone(cache / "tone.wav", 440.0, 20.0, 0.8);
    CSpecLane* lane = AddLane();
    CSpecTrack* item = nullptr;
    {
        CSpecLock lock(kSpecLockBoth, mix);
        item = lane->AddItem(kSpecMediaAudio, tone, 2.0, 0.0, 20.0, 0.0);
    }
    ASSERT_NE(item, nullptr);
    // The segment's grob is looked up next and needs a layout that knows the new item.
    Layout();
    CGrobSegment* s = TrackSegment_Of(item);
    ASSERT_NE(s, nullptr);
    CGrobEnvelope* g = s->GetPitchGrob();
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(g->IsVisible());
    EXPECT_EQ(g->GetPromptId(), 125);
    CSpecEnvelope* pitch = item->GetPitchEnvelope();
    {
        CSpecLock lock(kSpecLockBoth, mix);
        pitch->InsertPointAt(50.0f, 1, 10.0);
        pitch->SetEnabled(true);
    }
    ASSERT_TRUE(g->IsVisible());
    EXPECT_TRUE(g->GetRect().Equals(s->GetRect()));

    // Away from the curve the click selects the segment.
    const CPointV away(area->TimeToX(15.0, kTimeToXDown), s->GetRect().top + 6);
    Press(away.x, away.y);
    Release(away.x, away.y);
    EXPECT_TRUE(item->IsSelected());

    const CPointV p = NodeAt(g, 0);
    Press(p.x, p.y);
    // Thirty rows above the segment reads as its top, so the level is exactly 100, and the tooltip
    // below shows that as 12 semitones.
    Drag(p.x, s->GetRect().top - 30);
    Release(p.x, s->GetRect().top - 30);
    EXPECT_EQ(pitch->GetPoint(0).value, 100.0f);
    CGrobMouseEvent move = MoveEvent(NodeAt(g, 0));
    g->OnMouseMove(move);
    // The time is formatted from the node as stored, so the text matches whatever rounding the
    // drag caused.
    EXPECT_EQ(move.tooltipText.ToUtf8(), (Time_FormatMinSecMs(Time(pitch, 0)) + u" : Pitch Level: 12 Semitones").ToUtf8());

    {
        CSpecLock lock(kSpecLockBoth, mix);
        // The item is locked, not the envelope; the pitch envelope has to report the lock by
        // itself.
        item->SetLocked(true);
    }
    EXPECT_TRUE(pitch->IsLocked());
    // The press is right on the node, where it would start a drag if the lock did not forbid it.
    CGrobMouseEvent press = MoveEvent(NodeAt(g, 0));
    g->OnLButtonDown(press);
    EXPECT_FALSE(g->IsDragging());
    {
        CSpecLock lock(kSpecLockBoth, mix);
        // The lock stops the mouse, but the document call still switches the envelope off and the
        // grob follows.
        pitch->SetEnabled(false);
    }
    EXPECT_FALSE(g->IsVisible());
}

TEST_F(Envelopes, ALaneWithItsVolumeAndPanAndASegmentsPitchIsSavedForAPerson)
{
    const CStr tone = EngineTest_SoxTone(cache / "tone.wav", 440.0, 20.0, 0.8);
    mix->SetZoomScale(0.1);
    CSpecLane* lane = AddLane(kSpecLaneAudio, 140);
    CSpecTrack* item = nullptr;
    {
        CSpecLock lock(kSpecLockBoth, mix);
        item = lane->AddItem(kSpecMediaAudio, tone, 4.0, 0.0, 20.0, 0.0);
        CSpecEnvelope* pan = lane->GetPanEnvelope();
        for (auto [t, v] : {std::pair{2.0, 50.0f}, {10.0, 90.0f}, {20.0, 10.0f}, {30.0, 50.0f}}) pan->InsertPointAt(v, 1, t);
        pan->SetEnabled(true);
        CSpecEnvelope* pitch = item->GetPitchEnvelope();
        for (auto [t, v] : {std::pair{6.0, 50.0f}, {14.0, 75.0f}, {22.0, 40.0f}}) pitch->InsertPointAt(v, 1, t);
        pitch->SetEnabled(true);
    }
    ASSERT_NE(item, nullptr);
    // Outside the block above, since this helper takes the document lock itself.
    CGrobEnvelope* volume = Volume(lane, {{1.0, 100.0f}, {8.0, 60.0f}, {16.0, 80.0f}, {34.0, 30.0f}});
    Layout();
    Paint();
    // Each curve is drawn in its own colour where the envelope says.
    const CPointV v = NodeAt(volume, 2);
    const uint32_t volumeColour = GIDX_GetColour(137);
    bool found = false;
    for (int32_t dx = -8; dx <= 8 && !found; ++dx)
        for (int32_t dy = -2; dy <= 2 && !found; ++dy) {
            // The line slopes, so its row is worked out anew for each column, and two rows to
            // either side are tried as well.
            const uint32_t px = Pixel(v.x + 6 + dx, volume->ValueToY(volume->GetEnvelope()->GetValueAt(
                                                     area->XToTime(v.x + 6 + dx))) + dy);
            // The skin's colour has red in the low byte and the pixel has blue there, so the outer
            // bytes change places: 0x112233 becomes 0x332211.
            const uint32_t want = ((volumeColour & 0xFF) << 16) | (volumeColour & 0xFF00) | ((volumeColour >> 16) & 0xFF);
            // Smoothing mixes the line with what lies under it, so each channel may be off by less
            // than 40. The first match ends both loops.
            found = std::abs(int(px & 0xFF) - int(want & 0xFF)) < 40 &&
                    std::abs(int((px >> 8) & 0xFF) - int((want >> 8) & 0xFF)) < 40 &&
                    std::abs(int((px >> 16) & 0xFF) - int((want >> 16) & 0xFF)) < 40;
        }
    EXPECT_TRUE(found) << "the volume line beside its third node";
    SavePng("envelopes.png");
}

}  // namespace
}  // namespace velmor
