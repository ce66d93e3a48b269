// CJpegImageDecoder: JPEG pictures through the codec layer's JPEG decoder, with the
// artist, copyright and tool name of their EXIF block.
#pragma once

#include <vector>

#include "media/ImageDecoder.h"
#include "platform/codec/JpegCodec.h"

namespace velmor {

class CFileStream;

class CJpegImageDecoder : public CImageDecoder {
public:
    // Reads the picture's bytes from the stream's current position; ok when the header
    // reads.
    CJpegImageDecoder(CFileStream& stream, bool& ok);

    int32_t GetFrameCount() const override { return 1; }
    // The index is ignored: one picture. Grey pictures give RGB24, the others RGB32.
    CVideoBuffer* DecodeFrame(int32_t index) override;

private:
    std::vector<uint8_t> m_bytes;
    JpegInfo m_info;
};

}  // namespace velmor
