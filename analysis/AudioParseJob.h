// CAudioParseJob: the parse job of a media file's audio. It decodes the stream once into
// the media cache (".~amd", 16-bit stereo 44100 Hz, unless the source is in that form
// already) while it measures the waveform peaks, the segment marks and the tempo, then
// writes the summary (".~askm"). Complete, it publishes the media's beat grid and serves
// the cached audio through CAudioReader, loading blocks on the audio cache loader chain.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/AudioSummary.h"
#include "analysis/BeatGrid.h"
#include "analysis/ParseJob.h"
#include "analysis/WavePeaks.h"
#include "foundation/DaisyChain.h"
#include "foundation/PoolList.h"
#include "media/MediaTags.h"

namespace velmor {

class CAudioBuffer;
class CMediaFile;
class CMediaReader;
class CSoloMarks;
class CTempoAnalyzer;
class CWavReader;
class CWavWriter;

// The chain that loads cached audio ahead of the players, at the highest thread level.
CThreadDaisyChain& AudioParseJob_GetLoaderChain();

class CAudioParseJob : public CParseJob, public CDaisyJob {
public:
    // The cache files lie in cacheFolder. A media file parsed earlier (by this or another
    // running program) is complete at once. Without a media record or a folder the job
    // has no cache files and stays pending.
    CAudioParseJob(const CStr& path, const CStr& cacheFolder);
    ~CAudioParseJob() override;

    // Opens the progress file; when this program owns the work, opens the source for
    // decoding and the ".~amd" writer where the source is not in the cache's form.
    void Prepare(const CStr& cacheFolder) override;
    // Decodes one block into the cache and the analyses.
    void Step(double now, uint32_t paused) override;
    // Completes the analyses, writes the summary and loads it back; a Finish without a
    // usable cache deletes both files and leaves the job failed, to be tried again.
    void Finish() override;
    // The block loader's step on the loader chain (CAudioReader::Process).
    void Process(DaisyJobCtx& ctx) override;

    // Validates and loads the two cache files: complete when usable, else pending.
    bool LoadCache();
    // Rebuilds the published grid for the media's tempo in effect.
    void ApplyTempo();
    // The source time of a time of the cached audio (seconds), through the seek index.
    double MapTime(double cacheTime);
    // The waveform of a complete job into the view; 0 otherwise.
    int32_t DrawWaveform(WavePeaksView& view);
    // The holder of the segment marks, for the soloist.
    std::unique_ptr<CSoloMarks>& GetSoloMarks();
    std::vector<AudioSeekEntry> GetSeekIndex();
    int32_t GetTotalFrames();

    // The published grid: it lives as long as the job.
    CBeatGrid* GetBeatGrid() { return &m_grid; }
    const CStr& GetDataPath() const { return m_dataPath; }
    const CStr& GetSummaryPath() const { return m_summaryPath; }

private:
    friend class CAudioReader;

    // One block of the cached audio in memory (CAudioReader).
    struct CacheBlock {
        int32_t loading = 0;  // the loader reads it now
        int32_t queued = 0;   // its index is in the load list
        CAudioBuffer* samples = nullptr;
        double lastUse = 0.0;
    };

    // The record, tags and cache paths of the media; false without a record.
    bool ResolveMedia(const CStr& cacheFolder);
    void DeleteReaders();
    // Publishes a state the job reached on its own (to the progress file as well).
    // The analysis of a clip under 20 s fed again from the cached audio, so that the
    // tempo analysis sees at least 20 s; false when the cached audio cannot be read.
    bool RefeedShortClip(const CStr& samplePath, double duration);
    bool WriteSummary(int32_t dataFlag);
    void DeleteCacheFiles();

    CMediaFile* m_media = nullptr;
    int32_t m_changeSeen = 0;
    CMediaTags m_tags;
    CStr m_dataPath;
    CStr m_summaryPath;
    bool m_onChain = false;

    std::unique_ptr<CMediaReader> m_reader;  // while parsing
    std::unique_ptr<CWavWriter> m_writer;    // while parsing, when the source is not in the cache's form
    int32_t m_totalFrames = 0;

    CWavePeaks m_peaks;
    std::unique_ptr<CTempoAnalyzer> m_tempo;
    std::unique_ptr<CSoloMarks> m_marks;
    std::vector<AudioSeekEntry> m_seekIndex;
    CBeatGrid m_grid;

    // The cached audio, open while complete. Its reads run under the read lock, which
    // the loader holds without the job lock; whoever replaces the reader holds both.
    CCritSection m_readLock;
    std::unique_ptr<CWavReader> m_cached;
    std::vector<CacheBlock> m_blocks;
    uint32_t m_blockGeneration = 0;  // moves whenever the table is rebuilt
    CPoolList<int32_t> m_loadList;
    CPoolList<int32_t> m_loadedList;  // newest first
    double m_nextPurge = 0.0;
    std::atomic<int64_t> m_cacheMisses{0};
};

}  // namespace velmor
