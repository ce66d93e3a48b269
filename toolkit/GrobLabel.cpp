/*
 * Draws static text over an optional background, frame and icon. The setters record state and
 * invalidate the label, and Paint later reads that state, converting the integer flags into one
 * CTextFormat for a single Draw_TextFmt call. The numeric setters format a string and pass it to
 * SetText, so they hold no number of their own. Background and frame are skipped when the label is
 * transparent, but icon and text are still drawn.
 */
#include "toolkit/GrobLabel.h"

#include "shell/skin/SkinGraphics.h"
#include "toolkit/draw/ClipRegion.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawHelpers.h"

namespace velmor {
namespace {

constexpr int32_t kIconRowHeight = 18;
constexpr int32_t kIconSize = 16;

}  // namespace

CGrobLabel::CGrobLabel(CGrob* parent) : CGrob(parent, false)
{
    SetTransparent(false);
    SetPassUnhandledMouse();
}

// T is deduced from both arguments, so a caller holding a bool must cast it to int32_t to match
// the field. An equal value returns early and causes no repaint.
template <class T>
void CGrobLabel::Store(T& field, T value)
{
    if (field == value) return;
    field = value;
    InvalidateAll();
}

void CGrobLabel::SetTextInt(int32_t value)
{
    CStr text;
    text.Format(u"%d", value);
    SetText(text);
}

void CGrobLabel::SetTextPercent(int32_t value)
{
    CStr text;
    text.Format(u"%d%%", value);
    SetText(text);
}

void CGrobLabel::SetTextPercent2(float value)
{
    CStr text;
    // The value is printed unscaled with two decimals: 12.5 gives "12.50%", and 0.5 gives "0.50%",
    // not "50.00%".
    text.Format(u"%0.02f%%", double(value));
    SetText(text);
}

void CGrobLabel::SetAlignment(bool centre, bool verticalCentre)
{
    if (m_centre == int32_t(centre) && m_verticalCentre == int32_t(verticalCentre)) return;
    m_centre = centre;
    m_verticalCentre = verticalCentre;
    InvalidateAll();
}

void CGrobLabel::SetRightAlign(bool right) { Store(m_right, int32_t(right)); }
void CGrobLabel::SetEndEllipsis(bool endEllipsis) { Store(m_endEllipsis, int32_t(endEllipsis)); }
void CGrobLabel::SetPathEllipsis() { Store(m_pathEllipsis, 1); }
void CGrobLabel::SetWordBreak() { Store(m_wordBreak, 1); }

void CGrobLabel::SetTabs(int32_t tabLength)
{
    // Testing m_expandTabs as well lets a first call with the default length of 10 still turn tab
    // expansion on.
    if (m_expandTabs && m_tabLength == tabLength) return;
    m_expandTabs = 1;
    m_tabLength = tabLength;
    InvalidateAll();
}

void CGrobLabel::RemoveFrame() { Store(m_frame, 0); }

void CGrobLabel::SetMargins(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    m_margins[0] = left;
    m_margins[1] = top;
    m_margins[2] = right;
    m_margins[3] = bottom;
    InvalidateAll();
}

void CGrobLabel::SetIcon(int32_t iconId) { Store(m_iconId, iconId); }

void CGrobLabel::SetShadow(bool shadow, DrawColour colour, float value)
{
    if (m_shadow == int32_t(shadow) && m_shadowColour == colour && m_shadowValue == value) return;
    m_shadow = shadow;
    m_shadowColour = colour;
    m_shadowValue = value;
    InvalidateAll();
}

void CGrobLabel::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV rect = GetRect();
    CRectV meet;
    if (!meet.IntersectionOf(rect, clip)) return;
    CClipRegion region(&dc, meet);  // text, frames and pictures stay inside the paint rect
    if (!IsTransparent()) {
        // A disabled label gets one flat colour and no frame, even when m_frame is set.
        if (!IsEnabled()) {
            Draw_FillRect(GetColour6(), dc, rect);
        } else {
            DrawColour top, bottom, frame;
            GetColours(top, bottom, frame);
            Draw_GradientRect(rect, dc, meet, top, bottom, kGradientVertical);
            if (m_frame) Draw_FrameRect(1, dc, rect, frame, false);
        }
    }
    CRectV textRect = rect;
    // The icon takes a strip across the full width, and the text starts below it. With rect.top
    // 100 and a top margin of 4, the text begins at 100 + 18 + 4 = 122. Margins do not move the
    // icon.
    if (m_iconId) {
        CRectV iconRect(rect.left, rect.top, rect.right, rect.top + kIconRowHeight);
        GIDX_DrawIcon(m_iconId, iconRect, CPointV(kIconSize, kIconSize), dc, IsEnabled());
        textRect.top += kIconRowHeight;
    }
    textRect.Set(textRect.left + m_margins[0], textRect.top + m_margins[1], textRect.right - m_margins[2],
                 textRect.bottom - m_margins[3]);
    CTextFormat format;
    format.colour = IsEnabled() ? GetTextColour() : GetDisabledTextColour();
    format.wordBreak = m_wordBreak != 0;
    format.centre = m_centre != 0;
    format.right = m_right != 0;
    format.verticalCentre = m_verticalCentre != 0;
    format.endEllipsis = m_endEllipsis != 0;
    format.pathEllipsis = m_pathEllipsis != 0;
    format.expandTabs = m_expandTabs != 0;
    format.tabLength = m_tabLength;
    format.shadow = m_shadow != 0;
    format.shadowColour = m_shadowColour;
    Draw_TextFmt(format, GIDX_GetFont(GetFontIndex()), dc, GetText().GetString(), textRect);
}

void CGrobLabel::OnMouseMove(CGrobMouseEvent& event) { event.tooltipText = GetTooltipText(); }

CGrob* CGrobLabel::OnDragOver(CGrobDragEvent& /*event*/) { return nullptr; }

}  // namespace velmor
