// The window layer, the dialog manager and the program's resource library started as the
// program starts them, for tests that open the program's own dialogs.
#pragma once

#include <gtest/gtest.h>

#include "platform/resources/ResModule.h"
#include "platform/window/Window.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/MsgLoop.h"

namespace velmor::test {

// Loads the library into *module and parses its dialogs; with skin, its pictures too.
// A fatal failure ends only this call: call it through ASSERT_NO_FATAL_FAILURE.
inline void ProgramDialogs_Start(const char* library, ResModule** module, bool skin = true)
{
    ASSERT_TRUE(WinSys_Start());
    ASSERT_TRUE(DlgMgr_Init("VelmorPC"));
    *module = Res_LoadModule(library);
    ASSERT_NE(*module, nullptr);
    DlgResParser_Kill();
    ASSERT_EQ(DlgResParser_Init(*module), 1);
    if (skin) GIDX_Init(*module);
}

}  // namespace velmor::test
