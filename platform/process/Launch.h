// Starting other programs from an argument vector, never through a shell, optionally
// elevated through pkexec, and waiting for them for a bounded time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

inline constexpr uint32_t kLaunchWaitForever = 0xFFFFFFFF;

enum class LaunchStatus {
    Started,
    Failed,        // the program could not be started
    NoElevation,   // elevation was asked for and pkexec is not installed
};

// Splits a parameter text into arguments as the started program's side splits its
// command line: blanks and tabs separate; double quotes group and are removed; inside
// quotes "" is one literal quote; 2n backslashes before a quote give n backslashes and
// 2n+1 give n and a literal quote; other backslashes are plain characters.
std::vector<std::string> Process_SplitArgs(std::string_view text);

// The path of a program found in the folders of PATH (a name with "/" is not searched
// for); empty when none is executable.
std::string Process_FindProgram(std::string_view name);

// The path made absolute against the current folder; an empty path stays empty.
std::string Process_AbsolutePath(const std::string& path);

// Starts program (a path, not searched for) with the arguments, stdin on /dev/null and
// no descriptor of ours but stdout and stderr inherited. Elevated: already as root the
// program runs directly, otherwise through pkexec. A wait above 0 waits up to that many
// milliseconds for the program to end; a program still running afterwards is reaped in
// the background, so none is left as a zombie.
LaunchStatus Process_Launch(const std::string& program, const std::vector<std::string>& args, bool elevated,
                            uint32_t waitMs);

// Starts the program as Process_Launch does and returns its pid for Process_Poll, or -1
// when it could not be started. The caller polls it until it ended (which reaps it).
int Process_Start(const std::string& program, const std::vector<std::string>& args);
// 1 when the child ended (exitCode set; -1 after a signal), 0 while it runs, -1 when it is
// not a child of ours.
int Process_Poll(int pid, int& exitCode);

// Stops polling a child of Process_Start: it is reaped in the background when it ends.
void Process_Release(int pid);

// Starts the program and waits up to waitMs for its exit code; -1 when it could not be
// started or had not ended in time.
int Process_Run(const std::string& program, const std::vector<std::string>& args, uint32_t waitMs);

}  // namespace velmor
