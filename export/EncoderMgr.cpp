/*
 * Runs one render job: picks a writer by file type or upload target, opens the output and hands
 * audio blocks and video frames to the writer with output times of its own. CreateWriter or
 * SetTarget may choose the writer beforehand; otherwise Open makes it from the path, and Close
 * finishes and deletes it. The running ends of the two streams supply both the output times and
 * the answers to the pacing questions. Code that needs both locks takes the job lock first, since
 * the reverse order could deadlock. The static preset lookups go to the manager registered as
 * current.
 */
#include "export/EncoderMgr.h"

#include <algorithm>
#include <atomic>

#include "export/targets/TargetSize.h"
#include "export/wav/WavWriter.h"
#include "export/writers/AviWriter.h"
#include "export/writers/BmpWriter.h"
#include "export/writers/FlacWriter.h"
#include "export/writers/JpegWriter.h"
#include "export/writers/Mp3Writer.h"
#include "export/writers/Mp4Writer.h"
#include "export/writers/OggWriter.h"
#include "export/writers/WmWriter.h"
#include "foundation/AppVersion.h"
#include "foundation/FileStream.h"
#include "foundation/Log.h"
#include "media/AudioBuffer.h"
#include "media/AudioFormat.h"
#include "media/FileTypes.h"
#include "media/VideoBuffer.h"
#include "media/VideoFormat.h"

namespace velmor {
namespace {

// How far video may run ahead of the audio written.
constexpr double kVideoLead = 0.05;
constexpr float kFrameRateMin = 5.0f;
constexpr float kFrameRateMax = 60.0f;

std::atomic<MediaInUseHook> g_inUseHook{nullptr};
// Does not own the manager, so the registered one must stay alive while a static lookup uses it.
std::atomic<CEncoderMgr*> g_current{nullptr};

// The output time of a block that lasts duration seconds after end, cut to the limit.
void Retime(double& end, double duration, double limit, double& start)
{
    // With end 1.98, duration 0.04 and limit 2.0 the block runs from 1.98 to 2.0 instead of 2.02.
    // Blocks after that start and end at 2.0. A limit of -1 turns the cut off.
    start = std::max(end, 0.0);
    end += duration;
    if (limit != -1.0 && end >= limit) end = limit;
}

}  // namespace

void EncoderMgr_SetMediaInUseHook(MediaInUseHook hook) { g_inUseHook.store(hook); }

CEncoderMgr::CEncoderMgr(bool hasAudio, bool hasVideo, bool stillFrame)
    : m_hasAudio(hasAudio), m_hasVideo(hasVideo), m_stillFrame(stillFrame), m_targetId(TargetSize_GetDefaultId())
{
}

CEncoderMgr::~CEncoderMgr()
{
    // Finishes a file that is still open; after an explicit Close there is no writer and the call
    // just returns 0.
    Close();
    // Unregisters only if this manager is the current one. The exchange overwrites its first
    // argument when it fails, so it needs a local variable and not this.
    CEncoderMgr* self = this;
    g_current.compare_exchange_strong(self, nullptr);
}

void CEncoderMgr::SetOutputPath(const CStr& path)
{
    // A writer that already exists is kept, whatever type the new path has; Open derives one from
    // the path only when there is none.
    CCritLock lock(m_jobLock);
    m_path = path;
}

CStr CEncoderMgr::GetOutputPath()
{
    CCritLock lock(m_jobLock);
    return m_path;
}

void CEncoderMgr::SetTags(const CMediaTags& tags)
{
    CCritLock lock(m_jobLock);
    m_tags.Assign(tags);
}

CMediaTags CEncoderMgr::GetTags()
{
    CCritLock lock(m_jobLock);
    return m_tags;
}

bool CEncoderMgr::GetMode()
{
    CCritLock lock(m_jobLock);
    return m_stillFrame != 0;
}

bool CEncoderMgr::HasAudio()
{
    CCritLock lock(m_jobLock);
    return m_hasAudio != 0;
}

bool CEncoderMgr::HasVideo()
{
    CCritLock lock(m_jobLock);
    return m_hasVideo != 0;
}

int32_t CEncoderMgr::GetTargetId()
{
    CCritLock lock(m_jobLock);
    return m_targetId;
}

void CEncoderMgr::SetTargetId(int32_t id)
{
    // Stores the id alone; SetTarget is the call that also changes the writer, frame rate and
    // presets.
    CCritLock lock(m_jobLock);
    m_targetId = id;
}

float CEncoderMgr::GetFrameRate()
{
    CCritLock lock(m_jobLock);
    return m_frameRate;
}

void CEncoderMgr::SetFrameRate(float rate)
{
    // Written as a negated comparison so that NaN, which fails every ordered comparison, also ends
    // up at the minimum. The stored rate does not time the frames: Open takes their period from
    // its video format.
    if (!(rate > kFrameRateMin))
        rate = kFrameRateMin;
    else if (rate >= kFrameRateMax)
        rate = kFrameRateMax;
    CCritLock lock(m_jobLock);
    m_frameRate = rate;
}

// Only constructs the writer; path and formats reach it in Open. Related types share a class, such
// as WMA, WMV and ASF. A new file type needs a case here, or CreateWriterLocked fails for it.
std::unique_ptr<CMediaWriter> CEncoderMgr::MakeWriter(int32_t fileTypeCode)
{
    switch (fileTypeCode) {
    case kFileTypeWav:
        return std::make_unique<CWavWriter>(false);
    case kFileTypeAvi:
        return std::make_unique<CAviWriter>();
    case kFileTypeMp3:
        return std::make_unique<CMp3Writer>();
    case kFileTypeWma:
    case kFileTypeWmv:
    case kFileTypeAsf:
        return std::make_unique<CWmWriter>();

    case kFileTypeM4a:
    case kFileTypeMp4:
        return std::make_unique<CMp4Writer>();
    case kFileTypeOgg:
        return std::make_unique<COggWriter>();
    case kFileTypeFlac:
        return std::make_unique<CFlacWriter>();
    case kFileTypeBmp:
        return std::make_unique<CBmpWriter>();
    case kFileTypeJpg:
        return std::make_unique<CJpegWriter>();
    default:
        return nullptr;
    }
}

bool CEncoderMgr::CreateWriter(const CStr& pathOrExtension)
{
    CCritLock job(m_jobLock);
    CCritLock writer(m_writerLock);
    return CreateWriterLocked(pathOrExtension);
}

// The caller holds both locks, because the writer pointer is replaced here. Holding either lock is
// therefore enough to read the pointer elsewhere.
bool CEncoderMgr::CreateWriterLocked(const CStr& pathOrExtension)
{
    m_writer.reset();
    CStr text(pathOrExtension);
    // A bare extension ("mp4") becomes the name of a file of that type.
    if (text.FindChar(u'.') < 0) text = CStr(u"output.") + text;
    CMediaFileType type;
    if (type.FromPath(text) < 0) return false;
    m_writer = MakeWriter(type.GetCode());
    return m_writer != nullptr;
}

int CEncoderMgr::SetTarget(int32_t targetId)
{
    CCritLock job(m_jobLock);
    // Checked before the writer is touched, so a wrong id leaves the job as it was.
    if (targetId < 200 || targetId > 203) return 0;
    CCritLock writer(m_writerLock);
    if (!CreateWriterLocked(TargetSize_GetExtension(targetId))) return 0;
    const CTargetSizeRow* row = TargetSize_Get(targetId);
    // Id and rate change only once the writer exists; a failed creation keeps the old ones. If
    // selecting the presets then returns 0, the new writer, id and rate stay in place.
    m_targetId = targetId;
    m_frameRate = row->frameRate;
    return SelectTargetPresets(*m_writer, row->audioEncoder, row->audioBitRate, row->videoEncoder, row->level);
}

int CEncoderMgr::Open(CStr& errorText, const CAudioFormat& audio, const CVideoFormat& video, int32_t deviceKind,
                      double endLimit)
{
    CCritLock job(m_jobLock);
    CCritLock writer(m_writerLock);
    // Cleared first, so a caller can tell a failure without a text from one the user should read
    // about.
    errorText.Empty();
    const CAudioFormat audioFormat(audio);
    const CVideoFormat videoFormat(video);
    if (m_path.IsEmpty()) return 0;
    if (!m_writer && !CreateWriterLocked(m_path)) return 0;

    {
        // The test-create empties the name the writer will write, not a neighbour of
        // it that only the name given points to.
        const CStr written = m_writer->GetWrittenPath(m_path);
        // Opened without sharing, to find out early whether another user holds the file. The inner
        // block ends the probe's life before the writer opens the same file.
        CFileStream probe;
        if (!probe.Open(written, kOpenReadWrite | kOpenShareNone | kOpenCreateAlways, false)) {
            CStr reason;
            // Loaded once, so the pointer tested is the one called even if the hook is replaced
            // meanwhile.
            const MediaInUseHook hook = g_inUseHook.load();
            if (hook && hook(reason, written))
                errorText.Format(u"Cannot render to file:   \r\n\r\n%s                       \r\n\r\n"
                                 u"as it is currently %s",
                                 written.GetString(), reason.GetString());
            else
                errorText.Format(u"Failed to open file: \r\n\r\n%s.  \r\n\r\n"
                                 u"Check that this file is not in use elsewhere on your computer.",
                                 written.GetString());
            return 0;
        }
    }

    // Restarts the output timeline at zero and lets both streams accept data; until here the ended
    // flags make writes drop their input.
    m_endLimit = endLimit;
    m_audioEnd = m_videoEnd = 0.0;
    m_audioEnded = m_videoEnded = 0;
    // Seconds per sample and per frame: at 25 frames per second each frame lasts 0.04. An invalid
    // format leaves its period unchanged, which is 0.0 in a new manager.
    if (audioFormat.IsValid()) m_audioPeriod = 1.0 / audioFormat.GetSampleRate();
    if (videoFormat.IsValid() && videoFormat.GetFrameRate() > 0.0f) m_videoPeriod = 1.0 / videoFormat.GetFrameRate();

    // The writer receives the tags here and again in Close, so a SetTags call in between reaches
    // it only at the end.
    m_tags.SetToolName(CStr(u"VelmorPC"));
    m_tags.SetToolVersion(FormatVersion(GetAppVersion()));
    m_tags.SetLeadIn(m_writer->GetLeadIn());
    m_tags.SetLength(endLimit);
    return m_writer->Open(m_path, audioFormat, videoFormat, m_tags, deviceKind);
}

int CEncoderMgr::WriteSamples(CAudioBuffer* block)
{
    CCritLock job(m_jobLock);
    CCritLock writer(m_writerLock);
    if (!m_writer || !m_hasAudio) return 0;
    // Blocks after the end are dropped and do not count as written.
    if (m_audioEnded) return 1;
    if (!block) {
        // Besides dropping later blocks, this stops CanWriteVideo from waiting for audio that will
        // not come.
        m_audioEnded = 1;
        return 1;
    }
    double start = 0.0;
    // The length comes from the sample count and not from the block's own times, which closes
    // gaps: 4410 frames at 44100 Hz move the end from 0.5 to 0.6. The end advances before the
    // write, so a block the writer rejects still counts.
    Retime(m_audioEnd, block->GetValidFrames() * m_audioPeriod, m_endLimit, start);
    const double end = m_audioEnd;
    Log_Write(5, "CEncoderMgr::WriteSamples", __LINE__, u"Write Audio %f to %f \r\n", start, end);
    // Lets other threads use the job while the writer works, unless another write already holds
    // the job lock waiting for the writer. The writer lock stays held, which keeps Close and
    // CreateWriter from deleting the writer meanwhile.
    job.Leave();

    // The block belongs to the producer, so its own times are saved and put back after the write.
    // During the write, anyone reading the block sees output times.
    const double ownStart = block->GetStartTime();
    const double ownEnd = block->GetEndTime();
    block->SetStartTime(start);
    block->SetEndTime(end);
    const int result = m_writer->WriteAudio(block);
    block->SetStartTime(ownStart);
    block->SetEndTime(ownEnd);
    return result;
}

int CEncoderMgr::WriteSamples(CVideoBuffer* frame)
{
    CCritLock job(m_jobLock);
    CCritLock writer(m_writerLock);
    // A still-frame job takes frames even when it was made without video.
    if (!m_writer || (!m_hasVideo && !m_stillFrame)) return 0;
    if (m_videoEnded) return 1;
    if (!frame) {
        m_videoEnded = 1;
        return 1;
    }
    // Converted before the timeline moves, so a failed conversion takes up no output time.
    CVideoBuffer* rgb = frame->GetRGB24();
    if (!rgb) return 0;
    double start = 0.0;
    // Each frame lasts one frame period, whatever times it carries.
    Retime(m_videoEnd, m_videoPeriod, m_endLimit, start);
    const double end = m_videoEnd;
    Log_Write(5, "CEncoderMgr::WriteSamples", __LINE__, u"Write Video %f \r\n", start);
    job.Leave();

    const double ownStart = rgb->GetStartTime();
    const double ownEnd = rgb->GetEndTime();
    rgb->SetTimes(start, end);
    const int result = m_writer->WriteVideo(rgb);
    // Must come before Release, after which this code may no longer touch the picture.
    rgb->SetTimes(ownStart, ownEnd);
    rgb->Release();
    return result;
}

bool CEncoderMgr::CanWriteAudio(bool otherLive, double audioTime)
{
    // Takes the job lock alone, so it does not have to wait for the writer itself.
    CCritLock lock(m_jobLock);
    if (!m_writer) return false;
    // Without audio in the file there is no written end to compare, so the caller's position
    // stands in. Equal positions pass, which lets both streams start at zero; audio at 1.00 waits
    // while video is at 0.98.
    const double position = m_hasAudio ? m_audioEnd : audioTime;
    return !(m_hasVideo && otherLive && !m_videoEnded && position > m_videoEnd);
}

bool CEncoderMgr::CanWriteVideo(bool otherLive, double videoTime)
{
    CCritLock lock(m_jobLock);
    if (!m_writer) return false;
    const double position = m_hasVideo ? m_videoEnd : videoTime;
    // With audio at 1.00, video at 1.04 may go on and video at 1.06 waits. When the job has both
    // streams they cannot both be refused: audio waits only when ahead of video, video only when
    // ahead of audio.
    return !(m_hasAudio && otherLive && !m_audioEnded && position - m_audioEnd > kVideoLead);
}

double CEncoderMgr::GetWrittenDuration()
{
    CCritLock lock(m_jobLock);
    // The longer stream counts; after Close the result is 0.
    return m_writer ? std::max(m_audioEnd, m_videoEnd) : 0.0;
}

int64_t CEncoderMgr::GetBytesWritten()
{
    CCritLock lock(m_jobLock);
    if (!m_writer) return 0;
    // Waits for a write in progress. The job lock is still held, so the writer tested above cannot
    // disappear in between.
    CCritLock writer(m_writerLock);
    return m_writer->GetBytesWritten();
}

int CEncoderMgr::Close()
{
    CCritLock job(m_jobLock);
    CCritLock writer(m_writerLock);
    if (!m_writer) return 0;
    const int result = m_writer->Close(m_tags);
    // Deleted even when finishing failed, so a second Close returns 0 and does not try again.
    m_writer.reset();
    m_audioEnded = m_videoEnded = 1;
    return result ? 1 : 0;
}

CStr CEncoderMgr::GetPresetName(int32_t kind, int32_t index)
{
    // The writer lock alone keeps the pointer valid here, but the call waits while a block or
    // frame is being written.
    CCritLock writer(m_writerLock);
    return m_writer ? m_writer->GetPresetName(kind, index) : CStr();
}

int CEncoderMgr::SelectPreset(int32_t kind, int32_t index)
{
    CCritLock writer(m_writerLock);
    return m_writer ? m_writer->SelectPreset(kind, index) : 0;
}

int32_t CEncoderMgr::GetSelectedPreset(int32_t kind)
{
    CCritLock writer(m_writerLock);
    return m_writer ? m_writer->GetSelectedPreset(kind) : -1;
}

int32_t CEncoderMgr::GetPresetCount(int32_t kind)
{
    // Locks the current manager's writer, as this static method has no object of its own; the
    // lookups below work the same way.
    CEncoderMgr* current = g_current.load();
    if (!current) return 0;
    CCritLock writer(current->m_writerLock);
    return current->m_writer ? current->m_writer->GetPresetCount(kind) : 0;
}

int32_t CEncoderMgr::GetDefaultPreset(int32_t kind)
{
    CEncoderMgr* current = g_current.load();
    if (!current) return -1;
    CCritLock writer(current->m_writerLock);
    return current->m_writer ? current->m_writer->GetDefaultPreset(kind) : -1;
}

int32_t CEncoderMgr::FindAudioPreset(int32_t encoderKind, int32_t bitRate)
{
    CEncoderMgr* current = g_current.load();
    if (!current) return -1;
    CCritLock writer(current->m_writerLock);
    return current->m_writer ? current->m_writer->FindAudioPreset(encoderKind, bitRate) : -1;
}

int32_t CEncoderMgr::FindVideoPreset(int32_t encoderKind, const int32_t* level)
{
    CEncoderMgr* current = g_current.load();
    if (!current) return -1;
    CCritLock writer(current->m_writerLock);
    return current->m_writer ? current->m_writer->FindVideoPreset(encoderKind, level) : -1;
}

CCurrentEncoderMgr::CCurrentEncoderMgr(CEncoderMgr& manager) : m_previous(g_current.exchange(&manager)) {}

// Scopes must end in the reverse order of their creation: with A and then B registered, B's end
// restores A. The manager restored must still be alive.
CCurrentEncoderMgr::~CCurrentEncoderMgr() { g_current.store(m_previous); }

}  // namespace velmor
