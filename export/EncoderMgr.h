// CEncoderMgr: the render-to-file job of one output file. It owns the writer of the
// output type, re-times the audio blocks and video frames of its producers into a
// gap-free output timeline, paces the two producers against each other and forwards
// the data to the writer.
#pragma once

#include <cstdint>
#include <memory>

#include "export/wav/MediaWriter.h"
#include "foundation/CritSection.h"
#include "foundation/Str.h"
#include "media/MediaTags.h"

namespace velmor {

class CAudioFormat;
class CVideoFormat;

// Whether the program itself uses a media file (an open mix, the clip editor, the media
// browser's player), with the reason as a text; nonzero when it does. The shell connects
// it at start; without it no file counts as in use.
using MediaInUseHook = int (*)(CStr& reason, const CStr& path);
void EncoderMgr_SetMediaInUseHook(MediaInUseHook hook);

class CEncoderMgr {
public:
    CEncoderMgr(bool hasAudio, bool hasVideo, bool stillFrame);
    CEncoderMgr(const CEncoderMgr&) = delete;
    CEncoderMgr& operator=(const CEncoderMgr&) = delete;
    virtual ~CEncoderMgr();

    void SetOutputPath(const CStr& path);
    CStr GetOutputPath();
    void SetTags(const CMediaTags& tags);
    CMediaTags GetTags();
    bool GetMode();  // a still-frame job
    bool HasAudio();
    bool HasVideo();
    int32_t GetTargetId();
    void SetTargetId(int32_t id);
    float GetFrameRate();
    // Kept within 5..60 frames per second.
    void SetFrameRate(float rate);

    // The writer of the file type of a path or a bare extension ("mp4"); false, leaving
    // the job without a writer, for a type that has none.
    bool CreateWriter(const CStr& pathOrExtension);
    // An upload target (ids 200 to 203): its container's writer, frame rate and presets.
    // 0 for any other id or when the writer cannot be made.
    int SetTarget(int32_t targetId);

    // Test-creates the output and opens the writer. 0 with a text for the user when the
    // output cannot be created, 0 with no text when there is no writer.
    int Open(CStr& errorText, const CAudioFormat& audio, const CVideoFormat& video, int32_t deviceKind,
             double endLimit);
    // Writes one block or frame timed on the output timeline; null ends that stream.
    // Writes after the end of their stream are dropped with 1; 0 without a writer or for
    // a stream the job does not have.
    int WriteSamples(CAudioBuffer* block);
    int WriteSamples(CVideoBuffer* frame);
    // Pacing: audio may be written until it passes the video written; video at most
    // 0.05 s ahead of the audio written. otherLive: the other stream is still produced;
    // the time is the caller's own position.
    bool CanWriteAudio(bool otherLive, double audioTime);
    bool CanWriteVideo(bool otherLive, double videoTime);
    double GetWrittenDuration();
    // Bytes the writer has put out so far; 0 without a writer.
    int64_t GetBytesWritten();
    // Finishes the writer's file and deletes the writer; 0 without a writer or when the
    // writer could not finish its file.
    int Close();

    // The job's own writer.
    CStr GetPresetName(int32_t kind, int32_t index);
    int SelectPreset(int32_t kind, int32_t index);
    int32_t GetSelectedPreset(int32_t kind);

    // The writer of the current encoder manager (the one the save dialog works on);
    // 0 or -1 when none is registered or it has no writer.
    static int32_t GetPresetCount(int32_t kind);
    static int32_t GetDefaultPreset(int32_t kind);
    static int32_t FindAudioPreset(int32_t encoderKind, int32_t bitRate);
    static int32_t FindVideoPreset(int32_t encoderKind, const int32_t* level);

protected:
    // The writer of a media file-type code; null for a code without one.
    virtual std::unique_ptr<CMediaWriter> MakeWriter(int32_t fileTypeCode);

private:
    friend class CCurrentEncoderMgr;

    bool CreateWriterLocked(const CStr& pathOrExtension);

    int32_t m_hasAudio;
    int32_t m_hasVideo;
    int32_t m_stillFrame;
    CStr m_path;
    CCritSection m_jobLock;     // every field; taken before the writer lock
    CCritSection m_writerLock;  // one call into the writer at a time
    std::unique_ptr<CMediaWriter> m_writer;
    CMediaTags m_tags;
    double m_endLimit = 0.0;  // -1 none
    double m_audioEnd = 0.0;
    double m_videoEnd = 0.0;
    int32_t m_audioEnded = 1;
    int32_t m_videoEnded = 1;
    double m_audioPeriod = 0.0;
    double m_videoPeriod = 0.0;
    int32_t m_targetId;
    float m_frameRate = 20.0f;
};

// Makes a manager the current one while it lives (the save dialog holds one while it
// runs); the one current before comes back after it.
class CCurrentEncoderMgr {
public:
    explicit CCurrentEncoderMgr(CEncoderMgr& manager);
    ~CCurrentEncoderMgr();
    CCurrentEncoderMgr(const CCurrentEncoderMgr&) = delete;
    CCurrentEncoderMgr& operator=(const CCurrentEncoderMgr&) = delete;

private:
    CEncoderMgr* m_previous;
};

}  // namespace velmor
