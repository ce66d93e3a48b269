/*
 * Describes the controls of two transition dialogs as lists that tie each control to one field of
 * the transition's parameter record, with a range and, for real fields, a step. The lists are
 * handed to the base class at construction. The wipe dialog adds a colour button and a default
 * command, which write to the transition first and then mark the dialog changed, so that the next
 * timer step reports it; other commands go on to the base class.
 */
#include "effects/dialogs/VTransSizedDlg.h"

#include <vector>

#include "effects/VTransSized.h"
#include "effects/tables/SmpteWipeTable.h"
#include "toolkit/WndText.h"

namespace velmor {
namespace {

using Kind = VTransDlgControl::Kind;

// The combo's items are a span over an array of string pointers, so the texts are copied out of
// the table rows into one. The array is static because the span does not own it and is used after
// this call returns.
const char16_t* const* WipeTexts()
{
    static const char16_t* texts[kSmpteWipeCount];
    for (int32_t i = 0; i < kSmpteWipeCount; ++i) texts[i] = SmpteWipeTable[i].text;
    return texts;
}

// A trackbar over a real field: position × step stored, the field held to lo..hi shown.
template <class Family, class Params, class T>
VTransDlgControl Real(Family& family, T Params::*field, int32_t id, int32_t label, int32_t min, int32_t max,
                      double step, double lo, double hi)
{
    VTransDlgControl c = VTransDlg_Bind(Kind::Trackbar, family, field, id, label, min, max);
    c.step = step;
    c.shownMin = lo;
    c.shownMax = hi;
    return c;
}

std::vector<VTransDlgControl> WipeControls(CVTransSmpteWipes& t)
{
    using P = SmpteWipesParams;
    VTransDlgControl wipe = VTransDlg_Bind(Kind::Combo, t, &P::wipeIndex, CVTransSmpteWipesDlg::kWipeId);
    // The texts keep the table's order, which is the order wipeIndex counts in; sorting or
    // filtering them would make a choice store the wrong wipe.
    wipe.items = std::span<const char16_t* const>(WipeTexts(), size_t(kSmpteWipeCount));
    // A label's id is one below its trackbar's in this template, and one above in the Compositor 2
    // list.
    return {wipe,
            VTransDlg_Bind(Kind::Trackbar, t, &P::softness, 3026, 3025, 0, 100),
            VTransDlg_Bind(Kind::Trackbar, t, &P::borderWidth, 3028, 3027, 0, 20),
            Real(t, &P::offsetX, 3030, 3029, 0, 1000, 0.001, 0.0, 1.0),
            Real(t, &P::offsetY, 3032, 3031, 0, 1000, 0.001, 0.0, 1.0),
            VTransDlg_Bind(Kind::Trackbar, t, &P::replicateX, 3034, 3033, 1, 10),
            VTransDlg_Bind(Kind::Trackbar, t, &P::replicateY, 3036, 3035, 1, 10),
            Real(t, &P::stretchX, 3038, 3037, 1, 100, 0.01, 0.1, 1.0),
            Real(t, &P::stretchY, 3040, 3039, 1, 100, 0.01, 0.1, 1.0)};
}

// All eight trackbars work in thousandths, so position 250 stores 0.25.
std::vector<VTransDlgControl> CompositorControls(CVTransCompositor2& t)
{
    using P = Compositor2Params;
    // The source's vertical offset reaches 0.5 at most through its trackbar.
    return {Real(t, &P::srcX, 3124, 3125, 0, 1000, 0.001, 0.0, 1.0),
            Real(t, &P::srcY, 3126, 3127, 0, 500, 0.001, 0.0, 1.0),
            Real(t, &P::srcWidth, 3132, 3133, 0, 1000, 0.001, 0.0, 1.0),
            Real(t, &P::srcHeight, 3134, 3135, 0, 1000, 0.001, 0.0, 1.0),
            Real(t, &P::dstX, 3128, 3129, 0, 1000, 0.001, 0.0, 1.0),
            Real(t, &P::dstY, 3130, 3131, 0, 1000, 0.001, 0.0, 1.0),
            Real(t, &P::dstWidth, 3136, 3137, 0, 1000, 0.001, 0.0, 1.0),
            Real(t, &P::dstHeight, 3138, 3139, 0, 1000, 0.001, 0.0, 1.0)};
}

}  // namespace

// The base class is built before m_transition is bound, so the list is made from the constructor's
// argument. Only a reference is kept, so the transition has to outlive the dialog.
CVTransSmpteWipesDlg::CVTransSmpteWipesDlg(CWndCore* parent, CVTransSmpteWipes& transition)
    : CVTransFamilyDlg(parent, kSmpteWipesTemplate, WipeControls(transition)), m_transition(transition)
{
}

void CVTransSmpteWipesDlg::OnCreate()
{
    CVTransFamilyDlg::OnCreate();
    m_colour.Attach(GetWindow(), kColourId);
    // The caption is the text of the attached control's own window, so Attach has to come first.
    m_colour.SetCaption(Wnd_GetText(m_colour.GetWindow()));
    m_colour.SetBkColor(m_transition.GetParamsRecord().borderColour);
}

void CVTransSmpteWipesDlg::OnCommand(int32_t id)
{
    if (id == kColourId) {
        uint32_t colour = m_transition.GetParamsRecord().borderColour;
        // A cancelled popup changes nothing.
        if (!ColorButton_DropDown(m_colour, colour)) return;
        m_transition.SetParam(&SmpteWipesParams::borderColour, colour);
        m_colour.SetBkColor(colour);
        MarkChanged();
        return;
    }
    if (id == kDefaultId) {
        // The reset works on a copy of the current record, so a field not assigned below keeps its
        // value; a new parameter has to be added here to be reset as well.
        SmpteWipesParams params = m_transition.GetParamsRecord();
        const SmpteWipesParams defaults{};
        params.borderColour = defaults.borderColour;
        params.softness = defaults.softness;
        params.borderWidth = defaults.borderWidth;
        params.offsetX = defaults.offsetX;
        params.offsetY = defaults.offsetY;
        params.wipeIndex = defaults.wipeIndex;
        params.replicateX = defaults.replicateX;
        params.replicateY = defaults.replicateY;
        params.stretchX = defaults.stretchX;
        params.stretchY = defaults.stretchY;
        m_transition.SetParamsRecord(params);
        Refresh();
        // The colour button is not in the control list, so it is given its new colour separately.
        m_colour.SetBkColor(params.borderColour);
        MarkChanged();
        return;
    }
    CVTransFamilyDlg::OnCommand(id);
}

// Everything this dialog edits is in its list, so it has no handlers and keeps no reference of its
// own to the transition.
CVTransCompositor2Dlg::CVTransCompositor2Dlg(CWndCore* parent, CVTransCompositor2& transition)
    : CVTransFamilyDlg(parent, kCompositor2Template, CompositorControls(transition))
{
}

}  // namespace velmor
