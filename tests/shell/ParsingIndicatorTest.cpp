// The parsing indicator of the running frame over the program's own parsing: for a
// sound file, a movie with sound and a still, loaded as a person loads them, it ends at
// 100 % and goes away.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "SnipdeckFacadeFixture.h"
#include "ToolRun.h"
#include "analysis/ParseEntry.h"
#include "analysis/ParseJob.h"
#include "analysis/ParsingMgr.h"
#include "shell/appstart/MenuBar.h"
#include "shell/appstart/ParsingIndicator.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;

class ParsingIndicatorRun : public test::SnipdeckFrame {
protected:
    CParsingIndicator& Indicator() { return *Frame().GetMenuBar()->GetIndicator(); }
};

TEST_F(ParsingIndicatorRun, EndsAtOneHundredPercentAndGoesAwayForSoundAMovieAndAStill)
{
    Start();
    Pass();
    // Fresh files, so that the parsing has work to do.
    const fs::path wav = folder / "tone.wav", movie = folder / "movie.mp4", still = folder / "still.jpg";
    ASSERT_TRUE(RunTool("sox -D -n -r 44100 -c 2 -b 16 '" + wav.string() + "' synth 3 sine 440 vol 0.5"));
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440 -t 3 -c:v mpeg4 "
                       "-c:a aac '" + movie.string() + "'"));
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=320x240 -frames:v 1 '" + still.string() + "'"));

    CGrobButton& button = Indicator().GetButton();
    for (const fs::path& file : {wav, movie, still}) {
        const CStr path(file.c_str());
        Pass();
        ASSERT_EQ(Snipdeck_OpenMedia(&Tabs(), path), 1) << file;
        float last = 0.0f;
        bool gone = false;
        // Bounded: a few seconds of parsing at most for these files.
        for (int i = 0; i < 3000 && !gone; ++i) {
            Indicator().Refresh();
            if (!button.IsVisible()) {
                gone = true;
                break;
            }
            const float shown = button.GetFillLevel();
            EXPECT_GE(shown, last) << file << ": the progress never goes back";
            last = shown;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(gone) << file << ": still showing \"" << button.GetText().ToUtf8() << "\"";
        CParsingMgr* mgr = CParsingMgr::Get();
        ASSERT_NE(mgr, nullptr);
        const ParseStats stats = mgr->GetStats();
        mgr->Release();
        EXPECT_EQ(stats.jobs, 0) << file;
        CParseEntry* entry = CParseEntry::GetOrCreate(path, false, nullptr);
        ASSERT_NE(entry, nullptr) << file;
        // The entry's queued work ended, at 100 %: the sound, a movie's pictures and a still.
        EXPECT_TRUE(entry->IsComplete()) << file;
        EXPECT_FALSE(entry->HasFailedJob()) << file;
        for (int32_t kind : {kParseAudio, kParseVideo, kParseImage}) {
            if (entry->IsJobQueued(kind)) {
                EXPECT_EQ(entry->GetJobProgress(kind), 100.0f) << file << " " << kind;
            }
        }
        entry->Release();
    }
}

}  // namespace
}  // namespace velmor
