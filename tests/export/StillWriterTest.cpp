/*
 * Checks the BMP and JPEG still writers twice over: directly through their common interface, and
 * through encoder manager jobs whose output ffprobe and ffmpeg read back. Both tests share one
 * synthetic picture. Frame lays it out in a video buffer in either row order, and Expected lists
 * the same values as packed top-down rows, so decoded bytes can be compared whatever the storage
 * order was. Files go into a ToolDir that each test creates for itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ExportTestKit.h"
#include "export/EncoderMgr.h"
#include "export/writers/BmpWriter.h"
#include "export/writers/JpegWriter.h"
#include "media/AudioFormat.h"
#include "media/FileTypes.h"
#include "media/VideoBuffer.h"
#include "media/VideoFormat.h"

using namespace velmor;
using namespace velmor::exporttest;
namespace fs = std::filesystem;

namespace {

// At this size the largest value Pixel gives is 10 + 63 + 2 * 47 + 40 * 2 = 247, so no channel
// wraps in uint8_t. Larger sides could wrap and put hard edges into the smooth picture, which
// would hurt the JPEG comparison. The ffprobe check below spells out 64,48 as text and must change
// with these.
constexpr int32_t kW = 64;
constexpr int32_t kH = 48;

// A smooth picture (so that JPEG keeps it well), channel c of pixel (x, y) in B, G, R order.
uint8_t Pixel(int32_t x, int32_t y, int32_t c) { return uint8_t(10 + x + 2 * y + 40 * c); }

// Buffers are given back with Release, not delete, so FramePtr needs its own deleter.
struct FrameRelease {
    void operator()(CVideoBuffer* f) const { f->Release(); }
};
using FramePtr = std::unique_ptr<CVideoBuffer, FrameRelease>;

// An RGB24 frame of the picture; bottomUp stores its rows in the other order.
FramePtr Frame(bool bottomUp = false)
{
    FramePtr f(MemMgr_GetVideoBuffer(CPointV(kW, kH), kPixelRgb24));
    for (int32_t y = 0; y < kH; ++y) {
        // With bottomUp, picture row 0 goes to storage row 47 and row 47 to storage row 0. Rows
        // are stepped by the buffer's pitch, which need not equal kW * 3.
        uint8_t* row = f->GetPlane(0) + (bottomUp ? kH - 1 - y : y) * f->GetPitch(0);
        for (int32_t x = 0; x < kW; ++x)
            for (int32_t c = 0; c < 3; ++c) row[x * 3 + c] = Pixel(x, y, c);
    }
    // The flag has to agree with the storage order chosen above; together they make both variants
    // show the same picture.
    f->SetTopDown(!bottomUp);
    return f;
}

// Rows follow each other without padding, 64 * 48 * 3 = 9216 bytes, which is how ffmpeg writes
// rawvideo in bgr24.
std::vector<uint8_t> Expected()
{
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            for (int32_t c = 0; c < 3; ++c) out.push_back(Pixel(x, y, c));
    return out;
}

CVideoFormat VideoFormat()
{
    CVideoFormat v;
    v.Set(CPointV(kW, kH), 25.0f, 0, 24, kScanProgressive, 0.0);
    return v;
}

CAudioFormat StereoFormat()
{
    CAudioFormat a;
    a.Set(16, 2, 44100, 0, 0.0);
    return a;
}

}  // namespace

// The written name carries the writer's own extension; the file is made empty at open,
// and only the first frame reaches it.
TEST(StillWriters, WrittenNameEmptyFileAndFirstFrameOnly)
{
    ToolDir dir;
    struct Case {
        bool jpeg;
        const char* given;
        const char* written;
    } const cases[] = {
        {true, "shot.jpeg", "shot.jpg"},
        {true, "shot", "shot.jpg"},
        {false, "shot.BMP", "shot.bmp"},
        {false, "shot.jpg", "shot.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        std::unique_ptr<CStillImageWriter> writer;
        if (c.jpeg) writer = std::make_unique<CJpegWriter>();
        else writer = std::make_unique<CBmpWriter>();
        CMediaTags tags;
        const CStr given((dir / c.given).c_str());
        EXPECT_EQ(writer->GetWrittenPath(given).ToUtf8(), (dir / c.written).string());
        // The refused open comes first on purpose: the same writer must still open normally on the
        // next line.
        EXPECT_EQ(writer->Open(given, StereoFormat(), CVideoFormat(), tags, 0), 0);  // audio only
        ASSERT_EQ(writer->Open(given, CAudioFormat(), VideoFormat(), tags, 0), 1);
        EXPECT_EQ(writer->GetOutputPath().ToUtf8(), (dir / c.written).string());
        ASSERT_TRUE(fs::exists(dir / c.written));
        EXPECT_EQ(fs::file_size(dir / c.written), 0u);
        EXPECT_EQ(writer->GetBytesWritten(), 0);

        FramePtr first = Frame();
        ASSERT_EQ(writer->WriteVideo(first.get()), 1);
        const std::vector<uint8_t> picture = ReadBytes(dir / c.written);
        ASSERT_FALSE(picture.empty());
        EXPECT_EQ(writer->GetBytesWritten(), int64_t(picture.size()));
        // This frame differs from the first in storage order and in one inverted byte, so writing
        // it would change the file. The call still returns 1: surplus frames are dropped without
        // being reported as a failure, while a null frame gives 0.
        FramePtr second = Frame(true);
        second->GetPlane(0)[0] ^= 0xFF;
        EXPECT_EQ(writer->WriteVideo(second.get()), 1);
        EXPECT_EQ(ReadBytes(dir / c.written), picture);
        EXPECT_EQ(writer->WriteVideo(nullptr), 0);
        EXPECT_EQ(writer->Close(tags), 1);
        // Two cases share each written name, so a leftover file would let the next case's
        // existence check pass without its open creating anything.
        fs::remove(dir / c.written);
    }
}

// A snapshot through the encoder manager of a still-frame job: the picture ffmpeg reads
// is the frame (BMP exactly, JPEG within 35 dB), and a file that only the given name
// points to keeps its bytes.
TEST(StillWriters, SnapshotsThroughTheManagerReadBackInFfmpeg)
{
    ASSERT_EQ(FileTypes_Init(), 1);
    ToolDir dir;
    struct Case {
        const char* given;
        const char* written;
        const char* codec;
        bool bottomUp;
    } const cases[] = {
        {"top.bmp", "top.bmp", "bmp", false},
        {"bottom.bmp", "bottom.bmp", "bmp", true},
        {"shot.jpeg", "shot.jpg", "mjpeg", false},
        {"none.bmp", "none.bmp", nullptr, false},  // no frame rendered
    };
    WriteBytes(dir / "shot.jpeg", {'k', 'e', 'e', 'p'});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        CEncoderMgr job(false, false, true);
        job.SetOutputPath(CStr((dir / c.given).c_str()));
        CStr error;
        ASSERT_EQ(job.Open(error, CAudioFormat(), VideoFormat(), 0, -1.0), 1) << error.ToUtf8();
        if (c.codec) {
            FramePtr frame = Frame(c.bottomUp);
            ASSERT_EQ(job.WriteSamples(frame.get()), 1);
        }
        // Taken before Close and compared with the size afterwards, so the count must already be
        // complete once the frame is written. For the case without a frame the file must still
        // exist, since file_size throws on a missing path.
        const int64_t written = job.GetBytesWritten();
        ASSERT_EQ(job.Close(), 1);
        const fs::path out = dir / c.written;
        EXPECT_EQ(written, int64_t(fs::file_size(out)));
        if (!c.codec) {
            EXPECT_EQ(written, 0);
            continue;
        }
        EXPECT_EQ(ToolOutput("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 '" +
                             out.string() + "'"),
                  std::string(c.codec) + ",64,48\n");
        ASSERT_TRUE(Ffmpeg("-i '" + out.string() + "' -f rawvideo -pix_fmt bgr24 " + dir.Quoted("d.raw")));
        const std::vector<uint8_t> decoded = ReadBytes(dir / "d.raw");
        const std::vector<uint8_t> expected = Expected();
        ASSERT_EQ(decoded.size(), expected.size());
        if (std::string(c.codec) == "bmp") {
            EXPECT_EQ(decoded, expected);
        } else {
            // 35 dB allows a mean squared error of about 20.6, or roughly 4.5 steps per channel
            // value. The 1e-9 floor avoids a division by zero if the pictures are identical, which
            // would then score about 138 dB.
            double squared = 0;
            for (size_t i = 0; i < decoded.size(); ++i) squared += std::pow(double(decoded[i]) - expected[i], 2);
            const double psnr = 10.0 * std::log10(255.0 * 255.0 / std::max(squared / double(decoded.size()), 1e-9));
            EXPECT_GE(psnr, 35.0);
        }
    }
    EXPECT_EQ(ReadBytes(dir / "shot.jpeg"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}
