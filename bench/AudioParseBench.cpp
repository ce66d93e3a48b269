// The audio parse job against ffmpeg in the same run: the whole parse of a generated
// 4-minute MP3 (decode, the ".~amd" file, peaks, marks, tempo) as a multiple of real time
// beside ffmpeg decoding the same file to a 16-bit WAV; four such tracks through the
// parsing manager on one and on two workers beside four ffmpeg decodes; and the cache
// misses per seek while a 10-minute file plays at real speed and is sought every second.
// "ratio" is our time / ffmpeg's.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchTools.h"
#include "analysis/AudioParseJob.h"
#include "analysis/AudioReader.h"
#include "analysis/MediaFile.h"
#include "analysis/ParseEntry.h"
#include "analysis/ParsingMgr.h"
#include "foundation/SysTimer.h"
#include "media/AudioBuffer.h"
#include "media/FileTypes.h"
#include "media/MemMgr.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kTrackSeconds = 240.0;

// Keeps the settings records and every file of the run out of the real home folder.
CBenchHome s_home{"velmor_bench_audioparse"};

// A track with a beat: a tone that beeps four times a second over a quieter one.
bool MakeTrack(const fs::path& path, int frequency, double seconds)
{
    return Bench_RunTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                          "sine=frequency=" + std::to_string(frequency) + ":beep_factor=4:duration=" +
                              std::to_string(seconds),
                          "-ac", "2", "-c:a", "libmp3lame", "-b:a", "192k", path.string()});
}

double FfmpegDecode(const fs::path& source, const fs::path& out)
{
    const auto start = Clock::now();
    if (!Bench_RunTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-threads", "1", "-i", source.string(), "-c:a",
                        "pcm_s16le", "-ar", "44100", "-ac", "2", out.string()}))
        return -1.0;
    return Bench_Since(start);
}

void ClearCache(const fs::path& cache)
{
    std::error_code ignored;
    fs::remove_all(cache, ignored);
    fs::create_directories(cache);
}

// One whole parse on the calling thread, as a worker runs it; its seconds, or -1 when
// the job did not complete.
double ParseOnce(const fs::path& source, const fs::path& cache, int32_t* frames)
{
    ClearCache(cache);
    MediaInfoCache_Flush(false);
    const auto start = Clock::now();
    CAudioParseJob* job = new CAudioParseJob(CStr(source.c_str()), CStr(cache.c_str()));
    job->Prepare(CStr(cache.c_str()));
    while (!job->IsFailed() && !job->IsFinalising()) job->Step(0.0, 0);
    job->Finish();
    const double seconds = Bench_Since(start);
    const bool ok = job->IsComplete();
    if (frames) *frames = job->GetTotalFrames();
    job->Release();
    return ok ? seconds : -1.0;
}

double Best(int runs, const std::function<double()>& run)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const double t = run();
        if (t < 0) return -1.0;
        best = std::min(best, t);
    }
    return best;
}

// Four tracks queued on the manager at once; seconds until all are complete.
double ParseFour(const std::vector<fs::path>& tracks, const fs::path& cache, int32_t threads)
{
    ClearCache(cache);
    MediaInfoCache_Flush(false);
    if (!Reader_Init(CStr(cache.c_str()), CStr((cache / "text").c_str()))) return -1.0;
    CParsingMgr* mgr = CParsingMgr::Get();
    mgr->SetThreadCount(threads);
    mgr->Release();
    const auto start = Clock::now();
    std::vector<CParseEntry*> entries;
    for (const fs::path& track : tracks) entries.push_back(CParseEntry::GetOrCreate(CStr(track.c_str()), true, nullptr));
    bool ok = true;
    for (CParseEntry* entry : entries) {
        while (entry && !entry->IsComplete() && !entry->HasFailedJob())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ok = ok && entry && entry->IsJobComplete(kParseAudio);
    }
    const double seconds = Bench_Since(start);
    for (CParseEntry* entry : entries)
        if (entry) entry->Release();
    Reader_Kill();
    return ok ? seconds : -1.0;
}

}  // namespace

int main()
{
    if (s_home.path.empty()) return 1;
    SysTimer_Init();
    PeriodicMaint_Init();
    MemMgr_Init();
    FileTypes_Init();
    const fs::path home(s_home.path);
    const fs::path cache = home / "cache";

    // ---- one track ----
    const fs::path track = home / "track.mp3";
    if (!MakeTrack(track, 220, kTrackSeconds)) {
        std::printf("audio parse: ffmpeg could not make the track\n");
        return 1;
    }
    int32_t frames = 0;
    const double ours = Best(3, [&] { return ParseOnce(track, cache, &frames); });
    const double peer = Best(3, [&] { return FfmpegDecode(track, home / "decoded.wav"); });
    const int64_t peerFrames = int64_t(fs::file_size(home / "decoded.wav") - 44) / 4;
    if (ours < 0 || peer < 0) {
        std::printf("audio parse: a run failed (ours %.3f, ffmpeg %.3f)\n", ours, peer);
        return 1;
    }
    std::printf("parse of a 4-minute MP3: %.3f s (%.0fx real time), %d frames\n", ours, kTrackSeconds / ours, frames);
    std::printf("ffmpeg decode to WAV:    %.3f s (%.0fx real time), %lld frames\n", peer, kTrackSeconds / peer,
                static_cast<long long>(peerFrames));
    std::printf("ratio: %.2f\n", ours / peer);

    // ---- four tracks through the manager ----
    std::vector<fs::path> tracks;
    for (int i = 0; i < 4; ++i) {
        tracks.push_back(home / ("track" + std::to_string(i) + ".mp3"));
        if (!MakeTrack(tracks.back(), 180 + 40 * i, kTrackSeconds)) return 1;
    }
    const double four1 = Best(2, [&] { return ParseFour(tracks, cache, 1); });
    const double four2 = Best(2, [&] { return ParseFour(tracks, cache, 2); });
    const double fourPeer = Best(2, [&] {
        double total = 0;
        for (const fs::path& t : tracks) {
            const double one = FfmpegDecode(t, home / "decoded.wav");
            if (one < 0) return -1.0;
            total += one;
        }
        return total;
    });
    std::printf("four tracks, 1 worker:  %.3f s (%.0fx real time)   ratio to 4 ffmpeg decodes: %.2f\n", four1,
                4 * kTrackSeconds / four1, four1 / fourPeer);
    std::printf("four tracks, 2 workers: %.3f s (%.0fx real time)   speed-up over 1 worker: %.2f\n", four2,
                4 * kTrackSeconds / four2, four1 / four2);

    // ---- seeking while playing ----
    const fs::path ten = home / "ten.wav";
    if (!Bench_RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", ten.string(), "synth", "600", "sine", "300",
                        "vol", "0.3"}))
        return 1;
    ClearCache(cache);
    MediaInfoCache_Flush(false);
    CAudioParseJob* job = new CAudioParseJob(CStr(ten.c_str()), CStr(cache.c_str()));
    job->Prepare(CStr(cache.c_str()));
    while (!job->IsFailed() && !job->IsFinalising()) job->Step(0.0, 0);
    job->Finish();
    if (!job->IsComplete()) return 1;
    // The mixer's tick: every 50 ms the frames of 50 ms, requested ahead.
    constexpr int32_t kTickFrames = 2205;
    CAudioBuffer* out = MemMgr_GetAudioBuffer(2, 44100, kTickFrames, false);
    std::mt19937 random(11);
    std::uniform_int_distribution<int32_t> where(0, job->GetTotalFrames() - 44100);
    int32_t position = 0;
    int64_t seekMisses = 0, playMisses = 0;
    const int seeks = 20;
    for (int second = 0; second < seeks; ++second) {
        position = where(random);
        for (int tick = 0; tick < 20; ++tick) {
            const int64_t before = CAudioReader::GetCacheMisses(*job);
            out->SetRange(0, 0);
            CAudioReader::FillBuffer(*job, position, *out, kTickFrames, false, true, false);
            const int64_t missed = CAudioReader::GetCacheMisses(*job) - before;
            (tick < 4 ? seekMisses : playMisses) += missed;
            position += kTickFrames;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    out->Release();
    job->Release();
    std::printf("10-minute file, a seek every second: %.2f cache misses per seek (first 0.2 s), %lld while playing on\n",
                double(seekMisses) / seeks, static_cast<long long>(playMisses));

    MediaInfoCache_Kill();
    MemMgr_Kill();
    PeriodicMaint_Kill();
    SysTimer_Kill();
    return 0;
}
