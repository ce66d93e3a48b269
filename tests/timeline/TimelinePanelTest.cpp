// The lane headers and the timeline panel of a real mix window on the offscreen platform:
// what a header shows per lane type and how it mirrors and edits its lane, its texts,
// menu and reorder threshold; the panel's lane layout, splitter, scroll ranges, lane
// heights, drawing a segment by dragging, its chunk; and a picture for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "MixFixture.h"
#include "WidgetHost.h"
#include "XvfbChild.h"
#include "engine/Timeline.h"
#include "engine/TimelineHooks.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTrack.h"
#include "timeline/GrobLoopRegion.h"
#include "timeline/GrobTrackArea.h"
#include "timeline/GrobTrackHeader.h"
#include "timeline/GrobTrackLane.h"
#include "timeline/TimelinePanel.h"
#include "timeline/TimelineWnd.h"
#include "timeline/TrackSkin.h"
#include "timeline/GrobSegment.h"
#include "timeline/meters/GrobPowerMeter.h"
#include "toolkit/GrobAngleDial.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/GrobScrollBar.h"
#include "toolkit/PopupMenu.h"
#include "platform/window/WinQt.h"

// Qt last: its keyword macros clash with names of ours.
#include <QCoreApplication>
#include <QCursor>
#include <QImage>
#include <QWidget>

namespace velmor {
namespace {

// Keeps the code of each event it is sent, in order of arrival, so a test can check how often one
// came and also that another did not. Lanes are given the address of a local object, so each test
// unsubscribes it before it goes out of scope.
class CCodes : public CSpecListener {
public:
    void OnSpecEvent(const CSpecEvent* event) override { codes.push_back(event->code); }
    int Count(int32_t code) const { return int(std::count(codes.begin(), codes.end(), code)); }
    std::vector<int32_t> codes;
};

// Narrows each element to a single char, which holds for plain ASCII such as the titles and pan
// texts compared here, not for other characters.
std::string U8(const CStr& text)
{
    std::string out;
    for (int i = 0; i < text.GetLength(); ++i) out += char(text[i]);
    return out;
}

// Gives each test an engine and a mix window over the host's root. Tests reach the panel by three
// routes: pointer input through the host with Press and Drag, events handed straight to a widget,
// and changes made on the lanes themselves followed by a Tick.
class TimelinePanel : public test::WidgetHost {
protected:
    void SetUp() override
    {
        // A fatal failure inside a helper only leaves that helper. The macro makes SetUp return as
        // well, so that no window is built on an engine that did not start.
        ASSERT_NO_FATAL_FAILURE(EngineTest_Start(&boxes, "panel-", cache));
        wnd = std::make_unique<CTimelineWnd>(root.get());
        wnd->SetPlacement(CRectV(0, 0, kWidth, kHeight));
        panel = wnd->GetPanel();
        mix = wnd->GetDocument();
        // Half a second per pixel. The tests lean on this: a point 40 pixels right of the track
        // area's left edge is at 20 s while the view is unscrolled.
        mix->SetZoomScale(0.5);
        mix->SetMixRangeRaw(0.0, 200.0);
    }
    void TearDown() override
    {
        // The window goes while the engine is still running. The panel and mix pointers were
        // borrowed from it and must not be used after this.
        wnd.reset();
        EngineTest_Stop();
    }
    CSpecLane* AddLane(int32_t type)
    {
        CSpecLane* lane;
        {
            // The inner block releases the lock before Tick runs. The tick is part of adding a
            // lane here, and callers ask the panel for the new lane's header straight afterwards.
            CSpecLock lock(kSpecLockBoth, mix);
            lane = mix->AddLane(type);
        }
        Tick();
        return lane;
    }
    // Adds a tone of two seconds at the given start, so one placed at 100 s ends at 102 s. The
    // file is made before the lock is taken. There is no tick here, so a test that needs the new
    // segment or title on screen ticks for itself.
    CSpecTrack* AddTone(CSpecLane* lane, const char* name, double start)
    {
        const CStr file = EngineTest_SoxTone(cache / name, 440.0, 2.0, 0.5);
        CSpecLock lock(kSpecLockBoth, mix);
        return lane->AddItem(kSpecMediaAudio, file, start, 0.0, -1.0, 0.0);
    }
    // Builds an event for calling a handler directly. The left button counts as held unless 0 is
    // passed, which is how the tests make a release.
    static CGrobMouseEvent At(int32_t x, int32_t y, int32_t left = 1)
    {
        CGrobMouseEvent event;
        event.clientPoint = CPointV(x, y);
        event.left = left;
        return event;
    }
    // Serialize works both ways, depending on how the archive was opened. The bytes are copied out
    // because the archive with its buffer ends with this call.
    std::vector<uint8_t> PanelChunk()
    {
        CBinArchive out;
        out.OpenMemoryWrite(0);
        EXPECT_EQ(panel->Serialize(out), 1);
        return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetLength());
    }
    // Leaves the result of Serialize unchecked and lets an exception pass through, which the short
    // chunk test relies on.
    void ReadPanelChunk(const std::vector<uint8_t>& bytes)
    {
        CBinArchive in;
        in.OpenMemoryRead(bytes.data(), bytes.size());
        panel->Serialize(in);
    }

    CScriptedBoxes boxes;
    std::filesystem::path cache;
    std::unique_ptr<CTimelineWnd> wnd;
    // Borrowed from wnd, like the mix below, and valid only as long as the window is.
    CTimelinePanel* panel = nullptr;
    CTimeline* mix = nullptr;
};

TEST_F(TimelinePanel, APictureLaneShowsCollageAndOnTopButNoPanOrBeatControls)
{
    CSpecLane* audio = AddLane(kSpecLaneAudio);
    CSpecLane* video = AddLane(kSpecLaneVideo);
    CGrobTrackHeader* a = panel->GetHeader(audio);
    CGrobTrackHeader* v = panel->GetHeader(video);
    // Everything below goes through these two pointers, so a missing header has to end the test
    // here.
    ASSERT_TRUE(a && v);
    EXPECT_TRUE(a->GetPanDial()->IsVisible());
    EXPECT_TRUE(a->GetBeatSyncButton()->IsVisible());
    EXPECT_TRUE(a->GetBpmButton()->IsVisible());
    EXPECT_FALSE(a->GetCollageButton()->IsVisible());
    EXPECT_FALSE(v->GetPanDial()->IsVisible());
    EXPECT_FALSE(v->GetBeatSyncButton()->IsVisible());
    EXPECT_FALSE(v->GetBpmButton()->IsVisible());
    EXPECT_FALSE(v->GetPanEnvelopeButton()->IsVisible());
    EXPECT_TRUE(v->GetCollageButton()->IsVisible());
    EXPECT_TRUE(v->GetOnTopButton()->IsVisible());
    // Always on top waits for collage.
    video->SetCollage(0);
    Tick();
    EXPECT_FALSE(v->GetCollageButton()->IsChecked());
    EXPECT_FALSE(v->GetOnTopButton()->IsEnabled());
    video->SetCollage(1);
    Tick();
    EXPECT_TRUE(v->GetCollageButton()->IsChecked());
    EXPECT_TRUE(v->GetOnTopButton()->IsEnabled());
    // The mute button's icon depends on the lane type, so the two headers show different numbers.
    EXPECT_EQ(v->GetMuteButton()->GetIcon(), 61);
    EXPECT_EQ(a->GetMuteButton()->GetIcon(), 60);
}

// The sign picks the side and the fraction is dropped: -25.6 becomes 25% Left, where rounding
// would give 26. For -0.9 nothing is left after the cut, so it reads as balanced and not as 0% or
// 1% Left.
TEST_F(TimelinePanel, PanTextsTruncateTowardZero)
{
    const struct {
        float value;
        const char* text;
    } cases[] = {{-0.9f, "Pan: Balanced"}, {0.9f, "Pan: Balanced"}, {-25.6f, "Pan: 25% Left"},
                 {100.0f, "Pan: 100% Right"}, {37.2f, "Pan: 37% Right"}};
    for (const auto& c : cases) EXPECT_EQ(U8(CGrobTrackHeader::GetPanText(c.value)), c.text) << c.value;
}

TEST_F(TimelinePanel, TheHeaderMirrorsItsLaneAndEditsIt)
{
    CSpecLane* lane = AddLane(kSpecLaneAudio);
    CGrobTrackHeader* header = panel->GetHeader(lane);
    ASSERT_TRUE(header);
    // Changes made elsewhere show.
    lane->SetMute(1);
    lane->SetSolo(1);
    lane->SetPan(-40.0f);
    lane->SetVolume(55.0f);
    // The header is compared only after a tick, once it has had the chance to take up what was set
    // on the lane.
    Tick();
    EXPECT_TRUE(header->GetMuteButton()->IsChecked());
    EXPECT_TRUE(header->GetSoloButton()->IsChecked());
    EXPECT_FLOAT_EQ(header->GetPanDial()->GetValue(), -40.0f);
    EXPECT_NEAR(header->GetFader()->GetValue(), 55.0f, 0.01f);
    lane->SetMute(0);
    Tick();
    EXPECT_FALSE(header->GetMuteButton()->IsChecked());

    // A click on the mute button mutes the lane.
    const CRectV& mute = header->GetMuteButton()->GetRect();
    // An empty rectangle would mean that the button was never laid out, and its middle would be no
    // place to click.
    ASSERT_GT(mute.right, mute.left);
    Press((mute.left + mute.right) / 2, (mute.top + mute.bottom) / 2);
    Release((mute.left + mute.right) / 2, (mute.top + mute.bottom) / 2);
    Tick();
    EXPECT_EQ(lane->GetMute(), 1);

    // The pan dial's change and its menu's default.
    header->GetPanDial()->SetValueNotify(30.0f);
    // Read without a tick in between: the dial's notification has to reach the lane within the
    // call, and so does the menu command below.
    EXPECT_FLOAT_EQ(lane->GetPan(), 30.0f);
    header->RunPanMenuCommand(CGrobTrackHeader::kCmdPanDefault);
    EXPECT_FLOAT_EQ(lane->GetPan(), 0.0f);
}

TEST_F(TimelinePanel, AnUndoOfAMuteUpdatesTheButton)
{
    AddLane(kSpecLaneAudio);
    // Makes the mix with its one lane the starting point, so that the first step to undo is the
    // mute and not the adding of the lane.
    wnd->ResetUndo();
    // Looks up lane and header anew on each call. A restore may put other objects in their place,
    // so neither pointer is kept across an undo or redo.
    auto header = [&] { return panel->GetHeader(mix->GetLaneAt(0)); };
    // The journal takes its step after a second of quiet; undo and redo restore on its thread.
    auto waitFor = [&](const std::function<bool()>& done) {
        // At least 1.2 s of sleeping in all, more than the second of quiet the journal waits for.
        // The loop ends as soon as the condition holds.
        for (int i = 0; i < 600 && !done(); ++i) {
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // One more tick after the wait, so that the header has caught up with the restored lane
        // before its button is checked.
        Tick();
        return done();
    };
    // Taken as a copy, since the same rectangle serves for both the press and the release.
    const CRectV mute = header()->GetMuteButton()->GetRect();
    Press(mute.CenterPoint().x, mute.CenterPoint().y);
    Release(mute.CenterPoint().x, mute.CenterPoint().y);
    ASSERT_EQ(mix->GetLaneAt(0)->GetMute(), 1);
    // The step exists only after the quiet second. An Undo called before that would have nothing
    // of the mute to take back.
    ASSERT_TRUE(waitFor([&] { return wnd->CanUndo(); }));
    wnd->Undo();
    // The count is tested first, so lane 0 is not asked for at a moment when the restore has left
    // the list empty.
    ASSERT_TRUE(waitFor([&] { return mix->GetLaneCount() == 1 && mix->GetLaneAt(0)->GetMute() == 0; }));
    ASSERT_NE(header(), nullptr);
    EXPECT_FALSE(header()->GetMuteButton()->IsChecked()) << "the undone mute shows";
    wnd->Redo();
    ASSERT_TRUE(waitFor([&] { return mix->GetLaneCount() == 1 && mix->GetLaneAt(0)->GetMute() == 1; }));
    EXPECT_TRUE(header()->GetMuteButton()->IsChecked()) << "the redone mute shows";
}

TEST_F(TimelinePanel, WhileTheMixPlaysTheMeterShowsItsLanesLevel)
{
    CSpecLane* loud = AddLane(kSpecLaneAudio);
    CSpecLane* muted = AddLane(kSpecLaneAudio);
    ASSERT_NE(AddTone(loud, "loud.wav", 0.0), nullptr);
    ASSERT_NE(AddTone(muted, "muted.wav", 0.0), nullptr);
    muted->SetMute(1);
    mix->SetPlayPosition(0.0);
    Tick(2);
    CGrobPowerMeter* a = panel->GetHeader(loud)->GetFader();
    CGrobPowerMeter* b = panel->GetHeader(muted)->GetFader();
    EXPECT_EQ(a->GetLevel(0), 0) << "still before playing";
    ASSERT_EQ(mix->Play(), 1);
    int32_t highest = 0;
    // At least 0.8 s of sleeping when the level never rises, well inside the two seconds of tone.
    // Otherwise it stops at the first reading of 20 or more.
    for (int i = 0; i < 400 && highest < 20; ++i) {
        Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Takes the louder of the two channels, so it does not matter which of them rises first.
        highest = std::max({highest, a->GetLevel(0), a->GetLevel(1)});
        EXPECT_EQ(b->GetLevel(0), 0) << "a muted lane's meter stays down";
    }
    mix->Stop();
    // The tone plays at half the full scale.
    EXPECT_GE(highest, 20);
    // Since the loop stops at the first reading of 20 or more, this bounds that reading: a meter
    // that jumped straight to full scale would fail here.
    EXPECT_LT(highest, 100) << "not pinned at full scale";
}

TEST_F(TimelinePanel, AFaderMaximumBelowTheLevelLowersItWithCode38Only)
{
    CSpecLane* lane = AddLane(kSpecLaneAudio);
    // The bound goes up before the volume, so that 300 lies within it and still above the 200
    // chosen from the menu below.
    lane->SetVolumeBound(400.0f);
    lane->SetVolume(300.0f);
    Tick();
    CGrobTrackHeader* header = panel->GetHeader(lane);
    CCodes codes;
    // Subscribed only after the set-up, so the events of the two setters above are not counted.
    lane->Subscribe(kSpecEvtLaneVolume, &codes);
    lane->Subscribe(kSpecEvtLaneVolumeBound, &codes);
    CGrobPowerMeter* fader = header->GetFader();
    fader->RunMenuCommand(2);  // 200 %
    EXPECT_FLOAT_EQ(lane->GetVolumeBound(), 200.0f);
    EXPECT_FLOAT_EQ(lane->GetVolume(), 200.0f);
    EXPECT_EQ(codes.Count(kSpecEvtLaneVolumeBound), 1);
    // The volume fell from 300 to 200 without an event of its own. Whatever shows a lane's volume
    // therefore has to listen for the bound's code too.
    EXPECT_EQ(codes.Count(kSpecEvtLaneVolume), 0);
    lane->Unsubscribe(&codes);
}

TEST_F(TimelinePanel, TheTitleIsTheNumberAndTheNearestFileWithoutFolderOrExtension)
{
    AddLane(kSpecLaneAudio);
    AddLane(kSpecLaneAudio);
    CSpecLane* lane = AddLane(kSpecLaneAudio);
    // Set by hand, so the 3 in the title does not rest on how new lanes are numbered.
    lane->SetLaneNumber(3);
    AddTone(lane, "deep/folder/song.wav", 1.0);
    Tick();
    CGrobTrackHeader* header = panel->GetHeader(lane);
    // MakeTitle only composes the text: "deep/folder/song.wav" loses its folders and extension and
    // gets the lane number in front. The label is checked after UpdateTitle has put the text
    // there.
    EXPECT_EQ(U8(header->MakeTitle()), "3. song");
    header->UpdateTitle();
    EXPECT_EQ(U8(header->GetTitleLabel()->GetText()), "3. song");
}

TEST_F(TimelinePanel, AHeaderDragStartsAReorderAt6PixelsDownNot5Sideways)
{
    CSpecLane* lane = AddLane(kSpecLaneAudio);
    CGrobTrackHeader* header = panel->GetHeader(lane);
    CCodes codes;
    lane->Subscribe(kViewEvtLaneReorder, &codes);
    const CRectV& r = header->GetRect();
    const int32_t x = r.left + 40, y = r.top + 10;
    CGrobMouseEvent press = At(x, y);
    header->OnLButtonDown(press);
    // Five pixels on both axes at once is about 7 in a straight line, yet no reorder starts. The
    // threshold is thus held against each axis and not against the distance.
    CGrobMouseEvent side = At(x + 5, y + 5);
    header->OnMouseMove(side);
    EXPECT_EQ(codes.Count(kViewEvtLaneReorder), 0);
    CGrobMouseEvent down = At(x, y + 6);
    header->OnMouseMove(down);
    EXPECT_EQ(codes.Count(kViewEvtLaneReorder), 1);
    // The listener is a local, so it is taken off the lane before the test ends.
    lane->Unsubscribe(&codes);
    CGrobMouseEvent up = At(x, y + 6, 0);
    // The release goes to the panel and not to the header that got the press, so the reorder does
    // not stay open when the test ends.
    panel->OnLButtonUp(up);
}

TEST_F(TimelinePanel, AReorderedLaneTakesThePointerWithIt)
{
    CSpecLane* a = AddLane(kSpecLaneAudio);
    CSpecLane* b = AddLane(kSpecLaneAudio);
    AddLane(kSpecLaneAudio);
    CGrobTrackArea* area = wnd->GetTrackArea();
    // A copy on purpose: the header moves during the drag, while the press point has to stay where
    // it was.
    const CRectV ha = panel->GetHeader(a)->GetRect();
    const CPointV p(ha.left + 60, ha.top + 42);  // the header's background
    CCodes codes;
    a->Subscribe(kViewEvtLaneReorder, &codes);
    Press(p.x, p.y);
    EXPECT_TRUE(a->IsSelected()) << "the press reached the header";
    Drag(p.x, p.y + 6);
    EXPECT_EQ(codes.Count(kViewEvtLaneReorder), 1);
    // Only the start of the reorder is of interest. The moves that follow are judged by the lane
    // order instead.
    a->Unsubscribe(&codes);
    EXPECT_TRUE(area->IsAutoScrolling()) << "the area knows a drag is in progress";
    // Three pixels into the row of the next lane are enough to make the two change places.
    Drag(p.x, TrackLane_Of(b)->GetRect().top + 3);
    ASSERT_EQ(mix->GetLaneIndex(a), 1);
    EXPECT_EQ(mix->GetLaneIndex(b), 0);
    WinPoint origin{0, 0};
    ASSERT_TRUE(Win_ClientToScreen(window, origin));
    // The cursor position comes in screen coordinates and is brought back to the window's by
    // taking off the client origin. Comparing the points as text makes a failure readable.
    const QPoint at = QCursor::pos();
    EXPECT_EQ(test::Text(CPointV(at.x() - origin.x, at.y() - origin.y)),
              test::Text(TrackLane_Of(a)->GetRect().CenterPoint()))
        << "the pointer follows the lane to its new place";
    // From there, a small move keeps it where it is.
    Drag(at.x() - origin.x, at.y() - origin.y + 2);
    EXPECT_EQ(mix->GetLaneIndex(a), 1);
    Release(at.x() - origin.x, at.y() - origin.y + 2);
    EXPECT_FALSE(area->IsAutoScrolling()) << "and that it ended";
    EXPECT_EQ(panel->GetHeader(a)->GetRect().top, TrackLane_Of(a)->GetRect().top);
}

TEST_F(TimelinePanel, TheLaneMenuInsertsCopiesAndRemovesLanes)
{
    CSpecLane* first = AddLane(kSpecLaneAudio);
    CGrobTrackHeader* header = panel->GetHeader(first);
    CPopupMenu menu;
    header->BuildMenu(menu);
    EXPECT_EQ(menu.GetItemCount(), 9);
    header->RunMenuCommand(CGrobTrackHeader::kCmdInsertVideo);
    Tick();
    ASSERT_EQ(mix->GetLaneCount(), 2);
    // A new lane goes in above the lane whose menu was used: the video lane takes index 0 and the
    // first lane moves to 1. The copy below does the same and pushes it on to 2.
    EXPECT_TRUE(mix->GetLaneAt(0)->IsPictureLane());
    EXPECT_EQ(mix->GetLaneAt(1), first);
    header->RunMenuCommand(CGrobTrackHeader::kCmdCopyInsert);
    Tick();
    ASSERT_EQ(mix->GetLaneCount(), 3);
    EXPECT_EQ(mix->GetLaneAt(2), first);
    EXPECT_NE(panel->GetHeader(mix->GetLaneAt(1)), nullptr);
    // The header that removes its own lane goes on the next tick.
    header->RunMenuCommand(CGrobTrackHeader::kCmdDelete);
    // After this tick neither the header nor the pointer to the first lane may be used, as both
    // belonged to the removed lane.
    Tick();
    EXPECT_EQ(mix->GetLaneCount(), 2);
    // Fetched anew from the lane now at the top, because the header used so far is gone.
    panel->GetHeader(mix->GetLaneAt(0))->RunMenuCommand(CGrobTrackHeader::kCmdDeleteAll);
    Tick();
    EXPECT_EQ(mix->GetLaneCount(), 0);
}

TEST_F(TimelinePanel, LanesAreLaidOutAtLeast22HighAndHeightButtonsServe)
{
    CSpecLane* a = AddLane(kSpecLaneAudio);
    CSpecLane* b = AddLane(kSpecLaneAudio);
    // The height kept by the lane and the height it is drawn with are two things: 10 is accepted
    // here, and the layout raises it to 22.
    a->SetHeight(10);
    panel->LayoutLanes();
    const CRectV ra = TrackLane_Of(a)->GetRect();
    const CRectV rb = TrackLane_Of(b)->GetRect();
    EXPECT_EQ(ra.bottom - ra.top, 22);
    // The four pixels between two rows are the strip that is dragged to change the height of the
    // lane above it.
    EXPECT_EQ(rb.top, ra.bottom + 4);
    EXPECT_EQ(rb.bottom - rb.top, 65);
    EXPECT_EQ(ra.top, panel->GetLoopRegion()->GetRect().bottom);
    const CRectV ha = panel->GetHeader(a)->GetRect();
    EXPECT_EQ(ha.top, ra.top);
    EXPECT_EQ(ha.bottom, ra.bottom);
    EXPECT_EQ(ha.right, panel->GetSplitterRect().left);
    EXPECT_EQ(panel->GetStripRect(a).top, ra.bottom);

    panel->GetHeader(b)->GetMinimiseButton();
    b->Notify(kSpecEvtLaneMinHeight);
    EXPECT_EQ(b->GetHeight(), 22);
    b->Notify(kSpecEvtLaneDefaultHeight);
    EXPECT_EQ(b->GetHeight(), 65);
    // Maximised: as tall as the visible area and scrolled to the top.
    b->Notify(kSpecEvtLaneMaxHeight);
    const CRectV area = panel->GetTrackAreaRect();
    EXPECT_EQ(b->GetHeight(), area.bottom - area.top);
    // Lane b is the second one, so it can only reach the top of the area if the view was scrolled
    // as well as the lane made taller.
    EXPECT_EQ(TrackLane_Of(b)->GetRect().top, area.top);

    // A dragged height stops at 1 (laid out at 22).
    const CRectV strip = panel->GetStripRect(a);
    // One pixel into the strip, whose place was read after the scroll above had moved the rows.
    CGrobMouseEvent press = At(10, strip.top + 1);
    panel->OnLButtonDown(press);
    // Far enough up that the height would come out negative without a lower limit.
    CGrobMouseEvent move = At(10, -500);
    panel->OnMouseMove(move);
    EXPECT_EQ(a->GetHeight(), 1);
    CGrobMouseEvent up = At(10, -500, 0);
    panel->OnLButtonUp(up);
}

TEST_F(TimelinePanel, TheSplitterStops35PixelsFromTheLeftAnd39FromTheRight)
{
    const CRectV r = panel->GetRect();
    const CRectV s = panel->GetSplitterRect();
    // The split starts at three tenths of the panel's width, cut to whole pixels.
    EXPECT_EQ(s.left, r.left + int32_t(float(r.right - r.left) * 0.3f));
    EXPECT_EQ(s.right - s.left, 4);
    EXPECT_EQ(panel->GetTrackAreaRect().left, s.right);
    const int32_t y = r.top + 100;
    CGrobMouseEvent press = At(s.left + 1, y);
    panel->OnLButtonDown(press);
    CGrobMouseEvent far = At(r.right + 50, y);
    panel->OnMouseMove(far);
    // The 39 are the splitter's own 4 pixels plus 35 that stay free to its right, the same margin
    // as on the left side.
    EXPECT_EQ(panel->GetSplitterRect().left, r.right - 39);
    CGrobMouseEvent near = At(r.left - 50, y);
    panel->OnMouseMove(near);
    EXPECT_EQ(panel->GetSplitterRect().left, r.left + 35);
    CGrobMouseEvent up = At(r.left - 50, y, 0);
    panel->OnLButtonUp(up);
    // The ratio is worked out from where the splitter stopped and not from the pointer, which was
    // 50 pixels outside the panel.
    EXPECT_NEAR(panel->GetSplitterRatio(), 35.0f / float(r.right - r.left), 1e-6);
    // The horizontal bar starts where the track area does, so it has to move along with the
    // splitter.
    EXPECT_EQ(wnd->GetHScrollBar()->GetRect().left, panel->GetTrackAreaRect().left);
}

TEST_F(TimelinePanel, ScrollRangesCoverTwoWidthsBeyondTheEndAnd200BelowTheLanes)
{
    const CRectV area = panel->GetTrackAreaRect();
    const int32_t width = area.right - area.left, height = area.bottom - area.top;
    CGrobScrollBar* h = wnd->GetHScrollBar();
    CGrobScrollBar* v = wnd->GetVScrollBar();
    panel->UpdateScrollRanges();
    // No lanes: 200 - visible height, hidden when not positive.
    EXPECT_EQ(v->GetRange(), std::max(0, 200 - height));
    EXPECT_EQ(v->IsVisible(), 200 - height > 0);
    // With nothing in the mix the end is at 0, so the content is two widths long and the visible
    // one is taken off. An area 500 wide gives 1000 - 500 = 500.
    EXPECT_EQ(h->GetRange(), int32_t(std::ceil(2.0 * width * 0.5 / 0.5)) - width);
    EXPECT_EQ(h->GetPage(), width);
    CSpecLane* lane = AddLane(kSpecLaneAudio);
    AddTone(lane, "tone.wav", 100.0);
    for (int i = 0; i < 4; ++i) AddLane(kSpecLaneAudio);
    panel->UpdateScrollRanges();
    // Five lanes of 65 with a strip of 4 each make 345, and 200 more make 545, less the visible
    // height.
    EXPECT_EQ(v->GetRange(), 5 * (65 + 4) + 200 - height);
    EXPECT_TRUE(v->IsVisible());
    // The tone ends at 102 s, which is pixel 204. With two widths added and the visible one taken
    // off, the range is the width plus 204.
    EXPECT_EQ(h->GetRange(), int32_t(std::ceil((102.0 + 2.0 * width * 0.5) / 0.5)) - width);
    // The vertical bar scrolls the lanes and headers.
    v->SetPos(30, true);
    EXPECT_EQ(TrackLane_Of(lane)->GetRect().top, area.top - 30);
    // The lane's rectangle goes 30 pixels above the area, but the top of the header's stops at the
    // area's edge.
    EXPECT_EQ(panel->GetHeader(lane)->GetRect().top, area.top);
}

TEST_F(TimelinePanel, DrawingOnAnEmptySpotCopiesTheNearestItemOnce6PixelsAway)
{
    CSpecLane* empty = AddLane(kSpecLaneAudio);
    CSpecLane* lane = AddLane(kSpecLaneAudio);
    AddTone(lane, "near.wav", 0.0);
    Tick();
    const CRectV area = panel->GetTrackAreaRect();
    // An empty lane without remembered media: nothing.
    const CRectV re = TrackLane_Of(empty)->GetRect();
    CGrobMouseEvent press = At(area.left + 100, (re.top + re.bottom) / 2);
    panel->OnLButtonDown(press);
    CGrobMouseEvent move = At(area.left + 120, press.clientPoint.y);
    panel->OnMouseMove(move);
    // The pointer moved 20 pixels, well past the threshold, so it is the lack of anything to copy
    // that keeps the lane empty.
    EXPECT_EQ(empty->GetItemCount(), 0);
    CGrobMouseEvent up = At(area.left + 120, press.clientPoint.y, 0);
    panel->OnLButtonUp(up);

    const CRectV rl = TrackLane_Of(lane)->GetRect();
    const int32_t y = (rl.top + rl.bottom) / 2;
    // The tone covers 2 s, only 4 pixels at this zoom, so 40 pixels in is clear of it.
    CGrobMouseEvent press2 = At(area.left + 40, y);
    panel->OnLButtonDown(press2);
    CGrobMouseEvent five = At(area.left + 45, y);
    panel->OnMouseMove(five);
    EXPECT_EQ(lane->GetItemCount(), 1);
    CGrobMouseEvent six = At(area.left + 46, y);
    panel->OnMouseMove(six);
    ASSERT_EQ(lane->GetItemCount(), 2);
    // The start comes from the press and not from where the threshold was passed: 40 pixels give
    // 20 s, while 46 would give 23.
    EXPECT_NEAR(lane->GetItemAt(1)->GetStart(), 20.0, 1e-9);
    CGrobMouseEvent up2 = At(area.left + 46, y, 0);
    panel->OnLButtonUp(up2);
}

TEST_F(TimelinePanel, ADrawnSegmentFollowsThePointerWithItsEndEdge)
{
    CSpecLane* lane = AddLane(kSpecLaneAudio);
    AddTone(lane, "edge.wav", 0.0);
    Tick();
    const CRectV area = panel->GetTrackAreaRect();
    const CRectV rl = TrackLane_Of(lane)->GetRect();
    const int32_t y = (rl.top + rl.bottom) / 2;
    // Sent through the host and not to the panel directly, so that the rest of the drag can find
    // its way to the new segment.
    Press(area.left + 40, y);
    Drag(area.left + 46, y);
    ASSERT_EQ(lane->GetItemCount(), 2);
    CSpecTrack* drawn = lane->GetItemAt(1);
    ASSERT_NE(TrackSegment_Of(drawn), nullptr);
    // Once the segment exists, the same drag goes on as a trim of its end, without a second press.
    EXPECT_TRUE(TrackSegment_Of(drawn)->IsTrimming());
    Drag(area.left + 100, y);
    EXPECT_NEAR(drawn->GetStart(), 20.0, 1e-9) << "the start stays at the press";
    // Pixel 100 is 50 s. The tolerance of one second is two pixels.
    EXPECT_NEAR(drawn->GetStart() + drawn->GetLength(), 50.0, 1.0) << "the end under the pointer";
    Release(area.left + 100, y);
    EXPECT_FALSE(TrackSegment_Of(drawn)->IsTrimming());
    EXPECT_EQ(lane->GetItemCount(), 2);

    // A double click on an empty spot puts the play position under the pointer.
    Mouse(WinMouseAction::DoubleClick, area.left + 140, y, kKeyStateLButton, WinMouseButton::Left);
    Release(area.left + 140, y);
    // 140 pixels at half a second each are 70 s, again to within two pixels.
    EXPECT_NEAR(mix->GetPlayPosition(), 70.0, 1.0);
    // The press and release of the double click must not leave a new segment behind.
    EXPECT_EQ(lane->GetItemCount(), 2);
}

TEST_F(TimelinePanel, TheChunkRoundTripsAndABadRatioReadsAs03)
{
    // A splitter moved, stored and read into a fresh panel of its own.
    const CRectV r = panel->GetRect();
    CGrobMouseEvent press = At(panel->GetSplitterRect().left + 1, r.top + 100);
    panel->OnLButtonDown(press);
    CGrobMouseEvent move = At(r.left + 200, r.top + 100);
    panel->OnMouseMove(move);
    CGrobMouseEvent up = At(r.left + 200, r.top + 100, 0);
    panel->OnLButtonUp(up);
    const float ratio = panel->GetSplitterRatio();
    const std::vector<uint8_t> bytes = PanelChunk();
    ReadPanelChunk(bytes);
    EXPECT_FLOAT_EQ(panel->GetSplitterRatio(), ratio);

    // Two values that are not finite and one on either side of the valid range. Each has to come
    // out as 0.3, the ratio a new panel starts with.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -0.5f, 7.0f}) {
        std::vector<uint8_t> copy = bytes;
        // The ratio follows the chunk's header; find it by its bytes.
        float stored = ratio;
        // Finds the ratio by its four raw bytes, so the test need not know the header's length. It
        // relies on the float being stored in the machine's own byte order.
        auto at = std::search(copy.begin(), copy.end(), reinterpret_cast<uint8_t*>(&stored),
                              reinterpret_cast<uint8_t*>(&stored) + 4);
        ASSERT_NE(at, copy.end());
        // Copied bytewise, because the place in the chunk need not be aligned for a float.
        std::memcpy(&*at, &bad, 4);
        ReadPanelChunk(copy);
        EXPECT_FLOAT_EQ(panel->GetSplitterRatio(), 0.3f) << bad;
        EXPECT_GE(panel->GetTrackAreaRect().right - panel->GetTrackAreaRect().left, 0);
    }
    // A short chunk throws and keeps the ratio.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 6);
    EXPECT_THROW(ReadPanelChunk(cut), CExcptFile);
    // The 0.3 is what the last bad ratio left behind. The failed read must not have touched it.
    EXPECT_FLOAT_EQ(panel->GetSplitterRatio(), 0.3f);
}

TEST_F(TimelinePanel, KeepingATimeVisibleScrollsAPageAtATimeAndCentringPutsItMidway)
{
    CSpecLane* lane = AddLane(kSpecLaneAudio);
    // The tone at 400 s stretches the scroll range far enough for the pages turned below.
    AddTone(lane, "far.wav", 400.0);
    panel->UpdateScrollRanges();
    CGrobScrollBar* h = wnd->GetHScrollBar();
    const CRectV area = panel->GetTrackAreaRect();
    const int32_t page = h->GetPage();
    ASSERT_EQ(h->GetPos(), 0);
    // The time 300 s is pixel 600. This makes sure that it is in view after two pages, as the
    // checks below need.
    ASSERT_LT(600 - 2 * page, page);
    // Just right of the area: one page.
    panel->KeepTimeVisible((area.right - area.left + 10) * 0.5);
    // The time lies only 10 pixels past the edge, yet the view moves by a whole page and not by
    // the 10 pixels.
    EXPECT_EQ(h->GetPos(), page);
    EXPECT_EQ(wnd->GetTrackArea()->GetScroll().x, page);
    // Less than a page beyond: still a page.
    panel->KeepTimeVisible(300.0);
    // With a page of 250, say, the view showed 250 to 500 and missed pixel 600. One more page
    // shows 500 to 750.
    EXPECT_EQ(h->GetPos(), 2 * page);
    // Visible already: nothing.
    const int32_t pos = h->GetPos();
    panel->KeepTimeVisible(300.0 - 5.0);
    EXPECT_EQ(h->GetPos(), pos);
    mix->SetPlayPosition(100.0);
    panel->CentreView();
    // The play position of 100 s is pixel 200. Taking off half the width puts it in the middle of
    // the area.
    EXPECT_EQ(h->GetPos(), 200 - (area.right - area.left) / 2);
}

TEST_F(TimelinePanel, WhilePlayingTheViewFollowsAPageAtATimeUntilAClickInTheArea)
{
    CSpecLane* lane = AddLane(kSpecLaneAudio);
    // Made here and not with AddTone, whose two seconds would be too short for the pages played
    // through below.
    const CStr file = EngineTest_SoxTone(cache / "long.wav", 440.0, 8.0, 0.5);
    {
        CSpecLock lock(kSpecLockBoth, mix);
        ASSERT_NE(lane->AddItem(kSpecMediaAudio, file, 0.0, 0.0, -1.0, 0.0), nullptr);
    }
    const CRectV area = panel->GetTrackAreaRect();
    const int32_t width = area.right - area.left;
    mix->SetZoomScale(0.6 / width);  // a page of 0.6 s
    mix->SetPlayPosition(0.0);
    // Lets the panel take up the new zoom and play position before the page and scroll position
    // are read.
    Tick(2);
    CGrobScrollBar* h = wnd->GetHScrollBar();
    const int32_t page = h->GetPage();
    ASSERT_EQ(page, width);
    ASSERT_EQ(h->GetPos(), 0);
    ASSERT_EQ(mix->Play(), 1);
    // Each time the cursor leaves the area the view turns one page.
    std::vector<int32_t> positions{0};
    // At least 4 s of sleeping if nothing turns, while the third page is due after 1.2 s of
    // playing.
    for (int i = 0; i < 2000 && positions.size() < 3; ++i) {
        Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (h->GetPos() != positions.back()) positions.push_back(h->GetPos());
    }
    // The exact list shows that each turn was one whole page and that there was no scrolling in
    // between.
    ASSERT_EQ(positions, (std::vector<int32_t>{0, page, 2 * page}));
    EXPECT_EQ(wnd->GetTrackArea()->GetScroll().x, 2 * page);

    // A click on an empty spot of the area: the view stays while the cursor goes on.
    const CPointV spot(area.left + 20, TrackLane_Of(lane)->GetRect().bottom + 40);
    // The spot is 40 pixels below the only lane and has to be inside the area still, or the click
    // would not count as one on it.
    ASSERT_LT(spot.y, area.bottom);
    Press(spot.x, spot.y);
    Release(spot.x, spot.y);
    EXPECT_FALSE(wnd->GetTrackArea()->GetResume());
    // Two more pages of playing, in which a view that still followed would have had to turn.
    const double beyond = mix->GetPlayPosition() + 2.0 * 0.6;
    // Also ends when playback does, so a mix that stops early fails the check below and does not
    // hang the test.
    for (int i = 0; i < 2000 && mix->IsPlaying() && mix->GetPlayPosition() < beyond; ++i) {
        Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(mix->GetPlayPosition(), beyond);
    EXPECT_EQ(h->GetPos(), 2 * page) << "no longer following";
    mix->Stop();
}

// What the render and upload services were asked, over which window.
struct Asked {
    CTimeline* mix = nullptr;
    uintptr_t owner = 0;
    double stillTime = 0.0;
    int uploads = 0;
};
// The hooks below are lambdas without captures, so what they were called with has to reach the
// test through a global.
Asked g_asked;

TEST_F(TimelinePanel, RenderOrUploadOpensOverTheHostWindow)
{
    g_asked = Asked();
    // The two services return different numbers, 7 here and 5 for the upload, so the result of
    // ShowRenderOrUpload tells which one was opened.
    Timeline_SetRenderDialogHook([](CTimeline* m, const CStr&, uintptr_t owner, double stillTime) {
        g_asked.mix = m;
        g_asked.owner = owner;
        g_asked.stillTime = stillTime;
        return 7;
    });
    TimelineUploadHooks hooks;
    hooks.getPlayLengthLimit = [](CStr&) { return 600.0; };
    hooks.openUploadDialog = [](CTimeline* m, const CStr&, int32_t, uintptr_t parent) {
        g_asked.mix = m;
        g_asked.owner = parent;
        ++g_asked.uploads;
        return 5;
    };
    Timeline_SetUploadHooks(hooks);
    EXPECT_EQ(panel->ShowRenderOrUpload(false), 7);
    EXPECT_EQ(g_asked.mix, mix);
    EXPECT_EQ(g_asked.owner, uintptr_t(window));
    EXPECT_EQ(g_asked.stillTime, -1.0) << "the play range, not a still frame";
    // Cleared in between, so that the checks on the upload cannot pass on what the render call
    // left.
    g_asked = Asked();
    EXPECT_EQ(panel->ShowRenderOrUpload(true), 5);
    EXPECT_EQ(g_asked.uploads, 1);
    EXPECT_EQ(g_asked.owner, uintptr_t(window));
    // The hooks are set through free functions and not on the window, so they are taken out again
    // before the next test runs.
    Timeline_SetRenderDialogHook(nullptr);
    Timeline_SetUploadHooks(TimelineUploadHooks());
}

TEST_F(TimelinePanel, APictureOfTheLaidOutWindow)
{
    CSpecLane* a = AddLane(kSpecLaneAudio);
    AddTone(a, "one.wav", 2.0);
    CSpecLane* v = AddLane(kSpecLaneVideo);
    CSpecLane* b = AddLane(kSpecLaneAudio);
    AddTone(b, "two.wav", 10.0);
    b->SetMute(1);
    v->SetHeight(40);
    Tick(3);
    panel->LayoutLanes();
    SavePng("timeline-panel.png");
    // The header column is painted, not left as the host's grey.
    const CRectV h = panel->GetHeader(a)->GetRect();
    // Sixty pixels in and four up from the bottom edge, so that the header's background is read.
    EXPECT_NE(Pixel(h.left + 60, h.bottom - 4), 0xE0E0E0u);
    const CRectV s = panel->GetSplitterRect();
    EXPECT_NE(Pixel(s.left + 1, s.bottom - 5), 0xE0E0E0u);
}

TEST_F(TimelinePanel, TheTitleSitsOnTheHeadersOwnBackground)
{
    CSpecLane* lane = AddLane(kSpecLaneAudio);
    AddTone(lane, "one.wav", 2.0);
    Tick(3);
    panel->LayoutLanes();
    // Pixel reads what was last painted, so the new layout is drawn first.
    Paint();
    CGrobTrackHeader* header = panel->GetHeader(lane);
    const CRectV h = header->GetRect();
    const CRectV t = header->GetTitleLabel()->GetRect();
    // Leaves room between the short text and the right edge, where the pixel is taken.
    ASSERT_GT(t.Width(), 20);
    // Right of the short title's text, at the label's middle row: the header's vertical
    // gradient shows there, not a box of the label's own.
    const int32_t y = (t.top + t.bottom) / 2;
    const uint32_t got = Pixel(t.right - 3, y);
    const DrawColour top = GIDX_GetColour(kSkinHeaderNormal[0]), bottom = GIDX_GetColour(kSkinHeaderNormal[1]);
    // How far down the gradient the row lies: 0 at the header's top row, 1 at its last. The max
    // keeps a header one pixel high from dividing by zero.
    const double f = double(y - h.top) / std::max(1, h.Height() - 1);
    for (int shift : {0, 8, 16}) {
        const double a = (top >> shift) & 0xFF, b = (bottom >> shift) & 0xFF;
        // The back buffer's pixels are 0xRRGGBB, the skin's colours 0xBBGGRR.
        const int want = int(std::lround(a + (b - a) * f));
        // The channel orders are mirrored: the skin's red is in the lowest byte and the pixel's in
        // the third, so shift 0 on one side pairs with 16 on the other.
        const int seen = int((got >> (16 - shift)) & 0xFF);
        EXPECT_NEAR(seen, want, 4) << "channel " << shift / 8 << " of pixel " << std::hex << got;
    }
}

// On an X display with a window manager: the mix window shows its header column, ruler and
// lanes where the panel put them, in the skin's header colours; a person's click on a
// header's mute button mutes its lane and dims the header. The grab is kept.
TEST_F(TimelinePanel, OnAnXDisplayAClickOnAHeadersMuteButtonMutesItsLane)
{
    // Without the variable this is the outer run. It starts this one test again as a child on its
    // own X display and checks only that the child ended with 0. All the rest runs in the child.
    if (!std::getenv("VELMOR_X_CHILD")) {
        EXPECT_EQ(test::Xvfb_RunChild("TimelinePanel.OnAnXDisplayAClickOnAHeadersMuteButtonMutesItsLane",
                                      "1024x768x24", "", true),
                  0);
        return;
    }
    mix->SetZoomScale(0.02);  // the tones 100 columns long
    CSpecLane* a = AddLane(kSpecLaneAudio);
    ASSERT_NE(AddTone(a, "x-one.wav", 0.5), nullptr);
    CSpecLane* v = AddLane(kSpecLaneVideo);
    CSpecLane* b = AddLane(kSpecLaneAudio);
    ASSERT_NE(AddTone(b, "x-two.wav", 1.0), nullptr);
    // A selected lane may have its header drawn in other colours, and the comparisons below are
    // with the normal ones.
    mix->DeselectAllExcept(nullptr);
    Tick(3);
    auto settle = [&](const std::function<bool()>& done) {
        // At least 3 s of sleeping before it gives up. Qt's events are processed in each round,
        // because input from the X server arrives through them.
        for (int i = 0; i < 300 && !done(); ++i) {
            Step();
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    };
    int extents[4];
    test::Xvfb_FrameExtents(std::to_string(WinQt_Widget(window)->winId()), [&] { Step(); }, extents);
    ASSERT_GT(extents[2], 0) << "the window manager framed the window";
    // Read only after the window has its frame, since framing can shift the client area on the
    // screen.
    WinPoint origin{0, 0};
    ASSERT_TRUE(Win_ClientToScreen(window, origin));
    auto grab = [&](const char* name) {
        Paint();
        // The condition is never true, so this waits out the full time and gives the screen a
        // chance to show what was painted.
        settle([] { return false; });
        const std::filesystem::path dir = VELMOR_TEST_OUTPUT_DIR;
        std::filesystem::create_directories(dir);
        const std::string path = (dir / name).string();
        // Grabs just the client area, from its origin and at its size, so a point in the picture
        // has the same coordinates as in the window.
        EXPECT_TRUE(Ffmpeg("-f x11grab -draw_mouse 0 -video_size " + std::to_string(kWidth) + "x" +
                           std::to_string(kHeight) + " -i " + std::getenv("DISPLAY") + "+" + std::to_string(origin.x) +
                           "," + std::to_string(origin.y) + " -frames:v 1 '" + path + "'"));
        std::printf("%s\n", path.c_str());
        return QImage(QString::fromStdString(path));
    };
    // Near the skin's vertical gradient between two colours at a row of a rectangle.
    auto near = [](const QImage& shown, const CPointV& p, const CRectV& r, const int32_t (&pair)[2]) {
        const DrawColour top = GIDX_GetColour(pair[0]), bottom = GIDX_GetColour(pair[1]);
        const double f = double(p.y - r.top) / double(std::max(1, r.Height()));
        const QRgb got = shown.pixel(p.x, p.y);
        const int want[3] = {int(std::lround((top & 0xFF) * (1 - f) + (bottom & 0xFF) * f)),
                             int(std::lround((top >> 8 & 0xFF) * (1 - f) + (bottom >> 8 & 0xFF) * f)),
                             int(std::lround((top >> 16 & 0xFF) * (1 - f) + (bottom >> 16 & 0xFF) * f))};
        // Ten steps of slack per channel, which also covers the small difference from dividing by
        // the height and not by the height less one.
        return std::abs(qRed(got) - want[0]) <= 10 && std::abs(qGreen(got) - want[1]) <= 10 &&
               std::abs(qBlue(got) - want[2]) <= 10;
    };

    // Geometry: each header beside its lane, the ruler over the track area, the splitter
    // between the columns.
    const CRectV ruler = panel->GetLoopRegion()->GetRect();
    const CRectV area = panel->GetTrackAreaRect();
    const CRectV splitter = panel->GetSplitterRect();
    EXPECT_EQ(ruler.bottom, area.top);
    EXPECT_EQ(ruler.left, splitter.right);
    for (CSpecLane* lane : {a, v, b}) {
        const CRectV header = panel->GetHeader(lane)->GetRect();
        const CRectV row = TrackLane_Of(lane)->GetRect();
        EXPECT_EQ(header.top, row.top);
        EXPECT_EQ(header.bottom, row.bottom);
        EXPECT_EQ(header.right, splitter.left);
        EXPECT_EQ(row.left, splitter.right);
    }
    const QImage before = grab("timeline-panel-x11.png");
    // A picture that could not be loaded has a width of 0, and reading pixels from it would tell
    // nothing.
    ASSERT_EQ(before.width(), kWidth);
    const CRectV ha = panel->GetHeader(a)->GetRect();
    const CPointV spot(ha.left + 60, ha.top + 42);  // between the fader and the bottom row
    EXPECT_TRUE(near(before, spot, ha, kSkinHeaderNormal)) << "the header's own gradient";
    const CRectV hb = panel->GetHeader(b)->GetRect();
    // The part of the header column from the last lane's strip down to the panel's bottom. Its
    // gradient runs over this rectangle, so the expected colour is worked out from it.
    const CRectV column(ha.left, panel->GetStripRect(b).bottom, splitter.left, panel->GetRect().bottom);
    const CPointV below(column.left + 30, column.top + 30);
    EXPECT_TRUE(near(before, below, column, kSkinHeaderColumn)) << "the column below the last lane";
    const CRectV segment = TrackSegment_Of(a->GetItemAt(0))->GetRect();
    // Both pixels are on the same row, one inside the segment and one 6 pixels past its end, so a
    // gradient down the lane cannot account for the difference.
    EXPECT_NE(before.pixel(segment.CenterPoint().x, segment.top + 3), before.pixel(segment.right + 6, segment.top + 3))
        << "the segment stands out of its lane";
    EXPECT_NE(before.pixel(ruler.left + 30, ruler.top + 3), before.pixel(splitter.left - 30, ruler.top + 3))
        << "the ruler band is painted beside the caption";

    // A person clicks the first header's mute button.
    const CRectV mute = panel->GetHeader(a)->GetMuteButton()->GetRect();
    // The button has to lie within the header column, clear of the splitter.
    ASSERT_LT(mute.right, splitter.left);
    const CPointV at(origin.x + mute.CenterPoint().x, origin.y + mute.CenterPoint().y);
    // xdotool moves the pointer and clicks through the X server, so the click takes the way of a
    // real one, unlike Press. It works in screen coordinates, hence the origin added above.
    ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1").c_str()),
              0);
    // The click arrives some time after the command has returned, so the test waits for its
    // effect.
    ASSERT_TRUE(settle([&] { return a->GetMute() == 1; })) << "the click muted the lane";
    EXPECT_EQ(b->GetMute(), 0);
    EXPECT_TRUE(panel->GetHeader(a)->GetMuteButton()->IsChecked());
    Tick();
    const QImage after = grab("timeline-panel-x11-muted.png");
    EXPECT_TRUE(near(after, spot, ha, kSkinHeaderDimmed)) << "a muted lane's header is dimmed";
    // Checks the other lane's header at the same offset, so a change that dimmed all of them would
    // be caught.
    EXPECT_TRUE(near(after, CPointV(hb.left + 60, hb.top + 42), hb, kSkinHeaderNormal)) << "the other stays";
}

}  // namespace
}  // namespace velmor
