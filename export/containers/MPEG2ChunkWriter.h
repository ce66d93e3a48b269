// MPEG2ChunkWriter: a track's queue with its output: writes the oldest queued frame to
// the data writer, byte for byte, and frees it.
#pragma once

#include <cstdint>

#include "export/containers/MPEG2MuxerLinearBuffer.h"

namespace velmor {

class CAsyncFile;

// Stream id of a track written as a plain elementary stream.
inline constexpr int32_t kMpeg2PlainStreamId = 255;

struct MPEG2ChunkWriterParams {
    CAsyncFile* dataWriter = nullptr;
    int32_t streamId = kMpeg2PlainStreamId;
    int32_t bufferSize = 0;
    int32_t minLockSize = 0;
    int32_t numSlots = 1;
};

class MPEG2ChunkWriter : public MPEG2MuxerLinearBuffer {
public:
    MPEG2ChunkWriter();
    ~MPEG2ChunkWriter() override;

    int32_t Init(const MPEG2ChunkWriterParams& params);
    // Writes the oldest queued frame and frees it; kMediaNoFrame with nothing queued.
    int32_t WriteChunk();
    // A write of the data writer failed since Init (a full disk).
    bool HasWriteFailed() const { return m_writeFailed; }
    int32_t GetStreamId() const { return m_streamId; }

private:
    CAsyncFile* m_dataWriter = nullptr;
    int32_t m_streamId = kMpeg2PlainStreamId;
    bool m_writeFailed = false;
};

}  // namespace velmor
