#include <gtest/gtest.h>

#include <string>

#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/dialogs/qt/QtDialogHost.h"

using namespace velmor;

// Before the program sets Qt's host, a box or picker never waits: the box answers 0 and
// the pickers cancel. An installed host goes before the base; removing it restores the base.
TEST(DialogHostChoice, HeadlessUntilABaseIsSetAndInstalledHostsGoFirst)
{
    MessageBoxRequest box;
    box.caption = "VelmorPC";
    box.text = "Nobody sees this";
    EXPECT_EQ(Dialogs_Host().MessageBox(box), 0);
    std::string path;
    int index = 1;
    EXPECT_FALSE(Dialogs_Host().PickFile(FileRequest{}, path, index));
    EXPECT_EQ(dynamic_cast<QtDialogHost*>(&Dialogs_Host()), nullptr);

    Dialogs_UseQt();
    EXPECT_NE(dynamic_cast<QtDialogHost*>(&Dialogs_Host()), nullptr);
    ScriptedDialogHost scripted;
    Dialogs_SetHost(&scripted);
    EXPECT_EQ(&Dialogs_Host(), &scripted);
    Dialogs_SetHost(nullptr);
    EXPECT_NE(dynamic_cast<QtDialogHost*>(&Dialogs_Host()), nullptr);

    Dialogs_SetBaseHost(nullptr);
    EXPECT_EQ(dynamic_cast<QtDialogHost*>(&Dialogs_Host()), nullptr);
    EXPECT_EQ(Dialogs_Host().MessageBox(box), 0);
}

// Unanswered boxes take the default button of their set, the third set's included.
TEST(ScriptedDialogs, UnansweredBoxesPressTheDefaultButton)
{
    const struct { uint32_t style; int answer; } cases[] = {
        {kMbOk, kIdOk},
        {kMbYesNoCancel | kMbDefButton3, kIdCancel},
        {kMbCancelTryContinue | kMbIconWarning, kIdCancel},
        {kMbCancelTryContinue | kMbDefButton2, kIdTryAgain},
        {kMbCancelTryContinue | kMbDefButton3, kIdContinue},
        {0x7, kIdOk},  // no such set
    };
    ScriptedDialogHost host;
    for (const auto& c : cases) EXPECT_EQ(host.MessageBox({0, "VelmorPC", "?", c.style}), c.answer) << c.style;
    host.AnswerMessage(kIdContinue);
    EXPECT_EQ(host.MessageBox({0, "VelmorPC", "?", kMbCancelTryContinue}), kIdContinue);
    EXPECT_EQ(host.messages.size(), std::size(cases) + 1);
}
