/*
 * Lays out, allocates, copies, fills and converts the planes of video frames. ShapesFor is the
 * single table of plane shapes; LayOut turns it into pitches and sizes, and AllocPlanes adds the
 * memory, unless the frame was built on a caller's planes. Drawing on packed RGB addresses rows in
 * picture order through PictureRow, so it works for either row order, while whole-plane copies and
 * conversions run in memory order and carry m_topDown along. Methods that return a frame hand over
 * a reference that the caller must release.
 */
#include "media/VideoBuffer.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <utility>

#include "foundation/Exceptions.h"
#include "media/MemMgr.h"
#include "qirn/QirnImage.h"

namespace velmor {
namespace {

// One plane as the layout counts it: width and height in elements, bits for each element.
struct PlaneShape {
    int32_t width;
    int32_t height;
    int32_t bits;
};

// The planes of a format at a size, as the layout table gives them; 0 for an unknown
// format or a side below 1.
int32_t ShapesFor(int32_t format, int32_t w, int32_t h, PlaneShape* out)
{
    if (w < 1 || h < 1) return 0;
    switch (format) {
    case kPixel8Bit: out[0] = {w, h, 8}; return 1;
    case kPixelRgb24: out[0] = {w, h, 24}; return 1;
    case kPixelRgb32: out[0] = {w, h, 32}; return 1;
    case kPixelYuy2: out[0] = {w, h, 16}; return 1;
    // Odd sides round down, so a 5x5 picture has 2x2 chroma planes.
    case kPixelYuv420:
    case kPixelYv12:
        out[0] = {w, h, 8};
        out[1] = out[2] = {w / 2, h / 2, 8};
        return 3;
    case kPixelYuv422:
        out[0] = {w, h, 8};
        out[1] = out[2] = {w / 2, h, 8};
        return 3;
    case kPixelYuv444: out[0] = out[1] = out[2] = {w, h, 8}; return 3;
    // The chroma plane is described as h rows of w / 2 bytes, which takes the same room as h / 2
    // rows of w bytes: for 8x4 both come to 16. RowsOf and GetChromaRowStep turn this back into
    // real chroma rows.
    case kPixelNv12:
        out[0] = {w, h, 8};
        out[1] = {w / 2, h, 8};
        return 2;
    default: return 0;
    }
}

// Rounds the bytes of a row up to a multiple of 4. A width of 5 at 24 bits needs 15 bytes and gets
// (15 + 3) / 4 * 4 = 16. The sum is done in 64 bits so that a huge width cannot overflow before
// LayOut checks the size.
int64_t PitchOf(const PlaneShape& shape) { return (int64_t(shape.width) * shape.bits / 8 + 3) / 4 * 4; }

QirnSize SizeOf(const CVideoBuffer& frame) { return QirnSize{frame.GetWidth(), frame.GetHeight()}; }

// The rows a plane's pixels occupy: NV12's chroma plane holds height / 2 rows of
// interleaved pairs, every other plane its own rows.
struct PlaneRows {
    // rowBytes counts the pixels without padding; step is the distance from one row to the next.
    int32_t rowBytes;
    int32_t rows;
    int32_t step;
};

PlaneRows RowsOf(const CVideoBuffer& frame, int32_t index)
{
    const VideoPlane& p = *frame.GetPlaneInfo(index);
    // Chroma comes in pairs of bytes, so an odd width drops its last column: 7 gives 6 bytes.
    if (frame.GetPixelFormat() == kPixelNv12 && index == 1)
        return {frame.GetWidth() / 2 * 2, frame.GetHeight() / 2, frame.GetChromaRowStep()};
    return {int32_t(int64_t(p.width) * p.bitsPerPixel / 8), p.height, p.pitch};
}

// Must agree with the branches of ConvertInto, whose final else in each case takes whatever this
// lets through. Equal formats give false here, so callers deal with them first.
bool CanConvert(int32_t from, int32_t to)
{
    switch (from) {
    case kPixelRgb24: return to == kPixelYuv420 || to == kPixelYuy2 || to == kPixelRgb32;
    case kPixelRgb32: return to == kPixelYuv420 || to == kPixelYuy2 || to == kPixelRgb24;
    case kPixelYuy2: return to == kPixelYuv420 || to == kPixelRgb32 || to == kPixelRgb24;
    case kPixelYuv420: return to == kPixelYuy2 || to == kPixelRgb32 || to == kPixelRgb24;
    case kPixelYuv422: return to == kPixelYuy2 || to == kPixelYuv420 || to == kPixelRgb32 || to == kPixelRgb24;
    case kPixelNv12: return to == kPixelYuv420 || to == kPixelYuy2 || to == kPixelRgb32 || to == kPixelRgb24;
    default: return false;
    }
}

// The part of rect inside a frame of size; empty when none.
CRectV ClipToFrame(const CRectV& rect, const CPointV& size)
{
    CRectV clipped = rect;
    clipped.IntersectWith(CRectV(0, 0, size.x, size.y));
    return clipped;
}

}  // namespace

const char16_t* GetPixelFormatName(int32_t format)
{
    switch (format) {
    case kPixel8Bit: return u"8 Bit";
    case kPixelRgb24: return u"RGB24";
    case kPixelRgb32: return u"RGB32";
    case kPixelYuy2: return u"YUY2";
    case kPixelYuv420: return u"YUV420";
    case kPixelYuv422: return u"YUV422";
    case kPixelNv12: return u"NV12";
    default: return u"Unknown format";
    }
}

bool IsRgbPixelFormat(int32_t format)
{
    return format == kPixel8Bit || format == kPixelRgb24 || format == kPixelRgb32;
}

CVideoBuffer::CVideoBuffer(const CPointV& size, int32_t pixelFormat)
    : CPooledBuffer(kBufferVideo),
      m_pixelFormat(pixelFormat),
      m_width(size.x),
      m_height(size.y),
      m_visibleWidth(size.x),
      m_visibleHeight(size.y)
{
    // A failure is not reported from here. It shows as a frame with no planes and null plane
    // pointers.
    AllocPlanes();
}

CVideoBuffer::CVideoBuffer(bool surfaceMemory, const CPointV& size, int32_t pixelFormat,
                           std::span<uint8_t* const> planes, std::span<const int32_t> pitches)
    : CPooledBuffer(kBufferVideo),
      m_surfaceMemory(surfaceMemory),
      m_pixelFormat(pixelFormat),
      m_width(size.x),
      m_height(size.y),
      m_visibleWidth(size.x),
      m_visibleHeight(size.y),
      m_callerPlanes(true)
{
    // The layout supplies the defaults that the caller's values then replace. A missing pointer
    // becomes null, and a missing or non-positive pitch keeps the one computed here, so empty
    // spans give a pure layout without memory.
    LayOut();
    for (int32_t i = 0; i < m_planeCount; ++i) {
        VideoPlane& p = m_planes[i];
        p.data = size_t(i) < planes.size() ? planes[i] : nullptr;
        if (size_t(i) >= pitches.size() || pitches[i] <= 0) continue;
        p.pitch = pitches[i];
        // A caller's NV12 pitch is the distance between chroma rows, of which there are
        // half as many as the layout's plane rows.
        int32_t rows = m_pixelFormat == kPixelNv12 && i == 1 ? m_height / 2 : p.height;
        // Multiplied in 64 bits and capped, because a caller's pitch can be far larger than the
        // picture needs.
        p.size = int32_t(std::min<int64_t>(int64_t(p.pitch) * rows, INT32_MAX));
    }
}

CVideoBuffer::~CVideoBuffer() { FreePlanes(); }

CVideoBufferWrap::~CVideoBufferWrap() = default;

int CVideoBuffer::OnFinalRelease()
{
    // Caller planes may vanish once their user is done: such a frame must never be
    // handed out again by the pool.
    if (m_callerPlanes) return 1;
    return CPooledBuffer::OnFinalRelease();
}

// Fills m_planes with shapes, pitches and sizes but no memory. It overwrites the data pointers, so
// planes the frame owns must be freed first. An unknown format or an empty size is not a failure:
// it returns true with no planes.
bool CVideoBuffer::LayOut()
{
    PlaneShape shapes[kVideoMaxPlanes];
    int32_t count = ShapesFor(m_pixelFormat, m_width, m_height, shapes);
    for (auto& p : m_planes) p = VideoPlane();
    m_planeCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        int64_t pitch = PitchOf(shapes[i]);
        int64_t size = pitch * shapes[i].height;
        // Plane sizes are int32 everywhere; a larger picture cannot be had.
        if (size > INT32_MAX) {
            for (auto& p : m_planes) p = VideoPlane();
            return false;
        }
        m_planes[i] = {nullptr, shapes[i].bits, int32_t(pitch), int32_t(size), shapes[i].width, shapes[i].height};
    }
    m_planeCount = count;
    return true;
}

bool CVideoBuffer::AllocPlanes()
{
    // Must come before LayOut, which would otherwise wipe the only pointers to the old memory.
    FreePlanes();
    if (!LayOut()) return false;
    if (m_callerPlanes) return true;
    for (int32_t i = 0; i < m_planeCount; ++i) {
        m_planes[i].data = static_cast<uint8_t*>(Qirn_Malloc(m_planes[i].size));
        if (!m_planes[i].data) {
            // A frame has all of its planes or none; those already obtained are given back.
            FreePlanes();
            return false;
        }
    }
    return true;
}

void CVideoBuffer::FreePlanes()
{
    if (IsOwned())
        for (auto& p : m_planes) Qirn_Free(p.data);
    // Clearing the entries means that a second call, such as the one from the destructor, finds no
    // old pointer to free again.
    for (auto& p : m_planes) p = VideoPlane();
    m_planeCount = 0;
}

// Looks only at the format and the sides. A size too large for LayOut still gives true.
bool CVideoBuffer::HasLayout(const CPointV& size, int32_t pixelFormat)
{
    PlaneShape shapes[kVideoMaxPlanes];
    return ShapesFor(pixelFormat, size.x, size.y, shapes) > 0;
}

int32_t CVideoBuffer::GetPitchFor(const CPointV& size, int32_t pixelFormat)
{
    // A wrapper without planes runs the normal layout without allocating any pixels, so the answer
    // matches what a real frame would get.
    CVideoBufferWrap layout(false, size, pixelFormat, {}, {});
    return layout.GetPitch(0);
}

// Includes the row padding: 5x2 gives 16 * 2 = 32 bytes, not 30.
int32_t CVideoBuffer::GetRgb24ImageSize(const CPointV& size)
{
    CVideoBufferWrap layout(false, size, kPixelRgb24, {}, {});
    return layout.GetPlaneSize(0);
}

// The old planes are freed before the new ones are requested, so the previous pixels are lost
// whether or not this succeeds. The visible size is not touched; CopyFrom sets it afterwards.
void CVideoBuffer::Relayout(const CPointV& size, int32_t pixelFormat)
{
    m_pixelFormat = pixelFormat;
    m_width = size.x;
    m_height = size.y;
    if (AllocPlanes()) return;
    // Left without planes at a size no request asks for, so the pool never hands it out
    // as a frame of the size it failed to get.
    m_width = m_height = 0;
    throw CExcptMemory(kMemNoBuffer);
}

uint8_t* CVideoBuffer::GetPlane(int32_t index) const
{
    return index >= 0 && index < kVideoMaxPlanes ? m_planes[index].data : nullptr;
}

int32_t CVideoBuffer::GetPitch(int32_t index) const
{
    return index >= 0 && index < kVideoMaxPlanes ? m_planes[index].pitch : 0;
}

int32_t CVideoBuffer::GetPlaneSize(int32_t index) const
{
    return index >= 0 && index < kVideoMaxPlanes ? m_planes[index].size : 0;
}

const VideoPlane* CVideoBuffer::GetPlaneInfo(int32_t index) const
{
    return index >= 0 && index < kVideoMaxPlanes ? &m_planes[index] : nullptr;
}

int32_t CVideoBuffer::GetChromaRowStep() const
{
    // A caller's pitch is already the distance between chroma rows. In an allocated frame the
    // pitch covers half a chroma row: at a width of 640 it is 320, and the step is 640.
    if (m_pixelFormat != kPixelNv12 || m_callerPlanes) return m_planes[1].pitch;
    return 2 * m_planes[1].pitch;
}

CRectV CVideoBuffer::GetVisibleRect() const
{
    // The visible part is centred in the frame: 1080 visible rows of 1088 start at row 4.
    return CRectV::FromXYWH((m_width - m_visibleWidth) / 2, (m_height - m_visibleHeight) / 2, m_visibleWidth,
                            m_visibleHeight);
}

DibHeader CVideoBuffer::GetDibHeader() const
{
    DibHeader header;
    header.width = m_width;
    // In a DIB header a negative height marks rows stored from the top down.
    header.height = m_topDown ? -m_height : m_height;
    header.bitCount = uint16_t(m_planes[0].bitsPerPixel);
    return header;
}

void CVideoBuffer::ResetForReuse()
{
    m_topDown = true;
    m_visibleWidth = m_width;
    m_visibleHeight = m_height;
}

// Gives 1, 3 or 4 for an RGB frame that has memory and 0 otherwise, so callers use it as their
// test for drawing too. YUY2 also has a single plane but is refused, as its pixels share chroma.
int32_t CVideoBuffer::PackedPixelBytes() const
{
    if (m_planeCount != 1 || !IsRgbPixelFormat(m_pixelFormat) || !m_planes[0].data) return 0;
    return m_planes[0].bitsPerPixel / 8;
}

// Row 0 is the top of the picture. In a bottom-up frame of 480 rows it is memory row 479. The row
// is not checked, so callers clip first.
uint8_t* CVideoBuffer::PictureRow(int32_t y) const
{
    int64_t memoryRow = m_topDown ? y : m_height - 1 - y;
    return m_planes[0].data + memoryRow * m_planes[0].pitch;
}

CVideoBuffer* CVideoBuffer::GetTemporary() const
{
    CVideoBuffer* temporary = MemMgr_GetVideoBuffer(GetSize(), m_pixelFormat);
    // The same row order lets the planes be swapped or copied back in memory order without turning
    // the picture over.
    if (temporary) temporary->m_topDown = m_topDown;
    return temporary;
}

// Ends the work begun with GetTemporary: the temporary's pixels become this frame's and the
// caller's reference to it is used up. After a swap the temporary carries the old planes away with
// it. The temporary must have this frame's size and format, since the copying branch does not
// compare them.
void CVideoBuffer::TakePlanesOf(CVideoBuffer* temporary)
{
    // Caller planes cannot change hands: their pixels are copied back instead.
    if (!SwapPlanes(*temporary)) {
        for (int32_t i = 0; i < m_planeCount; ++i) {
            PlaneRows from = RowsOf(*temporary, i), to = RowsOf(*this, i);
            Qirn_ImageCopy(temporary->m_planes[i].data, from.step, m_planes[i].data, to.step,
                           QirnSize{to.rowBytes, to.rows}, 1);
        }
    }
    temporary->Release();
}

bool CVideoBuffer::CopyFrom(const CVideoBuffer& other)
{
    if (&other == this) return true;
    if (m_pixelFormat != other.m_pixelFormat || m_planeCount != other.m_planeCount || m_width != other.m_width ||
        m_height != other.m_height) {
        // Only a frame that owns its planes can take on another shape. Relayout throws
        // CExcptMemory when the new planes cannot be had.
        if (!IsOwned()) return false;
        Relayout(other.GetSize(), other.m_pixelFormat);
    }
    for (int32_t i = 0; i < m_planeCount; ++i) {
        // Rows are copied in memory order, which is right only because m_topDown is taken over
        // below. Each side uses its own step, so an allocated NV12 frame and a wrapped one can be
        // copied to each other.
        PlaneRows from = RowsOf(other, i), to = RowsOf(*this, i);
        if (Qirn_ImageCopy(other.m_planes[i].data, from.step, m_planes[i].data, to.step,
                           QirnSize{to.rowBytes, to.rows}, 1) != kQirnOk)
            return false;
    }
    m_visibleWidth = other.m_visibleWidth;
    m_visibleHeight = other.m_visibleHeight;
    m_startTime = other.m_startTime;
    m_endTime = other.m_endTime;
    m_topDown = other.m_topDown;
    return true;
}

void CVideoBuffer::CopyAttributes(const CVideoBuffer& other)
{
    m_startTime = other.m_startTime;
    m_endTime = other.m_endTime;
    m_topDown = other.m_topDown;
    SetUserValue(other.GetUserValue());
    m_visibleWidth = other.m_visibleWidth;
    m_visibleHeight = other.m_visibleHeight;
}

bool CVideoBuffer::SwapPlanes(CVideoBuffer& other)
{
    if (&other == this) return true;
    // Only the data pointers change hands, so pitch, size and shape have to match in each plane.
    // All planes are compared before the first swap, so a false return leaves both frames as they
    // were.
    if (m_callerPlanes || other.m_callerPlanes || m_planeCount != other.m_planeCount) return false;
    for (int32_t i = 0; i < m_planeCount; ++i) {
        const VideoPlane& a = m_planes[i];
        const VideoPlane& b = other.m_planes[i];
        if (a.bitsPerPixel != b.bitsPerPixel || a.pitch != b.pitch || a.size != b.size || a.width != b.width ||
            a.height != b.height)
            return false;
    }
    for (int32_t i = 0; i < m_planeCount; ++i) std::swap(m_planes[i].data, other.m_planes[i].data);
    return true;
}

CVideoBuffer* CVideoBuffer::Clone() const
{
    CVideoBuffer* copy = MemMgr_GetVideoBuffer(GetSize(), m_pixelFormat);
    if (copy && !copy->CopyFrom(*this)) {
        copy->Release();
        return nullptr;
    }
    return copy;
}

// Places the part of source inside sourceRect with its top left corner at point. It works between
// RGB24 and RGB32 in either direction and from 8 bit to 8 bit. A rectangle that falls wholly
// outside either frame counts as success.
bool CVideoBuffer::CopyRect(const CRectV& sourceRect, const CPointV& point, const CVideoBuffer& source)
{
    int32_t from = source.m_pixelFormat, to = m_pixelFormat;
    bool packed = (from == kPixelRgb32 || from == kPixelRgb24) && (to == kPixelRgb32 || to == kPixelRgb24);
    if (!packed && !(from == kPixel8Bit && to == kPixel8Bit)) return false;
    if (!source.PackedPixelBytes() || !PackedPixelBytes()) return false;
    if (&source == this) {
        // Rows of one frame may overlap: copy from a snapshot.
        std::unique_ptr<CVideoBuffer, void (*)(CVideoBuffer*)> snapshot(Clone(), [](CVideoBuffer* f) { f->Release(); });
        return snapshot && CopyRect(sourceRect, point, *snapshot);
    }
    // Clip to the source, then the placed rectangle to this frame, in 64 bits so that
    // far-off points cannot wrap around.
    int64_t dx = int64_t(point.x) - sourceRect.left, dy = int64_t(point.y) - sourceRect.top;
    int64_t l = std::max<int64_t>(sourceRect.left, 0), t = std::max<int64_t>(sourceRect.top, 0);
    int64_t r = std::min<int64_t>(sourceRect.right, source.m_width), b = std::min<int64_t>(sourceRect.bottom, source.m_height);
    // Adding dx and dy turns source coordinates into coordinates of this frame, so its edges are
    // applied here in source terms. Placing column 0 at -20 gives dx = -20, so l becomes 20 and
    // the copy starts at column 0 of this frame.
    l = std::max(l, -dx);
    t = std::max(t, -dy);
    r = std::min(r, m_width - dx);
    b = std::min(b, m_height - dy);
    if (r <= l || b <= t) return true;
    QirnSize size{int32_t(r - l), int32_t(b - t)};
    int32_t fromBytes = source.PackedPixelBytes(), toBytes = PackedPixelBytes();
    // Both sides are addressed in picture order, so frames with opposite row order still copy
    // upright.
    const uint8_t* s = source.PictureRow(int32_t(t)) + l * fromBytes;
    uint8_t* d = PictureRow(int32_t(t + dy)) + (l + dx) * toBytes;
    int32_t status;
    if (fromBytes == toBytes) status = Qirn_ImageCopy(s, source.PictureStep(), d, PictureStep(), size, fromBytes);
    else if (from == kPixelRgb24) status = Qirn_ImageCopyC3C4(s, source.PictureStep(), d, PictureStep(), size, -1);
    else status = Qirn_ImageCopyC4C3(s, source.PictureStep(), d, PictureStep(), size);
    return status == kQirnOk;
}

bool CVideoBuffer::CopyChannel(const CVideoBuffer& other)
{
    if (!IsRGB32() || !other.IsRGB32() || GetSize().Differs(other.m_width, other.m_height) || !m_planes[0].data)
        return false;
    // Channel 3 is the alpha byte; the colours of this frame stay as they are.
    return Qirn_ImageCopyChannelC4(other.PictureRow(0), other.PictureStep(), PictureRow(0), PictureStep(),
                                   SizeOf(*this), 3) == kQirnOk;
}

bool CVideoBuffer::SetAlphaFromRGB(const CVideoBuffer& other)
{
    if (!IsRGB32() || !other.IsRGB32() || GetSize().Differs(other.m_width, other.m_height) || !m_planes[0].data)
        return false;
    return Qirn_ImageAlphaFromColour(other.PictureRow(0), other.PictureStep(), PictureRow(0), PictureStep(),
                                     SizeOf(*this)) == kQirnOk;
}

bool CVideoBuffer::FillRect(const CRectV& rect, const FillColour& fill)
{
    int32_t bytes = PackedPixelBytes();
    if (!bytes) return false;
    CRectV area = ClipToFrame(rect, GetSize());
    if (area.IsEmpty()) return true;
    uint8_t value[4];
    ColourToBgr(fill.colour, value);
    // The bytes are in the order blue, green, red, alpha. An RGB24 fill uses the first three and
    // an 8-bit fill only the red one. An RGB32 fill without useAlpha writes the colour and keeps
    // each pixel's alpha.
    value[3] = fill.alpha;
    QirnSize size{area.Width(), area.Height()};
    uint8_t* d = PictureRow(area.top) + int64_t(area.left) * bytes;
    int32_t status;
    if (bytes == 4 && !fill.useAlpha) status = Qirn_ImageSetColourC4(value, d, PictureStep(), size);
    else if (bytes == 1) status = Qirn_ImageSet(&value[2], 1, d, PictureStep(), size);
    else status = Qirn_ImageSet(value, bytes, d, PictureStep(), size);
    return status == kQirnOk;
}

bool CVideoBuffer::FillRectOpaque(const CRectV& rect, uint32_t colour)
{
    return FillRect(rect, FillColour{colour, true, 255});
}

bool CVideoBuffer::FillWhole(const FillColour& fill)
{
    if (!PackedPixelBytes()) return false;
    // A fill that keeps the alpha channel keeps its picture too when the rows turn over.
    if (!m_topDown && IsRGB32() && !fill.useAlpha) Mirror(true);
    // Every row receives the same colour, so the frame can be declared top-down without moving any
    // rows. This comes before FillRect, which finds its rows through m_topDown.
    m_topDown = true;
    return FillRect(GetRect(), fill);
}

bool CVideoBuffer::Clear(uint8_t alpha) { return FillWhole(FillColour{0, true, alpha}); }
bool CVideoBuffer::Fill(uint32_t colour, uint8_t alpha) { return FillWhole(FillColour{colour, true, alpha}); }
bool CVideoBuffer::FillWith(const FillColour& fill) { return FillWhole(fill); }
bool CVideoBuffer::FillWhite() { return FillWhole(FillColour{0xFFFFFF, true, 255}); }

bool CVideoBuffer::DrawFrameBorder(const CRectV& rect, int32_t width, uint32_t colour)
{
    if (width < 1 || !PackedPixelBytes()) return false;
    // For a rectangle from 0,0 to 100,50 and a width of 2 these are rows 0-1 and 48-49 and columns
    // 0-1 and 98-99. The corners are painted twice, which does no harm with an opaque colour.
    const CRectV strips[] = {
        CRectV(rect.left, rect.top, rect.right, rect.top + width),
        CRectV(rect.left, rect.bottom - width, rect.right, rect.bottom),
        CRectV(rect.left, rect.top, rect.left + width, rect.bottom),
        CRectV(rect.right - width, rect.top, rect.right, rect.bottom),
    };
    for (const CRectV& strip : strips)
        if (!FillRectOpaque(strip, colour)) return false;
    return true;
}

bool CVideoBuffer::FillTestImage()
{
    if (!IsRGB32()) {
        if (!IsOwned()) return false;
        // The frame changes its format for good and loses its pixels; this can throw CExcptMemory.
        Relayout(GetSize(), kPixelRgb32);
    }
    if (!m_planes[0].data) return false;
    return Qirn_ImageJaehne(m_planes[0].data, m_planes[0].pitch, SizeOf(*this), 4) == kQirnOk;
}

bool CVideoBuffer::InvertRect(const CRectV& rect)
{
    if (!IsRGB32() || !m_planes[0].data) return false;
    CRectV area = ClipToFrame(rect, GetSize());
    if (area.IsEmpty()) return true;
    // XOR with 255 turns 200 into 55, and a second call brings 200 back. The mask has three bytes,
    // so alpha is not inverted.
    static const uint8_t kAll[3] = {255, 255, 255};
    return Qirn_ImageXorColourC4(kAll, PictureRow(area.top) + int64_t(area.left) * 4, PictureStep(),
                                 QirnSize{area.Width(), area.Height()}) == kQirnOk;
}

// Fills an existing frame of the same size, whose format selects the conversion. False means a
// null destination, a different size, an unsupported pair, missing planes or a failed primitive.
bool CVideoBuffer::ConvertInto(CVideoBuffer* destination) const
{
    if (!destination || destination->GetSize().Differs(m_width, m_height)) return false;
    if (destination == this) return true;
    int32_t from = m_pixelFormat, to = destination->m_pixelFormat;
    if (from == to) {
        if (!destination->CopyFrom(*this)) return false;
        // Needed after CopyFrom because that leaves the user value out.
        destination->CopyAttributes(*this);
        return true;
    }
    if (!CanConvert(from, to) || !m_planes[0].data || !destination->m_planes[0].data) return false;

    const QirnSize size = SizeOf(*this);
    const uint8_t* src[3] = {m_planes[0].data, m_planes[1].data, m_planes[2].data};
    // The entries for planes a format lacks are filled in as well, but the branches below do not
    // use them for packed formats.
    const int32_t srcStep[3] = {m_planes[0].pitch, m_planes[1].pitch, m_planes[2].pitch};
    uint8_t* dst[3] = {destination->m_planes[0].data, destination->m_planes[1].data, destination->m_planes[2].data};
    const int32_t dstStep[3] = {destination->m_planes[0].pitch, destination->m_planes[1].pitch,
                                destination->m_planes[2].pitch};
    const int32_t dstChannels = to == kPixelRgb32 ? 4 : 3;
    // Every primitive writes each destination byte once and never reads it back, so
    // surface memory needs no staging frame.
    int32_t status = kQirnErrArg;
    switch (from) {
    case kPixelRgb24:
    case kPixelRgb32: {
        // A new alpha byte is set to 255, as RGB24 has none to pass on.
        int32_t channels = from == kPixelRgb32 ? 4 : 3;
        if (to == kPixelYuv420) status = Qirn_BGRToYCbCr420(src[0], srcStep[0], channels, dst, dstStep, size);
        else if (to == kPixelYuy2) status = Qirn_BGRToYUY2(src[0], srcStep[0], channels, dst[0], dstStep[0], size);
        else if (to == kPixelRgb32) status = Qirn_ImageCopyC3C4(src[0], srcStep[0], dst[0], dstStep[0], size, 255);
        else status = Qirn_ImageCopyC4C3(src[0], srcStep[0], dst[0], dstStep[0], size);
        break;
    }
    case kPixelYuy2:
        if (to == kPixelYuv420) status = Qirn_YUY2ToYCbCr420(src[0], srcStep[0], dst, dstStep, size);
        else status = Qirn_YUY2ToBGR(src[0], srcStep[0], dst[0], dstStep[0], dstChannels, size);
        break;
    case kPixelYuv420:
    case kPixelYuv422: {
        // 4:2:0 chroma rows each serve two rows of the picture, 4:2:2 rows one.
        int32_t rowShift = from == kPixelYuv420 ? 1 : 0;
        // YUV420 to itself was handled above as an equal format, so only YUV422 reaches the branch
        // with YUV420 as its target.
        if (to == kPixelYuy2) status = Qirn_YCbCrToYUY2(src, srcStep, rowShift, dst[0], dstStep[0], size);
        else if (to == kPixelYuv420) status = Qirn_YCbCr422ToYCbCr420(src, srcStep, dst, dstStep, size);
        else status = Qirn_YCbCrToBGR(src, srcStep, rowShift, dst[0], dstStep[0], dstChannels, size);
        break;
    }
    case kPixelNv12:
        // The chroma step comes from GetChromaRowStep and not from srcStep[1], which in an
        // allocated frame spans only half a chroma row.
        if (to == kPixelYuv420)
            status = Qirn_NV12ToYCbCr420(src[0], srcStep[0], src[1], GetChromaRowStep(), dst, dstStep, size);
        else if (to == kPixelYuy2)
            status = Qirn_NV12ToYUY2(src[0], srcStep[0], src[1], GetChromaRowStep(), dst[0], dstStep[0], size);
        else
            status = Qirn_NV12ToBGR(src[0], srcStep[0], src[1], GetChromaRowStep(), dst[0], dstStep[0], dstChannels,
                                    size);
        break;
    default: break;
    }
    if (status != kQirnOk) return false;
    // The primitives ran in memory order, so the destination must take over m_topDown or a
    // bottom-up picture would appear upside down. On failure its attributes stay unchanged.
    destination->CopyAttributes(*this);
    return true;
}

// Either way the caller gets a reference to release. When the format already matches, the result
// is this same frame, so writing to it changes the original. Null means that the pair is
// unsupported, the planes are missing or the conversion failed.
CVideoBuffer* CVideoBuffer::ConvertTo(int32_t pixelFormat)
{
    if (pixelFormat == m_pixelFormat) {
        AddRef();
        return this;
    }
    if (!CanConvert(m_pixelFormat, pixelFormat) || !m_planes[0].data) return nullptr;
    CVideoBuffer* result = MemMgr_GetVideoBuffer(GetSize(), pixelFormat);
    if (result && !ConvertInto(result)) {
        result->Release();
        return nullptr;
    }
    return result;
}

}  // namespace velmor
