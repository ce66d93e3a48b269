// CMp4Writer: the writer of MP4 and M4A files: AAC audio and MPEG-4 visual or H.264
// video through the encoder wrappers, laid out by the MP4 box writer, with the tags as
// item-list metadata. An M4A file is an MP4 file opened without a video stream.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "export/wav/MediaWriter.h"
#include "foundation/Str.h"

namespace velmor {

class CAsyncFile;
class CEncoder;
class CMp4File;

struct Mp4PresetRow {
    int32_t encoder = 0;  // 2 AAC, 6 MPEG-4 visual, 7 H.264
    CStr name;
    int32_t isDefault = 0;   // the row of its encoder's default preset
    int32_t audioValue = -1;  // bits per second; -1 in video rows
    int32_t videoValue = 0;   // level; 0 in audio rows
    int32_t index = 0;        // within its encoder's own presets
};

// Encoder codes of the preset rows.
inline constexpr int32_t kMp4EncoderAac = 2;
inline constexpr int32_t kMp4EncoderMpeg4 = 6;
inline constexpr int32_t kMp4EncoderH264 = 7;

class CMp4Writer : public CMediaWriter {
public:
    CMp4Writer();
    ~CMp4Writer() override;

    int32_t GetPresetCount(int32_t kind) override;
    CStr GetPresetName(int32_t kind, int32_t index) override;
    // Clamped to the rows of the kind; 1.
    int SelectPreset(int32_t kind, int32_t index) override;
    int32_t GetSelectedPreset(int32_t kind) override;
    int32_t GetDefaultPreset(int32_t kind) override;
    int32_t FindAudioPreset(int32_t encoderKind, int32_t bitRate) override;
    int32_t FindVideoPreset(int32_t encoderKind, const int32_t* level) override;

    // An audio track for a valid audio description, a video track for a valid video
    // description. 0 when neither is valid, a preset is missing, an encoder refuses the
    // stream or the file cannot be created. Device kind 1 marks the video for devices.
    int Open(const CStr& path, const CAudioFormat& audio, const CVideoFormat& video, CMediaTags& tags,
             int32_t deviceKind) override;
    // Drains the encoders, writes the tags and finishes the file; 0 when a write failed.
    int Close(CMediaTags& tags) override;
    // A frame whose rows are bottom-up is turned top-down in place first.
    int WriteVideo(CVideoBuffer* frame) override;
    int WriteAudio(CAudioBuffer* block) override;
    int64_t GetBytesWritten() override;
    double GetLeadIn() override;

    bool IsOpen() const { return m_file != nullptr; }

private:
    // Drains nothing: deletes the encoders, finishes the box writer's file and closes it.
    // False when a write failed.
    bool Release();
    // Encodes from the frame or, with null, what the encoder still holds; commits and
    // writes one sample. The encoder's result.
    int EncodeVideoSample(CVideoBuffer* frame, bool& produced);
    // Every sample the encoder gives for the block (or, with null, the rest it holds).
    void EncodeAudioSamples(CAudioBuffer* block);

    int32_t m_selectedAudio = -1;
    int32_t m_selectedVideo = -1;
    std::vector<Mp4PresetRow> m_audioRows;
    std::vector<Mp4PresetRow> m_videoRows;
    std::unique_ptr<CEncoder> m_audioEncoder;
    // The audio handed in: the length the file's edit list presents.
    int64_t m_audioFrames = 0;
    int32_t m_audioRate = 0;
    std::unique_ptr<CEncoder> m_videoEncoder;
    std::unique_ptr<CMp4File> m_mp4;
    std::unique_ptr<CAsyncFile> m_file;
};

}  // namespace velmor
