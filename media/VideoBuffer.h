// CVideoBuffer: the pooled video frame that flows from decoders through the compositor
// and effects to the output and the writers: one picture in up to four planes with its
// pixel format, visible size, row order and times, and the copies, fills, conversions
// and image operations done on frames. CVideoBufferWrap: a frame over a caller's planes
// made for one use.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "media/PooledBuffer.h"
#include "toolkit/draw/PointV.h"
#include "toolkit/draw/RectV.h"

namespace velmor {

struct DrawDevice;

// Pixel formats.
inline constexpr int32_t kPixel8Bit = 1;
inline constexpr int32_t kPixelRgb24 = 2;   // bytes B, G, R
inline constexpr int32_t kPixelRgb32 = 3;   // bytes B, G, R, A
inline constexpr int32_t kPixelYuy2 = 4;    // packed 4:2:2, Y0 Cb Y1 Cr
inline constexpr int32_t kPixelYuv420 = 5;  // planes Y, Cb, Cr
inline constexpr int32_t kPixelYuv422 = 6;  // planes Y, Cb, Cr
inline constexpr int32_t kPixelYv12 = 7;    // laid out as YUV420; decoders' YV12 pictures
inline constexpr int32_t kPixelYuv444 = 8;  // three full-size planes
inline constexpr int32_t kPixelNv12 = 9;    // Y plane, then interleaved Cb, Cr rows

inline constexpr int32_t kVideoMaxPlanes = 4;

// Orientation codes of GetOrientedRGB32.
inline constexpr int32_t kOrientNone = 0;
inline constexpr int32_t kOrientQuarterClockwise = 1;
inline constexpr int32_t kOrientHalfTurn = 2;
inline constexpr int32_t kOrientQuarterAnticlockwise = 3;

// The display name of a pixel format; "Unknown format" for codes without one.
const char16_t* GetPixelFormatName(int32_t format);
// Formats 1, 2 and 3.
bool IsRgbPixelFormat(int32_t format);

struct VideoPlane {
    uint8_t* data = nullptr;
    int32_t bitsPerPixel = 0;
    int32_t pitch = 0;  // bytes from one row to the next
    int32_t size = 0;   // bytes
    int32_t width = 0;
    int32_t height = 0;
};

// The colour of a fill: a COLORREF (0x00BBGGRR), whether the alpha byte is written, and
// the alpha.
struct FillColour {
    uint32_t colour = 0;
    bool useAlpha = false;
    uint8_t alpha = 255;
};

// Bytes B, G, R of a COLORREF, in the order of the packed pixels.
inline void ColourToBgr(uint32_t colour, uint8_t* bgr)
{
    bgr[0] = uint8_t(colour >> 16);
    bgr[1] = uint8_t(colour >> 8);
    bgr[2] = uint8_t(colour);
}

// The device-independent bitmap header of a frame (the 40-byte layout).
struct DibHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;  // negative for top-down rows
    uint16_t planes = 1;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};

// Conventions of the operations: rectangles and points are in picture coordinates, row 0
// the top row, whatever order the rows have in memory. Operations refuse (false or null,
// frame unchanged) formats they do not handle and frames of mismatched size; only a
// failed allocation throws CExcptMemory. Frames handed back are pooled frames with one
// reference for the caller.
class CVideoBuffer : public CPooledBuffer {
public:
    // Owned planes for the size and format (none for a side below 1 or an unknown
    // format). When they cannot be allocated the frame has no planes; the memory manager
    // turns that into CExcptMemory.
    CVideoBuffer(const CPointV& size, int32_t pixelFormat);
    // A frame over the caller's planes, which it never allocates or frees. A pitch above
    // 0 replaces the layout's; for NV12, plane 1's pitch is then the distance between
    // chroma rows, as decoders give it.
    CVideoBuffer(bool surfaceMemory, const CPointV& size, int32_t pixelFormat, std::span<uint8_t* const> planes,
                 std::span<const int32_t> pitches);
    ~CVideoBuffer() override;

    // Layout.
    // Lays out (and for owned frames allocates) the planes; false when the allocation
    // failed, which leaves no planes.
    bool AllocPlanes();
    void FreePlanes();
    // Whether a frame of this size and format has planes.
    static bool HasLayout(const CPointV& size, int32_t pixelFormat);
    static int32_t GetPitchFor(const CPointV& size, int32_t pixelFormat);
    static int32_t GetRgb24ImageSize(const CPointV& size);

    int32_t GetPixelFormat() const { return m_pixelFormat; }
    const char16_t* GetFormatName() const { return GetPixelFormatName(m_pixelFormat); }
    bool IsRGB32() const { return m_pixelFormat == kPixelRgb32; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    CPointV GetSize() const { return CPointV(m_width, m_height); }
    int32_t GetPlaneCount() const { return m_planeCount; }
    // Plane 0's bits per pixel.
    int32_t GetBitsPerPixel() const { return m_planes[0].bitsPerPixel; }
    // Plane accessors; null or 0 for an index outside 0..3.
    uint8_t* GetPlane(int32_t index) const;
    int32_t GetPitch(int32_t index) const;
    int32_t GetPlaneSize(int32_t index) const;
    const VideoPlane* GetPlaneInfo(int32_t index) const;
    // NV12: the distance between rows of interleaved chroma pairs in plane 1. An owned
    // frame spreads each chroma row over two rows of plane 1's layout.
    int32_t GetChromaRowStep() const;

    // A frame over caller planes holds a copy of keeper while it lives, so that planes
    // whose owner counts references outlast the call that made the frame.
    void KeepPlanes(std::shared_ptr<const void> keeper) { m_planeKeeper = std::move(keeper); }

    bool IsSurfaceMemory() const { return m_surfaceMemory; }
    bool HasCallerPlanes() const { return m_callerPlanes; }

    // True when the first row in memory is the picture's top row.
    bool IsTopDown() const { return m_topDown; }
    void SetTopDown(bool topDown) { m_topDown = topDown; }

    // Sets the frame top-down and reads the device's selected bitmap into plane 0 at
    // the frame's size and depth (24 or 32 bits). False when nothing could be read.
    bool ReadDCBitmap(const DrawDevice* dc);
    // Copies a frame-sized area of the device at the point and reads it as above.
    bool GrabFromDC(const DrawDevice* dc, const CPointV& at);

    // The part of the picture with content, centred in it.
    int32_t GetVisibleWidth() const { return m_visibleWidth; }
    int32_t GetVisibleHeight() const { return m_visibleHeight; }
    void SetVisibleSize(int32_t width, int32_t height)
    {
        m_visibleWidth = width;
        m_visibleHeight = height;
    }
    CRectV GetRect() const { return CRectV(0, 0, m_width, m_height); }
    CRectV GetVisibleRect() const;

    double GetStartTime() const { return m_startTime; }
    double GetEndTime() const { return m_endTime; }
    void SetTimes(double start, double end)
    {
        m_startTime = start;
        m_endTime = end;
    }

    DibHeader GetDibHeader() const;

    // Top row first and the whole picture visible: how the pool hands a frame out again.
    void ResetForReuse();

    // Copying.
    // Takes the other's format, size, visible size, times and row order (new planes when
    // the layout differs) and its pixels. False for a frame over caller planes whose
    // layout would have to change.
    bool CopyFrom(const CVideoBuffer& other);
    // Times, row order, user value and visible size.
    void CopyAttributes(const CVideoBuffer& other);
    // Exchanges the plane memory of two frames of the same layout and ownership.
    bool SwapPlanes(CVideoBuffer& other);
    CVideoBuffer* Clone() const;
    // The source rectangle of source placed at point, clipped to both frames. RGB32 and
    // RGB24 to either, 8 Bit to 8 Bit; RGB24 into RGB32 keeps the destination's alpha.
    bool CopyRect(const CRectV& sourceRect, const CPointV& point, const CVideoBuffer& source);
    // RGB32 frames of equal size: this frame's alpha becomes the other's.
    bool CopyChannel(const CVideoBuffer& other);
    // RGB32 frames of equal size: alpha from v = R × 65536 + G × 256 + B of the other's
    // pixel, white 255, black 0, grey level g giving g (Qirn_ImageAlphaFromColour).
    bool SetAlphaFromRGB(const CVideoBuffer& other);

    // Filling: RGB32, RGB24 and 8 Bit (which takes the colour's low byte).
    bool FillRect(const CRectV& rect, const FillColour& fill);
    bool FillRectOpaque(const CRectV& rect, uint32_t colour);
    // Whole-frame fills; they make the frame top-down.
    bool Clear(uint8_t alpha);
    bool Fill(uint32_t colour, uint8_t alpha);
    bool FillWith(const FillColour& fill);
    bool FillWhite();
    // Four strips of width pixels along the inside of rect's edges, opaque.
    bool DrawFrameBorder(const CRectV& rect, int32_t width, uint32_t colour);
    // Makes the frame RGB32 and fills it with a test pattern of rings.
    bool FillTestImage();
    // RGB32: B, G, R inside rect inverted, alpha kept.
    bool InvertRect(const CRectV& rect);

    // Conversion.
    // Converts into a destination of the same size, which then takes this frame's times,
    // row order, user value and visible size.
    bool ConvertInto(CVideoBuffer* destination) const;
    // This frame with one more reference when it has the format, else a converted frame;
    // null for a pair of formats without a conversion.
    CVideoBuffer* ConvertTo(int32_t pixelFormat);
    CVideoBuffer* GetRGB32() { return ConvertTo(kPixelRgb32); }
    CVideoBuffer* GetRGB24() { return ConvertTo(kPixelRgb24); }

    // Colour and alpha.
    // RGB32: alpha × percent / 100 (0..100), colours kept.
    bool SetOpacity(double percent);
    // RGB32, RGB24: B, G, R × percent / 100 (0..200), saturated; alpha kept.
    bool SetBrightness(double percent);
    // Opacity for percent <= 100 with alphaMode, else brightness.
    bool SetLevel(double percent, bool alphaMode);
    // RGB32: alpha 0 where the colour equals the key, 255 elsewhere.
    bool ApplyColourKey(uint32_t colour);
    bool SwapRedBlue();
    bool PremultiplyAlpha();
    bool SetAlphaOpaque();
    // RGB32 frames of equal size: this = other over this by the other's alpha.
    bool AlphaComposite(const CVideoBuffer& other);
    // RGB24 or RGB32 frames of equal format and size: this = other over this at the
    // constant level 0..100 percent.
    bool BlendConst(double level, const CVideoBuffer& other);
    // RGB32: the frame composited over transparent black.
    bool FlattenAlpha();
    // The mean luma in percent of 255; 0 for a frame that cannot give one.
    double GetMeanLuma() const;

    // Geometry: RGB24 and RGB32 unless said otherwise.
    // 8 Bit too: upside down (rows reversed) or left-right, in place.
    bool Mirror(bool upsideDown);
    // The same picture in the other row order.
    bool InvertRowOrder();
    bool MirrorLeftRight() { return Mirror(false); }
    // 8 Bit too: a new frame holding this one upside down.
    CVideoBuffer* MirrorCopy() const;
    // A new frame of height × width with rows and columns exchanged.
    CVideoBuffer* Transpose() const;
    // A new frame holding this one turned clockwise by angle degrees about its centre on
    // transparent black; this frame with one more reference for an angle within 0.0001
    // of 0.
    CVideoBuffer* RotateCenter(double angle);
    bool Rotate(double angle);
    // An RGB24 or RGB32 frame (other formats converted to RGB32) turned by an
    // orientation code. Code 0, or one outside 0..3, leaves the picture as it is (this
    // frame with one more reference when it is RGB24 or RGB32).
    CVideoBuffer* GetOrientedRGB32(int32_t orientation);
    // Scaled by factor about the centre over the fill colour, in place.
    bool ZoomCenter(double factor, const FillColour& fill);
    bool Zoom(double factor);
    // Magnified by factor about the point (pulled inward by ComputeZoomRect), in place.
    bool PanZoom(const CPointV& point, double factor);
    // The picture moved by (dx, dy); the uncovered area transparent black. RGB32, RGB24
    // and 8 Bit.
    bool Offset(int32_t dx, int32_t dy);
    // The source centred in this frame of its format with a black border (transparent
    // with the flag, else opaque); the visible size becomes the source's. A source of
    // this frame's size is copied as it is.
    bool CopyWithBorder(bool transparent, const CVideoBuffer& source);
    // sourceRect of source stretched into destRect of this frame (same bits per pixel: 8,
    // 24 or 32), nearest neighbour or linear.
    bool ResizeRect(bool nearest, const CRectV& sourceRect, const CVideoBuffer& source, const CRectV& destRect);
    // Pixels of this frame's bit depth filling the frame: copied when size and pitch
    // match, else stretched (linear).
    bool ResizeFrom(const CPointV& size, const uint8_t* pixels, int32_t pitch);
    bool ResizeFromBuffer(const CVideoBuffer& source);
    // RGB32: a new frame of size holding this one stretched over the opaque colour by
    // its alpha; this frame with one more reference for a side below 1.
    CVideoBuffer* ResizeOverColour(const CPointV& size, uint32_t colour);

protected:
    int OnFinalRelease() override;

private:
    bool IsOwned() const { return !m_callerPlanes; }
    // Frees and lays out the planes anew for another size or format; on a failed
    // allocation the frame is left empty (0 × 0) and CExcptMemory thrown.
    void Relayout(const CPointV& size, int32_t pixelFormat);
    // The plane records of the size and format, without memory; false (and no planes)
    // when a plane would exceed the int32 sizes.
    bool LayOut();
    // Bytes per pixel of a single-plane frame of 8, 24 or 32 bits with its plane; 0
    // otherwise.
    int32_t PackedPixelBytes() const;
    // Plane 0 seen top row first: the address of picture row y and the step downward.
    uint8_t* PictureRow(int32_t y) const;
    int32_t PictureStep() const { return m_topDown ? m_planes[0].pitch : -m_planes[0].pitch; }
    // A pooled frame of this size and format with this frame's row order.
    CVideoBuffer* GetTemporary() const;
    // Replaces this frame's pixels by the temporary's and releases the temporary.
    void TakePlanesOf(CVideoBuffer* temporary);
    bool FillWhole(const FillColour& fill);
    // RGB24 or RGB32 scaled by factor about (cx, cy) in place, the uncovered part filled
    // with fill (B, G, R, A).
    bool ZoomInPlace(double factor, double cx, double cy, const uint8_t* fill);

    bool m_surfaceMemory = false;
    int32_t m_pixelFormat;
    int32_t m_planeCount = 0;
    VideoPlane m_planes[kVideoMaxPlanes];
    int32_t m_width;
    int32_t m_height;
    bool m_topDown = true;
    int32_t m_visibleWidth;
    int32_t m_visibleHeight;
    double m_startTime = 0.0;
    double m_endTime = 0.0;
    bool m_callerPlanes = false;
    std::shared_ptr<const void> m_planeKeeper;
};

// A frame over caller planes for one use (filling a locked output surface): created and
// deleted directly, never pooled.
class CVideoBufferWrap : public CVideoBuffer {
public:
    CVideoBufferWrap(bool surfaceMemory, const CPointV& size, int32_t pixelFormat, std::span<uint8_t* const> planes,
                     std::span<const int32_t> pitches)
        : CVideoBuffer(surfaceMemory, size, pixelFormat, planes, pitches)
    {
    }
    ~CVideoBufferWrap() override;
};

}  // namespace velmor
