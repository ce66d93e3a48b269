// The video frame source for a play cursor moving forward and backward, over files that
// ffmpeg writes during the test; its pictures are compared with ffmpeg's own decode.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "media/FileTypes.h"
#include "media/MediaDisplayLookup.h"
#include "media/VideoBuffer.h"
#include "media/VideoReaderHQ.h"

using namespace velmor;

namespace {

struct Record {
    CPointV size;
    int32_t orientation = 0;
};

std::map<std::string, Record>& Records()
{
    static std::map<std::string, Record> records;
    return records;
}

bool LookupRecord(const CStr& path, CPointV& size, int32_t& orientation)
{
    const auto it = Records().find(path.ToUtf8());
    if (it == Records().end()) return false;
    size = it->second.size;
    orientation = it->second.orientation;
    return true;
}

// The per-media records of the files made by one test, answered through the lookup the
// analysis connects at start.
class RecordScope {
public:
    RecordScope() { MediaDisplay_SetLookup(&LookupRecord); }
    ~RecordScope()
    {
        MediaDisplay_SetLookup(nullptr);
        Records().clear();
    }
    RecordScope(const RecordScope&) = delete;
    RecordScope& operator=(const RecordScope&) = delete;
    void Add(const std::string& path, CPointV size, int32_t orientation = 0) { Records()[path] = {size, orientation}; }
};

const double kFrame = 0.04;

// A 25 fps H.264 MP4 with a key frame every second, and ffmpeg's BGRA decode of it.
struct Movie {
    ToolDir dir;
    std::string path;
    std::vector<uint8_t> bgra;

    explicit Movie(const std::string& source, const std::string& name = "m.mp4")
    {
        path = (dir / name).string();
        EXPECT_TRUE(Ffmpeg(source + " -c:v libx264 -preset veryfast -g 25 -bf 0 -pix_fmt yuv420p " + dir.Quoted(name)));
        EXPECT_TRUE(Ffmpeg("-i " + dir.Quoted(name) + " -f rawvideo -pix_fmt bgra " + dir.Quoted("ref.bgra")));
        bgra = ReadBytes(dir / "ref.bgra");
    }
};

// The largest colour difference between a top-down RGB32 frame and the reference's frame n.
int Difference(const CVideoBuffer& f, const std::vector<uint8_t>& bgra, size_t n)
{
    const int32_t w = f.GetWidth();
    const int32_t h = f.GetHeight();
    const size_t frameBytes = size_t(w) * size_t(h) * 4;
    if ((n + 1) * frameBytes > bgra.size()) return 999;
    int worst = 0;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* got = f.GetPlane(0) + int64_t(y) * f.GetPitch(0);
        const uint8_t* want = bgra.data() + n * frameBytes + size_t(y) * size_t(w) * 4;
        for (int32_t x = 0; x < w * 4; ++x)
            if (x % 4 != 3) worst = std::max(worst, std::abs(int(got[x]) - want[x]));
    }
    return worst;
}

size_t FrameIndex(const CVideoBuffer& f) { return size_t(std::lround(f.GetStartTime() / kFrame)); }

// Colour conversion of the H.264 adapter against ffmpeg's.
constexpr int kTolerance = 4;

TEST(VideoReaderHQ, OpensWithARecordAtTheFittedSize)
{
    ASSERT_EQ(FileTypes_Init(), 1);
    RecordScope records;
    Movie movie("-f lavfi -i testsrc=size=160x120:rate=25 -t 1");
    Ffmpeg("-f lavfi -i sine -t 1 " + movie.dir.Quoted("a.wav"));
    const std::string wav = (movie.dir / "a.wav").string();
    WriteBytes(movie.dir / "t.txt", std::vector<uint8_t>(100, 'x'));
    const std::string text = (movie.dir / "t.txt").string();
    bool ok = true;
    // No record of the file.
    CVideoReaderHQ none(CStr(movie.path.c_str()), CPointV(640, 360), ok);
    EXPECT_FALSE(ok);
    records.Add(wav, CPointV(160, 120));
    records.Add(text, CPointV(160, 120));
    for (const std::string& path : {wav, text}) {
        CVideoReaderHQ reader(CStr(path.c_str()), CPointV(640, 360), ok);
        EXPECT_FALSE(ok) << path;
    }

    struct Case {
        CPointV display;
        int32_t orientation;
        CPointV box;
        CPointV output;
        CPointV size;
    } cases[] = {
        {{160, 120}, 0, {640, 360}, {480, 360}, {160, 120}},
        {{160, 120}, 1, {100, 100}, {100, 76}, {120, 160}},  // 75 rounds up to even
        {{320, 120}, 2, {640, 360}, {640, 240}, {320, 120}},  // a wide display aspect
        {{160, 120}, 3, {0, 0}, {2, 2}, {120, 160}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box.x);
        records.Add(movie.path, c.display, c.orientation);
        CVideoReaderHQ reader(CStr(movie.path.c_str()), c.box, ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(reader.GetOutputSize().x, c.output.x);
        EXPECT_EQ(reader.GetOutputSize().y, c.output.y);
        CPointV size;
        reader.GetSize(size);
        EXPECT_EQ(size.x, c.size.x);
        EXPECT_EQ(size.y, c.size.y);
        CVideoBuffer* f = reader.GetFrame(0.5, 0, 1, 1.0);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->GetPixelFormat(), kPixelRgb32);
        const bool quarter = c.orientation % 2 == 1;
        EXPECT_EQ(f->GetWidth(), quarter ? c.output.y : c.output.x);
        EXPECT_EQ(f->GetHeight(), quarter ? c.output.x : c.output.y);
        EXPECT_NEAR(f->GetStartTime(), 0.48, 1e-6);
        f->Release();
    }
}

TEST(VideoReaderHQ, ForwardPlayReusesFramesAndSeeksOnlyOnJumps)
{
    ASSERT_EQ(FileTypes_Init(), 1);
    RecordScope records;
    Movie movie("-f lavfi -i testsrc=size=160x120:rate=25 -t 8");
    records.Add(movie.path, CPointV(160, 120));
    bool ok = false;
    CVideoReaderHQ reader(CStr(movie.path.c_str()), CPointV(160, 120), ok);
    ASSERT_TRUE(ok);

    // 60 requests a second over 25 frames a second: every frame two or three times,
    // each time a picture of the caller's own.
    std::map<size_t, int> served;
    CVideoBuffer* previous = nullptr;
    int worst = 0;
    for (int k = 0; k < 120; ++k) {
        CVideoBuffer* f = reader.GetFrame(k / 60.0, 0, 1, 10.0);
        ASSERT_NE(f, nullptr) << k;
        EXPECT_TRUE(f->IsTopDown());
        EXPECT_NE(f, previous);
        ++served[FrameIndex(*f)];
        worst = std::max(worst, Difference(*f, movie.bgra, FrameIndex(*f)));
        if (previous) previous->Release();
        previous = f;
    }
    previous->Release();
    EXPECT_LE(worst, kTolerance);
    ASSERT_EQ(served.size(), 50u);
    for (const auto& [index, times] : served) {
        EXPECT_EQ(served.count(index), 1u);
        EXPECT_TRUE(times == 2 || times == 3) << index << " " << times;
    }
    EXPECT_EQ(reader.GetSeekCount(), 0);

    struct Step {
        double t;
        int seeks;  // seeks made up to and including this request
        size_t frame;
    } steps[] = {
        {3.41, 0, 85},   // 1.43 s ahead: read on
        {5.02, 1, 125},  // 1.61 s ahead: seek
        // 0.03 s back: seek; the media reader starts at the frame shown at the target.
        {4.99, 2, 124},
        {5.0, 2, 125},  // the end of the frame in hand is where the next one starts
        {7.5, 3, 187},
        // Past the end: the frames read on are all behind the cursor, and the last frame
        // handed out comes again.
        {9.0, 3, 187},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.t);
        CVideoBuffer* f = reader.GetFrame(s.t, 0, 1, 10.0);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(FrameIndex(*f), s.frame);
        EXPECT_LE(Difference(*f, movie.bgra, s.frame), kTolerance);
        EXPECT_EQ(reader.GetSeekCount(), s.seeks);
        f->Release();
    }
}

TEST(VideoReaderHQ, BackwardPlayIsServedFromTheCache)
{
    ASSERT_EQ(FileTypes_Init(), 1);
    RecordScope records;
    Movie movie("-f lavfi -i testsrc=size=160x120:rate=25 -t 12");
    records.Add(movie.path, CPointV(160, 120));
    bool ok = false;
    CVideoReaderHQ reader(CStr(movie.path.c_str()), CPointV(160, 120), ok);
    ASSERT_TRUE(ok);
    CVideoBuffer* f = reader.GetFrame(10.0, 0, 1, 12.0);
    ASSERT_NE(f, nullptr);
    f->Release();
    const int32_t seeks = reader.GetSeekCount();

    // Turning back at 10 s: one second before it is decoded into the cache, and the frame
    // that starts just before 10 s comes out.
    f = reader.GetFrame(10.0, 1, 1, 12.0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FrameIndex(*f), 249u);
    EXPECT_LE(Difference(*f, movie.bgra, 249), kTolerance);
    f->Release();
    EXPECT_EQ(reader.GetCacheSize(), 25);
    const int32_t turned = reader.GetSeekCount();
    EXPECT_GT(turned, seeks);

    // Down to 9.5 s in 0.04 s steps without a seek.
    for (int k = 1; k <= 12; ++k) {
        const double t = 10.0 - 0.04 * k + 0.01;
        SCOPED_TRACE(t);
        f = reader.GetFrame(t, 1, 1, 12.0);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(FrameIndex(*f), size_t(std::floor(t / kFrame)));
        EXPECT_LE(Difference(*f, movie.bgra, FrameIndex(*f)), kTolerance);
        f->Release();
    }
    EXPECT_EQ(reader.GetSeekCount(), turned);

    // 8.9 s lies before every cached frame: a refill from 7.9 s.
    f = reader.GetFrame(8.9, 1, 1, 12.0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FrameIndex(*f), 222u);
    f->Release();
    EXPECT_EQ(reader.GetSeekCount(), turned + 1);
    EXPECT_GE(reader.GetCacheSize(), 25);

    // At 0.5 s the refill starts at 0, not before it.
    f = reader.GetFrame(0.5, 1, 1, 12.0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FrameIndex(*f), 12u);
    f->Release();
    EXPECT_EQ(reader.GetCacheSize(), 13);

    // Back to forward play: one seek, then the frame at the cursor.
    f = reader.GetFrame(0.5, 0, 1, 12.0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FrameIndex(*f), 12u);
    f->Release();
    EXPECT_EQ(reader.GetCacheSize(), 0);
}

TEST(VideoReaderHQ, TheCacheKeepsTheFirst201Frames)
{
    ASSERT_EQ(FileTypes_Init(), 1);
    RecordScope records;
    Movie movie("-f lavfi -i testsrc=size=64x48:rate=300 -t 3");
    records.Add(movie.path, CPointV(64, 48));
    bool ok = false;
    CVideoReaderHQ reader(CStr(movie.path.c_str()), CPointV(64, 48), ok);
    ASSERT_TRUE(ok);
    CVideoBuffer* f = reader.GetFrame(2.0, 1, 1, 3.0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(reader.GetCacheSize(), kHqCacheFrames);
    // The 201st frame from 1 s on.
    EXPECT_NEAR(f->GetStartTime(), 1.0 + 200.0 / 300.0, 1e-3);
    f->Release();
}

}  // namespace
