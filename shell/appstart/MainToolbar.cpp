/*
 * Builds a band of command buttons and dividers from two constant tables, anchors them to the item
 * rectangles of a dialog template, and turns a click into a posted command message. The
 * constructor fills m_buttons in table order, and lookup, enabling and click handling all search
 * that vector afterwards. SetPlacement gives the band its real rectangle and then has overlapping
 * children sorted out.
 */
#include "shell/appstart/MainToolbar.h"

#include "platform/post/WindowPost.h"
#include "platform/window/WinMessages.h"
#include "toolkit/GrobDivider.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobHost.h"
#include "toolkit/draw/DrawHelpers.h"

namespace velmor {
namespace {

constexpr int32_t kColourTop = 81;
constexpr int32_t kColourBottom = 82;
constexpr int32_t kDividerKind = 1;
constexpr int32_t kDividerFirst = 241;
constexpr int32_t kDividerSecond = 242;
constexpr int32_t kTutorials = 40219;

// Row order matters: it becomes the index taken by GetButton and GetCommand, and the constructor
// pairs m_buttons[i] with kButtons[i] when it looks up the control rectangle.
const struct {
    int32_t command;
    int32_t icon;
    int32_t prompt;
    int32_t control;
} kButtons[] = {
    {40006, 102, 173, 281}, {40005, 105, 174, 283}, {40000, 23, 175, 288},  {40001, 24, 176, 286},
    {40069, 52, 177, 293},  {40062, 109, 179, 2212}, {40063, 110, 178, 300}, {40060, 180, 180, 302},
    {40056, 54, 181, 295},  {40083, 106, 182, 298}, {40067, 19, 185, 321},  {40059, 182, 186, 323},
    {40058, 183, 187, 318}, {40218, 279, 188, 330}, {40167, 150, 183, 314}, {40185, 53, 189, 305},
    {kTutorials, 280, 190, 326},
};
constexpr int32_t kDividers[] = {250, 251, 252, 394, 255};

}  // namespace

CMainToolbar::CMainToolbar(CGrob* parent) : CGrob(parent, false)
{
    for (const auto& row : kButtons) {
        auto button = std::make_unique<CGrobButton>(this, this);
        const bool tutorials = row.command == kTutorials;
        button->SetIcon(tutorials ? CPointV(159, 37) : CPointV(32, 32), row.icon);
        button->SetPromptId(row.prompt);
        m_buttons.push_back(Entry{std::move(button), row.command});
    }
    // One divider is made per template item in kDividers; the anchoring loop below pairs the two
    // by index.
    for (size_t i = 0; i < std::size(kDividers); ++i)
        m_dividers.push_back(std::make_unique<CGrobDivider>(this, kDividerKind, GIDX_GetColour(kDividerFirst),
                                                            GIDX_GetColour(kDividerSecond)));
    const int32_t row = DlgRes_FindTemplate(kTemplateId);
    // Without the template the children still exist and can be found and enabled, but they get no
    // anchor.
    if (row < 0) return;
    const CPointV design = DlgRes_GetTreeSize(row);
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        // The tutorials button keeps its distance to the right edge; the rest their place.
        const int32_t horizontal = kButtons[i].command == kTutorials ? 100 : 0;
        // With 100 for both sides, a band 200 wider than the design moves both edges by 200, so
        // the button keeps its width.
        AnchorChild(m_buttons[i].button.get(), DlgRes_GetItemRect(row, kButtons[i].control), design, CPointV(),
                    horizontal, 0, horizontal, 0, 0);
    }
    for (size_t i = 0; i < m_dividers.size(); ++i)
        AnchorChild(m_dividers[i].get(), DlgRes_GetItemRect(row, kDividers[i]), design, CPointV(), 0, 0, 0, 0, 0);
}

CMainToolbar::~CMainToolbar() = default;

CGrobButton* CMainToolbar::FindButton(int32_t commandId) const
{
    for (const Entry& entry : m_buttons)
        if (entry.command == commandId) return entry.button.get();
    return nullptr;
}

void CMainToolbar::EnableButton(int32_t commandId, bool enable)
{
    // A command without a button is ignored, so callers need not know which commands the band
    // carries.
    if (CGrobButton* button = FindButton(commandId)) button->Enable(enable);
}

bool CMainToolbar::IsButtonEnabled(int32_t commandId) const
{
    const CGrobButton* button = FindButton(commandId);
    // A command without a button reads as disabled.
    return button && button->IsEnabled();
}

CGrobButton* CMainToolbar::GetButton(int32_t index) const
{
    return index >= 0 && index < GetButtonCount() ? m_buttons[size_t(index)].button.get() : nullptr;
}

int32_t CMainToolbar::GetCommand(int32_t index) const
{
    // An index out of range gives 0, which no row of kButtons uses as a command.
    return index >= 0 && index < GetButtonCount() ? m_buttons[size_t(index)].command : 0;
}

void CMainToolbar::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    ResolveChildOverlaps();
}

void CMainToolbar::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    // The gradient gets the full rectangle as well as the part to paint, so a partial repaint
    // keeps the same colour ramp.
    if (meet.IntersectionOf(GetRect(), clip))
        Draw_GradientRect(GetRect(), dc, meet, GIDX_GetColour(kColourTop), GIDX_GetColour(kColourBottom),
                          kGradientVertical);
}

void CMainToolbar::OnButtonClick(CGrobButton* button)
{
    for (const Entry& entry : m_buttons) {
        // Buttons are matched by address; one that is not in the list, or null, falls through and
        // posts nothing.
        if (entry.button.get() != button || entry.command == 0) continue;
        // Handled on a later message, once the click has finished.
        if (CGrobHostWindow* host = GetWindow()) Post_Message(host->GetWindowId(), kMsgCommand, uintptr_t(entry.command), 0);
        return;
    }
}

}  // namespace velmor
