// The controller's side of the update hand-over against a peer process playing the main
// program through CAppInstallLaunchSync, and the real Kestrane started by that peer.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "TestHome.h"
#include "installer/InstallEvents.h"
#include "platform/folders/Folders.h"

// Checks when the controller runs as an update and whose events it accepts. A forked peer holds
// the shared events and may set the update flag; the test then opens the same events through
// Install_OpenLaunchSync, and Install_SignalStart answers 1 for an update and 0 otherwise. The
// events are files named after them, and the fixture gives each test its own VELMOR_HOME. The last
// two tests start the real program without a display and judge it by its exit code and its error
// output.
extern char** environ;

namespace velmor {
namespace {

namespace fs = std::filesystem;

class InstallEvents : public ::testing::Test {
protected:
    // VELMOR_HOME must be set before the test starts, since its value goes straight into a string.
    // mkdtemp writes the final name over the six X's in place, so folder holds the real path after
    // the call. The two uid variables are cleared so that a test run under sudo is not taken for
    // an install on another user's behalf.
    void SetUp() override
    {
        m_savedHome = std::getenv("VELMOR_HOME");
        std::string folder = m_savedHome + "/events.XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        m_home = folder;
        setenv("VELMOR_HOME", folder.c_str(), 1);
        unsetenv("SUDO_UID");
        unsetenv("PKEXEC_UID");
    }
    void TearDown() override
    {
        unsetenv("SUDO_UID");
        unsetenv("PKEXEC_UID");
        setenv("VELMOR_HOME", m_savedHome.c_str(), 1);
    }

    // A peer playing the main program: it opens the events, sets m_evAppUpdate when
    // asked, says so through the pipe and then waits for the controller (exit 0 when
    // m_evInstallerRunning came) or for its end.
    pid_t StartPeer(bool setUpdate, bool waitForController)
    {
        int fds[2];
        if (pipe(fds) != 0) return -1;
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            int status = 1;
            {
                // Lives in an inner block so that its destructor runs before _exit, which would
                // skip it.
                CAppInstallLaunchSync sync;
                if (setUpdate) sync.m_evAppUpdate.Set();
                const char ready = 'r';
                if (write(fds[1], &ready, 1) != 1) _exit(3);
                if (waitForController) status = sync.m_evInstallerRunning.Wait(20000) ? 0 : 1;
                else pause();
            }
            _exit(status);
        }
        // With the parent's write end closed, a peer that dies early makes the read return 0
        // instead of blocking, and the caller gets -1. A received byte proves that the flag, if
        // asked for, was set before this method returns.
        close(fds[1]);
        char ready = 0;
        const bool got = read(fds[0], &ready, 1) == 1;
        close(fds[0]);
        return got ? pid : -1;
    }

    // Folds both kinds of end into one number, as a shell does: an exit gives its code and a
    // signal gives 128 plus its number, so SIGKILL (9) comes back as 137. A failed waitpid gives
    // -1.
    static int Reap(pid_t pid)
    {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string m_home;

private:
    std::string m_savedHome;
};

TEST_F(InstallEvents, UpdateModeOnlyWhileALivingPeerSetTheFlag)
{
    {
        const pid_t peer = StartPeer(true, true);
        ASSERT_GT(peer, 0);
        auto sync = Install_OpenLaunchSync();
        ASSERT_TRUE(sync->m_evAppUpdate.IsOpen());
        EXPECT_EQ(Install_SignalStart(*sync), 1);
        EXPECT_EQ(Reap(peer), 0);  // the peer saw the controller start
    }
    {
        auto sync = Install_OpenLaunchSync();  // no peer holds the events now
        EXPECT_EQ(Install_SignalStart(*sync), 0);
    }
    {
        const pid_t peer = StartPeer(true, false);
        ASSERT_GT(peer, 0);
        // SIGKILL gives the peer no chance to clean up after itself, and the reap makes sure it is
        // gone before the events are opened again.
        kill(peer, SIGKILL);
        EXPECT_EQ(Reap(peer), 128 + SIGKILL);
        auto sync = Install_OpenLaunchSync();
        EXPECT_EQ(Install_SignalStart(*sync), 0);  // the dead peer's flag does not count
    }
}

TEST_F(InstallEvents, ALinkOrAnotherUsersFileAtAnEventsNameLeavesTheHandleEmpty)
{
    ASSERT_TRUE(Folder_MakeRuntime());
    const fs::path folder = Folder_Runtime();
    const fs::path outside = fs::path(m_home) / "outside";
    // The link's target already holds the text of a set flag and lies outside the runtime folder.
    // It is read again at the end to show that nothing was written through the link.
    std::ofstream(outside) << '1';
    const fs::path update = folder / PlatNamedEvent::FileName(kEvAppUpdateName);
    fs::create_symlink(outside, update);
    {
        auto sync = Install_OpenLaunchSync();
        EXPECT_FALSE(sync->m_evAppUpdate.IsOpen());
        EXPECT_EQ(Install_SignalStart(*sync), 0);
    }
    fs::remove(update);
    // A regular file this time, again holding 1, so the foreign owner and not the file type is
    // what must keep the handle empty.
    std::ofstream(update) << '1';
    ASSERT_EQ(chown(update.c_str(), 65534, 65534), 0);
    {
        auto sync = Install_OpenLaunchSync();
        EXPECT_FALSE(sync->m_evAppUpdate.IsOpen());
        EXPECT_EQ(Install_SignalStart(*sync), 0);
    }
    std::string text;
    std::ifstream(outside) >> text;
    EXPECT_EQ(text, "1");
}

TEST_F(InstallEvents, AsRootForAUserOnlyThatUsersOwnFolderIsUsed)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    setenv("SUDO_UID", "65534", 1);
    const InstallUser user = Install_GetUser();
    EXPECT_TRUE(user.onBehalf);
    EXPECT_EQ(user.uid, 65534u);
    const fs::path folder = Install_RuntimeFolderFor(user.uid);

    // Root's own folder at that place: nothing is opened or made there.
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    {
        auto sync = Install_OpenLaunchSync();
        EXPECT_FALSE(sync->m_evAppUpdate.IsOpen());
        EXPECT_FALSE(sync->m_evInstallerRunning.IsOpen());
        EXPECT_EQ(Install_SignalStart(*sync), 0);
    }
    EXPECT_TRUE(fs::is_empty(folder));

    // Once the folder belongs to uid 65534 it is accepted, and the event file that root makes in
    // it must belong to that user as well.
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    {
        auto sync = Install_OpenLaunchSync();
        EXPECT_TRUE(sync->m_evInstallerRunning.IsOpen());
        EXPECT_EQ(Install_SignalStart(*sync), 0);
        struct stat st {};
        ASSERT_EQ(stat((folder / PlatNamedEvent::FileName(kEvInstallerRunningName)).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
    }
    // Uid 0 is not another user, and "12x" must be refused as a whole rather than read as 12.
    setenv("SUDO_UID", "0", 1);
    EXPECT_FALSE(Install_GetUser().onBehalf);
    setenv("SUDO_UID", "12x", 1);
    EXPECT_FALSE(Install_GetUser().onBehalf);
}

// Runs Kestrane with the environment given on top of ours (an empty value unsets) and the
// arguments given.
pid_t SpawnKestrane(const std::vector<std::pair<std::string, std::string>>& changes, const std::string& errFile,
                    std::vector<std::string> args = {})
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // Both uid variables are dropped unless the caller passes them. A name in changes loses
        // its inherited entry here, so it cannot appear twice when its new value is added below.
        bool changed = name == "SUDO_UID" || name == "PKEXEC_UID";
        for (const auto& change : changes) changed = changed || change.first == name;
        if (!changed) env.push_back(entry);
    }
    for (const auto& change : changes)
        if (!change.second.empty()) env.push_back(change.first + "=" + change.second);
    std::vector<char*> envp;
    // envp and argv point into the strings of env, program and args, so none of these may change
    // until posix_spawn returns.
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char program[] = VELMOR_KESTRANE;
    std::vector<char*> argv = {program};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program, &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Polls with WNOHANG against the steady clock, so a change of the system time does not move the
// limit. A process still running at the limit is killed and reaped, and the -1 cannot be mixed up
// with an exit code, which lies between 0 and 255.
int ReapWithin(pid_t pid, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        const pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// The real controller with a waiting program: InstallFlow.TheRealControllerUpdatesForAWaitingProgram.

TEST_F(InstallEvents, WithoutADisplayTheControllerEndsWith255AndSignalsNothing)
{
    // Opened before the start and kept to the end, so that a signal from the controller would
    // still be visible in IsSet.
    CAppInstallLaunchSync sync;
    const std::string err = m_home + "/kestrane.err";
    const pid_t pid = SpawnKestrane(
        {{"VELMOR_HOME", m_home}, {"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, err);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(ReapWithin(pid, std::chrono::seconds(60)), 255);
    EXPECT_FALSE(sync.m_evInstallerRunning.IsSet());
    std::ifstream in(err);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "Kestrane: the window system could not be started.");
}

// Any argument gets the usage line and 2 before the window system is touched: without a
// display a window would have ended the run with 255 and its own line, as above.
TEST_F(InstallEvents, AnyArgumentPrintsTheUsageAndEndsWith2WithoutAWindow)
{
    CAppInstallLaunchSync sync;
    const std::string err = m_home + "/kestrane.err";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"--install", "now"}, {"Velmor.msi"}}) {
        SCOPED_TRACE(args[0]);
        const pid_t pid = SpawnKestrane(
            {{"VELMOR_HOME", m_home}, {"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, err, args);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(ReapWithin(pid, std::chrono::seconds(20)), 2);
        std::ifstream in(err);
        // Each start truncates the error file, so the single line counted here belongs to this run
        // alone.
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        ASSERT_EQ(lines.size(), 1u) << "one usage line and nothing of a window";
        EXPECT_EQ(lines[0].rfind(std::string("usage: ") + VELMOR_KESTRANE, 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("\"Velmor.msi\""), std::string::npos) << lines[0];
    }
    EXPECT_FALSE(sync.m_evInstallerRunning.IsSet());
}

}  // namespace
}  // namespace velmor
