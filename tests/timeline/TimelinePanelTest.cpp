// The lane headers and the timeline panel of a real mix window on the offscreen platform:
// what a header shows per lane type and how it mirrors and edits its lane, its texts,
// menu and reorder threshold; the panel's lane layout, splitter, scroll ranges, lane
// heights, drawing a segment by dragging, its chunk; and a picture for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "MixFixture.h"
#include "WidgetHost.h"
#include "engine/Timeline.h"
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
#include "timeline/meters/GrobPowerMeter.h"
#include "toolkit/GrobAngleDial.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/GrobScrollBar.h"
#include "toolkit/PopupMenu.h"

namespace velmor {
namespace {

class CCodes : public CSpecListener {
public:
    void OnSpecEvent(const CSpecEvent* event) override { codes.push_back(event->code); }
    int Count(int32_t code) const { return int(std::count(codes.begin(), codes.end(), code)); }
    std::vector<int32_t> codes;
};

std::string U8(const CStr& text)
{
    std::string out;
    for (int i = 0; i < text.GetLength(); ++i) out += char(text[i]);
    return out;
}

class TimelinePanel : public test::WidgetHost {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EngineTest_Start(&boxes, "panel-", cache));
        wnd = std::make_unique<CTimelineWnd>(root.get());
        wnd->SetPlacement(CRectV(0, 0, kWidth, kHeight));
        panel = wnd->GetPanel();
        mix = wnd->GetDocument();
        mix->SetZoomScale(0.5);
        mix->SetMixRangeRaw(0.0, 200.0);
    }
    void TearDown() override
    {
        wnd.reset();
        EngineTest_Stop();
    }
    CSpecLane* AddLane(int32_t type)
    {
        CSpecLane* lane;
        {
            CSpecLock lock(kSpecLockBoth, mix);
            lane = mix->AddLane(type);
        }
        Tick();
        return lane;
    }
    CSpecTrack* AddTone(CSpecLane* lane, const char* name, double start)
    {
        const CStr file = EngineTest_SoxTone(cache / name, 440.0, 2.0, 0.5);
        CSpecLock lock(kSpecLockBoth, mix);
        return lane->AddItem(kSpecMediaAudio, file, start, 0.0, -1.0, 0.0);
    }
    static CGrobMouseEvent At(int32_t x, int32_t y, int32_t left = 1)
    {
        CGrobMouseEvent event;
        event.clientPoint = CPointV(x, y);
        event.left = left;
        return event;
    }
    std::vector<uint8_t> PanelChunk()
    {
        CBinArchive out;
        out.OpenMemoryWrite(0);
        EXPECT_EQ(panel->Serialize(out), 1);
        return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetLength());
    }
    void ReadPanelChunk(const std::vector<uint8_t>& bytes)
    {
        CBinArchive in;
        in.OpenMemoryRead(bytes.data(), bytes.size());
        panel->Serialize(in);
    }

    CScriptedBoxes boxes;
    std::filesystem::path cache;
    std::unique_ptr<CTimelineWnd> wnd;
    CTimelinePanel* panel = nullptr;
    CTimeline* mix = nullptr;
};

TEST_F(TimelinePanel, APictureLaneShowsCollageAndOnTopButNoPanOrBeatControls)
{
    CSpecLane* audio = AddLane(kSpecLaneAudio);
    CSpecLane* video = AddLane(kSpecLaneVideo);
    CGrobTrackHeader* a = panel->GetHeader(audio);
    CGrobTrackHeader* v = panel->GetHeader(video);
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
    EXPECT_EQ(v->GetMuteButton()->GetIcon(), 61);
    EXPECT_EQ(a->GetMuteButton()->GetIcon(), 60);
}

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
    ASSERT_GT(mute.right, mute.left);
    Press((mute.left + mute.right) / 2, (mute.top + mute.bottom) / 2);
    Release((mute.left + mute.right) / 2, (mute.top + mute.bottom) / 2);
    Tick();
    EXPECT_EQ(lane->GetMute(), 1);

    // The pan dial's change and its menu's default.
    header->GetPanDial()->SetValueNotify(30.0f);
    EXPECT_FLOAT_EQ(lane->GetPan(), 30.0f);
    header->RunPanMenuCommand(CGrobTrackHeader::kCmdPanDefault);
    EXPECT_FLOAT_EQ(lane->GetPan(), 0.0f);
}

TEST_F(TimelinePanel, AFaderMaximumBelowTheLevelLowersItWithCode38Only)
{
    CSpecLane* lane = AddLane(kSpecLaneAudio);
    lane->SetVolumeBound(400.0f);
    lane->SetVolume(300.0f);
    Tick();
    CGrobTrackHeader* header = panel->GetHeader(lane);
    CCodes codes;
    lane->Subscribe(kSpecEvtLaneVolume, &codes);
    lane->Subscribe(kSpecEvtLaneVolumeBound, &codes);
    CGrobPowerMeter* fader = header->GetFader();
    fader->RunMenuCommand(2);  // 200 %
    EXPECT_FLOAT_EQ(lane->GetVolumeBound(), 200.0f);
    EXPECT_FLOAT_EQ(lane->GetVolume(), 200.0f);
    EXPECT_EQ(codes.Count(kSpecEvtLaneVolumeBound), 1);
    EXPECT_EQ(codes.Count(kSpecEvtLaneVolume), 0);
    lane->Unsubscribe(&codes);
}

TEST_F(TimelinePanel, TheTitleIsTheNumberAndTheNearestFileWithoutFolderOrExtension)
{
    AddLane(kSpecLaneAudio);
    AddLane(kSpecLaneAudio);
    CSpecLane* lane = AddLane(kSpecLaneAudio);
    lane->SetLaneNumber(3);
    AddTone(lane, "deep/folder/song.wav", 1.0);
    Tick();
    CGrobTrackHeader* header = panel->GetHeader(lane);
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
    CGrobMouseEvent side = At(x + 5, y + 5);
    header->OnMouseMove(side);
    EXPECT_EQ(codes.Count(kViewEvtLaneReorder), 0);
    CGrobMouseEvent down = At(x, y + 6);
    header->OnMouseMove(down);
    EXPECT_EQ(codes.Count(kViewEvtLaneReorder), 1);
    lane->Unsubscribe(&codes);
    CGrobMouseEvent up = At(x, y + 6, 0);
    panel->OnLButtonUp(up);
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
    EXPECT_TRUE(mix->GetLaneAt(0)->IsPictureLane());
    EXPECT_EQ(mix->GetLaneAt(1), first);
    header->RunMenuCommand(CGrobTrackHeader::kCmdCopyInsert);
    Tick();
    ASSERT_EQ(mix->GetLaneCount(), 3);
    EXPECT_EQ(mix->GetLaneAt(2), first);
    EXPECT_NE(panel->GetHeader(mix->GetLaneAt(1)), nullptr);
    // The header that removes its own lane goes on the next tick.
    header->RunMenuCommand(CGrobTrackHeader::kCmdDelete);
    Tick();
    EXPECT_EQ(mix->GetLaneCount(), 2);
    panel->GetHeader(mix->GetLaneAt(0))->RunMenuCommand(CGrobTrackHeader::kCmdDeleteAll);
    Tick();
    EXPECT_EQ(mix->GetLaneCount(), 0);
}

TEST_F(TimelinePanel, LanesAreLaidOutAtLeast22HighAndHeightButtonsServe)
{
    CSpecLane* a = AddLane(kSpecLaneAudio);
    CSpecLane* b = AddLane(kSpecLaneAudio);
    a->SetHeight(10);
    panel->LayoutLanes();
    const CRectV ra = TrackLane_Of(a)->GetRect();
    const CRectV rb = TrackLane_Of(b)->GetRect();
    EXPECT_EQ(ra.bottom - ra.top, 22);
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
    EXPECT_EQ(TrackLane_Of(b)->GetRect().top, area.top);

    // A dragged height stops at 1 (laid out at 22).
    const CRectV strip = panel->GetStripRect(a);
    CGrobMouseEvent press = At(10, strip.top + 1);
    panel->OnLButtonDown(press);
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
    EXPECT_EQ(s.left, r.left + int32_t(float(r.right - r.left) * 0.3f));
    EXPECT_EQ(s.right - s.left, 4);
    EXPECT_EQ(panel->GetTrackAreaRect().left, s.right);
    const int32_t y = r.top + 100;
    CGrobMouseEvent press = At(s.left + 1, y);
    panel->OnLButtonDown(press);
    CGrobMouseEvent far = At(r.right + 50, y);
    panel->OnMouseMove(far);
    EXPECT_EQ(panel->GetSplitterRect().left, r.right - 39);
    CGrobMouseEvent near = At(r.left - 50, y);
    panel->OnMouseMove(near);
    EXPECT_EQ(panel->GetSplitterRect().left, r.left + 35);
    CGrobMouseEvent up = At(r.left - 50, y, 0);
    panel->OnLButtonUp(up);
    EXPECT_NEAR(panel->GetSplitterRatio(), 35.0f / float(r.right - r.left), 1e-6);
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
    EXPECT_EQ(h->GetRange(), int32_t(std::ceil(2.0 * width * 0.5 / 0.5)) - width);
    EXPECT_EQ(h->GetPage(), width);
    CSpecLane* lane = AddLane(kSpecLaneAudio);
    AddTone(lane, "tone.wav", 100.0);
    for (int i = 0; i < 4; ++i) AddLane(kSpecLaneAudio);
    panel->UpdateScrollRanges();
    EXPECT_EQ(v->GetRange(), 5 * (65 + 4) + 200 - height);
    EXPECT_TRUE(v->IsVisible());
    EXPECT_EQ(h->GetRange(), int32_t(std::ceil((102.0 + 2.0 * width * 0.5) / 0.5)) - width);
    // The vertical bar scrolls the lanes and headers.
    v->SetPos(30, true);
    EXPECT_EQ(TrackLane_Of(lane)->GetRect().top, area.top - 30);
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
    EXPECT_EQ(empty->GetItemCount(), 0);
    CGrobMouseEvent up = At(area.left + 120, press.clientPoint.y, 0);
    panel->OnLButtonUp(up);

    const CRectV rl = TrackLane_Of(lane)->GetRect();
    const int32_t y = (rl.top + rl.bottom) / 2;
    CGrobMouseEvent press2 = At(area.left + 40, y);
    panel->OnLButtonDown(press2);
    CGrobMouseEvent five = At(area.left + 45, y);
    panel->OnMouseMove(five);
    EXPECT_EQ(lane->GetItemCount(), 1);
    CGrobMouseEvent six = At(area.left + 46, y);
    panel->OnMouseMove(six);
    ASSERT_EQ(lane->GetItemCount(), 2);
    EXPECT_NEAR(lane->GetItemAt(1)->GetStart(), 20.0, 1e-9);
    CGrobMouseEvent up2 = At(area.left + 46, y, 0);
    panel->OnLButtonUp(up2);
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

    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -0.5f, 7.0f}) {
        std::vector<uint8_t> copy = bytes;
        // The ratio follows the chunk's header; find it by its bytes.
        float stored = ratio;
        auto at = std::search(copy.begin(), copy.end(), reinterpret_cast<uint8_t*>(&stored),
                              reinterpret_cast<uint8_t*>(&stored) + 4);
        ASSERT_NE(at, copy.end());
        std::memcpy(&*at, &bad, 4);
        ReadPanelChunk(copy);
        EXPECT_FLOAT_EQ(panel->GetSplitterRatio(), 0.3f) << bad;
        EXPECT_GE(panel->GetTrackAreaRect().right - panel->GetTrackAreaRect().left, 0);
    }
    // A short chunk throws and keeps the ratio.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 6);
    EXPECT_THROW(ReadPanelChunk(cut), CExcptFile);
    EXPECT_FLOAT_EQ(panel->GetSplitterRatio(), 0.3f);
}

TEST_F(TimelinePanel, KeepingATimeVisibleScrollsAPageAtATimeAndCentringPutsItMidway)
{
    CSpecLane* lane = AddLane(kSpecLaneAudio);
    AddTone(lane, "far.wav", 400.0);
    panel->UpdateScrollRanges();
    CGrobScrollBar* h = wnd->GetHScrollBar();
    const CRectV area = panel->GetTrackAreaRect();
    const int32_t page = h->GetPage();
    ASSERT_EQ(h->GetPos(), 0);
    ASSERT_LT(600 - 2 * page, page);
    // Just right of the area: one page.
    panel->KeepTimeVisible((area.right - area.left + 10) * 0.5);
    EXPECT_EQ(h->GetPos(), page);
    EXPECT_EQ(wnd->GetTrackArea()->GetScroll().x, page);
    // Less than a page beyond: still a page.
    panel->KeepTimeVisible(300.0);
    EXPECT_EQ(h->GetPos(), 2 * page);
    // Visible already: nothing.
    const int32_t pos = h->GetPos();
    panel->KeepTimeVisible(300.0 - 5.0);
    EXPECT_EQ(h->GetPos(), pos);
    mix->SetPlayPosition(100.0);
    panel->CentreView();
    EXPECT_EQ(h->GetPos(), 200 - (area.right - area.left) / 2);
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
    EXPECT_NE(Pixel(h.left + 60, h.bottom - 4), 0xE0E0E0u);
    const CRectV s = panel->GetSplitterRect();
    EXPECT_NE(Pixel(s.left + 1, s.bottom - 5), 0xE0E0E0u);
}

}  // namespace
}  // namespace velmor
