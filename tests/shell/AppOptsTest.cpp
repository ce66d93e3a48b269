/*
 * Runs the application options through starts and stops of the program: the folders they build,
 * the record they keep in the registry, and the questions they ask about the cache folder. Each
 * test works in a temporary home of its own, and Restart stands for a new program start.
 * AppOpts_Init loads the record and AppOpts_Kill stores it, so a test that wants to see stored
 * values needs a kill, then a restart and an init. Dialogs go to a scripted host, whose answers
 * have to be queued before the call that asks.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "TestStrings.h"
#include "ToolRun.h"
#include "analysis/options/DefaultImageLength.h"
#include "foundation/AppDataFolder.h"
#include "foundation/AppVersion.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Log.h"
#include "foundation/SysInfo.h"
#include "mixdoc/SpecFileStore.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/folders/Folders.h"
#include "platform/input/KeyState.h"
#include "shell/appopts/AppOpts.h"
#include "shell/picture/PicSize.h"
#include "shell/settings/Registry.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

// The same name is spelled out in the SQL query of the first test, so the two have to change
// together.
const char16_t kRecordName[] = u"AppOpts_4";

std::string U8(const CStr& s) { return s.ToUtf8(); }

// An "AppOpts_4" record as some program version wrote it: the given int fields, then
// the cache folder when given, then extra fields of a newer version. The chunk length
// covers what was written, so a record with fewer fields ends early.
std::vector<uint8_t> Record(uint32_t version, const std::vector<int32_t>& ints, const std::optional<std::string>& cache,
                            const std::vector<int32_t>& extra = {})
{
    CBinArchive ar;
    ar.OpenMemoryWrite(0);
    // The header is 16 bytes: magic 4, version 4, length 8. The length therefore starts at byte 8,
    // where it is patched in below.
    ar.WriteUInt(kChunkMagic);
    ar.WriteUInt(version);
    ar.WriteInt64(0);
    for (int32_t v : ints) ar.WriteInt(v);
    // Without a value nothing is written, not even an empty string, so the record ends right after
    // its ints.
    if (cache) ar.WriteString(CStr(cache->c_str()));
    for (int32_t v : extra) ar.WriteInt(v);
    std::vector<uint8_t> bytes(ar.GetBuffer(), ar.GetBuffer() + ar.GetLength());
    int64_t length = int64_t(bytes.size());
    // Lowest byte first, and the header is included in the count: a record of 52 bytes gets 52 and
    // seven zeros.
    for (int i = 0; i < 8; ++i) bytes[8 + i] = uint8_t(length >> (8 * i));
    return bytes;
}

std::string Text(const MessageBoxRequest& m) { return m.text; }

// Every test starts the program afresh in an empty VELMOR_HOME of its own, as the
// second start of the running version unless it says otherwise.
class AppOpts : public ::testing::Test {
protected:
    // VELMOR_HOME has to be set before the tests run, since the new home is made inside it and
    // TearDown puts the old value back. mkdtemp writes the final name into tmpl itself. The dialog
    // host is set before Restart, because the registry's start can already ask a question.
    void SetUp() override
    {
        m_savedHome = std::getenv("VELMOR_HOME");
        std::string tmpl = m_savedHome + "/opts.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_home = tmpl;
        setenv("VELMOR_HOME", tmpl.c_str(), 1);
        Dialogs_SetHost(&m_dialogs);
        Restart();
    }
    void TearDown() override
    {
        // All of this state belongs to the process and not to the fixture, so whatever stays set
        // would reach the next test. The dialog host in particular points at m_dialogs, which is
        // destroyed with the fixture.
        Log_Kill();
        KeyState_Set(kVkF8, false);
        Dialogs_SetHost(nullptr);
        AppDataFolder_Set(CStr());
        PicSize_SetMixerQuery(nullptr);
        setenv("VELMOR_HOME", m_savedHome.c_str(), 1);
    }

    // The registry module's start, as a new process of the running version makes it.
    void Restart() { ASSERT_EQ(Registry_Start(GetAppVersion()), 1); }

    void StoreRecord(const std::vector<uint8_t>& bytes) { ASSERT_EQ(Registry_WriteBlob(kRecordName, bytes), 1); }

    void LogOn() { ASSERT_TRUE(Log_Init(true, 1, u"Corvelund", u"VelmorPC", u"test", false)); }

    // The log file's text, read by an outside converter.
    std::string LogText()
    {
        // Ends the log before the file is read, so that everything is written out. Nothing more is
        // logged after this until LogOn is called again.
        Log_Kill();
        fs::path file = m_home / "Documents/Corvelund/VelmorPC/LogFiles/LogFile.txt";
        return ToolOutput("iconv -f UTF-16 -t UTF-8 '" + file.string() + "'");
    }

    std::string m_savedHome;
    fs::path m_home;
    ScriptedDialogHost m_dialogs;
};

}  // namespace

TEST_F(AppOpts, FirstStartBuildsTheFolderTreeAndStoresTheDefaultCacheFolder)
{
    ASSERT_TRUE(SysInfo_Init());  // the system folder of the first line
    LogOn();
    ASSERT_TRUE(AppOpts_Init());
    // A first start has no stored cache folder to complain about, so it must not show a message.
    EXPECT_TRUE(m_dialogs.messages.empty());

    // The three roots lie apart: cached data, the user's documents and the local application data.
    const std::string common = (m_home / "cache/Corvelund/VelmorPC").string();
    const std::string docs = (m_home / "Documents/Corvelund/VelmorPC").string();
    const std::string local = (m_home / "data/Corvelund/VelmorPC").string();
    const std::string program = Folder_Get(FolderKind::Program);
    // The build writes the shipped slide-show presets beside the binaries.
    const std::string presets =
        fs::is_directory(program + "/Presets/SlideShow") ? program + "/Presets/SlideShow" : program;
    const struct { const CStr& folder; std::string expected; bool created; } folders[] = {
        {AppOpts_GetProgramFolder(), program, false},
        {AppOpts_GetTempFolder(), (m_home / "tmp").string(), false},
        {AppOpts_GetDefaultCacheFolder(), common + "/Cache", true},
        {AppOpts_GetUpdatesFolder(), common + "/AppUpdates", true},
        {AppOpts_GetDocumentsFolder(), docs, true},
        {AppOpts_GetMediaFolder(), docs + "/Media", true},
        {AppOpts_GetRecordingsFolder(), docs + "/Media/Recordings", true},
        {AppOpts_GetUploadsFolder(), docs + "/Media/YouTube", true},
        {AppOpts_GetExamplesFolder(), program, false},  // no "Examples" beside the test
        {AppOpts_GetPresetsFolder(), presets, false},
        {AppOpts_GetAppDataFolder(), local, true},
        {AppOpts_GetSapFolder(), local + "/Sap", true},
        {AppOpts_GetSignatureFolder(), local + "/Mic", true},
        {AppOpts_GetUserPresetsFolder(), docs + "/Presets/SlideShow", true},
        {AppOpts_GetHistoryFolder(), docs + "/History", true},
        {AppOpts_GetInstrumentsFolder(), program + "/Instruments", false},
        {AppOpts_GetCacheFolder(), common + "/Cache", true},
    };
    // The path is compared for each folder, but its existence on disk only for those the options
    // create themselves.
    for (const auto& f : folders) {
        EXPECT_EQ(U8(f.folder), f.expected);
        if (f.created) {
            EXPECT_TRUE(fs::is_directory(f.expected)) << f.expected;
        }
    }

    // The foundation's users of the local-data folder get the options' folder.
    EXPECT_EQ(U8(AppDataFolder_Get()), local);
    std::string storeFile;
    {
        // A store made after the init has to place its file in the options' folder, which shows
        // that the setting reaches its users and is not just readable.
        CSpecFileStore* store = new CSpecFileStore;
        storeFile = U8(store->GetFilePath());
        store->Release();
    }
    EXPECT_EQ(fs::path(storeFile).parent_path().string(), local);

    // The folder lines, in order, as the log file holds them.
    const std::string log = LogText();
    const std::string lines[] = {
        "System directory is           " + U8(SysInfo_GetWindowsFolder().GetText()),
        "Temp directory is             " + (m_home / "tmp").string(),
        "App directory is              " + program,
        "Examples directory is         " + program,
        "Default Cache directory is    " + common + "/Cache",
        "Live    Cache directory is    " + common + "/Cache",
        "User documents directory is   " + docs,
        "User media directory is       " + docs + "/Media",
        "Recordings directory is       " + docs + "/Media/Recordings",
        "YouTube directory is          " + docs + "/Media/YouTube",
        "App data directory is         " + local,
        "SAP directory is              " + local + "/Sap",
        "SIG directory is              " + local + "/Mic",
        "History directory is          " + docs + "/History",
        "Instruments directory is     " + program + "/Instruments",
    };
    // Each search starts behind the previous hit, so the lines must come in this order. White
    // space must follow each one, or a path such as docs would also match a longer path that
    // begins with it.
    size_t at = 0;
    for (const std::string& line : lines) {
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        at = found + line.size();
        EXPECT_TRUE(at < log.size() && std::isspace(static_cast<unsigned char>(log[at]))) << line;
    }

    // Stored at kill with the default cache folder's path, checked by outside readers:
    // sqlite3 reads the value, python's zlib its CRC-32, and the string's units.
    ASSERT_TRUE(AppOpts_Kill());
    // The value lies under a key named after the running version. It is read as hex text, so that
    // the bytes pass through the pipe unharmed.
    const std::string query = "SELECT hex(v.data) FROM reg_values v JOIN reg_keys k ON v.key_id = k.id WHERE k.name = '" +
                              U8(FormatVersion(GetAppVersion())) + "' AND v.name = 'AppOpts_4';";
    // The stored value ends in a CRC-32 of all bytes before it, lowest byte first. The string
    // starts at byte 40, after 16 bytes of header and six ints of 4. It has the mark FF FE FF, one
    // byte for the count of units, and then two bytes a unit; a count below 255 means the one-byte
    // form.
    const std::string script =
        "import sys, zlib\n"
        "b = bytes.fromhex(sys.stdin.read().strip())\n"
        "ok = zlib.crc32(b[:-4]) == int.from_bytes(b[-4:], 'little')\n"
        "s = b[40:-4]\n"
        "assert s[:3] == b'\\xff\\xfe\\xff' and s[3] < 255\n"
        "print(ok, s[4:4 + 2 * s[3]].decode('utf-16-le'))\n";
    // Query and script both stand in double quotes for the shell, so inside they may use single
    // quotes only.
    std::string out = ToolOutput("sqlite3 '" + Folder_RegistryFile() + "' \"" + query + "\" | python3 -c \"" + script + "\"");
    EXPECT_EQ(out, "True " + common + "/Cache\n");
}

TEST_F(AppOpts, OptionsPersistAcrossTwoRuns)
{
    fs::path moved = m_home / "elsewhere";
    fs::create_directories(moved);
    // The options live in static state, so a second run in the same process would still see the
    // values of the first. The child has a copy of its own, and its changes can reach the parent
    // only through what it stored.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The first run, in a process of its own: defaults, changes, kill.
        bool ok = AppOpts_Init() && AppOpts_GetLaunchMarker() == 1 && AppOpts_GetPerformanceLevel() == 1 &&
                  AppOpts_GetSkipBackMs() == 500 && AppOpts_GetMonitorWebSite() == 1 &&
                  AppOpts_GetFullScreenDelayMs() == 3000 && AppOpts_GetImageSegmentLength() == 5.0;
        AppOpts_SetPerformanceLevel(2);
        AppOpts_SetSkipBackMs(5000);  // beyond the range
        AppOpts_SetMonitorWebSite(0);
        AppOpts_SetFullScreenDelay(12);
        AppOpts_SetImageSegmentLength(9);
        // A folder that does not exist is refused, and the next call sets one that does. The kill
        // comes last because it is what stores the changes, and it is skipped if an earlier check
        // failed.
        ok = ok && DefaultImageLength_Get() == 9 && !AppOpts_SetCacheFolder(CStr((m_home / "missing").c_str())) &&
             AppOpts_SetCacheFolder(CStr(moved.c_str())) && AppOpts_Kill();
        // Leaves without the exit handlers and destructors inherited from the test program; the
        // exit code carries the result to the parent.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    Restart();
    ASSERT_TRUE(AppOpts_Init());
    EXPECT_EQ(AppOpts_GetPerformanceLevel(), 2);
    EXPECT_EQ(AppOpts_GetPerformanceLevelAtStart(), 2);
    // The first run asked for 5000 and the value was held at the upper limit of 2000.
    EXPECT_EQ(AppOpts_GetSkipBackMs(), 2000);
    EXPECT_EQ(AppOpts_GetMonitorWebSite(), 0);
    // Set in seconds and read in milliseconds, so 12 comes back as 12000.
    EXPECT_EQ(AppOpts_GetFullScreenDelayMs(), 12000);
    EXPECT_EQ(AppOpts_GetImageSegmentLength(), 9.0);
    EXPECT_EQ(DefaultImageLength_Get(), 9);
    EXPECT_EQ(U8(AppOpts_GetCacheFolder()), moved.string());
    int32_t w = 0, h = 0;
    AppOpts_GetMixerFrameSize(w, h);
    // Width and height are packed into one number, 9600720, so that a single comparison covers
    // both.
    EXPECT_EQ(w * 10000 + h, 960 * 10000 + 720);
    EXPECT_TRUE(m_dialogs.messages.empty());
}

TEST_F(AppOpts, RecordBytesAreOneChunkOfSixIntsAndTheFolder)
{
    ASSERT_TRUE(AppOpts_Init());
    // A short path keeps the record easy to write out by hand.
    ASSERT_TRUE(AppOpts_SetCacheFolder(CStr(u"/tmp")));
    ASSERT_TRUE(AppOpts_Kill());
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(Registry_ReadBlob(kRecordName, bytes));
    const uint32_t v = GetAppVersion();
    // The length 52 is 16 for the header, 24 for six ints, 4 for the string's mark and count, and
    // 8 for the four units of "/tmp". The third int is 500, or 0x01F4, and so F4 01. The checksum
    // at the end of the stored value is not part of what Registry_ReadBlob returns.
    const std::vector<uint8_t> expected = {
        0x31, 0x4A, 0x9D, 0x58,                                                  // magic
        uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24),        // program version
        52, 0, 0, 0, 0, 0, 0, 0,                                                 // chunk length
        1, 0, 0, 0, 1, 0, 0, 0, 0xF4, 0x01, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0,
        0xFF, 0xFE, 0xFF, 4, '/', 0, 't', 0, 'm', 0, 'p', 0,
    };
    EXPECT_EQ(bytes, expected);
}

TEST_F(AppOpts, StoredRecordsLoadAsFarAsTheyGo)
{
    const uint32_t v = GetAppVersion();
    // The ints stand in the order marker, level, skip back, web site monitor, full-screen delay in
    // seconds and image length, so a stored 7 is expected as 7000 ms. A record cut short keeps the
    // fields it has, takes the defaults for the rest and shows one error. A field too many is
    // passed over in silence.
    const struct {
        const char* name;
        std::vector<uint8_t> record;
        bool defaultState;
        int32_t marker, level, skipBack, monitor, delayMs;
        double image;
        int errorBoxes;
    } cases[] = {
        {"all fields", Record(v, {0, 2, 800, 0, 7, 12}, ""), false, 0, 2, 800, 0, 7000, 12.0, 0},
        {"cut after the third field", Record(v, {0, 0, 700}, std::nullopt), false, 0, 0, 700, 1, 3000, 5.0, 1},
        {"a newer version's trailing field", Record(0x04030000, {0, 2, 900, 1, 4, 6}, "", {77}), false, 0, 2, 900, 1,
         4000, 6.0, 0},
        {"default state", Record(v, {0, 2, 800, 0, 7, 12}, ""), true, 1, 1, 500, 1, 3000, 5.0, 0},
        {"unknown performance level", Record(v, {0, 7, 500, 1, 3, 5}, ""), false, 0, 7, 500, 1, 3000, 5.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreRecord(c.record);
        // F8 held during the start, answered with Yes, makes the program start from its defaults,
        // so the stored record must have no effect.
        if (c.defaultState) {
            KeyState_Set(kVkF8, true);
            m_dialogs.AnswerMessage(kIdYes);
        }
        Restart();
        // The key matters only while the registry starts, so it is released before the next case.
        // Messages from the start are dropped as well, and the count below covers those of
        // AppOpts_Init alone.
        KeyState_Set(kVkF8, false);
        m_dialogs.messages.clear();
        EXPECT_TRUE(AppOpts_Init());
        EXPECT_EQ(AppOpts_GetLaunchMarker(), c.marker);
        EXPECT_EQ(AppOpts_GetPerformanceLevel(), c.level);
        EXPECT_EQ(AppOpts_GetSkipBackMs(), c.skipBack);
        EXPECT_EQ(AppOpts_GetMonitorWebSite(), c.monitor);
        EXPECT_EQ(AppOpts_GetFullScreenDelayMs(), c.delayMs);
        EXPECT_EQ(AppOpts_GetImageSegmentLength(), c.image);
        EXPECT_EQ(DefaultImageLength_Get(), int32_t(c.image));
        EXPECT_EQ(U8(AppOpts_GetCacheFolder()), U8(AppOpts_GetDefaultCacheFolder()));
        EXPECT_EQ(int(m_dialogs.messages.size()), c.errorBoxes);
    }
    // Level 7 is none of the three: the smallest frame.
    int32_t w = 0, h = 0;
    // Reads what the last case of the table loaded, so the case with level 7 has to stay last.
    AppOpts_GetMixerFrameSize(w, h);
    EXPECT_EQ(w * 10000 + h, 320 * 10000 + 240);
}

TEST_F(AppOpts, FirstLaunchOfTheVersionSetsTheLaunchMarker)
{
    // The stored marker is 0, so a 1 after the init can only come from the new version being
    // noticed.
    StoreRecord(Record(GetAppVersion(), {0, 1, 500, 1, 3, 5}, ""));
    ASSERT_TRUE(AppOpts_Init());  // the set-up's start was this version's first here
    EXPECT_EQ(AppOpts_GetLaunchMarker(), 1);
    // The version is known at this second start, so the stored value is used. AppOpts_Kill was not
    // called in between, which would have written the 1 over the 0.
    Restart();
    ASSERT_TRUE(AppOpts_Init());
    EXPECT_EQ(AppOpts_GetLaunchMarker(), 0);
}

TEST_F(AppOpts, PicturesAreLimitedToTheCurrentMixerFrame)
{
    ASSERT_TRUE(AppOpts_Init());
    AppOpts_SetPerformanceLevel(0);
    PicSize size;
    PicSize_SetFloat(size, 1920, 1080);
    PicSize_LimitToMixer(size);
    // The picture keeps its 16:9 shape: 370 * 9 / 16 is 208.1. Level 1 below doubles both sides.
    EXPECT_EQ(size.width, 370);
    EXPECT_EQ(size.height, 208);
    AppOpts_SetPerformanceLevel(1);  // the current level, not the one at start
    // The size is set anew, because PicSize_LimitToMixer has changed it in place.
    PicSize_SetFloat(size, 1920, 1080);
    PicSize_LimitToMixer(size);
    EXPECT_EQ(size.width, 740);
    EXPECT_EQ(size.height, 416);
}

TEST_F(AppOpts, CacheCheckAsksUntilTheUserDecides)
{
    ASSERT_TRUE(AppOpts_Init());  // the folders, for the expected paths
    const std::string def = U8(AppOpts_GetDefaultCacheFolder());
    { std::ofstream(m_home / "plain.txt") << "x"; }
    // A plain file stands where the parent folder would have to be, so creating this path fails
    // even for root.
    const std::string uncreatable = (m_home / "plain.txt/cache").string();
    // Cuts the five letters of "Cache" and adds "cache", which on a case-sensitive file system is
    // a different folder.
    const std::string otherCase = def.substr(0, def.size() - 5) + "cache";  // ".../cache", not ".../Cache"
    const std::string readOnly = "/proc";  // exists; no file can be made there, even as root
    const char* const kMessageA = "You previously specified location: \r\n";
    const char* const kMessageB = "Please ensure you have write access permissions for the cache repository: \r\n\r\n ";

    // Try Again repeats the check, so it brings the same message once more. Continue falls back to
    // the default folder, and Cancel makes the init fail with the stored folder still in place.
    // Any other answer accepts the folder as it is. The last case has no answers because a missing
    // folder that can be created needs no question.
    const struct {
        const char* name;
        std::string stored;
        std::vector<int> answers;
        bool result;
        std::string live;
        std::vector<const char*> messages;
    } cases[] = {
        {"missing, Continue", uncreatable, {kIdContinue}, true, def, {kMessageA}},
        {"missing, Try Again, Continue", uncreatable, {kIdTryAgain, kIdContinue}, true, def, {kMessageA, kMessageA}},
        {"missing, Cancel", uncreatable, {kIdCancel}, false, uncreatable, {kMessageA}},
        {"not writable, Try Again, Continue", readOnly, {kIdTryAgain, kIdContinue}, true, def, {kMessageB, kMessageB}},
        {"not writable, Cancel", readOnly, {kIdCancel}, false, readOnly, {kMessageB}},
        {"another answer keeps it", readOnly, {kIdOk}, true, readOnly, {kMessageB}},
        {"letter case makes another folder", otherCase, {}, true, otherCase, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreRecord(Record(GetAppVersion(), {1, 1, 500, 1, 3, 5}, c.stored));
        Restart();
        // Needed in every case, since LogText at the end of the loop closes the log.
        LogOn();
        m_dialogs.messages.clear();
        for (int a : c.answers) m_dialogs.AnswerMessage(a);
        EXPECT_EQ(AppOpts_Init(), c.result);
        EXPECT_EQ(U8(AppOpts_GetCacheFolder()), c.live);
        // Stops the test on a mismatch, because the loop below indexes both lists by the same
        // count.
        ASSERT_EQ(m_dialogs.messages.size(), c.messages.size());
        for (size_t i = 0; i < c.messages.size(); ++i) {
            const MessageBoxRequest& m = m_dialogs.messages[i];
            EXPECT_EQ(m.caption, "VelmorPC");
            EXPECT_EQ(m.style, kMbCancelTryContinue | kMbIconWarning);
            // A search from position 0 that answers 0 means the text begins with the message and
            // the stored path; what follows is left open.
            EXPECT_EQ(Text(m).rfind(std::string(c.messages[i]) + c.stored, 0), 0u) << Text(m);
        }
        // The line about the user's cancel must appear exactly when the init failed.
        const bool cancelled = LogText().find("User cancel while sorting out cache location") != std::string::npos;
        EXPECT_EQ(cancelled, !c.result);
    }
    // The check created the folder in the other spelling, and the trial file for write access must
    // not stay behind in it.
    EXPECT_TRUE(fs::is_directory(otherCase));
    EXPECT_FALSE(fs::exists(otherCase + "/~~test.~~test"));
}

TEST_F(AppOpts, LongPathsAreNeverCut)
{
    // Far beyond the 260 characters of the old limit, well within the system's.
    fs::path deep = m_home;
    // Twelve names of 60 letters with their slashes add 732 characters, while each single name
    // stays within the usual limit of 255.
    for (int i = 0; i < 12; ++i) deep /= std::string(60, char('a' + i));
    fs::create_directories(deep);
    // The registry has to start again after the change of home, so that it works below the deep
    // folder too.
    setenv("VELMOR_HOME", deep.c_str(), 1);
    Restart();
    ASSERT_TRUE(AppOpts_Init());
    const std::string sig = (deep / "data/Corvelund/VelmorPC/Mic").string();
    EXPECT_GT(sig.size(), 700u);
    EXPECT_EQ(U8(AppOpts_GetSignatureFolder()), sig);
    EXPECT_TRUE(fs::is_directory(sig));
    EXPECT_EQ(U8(AppOpts_GetCacheFolder()), (deep / "cache/Corvelund/VelmorPC/Cache").string());
}
