// CFlvReader: the media source of Flash video files: MP3, PCM or AAC audio and Sorenson
// H.263 or AVC video, one stream at a time through the decoder adapters, positioned by
// the file's tag index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/FileStream.h"
#include "media/AudioSampleClock.h"
#include "media/FlvIndex.h"
#include "media/MediaSource.h"

namespace velmor {

class CDecoderAdapter;

class CFlvReader : public CMediaSource {
public:
    // Opens the file (others may read it, not write or delete it) and builds or loads
    // its index; ok is true when both succeeded.
    CFlvReader(const CStr& path, bool& ok);
    // A file held in the caller's bytes, which must outlive the reader; never stored.
    CFlvReader(const uint8_t* bytes, size_t size, bool& ok);
    ~CFlvReader() override;

    bool CanOpenStream(int32_t kind) const override;
    bool Seek(double seconds) override;
    bool OpenStream(const StreamRequest& request) override;
    bool CloseStream() override;
    CAudioBuffer* ReadAudio() override;
    bool ReadVideo(CSampleRequest& request) override;
    bool HasFrameDelay() const override;

    const FlvFileIndex& GetIndex() const { return m_index; }

private:
    bool Describe();
    int32_t CodecIdOf(int32_t kind) const;

    CFileStream m_file;
    FlvFileIndex m_index;
    bool m_indexed = false;
    std::unique_ptr<CDecoderAdapter> m_decoder;
    // A seek's target: the audio decoded before it is dropped.
    double m_outputFrom = 0.0;
    // Tag times are whole milliseconds.
    CAudioSampleClock m_clock{0.001};
};

}  // namespace velmor
