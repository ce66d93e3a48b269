/*
 * Checks which close guards are asked, in what order, and what the main window's procedure does
 * with their answers. The guards append one letter to g_asked and look themselves up in
 * g_refusing, so a string such as "mur" shows both the order and where the asking stopped. The
 * window tests share a fixture that starts the window system, registers a main window and records
 * message boxes instead of showing them. Messages are pumped by hand, so work handed over from
 * another thread takes effect only once a test drains the queue. Guards, flags and hooks are
 * global and have to be put back after use.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "foundation/Exceptions.h"
#include "foundation/ThreadBase.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/post/EndRequest.h"
#include "platform/window/WinMessages.h"
#include "shell/CloseGuards.h"
#include "shell/DdeServer.h"
#include "shell/MainWndProc.h"

namespace velmor {
namespace {

// Letters of the guards asked so far, in order; cleared before a check because the guards only
// append.
std::string g_asked;
std::string g_refusing;

// The letter is a template argument, so that four distinct plain functions come from one body and
// can be registered without any context pointer. A guard agrees unless its letter occurs in
// g_refusing.
template <char kName>
bool Guard()
{
    g_asked += kName;
    return g_refusing.find(kName) == std::string::npos;
}

void SetRecordingGuards()
{
    App_SetCloseGuard(CloseGuard::Mixes, &Guard<'m'>);
    App_SetCloseGuard(CloseGuard::Uploads, &Guard<'u'>);
    App_SetCloseGuard(CloseGuard::Renders, &Guard<'r'>);
    App_SetCloseGuard(CloseGuard::UpdateDownload, &Guard<'d'>);
}

// Guards and the confirm flag outlive a test, so a recording guard left behind would also be asked
// in later ones.
void ClearGuards()
{
    for (size_t i = 0; i < size_t(CloseGuard::Count); ++i) App_SetCloseGuard(CloseGuard(i), nullptr);
    App_SetConfirmOnClose(true);
}

TEST(CloseGuards, RunInOrderUntilTheFirstRefusalAndNotAtAllWithoutTheConfirmFlag)
{
    SetRecordingGuards();
    // With "ud" refusing, m agrees and u refuses, so r and d are not asked and the record is "mu".
    // In the last row the confirm flag is off: closing is allowed although every guard would
    // refuse, and the record stays empty.
    const struct {
        bool confirm;
        const char* refusing;
        const char* asked;
        bool mayClose;
    } kCases[] = {
        {true, "", "murd", true},
        {true, "m", "m", false},
        {true, "u", "mu", false},
        {true, "r", "mur", false},
        {true, "d", "murd", false},
        {true, "ud", "mu", false},
        {false, "murd", "", true},
    };
    for (const auto& c : kCases) {
        g_asked.clear();
        g_refusing = c.refusing;
        App_SetConfirmOnClose(c.confirm);
        EXPECT_EQ(App_MayClose(), c.mayClose) << c.refusing;
        EXPECT_EQ(g_asked, c.asked) << c.refusing;
    }
    // Without the Mixing Window its guard is skipped and the others still run.
    App_SetConfirmOnClose(true);
    App_SetCloseGuard(CloseGuard::Mixes, nullptr);
    g_asked.clear();
    g_refusing.clear();
    EXPECT_TRUE(App_MayClose());
    EXPECT_EQ(g_asked, "urd");
    // This test has no fixture to clean up after it.
    ClearGuards();
}

// ---- the main window's procedure ----

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(WinSys_Start());
        window = Win_Create(&procedure, WinRect{0, 0, 200, 100});
        ASSERT_NE(window, 0u);
        Post_SetMainWindow(window);
        Dialogs_SetHost(&dialogs);
    }
    // Runs before the fixture's members are destroyed, so the dialog host and the window procedure
    // still exist while they are being disconnected.
    void TearDown() override
    {
        Dialogs_SetHost(nullptr);
        Post_SetMainWindow(0);
        App_SetLoopRunning(false);
        ClearGuards();
        WinSys_Stop();
    }
    // The exit code of the quit message the procedure posted, or -1 when it posted none.
    int QuitPosted(uint32_t message)
    {
        // Messages left from earlier steps are handled first, so that the code read below comes
        // from this message alone.
        PostedMessage m;
        while (WinMsg_Peek(m, true)) WinMsg_Dispatch(m);
        // It also guarantees an end: without a quit in the queue the WinMsg_Get loop would wait
        // for a message that may not come.
        WinMsg_PostQuit(-1);  // a later quit replaces this one's code
        WndProc(window, message, 0, 0);
        while (WinMsg_Get(m) == 1) WinMsg_Dispatch(m);
        // The loop leaves the quit message in m. The signed cast in between turns the unsigned
        // wParam back into -1.
        return int(intptr_t(m.wParam));
    }

    CMainWndProc procedure;
    WindowId window = 0;
    ScriptedDialogHost dialogs;
};

TEST_F(MainWindow, CloseQuitsWithCodeZeroOnlyWhenTheLoopRunsAndEveryGuardAgrees)
{
    SetRecordingGuards();
    // The last row has the loop not running: no quit is posted, and the guards are not even asked.
    const struct {
        bool loopRunning;
        bool confirm;
        const char* refusing;
        const char* asked;
        int quit;
    } kCases[] = {
        {true, true, "", "murd", 0},    {true, true, "m", "m", -1},     {true, true, "r", "mur", -1},
        {true, true, "d", "murd", -1},  {true, false, "murd", "", 0},   {false, true, "", "", -1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.refusing);
        App_SetLoopRunning(c.loopRunning);
        App_SetConfirmOnClose(c.confirm);
        g_asked.clear();
        g_refusing = c.refusing;
        EXPECT_EQ(QuitPosted(kMsgClose), c.quit);
        EXPECT_EQ(g_asked, c.asked);
        WinRect still;
        EXPECT_TRUE(Win_GetWindowRect(window, still));  // a close never destroys the window
    }
    // Covers all the rows above: neither a refusal nor an agreed close showed a message box.
    EXPECT_TRUE(dialogs.messages.empty());
}

// A signal's close (the end requested): it quits when every guard agrees; a refusal keeps
// the program running and withdraws the request, so that its boxes wait for answers again.
TEST_F(MainWindow, ASignalsCloseQuitsOrOnARefusalWithdrawsTheEndRequest)
{
    SetRecordingGuards();
    App_SetLoopRunning(true);
    // The empty string stands for no refusal: the quit code is 0 and the request still stands.
    // With "m" or "u" the result is -1 and the request is gone.
    for (const char* refusing : {"", "m", "u"}) {
        SCOPED_TRACE(refusing);
        g_refusing = refusing;
        Post_RequestEnd();
        EXPECT_EQ(QuitPosted(kMsgClose), *refusing ? -1 : 0);
        EXPECT_EQ(Post_EndRequested(), !*refusing);
        // After an agreed close the request is still set and would leak into the next round.
        Post_ClearEndRequest();
    }
    // During the start-up the request stands for the start to see.
    App_SetLoopRunning(false);
    Post_RequestEnd();
    EXPECT_EQ(QuitPosted(kMsgClose), -1);
    EXPECT_TRUE(Post_EndRequested());
    Post_ClearEndRequest();
}

struct StarvedWorker : CThreadBase {
    StarvedWorker() : CThreadBase(u"starved", false) {}
    // Stopped here and not left to the base class: once this destructor has finished, a running
    // thread's virtual call would no longer reach this Tick.
    ~StarvedWorker() override { StopAll(); }
    void Tick(ThreadTickCtx&) override { throw CExcptMemory(1); }
};

TEST_F(MainWindow, AWorkerThatRunsOutOfMemoryGivesExactlyOneErrorBox)
{
    StarvedWorker worker;
    worker.Start(3);
    // Waits at most 500 times 10 ms, about 5 seconds, so a worker that does not end fails the test
    // instead of hanging it.
    for (int i = 0; i < 500 && worker.GetThreadCount() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(worker.GetThreadCount(), 0);
    PostedMessage m;
    while (WinMsg_Peek(m, true)) WinMsg_Dispatch(m);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text,
              "Insufficient memory is available for normal operation. \r\nIt is recommended that the application be "
              "shutdown and restarted.");
    EXPECT_EQ(dialogs.messages[0].caption, "VelmorPC");
    EXPECT_EQ(dialogs.messages[0].owner, window);
    // Only the icon and task-modal bits are compared; other style bits may differ.
    EXPECT_EQ(dialogs.messages[0].style & (kMbIconMask | kMbTaskModal), kMbIconError | kMbTaskModal);
}

TEST_F(MainWindow, OpenRequestsAreInterpretedOnTheWindowAndOpenedOnceTheMixingWindowIsThere)
{
    CDdeServer server(CStr(u"VelmorPC"), window);
    DdeServer_Set(&server);
    // Static because the handler below is a plain function without captures; it is cleared since
    // it would keep its contents if the test were repeated.
    static std::vector<std::u16string> opened;
    opened.clear();
    server.OnExecute(u"open(\"/m/a.mix\")");  // as a conversation's thread hands it over
    PostedMessage m;
    while (WinMsg_Peek(m, true)) WinMsg_Dispatch(m);
    EXPECT_EQ(server.GetQueue(), std::vector<std::u16string>{u"/m/a.mix"});  // no Mixing Window yet
    // Setting the handler opens nothing by itself here; the next command's message opens both the
    // waiting file and the new one, oldest first.
    App_SetMixingOpenFile([](const CStr& path) { opened.emplace_back(path.GetString(), size_t(path.GetLength())); });
    server.OnExecute(u"open(\"/m/b.mix\")");
    while (WinMsg_Peek(m, true)) WinMsg_Dispatch(m);
    EXPECT_EQ(opened, (std::vector<std::u16string>{u"/m/a.mix", u"/m/b.mix"}));
    EXPECT_TRUE(server.GetQueue().empty());
    App_SetMixingOpenFile(nullptr);
    // The server is a local object, so the global pointer has to go before it does.
    DdeServer_Set(nullptr);
}

}  // namespace
}  // namespace velmor
