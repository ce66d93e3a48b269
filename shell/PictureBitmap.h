// CPictureBitmap: a picture decoded from a stream (PNG, JPEG, BMP, GIF), with its size
// and the status of its last operation, and the smooth drawing of a part of it.
#pragma once

#include <cstdint>

#include "foundation/DataStream.h"
#include "platform/draw/DrawObjects.h"
#include "toolkit/DrawDC.h"

namespace velmor {

// Statuses of the picture's last operation.
inline constexpr int32_t kPictureOk = 0;
inline constexpr int32_t kPictureInvalid = 2;       // no picture to work on
inline constexpr int32_t kPictureUnknownFormat = 13;  // the bytes do not decode

class CPictureBitmap {
public:
    CPictureBitmap() = default;
    ~CPictureBitmap();
    CPictureBitmap(const CPictureBitmap&) = delete;
    CPictureBitmap& operator=(const CPictureBitmap&) = delete;

    const DrawBitmap* GetBitmap() const { return m_bitmap; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    int32_t GetLastStatus() const { return m_status; }

private:
    friend void GIDX_BitmapFromStream(CDataStream& stream, CPictureBitmap& picture);
    friend void GIDX_ReleaseImageEntry(CPictureBitmap& picture);

    DrawBitmap* m_bitmap = nullptr;
    int32_t m_status = kPictureOk;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

// Decodes the rest of the stream into the picture (replacing what it held). Bytes that
// do not decode leave a picture of 0 × 0 with the error as its status.
void GIDX_BitmapFromStream(CDataStream& stream, CPictureBitmap& picture);
// Lets the decoded picture go; the stream is not touched.
void GIDX_ReleaseImageEntry(CPictureBitmap& picture);
// Draws the source part of the picture stretched into the destination, unchanged when
// opaque, at half its opacity otherwise. 1.
int GIDX_DrawImageAlpha(const CPictureBitmap& picture, CDrawDC& dc, const CRectV& source, const CRectV& dest,
                        bool opaque);

}  // namespace velmor
