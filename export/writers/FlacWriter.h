// CFlacWriter: lossless FLAC files from 16-bit PCM through libFLAC's stream encoder, with
// the render's tags as Vorbis comments and a padding block for later tag edits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "export/writers/AudioPresetWriter.h"

namespace velmor {

class CFlacWriter : public CAudioPresetWriter {
public:
    static constexpr int32_t kPresetCount = 8;
    static constexpr int32_t kDefaultPreset = 2;
    static constexpr uint32_t kPaddingBytes = 1234;

    CFlacWriter();
    ~CFlacWriter() override;

    int32_t FindAudioPreset(int32_t, int32_t) override { return -1; }
    int32_t FindVideoPreset(int32_t, const int32_t*) override { return -1; }

    // Creates the file and writes the stream header with the comments of the tags; 0 for
    // an invalid format, a file that cannot be created or a stream the encoder refuses.
    int Open(const CStr& path, const CAudioFormat& audio, const CVideoFormat& video, CMediaTags& tags,
             int32_t deviceKind) override;
    // Flushes the last frame, completes the stream information and closes the file; 0 when
    // nothing was open or a write failed. The comments were fixed at open.
    int Close(CMediaTags& tags) override;
    int WriteVideo(CVideoBuffer*) override { return 0; }
    // Encodes the block's valid frames; 0 when not open, for a null block or another
    // channel count, or once a write failed.
    int WriteAudio(CAudioBuffer* block) override;
    int64_t GetBytesWritten() override;
    double GetLeadIn() override { return 0.0; }

    // The libFLAC compression level of a preset.
    static uint32_t CompressionLevel(int32_t preset) { return uint32_t(preset); }

private:
    // Finishes and releases the encoder, the metadata blocks and the file; false when a
    // write failed.
    bool Finish();

    // The encoder and its two metadata blocks (libFLAC's types stay out of this header).
    struct Codec;

    FILE* m_file = nullptr;
    std::unique_ptr<Codec> m_codec;
    int32_t m_channels = 0;
    bool m_failed = false;
};

}  // namespace velmor
