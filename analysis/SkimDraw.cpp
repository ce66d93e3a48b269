/*
 * Paints the pictures, black cells and labels of a skim through one painter object. The
 * constructor saves the device state and sets clip, font and colours once, the drawing calls rely
 * on that setup, and the destructor restores the state. In measuring mode the device is never
 * touched, so the same calls can run without painting. The painter keeps a reference to the
 * drawing context, which must outlive it.
 */
#include "analysis/SkimDraw.h"

#include <algorithm>
#include <memory>

#include "foundation/Str.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "platform/draw/DrawDevice.h"
#include "platform/draw/DrawObjects.h"
#include "platform/draw/DrawText.h"
#include "shell/picture/PicSize.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawDC.h"

namespace velmor {
namespace {

constexpr DrawColour kBlack = 0x000000;
constexpr DrawColour kWhite = 0xFFFFFF;

struct ReleaseFrame {
    void operator()(CVideoBuffer* frame) const { frame->Release(); }
};

DrawFont* MakeFont()
{
    DrawFontSpec spec;
    spec.height = 12;
    spec.weight = kFontWeightBold;
    spec.quality = kFontQualityClearType;
    const char16_t face[] = u"Arial";
    // The copied range includes the literal's closing zero, which ends the face name.
    std::copy(std::begin(face), std::end(face), spec.face);
    return DrawFont_Create(spec);
}

}  // namespace

DrawFont* SkimDraw_GetFont()
{
    // The first painter may be any thread; the font lives as long as the program.
    static DrawFont* const font = MakeFont();
    // A null from a failed creation is kept as well; later calls do not try again.
    return font;
}

SkimPainter::SkimPainter(CDrawDC& dc, const CRectV& clip, bool measure) : m_dc(dc), m_measure(measure)
{
    if (m_measure) return;
    DrawDevice* device = dc.GetDC();
    // Saved before clip, font and colours change, so that one restore undoes them all.
    m_level = DrawDev_SaveState(device);
    // Within the clip the device has already.
    CRectV area = clip;
    DrawRect box;
    if (DrawDev_GetClipBox(device, box)) area.IntersectWith(FromDrawRect(box));
    if (DrawRegion* region = DrawRegion_CreateRect(ToDrawRect(area))) {
        DrawDev_SelectClip(device, region);
        DrawObj_Delete(region);
    }
    if (DrawFont* font = SkimDraw_GetFont()) DrawDev_SelectFont(device, font);
    DrawDev_SetTextColour(device, kBlack);
    DrawDev_SetBkColour(device, kWhite);
    DrawDev_SetBkMode(device, kBkOpaque);
}

SkimPainter::~SkimPainter()
{
    // The level is still 0 after measuring, when there is nothing to restore.
    if (m_level > 0) DrawDev_RestoreState(m_dc.GetDC(), m_level);
}

void SkimPainter::Stretch(const CVideoBuffer& picture, const CRectV& rect)
{
    if (m_measure || rect.IsEmpty()) return;
    try {
        // Both buffers are held by owners that release them on every way out, including the early
        // returns and a throw.
        std::unique_ptr<CVideoBuffer, ReleaseFrame> source(const_cast<CVideoBuffer&>(picture).GetRGB32());
        if (!source) return;
        std::unique_ptr<CVideoBuffer, ReleaseFrame> sized(
            MemMgr_GetVideoBuffer(CPointV(rect.Width(), rect.Height()), kPixelRgb32));
        if (!sized->ResizeFromBuffer(*source)) return;
        // The picture already has the size of the target here, so it is drawn from its corner (0,
        // 0); the row order is passed along because it depends on the buffer.
        Draw_DIB(sized->GetSize(), rect, m_dc, CPointV(0, 0), sized->GetPlane(0), 32, sized->IsTopDown());
    } catch (...) {
        // A picture that cannot be had leaves the cell as it was.
    }
}

void SkimPainter::Fit(const CVideoBuffer& picture, const CRectV& rect)
{
    CRectV fitted;
    GIDX_FitRect(rect, fitted, picture.GetWidth(), picture.GetHeight(), true, true);
    // Stretch does the check for measuring and for an empty fitted rectangle.
    Stretch(picture, fitted);
}

void SkimPainter::Black(const CRectV& rect)
{
    if (m_measure) return;
    Draw_FillRect(kBlack, m_dc, rect);
    DrawDev_SetBkColour(m_dc.GetDC(), kWhite);  // the labels' background
}

void SkimPainter::Label(int32_t number, const CRectV& rect)
{
    if (m_measure) return;
    CStr text;
    text.Format(u"%d", int(number));
    Label(text.GetString(), rect);
}

void SkimPainter::Label(const char16_t* text, const CRectV& rect)
{
    if (m_measure) return;
    Draw_Text(kDtLeft | kDtSingleLine | kDtNoPrefix, text, 0, m_dc, rect, false);
}

}  // namespace velmor
