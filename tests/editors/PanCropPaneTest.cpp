// The pan, crop and zoom pane over a real single-clip document on Qt's offscreen platform:
// a 640 x 360 still by ffmpeg (red left half, blue right half) is the clip. Every control,
// key and mouse action must reach the picture item as one placement record (event 61).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "SnipdeckEnv.h"
#include "TestHome.h"
#include "analysis/ParseEntry.h"
#include "editors/PanCropMath.h"
#include "editors/PanCropPane.h"
#include "editors/SnipdeckWnd.h"
#include "engine/Timeline.h"
#include "engine/VideoView.h"
#include "export/targets/TargetSize.h"
#include "foundation/AppVersion.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/SysTimer.h"
#include "foundation/ThreadBase.h"
#include "media/VideoBuffer.h"
#include "foundation/Exceptions.h"
#include "mixdoc/ClipParts.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecLock.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/resources/ResModule.h"
#include "platform/window/WinKeys.h"
#include "platform/window/Window.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobAngleDial.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobEvents.h"
#include "toolkit/GrobRangeSlider.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;

using test::Releaser;
using test::TimelineRef;

// Counts the placement changes the document sends.
struct PlacementCounter : CSpecListener {
    // Other events are passed over, so the count is the number of placement notices and nothing
    // else.
    void OnSpecEvent(const CSpecEvent* event) override
    {
        if (event->code == kSpecEvtItemPlacement) ++count;
    }
    // Runs on through a whole test; a test that looks at one action compares it with the value
    // from before.
    int32_t count = 0;
};

// Holds a clip document and a pane of 400 x 300 that is not yet connected to it. LoadStill makes
// the connection and is left to the tests, because some need a clip without a picture or no clip
// at all.
class PanCropPaneTest : public test::SnipdeckEnv {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SnipdeckEnv::SetUp());
        doc.reset(SpecPool_NewDocument<CTimeline>(kSpecDocClip, false, 0, 0, false, nullptr, nullptr, nullptr));
        ASSERT_TRUE(doc);
        pane = std::make_unique<CPanCropPane>(&root);
        pane->SetPlacement(CRectV(0, 0, 400, 300));
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp failed, hence the check. The counter is taken off while
        // the document still exists, the pane goes before the document it shows, and the
        // environment goes last.
        if (doc) doc->Unsubscribe(&counter);
        pane.reset();
        doc.reset();
        SnipdeckEnv::TearDown();
    }
    void LoadStill()
    {
        const CStr file = Still();
        {
            // The lock covers the loading only and is released before the pane is given the
            // document.
            CSpecLock lock(kSpecLockBoth, doc.get());
            ASSERT_EQ(doc->LoadSingleMedia(file, false, false), 1);
        }
        pane->SetDocument(doc.get());
        // Record reads through this item, so a test must not go on without it.
        ASSERT_NE(pane->GetItem(), nullptr);
        // Subscribing comes after the loading, so that only changes made by the test itself are
        // counted.
        doc->Subscribe(kSpecEvtItemPlacement, &counter);
    }
    // Refers to the item's own record, so a test that compares old with new has to copy it first.
    // It needs a pane that has an item.
    const SpecPicturePlacement& Record() const { return pane->GetItem()->GetPictureProperties(); }
    // The cast is unchecked: the id must belong to a button. The same holds for Slider and its
    // sliders.
    CGrobButton& Button(int32_t id) { return *static_cast<CGrobButton*>(pane->GetControl(id)); }
    CGrobRangeSlider& Slider(int32_t id) { return *static_cast<CGrobRangeSlider*>(pane->GetControl(id)); }
    void Tick()
    {
        // One tick of 0.05 seconds is handed straight to the pane, so a test decides how many
        // ticks pass instead of waiting for a timer.
        CGrobTickInfo tick;
        tick.Advance(0.05, CPointV(), CPointV());
        pane->OnTick(tick);
    }

    TimelineRef doc;
    std::unique_ptr<CPanCropPane> pane;
    PlacementCounter counter;
};

TEST_F(PanCropPaneTest, TheTemplatePlacesTheControlsAndThePictureFillsTheRestBelowAndLeft)
{
    for (int32_t id : {kPanCropDial, kPanCropRestore, kPanCropOffsetX, kPanCropOffsetY, kPanCropFlipH, kPanCropFlipV,
                       kPanCropRotateCw, kPanCropRotateAcw, kPanCropZoomOut, kPanCropZoomSlider, kPanCropZoomIn}) {
        SCOPED_TRACE(id);
        const CRectV r = pane->GetControl(id)->GetRect();
        EXPECT_FALSE(r.IsEmpty());
        EXPECT_TRUE(r.left >= 0 && r.right <= 400 && r.top >= 0 && r.bottom <= 300);
    }
    const CRectV view = pane->GetVideoView()->GetRect();
    // The picture gets what the two offset sliders leave: everything below the horizontal one and
    // to the left of the vertical one, down to the pane's bottom edge.
    EXPECT_EQ(view.left, 0);
    EXPECT_EQ(view.top, Slider(kPanCropOffsetX).GetRect().bottom);
    EXPECT_EQ(view.right, Slider(kPanCropOffsetY).GetRect().left);
    EXPECT_EQ(view.bottom, 300);
    // Growing the pane keeps the zoom-in button and the vertical slider on the right edge.
    const int32_t gap = 400 - Button(kPanCropZoomIn).GetRect().right;
    pane->SetPlacement(CRectV(0, 0, 600, 500));
    EXPECT_EQ(600 - Button(kPanCropZoomIn).GetRect().right, gap);
    EXPECT_EQ(pane->GetVideoView()->GetRect().bottom, 500);
    EXPECT_EQ(pane->GetVideoView()->GetRect().right, Slider(kPanCropOffsetY).GetRect().left);
}

TEST_F(PanCropPaneTest, AClipWithoutAPictureItemChangesNothing)
{
    // A sound file loads as a valid clip but brings no picture item. Record cannot be used here,
    // so the return values and the event count are the evidence.
    const CStr tone = EngineTest_SoxTone(cache / "tone.wav", 440.0, 1.0, 0.5);
    {
        CSpecLock lock(kSpecLockBoth, doc.get());
        ASSERT_EQ(doc->LoadSingleMedia(tone, false, false), 1);
    }
    pane->SetDocument(doc.get());
    EXPECT_EQ(pane->GetItem(), nullptr);
    // LoadStill is not used in this test, so the counter has to be subscribed here.
    doc->Subscribe(kSpecEvtItemPlacement, &counter);
    pane->OnButtonClick(&Button(kPanCropRotateCw));
    pane->OnCtrlChanged(pane->GetControl(kPanCropZoomSlider));
    EXPECT_FALSE(pane->ApplyRecord(SpecPicturePlacement()));
    EXPECT_FALSE(pane->RunMenuCommand(pane->GetControl(kPanCropOffsetX), CPanCropPane::kCmdRestore));
    // With a picture item, a press at this point would start a grab.
    CGrobMouseEvent down = Mouse(pane->GetVideoView()->GetPictureRect().CenterPoint());
    pane->OnLButtonDown(down);
    EXPECT_FALSE(pane->IsGrabbing());
    EXPECT_EQ(counter.count, 0);
}

TEST_F(PanCropPaneTest, GeometryFitsThePictureAndTheTargetChangeClampsTheOffsets)
{
    ASSERT_NO_FATAL_FAILURE(LoadStill());
    const CPointV target = pane->GetFittedTarget(), picture = pane->GetFittedPicture();
    // 16:9 inside the fitted target, touching it on one side.
    EXPECT_NEAR(double(picture.x) / picture.y, 640.0 / 360.0, 0.02);
    EXPECT_TRUE(picture.x <= target.x && picture.y <= target.y);
    EXPECT_TRUE(picture.x == target.x || picture.y == target.y);
    // Offsets are measured in fitted picture sizes, so this range moves the picture by one whole
    // target width either way. A picture 480 wide in a target 640 wide would get -1.333 to 1.333.
    // One slider step is one pixel of the fitted picture.
    EXPECT_NEAR(Slider(kPanCropOffsetX).GetMaximum(), double(target.x) / picture.x, 1e-5);
    EXPECT_NEAR(Slider(kPanCropOffsetX).GetMinimum(), -double(target.x) / picture.x, 1e-5);
    EXPECT_NEAR(Slider(kPanCropOffsetY).GetStep(), 1.0 / picture.y, 1e-7);

    // Far to the right, then a target of another shape: the offsets follow the new ranges.
    SpecPicturePlacement r = Record();
    // Both values lie outside the ranges. The record must come out at the edges, and the tolerance
    // leaves room for the snap to whole output pixels.
    r.offsetX = 5.0f;
    r.offsetY = -5.0f;
    ASSERT_TRUE(pane->ApplyRecord(r));
    EXPECT_NEAR(Record().offsetX, Slider(kPanCropOffsetX).GetMaximum(), 2e-3);
    int32_t other = 0;
    // Picks the last listed size that is not 16:9, comparing by cross multiplication to stay in
    // integers: 1280 x 720 gives 11520 on both sides and is passed over, 640 x 480 gives 5760
    // against 7680 and is taken. Rows without an id or a size do not count.
    for (const CTargetSizeRow& row : TargetSize_GetRows())
        if (row.id && row.width * 9 != row.height * 16 && row.width > 0 && row.height > 0) other = row.id;
    ASSERT_NE(other, 0);
    // Only the document is told of the new size. The pane has to learn of it from there, set new
    // slider ranges and bring the stored offsets inside them.
    doc->SetTargetFrameSize(other);
    EXPECT_LE(Record().offsetX, Slider(kPanCropOffsetX).GetMaximum() + 1e-6);
    EXPECT_GE(Record().offsetY, Slider(kPanCropOffsetY).GetMinimum() - 1e-6);
    EXPECT_NEAR(Slider(kPanCropOffsetX).GetMaximum(),
                double(pane->GetFittedTarget().x) / pane->GetFittedPicture().x, 1e-5);
}

TEST_F(PanCropPaneTest, ButtonsSlidersAndMenusSetTheRecordOnceEach)
{
    ASSERT_NO_FATAL_FAILURE(LoadStill());
    // One row is an action and a test of the record it leaves. The rows share one record and run
    // in order, so a row may rely on those before it: anticlockwise gives 90 because two clockwise
    // turns had reached 180.
    struct Step {
        const char* name;
        std::function<void()> act;
        std::function<bool(const SpecPicturePlacement&)> expect;
    };
    CGrobRangeSlider& zoom = Slider(kPanCropZoomSlider);
    const Step steps[] = {
        {"clockwise", [&] { pane->OnButtonClick(&Button(kPanCropRotateCw)); },
         [](const SpecPicturePlacement& r) { return r.angle == 90.0f; }},
        {"clockwise again", [&] { pane->OnButtonClick(&Button(kPanCropRotateCw)); },
         [](const SpecPicturePlacement& r) { return r.angle == 180.0f; }},
        {"anticlockwise", [&] { pane->OnButtonClick(&Button(kPanCropRotateAcw)); },
         [](const SpecPicturePlacement& r) { return r.angle == 90.0f; }},
        {"flip horizontal",
         [&] {
             // The handler is called without a mouse press, so the test sets the checked state
             // that the pane is to read.
             Button(kPanCropFlipH).SetChecked(true);
             pane->OnButtonClick(&Button(kPanCropFlipH));
         },
         [](const SpecPicturePlacement& r) { return r.mirror == 1 && r.upsideDown == 0; }},
        {"zoom in", [&] { pane->OnButtonClick(&Button(kPanCropZoomIn)); },
         [](const SpecPicturePlacement& r) { return std::fabs(r.zoom - 1.06f) < 1e-5; }},
        {"zoom slider at 1.5",
         [&] {
             // The slider holds a position, not the zoom; position 1.5 stands for 1 + 0.5 * 9 =
             // 5.5.
             zoom.SetValue(1.5f);
             pane->OnCtrlChanged(&zoom);
         },
         [](const SpecPicturePlacement& r) { return std::fabs(r.zoom - 5.5f) < 1e-4; }},
        {"zoom menu 1/4", [&] { pane->RunMenuCommand(&zoom, 2); },
         [](const SpecPicturePlacement& r) { return r.zoom == 0.25f; }},
        {"dial", [&] {
             static_cast<CGrobAngleDial*>(pane->GetControl(kPanCropDial))->SetValue(45.0f);
             pane->OnCtrlChanged(pane->GetControl(kPanCropDial));
         },
         [](const SpecPicturePlacement& r) { return r.angle == 45.0f; }},
        {"dial restore", [&] { pane->RunMenuCommand(pane->GetControl(kPanCropDial), CPanCropPane::kCmdRestore); },
         [](const SpecPicturePlacement& r) { return r.angle == 0.0f && r.mirror == 1; }},
        {"restore", [&] { pane->OnButtonClick(&Button(kPanCropRestore)); },
         [](const SpecPicturePlacement& r) { return r.zoom == 1.0f && r.mirror == 0 && r.angle == 0.0f; }},
    };
    // The dial's own restore resets the angle and leaves the mirror from the earlier flip, while
    // the restore button resets both. That is why the flip is never undone in between.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // The difference must be exactly one. An action that sent its fields one by one would
        // count more, and one that only moved the control would count none.
        const int32_t before = counter.count;
        s.act();
        EXPECT_TRUE(s.expect(Record()));
        EXPECT_EQ(counter.count, before + 1);
    }
    // The controls show the record the item took.
    EXPECT_FALSE(Button(kPanCropFlipH).IsChecked());
    EXPECT_NEAR(zoom.GetValue(), 1.0f, 1e-6);
    // Nothing new: nothing sent.
    const int32_t before = counter.count;
    // The record already has its default values, and setting equal values again must not send an
    // event.
    pane->OnButtonClick(&Button(kPanCropRestore));
    EXPECT_EQ(counter.count, before);
}

TEST_F(PanCropPaneTest, KeysMoveByFittedPixelsOnlyWhileThePictureHasTheFocus)
{
    ASSERT_NO_FATAL_FAILURE(LoadStill());
    CGrobKeyEvent right;
    right.key = int32_t(kVkRight);
    // The same key is taken further down, once the picture has the focus.
    EXPECT_FALSE(pane->OnKeyDown(right));
    pane->GetVideoView()->SetFocus();
    ASSERT_TRUE(pane->GetVideoView()->IsFocus());
    // A key moves by pixels of the fitted picture, while the result is snapped to pixels of the
    // output, so both sizes are needed for the comparison.
    const double w = pane->GetFittedPicture().x, h = pane->GetFittedPicture().y;
    const double W = pane->GetTargetSize().x;
    struct Case {
        // Arrows move by one pixel, End and Home by ten across, Next and Prior by ten up or down,
        // and Back does the same as Left. The steps nearly cancel out: the horizontal sum is never
        // above 11 and ends at -1, so no step is cut short by the range's edge.
        uint32_t key;
        double dx, dy;
    } cases[] = {{kVkRight, 1, 0}, {kVkEnd, 10, 0}, {kVkLeft, -1, 0}, {kVkBack, -1, 0},
                 {kVkDown, 0, 1}, {kVkNext, 0, 10}, {kVkUp, 0, -1}, {kVkPrior, 0, -10}, {kVkHome, -10, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // A copy, because the key changes the item's own record.
        const SpecPicturePlacement before = Record();
        CGrobKeyEvent key;
        key.key = int32_t(c.key);
        EXPECT_TRUE(pane->OnKeyDown(key));
        // Snapped to whole output pixels: within one output pixel of the wanted step.
        EXPECT_NEAR(Record().offsetX - before.offsetX, c.dx / w, 1.0 / W + 1e-6);
        EXPECT_NEAR(Record().offsetY - before.offsetY, c.dy / h, 1.0 / pane->GetTargetSize().y + 1e-6);
    }
    CGrobKeyEvent other;
    // A key the pane has no use for is reported as not handled, even with the focus on the
    // picture.
    other.key = 'C';
    EXPECT_FALSE(pane->OnKeyDown(other));
}

TEST_F(PanCropPaneTest, AGrabMovesTheOffsetByThePixelsDraggedAndZoomModeRepeatsAfterTenTicks)
{
    ASSERT_NO_FATAL_FAILURE(LoadStill());
    const CPointV start = pane->GetVideoView()->GetPictureRect().CenterPoint();
    CGrobMouseEvent down = Mouse(start);
    pane->OnLButtonDown(down);
    ASSERT_TRUE(pane->IsGrabbing());
    // The drag is 37 pixels across and none down. The offset is that distance over the fitted
    // width, so a picture 370 wide would move by 0.1, and the vertical offset must stay at zero.
    CGrobMouseEvent move = Mouse(CPointV(start.x + 37, start.y));
    pane->OnMouseMove(move);
    EXPECT_NEAR(Record().offsetX, 37.0 / pane->GetFittedPicture().x, 1.0 / pane->GetTargetSize().x + 1e-6);
    EXPECT_NEAR(Record().offsetY, 0.0, 1e-6);
    CGrobMouseEvent up = Mouse(CPointV(start.x + 37, start.y));
    pane->OnLButtonUp(up);
    EXPECT_FALSE(pane->IsGrabbing());

    // Choosing a mouse mode concerns no single control, so the command is run with none.
    ASSERT_TRUE(pane->RunMenuCommand(nullptr, CPanCropPane::kCmdZoomIn));
    EXPECT_EQ(pane->GetMouseMode(), kPanCropModeZoomIn);
    pane->OnLButtonDown(down);
    // The press itself makes the first step, before any tick.
    EXPECT_NEAR(Record().zoom, 1.06f, 1e-5);
    // Holding the button changes nothing for ten ticks. The repeat is armed after the tenth, and
    // the eleventh makes the second step, to 1.06 * 1.06 = 1.1236.
    for (int i = 0; i < 10; ++i) {
        Tick();
        EXPECT_NEAR(Record().zoom, 1.06f, 1e-5) << i;
    }
    EXPECT_TRUE(pane->IsAutoZoomRepeating());
    Tick();
    EXPECT_NEAR(Record().zoom, 1.06f * 1.06f, 1e-4);
    // Releasing the button ends the repeat: the tick that follows leaves the zoom where it was.
    pane->OnLButtonUp(up);
    Tick();
    EXPECT_NEAR(Record().zoom, 1.06f * 1.06f, 1e-4);
    EXPECT_FALSE(pane->IsAutoZoomHeld());
}

TEST_F(PanCropPaneTest, DamagedOrUnsnappableRecordsNeverReachTheItemAsTheyAre)
{
    ASSERT_NO_FATAL_FAILURE(LoadStill());
    // Each field is mended by itself. NaN and infinity become the defaults, 0 for an offset and 1
    // for the zoom, while the valid angle of 90 is kept.
    SpecPicturePlacement damaged;
    damaged.offsetX = std::nanf("");
    damaged.offsetY = INFINITY;
    damaged.zoom = std::nanf("");
    damaged.angle = 90.0f;
    ASSERT_TRUE(pane->ApplyRecord(damaged));
    EXPECT_EQ(Record().offsetX, 0.0f);
    EXPECT_EQ(Record().offsetY, 0.0f);
    EXPECT_EQ(Record().zoom, 1.0f);
    EXPECT_EQ(Record().angle, 90.0f);
    // A huge offset costs no more than the range's edge.
    SpecPicturePlacement huge;
    // This value is finite, so it is held at the range's edge and not replaced by 0 like the
    // infinity above.
    huge.offsetX = 1e30f;
    ASSERT_TRUE(pane->ApplyRecord(huge));
    EXPECT_NEAR(Record().offsetX, Slider(kPanCropOffsetX).GetMaximum(), 2e-3);
}

TEST_F(PanCropPaneTest, TooltipsTellTheValues)
{
    // The values are control positions, not zooms: position 2.0 is zoom 10 and reads 10.000, while
    // 0.5 is the same on both scales. The sign of an offset chooses the word, and the neutral
    // position of a slider has a text of its own.
    struct Case {
        int32_t id;
        float value;
        const char* text;
    } cases[] = {
        {kPanCropOffsetX, 0.0f, "No horizontal offset"},   {kPanCropOffsetX, -0.25f, "Offset left by 0.250"},
        {kPanCropOffsetX, 0.5f, "Offset right by 0.500"},  {kPanCropOffsetY, 0.0f, "No vertical offset"},
        {kPanCropOffsetY, -0.125f, "Offset up by 0.125"},  {kPanCropOffsetY, 0.75f, "Offset down by 0.750"},
        {kPanCropZoomSlider, 1.0f, "No Zoom"},             {kPanCropZoomSlider, 2.0f, "Zoom in by 10.000"},
        {kPanCropZoomSlider, 0.5f, "Zoom out to 0.500 of original"},
        {kPanCropDial, 45.0f, "Rotate by 45.00 degrees"},
    };
    for (const Case& c : cases) {
        CGrob* control = pane->GetControl(c.id);
        // Only the control is set. The pane has no document here, so the text must come from the
        // control's value and not from a record.
        if (c.id == kPanCropDial) static_cast<CGrobAngleDial*>(control)->SetValue(c.value);
        else static_cast<CGrobRangeSlider*>(control)->SetValue(c.value);
        EXPECT_EQ(pane->GetTooltip(control).ToUtf8(), c.text);
    }
}

TEST_F(PanCropPaneTest, TheChunkKeepsTheMouseModeAndTakesOlderNewerAndDamagedOnes)
{
    // A pane that was never told otherwise starts in grab mode, and so does one that read a bad
    // mode. Zoom out is neither, so a mode that got lost on the way would show.
    pane->SetMouseMode(kPanCropModeZoomOut);
    CBinArchive out;
    out.OpenMemoryWrite(0);
    pane->Serialize(out);
    const std::string bytes(reinterpret_cast<const char*>(out.GetBuffer()), size_t(out.GetLength()));

    // A new pane for each load, so that no mode is left over from the one before.
    auto load = [&](const std::string& data) {
        CPanCropPane other(&root);
        CBinArchive in;
        in.OpenMemoryRead(data.data(), data.size());
        other.Serialize(in);
        return other.GetMouseMode();
    };
    EXPECT_EQ(load(bytes), kPanCropModeZoomOut);
    // A round trip writes the same bytes.
    {
        CPanCropPane other(&root);
        CBinArchive in;
        in.OpenMemoryRead(bytes.data(), bytes.size());
        other.Serialize(in);
        CBinArchive again;
        again.OpenMemoryWrite(0);
        other.Serialize(again);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.GetBuffer()), size_t(again.GetLength())), bytes);
    }
    // Builds a chunk by hand with a version and fields of the caller's choice, which saving
    // through the pane cannot produce.
    auto chunk = [](uint32_t version, std::initializer_list<int32_t> fields) {
        CBinArchive a;
        a.OpenMemoryWrite(0);
        a.WriteUInt(kChunkMagic);
        a.WriteUInt(version);
        const bool sized = version >= kChunkLengthVersion;
        // The length counts the whole chunk: 4 bytes of magic, 4 of version, 8 for the length
        // itself and 4 for each field. Two fields give 24. Versions below the limit go straight on
        // to the fields.
        if (sized) a.WriteInt64(int64_t(16 + 4 * fields.size()));
        for (int32_t f : fields) a.WriteInt(f);
        return std::string(reinterpret_cast<const char*>(a.GetBuffer()), size_t(a.GetLength()));
    };
    EXPECT_EQ(load(chunk(kChunkOldestVersion, {kPanCropModeZoomIn})), kPanCropModeZoomIn);
    // 7 is not a mode, and the pane falls back to grabbing without an exception.
    EXPECT_EQ(load(chunk(kChunkOldestVersion, {7})), kPanCropModeGrab);
    // A newer version may carry more than the pane knows: the mode is read, and the extra 1234
    // does no harm.
    EXPECT_EQ(load(chunk(GetAppVersion() + 1, {kPanCropModeZoomOut, 1234})), kPanCropModeZoomOut);
    // A chunk that ends too early is refused with an exception; a bad value is only replaced.
    EXPECT_THROW(load(bytes.substr(0, bytes.size() - 2)), CExcptFile);
}

struct Rgb {
    int r, g, b;
};

// The pixel at (x, y) from the top left of an RGB32 frame.
Rgb PixelAt(const CVideoBuffer& frame, int32_t x, int32_t y)
{
    // A bottom-up frame keeps its last row first: at a height of 360, y = 0 is found in row 359.
    const int32_t row = frame.IsTopDown() ? y : frame.GetHeight() - 1 - y;
    // Rows are stepped by the pitch, which can be larger than four bytes times the width. The
    // 64-bit product keeps the offset from overflowing.
    const uint8_t* p = frame.GetPlane(0) + int64_t(row) * frame.GetPitch(0) + 4 * x;
    // The bytes of a pixel lie in the order blue, green, red.
    return Rgb{p[2], p[1], p[0]};
}

// Limits instead of exact values, because the colours pass through encoding and scaling before
// they are read.
bool IsRed(const Rgb& c) { return c.r > 200 && c.g < 40 && c.b < 40; }
bool IsBlue(const Rgb& c) { return c.b > 200 && c.g < 40 && c.r < 40; }

// The clip plays into the pane's view: a flip and an offset set in the pane show in the
// next frame the view is given.
TEST_F(PanCropPaneTest, ThePreviewShowsTheFlipAndTheOffsetSetInThePane)
{
    // The window brings its own document and its own pane; those of the fixture take no part. The
    // references below are valid only as long as this window.
    CSnipdeckWnd wnd(&root);
    wnd.SetPlacement(CRectV(0, 0, 800, 400));
    ASSERT_EQ(wnd.LoadMedia(Still()), 1);
    CPanCropPane& p = *wnd.GetPanCropPane();
    ASSERT_NE(p.GetItem(), nullptr);
    CTimeline* t = wnd.GetDocument();
    t->Play();
    // Draws one frame by hand and returns it. The pointer releases its reference when it is
    // replaced or goes out of scope, so no frame is kept longer than needed.
    auto frame = [&] {
        ThreadTickCtx ctx;
        ctx.now = SysTimer_GetSeconds();
        ctx.elapsed = 0.05;
        t->VideoTick(ctx);
        return std::unique_ptr<CVideoBuffer, Releaser>(p.GetVideoView()->GetFrontFrame());
    };
    auto shown = frame();
    ASSERT_TRUE(shown);
    const int32_t w = shown->GetWidth(), y = shown->GetHeight() / 2;
    // The picture's width in the frame, and probes an eighth of it either side of the centre.
    const int32_t picture = w * p.GetFittedPicture().x / p.GetFittedTarget().x;
    const int32_t left = w / 2 - picture / 8, right = w / 2 + picture / 8;
    EXPECT_TRUE(IsRed(PixelAt(*shown, left, y)));
    EXPECT_TRUE(IsBlue(PixelAt(*shown, right, y)));

    auto* flip = static_cast<CGrobButton*>(p.GetControl(kPanCropFlipH));
    flip->SetChecked(true);
    p.OnButtonClick(flip);
    ASSERT_EQ(p.GetItem()->GetPictureProperties().mirror, 1);
    shown = frame();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(IsBlue(PixelAt(*shown, left, y)));
    EXPECT_TRUE(IsRed(PixelAt(*shown, right, y)));

    // Unflipped and a quarter of the picture to the right: both probes show red.
    SpecPicturePlacement moved;
    // The record is otherwise at its defaults and replaces the old one as a whole, which also
    // takes back the flip.
    moved.offsetX = 0.25f;
    ASSERT_TRUE(p.ApplyRecord(moved));
    shown = frame();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(IsRed(PixelAt(*shown, right, y)));
    // The border between the colours has moved a quarter of the picture to the right. The right
    // probe, an eighth from the centre, is now on the red side, and this point, three eighths from
    // it, lies beyond the border and is blue.
    EXPECT_TRUE(IsBlue(PixelAt(*shown, w / 2 + picture / 4 + picture / 8, y)));
    // Playing ends before the window and its document go out of scope.
    t->Stop();
}

}  // namespace
}  // namespace velmor
