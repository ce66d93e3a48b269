// The video adapters against ffmpeg's own decode of streams it wrote during the test,
// their quality, end-of-stream and input rules, and the frame allocator under them.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "media/DecoderAdapter.h"
#include "media/DecoderFactory.h"
#include "media/DefaultFrameAllocator.h"
#include "media/FramePostProcessor.h"
#include "media/MemMgr.h"
#include "media/SampleRequest.h"
#include "media/VideoBuffer.h"
#include "media/VideoCodecAdapters.h"
#include "media/XBuffer.h"
#include "platform/codec/VideoDecoder.h"
#include "AudioDecodeHelpers.h"

using namespace velmor;
using namespace velmor::testaudio;

namespace {

using Adapter = std::unique_ptr<CDecoderAdapter>;

// Runs the command through the shell and returns all it writes to standard output. A pipe that
// cannot be opened gives an empty string, the same as a command that prints nothing, so a caller
// learns of a failed tool only from what it checks in the text.
std::string Capture(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        // The loop ends on the first read of 0 bytes, so output longer than the buffer is joined
        // piece by piece. Appending with the count keeps zero bytes.
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Brings a new adapter to the state the tests start from: Init with the stream's size, then Reset.
// Failures are only recorded here. An id without an adapter gives null, so callers must check
// before they use it, and a failed Init still hands the adapter back.
Adapter MakeAdapter(int32_t id, int32_t w, int32_t h, bool threads = false)
{
    Adapter a(CreateDecoderAdapter(id));
    EXPECT_NE(a, nullptr) << id;
    if (!a) return a;
    StreamInfo info;
    info.video.Set(CPointV(w, h), 25.0f, 0, 24, kScanProgressive, 0.0);
    info.multiThreaded = threads ? 1 : 0;
    EXPECT_EQ(a->Init(info), 1) << id;
    a->Reset();
    return a;
}

// The visible bytes of a delivered frame, planes one after another without padding:
// the layout of ffmpeg's raw video output.
std::string VisibleBytes(const CVideoBuffer& f)
{
    const int32_t w = f.GetWidth(), h = f.GetHeight();
    struct PlaneSize {
        int32_t bytes, rows;
    };
    std::vector<PlaneSize> planes;
    switch (f.GetPixelFormat()) {
    // Chroma sizes round up, so that an odd luma size keeps its last column and row: 1921x1087 has
    // chroma planes of 961x544.
    case kPixelYuv420: planes = {{w, h}, {(w + 1) / 2, (h + 1) / 2}, {(w + 1) / 2, (h + 1) / 2}}; break;
    case kPixelYuv422: planes = {{w, h}, {(w + 1) / 2, h}, {(w + 1) / 2, h}}; break;
    case kPixelYuv444: planes = {{w, h}, {w, h}, {w, h}}; break;
    // RGB is packed into one plane, so the row is the width times the bytes of a pixel: 352 pixels
    // take 1408 bytes here and 1056 in the 24-bit form.
    case kPixelRgb32: planes = {{w * 4, h}}; break;
    case kPixelRgb24: planes = {{w * 3, h}}; break;
    // A format without a known layout gives an empty string, which cannot equal a reference frame.
    default: return {};
    }
    std::string out;
    // Rows lie one pitch apart but only their visible bytes are copied, so padding, whose content
    // is not defined, stays out of the comparison. The row offset is computed in 64 bits.
    for (size_t p = 0; p < planes.size(); ++p)
        for (int32_t y = 0; y < planes[p].rows; ++y)
            out.append(reinterpret_cast<const char*>(f.GetPlane(int32_t(p)) + int64_t(y) * f.GetPitch(int32_t(p))),
                       size_t(planes[p].bytes));
    return out;
}

// What one pass of DecodeAll saw. frames and formats are pushed together, so index k means the
// same picture in both.
struct VideoRun {
    std::vector<std::string> frames;
    std::vector<int32_t> formats;
    std::vector<int> afterEnd;  // results once the end was put
    int errors = 0;
};

// Drives the adapter as every reader does: decode first, and while it needs input put
// the next packet (null after the last one) until the end of input.
VideoRun DecodeAll(CDecoderAdapter& a, const std::vector<std::string>& packets, int32_t quality = 100,
              int32_t pixelFormat = 0)
{
    VideoRun out;
    size_t next = 0;
    // The guard ends the loop for an adapter that goes on giving pictures or errors for ever. A
    // normal run leaves through a break once the decoder is empty.
    for (int guard = 0; guard < 100000; ++guard) {
        // Each pass has its own request, so a result found below belongs to this call and not to
        // an earlier one.
        CSampleRequest request(1, quality);
        request.pixelFormat = pixelFormat;
        int r = a.DecodeVideo(request);
        // One picture may need several packets, so feeding goes on until the adapter answers
        // something other than need-input. After the end mark the same answer means that nothing
        // is left, and no second null is put.
        while (r == kDecodeNeedInput && !a.IsEndOfInput()) {
            if (next < packets.size()) {
                CXBuffer* p = Packet(packets[next++], -1.0, -1.0);
                a.PutInput(p);
                // The caller's reference goes right after the put, so the decode that follows
                // relies on the adapter holding on to what it still needs.
                p->Release();
            } else {
                a.PutInput(nullptr);
            }
            r = a.DecodeVideo(request);
        }
        // Recorded after the feeding loop, so the answer to the call right after the null packet
        // is included. With three pictures still inside, afterEnd becomes delivered, delivered,
        // delivered, need-input.
        if (a.IsEndOfInput()) out.afterEnd.push_back(r);
        if (r == kDecodeDelivered) {
            EXPECT_NE(request.GetResult(), nullptr);
            // The missing picture is already recorded as a failure; leaving here avoids reading
            // through null.
            if (!request.GetResult()) break;
            out.frames.push_back(VisibleBytes(*request.GetResult()));
            out.formats.push_back(request.GetResult()->GetPixelFormat());
        } else if (r == kDecodeError) {
            // An error does not end the run. The next pass decodes again, so damaged input is
            // followed to its end and its errors are counted.
            ++out.errors;
        } else {
            // Need-input after the end mark arrives here, which is the usual way out.
            break;
        }
    }
    return out;
}

// Cuts the bytes into pieces of the given size with the rest in the last one: 2500 bytes at 1000
// give 1000, 1000 and 500. An empty file gives no pieces. The size must not be 0, or the position
// would not advance.
std::vector<std::string> Chunks(const std::vector<uint8_t>& file, size_t size)
{
    std::vector<std::string> out;
    for (size_t at = 0; at < file.size(); at += size)
        out.emplace_back(reinterpret_cast<const char*>(file.data() + at), std::min(size, file.size() - at));
    return out;
}

// The stream's packets as ffmpeg's demuxer cuts them.
std::vector<std::string> DemuxedPackets(const std::string& path, const std::string& dir)
{
    // The data format writes the copied packets back to back without any container bytes, so the
    // packet sizes from ffprobe are enough to cut them apart again.
    Ffmpeg("-i '" + path + "' -map 0:v -c copy -f data '" + dir + "/packets.data'");
    const std::vector<uint8_t> data = ReadFile(dir + "/packets.data");
    std::istringstream sizes(
        Capture("ffprobe -v error -select_streams v -show_entries packet=size -of csv=p=0 '" + path + "'"));
    std::vector<std::string> out;
    size_t offset = 0;
    // Stops at the first size that does not parse or would run past the data. Sizes 700 and 500
    // give packets at offsets 0 and 700 and leave the offset at 1200.
    for (size_t n; sizes >> n && offset + n <= data.size(); offset += n)
        out.emplace_back(reinterpret_cast<const char*>(data.data() + offset), n);
    // Any bytes left over mean that the size list and the data do not describe the same packets,
    // and the cuts above cannot be relied on.
    EXPECT_EQ(offset, data.size());
    return out;
}

// ffmpeg's decode of the file as raw frames in the pixel format, frame by frame.
std::vector<std::string> Reference(const std::string& path, const std::string& dir, const std::string& pixFmt,
                                   size_t frameBytes)
{
    // With passthrough ffmpeg neither repeats nor drops frames to hold a constant rate, so the
    // reference has one frame for each decoded picture.
    Ffmpeg("-i '" + path + "' -fps_mode passthrough -f rawvideo -pix_fmt " + pixFmt + " '" + dir + "/ref.yuv'");
    const std::vector<uint8_t> raw = ReadFile(dir + "/ref.yuv");
    // A remainder would mean that the frame size does not fit the pixel format, and the frames
    // after the first would be cut at the wrong places.
    EXPECT_EQ(raw.size() % frameBytes, 0u);
    return Chunks(raw, frameBytes);
}

// One row of the table: how the stream is written, how it is cut and what must come out. refFormat
// and pixelFormat have to name the same layout, because ffmpeg writes the first while FrameBytes
// computes from the second.
struct StreamCase {
    const char* name;
    int32_t codecId;
    const char* encode;  // ffmpeg options after the test source
    const char* file;
    int32_t w, h;
    const char* refFormat;  // the adapter's output format, as ffmpeg names it
    int32_t pixelFormat;
    size_t chunk;  // 0: packets as the demuxer cuts them
};

size_t FrameBytes(const StreamCase& c)
{
    // The size of one raw 8-bit frame, by which Reference cuts. 352x288 has 101376 luma bytes,
    // which makes 152064 for 4:2:0, 202752 for 4:2:2 and 304128 for 4:4:4. Any other format counts
    // as 4:2:0, and the sizes must be even, since chroma is not rounded up here.
    const size_t luma = size_t(c.w) * c.h;
    return c.pixelFormat == kPixelYuv444 ? luma * 3 : c.pixelFormat == kPixelYuv422 ? luma * 2 : luma * 3 / 2;
}

// Cuts at sizes such as 777 or 999 fall anywhere inside a picture or a header, so the adapter and
// its decoder have to join the parts. Rows with chunk 0 get one whole packet at a time instead.
TEST(VideoCodecAdapters, DecodeFfmpegStreamsFrameExact)
{
    const std::string dir = TempDir();
    // With an empty directory name the paths below would point at the root of the file system.
    ASSERT_FALSE(dir.empty());
    const StreamCase cases[] = {
        {"h264", kCodecIdH264, "-c:v libx264 -preset veryfast -bf 0 -pix_fmt yuv420p -f h264", "a.h264", 352, 288, "yuv420p", kPixelYuv420, 1000},
        {"h264 B-frames", kCodecIdH264, "-c:v libx264 -preset veryfast -bf 3 -pix_fmt yuv420p -f h264", "b.h264", 352, 288, "yuv420p", kPixelYuv420, 777},
        {"h264 4:4:4", kCodecIdH264, "-c:v libx264 -preset veryfast -pix_fmt yuv444p -f h264", "n.h264", 352, 288, "yuv444p", kPixelYuv444, 2000},
        // High bit depth and grey leave the layer as 8-bit 4:2:0.
        {"h264 10-bit", kCodecIdH264, "-c:v libx264 -preset veryfast -pix_fmt yuv420p10le -f h264", "o.h264", 352, 288, "yuv420p", kPixelYuv420, 5000},
        {"h264 grey", kCodecIdH264, "-c:v libx264 -preset veryfast -pix_fmt gray -f h264", "p.h264", 352, 288, "yuv420p", kPixelYuv420, 5000},
        {"mpeg1", kCodecIdMpeg1, "-c:v mpeg1video -bf 2 -f mpeg1video", "c.m1v", 352, 288, "yuv420p", kPixelYuv420, 1500},
        {"mpeg2", kCodecIdMpeg2, "-c:v mpeg2video -bf 2 -f mpeg2video", "d.m2v", 352, 288, "yuv420p", kPixelYuv420, 4096},
        {"mpeg4", kCodecIdMpeg4, "-c:v mpeg4 -bf 2 -f m4v", "e.m4v", 352, 288, "yuv420p", kPixelYuv420, 999},
        {"divx5", kCodecIdDivx5, "-c:v mpeg4 -f m4v", "f.m4v", 352, 288, "yuv420p", kPixelYuv420, 3000},
        {"h263", kCodecIdH263, "-c:v h263 -f h263", "g.h263", 352, 288, "yuv420p", kPixelYuv420, 500},
        {"h261", kCodecIdH261, "-c:v h261 -f h261", "h.h261", 352, 288, "yuv420p", kPixelYuv420, 300},
        {"sorenson", kCodecIdSorenson, "-c:v flv1 -f flv", "i.flv", 352, 288, "yuv420p", kPixelYuv420, 0},
        {"dv pal", kCodecIdDv, "-c:v dvvideo -pix_fmt yuv420p -f dv", "j.dv", 720, 576, "yuv420p", kPixelYuv420, 0},
        // NTSC DV is 4:1:1: it leaves the layer as 4:2:2.
        {"dv ntsc", kCodecIdDv, "-c:v dvvideo -pix_fmt yuv411p -r 30000/1001 -f dv", "k.dv", 720, 480, "yuv422p", kPixelYuv422, 0},
        // Full-range JPEG leaves the layer in limited range.
        {"mjpeg", kCodecIdMjpeg, "-c:v mjpeg -pix_fmt yuvj420p -f mjpeg", "l.mjpeg", 352, 288, "yuv420p", kPixelYuv420, 0},
        {"jpeg 4:2:2", kCodecIdJpeg, "-c:v mjpeg -pix_fmt yuvj422p -f mjpeg", "m.mjpeg", 352, 288, "yuv422p", kPixelYuv422, 0},
    };
    // One case at a time: a failed assertion ends its case only.
    auto check = [&](const StreamCase& c) {
        const std::string path = dir + "/" + c.file;
        Ffmpeg("-f lavfi -i testsrc=size=" + std::to_string(c.w) + "x" + std::to_string(c.h) +
               ":rate=25 -frames:v 12 " + c.encode + " '" + path + "'");
        const std::vector<std::string> reference = Reference(path, dir, c.refFormat, FrameBytes(c));
        // The count matches the 12 frames asked of the encoder. Without this check an empty
        // reference could be compared with an empty run and pass.
        ASSERT_EQ(reference.size(), 12u);
        const std::vector<std::string> packets = c.chunk ? Chunks(ReadFile(path), c.chunk) : DemuxedPackets(path, dir);

        Adapter a = MakeAdapter(c.codecId, c.w, c.h);
        ASSERT_TRUE(a);
        const VideoRun run = DecodeAll(*a, packets);
        EXPECT_EQ(run.errors, 0);
        ASSERT_EQ(run.frames.size(), reference.size());
        for (size_t k = 0; k < reference.size(); ++k) {
            ASSERT_EQ(run.formats[k], c.pixelFormat) << k;
            // Comparing inside ASSERT_TRUE keeps a mismatch from printing two whole raw frames;
            // the index is enough to find it.
            ASSERT_TRUE(run.frames[k] == reference[k]) << "frame " << k;
        }
        // The end of input was put once; then one picture a call until none is left.
        ASSERT_FALSE(run.afterEnd.empty());
        EXPECT_EQ(run.afterEnd.back(), kDecodeNeedInput);
        // Written as k + 1 < size so that the last entry, checked above, is left out without an
        // unsigned subtraction.
        for (size_t k = 0; k + 1 < run.afterEnd.size(); ++k) EXPECT_EQ(run.afterEnd[k], kDecodeDelivered);

        // VideoRun again after a reset, packets whole this time where they were cut.
        a->Reset();
        // Other packet borders must not change the pictures: pieces of up to 1 MiB now replace,
        // say, the 777-byte ones. Equal frames also show that Reset leaves no picture and no held
        // input from the first pass behind.
        const VideoRun again = DecodeAll(*a, c.chunk ? Chunks(ReadFile(path), 1 << 20) : packets);
        EXPECT_EQ(again.frames, run.frames);
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        check(c);
    }
}

TEST(VideoCodecAdapters, H264WithThreadsDrainsAndKeepsFewFrameRecords)
{
    const std::string dir = TempDir();
    const std::string path = dir + "/t.h264";
    Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 60 -c:v libx264 -preset veryfast -bf 3 -pix_fmt yuv420p -f h264 '" + path +
           "'");
    const std::vector<std::string> reference = Reference(path, dir, "yuv420p", 320 * 240 * 3 / 2);
    Adapter a = MakeAdapter(kCodecIdH264, 320, 240, true);
    EXPECT_TRUE(a->HasFrameDelay());

    // The whole stream in one packet: pictures come out one a call, and the pictures
    // still inside the decoder after the end mark, one a call.
    const std::vector<uint8_t> file = ReadFile(path);
    CXBuffer* p = Packet(std::string(file.begin(), file.end()), 0.0, -1.0);
    a->PutInput(p);
    p->Release();
    std::vector<std::string> frames;
    // One request serves all the calls, so the bytes of a picture are copied out before the next
    // DecodeVideo can replace the result.
    CSampleRequest request(1, 100);
    int r;
    while ((r = a->DecodeVideo(request)) == kDecodeDelivered) frames.push_back(VisibleBytes(*request.GetResult()));
    // Need-input here says only that the single packet is used up; the stream has not been ended
    // yet.
    EXPECT_EQ(r, kDecodeNeedInput);
    const size_t beforeEnd = frames.size();
    a->PutInput(nullptr);
    while ((r = a->DecodeVideo(request)) == kDecodeDelivered) frames.push_back(VisibleBytes(*request.GetResult()));
    EXPECT_EQ(r, kDecodeNeedInput);
    // At least one picture must have been held back until the end mark, or the second loop would
    // have drained nothing.
    EXPECT_GT(frames.size(), beforeEnd);
    EXPECT_TRUE(frames == reference) << frames.size() << " frames";

    // The cast is unchecked. It holds only as long as the H.264 id creates a class derived from
    // CVideoCodecAdapter.
    auto* h264 = static_cast<CVideoCodecAdapter*>(a.get());
    ASSERT_NE(h264->GetAllocator(), nullptr);
    const int32_t records = h264->GetAllocator()->GetRecordCount();
    EXPECT_GT(records, 0);
    EXPECT_LT(records, 64);
}

TEST(VideoCodecAdapters, QualityRules)
{
    // H.264: quality 50 is speed level 4; the same quality again changes nothing, and a
    // reset makes the next request apply it again.
    Adapter a = MakeAdapter(kCodecIdH264, 352, 288);
    auto* h264 = static_cast<CH264Adapter*>(a.get());
    VideoDecoder* decoder = h264->GetDecoder();
    int32_t level = -1;
    CSampleRequest half(1, 50);
    // The null packet puts the adapter at the end of input, so DecodeVideo can be called without
    // stream data and still has to apply the quality.
    a->PutInput(nullptr);
    a->DecodeVideo(half);
    // A change of 0 leaves the level where it is and just reads it back.
    decoder->ChangeSpeedLevel(0, &level);
    EXPECT_EQ(level, 4);
    // Moves the level from 4 to 7 without the adapter's knowledge. If the second request at 50
    // applied its quality again, the level would return to 4.
    decoder->ChangeSpeedLevel(+3, &level);
    a->DecodeVideo(half);
    decoder->ChangeSpeedLevel(0, &level);
    EXPECT_EQ(level, 7);
    a->Reset();
    // -1 stands for no quality applied yet. It differs from any quality in use, so the next
    // request is applied even when it asks for the same 50.
    EXPECT_EQ(h264->GetAppliedQuality(), -1);
    a->PutInput(nullptr);
    a->DecodeVideo(half);
    decoder->ChangeSpeedLevel(0, &level);
    EXPECT_EQ(level, 4);
    // The expected levels fit (100 - quality) * 8 / 100 in whole numbers, with the quality first
    // held to 0..100. 87 gives 104 / 100 = 1, 88 gives 96 / 100 = 0, and 150 and -5 land on the
    // two ends.
    for (const auto& [quality, expected] : {std::pair{0, 8}, {88, 0}, {100, 0}, {87, 1}, {150, 0}, {-5, 8}}) {
        CSampleRequest q(1, quality);
        a->DecodeVideo(q);
        decoder->ChangeSpeedLevel(0, &level);
        EXPECT_EQ(level, expected) << quality;
    }

    // MPEG-2 at quality 90: after every 10th picture the next droppable one is left out;
    // the pictures that come are ffmpeg's, in order.
    const std::string dir = TempDir();
    const std::string path = dir + "/q.m2v";
    Ffmpeg("-f lavfi -i testsrc=size=176x144:rate=25 -frames:v 60 -c:v mpeg2video -bf 2 -f mpeg2video '" + path + "'");
    const std::vector<std::string> reference = Reference(path, dir, "yuv420p", 176 * 144 * 3 / 2);
    Adapter m = MakeAdapter(kCodecIdMpeg2, 176, 144);
    const VideoRun run = DecodeAll(*m, Chunks(ReadFile(path), 2000), 90);
    const int32_t skipped = static_cast<CVideoCodecAdapter*>(m.get())->GetDecoder()->GetSkippedFrames();
    // A picture is either delivered or counted as skipped, so the two add up to the 60 that were
    // encoded.
    EXPECT_EQ(run.frames.size() + size_t(skipped), reference.size());
    // With 55 delivered and 5 skipped, 55 / 10 = 5 meets both bounds. The lower one allows one
    // less, for a skip that was due but found no droppable picture before the stream ended.
    EXPECT_GE(skipped, int32_t(run.frames.size() / 10) - 1);
    EXPECT_LE(skipped, int32_t(run.frames.size() / 10));
    // The position only moves forward, so each picture is searched from the last match on. One
    // that is unknown or comes too late in the order drives it to the end and fails.
    size_t at = 0;
    for (const std::string& f : run.frames) {
        while (at < reference.size() && reference[at] != f) ++at;
        EXPECT_LT(at, reference.size()) << "a picture not in ffmpeg's decode, or out of order";
    }
    // Full quality skips nothing.
    m->Reset();
    EXPECT_EQ(DecodeAll(*m, Chunks(ReadFile(path), 2000), 100).frames, reference);
}

TEST(VideoCodecAdapters, InputRules)
{
    // H.261 joins 300-byte packets until 401 bytes are held.
    Adapter h261 = MakeAdapter(kCodecIdH261, 352, 288);
    EXPECT_TRUE(h261->KeepsRemainder());
    const std::string dir = TempDir();
    Ffmpeg("-f lavfi -i testsrc=size=352x288:rate=25 -frames:v 2 -c:v h261 -f h261 '" + dir + "/r.h261'");
    const std::vector<std::string> packets = Chunks(ReadFile(dir + "/r.h261"), 300);
    // The packets are used by index below, so a stream that turned out shorter must stop the test
    // here.
    ASSERT_GT(packets.size(), 2u);
    CSampleRequest request(1, 100);
    CXBuffer* p = Packet(packets[0], -1.0, -1.0);
    h261->PutInput(p);
    p->Release();
    EXPECT_EQ(h261->DecodeVideo(request), kDecodeNeedInput);
    EXPECT_EQ(h261->GetHeldInput()->GetLength(), 300);
    p = Packet(packets[1], -1.0, -1.0);
    h261->PutInput(p);
    p->Release();
    EXPECT_EQ(h261->GetHeldInput()->GetLength(), 600);
    // The result is left open, since 600 bytes need not complete a picture. What counts is that
    // the decode takes all the held bytes once the limit is passed.
    h261->DecodeVideo(request);
    EXPECT_EQ(h261->GetHeldInput()->GetLength(), 0);

    // A JPEG packet of 2 bytes waits for more.
    Adapter jpeg = MakeAdapter(kCodecIdJpeg, 64, 64);
    // The two bytes are the JPEG start-of-image marker and nothing more, so there is no picture to
    // decode yet.
    p = Packet("\xFF\xD8", -1.0, -1.0);
    jpeg->PutInput(p);
    p->Release();
    EXPECT_EQ(jpeg->DecodeVideo(request), kDecodeNeedInput);

    // Ids 25 and 27 are the two H.263 forms; the multi-id classes keep their id.
    for (int32_t id : {kCodecIdH263, kCodecIdSorenson, kCodecIdMpeg4, kCodecIdDivx5, kCodecIdMpeg1, kCodecIdMpeg2}) {
        Adapter a(CreateDecoderAdapter(id));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->GetCodecId(), id);
        // Asked right after creation and without Init, so the answer has to follow from the id
        // alone.
        EXPECT_EQ(a->HasFrameDelay(), id == kCodecIdMpeg1 || id == kCodecIdMpeg2);
        EXPECT_FALSE(a->KeepsRemainder());
    }
    for (int32_t id : {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 40}) {
        Adapter a(CreateDecoderAdapter(id));
        ASSERT_NE(a, nullptr) << id;
        EXPECT_EQ(a->KeepsRemainder(), id == kCodecIdH261) << id;
    }
    // Before any input, and before Init, nothing is decoded.
    Adapter idle(CreateDecoderAdapter(kCodecIdH264));
    // Without Init the answer is an error, and after Init it is need-input. The difference matters
    // to a reading loop, which answers need-input with another packet.
    EXPECT_EQ(idle->DecodeVideo(request), kDecodeError);
    Adapter fresh = MakeAdapter(kCodecIdH264, 352, 288);
    EXPECT_EQ(fresh->DecodeVideo(request), kDecodeNeedInput);
}

TEST(VideoCodecAdapters, PicturesCarryTheirPacketsTimes)
{
    const std::string dir = TempDir();
    // Neither stream has B-frames, so pictures leave in the order of their packets and the times
    // can be compared by index.
    struct Case {
        const char* name;
        int32_t id;
        const char* encode;
    } cases[] = {{"mjpeg", kCodecIdMjpeg, "-c:v mjpeg -f mjpeg"},
                 {"h264", kCodecIdH264, "-c:v libx264 -preset veryfast -bf 0 -pix_fmt yuv420p -f h264"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases use this one name, and it has no extension, so the -f option in encode has to
        // name the format.
        const std::string path = dir + "/times";
        Ffmpeg("-f lavfi -i testsrc=size=176x144:rate=25 -frames:v 10 " + std::string(c.encode) + " '" + path + "'");
        const std::vector<std::string> packets = DemuxedPackets(path, dir);
        // One packet for each picture is what ties packet k to picture k in the check at the end.
        ASSERT_EQ(packets.size(), 10u);
        Adapter a = MakeAdapter(c.id, 176, 144);
        std::vector<double> times;
        size_t next = 0;
        for (int guard = 0; guard < 100; ++guard) {
            CSampleRequest request(1, 100);
            int r = a->DecodeVideo(request);
            while (r == kDecodeNeedInput && !a->IsEndOfInput()) {
                // Packet k carries 2.0 + 0.04 * k, so packet 3 has 2.12. Past the last packet the
                // null pointer marks the end, which is why the release below is conditional.
                CXBuffer* p = next < packets.size() ? Packet(packets[next], 2.0 + 0.04 * double(next), -1.0) : nullptr;
                ++next;
                a->PutInput(p);
                if (p) p->Release();
                r = a->DecodeVideo(request);
            }
            if (r != kDecodeDelivered) break;
            EXPECT_EQ(request.GetResult()->GetStartTime(), request.GetResult()->GetEndTime());
            times.push_back(request.GetResult()->GetStartTime());
        }
        ASSERT_EQ(times.size(), 10u);
        // Both sides come from the same expression on doubles, so exact equality holds as long as
        // the time passes through without conversion or rounding.
        for (size_t k = 0; k < times.size(); ++k) EXPECT_EQ(times[k], 2.0 + 0.04 * double(k)) << k;
    }
}

// The post-processing stage as the adapters use it.
class PostProcessor : public CFramePostProcessor {
public:
    using CFramePostProcessor::BeginCall;
    using CFramePostProcessor::WasRefused;
};

TEST(VideoCodecAdapters, PicturesWithoutAColourFormatAreRefused)
{
    // 64 rows of 64 * 4 = 256 bytes, which is the pitch set below, so the same memory fits once
    // the picture is named RGB32.
    std::vector<uint8_t> plane(64 * 64 * 4, 0x80);
    // The colour format is left at its default while the rest describes a full picture. Setting
    // that one field later is enough for the picture to be accepted.
    CodecPicture picture;
    picture.width = 64;
    picture.height = 64;
    picture.planeCount = 1;
    picture.planes[0] = plane.data();
    picture.pitches[0] = 256;
    picture.time = 1.5;
    PostProcessor stage;
    CSampleRequest request(1, 100);
    stage.BeginCall(&request);
    // A refusal does not show in the return value: the decoder is told that all went well, and
    // only WasRefused tells the caller.
    EXPECT_EQ(stage.ProcessFrame(picture), kCodecOk);
    EXPECT_TRUE(stage.WasRefused());
    EXPECT_EQ(request.GetResult(), nullptr);

    picture.colorFormat = kCodecColorRGB32;
    // BeginCall starts a new call, so the refusal of the one before must not carry over into it.
    stage.BeginCall(&request);
    EXPECT_EQ(stage.ProcessFrame(picture), kCodecOk);
    EXPECT_FALSE(stage.WasRefused());
    ASSERT_NE(request.GetResult(), nullptr);
    EXPECT_EQ(request.GetResult()->GetStartTime(), 1.5);
    // Without a request the picture goes nowhere.
    stage.BeginCall(nullptr);
    // With no request there is nothing to fill, and this counts neither as an error nor as a
    // refusal.
    EXPECT_EQ(stage.ProcessFrame(picture), kCodecOk);
    EXPECT_FALSE(stage.WasRefused());
}

TEST(VideoCodecAdapters, NoiseGivesResultsNeverFaults)
{
    // The standard fixes the sequence of mt19937, so seed 7 gives the same bytes on each run and a
    // failure can be repeated.
    std::mt19937 random(7);
    for (int32_t id : {kCodecIdMpeg4, kCodecIdMpeg2, kCodecIdMpeg1, kCodecIdH264, kCodecIdH263, kCodecIdH261,
                       kCodecIdSorenson, kCodecIdDivx5, kCodecIdJpeg, kCodecIdMjpeg, kCodecIdDv}) {
        SCOPED_TRACE(id);
        Adapter a = MakeAdapter(id, 352, 288);
        std::vector<std::string> packets;
        for (int k = 0; k < 20; ++k) {
            // Sizes run from 1 to 3000, so no packet is empty.
            std::string bytes(size_t(random() % 3000 + 1), '\0');
            for (char& b : bytes) b = char(random());
            // Now and then a start code, so that the parsers find something.
            if (bytes.size() > 8 && k % 2) bytes.replace(0, 4, std::string("\0\0\1\xB3", 4));
            packets.push_back(bytes);
        }
        const VideoRun run = DecodeAll(*a, packets);
        // Twenty packets may cause two errors each on average. An adapter that reported the same
        // error again and again without using up its input would pass this limit long before the
        // guard in DecodeAll ended the run.
        EXPECT_LE(run.errors, 40);
    }
}

TEST(DefaultFrameAllocator, RecyclesByIndexAndAlignsPlanes)
{
    DefaultFrameAllocator allocator;
    VideoDataInfo info;
    // The odd width tests the rounding: luma rows need 1921 bytes and chroma rows 961, neither a
    // multiple of 64.
    info.width = 1921;
    info.height = 1088;
    info.planeCount = 3;
    info.planes[1] = {1, 1, 1};
    info.planes[2] = {1, 1, 1};
    int32_t first = -1, second = -1, third = -1;
    ASSERT_EQ(allocator.Alloc(&first, &info, 0), 0);
    ASSERT_EQ(allocator.Alloc(&second, &info, 0), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    const FrameData* data = allocator.Lock(first);
    ASSERT_NE(data, nullptr);
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data->planes[p]) % 64, 0u) << p;
        EXPECT_EQ(data->pitches[p] % 64, 0) << p;
        EXPECT_GE(data->pitches[p], p ? 961 : 1921) << p;
    }
    // A multiple of 64 that holds 961 bytes is at least 1024, so a luma pitch of exactly twice
    // that is at least 2048, although 1984 would be enough for 1921 bytes.
    EXPECT_EQ(data->pitches[0], 2 * data->pitches[1]);
    EXPECT_EQ(data->pitches[1], data->pitches[2]);
    // The last row of the last plane lies inside the record's memory (ASan checks).
    data->planes[2][int64_t(data->pitches[2]) * 543 + 960] = 1;
    // Two unlocks are needed, one for the Lock call and one for the lock that Alloc itself leaves
    // on a record. Only then is record 0 free to be handed out again; record 1 is still held, so
    // the next Alloc must return 0 without adding a third.
    allocator.Unlock(first);
    allocator.Unlock(first);
    ASSERT_EQ(allocator.Alloc(&third, &info, 0), 0);
    EXPECT_EQ(third, 0);
    EXPECT_EQ(allocator.GetRecordCount(), 2);

    // A refused call must not leave a record behind, which the count of 2 below confirms.
    EXPECT_EQ(allocator.Alloc(&third, nullptr, 0), kCodecNullPointer);
    EXPECT_EQ(allocator.Alloc(nullptr, &info, 0), kCodecNullPointer);
    EXPECT_EQ(allocator.GetRecordCount(), 2);
    // Records 0 and 1 exist, so 2 is the first index past the end.
    EXPECT_EQ(allocator.Lock(2), nullptr);
    EXPECT_EQ(allocator.Unlock(-1), kCodecFailed);

    // Records 0 and 1 are both still locked at this point. Close drops them all the same, and the
    // numbering starts again at 0.
    allocator.Close();
    EXPECT_EQ(allocator.GetRecordCount(), 0);
    ASSERT_EQ(allocator.Alloc(&third, &info, 0), 0);
    EXPECT_EQ(third, 0);
    EXPECT_EQ(allocator.GetLockCount(0), 1);
}

}  // namespace
