/*
 * Decodes pictures from a stream and draws parts of them. The rest of the stream is read into
 * memory in one go and handed to the decoder; a failed read yields no bytes, so it ends in the
 * same status as bytes that do not decode.
 */
#include "shell/PictureBitmap.h"

#include <vector>

#include "platform/draw/DrawSmooth.h"
#include "toolkit/GdiHolders.h"

namespace velmor {
namespace {

// The bytes from the stream's position to its end; empty when they cannot all be read.
std::vector<uint8_t> ReadRest(CDataStream& stream)
{
    DataStreamStat stat;
    uint64_t position = 0;
    if (stream.Stat(&stat) != kHrOk || stream.Seek(0, StreamOrigin::Current, &position) != kHrOk ||
        position > stat.size)
        return {};
    uint64_t size = stat.size - position;
    // The upper limit also keeps the size within the 32-bit count that Read takes.
    if (size == 0 || size > INT32_MAX) return {};
    std::vector<uint8_t> bytes(size_t(size), 0);
    uint32_t done = 0;
    if (stream.Read(bytes.data(), uint32_t(size), &done) != kHrOk || done != size) return {};
    return bytes;
}

}  // namespace

CPictureBitmap::~CPictureBitmap() { GIDX_ReleaseImageEntry(*this); }

void GIDX_BitmapFromStream(CDataStream& stream, CPictureBitmap& picture)
{
    // The old bitmap has to go first, because the next line overwrites the only pointer to it.
    GIDX_ReleaseImageEntry(picture);
    picture.m_bitmap = DrawBitmap_Decode(ReadRest(stream));
    DrawPoint size = DrawBitmap_GetSize(picture.m_bitmap);
    picture.m_width = size.x;
    picture.m_height = size.y;
    picture.m_status = picture.m_bitmap ? kPictureOk : kPictureUnknownFormat;
}

// Leaves the status alone, so it still tells how the last decoding went.
void GIDX_ReleaseImageEntry(CPictureBitmap& picture)
{
    GdiObj_Release(picture.m_bitmap);
    picture.m_width = picture.m_height = 0;
}

int GIDX_DrawImageAlpha(const CPictureBitmap& picture, CDrawDC& dc, const CRectV& source, const CRectV& dest,
                        bool opaque)
{
    DrawDev_DrawPicture(dc.GetDC(), picture.GetBitmap(), ToDrawRect(source), ToDrawRect(dest), opaque ? 1.0f : 0.5f);
    return 1;
}

}  // namespace velmor
