/*
 * Starts child processes and sees to it that they are reaped. Launch, Run and Start all go through
 * SpawnSetup, which gives the child clean signals and descriptors. Launch and Run wait with
 * WaitFor and pass a child that outlasts the wait to ReapLater; Start leaves the pid with the
 * caller, who ends the matter through Poll or Release. Each child must be reaped by just one of
 * these, because its pid may be reused afterwards.
 */
#include "platform/process/Launch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

extern char** environ;

namespace velmor {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&m_actions);
        posix_spawnattr_init(&m_attr);
        // The child reads nothing of ours and inherits no descriptor but stdout and stderr.
        posix_spawn_file_actions_addopen(&m_actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&m_actions, 3);
        // Signals we block or ignore are not the child's business.
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&m_attr, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        // SIGKILL and SIGSTOP are left out because their handling cannot be changed.
        for (int sig = 1; sig < NSIG; ++sig) {
            if (sig != SIGKILL && sig != SIGSTOP) sigaddset(&defaults, sig);
        }
        posix_spawnattr_setsigdefault(&m_attr, &defaults);
        // Without these flags posix_spawn would ignore the mask and the default set stored above.
        posix_spawnattr_setflags(&m_attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&m_actions);
        posix_spawnattr_destroy(&m_attr);
    }

    pid_t Spawn(const std::string& path, const std::vector<std::string>& argv)
    {
        std::vector<char*> args;
        args.reserve(argv.size() + 1);
        // The pointers refer to the caller's strings, which have to live until posix_spawn
        // returns.
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid_t pid = -1;
        // posix_spawn does not search PATH, so path has to locate the file itself; a bare name
        // would be looked up in the current folder.
        return posix_spawn(&pid, path.c_str(), &m_actions, &m_attr, args.data(), environ) == 0 ? pid : -1;
    }

private:
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attr;
};

pid_t Spawn(const std::string& path, const std::vector<std::string>& argv)
{
    SpawnSetup setup;
    return setup.Spawn(path, argv);
}

// True when the child ended (and was reaped) within waitMs.
bool WaitFor(pid_t pid, uint32_t waitMs, int& status)
{
    // The unlimited case blocks in waitpid; a limited wait polls every 2 ms, testing the child
    // before the deadline so that it is looked at least once. False leaves the child unreaped.
    if (waitMs == kLaunchWaitForever) {
        while (waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) return false;
        }
        return true;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        timespec step{0, 2'000'000};
        nanosleep(&step, nullptr);
    }
}

// A child we no longer wait for is reaped by a thread of its own when it ends.
void ReapLater(pid_t pid)
{
    try {
        // pid is captured by copy because the detached thread outlives this call.
        std::thread([pid] {
            int status;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the child stays a zombie until we end, nothing worse.
    }
}

}  // namespace

// Splits a command line by the Windows quoting rules. Blanks separate arguments except inside
// quotes, and an unclosed quote runs to the end of the text. A pair of quotes with nothing between
// them yields an empty argument, since arg is pushed even when empty.
std::vector<std::string> Process_SplitArgs(std::string_view text)
{
    std::vector<std::string> args;
    size_t i = 0;
    const size_t n = text.size();
    for (;;) {
        while (i < n && IsBlank(text[i])) ++i;
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        while (i < n) {
            size_t slashes = 0;
            while (i < n && text[i] == '\\') {
                ++slashes;
                ++i;
            }
            if (i < n && text[i] == '"') {
                // Backslashes are special only before a quote: each pair becomes one, and an odd
                // one left over makes the quote literal. Three backslashes and a quote thus give
                // one backslash and a quote character, while two and a quote give one backslash
                // and switch quoting.
                arg.append(slashes / 2, '\\');
                if (slashes % 2 == 1) {
                    arg += '"';
                    ++i;
                } else if (quoted && i + 1 < n && text[i + 1] == '"') {
                    // A doubled quote inside quotes is one literal quote and quoting goes on: "a
                    // ""b"" c" becomes the single argument a "b" c.
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
                continue;
            }
            // No quote follows, so the backslashes stand for themselves, as in C:\dir\file.
            arg.append(slashes, '\\');
            if (i >= n || (!quoted && IsBlank(text[i]))) break;
            arg += text[i++];
        }
        args.push_back(std::move(arg));
    }
    return args;
}

std::string Process_AbsolutePath(const std::string& path)
{
    if (path.empty() || path[0] == '/') return path;
    std::string cwd;
    // With a null buffer getcwd allocates the result, hence the free. The path is joined as it
    // stands; ".." parts and links are not resolved.
    if (char* dir = getcwd(nullptr, 0)) {
        cwd = dir;
        std::free(dir);
    }
    return cwd + "/" + path;
}

std::string Process_FindProgram(std::string_view name)
{
    if (name.empty() || name.find('/') != std::string_view::npos) return std::string();
    const char* env = std::getenv("PATH");
    std::string_view path = (env && *env) ? env : "/usr/local/bin:/usr/bin:/bin";
    while (!path.empty()) {
        size_t colon = path.find(':');
        // With no colon left, substr takes the whole remainder and the next line ends the loop.
        // For ":/opt/bin" the first dir is empty and skipped, then /opt/bin is searched.
        std::string_view dir = path.substr(0, colon);
        path = colon == std::string_view::npos ? std::string_view() : path.substr(colon + 1);
        if (dir.empty()) continue;  // the current folder is never searched
        std::string candidate = std::string(dir) + "/" + std::string(name);
        struct stat st;
        // Folders can carry the execute bit too, so access alone would accept one; S_ISREG rules
        // them out.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string();
}

LaunchStatus Process_Launch(const std::string& program, const std::vector<std::string>& args, bool elevated,
                            uint32_t waitMs)
{
    if (program.empty()) return LaunchStatus::Failed;
    std::string path = program;
    std::vector<std::string> argv;
    argv.reserve(args.size() + 2);
    // A process already running as root starts the program directly and needs no pkexec.
    if (elevated && geteuid() != 0) {
        path = Process_FindProgram("pkexec");
        if (path.empty()) return LaunchStatus::NoElevation;
        argv.push_back(path);
        argv.push_back(Process_AbsolutePath(program));  // pkexec refuses relative program paths
    } else {
        argv.push_back(program);
    }
    argv.insert(argv.end(), args.begin(), args.end());

    pid_t pid = Spawn(path, argv);
    if (pid < 0) return LaunchStatus::Failed;
    int status = 0;
    // Started says only that the spawn worked: the exit status is dropped, and a child still
    // running after waitMs is left to run. Under pkexec this also means a refused authorization is
    // not reported.
    if (waitMs == 0 || !WaitFor(pid, waitMs, status)) ReapLater(pid);
    return LaunchStatus::Started;
}

int Process_Run(const std::string& program, const std::vector<std::string>& args, uint32_t waitMs)
{
    std::vector<std::string> argv;
    argv.reserve(args.size() + 1);
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = Spawn(program, argv);
    if (pid < 0) return -1;
    int status = 0;
    // After a timeout the child is not killed. The -1 therefore covers a failed start, a timeout
    // and, below, death by a signal; other results are the exit code.
    if (!WaitFor(pid, waitMs, status)) {
        ReapLater(pid);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace velmor

namespace velmor {

int Process_Start(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<std::string> argv;
    argv.reserve(args.size() + 1);
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    // The caller now owns the pid and has to poll it until it ends or release it; otherwise the
    // ended child remains a zombie.
    return Spawn(program, argv);
}

int Process_Poll(int pid, int& exitCode)
{
    // waitpid takes 0 and negative numbers as a process group or any child, and could reap one
    // that belongs to another caller.
    if (pid <= 0) return -1;
    int status = 0;
    pid_t got;
    do {
        got = waitpid(pid, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    // 0 means still running, with exitCode untouched. A return of 1 has reaped the child, so the
    // pid must not be polled or released again.
    if (got == 0) return 0;
    if (got != pid) return -1;
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return 1;
}

void Process_Release(int pid)
{
    // From here the reaping thread owns the pid; a later Process_Poll would compete with it for
    // the exit status.
    if (pid > 0) ReapLater(pid);
}

}  // namespace velmor
