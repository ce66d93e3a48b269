/*
 * Checks the video effect families by round trip: a list of 32-bit words becomes a blob, an effect
 * carries it to an instance that loads it, and what the instance saves is compared byte for byte.
 * One table of expected fields per family feeds both the default and the stored-record tests.
 * Further tests pin the clamping of bad values, the envelope a new effect starts with and the text
 * shown for a level. The last one draws real frames through the manager, where two effects of one
 * class share an instance.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FxPictures.h"
#include "TestNode.h"
#include "effects/VFXBase.h"
#include "effects/VideoEffMgr.h"
#include "effects/VideoFX.h"
#include "effects/tables/VideoFxCatalogue.h"
#include "effects/video/VFXRotate.h"
#include "effects/video/VFXTinge.h"
#include "effects/video/VFXVibrate.h"
#include "effects/video/VFXZoom.h"
#include "foundation/AppVersion.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"

using namespace velmor;

namespace {

uint32_t F(float v) { return std::bit_cast<uint32_t>(v); }

// Borders has to be answered before the catalogue lookup because the catalogue has no row for it.
// An unknown name gives the zero Guid, for which VideoFX_Create returns null, so a misspelt name
// shows up as a failed creation.
Guid IdOf(const char16_t* name)
{
    if (std::u16string(name) == u"Borders") return kVideoFxBorders;
    const VideoFxRow* row = VideoFX_FindByName(name);
    return row ? row->clsid : Guid{};
}

// Every family: the fields after the version word as stored by default, whether a
// loaded record keeps its stored version, whether it has a dialog, and other values for
// every field that loading keeps as they are.
struct FamilyCase {
    const char16_t* name;
    const char16_t* display;
    // One word per field in stored order, floats as bit patterns. An empty list means the record
    // is the version word alone.
    std::vector<uint32_t> defaults;
    // When true, a record loaded with version 0x0300ABCD is saved with that same word; when false,
    // the save writes the running version instead.
    bool keepsVersion;
    int dialog;
    // The last value must differ from the last default, since the short-blob test tells a cut
    // field from a loaded one by it. Values must also lie inside the ranges that loading enforces,
    // such as 1 to 32 for the counts of Clone.
    std::vector<uint32_t> other;
};

// The first name is the lookup key and the second is what the instance reports. They are separate
// columns because they can differ in case, as Monochrome and MonoChrome do.
const FamilyCase kFamilies[] = {
    {u"Blur", u"Blur", {}, true, 0, {}},
    {u"Clone", u"Clone", {4, 4}, true, 1, {7, 9}},
    {u"Hix", u"Hix", {}, true, 0, {}},
    {u"Inset", u"Inset", {F(0.5f), F(0.5f), 0}, false, 1, {F(0.3f), F(0.7f), 1}},
    {u"Mirror", u"Mirror", {}, true, 0, {}},
    {u"Monochrome", u"MonoChrome", {}, true, 0, {}},
    {u"Negative", u"Negative", {}, false, 0, {}},
    {u"Pixelate", u"Pixelate", {1, 1, 1, F(0.2f), F(0.2f), F(0.8f), F(0.8f)}, true, 1,
     {0, 1, 0, F(0.1f), F(0.3f), F(0.6f), F(0.9f)}},
    {u"Rotate", u"Rotate", {1}, true, 1, {0}},
    {u"Sepia", u"Sepia", {}, true, 0, {}},
    {u"Slide In", u"Slide In", {1}, false, 1, {5}},
    {u"Slide Out", u"Slide Out", {4}, false, 1, {2}},
    {u"Swirl", u"Swirl", {F(0.5f), F(0.5f), 1, 25, 50, 50}, false, 1, {F(0.25f), F(0.75f), 0, 60, 70, 80}},
    {u"Tinge", u"Tinge", {F(100), F(0), F(0)}, true, 1, {F(50), F(120), F(30)}},
    {u"Vibrate", u"Vibrate", {F(5), F(5)}, true, 1, {F(12.5f), F(40)}},
    {u"Warp", u"Warp", {0, 1}, true, 1, {1, 0}},
    {u"Zoom", u"Zoom", {10, 200, F(0.5f), F(0.5f)}, true, 1, {30, 400, F(0.2f), F(0.9f)}},
    {u"Borders", u"Borders", {255, 1, 0, F(1), F(0.5f), F(0.5f), F(0.5f)}, true, 1,
     {0xFF00, 4, 1, F(1.5f), F(0.25f), F(0.3f), F(0.6f)}},
};

// Builds a blob by hand, version word first and each word lowest byte first, so the expected
// layout doesn't depend on the code under test. Version 0x0300ABCD starts the blob as CD AB 00 03.
std::vector<uint8_t> Bytes(uint32_t version, const std::vector<uint32_t>& fields)
{
    std::vector<uint8_t> b;
    auto put = [&](uint32_t w) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(w >> (8 * i)));
    };
    put(version);
    for (uint32_t w : fields) put(w);
    return b;
}

// Takes a copy, so the result can outlive the effect it came from, as LoadThenSave needs.
std::vector<uint8_t> BlobOf(const CSpecEffect* effect)
{
    return std::vector<uint8_t>(effect->GetParams(), effect->GetParams() + effect->GetParamsSize());
}

// A parentless effect of the family's class, released with the holder.
struct Effect {
    SpecRef<CSpecEffect> e{SpecEffect_New(nullptr)};
    explicit Effect(const Guid& id) { e->Init(id, CStr(u"x"), kSpecEffectVideo); }
    void SetBlob(const std::vector<uint8_t>& bytes) { e->SetParams(bytes.data(), int32_t(bytes.size())); }
    CSpecEffect* get() const { return e.get(); }
};

// The blob an instance saves after loading the given bytes.
std::vector<uint8_t> LoadThenSave(const Guid& id, const std::vector<uint8_t>& bytes)
{
    std::unique_ptr<CVFXBase> fx(VideoFX_Create(id));
    // Loading and saving use two effects, so the bytes returned can only come from the instance
    // and not from the input blob left in place.
    Effect from(id), to(id);
    from.SetBlob(bytes);
    EXPECT_EQ(fx->LoadParams(from.get()), 1);
    fx->SaveParams(to.get());
    return BlobOf(to.get());
}

std::u16string Text(CVFXBase& fx, const CSpecEffect* effect, float level)
{
    // The text starts with a marker, so a family that returns 1 without writing anything is
    // visible: Borders is expected to leave "given" as it is.
    CStr text(u"given");
    EXPECT_EQ(fx.GetLevelText(effect, level, 0, text), 1);
    return std::u16string(text.GetString());
}

}  // namespace

// Runs each family from a new instance through load and save, and so proves the default fields and
// the running version in one comparison. The zero Guid and an unknown one must both give no
// instance.
TEST(VideoFxFamilies, EveryFamilyHasItsRecordNameAndDialogFlag)
{
    const uint32_t running = GetAppVersion();
    for (const FamilyCase& c : kFamilies) {
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        std::unique_ptr<CVFXBase> fx(VideoFX_Create(IdOf(c.name)));
        ASSERT_NE(fx, nullptr);
        EXPECT_EQ(std::u16string(fx->GetName().GetString()), c.display);
        EXPECT_EQ(fx->HasSettingsDialog(), c.dialog);
        Effect effect(IdOf(c.name));
        // Init leaves a one-byte blob, which holds no field: the defaults stay.
        EXPECT_EQ(fx->LoadParams(effect.get()), 1);
        EXPECT_EQ(fx->SaveParams(effect.get()), 1);
        // A new instance saves the running version even in families that keep a stored one,
        // because the one-byte blob had no version word to keep.
        EXPECT_EQ(BlobOf(effect.get()), Bytes(running, c.defaults));
        // Without a blob nothing loads.
        SpecRef<CSpecEffect> bare(SpecEffect_New(nullptr));
        EXPECT_EQ(fx->LoadParams(bare.get()), 0);
    }
    EXPECT_EQ(VideoFX_Create(Guid{}), nullptr);
    EXPECT_EQ(VideoFX_Create(Guid{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}), nullptr);
}

TEST(VideoFxFamilies, StoredRecordsLoadAndSaveUnderTheVersionRules)
{
    const uint32_t running = GetAppVersion(), older = 0x0300ABCD;
    // If the two versions were equal, keeping the stored word and replacing it would give the same
    // bytes and the check below would prove nothing.
    ASSERT_NE(running, older);
    for (const FamilyCase& c : kFamilies) {
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        const Guid id = IdOf(c.name);
        // Negative copies nothing, so its other values are its defaults.
        const std::vector<uint32_t>& stored = c.other;
        // Tinge's blobs up to its limit hold another layout (its own test).
        const uint32_t from = std::u16string_view(c.name) == u"Tinge" ? CVFXTinge::kFlagsUntil + 1 : older;
        EXPECT_EQ(LoadThenSave(id, Bytes(from, stored)), Bytes(c.keepsVersion ? from : running, stored));
        if (stored.empty()) continue;
        // Two bytes short: the cut field keeps its default, the others load.
        std::vector<uint8_t> shortBlob = Bytes(running, stored);
        // Half of the last word remains. For Clone, {7, 9} shrinks from 12 bytes to 10 and must
        // load as {7, 4}: the 7 is whole, and the cut 9 gives way to the default. The blob carries
        // the running version, so families that keep the version and those that don't expect the
        // same first word.
        shortBlob.resize(shortBlob.size() - 2);
        std::vector<uint32_t> expected = stored;
        expected.back() = c.defaults.back();
        EXPECT_EQ(LoadThenSave(id, shortBlob), Bytes(running, expected));
    }
}

// Two kinds of bad centre are told apart: NaN and infinity fall back to the middle, 0.5, while a
// finite value outside the range is clamped, so -4 becomes 0 and 1e30 becomes 1. The last three
// fields of Swirl are clamped to 1 to 100 as signed numbers, which is why -7 ends as 1 and not as
// 100.
TEST(VideoFxFamilies, ZoomCentreOnlyAfterItsVersionAndEveryCentreSane)
{
    const Guid zoom = IdOf(u"Zoom"), swirl = IdOf(u"Swirl"), inset = IdOf(u"Inset");
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct {
        Guid id;
        std::vector<uint32_t> stored;  // after the version word
        uint32_t version;
        std::vector<uint32_t> loaded;
    } cases[] = {
        // Records of 2.0.108 and before have no centre.
        {zoom, {30, 300, F(0.1f), F(0.2f)}, 0x0200006C, {30, 300, F(0.5f), F(0.5f)}},
        {zoom, {30, 300, F(0.1f), F(0.2f)}, 0x0200006D, {30, 300, F(0.1f), F(0.2f)}},
        {zoom, {30, 300, F(nan), F(inf)}, 0x0200006D, {30, 300, F(0.5f), F(0.5f)}},
        {zoom, {30, 300, F(-4.0f), F(1e30f)}, 0x0200006D, {30, 300, F(0), F(1)}},
        {swirl, {F(nan), F(2.0f), 1, 0, 1000, uint32_t(-7)}, 0x0200006D, {F(0.5f), F(1), 1, 1, 100, 1}},
        {inset, {F(-inf), F(0.25f), 1}, 0x0200006D, {F(0.5f), F(0.25f), 1}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> saved = LoadThenSave(c.id, Bytes(c.version, c.stored));
        // The zero is only a placeholder. Zoom keeps its stored version while Swirl and Inset
        // write the running one, so the first four bytes are dropped from both sides before
        // comparing.
        std::vector<uint8_t> expected = Bytes(0, c.loaded);
        // Must come before the erase calls, which need at least four bytes in each blob.
        ASSERT_EQ(saved.size(), expected.size());
        // The fields after the version word.
        saved.erase(saved.begin(), saved.begin() + 4);
        expected.erase(expected.begin(), expected.begin() + 4);
        EXPECT_EQ(saved, expected) << c.version;
    }
    // The ranges of the dialogs hold for the counts and offsets of Clone and Vibrate.
    EXPECT_EQ(LoadThenSave(IdOf(u"Clone"), Bytes(1, {0, 1000})), Bytes(1, {1, 32}));
    // Here the whole blob is compared, version included, because Clone and Vibrate both keep the
    // stored version 1.
    EXPECT_EQ(LoadThenSave(IdOf(u"Vibrate"), Bytes(1, {F(-3), F(1e9f)})), Bytes(1, {F(0), F(99.99f)}));
}

// Checks what a newly set up effect holds: class id, type, default record and envelope. The
// envelope is compared point by point, together with its value steps and its default value.
TEST(VideoFxFamilies, InitEffectGivesEveryCatalogueEffectItsDefaultsAndEnvelope)
{
    struct Point {
        double time;
        float value;
        int32_t curve;
    };
    // Rises from 0 to 100 at half time and falls back to 0, the shape shared by the families
    // without an envelope of their own.
    const std::vector<Point> triangle = {{0, 0, 1}, {0.5, 100, 1}, {1, 0, 1}};
    const struct {
        const char16_t* name;
        std::vector<Point> points;
        int32_t steps;
        float defaultValue;
    } cases[] = {
        {u"Zoom", {{0, 50, 1}, {0.25, 0, 1}, {0.75, 100, 1}, {1, 50, 1}}, 1000, 50},
        {u"Warp", triangle, 10000, 0},
        {u"Rotate", {{0, 0, 1}, {1, 100, 1}}, 36000, 0},
        {u"Slide In", {{0, 0, 6}, {1, 100, 6}}, 1000, 0},
        {u"Slide Out", {{0, 0, 6}, {1, 100, 6}}, 1000, 0},
        {u"Pixelate", {}, 1000, 50},
        {u"Borders", {{0, 100, 2}, {0.5, 0, 3}, {1, 100, 2}}, 1000, 100},
        {u"Mirror", triangle, 1000, 0},     {u"Swirl", triangle, 1000, 0},    {u"Vibrate", triangle, 1000, 0},
        {u"Tinge", triangle, 1000, 0},      {u"Sepia", triangle, 1000, 0},    {u"Negative", triangle, 1000, 0},
        {u"Monochrome", triangle, 1000, 0}, {u"Inset", triangle, 1000, 0},    {u"Hix", triangle, 1000, 0},
        {u"Clone", triangle, 1000, 0},      {u"Blur", triangle, 1000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        const Guid id = IdOf(c.name);
        SpecRef<CSpecEffect> effect(SpecEffect_New(nullptr));
        if (id == kVideoFxBorders) {
            // Not in the catalogue: set up only through its own instance.
            EXPECT_FALSE(VideoFX_InitEffect(id, effect.get()));
            // The record and the envelope are written by two separate calls here, the work
            // VideoFX_InitEffect does in one for the catalogue families.
            std::unique_ptr<CVFXBase> fx(VideoFX_Create(id));
            fx->SaveParams(effect.get());
            fx->SetDefaultEnvelope(effect.get());
        } else {
            ASSERT_TRUE(VideoFX_InitEffect(id, effect.get()));
            EXPECT_EQ(effect->GetClassId(), id);
            EXPECT_EQ(effect->GetType(), kSpecEffectVideo);
            for (const FamilyCase& f : kFamilies) {
                if (std::u16string(f.name) != c.name) continue;
                EXPECT_EQ(BlobOf(effect.get()), Bytes(GetAppVersion(), f.defaults));
            }
        }
        const CSpecEnvelope* env = effect->GetEnvelope();
        // Stops the test on a wrong count, so the loop below can't index past the last point. For
        // Pixelate the count must be 0, and only its steps and default value are left to check.
        ASSERT_EQ(env->GetPointCount(), int32_t(c.points.size()));
        for (size_t i = 0; i < c.points.size(); ++i) {
            EXPECT_EQ(env->GetPoint(int32_t(i)).time, c.points[i].time) << i;
            EXPECT_EQ(env->GetPoint(int32_t(i)).value, c.points[i].value) << i;
            EXPECT_EQ(env->GetPoint(int32_t(i)).shape, c.points[i].curve) << i;
        }
        EXPECT_EQ(env->GetValueSteps(), c.steps);
        EXPECT_EQ(env->GetDefault(), c.defaultValue);
    }
}

// Each case uses a new instance, so with no effect given the text follows the default fields. The
// levels sit on and just beside the points where the wording changes.
TEST(VideoFxFamilies, LevelTexts)
{
    // Shared pointers let a case hold either an effect or null, and keep each effect alive until
    // the loop has used it.
    auto blob = [](const char16_t* name, std::vector<uint32_t> fields) {
        auto e = std::make_shared<Effect>(IdOf(name));
        e->SetBlob(Bytes(GetAppVersion(), fields));
        return e;
    };
    // The Zoom texts fit a straight line between its first two fields: with 10 and 200, level 47.4
    // gives 100.06 percent, shown as No Zoom, and 48 gives 101.2, shown as 1.01. Rotate counts
    // down, so level 25 leaves 75 percent of 360, which is 270 degrees. Mirror's limits 25 and 75
    // belong to the lower band. Clone fits one plus the whole part of level times count, capped at
    // the count: {3, 5} at 50 gives 2 and 3.
    const struct {
        const char16_t* name;
        std::shared_ptr<Effect> effect;  // null: no effect given
        float level;
        const char16_t* text;
    } cases[] = {
        {u"Zoom", nullptr, 0, u"Zoom out to 0.10 of original"},
        {u"Zoom", nullptr, 100, u"Zoom in by a factor of 2.00"},
        {u"Zoom", nullptr, 47.4f, u"No Zoom"},
        {u"Zoom", nullptr, 48, u"Zoom in by a factor of 1.01"},
        {u"Zoom", blob(u"Zoom", {100, 100, F(0.5f), F(0.5f)}), 73, u"No Zoom"},
        {u"Zoom", blob(u"Zoom", {0, 100, F(0.5f), F(0.5f)}), 0, u"Zoom out to 0.00 of original"},
        {u"Warp", blob(u"Warp", {1, 1}), 37.5f, u"Warp into the top by 37.50%"},
        {u"Warp", blob(u"Warp", {1, 0}), 37.5f, u"Warp into the bottom by 37.50%"},
        {u"Warp", nullptr, 37.5f, u"Warp out from the top by 37.50%"},
        {u"Warp", blob(u"Warp", {0, 0}), 37.5f, u"Warp out from the bottom by 37.50%"},
        {u"Rotate", blob(u"Rotate", {0}), 50, u"Rotate 180.00 degrees anticlockwise"},
        {u"Rotate", nullptr, 25, u"Rotate 270.00 degrees clockwise"},
        {u"Rotate", nullptr, 0, u"Rotate 360.00 degrees clockwise"},
        {u"Rotate", blob(u"Rotate", {0}), 100, u"Rotate 0.00 degrees anticlockwise"},
        {u"Mirror", nullptr, 25, u"Mirror none"},
        {u"Mirror", nullptr, 25.01f, u"Mirror about horizontal axis"},
        {u"Mirror", nullptr, 50, u"Mirror about horizontal axis"},
        {u"Mirror", nullptr, 75, u"Mirror about vertical axis"},
        {u"Mirror", nullptr, 75.01f, u"Mirror about both horizontal & vertical axis"},
        {u"Clone", nullptr, 25, u"2 rows : 2 cols"},
        {u"Clone", nullptr, 24.99f, u"1 rows : 1 cols"},
        {u"Clone", nullptr, 100, u"4 rows : 4 cols"},
        {u"Clone", blob(u"Clone", {3, 5}), 50, u"2 rows : 3 cols"},
        {u"Swirl", nullptr, 42.5f, u"Swirl Level: 42.5%"},
        {u"Sepia", nullptr, 42.5f, u"Sepia Level: 42.5%"},
        {u"Negative", nullptr, 42.5f, u"Negative Level: 42.5%"},
        {u"Monochrome", nullptr, 42.5f, u"MonoChrome Level: 42.5%"},
        {u"Pixelate", nullptr, 42.5f, u"Pixelation Level: 42.5%"},
        {u"Inset", nullptr, 42.5f, u"Inset Level: 42.5%"},
        {u"Hix", nullptr, 42.5f, u"Hix Level: 42.5%"},
        {u"Blur", nullptr, 42.5f, u"Blur Level: 42.5%"},
        {u"Slide In", nullptr, 42.5f, u"Slide In Level: 42.5%"},
        {u"Slide Out", nullptr, 42.5f, u"Slide Out Level: 42.5%"},
        {u"Borders", nullptr, 42.5f, u"given"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<CVFXBase> fx(VideoFX_Create(IdOf(c.name)));
        EXPECT_EQ(Text(*fx, c.effect ? c.effect->get() : nullptr, c.level), c.text);
    }

    // Vibrate and Tinge read their own record, not the effect given.
    CVFXVibrate vibrate;
    // The two amounts scale with the level, so 10 and 30 at level 50 read 5 and 15. Had the blob
    // of the other effect been used, both would read 40.
    vibrate.SetParamsRecord({0, 10.0f, 30.0f});
    Effect other(IdOf(u"Vibrate"));
    other.SetBlob(Bytes(1, {F(80), F(80)}));
    EXPECT_EQ(Text(vibrate, other.get(), 50), u"Vibrate Range: Horizontal = 5.00%, Vertical = 15.00%");
    CVFXTinge tinge;
    EXPECT_EQ(Text(tinge, nullptr, 50), u"100.0% Red : 50.0% Green : 50.0% Blue");
    // Each channel moves from 100 towards its field as the level grows. At level 25, a field of 0
    // gives 75, 150 gives 112.5 and 100 stays at 100.
    tinge.SetParamsRecord({0, 0.0f, 150.0f, 100.0f});
    EXPECT_EQ(Text(tinge, nullptr, 25), u"75.0% Red : 112.5% Green : 100.0% Blue");
}

TEST(VideoFxFamilies, TheSharedInstanceReloadsWhenTheItemsBlobChanges)
{
    // A quarter turn of a square picture lands on whole pixels: anticlockwise with the
    // flag set (the text's "270 degrees clockwise"), clockwise with it clear.
    const Picture in = Blocks(32, 32);
    Picture anticlockwise = BlankPicture(32, 32), clockwise = BlankPicture(32, 32);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x) {
            // Each target pixel fetches its source: the top left corner takes the top right one
            // for the anticlockwise turn, and the bottom left one for the clockwise turn below.
            // Four values are copied per pixel.
            std::copy_n(in.At(31 - y, x), 4, anticlockwise.At(x, y));
            std::copy_n(in.At(y, 31 - x), 4, clockwise.At(x, y));
        }
    SpecRef<CVideoEffMgr> mgr(new CVideoEffMgr);
    Effect a(IdOf(u"Rotate")), b(IdOf(u"Rotate"));
    ASSERT_TRUE(VideoFX_InitEffect(IdOf(u"Rotate"), a.get()));
    ASSERT_TRUE(VideoFX_InitEffect(IdOf(u"Rotate"), b.get()));
    // Clears the flag that the default record sets, so the two effects differ only in direction.
    b.SetBlob(Bytes(GetAppVersion(), {0}));
    CVideoEffEntry* ea = mgr->GetInstance(a.get());
    CVideoEffEntry* eb = mgr->GetInstance(b.get());
    ASSERT_NE(ea, nullptr);
    // Both effects get the same entry, which is what makes the drawing below a real test: the one
    // instance has to switch records between them.
    ASSERT_EQ(ea, eb);
    auto draw = [&](Effect& e, CVideoEffEntry*& entry) {
        CVideoBuffer* frame = ToFrame(in);
        // Level 25 leaves 270 degrees to turn, in the direction the flag selects, which equals a
        // quarter turn the other way.
        EXPECT_EQ(mgr->ApplyEffect(frame, 25, e.get(), &entry, 0.0), 1);
        // The result is read from the same buffer that went in, so it has to be copied out before
        // the release.
        Picture out = FromFrame(*frame);
        frame->Release();
        return out;
    };
    // The second round proves the switch back: a must draw with its own record again after b has
    // used the shared instance.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(draw(a, ea), anticlockwise) << round;
        EXPECT_EQ(draw(b, eb), clockwise) << round;
    }
    // A changed blob of the same item is picked up on its next frame.
    a.SetBlob(Bytes(GetAppVersion(), {0}));
    EXPECT_EQ(draw(a, ea), clockwise);
    // One release for each GetInstance above, although both refer to the same entry.
    mgr->ReleaseInstance(a.get(), &ea);
    mgr->ReleaseInstance(b.get(), &eb);
}
