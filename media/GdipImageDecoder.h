// CGdipImageDecoder: every picture that is not JPEG (PNG, GIF with all its frames, BMP,
// TIFF, icons) through the picture library.
#pragma once

#include "media/ImageDecoder.h"
#include "shell/picture/PictureBitmap.h"

namespace velmor {

class CGdipImageDecoder : public CImageDecoder {
public:
    // The picture keeps the stream to read later frames; the stream must outlive it. A
    // picture that does not decode gives an invalid format and no frames.
    explicit CGdipImageDecoder(CDataStream& stream);
    ~CGdipImageDecoder() override;

    int32_t GetFrameCount() const override { return m_picture.GetFrameCount(); }
    // RGB32 for 32-bit pictures and pictures with a transparent palette colour (alpha 0
    // exactly at that colour), else RGB24.
    CVideoBuffer* DecodeFrame(int32_t index) override;

private:
    CPictureBitmap m_picture;
};

}  // namespace velmor
