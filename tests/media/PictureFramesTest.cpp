/*
 * Checks how pictures become video frames and how frames become BMP and JPEG files, with ffmpeg
 * and ffprobe as the independent judges. Frames locked from a GIF and a PNG are compared with
 * ffmpeg's pixels. In the other direction, PatternFrame makes a smooth test picture that is saved,
 * probed for codec and size, and decoded again for comparison. The last test calls the JPEG codec
 * directly, including four-component files, truncated data and bad arguments.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "VideoFrames.h"
#include "foundation/StreamAdapters.h"
#include "media/PictureFrames.h"
#include "platform/codec/JpegCodec.h"
#include "shell/picture/PictureBitmap.h"

#include "DecodedPicture.h"

using namespace velmor;

namespace {

using Bytes = std::vector<uint8_t>;

using Decoded = DecodedPicture;

// A smooth picture, as a photo or a video frame would be.
Frame PatternFrame(int32_t w, int32_t h, int32_t format, bool topDown)
{
    Frame frame = NewFrame(w, h, format);
    // Set before the pixels are written, because PixelAt has to find row y by this order. Changing
    // it afterwards would turn the picture upside down.
    frame->SetTopDown(topDown);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = PixelAt(*frame, x, y);
            // Both ramps stay below 255, for instance 47 * 255 / 48 = 249, and the wave stays
            // between 28 and 228, so nothing wraps. Hard jumps would raise the JPEG error that the
            // tests limit.
            p[0] = uint8_t(x * 255 / w);
            p[1] = uint8_t(y * 255 / h);
            p[2] = uint8_t(128 + 100 * std::sin(x / 12.0) * std::cos(y / 9.0));
            // Alpha falls by 4 a column, from 255 to 99 at x = 39. Widths above 64 would wrap
            // round.
            if (format == kPixelRgb32) p[3] = uint8_t(255 - x * 4);
        }
    return frame;
}

// ffmpeg's decode of a picture file as rows of (B, G, R), top row first.
Bytes DecodedByFfmpeg(const ToolDir& dir, const std::string& name, const char* pixFmt = "bgr24")
{
    // A failed run gives an empty result, so callers check the size before they index into it.
    if (!Ffmpeg("-i " + dir.Quoted(name) + " -f rawvideo -pix_fmt " + pixFmt + " " + dir.Quoted(name + ".raw")))
        return {};
    return ReadBytes(dir / (name + ".raw"));
}

// The output keeps its line end, which is why the expected strings finish with \n.
std::string ProbedSize(const ToolDir& dir, const std::string& name)
{
    return ToolOutput("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " + dir.Quoted(name));
}

}  // namespace

TEST(PictureFrames, LockedFramesMatchFfmpegsDecode)
{
    ToolDir dir;
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc2=s=32x24:r=5:d=1 -frames:v 3 " + dir.Quoted("anim.gif")));
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc2=s=32x24:d=1 -frames:v 1 -pix_fmt rgba " + dir.Quoted("rgba.png")));
    // Picks the third frame, n = 2. The comma is escaped because a bare one would separate two
    // filters.
    ASSERT_TRUE(Ffmpeg("-i " + dir.Quoted("anim.gif") + " -vf 'select=eq(n\\,2)' -f rawvideo -pix_fmt bgra " +
                       dir.Quoted("frame2.raw")));
    const Bytes theirs = ReadBytes(dir / "frame2.raw");
    ASSERT_EQ(theirs.size(), 32u * 24 * 4);

    Decoded gif(ReadBytes(dir / "anim.gif"));
    // The GIF has three frames, so 99 has to give frame 2 as well and can share its reference.
    for (int32_t index : {2, 99}) {  // beyond the last: clamped to it
        // The call hands over a reference, which Frame releases. Its last argument decides the
        // format: true gives 32-bit pixels with alpha, false 24-bit.
        Frame frame(GIDX_LockBitmapFrame(index, gif.picture, true));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->GetPixelFormat(), kPixelRgb32);
        EXPECT_TRUE(frame->IsTopDown());
        int differing = 0;
        for (int32_t y = 0; y < 24; ++y)
            for (int32_t x = 0; x < 32; ++x) {
                const uint8_t* ours = PixelAt(*frame, x, y);
                const uint8_t* ref = &theirs[size_t((y * 32 + x) * 4)];
                // Alpha has to match everywhere, but colour only where the reference is not fully
                // transparent, since the colour behind alpha 0 is invisible and decoders may
                // differ in it.
                differing += ours[3] != ref[3] || (ref[3] != 0 && (ours[0] != ref[0] || ours[1] != ref[1] || ours[2] != ref[2]));
            }
        EXPECT_EQ(differing, 0) << index;
    }

    Decoded png(ReadBytes(dir / "rgba.png"));
    Frame rgb(GIDX_LockBitmapFrame(0, png.picture, false));
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(rgb->GetPixelFormat(), kPixelRgb24);
    const Bytes bgr = DecodedByFfmpeg(dir, "rgba.png");
    ASSERT_EQ(bgr.size(), 32u * 24 * 3);
    for (int32_t y = 0; y < 24; ++y)
        ASSERT_EQ(std::memcmp(PixelAt(*rgb, 0, y), &bgr[size_t(y * 32 * 3)], 32 * 3), 0) << y;

    // A picture that did not decode locks nothing.
    Bytes cut = ReadBytes(dir / "rgba.png");
    cut.resize(cut.size() / 2);
    Decoded broken(cut);
    EXPECT_EQ(GIDX_LockBitmapFrame(0, broken.picture, true), nullptr);
    CPictureBitmap empty;
    EXPECT_EQ(GIDX_LockBitmapFrame(0, empty, false), nullptr);
}

TEST(PictureFrames, SavedBmpAndJpegOpenInFfprobeAndDecodeToTheFrame)
{
    ToolDir dir;
    // Both row orders have to give the same upright file, because ffmpeg's output starts with the
    // top row either way.
    for (bool topDown : {true, false}) {
        Frame frame = PatternFrame(48, 30, kPixelRgb24, topDown);  // 144-byte rows: no padding to hide
        const std::string bmp = topDown ? "down.bmp" : "up.bmp";
        ASSERT_EQ(GIDX_SaveImageFile(CStr((dir / bmp).c_str()), *frame), 1);
        EXPECT_EQ(ProbedSize(dir, bmp), "bmp,48,30\n");
        const Bytes decoded = DecodedByFfmpeg(dir, bmp);
        ASSERT_EQ(decoded.size(), 48u * 30 * 3);
        for (int32_t y = 0; y < 30; ++y)
            EXPECT_EQ(std::memcmp(PixelAt(*frame, 0, y), &decoded[size_t(y * 48 * 3)], 48 * 3), 0) << bmp << y;

        const std::string jpg = topDown ? "down.jpg" : "up.jpg";
        ASSERT_EQ(GIDX_SaveImageFile(CStr((dir / jpg).c_str()), *frame), 1);
        EXPECT_EQ(ProbedSize(dir, jpg), "mjpeg,48,30\n");
        const Bytes lossy = DecodedByFfmpeg(dir, jpg);
        ASSERT_EQ(lossy.size(), 48u * 30 * 3);
        double squared = 0;
        // JPEG is lossy, so the error is averaged over all 4320 samples instead of asking for
        // equal bytes.
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t i = 0; i < 48 * 3; ++i) {
                double d = double(PixelAt(*frame, 0, y)[i]) - lossy[size_t(y * 48 * 3 + i)];
                squared += d * d;
            }
        // 35 dB is a mean squared error of about 20.6, or roughly 4.5 levels a sample. A flipped
        // picture or swapped channels would fall far below that.
        double psnr = 10.0 * std::log10(255.0 * 255.0 / (squared / (48.0 * 30 * 3)));
        EXPECT_GE(psnr, 35.0) << jpg;
    }

    // The extension picks the format, in any case; others write nothing.
    Frame frame = PatternFrame(17, 9, kPixelRgb24, true);  // odd width: padded rows
    ASSERT_EQ(GIDX_SaveImageFile(CStr((dir / "SHOT.JPEG").c_str()), *frame), 1);
    // JPEG files begin with the byte 0xFF and BMP files with the letter B, so the first byte shows
    // which writer ran. A name without an extension gets BMP.
    EXPECT_EQ(ReadBytes(dir / "SHOT.JPEG")[0], 0xFF);
    ASSERT_EQ(GIDX_SaveImageFile(CStr((dir / "still").c_str()), *frame), 1);
    EXPECT_EQ(ReadBytes(dir / "still")[0], 'B');
    EXPECT_EQ(ProbedSize(dir, "still"), "bmp,17,9\n");
    for (const char* name : {"snap.png", "snap.gif"}) {
        EXPECT_EQ(GIDX_SaveImageFile(CStr((dir / name).c_str()), *frame), 0);
        // The refusal has to come before the file is created, or an empty file would be left
        // behind.
        EXPECT_FALSE(std::filesystem::exists(dir / name));
    }
    Frame grey = NewFrame(8, 8, kPixel8Bit);
    EXPECT_EQ(GIDX_SaveImageFile(CStr((dir / "grey.bmp").c_str()), *grey), 0);
    // Folders are not created on the way, so saving into one that does not exist fails.
    EXPECT_EQ(GIDX_SaveImageFile(CStr((dir / "missing/folder.bmp").c_str()), *frame), 0);
}

TEST(PictureFrames, SavingAnRgb32FrameFlattensACopy)
{
    ToolDir dir;
    Frame frame = PatternFrame(40, 20, kPixelRgb32, true);
    // Saving has to flatten a copy. Working in place would change the caller's frame, and the
    // second save would then apply the alpha twice.
    const Bytes before(frame->GetPlane(0), frame->GetPlane(0) + frame->GetPlaneSize(0));
    ASSERT_EQ(GIDX_SaveImageFile(CStr((dir / "a.bmp").c_str()), *frame), 1);
    ASSERT_EQ(GIDX_SaveImageFile(CStr((dir / "a.jpg").c_str()), *frame), 1);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), frame->GetPlane(0)));

    // The file holds the colours flattened onto black, opaque.
    EXPECT_EQ(ProbedSize(dir, "a.bmp"), "bmp,40,20\n");
    const Bytes decoded = DecodedByFfmpeg(dir, "a.bmp", "bgra");
    ASSERT_EQ(decoded.size(), 40u * 20 * 4);
    int worst = 0;
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            const uint8_t* p = PixelAt(*frame, x, y);
            const uint8_t* q = &decoded[size_t((y * 40 + x) * 4)];
            // At x = 39 the first channel is 248 and alpha 99, so black shows through and 248 * 99
            // / 255 = 96 is expected. One level is allowed for rounding.
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(p[c] * p[3] / 255 - q[c]));
            EXPECT_EQ(q[3], 255);
        }
    EXPECT_LE(worst, 1);
    EXPECT_EQ(ProbedSize(dir, "a.jpg"), "mjpeg,40,20\n");
}

TEST(JpegCodec, FourComponentsKeepTheAlphaAndDamageIsRefused)
{
    Frame frame = PatternFrame(40, 24, kPixelRgb32, false);
    JpegPicture picture{frame->GetPlane(0), 40, 24, frame->GetPitch(0), 32, frame->IsTopDown()};
    Bytes file;
    ASSERT_TRUE(Jpeg_Compress(picture, 95, file));
    JpegInfo info;
    ASSERT_TRUE(Jpeg_ReadInfo(file, info));
    EXPECT_EQ(info.width, 40);
    EXPECT_EQ(info.height, 24);
    EXPECT_EQ(info.components, 4);
    Bytes back(40 * 24 * 4);
    // The output rows are packed without padding, top row first, although the source frame is
    // bottom-up.
    ASSERT_TRUE(Jpeg_Decompress(file, back.data(), 40 * 4, 40, 24, 32));
    int worst = 0;
    for (int32_t y = 0; y < 24; ++y)
        for (int32_t x = 0; x < 40; ++x)
            for (int c = 0; c < 4; ++c)
                worst = std::max(worst, std::abs(PixelAt(*frame, x, y)[c] - back[size_t((y * 40 + x) * 4 + c)]));
    EXPECT_LE(worst, 12);  // the alpha's edges as much as the colours'
    // A four-component file is decoded only to 32 bits. Asking for 24 is refused rather than
    // dropping the alpha.
    EXPECT_FALSE(Jpeg_Decompress(file, back.data(), 40 * 3, 40, 24, 24));  // no colour transform here

    Frame rgb = PatternFrame(40, 24, kPixelRgb24, true);
    Bytes three;
    ASSERT_TRUE(Jpeg_Compress(JpegPicture{rgb->GetPlane(0), 40, 24, rgb->GetPitch(0), 24, true}, -1, three));
    ASSERT_TRUE(Jpeg_ReadInfo(three, info));
    EXPECT_EQ(info.components, 3);
    Bytes rows(40 * 24 * 4);
    ASSERT_TRUE(Jpeg_Decompress(three, rows.data(), 40 * 4, 40, 24, 32));
    // A three-component file has no alpha, so the fourth byte is filled in as opaque.
    EXPECT_EQ(rows[3], 255);
    EXPECT_FALSE(Jpeg_Decompress(three, rows.data(), 40 * 4, 41, 24, 32));  // not the file's size

    // Cut short in the picture data, the rest is filled; garbage or a bad picture is refused.
    Bytes cut(three.begin(), three.end() - 40);
    // The last 40 bytes include the end marker, so this also shows that a file without one is
    // accepted.
    EXPECT_TRUE(Jpeg_Decompress(cut, rows.data(), 40 * 4, 40, 24, 32));
    EXPECT_FALSE(Jpeg_ReadInfo(Bytes{0xFF, 0xD8, 0x00, 0x01, 0x02}, info));
    EXPECT_FALSE(Jpeg_Decompress(Bytes(100, 0x55), rows.data(), 40 * 4, 40, 24, 32));
    // A pitch of 10 is shorter than the 40 * 3 = 120 bytes of one row, so the rows would overlap.
    // The next call has a valid pitch but no pixels.
    EXPECT_FALSE(Jpeg_Compress(JpegPicture{rgb->GetPlane(0), 40, 24, 10, 24, true}, 75, file));
    EXPECT_FALSE(Jpeg_Compress(JpegPicture{nullptr, 40, 24, 120, 24, true}, 75, file));
}
