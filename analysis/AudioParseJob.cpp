#include "analysis/AudioParseJob.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "analysis/AudioReader.h"
#include "analysis/MediaFile.h"
#include "analysis/MediaSig.h"
#include "analysis/SoloMarks.h"
#include "analysis/TempoAnalyzer.h"
#include "export/wav/WavWriter.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "foundation/FileSys.h"
#include "foundation/PathText.h"
#include "foundation/SysTimer.h"
#include "media/AudioBuffer.h"
#include "media/MediaReader.h"
#include "media/VideoFormat.h"
#include "media/WavReader.h"
#include "platform/fs/fileio/OwnedFile.h"

namespace velmor {
namespace {

constexpr int32_t kCacheRate = 44100;
// A clip shorter than this is fed to the tempo analysis again until it has seen as much.
constexpr double kTempoMinSeconds = 20.0;
constexpr int32_t kRefeedFrames = 5000;
// A summary holds peaks, marks and seek entries of at most a few hours of audio: tens
// of megabytes. A larger file is not one of ours.
constexpr int64_t kMaxSummaryBytes = int64_t(256) << 20;

int32_t FramesOf(double seconds)
{
    const double frames = seconds * kCacheRate;
    if (!(frames > 0.0)) return 0;
    if (frames >= double(INT32_MAX)) return INT32_MAX;
    return int32_t(frames + 0.5);
}

// Releases a block of the media reader on every way out of a step.
struct BlockHold {
    explicit BlockHold(CAudioBuffer* b) : block(b) {}
    ~BlockHold()
    {
        if (block) block->Release();
    }
    BlockHold(const BlockHold&) = delete;
    BlockHold& operator=(const BlockHold&) = delete;
    CAudioBuffer* block;
};

}  // namespace

CThreadDaisyChain& AudioParseJob_GetLoaderChain()
{
    static CThreadDaisyChain chain(6);
    return chain;
}

CAudioParseJob::CAudioParseJob(const CStr& path, const CStr& cacheFolder)
    : CParseJob(path, kParseAudio), m_tempo(std::make_unique<CTempoAnalyzer>())
{
    if (!ResolveMedia(cacheFolder)) return;
    LoadCache();
    m_changeSeen = m_media->GetChangeCount();
    AudioParseJob_GetLoaderChain().AddJob(this);
    m_onChain = true;
}

CAudioParseJob::~CAudioParseJob()
{
    // First of all: after this no loader step of the job runs.
    if (m_onChain) AudioParseJob_GetLoaderChain().RemoveJob(this);
    CAudioReader::FreeBlocks(*this);
    m_reader.reset();
    m_writer.reset();
    {
        CCritLock lock(m_readLock);
        m_cached.reset();
    }
    RefPtr_Release(m_media);
}

bool CAudioParseJob::ResolveMedia(const CStr& cacheFolder)
{
    CMediaFile* media = CMediaFile::Lookup(GetPath());
    if (!media) return false;
    if (cacheFolder.IsEmpty()) {
        media->Release();
        return false;
    }
    m_media = media;
    m_tags = media->GetTags();
    CStr base;
    base.Format(u"%s/%s", cacheFolder.GetString(), SigToFileName(media->GetSignature()).GetString());
    m_dataPath = base + u".~amd";
    m_summaryPath = base + u".~askm";
    return true;
}

void CAudioParseJob::DeleteReaders()
{
    m_reader.reset();
    m_writer.reset();
    CCritLock lock(m_readLock);
    m_cached.reset();
}

bool CAudioParseJob::LoadCache()
{
    CCritLock lock(m_lock);
    {
        CCritLock readLock(m_readLock);
        m_cached.reset();
    }
    m_writer.reset();
    CAudioReader::FreeBlocks(*this);
    m_totalFrames = 0;

    bool usable = false;
    std::unique_ptr<CWavReader> cached;
    auto summary = std::make_unique<CAudioSummary>();
    if (!m_summaryPath.IsEmpty()) {
        const std::vector<uint8_t> bytes = ParseJob_ReadCacheFile(m_summaryPath, kMaxSummaryBytes);
        // A summary is used only with the very samples it describes: the ".~amd" with the
        // write time it was finished with, or the source in the cache's form.
        if (!bytes.empty() && AudioSummary_Parse(bytes.data(), bytes.size(), *summary) &&
            summary->version >= kAudioSummaryFirstUsable &&
            (summary->dataFlag == 0 ||
             (summary->dataFlag == 1 && summary->dataTime == File_GetWriteTime(m_dataPath)))) {
            bool ok = false;
            cached = std::make_unique<CWavReader>(summary->dataFlag == 1 ? m_dataPath : GetPath(), ok);
            usable = ok && cached->IsNot441Stereo16() == 0;
        }
    }

    if (!usable) {
        SetState(kJobPending);
        return false;
    }
    m_peaks = std::move(summary->peaks);
    m_marks = std::move(summary->marks);
    m_tempo = std::move(summary->tempo);
    m_seekIndex = std::move(summary->seekIndex);
    const double duration = cached->GetDuration();
    {
        CCritLock readLock(m_readLock);
        m_cached = std::move(cached);
    }
    m_totalFrames = FramesOf(duration);
    // Read access alone leaves the access time stale on relatime mounts; the age purge
    // must not take a cache in use for an old one.
    File_MarkUsed(m_summaryPath);
    if (summary->dataFlag == 1) File_MarkUsed(m_dataPath);
    m_media->SetDetectedBpm(m_tempo->GetBpm(), duration);
    ApplyTempo();
    CAudioReader::AllocBlocks(*this);
    // Complete only now: readers test the state before they take the lock.
    SetState(kJobComplete);
    // Then the change: a timeline that polls the media stamp must find the job complete
    // when it sees the stamp move, or it would not look again.
    m_media->MarkChanged();
    return true;
}

void CAudioParseJob::Prepare(const CStr& cacheFolder)
{
    CCritLock lock(m_lock);
    DeleteReaders();
    CAudioReader::FreeBlocks(*this);
    if (!ResumeOrBegin(cacheFolder, m_summaryPath, [this] { return LoadCache(); })) return;

    bool ok = false;
    m_reader = std::make_unique<CMediaReader>(GetPath(), ok);
    if (!ok || !m_reader->OpenAudio()) {
        m_reader.reset();
        Report(kJobFailed, 0.0f);
        return;
    }
    bool native = false;
    {
        bool probed = false;
        CWavReader probe(GetPath(), probed);
        native = probed && probe.IsNot441Stereo16() == 0;
    }
    if (!native) {
        // Made anew each time, user-only: a name held by anything else (a link included)
        // is replaced rather than written through.
        Fs_Remove(m_dataPath.ToUtf8());
        m_writer = std::make_unique<CWavWriter>(true);
        m_writer->SetOwnedFile(true);
        CMediaTags none;
        if (!m_writer->Open(m_dataPath, m_reader->GetOutputFormat(), CVideoFormat(), none, 0)) {
            m_writer.reset();
            m_reader.reset();
            Report(kJobFailed, 0.0f);
            return;
        }
        File_SetNullDacl(m_dataPath);
    }
    const int32_t rate = m_reader->GetOutputFormat().GetSampleRate();
    m_peaks.Reset();
    m_seekIndex.clear();
    m_totalFrames = 0;
    if (!CSoloMarks::Create(m_marks, rate) || !m_tempo->Init(rate)) {
        DeleteReaders();
        Report(kJobFailed, 0.0f);
    }
}

void CAudioParseJob::Step(double now, uint32_t paused)
{
    CCritLock lock(m_lock);
    if (GetState() == kJobFailed) return;
    if (IsRemote()) {
        UpdateProgress(now, 0, 0, 0.0f);
        return;
    }
    if (!m_reader) {  // never prepared, or its preparation failed
        UpdateProgress(now, 0, kJobFailed, 0.0f);
        return;
    }
    if (paused) {
        UpdateProgress(now, paused, kJobRunning, m_reader->GetProgress());
        return;
    }
    BlockHold hold(m_reader->ReadAudio());
    CAudioBuffer* block = hold.block;
    if (!block) {
        UpdateProgress(now, 0, kJobFinalising, 100.0f);
        return;
    }
    try {
        if (!block->ConvertLayout(kLayoutInterleaved16)) throw CExcptFile(kFileShortRead);
        if (m_writer) {
            m_seekIndex.push_back({m_writer->GetDuration(), block->GetStartTime()});
            if (!m_writer->WriteAudio(block)) throw CExcptFile(kFileShortWrite);
        }
        m_peaks.AddPcm(*block);
        m_marks->AddBuffer(*block);
        if (!m_tags.IsAnalysed()) m_tempo->AddSamples(*block);
        UpdateProgress(now, 0, kJobRunning, m_reader->GetProgress());
    } catch (const CExcptFile&) {
        UpdateProgress(now, 0, kJobFailed, 0.0f);
    } catch (const std::bad_alloc&) {
        UpdateProgress(now, 0, kJobFailed, 0.0f);
    }
}

bool CAudioParseJob::RefeedShortClip(const CStr& samplePath, double duration)
{
    bool ok = false;
    CWavReader reader(samplePath, ok);
    if (!ok) return false;
    const int32_t passes = int32_t(std::floor(kTempoMinSeconds / duration));
    for (int32_t pass = 0; pass < passes; ++pass) {
        for (int32_t frame = 0; frame < m_totalFrames;) {
            const int32_t n = std::min(kRefeedFrames, m_totalFrames - frame);
            CAudioBuffer* buffer = reader.ReadPcm16(n, frame);
            if (!buffer) return false;
            const bool taken = m_tempo->AddSamples(*buffer);
            buffer->Release();
            if (!taken) return true;  // the tracker has seen enough
            frame += n;
        }
    }
    return true;
}

void CAudioParseJob::Finish()
{
    CCritLock lock(m_lock);
    const int32_t state = GetState();
    const bool done = state == kJobFinalising || state == kJobComplete;
    if (IsRemote()) {
        // The owner wrote the cache files; a cache they do not make is tried again.
        if (done && !LoadCache()) SetState(kJobFailed);
        CloseMonitor();
        return;
    }

    // Only a job this program prepared and stepped has analyses to finish.
    bool ok = done && m_marks && m_reader;
    const bool hadWriter = m_writer != nullptr;
    double duration = 0.0;
    if (ok) {
        m_marks->Finish();
        m_peaks.BuildLevels();
        duration = m_writer ? m_writer->GetDuration() : m_media->GetDuration();
        m_totalFrames = FramesOf(duration);
    }
    if (m_writer) {
        CMediaTags none;
        if (!m_writer->Close(none)) ok = false;  // the disk filled up at the end
        m_writer.reset();
    }
    // A stream that decoded to nothing has no clip to feed again.
    if (ok && duration > 0.0 && duration < kTempoMinSeconds && !m_tags.IsAnalysed())
        ok = RefeedShortClip(hadWriter ? m_dataPath : GetPath(), duration);
    if (ok && !m_tags.IsAnalysed()) {
        ok = m_tempo->Finish(m_totalFrames, -1.0f, -1.0);
    } else if (ok) {
        // Tags whose analysis does not fit the stream leave their tempo as the override
        // of an analysis that saw no samples.
        ok = m_tempo->SetFromTags(m_tags, m_totalFrames) ||
             m_tempo->Finish(m_totalFrames, m_tags.GetAnalysedTempo(), m_tags.GetAnalysisValue());
    } else {
        m_tempo->Finish(m_totalFrames, 120.0f, 0.0);
    }
    if (ok) ok = WriteSummary(hadWriter ? 1 : 0) && LoadCache();
    if (!ok) {
        // No half-made cache survives, and the manager tries the job again.
        DeleteCacheFiles();
        SetState(kJobFailed);
    }
    m_reader.reset();
    Report(GetState(), GetProgress());
    CloseMonitor();
}

bool CAudioParseJob::WriteSummary(int32_t dataFlag)
{
    CBinArchive archive;
    try {
        archive.OpenMemoryWrite(0);
        CAudioSummary summary;
        summary.peaks = std::move(m_peaks);
        summary.marks = std::move(m_marks);
        std::swap(summary.tempo, m_tempo);
        summary.seekIndex = std::move(m_seekIndex);
        summary.Store(archive, dataFlag, dataFlag == 1 ? File_GetWriteTime(m_dataPath) : 0);
        std::swap(summary.tempo, m_tempo);
    } catch (const CExcptFile&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return ParseJob_ReplaceCacheFile(m_summaryPath, "askm", archive.GetBuffer(), size_t(archive.GetLength()));
}

void CAudioParseJob::DeleteCacheFiles()
{
    {
        CCritLock lock(m_readLock);
        m_cached.reset();
    }
    if (!m_dataPath.IsEmpty()) Fs_Remove(m_dataPath.ToUtf8());
    if (!m_summaryPath.IsEmpty()) Fs_Remove(m_summaryPath.ToUtf8());
}

void CAudioParseJob::ApplyTempo()
{
    CCritLock lock(m_lock);
    if (!m_media) return;
    const double bpm = m_media->GetBpm();
    if (!m_grid.IsEmpty() && std::fabs(m_grid.GetBpm() - bpm) < 0.001) return;
    m_grid.CopyFrom(m_tempo->GetGrid());
    const double copied = m_grid.GetBpm();
    if (std::fabs(bpm - copied) < 0.001) return;
    if (bpm > copied) m_tempo->DoubleInto(m_grid);
    else m_tempo->HalveInto(m_grid);
}

double CAudioParseJob::MapTime(double x)
{
    CCritLock lock(m_lock);
    if (m_seekIndex.empty()) return x;
    // The last entry whose cache time is at most x; the first for an earlier x.
    size_t lo = 0, hi = m_seekIndex.size();
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        if (m_seekIndex[mid].cacheTime <= x) lo = mid;
        else hi = mid;
    }
    const AudioSeekEntry& entry = m_seekIndex[lo];
    return std::max(x, 0.0) - entry.cacheTime + entry.sourceTime;
}

int32_t CAudioParseJob::DrawWaveform(WavePeaksView& view)
{
    if (!IsComplete()) return 0;
    CCritLock lock(m_lock);
    return m_peaks.DrawChannels(view);
}

std::unique_ptr<CSoloMarks>& CAudioParseJob::GetSoloMarks()
{
    CCritLock lock(m_lock);
    return m_marks;
}

std::vector<AudioSeekEntry> CAudioParseJob::GetSeekIndex()
{
    CCritLock lock(m_lock);
    return m_seekIndex;
}

int32_t CAudioParseJob::GetTotalFrames()
{
    CCritLock lock(m_lock);
    return m_totalFrames;
}

void CAudioParseJob::Process(DaisyJobCtx& ctx) { CAudioReader::Process(*this, ctx); }

}  // namespace velmor
