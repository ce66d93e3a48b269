/*
 * Exercises a store of settings records kept under one key for each program version.
 * Registry_Start sets the running version and has to succeed before records are saved or loaded. A
 * save runs a callback that writes its fields into an archive and puts a CRC-32 after the bytes; a
 * load checks that CRC and runs the same callback the other way. When the running version has no
 * record of its own, the newest acceptable earlier one is read. The fixture gives each test its
 * own folder and records message boxes, so refusals that stay silent can be told from those the
 * user sees.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TestStrings.h"
#include "foundation/AppVersion.h"
#include "foundation/Exceptions.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/folders/Folders.h"
#include "platform/input/KeyState.h"
#include "shell/settings/Registry.h"

using namespace velmor;

namespace {

// The major number fills the top byte, the minor number the next one and the build the low 16
// bits, so plain integer comparison orders versions: 0x04020004 is 4.02.4 and sorts below
// 0x04030000.
constexpr uint32_t kV4_01_9 = 0x04010009;
constexpr uint32_t kV4_02_2 = 0x04020002;
constexpr uint32_t kV4_02_4 = 0x04020004;
constexpr uint32_t kV4_03_0 = 0x04030000;

// The fields of the paste-files dialog's record.
struct PasteSettings : CSerializeCallback {
    // The default values double as the sign of an untouched record: after a refused load, fade is
    // still empty.
    int32_t alternate = 0;
    double gap = 0;
    double photo = 0;
    CStr fade;

    // One callback serves both directions, chosen by IsStoring. The archive holds bare values
    // without field names, so both branches must keep the same order and types.
    int Invoke(CBinArchive& archive) override
    {
        if (archive.IsStoring()) {
            archive.WriteInt(alternate);
            archive.WriteDouble(gap);
            archive.WriteDouble(photo);
            archive.WriteString(fade);
        } else {
            alternate = archive.ReadInt();
            gap = archive.ReadDouble();
            photo = archive.ReadDouble();
            archive.ReadString(fade);
        }
        return 1;
    }
};

// photo gets a fixed 5.0; the tests tell records apart by the arguments, mostly by fade.
PasteSettings Settings(int32_t alternate, double gap, const char16_t* fade)
{
    PasteSettings s;
    s.alternate = alternate;
    s.gap = gap;
    s.photo = 5.0;
    s.fade = fade;
    return s;
}

// This name is both the value's key and the words that turn up in the error messages checked
// below.
const char16_t* const kRecord = u"Paste files dialog";

// Each test gets a registry of its own below the run's VELMOR_HOME, and a scripted
// dialog host that records the messages.
class Registry : public ::testing::Test {
protected:
    // mkdtemp replaces the X's inside tmpl itself, so the string holds the real folder name
    // afterwards. VELMOR_HOME has to be set before the run, as the new folder is made below it.
    void SetUp() override
    {
        m_savedHome = std::getenv("VELMOR_HOME");
        std::string tmpl = m_savedHome + "/reg.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        setenv("VELMOR_HOME", tmpl.c_str(), 1);
        Dialogs_SetHost(&m_dialogs);
    }
    // The key state and the dialog host are global, so both are put back here; an F8 left down
    // would bring up the default-state question in the next test.
    void TearDown() override
    {
        KeyState_Set(kVkF8, false);
        Dialogs_SetHost(nullptr);
        setenv("VELMOR_HOME", m_savedHome.c_str(), 1);
    }

    // Leaves the given version running, so a test that goes on as another version has to call
    // Registry_Start again. settings is a copy because Invoke is not const.
    void SaveAs(uint32_t version, PasteSettings settings)
    {
        ASSERT_EQ(Registry_Start(version), 1);
        ASSERT_EQ(Registry_SaveObject(settings, kRecord), 1);
    }
    // Puts bytes under a version's key without adding a CRC, which lets a test plant damaged or
    // hand-made records. The version need not be the running one.
    void WriteRaw(uint32_t version, const char16_t* name, std::vector<uint8_t> bytes)
    {
        ASSERT_TRUE(Registry_CreateSubKey(FormatVersion(version)).WriteValue(CStr(name).ToUtf8(), bytes));
    }

    std::string m_savedHome;
    ScriptedDialogHost m_dialogs;
};

}  // namespace

TEST_F(Registry, RecordIsArchiveBytesAndTheirCrc32)
{
    SaveAs(kV4_02_4, Settings(1, -2.5, u"Linear"));
    std::vector<uint8_t> raw;
    ASSERT_EQ(Registry_ReadCurrent(kRecord, raw), 1);
    // An int, two doubles, the string's 4-byte length, two bytes for each of the six characters of
    // "Linear", and the CRC: 40 bytes in all.
    ASSERT_EQ(raw.size(), 4u + 8 + 8 + 4 + 2 * 6 + 4);
    size_t n = raw.size() - 4;
    uint32_t crc = uint32_t(crc32(0, raw.data(), uInt(n)));
    // The trailer covers the 36 bytes before it and is stored lowest byte first.
    EXPECT_EQ(std::vector<uint8_t>(raw.begin() + long(n), raw.end()),
              (std::vector<uint8_t>{uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16), uint8_t(crc >> 24)}));

    PasteSettings loaded;
    // The result is the number of archive bytes without the trailer, here 36. A record that does
    // not exist gives 0, as the end of the test shows.
    EXPECT_EQ(Registry_LoadObject(kRecord, loaded), int(n));
    EXPECT_EQ(loaded.alternate, 1);
    EXPECT_EQ(loaded.gap, -2.5);
    EXPECT_EQ(loaded.fade, u"Linear");
    EXPECT_TRUE(m_dialogs.messages.empty());

    PasteSettings none;
    EXPECT_EQ(Registry_LoadObject(u"Never stored", none), 0);
}

TEST_F(Registry, ANewVersionReadsTheNewestEarlierVersionsRecord)
{
    SaveAs(kV4_01_9, Settings(1, 0.1, u"from 4.01.9"));
    SaveAs(kV4_02_2, Settings(2, 0.2, u"from 4.02.2"));
    SaveAs(kV4_03_0, Settings(3, 0.3, u"from 4.03.0"));  // newer than the runs below: never read
    SaveAs(0x02000064, Settings(4, 0.4, u"from 2.00.100"));  // older than anything accepted
    // Keys the search must pass over: two that do not parse as a version, and one that begins with
    // a number above the running versions used here.
    for (const char* other : {"4.2", "Settings", "9.99.9.junk"}) Registry_CreateSubKey(CStr(other));

    struct Case {
        uint32_t running;
        uint32_t previous;
        const char16_t* fade;  // null: nothing to read
    };
    // The running versions go down from case to case, so whatever a start leaves under its own key
    // is newer than the cases after it and cannot become their previous version. In the second
    // case the two answers differ: 4.01.9 is the previous version, yet the record comes from
    // 4.02.2 itself. The last runs as 2.00.109, and the 2.00.100 record is older but not accepted.
    const Case cases[] = {
        {kV4_02_4, kV4_02_2, u"from 4.02.2"},
        {kV4_02_2, kV4_01_9, u"from 4.02.2"},  // its own record first
        {0x04020000, kV4_01_9, u"from 4.01.9"},
        {0x0200006D, kVersionNone, nullptr},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Registry_Start(c.running), 1);
        EXPECT_EQ(Registry_FindPrevVersion(c.running), c.previous) << std::hex << c.running;
        PasteSettings loaded;
        int result = Registry_LoadObject(kRecord, loaded);
        if (c.fade) {
            EXPECT_GT(result, 0) << std::hex << c.running;
            EXPECT_EQ(loaded.fade, c.fade) << std::hex << c.running;
        } else {
            EXPECT_EQ(result, 0) << std::hex << c.running;
        }
    }
}

// A valid record from 4.01.9 is there throughout. The load must still fail, because a damaged
// value under the running version ends the search instead of passing it on to the earlier one.
TEST_F(Registry, AnInvalidCurrentValueIsRefusedWithoutFallback)
{
    SaveAs(kV4_01_9, Settings(1, 0.1, u"earlier"));
    ASSERT_EQ(Registry_Start(kV4_02_4), 1);
    std::vector<uint8_t> good;
    // The intact bytes are fetched from the earlier key and serve as the base for the damaged
    // copies.
    ASSERT_EQ(Registry_ReadValue(FormatVersion(kV4_01_9), kRecord, good), 1);

    std::vector<uint8_t> flipped = good;
    flipped[3] ^= 0x10;
    std::vector<uint8_t> badTrailer = good;
    badTrailer.back() ^= 0x01;
    // Four ways to fail: one bit changed in the archive bytes, one in the trailer, three bytes
    // that are too few to hold a CRC, and no bytes at all.
    for (const std::vector<uint8_t>& bad : {flipped, badTrailer, std::vector<uint8_t>{1, 2, 3}, std::vector<uint8_t>{}}) {
        WriteRaw(kV4_02_4, kRecord, bad);
        std::vector<uint8_t> bytes;
        EXPECT_FALSE(Registry_ReadBlob(kRecord, bytes)) << bad.size();
        PasteSettings loaded;
        EXPECT_EQ(Registry_LoadObject(kRecord, loaded), 0);
        EXPECT_TRUE(loaded.fade.IsEmpty());
    }
    // A failed CRC stays silent; the error box belongs to records that pass the check and then
    // cannot be read.
    EXPECT_TRUE(m_dialogs.messages.empty());
}

TEST_F(Registry, AnEmptyRecordPassesTheCrcButFailsAReaderThatWantsFields)
{
    ASSERT_EQ(Registry_Start(kV4_02_4), 1);
    // The CRC-32 of no data is 0, so four zero bytes are a valid record with an empty archive.
    WriteRaw(kV4_02_4, kRecord, {0, 0, 0, 0});
    // Starts with a byte in it to show that a successful read replaces what the vector held.
    std::vector<uint8_t> bytes = {9};
    ASSERT_TRUE(Registry_ReadBlob(kRecord, bytes));
    EXPECT_TRUE(bytes.empty());

    PasteSettings loaded;
    // The callback asks for an int from an empty archive. That gives -1 and a message, unlike the
    // silent 0 for a missing or damaged record.
    EXPECT_EQ(Registry_LoadObject(kRecord, loaded), -1);
    ASSERT_EQ(m_dialogs.messages.size(), 1u);
    EXPECT_EQ(m_dialogs.messages[0].text, "Failed to serialize Paste files dialog data from the registry.");
    EXPECT_EQ(m_dialogs.messages[0].caption, "VelmorPC");
    EXPECT_EQ(m_dialogs.messages[0].style, kMbIconError);

    // An earlier version's value needs more than its CRC to be taken.
    ASSERT_EQ(Registry_Start(0x04020005), 1);
    EXPECT_FALSE(Registry_ReadBlob(u"Only earlier", bytes));
    WriteRaw(kV4_02_4, u"Only earlier", {0, 0, 0, 0});
    // 4.02.5 is running, so the value just written belongs to an earlier version. The same four
    // bytes were accepted above under the running version's own key.
    EXPECT_FALSE(Registry_ReadBlob(u"Only earlier", bytes));
}

TEST_F(Registry, FailedSavesTellTheUser)
{
    struct Throws : CSerializeCallback {
        int Invoke(CBinArchive&) override { throw CExcptFile(kFileShortWrite); }
    } throws;
    ASSERT_EQ(Registry_Start(kV4_02_4), 1);
    EXPECT_EQ(Registry_SaveObject(throws, u"AudioIO"), 0);
    std::vector<uint8_t> raw;
    // The callback threw before the record was complete, and nothing may be left under its name.
    EXPECT_EQ(Registry_ReadCurrent(u"AudioIO", raw), 0);

    // A registry file that is no database: saves fail with the message, loads find nothing.
    std::string file = Folder_RegistryFile();
    // Overwrites the registry file with 2048 random bytes.
    ASSERT_EQ(std::system(("head -c 2048 /dev/urandom > '" + file + "'").c_str()), 0);
    PasteSettings settings = Settings(1, 1, u"x");
    EXPECT_EQ(Registry_SaveObject(settings, kRecord), 0);
    EXPECT_EQ(Registry_LoadObject(kRecord, settings), 0);

    // Two failed saves give two messages; the failed load in between adds none.
    ASSERT_EQ(m_dialogs.messages.size(), 2u);
    EXPECT_EQ(m_dialogs.messages[0].text, "Failed to serialize AudioIO data to the registry.");
    EXPECT_EQ(m_dialogs.messages[1].text, "Failed to serialize Paste files dialog data to the registry.");
}

TEST_F(Registry, F8AsksForTheDefaultStateWhichReadsNothing)
{
    SaveAs(kV4_02_4, Settings(1, 0.1, u"stored"));
    ASSERT_EQ(Registry_Start(0x04020005), 1);  // a later version, launched normally once
    KeyState_Set(kVkF8, true);

    // The answer is queued before Registry_Start, because the question is put and answered inside
    // that call.
    m_dialogs.AnswerMessage(kIdCancel);
    // Cancel makes the start return 0, which the caller has to take as not launching.
    EXPECT_EQ(Registry_Start(0x04020006), 0);
    ASSERT_EQ(m_dialogs.messages.size(), 1u);
    const MessageBoxRequest& question = m_dialogs.messages[0];
    EXPECT_EQ(question.style, kMbYesNoCancel | kMbIconQuestion | kMbSystemModal);
    // rfind with position 0 tests for a prefix, so the rest of the question's wording stays free.
    EXPECT_EQ(question.text.rfind("Are you sure you want to launch Velmor in its default state? \r\n\r\nClick Yes", 0), 0u);

    m_dialogs.AnswerMessage(kIdYes);
    ASSERT_EQ(Registry_Start(0x04020006), 1);
    EXPECT_TRUE(Registry_IsDefaultState());
    PasteSettings loaded;
    // The 4.02.4 record still exists; the default state hides it instead of deleting it.
    EXPECT_EQ(Registry_LoadObject(kRecord, loaded), 0);
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(Registry_ReadBlob(kRecord, bytes));
    // The default state counts as a first launch, but asking must not write the marker, as the
    // next line checks.
    EXPECT_EQ(Registry_IsFirstLaunchOfVersion(1, 1), 1);
    EXPECT_EQ(Registry_ReadCurrent(u"AppLaunch", bytes), 0);  // the marker is left alone

    // Saving still works, and the next normal start reads what was saved.
    PasteSettings fresh = Settings(0, 0, u"defaults");
    ASSERT_EQ(Registry_SaveObject(fresh, kRecord), 1);
    m_dialogs.AnswerMessage(kIdNo);
    // F8 is still down, so the question comes a third time, and No leads to a normal start. It
    // reads the record saved under 4.02.6 during the default state, not the older "stored" one.
    ASSERT_EQ(Registry_Start(0x04020006), 1);
    EXPECT_FALSE(Registry_IsDefaultState());
    EXPECT_GT(Registry_LoadObject(kRecord, loaded), 0);
    EXPECT_EQ(loaded.fade, u"defaults");
    EXPECT_EQ(m_dialogs.messages.size(), 3u);
}

TEST_F(Registry, FirstLaunchOfAVersion)
{
    struct Step {
        uint32_t running;
        int minorOnly;   // (1, 0)
        int majorOnly;   // (0, 0)
        int anyChange;   // (1, 1)
    };
    // Order matters: each step is judged against what the steps before it left in the registry.
    // From 4.01.9 to 4.02.4, for instance, the major number is the same, so only the (0, 0)
    // question answers 0.
    const Step steps[] = {
        {kV4_01_9, 1, 1, 1},   // nothing earlier
        {kV4_01_9, 0, 0, 0},   // second start
        {kV4_02_4, 1, 0, 1},   // minor number changed
        {0x04020005, 0, 0, 1}, // build changed only
        {0x05000000, 1, 1, 1}, // major number changed
    };
    // The three questions are put within one start and must not use up each other's answer; the
    // change to 0 comes with the next start of the same version.
    for (const Step& s : steps) {
        ASSERT_EQ(Registry_Start(s.running), 1);
        EXPECT_EQ(Registry_IsFirstLaunchOfVersion(1, 0), s.minorOnly) << std::hex << s.running;
        EXPECT_EQ(Registry_IsFirstLaunchOfVersion(0, 0), s.majorOnly) << std::hex << s.running;
        EXPECT_EQ(Registry_IsFirstLaunchOfVersion(1, 1), s.anyChange) << std::hex << s.running;
    }
    std::vector<uint8_t> marker;
    ASSERT_EQ(Registry_ReadCurrent(u"AppLaunch", marker), 1);
    // The marker is a bare four-byte 1, lowest byte first, with no CRC after it, unlike the
    // records.
    EXPECT_EQ(marker, (std::vector<uint8_t>{1, 0, 0, 0}));
}

TEST(RegistryVersionKey, ParsesThreeDottedParts)
{
    struct Case {
        const char16_t* name;
        uint32_t version;
    };
    // Empty parts between dots are skipped, a part counts up to its first non-digit, and one
    // without digits is 0, so "4a.2b.x" is 4.02.0. Fewer than three parts give kVersionNone, and a
    // fourth is ignored. Numbers too large are cut to their field: 300 is 0x12C and leaves 0x2C,
    // 70000 is 0x11170 and leaves 0x1170.
    const Case cases[] = {
        {u"4.02.4", 0x04020004},      {u"2.00.108", 0x0200006C},   {u"4..2...4", 0x04020004},
        {u".4.2.4.", 0x04020004},     {u"4.02.4.9", 0x04020004},   {u"4a.2b.x", 0x04020000},
        {u"1.300.70000", 0x012C1170}, {u"4.2", kVersionNone},      {u"Settings", kVersionNone},
        {u"", kVersionNone},          {u"...", kVersionNone},
    };
    for (const Case& c : cases) EXPECT_EQ(Registry_ParseVersionKey(c.name), c.version) << CStr(c.name).ToUtf8();
}

TEST_F(Registry, SettingsPersistAcrossRuns)
{
    // A real second process, so nothing the first run holds in memory can stand in for what
    // reached the disk.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The earlier version's run, in a process of its own.
        PasteSettings s = Settings(1, 0.75, u"Exponential");
        bool ok = Registry_Start(kV4_01_9) == 1 && Registry_SaveObject(s, kRecord) == 1;
        // _exit ends the child without running the parent's exit handlers or the rest of the test
        // program. The exit code carries the result, because a gtest failure recorded in the child
        // would not reach the parent.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    ASSERT_EQ(Registry_Start(kV4_02_4), 1);
    PasteSettings loaded;
    ASSERT_GT(Registry_LoadObject(kRecord, loaded), 0);
    EXPECT_EQ(loaded.gap, 0.75);
    EXPECT_EQ(loaded.fade, u"Exponential");
    EXPECT_EQ(Registry_IsFirstLaunchOfVersion(1, 0), 1);
}
