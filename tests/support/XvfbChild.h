// Runs one test of this binary again in a child process on an X display of its own: an
// Xvfb the server numbers itself (-displayfd), the child with QT_QPA_PLATFORM=xcb and
// VELMOR_X_CHILD=1, so the test body can tell which side it runs on; a window manager on
// that display when asked for.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace velmor::test {

// Starts a window manager (openbox) on the display and waits until it has taken the
// screen (its check window on the root): its pid, or 0 when it did not come up.
inline pid_t Xvfb_StartWindowManager(const std::string& display)
{
    const std::string variable = "DISPLAY=" + display;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
    env.push_back(variable);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {"/usr/bin/openbox", "--sm-disable"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t wm = 0;
    if (posix_spawn(&wm, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
        ADD_FAILURE() << "openbox (scripts/setup)";
        return 0;
    }
    const std::string check = variable + " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'";
    for (int i = 0; i < 200; ++i) {
        if (std::system(check.c_str()) == 0) return wm;
        usleep(50000);
    }
    ADD_FAILURE() << "the window manager did not take the screen";
    kill(wm, SIGTERM);
    waitpid(wm, nullptr, 0);
    return 0;
}

// The child's exit status as std::system gives it, or -1 when Xvfb (or the window manager
// asked for) did not come up (the test has then already failed). extraEnv is put before
// the child's command line.
inline int Xvfb_RunChild(const std::string& testFilter, const std::string& screen = "1280x800x24",
                         const std::string& extraEnv = "", bool windowManager = false)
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
    const pid_t wm = number.empty() || !windowManager ? 0 : Xvfb_StartWindowManager(":" + number);
    if (windowManager && !wm) number.clear();
    if (!number.empty()) {
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        result = std::system((extraEnv + " DISPLAY=:" + number + " QT_QPA_PLATFORM=xcb VELMOR_X_CHILD=1 '" + self +
                              "' --gtest_filter=" + testFilter)
                                 .c_str());
    } else {
        ADD_FAILURE() << "Xvfb did not start";
    }
    if (wm) {
        kill(wm, SIGTERM);
        waitpid(wm, nullptr, 0);
    }
    kill(server, SIGTERM);
    int status = 0;
    waitpid(server, &status, 0);
    return result;
}

// The frame the window manager put around the X window of that id (left, right, top,
// bottom), read with xprop while the program's messages are pumped; top stays -1 when
// the window was not framed within 3 s.
inline void Xvfb_FrameExtents(const std::string& windowId, const std::function<void()>& pump, int (&extents)[4])
{
    for (int& e : extents) e = -1;
    for (int i = 0; i < 100 && extents[2] <= 0; ++i) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const std::string command = "xprop -id " + windowId + " _NET_FRAME_EXTENTS 2>/dev/null";
        if (FILE* out = popen(command.c_str(), "r")) {
            char line[256] = {};
            if (std::fgets(line, sizeof line, out))
                if (const char* equals = std::strchr(line, '='))
                    std::sscanf(equals + 1, " %d, %d, %d, %d", &extents[0], &extents[1], &extents[2], &extents[3]);
            pclose(out);
        }
    }
}

}  // namespace velmor::test
