/*
 * Checks CImageSource against outside tools: ffmpeg, cjpeg and exiftool make small picture files,
 * and the frames the source delivers are compared with what ffmpeg or djpeg decodes from them. The
 * fixture makes the shared files once; the tests read them, patch copies of them in memory, or add
 * further files to the same directory. Pictures reach the source by path or in a CXBuffer. Its
 * constructor reports through a bool, which the tests look at before they ask for frames. The
 * command line tools must be installed for the suite to pass.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "ToolRun.h"
#include "VideoFrames.h"
#include "media/ExifReader.h"
#include "media/ImageSource.h"
#include "media/XBuffer.h"
#include "platform/codec/JpegCodec.h"
#include "platform/draw/DrawPicture.h"

using namespace velmor;

namespace {

using Bytes = std::vector<uint8_t>;

CStr PathOf(const std::filesystem::path& path) { return CStr(path.c_str()); }

// What ffmpeg decodes the file to, every frame, as bgr24 or bgra.
Bytes FfmpegDecode(const ToolDir& dir, const std::string& file, const char* pixelFormat)
{
    // The pixel format is part of the name, as in rgb.png.bgr24.raw, so decoding one picture to
    // two formats leaves two files.
    const std::string out = file + "." + pixelFormat + ".raw";
    // A failed run gives an empty result, which the caller notices through its size check, not
    // through an error code.
    if (!Ffmpeg("-i " + dir.Quoted(file) + " -f rawvideo -pix_fmt " + pixelFormat + " " + dir.Quoted(out)))
        return {};
    return ReadBytes(dir / out);
}

// The first differing byte of the frame against packed rows of the given channels (the
// first `compared` of each pixel); -1 when all are equal.
int64_t FirstDifference(const CVideoBuffer& frame, const uint8_t* packed, int32_t channels, int32_t compared)
{
    for (int32_t y = 0; y < frame.GetHeight(); ++y)
        for (int32_t x = 0; x < frame.GetWidth(); ++x)
            for (int32_t c = 0; c < compared; ++c) {
                const uint8_t ours = PixelAt(frame, x, y)[c];
                // The packed side has no padding between rows, so the offset follows from the
                // width alone: in a frame 48 wide with 3 channels, byte 1 of pixel (2, 1) is at
                // (48 + 2) * 3 + 1 = 151. The returned offset counts the same way, so dividing it
                // by the channels gives the pixel.
                const uint8_t theirs = packed[(int64_t(y) * frame.GetWidth() + x) * channels + c];
                if (ours != theirs) return (int64_t(y) * frame.GetWidth() + x) * channels + c;
            }
    return -1;
}

// A PNM file djpeg writes: P5 (grey) or P6 (RGB).
bool ReadPnm(const Bytes& bytes, int& channels, int& width, int& height, Bytes& pixels)
{
    // The header is short text, so the first 64 bytes are enough to parse it without copying the
    // whole picture into a string.
    std::string head(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 64));
    std::istringstream in(head);
    std::string magic;
    int maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    // A maximum of 255 means one byte per sample, which the size check below counts on. A header
    // that does not parse leaves maxValue at something other than 255 and is refused here too.
    if ((magic != "P5" && magic != "P6") || maxValue != 255) return false;
    channels = magic == "P5" ? 1 : 3;
    // Reading stops right behind the digits of the maximum, and a single whitespace byte separates
    // them from the samples. For "P6\n48 32\n255\n" the position is 12, so the pixels start at 13.
    // Skipping more whitespace would be wrong, since a sample may have the value of a blank.
    const size_t start = size_t(in.tellg()) + 1;
    pixels.assign(bytes.begin() + long(start), bytes.end());
    // The size must match exactly: 48 x 32 in three channels is 4608 bytes. Callers can then index
    // the pixels without further checks.
    return pixels.size() == size_t(width) * height * channels;
}

// Holds one directory of generated pictures for the whole suite, since running the tools for each
// test would be slow. The tests share it, so a test that needs a changed picture works on a copy
// in memory or writes a file under a new name.
class ImageSourceFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The directory has to exist before the first Q() call below, which reads s_dir.
        s_dir = new ToolDir;
        const std::string src = "-f lavfi -i testsrc2=s=48x32:d=1 -frames:v 1 ";
        ASSERT_TRUE(Ffmpeg(src + Q("rgb.png")));
        ASSERT_TRUE(Ffmpeg(src + "-pix_fmt rgba " + Q("rgba.png")));
        ASSERT_TRUE(Ffmpeg(src + "-pix_fmt bgr24 " + Q("bgr.bmp")));
        ASSERT_TRUE(Ffmpeg(src + "-pix_fmt rgb24 " + Q("rgb.tif")));
        ASSERT_TRUE(Ffmpeg(src + "-pix_fmt bgra -c:v bmp " + Q("icon.ico")));
        ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc2=s=48x32:r=5:d=1 -frames:v 3 " + Q("three.gif")));
        ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc2=s=48x32:r=5:d=1 -frames:v 4 " + Q("four.gif")));
        ASSERT_TRUE(Ffmpeg(src + "-q:v 3 " + Q("colour.jpg")));
        // ffmpeg writes no one-component JPEG: cjpeg makes it from ffmpeg's picture.
        ASSERT_TRUE(Ffmpeg(src + "-pix_fmt rgb24 " + Q("grey.ppm")));
        // This step reads the grey.ppm made just above, so the two must stay in this order.
        ASSERT_TRUE(RunTool("cjpeg -grayscale -outfile " + Q("grey.jpg") + " " + Q("grey.ppm")));
        // A palette picture whose top half is transparent.
        ASSERT_TRUE(Ffmpeg(src + "-vf \"format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='255*gte(Y,16)',split[a][b];"
                                 "[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse\" " + Q("keyed.gif")));
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    // Q gives a name quoted for a command line, while P gives the plain path that CImageSource
    // takes.
    static std::string Q(const std::string& name) { return s_dir->Quoted(name); }
    static CStr P(const std::string& name) { return PathOf(*s_dir / name); }
    static ToolDir* s_dir;
};

ToolDir* ImageSourceFiles::s_dir = nullptr;

}  // namespace

TEST_F(ImageSourceFiles, PicturesDecodeAsFfmpegDecodesThem)
{
    struct Case {
        const char* file;
        // The expected pixel format; 0 leaves it unchecked, as for the GIF, where the comparison
        // simply follows the format the frame reports.
        int32_t format;
        int32_t frames;
        // Set for the two pictures made with an alpha channel. Elsewhere a fourth byte, if there
        // is one, is skipped in the comparison.
        bool compareAlpha;
    } cases[] = {
        {"rgb.png", kPixelRgb24, 1, false},   {"rgba.png", kPixelRgb32, 1, true}, {"bgr.bmp", kPixelRgb24, 1, false},
        {"rgb.tif", kPixelRgb24, 1, false},   {"icon.ico", kPixelRgb32, 1, true}, {"three.gif", 0, 3, false},
        {"colour.jpg", kPixelRgb32, 1, false}, {"grey.jpg", kPixelRgb24, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        bool ok = false;
        CImageSource source(P(c.file), ok);
        ASSERT_TRUE(ok);
        EXPECT_TRUE(source.GetVideoFormat().IsValid());
        EXPECT_TRUE(source.GetVideoFormat().IsStill());
        EXPECT_EQ(source.GetVideoFormat().GetSize().x, 48);
        // Fatal, because the loop below asks for this many frames and finds their place in
        // ffmpeg's output by index.
        ASSERT_EQ(source.GetFrameCount(), c.frames);
        for (int32_t i = 0; i < c.frames; ++i) {
            Frame frame(source.GetFrame(i, CPointV(0, 0)));
            ASSERT_NE(frame, nullptr);
            if (c.format) {
                EXPECT_EQ(frame->GetPixelFormat(), c.format);
            }
            EXPECT_TRUE(frame->IsTopDown());
            const bool four = frame->GetPixelFormat() == kPixelRgb32;
            // ffmpeg is asked for the layout the frame already has, so that bytes compare directly
            // without a conversion in the test.
            const Bytes theirs = FfmpegDecode(*s_dir, c.file, four ? "bgra" : "bgr24");
            const size_t frameBytes = size_t(48) * 32 * (four ? 4 : 3);
            // The raw file holds the frames one behind the other. With three bytes per pixel a
            // frame takes 4608 bytes, so frame 2 starts at 9216 and the file must hold at least
            // 13824.
            ASSERT_GE(theirs.size(), frameBytes * (i + 1));
            // JPEG through ffmpeg's own decoder may round differently: djpeg checks them
            // exactly below.
            const std::string name = c.file;
            if (name.ends_with(".jpg")) continue;
            // The step between pixels and the number of bytes compared are separate: a four-byte
            // pixel without alpha check still moves on by four but compares three.
            EXPECT_EQ(FirstDifference(*frame, theirs.data() + frameBytes * i, four ? 4 : 3, c.compareAlpha ? 4 : 3), -1)
                << "frame " << i;
        }
    }
}

TEST_F(ImageSourceFiles, JpegPicturesMatchDjpeg)
{
    for (const char* file : {"colour.jpg", "grey.jpg"}) {
        SCOPED_TRACE(file);
        const std::string pnm = std::string(file) + ".pnm";
        ASSERT_TRUE(RunTool("djpeg -pnm -outfile " + Q(pnm) + " " + Q(file)));
        int channels = 0, width = 0, height = 0;
        Bytes pixels;
        ASSERT_TRUE(ReadPnm(ReadBytes(*s_dir / pnm), channels, width, height, pixels));
        bool ok = false;
        CImageSource source(P(file), ok);
        ASSERT_TRUE(ok);
        Frame frame(source.GetFrame(0, CPointV(0, 0)));
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(frame->GetWidth(), width);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* ours = PixelAt(*frame, x, y);
                // A grey PNM has one byte per pixel and a colour one three, so the step depends on
                // the channels read from the header.
                const uint8_t* theirs = &pixels[(size_t(y) * width + x) * channels];
                // Frames store blue first and PNM stores red first, hence the index 2 - c. A grey
                // sample is expected in all three colour bytes.
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(ours[2 - c], theirs[channels == 1 ? 0 : c]) << x << "," << y;
                if (frame->IsRGB32()) {
                    ASSERT_EQ(ours[3], 255);
                }
            }
    }
}

TEST_F(ImageSourceFiles, FramesIndexSizesAndProgress)
{
    bool ok = false;
    CImageSource three(P("three.gif"), ok);
    ASSERT_TRUE(ok);
    // The last frame is asked for before the first, so the source also has to go backwards in the
    // file.
    Frame last(three.GetFrame(2, CPointV(0, 0)));
    ASSERT_NE(last, nullptr);
    Frame first(three.GetFrame(0, CPointV(0, 0)));
    // Indexes outside the file are clamped: -5 must give the picture of frame 0, and 1000 that of
    // frame 2.
    Frame belowZero(three.GetFrame(-5, CPointV(0, 0)));
    Frame beyond(three.GetFrame(1000, CPointV(0, 0)));
    ASSERT_NE(belowZero, nullptr);
    ASSERT_NE(beyond, nullptr);
    const size_t bytes = size_t(first->GetPlaneSize(0));
    EXPECT_EQ(std::memcmp(belowZero->GetPlane(0), first->GetPlane(0), bytes), 0);
    EXPECT_EQ(std::memcmp(beyond->GetPlane(0), last->GetPlane(0), bytes), 0);
    // Makes the two comparisons above meaningful: if the first and last pictures were equal,
    // clamping to the wrong end would go unnoticed.
    EXPECT_NE(std::memcmp(first->GetPlane(0), last->GetPlane(0), bytes), 0);
    EXPECT_EQ(three.GetNextFrame(CPointV(0, 0)), nullptr);  // frame 2 is the kept one

    // The same index twice: the first delivery's size both times, as separate frames.
    Frame small(three.GetFrame(1, CPointV(24, 16)));
    Frame again(three.GetFrame(1, CPointV(40, 30)));
    ASSERT_NE(small, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(small->GetWidth(), 24);
    EXPECT_EQ(again->GetWidth(), 24);
    EXPECT_EQ(again->GetHeight(), 16);
    EXPECT_NE(small.get(), again.get());

    CImageSource four(P("four.gif"), ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(four.GetProgress(), 0.0f);
    for (int i = 0; i < 2; ++i) {
        Frame next(four.GetNextFrame(CPointV(0, 0)));
        ASSERT_NE(next, nullptr);
        // Frames are expected to last half a second each, counted from the frame index: 0 to 0.5,
        // then 0.5 to 1.0. The file itself was made at five frames a second, so its own rate does
        // not show in these times.
        EXPECT_DOUBLE_EQ(next->GetStartTime(), i * 0.5);
        EXPECT_DOUBLE_EQ(next->GetEndTime(), i * 0.5 + 0.5);
    }
    // Progress is a percentage of the frames delivered: two of four gives 50.
    EXPECT_FLOAT_EQ(four.GetProgress(), 50.0f);
}

TEST_F(ImageSourceFiles, TransparentPaletteColourBecomesAlpha)
{
    bool ok = false;
    CImageSource source(P("keyed.gif"), ok);
    ASSERT_TRUE(ok);
    Frame frame(source.GetFrame(0, CPointV(0, 0)));
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->GetPixelFormat(), kPixelRgb32);
    // The top left pixel lies in the transparent half, so its colour bytes are those of the
    // transparent palette entry.
    const uint8_t* key = PixelAt(*frame, 0, 0);
    EXPECT_EQ(key[3], 0);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 48; ++x) {
            const uint8_t* p = PixelAt(*frame, x, y);
            // Only the three colour bytes are compared. Transparency goes with the palette colour,
            // not with the position, so a pixel of that colour in the lower half would have to be
            // transparent as well.
            const bool isKey = std::memcmp(p, key, 3) == 0;
            ASSERT_EQ(p[3], isKey ? 0 : 255) << x << "," << y;
            if (y < 16) {
                ASSERT_TRUE(isKey);
            }
        }
}

TEST_F(ImageSourceFiles, UnreadableBytesAndMemoryPictures)
{
    // 19 bytes go to the picture library, which cannot read them.
    WriteBytes(*s_dir / "short.png", Bytes(19, 0x89));
    bool ok = false;
    CImageSource tiny(P("short.png"), ok);
    // The flag tells that the file could be opened, not that it holds a picture. Bytes that cannot
    // be read show up as an invalid format, no frames and null from both frame calls.
    EXPECT_TRUE(ok);
    EXPECT_FALSE(tiny.GetVideoFormat().IsValid());
    EXPECT_EQ(tiny.GetFrameCount(), 0);
    EXPECT_EQ(tiny.GetFrame(0, CPointV(0, 0)), nullptr);
    EXPECT_EQ(tiny.GetNextFrame(CPointV(0, 0)), nullptr);

    // Without a file or a buffer there is nothing to read from, and here the flag itself is false.
    CImageSource missing(P("absent.png"), ok);
    EXPECT_FALSE(ok);
    CImageSource none(static_cast<CXBuffer*>(nullptr), ok);
    EXPECT_FALSE(ok);

    // A JPEG whose header does not read is refused; one cut after its header decodes
    // what is there and shows black for the rest, never stale pixels.
    Bytes jpeg = ReadBytes(*s_dir / "colour.jpg");
    Bytes broken(jpeg.begin(), jpeg.begin() + 40);
    CXBuffer* buffer = MemMgr_GetXBuffer(int32_t(broken.size()), broken.data());
    CImageSource damaged(buffer, ok);
    buffer->Release();
    EXPECT_FALSE(ok);

    Bytes cut(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 3));
    buffer = MemMgr_GetXBuffer(int32_t(cut.size()), cut.data());
    CImageSource partial(buffer, ok);
    // The test gives up its reference before any frame is decoded, so the source must have kept
    // what it needs for itself. The other sources built from memory are used the same way.
    buffer->Release();
    ASSERT_TRUE(ok);
    {
        // Fill the pool with a white frame of the same size first.
        Frame white = NewFrame(48, 32, kPixelRgb32);
        white->FillWhite();
    }
    // The white frame went out of scope with the block above, so its memory can be handed out
    // again for this one. That order is what lets leftover pixels show.
    Frame frame(partial.GetFrame(0, CPointV(0, 0)));
    ASSERT_NE(frame, nullptr);
    const uint8_t* bottom = PixelAt(*frame, 47, 31);
    // Pure white would add up to 765. A smaller sum in the bottom right pixel, which lies in the
    // part cut off, shows that it does not come from the white frame.
    EXPECT_LT(int(bottom[0]) + bottom[1] + bottom[2], 3 * 255);

    // A header claiming 60000 x 60000 pixels: the picture is described, but no frame is
    // made beyond the picture allocation limit.
    Bytes huge = jpeg;
    // Starts behind the two-byte start marker and looks for the baseline frame header FF C0. Its
    // length takes two bytes and the sample precision one, so the height is at offsets 5 and 6 and
    // the width at 7 and 8, high byte first. 0xEA60 is 60000.
    for (size_t i = 2; i + 9 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = huge[i + 7] = 0xEA;
            huge[i + 6] = huge[i + 8] = 0x60;
            break;
        }
    buffer = MemMgr_GetXBuffer(int32_t(huge.size()), huge.data());
    CImageSource giant(buffer, ok);
    buffer->Release();
    ASSERT_TRUE(ok);
    EXPECT_EQ(giant.GetVideoFormat().GetWidth(), 60000);
    // At three bytes per pixel this would already be 10.8 billion bytes.
    EXPECT_EQ(giant.GetFrame(0, CPointV(0, 0)), nullptr);

    // PNG from memory.
    Bytes png = ReadBytes(*s_dir / "rgb.png");
    buffer = MemMgr_GetXBuffer(int32_t(png.size()), png.data());
    CImageSource memory(buffer, ok);
    buffer->Release();
    ASSERT_TRUE(ok);
    EXPECT_EQ(memory.GetFrameCount(), 1);
    Frame fromMemory(memory.GetFrame(0, CPointV(0, 0)));
    ASSERT_NE(fromMemory, nullptr);
}

TEST_F(ImageSourceFiles, ExifWrittenByExiftoolInBothByteOrders)
{
    struct Case {
        const char* order;
        const char* make;
        const char* model;
        const char* software;
        // The expected join of make, model and software. An empty model between two others still
        // leaves both blanks, giving two in "Maker  Editor", while blanks at the ends are gone, as
        // in "Only Model".
        const char* tool;
    } cases[] = {
        {"II", "Maker", "Model 7", "Editor 2.1", "Maker Model 7 Editor 2.1"},
        {"MM", "Maker", "", "Editor", "Maker  Editor"},
        {"II", "", "Only Model", "", "Only Model"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order + std::string(" ") + c.tool);
        // Byte order and the first letter of the expected text keep the names apart: exif_IIM.jpg,
        // exif_MMM.jpg and exif_IIO.jpg.
        const std::string file = std::string("exif_") + c.order + c.tool[0] + ".jpg";
        // exiftool rewrites the file in place, so it gets a copy and colour.jpg stays as the other
        // tests expect it.
        ASSERT_TRUE(RunTool("cp " + Q("colour.jpg") + " " + Q(file)));
        std::string args = "exiftool -q -overwrite_original -ExifByteOrder=" + std::string(c.order) +
                           " -Artist='Ann Artist' -Copyright='(c) Someone'";
        // An empty value leaves its tag out of the file altogether, so these cases test a missing
        // tag and not an empty one.
        for (auto [tag, value] : {std::pair{"Make", c.make}, {"Model", c.model}, {"Software", c.software}})
            if (*value) args += std::string(" -") + tag + "='" + value + "'";
        ASSERT_TRUE(RunTool(args + " " + Q(file)));
        // Confirms that the requested byte order really was written. Otherwise both orders could
        // pass while testing the same one.
        EXPECT_EQ(ToolOutput("exiftool -s3 -ExifByteOrder " + Q(file)).substr(0, 5),
                  std::string(c.order) == "II" ? "Littl" : "Big-e");
        bool ok = false;
        CImageSource source(P(file), ok);
        ASSERT_TRUE(ok);
        const CMediaTags& tags = source.GetTags();
        // The tool's output ends with a line break, which is added to our side before comparing.
        EXPECT_EQ(tags.GetArtist().ToUtf8() + "\n", ToolOutput("exiftool -s3 -Artist " + Q(file)));
        EXPECT_EQ(tags.GetDescription().ToUtf8() + "\n", ToolOutput("exiftool -s3 -Copyright " + Q(file)));
        EXPECT_EQ(tags.GetToolName().ToUtf8(), c.tool);

        // The picture library's JPEG texts come through the same reader once connected.
        Exif_InstallPictureHook();
        const Bytes bytes = ReadBytes(*s_dir / file);
        CStr make;
        // For the case without a maker, the text must stay empty.
        Exif_JpegTagText(bytes, kExifTagMake, make);
        EXPECT_EQ(make.ToUtf8(), c.make);
    }
}

namespace {

// A JPEG of four components written through libjpeg: CMYK as stored, or transformed to
// YCCK; Adobe-style (inverted) values, with the Adobe marker libjpeg writes for both.
Bytes FourComponentJpeg(int32_t width, int32_t height, J_COLOR_SPACE stored)
{
    Bytes pixels(size_t(width) * height * 4);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
            // The values stay within a byte for the 40 x 24 used here: the first falls from 255 to
            // 99, the second to 140, the third rises from 128 to 190, and the fourth lies between
            // 200 and 255. A width above 64 would make the first wrap round.
            p[0] = uint8_t(255 - x * 4);
            p[1] = uint8_t(255 - y * 5);
            p[2] = uint8_t(128 + x + y);
            p[3] = uint8_t(200 + (x ^ y) % 56);
        }
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The error manager must be in place before the compressor is created, as creation can already
    // report errors. The standard one ends the process on a fatal error, so no return codes are
    // checked here.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null pointer and size 0, libjpeg allocates the output buffer itself and enlarges it
    // as needed.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    // The defaults depend on the input colour space, so that is set before. They also choose a
    // stored colour space, so the wanted one has to be set after them.
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, stored);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines moves next_scanline on, which is what ends this loop.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = &pixels[size_t(info.next_scanline) * width * 4];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The pointer and size are final only after jpeg_finish_compress. Destroying the compressor
    // does not free this buffer, so it is copied and then freed here.
    Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

}  // namespace

TEST_F(ImageSourceFiles, CmykAndYcckJpegMatchDjpeg)
{
    for (J_COLOR_SPACE stored : {JCS_CMYK, JCS_YCCK}) {
        SCOPED_TRACE(stored);
        const std::string file = stored == JCS_CMYK ? "cmyk.jpg" : "ycck.jpg";
        WriteBytes(*s_dir / file, FourComponentJpeg(40, 24, stored));
        ASSERT_TRUE(RunTool("djpeg -pnm -outfile " + Q(file + ".ppm") + " " + Q(file)));
        int channels = 0, width = 0, height = 0;
        Bytes pixels;
        ASSERT_TRUE(ReadPnm(ReadBytes(*s_dir / (file + ".ppm")), channels, width, height, pixels));
        ASSERT_EQ(channels, 3);
        bool ok = false;
        CImageSource source(P(file), ok);
        ASSERT_TRUE(ok);
        Frame frame(source.GetFrame(0, CPointV(0, 0)));
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(frame->GetPixelFormat(), kPixelRgb32);
        // Collects the largest difference over the 960 pixels, so a mismatch is reported once
        // together with its size. The expected difference is 0, not a tolerance.
        int worst = 0;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* ours = PixelAt(*frame, x, y);
                const uint8_t* theirs = &pixels[(size_t(y) * width + x) * 3];
                for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(ours[2 - c]) - int(theirs[c])));
                ASSERT_EQ(ours[3], 255);
            }
        EXPECT_EQ(worst, 0);
    }
}

namespace {

// Writes the most significant byte first, as PNG does: 48 becomes 00 00 00 30. Like the two
// writers below it checks no bounds, so the caller must know that the bytes exist.
void Be32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}
// Keeps the low 16 bits and drops the rest: 44816, which is 0xAF10, becomes 10 AF.
void Le16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void Le32(Bytes& b, size_t at, uint32_t v)
{
    Le16(b, at, v);
    Le16(b, at + 2, v >> 16);
}

// The PNG chunk CRC (ISO 3309), so that a patched header still reads as intact.
uint32_t PngCrc(const uint8_t* p, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // The mask 0u - (c & 1) has all bits set when the lowest bit is 1 and none otherwise, so
        // the polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return c ^ 0xFFFFFFFFu;
}

// The file with its header declaring width × height; false for a layout not handled.
bool DeclareSize(Bytes& b, const std::string& name, uint32_t width, uint32_t height)
{
    const std::string ext = name.substr(name.rfind('.') + 1);
    if (ext == "png") {
        // The signature, chunk length and chunk type take 16 bytes, so the width is at 16 and the
        // height at 20. The CRC covers the type and the 13 data bytes, 17 from offset 12, and is
        // stored at 29. It must be computed after both sizes are in place.
        Be32(b, 16, width);
        Be32(b, 20, height);
        Be32(b, 29, PngCrc(b.data() + 12, 17));
        return true;
    }
    if (ext == "bmp") {
        // A 14-byte file header and the 4-byte size of the next header come before the width.
        Le32(b, 18, width);
        Le32(b, 22, height);
        return true;
    }
    if (ext == "gif") {
        // The logical screen and the first image inside it.
        Le16(b, 6, width);
        Le16(b, 8, height);
        // The signature and screen descriptor take 13 bytes. If the top bit of byte 10 is set, a
        // global colour table follows with 3 * 2^(n + 1) bytes, n being the low three bits: n = 7
        // gives 768 bytes, and the next block starts at 781.
        size_t at = 13 + ((b[10] & 0x80) ? 3u << ((b[10] & 7) + 1) : 0u);
        // Steps over extension blocks: two bytes of introducer and label, then sub-blocks that
        // each begin with their length, up to a zero length, which the last increment skips.
        while (at < b.size() && b[at] == 0x21) {
            at += 2;
            while (at < b.size() && b[at]) at += b[at] + 1u;
            ++at;
        }
        // The image descriptor has its left and top positions before the width, so it needs nine
        // bytes up to the end of the height. The length is tested first, so b[at] is not read past
        // the end.
        if (at + 9 > b.size() || b[at] != 0x2C) return false;
        Le16(b, at + 5, width);
        Le16(b, at + 7, height);
        return true;
    }
    if (ext == "tif") {
        // Only the little-endian layout is handled, as the offsets and fields below are put
        // together low byte first.
        if (b[0] != 'I') return false;
        const size_t ifd = b[4] | b[5] << 8 | b[6] << 16 | size_t(b[7]) << 24;
        const size_t entries = b[ifd] | b[ifd + 1] << 8;
        int patched = 0;
        for (size_t e = 0; e < entries; ++e) {
            // The directory starts with a two-byte entry count, and each entry takes 12 bytes:
            // tag, type, count and value.
            const size_t at = ifd + 2 + 12 * e;
            const uint32_t tag = b[at] | b[at + 1] << 8;
            if (tag != 256 && tag != 257) continue;
            // The type is set along with the value, because the value is written as 32 bits and a
            // single LONG fits inside the entry itself.
            Le16(b, at + 2, 4);  // LONG
            Le32(b, at + 4, 1);
            Le32(b, at + 8, tag == 256 ? width : height);
            ++patched;
        }
        // Both tags, 256 for the width and 257 for the height, must have been found. Changing one
        // alone would declare a size the test did not ask for.
        return patched == 2;
    }
    if (ext == "jpg") {
        for (size_t i = 2; i + 9 < b.size(); ++i)
            if (b[i] == 0xFF && b[i + 1] == 0xC0) {
                // The frame header stores the height before the width, both as 16 bits with the
                // high byte first.
                b[i + 5] = uint8_t(height >> 8);
                b[i + 6] = uint8_t(height);
                b[i + 7] = uint8_t(width >> 8);
                b[i + 8] = uint8_t(width);
                return true;
            }
    }
    return false;
}

}  // namespace

// A small file may declare a huge picture. Beyond the pixel bound it is refused, in every
// format, even where its frame would fit the allocation limit; within the bound the same
// file, declaring its own size again, still reads.
TEST_F(ImageSourceFiles, PicturesBeyondThePixelBoundAreRefused)
{
    struct Size {
        uint32_t width, height;
    };
    // Just past 8192 × 8192 both ways, and the 2586 × 44816 of a hostile GIF (464 MB).
    const Size sizes[] = {{8193, 8192}, {2586, 44816}};
    for (const char* name : {"rgb.png", "bgr.bmp", "rgb.tif", "three.gif", "colour.jpg"}) {
        SCOPED_TRACE(name);
        const Bytes original = ReadBytes(*s_dir / name);
        for (const Size& s : sizes) {
            SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
            // Shows that the refusal below is not owed to the allocation limit: four bytes per
            // pixel give 268468224 and 463576704 bytes, both within it. 8193 x 8192 passes the
            // bound by just 8192 pixels.
            ASSERT_LE(int64_t(s.width) * s.height * 4, kPictureAllocLimitBytes);
            Bytes b = original;
            ASSERT_TRUE(DeclareSize(b, name, s.width, s.height));
            CXBuffer* buffer = MemMgr_GetXBuffer(int32_t(b.size()), b.data());
            bool ok = false;
            CImageSource source(buffer, ok);
            buffer->Release();
            // A source may refuse at once in its constructor or later by giving no frame, and
            // either counts as a refusal.
            if (!ok) continue;
            EXPECT_EQ(source.GetFrame(0, CPointV(0, 0)), nullptr);
        }
        Bytes same = original;
        // Runs the same patch with the true size. If this reads, the refusals above come from the
        // declared size and not from damage done by patching.
        ASSERT_TRUE(DeclareSize(same, name, 48, 32));
        CXBuffer* buffer = MemMgr_GetXBuffer(int32_t(same.size()), same.data());
        bool ok = false;
        CImageSource source(buffer, ok);
        buffer->Release();
        ASSERT_TRUE(ok);
        Frame frame(source.GetFrame(0, CPointV(0, 0)));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->GetWidth(), 48);
    }
}
