// CAviWriter: uncompressed AVI files (16-bit PCM and BGR24 frames rows from the top) with
// the render's RIFF INFO texts, written through a graph of its own: a push source that
// hands every block and frame to the AVI multiplexer, which writes into the file writer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "export/wav/MediaWriter.h"
#include "media/AudioFormat.h"
#include "media/VideoFormat.h"

namespace velmor {

class CAviGraph;

class CAviWriter : public CMediaWriter {
public:
    struct Preset {
        int32_t audioValue = 0;
        int32_t videoValue = 0;
        CStr name;
        bool isDefault = false;
    };

    CAviWriter();
    ~CAviWriter() override;

    int32_t GetPresetCount(int32_t kind) override;
    CStr GetPresetName(int32_t kind, int32_t index) override;
    // The index is clamped to the presets of kind 0 or 1 (-1 with none); 1 for every kind.
    int SelectPreset(int32_t kind, int32_t index) override;
    int32_t GetSelectedPreset(int32_t kind) override;
    int32_t GetDefaultPreset(int32_t kind) override;
    int32_t FindAudioPreset(int32_t, int32_t) override { return -1; }
    int32_t FindVideoPreset(int32_t, const int32_t*) override { return -1; }

    // Builds the graph, hands it the tags and starts it; 0 when neither format is
    // valid or a step failed (no streaming thread is left running then).
    int Open(const CStr& path, const CAudioFormat& audio, const CVideoFormat& video, CMediaTags& tags,
             int32_t deviceKind) override;
    // Ends both streams once what was handed over is written, joins the streaming
    // threads and completes the file; 1, or 0 when a write into the file failed.
    int Close(CMediaTags& tags) override;
    // Waits until the source has taken the frame (converted first to BGR24 of the
    // format's size when it is another). A bottom-up frame is turned top-down in place.
    // Null ends the video stream.
    int WriteVideo(CVideoBuffer* frame) override;
    // The block as interleaved 16-bit samples; null ends the audio stream.
    int WriteAudio(CAudioBuffer* block) override;
    // The size of the file at the output path; 0 when it cannot be read.
    int64_t GetBytesWritten() override;
    double GetLeadIn() override { return 0.0; }

    // For tests: the preset lists as they are.
    std::vector<Preset>& AudioPresets() { return m_audioPresets; }
    std::vector<Preset>& VideoPresets() { return m_videoPresets; }

private:
    void ReleaseGraph();

    CStr m_path;
    CAudioFormat m_audioFormat;
    CVideoFormat m_videoFormat;
    std::vector<Preset> m_audioPresets;
    std::vector<Preset> m_videoPresets;
    int32_t m_audioSelected = -1;
    int32_t m_videoSelected = -1;
    std::unique_ptr<CAviGraph> m_graph;
    // The frame handed over when the caller's is another format or size.
    CVideoBuffer* m_converted = nullptr;
};

}  // namespace velmor
