/*
 * Checks transforms whose output pixels come from one of two input frames by reducing each drawn
 * picture to a per-pixel choice of source. The frames are coloured so that a pixel's value at its
 * position gives away its frame, which Draw turns into a Choice right after running the transform.
 * One group of tests renders each wipe rule as an ffmpeg xfade expression and compares the
 * choices, forgiving differences along edges. The others need no outside tool: they check the ends
 * of the progress range, covered area, odd parameters, and that pixels once switched to A stay
 * there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FrameHelpers.h"
#include "ToolRun.h"
#include "XfadeTools.h"
#include "effects/DXTBarnDoors.h"
#include "effects/DXTBlinds.h"
#include "effects/DXTCheckerBoard.h"
#include "effects/DXTInset.h"
#include "effects/DXTIris.h"
#include "effects/DXTRadialWipe.h"
#include "effects/DXTRandomBars.h"
#include "effects/DXTRandomDissolve.h"
#include "effects/DXTCompositor.h"
#include "effects/DXTGradientWipe.h"
#include "effects/DXTPixelate.h"
#include "effects/DXTSlide.h"
#include "effects/DXTSpiral.h"
#include "effects/DXTStretch.h"
#include "effects/DXTStrips.h"
#include "effects/DXTWheel.h"
#include "effects/DXTZigZag.h"
#include "effects/PropBag.h"

using namespace velmor;

namespace {

using Props = std::vector<std::pair<const char16_t*, const char16_t*>>;
using Maker = std::function<std::unique_ptr<CDXTransform>()>;
// Which input every pixel took, row by row: 1 frame A, 0 frame B, -1 neither.
using Choice = std::vector<int8_t>;

// Tables keep a maker instead of an instance, so one row can be turned into several independent
// transforms, such as the odd and the plain one that a test draws side by side.
template <class T>
Maker MakerOf()
{
    return [] { return std::make_unique<T>(); };
}

// Frame A's red is at least 128 and frame B's below, so every pixel tells its source.
uint32_t PixelA(int32_t x, int32_t y) { return uint32_t(128 | ((x + 2 * y) & 127)) << 16 | uint32_t((x * 5 + y * 3) & 255) << 8 | uint32_t((x * y) & 255); }
// Red stays at 127 or less because of the mask, so it can't equal PixelA at the same position,
// whatever the other two channels are. Neither function sets the top byte, so values are compared
// as plain RGB; where ffmpeg needs alpha, Xfade adds it.
uint32_t PixelB(int32_t x, int32_t y) { return uint32_t((x * 3 + y) & 127) << 16 | uint32_t((x ^ y) & 255) << 8 | uint32_t((x + 7 * y) & 255); }

// Hands back the bare pointer from NewFrame; Pictures puts it straight into a FrameRef. The colour
// depends on x and y alone, which lets Classify recompute what each frame held without reading the
// inputs again.
CVideoBuffer* Picture(int32_t w, int32_t h, uint32_t (*pixel)(int32_t, int32_t))
{
    CVideoBuffer* f = NewFrame(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) SetPixel(*f, x, y, pixel(x, y));
    return f;
}

// The two inputs and one output that is drawn over by each Draw. Whatever a test wants to keep
// from a drawing has to be copied out before the next one; a Choice is such a copy.
struct Pictures {
    // These must stay declared before the frames: members are initialised in declaration order,
    // and the frames are built from w and h.
    int32_t w, h;
    FrameRef a, b, out;
    Pictures(int32_t width, int32_t height)
        : w(width), h(height), a(Picture(w, h, PixelA)), b(Picture(w, h, PixelB)), out(NewFrame(w, h))
    {
    }
    // Compares the output with both sources at the same position, so a pixel copied from another
    // place normally counts as -1 just like a blended one. That suits wipes, which leave pixels
    // where they are, but not transforms that move or average the picture.
    Choice Classify() const
    {
        Choice choice(size_t(w) * size_t(h));
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t got = PixelAt(*out, x, y);
                choice[size_t(y) * size_t(w) + size_t(x)] = got == PixelA(x, y) ? 1 : got == PixelB(x, y) ? 0 : -1;
            }
        return choice;
    }
};

// Builds a transform and gives it its parameters in one step. A name left out of props is absent
// from the bag, which is how the tables exercise defaults. The bag is gone when this returns,
// while the transform lives on.
std::unique_ptr<CDXTransform> Loaded(const Maker& make, const Props& props)
{
    std::unique_ptr<CDXTransform> t = make();
    CPropBag bag;
    for (const auto& [name, value] : props) bag.SetValue(name, value);
    EXPECT_EQ(t->Load(bag), kHrOk);
    return t;
}

// The transform's picture at progress p over the two pictures.
Choice Draw(CDXTransform& t, Pictures& pics, float p)
{
    // Frame B goes in first and frame A second, so progress 0 shows B and progress 1 shows A.
    // Swapping the two would invert each Choice, and with it the meaning of coverage.
    EXPECT_EQ(t.Execute(*pics.b, *pics.a, *pics.out, p, 1.0f), kHrOk);
    return pics.Classify();
}

// The share of pixels taken from A. Pixels that match neither frame still count in the divisor, so
// they lower the result. The choice must not be empty, or this divides zero by zero.
double Coverage(const Choice& choice)
{
    return double(std::count(choice.begin(), choice.end(), 1)) / double(choice.size());
}

// Pixels where the two pictures differ away from the edges between A and B of the
// reference: a differing pixel is allowed only where one of its eight neighbours in the
// reference took the other input.
int OffBoundary(const Choice& ours, const Choice& reference, int32_t w, int32_t h, int& differing)
{
    int off = 0;
    differing = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            // Agreement counts only when both took a real input. Two pixels that are both -1 fall
            // through and are counted as differing, and further down as off, so a shared garbage
            // value can't pass as a match.
            if (ours[i] == reference[i] && ours[i] >= 0) continue;
            ++differing;
            bool edge = false;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    // Neighbours outside the picture are skipped, so the frame's border is not an
                    // edge in itself. The pass with dx and dy both 0 compares the pixel with
                    // itself and changes nothing.
                    const int32_t nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < w && ny < h && reference[size_t(ny) * size_t(w) + size_t(nx)] != reference[i])
                        edge = true;
                }
            if (!edge || ours[i] < 0 || reference[i] < 0) ++off;
        }
    return off;
}

// One row of the comparison table: how to build and load the transform, and the same rule in
// ffmpeg's language. The name labels failures and also becomes part of a PNG file name, so it
// should be unique and fit for one.
struct ExprCase {
    const char* name;
    Maker make;
    Props props;
    // ffmpeg's xfade expression of the rule: A there is its first input (our frame B), B its
    // second (our frame A), P = 1 - p.
    std::string expr;
};

constexpr int32_t kXfadeW = 96, kXfadeH = 64, kSteps = 11;

// ffmpeg's custom xfade of every expression over the same two frames at p = 0, 0.1 ... 1,
// in one run: the gbrap frames of each, or nothing when ffmpeg failed.
std::vector<std::vector<uint8_t>> Xfade(const std::vector<std::string>& exprs)
{
    const auto opaque = [](uint32_t (*pixel)(int32_t, int32_t)) {
        // The alpha byte is set here because the shared pixel functions leave it at zero.
        // CompareWithXfade later rebuilds its values without alpha, so they still equal PixelA and
        // PixelB.
        return MakeArgb(kXfadeW, kXfadeH, [pixel](int32_t x, int32_t y) { return pixel(x, y) | 0xFF000000u; });
    };
    return XfadeFrames(opaque(PixelB), opaque(PixelA), exprs);
}

// Our pictures at p = 0, 0.1 ... 1 beside ffmpeg's.
void CompareWithXfade(const ExprCase& c, const std::vector<uint8_t>& out)
{
    const int32_t w = kXfadeW, h = kXfadeH;
    const size_t n = size_t(w) * size_t(h), frameBytes = n * 4;
    // Each expression yields 11 frames of 96 x 64 x 4 = 24576 bytes, 270336 in total. The size is
    // checked before the planes are indexed. A failure leaves this helper only, so the remaining
    // table rows are still compared.
    ASSERT_EQ(out.size(), frameBytes * kSteps) << c.name;
    std::unique_ptr<CDXTransform> t = Loaded(c.make, c.props);
    Pictures pics(w, h);
    for (int k = 0; k < kSteps; ++k) {
        // The division is done in double and then narrowed, so each step is the float nearest to k
        // / 10. Adding 0.1f repeatedly would let rounding errors pile up and move edges that lie
        // close to a pixel centre.
        const Choice ours = Draw(*t, pics, float(k / 10.0));
        Choice theirs(n);
        const uint8_t* planes = out.data() + frameBytes * size_t(k);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const size_t i = size_t(y) * size_t(w) + size_t(x);
                // The gbrap layout stores whole planes in the order green, blue, red, alpha. Red
                // is therefore read at 2n, green at 0 and blue at n, and the alpha plane at 3n is
                // left out.
                const uint32_t v = uint32_t(planes[2 * n + i]) << 16 | uint32_t(planes[i]) << 8 | planes[n + i];
                theirs[i] = v == PixelA(x, y) ? 1 : v == PixelB(x, y) ? 0 : -1;
            }
        int differing = 0;
        EXPECT_EQ(OffBoundary(ours, theirs, w, h, differing), 0) << c.name << " p=" << k / 10.0;
        // Ties at the edge are rare: a shifted edge would differ along its whole length.
        EXPECT_LE(differing, 6) << c.name << " p=" << k / 10.0;
        // Step 5 is p = 0.5, where a wipe is half done and its shape is easiest to judge by eye.
        if (k == 5) SavePng(*pics.out, std::string("mask-") + c.name);
    }
}

// U and V are pixel centres as shares of the picture, so in 96 columns they run from 0.5/96 to
// 95.5/96 and don't reach 0 or 1. xfade's P falls from 1 to 0, hence 1-P for our rising progress.
// These strings must stay above the case table: globals in one source file are initialised in
// order, and the table's expressions are built from them.
const std::string U = "((X+0.5)/W)", V = "((Y+0.5)/H)", p = "(1-P)";
// The names cross over here: xfade's B is its second input, which is our frame A. The condition
// therefore says where our A shows.
std::string AWhere(const std::string& condition) { return "if(" + condition + ",B,A)"; }

// Measures a radius from the centre in coordinates running from -1 to 1 and stores it in slot 2.
// The caller scales it to at most 1, for instance by dividing the circle's by sqrt(2), the
// distance to a corner. Opening outwards shows A where the radius is below p; closing inwards
// shows A where it is above 1 - p. At p = 0.25 that is the inner quarter of the radius range or
// the outer one.
std::string Iris(const std::string& radius, bool out)
{
    return "st(0,2*" + U + "-1);st(1,2*" + V + "-1);st(2," + radius + ");" +
           AWhere(out ? "lt(ld(2)," + p + ")" : "gt(ld(2),P)");
}

// Treats two neighbouring squares as one period and shifts odd rows by one square. At 3.4 squares
// along in an odd row, (3.4 + 1) / 2 = 2.2 leaves 0.2, so going forward A arrives there once p
// passes 0.2. The 10 is not set by the checker cases, so they also pin the default number of
// squares across; the 6 matches their SquaresY.
std::string Checker(bool across, bool forward)
{
    const std::string along = across ? U + "*10" : V + "*6", other = across ? V + "*6" : U + "*10";
    return "st(0,mod(floor(" + other + "),2));st(1,(" + along + "+ld(0))/2);st(1,ld(1)-floor(ld(1)));" +
           AWhere(forward ? "lt(ld(1)," + p + ")" : "gt(ld(1),P)");
}

// Clock position of a pixel as a share of a full turn, left in slot 0. Passing the horizontal
// distance first and the upward one second puts 0 at the top and makes it grow clockwise. atan2
// goes negative on the left half, so 1 is added there: straight right gives 0.25, straight left
// -0.25 + 1 = 0.75.
const std::string kClockT = "st(0,atan2(X+0.5-W/2,H/2-Y-0.5)/(2*PI));st(0,ld(0)+lt(ld(0),0));";

// Multiplying the turn by the spoke count and keeping the fraction makes each sector sweep on its
// own. With 4 spokes a pixel at 0.3 of a turn gives 1.2, so it switches once p exceeds 0.2.
std::string Wheel(int spokes)
{
    const std::string n = std::to_string(spokes);
    return kClockT + AWhere("lt(ld(0)*" + n + "-floor(ld(0)*" + n + ")," + p + ")");
}

// The zig zag rule: column i and row j of the pixel (edges at floor(i W / c)), its cell's
// rank, q = p N, and within the cell ranked floor(q) the share of its extent passed.
std::string ZigZag(int columns, int rows)
{
    const std::string c = std::to_string(columns), r = std::to_string(rows), n = std::to_string(columns * rows);
    const std::string edgeX = "floor(ld(0)*W/" + c + ")", nextX = "floor((ld(0)+1)*W/" + c + ")";
    const std::string edgeY = "floor(ld(1)*H/" + r + ")", nextY = "floor((ld(1)+1)*H/" + r + ")";
    // Odd rows are walked from right to left, so the passed share is measured from the cell's
    // right edge there. With a single column there is no sideways path, and cells fill from top to
    // bottom instead.
    const std::string local = columns == 1 ? "(Y-" + edgeY + "+0.5)/(" + nextY + "-" + edgeY + ")"
                                           : "if(mod(ld(1),2),(" + nextX + "-X-0.5),(X-" + edgeX + "+0.5))/(" + nextX + "-" + edgeX + ")";
    // The ceil form inverts the floored cell edges exactly. With 5 columns over 96 pixels, column
    // 1 starts at floor(19.2) = 19, and ceil(20 * 5 / 96) - 1 gives 1 for X = 19, where floor(19 *
    // 5 / 96) would still give 0. For 3 x 4 cells at p = 0.3, q is 3.6: ranks 0 to 2 are full, and
    // rank 3, the rightmost cell of the second row, shows 0.6 of its width.
    return "st(0,ceil((X+1)*" + c + "/W)-1);st(1,ceil((Y+1)*" + r + "/H)-1);" +
           "st(2,ld(1)*" + c + "+if(mod(ld(1),2)," + c + "-1-ld(0),ld(0)));st(3," + p + "*" + n + ");st(4,floor(ld(3)));" +
           AWhere("lt(ld(2),ld(4))+eq(ld(2),ld(4))*lt(" + local + ",ld(3)-ld(4))");
}

// Rows with empty or partial props pin defaults: barn doors are horizontal and opening, the iris
// is a plus, strips go left and down. Mixed spellings such as IN, circle and RightUp check that
// letter case doesn't matter. The star scales the circle's radius by a factor from 1 to 1.5,
// lowest in five directions starting at the top, so its points reach out furthest there; dividing
// by 1.5 keeps the radius within 1.
const ExprCase kExprCases[] = {
    {"barn-vertical-out", MakerOf<CDXTBarnDoors>(), {{u"Orientation", u"vertical"}, {u"Motion", u"out"}},
     AWhere("lt(abs(2*" + U + "-1)," + p + ")")},
    {"barn-vertical-in", MakerOf<CDXTBarnDoors>(), {{u"Orientation", u"vertical"}, {u"Motion", u"in"}},
     AWhere("gt(abs(2*" + U + "-1),P)")},
    {"barn-horizontal-out", MakerOf<CDXTBarnDoors>(), {}, AWhere("lt(abs(2*" + V + "-1)," + p + ")")},
    {"barn-horizontal-in", MakerOf<CDXTBarnDoors>(), {{u"Motion", u"IN"}}, AWhere("gt(abs(2*" + V + "-1),P)")},
    {"blinds-10", MakerOf<CDXTBlinds>(), {}, AWhere("lt(" + V + "*10-floor(" + V + "*10)," + p + ")")},
    {"blinds-3", MakerOf<CDXTBlinds>(), {{u"Bands", u"3"}}, AWhere("lt(" + V + "*3-floor(" + V + "*3)," + p + ")")},
    {"checker-right", MakerOf<CDXTCheckerBoard>(), {{u"SquaresY", u"6"}}, Checker(true, true)},
    {"checker-left", MakerOf<CDXTCheckerBoard>(), {{u"Direction", u"left"}, {u"SquaresY", u"6"}}, Checker(true, false)},
    {"checker-down", MakerOf<CDXTCheckerBoard>(), {{u"Direction", u"down"}, {u"SquaresY", u"6"}}, Checker(false, true)},
    {"checker-up", MakerOf<CDXTCheckerBoard>(), {{u"Direction", u"up"}, {u"SquaresY", u"6"}}, Checker(false, false)},
    {"inset", MakerOf<CDXTInset>(), {}, AWhere("lt(" + U + "," + p + ")*lt(" + V + "," + p + ")")},
    {"iris-diamond-out", MakerOf<CDXTIris>(), {{u"IrisStyle", u"DIAMOND"}}, Iris("(abs(ld(0))+abs(ld(1)))/2", true)},
    {"iris-diamond-in", MakerOf<CDXTIris>(), {{u"IrisStyle", u"DIAMOND"}, {u"Motion", u"in"}}, Iris("(abs(ld(0))+abs(ld(1)))/2", false)},
    {"iris-circle-out", MakerOf<CDXTIris>(), {{u"IrisStyle", u"circle"}}, Iris("sqrt(ld(0)*ld(0)+ld(1)*ld(1))/sqrt(2)", true)},
    {"iris-circle-in", MakerOf<CDXTIris>(), {{u"IrisStyle", u"CIRCLE"}, {u"Motion", u"in"}}, Iris("sqrt(ld(0)*ld(0)+ld(1)*ld(1))/sqrt(2)", false)},
    {"iris-cross-out", MakerOf<CDXTIris>(), {{u"IrisStyle", u"CROSS"}}, Iris("abs(abs(ld(0))-abs(ld(1)))", true)},
    {"iris-cross-in", MakerOf<CDXTIris>(), {{u"IrisStyle", u"CROSS"}, {u"Motion", u"in"}}, Iris("abs(abs(ld(0))-abs(ld(1)))", false)},
    {"iris-plus-out", MakerOf<CDXTIris>(), {}, Iris("min(abs(ld(0)),abs(ld(1)))", true)},
    {"iris-plus-in", MakerOf<CDXTIris>(), {{u"Motion", u"in"}}, Iris("min(abs(ld(0)),abs(ld(1)))", false)},
    {"iris-square-out", MakerOf<CDXTIris>(), {{u"IrisStyle", u"SQUARE"}}, Iris("max(abs(ld(0)),abs(ld(1)))", true)},
    {"iris-square-in", MakerOf<CDXTIris>(), {{u"IrisStyle", u"SQUARE"}, {u"Motion", u"in"}}, Iris("max(abs(ld(0)),abs(ld(1)))", false)},
    {"iris-star-out", MakerOf<CDXTIris>(), {{u"IrisStyle", u"STAR"}},
     Iris("sqrt(ld(0)*ld(0)+ld(1)*ld(1))/sqrt(2)*(1+0.5*abs(sin(5*atan2(ld(0),-ld(1))/2)))/1.5", true)},
    {"iris-star-in", MakerOf<CDXTIris>(), {{u"IrisStyle", u"STAR"}, {u"Motion", u"in"}},
     Iris("sqrt(ld(0)*ld(0)+ld(1)*ld(1))/sqrt(2)*(1+0.5*abs(sin(5*atan2(ld(0),-ld(1))/2)))/1.5", false)},
    {"radial-clock", MakerOf<CDXTRadialWipe>(), {}, kClockT + AWhere("lt(ld(0)," + p + ")")},
    {"radial-wedge", MakerOf<CDXTRadialWipe>(), {{u"WipeStyle", u"WEDGE"}}, kClockT + AWhere("lt(min(ld(0),1-ld(0))," + p + "/2)")},
    {"radial-radial", MakerOf<CDXTRadialWipe>(), {{u"WipeStyle", u"RADIAL"}},
     AWhere("lt(atan2(Y+0.5,X+0.5)/(PI/2)," + p + ")")},
    {"strips-leftdown", MakerOf<CDXTStrips>(), {}, AWhere("lt((1-" + U + "+" + V + ")/2," + p + ")")},
    {"strips-leftup", MakerOf<CDXTStrips>(), {{u"Motion", u"leftup"}}, AWhere("lt((2-" + U + "-" + V + ")/2," + p + ")")},
    {"strips-rightdown", MakerOf<CDXTStrips>(), {{u"Motion", u"rightdown"}}, AWhere("lt((" + U + "+" + V + ")/2," + p + ")")},
    {"strips-rightup", MakerOf<CDXTStrips>(), {{u"Motion", u"RightUp"}}, AWhere("lt((" + U + "+1-" + V + ")/2," + p + ")")},
    {"wheel-4", MakerOf<CDXTWheel>(), {}, Wheel(4)},
    {"wheel-2", MakerOf<CDXTWheel>(), {{u"Spokes", u"2"}}, Wheel(2)},
    {"wheel-20", MakerOf<CDXTWheel>(), {{u"Spokes", u"20"}}, Wheel(20)},
    {"zigzag-3x4", MakerOf<CDXTZigZag>(), {}, ZigZag(3, 4)},
    {"zigzag-1x1", MakerOf<CDXTZigZag>(), {{u"GridSizeX", u"1"}, {u"GridSizeY", u"1"}}, ZigZag(1, 1)},
    {"zigzag-5x7", MakerOf<CDXTZigZag>(), {{u"GridSizeX", u"5"}, {u"GridSizeY", u"7"}}, ZigZag(5, 7)},
    {"zigzag-1x4", MakerOf<CDXTZigZag>(), {{u"GridSizeX", u"1"}, {u"GridSizeY", u"4"}}, ZigZag(1, 4)},
};

}  // namespace

TEST(MaskTransforms, RulesMatchXfadeExpressions)
{
    // The expressions are collected first so that a single ffmpeg run serves the whole table.
    // Results come back in the same order, which ties frames[i] to row i.
    std::vector<std::string> exprs;
    for (const ExprCase& c : kExprCases) exprs.push_back(c.expr);
    const std::vector<std::vector<uint8_t>> frames = Xfade(exprs);
    for (size_t i = 0; i < exprs.size(); ++i) CompareWithXfade(kExprCases[i], frames[i]);
}

TEST(MaskTransforms, EndsAreExactlyBAndA)
{
    const struct { Maker make; Props props; } cases[] = {
        {MakerOf<CDXTBarnDoors>(), {{u"Motion", u"in"}}},
        {MakerOf<CDXTBarnDoors>(), {{u"Orientation", u"vertical"}, {u"Motion", u"in"}}},
        {MakerOf<CDXTBlinds>(), {}},
        {MakerOf<CDXTCheckerBoard>(), {{u"Direction", u"up"}}},
        {MakerOf<CDXTInset>(), {}},
        {MakerOf<CDXTIris>(), {{u"IrisStyle", u"CROSS"}, {u"Motion", u"in"}}},
        {MakerOf<CDXTRadialWipe>(), {{u"WipeStyle", u"WEDGE"}}},
        {MakerOf<CDXTRandomBars>(), {{u"Orientation", u"vertical"}}},
        {MakerOf<CDXTRandomDissolve>(), {}},
        {MakerOf<CDXTGradientWipe>(), {{u"WipeStyle", u"1"}, {u"Motion", u"reverse"}}},
        {MakerOf<CDXTGradientWipe>(), {{u"GradientSize", u"0"}}},
        {MakerOf<CDXTPixelate>(), {}},
        {MakerOf<CDXTSlide>(), {{u"SlideStyle", u"PUSH"}}},
        {MakerOf<CDXTSlide>(), {{u"SlideStyle", u"SWAP"}}},
        {MakerOf<CDXTSlide>(), {}},
        {MakerOf<CDXTSpiral>(), {}},
        {MakerOf<CDXTStretch>(), {}},
        {MakerOf<CDXTStretch>(), {{u"StretchStyle", u"HIDE"}}},
        {MakerOf<CDXTStretch>(), {{u"StretchStyle", u"PUSH"}}},
        {MakerOf<CDXTStrips>(), {{u"Motion", u"rightup"}}},
        {MakerOf<CDXTWheel>(), {}},
        {MakerOf<CDXTZigZag>(), {}},
    };
    for (const auto& c : cases)
        for (const auto& [w, h] : {std::pair{33, 17}, std::pair{1, 1}, std::pair{96, 64}}) {
            std::unique_ptr<CDXTransform> t = Loaded(c.make, c.props);
            Pictures pics(w, h);
            // Progress outside 0..1 has to act like the nearer end: -0.5 gives B alone and 3 gives
            // A alone.
            for (const auto& [p, want] : {std::pair{0.0f, 0}, std::pair{-0.5f, 0}, std::pair{1.0f, 1}, std::pair{3.0f, 1}}) {
                const Choice choice = Draw(*t, pics, p);
                EXPECT_EQ(std::count(choice.begin(), choice.end(), want), ptrdiff_t(choice.size())) << w << "x" << h << " p=" << p;
            }
        }
}

TEST(MaskTransforms, CoverageAndParametersChangeThePicture)
{
    constexpr int32_t w = 96, h = 64;
    Pictures pics(w, h);
    // The expected area follows from each rule. Inset shows a rectangle p wide and p high, hence p
    // squared, and so does the square iris; doors and blinds uncover along one direction, hence p
    // itself.
    const struct { const char* name; Maker make; Props props; std::function<double(double)> coverage; } cases[] = {
        {"inset", MakerOf<CDXTInset>(), {}, [](double p) { return p * p; }},
        {"barn doors", MakerOf<CDXTBarnDoors>(), {}, [](double p) { return p; }},
        {"barn doors vertical in", MakerOf<CDXTBarnDoors>(), {{u"Orientation", u"vertical"}, {u"Motion", u"in"}}, [](double p) { return p; }},
        {"iris square", MakerOf<CDXTIris>(), {{u"IrisStyle", u"SQUARE"}}, [](double p) { return p * p; }},
        {"blinds", MakerOf<CDXTBlinds>(), {}, [](double p) { return p; }},
    };
    for (const auto& c : cases) {
        std::unique_ptr<CDXTransform> t = Loaded(c.make, c.props);
        for (double p : {0.1, 0.25, 0.5, 0.8}) {
            const double got = Coverage(Draw(*t, pics, float(p)));
            // The tolerance is 2/64, about 0.031, or two rows of the picture, since edges can only
            // fall between whole pixels.
            EXPECT_NEAR(got, c.coverage(p), 2.0 / h) << c.name << " p=" << p;
        }
    }
    std::unique_ptr<CDXTransform> one = Loaded(MakerOf<CDXTBlinds>(), {{u"Bands", u"1"}});
    std::unique_ptr<CDXTransform> ten = Loaded(MakerOf<CDXTBlinds>(), {{u"Bands", u"10"}});
    const Choice oneBand = Draw(*one, pics, 0.5f), tenBands = Draw(*ten, pics, 0.5f);
    EXPECT_NE(oneBand, tenBands);
    // Column 0 of row 10, which lies above the edge at row 32; the next check reads row 40 below
    // it.
    EXPECT_EQ(oneBand[size_t(10) * w], 1);  // one band: the top half shows A
    EXPECT_EQ(oneBand[size_t(40) * w], 0);
}

TEST(MaskTransforms, CountsFromDocumentsAreClampedToTheExtent)
{
    constexpr int32_t w = 40, h = 30;
    Pictures pics(w, h);
    // Each odd count draws as the count it is taken as; whole: every pixel from A or B.
    const struct { Maker make; const char16_t* name; const char16_t* value; const char16_t* same; bool whole = true; } cases[] = {
        {MakerOf<CDXTBlinds>(), u"Bands", u"0", u"1"},
        {MakerOf<CDXTBlinds>(), u"Bands", u"-5", u"1"},
        {MakerOf<CDXTBlinds>(), u"Bands", u"2147483647", u"30"},
        {MakerOf<CDXTBlinds>(), u"Bands", u"99999999999", u"30"},
        {MakerOf<CDXTBlinds>(), u"Bands", u"-2147483648", u"1"},
        {MakerOf<CDXTBlinds>(), u"Bands", u"lots", u"1"},
        {MakerOf<CDXTCheckerBoard>(), u"SquaresX", u"0", u"1"},
        {MakerOf<CDXTCheckerBoard>(), u"SquaresX", u"2147483647", u"40"},
        {MakerOf<CDXTCheckerBoard>(), u"SquaresY", u"-2147483648", u"1"},
        {MakerOf<CDXTCheckerBoard>(), u"SquaresY", u"100000", u"30"},
        {MakerOf<CDXTSlide>(), u"bands", u"0", u"1", false},
        {MakerOf<CDXTSlide>(), u"bands", u"-3", u"1", false},
        {MakerOf<CDXTSlide>(), u"bands", u"2147483648", u"30", false},
        {MakerOf<CDXTSpiral>(), u"GridSizeX", u"0", u"1"},
        {MakerOf<CDXTSpiral>(), u"GridSizeX", u"2147483648", u"40"},
        {MakerOf<CDXTSpiral>(), u"GridSizeY", u"-3", u"1"},
        {MakerOf<CDXTSpiral>(), u"GridSizeY", u"2147483648", u"30"},
        {MakerOf<CDXTZigZag>(), u"GridSizeX", u"-3", u"1"},
        {MakerOf<CDXTZigZag>(), u"GridSizeY", u"2147483648", u"30"},
        {MakerOf<CDXTWheel>(), u"Spokes", u"0", u"1"},
        {MakerOf<CDXTWheel>(), u"Spokes", u"-3", u"1"},
        {MakerOf<CDXTWheel>(), u"Spokes", u"2147483648", u"140"},
        {MakerOf<CDXTPixelate>(), u"MaxSquare", u"0", u"1", false},
        {MakerOf<CDXTPixelate>(), u"MaxSquare", u"-3", u"1", false},
        {MakerOf<CDXTPixelate>(), u"MaxSquare", u"2147483648", u"30", false},
    };
    for (const auto& c : cases) {
        // Both transforms get the same Direction, which leaves the count as the one difference
        // between them.
        std::unique_ptr<CDXTransform> odd = Loaded(c.make, {{c.name, c.value}, {u"Direction", u"down"}});
        std::unique_ptr<CDXTransform> same = Loaded(c.make, {{c.name, c.same}, {u"Direction", u"down"}});
        for (float p : {0.3f, 0.5f, 0.7f}) {
            const Choice got = Draw(*odd, pics, p);
            // Copied before the second Draw, which overwrites the same output frame. Colours are
            // compared instead of choices because two different pictures could both classify as -1
            // at a pixel.
            const Argb drawn = ArgbOf(*pics.out);
            Draw(*same, pics, p);
            EXPECT_EQ(drawn.px, ArgbOf(*pics.out).px) << (&c - cases) << " p=" << p;
            if (c.whole) {
                EXPECT_EQ(std::count(got.begin(), got.end(), -1), 0);
            }
        }
    }
}

TEST(MaskTransforms, UnknownWordsAndMissingNamesKeepTheDefaults)
{
    Pictures pics(48, 32);
    const struct { Maker make; Props props; } cases[] = {
        {MakerOf<CDXTBarnDoors>(), {{u"Orientation", u"sideways"}, {u"Motion", u""}}},
        {MakerOf<CDXTCheckerBoard>(), {{u"Direction", u"diagonal"}}},
        {MakerOf<CDXTIris>(), {{u"IrisStyle", u"HEXAGON"}, {u"Motion", u"around"}}},
        {MakerOf<CDXTRadialWipe>(), {{u"WipeStyle", u"SPIRAL"}}},
        {MakerOf<CDXTRandomBars>(), {{u"Orientation", u"diagonal"}}},
    };
    for (const auto& c : cases) {
        std::unique_ptr<CDXTransform> odd = Loaded(c.make, c.props);
        std::unique_ptr<CDXTransform> plain = Loaded(c.make, {});
        EXPECT_EQ(Draw(*odd, pics, 0.4f), Draw(*plain, pics, 0.4f));
    }
    // A later bag without a name goes back to the default, not to the last value.
    std::unique_ptr<CDXTransform> iris = Loaded(MakerOf<CDXTIris>(), {{u"IrisStyle", u"CIRCLE"}});
    const Choice circle = Draw(*iris, pics, 0.4f);
    CPropBag empty;
    // Loading the same instance again is the point here: a fresh one could not show whether the
    // circle was left over from the first bag.
    iris->Load(empty);
    EXPECT_NE(Draw(*iris, pics, 0.4f), circle);
    EXPECT_EQ(Draw(*iris, pics, 0.4f), Draw(*Loaded(MakerOf<CDXTIris>(), {}), pics, 0.4f));
}

TEST(MaskTransforms, RandomBarsShowFloorPTimesTheCountAndKeepThem)
{
    constexpr int32_t w = 96, h = 64;
    Pictures pics(w, h);
    for (bool vertical : {false, true}) {
        std::unique_ptr<CDXTransform> t = Loaded(MakerOf<CDXTRandomBars>(), {{u"Orientation", vertical ? u"vertical" : u"horizontal"}});
        const int32_t count = vertical ? w : h;
        // Tracks which bars showed A at the previous step, starting with none. It is rebuilt for
        // each orientation because the bar count changes from 64 rows to 96 columns.
        std::vector<int8_t> before(size_t(count), 0);
        for (int k = 0; k <= 20; ++k) {
            const float p = float(k / 20.0);
            const Choice choice = Draw(*t, pics, p);
            std::vector<int8_t> bars(static_cast<size_t>(count));
            for (int32_t bar = 0; bar < count; ++bar) {
                // The first pixel stands for the bar, and the loop below requires the rest of the
                // bar to match it. Vertical bars start in row 0 at column bar, horizontal ones in
                // column 0 at row bar.
                const int8_t first = choice[vertical ? size_t(bar) : size_t(bar) * w];
                bars[size_t(bar)] = first;
                for (int32_t i = 0; i < (vertical ? h : w); ++i)
                    ASSERT_EQ(choice[vertical ? size_t(i) * w + size_t(bar) : size_t(bar) * w + size_t(i)], first);
                if (before[size_t(bar)] == 1) {
                    EXPECT_EQ(first, 1) << "bar " << bar << " went back at p=" << p;
                }
            }
            // The count is taken from the float the transform received, not from k / 20. For 64
            // rows at p = 0.05 it is floor(3.2) = 3.
            EXPECT_EQ(std::count(bars.begin(), bars.end(), 1), int64_t(std::floor(double(p) * count))) << p;
            before = bars;
        }
    }
    // The order depends on the count only: the same for any instance, and not the identity.
    const std::vector<int32_t> ranks = DXTRandomBars_Ranks(64);
    EXPECT_EQ(ranks, DXTRandomBars_Ranks(64));
    std::vector<int32_t> sorted = ranks;
    std::sort(sorted.begin(), sorted.end());
    for (int32_t i = 0; i < 64; ++i) EXPECT_EQ(sorted[size_t(i)], i);
    // Counts the ranks that are not fixed points and wants more than half of the 64 to have moved.
    // Using a rank as an index relies on the ranks being a permutation of 0..63, which the sorted
    // copy checks just above.
    EXPECT_GT(std::count_if(ranks.begin(), ranks.end(), [&](int32_t r) { return r != ranks[size_t(r)]; }), 32);
    EXPECT_EQ(DXTRandomBars_Ranks(1), std::vector<int32_t>{0});
}

TEST(MaskTransforms, RandomDissolveCoversPAndNeverTakesAPixelBack)
{
    constexpr int32_t w = 320, h = 240;
    Pictures pics(w, h);
    std::unique_ptr<CDXTransform> t = Loaded(MakerOf<CDXTRandomDissolve>(), {});
    Choice before(size_t(w) * h, 0);
    for (int k = 1; k < 20; ++k) {
        const float p = float(k / 20.0);
        const Choice choice = Draw(*t, pics, p);
        // Here 0.01 of 320 x 240 pixels is 768, so the dissolve may be only roughly exact, unlike
        // the random bars, whose count is fixed.
        EXPECT_NEAR(Coverage(choice), p, 0.01) << p;
        for (size_t i = 0; i < choice.size(); ++i)
            if (before[i] == 1) {
                ASSERT_EQ(choice[i], 1) << i << " at p=" << p;
            }
        before = choice;
    }
    // Not in stripes: rows and columns each hold about half at p = 0.5.
    const Choice half = Draw(*t, pics, 0.5f);
    for (int32_t y = 0; y < h; y += 37) {
        const auto row = std::count(half.begin() + ptrdiff_t(y) * w, half.begin() + ptrdiff_t(y + 1) * w, 1);
        // If each pixel were a fair coin, the share in a row of 320 would have a standard
        // deviation of about 0.028. The allowance of 0.12 is a little over four of those, while a
        // striped pattern would give rows near 0 or 1.
        EXPECT_NEAR(double(row) / w, 0.5, 0.12) << y;
    }
}

TEST(MaskTransforms, WipesNeverTakeAPixelBack)
{
    Pictures pics(48, 32);
    const struct { const char* name; Maker make; Props props; } cases[] = {
        {"strips", MakerOf<CDXTStrips>(), {{u"Motion", u"leftup"}}},
        {"wheel", MakerOf<CDXTWheel>(), {{u"Spokes", u"7"}}},
        {"spiral", MakerOf<CDXTSpiral>(), {{u"GridSizeX", u"5"}, {u"GridSizeY", u"3"}}},
        {"zigzag", MakerOf<CDXTZigZag>(), {}},
        {"zigzag one column", MakerOf<CDXTZigZag>(), {{u"GridSizeX", u"1"}}},
    };
    for (const auto& c : cases) {
        std::unique_ptr<CDXTransform> t = Loaded(c.make, c.props);
        Choice before(size_t(pics.w) * size_t(pics.h), 0);
        for (int k = 0; k <= 100; ++k) {
            const Choice choice = Draw(*t, pics, float(k / 100.0));
            for (size_t i = 0; i < choice.size(); ++i) {
                // The order of the two checks matters for reading failures: first the pixel must
                // come from A or B at all, then it may go from 0 to 1 but not back.
                ASSERT_GE(choice[i], 0) << c.name;
                ASSERT_GE(choice[i], before[i]) << c.name << " pixel " << i << " at p=" << k / 100.0;
            }
            before = choice;
        }
    }
}

namespace {

// A spiral walked the plain way: straight on until the next cell is outside or taken,
// then a quarter turn clockwise. The rank of every cell, row by row.
std::vector<int32_t> WalkSpiral(int32_t columns, int32_t rows)
{
    // The steps are right, down, left and up; with y growing downwards that is clockwise. A 3 x 3
    // grid gets the ranks 0 1 2 / 7 8 3 / 6 5 4.
    const int32_t n = columns * rows, dx[] = {1, 0, -1, 0}, dy[] = {0, 1, 0, -1};
    std::vector<int32_t> rank(size_t(n), -1);
    int32_t x = 0, y = 0, d = 0;
    for (int32_t k = 0; k < n; ++k) {
        rank[size_t(y * columns + x)] = k;
        if (k == n - 1) break;
        // Turns until the cell ahead is inside the grid and still -1. A one-column grid needs this
        // at the very start, where going right is impossible and the walk turns down at once.
        for (int turns = 0; turns < 4; ++turns) {
            const int32_t nx = x + dx[d], ny = y + dy[d];
            if (nx >= 0 && ny >= 0 && nx < columns && ny < rows && rank[size_t(ny * columns + nx)] < 0) break;
            d = (d + 1) % 4;
        }
        x += dx[d];
        y += dy[d];
    }
    return rank;
}

}  // namespace

TEST(MaskTransforms, SpiralRanksCellsClockwiseInwardAndShowsQCellsWorth)
{
    for (const auto& [columns, rows] : {std::pair{16, 16}, std::pair{3, 5}, std::pair{5, 3}, std::pair{1, 1}, std::pair{1, 4}, std::pair{4, 1}}) {
        const std::vector<GridCell> order = DXTSpiral_Order(columns, rows);
        std::vector<int32_t> rank(order.size());
        // Inverts the order: the list says which cell comes r-th, while the plain walk says which
        // rank each cell has. Cell indices count row by row, as in WalkSpiral.
        for (size_t r = 0; r < order.size(); ++r) rank[size_t(order[r].index)] = int32_t(r);
        EXPECT_EQ(rank, WalkSpiral(columns, rows)) << columns << "x" << rows;
    }
    constexpr int32_t w = 96, h = 64;
    Pictures pics(w, h);
    for (const auto& [columns, rows] : {std::pair{16, 16}, std::pair{3, 5}, std::pair{1, 1}}) {
        const std::string cx = std::to_string(columns), cy = std::to_string(rows);
        // Props holds bare pointers in this file. The temporary strings behind them live until the
        // end of this full expression, which covers the Load inside Loaded; moving the list into a
        // variable of its own would leave the pointers dangling.
        std::unique_ptr<CDXTransform> t =
            Loaded(MakerOf<CDXTSpiral>(), {{u"GridSizeX", std::u16string(cx.begin(), cx.end()).c_str()},
                                           {u"GridSizeY", std::u16string(cy.begin(), cy.end()).c_str()}});
        const std::vector<int32_t> rank = WalkSpiral(columns, rows);
        const int32_t n = columns * rows;
        for (double p : {0.05, 0.3, 0.5, 0.77, 0.95}) {
            const Choice choice = Draw(*t, pics, float(p));
            // With 16 x 16 cells at p = 0.3, q is 76.8: ranks 0 to 75 show A fully, rank 76 in
            // part, and later ones not at all.
            const double q = double(float(p)) * n;
            const int32_t whole = int32_t(std::floor(q));
            double want = 0, partSide = 0;
            for (int32_t j = 0; j < rows; ++j)
                for (int32_t i = 0; i < columns; ++i) {
                    const int32_t x0 = i * w / columns, x1 = (i + 1) * w / columns, y0 = j * h / rows, y1 = (j + 1) * h / rows;
                    const int32_t r = rank[size_t(j * columns + i)];
                    int64_t shown = 0;
                    for (int32_t y = y0; y < y1; ++y)
                        for (int32_t x = x0; x < x1; ++x) shown += choice[size_t(y) * w + size_t(x)];
                    const int64_t area = int64_t(x1 - x0) * (y1 - y0);
                    if (r != whole) {
                        EXPECT_EQ(shown, r < whole ? area : 0) << "cell " << i << "," << j << " p=" << p;
                    }
                    if (r < whole) want += double(area);
                    if (r == whole) {
                        want += double(area) * (q - whole);
                        // The partly shown cell can be off by one line of pixels, at most its
                        // longer side, and that is the whole tolerance. For a 6 x 4 cell at 0.8
                        // the target is 19.2 pixels, give or take 6.
                        partSide = std::max(x1 - x0, y1 - y0);
                    }
                }
            EXPECT_NEAR(Coverage(choice) * w * h, want, partSide) << columns << "x" << rows << " p=" << p;
        }
    }
}
