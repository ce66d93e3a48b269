// Test fixture of the install controller's windows: the controller's own settings and
// resources, the window layer on the offscreen platform, a scripted dialog host and a
// home of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "foundation/Framework.h"
#include "foundation/SysTimer.h"
#include "installer/InstallSkin.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/window/Window.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/MsgLoop.h"

namespace velmor::test {

class KestraneWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedHome = std::getenv("VELMOR_HOME");
        std::string folder = m_savedHome + "/kestrane.XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        setenv("VELMOR_HOME", folder.c_str(), 1);
        Install_RegisterProgramSettings();
        Dialogs_SetHost(&dialogs);
        ASSERT_TRUE(WinSys_Start());
        ASSERT_TRUE(DlgMgr_Init(kInstallAppName));
        ASSERT_NE(Install_GetResModule(), nullptr);
        DlgResParser_Kill();
        ASSERT_EQ(DlgResParser_Init(Install_GetResModule(), kInstallStatusTemplate), 1);
        Framework_Init(Install_GetResModule(), 0);
    }
    void TearDown() override
    {
        Pump();
        Framework_Term();
        DlgMgr_Kill();
        DlgResParser_Kill();
        WinSys_Stop();
        Dialogs_SetHost(nullptr);
        setenv("VELMOR_HOME", m_savedHome.c_str(), 1);
    }

    // Handles what is queued and due (a bounded number of messages).
    static void Pump()
    {
        PostedMessage message;
        for (int i = 0; i < 1000 && WinMsg_Peek(message, true); ++i) WinMsg_Dispatch(message);
    }

    ScriptedDialogHost dialogs;

private:
    std::string m_savedHome;
};

// Steps the shared clock by 50 ms over and over while a wait or the flow runs on
// another thread.
class ClockStepper {
public:
    ClockStepper()
    {
        SysTimer_SetTestMode(true, 1000);
        SysTimer_Init();
        m_thread = std::thread([this] {
            while (!m_stop) {
                SysTimer_TestStep(50);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    ~ClockStepper()
    {
        m_stop = true;
        m_thread.join();
        SysTimer_Kill();
        SysTimer_SetTestMode(false);
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace velmor::test
