// The image operations on video frames: colour and alpha, mirroring, transposition,
// rotation, zoom, offset, borders and resizing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "media/FrameGeometry.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "qirn/QirnImage.h"

namespace velmor {
namespace {

// The deleter gives back a reference instead of deleting, because frames are reference-counted and
// pooled. A unique_ptr never runs its deleter on null, so an empty holder needs no check here.
struct ReleaseFrame {
    void operator()(CVideoBuffer* frame) const { frame->Release(); }
};
// Holds one reference on a frame until it is handed on with release().
using FrameRef = std::unique_ptr<CVideoBuffer, ReleaseFrame>;

// The distance from 100 percent within which SetOpacity and SetBrightness report success without
// touching a pixel.
constexpr double kUnchangedPercent = 0.01;
// In degrees, and shared by RotateCenter and Rotate. Rotate relies on both using the same limit:
// its fallback call to RotateCenter then cannot hand back this very frame.
constexpr double kNoAngle = 0.0001;

QirnSize SizeOf(const CVideoBuffer& frame) { return QirnSize{frame.GetWidth(), frame.GetHeight()}; }

// multiplier / 2^shift nearest to index / 1000 with the multiplier in a byte, at the
// finest shift that allows: within 1/512 of the ratio for ratios up to 2.
struct ScaleFactor {
    // At most 255 for the ratios used here, though stored in 16 bits because the neutral factor 1
    // << shift of the other channels goes into the same array.
    uint16_t multiplier;
    int32_t shift;
};

// Takes the ratio in thousandths and tries shifts from the finest down until the multiplier fits a
// byte. For 500, shift 9 would give 256, so shift 8 with 128 is chosen; for 2000, shift 7 gives
// 256 and the result is 128 at shift 6.
ScaleFactor FactorOf(int32_t index)
{
    // Starting at 15 keeps 1 << shift within the uint16_t that the callers use as the factor 1.
    for (int32_t shift = 15; shift > 0; --shift) {
        long multiplier = std::lround(index * double(1 << shift) / 1000.0);
        if (multiplier <= 255) return {uint16_t(multiplier), shift};
    }
    return {uint16_t(std::lround(index / 1000.0)), 0};
}

// RGB24 or RGB32 with its plane: the pixel bytes, else 0.
int32_t ColourPixelBytes(const CVideoBuffer& frame)
{
    // The result serves both as the format test and as the pixel stride. Unlike PackedPixelBytes
    // it refuses 8 Bit frames, so it guards the operations that need colour channels.
    int32_t format = frame.GetPixelFormat();
    if ((format != kPixelRgb24 && format != kPixelRgb32) || !frame.GetPlane(0)) return 0;
    return format == kPixelRgb32 ? 4 : 3;
}

bool IsUsableRgb32(const CVideoBuffer& frame) { return frame.IsRGB32() && frame.GetPlane(0); }

bool SameSize(const CVideoBuffer& a, const CVideoBuffer& b)
{
    return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight();
}

}  // namespace

// Scales only the fourth channel and multiplies B, G and R by exactly 1. At 50 percent the index
// is 500, so alpha is multiplied by 128 and shifted right by 8, and an alpha of 200 becomes 100.
bool CVideoBuffer::SetOpacity(double percent)
{
    // NaN must be refused before the clamp, which would let it through to the integer conversion
    // below, where the result is undefined.
    if (!IsUsableRgb32(*this) || std::isnan(percent)) return false;
    percent = std::clamp(percent, 0.0, 100.0);
    if (std::fabs(percent - 100.0) <= kUnchangedPercent) return true;
    // The percentage is cut to tenths, so 33.38 is applied as 33.3.
    ScaleFactor f = FactorOf(int32_t(percent * 10));
    // All channels share one shift, so a channel that is to stay as it is needs the multiplier 1
    // << shift, not 1.
    auto one = uint16_t(1 << f.shift);
    const uint16_t factors[4] = {one, one, one, f.multiplier};
    return Qirn_ImageMulScale(factors, 4, f.shift, m_planes[0].data, m_planes[0].pitch, SizeOf(*this)) == kQirnOk;
}

bool CVideoBuffer::SetBrightness(double percent)
{
    int32_t bytes = ColourPixelBytes(*this);
    if (!bytes || std::isnan(percent)) return false;
    percent = std::clamp(percent, 0.0, 200.0);
    if (std::fabs(percent - 100.0) <= kUnchangedPercent) return true;
    ScaleFactor f = FactorOf(int32_t(percent * 10));
    // The neutral alpha factor matters for RGB32 only; with RGB24 the channel count passed below
    // is 3.
    const uint16_t factors[4] = {f.multiplier, f.multiplier, f.multiplier, uint16_t(1 << f.shift)};
    return Qirn_ImageMulScale(factors, bytes, f.shift, m_planes[0].data, m_planes[0].pitch, SizeOf(*this)) ==
           kQirnOk;
}

// Above 100 percent alphaMode has no effect, since opacity cannot exceed full: 120 with alphaMode
// brightens the picture. With alphaMode and 100 or less, an RGB24 frame is refused by SetOpacity
// and is not dimmed instead.
bool CVideoBuffer::SetLevel(double percent, bool alphaMode)
{
    return percent <= 100.0 && alphaMode ? SetOpacity(percent) : SetBrightness(percent);
}

bool CVideoBuffer::ApplyColourKey(uint32_t colour)
{
    if (!IsUsableRgb32(*this)) return false;
    uint8_t key[3];
    ColourToBgr(colour, key);
    // Each pixel is judged alone, so the rows are walked in memory order and the row order of the
    // frame does not matter.
    return Qirn_ImageColourKey(key, m_planes[0].data, m_planes[0].pitch, SizeOf(*this)) == kQirnOk;
}

bool CVideoBuffer::SwapRedBlue()
{
    int32_t bytes = ColourPixelBytes(*this);
    return bytes && Qirn_ImageSwapRedBlue(m_planes[0].data, m_planes[0].pitch, SizeOf(*this), bytes) == kQirnOk;
}

bool CVideoBuffer::PremultiplyAlpha()
{
    return IsUsableRgb32(*this) &&
           Qirn_ImageAlphaPremul(m_planes[0].data, m_planes[0].pitch, SizeOf(*this)) == kQirnOk;
}

bool CVideoBuffer::SetAlphaOpaque()
{
    return IsUsableRgb32(*this) &&
           Qirn_ImageSetChannelC4(255, 3, m_planes[0].data, m_planes[0].pitch, SizeOf(*this)) == kQirnOk;
}

bool CVideoBuffer::AlphaComposite(const CVideoBuffer& other)
{
    if (!IsUsableRgb32(*this) || !IsUsableRgb32(other) || !SameSize(*this, other)) return false;
    // Each frame is addressed through its own PictureRow and PictureStep, so a top-down and a
    // bottom-up frame still meet top row to top row. Using the raw plane and pitch would lay one
    // of them upside down over the other.
    return Qirn_ImageAlphaOver(other.PictureRow(0), other.PictureStep(), PictureRow(0), PictureStep(), PictureRow(0),
                               PictureStep(), SizeOf(*this)) == kQirnOk;
}

bool CVideoBuffer::BlendConst(double level, const CVideoBuffer& other)
{
    int32_t bytes = ColourPixelBytes(*this);
    if (!bytes || other.GetPixelFormat() != m_pixelFormat || !other.GetPlane(0) || !SameSize(*this, other) ||
        std::isnan(level))
        return false;
    // The percentage becomes a byte by truncation: 50 gives 127.5 and so 127, 100 gives 255.
    auto alpha = uint8_t(std::clamp(level, 0.0, 100.0) * 0.01 * 255);
    return Qirn_ImageAlphaOverConst(other.PictureRow(0), other.PictureStep(), alpha, PictureRow(0), PictureStep(),
                                    255, PictureRow(0), PictureStep(), SizeOf(*this), bytes) == kQirnOk;
}

bool CVideoBuffer::FlattenAlpha()
{
    // Over transparent black every colour is weighted by its alpha and the alpha stays.
    return PremultiplyAlpha();
}

// Planar frames already hold luma in plane 0, which is averaged directly. Packed colour and YUY2
// frames are first converted to luma in bands, so the scratch memory stays at 16 rows however tall
// the picture is. An 8 Bit frame, like a failed conversion, gives 0, which a caller cannot tell
// from a black picture.
double CVideoBuffer::GetMeanLuma() const
{
    if (!m_planes[0].data) return 0.0;
    double mean = 0.0;
    if (m_planeCount > 1 || m_pixelFormat == kPixelYuv420) {
        if (Qirn_ImageMean(m_planes[0].data, m_planes[0].pitch, SizeOf(*this), &mean) != kQirnOk) return 0.0;
        return mean * 100.0 / 255.0;
    }
    const int32_t bytes = ColourPixelBytes(*this);
    if (!bytes && m_pixelFormat != kPixelYuy2) return 0.0;
    // The luma of a band of rows at a time, the planar conversion's Y plane, summed.
    constexpr int32_t kBand = 16;
    // The chroma buffer is split into two halves of 8 rows each, enough for 16 luma rows at 4:2:0.
    // The band height has to stay even for that split to hold. The chroma is only there because
    // the YUY2 conversion writes it; it is never read.
    std::vector<uint8_t> luma(size_t(m_width) * kBand), chroma(size_t(m_width / 2 + 1) * kBand);
    uint8_t* planes[3] = {luma.data(), chroma.data(), chroma.data() + chroma.size() / 2};
    const int32_t steps[3] = {m_width, m_width / 2 + 1, m_width / 2 + 1};
    uint64_t total = 0;
    for (int32_t top = 0; top < m_height; top += kBand) {
        const QirnSize band{m_width, std::min(kBand, m_height - top)};
        // The offset is computed in 64 bits so that row number times pitch cannot overflow on
        // large frames. Rows are taken in memory order, which makes no difference to a mean.
        const uint8_t* rows = m_planes[0].data + int64_t(top) * m_planes[0].pitch;
        int32_t status = bytes ? Qirn_BGRToY(rows, m_planes[0].pitch, bytes, luma.data(), m_width, band)
                               : Qirn_YUY2ToYCbCr420(rows, m_planes[0].pitch, planes, steps, band);
        double bandMean = 0.0;
        if (status != kQirnOk || Qirn_ImageMean(luma.data(), m_width, band, &bandMean) != kQirnOk) return 0.0;
        // The mean is turned back into a sum of pixel values, so a shorter last band counts only
        // for the rows it has. With 20 rows the bands are 16 and 4 high, and averaging their means
        // would weight the last 4 rows four times too much.
        total += uint64_t(std::llround(bandMean * band.width * band.height));
    }
    mean = double(total) / (double(m_width) * double(m_height));
    return mean * 100.0 / 255.0;
}

// Works on memory rows, with the plane as both source and destination. The row order flag stays as
// it is, so reversing the rows really turns the picture upside down.
bool CVideoBuffer::Mirror(bool upsideDown)
{
    int32_t bytes = PackedPixelBytes();
    if (!bytes) return false;
    return Qirn_ImageMirror(m_planes[0].data, m_planes[0].pitch, m_planes[0].data, m_planes[0].pitch, SizeOf(*this),
                            bytes, upsideDown ? kQirnFlipRows : kQirnFlipColumns) == kQirnOk;
}

// Reversing the rows and toggling the flag cancel out in picture coordinates: only the memory
// layout changes. The flag is toggled only after the rows were reversed, so a refused format keeps
// its order.
bool CVideoBuffer::InvertRowOrder()
{
    if (!Mirror(true)) return false;
    m_topDown = !m_topDown;
    return true;
}

CVideoBuffer* CVideoBuffer::MirrorCopy() const
{
    int32_t bytes = PackedPixelBytes();
    if (!bytes) return nullptr;
    FrameRef copy(MemMgr_GetVideoBuffer(GetSize(), m_pixelFormat));
    if (!copy || Qirn_ImageMirror(m_planes[0].data, m_planes[0].pitch, copy->m_planes[0].data,
                                  copy->m_planes[0].pitch, SizeOf(*this), bytes, kQirnFlipRows) != kQirnOk)
        return nullptr;
    // The copy takes this frame's row order, and since its rows were written in reverse, it shows
    // the picture upside down.
    copy->CopyAttributes(*this);
    return copy.release();
}

CVideoBuffer* CVideoBuffer::Transpose() const
{
    int32_t bytes = ColourPixelBytes(*this);
    if (!bytes) return nullptr;
    FrameRef turned(MemMgr_GetVideoBuffer(CPointV(m_height, m_width), m_pixelFormat));
    if (!turned) return nullptr;
    // Attributes come before the pixels because PictureRow and PictureStep depend on the row order
    // they set. They also bring the unturned visible size, so the exchanged one has to be set
    // after them.
    turned->CopyAttributes(*this);
    turned->SetVisibleSize(m_visibleHeight, m_visibleWidth);
    // Both frames seen top row first, so the picture is transposed whatever the row order.
    if (Qirn_ImageTranspose(PictureRow(0), PictureStep(), turned->PictureRow(0), turned->PictureStep(),
                            SizeOf(*this), bytes) != kQirnOk)
        return nullptr;
    return turned.release();
}

// The caller owes one Release in every successful case, whether it gets a new frame or this one. A
// caller that wants to modify the result must allow for it being this frame.
CVideoBuffer* CVideoBuffer::RotateCenter(double angle)
{
    if (std::fabs(angle) <= kNoAngle) {
        AddRef();
        return this;
    }
    int32_t bytes = ColourPixelBytes(*this);
    if (!bytes) return nullptr;
    FrameRef turned(GetTemporary());
    if (!turned) return nullptr;
    // The turned picture leaves corners uncovered, and they must not show what the frame held
    // before. Clear also makes the frame top-down, so CopyAttributes follows it to restore this
    // frame's row order before the rows are addressed.
    turned->Clear(0);
    turned->CopyAttributes(*this);
    if (Qirn_ImageRotateCenter(PictureRow(0), PictureStep(), SizeOf(*this), turned->PictureRow(0),
                               turned->PictureStep(), SizeOf(*this), bytes, angle, m_width * 0.5, m_height * 0.5,
                               kQirnInterLinear) != kQirnOk)
        return nullptr;
    return turned.release();
}

bool CVideoBuffer::Rotate(double angle)
{
    const int32_t bytes = ColourPixelBytes(*this);
    // Even when there is nothing to turn, the result tells whether the format could have been
    // turned.
    if (std::fabs(angle) <= kNoAngle) return bytes != 0;
    if (!bytes) return false;
    // A small turn moves each row within a narrow band: in place, saving that band. A
    // larger one goes through a whole temporary frame.
    static const uint8_t kTransparentBlack[4] = {0, 0, 0, 0};
    const int32_t status = Qirn_ImageRotateCenterInPlace(PictureRow(0), PictureStep(), SizeOf(*this), bytes, angle,
                                                         m_width * 0.5, m_height * 0.5, kQirnInterLinear,
                                                         kTransparentBlack, m_height / 2);
    if (status == kQirnOk) return true;
    // Only this status means that the turn did not fit the limit of half the height in saved rows;
    // any other failure would not be cured by a temporary frame.
    if (status != kQirnErrInPlace) return false;
    CVideoBuffer* turned = RotateCenter(angle);
    if (!turned) return false;
    // This releases the temporary, so it must be a separate frame. It is, because angles near 0
    // have returned above.
    TakePlanesOf(turned);
    return true;
}

CVideoBuffer* CVideoBuffer::GetOrientedRGB32(int32_t orientation)
{
    FrameRef frame;
    if (ColourPixelBytes(*this)) {
        // The holder gives back one reference when it goes, so this frame needs an extra one
        // first; otherwise the caller's own reference would be used up.
        AddRef();
        frame.reset(this);
    } else {
        frame.reset(ConvertTo(kPixelRgb32));
    }
    if (!frame) return nullptr;
    switch (orientation) {
    // Upside down, then transposed: pixel (x, y) of a picture of height H goes to (x, H-1-y) and
    // then to (H-1-y, x), so the top left corner ends at the top right. The flip is made in a copy
    // because the held frame may be this one, which must stay unchanged.
    case kOrientQuarterClockwise: {
        FrameRef flipped(frame->MirrorCopy());
        return flipped ? flipped->Transpose() : nullptr;
    }
    case kOrientHalfTurn: return frame->RotateCenter(180.0);
    // The reverse order turns the other way: (x, y) goes to (y, x) and then to (y, W-1-x), so the
    // top left corner ends at the bottom left. Here the flip can be done in place, since Transpose
    // has made a new frame.
    case kOrientQuarterAnticlockwise: {
        FrameRef turned(frame->Transpose());
        if (!turned || !turned->Mirror(true)) return nullptr;
        return turned.release();
    }
    default: return frame.release();
    }
}

bool CVideoBuffer::ZoomCenter(double factor, const FillColour& fill)
{
    int32_t bytes = ColourPixelBytes(*this);
    if (!bytes) return false;
    // A fill without its own alpha is opaque.
    uint8_t value[4];
    // Writes the first three bytes only; the alpha byte is set separately below.
    ColourToBgr(fill.colour, value);
    value[3] = fill.useAlpha ? fill.alpha : 255;
    return ZoomInPlace(factor, m_width * 0.5, m_height * 0.5, value);
}

bool CVideoBuffer::Zoom(double factor) { return ZoomCenter(factor, FillColour{0, true, 0}); }

bool CVideoBuffer::PanZoom(const CPointV& point, double factor)
{
    if (!ColourPixelBytes(*this)) return false;
    CPointV centre = point;
    double x, y;
    // Gives back in x and y the centre that the zoom uses, which can differ from the requested
    // point near the edges.
    ComputeZoomRect(GetRect(), centre, factor, x, y);
    static const uint8_t kTransparentBlack[4] = {0, 0, 0, 0};
    return ZoomInPlace(factor, x, y, kTransparentBlack);
}

// The callers have already checked that the frame is RGB24 or RGB32 with a plane. Unlike a refused
// format, a failure here does not leave the frame as it was: its pixels are cleared before false
// is returned.
bool CVideoBuffer::ZoomInPlace(double factor, double cx, double cy, const uint8_t* fill)
{
    int32_t bytes = ColourPixelBytes(*this);
    if (Qirn_ImageResizeCenterInPlace(PictureRow(0), PictureStep(), SizeOf(*this), bytes, factor, cx, cy, fill) ==
        kQirnOk)
        return true;
    // A factor that gives no picture leaves transparent black.
    static const uint8_t kNothing[4] = {0, 0, 0, 0};
    Qirn_ImageSet(kNothing, bytes, m_planes[0].data, m_planes[0].pitch, SizeOf(*this));
    return false;
}

// Positive dx moves the picture right and positive dy moves it down, whatever the row order in
// memory.
bool CVideoBuffer::Offset(int32_t dx, int32_t dy)
{
    const int32_t bytes = PackedPixelBytes();
    if (!bytes) return false;
    if (dx == 0 && dy == 0) return true;
    // Rows move in place, each read before the row it lands on is written: from the far
    // end of the move. The uncovered area becomes transparent black.
    const auto rowBytes = size_t(m_width) * size_t(bytes);
    // Clamped to the width, a move beyond the picture leaves kept at 0 and every row is cleared.
    // For width 100 in RGB32 and dx = -30, kept is 280 bytes and gap 120.
    const int64_t shift = std::clamp<int64_t>(dx, -m_width, m_width);
    const auto kept = size_t(m_width - std::abs(shift)) * size_t(bytes);
    const auto gap = rowBytes - kept;
    for (int32_t i = 0; i < m_height; ++i) {
        // Moving down, the bottom row is written first. With height 4 and dy = 1, row 3 takes row
        // 2, then 2 takes 1, 1 takes 0, and row 0 is cleared; from the top, row 0 would be cleared
        // first and that blank copied all the way down.
        const int32_t y = dy > 0 ? m_height - 1 - i : i;
        uint8_t* d = PictureRow(y);
        // Computed in 64 bits because an extreme dy would overflow an int32.
        const int64_t from = int64_t(y) - dy;
        if (from < 0 || from >= m_height || kept == 0) {
            std::memset(d, 0, rowBytes);
            continue;
        }
        const uint8_t* s = PictureRow(int32_t(from));
        if (shift >= 0) {
            // With dy = 0 source and destination are the same row and overlap, so memmove is
            // needed, and the gap is cleared only after the pixels have left it.
            std::memmove(d + gap, s, kept);
            std::memset(d, 0, gap);
        } else {
            std::memmove(d, s + gap, kept);
            std::memset(d + kept, 0, gap);
        }
    }
    return true;
}

bool CVideoBuffer::CopyWithBorder(bool transparent, const CVideoBuffer& source)
{
    if (&source == this) return true;
    if (source.GetPixelFormat() != m_pixelFormat) return false;
    if (SameSize(*this, source)) {
        if (!CopyFrom(source)) return false;
        // CopyFrom has brought along the source's own visible size; here the whole source counts
        // as visible, as it does on the border path below.
        SetVisibleSize(m_width, m_height);
        return true;
    }
    int32_t bytes = ColourPixelBytes(*this);
    if (!bytes || !source.GetPlane(0) || source.m_width > m_width || source.m_height > m_height) return false;
    // An odd difference puts the extra row below and the extra column to the right: a height of
    // 817 in 1080 gives 131 rows above and 132 below.
    auto top = int32_t((m_height - source.m_height) * 0.5);
    auto left = int32_t((m_width - source.m_width) * 0.5);
    const uint8_t border[4] = {0, 0, 0, uint8_t(transparent ? 0 : 255)};
    // The whole frame is written, in the source's row order.
    m_topDown = source.m_topDown;
    if (Qirn_ImageCopyConstBorder(source.PictureRow(0), source.PictureStep(), SizeOf(source), PictureRow(0),
                                  PictureStep(), SizeOf(*this), top, left, border, bytes) != kQirnOk)
        return false;
    SetVisibleSize(source.m_width, source.m_height);
    return true;
}

// Only the source rectangle is clipped. If half of it lies outside the source, the half that
// remains is stretched over the whole of destRect.
bool CVideoBuffer::ResizeRect(bool nearest, const CRectV& sourceRect, const CVideoBuffer& source,
                              const CRectV& destRect)
{
    int32_t bytes = PackedPixelBytes();
    if (!bytes || source.PackedPixelBytes() != bytes) return false;
    CRectV from = sourceRect;
    from.IntersectWith(source.GetRect());
    if (from.IsEmpty() || destRect.IsEmpty()) return false;
    QirnRect to{destRect.left, destRect.top, destRect.Width(), destRect.Height()};
    const int32_t mode = nearest ? kQirnInterNearest : kQirnInterLinear;
    if (&source != this)
        return Qirn_ImageResize(source.PictureRow(0), source.PictureStep(), SizeOf(source),
                                QirnRect{from.left, from.top, from.Width(), from.Height()}, PictureRow(0),
                                PictureStep(), SizeOf(*this), to, bytes, mode) == kQirnOk;
    // Reading and writing the same pixels at once would smear them: the source rectangle
    // alone is read from a copy.
    const int32_t copyStep = from.Width() * bytes;
    std::vector<uint8_t> copy(size_t(copyStep) * size_t(from.Height()));
    const QirnSize area{from.Width(), from.Height()};
    // Read through PictureRow and PictureStep, the copy is tightly packed with the top row first,
    // so it is used below with a positive step whatever this frame's row order.
    if (Qirn_ImageCopy(PictureRow(from.top) + int64_t(from.left) * bytes, PictureStep(), copy.data(), copyStep, area,
                       bytes) != kQirnOk)
        return false;
    return Qirn_ImageResize(copy.data(), copyStep, area, QirnRect{0, 0, area.width, area.height}, PictureRow(0),
                            PictureStep(), SizeOf(*this), to, bytes, mode) == kQirnOk;
}

// The caller's pixels carry no row order: their first row goes to the first row in memory, and the
// frame's flag is left alone. The pitch must be positive and cover a row, so 101 RGB24 pixels need
// at least 303 bytes and bottom-up data with a negative pitch is refused.
bool CVideoBuffer::ResizeFrom(const CPointV& size, const uint8_t* pixels, int32_t pitch)
{
    int32_t bytes = PackedPixelBytes();
    if (!bytes || !pixels || size.x < 1 || size.y < 1 || int64_t(size.x) * bytes > pitch) return false;
    const VideoPlane& plane = m_planes[0];
    if (size.x == m_width && size.y == m_height && pitch == plane.pitch)
        return Qirn_ImageCopy(pixels, pitch, plane.data, plane.pitch, SizeOf(*this), bytes) == kQirnOk;
    return Qirn_ImageResize(pixels, pitch, QirnSize{size.x, size.y}, QirnRect{0, 0, size.x, size.y}, plane.data,
                            plane.pitch, SizeOf(*this), QirnRect{0, 0, m_width, m_height}, bytes,
                            kQirnInterLinear) == kQirnOk;
}

bool CVideoBuffer::ResizeFromBuffer(const CVideoBuffer& source)
{
    if (&source == this) return PackedPixelBytes() != 0;
    // Two unsupported frames both give 0 and pass this test; ResizeFrom then refuses them.
    if (source.PackedPixelBytes() != PackedPixelBytes()) return false;
    if (!ResizeFrom(source.GetSize(), source.m_planes[0].data, source.m_planes[0].pitch)) return false;
    // ResizeFrom has copied in memory order, so the picture is upright only with the source's
    // flag. It is set last, so that a failure does not change it.
    m_topDown = source.m_topDown;
    return true;
}

CVideoBuffer* CVideoBuffer::ResizeOverColour(const CPointV& size, uint32_t colour)
{
    if (!IsUsableRgb32(*this)) return nullptr;
    // The frame handed back here is not composited over the colour and keeps its own alpha.
    if (size.x < 1 || size.y < 1) {
        AddRef();
        return this;
    }
    FrameRef result(MemMgr_GetVideoBuffer(size, kPixelRgb32));
    if (!result) return nullptr;
    // Stretched into the result, then composited over the opaque colour row by row: a
    // colour row read with step 0 stands for the whole colour picture.
    QirnSize to{size.x, size.y};
    std::vector<uint8_t> colourRow(size_t(size.x) * 4);
    uint8_t value[4];
    ColourToBgr(colour, value);
    value[3] = 255;
    if (Qirn_ImageResize(PictureRow(0), PictureStep(), SizeOf(*this), QirnRect{0, 0, m_width, m_height},
                         result->PictureRow(0), result->PictureStep(), to, QirnRect{0, 0, size.x, size.y}, 4,
                         kQirnInterLinear) != kQirnOk ||
        Qirn_ImageSet(value, 4, colourRow.data(), 0, QirnSize{size.x, 1}) != kQirnOk ||
        Qirn_ImageAlphaOver(result->PictureRow(0), result->PictureStep(), colourRow.data(), 0, result->PictureRow(0),
                            result->PictureStep(), to) != kQirnOk)
        return nullptr;
    return result.release();
}

}  // namespace velmor
