// The settings dialogs of the video effect families, opened from a manager over the
// program's templates and driven by synthetic mouse and keys: what they show of a
// record, what each control stores in the manager's private instance, the picture that
// follows, OK and Cancel, and every dialog on an X display.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ProgramDialogs.h"
#include "FrameHelpers.h"
#include "TestHome.h"
#include "TestNode.h"
#include "XvfbChild.h"
#include "effects/VideoEffMgr.h"
#include "effects/VideoFX.h"
#include "effects/dialogs/EffectDialogs.h"
#include "effects/dialogs/VFXFamilyDialogs.h"
#include "effects/tables/VideoFxCatalogue.h"
#include "foundation/SysTimer.h"
#include "mixdoc/EffectCatalogue.h"
#include "mixdoc/SpecEffect.h"
#include "platform/resources/ResModule.h"
#include "platform/window/WinInject.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinMessages.h"
#include "platform/window/WinQt.h"
#include "platform/window/Window.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/ColourPicker.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobColorButton.h"
#include "toolkit/GrobComboBox.h"
#include "toolkit/GrobIconButton.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/GrobRangeSlider.h"
#include "toolkit/MsgLoop.h"
#include "toolkit/Tooltip.h"
#include "toolkit/WndText.h"

using namespace velmor;

namespace {

// Heard from a document's effect while its dialog is being edited; storing the parameters on OK is
// told by kSpecEvtEffectParams instead.
constexpr int32_t kEvtEdited = 74;

// Handles posted messages until the queue is empty. The limit of 1000 ends the loop even if
// handling one message keeps posting another.
void Pump()
{
    PostedMessage message;
    for (int i = 0; i < 1000 && WinMsg_Peek(message, true); ++i) WinMsg_Dispatch(message);
}

// Ten steps of the graphic objects' clock: two of their 50 ms ticks.
void Ticks()
{
    // Twelve steps of 10 ms make 120 ms, so two 50 ms ticks pass with 20 ms to spare. Pumping
    // after each step lets what a timer posted be handled before the clock moves again.
    for (int i = 0; i < 12; ++i) {
        SysTimer_TestStep(10);
        Pump();
    }
}

WindowId Window(CVFXFamilyDlg* dialog) { return dialog->GetWindow(); }

// A move names no button of its own; a button held during it is told through keys alone. The queue
// is emptied before returning, so callers can check the outcome at once.
void Mouse(CVFXFamilyDlg* dialog, WinMouseAction action, CPointV at, uint32_t keys)
{
    WinInject_Mouse(Window(dialog), action, action == WinMouseAction::Move ? WinMouseButton::None : WinMouseButton::Left,
                    at.x, at.y, keys);
    Pump();
}

// A left-button drag through the points, with the keys held.
void Drag(CVFXFamilyDlg* dialog, std::vector<CPointV> points, uint32_t keys = 0)
{
    // The press and the moves carry the left-button state, the release does not, as the button is
    // up by then. The list must hold at least one point; with exactly one there are no moves and
    // the drag is a plain click.
    Mouse(dialog, WinMouseAction::Press, points.front(), keys | kKeyStateLButton);
    for (size_t i = 1; i < points.size(); ++i) Mouse(dialog, WinMouseAction::Move, points[i], keys | kKeyStateLButton);
    Mouse(dialog, WinMouseAction::Release, points.back(), keys);
}

void Click(CVFXFamilyDlg* dialog, const CGrob& control)
{
    const CPointV at = control.GetRect().CenterPoint();
    Drag(dialog, {at});
}

// The thumb dragged along by dx pixels.
void DragThumb(CVFXFamilyDlg* dialog, const CGrobRangeSlider& slider, int32_t dx)
{
    // The thumb's place is read once, before the press, because it moves with the drag. The way is
    // split in two moves: a dx of 12 goes to +6 and then to +12.
    const CPointV at = slider.GetThumb1().rect.CenterPoint();
    Drag(dialog, {at, CPointV(at.x + dx / 2, at.y), CPointV(at.x + dx, at.y)});
}

// Keys typed into the control, given the focus.
void Keys(CVFXFamilyDlg* dialog, CGrob& control, std::vector<uint32_t> keys)
{
    // Keys are sent to the window and not to a control, so the focus has to be set first for them
    // to reach this one.
    control.SetFocus();
    for (uint32_t key : keys) {
        WinInject_Key(Window(dialog), key, true, 0);
        WinInject_Key(Window(dialog), key, false, 0);
        Pump();
    }
}

// What a slider tells its owner when the user leaves it at the value.
void Slide(CVFXFamilyDlg* dialog, CGrobRangeSlider& slider, float value)
{
    // Calling the listener directly allows exact values such as 730.6, which a drag in whole
    // pixels could hardly hit.
    slider.SetValue(value);
    static_cast<CGrobCtrlListener*>(dialog)->OnCtrlChanged(&slider);
}

// As a vector, so that one comparison covers the four edges and a failure prints them.
std::vector<int32_t> Edges(const CRectV& r) { return {r.left, r.top, r.right, r.bottom}; }

std::string Text(const CGrob* control) { return control->GetText().ToUtf8(); }

// The id must belong to a control of type T, since the result is a reference. A missing id and a
// control of another type both give null from the cast and are reported with the id.
template <class T>
T& Control(CVFXFamilyDlg* dialog, int32_t id)
{
    T* control = dynamic_cast<T*>(dialog->FindControl(id));
    EXPECT_NE(control, nullptr) << id;
    return *control;
}

// Reads the instance the dialog is editing, not the document: the manager's private one for a
// document's effect, the test's own for Borders. The document's blob stays as it was until OK.
template <class Dialog>
typename Dialog::Params Edited(Dialog* dialog)
{
    return dialog->GetFamily().GetParamsRecord();
}

// Takes the base dialog so that the functions for different families have one signature and fit
// one table. The cast is unchecked, so Dialog must be the dialog's real type.
template <class Dialog>
std::pair<float, float> Centre(CVFXFamilyDlg* dialog)
{
    const auto p = Edited(static_cast<Dialog*>(dialog));
    return {p.centreX, p.centreY};
}

// A copy, so that it still holds the old bytes after the effect has stored new ones.
std::vector<uint8_t> Blob(const CSpecEffect* effect)
{
    return std::vector<uint8_t>(effect->GetParams(), effect->GetParams() + effect->GetParamsSize());
}

// Row by row from y = 0, so two frames of one size can be compared as a whole; 64 by 48 gives 3072
// values.
std::vector<uint32_t> Pixels(const CVideoBuffer& frame)
{
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < frame.GetHeight(); ++y)
        for (int32_t x = 0; x < frame.GetWidth(); ++x) pixels.push_back(PixelAt(frame, x, y));
    return pixels;
}

// The window layer, the program's resources and the dialog layer as the program connects
// them; documents effects drawn by one manager.
class VideoFxDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Test mode comes before the timers start, and Ticks then moves their clock by hand, so a
        // test does not depend on how fast the machine is.
        SysTimer_SetTestMode(true, 1000000);
        SysTimer_Init();
        // An ASSERT that fails inside a helper leaves just that helper; this wrapper makes SetUp
        // stop as well. The module stays null if loading did not get that far.
        ASSERT_NO_FATAL_FAILURE(velmor::test::ProgramDialogs_Start(VELMOR_WENDRA, &module));
        Effects_InstallCatalogue();
        // Without this connection ShowSettings opens nothing and makes no private instance, so
        // Open would return null.
        EffectDialogs_Connect();
    }
    // Takes things down from the users to what they use: bindings, dialogs, the dialog layer,
    // instances and effects, then resources, windows and timers. It also runs after a SetUp that
    // stopped half-way.
    void TearDown() override
    {
        // Releasing an effect whose dialog is still open ends that dialog as cancelled, so a test
        // may leave its dialogs open.
        for (size_t i = 0; i < effects.size(); ++i) mgr->ReleaseInstance(effects[i].get(), &entries[i]);
        // The manager does not know these instances, so their dialogs are closed here, before the
        // instances they edit are destroyed further down.
        for (auto& borders : bordersInstances) VideoFX_CloseDialog(borders.get());
        DlgMgr_Kill();
        // Messages posted while the dialogs closed are handled now, while the effects and the
        // dialog layer still exist.
        Pump();
        EffectDialogs_Disconnect();
        bordersInstances.clear();
        // The hook is global; one left by the Borders test would answer for the colour picker in
        // later tests.
        ColourPicker_SetHook(nullptr);
        effects.clear();
        EffectCatalogue_Install(nullptr);
        GIDX_Kill();
        DlgResParser_Kill();
        if (module) Res_FreeModule(module);
        WinSys_Stop();
        SysTimer_Kill();
        SysTimer_SetTestMode(false);
    }

    // A document effect of the family, its record changed by edit before the manager binds it.
    template <class Family>
    CSpecEffect* Add(const char16_t* name, std::function<void(typename CVFXRecordDlg<Family>::Params&)> edit = {})
    {
        // The name and Family must mean the same effect: the name picks the class id, while Family
        // shapes the record that is stored. An unknown name is reported, and the null row is then
        // kept away from VideoFX_InitEffect.
        const VideoFxRow* row = VideoFX_FindByName(name);
        EXPECT_NE(row, nullptr);
        effects.emplace_back(SpecEffect_New(root.get()));
        CSpecEffect* effect = effects.back().get();
        EXPECT_TRUE(row && VideoFX_InitEffect(row->clsid, effect));
        if (edit) {
            // A temporary instance supplies the family's default record, edit changes some of its
            // fields, and SaveParams writes the result into the effect. Values a dialog could not
            // produce, such as Tinge's red of 250, reach the document this way.
            Family family;
            auto record = family.GetParamsRecord();
            edit(record);
            family.SetParamsRecord(record);
            family.SaveParams(effect);
        }
        // Added in step with effects, so that entries[i] is the binding of effects[i]; Draw and
        // TearDown both rely on that.
        entries.push_back(mgr->GetInstance(effect));
        return effect;
    }
    // ShowSettings returns nothing, so the dialog is found in two steps: the manager gives the
    // private instance for the effect, and the dialog layer gives the dialog for that instance.
    // The result is null if nothing opened or the dialog is of another family, so callers assert
    // on it.
    template <class Dialog>
    Dialog* Open(CSpecEffect* effect, CVideoBuffer* preview = nullptr)
    {
        mgr->ShowSettings(effect, preview, nullptr, CPointV());
        Pump();
        CVideoEffInstance* pair = mgr->GetDialogInstance(effect);
        auto* dialog = pair ? dynamic_cast<Dialog*>(EffectDialogs_Find(pair->effect)) : nullptr;
        EXPECT_NE(dialog, nullptr);
        // Runs two ticks so that what the dialog does on its first ones is over before a test
        // acts.
        if (dialog) Ticks();
        return dialog;
    }
    // For tests that go through several families in one loop and need just the common base.
    CVFXFamilyDlg* OpenAny(CSpecEffect* effect, CVideoBuffer* preview = nullptr)
    {
        return Open<CVFXFamilyDlg>(effect, preview);
    }
    // Borders is made by the factory only, never for a document's effect: its dialog is
    // shown over an instance of the test's own.
    CVFXBordersDlg* OpenBorders(std::function<void(VFXBordersParams&)> edit = {}, CVideoBuffer* preview = nullptr)
    {
        // Kept in the fixture because the dialog goes on using the instance after this call. Each
        // is allocated on its own, so a second call that makes the vector grow does not move the
        // first.
        bordersInstances.push_back(std::make_unique<CVFXBorders>());
        CVFXBorders& borders = *bordersInstances.back();
        VFXBordersParams record = borders.GetParamsRecord();
        if (edit) edit(record);
        borders.SetParamsRecord(record);
        EXPECT_TRUE(VideoFX_ShowDialog(&borders, {nullptr, preview, nullptr}, CPointV(), nullptr));
        Pump();
        auto* dialog = dynamic_cast<CVFXBordersDlg*>(EffectDialogs_Find(&borders));
        EXPECT_NE(dialog, nullptr);
        if (dialog) Ticks();
        return dialog;
    }
    // The effect drawn by the manager at level 30 on a fixed picture (at 50 Rotate turns by
    // half a turn either way).
    std::vector<uint32_t> Draw(CSpecEffect* effect)
    {
        // The effect must come from Add. For any other the search ends at effects.size(), which is
        // no valid index into entries.
        const size_t i = size_t(std::find_if(effects.begin(), effects.end(), [&](auto& e) { return e.get() == effect; }) -
                                effects.begin());
        // A new frame with the same pattern each time, since the effect is applied in place. Two
        // results then differ through the parameters alone. At level 50, half a turn to the left
        // and to the right give one picture, and a changed direction would not show.
        FrameRef frame(PatternFrame(64, 48, 7));
        // While the effect's dialog is open this draws with the private instance, otherwise with
        // the shared one; the tests use it to see both.
        mgr->ApplyEffect(frame.f, 30.0f, effect, &entries[i], 0.5);
        return Pixels(*frame);
    }

    ResModule* module = nullptr;
    // Declared before the effects made under it, and so destroyed after them.
    SpecRef<CTestNode> root{new CTestNode(nullptr, kSpecKindRoot)};
    std::vector<SpecRef<CSpecEffect>> effects;
    std::vector<CVideoEffEntry*> entries;
    SpecRef<CVideoEffMgr> mgr{new CVideoEffMgr};
    // Pointers and not values, because open dialogs hold on to the addresses.
    std::vector<std::unique_ptr<CVFXBorders>> bordersInstances;
};

}  // namespace

TEST_F(VideoFxDialogs, TingePresetsFollowTheSliders)
{
    // Red lies above what the slider can show and the three values match no preset, so the dialog
    // has to open with row 0 of the list, the dashes.
    CSpecEffect* effect = Add<CVFXTinge>(u"Tinge", [](VFXTingeParams& p) {
        p.red = 250.0f;
        p.green = 10.0f;
        p.blue = 20.0f;
    });
    auto* dialog = Open<CVFXTingeDlg>(effect);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Wnd_GetText(Window(dialog)).ToUtf8(), "Tinge Parameters");
    auto& red = Control<CGrobPercentSlider>(dialog, CVFXTingeDlg::kRedId);
    auto& blue = Control<CGrobPercentSlider>(dialog, CVFXTingeDlg::kBlueId);
    auto& presets = Control<CGrobComboBox>(dialog, CVFXTingeDlg::kPresetsId);
    EXPECT_EQ(Text(&red.GetCaption()), "Red");
    EXPECT_EQ(Text(&Control<CGrobLabel>(dialog, CVFXTingeDlg::kPresetsLabelId)), "Presets");
    ASSERT_EQ(presets.GetCount(), CVFXTinge::kPresetCount);
    EXPECT_EQ(presets.GetItemText(0).ToUtf8(), "--------");
    // A stored 250 shows as 199.
    EXPECT_FLOAT_EQ(red.GetValue(), 199.0f);
    EXPECT_EQ(Text(&red.GetValueLabel()), "199.0%");
    EXPECT_EQ(presets.GetCurSel(), 0);

    // Found by its text, so the test does not depend on where the preset stands in the list. The
    // check after the loop fails both when it is missing, at -1, and when no other preset comes
    // before it.
    int32_t dusk = -1;
    for (int32_t row = 0; row < presets.GetCount(); ++row)
        if (presets.GetItemText(row).ToUtf8() == "Dusk") dusk = row;
    ASSERT_GT(dusk, 1);
    // The list stands on row 0, so as many Down keys as the row number end on Dusk. The presets
    // passed on the way are chosen too, and the last one has to win.
    std::vector<uint32_t> down(size_t(dusk), kVkDown);
    Keys(dialog, presets, down);
    Ticks();
    EXPECT_EQ(presets.GetCurSel(), dusk);
    // The record takes the preset's exact value while the label rounds it: blue is stored as 73.41
    // and shown as 73.4%.
    EXPECT_NEAR(Edited(dialog).red, 139.21f, 1e-4);
    EXPECT_NEAR(Edited(dialog).green, 109.76f, 1e-4);
    EXPECT_NEAR(Edited(dialog).blue, 73.41f, 1e-4);
    EXPECT_NEAR(red.GetValue(), 139.21f, 1e-4);
    EXPECT_EQ(Text(&blue.GetValueLabel()), "73.4%");

    // Row 0 changes nothing.
    Keys(dialog, presets, {kVkHome});
    Ticks();
    EXPECT_NEAR(Edited(dialog).red, 139.21f, 1e-4);

    // A slider dragged away from the preset: "--------" once the drag has ended.
    Keys(dialog, presets, down);
    // The Home key above left row 0 chosen, so the same Down keys reached Dusk again. Twelve
    // pixels are enough to move blue off 73.41 by more than 0.1.
    DragThumb(dialog, blue.GetSlider(), 12);
    Ticks();
    EXPECT_GT(std::fabs(Edited(dialog).blue - 73.41f), 0.1f);
    EXPECT_FLOAT_EQ(Edited(dialog).blue, blue.GetValue());
    EXPECT_EQ(presets.GetCurSel(), 0);

    // The slider menu's "Center" stores what it shows.
    auto& green = Control<CVFXTingeSlider>(dialog, CVFXTingeDlg::kGreenId);
    // Runs the command without opening a menu. Center means 50 here, not half of the 199 that red
    // reached above.
    green.RunMenu(CGrobPercentSlider::kCmdCenter);
    EXPECT_FLOAT_EQ(Edited(dialog).green, 50.0f);
    EXPECT_EQ(Text(&green.GetValueLabel()), "50.0%");
}

// The combo box's rows and the stored direction codes are numbered differently, so a row must be
// translated: row 2, Left, is stored as 1.
TEST_F(VideoFxDialogs, SlideDirectionsByCode)
{
    const struct {
        const char16_t* name;
        bool in;
    } cases[] = {{u"Slide In", true}, {u"Slide Out", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(CStr(c.name).ToUtf8());
        // Code 9 belongs to no row. The box then shows no selection, and the 9 stays in the record
        // until a row is chosen, so opening the dialog alone alters nothing.
        CSpecEffect* effect = c.in ? Add<CVFXSlideIn>(c.name, [](VFXSlideInParams& p) { p.direction = 9; })
                                   : Add<CVFXSlideOut>(c.name, [](VFXSlideOutParams& p) { p.direction = 9; });
        CVFXFamilyDlg* dialog = OpenAny(effect);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(Wnd_GetText(Window(dialog)).ToUtf8(), CStr(c.name).ToUtf8() + " Parameters");
        auto& combo = Control<CGrobComboBox>(dialog, c.in ? CVFXSlideInDlg::kDirectionId : CVFXSlideOutDlg::kDirectionId);
        ASSERT_EQ(combo.GetCount(), kVFXSlideDirectionCount);
        EXPECT_EQ(combo.GetItemText(2).ToUtf8(), "Left");
        EXPECT_EQ(combo.GetCurSel(), -1);
        // The two families have separate record types, so the common base cannot give the field;
        // each branch casts to its own dialog.
        auto direction = [&] {
            return c.in ? static_cast<CVFXSlideInDlg*>(dialog)->GetFamily().GetParamsRecord().direction
                        : static_cast<CVFXSlideOutDlg*>(dialog)->GetFamily().GetParamsRecord().direction;
        };
        EXPECT_EQ(direction(), 9);
        // From no selection, -1, three Down keys pass through rows 0 and 1 and stop on row 2.
        Keys(dialog, combo, {kVkDown, kVkDown, kVkDown});
        EXPECT_EQ(combo.GetCurSel(), 2);
        EXPECT_EQ(direction(), 1);
    }
}

TEST_F(VideoFxDialogs, PixelateAreaOverALetterboxedPreview)
{
    CSpecEffect* effect = Add<CVFXPixelate>(u"Pixelate");
    FrameRef preview(PatternFrame(320, 240, 3));
    auto* dialog = Open<CVFXPixelateDlg>(effect, preview.f);
    ASSERT_NE(dialog, nullptr);
    // The preview keeps its 4:3 shape in the 640 by 360 box: at full height it is 360 * 4 / 3 =
    // 480 wide, which leaves bars of (640 - 480) / 2 = 80 on both sides. The picture thus runs
    // from 80 to 560.
    const CRectV box = dialog->GetPreviewRect();
    ASSERT_EQ(box.Width(), 640);
    ASSERT_EQ(box.Height(), 360);
    const CRectV picture = dialog->GetPictureRect();
    EXPECT_EQ(Edges(picture), Edges(CRectV(box.left + 80, box.top, box.left + 560, box.bottom)));
    // The stored 0.2..0.8 over the picture.
    CGrobAreaSelect& selector = *dialog->GetSelector();
    EXPECT_TRUE(selector.IsVisible());
    // Fractions count from the picture's edges, not the box's: 0.2 * 480 = 96 and 0.8 * 480 = 384
    // across, 0.2 * 360 = 72 and 0.8 * 360 = 288 down.
    EXPECT_EQ(Edges(selector.GetRect()),
              Edges(CRectV(picture.left + 96, picture.top + 72, picture.left + 384, picture.top + 288)));

    // A Shift-drag from one corner to another.
    const CPointV a(picture.left + 48, picture.top + 36), b(picture.left + 432, picture.top + 324);
    // The corners give 48 / 480 and 36 / 360, both 0.1, and 432 / 480 and 324 / 360, both 0.9. The
    // short first move leaves the row of the press, which a new selection needs in order to start.
    Drag(dialog, {a, CPointV(a.x + 10, a.y + 10), b}, kKeyStateShift);
    auto area = [&] {
        const VFXPixelateParams p = Edited(dialog);
        return std::vector<float>{p.left, p.top, p.right, p.bottom};
    };
    const std::vector<float> corners = area();
    const float want[4] = {0.1f, 0.1f, 0.9f, 0.9f};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(corners[size_t(i)], want[i], 1e-6) << i;

    // A Shift press let go before leaving its row: nothing changes; nor does a press
    // without Shift.
    const CPointV c(picture.left + 10, picture.top + 10);
    // The press at (10, 10) in the picture lies outside the selection, which now starts at (48,
    // 36), so neither drag below takes hold of the selector itself.
    const CRectV shown = selector.GetRect();
    Drag(dialog, {c, CPointV(c.x + 30, c.y)}, kKeyStateShift);
    Drag(dialog, {c, CPointV(c.x + 30, c.y + 30)});
    // Gives a late report time to arrive; without it the check that nothing changed could pass too
    // early.
    Ticks();
    EXPECT_EQ(area(), corners);
    EXPECT_EQ(Edges(selector.GetRect()), Edges(shown));

    // The tooltip over the picture outside the selection, none over it.
    Mouse(dialog, WinMouseAction::Move, CPointV(box.left + 5, box.top + 5), 0);
    // Five pixels in is still inside the left bar, so the tip belongs to the whole preview box and
    // not just to the picture.
    EXPECT_EQ(dialog->GetTooltip()->GetText().ToUtf8(), CStr(CVFXPixelateDlg::kTooltip).ToUtf8());
    Mouse(dialog, WinMouseAction::Move, selector.GetRect().CenterPoint(), 0);
    EXPECT_TRUE(dialog->GetTooltip()->GetText().IsEmpty());

    // Drawn wholly in the left bar: an empty area, and the picture unchanged.
    const std::vector<uint32_t> before = [&] {
        // The same size and pattern as Draw uses, but with no effect applied.
        FrameRef frame(PatternFrame(64, 48, 7));
        return Pixels(*frame);
    }();
    // With the area at 0.1 to 0.9 the effect must change the picture; otherwise the equality after
    // the empty area would prove nothing.
    EXPECT_NE(Draw(effect), before);
    // The drag runs from 10 to 60 pixels into the box, short of the picture's left edge at 80, so
    // the two do not meet. The record then gets four zeros and does not keep the former area.
    const CPointV bar(box.left + 10, box.top + 20);
    Drag(dialog, {bar, CPointV(bar.x + 10, bar.y + 10), CPointV(box.left + 60, box.top + 200)}, kKeyStateShift);
    EXPECT_EQ(area(), std::vector<float>(4, 0.0f));
    EXPECT_EQ(Draw(effect), before);

    // The menu's Max Size, then Reset.
    selector.ApplyMenuChoice(CGrobAreaSelect::kMenuMax);
    EXPECT_EQ(area(), (std::vector<float>{0.0f, 0.0f, 1.0f, 1.0f}));
    // Reset clears the area to zeros; it does not bring back the 0.2 to 0.8 the dialog opened
    // with.
    selector.ApplyMenuChoice(CGrobAreaSelect::kMenuReset);
    EXPECT_EQ(area(), std::vector<float>(4, 0.0f));

    // The check boxes.
    Click(dialog, Control<CGrobIconButton>(dialog, CVFXPixelateDlg::kVerticalId));
    // The vertical flag goes off and the horizontal one keeps its 1, so each box writes a field of
    // its own.
    EXPECT_EQ(Edited(dialog).vertical, 0);
    EXPECT_EQ(Edited(dialog).horizontal, 1);
}

TEST_F(VideoFxDialogs, PixelateWithoutAPreviewSelectsOverItsControl)
{
    // The right half across and the upper half down. With no preview the whole 640 by 360 box
    // counts as the picture, so the selector must start 320 pixels in and end 180 pixels down.
    CSpecEffect* effect = Add<CVFXPixelate>(u"Pixelate", [](VFXPixelateParams& p) {
        p.left = 0.5f;
        p.top = 0.0f;
        p.right = 1.0f;
        p.bottom = 0.5f;
    });
    auto* dialog = Open<CVFXPixelateDlg>(effect);
    ASSERT_NE(dialog, nullptr);
    const CRectV box = dialog->GetPreviewRect();
    EXPECT_EQ(Edges(dialog->GetPictureRect()), Edges(box));
    EXPECT_EQ(Edges(dialog->GetSelector()->GetRect()), Edges(CRectV(box.left + 320, box.top, box.right, box.top + 180)));
    // 64 / 640 and 36 / 360 are both 0.1, and the end point at 320 and 180 is the middle, 0.5. The
    // start lies left of the present selection, so the press does not land on it.
    const CPointV a(box.left + 64, box.top + 36);
    Drag(dialog, {a, CPointV(a.x + 5, a.y + 5), CPointV(box.left + 320, box.top + 180)}, kKeyStateShift);
    const VFXPixelateParams p = Edited(dialog);
    EXPECT_FLOAT_EQ(p.left, 0.1f);
    EXPECT_FLOAT_EQ(p.top, 0.1f);
    EXPECT_FLOAT_EQ(p.right, 0.5f);
    EXPECT_FLOAT_EQ(p.bottom, 0.5f);

    // A preview of no size: no picture, so the selector stays hidden and an area drawn
    // over the control is empty.
    FrameRef empty(new CVideoBuffer(CPointV(0, 0), kPixelRgb32));
    // Opened while the first dialog is still up: each effect has a private instance of its own, so
    // the two do not disturb each other.
    auto* second = Open<CVFXPixelateDlg>(Add<CVFXPixelate>(u"Pixelate"), empty.f);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->GetPictureRect().IsEmpty());
    EXPECT_FALSE(second->GetSelector()->IsVisible());
    // The points come from the first dialog's box, which suits the second as both have the same
    // layout. The default area must give way to zeros, as there is no picture to take fractions
    // of.
    Drag(second, {a, CPointV(a.x + 5, a.y + 5), CPointV(box.left + 320, box.top + 180)}, kKeyStateShift);
    Ticks();
    const VFXPixelateParams q = Edited(second);
    EXPECT_EQ((std::vector<float>{q.left, q.top, q.right, q.bottom}), std::vector<float>(4, 0.0f));
}

TEST_F(VideoFxDialogs, BordersColourWidthAndShape)
{
    // The width and colour are left at their defaults, which the checks below expect as 1.000 and
    // 255.
    auto* dialog = OpenBorders([](VFXBordersParams& p) {
        p.softness = 0.25f;
        p.shape = 3;
    });
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Wnd_GetText(Window(dialog)).ToUtf8(), "Border Parameters");
    auto& type = Control<CGrobComboBox>(dialog, CVFXBordersDlg::kTypeId);
    auto& fill = Control<CGrobComboBox>(dialog, CVFXBordersDlg::kFillId);
    ASSERT_EQ(type.GetCount(), CVFXBorders::kShapeCount);
    EXPECT_EQ(type.GetCurSel(), 3);
    ASSERT_EQ(fill.GetCount(), 1);
    EXPECT_EQ(fill.GetItemText(0).ToUtf8(), "Default");
    EXPECT_EQ(fill.GetCurSel(), 0);
    CGrobColorButton& colour = *dialog->GetColourButton();
    EXPECT_TRUE(colour.IsEnabled());
    // The width is shown with three decimals and the softness with two, though both are fractions.
    EXPECT_EQ(Text(&Control<CGrobLabel>(dialog, CVFXBordersDlg::kWidthLabelId)), "1.000");
    EXPECT_EQ(Text(&Control<CGrobLabel>(dialog, CVFXBordersDlg::kSoftnessLabelId)), "0.25");

    // The hook answers in place of the picker's window. False means the user gave up, so the
    // colour must stay as it was; the next hook returns true, and its colour is stored.
    ColourPicker_SetHook([](WindowId, const CPointV&, DrawColour&) { return false; });
    Click(dialog, colour);
    EXPECT_EQ(Edited(dialog).colour, 255);
    ColourPicker_SetHook([](WindowId, const CPointV&, DrawColour& c) {
        c = 0x336699;
        return true;
    });
    Click(dialog, colour);
    EXPECT_EQ(Edited(dialog).colour, 0x336699);

    Slide(dialog, Control<CGrobRangeSlider>(dialog, CVFXBordersDlg::kWidthId), 1.25f);
    EXPECT_FLOAT_EQ(Edited(dialog).width, 1.25f);
    EXPECT_EQ(Text(&Control<CGrobLabel>(dialog, CVFXBordersDlg::kWidthLabelId)), "1.250");
    // Moving one slider must not rewrite the other's label.
    EXPECT_EQ(Text(&Control<CGrobLabel>(dialog, CVFXBordersDlg::kSoftnessLabelId)), "0.25");
    Keys(dialog, type, {kVkDown});
    EXPECT_EQ(Edited(dialog).shape, 4);

    // A stored fill outside the list: no row, and the colour button disabled.
    auto* second = OpenBorders([](VFXBordersParams& p) { p.fill = 2; });
    ASSERT_NE(second, nullptr);
    // The list has one row, number 0, so a stored 2 selects nothing. The colour button depends on
    // the fill and comes back once Down has moved from -1 to row 0 and stored 0.
    EXPECT_EQ(Control<CGrobComboBox>(second, CVFXBordersDlg::kFillId).GetCurSel(), -1);
    EXPECT_FALSE(second->GetColourButton()->IsEnabled());
    Keys(second, Control<CGrobComboBox>(second, CVFXBordersDlg::kFillId), {kVkDown});
    EXPECT_EQ(Edited(second).fill, 0);
    EXPECT_TRUE(second->GetColourButton()->IsEnabled());
}

// What the dialogs show of stored values, and the centre pickers.
TEST_F(VideoFxDialogs, ShownValuesAndCentrePickers)
{
    {
        CSpecEffect* zoom = Add<CVFXZoom>(u"Zoom", [](VFXZoomParams& p) {
            p.zoomOut = 50;
            p.zoomIn = 250;
        });
        auto* dialog = Open<CVFXZoomDlg>(zoom);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(Text(&Control<CGrobLabel>(dialog, CVFXZoomDlg::kOutLabelId)), "50%");
        EXPECT_EQ(Text(&Control<CGrobLabel>(dialog, CVFXZoomDlg::kInLabelId)), "250%");
        // The record holds whole percents and drops the fraction: 730.6 becomes 730 where rounding
        // would give 731. The label shows what was stored.
        Slide(dialog, Control<CGrobRangeSlider>(dialog, CVFXZoomDlg::kInId), 730.6f);
        EXPECT_EQ(Edited(dialog).zoomIn, 730);
        EXPECT_EQ(Text(&Control<CGrobLabel>(dialog, CVFXZoomDlg::kInLabelId)), "730%");
    }
    {
        CSpecEffect* vibrate = Add<CVFXVibrate>(u"Vibrate", [](VFXVibrateParams& p) { p.horizontal = 120.0f; });
        auto* dialog = Open<CVFXVibrateDlg>(vibrate);
        ASSERT_NE(dialog, nullptr);
        // A stored 120 lies past the slider's end and is shown there, at 99.99, in both the thumb
        // and the label.
        EXPECT_FLOAT_EQ(Control<CGrobRangeSlider>(dialog, CVFXVibrateDlg::kHorizontalId).GetValue(), 99.99f);
        EXPECT_EQ(Text(&Control<CGrobLabel>(dialog, CVFXVibrateDlg::kHorizontalLabelId)), "99.99%");
        Slide(dialog, Control<CGrobRangeSlider>(dialog, CVFXVibrateDlg::kVerticalId), 12.34f);
        EXPECT_FLOAT_EQ(Edited(dialog).vertical, 12.34f);
        EXPECT_EQ(Text(&Control<CGrobLabel>(dialog, CVFXVibrateDlg::kVerticalLabelId)), "12.34%");
    }
    {
        CSpecEffect* clone = Add<CVFXClone>(u"Clone", [](VFXCloneParams& p) { p.maxRows = 40; });
        auto* dialog = Open<CVFXCloneDlg>(clone);
        ASSERT_NE(dialog, nullptr);
        // The slider ends at 32 rows, so a stored 40 is shown as 32.
        EXPECT_FLOAT_EQ(Control<CGrobRangeSlider>(dialog, CVFXCloneDlg::kRowsId).GetValue(), 32.0f);
        EXPECT_EQ(Text(&Control<CGrobLabel>(dialog, CVFXCloneDlg::kRowsLabelId)), "32");
    }
    {
        CSpecEffect* swirl = Add<CVFXSwirl>(u"Swirl", [](VFXSwirlParams& p) { p.skew = 70; });
        auto* dialog = Open<CVFXSwirlDlg>(swirl);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(Wnd_GetText(Window(dialog)).ToUtf8(), "Swirl Parameters");
        // Depth is cut to whole percents as well, 33.9 to 33. The labels of skew and size keep
        // what they showed on opening.
        Slide(dialog, Control<CGrobRangeSlider>(dialog, CVFXSwirlDlg::kDepthId), 33.9f);
        EXPECT_EQ(Edited(dialog).depth, 33);
        EXPECT_EQ(Text(&Control<CGrobLabel>(dialog, CVFXSwirlDlg::kDepthLabelId)), "33%");
        EXPECT_EQ(Text(&Control<CGrobLabel>(dialog, CVFXSwirlDlg::kSkewLabelId)), "70%");
        EXPECT_EQ(Text(&Control<CGrobLabel>(dialog, CVFXSwirlDlg::kSizeLabelId)), "50%");
    }

    // A point dragged in each family's picker, then "Center".
    FrameRef preview(PatternFrame(160, 90, 5));
    // The dialogs are opened by functions, so each is made inside its own round of the loop.
    // Borders goes by its separate route and still gets the same checks.
    const struct {
        const char16_t* name;
        std::function<CVFXFamilyDlg*()> open;
        std::function<std::pair<float, float>(CVFXFamilyDlg*)> centre;
    } pickers[] = {
        {u"Zoom", [&] { return OpenAny(Add<CVFXZoom>(u"Zoom"), preview.f); },
         &Centre<CVFXZoomDlg>},
        {u"Swirl", [&] { return OpenAny(Add<CVFXSwirl>(u"Swirl"), preview.f); },
         &Centre<CVFXSwirlDlg>},
        {u"Inset", [&] { return OpenAny(Add<CVFXInset>(u"Inset"), preview.f); },
         &Centre<CVFXInsetDlg>},
        {u"Borders", [&] { return OpenBorders({}, preview.f); },
         &Centre<CVFXBordersDlg>},
    };
    for (const auto& c : pickers) {
        SCOPED_TRACE(CStr(c.name).ToUtf8());
        CVFXFamilyDlg* dialog = c.open();
        ASSERT_NE(dialog, nullptr);
        CGrobCenterPicker& picker = *dialog->GetPicker();
        const CRectV inner = picker.GetInnerArea();
        ASSERT_GT(inner.Width(), 40);
        ASSERT_GT(inner.Height(), 20);
        // A quarter across and three quarters down: with different values on the two axes, a
        // mix-up of x and y or a flipped axis would show.
        const CPointV to(inner.left + inner.Width() / 4, inner.top + inner.Height() * 3 / 4);
        // The drag starts on the marker wherever it stands, so that the press takes hold of it.
        const CPointV from = picker.GetMarkerRect().CenterPoint();
        Drag(dialog, {from, CPointV((from.x + to.x) / 2, (from.y + to.y) / 2), to});
        const auto [x, y] = c.centre(dialog);
        // The marker moves in whole pixels, so the fractions are only near the target; Center
        // below must give exactly 0.5.
        EXPECT_NEAR(x, 0.25f, 0.02f);
        EXPECT_NEAR(y, 0.75f, 0.02f);
        picker.RunMenuCommand(CGrobCenterPicker::kCmdCenter);
        EXPECT_EQ(c.centre(dialog), std::make_pair(0.5f, 0.5f));
    }
}

// Every dialog: three changes in one tick reported once; OK stores the record and the
// shared instance then draws what the private one did; Cancel stores nothing.
TEST_F(VideoFxDialogs, EachDialogReportsStoresAndDiscards)
{
    // One control for each family, chosen so that changing it alters the stored record and, except
    // for Vibrate, the picture drawn at level 30.
    const struct {
        const char16_t* name;
        std::function<CSpecEffect*()> add;
        int32_t control;
    } cases[] = {
        {u"Zoom", [&] { return Add<CVFXZoom>(u"Zoom"); }, CVFXZoomDlg::kInId},
        {u"Warp", [&] { return Add<CVFXWarp>(u"Warp"); }, CVFXWarpDlg::kInId},
        {u"Vibrate", [&] { return Add<CVFXVibrate>(u"Vibrate"); }, CVFXVibrateDlg::kHorizontalId},
        {u"Tinge", [&] { return Add<CVFXTinge>(u"Tinge"); }, CVFXTingeDlg::kGreenId},
        {u"Swirl", [&] { return Add<CVFXSwirl>(u"Swirl"); }, CVFXSwirlDlg::kSizeId},
        {u"Slide Out", [&] { return Add<CVFXSlideOut>(u"Slide Out"); }, CVFXSlideOutDlg::kDirectionId},
        {u"Slide In", [&] { return Add<CVFXSlideIn>(u"Slide In"); }, CVFXSlideInDlg::kDirectionId},
        {u"Rotate", [&] { return Add<CVFXRotate>(u"Rotate"); }, CVFXRotateDlg::kClockwiseId},
        {u"Pixelate", [&] { return Add<CVFXPixelate>(u"Pixelate"); }, CVFXPixelateDlg::kSquareId},
        {u"Inset", [&] { return Add<CVFXInset>(u"Inset"); }, CVFXInsetDlg::kRevealId},
        {u"Clone", [&] { return Add<CVFXClone>(u"Clone"); }, CVFXCloneDlg::kColumnsId},
    };
    // Picks the gesture by the control's type: eight pixels for a slider, one Down key for a combo
    // box, a click for anything else. An id with no control does nothing, and the checks on the
    // changed record then fail.
    auto change = [](CVFXFamilyDlg* dialog, int32_t id) {
        CGrob* control = dialog->FindControl(id);
        if (auto* slider = dynamic_cast<CGrobRangeSlider*>(control)) DragThumb(dialog, *slider, 8);
        else if (auto* percent = dynamic_cast<CGrobPercentSlider*>(control)) DragThumb(dialog, percent->GetSlider(), 8);
        else if (auto* combo = dynamic_cast<CGrobComboBox*>(control)) Keys(dialog, *combo, {kVkDown});
        else if (control) Click(dialog, *control);
    };
    auto clickButton = [](CVFXFamilyDlg* dialog, CGrobButton* button) { Click(dialog, *button); };
    for (const auto& c : cases) {
        SCOPED_TRACE(CStr(c.name).ToUtf8());
        CSpecEffect* effect = c.add();
        const std::vector<uint8_t> stored = Blob(effect);
        const uint32_t crc = effect->GetCrc();
        CRecorder heard;
        effect->Subscribe(kEvtEdited, &heard);
        effect->Subscribe(kSpecEvtEffectParams, &heard);
        // Both events go to one recorder, so they have to be counted by code.
        auto count = [&](int32_t code) {
            return std::count_if(heard.events.begin(), heard.events.end(), [&](auto& e) { return e.first == code; });
        };

        // Drawn by the shared instance from the stored record, before a dialog exists.
        const std::vector<uint32_t> original = Draw(effect);
        // Cancel after a change: the document as it was.
        CVFXFamilyDlg* dialog = OpenAny(effect);
        ASSERT_NE(dialog, nullptr);
        change(dialog, c.control);
        clickButton(dialog, dialog->GetCancelButton());
        EXPECT_FALSE(mgr->HasDialogInstance(effect));
        EXPECT_EQ(Blob(effect), stored);
        EXPECT_EQ(effect->GetCrc(), crc);
        EXPECT_EQ(count(kSpecEvtEffectParams), 0);
        // The cancelled round may have reported edits of its own; they must not count towards the
        // single report expected next.
        heard.events.clear();

        dialog = OpenAny(effect);
        ASSERT_NE(dialog, nullptr);
        // Pumping handles the input but does not move the clock, so the three changes wait for the
        // same tick and are reported together. Three is odd on purpose of the checks below: a box
        // that flips on each click ends changed, while two clicks would bring it back.
        for (int i = 0; i < 3; ++i) change(dialog, c.control);
        Ticks();
        EXPECT_EQ(count(kEvtEdited), 1);
        // This pointer is good only until OK closes the dialog, so what is needed from it is saved
        // before that.
        CVFXBase* edited = mgr->GetDialogInstance(effect)->effect;
        // A separate effect with no parent receives the private instance's record. It keeps the
        // expected bytes for the comparison after OK, when the instance is gone.
        SpecRef<CSpecEffect> expected(SpecEffect_New(nullptr));
        edited->SaveParams(expected.get());
        EXPECT_NE(Blob(expected.get()), stored);
        const bool drawable = std::u16string(c.name) != u"Vibrate";  // it shakes at random
        const std::vector<uint32_t> privately = drawable ? Draw(effect) : std::vector<uint32_t>{};
        if (drawable) {
            EXPECT_NE(privately, original);  // the picture follows while the dialog is open
        }
        clickButton(dialog, dialog->GetOkButton());
        EXPECT_FALSE(mgr->HasDialogInstance(effect));
        EXPECT_EQ(count(kSpecEvtEffectParams), 1);
        EXPECT_EQ(Blob(effect), Blob(expected.get()));
        EXPECT_NE(effect->GetCrc(), crc);
        if (drawable) {
            // The shared instance must have loaded the new record: it drew the original picture
            // before, and now has to match the private one pixel for pixel.
            EXPECT_EQ(Draw(effect), privately);
        }
        // The recorder ends with this round of the loop while the effect lives until TearDown, so
        // it must not stay subscribed.
        effect->Unsubscribe(&heard);
    }
}

// Every dialog on the X platform under a window manager: its controls inside the window
// and apart; a picture of each kept beside the run's home.
TEST_F(VideoFxDialogs, OnXEveryDialogKeepsItsControlsApart)
{
    // Run without the variable, the test starts itself again as a child under a virtual X server
    // and asks just for exit code 0. The child finds the variable set and does the real work
    // below.
    if (!std::getenv("VELMOR_X_CHILD")) {
        // Tells the leak checker in the child to ignore what the D-Bus library leaves allocated,
        // which would otherwise turn its exit code into a failure.
        const auto suppressions = TestHome() / "lsan-x.supp";
        std::ofstream(suppressions) << "leak:libdbus-1.so\n";
        EXPECT_EQ(test::Xvfb_RunChild("VideoFxDialogs.OnXEveryDialogKeepsItsControlsApart", "1280x800x24",
                                      "LSAN_OPTIONS=suppressions='" + suppressions.string() + "'", true),
                  0);
        return;
    }
    const auto folder = TestHome() / "effect-dialogs";
    std::filesystem::create_directories(folder);
    // Clearly apart from black, so the picture, the bars and the selection can be told from one
    // another by colour.
    constexpr uint32_t kPreviewColour = 0x2080C0;
    FrameRef preview(SolidFrame(320, 240, kPreviewColour));
    // The grabbed picture's colour at a point, within what scaling may blur.
    auto near = [](const QImage& image, CPointV at, uint32_t rgb) {
        // Each channel may be off by 6 either way: for the preview's red of 32 the range from 26
        // to 38 passes. The point must lie inside the image.
        const QRgb p = image.pixel(at.x, at.y);
        const int want[3] = {int(rgb >> 16 & 255), int(rgb >> 8 & 255), int(rgb & 255)};
        const int got[3] = {qRed(p), qGreen(p), qBlue(p)};
        for (int c = 0; c < 3; ++c)
            if (std::abs(got[c] - want[c]) > 6) return false;
        return true;
    };
    // The null at the end stands for Borders, which has no document effect to add and is opened by
    // OpenBorders.
    const std::function<CSpecEffect*()> adds[] = {
        [&] { return Add<CVFXZoom>(u"Zoom"); },         [&] { return Add<CVFXWarp>(u"Warp"); },
        [&] { return Add<CVFXVibrate>(u"Vibrate"); },   [&] { return Add<CVFXTinge>(u"Tinge"); },
        [&] { return Add<CVFXSwirl>(u"Swirl"); },       [&] { return Add<CVFXSlideOut>(u"Slide Out"); },
        [&] { return Add<CVFXSlideIn>(u"Slide In"); },  [&] { return Add<CVFXRotate>(u"Rotate"); },
        [&] { return Add<CVFXPixelate>(u"Pixelate"); }, [&] { return Add<CVFXInset>(u"Inset"); },
        [&] { return Add<CVFXClone>(u"Clone"); },       nullptr,
    };
    for (const auto& add : adds) {
        CVFXFamilyDlg* dialog = add ? OpenAny(add(), preview.f) : OpenBorders({}, preview.f);
        ASSERT_NE(dialog, nullptr);
        const std::string title = Wnd_GetText(Window(dialog)).ToUtf8();
        SCOPED_TRACE(title);
        WinRect client;
        ASSERT_TRUE(dialog->GetClientRect(client));
        // Moved to start at (0, 0), as the controls' rectangles are measured from the client
        // area's corner.
        const CRectV window(0, 0, client.right - client.left, client.bottom - client.top);
        // Gathers what must not overlap: the two buttons, the picker if the family has one, the
        // template's items that became controls, and the plain labels.
        std::vector<const CGrob*> shown = {dialog->GetOkButton(), dialog->GetCancelButton()};
        if (dialog->GetPicker()) shown.push_back(dialog->GetPicker());
        const DlgResRow* row = DlgRes_GetRow(DlgRes_FindTemplate(dialog->GetTemplateId()));
        ASSERT_NE(row, nullptr);
        for (const DlgResItem& item : row->items)
            if (const CGrob* control = dialog->FindControl(item.controlId)) shown.push_back(control);
        // The template's texts, but not its group boxes, which hold controls.
        for (const auto& owned : dialog->GetOwned())
            if (dynamic_cast<const CGrobLabel*>(owned.get())) shown.push_back(owned.get());
        EXPECT_GE(shown.size(), 3u);
        // Compares each pair once, as j starts after i. Touching the window's edge is allowed, and
        // the shared rectangle itself is of no interest, only whether there is one.
        for (size_t i = 0; i < shown.size(); ++i) {
            const CRectV r = shown[i]->GetRect();
            EXPECT_FALSE(r.IsEmpty()) << i;
            EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= window.right && r.bottom <= window.bottom) << i;
            for (size_t j = i + 1; j < shown.size(); ++j) {
                CRectV common;
                EXPECT_FALSE(common.IntersectionOf(r, shown[j]->GetRect())) << i << " and " << j;
            }
        }
        // Lets the first ticks redraw the dialog before its picture is taken.
        Ticks();
        const QImage picture = WinQt_Widget(Window(dialog))->grab().toImage();
        // The preview shows in the picker, and around Pixelate's area, with black bars.
        if (CGrobCenterPicker* picker = dialog->GetPicker()) {
            // Near the lower left corner, well away from the marker, which stands in the middle by
            // default.
            const CRectV inner = picker->GetInnerArea();
            EXPECT_TRUE(near(picture, CPointV(inner.left + 4, inner.bottom - 4), kPreviewColour));
        }
        if (auto* pixelate = dynamic_cast<CVFXPixelateDlg*>(dialog)) {
            // The 320 by 240 preview leaves a bar at the box's left, so its corner is black, while
            // the picture's own corner lies outside the selection and shows the preview. Over the
            // selection's centre the colour must differ, as the selector is drawn there.
            const CRectV box = pixelate->GetPreviewRect(), inside = pixelate->GetPictureRect();
            EXPECT_TRUE(near(picture, CPointV(box.left + 4, box.top + 4), 0x000000));
            EXPECT_TRUE(near(picture, CPointV(inside.left + 4, inside.top + 4), kPreviewColour));
            EXPECT_FALSE(near(picture, pixelate->GetSelector()->GetRect().CenterPoint(), kPreviewColour));
            // A Shift-drag by the X server's own pointer from outside the selection (a press
            // on it moves it), once the window manager has placed the window.
            for (int i = 0; i < 25; ++i) {
                // 25 rounds of 20 ms give about half a second, with the queue served throughout so
                // that a move of the window is taken in. The screen positions below would be wrong
                // if the window moved later.
                Pump();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            // One tenth and nine tenths of the picture, turned into screen coordinates because
            // xdotool moves the pointer over the whole screen.
            WinPoint from{inside.left + inside.Width() / 10, inside.top + inside.Height() / 10};
            WinPoint to{inside.left + inside.Width() * 9 / 10, inside.top + inside.Height() * 9 / 10};
            ASSERT_TRUE(Win_ClientToScreen(Window(dialog), from));
            ASSERT_TRUE(Win_ClientToScreen(Window(dialog), to));
            // Waits until the pointer has arrived and then 0.2 s more, which gives the loop time
            // to take each position separately.
            auto at = [](WinPoint p) {
                return " mousemove --sync " + std::to_string(p.x) + " " + std::to_string(p.y) + " sleep 0.2";
            };
            // Run beside the loop, so that each move arrives on its own and is not merged.
            const std::string drag = "(xdotool" + at(from) + " keydown shift mousedown 1 sleep 0.2" +
                                     at(WinPoint{from.x + 20, from.y + 20}) + at(to) + " mouseup 1 keyup shift) &";
            // The command goes to the background, so a result of 0 says only that the shell took
            // it; whether the drag worked is seen from the record.
            ASSERT_EQ(std::system(drag.c_str()), 0);
            // 100 rounds of 20 ms are about 2 s, against the drag's pauses of four times 0.2 s, or
            // 0.8 s.
            for (int i = 0; i < 100; ++i) {
                Pump();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            // The tolerance of 0.01 leaves room for whole-pixel steps: across a picture 480 wide
            // it is 4.8 pixels.
            const VFXPixelateParams area = pixelate->GetFamily().GetParamsRecord();
            EXPECT_NEAR(area.left, 0.1f, 0.01f);
            EXPECT_NEAR(area.top, 0.1f, 0.01f);
            EXPECT_NEAR(area.right, 0.9f, 0.01f);
            EXPECT_NEAR(area.bottom, 0.9f, 0.01f);
        }
        // Named after the window's title, for example "Swirl Parameters.png". The picture was
        // taken before the drag, so Pixelate's shows the area it opened with.
        const auto png = folder / (title + ".png");
        EXPECT_TRUE(picture.save(QString::fromStdString(png.string())));
        std::printf("%s\n", png.c_str());
        // One point makes this a click, which closes the dialog before the next one opens.
        Drag(dialog, {dialog->GetCancelButton()->GetRect().CenterPoint()});
    }
}
