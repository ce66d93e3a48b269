// The text job against ffmpeg in the same run: a 20-page credits roll at 640 × 480
// played at 30 fps through CTextParseJob::GetFrame from its cached pages, beside ffmpeg
// scrolling the same pages (stacked here into one tall picture) with crop and a moving y
// to the null muxer at 30 fps; and the page render and the page encode, each per page.
// "ratio" is our time / ffmpeg's; the aim is at most 1.0.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchTools.h"
#include "analysis/MediaFile.h"
#include "analysis/ParseEntry.h"
#include "analysis/TextFrameSource.h"
#include "analysis/TextParseJob.h"
#include "analysis/VideoCache.h"
#include "foundation/SysTimer.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "platform/draw/DrawSys.h"
#include "shell/picture/PicSize.h"
#include "toolkit/richtext/TextHost.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr double kSeconds = 20.0;
constexpr int32_t kFps = 30;

CBenchHome s_home{"velmor_bench_textparse"};
// Serves both as the mixer query callback and as the size handed to the CTextFrameSource objects
// in main, so both work from the same 640 × 480.
CPointV Working() { return CPointV(kWidth, kHeight); }

// The constructor builds the whole text once, and LoadText only pushes it into a host with one
// character format and one alignment, so the line count alone sets the length of the roll.
class Credits : public CTextContent {
public:
    explicit Credits(int lines)
    {
        for (int i = 0; i < lines; ++i) m_text += u"Role " + Number(i) + u"   Person Name " + Number(i * 7 % 1000) + u"\r";
    }
    bool LoadText(uint32_t, uint64_t, CSpecRichTextIo& io) override
    {
        // The text goes in as messages, which need the concrete CTextHost; another kind of io gets
        // false before anything is changed.
        auto* host = dynamic_cast<CTextHost*>(&io);
        if (!host) return false;
        RichSetText set;
        host->TxSendMessage(kEmSetTextEx, reinterpret_cast<uintptr_t>(&set), reinterpret_cast<intptr_t>(m_text.c_str()));
        RichCharFormat format;
        // The mask says which fields count: without kCfmBold here the kCfeBold bit below would be
        // ignored.
        format.mask = kCfmSize | kCfmColor | kCfmBold;
        format.effects = kCfeBold;
        // The height is held in twips, so the 28 pixels have to be scaled.
        format.height = 28 * kRichTwipsPerPixel;
        format.colour = 0x00F0F0F0;
        // Sent after the text because kScfAll formats what the control already holds.
        host->TxSendMessage(kEmSetCharFormat, kScfAll, reinterpret_cast<intptr_t>(&format));
        RichParaFormat para;
        para.mask = kPfmAlignment;
        para.alignment = kPfaCenter;
        host->TxSendMessage(kEmSetParaFormat, 0, reinterpret_cast<intptr_t>(&para));
        return true;
    }

private:
    // Puts the lowest digit in first and each higher one before it: 307 grows as 7, 07, 307. The
    // do-while makes 0 come out as "0" rather than nothing. n must not be negative, or the digit
    // arithmetic leaves the range '0' to '9'.
    static std::u16string Number(int n)
    {
        std::u16string s;
        do {
            s.insert(s.begin(), char16_t(u'0' + n % 10));
            n /= 10;
        } while (n);
        return s;
    }
    std::u16string m_text;
};

CTextDescription Roll(int lines)
{
    CTextDescription d;
    d.content = new Credits(lines);
    d.textValue = 1;
    // Each line count gets its own id, so the rolls tried by the search in main differ in id as
    // well as in text.
    d.textId = uint64_t(lines);
    d.frameWidth = kWidth;
    d.frameHeight = kHeight;
    d.area[1] = d.area[3] = 1.0f;
    d.mode = 2;
    return d;
}

}  // namespace

int main()
{
    if (s_home.path.empty() || !DrawSys_Start()) return 1;
    SysTimer_Init();
    MemMgr_Init();
    PicSize_SetMixerQuery(Working);
    const fs::path home(s_home.path);
    fs::create_directories(home / "text");
    if (!Reader_Init(CStr(home.c_str()), CStr((home / "text").c_str()))) return 1;

    // Lines enough for 20 pages: an extent of 18.5 windows.
    int low = 50, high = 600, lines = 0;
    // Declared outside the loop because the last roll tried is the one measured below, by the page
    // source and the job alike.
    CTextDescription d;
    // A binary search, which relies on the page count never falling as lines are added. It tries
    // 325 lines first; too few pages moves low to 326 and the next try is 463. Should no count
    // give exactly 20, the last one tried stands.
    while (low <= high) {
        lines = (low + high) / 2;
        d = Roll(lines);
        const int32_t count = CTextFrameSource(d, Working()).GetPageCount();
        if (count == 20) break;
        if (count < 20) low = lines + 1;
        else high = lines - 1;
    }

    // ---- render and encode, per page ----
    CTextFrameSource source(d, Working());
    // Asked again rather than taken as 20, so the per-page figures stay right when the search
    // ended on another count.
    const int32_t pages = source.GetPageCount();
    double render = 0.0, encode = 0.0;
    size_t bytes = 0;
    for (int32_t k = 0; k < pages; ++k) {
        auto start = Clock::now();
        CVideoBuffer* page = source.RenderPage(k);
        render += Bench_Since(start);
        std::vector<uint8_t> jpeg;
        // The clock restarts here so that the encode does not include the render; releasing the
        // page falls outside both times.
        start = Clock::now();
        VideoCache_EncodeFrame(*page, jpeg, 90);
        encode += Bench_Since(start);
        bytes += jpeg.size();
        page->Release();
    }
    std::printf("text pages at %dx%d: %d pages (%d lines), render %.2f ms/page, JPEG with alpha %.2f ms/page, %.1f KB/page\n",
                kWidth, kHeight, pages, lines, render / pages * 1e3, encode / pages * 1e3, double(bytes) / 1024.0 / pages);

    // ---- the job: parse, then play from the cached pages ----
    auto* job = new CTextParseJob(d);
    auto start = Clock::now();
    // The job is driven by hand on this thread: Prepare, then Step until it fails or is ready to
    // finalise, then Finish. Finish runs after a failure too, so only IsComplete below tells
    // whether the pages can be used.
    job->Prepare(CStr());
    while (!job->IsFailed() && !job->IsFinalising()) job->Step(0.0, 0);
    job->Finish();
    const double parse = Bench_Since(start);
    if (!job->IsComplete()) {
        std::printf("text parse: the job did not complete\n");
        return 1;
    }
    // 20 s at 30 fps makes 600 frames; the last is asked for at 599 / 30 = 19.97 s, just inside
    // the duration.
    const int32_t frames = int32_t(kSeconds * kFps);
    start = Clock::now();
    for (int32_t n = 0; n < frames; ++n) {
        CVideoBuffer* frame = job->GetFrame(nullptr, nullptr, double(n) / kFps, kSeconds);
        if (!frame) return 1;
        frame->Release();
    }
    const double ours = Bench_Since(start);

    // ---- ffmpeg: the same pages stacked into one tall picture, scrolled by crop ----
    const fs::path tall = home / "tall.bgra";
    {
        // The enclosing block ends the stream's life, which flushes and closes the file before
        // ffmpeg opens it.
        std::ofstream out(tall, std::ios::binary);
        for (int32_t k = 0; k < pages; ++k) {
            CVideoBuffer* page = job->ReadPage(k);
            if (!page) return 1;
            // Written row by row because the pitch may be wider than the 2560 bytes of pixels, and
            // raw video has no room for padding.
            for (int32_t y = 0; y < kHeight; ++y)
                out.write(reinterpret_cast<const char*>(page->GetPlane(0) + size_t(y) * page->GetPitch(0)), kWidth * 4);
            page->Release();
        }
    }
    const int32_t extent = job->GetExtent().y;
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight * pages);
    // The single picture is looped without end and restamped one tick per frame. The crop's y
    // grows by extent / 599 a frame, so an extent of 8880 gives 4447 at frame 300 and 8880 at the
    // last; min holds it there. The inner quotes keep the comma in min from ending the filter.
    const std::string crop = "loop=loop=-1:size=1:start=0,settb=1/" + std::to_string(kFps) + ",setpts=N,crop=" + std::to_string(kWidth) +
                             ":" + std::to_string(kHeight) + ":0:'min(n*" + std::to_string(extent) + "/" +
                             std::to_string(frames - 1) + "," + std::to_string(extent) + ")'";
    start = Clock::now();
    // The frame limit is what stops the endless loop. The time taken covers the whole process,
    // with its start-up and the reading of the file.
    const bool ran = Bench_RunTool({"ffmpeg", "-v", "error", "-nostdin", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", size, "-r",
                                    std::to_string(kFps), "-i",
                                    tall.string(), "-vf", crop, "-frames:v", std::to_string(frames), "-f", "null", "-"});
    const double peer = Bench_Since(start);
    if (!ran) {
        std::printf("text parse: ffmpeg could not scroll the pages\n");
        return 1;
    }
    std::printf("text job parse of %d pages: %.2f s (%.2f ms/page)\n", pages, parse, parse / pages * 1e3);
    std::printf("play %d frames at %d fps from the cached pages: %.3f s (%.2f ms/frame)\n", frames, kFps, ours,
                ours / frames * 1e3);
    std::printf("ffmpeg crop over the stacked pages to the null muxer:     %.3f s (%.2f ms/frame)\n", peer, peer / frames * 1e3);
    std::printf("ratio: %.2f\n", ours / peer);
    // The job is let go before the reader it worked under is shut down.
    job->Release();
    Reader_Kill();
    return 0;
}
