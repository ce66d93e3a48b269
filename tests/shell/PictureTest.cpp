/*
 * Checks the picture code in two layers: the plain arithmetic of sizes, fitted rectangles and
 * encoder lookup, and the decoding of real image files. The files come from ffmpeg or libtiff, or
 * are patched byte by byte by the PNG helpers, and are handed to the decoder as memory buffers.
 * The decoding tests share one directory of pictures, made before the first of them runs. The
 * mixer query and the EXIF hook are set through free functions and would outlast a test, so each
 * test that connects one disconnects it again.
 */
#include <gtest/gtest.h>

#include <tiffio.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "foundation/StreamAdapters.h"
#include "shell/picture/PicSize.h"
#include "shell/picture/PictureBitmap.h"

#include "DecodedPicture.h"

using namespace velmor;

namespace {

using Bytes = std::vector<uint8_t>;

using Decoded = DecodedPicture;

// Writes in place, so the buffer must already hold four bytes from this offset. The highest byte
// goes first, as PNG wants it: 40000 is 0x9C40 and becomes 00 00 9C 40.
void PutBe32(Bytes& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// A PNG chunk with its length and CRC.
Bytes PngChunk(const char* type, const std::string& data)
{
    Bytes chunk(8, 0);
    // The length field counts the data alone, not the type or the CRC.
    PutBe32(chunk, 0, uint32_t(data.size()));
    std::memcpy(&chunk[4], type, 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The CRC covers the type and the data but not the length, hence the start at byte 4 and the 4
    // added to the size. It has to be taken before the buffer grows by the room for the CRC
    // itself.
    uLong crc = crc32(0, &chunk[4], uInt(4 + data.size()));
    chunk.resize(chunk.size() + 4);
    PutBe32(chunk, chunk.size() - 4, uint32_t(crc));
    return chunk;
}

// The IHDR chunk takes 25 bytes: 4 of length, 4 of type, 13 of data and 4 of CRC. A chunk inserted
// at offset 33 therefore follows it directly, which keeps IHDR first as PNG demands.
constexpr size_t kPngHeaderEnd = 8 + 25;  // signature and the IHDR chunk

}  // namespace

TEST(PicSize, NormalisesFitsAndLimitsToTheMixerFrame)
{
    struct Row {
        float w, h;
        int32_t ew, eh;
    };
    // The integer sizes come out even and within 2 to 20000: 3 goes up to 4, 641 to 642, 20001.4
    // down to 20000, and zero-like, negative and NaN input ends at 2.
    for (const Row& r : {Row{3, -5, 4, 2}, Row{20001.4f, 0.5f, 20000, 2}, Row{2.5f, 3.5f, 4, 4},
                         Row{std::numeric_limits<float>::quiet_NaN(), 1e30f, 2, 20000}, Row{-2.5f, 641, 2, 642}}) {
        PicSize size;
        PicSize_SetFloat(size, r.w, r.h);
        EXPECT_EQ(size.width, r.ew) << r.w;
        EXPECT_EQ(size.height, r.eh) << r.h;
        // The float keeps the raw input even where the integer was changed. NaN never equals
        // itself, so that row needs its own test.
        EXPECT_TRUE(std::isnan(r.w) ? std::isnan(size.floatWidth) : size.floatWidth == r.w);
    }

    PicSize hd;
    PicSize_SetInt(hd, CPointV(1920, 1080));
    PicSize fitted = hd;
    // The width is the tighter side: 300 / 1920 gives 300 × 168.75, and the height is then
    // normalised to the even 170.
    PicSize_FitInto(fitted, CPointV(300, 300));
    EXPECT_TRUE(PicSize_GetIntSize(fitted).Equals(300, 170));

    PicSize limited = hd;
    // The limit is on the area, not on each side, so the result may be wider than 640. The scale
    // is sqrt(307200 / 2073600) = 0.385, which gives 739.0 × 415.7 and, made even, 740 × 416.
    PicSize_LimitToMixer(limited);  // level 1's 640 × 480 until a query is connected
    EXPECT_TRUE(PicSize_GetIntSize(limited).Equals(740, 416));
    PicSize small;
    PicSize_SetInt(small, CPointV(320, 240));
    // A picture with less area than the mixer's frame is left as it is, never enlarged.
    PicSize_LimitToMixer(small);
    EXPECT_EQ(small.floatWidth, 320.0f);
    EXPECT_TRUE(PicSize_GetIntSize(small).Equals(320, 240));
    PicSize_SetMixerQuery([] { return CPointV(1280, 720); });
    limited = hd;
    PicSize_LimitToMixer(limited);
    // Disconnected before the check, so that later limits use the default frame again.
    PicSize_SetMixerQuery(nullptr);
    EXPECT_TRUE(PicSize_GetIntSize(limited).Equals(1280, 720));

    // Only the usable sizes count for equality; swapping leaves them.
    PicSize other;
    // These normalise to 1920 × 1080, so the two sizes count as equal although their floats
    // differ.
    PicSize_SetFloat(other, 1919.6f, 1079.8f);
    EXPECT_TRUE(PicSize_IsEqual(hd, other));
    PicSize_SwapFloats(other);
    EXPECT_EQ(other.floatWidth, 1079.8f);
    EXPECT_FALSE(PicSize_IsDifferent(hd, other));
    PicSize_Clear(other);
    EXPECT_EQ(other.width, 0);
}

TEST(PicSize, SerialisesOneChunkWithTheTwoFloats)
{
    PicSize size;
    PicSize_SetFloat(size, 721.3f, 405.0f);
    CBinArchive out;
    out.OpenMemoryWrite(0);
    PicSize_Serialize(out, size);
    Bytes stored(out.GetBuffer(), out.GetBuffer() + out.GetLength());
    // 16 bytes of chunk header, then two floats of 4 bytes. The assertion stops the test before
    // the copy below could read past a shorter buffer.
    ASSERT_EQ(stored.size(), 16u + 8u);
    float w;
    std::memcpy(&w, &stored[16], 4);
    EXPECT_EQ(w, 721.3f);

    PicSize back;
    CBinArchive in;
    in.OpenMemoryRead(stored.data(), stored.size());
    // The same function loads or stores, depending on how the archive was opened.
    PicSize_Serialize(in, back);
    EXPECT_EQ(back.floatWidth, 721.3f);
    EXPECT_EQ(back.floatHeight, 405.0f);
    EXPECT_TRUE(PicSize_GetIntSize(back).Equals(722, 406));  // loading normalises

    CBinArchive shortIn;
    // Three bytes short, the data ends one byte into the second float. The load must then throw,
    // and the -1 below stays in place if it does not.
    shortIn.OpenMemoryRead(stored.data(), stored.size() - 3);
    int code = -1;
    try {
        PicSize_Serialize(shortIn, back);
    } catch (const CExcptFile& e) {
        code = e.GetCode();
    }
    EXPECT_EQ(code, 7);
}

TEST(FitRect, FitsCentresAndKeepsTheAspect)
{
    struct Row {
        CRectV box;
        int32_t w, h;
        bool stretch, keep;
        CRectV expect;
    };
    // Without stretch a small picture keeps its size: 100 × 50 in 400 × 400 is only centred, at
    // 150 and 175. With stretch it grows to 400 × 200. Without keep it simply fills the box. An
    // odd remainder is cut when centring: 300 × 100 in a box of 100 × 400 becomes 33 high, and
    // (400 - 33) / 2 = 183.5 gives a top of 183.
    const Row rows[] = {
        {CRectV(0, 0, 320, 240), 1920, 1080, false, true, CRectV(0, 30, 320, 210)},
        {CRectV(0, 0, 400, 400), 100, 50, false, true, CRectV(150, 175, 250, 225)},
        {CRectV(0, 0, 400, 400), 100, 50, true, true, CRectV(0, 100, 400, 300)},
        {CRectV(0, 0, 400, 300), 100, 50, true, false, CRectV(0, 0, 400, 300)},
        {CRectV(0, 0, 320, 240), 500, 500, false, true, CRectV(40, 0, 280, 240)},   // square: not landscape
        {CRectV(10, 20, 410, 320), 50, 100, true, true, CRectV(135, 20, 285, 320)},  // portrait
        {CRectV(0, 0, 100, 400), 300, 100, true, true, CRectV(0, 183, 100, 216)},   // narrow box
        {CRectV(0, 0, 100, 100), 5000, 1, false, true, CRectV(0, 49, 100, 50)},      // 1-pixel floor
    };
    for (const Row& r : rows) {
        CRectV out;
        GIDX_FitRect(r.box, out, r.w, r.h, r.stretch, r.keep);
        EXPECT_TRUE(out.Equals(r.expect)) << r.w << "x" << r.h << " -> " << out.left << "," << out.top << "," << out.right
                                     << "," << out.bottom;
    }
    // A box without width gives an empty rectangle: the floor needs a box of at least 1.
    CRectV out;
    GIDX_FitRect(CRectV(10, 10, 10, 110), out, 100, 50, false, true);
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_EQ(out.Width(), 0);
}

// Pictures written by ffmpeg during the test, as the still-image source and the skin get them.
class Pictures : public ::testing::Test {
protected:
    // Runs once for the whole suite, so the ffmpeg calls are not repeated for each test. Tests
    // that write further files into the directory use names of their own.
    static void SetUpTestSuite()
    {
        s_dir = new ToolDir;
        const std::string src = "-f lavfi -i testsrc2=s=32x24:d=1 -frames:v 1 ";
        // The alpha is 255 in the upper 12 rows and 0 below, so the picture really uses a
        // transparent entry. One copy of the frame builds the palette, the other is mapped onto
        // it.
        ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc2=s=32x24:d=1 -frames:v 1 -vf \"format=rgba,geq=r='r(X,Y)':g='g(X,Y)':"
                           "b='b(X,Y)':a='255*lt(Y,12)',split[a][b];[a]palettegen=reserve_transparent=1[p];[b][p]"
                           "paletteuse\" " + s_dir->Quoted("pal8.png")));
        for (const char* f : {"rgba", "rgb48be", "rgba64be", "gray16be", "monob"})
            ASSERT_TRUE(Ffmpeg(src + "-pix_fmt " + f + " " + s_dir->Quoted(std::string(f) + ".png")));
        for (const char* f : {"bgr24", "rgb555"})
            ASSERT_TRUE(Ffmpeg(src + "-pix_fmt " + f + " " + s_dir->Quoted(std::string(f) + ".bmp")));
        ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc2=s=32x24:r=5:d=1 -frames:v 3 " + s_dir->Quoted("anim.gif")));
        ASSERT_TRUE(Ffmpeg(src + s_dir->Quoted("photo.jpg")));
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static Bytes File(const std::string& name) { return ReadBytes(*s_dir / name); }

    static ToolDir* s_dir;
};
ToolDir* Pictures::s_dir = nullptr;

// Two 8 × 6 RGB pages with camera texts, written with libtiff.
Bytes TwoPageTiff(const std::filesystem::path& path)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff) return {};
    // TIFFWriteDirectory closes a page and starts a blank one, so every field has to be set again
    // for the second page.
    for (int page = 0; page < 2; ++page) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 8);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 6);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 6);
        TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tiff, TIFFTAG_PAGENUMBER, page, 2);
        TIFFSetField(tiff, TIFFTAG_MAKE, "Lumetra");
        TIFFSetField(tiff, TIFFTAG_MODEL, "LX-7");
        TIFFSetField(tiff, TIFFTAG_ARTIST, "Jo Brandt");
        uint8_t row[8 * 3];
        for (int y = 0; y < 6; ++y) {
            // Each byte tells its page, row and place. The largest is 100 + 50 + 23 = 173, so
            // nothing wraps.
            for (int i = 0; i < 24; ++i) row[i] = uint8_t(page * 100 + y * 10 + i);
            TIFFWriteScanline(tiff, row, uint32_t(y), 0);
        }
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
    return ReadBytes(path);
}

TEST_F(Pictures, DeclaredBitsTransparentColourAndFrames)
{
    struct Row {
        const char* file;
        int32_t bits;
    };
    // The bits are those the file declares, not those of the decoded rows: 1 for monob and 48 for
    // rgb48be. Full alpha does not count as a transparent colour, so rgba.png reports none.
    for (const Row& r : {Row{"pal8.png", 8}, Row{"rgba.png", 32}, Row{"rgb48be.png", 48}, Row{"rgba64be.png", 64},
                         Row{"gray16be.png", 16}, Row{"monob.png", 1}, Row{"bgr24.bmp", 24}, Row{"rgb555.bmp", 16},
                         Row{"anim.gif", 8}, Row{"photo.jpg", 24}}) {
        Decoded d(File(r.file));
        EXPECT_EQ(d.picture.GetLastStatus(), kPictureOk) << r.file;
        EXPECT_EQ(d.picture.GetWidth(), 32) << r.file;
        EXPECT_EQ(d.picture.GetHeight(), 24) << r.file;
        EXPECT_EQ(GIDX_GetPixelFormatBits(d.picture), r.bits) << r.file;
        EXPECT_EQ(d.picture.HasTransparentColour(), std::string(r.file) == "pal8.png") << r.file;
    }
    // The palette's transparent entry: lime, ffmpeg's reserved colour.
    Decoded pal8(File("pal8.png"));
    EXPECT_EQ(pal8.picture.GetTransparentColour(), 0x0000FF00u);

    Decoded gif(File("anim.gif"));
    EXPECT_EQ(gif.picture.GetFrameCount(), 3);
    EXPECT_TRUE(gif.picture.GetFrameDimension() == kFrameDimensionTime);
    Decoded png(File("rgba.png"));
    EXPECT_EQ(png.picture.GetFrameCount(), 1);
    EXPECT_TRUE(png.picture.GetFrameDimension() == kFrameDimensionPage);

    // Frames past the last are clamped to it, before anything is read.
    std::vector<uint8_t> last(32 * 24 * 4), clamped(32 * 24 * 4), first(32 * 24 * 4);
    // The arguments are the frame, the target, the bytes per row and the bits per pixel. The
    // negative index must also succeed, and its picture must differ from the last frame's.
    ASSERT_TRUE(gif.picture.ReadFrame(2, last.data(), 32 * 4, 32));
    ASSERT_TRUE(gif.picture.ReadFrame(1000000, clamped.data(), 32 * 4, 32));
    ASSERT_TRUE(gif.picture.ReadFrame(-7, first.data(), 32 * 4, 32));
    EXPECT_EQ(last, clamped);
    EXPECT_NE(last, first);
}

TEST_F(Pictures, TextsOfTiffTagsAndPngKeys)
{
    Decoded tiff(TwoPageTiff(*s_dir / "pages.tif"));
    ASSERT_EQ(tiff.picture.GetLastStatus(), kPictureOk);
    EXPECT_EQ(tiff.picture.GetWidth(), 8);
    EXPECT_EQ(tiff.picture.GetFrameCount(), 2);
    EXPECT_TRUE(tiff.picture.GetFrameDimension() == kFrameDimensionPage);
    EXPECT_EQ(GIDX_GetPixelFormatBits(tiff.picture), 24);
    EXPECT_EQ(tiff.picture.GetText(PictureText::Make).ToUtf8(), "Lumetra");
    EXPECT_EQ(tiff.picture.GetText(PictureText::Model).ToUtf8(), "LX-7");
    EXPECT_EQ(tiff.picture.GetText(PictureText::Artist).ToUtf8(), "Jo Brandt");
    EXPECT_TRUE(tiff.picture.GetText(PictureText::Copyright).IsEmpty());
    std::vector<uint8_t> page2(8 * 6 * 3);
    ASSERT_TRUE(tiff.picture.ReadFrame(1, page2.data(), 8 * 3, 24));
    // The first pixel of this page was written as red 100, green 101, blue 102, so a reader that
    // left the order unchanged would give 102 here.
    EXPECT_EQ(page2[2], 100);  // first pixel's red (B, G, R order)

    // PNG text keys stand for the title, artist, software and rights texts.
    Bytes png = File("rgba.png");
    Bytes texts;
    // The type of the list is deduced from its first pair, which is why only that one spells it
    // out.
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"Title", "Harbour at dusk"},
                                     {"Author", "Mia Okafor"}, {"Software", "Darkroom 3"}, {"Copyright", "CC BY"}}) {
        // A tEXt chunk holds the key, a zero byte and the value. The zero is built as a string of
        // length 1, since appending the literal "\0" would add nothing.
        Bytes chunk = PngChunk("tEXt", key + std::string(1, '\0') + value);
        texts.insert(texts.end(), chunk.begin(), chunk.end());
    }
    png.insert(png.begin() + kPngHeaderEnd, texts.begin(), texts.end());
    Decoded titled(png);
    EXPECT_EQ(titled.picture.GetText(PictureText::Title).ToUtf8(), "Harbour at dusk");
    EXPECT_EQ(titled.picture.GetText(PictureText::Artist).ToUtf8(), "Mia Okafor");
    EXPECT_EQ(titled.picture.GetText(PictureText::Software).ToUtf8(), "Darkroom 3");
    EXPECT_EQ(titled.picture.GetText(PictureText::Copyright).ToUtf8(), "CC BY");
    EXPECT_TRUE(titled.picture.GetText(PictureText::Make).IsEmpty());

    // JPEG texts come from the EXIF reader once it is connected.
    GIDX_SetExifTextHook([](std::span<const uint8_t>, int32_t id, CStr& text) {
        // 271 is the TIFF and EXIF tag number for the camera's make.
        if (id == 271) text = CStr(u"Lumetra");
    });
    Decoded photo(File("photo.jpg"));
    // The hook is gone before the text is asked for, so the text must have been taken while the
    // picture was being made.
    GIDX_SetExifTextHook(nullptr);
    EXPECT_EQ(photo.picture.GetText(PictureText::Make).ToUtf8(), "Lumetra");
}

TEST_F(Pictures, DamagedTruncatedAndOversizedFilesGiveTheEmptyPicture)
{
    Bytes png = File("rgba.png");
    Bytes cut(png.begin(), png.begin() + long(png.size() / 2));
    // A header that declares 40000 × 40000: beyond the decoder's allocation limit.
    Bytes huge = png;
    // Width and height lie at 16 and 20, after the signature, the length and the type. The CRC at
    // 29 covers 17 bytes from the type on and is renewed, so that the size is what gets the file
    // refused, not a wrong checksum.
    PutBe32(huge, 16, 40000);
    PutBe32(huge, 20, 40000);
    PutBe32(huge, 29, uint32_t(crc32(0, &huge[12], 17)));
    for (const Bytes& bad : {cut, huge, Bytes{}, Bytes{0x89, 'P', 'N', 'G'}}) {
        Decoded d(bad);
        EXPECT_EQ(d.picture.GetLastStatus(), kPictureUnknownFormat);
        EXPECT_EQ(d.picture.GetWidth(), 0);
        EXPECT_EQ(d.picture.GetHeight(), 0);
        EXPECT_EQ(d.picture.GetBitmap(), nullptr);
        EXPECT_EQ(GIDX_GetPixelFormatBits(d.picture), 0);
        uint8_t pixel[4];
        EXPECT_FALSE(d.picture.ReadFrame(0, pixel, 4, 32));
    }

    // Cut and flipped bytes of every format never crash; whatever decodes reads its frames.
    std::mt19937 rng(35);
    // The seed is fixed, so a failing round can be repeated. Each of the six files goes through 40
    // rounds.
    for (const Bytes& good : {png, File("pal8.png"), File("anim.gif"), File("bgr24.bmp"), File("photo.jpg"),
                              TwoPageTiff(*s_dir / "fuzz.tif")}) {
        for (int round = 0; round < 40; ++round) {
            Bytes bytes = good;
            // Odd rounds cut the file to a random shorter length, which may be 0. The loop below
            // then skips it, as a remainder by 0 is undefined.
            if (round % 2) bytes.resize(rng() % bytes.size());
            // One to four changes a round. The mask runs from 1 to 255, never 0, so each change
            // alters its byte.
            for (int flips = 0; flips < 1 + round % 4 && !bytes.empty(); ++flips) bytes[rng() % bytes.size()] ^= uint8_t(1 + rng() % 255);
            Decoded d(bytes);
            if (d.picture.GetWidth() <= 0) continue;
            std::vector<uint8_t> rows(size_t(d.picture.GetWidth()) * size_t(d.picture.GetHeight()) * 4);
            // The result is ignored on purpose: a damaged frame may fail to read, as long as
            // nothing crashes or writes outside the rows.
            d.picture.ReadFrame(d.picture.GetFrameCount() - 1, rows.data(), d.picture.GetWidth() * 4, 32);
        }
    }
}

// The MIME type is compared without regard to case. An unsupported type and a null pointer both
// give the default Guid.
TEST(EncoderClsid, OurJpegAndBmpEncodersByMimeType)
{
    EXPECT_TRUE(GIDX_GetEncoderClsid(u"image/jpeg") == kEncoderJpeg);
    EXPECT_TRUE(GIDX_GetEncoderClsid(u"IMAGE/Jpeg") == kEncoderJpeg);
    EXPECT_TRUE(GIDX_GetEncoderClsid(u"image/bmp") == kEncoderBmp);
    EXPECT_TRUE(GIDX_GetEncoderClsid(u"image/png") == Guid{});
    EXPECT_TRUE(GIDX_GetEncoderClsid(nullptr) == Guid{});
}
