/*
 * Starts the VELMOR_DROVIK program as a real child process and checks from the socket's other end
 * when it connects, which listeners it refuses and how it exits. CDrovik owns the child and turns
 * its end into a number, while CTestMonitor or a bare socket plays the server. Each case prepares
 * the folder and the socket before it spawns the child, because the child ends by itself when it
 * finds no listener. The second test alters the shared runtime folder and puts it back before the
 * next case.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TestHome.h"
#include "TestMonitor.h"

extern char** environ;

using namespace velmor;

namespace {

// The real helper, without a display, as the drive monitor starts it.
class CDrovik {
public:
    // argv and envp hold pointers into args and env, so both must live until posix_spawn returns.
    // env is filled completely before envp takes its pointers, since a later push_back could move
    // the strings.
    explicit CDrovik(const std::vector<std::string>& args)
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            // The compared length includes the equals sign: DISPLAY=:0 is dropped, but a variable
            // such as DISPLAY_X=1 is kept.
            if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0)
                env.push_back(*e);
        }
        std::vector<char*> argv{const_cast<char*>(VELMOR_DROVIK)}, envp;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        // posix_spawn returns an error number and may leave the pid unspecified, so -1 marks the
        // failure for Pid() and the destructor.
        if (posix_spawn(&m_pid, VELMOR_DROVIK, nullptr, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
        m_started = m_pid;
    }
    ~CDrovik()
    {
        // An ASSERT can leave a test early with the child still running. Wait(0) reaps one that
        // has already ended; otherwise it is killed and reaped here, so no zombie stays behind.
        if (m_pid > 0 && Wait(0) == kRunning) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    // Still gives the pid after Wait has reaped the child, so a peer can be compared with it
    // later.
    pid_t Pid() const { return m_started; }

    // Lies outside exit statuses 0 to 255 and the negated signal numbers.
    static constexpr int kRunning = -1000;
    // The exit status within timeoutMs, or kRunning.
    int Wait(int timeoutMs)
    {
        // The first poll comes before any sleep, so a timeout of 0 checks exactly once. With 50 it
        // polls at 0, 5 and so on up to 50, eleven times, before it gives up.
        for (int waited = 0;; waited += 5) {
            int status = 0;
            pid_t r = waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                // The kernel may reuse a reaped pid, so the destructor must not signal it.
                m_pid = 0;
                // Death by a signal becomes negative, SIGKILL giving -9, and so never passes for
                // an expected status.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            }
            if (r < 0 || waited >= timeoutMs) return r < 0 ? -1 : kRunning;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

private:
    pid_t m_pid = -1;      // 0 once reaped
    pid_t m_started = -1;
};

std::string Runtime() { return Folder_Runtime(); }

}  // namespace

TEST(Drovik, CommandLine)
{
    struct Case {
        std::vector<std::string> args;
        bool runs;
        int status;
    };
    // The name must match in case and in full, and nothing but a slash or a space may precede it:
    // "/Other" before "/NetworkScan" is refused, while "/", "NetworkScan", "/More" runs.
    const Case cases[] = {
        {{}, false, 255},
        {{"/networkscan"}, false, 0},
        {{"/NetworkScanX"}, false, 0},
        {{"/Other", "/NetworkScan"}, false, 0},
        {{"/NetworkScan"}, true, 0},
        {{"NetworkScan"}, true, 0},
        {{"/ NetworkScan"}, true, 0},
        {{"/", "NetworkScan", "/More"}, true, 0},
    };
    CTestMonitor monitor;
    ASSERT_TRUE(monitor.Listen());
    for (const Case& c : cases) {
        const std::string name = c.args.empty() ? "(none)" : c.args[0];
        CDrovik drovik(c.args);
        ASSERT_GT(drovik.Pid(), 0);
        if (!c.runs) {
            EXPECT_EQ(drovik.Wait(5000), c.status) << name;
            // The child has already exited, so a connection would be waiting by now and no timeout
            // is needed.
            EXPECT_FALSE(monitor.Accept(0)) << name;
            continue;
        }
        ASSERT_TRUE(monitor.Accept(5000)) << name;
        PipePeer peer;
        ASSERT_TRUE(monitor.Conn().GetPeer(peer));
        EXPECT_EQ(peer.pid, drovik.Pid()) << name;
        EXPECT_EQ(peer.uid, geteuid()) << name;
        // Shows that the child stays by itself; without this check, an early exit would look like
        // obedience to the stop byte.
        EXPECT_EQ(drovik.Wait(50), CDrovik::kRunning) << name;
        monitor.Send({kNetScanStop});
        EXPECT_EQ(drovik.Wait(1000), c.status) << name << ": the stop byte ends it within a second";
    }
    // Without a socket it ends at once.
    monitor.Server().Close();
    CDrovik alone({"/NetworkScan"});
    EXPECT_EQ(alone.Wait(5000), 0);
}

TEST(Drovik, TalksOnlyInAPrivateFolderToItsOwnServer)
{
    ASSERT_TRUE(Folder_MakeRuntime());
    // The child may refuse before or after connecting, so a connection is optional. If there is
    // one, Read must return 0 for end of stream; a 1 would mean that data was sent.
    auto refused = [](const char* what) {
        CTestMonitor monitor;
        monitor.Server().Listen(NetScanPipe_Path());
        CDrovik drovik({"/NetworkScan"});
        EXPECT_EQ(drovik.Wait(5000), 0) << what;
        if (monitor.Accept(0)) {
            char c;
            EXPECT_EQ(monitor.Conn().Read(&c, 1, 1000), 0) << what << ": closed without a record";
        }
    };

    chmod(Runtime().c_str(), 0755);
    refused("a runtime folder others can enter");
    chmod(Runtime().c_str(), 0700);

    const std::string runtime = Runtime(), real = runtime + "-real";
    std::filesystem::rename(runtime, real);
    // The path still leads to the same 0700 folder, so the link is the only thing left to refuse.
    std::filesystem::create_directory_symlink(real, runtime);
    refused("a runtime folder that is a link");
    // Removes the link, not its target; a folder cannot be renamed onto a link.
    std::filesystem::remove(runtime);
    std::filesystem::rename(real, runtime);

    // A listener of this user but another process: a forked child listens on our socket.
    {
        CTestMonitor monitor;
        ASSERT_TRUE(monitor.Server().Listen(NetScanPipe_Path()));
        int fd = monitor.Server().Fd();
        pid_t child = fork();
        // The kernel records the credentials of the last listen on the socket.
        if (child == 0) _exit(listen(fd, 4) == 0 ? 0 : 1);
        int status = 0;
        // The child's listen must be the last one before the helper connects. The socket outlives
        // the child because this process holds it too.
        waitpid(child, &status, 0);
        ASSERT_EQ(WEXITSTATUS(status), 0);
        CDrovik drovik({"/NetworkScan"});
        EXPECT_EQ(drovik.Wait(5000), 0);
        if (monitor.Accept(0)) {
            char c;
            EXPECT_EQ(monitor.Conn().Read(&c, 1, 1000), 0) << "another process's listener";
        }
    }

    if (geteuid() != 0) GTEST_SKIP() << "switching the listener's user needs root";
    // This process, but a thread switched to nobody puts the socket into listening.
    CTestMonitor monitor;
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const std::string path = NetScanPipe_Path();
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::thread([fd] {
        // The raw system call changes this thread alone, whereas the C library's setresuid changes
        // every thread. The -1 arguments keep the real and saved ids, and the saved 0 permits the
        // switch back.
        ASSERT_EQ(syscall(SYS_setresuid, -1, 65534, -1), 0);
        EXPECT_EQ(listen(fd, 4), 0);
        ASSERT_EQ(syscall(SYS_setresuid, -1, 0, -1), 0);
    }).join();
    ASSERT_EQ(geteuid(), 0u);
    CDrovik drovik({"/NetworkScan"});
    EXPECT_EQ(drovik.Wait(5000), 0);
    int conn = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK);
    if (conn >= 0) {
        CLocalPipe pipe(conn);
        PipePeer peer;
        ASSERT_TRUE(pipe.GetPeer(peer));
        EXPECT_EQ(peer.pid, drovik.Pid());
        char c;
        EXPECT_EQ(pipe.Read(&c, 1, 1000), 0) << "a listener of another user";
    }
    close(fd);
    // Closing a bound socket leaves its file behind, and a later bind to that path would fail.
    unlink(path.c_str());
}
