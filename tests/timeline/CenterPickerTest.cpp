// The centre picker in a skinned host window: its areas over a frame's aspect, drags that
// leave the picture, keys with and without repeat, "Center", a picker without a source
// or smaller than its marker, and the picture of a clip ffmpeg made as the frame drawing
// helper draws it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "ToolRun.h"
#include "WidgetHost.h"
#include "foundation/RefObject.h"
#include "media/FileTypes.h"
#include "media/FrameSource.h"
#include "media/MediaDisplayLookup.h"
#include "media/VideoBuffer.h"
#include "media/VideoReaderHQ.h"
#include "shell/framedraw/VideoFrameDraw.h"
#include "timeline/GrobCenterPicker.h"
#include "toolkit/PopupMenu.h"

using namespace velmor;
using namespace velmor::test;

namespace {

// Counts notifications, so a test can check how many times the picker reported a change as well as
// the final point.
struct Owner : CGrobCenterPickerOwner {
    void OnPointChanged(CGrobCenterPicker*) override { ++told; }
    int told = 0;
};

// A source of a given size that has no pictures.
class SizedSource : public CFrameSource {
public:
    explicit SizedSource(CPointV size) : m_size(size) {}
    // Null means no picture. The tests that use this source check geometry and the point, for
    // which GetSize is enough.
    CVideoBuffer* GetFrame(double, int32_t, int32_t, double) override { return nullptr; }
    void GetSize(CPointV& size) const override { size = m_size; }

private:
    CPointV m_size;
};

class CenterPicker : public WidgetHost {
public:
    std::string Label(CGrobCenterPicker& p) { return p.GetLabel().GetText().ToUtf8(); }
    // gtest builds a new fixture for each test, so the count starts at 0 there. It carries over
    // between pickers made within one test.
    Owner owner;
};

TEST_F(CenterPicker, AreasFitTheFramesAspectAndTheMarkerStaysInside)
{
    // The two coordinates differ, so a mix-up of the axes would show in the marker's position and
    // in the label.
    CGrobCenterPicker picker(0.25f, 0.75f, root.get(), std::make_shared<SizedSource>(CPointV(1920, 1080)), &owner);
    picker.SetPlacement(CRectV(50, 0, 350, 300));
    const CRectV picture = picker.GetPictureArea();
    EXPECT_EQ(picture.left, 50);
    EXPECT_EQ(picture.right, 350);
    // The width is the limit here: 300 wide at 1920 by 1080 gives a height of 168.75, centred with
    // about 65 pixels free above and below. The tolerances allow for rounding to whole pixels.
    EXPECT_NEAR(picture.Height(), 300.0 * 1080 / 1920, 1.0);
    EXPECT_NEAR(picture.top, (300 - picture.Height()) / 2, 1);
    const CPointV marker = GIDX_GetImageSize(CGrobCenterPicker::kMarkerImage);
    // A marker of size 0 would make the inset check below pass without testing anything.
    ASSERT_GT(marker.x, 0);
    const CRectV inner = picker.GetInnerArea();
    // The inner area is the range of the marker's centre. Half a marker is taken off each side, so
    // the marker still lies within the picture when a coordinate is 0 or 1.
    EXPECT_EQ(Text(inner), Text(CRectV(picture.left + marker.x / 2, picture.top + marker.y / 2,
                                       picture.right - marker.x / 2, picture.bottom - marker.y / 2)));
    EXPECT_EQ(Text(picker.GetLabel().GetRect()), Text(CRectV(picture.left, picture.top, picture.right, inner.top)));
    const CPointV centre = picker.GetMarkerRect().CenterPoint();
    EXPECT_NEAR(centre.x, inner.left + inner.Width() * 0.25, 1.0);
    EXPECT_NEAR(centre.y, inner.top + inner.Height() * 0.75, 1.0);
    EXPECT_EQ(Label(picker), "0.250 :: 0.750");
}

TEST_F(CenterPicker, ADragBeyondThePictureEndsOnItsEdge)
{
    for (bool withSource : {true, false}) {
        std::shared_ptr<CFrameSource> source;
        if (withSource) source = std::make_shared<SizedSource>(CPointV(640, 480));
        CGrobCenterPicker picker(0.5f, 0.5f, root.get(), source, &owner);
        picker.SetPlacement(CRectV(40, 20, 340, 280));
        if (!withSource)
            EXPECT_EQ(Text(picker.GetPictureArea()), Text(CRectV(40, 20, 340, 280))) << "no source: the whole rectangle";
        const CPointV grab = picker.GetMarkerRect().CenterPoint();
        // The owner is shared by both passes of the loop, so the count is compared with this
        // starting value.
        const int told = owner.told;
        Press(grab.x, grab.y);
        EXPECT_TRUE(picker.IsDragging());
        float x, y;
        // Each axis is limited separately: left of the picture gives x = 0 while below it gives y
        // = 1. The next move goes to the opposite corner.
        Drag(-100, 1000);
        picker.GetPoint(x, y);
        EXPECT_EQ(x, 0.0f);
        EXPECT_EQ(y, 1.0f);
        Drag(1000, -100);
        picker.GetPoint(x, y);
        EXPECT_EQ(x, 1.0f);
        EXPECT_EQ(y, 0.0f);
        const CRectV inner = picker.GetInnerArea();
        Drag(inner.left + inner.Width() / 4, inner.top + inner.Height() / 2);
        picker.GetPoint(x, y);
        // The pointer moves in whole pixels, so the point can be off by as much as one pixel's
        // share of the inner area.
        EXPECT_NEAR(x, 0.25f, 1.0f / float(inner.Width()));
        EXPECT_NEAR(y, 0.5f, 1.0f / float(inner.Height()));
        Release(0, 0);
        EXPECT_FALSE(picker.IsDragging());
        // The count was taken before the press, so exactly three also means that neither the press
        // nor the release is reported.
        EXPECT_EQ(owner.told, told + 3) << "each move of the drag is told";
    }
}

TEST_F(CenterPicker, KeysStepByThousandthsAndTenfoldWhileRepeating)
{
    CGrobCenterPicker picker(0.5f, 0.5f, root.get(), nullptr, &owner);
    picker.SetPlacement(CRectV(40, 20, 340, 280));
    picker.SetFocus();
    // The steps add up, as the point is not reset between cases. Each row gives the change from
    // the point just before its key. Arrows step 0.001 and Home, End, Prior and Next 0.01, ten
    // times that on repeat.
    const struct {
        uint32_t key;
        bool repeat;
        float dx, dy;
    } cases[] = {
        {kVkLeft, false, -0.001f, 0}, {kVkBack, false, -0.001f, 0}, {kVkRight, false, 0.001f, 0},
        {kVkHome, false, -0.01f, 0},  {kVkEnd, false, 0.01f, 0},    {kVkUp, false, 0, -0.001f},
        {kVkDown, false, 0, 0.001f},  {kVkPrior, false, 0, -0.01f}, {kVkNext, false, 0, 0.01f},
        {kVkLeft, true, -0.01f, 0},   {kVkEnd, true, 0.1f, 0},      {kVkNext, true, 0, 0.1f},
    };
    int told = 0;
    for (const auto& c : cases) {
        float x0, y0, x, y;
        picker.GetPoint(x0, y0);
        Key(c.key, c.repeat);
        picker.GetPoint(x, y);
        EXPECT_NEAR(x - x0, c.dx, 1e-5) << c.key << (c.repeat ? " repeated" : "");
        EXPECT_NEAR(y - y0, c.dy, 1e-5) << c.key << (c.repeat ? " repeated" : "");
        EXPECT_EQ(owner.told, ++told);
    }
    // The cases leave x at 0.589, and eight repeated steps of 0.1 would take it to 1.389, well
    // past the limit.
    for (int i = 0; i < 8; ++i) Key(kVkEnd, true);
    float x, y;
    picker.GetPoint(x, y);
    EXPECT_EQ(x, 1.0f) << "limited to 1";

    CPopupMenu menu;
    picker.BuildMenu(menu);
    EXPECT_EQ(menu.GetItemCount(), 1);
    picker.RunMenuCommand(CGrobCenterPicker::kCmdCenter);
    picker.GetPoint(x, y);
    EXPECT_EQ(x, 0.5f);
    // The cases left y at 0.6, so this shows that the command moves both axes.
    EXPECT_EQ(y, 0.5f);
    EXPECT_EQ(Label(picker), "0.500 :: 0.500");
}

TEST_F(CenterPicker, APickerSmallerThanItsMarkerKeepsThePointOnTheFlatAxis)
{
    CGrobCenterPicker picker(0.3f, 0.6f, root.get(), nullptr, &owner);
    picker.SetPlacement(CRectV(40, 40, 50, 200));  // 10 wide: no inner width
    EXPECT_EQ(picker.GetInnerArea().Width(), 0);
    const CPointV grab = picker.GetMarkerRect().CenterPoint();
    Press(grab.x, grab.y);
    ASSERT_TRUE(picker.IsDragging());
    // The x move of 30 pixels must change nothing, while y = 300 lies below the bottom edge at 200
    // and ends at 1.
    Drag(grab.x + 30, 300);
    Release(grab.x + 30, 300);
    float x, y;
    picker.GetPoint(x, y);
    EXPECT_EQ(x, 0.3f) << "nothing to divide by on that axis";
    EXPECT_EQ(y, 1.0f);
    // Runs the drawing code with an inner area of no width.
    Paint();
}

TEST_F(CenterPicker, TheClipsPictureIsWhatTheFrameDrawingHelperDraws)
{
    ASSERT_EQ(FileTypes_Init(), 1);
    // Static, so that the lookup lambda below can read it without a capture.
    static std::string s_path;
    ToolDir dir;
    s_path = (dir / "testsrc.mp4").string();
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -t 1 -c:v libx264 -pix_fmt yuv420p " + dir.Quoted("testsrc.mp4")));
    MediaDisplay_SetLookup([](const CStr& path, CPointV& size, int32_t& orientation) {
        if (path.ToUtf8() != s_path) return false;
        size = CPointV(320, 240);
        orientation = 0;
        return true;
    });
    bool ok = false;
    auto reader = std::make_shared<CVideoReaderHQ>(CStr(s_path.c_str()), CPointV(320, 240), ok);
    ASSERT_TRUE(ok);
    CGrobCenterPicker picker(0.1f, 0.1f, root.get(), reader, &owner);
    picker.SetPlacement(CRectV(20, 20, 380, 280));
    Paint();
    const CRectV inner = picker.GetInnerArea();
    const CRectV marker = picker.GetMarkerRect();
    std::vector<uint32_t> shown;
    // Copied before the helper runs, because it draws into the same box of the back buffer and
    // would overwrite the picker's pixels.
    for (int32_t y = inner.top; y < inner.bottom; ++y)
        for (int32_t x = inner.left; x < inner.right; ++x) shown.push_back(Pixel(x, y));

    std::set<uint32_t> colours(shown.begin(), shown.end());
    EXPECT_GT(colours.size(), 20u) << "the test pattern's bars and gradients, not an empty box";

    bool ok2 = false;
    // A separate reader supplies the reference frame, so the comparison does not depend on the
    // state of the picker's own reader.
    CVideoReaderHQ second(CStr(s_path.c_str()), CPointV(320, 240), ok2);
    ASSERT_TRUE(ok2);
    CVideoBuffer* frame = second.GetFrame(0.0, 0, 1, 0.0);
    ASSERT_NE(frame, nullptr);
    VideoFrameDraw draw;
    draw.dc = root->GetHost()->backBuffer.get();
    draw.box = inner;
    draw.frame = frame;
    GIDX_DrawVideoFrame(draw);
    // The reference from GetFrame is given back once the frame has been drawn.
    RefPtr_Release(frame);
    int64_t compared = 0, differing = 0;
    size_t i = 0;
    for (int32_t y = inner.top; y < inner.bottom; ++y)
        for (int32_t x = inner.left; x < inner.right; ++x, ++i) {
            // The helper draws no marker, so those pixels are left out. The index i advances in
            // the loop header and stays in step with shown even when a pixel is skipped.
            if (marker.Contains(x, y)) continue;
            ++compared;
            const uint32_t a = shown[i], b = Pixel(x, y);
            // Compares the three low bytes and ignores the top one. A channel may differ by 2, so
            // 0x10 against 0x12 passes and 0x13 does not. The break counts a pixel once however
            // many channels differ.
            for (int shift = 0; shift < 24; shift += 8)
                if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2) {
                    ++differing;
                    break;
                }
        }
    // Guards against a match that holds just because few or no pixels were compared.
    EXPECT_GT(compared, 30000);
    EXPECT_EQ(differing, 0);
    // Removes the lookup, which would otherwise stay set for tests that run later in the same
    // process.
    MediaDisplay_SetLookup(nullptr);
}

}  // namespace
