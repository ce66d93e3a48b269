#include "export/containers/MPEG2ChunkWriter.h"

#include "export/containers/MediaKit.h"
#include "foundation/AsyncFile.h"

namespace velmor {

MPEG2ChunkWriter::MPEG2ChunkWriter() = default;

MPEG2ChunkWriter::~MPEG2ChunkWriter() = default;

int32_t MPEG2ChunkWriter::Init(const MPEG2ChunkWriterParams& params)
{
    m_dataWriter = nullptr;
    m_writeFailed = false;
    if (!params.dataWriter) return kMediaNullArg;
    // Only the plain elementary stream is written here.
    if (params.streamId != kMpeg2PlainStreamId) return kMediaBadParam;
    const int32_t r = MPEG2MuxerLinearBuffer::Init(params.bufferSize, params.minLockSize, params.numSlots);
    if (r != kMediaOk) return r;
    m_dataWriter = params.dataWriter;
    m_streamId = params.streamId;
    return kMediaOk;
}

int32_t MPEG2ChunkWriter::WriteChunk()
{
    const Mpeg2FrameSlot* slot = GetOldest();
    if (!slot || !m_dataWriter) return kMediaNoFrame;
    // A failed write is noted and the frame freed all the same, so the queue never stalls.
    if (!m_dataWriter->Write(GetFrameData(*slot), slot->size)) m_writeFailed = true;
    return ReleaseOldest();
}

}  // namespace velmor
