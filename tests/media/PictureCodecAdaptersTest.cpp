/*
 * Checks picture decoder adapters in two ways: against ffmpeg's decode of movies that ffmpeg
 * itself wrote, and with small packets built by hand whose pixels can be worked out on paper.
 * ReadMovie takes a MOV apart into a track description and packets, MakeAdapter sets up an adapter
 * from size, depth and palette, and Decode pushes one packet through and returns the frame. An
 * adapter carries its picture from one packet to the next, so the order of Decode calls on the
 * same adapter matters. The last test sends random packets through ten codecs at several depths.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "ToolRun.h"
#include "VideoFrames.h"
#include "foundation/FileStream.h"
#include "media/DecoderAdapter.h"
#include "media/DecoderFactory.h"
#include "media/Mp4Parser.h"
#include "media/PictureCodecAdapters.h"
#include "media/SampleRequest.h"
#include "media/XBuffer.h"

using namespace velmor;

namespace {

using Bytes = std::vector<uint8_t>;
using Adapter = std::unique_ptr<CDecoderAdapter>;

// Packets are kept in reading order, so that packet i can be compared with frame i of ffmpeg's
// output.
struct Movie {
    Mp4TrackInfo track;
    std::vector<Bytes> packets;
};

// The video track's description and packets, through our own MOV parser.
bool ReadMovie(const Bytes& file, Movie& movie)
{
    // The stream works on the caller's bytes and is declared before the parser, so it is destroyed
    // after it.
    CFileStream stream;
    stream.InitOnBuffer(file.data(), file.size());
    CMp4Parser parser;
    if (parser.Open(&stream) != 0) return false;
    const Mp4MovieInfo& info = parser.GetMovieInfo();
    int32_t index = -1;
    // There is no break, so with several video tracks the last one is taken.
    for (size_t i = 0; i < info.tracks.size(); ++i)
        if (info.tracks[i].isVideo) index = int32_t(i);
    if (index < 0) return false;
    movie.track = info.tracks[size_t(index)];
    parser.SelectTracks(false, true);
    // ReadSample hands over a reference and returns null when the track is finished. The bytes are
    // copied out before the sample is released.
    while (CXBuffer* sample = parser.ReadSample(index)) {
        movie.packets.emplace_back(sample->GetValidData(), sample->GetValidData() + sample->GetLength());
        sample->Release();
    }
    return !movie.packets.empty();
}

// Returns null both when the factory has no adapter for the id and when Init refuses the
// parameters, so callers can test for a refused depth by comparing with null.
Adapter MakeAdapter(int32_t codecId, int32_t w, int32_t h, int32_t depth, bool grey = false,
                    const uint32_t* colourTable = nullptr)
{
    Adapter a(CreateDecoderAdapter(codecId));
    if (!a) return a;
    StreamInfo info;
    info.video.Set(CPointV(w, h), 10.0f, 0, depth, kScanProgressive, 1.0);
    info.video.SetGreyScale(grey ? 1 : 0);
    if (colourTable) {
        // The palette is 256 entries of 4 bytes, with the fourth left at zero. A table value of
        // 0x00332211 becomes the bytes 11 22 33 00, that is red 0x11, green 0x22 and blue 0x33.
        CXBuffer* palette = MemMgr_GetXBuffer(1024, false);
        Bytes entries(1024);
        for (int i = 0; i < 256; ++i) {
            entries[4 * i] = uint8_t(colourTable[i]);           // red
            entries[4 * i + 1] = uint8_t(colourTable[i] >> 8);  // green
            entries[4 * i + 2] = uint8_t(colourTable[i] >> 16); // blue
        }
        palette->SetData(entries.data(), 1024);
        info.video.SetCodecData(palette);
        // The stream info has to hold its own reference from here on, since Init reads the palette
        // after this release.
        palette->Release();
    }
    if (!a->Init(info)) return nullptr;
    return a;
}

// One packet through the adapter; the delivered frame, or null.
Frame Decode(CDecoderAdapter& a, const Bytes& packet, double start, int* result = nullptr)
{
    // An empty packet is a valid test input, so the buffer is given at least one byte of room
    // while the length set below stays 0.
    CXBuffer* buffer = MemMgr_GetXBuffer(std::max<int32_t>(int32_t(packet.size()), 1), false);
    buffer->SetData(packet.data(), int32_t(packet.size()));
    buffer->SetTimes(start, start + 0.1);
    a.PutInput(buffer);
    buffer->Release();
    CSampleRequest request(1, 100);
    const int r = a.DecodeVideo(request);
    if (result) *result = r;
    CVideoBuffer* frame = request.GetResult();
    // The request is destroyed on return, so the frame needs a reference of its own, which the
    // returned Frame then takes over.
    if (frame) frame->AddRef();
    return Frame(frame);
}

// Bytes B, G, R of pixel (x, y).
Bytes Pixel(const CVideoBuffer& f, int32_t x, int32_t y)
{
    // Only three bytes are taken, so the fourth byte of a 32-bit frame is not compared by callers
    // of this helper.
    const uint8_t* p = PixelAt(f, x, y);
    return Bytes(p, p + 3);
}

}  // namespace

// For each codec, ffmpeg writes six frames to a MOV and then decodes that file to raw pixels,
// which serve as the reference for our parser and adapter together. A failure can therefore come
// from either of the two.
TEST(PictureCodecAdapters, MoviesFfmpegWritesDecodeAsFfmpegDecodesThem)
{
    ToolDir dir;
    struct Case {
        const char* name;
        std::string codec;
        int32_t codecId;
        int shift;  // compared on the high bits only: 3 for 5-bit channels
        // Selects the layout expected of the adapter: 4-byte pixels for TIFF, 3-byte for the
        // others. The reference is requested from ffmpeg in the same layout, so bytes can be
        // compared one to one.
        bool bgra;
    } cases[] = {
        {"qtrle rgb24", "-c:v qtrle -pix_fmt rgb24", kCodecIdQtRle, 0, false},
        {"qtrle argb", "-c:v qtrle -pix_fmt argb", kCodecIdQtRle, 0, false},
        {"qtrle rgb555", "-c:v qtrle -pix_fmt rgb555be", kCodecIdQtRle, 3, false},
        {"qtrle gray", "-c:v qtrle -pix_fmt gray", kCodecIdQtRle, 0, false},
        {"rpza", "-c:v rpza", kCodecIdRpza, 3, false},
        {"cinepak", "-c:v cinepak", kCodecIdCinepak, 0, false},
        {"targa bgr24", "-c:v targa -pix_fmt bgr24", kCodecIdTga, 0, false},
        {"targa bgra", "-c:v targa -pix_fmt bgra", kCodecIdTga, 0, false},
        {"tiff", "-c:v tiff -pix_fmt rgb24", kCodecIdTiff, 0, true},
        {"png", "-c:v png -pix_fmt rgb24", kCodecIdPng, 0, false},
        {"raw", "-c:v rawvideo -pix_fmt rgb24", kCodecIdRaw, 0, false},
    };
    constexpr int32_t kW = 64, kH = 48, kFrames = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = std::string(c.name) + ".mov";
        // The name goes into a command line and a file name, so "qtrle rgb24" becomes
        // qtrle_rgb24.mov.
        std::replace(file.begin(), file.end(), ' ', '_');
        ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc2=s=64x48:r=10 -frames:v " + std::to_string(kFrames) + " " + c.codec +
                           " " + dir.Quoted(file)));
        Movie movie;
        ASSERT_TRUE(ReadMovie(ReadBytes(dir / file), movie));
        ASSERT_EQ(movie.packets.size(), size_t(kFrames));
        ASSERT_TRUE(Ffmpeg("-i " + dir.Quoted(file) + " -f rawvideo -pix_fmt " + (c.bgra ? "bgra " : "bgr24 ") +
                           dir.Quoted(file + ".raw")));
        const Bytes expected = ReadBytes(dir / (file + ".raw"));
        const int32_t channels = c.bgra ? 4 : 3;
        // At 3 channels this is 64 * 48 * 3 * 6 = 55296 bytes. The check guards the indexing into
        // the reference below.
        ASSERT_EQ(expected.size(), size_t(kW) * kH * channels * kFrames);
        // One adapter serves all six frames, because a packet may code only what changed since the
        // picture before it.
        Adapter a = MakeAdapter(c.codecId, kW, kH, movie.track.depth, movie.track.grayscale,
                                movie.track.hasColorTable ? movie.track.colorTable : nullptr);
        ASSERT_NE(a, nullptr);
        for (int32_t i = 0; i < kFrames; ++i) {
            int result = 0;
            Frame frame = Decode(*a, movie.packets[size_t(i)], i * 0.1, &result);
            EXPECT_EQ(result, kDecodeDelivered);
            ASSERT_NE(frame, nullptr);
            EXPECT_EQ(frame->GetPixelFormat(), c.bgra ? kPixelRgb32 : kPixelRgb24);
            EXPECT_DOUBLE_EQ(frame->GetStartTime(), i * 0.1);
            EXPECT_NEAR(frame->GetEndTime(), i * 0.1 + 0.1, 1e-9);
            int64_t differing = 0;
            for (int32_t y = 0; y < kH; ++y)
                for (int32_t x = 0; x < kW; ++x)
                    for (int32_t ch = 0; ch < channels; ++ch) {
                        const uint8_t ours = PixelAt(*frame, x, y)[ch];
                        // The raw file is frames, rows and pixels back to back without padding.
                        // Frame 1, y 2, x 3, channel 0 at 3 channels is at ((48 + 2) * 64 + 3) * 3
                        // = 9609.
                        const uint8_t ref = expected[((size_t(i) * kH + y) * kW + x) * channels + ch];
                        // Decoders widen 5-bit channels differently: a full 31 may become 248 or
                        // 255. Both give 31 after a shift by 3, so the choice of widening does not
                        // count as a difference.
                        if ((ours >> c.shift) != (ref >> c.shift)) ++differing;
                    }
            EXPECT_EQ(differing, 0) << "frame " << i;
        }
        EXPECT_FALSE(a->HasFrameDelay());
        EXPECT_FALSE(a->KeepsRemainder());
    }
}

TEST(PictureCodecAdapters, QuickTimeAnimationPackets)
{
    Adapter a = MakeAdapter(kCodecIdQtRle, 4, 2, 24);
    ASSERT_NE(a, nullptr);
    // Header: size, flags 0 (all lines); line 0: skip 1, two literal pixels, end; line 1:
    // skip 3, a run of two pixels, end.
    const Bytes packet = {0, 0, 0, 22, 0, 0, 1, 2, 10, 20, 30, 40, 50, 60, 0xFF, 3, 0xFE, 1, 2, 3, 0xFF};
    // A skip byte is one more than the pixels skipped: 1 starts at column 0, and 3 starts at
    // column 2. The count 0xFE is -2, a run of two, and 0xFF ends the line.
    Frame first = Decode(*a, packet, 0.0);
    ASSERT_NE(first, nullptr);
    // The packet stores red, green, blue and the frame blue, green, red, so 10, 20, 30 is read
    // back as 30, 20, 10.
    EXPECT_EQ(Bytes(PixelAt(*first, 0, 0), PixelAt(*first, 0, 0) + 6), (Bytes{30, 20, 10, 60, 50, 40}));
    // Pixels that no packet has written yet are black in a new adapter.
    EXPECT_EQ(Pixel(*first, 2, 0), (Bytes{0, 0, 0}));
    EXPECT_EQ(Pixel(*first, 1, 1), (Bytes{0, 0, 0}));
    EXPECT_EQ(Pixel(*first, 2, 1), (Bytes{3, 2, 1}));
    EXPECT_EQ(Pixel(*first, 3, 1), (Bytes{3, 2, 1}));

    // Packets of 7 bytes and runs past the picture or the packet change nothing more.
    const std::vector<Bytes> bad = {
        Bytes{0, 0, 0, 7, 0, 0, 1},
        Bytes{0, 0, 0, 12, 0, 0, 1, 0x7F, 1, 2, 3},                 // 127 pixels announced
        Bytes{0, 0, 0, 12, 0, 0, 1, 0x81, 9, 9, 9, 0xFF},           // a run of 127
        Bytes{0, 0, 0, 12, 0, 0, 200, 1, 9, 9, 9, 0xFF},            // skip beyond the line
        Bytes{0, 0, 0, 12, 0, 8, 0, 1, 0, 0, 0, 9, 0, 0, 1, 1, 9, 9, 9, 0xFF},  // line 1 of 9 lines
    };
    // Holds the frame before the current one, so each damaged packet is compared with the picture
    // it started from.
    Frame last = std::move(first);
    for (size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        Frame next = Decode(*a, bad[i], 1.0 + double(i));
        ASSERT_NE(next, nullptr);
        EXPECT_DOUBLE_EQ(next->GetStartTime(), 1.0 + double(i));
        // The fifth packet is the exception: its flags carry a start line of 1 and a count of 9
        // lines. The line that exists is decoded, although the count goes past the height of 2.
        if (i < 4) {
            EXPECT_EQ(std::memcmp(next->GetPlane(0), last->GetPlane(0), size_t(last->GetPlaneSize(0))), 0);
        }
        last = std::move(next);
    }
    // The last one changes line 1 only, from its first pixel.
    EXPECT_EQ(Pixel(*last, 0, 1), (Bytes{9, 9, 9}));
    EXPECT_EQ(Pixel(*last, 0, 0), (Bytes{30, 20, 10}));
}

TEST(PictureCodecAdapters, AppleVideoCinepakAndPlanarPackets)
{
    // RPZA: 0xA1 and colour 0x7FFF fill two blocks white at 5 bits.
    Adapter rpza = MakeAdapter(kCodecIdRpza, 12, 4, 16);
    // The low five bits of 0xA1 hold the block count less one, so two 4 x 4 blocks cover columns 0
    // to 7 and the third block stays black. Each channel is 31, shifted left by 3 to 248.
    Frame white = Decode(*rpza, Bytes{0xE1, 0, 0, 7, 0xA1, 0x7F, 0xFF}, 0.0);
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(Pixel(*white, 7, 3), (Bytes{248, 248, 248}));
    EXPECT_EQ(Pixel(*white, 8, 0), (Bytes{0, 0, 0}));
    int result = 0;
    // The chunk holds only the opcode 0xE0, which is reported as an error. The frame still arrives
    // with the earlier picture, so kDecodeError must not be read as "no frame".
    Frame failed = Decode(*rpza, Bytes{0xE1, 0, 0, 5, 0xE0}, 0.1, &result);
    EXPECT_EQ(result, kDecodeError);
    ASSERT_NE(failed, nullptr);  // still delivered
    EXPECT_EQ(Pixel(*failed, 0, 0), (Bytes{248, 248, 248}));

    // Cinepak: the header claims 40 strips of 4 lines; 33 are there and 32 decode.
    constexpr int32_t kStrips = 33;
    Adapter cinepak = MakeAdapter(kCodecIdCinepak, 4, 4 * kStrips, 24);
    // The height of 4 * 33 = 132 still fits the low byte of its 16-bit field. More than 63 strips
    // would not.
    Bytes frame = {1, 0, 0, 0, 0, 4, 0, uint8_t(4 * kStrips), 0, 40};
    for (int32_t i = 0; i < kStrips; ++i) {
        const Bytes strip = {0x10, 0, 0, 27, 0, 0, 0, 0, 0, 4, 0, 4,
                             0x22, 0, 0, 10, 200, 200, 200, 200, 0, 0,  // one V1 entry, grey 200
                             0x32, 0, 0, 5, 0};                          // one V1 block
        frame.insert(frame.end(), strip.begin(), strip.end());
    }
    Frame strips = Decode(*cinepak, frame, 0.0);
    ASSERT_NE(strips, nullptr);
    EXPECT_EQ(Pixel(*strips, 3, 127), (Bytes{200, 200, 200}));
    EXPECT_EQ(Pixel(*strips, 0, 128), (Bytes{0, 0, 0}));
    // An empty packet delivers the previous picture again.
    Frame again = Decode(*cinepak, Bytes{}, 0.1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Pixel(*again, 3, 127), (Bytes{200, 200, 200}));

    // Planar RGB at 24 bits, 4 x 2: row lengths, then PackBits rows per plane.
    Adapter planar = MakeAdapter(kCodecIdQtPlanar, 4, 2, 24);
    // Six 16-bit lengths, two rows each for red, green and blue: 2, 2, 2, 2, 5, 2. In PackBits,
    // 0xFD is -3 and repeats the next byte 4 times, while 3 announces 4 literal bytes.
    Bytes packet = {0, 2, 0, 2, 0, 2, 0, 2, 0, 5, 0, 2};
    for (const Bytes& row : {Bytes{0xFD, 10}, Bytes{0xFD, 11}, Bytes{0xFD, 20}, Bytes{0xFD, 21},
                             Bytes{3, 1, 2, 3, 4}, Bytes{0xFD, 31}})
        packet.insert(packet.end(), row.begin(), row.end());
    Frame planes = Decode(*planar, packet, 0.0);
    ASSERT_NE(planes, nullptr);
    // Blue comes from the literal row 1, 2, 3, 4, so it changes along x, while green 20 and red 10
    // are constant runs.
    EXPECT_EQ(Pixel(*planes, 0, 0), (Bytes{1, 20, 10}));
    EXPECT_EQ(Pixel(*planes, 3, 0), (Bytes{4, 20, 10}));
    EXPECT_EQ(Pixel(*planes, 2, 1), (Bytes{31, 21, 11}));
    // Another depth delivers nothing.
    Adapter planar16 = MakeAdapter(kCodecIdQtPlanar, 4, 2, 16);
    // Init accepts this depth and decoding reports success, so a caller has to check the frame as
    // well as the result.
    Frame none = Decode(*planar16, packet, 0.0, &result);
    EXPECT_EQ(result, kDecodeDelivered);
    EXPECT_EQ(none, nullptr);
}

TEST(PictureCodecAdapters, TechSmithAndBottomUpRuns)
{
    Adapter a = MakeAdapter(kCodecIdTscc, 4, 2, 24);
    ASSERT_NE(a, nullptr);
    // Bottom line: a run of 4 pixels; then the line above: 2 literal... at depth 24 a
    // literal of 3 pixels, then the end of the picture.
    const Bytes rle = {4, 1, 2, 3, 0, 0, 0, 3, 7, 8, 9, 7, 8, 9, 4, 5, 6, 0, 1};
    // compressBound gives the worst case. compress then writes the real length back into size, and
    // the resize cuts the packet to it.
    uLongf size = compressBound(uLong(rle.size()));
    Bytes packed(size);
    ASSERT_EQ(compress(packed.data(), &size, rle.data(), uLong(rle.size())), Z_OK);
    packed.resize(size);
    Frame first = Decode(*a, packed, 0.0);
    ASSERT_NE(first, nullptr);
    // Rows are coded from the bottom, so the first run lands on y = 1. The pair 0, 0 moves up to y
    // = 0, where three literal pixels fill columns 0 to 2 and leave column 3 black. The nine
    // literal bytes are followed directly by 0, 1, with no pad byte.
    EXPECT_EQ(Pixel(*first, 3, 1), (Bytes{1, 2, 3}));
    EXPECT_EQ(Pixel(*first, 2, 0), (Bytes{4, 5, 6}));
    EXPECT_EQ(Pixel(*first, 3, 0), (Bytes{0, 0, 0}));
    // Data zlib calls corrupt: the last picture again, at the new packet's times.
    Frame corrupt = Decode(*a, Bytes{0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0x00}, 0.5);
    ASSERT_NE(corrupt, nullptr);
    EXPECT_DOUBLE_EQ(corrupt->GetStartTime(), 0.5);
    EXPECT_EQ(std::memcmp(corrupt->GetPlane(0), first->GetPlane(0), size_t(first->GetPlaneSize(0))), 0);
    // A delta above the top line fails but keeps what was decoded before it.
    Adapter inner = MakeAdapter(kCodecIdTscc, 4, 2, 16);
    ASSERT_NE(inner, nullptr);
    // 0, 2 is a move of 0 columns and 5 lines up, starting from the bottom of a picture two lines
    // high.
    Bytes up = {0, 2, 0, 5};
    size = compressBound(uLong(up.size()));
    packed.assign(size, 0);
    ASSERT_EQ(compress(packed.data(), &size, up.data(), uLong(up.size())), Z_OK);
    packed.resize(size);
    int result = 0;
    EXPECT_NE(Decode(*inner, packed, 0.0, &result), nullptr);
    EXPECT_EQ(result, kDecodeDelivered);
    // Only depths 8, 16, 24 and 32 are run-length coded.
    EXPECT_EQ(MakeAdapter(kCodecIdTscc, 4, 2, 15), nullptr);
}

TEST(PictureCodecAdapters, RawFramesTargaAndDamagedPackets)
{
    // Apple bitmap frames come out upside down against raw frames of the same bytes.
    Bytes rows(4 * 3 * 2);
    // The 24 values run from 0 to 207 without wrapping, so every byte is distinct and a swapped
    // row or channel shows.
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i * 9);
    Adapter raw = MakeAdapter(kCodecIdRaw, 4, 2, 24);
    Adapter bitmap = MakeAdapter(kCodecIdAppleBitmap, 4, 2, 24);
    Frame upright = Decode(*raw, rows, 0.0);
    Frame flipped = Decode(*bitmap, rows, 0.0);
    ASSERT_NE(upright, nullptr);
    ASSERT_NE(flipped, nullptr);
    for (int32_t x = 0; x < 4; ++x) {
        EXPECT_EQ(Pixel(*upright, x, 0), Pixel(*flipped, x, 1));
        EXPECT_EQ(Pixel(*upright, x, 1), Pixel(*flipped, x, 0));
    }
    EXPECT_EQ(Pixel(*upright, 0, 0), (Bytes{18, 9, 0}));
    // Depth 1 through the default table: 1 is black, 0 white.
    Adapter mono = MakeAdapter(kCodecIdRaw, 8, 1, 1);
    // The highest bit is the leftmost pixel, so 0x80 sets only x = 0.
    Frame bits = Decode(*mono, Bytes{0x80}, 0.0);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(Pixel(*bits, 0, 0), (Bytes{0, 0, 0}));
    EXPECT_EQ(Pixel(*bits, 1, 0), (Bytes{255, 255, 255}));

    // Uncompressed Targa types are decoded as plain rows, grey by the Targa rule.
    Adapter tga = MakeAdapter(kCodecIdTga, 2, 1, 8, true);
    // Width and height in the header stay 0, so the 2 x 1 size has to come from the stream info.
    // Byte 2 is the type, 3 for uncompressed grey, byte 16 the depth, and 0x20 in byte 17 puts the
    // first row at the top.
    Bytes header(18, 0);
    header[2] = 3;
    header[16] = 8;
    header[17] = 0x20;
    header.push_back(0);
    header.push_back(200);
    Frame grey = Decode(*tga, header, 0.0);
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(Pixel(*grey, 1, 0), (Bytes{200, 200, 200}));

    // Random damage through every adapter: never outside the picture or the packet.
    std::mt19937 random(7);
    for (int32_t id : {kCodecIdQtRle, kCodecIdAppleBitmap, kCodecIdRaw, kCodecIdQtPlanar, kCodecIdTiff, kCodecIdPng,
                       kCodecIdTga, kCodecIdTscc, kCodecIdCinepak, kCodecIdRpza}) {
        for (int32_t depth : {1, 8, 16, 24, 32}) {
            Adapter a = MakeAdapter(id, 13, 7, depth);
            // Some codecs refuse some depths, as TSCC does with 1, and there is nothing to decode
            // then.
            if (!a) continue;
            for (int n = 0; n < 40; ++n) {
                Bytes packet(random() % 300);
                for (uint8_t& b : packet) b = uint8_t(random());
                // Clearing the first bytes keeps a leading big-endian size field below 256, near
                // the real packet length, so that half of the packets are more likely to get
                // beyond the header checks.
                if (packet.size() > 4 && n % 2) packet[0] = packet[1] = packet[2] = 0;
                // The outcome is not checked, since damaged data may give a frame, an error or
                // nothing. The loop fails only by crashing or through a memory checker.
                Decode(*a, packet, 0.0);
            }
        }
    }
}
