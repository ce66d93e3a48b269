// CFlacReader: the media source of FLAC files: libFLAC's stream decoder over a C file,
// one FLAC frame per audio block at the stream's own sample width, the Vorbis comments as
// tags, and sample-exact seeks applied at the next read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "media/MediaSource.h"

struct FLAC__StreamMetadata;

namespace velmor {

class CFlacReader : public CMediaSource {
public:
    CFlacReader(const CStr& path, bool& ok);
    // A file held in the caller's bytes, which must outlive the reader.
    CFlacReader(const uint8_t* bytes, size_t size, bool& ok);
    ~CFlacReader() override;

    bool CanOpenStream(int32_t kind) const override;
    // Recorded only; the decoder seeks at the next read.
    bool Seek(double seconds) override;
    // The play time as a share of the duration, 0 to 100.
    double GetProgress() const override;
    bool OpenStream(const StreamRequest& request) override;
    bool CloseStream() override { return true; }
    // One FLAC frame: 16-bit interleaved for 16-bit streams, else raw little-endian PCM
    // of the stream's width.
    CAudioBuffer* ReadAudio() override;
    bool ReadVideo(CSampleRequest&) override { return false; }
    bool HasFrameDelay() const override { return false; }

    // The value of the first comment of that name (case ignored); empty when there is
    // none or the block holds no comments.
    static CStr FindComment(const FLAC__StreamMetadata& block, const char16_t* name);

    // The longest frame of the stream in samples, as its stream information states it.
    int32_t GetMaxBlockSize() const { return m_maxBlockSize; }
    double GetPlayTime() const { return m_playTime; }

private:
    struct State;

    bool Open();
    void OnMetadata(const FLAC__StreamMetadata& block);
    // Appends one decoded frame to the block being filled, if any.
    void OnWrite(const int32_t* const* samples, int32_t channels, int32_t frames, int32_t bits);

    std::FILE* m_file = nullptr;
    std::unique_ptr<State> m_state;
    double m_pendingSeek = 0.0;  // -1: none
    double m_playTime = 0.0;
    CAudioBuffer* m_current = nullptr;
    int32_t m_maxBlockSize = 0;
    int32_t m_bits = 0;
    int32_t m_channels = 0;
    int32_t m_rate = 0;
    uint64_t m_totalSamples = 0;
};

}  // namespace velmor
