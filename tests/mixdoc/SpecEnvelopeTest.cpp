/*
 * Checks the curve tables, point edits, range handling and archive loading of CSpecEnvelope
 * against hand-computed numbers. Tests build an Env, which hangs an envelope under a lane node and
 * records its notifications, set a range, put points in and compare points, values, event codes or
 * change counts. Point times are fractions of the envelope's range, while most calls take timeline
 * seconds, so expected numbers rest on time = (seconds - start) / length. The current default
 * shares state with point 0 and follows it through most edits. The archive tests at the end work
 * on byte buffers from a fixture writer, and load, store and reload them.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "EnvPoints.h"
#include "FixtureWriter.h"
#include "TestNode.h"
#include "TestStrings.h"
#include "foundation/Exceptions.h"
#include "foundation/StrArray.h"
#include "mixdoc/SpecCurveTables.h"
#include "mixdoc/SpecEnvelope.h"

using namespace velmor;

namespace {

struct Env {
    SpecRef<CTestNode> lane{new CTestNode(nullptr, kSpecKindLane)};
    // Must stay declared after lane: members are initialised in declaration order, and the
    // constructor passes lane.get() to the new envelope.
    SpecRef<CSpecEnvelope> env;
    CRecorder events;

    explicit Env(float defaultValue = 50.0f) : env(SpecEnvelope_New(lane.get(), 0, defaultValue, 0))
    {
        // Subscribing comes after creation, so the recorder holds nothing from the construction
        // itself. A code missing from this list would not show up in Codes().
        for (int32_t code : {kSpecEvtEnvAssigned, kSpecEvtEnvCopied, kSpecEvtEnvEnabled, kSpecEvtEnvPoints})
            env->Subscribe(code, &events);
    }
    // Keeps the order of arrival and drops the second half of each recorded pair, so tests can
    // compare against a plain list of codes.
    std::vector<int32_t> Codes() const
    {
        std::vector<int32_t> codes;
        for (auto& e : events.events) codes.push_back(e.first);
        return codes;
    }
    // Points straight into the array, values rounded as stored.
    void Points(std::initializer_list<CSpecEnvPoint> points)
    {
        // Indices count from 0, so the first listed point also sets the envelope's current
        // default. StorePoint sends no event, which lets tests fill an envelope without clearing
        // the recorder afterwards.
        int32_t i = 0;
        for (const CSpecEnvPoint& p : points) env->StorePoint(i++, p.time, p.value, p.shape);
    }
};

}  // namespace

// ---- curve tables -------------------------------------------------------------------------

TEST(SpecCurveTables, EntriesFollowTheirFormulas)
{
    auto u = [](int i) { return i / 999.0; };
    // Dividing by the value at 999 scales the exponential so that entry 0 is exactly 0 and entry
    // 999 exactly 1.
    auto verySlow = [](int i) { return (std::exp(0.007 * i) - 1) / (std::exp(0.007 * 999) - 1); };
    auto sharpHalf = [](int k) { return (std::exp(0.008 * k) - 1) / (std::exp(0.008 * 499) - 1); };
    // Two mirrored exponential halves meet in the middle: entry 0 gives 0.5 * (1 - 1) = 0, entries
    // 499 and 500 both give 0.5, and entry 999 gives 0.5 + 0.5 = 1.
    auto sharp = [&](int i) { return i < 500 ? 0.5 * (1 - sharpHalf(499 - i)) : 0.5 + 0.5 * sharpHalf(i - 500); };
    struct Case {
        int32_t shape;
        std::function<double(int)> formula;
    };
    // The step formulas rely on integer division: for 5 Step, i / 200 is 0 at entry 199 and 1 at
    // entry 200, so the table jumps from 0.2 to 0.4 there.
    const std::vector<Case> cases = {
        {kSpecCurveLinear, [&](int i) { return u(i); }},
        {kSpecCurveFast, [&](int i) { return std::log10(1 + 9 * u(i)); }},
        {kSpecCurveSlow, [&](int i) { return 1 - std::log10(1 + 9 * u(999 - i)); }},
        {kSpecCurveVerySlow, verySlow},
        {kSpecCurveVeryFast, [&](int i) { return 1 - verySlow(999 - i); }},
        {kSpecCurveSmooth, [&](int i) { return (1 - std::cos(std::numbers::pi * u(i))) / 2; }},
        {kSpecCurveSharp, sharp},
        {kSpecCurveSingleStep, [](int i) { return i < 999 ? 1.0 : 0.0; }},
        {kSpecCurve5Step, [](int i) { return 0.2 * (1 + i / 200); }},
        {kSpecCurve10Step, [](int i) { return 0.1 * (1 + i / 100); }},
        {kSpecCurve20Step, [](int i) { return 0.05 * (1 + i / 50); }},
    };
    for (const Case& c : cases) {
        const float* table = SpecCurve_GetTable(c.shape);
        // The indices sit on both sides of the jumps: 49/50 for 20 Step, 99/100 for 10 Step,
        // 199/200 for 5 Step, 499/500 for the middle of Sharp and 998/999 for Single Step.
        for (int i : {0, 1, 49, 50, 99, 100, 199, 200, 250, 499, 500, 501, 750, 998, 999})
            EXPECT_NEAR(table[i], c.formula(i), 1e-4) << "shape " << c.shape << " entry " << i;
        // Every table stays within 0..1 at its ends.
        EXPECT_GE(table[0], 0.0f) << c.shape;
        EXPECT_LE(table[999], 1.0f) << c.shape;
    }
    EXPECT_EQ(SpecCurve_GetTable(kSpecCurveSlow)[0], 0.0f);
    EXPECT_EQ(SpecCurve_GetTable(kSpecCurveSingleStep)[999], 0.0f);
    EXPECT_EQ(SpecCurve_GetTable(kSpecCurveSingleStep)[998], 1.0f);
    // These compare pointers, not contents: shape codes outside the known ones, here 0 and 12,
    // share the Linear table itself.
    EXPECT_EQ(SpecCurve_GetTable(0), SpecCurve_GetTable(kSpecCurveLinear));
    EXPECT_EQ(SpecCurve_GetTable(12), SpecCurve_GetTable(kSpecCurveLinear));
}

// Rows are positions in the shape list and differ from shape codes: Smooth is stored as shape 6
// but sits in row 1. Code that mixes the two picks the wrong curve without any error.
TEST(SpecCurveTables, ShapeRowsNamesAndCommands)
{
    EXPECT_EQ(CSpecEnvelope::GetShapeCount(), 11);
    EXPECT_EQ(CSpecEnvelope::FindShapeRow(kSpecCurveSmooth), 1);
    EXPECT_EQ(CSpecEnvelope::FindShapeRow(kSpecCurve20Step), 10);
    EXPECT_EQ(CSpecEnvelope::FindShapeRow(12), -1);
    EXPECT_EQ(CSpecEnvelope::GetShapeAt(3), kSpecCurveSlow);
    EXPECT_EQ(CSpecEnvelope::GetShapeAt(-4), kSpecCurveLinear);  // rows are clamped
    EXPECT_EQ(CSpecEnvelope::GetShapeImage(99), 256);
    EXPECT_EQ(std::u16string(CSpecEnvelope::GetShapeName(6)), u"Very Fast");
    EXPECT_EQ(CSpecEnvelope::ShapeFromName(u"Very Slow"), kSpecCurveVerySlow);
    // Name lookup is case-sensitive, and a miss gives 0, a code for which GetTable falls back to
    // Linear.
    EXPECT_EQ(CSpecEnvelope::ShapeFromName(u"very slow"), 0);

    CStrArray names;
    // Filling must empty the list first; otherwise the count below would be 12 and row 0 would
    // read "stale".
    names.AddText(u"stale");
    CSpecEnvelope::FillShapeNames(names);
    ASSERT_EQ(names.GetCount(), 11);
    EXPECT_EQ(names[0], u"Linear");
    EXPECT_EQ(names[10], u"20 Step");

    struct Menu {
        std::vector<std::pair<int32_t, std::u16string>> items;
        bool AppendItem(int32_t command, const char16_t* text)
        {
            items.emplace_back(command, text);
            return true;
        }
    } menu;
    CSpecEnvelope::AppendShapeMenu(menu);
    ASSERT_EQ(menu.items.size(), 11u);
    // Command numbers do not follow the row order: row 1 has 40135 while row 7 has 40125, so a
    // command cannot be computed from a row.
    EXPECT_EQ(menu.items[1], std::make_pair(40135, std::u16string(u"Smooth")));
    EXPECT_EQ(menu.items[7], std::make_pair(40125, std::u16string(u"Single Step")));
}

// ---- evaluation ---------------------------------------------------------------------------

TEST(SpecEnvelope, EvaluationBetweenBeforeAfterAndWithoutPoints)
{
    Env e(40.0f);
    // With no points the default is the value at every time tried, including the far end of the
    // timeline.
    for (double t : {0.0, 100.0, 28800.0}) EXPECT_FLOAT_EQ(e.env->GetValueAt(t), 40.0f);

    e.env->SetRange(100.0, 200.0, false);  // time 0..1 covers 100..300 s
    e.Points({{0.25, 20.0f, kSpecCurveLinear}, {0.75, 80.0f, kSpecCurveLinear}});
    EXPECT_FLOAT_EQ(e.env->GetValueAt(0.0), 20.0f);    // before the range: not below time 0
    EXPECT_FLOAT_EQ(e.env->GetValueAt(140.0), 20.0f);  // before the first point
    // 200 s is time (200 - 100) / 200 = 0.5, halfway between the points, hence 50. The tolerance
    // is needed because the curve comes from a table of 1000 entries.
    EXPECT_NEAR(e.env->GetValueAt(200.0), 50.0f, 0.1f);
    EXPECT_FLOAT_EQ(e.env->GetValueAt(260.0), 80.0f);
    EXPECT_FLOAT_EQ(e.env->GetValueAt(5000.0), 80.0f);  // past the range: no upper clamp, last value
    EXPECT_EQ(e.env->FindPointAt(150.0), 0);
    EXPECT_EQ(e.env->FindPoint(0.25 - 5e-9), 0);  // within 1e-8 counts as at the point
    EXPECT_EQ(e.env->FindPoint(0.25 - 5e-8), -1);
    // An index outside the array yields the nearest end's value: -1 reads the first point, 7 the
    // last.
    EXPECT_FLOAT_EQ(e.env->GetPointValue(-1), 20.0f);
    EXPECT_FLOAT_EQ(e.env->GetPointValue(7), 80.0f);
    // The value is compared with a small tolerance, but the shape must match exactly. 151 s is
    // time 0.255, too far from the point at 0.25.
    EXPECT_TRUE(e.env->IsPointAt(150.0, 20.00005f, kSpecCurveLinear));
    EXPECT_FALSE(e.env->IsPointAt(150.0, 20.0f, kSpecCurveSmooth));
    EXPECT_FALSE(e.env->IsPointAt(151.0, 20.0f, kSpecCurveLinear));

    CSpecEnvPoint p0, p1;
    // Where one side has no point, a neighbour is made up at the edge of the range with the
    // nearest point's value: at time 1.0 behind the last point, at 0.0 before the first.
    e.env->GetNeighbourPoints(0.9, p0, p1);
    EXPECT_EQ(p0, (CSpecEnvPoint{0.75, 80.0f, 1}));
    EXPECT_EQ(p1, (CSpecEnvPoint{1.0, 80.0f, 1}));
    e.env->GetNeighbourPoints(0.1, p0, p1);
    EXPECT_EQ(p0, (CSpecEnvPoint{0.0, 20.0f, 1}));
}

TEST(SpecEnvelope, CoincidentPointsAndStepShapes)
{
    Env e;
    // Two points at 0.5 make a vertical jump. The midpoint 0.35 runs towards the first of the
    // pair, (10 + 20) / 2 = 15, and 0.65 leaves from the second, (80 + 50) / 2 = 65.
    e.Points({{0.2, 10.0f, 1}, {0.5, 20.0f, 1}, {0.5, 80.0f, 1}, {0.8, 50.0f, 1}});
    const double length = e.env->GetLength();
    EXPECT_NEAR(e.env->GetValueAt(0.35 * length), 15.0f, 0.05f);
    EXPECT_FLOAT_EQ(e.env->GetValueAt(0.5 * length), 80.0f);  // at the pair: the later point
    EXPECT_NEAR(e.env->GetValueAt(0.65 * length), 65.0f, 0.05f);

    // Points closer than the single-precision 1e-8 take entry 0 of the second's table.
    const CSpecEnvPoint a{0.5, 20.0f, 1};
    EXPECT_FLOAT_EQ(CSpecEnvelope::InterpolatePoints(a, {0.5 + 5e-9, 80.0f, kSpecCurveLinear}, 0.5), 20.0f);
    // Entry 0 of Single Step is 1, so the second point's value comes out; with Linear, whose entry
    // 0 is 0, the first point's value does.
    EXPECT_FLOAT_EQ(CSpecEnvelope::InterpolatePoints(a, {0.5 + 5e-9, 80.0f, kSpecCurveSingleStep}, 0.5), 80.0f);
    EXPECT_FLOAT_EQ(CSpecEnvelope::InterpolatePoints(a, {0.5, 80.0f, kSpecCurveLinear}, 0.5), 20.0f);

    // Single Step gives the second value except in the last thousandth.
    const CSpecEnvPoint from{0.0, 10.0f, 1}, to{1.0, 90.0f, kSpecCurveSingleStep};
    EXPECT_FLOAT_EQ(CSpecEnvelope::InterpolatePoints(from, to, 0.0), 90.0f);
    EXPECT_FLOAT_EQ(CSpecEnvelope::InterpolatePoints(from, to, 0.998), 90.0f);
    EXPECT_FLOAT_EQ(CSpecEnvelope::InterpolatePoints(from, to, 0.9995), 10.0f);
    EXPECT_FLOAT_EQ(CSpecEnvelope::InterpolatePoints(from, to, 3.0), 10.0f);  // beyond: entry 999
    const CSpecEnvPoint fiveStep{1.0, 90.0f, kSpecCurve5Step};
    // The segment spans 80 units, and the step table gives 0.2 at time 0.1 and 0.4 at 0.3: 10 + 80
    // * 0.2 = 26 and 10 + 80 * 0.4 = 42.
    EXPECT_NEAR(CSpecEnvelope::InterpolatePoints(from, fiveStep, 0.1), 26.0f, 1e-3f);
    EXPECT_NEAR(CSpecEnvelope::InterpolatePoints(from, fiveStep, 0.3), 42.0f, 1e-3f);

    // Results stay in 0..100 whatever the points hold; a time that is no number takes entry 0.
    EXPECT_FLOAT_EQ(CSpecEnvelope::InterpolatePoints({0, 50, 1}, {1, 400, 1}, 0.9), 100.0f);
    EXPECT_FLOAT_EQ(CSpecEnvelope::InterpolatePoints(from, {1, 90, 1}, std::numeric_limits<double>::quiet_NaN()), 10.0f);
}

TEST(SpecEnvelope, StoredValuesAreRoundedToTheValueSteps)
{
    struct Case {
        int32_t steps;
        float value;
        float stored;
    };
    // Values snap to the nearest multiple of 100 / steps. With 24 steps a step is 4.1667, so 35.5
    // is 8.52 steps, rounds to 9 and is stored as 37.5; 2.0 is 0.48 steps and becomes 0. Values
    // outside 0..100 end at the nearer limit, and NaN becomes 0.
    const Case cases[] = {
        {24, 33.4f, 33.333332f}, {24, 35.5f, 37.5f},  {24, 2.0f, 0.0f},     {24, 2.1f, 4.1666665f},
        {1000, 50.0f, 50.0f},    {1000, 12.34f, 12.3f}, {24, -3.0f, 0.0f},  {24, 150.0f, 100.0f},
        {2, 74.0f, 50.0f},       {2, 76.0f, 100.0f},  {24, std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const Case& c : cases) {
        Env e;
        e.env->SetValueSteps(c.steps);
        e.env->StorePoint(0, 0.5, c.value, 1);
        EXPECT_FLOAT_EQ(e.env->GetPoint(0).value, c.stored) << c.steps << " " << c.value;
        EXPECT_FLOAT_EQ(e.env->GetDefault(), c.stored);  // index 0 sets the current default
        EXPECT_TRUE(e.Codes().empty());                   // storing alone notifies nothing
    }
    Env e;
    // Two is the smallest step count, which still leaves the values 0, 50 and 100.
    e.env->SetValueSteps(1);
    EXPECT_EQ(e.env->GetValueSteps(), 2);
}

// ---- edits --------------------------------------------------------------------------------

TEST(SpecEnvelope, PointEditsCountNotifyAndKeepTheDefaultOnTheFirstPoint)
{
    Env e;
    e.env->SetRange(0.0, 100.0, false);
    e.events.events.clear();
    // Edits of the envelope are counted on its parent lane too. Tests compare differences because
    // earlier calls may already have raised the count.
    const int32_t laneCount = e.lane->GetChangeCount();
    // The arguments are value, shape and timeline seconds, unlike StorePoint, which takes the time
    // first. The result is the index where the point landed in time order, so the insert at 20 s
    // returns 0 and pushes the others back.
    EXPECT_EQ(e.env->InsertPointAt(30.0f, 1, 50.0), 0);
    EXPECT_EQ(e.env->InsertPointAt(70.0f, 1, 80.0), 1);
    EXPECT_EQ(e.env->InsertPointAt(10.0f, 6, 20.0), 0);
    EXPECT_EQ(e.env->InsertPointAt(50.0f, 1, 60.0), 2);
    EXPECT_EQ(PointsOf(*e.env), (std::vector<CSpecEnvPoint>{{0.2, 10, 6}, {0.5, 30, 1}, {0.6, 50, 1}, {0.8, 70, 1}}));
    EXPECT_FLOAT_EQ(e.env->GetDefault(), 10.0f);
    EXPECT_EQ(e.lane->GetChangeCount(), laneCount + 4);
    EXPECT_EQ(e.Codes(), std::vector<int32_t>(4, kSpecEvtEnvPoints));

    // Removing counts a change but sends nothing; the default follows the new first point.
    e.events.events.clear();
    EXPECT_TRUE(e.env->RemovePoint(0));
    // Three points are left, so index 3 is out of range. The refused removal counts no change: the
    // total below is four inserts plus one removal.
    EXPECT_FALSE(e.env->RemovePoint(3));
    EXPECT_FLOAT_EQ(e.env->GetDefault(), 30.0f);
    EXPECT_TRUE(e.Codes().empty());
    EXPECT_EQ(e.lane->GetChangeCount(), laneCount + 5);

    // A move makes the checksum stale; the points keep their order.
    const uint32_t before = e.env->GetChecksum();
    EXPECT_FALSE(e.env->IsChecksumStale());
    e.env->MovePoint(0, 90.0);
    EXPECT_TRUE(e.env->IsChecksumStale());
    EXPECT_DOUBLE_EQ(e.env->GetPoint(0).time, 0.9);
    EXPECT_NE(e.env->GetChecksum(), before);

    // The second argument is a menu command, not a shape code. The result tells whether the
    // command is known, not whether a point was changed.
    EXPECT_EQ(e.env->SetPointShape(1, 40136), 1);
    EXPECT_EQ(e.env->GetPoint(1).shape, kSpecCurveSharp);
    EXPECT_EQ(e.env->SetPointShape(1, 40999), 0);
    EXPECT_EQ(e.env->SetPointShape(9, 40121), 1);  // a known command with no such point

    e.events.events.clear();
    e.env->SetEnabled(true);
    // Setting the state it already has sends nothing, so one event is expected for two calls.
    e.env->SetEnabled(true);
    EXPECT_EQ(e.Codes(), std::vector<int32_t>{kSpecEvtEnvEnabled});

    e.env->Clear();
    EXPECT_EQ(e.env->GetPointCount(), 0);
    // Clearing brings back the initial default given at creation, since no first point is left to
    // follow.
    EXPECT_FLOAT_EQ(e.env->GetDefault(), 50.0f);
}

TEST(SpecEnvelope, ChecksumIsTheCrcOfTheDefaultAndThePoints)
{
    Env e;
    e.Points({{0.1, 20, 1}, {0.9, 60, 3}});
    // Points stored 20 at index 0, so the first point's value has the same four bytes as the
    // current default, which the checksum covers first.
    const uint32_t first = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(&e.env->GetPoint(0).value), 4));
    // zlib inverts the start value it is given, so passing ~first makes the second pass start from
    // the finished first CRC unchanged. Passing first would instead give the ordinary CRC of both
    // blocks joined. The 32 bytes are two points of 16 bytes each, read as one contiguous array.
    const uint32_t expected = uint32_t(crc32(~first, reinterpret_cast<const Bytef*>(&e.env->GetPoint(0)), 32));
    EXPECT_EQ(e.env->GetChecksum(), expected);

    Env other;
    other.Points({{0.1, 20, 1}, {0.9, 60, 3}});
    const int32_t count = other.env->GetChangeCount();
    other.env->CopyPointsFrom(e.env.get());  // equal checksums: nothing happens
    EXPECT_EQ(other.env->GetChangeCount(), count);
    e.env->InsertPointAt(90, 1, e.env->GetLength());
    other.env->CopyPointsFrom(e.env.get());
    EXPECT_EQ(PointsOf(*other.env), PointsOf(*e.env));
    EXPECT_EQ(other.env->GetChecksum(), e.env->GetChecksum());
    // A single event for two calls: the copy with equal checksums sent none.
    EXPECT_EQ(other.Codes(), std::vector<int32_t>{kSpecEvtEnvPoints});
}

TEST(SpecEnvelope, SnapValueRoundsToTheCoarseGridOrTheInitialDefault)
{
    struct Case {
        float value;
        int32_t coarse;
        float snapped;
    };
    // Initial default 50.
    const Case cases[] = {
        {73.4f, 10, 70.0f},  // grid of 10: 7 × 10
        {57.0f, 10, 50.0f},  // the default lies within one grid step
        {61.0f, 10, 50.0f},  // one grid step away still counts as near
        {71.0f, 10, 70.0f},
        {62.7f, 100, 62.0f}, // grid of 1: truncated
        {50.3f, 200, 50.0f}, // grid below 1: the default within half a unit
        {50.7f, 200, 50.7f},
        {33.0f, 0, 50.0f},   // coarse steps below 1 count as 1: a grid of 100
    };
    for (const Case& c : cases) {
        Env e;
        e.Points({{0.5, 10, 1}, {0.8, 10, 1}});
        e.env->SnapValue(1, c.value, c.coarse);
        EXPECT_FLOAT_EQ(e.env->GetPoint(1).value, c.snapped) << c.value << " / " << c.coarse;
        // Snapping point 1 leaves the default with point 0. The block after the loop snaps point 0
        // and sees the default move along.
        EXPECT_FLOAT_EQ(e.env->GetDefault(), 10.0f);
    }
    Env e;
    e.Points({{0.5, 10, 1}});
    e.env->SnapValue(0, 73.0f, 10);
    EXPECT_FLOAT_EQ(e.env->GetPoint(0).value, 70.0f);
    EXPECT_FLOAT_EQ(e.env->GetDefault(), 70.0f);
    e.env->SnapValue(-1, 91.0f, 10);  // no point: only the current default
    EXPECT_FLOAT_EQ(e.env->GetDefault(), 90.0f);
    EXPECT_FLOAT_EQ(e.env->GetPoint(0).value, 70.0f);
}

TEST(SpecEnvelope, PresetsReplaceThePoints)
{
    Env e;
    // Shape 0 asks for no particular curve, and the points come out with shape 1, Linear.
    e.env->SetShape(kSpecPresetFlatS, 0);
    EXPECT_EQ(PointsOf(*e.env), (std::vector<CSpecEnvPoint>{{0, 50, 1}, {0.25, 0, 1}, {0.75, 100, 1}, {1, 50, 1}}));
    e.env->SetShape(kSpecPresetTriangleUp, kSpecCurveSmooth);
    EXPECT_EQ(PointsOf(*e.env), (std::vector<CSpecEnvPoint>{{0, 0, 6}, {0.5, 100, 6}, {1, 0, 6}}));
    EXPECT_FLOAT_EQ(e.env->GetDefault(), 0.0f);
    EXPECT_EQ(e.env->ApplyShapePreset(40304), 1);
    EXPECT_EQ(PointsOf(*e.env), (std::vector<CSpecEnvPoint>{{0, 100, 1}, {1, 0, 1}}));
    EXPECT_EQ(e.env->ApplyShapePreset(40306), 0);
    EXPECT_EQ(e.env->ApplyShapePreset(40300), 1);
    EXPECT_EQ(e.env->GetPointCount(), 0);
    // The preset without points leaves the default at 100, unlike Clear, which returns to the
    // initial 50.
    EXPECT_FLOAT_EQ(e.env->GetDefault(), 100.0f);
    e.env->SetShape(77, 1);
    EXPECT_EQ(e.env->GetPointCount(), 0);
}

TEST(SpecEnvelope, RangesMoveOrKeepThePoints)
{
    Env e;
    e.env->SetRange(100.0, 100.0, false);
    e.Points({{0.2, 20, 1}, {0.6, 60, 1}});
    e.events.events.clear();

    e.env->SetRange(100.00005, 100.00005, true);  // within 1e-4: nothing
    EXPECT_TRUE(e.Codes().empty());

    // In the new range 110..160 s, 120 s becomes 10 / 50 = 0.2 and 160 s becomes 50 / 50 = 1.0.
    // The first point's fraction matches its old one only because of the numbers chosen; the
    // second shows the conversion.
    e.env->SetRange(110.0, 50.0, true);  // timeline times 120 and 160 stay
    EXPECT_NEAR(e.env->GetPoint(0).time, 0.2, 1e-12);
    EXPECT_NEAR(e.env->GetPoint(1).time, 1.0, 1e-12);
    EXPECT_FLOAT_EQ(e.env->GetValueAt(120.0), 20.0f);

    // Without keeping timeline times the fractions stay as they are, so the point at 0.2 now lies
    // at 200 + 0.2 * 100 = 220 s.
    e.env->SetRange(200.0, 100.0, false);  // the points move and stretch with the range
    EXPECT_NEAR(e.env->GetPoint(0).time, 0.2, 1e-12);
    EXPECT_FLOAT_EQ(e.env->GetValueAt(220.0), 20.0f);

    // The start is held within 0..28800 s and the length within 0.05..28800 s, so a zero length
    // cannot become the divisor when seconds are turned into fractions.
    e.env->SetRange(-5.0, 0.0, false);
    EXPECT_DOUBLE_EQ(e.env->GetStart(), 0.0);
    EXPECT_DOUBLE_EQ(e.env->GetLength(), 0.05);
    e.env->SetRange(30000.0, 40000.0, false);
    EXPECT_DOUBLE_EQ(e.env->GetStart(), 28800.0);
    EXPECT_DOUBLE_EQ(e.env->GetLength(), 28800.0);

    e.env->ShiftBy(0.00009);
    EXPECT_DOUBLE_EQ(e.env->GetStart(), 28800.0);
    e.env->ShiftBy(-800.0);
    EXPECT_DOUBLE_EQ(e.env->GetStart(), 28000.0);
    e.env->ShiftBy(-30000.0);
    EXPECT_DOUBLE_EQ(e.env->GetStart(), 0.0);
}

TEST(SpecEnvelope, CropKeepsTheCurveAndAddsEndPoints)
{
    Env e;
    e.env->SetRange(0.0, 100.0, false);
    e.Points({{0.1, 0, 1}, {0.5, 100, 1}, {0.9, 0, 1}});
    const float at30 = e.env->GetValueAt(30.0), at70 = e.env->GetValueAt(70.0);
    // The points at 10 s and 90 s fall outside and are dropped. New ones at 30 s and 70 s take the
    // curve's values there, about 50 each, and the peak at 50 s becomes (50 - 30) / 40 = 0.5.
    e.env->CropTo(30.0, 70.0);
    EXPECT_DOUBLE_EQ(e.env->GetStart(), 30.0);
    EXPECT_DOUBLE_EQ(e.env->GetLength(), 40.0);
    ASSERT_EQ(e.env->GetPointCount(), 3);
    EXPECT_DOUBLE_EQ(e.env->GetPoint(0).time, 0.0);
    EXPECT_DOUBLE_EQ(e.env->GetPoint(1).time, 0.5);  // timeline time 50 kept
    EXPECT_DOUBLE_EQ(e.env->GetPoint(2).time, 1.0);
    EXPECT_NEAR(e.env->GetValueAt(30.0), at30, 0.1f);
    EXPECT_NEAR(e.env->GetValueAt(70.0), at70, 0.1f);
    EXPECT_NEAR(e.env->GetValueAt(50.0), 100.0f, 1e-4f);
    EXPECT_FLOAT_EQ(e.env->GetDefault(), e.env->GetPoint(0).value);

    // A crop where the curve is flat at both ends adds nothing.
    Env flat;
    flat.env->SetRange(0.0, 100.0, false);
    flat.Points({{0.4, 30, 1}, {0.6, 30, 1}});
    flat.env->CropTo(40.0, 60.0);
    EXPECT_EQ(flat.env->GetPointCount(), 2);
    EXPECT_DOUBLE_EQ(flat.env->GetPoint(1).time, 1.0);
}

TEST(SpecEnvelope, ClearAndCopyRanges)
{
    Env e;
    e.env->SetRange(0.0, 100.0, false);
    e.Points({{0.1, 10, 1}, {0.3, 30, 1}, {0.5, 50, 1}, {0.7, 70, 1}});
    EXPECT_EQ(e.env->ClearRange(80.0, 90.0), 0);
    // The offset of 5e-7 s is 5e-9 of the 100 s range, so the point at 30 s still counts as
    // inside, as does the one at 50 s on the far end. The result is 1 although two points go: it
    // says whether something was removed, not how many.
    EXPECT_EQ(e.env->ClearRange(30.0 + 5e-7, 50.0), 1);  // within 1e-8 of from, normalised
    EXPECT_EQ(PointsOf(*e.env), (std::vector<CSpecEnvPoint>{{0.1, 10, 1}, {0.7, 70, 1}}));
    EXPECT_EQ(e.env->ClearRange(0.0, 20.0), 1);
    EXPECT_FLOAT_EQ(e.env->GetDefault(), 70.0f);  // follows the new first point

    // Copying from another range: this one spans 0..100 s, the source 50..250 s.
    Env dst, src;
    dst.env->SetRange(0.0, 100.0, false);
    dst.Points({{0.1, 10, 1}, {0.6, 60, 1}, {0.9, 90, 1}});
    src.env->SetRange(50.0, 200.0, false);
    src.Points({{0.05, 25, 2}, {0.1, 35, 3}, {0.4, 95, 1}});  // 60, 70, 130 s
    EXPECT_EQ(dst.env->CopyRangeFrom(src.env.get(), 60.0, 80.0), 0);  // the source is disabled
    src.env->SetEnabled(true);
    dst.events.events.clear();
    // Copying goes through timeline seconds: the source's 0.05 is 50 + 0.05 * 200 = 60 s, which is
    // 0.6 here. The target's own point at 60 s is replaced, the source's at 130 s lies outside,
    // and both copies share one event.
    EXPECT_EQ(dst.env->CopyRangeFrom(src.env.get(), 60.0, 80.0), 1);
    EXPECT_EQ(PointsOf(*dst.env), (std::vector<CSpecEnvPoint>{{0.1, 10, 1}, {0.6, 25, 2}, {0.7, 35, 3}, {0.9, 90, 1}}));
    EXPECT_EQ(dst.Codes(), std::vector<int32_t>{kSpecEvtEnvPoints});

    // Into an empty envelope the copies arrive in order; a range before every source
    // point copies nothing.
    Env empty;
    empty.env->SetRange(0.0, 100.0, false);
    // The result is 1 even though nothing was copied, so it must not be read as a count of points.
    EXPECT_EQ(empty.env->CopyRangeFrom(src.env.get(), 0.0, 40.0), 1);
    EXPECT_EQ(empty.env->GetPointCount(), 0);
    EXPECT_EQ(empty.env->CopyRangeFrom(src.env.get(), 55.0, 100.0), 1);
    EXPECT_EQ(PointsOf(*empty.env), (std::vector<CSpecEnvPoint>{{0.6, 25, 2}, {0.7, 35, 3}}));
    EXPECT_FLOAT_EQ(empty.env->GetDefault(), 25.0f);
}

TEST(SpecEnvelope, CopyFromTakesEverything)
{
    Env a, b(80.0f);
    a.env->SetRange(10.0, 20.0, false);
    a.env->SetValueSteps(24);
    a.env->SetEnabled(true);
    a.Points({{0.5, 50, 7}});
    // The target starts with an initial default of 80, so the 50 below must come from the source.
    // The whole copy is announced by one event, with no separate ones for points or the enabled
    // state.
    b.env->CopyFrom(a.env.get());
    EXPECT_EQ(PointsOf(*b.env), PointsOf(*a.env));
    EXPECT_FLOAT_EQ(b.env->GetInitialDefault(), 50.0f);
    EXPECT_EQ(b.env->GetValueSteps(), 24);
    EXPECT_TRUE(b.env->IsEnabled());
    EXPECT_DOUBLE_EQ(b.env->GetLength(), 20.0);
    EXPECT_EQ(b.Codes(), std::vector<int32_t>{kSpecEvtEnvCopied});
}

// ---- serialisation ------------------------------------------------------------------------

namespace {

// v selects the layout to write and count is the point count asked for; trailing zeros go behind
// the finished fixture to play the part of whatever follows it in a stream.
Bytes EnvelopeFixture(uint32_t v, int32_t count = 2, size_t trailing = 0)
{
    CFixtureWriter w;
    WriteEnvelopeFixture(w, v, count);
    w.Zeros(trailing);
    return w.Get();
}

}  // namespace

TEST(SpecEnvelopeArchive, EveryLayoutLoadsAndRoundTrips)
{
    for (uint32_t v : {0x04020004u, 0x04010008u, 0x04010007u, 0x040000F5u, 0x040000F4u, 0x03320040u, 0x0332003Fu,
                       0x03010002u, 0x03010001u, 0x0200006Du, 0x0200006Cu}) {
        SCOPED_TRACE(testing::Message() << std::hex << v);
        // In the oldest layout the envelope loads with the longest range, Linear shapes, no lock
        // and its current default equal to the initial one; the checks below branch on this.
        const bool oldest = v <= 0x0200006C;
        Env e(0.0f);
        ASSERT_TRUE(LoadFromBytes(*e.env, EnvelopeFixture(v)));
        EXPECT_EQ(e.env->GetOwnerType(), 2);
        EXPECT_FLOAT_EQ(e.env->GetInitialDefault(), 50.0f);
        EXPECT_TRUE(e.env->IsEnabled());
        EXPECT_EQ(e.env->GetValueSteps(), 24);
        EXPECT_DOUBLE_EQ(e.env->GetStart(), 10.0);
        EXPECT_DOUBLE_EQ(e.env->GetLength(), oldest ? 28800.0 : 40.0);
        EXPECT_FLOAT_EQ(e.env->GetDefault(), oldest ? 50.0f : 20.0f);
        EXPECT_EQ(PointsOf(*e.env), (std::vector<CSpecEnvPoint>{{0.25, 20, oldest ? 1 : 6}, {0.75, 80, oldest ? 1 : 8}}));
        // From 0x03320040 on, the checksum is taken from the bytes and returned as read, without
        // recomputing. Older layouts load with it stale, so the first GetChecksum works it out.
        EXPECT_EQ(e.env->IsChecksumStale(), v < 0x03320040);
        if (v >= 0x03320040) {
            EXPECT_EQ(e.env->GetChecksum(), 0xABCD1234u);
        }
        EXPECT_EQ(e.env->IsLocked(), v > 0x0200006C);
        EXPECT_EQ(e.Codes(), std::vector<int32_t>{kSpecEvtEnvCopied});
        if (!oldest) {
            // 40 s is (40 - 10) / 40 = 0.75, the second point. The oldest layout is left out
            // because its length of 28800 s puts 40 s elsewhere.
            EXPECT_FLOAT_EQ(e.env->GetValueAt(40.0), 80.0f);
        }

        // Stored again in the current form, the envelope reads back the same.
        const Bytes saved = SaveToBytes(*e.env);
        Env back(0.0f);
        ASSERT_TRUE(LoadFromBytes(*back.env, saved));
        // The second save is compared with the first, not with the fixture, because storing uses
        // the current form whatever layout was loaded.
        EXPECT_EQ(SaveToBytes(*back.env), saved);
        EXPECT_EQ(PointsOf(*back.env), PointsOf(*e.env));
        EXPECT_DOUBLE_EQ(back.env->GetStart(), e.env->GetStart());
        EXPECT_DOUBLE_EQ(back.env->GetLength(), e.env->GetLength());
        EXPECT_FLOAT_EQ(back.env->GetDefault(), e.env->GetDefault());
        EXPECT_EQ(back.env->GetChecksum(), e.env->GetChecksum());
        EXPECT_EQ(back.env->IsLocked(), e.env->IsLocked());
    }
}

TEST(SpecEnvelopeArchive, PointCountsBeyondTheBytesAreRefused)
{
    for (uint32_t v : {0x04020004u, 0x03010001u, 0x0200006Cu}) {
        SCOPED_TRACE(testing::Message() << std::hex << v);
        Env e;
        EXPECT_EQ(LoadError(*e.env, EnvelopeFixture(v, 1 << 30)), kFileShortRead);
        // A negative count is refused like an oversized one rather than taken as an empty list.
        EXPECT_EQ(LoadError(*e.env, EnvelopeFixture(v, -1)), kFileShortRead);
        Bytes cut = EnvelopeFixture(v);
        // Here the count is right but the bytes end early.
        cut.resize(cut.size() - 20);
        EXPECT_EQ(LoadError(*e.env, cut), kFileShortRead);
    }
    // Bytes of what follows the chunk do not count for its points.
    Env e;
    EXPECT_EQ(LoadError(*e.env, EnvelopeFixture(0x04020004u, 6, 64)), kFileShortRead);
    // The same trailing bytes behind a count that fits do not lead to a short read.
    EXPECT_EQ(LoadError(*e.env, EnvelopeFixture(0x04020004u, 2, 64)), -1);
}

TEST(SpecEnvelopeArchive, LoadedStepCountsBelowTwoBecomeTwo)
{
    Bytes bytes = EnvelopeFixture(0x04020004u);
    // The value steps follow the base chunk (16 + 8), the chunk head (16) and four fields.
    const size_t at = 24 + 16 + 16;
    int32_t steps;
    std::memcpy(&steps, bytes.data() + at, 4);
    // Guards the hand-computed offset of 56: if the layout shifts, the test stops here instead of
    // overwriting another field.
    ASSERT_EQ(steps, 24);
    steps = 0;
    std::memcpy(bytes.data() + at, &steps, 4);
    Env e;
    ASSERT_TRUE(LoadFromBytes(*e.env, bytes));
    EXPECT_EQ(e.env->GetValueSteps(), 2);
    e.env->StorePoint(0, 0.5, 70.0f, 1);
    // With two steps a step is 50, so 70 is 1.4 steps and rounds to 50. This shows that the
    // corrected count is the one used for rounding.
    EXPECT_FLOAT_EQ(e.env->GetPoint(0).value, 50.0f);
}
