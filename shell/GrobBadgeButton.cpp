/*
 * Draws a list's row count as centred text on a rounded gradient plate, with an icon button as a
 * child at its top-left corner. The count is polled: OnTick reads the list and passes the number
 * to SetCount, which updates visibility and text.
 */
#include "shell/GrobBadgeButton.h"

#include <algorithm>

#include "browser/dirview/DirViewCount.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobButton.h"
#include "toolkit/draw/DrawHelpers.h"
#include "toolkit/draw/GdipShapes.h"

namespace velmor {
namespace {

constexpr int32_t kIconSize = 24;
constexpr int32_t kButtonSquare = 30;
constexpr int32_t kCornerPercent = 50;

}  // namespace

CGrobBadgeButton::CGrobBadgeButton(CGrob* parent, const CDirViewCount* list)
    : CGrob(parent, false), m_list(list), m_button(std::make_unique<CGrobButton>(this, &m_ignore))
{
    m_button->SetIcon(CPointV(kIconSize, kIconSize), kIcon);
    SetColours(GIDX_GetColour(54), GIDX_GetColour(55), GIDX_GetColour(53));
    // Only the visibility is set here; the text stays empty until the first polling tick, and
    // Paint allows for that.
    SetVisible(m_list && m_list->GetRowCount() > 0);
}

// Defined here because the header only declares CGrobButton, and unique_ptr needs the complete
// type to delete it.
CGrobBadgeButton::~CGrobBadgeButton() = default;

void CGrobBadgeButton::SetCount(int32_t count)
{
    SetVisible(count > 0);
    // Formats only on a change, as this runs on every polling tick. At 0 the old text stays,
    // hidden; m_count still becomes 0, so a return to 5 formats again.
    if (count != m_count && count > 0) {
        CStr text;
        text.Format(u"%d", count);
        text.InsertThousandsSeparators();
        SetText(text);
    }
    m_count = count;
}

void CGrobBadgeButton::SetPrompt(int32_t promptId)
{
    SetPromptId(promptId);
    m_button->SetPromptId(promptId);
}

void CGrobBadgeButton::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    // The button keeps its 30 by 30 square whatever the size of the badge.
    m_button->SetPlacement(CRectV(rect.left, rect.top, rect.left + kButtonSquare, rect.top + kButtonSquare));
}

void CGrobBadgeButton::Paint(CDrawDC& dc, const CRectV& /*clip*/)
{
    if (IsTransparent()) return;
    DrawColour top, bottom, frame;
    GetColours(top, bottom, frame);
    Gdip_FillRoundRect(kCornerPercent, dc, GetRect(), 1, false, frame, top, bottom, true);
    if (GetText().IsEmpty()) return;
    CTextFormat format;
    format.colour = GetTextColour();
    format.centre = true;
    format.verticalCentre = true;
    Draw_TextFmt(format, GIDX_GetFont(GetFontIndex()), dc, GetText().GetString(), GetRect());
}

void CGrobBadgeButton::OnMouseMove(CGrobMouseEvent& event) { event.tooltipText = GetTooltipText(); }

void CGrobBadgeButton::OnTick(const CGrobTickInfo& tick)
{
    if (tick.HasFired(kTickDiv25)) SetCount(m_list ? m_list->GetRowCount() : 0);
}

}  // namespace velmor
