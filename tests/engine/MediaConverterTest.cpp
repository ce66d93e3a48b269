// The media converter over files made by ffmpeg, written to AVI with raw pictures so that
// ffmpeg's framemd5 shows repeats exactly: frame rates, bars from cropdetect, where the
// output begins, and the reader's frames left as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EngineTestEnv.h"
#include "TestHome.h"
#include "ToolRun.h"
#include "engine/MediaConverter.h"
#include "engine/RenderFile.h"
#include "engine/RenderJobChain.h"
#include "export/EncoderMgr.h"
#include "export/targets/TargetSize.h"
#include "media/AudioFormat.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "media/VideoFormat.h"
#include "platform/dialogs/ScriptedDialogHost.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

// Drives the converter in two ways: stepped by hand on the test's own thread, and as a whole job
// on the render chain. In the stepped tests a generated source goes through a converter and an
// encoder manager into one AVI, which is then reduced to a list of picture checksums or a crop
// rectangle. Comparing neighbouring checksums shows which pictures were repeated without knowing
// what any of them looks like. Two tests write no output at all and look at the fitted frame or at
// the prepared readers directly. The fixture starts the engine before the render chain and stops
// them in the opposite order.
constexpr int32_t kTarget640x360 = 16;
constexpr int32_t kTarget640x480 = 17;

class MediaConverterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The wrapper is needed because a fatal failure inside the helper returns only from the
        // helper; without it the setup would go on with a half-started engine.
        ASSERT_NO_FATAL_FAILURE(EngineTest_Start(&dialogs, "mcache-", cache));
        ASSERT_TRUE(RenderJobChain_Init());
    }
    void TearDown() override
    {
        RenderJobChain_Kill();
        EngineTest_Stop();
    }

    // A moving test picture (a new picture every source frame), with a tone when asked.
    CStr Source(const std::string& name, int width, int height, int rate, double seconds, bool tone)
    {
        // The extension in the name picks the container, as ffmpeg goes by it. The failure check
        // below is an EXPECT because gtest's ASSERT macros cannot be used in a function that
        // returns a value.
        const fs::path path = dir / name;
        std::ostringstream args;
        args << "-f lavfi -i testsrc2=s=" << width << "x" << height << ":r=" << rate << ":d=" << seconds;
        if (tone) args << " -f lavfi -i sine=f=440:d=" << seconds;
        args << " -c:v mjpeg -q:v 2 -pix_fmt yuvj420p";
        if (tone) args << " -c:a pcm_s16le -shortest";
        args << " '" << path.string() << "'";
        EXPECT_TRUE(Ffmpeg(args.str()));
        return CStr(path.c_str());
    }

    // The whole source through the converter into an AVI of the target's size at rate.
    fs::path Convert(const CStr& source, bool audio, bool video, int32_t target, float rate)
    {
        // Each call writes the same path, so a returned file must be examined before the next call
        // replaces it.
        const fs::path out = dir / "out.avi";
        // A file left by an earlier call could otherwise pass for this call's output. Removing a
        // file that is not there is no error.
        fs::remove(out);
        CEncoderMgr mgr(audio, video, false);
        mgr.SetOutputPath(CStr(out.c_str()));
        mgr.SetTargetId(target);
        mgr.SetFrameRate(rate);
        {
            // The converter holds the manager's address, so it lives in an inner block and is gone
            // before the manager is closed. It is also opened on the source before the manager
            // opens the output.
            CMediaConverter converter(&mgr);
            EXPECT_TRUE(converter.Open(source));
            CAudioFormat audioFormat;
            if (audio) audioFormat.SetDefaultPcm();
            CVideoFormat videoFormat;
            const CTargetFrameSize size = TargetSize_GetFrameSize(target);
            if (video) videoFormat.Set(CPointV{size.width, size.height}, rate, 0, 24, 0, 0);
            CStr error;
            EXPECT_EQ(mgr.Open(error, audioFormat, videoFormat, 0, -1.0), 1) << error.ToUtf8();
            // The bound turns a converter that never finishes into a failed check after the loop
            // instead of a hung test. The two streams take turns, and one that has ended is not
            // called again.
            for (int i = 0; i < 100000 && !converter.IsDone(); ++i) {
                if (!converter.IsAudioEnded()) converter.AudioThreadProc();
                if (!converter.IsVideoEnded()) converter.VideoThreadProc();
            }
            EXPECT_TRUE(converter.IsDone());
        }
        EXPECT_EQ(mgr.Close(), 1);
        return out;
    }

    // The picture checksums of the video stream, in order.
    static std::vector<std::string> Pictures(const fs::path& file)
    {
        std::istringstream in(ToolOutput("ffmpeg -v error -nostdin -i '" + file.string() + "' -map 0:v -f framemd5 -"));
        std::vector<std::string> sums;
        std::string line;
        while (std::getline(in, line)) {
            // Lines beginning with # are framemd5's header; each other line is one picture.
            if (line.empty() || line[0] == '#') continue;
            // The checksum is the last comma-separated field. The timestamps before it are
            // dropped, as they would make two identical pictures differ.
            sums.push_back(line.substr(line.rfind(',') + 1));
        }
        return sums;
    }

    // Counts pictures equal to the one just before: A A A B gives 2, A B A gives 0, and an empty
    // list gives 0.
    static int Repeats(const std::vector<std::string>& sums)
    {
        int repeats = 0;
        for (size_t i = 1; i < sums.size(); ++i) repeats += sums[i] == sums[i - 1];
        return repeats;
    }

    ScriptedDialogHost dialogs;
    fs::path cache;
    ToolDir dir;
};

}  // namespace

TEST_F(MediaConverterTest, FrameRatesRepeatOrDropSourcePictures)
{
    {
        SCOPED_TRACE("25 to 30");
        const fs::path out = Convert(Source("25.avi", 320, 240, 25, 2.0, false), false, true, kTarget640x480, 30.0f);
        EXPECT_EQ(ToolOutput("ffprobe -v error -of csv=p=0 -show_entries stream=width,height,r_frame_rate '" +
                             out.string() + "'"),
                  "640,480,30/1\n");
        const std::vector<std::string> sums = Pictures(out);
        // Two seconds at 30 fps make 60 pictures from 50 source pictures, so about 10 are repeats,
        // which is the sixth checked next.
        EXPECT_NEAR(double(sums.size()), 60.0, 2.0);
        // Every source picture once or twice: one written picture in six repeats.
        EXPECT_NEAR(double(Repeats(sums)), double(sums.size()) / 6.0, 2.0);
        // Guards the spread of the repeats, which the total alone would not: three equal pictures
        // in a row fail.
        for (size_t i = 2; i < sums.size(); ++i) EXPECT_FALSE(sums[i] == sums[i - 1] && sums[i] == sums[i - 2]) << i;
    }
    {
        SCOPED_TRACE("60 to 30");
        const fs::path out = Convert(Source("60.avi", 320, 240, 60, 2.0, false), false, true, kTarget640x480, 30.0f);
        const std::vector<std::string> sums = Pictures(out);
        EXPECT_NEAR(double(sums.size()), 60.0, 2.0);
        // 120 source pictures become 60, so every other one is dropped and no picture may be shown
        // twice.
        EXPECT_EQ(Repeats(sums), 0);
    }
}

TEST_F(MediaConverterTest, OtherAspectsGetBlackBars)
{
    // The picture keeps its shape and is centred. 320 x 240 in 640 x 360 grows 1.5 times to 480 x
    // 360, leaving (640 - 480) / 2 = 80 at each side; 320 x 180 in 640 x 480 doubles to 640 x 360,
    // leaving (480 - 360) / 2 = 60 above and below.
    const struct {
        int width, height;
        int32_t target;
        const char* crop;  // w:h:x:y of the picture inside the bars
    } cases[] = {
        {320, 240, kTarget640x360, "480:360:80:0"},
        {320, 180, kTarget640x480, "640:360:0:60"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.crop);
        const fs::path out = Convert(Source("aspect.avi", c.width, c.height, 25, 1.0, false), false, true, c.target,
                                     25.0f);
        // cropdetect reports in ffmpeg's log, which goes to stderr, hence the redirection.
        const std::string log = ToolOutput("ffmpeg -nostdin -i '" + out.string() +
                                           "' -vf cropdetect=limit=24:round=2:reset=1 -f null - 2>&1");
        const size_t at = log.rfind("crop=");
        ASSERT_NE(at, std::string::npos) << log;
        // Skips the five characters of "crop=" and takes the rest of that line. If no line end
        // follows, the length is larger than the text and substr stops at its end.
        EXPECT_EQ(log.substr(at + 5, log.find_first_of("\r\n", at) - at - 5), c.crop);
    }
}

TEST_F(MediaConverterTest, WithoutSoundTheOutputBeginsAtTheFirstPictureWithSoundAtZero)
{
    // The pictures begin half a second into the file (FLV keeps each picture's time).
    const fs::path late = dir / "late.flv";
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc2=s=320x240:r=25:d=1 -vf setpts=PTS+0.5/TB -c:v libx264 -preset "
                       "ultrafast -pix_fmt yuv420p '" + late.string() + "'"));
    const fs::path out = Convert(CStr(late.c_str()), false, true, kTarget640x480, 25.0f);
    // One second of pictures at 25 fps. Had the empty half second been kept, there would be about
    // 37.
    EXPECT_NEAR(double(Pictures(out).size()), 25.0, 1.0);

    const fs::path withTone = dir / "late-tone.flv";
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=f=440:d=1.5 -f lavfi -i testsrc2=s=320x240:r=25:d=1 -map 0:a -map 1:v "
                       "-c:a aac -c:v libx264 -preset ultrafast -pix_fmt yuv420p -vf setpts=PTS+0.5/TB '" +
                       withTone.string() + "'"));
    const fs::path both = Convert(CStr(withTone.c_str()), true, true, kTarget640x480, 25.0f);
    const std::vector<std::string> sums = Pictures(both);
    // 0.5 s of the first picture, then the others.
    ASSERT_GE(sums.size(), 36u);
    // Half a second at 25 fps is 12.5 pictures, so indexes 0 to 11 lie surely within the held
    // first picture, and index 14 checked below surely after it.
    for (size_t i = 1; i < 12; ++i) EXPECT_EQ(sums[i], sums[0]) << i;
    EXPECT_NE(sums[14], sums[0]);
}

TEST_F(MediaConverterTest, FittingLeavesTheReadersTopDownFrameAloneAndComesOutUpright)
{
    MemMgr_Init();
    CVideoBuffer* frame = MemMgr_GetVideoBuffer(CPointV(4, 2), kPixelRgb24);
    ASSERT_NE(frame, nullptr);
    frame->SetTopDown(true);
    // Row 0 in memory, the top row, white; row 1 black.
    std::memset(frame->GetPlane(0), 255, size_t(frame->GetPitch(0)));
    std::memset(frame->GetPlane(0) + frame->GetPitch(0), 0, size_t(frame->GetPitch(0)));
    // A copy of the whole plane, so that a change to any byte of the reader's frame shows, not
    // only one in the pixels sampled later.
    const std::vector<uint8_t> before(frame->GetPlane(0), frame->GetPlane(0) + frame->GetPlaneSize(0));

    CVideoBuffer* fitted = CMediaConverter::FitFrame(frame, 8, 6);
    ASSERT_NE(fitted, nullptr);
    // A new buffer is required here: with the same one, the comparison with the copy would say
    // nothing about the fitted result, and the releases at the end would hit one object twice.
    ASSERT_NE(fitted, frame);
    EXPECT_TRUE(frame->IsTopDown());
    EXPECT_EQ(std::vector<uint8_t>(frame->GetPlane(0), frame->GetPlane(0) + frame->GetPlaneSize(0)), before);
    // Upright in picture rows: top bar black, the white row at picture row 2, black under it.
    CVideoBuffer* rgb = fitted->GetRGB24();
    ASSERT_NE(rgb, nullptr);
    const auto pixel = [&](int x, int y) {
        // Turns a picture row counted from the top into a memory row. In a bottom-up buffer of
        // height 6, picture row 2 is memory row 3.
        const int row = rgb->IsTopDown() ? y : rgb->GetHeight() - 1 - y;
        return rgb->GetPlane(0)[row * rgb->GetPitch(0) + x * 3];
    };
    // The expected values are those of the 4 x 2 picture set unscaled in the middle of 8 x 6, from
    // column 2 and row 2. Column 4 crosses it, while column 0 is in the left bar and stays black
    // even beside the white row.
    EXPECT_EQ(pixel(4, 1), 0);
    EXPECT_EQ(pixel(4, 2), 255);
    EXPECT_EQ(pixel(4, 3), 0);
    EXPECT_EQ(pixel(0, 2), 0);
    rgb->Release();
    fitted->Release();
    frame->Release();
}

TEST_F(MediaConverterTest, StreamChoicesPrepareOnlyWhatTheFileHas)
{
    const CStr video = Source("both.avi", 320, 240, 25, 1.0, true);
    CEncoderMgr audioOnly(true, false, false);
    audioOnly.SetTargetId(kTarget640x480);
    CMediaConverter converter(&audioOnly);
    ASSERT_TRUE(converter.Open(video));
    EXPECT_TRUE(converter.HasAudioReader());
    EXPECT_FALSE(converter.HasVideoReader());
    // A stream that was not asked for counts as ended from the start, which lets a loop waiting
    // for both streams finish with one.
    EXPECT_TRUE(converter.IsVideoEnded());
    EXPECT_FALSE(converter.IsAudioEnded());

    // Video only of a file without pictures: nothing prepared, no save dialog asked.
    const fs::path tone = dir / "tone.wav";
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=f=440:d=1 '" + tone.string() + "'"));
    // Starts as true so that the check below passes only if the job itself clears it.
    bool prepared = true;
    { CRenderFile job(CStr(tone.c_str()), 1, 0, prepared); }
    EXPECT_FALSE(prepared);
    EXPECT_TRUE(dialogs.files.empty());
    EXPECT_TRUE(Convert_CanConvert(CStr(tone.c_str())));
    EXPECT_TRUE(Convert_CanConvert(video));
    EXPECT_FALSE(Convert_CanConvert(CStr((dir / "none.avi").c_str())));
}

// The conversion job end to end: the save dialog answered with size row 200 (MP4, H.264
// and AAC at 1280 x 720, 30 fps), the job run on the render chain, the file read by ffprobe.
TEST_F(MediaConverterTest, AConversionJobWritesTheChosenSizeAndRate)
{
    const CStr source = Source("job.avi", 320, 240, 25, 2.0, true);
    const fs::path out = dir / "job.mp4";
    // The dialog is answered with a position in the list, not with the size's id, so the row is
    // looked up. It stays -1 if the id is missing, and the assertion then ends the test.
    int32_t row = -1;
    const auto rows = TargetSize_GetRows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == 200) row = int32_t(i);
    ASSERT_GE(row, 0);
    // The answer must be queued before the job is constructed, because the constructor is what
    // asks for the file.
    dialogs.AnswerFile(ScriptedDialogHost::FileAnswer{
        out.string(), 1, {{ScriptedDialogHost::PanelStep::kSelect, 2245, row, {}}}});
    bool prepared = false;
    CRenderFile job(source, 4, 0, prepared);
    ASSERT_TRUE(prepared);
    RenderOutputInfo info;
    job.GetOutputInfo(info);
    EXPECT_EQ(info.hasAudio, 1);
    EXPECT_EQ(info.hasVideo, 1);
    EXPECT_EQ(info.targetId, 200);
    EXPECT_FLOAT_EQ(info.frameRate, 30.0f);
    ASSERT_TRUE(job.Start());
    // Waits at least a minute in all before giving up, as the job runs on another thread.
    for (int i = 0; i < 60000 && !job.IsDone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(job.IsDone());
    job.Close();
    // ffprobe prints a line for each stream. Sound has no width or height, so its line holds only
    // the codec and an empty rate of 0/0.
    EXPECT_EQ(ToolOutput("ffprobe -v error -of csv=p=0 -show_entries stream=codec_name,width,height,r_frame_rate '" +
                         out.string() + "'"),
              "aac,0/0\nh264,1280,720,30/1\n");
    const double duration =
        std::stod(ToolOutput("ffprobe -v error -of csv=p=0 -show_entries format=duration '" + out.string() + "'"));
    // Going from 25 to 30 fps must change the number of pictures, not the playing time.
    EXPECT_NEAR(duration, 2.0, 0.1);
}
