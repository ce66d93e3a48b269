/*
 * Shows a split screen record in two check boxes, a trackbar and a colour button, and writes each
 * user change back. Creation attaches the controls and fills them from the record; after that each
 * handler reads its control and passes the new value through Edit, which also marks the dialog
 * changed for the next timer report.
 */
#include "effects/dialogs/VTransSplitScreenDlg.h"

#include <algorithm>

#include "effects/VTransSplitScreen.h"
#include "toolkit/WndText.h"

namespace velmor {

CVTransSplitScreenDlg::CVTransSplitScreenDlg(CWndCore* parent, CVTransSplitScreen& transition)
    : CVTransDlg(parent, kSplitScreenTemplate), m_transition(transition)
{
}

template <class Change>
void CVTransSplitScreenDlg::Edit(Change change)
{
    // Read afresh for each edit, so the other fields go back with their current values, not those
    // seen at creation.
    SplitScreenParams params = m_transition.GetParamsRecord();
    change(params);
    m_transition.SetParamsRecord(params);
    MarkChanged();
}

void CVTransSplitScreenDlg::OnCreate()
{
    CVTransDlg::OnCreate();
    const WindowId window = GetWindow();
    m_vertical.Attach(window, kVerticalId);
    m_aspect.Attach(window, kAspectId);
    m_border.Attach(window, kBorderId);
    m_colour.Attach(window, kColourId);
    const SplitScreenParams params = m_transition.GetParamsRecord();
    m_vertical.SetCheck(params.vertical != 0);
    m_aspect.SetCheck(params.preserveAspect != 0);
    m_border.SetRange(0, 100);
    // A width outside the range is shown at the nearest end but stays in the record until the
    // trackbar is moved: a stored 150 shows as 100 and remains 150.
    m_border.SetPos(std::clamp(params.borderWidth, 0, 100));
    m_colour.SetCaption(Wnd_GetText(m_colour.GetWindow()));
    m_colour.SetBkColor(params.borderColour);
}

void CVTransSplitScreenDlg::OnHScroll(int32_t id)
{
    if (id != kBorderId) return;
    const int32_t width = m_border.GetPos();
    Edit([width](SplitScreenParams& p) { p.borderWidth = width; });
}

void CVTransSplitScreenDlg::OnCommand(int32_t id)
{
    if (id == kVerticalId) {
        const int32_t on = m_vertical.IsChecked() ? 1 : 0;
        Edit([on](SplitScreenParams& p) { p.vertical = on; });
    } else if (id == kAspectId) {
        const int32_t on = m_aspect.IsChecked() ? 1 : 0;
        Edit([on](SplitScreenParams& p) { p.preserveAspect = on; });
    } else if (id == kColourId) {
        uint32_t colour = m_transition.GetParamsRecord().borderColour;
        // A cancelled popup changes nothing.
        if (ColorButton_DropDown(m_colour, colour)) Edit([colour](SplitScreenParams& p) { p.borderColour = colour; });
    }
}

}  // namespace velmor
