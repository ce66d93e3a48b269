// The settings dialogs of transitions and effects on the window layer with the program's
// templates, opened from a manager that draws as the compositor does: outcomes of OK,
// Enter, Escape and release, what the dialogs show and push, change reporting on the
// timer, Split Screen's picture against ffmpeg, and every dialog on an X display.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ProgramDialogs.h"
#include "FrameHelpers.h"
#include "FxPictures.h"
#include "PushRecorder.h"
#include "TestHome.h"
#include "TestNode.h"
#include "XvfbChild.h"
#include "effects/DXTransform.h"
#include "effects/VTransFade.h"
#include "effects/VTransFamilies.h"
#include "effects/VTransSized.h"
#include "effects/VTransSplitScreen.h"
#include "effects/DXTSmpteWipe.h"
#include "effects/DXTCompositor2.h"
#include "effects/VideoEffMgr.h"
#include "effects/VideoFX.h"
#include "effects/VideoTrans.h"
#include "effects/dialogs/EffectDialogs.h"
#include "effects/dialogs/VFXDlg.h"
#include "effects/dialogs/VTransSizedDlg.h"
#include "effects/dialogs/VTransSplitScreenDlg.h"
#include "effects/tables/VideoFxCatalogue.h"
#include "effects/tables/VideoTransCatalogue.h"
#include "foundation/SysTimer.h"
#include "mixdoc/EffectCatalogue.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecTrackFx.h"
#include "platform/post/WindowPost.h"
#include "platform/resources/ResModule.h"
#include "platform/window/WinControls.h"
#include "platform/window/WinInject.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinMessages.h"
#include "platform/window/WinQt.h"
#include "platform/window/WinStyle.h"
#include "platform/window/Window.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/ColourPicker.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobButton.h"
#include "toolkit/MsgLoop.h"
#include "toolkit/Win32Ctrl.h"
#include "toolkit/WndBase.h"
#include "toolkit/WndText.h"

using namespace velmor;

namespace {

// The event by which a dialog's change reports reach its effect's listeners; the tests count
// these.
constexpr int32_t kEvtEdited = 74;
// A private number in the user message range. LoopStop is the one window here that is sent it.
constexpr uint32_t kMsgStopLoop = kMsgUser + 77;

const Guid& RowId(int32_t row) { return VideoTrans_GetRow(row)->clsid; }

// Delivers what is queued now, and what that queues in turn. The limit of 1000 messages keeps
// windows that go on posting from hanging the test.
void Pump()
{
    PostedMessage message;
    for (int i = 0; i < 1000 && WinMsg_Peek(message, true); ++i) WinMsg_Dispatch(message);
}

std::string Text(WindowId window) { return Wnd_GetText(window).ToUtf8(); }

// A hidden window whose message ends a modal loop run for a key: the loop handles the key
// as the program's main loop does, then stops.
class LoopStop : public CWndCore {
public:
    LoopStop() : CWndCore(0, 0, 0, CPointV(5, 5), 0, 0)
    {
        SetClientSizeField(CPointV(10, 10));
        SetCreateHidden(true);
    }
    bool OnMessage(uint32_t message, uintptr_t, intptr_t) override
    {
        // Other messages are reported as not handled and leave the flag alone, so the loop ends on
        // this message alone.
        if (message != kMsgStopLoop) return false;
        stop = true;
        return true;
    }
    bool stop = false;
};

// Gives a window one key through the real message loop. The assertion inside ends just this
// helper, not the calling test.
void Key(WindowId window, uint32_t key)
{
    LoopStop stopper;
    ASSERT_TRUE(stopper.Create(false));
    WinInject_Key(window, key, true, 0);
    // Posted after the key, so the loop deals with the key before it meets the stop message. The
    // other way round the loop could end with the key still waiting.
    Post_Message(stopper.GetWindow(), kMsgStopLoop, 0, 0);
    MsgLoop_Run(&stopper.stop);
    // Closing a dialog can leave further messages queued; they are delivered here, so callers see
    // the final state.
    Pump();
}

// The window layer, the program's resources and the dialog layer as the program connects
// them; items of a document whose first slots hold transitions, drawn by one manager.
class Dialogs : public ::testing::Test {
protected:
    // Builds the surroundings in order: the still clock before the timers start, then windows and
    // resources, then the transforms and the transition table, then the catalogue, and the dialogs
    // last. TearDown takes them down again.
    void SetUp() override
    {
        // The graphic objects' clock stands still until a test steps it.
        SysTimer_SetTestMode(true, 1000000);
        SysTimer_Init();
        // A fatal assertion inside a helper ends only that helper. The wrapper makes SetUp stop
        // too, instead of running on without windows or resources.
        ASSERT_NO_FATAL_FAILURE(velmor::test::ProgramDialogs_Start(VELMOR_WENDRA, &module));
        DXTransform_RegisterBuiltIn();
        ASSERT_TRUE(ParseVideoTrans());
        Effects_InstallCatalogue();
        EffectDialogs_Connect();
    }
    // Instances are released first, while the manager and the dialog layer still exist. The dialog
    // layer then ends and its messages are pumped before the dialogs are disconnected, and the
    // window layer stops near the end, after whatever needs windows.
    void TearDown() override
    {
        // The two vectors are filled together in AddTransition, so the same index names an effect
        // and its binding.
        for (size_t i = 0; i < effects.size(); ++i) mgr->ReleaseInstance(effects[i], &bindings[i]);
        DlgMgr_Kill();
        Pump();
        EffectDialogs_Disconnect();
        ColourPicker_SetHook(nullptr);
        // Registrations are shared by the process, and a test may have put a recorder in place of
        // a transform. Removing the registration of each row and adding the built-in ones again
        // keeps recorders out of later tests.
        for (int32_t row = 0; row < kVideoTransCount; ++row) DXTransform_Unregister(RowId(row));
        DXTransform_RegisterBuiltIn();
        EffectCatalogue_Install(nullptr);
        VideoTrans_ClearAvailable();
        GIDX_Kill();
        DlgResParser_Kill();
        // The module stays null if SetUp failed before loading it.
        if (module) Res_FreeModule(module);
        WinSys_Stop();
        SysTimer_Kill();
        SysTimer_SetTestMode(false);
    }

    // A new item with the row's transition over 0..2 s, its record changed by edit before
    // the manager binds it; a recording transform stands in when asked.
    template <class Params>
    CSpecEffect* AddTransition(int32_t row, std::function<void(Params&)> edit = {}, bool record = false)
    {
        if (record) DXTransform_Register(RowId(row), u"recorder", [] { return std::make_unique<PushRecorder>(); });
        items.emplace_back(SpecTrackFx_New(root.get(), nullptr));
        CSpecEffect* effect = items.back()->ApplyCatalogueEffect(1, RowId(row));
        EXPECT_NE(effect, nullptr);
        if (!effect) return nullptr;
        // The end comes first: 2.0 and 0.0 span 0 to 2 seconds, so a frame at 1.0 lies halfway
        // through.
        effect->SetTimeRange(2.0, 0.0);
        if (edit) {
            Params params{};
            // Guards the copies below against a Params type that does not belong to the row. It is
            // an EXPECT because a fatal assertion cannot be used in a function that returns a
            // value.
            EXPECT_EQ(effect->GetParamsSize(), int32_t(sizeof params));
            std::memcpy(&params, effect->GetParams(), sizeof params);
            edit(params);
            // The changed record goes back before GetInstance is called, so the manager's instance
            // starts from the edited values.
            effect->SetParams(&params, sizeof params);
        }
        effects.push_back(effect);
        bindings.push_back(mgr->GetInstance(effect));
        return effect;
    }
    // Without an edit the record type is not used, so InsetParams serves as a placeholder for
    // whichever row is asked for.
    CSpecEffect* AddTransition(int32_t row) { return AddTransition<InsetParams>(row); }

    // What the item's open dialog edits, and the dialog.
    void* Edited(CSpecEffect* effect)
    {
        // The manager keeps a separate instance for an item while its dialog is open. Without one
        // the result is null, which is also how tests see that a dialog has ended.
        CVideoEffInstance* pair = mgr->GetDialogInstance(effect);
        if (!pair) return nullptr;
        // The pointer loses its type here, so callers cast it back to CVTransBase first and from
        // there to the family. A direct cast from void to the family would be wrong if the base
        // part did not lie at the object's start.
        return pair->effect ? static_cast<void*>(pair->effect) : static_cast<void*>(pair->transition);
    }
    CWndCore* Open(CSpecEffect* effect)
    {
        // Asks the manager, as the program does, and then finds the dialog by the object it edits.
        // Returns null if no dialog opened, as with Inset.
        mgr->ShowSettings(effect, nullptr, nullptr, CPointV());
        Pump();
        void* edited = Edited(effect);
        return edited ? EffectDialogs_Find(edited) : nullptr;
    }

    ResModule* module = nullptr;
    SpecRef<CTestNode> root{new CTestNode(nullptr, kSpecKindRoot)};
    std::vector<SpecRef<CSpecTrackFx>> items;
    // Plain pointers into the effects of the items above, good for as long as those items are
    // held.
    std::vector<CSpecEffect*> effects;
    std::vector<CVideoEffEntry*> bindings;
    // Declared last and therefore destroyed first, while the items and the root still exist.
    SpecRef<CVideoEffMgr> mgr{new CVideoEffMgr};
};

WindowId Item(const CWndCore* dialog, int32_t id) { return Win_GetDlgItem(dialog->GetWindow(), id); }

// The notifications a user's move, choice and click give the dialog.
void MoveTrack(CWndCore* dialog, int32_t id, int32_t position)
{
    // Setting a trackbar's position by message does not notify its parent, so the scroll message
    // that a user's drag would cause is sent separately, with the control's handle as its source.
    Win_SendMessage(Item(dialog, id), kTbmSetPos, 1, position);
    Win_SendMessage(dialog->GetWindow(), kMsgHScroll, 0, intptr_t(Item(dialog, id)));
}
void Select(CWndCore* dialog, int32_t id, int32_t index)
{
    // Setting a combo box's selection by message is silent as well. The command message that
    // follows carries the selection-change code in its high word and the control id in its low
    // word.
    Win_SendMessage(Item(dialog, id), kCbSetCurSel, uintptr_t(index), 0);
    Win_SendMessage(dialog->GetWindow(), kMsgCommand, (uintptr_t(kCmdSelChange) << 16) | uint32_t(id),
                    intptr_t(Item(dialog, id)));
}
void Click(CWndCore* dialog, int32_t id)
{
    // The press reports the left button as down and the release reports it as up, at the same
    // point inside the control, so together they count as a click.
    WinInject_Mouse(Item(dialog, id), WinMouseAction::Press, WinMouseButton::Left, 5, 5, kKeyStateLButton);
    WinInject_Mouse(Item(dialog, id), WinMouseAction::Release, WinMouseButton::Left, 5, 5, 0);
    Pump();
}
// One step of the graphic objects' clock, and the window messages it gives.
void Step()
{
    // Advances the test clock by 10 ms; nothing else moves it, so five steps make one 50 ms dialog
    // tick.
    SysTimer_TestStep(10);
    Pump();
}
// Sends the timer message straight to the dialog without moving the clock, so a test decides
// exactly when a report can happen.
void Tick(CWndCore* dialog) { Win_SendMessage(dialog->GetWindow(), kMsgTimer, kNativeTimerId, 0); }

int32_t TrackPos(const CWndCore* dialog, int32_t id) { return int32_t(Win_SendMessage(Item(dialog, id), kTbmGetPos, 0, 0)); }
int32_t ComboSel(const CWndCore* dialog, int32_t id) { return int32_t(Win_SendMessage(Item(dialog, id), kCbGetCurSel, 0, 0)); }
bool Checked(const CWndCore* dialog, int32_t id) { return uintptr_t(Win_SendMessage(Item(dialog, id), kBmGetCheck, 0, 0)) == kBstChecked; }

// Copies the record stored in the document, not the one in the open dialog's private instance.
// Params must be the row's own type, since the size is not checked here.
template <class Params>
Params Stored(const CSpecEffect* effect)
{
    Params params{};
    std::memcpy(&params, effect->GetParams(), sizeof params);
    return params;
}

// Counts dialogs of a template that still have a window. An ended dialog object can stay in the
// list until it is deleted, so the window is checked as well as the template.
size_t OpenWindowsOf(int32_t templateId)
{
    size_t n = 0;
    for (CWndCore* w : WndList_Get())
        if (w->GetTemplateId() == templateId && w->GetWindow()) ++n;
    return n;
}

}  // namespace

// Takes one Fade item through each way a dialog can end and checks after each what the document
// holds. The dialog edits a private instance, so the stored record may change on OK or Enter with
// a change made, and in no other case.
TEST_F(Dialogs, TransitionOutcomesThroughTheManager)
{
    CSpecEffect* fade = AddTransition(kVideoTransRowFade);
    ASSERT_NE(fade, nullptr);
    CRecorder heard;
    fade->Subscribe(kSpecEvtEffectParams, &heard);
    fade->Subscribe(kEvtEdited, &heard);
    // The state before any edit: checksum, change counter and raw bytes. The helper below compares
    // all three, so a store of identical bytes would still show in the counter.
    const uint32_t crc = fade->GetCrc();
    const int32_t changes = fade->GetChangeCount();
    const std::vector<uint8_t> blob(fade->GetParams(), fade->GetParams() + fade->GetParamsSize());
    auto unchanged = [&] {
        EXPECT_EQ(fade->GetCrc(), crc);
        EXPECT_EQ(fade->GetChangeCount(), changes);
        EXPECT_EQ(std::vector<uint8_t>(fade->GetParams(), fade->GetParams() + fade->GetParamsSize()), blob);
    };

    // Opened twice: one dialog, shown without the minimize box missing and not active.
    CWndCore* dialog = Open(fade);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Open(fade), dialog);
    EXPECT_EQ(OpenWindowsOf(373), 1u);
    EXPECT_TRUE(Win_IsVisible(dialog->GetWindow()));
    EXPECT_TRUE(Win_GetStyle(dialog->GetWindow()) & kWsMinimizeBox);
    EXPECT_EQ(Text(dialog->GetWindow()), "Fade Parameters");

    // A change, then Escape: cancelled, the document untouched, the shared instance draws.
    MoveTrack(dialog, 3044, 37);
    Key(dialog->GetWindow(), kVkEscape);
    EXPECT_EQ(EffectDialogs_Find(Edited(fade)), nullptr);
    EXPECT_FALSE(mgr->HasDialogInstance(fade));
    EXPECT_EQ(OpenWindowsOf(373), 0u);
    unchanged();
    // Change reports while editing are allowed here; a parameter store is not. The list is then
    // emptied for the next outcome.
    for (const auto& e : heard.events) EXPECT_NE(e.first, kSpecEvtEffectParams);
    heard.events.clear();

    // OK without a change: nothing stored.
    dialog = Open(fade);
    ASSERT_NE(dialog, nullptr);
    Key(dialog->GetWindow(), kVkReturn);
    EXPECT_FALSE(mgr->HasDialogInstance(fade));
    unchanged();
    EXPECT_TRUE(heard.events.empty());

    // A change and Enter: stored once, and the next frame draws it with the shared instance.
    dialog = Open(fade);
    ASSERT_NE(dialog, nullptr);
    MoveTrack(dialog, 3044, 37);
    Key(dialog->GetWindow(), kVkReturn);
    EXPECT_FALSE(mgr->HasDialogInstance(fade));
    EXPECT_NE(fade->GetCrc(), crc);
    EXPECT_DOUBLE_EQ(Stored<FadeParams>(fade).overlap, 0.37);
    // Counts the stores alone, because reports of the edit may be among the recorded events too.
    int stores = 0;
    for (const auto& e : heard.events) stores += e.first == kSpecEvtEffectParams;
    EXPECT_EQ(stores, 1);
    // The instance the item uses when no dialog is open. Its record is read after a frame has been
    // drawn, since drawing is what must bring it up to the stored 0.37.
    auto* shared = static_cast<CVTransFade*>(bindings[0]->pair->transition);
    FrameRef a(SolidFrame(16, 16, 0xC86440)), b(SolidFrame(16, 16, 0x2080E0));
    FrameRef out(mgr->Transform(fade, a.f, b.f, &bindings[0], 1.0));
    EXPECT_DOUBLE_EQ(shared->GetParamsRecord().overlap, 0.37);

    // The effect released while its dialog is open: the dialog ends as cancelled.
    dialog = Open(fade);
    ASSERT_NE(dialog, nullptr);
    // The checksum after the earlier store. The pending 80 must not reach the document, so this
    // value has to survive the release.
    const uint32_t saved = fade->GetCrc();
    MoveTrack(dialog, 3044, 80);
    // Releases the item while its dialog is open, which must close the dialog as well. TearDown
    // later releases the same binding once more.
    EXPECT_TRUE(mgr->ReleaseInstance(fade, &bindings[0]));
    Pump();
    EXPECT_EQ(OpenWindowsOf(373), 0u);
    EXPECT_FALSE(mgr->HasDialogInstance(fade));
    EXPECT_EQ(fade->GetCrc(), saved);
    // The recorder is a local variable and the effect outlives it, so it is unsubscribed before
    // the test ends.
    fade->Unsubscribe(&heard);
}

// Covers the two cases without a dialog of their own: a transition that then has none, and a video
// effect that falls back to the generic one.
TEST_F(Dialogs, FamiliesWithoutADialogAndTheGenericEffectDialog)
{
    // Inset has no dialog: nothing opens and the item keeps its shared instance.
    CSpecEffect* inset = AddTransition(kVideoTransRowInset);
    ASSERT_NE(inset, nullptr);
    // A pair made outside the manager, to ask the transition layer directly. A false result there
    // is what leaves the item on its shared instance in the next check.
    CVideoEffInstance pair;
    VideoFX_CreateInstance(pair, inset);
    ASSERT_NE(pair.transition, nullptr);
    EXPECT_FALSE(VideoTrans_ShowDialog(pair.transition, nullptr, CPointV(), mgr->GetTransitionListener()));
    EXPECT_EQ(Open(inset), nullptr);
    EXPECT_FALSE(mgr->HasDialogInstance(inset));

    // Mirror has no dialog of its own: the generic one on 15284, with the template's
    // title, no envelope group, the buttons with their icons inside the window.
    SpecRef<CSpecEffect> mirror(SpecEffect_New(root.get()));
    // Mirror is a video effect and not a transition, so it is built by hand. It is not in the
    // fixture's lists, and the test must release its instance itself.
    ASSERT_TRUE(VideoFX_InitEffect(VideoFX_FindByName(u"Mirror")->clsid, mirror.get()));
    CRecorder heard;
    mirror->Subscribe(kSpecEvtEffectParams, &heard);
    CVideoEffEntry* entry = mgr->GetInstance(mirror.get());
    ASSERT_NE(entry, nullptr);
    // The dynamic cast also checks that the dialog really is of the generic class; another class
    // would give null.
    auto* dialog = dynamic_cast<CVFXDlg*>(Open(mirror.get()));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetTemplateId(), kVFXGenericTemplate);
    EXPECT_TRUE(dialog->IsCreated());
    EXPECT_EQ(Text(dialog->GetWindow()), "Dialog");
    for (const auto& owned : dialog->GetOwned()) EXPECT_NE(owned->GetControlId(), kVFXEnvelopeGroupId);
    WinRect client;
    ASSERT_TRUE(dialog->GetClientRect(client));
    for (CGrobButton* button : {dialog->GetOkButton(), dialog->GetCancelButton()}) {
        const CRectV r = button->GetRect();
        EXPECT_GE(r.top, 0);
        EXPECT_LE(r.bottom, client.bottom);
        EXPECT_LE(r.right, client.right);
        EXPECT_FALSE(r.IsEmpty());
    }
    EXPECT_EQ(dialog->GetOkButton()->GetIcon(), kVFXOkIcon);
    EXPECT_EQ(dialog->GetCancelButton()->GetIcon(), kVFXCancelIcon);
    EXPECT_EQ(dialog->GetOkButton()->GetText().ToUtf8(), "OK");

    // Its tick reports a change once; OK without a change stores nothing.
    CRecorder edited;
    mirror->Subscribe(kEvtEdited, &edited);
    dialog->MarkChanged();
    // Twelve steps are 120 ms, enough for ticks at 50 and 100 ms. The first reports the change,
    // and the second finds nothing new, hence one event.
    for (int step = 0; step < 12; ++step) Step();  // two ticks of 50 ms
    EXPECT_EQ(edited.events.size(), 1u);
    // The buttons are drawn by the dialog and have no window of their own, so the mouse goes to
    // the dialog's window at the button's centre. The press is pumped before the release, so the
    // button sees them one after the other.
    const CPointV at = dialog->GetOkButton()->GetRect().CenterPoint();
    WinInject_Mouse(dialog->GetWindow(), WinMouseAction::Press, WinMouseButton::Left, at.x, at.y, kKeyStateLButton);
    Pump();
    WinInject_Mouse(dialog->GetWindow(), WinMouseAction::Release, WinMouseButton::Left, at.x, at.y, 0);
    Pump();
    EXPECT_FALSE(mgr->HasDialogInstance(mirror.get()));
    EXPECT_EQ(OpenWindowsOf(kVFXGenericTemplate), 0u);
    EXPECT_TRUE(heard.events.empty());
    mirror->Unsubscribe(&heard);
    mirror->Unsubscribe(&edited);
    mgr->ReleaseInstance(mirror.get(), &entry);
}

// Runs one script over several families: open an item with a chosen record, check what is shown,
// make one change, then compare the private record and the properties pushed to the transform.
// Escape must leave the stored bytes as they were.
TEST_F(Dialogs, ShownValuesStoredFieldsAndPushes)
{
    using Pairs = PushedPairs;
    // One family's script. The item is created through a function, so that it and its recording
    // transform come into being when the case's turn comes and not when the table is built.
    struct Case {
        const char* what;
        std::function<CSpecEffect*()> add;
        std::function<void(CWndCore*)> check;  // what OnCreate showed, record untouched
        std::function<void(CWndCore*)> act;
        std::function<void(CSpecEffect*, void*)> stored;  // the edited record after act
        Pairs pushed;
    };
    const Case cases[] = {
        {"Wheel with 40 spokes",
         [&] { return AddTransition<WheelParams>(kVideoTransRowWheel, [](WheelParams& p) { p.spokes = 40; }, true); },
         [](CWndCore* d) {
             // The trackbar ends at 20, so a stored 40 is shown as 20. The record keeps 40 until
             // the user moves the control, as the comparison after opening proves.
             EXPECT_EQ(TrackPos(d, 3046), 20);
             EXPECT_EQ(Text(Item(d, 3045)), "20");
         },
         [](CWndCore* d) { MoveTrack(d, 3046, 7); },
         [](CSpecEffect*, void* t) {
             auto* w = static_cast<CVTransWheel*>(static_cast<CVTransBase*>(t));
             EXPECT_EQ(w->GetParamsRecord().spokes, 7);
         },
         {{u"Spokes", u"7"}}},
        {"Pixelate 60, not clamped",
         [&] {
             return AddTransition<PixelateParams>(kVideoTransRowPixelate, [](PixelateParams& p) { p.maxSquare = 60; }, true);
         },
         [](CWndCore* d) { EXPECT_EQ(Text(Item(d, 3120)), "60"); },
         [](CWndCore* d) { MoveTrack(d, 3121, 12); },
         [](CSpecEffect*, void* t) {
             EXPECT_EQ(static_cast<CVTransPixelate*>(static_cast<CVTransBase*>(t))->GetParamsRecord().maxSquare, 12);
         },
         {{u"MaxSquare", u"12"}}},
        {"Fade 1.0",
         [&] { return AddTransition<FadeParams>(kVideoTransRowFade, {}, true); },
         [](CWndCore* d) {
             // The trackbar counts hundredths: 1.0 stands at 100, and moving to 37 stores 0.37 and
             // pushes the text 0.37.
             EXPECT_EQ(TrackPos(d, 3044), 100);
             EXPECT_EQ(Text(Item(d, 3043)), "1.00");
         },
         [](CWndCore* d) { MoveTrack(d, 3044, 37); },
         [](CSpecEffect*, void* t) {
             EXPECT_DOUBLE_EQ(static_cast<CVTransFade*>(static_cast<CVTransBase*>(t))->GetParamsRecord().overlap, 0.37);
         },
         {{u"Overlap", u"0.37"}}},
        {"Barn Doors, Inside Out unchecked",
         [&] { return AddTransition<BarnDoorsParams>(kVideoTransRowBarnDoors, {}, true); },
         [](CWndCore* d) {
             EXPECT_TRUE(Checked(d, 3041));
             EXPECT_TRUE(Checked(d, 3042));
         },
         [](CWndCore* d) { Click(d, 3041); },
         [](CSpecEffect*, void* t) {
             // Clearing Inside Out turns the pushed motion to in. The orientation is pushed too
             // although it did not change, since a change sends the family's properties together.
             const auto& p = static_cast<CVTransBarnDoors*>(static_cast<CVTransBase*>(t))->GetParamsRecord();
             EXPECT_EQ(p.insideOut, 0);
             EXPECT_EQ(p.horizontal, 1);
         },
         {{u"Orientation", u"horizontal"}, {u"Motion", u"in"}}},
        {"Strips index 7",
         [&] { return AddTransition<StripsParams>(kVideoTransRowStrips, [](StripsParams& p) { p.motion = 7; }, true); },
         [](CWndCore* d) {
             // A stored index of 7 is shown as entry 3. Choosing entry 1 then stores 1 and pushes
             // leftup.
             EXPECT_EQ(ComboSel(d, 3047), 3);
             EXPECT_EQ(Combo_GetItemText(Item(d, 3047), 3).ToUtf8(), "Right Up");
         },
         [](CWndCore* d) { Select(d, 3047, 1); },
         [](CSpecEffect*, void* t) {
             EXPECT_EQ(static_cast<CVTransStrips*>(static_cast<CVTransBase*>(t))->GetParamsRecord().motion, 1);
         },
         {{u"Motion", u"leftup"}}},
        {"Compositor 1 index 17",
         [&] { return AddTransition<Compositor1Params>(kVideoTransRowCompositor1, {}, true); },
         [](CWndCore* d) {
             EXPECT_EQ(ComboSel(d, 3061), 17);
             EXPECT_EQ(Combo_GetItemText(Item(d, 3061), 17).ToUtf8(), "B + A");
         },
         [](CWndCore* d) { Select(d, 3061, 11); },
         [](CSpecEffect*, void* t) {
             // The list index and the pushed function number are different things: entry 11 is
             // stored as 11 but reaches the transform as 19.
             EXPECT_EQ(static_cast<CVTransCompositor1*>(static_cast<CVTransBase*>(t))->GetParamsRecord().operation, 11);
         },
         {{u"Function", u"19"}}},
        {"Gradient Wipe 0.25",
         [&] { return AddTransition<GradientWipeParams>(kVideoTransRowGradientWipe, {}, true); },
         [](CWndCore* d) {
             EXPECT_EQ(TrackPos(d, 3057), 25);
             EXPECT_EQ(Text(Item(d, 3056)), "0.25");
             EXPECT_EQ(ComboSel(d, 3055), 0);
         },
         [](CWndCore* d) { MoveTrack(d, 3057, 60); },
         [](CSpecEffect*, void* t) {
             EXPECT_FLOAT_EQ(static_cast<CVTransGradientWipe*>(static_cast<CVTransBase*>(t))->GetParamsRecord().gradientSize,
                             0.6f);
         },
         {{u"WipeStyle", u"0"}, {u"Motion", u"forward"}, {u"GradientSize", u"0.60"}}},
        {"Checker Board rows 70 shown at 50",
         [&] {
             return AddTransition<CheckerBoardParams>(kVideoTransRowCheckerBoard, [](CheckerBoardParams& p) { p.rows = 70; },
                                                      true);
         },
         [](CWndCore* d) {
             EXPECT_EQ(TrackPos(d, 3049), 50);
             EXPECT_EQ(Text(Item(d, 3048)), "50");
             EXPECT_EQ(ComboSel(d, 3055), 2);
         },
         [](CWndCore* d) { Select(d, 3055, 3); },
         [](CSpecEffect*, void* t) {
             const auto& p = static_cast<CVTransCheckerBoard*>(static_cast<CVTransBase*>(t))->GetParamsRecord();
             EXPECT_EQ(p.direction, 3);
             // Rows are shown at the trackbar's end, 50, but changing the direction must not write
             // that back. The stored 70 is also what goes out as SquaresY.
             EXPECT_EQ(p.rows, 70);  // never moved: kept as stored
         },
         {{u"Direction", u"left"}, {u"SquaresX", u"10"}, {u"SquaresY", u"70"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSpecEffect* effect = c.add();
        ASSERT_NE(effect, nullptr);
        // The stored bytes before the dialog opens. They are the measure twice: for the private
        // instance just after opening, and for the document after Escape.
        const std::vector<uint8_t> before(effect->GetParams(), effect->GetParams() + effect->GetParamsSize());
        CWndCore* dialog = Open(effect);
        ASSERT_NE(dialog, nullptr);
        c.check(dialog);
        // Showing changed no field: the private instance saves the stored blob back.
        {
            SpecRef<CSpecEffect> copy(SpecEffect_New(nullptr));
            static_cast<CVTransBase*>(Edited(effect))->SaveParams(copy.get());
            EXPECT_EQ(std::vector<uint8_t>(copy->GetParams(), copy->GetParams() + copy->GetParamsSize()), before);
        }
        // The recorder's list is shared by its instances and may hold pushes from creation and
        // opening. It is cleared here, so that what follows is due to the one change.
        PushRecorder::pairs.clear();
        c.act(dialog);
        Pump();
        // Checked before Escape, because the private instance goes away with the dialog.
        c.stored(effect, Edited(effect));
        EXPECT_EQ(PushRecorder::pairs, c.pushed);
        Key(dialog->GetWindow(), kVkEscape);
        EXPECT_EQ(std::vector<uint8_t>(effect->GetParams(), effect->GetParams() + effect->GetParamsSize()), before);
    }
}

// Moving a control only marks a change, and the dialog's timer reports it. A fast drag therefore
// costs the listeners one notification per timer step.
TEST_F(Dialogs, ChangesReachTheViewsAtMostOncePerTimerStep)
{
    CSpecEffect* wheel = AddTransition(kVideoTransRowWheel);
    ASSERT_NE(wheel, nullptr);
    CRecorder edited;
    wheel->Subscribe(kEvtEdited, &edited);
    CWndCore* dialog = Open(wheel);
    ASSERT_NE(dialog, nullptr);
    Pump();
    // Drops whatever opening the dialog reported, so the counts below start from nothing.
    edited.events.clear();

    // No change: no report.
    Tick(dialog);
    EXPECT_TRUE(edited.events.empty());
    // Three changes within one period: one report, and none on the next step.
    MoveTrack(dialog, 3046, 5);
    MoveTrack(dialog, 3046, 6);
    MoveTrack(dialog, 3046, 7);
    // The moves themselves must send no report; it has to wait for the timer.
    EXPECT_TRUE(edited.events.empty());
    Tick(dialog);
    EXPECT_EQ(edited.events.size(), 1u);
    Tick(dialog);
    EXPECT_EQ(edited.events.size(), 1u);
    wheel->Unsubscribe(&edited);
}

namespace {

// Smooth planes in every channel, so that any linear resampling agrees closely.
Picture Smooth(int32_t w, int32_t h, int32_t phase)
{
    Picture p = BlankPicture(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* d = p.At(x, y);
            // The factors keep the bytes from wrapping: with phase 30 this channel reaches at most
            // 199 + 20 + 30 = 249, and the third one goes no lower than 40 - 30 = 10. A wrap would
            // put a hard edge in the picture, where two scalers can differ widely.
            d[0] = uint8_t((x * 200) / w + 20 + phase);
            d[1] = uint8_t((y * 200) / h + 10);
            d[2] = uint8_t(((x + y) * 150) / (w + h) + 40 - phase);
            d[3] = 255;
        }
    return p;
}

}  // namespace

// Changes split direction and border colour in the open dialog, and checks that the next frame
// already uses them, with ffmpeg composing the same layout as reference. Cancelling must bring the
// stored settings back.
TEST_F(Dialogs, SplitScreenSettingsDriveTheNextFrameAsFfmpegComposesIt)
{
    CSpecEffect* split = AddTransition(kVideoTransRowSplitScreen);
    ASSERT_NE(split, nullptr);
    auto* dialog = dynamic_cast<CVTransSplitScreenDlg*>(Open(split));
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(Checked(dialog, 217));
    EXPECT_TRUE(Checked(dialog, 221));
    // The border width of 3 pixels, which is where the 3-pixel frame in the ffmpeg filter below
    // comes from.
    EXPECT_EQ(TrackPos(dialog, 3028), 3);

    // Vertical split, and Teal from the colour popup; a cancelled popup changes nothing.
    // Changes are counted by their reports (the window's own timer may report first).
    CRecorder reports;
    split->Subscribe(kEvtEdited, &reports);
    Click(dialog, CVTransSplitScreenDlg::kVerticalId);
    Tick(dialog);
    EXPECT_EQ(reports.events.size(), 1u);
    // The hook stands in for the colour popup. Returning false means the user cancelled, and the
    // report count must stay at 1.
    ColourPicker_SetHook([](WindowId, const CPointV&, DrawColour&) { return false; });
    Click(dialog, CVTransSplitScreenDlg::kColourId);
    Tick(dialog);
    EXPECT_EQ(reports.events.size(), 1u);
    ColourPicker_SetHook([](WindowId, const CPointV&, DrawColour& colour) {
        // Blue is in the high byte and red in the low one, so this is red 0, green 128, blue 128.
        // The ffmpeg filter writes the same colour as 0x008080, with red first.
        colour = 0x808000;  // "Teal"
        return true;
    });
    Click(dialog, CVTransSplitScreenDlg::kColourId);
    Tick(dialog);
    EXPECT_EQ(reports.events.size(), 2u);
    split->Unsubscribe(&reports);
    const auto* edited = static_cast<CVTransSplitScreen*>(static_cast<CVTransBase*>(Edited(split)));
    EXPECT_EQ(edited->GetParamsRecord().vertical, 1);
    EXPECT_EQ(edited->GetParamsRecord().borderColour, 0x808000u);

    // The next frame the compositor asks for.
    const Picture pa = Smooth(720, 576, 0), pb = Smooth(720, 576, 30);
    FrameRef a(ToFrame(pa)), b(ToFrame(pb));
    FrameRef out(mgr->Transform(split, a.f, b.f, &bindings[0], 1.0));
    // The result is drawn into the first input frame, so that frame no longer holds its picture.
    // The files for ffmpeg are therefore written from the original pictures.
    ASSERT_EQ(out.f, a.f);
    const Picture ours = FromFrame(*out);

    ToolDir dir;
    WriteBytes(dir / "a.raw", pa.px);
    WriteBytes(dir / "b.raw", pb.px);
    // Half of 720 is 360, less 3 pixels of border on both sides gives 354. At the picture's
    // 720:576 shape the height is 354 × 576 / 720 = 283.2, so 283, and centring it leaves (576 -
    // 283) / 2 = 146 rows above.
    const std::string half = "scale=354:283:flags=bilinear,pad=360:576:3:146:black,"
                             "drawbox=0:0:360:576:color=0x008080:t=3";
    ASSERT_TRUE(Ffmpeg("-f rawvideo -pix_fmt bgra -s 720x576 -i " + dir.Quoted("a.raw") +
                             " -f rawvideo -pix_fmt bgra -s 720x576 -i " + dir.Quoted("b.raw") +
                             " -filter_complex \"[0:v]" + half + "[a];[1:v]" + half + "[b];[a][b]hstack\"" +
                             " -f rawvideo -pix_fmt bgra " + dir.Quoted("out.raw")));
    const Picture theirs{720, 576, ReadBytes(dir / "out.raw")};
    ASSERT_EQ(theirs.px.size(), pa.px.size());

    // Taking x modulo 360 lets one test serve both halves. The picture covers columns 3 to 356 and
    // rows 146 to 428, which is 146 + 283 - 1.
    auto inPicture = [](int32_t x, int32_t y) { return x % 360 >= 3 && x % 360 < 357 && y >= 146 && y < 429; };
    double squares = 0;
    int64_t samples = 0;
    for (int32_t y = 0; y < 576; ++y)
        for (int32_t x = 0; x < 720; ++x) {
            const uint8_t* o = ours.At(x, y);
            const uint8_t* t = theirs.At(x, y);
            if (inPicture(x, y)) {
                // Inside the pictures the two scalers may round differently, so the squared
                // differences are summed over the three colour channels instead of asking for
                // equal pixels. Alpha is left out.
                for (int c = 0; c < 3; ++c) {
                    squares += double(o[c] - t[c]) * (o[c] - t[c]);
                    ++samples;
                }
                continue;
            }
            // Borders and the black around the pictures match exactly.
            const bool border = x % 360 < 3 || x % 360 >= 357 || y < 3 || y >= 573;
            // The bytes are in blue, green, red order, so teal is 0x80, 0x80, 0. Both pictures are
            // held against this, so an error in the ffmpeg command shows up as well.
            const uint8_t want[3] = {uint8_t(border ? 0x80 : 0), uint8_t(border ? 0x80 : 0), 0};
            for (int c = 0; c < 3; ++c) {
                ASSERT_EQ(o[c], want[c]) << x << "," << y;
                ASSERT_EQ(t[c], want[c]) << x << "," << y;
            }
        }
    const double mse = squares / double(samples);
    // Identical pictures would divide by zero, so they count as 99 dB. The limit of 35 dB below
    // allows a mean squared error of about 20.6, roughly 4.5 steps per sample.
    const double psnr = mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
    std::printf("split screen against ffmpeg: PSNR %.1f dB inside the pictures\n", psnr);
    EXPECT_GE(psnr, 35.0);

    // Cancel: the item draws with its stored record again (horizontal, black border).
    Key(dialog->GetWindow(), kVkEscape);
    FrameRef again(mgr->Transform(split, a.f, b.f, &bindings[0], 1.0));
    ASSERT_TRUE(again.f);
    EXPECT_EQ(Stored<SplitScreenParams>(split).vertical, 0);
    const Picture back = FromFrame(*again);
    // Pixel 1,1 lies in the border, so it tells the colours apart: teal would give 0x80 in both of
    // these channels. The rest of the frame is not compared, since the first input was drawn over
    // earlier.
    EXPECT_EQ(back.At(1, 1)[0], 0);
    EXPECT_EQ(back.At(1, 1)[1], 0);
}

// Follows changes in two larger dialogs from the control to the private record, and for the wipes
// on to the transform when the next frame is composed. Stored values outside a control's range
// must show at its end and still stay stored.
TEST_F(Dialogs, SmpteWipesAndCompositor2StoreChangesForTheNextFrame)
{
    // Several values lie outside what the controls can show: a stretch of 0.05, wipe 200 and
    // softness 130. They test that opening the dialog shows limits without storing them.
    CSpecEffect* wipes = AddTransition<SmpteWipesParams>(kVideoTransRowSmpteWipes, [](SmpteWipesParams& p) {
        p.stretchX = 0.05;
        p.offsetX = 0.5f;
        p.wipeIndex = 200;
        p.softness = 130;
        p.replicateY = 3;
    });
    ASSERT_NE(wipes, nullptr);
    const std::vector<uint8_t> before(wipes->GetParams(), wipes->GetParams() + wipes->GetParamsSize());
    auto* dialog = dynamic_cast<CVTransSmpteWipesDlg*>(Open(wipes));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Text(dialog->GetWindow()), "Smpte Wipe Parameters");
    EXPECT_EQ(ComboSel(dialog, 3023), 132);
    // The two entries differ in their code alone, so the code in the text is what tells them
    // apart. Entry 56 is chosen further down and must arrive as code 128.
    EXPECT_EQ(Combo_GetItemText(Item(dialog, 3023), 55).ToUtf8(), "127 4-point star");
    EXPECT_EQ(Combo_GetItemText(Item(dialog, 3023), 56).ToUtf8(), "128 4-point star");
    const struct {
        int32_t track, label, position;
        // The offset trackbars count thousandths, so 0.5 stands at 500, while the stretch ones
        // count hundredths. The stored stretch of 0.05 shows as 0.10 and the softness of 130 as
        // 100.
        const char* text;
    } shown[] = {{3026, 3025, 100, "100"}, {3028, 3027, 0, "0"},    {3030, 3029, 500, "0.50"},
                 {3032, 3031, 0, "0.00"},  {3034, 3033, 1, "1"},    {3036, 3035, 3, "3"},
                 {3038, 3037, 10, "0.10"}, {3040, 3039, 100, "1.00"}};
    for (const auto& c : shown) {
        EXPECT_EQ(TrackPos(dialog, c.track), c.position) << c.track;
        EXPECT_EQ(Text(Item(dialog, c.label)), c.text) << c.label;
    }
    auto* edited = static_cast<CVTransSmpteWipes*>(static_cast<CVTransBase*>(Edited(wipes)));
    {
        SpecRef<CSpecEffect> copy(SpecEffect_New(nullptr));
        // Saves the private instance's record after the controls were filled; equal bytes mean
        // that the limited values shown above were not written back.
        edited->SaveParams(copy.get());
        EXPECT_EQ(std::vector<uint8_t>(copy->GetParams(), copy->GetParams() + copy->GetParamsSize()), before);
    }
    // The transform's settings interface reports what was last applied to it, which makes visible
    // whether a value has got past the record.
    auto* transform = dynamic_cast<CDXTSmpteWipeSettings*>(edited->GetHost()->GetTransform());
    ASSERT_NE(transform, nullptr);
    FrameRef a(SolidFrame(64, 48, 0x2040FF)), b(SolidFrame(64, 48, 0xFF2010));
    const size_t item = size_t(std::find(effects.begin(), effects.end(), wipes) - effects.begin());
    // Draws one frame for its side effect on the transform; the picture is released at once. The
    // frames are 64 pixels wide, which fixes the offsets checked below.
    auto compose = [&] { FrameRef out(mgr->Transform(wipes, a.f, b.f, &bindings[item], 1.0)); };
    compose();
    EXPECT_FALSE(edited->IsDirty());
    // The offset is a share of the width: 0.5 × 64 = 32 pixels.
    EXPECT_EQ(transform->GetApplied().layout.offsetX, 32);

    // A move stores the value and marks the record; the next frame pushes it. Changes are
    // counted by their reports (the window's own timer may report first).
    CRecorder reports;
    wipes->Subscribe(kEvtEdited, &reports);
    MoveTrack(dialog, 3030, 250);
    EXPECT_EQ(Text(Item(dialog, 3029)), "0.25");
    EXPECT_FLOAT_EQ(edited->GetParamsRecord().offsetX, 0.25f);
    EXPECT_TRUE(edited->IsDirty());
    // Still the old 32: the record has changed and is marked, but no frame has been composed
    // since.
    EXPECT_EQ(transform->GetApplied().layout.offsetX, 32);
    Select(dialog, 3023, 56);
    EXPECT_EQ(edited->GetParamsRecord().wipeIndex, 56);
    ColourPicker_SetHook([](WindowId, const CPointV&, DrawColour& colour) {
        colour = 0x0000FF;
        return true;
    });
    Click(dialog, CVTransSmpteWipesDlg::kColourId);
    EXPECT_EQ(edited->GetParamsRecord().borderColour, 0x0000FFu);
    compose();
    // Now 0.25 × 64 = 16. Composing the frame is what carried the new offset, wipe and colour over
    // together.
    EXPECT_EQ(transform->GetApplied().layout.offsetX, 16);
    EXPECT_EQ(transform->GetApplied().layout.code, 128);
    // The dialog's colour has red in its low byte and the transform's has it in the high byte, so
    // 0x0000FF turns into 0xFF0000.
    EXPECT_EQ(transform->GetApplied().borderColour, 0xFF0000u);
    Tick(dialog);
    EXPECT_GE(reports.events.size(), 1u);
    wipes->Unsubscribe(&reports);

    // Default: every field but the version.
    Click(dialog, CVTransSmpteWipesDlg::kDefaultId);
    SmpteWipesParams defaults{};
    // The version is taken from the stored record, because the Default button leaves it alone; the
    // rest are the struct's initial values.
    defaults.version = Stored<SmpteWipesParams>(wipes).version;
    EXPECT_EQ(std::memcmp(&edited->GetParamsRecord(), &defaults, sizeof defaults), 0);
    EXPECT_EQ(ComboSel(dialog, 3023), 0);
    EXPECT_EQ(TrackPos(dialog, 3038), 100);
    EXPECT_EQ(Text(Item(dialog, 3029)), "0.00");
    // Default counts as an edit like the others, so the record is marked for the next frame.
    EXPECT_TRUE(edited->IsDirty());
    Key(dialog->GetWindow(), kVkEscape);

    // Compositor 2: a stored 0.8 shows at the end of the 0..500 trackbar and is kept until
    // that trackbar moves; moved to its end it stores 0.5.
    CSpecEffect* pip = AddTransition<Compositor2Params>(kVideoTransRowCompositor2,
                                                        [](Compositor2Params& p) { p.srcY = 0.8f; });
    ASSERT_NE(pip, nullptr);
    auto* second = dynamic_cast<CVTransCompositor2Dlg*>(Open(pip));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Text(second->GetWindow()), "Compositor 2 Parameters");
    EXPECT_EQ(TrackPos(second, 3126), 500);
    EXPECT_EQ(Text(Item(second, 3127)), "0.80");
    EXPECT_EQ(TrackPos(second, 3136), 500);
    EXPECT_EQ(Text(Item(second, 3137)), "0.50");
    auto* pair = static_cast<CVTransCompositor2*>(static_cast<CVTransBase*>(Edited(pip)));
    // Position 700 stores 0.7 for srcX. The neighbouring srcY, shown at its trackbar's end, must
    // keep its 0.8 through this change.
    MoveTrack(second, 3124, 700);
    EXPECT_FLOAT_EQ(pair->GetParamsRecord().srcX, 0.7f);
    EXPECT_EQ(TrackPos(second, 3124), 700);
    EXPECT_FLOAT_EQ(pair->GetParamsRecord().srcY, 0.8f);
    // The trackbar already stands at 500, so its position does not change. The notification alone
    // makes the dialog store 0.5 in place of 0.8.
    MoveTrack(second, 3126, 500);
    EXPECT_FLOAT_EQ(pair->GetParamsRecord().srcY, 0.5f);
    EXPECT_TRUE(pair->IsDirty());
    Key(second->GetWindow(), kVkEscape);
}

// Every dialog on the X platform: its controls where the template, measured by the
// program's dialog font, puts them; a picture of each kept beside the run's home.
TEST_F(Dialogs, OnXEveryDialogPlacesItsTemplateControls)
{
    // Without the variable this is the outer run: it starts this one test again in a child process
    // on a virtual X screen, takes the child's exit status as the result and returns. The
    // comparison below runs in the child.
    if (!std::getenv("VELMOR_X_CHILD")) {
        const auto suppressions = TestHome() / "lsan-x.supp";
        // Leaks reported from the D-Bus library are suppressed for the child, so they do not turn
        // its exit status into a failure.
        std::ofstream(suppressions) << "leak:libdbus-1.so\n";
        EXPECT_EQ(test::Xvfb_RunChild("Dialogs.OnXEveryDialogPlacesItsTemplateControls", "1280x800x24",
                                      "LSAN_OPTIONS=suppressions='" + suppressions.string() + "'"),
                  0);
        return;
    }
    // The transitions that have a dialog. Inset is absent because nothing opens for it.
    const int32_t rows[] = {kVideoTransRowBarnDoors, kVideoTransRowBlinds, kVideoTransRowCheckerBoard,
                            kVideoTransRowCompositor1, kVideoTransRowCompositor2, kVideoTransRowSmpteWipes,
                            kVideoTransRowFade, kVideoTransRowGradientWipe,
                            kVideoTransRowIris, kVideoTransRowPixelate, kVideoTransRowRadialWipe,
                            kVideoTransRowRandomBars, kVideoTransRowSlide, kVideoTransRowSpiral,
                            kVideoTransRowSplitScreen, kVideoTransRowStretch, kVideoTransRowStrips,
                            kVideoTransRowWheel, kVideoTransRowZigZag};
    const auto folder = TestHome() / "effect-dialogs";
    std::filesystem::create_directories(folder);
    auto keep = [&](CWndCore* dialog, const std::string& name) {
        // Twelve steps of the clock, 120 ms, give the drawn parts time to appear before the window
        // is captured.
        for (int i = 0; i < 12; ++i) Step();
        const QImage picture = WinQt_Widget(dialog->GetWindow())->grab().toImage();
        const auto png = folder / (name + ".png");
        EXPECT_TRUE(picture.save(QString::fromStdString(png.string())));
        std::printf("%s\n", png.c_str());
    };
    for (int32_t row : rows) {
        SCOPED_TRACE(row);
        CSpecEffect* effect = AddTransition(row);
        ASSERT_NE(effect, nullptr);
        CWndCore* dialog = Open(effect);
        ASSERT_NE(dialog, nullptr);
        const int32_t index = DlgRes_FindTemplate(dialog->GetTemplateId());
        const DlgResRow* tmpl = DlgRes_GetRow(index);
        ASSERT_NE(tmpl, nullptr);
        int32_t compared = 0;
        for (const DlgResItem& item : tmpl->items) {
            // Items without an id of their own cannot be looked up in the window, so they are
            // passed over.
            if (item.controlId <= 0) continue;
            CWin32Ctrl control;
            // Attach gives 0 if the dialog has no control with this id, so a control that was not
            // created fails here, before its place is compared.
            ASSERT_NE(control.Attach(dialog->GetWindow(), item.controlId), 0u) << item.controlId;
            CRectV rect;
            ASSERT_TRUE(Wnd_GetRectInParent(control, rect));
            EXPECT_EQ(rect.left, item.nativeRect.left) << item.controlId;
            EXPECT_EQ(rect.top, item.nativeRect.top) << item.controlId;
            EXPECT_EQ(rect.right, item.nativeRect.right) << item.controlId;
            // A drop-down list shows its field only; the template's height sizes its list.
            if (item.className.ToUtf8() != "ComboBox") {
                EXPECT_EQ(rect.bottom, item.nativeRect.bottom) << item.controlId;
            }
            ++compared;
        }
        // Makes sure the loop did compare something; a template whose items were all passed over
        // would otherwise succeed.
        EXPECT_GE(compared, 3);
        keep(dialog, Wnd_GetText(dialog->GetWindow()).ToUtf8());
        // Closes this dialog before the next row opens its own, so the dialogs are measured one at
        // a time.
        Key(dialog->GetWindow(), kVkEscape);
    }
    SpecRef<CSpecEffect> mirror(SpecEffect_New(root.get()));
    ASSERT_TRUE(VideoFX_InitEffect(VideoFX_FindByName(u"Mirror")->clsid, mirror.get()));
    CVideoEffEntry* entry = mgr->GetInstance(mirror.get());
    CWndCore* generic = Open(mirror.get());
    ASSERT_NE(generic, nullptr);
    keep(generic, "Mirror generic");
    Key(generic->GetWindow(), kVkEscape);
    mgr->ReleaseInstance(mirror.get(), &entry);
}

// The base of the effect dialogs under a family's template (Blinds' 178 × 82 serves): the
// generic part below the family's controls, by its button strip alone without a document
// effect, whole with one.
TEST_F(Dialogs, EffectDialogBaseGrowsByTheGenericPart)
{
    const int32_t generic = DlgRes_FindTemplate(kVFXGenericTemplate);
    const CRectV ok = DlgRes_GetItemRect(generic, 1);
    // The height at which the generic template's button strip starts. The expected sizes below are
    // built on it, so a changed template stops the test here.
    ASSERT_EQ(ok.top, 116);  // 58 units, two pixels a unit
    SpecRef<CSpecEffect> mirror(SpecEffect_New(root.get()));
    ASSERT_TRUE(VideoFX_InitEffect(VideoFX_FindByName(u"Mirror")->clsid, mirror.get()));
    // Blinds measures 178 × 82 units, which is 356 × 164 pixels, and the generic part is 152 high.
    // Without an effect only its strip from 116 down is added: 164 + 36 = 200, with the part
    // shifted by 164 - 116 = 48. With an effect the whole part follows: 164 + 152 = 316, shifted
    // by 164.
    const struct {
        CSpecEffect* document;
        CPointV client, offset;
        bool group;
        const char* title;
    } cases[] = {
        {nullptr, CPointV(356, 164 + 152 - 116), CPointV(0, 164 - 116), false, "Blinds Parameters"},
        {mirror.get(), CPointV(356, 164 + 152), CPointV(0, 164), true, "Mirror Properties"},
    };
    // What the window layer's frame takes from a template's size, seen on 15284 alone.
    CPointV frameLoss;
    {
        // Opened without a family template, at the generic size of 312 × 152, to measure how much
        // the frame takes. The difference is then taken off the expected sizes, so they do not
        // depend on the window layer's frame.
        auto* plain = new CVFXDlg(VideoFxDialogParams{});
        ASSERT_TRUE(plain->Create(false));
        WinRect client;
        ASSERT_TRUE(plain->GetClientRect(client));
        frameLoss = CPointV(312 - (client.right - client.left), 152 - (client.bottom - client.top));
        plain->EndWindow(0);
        // EndWindow ends the dialog but leaves the object; this call deletes it. That is why the
        // dialogs here are made with new and have no delete.
        EffectDialogs_DeleteEnded();
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Template 380 is the Blinds one, which the title in the first case confirms. The third
        // field is the document effect, which decides between the strip and the whole generic
        // part.
        auto* dialog = new CVFXDlg(VideoFxDialogParams{nullptr, nullptr, c.document}, 380);
        ASSERT_TRUE(dialog->Create(false));
        for (int step = 0; step < 6; ++step) Step();
        WinRect client;
        ASSERT_TRUE(dialog->GetClientRect(client));
        EXPECT_EQ(client.right - client.left, c.client.x - frameLoss.x);
        EXPECT_EQ(client.bottom - client.top, c.client.y - frameLoss.y);
        EXPECT_EQ(dialog->GetGenericOffset().x, c.offset.x);
        EXPECT_EQ(dialog->GetGenericOffset().y, c.offset.y);
        EXPECT_EQ(Text(dialog->GetWindow()), c.title);
        // The OK button's place in the generic template moved by the same offset: its top is 116 +
        // 48 = 164 without an effect and 116 + 164 = 280 with one.
        CRectV want = ok;
        want.Offset(c.offset);
        // Anchored to the bottom edge, it follows what the frame took.
        EXPECT_EQ(dialog->GetOkButton()->GetRect().top, want.top - frameLoss.y);
        EXPECT_EQ(dialog->GetOkButton()->GetRect().left, want.left);
        EXPECT_LE(dialog->GetCancelButton()->GetRect().bottom, c.client.y - frameLoss.y);
        bool group = false, familyGroup = false;
        // Looks for two groups among the dialog's own objects: the envelope group, expected only
        // with a document effect, and the family template's group with id -1, which must be there
        // in both cases.
        for (const auto& owned : dialog->GetOwned()) {
            group = group || owned->GetControlId() == kVFXEnvelopeGroupId;
            familyGroup = familyGroup || owned->GetControlId() == -1;
        }
        EXPECT_EQ(group, c.group);
        EXPECT_TRUE(familyGroup);
        dialog->EndWindow(0);
        EffectDialogs_DeleteEnded();
    }
}

// The program's exit: a dialog still open ends as cancelled and is deleted while the
// window layer runs, and one the dialog layer ended before is deleted too.
TEST_F(Dialogs, DisconnectEndsAndDeletesTheOpenDialogs)
{
    // Makes a Mirror item and opens its dialog. It returns nothing so that it can use fatal
    // assertions, and the caller's wrapper passes such a failure on.
    auto openMirror = [&](SpecRef<CSpecEffect>& mirror, CVideoEffEntry*& entry) {
        mirror = SpecRef<CSpecEffect>(SpecEffect_New(root.get()));
        ASSERT_TRUE(VideoFX_InitEffect(VideoFX_FindByName(u"Mirror")->clsid, mirror.get()));
        entry = mgr->GetInstance(mirror.get());
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(Open(mirror.get()), nullptr);
    };
    // Counts dialog objects whether or not they still have a window, unlike OpenWindowsOf, because
    // deletion of the object is what is checked here.
    auto objectsOf = [](int32_t templateId) {
        return std::count_if(WndList_Get().begin(), WndList_Get().end(),
                             [templateId](CWndCore* w) { return w->GetTemplateId() == templateId; });
    };
    for (bool dialogLayerFirst : {false, true}) {
        SCOPED_TRACE(dialogLayerFirst ? "after the dialog layer's end" : "still open");
        SpecRef<CSpecEffect> mirror;
        CVideoEffEntry* entry = nullptr;
        ASSERT_NO_FATAL_FAILURE(openMirror(mirror, entry));
        EXPECT_EQ(objectsOf(kVFXGenericTemplate), 1);
        if (dialogLayerFirst) {
            // Ends the dialog before the disconnect and delivers the messages this causes, so
            // Disconnect meets a dialog that is already over.
            DlgMgr_Kill();
            Pump();
        }
        EffectDialogs_Disconnect();
        // The manager no longer has a private instance for the item, so the item is back on its
        // shared one, as after Escape.
        EXPECT_FALSE(mgr->HasDialogInstance(mirror.get())) << "ended as cancelled";
        EXPECT_EQ(objectsOf(kVFXGenericTemplate), 0) << "deleted";
        mgr->ReleaseInstance(mirror.get(), &entry);
        // Connects again for the second pass, and after it for TearDown, which disconnects once
        // more.
        EffectDialogs_Connect();
    }
}
