/*
 * Checks transforms that blend, move, resample or combine pixels, so whole colours are compared
 * instead of the source of each pixel. Expected pictures come from ffmpeg: xfade expressions for
 * gradient wipe, slide and compositor, its pixelize filter for pixelate, and scale with overlay or
 * pad for stretch. RunExprCases sends a batch of expressions through one run, draws the same
 * progress steps with our transforms and lets Compare count the mismatches. A few checks compare
 * our own pictures with each other, for odd parameters and for levels that must only rise.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FrameHelpers.h"
#include "ToolRun.h"
#include "XfadeTools.h"
#include "effects/DXTCompositor.h"
#include "effects/DXTGradientWipe.h"
#include "effects/DXTPixelate.h"
#include "effects/DXTSlide.h"
#include "effects/DXTStretch.h"
#include "effects/PropBag.h"

using namespace velmor;

namespace {

using Props = std::vector<std::pair<std::u16string, std::u16string>>;
using Maker = std::function<std::unique_ptr<CDXTransform>()>;

// Yields a recipe, so a table row can be loaded repeatedly with a new transform each time.
template <class T>
Maker MakerOf()
{
    return [] { return std::make_unique<T>(); };
}

constexpr int32_t kW = 96, kH = 64;

// Opaque pictures that differ per pixel; A's red is at least 128 and B's below.
const Argb& PictureA()
{
    static const Argb pic = MakeArgb(kW, kH, [](int32_t x, int32_t y) {
        return 0xFF000000u | uint32_t(128 | ((x + 2 * y) & 127)) << 16 | uint32_t((x * 5 + y * 3) & 255) << 8 | uint32_t((x * y) & 255);
    });
    return pic;
}
const Argb& PictureB()
{
    static const Argb pic = MakeArgb(kW, kH, [](int32_t x, int32_t y) {
        return 0xFF000000u | uint32_t((x * 3 + y) & 127) << 16 | uint32_t((x ^ y) & 255) << 8 | uint32_t((x + 7 * y) & 255);
    });
    return pic;
}

// Here Props owns its strings, so cases can be assembled from temporary text and kept in a vector
// until they run.
std::unique_ptr<CDXTransform> Loaded(const Maker& make, const Props& props)
{
    std::unique_ptr<CDXTransform> t = make();
    CPropBag bag;
    for (const auto& [name, value] : props) bag.SetValue(name.c_str(), value.c_str());
    EXPECT_EQ(t->Load(bag), kHrOk);
    return t;
}

// Our picture of frame B (input 0) and frame A (input 1) at progress p.
Argb Draw(CDXTransform& t, const Argb& b, const Argb& a, float p)
{
    FrameRef in0(FrameOf(b)), in1(FrameOf(a)), out(NewFrame(b.w, b.h));
    EXPECT_EQ(t.Execute(*in0, *in1, *out, p, 1.0f), kHrOk);
    return ArgbOf(*out);
}

// Returns the largest difference of a single channel, not the sum, so a tolerance of 1 lets all
// four channels be off by one level at once. Alpha is the fourth, highest byte and can be left
// out.
int ChannelDiff(uint32_t x, uint32_t y, bool alpha = true)
{
    int most = 0;
    for (int c = 0; c < (alpha ? 4 : 3); ++c) most = std::max(most, std::abs(int((x >> (8 * c)) & 255) - int((y >> (8 * c)) & 255)));
    return most;
}

struct Differences {
    int off = 0;       // pixels beyond the tolerance away from any edge
    int boundary = 0;  // pixels beyond it that match a neighbour of the reference: an edge moved by one
};

// Every pixel within tol of the reference in each channel, or, where edges may move
// (boundary), within tol of one of the reference's four neighbours.
Differences Compare(const Argb& ours, const Argb& ref, int tol, bool boundary, bool alpha = true)
{
    Differences d;
    for (int32_t y = 0; y < ref.h; ++y)
        for (int32_t x = 0; x < ref.w; ++x) {
            const uint32_t v = ours.At(x, y);
            if (ChannelDiff(v, ref.At(x, y), alpha) <= tol) continue;
            bool near = false;
            // Diagonal neighbours are not tried, so an edge may move by one pixel across or down.
            // Without boundary a near match still counts as off, which keeps blended pictures
            // strict.
            for (const auto& [dx, dy] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
                const int32_t nx = x + dx, ny = y + dy;
                if (nx >= 0 && ny >= 0 && nx < ref.w && ny < ref.h && ChannelDiff(v, ref.At(nx, ny), alpha) <= tol) near = true;
            }
            if (boundary && near) ++d.boundary;
            else ++d.off;
        }
    return d;
}

// Rows are filled by position, so the order of the fields matters. The defaults suit blended
// pictures: one level of rounding and no moved edges.
struct ExprCase {
    std::string name;
    Maker make;
    Props props;
    std::string expr;  // xfade's: A its first input (our frame B), B its second (our A), P = 1 - p
    int tol = 1;
    bool boundary = false;
};

// ffmpeg rounds by truncating what the expression gives: half a level is added, within 0..255.
std::string Level(const std::string& value) { return "clip(floor(" + value + "+0.5),0,255)"; }

const std::string U = "((X+0.5)/W)", V = "((Y+0.5)/H)", p = "(1-P)";

// The plane's sample of the first (a) or second (b) input at column x of the same row.
std::string Sample(char input, const std::string& x)
{
    std::string s;
    for (int plane = 0; plane < 3; ++plane)
        s += "if(eq(PLANE," + std::to_string(plane) + ")," + input + std::to_string(plane) + "(" + x + ",Y),";
    s += std::string(1, input) + "3(" + x + ",Y)";
    return s + ")))";
}

// The weight of our A is a ramp of width g that travels across the picture. Stretching progress by
// 1 + g makes it start wholly outside and end wholly past: at p = 0 the weight is 0, at p = 1 it
// is 1. With g = 0.25, the middle at p = 0.5 gives (0.625 - 0.5) / 0.25 = 0.5. A width of 0 would
// divide by zero, so that case is a hard edge.
std::string GradientExpr(int style, bool reverse, const std::string& g)
{
    std::string along = style ? V : U;
    if (reverse) along = "(1-" + along + ")";
    const std::string m = g == "0" ? "lt(" + along + "," + p + ")" : "clip((" + p + "*(1+" + g + ")-" + along + ")/" + g + ",0,1)";
    return "st(0," + m + ");" + Level("B*ld(0)+A*(1-ld(0))");
}

std::string SlideExpr(int style, int bands)
{
    // ld(1) = e, ld(3) = the column of our B, ld(4) = the column of our A.
    const std::string inB = "gte(ld(3),0)*lt(ld(3),W)", inA = "gte(ld(4),0)*lt(ld(4),W)";
    // Bands alternate in direction: even ones get -1 and move left, odd ones get 1 and move right.
    std::string s = "st(0,floor(" + V + "*" + std::to_string(bands) + "));st(1,if(mod(ld(0),2),1,-1));";
    if (style == 2) {
        // In style 2 both pictures move apart by up to half the width and return, following a
        // sine. Our B lies on top in the first half and our A afterwards. As the shift is at most
        // W/2, the two together still cover the row.
        s += "st(2,floor(sin(PI*" + p + ")*W/2+0.5));st(3,X-ld(1)*ld(2));st(4,X+ld(1)*ld(2));";
        const std::string b = Sample('a', "ld(3)"), a = Sample('b', "ld(4)");
        return s + "if(lt(" + p + ",0.5),if(" + inB + "," + b + ",if(" + inA + "," + a + ",0)),if(" + inA + "," + a +
               ",if(" + inB + "," + b + ",0)))";
    }
    // Our A follows exactly one width behind our B. At p = 0.3 the shift is 29, so in an even band
    // column 80 would need B's column 109, which is outside, and takes A's column 80 + 29 - 96 =
    // 13. Style 0 leaves A in place and only uncovers it.
    s += "st(2,floor(" + p + "*W+0.5));st(3,X-ld(1)*ld(2));st(4,X-ld(1)*(ld(2)-W));";
    return s + "if(" + inB + "," + Sample('a', "ld(3)") + "," + (style == 0 ? std::string("B") : Sample('b', "ld(4)")) + ")";
}

void RunExprCases(const std::vector<ExprCase>& cases, const Argb& b, const Argb& a, int frames)
{
    std::vector<std::string> exprs;
    for (const ExprCase& c : cases) exprs.push_back(c.expr);
    const std::vector<std::vector<uint8_t>> out = XfadeFrames(b, a, exprs, frames);
    for (size_t i = 0; i < cases.size(); ++i) {
        const ExprCase& c = cases[i];
        ASSERT_EQ(out[i].size(), size_t(kW) * kH * 4 * size_t(frames)) << c.name;
        std::unique_ptr<CDXTransform> t = Loaded(c.make, c.props);
        for (int32_t k = 0; k < frames; ++k) {
            const Differences d = Compare(Draw(*t, b, a, float(k / 10.0)), ArgbOfGbrap(out[i], kW, kH, k), c.tol, c.boundary);
            EXPECT_EQ(d.off, 0) << c.name << " p=" << k / 10.0;
            // Moved edges may cost at most 192 pixels, two lines along the longer side. A larger
            // number would mean that more than a rounding tie went wrong.
            EXPECT_LE(d.boundary, c.boundary ? 2 * std::max(kW, kH) : 0) << c.name << " p=" << k / 10.0;
        }
    }
}

}  // namespace

TEST(PictureTransforms, GradientWipeAndSlideMatchXfadeExpressions)
{
    std::vector<ExprCase> cases;
    for (int style : {0, 1})
        for (bool reverse : {false, true})
            for (const std::string g : {"0", "0.25", "1"}) {
                Props props = {{u"WipeStyle", style ? u"1" : u"0"}, {u"Motion", reverse ? u"reverse" : u"forward"},
                               {u"GradientSize", std::u16string(g.begin(), g.end())}};
                // Only a gradient of size 0 has a hard edge, so only there may pixels match a
                // neighbour instead.
                cases.push_back({"gradient " + std::to_string(style) + (reverse ? " reverse " : " forward ") + g,
                                 MakerOf<CDXTGradientWipe>(), props, GradientExpr(style, reverse, g), 1, g == "0"});
            }
    const char16_t* const styles[] = {u"HIDE", u"PUSH", u"SWAP"};
    // The index is both the position in styles and the number SlideExpr expects, so the two orders
    // must agree. With 64 bands each row is its own band. The tolerance is 0 because a slide
    // copies pixels without blending.
    for (int style = 0; style < 3; ++style)
        for (int bands : {5, 1, 64}) {
            const std::string count = std::to_string(bands);
            cases.push_back({"slide " + std::to_string(style) + " bands " + count, MakerOf<CDXTSlide>(),
                             {{u"SlideStyle", styles[style]}, {u"bands", std::u16string(count.begin(), count.end())}},
                             SlideExpr(style, bands), 0, true});
        }
    RunExprCases(cases, PictureB(), PictureA(), 11);
}

TEST(PictureTransforms, CompositorOperationsMatchXfadeExpressions)
{
    // Varied alpha, not premultiplied, so sums and differences leave 0..255 unless kept in.
    const Argb first = MakeArgb(kW, kH, [](int32_t x, int32_t y) {
        return uint32_t((x * 9 + y * 5) & 255) << 24 | uint32_t((x * 3 + y) & 255) << 16 | uint32_t((x ^ y) * 5 & 255) << 8 |
               uint32_t((x + 7 * y) & 255);
    });
    const Argb second = MakeArgb(kW, kH, [](int32_t x, int32_t y) {
        return uint32_t((x * 2 + y * 11 + 60) & 255) << 24 | uint32_t((x * y) & 255) << 16 | uint32_t((x * 5 + y * 3) & 255) << 8 |
               uint32_t((200 - x - y) & 255);
    });
    // The operations on x and y with alphas ax and ay, in the order of the codes 0..10.
    const auto ops = [](const std::string& x, const std::string& y, const std::string& ax, const std::string& ay) {
        return std::vector<std::string>{
            "0", "min(" + x + "," + y + ")", "max(" + x + "," + y + ")", x, x + "+" + y + "*(1-" + ax + ")", x + "*" + ay,
            x + "*(1-" + ay + ")", x + "*" + ay + "+" + y + "*(1-" + ax + ")", "max(" + x + "-" + y + ",0)",
            "min(" + x + "+" + y + ",255)", x + "*(1-" + ay + ")+" + y + "*(1-" + ax + ")"};
    };
    const std::string alphaA = "(a3(X,Y)/255)", alphaB = "(b3(X,Y)/255)";
    const std::vector<std::string> direct = ops("A", "B", alphaA, alphaB), exchanged = ops("B", "A", alphaB, alphaA);
    std::vector<ExprCase> cases;
    for (int32_t code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 19, 20, 21, 22, 23, 24, 25}) {
        const std::string text = std::to_string(code);
        // Codes 19 to 25 repeat operations 3 to 9 with the inputs exchanged, so 19 maps to index 3
        // and 25 to index 9. Clear, min, max and the last operation give the same result either
        // way round and have no such twin.
        const std::string expr = code < 19 ? direct[size_t(code)] : exchanged[size_t(code - 19 + 3)];
        cases.push_back({"compositor " + text, MakerOf<CDXTCompositor>(), {{u"Function", std::u16string(text.begin(), text.end())}}, Level(expr)});
    }
    // Two frames mean p = 0 and p = 0.1. The expressions don't contain P, so this also checks that
    // progress has no influence on the result.
    RunExprCases(cases, first, second, 2);

    // Unknown codes keep B + A.
    for (const char16_t* code : {u"11", u"18", u"26", u"-1", u"2147483648"}) {
        std::unique_ptr<CDXTransform> t = Loaded(MakerOf<CDXTCompositor>(), {{u"Function", code}});
        // The cast is valid because the maker one line up creates exactly this type.
        EXPECT_EQ(static_cast<CDXTCompositor&>(*t).GetFunction(), 25);
    }
}

TEST(PictureTransforms, PixelateMatchesFfmpegPixelize)
{
    EXPECT_EQ(DXTPixelate_Square(20, 0.5), 20);
    EXPECT_EQ(DXTPixelate_Square(20, 0.0), 1);
    EXPECT_EQ(DXTPixelate_Square(20, 1.0), 1);
    const struct { Props props; float p; int32_t square; bool fromA; } cases[] = {
        {{}, 0.5f, 20, true},
        {{}, 0.3f, 12, false},  // 1 + round(19 x 0.6)
        {{{u"MaxSquare", u"7"}}, 0.8f, 3, true},  // 1 + round(6 x 0.4)
        {{{u"MaxSquare", u"60"}}, 0.5f, 60, true},
    };
    for (const auto& c : cases) {
        // Halfway through, the source has already changed to A, as the rows with p = 0.5 show;
        // only the row at 0.3 reads B.
        const Argb& source = c.fromA ? PictureA() : PictureB();
        ToolDir dir;
        WriteBytes(dir / "in.raw", GbrapOf(source));
        const std::string s = std::to_string(c.square);
        ASSERT_TRUE(Ffmpeg("-f rawvideo -pix_fmt gbrap -s 96x64 -i " + dir.Quoted("in.raw") + " -vf pixelize=w=" + s +
                           ":h=" + s + ":m=avg -f rawvideo -pix_fmt gbrap " + dir.Quoted("out.raw")));
        const std::vector<uint8_t> out = ReadBytes(dir / "out.raw");
        ASSERT_EQ(out.size(), size_t(kW) * kH * 4);
        std::unique_ptr<CDXTransform> t = Loaded(MakerOf<CDXTPixelate>(), c.props);
        const Differences d = Compare(Draw(*t, PictureB(), PictureA(), c.p), ArgbOfGbrap(out, kW, kH, 0), 1, false);
        EXPECT_EQ(d.off, 0) << s;
    }
    // A square of one pixel at both ends: the pictures themselves.
    std::unique_ptr<CDXTransform> t = Loaded(MakerOf<CDXTPixelate>(), {});
    // At p = 0.01 the side is 1 + round(19 x 0.02) = 1, so averaging over it leaves the picture
    // untouched, and equality can be exact.
    EXPECT_EQ(Draw(*t, PictureB(), PictureA(), 0.01f).px, PictureB().px);
    EXPECT_EQ(Draw(*t, PictureB(), PictureA(), 0.99f).px, PictureA().px);
}

TEST(PictureTransforms, StretchMatchesFfmpegScaleAndOverlay)
{
    // Pictures linear across, so that both resamplers agree away from the edges of a
    // stretched picture: there a bilinear filter that widens when it shrinks reads
    // different neighbours. Tolerance: 2 levels, the outer columns of each stretched
    // picture excepted.
    const Argb a = MakeArgb(kW, kH, [](int32_t x, int32_t y) {
        return 0xFF000000u | uint32_t(40 + 2 * x) << 16 | uint32_t(3 * y) << 8 | uint32_t(220 - 2 * x);
    });
    const Argb b = MakeArgb(kW, kH, [](int32_t x, int32_t y) {
        return 0xFF000000u | uint32_t(200 - x) << 16 | uint32_t(10 + x + y) << 8 | uint32_t(2 * y);
    });
    // The edges are the first and last column of each stretched picture: 29 columns starting at 33
    // end at 61. Anyone changing p has to recompute the graph and the edges together.
    const struct { const char16_t* style; float p; std::string graph; std::vector<int32_t> edges; } cases[] = {
        // a = round(0.3 x 96) = 29, centred at 33.
        {u"HIDE", 0.3f, "[1]scale=29:64:flags=bilinear[s];[0][s]overlay=33:0:format=gbrp", {33, 61}},
        // A to 58 at the left, B to 38 at the right.
        {u"PUSH", 0.6f, "[1]scale=58:64:flags=bilinear[s];[0]scale=38:64:flags=bilinear,pad=96:64:58:0[t];[t][s]overlay=0:0:format=gbrp",
         {0, 57, 58, 95}},
        // B to round(0.4 x 96) = 38 at 29 over transparent black.
        {u"SPIN", 0.3f, "[0]scale=38:64:flags=bilinear,pad=96:64:29:0:color=black@0", {29, 66}},
        // A to round(0.5 x 96) = 48 at 24.
        {u"SPIN", 0.75f, "[1]scale=48:64:flags=bilinear,pad=96:64:24:0:color=black@0", {24, 71}},
    };
    for (const auto& c : cases) {
        ToolDir dir;
        WriteBytes(dir / "b.raw", GbrapOf(b));
        WriteBytes(dir / "a.raw", GbrapOf(a));
        const std::string raw = "-f rawvideo -pix_fmt gbrap -s 96x64 -i ";
        // B is the first input and A the second, which fixes [0] and [1] in the graphs. Converting
        // to gbrap at the end gives the overlay graphs, which work without alpha, an opaque alpha
        // plane to compare.
        ASSERT_TRUE(Ffmpeg(raw + dir.Quoted("b.raw") + " " + raw + dir.Quoted("a.raw") + " -filter_complex '" + c.graph +
                           ",format=gbrap' -f rawvideo -pix_fmt gbrap " + dir.Quoted("out.raw")));
        const std::vector<uint8_t> out = ReadBytes(dir / "out.raw");
        ASSERT_EQ(out.size(), size_t(kW) * kH * 4);
        const Argb theirs = ArgbOfGbrap(out, kW, kH, 0);
        std::unique_ptr<CDXTransform> t = Loaded(MakerOf<CDXTStretch>(), {{u"StretchStyle", c.style}});
        const Argb ours = Draw(*t, b, a, c.p);
        int off = 0;
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x)
                if (std::find(c.edges.begin(), c.edges.end(), x) == c.edges.end() && ChannelDiff(ours.At(x, y), theirs.At(x, y)) > 2) ++off;
        // Turning the style into a narrow string this way works because each style in the table
        // has exactly four letters.
        EXPECT_EQ(off, 0) << std::string(c.style, c.style + 4) << " p=" << c.p;
    }
    // HIDE at its end is A itself.
    std::unique_ptr<CDXTransform> hide = Loaded(MakerOf<CDXTStretch>(), {{u"StretchStyle", u"HIDE"}});
    EXPECT_EQ(Draw(*hide, b, a, 1.0f).px, a.px);
}

TEST(PictureTransforms, GradientSizeThatIsNoFiniteNumberKeepsTheDefaultAndTheWeightOnlyGrows)
{
    // With A white and B black the level of a pixel shows the weight of A directly, so a different
    // gradient size becomes visible as a different grey.
    const Argb white = MakeArgb(kW, kH, [](int32_t, int32_t) { return 0xFFFFFFFFu; });
    const Argb black = MakeArgb(kW, kH, [](int32_t, int32_t) { return 0xFF000000u; });
    std::unique_ptr<CDXTransform> plain = Loaded(MakerOf<CDXTGradientWipe>(), {});
    const Argb standard = Draw(*plain, black, white, 0.4f);
    // A number followed by other text is refused as a whole, and 1e999 is too large for a double.
    // Leading blanks are accepted, as the next group shows.
    for (const char16_t* size : {u"nan", u"inf", u"-inf", u"abc", u"", u"0.25x", u"1e999"}) {
        std::unique_ptr<CDXTransform> t = Loaded(MakerOf<CDXTGradientWipe>(), {{u"GradientSize", size}});
        EXPECT_EQ(Draw(*t, black, white, 0.4f).px, standard.px) << std::string(size, size + std::char_traits<char16_t>::length(size));
    }
    // Sizes beyond 0..1 are taken as its ends.
    for (const auto& [size, same] : {std::pair{u"-2", u"0"}, std::pair{u"7.5", u"1"}, std::pair{u" 0.25", u"0.25"}}) {
        std::unique_ptr<CDXTransform> odd = Loaded(MakerOf<CDXTGradientWipe>(), {{u"GradientSize", size}});
        std::unique_ptr<CDXTransform> t = Loaded(MakerOf<CDXTGradientWipe>(), {{u"GradientSize", same}});
        EXPECT_EQ(Draw(*odd, black, white, 0.4f).px, Draw(*t, black, white, 0.4f).px);
    }
    // A over white, B black: every pixel's level only rises as p grows.
    for (const char16_t* style : {u"0", u"1"}) {
        std::unique_ptr<CDXTransform> t = Loaded(MakerOf<CDXTGradientWipe>(), {{u"WipeStyle", style}, {u"Motion", u"reverse"}});
        std::vector<uint32_t> before(size_t(kW) * kH, 0);
        for (int k = 0; k <= 50; ++k) {
            const Argb now = Draw(*t, black, white, float(k / 50.0));
            // The pictures are grey, so the lowest byte alone tells the level. It is compared with
            // the previous step of the same transform, starting from 0.
            for (size_t i = 0; i < before.size(); ++i) ASSERT_GE(now.px[i] & 255, before[i] & 255) << i << " k=" << k;
            before = now.px;
        }
    }
}
