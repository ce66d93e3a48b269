// Benchmark helpers for the outside tools the peers run as: starting a program and
// waiting for it, reading a file's bytes or a command's output, scratch folders, timing
// and writing a WAV the tools can encode.
#pragma once

#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

// Processor time of the calling thread, in seconds.
inline double Bench_ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Processor time of this process, every thread, in seconds.
inline double Bench_ProcessSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Processor time of the children waited for so far, in seconds.
inline double Bench_ChildSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Runs args[0] found on PATH, without a shell; true when it exited with 0.
inline bool Bench_RunTool(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    int status = 0;
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 && waitpid(pid, &status, 0) == pid &&
           WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Processor milliseconds per frame of draw(i) on this thread, net of the refill() that
// precedes each draw (a fresh input frame); the best of three rounds of frames each.
template <class Refill, class Draw>
double Bench_NetThreadMs(int32_t frames, Refill refill, Draw draw)
{
    double refilled = 1e9, drawn = 1e9;
    for (int round = 0; round < 3; ++round) {
        double start = Bench_ThreadSeconds();
        for (int32_t i = 0; i < frames; ++i) refill();
        refilled = std::min(refilled, Bench_ThreadSeconds() - start);
        start = Bench_ThreadSeconds();
        for (int32_t i = 0; i < frames; ++i) {
            refill();
            draw(i);
        }
        drawn = std::min(drawn, Bench_ThreadSeconds() - start);
    }
    return std::max(0.0, drawn - refilled) * 1000.0 / frames;
}

// Processor seconds ffmpeg takes on one thread for a filter graph over two raw bgra
// pictures of width x height ("b.raw" as input 0, "a.raw" as input 1, in dir), each
// looped to frames; the best of up to three runs. -1 when a run fails.
inline double Bench_FfmpegSeconds(const std::string& dir, int32_t width, int32_t height, int32_t frames,
                                  const std::string& graph, const std::vector<std::string>& outputs)
{
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-nostdin", "-threads", "1", "-filter_complex_threads", "1"};
    for (const char* input : {"/b.raw", "/a.raw"})
        args.insert(args.end(), {"-stream_loop", std::to_string(frames - 1), "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
                                 size, "-r", "25", "-i", dir + input});
    args.insert(args.end(), {"-filter_complex", graph});
    for (const std::string& label : outputs) args.insert(args.end(), {"-map", label, "-f", "null", "-"});
    double best = -1;
    for (int run = 0; run < 3; ++run) {
        const double start = Bench_ChildSeconds();
        if (!Bench_RunTool(args)) return -1;
        const double seconds = Bench_ChildSeconds() - start;
        best = best < 0 ? seconds : std::min(best, seconds);
        if (seconds > 3) break;
    }
    return best;
}

inline std::vector<uint8_t> Bench_ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// What a shell command writes to its standard output.
inline std::string Bench_CommandOutput(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

inline double Bench_Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Wall-clock seconds work() takes.
template <class Work>
double Bench_Seconds(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return Bench_Since(start);
}

// A fresh folder under the temporary folder, removed with all it holds at the end; path is
// empty when it could not be made.
struct CBenchDir {
    explicit CBenchDir(const std::string& name)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (name + ".XXXXXX")).string();
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~CBenchDir()
    {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    CBenchDir(const CBenchDir&) = delete;
    CBenchDir& operator=(const CBenchDir&) = delete;
    std::string path;
};

// Keeps the settings records and every file of the run out of the real home folder, and
// removes them at exit.
struct CBenchHome : CBenchDir {
    explicit CBenchHome(const std::string& name) : CBenchDir(name)
    {
        if (!path.empty()) setenv("VELMOR_HOME", path.c_str(), 1);
    }
};

inline void Bench_PutLE(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out += char(value >> (8 * i));
}

// A 16-bit PCM WAV holding the interleaved block `repeats` times.
inline bool Bench_WriteWav16(const std::string& path, const std::vector<int16_t>& block, int32_t rate, int32_t channels,
                             int32_t repeats)
{
    const uint32_t frameBytes = uint32_t(channels) * 2;
    const uint32_t data = uint32_t(repeats) * uint32_t(block.size()) * 2;
    std::string header = "RIFF";
    Bench_PutLE(header, 36 + data, 4);
    header += "WAVEfmt ";
    Bench_PutLE(header, 16, 4);
    Bench_PutLE(header, 1, 2);
    Bench_PutLE(header, uint32_t(channels), 2);
    Bench_PutLE(header, uint32_t(rate), 4);
    Bench_PutLE(header, uint32_t(rate) * frameBytes, 4);
    Bench_PutLE(header, frameBytes, 2);
    Bench_PutLE(header, 16, 2);
    header += "data";
    Bench_PutLE(header, data, 4);
    std::ofstream out(path, std::ios::binary);
    out.write(header.data(), std::streamsize(header.size()));
    for (int32_t r = 0; r < repeats; ++r)
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size() * 2));
    return bool(out);
}

// One second of interleaved 16-bit stereo: two tones over quiet noise, the same every call.
inline std::vector<int16_t> Bench_TonesOverNoise(int32_t rate)
{
    std::vector<int16_t> second(size_t(2 * rate));
    uint32_t noise = 12345;
    for (int32_t i = 0; i < rate; ++i)
        for (int32_t c = 0; c < 2; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double v = 7000.0 * std::sin(2 * M_PI * (440.0 + 220.0 * c) * i / rate) +
                             3000.0 * std::sin(2 * M_PI * 3150.0 * i / rate) + double(int32_t(noise >> 21) - 1024);
            second[size_t(2 * i + c)] = int16_t(std::lround(v));
        }
    return second;
}

// An Xvfb of the benchmark's own that numbers its display itself (":N" into display); its
// pid, 0 when it did not start.
inline pid_t Bench_StartXvfb(std::string& display, const std::string& screen = "1920x1080x24")
{
    int fds[2];
    if (pipe(fds) != 0) return 0;
    std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                                     "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t server = 0;
    const int spawned = posix_spawn(&server, argv[0], nullptr, nullptr, argv.data(), environ);
    close(fds[1]);
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    char c = 0;
    while (spawned == 0 && poll(&wait, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (spawned != 0 || number.empty()) return 0;
    display = ":" + number;
    return server;
}
