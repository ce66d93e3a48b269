// A 1080p H.264 file with AAC sound (60 s, or VELMOR_BENCH_SECONDS) played to its end by
// the simple player into a video view on an Xvfb of the benchmark's own, sound to the
// null device; in the same run ffplay plays the same file on the same display (-autoexit,
// sound to SDL's dummy driver). Printed: the processor time per second of playback of
// each (ours from getrusage, ffplay's from /proc), "x_peer" ours over ffplay's (aim: at
// most 1.2), and our mean and worst video lag beside the frame period (aim: mean under
// one period).
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchTools.h"
#include "analysis/ParseEntry.h"
#include "engine/AudioIO.h"
#include "engine/DXGraphics.h"
#include "engine/SimplePlayer.h"
#include "engine/VideoView.h"
#include "foundation/SysTimer.h"
// The store's map entry has a field named as a keyword Qt defines away.
#pragma push_macro("slots")
#undef slots
#include "analysis/SapStore.h"
#pragma pop_macro("slots")
#include "media/FileTypes.h"
#include "media/MemMgr.h"
#include "platform/window/WinMessages.h"
#include "platform/window/Window.h"
#include "toolkit/MsgLoop.h"
#include "toolkit/WndBase.h"

extern char** environ;

using namespace velmor;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kFrameRate = 30.0;

pid_t Spawn(const std::vector<std::string>& command, const std::vector<std::string>& extraEnv)
{
    std::vector<std::string> args = command;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : 0;
}


// ffplay playing the file to its end: its processor seconds from /proc, read once it has
// exited and before it is reaped; -1 when it did not run.
double FfplaySeconds(const fs::path& file)
{
    const pid_t pid = Spawn({"ffplay", "-autoexit", "-loglevel", "error", "-x", "1280", "-y", "720", file.string()},
                            {"SDL_AUDIODRIVER=dummy"});
    if (!pid) return -1.0;
    siginfo_t info{};
    if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0) return -1.0;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    waitpid(pid, nullptr, 0);
    // Fields 14 and 15 (utime, stime) after the command in parentheses.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main()
{
    const char* secondsText = std::getenv("VELMOR_BENCH_SECONDS");
    const int seconds = secondsText ? std::max(2, std::atoi(secondsText)) : 60;
    const fs::path dir = fs::temp_directory_path() / "velmor-bench-simpleplayer";
    fs::create_directories(dir);
    const fs::path file = dir / ("clip-" + std::to_string(seconds) + ".mp4");
    if (!fs::exists(file)) {
        const std::string make = "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=1920x1080:r=30:d=" +
                                 std::to_string(seconds) + " -f lavfi -i sine=f=440:d=" + std::to_string(seconds) +
                                 " -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest '" +
                                 file.string() + ".part.mp4' && mv '" + file.string() + ".part.mp4' '" +
                                 file.string() + "'";
        if (std::system(make.c_str()) != 0) {
            std::fprintf(stderr, "ffmpeg could not make the clip\n");
            return 1;
        }
    }
    std::string display;
    const pid_t xvfb = Bench_StartXvfb(display);
    if (!xvfb) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("VELMOR_AUDIO", "null", 1);
    int result = 1;
    const fs::path cache = dir / "cache";
    fs::create_directories(cache / "sap");
    if (SysTimer_Init() && PeriodicMaint_Init() && MemMgr_Init() && AudioIO_Init() && FileTypes_Init() &&
        Sap_Init(CStr((cache / "sap").c_str()), CStr()) && Reader_Init(CStr(cache.c_str()), CStr((cache / "text").c_str())) &&
        WinSys_Start() && DlgMgr_Init("VelmorPC") && DXGraphics_Init()) {
        auto pump = [] {
            PostedMessage message;
            for (int i = 0; i < 1000 && WinMsg_Peek(message, true); ++i) WinMsg_Dispatch(message);
            QCoreApplication::processEvents();
        };
        double oursCpu = 0.0, played = 0.0, lagSum = 0.0, lagWorst = 0.0;
        int lagCount = 0;
        bool opened = false;
        {
            CWndBase wnd(0, 0, CPointV(0, 0), 0, 0);
            wnd.CWndBaseKind(0, CRectV(0, 0, 1292, 732), 0);
            if (!wnd.Create(false)) return 1;
            CVideoView view(&wnd.GetRoot());
            view.SetKeepAspect(true);
            view.SetPlacement(CRectV(0, 0, 1292, 732));
            Win_Show(wnd.GetWindow(), true);
            for (int i = 0; i < 20; ++i) pump();
            view.SetPlacement(view.GetRect());
            CSimplePlayer player(nullptr, &view);
            const double cpuStart = Bench_ProcessSeconds();
            const auto start = Clock::now();
            opened = player.Open(CStr(file.c_str())) == 1;
            auto nextSample = start + std::chrono::milliseconds(500);
            while (opened && player.IsPlaying()) {
                pump();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (Clock::now() >= nextSample) {
                    const double lag = player.GetVideoLag();
                    lagSum += lag;
                    lagWorst = std::max(lagWorst, lag);
                    ++lagCount;
                    nextSample += std::chrono::milliseconds(100);
                }
            }
            played = std::chrono::duration<double>(Clock::now() - start).count();
            oursCpu = Bench_ProcessSeconds() - cpuStart;
            player.Close();
            wnd.EndWindow(0);
        }
        const double peer = FfplaySeconds(file);
        if (opened && peer > 0.0) {
            const double ours = oursCpu / std::max(played, 1e-3), theirs = peer / double(seconds);
            std::printf("simple player, %d s of 1080p H.264 with AAC: ours %.3f CPU s per s (played in %.1f s), ffplay "
                        "%.3f CPU s per s, x_peer %.2f (aim <= 1.2); video lag mean %.1f ms, worst %.1f ms, frame "
                        "period %.1f ms (aim: mean below it)\n",
                        seconds, ours, played, theirs, ours / theirs, 1000.0 * lagSum / std::max(lagCount, 1),
                        1000.0 * lagWorst, 1000.0 / kFrameRate);
            result = 0;
        } else {
            std::fprintf(stderr, opened ? "ffplay did not run\n" : "the simple player did not open the clip\n");
        }
        DXGraphics_Term();
        DlgMgr_Kill();
        WinSys_Stop();
        Reader_Kill();
        Sap_Kill();
        AudioIO_Term();
        MemMgr_Kill();
        PeriodicMaint_Kill();
        SysTimer_Kill();
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    return result;
}
