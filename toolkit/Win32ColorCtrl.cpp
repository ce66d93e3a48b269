#include "toolkit/Win32ColorCtrl.h"

#include "platform/draw/DrawDevice.h"
#include "platform/draw/DrawObjects.h"
#include "platform/draw/DrawText.h"
#include "platform/window/WinControls.h"
#include "toolkit/WndCore.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawDC.h"
#include "toolkit/draw/DrawHelpers.h"
#include "toolkit/draw/GdiHolders.h"

namespace velmor {

namespace {

// The button face, the framed swatch and the caption centred right of it.
void PaintImage(DrawDevice* device, DrawBitmap* bitmap, int32_t w, int32_t h, DrawColour colour, const CStr& caption,
                DrawFont* font)
{
    CDrawDC paint(device);
    paint.SelectObject(bitmap);
    const CRectV image(0, 0, w, h), swatch(4, 0, 4 + h, h);
    Draw_FillRect(kWndFaceColour, paint, image);
    Draw_FillRect(colour, paint, swatch);
    Draw_FrameRect(1, paint, swatch, 0x999999, false);
    if (font) paint.SelectObject(font);
    paint.SetBkMode(kBkTransparent);
    DrawRect text{swatch.right, 0, w, h};
    DrawDev_DrawText(device, std::u16string_view(caption, size_t(caption.GetLength())), text,
                     kDtSingleLine | kDtVCenter | kDtCenter, 0);
}

}  // namespace

CWin32ColorCtrl::CWin32ColorCtrl() = default;

CWin32ColorCtrl::~CWin32ColorCtrl()
{
    // The button must not show a bitmap that is gone.
    if (m_bitmap && Win_GetDlgItem(GetParent(), GetId()) == GetWindow())
        Send(kBmSetImage, kImageBitmap, 0);
}

const DrawBitmap* CWin32ColorCtrl::GetBitmap() const { return m_bitmap ? m_bitmap->GetBitmap() : nullptr; }

void CWin32ColorCtrl::SetBkColor(DrawColour colour)
{
    if (!m_styleSwitched) {
        Win_SetStyle(GetWindow(), (Win_GetStyle(GetWindow()) & ~kBsIcon) | kBsBitmap);
        m_styleSwitched = true;
    }
    CRectV r;
    if (!Wnd_GetRectInParent(*this, r)) return;
    int32_t w = r.Width() - 8, h = r.Height() - 8;
    if (w <= 0 || h <= 0) return;

    auto bitmap = std::make_unique<CBitmapHolder>();
    if (!bitmap->CreateCompatible(w, h)) return;
    CFontHolder font;  // a copy of the button's font, deleted after the device
    font.CreateFrom(reinterpret_cast<const DrawFont*>(Send(kMsgGetFont)));
    DrawDevice* device = DrawDev_CreateMemory();
    if (!device) return;
    PaintImage(device, bitmap->GetBitmap(), w, h, colour, m_caption, font.GetFont());
    DrawDev_Delete(device);

    // The button takes the new image before the old one goes.
    Send(kBmSetImage, kImageBitmap, reinterpret_cast<intptr_t>(bitmap->GetBitmap()));
    m_bitmap = std::move(bitmap);
}

}  // namespace velmor
