// MPEG2Muxer: writes the encoded frames of its tracks to an output file. Configured as
// an MPEG audio elementary stream it writes each committed frame unchanged, in commit
// order, right after its commit; the frames are encoded in place in the track's ring.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "export/EncodedSample.h"
#include "export/containers/MPEG2ChunkWriter.h"
#include "export/containers/MPEG2MuxerLinearBuffer.h"

namespace velmor {

class CAsyncFile;

inline constexpr int32_t kMpeg2SystemAudioEs = 4352;  // MPEG audio elementary stream
inline constexpr int32_t kMpeg2TrackAudio = 1;
inline constexpr int32_t kMpeg2TrackVideo = 2;

// What a track carries.
struct MPEG2StreamInfo {
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int32_t bitRate = 0;  // bits per second; 0 unknown
    int32_t bitsPerSample = 0;
    double duration = 0.0;
    int32_t streamKind = 0;  // kStreamKind...
};

struct MPEG2TrackParams {
    int32_t kind = kMpeg2TrackAudio;
    const MPEG2StreamInfo* info = nullptr;
    MPEG2MuxerLinearBufferParams buffer;
};

struct MPEG2MuxerParams {
    int32_t systemType = kMpeg2SystemAudioEs;
    int32_t numTracks = 0;
    const MPEG2TrackParams* tracks = nullptr;
    CAsyncFile* dataWriter = nullptr;  // the caller's open file; it stays the caller's
    // Packetising settings, unused by the elementary stream.
    uint8_t flags = 0;
    double packetTime = 0.3;  // seconds
    uint16_t packetSize = 2048;
};

class MPEG2Muxer {
public:
    // Input sizes taken when a track's stream gives no bit rate.
    static constexpr int32_t kDefaultAudioBitRate = 100000;
    static constexpr int32_t kDefaultVideoBitRate = 4000000;
    static constexpr int32_t kDefaultFrames = 5;

    MPEG2Muxer();
    MPEG2Muxer(const MPEG2Muxer&) = delete;
    MPEG2Muxer& operator=(const MPEG2Muxer&) = delete;
    ~MPEG2Muxer();

    // Drops any earlier state, copies the parameters (zero sizes get their defaults) and
    // sets up each track's queue.
    int32_t Init(const MPEG2MuxerParams& params);
    // Lends the record the free region of the track's ring.
    int32_t LockBuffer(EncodedSample* sample, int32_t track);
    // Commits the record's size bytes as the track's next frame and writes out every
    // queued frame; the commit's result.
    int32_t UnlockBuffer(EncodedSample* sample, int32_t track);

    int32_t GetTrackCount() const { return int32_t(m_writers.size()); }
    // The track's queue and its parameters as set up (defaults applied); null out of range.
    const MPEG2ChunkWriter* GetTrack(int32_t track) const;
    const MPEG2TrackParams* GetTrackParams(int32_t track) const;
    // A write to the file failed since Init.
    bool HasWriteFailed() const;

private:
    void Release();

    MPEG2MuxerParams m_params;
    std::vector<MPEG2StreamInfo> m_infos;
    std::vector<MPEG2TrackParams> m_tracks;
    std::vector<std::unique_ptr<MPEG2ChunkWriter>> m_writers;
};

}  // namespace velmor
