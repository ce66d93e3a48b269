#include "media/JpegImageDecoder.h"

#include <climits>

#include "foundation/FileStream.h"
#include "media/ExifReader.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "platform/draw/DrawPicture.h"

namespace velmor {
namespace {

// Pictures are read whole; a file beyond this is not a picture we can hold.
constexpr int64_t kMaxJpegBytes = INT32_MAX;

}  // namespace

CJpegImageDecoder::CJpegImageDecoder(CFileStream& stream, bool& ok)
{
    ok = false;
    const int64_t length = stream.GetLength() - stream.GetPosition();
    if (length <= 0 || length > kMaxJpegBytes) return;
    m_bytes.resize(size_t(length));
    if (stream.Read(m_bytes.data(), m_bytes.size()) != m_bytes.size()) return;
    if (!Jpeg_ReadInfo(m_bytes, m_info)) return;
    ok = true;

    const int32_t components = m_info.components;
    const int32_t bits = components == 4 ? 32 : components == 3 ? 24 : components == 2 ? 16 : 8;
    m_format.SetStill(CPointV(m_info.width, m_info.height), bits);
    m_format.SetPictureCount(1);
    m_format.UpdateValid();

    if (m_info.exif.empty() || m_info.exif.size() > UINT32_MAX) return;
    CExifReader exif;
    if (exif.Parse(m_info.exif.data(), uint32_t(m_info.exif.size())) != kExifOk) return;
    m_tags.SetArtist(exif.GetTagText(kExifTagArtist));
    m_tags.SetDescription(exif.GetTagText(kExifTagCopyright));
    SetToolName(exif.GetTagText(kExifTagMake), exif.GetTagText(kExifTagModel), exif.GetTagText(kExifTagSoftware));
}

CVideoBuffer* CJpegImageDecoder::DecodeFrame(int32_t)
{
    const bool grey = m_format.GetBitsPerPixel() == 8;
    // The same limits as every other picture: a header may claim any size up to 65535².
    const int64_t pixels = int64_t(m_info.width) * m_info.height;
    if (pixels > kPictureMaxPixels || pixels * 4 > kPictureAllocLimitBytes) return nullptr;
    CVideoBuffer* frame = MemMgr_GetVideoBuffer(m_format.GetSize(), grey ? kPixelRgb24 : kPixelRgb32);
    if (!frame) return nullptr;
    // A picture that fails to decode shows black, never what the pooled frame held.
    frame->Clear(255);
    frame->SetTopDown(true);
    const bool decoded = Jpeg_Decompress(m_bytes, frame->GetPlane(0), frame->GetPitch(0), m_info.width,
                                         m_info.height, grey ? 24 : 32);
    const bool cmyk = m_info.colour == JpegColour::Cmyk || m_info.colour == JpegColour::Ycck;
    if (decoded && cmyk && !grey) {
        // Adobe-style files store inverted CMYK: C' M' Y' K' become blue, green, red as
        // C', M', Y' scaled by K'.
        frame->SwapRedBlue();
        frame->PremultiplyAlpha();
        frame->SetAlphaOpaque();
    }
    frame->SetTopDown(true);
    return frame;
}

}  // namespace velmor
