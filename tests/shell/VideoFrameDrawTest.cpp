/*
 * Draws video frames, filled rectangles, polylines and text into an off-screen canvas and judges
 * the result pixel by pixel. Most tests build a frame, describe the draw with Params, call
 * GIDX_DrawVideoFrame and then read back both the reported picture rectangle and the canvas. The
 * reference is either ffmpeg's conversion of the same raw bytes, a flat or two-tone frame whose
 * colours are known beforehand, or another draw of the same frame. The drawing system is started
 * once for the suite, and each canvas is a local that is gone before the system stops.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "platform/draw/DrawSys.h"
#include "shell/framedraw/VideoFrameDraw.h"
#include "shell/skin/PictureDraw.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/GdiHolders.h"

using namespace velmor;

namespace {

struct ReleaseFrame {
    // Frames are given back through Release, not delete. The unique_ptr does not call this for a
    // null pointer.
    void operator()(CVideoBuffer* f) const { f->Release(); }
};
using Frame = std::unique_ptr<CVideoBuffer, ReleaseFrame>;

// Pixels read back are 0xAARRGGBB, whereas the drawing calls take colours with red in the low
// byte, so 0x0000FF passed to a draw reads back as 0xFFFF0000.
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kLine = 0xFF74AAE0;  // skin colour 249, 0xE0AA74 as BGR
// 200 by 100 with its centre at (120, 70). The right and bottom edges are exclusive, so the last
// pixel inside is (219, 119).
const CRectV kBox(20, 20, 220, 120);

struct Canvas {
    CDrawDC dc;
    Canvas()
    {
        dc.CreateCompatible(nullptr);
        // Height comes first here: the bitmap is 240 wide and 140 high, as the fill below and the
        // loops in All assume.
        dc.ResizeBitmap(140, 240);
        Draw_FillRect(0xFFFFFF, dc, CRectV(0, 0, 240, 140));
    }
    uint32_t At(int32_t x, int32_t y) const { return DrawBitmap_GetPixel(dc.GetSelectedBitmap(), x, y); }
    // Row by row from the top, 33600 values, so two canvases can be compared as a whole with ==.
    std::vector<uint32_t> All() const
    {
        std::vector<uint32_t> pixels;
        for (int32_t y = 0; y < 140; ++y)
            for (int32_t x = 0; x < 240; ++x) pixels.push_back(At(x, y));
        return pixels;
    }
};

// A frame of random pixels (chroma kept mostly in gamut) and the same picture as raw
// bytes in ffmpeg's layout for the format.
Frame RandomFrame(int32_t w, int32_t h, int32_t format, std::vector<uint8_t>& raw, uint32_t seed)
{
    // The same size, format and seed give the same picture on each run, so a failure can be
    // repeated.
    Frame frame(MemMgr_GetVideoBuffer(CPointV(w, h), format));
    std::mt19937 rng(seed);
    raw.clear();
    // Writes each byte to the frame and to raw. The frame's rows are step bytes apart, while raw
    // is packed without padding, which is how ffmpeg reads rawvideo.
    auto fillRows = [&](uint8_t* base, int32_t step, int32_t rows, int32_t bytes, bool chroma) {
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < bytes; ++x) {
                // Chroma stays within 64 to 191. Extreme values would give colours outside RGB
                // range, where the result depends on clamping.
                uint8_t v = chroma ? uint8_t(64 + rng() % 128) : uint8_t(rng());
                base[int64_t(y) * step + x] = v;
                raw.push_back(v);
            }
    };
    switch (format) {
    case kPixelRgb24:
    case kPixelRgb32:
        fillRows(frame->GetPlane(0), frame->GetPitch(0), h, w * frame->GetBitsPerPixel() / 8, false);
        // Makes the picture opaque in both copies. The packed index has no row padding: at width
        // 64, pixel (1, 1) has its alpha at (64 + 1) * 4 + 3 = 263.
        if (format == kPixelRgb32)
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) frame->GetPlane(0)[y * frame->GetPitch(0) + x * 4 + 3] = raw[size_t((y * w + x) * 4 + 3)] = 255;
        break;
    case kPixelYuv420:
        fillRows(frame->GetPlane(0), frame->GetPitch(0), h, w, false);
        // Each chroma plane has half the width and height, 32 by 24 for a 64 by 48 frame. Width
        // and height must be even, or the last column and row would get no chroma.
        fillRows(frame->GetPlane(1), frame->GetPitch(1), h / 2, w / 2, true);
        fillRows(frame->GetPlane(2), frame->GetPitch(2), h / 2, w / 2, true);
        break;
    case kPixelNv12:
        fillRows(frame->GetPlane(0), frame->GetPitch(0), h, w, false);
        // One plane holds both chroma components in turn, so a row is w bytes (w / 2 pairs) and
        // there are h / 2 rows.
        fillRows(frame->GetPlane(1), frame->GetChromaRowStep(), h / 2, w, true);
        break;
    }
    return frame;
}

class VideoFrameDrawing : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(DrawSys_Start()); }
    static void TearDownTestSuite() { DrawSys_Stop(); }
};

// Only borrows the canvas, frame and rectangle, so they must outlive the draw. Both frame and out
// may be null; fields not set here keep their defaults.
VideoFrameDraw Params(Canvas& canvas, CVideoBuffer* frame, CRectV* out)
{
    VideoFrameDraw draw;
    draw.dc = &canvas.dc;
    draw.box = kBox;
    draw.frame = frame;
    draw.outRect = out;
    return draw;
}

}  // namespace

TEST_F(VideoFrameDrawing, EveryFormatMatchesFfmpegInsideABlackBoxWithItsFrameLine)
{
    struct Row {
        int32_t format;
        const char* ffmpegFormat;
        // Largest difference allowed in one colour channel. RGB must match exactly; the 4:2:0
        // formats go through a colour conversion, whose rounding may differ slightly.
        int tolerance;
    };
    const int32_t w = 64, h = 48;
    // The box centre (120, 70) less half of 64 by 48 gives the corner (88, 46).
    const CRectV pic(88, 46, 152, 94);  // centred at its own size
    for (const Row& r : {Row{kPixelRgb24, "bgr24", 0}, Row{kPixelRgb32, "bgra", 0}, Row{kPixelYuv420, "yuv420p", 3},
                         Row{kPixelNv12, "nv12", 3}}) {
        std::vector<uint8_t> raw;
        Frame frame = RandomFrame(w, h, r.format, raw, uint32_t(r.format));
        ToolDir dir;
        WriteBytes(dir / "in.raw", raw);
        // NV12 goes through ffmpeg's planar 4:2:0 as ours does: its direct converter
        // interpolates chroma, which random chroma turns into large differences.
        ASSERT_TRUE(Ffmpeg("-f rawvideo -pix_fmt " + std::string(r.ffmpegFormat) + " -s 64x48 -i " +
                           dir.Quoted("in.raw") + (r.format == kPixelNv12 ? " -vf format=yuv420p" : "") +
                           " -f rawvideo -pix_fmt bgra " + dir.Quoted("out.raw")));
        std::vector<uint8_t> theirs = ReadBytes(dir / "out.raw");
        // 12288 bytes. Stops here on a short file, since the loop below indexes theirs without a
        // check.
        ASSERT_EQ(theirs.size(), size_t(w * h * 4));

        Canvas canvas;
        CRectV out;
        VideoFrameDraw draw = Params(canvas, frame.get(), &out);
        draw.frameLine = true;
        EXPECT_EQ(GIDX_DrawVideoFrame(draw), 1);
        EXPECT_TRUE(out.Equals(pic)) << r.ffmpegFormat;
        int worst = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint32_t ours = canvas.At(pic.left + x, pic.top + y);
                // Byte c of a bgra pixel matches bits 8c to 8c + 7 of the canvas value: blue,
                // green, red. Alpha is not compared.
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(int(ours >> (8 * c) & 0xFF) - theirs[size_t((y * w + x) * 4 + c)]));
            }
        EXPECT_LE(worst, r.tolerance) << r.ffmpegFormat;
        // The box's extreme corners and the pixels just beyond the line on each side, which show
        // that the line is one pixel thick.
        for (auto [x, y] : {std::pair{21, 21}, {219, 119}, {86, 60}, {153, 60}, {120, 44}, {120, 95}})
            EXPECT_EQ(canvas.At(x, y), kBlack) << x << "," << y;
        // The line runs just outside the picture: columns 87 and 152, rows 45 and 94, corners
        // included.
        for (auto [x, y] : {std::pair{87, 45}, {87, 94}, {152, 45}, {152, 94}, {87, 70}, {152, 70}, {120, 45}, {120, 94}})
            EXPECT_EQ(canvas.At(x, y), kLine) << x << "," << y;
        for (auto [x, y] : {std::pair{19, 19}, {220, 60}, {120, 120}}) EXPECT_EQ(canvas.At(x, y), kWhite);
    }
}

TEST_F(VideoFrameDrawing, FrameLineOnlyInsideTheBoxDoubleSizeAndResizing)
{
    std::vector<uint8_t> raw;
    Frame frame = RandomFrame(64, 48, kPixelRgb24, raw, 7);
    {
        // Stretched to the box's height: the top and bottom sides would lie outside it.
        Canvas canvas;
        CRectV out;
        VideoFrameDraw draw = Params(canvas, frame.get(), &out);
        draw.stretch = true;
        draw.frameLine = true;
        GIDX_DrawVideoFrame(draw);
        // Height 100 gives a width of 64 * 100 / 48 = 133, and (200 - 133) / 2 = 33 puts the left
        // edge at 53.
        EXPECT_TRUE(out.Equals(CRectV(53, 20, 186, 120)));
        EXPECT_EQ(canvas.At(52, 20), kLine);
        EXPECT_EQ(canvas.At(52, 119), kLine);
        EXPECT_EQ(canvas.At(186, 20), kLine);
        EXPECT_EQ(canvas.At(100, 19), kWhite);
        EXPECT_EQ(canvas.At(100, 120), kWhite);
        // The last picture row keeps its own pixels: the missing bottom side must not be drawn
        // over it either.
        EXPECT_NE(canvas.At(100, 119), kLine);
    }
    {
        // Double size ignores stretch.
        Canvas canvas;
        CRectV out;
        VideoFrameDraw draw = Params(canvas, frame.get(), &out);
        draw.stretch = true;
        draw.doubleSize = true;
        GIDX_DrawVideoFrame(draw);
        // 128 by 96 around (120, 70) gives (56, 22) to (184, 118).
        EXPECT_TRUE(out.Equals(CRectV(56, 22, 184, 118)));
    }
    // Frames larger than the box are resized, bottom-up ones too; a flat colour stays
    // flat. Planar frames shrinking to an even size are scaled before their conversion.
    struct Row {
        int32_t format;
        bool keepAspect;
        CRectV expect;
    };
    for (const Row& r : {Row{kPixelRgb24, true, CRectV(53, 20, 186, 120)}, Row{kPixelRgb32, true, CRectV(53, 20, 186, 120)},
                         Row{kPixelYuv420, true, CRectV(53, 20, 186, 120)}, Row{kPixelYuv420, false, kBox},
                         Row{kPixelNv12, false, kBox}}) {
        Frame big(MemMgr_GetVideoBuffer(CPointV(320, 240), kPixelRgb32));
        big->Fill(0x1EC80A, 255);  // B 0x1E, G 0xC8, R 0x0A
        // Only the kPixelRgb32 row is tested bottom-up.
        big->SetTopDown(r.format != kPixelRgb32);
        Frame source(big->ConvertTo(r.format == kPixelNv12 ? kPixelYuv420 : r.format));
        // NV12 is made by hand from the planar frame: luma is copied row by row because the
        // pitches may differ, then the two chroma planes are interleaved, plane 1 first.
        if (r.format == kPixelNv12) {
            Frame nv12(MemMgr_GetVideoBuffer(CPointV(320, 240), kPixelNv12));
            for (int32_t y = 0; y < 240; ++y) std::copy_n(source->GetPlane(0) + y * source->GetPitch(0), 320, nv12->GetPlane(0) + y * nv12->GetPitch(0));
            for (int32_t y = 0; y < 120; ++y)
                for (int32_t x = 0; x < 160; ++x) {
                    nv12->GetPlane(1)[y * nv12->GetChromaRowStep() + 2 * x] = source->GetPlane(1)[y * source->GetPitch(1) + x];
                    nv12->GetPlane(1)[y * nv12->GetChromaRowStep() + 2 * x + 1] = source->GetPlane(2)[y * source->GetPitch(2) + x];
                }
            // The move releases the planar frame, so this must come after the last read from it.
            source = std::move(nv12);
        }
        Canvas canvas;
        CRectV out;
        VideoFrameDraw draw = Params(canvas, source.get(), &out);
        draw.keepAspect = r.keepAspect;
        GIDX_DrawVideoFrame(draw);
        EXPECT_TRUE(out.Equals(r.expect)) << r.format;
        int tolerance = r.format == kPixelYuv420 || r.format == kPixelNv12 ? 3 : 0;
        // The centre and the two extreme corners; right and bottom are exclusive, hence the - 1.
        for (auto [x, y] : {std::pair{120, 70}, {r.expect.left, r.expect.top}, {r.expect.right - 1, r.expect.bottom - 1}}) {
            uint32_t v = canvas.At(x, y);
            EXPECT_NEAR(int(v >> 16 & 0xFF), 0x0A, tolerance) << r.format << " " << x << "," << y;
            EXPECT_NEAR(int(v >> 8 & 0xFF), 0xC8, tolerance) << r.format;
            EXPECT_NEAR(int(v & 0xFF), 0x1E, tolerance) << r.format;
        }
    }
}

TEST_F(VideoFrameDrawing, RowOrderHoldsOnEveryPath)
{
    // A light top half over a dark bottom half, in memory order by the flag; shrunk to
    // the box (scaled before conversion) and at its own size (converted only).
    for (bool topDown : {true, false})
        for (int32_t side : {320, 64}) {
            Frame frame(MemMgr_GetVideoBuffer(CPointV(side, side * 3 / 4), kPixelYuv420));
            const int32_t h = frame->GetHeight();
            for (int32_t row = 0; row < h; ++row) {
                // In a bottom-up frame the last row in memory is the top one: with h = 48, row 47
                // counts as 0 and is light.
                const bool top = (topDown ? row : h - 1 - row) < h / 2;
                // 235 and 16 are white and black in video-range luma.
                std::fill_n(frame->GetPlane(0) + row * frame->GetPitch(0), side, uint8_t(top ? 235 : 16));
            }
            // 128 is neutral chroma, so the picture is grey and the checks below need only the
            // blue byte.
            for (int p = 1; p < 3; ++p) std::fill_n(frame->GetPlane(p), frame->GetPlaneSize(p), uint8_t(128));
            frame->SetTopDown(topDown);
            Canvas canvas;
            CRectV out;
            VideoFrameDraw draw = Params(canvas, frame.get(), &out);
            draw.keepAspect = false;
            GIDX_DrawVideoFrame(draw);
            const int32_t mid = (out.left + out.right) / 2;
            EXPECT_GT(canvas.At(mid, out.top + 2) & 0xFF, 200u) << topDown << side;
            EXPECT_LT(canvas.At(mid, out.bottom - 3) & 0xFF, 40u) << topDown << side;
        }
}

TEST_F(VideoFrameDrawing, ZoomLeavesTheCallersFrameAndTinyZoomsChangeNothing)
{
    std::vector<uint8_t> raw;
    Frame frame = RandomFrame(64, 48, kPixelRgb24, raw, 9);
    std::vector<uint8_t> before(frame->GetPlane(0), frame->GetPlane(0) + frame->GetPlaneSize(0));
    // Each call draws on a fresh canvas, so results differ only through the zoom or a changed
    // frame.
    auto drawn = [&](float zoom) {
        Canvas canvas;
        VideoFrameDraw draw = Params(canvas, frame.get(), nullptr);
        draw.zoom = zoom;
        draw.panPoint = CPointV(32, 24);
        GIDX_DrawVideoFrame(draw);
        return canvas.All();
    };
    const std::vector<uint32_t> plain = drawn(1.0f);
    EXPECT_EQ(drawn(1.00005f), plain);
    EXPECT_EQ(drawn(0.5f), plain);  // zooms below 1 are not applied
    const std::vector<uint32_t> zoomed = drawn(2.0f);
    EXPECT_NE(zoomed, plain);
    // Had the first zoom been written into the caller's frame, this draw would enlarge it again.
    EXPECT_EQ(drawn(2.0f), zoomed);  // not zoomed twice
    EXPECT_TRUE(std::equal(before.begin(), before.end(), frame->GetPlane(0)));

    // No frame: the box is black all the same.
    Canvas canvas;
    VideoFrameDraw draw = Params(canvas, nullptr, nullptr);
    EXPECT_EQ(GIDX_DrawVideoFrame(draw), 1);
    EXPECT_EQ(canvas.At(120, 70), kBlack);
}

TEST_F(VideoFrameDrawing, SmoothPrimitivesBlendAndAntialias)
{
    Canvas canvas;
    EXPECT_EQ(GIDX_FillRect(canvas.dc, 0x000000, 128, CRectV(0, 0, 10, 10)), 1);
    uint32_t half = canvas.At(5, 5);
    // Black at alpha 128 over white leaves 255 - 128 = 127; one step is allowed for rounding.
    EXPECT_NEAR(int(half & 0xFF), 127, 1);
    EXPECT_EQ(canvas.At(10, 5), kWhite);

    const CPointV points[] = {CPointV(20, 20), CPointV(100, 53), CPointV(180, 30)};
    // Zero or negative counts succeed without drawing. The pixel checked afterwards, (60, 36),
    // lies on the first segment, so a drawn line would colour it.
    EXPECT_EQ(GIDX_DrawPolyline(points, 0, canvas.dc, 2, 0x0000FF), 1);
    EXPECT_EQ(GIDX_DrawPolyline(points, -3, canvas.dc, 2, 0x0000FF), 1);
    EXPECT_EQ(canvas.At(60, 36), kWhite);
    EXPECT_EQ(GIDX_DrawPolyline(points, 3, canvas.dc, 2, 0x0000FF), 1);
    // Counts blended pixels in a region with exclusive right and bottom edges. Green is 255 on the
    // white ground and 0 in pure red or black, so values between 10 and 245 come from partly
    // covered edges.
    auto partial = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        int count = 0;
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) {
                uint32_t v = canvas.At(x, y);
                int g = int(v >> 8 & 0xFF);
                count += g > 10 && g < 245;
            }
        return count;
    };
    EXPECT_GT(partial(20, 15, 180, 60), 20);  // anti-aliased edges
    EXPECT_EQ(canvas.At(100, 53) >> 16 & 0xFF, 0xFFu);  // red on the line

    CFontHolder font(u"Arial", 22, 0);
    EXPECT_EQ(GIDX_DrawString(canvas.dc, u"Velmor", &font, 0x000000, 30, 80), 1);
    EXPECT_GT(partial(30, 80, 130, 110), 10);
    // Blended edges alone could come from a faint smear; this also asks for nearly black pixels in
    // the strokes.
    int dark = 0;
    for (int32_t y = 80; y < 110; ++y)
        for (int32_t x = 30; x < 130; ++x) dark += (canvas.At(x, y) & 0xFF) < 60;
    EXPECT_GT(dark, 20);
    EXPECT_EQ(canvas.At(30, 79), kWhite);  // the point is the text's top-left corner
}
