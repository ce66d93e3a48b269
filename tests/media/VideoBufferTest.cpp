/*
 * Holds video frames to their plane layouts, row order, reference counts, copies, fills and colour
 * conversions. The tests share one fixture that empties the frame pool after each of them, and
 * most take frames as Frame handles, whose owned pointer is replaced or dropped as conversions
 * hand back new frames. Pictures are written and compared through PixelAt in picture rows, so a
 * bottom-up frame needs no special case, while checks on memory order go through GetPlane and the
 * pitch. One conversion is measured against ffmpeg, which must be installed.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "TestHome.h"
#include "VideoFrames.h"
#include "foundation/Exceptions.h"
#include "foundation/Log.h"
#include "foundation/SysInfo.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"

using namespace velmor;

namespace {

// A picture of 2 × 2 blocks of one colour each, from saturated primaries to greys, so
// that 4:2:0 and 4:2:2 chroma lose nothing. An odd last column or row joins the block
// before it, as its chroma does.
void FillBlocks(CVideoBuffer& f, uint32_t seed)
{
    // The seed fixes the sequence, so a failing picture comes out the same on the next run.
    std::mt19937 rng(seed);
    const int32_t n = f.GetBitsPerPixel() / 8;
    // At least one block each way, so that a frame one pixel wide or high still has a colour to
    // take.
    const int32_t columns = std::max(f.GetWidth() / 2, 1), rows = std::max(f.GetHeight() / 2, 1);
    std::vector<std::array<uint8_t, 3>> colours(size_t(columns * rows));
    for (int32_t i = 0; i < columns * rows; ++i) {
        switch (i % 4) {
        // The bytes are in memory order, B, G, R.
        case 0: colours[i] = {0, 0, 255}; break;  // red
        case 1: colours[i] = {255, 0, 0}; break;  // blue
        default: colours[i] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        }
    }
    for (int32_t y = 0; y < f.GetHeight(); ++y)
        for (int32_t x = 0; x < f.GetWidth(); ++x) {
            // In a 9 × 7 frame there are 4 × 3 blocks: x = 8 gives block 4, held to 3, and y = 6
            // gives row 3, held to 2, so the odd edge repeats its neighbour's colour.
            const auto& c = colours[size_t(std::min(y / 2, rows - 1) * columns + std::min(x / 2, columns - 1))];
            uint8_t* p = PixelAt(f, x, y);
            std::copy(c.begin(), c.end(), p);
            if (n == 4) p[3] = 255;
        }
}

int MaxColourDifference(const CVideoBuffer& a, const CVideoBuffer& b)
{
    // The fourth byte is left out, so a 24-bit frame can be compared with a 32-bit one. The loops
    // run over a's size, so b must be at least as large.
    int worst = 0;
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x)
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(PixelAt(a, x, y)[c] - PixelAt(b, x, y)[c]));
    return worst;
}

class VideoBuffer : public ::testing::Test {
protected:
    // A test body's locals are destroyed before TearDown runs, so its Frame handles are gone when
    // the pool is emptied.
    void TearDown() override { MemMgr_FreeAll(); }
};

}  // namespace

TEST_F(VideoBuffer, PlanesFollowTheLayoutTableWithPitchesRoundedToFour)
{
    struct Plane {
        int32_t width, height, bits, pitch;
    };
    struct Case {
        int32_t format, width, height;
        std::vector<Plane> planes;
    };
    // Pitches show the rounding: 101 RGB24 pixels take 303 bytes and get 304, 5 YUY2 pixels take
    // 10 and get 12. Odd sizes round chroma down, 7 × 5 to 3 × 2. NV12's second plane is described
    // at half width and full height, 32 × 48, which is as many bytes as 24 rows of 64 interleaved
    // ones. The last two rows, an unknown format and a zero width, give a frame without planes.
    const Case cases[] = {
        {kPixelYuv420, 7, 5, {{7, 5, 8, 8}, {3, 2, 8, 4}, {3, 2, 8, 4}}},
        {kPixelRgb24, 100, 10, {{100, 10, 24, 300}}},
        {kPixelRgb24, 101, 10, {{101, 10, 24, 304}}},
        {kPixelNv12, 64, 48, {{64, 48, 8, 64}, {32, 48, 8, 32}}},
        {kPixelYuy2, 5, 3, {{5, 3, 16, 12}}},
        {kPixelYuv422, 7, 5, {{7, 5, 8, 8}, {3, 5, 8, 4}, {3, 5, 8, 4}}},
        {kPixelYv12, 6, 4, {{6, 4, 8, 8}, {3, 2, 8, 4}, {3, 2, 8, 4}}},
        {kPixelYuv444, 3, 2, {{3, 2, 8, 4}, {3, 2, 8, 4}, {3, 2, 8, 4}}},
        {kPixel8Bit, 1, 1, {{1, 1, 8, 4}}},
        {kPixelRgb32, 3, 2, {{3, 2, 32, 12}}},
        {10, 8, 8, {}},
        {kPixelRgb32, 0, 8, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " " << c.width << "x" << c.height);
        Frame f = NewFrame(c.width, c.height, c.format);
        // An assertion, because the loop dereferences the plane info by index and a missing plane
        // would crash it.
        ASSERT_EQ(f->GetPlaneCount(), int32_t(c.planes.size()));
        for (size_t i = 0; i < c.planes.size(); ++i) {
            const VideoPlane& p = *f->GetPlaneInfo(int32_t(i));
            EXPECT_EQ(p.width, c.planes[i].width);
            EXPECT_EQ(p.height, c.planes[i].height);
            EXPECT_EQ(p.bitsPerPixel, c.planes[i].bits);
            EXPECT_EQ(p.pitch, c.planes[i].pitch);
            EXPECT_EQ(p.size, c.planes[i].pitch * c.planes[i].height);
            ASSERT_NE(p.data, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p.data) % 32, 0u);  // aligned by its start
        }
        // Indexes past either end give null or zero instead of reaching outside the plane table.
        EXPECT_EQ(f->GetPlane(4), nullptr);
        EXPECT_EQ(f->GetPitch(-1), 0);
    }
    EXPECT_EQ(CVideoBuffer::GetPitchFor(CPointV(101, 10), kPixelRgb24), 304);
    EXPECT_EQ(CVideoBuffer::GetRgb24ImageSize(CPointV(101, 10)), 3040);
    EXPECT_EQ(std::u16string(GetPixelFormatName(7)), u"Unknown format");
    EXPECT_EQ(std::u16string(GetPixelFormatName(kPixelNv12)), u"NV12");
}

TEST_F(VideoBuffer, DibHeaderAndVisibleRect)
{
    Frame f = NewFrame(640, 480, kPixelRgb24);
    f->SetVisibleSize(640, 360);
    // The visible part is centred: (480 − 360) / 2 = 60 rows are left out above, and 60 + 360 =
    // 420 is the bottom edge.
    EXPECT_TRUE(f->GetVisibleRect().Equals(CRectV(0, 60, 640, 420)));
    DibHeader header = f->GetDibHeader();
    EXPECT_EQ(header.size, 40u);
    // A DIB marks top-down rows by a negative height, so the sign follows the frame's row order.
    EXPECT_EQ(header.height, -480);
    EXPECT_EQ(header.bitCount, 24);
    f->SetTopDown(false);
    EXPECT_EQ(f->GetDibHeader().height, 480);
}

TEST_F(VideoBuffer, FramesThatCannotBeAllocatedThrowAndAreLogged)
{
    ASSERT_TRUE(SysInfo_Init());
    ASSERT_TRUE(Log_Init(true, 9, u"Corvelund", u"VelmorPC", u"Build for tests", true));
    // 30000 × 30000 × 4 bytes does not fit the int32 plane size.
    EXPECT_THROW(MemMgr_GetVideoBuffer(CPointV(30000, 30000), kPixelRgb32), CExcptMemory);
    CStr text;
    // The text is fetched while the log is still open, and the search below works on that copy
    // after the log is closed.
    Log_ReadText(text, 2, Log_GetSize());
    Log_Kill();
    std::u16string lines(text.GetString(), size_t(text.GetLength()));
    EXPECT_NE(lines.find(u"Allocation Failure!! - Width = 30000 : Height = 30000 \t Format = RGB32"),
              std::u16string::npos);
    // A size without planes is no failure: the frame simply has none.
    Frame empty = NewFrame(0, 0, kPixelRgb32);
    EXPECT_EQ(empty->GetPlaneCount(), 0);
    // With no plane to write to, clearing reports failure.
    EXPECT_FALSE(empty->Clear(0));
}

TEST_F(VideoBuffer, FramesOverCallerPlanesAreNeverPooled)
{
    std::vector<uint8_t> memory(4 * 64);
    uint8_t* planes[] = {memory.data()};
    const int32_t pitches[] = {64};
    // The frame only borrows memory, which has to outlive it. Sixteen pixels of 4 bytes fill the
    // 64-byte pitch exactly, so the plane is 4 × 64 = 256 bytes.
    auto* over = new CVideoBuffer(false, CPointV(16, 4), kPixelRgb32, planes, pitches);
    EXPECT_TRUE(over->HasCallerPlanes());
    EXPECT_EQ(over->GetPitch(0), 64);
    EXPECT_EQ(over->GetPlaneSize(0), 256);
    EXPECT_TRUE(over->Fill(0x0000FF, 255));
    EXPECT_EQ(memory[2], 255);  // red
    over->Release();            // deleted: its planes were never the pool's
    // The same size and format as the frame just released, so a pool that had wrongly kept that
    // one could hand it out here.
    Frame next = NewFrame(16, 4, kPixelRgb32);
    EXPECT_FALSE(next->HasCallerPlanes());
    EXPECT_NE(next->GetPlane(0), memory.data());
}

TEST_F(VideoBuffer, ConversionRoundTripsKeepColoursWithinTolerance)
{
    // The formats in through are visited in order, and the last one must be an RGB format for the
    // comparison with the original. The tolerance applies to each colour byte.
    struct Route {
        int32_t from;
        std::vector<int32_t> through;
        int tolerance;
    };
    // 2 × 2 blocks of one colour lose nothing to chroma subsampling; what is left is the
    // rounding of video-range YCbCr.
    const Route routes[] = {
        {kPixelRgb32, {kPixelYuv420, kPixelRgb32}, 3},
        {kPixelRgb24, {kPixelYuv420, kPixelRgb24}, 3},
        {kPixelRgb32, {kPixelYuy2, kPixelRgb32}, 3},
        {kPixelRgb24, {kPixelYuy2, kPixelRgb24}, 3},
        {kPixelRgb24, {kPixelRgb32, kPixelRgb24}, 0},
        {kPixelRgb32, {kPixelYuy2, kPixelYuv420, kPixelRgb32}, 3},
        {kPixelRgb32, {kPixelYuv420, kPixelYuy2, kPixelRgb24}, 3},
    };
    // The second size is odd both ways, so the lone last column and row go through each route as
    // well.
    for (CPointV size : {CPointV(16, 8), CPointV(9, 7)}) {
        for (const Route& r : routes) {
            SCOPED_TRACE(testing::Message() << size.x << "x" << size.y << " from " << r.from << " via " << r.through[0]);
            Frame original = NewFrame(size.x, size.y, r.from);
            FillBlocks(*original, 7);
            original->SetTimes(1.0, 1.04);
            // Gives current a handle of its own to replace in the loop, while original stays for
            // the comparison.
            Frame current(original->ConvertTo(r.from));
            for (int32_t format : r.through) {
                // The conversion finishes before reset lets go of the old frame, so its source is
                // alive throughout.
                current.reset(current->ConvertTo(format));
                ASSERT_NE(current, nullptr);
                ASSERT_EQ(current->GetPixelFormat(), format);
            }
            EXPECT_LE(MaxColourDifference(*original, *current), r.tolerance);
            // The times have to survive each step, not just the first.
            EXPECT_EQ(current->GetEndTime(), 1.04);
        }
    }
}

TEST_F(VideoBuffer, Yuv420PlanesAreYCbCrInThatOrder)
{
    Frame blue = NewFrame(4, 4, kPixelRgb32);
    blue->Fill(0xFF0000, 255);  // COLORREF blue
    Frame planar(blue->ConvertTo(kPixelYuv420));
    ASSERT_NE(planar, nullptr);
    // With BT.601 weights in video range, luma is 16 + 219 × 0.114 = 40.97 and Cr is 128 − 18.2 =
    // 109.8, each rounded to nearest. Swapped chroma planes would show up as 110 and 240
    // exchanged.
    EXPECT_EQ(planar->GetPlane(0)[0], 41);
    EXPECT_EQ(planar->GetPlane(1)[0], 240);  // Cb: the blue difference at its top
    EXPECT_EQ(planar->GetPlane(2)[0], 110);
}

TEST_F(VideoBuffer, PlanarAndSemiPlanarChromaAgree)
{
    // The same 4:2:0 picture as YUV420, NV12 (owned, and over a decoder's planes with
    // its own chroma row distance) and YUV422 with every chroma row doubled.
    const int32_t w = 10, h = 6;
    Frame yuv = NewFrame(w, h, kPixelYuv420);
    Frame nv12 = NewFrame(w, h, kPixelNv12);
    Frame yuv422 = NewFrame(w, h, kPixelYuv422);
    std::vector<uint8_t> decoderY(h * 16), decoderUV(h / 2 * 32);
    std::mt19937 rng(3);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t v = uint8_t(16 + rng() % 220);
            // One luma value goes to the same place in all four pictures, each with its own pitch,
            // so any later difference comes from the chroma handling or the row steps.
            yuv->GetPlane(0)[y * yuv->GetPitch(0) + x] = nv12->GetPlane(0)[y * nv12->GetPitch(0) + x] =
                yuv422->GetPlane(0)[y * yuv422->GetPitch(0) + x] = decoderY[y * 16 + x] = v;
        }
    for (int32_t cy = 0; cy < h / 2; ++cy)
        for (int32_t cx = 0; cx < w / 2; ++cx)
            for (int p = 1; p <= 2; ++p) {
                uint8_t v = uint8_t(16 + rng() % 224);
                yuv->GetPlane(p)[cy * yuv->GetPitch(p) + cx] = v;
                // Cb falls on even bytes and Cr on odd ones. The rows are GetChromaRowStep apart,
                // not GetPitch(1): by the layout table, a width of 10 gives that plane 5 samples
                // rounded to 8 bytes, too few for five pairs.
                nv12->GetPlane(1)[cy * nv12->GetChromaRowStep() + 2 * cx + p - 1] = v;
                decoderUV[cy * 32 + 2 * cx + p - 1] = v;
                // Chroma row 1 fills rows 2 and 3, so 4:2:2 carries no more detail than the 4:2:0
                // pictures.
                for (int32_t row : {2 * cy, 2 * cy + 1}) yuv422->GetPlane(p)[row * yuv422->GetPitch(p) + cx] = v;
            }
    uint8_t* planes[] = {decoderY.data(), decoderUV.data()};
    const int32_t pitches[] = {16, 32};
    // Wraps the two vectors without owning them. It is declared after them and so is destroyed
    // first.
    CVideoBufferWrap decoded(false, CPointV(w, h), kPixelNv12, planes, pitches);

    Frame expected(yuv->ConvertTo(kPixelRgb32));
    // The cast gives the list a single element type, which the braces need.
    for (CVideoBuffer* source : {nv12.get(), static_cast<CVideoBuffer*>(&decoded), yuv422.get()}) {
        Frame rgb(source->ConvertTo(kPixelRgb32));
        ASSERT_NE(rgb, nullptr);
        // The samples are identical, so the results must match exactly, without a rounding
        // allowance.
        EXPECT_EQ(MaxColourDifference(*expected, *rgb), 0);
    }
    Frame copied = NewFrame(w, h, kPixelNv12);
    // The source's chroma rows are 32 bytes apart, which need not be the copy's own distance.
    // Converting the copy shows that its rows and its row step still belong together.
    ASSERT_TRUE(copied->CopyFrom(decoded));
    Frame fromCopy(copied->ConvertTo(kPixelRgb32));
    EXPECT_EQ(MaxColourDifference(*expected, *fromCopy), 0);
}

TEST_F(VideoBuffer, Yuv420ToRgb32MatchesFfmpeg)
{
    ASSERT_EQ(std::system("ffmpeg -version > /dev/null 2>&1"), 0) << "ffmpeg is missing (scripts/setup installs it)";
    const int32_t w = 32, h = 16;
    Frame yuv = NewFrame(w, h, kPixelYuv420);
    std::mt19937 rng(5);
    std::vector<uint8_t> raw;
    for (int p = 0; p < 3; ++p) {
        const VideoPlane& plane = *yuv->GetPlaneInfo(p);
        for (int32_t y = 0; y < plane.height; ++y)
            for (int32_t x = 0; x < plane.width; ++x) {
                // Luma over its whole range, chroma as far as keeps the colours in gamut
                // mostly, with clipped ones too.
                uint8_t v = p == 0 ? uint8_t(rng()) : uint8_t(64 + rng() % 128);
                plane.data[y * plane.pitch + x] = v;
                // Collects the samples without pitch padding, plane after plane, as rawvideo input
                // expects: 512 + 128 + 128 bytes.
                raw.push_back(v);
            }
    }
    std::string pattern = (TestHome() / "yuv.XXXXXX").string();
    // mkdtemp writes the final name into pattern, so the path can be built only after it.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path dir(pattern);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before ffmpeg opens it.
    std::ofstream(dir / "in.yuv", std::ios::binary).write(reinterpret_cast<const char*>(raw.data()), std::streamsize(raw.size()));
    const std::string command = "ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s " + std::to_string(w) + "x" +
                                std::to_string(h) + " -i '" + (dir / "in.yuv").string() +
                                "' -f rawvideo -pix_fmt bgra '" + (dir / "out.raw").string() + "'";
    int status = std::system(command.c_str());
    std::ifstream in(dir / "out.raw", std::ios::binary);
    std::vector<uint8_t> theirs((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Removed before the status and the size are asserted, so a failed run leaves no directory
    // behind.
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(theirs.size(), size_t(w * h * 4));

    // ffmpeg's converter for this pair works from 8-bit tables that round down; ours
    // rounds to nearest, so its values lie a little lower on average.
    Frame ours(yuv->ConvertTo(kPixelRgb32));
    int worst = 0, total = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                // The fourth byte is compared too, so the alpha has to agree as well as the
                // colours.
                int difference = std::abs(PixelAt(*ours, x, y)[c] - theirs[size_t((y * w + x) * 4 + c)]);
                worst = std::max(worst, difference);
                total += difference;
            }
    EXPECT_LE(worst, 3);
    // Spread over 32 × 16 × 3 = 1536 colour values, the limit allows a total difference of 1843.
    EXPECT_LE(total / double(w * h * 3), 1.2);
}

TEST_F(VideoBuffer, ConvertToRefusesPairsWithoutAConversion)
{
    Frame grey = NewFrame(8, 8, kPixel8Bit);
    EXPECT_EQ(grey->ConvertTo(kPixelRgb32), nullptr);
    Frame yv12 = NewFrame(8, 8, kPixelYv12);
    EXPECT_EQ(yv12->GetRGB24(), nullptr);
    Frame rgb = NewFrame(8, 8, kPixelRgb32);
    // A request for the format the frame already has returns the frame itself with one more
    // reference, which the caller must release like a new frame.
    CVideoBuffer* same = rgb->GetRGB32();
    EXPECT_EQ(same, rgb.get());
    EXPECT_EQ(rgb->GetRefCount(), 2);
    same->Release();
    Frame small = NewFrame(4, 8, kPixelRgb24);
    // The target must have the source's size: 4 × 8 does not take an 8 × 8 picture.
    EXPECT_FALSE(rgb->ConvertInto(small.get()));
    EXPECT_FALSE(rgb->ConvertInto(nullptr));
}

TEST_F(VideoBuffer, CopyFromTakesTheOthersLayoutAndAttributes)
{
    Frame source = NewFrame(9, 7, kPixelYuv420);
    for (int p = 0; p < 3; ++p) std::fill_n(source->GetPlane(p), source->GetPlaneSize(p), uint8_t(40 + p));
    source->SetTopDown(false);
    source->SetTimes(2.0, 2.5);
    source->SetVisibleSize(9, 5);
    // Differs from the source in size, format and plane count, so the copy cannot succeed by
    // reusing the planes it finds.
    Frame target = NewFrame(4, 4, kPixelRgb32);
    ASSERT_TRUE(target->CopyFrom(*source));
    EXPECT_EQ(target->GetPixelFormat(), kPixelYuv420);
    EXPECT_EQ(target->GetPlaneCount(), 3);
    // The last byte of the third plane, 40 + 2, shows that the copy reaches the end of the plane.
    EXPECT_EQ(target->GetPlane(2)[target->GetPlaneSize(2) - 1], 42);
    EXPECT_FALSE(target->IsTopDown());
    EXPECT_EQ(target->GetStartTime(), 2.0);
    EXPECT_EQ(target->GetVisibleHeight(), 5);

    Frame other = NewFrame(9, 7, kPixelRgb24);
    EXPECT_FALSE(target->SwapPlanes(*other));  // different layouts keep their planes
    Frame twin(target->Clone());
    // Noted before the swap, because the check is that the pointers change hands and not the
    // bytes.
    uint8_t* mine = target->GetPlane(0);
    EXPECT_TRUE(target->SwapPlanes(*twin));
    EXPECT_EQ(twin->GetPlane(0), mine);
}

TEST_F(VideoBuffer, CopyRectClipsToBothFramesInPictureRows)
{
    Frame source = NewFrame(4, 4, kPixelRgb24);
    source->SetTopDown(false);
    // Each blue byte names its picture position, so 20 can only be column 0 of row 2.
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) PixelAt(*source, x, y)[0] = uint8_t(10 * y + x);

    Frame target = NewFrame(3, 3, kPixelRgb32);
    // Clearing sets the colours to 0 and the alpha to 7, which tells untouched alpha from copied
    // bytes below.
    target->Clear(7);
    // Partly outside the source and partly outside the target.
    ASSERT_TRUE(target->CopyRect(CRectV(-1, 2, 3, 6), CPointV(1, 1), *source));
    EXPECT_EQ(PixelAt(*target, 2, 1)[0], 20);  // source (0, 2)
    EXPECT_EQ(PixelAt(*target, 2, 2)[0], 30);
    EXPECT_EQ(PixelAt(*target, 2, 1)[3], 7);   // RGB24 into RGB32 keeps the alpha
    EXPECT_EQ(PixelAt(*target, 1, 1)[0], 0);   // from x = -1: nothing there
    EXPECT_EQ(PixelAt(*target, 0, 0)[0], 0);
    // Wholly outside: nothing copied.
    ASSERT_TRUE(target->CopyRect(CRectV(0, 0, 4, 4), CPointV(3, 0), *source));
    EXPECT_EQ(PixelAt(*target, 2, 2)[0], 30);
    Frame yuv = NewFrame(4, 4, kPixelYuv420);
    EXPECT_FALSE(target->CopyRect(CRectV(0, 0, 2, 2), CPointV(0, 0), *yuv));
    // Within one frame, overlapping: the picture moves down a row.
    Frame before(source->Clone());
    // Rows 0 to 2 go to rows 1 to 3. Copying them from the top down would overwrite row 1 before
    // it was read and repeat row 0 to the bottom, hence the comparison with the earlier clone.
    ASSERT_TRUE(source->CopyRect(CRectV(0, 0, 4, 3), CPointV(0, 1), *source));
    for (int32_t y = 1; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(*source, x, y)[0], PixelAt(*before, x, y - 1)[0]);
}

TEST_F(VideoBuffer, FillsWorkInPictureRowsAndKeepAlphaWhenAsked)
{
    Frame f = NewFrame(4, 3, kPixelRgb32);
    f->Clear(10);
    f->SetTopDown(false);
    // The colour is a COLORREF, so 0x11 is blue and 0x33 red. The false keeps the alpha of 10.
    ASSERT_TRUE(f->FillRect(CRectV(0, 0, 4, 1), FillColour{0x112233, false, 0}));
    // In a bottom-up frame of three rows, picture row 0 is memory row 2.
    const uint8_t* lastInMemory = f->GetPlane(0) + 2 * f->GetPitch(0);
    EXPECT_EQ(lastInMemory[0], 0x11);
    EXPECT_EQ(lastInMemory[2], 0x33);
    EXPECT_EQ(lastInMemory[3], 10);
    EXPECT_EQ(f->GetPlane(0)[0], 0);

    // A border of one pixel leaves only (1, 1) and (2, 1) inside, and it makes its own pixels
    // opaque.
    ASSERT_TRUE(f->DrawFrameBorder(f->GetRect(), 1, 0xFFFFFF));
    EXPECT_EQ(PixelAt(*f, 1, 1)[0], 0);
    EXPECT_EQ(PixelAt(*f, 0, 1)[3], 255);
    EXPECT_FALSE(f->DrawFrameBorder(f->GetRect(), 0, 0xFFFFFF));

    // The right and bottom edges are exclusive, so this inverts the single pixel (1, 1), whose
    // alpha must stay as it was.
    ASSERT_TRUE(f->InvertRect(CRectV(1, 1, 2, 2)));
    EXPECT_EQ(PixelAt(*f, 1, 1)[1], 255);
    EXPECT_EQ(PixelAt(*f, 1, 1)[3], 10);

    ASSERT_TRUE(f->FillWhite());
    // Filling white also turns the bottom-up frame top-down, so callers cannot count on the row
    // order staying.
    EXPECT_TRUE(f->IsTopDown());
    Frame grey = NewFrame(5, 2, kPixel8Bit);
    // An 8-bit frame takes the low byte of the colour as its value.
    ASSERT_TRUE(grey->Fill(0x0000AB, 0));
    EXPECT_EQ(grey->GetPlane(0)[4], 0xAB);
    Frame planar = NewFrame(4, 4, kPixelYuv420);
    EXPECT_FALSE(planar->FillWhite());
}

TEST_F(VideoBuffer, AlphaChannelCopiesAndTestImage)
{
    Frame f = NewFrame(2, 1, kPixelRgb32), other = NewFrame(2, 1, kPixelRgb32);
    f->Clear(0);
    other->Fill(0xFFFFFF, 77);
    // Called with the source alone, this copies the alpha channel and leaves the colours black.
    ASSERT_TRUE(f->CopyChannel(*other));
    EXPECT_EQ(PixelAt(*f, 1, 0)[3], 77);
    EXPECT_EQ(PixelAt(*f, 1, 0)[0], 0);
    PixelAt(*other, 0, 0)[2] = 0x80, PixelAt(*other, 0, 0)[1] = 0, PixelAt(*other, 0, 0)[0] = 0;
    // The three colour bytes count as one 24-bit number with red on top, scaled to 0 to 255 and
    // cut off, not rounded. An average of the channels would give about 42 here instead of 127.
    ASSERT_TRUE(f->SetAlphaFromRGB(*other));
    EXPECT_EQ(PixelAt(*f, 0, 0)[3], 127);  // 0x800000 × k × 255 = 127.5
    EXPECT_EQ(PixelAt(*f, 1, 0)[3], 255);  // white is opaque

    Frame test = NewFrame(64, 32, kPixelRgb24);
    ASSERT_TRUE(test->FillTestImage());
    // The frame began as RGB24, so filling the test image also changes its format, and plane
    // pointers taken earlier should not be reused.
    EXPECT_TRUE(test->IsRGB32());
    EXPECT_EQ(PixelAt(*test, 5, 5)[3], 255);
    // Two distant pixels must differ, which a flat picture would fail.
    EXPECT_NE(PixelAt(*test, 0, 0)[0], PixelAt(*test, 32, 16)[0]);
}
