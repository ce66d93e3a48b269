// What the timeline's drawing benchmarks share: the program's window layer, memory, audio
// and skin started on the offscreen platform, and parsed tone files for their items.
#pragma once

#include <QColor>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "analysis/ParseEntry.h"
#include "analysis/ParseJob.h"
#include "engine/AudioIO.h"
#include "foundation/SysTimer.h"
#include "media/FileTypes.h"
#include "media/MemMgr.h"
#include "platform/draw/DrawTypes.h"
#include "platform/resources/ResModule.h"
#include "platform/window/Window.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/MsgLoop.h"

namespace velmor {

// The program's start as far as its windows, skin and dialog templates, the clock held
// still, on an offscreen screen of 3840 x 2160 (the platform's own is 800 x 800, which
// would cut every window to that); the resource library, or nullptr when something could
// not start.
inline ResModule* Bench_StartTimelineHost()
{
    const std::filesystem::path screen = std::filesystem::temp_directory_path() / "velmor-bench-screen.json";
    {
        std::FILE* out = std::fopen(screen.c_str(), "w");
        if (!out) return nullptr;
        std::fputs("{\"windowFrameMargins\": false, \"screens\": [{\"name\": \"bench\", \"x\": 0, \"y\": 0, "
                   "\"width\": 3840, \"height\": 2160}]}\n",
                   out);
        std::fclose(out);
    }
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screen.string()).c_str(), 1);
    setenv("VELMOR_AUDIO", "null", 1);
    if (!WinSys_Start() || !DlgMgr_Init("VelmorPC")) return nullptr;
    SysTimer_SetTestMode(true, 1000000);
    SysTimer_Init();
    PeriodicMaint_Init();
    MemMgr_Init();
    FileTypes_Init();
    AudioIO_Init();
    ResModule* resources = Res_LoadModule(VELMOR_WENDRA);
    if (resources) {
        GIDX_Init(resources);
        DlgResParser_Init(resources);
    }
    return resources;
}

// Waits for a file's parse; true when its audio was parsed.
inline bool Bench_ParseAudio(const std::filesystem::path& path)
{
    CParseEntry* entry = CParseEntry::GetOrCreate(CStr(path.c_str()), true, nullptr);
    if (!entry) return false;
    while (!entry->IsComplete() && !entry->HasFailedJob()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const bool ok = entry->IsJobComplete(kParseAudio);
    entry->Release();
    return ok;
}

// count 8-second tones over pink noise made by sox in home and parsed, each with the sox
// effects effectsOf(i) gives after the noise; empty when one could not be made.
template <class Effects>
std::vector<CStr> Bench_MakeParsedTones(const std::filesystem::path& home, int32_t count, const char* label,
                                        Effects effectsOf)
{
    std::vector<CStr> files;
    for (int32_t i = 0; i < count; ++i) {
        std::string name = "s";
        name += std::to_string(i);
        name += ".wav";
        const std::filesystem::path path = home / name;
        std::string cmd = "sox -D -n -r 44100 -c 2 -b 16 '" + path.string() + "' synth 8 sine ";
        cmd += std::to_string(110 + 55 * i);
        cmd += " pinknoise ";
        cmd += effectsOf(i);
        cmd += "vol 0.6";
        if (std::system(cmd.c_str()) != 0 || !Bench_ParseAudio(path)) {
            std::printf("%s: could not make or parse %s\n", label, path.c_str());
            return {};
        }
        files.emplace_back(path.c_str());
    }
    return files;
}

// Milliseconds since start.
inline double Bench_Ms(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct BenchFigures {
    double median = 0.0, worst = 0.0;
};

inline BenchFigures Bench_Summarise(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return BenchFigures{v[v.size() / 2], v.back()};
}

inline QColor Bench_QColor(DrawColour c, int alpha = 255)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF), alpha);
}

}  // namespace velmor
