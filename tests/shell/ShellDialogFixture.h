// Test fixture of the shell's dialogs: the window layer on the offscreen platform, the
// dialog classes, the program's own templates from the built resource library, a scripted
// dialog host and a registry of the test's own below the run's home.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <filesystem>
#include <string>

#include "ProgramDialogs.h"
#include "TestHome.h"
#include "foundation/AppVersion.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/resources/ResModule.h"
#include "platform/window/WinQt.h"
#include "platform/window/Window.h"
#include "shell/settings/Registry.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/MsgLoop.h"

namespace velmor::test {

class ShellDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedHome = std::getenv("VELMOR_HOME");
        std::string folder = m_savedHome + "/dialogs.XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        setenv("VELMOR_HOME", folder.c_str(), 1);
        Dialogs_SetHost(&dialogs);
        ASSERT_EQ(Registry_Start(GetAppVersion()), 1);
        ASSERT_NO_FATAL_FAILURE(ProgramDialogs_Start(VELMOR_WENDRA, &m_module, false));
    }
    void TearDown() override
    {
        DlgMgr_Kill();
        Pump();
        DlgResParser_Kill();
        if (m_module) Res_FreeModule(m_module);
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

    // A picture of the window for a person to look at, in the run's scratch folder.
    static void SavePng(WindowId window, const char* name)
    {
        Pump();
        QWidget* widget = WinQt_Widget(window);
        ASSERT_NE(widget, nullptr);
        const std::filesystem::path path = TestHome() / name;
        const QImage picture = widget->grab().toImage();
        ASSERT_TRUE(picture.save(QString::fromStdString(path.string())));
        // Something was drawn on the face: more than one colour.
        const QRgb first = picture.pixel(0, 0);
        bool drawn = false;
        for (int y = 0; y < picture.height() && !drawn; ++y)
            for (int x = 0; x < picture.width() && !drawn; ++x) drawn = picture.pixel(x, y) != first;
        EXPECT_TRUE(drawn) << name;
        std::printf("%s: %s\n", name, path.c_str());
    }

    ScriptedDialogHost dialogs;

private:
    std::string m_savedHome;
    ResModule* m_module = nullptr;
};

}  // namespace velmor::test
