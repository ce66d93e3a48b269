/*
 * Opens a picture through the picture library and turns its frames into pooled buffers. The
 * constructor loads the picture first, since format and tags are read from it, and DecodeFrame
 * later locks single frames of the same picture. Transparent palette colours become alpha on the
 * way out.
 */
#include "media/GdipImageDecoder.h"

#include <cstring>

#include "media/PictureFrames.h"
#include "media/VideoBuffer.h"

namespace velmor {

CGdipImageDecoder::CGdipImageDecoder(CDataStream& stream)
{
    GIDX_BitmapFromStream(stream, m_picture);
    const CPointV size(m_picture.GetWidth(), m_picture.GetHeight());
    m_format.SetStill(size, GIDX_GetPixelFormatBits(m_picture));
    m_format.SetPictureCount(m_picture.GetFrameCount());
    m_format.UpdateValid();
    m_tags.SetArtist(m_picture.GetText(PictureText::Artist));
    m_tags.SetTitle(m_picture.GetText(PictureText::Title));
    m_tags.SetDescription(m_picture.GetText(PictureText::Copyright));
    SetToolName(m_picture.GetText(PictureText::Make), m_picture.GetText(PictureText::Model),
                m_picture.GetText(PictureText::Software));
}

CGdipImageDecoder::~CGdipImageDecoder() { GIDX_ReleaseImageEntry(m_picture); }

CVideoBuffer* CGdipImageDecoder::DecodeFrame(int32_t index)
{
    const bool keyed = m_picture.HasTransparentColour();
    // A keyed picture needs four bytes per pixel whatever its own depth, because the loop below
    // tests the alpha at p[3] and there must be a byte to hold the result.
    const bool alpha = keyed || GIDX_GetPixelFormatBits(m_picture) == 32;
    CVideoBuffer* frame = GIDX_LockBitmapFrame(index, m_picture, alpha);
    if (!frame) return nullptr;
    if (keyed) {
        // The key is 0xAARRGGBB; the frame operation takes 0x00BBGGRR.
        const uint32_t argb = m_picture.GetTransparentColour();
        // Red and blue change places and the alpha is dropped: 0xFF112233 becomes 0x00332211.
        const uint32_t key = (argb >> 16 & 0xFF) | (argb & 0xFF00) | (argb & 0xFF) << 16;
        // The library hands the transparent entry's pixels out without their colour: they
        // take the key colour again, so the key alone decides the alpha.
        uint8_t keyBgr[3];
        ColourToBgr(key, keyBgr);
        for (int32_t y = 0; y < frame->GetHeight(); ++y) {
            // The 64-bit product keeps the row offset from overflowing in large pictures.
            uint8_t* p = frame->GetPlane(0) + int64_t(y) * frame->GetPitch(0);
            for (int32_t x = 0; x < frame->GetWidth(); ++x, p += 4)
                if (p[3] == 0) std::memcpy(p, keyBgr, 3);
        }
        frame->ApplyColourKey(key);
    }
    frame->SetTopDown(true);
    return frame;
}

}  // namespace velmor
