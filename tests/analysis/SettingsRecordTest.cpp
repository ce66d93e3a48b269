#include <gtest/gtest.h>

#include "foundation/Exceptions.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "shell/settings/Registry.h"

using namespace velmor;

namespace {

struct ParseSettings : CSerializeCallback {
    int32_t threads = 0;
    CStr folder;
    bool readPastEnd = false;

    int Invoke(CBinArchive& archive) override
    {
        if (archive.IsStoring()) {
            archive.WriteInt(threads);
            archive.WriteString(folder);
        } else {
            threads = archive.ReadInt();
            archive.ReadString(folder);
            if (readPastEnd) archive.ReadInt();
        }
        return 1;
    }
};

}  // namespace

// This binary links the settings library and nothing of the shell: a subsystem below
// the shell stores its records, reads them back, and its failures reach the user.
TEST(SettingsRecordFromBelow, SavesLoadsAndReportsAFailedLoad)
{
    ScriptedDialogHost dialogs;
    Dialogs_SetHost(&dialogs);

    ParseSettings saved;
    saved.threads = 3;
    saved.folder = u"/media/cache";
    ASSERT_EQ(Registry_SaveObject(saved, u"Parse test"), 1);

    ParseSettings loaded;
    EXPECT_EQ(Registry_LoadObject(u"Parse test", loaded), 4 + 4 + 2 * 12);
    EXPECT_EQ(loaded.threads, 3);
    EXPECT_EQ(loaded.folder, u"/media/cache");
    EXPECT_TRUE(dialogs.messages.empty());

    ParseSettings tooLong;
    tooLong.readPastEnd = true;
    EXPECT_EQ(Registry_LoadObject(u"Parse test", tooLong), -1);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Failed to serialize Parse test data from the registry.");
    Dialogs_SetHost(nullptr);
}
