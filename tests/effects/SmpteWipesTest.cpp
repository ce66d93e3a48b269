// Standard Smpte Wipes and Compositor 2: the wipe table, records loaded (the old pixel
// layout converted) and pushed as pixel values only when a frame is composed, the wipe
// patterns against ffmpeg's xfade where it has a counterpart, every code's own rules, and
// the picture in picture against ffmpeg's scale and overlay.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "FrameHelpers.h"
#include "TestNode.h"
#include "ToolRun.h"
#include "effects/DXTCompositor2.h"
#include "effects/DXTSmpteWipe.h"
#include "effects/DXTransform.h"
#include "effects/VTransSized.h"
#include "effects/tables/SmpteWipeTable.h"
#include "effects/tables/VideoTransCatalogue.h"
#include "foundation/AppVersion.h"
#include "mixdoc/SpecEffect.h"

using namespace velmor;

namespace {

// Wraps a parameter record in a new effect, as if it came from a document. Record may also be a
// plain array: int32_t[9] is deduced as an array type, so sizeof hands over all 36 bytes. Where
// callers write EffectWith(x).get(), the temporary effect lives to the end of that statement, long
// enough for Attached to load from it.
template <class Record>
SpecRef<CSpecEffect> EffectWith(const Record& record, int32_t size = int32_t(sizeof(Record)))
{
    SpecRef<CSpecEffect> effect(SpecEffect_New(nullptr));
    effect->SetParams(&record, size);
    return effect;
}

// Builds a family ready for use. The built-in transforms are registered first, because a family
// can only get its transform while the class is registered. Attach is given an effect with no
// record, so that the record under test arrives through LoadParams alone.
template <class Family>
std::unique_ptr<Family> Attached(const CSpecEffect* effect = nullptr)
{
    DXTransform_RegisterBuiltIn();
    auto family = std::make_unique<Family>();
    SpecRef<CSpecEffect> none(SpecEffect_New(nullptr));
    EXPECT_EQ(family->Attach(none.get()), 1);
    if (effect) {
        EXPECT_EQ(family->LoadParams(effect), 1);
    }
    return family;
}

// The pointer is borrowed from the family's host and is good only while the family lives. The cast
// gives null when the host holds another kind of transform, and the tests use the result without
// checking it.
CDXTSmpteWipeSettings* Wipe(const CVTransSizedDXT& family)
{
    return dynamic_cast<CDXTSmpteWipeSettings*>(family.GetHost()->GetTransform());
}
CDXTCompositor2Settings* Compositor(const CVTransSizedDXT& family)
{
    return dynamic_cast<CDXTCompositor2Settings*>(family.GetHost()->GetTransform());
}

// Copies the saved record out of the effect, since the effect is released when this method
// returns.
std::vector<uint8_t> Saved(CVTransBase& family)
{
    SpecRef<CSpecEffect> effect(SpecEffect_New(nullptr));
    family.SaveParams(effect.get());
    return {effect->GetParams(), effect->GetParams() + effect->GetParamsSize()};
}

// Draws one frame pair of the size through the family, as the compositor does.
void Compose(CVTransBase& family, int32_t w, int32_t h)
{
    // The family is expected to hand back frame A itself and not a new buffer. Callers use the
    // size to steer it: another size than last time makes the family push its parameters again.
    FrameRef a(SolidFrame(w, h, 0x2040FF)), b(SolidFrame(w, h, 0xFF2010));
    FrameRef out(family.Transform(a.f, b.f, 1.0, 0.0, 2.0));
    EXPECT_EQ(out.f, a.f);
}

}  // namespace

TEST(SmpteWipeTable, RowsCodesAndTexts)
{
    // Row numbers count from 0 and are not codes: row 55 is code 127 and row 56 is code 128. The
    // later tests rely on this when they set wipeIndex and expect a code.
    EXPECT_EQ(std::u16string(SmpteWipeTable[0].text), u"1   Horizontal");
    EXPECT_EQ(std::u16string(SmpteWipeTable[8].text), u"21  Barn doors, vertical");
    EXPECT_EQ(std::u16string(SmpteWipeTable[34].text), u"101 Box");
    EXPECT_EQ(std::u16string(SmpteWipeTable[55].text), u"127 4-point star");
    EXPECT_EQ(std::u16string(SmpteWipeTable[56].text), u"128 4-point star");
    EXPECT_EQ(std::u16string(SmpteWipeTable[132].text), u"353 Waterfall, horizontal, right");
    for (int32_t i = 0; i < kSmpteWipeCount; ++i) {
        // The code, left-aligned in four characters, leads the text; codes rise row by row.
        const std::u16string text = SmpteWipeTable[i].text;
        std::string code = std::to_string(SmpteWipeTable[i].code);
        // Pads on the right, so that 1 becomes "1" and three blanks, and 353 gets one blank. The
        // description must then start at the fifth character.
        code.resize(4, ' ');
        EXPECT_EQ(std::string(text.begin(), text.begin() + 4), code) << i;
        EXPECT_NE(text[4], u' ') << i;
        if (i) {
            // Strictly greater, so a code can't appear twice.
            EXPECT_GT(SmpteWipeTable[i].code, SmpteWipeTable[i - 1].code);
        }
        EXPECT_TRUE(SmpteWipe_IsCode(SmpteWipeTable[i].code));
    }
    // A row number outside the table is pulled to the nearest end: -4 gives the first row and 200
    // the last. A record with a wild wipeIndex therefore still selects a wipe.
    EXPECT_EQ(SmpteWipe_Row(-4).code, 1);
    EXPECT_EQ(SmpteWipe_Row(200).code, 353);
    EXPECT_FALSE(SmpteWipe_IsCode(9));
}

TEST(SizedTransitions, RecordsLoadAndPushPixelValues)
{
    const uint32_t version = GetAppVersion();
    // A record of version 2.0.108: offsets in pixels of 320 x 240.
    {
        SmpteWipesParams old{};
        old.version = kSizedRecordOldVersion;
        old.wipeIndex = 34;
        // These are half of 320 and half of 240, so loading must turn them into the fraction 0.5.
        // At 640 x 480 the push turns that back into pixels, 320 and 240.
        const int32_t x = 160, y = 120;
        // Bytes 20 and 24 are where the current record has its two float offsets. The old layout
        // has integers there, so the raw bits are copied in; a plain assignment would store
        // 160.0f, which has a different bit pattern.
        std::memcpy(reinterpret_cast<uint8_t*>(&old) + 20, &x, 4);
        std::memcpy(reinterpret_cast<uint8_t*>(&old) + 24, &y, 4);
        auto family = Attached<CVTransSmpteWipes>(EffectWith(old).get());
        EXPECT_FLOAT_EQ(family->GetParamsRecord().offsetX, 0.5f);
        EXPECT_FLOAT_EQ(family->GetParamsRecord().offsetY, 0.5f);
        EXPECT_EQ(family->GetParamsRecord().version, version);
        EXPECT_EQ(family->PushParams(640, 480), 1);
        const auto pushed = Wipe(*family)->GetApplied();
        EXPECT_EQ(pushed.layout.offsetX, 320);
        EXPECT_EQ(pushed.layout.offsetY, 240);
        EXPECT_EQ(pushed.layout.code, 101);
        // Saved again in the current layout.
        const std::vector<uint8_t> saved = Saved(*family);
        ASSERT_EQ(saved.size(), 56u);
        SmpteWipesParams back{};
        std::memcpy(&back, saved.data(), 56);
        EXPECT_EQ(back.version, version);
        EXPECT_FLOAT_EQ(back.offsetX, 0.5f);
    }
    {
        // After the version come source x and y, destination x and y, source width and height,
        // destination width and height. Each is divided by 320 or 240: 80 / 320 and 60 / 240 give
        // 0.25, 160 / 320 gives 0.5. GetValues answers in the same order, so at 640 x 480 the
        // first value is 0.25 * 640 = 160.
        const int32_t old[9] = {int32_t(kSizedRecordOldVersion), 80, 60, 160, 120, 320, 240, 160, 120};
        auto family = Attached<CVTransCompositor2>(EffectWith(old).get());
        const Compositor2Params& p = family->GetParamsRecord();
        EXPECT_EQ(p.version, version);
        for (float f : {p.srcX, p.srcY}) EXPECT_FLOAT_EQ(f, 0.25f);
        for (float f : {p.dstX, p.dstY, p.dstWidth, p.dstHeight}) EXPECT_FLOAT_EQ(f, 0.5f);
        for (float f : {p.srcWidth, p.srcHeight}) EXPECT_FLOAT_EQ(f, 1.0f);
        EXPECT_EQ(family->PushParams(640, 480), 1);
        EXPECT_EQ(Compositor(*family)->GetValues(), (std::array<int32_t, 8>{160, 120, 320, 240, 640, 480, 320, 240}));
    }

    // Wipe records as a table: what the record holds, what the transform receives.
    struct Case {
        const char* what;
        std::vector<uint8_t> blob;
        int32_t code, width, softness, offsetX, offsetY, repX, repY;
        uint32_t colour;
        double scaleX, scaleY;
        // What PushParams must answer: 1 when the transform took every field, 0 when at least one
        // was refused. The fields that were accepted are set in both cases.
        int push;
    };
    // Turns an edited record into bytes. The version is set before the edit, so an edit that
    // assigns the whole record replaces it, and the two that do so leave version 0. A smaller size
    // cuts bytes off the end, as in a record that was stored short.
    auto blobOf = [](auto edit, int32_t size = 56) {
        SmpteWipesParams p{};
        p.version = GetAppVersion();
        edit(p);
        std::vector<uint8_t> bytes(sizeof p);
        std::memcpy(bytes.data(), &p, sizeof p);
        bytes.resize(size_t(size));
        return bytes;
    };
    const Case cases[] = {
        {"defaults", blobOf([](SmpteWipesParams&) {}), 1, 0, 0, 0, 0, 1, 1, 0, 1.0, 1.0, 1},
        {"red as a Windows colour", blobOf([](SmpteWipesParams& p) { p.borderColour = 0x000000FF; }), 1, 0, 0, 0, 0, 1,
         1, 0x00FF0000, 1.0, 1.0, 1},
        {"index 55", blobOf([](SmpteWipesParams& p) { p.wipeIndex = 55; }), 127, 0, 0, 0, 0, 1, 1, 0, 1.0, 1.0, 1},
        {"index 56", blobOf([](SmpteWipesParams& p) { p.wipeIndex = 56; }), 128, 0, 0, 0, 0, 1, 1, 0, 1.0, 1.0, 1},
        {"index 200, the last row", blobOf([](SmpteWipesParams& p) { p.wipeIndex = 200; }), 353, 0, 0, 0, 0, 1, 1, 0,
         1.0, 1.0, 1},
        {"every field", blobOf([](SmpteWipesParams& p) {
             // Version 0 is not taken for the old pixel layout: the offsets are read as fractions,
             // 0.25 * 640 = 160 and 0.75 * 480 = 360. Red and blue change places in the colour, so
             // 0x00336699 arrives as 0x00996633, and row 34 is code 101.
             p = {0, 0x00336699, 40, 7, 34, 0.25f, 0.75f, 3, 4, 0, 0.5, 0.25};
         }),
         101, 7, 40, 160, 360, 3, 4, 0x00996633, 0.5, 0.25, 1},
        {"20 bytes: the rest keeps its defaults", blobOf([](SmpteWipesParams& p) {
             // Twenty bytes hold the version, colour, softness, border width and index, and index
             // 3 is code 4. The offsets, replication and scales set here lie past the cut, so the
             // expected values are the defaults and not these.
             p = {0, 0x000000FF, 30, 5, 3, 0.5f, 0.5f, 9, 9, 0, 0.3, 0.3};
         }, 20),
         4, 5, 30, 0, 0, 1, 1, 0x00FF0000, 1.0, 1.0, 1},
        {"a NaN offset is not set, the rest is", blobOf([](SmpteWipesParams& p) {
             p.offsetX = std::numeric_limits<float>::quiet_NaN();
             p.borderWidth = 3;
             p.offsetY = 0.5f;
         }),
         1, 3, 0, 0, 240, 1, 1, 0, 1.0, 1.0, 0},
        {"a refused replication", blobOf([](SmpteWipesParams& p) {
             // The transform refuses 11 and keeps its replication of 1. The softness of 9 still
             // gets through, so one bad field does not stop the others.
             p.replicateX = 11;
             p.softness = 9;
         }),
         1, 0, 9, 0, 0, 1, 1, 0, 1.0, 1.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpecRef<CSpecEffect> effect(SpecEffect_New(nullptr));
        effect->SetParams(c.blob.data(), int32_t(c.blob.size()));
        auto family = Attached<CVTransSmpteWipes>(effect.get());
        EXPECT_EQ(family->PushParams(640, 480), c.push);
        const auto v = Wipe(*family)->GetApplied();
        EXPECT_EQ(v.layout.code, c.code);
        EXPECT_EQ(v.borderWidth, c.width);
        EXPECT_EQ(v.softness, c.softness);
        EXPECT_EQ(v.borderColour, c.colour);
        EXPECT_EQ(v.layout.offsetX, c.offsetX);
        EXPECT_EQ(v.layout.offsetY, c.offsetY);
        EXPECT_EQ(v.layout.replicateX, c.repX);
        EXPECT_EQ(v.layout.replicateY, c.repY);
        EXPECT_DOUBLE_EQ(v.layout.scaleX, c.scaleX);
        EXPECT_DOUBLE_EQ(v.layout.scaleY, c.scaleY);
    }

    // Compositor 2's defaults at 720 x 576; a NaN field is not set and the push answers 0.
    auto compositor = Attached<CVTransCompositor2>();
    EXPECT_EQ(compositor->PushParams(720, 576), 1);
    EXPECT_EQ(Compositor(*compositor)->GetValues(), (std::array<int32_t, 8>{0, 0, 180, 144, 720, 576, 360, 288}));
    Compositor2Params bad = compositor->GetParamsRecord();
    // Infinity has no pixel value, so this field is skipped and the transform keeps 180 from the
    // push before. The destination y next to it still moves, from 144 to 0.5 * 576 = 288.
    bad.dstX = std::numeric_limits<float>::infinity();
    bad.dstY = 0.5f;
    compositor->SetParamsRecord(bad);
    EXPECT_EQ(compositor->PushParams(720, 576), 0);
    EXPECT_EQ(Compositor(*compositor)->GetValues(), (std::array<int32_t, 8>{0, 0, 180, 288, 720, 576, 360, 288}));
    // Out of range for the transform itself: refused, the value kept.
    EXPECT_LT(Compositor(*compositor)->SetValue(CDXTCompositor2Settings::kDstWidth, -1), 0);
    // The family is a temporary here. It lives until the statement ends, so the transform pointer
    // is still good when SetScaleX is called.
    EXPECT_LT(Wipe(*Attached<CVTransSmpteWipes>())->SetScaleX(std::nan("")), 0);
}

TEST(SizedTransitions, ADirtyRecordIsPushedByTheNextFrameAndANewSize)
{
    // Standard Smpte Wipes: a loaded record reaches the transform with the next frame.
    SmpteWipesParams p{};
    p.version = GetAppVersion();
    p.wipeIndex = 35;  // 102
    p.offsetX = 0.5f;
    auto wipes = Attached<CVTransSmpteWipes>(EffectWith(p).get());
    EXPECT_TRUE(wipes->IsDirty());
    EXPECT_EQ(Wipe(*wipes)->GetPending().layout.code, 1);  // loading pushed nothing
    // The first frame does the push and clears the dirty flag. The fraction becomes pixels only
    // now, because the frame size is not known before: 0.5 * 320 = 160.
    Compose(*wipes, 320, 240);
    EXPECT_FALSE(wipes->IsDirty());
    EXPECT_EQ(Wipe(*wipes)->GetApplied().layout.code, 102);
    EXPECT_EQ(Wipe(*wipes)->GetApplied().layout.offsetX, 160);
    Compose(*wipes, 640, 480);  // new surfaces: pushed again
    EXPECT_EQ(Wipe(*wipes)->GetApplied().layout.offsetX, 320);
    // A failing push clears the flag all the same.
    p.offsetX = std::numeric_limits<float>::quiet_NaN();
    wipes->SetParamsRecord(p);
    EXPECT_TRUE(wipes->IsDirty());
    // The size is the same as for the last frame, so only the dirty flag can cause this push. The
    // NaN offset is refused, and the 320 from the earlier push stays in the transform.
    Compose(*wipes, 640, 480);
    EXPECT_FALSE(wipes->IsDirty());
    EXPECT_EQ(Wipe(*wipes)->GetApplied().layout.offsetX, 320);

    // Compositor 2 likewise, and it follows the surface size too.
    Compositor2Params c{};
    c.version = GetAppVersion();
    c.dstX = 0.5f;
    auto compositor = Attached<CVTransCompositor2>(EffectWith(c).get());
    // Index 2 is the destination x. It is still 0 because loading the record has not touched the
    // transform.
    EXPECT_EQ(Compositor(*compositor)->GetValues()[2], 0);
    Compose(*compositor, 320, 240);
    EXPECT_EQ(Compositor(*compositor)->GetValues()[2], 160);
    Compose(*compositor, 720, 576);
    EXPECT_EQ(Compositor(*compositor)->GetValues()[2], 360);
    // Index 7 is the destination height, which the record leaves at its default of one half: 576 /
    // 2 = 288.
    EXPECT_EQ(Compositor(*compositor)->GetValues()[7], 288);

    // Without a transform the push answers 0 and the frame is not drawn.
    DXTransform_Unregister(VideoTrans_GetRow(kVideoTransRowSmpteWipes)->clsid);
    // Made by hand, since Attached would register the transforms again and undo the removal above.
    // Attaching still succeeds without a transform; only the push reports the lack of one.
    auto lost = std::make_unique<CVTransSmpteWipes>();
    SpecRef<CSpecEffect> none(SpecEffect_New(nullptr));
    EXPECT_EQ(lost->Attach(none.get()), 1);
    EXPECT_EQ(lost->PushParams(320, 240), 0);
    // The registry outlives this test, so the removed class is put back for whatever runs after it
    // in the same process.
    DXTransform_RegisterBuiltIn();
}

namespace {

// The two colours lie far apart in both red and blue. A has more blue than red and B more red than
// blue, which lets MaskOf tell them apart by comparing those two channels.
constexpr uint32_t kBlueA = 0x2040FF, kRedB = 0xFF2010;

// Makes a wipe that is ready for Execute. Settings are held as pending and applied, so
// ApplyChanges has to follow the last setter. With the default softness and border of 0 the edge
// is hard, which the mask comparisons count on.
std::unique_ptr<CDXTSmpteWipe> WipeOf(int32_t code, int32_t softness = 0, int32_t border = 0, uint32_t colour = 0)
{
    auto t = std::make_unique<CDXTSmpteWipe>();
    EXPECT_EQ(t->SetWipeNumber(code), kHrOk);
    EXPECT_EQ(t->SetBorderSoftness(softness), kHrOk);
    EXPECT_EQ(t->SetBorderWidth(border), kHrOk);
    EXPECT_EQ(t->SetBorderColour(colour), kHrOk);
    t->ApplyChanges();
    return t;
}

// 1 where the pixel is nearer frame A's blue than frame B's red.
std::vector<uint8_t> MaskOf(const CVideoBuffer& f)
{
    std::vector<uint8_t> mask(size_t(f.GetWidth()) * size_t(f.GetHeight()));
    for (int32_t y = 0; y < f.GetHeight(); ++y)
        for (int32_t x = 0; x < f.GetWidth(); ++x) {
            const uint32_t v = PixelAt(f, x, y);
            // Equal blue and red count as frame B, because the comparison is strict.
            mask[size_t(y) * size_t(f.GetWidth()) + size_t(x)] = (v & 0xFF) > (v >> 16 & 0xFF);
        }
    return mask;
}

// Execute takes the outgoing frame B first and the incoming frame A second. The mask therefore
// starts empty at p = 0 and is full at p = 1.
std::vector<uint8_t> OurMask(CDXTSmpteWipe& wipe, int32_t w, int32_t h, double p)
{
    FrameRef a(SolidFrame(w, h, kBlueA)), b(SolidFrame(w, h, kRedB)), out(NewFrame(w, h));
    EXPECT_EQ(wipe.Execute(*b, *a, *out, float(p), 1.0f), kHrOk);
    return MaskOf(*out);
}

// The share of the frame that A covers, from 0 to 1. The mask must not be empty, or this would
// divide zero by zero.
double Area(const std::vector<uint8_t>& mask)
{
    return double(std::count(mask.begin(), mask.end(), 1)) / double(mask.size());
}

// ffmpeg's xfade transition over solid frames, B its first input and A its second,
// duration 1 s at rate frames a second: the A mask of each frame, frame k at our p = k / rate.
std::vector<std::vector<uint8_t>> XfadeMasks(const std::string& transition, int32_t w, int32_t h, int32_t rate)
{
    ToolDir dir;
    // The sources run for two seconds, so they outlast the transition of one second and the frame
    // at its end can still be taken.
    const std::string size = std::to_string(w) + "x" + std::to_string(h) + ":r=" + std::to_string(rate) + ":d=2";
    std::vector<std::vector<uint8_t>> masks;
    // If ffmpeg fails the result stays empty, and the callers' ASSERT_GE on the number of masks
    // stops the test before it indexes them. The gbrap format keeps the blend in RGB, and rate + 1
    // frames cover k = 0 up to and including k = rate.
    if (!Ffmpeg("-f lavfi -i color=0xFF2010:s=" + size + " -f lavfi -i color=0x2040FF:s=" + size +
                " -filter_complex \"[0]format=gbrap[b];[1]format=gbrap[a];[b][a]xfade=transition=" + transition +
                ":duration=1:offset=0,format=rgb24\" -frames:v " + std::to_string(rate + 1) + " -f rawvideo " +
                dir.Quoted("out.raw")))
        return masks;
    const std::vector<uint8_t> raw = ReadBytes(dir / "out.raw");
    const size_t frame = size_t(w) * size_t(h) * 3;
    // Only whole frames are read; a cut-off one at the end of the file is dropped. Pixels are
    // three bytes in the order red, green, blue, so offset 2 is compared with offset 0, the same
    // test as in MaskOf.
    for (size_t k = 0; (k + 1) * frame <= raw.size(); ++k) {
        std::vector<uint8_t> mask(size_t(w) * size_t(h));
        for (size_t i = 0; i < mask.size(); ++i) mask[i] = raw[k * frame + i * 3 + 2] > raw[k * frame + i * 3];
        masks.push_back(std::move(mask));
    }
    return masks;
}

}  // namespace

TEST(SmpteWipePatterns, BarsMatchFfmpegWipesButForTheEdgeColumn)
{
    constexpr int32_t w = 320, h = 240;
    const struct {
        int32_t code;
        const char* transition;
        // True when the edge is a column moving along x, false when it is a row moving down.
        bool columns;
    } cases[] = {{1, "wiperight", true}, {2, "wipedown", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.transition);
        const auto theirs = XfadeMasks(c.transition, w, h, 10);
        ASSERT_GE(theirs.size(), 10u);
        auto wipe = WipeOf(c.code);
        for (int32_t k = 1; k <= 9; ++k) {
            const std::vector<uint8_t> ours = OurMask(*wipe, w, h, k / 10.0);
            // Where the edge should be: at k = 3 it is column 96 of 320 or row 72 of 240. A pixel
            // that differs must lie within one of it, and altogether no more may differ than one
            // column (240 pixels) or one row (320 pixels).
            const int32_t edge = int32_t(std::lround(k / 10.0 * (c.columns ? w : h)));
            int32_t differing = 0;
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const size_t i = size_t(y) * w + size_t(x);
                    if (ours[i] == theirs[size_t(k)][i]) continue;
                    ++differing;
                    EXPECT_LE(std::abs((c.columns ? x : y) - edge), 1) << k << " at " << x << "," << y;
                }
            EXPECT_LE(differing, c.columns ? h : w) << k;
        }
    }
}

// The two programs may open a shape at different speeds, so equal progress would compare different
// moments. The shapes are compared where they cover the same number of pixels instead, which
// leaves only their form to differ.
TEST(SmpteWipePatterns, ShapesMatchFfmpegAtTheMomentOfEqualArea)
{
    constexpr int32_t w = 320, h = 240;
    const struct {
        int32_t code;
        const char* transition;
    } cases[] = {{21, "vertopen"}, {22, "horzopen"}, {119, "circleopen"}, {201, "radial"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.transition);
        const auto theirs = XfadeMasks(c.transition, w, h, 20);
        ASSERT_GE(theirs.size(), 20u);
        // Their frame nearest half covered, and our progress covering the same area.
        size_t best = 0;
        for (size_t k = 0; k < theirs.size(); ++k)
            if (std::fabs(Area(theirs[k]) - 0.5) < std::fabs(Area(theirs[best]) - 0.5)) best = k;
        const std::vector<uint8_t>& their = theirs[best];
        auto wipe = WipeOf(c.code);
        // Each map value serves as the progress at which that pixel turns to A. Sorted, the values
        // tell which progress covers a wanted number of pixels.
        std::vector<float> sorted = wipe->GetMap(w, h);
        ASSERT_EQ(sorted.size(), their.size());
        std::sort(sorted.begin(), sorted.end());
        const size_t covered = size_t(std::count(their.begin(), their.end(), 1));
        ASSERT_GT(covered, 0u);
        // Halfway between the last value to be covered and the first one not to be. For 38400
        // covered pixels that is between sorted[38399] and sorted[38400]. The assertion above
        // keeps covered - 1 from wrapping, and a full mask takes 1.0 because sorted[covered] would
        // lie past the end.
        const double p = covered < sorted.size() ? (double(sorted[covered - 1]) + sorted[covered]) / 2 : 1.0;
        const std::vector<uint8_t> ours = OurMask(*wipe, w, h, p);
        size_t both = 0, either = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            both += ours[i] && their[i];
            either += ours[i] || their[i];
        }
        // The pixels both masks cover, divided by those at least one covers. With two areas of
        // 38400 pixels, 0.97 lets about 584 pixels of each lie outside the other. The divisor
        // can't be zero, as their mask has covered pixels.
        const double iou = double(both) / double(either);
        std::printf("code %d against %s at area %.3f: intersection over union %.4f\n", c.code, c.transition,
                    Area(their), iou);
        EXPECT_GE(iou, 0.97);
    }
}

TEST(SmpteWipePatterns, EveryCodeKeepsItsEndsGrowsAndTilesAndASheetIsKept)
{
    constexpr int32_t w = 160, h = 120, cols = 12;
    FrameRef a(PatternFrame(w, h, 3)), b(PatternFrame(w, h, 91)), out(NewFrame(w, h));
    FrameRef plainA(SolidFrame(w, h, 0x2040C0)), plainB(SolidFrame(w, h, 0xF0E8D0));
    // The division rounds up so that a last, partly filled row gets its space. With 133 wipes and
    // 12 columns that is 144 / 12 = 12 rows, a sheet of 1920 x 1440.
    QImage sheet(cols * w, ((kSmpteWipeCount + cols - 1) / cols) * h, QImage::Format_RGB32);
    sheet.fill(0);
    for (int32_t i = 0; i < kSmpteWipeCount; ++i) {
        const int32_t code = SmpteWipeTable[i].code;
        SCOPED_TRACE(code);
        // One transform: softness and border change no map.
        auto wipe = WipeOf(code);
        // Soft comes first and hard second, and the order matters: the area checks below use the
        // same transform and need it left without softness or border. The ends must be pure B and
        // pure A in both passes, even with a softness of 100.
        for (int32_t softness : {100, 0}) {
            ASSERT_EQ(wipe->SetBorderSoftness(softness), kHrOk);
            ASSERT_EQ(wipe->SetBorderWidth(softness ? 4 : 0), kHrOk);
            ASSERT_EQ(wipe->SetBorderColour(0xFF0000), kHrOk);
            wipe->ApplyChanges();
            for (float p : {0.0f, 1.0f}) {
                ASSERT_EQ(wipe->Execute(*b, *a, *out, p, 1.0f), kHrOk);
                const CVideoBuffer& want = p > 0 ? *a : *b;
                for (int32_t y = 0; y < h; y += 3)
                    for (int32_t x = 0; x < w; x += 3) ASSERT_EQ(PixelAt(*out, x, y), PixelAt(want, x, y)) << p;
            }
        }
        // The covered area may stand still between steps but must not shrink. Halfway it has to be
        // strictly between nothing and everything, and after the loop this holds the area at p =
        // 1, which must be the whole frame.
        double last = 0;
        for (int32_t k = 0; k <= 10; ++k) {
            const double area = Area(OurMask(*wipe, w, h, k / 10.0));
            EXPECT_GE(area, last) << k;
            if (k == 5) {
                EXPECT_TRUE(area > 0 && area < 1) << area;
            }
            last = area;
        }
        EXPECT_EQ(last, 1.0);
        ASSERT_EQ(wipe->Execute(*plainB, *plainA, *out, 0.5f, 1.0f), kHrOk);
        // Copies this wipe into its cell: wipe 13 goes to column 1, row 1, starting at pixel 160,
        // 120. The first row and column of each cell are drawn black to separate it from its
        // neighbours.
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                sheet.setPixel((i % cols) * w + x, (i / cols) * h + y,
                               x == 0 || y == 0 ? 0xFF000000u : PixelAt(*out, x, y) | 0xFF000000u);
    }
    EXPECT_TRUE(sheet.save(QString::fromStdString((TestHome() / "smpte-wipes-at-half.png").string())));

    // Replicated 2 x 2, the map repeats every half frame; offsets move it, wrapping.
    for (int32_t code : {1, 119, 201, 301, 130}) {
        SCOPED_TRACE(code);
        CDXTSmpteWipe plain, tiled, moved;
        for (CDXTSmpteWipe* t : {&plain, &tiled, &moved}) ASSERT_EQ(t->SetWipeNumber(code), kHrOk);
        ASSERT_EQ(tiled.SetReplicateX(2), kHrOk);
        ASSERT_EQ(tiled.SetReplicateY(2), kHrOk);
        ASSERT_EQ(moved.SetOffsetX(30), kHrOk);
        ASSERT_EQ(moved.SetOffsetY(-20), kHrOk);
        for (CDXTSmpteWipe* t : {&plain, &tiled, &moved}) t->ApplyChanges();
        const std::vector<float> m = plain.GetMap(320, 240), r = tiled.GetMap(320, 240), o = moved.GetMap(320, 240);
        // Only the top left quarter of the 320 x 240 map is walked; each sample is compared with
        // the ones 160 to the right, 120 down, and both. The small tolerance allows for rounding
        // in the floats.
        for (int32_t y = 0; y < 120; y += 2)
            for (int32_t x = 0; x < 160; x += 2) {
                const float v = r[size_t(y) * 320 + size_t(x)];
                ASSERT_NEAR(r[size_t(y) * 320 + size_t(x + 160)], v, 1e-5);
                ASSERT_NEAR(r[size_t(y + 120) * 320 + size_t(x)], v, 1e-5);
                ASSERT_NEAR(r[size_t(y + 120) * 320 + size_t(x + 160)], v, 1e-5);
            }
        // A pixel of the plain map must turn up 30 to the right and 20 up, so 0, 0 is found at 30,
        // 220. Adding 240 before the remainder keeps the row from going negative. The shift is in
        // whole pixels, so the values must be equal exactly.
        for (int32_t y = 0; y < 240; y += 7)
            for (int32_t x = 0; x < 320; x += 7)
                ASSERT_EQ(o[size_t((y + 240 - 20) % 240) * 320 + size_t((x + 30) % 320)], m[size_t(y) * 320 + size_t(x)]);
    }
}

TEST(SmpteWipePatterns, TheBorderLiesAlongTheEdgeOnly)
{
    constexpr int32_t w = 320, h = 240;
    FrameRef a(SolidFrame(w, h, 0x0000FF)), b(SolidFrame(w, h, 0x00FF00)), out(NewFrame(w, h));
    // A bar: exactly five red columns just past the edge.
    auto bar = WipeOf(1, 0, 5, 0xFF0000);
    ASSERT_EQ(bar->Execute(*b, *a, *out, 0.5f, 1.0f), kHrOk);
    for (int32_t x = 0; x < w; ++x) {
        // Half of 320 is 160, so columns 0 to 159 show A, 160 to 164 the border and the rest B.
        // The border takes its room from B and leaves A's area as it is.
        const uint32_t want = x < 160 ? 0x0000FF : x < 165 ? 0xFF0000 : 0x00FF00;
        for (int32_t y = 0; y < h; y += 10) ASSERT_EQ(PixelAt(*out, x, y), want) << x;
    }
    // Shapes: every red pixel near frame A's area, on B's side of it: within the width
    // across smooth edges, within the mitre at the corners of polygons.
    const struct {
        // The greatest distance in pixels from a border pixel to the nearest pixel of A. It is 6
        // for the smooth edges, the width of 5 and one more, and largest for the star, whose sharp
        // points stretch the border furthest.
        int32_t code, reach;
    } shapes[] = {{119, 6}, {201, 6}, {102, 9}, {128, 17}};
    for (const auto& c : shapes) {
        SCOPED_TRACE(c.code);
        auto wipe = WipeOf(c.code, 0, 5, 0xFF0000);
        ASSERT_EQ(wipe->Execute(*b, *a, *out, 0.4f, 1.0f), kHrOk);
        int32_t red = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                if (PixelAt(*out, x, y) != 0xFF0000) continue;
                ++red;
                bool nearA = false;
                // Searches the square around the red pixel but accepts only what lies within the
                // circle of radius reach, and stops at the first hit. The bounds are tested before
                // PixelAt, so nothing outside the frame is read.
                for (int32_t dy = -c.reach; dy <= c.reach && !nearA; ++dy)
                    for (int32_t dx = -c.reach; dx <= c.reach && !nearA; ++dx) {
                        const int32_t xx = x + dx, yy = y + dy;
                        nearA = dx * dx + dy * dy <= c.reach * c.reach && xx >= 0 && xx < w && yy >= 0 && yy < h &&
                                PixelAt(*out, xx, yy) == 0x0000FF;
                    }
                ASSERT_TRUE(nearA) << x << "," << y;
            }
        // Without this, a wipe that drew no border at all would pass.
        EXPECT_GT(red, 200);
        SavePng(*out, "smpte-border-" + std::to_string(c.code));
    }
}

namespace {

// Smooth planes in every channel, so that any linear resampling agrees closely.
CVideoBuffer* SmoothFrame(int32_t w, int32_t h, int32_t phase)
{
    // The phase has to stay small, because the channels are joined without clamping and one that
    // left 0 to 255 would spill into its neighbour. With 30, blue reaches at most 249 and red
    // starts at 10. The caller takes over the new frame.
    CVideoBuffer* f = NewFrame(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            SetPixel(*f, x, y, uint32_t((x * 200) / w + 20 + phase) | uint32_t((y * 200) / h + 10) << 8 |
                                   uint32_t(((x + y) * 150) / (w + h) + 40 - phase) << 16);
    return f;
}

std::vector<uint8_t> BytesOf(const CVideoBuffer& f)
{
    // Goes row by row and takes only width * 4 bytes of each, leaving out any padding the pitch
    // adds. That gives the gapless layout ffmpeg expects of raw bgra input.
    std::vector<uint8_t> bytes;
    for (int32_t y = 0; y < f.GetHeight(); ++y) {
        const uint8_t* row = f.GetPlane(0) + size_t(y) * size_t(f.GetPitch(0));
        bytes.insert(bytes.end(), row, row + size_t(f.GetWidth()) * 4);
    }
    return bytes;
}

}  // namespace

TEST(Compositor2Transform, PictureInPictureAsFfmpegScalesAndOverlays)
{
    constexpr int32_t w = 720, h = 576;
    FrameRef a(SmoothFrame(w, h, 0)), b(SmoothFrame(w, h, 30)), out(NewFrame(w, h));
    CDXTCompositor2 compositor;
    const int32_t values[] = {0, 0, 180, 144, 720, 576, 360, 288};
    for (int32_t i = 0; i < 8; ++i) ASSERT_EQ(compositor.SetValue(CDXTCompositor2Settings::Value(i), values[i]), kHrOk);
    ASSERT_EQ(compositor.Execute(*b, *a, *out, 0.3f, 1.0f), kHrOk);
    SavePng(*out, "compositor2-default");

    ToolDir dir;
    WriteBytes(dir / "a.raw", BytesOf(*a));
    WriteBytes(dir / "b.raw", BytesOf(*b));
    // Does the same job with ffmpeg's filters: A is scaled to 360 x 288 and laid over B at 180,
    // 144, the rectangle the values above describe. The overlay is told to work in RGB.
    ASSERT_TRUE(Ffmpeg("-f rawvideo -pix_fmt bgra -s 720x576 -i " + dir.Quoted("a.raw") +
                       " -f rawvideo -pix_fmt bgra -s 720x576 -i " + dir.Quoted("b.raw") +
                       " -filter_complex \"[0]scale=360:288[s];[1][s]overlay=180:144:format=rgb,format=bgra\"" +
                       " -f rawvideo -pix_fmt bgra " + dir.Quoted("out.raw")));
    const std::vector<uint8_t> theirs = ReadBytes(dir / "out.raw"), ours = BytesOf(*out);
    ASSERT_EQ(theirs.size(), ours.size());
    double squares = 0;
    int64_t samples = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = (size_t(y) * w + size_t(x)) * 4;
            // The rectangle ends before 180 + 360 = 540 and 144 + 288 = 432. Outside it the colour
            // bytes must be identical to ffmpeg's, while inside the two scalers may round
            // differently, so only the error is summed. Alpha is not compared.
            const bool inside = x >= 180 && x < 540 && y >= 144 && y < 432;
            for (int32_t c = 0; c < 3; ++c) {
                if (!inside) {
                    ASSERT_EQ(ours[i + c], theirs[i + c]) << x << "," << y;
                    continue;
                }
                squares += double(ours[i + c] - theirs[i + c]) * (ours[i + c] - theirs[i + c]);
                ++samples;
            }
        }
    const double mse = squares / double(samples);
    // Identical pictures would divide by zero, so they are given 99 dB. The 35 dB asked for below
    // allow a mean squared error of about 20.6, or some 4.5 levels out of 255.
    const double psnr = mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
    std::printf("compositor 2 against ffmpeg: PSNR %.1f dB inside the rectangle\n", psnr);
    EXPECT_GE(psnr, 35.0);

    // Rectangles clipped to the frame; an empty one draws nothing over B.
    ASSERT_EQ(compositor.SetValue(CDXTCompositor2Settings::kDstX, 600), kHrOk);
    ASSERT_EQ(compositor.Execute(*b, *a, *out, 0.3f, 1.0f), kHrOk);
    EXPECT_EQ(PixelAt(*out, 599, 200), PixelAt(*b, 599, 200));
    EXPECT_NE(PixelAt(*out, 650, 200), PixelAt(*b, 650, 200));
    EXPECT_EQ(PixelAt(*out, 719, 500), PixelAt(*b, 719, 500));
    // A width of 0 is accepted, unlike the -1 refused in the test of the pushed values. The same
    // output frame is used again, so equality with B also shows that nothing of the previous
    // picture is left in it.
    ASSERT_EQ(compositor.SetValue(CDXTCompositor2Settings::kDstWidth, 0), kHrOk);
    ASSERT_EQ(compositor.Execute(*b, *a, *out, 0.3f, 1.0f), kHrOk);
    EXPECT_EQ(BytesOf(*out), BytesOf(*b));
}
