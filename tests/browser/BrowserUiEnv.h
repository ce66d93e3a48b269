// The services a browser pane's test needs, started as the program starts them and taken
// down again: the program's dialogs and skin, the stepped clock, the null audio device,
// the test's message-box host, the file types and media stores in a home of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "MediaStoreEnv.h"
#include "ProgramDialogs.h"
#include "TestHome.h"
#include "engine/AudioIO.h"
#include "foundation/SysInfo.h"
#include "foundation/SysTimer.h"
#include "media/FileTypes.h"
#include "media/MemMgr.h"
#include "platform/dialogs/DialogHost.h"
#include "toolkit/Grob.h"

namespace velmor::test {

struct BrowserUiEnv {
    // home becomes <run home>/<prefix><test name>, emptied; use ASSERT_NO_FATAL_FAILURE.
    void Start(DialogHost* dialogs, const std::string& prefix)
    {
        setenv("VELMOR_AUDIO", "null", 1);
        ASSERT_NO_FATAL_FAILURE(ProgramDialogs_Start(VELMOR_WENDRA, &module));
        SysTimer_SetTestMode(true, 5000000);
        ASSERT_TRUE(SysTimer_Init());
        ASSERT_TRUE(SysInfo_Init());
        MemMgr_Init();
        ASSERT_EQ(AudioIO_Init(), 1);
        ASSERT_EQ(FileTypes_Init(), 1);
        Dialogs_SetHost(dialogs);
        home = TestHome() / (prefix + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home / "media");
        ASSERT_NO_FATAL_FAILURE(::test::MediaStores_Start(home / "store"));
    }
    void Stop()
    {
        ::test::MediaStores_Stop();
        Dialogs_SetHost(nullptr);
        AudioIO_Term();
        MemMgr_Kill();
        SysTimer_Kill();
        SysTimer_SetTestMode(false);
        GIDX_Kill();
        DlgMgr_Kill();
        DlgResParser_Kill();
        if (module) Res_FreeModule(module);
        module = nullptr;
        WinSys_Stop();
    }

    ResModule* module = nullptr;
    std::filesystem::path home;
};

// Ticks a pane by hand, 10 ms of the test clock a tick, as its window's clock would.
inline void BrowserUi_Ticks(CGrob& grob, int count)
{
    static CGrobTickInfo tick;
    static double time = 0.0;
    for (int i = 0; i < count; ++i) {
        time += 0.01;
        tick.Advance(time, CPointV(), CPointV());
        grob.Tick(tick);
    }
}

}  // namespace velmor::test
