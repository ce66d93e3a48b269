/*
 * Tests the transition families from their stored parameter records to the pixels they draw. The
 * record tests save, load and reset a family through a CSpecEffect and compare raw bytes. The push
 * tests register a recorder in place of the real transform, attach a family to an effect and
 * compare the property strings it sends. The item tests build a small document with the built-in
 * transforms and compose frames through CVideoEffMgr. Transform registration, the recorder's
 * results and the catalogue are global state, so the fixtures put them back after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "FixtureWriter.h"
#include "FrameHelpers.h"
#include "PushRecorder.h"
#include "RecordingMenu.h"
#include "TestNode.h"
#include "effects/DXTransform.h"
#include "effects/PropBag.h"
#include "effects/VTransBase.h"
#include "effects/VTransFamilies.h"
#include "effects/VideoEffMgr.h"
#include "effects/VideoFX.h"
#include "effects/VideoTrans.h"
#include "effects/tables/VideoTransCatalogue.h"
#include "foundation/AppVersion.h"
#include "mixdoc/EffectCatalogue.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecTrackFx.h"

using namespace velmor;

namespace {

using Words = std::vector<uint32_t>;
using Pairs = PushedPairs;

// Builds a record as an effect stores it: the version word, then the fields, in the machine's byte
// order. Two fields such as {4, 3} give 12 bytes; no fields give the 4 version bytes alone.
std::vector<uint8_t> Blob(uint32_t version, const Words& words)
{
    std::vector<uint8_t> blob(4 + words.size() * 4);
    std::memcpy(blob.data(), &version, 4);
    if (!words.empty()) std::memcpy(blob.data() + 4, words.data(), words.size() * 4);
    return blob;
}

uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }
// A double fills two record words, low half first: 1.0 becomes {0, 0x3FF00000}, which is how the
// Fade defaults below end.
Words Bits(double value)
{
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    return {uint32_t(bits), uint32_t(bits >> 32)};
}

// Saves the family into a fresh effect and copies the bytes out, because the effect is let go when
// this function returns.
std::vector<uint8_t> Saved(CVTransBase& family)
{
    SpecRef<CSpecEffect> effect(SpecEffect_New(nullptr));
    EXPECT_EQ(family.SaveParams(effect.get()), 1);
    return std::vector<uint8_t>(effect->GetParams(), effect->GetParams() + effect->GetParamsSize());
}

std::unique_ptr<CVTransBase> Make(int32_t row) { return std::unique_ptr<CVTransBase>(VideoTrans_Create(VideoTrans_GetRow(row)->clsid)); }

struct RecordCase {
    int32_t row;
    Words defaults;  // after the version
    int hasDialog = 1;
};

// The fields each family saves before anything is loaded. Families without fields also have no
// settings dialog, hence the 0 in the third place.
const RecordCase kRecords[] = {
    {kVideoTransRowBarnDoors, {1, 1}},
    {kVideoTransRowBlinds, {10}},
    {kVideoTransRowCheckerBoard, {2, 10, 10}},
    {kVideoTransRowCompositor1, {17}},
    {kVideoTransRowFade, {0, 0, 0x3FF00000}},
    {kVideoTransRowGradientWipe, {0x3E800000, 0}},
    {kVideoTransRowInset, {}, 0},
    {kVideoTransRowIris, {1, 3}},
    {kVideoTransRowPixelate, {0, 20}},
    {kVideoTransRowRadialWipe, {0}},
    {kVideoTransRowRandomBars, {0}},
    {kVideoTransRowRandomDissolve, {}, 0},
    {kVideoTransRowSlide, {5, 0}},
    {kVideoTransRowSpiral, {16, 16}},
    {kVideoTransRowStretch, {2}},
    {kVideoTransRowStrips, {0}},
    {kVideoTransRowWheel, {4}},
    {kVideoTransRowZigZag, {4, 3}},
};

using Recorder = PushRecorder;

// Swaps a row's transform for the recorder, so that a test sees what a family pushes without
// drawing anything.
struct RecordedPushes : ::testing::Test {
    void TearDown() override
    {
        // The recorder stays registered under the class ids used by a test. Clearing all rows
        // before registering the built-in transforms keeps it from answering in later tests.
        for (int32_t row = 0; row < kVideoTransCount; ++row) DXTransform_Unregister(VideoTrans_GetRow(row)->clsid);
        DXTransform_RegisterBuiltIn();
        Recorder::answer = kHrOk;
    }
    // Attaches a new family of the row to an effect holding the blob; the Attach result.
    int Attach(int32_t row, const std::vector<uint8_t>& blob)
    {
        const Guid& clsid = VideoTrans_GetRow(row)->clsid;
        // Must come before the family attaches, since attaching is what creates the transform
        // found under this class id. The recorder's results are static, so they are cleared for
        // each call and can still be read after the transform is gone.
        DXTransform_Register(clsid, u"recorder", [] { return std::make_unique<Recorder>(); });
        Recorder::pairs.clear();
        Recorder::loads = 0;
        SpecRef<CSpecEffect> effect(SpecEffect_New(nullptr));
        effect->SetParams(blob.data(), int32_t(blob.size()));
        // The family is a temporary that dies at the end of this statement; the recorded pairs and
        // load count outlive it.
        return Make(row)->Attach(effect.get());
    }
};

}  // namespace

TEST(TransitionRecords, DefaultsRoundTripResetAndDialogs)
{
    for (const RecordCase& c : kRecords) {
        std::unique_ptr<CVTransBase> family = Make(c.row);
        ASSERT_TRUE(family);
        EXPECT_EQ(std::u16string(family->GetName().GetString()), VideoTrans_GetRow(c.row)->name);
        // A family that has loaded nothing saves the running program's version ahead of its
        // defaults.
        EXPECT_EQ(Saved(*family), Blob(GetAppVersion(), c.defaults)) << c.row;
        EXPECT_EQ(family->HasSettingsDialog(), c.hasDialog) << c.row;
        EXPECT_EQ(family->CreateSettingsDialog(nullptr), nullptr);

        // Another version and every field changed: loaded byte for byte, saved back the same,
        // and Reset keeps it.
        Words changed = c.defaults;
        // Moves each field off its default, even beyond the choices a family knows: Barn Doors {1,
        // 1} becomes {4, 4}. The bytes must still come back unchanged, so loading may not correct
        // such values.
        for (uint32_t& w : changed) w += 3;
        // Adding 3 to the high word of 1.0 would give an overlap above 1, which loading clamps,
        // and the saved bytes would then differ from the blob.
        if (c.row == kVideoTransRowFade) changed = {3, Bits(0.5)[0], Bits(0.5)[1]};  // overlap stays within 0..1
        // The version differs from the program's, so the comparison also proves that saving writes
        // the loaded version back rather than the current one.
        const std::vector<uint8_t> blob = Blob(0x01020003, changed);
        SpecRef<CSpecEffect> effect(SpecEffect_New(nullptr));
        effect->SetParams(blob.data(), int32_t(blob.size()));
        family->LoadParams(effect.get());
        EXPECT_EQ(Saved(*family), blob) << c.row;
        EXPECT_EQ(family->Reset(), 1);
        EXPECT_EQ(Saved(*family), blob) << c.row;

        // An effect without a blob makes LoadParams answer 0 and must leave the record loaded
        // before as it was.
        SpecRef<CSpecEffect> empty(SpecEffect_New(nullptr));
        EXPECT_EQ(family->LoadParams(empty.get()), 0);
        EXPECT_EQ(Saved(*family), blob) << c.row;
    }
}

TEST(TransitionRecords, CompositorOperationTable)
{
    // The position in the table is what a record stores and the code is what gets pushed. They
    // agree up to 10, then jump: position 11 has code 19 and position 17 has code 25.
    const int32_t codes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 19, 20, 21, 22, 23, 24, 25};
    for (int32_t i = 0; i < kCompositorOpCount; ++i) EXPECT_EQ(CompositorOpTable[i].code, codes[i]);
    EXPECT_EQ(std::u16string(CompositorOpTable[11].name), u"B only");
    EXPECT_EQ(std::u16string(CompositorOpTable[17].name), u"B + A");
}

TEST_F(RecordedPushes, EachFamilyPushesItsRecordInOrder)
{
    const uint32_t v = GetAppVersion();
    const uint32_t minus1 = uint32_t(-1);
    // Fields are in record order, pairs in push order, and the two can differ: Zig Zag stores rows
    // before columns, so {4, 3} pushes GridSizeX 3 and GridSizeY 4. A choice outside its table
    // drops just the properties it selects: Checker Board {4, 2, 3} loses Direction but keeps both
    // square counts. Plain numbers go out unchecked and signed, so Blinds pushes -1. Fractions are
    // rounded to two decimals, 0.126 to 0.13.
    const struct { int32_t row; Words fields; Pairs pushed; } cases[] = {
        {kVideoTransRowZigZag, {4, 3}, {{u"GridSizeX", u"3"}, {u"GridSizeY", u"4"}}},
        {kVideoTransRowBarnDoors, {0, 1}, {{u"Orientation", u"horizontal"}, {u"Motion", u"in"}}},
        {kVideoTransRowBarnDoors, {1, 0}, {{u"Orientation", u"vertical"}, {u"Motion", u"out"}}},
        {kVideoTransRowBlinds, {0}, {{u"Bands", u"0"}}},
        {kVideoTransRowBlinds, {minus1}, {{u"Bands", u"-1"}}},
        {kVideoTransRowCheckerBoard, {0, 5, 7}, {{u"Direction", u"up"}, {u"SquaresX", u"7"}, {u"SquaresY", u"5"}}},
        {kVideoTransRowCheckerBoard, {3, 10, 10}, {{u"Direction", u"left"}, {u"SquaresX", u"10"}, {u"SquaresY", u"10"}}},
        {kVideoTransRowCheckerBoard, {4, 2, 3}, {{u"SquaresX", u"3"}, {u"SquaresY", u"2"}}},
        {kVideoTransRowCompositor1, {17}, {{u"Function", u"25"}}},
        {kVideoTransRowCompositor1, {11}, {{u"Function", u"19"}}},
        {kVideoTransRowCompositor1, {0}, {{u"Function", u"0"}}},
        {kVideoTransRowCompositor1, {18}, {}},
        {kVideoTransRowCompositor1, {minus1}, {}},
        {kVideoTransRowFade, {0, Bits(0.126)[0], Bits(0.126)[1]}, {{u"Overlap", u"0.13"}}},
        {kVideoTransRowGradientWipe, {Bits(0.25f), 3}, {{u"WipeStyle", u"1"}, {u"Motion", u"reverse"}, {u"GradientSize", u"0.25"}}},
        {kVideoTransRowGradientWipe, {Bits(0.5f), 0}, {{u"WipeStyle", u"0"}, {u"Motion", u"forward"}, {u"GradientSize", u"0.50"}}},
        {kVideoTransRowGradientWipe, {Bits(0.3f), 4}, {{u"GradientSize", u"0.30"}}},
        {kVideoTransRowIris, {1, 3}, {{u"IrisStyle", u"PLUS"}, {u"Motion", u"out"}}},
        {kVideoTransRowIris, {0, 5}, {{u"IrisStyle", u"STAR"}, {u"Motion", u"in"}}},
        {kVideoTransRowIris, {1, 6}, {{u"Motion", u"out"}}},
        {kVideoTransRowPixelate, {0, 20}, {{u"MaxSquare", u"20"}}},
        {kVideoTransRowRadialWipe, {2}, {{u"WipeStyle", u"RADIAL"}}},
        {kVideoTransRowRadialWipe, {3}, {}},
        {kVideoTransRowRandomBars, {1}, {{u"Orientation", u"vertical"}}},
        {kVideoTransRowRandomBars, {2}, {}},
        {kVideoTransRowSlide, {5, 1}, {{u"SlideStyle", u"PUSH"}, {u"bands", u"5"}}},
        {kVideoTransRowSpiral, {16, 8}, {{u"GridSizeX", u"8"}, {u"GridSizeY", u"16"}}},
        {kVideoTransRowStretch, {2}, {{u"StretchStyle", u"SPIN"}}},
        {kVideoTransRowStrips, {3}, {{u"Motion", u"rightup"}}},
        {kVideoTransRowStrips, {7}, {}},
        {kVideoTransRowWheel, {4}, {{u"Spokes", u"4"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Attach(c.row, Blob(v, c.fields)), 1) << c.row;
        EXPECT_EQ(Recorder::loads, 1) << c.row;  // also for an empty bag
        EXPECT_EQ(Recorder::pairs, c.pushed) << c.row << " " << c.fields[0];
    }
}

TEST_F(RecordedPushes, PushAnswersTheLoadAndFamiliesWithoutPropertiesPushNothing)
{
    const uint32_t v = GetAppVersion();
    Recorder::answer = kHrFail;
    // Strips choice 7 yields no pairs, but the empty bag is still loaded, so the 0 comes from the
    // failing load and not from a property.
    EXPECT_EQ(Attach(kVideoTransRowStrips, Blob(v, {7})), 0);
    EXPECT_EQ(Recorder::loads, 1);
    Recorder::answer = kHrOk;
    // These two families succeed without loading a bag at all, unlike a family whose bag merely
    // turns out empty.
    for (int32_t row : {kVideoTransRowInset, kVideoTransRowRandomDissolve}) {
        EXPECT_EQ(Attach(row, Blob(v, {})), 1);
        EXPECT_EQ(Recorder::loads, 0);
    }
    // Without a transform under the class id a family with properties cannot push.
    DXTransform_Unregister(VideoTrans_GetRow(kVideoTransRowWheel)->clsid);
    // Done by hand because the fixture's Attach would register the recorder again under the class
    // id just removed.
    SpecRef<CSpecEffect> effect(SpecEffect_New(nullptr));
    const std::vector<uint8_t> blob = Blob(v, {4});
    effect->SetParams(blob.data(), int32_t(blob.size()));
    EXPECT_EQ(Make(kVideoTransRowWheel)->Attach(effect.get()), 0);
}

namespace {

// A document item whose first slot holds the row's transition over 1..3 s, drawn by one
// manager.
template <int32_t Row>
struct TransitionItem : ::testing::Test {
    // The declaration order matters: the item is built from root, and members are destroyed in
    // reverse, so the manager and the item go before root.
    SpecRef<CTestNode> root{new CTestNode(nullptr, kSpecKindRoot)};
    SpecRef<CSpecTrackFx> item{SpecTrackFx_New(root.get(), nullptr)};
    SpecRef<CVideoEffMgr> mgr{new CVideoEffMgr};
    CSpecEffect* effect = nullptr;
    CVideoEffEntry* entry = nullptr;

    void SetUp() override
    {
        // The order counts. ParseVideoTrans marks the rows whose transforms are registered, so
        // registration comes first, and the catalogue has to be installed before the item can
        // apply an effect from it by class id.
        DXTransform_RegisterBuiltIn();
        ASSERT_TRUE(ParseVideoTrans());
        Effects_InstallCatalogue();
        effect = item->ApplyCatalogueEffect(1, VideoTrans_GetRow(Row)->clsid);
        ASSERT_NE(effect, nullptr);
        // The end comes first and the start second: the transition runs from 1 s to 3 s.
        effect->SetTimeRange(3.0, 1.0);
        entry = mgr->GetInstance(effect);
        ASSERT_NE(entry, nullptr);
    }
    void TearDown() override
    {
        // Hands the instance back while the effect and the manager still exist, then undoes the
        // global catalogue and availability marks.
        mgr->ReleaseInstance(effect, &entry);
        EffectCatalogue_Install(nullptr);
        VideoTrans_ClearAvailable();
    }
};

using IrisItem = TransitionItem<kVideoTransRowIris>;
using ZigZagItem = TransitionItem<kVideoTransRowZigZag>;

}  // namespace

TEST_F(IrisItem, DrawsBBeforeItsStartAndAAfterItsEndWithAFittedB)
{
    const uint32_t colourA = 0xC86440, colourB = 0x2080E0;
    // B at half A's size: centred over black, never enlarged.
    for (const auto& [time, inB, outside] : {std::tuple{0.0, colourB, 0u}, std::tuple{5.0, colourA, colourA}}) {
        // The frames are made anew for each time because Transform writes its picture into A and
        // returns that same frame.
        FrameRef a(SolidFrame(64, 48, colourA)), b(SolidFrame(32, 24, colourB));
        FrameRef out(mgr->Transform(effect, a.f, b.f, &entry, time));
        ASSERT_EQ(out.f, a.f);
        // B's 32 x 24 picture starts at (64 - 32) / 2 = 16 and (48 - 24) / 2 = 12, so it covers
        // columns 16..47 and rows 12..35. The checks take its centre, two opposite corners and the
        // pixels just beside them.
        EXPECT_EQ(PixelAt(*out, 32, 24), inB) << time;
        EXPECT_EQ(PixelAt(*out, 16, 12), inB) << time;
        EXPECT_EQ(PixelAt(*out, 47, 35), inB) << time;
        EXPECT_EQ(PixelAt(*out, 15, 12), outside) << time;
        EXPECT_EQ(PixelAt(*out, 48, 35), outside) << time;
        EXPECT_EQ(PixelAt(*out, 0, 0), outside) << time;
    }
    // Half-way the default plus-shaped iris has opened along both centre lines.
    FrameRef a(SolidFrame(64, 48, colourA)), b(SolidFrame(64, 48, colourB));
    // 2.0 s is the middle of 1..3 s. The plus has reached the ends of both centre lines, while the
    // corner at (2, 2) still shows B.
    FrameRef out(mgr->Transform(effect, a.f, b.f, &entry, 2.0));
    ASSERT_EQ(out.f, a.f);
    EXPECT_EQ(PixelAt(*out, 32, 2), colourA);
    EXPECT_EQ(PixelAt(*out, 2, 24), colourA);
    EXPECT_EQ(PixelAt(*out, 2, 2), colourB);
}

TEST_F(IrisItem, TheMenuListsExactlyTheRowsWithARegisteredTransform)
{
    RecordingMenu menu;
    // The class id passed in decides which item carries the check mark, here the Iris.
    VideoTrans_BuildMenu(menu, &effect->GetClassId());
    std::vector<int32_t> want;
    for (int32_t row = 0; row < kVideoTransCount; ++row) {
        const VideoTransRow* r = VideoTrans_GetRow(row);
        // A menu command is 46000 plus the catalogue row, listed in row order. Rows that need no
        // registration belong in the list even though no transform can be created for them.
        if (!r->needsRegistration || DXTransform_Create(r->clsid)) want.push_back(46000 + row);
    }
    std::vector<int32_t> got;
    for (const RecordingMenu::Item& i : menu.items) {
        got.push_back(i.id);
        EXPECT_EQ(i.checked, i.id == 46000 + kVideoTransRowIris);
    }
    EXPECT_EQ(got, want);
    // Every row.
    for (int32_t row = 0; row < kVideoTransCount; ++row)
        EXPECT_NE(std::find(got.begin(), got.end(), 46000 + row), got.end()) << row;
}

TEST_F(ZigZagItem, ARecordReadFromADocumentComposesByTheRule)
{
    // The effect as a document stores it, with the 12-byte record (version, 4 rows, 3
    // columns), read back into the item's effect.
    SpecRef<CSpecEffect> stored(SpecEffect_New(nullptr));
    // The copy takes over the effect's other data, so the parameter blob set next is what this
    // test supplies itself.
    stored->CopyFrom(effect);
    const std::vector<uint8_t> blob = Blob(GetAppVersion(), {4, 3});
    stored->SetParams(blob.data(), int32_t(blob.size()));
    ASSERT_TRUE(LoadFromBytes(*effect, SaveToBytes(*stored)));
    ASSERT_EQ(effect->GetParamsSize(), 12);

    // At p = 0.3 the order has passed q = 3.6 of its 12 cells of 16 x 12: the top row, and
    // the right-hand 60 % of the second row's last cell, which runs from right to left.
    FrameRef a(PatternFrame(48, 48, 1)), b(PatternFrame(48, 48, 2)), original(PatternFrame(48, 48, 1));
    // 1.6 s lies (1.6 - 1) / 2 = 0.3 into the transition. A is overwritten, so the expected pixels
    // come from a second, untouched frame with the same pattern.
    FrameRef out(mgr->Transform(effect, a.f, b.f, &entry, 1.6));
    ASSERT_EQ(out.f, a.f);
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 48; ++x) {
            // Rows 0..11 are the three finished cells. In the cell at columns 32..47 the pixel
            // centre decides: column 38 gives 9.5 / 16 = 0.594 and shows A, column 37 gives 10.5 /
            // 16 = 0.656 and still shows B.
            const bool showsA = y < 12 || (y < 24 && x >= 32 && (48 - x - 0.5) / 16 < 0.6);
            ASSERT_EQ(PixelAt(*out, x, y), PixelAt(showsA ? *original : *b, x, y)) << x << "," << y;
        }
}
