// The position, tiling and colour video effects drawn through the effect manager, against
// ffmpeg's filters doing the same work on the same small pictures, or exact rules.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "FxPictures.h"
#include "TestNode.h"
#include "effects/VideoEffMgr.h"
#include "effects/VideoFX.h"
#include "effects/tables/VideoFxCatalogue.h"
#include "effects/video/VFXBlob.h"
#include "effects/video/VFXBlur.h"
#include "effects/video/VFXBorders.h"
#include "effects/video/VFXClone.h"
#include "effects/video/VFXHix.h"
#include "effects/video/VFXInset.h"
#include "effects/video/VFXMonoChrome.h"
#include "effects/video/VFXNegative.h"
#include "effects/video/VFXPixelate.h"
#include "effects/video/VFXSepia.h"
#include "effects/video/VFXSlideIn.h"
#include "effects/video/VFXSlideOut.h"
#include "effects/video/VFXSlideTable.h"
#include "effects/video/VFXTinge.h"
#include "effects/video/VFXVibrate.h"
#include "foundation/AppVersion.h"
#include "mixdoc/SpecEffect.h"
#include "platform/resources/ResModule.h"

using namespace velmor;

namespace {

// Several tests below write numbers worked out from this size into their filter strings and pixel
// ranges, such as "pad=64:48" or the visible area starting at (8, 8). Changing either constant
// means reworking those too.
constexpr int32_t kW = 64, kH = 48;

// Callers fill this by position, as in DrawOptions{kPixelRgb32, false}, so format and topDown must
// stay the first two fields.
struct DrawOptions {
    int32_t format = kPixelRgb32;
    bool topDown = true;
    int32_t visibleW = 0, visibleH = 0;  // 0: the whole frame
    // Receives the effect's return value when set. The tests start their variable at -1, so a 0
    // found there was really written by the call.
    int* result = nullptr;
};

// The picture drawn once through a manager, the item's effect holding the record.
template <class Family, class Params>
Picture Draw(const char16_t* name, Params params, const Picture& in, float level, DrawOptions o = {})
{
    // The lookup result is dereferenced at once, so the name must be one the catalogue holds.
    // Borders is not, which is why its fixture has a Draw of its own.
    const Guid id = VideoFX_FindByName(name)->clsid;
    SpecRef<CSpecEffect> effect(SpecEffect_New(nullptr));
    EXPECT_TRUE(VideoFX_InitEffect(id, effect.get()));
    // Callers put 0 in the version field and it is replaced here. The stored version matters when
    // a record is read back: Tinge chooses between two layouts by it.
    params.version = GetAppVersion();
    Family family;
    family.SetParamsRecord(params);
    // The record goes into the effect before GetInstance, so the instance is made from an effect
    // that already holds its parameters.
    family.SaveParams(effect.get());
    SpecRef<CVideoEffMgr> mgr(new CVideoEffMgr);
    CVideoEffEntry* entry = mgr->GetInstance(effect.get());
    CVideoBuffer* frame = ToFrame(in, o.format, o.topDown);
    // visibleH counts only together with a nonzero visibleW, so a test has to set both.
    if (o.visibleW) frame->SetVisibleSize(o.visibleW, o.visibleH);
    const int r = mgr->ApplyEffect(frame, level, effect.get(), &entry, 0.0);
    if (o.result) *o.result = r;
    // The pixels are copied out while the frame is still held; the Release below gives it up.
    Picture out = FromFrame(*frame);
    frame->Release();
    mgr->ReleaseInstance(effect.get(), &entry);
    return out;
}

// The picture moved by (dx, dy) over transparent black, as ffmpeg crops and pads it.
std::string ShiftFilter(int32_t w, int32_t h, int32_t dx, int32_t dy)
{
    // What is cut off one side is padded back on the other. For dx = 16, dy = -12 on 64 × 48 the
    // text is crop=48:36:0:12 and pad=64:48:16:0, so the picture loses its top 12 rows and starts
    // at column 16.
    const int32_t cw = w - std::abs(dx), ch = h - std::abs(dy);
    char text[200];
    std::snprintf(text, sizeof text, "crop=%d:%d:%d:%d,pad=%d:%d:%d:%d:color=black@0", cw, ch, dx < 0 ? -dx : 0,
                  dy < 0 ? -dy : 0, w, h, dx > 0 ? dx : 0, dy > 0 ? dy : 0);
    return text;
}

Picture Shifted(const Picture& in, int32_t dx, int32_t dy)
{
    // A shift by the whole width or height would ask for a crop of zero or negative size, which
    // ffmpeg refuses. Nothing of the picture remains then, so the answer is the blank picture.
    if (std::abs(dx) >= in.w || std::abs(dy) >= in.h) return BlankPicture(in.w, in.h);
    if (dx == 0 && dy == 0) return in;
    return FfmpegFilter(in, ShiftFilter(in.w, in.h, dx, dy));
}

// The pixel filter for Compare when the whole picture counts.
const auto kEverywhere = [](int32_t, int32_t) { return true; };

}  // namespace

TEST(PositionFx, SlideOffsetsByDirectionCode)
{
    // x is the part of the way already travelled, so the offset is (1 - x) of the frame size,
    // signed by direction. Code 2 at 0.25 has 0.75 left: 640 × 0.75 = 480 to the left and 480 ×
    // 0.75 = 360 down. Codes outside 0 to 7 do not move the picture, and x = 1 is the resting
    // place for a known code.
    const struct {
        int32_t code;
        float x;
        int32_t dx, dy;
    } cases[] = {{0, 0.5f, -320, -240}, {1, 0.25f, -480, 0}, {2, 0.25f, -480, 360}, {3, 0.75f, 160, -120},
                 {4, 0.5f, 320, 0},     {5, 0.5f, 320, 240}, {6, 0.5f, 0, -240},    {7, 0.1f, 0, 432},
                 {8, 0.5f, 0, 0},       {-1, 0.5f, 0, 0},    {0, 1.0f, 0, 0},       {5, 0.0f, 640, 480}};
    for (const auto& c : cases) {
        int32_t dx, dy;
        VFX_SlideOffset(c.code, c.x, 640, 480, dx, dy);
        EXPECT_EQ(dx, c.dx) << c.code << " " << c.x;
        EXPECT_EQ(dy, c.dy) << c.code << " " << c.x;
    }
    // The dialog's rows.
    EXPECT_EQ(std::u16string(CVFXSlideIn::kDirections[4].name), u"Top Left");
    // The rows of the dialog are not in code order: row 0 stands for code 6 and row 7 for code 5.
    // A row number must therefore go through the table before it is stored as a code.
    EXPECT_EQ(CVFXSlideOut::kDirections[0].code, 6);
    EXPECT_EQ(CVFXSlideOut::kDirections[7].code, 5);
}

TEST(PositionFx, SlidesMoveThePictureAsFfmpegCropAndPad)
{
    const Picture in = Blocks(kW, kH);
    // The flag picks Slide In or Slide Out. The rows include the ends of the range: Slide Out at
    // level 0 and Slide In at 100 give the picture itself, Slide Out at 100 a blank one, and codes
    // 8 and -1 leave it in place.
    const struct {
        bool in;
        int32_t code;
        float level;
    } cases[] = {{true, 0, 50}, {true, 7, 25}, {false, 4, 30}, {false, 2, 60}, {true, 8, 50},
                 {true, -1, 50}, {false, 3, 0}, {true, 5, 100}, {false, 6, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in << " " << c.code << " " << c.level);
        int32_t dx, dy;
        // Slide In has arrived at level 100, Slide Out has left by then, hence the reversed
        // fraction: Slide Out at level 30 uses 0.7. The offsets themselves are checked with fixed
        // numbers in the test above, so the function can supply the reference shift here.
        VFX_SlideOffset(c.code, c.in ? c.level / 100.0f : 1.0f - c.level / 100.0f, kW, kH, dx, dy);
        const Picture ours = c.in ? Draw<CVFXSlideIn>(u"Slide In", VFXSlideInParams{0, c.code}, in, c.level)
                                  : Draw<CVFXSlideOut>(u"Slide Out", VFXSlideOutParams{0, c.code}, in, c.level);
        EXPECT_EQ(ours, Shifted(in, dx, dy));
    }
    // Bottom-up rows move the same picture.
    EXPECT_EQ(Draw<CVFXSlideIn>(u"Slide In", VFXSlideInParams{0, 3}, in, 40, DrawOptions{kPixelRgb32, false}),
              Draw<CVFXSlideIn>(u"Slide In", VFXSlideInParams{0, 3}, in, 40));
}

TEST(PositionFx, VibrateDrawsTwoValuesAndStaysInRange)
{
    const VFXVibrateParams p{0, 10.0f, 20.0f};
    // The same seed is set twice, here and just before the draw, so r1 and r2 are the numbers the
    // effect will draw, horizontal first. This holds as long as nothing else calls rand between
    // the second srand and the effect.
    std::srand(1234);
    // The mask keeps 15 bits where rand returns more, which matches the division by 32768 below.
    const int r1 = std::rand() & 0x7FFF, r2 = std::rand() & 0x7FFF;
    // A draw of 0 to 32767 becomes -10 up to just under +10 percent, then is scaled by level 80
    // and by the width. The lowest draw gives -10 × 0.8 × 0.01 × 64 = -5.12, rounded to -5.
    const int32_t dx = int32_t(std::nearbyint((float(r1) * (2.0f * 10.0f / 32768.0f) - 10.0f) * 0.8f * 0.01f * kW));
    const int32_t dy = int32_t(std::nearbyint((float(r2) * (2.0f * 20.0f / 32768.0f) - 20.0f) * 0.8f * 0.01f * kH));
    const Picture in = Gradient(kW, kH);
    std::srand(1234);
    EXPECT_EQ(Draw<CVFXVibrate>(u"Vibrate", p, in, 80), Shifted(in, dx, dy));

    // The sequence simply runs on from the seed, so these draws are the same in each run with the
    // same C library.
    for (int i = 0; i < 10000; ++i) {
        int32_t x, y;
        CVFXVibrate::DrawOffset(p, 50, 640, 480, x, y);
        ASSERT_LE(std::abs(x), 32);  // 10 % × 0.5 of 640
        // 20 % × 0.5 of 480. The ranges are per axis, so swapping them would break one of the two
        // limits.
        ASSERT_LE(std::abs(y), 48);
        CVFXVibrate::DrawOffset(VFXVibrateParams{0, 0.0f, 0.0f}, 100, 640, 480, x, y);
        ASSERT_EQ(x, 0);
        ASSERT_EQ(y, 0);
    }
}

TEST(PositionFx, InsetRevealsOrScalesAboutTheCentre)
{
    const Picture in = Gradient(kW, kH);
    // Centre (0.25, 0.5) → (16, 24); level 50: (8, 12, 40, 36).
    const Picture reveal = Draw<CVFXInset>(u"Inset", VFXInsetParams{0, 0.25f, 0.5f, 1}, in, 50);
    // The rectangle's edges travel from the centre point at level 0 to the frame's edges at level
    // 100. Halfway, left is 16 × 0.5 = 8 and right is 16 + 48 × 0.5 = 40, which makes the crop 32
    // wide. With the last parameter at 1 the picture stays in place and is only uncovered.
    EXPECT_EQ(reveal, FfmpegFilter(in, "crop=32:24:8:12,pad=64:48:8:12:color=black@0"));
    // With the last parameter at 0 the whole picture is shrunk into the same rectangle instead of
    // being cropped by it.
    const Picture scaled = Draw<CVFXInset>(u"Inset", VFXInsetParams{0, 0.25f, 0.5f, 0}, in, 50);
    const Picture ref = FfmpegFilter(in, "scale=32:24:flags=bilinear,pad=64:48:8:12:color=black@0");
    // Stops here when the filter gave no picture of the expected size, before Compare reads its
    // pixels.
    ASSERT_EQ(ref.w, kW);
    // Interior pixels only: the two scalers treat the picture's last row and column apart.
    const Difference d = Compare(scaled, ref, [](int32_t x, int32_t y) { return x > 9 && x < 38 && y > 13 && y < 34; });
    EXPECT_LE(d.most, 3);
    // Outside the rectangle no scaler is involved, so both pictures must agree exactly there.
    EXPECT_EQ(Compare(scaled, ref, [](int32_t x, int32_t y) { return x < 8 || x >= 40 || y < 12 || y >= 36; }).most, 0);

    // At level 0 the rectangle has shrunk to the centre point, so nothing of the picture is left.
    EXPECT_EQ(Draw<CVFXInset>(u"Inset", VFXInsetParams{0, 0.5f, 0.5f, 0}, in, 0), BlankPicture(kW, kH));
    EXPECT_EQ(Draw<CVFXInset>(u"Inset", VFXInsetParams{0, 0.3f, 0.7f, 1}, in, 100), in);
}

TEST(PositionFx, CloneTilesTheVisibleAreaAsFfmpegScales)
{
    const Picture in = Gradient(kW, kH);
    // Visible 48 × 32 centred: (8, 8); at level 30 of 4 × 4 the grid is 2 × 2 of 24 × 16.
    DrawOptions o;
    o.visibleW = 48;
    o.visibleH = 32;
    const Picture ours = Draw<CVFXClone>(u"Clone", VFXCloneParams{0, 4, 4}, in, 30, o);
    // ffmpeg makes one cell from the visible part and leaves it at (0, 0), so cell.At(x, y) needs
    // no offset. Each of the four tiles is then compared with this one cell.
    const Picture cell = FfmpegFilter(in, "crop=48:32:8:8,scale=24:16:flags=bilinear,pad=64:48:0:0:color=black@0");
    ASSERT_EQ(cell.w, kW);
    for (int32_t row = 0; row < 2; ++row)
        for (int32_t column = 0; column < 2; ++column) {
            Difference d;
            // The outermost pixels of a cell are skipped on each side, because scalers differ in
            // how they treat a picture's edge.
            for (int32_t y = 1; y < 15; ++y)
                for (int32_t x = 1; x < 23; ++x)
                    for (int32_t c = 0; c < 4; ++c)
                        d.most = std::max(d.most, std::abs(ours.At(8 + column * 24 + x, 8 + row * 16 + y)[c] -
                                                           cell.At(x, y)[c]));
            EXPECT_LE(d.most, 3) << row << " " << column;
        }
    // Outside the visible area: transparent black.
    const Difference border =
        Compare(ours, BlankPicture(kW, kH), [](int32_t x, int32_t y) { return x < 8 || x >= 56 || y < 8 || y >= 40; });
    EXPECT_EQ(border.most, 0);
    // Guards the check above: a largest difference of 0 would also come out if the predicate had
    // let no pixel through.
    EXPECT_GT(border.pixels, 0);
    // One cell over the whole frame is the picture itself.
    EXPECT_EQ(Draw<CVFXClone>(u"Clone", VFXCloneParams{0, 4, 4}, in, 10), in);

    // The count is the whole part of level × 4 / 100, plus one, limited to 4. Level 24.99 gives 0
    // + 1 = 1, level 25 gives 1 + 1 = 2, and level 100 would give 5 but stays at 4.
    const struct {
        float level;
        int32_t count;
    } counts[] = {{0, 1}, {24.99f, 1}, {25, 2}, {49.99f, 2}, {75, 4}, {100, 4}};
    for (const auto& c : counts) {
        int32_t rows, columns;
        CVFXClone::Counts(VFXCloneParams{0, 4, 4}, c.level, rows, columns);
        EXPECT_EQ(rows, c.count) << c.level;
        EXPECT_EQ(columns, c.count) << c.level;
    }
    // Uneven cells (64 / 3, 48 / 5) cover the frame without a gap.
    const Picture uneven = Draw<CVFXClone>(u"Clone", VFXCloneParams{0, 5, 3}, in, 100);
    // The source is opaque, so a seam left between two cells by rounding would show as an alpha
    // below 255.
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) ASSERT_EQ(uneven.At(x, y)[3], 255) << x << " " << y;
}

TEST(ColourFx, TingeMultipliesAsFfmpegLutrgb)
{
    const Picture in = Gradient(kW, kH);
    // The level blends each gain between 1 and the parameter's percentage, and the result in
    // 128ths is cut, not rounded. 139.21 at level 37 gives 128 × (1 + 0.37 × 0.3921) = 146.57, so
    // 146; a parameter of 0 at level 50 gives 64.
    const struct {
        VFXTingeParams params;
        float level;
        int r, g, b;  // gains of 128
    } cases[] = {{{0, 100, 0, 0}, 100, 128, 0, 0},
                 {{0, 100, 0, 0}, 50, 128, 64, 64},
                 {{0, 101.73f, 105.3f, 199}, 100, 130, 134, 254},
                 {{0, 139.21f, 109.76f, 73.41f}, 37, 146, 132, 115}};
    for (const auto& c : cases) {
        char filter[200];
        // Adding 64 before dividing by 128 rounds to the nearest value. lutrgb limits the result
        // to a byte: 255 with a gain of 134 gives 267 and is stored as 255.
        std::snprintf(filter, sizeof filter, "lutrgb=r='(val*%d+64)/128':g='(val*%d+64)/128':b='(val*%d+64)/128'", c.r,
                      c.g, c.b);
        SCOPED_TRACE(filter);
        EXPECT_EQ(Draw<CVFXTinge>(u"Tinge", c.params, in, c.level), FfmpegFilter(in, filter));
        EXPECT_EQ(Draw<CVFXTinge>(u"Tinge", c.params, in, c.level, DrawOptions{kPixelRgb24}),
                  FfmpegFilter(in, filter));
    }
}

TEST(ColourFx, TingeLoadsTheOldLayoutClampsAndMatchesPresets)
{
    // Writes a version word and then the values, each as a float or an integer according to its
    // C++ type, and loads the result into a fresh Tinge. The types of the arguments are therefore
    // part of the layout: 250.0f and 250 store different bytes.
    auto load = [](uint32_t version, auto... values) {
        CVFXBlob blob;
        blob.PutWord(version);
        auto put = [&blob](auto v) {
            if constexpr (std::is_same_v<decltype(v), float>) blob.PutFloat(v);
            else blob.PutInt(v);
        };
        (put(values), ...);
        SpecRef<CSpecEffect> effect(SpecEffect_New(nullptr));
        blob.StoreInto(effect.get());
        CVFXTinge tinge;
        EXPECT_EQ(tinge.LoadParams(effect.get()), 1);
        return tinge.GetParamsRecord();
    };
    // Two neighbouring versions on either side of the layout change: up to the first the record
    // holds three integers, from the second three floats.
    const uint32_t old = 0x04000113, now = 0x04000114;
    // In the old layout the first nonzero integer picks the one colour set to 100, red before
    // green, and three zeros mean blue. In the new one finite values are limited to 0 to 199.
    // Values that are not finite are replaced rather than limited: NaN in red becomes 100 and
    // infinity in blue becomes 0, not 199.
    const struct {
        VFXTingeParams got;
        float r, g, b;
    } cases[] = {{load(old, int32_t(0), int32_t(0), int32_t(0)), 0, 0, 100},
                 {load(old, int32_t(0), int32_t(5), int32_t(1)), 0, 100, 0},
                 {load(old, int32_t(1), int32_t(1), int32_t(1)), 100, 0, 0},
                 {load(now, 250.0f, -3.0f, 50.5f), 199, 0, 50.5f},
                 {load(now, std::nanf(""), 12.0f, INFINITY), 100, 12, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.got.red, c.r);
        EXPECT_EQ(c.got.green, c.g);
        EXPECT_EQ(c.got.blue, c.b);
    }

    // Row 0 is the answer when no preset fits. A channel may be off by a little under 0.1, to
    // allow for rounded values: 100.09 still matches 100, while 100.11 in one channel is enough to
    // lose the match.
    const struct {
        float r, g, b;
        int32_t row;
    } presets[] = {{100, 100, 100, 1},        {100.09f, 99.91f, 100, 1}, {100.11f, 100, 100, 0},
                   {101.73f, 105.3f, 199, 6}, {-1, -1, -1, 0},          {0, 99.95f, 131.18f, 5},
                   {50, 50, 50, 0}};
    for (const auto& p : presets) EXPECT_EQ(CVFXTinge::MatchPreset(VFXTingeParams{0, p.r, p.g, p.b}), p.row) << p.r;
    EXPECT_EQ(std::u16string(CVFXTinge::kPresets[6].name), u"Moody Blue");
}

TEST(ColourFx, NegativeInvertsTheVisibleAreaBlendedAsFfmpeg)
{
    const Picture in = Blocks(kW, kH);
    EXPECT_EQ(Draw<CVFXNegative>(u"Negative", VFXNegativeParams{}, in, 100), FfmpegFilter(in, "negate"));
    EXPECT_EQ(Draw<CVFXNegative>(u"Negative", VFXNegativeParams{}, in, 0), in);
    const Picture half = Draw<CVFXNegative>(u"Negative", VFXNegativeParams{}, in, 50);
    // The negated copy is laid over the original at half opacity. A colour byte v and its negative
    // 255 - v always average 127.5, so the two programs may round to either side, hence the
    // tolerance of 1 below.
    const Picture ref =
        FfmpegFilter(in, "split[a][b];[b]negate[n];[n][a]blend=all_mode=normal:all_opacity=0.5");
    ASSERT_EQ(ref.w, kW);
    EXPECT_LE(Compare(half, ref, kEverywhere).most, 1);

    DrawOptions o;
    // The visible area is centred, so 32 × 24 in 64 × 48 covers columns 16 to 47 and rows 12 to
    // 35, the limits used in the two predicates below.
    o.visibleW = 32;
    o.visibleH = 24;
    const Picture part = Draw<CVFXNegative>(u"Negative", VFXNegativeParams{}, in, 100, o);
    const Picture partRef = FfmpegFilter(in, "negate");
    ASSERT_EQ(partRef.w, kW);
    const Difference inside = Compare(part, partRef, [](int32_t x, int32_t y) { return x >= 16 && x < 48 && y >= 12 && y < 36; });
    const Difference outside = Compare(part, in, [](int32_t x, int32_t y) { return x < 16 || x >= 48 || y < 12 || y >= 36; });
    EXPECT_EQ(inside.most, 0);
    EXPECT_EQ(outside.most, 0);

    // Another format is left as it was.
    int result = -1;
    // Assigning a new object also puts the visible size back to the whole frame, and clears the
    // result pointer, so that is set afterwards.
    o = DrawOptions{kPixelRgb24};
    o.result = &result;
    EXPECT_EQ(Draw<CVFXNegative>(u"Negative", VFXNegativeParams{}, in, 100, o), in);
    EXPECT_EQ(result, 0);
}

namespace {

// The picture's colours through HSV with Python's colorsys, bytes rounded as the effects
// round them: the hue and saturation bytes set (when not negative), the saturation byte
// then scaled by satGain / 128.
Picture ColorsysHsv(const Picture& in, int hue, int sat, int satGain)
{
    ToolDir dir;
    WriteBytes(dir / "in.raw", in.px);
    // The script changes the bytes in place and leaves each fourth one, the alpha, alone. rnd
    // rounds halves up, unlike Python's own round, which goes to the even number. The hue is taken
    // modulo 255 because 255 / 255 is a full turn, the same hue as 0. A gain of 128 keeps the
    // saturation: (S × 128 + 64) >> 7 = S; 64 halves it.
    const std::string script = R"(
import colorsys, sys
hue, sat, gain = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
rnd = lambda v: max(0, min(255, int(v + 0.5)))
data = bytearray(open(sys.argv[1], 'rb').read())
for i in range(0, len(data), 4):
    r, g, b = data[i], data[i + 1], data[i + 2]
    h, s, v = colorsys.rgb_to_hsv(r / 255, g / 255, b / 255)
    H, S, V = rnd(h * 255) % 255, rnd(s * 255), max(r, g, b)
    if hue >= 0: H = hue
    if sat >= 0: S = sat
    S = min(255, (S * gain + 64) >> 7)
    out = colorsys.hsv_to_rgb(H / 255, S / 255, V / 255)
    data[i], data[i + 1], data[i + 2] = (rnd(c * 255) for c in out)
open(sys.argv[2], 'wb').write(data)
)";
    WriteBytes(dir / "hsv.py", std::vector<uint8_t>(script.begin(), script.end()));
    // The order of these arguments must follow the sys.argv indices in the script. On failure the
    // picture returned is empty, which the caller detects by its size.
    if (!RunTool("python3 " + dir.Quoted("hsv.py") + " " + dir.Quoted("in.raw") + " " + dir.Quoted("out.raw") + " " +
                 std::to_string(hue) + " " + std::to_string(sat) + " " + std::to_string(satGain)))
        return {};
    return Picture{in.w, in.h, ReadBytes(dir / "out.raw")};
}

Picture WithAlpha(Picture p, uint8_t alpha)
{
    // Alpha is the last of the four bytes of a pixel.
    for (size_t i = 3; i < p.px.size(); i += 4) p.px[i] = alpha;
    return p;
}

}  // namespace

TEST(ColourFx, SepiaAndMonoChromeAgainstColorsys)
{
    // A grey 128 in the sepia hue and saturation: memory order B 53, G 124, R 128.
    Picture grey = BlankPicture(2, 2);
    for (size_t i = 0; i < grey.px.size(); i += 4) grey.px[i] = grey.px[i + 1] = grey.px[i + 2] = 128, grey.px[i + 3] = 90;
    const Picture sepiaGrey = Draw<CVFXSepia>(u"Sepia", VFXSepiaParams{}, grey, 100);
    // Saturation 150 pulls the weakest channel down to 128 × (1 - 150 / 255) = 52.7, so 53. Hue
    // 130 lies just past the half turn (130 × 6 / 255 = 3.06), which puts the middle channel at
    // 128 × (1 - 0.588 × 0.059) = 123.6, so 124. The strongest keeps 128, and the alpha of 90 must
    // pass through untouched.
    EXPECT_EQ(std::vector<uint8_t>(sepiaGrey.px.begin(), sepiaGrey.px.begin() + 4), (std::vector<uint8_t>{53, 124, 128, 90}));

    for (const Picture& base : {Gradient(kW, kH), Blocks(kW, kH)}) {
        const Picture in = WithAlpha(base, 200);
        // Hue and saturation are replaced by fixed bytes, and the gain of 128 leaves that
        // saturation as it is.
        const Picture sepiaRef = ColorsysHsv(in, 130, 150, 128);
        ASSERT_EQ(sepiaRef.px.size(), in.px.size());
        EXPECT_LE(Compare(Draw<CVFXSepia>(u"Sepia", VFXSepiaParams{}, in, 100), sepiaRef, kEverywhere).most, 1);
        const Picture mono = Draw<CVFXMonoChrome>(u"MonoChrome", VFXMonoChromeParams{}, in, 100);
        // With the saturation gone, HSV turns back into three equal channels at the value, which
        // is the largest of the original three. No rounding is involved, so the match must be
        // exact.
        Picture grey = in;
        for (size_t i = 0; i < grey.px.size(); i += 4)
            grey.px[i] = grey.px[i + 1] = grey.px[i + 2] = std::max({in.px[i], in.px[i + 1], in.px[i + 2]});
        EXPECT_EQ(mono, grey);
        EXPECT_LE(Compare(Draw<CVFXMonoChrome>(u"MonoChrome", VFXMonoChromeParams{}, in, 50), ColorsysHsv(in, -1, -1, 64),
                          kEverywhere)
                      .most,
                  1);
        // Level 0: both round trips within their rounding.
        EXPECT_LE(Compare(Draw<CVFXMonoChrome>(u"MonoChrome", VFXMonoChromeParams{}, in, 0), in, kEverywhere).most, 3);
        EXPECT_LE(Compare(Draw<CVFXSepia>(u"Sepia", VFXSepiaParams{}, in, 0), in, kEverywhere).most, 1);
        // 24-bit frames go grey too.
        const Picture mono24 =
            Draw<CVFXMonoChrome>(u"MonoChrome", VFXMonoChromeParams{}, in, 100, DrawOptions{kPixelRgb24, false});
        // A 24-bit frame carries no alpha, so the source's 200 is put back before the comparison.
        EXPECT_EQ(WithAlpha(mono24, 200), mono);
    }
}

namespace {

// A plain box mean of the picture over black: the window of bx × by whose (bx / 2,
// by / 2) lies on the pixel, rounded.
Picture BoxMean(const Picture& in, int32_t bx, int32_t by)
{
    // Sums over [0, x) × [0, y) per channel, black outside the picture.
    const int32_t W = in.w + 1, H = in.h + 1;
    // The table has one extra row and column of zeros, so the sums need no special case at x = 0
    // or y = 0.
    std::vector<int64_t> sat(size_t(W) * H * 4, 0);
    auto at = [&](int32_t x, int32_t y, int32_t c) -> int64_t& { return sat[(size_t(y) * W + x) * 4 + c]; };
    for (int32_t y = 1; y < H; ++y)
        for (int32_t x = 1; x < W; ++x)
            for (int32_t c = 0; c < 4; ++c)
                at(x, y, c) = in.At(x - 1, y - 1)[c] + at(x - 1, y, c) + at(x, y - 1, c) - at(x - 1, y - 1, c);
    Picture out = in;
    // The divisor is the full window even where part of it hangs over the edge; that is what makes
    // the outside count as black. In a white picture with a window of 4 × 1, the pixel at x = 0
    // has two columns inside: (510 + 2) / 4 = 128.
    const int64_t n = int64_t(bx) * by;
    for (int32_t y = 0; y < in.h; ++y)
        for (int32_t x = 0; x < in.w; ++x) {
            // The window is half open and, for an even size, leans to the left: bx = 4 at x = 10
            // covers columns 8 to 11. Clamping drops the outside part, which would add only zeros.
            const int32_t u0 = std::clamp(x - bx / 2, 0, in.w), u1 = std::clamp(x - bx / 2 + bx, 0, in.w);
            const int32_t v0 = std::clamp(y - by / 2, 0, in.h), v1 = std::clamp(y - by / 2 + by, 0, in.h);
            for (int32_t c = 0; c < 4; ++c) {
                // The sum of any rectangle from four table entries: the corner block, less the
                // parts to the left and above, plus the piece taken away twice.
                const int64_t sum = at(u1, v1, c) - at(u0, v1, c) - at(u1, v0, c) + at(u0, v0, c);
                out.At(x, y)[c] = uint8_t((sum + n / 2) / n);
            }
        }
    return out;
}

}  // namespace

TEST(FilterFx, BlurIsABoxMeanOverBlack)
{
    int32_t bxm, bym, bx, by;
    // The first pair, 89 and 67, is followed by the pair of window sizes actually compared with
    // BoxMean, which here are the next lower even numbers.
    CVFXBlur::Borders(640, 480, 100, bxm, bym, bx, by);
    EXPECT_EQ(bxm, 89);
    EXPECT_EQ(bym, 67);
    EXPECT_EQ(bx, 88);
    EXPECT_EQ(by, 66);
    const Picture in = Blocks(kW, kH);
    for (float level : {100.0f, 37.0f}) {
        CVFXBlur::Borders(kW, kH, level, bxm, bym, bx, by);
        SCOPED_TRACE(level);
        // A zero size would also make BoxMean divide by zero.
        ASSERT_GT(bx, 0);
        EXPECT_EQ(Draw<CVFXBlur>(u"Blur", VFXBlurParams{}, in, level), BoxMean(in, bx, by));
        EXPECT_EQ(Draw<CVFXBlur>(u"Blur", VFXBlurParams{}, in, level, DrawOptions{kPixelRgb32, false}), BoxMean(in, bx, by));
    }
    EXPECT_EQ(Draw<CVFXBlur>(u"Blur", VFXBlurParams{}, in, 0), in);
    const Picture big = Gradient(640, 480);
    CVFXBlur::Borders(640, 480, 100, bxm, bym, bx, by);
    EXPECT_EQ(Draw<CVFXBlur>(u"Blur", VFXBlurParams{}, big, 100), BoxMean(big, bx, by));
}

TEST(FilterFx, PixelateReducesTheAreaByTheTable)
{
    EXPECT_EQ(CVFXPixelate::TableEntry(0), 0.0f);
    EXPECT_EQ(CVFXPixelate::TableEntry(999), 1.0f);
    // The table rises steeply: at half level 96.6 % of the area's size is already taken away, and
    // the rest is spread over the upper half.
    EXPECT_NEAR(CVFXPixelate::Fraction(50), 0.966f, 0.001f);
    EXPECT_EQ(CVFXPixelate::Fraction(99.9f), 1.0f);
    EXPECT_EQ(CVFXPixelate::Fraction(0), 0.0f);

    const VFXPixelateParams both{0, 1, 1, 1, 0.1f, 0.1f, 0.3f, 0.9f};
    const CRectV area(100, 75, 300, 675);  // 200 working pixels wide
    const CRectV s = CVFXPixelate::Reduce(area, CVFXPixelate::Fraction(50), both);
    // 200 × 0.966 = 193.2, so 193 pixels are removed and 7 remain. Half of 193, cut to 96, comes
    // off the left: 100 + 96 = 196.
    EXPECT_EQ(s.Width(), 7);  // d = 193
    EXPECT_EQ(s.left, 196);
    // A fraction of 1 would remove everything, but one pixel must remain in each direction to be
    // scaled back up.
    const CRectV one = CVFXPixelate::Reduce(area, 1.0f, both);
    EXPECT_EQ(one.Width(), 1);
    EXPECT_EQ(one.Height(), 1);
    // With only the first direction switched on, the height is left alone.
    const CRectV across = CVFXPixelate::Reduce(area, CVFXPixelate::Fraction(50), VFXPixelateParams{0, 1, 0, 1});
    EXPECT_EQ(across.Height(), area.Height());

    const Picture in = Gradient(kW, kH);
    // Level 0, no direction, an empty area: the frame as it was.
    EXPECT_EQ(Draw<CVFXPixelate>(u"Pixelate", both, in, 0), in);
    EXPECT_EQ(Draw<CVFXPixelate>(u"Pixelate", VFXPixelateParams{0, 0, 0, 1, 0.1f, 0.1f, 0.9f, 0.9f}, in, 80), in);
    // Here left lies beyond right, 0.6 against 0.4, which counts as an empty area.
    EXPECT_EQ(Draw<CVFXPixelate>(u"Pixelate", VFXPixelateParams{0, 1, 1, 1, 0.6f, 0.1f, 0.4f, 0.9f}, in, 80), in);

    // Level 100: one colour over the area (away from its edges, where scaling back blends).
    const Picture flat = Draw<CVFXPixelate>(u"Pixelate", VFXPixelateParams{0, 1, 1, 1, 0.25f, 0.25f, 0.75f, 0.75f}, in, 100);
    // The area is columns 16 to 47 and rows 12 to 35; the loops stay two pixels inside it and
    // compare each byte with the first pixel.
    const uint8_t* first = flat.At(18, 14);
    for (int32_t y = 14; y < 34; ++y)
        for (int32_t x = 18; x < 46; ++x)
            for (int32_t c = 0; c < 4; ++c) ASSERT_EQ(flat.At(x, y)[c], first[c]) << x << " " << y;
    // Outside the area the picture within the rounding of the two scalings.
    EXPECT_LE(Compare(flat, in, [](int32_t x, int32_t y) { return x < 14 || x >= 50 || y < 10 || y >= 38; }).most, 2);

    // Square pixels at level 50: uniform blocks of about 64 / (32 × 0.034) pixels.
    const Picture blocks = Draw<CVFXPixelate>(u"Pixelate", VFXPixelateParams{0, 1, 1, 1, 0, 0, 1, 1}, in, 50);
    int32_t changes = 0;
    for (int32_t x = 1; x < kW; ++x) changes += blocks.At(x, 20)[0] != blocks.At(x - 1, 20)[0];
    EXPECT_GE(changes, 20);
    EXPECT_LE(changes, 40);
}

TEST(FilterFx, HixIsTheHighPassOfFfmpegConvolutionBlendedByLevel)
{
    // A 5 × 5 kernel whose entries add up to 0, so a flat region turns black and only detail is
    // left. A pixel of 110 among neighbours of 100 gives 24 × 110 - 24 × 100 = 240.
    const std::string m = "-1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 24 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1";
    const Picture in = Blocks(640, 480);
    // The two-pixel border of transparent black makes pixels beyond the edge count as black, in
    // place of ffmpeg's own edge handling, and is cropped away again. Matrices are given for the
    // three colour planes; alpha has none and passes through.
    const Picture ref = FfmpegFilter(in, "pad=644:484:2:2:color=black@0,convolution=0m='" + m + "':1m='" + m + "':2m='" +
                                             m + "':0rdiv=1:1rdiv=1:2rdiv=1,crop=640:480:2:2");
    ASSERT_EQ(ref.w, 640);
    EXPECT_EQ(Draw<CVFXHix>(u"Hix", VFXHixParams{}, in, 100), ref);

    const Picture small = WithAlpha(Gradient(kW, kH), 170);
    EXPECT_LE(Compare(Draw<CVFXHix>(u"Hix", VFXHixParams{}, small, 0), small, kEverywhere).most, 1);
    for (float level : {0.0f, 50.0f, 100.0f}) {
        const Picture out = Draw<CVFXHix>(u"Hix", VFXHixParams{}, small, level, DrawOptions{kPixelRgb32, false});
        // The filter must leave alpha alone at both ends and in the middle of the level range.
        for (size_t i = 3; i < out.px.size(); i += 4) ASSERT_EQ(out.px[i], 170) << level;
    }
    int result = -1;
    DrawOptions o{kPixelRgb24};
    o.result = &result;
    // The 24-bit frame is refused and its colours stay; the alpha of 170 is lost only because the
    // format cannot hold it, so the picture reads back as opaque.
    EXPECT_EQ(Draw<CVFXHix>(u"Hix", VFXHixParams{}, small, 100, o), WithAlpha(small, 255));
    EXPECT_EQ(result, 0);
}

TEST(FilterFx, PixelateAndBordersLimitTheirStoredValues)
{
    // Each argument is a small function that writes one value; the comma fold runs them left to
    // right, so the argument order is the order in the blob. The reference is returned so that the
    // effect stays alive while a test loads from it.
    auto store = [](auto&&... puts) {
        CVFXBlob blob;
        blob.PutWord(GetAppVersion());
        (puts(blob), ...);
        SpecRef<CSpecEffect> effect(SpecEffect_New(nullptr));
        blob.StoreInto(effect.get());
        return effect;
    };
    auto i = [](int32_t v) { return [v](CVFXBlob& b) { b.PutInt(v); }; };
    auto f = [](float v) { return [v](CVFXBlob& b) { b.PutFloat(v); }; };
    CVFXPixelate pixelate;
    // Three integers, then left, top, right and bottom. Finite values are limited to 0 to 1, so
    // -0.5 becomes 0 and 7 becomes 1. NaN and infinity are replaced by set values instead: top
    // becomes 0.2, bottom 0.8.
    auto pe = store(i(1), i(1), i(0), f(-0.5f), f(std::nanf("")), f(7.0f), f(INFINITY));
    ASSERT_EQ(pixelate.LoadParams(pe.get()), 1);
    const VFXPixelateParams p = pixelate.GetParamsRecord();
    EXPECT_EQ(p.left, 0.0f);
    EXPECT_EQ(p.top, 0.2f);
    EXPECT_EQ(p.right, 1.0f);
    EXPECT_EQ(p.bottom, 0.8f);

    CVFXBorders borders;
    // The four floats are width, softness and the centre. 1e30 is huge but finite, so it is
    // limited to 1, while NaN is replaced by 0.5. Width may go up to 2, unlike the others.
    auto be = store(i(255), i(3), i(0), f(9.0f), f(-1.0f), f(std::nanf("")), f(1e30f));
    ASSERT_EQ(borders.LoadParams(be.get()), 1);
    const VFXBordersParams b = borders.GetParamsRecord();
    EXPECT_EQ(b.width, 2.0f);
    EXPECT_EQ(b.softness, 0.0f);
    EXPECT_EQ(b.centreX, 0.5f);
    EXPECT_EQ(b.centreY, 1.0f);
}

namespace {

// The shape masks as the program gets them from the skin: the resource library's
// pictures (skin pictures 79 to 88 are resources 9500 to 9509), or one grey level.
struct ShapeSource {
    // Frame is handed over as a plain function address with no object behind it, so what it needs
    // is kept in static members.
    static inline ResModule* resources = nullptr;
    // The last image number asked for. SetUp does not reset it, so it says something only after a
    // Draw in the same test.
    static inline int32_t asked = -1;
    static inline int grey = -1;  // 0..255: a 64 × 48 mask of that level instead

    static CVideoBuffer* Frame(int32_t image)
    {
        asked = image;
        QImage picture;
        if (grey >= 0) {
            picture = QImage(64, 48, QImage::Format_ARGB32_Premultiplied);
            picture.fill(QColor(grey, grey, grey));
        } else {
            // Skin picture 81, for instance, is resource 9500 + 81 - 79 = 9502.
            const std::span<const uint8_t> bytes = Res_Find(resources, kResImages, uint32_t(9500 + image - 79));
            if (bytes.empty() || !picture.loadFromData(bytes.data(), int(bytes.size()))) return nullptr;
            picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
        // The reference obtained here goes to the caller along with the frame; nothing in this
        // class releases it.
        CVideoBuffer* f = MemMgr_GetVideoBuffer(CPointV(picture.width(), picture.height()), kPixelRgb32);
        f->ResetForReuse();
        f->SetTopDown(true);
        // Row by row, since the frame's pitch can be larger than the four bytes per pixel that
        // hold picture data.
        for (int32_t y = 0; y < picture.height(); ++y)
            std::memcpy(f->GetPlane(0) + size_t(y) * f->GetPitch(0), picture.constScanLine(y), size_t(picture.width()) * 4);
        return f;
    }
};

class BordersFx : public testing::Test {
protected:
    static void SetUpTestSuite() { ShapeSource::resources = Res_LoadModule(VELMOR_WENDRA); }
    static void TearDownTestSuite()
    {
        // The source is program-wide state. It is taken away before the module is freed, so that
        // no later draw looks for a mask in freed resources.
        VFX_SetShapeFrameSource(nullptr);
        Res_FreeModule(ShapeSource::resources);
    }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests need not check
        // the module themselves.
        ASSERT_NE(ShapeSource::resources, nullptr);
        // Set again before each test because one of them swaps the source, and another leaves a
        // grey level behind.
        VFX_SetShapeFrameSource(&ShapeSource::Frame);
        ShapeSource::grey = -1;
    }

    // Borders is outside the catalogue: the factory makes it, attached to an effect that
    // holds the record.
    static Picture Draw(VFXBordersParams p, const Picture& in, float level, DrawOptions o = {})
    {
        SpecRef<CSpecEffect> effect(SpecEffect_New(nullptr));
        effect->Init(kVideoFxBorders, CStr(u"Borders"), kSpecEffectVideo);
        p.version = GetAppVersion();
        CVFXBorders family;
        family.SetParamsRecord(p);
        family.SaveParams(effect.get());
        // The family above only writes the record; a separate instance reads it from the effect
        // and draws, as it would outside a test.
        std::unique_ptr<CVFXBase> fx(VideoFX_Create(kVideoFxBorders));
        EXPECT_EQ(fx->Attach(effect.get()), 1);
        CVideoBuffer* frame = ToFrame(in, o.format, o.topDown);
        const int r = fx->Transform(frame, level, 0.0);
        if (o.result) *o.result = r;
        Picture out = FromFrame(*frame);
        frame->Release();
        return out;
    }
};

// The size drawn is width × level / 100 of the largest fitting shape, and no more than that: width
// 2 at level 50 equals width 1 at level 100. The leading 0 is the version, which Draw fills in.
VFXBordersParams Shape(int32_t type, float width, float softness, float cx = 0.5f, float cy = 0.5f)
{
    return VFXBordersParams{0, 255, type, 0, width, softness, cx, cy};
}

// A pixel on the ramp between the clear outside and the solid inside.
bool Partial(const Picture& p, int32_t x, int32_t y) { return p.At(x, y)[3] != 0 && p.At(x, y)[3] != 255; }

// Whether a fully transparent and a fully opaque pixel both lie within two pixels.
bool NearOutline(const Picture& p, int32_t x, int32_t y)
{
    bool clear = false, solid = false;
    for (int32_t v = std::max(y - 2, 0); v <= std::min(y + 2, p.h - 1); ++v)
        for (int32_t u = std::max(x - 2, 0); u <= std::min(x + 2, p.w - 1); ++u) {
            clear = clear || p.At(u, v)[3] == 0;
            solid = solid || p.At(u, v)[3] == 255;
        }
    return clear && solid;
}

// The first and last columns of a row (or rows of a column) at least half opaque.
std::pair<int32_t, int32_t> Extent(const Picture& p, int32_t at, bool row)
{
    // Both stay at -1 when no pixel reaches the threshold. Taking half opacity puts the measured
    // edge in the middle of a smoothed outline.
    int32_t first = -1, last = -1;
    for (int32_t i = 0; i < (row ? p.w : p.h); ++i)
        if ((row ? p.At(i, at) : p.At(at, i))[3] >= 128) {
            if (first < 0) first = i;
            last = i;
        }
    return {first, last};
}

}  // namespace

TEST_F(BordersFx, HardShapeFitsTheFrameAndSoftnessWidensTheRamp)
{
    const Picture in = Gradient(640, 480);
    // The circle fitted into 480 × 480: radius 390 of 800 becomes 234.
    const Picture hard = Draw(Shape(0, 1.0f, 0.0f), in, 100);
    EXPECT_EQ(ShapeSource::asked, 81);
    // Without softness the only half-transparent pixels should be the smoothed outline, so each
    // must have both a clear and a solid pixel close by.
    int32_t partial = 0;
    for (int32_t y = 0; y < hard.h; ++y)
        for (int32_t x = 0; x < hard.w; ++x) {
            if (!Partial(hard, x, y)) continue;
            ++partial;
            ASSERT_TRUE(NearOutline(hard, x, y)) << x << " " << y;
        }
    EXPECT_GT(partial, 0);
    for (int32_t y = 0; y < hard.h; y += 7)
        for (int32_t x = 0; x < hard.w; x += 7) {
            // Distances are taken from pixel centres, hence the 0.5. The limits 231 and 237 leave
            // three pixels on either side of the radius of 234, where scaling may smooth the edge.
            const double d = std::hypot(x + 0.5 - 320.0, y + 0.5 - 240.0);
            if (d < 231.0) {
                ASSERT_EQ(hard.At(x, y)[3], 255) << x << " " << y;
            }
            if (d > 237.0) {
                ASSERT_EQ(hard.At(x, y)[3], 0) << x << " " << y;
            }
        }
    // Width 2 at level 50 is the same full fitted size; the colours stay.
    EXPECT_EQ(Draw(Shape(0, 2.0f, 0.0f), in, 50), hard);
    // The last argument limits the comparison to the first three channels, since alpha is what the
    // effect changes.
    EXPECT_EQ(Compare(hard, in, kEverywhere, 3).most, 0);

    // Full softness: a ramp of 75 mask pixels, about 45 frame pixels.
    const Picture soft = Draw(Shape(0, 1.0f, 1.0f), in, 100);
    int32_t softPartial = 0, far = 0;
    for (int32_t y = 0; y < soft.h; ++y)
        for (int32_t x = 0; x < soft.w; ++x)
            if (Partial(soft, x, y)) {
                ++softPartial;
                far += !NearOutline(soft, x, y);
            }
    // The frame shows the mask at 480 / 800, so 75 mask pixels become 45. On so wide a ramp most
    // pixels lie more than two pixels from one of its ends, which is what far counts.
    EXPECT_GT(softPartial, 10 * partial);
    EXPECT_GT(far, softPartial / 2);
    EXPECT_EQ(soft.At(320, 240)[3], 255);
    EXPECT_EQ(CVFXBorders::SoftBorder(1.0f), 150);
    EXPECT_EQ(CVFXBorders::SoftBorder(0.01f), 2);  // 1.5 rounds up, then made even
    EXPECT_EQ(CVFXBorders::SoftBorder(0.0f), 0);
}

TEST_F(BordersFx, ShapeCentreLiesAtTheChosenPoint)
{
    const Picture in = Blocks(640, 480);
    // Half size: radius 117 about (256, 288).
    const Picture out = Draw(Shape(0, 1.0f, 0.0f, 0.4f, 0.6f), in, 50);
    const auto [left, right] = Extent(out, 288, true);
    const auto [top, bottom] = Extent(out, 256, false);
    // The last column is included in the extent, so the right edge is at right + 1 and the middle
    // at half of left + right + 1.
    EXPECT_NEAR((left + right + 1) / 2.0, 256.0, 1.0);
    EXPECT_NEAR((top + bottom + 1) / 2.0, 288.0, 1.0);
    // Twice the radius of 117, with room for smoothing on both sides.
    EXPECT_NEAR(right + 1 - left, 234, 3);
    EXPECT_NEAR(bottom + 1 - top, 234, 3);
    // Bottom-up rows give the same picture.
    EXPECT_EQ(Draw(Shape(0, 1.0f, 0.0f, 0.4f, 0.6f), in, 50, DrawOptions{kPixelRgb32, false}), out);
    // Level 0 leaves no shape: everything transparent, colours kept.
    const Picture none = Draw(Shape(4, 1.0f, 0.3f), in, 0);
    for (size_t i = 3; i < none.px.size(); i += 4) ASSERT_EQ(none.px[i], 0);
    EXPECT_EQ(Compare(none, in, kEverywhere, 3).most, 0);
}

TEST_F(BordersFx, EveryShapeAndOutOfTableTypesDrawTheCircle)
{
    const Picture in = Gradient(kW, kH);
    for (int32_t type = 0; type < CVFXBorders::kShapeCount; ++type) {
        const Picture out = Draw(Shape(type, 1.0f, 0.2f), in, 100);
        EXPECT_EQ(ShapeSource::asked, CVFXBorders::kShapes[type].image);
        EXPECT_EQ(out.At(kW / 2, kH / 2)[3], 255) << type;  // every shape covers its centre
        // No shape reaches the corner of the frame, even with this much softness.
        EXPECT_EQ(out.At(0, 0)[3], 0) << type;
    }
    EXPECT_EQ(std::u16string(CVFXBorders::ShapeOf(7).name), u"Six Point Star");
    // A damaged blob's type: the circle.
    const Picture circle = Draw(Shape(0, 1.0f, 0.2f), in, 70);
    // These numbers have no entry in the shape table. They must fall back to type 0 rather than
    // index past it, which the image number 81 confirms below.
    for (int32_t type : {12, -1, 9}) {
        EXPECT_EQ(Draw(Shape(type, 1.0f, 0.2f), in, 70), circle) << type;
    }
    EXPECT_EQ(ShapeSource::asked, 81);
}

TEST_F(BordersFx, GreyMaskLevelBecomesTheAlpha)
{
    const Picture in = Blocks(kW, kH);
    // The flat mask has the proportions of the frame, 64 × 48, so it covers the corners too, and
    // scaling a single level cannot change it. 1 and 254 sit next to the ends and would show a
    // conversion that rounds badly.
    for (int grey : {0, 1, 77, 128, 200, 254, 255}) {
        ShapeSource::grey = grey;
        const Picture out = Draw(Shape(0, 1.0f, 0.0f), in, 100);
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) {
                ASSERT_EQ(out.At(x, y)[3], grey) << x << " " << y;
                for (int c = 0; c < 3; ++c) ASSERT_EQ(out.At(x, y)[c], in.At(x, y)[c]);
            }
    }
}

TEST_F(BordersFx, WithoutAShapeOrAnRgb32FrameNothingChanges)
{
    const Picture in = WithAlpha(Gradient(kW, kH), 90);
    int result = -1;
    DrawOptions o;
    o.result = &result;
    // Two ways to have no shape: no source at all, and below a source that returns no frame. In
    // both the effect reports 0 and leaves the frame alone, alpha of 90 included.
    VFX_SetShapeFrameSource(nullptr);
    EXPECT_EQ(Draw(Shape(0, 1.0f, 0.5f), in, 100, o), in);
    EXPECT_EQ(result, 0);
    VFX_SetShapeFrameSource([](int32_t) -> CVideoBuffer* { return nullptr; });
    EXPECT_EQ(Draw(Shape(0, 1.0f, 0.5f), in, 100, o), in);
    EXPECT_EQ(result, 0);
    VFX_SetShapeFrameSource(&ShapeSource::Frame);
    o.format = kPixelRgb24;
    EXPECT_EQ(Draw(Shape(0, 1.0f, 0.5f), in, 100, o), WithAlpha(in, 255));
    EXPECT_EQ(result, 0);
    o.format = kPixelRgb32;
    // The counter-check: with the source back and a 32-bit frame, the same arguments do change the
    // picture and report 1, so the zeros above come from what was taken away.
    EXPECT_NE(Draw(Shape(0, 1.0f, 0.5f), in, 100, o), in);
    EXPECT_EQ(result, 1);
}

TEST_F(BordersFx, InAMixTheManagerMakesNoInstance)
{
    // Only the factory knows Borders; the manager takes its instances from the catalogue.
    SpecRef<CSpecEffect> effect(SpecEffect_New(nullptr));
    effect->Init(kVideoFxBorders, CStr(u"Borders"), kSpecEffectVideo);
    CVFXBorders().SaveParams(effect.get());
    SpecRef<CVideoEffMgr> mgr(new CVideoEffMgr);
    CVideoEffEntry* entry = mgr->GetInstance(effect.get());
    EXPECT_EQ(entry, nullptr);
    const Picture in = Gradient(kW, kH);
    CVideoBuffer* frame = ToFrame(in);
    // The null entry is passed on as it is. The manager must cope with it, report 0 and leave the
    // frame untouched; with no instance made, there is none to release.
    EXPECT_EQ(mgr->ApplyEffect(frame, 100, effect.get(), &entry, 0.0), 0);
    EXPECT_EQ(FromFrame(*frame), in);
    frame->Release();
}
