// The video compositor over mixes built headless from clips and pictures made by ffmpeg
// and parsed first: which items stack and which are never fetched, levels, the picture
// clock, engine state across lane and effect events, the view, and renders through the
// render job checked with ffprobe and against ffmpeg's own scaling and overlay.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EngineTestEnv.h"
#include "TestHome.h"
#include "ToolRun.h"
#include "analysis/ParseEntry.h"
#include "effects/DXTransform.h"
#include "effects/VideoEffMgr.h"
#include "effects/VideoFX.h"
#include "effects/VideoTrans.h"
#include "effects/tables/VideoFxCatalogue.h"
#include "effects/tables/VideoTransCatalogue.h"
#include "engine/AudioMixer.h"
#include "engine/RenderFile.h"
#include "engine/RenderJobChain.h"
#include "engine/Timeline.h"
#include "engine/VideoCompositor.h"
#include "engine/VideoView.h"
#include "media/FileTypes.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "media/XBuffer.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecPool.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecTrackFx.h"
#include "mixdoc/SpecText.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/draw/DrawSys.h"
#include "platform/richtext/RichEditMessages.h"
#include "toolkit/richtext/TextHost.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

struct Releaser {
    void operator()(CRefObject* object) const
    {
        if (object) object->Release();
    }
};
using TimelineRef = std::unique_ptr<CTimeline, Releaser>;
using FrameRef = std::unique_ptr<CVideoBuffer, Releaser>;

struct Rgb {
    int r, g, b;
};

// The pixel at (x, y) from the top left of an RGB32 frame.
Rgb PixelAt(const CVideoBuffer& frame, int32_t x, int32_t y)
{
    const int32_t row = frame.IsTopDown() ? y : frame.GetHeight() - 1 - y;
    const uint8_t* p = frame.GetPlane(0) + int64_t(row) * frame.GetPitch(0) + 4 * x;
    return Rgb{p[2], p[1], p[0]};
}

::testing::AssertionResult Near(const Rgb& got, const Rgb& want, int tolerance)
{
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.r << ", " << got.g << ", " << got.b << "), want (" << want.r
                                         << ", " << want.g << ", " << want.b << ")";
}

// How many pixels of RGB24 bytes lie within tolerance of the colour.
int CountNear(const std::vector<uint8_t>& rgb, const Rgb& colour, int tolerance)
{
    int count = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        if (Near(Rgb{rgb[i], rgb[i + 1], rgb[i + 2]}, colour, tolerance)) ++count;
    return count;
}

std::vector<uint8_t> Rgb24Of(const CVideoBuffer& frame)
{
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(frame.GetWidth()) * frame.GetHeight() * 3);
    for (int32_t y = 0; y < frame.GetHeight(); ++y)
        for (int32_t x = 0; x < frame.GetWidth(); ++x) {
            const Rgb p = PixelAt(frame, x, y);
            rgb.insert(rgb.end(), {uint8_t(p.r), uint8_t(p.g), uint8_t(p.b)});
        }
    return rgb;
}

std::string Probe(const fs::path& file, const std::string& entries)
{
    return ToolOutput("ffprobe -v error -select_streams v -of default=nw=1:nk=1 -show_entries " + entries + " '" +
                      file.string() + "' 2>&1");
}

// One frame at a time as RGB24 bytes, decoded by ffmpeg.
std::vector<uint8_t> RawFrame(const fs::path& file, double seconds, const std::string& filter = "")
{
    const fs::path out = file.string() + ".rgb";
    char at[32];
    std::snprintf(at, sizeof at, "%.3f", seconds);
    if (!Ffmpeg(std::string("-ss ") + at + " -i '" + file.string() + "' " + filter + " -frames:v 1 -f rawvideo -pix_fmt rgb24 '" +
                out.string() + "'"))
        return {};
    std::vector<uint8_t> bytes = ReadBytes(out);
    fs::remove(out);
    return bytes;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size() || a.empty()) return -1.0;
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - b[i];
        sum += d * d;
    }
    const double mse = sum / double(a.size());
    return mse > 0.0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

void RunToEnd(CRenderFile& job)
{
    ASSERT_TRUE(job.Start());
    for (int i = 0; i < 120000 && !job.IsDone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(job.IsDone());
}

class CompositorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Texts are laid out and drawn by the draw system.
        ASSERT_TRUE(DrawSys_Start());
        ASSERT_NO_FATAL_FAILURE(EngineTest_Start(&dialogs, "vccache-", cache));
        ASSERT_TRUE(MediaInfoCache_Init());
        DXTransform_RegisterBuiltIn();
        ASSERT_TRUE(ParseVideoTrans());
        ASSERT_TRUE(RenderJobChain_Init());
        media = TestHome() / ("vcmedia-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(media);
    }
    void TearDown() override
    {
        RenderJobChain_Kill();
        EngineTest_Stop();
        DrawSys_Stop();  // the window tests of this binary make an application of their own
    }

    // Parses the file as a drop does and waits for every job.
    static void Parse(const CStr& path)
    {
        CParseEntry* entry = CParseEntry::GetOrCreate(path, true, nullptr);
        ASSERT_TRUE(entry) << path.ToUtf8();
        for (int i = 0; i < 60000 && !entry->IsComplete() && !entry->HasFailedJob(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(entry->IsComplete()) << path.ToUtf8();
        entry->Release();
    }

    // A clip of one colour, 320 x 240 at 25 fps, 4 s.
    CStr Colour(const std::string& colour)
    {
        const fs::path path = media / (colour + ".mp4");
        if (!fs::exists(path)) {
            EXPECT_TRUE(Ffmpeg("-f lavfi -i color=c=" + colour + ":s=320x240:r=25 -t 4 -c:v libx264 -pix_fmt yuv420p '" +
                               path.string() + "'"));
        }
        const CStr file(path.c_str());
        Parse(file);
        return file;
    }

    // A still of red at half alpha.
    CStr HalfRed()
    {
        const fs::path path = media / "halfred.png";
        EXPECT_TRUE(Ffmpeg("-f lavfi -i color=c=red@0.5:s=320x240,format=rgba -frames:v 1 '" + path.string() + "'"));
        const CStr file(path.c_str());
        Parse(file);
        return file;
    }

    // A still text of large white letters over the item's whole frame, on a transparent
    // background or on one of the colour (0x00BBGGRR), its pages rendered before it returns.
    static CSpecTrack* AddText(CSpecLane* lane, double start, double length, bool transparent, uint32_t background)
    {
        CSpecTrack* item = lane->AddItem(kSpecMediaText, CStr(), 0.0, 0.0, 0.0, 0.0);
        EXPECT_TRUE(item && item->GetText());
        if (!item || !item->GetText()) return nullptr;
        item->SetStart(start);
        item->RebuildSegments(false, true, 0.0, length);
        CTextHost host;
        RichSetText plain;
        host.TxSendMessage(kEmSetTextEx, reinterpret_cast<uintptr_t>(&plain), reinterpret_cast<intptr_t>(u"HEADLINE"));
        RichCharFormat format;
        format.mask = kCfmSize | kCfmColor;
        format.height = 72 * kRichTwipsPerPixel;
        format.colour = 0x00FFFFFF;
        host.TxSendMessage(kEmSetCharFormat, kScfAll, reinterpret_cast<intptr_t>(&format));
        CSpecText* text = item->GetText();
        CSpecTextEditResult edit;
        edit.apply = 1;
        edit.richText = &host;
        edit.frameSizeId = 3;  // 320 x 240
        edit.mode = 0;         // still
        EXPECT_TRUE(text->SetText(edit));
        text->FinishEdit();
        text->SetOptionA(transparent ? 1 : 0);
        text->SetOptionB(int32_t(background));
        CParseEntry* entry = item->GetParseEntry();
        EXPECT_TRUE(entry);
        for (int i = 0; entry && i < 60000 && !entry->IsComplete() && !entry->HasFailedJob(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(entry && entry->IsComplete()) << "the text's pages";
        return item;
    }

    static TimelineRef Make(CVideoView* view = nullptr)
    {
        TimelineRef t(SpecPool_NewDocument<CTimeline>(kSpecDocMix, false, 320, 240, false, view, nullptr, nullptr));
        if (t) t->SetTargetFrameSize(3);  // 320 x 240
        return t;
    }

    // The picture at a time, composed as the video tick composes it.
    static FrameRef FrameAt(CTimeline* t, double time)
    {
        t->SetPlayPosition(time);
        CSpecLock lock(kSpecLaneVideo, t);
        CVideoCompositor* compositor = t->GetCompositor();
        return FrameRef(compositor ? compositor->RenderFrame(1, 0.0) : nullptr);
    }

    // The first clip over 0..3 s and the second over 2..5 s on one lane, crossfading over
    // 2..3 s; fx is the second item's.
    static void CrossfadingPair(CTimeline* t, const CStr& first, const CStr& second, CSpecTrackFx*& fx)
    {
        CSpecLane* lane = t->AddLane(kSpecLaneVideo);
        ASSERT_TRUE(lane->AddItem(kSpecMediaVideo, first, 0.0, 0.0, 3.0, 0.0));
        CSpecTrack* item = lane->AddItem(kSpecMediaVideo, second, 2.0, 0.0, 3.0, 0.0);
        ASSERT_TRUE(item);
        t->UpdateLaneEndsLocked(kSpecLockBoth);
        fx = item->GetFxPtr();
        if (!fx->IsCrossfadedWithPrevious()) fx->RemoveCrossfade(1);
        ASSERT_TRUE(fx->IsCrossfadedWithPrevious());
    }

    static void VideoTick(CTimeline* t, double elapsed)
    {
        ThreadTickCtx ctx;
        ctx.now = SysTimer_GetSeconds();
        ctx.elapsed = elapsed;
        t->VideoTick(ctx);
    }

    ScriptedDialogHost dialogs;
    fs::path cache, media;
};

struct ItemSpec {
    const char* colour;  // a clip's colour, or "halfred" for the still
    int32_t lane;
    double start;
    bool blend = false;
    bool front = false;
    float opacity = 100.0f;
};

struct StackCase {
    const char* name;
    std::vector<ItemSpec> items;
    double time;
    Rgb expected;
    std::vector<int32_t> stack;  // item numbers, front first
};

}  // namespace

// One table: the lanes and items of each case, the colour at the centre of the picture,
// the stack composed (front first) and that nothing else was fetched.
TEST_F(CompositorTest, ItemsStackByStartAndLaneAndOnlyWhatShowsIsFetched)
{
    const std::vector<StackCase> cases = {
        {"equal starts: the higher lane is in front", {{"red", 0, 0.0}, {"lime", 1, 0.0}}, 1.0, {0, 255, 0}, {1}},
        {"an opaque item hides blending items behind it",
         {{"red", 0, 0.0, true}, {"lime", 1, 0.0, true}, {"blue", 2, 0.5}}, 1.0, {0, 0, 255}, {2}},
        {"the later start is in front whatever the lane", {{"red", 0, 0.5}, {"lime", 1, 0.0}}, 1.0, {255, 0, 0}, {0}},
        {"blending items with front flags move forward in order",
         {{"red", 0, 0.0}, {"lime", 1, 0.5, true, true}, {"blue", 2, 1.0, true}}, 1.5, {0, 255, 0}, {1, 2, 0}},
        {"a layered item at half level shows what lies behind",
         {{"red", 0, 0.0}, {"lime", 1, 0.5, true, false, 50.0f}}, 1.0, {127, 127, 0}, {1, 0}},
        {"the backmost item at half level fades to black", {{"red", 0, 0.0, false, false, 50.0f}}, 1.0, {127, 0, 0}, {0}},
        {"above full level brightens", {{"gray", 0, 0.0, false, false, 150.0f}}, 1.0, {190, 190, 190}, {0}},
        {"an item within 0.0001 s of its start is shown", {{"red", 0, 0.0}, {"lime", 1, 1.0}}, 1.0 - 0.00005,
         {0, 255, 0}, {1}},
        {"before that it is not", {{"red", 0, 0.0}, {"lime", 1, 1.0}}, 1.0 - 0.001, {255, 0, 0}, {0}},
        {"a still with alpha is flattened", {{"halfred", 0, 0.0}}, 1.0, {127, 0, 0}, {0}},
    };
    for (const StackCase& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineRef t = Make();
        ASSERT_TRUE(t);
        std::vector<CSpecLane*> lanes;
        std::vector<CSpecTrack*> items;
        for (const ItemSpec& spec : c.items) {
            while (int32_t(lanes.size()) <= spec.lane) {
                CSpecLane* lane = t->AddLane(kSpecLaneVideo);
                lane->SetCollage(1);
                lane->SetAlwaysOnTop(1);
                lanes.push_back(lane);
            }
            const bool still = std::string(spec.colour) == "halfred";
            const CStr path = still ? HalfRed() : Colour(spec.colour);
            CSpecTrack* item =
                lanes[size_t(spec.lane)]->AddItem(still ? kSpecMediaStill : kSpecMediaVideo, path, spec.start, 0.0, 3.0, 0.0);
            ASSERT_TRUE(item);
            item->SetCollageMember(spec.blend ? 1 : 0);
            item->SetOnTop(spec.front ? 1 : 0);
            item->SetRangeLow(spec.opacity);
            items.push_back(item);
        }
        t->UpdateLaneEndsLocked(kSpecLockBoth);
        CVideoCompositor* compositor = t->GetCompositor();
        ASSERT_TRUE(compositor);
        const int64_t before = compositor->GetFetchCount();
        FrameRef frame = FrameAt(t.get(), c.time);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->GetWidth(), 320);
        EXPECT_EQ(frame->GetHeight(), 240);
        EXPECT_TRUE(Near(PixelAt(*frame, 160, 120), c.expected, 24));
        std::vector<CSpecTrack*> want;
        for (int32_t n : c.stack) want.push_back(items[size_t(n)]);
        EXPECT_EQ(compositor->GetLastStack(), want);
        EXPECT_EQ(compositor->GetFetchCount() - before, int64_t(c.stack.size())) << "only the stack is fetched";
    }
}

// Without a frame source for it yet, an item shows the test pattern of the output size;
// a time with no item gives no frame, and so does a mix whose pictures are muted.
TEST_F(CompositorTest, UnanalysedMediaShowsTheTestPatternAndEmptyTimesNothing)
{
    const fs::path path = media / "late.mp4";
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=s=320x240:r=25 -t 4 -c:v libx264 -pix_fmt yuv420p '" + path.string() + "'"));
    TimelineRef t = Make();
    CSpecLane* lane = t->AddLane(kSpecLaneVideo);
    // Bound to its entry, but the entry's jobs are held back: nothing analysed yet.
    CParseEntry* entry = CParseEntry::GetOrCreate(CStr(path.c_str()), false, nullptr);
    ASSERT_TRUE(entry);
    CSpecTrack* item = lane->AddItem(kSpecMediaVideo, CStr(path.c_str()), 0.0, 0.0, 2.0, 0.0);
    ASSERT_TRUE(item);
    t->UpdateLaneEndsLocked(kSpecLockBoth);
    FrameRef frame = FrameAt(t.get(), 0.5);
    ASSERT_TRUE(frame);
    FrameRef pattern(MemMgr_GetVideoBuffer(CPointV(320, 240), kPixelRgb32));
    ASSERT_TRUE(pattern && pattern->FillTestImage());
    int off = 0;
    for (int32_t y = 0; y < 240; y += 17)
        for (int32_t x = 0; x < 320; x += 13)
            if (!Near(PixelAt(*frame, x, y), PixelAt(*pattern, x, y), 2)) ++off;
    EXPECT_EQ(off, 0);
    entry->Release();

    EXPECT_FALSE(FrameAt(t.get(), 2.5));
    t->SetPictureMuted(1);
    EXPECT_FALSE(FrameAt(t.get(), 0.6));
}

// A text item's pages reach the picture: with a transparent background alone over black,
// blending over a picture composited on it, and an opaque background hiding what lies
// behind. The composited text is rendered through the render job too, as ffmpeg decodes it.
TEST_F(CompositorTest, TextsShowOverBlackOrComposedOverThePictureBehind)
{
    const CStr red = Colour("red");
    const Rgb black{0, 0, 0}, white{255, 255, 255}, redRgb{255, 0, 0}, blue{0, 0, 255};
    struct Case {
        const char* name;
        bool picture, transparent;
        Rgb around;
    };
    const Case cases[] = {
        {"a transparent text alone over black", false, true, black},
        {"a transparent text over a picture is composited", true, true, redRgb},
        {"an opaque text background hides the picture", true, false, blue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineRef t = Make();
        if (c.picture) {
            ASSERT_TRUE(t->AddLane(kSpecLaneVideo)->AddItem(kSpecMediaVideo, red, 0.0, 0.0, 3.0, 0.0));
        }
        CSpecLane* top = t->AddLane(kSpecLaneVideo);
        top->SetCollage(1);
        CSpecTrack* text = AddText(top, 0.0, 3.0, c.transparent, 0x00FF0000);
        ASSERT_TRUE(text);
        text->SetCollageMember(1);
        t->UpdateLaneEndsLocked(kSpecLockBoth);
        EXPECT_NEAR(text->GetLength(), 3.0, 1e-9);
        FrameRef frame = FrameAt(t.get(), 1.0);
        ASSERT_TRUE(frame);
        EXPECT_EQ(t->GetCompositor()->GetLastStack().size(), c.picture ? 2u : 1u);
        const std::vector<uint8_t> rgb = Rgb24Of(*frame);
        const int pixels = frame->GetWidth() * frame->GetHeight();
        EXPECT_GT(CountNear(rgb, white, 40), pixels / 200) << "the letters";
        EXPECT_GT(CountNear(rgb, c.around, 24), pixels / 2) << "around them";
        for (const Rgb& other : {black, redRgb, blue})
            if (!Near(other, c.around, 0)) {
                EXPECT_EQ(CountNear(rgb, other, 24), 0);
            }
        if (!c.picture || !c.transparent) continue;

        const fs::path out = media / "text.mp4";
        bool prepared = false;
        {
            CRenderFile job(t.get(), 0, CStr(out.c_str()), 202, prepared);
            ASSERT_TRUE(prepared);
            ASSERT_NO_FATAL_FAILURE(RunToEnd(job));
            job.Close();
        }
        // 640 x 360: the 4:3 picture and text between bars.
        const std::vector<uint8_t> rendered = RawFrame(out, 1.0, "-vf crop=480:360:80:0");
        ASSERT_EQ(rendered.size(), size_t(480 * 360 * 3));
        EXPECT_GT(CountNear(rendered, white, 48), 480 * 360 / 200) << "the rendered letters";
        EXPECT_GT(CountNear(rendered, redRgb, 48), 480 * 360 / 2) << "the rendered picture around them";
        EXPECT_EQ(CountNear(rendered, black, 24), 0);
    }
}

// An item's pan and crop record as the compositor draws it, against ffmpeg's filters over
// the same picture (four coloured quarters): flipped, turned, moved right by a quarter of
// its width (black coming in on the left) and zoomed in on its centre.
TEST_F(CompositorTest, PanAndCropRecordsDrawAsFfmpegsFiltersDo)
{
    const fs::path quarters = media / "quarters.png";
    ASSERT_TRUE(Ffmpeg("-f lavfi -i color=red:s=160x120 -f lavfi -i color=blue:s=160x120 -f lavfi -i color=lime:s=160x120 "
                       "-f lavfi -i color=yellow:s=160x120 -filter_complex '[0][1]hstack[top];[2][3]hstack[bottom];"
                       "[top][bottom]vstack' -frames:v 1 '" +
                       quarters.string() + "'"));
    Parse(CStr(quarters.c_str()));
    struct Case {
        const char* name;
        SpecPicturePlacement record;
        const char* filter;
    };
    SpecPicturePlacement mirrored, upsideDown, turned, moved, zoomed;
    mirrored.mirror = 1;
    upsideDown.upsideDown = 1;
    turned.angle = 180.0f;
    moved.offsetX = 0.25f;
    zoomed.zoom = 2.0f;
    const Case cases[] = {
        {"as it is", SpecPicturePlacement(), "-vf null"},
        {"flipped left to right", mirrored, "-vf hflip"},
        {"flipped upside down", upsideDown, "-vf vflip"},
        {"turned half round", turned, "-vf hflip,vflip"},
        {"moved right by a quarter", moved, "-vf crop=240:240:0:0,pad=320:240:80:0"},
        {"zoomed in twice on its centre", zoomed, "-vf crop=160:120:80:60,scale=320:240:flags=bilinear"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineRef t = Make();
        CSpecTrack* item = t->AddLane(kSpecLaneVideo)->AddItem(kSpecMediaStill, CStr(quarters.c_str()), 0.0, 0.0, 3.0, 0.0);
        ASSERT_TRUE(item);
        item->SetPictureProperties(c.record);
        t->UpdateLaneEndsLocked(kSpecLockBoth);
        FrameRef frame = FrameAt(t.get(), 1.0);
        ASSERT_TRUE(frame);
        ASSERT_EQ(frame->GetWidth(), 320);
        ASSERT_EQ(frame->GetHeight(), 240);
        const std::vector<uint8_t> theirs = RawFrame(quarters, 0.0, c.filter);
        EXPECT_GE(Psnr(Rgb24Of(*frame), theirs), 30.0);
    }
}

// Two items crossfading on one lane: halfway, the pair blended by the outgoing item's
// fade level, or transformed by the Fade transition in the transition slot; the same
// picture either way, and no darker than its parts.
TEST_F(CompositorTest, ACrossfadeBlendsThePairOrLetsItsTransitionDoIt)
{
    const CStr red = Colour("red");
    const CStr lime = Colour("lime");
    for (const bool transition : {false, true}) {
        SCOPED_TRACE(transition ? "Fade in the transition slot" : "blended by the fade level");
        TimelineRef t = Make();
        CSpecTrackFx* fx = nullptr;
        ASSERT_NO_FATAL_FAILURE(CrossfadingPair(t.get(), red, lime, fx));
        if (transition) {
            CSpecEffect* model = SpecEffect_New(nullptr);
            VideoTrans_InitEffect(model, VideoTrans_GetRow(kVideoTransRowFade)->clsid);
            CSpecEffect* fade = fx->GetOrCreateSlot(1, model);
            model->Release();
            ASSERT_TRUE(fade);
            fx->FitSlotsToFadeIn();
            ASSERT_TRUE(t->GetCompositor()->GetEffectEntry(fade));
        }
        FrameRef start = FrameAt(t.get(), 2.0);
        FrameRef middle = FrameAt(t.get(), 2.5);
        FrameRef after = FrameAt(t.get(), 3.5);
        ASSERT_TRUE(start && middle && after);
        EXPECT_TRUE(Near(PixelAt(*start, 160, 120), Rgb{255, 0, 0}, 30));
        EXPECT_TRUE(Near(PixelAt(*middle, 160, 120), Rgb{127, 127, 0}, 30));
        EXPECT_TRUE(Near(PixelAt(*after, 160, 120), Rgb{0, 255, 0}, 30));
    }
}

// A picture-only mix plays on the compositor's clock at the mix's rate, wraps with repeat,
// runs backwards, and stops at once on a range under 0.05 s yet returns its frame.
TEST_F(CompositorTest, ThePictureClockFollowsRateRepeatAndDirection)
{
    const CStr red = Colour("red");
    TimelineRef t = Make();
    CSpecLane* lane = t->AddLane(kSpecLaneVideo);
    ASSERT_TRUE(lane->AddItem(kSpecMediaVideo, red, 0.0, 0.0, 3.0, 0.0));
    t->SetLoopRegion(1.0, 2.0);
    CVideoCompositor* compositor = t->GetCompositor();
    ASSERT_TRUE(compositor);
    EXPECT_EQ(t->GetMixer(), nullptr);

    t->SetPlayPosition(1.2);
    EXPECT_NEAR(t->GetPlayPosition(), 1.2, 1e-9) << "seeks go to the picture clock";
    t->Play();
    EXPECT_EQ(t->IsPlaying(), 1);
    VideoTick(t.get(), 0.1);
    EXPECT_NEAR(t->GetPlayPosition(), 1.3, 1e-9);

    t->SetTempoScale(2.0f);
    VideoTick(t.get(), 0.1);
    EXPECT_NEAR(t->GetPlayPosition(), 1.5, 1e-9) << "rate factor 2 moves twice as far";
    t->SetTempoScale(1.0f);

    // The end without repeat stops the clock there.
    VideoTick(t.get(), 0.6);
    EXPECT_NEAR(t->GetPlayPosition(), 2.0, 1e-9);
    EXPECT_EQ(t->IsPlaying(), 0);

    // With repeat the end goes back to the start.
    t->SetRepeat(1);
    t->SetPlayPosition(1.9);
    t->Play();
    VideoTick(t.get(), 0.2);
    EXPECT_NEAR(t->GetPlayPosition(), 1.0, 1e-9);
    EXPECT_EQ(t->IsPlaying(), 1);
    t->Stop();
    t->SetRepeat(0);

    // Backwards from 1.5, stopping at the start.
    t->SetClipReversed(1);
    t->SetPlayPosition(1.5);
    t->Play();
    VideoTick(t.get(), 0.1);
    EXPECT_NEAR(t->GetPlayPosition(), 1.4, 1e-9);
    VideoTick(t.get(), 1.0);
    EXPECT_NEAR(t->GetPlayPosition(), 1.0, 1e-9);
    EXPECT_EQ(t->IsPlaying(), 0);
    t->SetClipReversed(0);

    // A range under 0.05 s: not running after one frame, but the frame is there.
    t->SetLoopRegion(0.0, 0.0);
    t->SetMixRangeRaw(0.5, 0.53);
    t->SetPlayPosition(0.5);
    t->Play();
    {
        CSpecLock lock(kSpecLaneVideo, t.get());
        FrameRef frame(compositor->RenderFrame(1, 0.1));
        EXPECT_TRUE(frame);
        EXPECT_EQ(compositor->IsRunning(), 0);
    }
}

// With an audio lane the picture follows the mixer's position.
TEST_F(CompositorTest, WithAMixerThePictureFollowsTheSound)
{
    const CStr red = Colour("red");
    const CStr tone = EngineTest_SoxTone(media / "tone.wav", 440.0, 3.0, 0.4);
    TimelineRef t = Make();
    CSpecLane* audio = t->AddLane(kSpecLaneAudio);
    audio->SetStretchMode(0);
    ASSERT_TRUE(audio->AddItem(kSpecMediaAudio, tone, 0.0, 0.0, 3.0, 0.0));
    ASSERT_TRUE(t->AddLane(kSpecLaneVideo)->AddItem(kSpecMediaVideo, red, 0.0, 0.0, 3.0, 0.0));
    ASSERT_TRUE(t->GetMixer());
    ASSERT_TRUE(t->GetCompositor());
    t->SetPlayPosition(0.7);
    EXPECT_NEAR(t->GetCompositor()->GetTime(), 0.7, 1e-9);
    t->Play();
    for (int i = 0; i < 4; ++i) {
        ThreadTickCtx ctx;
        ctx.now = SysTimer_GetSeconds();
        t->AudioTick(ctx);
        SysTimer_TestStep(50);
    }
    const double sound = t->GetMixer()->GetPosition();
    EXPECT_GT(sound, 0.7);
    VideoTick(t.get(), 0.0);
    EXPECT_NEAR(t->GetCompositor()->GetTime(), sound, 1e-9);
    t->Stop();
}

// Lanes, lane effects and slot effects get engine state as they come and release it as
// they go.
TEST_F(CompositorTest, EngineStateFollowsLanesAndEffects)
{
    const CStr red = Colour("red");
    TimelineRef t = Make();
    CSpecLane* one = t->AddLane(kSpecLaneVideo);
    CVideoCompositor* compositor = t->GetCompositor();
    ASSERT_TRUE(compositor);
    CSpecLane* two = t->AddLane(kSpecLaneVideo);
    t->AddLane(kSpecLaneAudio);
    EXPECT_EQ(compositor->GetLaneStateCount(), 2u);
    EXPECT_TRUE(compositor->GetLaneEffects(one));
    EXPECT_NE(compositor->GetLaneEffects(one), compositor->GetLaneEffects(two));

    const VideoFxRow* row = VideoFX_GetRow(0);
    ASSERT_TRUE(row);
    CSpecEffect* laneFx = t->AddLaneEffect(two, kSpecEffectVideo, row->name, 0.0, 2.0);
    ASSERT_TRUE(laneFx);
    EXPECT_TRUE(compositor->GetEffectEntry(laneFx));
    EXPECT_EQ(compositor->GetEffectStateCount(), 1u);

    CSpecTrack* item = two->AddItem(kSpecMediaVideo, red, 0.0, 0.0, 2.0, 0.0);
    ASSERT_TRUE(item);
    CSpecEffect* model = SpecEffect_New(nullptr);
    VideoTrans_InitEffect(model, VideoTrans_GetRow(kVideoTransRowFade)->clsid);
    CSpecEffect* slot = item->GetFxPtr()->GetOrCreateSlot(1, model);
    model->Release();
    ASSERT_TRUE(slot);
    EXPECT_TRUE(compositor->GetEffectEntry(slot));
    EXPECT_EQ(compositor->GetEffectStateCount(), 2u);

    two->RemoveItem(item, false);
    EXPECT_EQ(compositor->GetEffectStateCount(), 1u) << "the removed item's slots are released";
    two->RemoveEffect(laneFx);
    EXPECT_EQ(compositor->GetEffectStateCount(), 0u);

}

// Undo of a lane's removal, as the journal steps it (the pool's image restored, then the
// restored notice), and the removal done again: state follows, AddressSanitizer watches.
TEST_F(CompositorTest, EngineStateFollowsAnUndoneLaneRemoval)
{
    const CStr red = Colour("red");
    TimelineRef t = Make();
    t->AddLane(kSpecLaneVideo);
    CVideoCompositor* compositor = t->GetCompositor();
    ASSERT_TRUE(compositor);
    CSpecLane* two = t->AddLane(kSpecLaneVideo);
    t->AddLane(kSpecLaneAudio);
    const VideoFxRow* row = VideoFX_GetRow(0);
    ASSERT_TRUE(row);
    ASSERT_TRUE(t->AddLaneEffect(two, kSpecEffectVideo, row->name, 0.0, 2.0));
    ASSERT_TRUE(two->AddItem(kSpecMediaVideo, red, 0.0, 0.0, 2.0, 0.0));
    EXPECT_EQ(compositor->GetEffectStateCount(), 1u);

    CSpecPool* pool = t->GetPool();
    ASSERT_TRUE(pool);
    std::unique_ptr<CXBuffer, Releaser> withLane(pool->MakeImage());
    ASSERT_TRUE(withLane);
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(t->GetLaneCount(), 3);
        t->RemoveLane(t->GetLaneAt(1));
        EXPECT_EQ(compositor->GetLaneStateCount(), 1u);
        EXPECT_EQ(compositor->GetEffectStateCount(), 0u);
        {
            CSpecLock lock(kSpecLockBoth, t.get());
            ASSERT_TRUE(pool->RestoreImage(withLane.get(), t.get()));
        }
        t->Notify(kSpecEvtDocRestored);
        EXPECT_EQ(compositor->GetLaneStateCount(), 2u);
        EXPECT_EQ(compositor->GetEffectStateCount(), 1u);
        t->UpdateLaneEndsLocked(kSpecLockBoth);
        EXPECT_TRUE(FrameAt(t.get(), 1.0 + 0.25 * step));
    }
}

// A playing timeline's frames reach its view only while it is the view's front source.
TEST_F(CompositorTest, FramesReachTheViewOnlyFromTheFrontSource)
{
    const CStr red = Colour("red");
    const CStr blue = Colour("blue");
    CGrob root(nullptr, false);
    CVideoView view(&root);
    TimelineRef back = Make(&view);
    TimelineRef front = Make(&view);
    ASSERT_TRUE(back->AddLane(kSpecLaneVideo)->AddItem(kSpecMediaVideo, red, 0.0, 0.0, 3.0, 0.0));
    ASSERT_TRUE(front->AddLane(kSpecLaneVideo)->AddItem(kSpecMediaVideo, blue, 0.0, 0.0, 3.0, 0.0));
    back->UpdateLaneEndsLocked(kSpecLockBoth);
    front->UpdateLaneEndsLocked(kSpecLockBoth);
    ASSERT_TRUE(view.IsFrontSource(front.get()));
    back->Play();
    front->Play();
    VideoTick(back.get(), 0.05);
    VideoTick(front.get(), 0.05);
    FrameRef shown(view.GetFrontFrame());
    ASSERT_TRUE(shown);
    EXPECT_TRUE(Near(PixelAt(*shown, 160, 120), Rgb{0, 0, 255}, 24));
    // The back timeline kept nothing in the view: in front now, it shows no frame until
    // its next tick.
    back->RefreshVideo();
    EXPECT_FALSE(FrameRef(view.GetFrontFrame()));
    VideoTick(back.get(), 0.05);
    shown.reset(view.GetFrontFrame());
    ASSERT_TRUE(shown);
    EXPECT_TRUE(Near(PixelAt(*shown, 160, 120), Rgb{255, 0, 0}, 24));
    back->Stop();
    front->Stop();
}

// Slots 2 and 3 of a crossfading item work on the partner's frame and the item's own;
// a lane transition takes the partner's frame as its lane makes it (with its lane's
// effects) and leaves the item alone outside its range.
TEST_F(CompositorTest, SlotEffectsAndLaneTransitionsWorkOnTheFramesTheyName)
{
    const CStr red = Colour("red");
    const CStr lime = Colour("lime");
    const VideoFxRow* negative = VideoFX_FindByName(u"Negative");
    ASSERT_TRUE(negative);
    {
        SCOPED_TRACE("slot 2 on the partner, slot 3 on the item");
        TimelineRef t = Make();
        CSpecTrackFx* fx = nullptr;
        ASSERT_NO_FATAL_FAILURE(CrossfadingPair(t.get(), red, lime, fx));
        CSpecEffect* model = SpecEffect_New(nullptr);
        ASSERT_TRUE(VideoFX_InitEffect(negative->clsid, model));
        CSpecEffect* onPartner = fx->GetOrCreateSlot(2, model);
        ASSERT_TRUE(onPartner);
        fx->FitSlotsToFadeIn();
        FrameRef partnerTurned = FrameAt(t.get(), 2.5);
        ASSERT_TRUE(partnerTurned);
        EXPECT_TRUE(Near(PixelAt(*partnerTurned, 160, 120), Rgb{0, 255, 127}, 30)) << "cyan and lime, half each";
        CSpecEffect* onItem = fx->GetOrCreateSlot(3, model);
        model->Release();
        ASSERT_TRUE(onItem);
        fx->FitSlotsToFadeIn();
        ASSERT_TRUE(t->GetCompositor()->GetEffectEntry(onPartner));
        ASSERT_TRUE(t->GetCompositor()->GetEffectEntry(onItem));
        FrameRef middle = FrameAt(t.get(), 2.5);
        ASSERT_TRUE(middle);
        EXPECT_TRUE(Near(PixelAt(*middle, 160, 120), Rgb{127, 127, 255}, 30)) << "cyan and magenta, half each";
        FrameRef after = FrameAt(t.get(), 3.5);
        ASSERT_TRUE(after);
        EXPECT_TRUE(Near(PixelAt(*after, 160, 120), Rgb{0, 255, 0}, 30)) << "without partner the item as it is";
    }
    {
        SCOPED_TRACE("a lane transition over the partner's lane frame");
        TimelineRef t = Make();
        CSpecLane* back = t->AddLane(kSpecLaneVideo);
        CSpecLane* front = t->AddLane(kSpecLaneVideo);
        ASSERT_TRUE(back->AddItem(kSpecMediaVideo, red, 0.0, 0.0, 3.0, 0.0));
        CSpecTrack* opaque = front->AddItem(kSpecMediaVideo, lime, 0.0, 0.0, 3.0, 0.0);
        ASSERT_TRUE(opaque);
        opaque->SetCollageMember(0);
        t->UpdateLaneEndsLocked(kSpecLockBoth);
        CSpecEffect* invert = t->AddLaneEffect(back, kSpecEffectVideo, u"Negative", 0.0, 3.0);
        CSpecEffect* fade = t->AddLaneEffect(front, kSpecEffectTransition, u"Fade", 1.0, 2.0);
        ASSERT_TRUE(invert && fade);
        ASSERT_TRUE(t->GetCompositor()->GetEffectEntry(fade));
        FrameRef middle = FrameAt(t.get(), 1.5);
        ASSERT_TRUE(middle);
        EXPECT_TRUE(Near(PixelAt(*middle, 160, 120), Rgb{0, 255, 127}, 30)) << "lime and the back lane's cyan";
        EXPECT_EQ(t->GetCompositor()->GetLastStack().size(), 1u) << "the partner is no layer of its own";
        FrameRef outside = FrameAt(t.get(), 2.5);
        ASSERT_TRUE(outside);
        EXPECT_TRUE(Near(PixelAt(*outside, 160, 120), Rgb{0, 255, 0}, 30));
    }
}

// A picture-only mix rendered to the 640 x 360 upload target: a 4:3 clip with bars where
// ffmpeg's cropdetect finds them, an opaque logo on a blending lane over it, frames at
// chosen times within 30 dB of ffmpeg's own scale, pad and overlay of the same inputs,
// and duration x rate frames.
TEST_F(CompositorTest, APictureOnlyMixRendersToMp4AsFfmpegComposesIt)
{
    const fs::path clip = media / "clip.mp4", logo = media / "logo.png", out = media / "mix.mp4";
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=s=320x240:r=20 -t 3 -c:v libx264 -pix_fmt yuv420p '" + clip.string() + "'"));
    ASSERT_TRUE(Ffmpeg("-f lavfi -i color=c=black@0.0:s=640x360,format=rgba -f lavfi -i color=c=red:s=160x90,format=rgba "
                       "-filter_complex '[0][1]overlay=40:30' -frames:v 1 '" +
                       logo.string() + "'"));
    Parse(CStr(clip.c_str()));
    Parse(CStr(logo.c_str()));
    TimelineRef t = Make();
    t->SetTargetFrameSize(202);
    CSpecLane* bottom = t->AddLane(kSpecLaneVideo);
    CSpecLane* top = t->AddLane(kSpecLaneVideo);
    top->SetCollage(1);
    ASSERT_TRUE(bottom->AddItem(kSpecMediaVideo, CStr(clip.c_str()), 0.0, 0.0, 2.0, 0.0));
    CSpecTrack* still = top->AddItem(kSpecMediaStill, CStr(logo.c_str()), 1.0, 0.0, 1.0, 0.0);
    ASSERT_TRUE(still);
    still->SetCollageMember(1);
    t->UpdateLaneEndsLocked(kSpecLockBoth);

    bool prepared = false;
    {
        CRenderFile job(t.get(), 0, CStr(out.c_str()), 202, prepared);
        ASSERT_TRUE(prepared);
        RenderOutputInfo info;
        job.GetOutputInfo(info);
        EXPECT_EQ(info.hasAudio, 0);
        EXPECT_EQ(info.hasVideo, 1);
        ASSERT_NO_FATAL_FAILURE(RunToEnd(job));
        job.Close();
    }
    ASSERT_TRUE(fs::exists(out));
    EXPECT_EQ(Probe(out, "stream=codec_name,width,height,nb_frames"), "h264\n640\n360\n40\n") << "2 s x 20 fps";

    // The bars of the 4:3 picture, where cropdetect finds them.
    const std::string crop = ToolOutput("ffmpeg -nostdin -i '" + out.string() +
                                        "' -t 0.9 -vf cropdetect=limit=24:round=2:reset=0 -f null - 2>&1 | "
                                        "grep -o 'crop=[0-9:]*' | tail -1");
    EXPECT_EQ(crop, "crop=480:360:80:0\n");

    const std::string graph = "-filter_complex '[0]scale=480:360,pad=640:360:80:0[bg];"
                              "[bg][1]overlay=0:0:enable=gte(t\\,1)' -pix_fmt yuv420p";
    const fs::path theirs = media / "ffmpeg.mp4";
    ASSERT_TRUE(Ffmpeg("-i '" + clip.string() + "' -loop 1 -r 20 -i '" + logo.string() + "' " + graph +
                       " -t 2 -c:v libx264 -crf 12 '" + theirs.string() + "'"));
    for (const double at : {0.5, 1.5}) {
        SCOPED_TRACE(at);
        const double psnr = Psnr(RawFrame(out, at), RawFrame(theirs, at));
        EXPECT_GE(psnr, 30.0);
    }
}

// A still-frame render writes one picture of the target size: the frame at that time.
TEST_F(CompositorTest, AStillFrameRenderWritesOnePictureOfTheTargetSize)
{
    const CStr blue = Colour("blue");
    TimelineRef t = Make();
    t->SetTargetFrameSize(202);
    ASSERT_TRUE(t->AddLane(kSpecLaneVideo)->AddItem(kSpecMediaVideo, blue, 0.0, 0.0, 3.0, 0.0));
    t->UpdateLaneEndsLocked(kSpecLockBoth);
    // The first picture type the save dialog offers for a still frame.
    ASSERT_GE(FileTypes_BuildExportFilterList(0, false, 0, true), 0) << "no picture type to save a still frame as";
    const fs::path chosen = media / "still";
    dialogs.AnswerFile(ScriptedDialogHost::FileAnswer{chosen.string(), 1});
    bool prepared = false;
    fs::path written;
    {
        CRenderFile job(t.get(), 0, prepared, 1.0);
        ASSERT_TRUE(prepared);
        written = fs::path(job.GetOutputPath().ToUtf8());
        ASSERT_NO_FATAL_FAILURE(RunToEnd(job));
        job.Close();
    }
    ASSERT_TRUE(fs::exists(written)) << written;
    const std::string probe = Probe(written, "stream=width,height");
    EXPECT_EQ(probe, "640\n360\n");
    const std::vector<uint8_t> pixels = RawFrame(written, 0.0, "-vf crop=2:2:319:179");
    ASSERT_EQ(pixels.size(), 12u);
    EXPECT_TRUE(Near(Rgb{pixels[0], pixels[1], pixels[2]}, Rgb{0, 0, 255}, 24));
}

// A second clip on a lane renders the frames of its own media time, placed after the
// first, trimmed, or crossfading with it through Fade: our frames against ffmpeg's decode
// of the clip at that media time, and inside the crossfade against ffmpeg's xfade.
TEST_F(CompositorTest, ASecondClipRendersTheFramesOfItsMediaTime)
{
    const fs::path first = media / "first.mp4", second = media / "second.mp4";
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=s=640x360:r=20 -t 3 -c:v libx264 -crf 16 -pix_fmt yuv420p '" +
                       first.string() + "'"));
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc2=s=640x360:r=20 -t 4 -c:v libx264 -crf 16 -pix_fmt yuv420p '" +
                       second.string() + "'"));
    Parse(CStr(first.c_str()));
    Parse(CStr(second.c_str()));
    struct Case {
        const char* name;
        double start, mediaIn;
        bool crossfade;
        double at;  // a time of the mix where the second clip shows alone
    };
    const Case cases[] = {
        {"placed after the first", 3.0, 0.0, false, 4.5},
        {"trimmed at its start", 3.0, 1.0, false, 4.0},
        {"crossfading through Fade", 2.0, 0.0, true, 4.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineRef t = Make();
        t->SetTargetFrameSize(202);
        CSpecLane* lane = t->AddLane(kSpecLaneVideo);
        ASSERT_TRUE(lane->AddItem(kSpecMediaVideo, CStr(first.c_str()), 0.0, 0.0, 3.0, 0.0));
        CSpecTrack* item =
            lane->AddItem(kSpecMediaVideo, CStr(second.c_str()), c.start, c.mediaIn, c.mediaIn + 3.0, c.mediaIn);
        ASSERT_TRUE(item);
        t->UpdateLaneEndsLocked(kSpecLockBoth);
        ASSERT_NEAR(item->GetStart(), c.start, 1e-9);
        CSpecTrackFx* fx = item->GetFxPtr();
        if (c.crossfade) {
            if (!fx->IsCrossfadedWithPrevious()) fx->RemoveCrossfade(1);
            CSpecEffect* model = SpecEffect_New(nullptr);
            VideoTrans_InitEffect(model, VideoTrans_GetRow(kVideoTransRowFade)->clsid);
            ASSERT_TRUE(fx->GetOrCreateSlot(1, model));
            model->Release();
            fx->FitSlotsToFadeIn();
            ASSERT_TRUE(fx->IsCrossfadedWithPrevious());
        } else {
            ASSERT_FALSE(fx->IsCrossfadedWithPrevious());
        }
        const fs::path out = media / (std::string("second-clip-") + std::to_string(&c - cases) + ".mp4");
        bool prepared = false;
        {
            CRenderFile job(t.get(), 0, CStr(out.c_str()), 202, prepared);
            ASSERT_TRUE(prepared);
            ASSERT_NO_FATAL_FAILURE(RunToEnd(job));
            job.Close();
        }
        const double mediaTime = c.mediaIn + (c.at - c.start);
        const double psnr = Psnr(RawFrame(out, c.at), RawFrame(second, mediaTime));
        EXPECT_GE(psnr, 30.0) << "at " << c.at << " s against the clip at " << mediaTime << " s";
        if (c.crossfade) {
            const fs::path theirs = out.string() + ".xfade.mp4";
            ASSERT_TRUE(Ffmpeg("-i '" + first.string() + "' -i '" + second.string() +
                               "' -filter_complex '[0][1]xfade=transition=fade:duration=1:offset=2,format=yuv420p' "
                               "-c:v libx264 -crf 12 '" +
                               theirs.string() + "'"));
            EXPECT_GE(Psnr(RawFrame(out, 2.5), RawFrame(theirs, 2.5)), 30.0) << "inside the crossfade";
            fs::remove(theirs);
        }
        fs::remove(out);
    }
}
