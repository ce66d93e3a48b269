/*
 * Moves still pictures between decoded bitmaps, pooled frames and image files.
 * GIDX_LockBitmapFrame reads one frame of a picture into a new pooled buffer and hands it to the
 * caller. GIDX_SaveImageFile picks an encoder from the path's extension, flattens alpha on a copy
 * where needed, encodes the whole file in memory and writes it last. An encoding failure therefore
 * never touches the disk.
 */
#include "media/PictureFrames.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "foundation/FileStream.h"
#include "foundation/PathText.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "platform/codec/JpegCodec.h"
#include "shell/picture/PictureBitmap.h"

namespace velmor {
namespace {

// Pooled frames are given up through Release, not delete, so early returns hand them back
// properly.
struct ReleaseFrame {
    void operator()(CVideoBuffer* frame) const { frame->Release(); }
};
using FrameRef = std::unique_ptr<CVideoBuffer, ReleaseFrame>;

// BMP fields are little-endian; pushing single bytes keeps the output independent of the machine's
// byte order.
void PutLe16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void PutLe32(std::vector<uint8_t>& out, uint32_t v)
{
    PutLe16(out, v & 0xFFFF);
    PutLe16(out, v >> 16);
}

// A bottom-up BMP (the order every reader takes), field by field. The fourth byte of a
// 32-bit pixel is reserved in this layout, so it is written as 0.
bool EncodeBmp(const CVideoBuffer& frame, std::vector<uint8_t>& out)
{
    const int32_t w = frame.GetWidth(), h = frame.GetHeight(), bits = frame.GetBitsPerPixel();
    const int32_t bytes = bits / 8;
    // Rows are padded to 4 bytes: 5 pixels of 24 bits take 15 bytes and get a stride of 16.
    const int64_t stride = (int64_t(w) * bits + 31) / 32 * 4;
    const int64_t image = stride * h;
    // The header's size field has 32 bits. The 54 is the 14-byte file header plus the 40-byte info
    // header.
    if (54 + image > int64_t(UINT32_MAX)) return false;
    out.reserve(size_t(54 + image));
    out.push_back('B');
    out.push_back('M');
    PutLe32(out, uint32_t(54 + image));
    PutLe32(out, 0);   // reserved
    PutLe32(out, 54);  // offset of the pixels
    PutLe32(out, 40);
    PutLe32(out, uint32_t(w));
    // A positive height tells readers that the bottom row comes first.
    PutLe32(out, uint32_t(h));
    PutLe16(out, 1);  // planes
    PutLe16(out, uint32_t(bits));
    PutLe32(out, 0);  // no compression
    PutLe32(out, uint32_t(image));
    PutLe32(out, 0);
    PutLe32(out, 0);
    PutLe32(out, 0);
    PutLe32(out, 0);
    for (int32_t y = h - 1; y >= 0; --y) {
        // Finds the source row for picture row y, counted from the top: in a bottom-up frame of
        // height 4, the bottom row y = 3 is stored row 0.
        const int32_t row = frame.IsTopDown() ? y : h - 1 - y;
        const uint8_t* in = frame.GetPlane(0) + int64_t(row) * frame.GetPitch(0);
        const size_t start = out.size();
        out.insert(out.end(), in, in + int64_t(w) * bytes);
        if (bytes == 4)
            for (size_t i = start + 3; i < out.size(); i += 4) out[i] = 0;
        // Appends the zero padding up to the stride.
        out.resize(start + size_t(stride), 0);
    }
    return true;
}

// Takes 24-bit pixels only, so the caller converts RGB32 first. The row order is passed along as a
// flag instead of being changed.
bool EncodeJpeg(const CVideoBuffer& frame, std::vector<uint8_t>& out)
{
    JpegPicture picture;
    picture.pixels = frame.GetPlane(0);
    picture.width = frame.GetWidth();
    picture.height = frame.GetHeight();
    picture.pitch = frame.GetPitch(0);
    picture.bitsPerPixel = 24;
    picture.topDown = frame.IsTopDown();
    return Jpeg_Compress(picture, kJpegDefaultQuality, out);
}

bool WriteWhole(const CStr& path, const std::vector<uint8_t>& bytes)
{
    CFileStream file;
    if (!file.Open(path, kOpenWriteOnly | kOpenCreateAlways, false)) return false;
    bool done = file.Write(bytes.data(), bytes.size()) == bytes.size() && file.Flush();
    file.Close();
    // A short write or failed flush leaves no partial file behind; the stream is closed before the
    // removal.
    if (!done) std::remove(path.ToUtf8().c_str());
    return done;
}

}  // namespace

CVideoBuffer* GIDX_LockBitmapFrame(int32_t frameIndex, CPictureBitmap& picture, bool alpha)
{
    if (picture.GetWidth() <= 0 || picture.GetHeight() <= 0) return nullptr;
    FrameRef frame(MemMgr_GetVideoBuffer(CPointV(picture.GetWidth(), picture.GetHeight()),
                                         alpha ? kPixelRgb32 : kPixelRgb24));
    if (!frame || !frame->GetPlane(0)) return nullptr;
    if (!picture.ReadFrame(frameIndex, frame->GetPlane(0), frame->GetPitch(0), alpha ? 32 : 24)) return nullptr;
    frame->SetTopDown(true);
    // Ownership passes to the caller, who must Release the frame; the failure paths above let
    // FrameRef do it.
    return frame.release();
}

int GIDX_SaveImageFile(const CStr& path, const CVideoBuffer& frame)
{
    const CStr extension = Path_GetExtension(path);
    const char16_t* mimeType = nullptr;
    if (extension.CompareNoCase(u"jpg") == 0 || extension.CompareNoCase(u"jpeg") == 0) mimeType = u"image/jpeg";
    else if (extension.IsEmpty() || extension.CompareNoCase(u"bmp") == 0) mimeType = u"image/bmp";
    else return 0;  // a ".png" or ".gif" name with BMP bytes inside would be misread
    const Guid encoder = GIDX_GetEncoderClsid(mimeType);
    const int32_t format = frame.GetPixelFormat();
    // An empty Guid means that no encoder was found for the type.
    if (encoder == Guid{} || (format != kPixelRgb24 && format != kPixelRgb32) || !frame.GetPlane(0)) return 0;

    // The caller's frame stays as it is: the flattening happens on a copy.
    FrameRef flat;
    const CVideoBuffer* source = &frame;
    if (format == kPixelRgb32) {
        flat.reset(frame.Clone());
        // Multiplying colour by alpha is the same as blending onto black: 200 at half alpha
        // becomes about 100.
        if (!flat || !flat->PremultiplyAlpha()) return 0;
        source = flat.get();
    }
    std::vector<uint8_t> bytes;
    if (encoder == kEncoderJpeg) {
        FrameRef rgb24;
        if (format == kPixelRgb32) {
            // JPEG has no alpha channel, so the flattened copy is reduced to 24 bits; a BMP keeps
            // its 32.
            rgb24.reset(flat->ConvertTo(kPixelRgb24));
            if (!rgb24) return 0;
            source = rgb24.get();
        }
        if (!EncodeJpeg(*source, bytes)) return 0;
    } else if (!EncodeBmp(*source, bytes)) {
        return 0;
    }
    return WriteWhole(path, bytes) ? 1 : 0;
}

}  // namespace velmor
