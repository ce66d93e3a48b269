// The main frame over a window of the layer with the engine's services started as the
// program starts them, for the clip-editor tabs, the application facade and the reload
// of every mix: media made by sox and ffmpeg, ticks stepped by hand.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "EngineTestEnv.h"
#include "ShellDialogFixture.h"
#include "editors/SnipdeckWnd.h"
#include "engine/Timeline.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/files/MixingWnd.h"
#include "shell/appstart/MainApp.h"
#include "shell/appstart/MainFrame.h"
#include "shell/appstart/SnipdeckTabs.h"
#include "timeline/TimelineWnd.h"

namespace velmor::test {

class SnipdeckFrame : public ShellDialogs, public WinProcedure {
protected:
    void SetUp() override
    {
        ShellDialogs::SetUp();
        ASSERT_NO_FATAL_FAILURE(EngineTest_Start(&dialogs, "snipcache-", cache));
        window = Win_Create(this, WinRect{0, 0, 1000, 700});
        ASSERT_NE(window, 0u);
        folder = TestHome() / ("media-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        app.reset();
        App_Set(nullptr);
        Win_Destroy(window);
        EngineTest_Stop();
        ShellDialogs::TearDown();
    }
    intptr_t WindowProc(WindowId, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        return app && app->OnMessage(message, wParam, lParam);
    }

    CMainFrame& Start()
    {
        app = std::make_unique<CMainApp>(window);
        App_Set(app.get());
        app->CreateMainFrame();
        Frame().SetPlacement(CRectV(0, 0, 1000, 700));
        Frame().GetMixingWnd()->CloseAll(false);
        return Frame();
    }
    CMainFrame& Frame() { return *app->GetFrame(); }
    CSnipdeckTabs& Tabs() { return *Frame().GetSnipdeckTabs(); }

    // One labelling pass of the panel, as the every-100-ticks divider raises it.
    void Pass()
    {
        CGrobTickInfo tick;
        for (int32_t i = 0; i < 400 && !tick.HasFired(kTickDiv100); ++i) tick.Advance(0.0, CPointV(), CPointV());
        Tabs().OnTick(tick);
    }

    CStr Wav(const std::string& name, double seconds)
    {
        return EngineTest_SoxTone(folder / name, 440, seconds, 0.5);
    }
    CStr Png(const std::string& name)
    {
        const std::filesystem::path path = folder / name;
        EXPECT_TRUE(Ffmpeg("-f lavfi -i color=c=blue:s=64x48 -frames:v 1 '" + path.string() + "'"));
        return CStr(path.c_str());
    }
    // A short movie, with or without sound.
    CStr Movie(const std::string& name, bool sound)
    {
        const std::filesystem::path path = folder / name;
        const std::string audio = sound ? " -f lavfi -i sine=frequency=440:sample_rate=44100 -c:a aac -ac 2" : "";
        EXPECT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=25" + audio + " -t 1 -c:v mpeg4 '" + path.string() +
                           "'"));
        const CStr file(path.c_str());
        if (sound) EngineTest_WaitParsed(file);
        return file;
    }

    // A mix in a new tab of the Mixing Window with one audio item of the file.
    CTimeline* MixUsing(const CStr& path)
    {
        CMixingWnd& mixing = *Frame().GetMixingWnd();
        CTimeline* doc = mixing.GetMixWindow(mixing.NewMix(true))->GetDocument();
        CSpecLock lock(kSpecLockBoth, doc);
        doc->AddLane(kSpecLaneAudio)->AddItem(kSpecMediaAudio, path, 0.0, 0.0, -1.0, 0.0);
        return doc;
    }

    WindowId window = 0;
    std::unique_ptr<CMainApp> app;
    std::filesystem::path cache;
    std::filesystem::path folder;
};

}  // namespace velmor::test
