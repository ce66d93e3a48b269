// Effect boxes and crossfades of a real mix window on the offscreen platform: fade curves
// scanned in the overlay cache's pixels, lane effects placed and edited by the model and
// by synthetic mouse, segments' fades dragged by their handles and edited by the
// crossfade's menu with the plug-ins of this machine, and a picture for a person.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "MixFixture.h"
#include "WidgetHost.h"
#include "effects/VideoFX.h"
#include "effects/tables/AudioFxCatalogue.h"
#include "effects/tables/VideoTransCatalogue.h"
#include "engine/Timeline.h"
#include "mixdoc/EffectCatalogue.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecTrackFx.h"
#include "timeline/GrobCrossfade.h"
#include "timeline/GrobEffectLevel.h"
#include "timeline/GrobSegment.h"
#include "timeline/GrobTrackArea.h"
#include "timeline/GrobTrackLane.h"
#include "timeline/OvlCache.h"
#include "timeline/TimelineWnd.h"
#include "toolkit/GrobButton.h"
#include "toolkit/PopupMenu.h"

namespace velmor {
namespace {

// Drives a real timeline window through its model, through synthetic mouse input and through menu
// commands, then checks the boxes, fades and pixels that result. The fixture starts the engine,
// caches and catalogues, makes the window and keeps its document as `mix`; helpers add lanes,
// effects and items under a lock, and the tests fetch the matching grob with TrackLane_Of,
// EffectLevel_Of or TrackSegment_Of. Zoom is fixed at 0.1 seconds a column, so times and pixel
// distances convert by a factor of ten. Menus are flattened into a plain list so that an entry can
// be looked up by its text and its submenu's title.
struct MenuEntry {
    std::string text;
    uint32_t id;
    bool checked;
    std::string parent;  // the submenu's title; empty at the top
};

// Walks the menu depth first, so a submenu's title is listed just before its own entries. Only the
// immediate parent's title is kept: an entry two levels down records the inner submenu and not the
// outer one.
void Flatten(MenuHandle menu, const std::string& parent, std::vector<MenuEntry>& out)
{
    for (int32_t i = 0; i < Menu_GetItemCount(menu); ++i) {
        MenuItemInfo info;
        Menu_GetItem(menu, uint32_t(i), true, info);
        const std::string text = CStr(info.text.c_str()).ToUtf8();
        out.push_back({text, info.id, (info.flags & kMfChecked) != 0, parent});
        if (info.subMenu) Flatten(info.subMenu, text, out);
    }
}

std::vector<MenuEntry> Entries(CPopupMenu& menu)
{
    std::vector<MenuEntry> out;
    Flatten(menu.GetHandle(), "", out);
    return out;
}

// The match needs both the text and the parent. With the default empty parent only top-level
// entries count, so an entry inside a submenu is not found unless that submenu's title is given.
bool Has(const std::vector<MenuEntry>& entries, const std::string& text, const std::string& parent = "")
{
    for (const MenuEntry& e : entries)
        if (e.text == text && e.parent == parent) return true;
    return false;
}

// Sums the three low bytes, giving 0 for black and 765 for white. The sum is the same for RGB and
// BGR byte order, so callers need not know which one the bitmap uses.
int Brightness(uint32_t pixel) { return int(pixel & 0xFF) + int((pixel >> 8) & 0xFF) + int((pixel >> 16) & 0xFF); }

// Every test gets a fresh window on a freshly started engine. TearDown undoes SetUp almost step
// for step in reverse, so anything new started in SetUp needs its counterpart at the mirrored
// place there.
class EffectsAndCrossfades : public test::WidgetHost {
protected:
    void SetUp() override
    {
        // A fatal assertion inside a helper function only returns from that helper. The wrapper
        // makes SetUp stop as well, so the caches are not started on a failed engine.
        ASSERT_NO_FATAL_FAILURE(EngineTest_Start(&boxes, "effects-", cache));
        ASSERT_EQ(CXOvlCache_Init(), 1);
        ASSERT_EQ(OvlBkdCache_Init(), 1);
        ASSERT_EQ(OvlCache_Init(), 1);
        Effects_InstallCatalogue();
        AudioFX_Init();
        // Marks transition row 0 as available, the row that the first transition command of the
        // picture crossfade test picks. TearDown clears the flag again so that it does not carry
        // over into later tests.
        VideoTrans_SetAvailable(0, true);
        wnd = std::make_unique<CTimelineWnd>(root.get());
        Layout();
        area = wnd->GetTrackArea();
        mix = wnd->GetDocument();
        // The tests' numbers rest on this scale: a 10 second item is 100 columns wide, and a drag
        // of 20 columns changes a time by 2 seconds. Changing it breaks the fixed widths further
        // down.
        mix->SetZoomScale(0.1);  // ten columns a second
        mix->SetMixRangeRaw(0.0, 200.0);
        mix->SetSwitch22(0);
    }
    void TearDown() override
    {
        // The window goes first, while the caches, catalogues and engine it was built on are still
        // running. From here on `area` and `mix` dangle, since both came from the window.
        wnd.reset();
        EffectCatalogue_Install(nullptr);
        VideoTrans_SetAvailable(0, false);
        AudioFX_Term();
        OvlCache_Term();
        OvlBkdCache_Term();
        CXOvlCache_Term();
        EngineTest_Stop();
    }
    void Layout() { wnd->SetPlacement(FullAreaWindowRect()); }
    CSpecLane* AddLane(int32_t type = kSpecLaneAudio, int32_t height = 120)
    {
        CSpecLane* lane = nullptr;
        {
            // The inner block limits the lock to the edit itself; it is released before Layout
            // runs. The other helpers and tests use the same pattern.
            CSpecLock lock(kSpecLockBoth, mix);
            lane = mix->AddLane(type);
            lane->SetHeight(height);
        }
        Layout();
        return lane;
    }
    // Configures the effect completely within one lock. Unlike AddLane and AddItem it does not
    // call Layout, so a box that a test finds afterwards was created and placed in response to the
    // model change alone.
    CSpecEffect* AddEffect(CSpecLane* lane, int32_t type, const char16_t* name, double start, double end,
                           int32_t priority, bool expanded = false)
    {
        CSpecLock lock(kSpecLockBoth, mix);
        CSpecEffect* effect = lane->AddEffect();
        effect->Init(Guid{}, CStr(name), type);
        effect->SetSwitch(expanded);
        effect->SetPriority(priority);
        // The end comes first in SetTimeRange and the start second. The helper's own parameters
        // are in the usual order, so the two are swapped here on purpose.
        effect->SetTimeRange(end, start);
        return effect;
    }
    CSpecTrack* AddItem(CSpecLane* lane, double start, double length)
    {
        // The file is made at the first item and reused for later ones in the same test. Tests
        // that add no items never pay for it.
        if (tone.IsEmpty()) tone = EngineTest_SoxTone(cache / "tone.wav", 440.0, 30.0, 0.8);
        CSpecTrack* item = nullptr;
        {
            CSpecLock lock(kSpecLockBoth, mix);
            // The lane's type decides the media type: audio on an audio lane, a still on any
            // other. Both kinds get the tone file as their source, so tests on a video lane check
            // layout and menus but not picture content.
            item = lane->AddItem(lane->GetLaneType() == kSpecLaneAudio ? kSpecMediaAudio : kSpecMediaStill, tone,
                                 start, 0.0, length, 0.0);
            lane->UpdateEndTime();
        }
        Layout();
        return item;
    }
    // Two overlapping items, the second crossfaded with the first.
    std::pair<CSpecTrack*, CSpecTrack*> Crossfaded(CSpecLane* lane, double aStart, double bStart)
    {
        // Both items last 10 seconds, so the starts must lie less than 10 seconds apart to
        // overlap. With starts of 2 and 8 the items cover 2 to 12 and 8 to 18, and the overlap
        // from 8 to 12 is 40 columns wide.
        CSpecTrack* a = AddItem(lane, aStart, 10.0);
        CSpecTrack* b = AddItem(lane, bStart, 10.0);
        {
            CSpecLock lock(kSpecLockBoth, mix);
            // Linking needs both items in place, as the crossfade is derived from their overlap.
            // The fade-in then belongs to the second item, and its track effects report being
            // crossfaded with the previous one.
            lane->LinkCrossfades(1);
        }
        Layout();
        return {a, b};
    }
    static CPointV Centre(const CRectV& r) { return CPointV((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

    CScriptedBoxes boxes;
    std::filesystem::path cache;
    std::unique_ptr<CTimelineWnd> wnd;
    // Borrowed from the window, like `mix` below; neither may be used after TearDown resets `wnd`.
    CGrobTrackArea* area = nullptr;
    CTimeline* mix = nullptr;
    CStr tone;
};

// ---- fade curves ----

TEST_F(EffectsAndCrossfades, EachFadeShapeIsDrawnWhereItsCurveLiesOverAWhiteWash)
{
    CDrawDC target;
    ASSERT_TRUE(target.CreateCompatible(nullptr));
    ASSERT_TRUE(target.ResizeBitmap(120, 140));
    CCXOvlCache fades;
    const CRectV fade(10, 10, 110, 110);
    const double spp = 0.05;
    for (int32_t shape = 1; shape <= 11; ++shape) {
        // Back to black for each shape, so that the previous curve cannot be taken for the new one
        // and the wash is blended over a known colour.
        Draw_FillRect(0x000000, target, CRectV(0, 0, 140, 120));
        ASSERT_EQ(fades.Draw(target, fade, fade, 0, shape, spp), 1);
        // The wash: white at 50 of 255 over black, away from the curve.
        const CSpecEnvPoint p0{0.0, 0.0f, shape}, p1{1.0, 100.0f, shape};
        // The first and last columns are left out because each column also looks at its
        // neighbours. With 100 columns the sampled positions then run from 0 to 0.99 and stay
        // within the two points.
        for (int32_t x = fade.left + 1; x < fade.right - 1; ++x) {
            const float v = CSpecEnvelope::InterpolatePoints(p0, p1, double(x - fade.left) / fade.Width());
            // Values grow upwards while rows grow downwards, hence the 1 minus. A value of 50
            // gives 10 + 100 * 0.5, which is row 60; a value of 100 is the top row, 10.
            const double expected = fade.top + fade.Height() * (1.0 - v / 100.0);
            // The curve's row in this column: the brightest pixel.
            int32_t best = -1, bestValue = -1;
            // The strict comparison keeps the topmost of equally bright rows. On a vertical
            // stretch that is its upper end, which the range computed below has to allow for.
            for (int32_t y = fade.top; y < fade.bottom; ++y) {
                const int value = Brightness(DrawBitmap_GetPixel(target.GetSelectedBitmap(), x, y));
                if (value > bestValue) {
                    bestValue = value;
                    best = y;
                }
            }
            // A step's riser fills its column: any row it covers will do there.
            const float before = CSpecEnvelope::InterpolatePoints(p0, p1, double(x - 1 - fade.left) / fade.Width());
            const float after = CSpecEnvelope::InterpolatePoints(p0, p1, double(x + 1 - fade.left) / fade.Width());
            // The largest of the three values gives the smallest row, so `low` is the upper limit
            // on screen and `high` the lower one. On a smooth curve the two nearly meet and the
            // check is tight; at a jump they span the whole riser.
            const double low = fade.top + fade.Height() * (1.0 - std::max({v, before, after}) / 100.0);
            const double high = fade.top + fade.Height() * (1.0 - std::min({v, before, after}) / 100.0);
            EXPECT_TRUE(best >= low - 1.5 && best <= high + 1.5)
                << "shape " << shape << " column " << x << ": row " << best << ", curve at " << expected;
            // More than 600 of 765 is required. The wash alone sums to about 150, so a column
            // without a drawn line fails here even if its brightest row happens to lie near the
            // curve.
            EXPECT_GT(bestValue, 3 * 200) << "shape " << shape << " column " << x << ": the line is white";
        }
        // Searches down one column for the first pixel whose channel average is between 47 and 53.
        // If there is none, `wash` stays at -1 and the check after the loop fails.
        int wash = -1;
        for (int32_t y = fade.top + 2; y < fade.bottom - 2 && wash < 0; ++y) {
            const int value = Brightness(DrawBitmap_GetPixel(target.GetSelectedBitmap(), fade.left + 50, y));
            if (std::abs(value / 3 - 50) <= 3) wash = value / 3;
        }
        EXPECT_NEAR(wash, 50, 3) << "shape " << shape << ": the wash";
    }
}

// ---- lane effects ----

TEST_F(EffectsAndCrossfades, LaneEffectsTakeTheirRowsFollowTheModelAndAreFoundUnderAPoint)
{
    CSpecLane* lane = AddLane(kSpecLaneAudio, 208);
    CGrobTrackLane* laneGrob = TrackLane_Of(lane);
    ASSERT_NE(laneGrob, nullptr);
    CSpecEffect* echo = AddEffect(lane, kSpecEffectAudio, u"Echo", 2.0, 12.0, 3);
    CGrobEffectLevel* box = EffectLevel_Of(echo);
    ASSERT_NE(box, nullptr) << "a new effect gets its box";
    const CRectV laneRect = laneGrob->GetRect();
    // The expected rectangle comes from the same static placement function that production code
    // offers, fed with the effect's times and row. The start and the end use different rounding
    // modes, which matters when a time falls between two columns.
    const CRectV row3 = CGrobTrackLane::EffectBox(laneRect, area->TimeToX(2.0, kTimeToXDown),
                                                  area->TimeToX(12.0, kTimeToXUp), 3, false);
    EXPECT_EQ(test::Text(box->GetRect()), test::Text(row3));
    EXPECT_EQ(box->GetRect().Height(), 20);
    EXPECT_EQ(laneGrob->EffectAt(Centre(box->GetRect())), box);
    // Three pixels above the box is still inside the lane but on no effect, so the lookup must
    // give null and not the nearest box.
    EXPECT_EQ(laneGrob->EffectAt(CPointV(box->GetRect().left + 5, box->GetRect().top - 3)), nullptr);

    {
        CSpecLock lock(kSpecLockBoth, mix);
        // From here on each model edit is followed directly by a check, with no Layout call
        // between them. The box has to follow the change events by itself.
        echo->SetTimeRange(25.0, 15.0);
    }
    EXPECT_EQ(box->GetRect().left, area->TimeToX(15.0, kTimeToXDown)) << "moved with 70";
    {
        CSpecLock lock(kSpecLockBoth, mix);
        echo->SetPriority(5);
    }
    EXPECT_LT(box->GetRect().top, row3.top) << "row 5 is the top row";
    {
        CSpecLock lock(kSpecLockBoth, mix);
        echo->SetSwitch(true);
    }
    EXPECT_EQ(box->GetRect().top, laneRect.top + 4) << "expanded, the box spans the lane";
    EXPECT_EQ(box->GetZOrder(), 1001);
    ASSERT_NE(box->GetEnvelopeGrob(), nullptr);
    EXPECT_TRUE(box->GetEnvelopeGrob()->IsVisible());

    // A transition has no level envelope; a box narrower than 8 pixels is a bare frame.
    CSpecEffect* wipe = AddEffect(lane, kSpecEffectTransition, u"Wipe", 40.0, 40.5, 1);
    CGrobEffectLevel* narrow = EffectLevel_Of(wipe);
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(narrow->GetEnvelopeGrob(), nullptr);
    EXPECT_LT(narrow->GetRect().Width(), 8);
    EXPECT_FALSE(narrow->GetPropsButton()->IsVisible());
    EXPECT_FALSE(narrow->GetExpandButton()->IsVisible());
    EXPECT_TRUE(narrow->GetLabelRect().IsEmpty());

    // Taken while both the echo and the wipe have boxes, so the subtraction below cannot wrap.
    // After the removal the test no longer touches `echo` or `box`.
    const size_t before = laneGrob->GetEffectGrobCount();
    {
        CSpecLock lock(kSpecLockBoth, mix);
        lane->RemoveEffect(echo);
    }
    EXPECT_EQ(laneGrob->GetEffectGrobCount(), before - 1) << "gone with 68";
}

TEST_F(EffectsAndCrossfades, EffectBoxesShowBadgesSettingsAndTheirLevel)
{
    CSpecLane* audio = AddLane(kSpecLaneAudio, 100);
    CSpecLane* video = AddLane(kSpecLaneVideo, 100);
    CSpecEffect* echo = AddEffect(audio, kSpecEffectAudio, u"Echo", 2.0, 12.0, 3);
    CSpecEffect* blur = AddEffect(video, kSpecEffectVideo, u"Blur", 2.0, 12.0, 3);
    CGrobEffectLevel* e = EffectLevel_Of(echo);
    CGrobEffectLevel* b = EffectLevel_Of(blur);
    ASSERT_TRUE(e && b);
    EXPECT_TRUE(e->GetPropsButton()->IsEnabled()) << "audio effects have settings";
    EXPECT_FALSE(b->GetPropsButton()->IsEnabled()) << "video effects need a compositor";
    // The prompt id depends on the kind of effect, so the two boxes differ here although they have
    // the same range and row.
    EXPECT_EQ(e->GetPromptId(), 117);
    EXPECT_EQ(b->GetPromptId(), 118);
    EXPECT_TRUE(e->GetExpandButton()->IsVisible());
    EXPECT_FALSE(e->GetGroupBadge()->IsVisible());
    EXPECT_FALSE(e->GetLockBadge()->IsVisible());
    {
        CSpecLock lock(kSpecLockBoth, mix);
        echo->SetGroup(3);
        echo->SetLocked(true);
    }
    EXPECT_TRUE(e->GetGroupBadge()->IsVisible());
    EXPECT_TRUE(e->GetLockBadge()->IsVisible());
    // Together with the next check this fixes the order from left to right: label, group badge,
    // lock badge. The label may touch the group badge, but the two badges must have a gap between
    // them.
    EXPECT_LE(e->GetLabelRect().right, e->GetGroupBadge()->GetRect().left) << "the label stops at the badges";
    EXPECT_LT(e->GetGroupBadge()->GetRect().right, e->GetLockBadge()->GetRect().left);
    {
        CSpecLock lock(kSpecLockBoth, mix);
        echo->SetGroup(kSpecNoGroup);
        echo->SetLocked(false);
    }
    EXPECT_FALSE(e->GetGroupBadge()->IsVisible());
    EXPECT_FALSE(e->GetLockBadge()->IsVisible());

    // The expand button shows the level envelope with its value text.
    ASSERT_FALSE(echo->GetSwitch());
    const CPointV expand = Centre(e->GetExpandButton()->GetRect());
    Press(expand.x, expand.y);
    Release(expand.x, expand.y);
    EXPECT_TRUE(echo->GetSwitch());
    ASSERT_NE(e->GetEnvelopeGrob(), nullptr);
    EXPECT_TRUE(e->GetEnvelopeGrob()->IsVisible());
    EXPECT_EQ(CGrobEffectLevel::FormatLevel(62.5).ToUtf8(), "Effect Level: 62.5%");
}

TEST_F(EffectsAndCrossfades, EdgeDragsKeepTenPixelsAndTheMixRangeWhileSmallMovesSelect)
{
    mix->SetMixRangeRaw(2.0, 200.0);
    CSpecLane* lane = AddLane(kSpecLaneAudio, 120);
    CSpecEffect* echo = AddEffect(lane, kSpecEffectAudio, u"Echo", 4.0, 14.0, 3);
    CGrobEffectLevel* box = EffectLevel_Of(echo);
    ASSERT_NE(box, nullptr);
    const CRectV r = box->GetRect();
    // The row's height and position do not change in this test, so this one y serves all the edge
    // drags.
    const int32_t y = (r.top + r.bottom) / 2;

    // The right edge dragged past the left one stops ten columns after the start.
    Press(r.right - 2, y);
    EXPECT_TRUE(box->IsEdgeDragging());
    EXPECT_FALSE(box->GetPropsButton()->IsVisible()) << "no buttons while resizing";
    // The target lies 30 columns before the box's start, which would make the range negative. The
    // edge stops at 10 columns instead, leaving a length of 1.0 second.
    Drag(r.left - 30, y);
    Release(r.left - 30, y);
    EXPECT_FALSE(box->IsEdgeDragging());
    EXPECT_NEAR(echo->GetEnd() - echo->GetStart(), area->PixelsToDuration(10), 1e-6);
    EXPECT_TRUE(box->GetPropsButton()->IsVisible());

    // The left edge stops at the mix start.
    {
        CSpecLock lock(kSpecLockBoth, mix);
        // Restores 4 to 14, since the previous drag left a box only 10 columns wide.
        echo->SetTimeRange(14.0, 4.0);
    }
    const CRectV again = box->GetRect();
    Press(again.left + 1, y);
    // Asks for a start of 0.5 while the mix starts at 2.0. The start is held at 2.0, and the end
    // must stay at 14.0, which shows that the box was resized and not shifted.
    Drag(area->TimeToX(0.5, kTimeToXDown), y);
    Release(area->TimeToX(0.5, kTimeToXDown), y);
    EXPECT_NEAR(echo->GetStart(), 2.0, 1e-6);
    EXPECT_NEAR(echo->GetEnd(), 14.0, 1e-6);

    // A press moved five pixels selects on release; the range stays.
    const CPointV c = Centre(box->GetRect());
    Press(c.x, c.y);
    Drag(c.x + 5, c.y + 5);
    Release(c.x + 5, c.y + 5);
    EXPECT_TRUE(echo->IsSelected());
    // Five columns are half a second, so a press wrongly taken as a move would show up here as a
    // start of 2.5.
    EXPECT_NEAR(echo->GetStart(), 2.0, 1e-6);
}

// ---- crossfades ----

TEST_F(EffectsAndCrossfades, FadeHandlesCreateFadesThatStopAtTheNextItem)
{
    CSpecLane* lane = AddLane(kSpecLaneAudio, 100);
    CSpecTrack* tiny = AddItem(lane, 30.0, 1.5);  // 15 columns
    // This item covers 2 to 12 and the next one 8 to 18. They overlap but LinkCrossfades is not
    // called, so both fades start at zero and are made by hand below.
    CSpecTrack* item = AddItem(lane, 2.0, 10.0);
    CSpecTrack* later = AddItem(lane, 8.0, 10.0);
    CGrobSegment* tinySegment = TrackSegment_Of(tiny);
    ASSERT_TRUE(tinySegment && tinySegment->GetCrossfadeGrob());
    EXPECT_EQ(tinySegment->GetCrossfadeGrob()->GetRect().Width(), 0) << "under 20 columns";

    CGrobSegment* segment = TrackSegment_Of(item);
    ASSERT_TRUE(segment && segment->GetCrossfadeGrob());
    CGrobCrossfade* fades = segment->GetCrossfadeGrob();
    ASSERT_EQ(item->GetFxPtr()->GetFadeIn(), 0.0);
    const CRectV r = fades->GetRect();
    // These two points pin the size of the corner square used while there is no fade: offset 7 is
    // still inside, offset 8 is not.
    EXPECT_TRUE(fades->HitFadeInHandle(CPointV(r.left + 7, r.top + 7)));
    EXPECT_FALSE(fades->HitFadeInHandle(CPointV(r.left + 8, r.top + 8)));

    // Dragged from the corner square far right, the fade-in ends at the later item's start.
    Press(r.left + 3, r.top + 3);
    EXPECT_TRUE(fades->IsDraggingFadeIn());
    // Eleven seconds would be a fade of 9 seconds. The later item starts at 8, so the fade stops
    // at 8 - 2 = 6 seconds, or 60 columns.
    Drag(area->TimeToX(11.0, kTimeToXDown), r.top + 3);
    Release(area->TimeToX(11.0, kTimeToXDown), r.top + 3);
    EXPECT_NEAR(item->GetFxPtr()->GetFadeIn(), 6.0, 1e-6);
    EXPECT_EQ(fades->GetFadeInRect().right, r.left + 60);

    // Now the handle is the strip at the fade's inner edge.
    EXPECT_TRUE(fades->HitFadeInHandle(CPointV(fades->GetFadeInRect().right - 1, r.bottom - 5)));
    Press(fades->GetFadeInRect().right - 1, r.bottom - 5);
    Drag(area->TimeToX(5.0, kTimeToXDown), r.bottom - 5);
    Release(area->TimeToX(5.0, kTimeToXDown), r.bottom - 5);
    // The tolerance is a little over one column of 0.1 seconds, because the strip was grabbed one
    // pixel inside the fade's edge.
    EXPECT_NEAR(item->GetFxPtr()->GetFadeIn(), 3.0, 0.11);

    // A fade-out from the later item's top-right square (the item's own lies under it).
    CGrobCrossfade* laterFades = TrackSegment_Of(later)->GetCrossfadeGrob();
    const CRectV lr = laterFades->GetRect();
    Press(lr.right - 3, lr.top + 3);
    EXPECT_TRUE(laterFades->IsDraggingFadeOut());
    Drag(area->TimeToX(15.0, kTimeToXDown), lr.top + 3);
    Release(area->TimeToX(15.0, kTimeToXDown), lr.top + 3);
    // The later item ends at 18, so a drag to 15 gives a fade-out of about 3 seconds.
    EXPECT_NEAR(later->GetFxPtr()->GetFadeOut(), later->GetEnd() - 15.0, 0.11);
}

// Records whether the crossfade lays itself out at each move of its item.
class MoveWatch : public CSpecListener {
public:
    MoveWatch(CSpecTrack* item, CGrobCrossfade* fades) : m_item(item), m_fades(fades)
    {
        // The watcher keeps bare pointers to the item and the crossfade, so it must be destroyed
        // before both. The destructor unsubscribes, which keeps the item from calling a listener
        // that is gone.
        item->Subscribe(kSpecEvtItemMoved, this);
    }
    ~MoveWatch() { m_item->Unsubscribe(this); }
    // Samples the flag while the event is being delivered. A check after the mouse release would
    // only see the final state and miss a layout made halfway through the trim.
    void OnSpecEvent(const CSpecEvent*) override { laidOut.push_back(m_fades->IsLayoutEnabled()); }
    std::vector<bool> laidOut;

private:
    CSpecTrack* m_item;
    CGrobCrossfade* m_fades;
};

TEST_F(EffectsAndCrossfades, AnEdgeTrimHoldsTheCrossfadeUntilTheItemIsWholeThenLaysItOut)
{
    CSpecLane* lane = AddLane(kSpecLaneAudio, 100);
    CSpecTrack* item = AddItem(lane, 2.0, 10.0);  // columns 20..120
    {
        CSpecLock lock(kSpecLockBoth, mix);
        item->GetFxPtr()->SetFadeIn(2.0);
        item->GetFxPtr()->SetFadeOut(3.0);
    }
    Layout();
    CGrobSegment* segment = TrackSegment_Of(item);
    ASSERT_TRUE(segment && segment->GetCrossfadeGrob());
    CGrobCrossfade* fades = segment->GetCrossfadeGrob();
    // Created after the fades are set, so that only moves caused by the trims are recorded.
    MoveWatch watch(item, fades);

    // The second pass works on the item as the first left it, so the order matters. The end edge
    // moves in by 20 columns, 10 to 8 seconds, and then the start edge does the same, 8 to 6.
    for (const bool endEdge : {true, false}) {
        SCOPED_TRACE(endEdge ? "end edge" : "start edge");
        watch.laidOut.clear();
        const CRectV r = segment->GetRect();
        const int32_t y = r.bottom - 10;  // clear of the fade handles' corner squares
        const int32_t from = endEdge ? r.right - 1 : r.left + 1;
        const int32_t to = endEdge ? from - 20 : from + 20;
        Mouse(WinMouseAction::Move, from, y);
        Press(from, y);
        ASSERT_TRUE(segment->IsTrimming());
        Drag((from + to) / 2, y);
        Drag(to, y);
        Release(to, y);
        EXPECT_NEAR(item->GetLength(), endEdge ? 8.0 : 6.0, 0.11);
        // Without this the loop below would pass without having checked anything if no move event
        // arrived.
        ASSERT_FALSE(watch.laidOut.empty());
        for (const bool on : watch.laidOut) EXPECT_FALSE(on) << "laid out over a half-changed item";
        EXPECT_TRUE(fades->IsLayoutEnabled());
        // Laid out once afterwards, over the trimmed item.
        const CRectV c = fades->GetRect();
        EXPECT_EQ(c.left, segment->GetRect().left);
        EXPECT_EQ(c.right, segment->GetRect().right);
        EXPECT_EQ(fades->GetFadeOutRect().right, c.right);
        // Ten columns a second turn the fade's length into a width, for example 3.0 seconds into
        // 30 columns. The length is read back from the model, so the check compares the drawing
        // with the fade as it stands after the trim.
        EXPECT_EQ(fades->GetFadeOutRect().Width(), int32_t(std::lround(item->GetFxPtr()->GetFadeOut() * 10.0)));
        EXPECT_EQ(fades->GetFadeInRect().left, c.left);
        EXPECT_EQ(fades->GetFadeInRect().Width(), int32_t(std::lround(item->GetFxPtr()->GetFadeIn() * 10.0)));
    }
}

TEST_F(EffectsAndCrossfades, TheCrossfadeMenuFollowsTheClickAndItsCommandsEdit)
{
    CSpecLane* lane = AddLane(kSpecLaneAudio, 120);
    auto [a, b] = Crossfaded(lane, 2.0, 8.0);
    CSpecTrackFx* fx = b->GetFxPtr();
    ASSERT_TRUE(fx->IsCrossfadedWithPrevious());
    CGrobCrossfade* fades = TrackSegment_Of(b)->GetCrossfadeGrob();
    ASSERT_NE(fades, nullptr);
    const CRectV in = fades->GetFadeInRect();
    ASSERT_GT(in.Width(), 20) << "the crossfade spans the overlap";
    // Both points lie in the fade-in, 3 pixels from its top and bottom. The half that is hit
    // decides which slot an inserted effect goes to, so a command gets the same point as the menu
    // it was chosen from.
    const CPointV upper(Centre(in).x, in.top + 3), lower(Centre(in).x, in.bottom - 3);

    CPopupMenu menu;
    fades->BuildMenu(menu, upper);
    auto entries = Entries(menu);
    EXPECT_TRUE(Has(entries, "Remove Crossfade"));
    EXPECT_TRUE(Has(entries, "Fade Type"));
    EXPECT_TRUE(Has(entries, "Linear", "Fade Type"));
    EXPECT_TRUE(Has(entries, "Insert Effect"));
    EXPECT_FALSE(Has(entries, "Insert Transition")) << "an audio crossfade";

    // A plug-in of this machine, by its catalogue entry: upper half to slot 2, lower to 3.
    ASSERT_GT(AudioFX_GetCount(), 0) << "the LADSPA plug-ins of scripts/setup";
    // The name is read from the catalogue because the installed plug-ins differ between machines.
    // The command base plus 0 stands for row 0.
    const std::string name = AudioFX_GetRow(0)->name.ToUtf8();
    EXPECT_TRUE(Has(entries, name, "Insert Effect"));
    // A result of 0 does not prove an insertion, as ignored ids return 0 as well further down. The
    // slot checks that follow are the real test.
    EXPECT_EQ(fades->RunMenuCommand(kCxCmdAudioEffectBase, upper), 0);
    ASSERT_NE(fx->GetSlot(2), nullptr);
    EXPECT_EQ(fx->GetSlot(2)->GetName().ToUtf8(), name);
    CPopupMenu second;
    fades->BuildMenu(second, lower);
    fades->RunMenuCommand(kCxCmdAudioEffectBase, lower);
    ASSERT_NE(fx->GetSlot(3), nullptr);
    ASSERT_NE(fades->GetSlotGrob(2), nullptr);
    ASSERT_NE(fades->GetSlotGrob(3), nullptr);
    EXPECT_FALSE(fades->GetSlotGrob(2)->IsMovable());
    EXPECT_FALSE(fades->GetSlotGrob(2)->GetExpandButton()->IsVisible()) << "slots neither move nor expand";
    EXPECT_LT(fades->GetSlotGrob(2)->GetRect().top, fades->GetSlotGrob(3)->GetRect().top);

    // Ids past the catalogue are ignored.
    const int32_t count = AudioFX_GetCount();
    // Remembered by address, so that the check below also notices an equal effect being put in its
    // place. The later removal ends its use.
    CSpecEffect* kept = fx->GetSlot(2);
    // Valid ids run from the base to the base plus count - 1, so this is the first one past the
    // end.
    EXPECT_EQ(fades->RunMenuCommand(kCxCmdAudioEffectBase + count, upper), 0);
    EXPECT_EQ(fades->RunMenuCommand(kCxCmdVideoEffectBase - 1, upper), 0);
    EXPECT_EQ(fx->GetSlot(2), kept);

    // On a slot effect: its own entries; Mute and Remove act on it.
    CPopupMenu onEffect;
    const CPointV effectPoint = Centre(fades->GetSlotGrob(2)->GetRect());
    fades->BuildMenu(onEffect, effectPoint);
    entries = Entries(onEffect);
    EXPECT_TRUE(Has(entries, "Effect Properties"));
    EXPECT_TRUE(Has(entries, "Mute Effect"));
    fades->RunMenuCommand(kCxCmdMute, effectPoint);
    EXPECT_TRUE(kept->IsMuted());
    fades->BuildMenu(onEffect, effectPoint);
    fades->RunMenuCommand(kCxCmdRemove, effectPoint);
    EXPECT_EQ(fx->GetSlot(2), nullptr);
    EXPECT_EQ(fades->GetSlotGrob(2), nullptr) << "its box went with 68";

    // A shape chosen in the crossfade also shapes the linked item's fade-out.
    CPopupMenu shapes;
    fades->BuildMenu(shapes, upper);
    fades->RunMenuCommand(40136, upper);  // Sharp
    // The menu's command id and the stored shape number are separate numberings; here id 40136
    // must be stored as shape 7 on both items.
    EXPECT_EQ(fx->GetFadeInShape(), 7);
    EXPECT_EQ(a->GetFxPtr()->GetFadeOutShape(), 7);

    // Removing the crossfade deletes the slot boxes; the menu then offers it again.
    fades->BuildMenu(shapes, upper);
    fades->RunMenuCommand(kCxCmdRemoveCrossfade, upper);
    EXPECT_FALSE(fx->IsCrossfadedWithPrevious());
    // Slot 2 was already emptied above, so slot 3 is the one that still shows whether removing the
    // crossfade clears the boxes.
    EXPECT_EQ(fades->GetSlotGrob(3), nullptr);
    CPopupMenu plain;
    // `in` was measured while the crossfade existed, so the x now comes from the middle of the
    // whole segment instead.
    fades->BuildMenu(plain, CPointV(Centre(fades->GetRect()).x, upper.y));
    EXPECT_TRUE(Has(Entries(plain), "Crossfade"));
}

TEST_F(EffectsAndCrossfades, APictureCrossfadeWithATransitionOffersFadeTypesOnlyInTheFadeOut)
{
    CSpecLane* lane = AddLane(kSpecLaneVideo, 120);
    auto [a, b] = Crossfaded(lane, 2.0, 8.0);
    CSpecTrackFx* fx = b->GetFxPtr();
    ASSERT_TRUE(fx->IsCrossfadedWithPrevious());
    CGrobCrossfade* fades = TrackSegment_Of(b)->GetCrossfadeGrob();
    const CRectV in = fades->GetFadeInRect();
    const CPointV point(Centre(in).x, in.bottom - 3);
    CPopupMenu menu;
    fades->BuildMenu(menu, point);
    auto entries = Entries(menu);
    EXPECT_TRUE(Has(entries, "Insert Effect"));
    EXPECT_TRUE(Has(entries, "Insert Transition"));
    fades->RunMenuCommand(kCxCmdTransitionBase, point);
    // The transition goes to slot 1 even though the click was in the lower half, where an audio
    // effect would have gone to slot 3.
    ASSERT_NE(fx->GetSlot(1), nullptr);
    EXPECT_EQ(fx->GetSlot(1)->GetType(), kSpecEffectTransition);
    ASSERT_NE(fades->GetSlotGrob(1), nullptr);
    EXPECT_EQ(fades->GetSlotGrob(1)->GetEnvelopeGrob(), nullptr);

    CPopupMenu withTransition;
    fades->BuildMenu(withTransition, CPointV(Centre(in).x, in.top + 3));
    EXPECT_FALSE(Has(Entries(withTransition), "Fade Type")) << "not in the fade-in with a transition";
    {
        CSpecLock lock(kSpecLockBoth, mix);
        // Gives the second item a fade-out of 20 columns, far from the crossfade at its start, so
        // that the two fades of one item can be compared.
        fx->SetFadeOut(2.0);
    }
    const CRectV out = fades->GetFadeOutRect();
    ASSERT_GT(out.Width(), 0);
    CPopupMenu inFadeOut;
    fades->BuildMenu(inFadeOut, Centre(out));
    EXPECT_TRUE(Has(Entries(inFadeOut), "Fade Type"));
    fades->RunMenuCommand(40127, Centre(out));  // 10 Step
    EXPECT_EQ(fx->GetFadeOutShape(), 10);
    (void)a;
}

TEST_F(EffectsAndCrossfades, ALaneWithCrossfadesAndAnExpandedEffectIsSavedForAPerson)
{
    CSpecLane* lane = AddLane(kSpecLaneAudio, 140);
    auto [a, b] = Crossfaded(lane, 1.0, 7.0);
    {
        CSpecLock lock(kSpecLockBoth, mix);
        // Only the outer fades are set. The fades facing each other belong to the crossfade and
        // are left as linking made them.
        a->GetFxPtr()->SetFadeIn(2.0);
        b->GetFxPtr()->SetFadeOut(3.0);
    }
    CGrobCrossfade* fades = TrackSegment_Of(b)->GetCrossfadeGrob();
    const CPointV upper(Centre(fades->GetFadeInRect()).x, fades->GetFadeInRect().top + 3);
    CPopupMenu menu;
    fades->BuildMenu(menu, upper);
    fades->RunMenuCommand(kCxCmdAudioEffectBase, upper);
    CSpecLane* second = AddLane(kSpecLaneAudio, 120);
    CSpecEffect* echo = AddEffect(second, kSpecEffectAudio, u"Echo", 3.0, 20.0, 3, true);
    {
        CSpecLock lock(kSpecLockBoth, mix);
        // The pairs hold time and then value, while InsertPointAt takes the value first and the
        // time last.
        for (auto [t, v] : {std::pair{3.0, 20.0f}, {9.0, 90.0f}, {15.0, 40.0f}}) echo->GetEnvelope()->InsertPointAt(v, 1, t);
    }
    Layout();
    Paint();
    // The effect background is blended: neither the lane's colour nor the gradient's own.
    CGrobEffectLevel* box = EffectLevel_Of(echo);
    ASSERT_NE(box, nullptr);
    // Taken near the bottom of the box, where the gradient is close to its bottom colour; that is
    // why only the bottom skin colour enters the expected value.
    const CPointV c(box->GetRect().right - 10, box->GetRect().bottom - 6);
    const uint32_t under = GIDX_GetColour(102), bottom = GIDX_GetColour(140);
    const uint32_t px = Pixel(c.x, c.y);
    auto channel = [](uint32_t colour, int shift) { return int((colour >> shift) & 0xFF); };
    // Pixel reads 0xRRGGBB; skin colours are 0xBBGGRR.
    const int expectedGreen = (channel(bottom, 8) * 204 + channel(under, 8) * 51) / 255;
    EXPECT_NEAR(channel(px, 8), expectedGreen, 24) << std::hex << px;
    // Nothing compares the picture with a reference; it is written for viewing only.
    SavePng("effects_crossfades.png");
}

}  // namespace
}  // namespace velmor
