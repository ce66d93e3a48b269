/*
 * Checks what a sample request holds after a frame or a decoder's picture has been delivered to
 * it: size, pixel format, times, pixels and who owns the memory. The tests build a source with
 * PatternFrame, SmoothFrame or a plain fill, pass it to DeliverVideoFrame or, wrapped by
 * PictureOver, to DeliverVideoData, and read the result back from the request. SamePixels proves
 * exact copies, while PlaneError measures resized planes against a slow bilinear reference. Frames
 * are reference counted: a helper that returns one hands its caller a reference to release, and
 * some tests read the counts to prove who still holds a frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "media/DeliverVideo.h"
#include "media/MemMgr.h"
#include "media/SampleRequest.h"
#include "media/VideoBuffer.h"

using namespace velmor;

namespace {

// A pooled frame whose every plane byte is a function of its plane, row and column.
CVideoBuffer* PatternFrame(int32_t w, int32_t h, int32_t format)
{
    CVideoBuffer* f = MemMgr_GetVideoBuffer(CPointV(w, h), format);
    for (int32_t i = 0; i < f->GetPlaneCount(); ++i) {
        const VideoPlane* p = f->GetPlaneInfo(i);
        // A row covers width times bits per pixel over 8 bytes, so the padding up to the pitch
        // stays unwritten. The cast wraps the sum at 256; plane 1, row 2, byte 3 gets 50 + 6 + 21
        // = 77.
        for (int32_t y = 0; y < p->height; ++y)
            for (int32_t x = 0; x < p->width * p->bitsPerPixel / 8; ++x)
                p->data[y * p->pitch + x] = uint8_t(i * 50 + y * 3 + x * 7);
    }
    f->SetTimes(1.5, 1.54);
    return f;
}

// Compares row by row and skips the padding, because the two pitches may differ and the padding is
// not part of the picture. Times and orientation are not compared.
bool SamePixels(const CVideoBuffer& a, const CVideoBuffer& b)
{
    // Equal formats let the loop use the bits per pixel of one side for both, and equal plane
    // counts keep the second lookup in range.
    if (a.GetPixelFormat() != b.GetPixelFormat() || a.GetPlaneCount() != b.GetPlaneCount()) return false;
    for (int32_t i = 0; i < a.GetPlaneCount(); ++i) {
        const VideoPlane* p = a.GetPlaneInfo(i);
        const VideoPlane* q = b.GetPlaneInfo(i);
        if (p->width != q->width || p->height != q->height) return false;
        for (int32_t y = 0; y < p->height; ++y)
            if (std::memcmp(p->data + y * p->pitch, q->data + y * q->pitch, size_t(p->width * p->bitsPerPixel / 8)))
                return false;
    }
    return true;
}

TEST(DeliverVideo, SizeAndFormatFollowTheRequestOrTheFrame)
{
    // A wanted side or format of 0 leaves that choice to the frame, and so does the format -1 in
    // the last row. A resized YUV420 frame with no wanted format comes out as RGB32, while RGB24
    // and 8 bit frames keep their format through the resize.
    struct Case {
        int32_t frameW, frameH, frameFormat;
        int32_t wantW, wantH, wantFormat;
        int32_t w, h, format;
    } cases[] = {
        {640, 480, kPixelYuv420, 0, 0, 0, 640, 480, kPixelYuv420},
        {640, 480, kPixelYuv420, 320, 240, 0, 320, 240, kPixelRgb32},  // resizing needs RGB
        {320, 240, kPixelRgb24, 160, 120, 0, 160, 120, kPixelRgb24},
        {320, 240, kPixel8Bit, 160, 120, 0, 160, 120, kPixel8Bit},
        {640, 480, kPixelYuv420, 0, 0, kPixelRgb24, 640, 480, kPixelRgb24},
        {640, 480, kPixelYuv420, 640, 0, 0, 640, 480, kPixelYuv420},   // both sides or none
        {640, 480, kPixelYuy2, 320, 240, kPixelYuv420, 320, 240, kPixelYuv420},
        {64, 48, kPixelRgb32, 64, 48, -1, 64, 48, kPixelRgb32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameW << "x" << c.frameH << " " << c.frameFormat << " -> " << c.wantW
                                        << "x" << c.wantH << " " << c.wantFormat);
        CVideoBuffer* frame = PatternFrame(c.frameW, c.frameH, c.frameFormat);
        // The orientation must travel with the picture just as the times do; the result is asked
        // for it below.
        frame->SetTopDown(false);
        CSampleRequest request(1, 100);
        request.width = c.wantW;
        request.height = c.wantH;
        request.pixelFormat = c.wantFormat;
        // The third argument asks for a copy, so even the cases that change nothing must yield
        // another frame than the source.
        ASSERT_EQ(DeliverVideoFrame(request, *frame, true), 1);
        const CVideoBuffer* result = request.GetResult();
        ASSERT_NE(result, nullptr);
        EXPECT_NE(result, frame);
        EXPECT_EQ(result->GetWidth(), c.w);
        EXPECT_EQ(result->GetHeight(), c.h);
        EXPECT_EQ(result->GetPixelFormat(), c.format);
        EXPECT_EQ(result->GetStartTime(), 1.5);
        EXPECT_EQ(result->GetEndTime(), 1.54);
        EXPECT_FALSE(result->IsTopDown());
        // Bytes can be compared only where neither size nor format changed, which holds for three
        // cases: 640x480 with nothing wanted, 640 wanted without a height, and the 64x48 RGB32
        // frame. No case changes the height alone, so testing the width is enough.
        if (c.w == c.frameW && c.format == c.frameFormat) {
            EXPECT_TRUE(SamePixels(*result, *frame));
        }
        frame->Release();
    }
}

TEST(DeliverVideo, APlanarTargetOfAnotherSizeIsResizedInEveryPlane)
{
    // A uniform colour keeps its colour through the resize, chroma included.
    CVideoBuffer* frame = MemMgr_GetVideoBuffer(CPointV(64, 48), kPixelRgb32);
    ASSERT_TRUE(frame->Fill(0x00306090, 255));
    CVideoBuffer* yuv = frame->ConvertTo(kPixelYuv420);
    ASSERT_NE(yuv, nullptr);
    CSampleRequest request(1, 100);
    request.width = 32;
    request.height = 24;
    request.pixelFormat = kPixelYuv420;
    ASSERT_EQ(DeliverVideoFrame(request, *yuv, false), 1);
    const CVideoBuffer* result = request.GetResult();
    // Each source plane holds a single value, so its first byte can stand for the whole plane.
    // Luma shrinks from 64 to 32 columns and chroma from 32 to 16, and 2 levels are allowed for
    // rounding.
    for (int32_t i = 0; i < 3; ++i) {
        const VideoPlane* want = yuv->GetPlaneInfo(i);
        const VideoPlane* got = result->GetPlaneInfo(i);
        ASSERT_EQ(got->width, want->width / 2);
        for (int32_t y = 0; y < got->height; ++y)
            for (int32_t x = 0; x < got->width; ++x)
                ASSERT_NEAR(got->data[y * got->pitch + x], want->data[0], 2) << "plane " << i;
    }
    yuv->Release();
    frame->Release();
}

TEST(DeliverVideo, WithoutCopyTheFrameItselfIsHandedOut)
{
    CVideoBuffer* frame = PatternFrame(32, 16, kPixelRgb24);
    CSampleRequest request(1, 100);
    ASSERT_EQ(DeliverVideoFrame(request, *frame, false), 1);
    EXPECT_EQ(request.GetResult(), frame);
    // One reference belongs to the test and one to the request. Releasing the request gives back
    // only its own.
    EXPECT_EQ(frame->GetRefCount(), 2);
    request.Release();
    EXPECT_EQ(frame->GetRefCount(), 1);
    frame->Release();
}

TEST(DeliverVideo, ADecodeOnlyRequestGetsAPlaceholderWithTheTimes)
{
    CVideoBuffer* frame = PatternFrame(640, 480, kPixelYuv420);
    // The first argument 0 makes this the decode-only request: a 10x10 frame carries the times
    // instead of a 640x480 copy.
    CSampleRequest request(0, 100);
    ASSERT_EQ(DeliverVideoFrame(request, *frame, true), 1);
    CVideoBuffer* placeholder = request.GetResult();
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->GetWidth(), 10);
    EXPECT_EQ(placeholder->GetHeight(), 10);
    EXPECT_EQ(placeholder->GetPixelFormat(), kPixelYuv420);
    EXPECT_EQ(request.GetResultStartTime(), 1.5);

    // The second delivery must find the placeholder already held by the request and change just
    // its times, so the pointer taken above still compares equal.
    frame->SetTimes(1.54, 1.58);
    ASSERT_EQ(DeliverVideoFrame(request, *frame, true), 1);
    EXPECT_EQ(request.GetResult(), placeholder);  // kept, retimed
    EXPECT_EQ(request.GetResultStartTime(), 1.54);
    EXPECT_EQ(placeholder->GetEndTime(), 1.58);
    frame->Release();

    // Without a delivery there is no result to ask or change, so the start time reads 0 and both
    // setters return 0.
    CSampleRequest empty(1, 100);
    EXPECT_EQ(empty.GetResultStartTime(), 0.0);
    EXPECT_EQ(empty.SetResultTimes(1.0, 2.0), 0);
    EXPECT_EQ(empty.SetResultTopDown(false), 0);
}

TEST(DeliverVideo, AFormatWithoutConversionLeavesNoResult)
{
    CVideoBuffer* frame = PatternFrame(16, 16, kPixel8Bit);
    CSampleRequest request(1, 100);
    // From here the request holds a result. The null checks below therefore prove that a failed
    // delivery drops the earlier result too, and a stale frame cannot be taken for the new one.
    ASSERT_EQ(DeliverVideoFrame(request, *frame, true), 1);
    request.pixelFormat = kPixelRgb32;  // 8 Bit does not convert
    EXPECT_EQ(DeliverVideoFrame(request, *frame, true), 0);
    EXPECT_EQ(request.GetResult(), nullptr);
    request.pixelFormat = 99;
    EXPECT_EQ(DeliverVideoFrame(request, *frame, true), 0);
    EXPECT_EQ(request.GetResult(), nullptr);
    frame->Release();
}

// A decoder's picture over the planes of a frame that stands in for its memory.
CodecPicture PictureOver(const CVideoBuffer& frame, int32_t colorFormat, double time)
{
    CodecPicture picture;
    picture.colorFormat = colorFormat;
    picture.width = frame.GetWidth();
    picture.height = frame.GetHeight();
    picture.planeCount = frame.GetPlaneCount();
    for (int32_t i = 0; i < picture.planeCount; ++i) {
        // Only addresses are copied and no reference is taken, so the frame has to outlive the use
        // of the picture.
        picture.planes[i] = frame.GetPlane(i);
        picture.pitches[i] = frame.GetPitch(i);
    }
    picture.time = time;
    return picture;
}

TEST(DeliverVideo, ADecodersPictureIsCopiedConvertedOrResizedNeverHandedOut)
{
    CVideoBuffer* memory = PatternFrame(64, 48, kPixelYuv420);
    const CodecPicture picture = PictureOver(*memory, kCodecColorYUV420, 4.25);

    CSampleRequest request(1, 100);
    // This picture has no keeper to hold its planes after the call, so the result needs planes of
    // its own even though no other size or format is asked for.
    ASSERT_EQ(DeliverVideoData(picture, request), 1);
    const CVideoBuffer* copy = request.GetResult();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->GetPlane(0), memory->GetPlane(0));
    EXPECT_FALSE(copy->HasCallerPlanes());
    EXPECT_TRUE(SamePixels(*copy, *memory));
    EXPECT_EQ(copy->GetStartTime(), 4.25);
    // A picture has a single time, which the result takes as both start and end.
    EXPECT_EQ(copy->GetEndTime(), 4.25);

    request.pixelFormat = kPixelRgb32;
    ASSERT_EQ(DeliverVideoData(picture, request), 1);
    EXPECT_EQ(request.GetResult()->GetPixelFormat(), kPixelRgb32);
    EXPECT_EQ(request.GetResult()->GetWidth(), 64);

    // With the format back at 0 and a new size the result is RGB32, the same rule as for the
    // resized YUV420 frame in the first test.
    request.pixelFormat = 0;
    request.width = 32;
    request.height = 24;
    ASSERT_EQ(DeliverVideoData(picture, request), 1);
    EXPECT_EQ(request.GetResult()->GetPixelFormat(), kPixelRgb32);
    EXPECT_EQ(request.GetResult()->GetWidth(), 32);
    EXPECT_EQ(request.GetResult()->GetStartTime(), 4.25);

    // DeliverVideoFrame gives a decode-only request a 10x10 placeholder; this path gives it a
    // frame of the picture's full size.
    CSampleRequest skip(0, 100);  // a frame of the target, its pixels not copied
    ASSERT_EQ(DeliverVideoData(picture, skip), 1);
    EXPECT_EQ(skip.GetResult()->GetWidth(), 64);
    EXPECT_EQ(skip.GetResult()->GetPixelFormat(), kPixelYuv420);
    EXPECT_EQ(skip.GetResultStartTime(), 4.25);

    // Colour formats with and without a pixel format.
    CodecPicture alpha = picture;
    alpha.colorFormat = kCodecColorYUV420A;
    alpha.planeCount = 4;
    // The fourth plane borrows the luma bytes just to have an address. The result is plain YUV420,
    // which has no place for a fourth plane.
    alpha.planes[3] = memory->GetPlane(0);
    alpha.pitches[3] = memory->GetPitch(0);
    ASSERT_EQ(DeliverVideoData(alpha, skip), 1);
    EXPECT_EQ(skip.GetResult()->GetPixelFormat(), kPixelYuv420);
    // When the first value is tried, the request still holds the 32x24 frame from above, so the
    // null result shows that a refused picture clears it.
    for (int32_t unmapped : {kCodecColorNV12, kCodecColorGray, 0, 77}) {
        CodecPicture other = picture;
        other.colorFormat = unmapped;
        EXPECT_EQ(DeliverVideoData(other, request), 0) << unmapped;
        EXPECT_EQ(request.GetResult(), nullptr);
    }

    // A picture without the planes its format needs is refused, not read.
    CodecPicture broken = picture;
    broken.planeCount = 1;
    EXPECT_EQ(DeliverVideoData(broken, request), 0);
    // Here the count says three planes but the last has no address, so checking the count alone
    // would not be enough.
    broken = picture;
    broken.planes[2] = nullptr;
    EXPECT_EQ(DeliverVideoData(broken, request), 0);
    memory->Release();
}

}  // namespace

namespace {

int Round(double v) { return int(std::lround(std::clamp(v, 0.0, 255.0))); }

// The largest difference of a plane from exact bilinear sampling of another, pixel
// centres onto pixel centres, edges clamped.
int PlaneError(const VideoPlane& from, const VideoPlane& to, int32_t channels)
{
    int worst = 0;
    const int32_t sw = from.width, sh = from.height, dw = to.width, dh = to.height;
    for (int32_t y = 0; y < dh; ++y) {
        // From 120 rows to 54, row 0 samples at 0.5 * 120 / 54 - 0.5 = 0.61, between source rows 0
        // and 1. When enlarging, the first position falls before the picture: 160 columns to 202
        // put column 0 at -0.10, which is clamped to 0.
        double sy = std::clamp((y + 0.5) * sh / dh - 0.5, 0.0, sh - 1.0);
        // Once sy reaches sh - 1, y0 + 1 would lie outside the plane. The min then reads the same
        // row twice, which is harmless because fy is 0.
        int32_t y0 = int32_t(sy), y1 = std::min(y0 + 1, sh - 1);
        for (int32_t x = 0; x < dw; ++x) {
            double sx = std::clamp((x + 0.5) * sw / dw - 0.5, 0.0, sw - 1.0);
            int32_t x0 = int32_t(sx), x1 = std::min(x0 + 1, sw - 1);
            for (int32_t c = 0; c < channels; ++c) {
                // The offset c picks one byte of a pixel: a planar plane has 1 channel and RGB32
                // has 4, so the fourth byte is compared as well.
                auto at = [&](int32_t r, int32_t col) { return from.data[r * from.pitch + col * channels + c]; };
                double fx = sx - x0, fy = sy - y0;
                double v = (at(y0, x0) * (1 - fx) + at(y0, x1) * fx) * (1 - fy) +
                           (at(y1, x0) * (1 - fx) + at(y1, x1) * fx) * fy;
                worst = std::max(worst, std::abs(to.data[y * to.pitch + x * channels + c] - Round(v)));
            }
        }
    }
    return worst;
}

// A smooth picture with some detail, in any format the frames convert into.
CVideoBuffer* SmoothFrame(int32_t w, int32_t h, int32_t format)
{
    CVideoBuffer* rgb = MemMgr_GetVideoBuffer(CPointV(w, h), kPixelRgb32);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = rgb->GetPlane(0) + y * rgb->GetPitch(0) + 4 * x;
            // Two ramps and a sawtooth. At a width of 160, column 80 gives 80 * 255 / 160 = 127 in
            // the first byte; x = 20 and y = 13 give 260 % 251 = 9 in the third.
            p[0] = uint8_t(x * 255 / w), p[1] = uint8_t(y * 255 / h), p[2] = uint8_t((x * y) % 251), p[3] = 255;
        }
    // The converted frame carries its own reference, so the RGB source can be released at once.
    // For YUV422 this is only the intermediate step.
    CVideoBuffer* frame = rgb->ConvertTo(format == kPixelYuv422 ? kPixelYuv420 : format);
    rgb->Release();
    if (format == kPixelYuv422) {
        // 4:2:2 from 4:2:0: each chroma row serves its two picture rows.
        CVideoBuffer* full = MemMgr_GetVideoBuffer(CPointV(w, h), kPixelYuv422);
        // Plane 0 is luma, whose rows match one to one. Chroma rows 2 and 3, for example, both
        // come from source row 1.
        for (int32_t i = 0; i < 3; ++i)
            for (int32_t y = 0; y < full->GetPlaneInfo(i)->height; ++y)
                std::memcpy(full->GetPlane(i) + y * full->GetPitch(i),
                            frame->GetPlane(i) + (i ? y / 2 : y) * frame->GetPitch(i), size_t(full->GetPlaneInfo(i)->width));
        frame->Release();
        frame = full;
    }
    // Set last, because the 4:2:2 branch has replaced the frame by a new one.
    frame->SetTimes(2.0, 2.04);
    return frame;
}

}  // namespace

TEST(DeliverVideo, DeliveryCasesMatchTheSlowPathWithinOneLevel)
{
    // The reference: the frame unpacked or converted at its own size ("reference format"),
    // then sampled exactly; each result plane within one level of it.
    struct Case {
        const char* what;
        int32_t frameFormat, wantW, wantH, wantFormat;
        // In each case this equals the wanted format, so result and reference have the same planes
        // and can be compared index by index.
        int32_t referenceFormat;
    } cases[] = {
        {"YUV420 to smaller YUV420", kPixelYuv420, 96, 54, kPixelYuv420, kPixelYuv420},
        {"YUV420 to larger YUV420", kPixelYuv420, 202, 150, kPixelYuv420, kPixelYuv420},
        {"YUV422 to smaller YUV422", kPixelYuv422, 64, 36, kPixelYuv422, kPixelYuv422},
        {"YUY2 to smaller YUV420", kPixelYuy2, 96, 54, kPixelYuv420, kPixelYuv420},
        {"NV12 to smaller YUV420", kPixelNv12, 96, 54, kPixelYuv420, kPixelYuv420},
        {"YUV420 to smaller RGB32", kPixelYuv420, 96, 54, kPixelRgb32, kPixelRgb32},
        {"NV12 to RGB32 of its size", kPixelNv12, 0, 0, kPixelRgb32, kPixelRgb32},
        {"NV12 to smaller RGB32", kPixelNv12, 96, 54, kPixelRgb32, kPixelRgb32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CVideoBuffer* frame = c.frameFormat == kPixelNv12 ? nullptr : SmoothFrame(160, 120, c.frameFormat);
        // NV12 is made from a planar picture, chroma pairs interleaved; the planar
        // picture's own path is then the reference.
        CVideoBuffer* planar = nullptr;
        if (!frame) {
            planar = SmoothFrame(160, 120, kPixelYuv420);
            frame = MemMgr_GetVideoBuffer(planar->GetSize(), kPixelNv12);
            for (int32_t y = 0; y < 120; ++y) {
                std::memcpy(frame->GetPlane(0) + y * frame->GetPitch(0), planar->GetPlane(0) + y * planar->GetPitch(0), 160);
                uint8_t* uv = frame->GetPlane(1) + (y / 2) * frame->GetChromaRowStep();
                // A chroma row holds 80 pairs for 160 columns. The test on y writes it once, at
                // the first of its two picture rows: y = 6 fills chroma row 3 and y = 7 writes
                // nothing.
                for (int32_t x = 0; x < 80 && y % 2 == 0; ++x) {
                    uv[2 * x] = planar->GetPlane(1)[(y / 2) * planar->GetPitch(1) + x];
                    uv[2 * x + 1] = planar->GetPlane(2)[(y / 2) * planar->GetPitch(2) + x];
                }
            }
            frame->SetTimes(2.0, 2.04);
        }
        CSampleRequest request(1, 100);
        request.width = c.wantW;
        request.height = c.wantH;
        request.pixelFormat = c.wantFormat;
        ASSERT_EQ(DeliverVideoFrame(request, *frame, false), 1);
        const CVideoBuffer* result = request.GetResult();
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->GetPixelFormat(), c.wantFormat);
        EXPECT_EQ(result->GetWidth(), c.wantW ? c.wantW : 160);
        EXPECT_EQ(result->GetStartTime(), 2.0);
        // For NV12 the reference comes from the planar picture with the same samples, so a mistake
        // in reading the interleaved pairs cannot appear on both sides and cancel out.
        CVideoBuffer* reference = (planar ? planar : frame)->ConvertTo(c.referenceFormat);
        ASSERT_NE(reference, nullptr);
        const int32_t channels = IsRgbPixelFormat(c.referenceFormat) ? 4 : 1;
        // Chroma planes are measured at their own sizes: for the 202x150 case they grow from 80x60
        // to 101x75.
        for (int32_t i = 0; i < result->GetPlaneCount(); ++i)
            EXPECT_LE(PlaneError(*reference->GetPlaneInfo(i), *result->GetPlaneInfo(i), channels), 1) << "plane " << i;
        reference->Release();
        if (planar) planar->Release();
        frame->Release();
    }
}

TEST(DeliverVideo, APictureThatNeedsNoChangeIsNotCopied)
{
    // The program's own frame: a reference on it.
    CVideoBuffer* frame = SmoothFrame(64, 48, kPixelYuv420);
    CSampleRequest request(1, 100);
    // The wanted values are spelled out but equal the frame's, so avoiding the copy does not
    // depend on leaving them at 0.
    request.width = 64;
    request.height = 48;
    request.pixelFormat = kPixelYuv420;
    ASSERT_EQ(DeliverVideoFrame(request, *frame, false), 1);
    EXPECT_EQ(request.GetResult(), frame);
    request.Release();

    // A decoder's picture whose planes outlive the call: a frame over them that keeps
    // them alive until its last user lets go.
    frame->AddRef();
    // The deleter gives back the reference added just above instead of freeing memory, so the
    // frame lives at least as long as a copy of keeper exists. The const_cast is needed because
    // the pointer is stored as const void.
    std::shared_ptr<const void> keeper(frame, [](const void* f) {
        const_cast<CVideoBuffer*>(static_cast<const CVideoBuffer*>(f))->Release();
    });
    CodecPicture picture = PictureOver(*frame, kCodecColorYUV420, 3.5);
    picture.keeper = keeper;
    ASSERT_EQ(DeliverVideoData(picture, request), 1);
    const CVideoBuffer* over = request.GetResult();
    ASSERT_NE(over, nullptr);
    EXPECT_TRUE(over->HasCallerPlanes());
    EXPECT_EQ(over->GetPlane(0), frame->GetPlane(0));
    EXPECT_EQ(over->GetStartTime(), 3.5);
    EXPECT_EQ(keeper.use_count(), 3);  // ours, the picture's and the frame's
    request.Release();
    // Releasing the request let go of the frame over the planes, and its share of the keeper went
    // with it. The local share and the picture's remain.
    EXPECT_EQ(keeper.use_count(), 2);

    // Another size still makes a pooled frame of its own.
    request.width = 32;
    request.height = 24;
    ASSERT_EQ(DeliverVideoData(picture, request), 1);
    EXPECT_FALSE(request.GetResult()->HasCallerPlanes());
    // A resized result has its own pixels and takes no share in the keeper.
    EXPECT_EQ(keeper.use_count(), 2);
    request.Release();
    // Dropping the last two shares runs the deleter, which leaves the test's own reference as the
    // only one.
    picture.keeper.reset();
    keeper.reset();
    EXPECT_EQ(frame->GetRefCount(), 1);
    frame->Release();
}
