// The engine's services started as the program starts them, headless: the clock in test
// mode, the null audio device, the test's message-box host and a media cache of the
// test's own below the run's home; and media made by sox and parsed as the program parses
// it. For tests that link the engine.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "TestHome.h"
#include "ToolRun.h"
#include "analysis/AudioParseJob.h"
#include "analysis/AudioReader.h"
#include "analysis/MediaFile.h"
#include "analysis/ParseEntry.h"
// The store's map entry has a field named as a keyword Qt defines away.
#pragma push_macro("slots")
#undef slots
#include "analysis/SapStore.h"
#pragma pop_macro("slots")
#include "engine/AudioIO.h"
#include "foundation/SysTimer.h"
#include "media/FileTypes.h"
#include "media/MemMgr.h"
#include "platform/audio/AudioOut.h"
#include "platform/dialogs/DialogHost.h"

namespace velmor {

// The cache goes to <home>/<prefix><test name>; use ASSERT_NO_FATAL_FAILURE around it.
inline void EngineTest_Start(DialogHost* host, const std::string& prefix, std::filesystem::path& cache)
{
    setenv("VELMOR_AUDIO", "null", 1);
    SysTimer_SetTestMode(true, 9000000);
    ASSERT_TRUE(SysTimer_Init());
    PeriodicMaint_Init();
    MemMgr_Init();
    Dialogs_SetHost(host);
    ASSERT_EQ(AudioIO_Init(), 1);
    ASSERT_EQ(FileTypes_Init(), 1);
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    cache = TestHome() / (prefix + name);
    // The per-media store before the parse registry, as the module chain has them: still
    // pictures are parsed into it. Its files are held by one process: a death test's
    // child, which starts the test anew, gets a folder of its own.
    const std::filesystem::path sap = cache / ("sap-" + std::to_string(getpid()));
    std::filesystem::create_directories(sap);
    ASSERT_TRUE(Sap_Init(CStr(sap.c_str()), CStr()));
    // The text cache's folder exists, as the program's options make it: text pages go there.
    std::filesystem::create_directories(cache / "text");
    ASSERT_TRUE(Reader_Init(CStr(cache.c_str()), CStr((cache / "text").c_str())));
}

// As the program ends: the parse entries and media records go, then the services.
inline void EngineTest_Stop()
{
    ParseRegistry_PurgeExpired(true, 0.0);
    Reader_Kill();
    MediaInfoCache_Kill();
    Sap_Kill();
    AudioOut_SetTap(nullptr);
    AudioIO_Term();
    MemMgr_Kill();
    PeriodicMaint_Kill();
    SysTimer_Kill();
    SysTimer_SetTestMode(false);
    Dialogs_SetHost(nullptr);
}

// Waits until the file's audio is parsed, as a mix needs it to keep its items.
inline void EngineTest_WaitParsed(const CStr& file)
{
    CParseEntry* entry = CParseEntry::GetOrCreate(file, true, nullptr);
    CAudioParseJob* job = entry ? entry->GetAudioJob() : nullptr;
    for (int i = 0; job && i < 60000 && !job->IsComplete() && job->GetRetryCount() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(job && job->IsComplete()) << file.ToUtf8();
    if (job) job->Release();
    if (entry) entry->Release();
}

// The audio parse jobs of files, a reference each, for EngineTest_SettleLoads.
inline std::vector<CAudioParseJob*> EngineTest_AudioJobs(std::initializer_list<CStr> files)
{
    std::vector<CAudioParseJob*> jobs;
    for (const CStr& file : files) {
        CParseEntry* entry = CParseEntry::GetOrCreate(file, true, nullptr);
        CAudioParseJob* job = entry ? entry->GetAudioJob() : nullptr;
        EXPECT_NE(job, nullptr) << file.ToUtf8();
        if (job) jobs.push_back(job);
        if (entry) entry->Release();
    }
    return jobs;
}

// A block absent when it is mixed plays as silence, and on a loaded machine the cache
// loader can fall behind a test clock that runs faster than real time: waits (in real
// time, as long as the reads take) until the loaders have read every block asked for.
inline void EngineTest_SettleLoads(const std::vector<CAudioParseJob*>& jobs)
{
    for (int i = 0; i < 60000; ++i) {
        bool idle = true;
        for (CAudioParseJob* job : jobs) idle = idle && CAudioReader::IsLoaderIdle(*job);
        if (idle) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "the audio cache loader never caught up";
}

// A stereo 16-bit 44.1 kHz sine by sox, without dither so every run has the same
// samples, parsed into the cache.
inline CStr EngineTest_SoxTone(const std::filesystem::path& path, double frequency, double seconds,
                               double amplitude)
{
    std::filesystem::create_directories(path.parent_path());
    EXPECT_TRUE(RunTool("sox -D -n -r 44100 -c 2 -b 16 '" + path.string() + "' synth " + std::to_string(seconds) +
                        " sine " + std::to_string(frequency) + " vol " + std::to_string(amplitude)));
    const CStr file(path.c_str());
    EngineTest_WaitParsed(file);
    return file;
}

}  // namespace velmor
