// The video and image parse jobs end to end: clips and pictures made by ffmpeg are parsed
// by the parsing manager into the media cache and the per-media store, checked against
// ffprobe and ffmpeg's own decode, refused when their cache files are damaged, and drawn
// as skims into a memory device.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestHome.h"
#include "ToolRun.h"
#include "WaitFor.h"
#include "analysis/AudioParseJob.h"
#include "analysis/ImageFrameSource.h"
#include "analysis/ImageParseJob.h"
#include "analysis/MediaFile.h"
#include "analysis/ParseEntry.h"
#include "analysis/SapStore.h"
#include "analysis/SkimDraw.h"
#include "analysis/VideoCache.h"
#include "analysis/VideoParseJob.h"
#include "foundation/AppVersion.h"
#include "foundation/BinArchive.h"
#include "foundation/FileSys.h"
#include "foundation/SysTimer.h"
#include "media/FileTypes.h"
#include "media/VideoBuffer.h"
#include "media/XBuffer.h"
#include "platform/draw/DrawDevice.h"
#include "platform/draw/DrawObjects.h"
#include "platform/draw/DrawSys.h"
#include "shell/picture/PicSize.h"
#include "toolkit/draw/DrawDC.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

using test::WaitFor;

// Deleter that gives back one reference through Release instead of deleting, so the object lives
// on while the registry or a job still holds it. Works for each type that has a Release method.
struct ReleaseRef {
    template <class T>
    void operator()(T* object) const
    {
        if (object) object->Release();
    }
};
// Takes over the reference that comes with a raw pointer and adds none of its own. Wrap only
// pointers whose reference belongs to the caller, and wrap each one once, or Release runs too
// often.
template <class T>
using Ref = std::unique_ptr<T, ReleaseRef>;

// Sizes and rectangles are compared as text, so that a failed expectation prints both sides
// readably, such as "320x240" against "240x320".
std::string Text(const CPointV& p) { return std::to_string(p.x) + "x" + std::to_string(p.y); }
std::string Text(const CRectV& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// The size that the parse code is told to work at. A global, because the query is a plain function
// without arguments. A test that wants another size must set it before it calls Parse; SetUp puts
// 320x240 back for the next test.
CPointV g_working(320, 240);
CPointV WorkingSize() { return g_working; }

// B, G, R, A of a pixel of an RGB32 frame, row 0 the top row.
const uint8_t* PixelOf(const CVideoBuffer& frame, int32_t x, int32_t y)
{
    // A bottom-up frame stores its last row first, so the row is mirrored: in a frame 240 high, y
    // = 0 reads stored row 239. Nothing is clamped here; x and y must lie inside the frame.
    const int32_t row = frame.IsTopDown() ? y : frame.GetHeight() - 1 - y;
    // Rows are stepped by the pitch, which may be wider than the pixels need. The 64-bit product
    // keeps the offset from overflowing in large frames.
    return frame.GetPlane(0) + int64_t(row) * frame.GetPitch(0) + x * 4;
}

// Luma PSNR of an RGB32 frame against packed B, G, R, A bytes of the same size, as video
// quality is measured: the chroma of a 4:2:0 source is soft in both already.
double PsnrAgainst(const CVideoBuffer& frame, const std::string& bgra)
{
    // Byte 0 is blue, hence the smallest weight first. The weights add up to 1, so luma stays
    // within 0 to 255, the peak used in the formula below.
    auto luma = [](const uint8_t* p) { return 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2]; };
    double sum = 0.0;
    const int32_t w = frame.GetWidth(), h = frame.GetHeight();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // The reference has no row padding and starts with the top row, as ffmpeg's rawvideo
            // output does. It must hold at least width * height * 4 bytes; a shorter string would
            // be read past its end.
            const auto* ref = reinterpret_cast<const uint8_t*>(bgra.data()) + size_t((y * w + x) * 4);
            const double d = luma(PixelOf(frame, x, y)) - luma(ref);
            sum += d * d;
        }
    const double mse = sum / (double(w) * h);
    // Identical pictures have no error to divide by, so 99 stands for a perfect match. The 30 dB
    // the tests ask for is a mean squared error of about 65 (65025 / 65 is about 1000, and 10 *
    // log10(1000) = 30), or some 8 levels of luma.
    return mse <= 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The cache folder and store of each test, the module "Reader" over them and the test
// clock, which stands still unless a test moves it.
class VideoCache : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(DrawSys_Start()); }

    // The working size and the test clock are in place before Start brings up the reader, which
    // comes last. A fatal failure in here makes gtest skip the test body.
    void SetUp() override
    {
        g_working = CPointV(320, 240);
        PicSize_SetMixerQuery(WorkingSize);
        SysTimer_SetTestMode(true, 9000000);
        ASSERT_TRUE(SysTimer_Init());
        ASSERT_EQ(FileTypes_Init(), 1);
        // Each test gets folders named after itself, so that no test finds a cache or a clip that
        // another one left under the same home.
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        cache = TestHome() / ("vcache-" + name);
        media = TestHome() / ("vmedia-" + name);
        fs::create_directories(cache / "sap");
        fs::create_directories(media);
        ASSERT_TRUE(Sap_Init(CStr((cache / "sap").c_str()), CStr()));
        Start();
    }
    // Undoes SetUp from the top down: the reader and the media records go first, then the store,
    // the clock and the size query they were running over.
    void TearDown() override
    {
        Stop();
        Sap_Kill();
        SysTimer_Kill();
        SysTimer_SetTestMode(false);
        PicSize_SetMixerQuery(nullptr);
    }

    // Apart from SetUp so that a test can call Stop and then Start over the same folders, as if
    // the program had been restarted. The assertion returns only from Start itself; a calling test
    // body would carry on after a failure.
    void Start() { ASSERT_TRUE(Reader_Init(CStr(cache.c_str()), CStr((cache / "text").c_str()))); }
    // As the program ends: every entry and record goes.
    void Stop()
    {
        Reader_Kill();
        MediaInfoCache_Kill();
    }

    CStr Media(const std::string& name) const { return CStr((media / name).c_str()); }
    // For the command lines of ffmpeg and ffprobe, which take the path in single quotes. A name
    // with a single quote in it would end the quoting early.
    std::string Quoted(const std::string& name) const { return "'" + (media / name).string() + "'"; }

    // The entry of the file, started; its video or image job has run when it returns.
    template <class Job>
    Ref<CParseEntry> Parse(const std::string& name, Ref<Job>& job)
    {
        // Without an entry the job is left as the caller passed it, so callers check the entry or
        // the job before they use either.
        Ref<CParseEntry> entry(CParseEntry::GetOrCreate(Media(name), true, nullptr));
        if (!entry) return entry;
        // The getter is chosen at compile time from the type of the caller's variable; any type
        // but CVideoParseJob takes the image branch. The job stays null if the entry has none of
        // that kind, and the wait is then skipped.
        if constexpr (std::is_same_v<Job, CVideoParseJob>) job.reset(entry->GetVideoJob());
        else job.reset(entry->GetImageJob());
        // A retry count other than 0 ends the wait too, so a failed parse does not use up the
        // whole time limit. The outcome of the wait is dropped, which is why callers must still
        // assert IsComplete.
        if (job) WaitFor([&] { return job->IsComplete() || job->GetRetryCount() != 0; });
        return entry;
    }

    // A memory device of that size, white.
    struct Canvas {
        // The bitmap has to be selected before the fill, since the fill paints whatever the device
        // holds. White is the mark of untouched pixels: the tests read 0xFFFFFF as "nothing was
        // drawn here".
        Canvas(int32_t w, int32_t h) : device(DrawDev_CreateMemory()), bitmap(DrawBitmap_Create(w, h))
        {
            dc.emplace(device);
            DrawDev_SelectBitmap(device, bitmap);
            DrawDev_SetBkColour(device, 0xFFFFFF);
            DrawDev_FillOpaque(device, {0, 0, w, h});
        }
        ~Canvas()
        {
            // The DC was built over the device and goes first. The bitmap is taken out of the
            // device before it is deleted, and the device itself goes last.
            dc.reset();
            DrawDev_SelectBitmap(device, nullptr);
            DrawObj_Delete(bitmap);
            DrawDev_Delete(device);
        }
        // 0xRRGGBB.
        uint32_t Rgb(int32_t x, int32_t y) const { return DrawBitmap_GetPixel(bitmap, x, y) & 0xFFFFFF; }
        // Black within a tolerance: each channel may reach 15, so slight rounding in a drawn
        // picture still counts as black.
        bool IsBlack(int32_t x, int32_t y) const
        {
            const uint32_t p = Rgb(x, y);
            return (p & 0xFF) < 16 && (p >> 8 & 0xFF) < 16 && (p >> 16 & 0xFF) < 16;
        }
        DrawDevice* device;
        DrawBitmap* bitmap;
        std::optional<CDrawDC> dc;
    };

    fs::path cache;
    fs::path media;
};

// The summary bytes of a cache with a version and a count of our choosing.
std::vector<uint8_t> SummaryBytes(uint32_t version, FileTime proxyTime, const VideoSummary& summary,
                                  int64_t countOverride = -1)
{
    CBinArchive archive;
    archive.OpenMemoryWrite(0);
    // The fields follow one another in the order in which the loader reads them. The "this
    // version" case in DamagedCachesAreParsedAgain, which must load, shows that this layout
    // matches; a change of the summary format has to be made here as well.
    archive.WriteString(CStr(u"Velmor test Video preprocessed data"));
    archive.WriteUInt(version);
    archive.WriteUInt64(proxyTime);
    PicSize size = summary.size;
    PicSize_Serialize(archive, size);
    archive.WriteInt(summary.largest);
    archive.WriteInt(summary.alpha);
    // A negative override means the true count. Otherwise only the number in the header changes
    // and the entries written below stay as they are: with 1 << 30 the header claims 1073741824
    // entries while ten follow.
    archive.WriteInt(countOverride >= 0 ? int32_t(countOverride) : int32_t(summary.index.size()));
    for (const VideoIndexEntry& e : summary.index) {
        archive.WriteInt64(e.offset);
        archive.WriteInt(e.size);
        archive.WriteInt(0);
        archive.WriteDouble(e.start);
        archive.WriteDouble(e.end);
    }
    // Written last, after all the fields, so that the checksum covers the values chosen by the
    // test.
    archive.CrcTrailer();
    // Copied out because the buffer belongs to the archive, which ends with this function.
    return std::vector<uint8_t>(archive.GetBuffer(), archive.GetBuffer() + archive.GetLength());
}

// Green pixels (R, G, B, A) whose alpha rises from 0 at the left edge to 252.
std::vector<uint8_t> AlphaRamp(int32_t w, int32_t h)
{
    std::vector<uint8_t> rgba;
    // With w = 64 the alpha climbs by exactly 4 a column: 0 at x = 0, 128 at x = 32, 252 at x =
    // 63. The width must be at least 2, or the division is by zero.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) rgba.insert(rgba.end(), {0, 200, 100, uint8_t(x * 252 / (w - 1))});
    return rgba;
}

// A baseline TIFF of several equal pages, uncompressed RGB with unassociated alpha.
std::vector<uint8_t> RgbaTiff(int32_t w, int32_t h, const std::vector<uint8_t>& rgba, int pages)
{
    // Little-endian byte order, the number 42 and the offset of the first directory. The 8 in that
    // offset is only a placeholder, which the first page overwrites through link.
    std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    // Both writers store the low byte first and only overwrite bytes that exist, so the vector has
    // to be grown before they are called.
    auto put16 = [&](size_t at, uint32_t v) {
        out[at] = uint8_t(v);
        out[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    size_t link = 4;  // where the offset of the next page's directory goes
    for (int page = 0; page < pages; ++page) {
        const size_t bits = out.size();
        // Four 16-bit values of 8, one for each channel. They take 8 bytes and do not fit the
        // 4-byte value field of a directory entry, so they stand here and entry 258 holds their
        // offset.
        out.insert(out.end(), {8, 0, 8, 0, 8, 0, 8, 0});
        const size_t pixels = out.size();
        out.insert(out.end(), rgba.begin(), rgba.end());
        // A TIFF directory must begin at an even offset. For the 64x48 ramp nothing is added: the
        // bit depths are at 8, the pixels at 16, and 12288 bytes later the directory begins at
        // 12304.
        if (out.size() % 2) out.push_back(0);
        const size_t ifd = out.size();
        put32(link, uint32_t(ifd));
        // Tag, field type (3 is a 16-bit value, 4 a 32-bit one) and value. TIFF wants the tags in
        // rising order, so a new one goes in its place and not at the end. Rows per strip equals
        // the height, which makes each page a single strip.
        const uint32_t entries[][3] = {
            {256, 4, uint32_t(w)}, {257, 4, uint32_t(h)}, {258, 3, uint32_t(bits)}, {259, 3, 1},
            {262, 3, 2},           {273, 4, uint32_t(pixels)}, {277, 3, 4}, {278, 4, uint32_t(h)},
            {279, 4, uint32_t(rgba.size())}, {284, 3, 1}, {338, 3, 2},
        };
        const size_t n = std::size(entries);
        // Two bytes for the count, 12 for each entry and 4 for the link to the next directory: 138
        // bytes for the 11 entries. The zero fill matters, since a link left at 0 ends the chain
        // after the last page.
        out.resize(ifd + 2 + n * 12 + 4, 0);
        put16(ifd, uint32_t(n));
        for (size_t i = 0; i < n; ++i) {
            const size_t at = ifd + 2 + i * 12;
            put16(at, entries[i][0]);
            put16(at + 2, entries[i][1]);
            // The number of values, not of bytes: four bit depths, one of all the rest.
            put32(at + 4, entries[i][0] == 258 ? 4 : 1);
            // A 16-bit value sits in the first two bytes of the field and the other two stay zero.
            // Tag 258 has type 3 as well, but its field holds an offset and needs all 32 bits.
            if (entries[i][1] == 3 && entries[i][0] != 258) put16(at + 8, entries[i][2]);
            else put32(at + 8, entries[i][2]);
        }
        // The next page, if there is one, writes its directory's offset here. That chains the
        // pages in the order they were added.
        link = ifd + 2 + n * 12;
    }
    return out;
}

}  // namespace

TEST_F(VideoCache, ClipBecomesProxyFramesThatToolsRead)
{
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -t 4 -c:v libx264 -pix_fmt yuv420p -g 25 " +
                       Quoted("clip.mp4")));
    Ref<CVideoParseJob> job;
    Ref<CParseEntry> entry = Parse("clip.mp4", job);
    ASSERT_TRUE(entry && job);
    ASSERT_TRUE(job->IsComplete()) << job->GetStatusText().ToUtf8();
    EXPECT_FALSE(entry->HasJob(kParseAudio));

    // Named for the working size, both files only the user's.
    const std::string base = fs::path(job->GetProxyPath().ToUtf8()).stem().string();
    EXPECT_NE(base.find("_320_240"), std::string::npos) << base;
    for (const CStr& path : {job->GetProxyPath(), job->GetSummaryPath()}) {
        struct stat info{};
        ASSERT_EQ(stat(path.ToUtf8().c_str(), &info), 0);
        // The mask picks the group and other bits: mode 0600 gives 0, while 0644 would give 044
        // and fail.
        EXPECT_EQ(info.st_mode & 077, 0u) << path.ToUtf8();
    }

    const std::vector<VideoIndexEntry> index = job->GetIndex();
    const std::string counted =
        ToolOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 " +
                   Quoted("clip.mp4"));
    EXPECT_EQ(index.size(), size_t(std::stoi(counted)));
    // Four seconds at 25 frames a second. Fatal, unlike the check against ffprobe above, because
    // the code below indexes into the list.
    ASSERT_EQ(index.size(), 100u);
    EXPECT_EQ(index.front().start, 0.0);
    // Each frame must end exactly where the next begins, without gaps or overlaps. Writing i + 1 <
    // size, not i < size - 1, keeps an empty list from wrapping round. The length of the first
    // step is not checked against 0.04.
    for (size_t i = 0; i + 1 < index.size(); ++i) {
        EXPECT_EQ(index[i].end, index[i + 1].start) << i;
        if (i > 0) {
            EXPECT_NEAR(index[i + 1].start - index[i].start, 0.04, 0.002) << i;
        }
    }
    // A silent video lasts as its frames do.
    Ref<CMediaFile> record(CMediaFile::Lookup(Media("clip.mp4")));
    EXPECT_NEAR(record->GetEffectiveDuration(), index.back().end, 0.001);
    EXPECT_NEAR(record->GetEffectiveDuration(), 4.0, 0.1);

    // The proxy file is a plain sequence of JPEG pictures of the proxy size.
    const std::string probe = ToolOutput("ffprobe -v error -f mjpeg -count_frames -show_entries "
                                         "stream=nb_read_frames,width,height -of csv=p=0 '" +
                                         job->GetProxyPath().ToUtf8() + "'");
    // ffprobe prints the fields in its own order, width and height before the frame count,
    // whatever the order in the request. Trailing newlines are cut off; output of nothing but
    // newlines becomes an empty string and fails the comparison.
    EXPECT_EQ(probe.substr(0, probe.find_last_not_of("\n") + 1), "320,240,100");

    // The frame shown at 2 s against ffmpeg's decode of the same frame.
    const int32_t shown = job->FrameIndexAt(2.01);
    EXPECT_NEAR(shown, 50, 2);
    const std::string reference =
        ToolOutput("ffmpeg -v error -nostdin -i " + Quoted("clip.mp4") + " -vf 'select=eq(n\\," +
                   std::to_string(shown) + ")' -vframes 1 -f rawvideo -pix_fmt bgra -");
    ASSERT_EQ(reference.size(), size_t(320 * 240 * 4));
    CPointV display;
    PicSize size;
    Ref<CVideoBuffer> frame(job->GetFrame(2.01, &display, &size));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetPixelFormat(), kPixelRgb32);
    EXPECT_EQ(Text(frame->GetSize()), "320x240");
    EXPECT_EQ(frame->GetStartTime(), index[size_t(shown)].start);
    EXPECT_GE(PsnrAgainst(*frame, reference), 30.0);
    EXPECT_EQ(Text(display), "320x240");
    EXPECT_EQ(size.width, 320);

    // Through the entry: the same frame.
    Ref<CVideoBuffer> viaEntry(entry->GetFrame(2.01, 4.0));
    ASSERT_TRUE(viaEntry);
    EXPECT_EQ(viaEntry->GetStartTime(), index[size_t(shown)].start);
}

TEST_F(VideoCache, FrameIndexFollowsStartTimes)
{
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=10 -t 1 -c:v libx264 -pix_fmt yuv420p " + Quoted("ten.mp4")));
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=2 -t 2 " + Quoted("four.gif")));
    Ref<CVideoParseJob> job;
    Ref<CParseEntry> entry = Parse("ten.mp4", job);
    ASSERT_TRUE(job && job->IsComplete());
    const std::vector<VideoIndexEntry> index = job->GetIndex();
    ASSERT_EQ(index.size(), 10u);
    struct Case {
        double t;
        int32_t index;
    };
    // The frame shown is the last one that has started by the given time. Times before the first
    // start give frame 0, times past the end give the last frame, and a time that is not a number
    // gives frame 0.
    const Case cases[] = {
        {-1.0, 0},
        {0.0, 0},
        {index[1].start, 1},
        {index[1].start - 0.001, 0},
        {(index[3].start + index[4].start) / 2, 3},
        {index[9].start - 0.001, 8},
        {index[9].start, 9},
        {index[9].end + 5.0, 9},
        {NAN, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(job->FrameIndexAt(c.t), c.index) << c.t;

    // An animated still shares its length evenly among its frames.
    Ref<CVideoParseJob> gif;
    Ref<CParseEntry> gifEntry = Parse("four.gif", gif);
    ASSERT_TRUE(gif && gif->IsComplete());
    EXPECT_FALSE(gifEntry->HasJob(kParseAudio));
    ASSERT_EQ(gif->GetIndex().size(), 4u);
    Ref<CMediaFile> record(CMediaFile::Lookup(Media("four.gif")));
    // The length to share is set by hand, so the expected frames do not depend on what was read
    // from the file. Four frames over 2 s are 0.5 s each: 1.6 / 0.5 = 3.2 gives frame 3, and 2.5 s
    // would give 5 and is held at 3.
    record->SetStoredDuration(2.0);
    EXPECT_EQ(gif->FrameIndexAt(0.0), 0);
    EXPECT_EQ(gif->FrameIndexAt(1.6), 3);
    EXPECT_EQ(gif->FrameIndexAt(2.5), 3);
}

// The still frame source: four frames over 2 s show frame 3 from 1.6 s on, as ffmpeg
// decodes it; small pictures grow to the box; the caller always owns what it gets.
TEST_F(VideoCache, ImageFrameSourceSharesTheLengthAmongFrames)
{
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=2 -t 2 " + Quoted("four.gif")));
    Ref<CVideoParseJob> gif;
    Ref<CParseEntry> entry = Parse("four.gif", gif);
    ASSERT_TRUE(gif && gif->IsComplete());
    Ref<CMediaFile> record(CMediaFile::Lookup(Media("four.gif")));
    record->SetStoredDuration(2.0);
    auto decoded = [&](int n) {
        return ToolOutput("ffmpeg -v error -nostdin -i " + Quoted("four.gif") + " -vf 'select=eq(n\\," + std::to_string(n) +
                          ")' -vframes 1 -f rawvideo -pix_fmt bgra -");
    };
    // Frames count from 0, so decoded(3) is the fourth and last picture of the file, and
    // decoded(2) the one before it.
    const std::string third = decoded(3), second = decoded(2);
    ASSERT_EQ(third.size(), size_t(64 * 48 * 4));

    bool ok = false;
    CImageFrameSource source(Media("four.gif"), CPointV(64, 48), ok);
    ASSERT_TRUE(ok);
    CPointV natural;
    source.GetSize(natural);
    EXPECT_EQ(Text(natural), "64x48");
    // 2.0 s is the very end and 2.5 s lies beyond it; both stay on the last frame. The upper bound
    // against the frame before is needed too: without it, two neighbours that look alike would let
    // the wrong frame pass.
    for (double t : {1.6, 2.0, 2.5}) {
        Ref<CVideoBuffer> frame(source.GetFrame(t, 0, 1, 2.0));
        ASSERT_TRUE(frame);
        ASSERT_EQ(Text(frame->GetSize()), "64x48");
        EXPECT_GE(PsnrAgainst(*frame, third), 30.0) << t;
        EXPECT_LT(PsnrAgainst(*frame, second), 30.0) << t;
    }
    // 1.4 / 0.5 = 2.8, so this is still frame 2.
    Ref<CVideoBuffer> early(source.GetFrame(1.4, 0, 1, 2.0));
    ASSERT_TRUE(early);
    EXPECT_GE(PsnrAgainst(*early, second), 30.0);
    // The same frame twice: two pictures, each the caller's alone.
    Ref<CVideoBuffer> again(source.GetFrame(1.4, 0, 1, 2.0));
    ASSERT_TRUE(again);
    EXPECT_NE(again.get(), early.get());
    // A count of 1 shows that the source keeps no reference to a picture it has handed out, so a
    // caller may change it without spoiling a later one.
    EXPECT_EQ(early->GetRefCount(), 1);
    EXPECT_EQ(again->GetRefCount(), 1);

    CImageFrameSource large(Media("four.gif"), CPointV(256, 256), ok);
    ASSERT_TRUE(ok);
    // The box allows a factor of 256 / 64 = 4 across and 256 / 48 = 5.3 down. The smaller one
    // applies to both sides, which keeps the shape and gives 256x192.
    EXPECT_EQ(Text(PicSize_GetIntSize(large.GetPictureSize())), "256x192");
    Ref<CVideoBuffer> grown(large.GetFrame(0.0, 0, 1, 2.0));
    ASSERT_TRUE(grown);
    EXPECT_EQ(Text(grown->GetSize()), "256x192");

    // The flag is still true from the source before, so this also proves that the constructor
    // writes it on failure.
    CImageFrameSource missing(Media("none.gif"), CPointV(64, 48), ok);
    EXPECT_FALSE(ok);
}

TEST_F(VideoCache, AnimatedTransparencySurvivesTheProxyFile)
{
    // Three pages whose alpha rises from left to right.
    const std::vector<uint8_t> rgba = AlphaRamp(64, 48);
    // With three pages the file counts as animated and gets a video job, the only kind this test
    // asks for.
    WriteBytes(media / "clear.tif", RgbaTiff(64, 48, rgba, 3));
    // The pages as ffmpeg reads the file: the outside check that it holds what we meant.
    const std::string reference =
        ToolOutput("ffmpeg -v error -nostdin -i " + Quoted("clear.tif") + " -frames:v 1 -f rawvideo -pix_fmt bgra -");
    ASSERT_EQ(reference.size(), size_t(64 * 48 * 4));
    Ref<CVideoParseJob> job;
    Ref<CParseEntry> entry = Parse("clear.tif", job);
    ASSERT_TRUE(job && job->IsComplete());
    EXPECT_EQ(job->GetAlphaFlag(), 1);
    Ref<CVideoBuffer> frame(job->GetFrame(0.0, nullptr, nullptr));
    ASSERT_TRUE(frame);
    ASSERT_EQ(Text(frame->GetSize()), "64x48");
    double difference = 0.0;
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x)
            difference += std::fabs(double(PixelOf(*frame, x, y)[3]) - double(uint8_t(reference[size_t((y * 64 + x) * 4 + 3)])));
    EXPECT_LT(difference / (64 * 48), 4.0);
    // Column 60 has an alpha of 240. Green is 200 there, or about 188 if the colour has been
    // multiplied by its alpha, and 160 lies below both.
    EXPECT_GT(PixelOf(*frame, 60, 24)[1], 160);  // green where nearly opaque
}

TEST_F(VideoCache, DamagedCachesAreParsedAgain)
{
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=10 -t 1 -c:v libx264 -pix_fmt yuv420p " + Quoted("ten.mp4")));
    CStr summaryPath, proxyPath;
    VideoSummary good;
    {
        // This scope lets go of the entry and the job before Stop ends the reader. What the cases
        // need later is copied out first.
        Ref<CVideoParseJob> job;
        Ref<CParseEntry> entry = Parse("ten.mp4", job);
        ASSERT_TRUE(job && job->IsComplete());
        summaryPath = job->GetSummaryPath();
        proxyPath = job->GetProxyPath();
        good.size = job->GetProxySize();
        good.index = job->GetIndex();
        // The summary's largest entry size is worked out again from the index.
        for (const VideoIndexEntry& e : good.index) good.largest = std::max(good.largest, e.size);
    }
    Stop();
    const std::vector<uint8_t> original = ReadBytes(summaryPath.ToUtf8());
    const FileTime proxyTime = File_GetWriteTime(proxyPath);
    const int64_t proxyBytes = int64_t(fs::file_size(proxyPath.ToUtf8()));

    // Complete at construction from a valid cache, even without the parsing manager.
    auto completeAtOnce = [&]() {
        Ref<CVideoParseJob> job(new CVideoParseJob(Media("ten.mp4"), CStr(cache.c_str())));
        return job->IsComplete();
    };
    ASSERT_TRUE(completeAtOnce());
    MediaInfoCache_Kill();

    VideoSummary bigEntry = good;
    bigEntry.index[3].size = good.largest + 1;
    VideoSummary pastEnd = good;
    pastEnd.index.back().offset = proxyBytes - pastEnd.index.back().size + 1;
    VideoSummary largeLargest = good;
    largeLargest.largest = int32_t(proxyBytes + 1);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool touchProxy;
    };
    const Case cases[] = {
        {"refused version", SummaryBytes(0x03010001, proxyTime, good), false},
        {"older version", SummaryBytes(0x0400012B, proxyTime, good), false},
        {"this version", SummaryBytes(GetAppVersion(), proxyTime, good), false},
        {"touched proxy", original, true},
        {"entry above largest", SummaryBytes(GetAppVersion(), proxyTime, bigEntry), false},
        {"offset past end", SummaryBytes(GetAppVersion(), proxyTime, pastEnd), false},
        {"largest beyond file", SummaryBytes(GetAppVersion(), proxyTime, largeLargest), false},
        {"count 2^30", SummaryBytes(GetAppVersion(), proxyTime, good, int64_t(1) << 30), false},
        {"cut short", std::vector<uint8_t>(original.begin(), original.end() - 40), false},
    };
    for (const Case& c : cases) {
        WriteBytes(summaryPath.ToUtf8(), c.bytes);
        if (c.touchProxy) {
            // The access time is left alone. The write time goes 10 seconds past the present, so
            // it differs from the recorded one however coarse the file system's clock is.
            timespec times[2] = {{0, UTIME_OMIT}, {}};
            clock_gettime(CLOCK_REALTIME, &times[1]);
            times[1].tv_sec += 10;
            ASSERT_EQ(utimensat(AT_FDCWD, proxyPath.ToUtf8().c_str(), times, 0), 0);
        }
        const bool usable = std::string(c.what) == "this version";
        EXPECT_EQ(completeAtOnce(), usable) << c.what;
        MediaInfoCache_Kill();
    }

    // A frame damaged in a proxy file that the summary still describes: that frame gives
    // nothing, the others decode.
    {
        std::vector<uint8_t> proxy = ReadBytes(proxyPath.ToUtf8());
        const VideoIndexEntry& damaged = good.index[3];
        // Only the bytes of frame 3 are zeroed. The file keeps its length and the offsets of the
        // other frames still hold.
        std::fill(proxy.begin() + damaged.offset, proxy.begin() + damaged.offset + damaged.size, uint8_t(0));
        WriteBytes(proxyPath.ToUtf8(), proxy);
        // Writing the proxy changed its write time, and a summary is accepted only with the
        // matching time. The proxy therefore has to be written first and its new time read after
        // that.
        WriteBytes(summaryPath.ToUtf8(), SummaryBytes(GetAppVersion(), File_GetWriteTime(proxyPath), good));
        Ref<CVideoParseJob> job(new CVideoParseJob(Media("ten.mp4"), CStr(cache.c_str())));
        ASSERT_TRUE(job->IsComplete());
        // The temporary Ref gives the frame back at the end of the statement. A start time taken
        // from the index selects exactly that frame.
        EXPECT_FALSE(Ref<CVideoBuffer>(job->GetFrame(good.index[3].start, nullptr, nullptr)));
        EXPECT_TRUE(Ref<CVideoBuffer>(job->GetFrame(good.index[4].start, nullptr, nullptr)));
    }
    MediaInfoCache_Kill();

    // Parsed again, the cache is whole once more.
    Start();
    Ref<CVideoParseJob> job;
    Ref<CParseEntry> entry = Parse("ten.mp4", job);
    ASSERT_TRUE(job && job->IsComplete());
    EXPECT_EQ(job->GetIndex().size(), 10u);
}

TEST_F(VideoCache, LoadingMarksTheFilesUsed)
{
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=10 -t 1 -c:v libx264 -pix_fmt yuv420p " + Quoted("ten.mp4")));
    CStr proxyPath;
    {
        Ref<CVideoParseJob> job;
        Ref<CParseEntry> entry = Parse("ten.mp4", job);
        ASSERT_TRUE(job && job->IsComplete());
        proxyPath = job->GetProxyPath();
    }
    Stop();
    // An old access time, as a mount that does not keep them on reads leaves it.
    timespec old[2] = {{1000000000, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(utimensat(AT_FDCWD, proxyPath.ToUtf8().c_str(), old, 0), 0);
    const FileTime written = File_GetWriteTime(proxyPath);
    Start();
    Ref<CVideoParseJob> job;
    Ref<CParseEntry> entry = Parse("ten.mp4", job);
    ASSERT_TRUE(job && job->IsComplete());
    struct stat info{};
    ASSERT_EQ(stat(proxyPath.ToUtf8().c_str(), &info), 0);
    // Measured against the real clock, because file times come from the system and not from the
    // test clock.
    EXPECT_GT(info.st_atim.tv_sec, time(nullptr) - 600);
    // Marking the file as used must leave the write time alone, since the summary is checked
    // against it.
    EXPECT_EQ(File_GetWriteTime(proxyPath), written);
}

TEST_F(VideoCache, WorkingSizesNameTheirOwnFiles)
{
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=960x540:rate=10 -t 0.5 -c:v libx264 -pix_fmt yuv420p " + Quoted("wide.mp4")));
    struct Case {
        CPointV working;
        const char* suffix;
        CPointV proxy;
    };
    // The proxy gets the area of the working frame in the clip's 16:9 shape. 320 * 240 = 76800,
    // and the root of 76800 * 16 / 9 is about 370, with 208 for the height; 307200 gives about 739
    // by 416 in the same way. The 2 pixels of tolerance below allow for rounding.
    const Case cases[] = {{CPointV(320, 240), "_320_240", CPointV(370, 208)},
                          {CPointV(640, 480), "_640_480", CPointV(740, 416)}};
    std::vector<std::string> names;
    for (const Case& c : cases) {
        g_working = c.working;
        Ref<CVideoParseJob> job;
        Ref<CParseEntry> entry = Parse("wide.mp4", job);
        ASSERT_TRUE(job && job->IsComplete()) << c.suffix;
        EXPECT_NE(job->GetProxyPath().ToUtf8().find(c.suffix), std::string::npos);
        // At most the working frame's area, the aspect kept.
        const PicSize size = job->GetProxySize();
        EXPECT_NEAR(size.width, c.proxy.x, 2) << c.suffix;
        EXPECT_NEAR(size.height, c.proxy.y, 2) << c.suffix;
        names.push_back(job->GetProxyPath().ToUtf8());
        // Entry and job are released before the reader is restarted, so the second size begins
        // without the first one's job.
        entry.reset();
        job.reset();
        Stop();
        Start();
    }
    // Checked after both rounds: parsing for the second size must not have removed or replaced the
    // file of the first.
    for (const std::string& name : names) EXPECT_TRUE(fs::exists(name)) << name;
}

TEST_F(VideoCache, SkimsAreQueuedByPaintAndDrawnOnceLoaded)
{
    ASSERT_TRUE(Ffmpeg("-f lavfi -i color=c=red:size=320x240:rate=10 -t 1 -c:v libx264 -pix_fmt yuv420p " +
                       Quoted("red.mp4")));
    Ref<CVideoParseJob> job;
    Ref<CParseEntry> entry = Parse("red.mp4", job);
    ASSERT_TRUE(job && job->IsComplete());
    EXPECT_EQ(Text(job->GetSkimSize()), "200x150");

    Canvas canvas(200, 40);
    SkimDrawRequest request;
    request.dc = &*canvas.dc;
    request.clip = CRectV(0, 0, 200, 40);
    request.left = 0;
    request.top = 0;
    request.secondsPerPixel = 0.01;
    request.rightTime = 1.0;

    // 19 pixels: nothing at all, nothing queued.
    CRectV missing(1, 1, 2, 2);
    request.bottom = 19;
    job->DrawSkim(request, missing, false);
    EXPECT_TRUE(missing.IsEmpty());
    EXPECT_EQ(canvas.Rgb(10, 10), 0xFFFFFFu);

    // 20 pixels: cells 26 wide (4:3), pictures 8 high from y = 6; black while missing.
    request.bottom = 20;
    job->DrawSkim(request, missing, false);
    // From the first cell's left edge to the right edge of the clip, over the clip's full height
    // and not just that of the pictures.
    EXPECT_EQ(Text(missing), "6,0,200,40");
    // Rows 6 and 13 are the first and last of a picture 8 high, rows 5 and 14 the ones just
    // outside. At 4:3 it is about 11 wide, so x = 28 lies behind it and before the next cell at 6
    // + 26 = 32.
    EXPECT_TRUE(canvas.IsBlack(10, 6));
    EXPECT_TRUE(canvas.IsBlack(10, 13));
    EXPECT_EQ(canvas.Rgb(10, 14), 0xFFFFFFu);
    EXPECT_EQ(canvas.Rgb(10, 5), 0xFFFFFFu);
    EXPECT_EQ(canvas.Rgb(28, 10), 0xFFFFFFu);  // the gap between cells

    // The loader decodes them; the next paint draws red pictures and misses nothing.
    ASSERT_TRUE(WaitFor([&] {
        job->DrawSkim(request, missing, true);
        return missing.IsEmpty();
    }, 20000));
    job->DrawSkim(request, missing, false);
    EXPECT_TRUE(missing.IsEmpty());
    const uint32_t red = canvas.Rgb(10, 10);
    // Limits, not exact values, because the red has been through the video's colour conversion and
    // lossy coding.
    EXPECT_GT(red >> 16 & 0xFF, 200u) << std::hex << red;
    EXPECT_LT(red & 0xFF, 60u) << std::hex << red;
    DrawBitmap_SavePng(canvas.bitmap, (TestHome() / "video-skim.png").string());

    // 40 pixels: pictures 28 high, frame numbers in black on white at each cell's top left,
    // none with the no-labels flag.
    request.bottom = 40;
    auto labelPixels = [&](bool noLabels) {
        request.noLabels = noLabels;
        WaitFor([&] {
            job->DrawSkim(request, missing, true);
            return missing.IsEmpty();
        }, 20000);
        job->DrawSkim(request, missing, false);
        int white = 0, black = 0;
        // A box of 10 by 14 pixels at the first cell's top left corner. The clip is plain red, so
        // a picture alone has neither pure white nor black in it, and each such pixel must come
        // from a label.
        for (int32_t y = 6; y < 20; ++y)
            for (int32_t x = 6; x < 16; ++x) {
                white += canvas.Rgb(x, y) == 0xFFFFFFu;
                black += canvas.IsBlack(x, y);
            }
        return std::make_pair(white, black);
    };
    const auto plain = labelPixels(true);
    EXPECT_EQ(plain.first + plain.second, 0);
    const auto labelled = labelPixels(false);
    EXPECT_GT(labelled.first, 5);
    EXPECT_GT(labelled.second, 3);
    DrawBitmap_SavePng(canvas.bitmap, (TestHome() / "video-skim-labels.png").string());

    // Unused for more than 5 seconds of the clock, they go.
    EXPECT_GT(job->GetLoadedSkimCount(), 0);
    // The test clock moves only here, so no skim could grow old during the waits above, however
    // long they took. The wait that follows gives the loader real time to notice.
    SysTimer_TestStep(7000);
    EXPECT_TRUE(WaitFor([&] { return job->GetLoadedSkimCount() == 0; }, 10000));

    // A portrait orientation turns the skim's box.
    Ref<CMediaFile> record(CMediaFile::Lookup(Media("red.mp4")));
    // Orientation 1 swaps the sides: the skim goes from 200x150 to 150x200 and the frame from
    // 320x240 to 240x320. It is set on the media record while the job lives, and the job has to
    // follow.
    record->SetOrientation(1);
    EXPECT_TRUE(WaitFor([&] { return Text(job->GetSkimSize()) == "150x200"; }, 10000));
    CPointV display;
    PicSize size;
    Ref<CVideoBuffer> turned(job->GetFrame(0.5, &display, &size));
    ASSERT_TRUE(turned);
    EXPECT_EQ(Text(turned->GetSize()), "240x320");
    EXPECT_EQ(size.width, 240);
    EXPECT_EQ(Text(display), "240x320");
}

TEST_F(VideoCache, StillsAreStoredAtMostAtTheWorkingArea)
{
    g_working = CPointV(640, 480);
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=4000x3000 -frames:v 1 " + Quoted("big.jpg")));
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=300x200 -frames:v 1 " + Quoted("small.png")));
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=4x4 -frames:v 1 " + Quoted("tiny.png")));
    struct Case {
        const char* name;
        CPointV stored;
    };
    // The large picture has the working frame's 4:3 shape and shrinks to exactly 640x480. The
    // others have less than its 307200 pixels and keep their size, since stills are not enlarged
    // for the store.
    const Case cases[] = {{"big.jpg", CPointV(640, 480)}, {"small.png", CPointV(300, 200)}, {"tiny.png", CPointV(4, 4)}};
    for (const Case& c : cases) {
        Ref<CImageParseJob> job;
        Ref<CParseEntry> entry = Parse(c.name, job);
        ASSERT_TRUE(job) << c.name;
        EXPECT_FALSE(entry->HasJob(kParseVideo)) << c.name;
        ASSERT_TRUE(job->IsComplete()) << c.name << " " << job->GetStatusText().ToUtf8();
        PicSize size;
        CPointV display;
        Ref<CVideoBuffer> frame(job->GetFrame(&size, &display));
        ASSERT_TRUE(frame) << c.name;
        EXPECT_EQ(Text(frame->GetSize()), Text(c.stored)) << c.name;
        EXPECT_EQ(frame->GetPixelFormat(), kPixelRgb32);
        Ref<CVideoBuffer> viaEntry(entry->GetFrame(0.0, 5.0));
        EXPECT_TRUE(viaEntry) << c.name;
    }
}

TEST_F(VideoCache, StillsKeepAlphaTurnAndComeBackAfterDamage)
{
    // Transparent on the left, opaque on the right.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i color=c=blue:size=64x48 -vf \"format=rgba,geq=r=0:g=0:b=255:a=if(lt(X\\,32)\\,0\\,255)\" "
                       "-frames:v 1 " +
                       Quoted("alpha.png")));
    Ref<CImageParseJob> job;
    Ref<CParseEntry> entry = Parse("alpha.png", job);
    ASSERT_TRUE(job && job->IsComplete()) << job->GetStatusText().ToUtf8();
    Ref<CMediaFile> record(CMediaFile::Lookup(Media("alpha.png")));
    Ref<CXBuffer> stored(Sap_ReadRecord(kSapStillPicture, record->GetSignature()));
    ASSERT_TRUE(stored);
    StillHeader header;
    std::span<const uint8_t> jpeg;
    ASSERT_TRUE(StillRecord_Parse(std::span<const uint8_t>(stored->GetValidData(), size_t(stored->GetLength())),
                                  header, jpeg));
    EXPECT_EQ(header.alpha, 1);
    {
        Ref<CVideoBuffer> frame(job->GetFrame(nullptr, nullptr));
        ASSERT_TRUE(frame);
        // Both sample columns lie well away from the edge at x = 32, where lossy coding may mix
        // the two halves.
        EXPECT_LT(PixelOf(*frame, 8, 24)[3], 8);
        EXPECT_GT(PixelOf(*frame, 56, 24)[3], 247);
        EXPECT_GT(PixelOf(*frame, 56, 24)[0], 200);  // blue
    }

    // A new orientation turns the picture; the stored record stays as it was.
    record->SetOrientation(1);
    {
        Ref<CVideoBuffer> frame(job->GetFrame(nullptr, nullptr));
        ASSERT_TRUE(frame);
        EXPECT_EQ(Text(frame->GetSize()), "48x64");
        Ref<CXBuffer> again(Sap_ReadRecord(kSapStillPicture, record->GetSignature()));
        ASSERT_TRUE(again);
        // Fatal, so that memcmp never reads past the shorter of the two records.
        ASSERT_EQ(again->GetLength(), stored->GetLength());
        EXPECT_EQ(std::memcmp(again->GetValidData(), stored->GetValidData(), size_t(stored->GetLength())), 0);
    }
    // Set back so that the skim below is drawn upright, with the transparent half on the left.
    record->SetOrientation(0);

    // The skim: asked for by a paint, loaded by the loader, dropped after 5 unused seconds.
    Canvas canvas(120, 40);
    SkimDrawRequest request;
    request.dc = &*canvas.dc;
    request.clip = CRectV(0, 0, 120, 40);
    request.bottom = 40;
    CRectV missing;
    ImageParseJob_DrawSkim(*job, request, missing, false);
    EXPECT_EQ(Text(missing), "6,0,120,40");
    ASSERT_TRUE(WaitFor([&] { return job->HasSkim(); }, 10000));
    ImageParseJob_DrawSkim(*job, request, missing, false);
    EXPECT_TRUE(missing.IsEmpty());
    DrawBitmap_SavePng(canvas.bitmap, (TestHome() / "image-skim.png").string());
    // At 4:3 a picture 28 high is about 37 wide and covers x from 6 to 43. Its middle is near 25,
    // so x = 41 falls in the opaque half and x = 11 in the transparent one.
    const uint32_t opaque = canvas.Rgb(6 + 35, 20);  // right half of the first cell: blue
    EXPECT_GT(opaque & 0xFF, 200u) << std::hex << opaque;
    EXPECT_LT(opaque >> 16 & 0xFF, 60u) << std::hex << opaque;
    EXPECT_TRUE(canvas.IsBlack(6 + 5, 20));  // transparent over black
    SysTimer_TestStep(6000);
    EXPECT_TRUE(WaitFor([&] { return !job->HasSkim(); }, 10000));

    // A damaged record: the next job parses the picture again.
    entry.reset();
    job.reset();
    ParseRegistry_PurgeAll();
    std::vector<uint8_t> damaged(stored->GetValidData(), stored->GetValidData() + stored->GetLength());
    damaged.resize(40);
    ASSERT_TRUE(Sap_WriteRecord(kSapStillPicture, record->GetSignature(), damaged.data(), int32_t(damaged.size())));
    {
        // Made directly, without an entry to start it, so it shows what the constructor alone
        // makes of the cut record: it is refused and nothing counts as loaded.
        Ref<CImageParseJob> fresh(new CImageParseJob(Media("alpha.png")));
        EXPECT_FALSE(fresh->IsComplete());
    }
    entry = Parse("alpha.png", job);
    ASSERT_TRUE(job && job->IsComplete());
}

TEST_F(VideoCache, EntriesOfVideoWithSoundMapThroughTheAudio)
{
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=10 -f lavfi -i sine=f=440:sample_rate=44100 -t 1 "
                       "-c:v libx264 -pix_fmt yuv420p -c:a aac -shortest " +
                       Quoted("sound.mp4")));
    Ref<CVideoParseJob> job;
    Ref<CParseEntry> entry = Parse("sound.mp4", job);
    ASSERT_TRUE(job && job->IsComplete());
    Ref<CAudioParseJob> audio(entry->GetAudioJob());
    ASSERT_TRUE(audio);
    // Parse waits for the video job only. The audio job is waited for here, because the times are
    // to be mapped through it.
    ASSERT_TRUE(WaitFor([&] { return audio->IsComplete() || audio->GetRetryCount() != 0; }));
    ASSERT_TRUE(audio->IsComplete());
    // The middle of frame 5, which runs from 0.5 to 0.6 s, so a small shift between sound and
    // picture does not cross into another frame.
    const double t = 0.55;
    Ref<CVideoBuffer> frame(entry->GetFrame(t, 1.0));
    ASSERT_TRUE(frame);
    const double mapped = entry->MapVideoTime(t);
    const auto index = size_t(job->FrameIndexAt(mapped));
    // The entry's frame must be the one found by mapping the time first and then asking the job,
    // so GetFrame and MapVideoTime have to agree exactly.
    EXPECT_EQ(frame->GetStartTime(), job->GetIndex()[index].start);
}
