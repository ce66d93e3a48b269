// CWmWriter: Windows Media files (wma, wmv, asf): Windows Media Audio 2 and Windows Media
// Video 8 in an ASF container, set up from the profile documents of the resource library
// and carrying the render's tags as Windows Media attributes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "export/wav/MediaWriter.h"
#include "export/writers/WmProfile.h"

namespace velmor {

class AudioEncoder;
class CMuxer;
class CMuxFile;
class VideoEncoder;
struct ResModule;

// Where the profile documents are looked up; the framework's resource module when none
// is set (tests set their own).
void WmWriter_SetProfileModule(const ResModule* module);

class CWmWriter : public CMediaWriter {
public:
    struct AudioPreset {
        int32_t resourceId;
        int32_t bitRate;
        const char16_t* name;
    };
    static constexpr int32_t kPresetCount = 5;
    static constexpr int32_t kDefaultAudio = 1;
    static constexpr int32_t kDefaultVideo = 2;
    static constexpr int32_t kVideoTemplate = 423;
    static const AudioPreset kAudioPresets[kPresetCount];

    CWmWriter();
    ~CWmWriter() override;

    int32_t GetPresetCount(int32_t kind) override;
    CStr GetPresetName(int32_t kind, int32_t index) override;
    int SelectPreset(int32_t kind, int32_t index) override;
    int32_t GetSelectedPreset(int32_t kind) override;
    int32_t GetDefaultPreset(int32_t kind) override;
    // The audio row of the bit rate and the video row of the level; the encoder kind is
    // not compared.
    int32_t FindAudioPreset(int32_t encoderKind, int32_t bitRate) override;
    int32_t FindVideoPreset(int32_t encoderKind, const int32_t* level) override;

    // Builds the profile, opens the encoders and writes the file's header with the tags.
    // 0 when neither format is valid, a profile is missing or cannot be produced here, or
    // the file cannot be created.
    int Open(const CStr& path, const CAudioFormat& audio, const CVideoFormat& video, CMediaTags& tags,
             int32_t deviceKind) override;
    // Drains the encoders and completes the file; 0 when a write failed, 1 when nothing
    // was open. The tags went into the header at Open.
    int Close(CMediaTags& tags) override;
    // A frame of another format or size is converted to the stream's; bottom-up frames
    // are turned top-down in place first.
    int WriteVideo(CVideoBuffer* frame) override;
    int WriteAudio(CAudioBuffer* block) override;
    int64_t GetBytesWritten() override;
    double GetLeadIn() override { return 0.0; }

    // The profile the last Open built (for tests).
    const WmProfile& GetProfile() const { return m_profile; }
    // The video profile's bit rate for the level and format.
    static int32_t VideoBitRate(int32_t level, const CVideoFormat& video);

private:
    bool BuildProfile(bool audio, const CVideoFormat& video);
    bool OpenEncoders(const CAudioFormat& audio, const CVideoFormat& video);
    void WriteTags(const CMediaTags& tags);
    // Encodes whole codec frames from the FIFO; with flush the rest too.
    bool EncodeAudio(bool flush);
    bool DrainAudio();
    bool DrainVideo();
    void Release();

    int32_t m_audioSelected = -1;
    int32_t m_videoSelected = -1;
    CStr m_path;
    WmProfile m_profile;
    std::unique_ptr<CMuxFile> m_file;
    std::unique_ptr<CMuxer> m_muxer;
    std::unique_ptr<AudioEncoder> m_audio;
    std::unique_ptr<VideoEncoder> m_video;
    int32_t m_audioStream = -1;
    int32_t m_videoStream = -1;
    int32_t m_channels = 0;         // of the blocks written
    int32_t m_encoderChannels = 0;  // of the stream
    std::vector<int16_t> m_fifo;  // interleaved samples not yet encoded
    int64_t m_samplesSent = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    float m_frameRate = 0.0f;
    int64_t m_nextFrame = 0;
    CVideoBuffer* m_converted = nullptr;
    bool m_failed = false;
};

}  // namespace velmor
