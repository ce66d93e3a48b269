// Runs one test of this binary again in a child process on an X display of its own: an
// Xvfb the server numbers itself (-displayfd), the child with QT_QPA_PLATFORM=xcb and
// VELMOR_X_CHILD=1, so the test body can tell which side it runs on.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace velmor::test {

// The child's exit status as std::system gives it, or -1 when Xvfb did not come up (the
// test has then already failed). extraEnv is put before the child's command line.
inline int Xvfb_RunChild(const std::string& testFilter, const std::string& screen = "1280x800x24",
                         const std::string& extraEnv = "")
{
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        return -1;
    }
    std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                     screen, "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t server = 0;
    const int spawned = posix_spawn(&server, argv[0], nullptr, nullptr, argv.data(), environ);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        ADD_FAILURE() << "Xvfb (scripts/setup)";
        return -1;
    }
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&wait, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    int result = -1;
    if (!number.empty()) {
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        result = std::system((extraEnv + " DISPLAY=:" + number + " QT_QPA_PLATFORM=xcb VELMOR_X_CHILD=1 '" + self +
                              "' --gtest_filter=" + testFilter)
                                 .c_str());
    } else {
        ADD_FAILURE() << "Xvfb did not start";
    }
    kill(server, SIGTERM);
    int status = 0;
    waitpid(server, &status, 0);
    return result;
}

}  // namespace velmor::test
