// The geometric video effects drawn through the effect manager, against ffmpeg's filters
// doing the same geometry on the same small pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "FxPictures.h"
#include "TestNode.h"
#include "effects/VideoEffMgr.h"
#include "effects/VideoFX.h"
#include "effects/tables/VideoFxCatalogue.h"
#include "effects/video/VFXMirror.h"
#include "effects/video/VFXRotate.h"
#include "effects/video/VFXSwirl.h"
#include "effects/video/VFXWarp.h"
#include "effects/video/VFXZoom.h"
#include "foundation/AppVersion.h"
#include "media/FrameGeometry.h"
#include "mixdoc/SpecEffect.h"
#include "qirn/QirnImage.h"

using namespace velmor;

namespace {

constexpr int32_t kW = 64, kH = 48;

std::string Num(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// The picture drawn once through a manager, the item's effect holding the record.
template <class Family, class Params>
Picture Draw(const char16_t* name, Params params, const Picture& in, float level, int32_t format = kPixelRgb32,
             bool topDown = true, int* result = nullptr)
{
    const Guid id = VideoFX_FindByName(name)->clsid;
    SpecRef<CSpecEffect> effect(SpecEffect_New(nullptr));
    EXPECT_TRUE(VideoFX_InitEffect(id, effect.get()));
    params.version = GetAppVersion();
    Family family;
    family.SetParamsRecord(params);
    family.SaveParams(effect.get());
    SpecRef<CVideoEffMgr> mgr(new CVideoEffMgr);
    CVideoEffEntry* entry = mgr->GetInstance(effect.get());
    CVideoBuffer* frame = ToFrame(in, format, topDown);
    const int r = mgr->ApplyEffect(frame, level, effect.get(), &entry, 0.0);
    if (result) *result = r;
    Picture out = FromFrame(*frame);
    frame->Release();
    mgr->ReleaseInstance(effect.get(), &entry);
    return out;
}

bool Opaque(const Picture& p, int32_t x, int32_t y) { return p.At(x, y)[3] == 255; }

// Opaque in both, and so are the eight neighbours: away from the outline, where the two
// draw the last pixel differently.
auto InsideBoth(const Picture& a, const Picture& b)
{
    return [&a, &b](int32_t x, int32_t y) {
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const int32_t u = std::clamp(x + dx, 0, a.w - 1), v = std::clamp(y + dy, 0, a.h - 1);
                if (!Opaque(a, u, v) || !Opaque(b, u, v)) return false;
            }
        return true;
    };
}

// Pixels transparent in one picture and not in the other.
int32_t CoverageMismatch(const Picture& a, const Picture& b)
{
    int32_t n = 0;
    for (int32_t y = 0; y < a.h; ++y)
        for (int32_t x = 0; x < a.w; ++x) n += (a.At(x, y)[3] == 0) != (b.At(x, y)[3] == 0);
    return n;
}

const auto kEverywhere = [](int32_t, int32_t) { return true; };

}  // namespace

TEST(GeometricFx, MirrorFlipsExactlyAsFfmpegByLevelBand)
{
    const struct {
        float level;
        const char* filter;
    } cases[] = {{0, nullptr}, {25, nullptr}, {25.01f, "vflip"}, {50, "vflip"}, {75, "hflip"}, {75.01f, "vflip,hflip"},
                 {100, "vflip,hflip"}};
    for (const Picture& in : {Gradient(kW, kH), Blocks(kW - 3, kH + 1)}) {
        for (const auto& c : cases) {
            const Picture expected = c.filter ? FfmpegFilter(in, c.filter) : in;
            ASSERT_EQ(expected.w, in.w) << c.level;
            EXPECT_EQ(Draw<CVFXMirror>(u"Mirror", VFXMirrorParams{}, in, c.level), expected) << c.level;
        }
    }
}

TEST(GeometricFx, RotateTurnsAsFfmpegRotate)
{
    // ffmpeg turns clockwise for positive angles; the effect's angle is anticlockwise.
    const struct {
        int32_t clockwise;
        float level;
        const char* angle;
    } cases[] = {{1, 12.5f, "-PI/4"}, {0, 12.5f, "PI/4"}, {1, 50, "PI"}, {0, 50, "PI"}, {1, 31, "-PI*0.62"}};
    for (const Picture& in : {Gradient(kW, kH), Blocks(kW, kH)}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.angle);
            const Picture ours = Draw<CVFXRotate>(u"Rotate", VFXRotateParams{0, c.clockwise}, in, c.level);
            const Picture ref =
                FfmpegFilter(in, std::string("rotate=angle=") + c.angle + ":fillcolor=black@0:bilinear=1");
            ASSERT_EQ(ref.w, kW);
            // Bilinear both, with weights of 8 and 16 bits: across the blocks' edges of
            // up to 210 levels that makes up to 3.
            const Difference d = Compare(ours, ref, InsideBoth(ours, ref));
            EXPECT_GT(d.pixels, kW * kH / 3);
            EXPECT_LE(d.most, 3);
            // ffmpeg also draws the pixels just past the picture's edge.
            EXPECT_LE(CoverageMismatch(ours, ref), 3 * (kW + kH));
        }
        // No turn at all: the picture as it was.
        EXPECT_EQ(Draw<CVFXRotate>(u"Rotate", VFXRotateParams{0, 1}, in, 0), in);
        EXPECT_EQ(Draw<CVFXRotate>(u"Rotate", VFXRotateParams{0, 0}, in, 100), in);
    }
}

TEST(GeometricFx, ZoomOutScalesAboutTheCentreOverTransparentBlack)
{
    const Picture in = Gradient(kW, kH);
    // Factor 0.5 and 0.75: the picture scaled and padded to the frame, centred.
    const struct {
        float level;
        int32_t w, h;
    } cases[] = {{0, 32, 24}, {100.0f / 6, 48, 36}};
    for (const auto& c : cases) {
        const Picture ours = Draw<CVFXZoom>(u"Zoom", VFXZoomParams{0, 50, 200, 0.5f, 0.5f}, in, c.level);
        const std::string pad = std::to_string((kW - c.w) / 2) + ":" + std::to_string((kH - c.h) / 2);
        const Picture ref = FfmpegFilter(in, "format=gbrap,scale=" + std::to_string(c.w) + ":" + std::to_string(c.h) +
                                                 ":flags=bilinear,pad=64:48:" + pad + ":color=black@0,format=bgra");
        ASSERT_EQ(ref.w, kW);
        EXPECT_EQ(CoverageMismatch(ours, ref), 0) << c.level;
        const Difference d = Compare(ours, ref, kEverywhere);
        EXPECT_LE(d.most, 1) << c.level;
    }
}

TEST(GeometricFx, ZoomInMagnifiesAboutThePulledInPoint)
{
    const Picture in = Gradient(kW, kH);
    // Factor 2 (level 50 from 100 to 300 percent) about points near the edges: the view
    // is the crop of half the frame about the point the frame's zoom settles on.
    for (const float cx : {0.1f, 0.875f, 0.0f}) {
        const VFXZoomParams params{0, 100, 300, cx, 0.5f};
        const Picture ours = Draw<CVFXZoom>(u"Zoom", params, in, 50);
        CPointV point(int32_t(float(kW) * cx), kH / 2);
        double fx, fy;
        ComputeZoomRect(CRectV(0, 0, kW, kH), point, 2.0, fx, fy);
        const int32_t left = point.x - point.x / 2, top = point.y - point.y / 2;
        const Picture ref = FfmpegFilter(in, "format=gbrap,crop=32:24:" + std::to_string(left) + ":" +
                                                 std::to_string(top) + ",scale=64:48:flags=bilinear,format=bgra");
        ASSERT_EQ(ref.w, kW);
        EXPECT_EQ(CoverageMismatch(ours, ref), 0) << cx;
        // ffmpeg samples only inside its crop: the outermost pixels differ.
        const Difference d = Compare(ours, ref, [](int32_t x, int32_t y) {
            return x > 0 && y > 0 && x < kW - 1 && y < kH - 1;
        });
        EXPECT_LE(d.most, 1) << cx;
    }
}

TEST(GeometricFx, ZoomOfFactorOneKeepsThePictureAndFactorZeroShowsNothing)
{
    const Picture in = Blocks(kW, kH);
    for (float level : {0.0f, 37.0f, 100.0f})
        EXPECT_EQ(Draw<CVFXZoom>(u"Zoom", VFXZoomParams{0, 100, 100, 0.3f, 0.8f}, in, level), in) << level;
    int result = 0;
    const Picture none = Draw<CVFXZoom>(u"Zoom", VFXZoomParams{0, 0, 200, 0.5f, 0.5f}, in, 0, kPixelRgb32, true, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(none, BlankPicture(kW, kH));
}

TEST(GeometricFx, WarpMatchesFfmpegPerspectiveInsideTheQuadrilateral)
{
    const Picture in = Gradient(kW, kH);
    const float level = 50;
    const int32_t e = CVFXWarp::Inset(kW, level);
    ASSERT_EQ(e, 16);
    for (const int32_t top : {1, 0}) {
        double q[4][2];
        CVFXWarp::Quad(kW, kH, e, top != 0, q);
        // ffmpeg maps pixel indices with the picture's corners at (0, 0) and (W, H); the
        // effect maps the picture's area, pixel centres at half steps. The same mapping
        // in ffmpeg's terms sends its corners where the area mapping sends the centres
        // half a pixel on, less half a pixel. Its corners run top-left, top-right,
        // bottom-left, bottom-right.
        double h[3][3];
        ASSERT_EQ(Qirn_GetPerspectiveTransform(QirnRect{0, 0, kW, kH}, q, h), kQirnOk);
        std::string points;
        const double corners[4][2] = {{0, 0}, {kW, 0}, {0, kH}, {kW, kH}};
        for (int i = 0; i < 4; ++i) {
            const double x = corners[i][0] + 0.5, y = corners[i][1] + 0.5;
            const double w = h[2][0] * x + h[2][1] * y + h[2][2];
            points += "x" + std::to_string(i) + "=" + Num((h[0][0] * x + h[0][1] * y + h[0][2]) / w - 0.5) + ":y" +
                      std::to_string(i) + "=" + Num((h[1][0] * x + h[1][1] * y + h[1][2]) / w - 0.5) + ":";
        }
        // Drawn into the quadrilateral: compared inside it, a pixel in from its edges.
        {
            const Picture ours = Draw<CVFXWarp>(u"Warp", VFXWarpParams{0, 0, top}, in, level);
            const Picture ref = FfmpegFilter(in, "format=gbrap,perspective=" + points +
                                                     "sense=destination:interpolation=linear,format=bgra");
            ASSERT_EQ(ref.w, kW);
            auto inside = [&](int32_t x, int32_t y) {
                for (int i = 0; i < 4; ++i) {
                    const double* a = q[i];
                    const double* b = q[(i + 1) % 4];
                    const double ex = b[0] - a[0], ey = b[1] - a[1];
                    // Clockwise corners in rows-down order: inside is to the right.
                    const double dist = (ex * (y + 0.5 - a[1]) - ey * (x + 0.5 - a[0])) / std::hypot(ex, ey);
                    if (dist < 1.0) return false;
                }
                return true;
            };
            const Difference d = Compare(ours, ref, inside);
            EXPECT_GT(d.pixels, kW * kH / 2) << top;
            EXPECT_LE(d.most, 1) << top;
            // Outside it nothing: transparent black.
            EXPECT_EQ(ours.At(1, top ? 1 : kH - 2)[3], 0) << top;
        }
        // Into: the quadrilateral's part of the picture over the whole frame.
        {
            const Picture ours = Draw<CVFXWarp>(u"Warp", VFXWarpParams{0, 1, top}, in, level);
            const Picture ref =
                FfmpegFilter(in, "format=gbrap,perspective=" + points + "sense=source:interpolation=linear,format=bgra");
            ASSERT_EQ(ref.w, kW);
            const Difference d = Compare(ours, ref, [&](int32_t x, int32_t y) {
                return x > 0 && y > 0 && x < kW - 1 && y < kH - 1 && Opaque(ours, x, y);
            });
            EXPECT_GT(d.pixels, kW * kH * 9 / 10) << top;
            EXPECT_LE(d.most, 1) << top;

        }
    }
    // At level 100 the pinched edge is a pixel or two.
    const Picture pinched = Draw<CVFXWarp>(u"Warp", VFXWarpParams{0, 0, 1}, in, 100);
    int32_t shown = 0;
    for (int32_t x = 0; x < kW; ++x) shown += pinched.At(x, 0)[3] >= 128;
    EXPECT_GE(shown, 1);
    EXPECT_LE(shown, 2);
    // Level 0 keeps the picture.
    EXPECT_EQ(Draw<CVFXWarp>(u"Warp", VFXWarpParams{0, 0, 1}, in, 0), in);
    EXPECT_EQ(Draw<CVFXWarp>(u"Warp", VFXWarpParams{0, 1, 0}, in, 0), in);
}

namespace {

// The swirl in double precision as a geq expression for one plane: exp, sin and cos
// computed exactly, bilinear between the four pixels about the point, transparent
// outside the picture.
std::string SwirlExpression(const VFXSwirlParams& p, float level, int32_t w, int32_t h)
{
    const double m = double(level) * level * 0.000005;
    const double a = 2 * M_PI * m * p.depth * (p.clockwise ? 1 : -1);
    const double c = CVFXSwirl::kSizeFactors[std::min(std::max(101 - p.size, 0), 99)];
    double tx = c, ty = c;
    if (p.skew > 50) tx = std::exp((p.skew - 50) * 0.1) * c;
    else ty = std::exp((50 - p.skew) * 0.1) * c;
    const double hw = w / 2, hh = h / 2;
    const double px = std::floor(p.centreX * w + 0.5), py = std::floor(p.centreY * h + 0.5);
    const std::string W = Num(w - 1), H = Num(h - 1);
    auto pixel = [&](const std::string& x, const std::string& y) {
        return "p(clip(" + x + ",0," + W + "),clip(" + y + ",0," + H + "))";
    };
    return "st(0,(" + Num(px) + "-X)/" + Num(hw) + ");st(1,(" + Num(py) + "-Y)/" + Num(hh) + ");" +
           "st(2,exp(-(ld(0)*ld(0)*" + Num(tx) + "+ld(1)*ld(1)*" + Num(ty) + "))*" + Num(a) + ");" +
           "st(3," + Num(px) + "-(ld(1)*sin(ld(2))+ld(0)*cos(ld(2)))*" + Num(hw) + ");" +
           "st(4," + Num(py) + "-" + Num(hh) + "*(ld(1)*cos(ld(2))-ld(0)*sin(ld(2))));" +
           "st(5,floor(ld(3)));st(6,floor(ld(4)));st(7,ld(3)-ld(5));st(8,ld(4)-ld(6));" +
           "if(gte(ld(3),-0.5)*lte(ld(3)," + Num(w - 0.5) + ")*gte(ld(4),-0.5)*lte(ld(4)," + Num(h - 0.5) + ")," +
           "0.5+(1-ld(8))*((1-ld(7))*" + pixel("ld(5)", "ld(6)") + "+ld(7)*" + pixel("ld(5)+1", "ld(6)") + ")" +
           "+ld(8)*((1-ld(7))*" + pixel("ld(5)", "ld(6)+1") + "+ld(7)*" + pixel("ld(5)+1", "ld(6)+1") + "),0)";
}

}  // namespace

TEST(GeometricFx, SwirlFollowsItsFormulaWithinTheTablesPrecision)
{
    const Picture in = Gradient(kW, kH);
    const VFXSwirlParams defaults{};
    const struct {
        VFXSwirlParams params;
        float level;
    } cases[] = {
        {defaults, 100},
        {defaults, 60},
        {{0, 0.5f, 0.5f, 0, 25, 50, 50}, 100},    // the other way round
        {{0, 0.5f, 0.5f, 1, 25, 50, 100}, 100},   // narrowed horizontally
        {{0, 0.3f, 0.7f, 1, 60, 80, 20}, 90},
    };
    Picture turned[2];
    for (const auto& c : cases) {
        const Picture ours = Draw<CVFXSwirl>(u"Swirl", c.params, in, c.level);
        const std::string e = SwirlExpression(c.params, c.level, kW, kH);
        const Picture ref =
            FfmpegFilter(in, "format=gbrap,geq=i=n:r='" + e + "':g='" + e + "':b='" + e + "':a='" + e + "',format=bgra");
        ASSERT_EQ(ref.w, kW);
        // The tables hold exp in steps of 0.0008 and the angles in steps of 0.02 degree:
        // a few hundredths of a pixel on this gradient of at most 4 levels a pixel.
        const Difference d = Compare(ours, ref, InsideBoth(ours, ref));
        EXPECT_GT(d.pixels, kW * kH / 2) << c.level;
        EXPECT_LE(d.most, 2) << c.level;
        EXPECT_LE(CoverageMismatch(ours, ref), (kW + kH) / 4) << c.level;
        if (c.level == 100 && c.params.skew == 50) turned[c.params.clockwise] = ours;
    }
    // The two senses differ.
    EXPECT_GT(Compare(turned[0], turned[1], kEverywhere).most, 40);
    // Level 0 is the identity, bit for bit.
    const Picture blocks = Blocks(kW, kH);
    EXPECT_EQ(Draw<CVFXSwirl>(u"Swirl", defaults, blocks, 0), blocks);
}

TEST(GeometricFx, RowOrderAndDepthGiveTheSamePicture)
{
    const Picture in = Blocks(kW, kH);
    // Each draws once top-down in 32 bits, bottom-up in 32 bits and top-down in 24 bits.
    const struct {
        const char* what;
        std::function<Picture(int32_t, bool)> draw;
    } cases[] = {
        {"zoom out", [&](int32_t f, bool t) { return Draw<CVFXZoom>(u"Zoom", VFXZoomParams{}, in, 20, f, t); }},
        {"zoom in",
         [&](int32_t f, bool t) { return Draw<CVFXZoom>(u"Zoom", VFXZoomParams{0, 10, 200, 0.2f, 0.3f}, in, 90, f, t); }},
        {"rotate", [&](int32_t f, bool t) { return Draw<CVFXRotate>(u"Rotate", VFXRotateParams{0, 1}, in, 12.5f, f, t); }},
        {"mirror", [&](int32_t f, bool t) { return Draw<CVFXMirror>(u"Mirror", VFXMirrorParams{}, in, 80, f, t); }},
        {"mirror rows", [&](int32_t f, bool t) { return Draw<CVFXMirror>(u"Mirror", VFXMirrorParams{}, in, 30, f, t); }},
        {"warp", [&](int32_t f, bool t) { return Draw<CVFXWarp>(u"Warp", VFXWarpParams{0, 0, 1}, in, 70, f, t); }},
        {"warp into", [&](int32_t f, bool t) { return Draw<CVFXWarp>(u"Warp", VFXWarpParams{0, 1, 0}, in, 70, f, t); }},
        {"swirl", [&](int32_t f, bool t) { return Draw<CVFXSwirl>(u"Swirl", VFXSwirlParams{}, in, 100, f, t); }},
    };
    for (const auto& c : cases) {
        const Picture topDown = c.draw(kPixelRgb32, true);
        EXPECT_NE(topDown, in) << c.what;
        EXPECT_EQ(c.draw(kPixelRgb32, false), topDown) << c.what;
        if (std::string(c.what) == "swirl") continue;
        // The colours of the 32-bit picture, which stands on transparent black.
        const Picture deep = c.draw(kPixelRgb24, true);
        EXPECT_EQ(Compare(deep, topDown, kEverywhere, 3).most, 0) << c.what;
        EXPECT_EQ(c.draw(kPixelRgb24, false), deep) << c.what;
    }
}

TEST(GeometricFx, FramesTheyCannotDrawAreLeftAsTheyAre)
{
    // Swirl has no 24-bit form; a swirl needs two pixels each way; no family handles
    // YUV frames.
    const Picture in = Blocks(kW, kH);
    int result = -1;
    EXPECT_EQ(Draw<CVFXSwirl>(u"Swirl", VFXSwirlParams{}, in, 100, kPixelRgb24, true, &result), in);
    EXPECT_EQ(result, 0);
    const Picture thin = Blocks(1, 9);
    EXPECT_EQ(Draw<CVFXSwirl>(u"Swirl", VFXSwirlParams{}, thin, 100), thin);

    const char16_t* names[] = {u"Zoom", u"Warp", u"Rotate", u"Mirror", u"Swirl"};
    for (const char16_t* name : names) {
        const Guid id = VideoFX_FindByName(name)->clsid;
        std::unique_ptr<CVFXBase> fx(VideoFX_Create(id));
        CVideoBuffer* yuv = MemMgr_GetVideoBuffer(CPointV(16, 16), kPixelYuv420);
        yuv->ResetForReuse();
        std::fill_n(yuv->GetPlane(0), yuv->GetPlaneSize(0), uint8_t(77));
        EXPECT_EQ(fx->Transform(yuv, 90, 0.0), 0);
        EXPECT_EQ(yuv->GetPlane(0)[5], 77);
        yuv->Release();
        EXPECT_EQ(fx->Transform(nullptr, 90, 0.0), 0);
    }
}
