// The text job: a credits roll rendered into pages that ffprobe reads back from the page
// file, the cache found again after a restart and refused when its summary is from
// another version or names another file, previews named by their object and deleted with
// their job, pages missing from the cache rendered on demand, and the skim's limits.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TestHome.h"
#include "ToolRun.h"
#include "analysis/MediaFile.h"
#include "analysis/ParseEntry.h"
#include "analysis/SkimDraw.h"
#include "analysis/TextFrameSource.h"
#include "analysis/TextParseJob.h"
#include "foundation/AppVersion.h"
#include "foundation/FileSys.h"
#include "media/VideoBuffer.h"
#include "platform/draw/DrawSys.h"
#include "shell/picture/PicSize.h"
#include "toolkit/draw/DrawDC.h"
#include "toolkit/richtext/TextHost.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

class LinesContent : public CTextContent {
public:
    explicit LinesContent(std::u16string text) : m_text(std::move(text)) {}
    bool LoadText(uint32_t, uint64_t, CSpecRichTextIo& io) override
    {
        auto* host = dynamic_cast<CTextHost*>(&io);
        if (!host) return false;
        RichSetText set;
        host->TxSendMessage(kEmSetTextEx, reinterpret_cast<uintptr_t>(&set), reinterpret_cast<intptr_t>(m_text.c_str()));
        RichCharFormat format;
        format.mask = kCfmSize | kCfmColor;
        format.height = 20 * kRichTwipsPerPixel;
        format.colour = 0x00FFFFFF;
        host->TxSendMessage(kEmSetCharFormat, kScfAll, reinterpret_cast<intptr_t>(&format));
        return true;
    }

private:
    std::u16string m_text;
};

std::u16string Lines(int count)
{
    std::u16string text;
    for (int i = 0; i < count; ++i) text += u"Credit line " + std::u16string(1, char16_t(u'A' + i % 26)) + u"\r";
    return text;
}

struct ReleaseRef {
    template <class T>
    void operator()(T* object) const
    {
        if (object) object->Release();
    }
};
template <class T>
using Ref = std::unique_ptr<T, ReleaseRef>;

CPointV WorkingSize() { return CPointV(320, 240); }

class TextJob : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(DrawSys_Start()); }

    void SetUp() override
    {
        PicSize_SetMixerQuery(WorkingSize);
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        cache = TestHome() / ("tcache-" + name);
        fs::create_directories(cache / "text");
        ASSERT_TRUE(Reader_Init(CStr(cache.c_str()), CStr((cache / "text").c_str())));
    }
    void TearDown() override
    {
        Reader_Kill();
        MediaInfoCache_Kill();
        PicSize_SetMixerQuery(nullptr);
    }

    // A roll of 24 lines in a 320 × 240 frame: three windows of text.
    CTextDescription Roll(int lines = 24, uint64_t id = 0x1122334455667788ull)
    {
        CTextDescription d;
        d.content = new LinesContent(Lines(lines));
        d.textValue = 77;
        d.textId = id;
        d.frameWidth = 320;
        d.frameHeight = 240;
        d.area[0] = 0.0f;
        d.area[1] = 1.0f;
        d.area[2] = 0.0f;
        d.area[3] = 1.0f;
        d.mode = 2;
        return d;
    }

    static void Run(CTextParseJob& job)
    {
        job.Prepare(CStr());
        for (int i = 0; i < 100 && job.GetState() != kJobFinalising && !job.IsFailed(); ++i) job.Step(1.0, 0);
        job.Finish();
    }

    fs::path cache;
};

TEST_F(TextJob, RollIsStoredAsPagesThatFfprobeReads)
{
    CTextDescription d = Roll();
    auto job = std::make_unique<CTextParseJob>(d);
    EXPECT_EQ(job->GetState(), kJobPending);
    Run(*job);
    ASSERT_TRUE(job->IsComplete());
    ASSERT_EQ(job->GetPageCount(), 3);
    const std::string data = job->GetDataPath().ToUtf8();
    EXPECT_EQ(data, (cache / "text" / "11223344_55667788_4d_140_f0_0_0_7d00_7d00_2_320_240.~pft").string());
    for (const TextPageEntry& entry : job->GetPageTable()) EXPECT_GT(entry.size, 0);
    const std::string probe = ToolOutput("ffprobe -v error -f mjpeg -count_frames -select_streams v:0 -show_entries "
                                         "stream=width,height,nb_read_frames -of csv=p=0 '" + data + "'");
    EXPECT_EQ(probe, "320,240,3\n");
    struct stat info {};
    ASSERT_EQ(lstat(data.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A scroll position halfway: the cached pages give what the frame source composes.
    Ref<CVideoBuffer> cached(job->GetFrame(nullptr, nullptr, 5.0, 10.0));
    ASSERT_TRUE(cached);
    CTextFrameSource source(d, CPointV(320, 240));
    Ref<CVideoBuffer> direct(source.GetFrameAt(5.0, 10.0));
    ASSERT_TRUE(direct);
    double diff = 0;
    for (int32_t y = 0; y < 240; ++y)
        for (int32_t x = 0; x < 320; ++x)
            diff += std::abs(int(cached->GetPlane(0)[y * cached->GetPitch(0) + x * 4 + 3]) -
                             int(direct->GetPlane(0)[y * direct->GetPitch(0) + x * 4 + 3]));
    EXPECT_LT(diff / (320.0 * 240.0), 3.0);  // JPEG at quality 90 on alpha

    // After a restart the job is complete from its files.
    const std::vector<TextPageEntry> before = job->GetPageTable();
    job.reset();
    job = std::make_unique<CTextParseJob>(d);
    EXPECT_TRUE(job->IsComplete());
    ASSERT_EQ(job->GetPageTable().size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(job->GetPageTable()[i].offset, before[i].offset);

    // Another text names another pair of files.
    CTextParseJob other(Roll(24, 0x99));
    EXPECT_NE(other.GetDataPath(), job->GetDataPath());
    EXPECT_FALSE(other.IsComplete());
}

TEST_F(TextJob, SummariesOfOtherVersionsOrFilesAreNotUsed)
{
    CTextDescription d = Roll(4);
    CStr summaryPath, dataPath;
    {
        CTextParseJob job(d);
        Run(job);
        ASSERT_TRUE(job.IsComplete());
        summaryPath = job.GetSummaryPath();
        dataPath = job.GetDataPath();
    }
    const std::vector<uint8_t> good = ReadBytes(summaryPath.ToUtf8());
    TextSummary summary;
    ASSERT_TRUE(TextSummary_Parse(good.data(), good.size(), int64_t(fs::file_size(dataPath.ToUtf8())), 320 * 240 * 4, summary));
    EXPECT_EQ(summary.version, GetAppVersion());

    const fs::path bystander = cache / "bystander.bin";
    WriteBytes(bystander, std::vector<uint8_t>(5000, 0x5A));
    struct Case {
        const char* name;
        uint32_t version;
        bool otherFile;
    } cases[] = {{"older", GetAppVersion() - 1, false}, {"newer", GetAppVersion() + 1, false}, {"other file", GetAppVersion(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextSummary changed = summary;
        changed.version = c.version;
        if (c.otherFile) {
            changed.dataPath = CStr(bystander.c_str());
            changed.dataTime = File_GetWriteTime(changed.dataPath);
        }
        WriteBytes(summaryPath.ToUtf8(), TextSummary_Build(changed));
        {
            CTextParseJob job(d);
            EXPECT_FALSE(job.IsComplete());
            Run(job);
            EXPECT_TRUE(job.IsComplete());
        }
        EXPECT_EQ(ReadBytes(bystander), std::vector<uint8_t>(5000, 0x5A));
    }
}

// Offsets and sizes from a summary are bounded by the bytes present: a page past the end
// of the page file or larger than a page is "not stored"; damaged bytes refuse it.
TEST(TextSummary, EntriesAreBoundedByTheBytesPresent)
{
    TextSummary summary;
    summary.version = 7;
    summary.dataPath = CStr(u"/cache/a.~pft");
    summary.extent = CPointV(0, 300);
    summary.pages = {{0, 100}, {100, 50}, {140, 20}, {-5, 10}, {0, 2000}, {-1, -1}};
    const std::vector<uint8_t> bytes = TextSummary_Build(summary);
    TextSummary back;
    ASSERT_TRUE(TextSummary_Parse(bytes.data(), bytes.size(), 150, 1000, back));
    EXPECT_EQ(back.dataPath, summary.dataPath);
    EXPECT_EQ(back.extent.y, 300);
    const int64_t stored[] = {0, 100, -1, -1, -1, -1};  // 140 + 20 passes 150; 2000 > a page
    ASSERT_EQ(back.pages.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(back.pages[i].offset, stored[i]) << i;

    TextSummary none;
    // Damaged bytes fail the trailer.
    std::vector<uint8_t> damaged = bytes;
    damaged[6] ^= 0xFF;
    EXPECT_FALSE(TextSummary_Parse(damaged.data(), damaged.size(), 150, 1000, none));
}

TEST_F(TextJob, PreviewsAreNamedByObjectRenderOnDemandAndGoWithTheirJob)
{
    CTextDescription d = Roll();
    d.doNotKeep = 1;
    d.objectId.Generate();
    std::string data, summary;
    {
        CTextParseJob job(d);
        ASSERT_TRUE(job.IsComplete());
        data = job.GetDataPath().ToUtf8();
        summary = job.GetSummaryPath().ToUtf8();
        EXPECT_NE(data.find(d.objectId.ToString().ToUtf8()), std::string::npos);
        EXPECT_TRUE(fs::exists(data));
        for (const TextPageEntry& entry : job.GetPageTable()) EXPECT_EQ(entry.offset, -1);
        // The page missing from the cache is rendered and stored by the frame asked for.
        Ref<CVideoBuffer> frame(job.GetFrame(nullptr, nullptr, 10.0, 10.0));
        ASSERT_TRUE(frame);
        const std::vector<TextPageEntry> table = job.GetPageTable();
        EXPECT_GE(table.back().offset, 0);
        EXPECT_EQ(table.front().offset, -1);
        // A duration too short to divide by shows the start.
        Ref<CVideoBuffer> start(job.GetFrame(nullptr, nullptr, 1.0, 0.0));
        EXPECT_TRUE(start);
        EXPECT_GE(job.GetPageTable().front().offset, 0);
    }
    EXPECT_FALSE(fs::exists(data));
    EXPECT_FALSE(fs::exists(summary));
}

TEST_F(TextJob, SkimNeedsTwentyPixels)
{
    CTextParseJob job(Roll(4));
    Run(job);
    ASSERT_TRUE(job.IsComplete());
    CDrawDC dc;
    ASSERT_TRUE(dc.CreateCompatible(nullptr));
    dc.ResizeBitmap(40, 400);
    SkimDrawRequest request;
    request.dc = &dc;
    request.clip = CRectV(0, 0, 400, 40);
    request.secondsPerPixel = 0.01;
    request.rightTime = 4.0;
    CRectV missing;
    request.bottom = 19;
    job.DrawSkim(request, missing, true);
    EXPECT_TRUE(missing.IsEmpty());
    request.bottom = 20;
    job.DrawSkim(request, missing, true);
    EXPECT_FALSE(missing.IsEmpty());  // nothing loaded yet: all of it still to paint
}

// Cells half a frame height (120 of 240 pixels) of roll apart read 1.0, 1.5, 2.0.
TEST_F(TextJob, SkimLabelsCountFrameHeights)
{
    CTextDescription d = Roll(24);
    CTextParseJob job(d);
    Run(job);
    ASSERT_TRUE(job.IsComplete());
    const int32_t extent = job.GetExtent().y;
    ASSERT_GT(extent, 240);
    // The duration over which the roll moves half a frame height per second.
    const double duration = extent / 120.0;
    EXPECT_EQ(job.SkimLabel(0.0, duration).ToUtf8(), "1.0");
    EXPECT_EQ(job.SkimLabel(1.0, duration).ToUtf8(), "1.5");
    EXPECT_EQ(job.SkimLabel(2.0, duration).ToUtf8(), "2.0");
}

}  // namespace
