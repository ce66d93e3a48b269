/*
 * Takes one elementary-stream track from encoder to file: LockBuffer lends a region of the track's
 * ring, the caller fills it, and UnlockBuffer commits it and drains the queue to the data writer.
 * Init must succeed first; it builds everything in local vectors and stores it at the end, so
 * after a refused Init m_writers is empty and both buffer calls return kMediaNullArg. Write
 * failures are kept apart from the result codes and show up in HasWriteFailed.
 */
#include "export/containers/MPEG2Muxer.h"

#include "export/containers/MediaKit.h"

namespace velmor {

MPEG2Muxer::MPEG2Muxer() = default;

MPEG2Muxer::~MPEG2Muxer() = default;

void MPEG2Muxer::Release()
{
    m_writers.clear();
    m_tracks.clear();
    m_infos.clear();
    m_params = MPEG2MuxerParams();
}

int32_t MPEG2Muxer::Init(const MPEG2MuxerParams& params)
{
    Release();
    if (!params.tracks || !params.dataWriter) return kMediaNullArg;
    // The elementary stream is the one system stream built: exactly one track.
    if (params.systemType != kMpeg2SystemAudioEs || params.numTracks != 1) return kMediaBadParam;

    std::vector<MPEG2StreamInfo> infos;
    std::vector<MPEG2TrackParams> tracks;
    for (int32_t i = 0; i < params.numTracks; ++i) {
        MPEG2TrackParams track = params.tracks[i];
        if (!track.info) return kMediaNullArg;
        if (track.kind != kMpeg2TrackAudio && track.kind != kMpeg2TrackVideo) return kMediaBadParam;
        MPEG2MuxerLinearBufferParams& b = track.buffer;
        if (track.info->bitRate < 0 || b.inputSize < 0 || b.numFrames < 0 || b.outputSize < 0) return kMediaBadParam;
        if (b.inputSize == 0) {
            // An unset input size becomes one second of the stream: 100000 bits per second give
            // 12500 bytes, and with 5 frames a ring of 62500. A rate under 8 rounds to 0 and is
            // refused below.
            const int32_t rate = track.info->bitRate > 0 ? track.info->bitRate
                                 : track.kind == kMpeg2TrackAudio ? kDefaultAudioBitRate
                                                                  : kDefaultVideoBitRate;
            b.inputSize = rate / 8;
        }
        if (b.numFrames == 0) b.numFrames = kDefaultFrames;
        if (b.outputSize == 0) b.outputSize = b.inputSize;
        // Checked in 64 bits because the ring size is later multiplied in 32.
        if (b.inputSize <= 0 || int64_t(b.inputSize) * b.numFrames > INT32_MAX) return kMediaBadParam;
        infos.push_back(*track.info);
        tracks.push_back(track);
    }

    std::vector<std::unique_ptr<MPEG2ChunkWriter>> writers;
    for (const MPEG2TrackParams& track : tracks) {
        MPEG2ChunkWriterParams chunk;
        chunk.dataWriter = params.dataWriter;
        chunk.streamId = kMpeg2PlainStreamId;
        chunk.bufferSize = track.buffer.inputSize * track.buffer.numFrames;
        chunk.minLockSize = track.buffer.inputSize;
        chunk.numSlots = 1;
        auto writer = std::make_unique<MPEG2ChunkWriter>();
        const int32_t r = writer->Init(chunk);
        if (r != kMediaOk) return r;
        writers.push_back(std::move(writer));
    }

    m_params = params;
    m_infos = std::move(infos);
    m_tracks = std::move(tracks);
    // The copied tracks still point at the caller's info records; they are turned to m_infos,
    // which must not be resized afterwards.
    for (size_t i = 0; i < m_tracks.size(); ++i) m_tracks[i].info = &m_infos[i];
    m_params.tracks = m_tracks.data();
    m_writers = std::move(writers);
    return kMediaOk;
}

const MPEG2ChunkWriter* MPEG2Muxer::GetTrack(int32_t track) const
{
    return track >= 0 && track < GetTrackCount() ? m_writers[size_t(track)].get() : nullptr;
}

const MPEG2TrackParams* MPEG2Muxer::GetTrackParams(int32_t track) const
{
    return track >= 0 && track < GetTrackCount() ? &m_tracks[size_t(track)] : nullptr;
}

bool MPEG2Muxer::HasWriteFailed() const
{
    for (const auto& w : m_writers)
        if (w->HasWriteFailed()) return true;
    return false;
}

int32_t MPEG2Muxer::LockBuffer(EncodedSample* sample, int32_t track)
{
    if (!sample || m_writers.empty()) return kMediaNullArg;
    if (track < 0 || track >= GetTrackCount()) return kMediaBadParam;
    return m_writers[size_t(track)]->LockInputBuffer(sample);
}

int32_t MPEG2Muxer::UnlockBuffer(EncodedSample* sample, int32_t track)
{
    if (!sample || m_writers.empty()) return kMediaNullArg;
    if (track < 0 || track >= GetTrackCount()) return kMediaBadParam;
    MPEG2ChunkWriter& writer = *m_writers[size_t(track)];
    const int32_t r = writer.UnlockInputBuffer(sample);
    // WriteChunk frees the frame even when its write fails, so the loop ends with an empty queue;
    // r still reports the commit alone.
    while (writer.WriteChunk() == kMediaOk) {
    }
    return r;
}

}  // namespace velmor
