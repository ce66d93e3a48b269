/*
 * Runs the program's start-up and shutdown at three levels. Parsing, companion checks, instance
 * locks and the splash window are called directly. The module chain runs mostly on rows that
 * append to g_events, so a test can compare the order of init, splash, wait and kill steps. The
 * last tests spawn the real program and judge it by its log, windows, stored records and exit
 * status. Chain state is global: the ModuleChain fixture resets it, and a start that ran to the
 * end is followed by KillAppModules, which clears the flags.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ToolRun.h"
#include "XvfbChild.h"
#include "browser/drivemon/DriveMon.h"
#include "engine/display/Display.h"
#include "foundation/AppVersion.h"
#include "foundation/Log.h"
#include "foundation/SysTimer.h"
#include "platform/audio/AudioOut.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/folders/Folders.h"
#include "platform/input/KeyState.h"
#include "platform/input/keyquery/KeyboardQuery.h"
#include "platform/instance/InstanceChannel.h"
#include "platform/instance/InstanceLock.h"
#include "platform/resources/ResModule.h"
#include "platform/window/Window.h"
#include "shell/DdeServer.h"
#include "shell/appstart/AppModules.h"
#include "shell/appstart/AppStart.h"
#include "shell/appstart/CommandLine.h"
#include "shell/appstart/SplashWnd.h"
#include "shell/settings/Registry.h"
#include "shell/skin/SkinGraphics.h"
#include "timeline/OvlCache.h"
#include "toolkit/draw/DrawDC.h"
#include "toolkit/MsgLoop.h"

// Handed to posix_spawn in Spawn, so a child sees what the tests set beforehand with setenv, such
// as VELMOR_HOME and VELMOR_AUDIO.
extern char** environ;

using namespace velmor;

namespace {

// ---- command line ----

TEST(CommandLine, TokensAndTitle)
{
    struct Case {
        const char* line;
        bool logOn;
        // Stays at 1 when no valid log token is found, so the level alone does not tell whether
        // logging is on.
        int level;
        bool showLog;
        bool testMode;
        const char* title;
    };
    // Tokens are split at slashes and their case does not matter. An empty token is skipped, but
    // one made of blanks ends the parsing: "log5///log7//" reaches level 7, while "/log2/
    // /testmode" never gets to testmode. The last valid log token wins, and 0, 10 and x are
    // refused as levels. showLog counts only with logging on. Titles are compared to the blank,
    // including the one that trails the logging mark.
    const Case cases[] = {
        {"", false, 1, false, false, "VelmorPC"},
        {"/showlog", false, 1, false, false, "VelmorPC"},
        {"/LOG3/ShowLog", true, 3, true, false, "VelmorPC  [*** Logging Enabled ***] "},
        {"/log3 /showlog", true, 3, true, false, "VelmorPC  [*** Logging Enabled ***] "},
        {"/testmode/log2", true, 2, false, true, "VelmorPC  [*** Logging Enabled ***]  [*** Test Mode ***]"},
        {"/testmode", false, 1, false, true, "VelmorPC   [*** Test Mode ***]"},
        {"/log2/   /testmode", true, 2, false, false, "VelmorPC  [*** Logging Enabled ***] "},
        {"/log0/log10/logx", false, 1, false, false, "VelmorPC"},
        {"log5///log7//", true, 7, false, false, "VelmorPC  [*** Logging Enabled ***] "},
        {" /log4", false, 1, false, false, "VelmorPC"},  // the blank before the first "/" ends it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const StartParams p = CommandLine_Parse(c.line);
        EXPECT_EQ(p.logOn, c.logOn);
        EXPECT_EQ(p.logLevel, c.level);
        EXPECT_EQ(p.showLog, c.showLog);
        EXPECT_EQ(p.testMode, c.testMode);
        EXPECT_EQ(CommandLine_Title(p), c.title);
    }
    // Entry 0, the program's own name, is left out and the others are joined with one blank.
    const char* argv[] = {"VelmorPC", "/log3", "/showlog"};
    EXPECT_EQ(CommandLine_Join(3, argv), "/log3 /showlog");
}

// Each argument is looked up on disk as a whole. One that names an existing file leaves the option
// line and comes back as a normalised absolute path; the rest stay in the line in their order.
TEST(CommandLine, ArgumentsNamingFilesAreDocumentsMadeAbsoluteTheRestAreOptions)
{
    ToolDir dir;
    // The blank in the name shows that an argument is not split again. The braces below close the
    // stream, so the file is complete before it is looked up.
    const std::filesystem::path mix = dir / "Party mix.mix";
    { std::ofstream(mix) << "x"; }
    std::filesystem::create_directories(dir / "folder");
    // The relative arguments resolve against the working directory, which belongs to the whole
    // process, so it is put back at the end for the tests that follow.
    const std::filesystem::path cwd = std::filesystem::current_path();
    // Gives the folder's own path: joining an empty name adds a trailing separator and parent_path
    // takes it off again.
    std::filesystem::current_path((dir / "").parent_path());
    // An empty argument names no file and stays in the line as nothing plus its separator, which
    // makes " /log4" of the last case. CommandLine_Parse stops at such a leading blank.
    const struct {
        std::vector<const char*> args;
        const char* line;
        std::vector<std::string> paths;
    } kCases[] = {
        {{"/log3", "/showlog"}, "/log3 /showlog", {}},
        {{"Party mix.mix", "/log2"}, "/log2", {mix.string()}},
        {{"./folder/../Party mix.mix"}, "", {mix.string()}},
        {{"/log1", "folder", "/gone/a.mix"}, "/log1 folder /gone/a.mix", {}},  // folders and missing files are no documents
        {{"", "/log4"}, " /log4", {}},
    };
    for (const auto& c : kCases) {
        std::vector<const char*> argv = {"VelmorPC"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::vector<std::string> paths;
        EXPECT_EQ(CommandLine_SplitPaths(int(argv.size()), argv.data(), paths), c.line);
        EXPECT_EQ(paths, c.paths) << c.line;
    }
    std::filesystem::current_path(cwd);
}

// ---- module chain with recording rows ----

std::vector<std::string> g_events;
// Number of the row whose init reports failure. Rows count from 1, so 0 lets every recording row
// succeed.
int g_failRow = 0;
// Number of the row whose kill throws, with 0 again for none.
int g_throwingKill = 0;
// Milliseconds that the init of row 19 adds to the test clock. Row 19 is the first to run with the
// splash up, so this plays a slow module within the splash's time.
uint32_t g_stepInRow19 = 0;
// Splash objects made and not yet destroyed. TearDown expects 0, so a chain that keeps its splash
// fails the test.
int g_splashesAlive = 0;

// The number is a template argument, which gives each row a function of its own that knows which
// row it belongs to.
template <int N>
bool RecordInit(const StartParams&)
{
    // Recorded before the result is worked out, so a failing row appears in g_events too.
    g_events.push_back("init " + std::to_string(N));
    if (N == 19 && g_stepInRow19) SysTimer_TestStep(g_stepInRow19);
    return N != g_failRow;
}

template <int N>
void RecordKill()
{
    // Recorded before the throw, so a row whose kill fails still counts as having been called.
    g_events.push_back("kill " + std::to_string(N));
    if (N == g_throwingKill) throw std::runtime_error("kill failed");
}

// Takes the place of the splash window without needing a display. Its destructor leaves an event,
// which makes the moment the chain lets go of the splash visible to the tests.
class RecordingSplash : public ChainSplash {
public:
    RecordingSplash() { ++g_splashesAlive; }
    ~RecordingSplash() override
    {
        --g_splashesAlive;
        g_events.push_back("splash gone");
    }
    void SetText(const char16_t* text) override { g_events.push_back("splash " + CStr(text).ToUtf8()); }
};

// Expands the numbers from 0 into rows that count from 1. Splash texts begin at
// kModuleFirstSplashRow and only rows 1 to 4 have a failure text, the same split the tests demand
// of the program's own table.
template <int... N>
std::vector<ModuleRow> RecordingRows(std::integer_sequence<int, N...>)
{
    static const char16_t* const kFail[] = {u"fail 1", u"fail 2", u"fail 3", u"fail 4"};
    // The inner choice keeps the index within the four texts for every N of the pack. N = 6, for
    // example, makes row 7 with RecordInit<7>, a constant index of 0 that is not used, and nullptr
    // as its failure text.
    return {ModuleRow{N + 1, N + 1 >= 5 ? u"Initialising row" : nullptr,
                      N + 1 >= kModuleFirstSplashRow ? u"row text" : nullptr, RecordInit<N + 1>, RecordKill<N + 1>,
                      N < 4 ? kFail[N < 4 ? N : 0] : nullptr}...};
}

std::vector<ModuleRow> AllRecordingRows() { return RecordingRows(std::make_integer_sequence<int, kModuleRowCount>()); }

// The waits take no real time: waitMs notes the length and moves the test clock on by it.
// endRequested is left unset, so the chain has to work without one.
ChainServices RecordingServices()
{
    ChainServices services;
    services.makeSplash = [] { return std::unique_ptr<ChainSplash>(std::make_unique<RecordingSplash>()); };
    services.waitMs = [](uint32_t ms, ChainSplash*) {
        g_events.push_back("wait " + std::to_string(ms));
        SysTimer_TestStep(ms);
    };
    return services;
}

// Keeps the order of the events. rfind with position 0 looks at the start of the string only, so
// the prefix is not found further inside an event.
std::vector<std::string> Only(const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& e : g_events)
        if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
}

// Gives each chain test the same start: no events, no planned failures, no flags and a clock that
// moves only when stepped. The scripted host collects message boxes, so none waits for a person.
class ModuleChain : public testing::Test {
protected:
    void SetUp() override
    {
        g_events.clear();
        g_failRow = g_throwingKill = 0;
        g_stepInRow19 = 0;
        // The flags outlive a test, and one that ends without a kill run would leave its rows
        // marked as started for the next.
        AppModules_ClearFlags();
        Dialogs_SetHost(&m_host);
        // Test mode is switched on before the timer starts and off only after it has stopped, in
        // TearDown.
        SysTimer_SetTestMode(true, 1000);
        ASSERT_TRUE(SysTimer_Init());
    }
    void TearDown() override
    {
        SysTimer_Kill();
        SysTimer_SetTestMode(false);
        // The host is a member and dies with the fixture, so the global pointer to it has to go
        // first.
        Dialogs_SetHost(nullptr);
        EXPECT_EQ(g_splashesAlive, 0);
    }
    ScriptedDialogHost m_host;
};

TEST_F(ModuleChain, AFailureKillsTheFailedRowAndEveryEarlierOneInKillOrder)
{
    const auto rows = AllRecordingRows();
    // Row 20 fails after its init was called. It is flagged like the 19 before it, so a module's
    // kill step must cope with an init that did not succeed.
    g_failRow = 20;
    EXPECT_EQ(InitAppModules(rows, StartParams{}, RecordingServices()), 0);
    std::vector<std::string> inits;
    for (int n = 1; n <= 20; ++n) inits.push_back("init " + std::to_string(n));
    EXPECT_EQ(Only("init"), inits);
    EXPECT_TRUE(m_host.messages.empty());  // later rows end silently
    // The splash is destroyed before InitAppModules returns, on a failed start as well.
    EXPECT_EQ(g_events.back(), "splash gone");
    for (int n = 1; n <= kModuleRowCount; ++n) EXPECT_EQ(AppModules_IsFlagged(n), n <= 20) << n;

    g_events.clear();
    EXPECT_EQ(KillAppModules(rows, AppModules_KillOrder()), 1);
    // Not simply the reverse of the start: 16 goes before 17, 4 before 5, and 3 waits until 12 is
    // done. Rows above 20 were never flagged, so their kill steps are not called.
    const std::vector<std::string> kills = {"kill 20", "kill 19", "kill 18", "kill 16", "kill 17", "kill 15", "kill 14",
                                            "kill 13", "kill 12", "kill 3",  "kill 11", "kill 10", "kill 9",  "kill 8",
                                            "kill 7",  "kill 6",  "kill 4",  "kill 5",  "kill 2",  "kill 1"};
    EXPECT_EQ(g_events, kills);
    // The kill run clears each flag, which leaves the chain ready for another start in the same
    // process.
    for (int n = 1; n <= kModuleRowCount; ++n) EXPECT_FALSE(AppModules_IsFlagged(n));
}

// A request to end (a signal) starts no further row, shows nothing and skips the
// splash's wait; what started stays flagged for the kill steps.
TEST_F(ModuleChain, AnEndRequestStartsNoFurtherRowAndSkipsTheSplashWait)
{
    const auto rows = AllRecordingRows();
    // Row 12 comes before the splash exists. With the last row all modules have started and only
    // the closing wait is left to skip, yet the result is still 0.
    for (const int lastRow : {12, kModuleRowCount}) {
        SCOPED_TRACE(lastRow);
        g_events.clear();
        AppModules_ClearFlags();
        ChainServices services = RecordingServices();
        // Turns true once the row's init has left its event, so the request arrives while that row
        // is running.
        services.endRequested = [lastRow] {
            return std::find(g_events.begin(), g_events.end(), "init " + std::to_string(lastRow)) != g_events.end();
        };
        EXPECT_EQ(InitAppModules(rows, StartParams{}, services), 0);
        std::vector<std::string> inits;
        for (int n = 1; n <= lastRow; ++n) inits.push_back("init " + std::to_string(n));
        EXPECT_EQ(Only("init"), inits);
        EXPECT_TRUE(Only("wait").empty());
        EXPECT_TRUE(m_host.messages.empty());
        EXPECT_EQ(g_splashesAlive, 0);
        for (int n = 1; n <= kModuleRowCount; ++n) EXPECT_EQ(AppModules_IsFlagged(n), n <= lastRow) << n;
        KillAppModules(rows, AppModules_KillOrder());
    }
}

TEST_F(ModuleChain, TheFirstFourRowsFailWithTheirOwnMessage)
{
    const auto rows = AllRecordingRows();
    for (int row = 1; row <= 4; ++row) {
        SCOPED_TRACE(row);
        // No kill run follows the failed starts in this loop, so the flags are cleared by hand.
        AppModules_ClearFlags();
        m_host.messages.clear();
        g_failRow = row;
        EXPECT_EQ(InitAppModules(rows, StartParams{}, RecordingServices()), 0);
        ASSERT_EQ(m_host.messages.size(), 1u);
        EXPECT_EQ(m_host.messages[0].text, "fail " + std::to_string(row));
        EXPECT_EQ(m_host.messages[0].caption, "VelmorPC");
        // Only the icon bits are compared; the buttons of the box are left open.
        EXPECT_EQ(m_host.messages[0].style & kMbIconMask, kMbIconError);
    }
    // The program's own rows carry the texts of the first four modules only.
    for (const ModuleRow& row : App_ModuleTable()) EXPECT_EQ(row.failText != nullptr, row.number <= 4) << row.number;
    EXPECT_EQ(CStr(App_ModuleTable()[3].failText).ToUtf8(),
              "Failed to initialise the Message Log module.\nMust terminate the application.");
}

TEST_F(ModuleChain, AThrowingKillStepIsLoggedAndTheRestStillRun)
{
    const auto rows = AllRecordingRows();
    // Row 13 has other rows after it in the kill order, so their events prove that the exception
    // did not end the run.
    g_throwingKill = 13;
    ASSERT_EQ(InitAppModules(rows, StartParams{}, RecordingServices()), 1);
    g_events.clear();
    KillAppModules(rows, AppModules_KillOrder());
    ASSERT_EQ(g_events.size(), size_t(kModuleRowCount));
    EXPECT_EQ(g_events.back(), "kill 1");
}

// The splash is due for 3000 ms from its appearance, and the chain waits only for what is left.
// Row 19 uses 500, so 2500 remain; when it uses 4000 the time is already over and no wait is made.
TEST_F(ModuleChain, TheSplashStaysThreeSecondsAfterAQuickChainAndNoLongerAfterASlowOne)
{
    const auto rows = AllRecordingRows();
    g_stepInRow19 = 500;
    ASSERT_EQ(InitAppModules(rows, StartParams{}, RecordingServices()), 1);
    EXPECT_EQ(Only("wait"), std::vector<std::string>{"wait 2500"});
    // The splash came between rows 18 and 19 and took every later row's text.
    auto at = [](const std::string& e) { return std::find(g_events.begin(), g_events.end(), e) - g_events.begin(); };
    // The helper gives the position of the first match, or the length of the list when the event
    // is missing.
    EXPECT_LT(at("init 18"), at("splash Initialising..."));
    EXPECT_LT(at("splash Initialising..."), at("init 19"));
    EXPECT_EQ(Only("splash row text").size(), size_t(kModuleRowCount - 18));
    const std::vector<std::string> tail = {"splash Initialising Complete...", "wait 2500", "splash gone"};
    // The three closing events must come last and in this order: the completion text has to be on
    // the splash before the wait, and the splash goes after it.
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), g_events.end() - 3));
    KillAppModules(rows, AppModules_KillOrder());

    g_events.clear();
    // The kill run above cleared the flags, so the same rows can start again, now with a slow row
    // 19.
    g_stepInRow19 = 4000;
    ASSERT_EQ(InitAppModules(rows, StartParams{}, RecordingServices()), 1);
    EXPECT_TRUE(Only("wait").empty());
    KillAppModules(rows, AppModules_KillOrder());
}

// Asked for anew on each call and not kept, as FreshProgramHome changes VELMOR_HOME during the
// run.
std::string LogPath() { return Folder_Get(FolderKind::Documents) + "/Corvelund/VelmorPC/LogFiles/LogFile.txt"; }

// The log is stored as UTF-16 and converted for searching. A missing file gives an empty text, so
// the process tests can poll before the program has created its log.
std::string LogText()
{
    const std::string path = LogPath();
    if (!std::filesystem::exists(path)) return {};
    return ToolOutput("iconv -f UTF-16 -t UTF-8 '" + path + "'");
}

TEST_F(ModuleChain, TheLogListsTheInitialisingLinesInOrderThenTheClosingBanner)
{
    // The program's rows up to the log, then recording rows with the program's log texts.
    std::vector<ModuleRow> rows(App_ModuleTable().begin(), App_ModuleTable().begin() + 4);
    // The fourth row, the message log, keeps both its steps, because this test needs the log
    // opened and closed by the chain.
    rows[0].kill = rows[1].kill = rows[2].kill = nullptr;
    rows[1].init = rows[2].init = nullptr;  // the test clock stays in charge
    // A null init counts as success and a null kill as nothing to do, so these rows only
    // contribute their texts to the log.
    for (const ModuleRow& row : App_ModuleTable())
        if (row.number > 4) rows.push_back(ModuleRow{row.number, row.logText, row.splashText, nullptr, nullptr, nullptr});

    StartParams params = CommandLine_Parse("/log1");
    ASSERT_EQ(InitAppModules(rows, params, ChainServices{}), 1);
    KillAppModules(rows, AppModules_KillOrder());
    const std::string log = LogText();
    // Each search starts at the previous hit, so a line that was logged too early is not found.
    // Rows without a log text are passed over.
    size_t at = 0;
    for (const ModuleRow& row : rows) {
        if (!row.logText) continue;
        const std::string line = CStr(row.logText).ToUtf8() + " ";
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line;
        at = found;
    }
    const size_t done = log.find("Initialisation completed successfully", at);
    ASSERT_NE(done, std::string::npos);
    EXPECT_NE(log.find("********      Closing log       ********", done), std::string::npos);

    // Logging off: no log file at all.
    std::filesystem::remove(LogPath());
    // The old file is removed first, as its lines from the run above would otherwise be found
    // again.
    ASSERT_EQ(InitAppModules(rows, StartParams{}, ChainServices{}), 1);
    KillAppModules(rows, AppModules_KillOrder());
    const std::string off = LogText();
    EXPECT_EQ(off.find("Initialising "), std::string::npos);
    EXPECT_EQ(off.find("Closing log"), std::string::npos);
}

// With F8 held down the start asks about the default state, and Cancel ends it with 0. That
// question has to be the only box, with no failure message after it.
TEST_F(ModuleChain, F8AndCancelEndTheStartWithoutAnotherMessage)
{
    std::vector<ModuleRow> rows;
    for (const ModuleRow& row : App_ModuleTable())
        if (row.number == 5 || row.number == 6) rows.push_back(row);
    // Index 6 is recording row 7. An init event from it would show that the chain went on after
    // Cancel.
    rows.push_back(AllRecordingRows()[6]);
    KeyState_Set(kVkF8, true);
    // Laid in beforehand, because the box is opened and answered inside InitAppModules.
    m_host.AnswerMessage(kIdCancel);
    EXPECT_EQ(InitAppModules(rows, StartParams{}, RecordingServices()), 0);
    // The key state is global, so the key is released before the checks, where a failed ASSERT
    // would leave the test at once.
    KeyState_Set(kVkF8, false);
    ASSERT_EQ(m_host.messages.size(), 1u);
    EXPECT_NE(m_host.messages[0].text.find("default state"), std::string::npos);
    EXPECT_TRUE(Only("init").empty());
    KillAppModules(rows, AppModules_KillOrder());
}

TEST_F(ModuleChain, TheDriveMonitorRowBuildsTheDriveListAndItsKillEmptiesIt)
{
    // The registry and the options first, as in the program's chain.
    std::vector<ModuleRow> rows;
    for (const ModuleRow& row : App_ModuleTable())
        if (row.number == 6 || row.number == 7 || row.number == 10) rows.push_back(row);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(CStr(rows[2].logText).ToUtf8(), "Initialising Drive Monitor");
    ASSERT_EQ(InitAppModules(rows, StartParams{}, ChainServices{}), 1);
    // These pointers lead into the monitor's own list and must not be followed after the kill run.
    // The last check therefore asks for the list again.
    const std::vector<const CDriveMonDrive*> drives = DriveMon_GetDrives();
    ASSERT_FALSE(drives.empty());
    EXPECT_EQ(drives[0]->root.ToUtf8(), "/");
    KillAppModules(rows, AppModules_KillOrder());
    EXPECT_TRUE(DriveMon_GetDrives().empty());
}

TEST_F(ModuleChain, TheGrobsRowMakesTheOverlayCachesInOrderAndItsKillEndsThem)
{
    // The periodic-task row the caches register with, then theirs.
    std::vector<ModuleRow> rows;
    for (const ModuleRow& row : App_ModuleTable())
        if (row.number == 3 || row.number == 25) rows.push_back(row);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(CStr(rows[1].logText).ToUtf8(), "Initialising Grobs");
    EXPECT_EQ(CStr(rows[1].splashText).ToUtf8(), "Initialising Grobs...");
    // The log row is not part of this chain, so the log is opened by hand before it and closed by
    // hand after its kill run.
    ASSERT_TRUE(Log_Init(true, 1, u"Corvelund", u"VelmorPC", u"Build for tests", true));
    ASSERT_EQ(InitAppModules(rows, StartParams{}, ChainServices{}), 1);
    ASSERT_TRUE(CXOvlCache_Get() && OvlBkdCache_Get() && OvlLabelCache_Get() && OvlCache_Get());

    // Their maintenance runs in the order they were made: fades, then effects.
    CDrawDC target;
    ASSERT_TRUE(target.CreateCompatible(nullptr));
    ASSERT_TRUE(target.ResizeBitmap(50, 50));
    // The effect overlay is drawn before the crossfade one, the reverse of the order expected in
    // the log. The order of the lines therefore comes from how the caches were registered and not
    // from their use.
    EXPECT_EQ(OvlBkdCache_Get()->Draw(CRectV(0, 0, 50, 50), target, CRectV(0, 0, 50, 50), COvlEffectLook{}), 1);
    EXPECT_EQ(CXOvlCache_Get()->Draw(target, CRectV(0, 0, 50, 50), CRectV(0, 0, 50, 50), 0, 1, 0.1), 1);
    // Marks the end of the log so far, so only what the maintenance writes is read. Stepping the
    // clock by one second runs the periodic tasks at once, without a real wait.
    const int64_t from = Log_GetSize();
    SysTimer_TestStep(1000);
    CStr text;
    Log_ReadText(text, from, Log_GetSize());
    const std::string log = text.ToUtf8();
    const size_t fades = log.find("1 cached grob crossfade overlays");
    const size_t effects = log.find("1 cached grob effect overlays");
    ASSERT_NE(fades, std::string::npos);
    ASSERT_NE(effects, std::string::npos);
    EXPECT_LT(fades, effects);
    EXPECT_EQ(log.find("grob envelope overlays"), std::string::npos) << "an empty cache logs nothing";

    KillAppModules(rows, AppModules_KillOrder());
    EXPECT_TRUE(!CXOvlCache_Get() && !OvlBkdCache_Get() && !OvlLabelCache_Get() && !OvlCache_Get());
    Log_Kill();
}

TEST(KeyboardQuery, WithoutADisplayF8CountsOnlyFromTheProgramsWindows)
{
    const char* display = std::getenv("DISPLAY");
    // A copy, because changing the environment may invalidate the text getenv points to. The
    // pointer itself then only tells whether the variable was set and has to be restored.
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    KeyState_Set(kVkF8, true);
    EXPECT_FALSE(KeyState_QueryKeyboard());
    EXPECT_TRUE(KeyState_IsDown(kVkF8));  // left as the window layer set it
    KeyState_Set(kVkF8, false);
    if (display) setenv("DISPLAY", saved.c_str(), 1);
}

TEST(ModuleChainTable, TheProgramsRowsAreInOrderAndTheKillOrderCoversEveryRow)
{
    int last = 0;
    // Rows 12 and 22 must be in the table but have neither an init nor a kill step; they carry at
    // most their texts.
    bool has12 = false, has22 = false;
    for (const ModuleRow& row : App_ModuleTable()) {
        // Strictly rising numbers rule out duplicates too. Gaps are allowed, since apart from this
        // only the last number is bounded.
        EXPECT_GT(row.number, last);
        last = row.number;
        if (row.number == 12) has12 = row.init == nullptr && row.kill == nullptr;
        if (row.number == 22) has22 = row.init == nullptr && row.kill == nullptr;
        EXPECT_EQ(row.splashText != nullptr, row.number >= kModuleFirstSplashRow) << row.number;
    }
    EXPECT_LE(last, kModuleRowCount);
    EXPECT_TRUE(has12 && has22);
    // A sorted copy, in which number n has to stand at index n - 1. A row left out of the kill
    // order moves the later ones off their places.
    std::vector<int> order(AppModules_KillOrder().begin(), AppModules_KillOrder().end());
    std::sort(order.begin(), order.end());
    for (int n = 1; n <= kModuleRowCount; ++n) EXPECT_EQ(order[size_t(n - 1)], n);
}

// ---- companions ----

TEST(AppStart, CompanionFilesMustHaveTenBytes)
{
    ToolDir dir;
    auto put = [&](const char* name, size_t bytes) { WriteBytes(dir / name, std::vector<uint8_t>(bytes, 'x')); };
    struct Case {
        // Null leaves all three files good, which must give an empty message. Otherwise this is
        // the one file spoilt, and the message names it by its .dll or .exe name: libQirn.so is
        // reported as Qirn.dll.
        const char* file;
        long bytes;  // -1: missing
        const char* message;
    };
    const Case cases[] = {
        {nullptr, 0, ""},
        {"FileChck.Dll", 0, "Failed to load FileChck.dll."},
        {"FileChck.Dll", -1, "Failed to load FileChck.dll."},
        {"Drovik", 9, "Failed to load Drovik.exe."},
        {"libQirn.so", -1, "Failed to load Qirn.dll."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Written anew for each case, as the case before may have removed or shortened one. Ten
        // bytes are accepted, nine are refused.
        for (const char* name : {"libQirn.so", "Drovik", "FileChck.Dll"}) put(name, 10);
        if (c.file) {
            std::filesystem::remove(dir / c.file);
            // A size of -1 leaves the file missing while 0 puts an empty one back; both count as
            // failed to load.
            if (c.bytes >= 0) put(c.file, size_t(c.bytes));
        }
        EXPECT_EQ(App_CheckCompanions((dir / "").parent_path().string()).ToUtf8(), c.message);
    }
}

// ---- single instance ----

TEST(InstanceLock, OwnUserOnlyFileNeverTruncatedAndALinkCountsAsHeld)
{
    ToolDir dir;
    const std::string path = (dir / "Velmor.bin").string();
    {
        CInstanceLock first, second;
        ASSERT_EQ(first.Take(path), InstanceLockResult::Taken);
        // Refused even within the same process. A kind of lock that belongs to the process as a
        // whole would let the second object through.
        EXPECT_EQ(second.Take(path), InstanceLockResult::Held);
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // The mask keeps the nine permission bits, and 0600 lets only the owner read and write.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(ToolOutput("stat -c %a '" + path + "'"), "600\n");
    }
    // Leaving the scope released the lock but not the file. The byte written here must survive the
    // next Take, which shows that opening the file does not truncate it.
    WriteBytes(path, {0x5A});
    {
        CInstanceLock again;
        ASSERT_EQ(again.Take(path), InstanceLockResult::Taken);
        EXPECT_EQ(ReadBytes(path), std::vector<uint8_t>{0x5A});
    }
    const std::string planted = (dir / "planted.bin").string();
    WriteBytes(dir / "elsewhere", {1});
    // Nobody has locked the target, yet a link in the lock's place is reported as Held, so the
    // caller treats it like a running program.
    ASSERT_EQ(symlink((dir / "elsewhere").c_str(), planted.c_str()), 0);
    CInstanceLock link;
    EXPECT_EQ(link.Take(planted), InstanceLockResult::Held);
}

int g_raises = 0;

TEST(InstanceChannel, OnlyTheRaiseRequestIsActedOn)
{
    CInstanceServer server;
    ASSERT_TRUE(server.Start(Instance_SocketPath(), [](void*) { ++g_raises; }, nullptr));
    EXPECT_TRUE(Folder_IsUserOnly(Folder_Runtime()));
    {
        CLocalPipe pipe;
        ASSERT_TRUE(pipe.Connect(Instance_SocketPath()));
        // The 13 bytes are the whole line: 4 for open, 1 blank, 7 for the quoted name and the
        // newline.
        ASSERT_EQ(pipe.Send("open \"x.vmq\"\n", 13), 13);
        char answer[8];
        EXPECT_EQ(pipe.Read(answer, sizeof answer, 5000), 0);  // closed without an answer
    }
    EXPECT_EQ(g_raises, 0);
    EXPECT_TRUE(Instance_AskRaise(Instance_SocketPath(), 5000));
    // Read as soon as the answer is in, so the server has to run the callback before it answers.
    EXPECT_EQ(g_raises, 1);
    server.Stop();
    EXPECT_FALSE(Instance_AskRaise(Instance_SocketPath(), 500));
}

TEST(InstanceChannel, AHeldLockWithoutAnAnswerGivesTheAnotherUserWarning)
{
    ScriptedDialogHost host;
    Dialogs_SetHost(&host);
    ToolDir dir;
    CInstanceLock other;
    ASSERT_EQ(other.Take((dir / "Velmor.bin").string()), InstanceLockResult::Taken);
    CInstanceLock lock;
    CInstanceServer server;
    // The other lock is held but no server runs beside it, so the request to raise gets no answer.
    // That is how the claim tells another user's program from a second start by the same user.
    EXPECT_EQ(App_ClaimInstance((dir / "").parent_path().string(), lock, server), InstanceClaim::AnotherUser);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text.rfind("It appears that another user is currently logged on", 0), 0u);
    EXPECT_EQ(host.messages[0].style & kMbIconMask, kMbIconWarning);
    // A refused claim must leave nothing behind, neither a lock nor a running server.
    EXPECT_FALSE(lock.IsHeld());
    EXPECT_FALSE(server.IsRunning());
    Dialogs_SetHost(nullptr);
}

TEST(InstanceChannel, ASecondStartHandsItsDocumentsToTheFirst)
{
    ToolDir dir;
    const std::string folder = (dir / "").parent_path().string();
    CDdeServer first(CStr(u"VelmorPC"), 0);
    CInstanceLock firstLock;
    CInstanceServer firstServer;
    ASSERT_EQ(App_ClaimInstance(folder, firstLock, firstServer, &first), InstanceClaim::Owner);
    CInstanceLock lock;
    CInstanceServer server;
    // A plain path, one with quotes in its name and one with letters outside ASCII, to show what
    // passes between the two starts unchanged.
    const std::vector<std::u16string> paths = {u"/m/a.mix", u"/m/say \"hi\".mix", u"/m/\u00e9t\u00e9.vmz"};
    EXPECT_EQ(App_ClaimInstance(folder, lock, server, nullptr, paths), InstanceClaim::Raised);
    EXPECT_FALSE(server.IsRunning());
    // Stopped first, so no further document can arrive while the queue is read.
    firstServer.Stop();
    // No message loop runs here, so the execute message is dispatched by hand before the queue is
    // looked at.
    EXPECT_EQ(first.Dispatch(kMsgDdeExecute), 1);
    // The path a command cannot carry is left out rather than cut short.
    EXPECT_EQ(first.GetQueue(), (std::vector<std::u16string>{u"/m/a.mix", u"/m/\u00e9t\u00e9.vmz"}));

    StartParams params;
    // The two bytes are the UTF-8 form of U+00E9: paths are held as UTF-8 and handed on as UTF-16,
    // where the letter is one unit.
    params.openPaths = {"/m/\xc3\xa9.mix"};
    EXPECT_EQ(App_OpenPaths(params), std::vector<std::u16string>{u"/m/\u00e9.mix"});
}

// ---- splash window ----

TEST(SplashWnd, TakesThePicturesSizeOrNoneAndPaintsIt)
{
    ASSERT_TRUE(WinSys_Start());
    ASSERT_TRUE(DlgMgr_Init("VelmorPC"));
    {
        CSplashWnd bare;  // no skin: no picture
        WinRect client;
        ASSERT_TRUE(bare.GetClientRect(client));
        EXPECT_EQ(client.right - client.left, 0);
        EXPECT_EQ(client.bottom - client.top, 0);
        EXPECT_EQ(CStr(bare.GetSecondText().c_str()).ToUtf8(),
                  "Copyright \u00A9 2026 Corvelund. All rights reserved.\r\nSee \u2018ABOUT\u2019 for more information");
        bare.SetText(u"Initialising...");
        EXPECT_TRUE(bare.GetStatusText() == u"Initialising...");
    }
    ResModule* module = Res_LoadModule(VELMOR_WENDRA);
    ASSERT_NE(module, nullptr);
    // The skin has to be ready before the next splash is made, as its size is measured right after
    // construction.
    ASSERT_EQ(GIDX_Init(module), 1);
    {
        CSplashWnd splash;
        WinRect client;
        ASSERT_TRUE(splash.GetClientRect(client));
        EXPECT_EQ(client.right - client.left, 732);
        EXPECT_EQ(client.bottom - client.top, 341);
        splash.SetText(u"Initialising SAP...");
        // The dark stage of the picture, not the window face.
        const uint32_t pixel = Win_GetPixel(splash.GetWindow(), 5, 5);
        // The low byte is one colour channel, and below 0x40 it is under a quarter of full
        // brightness.
        EXPECT_LT(pixel & 0xFF, 0x40u) << std::hex << pixel;

        // The main window's first show after an update: maximised over the work area.
        ASSERT_TRUE(Win_ShowMaximized(splash.GetWindow()));
        // The queue is emptied before measuring, so that posted messages belonging to the change
        // of size have been handled.
        PostedMessage message;
        while (WinMsg_Peek(message, true)) WinMsg_Dispatch(message);
        WinRect outer;
        ASSERT_TRUE(splash.GetWindowRect(outer));
        const WinRect work = Display_GetPrimaryRect();
        EXPECT_EQ(outer.right - outer.left, work.right - work.left);
        EXPECT_TRUE(Win_IsVisible(splash.GetWindow()));
    }
    // Taken down in the reverse of the order in which it was set up. The scope above has already
    // destroyed the splash, while its skin was still loaded.
    GIDX_Kill();
    Res_FreeModule(module);
    DlgMgr_Kill();
    WinSys_Stop();
}

// ---- two real processes ----

pid_t Spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    // The pointers lead into args, which outlives the call. The cast only serves the parameter
    // type of posix_spawn.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // posix_spawn is given no count, so a null pointer has to end the list.
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 0;
    return pid;
}

// Polls in short steps (not a sleep of seconds: the limit only bounds a hang).
template <typename Condition>
bool WaitFor(Condition condition, int limitMs)
{
    // Counts only the sleeps; the time the condition takes comes on top. A limit of 30000 means up
    // to 1500 rounds, however long each one lasts.
    for (int waited = 0; waited < limitMs; waited += 20) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One more look after the last sleep, so a condition met during it still counts. Once it has
    // returned true it is not called again, which matters where it reaps a child.
    return condition();
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // Moves on by one character after a hit, so overlapping hits count too: "aa" is found twice in
    // "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(AppStartProcess, ASecondStartRaisesTheFirstAndEndsQuietly)
{
    const pid_t first = Spawn({VELMOR_PROGRAM, "/log1/showlog"});
    ASSERT_GT(first, 0);
    const bool started = WaitFor([] { return LogText().find("Initialisation completed successfully") != std::string::npos; }, 120000);
    int status = 0;
    // FAIL leaves the test at once, so the child is killed and reaped first. Otherwise it would
    // run on and disturb the tests after this one.
    if (!started) {
        kill(first, SIGKILL);
        waitpid(first, &status, 0);
        FAIL() << "the first instance did not start";
    }
    const std::string log = LogText();
    EXPECT_LT(log.find("Initialising String Module"), log.find("Initialising Audio IO"));

    const pid_t second = Spawn({VELMOR_PROGRAM});
    ASSERT_GT(second, 0);
    pid_t ended = 0;
    // waitpid gives 0 while the child runs. ended is kept outside the lambda, so the code below
    // can tell a finished child from a wait that ran out.
    WaitFor([&] { return (ended = waitpid(second, &status, WNOHANG)) == second; }, 60000);
    if (ended != second) {
        kill(second, SIGKILL);
        waitpid(second, &status, 0);
        ADD_FAILURE() << "the second start did not end";
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_TRUE(WaitFor([] { return Count(LogText(), "Brought to the front by another start") >= 1; }, 30000));
    // The wait above is over at the first such line; this then checks that the one start did not
    // raise the window twice.
    EXPECT_EQ(Count(LogText(), "Brought to the front by another start"), 1u);

    // Asked to end, it closes like its window was closed: the modules stop, the log closes.
    kill(first, SIGTERM);
    ASSERT_EQ(waitpid(first, &status, 0), first);
    // By default SIGTERM would kill the process. WIFEXITED shows that the program caught it and
    // ended by itself.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string closed = LogText();
    EXPECT_LT(closed.find("Brought to the front by another start"), closed.find("Closing log"));
    EXPECT_NE(closed.find("Closing log"), std::string::npos);
    // The log viewer was there and stored its placement while the registry still worked.
    ASSERT_EQ(Registry_Start(GetAppVersion()), 1);
    std::vector<uint8_t> placement;
    // The name has to match the stored record letter for letter, with this spelling.
    EXPECT_EQ(Registry_ReadCurrent(CStr(u"Log Dialog Properities"), placement), 1);
    // And the main layout: a chunk with the placement, the docks and every content's state.
    std::vector<uint8_t> layout;
    EXPECT_EQ(Registry_ReadCurrent(CStr(u"VelmorPC"), layout), 1);
    // The parts add up to 212 bytes, and the record has to be larger than that.
    EXPECT_GT(layout.size(), 16u + 8u + 44u + 80u + 64u);
}

}  // namespace

// ---- ended by a signal while a box is up ----

namespace velmor {
namespace {

// Whether a visible window of the display has a title the pattern matches.
bool VisibleWindowNamed(const std::string& pattern)
{
    return !ToolOutput("xdotool search --onlyvisible --name '" + pattern + "' 2>/dev/null").empty();
}

// Ends the program with the signal, within a bound that only guards a hang; true when it
// ended by itself with exit code 0.
testing::AssertionResult EndsCleanlyOn(pid_t program, int signal)
{
    kill(program, signal);
    int status = 0;
    pid_t ended = 0;
    WaitFor([&] { return (ended = waitpid(program, &status, WNOHANG)) == program; }, 20000);
    if (ended != program) {
        // SIGKILL cannot be caught, so the wait without WNOHANG that follows comes to an end and
        // no child is left for the next test.
        kill(program, SIGKILL);
        waitpid(program, &status, 0);
        return testing::AssertionFailure() << "still running 20 s after the signal";
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return testing::AssertionFailure() << "status " << status;
    return testing::AssertionSuccess();
}

// The program's records as its modules wrote them at the end.
void ExpectSettingsWritten(const std::vector<const char*>& records)
{
    EXPECT_NE(LogText().find("Closing log"), std::string::npos);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(Registry_Start(GetAppVersion()), 1);
    for (const char* name : records) {
        std::vector<uint8_t> bytes;
        EXPECT_EQ(Registry_ReadCurrent(CStr(name), bytes), 1) << name;
        EXPECT_FALSE(bytes.empty()) << name;
    }
}

// A fresh home of the program's own below the run's, for one start. On an X display Qt
// talks to the session bus, whose library keeps a buffer until exit: nothing of ours.
void FreshProgramHome(const char* name)
{
    const std::filesystem::path home = TestHome() / name;
    // Emptied first, so that a log or record from an earlier run cannot satisfy the checks.
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    // Set in the test process itself: the child inherits it, and the test has to read the log from
    // the same home.
    setenv("VELMOR_HOME", home.c_str(), 1);
    const std::filesystem::path suppressions = home / "lsan.supp";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before a child reads it.
    std::ofstream(suppressions) << "leak:libdbus-1.so\n";
    // In a build with LeakSanitizer a reported leak changes the exit code, and the signal tests
    // expect 0.
    setenv("LSAN_OPTIONS", ("suppressions=" + suppressions.string()).c_str(), 1);
}

// Whether PortAudio lists an output device on this machine: then no sound-card box comes.
bool PortAudioHasAnOutput()
{
    AudioOut_Open(AudioBackend::PortAudio);
    // Only a place for the result; whether the call succeeds is what counts.
    AudioDeviceId any{};
    const bool has = AudioOut_GetDefaultDevice(any);
    AudioOut_Close();
    return has;
}

// The whole display as it was when the signal came, for a person to look at.
void KeepScreen(const std::string& name)
{
    const std::string folder = std::string(VELMOR_TEST_OUTPUT_DIR);
    std::filesystem::create_directories(folder);
    // DISPLAY has to be set here, as a null pointer cannot be appended to a string. The callers
    // get this far only in the run that has VELMOR_X_CHILD set.
    Ffmpeg(std::string("-f x11grab -draw_mouse 0 -i ") + std::getenv("DISPLAY") + " -frames:v 1 '" + folder + "/" + name +
           ".png'");
}

}  // namespace
}  // namespace velmor

// With PortAudio and no device the start shows "No sound card detected!." and waits on
// it; SIGTERM answers it, ends the start-up in order and exits with 0.
TEST(AppStartSignals, SigtermEndsTheStartWhileTheSoundCardBoxIsUp)
{
    // The test runs twice. The outer run lacks the variable and starts the same test by name under
    // Xvfb, judging it by its exit code; the inner run does the work. A renamed test needs the
    // name in the string changed as well.
    if (!std::getenv("VELMOR_X_CHILD")) {
        if (PortAudioHasAnOutput()) GTEST_SKIP() << "PortAudio lists an output device here";
        EXPECT_EQ(test::Xvfb_RunChild("AppStartSignals.SigtermEndsTheStartWhileTheSoundCardBoxIsUp"), 0);
        return;
    }
    FreshProgramHome("signal-sound-card");
    // A value left in the environment, such as the null that the About box test sets, would choose
    // another output and the box would not come.
    unsetenv("VELMOR_AUDIO");
    const pid_t program = Spawn({VELMOR_PROGRAM, "/log1"});
    ASSERT_GT(program, 0);
    // The main window stays hidden during the start: the one window named so is the box.
    const bool boxUp = WaitFor([] { return VisibleWindowNamed("^VelmorPC$"); }, 120000);
    KeepScreen("signal-sound-card-box");
    // Checked without leaving the test, so the program is still ended below. The picture is taken
    // before this and exists for a failed run too.
    EXPECT_TRUE(boxUp);
    EXPECT_NE(LogText().find("Initialising Audio IO"), std::string::npos);
    EXPECT_EQ(LogText().find("Initialisation completed successfully"), std::string::npos) << "the box holds the start";
    ASSERT_TRUE(EndsCleanlyOn(program, SIGTERM));
    // The layout record VelmorPC is not asked for, as this start never got as far as a running
    // main window.
    ExpectSettingsWritten({"AudioIO", "AppOpts_4"});
}

// The About box, modal over the running main window (opened by its toolbar button):
// SIGINT ends it as Cancel, closes the main window like the user would and exits with 0,
// the layout saved.
TEST(AppStartSignals, SigintEndsTheProgramWhileTheAboutBoxIsUp)
{
    if (!std::getenv("VELMOR_X_CHILD")) {
        EXPECT_EQ(test::Xvfb_RunChild("AppStartSignals.SigintEndsTheProgramWhileTheAboutBoxIsUp"), 0);
        return;
    }
    FreshProgramHome("signal-about-box");
    // The null output needs no sound card, so no box holds up the start.
    setenv("VELMOR_AUDIO", "null", 1);
    const pid_t program = Spawn({VELMOR_PROGRAM, "/log1/testmode"});
    ASSERT_GT(program, 0);
    const std::string title = "Test Mode";  // the main window's caption in test mode
    // The log is only waited for once the window was seen; if the first wait runs out, the second
    // is skipped.
    const bool started =
        WaitFor([&] { return VisibleWindowNamed(title); }, 120000) &&
        WaitFor([] { return LogText().find("Initialisation completed successfully") != std::string::npos; }, 60000);
    if (!started) {
        kill(program, SIGKILL);
        waitpid(program, nullptr, 0);
        FAIL() << "the program did not start";
    }
    // The toolbar's About button: the toolbar's last button but one, below the menu bar.
    ToolOutput("xdotool search --onlyvisible --name '" + title + "' mousemove --window %1 613 47 click 1 2>&1");
    // The click goes to a fixed point in the main window, 613 across and 47 down. When the
    // toolbar's layout changes, the point has to be moved with it or this wait runs out.
    const bool boxUp = WaitFor([] { return VisibleWindowNamed("^About VelmorPC$"); }, 30000);
    KeepScreen("signal-about-box");
    EXPECT_TRUE(boxUp) << "the About box did not open";
    ASSERT_TRUE(EndsCleanlyOn(program, SIGINT));
    EXPECT_FALSE(VisibleWindowNamed("^About VelmorPC$"));
    // Here the start had completed, so the layout record is expected along with the two settings
    // records.
    ExpectSettingsWritten({"AudioIO", "AppOpts_4", "VelmorPC"});
}
