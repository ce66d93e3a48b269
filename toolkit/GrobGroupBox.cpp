/*
 * Draws a rounded frame whose top line is broken by an icon and a caption. SetText measures the
 * caption once and keeps the size; the frame's top and the text's place are both derived from it,
 * or from the icon's height, at each paint. A change of caption or icon only marks the box for
 * redrawing.
 */
#include "toolkit/GrobGroupBox.h"

#include <algorithm>

#include "shell/skin/SkinGraphics.h"
#include "toolkit/draw/ClipRegion.h"
#include "toolkit/draw/DrawHelpers.h"
#include "toolkit/draw/GdipShapes.h"

namespace velmor {
namespace {

constexpr int32_t kCaptionIndent = 10;
constexpr int32_t kIconGap = 3;
constexpr int32_t kCaptionPad = 8;
constexpr int32_t kCornerPercent = 5;

}  // namespace

CGrobGroupBox::CGrobGroupBox(CGrob* parent) : CGrob(parent, false) { SetPassUnhandledMouse(); }

void CGrobGroupBox::SetText(const CStr& text)
{
    // An empty caption equals the initial one but has no height yet, so it still goes through to
    // be measured once; after that the padding keeps the height above zero.
    if (m_caption.Equals(text) && (m_captionSize.y != 0 || !text.IsEmpty())) return;
    m_caption = text;
    CPointV size = Draw_MeasureTextFont(GIDX_GetFont(GetFontIndex()), text.GetString(), false, 0);
    m_captionSize = CPointV(size.x, size.y + kCaptionPad);
    InvalidateAll();
}

void CGrobGroupBox::SetIcon(const CPointV& size, int32_t iconId)
{
    if (iconId == m_iconId) return;
    m_iconId = iconId;
    m_iconSize = size;
    InvalidateAll();
}

// An icon alone sets the height, even beside a taller caption: one 32 high puts the frame 16 below
// the box's top.
int32_t CGrobGroupBox::CaptionRowHeight() const { return m_iconId ? m_iconSize.y : m_captionSize.y; }

CRectV CGrobGroupBox::GetFrameRect() const
{
    CRectV frame = GetRect();
    frame.top += CaptionRowHeight() / 2;
    return frame;
}

void CGrobGroupBox::Paint(CDrawDC& dc, const CRectV& clip)
{
    const CRectV& rect = GetRect();
    CRectV meet;
    if (!meet.IntersectionOf(rect, clip)) return;
    CClipRegion region(&dc, meet);  // text, frames and pictures stay inside the paint rect
    CRectV frame = GetFrameRect();

    int32_t start = rect.left + kCaptionIndent;
    CRectV iconRect;
    int32_t textLeft = start;
    if (m_iconId) {
        iconRect = CRectV::FromXYWH(start, rect.top, m_iconSize.x, m_iconSize.y);
        textLeft = std::min(iconRect.right + kIconGap, rect.right);
    }
    CRectV textRect(textLeft, frame.top - m_captionSize.y / 2, textLeft + m_captionSize.x, rect.bottom);
    // The gap in the top line reaches 3 pixels past the caption on both sides. Without a caption
    // it ends at the icon; with neither, spanEnd equals start and the line stays whole.
    int32_t spanEnd = m_caption.IsEmpty() ? (m_iconId ? iconRect.right : start) : textRect.right;
    if (spanEnd > start) dc.ExcludeClip(CRectV(start - 3, frame.top, spanEnd + 3, frame.top + 1));

    // The white frame is one pixel larger at the right and bottom than the inner one drawn over
    // it, which leaves the light edge of the etched look.
    Gdip_DrawRoundRect(dc, frame, 1.0f, 0xFFFFFF, kCornerPercent);
    CRectV inner(frame.left, frame.top, frame.right - 1, frame.bottom - 1);
    DrawColour top, bottom, frameColour;
    GetColours(top, bottom, frameColour);
    if (IsTransparent()) Gdip_DrawRoundRect(dc, inner, 1.0f, frameColour, kCornerPercent);
    else Gdip_FillRoundRect(kCornerPercent, dc, inner, 1, false, frameColour, top, bottom, true);
    // The excluded strip must be gone before the icon and caption are drawn, because both cross
    // the frame's top line.
    CClipRegion::ResetClip(&dc, meet);

    if (m_iconId) GIDX_DrawIcon(m_iconId, iconRect, m_iconSize, dc, IsEnabled());
    if (m_caption.IsEmpty()) return;
    CTextFormat format;
    format.colour = IsEnabled() ? GetTextColour() : GetDisabledTextColour();
    Draw_TextFmt(format, GIDX_GetFont(GetFontIndex()), dc, m_caption.GetString(), textRect);
}

}  // namespace velmor
