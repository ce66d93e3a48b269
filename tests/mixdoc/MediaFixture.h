// Media for the item tests: real files on disk whose records are given the stream facts
// a media reader would find, parse entries whose jobs the tests complete as the parsing
// workers would, and a document root with a file store.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "StreamFacts.h"
#include "TestHome.h"
#include "TestNode.h"
#include "analysis/AudioParseJob.h"
#include "analysis/ImageParseJob.h"
#include "analysis/VideoParseJob.h"
#include "analysis/BeatGrid.h"
#include "analysis/MediaFile.h"
#include "analysis/ParseEntry.h"
#include "analysis/TextParseJob.h"
#include "mixdoc/SpecFileStore.h"

namespace velmor {

// A file with content of its own, so that every test file has its own signature.
inline CStr WriteMediaFile(const char* extension)
{
    static std::atomic<int> counter{0};
    const std::filesystem::path folder = TestHome() / "media";
    std::filesystem::create_directories(folder);
    const int n = ++counter;
    const std::filesystem::path path = folder / ("clip" + std::to_string(n) + "." + extension);
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 5000; ++i) out.put(char((i * 7 + n * 13) & 0xFF));
    out << ::testing::UnitTest::GetInstance()->current_test_info()->name() << n;
    return CStr(path.c_str());
}

// The record of the file with an audio stream of the duration.
inline CMediaFile* MakeAudioMedia(const CStr& path, double seconds)
{
    CMediaFile* media = CMediaFile::Lookup(path);
    if (!media) return nullptr;
    CStreamFacts facts;
    CAudioFormat audio;
    audio.Set(16, 2, 44100, 1411200, seconds);
    facts.SetAudioFormat(audio);
    media->FillFromReader(facts);
    return media;
}

// The record of the file as a still picture shown for the duration.
inline CMediaFile* MakeStillMedia(const CStr& path, double seconds, int32_t frames = 1)
{
    CMediaFile* media = CMediaFile::Lookup(path);
    if (!media) return nullptr;
    CStreamFacts facts;
    CVideoFormat video;
    video.SetStill(CPointV(640, 480), 24);
    video.SetPictureCount(frames);
    facts.SetVideoFormat(video);
    media->FillFromReader(facts);
    media->SetStoredDuration(seconds);
    return media;
}

// What the parsing workers do when a job is done.
inline void CompleteJob(CParseJob* job)
{
    ASSERT_NE(job, nullptr);
    job->UpdateProgress(0.0, 0, kJobComplete, 100.0f);
    job->Release();
}

// Publishes a grid of the tempo with beats every period from the first beat.
inline void PublishGrid(CParseEntry* entry, float bpm, double firstBeat, int beats)
{
    ASSERT_NE(entry, nullptr);
    CAudioParseJob* job = entry->GetAudioJob();
    ASSERT_NE(job, nullptr);
    CBeatGrid analysed;
    const double period = 60.0 / bpm;
    for (int i = 0; i < beats; ++i) analysed.AddBeat(int32_t(std::lround((firstBeat + i * period) * kBeatSampleRate)));
    analysed.MarkGrid(0, bpm);
    job->GetBeatGrid()->CopyFrom(analysed);
    job->Release();
}

// Lets go of every record and parse entry the test made.
struct MediaScope {
    ~MediaScope()
    {
        ParseRegistry_PurgeExpired(true, 0.0);
        MediaInfoCache_Kill();
    }
};

// A document root with a file store, and the item fade default and zoom of the tests'
// choice.
class CTestRoot : public CTestNode {
public:
    CTestRoot() : CTestNode(nullptr, kSpecKindRoot) {}
    ~CTestRoot() override { m_store->Release(); }
    CSpecFileStore* GetFileStore() const override { return m_store; }
    int32_t GetDocOption2() const override { return m_fadeDefault; }
    double GetTimeScale() const override { return m_scale; }

    CSpecFileStore* m_store = new CSpecFileStore;
    int32_t m_fadeDefault = 1;
    double m_scale = 0.5;  // seconds per pixel
};

}  // namespace velmor
