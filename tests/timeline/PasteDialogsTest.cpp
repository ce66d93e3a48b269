// The questions before files are laid out in a mix: the wait for their parsing and the
// paste-files dialog's analysis, summary and stored settings. Media by sox and ffmpeg.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "MixFixture.h"
#include "analysis/ParseJob.h"
#include "analysis/ParsingMgr.h"
#include "foundation/AppVersion.h"
#include "mixdoc/WaitParseDlg.h"
#include "shell/Registry.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/MsgLoop.h"
#include "platform/window/WinMessages.h"
#include "platform/resources/ResModule.h"
#include "platform/window/WinInject.h"
#include "shell/SkinGraphics.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobProgress.h"

namespace velmor {
namespace {

void Click(CWndCore* window, CGrob* control)
{
    const CRectV r = control->GetRect();
    const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    WinInject_Mouse(window->GetWindow(), WinMouseAction::Move, WinMouseButton::None, x, y, 0);
    window->PumpMessages();
    WinInject_Mouse(window->GetWindow(), WinMouseAction::Press, WinMouseButton::Left, x, y, kKeyStateLButton);
    window->PumpMessages();
    WinInject_Mouse(window->GetWindow(), WinMouseAction::Release, WinMouseButton::Left, x, y, 0);
    window->PumpMessages();
}

class PasteDialogs : public MixFixture {
protected:
    void SetUp() override
    {
        MixFixture::SetUp();
        ASSERT_EQ(Registry_Start(GetAppVersion()), 1);
        skin = Res_LoadModule(VELMOR_WENDRA);
        GIDX_Init(skin);
        DlgResParser_Kill();
        ASSERT_EQ(DlgResParser_Init(skin), 1);
        ASSERT_TRUE(DlgMgr_Init("VelmorPC"));
        folder = TestHome() / ("paste-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        if (CParsingMgr* mgr = CParsingMgr::Get()) {
            mgr->SetPaused(false);
            mgr->Release();
        }
        DlgMgr_Kill();
        DlgResParser_Kill();
        GIDX_Kill();
        Res_FreeModule(skin);
        MixFixture::TearDown();
    }
    static void SetPaused(bool paused)
    {
        CParsingMgr* mgr = CParsingMgr::Get();
        ASSERT_NE(mgr, nullptr);
        mgr->SetPaused(paused);
        mgr->Release();
    }
    // A tone by sox that is not parsed yet.
    CStr RawTone(const std::string& name, double seconds)
    {
        const std::filesystem::path path = folder / name;
        EXPECT_TRUE(RunTool("sox -D -n -r 44100 -c 2 -b 16 '" + path.string() + "' synth " + std::to_string(seconds) +
                            " sine 440 vol 0.5"));
        return CStr(path.c_str());
    }
    static int32_t JobState(const CStr& path)
    {
        CParseEntry* entry = CParseEntry::GetOrCreate(path, false, nullptr);
        if (!entry) return -1;
        CAudioParseJob* job = entry->GetAudioJob();
        const int32_t state = job ? job->GetState() : -1;
        if (job) job->Release();
        entry->Release();
        return state;
    }

    ResModule* skin = nullptr;
    std::filesystem::path folder;
};

TEST_F(PasteDialogs, WaitShowsNothingForParsedFiles)
{
    CStrArray paths;
    paths.Add(Tone(folder / "a.wav", 440, 1));
    paths.Add(Tone(folder / "b.wav", 550, 1));
    CWaitParseDlg dlg(0, paths, CStr(u"wait"));
    EXPECT_FALSE(dlg.HasPending());
    EXPECT_EQ(dlg.GetTotal(), 0.0f);
    EXPECT_EQ(WaitParseDlg_Run(paths, CStr(u"wait")), 1);
}

TEST_F(PasteDialogs, WaitEndsByContinueAbortOrWhenAllIsParsed)
{
    SetPaused(true);
    CStrArray paths;
    paths.Add(RawTone("a.wav", 1));
    paths.Add(RawTone("b.wav", 1));
    for (const CStr& path : paths) {
        CParseEntry* entry = CParseEntry::GetOrCreate(path, true, nullptr);
        ASSERT_NE(entry, nullptr);
        entry->Release();
    }

    {
        CWaitParseDlg dlg(0, paths, CStr(u"wait"));
        ASSERT_TRUE(dlg.HasPending());
        EXPECT_EQ(dlg.GetWatchedCount(), 2);
        EXPECT_EQ(dlg.GetTotal(), 200.0f);
        ASSERT_TRUE(dlg.Create(false));
        Click(&dlg, dlg.GetButton(CWaitParseDlg::kAbortId));
        EXPECT_EQ(dlg.GetResult(), 0);
    }
    for (const CStr& path : paths) EXPECT_EQ(JobState(path), kJobPending) << "Abort leaves the jobs queued";
    {
        CWaitParseDlg dlg(0, paths, CStr(u"wait"));
        ASSERT_TRUE(dlg.Create(false));
        Click(&dlg, dlg.GetButton(CWaitParseDlg::kContinueId));
        EXPECT_EQ(dlg.GetResult(), 1);
    }

    CWaitParseDlg dlg(0, paths, CStr(u"wait"));
    ASSERT_TRUE(dlg.Create(false));
    dlg.CheckProgress();
    EXPECT_EQ(dlg.GetPercent(), 0.0f);
    SetPaused(false);
    for (int i = 0; i < 60000 && dlg.HasPending(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        dlg.CheckProgress();
    }
    EXPECT_FALSE(dlg.HasPending());
    EXPECT_EQ(dlg.GetPercent(), 100.0f);
    EXPECT_EQ(dlg.GetResult(), 1) << "the dialog ends itself once everything is parsed";
}

}  // namespace
}  // namespace velmor
