// CMp4Reader: the media source of MP4, M4A, M4V and QuickTime movies: the first audio
// and the first video track, their tags, one stream at a time through the decoder
// adapters, and video turned and mirrored as the movie's matrices ask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/FileStream.h"
#include "media/MediaSource.h"

namespace velmor {

class CDecoderAdapter;
class CMp4Parser;
class CVideoBuffer;

// Packets one ReadVideo call hands the decoder at most before it gives up for this call.
inline constexpr int32_t kMp4MaxPacketsPerFrame = 41;

class CMp4Reader : public CMediaSource {
public:
    CMp4Reader(const CStr& path, bool& ok);
    // A movie held in the caller's bytes, which must outlive the reader.
    CMp4Reader(const uint8_t* bytes, size_t size, bool& ok);
    ~CMp4Reader() override;

    bool CanOpenStream(int32_t kind) const override;
    bool Seek(double seconds) override;
    bool OpenStream(const StreamRequest& request) override;
    bool CloseStream() override;
    CAudioBuffer* ReadAudio() override;
    bool ReadVideo(CSampleRequest& request) override;
    bool HasFrameDelay() const override;

    // The parser's tracks described by the formats; -1 when none.
    int32_t GetAudioTrack() const { return m_audioTrack; }
    int32_t GetVideoTrack() const { return m_videoTrack; }
    // The picture's turn in degrees clockwise and its flips, applied to every frame.
    bool IsTransformed() const { return m_transform; }
    float GetRotation() const { return m_rotation; }

private:
    bool Parse();
    int32_t CodecIdOf(int32_t kind) const;
    // Whether the turn exchanges the picture's width and height.
    bool IsQuarterTurn() const;
    // The request's frame turned and flipped; false when it could not be done.
    bool TransformFrame(CSampleRequest& request);

    CFileStream m_file;
    std::unique_ptr<CMp4Parser> m_parser;
    int32_t m_audioTrack = -1;
    int32_t m_videoTrack = -1;
    std::unique_ptr<CDecoderAdapter> m_decoder;
    // The video track as stored, before a quarter turn exchanges its sides: what the
    // decoder is set up with.
    CVideoFormat m_storedFormat;
    bool m_transform = false;
    float m_rotation = 0.0f;
    int m_mirror = 0;
    int m_invertRows = 0;
    // Presentation time from which decoded output is delivered: the edit list's start, or
    // the frame or sample a seek landed on.
    double m_outputFrom = 0.0;
};

}  // namespace velmor
