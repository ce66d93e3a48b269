/*
 * Builds the settings dialogs of the transition families from short lists of control descriptions
 * instead of separate handling in each. VTransDlg_Create picks the dialog by class id, and its
 * constructor hands CVTransFamilyDlg a list whose entries carry a getter and a setter over the
 * live transition. OnCreate attaches a wrapper to each native control, and Refresh shows the
 * record through them. After that the scroll, selection and command handlers look up the entry by
 * id, read the control and call the setter. The getters and setters refer to the transition
 * itself, so it must outlive the dialog.
 */
#include "effects/dialogs/VTransDialogs.h"

#include <algorithm>
#include <cmath>

#include "effects/VTransFade.h"
#include "effects/VTransFamilies.h"
#include "effects/VTransSized.h"
#include "effects/VTransSplitScreen.h"
#include "effects/dialogs/VTransSizedDlg.h"
#include "effects/dialogs/VTransSplitScreenDlg.h"
#include "effects/tables/VideoTransCatalogue.h"
#include "toolkit/Win32Button.h"
#include "toolkit/Win32ComboBox.h"
#include "toolkit/Win32Static.h"
#include "toolkit/Win32Trackbar.h"
#include "toolkit/WndText.h"

namespace velmor {

// The list is fixed from here on, so the pointers that Find returns stay valid for the dialog's
// life.
CVTransFamilyDlg::CVTransFamilyDlg(CWndCore* parent, int32_t templateId, std::vector<VTransDlgControl> controls)
    : CVTransDlg(parent, templateId), m_controls(std::move(controls))
{
}

CVTransFamilyDlg::~CVTransFamilyDlg() = default;

const VTransDlgControl* CVTransFamilyDlg::Find(int32_t id, VTransDlgControl::Kind kind) const
{
    // The kind has to match as well as the id, which lets each handler ignore messages from
    // controls of another kind: a command from a combo box finds no Check entry and stores
    // nothing.
    for (const VTransDlgControl& c : m_controls)
        if (c.id == id && c.kind == kind) return &c;
    return nullptr;
}

CWin32Ctrl* CVTransFamilyDlg::Wrapper(int32_t id) const
{
    // Value labels are in this list beside the controls, so a label's id must differ from every
    // control id in the same template.
    for (const auto& w : m_wrappers)
        if (w->GetId() == id) return w.get();
    return nullptr;
}

void CVTransFamilyDlg::ShowLabel(const VTransDlgControl& control, double value)
{
    // The cast holds because OnCreate binds a trackbar's label id as a static control. A trackbar
    // with label 0 has no such wrapper and shows no text.
    auto* label = static_cast<CWin32Static*>(Wrapper(control.label));
    if (!label) return;
    if (control.step > 0) Wnd_SetTextF(label->GetWindow(), u"%0.2f", value);
    else Wnd_SetTextF(label->GetWindow(), u"%d", int32_t(value));
}

void CVTransFamilyDlg::OnCreate()
{
    // The base comes first, since the wrappers attach to children of the window it creates.
    CVTransDlg::OnCreate();
    const WindowId window = GetWindow();
    // Hands the wrapper to the dialog and returns a plain pointer for the setup. That pointer
    // stays good when the list grows, because only the owning pointers move.
    auto bind = [&](std::unique_ptr<CWin32Ctrl> wrapper, int32_t id) {
        wrapper->Attach(window, id);
        CWin32Ctrl* bound = wrapper.get();
        m_wrappers.push_back(std::move(wrapper));
        return bound;
    };
    for (const VTransDlgControl& c : m_controls) {
        switch (c.kind) {
        case VTransDlgControl::Kind::Trackbar:
            // The range has to be there before Refresh sets a position, as a native trackbar holds
            // positions to its current range.
            static_cast<CWin32Trackbar*>(bind(std::make_unique<CWin32Trackbar>(), c.id))->SetRange(c.min, c.max);
            if (c.label) bind(std::make_unique<CWin32Static>(), c.label);
            break;
        case VTransDlgControl::Kind::Combo: {
            auto* combo = static_cast<CWin32ComboBox*>(bind(std::make_unique<CWin32ComboBox>(), c.id));
            // The index of a text is the value stored in the record, so the texts go in as listed
            // and the template's combo box must not sort them.
            for (const char16_t* text : c.items) combo->AddString(text);
            break;
        }
        case VTransDlgControl::Kind::Check: bind(std::make_unique<CWin32Button>(), c.id); break;
        }
    }
    // Runs after the loop, when every control and label has its wrapper; Refresh passes over any
    // that is missing.
    Refresh();
}

void CVTransFamilyDlg::Refresh()
{
    for (const VTransDlgControl& c : m_controls) {
        const double value = c.get();
        switch (c.kind) {
        case VTransDlgControl::Kind::Trackbar: {
            auto* track = static_cast<CWin32Trackbar*>(Wrapper(c.id));
            if (!track) break;
            double shown = value;
            int32_t position = 0;
            if (c.step > 0) {
                // A value that is no number is shown as shownMin, because it could not be clamped
                // or rounded sensibly. Only the display is corrected; the record keeps what it
                // had.
                shown = std::clamp(std::isfinite(value) ? value : c.shownMin, c.shownMin, c.shownMax);
                // Rounds to the nearest position: 0.256 with a step of 0.01 becomes 26, while the
                // label is made from the unrounded value.
                position = int32_t(std::lround(shown / c.step));
            } else {
                position = int32_t(value);
                // With a range of 1 to 100 a stored 150 is shown as 100, on the label too. An
                // entry with clampShown off shows the stored number on its label even where the
                // trackbar cannot reach it.
                if (c.clampShown) position = std::clamp(position, c.min, c.max);
                shown = position;
            }
            track->SetPos(position);
            ShowLabel(c, shown);
            break;
        }
        case VTransDlgControl::Kind::Combo: {
            auto* combo = static_cast<CWin32ComboBox*>(Wrapper(c.id));
            if (!combo) break;
            int32_t index = int32_t(value);
            // With three texts a stored 7 selects the last one, index 2; the record still holds 7
            // until the user picks another.
            if (c.clampShown) index = std::clamp(index, 0, int32_t(c.items.size()) - 1);
            combo->SetCurSel(index);
            break;
        }
        case VTransDlgControl::Kind::Check:
            // Any value but 0 shows as checked, though OnCommand only ever stores 1 or 0.
            if (auto* check = static_cast<CWin32Button*>(Wrapper(c.id))) check->SetCheck(value != 0.0);
            break;
        }
    }
}

void CVTransFamilyDlg::OnHScroll(int32_t id)
{
    const VTransDlgControl* c = Find(id, VTransDlgControl::Kind::Trackbar);
    auto* track = static_cast<CWin32Trackbar*>(Wrapper(id));
    if (!c || !track) return;
    const int32_t position = track->GetPos();
    // The reverse of Refresh: position 37 with a step of 0.01 gives 0.37, and an integer field
    // takes the position itself.
    const double value = c->step > 0 ? position * c->step : double(position);
    // The label is updated from the control's value before the setter runs, so it follows the
    // thumb whatever the setter returns.
    ShowLabel(*c, value);
    // A failed push keeps the value in the record: the dialog still counts as changed.
    c->set(value);
    MarkChanged();
}

void CVTransFamilyDlg::OnCtlSelChange(int32_t id)
{
    const VTransDlgControl* c = Find(id, VTransDlgControl::Kind::Combo);
    auto* combo = static_cast<CWin32ComboBox*>(Wrapper(id));
    if (!c || !combo) return;
    const int32_t index = combo->GetCurSel();
    if (index < 0) return;  // nothing selected: nothing to store
    c->set(index);
    MarkChanged();
}

void CVTransFamilyDlg::OnCommand(int32_t id)
{
    // Commands from ids that are not check boxes of this dialog end here without marking it
    // changed.
    const VTransDlgControl* c = Find(id, VTransDlgControl::Kind::Check);
    auto* check = static_cast<CWin32Button*>(Wrapper(id));
    if (!c || !check) return;
    c->set(check->IsChecked() ? 1 : 0);
    MarkChanged();
}

namespace {

using Kind = VTransDlgControl::Kind;

// Supplies zero for the label and range, which combo boxes and check boxes do not use.
template <class Family, class Params, class T>
VTransDlgControl Bind(Kind kind, Family& family, T Params::*field, int32_t id, int32_t label = 0, int32_t min = 0,
                      int32_t max = 0)
{
    return VTransDlg_Bind(kind, family, field, id, label, min, max);
}

// For integer fields only: step stays 0, so positions are stored as they are. Passing false for
// clamp makes the label show the record's number even outside the range.
template <class Family, class Params>
VTransDlgControl Track(Family& family, int32_t Params::*field, int32_t id, int32_t label, int32_t min, int32_t max,
                       bool clamp = true)
{
    VTransDlgControl c = Bind(Kind::Trackbar, family, field, id, label, min, max);
    c.clampShown = clamp;
    return c;
}

// Taking the array by reference gives the list its length. The entry keeps only a view of the
// array, so the texts must live as long as the dialog, as the constant tables below do.
template <class Family, class Params, size_t N>
VTransDlgControl Combo(Family& family, int32_t Params::*field, int32_t id, const char16_t* const (&items)[N],
                       bool clamp = true)
{
    VTransDlgControl c = Bind(Kind::Combo, family, field, id);
    c.items = items;
    c.clampShown = clamp;
    return c;
}

template <class Family, class Params>
VTransDlgControl Check(Family& family, int32_t Params::*field, int32_t id)
{
    return Bind(Kind::Check, family, field, id);
}

// Combo texts in the index order of the records.
const char16_t* const kSlideStyles[] = {u"Hide", u"Push", u"Swap"};
// The position is the stored value: choosing Right stores 2. Reordering a table or inserting into
// it would change the meaning of records already stored.
const char16_t* const kCheckerDirections[] = {u"Up", u"Down", u"Right", u"Left"};
const char16_t* const kStripsMotions[] = {u"Left Down", u"Left Up", u"Right Down", u"Right Up"};
const char16_t* const kStretchStyles[] = {u"Hide", u"Push", u"Spin"};
const char16_t* const kRandomBarsStyles[] = {u"Horizontal", u"Vertical"};
const char16_t* const kRadialStyles[] = {u"Clock", u"Wedge", u"Radial"};
const char16_t* const kIrisStyles[] = {u"Diamond", u"Circle", u"Cross", u"Plus", u"Square", u"Star"};
// Left to right is 0 here, while Left is 3 in the checkerboard's list, so the two cannot share a
// table although both feed a combo box with id 3055.
const char16_t* const kGradientDirections[] = {u"Left -> Right", u"Right -> Left", u"Top -> Bottom",
                                               u"Bottom -> Top"};
// Collects the names from the operation table into one array of pointers, the form a control's
// items need. The array is static because the dialog goes on viewing it after the call; each call
// fills in the same names again.
const char16_t* const* CompositorOpNames()
{
    static const char16_t* names[kCompositorOpCount];
    for (int32_t i = 0; i < kCompositorOpCount; ++i) names[i] = CompositorOpTable[i].name;
    return names;
}

// Each Track call names the trackbar first and its label second, so 3049 writes its number into
// 3048. A stored row count of 0 shows as 1 and stays 0 until the user moves the trackbar.
class CVTransZigZagDlg final : public CVTransFamilyDlg {
public:
    CVTransZigZagDlg(CWndCore* parent, CVTransZigZag& t)
        : CVTransFamilyDlg(parent, 377, {Track(t, &ZigZagParams::rows, 3049, 3048, 1, 100),
                                         Track(t, &ZigZagParams::columns, 3051, 3050, 1, 100)})
    {
    }
};

// Uses the same control ids as the zigzag dialog; they only have to be unique within one template.
class CVTransSpiralDlg final : public CVTransFamilyDlg {
public:
    CVTransSpiralDlg(CWndCore* parent, CVTransSpiral& t)
        : CVTransFamilyDlg(parent, 379, {Track(t, &SpiralParams::rows, 3049, 3048, 1, 100),
                                         Track(t, &SpiralParams::columns, 3051, 3050, 1, 100)})
    {
    }
};

// The trackbar starts at 2, so a smaller stored count is shown as 2 and cannot be chosen again
// once changed.
class CVTransWheelDlg final : public CVTransFamilyDlg {
public:
    CVTransWheelDlg(CWndCore* parent, CVTransWheel& t)
        : CVTransFamilyDlg(parent, 374, {Track(t, &WheelParams::spokes, 3046, 3045, 2, 20)})
    {
    }
};

class CVTransBlindsDlg final : public CVTransFamilyDlg {
public:
    CVTransBlindsDlg(CWndCore* parent, CVTransBlinds& t)
        : CVTransFamilyDlg(parent, 380, {Track(t, &BlindsParams::bands, 3054, 3053, 1, 100)})
    {
    }
};

class CVTransSlideDlg final : public CVTransFamilyDlg {
public:
    CVTransSlideDlg(CWndCore* parent, CVTransSlide& t)
        : CVTransFamilyDlg(parent, 386, {Track(t, &SlideParams::bands, 3054, 3053, 1, 100),
                                         Combo(t, &SlideParams::style, 3058, kSlideStyles)})
    {
    }
};

// Clamping is off, so a stored 60 appears as 60 on the label although the trackbar ends at 50.
class CVTransPixelateDlg final : public CVTransFamilyDlg {
public:
    CVTransPixelateDlg(CWndCore* parent, CVTransPixelate& t)
        : CVTransFamilyDlg(parent, 376, {Track(t, &PixelateParams::maxSquare, 3121, 3120, 2, 50, false)})
    {
    }
};

class CVTransCheckerBoardDlg final : public CVTransFamilyDlg {
public:
    CVTransCheckerBoardDlg(CWndCore* parent, CVTransCheckerBoard& t)
        : CVTransFamilyDlg(parent, 381, {Track(t, &CheckerBoardParams::rows, 3049, 3048, 2, 50),
                                         Track(t, &CheckerBoardParams::columns, 3051, 3050, 2, 50),
                                         Combo(t, &CheckerBoardParams::direction, 3055, kCheckerDirections)})
    {
    }
};

class CVTransStripsDlg final : public CVTransFamilyDlg {
public:
    CVTransStripsDlg(CWndCore* parent, CVTransStrips& t)
        : CVTransFamilyDlg(parent, 375, {Combo(t, &StripsParams::motion, 3047, kStripsMotions)})
    {
    }
};

class CVTransStretchDlg final : public CVTransFamilyDlg {
public:
    CVTransStretchDlg(CWndCore* parent, CVTransStretch& t)
        : CVTransFamilyDlg(parent, 378, {Combo(t, &StretchParams::style, 3052, kStretchStyles)})
    {
    }
};

// The orientation is stored as the index: 0 for Horizontal, 1 for Vertical.
class CVTransRandomBarsDlg final : public CVTransFamilyDlg {
public:
    CVTransRandomBarsDlg(CWndCore* parent, CVTransRandomBars& t)
        : CVTransFamilyDlg(parent, 385, {Combo(t, &RandomBarsParams::orientation, 3060, kRandomBarsStyles)})
    {
    }
};

class CVTransRadialWipeDlg final : public CVTransFamilyDlg {
public:
    CVTransRadialWipeDlg(CWndCore* parent, CVTransRadialWipe& t)
        : CVTransFamilyDlg(parent, 384, {Combo(t, &RadialWipeParams::style, 3058, kRadialStyles)})
    {
    }
};

// Id 3058 is the style combo box here as in the slide and radial wipe dialogs, but each of the
// three has its own list of texts, so the same index means something different in each.
class CVTransIrisDlg final : public CVTransFamilyDlg {
public:
    CVTransIrisDlg(CWndCore* parent, CVTransIris& t)
        : CVTransFamilyDlg(parent, 383, {Combo(t, &IrisParams::style, 3058, kIrisStyles),
                                         Check(t, &IrisParams::fromCentre, 3059)})
    {
    }
};

class CVTransGradientWipeDlg final : public CVTransFamilyDlg {
public:
    CVTransGradientWipeDlg(CWndCore* parent, CVTransGradientWipe& t)
        : CVTransFamilyDlg(parent, 382, {Size(t), Combo(t, &GradientWipeParams::direction, 3055, kGradientDirections)})
    {
    }

private:
    // Static, because it runs while the base's arguments are being built, before the dialog object
    // exists.
    static VTransDlgControl Size(CVTransGradientWipe& t)
    {
        VTransDlgControl c = Bind(Kind::Trackbar, t, &GradientWipeParams::gradientSize, 3057, 3056, 0, 100);
        // Positions 0 to 100 stand for 0.00 to 1.00, which agrees with the default shownMin and
        // shownMax; position 35 stores 0.35. Changing the step means changing the range with it.
        c.step = 0.01;
        return c;
    }
};

class CVTransFadeDlg final : public CVTransFamilyDlg {
public:
    CVTransFadeDlg(CWndCore* parent, CVTransFade& t) : CVTransFamilyDlg(parent, 373, {Overlap(t)}) {}

private:
    static VTransDlgControl Overlap(CVTransFade& t)
    {
        // Filled in by hand because the value is stored through SetOverlap and not through
        // SetParam, which Bind would use. The kind and the lower limit keep their defaults, a
        // trackbar from 0.
        VTransDlgControl c;
        c.id = 3044;
        c.label = 3043;
        c.max = 100;
        c.step = 0.01;
        c.get = [&t] { return t.GetParamsRecord().overlap; };
        c.set = [&t](double value) { return t.SetOverlap(value); };
        return c;
    }
};

class CVTransCompositor1Dlg final : public CVTransFamilyDlg {
public:
    CVTransCompositor1Dlg(CWndCore* parent, CVTransCompositor1& t)
        : CVTransFamilyDlg(parent, 388, {Operation(t)})
    {
    }

private:
    // The record's index is selected as it stands: one out of range selects nothing.
    static VTransDlgControl Operation(CVTransCompositor1& t)
    {
        VTransDlgControl c = Bind(Kind::Combo, t, &Compositor1Params::operation, 3061);
        // The names arrive as a plain pointer without a length, so the Combo helper cannot take
        // them and the count is given here.
        c.items = std::span<const char16_t* const>(CompositorOpNames(), size_t(kCompositorOpCount));
        c.clampShown = false;
        return c;
    }
};

class CVTransBarnDoorsDlg final : public CVTransFamilyDlg {
public:
    CVTransBarnDoorsDlg(CWndCore* parent, CVTransBarnDoors& t)
        : CVTransFamilyDlg(parent, 372, {Check(t, &BarnDoorsParams::insideOut, 3041),
                                         Check(t, &BarnDoorsParams::horizontal, 3042)})
    {
    }
};

// The dialog of one family over the instance, when the instance is of that family.
template <class Dialog, class Family>
CWndCore* Make(CVTransBase* transition, CWndCore* parent)
{
    // Guards against a class id that does not fit the instance: the cast then gives null and no
    // dialog is made. Otherwise the new dialog is returned as a plain pointer that nothing here
    // keeps.
    auto* family = dynamic_cast<Family*>(transition);
    return family ? new Dialog(parent, *family) : nullptr;
}

// Pairs a catalogue row with the function that makes its dialog; all instances of Make have the
// same signature, so they fit in one table.
struct Maker {
    int32_t row;
    CWndCore* (*make)(CVTransBase*, CWndCore*);
};

// A family missing from this table gets no dialog. Each entry must pair a dialog with the family
// its row names, as a wrong pairing fails the cast in Make and yields null.
const Maker kMakers[] = {
    {kVideoTransRowZigZag, &Make<CVTransZigZagDlg, CVTransZigZag>},
    {kVideoTransRowSpiral, &Make<CVTransSpiralDlg, CVTransSpiral>},
    {kVideoTransRowWheel, &Make<CVTransWheelDlg, CVTransWheel>},
    {kVideoTransRowBlinds, &Make<CVTransBlindsDlg, CVTransBlinds>},
    {kVideoTransRowSlide, &Make<CVTransSlideDlg, CVTransSlide>},
    {kVideoTransRowPixelate, &Make<CVTransPixelateDlg, CVTransPixelate>},
    {kVideoTransRowCheckerBoard, &Make<CVTransCheckerBoardDlg, CVTransCheckerBoard>},
    {kVideoTransRowStrips, &Make<CVTransStripsDlg, CVTransStrips>},
    {kVideoTransRowStretch, &Make<CVTransStretchDlg, CVTransStretch>},
    {kVideoTransRowRandomBars, &Make<CVTransRandomBarsDlg, CVTransRandomBars>},
    {kVideoTransRowRadialWipe, &Make<CVTransRadialWipeDlg, CVTransRadialWipe>},
    {kVideoTransRowIris, &Make<CVTransIrisDlg, CVTransIris>},
    {kVideoTransRowGradientWipe, &Make<CVTransGradientWipeDlg, CVTransGradientWipe>},
    {kVideoTransRowFade, &Make<CVTransFadeDlg, CVTransFade>},
    {kVideoTransRowCompositor1, &Make<CVTransCompositor1Dlg, CVTransCompositor1>},
    {kVideoTransRowBarnDoors, &Make<CVTransBarnDoorsDlg, CVTransBarnDoors>},
    {kVideoTransRowSplitScreen, &Make<CVTransSplitScreenDlg, CVTransSplitScreen>},
    {kVideoTransRowSmpteWipes, &Make<CVTransSmpteWipesDlg, CVTransSmpteWipes>},
    {kVideoTransRowCompositor2, &Make<CVTransCompositor2Dlg, CVTransCompositor2>},
};

}  // namespace

CWndCore* VTransDlg_Create(const Guid& clsid, CVTransBase* transition, CWndCore* parent)
{
    if (!transition) return nullptr;
    // The class id alone chooses the entry, and the first match decides: if the instance is of
    // another family the result is null, and no later entry is tried.
    for (const Maker& m : kMakers)
        if (VideoTrans_GetRow(m.row)->clsid == clsid) return m.make(transition, parent);
    return nullptr;
}

}  // namespace velmor
