// CStillImageWriter: the writer of a snapshot, one video frame saved as a picture under
// the output name with the picture type's own extension. Only the first frame is saved.
#pragma once

#include <cstdint>

#include "export/wav/MediaWriter.h"

namespace velmor {

class CStillImageWriter : public CMediaWriter {
public:
    // extension: the one the picture is written with, dot included (".jpg").
    explicit CStillImageWriter(const char16_t* extension);
    ~CStillImageWriter() override;

    // No presets: only kind 2 keeps a selection, which stays -1.
    int32_t GetPresetCount(int32_t) override { return 0; }
    CStr GetPresetName(int32_t, int32_t) override { return CStr(); }
    int SelectPreset(int32_t kind, int32_t index) override;
    int32_t GetSelectedPreset(int32_t kind) override;
    int32_t GetDefaultPreset(int32_t) override { return -1; }
    int32_t FindAudioPreset(int32_t, int32_t) override { return -1; }
    int32_t FindVideoPreset(int32_t, const int32_t*) override { return -1; }

    // The path with the writer's extension in place of its own.
    CStr GetWrittenPath(const CStr& path) override;
    // Creates the picture file empty; 0 without a valid video format or when the file
    // cannot be created.
    int Open(const CStr& path, const CAudioFormat& audio, const CVideoFormat& video, CMediaTags& tags,
             int32_t deviceKind) override;
    int Close(CMediaTags&) override { return 1; }
    // Saves the frame unless the file already holds a picture (then 1, nothing written);
    // 0 for a null frame or when the picture cannot be saved.
    int WriteVideo(CVideoBuffer* frame) override;
    int WriteAudio(CAudioBuffer*) override { return 0; }
    // The size of the picture file as the file system reports it; 0 when it is missing.
    int64_t GetBytesWritten() override;
    double GetLeadIn() override { return 0.0; }

    const CStr& GetOutputPath() const { return m_path; }

private:
    const char16_t* m_extension;
    int32_t m_selectedStill = -1;
    CStr m_path;
};

}  // namespace velmor
