// The flow's waits on a stepped clock: programs that end, run on or are missing, the
// abort flag, and files of a folder in use by a process that runs or maps them (checked
// against fuser), while an open log file never counts.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "KestraneFixture.h"
#include "TestHome.h"
#include "foundation/SysTimer.h"
#include "installer/InstallBackground.h"
#include "installer/InstallProgressWnd.h"
#include "installer/InstallWaits.h"

// Checks the waits against real child processes, with ClockStepper moving the clock. Spawn starts
// a program, if asked with a library preloaded, and Stop kills and reaps it, so that the folder is
// free again when Stop returns. The fixture supplies the status window whose abort flag the waits
// watch; Abort sets it through the button's handler. Calls that have to be interrupted run in
// std::async while the test's own thread aborts them.
extern char** environ;

namespace velmor {
namespace {

namespace fs = std::filesystem;
using test::ClockStepper;
using test::KestraneWindows;

// Starts args[0], which must be a path since PATH is not searched, and returns its pid, or -1 on
// failure.
pid_t Spawn(const std::vector<std::string>& args, const char* preload = nullptr)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("LD_PRELOAD=", 0) != 0) env.push_back(*e);
    if (preload) env.push_back(std::string("LD_PRELOAD=") + preload);
    std::vector<char*> envp, argv;
    // The pointers are taken once env is complete; adding strings afterwards could move them.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
}

void Stop(pid_t pid)
{
    // SIGKILL cannot be ignored, and waitpid returns once the child is gone, so no zombie stays
    // behind.
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

// fuser exits with 0 when some process uses the file. The path goes into single quotes and must
// not contain one.
bool FuserSees(const fs::path& file) { return std::system(("fuser -s '" + file.string() + "'").c_str()) == 0; }

class InstallWaits : public KestraneWindows {
protected:
    void SetUp() override
    {
        KestraneWindows::SetUp();
        ASSERT_TRUE(CInstallBackground::RegisterClass());
        ASSERT_NE(background.Create(), 0u);
        status = std::make_unique<CInstallProgressWnd>(background.GetWindow(), CStr(kInstallAppName));
        folder = TestHome() / "app";
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        // Destroyed while the window system of the base fixture and the owning background are
        // still there.
        status.reset();
        KestraneWindows::TearDown();
    }
    void Abort() { status->OnButtonClick(status->GetButton()); }

    CInstallBackground background;
    std::unique_ptr<CInstallProgressWnd> status;
    fs::path folder;
};

TEST_F(InstallWaits, ProgramsThatEndAreWaitedForAndMissingOnesFailAtOnce)
{
    ClockStepper clock;
    // Exit code 3 still gives true: the answer tells that the program ran to its end, not that it
    // succeeded.
    EXPECT_TRUE(Install_RunProcess("/bin/sh", {"-c", "exit 3"}, CStr(u"Installing"), status.get()));
    EXPECT_FALSE(Install_RunProcess((folder / "missing").string(), {}, CStr(u"Installing"), status.get()));
    Pump();
    EXPECT_FALSE(Win_IsVisible(status->GetWindow()));
    // Fewer than 50 ms: no step at all.
    EXPECT_FALSE(Install_Wait(status.get(), CStr(u"Waiting"), 30));
    // False means that the time ran out without an abort; the abort test gets true from the same
    // call.
    EXPECT_FALSE(Install_Wait(status.get(), CStr(u"Waiting"), 500));
}

TEST_F(InstallWaits, AbortDoesNotEndARunningProgramButEndsEveryLaterWaitAtOnce)
{
    ClockStepper clock;
    // The shell loops until this file appears, so the test decides when the program ends.
    const fs::path go = folder / "go";
    auto run = std::async(std::launch::async, [&] {
        return Install_RunProcess("/bin/sh", {"-c", "while [ ! -e '" + go.string() + "' ]; do sleep 0.01; done"},
                                  CStr(u"Installing the runtime"), status.get());
    });
    Abort();
    EXPECT_EQ(run.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    std::ofstream(go) << "go";
    EXPECT_TRUE(run.get());
    EXPECT_EQ(status->IsAborted(), 1);
    EXPECT_TRUE(Install_Wait(status.get(), CStr(u"Waiting"), 60000));
    int32_t cancelled = 0;
    // Nothing uses the folder here, yet the answer is false, because the abort set earlier counts
    // first.
    EXPECT_FALSE(Install_WaitForAppExit(folder.string(), cancelled, status.get()));
    EXPECT_EQ(cancelled, 1);
}

TEST_F(InstallWaits, AProgramRunFromTheFolderOrALibraryOfItMappedHoldsTheWait)
{
    fs::copy_file("/bin/sleep", folder / "VelmorPC");
    const pid_t runner = Spawn({(folder / "VelmorPC").string(), "30"});
    ASSERT_GT(runner, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(Install_FolderInUse(folder.string()));
    EXPECT_TRUE(FuserSees(folder / "VelmorPC"));
    Stop(runner);
    EXPECT_FALSE(Install_FolderInUse(folder.string()));

    // A library of the folder (not executable itself) mapped by another process.
    const fs::path library = folder / "libQirn.so.1";
    fs::copy_file("/lib/x86_64-linux-gnu/libz.so.1", library);
    // Without the execute bit the library can be recognised only by its being mapped.
    fs::permissions(library, fs::perms::owner_read | fs::perms::owner_write);
    const pid_t mapper = Spawn({"/bin/sleep", "30"}, library.c_str());
    ASSERT_GT(mapper, 0);
    // Time for the child's loader to map the library.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(FuserSees(library));
    EXPECT_TRUE(Install_FolderInUse(folder.string()));
    Stop(mapper);
    EXPECT_FALSE(Install_FolderInUse(folder.string()));

    // An open log, or a program file that merely cannot be opened, is no reason to wait.
    std::ofstream log(folder / "VelmorPC.log");
    log << "open";
    fs::permissions(folder / "VelmorPC", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(Install_FolderInUse(folder.string()));
    ClockStepper clock;
    // 7 shows that the call writes 0 even when there is nothing to wait for.
    int32_t cancelled = 7;
    EXPECT_TRUE(Install_WaitForAppExit(folder.string(), cancelled, status.get()));
    EXPECT_EQ(cancelled, 0);
}

TEST_F(InstallWaits, WaitingForTheAppEndsAfter6000PassesOrOnAbort)
{
    fs::copy_file("/bin/sleep", folder / "VelmorPC");
    const pid_t runner = Spawn({(folder / "VelmorPC").string(), "120"});
    ASSERT_GT(runner, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
        ClockStepper clock;
        int32_t cancelled = 7;
        EXPECT_FALSE(Install_WaitForAppExit(folder.string(), cancelled, status.get()));
        // Giving up and being aborted both answer false; the flag tells them apart, 0 here and 1
        // after the abort below.
        EXPECT_EQ(cancelled, 0);
        auto wait = std::async(std::launch::async, [&] {
            int32_t flag = 0;
            const bool free = Install_WaitForAppExit(folder.string(), flag, status.get());
            return std::make_pair(free, flag);
        });
        Abort();
        const auto [free, flag] = wait.get();
        EXPECT_FALSE(free);
        EXPECT_EQ(flag, 1);
    }
    Stop(runner);
}

}  // namespace
}  // namespace velmor
