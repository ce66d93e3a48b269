/*
 * Checks the skin's pictures, icons, cursors, fonts, colours and menu decorations against the
 * built resource library, then the committed art against a fresh run of the art tool. The suite
 * loads the library once, and each test opens and closes the skin on top of it. Drawing tests
 * paint on white canvases and count the pixels that differ from white or from a reference drawing.
 * The art tests decode PNG files and icon groups into pixels and hot spots, so that the comparison
 * can tolerate slight rounding, and a last test proves that tolerance with made-up pictures.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "PixelMatch.h"
#include "TestHome.h"
#include "effects/video/VFXBorders.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "platform/draw/DrawSys.h"
#include "platform/resources/ResModule.h"
#include "shell/EffectShapes.h"
#include "shell/framedraw/SkinImageFrame.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/draw/DrawBasics.h"

using namespace velmor;

namespace {

// The skin of the built resource library, with fonts (they need a GUI application).
class Skin : public ::testing::Test {
protected:
    // Runs once for the suite. The drawing system starts before the library is loaded and stops
    // after the library is freed, so the two functions mirror each other.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(DrawSys_Start());
        s_module = Res_LoadModule(VELMOR_WENDRA);
        ASSERT_NE(s_module, nullptr);
    }
    static void TearDownTestSuite()
    {
        Res_FreeModule(s_module);
        DrawSys_Stop();
    }
    // The skin is opened on the shared library for every test and closed after it, so it is never
    // open while the library is being freed.
    void SetUp() override { ASSERT_EQ(GIDX_Init(s_module), 1); }
    void TearDown() override { GIDX_Kill(); }

    // Static because the suite-level functions that load and free it are static. The tests only
    // borrow it.
    static ResModule* s_module;
};
ResModule* Skin::s_module = nullptr;

// An offscreen bitmap that starts out white, so a pixel that no longer reads as kWhite has been
// drawn on.
struct Canvas {
    CDrawDC dc;
    Canvas(int32_t width, int32_t height)
    {
        dc.CreateCompatible(nullptr);
        // The height comes before the width here, the reverse of the constructor's own order.
        dc.ResizeBitmap(height, width);
        Draw_FillRect(0xFFFFFF, dc, CRectV(0, 0, width, height));
    }
    uint32_t At(int32_t x, int32_t y) const { return DrawBitmap_GetPixel(dc.GetSelectedBitmap(), x, y); }
};

constexpr int32_t kThumb = 18;  // range-slider thumb: 11 × 16, pointed at the bottom
// An untouched canvas pixel as At returns it: the 0xFFFFFF of the fill with a full alpha byte on
// top.
constexpr uint32_t kWhite = 0xFFFFFFFF;

}  // namespace

// Sizes are compared exactly because the drawing tests below compute their offsets from them,
// above all from the thumb's 11 by 16.
TEST_F(Skin, FindsPicturesIconsAndCursorsOfTheBuiltLibraryById)
{
    EXPECT_FALSE(Res_Find(s_module, kResImages, 6011).empty());
    EXPECT_TRUE(GIDX_GetImageSize(1).Equals(24, 24));       // button pressed background
    EXPECT_TRUE(GIDX_GetImageSize(kThumb).Equals(11, 16));
    EXPECT_TRUE(GIDX_GetImageSize(14).Equals(30, 30));      // dial face
    DrawIcon* check = GIDX_LoadIcon(2, CPointV(16, 16));     // checked check box
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(DrawIcon_GetSize(check).x, 16);
    EXPECT_NE(GIDX_LoadIcon(8, CPointV(20, 20)), nullptr);  // scaled from the group's 24
    EXPECT_NE(GIDX_LoadIcon(384, CPointV(32, 32)), nullptr);  // the system's warning icon
    EXPECT_NE(GIDX_GetCursor(2), nullptr);   // from the library
    EXPECT_NE(GIDX_GetCursor(11), nullptr);  // the system's text beam
    EXPECT_EQ(GIDX_GetCursor(0), nullptr);
    EXPECT_EQ(GIDX_GetCursor(25), nullptr);
    // An index past the end of the table gives the same cursor as index 31.
    EXPECT_EQ(GIDX_GetCursor(99), GIDX_GetCursor(31));
    // Rows without a resource id are passed over, since nothing can be demanded of them.
    for (int i = 0; i < kSkinCursorCount; ++i) {
        if (kSkinCursors[i].resourceId) {
            EXPECT_NE(GIDX_GetCursor(i), nullptr) << "cursor " << i;
        }
    }
}

// The size query comes first and triggers the failing load. The flag, the second lookup and the
// drawing then show that the failure is kept and reported as 0 instead of crashing.
TEST_F(Skin, PicturesWithoutAResourceStayFailed)
{
    for (int32_t index : {0, 21, 3}) {  // no id, no id, an id the library does not have yet
        EXPECT_TRUE(GIDX_GetImageSize(index).IsZero()) << index;
        EXPECT_EQ(GIDX_GetImage(index, true)->failed, 1);
        Canvas c(10, 10);
        EXPECT_EQ(GIDX_DrawImage(CRectV(0, 0, 10, 10), index, c.dc, 0, true, false), 0);
    }
    // Unloading is not a failure: the picture is dropped, and the next size query brings it back.
    EXPECT_EQ(GIDX_UnloadImage(1), 1);
    EXPECT_TRUE(GIDX_GetImageSize(1).Equals(24, 24));  // loads again
}

TEST_F(Skin, IconSizesFillFiveSlotsAndFailuresStick)
{
    const CPointV sizes[] = {{16, 16}, {24, 24}, {32, 32}, {48, 48}, {20, 20}};
    DrawIcon* loaded[5];
    // The pointers are kept so that the second round can tell a cached icon from a reloaded one.
    for (int i = 0; i < 5; ++i) ASSERT_NE(loaded[i] = GIDX_LoadIcon(7, sizes[i]), nullptr);
    EXPECT_EQ(GIDX_LoadIcon(7, CPointV(64, 64)), nullptr);  // a sixth size: none, nothing evicted
    // The same five pointers after the refused sixth size show that no slot was given up for it.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(GIDX_LoadIcon(7, sizes[i]), loaded[i]);
    EXPECT_EQ(GIDX_LoadIcon(7, CPointV(0, 16)), nullptr);  // a bad size does not fail the icon
    EXPECT_NE(GIDX_LoadIcon(7, CPointV(16, 16)), nullptr);
    EXPECT_EQ(GIDX_LoadIcon(0, CPointV(16, 16)), nullptr);   // no icon
    EXPECT_EQ(GIDX_LoadIcon(13, CPointV(16, 16)), nullptr);  // no art yet: failed for good
    Canvas c(20, 20);
    // Drawing an icon that failed to load reports 0, as drawing a failed picture does.
    EXPECT_EQ(GIDX_DrawIcon(13, CRectV(0, 0, 20, 20), CPointV(16, 16), c.dc, true), 0);
}

// Both canvases get the same icon at the same place, so that they can be compared pixel by pixel.
// Only the last argument differs, and false asks for the faded look.
TEST_F(Skin, IconsDrawCentredAndFaded)
{
    Canvas normal(20, 20), faded(20, 20);
    ASSERT_EQ(GIDX_DrawIcon(2, CRectV(0, 0, 20, 20), CPointV(16, 16), normal.dc, true), 1);
    ASSERT_EQ(GIDX_DrawIcon(2, CRectV(0, 0, 20, 20), CPointV(16, 16), faded.dc, false), 1);
    int inked = 0, outside = 0, darker = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            // A 16-pixel icon centred in 20 pixels leaves (20 - 16) / 2 = 2 on each side, so it
            // covers 2 to 17 both ways.
            bool in = x >= 2 && x < 18 && y >= 2 && y < 18;
            if (normal.At(x, y) != kWhite) (in ? inked : outside)++;
            // Compares the lowest colour byte only. On white, fading moves that byte up towards
            // 255, so an inked pixel is lower in the normal picture.
            darker += (normal.At(x, y) & 0xFF) < (faded.At(x, y) & 0xFF);
        }
    EXPECT_GT(inked, 100);
    EXPECT_EQ(outside, 0);
    EXPECT_GT(darker, 100);  // the faded icon is lighter throughout
}

TEST_F(Skin, PicturesArePlacedCroppedAndCentred)
{
    // The thumb at its own size is the reference.
    Canvas whole(11, 16);
    // This drawing has to succeed, because the cases below read their expected pixels from it.
    ASSERT_EQ(GIDX_DrawImage(CRectV(0, 0, 11, 16), kThumb, whole.dc, 0, true, false), 1);
    struct Case {
        int32_t placement;
        int32_t dx, dy;  // the part of the picture that shows in a 6 × 8 rectangle
    };
    // The thumb is 11 by 16 and the target 6 by 8. Placements 0 and 3 centre it, cutting (11 - 6)
    // / 2 = 2 columns and (16 - 8) / 2 = 4 rows. Placement 1 shows the bottom right part, from 11
    // - 6 = 5 and 16 - 8 = 8, and placement 2 the top left.
    const Case cases[] = {{0, 2, 4}, {3, 2, 4}, {1, 5, 8}, {2, 0, 0}};
    for (const Case& k : cases) {
        Canvas part(6, 8);
        ASSERT_EQ(GIDX_DrawImage(CRectV(0, 0, 6, 8), kThumb, part.dc, k.placement, true, false), 1);
        int differ = 0;
        // Cropping must copy without scaling, so each pixel has to equal the reference exactly.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 6; ++x) differ += part.At(x, y) != whole.At(x + k.dx, y + k.dy);
        EXPECT_EQ(differ, 0) << "placement " << k.placement;
    }
    // A smaller picture lands centred at its own size, from the cached copy as well.
    for (bool cached : {false, true}) {
        // The margins come out whole: (31 - 11) / 2 = 10 and (46 - 16) / 2 = 15. The picture
        // therefore covers columns 10 to 20 and rows 15 to 30.
        Canvas big(31, 46);
        ASSERT_EQ(GIDX_DrawImage(CRectV(0, 0, 31, 46), kThumb, big.dc, 0, true, cached), 1);
        int differ = 0, outside = 0;
        for (int y = 0; y < 46; ++y)
            for (int x = 0; x < 31; ++x) {
                bool in = x >= 10 && x < 21 && y >= 15 && y < 31;
                // Outside the picture the canvas must be exactly white. Inside, each colour
                // channel may be one level off the reference.
                if (!in) outside += big.At(x, y) != kWhite;
                else for (int shift : {0, 8, 16})
                    differ += std::abs(int(big.At(x, y) >> shift & 0xFF) - int(whole.At(x - 10, y - 15) >> shift & 0xFF)) > 1;
            }
        EXPECT_EQ(outside, 0) << cached;
        EXPECT_EQ(differ, 0) << cached;
    }
    // Another placement squeezes the whole picture in.
    Canvas squeezed(6, 8);
    EXPECT_EQ(GIDX_DrawImage(CRectV(0, 0, 6, 8), kThumb, squeezed.dc, 9, true, false), 1);
    EXPECT_NE(squeezed.At(3, 7), kWhite);  // the thumb's point reaches the bottom
}

TEST_F(Skin, PicturesBecomeVideoFrames)
{
    // The frame belongs to the caller, who has to release it. Index 21 has no picture and gives a
    // null frame below.
    CVideoBuffer* frame = GIDX_GetImageFrame(kThumb);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetPixelFormat(), kPixelRgb32);
    EXPECT_TRUE(frame->GetSize().Equals(11, 16));
    EXPECT_TRUE(frame->IsTopDown());
    // A pixel takes four bytes with alpha in the last, and rows lie GetPitch(0) bytes apart, which
    // need not be the width times four. Row 0 is the top one, as checked just above.
    auto alpha = [frame](int x, int y) { return frame->GetPlane(0)[y * frame->GetPitch(0) + x * 4 + 3]; };
    EXPECT_EQ(alpha(5, 5), 255);  // the thumb's body
    EXPECT_EQ(alpha(0, 15), 0);   // beside its point at the bottom
    frame->Release();
    EXPECT_TRUE(GIDX_GetImageSize(kThumb).Equals(11, 16));  // unloaded, and loads again
    EXPECT_EQ(GIDX_GetImageFrame(21), nullptr);
    // Called after the frame has been released, so nothing here still points into the buffers.
    MemMgr_FreeAll();
}

// First checks each mask on its own, then runs the effect without and with the skin as its source.
TEST_F(Skin, BordersShapesComeFromTheSkinOnceConnected)
{
    for (const VFXBordersShape& shape : CVFXBorders::kShapes) {
        CVideoBuffer* mask = GIDX_GetImageFrame(shape.image);
        ASSERT_NE(mask, nullptr) << shape.image;
        EXPECT_TRUE(mask->GetSize().Equals(800, 800));
        // Reads the second of a pixel's four bytes. The masks are grey, so one colour byte speaks
        // for all three.
        auto grey = [mask](int x, int y) { return mask->GetPlane(0)[y * mask->GetPitch(0) + x * 4 + 1]; };
        EXPECT_EQ(grey(400, 400), 255) << shape.image;  // white inside, black around
        EXPECT_EQ(grey(2, 2), 0) << shape.image;
        mask->Release();
    }
    // The effect draws with them once the start has connected it.
    CVideoBuffer* frame = MemMgr_GetVideoBuffer(CPointV(64, 48), kPixelRgb32);
    frame->ResetForReuse();
    // The frame starts fully opaque, so a transparent corner later on can only come from the
    // effect.
    frame->Fill(0x336699, 255);
    CVFXBorders borders;
    // Cleared first so that the failing Transform does not depend on what was connected before
    // this test.
    VFX_SetShapeFrameSource(nullptr);
    EXPECT_EQ(borders.Transform(frame, 100, 0), 0);
    GIDX_ConnectEffectShapes();
    EXPECT_EQ(borders.Transform(frame, 100, 0), 1);
    auto alpha = [frame](int x, int y) { return frame->GetPlane(0)[y * frame->GetPitch(0) + x * 4 + 3]; };
    // The centre of the 64 by 48 frame lies inside the shape and keeps its alpha, while the corner
    // lies outside and loses it.
    EXPECT_EQ(alpha(32, 24), 255);
    EXPECT_EQ(alpha(0, 0), 0);
    // Disconnected again before TearDown closes the skin that the shapes are read from.
    VFX_SetShapeFrameSource(nullptr);
    frame->Release();
    MemMgr_FreeAll();
}

TEST_F(Skin, FontsFillTheirSlotsWithStandInFaces)
{
    EXPECT_EQ(GIDX_GetFont(0), nullptr);
    EXPECT_EQ(GIDX_GetFont(9), nullptr);
    // An index past the end of the table gives the same font as index 38, while 0 and 9 above have
    // none.
    EXPECT_EQ(GIDX_GetFont(100), GIDX_GetFont(38));
    for (int i = 0; i < kSkinFontCount; ++i) {
        // Only rows that name a face must hold a font; GetFont would be called on null for the
        // others.
        if (kSkinFonts[i].face) {
            EXPECT_NE(GIDX_GetFont(i)->GetFont(), nullptr) << i;
        }
    }
    EXPECT_EQ(DrawFont_GetFamily(GIDX_GetFont(1)->GetFont()), "Liberation Sans");
    EXPECT_FALSE(DrawFont_GetFamily(GIDX_GetFont(11)->GetFont()).empty());  // Georgia's stand-in
    // Reads the specification back from the created font, so it shows what the skin asked for at
    // index 13.
    DrawFontSpec spec;
    ASSERT_TRUE(DrawFont_GetSpec(GIDX_GetFont(13)->GetFont(), spec));
    EXPECT_EQ(spec.height, 22);
    EXPECT_EQ(spec.weight, kFontWeightBold);
    Canvas c(100, 40);
    c.dc.SelectObject(GIDX_GetFont(20)->GetFont());
    // The measured y is the height of a single line, which control layouts depend on. The text has
    // both an ascender and a descender.
    EXPECT_EQ(Draw_MeasureText(kDtSingleLine, 0, c.dc, u"Hg", false).y, 21);
}

// Colours are clamped to the table's ends, so -5 reads as 0 and 1000 as 262. Control styles behave
// differently: an unknown style such as 9 gives the set of style 1, not that of the last style.
TEST_F(Skin, ColoursClampAndControlSetsWrapByStyle)
{
    EXPECT_EQ(GIDX_GetColour(-5), GIDX_GetColour(0));
    EXPECT_EQ(GIDX_GetColour(1000), GIDX_GetColour(262));
    EXPECT_EQ(GIDX_GetColour(80), 0u);
    EXPECT_EQ(GIDX_GetColour(46), 0xB85F17u);
    EXPECT_EQ(GIDX_GetColour(249), 0xE0AA74u);

    ControlColours zero, one, nine, two, grey;
    GIDX_GetControlColours(zero, 0, false);
    GIDX_GetControlColours(one, 1, false);
    GIDX_GetControlColours(nine, 9, false);
    GIDX_GetControlColours(two, 2, false);
    // The third argument asks for the greyed set, whose values are checked as plain greys below.
    GIDX_GetControlColours(grey, 5, true);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(zero.colours[i], one.colours[i]);
        EXPECT_EQ(nine.colours[i], one.colours[i]);
    }
    EXPECT_EQ(one.colours[0], GIDX_GetColour(214));
    EXPECT_EQ(two.colours[3], GIDX_GetColour(167));
    EXPECT_EQ(two.colours[1], 0x00FFCCu);
    EXPECT_EQ(grey.colours[0], 0xC0C0C0u);
    EXPECT_EQ(grey.colours[8], 0x323232u);
}

// A known command may have neither icon nor prompt, as 44017 shows with result 1 and two zeros.
// The result, not the icon, tells whether the command was found.
TEST_F(Skin, MenuCommandsFindTheirDecoration)
{
    struct Case {
        int32_t command;
        int result, icon, prompt;
    };
    // Each row gives command, result, icon and prompt. An icon of -1 means that some icon must be
    // found without fixing which one.
    const Case cases[] = {
        {42500, 1, 144, 0}, {44003, 1, 298, 0}, {44017, 1, 0, 0},  {46005, 1, 313, 0}, {46021, 1, 0, 0},
        {48516, 1, 307, 0}, {49020, 1, 328, 0}, {40006, 1, 102, 173}, {40005, 1, 105, 174}, {40029, 1, 4, 0},
        {40002, 1, 20, 0},  {40411, 1, -1, 0},  {12345, 0, 0, 0},
    };
    for (const Case& k : cases) {
        // Starting from -7 proves that both outputs are written, even for the unknown command
        // 12345, where they must become 0.
        int32_t icon = -7, prompt = -7;
        EXPECT_EQ(GIDX_GetMenuItemDecor(k.command, icon, prompt), k.result) << k.command;
        if (k.icon >= 0) {
            EXPECT_EQ(icon, k.icon) << k.command;
        } else {
            EXPECT_GT(icon, 0) << "every table row has an icon";
        }
        EXPECT_EQ(prompt, k.prompt) << k.command;
        // The second lookup answers with a bool and must agree with the first for known and
        // unknown commands alike.
        EXPECT_EQ(GIDX_LookupCommand(k.command, icon, prompt), k.result == 1);
    }
    StdCommandIds ids;
    EXPECT_EQ(GetStdCommandIds(ids), 1);
    EXPECT_EQ(ids.cut, 40002);
    EXPECT_EQ(ids.undo, 40000);
    EXPECT_EQ(ids.closePane, 40191);
}

// ---- the committed pictures and the art tool -----------------------------------------------

namespace {

namespace fs = std::filesystem;

// The files of the skin's picture folders below root, by their path below it.
std::set<std::string> ArtFiles(const fs::path& root)
{
    // A set is sorted and free of duplicates, so two folders can be compared with a single
    // equality.
    std::set<std::string> names;
    for (const char* folder : {"images", "icons", "cursors"}) {
        // With an error code a folder that cannot be opened contributes no names instead of
        // throwing.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(root / folder, error))
            if (entry.is_regular_file()) names.insert(std::string(folder) + "/" + entry.path().filename().string());
    }
    return names;
}

QByteArray ReadAll(const fs::path& path)
{
    QFile file(QString::fromStdString(path.string()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a picture shows: its pixels and the text keys a cursor keeps its hot spot in.
struct Shown {
    QImage image;
    QString hotSpot;
};

Shown Decode(const QByteArray& png)
{
    // Bytes that are no PNG give a null image, which stays null through the conversion and is
    // caught in ShowsAlike.
    QImage image = QImage::fromData(png, "PNG");
    // A picture without the keys gives just a comma, so two plain pictures agree on their hot
    // spot.
    const QString hotSpot = image.text(QStringLiteral("HotspotX")) + u',' + image.text(QStringLiteral("HotspotY"));
    return {image.convertToFormat(QImage::Format_ARGB32), hotSpot};
}

// The images of an icon group: each directory entry's fields but size and offset, and
// what its PNG shows. Empty for a file that is no icon group.
std::vector<std::pair<QByteArray, Shown>> DecodeIcon(const QByteArray& bytes)
{
    // Reads n bytes with the lowest first: the bytes 01 00 give 1.
    auto le = [&](qsizetype at, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
        return v;
    };
    std::vector<std::pair<QByteArray, Shown>> images;
    // The header takes six bytes, with the type at 2 and the image count at 4. Type 1 marks an
    // icon group.
    if (bytes.size() < 6 || le(2, 2) != 1) return images;
    const uint32_t count = le(4, 2);
    for (uint32_t i = 0; i < count; ++i) {
        // Directory entries of 16 bytes follow the header, so the second one starts at 6 + 16 =
        // 22. A truncated directory rejects the whole group, not just its tail.
        const qsizetype entry = 6 + 16 * qsizetype(i);
        if (bytes.size() < entry + 16) return {};
        const uint32_t size = le(entry + 8, 4), offset = le(entry + 12, 4);
        // The size is compared with what is left after the offset. Adding the two could overflow
        // 32 bits and let a bad entry pass.
        if (offset > uint32_t(bytes.size()) || size > uint32_t(bytes.size()) - offset) return {};
        // Keeps the entry's first eight bytes. The size and offset after them change with the PNG
        // encoding even when the picture looks the same.
        images.emplace_back(bytes.mid(entry, 8), Decode(bytes.mid(offset, size)));
    }
    return images;
}

::testing::AssertionResult ShowsAlike(const Shown& committed, const Shown& fresh)
{
    if (committed.image.isNull()) return ::testing::AssertionFailure() << "no picture";
    // The hot spot is compared as text and must match exactly, as tolerance applies to pixels
    // only.
    if (committed.hotSpot != fresh.hotSpot)
        return ::testing::AssertionFailure() << "hot spot " << fresh.hotSpot.toStdString() << ", committed "
                                             << committed.hotSpot.toStdString();
    return test::PixelsAlike(test::PixelsOf(committed.image), test::PixelsOf(fresh.image));
}

// The art tool paints with antialiasing: another processor may round an edge pixel a
// level apart, so the pictures are compared as they look, the same bytes passing at once.
::testing::AssertionResult ArtAlike(const std::string& name, const QByteArray& committed, const QByteArray& fresh)
{
    if (committed == fresh) return ::testing::AssertionSuccess();
    if (!name.ends_with(".ico")) return ShowsAlike(Decode(committed), Decode(fresh));
    const auto a = DecodeIcon(committed), b = DecodeIcon(fresh);
    // Only the committed side needs this check. An unreadable fresh group has no images and fails
    // the count comparison that follows.
    if (a.empty()) return ::testing::AssertionFailure() << "no icon group";
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << b.size() << " images, committed " << a.size();
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].first != b[i].first) return ::testing::AssertionFailure() << "image " << i << ": directory entry";
        // The first image that differs ends the comparison, and its index is added to the message.
        if (auto alike = ShowsAlike(a[i].second, b[i].second); !alike) return alike << " (image " << i << ")";
    }
    return ::testing::AssertionSuccess();
}

QByteArray Png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An icon group of one PNG image, as the art tool writes them.
QByteArray Icon(const QImage& image)
{
    const QByteArray png = Png(image);
    // Room for the header and one directory entry. The fields not written below stay zero.
    QByteArray bytes(6 + 16, '\0');
    // Writes the low byte first, the counterpart of the reader in DecodeIcon.
    auto put = [&](int at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) bytes[at + i] = char(uint8_t(v >> (8 * i)));
    };
    put(2, 1, 2);
    put(4, 1, 2);
    // Width and height have one byte each, which is enough for the 24-pixel pictures used here.
    put(6, uint32_t(image.width()), 1);
    put(7, uint32_t(image.height()), 1);
    put(10, 1, 2);
    put(12, 32, 2);
    put(14, uint32_t(png.size()), 4);
    // The PNG follows the directory directly, so its offset is 6 + 16 = 22.
    put(18, 6 + 16, 4);
    return bytes + png;
}

}  // namespace

// The pictures in resources/ are the art tool's output, committed. Its fresh output shows
// the same: a change to the tool needs the pictures painted again (build skin_art).
TEST(SkinArt, CommittedPicturesAreTheToolsFreshOutput)
{
    const fs::path committed = VELMOR_RESOURCES_DIR;
    const fs::path fresh = TestHome() / "skin-art";
    fs::create_directories(fresh);
    // The quotes keep paths with spaces together when the shell splits the command.
    const std::string command = std::string("'") + VELMOR_SKINART + "' '" + fresh.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const std::set<std::string> names = ArtFiles(committed);
    // An empty set would make the loop below pass without comparing anything.
    ASSERT_FALSE(names.empty());
    // Catches both a file the tool no longer paints and a new one that was not committed.
    EXPECT_EQ(ArtFiles(fresh), names);
    for (const std::string& name : names)
        EXPECT_TRUE(ArtAlike(name, ReadAll(committed / name), ReadAll(fresh / name)))
            << name << " differs from the tool's output";
    // Reached even when pictures differ, since those checks do not end the test. If the tool
    // itself fails, the folder stays behind.
    fs::remove_all(fresh);
}

// What another processor's rounding changes passes; a changed picture does not.
TEST(SkinArt, TheComparisonTakesRoundingOfEdgesButNoChangedPicture)
{
    // A soft-edged disc on a transparent ground, as the tool paints its icons.
    QImage base(24, 24, QImage::Format_ARGB32);
    base.fill(Qt::transparent);
    // The shape fills columns 4 to 19 over the full height, with column 4 half transparent as its
    // soft edge. Red runs from 72 to 192 and blue from 200 down to 62, so the small nudges below
    // cannot overflow a channel.
    for (int y = 0; y < 24; ++y)
        for (int x = 4; x < 20; ++x) base.setPixel(x, y, qRgba(40 + 8 * x, 120, 200 - 6 * y, x == 4 ? 128 : 255));
    // Each edit works on its own copy, so the cases do not add up.
    auto changed = [&](auto edit) {
        QImage image = base.copy();
        edit(image);
        return image;
    };
    // Changes red only and leaves the alpha as it was.
    auto nudge = [](QImage& image, int x, int y, int by) {
        const QRgb p = image.pixel(x, y);
        image.setPixel(x, y, qRgba(qRed(p) + by, qGreen(p), qBlue(p), qAlpha(p)));
    };
    const struct {
        const char* what;
        QImage image;
        bool alike;
    } kCases[] = {
        {"the same", base, true},
        {"a level in four pixels", changed([&](QImage& i) {
             // Touches (5, 0), (6, 3), (7, 6) and (8, 9), going down and up a level in turn.
             for (int k = 0; k < 4; ++k) nudge(i, 5 + k, 3 * k, k % 2 ? 1 : -1);
         }), true},
        {"two levels of alpha on the edge", changed([&](QImage& i) {
             // Alpha goes from 128 to 126 while the colour is kept.
             i.setPixel(4, 7, qRgba(qRed(i.pixel(4, 7)), 120, qBlue(i.pixel(4, 7)), 126));
         }), true},
        {"three levels in one pixel", changed([&](QImage& i) { nudge(i, 10, 10, 3); }), false},
        {"a level in every pixel", changed([&](QImage& i) {
             // All 24 * 16 = 384 painted pixels move by one level. Each change alone would pass,
             // so it is their number that has to fail.
             for (int y = 0; y < 24; ++y)
                 for (int x = 4; x < 20; ++x) nudge(i, x, y, 1);
         }), false},
        {"the edge moved a column", changed([&](QImage& i) {
             // Column 20 was transparent and takes on the opaque column 19, as if the shape had
             // grown.
             for (int y = 0; y < 24; ++y) i.setPixel(20, y, i.pixel(19, y));
         }), false},
        {"another size", base.copy(0, 0, 24, 23), false},
    };
    for (const auto& c : kCases) {
        // The name's ending picks the path through ArtAlike, so each case runs as a bare PNG and
        // again inside an icon group. There the shorter picture already fails on its directory
        // entry, 23 rows against 24.
        EXPECT_EQ(bool(ArtAlike("images/disc.png", Png(base), Png(c.image))), c.alike) << c.what;
        EXPECT_EQ(bool(ArtAlike("icons/disc.ico", Icon(base), Icon(c.image))), c.alike) << c.what << " (icon)";
    }
    // A cursor's hot spot is no rounding.
    QImage hot = base.copy();
    // The pixels are identical and only the text differs, "3," against "4,", so nothing but the
    // hot spot can fail this.
    hot.setText(QStringLiteral("HotspotX"), QStringLiteral("3"));
    QImage moved = base.copy();
    moved.setText(QStringLiteral("HotspotX"), QStringLiteral("4"));
    EXPECT_FALSE(ArtAlike("cursors/hand.png", Png(hot), Png(moved)));
}
